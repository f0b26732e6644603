// The update information check: downloads the update information from an address, makes its
// entries and keeps those that apply to this machine, one per item, the newest.
//
// Threads: a checker is started, cancelled and destroyed on the main thread; its download
// reports there and the analysis runs there. The found entries and the delegate are
// guarded by the checker's lock.
#ifndef ZUP_UPDATE_CHECKER_H
#define ZUP_UPDATE_CHECKER_H

#include "ZupEntry.h"
#include "ZvNet.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ZupUpdateChecker;

// Every call is optional.
class ZupUpdateCheckerDelegate {
 public:
  virtual ~ZupUpdateCheckerDelegate() = default;
  virtual void updateCheckerDidStartChecking(ZupUpdateChecker *) {}
  virtual void updateCheckerProgressIndeterminate(ZupUpdateChecker *, bool /*indeterminate*/, double /*maxValue*/) {}
  virtual void updateCheckerProgress(ZupUpdateChecker *, double /*value*/) {}
  virtual void updateCheckerDidFinishChecking(ZupUpdateChecker *) {}
  virtual void updateCheckerDidFailWithError(ZupUpdateChecker *, const ZupError &) {}
};

class ZupUpdateChecker : private ZvURLDownloadDelegate {
 public:
  ZupUpdateChecker() = default;
  ~ZupUpdateChecker() override;
  ZupUpdateChecker(const ZupUpdateChecker &) = delete;
  ZupUpdateChecker &operator=(const ZupUpdateChecker &) = delete;

  // Starts a check of the information at url; false when there is no address, a check is
  // under way or the download cannot start.
  bool startCheck(const std::string &url);
  std::vector<ZupEntry::Ptr> foundEntries() const;
  bool isInChecking() const { return m_checking; }
  bool isCancelled() const { return m_cancelled; }
  void cancel();
  void setDelegate(ZupUpdateCheckerDelegate *delegate);
  ZupUpdateCheckerDelegate *delegate() const;

  // Applicability of an entry to this machine.
  static bool checkEntry(const ZupEntry &entry);
  static bool checkPackageEntry(const ZupEntry &entry);
  static bool checkCopyFilesEntry(const ZupEntry &entry);
  // The date of an engine dictionary (its header's date) or of a postal dictionary (its
  // modification date); none for anything else.
  static std::optional<double> dateOfDictionaryAtPath(const std::string &path);

 private:
  void analyse();
  void downloadDidBegin(ZvURLDownload *) override;
  void downloadDidReceiveResponse(ZvURLDownload *, const ZvURLResponse &) override;
  void downloadDidCreateDestination(ZvURLDownload *, const std::string &path) override;
  void downloadDidReceiveData(ZvURLDownload *, uint64_t length) override;
  void downloadDidFinish(ZvURLDownload *) override;
  void downloadDidFail(ZvURLDownload *, const ZvURLError &) override;

  mutable std::recursive_mutex m_lock;
  ZupUpdateCheckerDelegate *m_delegate = nullptr;
  std::vector<ZupEntry::Ptr> m_found;
  std::unique_ptr<ZvURLDownload> m_download;
  std::optional<ZvURLResponse> m_response;
  std::string m_infoFile;
  int64_t m_downloadedSize = 0;
  bool m_checking = false;
  bool m_cancelled = false;
};

#endif
