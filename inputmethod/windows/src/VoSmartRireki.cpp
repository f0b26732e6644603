/*
 * Shows a candidate list in a small window with a coloured label along one edge, placed beside a
 * given point. calcList measures the label first and then the cells, layoutH or layoutV sizes the
 * window to at most ten candidates, and decideWindowPosition picks the side of the point and moves
 * the label to match. One direction code runs through it all: 0 and 2 put the label along a
 * horizontal edge, 1 and 3 along a vertical one. Candidate indexes count from 1, and 0 means that
 * none is selected.
 */
#include "VoSmartRireki.h"
#include "Votra/VoPreferenceKeys.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"

#include <cmath>
#include <mutex>

#include "ZvUnicode.h"

namespace {

std::optional<ZvPlistValue> &bundleInfo() {
  static std::optional<ZvPlistValue> info;
  return info;
}
// Kept apart from the value because an empty value is also an answer: after
// VoSetBundleInfo(nullopt) or a failed read, the file is not read again.
bool &bundleInfoSet() {
  static bool set = false;
  return set;
}

double smartAlpha() { return VoPreferences::sharedPreferences()->floatForKey(kVoPrefKeySmartRirekiAlpha, 0.7); }

// Fills a rectangle whose two corners on one side are rounded (0 lower, 1 left, 2 upper,
// 3 right; in a flipped view 0 and 2 exchange).
void fillTab(ZvCanvas &canvas, const ZvRect &r, uint8_t side, double radius, const ZvColor &color, bool flipped = false) {
  if (flipped && (side == 0 || side == 2)) side = side == 0 ? 2 : 0;
  // Rounds all four corners, then squares two by filling a band over them in the same colour. For
  // a 200 by 20 rectangle at the origin with side 0 and radius 5, the band covers y 15 to 20, so
  // the corners at y 0 stay round.
  canvas.fillRoundedRect(r, radius, color);
  // The band is at most half the rectangle, so it cannot reach the corners that should stay round.
  double rw = std::min(radius, r.width() / 2), rh = std::min(radius, r.height() / 2);
  switch (side) {
    case 0: canvas.fillRect(ZvRect(r.x(), r.maxY() - rh, r.width(), rh), color); break;  // square upper corners
    case 2: canvas.fillRect(ZvRect(r.x(), r.y(), r.width(), rh), color); break;
    case 1: canvas.fillRect(ZvRect(r.maxX() - rw, r.y(), rw, r.height()), color); break;
    default: canvas.fillRect(ZvRect(r.x(), r.y(), rw, r.height()), color); break;
  }
}

// A title set vertically: each character upright, centred across the rectangle, from its
// top down (the rectangle is in a flipped view).
void drawUpright(ZvCanvas &canvas, const std::u16string &text, const ZvFont &font, const ZvRect &r) {
  double y = r.y();
  for (size_t i = 0; i < text.size();) {
    // A surrogate pair is drawn as one character; a high half at the very end is taken alone,
    // which keeps substr and the index within the text.
    size_t n = (ZvIsHighSurrogate(text[i]) && i + 1 < text.size()) ? 2 : 1;
    std::u16string ch = text.substr(i, n);
    i += n;
    // Long vowel marks and dashes turn with the line.
    if (ch == u"ー") ch = u"丨";
    ZvTextLayout l(ch, font, false);
    l.setColor(ZvColor::white(1));
    ZvSize s = l.lineSize();
    canvas.drawLayout(l, ZvPoint{std::floor(r.x() + (r.width() - s.width) / 2), std::floor(y)});
    // cellSize adds up the same step, the larger of the character's width and the point size, so a
    // change here has to be made there too.
    y += std::max(s.width, font.pointSize());
  }
}

}  // namespace

void VoSetBundleInfo(std::optional<ZvPlistValue> info) {
  bundleInfo() = std::move(info);
  bundleInfoSet() = true;
}

ZvColor VoAlternateSelectedControlColor() { return ZvColor{0.0, 0.39, 0.88, 1}; }

ZvColor VoSmartRirekiTitleColor() {
  // The property list is read on first use, unless VoSetBundleInfo has supplied one, or none,
  // before.
  if (!bundleInfoSet()) {
    ZvPlistValue info;
    if (ZvPlistReadFile(VoFileDefaults::standardDataPath() + "/Info.plist", &info)) bundleInfo() = info;
    bundleInfoSet() = true;
  }
  const ZvPlistValue *colour = bundleInfo() ? bundleInfo()->get("SmartRirekiTitleBackColor") : nullptr;
  double rgb[3];
  const char *keys[] = {"red", "green", "blue"};
  for (int i = 0; i < 3; ++i) {
    const ZvPlistValue *v = colour ? colour->get(keys[i]) : nullptr;
    // One missing or non-numeric component drops the whole colour in favour of the default, so a
    // partly given colour is never mixed. Numbers out of range are clamped instead: 1.5 counts as
    // 1.
    if (!v || !v->numberValue(&rgb[i])) return VoAlternateSelectedControlColor();
    rgb[i] = std::clamp(rgb[i], 0.0, 1.0);
  }
  return ZvColor{rgb[0], rgb[1], rgb[2], 1.0};
}

// ---- window

VoSmartRirekiWindow::VoSmartRirekiWindow(const ZvRect &contentRect) : VoCandWindow(contentRect) {
  // The content view paints the body and the rounded tab itself; an opaque window or a background
  // colour would show in the rounded corners.
  setOpaque(false);
  setHasShadow(true);
  setBackgroundColor(ZvColor::clear());
}

void VoSmartRirekiWindow::setDirection(uint8_t d) {
  if (d == m_direction) return;
  m_direction = d;
  // The rounded corners move with the direction, so a shadow kept from the old outline would no
  // longer fit.
  invalidateShadow();
}

double VoSmartRirekiWindow::titleHeight() const {
  ZvFont f = ZvFont::systemFont(ZvFont::systemFontSize());
  double h;
  // A title at the side needs the width of one full character; above or below it needs the line
  // height, where the descender is negative and so adds to the sum. An ascender of 10.5 and a
  // descender of -3 give floor(15.5) = 15.
  if (m_direction == 1 || m_direction == 3) {
    ZvTextLayout l(u"\u3042", f, false);
    h = l.lineSize().width;
  } else {
    h = f.ascender() - f.descender();
  }
  return std::floor(h + 2);
}

ZvFont VoSmartRirekiWindow::labelFont() const {
  double size = ZvFont::systemFontSize();
  // The first of these fonts that is found is used, and the system font if none is.
  for (const char *name : {"HiraKakuProN-W3", "HiraKakuPro-W3", "HiraMinProN-W3", "HiraMinPro-W3"})
    if (auto f = ZvFont::named(name, size)) return *f;
  return ZvFont::systemFont(size);
}

// ---- content view

void VoSmartRirekiContentView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  auto *w = dynamic_cast<VoSmartRirekiWindow *>(window());
  if (!w) {
    ZvView::drawRect(canvas, dirty);
    return;
  }
  uint8_t d = w->direction();
  double T = w->titleHeight();
  ZvRect b = bounds(), body = b, strip;
  // The strip reaches one unit into the body so that no gap shows between them. With direction 0,
  // bounds of 200 by 100 and T 15, the body starts at y 15 and the strip runs from 0 to 16; it is
  // painted second and covers the overlap.
  switch (d) {
    case 0: body = ZvRect(b.x(), b.y() + T, b.width(), b.height() - T); strip = ZvRect(b.x(), b.y(), b.width(), T + 1); break;
    case 1: body = ZvRect(b.x() + T, b.y(), b.width() - T, b.height()); strip = ZvRect(b.x(), b.y(), T + 1, b.height()); break;
    case 2: body = ZvRect(b.x(), b.y(), b.width(), b.height() - T); strip = ZvRect(b.x(), b.maxY() - T - 1, b.width(), T + 1); break;
    default: body = ZvRect(b.x(), b.y(), b.width() - T, b.height()); strip = ZvRect(b.maxX() - T - 1, b.y(), T + 1, b.height()); break;
  }
  canvas.eraseRect(body, ZvColor::white(1));
  fillTab(canvas, strip, d, 5, w->titleColor());
  // The larger inset runs along the strip and matches the corner radius of 5, keeping the title
  // off the rounded ends.
  ZvRect title = (d == 0 || d == 2) ? strip.insetBy(5, 1) : strip.insetBy(1, 5);
  drawTitleInRect(canvas, title, d == 1 || d == 3);
}

void VoSmartRirekiContentView::drawTitleInRect(ZvCanvas &canvas, const ZvRect &rect, bool vertical) {
  auto *w = dynamic_cast<VoSmartRirekiWindow *>(window());
  if (!w || w->title().empty()) return;
  ZvTextLayout l(w->title(), w->labelFont(), vertical);
  l.setColor(w->titleTextColor());
  ZvSize s = l.lineSize();
  if (!vertical) {
    double x = std::floor(rect.x() + (rect.width() - s.width) / 2);
    double top = std::floor(rect.maxY() - (rect.height() - s.height) / 2);
    canvas.drawLayout(l, ZvPoint{x, top});
  } else {
    // For vertical text the line's width runs down the strip and its height across it, so the two
    // change places here.
    double right = std::floor(rect.maxX() - (rect.width() - s.height) / 2);
    double top = std::floor(rect.maxY() - (rect.height() - s.width) / 2);
    canvas.drawLayout(l, ZvPoint{right, top});
  }
}

// ---- label

ZvFont VoSmartRirekiLabel::font() const {
  auto f = ZvFont::named("HiraKakuProN-W3", 12);
  return f ? *f : ZvFont::systemFont(12);
}

ZvRect VoSmartRirekiLabel::titleRectForBounds(const ZvRect &b) const {
  // Must agree with cellSize, whose padding of 12 along the text and 2 across it is twice these
  // insets.
  return (m_direction == 0 || m_direction == 2) ? b.insetBy(6, 1) : b.insetBy(1, 6);
}

ZvSize VoSmartRirekiLabel::cellSize() const {
  // An empty label still gets a size, so the layout has a strip to place: at 12 points it is 12 by
  // 20 along a horizontal edge and 20 by 18 along a vertical one.
  if (m_text.empty()) return (m_direction == 0 || m_direction == 2) ? ZvSize{12, 2 + font().pointSize() * 1.5} : ZvSize{2 + font().pointSize() * 1.5, 18};
  if (m_direction == 0 || m_direction == 2) {
    ZvTextLayout l(m_text, font(), false);
    ZvSize s = l.lineSize();
    // Rounded up before padding so that the text is not cut: 60.4 by 14.2 becomes 73 by 17.
    return ZvSize{std::ceil(s.width) + 12, std::ceil(s.height) + 2};
  }
  // Characters stand upright one under another, so a horizontal layout gives the thickness, and
  // the length is summed character by character as drawUpright advances. Four characters of 12
  // give 48 + 18 = 66.
  ZvTextLayout l(m_text, font(), false);
  ZvSize s = l.lineSize();
  double length = 0;
  for (size_t i = 0; i < m_text.size();) {
    size_t n = (ZvIsHighSurrogate(m_text[i]) && i + 1 < m_text.size()) ? 2 : 1;
    ZvTextLayout c(m_text.substr(i, n), font(), false);
    length += std::max(c.lineSize().width, font().pointSize());
    i += n;
  }
  return ZvSize{std::ceil(s.height) + 2, std::ceil(length) + 18};
}

void VoSmartRirekiLabel::drawRect(ZvCanvas &canvas, const ZvRect &) {
  ZvRect b = bounds();
  // This is a flipped view, so 0 and 2 are exchanged: with direction 0 the round corners lie at
  // the maxY end.
  fillTab(canvas, b, m_direction, 5, backgroundColor(), true);
  if (m_text.empty()) return;
  ZvRect t = titleRectForBounds(b);
  bool vertical = m_direction == 1 || m_direction == 3;
  ZvTextLayout l(m_text, font(), vertical);
  l.setColor(ZvColor::white(1));
  ZvSize s = l.lineSize();
  if (!vertical) {
    canvas.drawLayout(l, ZvPoint{std::floor(t.x()), std::floor(t.y() + (t.height() - s.height) / 2)});
  } else {
    // Down from the top of the title rectangle, centred across it, one upright character
    // under the other.
    drawUpright(canvas, m_text, font(), t);
  }
}

// ---- controller

VoSmartRirekiController::VoSmartRirekiController() {
  ZvRect rect(0, 0, 200, 200);
  m_window = std::make_unique<VoSmartRirekiWindow>(rect);
  m_window->setContentView(std::make_shared<VoSmartRirekiContentView>(rect));
  m_label = std::make_shared<VoSmartRirekiLabel>(ZvRect(0, 0, 200, 20));
  m_scrollView = std::make_shared<VoCandScrollView>(ZvRect(0, 20, 200, 180));
  m_candView = std::make_shared<VoCandView>(ZvRect(0, 0, 200, 180));
  m_candView->setDelegate(this);
  m_scrollView->setDocumentView(m_candView);
  m_window->contentView()->addSubview(m_scrollView);
  m_window->contentView()->addSubview(m_label);
}

void VoSmartRirekiController::setCandList(std::shared_ptr<VoCandList> list) {
  // The argument is moved away here, so the rest has to read m_candList. With no list, the
  // settings that depend on it keep their former values.
  VoCandWindowController::setCandList(std::move(list));
  if (m_candList) {
    m_candView->setType(m_candList->type());
    m_candView->setNoFiller(true);
    m_candView->cell().setHasIndex(false);
    m_candView->cell().setDrawsBackground(false);
  }
  m_candView->setAllowsNoSelect(true);
  m_candView->setDrawsCmdSeparator(false);
  m_candView->setScrollType(1);
}

ZvRect VoSmartRirekiController::rectForCellAtIndex(uint16_t index) {
  // A candidate scrolled out of view gives an empty rectangle instead of a place outside the
  // window.
  if (!visibleRange().contains(index)) return ZvRect();
  return m_window->convertRectToScreen(m_candView->convertRectToView(m_candView->cellRectAtCandIndex(index), nullptr));
}

void VoSmartRirekiController::candListDidChangeSelection() {
  if (m_candList) {
    m_candView->setSelectedIndex(m_candList->selIndex(), false);
    m_candView->scrollCandToVisible(m_candList->selIndex());
  } else {
    m_candView->setSelectedIndex(0, false);
  }
  // The window is opaque while something is selected. Otherwise the preference applies, but not
  // below 0.5: a setting of 0.3 shows as 0.5.
  m_window->setAlphaValue(m_candView->selectedIndex() ? 1.0 : std::max(0.5, smartAlpha()));
  updateIndicator();
}

void VoSmartRirekiController::candViewChangedSelectedIndex(uint16_t index, bool byUser) {
  VoCandWindowController::candViewChangedSelectedIndex(index, byUser);
  m_window->setAlphaValue(index ? 1.0 : 0.7);
}

void VoSmartRirekiController::calcList() {
  m_candView->setVertical(m_vertical);
  m_candView->setAvailableMask(0x8000);
  m_candView->setAlignSupplement(true);
  m_candView->setSearchDic(false);
  // Only the axis matters for measuring. decideWindowPosition may later turn 0 into 2 or 1 into 3,
  // which leaves the size valid.
  m_label->setDirection(m_vertical ? 1 : 0);
  m_label->setFrameSize(m_label->cellSize());
  ZvSize l = m_label->frame().size;
  // The cells have to be at least as long as the label plus 10, so the label must be measured
  // before calcCellSize runs.
  m_candView->setMinCellSize(m_vertical ? ZvSize{0, l.height + 10} : ZvSize{l.width + 10, 0});
  m_candView->cell().setFont(m_font);
  ZvSize cell = m_candView->calcCellSize();
  uint16_t count = m_candList ? m_candList->count() : 0;
  // Read before the view is resized, since the visible range may change with the frame.
  uint16_t oldStart = m_candView->visibleStart(), oldEnd = m_candView->visibleEnd();
  m_candView->setFrameSize(m_vertical ? ZvSize{cell.width * count, cell.height} : ZvSize{cell.width, cell.height * count});
  // Without a list the flag stays as it is, so a pending calculation is not lost.
  if (m_candList) m_needsCalc = false;
  if (count) {
    // Scrolls to the old end and then to the old start, so that the start wins if both do not fit.
    // The limit covers a list that became shorter: with 4 candidates an old end of 10 becomes 4.
    m_candView->scrollCandToVisible(std::min<uint16_t>(count, oldEnd));
    m_candView->scrollCandToVisible(std::min<uint16_t>(count, oldStart));
  }
}

void VoSmartRirekiController::layoutH(ZvPoint) {
  uint16_t start = m_candView->visibleStart();
  double L = m_label->frame().height();
  ZvSize cell = m_candView->cellSize();
  uint16_t count = m_candList ? m_candList->count() : 0;
  // Up to ten candidates set the height, and the eleventh brings the scroller: 14 cells of 20 give
  // a content height of 200, to which the label's height is added.
  double n = count <= 9 ? count : 10;
  bool scroller = count > 10;
  m_scrollView->setHasHorizontalScroller(false);
  m_scrollView->setHasVerticalScroller(scroller);
  ZvSize fs = VoCandScrollView::frameSizeForContentSize(ZvSize{cell.width, n * cell.height}, false, scroller, false);
  ZvRect f = m_window->frame();
  smartWindow()->invalidateShadow();
  // The origin is kept here; decideWindowPosition sets it and needs the size fixed at this point.
  m_window->setFrame(ZvRect(f.origin, ZvSize{fs.width, L + fs.height}), false);
  m_scrollView->setFrame(ZvRect(0, L, fs.width, fs.height));
  // The old start is restored first and the selection shown last, so the view leaves its former
  // place only as far as the selection demands. With nothing selected it returns to the first
  // candidate.
  if (m_candView->selectedIndex()) {
    m_candView->scrollCandToVisible(start);
    m_candView->scrollCandToVisible(m_candView->selectedIndex());
  } else {
    m_candView->scrollCandToVisible(1);
  }
  // Comes after the window has its new frame, because the label takes the width from it.
  m_label->setFrame(ZvRect(0, 0, m_window->frame().width(), L));
  m_window->contentView()->setNeedsDisplay();
}

void VoSmartRirekiController::layoutV(ZvPoint) {
  uint16_t start = m_candView->visibleStart();
  // The same layout turned on its side: the label's width is the strip, and the candidates add to
  // the window's width.
  double L = m_label->frame().width();
  ZvSize cell = m_candView->cellSize();
  uint16_t count = m_candList ? m_candList->count() : 0;
  double n = count <= 9 ? count : 10;
  bool scroller = count > 10;
  m_scrollView->setHasVerticalScroller(false);
  m_scrollView->setHasHorizontalScroller(scroller);
  ZvSize fs = VoCandScrollView::frameSizeForContentSize(ZvSize{n * cell.width, cell.height}, scroller, false, false);
  ZvRect f = m_window->frame();
  smartWindow()->invalidateShadow();
  m_window->setFrame(ZvRect(f.origin, ZvSize{L + fs.width, fs.height}), false);
  m_scrollView->setFrame(ZvRect(L, 0, fs.width, fs.height));
  // Candidate 1 at the right end.
  m_candView->scrollPoint(ZvPoint{m_candView->frame().width() - m_scrollView->contentView()->frame().width(), 0});
  if (m_candView->selectedIndex()) {
    m_candView->scrollCandToVisible(start);
    m_candView->scrollCandToVisible(m_candView->selectedIndex());
  } else {
    m_candView->scrollCandToVisible(1);
  }
  m_label->setFrame(ZvRect(0, 0, L, m_window->frame().height()));
  m_window->contentView()->setNeedsDisplay();
}

void VoSmartRirekiController::layout(ZvPoint p) {
  // Set ahead of the base class layout, so that whatever is measured there uses the current
  // direction.
  m_candView->setVertical(m_vertical);
  VoCandWindowController::layout(p);
}

ZvRange VoSmartRirekiController::visibleRange() {
  uint16_t start = m_candView->visibleStart(), end = m_candView->visibleEnd();
  // Both ends are included, so 3 to 12 makes 10 candidates. An end before the start gives an empty
  // range, which contains no index.
  return ZvRange{start, end >= start ? uint64_t(end - start + 1) : 0};
}

void VoSmartRirekiController::decideWindowPosition(ZvPoint p, double L) {
  ZvSize size = m_window->frame().size;
  double W = size.width, H = size.height;
  ZvRect v = ZvScreen::screenForPoint(p).visibleFrame;
  double o = m_candView->candContentOffset();
  double x, y;
  uint8_t side;
  if (!m_vertical) {
    x = p.x - o;
    // Tries below the point first. With p.y 500 and H 200 this gives 297; if the visible frame
    // begins at 300, the window goes above instead, and with L 20 its y becomes 527.
    y = p.y - H - 3;
    side = 0;
    if (v.y() > y) {
      side = 2;
      y = std::max(p.y + L + 7, v.y());
    }
    if (y + H > v.maxY()) y = v.maxY() - H;
    if (x + W > v.maxX()) {
      x = v.maxX() - W;
      // If the window is wider than the visible frame, its left edge wins and the right end runs
      // over.
      if (x <= v.x()) x = v.x();
    }
  } else {
    x = p.x - W - 3;
    side = 1;
    // Kept within the visible frame vertically; for a window taller than the frame the upper limit
    // is applied last and so decides.
    y = std::min(std::max(v.y(), o + p.y - H), v.maxY() - H);
    // The same choice sideways: p.x 100 and W 120 give -23, left of a frame that starts at 0, so
    // the window moves to the right of the point.
    if (v.x() > x) {
      side = 3;
      x = std::max(p.x + L + 7, v.x());
    }
    if (x + W > v.maxX()) x = v.maxX() - W;
  }
  m_label->setDirection(side);
  ZvRect lf = m_label->frame(), sf = m_scrollView->frame();
  // The side keeps its axis, so the sizes from the layout stand and only the origins change. For 1
  // and 3 the label ends up on the edge farther from the point.
  switch (side) {
    case 0: m_label->setFrameOrigin(ZvPoint{0, 0}); m_scrollView->setFrameOrigin(ZvPoint{0, lf.maxY()}); break;
    case 2: m_scrollView->setFrameOrigin(ZvPoint{0, 0}); m_label->setFrameOrigin(ZvPoint{0, sf.height()}); break;
    case 1: m_label->setFrameOrigin(ZvPoint{0, 0}); m_scrollView->setFrameOrigin(ZvPoint{lf.maxX(), 0}); break;
    default: m_scrollView->setFrameOrigin(ZvPoint{0, 0}); m_label->setFrameOrigin(ZvPoint{sf.width(), 0}); break;
  }
  m_window->setFrameOrigin(ZvPoint{x, y});
}

void VoSmartRirekiController::setLabel(const std::optional<std::u16string> &text) {
  if (!m_label) return;
  // Missing and empty text both fall back to the localized default, so the label is not cleared by
  // passing an empty text. The label is not measured here; calcList does that.
  std::u16string t = text && !text->empty() ? *text : VoLocalizedString("Candidate", "kSmartRireki_Label");
  m_label->setText(t);
  smartWindow()->setTitle(t);
}
