/*
 * Opens addresses through xdg-open, builds the help page's address, keeps one about window, and
 * posts or withdraws two desktop notices. Both notices go through the shared notification server
 * and do nothing while it is missing or unavailable. The set-up notice spans two steps: run()
 * records the user default and starts a timer on the main run loop, and deliver() builds the
 * notice when the timer fires.
 */
#include "ZvAppCommands.h"

#include "VoCandCell.h"
#include "VoNotifier.h"
#include "VoPanels.h"
#include "VoUserNotificationServer.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "Votra/VoSpawn.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

constexpr const char *kTag = "Zorivane2";
constexpr std::chrono::seconds kCloudNoticeDelay{30};

bool hasScheme(const std::string &url) {
  for (const char *scheme : {"file:///", "https://", "http://"})
    if (url.rfind(scheme, 0) == 0) return true;
  return false;
}

}  // namespace

bool ZvOpenURL(const std::string &url) {
  if (!hasScheme(url) || url.find_first_of("\r\n") != std::string::npos) return false;
  int error = 0;
  if (VoSpawnDetached("xdg-open", url.c_str(), &error)) return true;
  // Only a failure that left an error number is logged; the caller gets false either way.
  if (error) ZvLog(ZvLogError, kTag, "cannot start xdg-open (%d)", error);
  return false;
}

std::string ZvFileURL(const std::string &path) {
  static const char *hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      url += char(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

std::string ZvHelpPageURL() {
  const std::string page = VoFileDefaults::standardDataPath() + "/help/index.html";
  struct stat st;
  if (page.empty() || page[0] != '/' || stat(page.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return ZvFileURL(page);
}

ZvAboutWindow::ZvAboutWindow(std::map<std::string, std::string> bundleInfo) : m_info(std::move(bundleInfo)) {}
// Defined here, where VoAbout is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
ZvAboutWindow::~ZvAboutWindow() = default;

bool ZvAboutWindow::show() {
  if (!m_about) m_about = std::make_unique<VoAbout>(m_info);
  m_about->showWindow();
  return m_about->window() != nullptr;
}

ZvCloudSetupNotice::~ZvCloudSetupNotice() {
  // The timer's callback holds this object's address, so it must not outlive it.
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
}

bool ZvCloudSetupNotice::run() {
  VoUserNotificationServer *relay = VoUserNotificationServer::sharedInstance();
  // Leaving here keeps the default at 0, so a later start can still show the notice once a folder
  // exists.
  if (!relay || !relay->isAvailable() || VoFileDefaults::iCloudDriveURL().empty()) return false;
  VoPreferences *defaults = VoPreferences::sharedPreferences();
  if (defaults->intForKey(kZvCloudNoticeDefault, 0) != 0) {
    const std::string id = kZvCloudNoticeIdentifier, source = kZvCloudNoticeSource;
    relay->removeUserNotificationsForIdentifier(&id, &source);
    return true;
  }
  // Set before the notice shows, so that it is shown once per user.
  defaults->setInt(kZvCloudNoticeDefault, 1);
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
  m_timer = ZvRunLoop::main().addTimer(kCloudNoticeDelay, std::chrono::milliseconds(0), [this] {
    // Cleared first, so isPending() turns false and the destructor does not remove a timer that
    // has already fired.
    m_timer = 0;
    deliver();
  });
  return true;
}

void ZvCloudSetupNotice::deliver() {
  VoUserNotificationServer *relay = VoUserNotificationServer::sharedInstance();
  // Checked again because the relay may have gone during the 30 seconds since run().
  if (!relay || !relay->isAvailable()) return;
  VoUserNotification n;
  n.soundName = "default";
  n.title = VoLocalizedUTF8("Localizable", "kICloudNotify_YouCanSetupTitle");
  n.informativeText = VoLocalizedUTF8("Localizable", "kICloudNotify_YouCanSetupMessage");
  n.userInfo = ZvPlistValue::dictionary();
  // The same source and identifier that run() passes to remove the notice at a later start; the
  // pairs must stay equal.
  n.userInfo.set("note_source", ZvPlistValue::string(kZvCloudNoticeSource));
  n.userInfo.set("note_id", ZvPlistValue::string(kZvCloudNoticeIdentifier));
  n.userInfo.set("applicationBundleIdentifierByContentsClicked", ZvPlistValue::string(kVoSettaraBundleIdentifier));
  n.userInfo.set("removeWithClick", ZvPlistValue::boolean(true));
  relay->deliverUserNotification(std::move(n));
}

void ZvLearningNotice(bool shown) {
  VoUserNotificationServer *relay = VoUserNotificationServer::sharedInstance();
  if (!relay || !relay->isAvailable()) return;
  const std::string id = kZvLearningNoticeIdentifier, source = kZvLearningNoticeSource;
  // Removal finds the notice by the identifier and source that delivery stores in userInfo below.
  if (!shown) {
    relay->removeUserNotificationsForIdentifier(&id, &source);
    return;
  }
  VoUserNotification n;
  n.title = VoLocalizedUTF8("Localizable", "kLearningNotSavedTitle");
  n.informativeText = VoLocalizedUTF8("Localizable", "kLearningNotSavedMessage");
  n.userInfo = ZvPlistValue::dictionary();
  n.userInfo.set("note_source", ZvPlistValue::string(source));
  n.userInfo.set("note_id", ZvPlistValue::string(id));
  n.userInfo.set("removeWithClick", ZvPlistValue::boolean(true));
  relay->deliverUserNotification(std::move(n));
}
