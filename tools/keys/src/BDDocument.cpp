/*
 * Holds the bindings as a vector while they are edited and turns them back into the file's fixed
 * table for saving. The path in m_fileURL decides whether a save writes in place or makes a copy,
 * and it moves to the copy once that is written. Edits set m_edited; reading and saving clear it.
 * save() also stores the path in the preference that fileInUse() reads at the next start. The
 * naming functions look texts up in one strings table and fall back to the key or a number.
 */
#include "BDDocument.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoKeylayout.h"
#include "Votra/VoPreferences.h"
#include "ZvBundle.h"
#include "ZvDurable.h"
#include "ZvPlist.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// The digits are a minimum width: 0x1F with 2 gives "0x1F", and a larger value is not cut.
std::string Hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

// The hex digits are upper case and unpadded, so 0x1E03 looks for "kBindora_Command_1E03". An
// entry written in another form is not found by BDCommandName().
std::string CommandKey(uint32_t cmd) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "kBindora_Command_%X", cmd);
  return buf;
}

// Requiring "/" after the folder keeps "/a/keys2/x" out of "/a/keys". The comparison is purely
// textual, links are not resolved, and an empty folder contains nothing.
bool Within(const std::string &path, const std::string &folder) {
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// "a.b.nkset" gives "a.b", while a name whose only dot comes first is kept whole. Without a slash,
// npos + 1 wraps to 0 and the whole path is the name.
std::string StemOf(const std::string &path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool Readable(const std::string &path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }

const std::map<std::string, std::string> &Strings() {
  // One table per data folder (a test may change the folder).
  return ZvStringsTableAtPath(VoFileDefaults::standardDataPath() + "/keys/Localizable.strings");
}

}  // namespace

std::string BDLocalizedString(const std::string &key) {
  const auto &table = Strings();
  auto hit = table.find(key);
  return hit == table.end() ? key : hit->second;
}

std::string BDKeyName(uint8_t key) {
  std::u16string name;
  if (key < 128)
    if (std::shared_ptr<VoKeylayout> layout = VoKeylayout::defaultKeylayout())
      name = layout->readableKeyEquivalentForKeyCode(key, VoLMGetKbdType());
  return name.empty() ? Hex(key, 2) : ZvPlistUTF8(name);
}

// The order is that of the list, not of the bits: 5 gives "Ctrl+Shift". Bits above 8 are ignored.
std::string BDModifierNames(uint8_t modifiers) {
  std::string out;
  for (const auto &[bit, name] : {std::pair<uint8_t, const char *>{4, "Ctrl"}, {2, "Alt"}, {1, "Shift"}, {8, "Super"}}) {
    if (!(modifiers & bit)) continue;
    if (!out.empty()) out += "+";
    out += name;
  }
  return out;
}

std::string BDDirectionName(uint8_t dir) {
  if (dir <= 2) return BDLocalizedString("kBindora_Direction" + std::to_string(dir));
  return std::to_string(dir);
}

std::string BDCommandName(uint32_t cmd) {
  const auto &table = Strings();
  auto hit = table.find(CommandKey(cmd));
  return hit == table.end() ? Hex(cmd, 4) : hit->second;
}

std::vector<uint32_t> BDNamedCommands() {
  std::vector<uint32_t> out;
  std::string prefix = CommandKey(0);
  prefix.pop_back();  // the keys' common part
  for (const auto &[key, text] : Strings()) {
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    out.push_back(static_cast<uint32_t>(std::strtoul(key.c_str() + prefix.size(), nullptr, 16)));
  }
  // The table is ordered by text, where "1E03" comes before "A"; sorting the numbers puts 0xA
  // first.
  std::sort(out.begin(), out.end());
  return out;
}

// Loads into a separate table, so a failed read leaves the document as it was and another file can
// be tried.
bool BDDocument::readFromFile(const std::string &path, std::string *error) {
  auto tbl = std::make_unique<IMKeyCmdTbl>();
  if (!VoKeyAssign::loadKeyCmdTbl(tbl.get(), path)) {
    if (error) {
      *error = BDLocalizedString("kBindora_CannotOpen");
      if (size_t at = error->find("%@"); at != std::string::npos) error->replace(at, 2, StemOf(path));
    }
    return false;
  }
  m_records.assign(tbl->rec, tbl->rec + tbl->nRec);
  // The version is kept so that table() writes back the one the file came with.
  m_version = tbl->header.version;
  // The expanded path is stored because isTemplate() compares it as text with folder paths.
  m_fileURL = VoFileDefaults::pathByExpandingParameter(path);
  m_edited = false;
  return true;
}

std::string BDDocument::displayName() const {
  return m_fileURL.empty() ? BDLocalizedString("kBindora_Untitled") : StemOf(m_fileURL);
}

bool BDDocument::isTemplate() const {
  return m_fileURL.empty() || Within(m_fileURL, VoFileDefaults::builtInKeySettings()) ||
         Within(m_fileURL, VoFileDefaults::standardKeySettings());
}

std::string BDDocument::copyPath(const std::string &name) {
  return VoFileDefaults::userKeySettings() + "/" + name + "." + kBDKeySettingExtension;
}

std::string BDDocument::copyName() const {
  std::string format = BDLocalizedString("kBindora_CopyNameFormat");
  if (size_t at = format.find("%@"); at != std::string::npos) format.replace(at, 2, displayName());
  return format;
}

bool BDDocument::set(size_t row, const IMKeyCmdRec &record) {
  if (row >= m_records.size()) return false;
  IMKeyCmdRec &r = m_records[row];
  // An identical record counts as success but doesn't mark the document edited, so closing won't
  // ask to save it.
  if (r.key == record.key && r.modifiers == record.modifiers && r.dir == record.dir && r.option == record.option &&
      r.cmd == record.cmd)
    return true;
  r = record;
  m_edited = true;
  return true;
}

bool BDDocument::setKey(size_t row, uint8_t key, uint8_t modifiers) {
  if (row >= m_records.size()) return false;
  IMKeyCmdRec r = m_records[row];
  r.key = key;
  r.modifiers = modifiers;
  return set(row, r);
}

// Does not look for duplicates: a second binding of the same key is appended too.
bool BDDocument::add(const IMKeyCmdRec &record) {
  if (m_records.size() >= kVoKeyCmdTblMaxRecords) return false;
  m_records.push_back(record);
  m_edited = true;
  return true;
}

// Later bindings move up by one, so row numbers held by a caller have to be read again.
bool BDDocument::remove(size_t row) {
  if (row >= m_records.size()) return false;
  m_records.erase(m_records.begin() + static_cast<long>(row));
  m_edited = true;
  return true;
}

IMKeyCmdTbl BDDocument::table() const {
  // Zero-initialised, so the records past nRec are written as zeros.
  IMKeyCmdTbl t{};
  t.header.version = m_version;
  t.nRec = static_cast<uint32_t>(m_records.size());
  std::copy(m_records.begin(), m_records.begin() + std::min<size_t>(m_records.size(), kVoKeyCmdTblMaxRecords), t.rec);
  return t;
}

bool BDDocument::save(const std::string &name, std::string *error) {
  auto fail = [&](const char *key) {
    if (error) *error = BDLocalizedString(key);
    return false;
  };
  std::string path = m_fileURL;
  if (isTemplate()) {
    // The name is checked before folders are made, so a refused one leaves nothing on disk.
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) return fail("kBindora_BadName");
    if (!ZvMakeFolders(VoFileDefaults::userKeySettings())) return fail("kBindora_CannotSave");
    path = copyPath(name);
  }
  if (!VoKeyAssign::writeKeyCmdTbl(table(), path)) return fail("kBindora_CannotSave");
  // Path and edited flag change only after the write succeeded; after a failure the document still
  // belongs to its old file and counts as unsaved.
  m_fileURL = path;
  m_edited = false;
  // Stored in a shortened form that fileInUse() expands again. Without preferences the file is
  // still saved and the result is true.
  if (VoPreferences *prefs = VoPreferences::sharedPreferences())
    prefs->setValue(kVoPrefKeySousaKeyAssign, ZvPlistValue::string(VoFileDefaults::pathByParameterizing(
                                           VoFileDefaults::stringByAbbreviatingWithTildeInPath(path))));
  return true;
}

// An unset, empty or unreadable path leads to the built-in file. That one is not checked here, so
// the caller has to handle a failing read.
std::string BDDocument::fileInUse() {
  if (VoPreferences *prefs = VoPreferences::sharedPreferences()) {
    const ZvPlistValue *value = prefs->valueForKey(kVoPrefKeySousaKeyAssign);
    if (value && value->stringValue() && !value->stringValue()->empty()) {
      std::string path = VoFileDefaults::pathByExpandingParameter(*value->stringValue());
      if (Readable(path)) return path;
    }
  }
  return VoFileDefaults::builtInKeySettings() + "/" + BDLocalizedString("kBindora_StandardType") + "." +
         kBDKeySettingExtension;
}
