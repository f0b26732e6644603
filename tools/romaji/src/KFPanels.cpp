/*
 * Holds the state behind the save and open sheets and decides how a chosen file becomes a
 * document. The save panel is set up from a document, takes a folder tag and a name, and yields a
 * path; its ok clears the way but leaves writing to the document. The open panel is one shared
 * object whose rows are valid from one reload to the next. Files in the built-in and standard
 * folders open as untitled copies, others keep their path, and the answer not to be asked again is
 * kept in the editor's own preferences.
 */
#include "KFPanels.h"

#include "VoPref.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoHelp.h"
#include "Votra/VoPreferences.h"
#include "ZvPlist.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

std::u16string PanelFill(std::u16string format, const std::u16string &value) {
  size_t at = format.find(u"%@");
  if (at != std::u16string::npos) format.replace(at, 2, value);
  return format;
}

// Returned without the dot. A dot that belongs to a folder does not count: "a.b/c" gives an empty
// text.
std::string Extension(const std::string &name) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot + 1);
}

std::string StemOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// The folder's entries in listing order (the file system's order).
std::vector<std::string> Listing(const std::string &folder) {
  std::vector<std::string> out;
  // A missing or unreadable folder gives the same empty list as an empty one, so callers need no
  // separate case.
  if (folder.empty()) return out;
  DIR *d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  // readdir promises no order; sorting by byte value keeps the menu and the open sheet the same
  // from one listing to the next.
  std::sort(out.begin(), out.end());
  return out;
}

bool Within(const std::string &path, const std::string &folder) {
  if (folder.empty()) return false;
  std::string f = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, f.size(), f) == 0;
}

// The editor's own settings, separate from the sharedPreferences that tableInUse reads. Callers
// check for null.
VoPreferences *Defaults() { return VoPreferences::defaultsForApplication(kKanaformBundleIdentifier); }

}  // namespace

// Save sheet.

std::unique_ptr<KFSavePanel> KFSavePanel::savePanel(const std::u16string &fullName) {
  auto panel = std::make_unique<KFSavePanel>();
  panel->m_options.push_back(
      {0, PanelFill(KFLocalizedString("kKanaform_SaveForYouFormat"), fullName), VoFileDefaults::userRomajiSettings(), true});
  panel->m_options.push_back(
      {1, KFLocalizedString("kKanaform_SaveForAllUsers"), VoFileDefaults::sharedRomajiSettings(), true});
  // Tag 2 exists with or without a cloud folder. Without one it is hidden and has no folder, and
  // selectTag refuses it.
  std::string cloud = VoFileDefaults::iCloudDriveRomajiSettings();
  if (!cloud.empty())
    panel->m_options.push_back({2, KFLocalizedString("kKanaform_SaveInICloudDrive"), cloud, true});
  else
    panel->m_options.push_back({2, {}, {}, false});
  return panel;
}

void KFSavePanel::beginSheetForDocument(const KFDocument &document, KFSaveOperation operation) {
  m_operation = operation;
  m_name = document.fileURL().empty() ? document.displayName() : ZvPlistUTF16(StemOf(document.fileURL()));
  // The personal folder is the default. Another folder is preselected only when the document's
  // file already lies in it, so an untitled document or a file from elsewhere starts at tag 0.
  m_selected = 0;
  for (const Option &o : m_options)
    if (o.tag != 0 && o.visible && Within(document.fileURL(), o.folder)) {
      m_selected = o.tag;
      break;
    }
}

// An unknown or hidden tag leaves the selection as it was.
void KFSavePanel::selectTag(int tag) {
  for (const Option &o : m_options)
    if (o.tag == tag && o.visible) m_selected = tag;
}

bool KFSavePanel::isOKEnabled() const {
  // The length counts UTF-16 units of the name as typed, before URL adds the extension.
  if (m_name.empty() || m_name.size() > 63) return false;
  // The name becomes one entry of the folder.
  if (m_name == u"." || m_name == u"..") return false;
  return m_name.find(u'/') == std::u16string::npos && m_name.find(u'\0') == std::u16string::npos;
}

std::string KFSavePanel::URL() const {
  std::string name = ZvPlistUTF8(m_name);
  std::string ext = std::string(".") + kKFRomajiSettingExtension;
  // The extension is added only when missing, so a name typed with it does not get it twice.
  if (!(name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)) name += ext;
  name = VoFileDefaults::decomposedFileSystemRepresentation(name);
  std::string folder;
  for (const Option &o : m_options)
    if (o.tag == m_selected) folder = o.folder;
  // Empty when the selected option has no folder; ok then keeps the sheet open.
  return folder.empty() ? std::string() : folder + "/" + name;
}

std::optional<int> KFSavePanel::ok(const ReplaceAlert &ask) {
  if (!isOKEnabled()) return std::nullopt;
  std::string url = URL();
  if (url.empty()) return std::nullopt;
  struct stat st {};
  // An existing entry needs consent, and a missing callback counts as a refusal. Only when nothing
  // is there yet is the folder created.
  if (stat(url.c_str(), &st) == 0) {
    std::u16string message = PanelFill(KFLocalizedString("kKanaform_FileAlreadyExistsAlert"), ZvPlistUTF16(url));
    if (!ask || !ask(KFLocalizedString("kKanaform_Save"), message)) return std::nullopt;
  } else {
    // The error_code form keeps a failure from throwing. The 1 returned below means go ahead;
    // whether the file could be written is reported by saveToURL.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(url).parent_path(), ec);
  }
  return 1;
}

// Open sheet.

KFOpenPanel &KFOpenPanel::openPanel() {
  // Created on the first call and kept, so rows and selection outlast one showing of the sheet
  // until reload clears them.
  static KFOpenPanel panel;
  return panel;
}

void KFOpenPanel::reload() {
  m_rows.clear();
  // The selection is an index into the rows, so it has to go with them.
  m_selected.reset();
  addItemsInDirectoryAtPath(VoFileDefaults::userRomajiSettings(), "kKanaform_Personal");
  addItemsInDirectoryAtPath(VoFileDefaults::sharedRomajiSettings(), "kKanaform_Shared");
  addItemsInDirectoryAtPath(VoFileDefaults::iCloudDriveRomajiSettings(), "kKanaform_iCloudDrive");
}

void KFOpenPanel::addItemsInDirectoryAtPath(const std::string &folder, const std::string &titleKey) {
  std::vector<Row> items;
  for (const std::string &entry : Listing(folder)) {
    // Skips hidden entries and accepts the current extension only; the "ywkrset" files that
    // recognisesDocumentType also knows are not listed.
    if (entry[0] == '.' || Extension(entry) != kKFRomajiSettingExtension) continue;
    items.push_back({false, ZvPlistUTF16(StemOf(entry)), folder + "/" + entry});
  }
  // No items, no heading: a group row is followed by at least one item.
  if (items.empty()) return;
  m_rows.push_back({true, KFLocalizedString(titleKey), {}});
  m_rows.insert(m_rows.end(), items.begin(), items.end());
}

bool KFOpenPanel::selectRow(size_t row) {
  // A refused row keeps the earlier selection, so OK can stay enabled after a click on a heading.
  if (row >= m_rows.size() || m_rows[row].group) return false;
  m_selected = row;
  return true;
}

std::string KFOpenPanel::URL() const { return m_selected ? m_rows[*m_selected].path : std::string(); }

// Document controller.

bool KFDocumentController::recognisesDocumentType(const std::string &path) {
  std::string ext = Extension(path);
  return ext == kKFRomajiSettingExtension || ext == "ywkrset";
}

bool KFDocumentController::showHelp(std::function<void(const std::string &path)> notOpened) {
  // An exception from the help call is turned into the same false as a page that could not be
  // opened.
  try {
    return VoShowHelp(kKFHelpPage, "kanaform", std::move(notOpened));
  } catch (...) {
    return false;
  }
}

std::vector<KFDocumentController::TemplateItem> KFDocumentController::setupTemplateMenu() const {
  std::vector<TemplateItem> items;
  std::string folder = VoFileDefaults::builtInRomajiSettings();
  // This title and the file names go through the same conversion before they are compared, so a
  // difference in form alone does not hide the standard table.
  std::u16string standard =
      ZvPlistUTF16(VoFileDefaults::decomposedFileSystemRepresentation(ZvPlistUTF8(KFLocalizedString("kKanaform_StandardType"))));
  // The input method's own table (its fallback resource "standard") lies in the same folder
  // as a copy of the standard template: one entry for one template.
  const std::string resource = VoBundlePathForResource("standard", kKFRomajiSettingExtension);
  for (const std::string &entry : Listing(folder)) {
    if (!recognisesDocumentType(entry) || folder + "/" + entry == resource) continue;
    TemplateItem item{ZvPlistUTF16(StemOf(entry)), folder + "/" + entry};
    // The standard table moves to the front and the others follow in listing order. tableInUse
    // looks only at the front entry, so this position matters.
    if (ZvPlistUTF16(VoFileDefaults::decomposedFileSystemRepresentation(ZvPlistUTF8(item.title))) == standard)
      items.insert(items.begin(), item);
    else
      items.push_back(item);
  }
  // The menu is never empty; the empty path marks this entry as one without an action.
  if (items.empty()) items.push_back({KFLocalizedString("kKanaform_NoTemplate"), {}});
  return items;
}

// The file path is deliberately not set on the document, so it is untitled and a save does not go
// back onto the template.
std::unique_ptr<KFDocument> KFDocumentController::openTemplate(const std::string &path, KFDocumentUI *ui,
                                                               std::string *error) const {
  auto document = std::make_unique<KFDocument>(ui);
  if (!document->readFromFile(path, error)) return nullptr;
  return document;
}

bool KFDocumentController::isTemplatePath(const std::string &path) {
  return Within(path, VoFileDefaults::builtInRomajiSettings()) ||
         Within(path, VoFileDefaults::standardRomajiSettings());
}

std::unique_ptr<KFDocument> KFDocumentController::openDocumentWithContentsOfURL(const std::string &path,
                                                                                KFDocumentUI *ui,
                                                                                const TemplateAlert &alert,
                                                                                int *errorCode,
                                                                                std::string *error) const {
  // Lets the caller tell two null results apart: 0 with an error text is a failed read,
  // kKFUserCancelledError is a declined alert.
  if (errorCode) *errorCode = 0;
  if (!isTemplatePath(path)) {
    auto document = std::make_unique<KFDocument>(ui);
    if (!document->readFromFile(path, error)) return nullptr;
    document->setFileURL(path);
    return document;
  }
  if (!dontShowOpenTemplateAlert()) {
    std::u16string message = PanelFill(KFLocalizedString("kKanaform_OpenTemplateAlert"), ZvPlistUTF16(StemOf(path)));
    std::pair<bool, bool> answer = alert ? alert(message) : std::pair<bool, bool>{false, false};
    // The wish not to be asked again is stored even when this opening is declined. A missing alert
    // callback counts as declined with nothing to store.
    if (answer.second) {
      if (VoPreferences *d = Defaults()) d->setBool(kKFDontShowOpenTemplateAlert, true);
    }
    if (!answer.first) {
      if (errorCode) *errorCode = kKFUserCancelledError;
      return nullptr;
    }
  }
  return openTemplate(path, ui, error);
}

std::string KFDocumentController::tableInUse() {
  const std::string resource = VoBundlePathForResource("standard", kKFRomajiSettingExtension);
  if (VoPreferences *prefs = VoPreferences::sharedPreferences()) {
    const ZvPlistValue *rule = prefs->valueForKey(kVoPrefKeyRomajiRule);
    if (rule && rule->stringValue() && !rule->stringValue()->empty()) {
      std::string path = VoFileDefaults::pathByExpandingParameter(*rule->stringValue());
      // The table must be readable now, or the search goes on. A rule naming the input method's
      // own copy also goes on, so that the same table is found under its proper name below.
      if (path != resource && access(path.c_str(), R_OK) == 0) return path;
    }
  }
  // The built-in table under its own name (標準タイプ), else the input method's copy of it.
  const std::vector<TemplateItem> templates = KFDocumentController().setupTemplateMenu();
  // The front entry may be another template or the placeholder with an empty path, so both its
  // path and its title are checked before it is used.
  if (!templates.empty() && !templates.front().path.empty() &&
      VoFileDefaults::decomposedFileSystemRepresentation(ZvPlistUTF8(templates.front().title)) ==
          VoFileDefaults::decomposedFileSystemRepresentation(ZvPlistUTF8(KFLocalizedString("kKanaform_StandardType"))))
    return templates.front().path;
  return resource;
}

bool KFDocumentController::shouldNoteRecentDocumentURL(const std::string &path) {
  // Narrower than isTemplatePath: files of the standard folder are still noted.
  return !Within(path, VoFileDefaults::builtInRomajiSettings());
}

bool KFDocumentController::dontShowOpenTemplateAlert() {
  VoPreferences *d = Defaults();
  // Without preferences the answer is false, so the alert is shown.
  return d && d->boolForKey(kKFDontShowOpenTemplateAlert, false);
}

void KFDocumentController::resetDontShowMessage() {
  if (VoPreferences *d = Defaults()) d->removeValueForKey(kKFDontShowOpenTemplateAlert);
}
