/*
 * Holds the state of the text field, pop-up button and table controls and paints a plain version
 * of them when there is no live peer. Setters that change something go through didChange, which
 * counts the change and asks for a redraw. The userDid methods take input from the user, update
 * the state first and then run the callbacks, so a handler reads the new value. Painting and mouse
 * handling return at once while a live peer exists. The table stores no cell text but asks its
 * data source for it at each paint.
 */
#include "ZvControls.h"

#include <algorithm>

#include "ZvUnicode.h"

namespace {

// UTF-8 → UTF-16 for drawing (bad bytes stand for themselves).
std::u16string U16(const std::string &s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length and its low bits start the code point. For C3 A9, n
    // is 2, cp starts as C3 & 1F = 3, and the next byte makes it (3 << 6) | 29 hex = E9 hex.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    // A sequence cut off by the end of the string yields its lead byte alone; the bytes after it
    // are then read afresh.
    if (i + n > s.size()) n = 1, cp = c;
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      out += ZvHighSurrogate(cp);
      out += ZvLowSurrogate(cp);
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

// Draws one line, 4 units in from the left and centred vertically: a 14 high line in a 20 high box
// starts 3 below the top. Save and restore keep the clip from affecting later drawing.
void DrawLine(ZvCanvas &canvas, const std::string &text, const ZvRect &r, ZvColor color, bool bold = false) {
  if (text.empty()) return;
  ZvFont font = bold ? ZvFont::boldSystemFont(ZvFont::smallSystemFontSize()) : ZvFont::systemFont(ZvFont::smallSystemFontSize());
  ZvTextLayout layout(U16(text), font, false);
  layout.setColor(color);
  canvas.save();
  canvas.clip(r);
  canvas.drawLayout(layout, ZvPoint{r.minX() + 4, r.minY() + (r.height() - layout.lineSize().height) / 2});
  canvas.restore();
}

}  // namespace

// ---------------------------------------------------------------- ZvControl

void ZvControl::setEnabled(bool on) {
  if (m_enabled == on) return;
  m_enabled = on;
  didChange();
}

void ZvControl::didChange() {
  // Counts calls, not differences: some callers, such as selectRowIndexes, come here without
  // comparing old and new values.
  ++m_changes;
  setNeedsDisplay();
}

// ---------------------------------------------------------------- ZvTextInput

void ZvTextInput::setStringValue(const std::string &text) {
  if (m_text == text) return;
  m_text = text;
  didChange();
}

void ZvTextInput::setPlaceholderString(const std::string &placeholder) {
  if (m_placeholder == placeholder) return;
  m_placeholder = placeholder;
  didChange();
}

void ZvTextInput::focus() {
  // A count rather than a flag, so a second request still shows as something new.
  ++m_focusRequests;
  didChange();
}

std::u16string ZvTextInput::accessibilityLabel() const { return U16(m_text.empty() ? m_placeholder : m_text); }

// The user's side of setStringValue. It leaves m_changes alone but calls textDidChange, while
// setStringValue does the reverse, so a handler may set the text without calling itself again.
void ZvTextInput::userDidEdit(const std::string &text) {
  if (m_text == text) return;
  m_text = text;
  setNeedsDisplay();
  if (textDidChange) textDidChange();
}

void ZvTextInput::userDidEnter() {
  if (isEnabled() && action) action();
}

void ZvTextInput::drawRect(ZvCanvas &canvas, const ZvRect &) {
  if (hasLivePeer()) return;
  canvas.fillRoundedRect(bounds().insetBy(0.5, 0.5), 5, ZvColor::white(1));
  canvas.strokeRoundedRect(bounds().insetBy(0.5, 0.5), 5, 1, ZvColor::white(0.7));
  if (m_text.empty()) DrawLine(canvas, m_placeholder, bounds().insetBy(2, 0), ZvColor::white(0.6));
  else DrawLine(canvas, m_text, bounds().insetBy(2, 0), ZvColor::black());
}

// ---------------------------------------------------------------- ZvPopUpButton

void ZvPopUpButton::addItem(Item item) {
  m_items.push_back(std::move(item));
  didChange();
}

void ZvPopUpButton::removeAllItems() {
  m_items.clear();
  m_selected = -1;
  didChange();
}

// Keeps the selection on the same item: with item 3 selected, removing item 1 moves the selection
// to 2. Removing the selected item leaves none selected, and an index out of range is ignored.
void ZvPopUpButton::removeItemAtIndex(int64_t i) {
  if (i < 0 || i >= static_cast<int64_t>(m_items.size())) return;
  m_items.erase(m_items.begin() + i);
  if (m_selected == i) m_selected = -1;
  else if (m_selected > i) --m_selected;
  didChange();
}

// The pointer refers into m_items, so adding or removing items can invalidate it.
const ZvPopUpButton::Item *ZvPopUpButton::selectedItem() const {
  return m_selected >= 0 && m_selected < static_cast<int64_t>(m_items.size()) ? &m_items[static_cast<size_t>(m_selected)]
                                                                              : nullptr;
}

// Takes the first item with the tag, hidden or not. If there is none the selection stays as it
// was, unlike selectItemAtIndex, which clears it on a bad index.
bool ZvPopUpButton::selectItemWithTag(int64_t tag) {
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].tag == tag) {
      m_selected = static_cast<int64_t>(i);
      didChange();
      return true;
    }
  return false;
}

void ZvPopUpButton::selectItemAtIndex(int64_t i) {
  m_selected = i >= 0 && i < static_cast<int64_t>(m_items.size()) ? i : -1;
  didChange();
}

// Changes made through the returned pointer do not pass through didChange, so the caller has to
// request any redraw.
ZvPopUpButton::Item *ZvPopUpButton::itemWithTag(int64_t tag) {
  for (Item &i : m_items)
    if (i.tag == tag) return &i;
  return nullptr;
}

// False for a hidden item as well as for a tag that is absent.
bool ZvPopUpButton::showsTag(int64_t tag) const {
  for (const Item &i : m_items)
    if (i.tag == tag) return !i.hidden;
  return false;
}

// Hidden items cannot be chosen by the user. The action is sent even when the item was already
// selected.
void ZvPopUpButton::userDidChooseItemAtIndex(int64_t i) {
  if (!isEnabled() || i < 0 || i >= static_cast<int64_t>(m_items.size()) || m_items[static_cast<size_t>(i)].hidden) return;
  selectItemAtIndex(i);
  sendAction();
}

std::u16string ZvPopUpButton::accessibilityLabel() const { return selectedItem() ? U16(selectedItem()->title) : u""; }

void ZvPopUpButton::drawRect(ZvCanvas &canvas, const ZvRect &) {
  if (hasLivePeer()) return;
  canvas.fillRoundedRect(bounds().insetBy(0.5, 0.5), 5, ZvColor::white(1));
  canvas.strokeRoundedRect(bounds().insetBy(0.5, 0.5), 5, 1, ZvColor::white(0.7));
  if (const Item *i = selectedItem()) DrawLine(canvas, i->title, bounds().insetBy(2, 0), ZvColor::black());
}

void ZvPopUpButton::mouseDown(const ZvEvent &) {
  if (hasLivePeer() || m_items.empty()) return;
  // Without a peer to show a menu, a click moves on to the next visible item and wraps round: with
  // 3 items and item 2 selected, the first try is (2 + 1) % 3 = 0. Trying as many steps as there
  // are items ends the search when all are hidden.
  for (size_t step = 1; step <= m_items.size(); ++step) {
    int64_t i = (std::max<int64_t>(m_selected, 0) + static_cast<int64_t>(step)) % static_cast<int64_t>(m_items.size());
    if (!m_items[static_cast<size_t>(i)].hidden) {
      userDidChooseItemAtIndex(i);
      return;
    }
  }
}

// ---------------------------------------------------------------- ZvTableView

void ZvTableView::setNumberOfRows(int64_t rows) {
  m_rows = rows;
  reloadData();
}

int64_t ZvTableView::numberOfRows() const {
  // A data source that can count rows overrides m_rows; a negative answer is taken as 0.
  if (m_source && m_source->numberOfRows) return std::max<int64_t>(0, m_source->numberOfRows());
  return m_rows;
}

void ZvTableView::setColumns(std::vector<Column> columns) {
  m_columns = std::move(columns);
  reloadData();
}

void ZvTableView::setHeaderVisible(bool on) {
  m_header = on;
  didChange();
}

void ZvTableView::setDataSource(std::optional<DataSource> source) {
  m_source = std::move(source);
  reloadData();
}

std::string ZvTableView::objectValue(const std::string &column, int64_t row) const {
  return m_source && m_source->objectValue ? m_source->objectValue(column, row) : std::string();
}

bool ZvTableView::isGroupRow(int64_t row) const { return m_source && m_source->isGroupRow && m_source->isGroupRow(row); }

void ZvTableView::reloadData() {
  ++m_reloads;
  didChange();
}

void ZvTableView::deselectAll() {
  if (m_selection.empty()) return;
  m_selection.clear();
  didChange();
}

// Takes the set as given: the delegate is not asked, the rows are not checked against the row
// count, and no action is sent.
void ZvTableView::selectRowIndexes(std::set<int64_t> rows) {
  m_selection = std::move(rows);
  didChange();
}

void ZvTableView::scrollRowToVisible(int64_t row) {
  m_scrolledTo = row;
  didChange();
}

int64_t ZvTableView::selectFirstRow() {
  m_selection.clear();
  int64_t rows = numberOfRows();
  if (rows > 0) {
    if (!m_delegate) {
      m_selection = {0};
    } else if (m_delegate->selectionIndexesForProposedSelection) {
      m_selection = m_delegate->selectionIndexesForProposedSelection({0});
    } else if (m_delegate->shouldSelectRow) {
      // Takes the first row the delegate allows; if it refuses row 0 and accepts row 1, the
      // selection is {1}.
      for (int64_t row = 0; row < rows; ++row)
        if (m_delegate->shouldSelectRow(row)) {
          m_selection = {row};
          break;
        }
    }
  }
  didChange();
  if (m_selection.empty()) return -1;
  // The set is ordered, so this is the lowest selected row.
  m_scrolledTo = *m_selection.begin();
  return m_scrolledTo;
}

// A delegate that proposes selections takes precedence over shouldSelectRow. A refused row keeps
// the old selection, so the action is not sent, yet a double click still reaches doubleAction.
void ZvTableView::userDidClickRow(int64_t row, int clickCount) {
  if (!isEnabled() || row < 0 || row >= numberOfRows()) return;
  std::set<int64_t> proposed{row};
  if (m_delegate && m_delegate->selectionIndexesForProposedSelection)
    proposed = m_delegate->selectionIndexesForProposedSelection(proposed);
  else if (m_delegate && m_delegate->shouldSelectRow && !m_delegate->shouldSelectRow(row))
    proposed = m_selection;
  // Worked out before proposed is moved from, because the action below depends on it too.
  bool changed = proposed != m_selection;
  if (changed) selectRowIndexes(std::move(proposed));
  if (changed && action) action();
  if (clickCount >= 2 && doubleAction) doubleAction(row);
}

void ZvTableView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  if (hasLivePeer()) return;
  canvas.fillRect(bounds(), ZvColor::white(1));
  int64_t rows = numberOfRows();
  // Only rows touching the dirty area are drawn, which also limits the calls to the data source.
  // If rows were 20 high, a dirty span from 50 to 90 would draw rows 2 to 4.
  int64_t first = std::max<int64_t>(0, static_cast<int64_t>(dirty.minY() / kRowHeight));
  for (int64_t row = first; row < rows && row * kRowHeight < dirty.maxY(); ++row) {
    ZvRect r(bounds().minX(), bounds().minY() + row * kRowHeight, bounds().width(), kRowHeight);
    bool group = isGroupRow(row), selected = m_selection.count(row) > 0;
    if (group) canvas.fillRect(r, ZvColor::white(0.9));
    // Painted after the group background, so selection wins on a selected group row.
    if (selected) canvas.fillRect(r, ZvColor{0.2, 0.45, 0.85, 1});
    double x = r.minX();
    for (const Column &c : m_columns) {
      DrawLine(canvas, objectValue(c.identifier, row), ZvRect(x, r.minY(), c.width, r.height()),
               selected ? ZvColor::white(1) : ZvColor::black(), group);
      x += c.width;
    }
  }
}

void ZvTableView::mouseDown(const ZvEvent &e) {
  if (hasLivePeer()) return;
  ZvPoint p = convertFromWindow(e.locationInWindow);
  // The row may lie past the last one; userDidClickRow does the range check.
  int64_t row = static_cast<int64_t>((p.y - bounds().minY()) / kRowHeight);
  userDidClickRow(row, e.clickCount);
}
