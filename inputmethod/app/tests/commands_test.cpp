/*
 * Tests the program's commands: opening an address through xdg-open, the help page's address, the
 * about window, and the notices about the sync folder and unsaved learning. The AppCommands
 * fixture gives each test a temporary home and points the environment into it. CloudNotice builds
 * on it with a notifier that records what is delivered and a clock the test moves by hand, so the
 * delay of 30 seconds takes no real time. The environment, the default notifier and the run loop
 * are shared by the whole process, so TearDown puts them back.
 */
#include "ZvAppCommands.h"

#include "InputMethodDelegateApp.h"
#include "VoCandCell.h"
#include "VoNotifier.h"
#include "VoPanels.h"
#include "VoPref.h"
#include "VoUserNotificationServer.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace app_commands_test {

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AppCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char pattern[] = "/tmp/zvapp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    setenv("ZORIVANE2_HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("ZORIVANE2_SHARED_DIR", (home + "/shared/Zorivane2").c_str(), 1);
    setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_PATH("/share/zorivane2"), 1);
    // A sync folder set outside the test would change what the notice does; tests that want one
    // set it themselves.
    unsetenv("ZORIVANE2_CLOUD_DIR");
    VoPreferences::resetForTesting();
    // Kept because fakeOpener() and some tests replace PATH for the whole process.
    oldPath = getenv("PATH") ? getenv("PATH") : "";
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    VoUserNotificationServer::destroySharedInstance();
    // CloudNotice's notifier is a member of the fixture and is destroyed after this, so the
    // pointer to it must not stay behind.
    VoNotifier::setDefaultNotifier(nullptr);
    ZvRunLoop::main().useFakeClock(false);
    VoPreferences::resetForTesting();
    // One pass without waiting, back on the real clock, while the test's folders and variables
    // still exist.
    ZvRunLoop::main().runOnce(std::chrono::milliseconds(0));
    std::filesystem::remove_all(home);
    for (const char *name : {"ZORIVANE2_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "ZORIVANE2_SHARED_DIR",
                             "ZORIVANE2_DATA_DIR", "ZORIVANE2_CLOUD_DIR"})
      unsetenv(name);
  }

  // A stand-in xdg-open first on PATH that records its argument count and arguments.
  std::string fakeOpener() {
    const std::string bin = home + "/bin", record = home + "/opened.txt";
    std::filesystem::create_directories(bin);
    // The record is written under another name and then moved into place, so waitFor() cannot find
    // it half written. The first line is the argument count, then one line for each argument. The
    // script sets its own PATH, so that it finds mv whatever the test has put there.
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s\\n' \"$#\" \"$@\" > '" << record << ".tmp'\nmv '"
                                     << record << ".tmp' '" << record << "'\n";
    chmod((bin + "/xdg-open").c_str(), 0755);
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    return record;
  }
  static bool waitFor(const std::string &path) {
    // The opener is a process of its own, so its record is polled for: 3000 steps of 10 ms, about
    // 30 seconds at most.
    for (int i = 0; i < 3000 && access(path.c_str(), F_OK) != 0; ++i) usleep(10000);
    return access(path.c_str(), F_OK) == 0;
  }

  std::string home, oldPath;
};

TEST_F(AppCommands, OpenerGetsTheAddressAsItsOnlyArgument) {
  const std::string record = fakeOpener();
  // Spaces, quotes and shell syntax stay inside the one argument.
  const std::string url = "https://example.org/a b;touch " + home + "/pwned 'x' $(id)";
  ASSERT_TRUE(ZvOpenURL(url));
  ASSERT_TRUE(waitFor(record));
  EXPECT_EQ(readFile(record), "1\n" + url + "\n");
  // Had a shell read the address, the touch after the semicolon would have made this file.
  EXPECT_FALSE(std::filesystem::exists(home + "/pwned"));
}

TEST_F(AppCommands, OpenerRefusesOtherAddressesAndReportsAMissingProgram) {
  // With an opener on PATH, the failures below come from the addresses and not from a missing
  // program.
  fakeOpener();
  for (const char *url : {"", "-h", "--manual", "javascript:alert(1)", "file:relative", "https://x\n-h"})
    EXPECT_FALSE(ZvOpenURL(url)) << url;
  std::filesystem::create_directories(home + "/empty");
  // The empty folder is the whole PATH now, so a well-formed address fails too.
  setenv("PATH", (home + "/empty").c_str(), 1);
  EXPECT_FALSE(ZvOpenURL("https://example.org/")) << "no xdg-open to start";
}

TEST_F(AppCommands, HelpPageIsTheDataFoldersFileEscaped) {
  EXPECT_EQ(ZvHelpPageURL(), std::string("file://") + ZV_BINARY_PATH("/share/zorivane2/help/index.html"));
  // The folder name has a space and a # that must be escaped, since a bare # would start the
  // address's fragment. The result ends in %231: %23 for the #, then the folder's own 1.
  const std::string data = home + "/my data#1";
  std::filesystem::create_directories(data + "/help");
  std::ofstream(data + "/help/index.html") << "<html></html>";
  setenv("ZORIVANE2_DATA_DIR", data.c_str(), 1);
  EXPECT_EQ(ZvHelpPageURL(), "file://" + home + "/my%20data%231/help/index.html");
  std::filesystem::remove(data + "/help/index.html");
  EXPECT_EQ(ZvHelpPageURL(), "") << "a missing page gives no address";
}

TEST_F(AppCommands, AboutWindowIsMadeOnceAndCentred) {
  ZvAboutWindow about;
  ASSERT_TRUE(about.show());
  VoAboutPanel *window = about.about()->window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(VoUTF8(about.about()->versionField()->text()), "2.0 (1)");
  ASSERT_TRUE(about.show());
  EXPECT_EQ(about.about()->window(), window) << "kept after the first show";
  // Without values of its own the window above shows 2.0 (1); here the two given entries appear as
  // version, then build in brackets.
  ZvAboutWindow withInfo({{"CFBundleShortVersionString", "3.1"}, {"CFBundleVersion", "42"}});
  ASSERT_TRUE(withInfo.show());
  EXPECT_EQ(VoUTF8(withInfo.about()->versionField()->text()), "3.1 (42)");
}

// Adds an existing sync folder, a recording notifier and the fake clock to the temporary home.
class CloudNotice : public AppCommands {
 protected:
  void SetUp() override {
    AppCommands::SetUp();
    std::filesystem::create_directories(home + "/cloud");
    setenv("ZORIVANE2_CLOUD_DIR", (home + "/cloud").c_str(), 1);
    // Made beforehand, so that a queue file missing at the end of a test is not just due to a
    // missing folder.
    std::filesystem::create_directories(VoFileDefaults::userDataPath());
    VoNotifier::setDefaultNotifier(&center);
    ZvRunLoop::main().useFakeClock(true);
  }
  std::vector<VoUserNotification> notices() { return center.deliveredNotifications(); }
  // A missing key or a value that is no string gives an empty string, so the comparison fails
  // instead of the test crashing.
  static std::string info(const VoUserNotification &n, const char *key) {
    const ZvPlistValue *v = n.userInfo.get(key);
    return v && v->stringValue() ? *v->stringValue() : std::string();
  }
  VoFakeNotifier center;
};

TEST_F(CloudNotice, DeliveredOnceThirtySecondsAfterTheFirstStartThenRemoved) {
  {
    // The block ends this object's life before the second is made, as a restart would; the
    // preference and the delivered notice stay.
    ZvCloudSetupNotice first;
    EXPECT_TRUE(first.run());
    EXPECT_EQ(VoPreferences::sharedPreferences()->intForKey(kZvCloudNoticeDefault, 0), 1)
        << "set before the notice shows";
    // 29.9 seconds is just short of the delay; the next 200 ms bring the clock to 30.1 and past
    // it.
    ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(29900));
    EXPECT_TRUE(notices().empty());
    ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(200));
    ASSERT_EQ(notices().size(), 1u);
    const VoUserNotification n = notices()[0];
    EXPECT_EQ(n.title, "同期フォルダを使えます");
    // Text equal to the key would mean that no translation was found.
    EXPECT_TRUE(n.informativeText && !n.informativeText->empty() && *n.informativeText != "kICloudNotify_YouCanSetupMessage");
    EXPECT_EQ(n.soundName, "default");
    EXPECT_EQ(info(n, "note_id"), "jp.pellavorni.Zorivane2.iclouddrive");
    EXPECT_EQ(info(n, "note_source"), "jp.pellavorni.inputmethod.Zorivane2");
    EXPECT_EQ(info(n, "applicationBundleIdentifierByContentsClicked"), "jp.pellavorni.Zorivane2.Settara");
    EXPECT_NE(n.userInfo.get("removeWithClick"), nullptr);
  }
  // The next start removes the listed notice and shows nothing new.
  ZvCloudSetupNotice second;
  EXPECT_TRUE(second.run());
  EXPECT_FALSE(second.isPending());
  EXPECT_TRUE(notices().empty());
  // Twice the delay, so a notice scheduled by the second run would have shown by now.
  ZvRunLoop::main().advanceFakeClock(std::chrono::seconds(60));
  EXPECT_TRUE(notices().empty());
}

// The notice that learning could not be saved goes straight to the desktop's notifications
// (the disk may be full): shown once, withdrawn once a save succeeds, no queue file written.
TEST_F(CloudNotice, AnUnsavedLearningIsToldWithoutAFile) {
  const std::string queue = VoFileDefaults::userDataPath() + "/notificationQueue.plist";
  // Told twice, as by two failed saves in a row; only one notice may be listed.
  ZvLearningNotice(true);
  ZvLearningNotice(true);
  ASSERT_EQ(notices().size(), 1u);
  const VoUserNotification n = notices()[0];
  EXPECT_EQ(n.title, "学習内容を保存できません");
  EXPECT_TRUE(n.informativeText && !n.informativeText->empty() && *n.informativeText != "kLearningNotSavedMessage");
  EXPECT_EQ(info(n, "note_id"), "jp.pellavorni.Zorivane2.QEL2Server.learningNotSaved");
  EXPECT_EQ(info(n, "note_source"), "jp.pellavorni.Zorivane2.QEL2Server");
  ZvLearningNotice(false);
  EXPECT_TRUE(notices().empty());
  EXPECT_FALSE(std::filesystem::exists(queue));
}

TEST_F(CloudNotice, NothingWithoutAFolderOrNotices) {
  unsetenv("ZORIVANE2_CLOUD_DIR");
  ZvCloudSetupNotice notice;
  EXPECT_FALSE(notice.run());
  // The folder is back, so the second refusal is due to the missing notifier alone.
  setenv("ZORIVANE2_CLOUD_DIR", (home + "/cloud").c_str(), 1);
  VoUserNotificationServer::destroySharedInstance();
  VoNotifier::setDefaultNotifier(nullptr);
  EXPECT_FALSE(notice.run());
  EXPECT_EQ(VoPreferences::sharedPreferences()->intForKey(kZvCloudNoticeDefault, 0), 0) << "left for a later start";
}

TEST_F(CloudNotice, DelegateAsksForItOnlyWhenNoSetupIsLaunched) {
  // The counter hides the fixture's notices() within this test. The hooks hold references to both
  // counters, so the two delegates add to the same ones.
  int notices = 0, setups = 0;
  InputMethodDelegateHooks h;
  h.launchServer = [] { return true; };
  // The comma operator counts the call and then returns true, as if the setup had started.
  h.launchSetup = [&](const std::string &) { return ++setups, true; };
  h.userName = [] { return std::string("someone"); };
  h.cloudSetupNotice = [&] { ++notices; };
  {
    InputMethodDelegateApp delegate(h);
    EXPECT_TRUE(delegate.launchSetupIfNeeded()) << "setup not done yet";
    EXPECT_EQ(notices, 0);
  }
  // With the setup marked as done, the second delegate launches none and asks for the notice
  // instead; setups therefore stays at 1.
  VoPreferences(kInputMethodSetupDomain).setBool("setup_status", true);
  {
    InputMethodDelegateApp delegate(h);
    EXPECT_FALSE(delegate.launchSetupIfNeeded());
    EXPECT_EQ(notices, 1);
  }
  EXPECT_EQ(setups, 1);
  VoPrefTerm();
}

}  // namespace app_commands_test
