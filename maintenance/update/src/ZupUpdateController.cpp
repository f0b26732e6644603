/*
 * Takes the user from a check for updates through download to installation, and also shows release
 * notes for a chosen entry. A finished check fills the entry list, then the list's raw bytes and
 * its signature are gathered, because the installers need both. Downloads run one after another,
 * the end of one starting the next, and the last hands over to a worker thread that installs. That
 * thread reaches the view by way of onMain. m_status is 0 when idle, 1 while checking, 2 while
 * downloading and 3 while installing, and m_lock covers changes to the entry list.
 */
#include "ZupUpdateController.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoHelp.h"
#include "Votra/VoPreferences.h"
#include "Votra/VoUserNotificationCenter.h"
#include "ZvDistributedNotification.h"
#include "ZvHelperKit.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace {

const char *const kTag = "Zorivane2 Update";

// A file that is missing or cannot be opened gives an empty vector, the same result as an empty
// file.
std::vector<uint8_t> readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Asks logind to reboot through busctl. The b and true arguments are one D-Bus boolean, logind's
// interactive flag, which lets polkit ask the user for authorization.
class LogindRestarter : public ZupRestarter {
 public:
  bool restartSystem(std::string *error) override {
    int rc = ZvRunProgram({"/usr/bin/busctl", "call", "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Reboot", "b", "true"});
    // The caller may pass a null error. The text is a message key, not wording for the user.
    if (rc != 0 && error) *error = "kSTR_FailedToRestart";
    return rc == 0;
  }
};

// Keeps the finished download of the list's signature.
class SignatureReceiver : public ZvURLDownloadDelegate {
 public:
  // Receives the path of the downloaded file, or an empty string when the download failed.
  std::function<void(const std::string &)> finished;
  void downloadDidCreateDestination(ZvURLDownload *, const std::string &path) override { m_path = path; }
  void downloadDidFinish(ZvURLDownload *) override {
    if (finished) finished(m_path);
  }
  void downloadDidFail(ZvURLDownload *, const ZvURLError &) override {
    if (finished) finished(std::string());
  }

 private:
  std::string m_path;
};

SignatureReceiver g_signatureReceiver;

}  // namespace

std::unique_ptr<ZupRestarter> ZupRestarter::logind() { return std::make_unique<LogindRestarter>(); }

ZupUpdateController::ZupUpdateController(ZupUpdateView *view, std::unique_ptr<ZupRestarter> restarter)
    : m_view(view), m_restarter(std::move(restarter)), m_checker(std::make_unique<ZupUpdateChecker>()) {}

// The install thread uses this object and its view, so it is joined before anything is torn down.
// Destroying a std::thread that is still joinable would end the process.
ZupUpdateController::~ZupUpdateController() {
  if (m_installThread.joinable()) m_installThread.join();
  if (m_checker) m_checker->setDelegate(nullptr);
  m_signatureDownload.reset();
}

// Returns a copy of the list, so callers can loop without holding the lock. The copied pointers
// still refer to the same entries, so a status set through one is seen through the others.
std::vector<ZupEntry::Ptr> ZupUpdateController::entries() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_entries;
}

// Puts the controller in the state that follows a successful check, with no network use. Mode 0
// keeps the end of a check alert from quitting the program.
void ZupUpdateController::setEntriesForTesting(std::vector<ZupEntry::Ptr> entries, std::vector<uint8_t> list,
                                               std::vector<uint8_t> signature) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_entries = std::move(entries);
  m_list = std::move(list);
  m_signature = std::move(signature);
  m_checkMode = 0;
  m_view->reloadTable();
  updateButtonStatus();
}

// Runs the block on the main thread and returns when it has finished. On the main thread it runs
// directly, since posting and then waiting there would block the loop that has to run it. Because
// the caller waits, blocks may capture its locals by reference.
void ZupUpdateController::onMain(std::function<void()> block) {
  if (ZvRunLoop::isMainThread()) {
    block();
    return;
  }
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  ZvRunLoop::main().post([&] {
    block();
    // Set and signalled under the mutex: the waiter cannot leave wait, and so destroy the mutex
    // and condition variable on its stack, until this lock is released.
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    done.notify_one();
  });
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return finished; });
}

// Sets the check mode: 1 for an automatic run, which stays silent unless entries are found, and 2
// for a run started by hand. Mode 0 comes later, once the window with entries is shown.
void ZupUpdateController::launch(const std::vector<std::string> &args) {
  m_checkMode = 2;
  for (const std::string &a : args) {
    std::string lowered = a;
    // Makes the comparison ignore case, so -Auto and -AUTO both count as -auto. The cast to
    // unsigned char is needed because tolower is undefined for negative char values.
    for (char &c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered == "-auto") m_checkMode = 1;
  }
  ZupWakeUpdateHelper();
  checkUpdate();
}

std::string ZupUpdateController::updateInfoURL() const {
  VoPreferences prefs(kVoInputMethodDomain);
  const ZvPlistValue *v = prefs.valueForKey("update_checkURL");
  // A value that is missing, not a string or empty falls through to the built-in address.
  if (v && v->stringValue() && !v->stringValue()->empty()) return *v->stringValue();
  return kZupDefaultCheckURL;
}

// Does nothing unless idle, so a second call during a check, download or install cannot clear the
// entries in use. A check that cannot even start goes through the same failure handler as one that
// fails later.
void ZupUpdateController::checkUpdate() {
  if (!m_checker || m_status != 0) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_entries.clear();
  }
  m_view->reloadTable();
  m_checker->setDelegate(this);
  if (!m_checker->startCheck(updateInfoURL()))
    updateCheckerDidFailWithError(m_checker.get(), ZupError{kZvURLErrorDomain, kZvURLErrorBadURL, "", ""});
}

void ZupUpdateController::updateCheckerDidStartChecking(ZupUpdateChecker *) {
  m_status = 1;
  m_view->setCheckProgress(true, 0, 0);
  // An automatic run shows no sheet.
  if (m_checkMode != 1) m_view->showCheckSheet();
}

void ZupUpdateController::updateCheckerProgressIndeterminate(ZupUpdateChecker *, bool indeterminate, double maxValue) {
  m_view->setCheckProgress(indeterminate, maxValue, 0);
}

void ZupUpdateController::updateCheckerProgress(ZupUpdateChecker *, double value) {
  m_view->setCheckProgress(false, 0, value);
}

void ZupUpdateController::updateLastCheckedDate() {
  VoPreferences prefs(kVoInputMethodDomain);
  // time() counts seconds from 1970. Taking off 978307200 seconds, which is 11323 days, makes the
  // count start at the beginning of 2001 UTC.
  prefs.setValue("update_lastDate", ZvPlistValue::date(static_cast<double>(std::time(nullptr)) - 978307200.0));
  ZvDistributedNotificationCenter::defaultCenter().post(kZupUpdateCheckNotification);
}

// Ends the check at once when nothing was found. Otherwise m_status stays 1 while the signature is
// fetched, so no new check can start until entriesFound resets it.
void ZupUpdateController::updateCheckerDidFinishChecking(ZupUpdateChecker *checker) {
  updateLastCheckedDate();
  m_view->closeCheckSheet();
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_entries = checker->foundEntries();
  }
  m_view->reloadTable();
  if (entries().empty()) {
    m_status = 0;
    m_view->setMessage("kSTR_SoftwareIsLatest");
    m_view->setInformation("");
    m_view->setStatusText("");
    // With nothing to offer, an automatic run quits without an alert.
    if (m_checkMode == 1) {
      m_view->quit();
      return;
    }
    ZupAlert alert{"kSTR_SoftwareIsLatest", "kSTR_NotFoundValidUpdater",
                   {m_checkMode == 0 ? "kBTN_OK" : "kBTN_Terminate"}, ""};
    m_view->showAlert(alert, [this, alert](int button) { checkAlertEnded(button, alert); });
    return;
  }
  // Keeps the exact bytes of the list as downloaded. They go to the installer together with the
  // signature, so they must not be rebuilt from the parsed entries.
  m_list = readBytes(ZupDownloadFolder() + "/" + ZvURLSuggestedFilename(updateInfoURL()));
  // The entries show once the list's signature has arrived (or could not be had).
  fetchSignature();
}

void ZupUpdateController::entriesFound() {
  m_view->setMessage("kSTR_FoundValidUpdater");
  m_view->setInformation("");
  updateButtonStatus();
  m_status = 0;
  if (m_view->isActive()) {
    m_checkMode = 0;
    m_view->showWindow();
  } else {
    // The mode has to be read before it is reset on the next line, as the view is told whether
    // this was a run started by hand.
    m_view->requestAttention(m_checkMode != 1);
    m_checkMode = 0;
    m_view->showWindow();
  }
}

// Downloads the signature from the list's address with .sig added. A failure does not stop the
// update flow: m_signature stays empty, a warning is logged and the entries are shown all the
// same.
void ZupUpdateController::fetchSignature() {
  m_signature.clear();
  std::string url = updateInfoURL() + ".sig";
  // Replaces the callback of the one shared receiver, so just one signature download may be under
  // way at a time.
  g_signatureReceiver.finished = [this](const std::string &path) {
    if (!path.empty()) {
      m_signature = readBytes(path);
      std::remove(path.c_str());
    } else {
      ZvLog(ZvLogWarning, kTag, "the update list has no signature");
    }
    // This runs inside the download's own delegate call, so releasing the download is left to a
    // later turn of the main loop. Resetting it here would destroy the object that is still
    // calling.
    ZvRunLoop::main().post([this] {
      m_signatureDownload.reset();
      entriesFound();
    });
  };
  m_signatureDownload = std::make_unique<ZvURLDownload>(url, 60, &g_signatureReceiver);
  m_signatureDownload->setDestinationFolder(ZupDownloadFolder(), true);
  m_signatureDownload->setDeletesFileUponFailure(true);
  if (!m_signatureDownload->start()) {
    ZvLog(ZvLogWarning, kTag, "cannot fetch %s", url.c_str());
    m_signatureDownload.reset();
    entriesFound();
  }
}

// The reason of a failed check in the user's words: the network's texts are in English.
std::string ZupCheckFailureReasonKey(const ZupError &error) {
  // Cancelling comes under a different domain from the network errors, so it is tested before the
  // domain check below.
  if (error.domain == kZupCocoaErrorDomain && error.code == kZupUserCancelledError) return "kSTR_CancelledByUser";
  if (error.domain != kZvURLErrorDomain) return "kSTR_CheckFailedReasonUnknown";
  switch (error.code) {
    case kZvURLErrorCannotFindHost: return "kSTR_CheckFailedCannotFindHost";
    case kZvURLErrorCannotConnectToHost: return "kSTR_CheckFailedCannotConnect";
    case kZvURLErrorTimedOut: return "kSTR_CheckFailedTimedOut";
    case kZvURLErrorNetworkConnectionLost: return "kSTR_CheckFailedConnectionLost";
    case kZvURLErrorSecureConnectionFailed: return "kSTR_CheckFailedSecureConnection";
    case kZvURLErrorBadURL:
    case kZvURLErrorUnsupportedURL: return "kSTR_CheckFailedBadURL";
    case -1009: return "kSTR_CheckFailedNotConnected";
    default: return "kSTR_CheckFailedReasonUnknown";
  }
}

// An automatic run quits silently here. Otherwise the code picks the alert: -1100 is shown as
// being up to date, -1009 gets a plain OK, and other codes also offer the support page.
void ZupUpdateController::updateCheckerDidFailWithError(ZupUpdateChecker *, const ZupError &error) {
  m_view->setCheckProgress(false, 0, 0);
  // A check that failed is no check: the date of the last one stays.
  m_view->closeCheckSheet();
  m_status = 0;
  if (m_checkMode == 1) {
    m_view->quit();
    return;
  }
  ZupAlert alert;
  if (error.code == -1100) {
    alert = {"kSTR_SoftwareIsLatest", "kSTR_NotFoundValidUpdater", {m_checkMode == 0 ? "kBTN_OK" : "kBTN_Terminate"}, ""};
  } else if (error.code == -1009) {
    alert = {"kSTR_CheckFailed", ZupCheckFailureReasonKey(error), {"kBTN_OK"}, ""};
  } else {
    alert = {"kSTR_CheckFailed", ZupCheckFailureReasonKey(error), {"kBTN_OK", "kBTN_GotoSupportPage"}, kZupSupportURL};
  }
  m_view->showAlert(alert, [this, alert](int button) { checkAlertEnded(button, alert); });
}

// Button 1 is the second button, which exists just on the alert with a support address; the others
// carry an empty one. Mode 0 means the window is in use, so the program stays open; in the other
// modes it quits with the alert.
void ZupUpdateController::checkAlertEnded(int button, const ZupAlert &alert) {
  m_status = 0;
  if (button == 1 && !alert.supportURL.empty()) m_view->openURL(alert.supportURL);
  if (m_checkMode != 0) m_view->quit();
}

// An entry counts if it is ticked and has status 0, not yet downloaded, or 2, downloaded and
// waiting to be installed. Unless the controller is idle the loop is skipped and the button is
// disabled, so callers ending a run set m_status to 0 first.
void ZupUpdateController::updateButtonStatus() {
  bool canInstall = false, needRestart = false;
  if (m_status == 0) {
    for (const ZupEntry::Ptr &e : entries()) {
      if (!e->shouldInstall() || (e->status() != 0 && e->status() != 2)) continue;
      canInstall = true;
      needRestart |= e->requireReboot();
    }
  }
  // m_requireRestart keeps the reboot text in place after an installed entry asked for a restart,
  // even if no ticked entry needs one.
  m_view->setStatusText(needRestart || m_requireRestart ? "kSTR_RequiredReboot" : "");
  m_view->setInstallEnabled(canInstall);
}

void ZupUpdateController::checkOnAll(bool on) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const ZupEntry::Ptr &e : m_entries) e->setShouldInstall(on);
  }
  m_view->reloadTable();
  updateButtonStatus();
}

void ZupUpdateController::atLater() {
  if (applicationShouldTerminate()) m_view->quit();
}

void ZupUpdateController::cancelCheck() {
  if (m_checker) m_checker->cancel();
}

void ZupUpdateController::install(bool optionKey) {
  // A current entry means a download or installation is already running.
  if (m_currentEntry) return;
  bool confirm = false;
  for (const ZupEntry::Ptr &e : entries()) {
    // Status 4 is an installed entry, which needs no further warning about a reboot.
    if (!e->shouldInstall() || !e->requireReboot() || e->status() == 4) continue;
    confirm = true;
    if (optionKey) {
      e->deleteTemporary();
      e->deleteDownloadFiles();
    }
  }
  if (!confirm) {
    startInstall();
    return;
  }
  m_view->showAlert({"kSTR_PreInstallMessageForReboot", "", {"kBTN_Cancel", "kBTN_Install"}, ""}, [this](int button) {
    // Button 0 is Cancel and leaves everything uninstalled.
    if (button == 1) startInstall();
  });
}

// Starts the first download that is needed; entryDidFinishDownloading starts the following ones.
// With ticked entries A, B and C at status 2, 0 and 0, B is started here, its end starts C, and
// the end of C starts the install thread, which goes through the list from A.
void ZupUpdateController::startInstall() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_view->setInstallProgress(true, 0, 0);
  m_view->setInstallStatus("");
  // Clears the error of an earlier run, which installSheetEnded would otherwise show for a new
  // failure that sets none.
  m_failure.reset();
  for (const ZupEntry::Ptr &e : m_entries) {
    if (!e->shouldInstall() || e->status() != 0) continue;
    m_currentEntry = e;
    m_view->setInstallMessage("kSTR_GettingReadyForDownload");
    if (!e->startDownload(this, false)) {
      ZupError error = e->error().value_or(e->defaultDownloadError());
      m_currentEntry.reset();
      m_view->showAlert({error.description, error.recoverySuggestion, {"OK"}, ""}, [](int) {});
      return;
    }
    m_view->showInstallSheet();
    return;
  }
  m_currentEntry.reset();
  m_view->setInstallMessage("kSTR_GettingReadyForInstall");
  m_view->showInstallSheet();
  // Nothing is left to download. A null entry skips the search for the next one and goes straight
  // to installing. The call takes m_lock again while it is held here, which works because the
  // mutex is recursive.
  entryDidFinishDownloading(nullptr);
}

void ZupUpdateController::entryDidBeginDownloading(ZupEntry *entry) {
  m_status = 2;
  m_view->setInstallMessage("kSTR_DownloadingFormat:" + entry->name());
  m_view->setInstallProgress(true, 0, 0);
  m_view->setInstallStatus("");
}

void ZupUpdateController::entryDidReceiveDownloadResponse(ZupEntry *entry) {
  int64_t total = entry->totalSize();
  // A total below 1 means the size is unknown, and the bar is then indeterminate. With a total of
  // 5000 and 1250 bytes received it stands at a quarter.
  m_view->setInstallProgress(total < 1, static_cast<double>(total), static_cast<double>(entry->downloadedSize()));
}

void ZupUpdateController::entryDownloadProgress(ZupEntry *entry) {
  m_view->setInstallProgress(entry->totalSize() < 1, static_cast<double>(entry->totalSize()),
                             static_cast<double>(entry->downloadedSize()));
}

void ZupUpdateController::cancelInstall() {
  // Status 1 is a download in progress. In the later stages this call has no effect.
  if (m_currentEntry && m_currentEntry->status() == 1) m_currentEntry->cancelDownload();
}

// Looks for the next ticked entry with status 0 behind the one that just finished, and starts the
// install thread when there is none.
void ZupUpdateController::entryDidFinishDownloading(ZupEntry *entry) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (entry) {
    bool after = false;
    for (const ZupEntry::Ptr &e : m_entries) {
      if (e.get() == entry) {
        after = true;
        continue;
      }
      if (!after || !e->shouldInstall() || e->status() != 0) continue;
      m_currentEntry = e;
      e->startDownload(this, false);
      return;
    }
  }
  m_currentEntry.reset();
  // A thread that has finished its work stays joinable until joined, and assigning to a joinable
  // std::thread ends the process. This collects the thread of an earlier run.
  if (m_installThread.joinable()) m_installThread.join();
  m_installThread = std::thread([this] { installEntries(); });
}

// Copies the entry's error for the alert. m_currentEntry is left set, since installSheetEnded
// takes it as the mark of a failed run.
void ZupUpdateController::entryDidFailToDownload(ZupEntry *entry) {
  if (std::optional<ZupError> failure = entry ? entry->error() : std::nullopt) {
    const ZupError &e = *failure;
    m_failure = ZupInstallError{e.domain, e.code, e.description, e.recoverySuggestion};
  }
  m_status = 0;
  installSheetEnded();
}

// Body of the install thread. It installs the ticked entries of status 2 in list order and stops
// at the first failure. Entries installed before that stay installed, and later ones keep their
// status.
void ZupUpdateController::installEntries() {
  onMain([this] {
    m_status = 3;
    m_view->setInstallProgress(true, 0, 0);
    m_view->setInstallMessage("kSTR_GettingReadyForInstall");
    m_view->setInstallStatus("");
  });
  std::vector<uint8_t> ext(32);
  std::random_device random;
  // Fills 32 random bytes, using the low 8 bits of each number drawn. They are made once per run
  // and passed to each installer of that run.
  for (uint8_t &b : ext) b = static_cast<uint8_t>(random());
  for (const ZupEntry::Ptr &e : entries()) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      // Names the entry for the extracting and installing messages, and for installSheetEnded if
      // this one fails.
      m_currentEntry = e;
    }
    if (!e->shouldInstall() || e->status() != 2) continue;
    ZupEntryInstaller installer(e->info(), e->downloadPath(), m_list, m_signature);
    if (!helperSocketPath.empty()) installer.helperSocketPath = helperSocketPath;
    if (!packageInstallerPath.empty()) installer.packageInstallerPath = packageInstallerPath;
    onMain([&] { e->setStatus(3); });
    bool ok = installer.install(this, ext);
    onMain([&] {
      e->setStatus(installer.status());
      // Accumulates over the run: one entry that needs a reboot is enough, and a later one that
      // does not cannot clear it.
      if (ok) m_requireRestart |= installer.requireReboot();
    });
    if (!ok) {
      m_failure = installer.error().value_or(ZupInstallError{});
      // Returns with m_currentEntry still set, unlike the successful end below, which clears it.
      // That difference is how installSheetEnded tells the two apart.
      onMain([this] { didFailToInstall(); });
      return;
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_currentEntry.reset();
  }
  onMain([this] { didFinishInstalling(); });
}

void ZupUpdateController::entryDidBeginExtracting() {
  onMain([this] {
    m_view->setInstallMessage("kSTR_ExtractingFormat:" + (m_currentEntry ? m_currentEntry->name() : ""));
    m_view->setInstallProgress(true, 0, 0);
  });
}

void ZupUpdateController::entryDidBeginInstalling() {
  // The installer's callbacks may arrive on the install thread, so the view is updated through
  // onMain.
  onMain([this] {
    m_view->setInstallMessage("kSTR_InstallingFormat:" + (m_currentEntry ? m_currentEntry->name() : ""));
    m_view->setInstallProgress(false, 100, 0);
    m_view->setInstallStatus("");
  });
}

void ZupUpdateController::entryDidFinishInstalling() {}

// Both keys are optional. One that is absent or of another type leaves its part of the sheet
// unchanged. The value is measured against a bar of 100, so 40 fills two fifths.
void ZupUpdateController::entryProgressInfo(const ZvPlistValue &info) {
  onMain([&] {
    double value = 0;
    if (const ZvPlistValue *v = info.get("value"); v && v->numberValue(&value)) m_view->setInstallProgress(false, 100, value);
    if (const ZvPlistValue *s = info.get("status"); s && s->stringValue()) m_view->setInstallStatus(*s->stringValue());
  });
}

void ZupUpdateController::didFinishInstalling() {
  m_status = 0;
  m_view->setInstallProgress(false, 100, 100);
  installSheetEnded();
}

void ZupUpdateController::didFailToInstall() {
  m_status = 0;
  installSheetEnded();
}

// Common end of a run, whether it succeeded, failed to download or failed to install. A current
// entry still set at this point means failure.
void ZupUpdateController::installSheetEnded() {
  m_view->closeInstallSheet();
  m_status = 0;
  ZupEntry::Ptr failed;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    failed = m_currentEntry;
    // Clearing it lets install() be used again. The local copy keeps the entry for the error text
    // below.
    m_currentEntry.reset();
  }
  if (failed) {
    ZupError fallback = failed->defaultInstallError();
    // Without a recorded error, the entry's default install error supplies the text.
    ZupInstallError error = m_failure.value_or(
        ZupInstallError{fallback.domain, fallback.code, fallback.description, fallback.recoverySuggestion});
    updateButtonStatus();
    m_view->showAlert({error.description, error.recoverySuggestion, {"OK"}, ""}, [](int) {});
    return;
  }
  m_view->reloadTable();
  updateAutoCheckStatus();
  updateButtonStatus();
  if (m_requireRestart) {
    m_view->showAlert({"kSTR_SucceededToInstallForReboot", "", {"kSTR_RestartSystem"}, ""},
                      [this](int) { restartSystem(); });
  } else {
    m_view->showAlert({"kSTR_SucceededToInstall", "", {"kBTN_OK"}, ""}, [this](int) {
      m_view->reloadTable();
      updateButtonStatus();
    });
  }
}

void ZupUpdateController::restartSystem() {
  std::string error;
  // A missing restarter is handled as a failed restart, with no detail text.
  if (!m_restarter || !m_restarter->restartSystem(&error))
    m_view->showAlert({"kSTR_FailedToRestart", error, {"OK"}, ""}, [](int) {});
}

// One installed entry, status 4, is enough to have the update notice removed. If that cannot be
// queued it is logged and the run still counts as successful.
void ZupUpdateController::updateAutoCheckStatus() {
  bool installed = false;
  for (const ZupEntry::Ptr &e : entries()) installed |= e->status() == 4;
  if (installed && !ZupQueueNoticeRemoval(kZupUpdateNoticeIdentifier, kZupUpdateNoticeSource))
    ZvLog(ZvLogWarning, "Zorivane2 Update", "could not queue the removal of the update notice");
}

void ZupUpdateController::showHelp() {
  std::string url = ZupHelpURL();
  if (!url.empty()) m_view->openURL(url);
}

bool ZupQueueNoticeRemoval(const std::string &identifier, const std::string &source) {
  return VoUserNotificationCenter::userQueue().removeNotificationForIdentifier(identifier, source);
}

std::string ZupHelpURL() { return VoHelpURL("help/index.html", "update_check"); }

ZupReleaseNotes::~ZupReleaseNotes() { clear(); }

// Brings the object back to its idle state. The download is cancelled before its folder is
// deleted, so that it does not write into a folder being removed. The error_code form of
// remove_all reports failure without throwing, which matters because the destructor calls this.
void ZupReleaseNotes::clear() {
  if (m_download) m_download->cancel();
  m_download.reset();
  if (!m_folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
  m_folder.clear();
  m_path.clear();
  m_status = 0;
  m_received = 0;
}

// Drops whatever was shown or loading, then loads the entry's notes into a fresh temporary folder.
// The entry's own description is displayed instead when there is no address, the address is not
// allowed, or the folder or download cannot be set up. A null entry blanks the display.
void ZupReleaseNotes::show(const ZupEntry *entry) {
  clear();
  if (!entry) {
    m_display("");
    return;
  }
  // Copied now because the callbacks that may need it run later, and the entry pointer is not
  // kept.
  m_fallback = entry->updateDescription();
  const std::string url = entry->releaseNoteURL();
  if (url.empty() || !ZvURLAllowed(url)) {
    m_display(m_fallback);
    return;
  }
  std::string base = (std::filesystem::temp_directory_path() / "zv-notes-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so base holds the real folder name afterwards.
  if (!mkdtemp(base.data())) {
    m_display(m_fallback);
    return;
  }
  m_folder = base;
  m_download = std::make_unique<ZvURLDownload>(url, 60, static_cast<ZvURLDownloadDelegate *>(this));
  m_download->setDestinationFolder(m_folder, true);
  m_download->setDeletesFileUponFailure(true);
  if (!m_download->start()) {
    clear();
    m_display(m_fallback);
  }
}

// Adds up the pieces received. A total of exactly kMaxSize is accepted; one byte more stops the
// download and shows the fallback text.
void ZupReleaseNotes::downloadDidReceiveData(ZvURLDownload *download, uint64_t length) {
  m_received += length;
  if (m_received <= kMaxSize) return;
  download->cancel();  // nothing more is written or heard
  finish(m_fallback);
}

void ZupReleaseNotes::downloadDidFinish(ZvURLDownload *) {
  std::string html = m_fallback;
  // A reply outside 200 to 299, such as a 404 page, is not shown as notes, and neither is a file
  // that cannot be opened. In both cases the fallback stays.
  if (m_status >= 200 && m_status < 300) {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (in.good() || in.eof()) html = text.str();
  }
  finish(html);
}

// Moves the download into a posted block that does nothing but hold it until the main loop has run
// it. The shared_ptr makes that block copyable, which a captured unique_ptr would not. The folder
// can go before the text is displayed, since html is already in memory.
void ZupReleaseNotes::finish(const std::string &html) {
  // The download is released after its own callback.
  ZvRunLoop::main().post([keep = std::shared_ptr<ZvURLDownload>(std::move(m_download))] {});
  std::error_code ec;
  std::filesystem::remove_all(m_folder, ec);
  m_folder.clear();
  m_display(html);
}
