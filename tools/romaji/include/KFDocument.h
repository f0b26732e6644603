// A romaji table document: its rules, the rule being edited in the input and output fields,
// the button states, loading any property-list form and saving XML, the offer to make a
// saved table the input method's current one, and conflict versions of its file.
//
// The window is reached through KFDocumentUI; its alerts answer synchronously here.
// Main thread only.
#ifndef KF_DOCUMENT_H
#define KF_DOCUMENT_H

#include "KFRecord.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

inline constexpr const char *kKFRomajiSettingType = "jp.pellavorni.zorivane.romajisetting";
inline constexpr const char *kKFRomajiSettingExtension = "nrset";

// What the document asks of its window. The defaults answer "no" / do nothing.
class KFDocumentUI {
 public:
  virtual ~KFDocumentUI() = default;
  virtual void beep() {}
  // An alert from an error object (bad input, output too long), as a sheet.
  virtual void showErrorAlert(const KFError &) {}
  // The informational symbol warning; the document goes on when it ends.
  virtual void showSymbolWarning(const KFError &) {}
  // Conflicting rules: true for the default button ("remove").
  virtual bool confirmConflict(const std::u16string & /*title*/, const std::u16string & /*message*/) { return false; }
  // After a save: true for "Yes".
  virtual bool confirmUseImmediately(const std::u16string & /*title*/, const std::u16string & /*message*/) {
    return false;
  }
  // A save over a file that a newer version replaced while the document was edited.
  virtual bool confirmOverwriteNewer(const std::u16string & /*title*/, const std::u16string & /*message*/) {
    return false;
  }
  // The rules, the selection or the fields changed.
  virtual void documentDidChange() {}
};

enum class KFSaveOperation { Save, SaveAs, SaveTo };

// A version of the document's file kept beside it after a clash of two saves.
struct KFFileVersion {
  std::string path;
  double modificationDate = 0;  // seconds since 1970
  bool isConflict = true;
  bool isResolved = false;
};

class KFDocument {
 public:
  explicit KFDocument(KFDocumentUI *ui = nullptr) : m_ui(ui) {}

  // Reading and writing. A failure answers false with a message in *error.
  bool readFromData(const std::vector<uint8_t> &data, std::string *error);
  bool dataOfType(std::vector<uint8_t> *data, std::string *error) const;
  bool readFromFile(const std::string &path, std::string *error);
  // Writes the table; new files (and Save As / Save To) get 0600, 0644 in the shared folder.
  // After a successful save to a table file, offers it to the input method.
  bool saveToURL(const std::string &path, KFSaveOperation operation, std::string *error);

  const std::string &fileURL() const { return m_fileURL; }
  void setFileURL(const std::string &path) { m_fileURL = path; }
  std::u16string displayName() const;
  bool isDocumentEdited() const { return m_edited; }
  void setViewingMode(bool on) { m_viewing = on; updateStatus(); }

  // The rules, in the document's order, and as the list shows them.
  const std::vector<KFRecord> &records() const { return m_records; }
  std::vector<KFRecord> arrangedRecords() const;
  // The list's sort: "input" or "output", ascending or not.
  void setSortDescriptor(const std::string &key, bool ascending);

  // Fields and list.
  const std::u16string &inputText() const { return m_input; }
  const std::u16string &outputText() const { return m_output; }
  void controlTextDidChange(bool inputField, const std::u16string &text);
  // Rows of the arranged list.
  void selectRows(const std::set<size_t> &rows);
  std::set<size_t> selectedRows() const;
  std::optional<KFRecord> firstSelectedRecord() const;

  // Button states.
  bool canAdd() const;
  bool canChange() const;
  bool canDelete() const { return !m_viewing && !m_selection.empty(); }
  bool fieldsEnabled() const { return !m_viewing; }
  void updateStatus();

  // Actions.
  void add();
  void change();
  void deleteSelected();

  // Rules that conflict with input, leaving out those equal to ignore.
  std::vector<KFRecord> conflictWithInput(const std::u16string &input, const std::optional<KFRecord> &ignore) const;
  std::optional<KFRecord> matchWithInput(const std::u16string &input) const;
  void replaceRecord(const std::optional<KFRecord> &old);
  void replaceRecordWithRecord(const std::optional<KFRecord> &old, const KFRecord &record);

  // The offer after a save; true when romaji_rule was set.
  bool useImmediatelyIfNeeded(const std::string &path);

  // A version of the file appeared.
  void presentedItemDidGainVersion(const KFFileVersion &version);
  // Takes up the conflict versions now beside the file (when the file changed).
  void checkConflictVersions();

 private:
  void showSelection();
  void changed();

  KFDocumentUI *m_ui;
  std::vector<KFRecord> m_records;
  std::set<size_t> m_selection;  // indexes into m_records
  std::string m_sortKey = "input";
  bool m_ascending = true;
  std::u16string m_input, m_output;
  bool m_displaysSymbolWarning = true;
  bool m_edited = false;
  bool m_viewing = false;
  bool m_newerOnDisk = false;  // the file was replaced under edits not yet saved
  std::string m_fileURL;
};

#endif
