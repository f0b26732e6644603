// Launching by bundle identifier through the launch table; opening items with xdg-open.
#include "VoLaunch.h"

#include "Votra/VoFileDefaults.h"
#include "ZvIpc.h"
#include "ZvLog.h"
#include "ZvPlist.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Turns a bundle identifier into an executable path through a table read on first use, and starts,
// looks for or inspects programs on that basis. A launch goes from the table through resolvedPath
// to posix_spawn, with a detached thread collecting the exit status. The running check compares
// the same resolved path with the links under /proc, limited to this user and this runtime folder.
// The table and its path override are process-wide and unlocked, so callers stay on one thread.
extern char **environ;

namespace {

constexpr const char *kTag = "VoLaunch";

std::string &tablePath() {
  static std::string path;
  return path;
}

// The optional separates "not read yet" from "read but empty".
std::optional<std::map<std::string, std::string>> &table() {
  static std::optional<std::map<std::string, std::string>> t;
  return t;
}

// The returned reference is valid until reloadTable() resets the table.
const std::map<std::string, std::string> &loadedTable() {
  auto &t = table();
  if (!t) {
    // Filled before the file is read, so a missing or malformed file leaves an empty table that is
    // kept: the warning is logged once and the file is not tried again until reloadTable().
    t.emplace();
    ZvPlistValue v;
    std::string path = tablePath().empty() ? VoFileDefaults::standardDataPath() + "/launch/applications.plist" : tablePath();
    if (ZvPlistReadFile(path, &v) && v.dictionaryValue()) {
      for (const auto &[key, value] : *v.dictionaryValue())
        if (value.stringValue()) (*t)[key] = *value.stringValue();
    } else {
      ZvLog(ZvLogWarning, kTag, "no launch table at %s", path.c_str());
    }
  }
  return *t;
}

bool isExecutableFile(const std::string &path) {
  struct stat st{};
  // The regular-file test matters because a directory with search permission also passes
  // access(X_OK).
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string programsFolder() {
  char self[PATH_MAX];
  // readlink does not write a terminating zero; one byte is held back so that the next lines can
  // add it.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  std::string s(self);
  return s.substr(0, s.rfind('/'));
}

// An absolute path is taken as it is, and a bare name is looked up beside the running program
// first, then in the install folder. With a slash elsewhere, as in "tools/edit", the result is
// empty, so nothing depends on the current directory.
std::string resolvedPath(const std::string &program) {
  if (program.empty()) return {};
  if (program[0] == '/') return isExecutableFile(program) ? program : std::string();
  if (program.find('/') != std::string::npos) return {};
  for (const std::string &folder : {programsFolder(), std::string(ZV_INSTALL_BIN_DIR)}) {
    std::string candidate = folder + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace

// Only drops the cached table; the next lookup reads the file. An empty path goes back to the data
// folder.
void VoLaunch::reloadTable(const std::string &path) {
  tablePath() = path;
  table().reset();
}

std::string VoLaunch::pathForBundleIdentifier(const std::string &bundleIdentifier) {
  const auto &t = loadedTable();
  auto it = t.find(bundleIdentifier);
  return it == t.end() ? std::string() : resolvedPath(it->second);
}

int VoLaunch::launch(const std::string &path, const std::vector<std::string> &arguments) {
  // posix_spawn wants writable char pointers, hence the copy. argv points into these strings, so
  // args must not change after the pointers are taken.
  std::vector<std::string> args = arguments;
  if (args.empty()) args.push_back(path);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child gets a session of its own, so signals sent to this process's terminal group do not
  // reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // Only a name without a slash, such as "xdg-open", is searched for in PATH. Both calls return
  // the error number itself rather than setting errno.
  int rc = path.find('/') == std::string::npos ? posix_spawnp(&pid, path.c_str(), nullptr, &attr, argv.data(), environ)
                                               : posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ZvLog(ZvLogError, kTag, "cannot start %s: %d", path.c_str(), rc);
    return -1;
  }
  // Without a wait the ended child would stay a zombie. The thread blocks for the child's whole
  // life, so it is detached, and it captures only the pid.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

int VoLaunch::launchBundleIdentifier(const std::string &bundleIdentifier, const std::vector<std::string> &arguments) {
  std::string path = pathForBundleIdentifier(bundleIdentifier);
  if (path.empty()) return -1;
  // The path goes in as argv[0] here because launch() adds it only when the argument list is
  // empty.
  std::vector<std::string> args{path};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return launch(path, args);
}

namespace {

// Whether the process of a /proc folder uses this process's runtime folder (its sockets are
// the ones this process reaches): one of another desktop session of the user does not. Its
// folder follows the same rule as ours, from its own environment. A process whose environment
// cannot be read counts as this session's, and so does one whose environment is still empty:
// the kernel shows a program's environment only once it has loaded it, which is after the
// spawn that started it has returned.
bool InThisSession(const std::string &procDir, const std::string &mine) {
  std::ifstream in(procDir + "/environ", std::ios::binary);
  if (!in || mine.empty()) return true;
  std::optional<std::string> runtime;
  std::string zvHome, home;
  bool any = false;
  // Entries in environ end with a zero byte, not a newline. Each is split at its first '=', so
  // "HOME=/a=b" gives the value "/a=b".
  for (std::string entry; std::getline(in, entry, '\0');) {
    any = true;
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = entry.substr(0, eq), value = entry.substr(eq + 1);
    if (name == "XDG_RUNTIME_DIR") runtime = value;
    else if (name == "ZORIVANE2_HOME") zvHome = value;
    else if (name == "HOME") home = value;
  }
  if (!any) return true;
  // An unset XDG_RUNTIME_DIR is passed as null, distinct from one set to an empty string. HOME
  // counts only when ZORIVANE2_HOME is unset or empty.
  return ZvRuntimeDirFrom(runtime ? runtime->c_str() : nullptr, "/run/user", "/tmp", zvHome.empty() ? home : zvHome) ==
         mine;
}

}  // namespace

bool VoLaunch::isRunning(const std::string &bundleIdentifier) {
  std::string path = pathForBundleIdentifier(bundleIdentifier);
  if (path.empty()) return false;
  char real[PATH_MAX];
  // The exe links in /proc name the real file, so a table entry that goes through a symbolic link
  // would never match without this.
  if (!::realpath(path.c_str(), real)) return false;
  DIR *proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  uid_t me = ::getuid();
  const std::string runtime = ZvRuntimeDir();
  while (dirent *e = ::readdir(proc)) {
    // Process folders have numeric names; other entries such as "self" are skipped.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string dir = std::string("/proc/") + e->d_name;
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    char exe[PATH_MAX];
    ssize_t n = ::readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = 0;
    // A zombie or ended process has no exe link; a running one names its file.
    if (std::string(exe) == real) {
      std::string statPath = dir + "/stat";
      FILE *f = std::fopen(statPath.c_str(), "r");
      char state = 0;
      if (f) {
        int pid = 0;
        char comm[256];
        if (std::fscanf(f, "%d %255s %c", &pid, comm, &state) != 3) state = 0;
        std::fclose(f);
      }
      // State 0 means the stat file could not be opened or parsed, for instance because the
      // process ended since its link was read; it does not count as running.
      if (state != 'Z' && state != 0 && InThisSession(dir, runtime)) {
        found = true;
        break;
      }
    }
  }
  ::closedir(proc);
  return found;
}

// True means the handler started, not that it managed to open the item.
bool VoLaunch::openItem(const std::string &path) {
  if (path.empty()) return false;
  return launch("xdg-open", {"xdg-open", path}) > 0;
}

std::string VoLaunch::bundleIdentifierOfFolder(const std::string &folder, std::string *executable) {
  ZvPlistValue info;
  if (!ZvPlistReadFile(folder + "/Info.plist", &info) || !info.dictionaryValue()) return {};
  const ZvPlistValue *id = info.get("CFBundleIdentifier");
  const ZvPlistValue *exe = info.get("CFBundleExecutable");
  if (!id || !id->stringValue() || !exe || !exe->stringValue()) return {};
  // A slash is refused so that the executable lies directly in the bundle folder.
  if (exe->stringValue()->find('/') != std::string::npos) return {};
  std::string path = folder + "/" + *exe->stringValue();
  if (!isExecutableFile(path)) return {};
  // Written only on success; on every failure the caller's string stays untouched.
  if (executable) *executable = path;
  return *id->stringValue();
}
