/*
 * Checks the palette, handwriting and tool clients against fake programs that run as real
 * processes and log each call they get. A test names the fakes in a launch table, acts through a
 * client, waits on the run loop until a log line appears, then compares the whole log. Exact logs
 * matter because they also show what was not sent or was started twice. The clients are shared
 * objects, so the fixtures destroy them after each test, before the fakes are killed.
 */
#include "CompanionTestSupport.h"
#include "VoHandWritingClient.h"
#include "VoPlugInClient.h"
#include "VoToolLauncher.h"

#include "Votra/VoPreferences.h"

#include <spawn.h>
#include <sys/wait.h>

#include <iterator>

namespace clients_test {

using companiontest::Companions;
using sessiontest::utf16;

class PaletteClient : public Companions {
 protected:
  // The client goes first, while its server is still alive, and the base class then kills the
  // fakes. The data folder variable is process-wide and would otherwise carry over into the next
  // test.
  void TearDown() override {
    VoPlugInClient::destroySharedClient();
    unsetenv("ZORIVANE2_DATA_DIR");
    Companions::TearDown();
  }
};

// A request made with no server is kept, the server is started, and the kept request is sent once
// it is up. The second request, made while the first waits, must neither replace it nor start a
// second process.
TEST_F(PaletteClient, ShowWithoutServerStartsItOnceAndReplaysOnItsStart) {
  setenv("ZORIVANE2_DATA_DIR", path("no-data").c_str(), 1);  // no installed palettes
  table({{kVoTilehostBundleIdentifier, "fake-tilehost"}});
  VoPlugInClient *client = VoPlugInClient::sharedClient();
  // With no palettes installed and no server to ask, number 7 still counts as available, while a
  // name is unknown and a command is refused.
  EXPECT_TRUE(client->availableForNumber(7));
  EXPECT_FALSE(client->nameForNumber(1));
  EXPECT_FALSE(client->performCommand("moveLeft:", 0));
  client->activate(false, true);  // only stored: nothing runs yet
  client->displayAndSearch(VoRemoteText{VoAttributedString(utf16("かな")), false}, 3);
  EXPECT_TRUE(client->hasPendingRequest());
  client->displayAndSearch(VoRemoteText{VoAttributedString(utf16("ほか")), false}, 5);  // dropped
  ASSERT_TRUE(waitFor([&] { return logHas("fake-tilehost", "search:forNumber:"); })) << logText("fake-tilehost");
  EXPECT_FALSE(client->hasPendingRequest());
  EXPECT_EQ(pids("fake-tilehost").size(), 1u);
  // The order is part of the check: the stored activation (false, true) arrives first as NO and
  // YES, then the palette number, then the text to search. Neither the number 5 nor its text may
  // appear.
  EXPECT_EQ(calls("fake-tilehost"),
            (std::vector<std::string>{"activate: {SessionPropertySupportsUnicode=NO;SessionPropertySupportsGlyph=YES;}",
                                      "displayForNumber: 3", "search:forNumber: かな 3"}));

  // Connected now: requests go straight to the server.
  EXPECT_EQ(client->nameForNumber(2), "Palette 2");
  EXPECT_TRUE(client->performCommand("moveLeft:", 0));
  client->hidePalettes();
  EXPECT_TRUE(waitFor([&] { return logHas("fake-tilehost", "hidePalettes"); }));
}

// Before the server first runs, the palettes are named as the installed server will load
// them: by their place in its palette list, localized; a place without a bundle has none.
TEST_F(PaletteClient, PalettesAreNamedBeforeTheServerRuns) {
  const std::string data = path("data");
  auto write = [](const std::string &file, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << text;
  };
  auto info = [](const std::string &entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + entries + "</dict></plist>";
  };
  write(data + "/Tilehost/Info.plist", info("<key>CFBundleIdentifier</key><string>t.server</string>"));
  write(data + "/Tilehost/Resources/PlugInPalettes.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>"
        "<dict><key>path</key><string>Glyph.palette</string></dict>"
        "<dict><key>path</key><string>Missing.palette</string></dict>"
        "<dict><key>path</key><string>Zip.palette</string></dict></array></plist>");
  // Glyph's display name is a key that its strings file translates, so the expected name is the
  // translated one, not "Glyph". Zip has no display name and falls back to its bundle name.
  write(data + "/Tilehost/PlugIns/Glyph.palette/Info.plist",
        info("<key>CFBundleName</key><string>Glyph</string><key>PaletteDisplayName</key><string>CharacterPalette</string>"));
  write(data + "/Tilehost/PlugIns/Glyph.palette/Resources/InfoPlist.strings", "\"CharacterPalette\" = \"文字パレット\";\n");
  write(data + "/Tilehost/PlugIns/Zip.palette/Info.plist", info("<key>CFBundleName</key><string>Zip</string>"));
  setenv("ZORIVANE2_DATA_DIR", data.c_str(), 1);
  table({{kVoTilehostBundleIdentifier, "fake-tilehost"}});
  VoPlugInClient *client = VoPlugInClient::sharedClient();
  // 0 and 4 lie just outside the three listed places and must give no name.
  const std::map<uint16_t, std::optional<std::string>> names{
      {0, std::nullopt}, {1, "文字パレット"}, {2, std::nullopt}, {3, "Zip"}, {4, std::nullopt}};
  for (const auto &[n, name] : names) EXPECT_EQ(client->nameForNumber(n), name) << n;
  EXPECT_TRUE(pids("fake-tilehost").empty()) << "naming starts nothing";
}

// Hiding cancels the palette request but not the server start already under way, so the server
// still receives its activation and nothing else.
TEST_F(PaletteClient, HidingDropsThePendingRequest) {
  table({{kVoTilehostBundleIdentifier, "fake-tilehost"}});
  VoPlugInClient *client = VoPlugInClient::sharedClient();
  client->displayAndSearch(std::nullopt, 2);
  client->hidePalettes();
  EXPECT_FALSE(client->hasPendingRequest());
  ASSERT_TRUE(waitFor([&] { return logHas("fake-tilehost", "activate:"); })) << logText("fake-tilehost");
  // The condition is never true, so this simply runs the loop for 200 ms, giving a wrongly kept
  // display request time to reach the log.
  ZvRunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
  // No activate() call was made here, so YES and NO are the client's own starting values.
  EXPECT_EQ(calls("fake-tilehost"),
            (std::vector<std::string>{"activate: {SessionPropertySupportsUnicode=YES;SessionPropertySupportsGlyph=NO;}"}));
}

// A palette server of another desktop session of the user (another runtime folder) is not
// this session's: showing a palette starts this session's own.
TEST_F(PaletteClient, AServerOfAnotherSessionDoesNotCountAsRunning) {
  table({{kVoTilehostBundleIdentifier, "fake-tilehost"}});
  const std::string other = path("other"), otherRun = path("other/run");
  std::filesystem::create_directories(otherRun);
  ::chmod(otherRun.c_str(), 0700);
  std::vector<std::string> env;
  // Both variables are left out of the copy before new values are added; with two entries of one
  // name, the program could pick up the old one.
  for (char **e = environ; *e; ++e)
    if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0 && std::string(*e).rfind("ZORIVANE2_HOME=", 0) != 0)
      env.push_back(*e);
  env.push_back("XDG_RUNTIME_DIR=" + otherRun);
  env.push_back("ZORIVANE2_HOME=" + other);
  std::vector<char *> envp;
  // Pointers are taken only after the last string is added, because growing the vector could move
  // the strings and leave earlier pointers dangling.
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = bin + "/fake-tilehost";
  char *argv[] = {exe.data(), nullptr};
  pid_t elsewhere = -1;
  ASSERT_EQ(posix_spawn(&elsewhere, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  auto otherLog = [&] {
    // The other server logs under its own home, so its process id and calls do not mix with those
    // that pids() and logHas() read for this session.
    std::ifstream in(other + "/fake-tilehost.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
  };
  ASSERT_TRUE(waitFor([&] { return otherLog().find("registered") != std::string::npos; })) << otherLog();

  // The same executable is running at this point, so a check by program path alone would answer
  // true here and the palette would wait on a server out of reach.
  EXPECT_FALSE(VoLaunch::isRunning(kVoTilehostBundleIdentifier));
  VoPlugInClient::sharedClient()->displayAndSearch(std::nullopt, 3);
  EXPECT_TRUE(waitFor([&] { return logHas("fake-tilehost", "displayForNumber: 3"); })) << logText("fake-tilehost");
  // Now true because of this session's own server. The other one is not in this session's log, so
  // TearDown would not find it; it is ended and reaped by hand.
  EXPECT_TRUE(VoLaunch::isRunning(kVoTilehostBundleIdentifier));
  ::kill(elsewhere, SIGKILL);
  ::waitpid(elsewhere, nullptr, 0);
}

// The kernel shows a program's environment only once it has loaded it, after the spawn has
// returned: a program with none to show yet is this session's, or a second show in a row
// would start the program again.
TEST_F(PaletteClient, AProgramWithNoEnvironmentYetCountsAsRunning) {
  std::string exe = bin + "/sleeper";
  // The table() helper only installs copies of the fake, so this test writes its own launch table.
  // A copy of sleep under its own path stays alive without registering or logging anything.
  std::filesystem::copy_file("/bin/sleep", exe);
  ZvPlistValue t = ZvPlistValue::dictionary();
  t.set(kVoTilehostBundleIdentifier, ZvPlistValue::string(exe));
  ASSERT_TRUE(ZvPlistWriteFile(path("launch.plist"), t, ZvPlistFormat::XML));
  VoLaunch::reloadTable(path("launch.plist"));
  EXPECT_FALSE(VoLaunch::isRunning(kVoTilehostBundleIdentifier));
  char seconds[] = "60";
  char *argv[] = {exe.data(), seconds, nullptr};
  // An empty environment stands in for the short moment after a spawn when the kernel has none to
  // show, which could not be hit reliably by timing.
  char *envp[] = {nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp), 0);
  EXPECT_TRUE(VoLaunch::isRunning(kVoTilehostBundleIdentifier));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The program is this process's own child, so it had to be waited for as well as killed; until
  // then it would remain as a zombie.
  EXPECT_FALSE(VoLaunch::isRunning(kVoTilehostBundleIdentifier));
}

class HandWritingClient : public Companions {
 protected:
  void TearDown() override {
    VoHandWritingClient::destroySharedClient();
    // A test's beep handler captures a local counter by reference, so it must not stay set once
    // that test has returned.
    VoHandWritingClient::setBeep(nullptr);
    Companions::TearDown();
  }
};

// An empty table leaves no program to start, so the values seen are the client's own: level 18,
// key not handled, not visible. Showing beeps once and keeps nothing pending, since no later start
// could fulfil it.
TEST_F(HandWritingClient, WithoutTheProgramAnswersItsDefaults) {
  table({});
  int beeps = 0;
  VoHandWritingClient::setBeep([&] { ++beeps; });
  VoHandWritingClient *client = VoHandWritingClient::sharedClient();
  EXPECT_EQ(client->handWritingWindowLevel(), 18);
  EXPECT_FALSE(client->handleKeyEvent(keyEvent(0, u'a')));
  EXPECT_FALSE(client->isVisible());
  client->showForPoint({10, 20});  // nothing to start
  EXPECT_EQ(beeps, 1);
  EXPECT_FALSE(client->hasPendingShow());
}

TEST_F(HandWritingClient, ShowStartsTheProgramOnceAndRetriesUntilItRegisters) {
  table({{kVoHandWritingBundleIdentifier, "fake-handwriting"}});
  // The 1200 ms delay holds back registration so that both show calls are made while the program
  // is started but cannot be reached yet.
  setenv("FAKE_REGISTER_DELAY_MS", "1200", 1);
  VoHandWritingClient *client = VoHandWritingClient::sharedClient();
  client->showForPoint({10, 20});
  EXPECT_TRUE(client->hasPendingShow());
  client->showForPoint({30, 40});
  ASSERT_TRUE(waitFor([&] { return logHas("fake-handwriting", "showForPoint:"); }));
  EXPECT_FALSE(client->hasPendingShow());
  EXPECT_EQ(pids("fake-handwriting").size(), 1u);
  // Unlike the palette client, the later request wins: only {30,40} is sent, and the first point
  // never arrives.
  EXPECT_EQ(calls("fake-handwriting"), (std::vector<std::string>{"showForPoint: {30,40,}"}));
  EXPECT_TRUE(client->isVisible());
  // 25 is the fake's answer; the client's own default is 18, so this shows that the value really
  // came from the program.
  EXPECT_EQ(client->handWritingWindowLevel(), 25);
  EXPECT_TRUE(client->handleKeyEvent(keyEvent(0, u'a')));
}

// Cancelling does not stop the program, which still starts and registers; it only must not be
// shown afterwards.
TEST_F(HandWritingClient, DeactivatingCancelsThePendingShow) {
  table({{kVoHandWritingBundleIdentifier, "fake-handwriting"}});
  setenv("FAKE_REGISTER_DELAY_MS", "600", 1);
  VoHandWritingClient *client = VoHandWritingClient::sharedClient();
  client->showForPoint({10, 20});
  ASSERT_TRUE(client->hasPendingShow());
  client->deactivate();
  EXPECT_FALSE(client->hasPendingShow());
  ASSERT_TRUE(waitFor([&] { return logHas("fake-handwriting", "registered"); }));
  // Waits on after registration, so that a retry left running would have time to send its show
  // call and be seen in the log.
  ZvRunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(700));
  EXPECT_TRUE(calls("fake-handwriting").empty());
}

// The fake registers but does not reply. The first question runs into the time-out, and later
// calls then fall back to the defaults without sending anything, so a hung program does not delay
// every key press.
TEST_F(HandWritingClient, AProgramThatNeverAnswersCostsOneTimeOut) {
  table({{kVoHandWritingBundleIdentifier, "fake-hang"}});
  setenv("FAKE_REGISTER_DELAY_MS", "0", 1);
  // Started directly rather than through the client, so the program is already registered before
  // the client's first question.
  ASSERT_GT(VoLaunch::launchBundleIdentifier(kVoHandWritingBundleIdentifier, {}), 0);
  ASSERT_TRUE(waitFor([&] { return logHas("fake-hang", "registered"); }));
  VoHandWritingClient *client = VoHandWritingClient::sharedClient();
  EXPECT_FALSE(client->isVisible());
  EXPECT_EQ(client->handWritingWindowLevel(), 18);
  EXPECT_FALSE(client->handleKeyEvent(keyEvent(0, u'a')));
  client->showForPoint({1, 2});  // neither shown nor started again
  EXPECT_FALSE(client->hasPendingShow());
  // Only the first question reached the program; the level, the key event and the show call left
  // no trace.
  EXPECT_EQ(calls("fake-hang"), (std::vector<std::string>{"isVisible"}));
  EXPECT_EQ(pids("fake-hang").size(), 1u);
}

class ToolLauncher : public Companions {};

// The preference is stored under the tool's usual identifier and holds the one to start instead.
// The table lists only that second one, so a result of 0 shows the preference was followed.
TEST_F(ToolLauncher, APreferenceNamingAnotherProgramStartsItWithTheUserDictionary) {
  table({{"jp.example.OtherDictionaryTool", "fake-tool"}});
  std::ofstream(path("User.dic")) << "dictionary";
  // $(HOME) must expand to the test's own home, where User.dic was just written; the path in the
  // log below proves it.
  pref->dictUser = VoStringRef(CFStringCreateWithCString(nullptr, "$(HOME)/User.dic", kCFStringEncodingUTF8));
  VoPreferences::sharedPreferences()->setValue("jp.pellavorni.Zorivane2.Lexwright",
                                               ZvPlistValue::string("jp.example.OtherDictionaryTool"));
  EXPECT_EQ(VoToolLauncher::launchTool("jp.pellavorni.Zorivane2.Lexwright", pref), 0);
  ASSERT_TRUE(waitFor([&] { return logHas("fake-tool", "argv"); }));
  EXPECT_EQ(calls("fake-tool"), (std::vector<std::string>{"argv " + path("User.dic")}));
}

TEST_F(ToolLauncher, FindsProgramsByTableOrFolderAndPassesOnlyExistingDocuments) {
  table({{"jp.pellavorni.Zorivane2.Settara", "fake-tool"}});
  EXPECT_EQ(VoToolLauncher::launchTool("jp.pellavorni.Zorivane2.Settara", pref), 0);
  ASSERT_TRUE(waitFor([&] { return logHas("fake-tool", "argv"); }));
  EXPECT_EQ(calls("fake-tool"), (std::vector<std::string>{"argv"}));  // no document
  // Returns 1 when no program is found for the identifier, against 0 for a successful start.
  EXPECT_EQ(VoToolLauncher::launchTool("jp.pellavorni.Zorivane2.Kanaform", pref), 1);  // not in the table

  // A bundle folder inside a given folder; a document that does not exist is not passed.
  std::string bundle = path("Apps/Editor.app");
  std::filesystem::create_directories(bundle);
  // The copy keeps the name fake-tool and so writes to the same log as the first one, which is why
  // the checks below wait for two calls and look at the second.
  std::filesystem::copy_file(bin + "/fake-tool", bundle + "/fake-tool");
  ZvPlistValue info = ZvPlistValue::dictionary();
  info.set("CFBundleIdentifier", ZvPlistValue::string("jp.pellavorni.Zorivane2.Kanaform"));
  // The path expected below is the bundle folder plus this executable name.
  info.set("CFBundleExecutable", ZvPlistValue::string("fake-tool"));
  ASSERT_TRUE(ZvPlistWriteFile(bundle + "/Info.plist", info, ZvPlistFormat::XML));
  // Names a file that does not exist, so the tool must start with no argument at all rather than
  // with a dead path.
  pref->romajiRuleFile = VoStringRef(CFStringCreateWithCString(nullptr, "$(HOME)/missing.plist", kCFStringEncodingUTF8));
  EXPECT_EQ(VoToolLauncher::toolPathForIdentifier("jp.pellavorni.Zorivane2.Kanaform", path("Apps")), bundle + "/fake-tool");
  EXPECT_EQ(VoToolLauncher::launchTool("jp.pellavorni.Zorivane2.Kanaform", path("Apps"), pref), 0);
  ASSERT_TRUE(waitFor([&] { return calls("fake-tool").size() == 2; }));
  EXPECT_EQ(calls("fake-tool")[1], "argv");
}

}  // namespace clients_test
