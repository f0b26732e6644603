/*
 * Runs the scrolling candidate window, which shows ten candidates at a time in a row or column
 * above a toolbar with a label, an indicator and an action menu. A new list resets the side
 * windows and toolbar; calcList then sizes the cells, and the layout methods size the window from
 * them. Selection changes update the indicator and tooltip and decide whether the Tkw or
 * dictionary window opens, follows or closes. Those delayed steps share one timer, so scheduling a
 * step cancels the one before it. Candidate indexes start at 1, and 0 means no selection.
 */
#include "VoScrollCand.h"
#include "Votra/VoPreferenceKeys.h"

#include "VoCandDicChecker.h"
#include "VoPref.h"
#include "Votra/VoCodeConvert.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ZvUnicode.h"

namespace {

constexpr int kAdditionalDictionariesTag = 10;
constexpr double kWindowWidth = 200, kToolbarHeight = 24;

ZvFont labelFont() {
  auto f = ZvFont::named("HiraKakuProN-W3", ZvFont::smallSystemFontSize());
  return f ? *f : ZvFont::systemFont(ZvFont::smallSystemFontSize());
}

std::u16string L(const char *key) { return VoLocalizedString("Candidate", key); }

}  // namespace

// Formats a code point with a localized format, which is parsed here and not handed to snprintf as
// it stands. "U+%04X" with 0x3042 gives "U+3042", and 0x1F600 gives "U+1F600", since the width is
// a minimum. A format that does not parse is replaced by "U+%04X".
std::u16string VoFormatCodePoint(const std::string &format, uint32_t value) {
  // One directive: '%', an optional '0', an optional width of at most two digits, then one
  // of X x d u; "%%" stands for '%'. Anything else is not trusted.
  std::string prefix, suffix;
  bool zero = false, found = false;
  int width = 0;
  char conv = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      (found ? suffix : prefix) += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      (found ? suffix : prefix) += '%';
      ++i;
      continue;
    }
    // There is one value to print, so a second directive makes the whole format unusable.
    if (found) return VoFormatCodePoint("U+%04X", value);
    size_t j = i + 1;
    if (j < format.size() && format[j] == '0') zero = true, ++j;
    // Up to three digits are read so that a width of three or more can be told apart and refused.
    size_t digits = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9' && digits < 3) width = width * 10 + (format[j] - '0'), ++j, ++digits;
    if (digits > 2 || j >= format.size() || std::string("Xxdu").find(format[j]) == std::string::npos) {
      // Ends the recursion: if the fallback format itself failed, calling again would not stop.
      if (format == "U+%04X") return u"";
      return VoFormatCodePoint("U+%04X", value);
    }
    conv = format[j];
    found = true;
    i = j;
  }
  if (!found) return format == "U+%04X" ? u"" : VoFormatCodePoint("U+%04X", value);
  char buf[32];
  // The value is unsigned, so d is printed the same way as u.
  const char *spec = conv == 'X' ? "%0*X" : conv == 'x' ? "%0*x" : "%0*u";
  if (zero) std::snprintf(buf, sizeof buf, spec, width, unsigned(value));
  else {
    const char *plain = conv == 'X' ? "%*X" : conv == 'x' ? "%*x" : "%*u";
    std::snprintf(buf, sizeof buf, plain, width, unsigned(value));
  }
  return VoUTF16(prefix + buf + suffix);
}

// ---- small views

void VoScrollCandToolbar::drawRect(ZvCanvas &canvas, const ZvRect &) {
  ZvRect b = bounds();
  ZvColor gray = ZvColor::white(0.67);
  // The outline of the bounds widened by a point on each side: only the top and bottom show.
  canvas.save();
  canvas.strokeLine(ZvPoint{b.x() - 1, b.y() + 0.5}, ZvPoint{b.maxX() + 1, b.y() + 0.5}, 1, gray);
  canvas.strokeLine(ZvPoint{b.x() - 1, b.maxY() - 0.5}, ZvPoint{b.maxX() + 1, b.maxY() - 0.5}, 1, gray);
  canvas.restore();
}

// Tells the owner first, while the window still exists on screen, so the side windows and tooltip
// go with it.
void VoScrollCandWindow::close() {
  if (m_owner) m_owner->windowWillClose();
  VoCandWindow::close();
}

// ---- controller

VoScrollCandController::VoScrollCandController() {
  // The window as the interface file lays it out: from the bottom up the toolbar strip, the
  // radical row and the scroll view.
  m_window = std::make_unique<VoScrollCandWindow>(ZvRect(0, 0, kWindowWidth, 260), this);
  ZvView *content = m_window->contentView();
  m_toolBar = std::make_shared<VoScrollCandToolbar>(ZvRect(0, 0, kWindowWidth, kToolbarHeight));
  m_label = std::make_shared<VoScrollCandLabel>(ZvRect(4, 3, 60, 18), labelFont());
  m_indicator = std::make_shared<VoScrollCandLabel>(ZvRect(90, 3, 60, 18), labelFont());
  m_cautionImage = std::make_shared<VoHeartBeatImageView>(ZvRect(150, 4, 16, 16));
  // Stays hidden until updateCaution finds a dictionary status worth showing.
  m_cautionImage->setHidden(true);
  m_actionPopUp = std::make_shared<VoPopUpButton>(ZvRect(kWindowWidth - 50, 1, 48, 22));
  for (auto v : std::initializer_list<std::shared_ptr<ZvView>>{m_label, m_indicator, m_cautionImage, m_actionPopUp})
    m_toolBar->addSubview(v);
  // The radical row starts hidden and one point high; layoutFrames gives it the toolbar's height
  // for radical lists.
  m_radicalOptions = std::make_shared<ZvView>(ZvRect(0, kToolbarHeight - 1, kWindowWidth, 1));
  m_radicalPopUp = std::make_shared<VoPopUpButton>(ZvRect(4, 1, 120, 22));
  m_radicalLabel = std::make_shared<VoLabelField>(ZvRect(4, 3, 120, 18), labelFont());
  m_radicalOptions->addSubview(m_radicalPopUp);
  m_radicalOptions->addSubview(m_radicalLabel);
  m_radicalOptions->setHidden(true);
  m_scrollView = std::make_shared<VoCandScrollView>(ZvRect(0, kToolbarHeight, kWindowWidth, 236));
  m_candView = std::make_shared<VoCandView>(ZvRect(0, 0, kWindowWidth, 236));
  m_candView->setDelegate(this);
  m_scrollView->setDocumentView(m_candView);
  content->addSubview(m_toolBar);
  content->addSubview(m_radicalOptions);
  content->addSubview(m_scrollView);
  m_tkwController = std::make_unique<VoTkwWindowController>();
  m_dictController = std::make_unique<VoDictWindowController>();

  // The action pop-up: a pull-down whose first item is its title.
  VoMenuModel &menu = m_actionPopUp->menu();
  // The menu is captured by reference, which is fine here because the helper is used just within
  // this constructor.
  auto item = [&menu](const char *key, int tag, std::function<void(const VoMenuModelItem &)> action) {
    VoMenuModelItem i;
    i.title = L(key);
    i.tag = tag;
    i.action = std::move(action);
    menu.items.push_back(std::move(i));
  };
  item("kCandMenu_Action", -1, nullptr);
  item("kCandMenu_SortStandard", 100, [this](const VoMenuModelItem &) { performSort(0); });
  item("kCandMenu_SortHead", 101, [this](const VoMenuModelItem &) { performSort(1); });
  item("kCandMenu_SortTail", 102, [this](const VoMenuModelItem &) { performSort(2); });
  menu.addSeparator();
  item("kCandStr_DeleteWord", 200, [this](const VoMenuModelItem &) { performDelete(); });
  menu.addSeparator();
  item("kCandMenu_SpecialRuigigo", 300, [this](const VoMenuModelItem &) { performSpecialCvt(0); });
  item("kCandMenu_SpecialWaei", 301, [this](const VoMenuModelItem &) { performSpecialCvt(1); });
  item("kCandMenu_SpecialCode", 302, [this](const VoMenuModelItem &) { performSpecialCvt(2); });
  item("kCandMenu_SpecialAlternate", 303, [this](const VoMenuModelItem &) { performSpecialCvt(3); });
  item("kCandMenu_SpecialRadical", 304, [this](const VoMenuModelItem &) { performSpecialCvt(4); });
  menu.addSeparator();
  // Has no action of its own: setAdditionalDictionaryMenu finds it by this tag and hangs the
  // dictionary submenu on it.
  item("kCandMenu_AdditionalDictionaries", kAdditionalDictionariesTag, nullptr);
  m_actionPopUp->setPullsDown(true);
  m_actionPopUp->selectItemAtIndex(0);
  // Returns to the title item after a choice, so the button keeps showing its title and not the
  // last command.
  m_actionPopUp->setAction([](VoPopUpButton *p) { p->selectItemAtIndex(0); });

  // As loaded.
  m_minWidth = m_window->frame().width();
  if (const _VoPrefRec *pref = VoGetPref()) m_candShortcut = pref->candShortcut;
}

// The order matters: the window is detached before the teardown because its close calls back into
// this controller, and the target is dropped before the list is cleared so that nothing started by
// the clearing reaches it through m_target.
VoScrollCandController::~VoScrollCandController() {
  static_cast<VoScrollCandWindow *>(m_window.get())->detach();
  invalidateTimer();
  m_target = nullptr;
  setCandList(nullptr);
  m_dictController->cancelSearch();
  closeToolTip();
  // Clearing the list may have scheduled a side-window step.
  invalidateTimer();
}

// Read from the preferences at each call, so a changed setting shows at the next update. 0 selects
// the Shift JIS family of codes; other values show Unicode.
int VoScrollCandController::codeSystem() {
  return static_cast<int>(VoPreferences::sharedPreferences()->intForKey(kVoPrefKeyInputCodeSystem, 1));
}

void VoScrollCandController::setup(const _VoPrefRec *pref, const std::optional<ZvFont> &clientFont) {
  VoCandWindowController::setup(pref, clientFont);
  // Code types 3, 4 and 5 stand for Shift JIS, JIS and ku-ten; 0 is used when codes are shown as
  // Unicode.
  m_codeType = codeSystem() == 0 ? 3 : 0;
  if (pref) {
    m_candView->setScrollType(pref->candScroll);
    m_candShortcut = pref->candShortcut;
  }
}

// Swaps in a new list, or none for null. The side windows are emptied before the base class takes
// the list, so they do not go on showing results for the old one.
void VoScrollCandController::setCandList(std::shared_ptr<VoCandList> list) {
  m_dictController->close();
  m_dictController->clearResults();
  m_tkwController->clear();
  // Needs the raw pointer before the list is moved away on the next line.
  m_tkwController->setup(list.get(), m_tkwType, false);
  VoCandWindowController::setCandList(std::move(list));
  if (m_candList) {
    m_candView->setType(m_candList->type());
    if (m_candList->type() == kVoCandListCode) {
      // In a code list both the label and the indicator step through the code notations when
      // clicked.
      m_label->setAction([this](VoLabelField *) { changeCodeType(); });
      m_indicator->setAction([this](VoLabelField *) { changeCodeType(); });
    } else if (m_candList->type() == kVoCandListEngine) {
      // As the one-line window's label: a click sorts the list.
      m_label->setAction([this](VoLabelField *) { performNextSort(); });
      m_indicator->setAction(nullptr);
    } else {
      // The labels outlive the list, so an action left by the previous list type has to be
      // removed.
      m_label->setAction(nullptr);
      m_indicator->setAction(nullptr);
    }
  }
  VoCandCell &cell = m_candView->cell();
  cell.setHasIndex(true);
  cell.setKeyboardType(m_keyboardType);
  cell.setIndexType(m_candShortcut == 1 ? 1 : 0);
  // Built after the base class holds the new list, since the branches below depend on the number
  // of items.
  buildRadicalPopUp();
  if (m_candList && m_candList->type() == kVoCandListRadical) {
    // A choice of two or more radicals needs the pop-up. A single one is shown as plain text, and
    // with none the list's own radical label is used.
    if (m_radicalPopUp->numberOfItems() >= 2) {
      m_radicalPopUp->setHidden(false);
      m_radicalPopUp->setEnabled(true);
      m_radicalLabel->setHidden(true);
    } else {
      m_radicalPopUp->setHidden(true);
      m_radicalLabel->setHidden(false);
      if (m_radicalPopUp->numberOfItems() == 1) m_radicalLabel->setText(m_radicalPopUp->menu().items[0].title);
      else m_radicalLabel->setText(m_candList->radicalLabel());
    }
  } else {
    m_radicalPopUp->setHidden(true);
    m_radicalLabel->setHidden(true);
  }
  updateActionPopUp();
}

void VoScrollCandController::buildRadicalPopUp() { VoCandWindowController::buildRadicalPopUp(m_radicalPopUp.get()); }

// Returns the cell's rectangle in screen coordinates, or an empty one when the cell is scrolled
// out of view or the index is 0.
ZvRect VoScrollCandController::rectForCellAtIndex(uint16_t index) {
  if (!visibleRange().contains(index)) return ZvRect();
  ZvRect r = m_candView->convertRectToView(m_candView->cellRectAtCandIndex(index), nullptr);
  return m_window->convertRectToScreen(r);
}

bool VoScrollCandController::showAt(ZvPoint point, bool vertical, double lineHeight, int level) {
  bool shown = VoCandWindowController::showAt(point, vertical, lineHeight, level);
  // Comes after the base call because the tooltip needs a visible window at its final position.
  updateToolTip();
  return shown;
}

// Brings the view in line with a selection made in the list: select, scroll, then indicator and
// tooltip. The tooltip goes last because it is placed from the cell's position after scrolling.
void VoScrollCandController::candListDidChangeSelection() {
  if (m_candList) {
    m_candView->setSelectedIndex(m_candList->selIndex(), false);
    m_candView->scrollCandToVisible(m_candList->selIndex());
  } else {
    m_candView->setSelectedIndex(0, false);
  }
  updateIndicator();
  updateToolTip();
}

void VoScrollCandController::calcList() {
  m_candView->setSearchDic(m_infoDic != 0);
  // Bit 0x4000 stays available just when m_infoDic is 0 and m_infoMode is not. Bit 0x0400 is
  // dropped in each case, and 0x0200 when glyphs are supported: modes 0 and 1 with glyph support
  // give 0xF9FF.
  uint16_t mask = m_infoDic != 0 ? 0xBFFF : (m_infoMode != 0 ? 0xFFFF : 0xBFFF);
  mask &= ~0x0400;
  if (m_supportsGlyph) mask &= ~0x0200;
  m_candView->setAvailableMask(mask);
  m_candView->setVertical(m_vertical);
  m_candView->cell().setFont(actualFont());
  ZvSize least;
  if (!m_vertical) {
    least = ZvSize{m_minWidth, 0};
    // A radical pop-up wider than the minimum widens the cells, and with them the window, so its
    // title fits.
    if (m_candList && m_candList->type() == kVoCandListRadical && m_radicalPopUp->numberOfItems() >= 2) {
      m_radicalPopUp->sizeToFit();
      if (m_radicalPopUp->frame().width() > m_minWidth) least.width = m_radicalPopUp->frame().width();
    }
  }
  m_candView->setMinCellSize(least);
  ZvSize cell = m_candView->calcCellSize();
  uint32_t count = m_candList ? m_candList->count() : 0;
  // Rounded up to whole pages of ten, so that the last page can scroll to its start: 23 candidates
  // give 30 cells, 10 give 10, and none give 0.
  uint32_t n = (count + 9) / 10 * 10;
  ZvSize size = m_vertical ? ZvSize{cell.width * n, cell.height} : ZvSize{cell.width, cell.height * n};
  m_candView->setFrameSize(size);
  // Without a list the calculation stays due, so it runs again once there is one.
  if (m_candList) m_needsCalc = false;
}

void VoScrollCandController::layoutToolbar() {
  // The strip follows the window's width: label and indicator from the left, the action
  // pop-up at the right end, the caution image before it.
  double W = m_toolBar->frame().width();
  ZvRect a = m_actionPopUp->frame();
  m_actionPopUp->setFrameOrigin(ZvPoint{W - a.width() - 2, a.y()});
  ZvRect c = m_cautionImage->frame();
  m_cautionImage->setFrameOrigin(ZvPoint{W - a.width() - c.width() - 6, c.y()});
  m_label->sizeToFit();
  m_indicator->sizeToFit();
  // The indicator starts 6 points after the label but not left of 64, so short labels do not make
  // it jump: a label ending at 44 puts it at 64, one ending at 74 puts it at 80.
  double x = std::max(m_label->frame().maxX() + 6, 64.0);
  m_indicator->setFrameOrigin(ZvPoint{x, m_indicator->frame().y()});
  // In a code list the label is stretched up to the indicator, which leaves no dead gap between
  // two areas that react to the same click.
  if (m_candList && m_candList->type() == kVoCandListCode && m_indicator->frame().x() > m_label->frame().maxX())
    m_label->setFrameSize(ZvSize{m_indicator->frame().x() - m_label->frame().x(), m_label->frame().height()});
}

// Ten cells along the line, a scroller across it only when there are more, the radical row
// under the toolbar.
void VoScrollCandController::layoutFrames(bool vertical) {
  ZvSize cell = m_candView->cellSize();
  // Ten candidates fit without a scroller; the eleventh brings one.
  bool scroller = m_candList && m_candList->count() > 10;
  ZvSize content = vertical ? ZvSize{10 * cell.width, cell.height} : ZvSize{cell.width, 10 * cell.height};
  m_scrollView->setHasHorizontalScroller(vertical && scroller);
  m_scrollView->setHasVerticalScroller(!vertical && scroller);
  m_scrollView->setAutohidesScrollers(false);
  m_scrollView->setSmallScrollers(false);
  // The scroll view's frame has to be larger than its content by the scroller, or the scroller
  // would cover part of the cells.
  ZvSize fs = VoCandScrollView::frameSizeForContentSize(content, vertical && scroller, !vertical && scroller, false);
  ZvRect tb = m_toolBar->frame();
  bool radical = m_candList && m_candList->type() == kVoCandListRadical;
  m_radicalOptions->setHidden(!radical);
  double rh = radical ? tb.height() : 1;
  // The row overlaps the toolbar's top line by one point. With a 24-point toolbar its top is at 24
  // when hidden and at 47 for a radical list, and the scroll view starts there.
  m_radicalOptions->setFrame(ZvRect(tb.x(), tb.maxY() - 1, m_radicalOptions->frame().width(), rh));
  double top = m_radicalOptions->frame().maxY();
  ZvRect f = m_window->frame();
  m_window->setFrame(ZvRect(f.origin, ZvSize{fs.width, top + fs.height}), false);
  m_toolBar->setFrameSize(ZvSize{fs.width, tb.height()});
  m_radicalOptions->setFrameSize(ZvSize{fs.width, rh});
  m_scrollView->setFrame(ZvRect(0, top, fs.width, fs.height));
  // Runs after the toolbar has its new width, from which the right-hand items are placed.
  layoutToolbar();
}

void VoScrollCandController::layoutH(ZvPoint) {
  layoutFrames(false);
  // Goes back to the first page before the selection is brought into view, so the result does not
  // depend on where the previous list was scrolled.
  m_candView->scrollCandToVisible(1);
  if (m_candList) m_candView->scrollCandToVisible(m_candList->selIndex());
  m_window->contentView()->setNeedsDisplay();
}

void VoScrollCandController::layoutV(ZvPoint) {
  layoutFrames(true);
  // The first page shows at the right end.
  m_candView->scrollPoint(ZvPoint{m_candView->frame().width() - m_scrollView->contentView()->frame().width(), 0});
  m_candView->scrollCandToVisible(1);
  if (m_candList) m_candView->scrollCandToVisible(m_candList->selIndex());
  m_window->contentView()->setNeedsDisplay();
}

void VoScrollCandController::layout(ZvPoint p) {
  m_candView->setVertical(m_vertical);
  VoCandWindowController::layout(p);
  layoutToolbar();
}

// Places the window beside the input point p, where L is the line height, and keeps it in the
// visible frame. Y grows upwards, so the horizontal window's preferred place is 3 points below p.
void VoScrollCandController::decideWindowPosition(ZvPoint p, double L) {
  ZvSize size = m_window->frame().size;
  double W = size.width, H = size.height;
  ZvRect v = ZvScreen::screenForPoint(p).visibleFrame;
  double o = m_candView->candContentOffset();
  double x, y;
  if (!m_vertical) {
    // Shifts the window left by the content offset so that the candidate text, not the window's
    // edge, lines up with the point.
    x = p.x - o;
    y = p.y - H - 3;
    // When there is no room below, the window goes above the line: with p.y 200, height 260 and L
    // 20, y would be -63 and becomes 227. With p.y 500 it stays at 237.
    if (v.y() > y) y = std::max(p.y + L + 7, v.y());
    if (y + H > v.maxY()) y = v.maxY() - H;
    if (x + W > v.maxX()) {
      x = v.maxX() - W;
      // If the window is wider than the screen, the left edge wins.
      if (x <= v.x()) x = v.x();
    }
  } else {
    // A vertical line gets its window on the left; if that passes the screen's left edge, it moves
    // to the right of the line.
    x = p.x - W - 3;
    y = std::min(std::max(v.y(), o + p.y - H), v.maxY() - H);
    if (v.x() > x) x = std::max(p.x + L + 7, v.x());
    if (x + W > v.maxX()) x = v.maxX() - W;
  }
  m_window->setFrameOrigin(ZvPoint{x, y});
}

void VoScrollCandController::updateLabel() {
  std::u16string text;
  if (m_candList) {
    switch (m_candList->type()) {
      case kVoCandListEngine:
        text = m_candList->sortType() == 1 ? L("kCandStr_HeadSorted")
               : m_candList->sortType() == 2 ? L("kCandStr_TailSorted")
                                             : L("kCandStr_Douongo");
        break;
      case kVoCandListHistory:
        text = L("kCandStr_History");
        break;
      case kVoCandListSynonym:
        text = L("kCandStr_Ruigigo");
        break;
      case kVoCandListEnglish:
        text = L("kCandStr_Waei");
        break;
      case kVoCandListAddressBook:
        text = L("kCandStr_Address");
        break;
      case kVoCandListAlternate:
        text = L("kCandStr_Alternate");
        break;
      case kVoCandListCode:
        // Types other than 4 and 5 are named Shift JIS, matching how updateIndicator prints them.
        if (codeSystem() == 0)
          text = m_codeType == 5 ? L("kCandStr_Kuten") : m_codeType == 4 ? L("kCandStr_JIS") : L("kCandStr_ShiftJIS");
        else text = L("kCandStr_Unicode");
        break;
      case kVoCandListRadical:
        text = L("kCandStr_Radical");
        break;
      case kVoCandListDictionaries:
        text = L("kCandStr_SearchAdditionalCandidates");
        break;
      default: break;
    }
  }
  m_label->setText(text);
  m_label->sizeToFit();
  // sizeToFit has just shrunk the label, so the stretch made by layoutToolbar is repeated here.
  if (m_candList && m_candList->type() == kVoCandListCode && m_indicator->frame().x() > m_label->frame().maxX())
    m_label->setFrameSize(ZvSize{m_indicator->frame().x() - m_label->frame().x(), m_label->frame().height()});
}

// Shows the position in the list, such as "3/23", or for a code list the codes of the selected
// candidate's characters, separated by spaces.
void VoScrollCandController::updateIndicator() {
  if (!m_candList) {
    m_indicator->setText(u"");
    return;
  }
  char buf[64];
  if (m_candList->type() != kVoCandListCode) {
    std::snprintf(buf, sizeof buf, "%d/%d", int(m_candView->selectedIndex()), int(m_candList->count()));
    m_indicator->setText(VoUTF16(buf));
    m_indicator->sizeToFit();
    return;
  }
  const VoCand *cand = m_candList->candAtIndex(m_candView->selectedIndex());
  if (!cand) {
    m_indicator->setText(u"----");
    m_indicator->sizeToFit();
    return;
  }
  // Just the first length units belong to the candidate; the count is capped in case the text is
  // shorter.
  std::u16string own = cand->text.substr(0, std::min<size_t>(cand->length, cand->text.size()));
  std::u16string out;
  bool sjis = codeSystem() == 0;
  std::string unicodeFormat = VoLocalizedUTF8("Candidate", "U+%04X");
  // The loop header does not advance i, so each branch has to.
  for (size_t i = 0; i < own.size();) {
    if (!out.empty()) out += u' ';
    if (sjis) {
      uint32_t consumed = 0;
      // The converter gets the whole remaining text because one code may take more than one UTF-16
      // unit; consumed says how many it used.
      std::vector<uint16_t> units(own.begin() + static_cast<std::ptrdiff_t>(i), own.end());
      uint16_t code = VoCodeConvertUnicodeToSJIS(units.data(), units.size(), kVoCodeConvertSJIS, &consumed);
      // Steps at least one unit even if nothing was consumed, or the loop would not end.
      i += std::max<uint32_t>(consumed, 1);
      if (!code) {
        // Five dashes take the same room as a ku-ten pair such as "04-02".
        out += m_codeType == 5 ? u"-----" : u"----";
      } else if (m_codeType == 5) {
        VoMenKuTen mkt{};
        // The two-part notation has no place for the plane, so characters outside plane 1 get
        // dashes. Shift JIS 0x82A0 is ku 4, ten 2 and prints as "04-02".
        if (VoCodeConvertSJISX0213ToMenKuTen(code, &mkt) && mkt.men == 1) {
          std::snprintf(buf, sizeof buf, "%02d-%02d", int(mkt.ku), int(mkt.ten));
          out += VoUTF16(buf);
        } else {
          out += u"-----";
        }
      } else {
        std::snprintf(buf, sizeof buf, "0x%04X", unsigned(m_codeType == 4 ? VoCodeConvertSJISToJIS(code) : code));
        out += VoUTF16(buf);
      }
    } else {
      uint32_t cp = own[i];
      // A surrogate pair is joined into one code point: D83D DE00 prints as 1F600. An unpaired
      // surrogate is printed by its own value.
      if (ZvIsHighSurrogate(cp) && i + 1 < own.size() && ZvIsLowSurrogate(own[i + 1])) {
        cp = ZvSurrogatePair(cp, own[i + 1]);
        i += 2;
      } else {
        i += 1;
      }
      out += VoFormatCodePoint(unicodeFormat, cp);
    }
  }
  m_indicator->setText(out);
  m_indicator->sizeToFit();
}

// Shows the dictionary state from m_dicStatus. Bit 4, syncing, takes precedence over bit 2, busy;
// with neither bit or no list the image is hidden and its animation stopped.
void VoScrollCandController::updateCaution() {
  VoHeartBeatImageView *image = m_cautionImage.get();
  if (!m_candList || !(m_dicStatus & (2 | 4))) {
    image->setHidden(true);
    image->stopAnimation();
    return;
  }
  bool wasHidden = image->isHidden();
  // A newly shown image starts transparent so that the pulse can bring it up; one already visible
  // keeps its alpha.
  if (wasHidden) image->setAlphaValue(0);
  if (m_dicStatus & 4) {
    image->setImage(ZvImage::named("cloud"));
    image->startAnimation();
    image->setToolTip(VoLocalizedUTF8("Candidate", "kCandStr_DictionaryIsSyncing"));
  } else {
    image->setImage(ZvImage::named("caution"));
    image->stopAnimation();
    // No pulse raises a busy image: it is shown opaque.
    image->setAlphaValue(1);
    image->setToolTip(VoLocalizedUTF8("Candidate", "kCandStr_DictionaryIsBusy"));
  }
  // Shown last, once the picture and alpha are set, so the previous picture does not appear for a
  // moment.
  if (wasHidden) image->setHidden(false);
}

// Both ends are included, so 11 to 20 is ten cells. An end before the start gives length 0 instead
// of a wrapped unsigned count.
ZvRange VoScrollCandController::visibleRange() {
  uint16_t start = m_candView->visibleStart(), end = m_candView->visibleEnd();
  return ZvRange{start, end >= start ? uint64_t(end - start + 1) : 0};
}

// Gives the page of ten that holds the index. With 25 candidates, index 23 gives first 21 and last
// 25, a length of 5. Index 31 gives last 25 before first 31, so the range is empty.
ZvRange VoScrollCandController::rangeForIndex(uint16_t index) {
  if (!m_candList || index == 0) return ZvRange();
  uint32_t first = index - ((index - 1u) % 10u);
  uint32_t last = std::min<uint32_t>(first + 9, m_candList->count());
  if (last < first) return ZvRange();
  return ZvRange{first, last - first + 1};
}

// ---- side windows

void VoScrollCandController::invalidateTimer() {
  if (m_deferredTimer) ZvRunLoop::main().removeTimer(m_deferredTimer);
  m_deferredTimer = 0;
}

// Replaces whatever step is pending, so at most one show, hide or search waits at a time and the
// latest request wins.
void VoScrollCandController::schedule(std::chrono::milliseconds delay, void (VoScrollCandController::*action)()) {
  invalidateTimer();
  m_deferredTimer = ZvRunLoop::main().addTimer(delay, std::chrono::milliseconds(0), [this, action] {
    // Cleared before the action runs, because the action may schedule a new step whose id must be
    // kept.
    m_deferredTimer = 0;
    (this->*action)();
  });
}

bool VoScrollCandController::menuIsOpen() {
  return targetResponds(VoCandWindowControllerTarget::kShortCutMenuIsVisible) && m_target->shortCutMenuIsVisible();
}

// An open window follows the selection at once; a closed one opens after half a second, so moving
// quickly through the list does not open it. Exceptions are logged and go no further.
void VoScrollCandController::showTkw() {
  try {
    if (m_tkwController && m_tkwController->isVisible()) {
      invalidateTimer();
      showTkwSoon();
    } else {
      deferredShowTkw();
    }
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, "scrollcand", "showTkw: %s", e.what());
  }
}

void VoScrollCandController::hideTkw() {
  try {
    if (m_tkwController && m_tkwController->isVisible()) {
      invalidateTimer();
      hideTkwSoon();
    } else {
      // Nothing is on screen, but a delayed show may be pending and has to be dropped.
      invalidateTimer();
    }
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, "scrollcand", "hideTkw: %s", e.what());
  }
}

void VoScrollCandController::deferredShowTkw() { schedule(std::chrono::milliseconds(500), &VoScrollCandController::showTkwSoon); }

void VoScrollCandController::deferredHideTkw() {
  invalidateTimer();
  if (m_tkwController) schedule(std::chrono::milliseconds(500), &VoScrollCandController::hideTkwSoon);
}

void VoScrollCandController::showTkwSoon() {
  invalidateTimer();
  try {
    if (!m_tkwController) return;
    m_tkwController->showForWindow(m_window.get(), isVertical());
    // The tooltip is placed around the Tkw window, so it is worked out again once that window is
    // up.
    updateToolTip();
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, "scrollcand", "showTkwSoon: %s", e.what());
  }
}

void VoScrollCandController::hideTkwSoon() {
  invalidateTimer();
  try {
    if (m_tkwController && m_tkwController->isVisible()) {
      m_tkwController->close();
      updateToolTip();
    }
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, "scrollcand", "hideTkwSoon: %s", e.what());
  }
}

// Looks up the selected candidate now. It checks the conditions again because it can run from a
// timer, after the menu has opened or the settings have changed.
void VoScrollCandController::dictionarySearch() {
  invalidateTimer();
  if (menuIsOpen() || (m_infoMode != 1 && m_infoMode != 2) || m_infoDic != 1 || !m_dictController) return;
  m_dictController->calcFrameForParent(m_window.get(), m_vertical);
  uint16_t sel = m_candList ? m_candList->selIndex() : 0;
  if (m_dictController->searchForCandList(m_candList.get(), sel)) {
    // The dictionary window takes over the caution text, so the separate tooltip is closed.
    closeToolTip();
    // The same mask calcList builds when m_infoDic is not 0: 0xBBFF, or 0xB9FF with glyph support.
    // A change to one has to be made in the other.
    uint32_t mask = 0xBFFF & ~0x0400u;
    if (m_supportsGlyph) mask &= ~0x0200u;
    m_dictController->setMessage(cautionForCandList(m_candList.get(), sel, mask));
  } else {
    m_dictController->setMessage(std::nullopt);
  }
}

void VoScrollCandController::deferredDictionarySearch() {
  schedule(std::chrono::milliseconds(1000), &VoScrollCandController::dictionarySearch);
}

void VoScrollCandController::closeDictionarySearch() {
  invalidateTimer();
  if (!m_dictController) return;
  // The search is cancelled before the window closes, so that it is not left running for a closed
  // window.
  m_dictController->cancelSearch();
  m_dictController->close();
}

void VoScrollCandController::deferredCloseDictionarySearch() {
  schedule(std::chrono::milliseconds(200), &VoScrollCandController::closeDictionarySearch);
}

// Decides what happens to the side windows when the selection moves. m_infoDic 1 uses the
// dictionary window, 0 the Tkw window, and other values close both. An open shortcut menu closes
// whichever is in use.
void VoScrollCandController::candViewChangedSelectedIndex(uint16_t index, bool byUser) {
  VoCandWindowController::candViewChangedSelectedIndex(index, byUser);
  bool open = menuIsOpen();
  if (m_infoDic == 1) {
    // A record of status none is no record.
    const VoDCSInfo *info = dcsInfoAtIndex(index);
    if (info && info->status == kVoDCSNone) info = nullptr;
    if (!open && info) {
      if (m_infoMode == 1 && info->status == kVoDCSFound) {
        // An open window is updated at once; a closed one waits a second for the selection to
        // settle.
        if (m_dictController->isVisible()) dictionarySearch();
        else deferredDictionarySearch();
      } else {
        // The 200 ms delay lets the window stay open while the selection passes an entry without a
        // result: the next found entry cancels the close.
        deferredCloseDictionarySearch();
      }
    } else {
      closeDictionarySearch();
    }
  } else if (m_infoDic == 0) {
    const VoCand *cand = candAtIndex(index);
    if (!open && m_infoMode == 1) {
      // Flag 0x4000 on the candidate decides whether the Tkw window has something to show for it.
      if (cand && (cand->flags & 0x4000)) showTkw();
      else deferredHideTkw();
    } else {
      hideTkw();
    }
  } else {
    closeDictionarySearch();
    hideTkw();
  }
  // Other selection changes refresh the tooltip through candListDidChangeSelection.
  if (byUser) {
    if (!open) updateToolTip();
    else closeToolTip();
  }
}

void VoScrollCandController::toggleInfo() {
  if (m_infoDic == 1) {
    if (!m_dictController) return;
    const VoDCSInfo *info = m_candList ? m_candList->dcsInfoAtIndex(m_candList->selIndex()) : nullptr;
    if (!m_dictController->isVisible() && m_infoMode != 0 && info) {
      // With the window closed and a record at hand, a status other than to-check or found leaves
      // things as they are.
      if (info->status == kVoDCSToCheck || info->status == kVoDCSFound) dictionarySearch();
      return;
    }
    closeDictionarySearch();
  } else if (m_infoDic == 0) {
    if (!m_tkwController) return;
    const VoCand *sel = m_candList ? m_candList->selectedCand() : nullptr;
    // The available mask as the calculation sets it.
    uint16_t mask = m_infoMode != 0 ? 0xFFFF : 0xBFFF;
    // Opens when the bit is available, the window is closed and the candidate carries the flag; in
    // other cases it closes or drops a pending show.
    if ((mask & 0x4000) && !m_tkwController->isVisible() && sel && (sel->flags & 0x4000)) showTkw();
    else hideTkw();
  }
}

void VoScrollCandController::closeInfo() {
  if (m_tkwController) hideTkw();
  if (m_dictController) closeDictionarySearch();
}

// The m_closing flag stops a second entry if closing a side window leads back here. The timer goes
// first, or a pending step could reopen what is being closed.
void VoScrollCandController::windowWillClose() {
  if (m_closing) return;
  m_closing = true;
  invalidateTimer();
  m_tkwController->close();
  m_dictController->close();
  closeToolTip();
  m_closing = false;
}

void VoScrollCandController::close() {
  // The search is stopped while the window is still up, so late results do not arrive for a closed
  // list.
  cancelSearch();
  VoCandWindowController::close();
}

// Shows, moves or hides the caution tooltip for the selected candidate. It is worked out afresh at
// each call from the window, the selected cell and the side windows, so it is called after those
// have changed.
void VoScrollCandController::updateToolTip() {
  if (!m_window->isVisible()) {
    closeToolTip();
    return;
  }
  const VoCand *sel = m_candList ? m_candList->selectedCand() : nullptr;
  // In this mode a found entry shows its caution in the dictionary window, so a tooltip would
  // repeat it.
  if (m_infoDic == 1 && m_infoMode == 1 && m_candList) {
    const VoDCSInfo *info = m_candList->dcsInfoAtIndex(m_candList->selIndex());
    if (info && info->status == kVoDCSFound) {
      closeToolTip();
      return;
    }
  }
  // The four bits 0x0100 to 0x0800 stand for cautions; with none set there is nothing to say.
  if (!sel || !(sel->flags & 0x0F00)) {
    m_dictController->setMessage(std::nullopt);
    closeToolTip();
    return;
  }
  VoToolTip *tip = toolTip();
  if (!tip) return;
  VoCandCell &cell = m_candView->cell();
  // The text is taken from the cell's current candidate, so that is set first. It can still be
  // empty although a bit is set.
  cell.setCand(sel);
  std::optional<std::u16string> message = cell.cautionTooltip();
  if (!message || message->empty()) {
    closeToolTip();
    return;
  }
  // Set before the frame is read below, because the message determines the tooltip's size.
  tip->setMessage(message);
  ZvRect C = m_window->convertRectToScreen(m_candView->convertRectToView(m_candView->cellRectAtCandIndex(m_candList->selIndex()), nullptr));
  ZvRect Wf = m_window->frame();
  ZvSize t = tip->frame().size;
  ZvRect v = ZvScreen::screenForPoint(Wf.origin).visibleFrame;
  double x, y;
  // Vertical with dictionary info: below the window at its right end, or above it when the space
  // below runs out.
  if (m_vertical && m_infoDic != 0) {
    y = Wf.y() - t.height - 3;
    if (v.y() > y) y = Wf.maxY() + 3;
    x = Wf.maxX() - t.width;
    if (v.x() > x) x = v.x();
  } else if (m_vertical) {
    // Vertical otherwise: above the window, starting at the selected cell and pulled left if it
    // would pass the screen's edge.
    y = Wf.maxY() + 5;
    x = C.x();
    if (C.x() + t.width > v.maxX()) x = v.maxX() - t.width;
  } else {
    // Horizontal: to the right of the window, level with the top of the selected cell, or on the
    // left when the right side is too narrow.
    x = Wf.maxX() + 3;
    y = C.maxY() - t.height;
    if (x + t.width > v.maxX()) x = Wf.x() - t.width - 3;
  }
  // An open Tkw window may occupy the chosen spot, so the tooltip moves below the candidate window
  // or the Tkw window, with another place when that is off screen.
  if (m_tkwController->isVisible()) {
    ZvRect K = m_tkwController->window()->frame();
    if (m_vertical) {
      if (K.maxY() >= Wf.maxY()) {
        y = Wf.y() - t.height - 3;
        if (v.y() > y) y = C.y() - t.height;
      }
    } else {
      y = K.y() - t.height - 3;
      if (v.y() > y) y = K.maxY();
    }
  }
  // y is the bottom edge so far, while showAtPoint takes the top-left corner, hence the added
  // height.
  tip->showAtPoint(ZvPoint{x, y + t.height}, m_window.get());
  ZvLog(ZvLogDebug, "scrollcand", "show tooltip : %d", tip->isVisible() ? 1 : 0);
}

// ---- checker

bool VoScrollCandController::isDicSearchTarget() const {
  return m_candList && m_candList->type() == kVoCandListEngine && m_infoDic == 1 && m_infoMode != 0;
}

void VoScrollCandController::cancelSearch() {
  VoCandWindowController::cancelSearch();
  m_dictController->cancelSearch();
  m_dictController->clearResults();
}

void VoScrollCandController::candDicCheckerDidFinishCheck(VoCandDicChecker *checker) {
  VoCandWindowController::candDicCheckerDidFinishCheck(checker);
  if (!m_window->isVisible() || !m_candList) return;
  const VoDCSInfo *info = m_candList->dcsInfoAtIndex(m_candList->selIndex());
  // While the check was running the selected entry may not have been marked found, so the
  // selection change did not start a search; it is scheduled here.
  if (info && info->status == kVoDCSFound && m_infoMode == 1) deferredDictionarySearch();
}

void VoScrollCandController::candDicCheckerDidSearch(VoCandDicChecker *checker, const VoDCSInfo &info, uint16_t index) {
  VoCandWindowController::candDicCheckerDidSearch(checker, info, index);
  if (!m_window->isVisible() || m_infoDic == 0) return;
  // Results for cells outside the view need no redraw, and for a visible cell just its info area
  // is marked.
  if (index < m_candView->visibleStart() || index > m_candView->visibleEnd()) return;
  ZvRect cell = m_candView->cellRectAtCandIndex(index);
  m_candView->setNeedsDisplayInRect(m_candView->cell().infoRectForBounds(cell));
}

// ---- additional dictionaries

void VoScrollCandController::setAdditionalDictionaryMenu(std::shared_ptr<VoMenuModel> menu) {
  VoMenuModelItem *item = m_actionPopUp->menu().itemWithTag(kAdditionalDictionariesTag);
  if (!item) return;
  // Worked out before the menu is moved into the item, since the pointer is null afterwards.
  item->hidden = !menu || menu->items.empty();
  item->submenu = std::move(menu);
}

// Additional candidates can be added to a plain engine list, not to one that already came from a
// dictionary path, and the target has to offer both the call and its interface.
bool VoScrollCandController::validateAdditionalSearchItem() const {
  return targetResponds(VoCandWindowControllerTarget::kAddCandList) && dynamic_cast<VoScrollCandTarget *>(m_target) &&
         m_candList && m_candList->type() == kVoCandListEngine && m_candList->dicPath().empty();
}

void VoScrollCandController::updateActionPopUp() {
  // The commands apply to engine lists. With no list the menu is still built, ready for the next
  // one.
  if (m_candList && m_candList->type() != kVoCandListEngine) {
    m_actionPopUp->setEnabled(false);
    return;
  }
  auto menu = std::make_shared<VoMenuModel>();
  addExpDicItemForMenuInDirectory(*menu, VoFileDefaults::standardDictionaries(), std::nullopt);
  addExpDicItemForMenu(*menu, VoFileDefaults::builtInEmojiDictionary(), std::nullopt, false);
  addExpDicItemForMenuInDirectory(*menu, VoFileDefaults::userDictionaries(), L("(Personal)"));
  addExpDicItemForMenuInDirectory(*menu, VoFileDefaults::sharedDictionaries(), L("(Shared)"));
  std::string cloud = VoFileDefaults::iCloudDriveDictionaries();
  if (!cloud.empty()) addExpDicItemForMenuInDirectory(*menu, cloud, L("(iCloud Drive)"));
  setAdditionalDictionaryMenu(menu);
  m_actionPopUp->setEnabled(true);
}

// Adds one item for each dictionary at path, which may be a single file or a folder. Paths that
// are missing or cannot be opened add nothing.
void VoScrollCandController::addExpDicItemForMenu(VoMenuModel &menu, const std::string &path,
                                                  const std::optional<std::u16string> &suffix, bool separator) {
  if (path.empty()) return;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  std::string folder;
  std::vector<std::string> entries;
  if (S_ISDIR(st.st_mode)) {
    folder = path;
    DIR *dir = ::opendir(path.c_str());
    if (!dir) return;
    while (dirent *e = ::readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") entries.push_back(n);
    }
    ::closedir(dir);
    // Listing order is the file system's; keep it stable.
    std::sort(entries.begin(), entries.end());
  } else {
    size_t slash = path.rfind('/');
    // A bare file name is looked up in the current folder. For a file directly under the root the
    // folder is empty, and joining with "/" below restores the path.
    folder = slash == std::string::npos ? "." : path.substr(0, slash);
    entries.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  // Dictionaries already mounted are left out. The preference holds parameterised paths, so each
  // file's path is converted before it is compared.
  std::vector<std::string> mounted;
  if (const ZvPlistValue *v = VoPreferences::sharedPreferences()->valueForKey(kVoPrefKeyDictionaryMount)) {
    if (const auto *array = v->arrayValue())
      for (const ZvPlistValue &p : *array)
        if (const std::string *s = p.stringValue()) mounted.push_back(*s);
  }
  bool added = false;
  for (const std::string &name : entries) {
    // The last dot splits the name: "my.words.nedic" is titled "my.words", plus the suffix if
    // given. The extension has to match in lower case.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    std::string ext = name.substr(dot + 1);
    if (ext != "nedic" && ext != "nndic") continue;
    std::string full = folder + "/" + name;
    std::string parameterised = VoFileDefaults::pathByParameterizing(full);
    if (std::find(mounted.begin(), mounted.end(), parameterised) != mounted.end()) continue;
    std::u16string title = VoUTF16(name.substr(0, dot));
    if (suffix) title += *suffix;
    // One separator before the first item added, and none at the top of an empty menu or when
    // nothing is added.
    if (separator && !added && !menu.items.empty()) menu.addSeparator();
    VoMenuModelItem item;
    item.title = title;
    // Stored as a std::string, the exact type performAdditionalSearch asks for; another type would
    // read as no path.
    item.representedObject = parameterised;
    item.action = [this](const VoMenuModelItem &sender) { performAdditionalSearch(sender); };
    menu.items.push_back(std::move(item));
    added = true;
  }
}

void VoScrollCandController::performAdditionalSearch(const VoMenuModelItem &sender) {
  // The pointer form of any_cast gives null for an empty or differently typed value and does not
  // throw.
  const std::string *path = std::any_cast<std::string>(&sender.representedObject);
  if (!sender.representedObject.has_value() || !path || path->empty()) {
    ZvLog(ZvLogError, "scrollcand", "no path");
    ZvApplication::shared().beep();
    return;
  }
  // The cast gives null for a missing target as well as for one without this interface.
  auto *target = dynamic_cast<VoScrollCandTarget *>(m_target);
  if (!targetResponds(VoCandWindowControllerTarget::kAddCandList) || !target) {
    ZvLog(ZvLogError, "scrollcand", "target does not respond to -addCandListFrom:client:");
    ZvApplication::shared().beep();
    return;
  }
  int32_t result = target->addCandListFrom(*path, nullptr);
  // Results 3 and 4 are reported with a beep; other values pass silently.
  if (result == 3 || result == 4) ZvApplication::shared().beep();
}

// Steps 3, 4, 5 and back to 3. Another value, such as the 0 set up for Unicode, is displayed as
// Shift JIS, so its next step is 4. With Unicode codes the type stays and the texts are just
// refreshed.
void VoScrollCandController::changeCodeType() {
  if (m_candList && m_candList->type() == kVoCandListCode && codeSystem() == 0)
    m_codeType = m_codeType == 3 ? 4 : m_codeType == 4 ? 5 : m_codeType == 5 ? 3 : 4;
  updateLabel();
  updateIndicator();
}
