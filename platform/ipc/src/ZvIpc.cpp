/*
 * Carries length-prefixed messages over Unix-domain stream sockets that stand in a private folder
 * of the user. A name becomes a path in ZvIpcSocketPath, which finds and checks the folder anew on
 * each call; ZvIpcListen and ZvIpcConnect then work on that path. Callers that may wait move
 * single frames against a deadline with ZvIpcSendFrame and ZvIpcReceiveFrame, while
 * ZvIpcFrameWriter and ZvIpcFrameReader buffer the same 8-byte-header frames for non-blocking use.
 * The state shared between threads is the map from listening descriptor to lock descriptor, so
 * what ZvIpcListen opened must go back through ZvIpcCloseListener with the same name.
 */
#include "ZvIpc.h"

#include "ZvBytes.h"
#include "ZvLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *kTag = "ipc";

using Clock = std::chrono::steady_clock;

// The user name of uid, or its number.
std::string userName(uid_t uid) {
  char buf[1024];
  passwd pw{}, *found = nullptr;
  // The strings of pw lie in buf, so the name is copied into the returned string before buf goes.
  // An entry too long for buf makes the call fail, and the answer is then a number such as
  // "#1000".
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
  return "#" + std::to_string(static_cast<unsigned long>(uid));
}

// Checks what is at path: a folder, not a link, of this user, closed to group and others.
// Says why when it is refused (quiet: only whether it is fit).
bool isPrivateFolder(const std::string &path, bool quiet = false) {
  // Opening first and then asking fstat checks the very object that was opened, even if the path
  // is renamed meanwhile. O_NOFOLLOW concerns the last part of the path only.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    // Kept before close and ZvLog can change errno. A missing folder (ENOENT) is not logged here;
    // recordedTemporaryFolder reads that same errno to tell a folder that is gone from one that is
    // unfit.
    int e = fd < 0 ? errno : ENOTDIR;
    if (fd >= 0) close(fd);
    if (!quiet && e != ENOENT)
      ZvLog(ZvLogError, kTag, "runtime folder %s is not a folder (a link or a file): refused", path.c_str());
    // ELOOP is how open reports a link under O_NOFOLLOW; callers get ENOTDIR for a link and a file
    // alike.
    errno = e == ELOOP ? ENOTDIR : e;
    return false;
  }
  close(fd);
  if (st.st_uid != geteuid()) {
    if (!quiet)
      ZvLog(ZvLogError, kTag, "runtime folder %s belongs to user %s (uid %lu), not to this user %s (uid %lu): refused",
            path.c_str(), userName(st.st_uid).c_str(), static_cast<unsigned long>(st.st_uid),
            userName(geteuid()).c_str(), static_cast<unsigned long>(geteuid()));
    errno = EPERM;
    return false;
  }
  // 077 covers the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is refused.
  if ((st.st_mode & 077) != 0) {
    if (!quiet)
      ZvLog(ZvLogError, kTag, "runtime folder %s of user %s is open to other users (mode %03o): refused", path.c_str(),
            userName(st.st_uid).c_str(), static_cast<unsigned>(st.st_mode & 0777));
    errno = EPERM;
    return false;
  }
  return true;
}

// Creates path (0700) when missing, then checks it (isPrivateFolder).
bool makePrivateFolder(const std::string &path) {
  // EEXIST is no success yet: whatever already stands there still has to pass isPrivateFolder.
  // mkdir makes one level only, so the parent must exist.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    ZvLog(ZvLogError, kTag, "cannot create runtime folder %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  return isPrivateFolder(path);
}

// Whether base is a folder of this user closed to everyone else (the login manager's
// per-user runtime folder).
bool isOwnPrivateFolder(const std::string &base) {
  struct stat st;
  // lstat does not follow a link, so a link at base fails S_ISDIR. Nothing is logged, because
  // false only sends ZvRuntimeDirFrom on to the temporary folder.
  return lstat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Makes each missing folder of path (0700); true when path is then a folder of this user
// that nobody else can write to.
bool makeOwnFolders(const std::string &path) {
  // Starting at 1 skips the leading slash, so path must be absolute. For "/home/u/.local" the
  // parts are "/home", "/home/u" and, once find answers npos, the whole path.
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat st;
  // Only the last folder is checked, and with 022 rather than 077: others may read it but not
  // write. 0755 passes, 0775 leaves 020 and fails.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

std::string readSmallFile(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[512];
  // One read is enough for a path and its newline; text past 512 bytes is cut. A failed read and
  // an empty file both give an empty string, which the caller takes as no record.
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  std::string text = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Without a runtime folder from the session: a fresh folder of a random name in the
// temporary folder, recorded in a file under the user's home so that every process of the
// user finds the same one. Another user can make no name ahead of us (mkdtemp picks a new
// one), and a recorded folder that is gone or no longer ours is replaced.
std::string recordedTemporaryFolder(const std::string &tmpBase, const std::string &home) {
  // A relative home would depend on each process's working folder, and processes would then miss
  // each other's record.
  if (home.empty() || home[0] != '/') {
    ZvLog(ZvLogError, kTag, "no XDG_RUNTIME_DIR and no home folder to record a runtime folder in: none");
    return {};
  }
  const std::string state = home + "/.local/state/Zorivane2";
  if (!makeOwnFolders(state)) {
    ZvLog(ZvLogError, kTag, "cannot keep the runtime folder's record in %s (not a folder of user %s, or %s)",
          state.c_str(), userName(geteuid()).c_str(), std::strerror(errno));
    return {};
  }
  const std::string record = state + "/runtime-folder";
  // The lock is a file of its own because rename replaces the record: a lock on the record would
  // stay with the old file while the next process locks the new one.
  int lock = open((record + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // This flock waits. Of two processes starting together, the second goes on once the first has
  // written the record, and then finds it. Closing the descriptor releases the lock.
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    ZvLog(ZvLogError, kTag, "cannot lock %s.lock: %s", record.c_str(), std::strerror(errno));
    if (lock >= 0) close(lock);
    return {};
  }
  std::string path = readSmallFile(record);
  // Quiet, since an unfit folder is simply replaced here. The errno it leaves is tested just
  // below, so no call that could change errno may come between.
  if (!path.empty() && isPrivateFolder(path, true)) {
    close(lock);
    return path;
  }
  if (!path.empty() && errno != ENOENT) {
    struct stat st;
    ZvLog(ZvLogWarning, kTag, "recorded runtime folder %s is not a private folder of user %s (owner %s): a new one is made",
          path.c_str(), userName(geteuid()).c_str(),
          lstat(path.c_str(), &st) == 0 ? userName(st.st_uid).c_str() : "none");
  }
  // mkdtemp writes the random letters over the X's in place, so made holds the real name
  // afterwards; the folder is created with mode 0700.
  std::string made = tmpBase + "/Zorivane2-" + std::to_string(static_cast<unsigned long>(geteuid())) + "-XXXXXX";
  if (!mkdtemp(made.data())) {
    ZvLog(ZvLogError, kTag, "cannot create a runtime folder in %s: %s", tmpBase.c_str(), std::strerror(errno));
    close(lock);
    return {};
  }
  // The record is written aside and renamed into place, so a reader sees the old line or the new
  // one, not half of it. The fixed name is enough while the lock is held, and O_TRUNC clears what
  // an interrupted run left.
  const std::string temp = record + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  const std::string line = made + "\n";
  bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // close stands before ok in the condition so that it runs even after a failed write; its own
  // failure counts too.
  if (fd >= 0) ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), record.c_str()) == 0;
  close(lock);
  if (!ok) {
    ZvLog(ZvLogError, kTag, "cannot record the runtime folder in %s: %s", record.c_str(), std::strerror(errno));
    unlink(temp.c_str());
    // A folder that could not be recorded would be found by no other process, so it is removed
    // again.
    rmdir(made.c_str());
    return {};
  }
  return made;
}

std::string homeFolder() {
  for (const char *name : {"ZORIVANE2_HOME", "HOME"}) {
    const char *v = std::getenv(name);
    // An empty variable counts as unset, and the next source is tried, down to the password
    // database.
    if (v && *v) return v;
  }
  char buf[1024];
  passwd pw{}, *found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

// The lock file held by each listening socket of this process.
std::mutex gListenersLock;
// Keyed by the listening descriptor. The lock descriptor must stay open as long as the socket,
// since closing it gives up the name. Sockets from ZvIpcListenAtPath have no entry.
std::map<int, int> gListenerLocks;

}  // namespace

int ZvIpcRemainingMs(Clock::time_point deadline) {
  // The cast cuts fractions, so 0.9 ms left counts as 0, which callers take as expired. Negative
  // values are raised to 0 because poll would wait without end on one.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool ZvIpcSocketAddress(const std::string &path, sockaddr_un *addr) {
  // The zeroed rest ends the path with a NUL, which is why a path as long as sun_path is refused:
  // of 108 bytes, 107 can be used. errno is left to the caller.
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // A NUL would cut the name the kernel sees (and the file a listener replaces) short.
  if (path.empty() || path.size() >= sizeof addr->sun_path || path.find('\0') != std::string::npos) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

std::string ZvRuntimeDir() {
  return ZvRuntimeDirFrom(std::getenv("XDG_RUNTIME_DIR"), "/run/user", "/tmp", homeFolder());
}

std::string ZvRuntimeDirFrom(const char *xdgRuntimeDir, const std::string &runUserBase, const std::string &tmpBase,
                             const std::string &home) {
  std::string uid = std::to_string(static_cast<unsigned long>(geteuid()));
  // A variable that is set decides alone: when its folder is refused the answer is empty, with no
  // turn to the other places, where processes of the same session might not look.
  if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] != '\0') {
    if (xdgRuntimeDir[0] != '/') {
      ZvLog(ZvLogError, kTag, "XDG_RUNTIME_DIR \"%s\" is not an absolute path: refused (set it to one, or unset it)",
            xdgRuntimeDir);
      errno = EINVAL;
      return {};
    }
    std::string path = std::string(xdgRuntimeDir) + "/Zorivane2";
    return makePrivateFolder(path) ? path : std::string();
  }
  if (isOwnPrivateFolder(runUserBase + "/" + uid)) {
    // A folder that nobody else can create ahead of us.
    std::string path = runUserBase + "/" + uid + "/Zorivane2";
    return makePrivateFolder(path) ? path : std::string();
  }
  return recordedTemporaryFolder(tmpBase, home);
}

std::string ZvIpcSocketPath(const std::string &name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    errno = EINVAL;
    return {};
  }
  std::string folder = ZvRuntimeDir();
  if (folder.empty()) return {};
  std::string path = folder + "/" + name;
  // ".lock" is added for the listener's lock file.
  if (path.size() + 5 >= sizeof(sockaddr_un{}.sun_path)) {
    errno = ENAMETOOLONG;
    return {};
  }
  return path;
}

bool ZvIpcPeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel recorded these credentials when the connection was set up; the peer does not send
  // them. A failed query counts as another user.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == geteuid();
}

int ZvIpcPeerPid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel gives pid 0 for a peer that this process's pid namespace cannot see, so 0 is
  // answered as -1.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.pid <= 0) return -1;
  return static_cast<int>(cred.pid);
}

int ZvIpcOpenProcessFd(int pid) {
#ifdef SYS_pidfd_open
  if (pid <= 0) return -1;
  // The descriptor stands for the process itself, so a later process that gets the same pid does
  // not affect it.
  long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
  if (fd < 0) return -1;
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
#else
  (void)pid;
  return -1;
#endif
}

int ZvIpcListenAtPath(const std::string &path, int backlog) {
  sockaddr_un addr;
  if (!ZvIpcSocketAddress(path, &addr)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // bind fails with EADDRINUSE on any existing file, even a socket nobody serves. The result is
  // ignored: a missing file is the usual case, and a file that could not be removed shows up in
  // bind.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0) {
    int e = errno;
    close(fd);
    ZvLog(ZvLogError, kTag, "cannot listen on %s: %s", path.c_str(), std::strerror(e));
    errno = e;
    return -1;
  }
  return fd;
}

int ZvIpcListen(const std::string &name) {
  std::string path = ZvIpcSocketPath(name);
  if (path.empty()) return -1;
  // Whoever holds the lock owns the name; a socket file without a holder is left over.
  int lockFd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) return -1;
  // The lock must be held before ZvIpcListenAtPath unlinks the path, or a second process would
  // remove the socket of a running one. It belongs to this open of the file, so a second
  // ZvIpcListen for the name in the same process is refused as well.
  if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(lockFd);
    errno = (e == EWOULDBLOCK) ? EADDRINUSE : e;
    return -1;
  }
  int fd = ZvIpcListenAtPath(path);
  if (fd < 0) {
    int e = errno;
    close(lockFd);
    errno = e;
    return -1;
  }
  chmod(path.c_str(), 0600);
  std::lock_guard<std::mutex> guard(gListenersLock);
  // From here the map owns lockFd; it is closed in ZvIpcCloseListener.
  gListenerLocks[fd] = lockFd;
  return fd;
}

void ZvIpcCloseListener(int fd, const std::string &name) {
  if (fd < 0) return;
  int lockFd = -1;
  {
    std::lock_guard<std::mutex> guard(gListenersLock);
    auto it = gListenerLocks.find(fd);
    if (it != gListenerLocks.end()) {
      lockFd = it->second;
      // Erased before close(fd) below: once closed, the number can be handed to another thread's
      // ZvIpcListen, whose new entry must not be taken for this one.
      gListenerLocks.erase(it);
    }
  }
  // Only the holder of the lock removes the socket file.
  if (lockFd >= 0) {
    // The path is worked out again from name and the environment, so both must be as they were at
    // ZvIpcListen.
    std::string path = ZvIpcSocketPath(name);
    if (!path.empty()) unlink(path.c_str());
  }
  close(fd);
  // Released last. Were it released before the unlink, another process could bind its socket at
  // the path and lose the file to us. The ".lock" file stays, since deleting it would let two
  // processes lock different files under one name.
  if (lockFd >= 0) close(lockFd);
}

int ZvIpcAccept(int listenFd) {
  // accept4 is given both flags because an accepted socket does not inherit them from the
  // listening one.
  int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  if (!ZvIpcPeerIsSameUser(fd)) {
    ZvLog(ZvLogWarning, kTag, "connection of another user refused");
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

int ZvIpcConnect(const std::string &name, int timeoutMs) {
  std::string path = ZvIpcSocketPath(name);
  if (path.empty()) return -1;
  return ZvIpcConnectPath(path, timeoutMs);
}

int ZvIpcConnectPath(const std::string &path, int timeoutMs) {
  sockaddr_un addr;
  if (!ZvIpcSocketAddress(path, &addr)) {
    errno = path.empty() ? ENOENT : ENAMETOOLONG;
    return -1;
  }
  // A negative time-out counts as 0, which still allows one attempt.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    // Non-blocking, so that a full backlog is reported at once instead of holding connect past the
    // deadline. Each attempt takes a new socket, and the one that succeeds is made blocking for
    // the caller.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
      int flags = fcntl(fd, F_GETFL);
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return fd;
    }
    int e = errno;
    close(fd);
    // A full backlog answers EAGAIN: the server is there but busy; try again until the deadline.
    if (e != EAGAIN || ZvIpcRemainingMs(deadline) == 0) {
      errno = (e == EAGAIN) ? ETIMEDOUT : e;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {

bool sendAll(int fd, const uint8_t *p, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    // MSG_DONTWAIT keeps a blocking descriptor from waiting past the deadline; MSG_NOSIGNAL turns
    // a vanished peer into EPIPE instead of a SIGPIPE that would end the process.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{fd, POLLOUT, 0};
      int left = ZvIpcRemainingMs(deadline);
      if (left == 0) {
        errno = ETIMEDOUT;
        return false;
      }
      // The outcome needs no look: the next send tells. After a time-out it answers EAGAIN again,
      // 0 ms are left, and the loop ends with ETIMEDOUT.
      int r = poll(&pfd, 1, left);
      if (r < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

// 1 done, 0 end of file, -1 error or time-out.
int receiveAll(int fd, uint8_t *p, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    ssize_t r = recv(fd, p, n, MSG_DONTWAIT);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    if (r == 0) {
      // A zero errno lets callers tell the peer's end from a failure.
      errno = 0;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // The deadline is looked at only when nothing is there to read, so bytes already received are
    // taken even after it has passed.
    int left = ZvIpcRemainingMs(deadline);
    if (left == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    pollfd pfd{fd, POLLIN, 0};
    int pr = poll(&pfd, 1, left);
    if (pr < 0 && errno != EINTR) return -1;
  }
  return 1;
}

}  // namespace

// False can mean that part of the frame is already out. The peer would then read the next header
// as the rest of this body, so the connection is of no further use.
bool ZvIpcSendFrame(int fd, uint32_t msgId, const void *body, size_t length, int timeoutMs) {
  if (length > kZvIpcMaxFrame || (length > 0 && body == nullptr)) {
    errno = EMSGSIZE;
    return false;
  }
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  uint8_t header[8];
  ZvStoreBE32(header, static_cast<uint32_t>(length));
  ZvStoreBE32(header + 4, msgId);
  // Header and body in one call (one wake-up of the reader); what it left goes as before.
  iovec iov[2] = {{header, sizeof header}, {const_cast<void *>(body), length}};
  msghdr msg{};
  msg.msg_iov = iov;
  // An empty body leaves out the second entry, whose pointer may be null.
  msg.msg_iovlen = length > 0 ? 2 : 1;
  ssize_t w;
  do {
    w = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (w < 0 && errno == EINTR);
  if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
  const size_t sent = w > 0 ? static_cast<size_t>(w) : 0;
  if (sent < sizeof header && !sendAll(fd, header + sent, sizeof header - sent, deadline)) return false;
  // With a 100-byte body and 50 bytes sent, the header's 8 are done and 42 of the body, so 58
  // remain. With 3 sent, the 5 header bytes left went out above and the body starts at 0.
  const size_t bodySent = sent > sizeof header ? sent - sizeof header : 0;
  return sendAll(fd, static_cast<const uint8_t *>(body) + bodySent, length - bodySent, deadline);
}

bool ZvIpcReceiveFrame(int fd, uint32_t *msgId, std::vector<uint8_t> *body, int timeoutMs, size_t maxLength) {
  // One deadline covers header and body together.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  uint8_t header[8];
  if (receiveAll(fd, header, sizeof header, deadline) != 1) return false;
  uint32_t length = ZvLoadBE32(header);
  // Checked before the buffer is sized, so a header naming gigabytes allocates nothing. The body
  // stays unread in the socket, so the next read would not start at a header.
  if (length > maxLength || length > kZvIpcMaxFrame) {
    errno = EMSGSIZE;
    return false;
  }
  body->assign(length, 0);
  if (length > 0) {
    int r = receiveAll(fd, body->data(), length, deadline);
    if (r != 1) {
      // A frame cut short by the peer's end is an error, not a clean end.
      if (r == 0) errno = EPIPE;
      return false;
    }
  }
  *msgId = ZvLoadBE32(header + 4);
  return true;
}

namespace {

// Empties a buffer, giving its memory back when it grew past a few reads' worth (one large
// frame must not stay with an idle connection).
void releaseLarge(std::vector<uint8_t> *buffer) {
  constexpr size_t kKeptCapacity = 64 * 1024;
  // clear() keeps the capacity; swapping with an empty vector is what frees it.
  if (buffer->capacity() > kKeptCapacity)
    std::vector<uint8_t>().swap(*buffer);
  else
    buffer->clear();
}

}  // namespace

bool ZvIpcFrameWriter::queue(uint32_t msgId, const void *body, size_t length) {
  if (length > kZvIpcMaxFrame || (length > 0 && body == nullptr)) {
    errno = EMSGSIZE;
    return false;
  }
  // Counts unsent bytes plus the new header and body. The default bound of 2 * (1048576 + 8) takes
  // exactly two frames of the largest size. A frame is added whole or not at all, so the stream
  // stays in step.
  if (queued() + 8 + length > _max) {
    errno = ENOBUFS;
    return false;
  }
  // Sent bytes are dropped only once they make up about half the buffer: with 60 of 100 sent, 40
  // move to the front; with 30 sent, nothing moves. This keeps copying in proportion to the bytes
  // sent.
  if (_start > 0 && _start >= _buffer.size() / 2) {
    _buffer.erase(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(_start));
    _start = 0;
  }
  uint8_t header[8];
  ZvStoreBE32(header, static_cast<uint32_t>(length));
  ZvStoreBE32(header + 4, msgId);
  _buffer.insert(_buffer.end(), header, header + 8);
  if (length > 0) _buffer.insert(_buffer.end(), static_cast<const uint8_t *>(body), static_cast<const uint8_t *>(body) + length);
  return true;
}

ZvIpcFrameWriter::Result ZvIpcFrameWriter::flush(int fd) {
  while (_start < _buffer.size()) {
    ssize_t w = send(fd, _buffer.data() + _start, _buffer.size() - _start, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      // The position may stop inside a frame; the next flush goes on from there, so after kPending
      // the same queue must continue on the same descriptor.
      _start += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kPending;
    return kError;
  }
  clear();
  return kSent;
}

void ZvIpcFrameWriter::clear() {
  releaseLarge(&_buffer);
  _start = 0;
}

void ZvIpcFrameReader::checkLength() {
  // Looks at the front frame only and needs just its 4 length bytes, so an oversized frame is
  // refused before its body arrives. _bad is not reset: past such a frame the next boundary is
  // unknown.
  if (buffered() >= 4 && ZvLoadBE32(_buffer.data() + _start) > std::min(_max, kZvIpcMaxFrame)) _bad = true;
}

void ZvIpcFrameReader::setMaxLength(size_t maxLength) {
  _max = maxLength;
  // A header already buffered may be above a lowered limit.
  checkLength();
}

bool ZvIpcFrameReader::wholeFrameWaiting() const {
  // The first test keeps the subtraction from wrapping below 0. A body of 5 bytes needs 13
  // buffered: 13 - 8 = 5.
  return buffered() >= 8 && buffered() - 8 >= ZvLoadBE32(_buffer.data() + _start);
}

bool ZvIpcFrameReader::append(const uint8_t *bytes, size_t length) {
  if (_bad) return false;
  // What is left moves to the front only when it is at most half of the buffer: every byte
  // is moved at most once on average.
  if (_start > 0 && buffered() <= _start) {
    _moved += buffered();
    _buffer.erase(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(_start));
    _start = 0;
  }
  _buffer.insert(_buffer.end(), bytes, bytes + length);
  checkLength();
  return !_bad;
}

ZvIpcFrameReader::Result ZvIpcFrameReader::feed(int fd) {
  uint8_t chunk[16384];
  for (;;) {
    if (_bad) return kError;
    // Nothing is read while a whole frame waits, so the caller must call next() until it answers
    // false before feeding again.
    if (wholeFrameWaiting()) return kNeedMore;
    ssize_t r = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (r > 0) {
      if (!append(chunk, static_cast<size_t>(r))) return kError;
      continue;
    }
    // Reached only when no whole frame waits, so complete frames are handed out before the end is
    // reported; bytes still buffered belong to an unfinished frame.
    if (r == 0) return kClosed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kNeedMore;
    return kError;
  }
}

bool ZvIpcFrameReader::next(uint32_t *msgId, std::vector<uint8_t> *body) {
  if (_bad || !wholeFrameWaiting()) return false;
  const uint8_t *p = _buffer.data() + _start;
  uint32_t length = ZvLoadBE32(p);
  *msgId = ZvLoadBE32(p + 4);
  // Copied out before the buffer may be released below, which would leave p dangling.
  body->assign(p + 8, p + 8 + length);
  _start += 8 + size_t{length};
  if (_start == _buffer.size()) {
    releaseLarge(&_buffer);
    _start = 0;
  }
  // The following frame's header is now in front. If it is oversized, this call still delivers its
  // own frame; the next next() answers false and feed() kError.
  checkLength();
  return true;
}
