// The server's dictionary set: one list of dictionary files, each with its mount type,
// mounted into every live context; holds placed by editing tools; status bits and their
// distributed notification; the file presenter of each entry (coordinated access by our
// tools, over the server's object connection or through ZvFileCoordinator; moves and
// deletions through inotify, conflict versions kept beside the file). A file is let go and
// taken back one way: the entry's presenter relinquishes and reacquires it, whether another
// process coordinates an access through ZvFileCoordinator or a tool holds it.
// Main thread only.
#ifndef QEL2SERVER_QELDICTIONARYMANAGER_H
#define QEL2SERVER_QELDICTIONARYMANAGER_H

#include "QELConvert.h"
#include "ZvFileCoordinator.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ZvPlistValue;

namespace qel2server {

struct QELEngineCalls;
class QELContext;
class QELPropertyManager;
class QELDictionary;

inline constexpr const char *kQELSyncDidBegin = "jp.pellavorni.Zorivane.iCloud.syncDidBegin";
inline constexpr const char *kQELSyncDidEnd = "jp.pellavorni.Zorivane.iCloud.syncDidEnd";

// Mount type: _type in the low 16 bits, the engine's mount selector in the high 16 bits.
struct QELDicMountType {
  uint16_t _type = 0;
  uint16_t _option = 0;
  static QELDicMountType from(uint32_t v) { return {static_cast<uint16_t>(v & 0xFFFF), static_cast<uint16_t>(v >> 16)}; }
  uint32_t value() const { return static_cast<uint32_t>(_type) | (static_cast<uint32_t>(_option) << 16); }
};

// A conflict version: "name (conflict N).ext" beside the file; resolved by removing it.
struct QELFileVersion {
  std::string path;
  struct timespec modified {};
  bool conflict = true;
};

class QELDictionaryDelegate {
 public:
  virtual ~QELDictionaryDelegate() = default;
  virtual void dictionaryDidBeginRelinquishment(QELDictionary *dictionary) = 0;
  virtual void dictionaryDidEndRelinquishment(QELDictionary *dictionary) = 0;
  virtual void dictionaryDidMove(QELDictionary *dictionary) = 0;
  virtual void dictionaryDeletion(QELDictionary *dictionary) = 0;
  virtual void dictionaryDidGainConflictVersion(QELDictionary *dictionary, const QELFileVersion &version) = 0;
};

// One entry of the set: a file with its mount type, presenting it while in the set. It is
// registered with ZvFileCoordinator, so that another process's coordinated read or write of
// the file unmounts it for the span of the access; moves, deletions and conflict versions
// come from its own folder watch.
class QELDictionary : public ZvFilePresenter {
 public:
  QELDictionary(std::string path, uint32_t mountType);
  ~QELDictionary() override;
  QELDictionary(const QELDictionary &) = delete;
  QELDictionary &operator=(const QELDictionary &) = delete;

  bool isEqual(const QELDictionary &other) const;
  const std::string &path() const { return _path; }
  const std::string &fileSystemRepresentationPath() const { return _path; }
  // The presented file (symbolic links resolved), empty while not presenting.
  const std::string &fileSystemRepresentationForRepresentedItem() const { return _representedItem; }
  uint32_t mountType() const { return _mountType.value(); }
  QELDicMountType type() const { return _mountType; }

  QELDictionaryDelegate *delegate() const { return _delegate; }
  void setDelegate(QELDictionaryDelegate *delegate);
  bool relinquished() const { return _relinquished; }
  void setRelinquished(bool on);
  bool suspended() const { return _suspended; }
  void setSuspended(bool on);
  bool ubiquitySyncing() const { return _ubiquitySyncing; }
  void setUbiquitySyncing(bool on);

  std::string resolveRepresentedItem();
  // Whether the path still resolves to the presented file (a file renamed onto the path
  // keeps it: only a changed link or folder moves the entry).
  bool pathResolvesToRepresentedItem() const;
  void invalidateRepresentedItem();

  // Coordinated access by another process: the reacquirer ends it.
  void relinquishPresentedItemToReader();
  void relinquishPresentedItemToWriter();
  void reacquire(bool writer);
  // The same through ZvFileCoordinator (an entry relinquished already lends nothing more).
  std::string presentedItemURL() const override { return _representedItem; }
  void relinquishPresentedItemToReader(const Reacquirer &reacquirer) override;
  void relinquishPresentedItemToWriter(const Reacquirer &reacquirer) override;
  // Deletions and moves reach the entry through its own folder watch (below).
  void accommodatePresentedItemDeletion(const std::function<void(int)> &handler) override { handler(0); }
  // Reports of the folder watch.
  void accommodatePresentedItemDeletion();
  void presentedItemDidMove();
  void presentedItemDidGainVersion(const QELFileVersion &version);

  bool isUbiquitousItem() const { return false; }
  bool localItemIsValid() const { return true; }
  bool checkUnresolvedConflictVersion();
  // The conflict versions beside the presented file, in name order.
  std::vector<QELFileVersion> otherVersions() const;

 private:
  void folderChanged(const std::string &name, uint32_t mask);
  void relinquishThroughCoordinator(bool writer, const Reacquirer &reacquirer);

  QELDictionaryDelegate *_delegate = nullptr;
  std::string _path;
  std::string _representedItem;
  QELDicMountType _mountType;
  bool _relinquished = false;
  bool _suspended = false;
  bool _ubiquitySyncing = false;
  uint64_t _watch = 0;
  bool _coordinated = false;  // registered with ZvFileCoordinator
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::recursive_mutex _monitor;
};

// A hold placed by an editing tool: the expanded path, the owner process and the entries
// it made relinquish the file.
class QELDisabledDictionary {
 public:
  QELDisabledDictionary(std::string path, uint32_t ownerHigh, uint32_t ownerLow)
      : _path(std::move(path)), _ownerHigh(ownerHigh), _ownerLow(ownerLow) {}
  const std::string &path() const { return _path; }
  bool isMatchWithPath(const std::string &path) const;
  bool isMatchWithOwner(uint32_t high, uint32_t low) const { return high == _ownerHigh && low == _ownerLow; }
  uint32_t ownerLow() const { return _ownerLow; }
  uint32_t ownerHigh() const { return _ownerHigh; }
  std::vector<QELDictionary *> &lent() { return _lent; }

 private:
  std::string _path;
  uint32_t _ownerHigh, _ownerLow;
  std::vector<QELDictionary *> _lent;
};

// The login session's switches, as the workspace reports them (main thread).
class QELWorkspaceSessions {
 public:
  virtual ~QELWorkspaceSessions() = default;
  // Replaces earlier handlers; null ones remove.
  virtual void observe(std::function<void()> becameActive, std::function<void()> resignedActive) = 0;
};

// The server's view the manager works through.
struct QELDictionaryHost {
  const QELEngineCalls *engine = nullptr;
  std::function<std::vector<QELContext *>()> contexts;  // live contexts, in the server's order
  const QELPropertyManager *propManager = nullptr;
  QELWorkspaceSessions *sessions = nullptr;
};

class QELDictionaryManager : public QELDictionaryDelegate {
 public:
  // Loads the grammar and field dictionaries, creates the default dictionaries, builds the
  // set and observes the synchronisation notifications.
  explicit QELDictionaryManager(QELDictionaryHost host);
  ~QELDictionaryManager() override;

  static const char *preferenceKeyForMountType(uint32_t mountType);
  static uint32_t mountTypeForPreferenceKey(const std::string &key);
  static std::string defaultValueForPreferenceKey(const std::string &key);
  static std::string builtInPath(const char *name);
  static std::string defaultUserDictionary();
  static std::string sharedUserDictionaryName();

  void setupDictionaries();
  void setupDictForMountType(uint32_t mountType);
  void setupDictForPreferenceKey(const std::string &key);
  void _setupDict(const ZvPlistValue *value, uint32_t mountType);
  void addDictionary(std::unique_ptr<QELDictionary> dictionary);
  void removeDictionary(QELDictionary *dictionary);
  void removeDictionariesForMountType(uint32_t mountType);
  void removeDictionariesForPreferenceKey(const std::string &key);
  void removeAllDictionaries();
  const std::vector<std::unique_ptr<QELDictionary>> &dictionaries() const { return _dictionaries; }

  void mountDictionariesForContext(QELContext *context);
  void mountDictionary(QELDictionary *dictionary);
  void unmountDictionary(QELDictionary *dictionary);
  void mountDictForMountType(uint32_t mountType, QELContext *context);
  void unmountDictForMountType(uint32_t mountType, QELContext *context);

  // key: the changed key, or null for a change of everything.
  void preferencesDidChange(const std::string *key);
  void workspaceSessionDidBecomeActive();
  void workspaceSessionDidResignActive();

  void createDefaultDictionaries();
  bool registerAddressMe(QDictionary *dic);

  // Holds (owner: high and low word; here the low word is the owner's process id). A hold
  // makes the path's entries relinquish the file as for a coordinated write; its release
  // reacquires them. Entries joining the set for a held path stay unmounted till then.
  bool dictionaryIsDisableAtPath(const std::string &path);
  bool holdDictionaryAtPath(const std::string &path, uint32_t ownerHigh, uint32_t ownerLow);
  bool unholdDictionaryAtPath(const std::string &path, uint32_t ownerHigh, uint32_t ownerLow);
  void workspaceDidTerminateApplication(uint32_t high, uint32_t low, bool hasLow = true);
  const std::vector<QELDisabledDictionary> &disables() const { return _disables; }

  // Status bits: 1 in the set, 2 relinquished, 4 syncing; path null: over the whole set.
  uint16_t dictionaryStatusAtPath(const std::string *path) const;
  // Whether the user dictionary (mount type 2) is lent to another process's access now: a
  // word request then finds no dictionary for a while.
  bool userDictionaryIsLent() const;
  void notifyDictionaryStatusDidChange();
  void ubiquitySyncingDidBegin(const std::string *path);
  void ubiquitySyncingDidEnd(const std::string *path);

  // Every entry presenting the file (symbolic links resolved) and not lent already
  // relinquishes it as to a coordinated reader or writer; the answer lists them for the
  // matching end. Holds take and give back their file this way.
  std::vector<QELDictionary *> beginCoordinatedAccess(const std::string &path, bool writer);
  void endCoordinatedAccess(const std::vector<QELDictionary *> &entries, bool writer);

  // Delegate.
  void dictionaryDidBeginRelinquishment(QELDictionary *dictionary) override;
  void dictionaryDidEndRelinquishment(QELDictionary *dictionary) override;
  void dictionaryDidMove(QELDictionary *dictionary) override;
  void dictionaryDeletion(QELDictionary *dictionary) override;
  void dictionaryDidGainConflictVersion(QELDictionary *dictionary, const QELFileVersion &version) override;

  // The file the user-dictionary conflict notifications are queued in.
  static std::string notificationQueuePath();
  // A user's file that cannot be read (status), moved aside to copy (empty: left in place),
  // told to the user through the relay's queue (one notice per file).
  static void noticeUnreadableFile(const std::string &path, const std::string &copy, int status);

 private:
  bool contains(const QELDictionary *dictionary) const;
  QELStatus mountIn(QELContext *context, const QELDictionary &d, const std::string &file);
  void unmountIn(QELContext *context, const QELDictionary &d);
  void watchOwner(uint32_t pid);
  void unwatchOwner(uint32_t pid);
  // A dictionary the engine would not mount in a new context: logged and told once per file
  // state; a damaged one of the user's own moved aside (a new default user dictionary is
  // made and mounted in its place). The mount's status afterwards.
  QELStatus mountFailed(QELContext *context, const QELDictionary &d, const std::string &file, QELStatus status);

  QELDictionaryHost _host;
  std::vector<std::unique_ptr<QELDictionary>> _dictionaries;
  std::vector<QELDisabledDictionary> _disables;
  std::recursive_mutex _monitor;
  uint64_t _syncBegin = 0, _syncEnd = 0;
  struct OwnerWatch {
    uint32_t pid;
    int fd;
    uint64_t source;
  };
  std::vector<OwnerWatch> _ownerWatches;
  std::set<std::string> _reportedMounts;  // path, status and file state of each failure told
};

}  // namespace qel2server

#endif
