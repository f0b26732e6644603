/*
 * Drives the dictionary settings: the main dictionary switches, a pop-up for the one user
 * dictionary, and a table of expert dictionaries with check boxes. setupItems rebuilds the pop-up
 * and the table from folders and preferences, and later calls change m_rows or m_userItems and
 * store the affected key at once. Paths are stored in parameterized form and expanded before files
 * are touched, so rows are compared by their parameterized path. The selection holds indexes into
 * m_rows, so code that adds, removes or moves rows has to reset it before updateButtons reads it.
 */
#include "Settara/SADictionarySets.h"

#include "QELDicMgr.h"
#include "Settara/SAStrings.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
// returned.
std::string lastComponent(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

std::string folderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A leading dot does not start an extension: ".nndic" yields an empty string, while "a.nndic"
// yields "nndic".
std::string setsExtensionOf(const std::string &path) {
  std::string name = lastComponent(path);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// Falls back to the path as given when realpath fails, for example because the file does not
// exist.
std::string resolved(const std::string &path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

bool exists(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Links are followed first, so the type is read from the target file.
uint16_t kindOf(const std::string &path) { return QDMGetDicType(resolved(path).c_str()); }

// Kinds 3 and 6 are the ones the table accepts; kind 2 is a user dictionary and belongs to the
// pop-up.
bool isExpertKind(uint16_t kind) { return kind == 3 || kind == 6; }

// A folder that is missing or cannot be opened gives an empty list, so callers need no check of
// their own. The order is whatever readdir returns.
std::vector<std::string> listing(const std::string &folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  DIR *dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent *e = readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(dir);
  return names;
}

// Elements that are not strings are dropped, and a value that is not an array gives an empty list.
std::vector<std::string> stringsOf(const ZvPlistValue &v) {
  std::vector<std::string> out;
  if (const auto *a = v.arrayValue())
    for (const ZvPlistValue &e : *a)
      if (const std::string *s = e.stringValue()) out.push_back(*s);
  return out;
}

bool contains(const std::vector<std::string> &list, const std::string &s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

ZvPlistValue arrayOf(const std::vector<std::string> &paths) {
  ZvPlistValue::Array a;
  for (const std::string &p : paths) a.push_back(ZvPlistValue::string(p));
  return ZvPlistValue::array(std::move(a));
}

// Maps "opt1" to "opt4" onto the four option keys, so "opt3" picks keys[2]. Other column names
// give null, which callers use as the test for an option column.
const char *optionKey(const std::string &column) {
  static const char *keys[] = {kVoPrefKeyDictionaryOption1, kVoPrefKeyDictionaryOption2, kVoPrefKeyDictionaryOption3, kVoPrefKeyDictionaryOption4};
  if (column.size() == 4 && column.compare(0, 3, "opt") == 0 && column[3] >= '1' && column[3] <= '4')
    return keys[column[3] - '1'];
  return nullptr;
}

}  // namespace

SADictionaryController::SADictionaryController(const ZvPlistValue &info) : SAPanelController(info) {}

std::string SADictionaryController::builtInMainDictionary() { return VoFileDefaults::standardDataPath() + "/main.dic"; }
std::string SADictionaryController::builtInNlpMainDictionary() {
  return VoFileDefaults::standardDataPath() + "/nlpmain.dic";
}

const std::vector<std::string> &SADictionaryController::availableExtensions() {
  static const std::vector<std::string> e = {"nedic", "nnlpe", "nndic", "nnlpn", "nsdic", "nudic", "ywkedic", "ywknlpe"};
  return e;
}

// Falls back to the home folder when the user dictionary folder is missing or is not a directory.
std::string SADictionaryController::addPanelDirectory() {
  struct stat st;
  std::string folder = VoFileDefaults::userDictionaries();
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : VoFileDefaults::homePath();
}

const std::vector<std::string> &SADictionaryController::addPanelExtensions() { return availableExtensions(); }

// The kind picks the label and the extension picks its ywk variant. Callers building rows pass the
// resolved path, so a link is labelled by the extension of its target.
std::string SADictionaryController::typeName(uint16_t kind, const std::string &path) {
  std::string ext = setsExtensionOf(path);
  switch (kind) {
    case 2: return ext == "ywkudic" ? "ユーザ(ywk)" : "ユーザ辞書";
    case 3: return ext == "ywkedic" ? "専門語(ywk)" : "専門語辞書";
    case 6: return ext == "ywkedic" ? "専門語再変換(ywk)" : "専門語再変換";
    default: return SALocalizedString("kSTR_Unknown");
  }
}

// Builds the name without a known extension, followed by a suffix for the place it lies in. An
// unknown extension stays visible, and dictionaries in the standard and built-in folders get no
// suffix.
std::string SADictionaryController::displayNameAtPath(const std::string &path) {
  std::string expanded = VoFileDefaults::pathByExpandingParameter(path);
  std::string name = lastComponent(expanded);
  std::string ext = setsExtensionOf(expanded);
  // The extra 1 is the dot: "foo.nndic" has 9 characters, less 5 and 1 leaves "foo".
  if (!ext.empty() && contains(availableExtensions(), ext)) name.resize(name.size() - ext.size() - 1);
  std::string folder = folderOf(expanded);
  std::string cloud = VoFileDefaults::iCloudDrivePath();
  if (folder == VoFileDefaults::userDictionaries()) return name + SALocalizedString("kSTR_Personal");
  if (folder == VoFileDefaults::sharedDictionaries()) return name + SALocalizedString("kSTR_Shared");
  // The cloud path is tested for being empty first, because an empty prefix would match every
  // folder. The prefix comparison also accepts subfolders, unlike the exact matches around it.
  if (!cloud.empty() && folder.compare(0, cloud.size(), cloud) == 0) return name + SALocalizedString("kSTR_ICloudDrive");
  if (folder == VoFileDefaults::standardDictionaries() || folder == VoFileDefaults::builtInDictionaries()) return name;
  return name + SALocalizedString("kSTR_Others");
}

// The extension is a cheap first filter; the kind read from the file decides. The row keeps the
// path inside this folder, not the link target, so it still matches the paths stored in the
// preferences.
std::vector<SADictionaryRow> SADictionaryController::dictionariesInDirectory(const std::string &folder) {
  std::vector<SADictionaryRow> rows;
  for (const std::string &n : listing(folder)) {
    if (n[0] == '.') continue;
    std::string full = folder + "/" + n;
    if (!contains(availableExtensions(), setsExtensionOf(full))) continue;
    std::string real = resolved(full);
    uint16_t kind = QDMGetDicType(real.c_str());
    if (!isExpertKind(kind)) continue;
    SADictionaryRow row;
    row.path = VoFileDefaults::pathByParameterizing(full);
    row.type = kind;
    row.typeName = typeName(kind, real);
    row.name = displayNameAtPath(full);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Gives no row for an empty path or for a file that is not an expert dictionary, so setupItems can
// simply leave the entry out.
std::optional<SADictionaryRow> SADictionaryController::dictionaryForFile(const std::string &path) {
  if (path.empty()) return std::nullopt;
  std::string real = resolved(VoFileDefaults::pathByExpandingParameter(path));
  uint16_t kind = QDMGetDicType(real.c_str());
  if (!isExpertKind(kind)) return std::nullopt;
  SADictionaryRow row;
  row.path = VoFileDefaults::pathByParameterizing(path);
  row.type = kind;
  row.typeName = typeName(kind, real);
  row.name = displayNameAtPath(real);
  return row;
}

// Adds the user dictionaries of one folder, told by their kind alone and not by extension. The
// separator goes in only with the first match, so a folder without any leaves no stray line in the
// menu.
void SADictionaryController::addToUserDictionariesPopUp(const std::string &folder, const std::string &suffixKey) {
  bool first = true;
  for (const std::string &n : listing(folder)) {
    std::string full = folder + "/" + n;
    if (kindOf(full) != 2) continue;
    if (first) m_userItems.push_back({std::string(), 0, std::nullopt, true});
    first = false;
    std::string title = n;
    size_t dot = title.find_last_of('.');
    if (dot != std::string::npos && dot != 0) title.resize(dot);
    std::string suffix = suffixKey.empty() ? std::string() : SALocalizedString(suffixKey);
    m_userItems.push_back({title + suffix, 0, full, false});
  }
}

std::string SADictionaryController::storedUserDictionary() {
  // Unset, the engine server mounts the default user dictionary.
  std::string stored = VoFileDefaults::defaultUserDictionary();
  // Setting the key to an empty string is different from leaving it unset: empty means no user
  // dictionary, while unset keeps the default. A value that is not a string counts as empty.
  if (const ZvPlistValue *v = prefs().valueForKey(kVoPrefKeyDictionaryUser)) stored = v->stringValue() ? *v->stringValue() : "";
  return stored.empty() ? std::string() : VoFileDefaults::pathByExpandingParameter(stored);
}

// Index 0 is the "don't use" item and serves as the result when nothing matches. Separators are
// skipped, and the comparison uses expanded paths because the items hold full paths.
void SADictionaryController::selectStoredUser() {
  std::string expanded = storedUserDictionary();
  m_userSelected = 0;
  if (expanded.empty()) return;
  for (size_t i = 0; i < m_userItems.size(); ++i)
    if (!m_userItems[i].separator && m_userItems[i].representedObject == expanded) {
      m_userSelected = i;
      return;
    }
}

// Rebuilds all the panel state from the preferences and the disk. The order matters in the pop-up:
// "don't use" must be item 0, the folders follow, and the "other" item with tag -1 comes last.
void SADictionaryController::setupItems() {
  SAPanelController::setupItems();
  auto stringOn = [this](const char *key) {
    const ZvPlistValue *v = prefs().valueForKey(key);
    if (!v) return true;  // the default: the built-in dictionary's path
    return v->stringValue() && !v->stringValue()->empty();
  };
  m_mainOn = stringOn(kVoPrefKeyDictionaryMain);
  m_nlpOn = stringOn(kVoPrefKeyDictionaryNlp);

  m_userItems.clear();
  m_userItems.push_back({SALocalizedString("kSTR_DontUse"), 0, std::nullopt, false});
  addToUserDictionariesPopUp(VoFileDefaults::userDictionaries(), "kSTR_Personal");
  addToUserDictionariesPopUp(VoFileDefaults::sharedDictionaries(), "kSTR_Shared");
  addToUserDictionariesPopUp(VoFileDefaults::iCloudDriveDictionaries(), "kSTR_ICloudDrive");
  m_userItems.push_back({std::string(), 0, std::nullopt, true});
  selectStoredUser();
  // A user dictionary from elsewhere that the engine uses is shown as such, not as "don't use".
  if (m_userSelected == 0) {
    std::string stored = storedUserDictionary();
    if (!stored.empty() && exists(stored) && kindOf(stored) == 2) {
      // Tag -2 marks the single item for a file outside the listed folders. userOpenPanelDidEnd
      // finds it by this tag to replace it, and userOpenPanelDirectory uses it to choose the
      // starting folder.
      m_userItems.push_back({displayNameAtPath(stored), -2, stored, false});
      m_userSelected = m_userItems.size() - 1;
    }
  }
  m_userItems.push_back({localizedStringForKey("kSTR_Other"), -1, std::nullopt, false});

  m_rows.clear();
  m_selection.clear();
  std::vector<std::string> suisoku = stringsOf(prefs().valueForKey(kVoPrefKeyDictionarySuisoku, ZvPlistValue::array()));
  std::vector<std::string> mount = stringsOf(prefs().valueForKey(kVoPrefKeyDictionaryMount, ZvPlistValue::array()));
  std::vector<std::string> additions = stringsOf(prefs().valueForKey("dictionary_additions", ZvPlistValue::array()));
  std::vector<SADictionaryRow> rows = dictionariesInDirectory(VoFileDefaults::standardDictionaries());
  if (auto emoji = dictionaryForFile(VoFileDefaults::builtInEmojiDictionary())) rows.push_back(*emoji);
  for (const std::string &folder : {VoFileDefaults::userDictionaries(), VoFileDefaults::sharedDictionaries(),
                                    VoFileDefaults::iCloudDriveDictionaries()})
    for (auto &r : dictionariesInDirectory(folder)) rows.push_back(std::move(r));
  // Additions are files the user added by hand. Those that no longer exist, are already listed
  // from a folder, or are not expert dictionaries get no row. The added flag is what later allows
  // a row to be removed.
  for (const std::string &a : additions) {
    std::string p = VoFileDefaults::pathByParameterizing(a);
    std::string expanded = VoFileDefaults::pathByExpandingParameter(p);
    if (!exists(expanded)) continue;
    if (std::any_of(rows.begin(), rows.end(), [&](const SADictionaryRow &r) { return r.path == p; })) continue;
    uint16_t kind = kindOf(expanded);
    if (!isExpertKind(kind)) continue;
    SADictionaryRow row;
    row.path = p;
    row.type = kind;
    row.typeName = typeName(kind, expanded);
    row.name = displayNameAtPath(expanded);
    row.added = true;
    rows.push_back(std::move(row));
  }
  // The check boxes are set last, once all sources are merged, by looking up each row's
  // parameterized path in the stored arrays.
  for (SADictionaryRow &r : rows) {
    r.basic = contains(mount, r.path);
    r.suisoku = contains(suisoku, r.path);
    m_rows.push_back(std::move(r));
  }
  reload();
  updateButtons();
}

// Off is stored as an empty string and not by removing the key, because setupItems reads a missing
// key as on.
void SADictionaryController::changeMain(bool on) {
  m_mainOn = on;
  prefs().setValue(kVoPrefKeyDictionaryMain,
                   ZvPlistValue::string(on ? VoFileDefaults::pathByParameterizing(builtInMainDictionary()) : ""));
}

void SADictionaryController::changeNlp(bool on) {
  m_nlpOn = on;
  prefs().setValue(kVoPrefKeyDictionaryNlp,
                   ZvPlistValue::string(on ? VoFileDefaults::pathByParameterizing(builtInNlpMainDictionary()) : ""));
}

// Returns true only for the "other" item, which has tag -1 and no path; nothing is stored then,
// and the choice is completed by userOpenPanelDidEnd. Separators and indexes out of range change
// nothing.
bool SADictionaryController::changeUser(size_t index) {
  if (index >= m_userItems.size() || m_userItems[index].separator) return false;
  const SAMenuItem &item = m_userItems[index];
  m_userSelected = index;
  if (item.representedObject) {
    prefs().setValue(kVoPrefKeyDictionaryUser, ZvPlistValue::string(VoFileDefaults::pathByParameterizing(*item.representedObject)));
    return false;
  }
  // An item without a path that is not "other" is "don't use", so an empty string is stored to
  // override the default dictionary.
  if (item.tag != -1) {
    prefs().setValue(kVoPrefKeyDictionaryUser, ZvPlistValue::string(""));
    return false;
  }
  return true;
}

std::string SADictionaryController::userOpenPanelDirectory() const {
  for (const SAMenuItem &item : m_userItems)
    if (item.tag == -2 && item.representedObject) return folderOf(*item.representedObject);
  return std::string();
}

bool SADictionaryController::shouldEnableURL(const std::string &url) { return SAFileChoiceMenu::shouldEnableURL(url); }

// Completes the choice of a file, also for addFiles. No path means the panel was cancelled, and
// the selection goes back to what the preferences hold.
void SADictionaryController::userOpenPanelDidEnd(const std::optional<std::string> &path) {
  if (!path) {
    selectStoredUser();
    if (m_userSelected < m_userItems.size() && m_userItems[m_userSelected].tag == -1) m_userSelected = 0;
    return;
  }
  // The earlier item for an outside file goes first, so that at most one is shown. The search
  // starts at 1 because item 0 is "don't use".
  for (size_t i = 1; i < m_userItems.size(); ++i)
    if (m_userItems[i].tag == -2) {
      m_userItems.erase(m_userItems.begin() + static_cast<long>(i));
      break;
    }
  // A file that is already in the menu is selected there instead of being listed twice.
  auto same = std::find_if(m_userItems.begin(), m_userItems.end(),
                           [&](const SAMenuItem &m) { return !m.separator && m.representedObject == *path; });
  if (same != m_userItems.end()) {
    m_userSelected = static_cast<size_t>(same - m_userItems.begin());
  } else {
    auto other = std::find_if(m_userItems.begin(), m_userItems.end(), [](const SAMenuItem &m) { return m.tag == -1; });
    // The new item takes the position of "other" and pushes it down by one, so "other" stays last.
    size_t at = static_cast<size_t>(other - m_userItems.begin());
    m_userItems.insert(m_userItems.begin() + static_cast<long>(at), {displayNameAtPath(*path), -2, *path, false});
    m_userSelected = at;
  }
  prefs().setValue(kVoPrefKeyDictionaryUser, ZvPlistValue::string(VoFileDefaults::pathByParameterizing(*path)));
}

// Supplies the value of one table cell. An option column gives true only in the row whose path is
// stored under that option's key; otherwise the result is empty, as it is for an unknown column or
// row.
std::optional<ZvPlistValue> SADictionaryController::objectValue(const std::string &column, size_t row) {
  if (row >= m_rows.size()) return std::nullopt;
  SADictionaryRow &r = m_rows[row];
  if (column == "name") {
    if (!r.name) r.name = displayNameAtPath(r.path);
    return ZvPlistValue::string(*r.name);
  }
  if (column == "basic") return ZvPlistValue::boolean(r.basic);
  if (column == "suisoku") return ZvPlistValue::boolean(r.suisoku);
  if (column == "type" || column == "typeName") return ZvPlistValue::string(r.typeName);
  if (const char *key = optionKey(column)) {
    const ZvPlistValue *v = prefs().valueForKey(key);
    if (v && v->stringValue() && *v->stringValue() == r.path) return ZvPlistValue::boolean(true);
  }
  return std::nullopt;
}

// Rows of type 6 get no box in the suisoku and option columns, but they can still be put in the
// basic set.
bool SADictionaryController::drawsCheckBox(const std::string &column, size_t row) const {
  if (row >= m_rows.size()) return false;
  if (column == "suisoku" || optionKey(column)) return m_rows[row].type != 6;
  return true;
}

void SADictionaryController::alert(const std::string &titleKey, const std::string &messageKey) {
  std::string title = localizedStringForKey(titleKey);
  std::string message = localizedStringForKey(messageKey, std::optional<std::string>(), identifier()).value_or("");
  if (onAlert) onAlert(titleKey, messageKey, title, message, localizedStringForKey("Confirm"));
}

// The first "%@" in the title is replaced by the file name. Kind 0 is reported as not being a
// dictionary, and other kinds as not being an expert one.
void SADictionaryController::refuseFile(const std::string &path, uint16_t kind) {
  std::string title = localizedStringForKey("kSTR_CannotAddDictionary");
  if (size_t at = title.find("%@"); at != std::string::npos) title.replace(at, 2, lastComponent(path));
  const char *messageKey = kind == 0 ? "kSTR_NotADictionary" : "kSTR_NotAnExpertDictionary";
  if (onAlert) onAlert("kSTR_CannotAddDictionary", messageKey, title, localizedStringForKey(messageKey),
                       localizedStringForKey("Confirm"));
}

// Decides whether a row may join a set, and shows the alert itself when it may not. A row already
// in the set passes before the count, so a full set does not refuse its own members.
bool SADictionaryController::canAddDictionary(size_t row, const std::string &set) {
  if (row >= m_rows.size() || set.empty()) return false;
  const SADictionaryRow &r = m_rows[row];
  if (set == "basic") {
    if (r.basic) return true;
    // Ten is the limit for the set: with 9 checked the tenth is accepted, and with 10 checked the
    // next one is refused.
    if (std::count_if(m_rows.begin(), m_rows.end(), [](const SADictionaryRow &x) { return x.basic; }) >= 10) {
      alert("Invalid", "Overflow error");
      return false;
    }
    // This alert only warns; the row is still accepted.
    if (r.type == 3 && setsExtensionOf(r.path) != "nndic") alert("Note", "Performance Warning");
    return true;
  }
  if (set == "suisoku") {
    if (r.suisoku) return true;
    if (std::count_if(m_rows.begin(), m_rows.end(), [](const SADictionaryRow &x) { return x.suisoku; }) >= 10) {
      alert("Invalid", "Suisoku Overflow error");
      return false;
    }
  }
  return true;
}

void SADictionaryController::setObjectValue(const ZvPlistValue &value, const std::string &column, size_t row) {
  if (row >= m_rows.size()) return;
  double d = 0;
  // A value that is not a number counts as off, and a number other than zero as on.
  bool on = value.numberValue(&d) && d != 0;
  if (column == "basic" || column == "suisoku") {
    // Only switching on is checked, so a row can leave a full set. A refused change returns before
    // anything is modified or saved.
    if (on && !canAddDictionary(row, column)) return;
    if (column == "basic") {
      m_rows[row].basic = on;
      saveDictionaryExpt();
    } else {
      m_rows[row].suisoku = on;
      saveDictionarySuisoku();
    }
  } else if (const char *key = optionKey(column)) {
    // An option key holds a single path, so checking the box in one row takes the option away from
    // the row that had it. The reload at the end redraws both.
    if (on)
      prefs().setValue(key, ZvPlistValue::string(m_rows[row].path));
    else
      prefs().removeValueForKey(key);
  }
  reload();
}

// Collects paths in table order, so the saved arrays follow the order of the rows. The plain
// function pointer accepts only lambdas that capture nothing.
std::vector<std::string> SADictionaryController::pathsWhere(bool (*pick)(const SADictionaryRow &)) const {
  std::vector<std::string> out;
  for (const SADictionaryRow &r : m_rows)
    if (pick(r)) out.push_back(r.path);
  return out;
}

void SADictionaryController::saveDictionaryExpt() {
  prefs().setValue(kVoPrefKeyDictionaryMount, arrayOf(pathsWhere([](const SADictionaryRow &r) { return r.basic; })));
}
void SADictionaryController::saveDictionarySuisoku() {
  prefs().setValue(kVoPrefKeyDictionarySuisoku, arrayOf(pathsWhere([](const SADictionaryRow &r) { return r.suisoku; })));
}
void SADictionaryController::saveDictionaryList() {
  prefs().setValue("dictionary_list", arrayOf(pathsWhere([](const SADictionaryRow &) { return true; })));
}
// With nothing added, the key is removed instead of storing an empty array.
void SADictionaryController::saveDictionaryAdditions() {
  std::vector<std::string> added = pathsWhere([](const SADictionaryRow &r) { return r.added; });
  if (added.empty())
    prefs().removeValueForKey("dictionary_additions");
  else
    prefs().setValue("dictionary_additions", arrayOf(added));
}

// Sorts, drops duplicates and drops rows past the end. updateButtons and remove index m_rows with
// these values without checking them again.
void SADictionaryController::selectRows(std::vector<size_t> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [this](size_t r) { return r >= m_rows.size(); }), rows.end());
  m_selection = std::move(rows);
  updateButtons();
}

// One added row in the selection is enough to enable removal; remove skips the others.
void SADictionaryController::updateButtons() {
  m_removeEnabled = std::any_of(m_selection.begin(), m_selection.end(), [this](size_t r) { return m_rows[r].added; });
}

void SADictionaryController::reload() {
  if (onReload) onReload();
}

// Sorts each file into one of four cases: already listed, user dictionary, refused, or new row.
// Listed and new rows become the selection; if there are none, the old selection stays.
void SADictionaryController::addFiles(const std::vector<std::string> &paths) {
  std::vector<size_t> select;
  bool appended = false;
  for (const std::string &file : paths) {
    // The path is brought into the stored form before the comparison, since a raw path would not
    // match a row that is already present.
    std::string p = VoFileDefaults::pathByParameterizing(VoFileDefaults::stringByAbbreviatingWithTildeInPath(file));
    auto same = std::find_if(m_rows.begin(), m_rows.end(), [&](const SADictionaryRow &r) { return r.path == p; });
    if (same != m_rows.end()) {
      select.push_back(static_cast<size_t>(same - m_rows.begin()));
      continue;
    }
    std::string real = resolved(file);
    uint16_t kind = QDMGetDicType(real.c_str());
    if (kind == 2) {
      // A user dictionary cannot join the sets: it becomes the user dictionary, as if chosen
      // from the pop-up.
      userOpenPanelDidEnd(file);
      if (onUserChanged) onUserChanged();
      continue;
    }
    if (!isExpertKind(kind)) {
      refuseFile(file, kind);
      continue;
    }
    SADictionaryRow row;
    row.path = p;
    row.name = displayNameAtPath(file);
    row.added = true;
    row.type = kind;
    row.typeName = typeName(kind, real);
    m_rows.push_back(std::move(row));
    select.push_back(m_rows.size() - 1);
    appended = true;
  }
  // Saved once after the loop, and only if a row was really appended.
  if (appended) saveDictionaryAdditions();
  if (!select.empty()) m_selection = select;
  std::sort(m_selection.begin(), m_selection.end());
  reload();
  updateButtons();
}

// Removes only rows the user added; rows found in the folders stay. The options that point at a
// removed row are cleared too, so no option keeps a path that has left the table.
void SADictionaryController::remove() {
  if (m_selection.empty()) return;
  bool wasBasic = false, wasSuisoku = false;
  std::vector<size_t> marked;
  for (size_t i : m_selection) {
    const SADictionaryRow &r = m_rows[i];
    if (!r.added) continue;
    // Noted before the rows are erased, because afterwards their flags are gone and it would be
    // unknown which sets need saving.
    wasBasic = wasBasic || r.basic;
    wasSuisoku = wasSuisoku || r.suisoku;
    for (const char *key : {kVoPrefKeyDictionaryOption1, kVoPrefKeyDictionaryOption2, kVoPrefKeyDictionaryOption3, kVoPrefKeyDictionaryOption4}) {
      const ZvPlistValue *v = prefs().valueForKey(key);
      if (v && v->stringValue() && *v->stringValue() == r.path) prefs().removeValueForKey(key);
    }
    marked.push_back(i);
  }
  prefs().beginEditing();
  if (!marked.empty()) {
    // Erasing from the back keeps the remaining indexes valid: with rows 2 and 5 marked, 5 goes
    // first and 2 still names the same row.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) m_rows.erase(m_rows.begin() + static_cast<long>(*it));
    m_selection.clear();
    reload();
    saveDictionaryAdditions();
  } else if (onBeep) {
    onBeep();
  }
  if (wasBasic) saveDictionaryExpt();
  if (wasSuisoku) saveDictionarySuisoku();
  prefs().endEditing();
  updateButtons();
}

// Only the first selected row moves, and the selection shrinks to that row at its new place. Row 0
// stays where it is.
void SADictionaryController::up() {
  if (m_selection.empty()) return;
  size_t i = m_selection.front();
  if (i == 0) return;
  std::swap(m_rows[i], m_rows[i - 1]);
  m_selection = {i - 1};
  reload();
  saveDictionaryList();
  updateButtons();
}

void SADictionaryController::down() {
  if (m_selection.empty()) return;
  size_t i = m_selection.front();
  if (i + 1 >= m_rows.size()) return;
  std::swap(m_rows[i], m_rows[i + 1]);
  m_selection = {i + 1};
  reload();
  saveDictionaryList();
  updateButtons();
}

// Packs the row indexes as a binary property list for the pasteboard; acceptDrop reads them back.
std::vector<uint8_t> SADictionaryController::writeRows(const std::vector<size_t> &indexes) const {
  ZvPlistValue::Array a;
  for (size_t i : indexes) a.push_back(ZvPlistValue::integer(static_cast<int64_t>(i)));
  std::vector<uint8_t> out;
  ZvPlistSerialize(ZvPlistValue::array(std::move(a)), ZvPlistFormat::Binary, &out);
  return out;
}

// Only drops between rows of the same table are accepted, because the data holds row indexes that
// mean nothing elsewhere.
bool SADictionaryController::validateDrop(bool fromSameTable, bool above, const std::string &type) const {
  return fromSameTable && above && type == kSADictionaryPasteboardType;
}

// Moves only the first row in the data. Data that cannot be parsed, is empty, or names a row
// outside the table is refused before m_rows is touched.
bool SADictionaryController::acceptDrop(const std::vector<uint8_t> &data, size_t row) {
  ZvPlistValue v;
  if (!ZvPlistParse(data.data(), data.size(), &v) || !v.arrayValue() || v.arrayValue()->empty()) return false;
  int64_t first = -1;
  if (!(*v.arrayValue())[0].integerValue(&first) || first < 0 || static_cast<size_t>(first) >= m_rows.size()) return false;
  size_t from = static_cast<size_t>(first);
  // A drop below the last row is treated as a drop at the end.
  if (row > m_rows.size()) row = m_rows.size();
  if (from == row) return true;
  SADictionaryRow moved = m_rows[from];
  m_rows.insert(m_rows.begin() + static_cast<long>(row), moved);
  // The copy is inserted before the old row is erased, so the old index grows by one if it lay
  // after the gap. From 3 to gap 1, the old row sits at 4 and the moved one ends at 1; from 1 to
  // gap 3, the old row stays at 1 and the moved one ends at 2.
  size_t old = from > row ? from + 1 : from;
  m_rows.erase(m_rows.begin() + static_cast<long>(old));
  size_t now = row > from ? row - 1 : row;
  m_selection = {now};
  reload();
  saveDictionaryList();
  updateButtons();
  return true;
}
