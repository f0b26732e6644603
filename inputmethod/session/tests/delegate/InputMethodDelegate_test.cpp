/*
 * These tests run the application delegate with its outside effects replaced by hooks that count
 * or record. Each test builds a delegate from hooks(), calls the entry points the system would
 * call or posts a notification, and reads the recorded results back from the fixture. The
 * constructor already launches the engine server, so counts begin at 1 and not at 0. The engine
 * fake, the input mode, the notification centre and the environment are shared by the process,
 * which is why the fixture resets what it touches before and after each test.
 */
#include "FakeQELRPC.h"
#include "IMK/IMKFakeClient.h"
#include "InputMethodDelegateApp.h"
#include "ModelKeyScript.h"
#include "VoSessionController.h"
#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace {

// The delegate tells a controller that it became or stopped being current through these two
// overrides. Counting the calls shows repeated activations that the return values alone would
// hide.
class CountingController : public VoSessionController {
 public:
  using VoSessionController::VoSessionController;
  void activateShortCutMenu() override { ++becameCurrent; }
  void deactivateShortCutMenu() override { ++resigned; }
  int becameCurrent = 0, resigned = 0;
};

// Keeps the last value given to each setter and counts the displays separately, so a test can tell
// a panel that was updated from one that was also shown.
class Panel : public InputMethodModePanel {
 public:
  void setMode(uint8_t m) override { mode = m; }
  void setHandWriting(bool on) override { handWriting = on; }
  void setPrivateOn(bool on) override { privateOn = on; }
  void displayOnScreen(const std::optional<IMKRect> &) override { ++shown; }
  uint8_t mode = 0;
  bool handWriting = false, privateOn = false;
  int shown = 0;
};

mode_t modeOf(const std::string &path) {
  // Zero-initialised, so a failed stat returns mode 0 besides failing the expectation, not a
  // leftover value.
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // The mask keeps the setuid, setgid and sticky bits along with the permissions. With 0777 the
  // checks for 01777 and 03777 could not work.
  return st.st_mode & 07777;
}

class DelegateTest : public modeltest::SessionTest {
 protected:
  void SetUp() override {
    modeltest::SessionTest::SetUp();
    // The three variables move the user, configuration and shared folders below the test's home,
    // so createUserData() changes modes there and not in the real folders. They must be set before
    // a delegate is built.
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("ZORIVANE2_SHARED_DIR", (home + "/shared/Zorivane2").c_str(), 1);
    FakeQELRPC::shared().reset();
    VoResetSharedInputMode();
  }
  void TearDown() override {
    FakeQELRPC::shared().reset();
    VoResetSharedInputMode();
    unsetenv("ZORIVANE2_SHARED_DIR");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    // The base goes last, the reverse of SetUp(), which starts with it.
    modeltest::SessionTest::TearDown();
  }
  InputMethodDelegateHooks hooks() {
    // The lambdas capture the fixture and the pointers lead to its members, so a delegate made
    // from these hooks must not outlive the test. Each call returns a fresh set, and tests change
    // single hooks before handing it over.
    InputMethodDelegateHooks h;
    h.host = &host;
    h.launchServer = [this] { ++serverLaunches; return true; };
    h.launchSetup = [this](const std::string &folder) { setupFolders.push_back(folder); return true; };
    h.userName = [] { return std::string("someone"); };
    h.modePanel = &panel;
    h.scheduleAutoCheck = [this] { checks.push_back("schedule"); };
    h.suspendAutoCheck = [this] { checks.push_back("suspend"); };
    h.resumeAutoCheck = [this] { checks.push_back("resume"); };
    return h;
  }

  // Declared first, so it is constructed before the host, client and panel and destroyed after
  // them.
  FakeQELRPCScope fakeEngine;
  IMKFakeHost host;
  IMKFakeClient client;
  Panel panel;
  int serverLaunches = 0;
  std::vector<std::string> setupFolders;
  std::vector<std::string> checks;
};

TEST_F(DelegateTest, StartUpOrderAndServerRelaunch) {
  InputMethodDelegateApp delegate(hooks());
  EXPECT_EQ(InputMethodDelegateApp::sharedInstance(), &delegate);
  EXPECT_EQ(serverLaunches, 1) << "the engine server starts at initialisation";
  delegate.applicationWillFinishLaunching();
  EXPECT_EQ(checks, std::vector<std::string>{"schedule"});

  // The port going invalid and the server program ending both relaunch it; another
  // program ending does not.
  ZvNotificationCenter::defaultCenter().post(kQELRPCInvalidationNotification, nullptr);
  delegate.workspaceDidTerminateApplication("jp.pellavorni.Zorivane2.QEL2Server");
  delegate.workspaceDidTerminateApplication("jp.example.Other");
  // One launch from the constructor, one for the notification and one for the server program make
  // 3. The other program adds none.
  EXPECT_EQ(serverLaunches, 3);

  // After termination the notification no longer reaches it.
  delegate.applicationWillTerminate();
  ZvNotificationCenter::defaultCenter().post(kQELRPCInvalidationNotification, nullptr);
  EXPECT_EQ(serverLaunches, 3);
}

TEST_F(DelegateTest, FailedServerLaunchIsLogged) {
  InputMethodDelegateHooks h = hooks();
  h.launchServer = [] { return false; };
  InputMethodDelegateApp delegate(std::move(h));
  bool logged = false;
  // The line may stand anywhere in the log, so the result is gathered over all lines. The launch
  // was tried in the constructor, and no further call is needed.
  for (const std::string &line : modeltest::logLines()) logged |= line.find("launchQELServer is failed") != std::string::npos;
  EXPECT_TRUE(logged);
}

// A learning the server could not save shows the notice once, whatever the sessions that
// meet it; the first saved one withdraws it.
TEST_F(DelegateTest, AnUnsavedLearningNoticeShowsOnceAndGoesWhenSaved) {
  InputMethodDelegateHooks h = hooks();
  std::vector<bool> notices;
  h.learningNotice = [&](bool shown) { notices.push_back(shown); };
  InputMethodDelegateApp delegate(std::move(h));
  // Only a change of state reaches the hook. The first false changes nothing, the first true shows
  // the notice and the second is dropped; false then withdraws it, its repeat is dropped, and the
  // last true shows it again.
  for (bool notSaved : {false, true, true, false, false, true}) delegate.learningNotSaved(notSaved);
  EXPECT_EQ(notices, (std::vector<bool>{true, false, true}));
}

TEST_F(DelegateTest, UserFoldersArePrivateAndSharedFoldersSticky) {
  const std::string shared = VoFileDefaults::sharedDataPath();
  // A shared folder that exists at 0755 is widened to 01777, not to 0777.
  std::filesystem::create_directories(VoFileDefaults::sharedDictionaries());
  // Set explicitly, because the mode create_directories() gives depends on the umask of the
  // process.
  chmod(VoFileDefaults::sharedDictionaries().c_str(), 0755);
  InputMethodDelegateApp delegate(hooks());
  delegate.createUserData();

  for (const std::string &path : {VoFileDefaults::userKeySettings(), VoFileDefaults::userRomajiSettings(),
                                  VoFileDefaults::userPreferences(), VoFileDefaults::userDataPath()})
    EXPECT_EQ(modeOf(path), 0700u) << path;
  for (const std::string &path : {shared, VoFileDefaults::sharedDictionaries(), VoFileDefaults::sharedKeySettings(),
                                  VoFileDefaults::sharedRomajiSettings(), VoFileDefaults::sharedPreferences()})
    EXPECT_EQ(modeOf(path), 01777u) << path;

  // A folder with extra bits keeps them; the missing ones are added.
  chmod(VoFileDefaults::sharedPreferences().c_str(), 02750);
  delegate.createUserData();
  // 02750 combined with 01777 gives 03777: the setgid bit stays, and the sticky bit and the
  // missing permissions are added.
  EXPECT_EQ(modeOf(VoFileDefaults::sharedPreferences()), 03777u);
}

TEST_F(DelegateTest, SetupRunsAtEveryLaunchUntilItSetsItsStatus) {
  // Each round destroys its delegate before the next one is built, as two separate launches would.
  // With the status unset, both must ask for the setup.
  for (int launch = 0; launch < 2; ++launch) {
    InputMethodDelegateApp delegate(hooks());
    delegate.applicationWillFinishLaunching();
  }
  ASSERT_EQ(setupFolders.size(), 2u);
  EXPECT_EQ(setupFolders[0], VoFileDefaults::standardDataPath());

  // The setup assistant finishes: it sets its status in its own domain.
  VoPreferences(kInputMethodSetupDomain).setBool("setup_status", true);
  {
    InputMethodDelegateApp delegate(hooks());
    delegate.applicationWillFinishLaunching();
  }
  EXPECT_EQ(setupFolders.size(), 2u);

  // The system's own setup user never gets it; a missing user-data folder brings it back.
  VoPreferences(kInputMethodSetupDomain).setBool("setup_status", false);
  // The status is false again at this point, so the user name is the only thing that can hold the
  // setup back.
  InputMethodDelegateHooks h = hooks();
  h.userName = [] { return std::string("_mbsetupuser"); };
  InputMethodDelegateApp setupUser(std::move(h));
  EXPECT_FALSE(setupUser.launchSetupIfNeeded());
  EXPECT_EQ(setupFolders.size(), 2u);
}

TEST_F(DelegateTest, DefaultSetupLauncherStartsTheProgram) {
  const std::string marker = home + "/setup-ran";
  const std::string script = home + "/fake-setup";
  {
    // The inner block closes the stream before the script is started. The text is then flushed,
    // and no open write handle can make the system refuse to run the file.
    std::ofstream out(script);
    out << "#!/bin/sh\ntouch '" << marker << "'\n";
  }
  chmod(script.c_str(), 0700);
  setenv("ZV_SETUP_PROGRAM", script.c_str(), 1);
  InputMethodDelegateHooks h = hooks();
  // Without a hook the delegate starts the program named by ZV_SETUP_PROGRAM itself.
  h.launchSetup = nullptr;
  InputMethodDelegateApp delegate(std::move(h));
  EXPECT_TRUE(delegate.launchSetupIfNeeded());
  // The call returns without waiting for the script, so the marker may appear later. The loop
  // polls for up to 30 seconds, 3000 times 10 ms, and ends as soon as the file exists.
  for (int i = 0; i < 3000 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));

  setenv("ZV_SETUP_PROGRAM", (home + "/missing").c_str(), 1);
  // A program that cannot be started is reported as false.
  EXPECT_FALSE(delegate.launchSetupIfNeeded());
  unsetenv("ZV_SETUP_PROGRAM");
}

TEST_F(DelegateTest, CurrentController) {
  InputMethodDelegateApp delegate(hooks());
  CountingController a(&host, &delegate, &client), b(&host, &delegate, &client);
  EXPECT_TRUE(delegate.activate(&a));
  EXPECT_TRUE(delegate.activate(&a));
  EXPECT_EQ(a.becameCurrent, 1) << "making the current controller current again does nothing";
  EXPECT_EQ(delegate.currentController(), &a);

  // Only the current controller can be deactivated. The call for b is refused while a is current,
  // and a keeps its place.
  EXPECT_FALSE(delegate.deactivate(&b));
  EXPECT_TRUE(delegate.activate(&b));
  EXPECT_TRUE(delegate.deactivate(&b));
  EXPECT_EQ(b.resigned, 1);
  EXPECT_EQ(delegate.currentController(), nullptr);

  delegate.activate(&a);
  // Invalidating a controller that is not current must leave the current one alone; only its own
  // invalidation clears the pointer.
  delegate.invalidateController(&b);
  EXPECT_EQ(delegate.currentController(), &a);
  delegate.invalidateController(&a);
  EXPECT_EQ(delegate.currentController(), nullptr);

  // The input-method server's own notion wins.
  delegate.hooks().serverCurrentController = [&b] { return &b; };
  // The delegate's own pointer was cleared above, so b can come only from the hook.
  EXPECT_EQ(delegate.currentController(), &b);
}

TEST_F(DelegateTest, ModePanelFollowsIndicateInputMode) {
  InputMethodDelegateApp delegate(hooks());
  struct Case {
    uint8_t indicate;
    bool shown;
  } cases[] = {{1, true}, {2, false}, {0, false}, {3, false}};
  for (const Case &c : cases) {
    // The panel belongs to the fixture and keeps its count between rounds.
    panel.shown = 0;
    pref->indicateInputMode = c.indicate;
    EXPECT_EQ(delegate.displayInputMode(1, true, pref), c.shown) << int(c.indicate);
    EXPECT_EQ(panel.shown, c.shown ? 1 : 0) << int(c.indicate);
    // Mode and handwriting are passed on even in the rounds where the panel stays hidden, so it is
    // up to date when it next appears.
    EXPECT_EQ(panel.mode, 1);
    EXPECT_TRUE(panel.handWriting);
  }
  pref->indicateInputMode = 1;
  delegate.displayPrivateMode(true, pref, IMKRect{});
  EXPECT_TRUE(panel.privateOn);
  EXPECT_EQ(panel.mode, 255);

  InputMethodDelegateHooks h = hooks();
  h.modePanel = nullptr;
  InputMethodDelegateApp noPanel(std::move(h));
  // Having no panel counts as not shown.
  EXPECT_FALSE(noPanel.displayInputMode(0, false, pref));
}

TEST_F(DelegateTest, ApplicationCommands) {
  std::vector<std::string> opened;
  int helps = 0, abouts = 0;
  InputMethodDelegateHooks h = hooks();
  h.openURL = [&](const std::string &url) { opened.push_back(url); return true; };
  h.showHelp = [&] { ++helps; };
  // Returning false stands for a window that could not be opened. The command still reports done,
  // and the user is told by a beep.
  h.showAbout = [&] { ++abouts; return false; };
  InputMethodDelegateApp delegate(std::move(h));
  EXPECT_EQ(delegate.processCmd(0x1F21, nullptr, nullptr), kVoCmdResultDone);
  EXPECT_EQ(delegate.processCmd(0x1F1B, nullptr, nullptr), kVoCmdResultDone);
  EXPECT_EQ(delegate.processCmd(0x1F0A, nullptr, nullptr), kVoCmdResultDone);
  EXPECT_EQ(delegate.processCmd(0x1F22, nullptr, nullptr), kVoCmdResultNotHandled);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(helps, 1);
  EXPECT_EQ(abouts, 1);
  EXPECT_EQ(host.beeps, 1) << "an about window that cannot be shown beeps";

  // A support page that is not a web address beeps and opens nothing.
  delegate.hooks().supportPage = "file:///etc/passwd";
  EXPECT_FALSE(delegate.openSupportPage());
  EXPECT_EQ(opened.size(), 1u);
  // The count runs on from the about window: one beep there and one here.
  EXPECT_EQ(host.beeps, 2);
}

TEST_F(DelegateTest, SleepWakeAndLoginSessionMoveTheUpdateCheck) {
  InputMethodDelegateApp delegate(hooks());
  delegate.workspaceWillSleep();
  delegate.workspaceDidWake();
  // Resigning active cancels a pending check; becoming active schedules it again.
  delegate.workspaceSessionDidResignActive();
  delegate.workspaceSessionDidBecomeActive();
  // Sleep and resigning both suspend, waking and becoming active both resume, so the two pairs
  // record the same words.
  EXPECT_EQ(checks, (std::vector<std::string>{"suspend", "resume", "suspend", "resume"}));
}

TEST_F(DelegateTest, PreferenceChangeRewritesModesMenuAndCheck) {
  std::vector<std::string> calls;
  InputMethodDelegateHooks h = hooks();
  h.updateModes = [&](const _VoPrefRec *) { calls.push_back("modes"); };
  h.updateMenu = [&](const _VoPrefRec *) { calls.push_back("menu"); };
  InputMethodDelegateApp delegate(std::move(h));
  delegate.applicationWillFinishLaunching();
  // Drops the entry made at launch, so the single "schedule" below must come from the preference
  // change.
  checks.clear();
  CountingController a(&host, &delegate, &client);
  delegate.activate(&a);
  // Activating the controller can already rewrite modes or menu, and those calls are not what is
  // tested.
  calls.clear();
  ZvNotificationCenter::defaultCenter().post(kVoPreferencesDidChangeNotification, nullptr);
  // (The controller's own mode set-up may rewrite the menu first.)
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"modes", "menu"}));
  EXPECT_EQ(checks, std::vector<std::string>{"schedule"});
  delegate.applicationWillTerminate();
}

}  // namespace
