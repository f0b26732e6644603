// The romaji editor's application logic: the template menu, opening built-in and standard
// tables as copies, and its own save and open sheets over the personal, shared and cloud
// romaji-settings folders. The windows (Qt) only show what these objects hold.
//
// Main thread only.
#ifndef KF_PANELS_H
#define KF_PANELS_H

#include "KFDocument.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kKanaformBundleIdentifier = "jp.pellavorni.Zorivane2.Kanaform";
// The help page (below the shipped data folder); its anchor is "kanaform".
inline constexpr const char *kKFHelpPage = "kanaform/help/kanaform.html";
inline constexpr const char *kKFDontShowOpenTemplateAlert = "dontShowOpenTemplateAlert";
// The framework's "user cancelled" error code.
inline constexpr int kKFUserCancelledError = 3072;

class KFSavePanel {
 public:
  struct Option {
    int tag = 0;
    std::u16string title;
    std::string folder;  // empty: the cell is hidden and represents nothing
    bool visible = true;
  };
  // Called to ask before replacing a file: true for the default button.
  using ReplaceAlert = std::function<bool(const std::u16string &title, const std::u16string &message)>;

  // The folders of this process's file defaults; fullName fills the personal title.
  static std::unique_ptr<KFSavePanel> savePanel(const std::u16string &fullName = {});

  void beginSheetForDocument(const KFDocument &document, KFSaveOperation operation);
  const std::vector<Option> &options() const { return m_options; }
  int selectedTag() const { return m_selected; }
  void selectTag(int tag);
  const std::u16string &name() const { return m_name; }
  void setName(const std::u16string &name) { m_name = name; }
  KFSaveOperation operation() const { return m_operation; }
  const char *fileType() const { return kKFRomajiSettingType; }
  // 1 to 63 units, and a name the folder can hold as one entry.
  bool isOKEnabled() const;
  std::string URL() const;
  // 1 to save; nullopt while the sheet stays open (declined replace, or OK disabled).
  std::optional<int> ok(const ReplaceAlert &ask);
  int cancel() const { return 0; }
  int other() const { return -1; }

 private:
  std::vector<Option> m_options;
  int m_selected = 0;
  std::u16string m_name;
  KFSaveOperation m_operation = KFSaveOperation::Save;
};

class KFOpenPanel {
 public:
  struct Row {
    bool group = false;
    std::u16string title;  // group title, or the item's name without extension
    std::string path;
  };
  static KFOpenPanel &openPanel();
  // Rebuilds the rows; nothing selected.
  void reload();
  const std::vector<Row> &rows() const { return m_rows; }
  // Group rows cannot be selected.
  bool selectRow(size_t row);
  bool isOKEnabled() const { return m_selected.has_value(); }
  std::string URL() const;
  // 1 with a selection (nullopt: a beep, the panel stays), 0 cancel, -1 other.
  std::optional<int> ok() const { return m_selected ? std::optional<int>(1) : std::nullopt; }

 private:
  void addItemsInDirectoryAtPath(const std::string &folder, const std::string &titleKey);
  std::vector<Row> m_rows;
  std::optional<size_t> m_selected;
};

class KFDocumentController {
 public:
  struct TemplateItem {
    std::u16string title;
    std::string path;  // empty: no action ("no template")
  };
  // Asks before a template opens as a copy: {accepted, suppress from now on}.
  using TemplateAlert = std::function<std::pair<bool, bool>(const std::u16string &message)>;

  static bool applicationShouldOpenUntitledFile() { return false; }
  static bool recognisesDocumentType(const std::string &path);
  std::vector<TemplateItem> setupTemplateMenu() const;
  // A new untitled document filled from the template; null with *error on failure.
  std::unique_ptr<KFDocument> openTemplate(const std::string &path, KFDocumentUI *ui, std::string *error) const;
  // Opens a file: built-in and standard tables as untitled copies (after the alert unless
  // suppressed; declined: null and *errorCode 3072), others as themselves.
  std::unique_ptr<KFDocument> openDocumentWithContentsOfURL(const std::string &path, KFDocumentUI *ui,
                                                            const TemplateAlert &alert, int *errorCode,
                                                            std::string *error) const;
  static bool isTemplatePath(const std::string &path);
  // The table the input method types with: the one romaji_rule names when it can be read,
  // else the built-in standard table.
  static std::string tableInUse();
  // Files of the built-in folder are not recent documents.
  static bool shouldNoteRecentDocumentURL(const std::string &path);
  static bool dontShowOpenTemplateAlert();
  // showHelp: the help page at the anchor "kanaform"; false when it could not be opened.
  // notOpened(the page's path) comes on another thread when no browser opened it.
  static bool showHelp(std::function<void(const std::string &path)> notOpened = nullptr);
  static void resetDontShowMessage();
};

#endif
