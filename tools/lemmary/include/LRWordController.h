// The word register's application: the word being edited, the list of user dictionaries
// with the current one, the connection on which the input method hands over a word, and
// the two tabs (register and find) as models the window shows.
//
// Everything but setParameter runs on the main thread; setParameter only posts the
// parameter to the main run loop.
#ifndef LR_WORD_CONTROLLER_H
#define LR_WORD_CONTROLLER_H

#include "LRDictionary.h"
#include "LRRecord.h"
#include "LXError.h"
#include "ZvIpcObject.h"
#include "ZvPlist.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kLemmaryBundleIdentifier = "jp.pellavorni.Zorivane2.Lemmary";
inline constexpr const char *kLemmaryConnectionName = "jp.pellavorni.Zorivane2.Lemmary";
inline constexpr const char *kLemmaryProtocol = "LRWordRegister";
inline constexpr const char *kLRCurrentDictionariDidChange = "LRCurrentDictionariDidChange";
inline constexpr const char *kLRHinshiSelectorKey = "Hinshi Selector";
// The help page (below the shipped data folder); its anchors are "lemmary_<tab>".
inline constexpr const char *kLRHelpPage = "dictionary/help/lemmary.html";

// Modifier flags of a key equivalent.
enum : unsigned {
  kLRShiftKeyMask = 1u << 17,
  kLRControlKeyMask = 1u << 18,
  kLRAlternateKeyMask = 1u << 19,
  kLRCommandKeyMask = 1u << 20,
};

// The shortcut a part-of-speech button shows while Command is held: ⌃⌥⇧⌘ in that order
// for the flags present, then the key; empty without a key.
std::u16string LRShortCutString(const std::u16string &keyEquivalent, unsigned modifierMask);

// A button of the part-of-speech grid.
struct LRGridCell {
  std::u16string title;  // display name
  std::u16string keyEquivalent;
  unsigned modifierMask = kLRCommandKeyMask;
};
// The grid as the window lays it out (row by row).
const std::vector<LRGridCell> &LRHinshiGrid();
inline constexpr int kLRGridColumns = 3;

// What the tabs ask of the window. The defaults answer "no".
class LRAlerts {
 public:
  virtual ~LRAlerts() = default;
  // Status 6000: true registers anyway (the alternate button).
  virtual bool confirmRegister(const LXError &) { return false; }
  virtual void showError(const LXError &) {}
  virtual void activate() {}
  virtual void changed() {}  // fields, list, pop-up or tab to redisplay
};

class LRWordController;

// The register tab.
class LRLemmary {
 public:
  explicit LRLemmary(LRWordController &owner) : m_owner(owner) {}
  void didSelect();
  void didUnselect() { m_matrixEnabled = false; }
  void setupHinshi();
  void updateHinshi();
  void setupFields();
  void updateButtons() { m_registerEnabled = canRegister(); }
  bool canRegister() const;
  std::optional<std::u16string> hinshiHint() const;

  int64_t hinshiType() const { return m_hinshiType; }
  void setHinshiType(int64_t type);
  void hinshiTypeAction(int64_t tag);
  void hinshiMatrixAction(int cell);
  void hinshiBrowserAction(std::optional<size_t> category, std::optional<size_t> row);
  enum class Field { Yomi, Hyoki, Comment };
  void controlTextDidChange(Field field, const std::u16string &text);
  void performRegister();

  // What the window shows.
  const std::u16string &yomiText() const { return m_yomi; }
  const std::u16string &hyokiText() const { return m_hyoki; }  // glyph-info form
  const std::u16string &commentText() const { return m_comment; }
  const std::u16string &statusText() const { return m_status; }
  std::optional<std::u16string> hintText() const { return hinshiHint(); }
  bool registerEnabled() const { return m_registerEnabled; }
  bool matrixEnabled() const { return m_matrixEnabled; }
  std::optional<int> selectedCell() const { return m_cell; }
  std::optional<size_t> browserCategory() const { return m_category; }
  std::optional<size_t> browserRow() const { return m_row; }
  int64_t selectorTab() const { return m_selectorTab; }

 private:
  int32_t registerRecord();
  LRWordController &m_owner;
  int64_t m_hinshiType = 0, m_selectorTab = 0;
  std::u16string m_yomi, m_hyoki, m_comment, m_status;
  bool m_registerEnabled = false, m_matrixEnabled = false;
  std::optional<int> m_cell;
  std::optional<size_t> m_category, m_row;
};

// The find tab.
class LRWordFinder {
 public:
  explicit LRWordFinder(LRWordController &owner) : m_owner(owner) {}
  void didSelect() { currentDictionaryDidChange(); }
  void didUnselect() {}
  void currentDictionaryDidChange();
  void controlTextDidChange(const std::u16string &text);
  bool canSearch() const;
  std::u16string statusMessage() const;
  void search();
  void selectRow(std::optional<size_t> row);
  void deleteSelected();
  void updateFields();

  const std::vector<LRRecord> &foundRecords() const { return m_found; }
  std::optional<size_t> selectedRow() const { return m_selected; }
  const std::u16string &yomiText() const { return m_yomi; }
  const std::u16string &messageText() const { return m_message; }
  bool searchEnabled() const { return canSearch(); }
  int32_t status() const { return m_statusCode; }

 private:
  LRWordController &m_owner;
  std::vector<LRRecord> m_found;
  std::optional<size_t> m_selected;
  std::u16string m_yomi, m_message;
  int32_t m_statusCode = 0;
};

class LRWordController {
 public:
  struct PopUpItem {
    std::u16string title;
    std::shared_ptr<LRDictionary> dictionary;  // null for "No user dictionary"
  };

  explicit LRWordController(LRAlerts *alerts = nullptr);
  ~LRWordController();
  LRWordController(const LRWordController &) = delete;
  LRWordController &operator=(const LRWordController &) = delete;

  static LRWordController *controller();
  static std::shared_ptr<LRDictionary> currentDictionary();

  // Start: the engine, the preferred dictionary, the list, the connection, the first tab.
  void applicationDidFinishLaunching();
  void applicationWillBecomeActive() { setupDictionaries(); }
  void applicationWillTerminate();

  void setupDictionaries();
  const std::vector<std::shared_ptr<LRDictionary>> &dictionaries() const { return m_dictionaries; }
  const std::vector<PopUpItem> &popUpItems() const { return m_popUp; }
  bool popUpEnabled() const { return m_popUpEnabled; }
  std::optional<size_t> popUpSelection() const { return m_popUpSelection; }
  void changeCurrentDictionary(size_t index);
  std::shared_ptr<LRDictionary> current() const { return m_current; }
  void setCurrentDictionary(const std::shared_ptr<LRDictionary> &dictionary);

  LRRecord &record() { return m_record; }
  void setRecord(const LRRecord &record) { m_record = record; }

  // The remote entry point (any thread) and its main-thread half.
  void setParameter(const ZvPlistValue &parameter);
  void _setParamter(const ZvPlistValue &parameter);
  bool startConnection();
  bool isServing() const { return m_connection.isServing(); }

  // Tabs.
  void changeFunction(int index);
  const std::string &selectedFunction() const { return m_selectedTab; }
  LRLemmary &registerTab() { return m_register; }
  LRWordFinder &finder() { return m_finder; }
  LRAlerts &alerts() { return m_alerts ? *m_alerts : m_noAlerts; }
  std::string helpAnchor() const { return "lemmary_" + m_selectedTab; }
  // showHelp: the help page at the selected tab's anchor; false when it could not be opened.
  // notOpened(the page's path) comes on another thread when no browser opened it.
  bool showHelp(std::function<void(const std::string &path)> notOpened = nullptr) const;

  // Tests: how many parameters were handled.
  int parametersHandled() const { return m_parameters; }

 private:
  std::shared_ptr<LRDictionary> makeDictionary(const std::string &path,
                                               std::vector<std::shared_ptr<LRDictionary>> &old);
  void dropPresenter(const std::shared_ptr<LRDictionary> &d);

  LRAlerts *m_alerts;
  LRAlerts m_noAlerts;
  LRRecord m_record;
  std::shared_ptr<LRDictionary> m_current;
  std::vector<std::shared_ptr<LRDictionary>> m_dictionaries;
  std::vector<PopUpItem> m_popUp;
  bool m_popUpEnabled = false;
  std::optional<size_t> m_popUpSelection;
  ZvIpcObjectServer m_connection;
  std::string m_selectedTab = "register";
  LRLemmary m_register;
  LRWordFinder m_finder;
  int m_parameters = 0;
  // Parameters posted from the connection's thread reach only a living controller.
  std::shared_ptr<LRWordController *> m_self = std::make_shared<LRWordController *>(this);
};

#endif
