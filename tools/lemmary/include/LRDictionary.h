// One user dictionary file as the word register reaches it: the file is opened and closed
// around every search, registration and deletion, in this process through the engine
// library. The coordinated forms make every other presenter of the file (and the engine
// server, which has it mounted) let go of it for the time of the access; without file
// coordination the engine server is asked to hold the file instead.
//
// Main thread only (presenter messages arrive on the main run loop); registration also
// holds the object's lock.
#ifndef LR_DICTIONARY_H
#define LR_DICTIONARY_H

#include "LRRecord.h"
#include "ZvFileCoordinator.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QDictionary;

// Statuses of the word register's own.
enum : int32_t {
  kLRStatusException = 1,
  kLRStatusNoPath = 42,
  kLRStatusNotFound = 212,
  kLRStatusEmptyKey = 223,
  kLRStatusKeyTooLong = 224,
  kLRStatusHandedOver = 5013,
};

class LRDictionary : public ZvFilePresenter {
 public:
  // Null when the file is not a user dictionary.
  static std::shared_ptr<LRDictionary> initWithPath(const std::string &path);
  ~LRDictionary() override;
  LRDictionary(const LRDictionary &) = delete;
  LRDictionary &operator=(const LRDictionary &) = delete;

  const std::string &path() const { return m_path; }
  std::string realPath() const { return m_realPath.empty() ? m_path : m_realPath; }
  // "name (Personal)", "(Shared)", "(iCloud Drive)" or "(Other)" by the folder.
  std::u16string name() const;
  bool operator==(const LRDictionary &other) const { return m_path == other.m_path; }

  int32_t open();
  int32_t close();
  int64_t relinquished() const { return m_relinquished.load(); }

  int32_t searchForKey(const std::u16string &key, uint16_t type, std::vector<LRRecord> *results);
  int32_t registerRecord(const LRRecord &record);
  int32_t unregisterRecord(const LRRecord &record);
  int32_t coordinatedSearchForKey(const std::u16string &key, uint16_t type, std::vector<LRRecord> *results);
  int32_t coordinatedRegisterRecord(const LRRecord &record);
  int32_t coordinatedUnregisterRecord(const LRRecord &record);

  // File presenter.
  std::string presentedItemURL() const override { return m_presentedItemURL; }
  void relinquishPresentedItemToReader(const Reacquirer &reacquirer) override;
  void relinquishPresentedItemToWriter(const Reacquirer &reacquirer) override;

  // A version of the file in the cloud folder: conflicts are logged, nothing else is done.
  void presentedItemDidGainVersion(const std::string &versionPath, bool isConflict, bool isResolved);

  bool isUbiquitous() const;
  bool startDownload() const;

  // Whether the system offers file coordination (tests turn it off to take the hold path).
  static void setFileCoordinationAvailable(bool on);
  static bool fileCoordinationAvailable();

 private:
  explicit LRDictionary(const std::string &path);
  int32_t coordinated(bool writer, const std::function<int32_t()> &operation);
  int32_t held(const std::function<int32_t()> &operation);
  void relinquish(const char *what, const Reacquirer &reacquirer);

  std::string m_path;
  std::string m_presentedItemURL;
  std::string m_realPath;
  QDictionary *m_dicHandle = nullptr;
  std::atomic<int64_t> m_relinquished{0};
  std::recursive_mutex m_lock;
};

// The engine server's part in a coordinated access: it lets go of the file from begin to
// end. Nothing happens when no server runs.
class LRServerCoordination {
 public:
  LRServerCoordination(const std::string &path, bool writer);
  ~LRServerCoordination();
  LRServerCoordination(const LRServerCoordination &) = delete;
  LRServerCoordination &operator=(const LRServerCoordination &) = delete;

 private:
  int m_fd = -1;
};

// Holds through the engine server's message port (selectors 3 and 2): the server's status,
// 1 without an answer.
int32_t LRServerDisableDictionary(const std::string &path);
int32_t LRServerEnableDictionary(const std::string &path);

#endif
