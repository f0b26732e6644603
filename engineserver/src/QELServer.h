// The engine server: one conversion engine for the user's processes, its contexts (handed
// out by reference), its learning files, its lifecycle, the single-instance rule over the
// object connection "jp.pellavorni.Zorivane2.QEL2Server", and the message-port server.
// Everything runs on the main run loop but conversions, which the message-port server runs
// on its workers (see QELRPCServer.h) under the engine lock below.
#ifndef QEL2SERVER_QELSERVER_H
#define QEL2SERVER_QELSERVER_H

#include "QELConvert.h"
#include "ZvIpc.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel2server {

class QELRPCServer;
class QELPropertyManager;
class QELDictionaryManager;
class QELDictionary;
class QELWorkspaceSessions;

// The engine functions the server calls. The requests whose function the engine does not
// offer (a null entry) answer 47.
struct QELEngineCalls {
  QELStatus (*init)();
  QELStatus (*finish)();
  QELStatus (*getStatus)(::QELContext);
  ::QELContext (*createContext)();
  QELStatus (*destroyContext)(::QELContext);
  QELStatus (*setProperty)(::QELContext, uint16_t id, const void *value, uint16_t size);
  QELStatus (*setDateFormat)(::QELContext, uint16_t kind, uint16_t index, const QELUniChar *entry);
  QELStatus (*setDictionaryFlag)(::QELContext, uint16_t id, uint32_t value);
  QELStatus (*mountDictionary)(::QELContext, const char *path);
  QELStatus (*mountDictionarySel)(::QELContext, const char *path, uint16_t selector);
  QELStatus (*unmountDictionary)(::QELContext, const char *path);
  QELStatus (*unmountDictionarySel)(::QELContext, const char *path, uint16_t selector);
  QELStatus (*setKanjiRulu)(::QELContext, uint16_t rule, uint16_t grade, const QELUniChar *added,
                            const QELUniChar *removed);
  QELStatus (*loadGramDictionary)(const char *path);
  QELStatus (*loadBunyaDictionary)(const char *path);
  QELStatus (*readRirekiFile)(const char *path);
  QELStatus (*writeRirekiFile)(const char *path);
  QELStatus (*saveRirekiFile)(const char *path);  // through its journal (null: written whole)
  QELStatus (*readBunyaFile)(const char *path);
  QELStatus (*writeBunyaFile)(const char *path);
  QELStatus (*saveBunyaFile)(const char *path);  // through its journal (null: written whole)
  QELStatus (*clearRireki)();
  QELStatus (*textConversion)(::QELContext, uint16_t mode, const QELUniChar *reading, QELUniChar *notation,
                              uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
  QELStatus (*textConversionExt)(::QELContext, uint16_t mode, const QELUniChar *reading, QELUniChar *notation,
                                 uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
  QELStatus (*textConversionSelDic)(::QELContext, uint16_t slot, const QELUniChar *reading, QELUniChar *notation,
                                    uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
  QELStatus (*textReconversion)(::QELContext, uint16_t mode, const QELUniChar *text, QELUniChar *reading,
                                uint16_t readingCapacity, QELUniChar *notation, uint16_t notationCapacity,
                                uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
  QELStatus (*textReconversionExt)(::QELContext, uint16_t mode, const QELUniChar *text, QELUniChar *reading,
                                   uint16_t readingCapacity, QELUniChar *notation, uint16_t notationCapacity,
                                   uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count);
  // Clause and candidate work.
  QELStatus (*textReconversionFetch)(::QELContext, const QELUniChar *first, const QELUniChar *second);
  QELStatus (*setHyoki)(::QELContext, uint16_t kind, uint16_t clause, const QELUniChar *notation);
  QELStatus (*getClauseInfo)(::QELContext, uint16_t clause, uint16_t kind, void *buffer, uint16_t size);
  QELStatus (*getCandInfo)(::QELContext, uint16_t clause, uint16_t cand, uint16_t kind, void *buffer, uint16_t size);
  QELStatus (*selectCand)(::QELContext, uint16_t clause, uint16_t cand);
  QELStatus (*getEndForm)(::QELContext, uint16_t clause, uint16_t cand, QELUniChar *reading, uint16_t readingCapacity,
                          QELUniChar *notation, uint16_t notationCapacity);
  QELStatus (*getTkwDataSize)(::QELContext, uint16_t clause, uint16_t cand, uint16_t *headword, uint16_t *meaning,
                              uint16_t *example);
  QELStatus (*getTkwData)(::QELContext, uint16_t clause, uint16_t cand, QELUniChar *headword, uint16_t headwordCapacity,
                          QELUniChar *meaning, uint16_t meaningCapacity, QELUniChar *example,
                          uint16_t exampleCapacity);
  QELStatus (*removeClause)(::QELContext, uint16_t flags, uint16_t clause, uint16_t count);
  uint16_t (*goToClause)(::QELContext, uint16_t clause);
  QELStatus (*endConversion)(::QELContext, uint16_t flags, const uint16_t *cands, uint16_t count);
  QELStatus (*getCandListSort)(::QELContext, uint16_t clause, uint16_t sort, QELUniChar *strings, uint16_t capacity,
                               uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count);
  QELStatus (*getCandListExt)(::QELContext, uint16_t clause, const char *path, QELUniChar *strings, uint16_t capacity,
                              uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count);
  QELStatus (*clauseConversion)(::QELContext, uint16_t kind, const QELUniChar *reading, const QELUniChar *notation,
                                QELUniChar *strings, uint16_t capacity, uint8_t *pairs, uint16_t pairsCapacity,
                                uint16_t *count);
  // Words and history.
  QELStatus (*registerWord2)(::QELContext, uint16_t flags, const QELUniChar *reading, const QELUniChar *notation,
                             const QELUniChar *hinshi, const QELUniChar *comment);
  QELStatus (*unregisterWord)(::QELContext, uint16_t flags, const QELUniChar *reading, const QELUniChar *notation,
                              const QELUniChar *hinshi);
  QELStatus (*clearRirekiLocal)(::QELContext);
  QELStatus (*countRireki)(uint16_t *used, uint16_t *capacity);
  QELStatus (*countRirekiLocal)(::QELContext, uint16_t *used, uint16_t *capacity);
  QELStatus (*deleteRireki)(const QELUniChar *reading, const QELUniChar *notation, void *unused);
  QELStatus (*deleteRireki2)(::QELContext, const QELUniChar *reading, const QELUniChar *notation);
  QRecList *(*findWord)(::QELContext, uint16_t flags, QELUniChar *reading);
  QRecList *(*nextWord)(::QELContext, uint16_t flags, QELUniChar *reading);
  uint16_t (*getWordCount)(QRecList *);
  uint16_t (*getWordType)(QRecList *, uint32_t number);
  QELStatus (*getWordData)(QRecList *, uint32_t number, QELUniChar *reading, uint32_t readingLen,
                           QELUniChar *notation, uint32_t notationLen, QELUniChar *label, uint32_t labelLen,
                           QELUniChar *date, uint32_t dateLen);
  QELStatus (*releaseFoundRecord)(QRecList *);
  uint16_t (*hinStrToCode)(const QELUniChar *name, uint16_t *subCode);
  // Property-list requests: the candidate list of a clause.
  QELStatus (*getCandList)(::QELContext, uint16_t clause, QELUniChar *strings, uint16_t capacity, uint8_t *pairs,
                           uint16_t pairsCapacity, uint16_t *count);
  // The user dictionaries' learning that an earlier write left in memory (null: none kept).
  QELStatus (*saveLearning)();
  QELStatus (*getWordComment)(QRecList *, uint32_t number, QELUniChar *comment, uint32_t commentLen);
};

// The engine library's functions.
const QELEngineCalls &QELEngineCallsDefault();

// The engine's lock, one for the process as the engine's shared objects are: conversions on
// different contexts hold it shared and run together; every other engine call, and whatever
// changes the server's list of contexts, holds it alone. A thread waiting to hold it alone
// keeps new shared holders out, so learning never starves behind busy clients.
class QELEngineLock {
 public:
  static QELEngineLock &process();
  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  int _readers = 0;
  int _waitingWriters = 0;
  bool _writer = false;
};

// Holds the process's engine lock for a scope. A thread that holds it already (in either
// mode) goes on under that hold: a shared holder makes only the calls conversions make.
class QELEngineHold {
 public:
  explicit QELEngineHold(bool shared);
  ~QELEngineHold();
  QELEngineHold(const QELEngineHold &) = delete;
  QELEngineHold &operator=(const QELEngineHold &) = delete;
  // Whether this thread holds the lock.
  static bool held();
};

// The calls of engine, each made under the engine lock (held alone unless the calling thread
// holds it already). For the one server of the process: each call goes to the engine table
// given last.
const QELEngineCalls &QELEngineCallsLocked(const QELEngineCalls &engine);

// The machine's sleep and wake, as the server observes them.
class QELSleepSource {
 public:
  virtual ~QELSleepSource() = default;
  // Handlers called on the main thread; replaces earlier ones (null ones remove).
  virtual void observe(std::function<void()> willSleep, std::function<void()> didWake) = 0;
};

// The learning files the server reads and writes: at start, after each request that
// learned (before it is answered, so that what a client was told is learned survives a
// kill), and at quit.
struct QELServerPaths {
  std::string history, userBunya;
  static QELServerPaths defaults();
};

// A save of learning that failed (a full disk) is tried again this often until it succeeds
// (and at the next learning); ZORIVANE2_LEARNING_RETRY_MS sets another delay.
inline constexpr std::chrono::milliseconds kQELLearningRetryDelay{5000};
// The identifier and source of the notice that learning could not be saved.
inline constexpr const char *kQELLearningNoticeId = "jp.pellavorni.Zorivane2.QEL2Server.learningNotSaved";
inline constexpr const char *kQELServerBundleId = "jp.pellavorni.Zorivane2.QEL2Server";

// Contexts a client process may hold at once (its connections together; a client whose
// process is not known counts by connection), and all clients together: each holds an
// engine context of about 1.4 MB. The last kQELReservedContexts are kept for processes
// holding fewer than kQELReservedPerProcess, so that a few processes that take many leave
// every other its first contexts. When all are taken, a client gets the least recently
// used context of the client holding the most, when that one holds more than it: the
// context is destroyed, and its reference answers as any unknown one (31) from then on.
inline constexpr size_t kQELMaxContextsPerProcess = 32;
inline constexpr size_t kQELMaxContexts = 128;
inline constexpr size_t kQELReservedContexts = 32;
inline constexpr size_t kQELReservedPerProcess = 4;

// One client's conversion context: the engine handle, the reference clients hold and the
// connection that created it (0: none), which it does not outlive.
// (In a namespace: the engine's handle type has the same name.)
class QELContext {
 public:
  QELContext(const QELEngineCalls &engine, uint64_t ref, uint64_t owner = 0, int pid = -1);
  ~QELContext();
  QELContext(const QELContext &) = delete;
  QELContext &operator=(const QELContext &) = delete;
  ::QELContext context() const { return _context; }
  uint64_t contextRef() const { return _ref; }
  uint64_t owner() const { return _owner; }
  int pid() const { return _pid; }  // the creating client's process, -1 unknown
  // When a request last named it (a count of the server's uses, not a time).
  uint64_t lastUse() const { return _lastUse.load(std::memory_order_relaxed); }
  void setLastUse(uint64_t use) { _lastUse.store(use, std::memory_order_relaxed); }
  // Held by a request that runs on the context on a worker (contexts are used by one thread
  // at a time).
  std::mutex &mutex() { return _mutex; }
  // 42 when the handle is already gone, else the engine's status.
  QELStatus destroy();

 private:
  const QELEngineCalls &_engine;
  ::QELContext _context;
  uint64_t _ref;
  uint64_t _owner;
  int _pid;
  std::atomic<uint64_t> _lastUse{0};  // set by requests on workers too
  std::mutex _mutex;
};

class QELServer {
 public:
  // init: engine start, learning files, properties, grammar and field dictionaries, the
  // port server (not opened).
  QELServer(const QELEngineCalls &engine, QELServerPaths paths, QELSleepSource *sleep = nullptr,
            QELWorkspaceSessions *sessions = nullptr);
  ~QELServer();
  QELServer(const QELServer &) = delete;
  QELServer &operator=(const QELServer &) = delete;

  static QELServer *sharedInstance();

  // Registration of the name, port start, observers.
  void applicationDidFinishLaunching();
  // Files written, port closed, contexts destroyed, engine finished.
  void applicationWillTerminate();
  // Asks the run loop to stop (the program then calls applicationWillTerminate).
  void terminate();

  // A new context for the connection owner (0: none) of process pid (-1: unknown); null
  // when the process (or connection) or the server holds as many contexts as it may
  // (logged), with *refusal the status to answer: QS_NoRoom past the client's share,
  // QS_NoMemory when the server is full.
  QELContext *createContext(uint64_t owner = 0, int pid = -1, QELStatus *refusal = nullptr);
  QELStatus destroyContext(QELContext *context);
  void destroyAllContexts();
  // The connection's end: its contexts go.
  void destroyContextsOfOwner(uint64_t owner);
  // The live context of a reference, else null (unknown, destroyed, or no engine handle).
  QELContext *contextForRef(uint64_t ref) const;
  // A request names the context (any thread): it becomes the most recently used.
  void contextWasUsed(QELContext *context) { context->setLastUse(++_uses); }
  // The context of a reference whatever its handle, else null.
  QELContext *anyContextForRef(uint64_t ref) const;
  const std::vector<std::unique_ptr<QELContext>> &contexts() const { return _contexts; }
  void setPropertiesForAllContexts();
  void preferencesDidChange();
  int historyOption() const { return _historyOption; }
  QELStatus clearHistory();
  void removeHistoryFiles();  // the history file and its journal
  void readFiles();
  // The first failing write's status (a missing engine object is no failure), else 0.
  QELStatus writeFiles();
  // A request changed the learning: the files and the user dictionaries' learning are
  // written now, before the request is answered. A failure is told to the user (a notice
  // through the notification queue) and tried again every kQELLearningRetryDelay; once a
  // save succeeds the notice is withdrawn. 0, or the failing write's status (the learning
  // then waits in memory).
  QELStatus learningDidChange();
  // Whether learning waits in memory for a save that failed.
  bool learningUnsaved() const { return _learningUnsaved; }
  // Property 15 as the preferences set it.
  uint16_t rirekiAddUdic() const;
  QELPropertyManager *propManager() const { return _propManager.get(); }
  QELDictionaryManager *dictionaryManager() const { return _dictionaryManager.get(); }
  // Holds (selectors 3 and 2): 42 without a path or for an owner that is no process, else
  // 0 or 22. The owner's low word must be the requesting process (peerPid).
  int disableDictionaryAtPath(const std::string *path, uint32_t ownerHigh, uint32_t ownerLow, int peerPid);
  int enableDictionaryAtPath(const std::string *path, uint32_t ownerHigh, uint32_t ownerLow, int peerPid);
  uint16_t dictionaryStatusAtPath(const std::string *path) const;

  const QELEngineCalls &engine() const { return _engine; }
  QELRPCServer *rpcServer() const { return _rpcServer.get(); }
  const QELServerPaths &paths() const { return _paths; }
  // Whether the object connection's name is held by this server.
  bool ownsName() const { return _nameFd >= 0; }

 private:
  void registerPort();
  // Reads what arrived on an object connection without waiting for the rest of a frame and
  // answers each whole one without waiting for the peer: a peer whose socket does not take
  // its reply at once, or whose incomplete frame gets no byte for kQELPartialFrameIdleLimit,
  // is dropped.
  void handleObjectConnection(int fd);
  void dropObjectConnection(int fd);
  void setPropertiesForContext(QELContext *context);
  void workspaceWillSleep();
  void readPreferences();
  void dictionaryPreferencesDidChange();
  QELStatus saveLearning();
  void scheduleLearningRetry();
  void setLearningNotice(bool shown);
  // With every context taken: the least recently used context of the client holding the most,
  // when it holds more than own (the requester's), else null.
  QELContext *contextToReclaim(size_t own) const;
  std::string keepUnreadable(const std::string &path, QELStatus status);
  void readLearningFiles();

  const QELEngineCalls &_engine;
  QELServerPaths _paths;
  QELSleepSource *_sleep;
  std::vector<std::unique_ptr<QELContext>> _contexts;
  std::unique_ptr<QELRPCServer> _rpcServer;
  std::atomic<int> _historyOption{0};  // also read by a save on a worker
  std::unique_ptr<QELPropertyManager> _propManager;
  std::unique_ptr<QELDictionaryManager> _dictionaryManager;
  std::vector<std::pair<std::string, std::string>> _dictionaryValues;  // last seen, per key
  uint64_t _nextRef = 1;
  std::atomic<uint64_t> _uses{0};  // the last use given to a context
  int _nameFd = -1;
  uint64_t _nameSource = 0;
  uint64_t _nameTimer = 0;
  struct ObjectConnection {
    int fd;
    uint64_t source;
    ZvIpcFrameReader reader{64 * 1024};
    uint64_t idleTimer = 0;  // while an incomplete frame waits
  };
  std::vector<ObjectConnection> _objectConnections;
  uint64_t _prefObserver = 0;
  uint64_t _saveTimer = 0;  // the retry of a failed save
  std::atomic<bool> _learningUnsaved{false};  // also written by a save on a worker
  bool _noticeShown = false;
  // A learning file that could not be read nor moved aside is never written over.
  bool _historyReadOnly = false, _bunyaReadOnly = false;
  bool _launched = false;
  std::atomic<bool> _terminated{false};  // also read by a save on a worker
};

// Sends terminate: to the server holding the object connection's name; true when one took it.
bool QELServerSendTerminate();

}  // namespace qel2server

#endif
