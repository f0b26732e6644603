/*
 * Sets up the cloud data folder and uploads dictionaries, key settings, romaji settings and
 * preference files into it. Control runs from setupICloudDrive through the tick list in
 * m_uploadItems to upload, the questions about files that already exist, performUpload on a worker
 * thread and endProgressSheet, which ends with the offer to point the preferences at the uploaded
 * copies. The worker changes what is shown through performOnMain. The duplicate questions share
 * the list's file entries, so an answer acts on the tick that the worker reads later.
 */
#include "Settara/SACloud.h"

#include "QELDicMgr.h"
#include "Settara/SAStrings.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "ZvCloud.h"
#include "Settara/SAWordMerge.h"
#include "ZvFileCoordinator.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>

namespace {

constexpr const char *kTag = "Settara";

// Without a slash, npos + 1 wraps to 0 and the whole string is returned. A path that ends in a
// slash gives an empty name.
std::string cloudLastComponent(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

std::string cloudExtensionOf(const std::string &path) {
  std::string name = cloudLastComponent(path);
  size_t dot = name.find_last_of('.');
  // A leading dot does not start an extension: ".nudic" gives an empty string, "a.b.nudic" gives
  // "nudic".
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// Follows symbolic links, so a dangling link counts as absent. isFolder is left untouched when the
// path does not exist.
bool existsAt(const std::string &path, bool *isFolder = nullptr) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  if (isFolder) *isFolder = S_ISDIR(st.st_mode);
  return true;
}

SACloudError posixError(int code) { return {kSAPOSIXErrorDomain, code, strerror(code), strerror(code)}; }
SACloudError unknownWriteError() { return {kSACocoaErrorDomain, 512, "", ""}; }

// Runs block on the main thread and waits for it (at once on the main thread). Gives up
// when the owner goes away meanwhile.
void performOnMain(const std::shared_ptr<std::atomic<bool>> &alive, std::function<void()> block) {
  if (ZvRunLoop::isMainThread()) {
    block();
    return;
  }
  // Shared, because the posted block can run after the waiting thread has given up and left this
  // function.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  ZvRunLoop::main().post([alive, done, block = std::move(block)] {
    if (*alive) block();
    done->set_value();
  });
  // Waits in steps of 50 ms and looks at alive in between: a destructor on the main thread joins
  // the worker, and the block could not run meanwhile, so an unlimited wait would deadlock.
  while (f.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (!*alive) return;
}

std::vector<std::string> stringsOf(const ZvPlistValue *v) {
  std::vector<std::string> out;
  if (v && v->arrayValue())
    for (const ZvPlistValue &e : *v->arrayValue())
      if (const std::string *s = e.stringValue()) out.push_back(*s);
  return out;
}

}  // namespace

// The order matters: createICloudDriveDataFolder takes four entries by index, and the preference
// checks use 0 for dictionaries, 1 for key settings and 2 for romaji settings.
const std::vector<SACloudGroupInfo> &SACloudGroups() {
  static const std::vector<SACloudGroupInfo> groups = {
      {"Dictionaries", &VoFileDefaults::userDictionaries, {"nudic", "nedic", "nnlpe", "ywkudic", "ywknlpe"},
       &VoFileDefaults::iCloudDriveDictionaries},
      {"KeySettings", &VoFileDefaults::userKeySettings, {"nkset", "ywkkset"}, &VoFileDefaults::iCloudDriveKeySettings},
      {"RomajiSettings", &VoFileDefaults::userRomajiSettings, {"nrset", "ywkrset"},
       &VoFileDefaults::iCloudDriveRomajiSettings},
      {"Preferences", &VoFileDefaults::userPreferences, {"npref", "npref2", "ywkpref"},
       &VoFileDefaults::iCloudDrivePreferences},
  };
  return groups;
}

// The state of one group transfer.
struct SASyncController::Transfer {
  // Made for the first file of the group that is not merged, shared by later ones and removed at
  // the end of uploadItemsInGroup.
  std::string temporaryFolder;
  // Files finished so far; the fraction of the file under way is added to it.
  double base = 0;
  std::optional<SACloudError> error;
  std::atomic<bool> copying{false}, monitoring{false};
};

SASyncController::SASyncController(const ZvPlistValue &info)
    : SAPanelController(info), m_alive(std::make_shared<std::atomic<bool>>(true)) {}

SASyncController::~SASyncController() {
  *m_alive = false;
  // alive is cleared first, so that a worker waiting in performOnMain lets go. The join is needed
  // because destroying a joinable std::thread ends the program.
  if (m_thread.joinable()) m_thread.join();
}

void SASyncController::changed() {
  if (onStateChanged) onStateChanged();
}

// With no onAlert set, done gets 0 at once, which checkPreferences takes as leave to change the
// preferences.
void SASyncController::alert(const SACloudAlert &a, std::function<void(int)> done) {
  if (onAlert)
    onAlert(a, std::move(done));
  else if (done)
    done(0);
}

bool SASyncController::availableICloudDrive() { return ZvCloudIsAvailable(); }

void SASyncController::setupItems() {
  SAPanelController::setupItems();
  m_setupEnabled = availableICloudDrive();
  if (systemSupportsICloudDrive()) {
    // What is synchronised here and where: the folder the setting names, or how to name one.
    m_statusText = localizedStringForKey(m_setupEnabled ? "kSTR_SyncFolderIsAt" : "kSTR_iCloudDriveIsNotAvailable");
    if (size_t at = m_statusText.find("%@"); m_setupEnabled && at != std::string::npos)
      m_statusText.replace(at, 2, ZvCloudFolder());
  } else
    m_statusText = localizedStringForKey("kSTR_iCloudDriveIsNotSupport");
  changed();
}

// The localized name is also what finds a group in m_uploadItems, so the four names must differ
// from one another in each language.
std::string SASyncController::groupName(size_t group) const {
  return group < SACloudGroups().size() ? localizedStringForKey(SACloudGroups()[group].key) : std::string();
}

// True when the data folder is in place, whether found or newly made; m_uploadMessage tells which.
// On false, error holds a localized title and the reason.
bool SASyncController::createICloudDriveDataFolder(std::optional<SACloudError> *error) {
  auto setupError = [&](const std::string &reason) {
    if (error) *error = SACloudError{kSASettaraErrorDomain, 100, localizedStringForKey("kSTR_SetupError"), reason};
    return false;
  };
  std::string data = VoFileDefaults::iCloudDriveDataURL();
  if (data.empty()) return setupError(localizedStringForKey("kSTR_iCloudDriveIsNotAvailable"));
  const SACloudGroupInfo *g = SACloudGroups().data();
  const std::string subfolders[] = {g[0].destination(), g[1].destination(), g[2].destination(), g[3].destination()};
  bool folder = false;
  // An existing folder is completed and not rebuilt: absent subfolders are created, and a failure
  // there is logged without failing the setup.
  if (existsAt(data, &folder)) {
    if (!folder) return setupError(localizedStringForKey("kSTR_SetupErrorNotDirectory"));
    int e = 0;
    if (!ZvCloudStartDownloading(data, &e)) ZvLog(ZvLogWarning, kTag, "failed to start dowonloading : %s", strerror(e));
    m_uploadMessage = localizedStringForKey("kSTR_SetupAlreadyDone");
    for (size_t i = 0; i < 4; ++i) {
      std::error_code ec;
      if (!existsAt(subfolders[i]) && !std::filesystem::create_directories(subfolders[i], ec))
        ZvLog(ZvLogWarning, kTag, "failed to create %s", g[i].key);
    }
    return true;
  }
  int e = 0;
  // The tree is built in a temporary folder and then moved, so the data folder does not appear at
  // its place before its subfolders have been made.
  std::string temporary = ZvCloudItemReplacementDirectory(data, &e);
  if (temporary.empty()) return setupError(strerror(e));
  bool ok = false;
  std::string made = temporary + "/" + cloudLastComponent(data);
  if (mkdir(made.c_str(), 0700) != 0) {
    setupError(strerror(errno));
  } else {
    // Only the last component of each destination is used, as the folders are made inside the
    // temporary tree and get their final paths by the move.
    for (size_t i = 0; i < 4; ++i)
      if (mkdir((made + "/" + cloudLastComponent(subfolders[i])).c_str(), 0700) != 0)
        ZvLog(ZvLogWarning, kTag, "failed to create %s", g[i].key);
    ZvLog(ZvLogInfo, kTag, "setUbiquitous");
    std::error_code ec;
    std::filesystem::create_directories(VoFileDefaults::iCloudDriveURL(), ec);
    if (ZvCloudSetUbiquitous(made, data, &e)) {
      ZvLog(ZvLogInfo, kTag, "succeeded");
      m_uploadMessage = localizedStringForKey("kSTR_SetupComplete");
      ok = true;
    } else {
      ZvLog(ZvLogWarning, kTag, "failed");
      if (!std::filesystem::remove_all(made, ec) || ec) ZvLog(ZvLogWarning, kTag, "failed to delete temporary");
      setupError(strerror(e));
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(temporary, ec);
  return ok;
}

// A folder that was there already counts as success, so running the setup again leads back to the
// upload sheet.
void SASyncController::setupICloudDrive() {
  std::optional<SACloudError> error;
  if (createICloudDriveDataFolder(&error)) {
    setupItems();
    setupUploadItems();
    m_uploadSheet = true;
    changed();
    return;
  }
  if (error)
    alert({error->description, error->failureReason, {localizedStringForKey("OK")}, false}, nullptr);
  else
    alert({localizedStringForKey("kSTR_SetupError"), "", {"OK"}, false}, nullptr);
}

// Builds the list anew from the local folders, with the ticks back at 0. A group whose folder does
// not exist gets no entry, so positions here can differ from those in SACloudGroups.
void SASyncController::setupUploadItems() {
  m_uploadItems.clear();
  for (size_t i = 0; i < SACloudGroups().size(); ++i)
    addUploadItemsInDirectory(SACloudGroups()[i].local(), SACloudGroups()[i].extensions, groupName(i));
  updateUploadState();
  changed();
}

void SASyncController::addUploadItemsInDirectory(const std::string &folder, const std::vector<std::string> &extensions,
                                                 const std::string &name) {
  bool isFolder = false;
  if (folder.empty() || name.empty() || !existsAt(folder, &isFolder) || !isFolder) return;
  auto it = std::find_if(m_uploadItems.begin(), m_uploadItems.end(), [&](const SAUploadGroup &g) { return g.name == name; });
  if (it == m_uploadItems.end()) {
    m_uploadItems.push_back({name, 0, {}});
    // push_back may move the elements, so the iterator is taken anew.
    it = m_uploadItems.end() - 1;
  }
  DIR *dir = opendir(folder.c_str());
  if (!dir) return;
  // The default user dictionary is listed whatever its extension (a home's earlier user.dic).
  const std::string userDictionary = VoFileDefaults::defaultUserDictionary();
  while (dirent *e = readdir(dir)) {
    std::string full = folder + "/" + e->d_name;
    if (std::find(extensions.begin(), extensions.end(), cloudExtensionOf(full)) == extensions.end() &&
        full != userDictionary)
      continue;
    struct stat st;
    // lstat does not follow links, so symbolic links are left out along with folders.
    if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string rowText = cloudLastComponent(full);
    switch (QDMGetDicType(full.c_str())) {
      case 2: rowText += localizedStringForKey("kSTR_UserDictionarySuffix"); break;
      case 3: rowText += localizedStringForKey("kSTR_ExptDictionarySuffix"); break;
      case 6: rowText += localizedStringForKey("kSTR_NlpExptDictionarySuffix"); break;
      default: break;
    }
    // Shared ownership lets m_duplicateItems hold the same entry, so a tick removed there is
    // removed here.
    it->children.push_back(std::make_shared<SAUploadFile>(SAUploadFile{full, rowText, 0}));
  }
  closedir(dir);
}

// Without a file the tick goes to the whole group. A value other than 0 counts as ticked, so a
// mixed -1 from a check box becomes 1.
void SASyncController::changeUpload(size_t group, std::optional<size_t> file, int value) {
  if (group >= m_uploadItems.size() || (file && *file >= m_uploadItems[group].children.size())) {
    updateUploadState();
    return;
  }
  int v = value != 0 ? 1 : 0;
  SAUploadGroup &g = m_uploadItems[group];
  if (!file) {
    g.upload = v;
    for (auto &c : g.children) c->upload = v;
  } else {
    g.children[*file]->upload = v;
    bool all1 = true, all0 = true;
    for (auto &c : g.children) {
      all1 = all1 && c->upload == 1;
      all0 = all0 && c->upload == 0;
    }
    // The group shows 1 or 0 when its files agree and -1 when they differ: ticks 1, 0, 1 leave
    // all1 and all0 both false, which gives -1.
    g.upload = g.children.empty() || all0 ? 0 : all1 ? 1 : -1;
  }
  updateUploadState();
  changed();
}

// A mixed group (-1) enables the upload too, as at least one of its files is ticked.
void SASyncController::updateUploadState() {
  m_uploadEnabled =
      std::any_of(m_uploadItems.begin(), m_uploadItems.end(), [](const SAUploadGroup &g) { return g.upload != 0; });
}

void SASyncController::upload() {
  m_uploadSheet = false;
  changed();
  // The handler runs at once when no file is in the way, otherwise after the last duplicate
  // question; a result of 0 means that the user cancelled.
  checkDuplicate([this](int result) {
    if (result == 1) performUpload();
  });
  // Written whatever the answers will be, since checkDuplicate does not wait for them.
  if (!ZvCloudWriteSetUpFlag()) ZvLog(ZvLogWarning, kTag, "could not write setup_iclouddrive");
}

void SASyncController::cancelUpload() {
  m_uploadSheet = false;
  changed();
}

// Files count as duplicates by name alone, without comparing contents. Matches are appended, so
// checkDuplicate can gather the groups in one list.
bool SASyncController::duplicateCheckInGroup(size_t group, const std::string &folder,
                                             std::vector<std::shared_ptr<SAUploadFile>> &duplicates) const {
  auto it = std::find_if(m_uploadItems.begin(), m_uploadItems.end(),
                         [&](const SAUploadGroup &g) { return g.name == groupName(group); });
  if (it == m_uploadItems.end()) return false;
  bool found = false;
  for (const auto &c : it->children)
    if (c->upload == 1 && !c->path.empty() && existsAt(folder + "/" + cloudLastComponent(c->path))) {
      duplicates.push_back(c);
      found = true;
    }
  return found;
}

void SASyncController::checkDuplicate(std::function<void(int)> handler) {
  m_duplicateItems.clear();
  for (size_t i = 0; i < SACloudGroups().size(); ++i)
    duplicateCheckInGroup(i, SACloudGroups()[i].destination(), m_duplicateItems);
  if (m_duplicateItems.empty()) {
    handler(1);
    return;
  }
  m_applyAll = false;
  // Kept until endDuplicateSheet, because the answers arrive as separate calls.
  m_duplicateHandler = std::move(handler);
  showDuplicateMessage();
}

// Asks about the first entry, so the list must not be empty. A format without %@ gets the name
// appended.
void SASyncController::showDuplicateMessage() {
  std::string format = localizedStringForKey("kSTR_DuplicateFilesAlert");
  std::string name = cloudLastComponent(m_duplicateItems.front()->path);
  size_t at = format.find("%@");
  m_duplicateMessage = at == std::string::npos ? format + " " + name : format.replace(at, 2, name);
  m_applyAllHidden = m_duplicateItems.size() < 2;
  changed();
}

void SASyncController::endDuplicateSheet(int result) {
  // Moved out before the call, so a handler that starts another duplicate check does not have its
  // new handler cleared.
  auto handler = std::move(m_duplicateHandler);
  m_duplicateHandler = nullptr;
  m_duplicateItems.clear();
  changed();
  if (handler) handler(result);
}

// The tick stays on and the entry just leaves the queue; uploadItemsInGroup decides later between
// merging and replacing. With m_applyAll the answer holds for the whole queue.
void SASyncController::duplicateOverwrite() {
  if (!m_duplicateItems.empty()) {
    if (m_applyAll)
      m_duplicateItems.clear();
    else
      m_duplicateItems.erase(m_duplicateItems.begin());
  }
  if (m_duplicateItems.empty())
    endDuplicateSheet(1);
  else
    showDuplicateMessage();
}

// Unticks the shared entry before it leaves the queue, so the upload passes over that file. The
// sheet still ends with 1, and the other ticked files are uploaded.
void SASyncController::duplicateSkip() {
  if (!m_duplicateItems.empty()) {
    if (m_applyAll) {
      for (auto &d : m_duplicateItems) d->upload = 0;
      m_duplicateItems.clear();
    } else {
      m_duplicateItems.front()->upload = 0;
      m_duplicateItems.erase(m_duplicateItems.begin());
    }
  }
  if (m_duplicateItems.empty())
    endDuplicateSheet(1);
  else
    showDuplicateMessage();
}

void SASyncController::duplicateCancel() { endDuplicateSheet(0); }

// On the worker this returns once the main thread has taken the value, unless the controller is
// going away; uploadItemsInGroup relies on that when it reads m_progressValue.
void SASyncController::setProgress(double value) {
  performOnMain(m_alive, [this, value] {
    m_progressValue = value;
    changed();
  });
}

void SASyncController::performUpload() {
  // m_running stays true until the closing preference question is answered, so no second upload
  // starts during it.
  if (m_running) return;
  m_error.reset();
  m_progressValue = 0;
  m_progressIndeterminate = true;
  m_progressStatus.clear();
  m_progressSheet = true;
  m_running = true;
  m_groupNames.clear();
  for (size_t i = 0; i < SACloudGroups().size(); ++i) m_groupNames.push_back(groupName(i));
  m_mergingFormat = localizedStringForKey("kSTR_UploadProgressMerging");
  m_copyingFormat = localizedStringForKey("kSTR_UploadProgressCopying");
  changed();
  // Assigning to a joinable std::thread ends the program, so an earlier worker is joined first.
  if (m_thread.joinable()) m_thread.join();
  // The worker walks m_uploadItems without a lock, so the list has to stay as it is until
  // endProgressSheet has joined the thread.
  m_thread = std::thread([this, alive = m_alive] {
    // Each ticked file is one unit of progress, whatever its size.
    double count = 0;
    for (const SAUploadGroup &g : m_uploadItems)
      for (const auto &c : g.children)
        if (c->upload > 0) ++count;
    performOnMain(alive, [this, count] {
      m_progressMax = count;
      m_progressIndeterminate = false;
      ZvLog(ZvLogInfo, kTag, "min/max = %f/%f", 0.0, count);
      changed();
    });
    for (size_t i = 0; i < SACloudGroups().size() && *alive; ++i) {
      uploadItemsInGroup(m_groupNames[i], SACloudGroups()[i].destination());
      if (m_error) break;
    }
    // Posted without waiting, because endProgressSheet joins this thread; waiting here for it to
    // finish would deadlock.
    ZvRunLoop::main().post([this, alive] {
      if (*alive) endProgressSheet();
    });
  });
}

void SASyncController::endProgressSheet() {
  // After the join the worker no longer touches m_error or the upload list, so both can be used
  // here.
  if (m_thread.joinable()) m_thread.join();
  m_progressSheet = false;
  m_progressStatus.clear();
  updateUploadState();
  changed();
  if (m_error) {
    SACloudError e = *m_error;
    m_error.reset();
    m_running = false;
    alert({e.description, e.failureReason, {localizedStringForKey("OK", "OK")}, false}, nullptr);
    return;
  }
  checkPreferences([this] {
    m_running = false;
    alert({localizedStringForKey("kSTR_UploadCompleteTitle"), localizedStringForKey("kSTR_UploadCompleteMessage"),
           {SALocalizedString("OK")}, true},
          nullptr);
  });
}

// Searches by name because indexes can differ: without a local dictionaries folder, key settings
// are group 1 in SACloudGroups but item 0 here.
std::optional<size_t> SASyncController::groupIndexNamed(const std::string &name) const {
  for (size_t i = 0; i < m_uploadItems.size(); ++i)
    if (m_uploadItems[i].name == name) return i;
  return std::nullopt;
}

// Transfers the ticked files one after another and stops at the first failure, with m_error set;
// files done before it stay at the destination. A group that is not in the list gives false
// without an error, so performUpload goes on to the next.
bool SASyncController::uploadItemsInGroup(const std::string &name, const std::string &destination) {
  std::optional<size_t> index = groupIndexNamed(name);
  if (!index) return false;
  Transfer t;
  // Progress continues from the groups before: after two files of the first group, the second
  // starts at 2.
  t.base = m_progressValue;
  bool ok = true;
  try {
    for (const auto &entry : m_uploadItems[*index].children) {
      if (entry->upload != 1 || entry->path.empty()) continue;
      t.error.reset();
      std::string source = entry->path;
      std::string dest = destination + "/" + cloudLastComponent(source);
      enum { Merge, Replace, Copy } kind = Copy;
      // Two user dictionaries (type 2) are merged, so the words go into the one already there;
      // another existing file is replaced.
      if (existsAt(dest))
        kind = QDMGetDicType(source.c_str()) == 2 && QDMGetDicType(dest.c_str()) == 2 ? Merge : Replace;
      std::string format = kind == Merge ? m_mergingFormat : m_copyingFormat;
      if (format.empty())  // called on its own (main thread)
        format = localizedStringForKey(kind == Merge ? "kSTR_UploadProgressMerging" : "kSTR_UploadProgressCopying");
      std::string status = format;
      if (size_t at = status.find("%@"); at != std::string::npos) status.replace(at, 2, cloudLastComponent(source));
      performOnMain(m_alive, [this, status] {
        m_progressStatus = status;
        changed();
      });
      if (kind != Merge && t.temporaryFolder.empty()) {
        int e = 0;
        t.temporaryFolder = ZvCloudItemReplacementDirectory(dest, &e);
        if (t.temporaryFolder.empty()) {
          m_error = unknownWriteError();
          ok = false;
          break;
        }
      }
      ZvLog(ZvLogInfo, kTag,
            kind == Merge     ? "merge to ubiquitous : %s"
            : kind == Replace ? "replace ubiquitous item: %s"
                              : "copy item to ubiquitous : %s",
            cloudLastComponent(dest).c_str());
      bool coordinated = true;
      if (kind == Merge) {
        SAWordMergeResult merged = SAMergeUserDictionaryWords(source, dest, [&](long registered, int32_t total) {
          // With 30 of 120 words taken and a base of 2 the bar stands at 2.25. A total of 0 is
          // tested to avoid dividing by zero.
          setProgress((total > 0 ? static_cast<double>(registered) / total : 0) + t.base);
        });
        coordinated = merged.coordinated;
        ZvLog(ZvLogInfo, kTag, "done = %ld / %ld", merged.registered, static_cast<long>(merged.total));
      } else {
        ZvFileCoordinator reader, writer;
        // The write access is nested in the read access, so copyItem runs while both are held.
        coordinated = reader.coordinateReading(source, [&](const std::string &r) {
          if (!writer.coordinateWriting(dest, [&](const std::string &w) { copyItem(r, w, kind == Replace, t); }))
            t.error = unknownWriteError();
        });
      }
      // When the coordinated access was not had, t.error does not tell of it, so a general write
      // error is used.
      std::optional<SACloudError> error = coordinated ? t.error : std::optional<SACloudError>(unknownWriteError());
      if (error) {
        ZvLog(ZvLogWarning, kTag, "abort by error : %s", error->description.c_str());
        m_error = error;
        ok = false;
        break;
      }
      // Brings the bar to the whole unit, whatever fraction was shown last, for instance when a
      // merge took fewer words than the total.
      t.base += 1;
      setProgress(t.base);
      std::this_thread::sleep_for(m_pause);
    }
  } catch (const std::exception &e) {
    ZvLog(ZvLogWarning, kTag, "exception occurred : %s", e.what());
    m_error = unknownWriteError();
    ok = false;
  }
  // Stands after the try block, so the folder is removed after an error or exception as well.
  if (!t.temporaryFolder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(t.temporaryFolder, ec);
    if (ec) ZvLog(ZvLogWarning, kTag, "failed to remove temporary folder : %s", ec.message().c_str());
  }
  return ok;
}

// Copies the source into the temporary folder under its final name and then hands the finished
// file to the cloud call, so the long copy does not touch the destination. The reason for a
// failure is left in t.error.
bool SASyncController::copyItem(const std::string &r, const std::string &w, bool replace, Transfer &t) {
  std::string item = t.temporaryFolder + "/" + cloudLastComponent(w);
  struct stat st;
  double total = stat(r.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
  t.monitoring = true;
  t.copying = true;
  // Reports how far the temporary file has grown while copy_file blocks this thread: 3 MB of 4 MB
  // with a base of 1 gives 1.75. It uses t by reference, so it must be joined before t goes away.
  // The pause is at least 1 ms, to keep the loop from spinning.
  std::thread monitor([this, &t, item, total, pause = std::max(m_pause, std::chrono::milliseconds(1))] {
    while (t.copying) {
      struct stat now;
      double size = stat(item.c_str(), &now) == 0 ? static_cast<double>(now.st_size) : 0;
      // A source of no bytes completes its unit when the file is done.
      double fraction = total > 0 ? std::min(size / total, 1.0) : 0;
      setProgress(fraction + t.base);
      std::this_thread::sleep_for(pause);
    }
    t.monitoring = false;
  });
  std::error_code ec;
  bool ok = std::filesystem::copy_file(r, item, std::filesystem::copy_options::overwrite_existing, ec);
  // EIO is used when no code was given, so the error does not carry 0.
  if (!ok) t.error = posixError(ec.value() ? ec.value() : EIO);
  if (ok) {
    int e = 0;
    ok = replace ? ZvCloudReplaceItem(w, item, &e) : ZvCloudSetUbiquitous(item, w, &e);
    if (!ok) t.error = posixError(e);
    // Takes away what the cloud call may have left behind. The file can be gone already, so the
    // result is ignored.
    std::filesystem::remove(item, ec);
  }
  t.copying = false;
  monitor.join();
  while (t.monitoring) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ok;
}

// Both paths are expanded before they are compared, since a preference may hold the parameterised
// form. Unticked files do not count, so a skipped duplicate gives no match.
bool SASyncController::sameFileIsInGroup(size_t group, const std::string &path) const {
  if (path.empty() || group >= SACloudGroups().size()) return false;
  auto index = groupIndexNamed(groupName(group));
  if (!index) return false;
  std::string expanded = VoFileDefaults::pathByExpandingParameter(path);
  for (const auto &c : m_uploadItems[*index].children)
    if (c->upload == 1 && !c->path.empty() && VoFileDefaults::pathByExpandingParameter(c->path) == expanded) return true;
  return false;
}

// Finds the preferences that point at files just uploaded and asks about them in one alert.
// handler runs at once when there are none, otherwise after the answer, whichever it is.
void SASyncController::checkPreferences(std::function<void()> handler) {
  auto stringPref = [this](const char *key) {
    const ZvPlistValue *v = prefs().valueForKey(key);
    return v && v->stringValue() ? *v->stringValue() : std::string();
  };
  std::vector<std::string> texts;
  if (sameFileIsInGroup(0, stringPref(kVoPrefKeyDictionaryUser))) texts.push_back(localizedStringForKey("kSTR_UserDictionary"));
  bool expert = false;
  // These keys and the four option keys share one line in the question, so a single hit among them
  // is enough.
  for (const char *key : {kVoPrefKeyDictionaryMount, kVoPrefKeyDictionarySuisoku})
    for (const std::string &p : stringsOf(prefs().valueForKey(key))) expert = expert || sameFileIsInGroup(0, p);
  for (const char *key : {kVoPrefKeyDictionaryOption1, kVoPrefKeyDictionaryOption2, kVoPrefKeyDictionaryOption3, kVoPrefKeyDictionaryOption4})
    expert = expert || sameFileIsInGroup(0, stringPref(key));
  if (expert) texts.push_back(localizedStringForKey("kSTR_ExptDictionary"));
  if (sameFileIsInGroup(1, stringPref(kVoPrefKeySousaKeyAssign))) texts.push_back(localizedStringForKey("kSTR_KeyAssign"));
  if (sameFileIsInGroup(2, stringPref(kVoPrefKeyRomajiRule))) texts.push_back(localizedStringForKey("kSTR_RomajiRule"));
  if (texts.empty()) {
    handler();
    return;
  }
  std::string joined;
  for (const std::string &t : texts) joined += (joined.empty() ? "" : "\n") + t;
  alert({localizedStringForKey("kSTR_SetupChangePreferences"),
         joined,
         {localizedStringForKey("kBTN_SetupChangePref"), localizedStringForKey("kBTN_SetupDontChangePref")},
         false},
        [this, handler](int response) {
          // 0 is the first button. changePrefInGroup compares the paths again, so preferences that
          // point elsewhere keep their values.
          if (response == 0) {
            std::string dictionaries = VoFileDefaults::iCloudDriveDictionaries();
            for (const char *key : {kVoPrefKeyDictionaryUser, kVoPrefKeyDictionaryMount, kVoPrefKeyDictionaryOption1, kVoPrefKeyDictionaryOption2,
                                    kVoPrefKeyDictionaryOption3, kVoPrefKeyDictionaryOption4, kVoPrefKeyDictionarySuisoku})
              changePrefInGroup(0, dictionaries, key);
            changePrefInGroup(1, VoFileDefaults::iCloudDriveKeySettings(), kVoPrefKeySousaKeyAssign);
            changePrefInGroup(2, VoFileDefaults::iCloudDriveRomajiSettings(), kVoPrefKeyRomajiRule);
          }
          handler();
        });
}

void SASyncController::changePrefInGroup(size_t group, const std::string &destination, const std::string &key) {
  const ZvPlistValue *value = prefs().valueForKey(key);
  auto index = groupIndexNamed(groupName(group));
  if (!value || !index) return;
  const auto &children = m_uploadItems[*index].children;
  if (!value->arrayValue()) {
    std::string expanded = VoFileDefaults::pathByExpandingParameter(value->stringValue() ? *value->stringValue() : "");
    for (const auto &c : children)
      if (c->upload == 1 && !c->path.empty() && VoFileDefaults::pathByExpandingParameter(c->path) == expanded) {
        // Stored in parameterised form, which is why the comparisons expand the stored path first.
        prefs().setValue(key, ZvPlistValue::string(
                                  VoFileDefaults::pathByParameterizing(destination + "/" + cloudLastComponent(c->path))));
        return;
      }
    return;
  }
  ZvPlistValue::Array list = *value->arrayValue();
  for (const auto &c : children) {
    if (c->upload != 1 || c->path.empty()) continue;
    ZvPlistValue p = ZvPlistValue::string(VoFileDefaults::pathByParameterizing(c->path));
    ZvPlistValue q =
        ZvPlistValue::string(VoFileDefaults::pathByParameterizing(destination + "/" + cloudLastComponent(c->path)));
    auto at = std::find(list.begin(), list.end(), p);
    // Changes the entry in place, which keeps the order of the list. If the new path is listed
    // already the old entry stays, so the new one is not entered twice.
    if (at != list.end() && std::find(list.begin(), list.end(), q) == list.end()) *at = q;
  }
  prefs().setValue(key, ZvPlistValue::array(std::move(list)));
}
