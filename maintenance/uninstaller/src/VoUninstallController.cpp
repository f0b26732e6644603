/*
 * Carries out an uninstall described by a property list. Each entry of "UninstallInfos" lists
 * files, packages, login items, rights and processes. The controller signals processes and
 * switches input sources itself, and sends the other removals to a helper over a socket.
 * startUninstall runs the whole sequence: connect, have the helper accept the start, prepare the
 * input methods, work through the entries, then finish. A failure before the entries goes back to
 * kStart. terminateApplications is separate, needs no helper and works from "ProcessNames".
 * Progress leaves as small dictionaries passed to progressHandler.
 */
#include "VoUninstallController.h"

#include "Votra/VoFileDefaults.h"
#include "VoUninstallHelper.h"
#include "ZvLog.h"
#include "ZvTextInputSources.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

namespace {

const char *const kTag = "Uninstaller";

// A missing key and a value that is not an array both give an empty list, and items that are not
// strings are dropped. The size of the result is therefore the number of items really worked on,
// which the progress maximum relies on.
std::vector<std::string> strings(const ZvPlistValue &entry, const char *key) {
  std::vector<std::string> out;
  const ZvPlistValue *v = entry.get(key);
  if (v && v->arrayValue())
    for (const ZvPlistValue &item : *v->arrayValue())
      if (const std::string *s = item.stringValue()) out.push_back(*s);
  return out;
}

// Null stands for both a missing key and a value that is not a string. The result is a pointer,
// not a copy, so the entry has to stay alive while it is used.
const std::string *stringOf(const ZvPlistValue &entry, const char *key) {
  const ZvPlistValue *v = entry.get(key);
  return v ? v->stringValue() : nullptr;
}

bool flagOf(const ZvPlistValue &entry, const char *key) {
  const ZvPlistValue *v = entry.get(key);
  double d = 0;
  return v && v->numberValue(&d) && d != 0;
}

ZvPlistValue info(std::initializer_list<std::pair<const char *, ZvPlistValue>> items) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  for (const auto &item : items) d.set(item.first, item.second);
  return d;
}

struct OurProcess {
  pid_t pid;
  std::string name;
};

// This user's processes (but this one) whose executable has one of the names.
std::vector<OurProcess> ourProcesses(const std::vector<std::string> &names) {
  std::vector<OurProcess> out;
  // Without names nothing could match, so the walk through /proc is skipped.
  if (names.empty()) return out;
  DIR *proc = opendir("/proc");
  if (!proc) return out;
  while (dirent *e = readdir(proc)) {
    char *end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Only names that are numbers throughout are processes: for "self" the parse stops at the "s"
    // and the entry is skipped. Leaving out our own pid keeps the uninstaller from signalling
    // itself.
    if (*end != '\0' || pid <= 0 || pid == getpid()) continue;
    std::string dir = std::string("/proc/") + e->d_name;
    struct stat st;
    // A process may end between readdir and stat; the failing stat then just skips it.
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
    char exe[PATH_MAX] = {};
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    std::string path(exe, static_cast<size_t>(n));
    // Only the last path component counts, and it must match exactly. If there were no slash, npos
    // + 1 wraps to 0 and the whole path would be compared.
    std::string base = path.substr(path.rfind('/') + 1);
    for (const std::string &name : names) {
      if (base != name) continue;
      out.push_back({static_cast<pid_t>(pid), name});
      // One match is enough. A name that occurs twice in the list must not put the process in the
      // result twice, or it would be signalled twice.
      break;
    }
  }
  closedir(proc);
  return out;
}

// Still running: present and not a zombie waiting for its parent.
bool isRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // The program name stands in parentheses and may itself contain spaces or ")", so the search
  // runs from the end. In "12 (a) b) S 1" the last ")" is the one after "b", and the state letter
  // "S" is two characters further on.
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

}  // namespace

VoUninstallController::VoUninstallController() = default;

// Covers a controller destroyed while its connection is still open; the regular endings close the
// connection themselves.
VoUninstallController::~VoUninstallController() {
  if (m_helper.isConnected()) m_helper.call("finishUninstall");
}

bool VoUninstallController::loadConfiguration(const std::string &path) { return ZvPlistReadFile(path, &m_config); }

// Returns copies of the entries that are dictionaries. The callers' range-for loops keep the
// returned vector alive, so pointers taken from an entry stay valid through the loop body.
std::vector<ZvPlistValue> VoUninstallController::uninstallInfos() const {
  const ZvPlistValue *list = m_config.get("UninstallInfos");
  if (!list || !list->arrayValue()) return {};
  std::vector<ZvPlistValue> out;
  for (const ZvPlistValue &entry : *list->arrayValue())
    if (entry.dictionaryValue()) out.push_back(entry);
  return out;
}

// One entry that asks for it is enough to set a flag for the whole run. Both flags are reset
// first, so a second call does not inherit earlier results, and the option key clears them last,
// overriding the configuration.
void VoUninstallController::computeFlags(bool optionKey) {
  m_terminateOtherApps = m_requireRestart = false;
  for (const ZvPlistValue &entry : uninstallInfos()) {
    m_terminateOtherApps |= flagOf(entry, "TerminateOtherApps");
    m_requireRestart |= flagOf(entry, "RequireRestart");
  }
  if (optionKey) m_terminateOtherApps = m_requireRestart = false;
}

// Joins message keys with newlines, the start question always last. With only m_requireRestart
// set, the result is "kUninstall_RequiredRestart\nkUninstall_StartAlertMessage".
std::string VoUninstallController::startAlertMessageKeys() const {
  std::string out;
  if (m_terminateOtherApps) out += "kUninstall_TerminateOtherApps\n";
  if (m_requireRestart) out += "kUninstall_RequiredRestart\n";
  return out + "kUninstall_StartAlertMessage";
}

// Identifiers without an array in "ProcessNames" add nothing. Two identifiers may share a name;
// the repeat stays in the list and ourProcesses copes with it.
std::vector<std::string> VoUninstallController::processNames(const std::vector<std::string> &bundleIdentifiers) const {
  std::vector<std::string> names;
  const ZvPlistValue *map = m_config.get("ProcessNames");
  for (const std::string &id : bundleIdentifiers) {
    if (!map) break;
    const ZvPlistValue *entry = map->get(id);
    if (!entry || !entry->arrayValue()) continue;
    for (const ZvPlistValue &n : *entry->arrayValue())
      if (const std::string *s = n.stringValue(); s && !s->empty()) names.push_back(*s);
  }
  return names;
}

// Returns how many processes accepted the signal. It does not wait for them to end, unlike
// terminateApplications.
int VoUninstallController::terminateProcesses(const std::vector<std::string> &bundleIdentifiers) {
  int count = 0;
  for (const OurProcess &p : ourProcesses(processNames(bundleIdentifiers)))
    if (kill(p.pid, SIGTERM) == 0) ++count;
  return count;
}

// Asks every configured program of this user to quit and waits for them within a limit. True means
// that none refused the signal and none was still running at the end.
bool VoUninstallController::terminateApplications() {
  progress(info({{"progressTitle", ZvPlistValue::string("kUninstall_PreUninstall")},
                 {"progressStatus", ZvPlistValue::string("kUninstall_TerminatingApplications")},
                 {"progressIndicator.isIndeterminate", ZvPlistValue::boolean(true)}}));
  std::vector<std::string> ids;
  if (const ZvPlistValue *map = m_config.get("ProcessNames"); map && map->dictionaryValue())
    for (const auto &[id, names] : *map->dictionaryValue()) ids.push_back(id);
  std::vector<pid_t> waiting;
  bool refused = false;
  for (const OurProcess &p : ourProcesses(processNames(ids))) {
    if (kill(p.pid, SIGTERM) == 0) {
      waiting.push_back(p.pid);
      continue;
    }
    if (errno == ESRCH) continue;  // gone meanwhile
    ZvLog(ZvLogWarning, kTag, "could not terminate %s", p.name.c_str());
    refused = true;
    // The first refusal already decides the result, so no further program is asked. Those asked
    // before it are still waited for below.
    break;
  }
  // Clock and sleep can be replaced, which lets a test run through the wait without real time
  // passing. The default is the steady clock, so a change of the system time cannot stretch or cut
  // the wait.
  auto now = clock ? clock : [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  auto pauseFor = sleep ? sleep : [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
  const double start = now();
  for (;;) {
    // Ended processes are removed before the time is checked, so one that quits during the last
    // pause still counts as quit. With nothing to wait for, the loop ends without sleeping.
    std::erase_if(waiting, [](pid_t pid) { return !isRunning(pid); });
    if (waiting.empty() || now() - start >= kVoTerminateWaitSeconds) break;
    pauseFor(0.1);
  }
  progress(info({{"progressStatus", ZvPlistValue::string("kUninstall_Preparing")}}));
  if (refused || !waiting.empty()) {
    for (pid_t pid : waiting) ZvLog(ZvLogWarning, kTag, "process %d did not quit", static_cast<int>(pid));
    return false;
  }
  return true;
}

void VoUninstallController::progress(ZvPlistValue value) {
  if (progressHandler) progressHandler(value);
}

// A pauseScale of 0 removes the waits; at 1 the given seconds apply as they are.
void VoUninstallController::pause(double seconds) const {
  if (pauseScale > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds * pauseScale));
}

// Only "~" and a leading "~/" are replaced; "~name/x" comes back unchanged. With home "/h", "~/.a"
// loses its "~" and becomes "/h/.a".
std::string VoUninstallController::expand(const std::string &path) const {
  std::string h = home.empty() ? VoFileDefaults::homePath() : home;
  if (path == "~") return h;
  if (path.rfind("~/", 0) == 0) return h + path.substr(1);
  return path;
}

// Only a boolean true counts as success; a missing reply or any other value is false. uninstall
// does not look at the result, so one refused item does not stop the ones after it.
bool VoUninstallController::helperCall(const std::string &selector, ZvPlistValue arg) {
  std::optional<ZvPlistValue> r = m_helper.call(selector, {std::move(arg)});
  return r && *r == ZvPlistValue::boolean(true);
}

bool VoUninstallController::startUninstall(const std::string &socketPath) {
  progress(info({{"progressStatus", ZvPlistValue::string("kUninstall_Preparing")},
                 {"progressIndicator.isIndeterminate", ZvPlistValue::boolean(true)}}));
  if (!m_helper.connect(socketPath, kVoUninstallHelperProtocol)) {
    failedToUninstall();
    return false;
  }
  // The start call carries 32 fresh random bytes. The helper's tests have it accept a block of
  // this length and refuse one of 31.
  ZvPlistValue::Data ext(32);
  std::random_device random;
  for (uint8_t &b : ext) b = static_cast<uint8_t>(random());
  // This has to come before any removal, since the helper refuses removal calls until a start has
  // been accepted.
  if (!helperCall("startUninstallWithAuthorizationExtData:", ZvPlistValue::data(ext))) {
    failedToUninstall();
    return false;
  }
  m_status = kUninstalling;
  // Input sources are switched while their files still exist, before the entries start deleting.
  prepareInputMethods();
  for (const ZvPlistValue &entry : uninstallInfos()) uninstall(entry);
  didFinishUninstall();
  return true;
}

void VoUninstallController::uninstall(const ZvPlistValue &entry) {
  if (!entry.dictionaryValue() || !m_helper.isConnected()) return;
  const std::string *name = stringOf(entry, "DisplayName");
  progress(info({{"progressTitle", ZvPlistValue::string(name ? "kUninstall_UninstallFormat:" + *name
                                                              : "kUninstall_UninstallDefault")},
                 {"progressStatus", ZvPlistValue::string("kUninstall_Preparing")}}));
  std::vector<std::string> files = strings(entry, "DeleteFiles"), packages = strings(entry, "PackageIdentifiers"),
                           loginItems = strings(entry, "RemoveLoginItems"), rights = strings(entry, "RemoveRights"),
                           processes = strings(entry, "TerminateProcesses");
  // One unit per item of the five lists: 3 files, 1 package, 1 login item, 2 rights and no process
  // make 7.
  size_t max = files.size() + packages.size() + loginItems.size() + rights.size() + processes.size();
  progress(info({{"progressStatus", ZvPlistValue::string("kUninstall_ChangingInputMethods")},
                 {"progressIndicator.maxValue", ZvPlistValue::integer(static_cast<int64_t>(max))},
                 {"progressIndicator.isIndeterminate", ZvPlistValue::boolean(false)},
                 {"progressIndicator.value", ZvPlistValue::integer(0)}}));
  pause(0.5);
  // Called once per item whatever came of it, so the increments add up to max.
  auto step = [&](const char *status) {
    progress(info({{"progressStatus", ZvPlistValue::string(status)},
                   {"progressIndicator.incrementBy", ZvPlistValue::integer(1)}}));
  };
  auto began = std::chrono::steady_clock::now();
  for (const std::string &id : processes) {
    terminateProcesses({id});
    step("kUninstall_TerminateMyProcesses");
  }
  // Gives the signalled processes at least half a second, at scale 1, counted from before the
  // first signal. If the loop took 0.2 s, 0.3 s remain to wait. It comes before the removals so
  // that programs can quit while their files are still there.
  if (pauseScale > 0) std::this_thread::sleep_until(began + std::chrono::duration<double>(0.5 * pauseScale));
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(0.5 * pauseScale);
  for (const std::string &path : loginItems) {
    helperCall("removeGlobalLonginItemsForDirectoryAtPath:", ZvPlistValue::string(expand(path)));
    step("kUninstall_DeletingFiles");
  }
  for (const std::string &right : rights) {
    // A right without an action file is not sent to the helper, but still takes its progress step.
    std::string file = ZvPolkitActionPath(right);
    if (!file.empty() && access(file.c_str(), F_OK) == 0)
      helperCall("removeRightSet:", ZvPlistValue::string(right));
    step("kUninstall_DeletingFiles");
  }
  for (const std::string &id : packages) {
    helperCall("forgetPkgForIdentifier:", ZvPlistValue::string(id));
    step("kUninstall_DeletingFiles");
  }
  for (const std::string &path : files) {
    helperCall("deleteFileAtPath:", ZvPlistValue::string(expand(path)));
    step("kUninstall_DeletingFiles");
  }
  // Keeps the removal phase on screen for its half second even when the helper answers at once.
  if (pauseScale > 0) std::this_thread::sleep_until(until);
  progress(info({{"progressStatus", ZvPlistValue::string("kUninstall_DeletingFiles")},
                 {"progressIndicator.value", ZvPlistValue::integer(static_cast<int64_t>(max))}}));
  pause(0.5);
}

// Returns -50 for a null or empty identifier, which is what an entry without the key leads to. For
// an unknown source, disabling succeeds with 0 because there is nothing to do, while enabling
// fails with -1.
int VoUninstallController::setEnabled(bool enabled, const std::string *identifier) {
  if (!identifier || identifier->empty()) return -50;
  ZvTisRegistry tis;
  std::vector<ZvInputSource> sources = tis.sourcesWithIdentifier(*identifier, enabled);
  if (sources.empty()) return enabled ? -1 : 0;
  return enabled ? tis.enable(*identifier) : tis.disable(*identifier);
}

int VoUninstallController::selectInputSource(const std::string *identifier) {
  if (!identifier || identifier->empty()) return -50;
  ZvTisRegistry tis;
  for (const ZvInputSource &s : tis.sourcesWithIdentifier(*identifier, true)) {
    if (!s.selectable) continue;
    // The source is enabled before it is selected, and only the first selectable match is tried.
    tis.enable(s.identifier);
    return tis.select(s.identifier);
  }
  return -1;
}

// Within an entry the replacement is enabled and selected before the old method is disabled, so
// the user has another source by then. Result codes are ignored because each of the three keys is
// optional.
void VoUninstallController::prepareInputMethods() {
  for (const ZvPlistValue &entry : uninstallInfos()) {
    setEnabled(true, stringOf(entry, "EnableInputMethod"));
    selectInputSource(stringOf(entry, "SelectInputMode"));
    setEnabled(false, stringOf(entry, "DisableInputMethod"));
  }
}

void VoUninstallController::didFinishUninstall() {
  if (m_helper.isConnected()) m_helper.call("finishUninstall");
  m_helper.close();
  m_status = kFinished;
}

// Also reached when connecting failed, hence the connection check. The call has to precede close,
// which ends the connection it needs.
void VoUninstallController::failedToUninstall() {
  if (m_helper.isConnected()) m_helper.call("finishUninstall");
  m_helper.close();
  m_status = kStart;
  progress(info({{"progressStatus", ZvPlistValue::string("kUninstall_Preparing")}}));
  ZvLog(ZvLogWarning, kTag, "kUninstall_FailedToUninstallError");
}

int VoCompareBundleVersions(const std::string &a, const std::string &b) { return ZvCompareVersions(a, b); }

// Returns the installed uninstaller's path if it should run in place of this one, and an empty
// string otherwise.
std::string VoNewerUninstallerPath(const std::string &selfPath, const std::string &ownVersion, uid_t requiredOwner) {
  std::string folder = VoFileDefaults::sysRoot() + "/usr/lib/zorivane2";
  std::string clean = ZvCleanAbsolutePath(selfPath);
  // A copy that already runs from the installed folder must not hand over to itself.
  if (!clean.empty() && ZvPathIsInside(clean, folder)) return {};
  std::string bundle = folder + "/Zorivane2 Uninstaller";
  std::string exe = bundle + "/zv-uninstaller";
  // Every level is checked from the folder down, because whoever can write to a folder can replace
  // what is in it. lstat looks at a link itself instead of its target, so links are turned down.
  for (const std::string &path : {folder, bundle, bundle + "/Info.plist", exe}) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return {};
    if (st.st_uid != requiredOwner || (st.st_mode & (S_IWGRP | S_IWOTH))) {
      ZvLog(ZvLogWarning, kTag, "not started: %s is not owned and writable by root alone", path.c_str());
      return {};
    }
  }
  ZvPlistValue plist;
  if (!ZvPlistReadFile(bundle + "/Info.plist", &plist)) return {};
  const std::string *version = stringOf(plist, "CFBundleVersion");
  // Equal versions do not count as newer: "1.10" against "1.9" gives the path, "1.10" against
  // "1.10" gives nothing.
  if (!version || VoCompareBundleVersions(*version, ownVersion) <= 0) return {};
  return exe;
}
