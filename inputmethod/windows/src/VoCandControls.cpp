/*
 * Provides three small controls: a pop-up button, a text label and a scroll view that paints its
 * own scroll bars. The button keeps a menu model and a selected index. A mouse press turns the
 * model into a ZvMenu for the application, and a picked entry comes back through
 * chooseItemAtIndex(). The label measures and draws with the same layout, so sizeToFit() and
 * drawRect() have to agree on margins. In the scroll view, tile() places the clip view beside the
 * bars, and drawRect() derives bars and knobs from the clip view's frame and bounds.
 */
#include "VoCandControls.h"

#include "VoCandCell.h"

#include <cmath>

VoMenuModelItem *VoMenuModel::itemWithTag(int tag) {
  // Separators are passed over even when their tag matches, and the first match wins. The pointer
  // refers into the vector, so adding or removing items can invalidate it.
  for (VoMenuModelItem &i : items)
    if (!i.separator && i.tag == tag) return &i;
  return nullptr;
}

// ---- pop-up button

namespace {
ZvFont controlFont() {
  auto f = ZvFont::named("HiraKakuProN-W3", ZvFont::smallSystemFontSize());
  return f ? *f : ZvFont::systemFont(ZvFont::smallSystemFontSize());
}
}  // namespace

void VoPopUpButton::removeAllItems() {
  m_menu.items.clear();
  // -1 stands for no selection.
  m_selected = -1;
  setNeedsDisplay();
}

void VoPopUpButton::addItemWithTitle(const std::u16string &title, std::any representedObject) {
  VoMenuModelItem item;
  item.title = title;
  item.representedObject = std::move(representedObject);
  m_menu.items.push_back(std::move(item));
  // A button without a selection gets item 0 selected, so the first item added to an empty menu is
  // shown at once.
  if (m_selected < 0) m_selected = 0;
  setNeedsDisplay();
}

const VoMenuModelItem *VoPopUpButton::selectedItem() const {
  // The index is compared with the current item count, so one left over from a longer menu gives
  // null instead of reading past the end.
  if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_menu.items.size()) return nullptr;
  return &m_menu.items[static_cast<size_t>(m_selected)];
}

void VoPopUpButton::selectItemAtIndex(int index) {
  // An index out of range clears the selection and is not clamped: with 3 items, 3 becomes -1. No
  // action runs here, which makes this the call for setting the selection from code.
  m_selected = index >= 0 && static_cast<size_t>(index) < m_menu.items.size() ? index : -1;
  setNeedsDisplay();
}

// With equal titles the first one is taken. When nothing matches, the old selection stays.
bool VoPopUpButton::selectItemWithTitle(const std::u16string &title) {
  for (size_t i = 0; i < m_menu.items.size(); ++i)
    if (!m_menu.items[i].separator && m_menu.items[i].title == title) {
      selectItemAtIndex(static_cast<int>(i));
      return true;
    }
  return false;
}

std::u16string VoPopUpButton::titleOfSelectedItem() const {
  const VoMenuModelItem *i = selectedItem();
  return i ? i->title : std::u16string();
}

void VoPopUpButton::sizeToFit() {
  double w = 0, h = 0;
  for (const VoMenuModelItem &i : m_menu.items) {
    if (i.separator || i.title.empty()) continue;
    ZvTextLayout l(i.title, controlFont(), false);
    w = std::max(w, l.lineSize().width);
    h = std::max(h, l.lineSize().height);
  }
  // The 28 covers the 8 units drawRect() leaves before the text and 20 after it, where the arrows
  // lie 9 to 15 units from the right edge. A text 50.2 wide gives 51 + 28 = 79. The height can
  // grow but does not shrink.
  setFrameSize(ZvSize{std::ceil(w) + 28, std::max(frame().height(), std::ceil(h) + 6)});
}

void VoPopUpButton::chooseItemAtIndex(int index) {
  if (!m_enabled) return;
  // The selection changes first, so both actions already see the new item. The item's own action
  // runs before the button's.
  selectItemAtIndex(index);
  if (const VoMenuModelItem *i = selectedItem())
    if (i->action) i->action(*i);
  if (m_action) m_action(this);
}

void VoPopUpButton::mouseDown(const ZvEvent &) {
  if (!m_enabled) return;
  auto menu = std::make_shared<ZvMenu>();
  // The menu is handed to the application and may outlive the button. With a weak pointer, an
  // entry picked after that does nothing.
  std::weak_ptr<ZvView> self = weak_from_this();
  // A pull-down leaves item 0 out of the menu. Here i remains the index in the model, not in the
  // shown menu, so skipped items do not shift what an entry selects.
  for (size_t i = m_pullsDown ? 1 : 0; i < m_menu.items.size(); ++i) {
    const VoMenuModelItem &item = m_menu.items[i];
    // The menu is flat: an item that only opens a submenu is left out.
    if (item.hidden || (item.submenu && !item.action)) continue;
    ZvMenuItem entry;
    if (!item.separator) {
      entry.title = VoUTF8(item.title);
      entry.tag = item.tag;
      entry.enabled = item.enabled;
      entry.checked = !m_pullsDown && static_cast<int>(i) == m_selected;
      entry.action = [self, i](const ZvMenuItem &) {
        if (auto view = self.lock()) static_cast<VoPopUpButton *>(view.get())->chooseItemAtIndex(static_cast<int>(i));
      };
    }
    menu->items.push_back(std::move(entry));
  }
  ZvApplication::shared().setLastContextMenu(std::move(menu));
}

void VoPopUpButton::drawRect(ZvCanvas &canvas, const ZvRect &) {
  ZvRect b = bounds();
  canvas.fillRoundedRect(b.insetBy(1, 1), 4, ZvColor::white(m_enabled ? 0.97 : 0.9));
  std::u16string title = titleOfSelectedItem();
  if (!title.empty()) {
    ZvTextLayout l(title, controlFont(), false);
    l.setColor(ZvColor::white(m_enabled ? 0.1 : 0.5));
    ZvSize s = l.lineSize();
    double top = isFlipped() ? (b.height() - s.height) / 2 : b.maxY() - (b.height() - s.height) / 2;
    canvas.drawLayout(l, ZvPoint{b.x() + 8, top});
  }
  // The arrows at the right end.
  double x = b.maxX() - 12, cy = b.y() + b.height() / 2;
  ZvColor arrow = ZvColor::white(m_enabled ? 0.3 : 0.6);
  // Both arrow heads mirror each other around cy, so they look the same in flipped and unflipped
  // views.
  canvas.strokeLine(ZvPoint{x - 3, cy + 2}, ZvPoint{x, cy + 5}, 1, arrow);
  canvas.strokeLine(ZvPoint{x, cy + 5}, ZvPoint{x + 3, cy + 2}, 1, arrow);
  canvas.strokeLine(ZvPoint{x - 3, cy - 2}, ZvPoint{x, cy - 5}, 1, arrow);
  canvas.strokeLine(ZvPoint{x, cy - 5}, ZvPoint{x + 3, cy - 2}, 1, arrow);
}

// ---- label field

void VoLabelField::sizeToFit() {
  if (m_text.empty()) {
    setFrameSize(ZvSize{4, frame().height()});
    return;
  }
  ZvTextLayout l(m_text, m_font, false);
  ZvSize s = l.lineSize();
  // Of the 4 extra units, 2 are the left inset used by drawRect(); changing one means changing the
  // other.
  setFrameSize(ZvSize{std::ceil(s.width) + 4, std::max(frame().height(), std::ceil(s.height) + 2)});
}

// A label with an action consumes the click; without one the click goes on to the base class.
void VoLabelField::mouseDown(const ZvEvent &e) {
  if (m_action) {
    m_action(this);
    return;
  }
  ZvView::mouseDown(e);
}

void VoLabelField::drawRect(ZvCanvas &canvas, const ZvRect &) {
  if (m_text.empty()) return;
  ZvTextLayout l(m_text, m_font, false);
  l.setColor(m_color);
  ZvRect b = bounds();
  ZvSize s = l.lineSize();
  double top = isFlipped() ? (b.height() - s.height) / 2 : b.maxY() - (b.height() - s.height) / 2;
  canvas.drawLayout(l, ZvPoint{b.x() + 2, top});
}

// ---- scroll view

void VoCandScrollView::setHasVerticalScroller(bool on) {
  m_vertical = on;
  tile();
}

void VoCandScrollView::setHasHorizontalScroller(bool on) {
  m_horizontal = on;
  tile();
}

// A vertical bar takes up width and a horizontal bar takes up height, so each flag enlarges the
// other dimension.
ZvSize VoCandScrollView::frameSizeForContentSize(ZvSize content, bool horizontalScroller, bool verticalScroller, bool small) {
  double t = small ? kSmallScrollerWidth : kScrollerWidth;
  return ZvSize{content.width + (verticalScroller ? t : 0), content.height + (horizontalScroller ? t : 0)};
}

bool VoCandScrollView::showsVerticalScroller() const {
  if (!m_vertical) return false;
  if (!m_autohides) return true;
  ZvView *doc = documentView();
  // Space for the horizontal bar is reserved whenever that bar is enabled, even if it is hidden
  // now. Asking showsHorizontalScroller() instead would invite the two tests to call each other.
  // With a frame 100 high and a bar of 15, the vertical bar appears once the document is higher
  // than 85.
  return doc && doc->frame().height() > frame().height() - (m_horizontal ? scrollerWidth() : 0);
}

bool VoCandScrollView::showsHorizontalScroller() const {
  if (!m_horizontal) return false;
  if (!m_autohides) return true;
  ZvView *doc = documentView();
  return doc && doc->frame().width() > frame().width() - (m_vertical ? scrollerWidth() : 0);
}

void VoCandScrollView::setFrame(const ZvRect &frame) {
  ZvScrollView::setFrame(frame);
  tile();
}

void VoCandScrollView::tile() {
  double t = scrollerWidth();
  ZvSize s = frame().size;
  double w = s.width - (showsVerticalScroller() ? t : 0), h = s.height - (showsHorizontalScroller() ? t : 0);
  double y = showsHorizontalScroller() ? t : 0;
  // The bounds origin is the scroll position; it is saved here and put back after the frame
  // change.
  ZvPoint origin = contentView()->bounds().origin;
  // The horizontal bar lies at y 0, so the clip view starts above it. The lower limit of 0 avoids
  // negative sizes in a view thinner than its bars.
  contentView()->setFrame(ZvRect(0, y, std::max(0.0, w), std::max(0.0, h)));
  contentView()->setBoundsOrigin(origin);
  setNeedsDisplay();
}

void VoCandScrollView::drawRect(ZvCanvas &canvas, const ZvRect &) {
  double t = scrollerWidth();
  ZvView *doc = documentView();
  ZvRect clip = contentView()->frame(), visible = contentView()->bounds();
  ZvColor track = ZvColor::white(0.96), knob = ZvColor::white(0.62);
  if (showsVerticalScroller()) {
    ZvRect r(clip.maxX(), clip.y(), t, clip.height());
    canvas.fillRect(r, track);
    canvas.strokeLine(ZvPoint{r.x() + 0.5, r.y()}, ZvPoint{r.x() + 0.5, r.maxY()}, 1, ZvColor::white(0.88));
    double total = doc ? doc->frame().height() : 0;
    if (total > 0) {
      // The knob's share of the track is the visible share of the document, but at least 16. With
      // track and visible height 200 and a document of 800, len is 50. Scrolled to 300 of the
      // possible 600, pos is 150 * 0.5 = 75.
      double len = std::max(16.0, r.height() * std::min(1.0, visible.height() / total));
      // A document that fits has no scroll range, and the test avoids dividing by zero.
      double pos = (r.height() - len) * (total > visible.height() ? visible.y() / (total - visible.height()) : 0);
      // The document is flipped: its top shows the knob at the top.
      double top = r.maxY() - pos - len;
      canvas.fillRoundedRect(ZvRect(r.x() + 4, top + 2, t - 8, len - 4), (t - 8) / 2, knob);
    }
  }
  if (showsHorizontalScroller()) {
    ZvRect r(clip.x(), 0, clip.width(), t);
    canvas.fillRect(r, track);
    canvas.strokeLine(ZvPoint{r.x(), r.maxY() - 0.5}, ZvPoint{r.maxX(), r.maxY() - 0.5}, 1, ZvColor::white(0.88));
    double total = doc ? doc->frame().width() : 0;
    if (total > 0) {
      double len = std::max(16.0, r.width() * std::min(1.0, visible.width() / total));
      // Here x grows in the scroll direction, so pos is used directly and not mirrored as for the
      // vertical knob.
      double pos = (r.width() - len) * (total > visible.width() ? visible.x() / (total - visible.width()) : 0);
      canvas.fillRoundedRect(ZvRect(r.x() + pos + 2, r.y() + 4, len - 4, t - 8), (t - 8) / 2, knob);
    }
  }
}
