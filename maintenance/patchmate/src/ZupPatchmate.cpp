/*
 * Serves the update messages: handle picks the method by selector, and the two start methods check
 * the authorization, the signed entry and each file's hash before they make a task. The task
 * writes its progress into a pipe, from a child process or a thread, and the client drains it with
 * readOutput until that comes back empty. m_task holds the one task there may be, m_starter the
 * peer that may speak about it. terimateInstall releases it, or reapOrphan once connectionClosed
 * has marked it orphaned; until then new starts are refused.
 */
#include "ZupPatchmate.h"

#include "ZvLog.h"
#include "ZvDurable.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char **environ;

namespace {

const char *const kTag = "Patchmate";
using Clock = std::chrono::steady_clock;

const ZvPlistValue::Data *dataArg(const ZvPlistValue::Array &args, size_t i) {
  return i < args.size() ? args[i].dataValue() : nullptr;
}
const std::string *stringArg(const ZvPlistValue::Array &args, size_t i) {
  return i < args.size() ? args[i].stringValue() : nullptr;
}

// Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is the name. A path that
// ends in a slash gives an empty name.
std::string baseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

bool writeAll(int fd, const void *bytes, size_t length) {
  const char *p = static_cast<const char *>(bytes);
  while (length > 0) {
    ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Creates folder and its missing parents, refusing links on the way.
bool makeFolder(const std::string &folder) {
  // Starts at 1 to pass over the leading slash. For "/usr/lib" the first turn finds the slash at 4
  // and checks "/usr", the second finds none and checks the whole path, then returns. lstat does
  // not follow a link, so a link to a folder is refused as well.
  for (size_t i = 1;; ++i) {
    i = folder.find('/', i);
    std::string part = folder.substr(0, i);
    struct stat st;
    if (lstat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
    } else if (errno != ENOENT || mkdir(part.c_str(), 0755) != 0) {
      return false;
    }
    if (i == std::string::npos) return true;
  }
}

}  // namespace

// The caller owns the descriptor returned and must close it. An empty expected hash is refused
// before the comparison, so two empty strings never count as a match.
int ZupOpenVerified(const std::string &path, const std::string &expectedHash) {
  // The copy is what is hashed and installed: the caller's file may change afterwards.
  int fd = ZvSealedCopyOfFile(path);
  if (fd < 0) return -1;
  std::string hash = ZvSha256Fd(fd);
  if (expectedHash.empty() || hash != expectedHash) {
    ZvLog(ZvLogWarning, kTag, "checksum mismatch: %s", path.c_str());
    close(fd);
    return -1;
  }
  return fd;
}

// ---- tasks

ZupUpdateTask::~ZupUpdateTask() {
  if (m_readFd >= 0) close(m_readFd);
}

// Blocks until there is output or the last write end is closed. A length of 0 means up to 65536
// bytes; fewer may come back, since a pipe gives what it holds. A read error counts as the end
// too, and after the end each call returns empty at once.
std::vector<uint8_t> ZupUpdateTask::readOutput(uint32_t length) {
  std::vector<uint8_t> out;
  if (m_eof || m_readFd < 0) return out;
  pollfd p{m_readFd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  out.resize(length == 0 ? 65536 : length);
  ssize_t n;
  do {
    n = read(m_readFd, out.data(), out.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    m_eof = true;
    out.clear();
  } else {
    out.resize(static_cast<size_t>(n));
  }
  return out;
}

void ZupUpdateTask::discardOutput() {
  char buf[65536];
  while (!m_eof && m_readFd >= 0) {
    pollfd p{m_readFd, POLLIN, 0};
    // A timeout of 0 makes this a mere look: with nothing to read it returns, and the caller's
    // loop is not held up.
    if (poll(&p, 1, 0) <= 0) return;
    ssize_t n = read(m_readFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) m_eof = true;
  }
}

ZupUpdateInstallerTask::~ZupUpdateInstallerTask() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
}

bool ZupUpdateInstallerTask::startInstall(const std::string &installerPath, const std::vector<std::string> &argv,
                                          int packageFd) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the installer; the copies that dup2 makes as
  // descriptors 1 and 2 do not carry the flag and stay open there.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_adddup2(&actions, packageFd, 3);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  int rc = posix_spawn(&m_pid, installerPath.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or readOutput would never see the end of output after
  // the installer has exited.
  close(fds[1]);
  // posix_spawn returns the error number itself, so the message comes from rc and not from errno.
  // m_pid goes back to -1 so that no later call takes it for a child.
  if (rc != 0) {
    close(fds[0]);
    m_pid = -1;
    ZvLog(ZvLogWarning, kTag, "%s", std::strerror(rc));
    return false;
  }
  m_readFd = fds[0];
  return true;
}

bool ZupUpdateInstallerTask::isRunning() { return m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == 0; }

int ZupUpdateInstallerTask::waitStatus() {
  if (m_pid > 0) {
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
  }
  return m_status;
}

// The thread uses the sources and the write end, so it is joined before they are closed. The base
// class closes the read end after that. m_writeFd is still open here only when startCopy failed
// before the thread was started, since work closes it itself.
ZupUpdateCopyTask::~ZupUpdateCopyTask() {
  if (m_thread.joinable()) m_thread.join();
  for (auto &s : m_sources) close(s.first);
  if (m_writeFd >= 0) close(m_writeFd);
}

void ZupUpdateCopyTask::line(const std::string &text) { writeAll(m_writeFd, text.data(), text.size()); }

// Takes over the source descriptors at once, so on failure too the destructor closes them and the
// caller must not. After false the object is only fit to be destroyed.
bool ZupUpdateCopyTask::startCopy(std::vector<std::pair<int, std::string>> sources, const std::string &target) {
  m_sources = std::move(sources);
  ZvLog(ZvLogWarning, kTag, "install path = %s", target.c_str());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  m_readFd = fds[0];
  m_writeFd = fds[1];
  line("installer:PHASE:インストールを準備中...\n");
  if (m_sources.empty() || target.empty() || !makeFolder(target)) return false;
  m_target = target;
  for (auto &s : m_sources) {
    struct stat st;
    if (fstat(s.first, &st) == 0) m_totalSize += static_cast<uint64_t>(st.st_size);
    ZvLog(ZvLogInfo, kTag, "added source : %s", s.second.c_str());
  }
  // Set before the thread exists: set afterwards, it could overwrite the false that a quick copy
  // stores at its end, and the task would look running for good.
  m_running = true;
  m_thread = std::thread([this] { work(); });
  return true;
}

// Runs on the copy thread. Each file is written under a temporary name in the target folder and
// renamed over its place, so a reader finds the old file or the new one, never half of one. The
// first failure ends the loop; files already renamed stay.
void ZupUpdateCopyTask::work() {
  auto progress = [this] {
    // Finished files plus the part of the current one. With files of 100 and 300 bytes, 200 bytes
    // into the second give (100 + 200) / 400, so 75 percent. A total of 0 reports 100 and avoids
    // the division.
    double done = static_cast<double>(m_currentSize + m_written);
    char buf[64];
    std::snprintf(buf, sizeof buf, "installer:%%%f\n", m_totalSize ? done / static_cast<double>(m_totalSize) * 100 : 100.0);
    line(buf);
  };
  for (auto &s : m_sources) {
    std::string name = s.second;
    std::string dest = m_target + "/" + name;
    m_written = 0;
    line("installer:PHASE:ファイルを書き込み中..." + name + "\n");
    progress();
    std::string tmp = m_target + "/." + name + ".XXXXXX";
    int out = mkostemp(tmp.data(), O_CLOEXEC);
    bool ok = out >= 0;
    std::string error;
    char buf[65536];
    off_t offset = 0;
    Clock::time_point next = Clock::now() + std::chrono::milliseconds(200);
    while (ok) {
      // Reads at an explicit offset, so it does not matter where earlier reading, such as hashing,
      // left the descriptor's position.
      ssize_t n = pread(s.first, buf, sizeof buf, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      ok = writeAll(out, buf, static_cast<size_t>(n));
      offset += n;
      m_written = static_cast<uint64_t>(offset);
      if (Clock::now() >= next) {
        line("installer:PHASE:ファイルを書き込み中..." + name + "\n");
        progress();
        next = Clock::now() + std::chrono::milliseconds(200);
      }
    }
    // Taken at once, before later calls can change errno. A failure of fchmod or fsync leaves it
    // empty, and the client then reads "write failed".
    if (!ok) error = std::strerror(errno);
    if (out >= 0) {
      // mkostemp creates the file readable by its owner alone, hence the fchmod. The fsync comes
      // before the rename so that after a crash the final name does not stand for data that never
      // reached the disk.
      ok = ok && fchmod(out, 0644) == 0 && fsync(out) == 0;
      close(out);
      if (ok && rename(tmp.c_str(), dest.c_str()) != 0) {
        ok = false;
        error = std::strerror(errno);
      }
      if (!ok) unlink(tmp.c_str());
    }
    if (!ok) {
      ZvLog(ZvLogWarning, kTag, "copy is faild");
      m_status = -1;
      line("installer: Error " + (error.empty() ? std::string("write failed") : error) + "\n");
      progress();
      break;
    }
    ZvLog(ZvLogInfo, kTag, "copy is succeeded");
    m_currentSize += static_cast<uint64_t>(offset);
    m_written = 0;
    line("installer:PHASE:ファイルを書き込み中...\n");
    progress();
  }
  ZvSyncFolder(m_target);
  ZvLog(ZvLogInfo, kTag, "all copy is over");
  line("installer:PHASE:インストールを終了中...\n");
  // Closing the write end is what gives readOutput its end of output. m_status was set before
  // this, and waitStatus joins the thread before reading it.
  close(m_writeFd);
  m_writeFd = -1;
  m_running = false;
}

int ZupUpdateCopyTask::waitStatus() {
  if (m_thread.joinable()) m_thread.join();
  return m_status;
}

// ---- helper

ZupPatchmate::ZupPatchmate(std::string installerPath) : m_installerPath(std::move(installerPath)) {}

// Looks at every position, though startInstall accepts the option only as the sixth argument: a
// misplaced one still calls for the downgrade action.
bool ZupInstallAsksForDowngrade(const ZvPlistValue::Array &args) {
  const ZvPlistValue::Array *given = args.empty() ? nullptr : args[0].arrayValue();
  if (given)
    for (const ZvPlistValue &v : *given)
      if (v.stringValue() && *v.stringValue() == "-allowDowngrade") return true;
  return false;
}

bool ZupPatchmate::recoverInterruptedInstall() {
  std::string output;
  int status = ZvRunProgram({m_installerPath, "-recover"}, &output);
  if (status != 0) ZvLog(ZvLogError, kTag, "an interrupted install could not be finished (%d): %s", status, output.c_str());
  return status == 0;
}

// The decision itself is peer.authorized; of the authorization data only the presence and the size
// of 32 bytes are checked. authIndex is 1 for an install and 2 for a copy, which has its target
// path in between.
bool ZupPatchmate::authorized(const ZvPlistValue::Array &args, size_t authIndex, const ZvHelperPeer &peer) {
  const ZvPlistValue::Data *ext = dataArg(args, authIndex);
  if (!ext || ext->size() != 32 || !peer.authorized) {
    ZvLog(ZvLogWarning, kTag, "not authorized (pid %d)", peer.pid);
    return false;
  }
  return true;
}

// Expects list, signature and identifier in a row from first, right behind the authorization data:
// from 2 for an install, from 3 for a copy. entry may be used only after true.
bool ZupPatchmate::verifiedEntry(const ZvPlistValue::Array &args, size_t first, ZvPlistValue *entry) {
  const ZvPlistValue::Data *list = dataArg(args, first), *signature = dataArg(args, first + 1);
  const std::string *identifier = stringArg(args, first + 2);
  if (!list || !signature || !identifier || !ZvVerifiedUpdateEntry(*list, *signature, *identifier, entry)) {
    ZvLog(ZvLogWarning, kTag, "the update list is not signed by the product key or has expired");
    return false;
  }
  return true;
}

// The connection is compared besides pid and uid, so a second connection of the same process is
// not the starter. Once orphaned, a task has no starter any more.
bool ZupPatchmate::fromStarter(const ZvHelperPeer &peer) const {
  return m_task && !m_orphaned && peer.pid == m_starter.pid && peer.uid == m_starter.uid &&
         peer.connection == m_starter.connection;
}

void ZupPatchmate::connectionClosed(const ZvHelperPeer &peer) {
  if (!fromStarter(peer)) return;
  ZvLog(ZvLogWarning, kTag, "the client of the task went away (pid %d)", peer.pid);
  m_orphaned = true;
}

// Called between serving slices, so it must not block. Output is dropped first, because a task
// stuck on a full pipe would never end; one still running is left for the next call.
void ZupPatchmate::reapOrphan() {
  if (!m_orphaned || !m_task) return;
  m_task->discardOutput();
  if (m_task->isRunning()) return;
  m_status = m_task->waitStatus();
  m_task.reset();
  m_orphaned = false;
}

ZvPlistValue ZupPatchmate::handle(const std::string &selector, const ZvPlistValue::Array &args,
                                  const ZvHelperPeer &peer) {
  if (selector == "startInstall:authorizationExtData:") return ZvPlistValue::boolean(startInstall(args, peer));
  if (selector == "startCopyFiles:toPath:authorizationExtData:") return ZvPlistValue::boolean(startCopyFiles(args, peer));
  if (selector == "readOutput") {
    if (!fromStarter(peer)) return ZvPlistValue();
    return ZvPlistValue::data(m_task->readOutput(0));
  }
  if (selector == "isRunning") return ZvPlistValue::boolean(fromStarter(peer) && m_task->isRunning());
  if (selector == "terimateInstall") {
    // Without a task the last recorded status is answered; while someone else's task is there, -1.
    // The starter's own call waits for the task to end, it does not stop it.
    if (!fromStarter(peer)) return ZvPlistValue::integer(m_task ? -1 : m_status);
    m_status = m_task->waitStatus();
    m_task.reset();
    return ZvPlistValue::integer(m_status);
  }
  return ZvPlistValue();
}

bool ZupPatchmate::startInstall(const ZvPlistValue::Array &args, const ZvHelperPeer &peer) {
  ZvLog(ZvLogWarning, kTag, "startInstall");
  if (m_task) {
    ZvLog(ZvLogWarning, kTag, "Busy !");
    return false;
  }
  if (!authorized(args, 1, peer)) return false;
  // Only the form the client is meant to send: -verboseR -pkg <package> -target /, and
  // -allowDowngrade when the user asked to install an older version.
  const ZvPlistValue::Array *given = args.empty() ? nullptr : args[0].arrayValue();
  std::vector<std::string> argv;
  if (given)
    for (const ZvPlistValue &v : *given) argv.push_back(v.stringValue() ? *v.stringValue() : std::string());
  bool downgrade = argv.size() == 6 && argv[5] == "-allowDowngrade";
  // The count is tested first, so the indexes after it are in range. Values that were not strings
  // stand as empty strings and keep the others in their positions.
  if ((argv.size() != 5 && !downgrade) || argv[0] != "-verboseR" || argv[1] != "-pkg" || argv[3] != "-target" ||
      argv[4] != "/") {
    ZvLog(ZvLogWarning, kTag, "unexpected installer arguments");
    return false;
  }
  ZvPlistValue entry;
  if (!verifiedEntry(args, 2, &entry)) return false;
  int fd = ZupOpenVerified(argv[2], ZvEntryExpectedHash(entry, baseName(argv[2])));
  if (fd < 0) return false;
  // The caller's path goes no further: the installer gets the checked copy as descriptor 3.
  std::vector<std::string> installer{m_installerPath, "-verboseR", "-pkg", "/dev/fd/3", "-target", "/"};
  if (downgrade) installer.push_back("-allowDowngrade");
  auto task = std::make_unique<ZupUpdateInstallerTask>();
  bool started = task->startInstall(m_installerPath, installer, fd);
  // The child has its own duplicate by now, so this one is closed whether the start succeeded or
  // not.
  close(fd);
  if (!started) {
    ZvLog(ZvLogWarning, kTag, "Failed to start install");
    return false;
  }
  m_task = std::move(task);
  m_starter = peer;
  m_orphaned = false;
  return true;
}

bool ZupPatchmate::startCopyFiles(const ZvPlistValue::Array &args, const ZvHelperPeer &peer) {
  ZvLog(ZvLogWarning, kTag, "startInstall");
  if (m_task) {
    ZvLog(ZvLogWarning, kTag, "Busy !");
    return false;
  }
  if (!authorized(args, 2, peer)) return false;
  const ZvPlistValue::Array *sources = args.empty() ? nullptr : args[0].arrayValue();
  const std::string *target = stringArg(args, 1);
  std::string clean = target ? ZvCleanAbsolutePath(*target) : std::string();
  if (!sources || sources->empty() || clean.empty() || !ZvPathInProductFolders(clean) || !ZvParentsHaveNoLinks(clean)) {
    ZvLog(ZvLogWarning, kTag, "target refused: %s", target ? target->c_str() : "(none)");
    return false;
  }
  struct stat st;
  // lstat also catches a link standing at the target itself. A missing target passes, since
  // startCopy creates it.
  if (lstat(clean.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    ZvLog(ZvLogWarning, kTag, "target is not a folder: %s", clean.c_str());
    return false;
  }
  ZvPlistValue entry;
  if (!verifiedEntry(args, 3, &entry)) return false;
  std::vector<std::pair<int, std::string>> files;
  bool ok = true;
  // All files are opened and checked before the task exists, so one bad file among several leaves
  // the target untouched.
  for (const ZvPlistValue &v : *sources) {
    const std::string *path = v.stringValue();
    std::string name = path ? baseName(*path) : std::string();
    // A missing path gives an empty name, which is tested first, so path is never dereferenced
    // when null.
    int fd = name.empty() || name == "." || name == ".." ? -1 : ZupOpenVerified(*path, ZvEntryExpectedHash(entry, name));
    if (fd < 0) {
      ok = false;
      break;
    }
    files.emplace_back(fd, name);
  }
  if (!ok) {
    for (auto &f : files) close(f.first);
    return false;
  }
  auto task = std::make_unique<ZupUpdateCopyTask>();
  if (!task->startCopy(std::move(files), clean)) {
    ZvLog(ZvLogWarning, kTag, "Failed to start install");
    return false;
  }
  // Stored only after a successful start, so a failed one does not leave the helper busy.
  m_task = std::move(task);
  m_starter = peer;
  m_orphaned = false;
  return true;
}
