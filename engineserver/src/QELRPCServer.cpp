#include "QELRPCServer.h"

#include "QELPlistRequests.h"
#include "QELServer.h"
#include "QELServerLog.h"

#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel2server {

namespace {

constexpr std::chrono::milliseconds kPortCheckInterval{2000};
// Requests a connection may have waiting; beyond it the connection is not read until its
// queue shrinks (the rest waits in the socket).
constexpr size_t kMaxQueuedPerConnection = 16;
// Short requests that may go before the oldest waiting one: a client that keeps sending
// them does not hold the others' long conversions back for ever.
constexpr int kMaxPassedOver = 8;

}  // namespace

QELRPCServer::QELRPCServer(std::string portName, QELServer *server) : _portName(std::move(portName)), _server(server) {
  // A worker for long conversions per CPU the process may use but one, left to the main
  // thread (which converts what is typed); at least one.
  cpu_set_t set;
  const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
  _workerCount = std::max(1, cpus - 1);
}

QELRPCServer::~QELRPCServer() {
  stop();
  if (_retryTimer != 0) ZvRunLoop::main().removeTimer(_retryTimer);
}

void QELRPCServer::setWorkers(int workers) {
  stopWorkers();
  _workerCount = std::max(0, workers);
}

// Call with _jobsLock held, a job just queued: a worker is started when more jobs wait than
// idle workers can take, so that the workers grow with the conversions waiting, up to
// _workerCount.
void QELRPCServer::startWorker() {
  _stopping = false;
  if (_jobs.size() <= static_cast<size_t>(_idleWorkers) || static_cast<int>(_workers.size()) >= _workerCount) return;
  _workers.emplace_back([this] { workerLoop(); });
}

void QELRPCServer::stopWorkers() {
  {
    std::lock_guard<std::mutex> guard(_jobsLock);
    _stopping = true;
  }
  _jobsReady.notify_all();
  for (std::thread &t : _workers) t.join();
  _workers.clear();
  _jobs.clear();
  _running = 0;
  for (auto &[fd, c] : _connections) c->running = false;
}

// Runs the jobs handed to it until the server stops (the jobs handed by then run first).
void QELRPCServer::workerLoop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> guard(_jobsLock);
      ++_idleWorkers;
      _jobsReady.wait(guard, [this] { return _stopping || !_jobs.empty(); });
      --_idleWorkers;
      if (_jobs.empty()) return;
      job = std::move(_jobs.front());
      _jobs.pop_front();
    }
    job();
  }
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
  stopWorkers();
  ZvRunLoop &loop = ZvRunLoop::main();
  if (_retryTimer != 0) {
    loop.removeTimer(_retryTimer);
    _retryTimer = 0;
  }
  while (!_connections.empty()) dropConnection(_connections.begin()->first);
  if (_deadlineTimer != 0) {
    loop.removeTimer(_deadlineTimer);
    _deadlineTimer = 0;
  }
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
    updateSources(*connection);
    _connections[fd] = std::move(connection);
  }
}

void QELRPCServer::updateSources(Connection &c) {
  ZvRunLoop &loop = ZvRunLoop::main();
  const int fd = c.fd;
  const bool read = !c.ended && c.queue.size() < kMaxQueuedPerConnection && c.writer.queued() == 0;
  if (read && c.source == 0) {
    c.source = loop.addSource(fd, POLLIN, [this, fd](short) { receive(fd); });
    // An incomplete frame's time runs again from now: it waited for the server.
    if (c.reader.buffered() > 0) {
      c.partialSince = loop.now();
      armDeadlines();
    }
  } else if (!read && c.source != 0) {
    loop.removeSource(c.source);
    c.source = 0;
  }
  const bool write = c.writer.queued() > 0;
  if (write && c.writeSource == 0) {
    c.writeSource = loop.addSource(fd, POLLOUT, [this, fd](short) {
      auto it = _connections.find(fd);
      if (it == _connections.end()) return;
      flush(*it->second);
      settle(fd);
    });
  } else if (!write && c.writeSource != 0) {
    loop.removeSource(c.writeSource);
    c.writeSource = 0;
  }
}

void QELRPCServer::dropConnection(int fd) {
  auto it = _connections.find(fd);
  if (it == _connections.end()) return;
  Connection &c = *it->second;
  uint64_t id = c.id;
  c.ended = true;
  c.writer.clear();
  updateSources(c);
  close(fd);
  _connections.erase(it);
  // A client that ended (or crashed) leaves nothing behind.
  if (_server) _server->destroyContextsOfOwner(id);
}

void QELRPCServer::settle(int fd) {
  auto it = _connections.find(fd);
  if (it == _connections.end()) return;
  Connection &c = *it->second;
  if (c.ended && c.queue.empty() && !c.running && c.writer.queued() == 0) {
    dropConnection(fd);
    return;
  }
  updateSources(c);
}

void QELRPCServer::flush(Connection &c) {
  if (c.writer.queued() == 0) return;
  const size_t before = c.writer.queued();
  switch (c.writer.flush(c.fd)) {
    case ZvIpcFrameWriter::kSent: c.stalledSince = {}; break;
    case ZvIpcFrameWriter::kPending:
      // Replies began to wait, or the peer took some: its time starts (again).
      if (c.writer.queued() != before || c.stalledSince == std::chrono::steady_clock::time_point()) {
        c.stalledSince = ZvRunLoop::main().now();
        armDeadlines();
      }
      break;
    case ZvIpcFrameWriter::kError:
      // The peer is gone: what it sent before still runs, unanswered.
      c.writer.clear();
      c.unanswered = c.ended = true;
      break;
  }
}

void QELRPCServer::closeConnection(Connection &c, const std::string &why) {
  QELServerLog("connection %llu of process %d closed: %s", static_cast<unsigned long long>(c.id), c.pid, why.c_str());
  // The peer sees the end at once; the descriptor stays until what it sent has run.
  shutdown(c.fd, SHUT_RDWR);
  c.writer.clear();
  c.reader = ZvIpcFrameReader();
  c.unanswered = c.ended = true;
  updateSources(c);
}

size_t QELRPCServer::partialFrameBytes() const {
  size_t bytes = 0;
  for (const auto &[fd, c] : _connections) bytes += c->reader.buffered();
  return bytes;
}

size_t QELRPCServer::unsentReplyBytes() const {
  size_t bytes = 0;
  for (const auto &[fd, c] : _connections) bytes += c->writer.queued();
  return bytes;
}

void QELRPCServer::boundPartialFrames() {
  for (size_t bytes = partialFrameBytes(); bytes > kQELMaxPartialFrameBytes;) {
    Connection *most = nullptr;
    for (const auto &[fd, c] : _connections)
      if (most == nullptr || c->reader.buffered() > most->reader.buffered() ||
          (c->reader.buffered() == most->reader.buffered() && c->partialSince < most->partialSince))
        most = c.get();
    const size_t held = most->reader.buffered();
    closeConnection(*most, "its incomplete frame holds " + std::to_string(held) + " bytes, past the " +
                               std::to_string(kQELMaxPartialFrameBytes) + " all connections may hold (" +
                               std::to_string(bytes) + ")");
    bytes -= held;
    settle(most->fd);
  }
}

void QELRPCServer::armDeadlines() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point due = Clock::time_point::max();
  for (const auto &[fd, c] : _connections) {
    if (c->writer.queued() > 0) due = std::min(due, c->stalledSince + kQELReplyStallLimit);
    if (c->source != 0 && c->reader.buffered() > 0) due = std::min(due, c->partialSince + kQELPartialFrameIdleLimit);
  }
  ZvRunLoop &loop = ZvRunLoop::main();
  if (_deadlineTimer != 0 && due >= _deadlineDue) return;  // the timer set comes first
  if (_deadlineTimer != 0) loop.removeTimer(_deadlineTimer);
  _deadlineTimer = 0;
  if (due == Clock::time_point::max()) return;
  _deadlineDue = due;
  std::weak_ptr<int> alive = _alive;
  _deadlineTimer = loop.addTimer(std::chrono::duration_cast<std::chrono::milliseconds>(due - loop.now()) +
                                     std::chrono::milliseconds(1),
                                 std::chrono::milliseconds(0), [this, alive] {
                                   if (alive.expired()) return;
                                   _deadlineTimer = 0;
                                   expireDeadlines();
                                 });
}

void QELRPCServer::expireDeadlines() {
  const auto now = ZvRunLoop::main().now();
  std::vector<int> due;
  for (const auto &[fd, c] : _connections)
    if ((c->writer.queued() > 0 && c->stalledSince + kQELReplyStallLimit <= now) ||
        (c->source != 0 && c->reader.buffered() > 0 && c->partialSince + kQELPartialFrameIdleLimit <= now))
      due.push_back(fd);
  for (int fd : due) {
    auto it = _connections.find(fd);
    if (it == _connections.end()) continue;
    Connection &c = *it->second;
    if (c.writer.queued() > 0)
      closeConnection(c, "it took none of its replies for " + std::to_string(kQELReplyStallLimit.count()) +
                             " ms (" + std::to_string(c.writer.queued()) + " bytes waiting)");
    else
      closeConnection(c, "its incomplete frame got no byte for " + std::to_string(kQELPartialFrameIdleLimit.count()) +
                             " ms");
    settle(fd);
  }
  armDeadlines();
}

void QELRPCServer::receive(int fd) {
  auto it = _connections.find(fd);
  if (it == _connections.end()) return;
  Connection &c = *it->second;
  if (c.source == 0) return;
  ZvIpcFrameReader::Result result = c.reader.feed(fd);
  Frame frame;
  while (c.reader.next(&frame.msgId, &frame.body)) {
    frame.runsShared = QELRPCRequestRunsShared(frame.msgId, frame.body.data(), frame.body.size());
    frame.arrival = _nextArrival++;
    frame.isShort = QELRPCRequestIsShort(frame.msgId, frame.body.data(), frame.body.size());
    c.queue.push_back(std::move(frame));
    frame = Frame();
  }
  if (result != ZvIpcFrameReader::kNeedMore) {
    c.ended = true;
    c.reader = ZvIpcFrameReader();  // an incomplete frame that will never be whole
  }
  const bool hasRequests = !c.queue.empty();
  if (c.reader.buffered() > 0) {
    c.partialSince = ZvRunLoop::main().now();
    armDeadlines();
    boundPartialFrames();
  }
  settle(fd);
  if (hasRequests) schedule();
}

void QELRPCServer::receiveWaiting() {
  std::vector<pollfd> fds;
  for (const auto &[fd, c] : _connections)
    if (c->source != 0) fds.push_back(pollfd{fd, POLLIN, 0});
  if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return;
  for (const pollfd &p : fds)
    if (p.revents != 0) receive(p.fd);
}

void QELRPCServer::schedule() {
  if (_scheduled) return;
  _scheduled = true;
  std::weak_ptr<int> alive = _alive;
  ZvRunLoop::main().post([this, alive] {
    if (!alive.expired()) answerNext();
  });
}

QELRPCServer::Connection *QELRPCServer::nextHead(bool shortOnly, Connection **passed) {
  Connection *oldest = nullptr, *oldestShort = nullptr, *oldestKey = nullptr;
  for (const auto &[fd, c] : _connections) {
    if (c->queue.empty() || c->running) continue;
    const Frame &head = c->queue.front();
    if (oldest == nullptr || head.arrival < oldest->queue.front().arrival) oldest = c.get();
    if (head.isShort && (oldestShort == nullptr || head.arrival < oldestShort->queue.front().arrival))
      oldestShort = c.get();
    if (head.isShort && head.runsShared &&
        (oldestKey == nullptr || head.arrival < oldestKey->queue.front().arrival))
      oldestKey = c.get();
  }
  *passed = nullptr;
  if (shortOnly) return oldestKey;
  if (oldest == nullptr) return nullptr;
  if (oldestShort == oldest) return oldest;
  if (oldestShort != nullptr && oldest->queue.front().passedOver < kMaxPassedOver) {
    *passed = oldest;
    return oldestShort;
  }
  return oldest;
}

bool QELRPCServer::toWorker(const Frame &frame) const { return _workerCount != 0 && frame.runsShared && !frame.isShort; }

bool QELRPCServer::mustWait(const Frame &frame) const {
  if (toWorker(frame)) return _running >= _workerCount;
  return !frame.runsShared && _running > 0;
}

void QELRPCServer::handOff(Connection &c, uint32_t msgId, std::function<std::optional<std::vector<uint8_t>>()> work) {
  c.running = true;
  ++_running;
  const int fd = c.fd;
  const uint64_t id = c.id;
  std::weak_ptr<int> alive = _alive;
  {
    std::lock_guard<std::mutex> guard(_jobsLock);
    // The answer goes back to the main thread, which sends it (the connection is not
    // dropped while its request runs), then hands the connection back.
    _jobs.push_back([this, alive, fd, id, msgId, work = std::move(work)] {
      auto answer = std::make_shared<std::optional<std::vector<uint8_t>>>(work());
      ZvRunLoop::main().post([this, alive, fd, id, msgId, answer] {
        if (alive.expired()) return;
        if (_running > 0) --_running;  // 0 after the workers were stopped
        auto it = _connections.find(fd);
        if (it != _connections.end() && it->second->id == id) {
          it->second->running = false;
          reply(fd, id, msgId, *answer);
        }
        schedule();
      });
    });
    startWorker();
  }
  _jobsReady.notify_one();
}

// A frame gets its reply or an empty frame.
void QELRPCServer::answerNext() {
  _scheduled = false;
  receiveWaiting();
  for (;;) {
    Connection *passed = nullptr;
    Connection *next = nextHead(false, &passed);
    if (next == nullptr) return;
    if (mustWait(next->queue.front())) {
      // A long conversion waits while the workers are busy, a request holding the engine
      // alone until they are done; keystroke-sized conversions go meanwhile, uncounted: it
      // waits for the workers, not for them.
      next = nextHead(true, &passed);
      if (next == nullptr) return;  // a worker's end schedules the next ones
    }
    if (passed != nullptr) ++passed->queue.front().passedOver;
    if (toWorker(next->queue.front())) {
      Frame frame = std::move(next->queue.front());
      next->queue.pop_front();
      updateSources(*next);  // below the limit again
      const int pid = next->pid;
      const uint64_t id = next->id;
      const uint32_t msgId = frame.msgId;
      handOff(*next, msgId, [this, pid, id, frame = std::move(frame)] {
        return handleMessage(frame.msgId, frame.body.data(), frame.body.size(), pid, id);
      });
      continue;
    }
    // On the main thread (keystroke-sized conversions with the engine lock shared, the rest
    // holding it alone), one a turn, so that the connections are read in between.
    const int fd = next->fd;
    const uint64_t id = next->id;
    Frame frame = std::move(next->queue.front());
    next->queue.pop_front();
    updateSources(*next);  // below the limit again
    bool save = false;
    std::optional<std::vector<uint8_t>> answer = handleMessage(frame.msgId, frame.body.data(), frame.body.size(),
                                                               next->pid, id, _workerCount != 0 ? &save : nullptr);
    if (save) {
      // The learning to the disk before the answer, on a worker, keys going on meanwhile.
      handOff(*next, frame.msgId, [this, answer = std::move(answer)] {
        QELEngineHold hold(true);
        std::lock_guard<std::mutex> guard(_saveLock);
        std::optional<std::vector<uint8_t>> told = answer;
        QELRPCLearningNotSaved(&told, _server->learningDidChange());
        return told;
      });
    } else {
      reply(fd, id, frame.msgId, answer);
    }
    for (const auto &[fd2, c] : _connections)
      if (!c->queue.empty() && !c->running) {
        schedule();
        break;
      }
    return;
  }
}

void QELRPCServer::reply(int fd, uint64_t id, uint32_t msgId, const std::optional<std::vector<uint8_t>> &answer) {
  auto it = _connections.find(fd);
  if (it == _connections.end() || it->second->id != id) return;  // dropped while handling
  Connection &c = *it->second;
  if (!c.unanswered) {
    const std::vector<uint8_t> none;
    const std::vector<uint8_t> &out = answer ? *answer : none;
    if (c.writer.queue(msgId, out.data(), out.size()))
      flush(c);
    else
      closeConnection(c, errno == ENOBUFS ? "its replies not taken pass " + std::to_string(kQELMaxUnsentReplyBytes) +
                                                " bytes (" + std::to_string(c.writer.queued()) + " waiting)"
                                          : "a reply of " + std::to_string(out.size()) + " bytes cannot be sent");
  }
  settle(fd);
}

std::optional<std::vector<uint8_t>> QELRPCServer::handleMessage(uint32_t msgId, const uint8_t *data, size_t length,
                                                               int peerPid, uint64_t connection, bool *saveLater) {
  // Conversions hold the engine lock shared and their context's mutex; the rest hold it
  // alone.
  const bool shared = QELRPCRequestRunsShared(msgId, data, length);
  QELEngineHold hold(shared);
  std::unique_lock<std::recursive_mutex> guard(_locker, std::defer_lock);
  if (!shared) guard.lock();
  try {
    if (msgId == kQELRPCMsgIdPlist) return handleParamDictionary(data, length);
    if (msgId != kQELRPCMsgIdParam) return std::nullopt;
    // The dispatcher reads the selector in the header: a shorter message gets no reply. A
    // record of the other byte order is decoded in that order and answered in it.
    const ZvBytes frame(data, length);
    if (length < 4) return std::nullopt;
    if (qelproto::OrderOf(frame) == qelproto::Order::Swapped) QELServerLog("swap parameter");
    if (!isValid()) return std::nullopt;
    const uint16_t selector = qelproto::SelectorOf(frame);
    std::unique_lock<std::mutex> contextGuard;
    if (std::optional<uint64_t> ref = qelproto::ContextOf(frame)) {
      if (QELContext *c = _server->contextForRef(*ref)) {
        _server->contextWasUsed(c);
        if (shared) contextGuard = std::unique_lock<std::mutex>(c->mutex());
      }
    }
    auto start = std::chrono::steady_clock::now();
    std::optional<std::vector<uint8_t>> reply = handleParam(data, length, peerPid, connection);
    if (reply && QELRPCSelectorChangesLearning(selector)) {
      if (saveLater)
        *saveLater = true;
      else
        QELRPCLearningNotSaved(&reply, _server->learningDidChange());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 2.0) QELServerLog("message %d costed %f seconds", selector, seconds);
    return reply;
  } catch (const std::exception &e) {
    QELServerLog("QELRPCMessageHandler caught exception : %s", e.what());
    return std::nullopt;
  }
}

bool QELRPCRequestIsShort(uint32_t msgId, const uint8_t *data, size_t length) {
  if (msgId != kQELRPCMsgIdParam) return false;
  const ZvBytes frame(data, length);
  if (length < 4) return true;  // answered with nothing at once
  // The text of a conversion or reconversion; a record that does not decode is refused at
  // once.
  const uint16_t *text = nullptr;
  qelproto::TextConversionRequest conversion;
  qelproto::TextReconversionRequest reconversion;
  switch (qelproto::SelectorOf(frame)) {
    case kQELRPCSelectorCreateContext: return false;
    case kQELRPCSelectorTextConversion:
    case kQELRPCSelectorTextConversionExt:
      if (qelproto::Decode(frame, &conversion) == qelproto::Decoded::BadLength) return true;
      text = conversion.reading.data();
      break;
    case kQELRPCSelectorTextReconversion:
    case kQELRPCSelectorTextReconversionExt:
      if (qelproto::Decode(frame, &reconversion) == qelproto::Decoded::BadLength) return true;
      text = reconversion.text.data();
      break;
    default: return true;
  }
  size_t units = 0;
  for (; units < qelproto::kReadingUnits && text[units] != 0; ++units)
    if (units + 1 > kQELShortReadingUnits) return false;
  return true;
}

bool QELRPCRequestRunsShared(uint32_t msgId, const uint8_t *data, size_t length) {
  if (msgId != kQELRPCMsgIdParam) return false;
  switch (qelproto::SelectorOf(ZvBytes(data, length))) {
    case kQELRPCSelectorTextConversion:
    case kQELRPCSelectorTextConversionExt:
    case kQELRPCSelectorTextReconversion:
    case kQELRPCSelectorTextReconversionExt:
    case kQELRPCSelectorGetClauseInfo:
    case kQELRPCSelectorGetCandInfo: return true;
    default: return false;
  }
}

std::optional<std::vector<uint8_t>> QELRPCServer::handleParam(const uint8_t *record, size_t length, int peerPid,
                                                             uint64_t connection) {
  return QELRPCDispatch(*_server, record, length, peerPid, connection);
}

// Property-list requests 1000-1005, answered as an XML property list.
std::optional<std::vector<uint8_t>> QELRPCServer::handleParamDictionary(const uint8_t *data, size_t length) {
  std::optional<qelproto::PlistRequest> request = qelproto::DecodePlistRequest(data, length);
  if (!request || request->selector < kQELRPCPlistGetYomiForString ||
      request->selector > kQELRPCPlistFindWords)
    return std::nullopt;
  std::optional<qelproto::PlistReply> answer = QELRPCPlistDispatch(*_server, *request);
  std::vector<uint8_t> bytes;
  if (!answer || !qelproto::Encode(*answer, &bytes)) return std::nullopt;
  return bytes;
}

}  // namespace qel2server
