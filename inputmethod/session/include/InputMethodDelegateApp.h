// The application delegate of the input-method program: start-up in order, the current
// session controller, the engine server's relaunch, the user's and the shared data folders,
// the setup assistant while its first-run setup is not done, preference changes, sleep and
// login-session changes, the mode panel and the application's own commands.
//
// What lives above this layer (windows, the update checker, the remote-input server, the
// notification relay, the setup launcher, the browser) comes in through hooks, each of which
// may be left empty. One delegate per process. Main thread only.
#ifndef INPUT_METHOD_DELEGATE_APP_H
#define INPUT_METHOD_DELEGATE_APP_H

#include "VoInputMethodDelegate.h"

#include <functional>
#include <optional>
#include <string>

// The input-mode panel as the delegate drives it.
class InputMethodModePanel {
 public:
  virtual ~InputMethodModePanel() = default;
  virtual void setMode(uint8_t mode) = 0;
  virtual void setHandWriting(bool on) = 0;
  virtual void setPrivateOn(bool on) = 0;
  // Shows the panel on a screen (none: the main screen).
  virtual void displayOnScreen(const std::optional<IMKRect> &screen) = 0;
};

struct InputMethodDelegateHooks {
  IMHost *host = nullptr;  // beeps
  // Starts the engine server; default: the process's engine (VoSessionEngine::shared()).
  std::function<bool()> launchServer;
  // Starts the setup assistant from a folder; default: the program "Zorivane2Setup" there
  // (or $ZV_SETUP_PROGRAM), detached.
  std::function<bool(const std::string &folder)> launchSetup;
  // The user's login name; default from the password database.
  std::function<std::string()> userName;
  std::function<void()> makeConnection;           // the remote-input server
  std::function<void()> startNotificationRelay;   // the user-notification relay
  // The synchronised-folder set-up notice, when no setup assistant is launched.
  std::function<void()> cloudSetupNotice;
  // Shows (true) or withdraws the notice that learning could not be saved, by the desktop's
  // notifications, never by a file (the disk may be full).
  std::function<void(bool shown)> learningNotice;
  std::function<void()> scheduleAutoCheck, suspendAutoCheck, resumeAutoCheck;  // update checker
  // Opens a web page; default `xdg-open` with the address as its one argument.
  std::function<bool(const std::string &url)> openURL;
  std::function<void()> showHelp;
  std::function<bool()> showAbout;  // false: beep
  // The input-method server's own notion of the current session (none: unknown).
  std::function<VoSessionController *()> serverCurrentController;
  std::function<VoSessionCandWindow *(VoCandListType, VoCandWindowType)> candController;
  std::function<VoSessionShortCutMenuHost *()> shortCutMenuHost;
  // The input menu and mode list (rebuilt on preference changes).
  std::function<void(const _VoPrefRec *)> updateModes, updateMenu;
  std::function<std::vector<VoMenuItem>()> inputMenu;
  InputMethodModePanel *modePanel = nullptr;
  std::string supportPage = "https://pellavorni.jp/zorivane2/support";
};

inline constexpr const char *kInputMethodSetupDomain = "jp.pellavorni.Zorivane2.Setup";
inline constexpr const char *kInputMethodSetupBundleIdentifier = "jp.pellavorni.Zorivane2.Setup";
inline constexpr const char *kInputMethodServerBundleIdentifier = "jp.pellavorni.Zorivane2.QEL2Server";

class InputMethodDelegateApp : public InputMethodDelegate {
 public:
  // Initialisation: preferences, fonts, the engine server.
  explicit InputMethodDelegateApp(InputMethodDelegateHooks hooks);
  ~InputMethodDelegateApp() override;
  static InputMethodDelegateApp *sharedInstance();

  void applicationWillFinishLaunching();
  void applicationWillTerminate();
  void setup();
  void createUserData();
  bool launchSetupIfNeeded();
  bool launchQELServer() override;

  // Notifications.
  void workspaceDidTerminateApplication(const std::string &bundleIdentifier);
  void enabledInputSourceDidChange();
  void preferecnesDidChange();
  void workspaceWillSleep();
  void workspaceDidWake();
  void workspaceSessionDidBecomeActive();
  void workspaceSessionDidResignActive();

  // The current controller.
  bool activate(VoSessionController *controller);
  bool deactivate(VoSessionController *controller);
  VoSessionController *currentController();
  void activateController(VoSessionController *c) override { activate(c); }
  void deactivateController(VoSessionController *c) override { deactivate(c); }
  void invalidateController(VoSessionController *c) override;

  bool displayInputMode(uint8_t mode, bool isHandWriting, const _VoPrefRec *pref) override;
  void displayPrivateMode(bool on, const _VoPrefRec *pref, IMKRect screen) override;
  int processCmd(VoCommandCode code, VoSessionController *controller, TextInputClient *client) override;
  bool openSupportPage();
  void showAbout();

  void updateModes(const _VoPrefRec *pref) override;
  void updateMenu(const _VoPrefRec *pref) override;
  std::vector<VoMenuItem> inputMenu() override;
  VoSessionCandWindow *candControllerForCandType(VoCandListType listType, VoCandWindowType windowType) override;
  VoSessionShortCutMenuHost *shortCutMenuHost() override;
  void learningNotSaved(bool notSaved) override;

  InputMethodDelegateHooks &hooks() { return m_hooks; }

 private:
  bool shouldShowPanel(const _VoPrefRec *pref);
  void beep();
  InputMethodDelegateHooks m_hooks;
  VoSessionController *m_currentController = nullptr;
  bool m_observing = false;
  bool m_learningNoticeShown = false;
};

#endif
