/*
 * Ties the session controllers to the host process: it starts the engine server, prepares the
 * user's folders, follows preference changes and tracks the current controller. Most effects pass
 * through the optional callbacks in m_hooks, and an absent one means a skipped step, an empty
 * answer or a built-in default. Construction loads preferences and launches the server;
 * applicationWillFinishLaunching then runs setup, makes folders and registers observers, which the
 * destructor removes. Controllers report through activate and deactivate, and the pointer these
 * keep is the fallback behind currentController, which the mode panel and the preference handler
 * consult.
 */
#include "InputMethodDelegateApp.h"

#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "Votra/VoSpawn.h"
#include "VoKeys.h"
#include "VoPref.h"
#include "VoSessionController.h"
#include "VoSessionEngine.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

constexpr const char *kTag = "Zorivane2";
InputMethodDelegateApp *gShared = nullptr;


// An account without a password entry gives an empty name, and launchSetupIfNeeded then does not
// start the setup program.
std::string defaultUserName() {
  struct passwd *pw = getpwuid(getuid());
  return pw && pw->pw_name ? pw->pw_name : std::string();
}

bool defaultLaunchSetup(const std::string &folder) {
  const char *env = getenv("ZV_SETUP_PROGRAM");
  // The environment may name another setup program, but only by an absolute path; a relative value
  // falls back to the folder.
  std::string program = env && env[0] == '/' ? env : folder + "/Zorivane2Setup";  // the setup program in the programs folder
  if (access(program.c_str(), X_OK) != 0) return false;
  return VoSpawnDetached(program, nullptr);
}

// Creates a folder with its parents; answers whether it exists afterwards.
bool makeFolder(const std::string &path, mode_t mode) {
  std::error_code ec;
  std::filesystem::path p(path);
  // A folder that already exists returns here, so its mode is left as it was.
  if (std::filesystem::is_directory(p, ec)) return true;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  chmod(path.c_str(), mode);  // past the umask
  return true;
}

}  // namespace

InputMethodDelegateApp::InputMethodDelegateApp(InputMethodDelegateHooks hooks) : m_hooks(std::move(hooks)) {
  // The first instance becomes the shared one. Later instances leave the pointer alone, and the
  // destructor clears it only when it still points to the object being destroyed.
  if (!gShared) gShared = this;
  m_currentController = nullptr;
  VoPrefInit();
  launchQELServer();
}

InputMethodDelegateApp::~InputMethodDelegateApp() {
  // The observers capture this, so they must be gone before the object is.
  applicationWillTerminate();
  if (gShared == this) gShared = nullptr;
}

InputMethodDelegateApp *InputMethodDelegateApp::sharedInstance() { return gShared; }

void InputMethodDelegateApp::applicationWillFinishLaunching() {
  setup();
  createUserData();
  VoKeysInit();
  ZvNotificationCenter &center = ZvNotificationCenter::defaultCenter();
  // When the connection to the engine server is reported invalid, the server is launched again, so
  // a lost server does not end conversion for the whole login.
  center.addObserver(this, kQELRPCInvalidationNotification, nullptr, [this](const ZvNotification &) {
    launchQELServer();
  });
  center.addObserver(this, kVoPreferencesDidChangeNotification, nullptr,
                     [this](const ZvNotification &) { preferecnesDidChange(); });
  m_observing = true;
}

void InputMethodDelegateApp::applicationWillTerminate() {
  // The flag makes a second call harmless: the host may call this at quit and the destructor calls
  // it again.
  if (m_observing) {
    ZvNotificationCenter::defaultCenter().removeObserver(this);
    m_observing = false;
  }
}

void InputMethodDelegateApp::setup() {
  // The result is ignored on purpose of order alone: connection, relay and automatic checks start
  // whether or not the setup program was launched. The test for the user's data folder also comes
  // before createUserData makes any folders.
  launchSetupIfNeeded();
  if (m_hooks.makeConnection) m_hooks.makeConnection();
  if (m_hooks.startNotificationRelay) m_hooks.startNotificationRelay();
  if (m_hooks.scheduleAutoCheck) m_hooks.scheduleAutoCheck();
}

void InputMethodDelegateApp::createUserData() {
  for (const std::string &path : {VoFileDefaults::userKeySettings(), VoFileDefaults::userRomajiSettings(),
                                  VoFileDefaults::userPreferences()}) {
    // The user's own folders, private; their parents too when we make them.
    std::error_code ec;
    std::filesystem::path p(path);
    std::vector<std::filesystem::path> missing;
    // Walks upwards and collects what is missing, deepest first. With only /a present, /a/b/c
    // gives c then b, and the reverse loop below makes b before c. The root is its own parent, so
    // the check inside ends the walk there.
    for (auto q = p; !q.empty() && !std::filesystem::exists(q, ec); q = q.parent_path()) {
      missing.push_back(q);
      if (q == q.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      // Only a folder made at this moment gets its mode set; one that appeared meanwhile keeps its
      // own.
      if (mkdir(it->c_str(), 0700) == 0) chmod(it->c_str(), 0700);
    }
  }
  // Shared folders: everyone may add files, only a file's owner may remove or replace it.
  constexpr mode_t kShared = 01777;
  for (const std::string &path : {VoFileDefaults::sharedDataPath(), VoFileDefaults::sharedDictionaries(),
                                  VoFileDefaults::sharedKeySettings(), VoFileDefaults::sharedRomajiSettings(),
                                  VoFileDefaults::sharedPreferences()}) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      makeFolder(path, kShared);
    } else if (S_ISDIR(st.st_mode) && (st.st_mode & kShared) != kShared) {
      // Bits are added and never taken away: 0755 becomes 01777, and 02755 becomes 03777 with its
      // set-group bit kept. The result is not checked, so a folder owned by another user simply
      // stays as it is.
      chmod(path.c_str(), (st.st_mode & 07777) | kShared);
    }
  }
}

// Answers true only when the setup program was started. False covers both a failed launch and a
// setup that is not needed.
bool InputMethodDelegateApp::launchSetupIfNeeded() {
  std::error_code ec;
  const bool dataMissing = !std::filesystem::is_directory(VoFileDefaults::userDataPath(), ec);
  VoPreferences setupPrefs(kInputMethodSetupDomain);
  setupPrefs.reload();
  // The status is kept in the setup program's own preference domain. A missing value counts as not
  // done.
  const bool done = setupPrefs.boolForKey("setup_status", false);
  const std::string user = m_hooks.userName ? m_hooks.userName() : defaultUserName();
  // Either a missing data folder or an unfinished setup is enough, but the user must be a real
  // one: _mbsetupuser is the account macOS uses for its own Setup Assistant. When the condition
  // fails for any of these reasons, control goes on to the cloud notice below.
  if ((dataMissing || !done) && !user.empty() && user != "_mbsetupuser") {
    ZvLog(ZvLogInfo, kTag, "setup for \"%s\"", user.c_str());
    auto launch = m_hooks.launchSetup ? m_hooks.launchSetup : defaultLaunchSetup;
    if (launch(VoFileDefaults::standardDataPath())) return true;
    ZvLog(ZvLogError, kTag, "could not launch Zorivane2 Setup");
    return false;
  }
  if (m_hooks.cloudSetupNotice) m_hooks.cloudSetupNotice();
  return false;
}

void InputMethodDelegateApp::learningNotSaved(bool notSaved) {
  // Repeated reports of the same state stop here, so the log line and the notice appear once per
  // change. The hook is also called with false, which lets the host take the notice back.
  if (notSaved == m_learningNoticeShown) return;
  m_learningNoticeShown = notSaved;
  if (notSaved) ZvLog(ZvLogError, kTag, "the engine server could not save learning");
  if (m_hooks.learningNotice) m_hooks.learningNotice(notSaved);
}

// Reached from the constructor, from the invalidation observer and when the server application
// terminates. A failure is logged and returned, not retried here.
bool InputMethodDelegateApp::launchQELServer() {
  bool ok = m_hooks.launchServer ? m_hooks.launchServer() : VoSessionEngine::shared().launchServer();
  if (!ok) ZvLog(ZvLogError, kTag, "launchQELServer is failed");
  return ok;
}

void InputMethodDelegateApp::workspaceDidTerminateApplication(const std::string &bundleIdentifier) {
  if (bundleIdentifier == kInputMethodServerBundleIdentifier) launchQELServer();
}

void InputMethodDelegateApp::enabledInputSourceDidChange() { VoSessionController::setNeedsOverwriteKeyboard(); }

void InputMethodDelegateApp::preferecnesDidChange() {
  const _VoPrefRec *p = VoGetPref();
  VoSessionController::setNeedsOverwriteKeyboard();
  // The mark set above is static and needs no controller; the current controller, if there is one,
  // takes the new settings at once instead of waiting for its next activation.
  if (VoSessionController *c = currentController()) {
    c->overwriteKeyboard(true);
    c->updateCapslockState(c->targetClient());
    c->setupInputMode(c->targetClient());
  }
  updateModes(p);
  updateMenu(p);
  // The new preferences may have changed the check settings, so the schedule is made afresh.
  if (m_hooks.scheduleAutoCheck) m_hooks.scheduleAutoCheck();
}

void InputMethodDelegateApp::workspaceWillSleep() {
  if (m_hooks.suspendAutoCheck) m_hooks.suspendAutoCheck();
}
void InputMethodDelegateApp::workspaceDidWake() {
  if (m_hooks.resumeAutoCheck) m_hooks.resumeAutoCheck();
}
// Checks run while the user works in this login session: resume when it becomes active,
// suspend when it resigns.
void InputMethodDelegateApp::workspaceSessionDidBecomeActive() {
  if (m_hooks.resumeAutoCheck) m_hooks.resumeAutoCheck();
}
void InputMethodDelegateApp::workspaceSessionDidResignActive() {
  if (m_hooks.suspendAutoCheck) m_hooks.suspendAutoCheck();
}

bool InputMethodDelegateApp::activate(VoSessionController *c) {
  // Marked even when the same controller is activated again, which the next line otherwise treats
  // as nothing to do.
  VoSessionController::setNeedsOverwriteKeyboard();
  if (c == m_currentController) return true;
  // The pointer is set before the callback, so code run from becomeCurrentController already sees
  // c as current. That callback may activate or deactivate in turn, hence the comparison in the
  // return value. The previous controller is not told to resign here.
  m_currentController = c;
  if (c) c->becomeCurrentController();
  return m_currentController == c;
}

bool InputMethodDelegateApp::deactivate(VoSessionController *c) {
  // A late deactivate is refused: if A was current and B has been activated since, deactivating A
  // answers false and B stays current.
  if (c != m_currentController) return false;
  m_currentController = nullptr;
  if (c) c->resignCurrentController();
  return true;
}

VoSessionController *InputMethodDelegateApp::currentController() {
  // The server's answer wins over the pointer kept here; a difference between them is only logged.
  if (m_hooks.serverCurrentController) {
    if (VoSessionController *c = m_hooks.serverCurrentController()) {
      if (c != m_currentController) ZvLog(ZvLogWarning, kTag, "activate/deactivate is not balanced");
      return c;
    }
  }
  return m_currentController;
}

void InputMethodDelegateApp::invalidateController(VoSessionController *c) {
  // Forgets the pointer without calling resignCurrentController, so nothing is called on the
  // controller itself.
  if (c == m_currentController) m_currentController = nullptr;
}

bool InputMethodDelegateApp::shouldShowPanel(const _VoPrefRec *pref) {
  if (!m_hooks.modePanel) return false;
  // Callers may pass null to mean the preferences in force.
  const _VoPrefRec *p = pref ? pref : VoGetPref();
  if (p->indicateInputMode == kVoPrefIndicateAlways) return true;
  if (p->indicateInputMode == kVoPrefIndicateFullscreen) {
    VoSessionController *c = currentController();
    return c && c->isFullscreen();
  }
  return false;
}

bool InputMethodDelegateApp::displayInputMode(uint8_t mode, bool isHandWriting, const _VoPrefRec *pref) {
  if (!m_hooks.modePanel) return false;
  // The panel learns the mode even when it will not be shown, so its state is current the next
  // time it appears.
  m_hooks.modePanel->setMode(mode);
  m_hooks.modePanel->setHandWriting(isHandWriting);
  if (!shouldShowPanel(pref)) return false;
  m_hooks.modePanel->displayOnScreen(std::nullopt);
  return true;
}

void InputMethodDelegateApp::displayPrivateMode(bool on, const _VoPrefRec *pref, IMKRect screen) {
  if (!shouldShowPanel(pref)) return;
  m_hooks.modePanel->setPrivateOn(on);
  // This replaces the mode held by the panel until displayInputMode sets one again. Unlike there,
  // the panel is left untouched when it is not to be shown.
  m_hooks.modePanel->setMode(255);
  m_hooks.modePanel->displayOnScreen(screen.isEmpty() ? std::nullopt : std::optional<IMKRect>(screen));
}

int InputMethodDelegateApp::processCmd(VoCommandCode code, VoSessionController *, TextInputClient *) {
  switch (code) {
    // Done is returned even if the page could not be opened; openSupportPage has its own beep for
    // an address it refuses.
    case kVoCmdSupport: openSupportPage(); return kVoCmdResultDone;
    case kVoCmdHelp: if (m_hooks.showHelp) m_hooks.showHelp(); return kVoCmdResultDone;
    case kVoCmdAbout: showAbout(); return kVoCmdResultDone;
    default: return kVoCmdResultNotHandled;
  }
}

bool InputMethodDelegateApp::openSupportPage() {
  const std::string &url = m_hooks.supportPage;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. Other schemes never reach the opener.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
    beep();
    return false;
  }
  if (m_hooks.openURL) return m_hooks.openURL(url);
  return VoSpawnDetached("xdg-open", url.c_str());
}

void InputMethodDelegateApp::showAbout() {
  if (!m_hooks.showAbout || !m_hooks.showAbout()) beep();
}

void InputMethodDelegateApp::updateModes(const _VoPrefRec *pref) {
  if (m_hooks.updateModes) m_hooks.updateModes(pref);
}
void InputMethodDelegateApp::updateMenu(const _VoPrefRec *pref) {
  if (m_hooks.updateMenu) m_hooks.updateMenu(pref);
}
std::vector<VoMenuItem> InputMethodDelegateApp::inputMenu() {
  return m_hooks.inputMenu ? m_hooks.inputMenu() : std::vector<VoMenuItem>();
}
VoSessionCandWindow *InputMethodDelegateApp::candControllerForCandType(VoCandListType listType,
                                                                       VoCandWindowType windowType) {
  // Null is a normal answer without a hook, and resetCandWindow checks for it.
  return m_hooks.candController ? m_hooks.candController(listType, windowType) : nullptr;
}
VoSessionShortCutMenuHost *InputMethodDelegateApp::shortCutMenuHost() {
  return m_hooks.shortCutMenuHost ? m_hooks.shortCutMenuHost() : nullptr;
}

void InputMethodDelegateApp::beep() {
  if (m_hooks.host) m_hooks.host->beep();
}
