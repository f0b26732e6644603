// The document's import and export commands: the export panel's type and record choice,
// the import panel with its encoding pop-up and the "lastEncoding" default, which files the
// open panel enables, the refusal of Kotoeri dictionaries, and paste and drop.
//
// Main thread only.
#ifndef LX_IMPORT_SHEET_H
#define LX_IMPORT_SHEET_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LXDocumentController.h"
#include "LXExport.h"
#include "LXImportSupport.h"
#include "LXImporter.h"

// ---- export

struct LXExportTypeInfo {
  int tag;
  const char *extension;
  const char *messageKey;
  const char *titleKey;  // the type's item in the export-type pop-up
};
// The row of a type tag (any other tag behaves like 1).
LXExportTypeInfo LXExportTypeForTag(int tag);

// One item of the export-filter pop-up.
struct LXExportFilterItem {
  enum class Kind { Item, Separator, Header };
  Kind kind = Kind::Item;
  std::u16string title;
  bool enabled = true;
  int indentation = 0;
  bool hasPredicate = false;     // false: every record
  LXRecordPredicate predicate;
};

// A saved smart filter as the pop-up lists it.
struct LXExportSmartFilter {
  std::u16string name;
  LXRecordPredicate predicate;
  bool isGroup = false;
};
// The saved smart filters of a dictionary kind (none for other kinds).
std::vector<LXExportSmartFilter> LXExportSmartFilters(int dicType);

class LXExportSheet {
 public:
  // The panel for a document: the filter in force now and the saved smart filters.
  LXExportSheet(const LXRecordPredicate &currentFilter, const std::vector<LXExportSmartFilter> &smartFilters,
                std::u16string displayName, int type = 0);
  const std::vector<LXExportFilterItem> &filterItems() const { return m_items; }
  size_t selectedFilterIndex() const { return m_selected; }
  void selectFilterIndex(size_t index);
  // changeExportType:
  void changeExportType(int tag);
  int type() const { return m_type; }
  const std::u16string &message() const { return m_message; }
  const std::vector<std::string> &allowedTypes() const { return m_allowedTypes; }
  const std::u16string &proposedName() const { return m_name; }
  // The name the save panel proposes: the document's name with the type's extension in
  // place of its own ("user.dic" as "user.rtf").
  std::u16string proposedFileName() const;
  // The chosen path with the type's extension appended unless it ends with it already.
  std::string pathWithRequiredExtension(const std::string &path) const;
  // Whether the export may write to path: never onto a file the program has open (any of
  // openFiles, compared as files, so another name or a link of it counts too). The alert
  // that refuses it, or none.
  static std::optional<LXAppAlert> refusalForPath(const std::string &path, const std::vector<std::string> &openFiles);
  bool canHideExtension() const { return true; }
  bool extensionHidden() const { return true; }
  // OK: writes the records through the chosen item's predicate in the chosen form.
  LXExportResult exportRecords(const std::vector<LXRecord> &records, const std::string &path) const;

 private:
  std::vector<LXExportFilterItem> m_items;
  size_t m_selected = 0;
  int m_type = 0;
  std::u16string m_message;
  std::vector<std::string> m_allowedTypes{"rtf", "txt", "plist"};
  std::u16string m_name;
};

// ---- import

class LXImportSheet {
 public:
  // The open panel; with an encoding pop-up it is filled and preselected from "lastEncoding".
  explicit LXImportSheet(bool hasEncodingPopUp = true);
  bool resolvesAliases() const { return true; }
  bool allowsMultipleSelection() const { return false; }
  bool canChooseDirectories() const { return false; }
  bool showsHiddenFiles() const { return true; }
  const std::vector<LXEncodingItem> &encodingItems() const { return m_encodings; }
  size_t selectedEncodingIndex() const { return m_selected; }
  void selectEncodingIndex(size_t index) {
    if (index < m_encodings.size()) m_selected = index;
  }
  uint64_t selectedEncoding() const { return m_encodings.empty() ? 0 : m_encodings[m_selected].tag; }

  // panel:shouldEnableURL:
  static bool shouldEnableURL(const std::string &path, bool isDirectory, bool isPackage,
                              bool treatsPackagesAsDirectories);

  // The panel ended: stores "lastEncoding", clears the importability cache, and on OK imports
  // the file. The importer of a started run (it lives until its sheet closes), else none.
  std::shared_ptr<LXImporter> didEnd(bool ok, const std::string &path, LXImportDocument &document,
                                     std::optional<LXAppAlert> *alert);

 private:
  bool m_hasPopUp;
  std::vector<LXEncodingItem> m_encodings;
  size_t m_selected = 0;
};

// importFromFile:encoding: — a Kotoeri dictionary is refused; a file the importer does not
// start on shows "kSTR_ImportErrorFormat".
std::shared_ptr<LXImporter> LXImportFromFile(LXImportDocument &document, const std::string &path, uint64_t encoding,
                                             std::optional<LXAppAlert> *alert);
// importFromPasteboard: (paste and drop).
std::shared_ptr<LXImporter> LXImportFromPasteboard(LXImportDocument &document, const LXPasteboard &pasteboard,
                                                   std::optional<LXAppAlert> *alert);

#endif
