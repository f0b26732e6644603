// Smart filters: the filter dictionary, LXFilterList (the stored list of one dictionary
// kind in the tool's own user defaults) and the filter editor LXFilterPanelController.
//
// Main thread only; the lists are not locked.
#ifndef LX_FILTER_H
#define LX_FILTER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LXRule.h"
#include "ZvPlist.h"
#include "ZvPredicate.h"

// Keys of a filter dictionary.
inline constexpr const char *kLXFilterName = "name";
inline constexpr const char *kLXFilterPredicateRows = "predicateRows";
inline constexpr const char *kLXFilterArchivedPredicate = "predicate";
inline constexpr const char *kLXFilterPredicateFormat = "predicateFormat";
inline constexpr const char *kLXFilterPredefinedFilter = "predifinedFilter";

// The in-process notification sent when filters changed; its object is the changed
// filter's dictionary (ZvPlistValue *) or null.
inline constexpr const char *kLXFilterChangeNotification = "FilterChange";

// The dictionary tool's defaults domain.
inline constexpr const char *kLXApplicationIdentifier = "jp.pellavorni.Zorivane2.Lexwright";

// A filter: a property-list dictionary. Lists hold shared filters so that "that very
// filter" is the pointer.
using LXFilter = std::shared_ptr<ZvPlistValue>;

// The text of a key of the tool's string tables ("Localizable", then "recordPredicates").
std::u16string LXFilterLocalizedString(const std::string &key);

class LXFilterList {
 public:
  // "UserDicFilters" (2), "ExptDicFilters" (3 and 6), else none.
  static std::optional<std::string> keyForDicType(int dicType);
  // The shared list of the kind's key (read from the defaults when first asked); none for
  // a kind without key.
  static LXFilterList *sharedFilterListForDicType(int dicType);
  // Forgets the shared lists (tests that change the home folder).
  static void resetForTesting();

  size_t count() const { return m_list.size(); }
  const std::vector<LXFilter> &list() const { return m_list; }
  long indexOfFilter(const ZvPlistValue &filter) const;  // -1: not found
  const std::string &saveKey() const { return m_saveKey; }
  void setSaveKey(const std::string &key) { m_saveKey = key; }

  void addFilter(const LXFilter &filter);
  void removeFilter(const LXFilter &filter);  // every equal entry
  void removeFilterAtIndex(size_t index);
  // index -1 or not below the count appends.
  void replaceFilterAtIndex(long index, const LXFilter &filter);
  // Drops other entries with the filter's name (not written).
  void removeDuplicatedNameFilter(const LXFilter &filter);
  void read();
  bool write();

  static LXFilter filter();  // named "kSTR_UntitledFilter"
  static LXFilter filterWithName(const std::u16string &name);
  // The unarchived "predicate", else the parsed "predicateFormat"; nothing substituted.
  static std::optional<ZvPredicate> predicateFromFilterDictionary(const ZvPlistValue &filter);

 private:
  std::vector<LXFilter> m_list;
  std::string m_saveKey;
};

// The filter editor. One controller is shared by the application; a window (or a test)
// runs it through runModal and ends it with ok() or cancel().
class LXFilterPanelController {
 public:
  LXFilterPanelController();
  static LXFilterPanelController &filterPanelController();

  uint16_t dicType() const { return m_dicType; }
  void setDicType(uint16_t type);
  void setFilter(const LXFilter &filter);
  const LXFilter &filter() const { return m_filter; }
  const LXFilter &originalFilter() const { return m_originalFilter; }
  const std::u16string &title() const { return m_title; }
  void setTitle(const std::u16string &t) { m_title = t; }

  // Sets the filter, runs the panel and answers whether it ended with OK.
  bool editFilter(const LXFilter &filter);

  // The name field changed.
  void setName(const std::u16string &name);
  std::u16string name() const;
  bool isOKEnabled() const { return m_okEnabled; }

  void ok();
  void cancel();
  void updateButtons();
  void archiveFilter();
  bool checkDuplicatedName() const;  // true: the name is free

  LXRuleEditorDelegate &ruleDelegate() { return m_delegate; }
  LXRuleEditor &ruleEditor() { return m_editor; }
  long returnCode() const { return m_returnCode; }

  // The window side: runModal shows the panel until ok/cancel end it; askOverwrite shows
  // the duplicate-name alert and calls back with true for Overwrite; close hides it.
  std::function<void(LXFilterPanelController &)> runModal;
  std::function<void(const std::u16string &message, std::function<void(bool overwrite)>)> askOverwrite;
  std::function<void()> endEditing, close;

 private:
  void endPanel(long code);

  uint16_t m_dicType = 2;
  LXFilter m_filter, m_originalFilter;
  std::u16string m_title;
  LXRuleEditorDelegate m_delegate;
  LXRuleEditor m_editor;
  bool m_okEnabled = false;
  long m_returnCode = 0;
};

// The filter commands of the application and the filter list: a new filter for a kind
// (2 when none), editing and deleting a user filter (predefined ones and groups answer
// false: beep). Each posts kLXFilterChangeNotification.
bool LXNewFilter(std::optional<uint16_t> dicType);
bool LXEditFilter(uint16_t dicType, const LXFilter &filter);
bool LXDeleteFilter(uint16_t dicType, const LXFilter &filter);
// Renames a user filter in place and writes the list; false (beep) without a list.
bool LXRenameFilter(uint16_t dicType, const LXFilter &filter, const std::u16string &name);

#endif
