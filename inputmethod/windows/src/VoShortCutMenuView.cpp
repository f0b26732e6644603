/*
 * Measures, draws and tracks the rows of a shortcut menu, and supplies the scroll view, frame and
 * window around them. calcSize measures the available items and records the key column widths,
 * which the drawing methods later read, so it has to run again after a change of items or
 * attributes. Rows are not stored: rectForItem and itemAtPoint both add up sizeForItem from the
 * first row, so drawing and hit testing agree. mouseDown runs its own event loop to move the
 * highlight, then hands the result to the menu.
 */
#include "VoShortCutMenuView.h"

#include "VoShortCutMenu.h"
#include "ZvLog.h"
#include "ZvSwipeTracker.h"

#include <algorithm>
#include <cmath>

#include "ZvUnicode.h"

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {
const char *kTag = "shortcutmenu";

constexpr double kSeparatorWidth = 10, kSeparatorHeight = 5;
constexpr double kItemPadWidth = 10, kItemPadHeight = 4;
// These insets are half the padding above (5 of 10, 2 of 4), so a row sized by sizeForItem leaves
// its title exactly the measured size. Change the two pairs together.
constexpr double kInsetX = 5, kInsetY = 2;
constexpr double kSubmenuExtra = 16;
constexpr double kMinimumWidth = 200;
constexpr double kHighlightRadius = 5;

ZvFont fontOf(const VoShortCutMenuTextAttributes &attrs) { return attrs.font ? *attrs.font : ZvFont::systemFont(18); }
ZvColor colorOf(const VoShortCutMenuTextAttributes &attrs) { return attrs.foreground.value_or(ZvColor::white(1)); }

ZvSize textSize(const std::u16string &text, const VoShortCutMenuTextAttributes &attrs) {
  // Empty text measures zero by zero; calcSize relies on this when it tests whether an item's
  // modifiers have any width.
  if (text.empty()) return ZvSize();
  return ZvTextLayout(text, fontOf(attrs), false).lineSize();
}

double systemMaxAdvance() {
  // Measured once and kept, which holds because the font is fixed. calcSize adds this gap and
  // availableTitleWidth takes it off again, so both must use the same value.
  static double advance = ZvFontMaxAdvancement(ZvFont::systemFont(12));
  return advance;
}

// The text cut in the middle (an ellipsis for the units taken out) to fit the width.
std::u16string truncatedMiddle(const std::u16string &text, const ZvFont &font, double width) {
  // Searches by bisection for the largest number of kept units whose shortened text still fits,
  // taking the width to grow with that number.
  if (ZvTextLayout(text, font, false).lineSize().width <= width) return text;
  auto cut = [&text](size_t keep) {
    // The head gets the odd unit: keep 5 leaves 3 units in front and 2 behind.
    size_t head = (keep + 1) / 2, tail = keep / 2;
    // A cut must not split a surrogate pair. The head grows by one unit to complete its pair,
    // while the tail gives up the lone low half.
    if (head > 0 && head < text.size() && ZvIsLowSurrogate(text[head])) ++head;
    size_t from = text.size() - tail;
    if (from < text.size() && ZvIsLowSurrogate(text[from])) --tail;
    return text.substr(0, head) + u"\u2026" + text.substr(text.size() - tail);
  };
  // At least one unit is always taken out, since the whole text has already been found too wide.
  size_t lo = 0, hi = text.size() - 1;
  while (lo < hi) {
    // Rounded up so that the range shrinks at every step: with lo 3 and hi 4, rounding down would
    // try 3 again and never end.
    size_t mid = (lo + hi + 1) / 2;
    if (ZvTextLayout(cut(mid), font, false).lineSize().width <= width) lo = mid;
    else hi = mid - 1;
  }
  // With lo 0 this is the bare ellipsis, returned even if it is wider than the width; the clip in
  // drawItemTitle then cuts it.
  return cut(lo);
}

void drawText(ZvCanvas &canvas, const std::u16string &text, const VoShortCutMenuTextAttributes &attrs, ZvPoint topLeft) {
  ZvTextLayout layout(text, fontOf(attrs), false);
  layout.setColor(colorOf(attrs));
  canvas.drawLayout(layout, topLeft);
}
}  // namespace

// ---- scroller

void VoShortCutMenuScroller::setKnob(double proportion, double value) {
  m_proportion = std::clamp(proportion, 0.0, 1.0);
  m_value = std::clamp(value, 0.0, 1.0);
  setNeedsDisplay();
}

ZvRect VoShortCutMenuScroller::rectForKnob() const {
  ZvRect b = bounds();
  // The knob is at least 18 long unless the track itself is shorter. A track of 100 with
  // proportion 0.1 gives 18 rather than 10, and value 0.5 then puts it floor(82 * 0.5) = 41 from
  // the maxY end.
  double length = std::max(std::floor(b.height() * m_proportion), std::min(b.height(), 18.0));
  double top = std::floor((b.height() - length) * m_value);
  return ZvRect(b.x(), b.maxY() - top - length, b.width(), length);
}

void VoShortCutMenuScroller::drawRect(ZvCanvas &canvas, const ZvRect &) {
  drawKnobSlotInRect(canvas, bounds(), false);
  drawKnob(canvas);
}

void VoShortCutMenuScroller::drawKnob(ZvCanvas &canvas) {
  ZvRect knob = rectForKnob();
  if (m_knobStyle != kVoScrollerKnobStyleLight) {
    canvas.fillRoundedRect(knob.insetBy(2, 2), std::min(knob.width(), knob.height()) / 2 - 2, ZvColor::white(0, 0.5));
    return;
  }
  ZvRect r = knob.insetBy(2, 2).insetBy(2, 2);
  // A track too thin for both insets leaves nothing to draw.
  if (r.isEmpty()) return;
  // The radius is half the thickness, taken across the longer side of the frame, which makes the
  // ends round.
  double radius = (frame().width() > frame().height() ? r.height() : r.width()) / 2;
  ZvColor c = ZvColor::white(1, 0.8);
  canvas.fillRoundedRect(r, radius, c);
  canvas.strokeRoundedRect(r, radius, 1, c);
}

// ---- scroll view

VoShortCutMenuScrollView::VoShortCutMenuScrollView(const ZvRect &frame) : ZvScrollView(frame) {
  setElasticity(false);
  m_scroller = std::make_shared<VoShortCutMenuScroller>(ZvRect(0, 0, VoShortCutMenuScroller::kWidth, frame.height()));
  m_scroller->setKnobStyle(kVoScrollerKnobStyleLight);
  m_scroller->setHidden(true);
  addSubview(m_scroller);
  tile();
}

// The scroller lies over the content at the right edge, as tile places it, so it adds nothing to
// the frame size.
ZvSize VoShortCutMenuScrollView::frameSizeForContentSize(ZvSize content, bool) { return content; }

void VoShortCutMenuScrollView::setHasVerticalScroller(bool has) {
  m_hasScroller = has;
  tile();
}

void VoShortCutMenuScrollView::setFrame(const ZvRect &frame) {
  // Taken before the base class changes the frame, as afterwards the old size is gone. tile comes
  // last because it compares the resized document with the clip.
  ZvSize old = contentView()->bounds().size;
  ZvScrollView::setFrame(frame);
  if (auto *menuView = dynamic_cast<VoShortCutMenuView *>(documentView())) menuView->resizeWithOldSuperviewSize(old);
  tile();
}

// Left empty so that the wheel does not scroll the list through the base class.
void VoShortCutMenuScrollView::scrollWheel(const ZvEvent &) {}

void VoShortCutMenuScrollView::tile() {
  if (!m_scroller) return;
  ZvRect b = bounds();
  m_scroller->setFrame(ZvRect(b.maxX() - VoShortCutMenuScroller::kWidth, 0, VoShortCutMenuScroller::kWidth, b.height()));
  ZvView *doc = documentView();
  double docHeight = doc ? doc->frame().height() : 0, clipHeight = contentView()->bounds().height();
  // These tests also keep both divisions below from dividing by zero. With a clip of 100, a
  // document of 400 and an offset of 150, the knob gets proportion 0.25 and value 0.5.
  bool needed = m_hasScroller && docHeight > clipHeight && clipHeight > 0;
  m_scroller->setHidden(!needed);
  if (needed) m_scroller->setKnob(clipHeight / docHeight, contentView()->bounds().y() / (docHeight - clipHeight));
}

// ---- menu view

VoShortCutMenuView::VoShortCutMenuView(const ZvRect &frame) : ZvView(frame) { setAttributes(std::nullopt); }

VoShortCutMenuTextAttributes VoShortCutMenuView::_defaultAttributes() {
  VoShortCutMenuTextAttributes a;
  // If the named font is not found this stays unset, and fontOf falls back to the system font at
  // 18.
  a.font = ZvFont::named("HiraKakuProN-W3", 18);
  a.foreground = ZvColor::white(1);
  a.truncatesMiddle = true;
  return a;
}

void VoShortCutMenuView::setAttributes(const std::optional<VoShortCutMenuTextAttributes> &attributes) {
  Lock g(m_monitor);
  // The given values are laid over the defaults, not over the former attributes, so passing
  // nullopt restores the defaults. The recorded column widths stay as they were until calcSize
  // runs.
  m_attributes = _defaultAttributes();
  if (attributes) {
    if (attributes->font) m_attributes.font = attributes->font;
    if (attributes->foreground) m_attributes.foreground = attributes->foreground;
    if (attributes->truncatesMiddle) m_attributes.truncatesMiddle = attributes->truncatesMiddle;
  }
  updateKeyEquivalentAttrs();
}

void VoShortCutMenuView::updateKeyEquivalentAttrs() {
  m_keyAttributes = m_attributes;
  // The key font follows the title font down but never exceeds 14: a title at 18 gives 14, one at
  // 12 gives 12.
  double size = m_attributes.font ? std::min(m_attributes.font->pointSize(), 14.0) : 14.0;
  m_keyAttributes.font = ZvFont::boldSystemFont(size);
}

void VoShortCutMenuView::setHighlightedItem(VoShortCutMenuItem *item) {
  // Holding a shared reference keeps the item alive while it is highlighted, so the item must
  // already be owned by a shared_ptr. Redrawing is left to the caller.
  m_highlighted = item ? item->shared_from_this() : nullptr;
}

ZvSize VoShortCutMenuView::fitSize() const {
  Lock g(m_monitor);
  return m_fitSize;
}

ZvSize VoShortCutMenuView::sizeForItem(const VoShortCutMenuItem *item) const {
  if (!item) return ZvSize();
  if (item->isSeparator()) return ZvSize{kSeparatorWidth, kSeparatorHeight};
  // An untitled item takes no height, so it is neither drawn nor hit, though it still counts in
  // the indexes.
  if (item->title().empty()) return ZvSize();
  ZvSize s = textSize(item->title(), m_attributes);
  return ZvSize{s.width + kItemPadWidth, s.height + kItemPadHeight};
}

ZvSize VoShortCutMenuView::calcSize() {
  Lock g(m_monitor);
  // The first pass finds the widest row without keys and the widths of the key and modifier
  // columns; the second adds those columns to the rows that use them. A title of 180 makes 190
  // with padding; with a key column of 15 and modifiers of 25 it needs 230, plus the gap. The
  // result is never narrower than kMinimumWidth.
  m_keyWidth = m_modifiersWidth = 0;
  m_fitSize = ZvSize();
  if (!m_menu) return ZvSize();
  const auto &shown = m_menu->availableItems();
  double width = 0, height = 0;
  for (const auto &item : shown) {
    ZvSize s = sizeForItem(item.get());
    height += s.height;
    width = std::max(width, s.width + (item->hasSubmenu() ? kSubmenuExtra : 0));
    if (!item->hasSubmenu() && !item->keyEquivalent().empty()) {
      m_keyWidth = std::max(m_keyWidth, textSize(VoStringForKeyEquivalent(item->keyEquivalent()), m_keyAttributes).width);
      std::u16string mods = item->keyEquivalentModifiersString();
      if (!mods.empty()) m_modifiersWidth = std::max(m_modifiersWidth, textSize(mods, m_keyAttributes).width);
    }
  }
  // The second pass has to wait until all the items are measured, because a later item may still
  // widen a column that earlier rows share.
  if (m_keyWidth > 0) {
    for (const auto &item : shown) {
      ZvSize s = sizeForItem(item.get());
      if (item->hasSubmenu()) {
        width = std::max(width, s.width + kSubmenuExtra);
      } else if (!item->keyEquivalent().empty() &&
                 textSize(VoStringForKeyEquivalent(item->keyEquivalent()), m_keyAttributes).width > 0) {
        double w = s.width + m_keyWidth;
        if (textSize(item->keyEquivalentModifiersString(), m_keyAttributes).width > 0) w += m_modifiersWidth;
        width = std::max(width, w);
      }
    }
    width += systemMaxAdvance();
  }
  m_fitSize = ZvSize{std::max(width, kMinimumWidth), height};
  return m_fitSize;
}

ZvRect VoShortCutMenuView::rectForItem(const VoShortCutMenuItem *item) const {
  if (!m_menu || !item) return ZvRect();
  ZvRect b = bounds();
  double y = b.minY();
  for (const auto &shown : m_menu->availableItems()) {
    double h = sizeForItem(shown.get()).height;
    // A row without height gives an empty rectangle, the same answer as for an item that is not
    // shown.
    if (shown.get() == item) return h > 0 ? ZvRect(b.x(), y, b.width(), h) : ZvRect();
    y += h;
  }
  return ZvRect();
}

VoShortCutMenuItem *VoShortCutMenuView::itemAtPoint(ZvPoint p, ZvRect *rect) const {
  if (!m_menu) return nullptr;
  ZvRect b = bounds();
  double y = b.minY();
  for (const auto &shown : m_menu->availableItems()) {
    double h = sizeForItem(shown.get()).height;
    ZvRect row(b.x(), y, b.width(), h);
    // A separator has height and is returned like other rows, so callers must check for themselves
    // whether the item can be chosen. rect is written only on a hit.
    if (h > 0 && row.contains(p)) {
      if (rect) *rect = row;
      return shown.get();
    }
    y += h;
  }
  return nullptr;
}

VoShortCutMenuItem *VoShortCutMenuView::itemAtIndex(size_t index) const {
  if (!m_menu) return nullptr;
  const auto &shown = m_menu->availableItems();
  // The index counts the available items, which is also what indexOfItem returns; past the end
  // gives null.
  return index < shown.size() ? shown[index].get() : nullptr;
}

uint64_t VoShortCutMenuView::indexOfItem(const VoShortCutMenuItem *item) const {
  if (!m_menu) return kZvNotFound;
  const auto &shown = m_menu->availableItems();
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i].get() == item) return i;
  return kZvNotFound;
}

// kZvNotFound means there is no menu, while 0 means a menu with nothing to show.
uint64_t VoShortCutMenuView::numberOfItems() const { return m_menu ? m_menu->availableItems().size() : kZvNotFound; }

std::vector<ZvView::AccessibilityElement> VoShortCutMenuView::accessibilityElements() const {
  std::vector<AccessibilityElement> out;
  if (!m_menu) return out;
  for (const auto &item : m_menu->availableItems()) {
    ZvRect row = rectForItem(item.get());
    // Separators and untitled items are left out. The selected mark follows the menu's
    // selectedItem, not the highlight that mouseDown moves.
    if (!row.isEmpty() && !item->title().empty())
      out.push_back({item->title(), row, item.get() == m_menu->selectedItem()});
  }
  return out;
}

void VoShortCutMenuView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  if (!m_menu) {
    ZvLog(ZvLogDebug, kTag, "no menu");
    return;
  }
  // A copy of the list, so that a change to the menu's own list cannot upset the loop while it
  // draws.
  const auto shown = m_menu->availableItems();
  canvas.save();
  for (const auto &item : shown) {
    ZvRect row = rectForItem(item.get());
    if (!row.isEmpty() && row.intersects(dirty)) drawItem(canvas, item.get(), row);
  }
  canvas.restore();
}

void VoShortCutMenuView::drawItem(ZvCanvas &canvas, const VoShortCutMenuItem *item, const ZvRect &rect) {
  canvas.save();
  if (item->isSeparator()) {
    drawSeparatorItem(canvas, item, rect);
  } else if (!item->title().empty()) {
    // The background goes first, as it would otherwise cover the title and the key.
    drawItemBackground(canvas, item, rect);
    ZvRect inner = rect.insetBy(kInsetX, kInsetY);
    drawItemSubmenuSymbol(canvas, item, inner);
    drawItemTitle(canvas, item, inner);
    drawItemKeyEquivalent(canvas, item, inner);
  }
  canvas.restore();
}

void VoShortCutMenuView::drawItemBackground(ZvCanvas &canvas, const VoShortCutMenuItem *item, const ZvRect &rect) {
  if (item != m_highlighted.get()) return;
  // The inset makes room for the 2 wide outline inside the row; the origin is then brought to
  // whole coordinates.
  ZvRect r = rect.insetBy(1, 1);
  r.origin = ZvPoint{std::floor(r.x()), std::floor(r.y())};
  canvas.fillRoundedRect(r, kHighlightRadius, ZvColor::white(0, 0.3));
  canvas.strokeRoundedRect(r, kHighlightRadius, 2, ZvColor::white(1));
}

void VoShortCutMenuView::drawItemSubmenuSymbol(ZvCanvas &canvas, const VoShortCutMenuItem *item, const ZvRect &rect) {
  if (!item->hasSubmenu()) return;
  // The triangle is 8 high, or 0.8 of a row that is no higher than 8. In a rectangle from y 10
  // with height 20 and maxX 195 it starts at (186.5, 16.5) and points to (194.5, 20.5).
  double s = rect.height() <= 8 ? 0.8 * rect.height() : 8;
  double x0 = std::floor(rect.maxX() - s) - 0.5, y0 = std::floor(rect.minY() + (rect.height() - s) / 2) + 0.5;
  std::vector<ZvPoint> triangle{{x0, y0}, {x0 + s, y0 + s / 2}, {x0, y0 + s}};
  ZvColor c = colorOf(m_attributes);
  canvas.strokePolygon(triangle, 1, c);
  canvas.fillPolygon(triangle, c);
}

double VoShortCutMenuView::availableTitleWidth(const VoShortCutMenuItem *item, const ZvRect &inner) const {
  // Mirrors the sum in calcSize. Of an inner width of 190, a key column of 20, modifiers of 30 and
  // a gap of, say, 12 leave 128 for the title. A row narrower than its columns gives 0, not a
  // negative width.
  double available = inner.width();
  if (!item->keyEquivalent().empty()) {
    available -= m_keyWidth;
    if (item->keyEquivalentModifierMask() != 0) available -= m_modifiersWidth;
    available -= systemMaxAdvance();
  }
  return std::max(0.0, available);
}

std::u16string VoShortCutMenuView::titleToDraw(const VoShortCutMenuItem *item, const ZvRect &inner) const {
  double available = availableTitleWidth(item, inner);
  // An unset truncatesMiddle counts as true. When it is false the whole title is returned and the
  // clip in drawItemTitle cuts its end.
  if (textSize(item->title(), m_attributes).width <= available || !m_attributes.truncatesMiddle.value_or(true))
    return item->title();
  return truncatedMiddle(item->title(), fontOf(m_attributes), available);
}

void VoShortCutMenuView::drawItemTitle(ZvCanvas &canvas, const VoShortCutMenuItem *item, const ZvRect &rect) {
  double available = availableTitleWidth(item, rect);
  ZvSize s = textSize(item->title(), m_attributes);
  double h = std::min(s.height, rect.height());
  double top = std::floor(rect.minY() + (rect.height() - h) / 2);
  double left = std::ceil(rect.minX());
  canvas.save();
  canvas.clip(ZvRect(left, rect.minY(), std::min(available, s.width), rect.height()));
  drawText(canvas, titleToDraw(item, rect), m_attributes, ZvPoint{left, top});
  canvas.restore();
}

void VoShortCutMenuView::drawItemKeyEquivalent(ZvCanvas &canvas, const VoShortCutMenuItem *item, const ZvRect &rect) {
  // The submenu triangle takes the right end of the row, so such an item shows no key.
  if (item->hasSubmenu() || item->keyEquivalent().empty()) return;
  std::u16string key = VoStringForKeyEquivalent(item->keyEquivalent());
  std::u16string mods = item->keyEquivalentModifiersString();
  auto centredTop = [&rect](double h) { return std::floor(rect.minY() + (rect.height() - h) / 2); };
  // Keys start at a shared left edge and modifiers end against it: with maxX 195 and a key column
  // of 20, keys begin at 175 and modifiers 30 wide at 145. Without a measured column, both are
  // drawn as one text flush right.
  if (m_keyWidth != 0) {
    double column = rect.maxX() - m_keyWidth;
    ZvSize ks = textSize(key, m_keyAttributes);
    drawText(canvas, key, m_keyAttributes, ZvPoint{column, centredTop(ks.height)});
    if (!mods.empty()) {
      ZvSize ms = textSize(mods, m_keyAttributes);
      drawText(canvas, mods, m_keyAttributes, ZvPoint{column - ms.width, centredTop(ms.height)});
    }
    return;
  }
  std::u16string all = mods + key;
  ZvSize as = textSize(all, m_keyAttributes);
  drawText(canvas, all, m_keyAttributes, ZvPoint{std::floor(rect.maxX()) - as.width, centredTop(as.height)});
}

void VoShortCutMenuView::drawSeparatorItem(ZvCanvas &canvas, const VoShortCutMenuItem *, const ZvRect &rect) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  // The half puts a line of width 1 in the middle of a single pixel row instead of across two: a
  // separator from y 40 with height 5 is drawn at 42.5.
  double y = std::floor(rect.minY() + rect.height() / 2) + 0.5;
  canvas.strokeLine(ZvPoint{std::floor(rect.minX()), y}, ZvPoint{std::floor(rect.maxX()), y}, 1, ZvColor::white(1, 0.5));
}

void VoShortCutMenuView::mouseDown(const ZvEvent &e) {
  ZvApplication &app = ZvApplication::shared();
  // onRow tells a disabled row or separator from no row at all; both give a null item.
  auto enabledAt = [this](ZvPoint p, bool *onRow) {
    VoShortCutMenuItem *item = itemAtPoint(p);
    if (onRow) *onRow = item != nullptr;
    return item && item->isEnabled() ? item : nullptr;
  };
  auto highlight = [this](VoShortCutMenuItem *item) {
    if (item == m_highlighted.get()) return;
    setHighlightedItem(item);
    setNeedsDisplay();
  };
  highlight(enabledAt(convertFromWindow(e.locationInWindow), nullptr));
  if (e.clickCount == 1) {
    // The periodic events wake the loop while the pointer rests, so the row under it is looked up
    // again every 100 ms.
    app.startPeriodicEvents(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
    ZvPoint location = e.locationInWindow;
    try {
      for (;;) {
        auto next = app.nextEvent(kZvLeftMouseUpMask | kZvLeftMouseDraggedMask | kZvPeriodicMask,
                                  ZvApplication::Clock::now() + std::chrono::hours(24));
        if (!next) break;
        // A periodic event leaves the last mouse location in force.
        if (next->type != ZvEventType::Periodic) location = next->locationInWindow;
        bool onRow = false;
        VoShortCutMenuItem *item = enabledAt(convertFromWindow(location), &onRow);
        // Off the rows the last highlight stays; over a row that is not enabled it is cleared.
        if (onRow) highlight(item);
        // Tested after the highlight is updated, so the row under the release is the one that
        // counts.
        if (next->type == ZvEventType::LeftMouseUp) break;
      }
    } catch (...) {
    }
    // Reached even when the loop throws, since the periodic events would otherwise keep coming
    // after tracking has ended.
    app.stopPeriodicEvents();
  }
  if (!m_menu) return;
  // A null highlight is passed on as well, so a press on no enabled row clears the selection.
  m_menu->setSelectedItem(m_highlighted.get());
  // The second press of a double click skips the tracking loop and acts at once on the row under
  // it.
  if (e.clickCount == 2) m_menu->insertNewline(nullptr);
}

void VoShortCutMenuView::swipeWithEvent(const ZvEvent &e) {
  if (!m_menu) return;
  if (e.deltaX > 0) m_menu->moveLeft(nullptr);
  else m_menu->moveRight(nullptr);
}

void VoShortCutMenuView::scrollWheel(const ZvEvent &e) {
  // Events without a phase are dropped. Of the rest, those that move at least as far vertically as
  // sideways are ignored unless a swipe is being tracked.
  if (!m_menu || e.phase == 0) return;
  // A running swipe tracking takes every event of its gesture.
  if (!ZvSwipeTracker::isTracking() && std::fabs(e.deltaX) <= std::fabs(e.deltaY)) return;
  VoShortCutMenuDelegate *d = m_menu->delegate();
  if (d && d->respondsTo(VoShortCutMenuDelegate::kScrollWheel)) d->scrollWheel(e);
}

void VoShortCutMenuView::resizeWithOldSuperviewSize(ZvSize) {
  ZvView *clip = superview();
  if (!clip) return;
  ZvRect f = frame();
  double clipHeight = clip->bounds().height();
  // The width follows the clip. The height grows to fill a taller clip but shrinks no further than
  // the fitted height: from 300, a clip of 200 with a fit of 250 gives 250. Before calcSize has
  // run the fit is 0 and a smaller clip leaves the height alone.
  f.size.width = clip->bounds().width();
  if (clipHeight > f.height()) f.size.height = clipHeight;
  else if (clipHeight < f.height() && fitSize().height > 0) f.size.height = std::max(clipHeight, fitSize().height);
  setFrame(f);
}

// ---- frame view, separator, window

VoShortCutMenuFrameView::VoShortCutMenuFrameView(const ZvRect &frame) : ZvView(frame) {}

void VoShortCutMenuFrameView::setContentView(std::shared_ptr<ZvView> view) {
  if (m_contentView) m_contentView->removeFromSuperview();
  m_contentView = std::move(view);
  if (m_contentView) {
    addSubview(m_contentView);
    m_contentView->setFrame(contentRect());
  }
}

void VoShortCutMenuFrameView::setDrawsTitle(bool draws) {
  Lock g(m_monitor);
  if (m_flags.drawsTitle == (draws ? 1u : 0u)) return;
  m_flags.drawsTitle = draws ? 1 : 0;
  if (m_contentView) m_contentView->setFrame(contentRect());
  setNeedsDisplay();
}

ZvRect VoShortCutMenuFrameView::contentRect() const {
  ZvRect b = bounds();
  // Only the height is reduced, so the title strip lies at the maxY end, where titleRect places
  // it. A frame lower than the title leaves an empty content rectangle.
  if (m_flags.drawsTitle) b.size.height = std::max(0.0, b.height() - kTitleHeight);
  return b;
}

ZvRect VoShortCutMenuFrameView::titleRect() const {
  if (!m_flags.drawsTitle) return ZvRect();
  ZvRect b = bounds();
  // A frame narrower than 6 is inset by half its width, which makes the strip 0 wide instead of
  // negative.
  double inset = b.width() < 6 ? b.width() / 2 : 3;
  return ZvRect(b.x() + inset, b.maxY() - kTitleHeight, b.width() - 2 * inset, kTitleHeight);
}

void VoShortCutMenuFrameView::setFrame(const ZvRect &frame) {
  ZvView::setFrame(frame);
  if (m_contentView) m_contentView->setFrame(contentRect());
}

void VoShortCutMenuFrameView::drawRect(ZvCanvas &canvas, const ZvRect &) {
  canvas.fillRoundedRect(bounds(), 6, ZvColor::white(0, 0.7));
  if (!m_flags.drawsTitle || m_title.empty()) return;
  ZvRect t = titleRect();
  ZvTextLayout layout(m_title, ZvFont::systemFont(12), false);
  ZvSize s = layout.lineSize();
  // Limiting the size keeps the start of a long title in view: 140 in a strip of 100 begins at the
  // left edge and is clipped at the right, while 60 is centred 20 in.
  double w = std::min(s.width, t.width()), h = std::min(s.height, t.height());
  canvas.save();
  canvas.clip(t);
  canvas.drawLayout(layout, ZvPoint{t.x() + (t.width() - w) / 2, t.maxY() - (t.height() - h) / 2});
  canvas.restore();
}

void VoShortCutMenuSeparator::drawRect(ZvCanvas &canvas, const ZvRect &) {
  ZvRect b = bounds();
  if (b.isEmpty()) return;
  double y = std::floor(b.minY() + b.height() / 2) + 0.5;
  canvas.strokeLine(ZvPoint{std::floor(b.minX()), y}, ZvPoint{std::floor(b.maxX()), y}, 1, ZvColor::white(1, 0.5));
}

// The bits in 0x9F are decided here and the others are kept from the caller: 0x10F becomes 0x190.
VoShortCutMenuWindow::VoShortCutMenuWindow(const ZvRect &contentRect, uint32_t styleMask)
    : ZvPanel(contentRect, (styleMask & ~0x9Fu) | 0x90u) {
  setLevel(kZvFloatingWindowLevel);
  setOpaque(false);
  setHasShadow(false);
  setBackgroundColor(ZvColor::clear());
}

void VoShortCutMenuWindow::awakeFromNib() {
  setHasShadow(false);
  m_animationBehavior = 2;
}

// Null when the content view is of another type; drawsTitle then answers false and setDrawsTitle
// does nothing.
VoShortCutMenuFrameView *VoShortCutMenuWindow::frameView() const { return dynamic_cast<VoShortCutMenuFrameView *>(contentView()); }

bool VoShortCutMenuWindow::drawsTitle() const { return frameView() && frameView()->drawsTitle(); }

void VoShortCutMenuWindow::setDrawsTitle(bool draws) {
  if (VoShortCutMenuFrameView *f = frameView()) f->setDrawsTitle(draws);
}

ZvRect VoShortCutMenuWindow::frameRectForContentRect(const ZvRect &content) const {
  ZvRect r = content;
  if (drawsTitle()) r.size.height += VoShortCutMenuFrameView::kTitleHeight;
  return r;
}
