/*
 * Keeps the dictionaries mounted in the engine's contexts in step with the preferences, the files
 * on disk, the login session, sync notices and holds taken by other processes. Each entry watches
 * the folder of its resolved file, registers as a file presenter and reports changes to its
 * delegate, the manager, which then unmounts or mounts it in the contexts the host supplies.
 * Mounting passes over an entry while it is relinquished, suspended or under a hold on its path.
 * The manager owns the entries, and loans refer to them by raw pointer, so a returned pointer is
 * checked against the set before use.
 */
#include "QELDictionaryManager.h"

#include "QELAddressBook.h"
#include "QELAddressMe.h"
#include "ZvDurable.h"
#include "QELPropertyManager.h"
#include "QELServer.h"
#include "QELServerLog.h"

#include "QELDicMgr.h"
#include "QELProtocolNames.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoPreferences.h"
#include "Votra/VoUserNotificationCenter.h"
#include "ZvBundle.h"
#include "ZvCloud.h"
#include "ZvDistributedNotification.h"
#include "ZvIpc.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel2server {

namespace {

// A text of the server's own string table (its bundle in the data folder); the key when
// the table has none.
std::string localizedString(const std::string &key) {
  std::shared_ptr<ZvBundle> bundle = ZvBundle::bundleWithPath(VoFileDefaults::standardDataPath() + "/QEL2Server");
  return bundle ? bundle->localizedStringForKey(key, "") : key;
}

// name.ext -> {"name", ".ext"}
std::pair<std::string, std::string> splitExtension(const std::string &name) {
  // A dot in first place belongs to the name, so ".nudic" has no extension, while "a.b.dic" splits
  // into "a.b" and ".dic".
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {name, std::string()};
  return {name.substr(0, dot), name.substr(dot)};
}

// Strict order: seconds decide, nanoseconds break a tie, and equal times are not earlier in either
// direction.
bool earlier(const timespec &a, const timespec &b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Ties a mount type to its preference key and default file. The low 16 bits are the type and the
// bits above them the option, so 0x20003 is type 3 with option 2. A null builtIn means there is no
// default, and such a type gets entries from a stored preference alone.
struct MountTypeRow {
  uint32_t type;
  const char *key;
  const char *builtIn;  // file in the standard data folder; "" the default user dictionary
};

// The built-in files are those the data build writes into the standard data folder.
const MountTypeRow kMountTypes[] = {
    {1, kVoPrefKeyDictionaryMain, "main.dic"},          {4, kVoPrefKeyDictionaryNlp, "nlpmain.dic"},
    {256, kVoPrefKeyDictionaryKougo, "kougo.dic"},      {257, kVoPrefKeyDictionaryNlpKougo, "nlpkougo.dic"},
    {7, kVoPrefKeyDictionaryRuigigo, "ruigigo.dic"},    {10, kVoPrefKeyDictionaryWaei, "waei.dic"},
    {2, kVoPrefKeyDictionaryUser, ""},                  {3, kVoPrefKeyDictionaryMount, nullptr},
    {0x10003, kVoPrefKeyDictionaryOption1, nullptr},    {0x20003, kVoPrefKeyDictionaryOption2, nullptr},
    {0x30003, kVoPrefKeyDictionaryOption3, nullptr},    {0x40003, kVoPrefKeyDictionaryOption4, nullptr},
    {0xFF0003, kVoPrefKeyDictionarySuisoku, nullptr},   {13, kVoPrefKeyDictionaryTsukaiwake, "tkw.dic"},
    // 絵文字.nndic and 絵文字.nnlpn, as VoFileDefaults names them.
    {258, kVoPrefKeyDictionaryEmoji, "\xE7\xB5\xB5\xE6\x96\x87\xE5\xAD\x97.nndic"},
    {259, kVoPrefKeyDictionaryNlpEmoji, "\xE7\xB5\xB5\xE6\x96\x87\xE5\xAD\x97.nnlpn"},
};

// The order here is the order in which entries join the set and are mounted. Types 258 and 259 are
// not set up by setupDictionaries; setupDictForPreferenceKey does it when given their key.
const uint32_t kStartUpTypes[] = {1, 4, 256, 257, 7, 10, 2, 3, 0x10003, 0x20003, 0x30003, 0x40003, 0xFF0003, 13};

// The separator check keeps a sibling with the same prefix out: with the home "/home/u", the path
// "/home/u2/a.dic" does not count. The home folder itself does not count either.
bool pathIsInUserDirectory(const std::string &path) {
  std::string home = VoFileDefaults::homePath();
  return !home.empty() && path.size() > home.size() && path.compare(0, home.size(), home) == 0 &&
         path[home.size()] == '/';
}

// Appends the terminating zero the dictionary calls read up to, so a text of 63 units fills 64.
std::vector<QELUniChar> buffer63(const std::u16string &s) {
  std::vector<QELUniChar> b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

}  // namespace

// Entries.

QELDictionary::QELDictionary(std::string path, uint32_t mountType)
    : _path(std::move(path)), _mountType(QELDicMountType::from(mountType)) {
  // Registers this object's address with the folder watch and the file coordinator, so an entry
  // must stay where it was built; the manager therefore holds entries through unique_ptr.
  resolveRepresentedItem();
}

// Clearing the shared flag first tells completions that were handed to a reacquirer, and may still
// run later, that the entry is gone.
QELDictionary::~QELDictionary() {
  *_alive = false;
  invalidateRepresentedItem();
  _delegate = nullptr;
}

// The option counts as well as the type, so one file may be in the set twice under different
// options.
bool QELDictionary::isEqual(const QELDictionary &other) const {
  return _path == other._path && _mountType._type == other._mountType._type &&
         _mountType._option == other._mountType._option;
}

void QELDictionary::setDelegate(QELDictionaryDelegate *delegate) { _delegate = delegate; }

// Changes the flag and nothing else. The relinquish and reacquire methods call the delegate
// afterwards, and that is what unmounts or mounts.
void QELDictionary::setRelinquished(bool on) {
  std::lock_guard<std::recursive_mutex> guard(_monitor);
  if (_relinquished != on) _relinquished = on;
}

void QELDictionary::setSuspended(bool on) {
  std::lock_guard<std::recursive_mutex> guard(_monitor);
  if (_suspended != on) _suspended = on;
}

void QELDictionary::setUbiquitySyncing(bool on) {
  std::lock_guard<std::recursive_mutex> guard(_monitor);
  if (_ubiquitySyncing != on) _ubiquitySyncing = on;
}

// Points the entry at the real file behind its path, following symbolic links, and watches that
// file's folder. The old registration is dropped first so that no entry has two. If the file is
// absent, realpath fails and the plain path is used, which still lets the watch see a file renamed
// onto it later.
std::string QELDictionary::resolveRepresentedItem() {
  invalidateRepresentedItem();
  char resolved[PATH_MAX];
  _representedItem = realpath(_path.c_str(), resolved) != nullptr ? std::string(resolved) : _path;
  std::string folder = ZvFolderOf(_representedItem);
  if (!folder.empty())
    _watch = ZvFileMonitor::shared().watchFolder(folder, [this](const std::string &name, uint32_t mask) {
      folderChanged(name, mask);
    });
  _coordinated = ZvFileCoordinator::addFilePresenter(this);
  return _representedItem;
}

// False also when nothing is at the path, because realpath then fails.
bool QELDictionary::pathResolvesToRepresentedItem() const {
  char resolved[PATH_MAX];
  return !_representedItem.empty() && realpath(_path.c_str(), resolved) != nullptr && _representedItem == resolved;
}

// An empty _representedItem stands for an unregistered entry, so a second call returns at once.
// The removals come before the path is cleared, while the entry still knows its file.
void QELDictionary::invalidateRepresentedItem() {
  if (_representedItem.empty()) return;
  if (_coordinated) ZvFileCoordinator::removeFilePresenter(this);
  _coordinated = false;
  if (_watch != 0) ZvFileMonitor::shared().unwatch(_watch);
  _watch = 0;
  _representedItem.clear();
}

// Deletions and renames away report a deletion; a file renamed onto the path reports a
// move (the entry follows whatever is at its path); a new conflict version is reported.
// A file merely created at the path brings nothing back by itself.
void QELDictionary::folderChanged(const std::string &name, uint32_t mask) {
  if (_representedItem.empty()) return;
  std::string file = ZvNameOf(_representedItem);
  // The watch covers the whole folder, so events for other files arrive here too and are told
  // apart by name.
  if (name == file) {
    if (mask & (IN_DELETE | IN_MOVED_FROM)) {
      accommodatePresentedItemDeletion();
    } else if (mask & IN_MOVED_TO) {
      presentedItemDidMove();
    }
    return;
  }
  // Conflict copies lie beside the file under names of their own. Waiting for the close after
  // writing, or for a rename, means the copy is not picked up while it is still being written.
  if ((mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && ZvCloudIsConflictName(file, name)) {
    QELFileVersion version;
    version.path = ZvFolderOf(_representedItem) + "/" + name;
    struct stat st;
    // The copy can vanish between the event and this call; then there is nothing to report.
    if (stat(version.path.c_str(), &st) != 0) return;
    version.modified = st.st_mtim;
    presentedItemDidGainVersion(version);
  }
}

void QELDictionary::relinquishPresentedItemToReader() {
  QELServerLog("relinquishPresentedItemToReader begin");
  // The flag is set before the delegate is called, because the status the delegate posts is
  // computed from it.
  setRelinquished(true);
  if (_delegate) _delegate->dictionaryDidBeginRelinquishment(this);
}

void QELDictionary::relinquishPresentedItemToWriter() {
  QELServerLog("relinquishPresentedItemToWriter");
  setRelinquished(true);
  if (_delegate) _delegate->dictionaryDidBeginRelinquishment(this);
}

void QELDictionary::relinquishPresentedItemToReader(const Reacquirer &reacquirer) {
  relinquishThroughCoordinator(false, reacquirer);
}

void QELDictionary::relinquishPresentedItemToWriter(const Reacquirer &reacquirer) {
  relinquishThroughCoordinator(true, reacquirer);
}

// Another process reads or writes the file: unmounted until it is done. An entry lent
// already (to a hold or another access) stays with that lender.
void QELDictionary::relinquishThroughCoordinator(bool writer, const Reacquirer &reacquirer) {
  if (relinquished()) {
    // A null completion tells the coordinator that this access has nothing to give back, so its
    // end cannot mount a file the earlier lender still uses.
    reacquirer(nullptr);
    return;
  }
  if (writer)
    relinquishPresentedItemToWriter();
  else
    relinquishPresentedItemToReader();
  reacquirer([this, alive = _alive, writer] {
    // By the time the access ends, the entry may have been destroyed or the loan ended another
    // way. The shared flag must be tested first, as relinquished() already touches the entry.
    if (*alive && relinquished()) reacquire(writer);
  });
}

// Ends a loan. The flag is cleared before the delegate is called, since mountDictionary passes
// over relinquished entries. A returning writer also ends the sync state; a reader leaves it as it
// was.
void QELDictionary::reacquire(bool writer) {
  if (writer) setUbiquitySyncing(false);
  setRelinquished(false);
  if (_delegate) _delegate->dictionaryDidEndRelinquishment(this);
  if (!writer) QELServerLog("relinquishPresentedItemToReader end");
}

void QELDictionary::accommodatePresentedItemDeletion() {
  QELServerLog("[QELDictionary accommodatePresentedItemDeletionWithCompletionHandler:]");
  if (_delegate) _delegate->dictionaryDeletion(this);
}

void QELDictionary::presentedItemDidMove() {
  QELServerLog("presentedItemDidMoveToURL:%s", _path.c_str());
  // With a delegate, the manager decides when to resolve again, because it has to unmount first or
  // keep a running loan intact. An entry on its own simply follows its path.
  if (_delegate)
    _delegate->dictionaryDidMove(this);
  else
    resolveRepresentedItem();
}

void QELDictionary::presentedItemDidGainVersion(const QELFileVersion &version) {
  if (!version.conflict) return;
  QELServerLog("[QELDictionary presentedItemDidGainVersion:] : %s", ZvNameOf(_representedItem).c_str());
  if (_delegate) _delegate->dictionaryDidGainConflictVersion(this, version);
}

// Reads the conflict copies from disk on each call, so the result reflects deletions and renames
// made since the last one.
std::vector<QELFileVersion> QELDictionary::otherVersions() const {
  std::vector<QELFileVersion> out;
  if (_representedItem.empty()) return out;
  for (const ZvCloudFileVersion &c : ZvCloudConflictVersions(_representedItem)) {
    QELFileVersion v;
    v.path = c.path;
    v.modified = c.modified;
    out.push_back(v);
  }
  return out;
}

// Handles conflicts that were there before the watch began. For a user dictionary (type 2) the
// newest copy alone is reported and all copies stay on disk. For other types each copy goes to the
// delegate in turn, and what remains is then removed. The result tells whether copies were found.
bool QELDictionary::checkUnresolvedConflictVersion() {
  std::vector<QELFileVersion> versions = otherVersions();
  if (versions.empty()) return false;
  std::string file = ZvNameOf(_representedItem);
  if (_mountType._type == 2) {
    const QELFileVersion *latest = nullptr;
    for (const QELFileVersion &v : versions) {
      QELServerLog("[QELDictionary checkUnresolvedConflictVersion] : %s", file.c_str());
      // Because the comparison is strict, the first of several copies with equal times is kept.
      if (latest == nullptr || earlier(latest->modified, v.modified)) latest = &v;
    }
    if (latest != nullptr && _delegate) _delegate->dictionaryDidGainConflictVersion(this, *latest);
    return true;
  }
  for (const QELFileVersion &v : versions) {
    QELServerLog("[QELDictionary checkUnresolvedConflictVersion] : %s", file.c_str());
    if (_delegate) _delegate->dictionaryDidGainConflictVersion(this, v);
  }
  // The list is read again because the delegate may have renamed a copy onto the file or deleted
  // it.
  for (const QELFileVersion &v : otherVersions()) unlink(v.path.c_str());
  return true;
}

// Expands the argument first, as holds are stored under their expanded path.
bool QELDisabledDictionary::isMatchWithPath(const std::string &path) const {
  return VoFileDefaults::pathByExpandingParameter(path) == _path;
}

// The manager.

const char *QELDictionaryManager::preferenceKeyForMountType(uint32_t mountType) {
  QELDicMountType t = QELDicMountType::from(mountType);
  if (t._type == 3) {
    switch (t._option) {
      case 0: return kVoPrefKeyDictionaryMount;
      case 1: return kVoPrefKeyDictionaryOption1;
      case 2: return kVoPrefKeyDictionaryOption2;
      case 3: return kVoPrefKeyDictionaryOption3;
      case 4: return kVoPrefKeyDictionaryOption4;
      case 255: return kVoPrefKeyDictionarySuisoku;
      default: return nullptr;
    }
  }
  for (const MountTypeRow &row : kMountTypes)
    if (row.type == t._type) return row.key;
  return nullptr;
}

// Zero is not a mount type in the table and stands for an unknown key; callers test for it before
// they act.
uint32_t QELDictionaryManager::mountTypeForPreferenceKey(const std::string &key) {
  for (const MountTypeRow &row : kMountTypes)
    if (key == row.key) return row.type;
  return 0;
}

std::string QELDictionaryManager::builtInPath(const char *name) {
  std::string folder = VoFileDefaults::standardDataPath();
  return folder.empty() ? std::string() : folder + "/" + name;
}

std::string QELDictionaryManager::defaultUserDictionary() { return VoFileDefaults::defaultUserDictionary(); }

// 共有ユーザ辞書.nudic with ザ decomposed (U+30B5 U+3099).
std::string QELDictionaryManager::sharedUserDictionaryName() {
  // File names are compared byte by byte, so the composed spelling would name a different file and
  // lead to a second shared dictionary.
  return "\xE5\x85\xB1\xE6\x9C\x89\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB5\xE3\x82\x99\xE8\xBE\x9E\xE6\x9B\xB8.nudic";
}

// An empty result means that there is no default: the key is unknown, its type has none, or the
// data folder is not known.
std::string QELDictionaryManager::defaultValueForPreferenceKey(const std::string &key) {
  for (const MountTypeRow &row : kMountTypes) {
    if (key != row.key) continue;
    if (row.builtIn == nullptr) return std::string();
    return *row.builtIn == 0 ? defaultUserDictionary() : builtInPath(row.builtIn);
  }
  return std::string();
}

std::string QELDictionaryManager::notificationQueuePath() {
  std::string data = VoFileDefaults::userDataPath();
  return data.empty() ? std::string() : data + "/notificationQueue.plist";
}

QELDictionaryManager::QELDictionaryManager(QELDictionaryHost host) : _host(std::move(host)) {
  // The host must supply the engine table. The two loading calls in it may be null and are tested,
  // and an absent file is passed over.
  const QELEngineCalls &e = *_host.engine;
  std::string grammar = builtInPath("grammar.gdic"), bunya = builtInPath("bunya.dic");
  std::error_code ec;
  if (e.loadGramDictionary && std::filesystem::exists(grammar, ec)) e.loadGramDictionary(grammar.c_str());
  if (e.loadBunyaDictionary && std::filesystem::exists(bunya, ec)) e.loadBunyaDictionary(bunya.c_str());
  // Must come before setupDictionaries, which leaves out paths where no file exists; otherwise a
  // first start would run without the user dictionary.
  createDefaultDictionaries();
  setupDictionaries();
  if (_host.sessions != nullptr)
    _host.sessions->observe([this] { workspaceSessionDidBecomeActive(); }, [this] { workspaceSessionDidResignActive(); });
  ZvDistributedNotificationCenter &center = ZvDistributedNotificationCenter::defaultCenter();
  // Returns a pointer into the notification's own data, valid only while that data lives, so the
  // handlers use it within the same call. Without a dictionary or a string "object" it is null,
  // which the handlers log.
  auto objectOf = [](const ZvPlistValue &info) -> const std::string * {
    const ZvPlistValue *object = info.dictionaryValue() ? info.get("object") : nullptr;
    return object != nullptr ? object->stringValue() : nullptr;
  };
  _syncBegin = center.addObserver(kQELSyncDidBegin, [this, objectOf](const std::string &, const ZvPlistValue &info) {
    ubiquitySyncingDidBegin(objectOf(info));
  });
  _syncEnd = center.addObserver(kQELSyncDidEnd, [this, objectOf](const std::string &, const ZvPlistValue &info) {
    ubiquitySyncingDidEnd(objectOf(info));
  });
}

// Observers and sources that captured this object go first. The entries are then unregistered and
// lose their delegate, so none of them calls back into a manager that is being taken apart.
// Nothing is unmounted from the contexts here.
QELDictionaryManager::~QELDictionaryManager() {
  if (_host.sessions != nullptr) _host.sessions->observe(nullptr, nullptr);
  ZvDistributedNotificationCenter &center = ZvDistributedNotificationCenter::defaultCenter();
  if (_syncBegin != 0) center.removeObserver(_syncBegin);
  if (_syncEnd != 0) center.removeObserver(_syncEnd);
  for (OwnerWatch &w : _ownerWatches) {
    ZvRunLoop::main().removeSource(w.source);
    close(w.fd);
  }
  for (auto &d : _dictionaries) {
    d->invalidateRepresentedItem();
    d->setDelegate(nullptr);
  }
}

// Types are set up one after another, and a single status notice follows once all are in place.
void QELDictionaryManager::setupDictionaries() {
  for (uint32_t type : kStartUpTypes) setupDictForMountType(type);
  notifyDictionaryStatusDidChange();
}

void QELDictionaryManager::setupDictForMountType(uint32_t mountType) {
  const char *key = preferenceKeyForMountType(mountType);
  if (key == nullptr) return;
  std::string byDefault = defaultValueForPreferenceKey(key);
  const ZvPlistValue *stored = VoPreferences::sharedPreferences()->valueForKey(key);
  // A stored value wins even when it is an empty list, so the user can have no dictionary of a
  // type that has a default.
  if (stored != nullptr) {
    _setupDict(stored, mountType);
  } else if (!byDefault.empty()) {
    ZvPlistValue value = ZvPlistValue::string(byDefault);
    _setupDict(&value, mountType);
  }
}

void QELDictionaryManager::setupDictForPreferenceKey(const std::string &key) {
  uint32_t type = mountTypeForPreferenceKey(key);
  if (type == 0) return;
  setupDictForMountType(type);
}

// Accepts a single path or a list of paths; elements that are not strings are passed over. Each
// path is expanded before it is checked and added.
void QELDictionaryManager::_setupDict(const ZvPlistValue *value, uint32_t mountType) {
  if (value == nullptr) return;
  QELDicMountType t = QELDicMountType::from(mountType);
  auto one = [&](const std::string &parameterised) {
    std::string path = VoFileDefaults::pathByExpandingParameter(parameterised);
    std::error_code ec;
    if (path.empty()) return;
    // A missing file gets no entry and therefore no watch. If it appears later, it is taken up
    // when the type is set up again.
    if (!std::filesystem::exists(path, ec)) {
      QELServerLog("file not found (type = %d.%d): %s", t._type, t._option, path.c_str());
      return;
    }
    addDictionary(std::make_unique<QELDictionary>(path, mountType));
  };
  if (const ZvPlistValue::Array *list = value->arrayValue()) {
    for (const ZvPlistValue &element : *list)
      if (const std::string *s = element.stringValue()) one(*s);
  } else if (const std::string *s = value->stringValue()) {
    one(*s);
  }
}

bool QELDictionaryManager::contains(const QELDictionary *dictionary) const {
  for (const auto &d : _dictionaries)
    if (d.get() == dictionary) return true;
  return false;
}

// Takes ownership. A duplicate is destroyed on return, and its destructor withdraws the
// registrations its constructor made. The entry joins the set before it is mounted, so delegate
// calls made from then on find it there.
void QELDictionaryManager::addDictionary(std::unique_ptr<QELDictionary> dictionary) {
  if (!dictionary) return;
  for (const auto &d : _dictionaries)
    if (d->isEqual(*dictionary)) return;
  QELDictionary *raw = dictionary.get();
  _dictionaries.push_back(std::move(dictionary));
  raw->setDelegate(this);
  mountDictionary(raw);
  // Mounting calls out to the host and the engine, so membership is confirmed before the raw
  // pointer is used again.
  if (contains(raw)) raw->checkUnresolvedConflictVersion();
}

// Erasing destroys the entry, so it comes last: the contexts let go of the file, the registrations
// end, and holds forget the pointer they would otherwise keep after the object is gone.
void QELDictionaryManager::removeDictionary(QELDictionary *dictionary) {
  auto it = std::find_if(_dictionaries.begin(), _dictionaries.end(),
                         [&](const std::unique_ptr<QELDictionary> &d) { return d.get() == dictionary; });
  if (it == _dictionaries.end()) return;
  unmountDictionary(dictionary);
  dictionary->invalidateRepresentedItem();
  dictionary->setDelegate(nullptr);
  for (QELDisabledDictionary &hold : _disables) std::erase(hold.lent(), dictionary);
  _dictionaries.erase(it);
}

void QELDictionaryManager::removeDictionariesForMountType(uint32_t mountType) {
  // No type in the low 16 bits means there is nothing to match, as with the 0 that an unknown
  // preference key gives.
  if ((mountType & 0xFFFF) == 0) return;
  for (size_t i = 0; i < _dictionaries.size();) {
    // After a removal the next entry slides into place i, so the index moves on only when nothing
    // was removed.
    if (_dictionaries[i]->mountType() == mountType)
      removeDictionary(_dictionaries[i].get());
    else
      ++i;
  }
}

void QELDictionaryManager::removeDictionariesForPreferenceKey(const std::string &key) {
  removeDictionariesForMountType(mountTypeForPreferenceKey(key));
}

void QELDictionaryManager::removeAllDictionaries() {
  while (!_dictionaries.empty()) removeDictionary(_dictionaries.front().get());
}

// An entry with an option goes through the engine call that takes one; where the engine lacks that
// call the answer is QS_NotImplemented. The file is passed separately because callers differ in
// whether they mount the path or the resolved file.
QELStatus QELDictionaryManager::mountIn(QELContext *context, const QELDictionary &d, const std::string &file) {
  const QELEngineCalls &e = *_host.engine;
  QELDicMountType t = d.type();
  if (t._option != 0)
    return e.mountDictionarySel ? e.mountDictionarySel(context->context(), file.c_str(), t._option) : QS_NotImplemented;
  return e.mountDictionary(context->context(), file.c_str());
}

void QELDictionaryManager::unmountIn(QELContext *context, const QELDictionary &d) {
  const QELEngineCalls &e = *_host.engine;
  QELDicMountType t = d.type();
  if (t._option != 0) {
    if (e.unmountDictionarySel) e.unmountDictionarySel(context->context(), d.path().c_str(), t._option);
  } else if (e.unmountDictionary) {
    e.unmountDictionary(context->context(), d.path().c_str());
  }
}

// Brings one context up to date with the whole set. Unlike mountDictionary, it passes a failure to
// mountFailed, which may set a damaged file aside and try again. The mutex is recursive because
// the check for holds locks it a second time.
void QELDictionaryManager::mountDictionariesForContext(QELContext *context) {
  if (context == nullptr || context->context() == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(_monitor);
  for (const auto &d : _dictionaries) {
    if (d->relinquished()) continue;
    if (d->suspended()) {
      QELServerLog("%s is suspended", d->path().c_str());
      continue;
    }
    if (dictionaryIsDisableAtPath(d->path())) continue;
    if (!d->localItemIsValid()) continue;
    std::string file = d->fileSystemRepresentationForRepresentedItem();
    if (file.empty()) continue;
    QELStatus status = mountIn(context, *d, file);
    if (status != QS_Success && status != QS_AlreadyMounted) status = mountFailed(context, *d, file, status);
    // The status may now be that of the second attempt, so a user dictionary made anew gets its
    // properties too. An entry that was already mounted keeps those it has.
    if (status == QS_Success && _host.propManager != nullptr)
      _host.propManager->setPropertiesForContext(context, d->type()._type, d->type()._option);
  }
}

namespace {

// Statuses of a file the engine read but could not take: damaged, cut short (a frame the
// engine cannot read answers 31), not a dictionary of its kind.
bool isDamage(QELStatus status) {
  switch (status) {
    case QS_NotReady:
    case QS_SeekError:
    case QS_ReadError:
    case QS_EndOfFile:
    case QS_NotUserDictionary:
    case QS_BadDictionary:
    case QS_NoDictionary: return true;
    default: return false;
  }
}

}  // namespace

// Decides what a failed mount leads to and returns the status the caller should go on with: the
// one passed in, or that of a second mount after the default user dictionary was made anew.
QELStatus QELDictionaryManager::mountFailed(QELContext *context, const QELDictionary &d, const std::string &file,
                                            QELStatus status) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return status;  // not there: nothing to tell of its contents
  // The key joins path, status, size and modification time. The same failure in ten contexts is
  // thus handled once, while a file that has changed since is looked at afresh.
  const std::string state = file + "|" + std::to_string(status) + "|" + std::to_string(st.st_size) + "|" +
                            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  if (!_reportedMounts.insert(state).second) return status;
  QELServerLog("mount dictionary error (%ld) : %s", static_cast<long>(status), file.c_str());
  const uint16_t type = d.type()._type;
  // Files of types 2 and 3 under the home folder are the ones that may be moved aside; others stay
  // where they are and are only reported.
  const bool users = (type == 2 || type == 3) && pathIsInUserDirectory(file);
  if (!isDamage(status)) return status;  // in use elsewhere, no memory…: not the file's fault
  if (!users) {
    noticeUnreadableFile(file, std::string(), status);
    return status;
  }
  // Its words stay in the copy; the default user dictionary is made anew for new words.
  const std::string copy = ZvKeepDamaged(file);
  if (copy.empty())
    QELServerLog("damaged dictionary %s could not be moved aside", file.c_str());
  else
    QELServerLog("damaged dictionary %s kept as %s", file.c_str(), copy.c_str());
  noticeUnreadableFile(file, copy, status);
  // The new file can be made only if the damaged one has left the path, since
  // createDefaultDictionaries does not touch a file that exists. Other user files are not
  // replaced.
  if (copy.empty() || file != defaultUserDictionary()) return status;
  createDefaultDictionaries();
  return mountIn(context, d, file);
}

// Queues a notice for the user. An empty copy means that the file was not kept aside, and the text
// then carries the status number; otherwise it carries the name of the copy. The path serves as
// the identifier, so notices about different files stay apart.
void QELDictionaryManager::noticeUnreadableFile(const std::string &path, const std::string &copy, int status) {
  const std::string queue = notificationQueuePath();
  if (queue.empty()) return;
  ZvPlistValue info = ZvPlistValue::dictionary();
  info.set("note_id", ZvPlistValue::string(path));
  info.set("removeWithClick", ZvPlistValue::boolean(true));
  // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole path is the
  // name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  std::string text = localizedString(copy.empty() ? "kSTR_FileUnreadableInfo" : "kSTR_FileDamagedInfo");
  if (const size_t at = text.find("%@"); at != std::string::npos)
    text.replace(at, 2, copy.empty() ? std::to_string(status) : copy.substr(copy.find_last_of('/') + 1));
  ZvPlistValue note = ZvPlistValue::dictionary();
  note.set("title", ZvPlistValue::string(localizedString("kSTR_FileDamaged")));
  note.set("subtitle", ZvPlistValue::string(name));
  note.set("informativeText", ZvPlistValue::string(text));
  note.set("userInfo", info);
  if (!VoUserNotificationCenter(queue).scheduleNotification(note, path, "jp.pellavorni.Zorivane2.QEL2Server"))
    QELServerLog("could not write %s", queue.c_str());
}

// Mounts one entry in all contexts of the host, provided it is not lent, suspended or held.
// Callers rely on these checks and need not repeat them. A failure here is logged and does not go
// through mountFailed.
void QELDictionaryManager::mountDictionary(QELDictionary *d) {
  if (!_host.contexts || d->relinquished() || d->suspended() || dictionaryIsDisableAtPath(d->path())) return;
  for (QELContext *context : _host.contexts()) {
    if (context == nullptr || context->context() == nullptr) continue;
    QELStatus status = mountIn(context, *d, d->fileSystemRepresentationPath());
    if (status != QS_Success && status != 204)
      QELServerLog("mount dictionary error (%ld) : %s", static_cast<long>(status), d->path().c_str());
    if (_host.propManager != nullptr) _host.propManager->setPropertiesForContext(context, d->type()._type, d->type()._option);
  }
}

// Does not look at the entry's flags, because a loan sets its flag before the delegate call that
// leads here.
void QELDictionaryManager::unmountDictionary(QELDictionary *d) {
  if (!_host.contexts) return;
  for (QELContext *context : _host.contexts())
    if (context != nullptr && context->context() != nullptr) unmountIn(context, *d);
}

// Acts on the first entry of the type that may be mounted and stops there, even if the engine
// refuses it.
void QELDictionaryManager::mountDictForMountType(uint32_t mountType, QELContext *context) {
  if (context == nullptr || context->context() == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(_monitor);
  for (const auto &d : _dictionaries) {
    if (d->mountType() != mountType || d->relinquished() || d->suspended() || dictionaryIsDisableAtPath(d->path()))
      continue;
    QELDicMountType t = QELDicMountType::from(mountType);
    if (mountIn(context, *d, d->fileSystemRepresentationPath()) == QS_Success && _host.propManager != nullptr)
      _host.propManager->setPropertiesForContext(context, t._type, t._option);
    return;
  }
}

void QELDictionaryManager::unmountDictForMountType(uint32_t mountType, QELContext *context) {
  if (context == nullptr || context->context() == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(_monitor);
  for (const auto &d : _dictionaries) {
    // A lent or held entry was unmounted when the loan or hold began, so it is passed over here.
    if (d->mountType() != mountType || d->relinquished() || dictionaryIsDisableAtPath(d->path())) continue;
    unmountIn(context, *d);
    return;
  }
}

void QELDictionaryManager::preferencesDidChange(const std::string *key) {
  // A null key means that anything may have changed, so the whole set is built again.
  if (key == nullptr) {
    removeAllDictionaries();
    setupDictionaries();
    return;
  }
  if (mountTypeForPreferenceKey(*key) == 0) return;
  // Entries of the type are removed and read anew rather than compared, so a file still listed is
  // unmounted and mounted again.
  removeDictionariesForPreferenceKey(*key);
  setupDictForPreferenceKey(*key);
}

// Gives up the files outside the home folder when the login session goes to the background; the
// user's own stay mounted. The flag then keeps later mounts away from these entries until the
// session returns.
void QELDictionaryManager::workspaceSessionDidResignActive() {
  for (const auto &d : _dictionaries) {
    if (pathIsInUserDirectory(d->path()) || d->suspended()) continue;
    unmountDictionary(d.get());
    d->setSuspended(true);
  }
}

void QELDictionaryManager::workspaceSessionDidBecomeActive() {
  for (const auto &d : _dictionaries) {
    if (pathIsInUserDirectory(d->path()) || !d->suspended()) continue;
    // Cleared first, because mountDictionary refuses suspended entries. An entry that is still
    // lent stays unmounted for now and is mounted when its loan ends.
    d->setSuspended(false);
    mountDictionary(d.get());
  }
}

// Makes the folders and the user and shared dictionaries where they are missing. Existing files
// are left alone, so it can run again after a damaged file was moved away.
void QELDictionaryManager::createDefaultDictionaries() {
  std::error_code ec;
  std::string folder = VoFileDefaults::userDictionaries();
  if (!folder.empty() && !ZvMakeFolders(folder)) QELServerLog("could not make the folder %s", folder.c_str());
  auto create = [](const std::string &path, QELDictionaryManager *self) {
    QDictionary *dic = QDMCreateDictionary(path.c_str(), 2);
    if (dic == nullptr) {
      QELServerLog("failed to create (%d) : %s", static_cast<int>(QDMGetStatus()), path.c_str());
      return;
    }
    // The shared dictionary is made with a null self, so the owner's names go into the user's own
    // dictionary alone.
    if (self != nullptr) self->registerAddressMe(dic);
    QDMCloseDictionary(dic);
  };
  std::string user = defaultUserDictionary();
  if (!user.empty() && !std::filesystem::exists(user, ec)) create(user, this);
  std::string shared = VoFileDefaults::sharedDictionaries();
  if (shared.empty()) return;
  if (!ZvMakeFolders(shared)) QELServerLog("could not make the folder %s", shared.c_str());
  std::string sharedUser = shared + "/" + sharedUserDictionaryName();
  if (!std::filesystem::exists(sharedUser, ec)) create(sharedUser, nullptr);
}

// Registers the owner's last name, first name and full name, each with its phonetic reading.
// Returns true if at least one word was taken, so false covers a missing card as well as names
// without readings.
bool QELDictionaryManager::registerAddressMe(QDictionary *dic) {
  if (dic == nullptr || QELAddressBook::accessStaus() == 3) return false;
  std::optional<QELOwnerCard> me = QELReadOwnerCard(QELAddressBookFolder());
  if (!me) return false;
  // Counts UTF-16 units, from 1 to 63. A character outside the basic plane takes two of them.
  auto fits = [](const std::optional<std::u16string> &s) { return s && !s->empty() && s->size() <= 63; };
  bool any = false;
  auto reg = [&](const std::u16string &reading, const std::u16string &notation, const char *hinshi) {
    std::vector<QELUniChar> r = buffer63(reading), n = buffer63(notation), h = buffer63(ZvPlistUTF16(hinshi));
    if (QDMRegisterWord(dic, 1, r.data(), n.data(), h.data()) == QS_Success) any = true;
  };
  if (fits(me->lastName) && fits(me->phoneticLastName))
    reg(*me->phoneticLastName, *me->lastName, "\xE5\xA7\x93");  // 姓
  if (fits(me->firstName) && fits(me->phoneticFirstName))
    reg(*me->phoneticFirstName, *me->firstName, "\xE5\x90\x8D");  // 名
  // The full name needs all four parts, and the joined texts are measured again: a last name of 40
  // units and a first name of 30 are registered singly, but their 70 together are not.
  if (me->lastName && me->firstName && me->phoneticLastName && me->phoneticFirstName) {
    std::optional<std::u16string> reading = *me->phoneticLastName + *me->phoneticFirstName;
    std::optional<std::u16string> notation = *me->lastName + *me->firstName;
    if (fits(reading) && fits(notation)) reg(*reading, *notation, "\xE4\xBA\xBA\xE5\x90\x8D");  // 人名
  }
  return any;
}

// Holds.

bool QELDictionaryManager::dictionaryIsDisableAtPath(const std::string &path) {
  std::lock_guard<std::recursive_mutex> guard(_monitor);
  std::string expanded = VoFileDefaults::pathByExpandingParameter(path);
  for (const QELDisabledDictionary &hold : _disables)
    if (hold.path() == expanded) return true;
  return false;
}

bool QELDictionaryManager::holdDictionaryAtPath(const std::string &path, uint32_t ownerHigh, uint32_t ownerLow) {
  std::lock_guard<std::recursive_mutex> guard(_monitor);
  std::string expanded = VoFileDefaults::pathByExpandingParameter(path);
  // A path has at most one hold; a second request is refused, even from the same owner.
  if (expanded.empty() || dictionaryIsDisableAtPath(expanded)) return false;
  // The hold is recorded before the entries are lent, so that a mount attempted in between already
  // finds the path blocked. It stands even when no entry uses the path.
  _disables.emplace_back(expanded, ownerHigh, ownerLow);
  watchOwner(ownerLow);
  // Keeps just the entries this hold took. Those lent to someone else before are not in the list
  // and are not given back by this owner.
  _disables.back().lent() = beginCoordinatedAccess(expanded, true);
  return true;
}

// Only the owner that took the hold can end it. A wrong owner or a path without a hold gives false
// and changes nothing.
bool QELDictionaryManager::unholdDictionaryAtPath(const std::string &path, uint32_t ownerHigh, uint32_t ownerLow) {
  std::lock_guard<std::recursive_mutex> guard(_monitor);
  auto it = std::find_if(_disables.begin(), _disables.end(),
                         [&](const QELDisabledDictionary &h) { return h.isMatchWithPath(path); });
  if (it == _disables.end() || !it->isMatchWithOwner(ownerHigh, ownerLow)) return false;
  std::string held = it->path();
  // Taken out before the erase, which destroys the hold. The hold in turn must be gone before the
  // entries come back, because mountDictionary refuses held paths.
  std::vector<QELDictionary *> lent = std::move(it->lent());
  _disables.erase(it);
  // One watch serves all holds of a process, so it ends with the last of them.
  if (std::none_of(_disables.begin(), _disables.end(),
                   [&](const QELDisabledDictionary &h) { return h.ownerLow() == ownerLow; }))
    unwatchOwner(ownerLow);
  // A hold ends no iCloud sync as a returning writer does.
  endCoordinatedAccess(lent, false);
  // Entries that joined the set for the path during the hold.
  for (size_t i = 0; i < _dictionaries.size(); ++i) {
    QELDictionary *d = _dictionaries[i].get();
    if (d->path() == held && std::find(lent.begin(), lent.end(), d) == lent.end()) mountDictionary(d);
  }
  return true;
}

void QELDictionaryManager::workspaceDidTerminateApplication(uint32_t high, uint32_t low, bool hasLow) {
  // Without a process number there is no telling whose holds to release.
  if (!hasLow || low == 0) return;
  // Works on copies, since each release erases from _disables and would upset a loop over it.
  std::vector<QELDisabledDictionary> owned;
  for (const QELDisabledDictionary &h : _disables)
    if (h.isMatchWithOwner(high, low)) owned.push_back(h);
  for (const QELDisabledDictionary &h : owned) unholdDictionaryAtPath(h.path(), high, low);
  unwatchOwner(low);
}

// The owner's exit is seen through a process descriptor on the main loop.
void QELDictionaryManager::watchOwner(uint32_t pid) {
  for (const OwnerWatch &w : _ownerWatches)
    if (w.pid == pid) return;
  // If no descriptor can be had, the hold stays in force without a watch and ends through
  // unholdDictionaryAtPath or a direct call to workspaceDidTerminateApplication.
  int fd = ZvIpcOpenProcessFd(static_cast<int>(pid));
  if (fd < 0) return;
  uint64_t source = ZvRunLoop::main().addSource(fd, POLLIN, [this, pid](short) {
    // The release is posted to a later turn of the loop, so dictionaries are not mounted from
    // inside the source's own callback.
    ZvRunLoop::main().post([this, pid] { workspaceDidTerminateApplication(0, pid); });
    // A process descriptor stays readable once the process has ended, so the source would keep
    // firing if it were left in place until the posted work ran.
    unwatchOwner(pid);
  });
  _ownerWatches.push_back({pid, fd, source});
}

void QELDictionaryManager::unwatchOwner(uint32_t pid) {
  for (auto it = _ownerWatches.begin(); it != _ownerWatches.end(); ++it) {
    if (it->pid != pid) continue;
    // The source goes before the descriptor is closed, so that the loop does not poll a number the
    // system may already have given to another file.
    ZvRunLoop::main().removeSource(it->source);
    close(it->fd);
    _ownerWatches.erase(it);
    return;
  }
}

// Status.

uint16_t QELDictionaryManager::dictionaryStatusAtPath(const std::string *path) const {
  auto bits = [](const QELDictionary &d) {
    return static_cast<uint16_t>(1 | (d.relinquished() ? 2 : 0) | (d.ubiquitySyncing() ? 4 : 0));
  };
  if (path == nullptr) {
    uint16_t status = 0;
    for (const auto &d : _dictionaries) status |= bits(*d);
    return status;
  }
  std::string expanded = VoFileDefaults::pathByExpandingParameter(*path);
  if (expanded.empty()) return 0;
  for (const auto &d : _dictionaries)
    if (d->fileSystemRepresentationPath() == expanded) return bits(*d);
  return 0;
}

bool QELDictionaryManager::userDictionaryIsLent() const {
  return std::any_of(_dictionaries.begin(), _dictionaries.end(),
                     [](const auto &d) { return d->type()._type == 2 && d->relinquished(); });
}

void QELDictionaryManager::notifyDictionaryStatusDidChange() {
  ZvPlistValue info = ZvPlistValue::dictionary();
  info.set("dictionaryStatus", ZvPlistValue::integer(dictionaryStatusAtPath(nullptr)));
  ZvDistributedNotificationCenter::defaultCenter().post(kQELRPCDictionaryStatusDidChangeNotification, info);
}

// Marks the first entry with this path as syncing and posts the new status. The entry stays
// mounted; a path that matches none changes nothing and posts nothing.
void QELDictionaryManager::ubiquitySyncingDidBegin(const std::string *path) {
  const char *op = "ubiquitySyncingDidBegin:";
  if (path == nullptr) {
    QELServerLog("%s : no file path", op);
    return;
  }
  std::string expanded = VoFileDefaults::pathByExpandingParameter(*path);
  if (expanded.empty()) {
    QELServerLog("%s : invalid file path : %s", op, path->c_str());
    return;
  }
  QELServerLog("%s : %s", op, path->c_str());
  for (const auto &d : _dictionaries) {
    if (d->fileSystemRepresentationPath() != expanded) continue;
    d->setUbiquitySyncing(true);
    notifyDictionaryStatusDidChange();
    return;
  }
}

// Counterpart of ubiquitySyncingDidBegin. The flag may already be clear, because a returning
// writer resets it as well.
void QELDictionaryManager::ubiquitySyncingDidEnd(const std::string *path) {
  const char *op = "ubiquitySyncingDidEnd:";
  if (path == nullptr) {
    QELServerLog("%s : no file path", op);
    return;
  }
  QELServerLog("%s : %s", op, path->c_str());
  std::string expanded = VoFileDefaults::pathByExpandingParameter(*path);
  if (expanded.empty()) {
    QELServerLog("%s : invalid file path : %s", op, path->c_str());
    return;
  }
  for (const auto &d : _dictionaries) {
    if (d->fileSystemRepresentationPath() != expanded) continue;
    d->setUbiquitySyncing(false);
    notifyDictionaryStatusDidChange();
    return;
  }
}

// Coordinated access.

std::vector<QELDictionary *> QELDictionaryManager::beginCoordinatedAccess(const std::string &path, bool writer) {
  std::vector<QELDictionary *> entries;
  std::string expanded = VoFileDefaults::pathByExpandingParameter(path);
  char resolved[PATH_MAX];
  std::string file = realpath(expanded.c_str(), resolved) != nullptr ? std::string(resolved) : expanded;
  for (const auto &d : _dictionaries)
    if (!d->relinquished() && !file.empty() && d->fileSystemRepresentationForRepresentedItem() == file)
      entries.push_back(d.get());
  // Lending starts after the search is complete, because it calls the delegate and the set should
  // not be walked meanwhile.
  for (QELDictionary *d : entries) {
    if (writer)
      d->relinquishPresentedItemToWriter();
    else
      d->relinquishPresentedItemToReader();
  }
  return entries;
}

void QELDictionaryManager::endCoordinatedAccess(const std::vector<QELDictionary *> &entries, bool writer) {
  // An entry may have been removed during the access, so the pointer is first compared with the
  // set and not followed until it is found there. One whose loan has already ended is passed over.
  for (QELDictionary *d : entries)
    if (contains(d) && d->relinquished()) d->reacquire(writer);
}

// Delegate.

void QELDictionaryManager::dictionaryDidBeginRelinquishment(QELDictionary *d) {
  unmountDictionary(d);
  notifyDictionaryStatusDidChange();
}

// The status is posted even if the mount was refused, for instance because the session is
// suspended, since the lent bit has changed in either case.
void QELDictionaryManager::dictionaryDidEndRelinquishment(QELDictionary *d) {
  mountDictionary(d);
  notifyDictionaryStatusDidChange();
}

void QELDictionaryManager::dictionaryDidMove(QELDictionary *d) {
  if (d->relinquished()) {
    // A file saved whole onto the path by the access that borrowed it: the entry stays the
    // same presenter, so that the end of the loan reaches it and mounts the new file.
    if (!d->pathResolvesToRepresentedItem()) d->resolveRepresentedItem();
    return;
  }
  // A different file now lies at the path, so the entry is unmounted, resolved afresh and mounted
  // again.
  unmountDictionary(d);
  if (!d->resolveRepresentedItem().empty()) mountDictionary(d);
}

// A lent entry is unmounted already. The entry remains in the set with its watch, so a file later
// renamed onto the path brings it back through dictionaryDidMove.
void QELDictionaryManager::dictionaryDeletion(QELDictionary *d) {
  if (!d->relinquished()) unmountDictionary(d);
}

// A conflict in a user dictionary is put before the user and no file is touched, since either
// version may hold words the other lacks. For other types the modification time decides, without a
// notice.
void QELDictionaryManager::dictionaryDidGainConflictVersion(QELDictionary *d, const QELFileVersion &version) {
  if (d->type()._type == 2) {
    std::string item = "file://" + d->fileSystemRepresentationForRepresentedItem();
    std::string name = splitExtension(ZvNameOf(d->path())).first;
    // Seconds since 1 January 2001.
    long long since2001 = static_cast<long long>(version.modified.tv_sec) - 978307200LL;
    char when[64] = "";
    struct tm local;
    time_t t = version.modified.tv_sec;
    if (localtime_r(&t, &local) != nullptr) strftime(when, sizeof when, "%c", &local);
    ZvPlistValue info = ZvPlistValue::dictionary();
    info.set("removeWithClick", ZvPlistValue::boolean(true));
    info.set("applicationBundleIdentifierByContentsClicked", ZvPlistValue::string("jp.pellavorni.Zorivane2.Lexwright"));
    info.set("itemRef", ZvPlistValue::string(item));
    info.set("note_id", ZvPlistValue::string(item));
    info.set("note_vers", ZvPlistValue::string(std::to_string(since2001)));
    ZvPlistValue note = ZvPlistValue::dictionary();
    note.set("title", ZvPlistValue::string(localizedString("kSTR_FoundConflict")));
    note.set("subtitle", ZvPlistValue::string(name));
    note.set("informativeText", ZvPlistValue::string(when));
    note.set("userInfo", info);
    QELServerLog("[QELDictionaryManager dictionary:didGainConflictVersion:] : %s", version.path.c_str());
    // The input method's relay keeps one notice per identifier and source.
    std::string queue = notificationQueuePath();
    if (queue.empty()) return;
    if (!VoUserNotificationCenter(queue).scheduleNotification(note, item, "jp.pellavorni.Zorivane2.QEL2Server"))
      QELServerLog("could not write %s", queue.c_str());
    return;
  }
  struct stat st;
  std::string current = d->fileSystemRepresentationForRepresentedItem();
  // The copy must be strictly newer to win; with equal times the current file stays and the copy
  // is deleted.
  if (stat(current.c_str(), &st) == 0 && earlier(st.st_mtim, version.modified)) {
    // The newer conflict version replaces the file (rename: the switch is one step).
    if (rename(version.path.c_str(), current.c_str()) != 0) {
      QELServerLog("could not replace %s", current.c_str());
      return;
    }
    // A rename is certain to survive a crash only once the folder itself has been synced.
    ZvSyncFolderOf(current);
  } else {
    unlink(version.path.c_str());
  }
}

}  // namespace qel2server
