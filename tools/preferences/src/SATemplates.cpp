/*
 * Lists, names, exports, imports and deletes preference template files in the built-in, personal,
 * shared and cloud folders. For saving, the caller fills in the panel's name and tag, URL turns
 * them into a path, and ok settles replacement and makes the folders without writing the template
 * itself. The row builders share one directory scan, and import refreshes the window's panels once
 * the values are in.
 */
#include "Settara/SATemplates.h"

#include "Settara/SAPreferenceKeys.h"
#include "Settara/SAStrings.h"
#include "Votra/VoFileDefaults.h"
#include "ZvLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as existing and leads
  // to the replace question.
  return ::lstat(path.c_str(), &st) == 0;
}

bool makeFolders(const std::string &folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    // Makes one level at a time, parents first: "/a/b" creates "/a" and then "/a/b". Starting at 1
    // skips the leading slash, and a level that already exists is no error.
    if (i == folder.size() || folder[i] == '/') {
      std::string part = folder.substr(0, i);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

std::string fullUserName() {
  struct passwd *pw = ::getpwuid(::getuid());
  if (!pw) return {};
  std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
  // The field is comma separated with the name first. Without a comma, find gives npos and the
  // whole text stays.
  gecos = gecos.substr(0, gecos.find(','));
  return gecos.empty() ? std::string(pw->pw_name) : gecos;
}

std::string format1(const std::string &format, const std::string &arg) {
  std::string out = format;
  size_t at = out.find("%@");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

std::string extensionOf(const std::string &name) {
  size_t dot = name.find_last_of('.');
  // A leading dot starts a hidden name and not an extension: ".x" gives nothing, "a.b.c" gives
  // "c".
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

void addFolder(const std::string &folder, const char *headingKey, std::vector<SATemplateRow> *rows) {
  size_t at = rows->size();
  SAAddTemplatesInDirectory(folder, "", rows);
  // The heading goes in front of the rows just added, and only if there are some, so an empty
  // folder leaves no lone heading.
  if (rows->size() > at) rows->insert(rows->begin() + static_cast<long>(at), {true, SALocalizedString(headingKey), {}});
}

}  // namespace

bool SAValidTemplateName(const std::string &name) {
  // The name must be a single path component: a slash would lead into another folder, and a zero
  // character would cut the path short at the system call.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

SASavePanel::SASavePanel() {
  m_destinations = {
      {0, VoFileDefaults::userPreferences(), format1(SALocalizedString("kSTR_SaveForPersonal"), fullUserName()), false},
      {1, VoFileDefaults::sharedPreferences(), SALocalizedString("kSTR_SaveForShared"), false},
      {2, VoFileDefaults::iCloudDrivePreferences(), SALocalizedString("kSTR_SaveInICloudDrive"),
       VoFileDefaults::iCloudDrivePreferences().empty()},
  };
}

SASavePanel::~SASavePanel() { ZvLog(ZvLogDebug, "Settara", "-[SASavePanel dealloc]"); }

void SASavePanel::beginSheet() {
  name.clear();
  selectedTag = 0;
}

std::string SASavePanel::URL() const {
  if (!SAValidTemplateName(name)) return {};
  std::string folder;
  for (const SASaveDestination &d : m_destinations)
    if (d.tag == selectedTag && !d.hidden) folder = d.folder;
  // An unknown tag and a hidden destination both end here, as does a visible one without a folder.
  if (folder.empty()) return {};
  std::string file = name;
  if (extensionOf(file) != kSATemplateExtension) file += std::string(".") + kSATemplateExtension;
  return folder + "/" + file;
}

// Returns 1 when saving may go ahead. A declined replacement returns nothing and stays silent,
// while an unusable name or a folder that cannot be made also sets beep.
std::optional<int> SASavePanel::ok(const std::function<bool(const std::string &)> &askReplace, bool *beep) {
  if (beep) *beep = false;
  std::string url = URL();
  if (url.empty()) {
    if (beep) *beep = true;
    return std::nullopt;
  }
  if (exists(url)) {
    if (!askReplace || !askReplace(url)) return std::nullopt;
  } else if (!makeFolders(url.substr(0, url.find_last_of('/')))) {
    if (beep) *beep = true;
    return std::nullopt;
  }
  return 1;
}

void SAAddTemplatesInDirectory(const std::string &folder, const std::string &suffix, std::vector<SATemplateRow> *rows) {
  if (folder.empty()) return;
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (struct dirent *e = ::readdir(dir)) names.emplace_back(e->d_name);
  ::closedir(dir);
  const std::string standard = VoFileDefaults::decomposedFileSystemRepresentation(kSAStandardTemplateName);
  // Both sides are brought to the same decomposed form, so an accented name matches however the
  // file system spells it.
  auto isStandard = [&](const std::string &n) { return VoFileDefaults::decomposedFileSystemRepresentation(n) == standard; };
  std::sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) {
    // The standard template sorts first and the others by plain string order. Two names that both
    // count as standard fall through to that order, which keeps the comparison consistent for
    // std::sort.
    if (isStandard(a) != isStandard(b)) return isStandard(a);
    return a < b;
  });
  for (const std::string &n : names) {
    if (n.empty() || n[0] == '.' || extensionOf(n) != kSATemplateExtension) continue;
    struct stat st;
    std::string path = folder + "/" + n;
    // stat follows links, so a link to a regular file is listed, while a folder with the template
    // extension is not.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    rows->push_back({false, n.substr(0, n.find_last_of('.')) + suffix, path});
  }
}

std::vector<SATemplateRow> SAImportTemplateRows() {
  std::vector<SATemplateRow> rows;
  // This heading is added even without files, and the built-in and standard folders share it.
  rows.push_back({true, SALocalizedString("kSTR_BuiltInTemplate"), {}});
  SAAddTemplatesInDirectory(VoFileDefaults::builtInPreferences(), "", &rows);
  SAAddTemplatesInDirectory(VoFileDefaults::standardPreferences(), "", &rows);
  addFolder(VoFileDefaults::userPreferences(), "kSTR_PersonalTemplate", &rows);
  addFolder(VoFileDefaults::sharedPreferences(), "kSTR_SharedTemplate", &rows);
  addFolder(VoFileDefaults::iCloudDrivePreferences(), "kSTR_ICloudDriveTemplate", &rows);
  return rows;
}

std::vector<SATemplateRow> SADeleteTemplateRows() {
  std::vector<SATemplateRow> rows;
  addFolder(VoFileDefaults::userPreferences(), "kSTR_PersonalTemplate", &rows);
  addFolder(VoFileDefaults::sharedPreferences(), "kSTR_SharedTemplate", &rows);
  return rows;
}

bool SAExportTemplate(VoPreferences &prefs, const std::string &path) {
  return prefs.saveToURL(path, SAIgnoringPreferenceKeys());
}

bool SAImportTemplate(VoPreferences &prefs, const std::string &path, SAWindowController *window) {
  prefs.beginEditing();
  // The ignored keys are saved before the read and put back afterwards, so an imported file cannot
  // change them.
  ZvPlistValue kept = prefs.dictionaryWithValuesForKeys(SAIgnoringPreferenceKeys());
  bool ok = prefs.readFromURL(path, true);
  if (ok) {
    prefs.setValuesForKeysWithDictionary(kept);
    if (window) {
      for (const auto &p : window->panels()) p->preferencesDidImport();
      if (SAPanelController *current = window->currentPanel()) {
        // The current panel is selected again without willUnselect, so didSelect must bear a
        // repeat, as the early return in SAUpdatePanel::didSelect does.
        current->willSelect();
        current->didSelect();
      }
    }
  }
  prefs.endEditing();
  return ok;
}

bool SADeleteTemplate(const std::string &path) { return !path.empty() && std::remove(path.c_str()) == 0; }
