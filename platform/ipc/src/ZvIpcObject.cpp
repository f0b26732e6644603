/*
 * Carries selector-and-argument calls between processes as binary property lists inside IPC
 * frames. The encode and decode functions fix the message layout both ends share, and
 * ZvIpcObjectCallOn does one request and its reply on a descriptor. The server polls its listener
 * and clients on one thread and runs the handler there, so a slow handler holds up every client
 * and stop(). The client guards its descriptor with a mutex, and connect() keeps the connection
 * only if the server confirms the protocol name.
 */
#include "ZvIpcObject.h"

#include "ZvIpc.h"
#include "ZvLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace {

constexpr const char *kTag = "ipc";

// The kernel records these credentials at connect time; if the lookup fails, the peer keeps
// ZvIpcPeer's defaults.
ZvIpcPeer PeerOf(int fd) {
  ZvIpcPeer peer;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
    peer.pid = cred.pid;
    peer.uid = cred.uid;
  }
  return peer;
}

}  // namespace

bool ZvIpcObjectEncodeCall(const std::string &selector, const ZvPlistValue::Array &args,
                           std::vector<uint8_t> *body) {
  ZvPlistValue msg = ZvPlistValue::dictionary();
  msg.set("selector", ZvPlistValue::string(selector));
  msg.set("arguments", ZvPlistValue::array(args));
  return ZvPlistSerialize(msg, ZvPlistFormat::Binary, body);
}

// A missing or null "arguments" gives an empty array; any other non-array is refused. By then
// *selector is already written: selector "x" with arguments "y" returns false and leaves "x"
// there, with *args untouched.
bool ZvIpcObjectDecodeCall(const uint8_t *body, size_t length, std::string *selector,
                           ZvPlistValue::Array *args) {
  ZvPlistValue msg;
  if (!ZvPlistParse(body, length, &msg) || !msg.dictionaryValue()) return false;
  const ZvPlistValue *sel = msg.get("selector");
  if (!sel || !sel->stringValue() || sel->stringValue()->empty()) return false;
  *selector = *sel->stringValue();
  const ZvPlistValue *argv = msg.get("arguments");
  if (argv && !argv->isNull() && !argv->arrayValue()) return false;
  args->clear();
  if (argv && argv->arrayValue()) *args = *argv->arrayValue();
  return true;
}

bool ZvIpcObjectEncodeReply(const ZvPlistValue &result, std::vector<uint8_t> *body) {
  ZvPlistValue reply = ZvPlistValue::dictionary();
  if (!result.isNull()) reply.set("result", result);
  return ZvPlistSerialize(reply, ZvPlistFormat::Binary, body);
}

// nullopt means that no valid reply came, a null value that the answer was nil. The send and the
// receive each get the full timeout.
std::optional<ZvPlistValue> ZvIpcObjectCallOn(int fd, const std::string &selector, const ZvPlistValue::Array &args,
                                              int timeoutMs) {
  std::vector<uint8_t> body;
  if (fd < 0 || !ZvIpcObjectEncodeCall(selector, args, &body)) return std::nullopt;
  uint32_t id = 0;
  std::vector<uint8_t> reply;
  ZvPlistValue answer;
  // Every synchronous call uses the same id, so replies are matched by order alone. After a
  // failure the descriptor must not serve another call, which could take the late reply as its
  // own.
  if (!ZvIpcSendFrame(fd, kZvIpcObjectSync, body.data(), body.size(), timeoutMs) ||
      !ZvIpcReceiveFrame(fd, &id, &reply, timeoutMs) || id != kZvIpcObjectSync ||
      !ZvPlistParse(reply.data(), reply.size(), &answer) || !answer.dictionaryValue())
    return std::nullopt;
  const ZvPlistValue *result = answer.get("result");
  return result ? *result : ZvPlistValue();
}

// ---- server

bool ZvIpcObjectServer::start(const std::string &name, const std::string &protocol, Handler handler) {
  if (isServing()) return false;
  int fd = ZvIpcListen(name);
  if (fd < 0) {
    int saved = errno;
    ZvLog(ZvLogError, kTag, "cannot serve %s: %s", name.c_str(), strerror(saved));
    errno = saved;
    return false;
  }
  if (pipe2(m_wake, O_CLOEXEC) != 0) {
    int saved = errno;
    ZvIpcCloseListener(fd, name);
    errno = saved;
    return false;
  }
  m_name = name;
  m_protocol = protocol;
  m_handler = std::move(handler);
  m_listenFd = fd;
  // The thread starts last because serve() reads the name, protocol, handler and listener without
  // a lock.
  m_thread = std::thread([this] { serve(); });
  return true;
}

// Must not be called from the handler, which runs on the thread joined here. The descriptors are
// closed only after the join, as serve() polls them until it ends.
void ZvIpcObjectServer::stop() {
  if (m_listenFd < 0) return;
  char byte = 0;
  while (write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  if (m_thread.joinable()) m_thread.join();
  ZvIpcCloseListener(m_listenFd, m_name);
  m_listenFd = -1;
  ::close(m_wake[0]);
  ::close(m_wake[1]);
  m_wake[0] = m_wake[1] = -1;
}

void ZvIpcObjectServer::serve() {
  struct Client {
    ZvIpcFrameReader reader;
    ZvIpcPeer peer;
  };
  std::map<int, Client> clients;
  for (;;) {
    // Slots 0 and 1 are fixed, clients start at 2. A connection accepted below is first polled in
    // the next round.
    std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}};
    for (auto &entry : clients) fds.push_back({entry.first, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ZvLog(ZvLogError, kTag, "%s: poll failed: %s", m_name.c_str(), strerror(errno));
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      // ZvIpcAccept closes connections of other users before they reach us.
      for (int fd; (fd = ZvIpcAccept(m_listenFd)) >= 0;) clients[fd] = Client{ZvIpcFrameReader(), PeerOf(fd)};
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      Client &client = clients[fd];
      ZvIpcFrameReader::Result r = client.reader.feed(fd);
      uint32_t id = 0;
      std::vector<uint8_t> body;
      bool drop = false;
      // Whole frames that came in before the peer closed are still handled, because r is looked at
      // only after this loop.
      while (!drop && client.reader.next(&id, &body)) {
        std::string selector;
        ZvPlistValue::Array args;
        ZvPlistValue result;
        // result stays null, so a malformed synchronous call is still answered.
        if (!ZvIpcObjectDecodeCall(body.data(), body.size(), &selector, &args)) {
          ZvLog(ZvLogWarning, kTag, "%s: malformed message from pid %d", m_name.c_str(), client.peer.pid);
        } else if (selector == kZvIpcConformsSelector) {
          const std::string *p = args.empty() ? nullptr : args[0].stringValue();
          result = ZvPlistValue::boolean(p && *p == m_protocol);
        } else {
          // An exception leaving the thread function would end the process, so it is logged and
          // the caller gets nil.
          try {
            result = m_handler ? m_handler(selector, args, client.peer) : ZvPlistValue();
          } catch (const std::exception &e) {
            ZvLog(ZvLogError, kTag, "%s: %s raised: %s", m_name.c_str(), selector.c_str(), e.what());
            result = ZvPlistValue();
          } catch (...) {
            ZvLog(ZvLogError, kTag, "%s: %s raised", m_name.c_str(), selector.c_str());
            result = ZvPlistValue();
          }
        }
        if (id == kZvIpcObjectSync) {
          std::vector<uint8_t> out;
          if (!ZvIpcObjectEncodeReply(result, &out) ||
              !ZvIpcSendFrame(fd, id, out.data(), out.size(), kZvIpcObjectTimeoutMs))
            drop = true;
        }
      }
      if (drop || r == ZvIpcFrameReader::kClosed || r == ZvIpcFrameReader::kError) {
        ::close(fd);
        clients.erase(fd);
      }
    }
  }
  for (auto &entry : clients) ::close(entry.first);
}

// ---- client

bool ZvIpcObjectClient::connect(const std::string &name, const std::string &protocol, int timeoutMs) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLocked();
    int fd = ZvIpcConnect(name, timeoutMs);
    if (fd < 0) return false;
    if (!ZvIpcPeerIsSameUser(fd)) {
      ZvLog(ZvLogWarning, kTag, "%s is served by another user: refused", name.c_str());
      ::close(fd);
      errno = EPERM;
      return false;
    }
    m_fd = fd;
  }
  // call() locks m_mutex itself, so the block above must have released it.
  std::optional<ZvPlistValue> answer = call(kZvIpcConformsSelector, {ZvPlistValue::string(protocol)}, timeoutMs);
  if (answer && *answer == ZvPlistValue::boolean(true)) return true;
  close();
  // Set after close(), which may change errno. ETIMEDOUT stands for any missing answer, also a
  // broken connection.
  errno = answer ? EPROTO : ETIMEDOUT;
  return false;
}

bool ZvIpcObjectClient::isConnected() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_fd >= 0;
}

void ZvIpcObjectClient::close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  closeLocked();
}

// The caller holds m_mutex. The reset to -1 keeps a second call from closing a descriptor number
// reused since.
void ZvIpcObjectClient::closeLocked() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// true tells that the frame was sent, not that a handler ran. A message that cannot be encoded
// leaves the connection open, a failed send closes it.
bool ZvIpcObjectClient::send(const std::string &selector, ZvPlistValue::Array args) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<uint8_t> body;
  if (m_fd < 0 || !ZvIpcObjectEncodeCall(selector, args, &body)) return false;
  if (ZvIpcSendFrame(m_fd, kZvIpcObjectOneway, body.data(), body.size(), kZvIpcObjectTimeoutMs)) return true;
  closeLocked();
  return false;
}

std::optional<ZvPlistValue> ZvIpcObjectClient::call(const std::string &selector, ZvPlistValue::Array args,
                                                    int timeoutMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_fd < 0) return std::nullopt;
  // The lock is held for the whole round trip, so concurrent calls cannot mix up their replies;
  // close() and isConnected() wait too.
  std::optional<ZvPlistValue> result = ZvIpcObjectCallOn(m_fd, selector, args, timeoutMs);
  if (!result) {
    int saved = errno;
    ZvLog(ZvLogWarning, kTag, "%s: no answer", selector.c_str());
    closeLocked();
    errno = saved;
  }
  return result;
}
