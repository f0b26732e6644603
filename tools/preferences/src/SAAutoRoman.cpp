/*
 * Keeps the auto-roman word list as an in-memory copy of one preference array and writes the whole
 * array back after edits. setupSettings loads the copy and has to run before the row methods have
 * anything to work on. Edits arrive cell by cell, and a new row's own edits are not stored until
 * its word has passed the checks. Import merges a property list into the same rows, and export
 * writes them under the same key, so an exported file can be read back in.
 */
#include "Settara/SAAutoRoman.h"
#include "Votra/VoPreferenceKeys.h"

#include "Settara/SAPreferenceKeys.h"
#include "Settara/SAStrings.h"
#include "ZvLog.h"
#include "ZvUnicode.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kKey = kVoPrefKeyAutoRomanSettings;

// The pointer refers into the row, so it is good only until that row is changed or moved. Null
// means that the row has no word, as after add().
const std::string *wordOf(const ZvPlistValue &row) {
  const ZvPlistValue *v = row.get("string");
  return v ? v->stringValue() : nullptr;
}

// Decodes UTF-8; false on a malformed or overlong sequence.
bool decode(const std::string &s, std::u32string *out) {
  // The length that ZvUTF8Get returns moves i to the next character; 0 ends the decoding, and out
  // then holds the characters before the bad one.
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const int k = ZvUTF8Get(s.data() + i, s.size() - i, &cp, true);
    if (!k) return false;
    out->push_back(cp);
    i += static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

SAAutoRomanTable::SAAutoRomanTable(std::string table, std::function<void(const std::string &)> log)
    : m_table(std::move(table)), m_log(std::move(log)) {}

std::string SAAutoRomanTable::text(const std::string &key) const { return SALocalizedString(key, "", m_table); }

// A stored array wins even when it is empty, so a user who removed all the words does not get the
// defaults back. Defaults are loaded into memory only and reach the preferences with the first
// write().
void SAAutoRomanTable::setupSettings() {
  m_rows.clear();
  VoPreferences &prefs = *VoPreferences::sharedPreferences();
  const ZvPlistValue *stored = prefs.valueForKey(kKey);
  if (stored && stored->arrayValue()) {
    m_rows = *stored->arrayValue();
    return;
  }
  ZvPlistValue fallback = SADefaultValueForKey(kKey, prefs);
  if (fallback.arrayValue()) {
    m_rows = *fallback.arrayValue();
    return;
  }
  prefs.setValue(kKey, ZvPlistValue::array());
}

bool SAAutoRomanTable::hasWord(size_t row) const { return row < m_rows.size() && wordOf(m_rows[row]); }

bool SAAutoRomanTable::validateString(const std::string &utf8) {
  std::u32string cps;
  if (utf8.empty() || !decode(utf8, &cps)) return false;
  // Lets through characters from "!" (0x21) to U+011F without DEL and the C1 controls. "résumé"
  // passes, as é is U+00E9; "a b" fails on the space, and kana lie above the range.
  for (char32_t c : cps)
    if (c < 0x21 || c > 0x11F || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return false;
  return true;
}

void SAAutoRomanTable::write() {
  VoPreferences::sharedPreferences()->setValue(kKey, ZvPlistValue::array(m_rows));
}

// An alert means that the text was refused and nothing changed. Clearing the text of a row that
// has a word keeps the old word without an alert; on a new row it is refused.
std::optional<SAAlert> SAAutoRomanTable::commitString(size_t row, const std::string &value) {
  if (row >= m_rows.size()) return std::nullopt;
  if (value.empty()) {
    if (hasWord(row)) return std::nullopt;
    return SAAlert{text("Invalid string"), text("String is not specified.")};
  }
  if (!validateString(value)) return SAAlert{text("Invalid string"), text("Only alphabet characters are allowed.")};
  // The row itself is left out of the search, so committing its unchanged word is no duplicate.
  // Case counts: "Web" and "web" may both be listed.
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const std::string *w = wordOf(m_rows[i]);
    if (i != row && w && *w == value) return SAAlert{text("Invalid string"), text("Duplicated string")};
  }
  ZvPlistValue copy = m_rows[row];
  copy.set("string", ZvPlistValue::string(value));
  m_rows[row] = std::move(copy);
  write();
  return std::nullopt;
}

void SAAutoRomanTable::commitBehavior(size_t row, int tag) {
  if (row >= m_rows.size() || tag < 0 || tag > 2) return;
  ZvPlistValue copy = m_rows[row];
  copy.set("behavior", ZvPlistValue::integer(tag));
  m_rows[row] = std::move(copy);
  // A row without a word keeps the choice in memory, and commitString stores it together with the
  // word.
  if (hasWord(row)) write();
}

void SAAutoRomanTable::commitEnabled(size_t row, bool on) {
  if (row >= m_rows.size()) return;
  ZvPlistValue copy = m_rows[row];
  copy.set("enabled", ZvPlistValue::boolean(on));
  m_rows[row] = std::move(copy);
  if (hasWord(row)) write();
}

// The row is not written here: commitString gives it a word and stores it, cancelEditing takes it
// out again.
void SAAutoRomanTable::add() {
  ZvPlistValue row = ZvPlistValue::dictionary();
  row.set("behavior", ZvPlistValue::integer(0));
  row.set("enabled", ZvPlistValue::boolean(false));
  m_rows.push_back(std::move(row));
}

void SAAutoRomanTable::cancelEditing(size_t row) {
  if (row < m_rows.size() && !hasWord(row)) m_rows.erase(m_rows.begin() + static_cast<long>(row));
}

void SAAutoRomanTable::remove(const std::set<size_t> &rows) {
  // Goes from the highest index down, since erasing shifts the rows behind: with rows 1 and 3,
  // erasing 1 first would turn the old row 3 into row 2.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it < m_rows.size()) m_rows.erase(m_rows.begin() + static_cast<long>(*it));
  write();
}

// Looks at the stored array and not at m_rows, so defaults that were loaded but not yet written do
// not enable the export.
bool SAAutoRomanTable::exportEnabled() const {
  const ZvPlistValue *stored = VoPreferences::sharedPreferences()->valueForKey(kKey);
  return stored && stored->arrayValue() && !stored->arrayValue()->empty();
}

bool SAAutoRomanTable::enabled() const { return VoPreferences::sharedPreferences()->boolForKey(kVoPrefKeyAutoRomanEnabled, false); }
void SAAutoRomanTable::setEnabled(bool on) { VoPreferences::sharedPreferences()->setBool(kVoPrefKeyAutoRomanEnabled, on); }

std::string SAAutoRomanTable::typeOfFile(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) return {};
  // Searching for dot and slash together keeps a dot in a folder name from counting: in
  // "/a.b/words" the last hit is the slash, so the extension is empty.
  size_t dot = path.find_last_of("./");
  std::string ext = dot != std::string::npos && path[dot] == '.' ? path.substr(dot + 1) : std::string();
  if (strcasecmp(ext.c_str(), "plist") == 0) return kSAPropertyListType;
  if (strcasecmp(ext.c_str(), "npref2") == 0) return kSAPreferenceTemplateType;
  return "public.data";
}

SAAutoRomanTable::ImportResult SAAutoRomanTable::importFromURL(const std::string &path, bool byAppending) {
  auto log = [&](const std::string &line) {
    if (m_log)
      m_log(line);
    else
      ZvLog(ZvLogWarning, "Settara", "%s", line.c_str());
  };
  std::string type = typeOfFile(path);
  if (type.empty()) return ImportResult::Beep;
  if (strcasecmp(type.c_str(), kSAPropertyListType) != 0 && strcasecmp(type.c_str(), kSAPreferenceTemplateType) != 0) {
    log("failed to import : type = " + type);
    return ImportResult::WrongType;
  }
  ZvPlistValue file;
  // An unreadable file becomes a null value, which mergeImported then refuses as not being a
  // dictionary.
  if (!ZvPlistReadFile(path, &file)) file = ZvPlistValue();
  ImportResult r = mergeImported(file, byAppending, &m_rows, log);
  if (r == ImportResult::Imported) write();
  return r;
}

SAAutoRomanTable::ImportResult SAAutoRomanTable::mergeImported(const ZvPlistValue &file, bool byAppending,
                                                               ZvPlistValue::Array *rows,
                                                               const std::function<void(const std::string &)> &log) {
  if (!file.dictionaryValue()) {
    if (log) log("format error: not dictionary");
    return ImportResult::Beep;
  }
  const ZvPlistValue *list = file.get(kKey);
  // A file without the key or with an empty list changes nothing even when replacing, so it cannot
  // wipe out the rows.
  if (!list || (list->arrayValue() && list->arrayValue()->empty())) return ImportResult::Unchanged;
  if (!list->arrayValue()) {
    if (log) log("format error: no necessary key");
    return ImportResult::Beep;
  }
  if (!byAppending) rows->clear();
  for (const ZvPlistValue &row : *list->arrayValue()) {
    const std::string *w = row.dictionaryValue() ? wordOf(row) : nullptr;
    if (!w || w->empty()) continue;
    bool replaced = false;
    for (ZvPlistValue &mine : *rows) {
      const std::string *mw = wordOf(mine);
      // When appending, a row with a known word takes the old row's place with all its settings,
      // and new words go to the end. A list of a, b and a file of b, c give a, the file's b, c.
      if (byAppending && mw && *mw == *w) {
        mine = row;
        replaced = true;
        break;
      }
    }
    if (!replaced) rows->push_back(row);
  }
  return ImportResult::Imported;
}

std::string SAAutoRomanTable::exportPathForName(const std::string &chosen, std::string *type) {
  size_t slash = chosen.find_last_of('/');
  size_t dot = chosen.find_last_of('.');
  // The dot must lie in the last path component and, after a folder, not be its first character:
  // "/x/.plist" has its slash at 2 and dot at 3, so it becomes "/x/.plist.plist".
  std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? chosen.substr(dot + 1)
                                                                                                 : std::string();
  if (ext == "plist") {
    *type = kSAPropertyListType;
    return chosen;
  }
  if (ext == "npref2") {
    *type = kSAPreferenceTemplateType;
    return chosen;
  }
  *type = kSAPropertyListType;
  return chosen + ".plist";
}

bool SAAutoRomanTable::exportToURL(const std::string &path, const std::string &type) const {
  if (strcasecmp(type.c_str(), kSAPropertyListType) != 0 && strcasecmp(type.c_str(), kSAPreferenceTemplateType) != 0)
    return false;
  ZvPlistValue out = ZvPlistValue::dictionary();
  out.set(kKey, ZvPlistValue::array(m_rows));
  return ZvPlistWriteFile(path, out, ZvPlistFormat::XML);
}

SAAlert SAAutoRomanTable::exportFailedAlert(const std::string &path) const {
  std::string message = text("Could not export AutoRoman Settings to %@.");
  size_t at = message.find("%@");
  if (at != std::string::npos) message.replace(at, 2, path);
  return {text("Export failed"), message};
}
