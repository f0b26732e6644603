// The message-port server: the socket "jp.pellavorni.Zorivane2.qelrpc2.port" in the runtime
// folder, one frame a message (message id 12345 a binary record, 12346 a property list),
// answered with the reply frame or an empty frame for no reply. Opening retries every 0.5 s
// while another process holds the name. The port is invalidated when its socket fails or
// its file is no longer the one it listens on (checked every 2 s): it is then closed and
// opened again; the connections already made go on. A connection's contexts go with it.
//
// Scheduling: frames are read from every ready connection into that connection's queue.
// A connection's requests are answered in its own order: only the head of a queue may run,
// and only once the connection's request before it is answered. Among the heads, the oldest
// keystroke-sized one (QELRPCRequestIsShort) goes first, else the oldest of all; the oldest
// head lets at most 8 short requests go first, so that a client sending them without pause
// starves no one; while the oldest waits for a busy worker, short requests go regardless.
// The requests a connection sent before it ended (or stopped taking
// replies) still run before it goes.
//
// Conversions (QELRPCRequestRunsShared) hold the engine lock shared and their context's own
// mutex, so that several run at once on different contexts: the long ones on worker threads
// (which hand the answer back to the main thread), the keystroke-sized ones on the main
// thread, which is awake already. A key typed in one client thus never waits for another
// client's sentence. Every other request runs on the main thread holding the engine lock
// alone, once nothing runs on the workers: while it waits for them no other request goes to
// a worker, and keystroke-sized conversions go meanwhile, so that the main thread never
// sleeps on the engine lock. A request that changed the learning is answered once the
// learning is on the disk: that save runs on a worker holding the engine lock shared, so that
// keys and sentences go on during its syncs. Whatever runs on the main thread runs one per
// turn. With no workers (setWorkers(0)) every request and save runs there.
//
// Replies never wait for a peer: each connection has a send queue (ZvIpcFrameWriter) that
// the main thread fills and sends from whenever the socket takes bytes (a POLLOUT source
// while something is left). While a connection's replies wait, its further requests wait in
// its socket. A connection whose waiting replies would pass kQELMaxUnsentReplyBytes, or that
// takes none of them for kQELReplyStallLimit, is closed and logged (what it sent before runs
// unanswered); the others go on. Incomplete frames are bounded too: one that gets no byte for
// kQELPartialFrameIdleLimit closes its connection, and while all connections together hold
// more than kQELMaxPartialFrameBytes of them, the one holding the most is closed.
//
// Main thread only, but handleMessage (any thread).
#ifndef QEL2SERVER_QELRPCSERVER_H
#define QEL2SERVER_QELRPCSERVER_H

#include "ZvIpc.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qel2server {

class QELServer;

// Bounds of a connection (see above): its replies waiting for the peer, in bytes; how long
// the peer may take none of them; how long an incomplete frame may get no byte; and the
// bytes of incomplete frames of all connections together.
inline constexpr size_t kQELMaxUnsentReplyBytes = 2 * (kZvIpcMaxFrame + 8);
inline constexpr std::chrono::milliseconds kQELReplyStallLimit{10000};
inline constexpr std::chrono::milliseconds kQELPartialFrameIdleLimit{10000};
inline constexpr size_t kQELMaxPartialFrameBytes = 16 * kZvIpcMaxFrame;

class QELRPCServer {
 public:
  QELRPCServer(std::string portName, QELServer *server);
  ~QELRPCServer();
  QELRPCServer(const QELRPCServer &) = delete;
  QELRPCServer &operator=(const QELRPCServer &) = delete;

  // Opens the port, or schedules a retry in 0.5 s.
  void run();
  // Closes the port and every connection.
  void stop();
  bool isOpen() const { return _port >= 0; }
  bool isValid() const { return true; }
  // Whether the open port still listens under its name.
  bool portIsValid() const;
  // Most worker threads for long conversions; 0 runs every request on the main thread. The
  // default is one per CPU the process may use but one (at least one); they are started as
  // long conversions wait for them. Set before requests come.
  void setWorkers(int workers);
  int workers() const { return _workerCount; }

  // One message: the reply's bytes, or nothing for no reply. connection: the connection it
  // came on (0: none), the owner of the contexts it creates.
  // saveLater: when given, a request that changed the learning sets it instead of saving.
  std::optional<std::vector<uint8_t>> handleMessage(uint32_t msgId, const uint8_t *data, size_t length,
                                                   int peerPid = -1, uint64_t connection = 0,
                                                   bool *saveLater = nullptr);
  // Bytes of incomplete frames the connections hold, and of replies their peers have not
  // taken.
  size_t partialFrameBytes() const;
  size_t unsentReplyBytes() const;

 private:
  struct Frame {
    uint32_t msgId = 0;
    std::vector<uint8_t> body;
    uint64_t arrival = 0;  // order of arrival over all connections
    bool isShort = false;
    bool runsShared = false;  // QELRPCRequestRunsShared
    int passedOver = 0;  // short requests answered before it while it was the oldest
  };
  struct Connection {
    int fd = -1;
    int pid = -1;
    uint64_t id = 0;
    uint64_t source = 0;       // reading; 0 while not read (ended, its queue full, replies waiting)
    uint64_t writeSource = 0;  // while replies wait for the socket
    bool ended = false;   // end of file, a read error or closed: dropped once its queue is answered
    bool unanswered = false;  // its replies cannot go: the rest are not sent
    bool running = false;     // its head request runs on a worker
    ZvIpcFrameReader reader;
    std::deque<Frame> queue;
    ZvIpcFrameWriter writer{kQELMaxUnsentReplyBytes};
    std::chrono::steady_clock::time_point stalledSince;  // replies waiting: the peer's last take
    std::chrono::steady_clock::time_point partialSince;  // an incomplete frame: its last byte
  };
  void accept();
  // Adds or removes the connection's reading and writing sources as its state asks.
  void updateSources(Connection &c);
  // Reads what arrived on a connection into its queue.
  void receive(int fd);
  // Reads every connection that has bytes waiting, without blocking.
  void receiveWaiting();
  void schedule();
  // Answers the next requests (see above), then schedules the ones after.
  void answerNext();
  // The connection whose head goes next among those with nothing running (see above), and
  // in *passed the one whose older head it passes; shortOnly: the oldest keystroke-sized
  // conversion (one holding the engine lock shared), however many the oldest head has let
  // go (it waits for a worker or for the workers to end), and no *passed. Null when none
  // may go.
  Connection *nextHead(bool shortOnly, Connection **passed);
  // Whether the frame runs on a worker.
  bool toWorker(const Frame &frame) const;
  // Whether the frame must wait: a conversion for a worker while all are busy, or a request
  // holding the engine lock alone while anything runs on them.
  bool mustWait(const Frame &frame) const;
  // Hands the connection's request to a worker: work's answer is replied on the main thread,
  // the connection running until then.
  void handOff(Connection &c, uint32_t msgId, std::function<std::optional<std::vector<uint8_t>>()> work);
  // Queues a reply (or an empty frame) on the connection and sends what the socket takes.
  void reply(int fd, uint64_t id, uint32_t msgId, const std::optional<std::vector<uint8_t>> &reply);
  // Sends what the connection's socket takes of its waiting replies.
  void flush(Connection &c);
  // Closes a connection that breaks a bound (logged with why): nothing more is read from or
  // sent to it, what it sent before runs.
  void closeConnection(Connection &c, const std::string &why);
  // Drops the connection once it has ended and nothing of it is left; else updates its sources.
  void settle(int fd);
  // Closes the connections holding the most bytes of incomplete frames while all hold more
  // than kQELMaxPartialFrameBytes.
  void boundPartialFrames();
  // Closes the connections past their time limits and sets the timer for the next one due.
  void expireDeadlines();
  void armDeadlines();
  void startWorker();
  void stopWorkers();
  void workerLoop();
  void dropConnection(int fd);
  void closePort();
  void invalidated();
  std::optional<std::vector<uint8_t>> handleParam(const uint8_t *record, size_t length, int peerPid,
                                                  uint64_t connection);
  std::optional<std::vector<uint8_t>> handleParamDictionary(const uint8_t *data, size_t length);

  std::string _portName;
  QELServer *_server;
  std::recursive_mutex _locker;
  int _port = -1;
  uint64_t _portSource = 0;
  uint64_t _retryTimer = 0;
  uint64_t _checkTimer = 0;
  uint64_t _deadlineTimer = 0;  // the next time limit of a connection
  std::chrono::steady_clock::time_point _deadlineDue;
  uint64_t _portDevice = 0, _portInode = 0;  // the socket file the port listens on
  uint64_t _nextConnection = 1;
  uint64_t _nextArrival = 1;
  bool _scheduled = false;
  std::shared_ptr<int> _alive = std::make_shared<int>(0);  // posted blocks outlived by the server do nothing
  std::map<int, std::unique_ptr<Connection>> _connections;
  // Workers: the jobs handed to them and how many run.
  int _workerCount = 0;
  std::vector<std::thread> _workers;
  std::mutex _jobsLock;
  std::condition_variable _jobsReady;
  std::deque<std::function<void()>> _jobs;
  bool _stopping = false;
  int _idleWorkers = 0;  // workers waiting for a job (under _jobsLock)
  int _running = 0;  // jobs handed to the workers and not yet ended
  std::mutex _saveLock;  // one learning save at a time
};

// Whether a request runs on a worker with the engine lock shared: a binary conversion,
// reconversion or clause or candidate information request (what reads the dictionaries and
// the learning but changes only its own context).
bool QELRPCRequestRunsShared(uint32_t msgId, const uint8_t *data, size_t length);

// The binary handlers (request record in its writer's byte order, its length): the reply in
// the same order, or nothing for a selector that is not served.
// peerPid: the requesting process (-1 unknown); connection: the connection the request came
// on (0: none), which owns the contexts it creates.
std::optional<std::vector<uint8_t>> QELRPCDispatch(QELServer &server, const uint8_t *record, size_t length,
                                                   int peerPid = -1, uint64_t connection = 0);
// Whether a frame is keystroke-sized, answered ahead of long requests of other connections:
// a binary request other than a context's creation that converts no text (clause, candidate,
// learning and word requests on what was converted), or a conversion or reconversion whose
// text is at most kQELShortReadingUnits units (what is typed of a word). Context creation,
// longer texts and property-list requests are long.
inline constexpr size_t kQELShortReadingUnits = 8;
bool QELRPCRequestIsShort(uint32_t msgId, const uint8_t *data, size_t length);
// Whether a request of the selector may have changed the learning (history, fields).
bool QELRPCSelectorChangesLearning(uint16_t selector);
// The reply of such a request whose learning could not be saved (status, not 0): a status
// reply that told success tells the save's failure instead.
void QELRPCLearningNotSaved(std::optional<std::vector<uint8_t>> *reply, int status);

}  // namespace qel2server

#endif
