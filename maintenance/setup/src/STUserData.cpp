/*
 * Finds the older version's files, lets the user choose among them and copies the chosen ones to
 * the local or cloud folders. willSelect scans the folders and enables the check boxes; these,
 * with the marks on the dictionary rows, decide which pages next shows and what postprocessApply
 * does. destination() is worked out on each call, and m_destinationSetup records the one the list
 * was built for. Existing files are not overwritten by copying. The processApply methods share
 * m_progress, m_maxValue and m_currentValue, so they must run one after another.
 */
#include "Setup/STUserData.h"

#include "QELDicMgr.h"
#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoPreferences.h"
#include "ZvCloud.h"
#include "Settara/SAWordMerge.h"
#include "ZvLog.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

namespace {

constexpr const char *kTag = "Setup";

// Holds QELRPCLaunchServer until setServerLauncher replaces it; an empty function turns launching
// off.
std::function<bool()> &serverLauncher() {
  static auto *l = new std::function<bool()>(&QELRPCLaunchServer);
  return *l;
}

// Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is
// returned.
std::string lastComponent(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }
// Only the last dot counts: "a.b.nudic" has the stem "a.b" and the extension "nudic". For a name
// that starts with its only dot, stem returns all of it and extensionOf returns nothing.
std::string stem(const std::string &name) {
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
std::string extensionOf(const std::string &path) {
  std::string name = lastComponent(path);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

bool isFolder(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool pathExists(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Files of a folder with the extension, in listing order.
std::vector<std::string> filesWithExtension(const std::string &folder, const std::string &extension) {
  std::vector<std::string> out;
  if (!isFolder(folder)) return out;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *e = readdir(dir)) {
      std::string full = folder + "/" + e->d_name;
      struct stat st;
      // The type is taken through stat, so a link to a regular file is listed, while a folder with
      // a matching name is not.
      if (extensionOf(full) == extension && stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(full);
    }
    closedir(dir);
  }
  return out;
}

// The older data folder: the home-relative "Library/Zorivane" mapped like the data folder.
std::string olderDataPath() {
  std::string data = VoFileDefaults::userDataPath();
  size_t slash = data.find_last_of('/');
  // Swaps the last component: a data path of "/data/New" gives "/data/Zorivane".
  return (slash == std::string::npos ? data : data.substr(0, slash)) + "/Zorivane";
}

// Holds functions rather than strings, so the paths are asked for when they are used and not
// during static initialisation.
struct DestinationRow {
  std::string (*local)();
  std::string (*cloud)();
};
// The order is fixed: row 0 is for dictionaries, 1 for key settings and 2 for romaji settings. The
// processApply methods index it by these numbers.
const DestinationRow kDestinations[] = {
    {&VoFileDefaults::userDictionaries, &VoFileDefaults::iCloudDriveDictionaries},
    {&VoFileDefaults::userKeySettings, &VoFileDefaults::iCloudDriveKeySettings},
    {&VoFileDefaults::userRomajiSettings, &VoFileDefaults::iCloudDriveRomajiSettings},
};

// The result is a key for STLocalizedString. An extension added to the loop in
// setupDictionariesInPath needs an entry here too, because building a std::string from the null
// result is undefined.
const char *typeKeyFor(const std::string &extension) {
  if (extension == "nudic") return "User Dictionary";
  if (extension == "nedic") return "Expert Dictionary";
  if (extension == "nnlpe") return "ExpertNlp Dictionary";
  return nullptr;
}

// Pass texts to these overloads as std::string: a string literal would pick the bool one, since
// pointer to bool is a standard conversion and beats the conversion to std::string. Numbers need
// to be double, because an int is ambiguous between bool and double.
void set(ZvPlistValue &d, const char *key, bool v) { d.set(key, ZvPlistValue::boolean(v)); }
void set(ZvPlistValue &d, const char *key, const std::string &v) { d.set(key, ZvPlistValue::string(v)); }
void set(ZvPlistValue &d, const char *key, double v) { d.set(key, ZvPlistValue::real(v)); }

// Refuses to overwrite. processApplyDictionaries takes a false result as the cue to try merging;
// *error is set only on failure.
bool copyFile(const std::string &from, const std::string &to, std::string *error) {
  if (pathExists(to)) {
    *error = "file exists";
    return false;
  }
  std::error_code ec;
  // The option none makes a target that turned up after the check above an error as well.
  if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, ec)) {
    *error = ec.message();
    return false;
  }
  return true;
}

}  // namespace

std::string STOlderDictionaries() { return olderDataPath() + "/Dictionaries"; }
std::string STOlderKeySettings() { return olderDataPath() + "/KeySettings"; }
std::string STOlderRomajiSettings() { return olderDataPath() + "/RomajiSettings"; }

void STUserDataController::setServerLauncher(std::function<bool()> launcher) { serverLauncher() = std::move(launcher); }

STUserDataController::STUserDataController() = default;

void STUserDataController::awakeFromNib() {
  if (serverLauncher()) serverLauncher()();
}

bool STUserDataController::iCloudDriveIsAvailable() { return ZvCloudIsAvailable(); }

bool STUserDataController::iCloudDriveIsAlreadySetupped() {
  std::string data = VoFileDefaults::iCloudDriveDataURL();
  return !data.empty() && pathExists(data);
}

// Worked out on each call, so when the cloud folder goes away the answer becomes local even while
// the radio still says 1.
int STUserDataController::destination() const { return iCloudDriveIsAvailable() ? destinationRadio : 0; }

// Page 1 is where the destination is chosen, so it exists only with a cloud folder; next and prev
// step over it otherwise.
bool STUserDataController::tabIsAvailableAtIndex(int index) const { return index != 1 || iCloudDriveIsAvailable(); }

void STUserDataController::setupICloudDrive() {
  if (iCloudDriveIsAvailable()) {
    std::string data = VoFileDefaults::iCloudDriveDataURL();
    int e = 0;
    // Only requests the download of data that is already there; a failed request is logged and the
    // step goes on.
    if (pathExists(data) && !ZvCloudStartDownloading(data, &e)) ZvLog(ZvLogWarning, kTag, "%s", strerror(e));
  } else {
    destinationRadio = 0;
  }
}

void STUserDataController::willSelect() {
  STViewController::willSelect();
  setupDictionaries();
  setupKeySettings();
  setupRomajiSettings();
  setupICloudDrive();
  // The prompt depends on whether something was found, not on whether the user left the boxes
  // ticked.
  bool any = dictionaryCheck.enabled || keyAssignCheck.enabled || romajiRuleCheck.enabled;
  m_prompt = STLocalizedString(any ? "kSTR_MigrateZorivane1" : "kSTR_CannotMigrateZorivane1");
}

void STUserDataController::setupDictionaries() {
  // Coming back to the step rescans the folder but keeps the user's marks, matched by path. Files
  // that are new since then keep their default mark. For another destination the marks are not
  // carried over, because availability may differ there.
  if (!m_dictionaries.empty() && m_destinationSetup == destination()) {
    std::map<std::string, bool> marks;
    for (const auto &e : m_dictionaries) marks[e.path] = e.check;
    setupDictionariesInPath(STOlderDictionaries());
    for (auto &e : m_dictionaries)
      if (auto m = marks.find(e.path); m != marks.end()) e.check = m->second;
  } else {
    setupDictionariesInPath(STOlderDictionaries());
  }
}

void STUserDataController::setupDictionariesInPath(const std::string &folder) {
  m_dictionaries.clear();
  m_selectedRow.reset();
  std::string target = destination() ? VoFileDefaults::iCloudDriveDictionaries() : VoFileDefaults::userDictionaries();
  if (isFolder(folder)) {
    for (const char *ext : {"nudic", "nedic", "nnlpe"})
      for (const std::string &full : filesWithExtension(folder, ext)) {
        STDictionaryEntry e;
        e.path = full;
        e.name = stem(lastComponent(full));
        e.type = STLocalizedString(typeKeyFor(ext));
        if (e.name.empty() || e.type.empty()) continue;
        std::string there = target + "/" + lastComponent(full);
        // Asks for the type of a file with the same name at the destination, with 0 standing for
        // no such file. Types 3 and 6 block the entry and untick it; a user dictionary there, type
        // 2, does not, because it can be merged into.
        uint16_t kind = pathExists(there) ? QDMGetDicType(there.c_str()) : 0;
        e.available = !(kind == 3 || kind == 6);
        e.check = e.available;
        m_dictionaries.push_back(std::move(e));
      }
  }
  if (!m_dictionaries.empty()) {
    dictionaryIsNotFieldHidden = true;
    dictionaryCheck.enabled = true;
    std::string userType = STLocalizedString("User Dictionary");
    // User dictionaries come first, then names in byte order. The comparison uses the localized
    // type text, because that is what the entry stores. Equal entries keep the order in which they
    // were found.
    std::stable_sort(m_dictionaries.begin(), m_dictionaries.end(), [&](const STDictionaryEntry &a, const STDictionaryEntry &b) {
      bool au = a.type == userType, bu = b.type == userType;
      if (au != bu) return au;
      return a.name < b.name;
    });
  } else {
    dictionaryIsNotFieldHidden = false;
    dictionaryCheck.enabled = false;
  }
  // Recorded at the end of each build; setupDictionaries and next compare it with destination() to
  // see whether the list still fits.
  m_destinationSetup = destination();
}

void STUserDataController::setupKeySettings() {
  // Only enabled follows the scan. The on flag keeps the user's choice, and isOn() needs both.
  keyAssignCheck.enabled = !filesWithExtension(STOlderKeySettings(), "nkset").empty();
  keyAssignIsNotFieldHidden = keyAssignCheck.enabled;
}

void STUserDataController::setupRomajiSettings() {
  romajiRuleCheck.enabled = !filesWithExtension(STOlderRomajiSettings(), "nrset").empty();
  romajiRuleIsNotFieldHidden = romajiRuleCheck.enabled;
}

void STUserDataController::changeMigrate(size_t row, bool on) {
  if (row < m_dictionaries.size()) m_dictionaries[row].check = on;
}

void STUserDataController::selectRow(std::optional<size_t> row) {
  // Rows outside the list clear the selection, which in turn empties the info text.
  m_selectedRow = row && *row < m_dictionaries.size() ? row : std::nullopt;
  updateDictionaryInfo();
}

void STUserDataController::updateDictionaryInfo() {
  // Clearing first leaves the text empty when no row is selected or the type is not among 2, 3 and
  // 6.
  m_info.clear();
  if (!m_selectedRow) return;
  const STDictionaryEntry &e = m_dictionaries[*m_selectedRow];
  std::string local = VoFileDefaults::userDictionaries() + "/" + lastComponent(e.path);
  if (pathExists(local)) {
    uint16_t kind = QDMGetDicType(local.c_str());
    if (kind == 2) m_info = STLocalizedString("kSTR_UserDictionaryAlreadyExists");
    if (kind == 3 || kind == 6) m_info = STLocalizedString("kSTR_ExpertDictionaryAlreadyExists");
  } else {
    uint16_t kind = QDMGetDicType(e.path.c_str());
    if (kind == 2) m_info = STLocalizedString("kSTR_UserDictionaryWillBeDuplicated");
    if (kind == 3 || kind == 6) m_info = STLocalizedString("kSTR_ExpertDictionaryWillBeDuplicated");
  }
}

// Returns true while the step still has a page to show. With a cloud folder the pages go 0, 1, 2,
// without one 0, 2. Page 2 is shown only if dictionaries are to be moved: with just the key
// settings ticked, page 1 is followed by the next step of the window.
bool STUserDataController::next() {
  if (m_page == 0) {
    if (tabIsAvailableAtIndex(1)) {
      if (dictionaryCheck.isOn() || keyAssignCheck.isOn() || romajiRuleCheck.isOn()) {
        m_page = 1;
        return true;
      }
      return false;
    }
    if (dictionaryCheck.isOn()) {
      m_page = 2;
      return true;
    }
    return false;
  }
  if (m_page == 1) {
    if (!dictionaryCheck.isOn()) return false;
    // Availability was judged against the other destination's folder, so the list is built again
    // and its marks start from their defaults. If the destination is unchanged, the user's marks
    // stay.
    if (destination() != m_destinationSetup) {
      m_dictionaries.clear();
      setupDictionaries();
    }
    m_page = 2;
    return true;
  }
  if (m_page >= 2) return false;  // the dictionary list is the last page
  return false;
}

// Looks for the nearest earlier page that is available: without a cloud folder page 2 leads back
// to page 0. On page 0 the loop does not run, and false lets the window go to the previous step.
bool STUserDataController::prev() {
  for (int p = m_page - 1; p >= 0; --p)
    if (tabIsAvailableAtIndex(p)) {
      m_page = p;
      return true;
    }
  return false;
}

std::string STUserDataController::information() {
  // The box alone is not enough: at least one entry must be both marked and available before the
  // summary says that dictionaries are moved.
  bool dictionaries = dictionaryCheck.isOn() &&
                      std::any_of(m_dictionaries.begin(), m_dictionaries.end(),
                                  [](const STDictionaryEntry &e) { return e.check && e.available; });
  auto text = [](bool on) { return STLocalizedString(on ? "kSTR_DoTranslate" : "kSTR_DontTranslate"); };
  return STFormat(STLocalizedString("kSTR_UserDataFormat"),
                  {text(dictionaries), text(keyAssignCheck.isOn()), text(romajiRuleCheck.isOn())});
}

bool STUserDataController::createDirectoryAtPath(const std::string &path) {
  bool ok = true;
  STPerformOnMainThread([&] {
    std::error_code ec;
    // An existing folder is tested first, because create_directories returns false when it has
    // nothing to create.
    ok = isFolder(path) || std::filesystem::create_directories(path, ec);
  });
  return ok;
}

// Ensures that the cloud data folder and its four subfolders exist. False means that there is no
// cloud folder or that a new data folder could not be put in place.
bool STUserDataController::createICloudDriveDataFolder() {
  std::string data = VoFileDefaults::iCloudDriveDataURL();
  if (!iCloudDriveIsAvailable() || data.empty()) return false;
  const std::string subfolders[] = {VoFileDefaults::iCloudDriveDictionaries(), VoFileDefaults::iCloudDriveKeySettings(),
                                    VoFileDefaults::iCloudDriveRomajiSettings(),
                                    VoFileDefaults::iCloudDrivePreferences()};
  bool ok = true;
  STPerformOnMainThread([&] {
    std::error_code ec;
    // An existing data folder is kept, and only its missing subfolders are added. A failure there
    // is logged without changing the result.
    if (pathExists(data)) {
      for (const std::string &s : subfolders)
        if (!pathExists(s) && !std::filesystem::create_directories(s, ec)) ZvLog(ZvLogWarning, kTag, "failed to create %s", s.c_str());
    } else {
      int e = 0;
      // A new data folder is first built with its subfolders in a replacement directory, and only
      // then handed to ZvCloudSetUbiquitous, so the structure is complete at the handover.
      std::string temporary = ZvCloudItemReplacementDirectory(data, &e);
      if (temporary.empty()) {
        ok = false;
        return;
      }
      // Uses the final folder's own name, as the subfolders do below, so the layout matches the
      // paths that VoFileDefaults returns.
      std::string made = temporary + "/" + lastComponent(data);
      std::filesystem::create_directories(made, ec);
      for (const std::string &s : subfolders) std::filesystem::create_directory(made + "/" + lastComponent(s), ec);
      std::filesystem::create_directories(VoFileDefaults::iCloudDriveURL(), ec);
      if (!ZvCloudSetUbiquitous(made, data, &e)) {
        ZvLog(ZvLogWarning, kTag, "%s", strerror(e));
        ok = false;
      }
      // Runs after a failed handover too, so no temporary folder is left behind.
      std::filesystem::remove_all(temporary, ec);
    }
  });
  if (!ZvCloudWriteSetUpFlag()) ZvLog(ZvLogWarning, kTag, "could not write setup_iclouddrive");
  return ok;
}

// The cloud folder has to come first, since the copies go into it. The window calls this after
// savePreferences, so changePrefPath works on the values that were just stored.
bool STUserDataController::postprocessApply(STApplyProgress *target) {
  if (destination() != 0) createICloudDriveDataFolder();
  if (dictionaryCheck.isOn()) processApplyDictionaries(target);
  if (keyAssignCheck.isOn()) processApplyKeyAssigns(target);
  if (romajiRuleCheck.isOn()) processApplyRomajiRules(target);
  return true;
}

// Changes a preference only if it names the old path; a key that is not set stays unset. Both
// paths are parameterized first, and the new one is stored in that form.
void STUserDataController::changePrefPath(const std::string &oldPath, const std::string &newPath, const std::string &key) {
  STPerformOnMainThread([&] {
    VoPreferences &prefs = *VoPreferences::sharedPreferences();
    const ZvPlistValue *value = prefs.valueForKey(key);
    if (!value) return;
    std::string p = VoFileDefaults::pathByParameterizing(oldPath);
    std::string q = VoFileDefaults::pathByParameterizing(newPath);
    if (const std::string *s = value->stringValue()) {
      // The stored text is parameterized as well, so it matches whichever form it was saved in.
      if (VoFileDefaults::pathByParameterizing(*s) == p) prefs.setValue(key, ZvPlistValue::string(q));
      return;
    }
    if (const ZvPlistValue::Array *a = value->arrayValue()) {
      // Works on a copy of the list and replaces the first match in place, so the order of the
      // other entries does not change.
      ZvPlistValue::Array list = *a;
      auto at = std::find(list.begin(), list.end(), ZvPlistValue::string(p));
      if (at == list.end()) return;
      *at = ZvPlistValue::string(q);
      prefs.setValue(key, ZvPlistValue::array(std::move(list)));
    }
  });
}

void STUserDataController::processApplyDictionaries(STApplyProgress *target) {
  bool cloud = destination() != 0;
  std::string folder = cloud ? kDestinations[0].cloud() : kDestinations[0].local();
  createDirectoryAtPath(folder);
  m_progress = ZvPlistValue::dictionary();
  set(m_progress, "indeterminate", true);
  set(m_progress, "statusLabel", STLocalizedString("kSTR_MoveDictionaries"));
  set(m_progress, "messageLabel", std::string());
  progressStart(target, m_progress);
  // Gathers the marked entries first, so that the bar's maximum and the loop below agree: three
  // marked entries give a range of 0 to 3.
  std::vector<STDictionaryEntry> chosen;
  for (const auto &e : m_dictionaries)
    if (e.check) chosen.push_back(e);
  m_maxValue = static_cast<double>(chosen.size());
  m_currentValue = 0;
  set(m_progress, "indeterminate", false);
  set(m_progress, "maxValue", m_maxValue);
  set(m_progress, "value", 0.0);
  progressUpdate(target, m_progress);
  for (const STDictionaryEntry &e : chosen) {
    std::string name = lastComponent(e.path);
    set(m_progress, "messageLabel", STFormat(STLocalizedString("kSTR_MovingDictionaryFormat"), {stem(name)}));
    progressUpdate(target, m_progress);
    std::string to = folder + "/" + name;
    std::string error;
    bool rewrite = false;
    // Three outcomes: the file is copied; or the name is taken and both files are user
    // dictionaries (type 2), so the words are merged; or the entry is passed over and the
    // preferences stay as they are.
    if (copyFile(e.path, to, &error)) {
      // A local copy lies where the preferences already point, so only cloud copies need a
      // rewrite.
      rewrite = cloud;
    } else if (QDMGetDicType(e.path.c_str()) == 2 && QDMGetDicType(to.c_str()) == 2) {
      mergeUserDictionaryAtPath(e.path, to, target);
      rewrite = cloud;
    }
    // The path being replaced is the one in the local user folder, not the source in the older
    // version's folder. Each of the three keys may name the dictionary, so all of them are tried.
    if (rewrite)
      for (const char *key : {kVoPrefKeyDictionaryMount, kVoPrefKeyDictionarySuisoku, kVoPrefKeyDictionaryUser})
        changePrefPath(kDestinations[0].local() + "/" + name, to, key);
    // Each dictionary is one unit on the bar, whatever its outcome; a merge reports its fractions
    // on top of this value.
    m_currentValue += 1;
    set(m_progress, "value", m_currentValue);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  set(m_progress, "value", m_maxValue);
  progressEnd(target, m_progress);
}

void STUserDataController::processApplyKeyAssigns(STApplyProgress *target) {
  processApplySettings(target, 1, "kSTR_MoveKeyAssigns");
}

void STUserDataController::processApplyRomajiRules(STApplyProgress *target) {
  processApplySettings(target, 2, "kSTR_MoveRomajiRules");
}

// Shared by key settings and romaji rules. row is also the index into kDestinations, so it must be
// 1 or 2; a value other than 1 selects the romaji names.
void STUserDataController::processApplySettings(STApplyProgress *target, int row, const char *status) {
  const bool cloud = destination() != 0;
  const char *extension = row == 1 ? "nkset" : "nrset";
  const char *key = row == 1 ? kVoPrefKeySousaKeyAssign : kVoPrefKeyRomajiRule;
  std::string source = row == 1 ? STOlderKeySettings() : STOlderRomajiSettings();
  std::string folder = cloud ? kDestinations[row].cloud() : kDestinations[row].local();
  m_progress = ZvPlistValue::dictionary();
  set(m_progress, "indeterminate", true);
  set(m_progress, "statusLabel", STLocalizedString(status));
  set(m_progress, "messageLabel", std::string());
  progressStart(target, m_progress);
  std::vector<std::string> files = filesWithExtension(source, extension);
  if (!files.empty()) {
    m_maxValue = static_cast<double>(files.size());
    m_currentValue = 0;
    set(m_progress, "indeterminate", false);
    set(m_progress, "maxValue", m_maxValue);
    set(m_progress, "value", 0.0);
    createDirectoryAtPath(folder);
    bool rewritten = false;
    for (const std::string &file : files) {
      std::string to = folder + "/" + lastComponent(file);
      std::string error;
      if (!copyFile(file, to, &error)) {
        // A file whose name is already taken at the destination is left out with a log entry, and
        // the loop goes on with the next one.
        ZvLog(ZvLogWarning, kTag, "%s", error.c_str());
        continue;
      }
      if (!rewritten && cloud) changePrefPath(kDestinations[row].local() + "/" + lastComponent(file), to, key);
      rewritten = true;
    }
    m_currentValue += 1;
    set(m_progress, "value", m_currentValue);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  set(m_progress, "value", m_maxValue);
  progressEnd(target, m_progress);
}

void STUserDataController::mergeUserDictionaryAtPath(const std::string &from, const std::string &to,
                                                     STApplyProgress *target) {
  progressUpdate(target, ZvPlistValue::dictionary());
  // An older dictionary without records completes its unit at the end.
  SAMergeUserDictionaryWords(from, to, [&](long registered, int32_t records) {
    // A fresh dictionary with only "value" leaves the texts on screen alone. For the third
    // dictionary m_currentValue is 2, so 50 of 200 records show as 2.25; with no records the
    // fraction is 0, which also avoids dividing by zero.
    ZvPlistValue p = ZvPlistValue::dictionary();
    set(p, "value", (records > 0 ? static_cast<double>(registered) / records : 0) + m_currentValue);
    progressUpdate(target, p);
  });
}

// The names are matched against "Class" in the panel list, so this must run before loadPanels. The
// startup and apply steps are not registered, because the window controller gets them through its
// constructor.
void STWindowController::registerBuiltInStepClasses() {
  registerStepClass("STMethodController", [] { return std::make_unique<STMethodController>(); });
  registerStepClass("STTemplateController", [] { return std::make_unique<STTemplateController>(); });
  registerStepClass("STUserDataController", [] { return std::make_unique<STUserDataController>(); });
}
