// The scrolling candidate window: the candidates of a clause ten to a page in a scroll view
// (a column for horizontal text, a row right to left for vertical text), with a label, a
// position or code indicator, a toolbar strip with the action pop-up, a radical row and the
// caution image; it drives the word-information and dictionary lookup side windows and the
// caution tooltip. Main thread only.
#ifndef VO_SCROLL_CAND_H
#define VO_SCROLL_CAND_H

#include "VoCandControls.h"
#include "VoCandWindows.h"
#include "VoDictWindow.h"
#include "VoTkwWindow.h"

#include <memory>
#include <string>

// What the scrolling window asks of its target besides the base's messages: a search of an
// additional dictionary (a parameterised path; null client) answering 3 or 4 on failure.
class VoScrollCandTarget {
 public:
  virtual ~VoScrollCandTarget() = default;
  virtual int32_t addCandListFrom(const std::string &parameterisedPath, void *client) = 0;
};

// The toolbar strip: lines along its top and bottom edges.
class VoScrollCandToolbar : public ZvView {
 public:
  using ZvView::ZvView;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
};

// The label and the indicator: with an action, a press runs it at once.
class VoScrollCandLabel : public VoLabelField {
 public:
  using VoLabelField::VoLabelField;
};

class VoScrollCandController;

// The scrolling window's panel: closing it tells the controller first.
class VoScrollCandWindow : public VoCandWindow {
 public:
  VoScrollCandWindow(const ZvRect &contentRect, VoScrollCandController *owner) : VoCandWindow(contentRect), m_owner(owner) {}
  void close() override;
  void detach() { m_owner = nullptr; }

 private:
  VoScrollCandController *m_owner;
};

class VoScrollCandController : public VoCandWindowController {
 public:
  VoScrollCandController();
  ~VoScrollCandController() override;

  VoCandWindowType type() const override { return kVoCandWindowScroll; }
  // Base setup, then the code notation (Shift_JIS when "input_codeSystem" is 0, else
  // Unicode) and the view's scroll type from `candScroll`.
  void setup(const _VoPrefRec *pref, const std::optional<ZvFont> &clientFont) override;
  void setCandList(std::shared_ptr<VoCandList> list) override;
  ZvRect rectForCellAtIndex(uint16_t index) override;
  // Base showAt, then the tooltip follows.
  bool showAt(ZvPoint point, bool vertical, double lineHeight, int level) override;
  void candListDidChangeSelection() override;
  void calcList() override;
  void layoutH(ZvPoint p) override;
  void layoutV(ZvPoint p) override;
  void layout(ZvPoint p) override;
  void decideWindowPosition(ZvPoint p, double lineHeight) override;
  void updateLabel() override;
  void updateIndicator() override;
  void updateCaution() override;
  uint16_t startDisplayIndex() override { return m_candView->visibleStart(); }
  ZvRange visibleRange() override;
  ZvRange rangeForIndex(uint16_t index) override;
  void toggleInfo();
  void closeInfo();
  void setAdditionalDictionaryMenu(std::shared_ptr<VoMenuModel> menu);
  // Whether an additional-dictionary item is enabled.
  bool validateAdditionalSearchItem() const;
  void candViewChangedSelectedIndex(uint16_t index, bool byUser) override;
  bool isDicSearchTarget() const override;
  void cancelSearch();
  void candDicCheckerDidFinishCheck(VoCandDicChecker *checker) override;
  void candDicCheckerDidSearch(VoCandDicChecker *checker, const VoDCSInfo &info, uint16_t index) override;
  void close() override;

  // Added operations.
  void windowWillClose();
  void showTkw();
  void hideTkw();
  void showTkwSoon();
  void hideTkwSoon();
  void deferredShowTkw();
  void deferredHideTkw();
  void dictionarySearch();
  void deferredDictionarySearch();
  void closeDictionarySearch();
  void deferredCloseDictionarySearch();
  void updateToolTip();
  void updateActionPopUp();
  void addExpDicItemForMenu(VoMenuModel &menu, const std::string &path, const std::optional<std::u16string> &suffix,
                            bool separator);
  void addExpDicItemForMenuInDirectory(VoMenuModel &menu, const std::string &path, const std::optional<std::u16string> &suffix) {
    addExpDicItemForMenu(menu, path, suffix, true);
  }
  void performAdditionalSearch(const VoMenuModelItem &sender);
  void changeCodeType();

  // Parts, for the session and tests.
  VoCandView *candView() const { return m_candView.get(); }
  VoCandScrollView *scrollView() const { return m_scrollView.get(); }
  VoScrollCandLabel *label() const { return m_label.get(); }
  VoScrollCandLabel *indicator() const { return m_indicator.get(); }
  VoPopUpButton *actionPopUp() const { return m_actionPopUp.get(); }
  VoPopUpButton *radicalPopUp() const { return m_radicalPopUp.get(); }
  VoLabelField *radicalLabel() const { return m_radicalLabel.get(); }
  ZvView *radicalOptions() const { return m_radicalOptions.get(); }
  VoScrollCandToolbar *toolBar() const { return m_toolBar.get(); }
  VoHeartBeatImageView *cautionImage() const { return m_cautionImage.get(); }
  VoTkwWindowController *tkwController() const { return m_tkwController.get(); }
  VoDictWindowController *dictController() const { return m_dictController.get(); }
  uint8_t codeType() const { return m_codeType; }
  bool hasPendingTimer() const { return m_deferredTimer != 0; }
  double minWidth() const { return m_minWidth; }

 private:
  void invalidateTimer();
  void schedule(std::chrono::milliseconds delay, void (VoScrollCandController::*action)());
  bool menuIsOpen();
  void layoutToolbar();
  void layoutFrames(bool vertical);
  void buildRadicalPopUp();
  static int codeSystem();

  uint64_t m_deferredTimer = 0;
  std::shared_ptr<VoCandView> m_candView;
  std::shared_ptr<VoCandScrollView> m_scrollView;
  double m_minWidth = 0;
  std::unique_ptr<VoTkwWindowController> m_tkwController;
  std::unique_ptr<VoDictWindowController> m_dictController;
  uint8_t m_codeType = 0;
  std::shared_ptr<VoScrollCandLabel> m_label, m_indicator;
  std::shared_ptr<VoPopUpButton> m_radicalPopUp;
  std::shared_ptr<VoLabelField> m_radicalLabel;
  std::shared_ptr<ZvView> m_radicalOptions;
  std::shared_ptr<VoScrollCandToolbar> m_toolBar;
  std::shared_ptr<VoHeartBeatImageView> m_cautionImage;
  std::shared_ptr<VoPopUpButton> m_actionPopUp;
  uint8_t m_candShortcut = 0;
  bool m_closing = false;
};

// Writes a code point with a format from a string table that holds one integer conversion
// ("%X", "%04X", "%x", "%d", "%u" with flags 0 and a width); other formats give "U+%04X".
std::u16string VoFormatCodePoint(const std::string &format, uint32_t value);

#endif
