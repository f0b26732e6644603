// One user dictionary as the word register reaches it. The engine server's own user
// dictionary (the preference dictionary_User) is reached through the server's requests: the
// server is that file's one writer, so a registered word is at once found by the next
// conversion. Any other user dictionary is opened here with the engine library, around each
// operation only; the coordinated forms do so under a coordinated read or write of the
// file, during which a server that has it mounted lets it go. The object also presents the
// file to the file coordinator: while another process works on the file (the dictionary
// tool saving it) writes answer 5013 at once.
//
// Main thread only (presenter messages arrive on the main run loop).
#ifndef LR_DICTIONARY_H
#define LR_DICTIONARY_H

#include "LRRecord.h"
#include "QELDicMgr.h"
#include "ZvFileCoordinator.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Statuses of the word register's own.
enum : int32_t {
  kLRStatusException = 1,  // the engine failed on the file, or the coordinated access was not had
  kLRStatusNoPath = 42,
  kLRStatusNotFound = 212,
  kLRStatusNoServer = 31,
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
  // "name (Personal)", "(Shared)", "(iCloud Drive)" or "(Other)" by the folder.
  std::u16string name() const;
  bool operator==(const LRDictionary &other) const { return m_path == other.m_path; }

  // Whether the engine server has this file as its user dictionary (the preference
  // dictionary_User); the requests reach no other.
  bool isServerDictionary() const;
  // Whether an operation may start: 5013 while the file is handed over to another process,
  // 42 without a path; for a dictionary other than the server's, the engine's status of
  // opening the file (1 when it gives none). close() lets the file go; always 0.
  int32_t open();
  int32_t close();
  int64_t relinquished() const { return m_relinquished.load(); }

  // The plain forms open another dictionary's file with no coordination: the windows call
  // only the coordinated ones.
  int32_t searchForKey(const std::u16string &key, uint16_t type, std::vector<LRRecord> *results);
  int32_t registerRecord(const LRRecord &record);
  int32_t unregisterRecord(const LRRecord &record);
  // The same; the writes answer 5013 while the file is handed over, and another dictionary
  // is reached under a coordinated read or write (1 when that cannot be had).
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

 private:
  explicit LRDictionary(const std::string &path);
  // The context of the word requests, made again when the server changed; 0 without one.
  static uint64_t serverContext();
  int32_t word(bool registering, const LRRecord &record);
  int32_t serverSearch(const std::u16string &yomi, uint16_t type, std::vector<LRRecord> *found);
  int32_t fileSearch(const std::u16string &yomi, uint16_t type, std::vector<LRRecord> *found);
  // The operation under a coordinated read or write of the file (other dictionaries only).
  int32_t coordinated(bool writer, const std::function<int32_t()> &operation);
  const std::string &realPath() const { return m_realPath.empty() ? m_path : m_realPath; }
  void relinquish(const char *what, const Reacquirer &reacquirer);

  std::string m_path;
  std::string m_presentedItemURL;
  std::string m_realPath;  // the granted path during a coordinated access on another path
  QDictionary *m_dicHandle = nullptr;
  std::atomic<int64_t> m_relinquished{0};
};

#endif
