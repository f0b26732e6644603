/*
 * Runs the conversion engine behind one process-wide lock and keeps what goes with it: the
 * clients' contexts, the learning files, the notice about them and the name that lets one server
 * run at a time. The server's engine calls go through a table of wrappers that take the lock
 * alone, or run under the hold the calling thread already has. Construction starts the engine and
 * reads the learning before anything may write it; launching takes the name and opens the message
 * port. A failed save leaves the learning in memory, with a timer and a notice, until a later save
 * succeeds. Termination saves, stops the port, destroys the contexts and finishes the engine, in
 * that order.
 */
#include "QELServer.h"

#include "QELAddressBook.h"
#include "QELDictionaryManager.h"
#include "QELPropertyManager.h"
#include "QELRPCServer.h"
#include "QELServerLog.h"

#include "QELHinshi.h"

#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoPreferences.h"
#include "Votra/VoUserNotificationCenter.h"
#include "ZvBundle.h"
#include "ZvDurable.h"
#include "ZvIpc.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace qel2server {

namespace {

// The first server constructed; a second one leaves it alone, and the destructor clears it only
// for the server it points to.
QELServer *gSharedInstance = nullptr;

// Bounds the connect and the send of the terminate message, both done on the main thread while the
// name is being taken.
constexpr int kObjectTimeoutMs = 1000;

}  // namespace

// The engine's own entry points, without locking. The table is filled once, on the first call; it
// starts zeroed, so an entry left out would be null, and QELEngineCallsLocked hands a null on as
// null.
const QELEngineCalls &QELEngineCallsDefault() {
  static const QELEngineCalls calls = [] {
    QELEngineCalls c{};
    c.init = QELInit;
    c.finish = QELFinish;
    c.getStatus = QELGetStatus;
    c.createContext = QELCreateContext;
    c.destroyContext = QELDestroyContext;
    c.setProperty = QELSetProperty;
    c.setDateFormat = QELSetDateFormat;
    c.setDictionaryFlag = QELSetDictionaryFlag;
    c.mountDictionary = QELMountDictionary;
    c.mountDictionarySel = QELMountDictionarySel;
    c.unmountDictionary = QELUnmountDictionary;
    c.unmountDictionarySel = QELUnmountDictionarySel;
    c.setKanjiRulu = QELSetKanjiRulu;
    c.loadGramDictionary = QELLoadGramDictionary;
    c.loadBunyaDictionary = QELLoadBunyaDictionary;
    c.readRirekiFile = QELReadRirekiFile;
    c.writeRirekiFile = QELWriteRirekiFile;
    c.saveRirekiFile = QELSaveRirekiFile;
    c.readBunyaFile = QELReadBunyaFile;
    c.writeBunyaFile = QELWriteBunyaFile;
    c.saveBunyaFile = QELSaveBunyaFile;
    c.clearRireki = QELClearRireki;
    c.textConversion = QELTextConversionW;
    c.textConversionExt = QELTextConversionExtW;
    c.textConversionSelDic = QELTextConversionSelDicW;
    c.textReconversion = QELTextReconversionW;
    c.textReconversionExt = QELTextReconversionExtW;
    c.setHyoki = QELSetHyokiW;
    c.getClauseInfo = QELGetClauseInfo;
    c.getCandInfo = QELGetCandInfo;
    c.selectCand = QELSelectCand;
    c.goToClause = QELGoToClause;
    c.getCandListSort = QELGetCandListSortW;
    c.getCandListExt = QELGetCandListExtW;
    c.clauseConversion = QELClauseConversionW;
    c.getEndForm = QELGetEndForm;
    c.getTkwDataSize = QELGetTkwDataSize;
    c.getTkwData = QELGetTkwData;
    c.textReconversionFetch = QELTextReconversionFetchW;
    c.removeClause = QELRemoveClause;
    c.endConversion = QELEndConversion;
    // Words and history; the property-list requests' candidate list.
    c.registerWord2 = QELRegisterWord2W;
    c.unregisterWord = QELUnregisterWordW;
    c.clearRirekiLocal = QELClearRirekiLocal;
    c.countRireki = QELCountRireki;
    c.countRirekiLocal = QELCountRirekiLocal;
    c.deleteRireki = QELDeleteRireki;
    c.deleteRireki2 = QELDeleteRireki2;
    c.findWord = QELFindWordW;
    c.nextWord = QELNextWordW;
    c.getWordCount = QDMGetWordCount;
    c.getWordType = QDMGetWordType;
    c.getWordData = QDMGetWordData;
    c.releaseFoundRecord = QDMReleaseFoundRecord;
    c.hinStrToCode = QHinStrToCode;
    c.getCandList = QELGetCandListW;
    c.saveLearning = QELSaveLearning;
    c.getWordComment = QDMGetWordComment;
    return c;
  }();
  return calls;
}

// The engine lock.

QELEngineLock &QELEngineLock::process() {
  static QELEngineLock lock;
  return lock;
}

// Takes the lock alone. Counting itself as waiting before it sleeps closes the door to new
// readers, so a steady flow of them cannot hold it off: with two readers inside, a third now
// waits, and the writer enters when the two have left. The lock does not know its owner, so a
// thread that takes it twice blocks itself; QELEngineHold prevents that by its depth.
void QELEngineLock::lock() {
  std::unique_lock<std::mutex> guard(_mutex);
  ++_waitingWriters;
  _changed.wait(guard, [this] { return !_writer && _readers == 0; });
  --_waitingWriters;
  _writer = true;
}

void QELEngineLock::unlock() {
  {
    std::lock_guard<std::mutex> guard(_mutex);
    _writer = false;
  }
  // Readers and writers sleep on the same condition, so all are woken: a single wakeup could go to
  // a reader that must go back to sleep for a waiting writer.
  _changed.notify_all();
}

void QELEngineLock::lock_shared() {
  std::unique_lock<std::mutex> guard(_mutex);
  // A waiting writer keeps readers out as well as one inside. A thread that already reads must
  // therefore not come here again: it would wait for the writer, which waits for it.
  _changed.wait(guard, [this] { return !_writer && _waitingWriters == 0; });
  ++_readers;
}

void QELEngineLock::unlock_shared() {
  bool last;
  {
    std::lock_guard<std::mutex> guard(_mutex);
    last = --_readers == 0;
  }
  // A reader leaving can only let a writer in, and only when it is the last; waiting readers wait
  // for writers, so they need no wakeup here.
  if (last) _changed.notify_all();
}

namespace {

// How many holds the thread has open, one inside the other; the lock itself is taken at the first
// and given back at the last.
thread_local int tHoldDepth = 0;
// How the outermost hold took the lock, so that its end releases it the same way. Inner holds do
// not change it.
thread_local bool tHoldShared = false;

}  // namespace

QELEngineHold::QELEngineHold(bool shared) {
  // An inner hold takes nothing and keeps the outer mode, even when it asks for the lock alone. A
  // conversion under hold(true) reaches an engine wrapper asking hold(false): the depth goes from
  // 1 to 2, the lock stays shared, and several conversions can run at once. Code that needs the
  // lock alone must ask for it in its outermost hold.
  if (tHoldDepth++ > 0) return;
  tHoldShared = shared;
  if (shared)
    QELEngineLock::process().lock_shared();
  else
    QELEngineLock::process().lock();
}

QELEngineHold::~QELEngineHold() {
  // Going back from 2 to 1 leaves the lock held; from 1 to 0 releases it. The depth is the
  // thread's own, so a hold must end on the thread that began it.
  if (--tHoldDepth > 0) return;
  if (tHoldShared)
    QELEngineLock::process().unlock_shared();
  else
    QELEngineLock::process().unlock();
}

bool QELEngineHold::held() { return tHoldDepth > 0; }

namespace {

// The table the wrappers call through. It is one per process, and each call of
// QELEngineCallsLocked replaces it, so the table given there must live as long as the wrappers are
// used.
const QELEngineCalls *gLockedInner = nullptr;

// Makes one wrapper for each table entry. The entry's member pointer is the template argument, and
// the specialization below takes the result and argument types from it, so that call has exactly
// the entry's own function type and can be stored in its place.
template <auto Member>
struct LockedCall;
template <class R, class... A, R (*QELEngineCalls::*Member)(A...)>
struct LockedCall<Member> {
  static R call(A... args) {
    // Held until the engine's result is there. Calls that must not be separated by another
    // thread's need an outer hold around all of them.
    QELEngineHold hold(false);
    return (gLockedInner->*Member)(args...);
  }
};

}  // namespace

// Every entry of the table is listed below.
static_assert(sizeof(QELEngineCalls) == 58 * sizeof(void *));

// Fills the one static table of wrappers and returns it; a second call fills the same table again
// rather than making another. Entries the engine lacks stay null, so tests such as the one for
// saveLearning still tell whether the engine has the function.
const QELEngineCalls &QELEngineCallsLocked(const QELEngineCalls &engine) {
  static QELEngineCalls locked{};
  gLockedInner = &engine;
  QELEngineCalls &c = locked;
// The one name serves for the field set, the field tested and the wrapper's template argument, so
// an entry cannot be joined to another entry's wrapper. A new engine function needs a line here
// and a new count in the assertion above.
#define ZV_LOCKED(f) c.f = engine.f != nullptr ? &LockedCall<&QELEngineCalls::f>::call : nullptr
  ZV_LOCKED(init);
  ZV_LOCKED(finish);
  ZV_LOCKED(getStatus);
  ZV_LOCKED(createContext);
  ZV_LOCKED(destroyContext);
  ZV_LOCKED(setProperty);
  ZV_LOCKED(setDateFormat);
  ZV_LOCKED(setDictionaryFlag);
  ZV_LOCKED(mountDictionary);
  ZV_LOCKED(mountDictionarySel);
  ZV_LOCKED(unmountDictionary);
  ZV_LOCKED(unmountDictionarySel);
  ZV_LOCKED(setKanjiRulu);
  ZV_LOCKED(loadGramDictionary);
  ZV_LOCKED(loadBunyaDictionary);
  ZV_LOCKED(readRirekiFile);
  ZV_LOCKED(writeRirekiFile);
  ZV_LOCKED(saveRirekiFile);
  ZV_LOCKED(readBunyaFile);
  ZV_LOCKED(writeBunyaFile);
  ZV_LOCKED(saveBunyaFile);
  ZV_LOCKED(clearRireki);
  ZV_LOCKED(textConversion);
  ZV_LOCKED(textConversionExt);
  ZV_LOCKED(textConversionSelDic);
  ZV_LOCKED(textReconversion);
  ZV_LOCKED(textReconversionExt);
  ZV_LOCKED(textReconversionFetch);
  ZV_LOCKED(setHyoki);
  ZV_LOCKED(getClauseInfo);
  ZV_LOCKED(getCandInfo);
  ZV_LOCKED(selectCand);
  ZV_LOCKED(getEndForm);
  ZV_LOCKED(getTkwDataSize);
  ZV_LOCKED(getTkwData);
  ZV_LOCKED(removeClause);
  ZV_LOCKED(goToClause);
  ZV_LOCKED(endConversion);
  ZV_LOCKED(getCandListSort);
  ZV_LOCKED(getCandListExt);
  ZV_LOCKED(clauseConversion);
  ZV_LOCKED(registerWord2);
  ZV_LOCKED(unregisterWord);
  ZV_LOCKED(clearRirekiLocal);
  ZV_LOCKED(countRireki);
  ZV_LOCKED(countRirekiLocal);
  ZV_LOCKED(deleteRireki);
  ZV_LOCKED(deleteRireki2);
  ZV_LOCKED(findWord);
  ZV_LOCKED(nextWord);
  ZV_LOCKED(getWordCount);
  ZV_LOCKED(getWordType);
  ZV_LOCKED(getWordData);
  ZV_LOCKED(releaseFoundRecord);
  ZV_LOCKED(hinStrToCode);
  ZV_LOCKED(getCandList);
  ZV_LOCKED(saveLearning);
  ZV_LOCKED(getWordComment);
#undef ZV_LOCKED
  return locked;
}

// Either path may also be empty in a table of paths given by the caller: reading and writing then
// skip that file.
QELServerPaths QELServerPaths::defaults() {
  QELServerPaths p;
  std::string user = VoFileDefaults::userDataPath();
  p.history = user + "/jkrc";
  p.userBunya = user + "/bunya.dat";
  return p;
}

// Contexts.

QELContext::QELContext(const QELEngineCalls &engine, uint64_t ref, uint64_t owner, int pid)
    : _engine(engine), _context(engine.createContext()), _ref(ref), _owner(owner), _pid(pid) {}

QELContext::~QELContext() { destroy(); }

// Ends the engine's context once; a later call, the destructor's included, finds null and answers
// QS_BadArgument without reaching the engine. The pointer is cleared whatever the engine answered,
// so a failed destroy is not tried again.
QELStatus QELContext::destroy() {
  if (_context == nullptr) return QS_BadArgument;
  QELStatus status = _engine.destroyContext(_context);
  _context = nullptr;
  return status;
}

// The server.

QELServer::QELServer(const QELEngineCalls &engine, QELServerPaths paths, QELSleepSource *sleep,
                     QELWorkspaceSessions *sessions)
    : _engine(QELEngineCallsLocked(engine)), _paths(std::move(paths)), _sleep(sleep) {
  if (gSharedInstance == nullptr) gSharedInstance = this;
  _engine.init();
  // Comes after the engine's init and before anything can save: reading sets the read-only flags
  // that keep writeFiles off a damaged file that could not be moved aside.
  readFiles();
  _propManager = std::make_unique<QELPropertyManager>(_engine);
  readPreferences();
  QELDictionaryHost host;
  host.engine = &_engine;
  // Asked anew at each use, so the manager sees the contexts of that moment. The pointers last
  // only until a context is destroyed, and the list includes contexts whose engine object could
  // not be created.
  host.contexts = [this] {
    std::vector<QELContext *> live;
    for (auto &c : _contexts) live.push_back(c.get());
    return live;
  };
  host.propManager = _propManager.get();
  host.sessions = sessions;
  _dictionaryManager = std::make_unique<QELDictionaryManager>(std::move(host));
  // Made here but not opened: the port opens with run() at launching.
  _rpcServer = std::make_unique<QELRPCServer>(kQELRPCPortName, this);
}

QELServer::~QELServer() {
  if (!_terminated) applicationWillTerminate();
  // The manager's host points at this server's engine table, contexts and property manager, so it
  // goes while they are all still there.
  _dictionaryManager.reset();
  if (gSharedInstance == this) gSharedInstance = nullptr;
}

QELServer *QELServer::sharedInstance() { return gSharedInstance; }

void QELServer::readPreferences() {
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  // 0, also the answer without preferences, keeps the history on the disk. With any other value
  // saving removes the history files, and 2 also clears the history in memory before sleep.
  _historyOption = prefs ? static_cast<int>(prefs->intForKey(kVoPrefKeyLearnHistory, 0)) : 0;
}

uint16_t QELServer::rirekiAddUdic() const { return _propManager->rirekiAddUdic(); }

// The file watch reports a change of the whole domain: each dictionary key whose value
// changed is handed on as a change of that key.
void QELServer::dictionaryPreferencesDidChange() {
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  static const char *const kKeys[] = {
      kVoPrefKeyDictionaryMain,    kVoPrefKeyDictionaryNlp,     kVoPrefKeyDictionaryKougo,   kVoPrefKeyDictionaryNlpKougo,
      kVoPrefKeyDictionaryRuigigo, kVoPrefKeyDictionaryWaei,    kVoPrefKeyDictionaryUser,    kVoPrefKeyDictionaryMount,
      kVoPrefKeyDictionaryOption1, kVoPrefKeyDictionaryOption2, kVoPrefKeyDictionaryOption3, kVoPrefKeyDictionaryOption4,
      kVoPrefKeyDictionarySuisoku, kVoPrefKeyDictionaryTsukaiwake, kVoPrefKeyDictionaryEmoji, kVoPrefKeyDictionaryNlpEmoji};
  std::vector<std::pair<std::string, std::string>> now;
  for (const char *key : kKeys) {
    std::vector<uint8_t> bytes;
    const ZvPlistValue *value = prefs->valueForKey(key);
    // Values are compared as their XML text. A missing value gives an empty text, so that setting
    // a key for the first time or removing it counts as a change too.
    if (value != nullptr) ZvPlistSerialize(*value, ZvPlistFormat::XML, &bytes);
    now.emplace_back(key, std::string(bytes.begin(), bytes.end()));
  }
  // The first call, at launching, finds no earlier values and only records them. Later calls
  // compare by index, which works because both lists follow the order of kKeys.
  if (!_dictionaryValues.empty() && _dictionaryManager) {
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i].second != _dictionaryValues[i].second) _dictionaryManager->preferencesDidChange(&now[i].first);
  }
  _dictionaryValues = std::move(now);
}

int QELServer::disableDictionaryAtPath(const std::string *path, uint32_t ownerHigh, uint32_t ownerLow, int peerPid) {
  // A process may hold a dictionary only in its own name: ownerLow must be the pid of the peer
  // that asks, and an unknown peer (-1) is refused. For peer 500, ownerLow 500 passes and 501
  // gives QS_BadArgument. ownerHigh is passed on unchecked.
  if (path == nullptr || ownerLow == 0 || ownerLow == 2 || peerPid <= 0 || ownerLow != static_cast<uint32_t>(peerPid))
    return QS_BadArgument;
  return _dictionaryManager->holdDictionaryAtPath(*path, ownerHigh, ownerLow) ? 0 : 22;
}

int QELServer::enableDictionaryAtPath(const std::string *path, uint32_t ownerHigh, uint32_t ownerLow, int peerPid) {
  // The same test as for holding, so that a process cannot release a hold under another process's
  // pid.
  if (path == nullptr || ownerLow == 0 || ownerLow == 2 || peerPid <= 0 || ownerLow != static_cast<uint32_t>(peerPid))
    return QS_BadArgument;
  return _dictionaryManager->unholdDictionaryAtPath(*path, ownerHigh, ownerLow) ? 0 : 22;
}

uint16_t QELServer::dictionaryStatusAtPath(const std::string *path) const {
  return _dictionaryManager->dictionaryStatusAtPath(path);
}

QELStatus QELServer::learningDidChange() {
  // Termination has made its own last save and goes on to finish the engine, so a late call saves
  // nothing and reports success.
  if (_terminated) return QS_Success;
  return saveLearning();
}

namespace {

// 1 answers a call whose engine object does not exist: nothing to save.
QELStatus saveFailure(QELStatus status) { return status == QS_Failed ? QS_Success : status; }

}  // namespace

// Everything learning changed, to the disk: 0 when it all got there, else the first failing
// write's status.
QELStatus QELServer::saveLearning() {
  QELStatus status = writeFiles();
  // The engine's save stands in the condition's first part and so runs even when writeFiles
  // failed; only its status is then dropped. If writeFiles gave QS_CannotOpen and this succeeds,
  // the result stays QS_CannotOpen.
  if (_engine.saveLearning != nullptr)
    if (QELStatus st = saveFailure(_engine.saveLearning()); status == QS_Success) status = st;
  if (status == QS_Success) {
    if (_learningUnsaved) QELServerLog("learning saved after an earlier failure");
    _learningUnsaved = false;
    if (ZvRunLoop::isMainThread() && _saveTimer != 0) {  // a worker's save leaves the timer, which finds nothing
      ZvRunLoop::main().removeTimer(_saveTimer);
      _saveTimer = 0;
    }
    setLearningNotice(false);
    return QS_Success;
  }
  // Logged at the first failure only; the retries that follow stay quiet until a save succeeds and
  // clears the flag.
  if (!_learningUnsaved) QELServerLog("learning could not be saved (%d); kept in memory, tried again", status);
  _learningUnsaved = true;
  setLearningNotice(true);
  scheduleLearningRetry();
  return status;
}

void QELServer::scheduleLearningRetry() {
  if (_terminated) return;
  // A save may run on a worker, while the timer and its id belong to the main thread: the work is
  // posted there and begins again from the top, where termination is checked once more.
  if (!ZvRunLoop::isMainThread()) {
    ZvRunLoop::main().post([this] { scheduleLearningRetry(); });
    return;
  }
  // One retry at a time: further failures while it is pending do not push it back.
  if (_saveTimer != 0) return;
  std::chrono::milliseconds delay = kQELLearningRetryDelay;
  // Replaces the delay when it is a number above 0; text that is no number reads as 0 and leaves
  // the default.
  if (const char *ms = std::getenv("ZORIVANE2_LEARNING_RETRY_MS"); ms && std::atoi(ms) > 0)
    delay = std::chrono::milliseconds(std::atoi(ms));
  _saveTimer = ZvRunLoop::main().addTimer(delay, std::chrono::milliseconds(0), [this] {
    // Cleared before saving: if the save fails again, scheduleLearningRetry would otherwise take
    // this fired timer for a pending one, and no further try would come.
    _saveTimer = 0;
    if (_learningUnsaved && !_terminated) {
      // One hold for the whole save, so that no other thread's engine call changes the learning
      // between one file and the next.
      QELEngineHold hold(false);
      saveLearning();
    }
  });
}

// The notice of the input method's relay (one per identifier and source): queued while
// learning waits in memory, withdrawn once it is saved. Queued again on each try until the
// queue itself can be written.
void QELServer::setLearningNotice(bool shown) {
  // _noticeShown follows what the queue accepted, not what was asked: it changes only after the
  // queue was written, so a notice that could not be added or withdrawn is tried again at the next
  // save.
  if (shown == _noticeShown) return;
  std::string queue = QELDictionaryManager::notificationQueuePath();
  if (queue.empty()) return;
  VoUserNotificationCenter center(queue);
  if (!shown) {
    if (center.removeNotificationForIdentifier(kQELLearningNoticeId, kQELServerBundleId)) _noticeShown = false;
    return;
  }
  std::shared_ptr<ZvBundle> bundle = ZvBundle::bundleWithPath(VoFileDefaults::standardDataPath() + "/QEL2Server");
  // Without the bundle the key itself becomes the text, so the notice still goes out.
  auto text = [&](const char *key) { return bundle ? bundle->localizedStringForKey(key, "") : std::string(key); };
  ZvPlistValue info = ZvPlistValue::dictionary();
  info.set("note_id", ZvPlistValue::string(kQELLearningNoticeId));
  info.set("removeWithClick", ZvPlistValue::boolean(true));
  ZvPlistValue note = ZvPlistValue::dictionary();
  note.set("title", ZvPlistValue::string(text("kSTR_LearningNotSaved")));
  note.set("informativeText", ZvPlistValue::string(text("kSTR_LearningNotSavedInfo")));
  note.set("userInfo", info);
  if (center.scheduleNotification(note, kQELLearningNoticeId, kQELServerBundleId))
    _noticeShown = true;
  else
    QELServerLog("could not write %s", queue.c_str());
}

namespace {

// A learning file the engine opened but could not read whole: damaged, cut short, or an
// error of the disk. Moved aside before anything may replace it.
bool unreadable(QELStatus status) {
  // These four leave the file where it is; with any other status the callers have it moved aside.
  return status != QS_Success && status != QS_Failed && status != QS_NoMemory && status != QS_CannotOpen;
}

}  // namespace

// A learning file that cannot be read is named in the log and to the user and kept aside
// as a dated copy before the server writes it anew.
std::string QELServer::keepUnreadable(const std::string &path, QELStatus status) {
  // An empty result means the file is still in its place. The callers must then mark it read-only,
  // or the next save would write over what might still be recovered. The user is told in both
  // cases.
  const std::string copy = ZvKeepDamaged(path);
  if (copy.empty())
    QELServerLog("%s cannot be read (%d) and could not be moved aside; it is not written", path.c_str(), status);
  else
    QELServerLog("%s cannot be read (%d); kept as %s", path.c_str(), status, copy.c_str());
  QELDictionaryManager::noticeUnreadableFile(path, copy, status);
  return copy;
}

namespace {

// The dated copies of the journal beside a learning file.
std::set<std::string> journalCopies(const std::string &file) {
  std::set<std::string> out;
  if (file.empty()) return out;
  const std::string prefix = ZvNameOf(file) + ".learning.damaged-";
  // A folder that cannot be listed counts as one without copies, instead of throwing.
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(ZvFolderOf(file), ec)) {
    const std::string name = e.path().filename().string();
    // Matches at the start of the name only: for jkrc, names that begin with
    // "jkrc.learning.damaged-".
    if (name.rfind(prefix, 0) == 0) out.insert(name);
  }
  return out;
}

}  // namespace

void QELServer::readFiles() {
  // A damaged journal the engine moves aside while reading (it logs it) is told to the user.
  std::set<std::string> before[2] = {journalCopies(_paths.history), journalCopies(_paths.userBunya)};
  // The copies are listed before and after this step, and a name found only afterwards was made by
  // it. With A there before and A and B after, only B is told; copies of earlier runs are not told
  // again at each start.
  readLearningFiles();
  const std::string *files[2] = {&_paths.history, &_paths.userBunya};
  for (int i = 0; i < 2; ++i)
    for (const std::string &name : journalCopies(*files[i]))
      if (!before[i].count(name))
        QELDictionaryManager::noticeUnreadableFile(*files[i] + ".learning", ZvFolderOf(*files[i]) + "/" + name,
                                                   QS_BadDictionary);
}

void QELServer::readLearningFiles() {
  if (!_paths.history.empty()) {
    // The history keeps what could be read of the file and its journal: written whole
    // again at once, the journal then goes with it.
    const QELStatus status = _engine.readRirekiFile(_paths.history.c_str());
    if (unreadable(status)) {
      if (keepUnreadable(_paths.history, status).empty()) {
        // Nothing here clears the flag again: for the rest of the run writeFiles leaves the file
        // alone and reports QS_CannotOpen.
        _historyReadOnly = true;
      } else if (QELStatus st = _engine.writeRirekiFile(_paths.history.c_str()); st != QS_Success) {
        QELServerLog("history not written after the damaged file was moved aside (%d)", st);
      }
    }
  }
  std::error_code ec;
  // Unlike the history, a missing file is not even tried.
  if (!_paths.userBunya.empty() && std::filesystem::exists(_paths.userBunya, ec)) {
    const QELStatus status = _engine.readBunyaFile(_paths.userBunya.c_str());
    if (unreadable(status)) {
      // Its journal's records extend the damaged file: they go aside with it.
      if (keepUnreadable(_paths.userBunya, status).empty()) {
        _bunyaReadOnly = true;
      } else {
        const std::string journal = _paths.userBunya + ".learning";
        if (std::filesystem::exists(journal, ec)) keepUnreadable(journal, status);
      }
    }
  }
}

// Saves the two learning files independently: a failure of one does not stop the other, and the
// first failing status is returned. With the history read-only the status starts as QS_CannotOpen,
// the other file is still saved, and the caller keeps its notice and its retries.
QELStatus QELServer::writeFiles() {
  // A file that could not be moved aside is not written over: its learning is not saved.
  QELStatus status = _bunyaReadOnly || _historyReadOnly ? QS_CannotOpen : QS_Success;
  if (!_paths.userBunya.empty() && !_bunyaReadOnly) {
    // Learning appends to the file's journal; quitting writes the file whole.
    auto save = !_terminated && _engine.saveBunyaFile != nullptr ? _engine.saveBunyaFile : _engine.writeBunyaFile;
    // A folder that cannot be made counts as QS_CannotOpen, and the engine is not called.
    QELStatus st = ZvMakeFolders(ZvFolderOf(_paths.userBunya)) ? saveFailure(save(_paths.userBunya.c_str()))
                                                                 : QS_CannotOpen;
    if (status == QS_Success) status = st;
  }
  if (_paths.history.empty() || _historyReadOnly) return status;
  // After learning, an empty history without a file is what a missing file reads as:
  // nothing to write (a cleared history's file stays removed until quit or new history).
  uint16_t used = 0, capacity = 0;
  std::error_code ec;
  // All of it must hold to skip the write. An empty history whose file exists is still saved,
  // since the old file would otherwise bring its entries back at the next start; so is one whose
  // count could not be read.
  if (!_terminated && _historyOption == 0 && _engine.countRireki != nullptr &&
      _engine.countRireki(&used, &capacity) == QS_Success && used == 0 && !std::filesystem::exists(_paths.history, ec))
    return status;
  if (_historyOption == 0) {
    // Learning appends to the file's journal; quitting writes the file whole.
    auto save = !_terminated && _engine.saveRirekiFile != nullptr ? _engine.saveRirekiFile : _engine.writeRirekiFile;
    QELStatus st = ZvMakeFolders(ZvFolderOf(_paths.history))
                       ? saveFailure(save(_paths.history.c_str()))
                       : QS_CannotOpen;
    if (status == QS_Success) status = st;
  } else {
    // The user wants no history kept: files from an earlier setting go at the next save. The
    // removal does not affect the status.
    removeHistoryFiles();
  }
  return status;
}

void QELServer::removeHistoryFiles() {
  unlink(_paths.history.c_str());
  // The journal must go with the file, because reading the history also reads what its journal
  // holds.
  unlink((_paths.history + ".learning").c_str());
}

QELStatus QELServer::clearHistory() {
  QELStatus status = _engine.clearRireki();
  // The files go whatever the engine answered; only the engine's status is returned.
  if (!_paths.history.empty()) removeHistoryFiles();
  return status;
}

void QELServer::applicationDidFinishLaunching() {
  _launched = true;
  registerPort();
  // Does not wait for the name: when another server still has it, registerPort goes on trying from
  // its timer while the port opens or retries by itself.
  _rpcServer->run();
  // Before the observer is added, so that the first change reported already has values to be
  // compared with.
  dictionaryPreferencesDidChange();
  _prefObserver = ZvNotificationCenter::defaultCenter().addObserver(
      this, kVoPreferencesDidChangeNotification, nullptr, [this](const ZvNotification &) { preferencesDidChange(); });
  if (_sleep != nullptr) _sleep->observe([this] { workspaceWillSleep(); }, nullptr);
  // Start preparing the address book early; the system's setup user never touches it.
  if (!QELAddressBook::isSetupUser()) QELAddressBook::sharedAddressBook();
}

void QELServer::applicationWillTerminate() {
  if (_terminated) return;
  // Set before the save, which changes what the save does: writeFiles writes the files whole
  // instead of adding to their journals, and a failure starts no new retry timer. It also makes a
  // second call, such as the destructor's, do nothing.
  _terminated = true;
  if (_saveTimer != 0) ZvRunLoop::main().removeTimer(_saveTimer);
  _saveTimer = 0;
  if (QELStatus st = saveLearning(); st != QS_Success)
    QELServerLog("quitting with learning that could not be saved (%d): what was learned since the last save is lost", st);
  // Requests must end before the contexts and the engine they use go; the save above came first
  // because the learning is still in the engine's memory.
  if (_rpcServer) _rpcServer->stop();
  destroyAllContexts();
  _engine.finish();
  ZvRunLoop &loop = ZvRunLoop::main();
  if (_prefObserver != 0) ZvNotificationCenter::defaultCenter().removeObserver(_prefObserver);
  _prefObserver = 0;
  // The callback set at launching points at this server, so it is taken back.
  if (_sleep != nullptr) _sleep->observe(nullptr, nullptr);
  if (_nameTimer != 0) loop.removeTimer(_nameTimer);
  _nameTimer = 0;
  while (!_objectConnections.empty()) dropObjectConnection(_objectConnections.front().fd);
  if (_nameFd >= 0) {
    loop.removeSource(_nameSource);
    ZvIpcCloseListener(_nameFd, kQELRPCServerName);
    _nameFd = -1;
  }
}

// Only stops the run loop. The saving and closing are done by applicationWillTerminate, called by
// the destructor at the latest.
void QELServer::terminate() { ZvRunLoop::main().stop(); }

// Single instance: ask a running server to quit, take the name, retry every 0.1 s.
void QELServer::registerPort() {
  // Also runs as the timer's own callback, whose id is spent by then.
  _nameTimer = 0;
  if (_terminated || _nameFd >= 0) return;
  // Asked again on every try, so a server that was not yet listening, or missed the first message,
  // still gets it.
  QELServerSendTerminate();
  _nameFd = ZvIpcListen(kQELRPCServerName);
  if (_nameFd >= 0) {
    _nameSource = ZvRunLoop::main().addSource(_nameFd, POLLIN, [this](short) {
      int fd = ZvIpcAccept(_nameFd);
      if (fd < 0) return;
      uint64_t source = ZvRunLoop::main().addSource(fd, POLLIN, [this, fd](short) { handleObjectConnection(fd); });
      // A message here is small, so a connection's reader is limited to frames of 64 KB.
      _objectConnections.push_back(ObjectConnection{fd, source, ZvIpcFrameReader(64 * 1024), 0});
    });
    return;
  }
  _nameTimer = ZvRunLoop::main().addTimer(std::chrono::milliseconds(100), std::chrono::milliseconds(0),
                                          [this] { registerPort(); });
}

// The object connection: object messages (QELProtocolMessages.h) answered with their status
// except "terminate:" (one-way). It carries the single-instance rule only: a dictionary file
// is let go through ZvFileCoordinator or a hold (selectors 3 and 2).
void QELServer::handleObjectConnection(int fd) {
  // Found by descriptor each time, because the vector moves its entries. Dropping the connection
  // invalidates the iterator, so each drop below is followed by a return.
  auto it = std::find_if(_objectConnections.begin(), _objectConnections.end(),
                         [fd](const ObjectConnection &c) { return c.fd == fd; });
  if (it == _objectConnections.end()) return;
  // The result is looked at only after the complete frames are handled: QELServerSendTerminate
  // closes its end right after sending, so its message and the end of the stream can arrive
  // together.
  const ZvIpcFrameReader::Result result = it->reader.feed(fd);
  uint32_t msgId = 0;
  std::vector<uint8_t> body;
  while (it->reader.next(&msgId, &body)) {
    std::optional<qelproto::ObjectMessage> message;
    // A frame with another id or one that cannot be decoded closes the connection without a reply.
    if (msgId != qelproto::kQELObjectMessageId || !(message = qelproto::DecodeObjectMessage(body.data(), body.size()))) {
      dropObjectConnection(fd);
      return;
    }
    if (message->selector == qelproto::kQELObjectTerminate) {
      QELServerLog("terminate: from a newer server");
      dropObjectConnection(fd);
      terminate();
      return;
    }
    const int status = QS_BadArgument;
    std::vector<uint8_t> bytes;
    ZvIpcFrameWriter reply;
    // The writer lives for this one reply, so bytes the socket does not take at once could not be
    // sent later: the connection is dropped instead.
    if (!qelproto::Encode(qelproto::ObjectReply{status}, &bytes) ||
        !reply.queue(qelproto::kQELObjectMessageId, bytes.data(), bytes.size()) ||
        reply.flush(fd) != ZvIpcFrameWriter::kSent) {
      dropObjectConnection(fd);
      return;
    }
  }
  if (result != ZvIpcFrameReader::kNeedMore) {
    dropObjectConnection(fd);
    return;
  }
  ZvRunLoop &loop = ZvRunLoop::main();
  // The time limit starts afresh with each arrival and is set only while part of a frame is
  // waiting. A connection that is merely quiet between messages may stay open.
  if (it->idleTimer != 0) loop.removeTimer(it->idleTimer);
  it->idleTimer = 0;
  if (it->reader.buffered() > 0)
    it->idleTimer = loop.addTimer(kQELPartialFrameIdleLimit, std::chrono::milliseconds(0), [this, fd] {
      auto found = std::find_if(_objectConnections.begin(), _objectConnections.end(),
                                [fd](const ObjectConnection &c) { return c.fd == fd; });
      if (found == _objectConnections.end()) return;
      // This timer has fired, so its id is cleared before the drop, which would otherwise remove
      // it.
      found->idleTimer = 0;
      QELServerLog("object connection closed: its incomplete frame got no byte for %lld ms",
                   static_cast<long long>(kQELPartialFrameIdleLimit.count()));
      dropObjectConnection(fd);
    });
}

void QELServer::dropObjectConnection(int fd) {
  auto it = std::find_if(_objectConnections.begin(), _objectConnections.end(),
                         [fd](const ObjectConnection &c) { return c.fd == fd; });
  if (it == _objectConnections.end()) return;
  // The source goes before the descriptor is closed, since the system may give the same number to
  // the next connection.
  ZvRunLoop::main().removeSource(it->source);
  if (it->idleTimer != 0) ZvRunLoop::main().removeTimer(it->idleTimer);
  close(fd);
  _objectConnections.erase(it);
}

// True means that the message was sent, not that the other server has quit; false also when no
// server listens under the name.
bool QELServerSendTerminate() {
  int fd = ZvIpcConnect(kQELRPCServerName, kObjectTimeoutMs);
  if (fd < 0) return false;
  std::vector<uint8_t> bytes;
  bool sent = qelproto::Encode(qelproto::ObjectMessage{qelproto::kQELObjectTerminate, std::nullopt}, &bytes) &&
              ZvIpcSendFrame(fd, qelproto::kQELObjectMessageId, bytes.data(), bytes.size(), kObjectTimeoutMs);
  close(fd);
  return sent;
}

// Contexts.

QELContext *QELServer::createContext(uint64_t owner, int pid, QELStatus *refusal) {
  // A client's contexts: those of its process, else those of its connection.
  size_t own = 0;
  // With a known pid, contexts are counted over all connections of the process, so opening more
  // connections gives no more room. A request with neither pid nor connection counts as no client
  // and skips the two client limits below.
  if (pid > 0 || owner != 0)
    for (const auto &c : _contexts)
      if (pid > 0 ? c->pid() == pid : c->owner() == owner) ++own;
  const size_t all = _contexts.size();
  const bool client = pid > 0 || owner != 0;
  if (client && own >= kQELMaxContextsPerProcess) {
    QELServerLog("too many contexts for process %d: it holds %zu, its most; refused (%zu in all)", pid, own, all);
    if (refusal) *refusal = QS_NoRoom;
    return nullptr;
  }
  // The last places are kept for clients that hold few. If the most were 100, with 10 reserved and
  // 5 per process, then from 90 contexts on a client holding 5 or more would be refused, while one
  // holding 4 could still go on.
  if (client && own >= kQELReservedPerProcess && all >= kQELMaxContexts - kQELReservedContexts) {
    QELServerLog("too many contexts for process %d: it holds %zu, the %zu left are kept for other processes; refused",
                 pid, own, kQELMaxContexts - all);
    if (refusal) *refusal = QS_NoRoom;
    return nullptr;
  }
  if (all >= kQELMaxContexts) {
    // Full: a place is taken from the client holding the most, if it holds more than this one. The
    // different status, QS_NoMemory, tells this refusal from the client limits above.
    QELContext *reclaimed = contextToReclaim(own);
    if (reclaimed == nullptr) {
      QELServerLog("too many contexts: %zu in all; refused for process %d holding %zu", all, pid, own);
      if (refusal) *refusal = QS_NoMemory;
      return nullptr;
    }
    QELServerLog("too many contexts: %zu in all; context %llu of process %d (connection %llu), its least recently "
                 "used, is reclaimed for process %d holding %zu",
                 all, static_cast<unsigned long long>(reclaimed->contextRef()), reclaimed->pid(),
                 static_cast<unsigned long long>(reclaimed->owner()), pid, own);
    // Taken alone, so that no conversion on another thread is inside the context when it goes.
    QELEngineHold hold(false);
    destroyContext(reclaimed);
  }
  // References count up and are not given out again, so a client whose context was reclaimed finds
  // nothing under its old one rather than another client's context.
  auto context = std::make_unique<QELContext>(_engine, _nextRef++, owner, pid);
  QELContext *raw = context.get();
  contextWasUsed(raw);
  if (raw->context() != nullptr) {
    setPropertiesForContext(raw);
    // In the list before the dictionaries are mounted, so the manager's list of contexts already
    // includes it.
    _contexts.push_back(std::move(context));
    _dictionaryManager->mountDictionariesForContext(raw);
    return raw;
  }
  // The engine could not create its context. The object is kept and returned all the same, with no
  // refusal set: callers must test context(), and contextForRef does not find it.
  _contexts.push_back(std::move(context));
  return raw;
}

QELContext *QELServer::contextToReclaim(size_t own) const {
  // Per client (its process, else its connection): how many it holds and its least recently
  // used one. Contexts of no client (a request's own, for its time) are not taken.
  struct Holder {
    size_t count = 0;
    QELContext *oldest = nullptr;
  };
  std::map<std::pair<int, uint64_t>, Holder> holders;
  for (const auto &c : _contexts) {
    if (c->pid() <= 0 && c->owner() == 0) continue;
    // The key is the pid with 0, or -1 with the connection number, so that a connection's number
    // cannot be taken for a process's.
    Holder &h = holders[c->pid() > 0 ? std::make_pair(c->pid(), uint64_t{0}) : std::make_pair(-1, c->owner())];
    ++h.count;
    if (h.oldest == nullptr || c->lastUse() < h.oldest->lastUse()) h.oldest = c.get();
  }
  const Holder *most = nullptr;
  for (const auto &[key, h] : holders)
    if (most == nullptr || h.count > most->count ||
        (h.count == most->count && h.oldest->lastUse() < most->oldest->lastUse()))
      most = &h;
  // Strictly more than the asker holds, which also keeps the asker's own contexts from being
  // chosen. If A and B hold 30 each and the asker 12, the one whose oldest context was used
  // longest ago loses it; an asker holding 30 gets null and is refused.
  return most != nullptr && most->count > own ? most->oldest : nullptr;
}

// Looks the pointer up by address before using it, so one not in the list gives QS_BadArgument.
// The object is freed here, and the caller's pointer is dead afterwards.
QELStatus QELServer::destroyContext(QELContext *context) {
  for (auto it = _contexts.begin(); it != _contexts.end(); ++it) {
    if (it->get() != context) continue;
    QELStatus status = context->destroy();
    _contexts.erase(it);
    return status;
  }
  return QS_BadArgument;
}

void QELServer::destroyContextsOfOwner(uint64_t owner) {
  // 0 stands for no connection; contexts made without one are not swept away together.
  if (owner == 0) return;
  QELEngineHold hold(false);
  for (auto it = _contexts.begin(); it != _contexts.end();) {
    if ((*it)->owner() != owner) {
      ++it;
      continue;
    }
    (*it)->destroy();
    // Erasing moves the later entries down and returns the next one, so the loop advances only
    // where it keeps an entry.
    it = _contexts.erase(it);
  }
}

void QELServer::destroyAllContexts() {
  QELEngineHold hold(false);
  for (auto &context : _contexts) context->destroy();
  _contexts.clear();
}

// Finds also a context whose engine object was not created or is gone; contextForRef answers null
// for those.
QELContext *QELServer::anyContextForRef(uint64_t ref) const {
  for (const auto &context : _contexts)
    if (context->contextRef() == ref) return context.get();
  return nullptr;
}

QELContext *QELServer::contextForRef(uint64_t ref) const {
  QELContext *context = anyContextForRef(ref);
  return context != nullptr && context->context() != nullptr ? context : nullptr;
}

void QELServer::setPropertiesForContext(QELContext *context) { _propManager->setPropertiesForContext(context); }

void QELServer::setPropertiesForAllContexts() {
  for (auto &context : _contexts)
    if (context->context() != nullptr) setPropertiesForContext(context.get());
}

void QELServer::preferencesDidChange() {
  readPreferences();
  dictionaryPreferencesDidChange();
  _propManager->preferencesDidChange();
  // Last, because the contexts take their properties from the property manager, which has just
  // taken up the new preferences.
  setPropertiesForAllContexts();
}

void QELServer::workspaceWillSleep() {
  // Clears the memory only: with this option the files are already removed by each save.
  if (_historyOption == 2) _engine.clearRireki();
}

}  // namespace qel2server
