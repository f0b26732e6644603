// Candidate windows: the controller base and its target, the candidate list view, the
// one-line window, the palette that hands out controllers, and the pulsing caution image.
//
// Indexes of candidates are 1-based; 0 means none. Main thread only.
#ifndef VO_CAND_WINDOWS_H
#define VO_CAND_WINDOWS_H

#include "VoCandCell.h"
#include "VoCandControls.h"
#include "VoCandList.h"
#include "VoPanels.h"
#include "ZvAppKit.h"

#include <memory>
#include <mutex>

struct _VoPrefRec;
// Declared ahead because the target interface below takes pointers to the controller before that
// class is defined.
class VoCandWindowController;

// What a candidate view asks of its owner. Optional notices are sent only when
// respondsTo() admits them.
class VoCandViewDelegate {
 public:
  // One notice for each of the optional methods below. The count and the two lookups are pure
  // virtual and have none, since a view cannot work without them.
  enum Notice { kChangedSelectedIndex, kDoubleClicked, kWillBeginTracking, kDidEndTracking, kMenuForCandIndex };
  virtual ~VoCandViewDelegate() = default;
  // Admits everything by default, so a delegate that implements only some of the notices narrows
  // this to match.
  virtual bool respondsTo(Notice) const { return true; }
  // With 1-based indexes the valid range is 1 to this count. A count of 0 leaves no valid index at
  // all.
  virtual uint16_t countOfCands() const = 0;
  virtual const VoCand *candAtIndex(uint16_t index) const = 0;
  virtual const VoDCSInfo *dcsInfoAtIndex(uint16_t index) const = 0;
  virtual std::shared_ptr<ZvMenu> menuForCandIndex(uint16_t) { return nullptr; }
  // The flag is the byUser of the views' setSelectedIndex(): true for the user's own choice, false
  // for a change made by the program.
  virtual void candViewChangedSelectedIndex(uint16_t, bool) {}
  virtual void candViewDidDoubleClicked() {}
  virtual void candViewWillBeginTracking(ZvView *) {}
  virtual void candViewDidEndTracking(ZvView *) {}
};

// The receiver of the user's choices (the session controller). Messages are sent only when
// respondsTo() admits them.
class VoCandWindowControllerTarget {
 public:
  enum Message {
    kSelectIndex,
    kIsDoubleClicked,
    kWillBeginTracking,
    kDidEndTracking,
    kPerformCmd,
    kConvertRadical,
    kAddCandList,
    kShortCutMenuIsVisible
  };
  virtual ~VoCandWindowControllerTarget() = default;
  // A target that overrides nothing is sent every message, and the default bodies below then give
  // the answers.
  virtual bool respondsTo(Message) const { return true; }
  virtual bool candWindowControllerSelectIndex(VoCandWindowController *, VoCandList *, uint16_t) { return true; }
  virtual void candWindowControllerIsDoubleClicked(VoCandWindowController *) {}
  virtual void candWindowControllerWillBeginTracking(VoCandWindowController *) {}
  virtual void candWindowControllerDidEndTracking(VoCandWindowController *) {}
  virtual int32_t performCmd(uint32_t) { return 1; }
  virtual int32_t convertRadical(uint16_t, int16_t, const std::u16string &) { return 1; }
  virtual bool shortCutMenuIsVisible() { return false; }
};

// The pulsing caution image: status 0 idle, 2 pulsing, 3 stop requested. The pulse runs on
// the main loop's timers every 0.1 s, stepping the alpha by 0.12 between 0 and 1.2.
class VoHeartBeatImageView : public ZvImageView {
 public:
  using ZvImageView::ZvImageView;
  ~VoHeartBeatImageView() override;
  void startAnimation();
  void stopAnimation();
  int32_t animationStatus() const { return m_status; }
  // Not directly an opacity: the range ends at 1.2, so near the top of a pulse the value lies
  // above full opacity.
  double pulseValue() const { return m_value; }

 private:
  void step();
  int32_t m_status = 0;
  // At this step a sweep from 0 to 1.2 takes ten ticks, or one second at 0.1 s a tick. Repeated
  // sums of 0.12 in binary need not land exactly on 1.2, so the ends have to be tested as limits,
  // not by equality.
  double m_value = 0, m_step = 0.12;
  uint64_t m_timer = 0;
};

// The panel class of the candidate windows: non-activating, utility level, never key.
class VoCandWindow : public ZvPanel {
 public:
  explicit VoCandWindow(const ZvRect &contentRect);
  // Deliberately at odds with canBecomeKeyWindow(): code that asks sees an active window, while
  // the panel still cannot take key status from the window the user is typing in.
  bool isKeyWindow() const override { return true; }
  bool canBecomeKeyWindow() const override { return false; }
  bool canBecomeMainWindow() const override { return false; }
  bool isMainWindow() const override { return false; }
};

// The checker and the controller know each other only by pointer, so a declaration is enough here.
// Deleting through the unique_ptr member needs the full type, which is why the controller's
// constructor and destructor are defined out of line; an inline one would not compile where only
// this header is included.
class VoCandDicChecker;

// Sits between a candidate view and the target: as the view's delegate it answers from the list,
// and it holds the target that the user's choices are meant for. It owns the window, the
// dictionary checker and the tooltip. The layout and update methods do little or nothing here;
// each kind of window overrides those it needs.
class VoCandWindowController : public VoCandViewDelegate {
 public:
  VoCandWindowController();
  ~VoCandWindowController() override;

  virtual VoCandWindowType type() const { return kVoCandWindowScroll; }
  ZvWindow *window() const { return m_window.get(); }
  bool isVertical() const { return m_vertical; }
  void setTarget(VoCandWindowControllerTarget *target);
  VoCandWindowControllerTarget *target() const { return m_target; }
  virtual void setup(const _VoPrefRec *pref, const std::optional<ZvFont> &clientFont);
  virtual void setCandList(std::shared_ptr<VoCandList> list);
  VoCandList *candList() const { return m_candList.get(); }
  ZvFont actualFont() const;
  const ZvFont &font() const { return m_font; }
  void setDicStatus(uint16_t status);
  uint16_t dicStatus() const { return m_dicStatus; }
  void setSupportsGlyph(bool on) { m_supportsGlyph = on; }
  bool supportsGlyph() const { return m_supportsGlyph; }
  void setKeyboardType(uint32_t type) { m_keyboardType = type; }
  uint32_t keyboardType() const { return m_keyboardType; }
  virtual ZvRect rectForCellAtIndex(uint16_t) { return ZvRect(); }
  virtual bool showAt(ZvPoint point, bool vertical, double lineHeight, int level);
  virtual void close();
  // The base only refreshes the indicator. An override replaces that, so it has to refresh the
  // indicator itself if it still wants it.
  virtual void candListDidChangeSelection() { updateIndicator(); }
  virtual void calcList() {}
  virtual void layoutH(ZvPoint) {}
  virtual void layoutV(ZvPoint) {}
  // Goes by m_vertical, so the direction must be set before the layout runs. The point is handed
  // on unchanged.
  virtual void layout(ZvPoint p) {
    if (m_vertical) layoutV(p);
    else layoutH(p);
  }
  virtual void decideWindowPosition(ZvPoint, double) {}
  virtual void updateLabel() {}
  virtual void updateIndicator() {}
  virtual void updateCaution() {}
  // For a window without pages the display starts at candidate 1. A paged window overrides this
  // with the first candidate of its current page.
  virtual uint16_t startDisplayIndex() { return 1; }
  virtual ZvRange visibleRange() { return ZvRange(); }
  virtual ZvRange rangeForIndex(uint16_t) { return ZvRange(); }
  bool needsCalc() const { return m_needsCalc; }
  // The tooltip panel, created on first use.
  VoToolTip *toolTip();
  // Tests the member instead of calling toolTip(), which would create a panel just to close it.
  // The panel object is kept for the next use.
  void closeToolTip() {
    if (m_tooltip) m_tooltip->close();
  }

  std::optional<std::u16string> cautionForCandList(const VoCandList *list, uint16_t index, uint32_t mask) const;
  // Actions: tag of the menu item.
  void performSort(int tag);
  // The label of an engine list: no sort, then by the head, then by the tail, then no sort.
  void performNextSort();
  void performDelete();
  void performSpecialCvt(int tag);
  void performRadicalChoice(int tag);
  // Fills a pop-up with the radical choices of a radical list (tags: radical codes).
  void buildRadicalPopUp(VoPopUpButton *popUp);
  // Whether a menu item of that action and tag is enabled (and checked, for sorts).
  enum Action { kNoAction, kSortAction, kDeleteAction, kSpecialCvtAction, kOtherAction };
  // checked is an extra result and null by default, so it may be written only when the caller
  // passed a place for it.
  bool validateMenuItem(Action action, int tag, bool *checked = nullptr) const;
  // The distributed notification's user information: "dictionaryStatus" when present.
  void dictionaryStatusDidChange(std::optional<uint16_t> status);

  // Dictionary check.
  virtual bool isDicSearchTarget() const { return false; }
  void startCheckDictionary();
  void cancelSearch();
  // Reached on the main loop when a check runs to its end. A check that was cancelled or
  // superseded does not report here, so nothing may wait for this call after cancelSearch().
  virtual void candDicCheckerDidFinishCheck(VoCandDicChecker *);
  // Arrives on the main loop once per record while the check is still running, so the list fills
  // with marks bit by bit and the window may already be showing.
  virtual void candDicCheckerDidSearch(VoCandDicChecker *, const VoDCSInfo &info, uint16_t index);
  VoCandDicChecker *dicChecker() const { return m_dicChecker.get(); }

  // View delegate.
  uint16_t countOfCands() const override;
  const VoCand *candAtIndex(uint16_t index) const override;
  const VoDCSInfo *dcsInfoAtIndex(uint16_t index) const override;
  std::shared_ptr<ZvMenu> menuForCandIndex(uint16_t index) override;
  void candViewChangedSelectedIndex(uint16_t index, bool byUser) override;
  void candViewDidDoubleClicked() override;
  void candViewWillBeginTracking(ZvView *) override;
  void candViewDidEndTracking(ZvView *) override;

 protected:
  // A missing target and one that refuses the message give the same answer. The null test comes
  // first and guards the call, so callers can use m_target without a test of their own once this
  // is true.
  bool targetResponds(VoCandWindowControllerTarget::Message m) const { return m_target && m_target->respondsTo(m); }
  std::unique_ptr<VoCandWindow> m_window;
  // Shared with whoever supplied the list. candList() gives out a bare pointer that does not keep
  // it alive, so hold a shared_ptr to use a list beyond the next setCandList().
  std::shared_ptr<VoCandList> m_candList;
  // Starts true because a new controller has no calculated layout yet.
  bool m_needsCalc = true;
  // Not owned. It has to stay valid until it is replaced or cleared through setTarget().
  VoCandWindowControllerTarget *m_target = nullptr;
  std::unique_ptr<VoCandDicChecker> m_dicChecker;
  uint16_t m_dicStatus = 1;
  bool m_supportsGlyph = false, m_vertical = false;
  uint8_t m_infoDic = 0, m_infoMode = 0, m_tkwType = 0;
  ZvFont m_font;
  uint32_t m_keyboardType = 0;
  std::unique_ptr<VoToolTip> m_tooltip;
  // Recursive so that a method holding the lock can call another that takes it again on the same
  // thread; with a plain mutex that would deadlock.
  std::recursive_mutex m_monitor;
  uint64_t m_statusObserver = 0;
};

// ---- the candidate list view

class VoCandView : public ZvView {
 public:
  explicit VoCandView(const ZvRect &frame);
  // With y growing downwards the coordinates match those VoCandCell draws in.
  bool isFlipped() const override { return true; }
  // The one cell serves all candidates in turn, so its contents are those of the candidate loaded
  // last. Load a candidate before measuring or drawing with it.
  VoCandCell &cell() { return m_cell; }
  void setVertical(bool v);
  bool isVertical() const { return m_vertical; }
  void setType(VoCandListType type);
  VoCandListType type() const { return m_type; }
  // This and the one-line setters after it only store their value: nothing is measured or redrawn.
  // Set them before the cell size is calculated, or calculate it again.
  void setNoFiller(bool on) { m_noFiller = on; }
  void setSearchDic(bool on) { m_searchDic = on; }
  void setAllowsNoSelect(bool on) { m_allowsNoSelect = on; }
  void setAlignSupplement(bool on) { m_alignSupplement = on; }
  void setDrawsCmdSeparator(bool on) { m_drawsCmdSeparator = on; }
  void setAvailableMask(uint16_t m) { m_availableMask = m; }
  void setScrollType(uint16_t t) { m_scrollType = t; }
  uint16_t scrollType() const { return m_scrollType; }
  void setMinCellSize(ZvSize s) { m_minCellSize = s; }
  void setDelegate(VoCandViewDelegate *d) { m_delegate = d; }
  uint16_t selectedIndex() const { return m_selectedIndex; }
  void setSelectedIndex(uint16_t index, bool byUser);
  ZvSize cellSize();
  ZvSize calcCellSize();
  uint16_t cellMask() const { return m_cellMask; }
  double bodyWidth() const { return m_bodyWidth; }
  double supplementWidth() const { return m_supplementWidth; }
  double contentWidth() const { return m_contentWidth; }
  uint16_t candIndexAtPoint(ZvPoint p);
  uint16_t visibleStart();
  uint16_t visibleEnd();
  ZvRect cellRectAtCandIndex(uint16_t index);
  void scrollCandToVisible(uint16_t index);
  double candContentOffset();
  void mouseDown(const ZvEvent &e) override;
  std::shared_ptr<ZvMenu> menuForEvent(const ZvEvent &e) override;
  void scrollWheel(const ZvEvent &e) override;
  // Receives the rectangle about to be shown and returns the one to scroll to instead.
  ZvRect adjustScroll(const ZvRect &proposed) override;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  // The shown candidates' texts and cells.
  std::vector<AccessibilityElement> accessibilityElements() const override;
  // Which cells drew a separator at the last draw (for tests of the drawing rules).
  const std::vector<uint16_t> &lastSeparators() const { return m_lastSeparators; }

 protected:
  // In a scroll view: no elastic scrolling.
  void viewDidMoveToWindow() override;

 private:
  void markCell(uint16_t index);
  // Not owned, and null until setDelegate().
  VoCandViewDelegate *m_delegate = nullptr;
  VoCandCell m_cell;
  bool m_vertical = false, m_noFiller = false, m_searchDic = false, m_allowsNoSelect = false;
  bool m_alignSupplement = true, m_drawsCmdSeparator = true;
  ZvSize m_cellSize, m_minCellSize;
  // All bits set in m_availableMask lets every slot through: ANDed with 0xFFFF, a list's mask
  // stays as it is. m_cellMask starts with no slots.
  uint16_t m_cellMask = 0, m_availableMask = 0xFFFF, m_scrollType = 0;
  VoCandListType m_type = kVoCandListEngine;
  uint16_t m_selectedIndex = 0;
  double m_bodyWidth = 0, m_supplementWidth = 0, m_contentWidth = 0;
  std::vector<uint16_t> m_lastSeparators;
};

// ---- the one-line window

class VoHorizCandCell : public VoCandCell {
 public:
  // The base starts with all mask bits set, so they are cleared here. The virtual call reaches the
  // override below because the base part is already built; the same call in the base constructor
  // would not.
  VoHorizCandCell() { setMask(0); }
  // Bits 0x2000 and 0x4000 are dropped whatever the list asks for, so a mask of 0xFFFF becomes
  // 0x9FFF and the slots of those two bits do not exist in a one-line cell. It goes through the
  // base because m_mask is private there.
  void setMask(uint16_t mask) override { VoCandCell::setMask(mask & ~0x6000); }
  // Grows with the font instead of the base's fixed 15 by 15: a 14-point font gives 20 by 20.
  // Being square, it holds for both text directions.
  ZvSize indexSize() const override { return ZvSize{font().pointSize() + 6, font().pointSize() + 6}; }
  void drawBackground(ZvCanvas &canvas, const ZvRect &f) override;
  void drawHighlight(ZvCanvas &canvas, const ZvRect &f) override;
  void drawIndex(ZvCanvas &canvas, const ZvRect &f) override;
  // Empty on purpose: this cell draws no separator, even when drawsSeparator() is true.
  void drawSeparator(ZvCanvas &, const ZvRect &) override {}

 private:
  ZvRect indexBox(const ZvRect &f) const;
};

// Shows one page at a time: m_ranges holds the pages as ranges of candidates, and m_currentRange
// says which of them is visible.
class VoHorizCandView : public ZvView {
 public:
  explicit VoHorizCandView(const ZvRect &frame);
  bool isFlipped() const override { return true; }
  VoHorizCandCell &cell() { return m_cell; }
  // The cell picks width or height by its own flag, so both flags must change together. The stored
  // sizes and pages are left alone; call calcPages() afterwards, as they belong to the old
  // direction.
  void setVertical(bool v) {
    m_vertical = v;
    m_cell.setVertical(v);
  }
  bool isVertical() const { return m_vertical; }
  void setDelegate(VoCandViewDelegate *d) { m_delegate = d; }
  double lineHeight();
  void calcPages();
  // Asks for page 0 even while there are no pages yet, so rangeAtIndex() has to cope with a page
  // that does not exist.
  ZvRange visibleRange() const { return rangeAtIndex(m_currentRange); }
  // Pages count from 0, unlike candidates, which count from 1.
  ZvRange rangeAtIndex(size_t page) const;
  // Gives a plain number, whereas the controller's method of the same name gives a ZvRange.
  uint64_t rangeForIndex(uint16_t index) const;
  const std::vector<ZvRange> &pages() const { return m_ranges; }
  size_t currentPage() const { return m_currentRange; }
  uint16_t selectedIndex() const { return m_selectedIndex; }
  void setSelectedIndex(uint16_t index, bool byUser);
  ZvRect cellRectAtIndex(uint16_t index);
  uint16_t candIndexAtPoint(ZvPoint p);
  void mouseDown(const ZvEvent &e) override;
  std::shared_ptr<ZvMenu> menuForEvent(const ZvEvent &e) override;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  std::vector<AccessibilityElement> accessibilityElements() const override;

 private:
  bool m_vertical = false;
  uint16_t m_selectedIndex = 0;
  VoHorizCandCell m_cell;
  std::vector<ZvSize> m_sizes;
  std::vector<ZvRange> m_ranges;
  size_t m_currentRange = 0;
  VoCandViewDelegate *m_delegate = nullptr;
};

class VoHorizCandController;

// Keeps no text of its own: text() makes it when asked, so a repaint is enough to bring the label
// up to date.
class VoHorizCandLabel : public ZvView {
 public:
  explicit VoHorizCandLabel(const ZvRect &frame) : ZvView(frame) {}
  void setVertical(bool v) { m_vertical = v; }
  bool isVertical() const { return m_vertical; }
  uint8_t codeType() const { return m_codeType; }
  void setCodeType(uint8_t type);
  // A bare pointer back to the controller, which itself holds the label. A shared pointer in both
  // directions would keep the two alive for ever.
  void setController(VoHorizCandController *c) { m_controller = c; }
  std::u16string label() const;
  // The whole text drawn: the label and the position or code.
  std::u16string text() const;
  ZvSize requiredSize() const;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  void mouseDown(const ZvEvent &e) override;
  std::u16string accessibilityLabel() const override { return text(); }

 private:
  ZvFont labelFont() const;
  bool m_vertical = false;
  uint8_t m_codeType = 3;
  VoHorizCandController *m_controller = nullptr;
};

// Joins the paged view, the label and the caution image in one window. Questions about what is
// visible are passed to the view, which alone knows the pages.
class VoHorizCandController : public VoCandWindowController {
 public:
  VoHorizCandController();
  VoCandWindowType type() const override { return kVoCandWindowHoriz; }
  void setCandList(std::shared_ptr<VoCandList> list) override;
  void candListDidChangeSelection() override;
  void calcList() override;
  // Replaces the base version, so the base's choice between layoutH() and layoutV() does not
  // happen by itself for this window.
  void layout(ZvPoint p) override;
  void layoutH(ZvPoint p) override;
  void layoutV(ZvPoint p) override;
  void decideWindowPosition(ZvPoint p, double lineHeight) override;
  // Uses m_label untested, as does updateIndicator(), so the constructor must create the label
  // before either can be called. Both repaint the same view.
  void updateLabel() override { m_label->setNeedsDisplay(); }
  void updateIndicator() override { m_label->setNeedsDisplay(); }
  void updateCaution() override;
  // The location of a page is the 1-based index of its first candidate: a page of candidates 8 to
  // 14 gives 8. The cast loses nothing, since candidate indexes are 16-bit.
  uint16_t startDisplayIndex() override { return static_cast<uint16_t>(m_candView->visibleRange().location); }
  ZvRange visibleRange() override { return m_candView->visibleRange(); }
  ZvRange rangeForIndex(uint16_t index) override;
  ZvRect rectForCellAtIndex(uint16_t index) override;

  VoHorizCandView *candView() const { return m_candView.get(); }
  VoHorizCandLabel *label() const { return m_label.get(); }
  VoHeartBeatImageView *cautionImage() const { return m_cautionImage.get(); }
  // The preferences "input_codeSystem" (default 1) and `candShortcut`.
  void setCodeSystem(int system) { m_codeSystem = system; }
  int codeSystem() const { return m_codeSystem; }
  // Only stores the value; nothing is laid out or repainted here.
  void setCandShortcut(uint8_t v) { m_candShortcut = v; }

 private:
  // These members are destroyed before the base's window. A view that another owner keeps longer
  // must not go on using its bare pointer to this controller.
  std::shared_ptr<VoHorizCandView> m_candView;
  std::shared_ptr<VoHorizCandLabel> m_label;
  std::shared_ptr<VoHeartBeatImageView> m_cautionImage;
  int m_codeSystem = 1;
  uint8_t m_candShortcut = 0;
};

// The controllers of the process, handed out by list and window type.
class VoCandPalette {
 public:
  VoCandPalette();
  // The palette keeps ownership: callers must not delete the result or use it after the palette is
  // gone.
  VoCandWindowController *controllerForType(VoCandListType listType, VoCandWindowType windowType) const;
  // The scrolling and smart-history windows register their controllers.
  void setScrollCandController(std::unique_ptr<VoCandWindowController> c) { m_scroll = std::move(c); }
  // Registering again destroys the controller held before, so pointers to it that were handed out
  // earlier become invalid.
  void setSmartRirekiController(std::unique_ptr<VoCandWindowController> c) { m_smart = std::move(c); }
  VoHorizCandController *horizCandController() const { return m_horiz.get(); }

 private:
  // Both are null until their windows register, unlike the one-line controller, which has no
  // setter and belongs to the palette itself.
  std::unique_ptr<VoCandWindowController> m_scroll, m_smart;
  std::unique_ptr<VoHorizCandController> m_horiz;
};

#endif
