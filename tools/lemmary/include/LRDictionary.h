// One user dictionary as the word register reaches it: searches, registrations and
// deletions are requests to the engine server, which has the user dictionary mounted for
// conversion and is the file's one writer, so a registered word is at once found by the
// next conversion. The object also presents the file to the file coordinator: while another
// process works on the file (the dictionary tool saving it) writes answer 5013 at once.
//
// Main thread only (presenter messages arrive on the main run loop).
#ifndef LR_DICTIONARY_H
#define LR_DICTIONARY_H

#include "LRRecord.h"
#include "ZvFileCoordinator.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Statuses of the word register's own.
enum : int32_t {
  kLRStatusNoPath = 42,
  kLRStatusNotFound = 212,
  kLRStatusNoServerDictionary = 205,  // not the dictionary the engine server has as user dictionary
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
  // 42 without a path, 205 for a dictionary the server does not have, else 0.
  int32_t open();
  int64_t relinquished() const { return m_relinquished.load(); }

  int32_t searchForKey(const std::u16string &key, uint16_t type, std::vector<LRRecord> *results);
  int32_t registerRecord(const LRRecord &record);
  int32_t unregisterRecord(const LRRecord &record);
  // The same; the writes answer 5013 while the file is handed over.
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
  void relinquish(const char *what, const Reacquirer &reacquirer);

  std::string m_path;
  std::string m_presentedItemURL;
  std::atomic<int64_t> m_relinquished{0};
};

#endif
