/*
 * Shows conversion candidates as a strip across the screen, or down it in vertical mode, split
 * into pages of at most ten. The view measures each candidate, cuts the list into pages that fit
 * its length and draws the current page through one reused cell. The label beside it names the
 * kind of list and shows the position or character code, and the controller sizes and places these
 * parts. Measuring must come before framing, and framing before paging, because page breaks depend
 * on the view's final length. Candidate indexes are 1-based throughout, and 0 means none.
 */
#include "VoCandWindows.h"
#include "VoTankan.h"

#include "Votra/VoCodeConvert.h"
#include "ZvLog.h"

#include <cmath>
#include <cstdio>

#include "ZvUnicode.h"

// ---- cell

ZvRect VoHorizCandCell::indexBox(const ZvRect &f) const {
  // The index gets a square of point size plus 6, so a 24 point font gives 30. It sits at the
  // start of the cell, centred across it.
  double s = font().pointSize() + 6;
  if (!isVertical()) return ZvRect(f.x(), f.y() + (f.height() - s) / 2, s, s);
  return ZvRect(f.x() + (f.width() - s) / 2, f.y(), s, s);
}

// Leaves the index square out and erases only the candidate's part; drawHighlight splits the cell
// in the same way, so the number never gets the selection colour.
void VoHorizCandCell::drawBackground(ZvCanvas &canvas, const ZvRect &f) {
  double s = font().pointSize() + 6;
  ZvRect rest = isVertical() ? ZvRect(f.x(), f.y() + s, f.width(), f.height() - s) : ZvRect(f.x() + s, f.y(), f.width() - s, f.height());
  canvas.eraseRect(rest, ZvColor::white(1));
}

void VoHorizCandCell::drawHighlight(ZvCanvas &canvas, const ZvRect &f) {
  double s = font().pointSize() + 6;
  ZvRect rest = isVertical() ? ZvRect(f.x(), f.y() + s, f.width(), f.height() - s) : ZvRect(f.x() + s, f.y(), f.width() - s, f.height());
  canvas.fillRect(rest, ZvColor::selectedTextBackground());
}

void VoHorizCandCell::drawIndex(ZvCanvas &canvas, const ZvRect &f) {
  // Positions outside 1 to 10 have no label, and 0 is the value for a cell without one.
  if (index() < 1 || index() > 10) return;
  ZvRect box = indexBox(f);
  double size = 0.7 * box.width();
  std::u16string text;
  ZvFont font = ZvFont::systemFont(size);
  // Type 1 shows the home-row key for the position on the given keyboard. Otherwise a digit is
  // used, where 10 % 10 makes the tenth cell show 0.
  if (indexType() == 1) {
    text = VoHomeRowKeyLabel(index(), keyboardType());
    font = ZvFont::boldSystemFont(size);
  } else {
    // Plain digits: the glyph numbers of the original face belong to another font.
    text = std::u16string(1, char16_t(u'0' + index() % 10));
  }
  // A position without a home-row label leaves its square blank.
  if (text.empty()) return;
  ZvTextLayout layout(text, font, false);
  layout.setColor(ZvColor::white(0.4));
  ZvSize ls = layout.lineSize();
  canvas.drawLayout(layout, ZvPoint{box.x() + (box.width() - ls.width) / 2, box.y() + (box.height() - ls.height) / 2});
}

// ---- view

VoHorizCandView::VoHorizCandView(const ZvRect &frame) : ZvView(frame) { m_cell.setMask(0); }

// Measures all candidates again and returns the largest extent across the strip: height normally,
// width in vertical mode. It also discards the page ranges, so calcPages must follow before
// anything is drawn.
double VoHorizCandView::lineHeight() {
  if (!m_cell.hasFont()) {
    if (auto f = ZvFont::named("HiraKakuProN-W3", 24)) m_cell.setFont(*f);
  }
  m_sizes.clear();
  m_ranges.clear();
  uint16_t count = m_delegate ? m_delegate->countOfCands() : 0;
  double cross = 0;
  m_cell.setVertical(m_vertical);
  // The counter is wider than the count, so the loop still ends when the count is 65535, where a
  // 16-bit counter would wrap.
  for (uint32_t i = 1; i <= count; ++i) {
    const VoCand *c = m_delegate->candAtIndex(static_cast<uint16_t>(i));
    if (!c) {
      // A missing candidate still gets an empty size, because m_sizes[i - 1] must belong to
      // candidate i.
      m_sizes.push_back(ZvSize());
      continue;
    }
    m_cell.setCand(c);
    ZvSize s = m_cell.cellSize();
    m_sizes.push_back(s);
    cross = std::max(cross, m_vertical ? s.width : s.height);
  }
  return cross;
}

// Fills pages greedily. With a limit of 100 and widths 40, 50 and 30, the third would reach 120,
// so the pages are {1, 2} and {3, 1}, each given as first index and length.
void VoHorizCandView::calcPages() {
  uint16_t count = m_delegate ? m_delegate->countOfCands() : 0;
  // Only a changed count triggers measuring here. If texts or the font change while the count
  // stays, the caller has to run lineHeight first.
  if (m_sizes.size() != count) lineHeight();
  m_ranges.clear();
  double limit = m_vertical ? bounds().height() : bounds().width();
  ZvRange page{1, 0};
  double running = 0;
  for (size_t i = 1; i <= m_sizes.size(); ++i) {
    double extent = m_vertical ? m_sizes[i - 1].height : m_sizes[i - 1].width;
    // The length test keeps an oversized candidate from producing an empty page: it gets a page of
    // its own instead. Ten is also the highest position that drawIndex can label.
    if (page.length > 0 && (page.length == 10 || running + extent > limit)) {
      m_ranges.push_back(page);
      page = ZvRange{i, 0};
      running = 0;
    }
    ++page.length;
    running += extent;
  }
  if (page.length > 0) m_ranges.push_back(page);
  // Stays on the page with the selection. With no selection, or one outside all pages, the first
  // page is shown.
  uint64_t current = m_selectedIndex ? rangeForIndex(m_selectedIndex) : 0;
  m_currentRange = current == kZvNotFound ? 0 : current;
  setNeedsDisplay();
}

ZvRange VoHorizCandView::rangeAtIndex(size_t page) const { return page < m_ranges.size() ? m_ranges[page] : ZvRange(); }

// Returns the number of the page holding the index, or kZvNotFound, which callers must check
// before using it as a page number.
uint64_t VoHorizCandView::rangeForIndex(uint16_t index) const {
  for (size_t p = 0; p < m_ranges.size(); ++p)
    if (m_ranges[p].contains(index)) return p;
  return kZvNotFound;
}

void VoHorizCandView::setSelectedIndex(uint16_t index, bool byUser) {
  // Returning here without a notification also ends the round trip when the delegate reacts to a
  // change by setting the same index again.
  if (index == m_selectedIndex) return;
  ZvRange page = visibleRange();
  if (page.contains(index)) {
    // Within one page only the old and the new cell are redrawn. The old rectangle has to be taken
    // before m_selectedIndex is overwritten.
    if (page.contains(m_selectedIndex)) setNeedsDisplayInRect(cellRectAtIndex(m_selectedIndex));
    setNeedsDisplayInRect(cellRectAtIndex(index));
  } else {
    setNeedsDisplay();
    uint64_t p = rangeForIndex(index);
    // An index on no page, such as 0, leaves the current page where it is.
    if (p != kZvNotFound) m_currentRange = p;
  }
  m_selectedIndex = index;
  // The delegate is told last, when the page and selection are already updated, so it may query
  // the view.
  if (m_delegate && m_delegate->respondsTo(VoCandViewDelegate::kChangedSelectedIndex))
    m_delegate->candViewChangedSelectedIndex(index, byUser);
}

// Adds up the sizes before the candidate on its page. On page {11, 3} with widths 40, 50 and 60,
// candidate 13 starts at 90. Candidates on other pages give an empty rectangle.
ZvRect VoHorizCandView::cellRectAtIndex(uint16_t index) {
  ZvRange page = visibleRange();
  if (!page.contains(index) || index > m_sizes.size()) {
    ZvLog(ZvLogDebug, "horizcand", "index = %d, visible = {%llu, %llu}", int(index),
          static_cast<unsigned long long>(page.location), static_cast<unsigned long long>(page.length));
    return ZvRect();
  }
  ZvRect b = bounds();
  double offset = 0;
  for (uint64_t i = page.location; i < index; ++i) offset += m_vertical ? m_sizes[i - 1].height : m_sizes[i - 1].width;
  ZvSize s = m_sizes[index - 1];
  // Across the strip a cell fills the whole view, so clicks above or below a small candidate still
  // hit it.
  if (m_vertical) return ZvRect(b.x(), b.y() + offset, b.width(), s.height);
  return ZvRect(b.x() + offset, b.y(), s.width, b.height());
}

// Returns 0 when the point is outside every cell of the visible page.
uint16_t VoHorizCandView::candIndexAtPoint(ZvPoint p) {
  ZvRange page = visibleRange();
  for (uint64_t i = page.location; i < page.location + page.length; ++i)
    if (cellRectAtIndex(static_cast<uint16_t>(i)).contains(p)) return static_cast<uint16_t>(i);
  return 0;
}

void VoHorizCandView::mouseDown(const ZvEvent &e) {
  uint16_t index = candIndexAtPoint(convertFromWindow(e.locationInWindow));
  // The true flag tells the delegate that the user made the choice, unlike changes coming from the
  // list.
  if (index) setSelectedIndex(index, true);
  if (e.clickCount >= 2 && m_delegate && m_delegate->respondsTo(VoCandViewDelegate::kDoubleClicked))
    m_delegate->candViewDidDoubleClicked();
}

std::shared_ptr<ZvMenu> VoHorizCandView::menuForEvent(const ZvEvent &e) {
  uint16_t index = candIndexAtPoint(convertFromWindow(e.locationInWindow));
  if (!index) return nullptr;
  // The candidate is selected before the menu is requested, so the menu refers to the highlighted
  // one.
  setSelectedIndex(index, true);
  if (!m_delegate || !m_delegate->respondsTo(VoCandViewDelegate::kMenuForCandIndex)) return nullptr;
  return m_delegate->menuForCandIndex(index);
}

void VoHorizCandView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  canvas.eraseRect(dirty, ZvColor::white(1));
  m_cell.setIndex(0);
  m_cell.setVertical(m_vertical);
  ZvRange page = visibleRange();
  for (uint64_t i = page.location; i < page.location + page.length; ++i) {
    if (i > m_sizes.size() || !m_delegate) break;
    ZvRect r = cellRectAtIndex(static_cast<uint16_t>(i));
    // Cells outside the dirty area are skipped, which makes the two-cell redraw in
    // setSelectedIndex cheap.
    if (!r.intersects(dirty)) continue;
    m_cell.setCand(m_delegate->candAtIndex(static_cast<uint16_t>(i)));
    // The label counts from the start of the page, so candidate 13 on a page starting at 11 shows
    // 3.
    m_cell.setIndex(static_cast<uint16_t>(i - page.location + 1));
    m_cell.setHighlighted(i == m_selectedIndex);
    m_cell.drawWithFrame(canvas, r);
  }
}

// Reports the visible page only, with rectangles in this view's coordinates. The cast is needed
// because cellRectAtIndex is not const, though it changes nothing here.
std::vector<ZvView::AccessibilityElement> VoHorizCandView::accessibilityElements() const {
  std::vector<AccessibilityElement> out;
  auto *self = const_cast<VoHorizCandView *>(this);
  const ZvRange page = visibleRange();
  for (uint64_t i = page.location; m_delegate && i < page.location + page.length && i <= m_sizes.size(); ++i) {
    const VoCand *c = m_delegate->candAtIndex(static_cast<uint16_t>(i));
    if (!c) continue;
    out.push_back({c->text.substr(0, c->length), self->cellRectAtIndex(static_cast<uint16_t>(i)), i == m_selectedIndex});
  }
  return out;
}

// ---- label

void VoHorizCandLabel::setCodeType(uint8_t type) {
  if (type == m_codeType) return;
  m_codeType = type;
  setNeedsDisplay();
}

// Used for both measuring and drawing, so the width reserved by requiredSize fits the text drawn
// later.
ZvFont VoHorizCandLabel::labelFont() const {
  auto f = ZvFont::named("HiraKakuProN-W3", ZvFont::smallSystemFontSize());
  return f ? *f : ZvFont::systemFont(ZvFont::smallSystemFontSize());
}

// Names the kind of list, and for engine and code lists also the sort order or code form in use.
// Without a list the label is empty.
std::u16string VoHorizCandLabel::label() const {
  VoCandList *list = m_controller ? m_controller->candList() : nullptr;
  if (!list) return u"";
  auto L = [](const char *key) { return VoLocalizedString("Candidate", key); };
  switch (list->type()) {
    case kVoCandListEngine:
      if (list->sortType() == 1) return L("kCandStr_HorizHeadSorted");
      if (list->sortType() == 2) return L("kCandStr_HorizTailSorted");
      return L("kCandStr_HorizDouongo");
    case kVoCandListSynonym:
      return L("kCandStr_HorizRuigigo");
    case kVoCandListEnglish:
      return L("kCandStr_HorizWaei");
    case kVoCandListAddressBook:
      return L("kCandStr_HorizAddress");
    case kVoCandListAlternate:
      return L("kCandStr_HorizAlternate");
    case kVoCandListCode:
      if (m_controller->codeSystem() != 0) return L("kCandStr_HorizUnicode");
      // For code system 0, type 5 means ku-ten, 4 means JIS, and other values mean Shift JIS;
      // text() formats its codes by the same values.
      if (m_codeType == 5) return L("kCandStr_HorizKuten");
      if (m_codeType == 4) return L("kCandStr_HorizJIS");
      return L("kCandStr_HorizShiftJIS");
    case kVoCandListRadical: {
      // The selected radical's name (twice), else the parts of the original.
      std::u16string arg = list->radicalOriginal();
      const char *key = "kCandStr_HorizPartsFormat";
      if (const uint16_t radical = list->selectedRadical()) {
        std::optional<std::u16string> name = VoTankan::sharedInstance().radicalNameForCode(radical);
        if (name && !name->empty()) {
          arg = *name;
          key = "kCandStr_HorizRadicalFormat";
        }
      }
      std::string format = VoLocalizedUTF8("Candidate", key);
      std::string out;
      // Replaces each "%@" with the argument and copies everything else as it is, so "%@ (%@)"
      // with X gives "X (X)". Working in UTF-8 is fine because both marker characters are ASCII.
      for (size_t i = 0; i < format.size(); ++i) {
        if (format.compare(i, 2, "%@") == 0) {
          out += VoUTF8(arg);
          ++i;
        } else {
          out += format[i];
        }
      }
      return VoUTF16(out);
    }
    case kVoCandListHistory:
    case kVoCandListSmartRireki:
      return L("kCandStr_HorizHistory");
    default: return u"";
  }
}

// Appends the position, as in "3/12" or "-/12" with no selection. For a code list it appends the
// code of each character in the selected candidate, separated by spaces.
std::u16string VoHorizCandLabel::text() const {
  VoCandList *list = m_controller ? m_controller->candList() : nullptr;
  if (!list) return u"";
  std::u16string name = label();
  char buf[64];
  if (list->type() != kVoCandListCode) {
    if (list->selIndex()) std::snprintf(buf, sizeof buf, "%d/%d", int(list->selIndex()), int(list->count()));
    else std::snprintf(buf, sizeof buf, "-/%d", int(list->count()));
    return name + VoUTF16(buf);
  }
  const VoCand *sel = list->candAtIndex(list->selIndex());
  if (!sel) return name + u"-";
  std::u16string own = sel->text.substr(0, std::min<size_t>(sel->length, sel->text.size()));
  std::string code;
  // Advances by whole code points, so a surrogate pair counts as one character and is converted
  // with both of its units.
  for (size_t i = 0; i < own.size();) {
    size_t n = 1;
    const char32_t cp = ZvUTF16Get(own, i, &n);  // a lone surrogate is one character
    if (!code.empty()) code += ' ';
    // For あ this prints U+3042, while code system 0 gives 82A0, x2422 or 04-02, depending on
    // m_codeType.
    if (m_controller->codeSystem() != 0) {
      std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
      code += buf;
    } else {
      uint32_t consumed = 0;
      std::vector<uint16_t> units(own.begin() + i, own.begin() + i + n);
      uint16_t sjis = VoCodeConvertUnicodeToSJIS(units.data(), units.size(), kVoCodeConvertSJIS, &consumed);
      if (!sjis) {
        // Dashes stand for a character without a Shift JIS code, so the codes still line up with
        // the characters. Five are used for ku-ten, the length of "04-02".
        code += m_codeType == 5 ? "-----" : "----";
      } else if (m_codeType == 4) {
        std::snprintf(buf, sizeof buf, "x%04X", unsigned(VoCodeConvertSJISToJIS(sjis)));
        code += buf;
      } else if (m_codeType == 5) {
        VoMenKuTen mkt{};
        // The two-part form has no room for a plane number, so only plane 1 is printed.
        if (VoCodeConvertSJISX0213ToMenKuTen(sjis, &mkt) && mkt.men == 1) {
          std::snprintf(buf, sizeof buf, "%02d-%02d", int(mkt.ku), int(mkt.ten));
          code += buf;
        } else {
          code += "-----";
        }
      } else {
        std::snprintf(buf, sizeof buf, "%04X", unsigned(sjis));
        code += buf;
      }
    }
    i += n;
  }
  return name + VoUTF16(code);
}

// Measures a fixed sample instead of the current text, so the label keeps its size and the layout
// does not shift as the selection moves.
ZvSize VoHorizCandLabel::requiredSize() const {
  VoCandList *list = m_controller ? m_controller->candList() : nullptr;
  std::u16string sample = u"255/255";
  if (list && list->type() == kVoCandListCode) {
    int system = m_controller->codeSystem();
    sample = system == 1 ? u"U+100000(U+FFFF U+FFFF)" : system == 0 ? u"1-10-10" : u"";
  }
  ZvTextLayout layout(label() + sample, labelFont(), false);
  ZvSize s = layout.lineSize();
  s = ZvSize{std::ceil(s.width), std::ceil(s.height)};
  // In vertical mode the line runs downwards, so width and height change places.
  return m_vertical ? ZvSize{s.height, s.width} : s;
}

void VoHorizCandLabel::drawRect(ZvCanvas &canvas, const ZvRect &) {
  if (!m_controller || !m_controller->candList()) return;
  ZvTextLayout layout(text(), labelFont(), m_vertical);
  ZvSize line = layout.lineSize();
  ZvRect b = bounds();
  if (!m_vertical) {
    // Ends at the far edge, centred across.
    double top = (b.height() - line.height) / 2;
    canvas.drawLayout(layout, ZvPoint{b.maxX() - line.width, b.maxY() - top});
  } else {
    // A vertical layout still reports its length as the width, so the line height is what gets
    // centred across the label.
    double across = (b.width() - line.height) / 2;
    canvas.drawLayout(layout, ZvPoint{b.maxX() - across, b.minY() + line.width});
  }
}

// A click acts by list type: engine lists move to the next sort order, radical lists send a
// command to the target, and code lists change the code form.
void VoHorizCandLabel::mouseDown(const ZvEvent &) {
  VoCandList *list = m_controller ? m_controller->candList() : nullptr;
  if (!list) return;
  VoCandWindowControllerTarget *target = m_controller->target();
  bool responds = target && target->respondsTo(VoCandWindowControllerTarget::kPerformCmd);
  switch (list->type()) {
    case kVoCandListEngine:
      m_controller->performNextSort();
      break;
    case kVoCandListRadical:
      // Sent only if there are at least two radicals to choose from and the target accepts
      // commands.
      if (responds && list->radicalChoices().size() >= 2) target->performCmd(0x1E13);
      break;
    case kVoCandListCode:
      // Cycles 3, 4, 5 and back to 3, which is Shift JIS, JIS and ku-ten; other values go to 4.
      // Other code systems have a single form, so their type stays.
      if (m_controller->codeSystem() == 0) setCodeType(m_codeType == 3 ? 4 : m_codeType == 4 ? 5 : m_codeType == 5 ? 3 : 4);
      setNeedsDisplay();
      break;
    default: break;
  }
}

// ---- controller

VoHorizCandController::VoHorizCandController() {
  // These frames are only starting values; layoutH and layoutV replace them from the measured
  // sizes.
  m_candView = std::make_shared<VoHorizCandView>(ZvRect(24, 0, 100, 30));
  m_label = std::make_shared<VoHorizCandLabel>(ZvRect(0, 0, 60, 20));
  m_cautionImage = std::make_shared<VoHeartBeatImageView>(ZvRect(0, 0, 16, 16));
  m_cautionImage->setHidden(true);
  // The view takes its candidates from this controller and reports selection changes to it; the
  // label reads the list through it.
  m_candView->setDelegate(this);
  m_label->setController(this);
  ZvView *content = m_window->contentView();
  content->addSubview(m_candView);
  content->addSubview(m_cautionImage);
  content->addSubview(m_label);
}

void VoHorizCandController::setCandList(std::shared_ptr<VoCandList> list) {
  // The base call comes first because it takes over list, and the lines below read m_candList
  // instead.
  VoCandWindowController::setCandList(std::move(list));
  // A new code list starts in the Shift JIS form under code system 0.
  if (m_candList && m_candList->type() == kVoCandListCode) m_label->setCodeType(m_codeSystem == 0 ? 3 : 0);
  VoHorizCandCell &cell = m_candView->cell();
  cell.setHasIndex(true);
  cell.setKeyboardType(m_keyboardType);
  cell.setIndexType(m_candShortcut == 1 ? 1 : 0);
}

void VoHorizCandController::candListDidChangeSelection() {
  // Passes false because the list, not the user, moved the selection.
  m_candView->setSelectedIndex(m_candList ? m_candList->selIndex() : 0, false);
  updateIndicator();
}

void VoHorizCandController::calcList() {
  m_candView->setVertical(m_vertical);
  m_label->setVertical(m_vertical);
  m_candView->cell().setFont(actualFont());
}

// The direction is set before the base layout, since it decides which extents are measured. Pages
// are computed afterwards, when the view has its final bounds.
void VoHorizCandController::layout(ZvPoint p) {
  m_candView->setVertical(m_vertical);
  m_label->setVertical(m_vertical);
  VoCandWindowController::layout(p);
  m_candView->calcPages();
}

// Divides a strip 6 narrower than the screen. With a strip of 1000, a label of 60 and an image of
// 16, the candidates get 1000 - 24 - 68 - 16 = 892 from x = 24, the image starts at 916 and the
// label at 936.
void VoHorizCandController::layoutH(ZvPoint p) {
  double t = m_candView->lineHeight();
  ZvRect visible = ZvScreen::screenForPoint(p).visibleFrame;
  // A window already on screen is laid out from where it stands, so it does not jump back to p.
  ZvPoint origin = m_window->isVisible() ? m_window->frame().origin : ZvPoint{visible.x(), p.y};
  ZvRect frame(origin.x + 3, origin.y, visible.width() - 6, t);
  double W = frame.width();
  ZvSize l = m_label->requiredSize(), c = m_cautionImage->frame().size;
  double viewWidth = W - 24 - (8 + l.width) - c.width;
  m_candView->setFrame(ZvRect(24, 0, viewWidth, t));
  m_cautionImage->setFrame(ZvRect(24 + viewWidth, (t - c.height) / 2, c.width, c.height));
  m_label->setFrame(ZvRect(W - l.width - 4, (t - l.height) / 2, l.width, l.height));
  m_window->setFrame(frame, false);
}

// The vertical counterpart, as tall as the screen less 6. With a height of 800, a label 60 high
// and an image of 16, the label starts at 4, the image at 66 and the candidates at 84 with the
// remaining 716.
void VoHorizCandController::layoutV(ZvPoint p) {
  double t = m_candView->lineHeight();
  ZvRect visible = ZvScreen::screenForPoint(p).visibleFrame;
  ZvPoint origin = m_window->isVisible() ? m_window->frame().origin : ZvPoint{p.x, 0};
  ZvRect frame(origin.x, origin.y + 3, t, visible.height() - 6);
  double W = frame.width(), H = frame.height();
  ZvSize l = m_label->requiredSize(), c = m_cautionImage->frame().size;
  // Bottom up: label, caution image, candidates (the window's content is not flipped).
  m_label->setFrame(ZvRect((W - l.width) / 2, 4, l.width, l.height));
  m_cautionImage->setFrame(ZvRect((W - c.width) / 2, l.height + 6, c.width, c.height));
  m_candView->setFrame(ZvRect(0, l.height + 8 + c.height, W, H - (l.height + 8) - c.height));
  m_window->setFrame(frame, false);
}

// Puts the window on one side of p and switches to the other if it would leave the screen; L is
// the distance to clear on that side. Along the strip it is centred on the visible area.
void VoHorizCandController::decideWindowPosition(ZvPoint p, double L) {
  ZvSize size = m_window->frame().size;
  ZvRect v = ZvScreen::screenForPoint(p).visibleFrame;
  double x, y;
  if (!m_vertical) {
    x = v.x() + (v.width() - size.width) / 2;
    y = p.y - size.height - 3;
    // With p.y = 20, a height of 30, L = 20 and the screen bottom at 0, y would be -13, so the
    // window goes above at 20 + 20 + 7 = 47.
    if (v.y() > y) y = std::max(v.y(), p.y + L + 7);
    else if (y + size.height > v.maxY()) y = v.maxY() - size.height;
  } else {
    y = v.y() + (v.height() - size.height) / 2;
    x = p.x - size.width - 3;
    if (x < v.x()) x = std::max(v.x(), p.x + L + 7);
    else if (x + size.width > v.maxX()) x = v.maxX() - size.width;
  }
  m_window->setFrameOrigin(ZvPoint{x, y});
}

// Bits 2 and 4 of m_dicStatus bring up the image. Bit 4 wins when both are set and shows the
// animated cloud; bit 2 alone shows a still caution sign.
void VoHorizCandController::updateCaution() {
  VoHeartBeatImageView *image = m_cautionImage.get();
  if (!m_candList || !(m_dicStatus & (2 | 4))) {
    image->setHidden(true);
    image->stopAnimation();
    return;
  }
  bool wasHidden = image->isHidden();
  if (m_dicStatus & 4) {
    image->setImage(ZvImage::named("cloud"));
    // Starts from transparent only when the image was hidden, so one already visible does not
    // blink when the status is updated again.
    if (wasHidden) image->setAlphaValue(0);
    image->startAnimation();
    image->setToolTip(VoLocalizedUTF8("Candidate", "kCandStr_DictionaryIsSyncing"));
  } else {
    image->stopAnimation();
    image->setImage(ZvImage::named("caution"));
    image->setAlphaValue(1);  // shown opaque: no pulse raises it
    image->setToolTip(VoLocalizedUTF8("Candidate", "kCandStr_DictionaryIsBusy"));
  }
  // Unhidden last, once picture, opacity and tooltip are set, so no stale image appears.
  if (wasHidden) image->setHidden(false);
}

// Turns the "not found" page number into an empty range, so callers need no special check.
ZvRange VoHorizCandController::rangeForIndex(uint16_t index) {
  uint64_t p = m_candView->rangeForIndex(index);
  return p == kZvNotFound ? ZvRange() : m_candView->rangeAtIndex(p);
}

ZvRect VoHorizCandController::rectForCellAtIndex(uint16_t index) {
  // Gives an empty rectangle when the index is not on the visible page or there is no list.
  if (!m_candView->visibleRange().contains(index) || !m_candList) return ZvRect();
  ZvRect r = m_candView->cellRectAtIndex(m_candList->selIndex());
  if (r.isEmpty()) return ZvRect();
  // Converts in two steps, from the view to the window and then to the screen.
  return m_window->convertRectToScreen(m_candView->convertRectToView(r, nullptr));
}
