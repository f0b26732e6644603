// Settings templates: the export sheet's destinations and file name, the chooser's rows
// for import and delete, and the import that keeps the state keys.
#ifndef SETTARA_SA_TEMPLATES_H
#define SETTARA_SA_TEMPLATES_H

#include "Settara/SAPanel.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kSATemplateExtension = "npref2";
inline constexpr const char *kSAStandardTemplateName = "標準タイプ.npref2";

// A name the sheet accepts: not empty, not "." or "..", no "/" and no NUL.
bool SAValidTemplateName(const std::string &name);

struct SASaveDestination {
  int tag;
  std::string folder;  // empty: not available
  std::string title;
  bool hidden;  // the cloud destination without a cloud folder
};

class SASavePanel {
 public:
  SASavePanel();
  ~SASavePanel();
  SASavePanel(const SASavePanel &) = delete;
  SASavePanel &operator=(const SASavePanel &) = delete;
  // Empties the name and selects the personal destination.
  void beginSheet();
  const std::vector<SASaveDestination> &destinations() const { return m_destinations; }
  std::string name;
  int selectedTag = 0;

  // The template's path in the chosen folder, empty when the name is refused or the
  // destination has no folder.
  std::string URL() const;
  // OK: nullopt when the sheet stays (beep set for a refused name, or the user declined to
  // replace an existing file: askReplace answers whether to replace), else the return
  // code 1 once the folder exists.
  std::optional<int> ok(const std::function<bool(const std::string &path)> &askReplace, bool *beep);

 private:
  std::vector<SASaveDestination> m_destinations;
};

struct SATemplateRow {
  bool heading = false;
  std::string title;  // heading text, or the template's display name
  std::string path;   // templates only
};

// The template files of a folder (standard template first, then by name), appended.
void SAAddTemplatesInDirectory(const std::string &folder, const std::string &suffix, std::vector<SATemplateRow> *rows);
// The chooser's rows for import (all five folders) or delete (personal and shared).
std::vector<SATemplateRow> SAImportTemplateRows();
std::vector<SATemplateRow> SADeleteTemplateRows();

// Export: the whole domain but the kept keys.
bool SAExportTemplate(VoPreferences &prefs, const std::string &path);
// Import: the template's keys replace the domain, the kept keys keep their values (absent
// ones stay absent); the panels learn of it. False (the caller beeps) when the file
// cannot be read; the preferences are then unchanged.
bool SAImportTemplate(VoPreferences &prefs, const std::string &path, SAWindowController *window);
// Delete: removes the file; false with errno on failure.
bool SADeleteTemplate(const std::string &path);

#endif
