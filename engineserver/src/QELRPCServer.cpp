#include "QELRPCServer.h"

#include "QELPlistRequests.h"
#include "QELServer.h"
#include "QELServerLog.h"

#include "QELRPC.h"
#include "QELRPCParam.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <chrono>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace qel2server {

namespace {

constexpr int kReplyTimeoutMs = 2000;
constexpr std::chrono::milliseconds kPortCheckInterval{2000};

}  // namespace

QELRPCServer::QELRPCServer(std::string portName, QELServer *server) : _portName(std::move(portName)), _server(server) {}

QELRPCServer::~QELRPCServer() {
  stop();
  if (_retryTimer != 0) ZvRunLoop::main().removeTimer(_retryTimer);
}

bool QELRPCServer::portIsValid() const {
  if (_port < 0) return false;
  struct stat st;
  std::string path = ZvIpcSocketPath(_portName);
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
         static_cast<uint64_t>(st.st_dev) == _portDevice && static_cast<uint64_t>(st.st_ino) == _portInode;
}

void QELRPCServer::run() {
  _retryTimer = 0;
  if (_port >= 0) {
    if (portIsValid()) return;
    QELServerLog("QELRPCServer is stopped.");
    closePort();
  }
  if (_portName.empty()) {
    QELServerLog("port name is invalid");
    return;
  }
  _port = ZvIpcListen(_portName);
  if (_port >= 0) {
    struct stat st;
    std::string path = ZvIpcSocketPath(_portName);
    if (!path.empty() && lstat(path.c_str(), &st) == 0) {
      _portDevice = static_cast<uint64_t>(st.st_dev);
      _portInode = static_cast<uint64_t>(st.st_ino);
    }
    _portSource = ZvRunLoop::main().addSource(_port, POLLIN, [this](short revents) {
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        invalidated();
        return;
      }
      accept();
    });
    _checkTimer = ZvRunLoop::main().addTimer(kPortCheckInterval, kPortCheckInterval, [this] {
      if (!portIsValid()) invalidated();
    });
    QELServerLog("QELRPC server is started.");
    return;
  }
  QELServerLog("could not create a port for QELRPC server");
  _retryTimer = ZvRunLoop::main().addTimer(std::chrono::milliseconds(500), std::chrono::milliseconds(0),
                                           [this] { run(); });
}

// The port died under the server (its socket failed, or its file was removed or replaced):
// closed and opened again.
void QELRPCServer::invalidated() {
  QELServerLog("QELRPCServer is invalidated.");
  try {
    closePort();
    run();
  } catch (const std::exception &) {
  }
}

void QELRPCServer::closePort() {
  ZvRunLoop &loop = ZvRunLoop::main();
  if (_checkTimer != 0) {
    loop.removeTimer(_checkTimer);
    _checkTimer = 0;
  }
  if (_port < 0) return;
  QELServerLog("stop QELRPC server");
  loop.removeSource(_portSource);
  // The socket file goes with the port only while it is the port's own.
  ZvIpcCloseListener(_port, portIsValid() ? _portName : std::string());
  _port = -1;
}

void QELRPCServer::stop() {
  ZvRunLoop &loop = ZvRunLoop::main();
  if (_retryTimer != 0) {
    loop.removeTimer(_retryTimer);
    _retryTimer = 0;
  }
  while (!_connections.empty()) dropConnection(_connections.begin()->first);
  closePort();
}

void QELRPCServer::accept() {
  for (;;) {
    int fd = ZvIpcAccept(_port);
    if (fd < 0) {
      if (errno == EPERM) continue;  // another user's connection, closed unanswered
      return;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->pid = ZvIpcPeerPid(fd);
    connection->id = _nextConnection++;
    connection->source = ZvRunLoop::main().addSource(fd, POLLIN, [this, fd](short) { serve(fd); });
    _connections[fd] = std::move(connection);
  }
}

void QELRPCServer::dropConnection(int fd) {
  auto it = _connections.find(fd);
  if (it == _connections.end()) return;
  uint64_t id = it->second->id;
  ZvRunLoop::main().removeSource(it->second->source);
  close(fd);
  _connections.erase(it);
  // A client that ended (or crashed) leaves nothing behind.
  if (_server) _server->destroyContextsOfOwner(id);
}

// Answers every whole frame that arrived; a frame gets its reply or an empty frame.
void QELRPCServer::serve(int fd) {
  auto it = _connections.find(fd);
  if (it == _connections.end()) return;
  Connection &c = *it->second;
  ZvIpcFrameReader::Result result = c.reader.feed(fd);
  uint32_t msgId = 0;
  std::vector<uint8_t> body;
  while (_connections.count(fd) != 0 && c.reader.next(&msgId, &body)) {
    std::optional<std::vector<uint8_t>> reply = handleMessage(msgId, body.data(), body.size(), c.pid, c.id);
    const std::vector<uint8_t> none;
    const std::vector<uint8_t> &out = reply ? *reply : none;
    if (_connections.count(fd) == 0) return;  // the server stopped while handling
    if (!ZvIpcSendFrame(fd, msgId, out.data(), out.size(), kReplyTimeoutMs)) {
      dropConnection(fd);
      return;
    }
  }
  if (result != ZvIpcFrameReader::kNeedMore) dropConnection(fd);
}

std::optional<std::vector<uint8_t>> QELRPCServer::handleMessage(uint32_t msgId, const uint8_t *data, size_t length,
                                                               int peerPid, uint64_t connection) {
  std::lock_guard<std::recursive_mutex> guard(_locker);
  try {
    if (msgId == kQELRPCMsgIdPlist) return handleParamDictionary(data, length);
    if (msgId != kQELRPCMsgIdParam) return std::nullopt;
    // The dispatcher reads the selector in the header: a shorter message gets no reply.
    if (length < qelrpc::kHeaderSize) return std::nullopt;
    std::vector<uint8_t> copy;
    const uint8_t *record = data;
    bool swapped = QELRPCParamIsSwapped(data);
    uint16_t selectorAsRead = qelrpc::getU16(data, qelrpc::kOffSelector);
    if (swapped) {
      copy.assign(data, data + length);
      record = static_cast<const uint8_t *>(QELRPCSwapInParamForSelector(selectorAsRead, copy.data(), copy.size()));
      QELServerLog("swap parameter");
    }
    if (!isValid()) return std::nullopt;
    auto start = std::chrono::steady_clock::now();
    std::optional<std::vector<uint8_t>> reply = handleParam(record, length, peerPid, connection);
    if (reply && QELRPCSelectorChangesLearning(qelrpc::getU16(record, qelrpc::kOffSelector)))
      _server->learningDidChange();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 2.0) QELServerLog("message %d costed %f seconds", qelrpc::getU16(record, qelrpc::kOffSelector), seconds);
    if (swapped && reply) QELRPCSwapOutParamForSelector(selectorAsRead, reply->data(), reply->size());
    return reply;
  } catch (const std::exception &e) {
    QELServerLog("QELRPCMessageHandler caught exception : %s", e.what());
    return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> QELRPCServer::handleParam(const uint8_t *record, size_t length, int peerPid,
                                                             uint64_t connection) {
  return QELRPCDispatch(*_server, record, length, peerPid, connection);
}

// Property-list requests: a dictionary with "SELECTOR" 1000-1004 (a number or its decimal
// string), answered as an XML property list.
std::optional<std::vector<uint8_t>> QELRPCServer::handleParamDictionary(const uint8_t *data, size_t length) {
  ZvPlistValue request;
  if (!ZvPlistParse(data, length, &request) || request.dictionaryValue() == nullptr) return std::nullopt;
  const ZvPlistValue *selector = request.get(kQELRPCPlistSelectorKey);
  int64_t value = 0;
  if (selector == nullptr) return std::nullopt;
  if (const std::string *s = selector->stringValue()) {
    char *end = nullptr;
    value = std::strtoll(s->c_str(), &end, 10);
  } else if (!selector->integerValue(&value)) {
    return std::nullopt;
  }
  if (value < kQELRPCPlistGetYomiForString || value > kQELRPCPlistGetDictionaryStatus) return std::nullopt;
  std::optional<ZvPlistValue> answer = QELRPCPlistDispatch(*_server, value, request);
  std::vector<uint8_t> bytes;
  if (!answer || !ZvPlistSerialize(*answer, ZvPlistFormat::XML, &bytes)) return std::nullopt;
  return bytes;
}

}  // namespace qel2server
