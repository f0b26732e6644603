// The character grid: layout, groups, selection, keys, tracking and drawing.
#include "GWCharacterMatrixView.h"

#include "GWFontManager.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <cairo.h>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// A rectangle of the view in the pixels of the window's canvas (the view's own
// coordinates when it is in no window).
ZvRect DeviceRect(const ZvView &view, const ZvRect &r) {
  // Canvas pixels count down from the top of the window, while converted window coordinates count
  // up from the bottom, so the y axis is turned over. In a window 400 high, a rectangle from y 350
  // to 370 in window coordinates starts at 400 - 370 = 30 on the canvas.
  ZvWindow *w = view.window();
  if (!w) return r;
  ZvRect inWindow = view.convertRectToView(r, nullptr);
  return ZvRect(inWindow.x(), w->frame().height() - inWindow.maxY(), inWindow.width(), inWindow.height());
}

}  // namespace

GWCharacterMatrixView::GWCharacterMatrixView(const ZvRect &frame) : VoPaletteView(frame) {
  m_characterCell = std::make_unique<GWCharacterCell>();
  m_characterCell->setFallbackColor(ZvColor{0, 0, 1, 1});
  // Needs the cell made above: setGroupFontSize measures the group height with it and skips that
  // step when there is no cell.
  setGroupFontSize(GWFontManager::systemFontSize());
}

GWCharacterMatrixView::~GWCharacterMatrixView() = default;

void GWCharacterMatrixView::setFont(GWFont font) {
  if (m_characterCell) m_characterCell->setFont(std::move(font));
  setNeedsDisplay();
}

void GWCharacterMatrixView::setUsesFontFallback(bool uses) {
  if (m_characterCell) m_characterCell->setUsesFontFallback(uses);
  setNeedsDisplay();
}

// Row and column go to the data source unchecked, including the -1, -1 that stands for no
// selection. The source has to answer nullopt for a position without a character; selection,
// tracking and drawing all rely on that answer.
std::optional<GWCharacter> GWCharacterMatrixView::characterAt(int64_t row, int64_t column) {
  if (!m_dataSource) return std::nullopt;
  return m_dataSource->characterMatrixViewCharacterValue(*this, row, column);
}

std::optional<GWCharacter> GWCharacterMatrixView::selectedCharacter() { return characterAt(m_selectedRow, m_selectedColumn); }

// ---- layout

ZvSize GWCharacterMatrixView::calcFrameSize(ZvSize proposed, ZvSize *cellSize) {
  // Besides returning a size, this renews m_rows, m_columns and m_groups from the data source, so
  // anything needed from the old layout must be read before the call. The proposed height is
  // ignored; the height returned is the sum of the rows.
  if (!m_characterCell) ZvLog(ZvLogError, "Glyphwell", "characterCell is NULL");
  m_rows = m_dataSource ? std::max<int64_t>(0, m_dataSource->numberOfRowsInCharacterMatrixView(*this)) : 0;
  m_columns = m_dataSource ? std::max<int64_t>(0, m_dataSource->numberOfColumnsInCharacterMatrixView(*this)) : 0;
  // No columns: no cells (rather than a division by zero).
  double cellWidth = m_columns > 0 ? (proposed.width - m_leftMargin) / static_cast<double>(m_columns) : 0;
  double r9 = m_characterCell ? m_characterCell->requiredHeightForFontName(std::string(), 9) : 9;
  double r48 = m_characterCell ? m_characterCell->requiredHeightForFontName(std::string(), 48) : 48;
  // Rows are as high as the cells are wide, kept between the heights needed at 9 and 48 points;
  // the cell then has the last word on the height. With limits of 12 and 60, a width of 30 gives
  // 30, a width of 8 gives 12 and a width of 100 gives 60.
  double rowHeight = std::max(r9, std::min(cellWidth, r48));
  if (m_characterCell) rowHeight = m_characterCell->cellSizeForSize(ZvSize{cellWidth, rowHeight}).height;
  m_groups.clear();
  double height = 0;
  if (m_dataSource && m_dataSource->respondsToIsGroupRow()) {
    for (int64_t row = 0; row < m_rows; ++row) {
      if (m_dataSource->characterMatrixViewIsGroupRow(*this, row)) {
        auto g = GWCharacterMatrixGroup::matrixGroupWithRow(row);
        g->setPosition(bounds().minY() + height);
        // A header has one margin in row 0 and two elsewhere; setGroupHeight repeats this formula
        // and must stay in step. With a group height of 16 and a margin of 4, row 0 is 20 high. If
        // rows 1 and 2 are 30 high each, a header in row 3 gets position 20 + 60 = 80 and height
        // 24.
        g->setHeight(m_groupHeight + (row == 0 ? m_groupMargin : 2 * m_groupMargin));
        m_groups.push_back(g);
        height += g->height();
      } else {
        height += rowHeight;
      }
    }
  } else {
    height = static_cast<double>(m_rows) * rowHeight;
  }
  if (cellSize) *cellSize = ZvSize{cellWidth, rowHeight};
  return ZvSize{proposed.width, height};
}

void GWCharacterMatrixView::setFrame(const ZvRect &frame) {
  // The column count, the top row, its group and the selected character are noted first, because
  // calcFrameSize replaces the layout they are read from.
  int64_t oldColumns = m_columns;
  ZvRect visible = visibleRect();
  int64_t topRow = rowAtPoint(visible.origin);
  long topGroup = -1;
  for (size_t i = 0; i < m_groups.size(); ++i)
    if (m_groups[i]->row() == topRow) topGroup = static_cast<long>(i);
  std::optional<GWCharacter> selected = selectedCharacter();

  ZvSize cell;
  ZvSize size = calcFrameSize(frame.size, &cell);
  // rectForRow, columnAtPoint and drawRow work with m_cellSize, so it must match the new layout
  // before the selection and the scroll position are restored below.
  m_cellSize = cell;
  ZvView::setFrame(ZvRect(frame.origin, size));

  // With another number of columns the characters move to other rows. The selection is therefore
  // found again by its character, and a group header that was at the top is found again by its
  // index among the groups, since its row number may differ.
  if (oldColumns != m_columns) {
    if (selected) selectCharacter(*selected);
    if (topGroup >= 0 && static_cast<size_t>(topGroup) < m_groups.size()) topRow = m_groups[static_cast<size_t>(topGroup)]->row();
  }
  // topRow is -1 when there were no rows or no row height yet; the scroll position is then left
  // alone.
  if (topRow >= 0) scrollPoint(rectForRow(topRow).origin);
  setNeedsDisplay();
}

// The result is held within the grid, so a point in the left margin counts as column 0 and one
// past the right edge as the last column. With a margin of 20 and cells 30 wide, x = 95 gives
// floor(75 / 30) = 2. Without a cell width the answer is 0.
int64_t GWCharacterMatrixView::columnAtPoint(ZvPoint p) const {
  if (!(m_cellSize.width > 0)) return 0;
  double c = std::floor((p.x - (m_leftMargin + bounds().minX())) / m_cellSize.width);
  if (c < 0) return 0;
  if (c >= static_cast<double>(m_columns)) return m_columns - 1;
  return static_cast<int64_t>(c);
}

// Walks the groups from the top; n is the first row after the last header passed and y0 the top of
// that row. With rows 30 high and headers in row 0 (20 high) and row 3, y = 60 passes the first
// header with n = 1 and y0 = 20. The next header starts at 80, so the answer is 1 + floor(40 / 30)
// = 2. A point above the grid gives a negative row, while one below it gives the last row.
int64_t GWCharacterMatrixView::rowAtPoint(ZvPoint p) const {
  double rh = rowHeight();
  if (!(rh > 0)) return -1;
  double y = p.y, y0 = bounds().minY();
  int64_t n = 0;
  for (const auto &g : m_groups) {
    double top = static_cast<double>(g->row() - n) * rh + y0;
    if (top > y) return n + static_cast<int64_t>(std::floor((y - y0) / rh));
    y0 = top;
    if (y0 + g->height() > y) return g->row();
    y0 += g->height();
    n = g->row() + 1;
  }
  int64_t r = n + static_cast<int64_t>(std::floor((y - y0) / rh));
  return std::min(r, m_rows - 1);
}

// The reverse of rowAtPoint, with the same walk over the groups, so a change to one needs the same
// change in the other. With rows 30 high and a header of 20 in row 0, row 2 starts at 20 + (2 - 1)
// * 30 = 50. For a row outside the grid it returns false and leaves y and h untouched.
bool GWCharacterMatrixView::verticalExtent(int64_t row, double *y, double *h) const {
  if (row < 0 || row >= m_rows) return false;
  double rh = rowHeight(), y0 = bounds().minY();
  int64_t n = 0;
  for (const auto &g : m_groups) {
    if (g->row() > row) break;
    double top = static_cast<double>(g->row() - n) * rh + y0;
    if (g->row() == row) {
      *y = top;
      *h = g->height();
      return true;
    }
    y0 = top + g->height();
    n = g->row() + 1;
  }
  *y = y0 + static_cast<double>(row - n) * rh;
  *h = rh;
  return true;
}

// Gives an empty rectangle for a row or column outside the grid. Callers use this to pass -1, -1
// for no cell without a check of their own.
ZvRect GWCharacterMatrixView::rectForRow(int64_t row, int64_t column) const {
  if (column < 0 || column >= m_columns) return ZvRect();
  double y = 0, h = 0;
  if (!verticalExtent(row, &y, &h)) return ZvRect();
  return ZvRect(m_leftMargin + static_cast<double>(column) * m_cellSize.width, y, m_cellSize.width, h);
}

ZvRect GWCharacterMatrixView::rectForRow(int64_t row) const {
  double y = 0, h = 0;
  if (!verticalExtent(row, &y, &h)) return ZvRect();
  // The floating header does not lie at its place in the layout but at the top of the visible
  // area, until the next header pushes it up. With the visible area starting at 200, a header 24
  // high and the next one at 210, 224 is more than 211, so y becomes 210 - 24 + 1 = 187.
  if (m_floatsGroupRows && row == m_floatingGroupRow) {
    y = visibleRect().minY();
    for (size_t i = 0; i < m_groups.size(); ++i) {
      if (m_groups[i]->row() != row) continue;
      if (i + 1 < m_groups.size() && y + m_groups[i]->height() > m_groups[i + 1]->position() + 1)
        y = m_groups[i + 1]->position() - m_groups[i]->height() + 1;
      break;
    }
  }
  return ZvRect(bounds().minX() + m_leftMargin, y, bounds().width() - m_leftMargin, h);
}

std::vector<int64_t> GWCharacterMatrixView::rowsInRect(const ZvRect &r) const {
  std::vector<int64_t> rows;
  if (m_rows == 0 || r.isEmpty()) return rows;
  // A rectangle that begins above the grid gives a negative row here, which is raised to 0.
  int64_t first = std::max<int64_t>(0, rowAtPoint(r.origin));
  // The small step back keeps out a row that merely touches the lower edge: with rows 30 high and
  // no groups, a rectangle from 0 to 60 gives rows 0 and 1, but not row 2.
  int64_t last = rowAtPoint(ZvPoint{r.minX(), r.maxY() - 0.001});
  for (int64_t i = first; i <= last && i < m_rows; ++i) rows.push_back(i);
  return rows;
}

// ---- groups

bool GWCharacterMatrixView::isGroupRow(int64_t row) const {
  for (const auto &g : m_groups) {
    if (g->row() == row) return true;
    // calcFrameSize adds the groups in ascending row order, so the search can stop at the first
    // one past the row.
    if (g->row() > row) break;
  }
  return false;
}

void GWCharacterMatrixView::setGroupHeight(double h) {
  if (h == m_groupHeight) return;
  m_groupHeight = h;
  // The heights change at once, while positions and the height of the view follow with the next
  // calcFrameSize.
  for (const auto &g : m_groups) g->setHeight(h + (g->row() == 0 ? m_groupMargin : 2 * m_groupMargin));
}

void GWCharacterMatrixView::setGroupFontSize(double size) {
  if (size == m_groupFontSize) return;
  m_groupFontSize = size;
  ZvFont font = ZvFont::systemFont(size);
  // The header height is measured from the system font of this size. setGroupHeight then passes it
  // on to the groups already laid out.
  if (m_characterCell) setGroupHeight(m_characterCell->requiredHeightForFontName(font.name(), font.pointSize()));
}

// Finds the group a position belongs to: the last one that starts at or above y. With groups at 0,
// 80 and 240, y = 100 gives the one at 80. Above the first group the result is null.
std::shared_ptr<GWCharacterMatrixGroup> GWCharacterMatrixView::groupAtPosition(double y) const {
  std::shared_ptr<GWCharacterMatrixGroup> last;
  for (const auto &g : m_groups) {
    if (g->position() == y) return g;
    if (g->position() < y) last = g;
  }
  return last;
}

std::optional<std::u16string> GWCharacterMatrixView::groupAtRow(int64_t row) {
  if (!m_dataSource || !isGroupRow(row)) return std::nullopt;
  return m_dataSource->characterMatrixViewGroupAtRow(*this, row);
}

std::optional<std::string> GWCharacterMatrixView::labelForRow(int64_t row) {
  return m_delegate ? m_delegate->labelForRow(row) : std::nullopt;
}
std::optional<std::string> GWCharacterMatrixView::labelForColumn(int64_t column) {
  return m_delegate ? m_delegate->labelForColumn(column) : std::nullopt;
}

// Takes the visible area as a parameter, because adjustScroll calls it with the proposed
// rectangle. It sets m_floatingGroupRow and m_floatingGroupRect, which drawRect reads, and marks
// both the old and the new place for redrawing.
void GWCharacterMatrixView::updateFloatingGroup(const ZvRect &v) {
  if (!m_floatsGroupRows) {
    m_floatingGroupRow = -1;
    m_floatingGroupRect = ZvRect();
    return;
  }
  int64_t oldRow = m_floatingGroupRow;
  // drawRow fills the floating header from half a unit above its rectangle, so the area to clean
  // up is made larger by that half unit.
  if (!m_floatingGroupRect.isEmpty()) setNeedsDisplayInRect(m_floatingGroupRect.insetBy(0, -0.5));
  m_floatingGroupRow = -1;
  ZvRect candidate;
  bool found = false;
  for (const auto &g : m_groups) {
    if (g->position() <= v.minY()) {
      found = true;
      m_floatingGroupRow = g->row();
      candidate = ZvRect(bounds().minX(), v.minY(), bounds().width(), g->height());
    } else {
      // The next header pushes the floating one up instead of being covered by it. With the
      // visible area starting at 200, a floating header 24 high and the next one at 210, the
      // floating header moves to 210 - 24 = 186.
      if (found && candidate.y() + candidate.height() >= g->position()) candidate.origin.y = g->position() - candidate.height();
      break;
    }
  }
  m_floatingGroupRect = found ? candidate : ZvRect();
  if (!m_floatingGroupRect.isEmpty()) setNeedsDisplayInRect(m_floatingGroupRect);
  if (oldRow >= 0 && oldRow != m_floatingGroupRow) {
    // The old header goes back to its place.
    int64_t keep = m_floatingGroupRow;
    m_floatingGroupRow = -1;
    setNeedsDisplayInRect(rectForRow(oldRow));
    m_floatingGroupRow = keep;
  }
}

ZvRect GWCharacterMatrixView::adjustScroll(const ZvRect &proposed) {
  ZvRect r = proposed;
  // The grid scrolls vertically only, so the horizontal origin is held at 0.
  r.origin.x = 0;
  updateFloatingGroup(r);
  return r;
}

std::vector<ZvView::AccessibilityElement> GWCharacterMatrixView::accessibilityElements() const {
  std::vector<AccessibilityElement> out;
  // characterAt and groupAtRow are not const, since they hand the view itself to the data source;
  // hence the cast. Only the visible rows are listed: headers that have a title, and cells that
  // hold a character.
  auto *self = const_cast<GWCharacterMatrixView *>(this);
  ZvRect visible = visibleRect();
  for (int64_t row : rowsInRect(visible)) {
    if (isGroupRow(row)) {
      if (std::optional<std::u16string> title = self->groupAtRow(row)) out.push_back({*title, rectForRow(row), false});
      continue;
    }
    for (int64_t column = 0; column < m_columns; ++column) {
      std::optional<GWCharacter> c = self->characterAt(row, column);
      if (!c) continue;
      out.push_back({c->string(), rectForRow(row, column), row == m_selectedRow && column == m_selectedColumn});
    }
  }
  return out;
}

// ---- reload

void GWCharacterMatrixView::reloadData() {
  // Clearing the selection before setFrame keeps setFrame from looking for the old character in
  // the new data.
  deselectAll();
  ZvClipView *clip = enclosingClipView();
  double width = clip ? clip->bounds().width() : frame().width();
  // Only the width matters here, as setFrame works out the height from the rows. The scroll to the
  // top has to follow it, because setFrame itself scrolls back to the row that was on top.
  setFrame(ZvRect(frame().origin, ZvSize{width, frame().height()}));
  scrollPoint(bounds().origin);
  setNeedsDisplay();
}

void GWCharacterMatrixView::noteNumberOfCharactersIsChanged() {
  // Here the position of the selection is kept, not its character: with row 9 selected and 8 rows
  // left, row 7 is tried. If that cell has no character, selectRow refuses it and nothing stays
  // selected.
  int64_t row = m_selectedRow, column = m_selectedColumn;
  if (m_dataSource) {
    m_rows = m_dataSource->numberOfRowsInCharacterMatrixView(*this);
    // As the new column count is stored before setFrame runs, setFrame sees no change of columns
    // and skips its own search for the selected character.
    m_columns = m_dataSource->numberOfColumnsInCharacterMatrixView(*this);
  }
  deselectAll();
  ZvClipView *clip = enclosingClipView();
  double width = clip ? clip->bounds().width() : frame().width();
  setFrame(ZvRect(frame().origin, ZvSize{width, frame().height()}));
  selectRow(std::min(row, m_rows - 1), std::min(column, m_columns - 1));
}

// ---- selection

void GWCharacterMatrixView::markCell(int64_t row, int64_t column) {
  ZvRect r = rectForRow(row, column);
  if (!r.isEmpty()) setNeedsDisplayInRect(r);
}

// A position without a character is refused and the old selection stays. Delegate and observers
// hear only of changes by the user, and not while the mouse is being tracked; mouseDown clears
// m_tracking before it selects the final cell, so a whole drag over the grid is reported once.
void GWCharacterMatrixView::selectRow(int64_t row, int64_t column, bool byUser) {
  if (row == m_selectedRow && column == m_selectedColumn) return;
  if (!m_dataSource || !characterAt(row, column)) return;
  if (byUser && !m_tracking) notifySelectionWillChange();
  // The old cell is marked before the members change and the new one after, so both are drawn
  // again.
  markCell(m_selectedRow, m_selectedColumn);
  m_selectedRow = row;
  m_selectedColumn = column;
  markCell(row, column);
  if (byUser && !m_tracking) notifySelectionDidChange();
  setToolTip(std::string());
  scrollSelectionToVisible();
}

// Sends neither the delegate call nor the notifications, unlike a selection by the user.
void GWCharacterMatrixView::deselectAll() {
  if (m_selectedRow == -1 && m_selectedColumn == -1) return;
  markCell(m_selectedRow, m_selectedColumn);
  m_selectedRow = m_selectedColumn = -1;
  setToolTip(std::string());
}

void GWCharacterMatrixView::selectFirstCharacter() {
  for (int64_t row = 0; row < m_rows; ++row) {
    if (isGroupRow(row)) continue;
    for (int64_t column = 0; column < m_columns; ++column) {
      selectRow(row, column);
      // selectRow refuses empty cells, so the members show whether this one was taken. If it was
      // selected already, selectRow returned early without scrolling, which is why the scroll is
      // repeated here.
      if (m_selectedRow == row && m_selectedColumn == column) {
        scrollSelectionToVisible();
        return;
      }
    }
  }
}

// Asks the data source cell by cell until one is equal, so the cost grows with rows times columns.
// When the same character appears twice, the first in reading order is selected.
bool GWCharacterMatrixView::selectCharacter(const GWCharacter &c) {
  for (int64_t row = 0; row < m_rows; ++row) {
    if (isGroupRow(row)) continue;
    for (int64_t column = 0; column < m_columns; ++column) {
      auto here = characterAt(row, column);
      if (here && here->isEqual(c)) {
        selectRow(row, column);
        return true;
      }
    }
  }
  return false;
}

void GWCharacterMatrixView::notifySelectionWillChange() {
  ZvNotification n{kGWCharacterMatrixViewSelectionWillChangeNotification, this};
  if (m_delegate) m_delegate->characterMatrixViewSelectionWillChange(n);
  ZvNotificationCenter::defaultCenter().post(n.name, this);
}

void GWCharacterMatrixView::notifySelectionDidChange() {
  ZvNotification n{kGWCharacterMatrixViewSelectionDidChangeNotification, this};
  if (m_delegate) m_delegate->characterMatrixViewSelectionDidChange(n);
  ZvNotificationCenter::defaultCenter().post(n.name, this);
}

bool GWCharacterMatrixView::becomeFirstResponder() {
  markCell(m_selectedRow, m_selectedColumn);
  return true;
}

bool GWCharacterMatrixView::resignFirstResponder() {
  markCell(m_selectedRow, m_selectedColumn);
  return true;
}

bool GWCharacterMatrixView::scrollSelectionToVisible() {
  if (!selectedCharacter()) return false;
  ZvRect r = rectForRow(m_selectedRow);
  if (m_floatsGroupRows && !m_groups.empty()) {
    auto g = groupAtPosition(r.y());
    // A row just below the top edge would be hidden by the floating header, so the rectangle is
    // extended upwards by the header's height. With the visible area starting at 200 and a header
    // of 24, a row at 210 lies above 224 and the rectangle begins at 186.
    if (g && r.y() < visibleRect().minY() + g->height()) {
      r.origin.y -= g->height();
      r.size.height += g->height();
    }
  }
  return scrollRectToVisible(r);
}

// ---- keys

void GWCharacterMatrixView::moveLeft() {
  if (m_selectedColumn > 0) selectRow(m_selectedRow, m_selectedColumn - 1, true);
}

void GWCharacterMatrixView::moveRight() {
  if (m_selectedColumn < m_columns - 1) selectRow(m_selectedRow, m_selectedColumn + 1, true);
}

void GWCharacterMatrixView::moveUp() {
  if (m_selectedRow <= 0) return;
  int64_t row = m_selectedRow - 1;
  // Steps over one header: from row 4 with a header in row 3, the selection goes to row 2. From
  // row 1 there is nothing beyond a header in row 0, so row 0 itself is passed on and selectRow
  // decides by whether it has a character.
  if (isGroupRow(row) && m_selectedRow != 1) row = m_selectedRow - 2;
  selectRow(row, m_selectedColumn, true);
}

void GWCharacterMatrixView::moveDown() {
  if (m_selectedRow >= m_rows - 1) return;
  int64_t row = m_selectedRow + 1;
  // A header in the last row is not stepped over, as no row follows it. In a short row that has no
  // character in this column, selectRow leaves the selection where it was.
  if (isGroupRow(row) && row < m_rows - 1) row = m_selectedRow + 2;
  selectRow(row, m_selectedColumn, true);
}

bool GWCharacterMatrixView::performKeyAction(const std::string &selector) {
  if (selector == "moveLeft:") moveLeft();
  else if (selector == "moveRight:") moveRight();
  else if (selector == "moveUp:") moveUp();
  else if (selector == "moveDown:") moveDown();
  else if (selector == "copy:") copy();
  else if (selector == "copyAsRTF:") copyAsRTF();
  else if (selector == "copyAsPDF:") copyAsPDF();
  else return false;
  return true;
}

// ---- mouse

void GWCharacterMatrixView::trackingRow(int64_t row, int64_t column) {
  // The first call switches the highlight from the selected cell to the tracked one, since drawRow
  // looks at m_tracking to choose between them. The selected cell must therefore be redrawn.
  if (!m_tracking) {
    m_tracking = true;
    markCell(m_selectedRow, m_selectedColumn);
  }
  if (row == m_trackingRow && column == m_trackingColumn) return;
  // Over a header or a gap the last tracked cell stays, and that cell is selected when the button
  // is released.
  if (!characterAt(row, column)) return;
  markCell(m_trackingRow, m_trackingColumn);
  m_trackingRow = row;
  m_trackingColumn = column;
  markCell(row, column);
  setToolTip(std::string());
}

void GWCharacterMatrixView::mouseDown(const ZvEvent &e, uint64_t modifierFlags) {
  ZvPoint p = convertFromWindow(e.locationInWindow);
  if (ZvWindow *w = window()) w->makeFirstResponder(this);
  int64_t row = rowAtPoint(p), column = columnAtPoint(p);
  // The first click of a double click has already selected the cell, so the action runs only when
  // the later click hits the same one.
  if (row == m_selectedRow && column == m_selectedColumn && e.clickCount > 1) {
    if (m_doubleAction) m_doubleAction(this);
    return;
  }
  if ((modifierFlags & (kGWControlKeyMask | kGWCommandKeyMask)) || e.type == ZvEventType::RightMouseDown) return;

  auto &app = ZvApplication::shared();
  auto &loop = ZvRunLoop::main();
  // Tracking starts from the selection. If no cell with a character is ever hit, the final
  // selectRow gets the position that is selected already and does nothing.
  m_trackingRow = m_selectedRow;
  m_trackingColumn = m_selectedColumn;
  trackingRow(row, column);
  auto start = loop.now();
  // The timer events bring the loop round even while the mouse is still, which is how holding the
  // button turns into dragging the character.
  app.startPeriodicEvents(100ms, 100ms);
  bool moved = false;
  ZvPoint mouse = e.locationInWindow;
  try {
    while (m_tracking) {
      auto next = app.nextEvent(kZvLeftMouseUpMask | kZvLeftMouseDraggedMask | kZvPeriodicMask,
                                ZvApplication::Clock::time_point::max());
      if (!next) break;
      ZvEvent ev = *next;
      if (ev.type == ZvEventType::LeftMouseDragged) {
        moved = true;
        mouse = ev.locationInWindow;
      } else if (ev.type == ZvEventType::Periodic) {
        ZvEvent down;
        down.type = ZvEventType::LeftMouseDown;
        down.window = window();
        down.locationInWindow = mouse;
        down.clickCount = 1;
        // Holding the mouse still for 200 ms drags the character out; once the mouse has moved,
        // the gesture stays a selection. The timer first fires at about 100 ms, which is too
        // early, so the drag begins at a later tick.
        if (!moved && loop.now() - start >= 200ms) {
          m_tracking = false;
          startDragging(down);
          break;
        }
        ev = down;
      } else {
        m_tracking = false;
        break;
      }
      ZvRect visible = visibleRect();
      ZvPoint q = convertFromWindow(ev.locationInWindow);
      // Points outside the visible area are brought to its edge, and the 0.001 keeps them off the
      // next row or column. The inner max keeps the upper limit from falling below the lower one
      // when the area is empty, as std::clamp requires.
      q.x = std::clamp(q.x, visible.minX(), std::max(visible.minX(), visible.maxX() - 0.001));
      q.y = std::clamp(q.y, visible.minY(), std::max(visible.minY(), visible.maxY() - 0.001));
      scrollRectToVisible(ZvRect(q.x, q.y, 1, 1));
      trackingRow(rowAtPoint(q), columnAtPoint(q));
    }
  } catch (const std::exception &ex) {
    ZvLog(ZvLogWarning, "Glyphwell", "tracking ended: %s", ex.what());
  }
  // Reached after a release, a drag and a caught exception alike, so the timer does not keep
  // running after the gesture.
  app.stopPeriodicEvents();
  // Must come before selectRow, which sends no notifications while m_tracking is set.
  m_tracking = false;
  selectRow(m_trackingRow, m_trackingColumn, true);
}

void GWCharacterMatrixView::rightMouseDown(const ZvEvent &e) {
  ZvApplication::shared().setLastContextMenu(menuForEvent(e));
}

// ---- drawing

void GWCharacterMatrixView::setInLiveResize(bool live) {
  bool ended = m_liveResize && !live;
  m_liveResize = live;
  // During a live resize drawRect may stop before all rows are drawn, so the whole view is drawn
  // once more at the end.
  if (ended) setNeedsDisplay();
}

void GWCharacterMatrixView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  if (m_rows == 0) return;
  canvas.save();
  auto began = std::chrono::steady_clock::now();
  for (int64_t row : rowsInRect(dirty)) {
    // The floating header is left for after the loop, so that it lies on top of the rows that
    // scroll beneath it.
    if (m_floatsGroupRows && row == m_floatingGroupRow) continue;
    ZvRect r = rectForRow(row);
    if (r.intersects(dirty)) drawRow(canvas, row, r);
    // The time is checked after a row is drawn, so each pass gets through at least one row.
    if (m_liveResize && std::chrono::steady_clock::now() - began > 500ms) break;
  }
  if (m_floatsGroupRows && m_floatingGroupRow >= 0 && !m_floatingGroupRect.isEmpty() &&
      m_floatingGroupRect.intersects(dirty))
    drawRow(canvas, m_floatingGroupRow, m_floatingGroupRect);
  canvas.restore();
}

void GWCharacterMatrixView::drawRow(ZvCanvas &canvas, int64_t row, const ZvRect &rect) {
  if (isGroupRow(row)) {
    canvas.save();
    bool floating = m_floatsGroupRows && row == m_floatingGroupRow;
    // The half unit puts the edge lines, which are 1 wide, within the row instead of across its
    // border.
    ZvRect r = rect.insetBy(0, 0.5);
    if (floating) {
      r.origin.y -= 1;
      r.size.height += 1;
    }
    ZvColor background = ZvColor::white(0.93, 0.8), line = GWCharacterCell::lightGrayColor();
    canvas.fillRect(r, background);
    if (!floating) canvas.strokeLine(ZvPoint{r.minX(), r.minY()}, ZvPoint{r.maxX(), r.minY()}, 1, line);
    canvas.strokeLine(ZvPoint{r.minX(), r.maxY()}, ZvPoint{r.maxX(), r.maxY()}, 1, line);
    if (auto title = groupAtRow(row)) {
      ZvTextLayout layout(*title, ZvFont::systemFont(m_groupFontSize > 0 ? m_groupFontSize : 13), false);
      ZvSize s = layout.lineSize();
      double h = s.height;
      if (row == 0) h -= m_groupMargin;
      ZvRect t(r.x() + 4, r.y() + (r.height() - s.height) / 2, std::min(r.width() - 8, s.width), h);
      // Keeps a title that is wider than the header from running out of it.
      canvas.clip(r);
      layout.setColor(ZvColor::black());
      canvas.drawLayout(layout, t.origin);
    }
    canvas.restore();
    return;
  }
  if (!m_characterCell) return;
  ZvRect visible = visibleRect();
  for (int64_t column = 0; column < m_columns; ++column) {
    ZvRect cell(rect.x() + static_cast<double>(column) * m_cellSize.width, rect.y(), m_cellSize.width, m_cellSize.height);
    if (!cell.intersects(visible.isEmpty() ? bounds() : visible)) continue;
    auto c = characterAt(row, column);
    if (!c) continue;
    try {
      // One cell object serves the whole grid: it is loaded with each character in turn, drawn,
      // and emptied after the loop.
      m_characterCell->setObjectValue(*c);
      bool highlighted = m_tracking ? (row == m_trackingRow && column == m_trackingColumn)
                                    : (row == m_selectedRow && column == m_selectedColumn);
      m_characterCell->setHighlighted(highlighted);
      ZvRect device = DeviceRect(*this, cell);
      ZvRect clip = DeviceRect(*this, cell.intersection(visible.isEmpty() ? bounds() : visible));
      // The new cairo context does not take over the clip of the canvas, so the visible part of
      // the cell is set as its clip by hand, in canvas pixels.
      cairo_t *cr = cairo_create(canvas.surface());
      cairo_rectangle(cr, clip.x(), clip.y(), clip.width(), clip.height());
      cairo_clip(cr);
      m_characterCell->drawInteriorWithFrame(cr, device);
      cairo_destroy(cr);
      cairo_surface_mark_dirty(canvas.surface());
    } catch (const std::exception &ex) {
      // An exception in one cell is logged and the loop goes on with the next column.
      ZvLog(ZvLogWarning, "Glyphwell", "-[GWCharacterMatrixView drawRow:inRect:] %s", ex.what());
    }
  }
  m_characterCell->setObjectValue(std::any());
  m_characterCell->setHighlighted(false);
}

// ---- lists


void GWTableRowView::drawBackgroundInRect(ZvCanvas &canvas, const ZvRect &dirty) {
  if (!m_groupRowStyle) {
    canvas.fillRect(dirty, ZvColor::white(1));
    return;
  }
  canvas.save();
  const ZvRect &b = bounds();
  canvas.fillRect(b, ZvColor::white(0.93, m_floating ? 0.8 : 1.0));
  ZvColor grid = ZvColor::white(0.8);
  // The height is rounded down so that the lower line stays within the row: a height of 20.6 puts
  // it at 20.
  double y0 = b.minY(), y1 = b.minY() + std::floor(b.height());
  // A floating row draws only its lower edge on screen.
  bool first = !m_floating || !isFlipped();
  bool second = !m_floating || isFlipped();
  if (first) canvas.strokeLine(ZvPoint{b.minX(), y0}, ZvPoint{b.maxX(), y0}, 1, grid);
  if (second) canvas.strokeLine(ZvPoint{b.minX(), y1}, ZvPoint{b.maxX(), y1}, 1, grid);
  canvas.restore();
}
