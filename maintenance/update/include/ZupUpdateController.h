// The update program's controller: the check (interactive or "-auto"), the entry list, the
// downloads, the installation on a thread of its own and the restart. The window is behind
// ZupUpdateView (Qt in the program, a recorder in tests) and the restart behind
// ZupRestarter (logind in the program).
//
// The update list's detached signature is fetched from the list's address + ".sig" once a
// check found entries; installation refuses entries without it (ZupEntryInstaller).
// Main thread, but for the installation thread, which reports to the main thread and waits.
#ifndef ZUP_UPDATE_CONTROLLER_H
#define ZUP_UPDATE_CONTROLLER_H

#include "ZupEntry.h"
#include "ZupInstallSupport.h"
#include "ZupUpdateChecker.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline constexpr const char *kZupUpdateCheckNotification = "jp.pellavorni.Zorivane2.updateCheck";
inline constexpr const char *kZupDefaultCheckURL = "https://www.pellavorni.jp/download/Zorivane2/Zorivane2_UpdateInfo.xml";
inline constexpr const char *kZupSupportURL = "https://www.pellavorni.jp/support/index.html#mac";
// The input method's queued update notice.
inline constexpr const char *kZupUpdateNoticeIdentifier = "jp.pellavorni.inputmethod.Zorivane2";
inline constexpr const char *kZupUpdateNoticeSource = "jp.pellavorni.Zorivane2.Update";

// Appends a removal request for the notice (identifier, source) to the notification queue
// "notificationQueue.plist" of the user data folder, which the input method's notice relay
// carries out; under file coordination. False when the queue cannot be written.
bool ZupQueueNoticeRemoval(const std::string &identifier, const std::string &source);

// The help page of the update program ("file://…/help/index.html#update_check"); empty
// when the page is missing.
std::string ZupHelpURL();

// The string-table key of the reason shown for a failed check (kSTR_CheckFailed…), by the
// error's domain and code.
std::string ZupCheckFailureReasonKey(const ZupError &error);

struct ZupAlert {
  std::string message, informative;
  std::vector<std::string> buttons;
  std::string supportURL;  // the address the second button carries, when any
};

class ZupUpdateView {
 public:
  virtual ~ZupUpdateView() = default;
  virtual void showCheckSheet() {}
  virtual void closeCheckSheet() {}
  virtual void setCheckProgress(bool /*indeterminate*/, double /*max*/, double /*value*/) {}
  virtual void setMessage(const std::string &) {}
  virtual void setInformation(const std::string &) {}
  virtual void setStatusText(const std::string &) {}
  virtual void reloadTable() {}
  virtual void setInstallEnabled(bool) {}
  virtual void showWindow() {}
  virtual void requestAttention(bool /*critical*/) {}
  virtual void showInstallSheet() {}
  virtual void closeInstallSheet() {}
  virtual void setInstallMessage(const std::string &) {}
  virtual void setInstallStatus(const std::string &) {}
  virtual void setInstallProgress(bool /*indeterminate*/, double /*max*/, double /*value*/) {}
  virtual bool isActive() const { return true; }
  // An alert sheet; done gets the index of the pressed button.
  virtual void showAlert(const ZupAlert &alert, std::function<void(int)> done) = 0;
  virtual void openURL(const std::string &) {}
  virtual void quit() = 0;
};

class ZupRestarter {
 public:
  virtual ~ZupRestarter() = default;
  virtual bool restartSystem(std::string *error) = 0;
  // Asks logind (org.freedesktop.login1 Manager.Reboot, interactive).
  static std::unique_ptr<ZupRestarter> logind();
};

// The release notes of a selected entry: its release-note address (https, or http on this
// machine), fetched afresh with a 60 s time-out; the entry's description as HTML when it has
// no address or the address cannot be fetched (no 2xx answer, or a page over
// kMaxSize); an empty page without an entry. A newer request replaces one that has not
// finished. Main thread.
class ZupReleaseNotes : private ZvURLDownloadDelegate {
 public:
  static constexpr uint64_t kMaxSize = 4u << 20;
  using Display = std::function<void(const std::string &html)>;
  explicit ZupReleaseNotes(Display display) : m_display(std::move(display)) {}
  ~ZupReleaseNotes() override;
  void show(const ZupEntry *entry);

 private:
  void downloadDidReceiveResponse(ZvURLDownload *, const ZvURLResponse &response) override {
    m_status = response.statusCode;
  }
  void downloadDidCreateDestination(ZvURLDownload *, const std::string &path) override { m_path = path; }
  void downloadDidReceiveData(ZvURLDownload *download, uint64_t length) override;
  void downloadDidFinish(ZvURLDownload *) override;
  void downloadDidFail(ZvURLDownload *, const ZvURLError &) override { finish(m_fallback); }
  void finish(const std::string &html);
  void clear();
  Display m_display;
  std::unique_ptr<ZvURLDownload> m_download;
  std::string m_folder, m_path, m_fallback;
  long m_status = 0;
  uint64_t m_received = 0;
};

class ZupUpdateController : private ZupUpdateCheckerDelegate, private ZupEntryDownloadDelegate, private ZupInstallDelegate {
 public:
  ZupUpdateController(ZupUpdateView *view, std::unique_ptr<ZupRestarter> restarter);
  ~ZupUpdateController() override;

  // Launch: "-auto" (any case) selects the automatic mode; then a check starts.
  void launch(const std::vector<std::string> &args);
  void checkUpdate();
  void install(bool optionKey = false);
  void atLater();
  void cancelCheck();
  void cancelInstall();
  void checkOnAll(bool on);
  // An entry's mark changed in the table.
  void markChanged() { updateButtonStatus(); }
  // Opens the help page (nothing when it is missing).
  void showHelp();
  bool applicationShouldTerminate() const { return m_status == 0; }

  int checkMode() const { return m_checkMode; }
  int status() const { return m_status; }
  bool requireRestart() const { return m_requireRestart; }
  std::vector<ZupEntry::Ptr> entries() const;
  std::string updateInfoURL() const;
  // Tests: entries as a check would find them, with the list's bytes and signature.
  void setEntriesForTesting(std::vector<ZupEntry::Ptr> entries, std::vector<uint8_t> list,
                            std::vector<uint8_t> signature);
  // Where the helper and our package installer are (defaults of ZupEntryInstaller).
  std::string helperSocketPath, packageInstallerPath;

 private:
  void updateButtonStatus();
  void updateLastCheckedDate();
  void checkAlertEnded(int button, const ZupAlert &alert);
  void startInstall();
  void installEntries();
  void didFinishInstalling();
  void didFailToInstall();
  void installSheetEnded();
  void restartSystem();
  void updateAutoCheckStatus();
  void fetchSignature();
  void entriesFound();
  void onMain(std::function<void()> block);

  void updateCheckerDidStartChecking(ZupUpdateChecker *) override;
  void updateCheckerProgressIndeterminate(ZupUpdateChecker *, bool indeterminate, double maxValue) override;
  void updateCheckerProgress(ZupUpdateChecker *, double value) override;
  void updateCheckerDidFinishChecking(ZupUpdateChecker *) override;
  void updateCheckerDidFailWithError(ZupUpdateChecker *, const ZupError &error) override;
  void entryDidBeginDownloading(ZupEntry *) override;
  void entryDidReceiveDownloadResponse(ZupEntry *) override;
  void entryDownloadProgress(ZupEntry *) override;
  void entryDidFinishDownloading(ZupEntry *) override;
  void entryDidFailToDownload(ZupEntry *) override;
  void entryDidBeginExtracting() override;
  void entryDidBeginInstalling() override;
  void entryDidFinishInstalling() override;
  void entryProgressInfo(const ZvPlistValue &info) override;

  ZupUpdateView *m_view;
  std::unique_ptr<ZupRestarter> m_restarter;
  std::unique_ptr<ZupUpdateChecker> m_checker;
  mutable std::recursive_mutex m_lock;
  std::vector<ZupEntry::Ptr> m_entries;
  ZupEntry::Ptr m_currentEntry;
  std::optional<ZupInstallError> m_failure;
  int m_checkMode = -1;
  int m_status = 0;
  bool m_requireRestart = false;
  std::vector<uint8_t> m_list, m_signature;
  std::unique_ptr<ZvURLDownload> m_signatureDownload;
  std::thread m_installThread;
};

#endif
