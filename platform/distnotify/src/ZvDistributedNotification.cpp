/*
 * Carries named notifications between the processes of one user over Unix datagram sockets, with a
 * folder of socket files as the only registry. The first observer binds a socket there and hooks
 * it to the main run loop; removing the last one undoes both. Posting sends one binary plist to
 * every ".sock" entry, the poster's own included, so local observers are also reached through the
 * run loop and not during the post. Receiving drops what does not come from the same user or does
 * not parse, then calls the handlers registered for the name.
 */
#include "ZvDistributedNotification.h"

#include "ZvIpc.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t kMaxDatagram = 64 * 1024;
}  // namespace

ZvDistributedNotificationCenter &ZvDistributedNotificationCenter::defaultCenter() {
  // Never deleted, so it stays usable while other static objects are being destroyed at exit.
  static ZvDistributedNotificationCenter *center = new ZvDistributedNotificationCenter();
  return *center;
}

std::string ZvDistributedNotificationCenter::folder() {
  std::string runtime = ZvRuntimeDir();
  if (runtime.empty()) return std::string();
  std::string dir = runtime + "/notify";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat st;
  // An existing folder passes mkdir as EEXIST, so its kind, owner and mode are checked here. lstat
  // makes a symbolic link fail S_ISDIR, and a mode such as 0750 fails because 0750 & 077 is 050.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077)) {
    ZvLog(ZvLogError, "distnotify", "refusing %s: not a private folder", dir.c_str());
    return std::string();
  }
  return dir;
}

bool ZvDistributedNotificationCenter::subscribe() {
  if (m_fd >= 0) return true;
  std::string dir = folder();
  if (dir.empty()) return false;
  std::random_device rd;
  char name[64];
  std::snprintf(name, sizeof name, "/%d-%08x.sock", int(::getpid()), unsigned(rd()));
  std::string path = dir + name;
  sockaddr_un addr;
  if (!ZvIpcSocketAddress(path, &addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Makes the kernel attach the sender's credentials to each datagram; without them receive()
  // would drop every message.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ZvLog(ZvLogError, "distnotify", "cannot bind %s (%d)", path.c_str(), errno);
    ::close(fd);
    return false;
  }
  // Members are set only once bind has succeeded, so after a failure m_fd stays negative and the
  // next addObserver tries again.
  m_fd = fd;
  m_path = path;
  m_source = ZvRunLoop::main().addSource(fd, POLLIN, [this](short) { receive(); });
  return true;
}

ZvDistributedNotificationCenter::Id ZvDistributedNotificationCenter::addObserver(const std::string &name, Handler handler) {
  // 0 means failure: no handler is stored unless the socket is there to feed it.
  if (!subscribe()) return 0;
  Id id = m_next++;
  m_observers[id] = {name, std::move(handler)};
  return id;
}

void ZvDistributedNotificationCenter::removeObserver(Id id) {
  m_observers.erase(id);
  if (m_observers.empty() && m_fd >= 0) {
    // The source goes before the descriptor is closed, since the number may be reused at once.
    // Resetting m_fd lets a later addObserver bind a new socket.
    ZvRunLoop::main().removeSource(m_source);
    ::close(m_fd);
    ::unlink(m_path.c_str());
    m_fd = -1;
    m_source = 0;
  }
}

bool ZvDistributedNotificationCenter::post(const std::string &name, const ZvPlistValue &userInfo) {
  std::string dir = folder();
  if (dir.empty() || name.empty()) return false;
  ZvPlistValue message = ZvPlistValue::dictionary();
  message.set("name", ZvPlistValue::string(name));
  if (userInfo.dictionaryValue()) message.set("userInfo", userInfo);
  std::vector<uint8_t> bytes;
  if (!ZvPlistSerialize(message, ZvPlistFormat::Binary, &bytes) || bytes.size() > kMaxDatagram) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool all = true;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (dirent *e = ::readdir(d)) {
      std::string entry = e->d_name;
      // At least one character must precede ".sock"; the size test also keeps size() - 5 from
      // wrapping on names such as ".".
      if (entry.size() < 6 || entry.compare(entry.size() - 5, 5, ".sock") != 0) continue;
      std::string path = dir + "/" + entry;
      sockaddr_un addr;
      if (!ZvIpcSocketAddress(path, &addr)) continue;
      if (::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) ::unlink(path.c_str());  // its process has ended
        else all = false;
      }
    }
    ::closedir(d);
  }
  ::close(fd);
  return all;
}

void ZvDistributedNotificationCenter::receive() {
  std::vector<uint8_t> buffer(kMaxDatagram);
  for (;;) {
    iovec iov{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Drains the queue until recvmsg fails, normally with EAGAIN once it is empty.
    ssize_t n = ::recvmsg(m_fd, &msg, MSG_DONTWAIT);
    if (n < 0) return;
    bool sameUser = false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        sameUser = cred.uid == ::getuid();
      }
    }
    if (!sameUser || (msg.msg_flags & MSG_TRUNC)) continue;
    ZvPlistValue message;
    if (!ZvPlistParse(buffer.data(), static_cast<size_t>(n), &message) || !message.dictionaryValue()) continue;
    const ZvPlistValue *nameValue = message.get("name");
    const std::string *name = nameValue ? nameValue->stringValue() : nullptr;
    if (!name) continue;
    const ZvPlistValue *info = message.get("userInfo");
    ZvPlistValue userInfo = info && info->dictionaryValue() ? *info : ZvPlistValue();
    // Ids are collected first because a handler may add or remove observers, which would upset
    // iteration over the map. Each id is looked up again, so an observer removed by an earlier
    // handler is not called.
    std::vector<Id> targets;
    for (const auto &[id, o] : m_observers)
      if (o.first == *name) targets.push_back(id);
    for (Id id : targets) {
      auto it = m_observers.find(id);
      if (it == m_observers.end()) continue;
      // A copy, so that a handler that removes its own observer does not destroy the function
      // being run.
      Handler handler = it->second.second;
      handler(*name, userInfo);
    }
    // A handler may have removed the last observer and so closed the socket.
    if (m_fd < 0) return;
  }
}
