// The auto-roman table: rows {string, behavior, enabled} of "autoRoman_settings", their
// checks, and the exchange with "AutoRoman.plist" files and preference templates.
#ifndef SETTARA_SA_AUTO_ROMAN_H
#define SETTARA_SA_AUTO_ROMAN_H

#include "Votra/VoPreferences.h"
#include "ZvPlist.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

inline constexpr const char *kSAPropertyListType = "com.apple.property-list";
inline constexpr const char *kSAPreferenceTemplateType = "jp.pellavorni.Zorivane2.preferencetemplate";

struct SAAlert {
  std::string title, message;
};

class SAAutoRomanTable {
 public:
  // table: the panel's strings table (alert texts).
  explicit SAAutoRomanTable(std::string table = "AutoRoman",
                            std::function<void(const std::string &)> log = std::function<void(const std::string &)>());

  // Rows of the preference, else of the bundle's template (shown, not written).
  void setupSettings();
  const ZvPlistValue::Array &rows() const { return m_rows; }
  bool hasWord(size_t row) const;

  // Every character in U+0021..U+011F and none a control character; not empty.
  static bool validateString(const std::string &utf8);

  // Commits of a cell: an alert when the word is refused (the row is unchanged).
  std::optional<SAAlert> commitString(size_t row, const std::string &value);
  void commitBehavior(size_t row, int tag);
  void commitEnabled(size_t row, bool enabled);
  void add();
  // Escape on a row being edited: a row without a word goes.
  void cancelEditing(size_t row);
  void remove(const std::set<size_t> &rows);

  bool exportEnabled() const;
  bool enabled() const;
  void setEnabled(bool on);

  // The file's type: from its extension (".plist", ".npref2"), empty when the file cannot
  // be read.
  static std::string typeOfFile(const std::string &path);
  enum class ImportResult { Imported, Unchanged, Beep, WrongType };
  ImportResult importFromURL(const std::string &path, bool byAppending);
  // The rows of an imported file's dictionary merged into rows (appending: same-word rows
  // replaced in place, the rest appended in file order; elements that are not dictionaries
  // or have no string word skipped). Beep with a log line when the file is no dictionary or
  // its "autoRoman_settings" is no array; Unchanged when that key is missing or empty.
  static ImportResult mergeImported(const ZvPlistValue &file, bool byAppending, ZvPlistValue::Array *rows,
                                    const std::function<void(const std::string &)> &log);
  // The export sheet's name: the path written and its type.
  static std::string exportPathForName(const std::string &chosen, std::string *type);
  // Writes {"autoRoman_settings": rows}; false when nothing could be written.
  bool exportToURL(const std::string &path, const std::string &type) const;
  // Alert for a failed export.
  SAAlert exportFailedAlert(const std::string &path) const;

 private:
  void write();
  std::string text(const std::string &key) const;
  std::string m_table;
  std::function<void(const std::string &)> m_log;
  ZvPlistValue::Array m_rows;
};

#endif
