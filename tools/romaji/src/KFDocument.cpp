/*
 * Keeps one romaji table in memory as a list of rules, reads and writes it as a property list
 * dictionary, and carries out the editor's changes to it. The selection is stored as indexes into
 * that list, while the window shows the rules sorted, so row numbers are translated in both
 * directions. Typed text waits in two fields until add or change validates it, asks about
 * conflicts and rebuilds the list. The window object may be absent; notices are then skipped.
 * Saving can offer the table to the input method, and cloud conflict versions are settled against
 * the file's date.
 */
#include "KFDocument.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoPreferences.h"
#include "ZvCloud.h"
#include "ZvLog.h"
#include "ZvPlist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

const char *kTag = "Kanaform";

// Fills the first "%@" only; a format without one comes back unchanged.
std::u16string Fill(std::u16string format, const std::u16string &value) {
  size_t at = format.find(u"%@");
  if (at != std::u16string::npos) format.replace(at, 2, value);
  return format;
}

// "/a/b.c.x" gives "b.c". A dot at the start of the name does not count as an extension, so ".x"
// stays ".x" and the result is not emptied.
std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

bool HasTableExtension(const std::string &path) {
  std::string ext = std::string(".") + kKFRomajiSettingExtension;
  return path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

// The added slash keeps sibling folders apart: for "/a/b", the path "/a/b/x" is inside and
// "/a/bc/x" is not. The test compares text only, and an empty folder contains nothing.
bool InFolder(const std::string &path, const std::string &folder) {
  if (folder.empty()) return false;
  std::string f = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, f.size(), f) == 0;
}

// Seconds with the nanoseconds as fraction: 12 s and 500000000 ns give 12.5. A file that cannot be
// examined counts as 0, older than any version with a positive date.
double ModificationDate(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

}  // namespace

bool KFDocument::readFromData(const std::vector<uint8_t> &data, std::string *error) {
  ZvPlistValue root;
  // Parsing is finished before anything is cleared, so a failed read leaves the present rules and
  // selection as they were.
  if (!ZvPlistParse(data.data(), data.size(), &root) || root.dictionaryValue() == nullptr) {
    if (error) *error = ZvPlistUTF8(KFLocalizedString("kKanaform_NotATable"));
    return false;
  }
  m_records.clear();
  m_selection.clear();
  for (const auto &[key, value] : *root.dictionaryValue()) {
    const std::string *output = value.stringValue();
    if (output == nullptr) continue;  // only strings make rules
    m_records.emplace_back(ZvPlistUTF16(key), ZvPlistUTF16(*output));
  }
  // Stored order and shown order agree after a read. They drift apart later, because a new rule is
  // appended at the end and the user may sort differently.
  std::stable_sort(m_records.begin(), m_records.end(),
                   [](const KFRecord &a, const KFRecord &b) { return a.compareInput(b) < 0; });
  m_sortKey = "input";
  m_ascending = true;
  updateStatus();
  return true;
}

bool KFDocument::dataOfType(std::vector<uint8_t> *data, std::string *error) const {
  ZvPlistValue root = ZvPlistValue::dictionary();
  // Inputs are the dictionary's keys, so the file has room for one output per input;
  // replaceRecordWithRecord drops a rule with an equal input to match this.
  for (const KFRecord &r : m_records) root.set(ZvPlistUTF8(r.input()), ZvPlistValue::string(ZvPlistUTF8(r.output())));
  if (!ZvPlistSerialize(root, ZvPlistFormat::XML, data)) {
    if (error) *error = ZvPlistUTF8(KFLocalizedString("kKanaform_CannotSave"));
    return false;
  }
  return true;
}

// Does not set the document's file path. The caller does that for a real open and leaves it out
// for a template, which then stays untitled.
bool KFDocument::readFromFile(const std::string &path, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = ZvPlistUTF8(KFLocalizedString("kKanaform_CannotRead"));
    return false;
  }
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a vector.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return readFromData(bytes, error);
}

bool KFDocument::saveToURL(const std::string &path, KFSaveOperation operation, std::string *error) {
  // The question comes only for a plain save onto the document's own file after
  // presentedItemDidGainVersion has set m_newerOnDisk. A refusal returns before anything is
  // written, and the flag stays set for the next attempt.
  if (operation == KFSaveOperation::Save && path == m_fileURL && m_newerOnDisk && m_ui &&
      !m_ui->confirmOverwriteNewer(KFLocalizedString("kKanaform_NewerVersionTitle"),
                                   Fill(KFLocalizedString("kKanaform_NewerVersionMessage"),
                                        ZvPlistUTF16(BaseName(path))))) {
    if (error) *error = "cancelled";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!dataOfType(&bytes, error)) return false;
  // The serialised bytes are parsed back into a value tree, because ZvPlistWriteFile takes a tree
  // and not bytes.
  ZvPlistValue root;
  ZvPlistParse(bytes.data(), bytes.size(), &root);
  // A first save of an untitled document counts as fresh even when the operation is Save. A later
  // plain save does not, and then the file's mode is not set here.
  bool fresh = operation != KFSaveOperation::Save || m_fileURL.empty();
  if (!ZvPlistWriteFile(path, root, ZvPlistFormat::XML)) {
    if (error) *error = ZvPlistUTF8(KFLocalizedString("kKanaform_CannotSave"));
    return false;
  }
  // Other users' input methods only read a table of the shared folder.
  if (fresh) chmod(path.c_str(), InFolder(path, VoFileDefaults::sharedRomajiSettings()) ? 0644 : 0600);
  // SaveTo writes a separate copy: the document keeps its own path, its edited mark and its
  // pending newer version.
  if (operation != KFSaveOperation::SaveTo) {
    m_fileURL = path;
    m_edited = false;
    m_newerOnDisk = false;
  }
  if (m_ui) m_ui->documentDidChange();  // the title and the edited mark
  // The result is ignored on purpose of the return value: the save has succeeded whether or not
  // the user switches to this table.
  useImmediatelyIfNeeded(path);
  return true;
}

std::u16string KFDocument::displayName() const {
  return m_fileURL.empty() ? KFLocalizedString("kKanaform_Untitled") : ZvPlistUTF16(BaseName(m_fileURL));
}

// Any key other than "output" sorts by input. Descending order swaps the comparison instead of
// reversing the list, so rules that compare equal keep their stored order both ways. selectedRows
// and selectRows must use this same comparison, or a row would point at a different rule.
std::vector<KFRecord> KFDocument::arrangedRecords() const {
  std::vector<KFRecord> out = m_records;
  bool byOutput = m_sortKey == "output";
  bool asc = m_ascending;
  std::stable_sort(out.begin(), out.end(), [byOutput, asc](const KFRecord &a, const KFRecord &b) {
    int c = byOutput ? a.compareOutput(b) : a.compareInput(b);
    return asc ? c < 0 : c > 0;
  });
  return out;
}

// The selection needs no update, since it holds stored indexes; only the rows it maps to move.
void KFDocument::setSortDescriptor(const std::string &key, bool ascending) {
  m_sortKey = key;
  m_ascending = ascending;
  if (m_ui) m_ui->documentDidChange();
}

// Arranged rows map onto the document's rules by the same stable order.
std::set<size_t> KFDocument::selectedRows() const {
  // order[row] is the stored index of the rule shown in that row. With stored inputs "ka", "a"
  // sorted ascending, order becomes {1, 0}, so a selection of stored index 0 is reported as row 1.
  std::vector<size_t> order(m_records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  bool byOutput = m_sortKey == "output";
  bool asc = m_ascending;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const KFRecord &a = m_records[x], &b = m_records[y];
    int c = byOutput ? a.compareOutput(b) : a.compareInput(b);
    return asc ? c < 0 : c > 0;
  });
  std::set<size_t> rows;
  for (size_t row = 0; row < order.size(); ++row)
    if (m_selection.count(order[row])) rows.insert(row);
  return rows;
}

void KFDocument::selectRows(const std::set<size_t> &rows) {
  std::vector<size_t> order(m_records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  bool byOutput = m_sortKey == "output";
  bool asc = m_ascending;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const KFRecord &a = m_records[x], &b = m_records[y];
    int c = byOutput ? a.compareOutput(b) : a.compareInput(b);
    return asc ? c < 0 : c > 0;
  });
  // Rows past the end are dropped, so the selection holds valid stored indexes only. The fields
  // are refilled before the window is told.
  m_selection.clear();
  for (size_t row : rows)
    if (row < order.size()) m_selection.insert(order[row]);
  showSelection();
  updateStatus();
}

// First means topmost in the current sort order, not the lowest stored index, so with several
// rules selected a new sort order can change the answer.
std::optional<KFRecord> KFDocument::firstSelectedRecord() const {
  std::set<size_t> rows = selectedRows();
  if (rows.empty()) return std::nullopt;
  return arrangedRecords()[*rows.begin()];
}

void KFDocument::showSelection() {
  std::optional<KFRecord> first = firstSelectedRecord();
  m_input = first ? first->input() : u"";
  m_output = first ? KFDisplayOutput(first->output()) : u"";
}

bool KFDocument::canAdd() const {
  if (m_viewing) return false;
  KFRecord r(m_input, m_output);
  if (!r.isValid()) return false;
  std::optional<KFRecord> sel = firstSelectedRecord();
  // Compares inputs as KFRecord stores them, not as typed. An input equal to that of some other,
  // unselected rule is still allowed; adding then replaces that rule.
  return !sel || sel->input() != r.input();
}

bool KFDocument::canChange() const {
  if (m_viewing) return false;
  std::optional<KFRecord> sel = firstSelectedRecord();
  KFRecord r(m_input, m_output);
  // One differing field is enough, and both sides are compared in stored form, so the hiragana
  // shown for a katakana output is not by itself a change.
  return sel && r.isValid() && !(r == *sel);
}

void KFDocument::updateStatus() {
  if (m_ui) m_ui->documentDidChange();
}

void KFDocument::controlTextDidChange(bool inputField, const std::u16string &text) {
  if (inputField) {
    m_input = text;
    // Typing the input of an existing rule selects that rule and fills in its output. Without a
    // match the selection and output stay, which is what lets change give the selected rule a new
    // input.
    if (std::optional<KFRecord> match = matchWithInput(text)) {
      m_selection.clear();
      for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i] == *match) {
          m_selection.insert(i);
          break;
        }
      m_output = KFDisplayOutput(match->output());
    }
  } else {
    m_output = text;
  }
  updateStatus();
}

std::optional<KFRecord> KFDocument::matchWithInput(const std::u16string &input) const {
  std::u16string n = KFRecord::normalizeInput(input);
  for (const KFRecord &r : arrangedRecords())
    if (r.input() == n) return r;
  return std::nullopt;
}

std::vector<KFRecord> KFDocument::conflictWithInput(const std::u16string &input,
                                                    const std::optional<KFRecord> &ignore) const {
  std::vector<KFRecord> out;
  for (const KFRecord &r : m_records)
    if (!(ignore && r == *ignore) && r.conflictWithInput(input)) out.push_back(r);
  return out;
}

void KFDocument::add() {
  if (m_viewing) return;
  std::optional<KFError> error;
  int code = KFRecord::validateInput(m_input, m_output, &error);
  std::optional<KFRecord> none;
  switch (code) {
    case 0: replaceRecord(none); break;
    case 1:
      // The symbol warning is a notice, not a question: the rule is entered either way, and
      // clearing the flag first keeps the warning from coming again on the next such rule.
      if (m_displaysSymbolWarning) {
        m_displaysSymbolWarning = false;
        if (m_ui && error) m_ui->showSymbolWarning(*error);
      }
      replaceRecord(none);
      break;
    case 4:
    case 5:
      if (m_ui && error) m_ui->showErrorAlert(*error);
      break;
    // What is left is a missing input (2) or a missing output (3), answered with a beep.
    default:
      if (m_ui) m_ui->beep();
      break;
  }
}

void KFDocument::change() {
  if (m_viewing) return;
  std::optional<KFError> error;
  int code = KFRecord::validateInput(m_input, m_output, &error);
  // Read before replaceRecord alters the list and selection. With nothing selected this is empty
  // and the call would act like add; canChange is false in that case.
  std::optional<KFRecord> old = firstSelectedRecord();
  switch (code) {
    case 0: replaceRecord(old); break;
    case 1:
      if (m_displaysSymbolWarning) {
        m_displaysSymbolWarning = false;
        if (m_ui && error) m_ui->showSymbolWarning(*error);
      }
      replaceRecord(old);
      break;
    case 4:
    case 5:
      if (m_ui && error) m_ui->showErrorAlert(*error);
      break;
    default:
      if (m_ui) m_ui->beep();
      break;
  }
}

void KFDocument::replaceRecord(const std::optional<KFRecord> &old) {
  // The rule being changed is left out, so it cannot conflict with its own replacement.
  std::vector<KFRecord> conflicts = conflictWithInput(m_input, old);
  if (!conflicts.empty()) {
    std::u16string list;
    for (size_t i = 0; i < conflicts.size(); ++i) {
      if (i) list += u",";
      list += u"\"" + conflicts[i].input() + u"\"";
    }
    std::u16string message = KFLocalizedString("kKanaform_ConflictMessageFormat");
    size_t at = message.find(u"%@");
    if (at != std::u16string::npos) {
      message.replace(at, 2, m_input);
      // The second search starts behind the inserted text, so a "%@" typed as input is not taken
      // for the placeholder of the list. With the first at 3 and an input of 2 units, it starts at
      // 5.
      at = message.find(u"%@", at + m_input.size());
      if (at != std::u16string::npos) message.replace(at, 2, list);
    }
    // Conflicting rules are removed only after consent; with no window to ask, the edit is
    // dropped.
    if (!m_ui || !m_ui->confirmConflict(KFLocalizedString("kKanaform_ConflictAlert"), message)) return;
  }
  replaceRecordWithRecord(old, KFRecord(m_input, m_output));
}

void KFDocument::replaceRecordWithRecord(const std::optional<KFRecord> &old, const KFRecord &record) {
  std::vector<KFRecord> kept;
  bool oldRemoved = false;
  // Rebuilds the list without the old rule, without rules that conflict with the new input and
  // without one of equal input. The caller must have asked already, as nothing is asked here.
  for (const KFRecord &r : m_records) {
    bool isOld = old && r == *old;
    if (isOld && !oldRemoved) {
      oldRemoved = true;
      continue;
    }
    if (!isOld && r.conflictWithInput(record.input())) continue;
    // An equal input is the same rule: the new one takes its place.
    if (!isOld && r.input() == record.input()) continue;
    kept.push_back(r);
  }
  kept.push_back(record);
  m_records = std::move(kept);
  // The new rule was appended last, and the list cannot be empty here: four kept rules and the new
  // one select index 4.
  m_selection = {m_records.size() - 1};
  showSelection();
  changed();
}

void KFDocument::deleteSelected() {
  if (m_viewing || m_selection.empty()) return;
  std::vector<KFRecord> kept;
  for (size_t i = 0; i < m_records.size(); ++i)
    if (!m_selection.count(i)) kept.push_back(m_records[i]);
  m_records = std::move(kept);
  // Removal shifts the stored indexes, so the old selection would point at other rules. The fields
  // are emptied with it.
  m_selection.clear();
  showSelection();
  changed();
}

void KFDocument::changed() {
  m_edited = true;
  updateStatus();
}

// Returns true only when the preference was changed; a table already in use is not offered again.
bool KFDocument::useImmediatelyIfNeeded(const std::string &path) {
  if (path.empty() || !HasTableExtension(path)) return false;
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  if (prefs == nullptr) return false;
  const ZvPlistValue *current = prefs->valueForKey(kVoPrefKeyRomajiRule);
  if (current && current->stringValue() &&
      VoFileDefaults::pathByExpandingParameter(*current->stringValue()) == path)
    return false;
  if (!m_ui) return false;
  std::u16string title = Fill(KFLocalizedString("kKanaform_UseImmediatelyTitle"), ZvPlistUTF16(BaseName(path)));
  if (!m_ui->confirmUseImmediately(title, KFLocalizedString("kKanaform_UseImmediatelyMessage"))) return false;
  // Stored in parameterised form, which is why the comparison above expands the current value
  // before matching it with a path.
  prefs->setValue(kVoPrefKeyRomajiRule, ZvPlistValue::string(VoFileDefaults::pathByParameterizing(path)));
  return true;
}

void KFDocument::presentedItemDidGainVersion(const KFFileVersion &version) {
  if (!version.isConflict || version.isResolved || m_fileURL.empty()) return;
  // The version must be strictly newer to replace the file; at equal dates the file on disk stays
  // and the version is passed on to be resolved.
  if (version.modificationDate > ModificationDate(m_fileURL)) {
    if (!ZvCloudReplaceItem(m_fileURL, version.path)) {
      ZvLog(ZvLogWarning, kTag, "cannot move a conflict version onto %s", m_fileURL.c_str());
      return;
    }
    // An unedited document shows the newer rules; an edited one keeps its edits and asks
    // before its next save overwrites them.
    if (!m_edited) {
      std::string error;
      readFromFile(m_fileURL, &error);
    } else {
      m_newerOnDisk = true;
    }
  } else {
    ZvCloudFileVersion v;
    v.path = version.path;
    ZvCloudResolveVersion(v);
  }
}

void KFDocument::checkConflictVersions() {
  if (m_fileURL.empty()) return;
  // The file's date is read again for each version, so a later one is compared with whatever the
  // earlier one left on disk.
  for (const ZvCloudFileVersion &v : ZvCloudConflictVersions(m_fileURL))
    presentedItemDidGainVersion(
        {v.path, static_cast<double>(v.modified.tv_sec) + v.modified.tv_nsec / 1e9, true, false});
}
