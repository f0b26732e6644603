#include "ZvFileCoordinator.h"

#include "ZvIpc.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {

const char *kTag = "ZvFileCoordinator";
constexpr int kAckTimeoutMs = 5000;
// A request to a presenter whose queue is full is sent again this often until the deadline.
constexpr int kRetryMs = 5;
// How long a presenter keeps trying to answer a coordinator whose queue is full.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(1000);

using Clock = std::chrono::steady_clock;

// The file's real path. A file that does not exist (yet) is named by its folder's real path,
// so that a presenter registered before the file is made and a coordinator after it agree.
std::string RealPath(const std::string &path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf)) return buf;
  size_t slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !realpath(parent.c_str(), buf)) return path;
  std::string real = buf;
  return real == "/" ? "/" + name : real + "/" + name;
}

std::string HashOf(const std::string &path) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// A bound non-blocking datagram socket, or -1 with errno set.
int BindDatagram(const std::string &path) {
  sockaddr_un addr;
  if (!ZvIpcSocketAddress(path, &addr)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  chmod(path.c_str(), 0600);
  return fd;
}

// One try: 0, or the errno of the failure (EAGAIN while the receiver's queue is full).
int SendOnce(int fd, const std::string &path, const std::string &message) {
  sockaddr_un addr;
  if (!ZvIpcSocketAddress(path, &addr)) return ENAMETOOLONG;
  ssize_t n = sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  if (n == static_cast<ssize_t>(message.size())) return 0;
  return n < 0 ? errno : EMSGSIZE;
}

// Tries again while the receiver's queue is full, until deadline.
int Send(int fd, const std::string &path, const std::string &message, Clock::time_point deadline) {
  for (;;) {
    int error = SendOnce(fd, path, message);
    if (error != EAGAIN || Clock::now() >= deadline) return error;
    poll(nullptr, 0, kRetryMs);
  }
}

// The process of a presenter's socket "<hash>.<pid>.<n>" of the file's hash, or 0 for any
// other name (the lock, other files' sockets, reply sockets).
pid_t PresenterProcess(const std::string &name, const std::string &hash) {
  if (name.size() <= hash.size() + 1 || name.compare(0, hash.size(), hash) != 0 || name[hash.size()] != '.') return 0;
  const char *digits = name.c_str() + hash.size() + 1;
  if (*digits < '0' || *digits > '9') return 0;
  char *end = nullptr;
  errno = 0;
  long pid = std::strtol(digits, &end, 10);
  if (end == digits || *end != '.' || errno != 0 || pid <= 0 || pid > INT_MAX) return 0;
  const char *counter = end + 1;
  if (*counter == '\0') return 0;
  for (const char *c = counter; *c; ++c)
    if (*c < '0' || *c > '9') return 0;
  return static_cast<pid_t>(pid);
}

// Nobody is bound to the socket any more (its process ended, or it was removed).
bool PeerIsGone(int error) { return error == ECONNREFUSED || error == ENOENT; }

// Removes a socket left by a process that ended, unless another has been bound there since.
void RemoveDeadSocket(const std::string &path, const struct stat &before) {
  struct stat now;
  if (lstat(path.c_str(), &now) == 0 && now.st_ino == before.st_ino && now.st_dev == before.st_dev)
    unlink(path.c_str());
}

struct Registration {
  ZvFilePresenter *presenter;
  std::string file;  // real path presented
  std::string socketPath;
  int fd = -1;
  uint64_t source = 0;
  uint64_t watch = 0;
  std::function<void()> reacquire;
  bool lent = false;
  uint64_t lenderCheck = 0;  // timer watching the process the file is lent to
};

std::map<ZvFilePresenter *, Registration> &Registry() {
  static std::map<ZvFilePresenter *, Registration> r;
  return r;
}

// Guards the registry: coordinated accesses may run on any thread. Presenter calls are made
// with it released.
std::mutex &RegistryLock() {
  static std::mutex m;
  return m;
}

std::atomic<uint64_t> g_counter{0};
constexpr auto kLenderCheckInterval = std::chrono::milliseconds(1000);

// The process of a reply socket "<folder>/c.<pid>.<n>", or 0.
pid_t ProcessOfReply(const std::string &reply) {
  size_t slash = reply.find_last_of('/');
  std::string name = reply.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.compare(0, 2, "c.") != 0) return 0;
  long pid = std::strtol(name.c_str() + 2, nullptr, 10);
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

ZvFilePresenter::Reacquirer ReacquirerFor(ZvFilePresenter *p) {
  return [p](std::function<void()> block) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto r = Registry().find(p);
    if (r != Registry().end()) r->second.reacquire = std::move(block);
  };
}

// Ends a loan: the presenter's reacquire block runs (outside the lock).
void Reacquire(ZvFilePresenter *p) {
  std::function<void()> block;
  uint64_t check = 0;
  {
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto it = Registry().find(p);
    if (it == Registry().end()) return;
    Registration &reg = it->second;
    check = reg.lenderCheck;
    reg.lenderCheck = 0;
    reg.lent = false;
    block = std::move(reg.reacquire);
    reg.reacquire = nullptr;
  }
  if (check) ZvRunLoop::main().removeTimer(check);
  if (block) block();
}

// A relinquish request from another process: "R <reply socket>" or "W <reply socket>";
// "A" asks to reacquire. Runs on the main loop.
void Receive(ZvFilePresenter *p) {
  char buf[512];
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> lock(RegistryLock());
      auto it = Registry().find(p);
      if (it == Registry().end()) return;
      fd = it->second.fd;
    }
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    std::string msg(buf, static_cast<size_t>(n));
    if ((msg[0] == 'R' || msg[0] == 'W') && msg.size() > 2) {
      std::string reply = msg.substr(2);
      {
        std::lock_guard<std::mutex> lock(RegistryLock());
        auto it = Registry().find(p);
        if (it == Registry().end()) return;
        it->second.lent = true;
        it->second.reacquire = nullptr;
      }
      if (msg[0] == 'R') p->relinquishPresentedItemToReader(ReacquirerFor(p));
      else p->relinquishPresentedItemToWriter(ReacquirerFor(p));
      uint64_t old = 0;
      {
        std::lock_guard<std::mutex> lock(RegistryLock());
        auto it = Registry().find(p);
        if (it == Registry().end()) return;
        old = it->second.lenderCheck;
        it->second.lenderCheck = 0;
      }
      // The socket is closed only on this thread (removeFilePresenter), so it is sent on unlocked.
      int error = Send(fd, reply, "K", Clock::now() + kAnswerTimeout);
      if (error != 0 && !PeerIsGone(error))
        ZvLog(ZvLogWarning, kTag, "cannot answer the coordinator %s: %s", reply.c_str(), std::strerror(error));
      if (old) ZvRunLoop::main().removeTimer(old);
      // A process that ends while it holds the file never says "A": take the file back then.
      if (pid_t lender = ProcessOfReply(reply)) {
        uint64_t check = ZvRunLoop::main().addTimer(kLenderCheckInterval, kLenderCheckInterval, [p, lender] {
          if (kill(lender, 0) != 0 && errno == ESRCH) {
            ZvLog(ZvLogWarning, kTag, "the process holding a presented file ended without handing it back");
            Reacquire(p);
          }
        });
        std::lock_guard<std::mutex> lock(RegistryLock());
        auto it = Registry().find(p);
        if (it == Registry().end()) {
          ZvRunLoop::main().removeTimer(check);
          return;
        }
        it->second.lenderCheck = check;
      }
    } else if (msg[0] == 'A') {
      Reacquire(p);
    }
  }
}

}  // namespace

std::string ZvFileCoordinator::folder() {
  std::string run = ZvRuntimeDir();
  if (run.empty()) return {};  // logged with the reason
  std::string f = run + "/filecoord";
  if (mkdir(f.c_str(), 0700) != 0 && errno != EEXIST) {
    ZvLog(ZvLogError, kTag, "cannot make %s: %s", f.c_str(), std::strerror(errno));
    return {};
  }
  return f;
}

bool ZvFileCoordinator::addFilePresenter(ZvFilePresenter *presenter) {
  // A forked child presents nothing: its parent's presenters stay the parent's. The registry
  // is held across fork so that the child never inherits it locked by another thread.
  static bool atFork = pthread_atfork([] { RegistryLock().lock(); }, [] { RegistryLock().unlock(); },
                                      [] {
                                        Registry().clear();
                                        RegistryLock().unlock();
                                      }) == 0;
  (void)atFork;
  if (!presenter) return false;
  {
    std::lock_guard<std::mutex> lock(RegistryLock());
    if (Registry().count(presenter)) return true;
  }
  std::string url = presenter->presentedItemURL();
  if (url.empty()) {
    ZvLog(ZvLogWarning, kTag, "cannot register a presenter without a file");
    return false;
  }
  std::string dir = folder();
  if (dir.empty()) {
    ZvLog(ZvLogError, kTag, "cannot register a presenter for %s: no runtime folder", url.c_str());
    return false;
  }
  Registration reg;
  reg.presenter = presenter;
  reg.file = RealPath(url);
  reg.socketPath = dir + "/" + HashOf(reg.file) + "." + std::to_string(getpid()) + "." + std::to_string(++g_counter);
  reg.fd = BindDatagram(reg.socketPath);
  if (reg.fd < 0) {
    ZvLog(ZvLogError, kTag, "cannot register a presenter for %s: socket %s: %s", reg.file.c_str(),
          reg.socketPath.c_str(), std::strerror(errno));
    return false;
  }
  reg.source = ZvRunLoop::main().addSource(reg.fd, POLLIN, [presenter](short) { Receive(presenter); });
  size_t slash = reg.file.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : reg.file.substr(0, slash));
  std::string name = reg.file.substr(slash + 1);
  reg.watch = ZvFileMonitor::shared().watchFolder(parent, [presenter, name, parent](const std::string &entry, uint32_t mask) {
    bool lent;
    {
      std::lock_guard<std::mutex> lock(RegistryLock());
      auto it = Registry().find(presenter);
      if (it == Registry().end() || entry != name) return;
      lent = it->second.lent;
    }
    if (mask & (IN_DELETE)) {
      presenter->accommodatePresentedItemDeletion([](int) {});
    } else if (mask & IN_MOVED_FROM) {
      presenter->presentedItemDidMoveToURL(std::string());
    } else if (mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB)) {
      if (!lent) presenter->presentedItemDidChange();
    }
  });
  // Other processes still reach the presenter; only its reports of changes are lost.
  if (!reg.watch)
    ZvLog(ZvLogWarning, kTag, "cannot watch %s for changes of %s: %s", parent.c_str(), name.c_str(),
          std::strerror(errno));
  std::lock_guard<std::mutex> lock(RegistryLock());
  Registry()[presenter] = std::move(reg);
  return true;
}

void ZvFileCoordinator::removeFilePresenter(ZvFilePresenter *presenter) {
  Registration reg;
  {
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto it = Registry().find(presenter);
    if (it == Registry().end()) return;
    reg = std::move(it->second);
    Registry().erase(it);
  }
  if (reg.lenderCheck) ZvRunLoop::main().removeTimer(reg.lenderCheck);
  if (reg.source) ZvRunLoop::main().removeSource(reg.source);
  if (reg.watch) ZvFileMonitor::shared().unwatch(reg.watch);
  if (reg.fd >= 0) close(reg.fd);
  unlink(reg.socketPath.c_str());
}

bool ZvFileCoordinator::coordinateReading(const std::string &path,
                                          const std::function<void(const std::string &)> &accessor) {
  return coordinate(path, false, accessor);
}

bool ZvFileCoordinator::coordinateWriting(const std::string &path,
                                          const std::function<void(const std::string &)> &accessor) {
  return coordinate(path, true, accessor);
}

bool ZvFileCoordinator::coordinate(const std::string &path, bool writer,
                                   const std::function<void(const std::string &)> &accessor) {
  const char *access = writer ? "write" : "read";
  std::string dir = folder();
  if (dir.empty()) {
    ZvLog(ZvLogError, kTag, "cannot coordinate a %s of %s: no runtime folder", access, path.c_str());
    return false;
  }
  std::string file = RealPath(path);
  std::string hash = HashOf(file);
  std::string lockPath = dir + "/" + hash + ".lock";
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  int locked = -1;
  if (lock >= 0)
    while ((locked = flock(lock, writer ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
    }
  if (locked != 0) {
    ZvLog(ZvLogError, kTag, "cannot coordinate a %s of %s: lock %s: %s", access, file.c_str(), lockPath.c_str(),
          std::strerror(errno));
    if (lock >= 0) close(lock);
    return false;
  }
  // The presenters of this process (but ours) are asked directly.
  std::vector<ZvFilePresenter *> local;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (auto &[p, reg] : Registry())
      if (p != m_self && reg.file == file && !reg.lent) {
        reg.lent = true;
        reg.reacquire = nullptr;
        local.push_back(p);
      }
  }
  for (ZvFilePresenter *p : local) {
    if (writer) p->relinquishPresentedItemToWriter(ReacquirerFor(p));
    else p->relinquishPresentedItemToReader(ReacquirerFor(p));
  }
  // Those of other processes through their sockets; each answers once it has let go. A
  // presenter that cannot be asked is named in the log, and a write is then refused: it
  // would change the file under a process that still uses it.
  size_t unasked = 0;
  std::vector<std::pair<std::string, struct stat>> remote;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      pid_t owner = PresenterProcess(name, hash);
      if (owner == 0 || owner == getpid()) continue;  // this process's presenters were asked above
      struct stat st {};
      std::string socketPath = dir + "/" + name;
      if (lstat(socketPath.c_str(), &st) != 0) continue;  // removed meanwhile
      remote.emplace_back(socketPath, st);
    }
    closedir(d);
  } else {
    ZvLog(ZvLogError, kTag, "cannot list the presenters of %s in %s: %s", file.c_str(), dir.c_str(),
          std::strerror(errno));
    ++unasked;
  }
  int reply = -1;
  std::string replyPath;
  if (!remote.empty()) {
    replyPath = dir + "/c." + std::to_string(getpid()) + "." + std::to_string(++g_counter);
    reply = BindDatagram(replyPath);
    if (reply < 0) {
      ZvLog(ZvLogError, kTag, "cannot ask the presenters of %s: reply socket %s: %s", file.c_str(),
            replyPath.c_str(), std::strerror(errno));
      unasked += remote.size();
    }
  }
  const std::string request = std::string(writer ? "W " : "R ") + replyPath;
  std::vector<std::string> asked;
  std::vector<std::pair<std::string, struct stat>> full;  // their queues are full: tried again
  // One try at each of peers: asked, kept for another try, or counted as unasked.
  auto ask = [&](std::vector<std::pair<std::string, struct stat>> &peers) {
    std::vector<std::pair<std::string, struct stat>> again;
    for (auto &peer : peers) {
      int error = SendOnce(reply, peer.first, request);
      if (error == 0) {
        asked.push_back(peer.first);
      } else if (error == EAGAIN) {
        again.push_back(std::move(peer));
      } else if (PeerIsGone(error)) {
        if (error == ECONNREFUSED) RemoveDeadSocket(peer.first, peer.second);  // left by a process that ended
      } else {
        ZvLog(ZvLogError, kTag, "cannot ask the presenter %s of %s: %s", peer.first.c_str(), file.c_str(),
              std::strerror(error));
        ++unasked;
      }
    }
    peers = std::move(again);
  };
  if (reply >= 0) {
    full = std::move(remote);
    ask(full);
  }
  size_t acks = 0;
  auto until = Clock::now() + std::chrono::milliseconds(kAckTimeoutMs);
  while (reply >= 0 && (acks < asked.size() || !full.empty())) {
    int left = ZvIpcRemainingMs(until);
    if (left <= 0) {
      for (const auto &peer : full)
        ZvLog(ZvLogError, kTag, "cannot ask the presenter %s of %s: its queue stayed full", peer.first.c_str(),
              file.c_str());
      unasked += full.size();
      full.clear();
      if (acks < asked.size())
        ZvLog(ZvLogWarning, kTag, "%zu presenters of %s did not answer", asked.size() - acks, file.c_str());
      break;
    }
    pollfd pfd{reply, POLLIN, 0};
    if (poll(&pfd, 1, full.empty() ? left : std::min(left, kRetryMs)) > 0) {
      char c;
      while (recv(reply, &c, 1, 0) == 1) ++acks;
    }
    if (!full.empty()) ask(full);
  }

  const bool refused = writer && unasked > 0;
  if (refused)
    ZvLog(ZvLogError, kTag, "the write of %s is refused: %zu presenters in other processes were not asked to let go",
          file.c_str(), unasked);
  else
    accessor(file);

  // Let go of the lock first: those reacquiring coordinate a read of their own.
  flock(lock, LOCK_UN);
  close(lock);
  auto giveBackBy = Clock::now() + std::chrono::milliseconds(kAckTimeoutMs);
  for (const std::string &s : asked) {
    int error = Send(reply, s, "A", giveBackBy);
    if (error != 0 && !PeerIsGone(error))
      ZvLog(ZvLogError, kTag, "cannot hand %s back to the presenter %s: %s", file.c_str(), s.c_str(),
            std::strerror(error));
  }
  if (reply >= 0) {
    close(reply);
    unlink(replyPath.c_str());
  }
  for (ZvFilePresenter *p : local) {
    std::function<void()> block;
    {
      std::lock_guard<std::mutex> guard(RegistryLock());
      auto it = Registry().find(p);
      if (it == Registry().end()) continue;
      it->second.lent = false;
      block = std::move(it->second.reacquire);
      it->second.reacquire = nullptr;
    }
    if (block) block();
  }
  return !refused;
}
