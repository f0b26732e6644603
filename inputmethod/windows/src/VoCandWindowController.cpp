/*
 * Connects a candidate list, the window showing it and a target that carries out the user's
 * choices. setCandList() is the centre: it stops the running dictionary search, refreshes label,
 * caution and selection, and starts a new search whose results are later written back into the
 * list. The candidate view asks this controller for its data and reports clicks to it, and these
 * go on to the target if it responds to the call in question. m_monitor guards the starting and
 * cancelling of searches. A pulsing image view and the palette that picks a controller by list and
 * window type complete the code.
 */
#include "VoCandDicChecker.h"
#include "VoCandWindows.h"
#include "VoPref.h"

#include "QELProtocolNames.h"
#include "ZvCFUtil.h"
#include "ZvDistributedNotification.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <chrono>

// ---- caution image

VoHeartBeatImageView::~VoHeartBeatImageView() {
  // The timer's callback holds a bare this, so it must not outlive the view.
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
}

void VoHeartBeatImageView::startAnimation() {
  // Status 0 is idle, 2 is running and 3 is waiting to stop. Starting works only from 0, which
  // prevents a second timer.
  if (m_status != 0) return;
  m_status = 2;
  m_timer = ZvRunLoop::main().addTimer(std::chrono::milliseconds(0), std::chrono::milliseconds(100), [this] { step(); });
}

void VoHeartBeatImageView::stopAnimation() {
  // This only asks for the stop; the next step() removes the timer and returns to idle.
  if (m_status == 2) m_status = 3;
}

void VoHeartBeatImageView::step() {
  if (m_status != 2) {
    ZvRunLoop::main().removeTimer(m_timer);
    m_timer = 0;
    m_status = 0;
    return;
  }
  m_value += m_step;
  // The value swings between 0 and 1.2, and the step changes sign at both ends. The tolerance of
  // 1e-9 absorbs rounding from repeated addition, which could otherwise delay the turn by one
  // step.
  if (m_value >= 1.2 - 1e-9) {
    m_value = 1.2;
    m_step = -m_step;
  } else if (m_value <= 1e-9) {
    m_value = 0;
    m_step = -m_step;
  }
  setAlphaValue(m_value);
}

// ---- window

VoCandWindow::VoCandWindow(const ZvRect &contentRect) : ZvPanel(contentRect, kZvWindowStyleNonactivatingPanel) {
  setLevel(kZvUtilityWindowLevel);
  setOpaque(true);
  setHasShadow(true);
  // The panel does not activate its application, so it has to remain visible while another one is
  // active.
  setHidesOnDeactivate(false);
  setBackgroundColor(ZvColor::white(1));
}

// ---- controller base

VoCandWindowController::VoCandWindowController() : m_window(std::make_unique<VoCandWindow>(ZvRect(0, 0, 200, 100))) {
  auto f = ZvFont::named("HiraKakuProN-W3", 16);
  m_font = f ? *f : ZvFont::systemFont(16);
  // Without preferences the members keep the values they were initialised with.
  if (const _VoPrefRec *pref = VoGetPref()) {
    m_infoDic = pref->infoDic;
    m_infoMode = pref->infoMode;
    m_tkwType = pref->tkwType;
  }
  m_statusObserver = ZvDistributedNotificationCenter::defaultCenter().addObserver(
      kQELRPCDictionaryStatusDidChangeNotification, [this](const std::string &, const ZvPlistValue &info) {
        int64_t status = 0;
        const ZvPlistValue *value = info.get("dictionaryStatus");
        // The number is range-checked before it is narrowed to 16 bits. A missing or unfit value
        // is passed on as no status, which leaves the last known one in place.
        if (value && value->integerValue(&status) && status >= 0 && status <= 0xFFFF)
          dictionaryStatusDidChange(static_cast<uint16_t>(status));
        else dictionaryStatusDidChange(std::nullopt);
      });
}

VoCandWindowController::~VoCandWindowController() {
  // The order matters: first no more notifications arrive, then the search is cancelled, and
  // resetting the checker joins its thread while the rest of the controller still exists.
  if (m_statusObserver) ZvDistributedNotificationCenter::defaultCenter().removeObserver(m_statusObserver);
  cancelSearch();
  m_dicChecker.reset();
  m_target = nullptr;
}

void VoCandWindowController::setTarget(VoCandWindowControllerTarget *target) {
  // A new target starts without a list, while setting the same one again keeps the current list.
  if (target == m_target) return;
  m_target = target;
  setCandList(nullptr);
}

void VoCandWindowController::setup(const _VoPrefRec *pref, const std::optional<ZvFont> &clientFont) {
  if (!pref) return;
  m_infoDic = pref->infoDic;
  m_infoMode = pref->infoMode;
  m_tkwType = pref->tkwType;
  // A size of 0 in the preferences means 16. The font is then chosen in order: the preferred name
  // if it can be loaded, the client's font at this size, the default font, and last the system
  // font.
  double size = pref->candFontSize ? pref->candFontSize : 16;
  if (pref->candFontName) {
    if (auto f = ZvFont::named(ZvCFStringGetUTF8(pref->candFontName.get()), size)) {
      m_font = *f;
      return;
    }
  }
  if (clientFont) {
    m_font = clientFont->pointSize() == size ? *clientFont : clientFont->withSize(size);
    return;
  }
  auto f = ZvFont::named("HiraKakuProN-W3", size);
  m_font = f ? *f : ZvFont::systemFont(size);
}

void VoCandWindowController::setCandList(std::shared_ptr<VoCandList> list) {
  // Cancelling comes before the exchange, so that reports for the old list are dropped and not
  // written into the new one. Passing the same list again is allowed and refreshes everything,
  // including the search.
  cancelSearch();
  if (list != m_candList) m_candList = std::move(list);
  m_needsCalc = true;
  updateLabel();
  updateCaution();
  candListDidChangeSelection();
  startCheckDictionary();
}

ZvFont VoCandWindowController::actualFont() const {
  // Lists of this type are shown at 24 or larger: a font of 16 is raised to 24, one of 30 is kept.
  if (m_candList && m_candList->type() == kVoCandListAlternate && m_font.pointSize() < 24) return m_font.withSize(24);
  return m_font;
}

void VoCandWindowController::setDicStatus(uint16_t status) {
  if (status == m_dicStatus) return;
  m_dicStatus = status;
  updateCaution();
}

bool VoCandWindowController::showAt(ZvPoint point, bool vertical, double lineHeight, int level) {
  if (!m_candList) return false;
  m_vertical = vertical;
  // Screen updates are held back until flushWindow(), so resizing and moving appear as a single
  // change.
  m_window->disableScreenUpdatesUntilFlush();
  calcList();
  m_needsCalc = false;
  // Measuring, layout and placing are finished before the window is ordered to the front.
  layout(point);
  decideWindowPosition(point, lineHeight);
  m_window->setLevel(level);
  m_window->orderFront();
  m_window->flushWindow();
  return true;
}

void VoCandWindowController::close() {
  cancelSearch();
  closeToolTip();
  m_window->close();
}

VoToolTip *VoCandWindowController::toolTip() {
  // The tool tip is created on first use. The controller owns it, so callers must not delete the
  // pointer.
  if (!m_tooltip) m_tooltip = std::make_unique<VoToolTip>();
  return m_tooltip.get();
}

std::optional<std::u16string> VoCandWindowController::cautionForCandList(const VoCandList *list, uint16_t index,
                                                                         uint32_t mask) const {
  const VoCand *cand = list ? list->candAtIndex(index) : nullptr;
  if (!cand) return std::nullopt;
  // Only flags within the caller's mask count. If both are set, the out-of-range text wins.
  uint32_t f = cand->flags & mask;
  if (f & kVoCandFlagOutOfRange) return VoLocalizedString("Candidate", "Out range character is contained.");
  if (f & kVoCandFlagForbidden) return VoLocalizedString("Candidate", "Forbidden character is contained.");
  return std::nullopt;
}

void VoCandWindowController::performSort(int tag) {
  static const uint32_t commands[] = {0x1017, 0x1015, 0x1016};
  if (!targetResponds(VoCandWindowControllerTarget::kPerformCmd)) return;
  // The tag is an index into the table, so it is checked before use; a wrong one only beeps.
  if (tag < 0 || tag > 2) {
    ZvApplication::shared().beep();
    return;
  }
  m_target->performCmd(commands[tag]);
}

void VoCandWindowController::performNextSort() {
  if (!m_candList || m_candList->type() != kVoCandListEngine ||
      !targetResponds(VoCandWindowControllerTarget::kPerformCmd))
    return;
  const uint16_t sort = m_candList->sortType();
  // This steps through the orders 0, 1, 2 and back to 0. The commands match performSort(): sort
  // type 0 sends 0x1015, which is the entry for tag 1.
  m_target->performCmd(sort == 0 ? 0x1015 : sort == 1 ? 0x1016 : 0x1017);
}

void VoCandWindowController::performDelete() {
  if (targetResponds(VoCandWindowControllerTarget::kPerformCmd)) m_target->performCmd(0x5001);
}

void VoCandWindowController::performSpecialCvt(int tag) {
  static const uint32_t commands[] = {0x1E01, 0x1E02, 0x1E11, 0x1E12, 0x1E13};
  if (!targetResponds(VoCandWindowControllerTarget::kPerformCmd)) return;
  if (tag < 0 || tag > 4) {
    ZvApplication::shared().beep();
    return;
  }
  m_target->performCmd(commands[tag]);
}

void VoCandWindowController::performRadicalChoice(int tag) {
  if (!targetResponds(VoCandWindowControllerTarget::kConvertRadical)) return;
  std::u16string original = m_candList ? m_candList->radicalOriginal() : std::u16string();
  // The empty text is tested first, so the target is not called without an original. Any result
  // other than 1 counts as a failure and beeps.
  if (original.empty() || m_target->convertRadical(static_cast<uint16_t>(tag), 1, original) != 1)
    ZvApplication::shared().beep();
}

bool VoCandWindowController::validateMenuItem(Action action, int tag, bool *checked) const {
  // Cleared before any return, so the caller does not read an old value for an item that is
  // refused.
  if (checked) *checked = false;
  if (action == kNoAction || !targetResponds(VoCandWindowControllerTarget::kPerformCmd)) return false;
  const VoCand *sel = m_candList ? m_candList->candAtIndex(m_candList->selIndex()) : nullptr;
  auto is = [this](VoCandListType t) { return m_candList && m_candList->type() == t; };
  switch (action) {
    case kDeleteAction:
      // Deleting needs a selected candidate whose source is neither 10 nor 11 and whose kind is at
      // most 0xEF, in one of the three list types named here.
      return sel && sel->source != 10 && sel->source != 11 && sel->kind <= 0xEF &&
             (is(kVoCandListEngine) || is(kVoCandListHistory) || is(kVoCandListSmartRireki));
    case kSortAction:
      if (!is(kVoCandListEngine)) return false;
      if (checked) *checked = tag == m_candList->sortType();
      return true;
    case kSpecialCvtAction:
      if (!sel) return false;
      // Engine lists allow every conversion. In other lists it depends on the tag: 2 is allowed in
      // all of them, while 0 and 4 each need their own list type and a candidate flagged as
      // opening a list.
      if (is(kVoCandListEngine)) return true;
      switch (tag) {
        case 0:
          return is(kVoCandListSynonym) && (sel->flags & kVoCandFlagOpensList);
        case 2: return true;
        case 4:
          return is(kVoCandListAddressBook) && (sel->flags & kVoCandFlagOpensList);
        default: return false;
      }
    default: return false;
  }
}

void VoCandWindowController::dictionaryStatusDidChange(std::optional<uint16_t> status) {
  if (status) setDicStatus(*status);
}

void VoCandWindowController::startCheckDictionary() {
  // The list is copied on the calling thread, so the time is measured and a slow start is logged.
  auto start = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    // The old search is cancelled even if the new list is no search target, so no late result
    // arrives for it.
    if (m_dicChecker) m_dicChecker->cancel();
    if (isDicSearchTarget() && m_candList) {
      // The checker, with its thread, is created on first need and then reused for later lists.
      if (!m_dicChecker) m_dicChecker = std::make_unique<VoCandDicChecker>(this);
      m_dicChecker->startCheck(*m_candList);
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (seconds >= 1) ZvLog(ZvLogError, "candwindow", "startCheckDictionary cost over 1 second (%f seconds)", seconds);
}

void VoCandWindowController::cancelSearch() {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  if (m_dicChecker) m_dicChecker->cancel();
}

void VoCandWindowController::candDicCheckerDidFinishCheck(VoCandDicChecker *) {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
}

void VoCandWindowController::candDicCheckerDidSearch(VoCandDicChecker *, const VoDCSInfo &info, uint16_t index) {
  if (!m_candList) return;
  auto current = m_candList->copyDcsInfoAtIndex(index);
  if (!current) return;
  // The list may have changed since the record was copied, so a result is stored only if kind and
  // key still match.
  if (current->kind == info.kind && current->key == info.key) {
    m_candList->setDcsInfoStatus(info.status, index);
  } else if (info.kind == 17 && current->kind == 18 && !current->key.empty() && current->key.substr(1) == info.key) {
    // The checker found nothing for kind 18 and went on with a shortened key. The list's "xab"
    // then matches the report's "ab", and the list takes over the shorter key, its raw text and
    // the result.
    std::u16string key = info.key, raw = info.raw;
    std::vector<uint16_t> k(key.begin(), key.end()), r(raw.begin(), raw.end());
    // The setter receives bare pointers without a length, so both buffers need a closing zero.
    k.push_back(0);
    r.push_back(0);
    m_candList->setDcsInfoKey(k.data(), r.data(), index);
    m_candList->setDcsInfoStatus(info.status, index);
    // The kind follows the report: the list keeps kind with the key.
    if (auto *rec = const_cast<VoDCSInfo *>(m_candList->dcsInfoAtIndex(index))) rec->kind = info.kind;
  }
}

uint16_t VoCandWindowController::countOfCands() const { return m_candList ? m_candList->count() : 0; }

const VoCand *VoCandWindowController::candAtIndex(uint16_t index) const {
  // Index 0 means no candidate and gives null without asking the list.
  return m_candList && index ? m_candList->candAtIndex(index) : nullptr;
}

const VoDCSInfo *VoCandWindowController::dcsInfoAtIndex(uint16_t index) const {
  return m_candList && index ? m_candList->dcsInfoAtIndex(index) : nullptr;
}

std::shared_ptr<ZvMenu> VoCandWindowController::menuForCandIndex(uint16_t index) {
  if (!m_candList) return nullptr;
  auto menu = std::make_shared<ZvMenu>();
  // The entry's action holds a bare this, so the menu must not be used after the controller is
  // gone.
  auto deleteAction = [this](const ZvMenuItem &) { performDelete(); };
  VoCandListType type = m_candList->type();
  if (type == kVoCandListEngine) {
    menu->items.push_back(ZvMenuItem{VoLocalizedUTF8("Candidate", "kCandStr_DeleteWord"), 0, true, false, deleteAction});
  } else if (type == kVoCandListHistory || type == kVoCandListSmartRireki) {
    const VoCand *cand = m_candList->candAtIndex(index);
    // In history lists, kind 0x60 can be deleted, and kind 0x62 only if it was added
    // automatically. Anything else gets a disabled entry saying so.
    bool deletable = cand && (cand->kind == 0x60 || (cand->kind == 0x62 && (cand->flags & kVoCandFlagAutoAdded)));
    if (deletable) {
      const char *key = cand->kind == 0x60 ? "kCandStr_DeleteHistory" : "kCandStr_DeleteWord";
      menu->items.push_back(ZvMenuItem{VoLocalizedUTF8("Candidate", key), 0, true, false, deleteAction});
    } else {
      menu->items.push_back(ZvMenuItem{VoLocalizedUTF8("Candidate", "kCandStr_CannotDelete"), 0, false, false, nullptr});
    }
  } else {
    return nullptr;
  }
  return menu;
}

void VoCandWindowController::candViewChangedSelectedIndex(uint16_t index, bool byUser) {
  // Only the user's choices go to the target; a selection set from code is not reported back to
  // it. Index 0 may be refused without a beep.
  if (byUser && targetResponds(VoCandWindowControllerTarget::kSelectIndex)) {
    if (!m_target->candWindowControllerSelectIndex(this, m_candList.get(), index) && index != 0) {
      ZvApplication::shared().beep();
      // A choice the target refused is not shown: the highlight stays with the list's.
      if (m_candList && m_candList->selIndex() != index) {
        candListDidChangeSelection();
        return;
      }
    }
  }
  updateIndicator();
}

void VoCandWindowController::candViewDidDoubleClicked() {
  if (targetResponds(VoCandWindowControllerTarget::kIsDoubleClicked)) m_target->candWindowControllerIsDoubleClicked(this);
}

void VoCandWindowController::candViewWillBeginTracking(ZvView *) {
  if (targetResponds(VoCandWindowControllerTarget::kWillBeginTracking)) m_target->candWindowControllerWillBeginTracking(this);
}

void VoCandWindowController::candViewDidEndTracking(ZvView *) {
  if (targetResponds(VoCandWindowControllerTarget::kDidEndTracking)) m_target->candWindowControllerDidEndTracking(this);
}

// ---- palette

VoCandPalette::VoCandPalette() : m_horiz(std::make_unique<VoHorizCandController>()) {}

VoCandWindowController *VoCandPalette::controllerForType(VoCandListType listType, VoCandWindowType windowType) const {
  // The list type is tested before the window type, so such a list gets m_smart in any kind of
  // window. The palette keeps ownership of the controller it returns.
  if (listType == kVoCandListSmartRireki) return m_smart.get();
  if (windowType == kVoCandWindowHoriz) return m_horiz.get();
  return m_scroll.get();
}
