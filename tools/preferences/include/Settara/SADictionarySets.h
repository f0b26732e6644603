// The Dictionary panel without a screen: the built-in main and NLP check boxes, the
// user-dictionary pop-up, and the table of expert dictionaries with their conversion set
// ("basic"), prediction set ("suisoku") and option slots. Every change is written at once.
// Main thread only.
#ifndef SETTARA_SA_DICTIONARY_SETS_H
#define SETTARA_SA_DICTIONARY_SETS_H

#include "Settara/SAFileChoiceMenu.h"
#include "Settara/SAPanel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kSADictionaryPasteboardType = "SADictionaryPasteboardType";

struct SADictionaryRow {
  std::string path;  // parameterised; identifies the row
  uint16_t type = 0;  // 3 expert, 6 NLP expert
  std::string typeName;
  std::optional<std::string> name;
  bool added = false, basic = false, suisoku = false;
};

class SADictionaryController : public SAPanelController {
 public:
  explicit SADictionaryController(const ZvPlistValue &info);

  void setupItems() override;

  // Check boxes and pop-up.
  bool mainOn() const { return m_mainOn; }
  bool nlpOn() const { return m_nlpOn; }
  void changeMain(bool on);
  void changeNlp(bool on);
  const std::vector<SAMenuItem> &userItems() const { return m_userItems; }
  size_t selectedUserItem() const { return m_userSelected; }
  // The user picked an item; true when the open panel is needed (the Other item).
  bool changeUser(size_t index);
  std::string userOpenPanelDirectory() const;  // the tag -2 item's folder, or empty
  void userOpenPanelDidEnd(const std::optional<std::string> &path);
  static bool shouldEnableURL(const std::string &url);

  // Table.
  const std::vector<SADictionaryRow> &rows() const { return m_rows; }
  // Column values: nullopt is no value.
  std::optional<ZvPlistValue> objectValue(const std::string &column, size_t row);
  void setObjectValue(const ZvPlistValue &value, const std::string &column, size_t row);
  // Whether a check box is drawn in the cell.
  bool drawsCheckBox(const std::string &column, size_t row) const;
  bool canAddDictionary(size_t row, const std::string &set);

  const std::vector<size_t> &selection() const { return m_selection; }
  void selectRows(std::vector<size_t> rows);  // the table's selection changed
  bool removeEnabled() const { return m_removeEnabled; }
  void updateButtons();

  // The open panel of add ended with these files (absolute paths). An expert dictionary
  // becomes a row; a user dictionary becomes the user dictionary; anything else is refused
  // with an alert that says why.
  void addFiles(const std::vector<std::string> &paths);
  // The open panel of add: where it starts and the extensions it offers.
  static std::string addPanelDirectory();
  static const std::vector<std::string> &addPanelExtensions();
  void remove();
  void up();
  void down();

  // Drag reorder.
  std::vector<uint8_t> writeRows(const std::vector<size_t> &indexes) const;
  bool validateDrop(bool fromSameTable, bool above, const std::string &type) const;
  bool acceptDrop(const std::vector<uint8_t> &data, size_t row);

  void saveDictionaryExpt();
  void saveDictionarySuisoku();
  void saveDictionaryList();
  void saveDictionaryAdditions();

  static std::string typeName(uint16_t kind, const std::string &path);
  static const std::vector<std::string> &availableExtensions();
  static std::string displayNameAtPath(const std::string &path);
  static std::vector<SADictionaryRow> dictionariesInDirectory(const std::string &folder);
  static std::optional<SADictionaryRow> dictionaryForFile(const std::string &path);
  static std::string builtInMainDictionary();
  static std::string builtInNlpMainDictionary();

  // Sheets and sounds (the window layer shows them; tests record them).
  // An alert sheet: the string-table keys of its title and message, and their texts (an
  // empty message when the table has none).
  std::function<void(const std::string &titleKey, const std::string &messageKey, const std::string &title,
                     const std::string &message, const std::string &button)>
      onAlert;
  std::function<void()> onBeep;
  std::function<void()> onReload;  // the table's rows or selection changed
  std::function<void()> onUserChanged;  // the user-dictionary pop-up's items or selection changed

 private:
  void addToUserDictionariesPopUp(const std::string &folder, const std::string &suffixKey);
  void selectStoredUser();
  std::string storedUserDictionary();  // expanded; empty for none
  std::vector<std::string> pathsWhere(bool (*pick)(const SADictionaryRow &)) const;
  void alert(const std::string &titleKey, const std::string &messageKey);
  // Tells why a file chosen with add cannot be added.
  void refuseFile(const std::string &path, uint16_t kind);
  void reload();

  bool m_mainOn = false, m_nlpOn = false;
  std::vector<SAMenuItem> m_userItems;
  size_t m_userSelected = 0;
  std::vector<SADictionaryRow> m_rows;
  std::vector<size_t> m_selection;
  bool m_removeEnabled = false;
};

#endif
