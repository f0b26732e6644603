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

#include <chrono>
#include <cstdio>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {

const char *kTag = "ZvFileCoordinator";
constexpr int kAckTimeoutMs = 5000;

std::string RealPath(const std::string &path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string HashOf(const std::string &path) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

bool Address(const std::string &path, sockaddr_un *addr) {
  if (path.size() >= sizeof addr->sun_path) return false;
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  std::copy(path.begin(), path.end(), addr->sun_path);
  return true;
}

int BindDatagram(const std::string &path) {
  sockaddr_un addr;
  if (!Address(path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  chmod(path.c_str(), 0600);
  return fd;
}

bool SendTo(int fd, const std::string &path, const std::string &message) {
  sockaddr_un addr;
  if (!Address(path, &addr)) return false;
  return sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr) ==
         static_cast<ssize_t>(message.size());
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
        SendTo(it->second.fd, reply, "K");
        old = it->second.lenderCheck;
        it->second.lenderCheck = 0;
      }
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
  if (run.empty()) return {};
  std::string f = run + "/filecoord";
  if (mkdir(f.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return f;
}

bool ZvFileCoordinator::addFilePresenter(ZvFilePresenter *presenter) {
  // A forked child presents nothing: its parent's presenters stay the parent's.
  static bool atFork = pthread_atfork(nullptr, nullptr, [] { Registry().clear(); }) == 0;
  (void)atFork;
  if (!presenter) return false;
  {
    std::lock_guard<std::mutex> lock(RegistryLock());
    if (Registry().count(presenter)) return true;
  }
  std::string dir = folder();
  std::string url = presenter->presentedItemURL();
  if (dir.empty() || url.empty()) return false;
  Registration reg;
  reg.presenter = presenter;
  reg.file = RealPath(url);
  reg.socketPath = dir + "/" + HashOf(reg.file) + "." + std::to_string(getpid()) + "." + std::to_string(++g_counter);
  reg.fd = BindDatagram(reg.socketPath);
  if (reg.fd < 0) {
    ZvLog(ZvLogWarning, kTag, "cannot register a presenter for %s", reg.file.c_str());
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
  std::string dir = folder();
  if (dir.empty()) return false;
  std::string file = RealPath(path);
  std::string hash = HashOf(file);
  int lock = open((dir + "/" + hash + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return false;
  if (flock(lock, writer ? LOCK_EX : LOCK_SH) != 0) {
    close(lock);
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
  // Those of other processes through their sockets; each answers once it has let go.
  std::vector<std::string> remote;
  std::string replyPath = dir + "/c." + std::to_string(getpid()) + "." + std::to_string(++g_counter);
  int reply = BindDatagram(replyPath);
  if (DIR *d = opendir(dir.c_str())) {
    std::string prefix = hash + ".";
    std::string own = "." + std::to_string(getpid()) + ".";
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      // "<hash>.<pid>.<n>", however short the pid; not the "<hash>.lock" beside them.
      if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
          name.compare(prefix.size(), std::string::npos, "lock") == 0)
        continue;
      if (name.find(own) == hash.size()) continue;  // this process's presenters were asked above
      remote.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::vector<std::string> asked;
  for (const std::string &s : remote) {
    if (reply >= 0 && SendTo(reply, s, std::string(writer ? "W " : "R ") + replyPath)) {
      asked.push_back(s);
    } else if (errno == ECONNREFUSED) {
      unlink(s.c_str());  // left by a process that ended
    }
  }
  size_t acks = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAckTimeoutMs);
  while (acks < asked.size() && reply >= 0) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      ZvLog(ZvLogWarning, kTag, "a presenter of %s did not answer", file.c_str());
      break;
    }
    pollfd pfd{reply, POLLIN, 0};
    if (poll(&pfd, 1, left) <= 0) continue;
    char c;
    while (recv(reply, &c, 1, 0) == 1) ++acks;
  }

  accessor(file);

  // Let go of the lock first: those reacquiring coordinate a read of their own.
  flock(lock, LOCK_UN);
  close(lock);
  for (const std::string &s : asked) SendTo(reply, s, "A");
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
  return true;
}
