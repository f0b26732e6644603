// The postal palette Zipwell: postal codes to addresses and back over the engine's postal
// dictionary. ZWAdrRecord is one row, PostalPreferences the output settings and their
// window, ZipwellController the palette. Main thread only, except identifier() and name().
#ifndef ZIPWELL_H
#define ZIPWELL_H

#include "QELPostDic.h"
#include "VoInputPalette.h"
#include "ZvFileCoordinator.h"
#include "Votra/VoPreferences.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZWPaletteUI;
class PostalPreferencesUI;

inline constexpr const char *kZipwellDefaultsDomain = "jp.pellavorni.Zorivane2.Tilehost";

// Fills "%@" and "%d" placeholders in order ("%%" stays "%").
std::string ZWFormat(const std::string &format, const std::vector<std::string> &arguments);

class PostalPreferences {
 public:
  static PostalPreferences &postalPreferences();
  ~PostalPreferences();
  // Drops the shared instance and its defaults (tests).
  static void resetForTesting();

  bool postalMark() const;
  bool postalHyphen() const;
  long punctuation() const;
  long suffix() const;
  bool suppressPrefecture() const;
  std::array<uint8_t, 6> prefectures() const;
  void setPostalMark(bool on);
  void setPostalHyphen(bool on);
  void setPunctuation(long value);
  void setSuffix(long value);
  void setSuppressPrefecture(bool on);

  std::string punctuationString() const;
  std::string suffixString() const;
  std::string outputFormat() const;
  std::string postCodeFormat() const;
  // The code as the palette's list writes it: always with the hyphen, the mark as set.
  std::string postCodeDisplayFormat() const;
  uint16_t pathMode() const { return suppressPrefecture() ? 0x81 : 0x80; }
  std::string sample() const;

  // The check-box matrix: 47 cells, cell n-1 for prefecture n.
  std::vector<bool> &prefectureCells() { return m_cells; }
  void windowDidLoad();
  void changePrefecture();
  void allOn();
  void allOff();
  void setVersion(const std::string *version);
  const std::string &versionText() const { return m_version; }
  void showByParent(ZvWindow *parent);
  ZvWindow *window() { return m_window.get(); }
  void close() {
    if (m_window) m_window->close();
  }
  std::string localizedStringForKey(const std::string &key) const;
  // The window's Qt controls (null without a Qt backend).
  PostalPreferencesUI *ui() const { return m_ui.get(); }

  VoPreferences &defaults() const { return *m_defaults; }

 private:
  PostalPreferences();
  void didChange();
  void storeCells(const std::vector<bool> &cells);
  std::unique_ptr<VoPreferences> m_defaults;
  std::vector<bool> m_cells;
  std::string m_version;
  std::unique_ptr<ZvWindow> m_window;
  std::unique_ptr<PostalPreferencesUI> m_ui;
};

class ZWAdrRecord {
 public:
  // Null when node or dictionary is missing or the address data cannot be read.
  static std::unique_ptr<ZWAdrRecord> adrRecordWithAdrCode(XQVAdrCode *node, uint16_t mode, QPostDic *dic);
  ZWAdrRecord() = default;
  std::unique_ptr<ZWAdrRecord> copy() const { return std::make_unique<ZWAdrRecord>(*this); }

  const uint8_t *code() const { return m_code.data(); }
  uint16_t mode() const { return m_mode; }
  std::string hyoki() const;
  std::string yomi() const;
  std::string postCode() const;
  // The code as the list shows it, in its usual written form (three digits, a hyphen, four
  // digits; the postal mark as set); empty for a record that is no address end.
  std::string displayPostCode() const;
  bool isAddressEnd() const { return m_data.szPostCode_7[0] != 0; }
  bool isEqual(const ZWAdrRecord &other) const;
  bool isEqualByCode(const ZWAdrRecord &other) const { return isMatchToCode(other.code()); }
  bool isMatchToCode(const uint8_t *code) const;
  // The old province that tells the Hokkaido districts 上川郡 and 中川郡 apart; "" for none.
  std::string oldKokumei(QPostDic *dic) const;
  const QAdrData &data() const { return m_data; }

 private:
  std::array<uint8_t, 8> m_code{};
  uint16_t m_mode = 0;
  QAdrData m_data{};
};

// The client's input session that text goes to: the one set (tests), else the input
// method's remote-input session when it answers.
class ZWInputSession {
 public:
  virtual ~ZWInputSession() = default;
  virtual void inputText(const std::string &text) = 0;
  static ZWInputSession *current();
  static void setCurrent(ZWInputSession *session);
};

// Views of the palette window built in code.
class ZWSearchField : public VoPaletteView {
 public:
  using VoPaletteView::VoPaletteView;
  bool needsPanelToBecomeKey() const override { return true; }
};
class ZWButton : public VoPaletteView {
 public:
  using VoPaletteView::VoPaletteView;
  std::function<void()> action;
  bool enabled = true;
  void mouseDown(const ZvEvent &) override { performClick(); }
  void performClick() {
    if (enabled && action) action();
  }
};

class ZipwellController : public VoInputPaletteController, public ZvFilePresenter {
 public:
  ZipwellController();
  ~ZipwellController() override;

  bool initWithWindow(std::unique_ptr<ZvWindow> window) override;
  std::unique_ptr<ZvWindow> windowFromNib(const std::string &nibName) override;
  void windowDidLoad() override;
  void windowWillClose() override;
  void display() override;
  void searchForKey(const ZvPlistValue &key) override;
  bool respondsToCommand(const std::string &selector) const override;
  void performCommand(const std::string &selector) override;

  void search(const std::u16string &key);
  void setAdrList(XQVAdrList *list, uint16_t mode, const uint8_t *selectCode = nullptr);
  const ZWAdrRecord *selectedRecord() const;
  const std::vector<std::unique_ptr<ZWAdrRecord>> &records() const { return m_records; }
  int selectedRow() const { return m_selectedRow; }
  void selectRow(int row);
  uint16_t mode() const { return m_mode; }
  bool canBack() const { return m_canBack; }
  bool canForward() const { return m_canForward; }
  const std::u16string &searchKey() const { return m_searchKey; }
  void updateStatus();
  void preferencesDidChange();
  void back();
  void forward();
  void send();
  void sendPostCode();
  void sendAddress();
  void sendString(const std::string &text);
  void preference();
  // Segment 0 goes back, segment 1 forward.
  void navigate(int segment);
  // A double click on a row of the result table.
  void doubleAction() { forward(); }
  // Sorts the records by a column's text (the selected record stays selected).
  void sortRecords(const std::string &column, bool ascending);
  std::string columnText(const ZWAdrRecord &record, const std::string &column) const;
  // Whether the control with this action (and segment, for navigate:) is enabled.
  bool validateAction(const std::string &action, int segment = -1) const;
  // Dragged text: entering logs; a drop searches the text (false without one).
  void draggingEntered();
  bool performDragOperation(const std::string *text);
  // The views that stand for the search field and the buttons (post code, address, both,
  // settings).
  ZvView *searchFieldView() const { return m_searchField.get(); }
  ZvView *buttonView(int index) const;
  // The palette's Qt controls (null without a Qt backend).
  ZWPaletteUI *ui() const { return m_ui.get(); }
  std::string displayHyokiOfRecord(const ZWAdrRecord &record) const;
  double hyokiColumnWidth() const { return m_hyokiWidth; }

  const std::string &indicator() const { return m_indicator; }
  const std::string &postCodeText() const { return m_postCode; }
  const std::string &addressYomiText() const { return m_addressYomi; }
  const std::string &addressText() const { return m_address; }
  bool postCodeButtonEnabled() const { return m_postCodeButton && m_postCodeButton->enabled; }
  bool addressButtonEnabled() const { return m_addressButton && m_addressButton->enabled; }
  bool inputButtonEnabled() const { return m_inputButton && m_inputButton->enabled; }

  // Mounting (the file presenter of the dictionary).
  bool isValid() const { return m_postDic && m_mounted; }
  bool isMounted() const { return m_mounted; }
  bool isRelinquished() const { return m_relinquished; }
  const std::string &dicURL() const { return m_dicURL; }
  bool mount(const std::string &path);
  bool unmount();
  bool remount();
  void relinquishedDictionary() { unmount(); }
  void reaquiredDictionary();
  // Presenter messages; reacquirer runs the given block when the other process is done.
  std::string presentedItemURL() const override { return m_dicURL; }
  void relinquishPresentedItemToWriter(const Reacquirer &reacquirer) override;
  void relinquishPresentedItemToReader(const Reacquirer &reacquirer) override;
  void presentedItemDidChange() override;
  void presentedItemDidMoveToURL(const std::string &url) override;
  void accommodatePresentedItemDeletion(const std::function<void(int error)> &completionHandler) override;
  static std::string standardPostalDictionary();

 private:
  void relinquish(const char *what, const Reacquirer &reacquirer);
  void moveRow(int delta);
  XQVAdrList *searchKinds(const std::u16string &key, std::initializer_list<uint16_t> kinds);
  void showTopLevel(bool beep);
  void setSettingsVersion();

  std::shared_ptr<ZWSearchField> m_searchField;
  std::shared_ptr<ZWButton> m_postCodeButton, m_addressButton, m_inputButton, m_preferenceButton;
  std::unique_ptr<ZWPaletteUI> m_ui;
  std::string m_indicator = "-/-", m_postCode, m_addressYomi, m_address;
  std::string m_dicURL;
  QPostDic *m_postDic = nullptr;
  XQVAdrList *m_adrList = nullptr;
  uint16_t m_mode = 0;
  bool m_canBack = false, m_canForward = false;
  std::vector<std::unique_ptr<ZWAdrRecord>> m_records;
  std::u16string m_searchKey;
  bool m_relinquished = false, m_mounted = false;
  int m_selectedRow = -1;
  double m_hyokiWidth = 128;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

#endif
