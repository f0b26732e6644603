/*
 * Exercises the palette server Tilehost both inside the test process and as a spawned program
 * reached through VoTilehostClient. A fixture builds bundles in a temporary folder, points the
 * environment at it, and captures log lines while a fake clock drives the timers. In-process tests
 * compare whole log lines through LogCount; the spawned server's standard error goes to a file
 * that is searched as text. Tests that spawn a server switch the fake clock off first and poll,
 * since the other process runs in real time.
 */
#include "Tilehost.h"
#include "Votra/VoPreferences.h"
#include "ZvIpc.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>

// Handed to posix_spawn, so variables set with setenv just before a spawn reach the child.
extern char **environ;

namespace {

// Guards g_log wherever it is touched: in the sink, in LogCount and when SetUp clears it.
std::mutex g_logLock;
std::vector<std::string> g_log;
void Sink(int, const char *, const char *line) {
  std::lock_guard<std::mutex> g(g_logLock);
  g_log.push_back(line);
}
// Counts lines equal to the whole text, not lines that contain it, so a test can tell one report
// from two.
int LogCount(const std::string &line) {
  std::lock_guard<std::mutex> g(g_logLock);
  return static_cast<int>(std::count(g_log.begin(), g_log.end(), line));
}

// mkdtemp overwrites the six X's in place, which is why it gets the string's own buffer. The
// result is empty when no folder could be made.
std::string MakeTemp(const char *what) {
  std::string t = ::testing::TempDir() + what + "XXXXXX";
  return mkdtemp(t.data()) ? t : std::string();
}

// Leaves the plist element open: whoever writes it must end the file with </plist>.
const char *kPlistHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";

// A palette bundle around one of the test plug-ins.
std::string MakePlugIn(const std::string &root, const std::string &id, const std::string &module,
                       const std::string &cls) {
  // The id serves as folder name, bundle identifier and bundle name alike, which is why the tests
  // expect "t.b" from both identifierForNumber and nameForNumber.
  std::string dir = root + "/" + id + ".palette";
  mkdir(dir.c_str(), 0700);
  // The stream is a temporary, so the file is flushed and closed when this statement ends.
  std::ofstream(dir + "/Info.plist") << kPlistHead << "<dict><key>CFBundleIdentifier</key><string>" << id
                                     << "</string><key>CFBundleName</key><string>" << id
                                     << "</string><key>CFBundleExecutable</key><string>" << module
                                     << ".so</string><key>NSPrincipalClass</key><string>" << cls
                                     << "</string></dict></plist>";
  // The built module is linked in under the name CFBundleExecutable gives: for t_a, the link
  // t_a.so leads to tilehost_plugin_t_a.so. symlink fails on an existing name, so an id can be
  // used once per root.
  EXPECT_EQ(symlink((std::string(ZV_TEST_PLUGINS) + "/tilehost_plugin_" + module + ".so").c_str(),
                    (dir + "/" + module + ".so").c_str()),
            0);
  return dir;
}

// The server bundle with a palette list of the given paths.
std::string MakeServer(const std::string &root, const std::vector<std::string> &paths) {
  // The folder name is fixed, so a second call with the same root rewrites the same bundle.
  std::string dir = root + "/Tilehost";
  mkdir(dir.c_str(), 0700);
  mkdir((dir + "/Resources").c_str(), 0700);
  std::ofstream(dir + "/Info.plist") << kPlistHead
                                     << "<dict><key>CFBundleIdentifier</key><string>jp.pellavorni.Zorivane2.Tilehost"
                                        "</string></dict></plist>";
  std::ofstream list(dir + "/Resources/PlugInPalettes.plist");
  list << kPlistHead << "<array>";
  // An empty path still writes an entry and so takes up a position in the list. Paths are written
  // unescaped and must hold no XML special characters.
  for (const std::string &p : paths) list << "<dict><key>path</key><string>" << p << "</string></dict>";
  list << "</array></plist>";
  return dir;
}

// Gives each test its own root with three plug-in bundles, and resets the process-wide state a
// Tilehost works on: environment, log sink, window list, clock and main bundle.
class TilehostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTemp("tilehost");
    setenv("ZORIVANE2_HOME", root.c_str(), 1);
    std::string run = root + "/run";
    mkdir(run.c_str(), 0700);
    // Port names are registered below this folder, so a private one keeps a test apart from a
    // server running on the same machine. It has to be set before a host starts serving.
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    ta = MakePlugIn(root, "t.a", "t_a", "TestPalettePlugIn");
    tb = MakePlugIn(root, "t.b", "t_b", "TestPalettePlugIn");
    bad = MakePlugIn(root, "t.bad", "t_bad", "NotAPalette");
    {
      // Emptied before the sink is installed, so counts cover this test alone.
      std::lock_guard<std::mutex> g(g_logLock);
      g_log.clear();
    }
    ZvLogSetSink(Sink);
    // The list is shared by the whole process; windows of an earlier test would otherwise disturb
    // the front-to-back order.
    VoWindowList::shared().reset();
    ZvRunLoop::main().useFakeClock(true);
  }
  // Runs after the test body has returned and its local Tilehost is destroyed, so the main bundle
  // is cleared when no host is left.
  void TearDown() override {
    ZvRunLoop::main().useFakeClock(false);
    ZvLogSetSink(nullptr);
    ZvBundle::setMainBundle(nullptr);
  }
  // The main bundle must be in place before the host looks for its palette list. With serve the
  // host goes through its full launch, including the attempt to register the port name; without
  // it, it just loads the plug-ins.
  void Start(Tilehost &host, const std::vector<std::string> &paths, bool serve = false) {
    ZvBundle::setMainBundle(ZvBundle::bundleWithPath(MakeServer(root, paths)));
    if (serve) host.applicationDidFinishLaunching();
    else host.setupPlugIns();
  }
  // Moves the timers on without real waiting, so the delays in the tests are exact.
  void Advance(int ms) { ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(ms)); }
  // One pass of the run loop with no wait, for work that was queued rather than done in the call.
  void Drain() { ZvRunLoop::main().runOnce(std::chrono::milliseconds(0)); }
  std::string root, ta, tb, bad;
};

TEST_F(TilehostTest, NumbersFollowThePaletteListAndBadClassesAreRefused) {
  Tilehost host;
  // Numbers are positions in the list counted from 1: t.a is 1, the empty path keeps 2 vacant, t.b
  // is 3, and the refused class leaves 4 vacant. Nothing moves up to fill a gap.
  Start(host, {ta, "", tb, bad});
  EXPECT_EQ(host.numberForIdentifier(ZvPlistValue::string("t.b")), 3);
  // As an answer 0 means not found, here for a palette that was refused and below for a null
  // identifier.
  EXPECT_EQ(host.numberForIdentifier(ZvPlistValue::string("t.bad")), 0);
  EXPECT_EQ(host.numberForIdentifier(ZvPlistValue()), 0);
  EXPECT_TRUE(host.identifierForNumber(2).isNull());
  EXPECT_EQ(host.identifierForNumber(1), ZvPlistValue::string("t.a"));
  EXPECT_TRUE(host.identifierForNumber(4).isNull());
  EXPECT_TRUE(host.identifierForNumber(10).isNull());
  EXPECT_TRUE(host.identifierForNumber(0).isNull());  // nothing on screen
  EXPECT_EQ(host.nameForNumber(3), ZvPlistValue::string("t.b"));
  EXPECT_EQ(LogCount("loadPlugInPalette : class is invalid - NotAPalette"), 1);
}

TEST_F(TilehostTest, ElevenUsableEntriesLoadNineAndRefuseTwo) {
  Tilehost host;
  // The same bundle eleven times: entries 1 to 9 load, duplicates included, and entries 10 and 11
  // each log a refusal.
  Start(host, std::vector<std::string>(11, ta));
  EXPECT_EQ(LogCount("loadPlugInPalette : Invalid param"), 2);
  for (uint16_t n = 1; n <= 9; ++n) EXPECT_EQ(host.identifierForNumber(n), ZvPlistValue::string("t.a")) << n;
}

TEST_F(TilehostTest, NumberZeroIsTheFrontmostPaletteNotMiniaturized) {
  Tilehost host;
  Start(host, {ta, tb});
  // The palette displayed last is in front, so 2 covers 1 here.
  host.displayForNumber(1);
  host.displayForNumber(2);
  EXPECT_EQ(host.identifierForNumber(0), ZvPlistValue::string("t.b"));
  // Number 2 is still the front window, but being miniaturized it is passed over and number 0
  // falls to t.a.
  VoWindowList::shared().setMiniaturized(host.controllerForNumber(2)->window(), true);
  EXPECT_EQ(host.identifierForNumber(0), ZvPlistValue::string("t.a"));
}

TEST_F(TilehostTest, HideAndUnhideFollowTheSessionWithDeferredTimers) {
  Tilehost host;
  // Numbers 2 and 3 come from the same bundle. Number 2 is never displayed, so it must not be
  // counted among the hidden palettes later.
  Start(host, {ta, tb, tb});
  host.displayForNumber(3);
  host.displayForNumber(1);  // 1 in front of 3
  ZvWindow *w1 = host.controllerForNumber(1)->window();
  ZvWindow *w3 = host.controllerForNumber(3)->window();

  // An activate 100 ms after the hide must leave both windows on screen, even once 300 ms more
  // have passed.
  host.hidePalettes();
  Advance(100);
  host.activate(ZvPlistValue());
  Advance(300);
  EXPECT_TRUE(w1->isVisible());
  EXPECT_TRUE(w3->isVisible());

  // Without an activate the same request takes effect within 300 ms, and the two windows that were
  // visible are remembered.
  host.hidePalettes();
  Advance(300);
  EXPECT_FALSE(w1->isVisible());
  EXPECT_FALSE(w3->isVisible());
  EXPECT_EQ(host.hiddenPaletteCount(), 2u);

  host.activate(ZvPlistValue());
  // Still hidden 150 ms after activate and back at 150 + 60 = 210 ms: the two checks bracket the
  // delay of the unhide timer.
  Advance(150);
  EXPECT_FALSE(w1->isVisible());
  Advance(60);
  EXPECT_TRUE(w1->isVisible());
  EXPECT_TRUE(w3->isVisible());
  // Coming back must restore the old stacking, 1 in front of 3, and not the order in which the
  // windows happen to be shown again.
  std::vector<ZvWindow *> order = VoWindowList::shared().orderedWindows();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], w1);
  EXPECT_EQ(order[1], w3);
  EXPECT_EQ(host.hiddenPaletteCount(), 0u);
}

TEST_F(TilehostTest, APaletteHiddenTwiceBeforeActivateIsRememberedOnce) {
  Tilehost host;
  Start(host, {ta});
  host.displayForNumber(1);
  host.hidePalettes();
  Advance(250);
  // Shown again by hand with no activate in between, so the palette is already remembered when the
  // second hide comes. The count must stay 1, not become 2.
  host.displayForNumber(1);
  host.hidePalettes();
  Advance(250);
  EXPECT_EQ(host.hiddenPaletteCount(), 1u);
}

TEST_F(TilehostTest, OnlyPaletteCommandsArePerformed) {
  Tilehost host;
  Start(host, {ta, tb});
  // The test plug-in answers to insertNewline: alone, so this is the one selector that can succeed
  // here.
  EXPECT_TRUE(host.performCommandForNumber("insertNewline:", 1));
  EXPECT_FALSE(host.performCommandForNumber("dealloc", 1));
  EXPECT_FALSE(host.performCommandForNumber("moveLeft:", 1));  // not implemented by the palette
  EXPECT_FALSE(host.performCommandForNumber("insertNewline:", 5));
  EXPECT_TRUE(host.performCommandForIdentifier("insertNewline:", "t.b"));
  // The return values above tell that a command was accepted; its log line is checked after a run
  // loop pass.
  Drain();
  EXPECT_EQ(LogCount("t.a insertNewline:"), 1);
  EXPECT_EQ(LogCount("t.b insertNewline:"), 1);
}

TEST_F(TilehostTest, SearchChecksPaletteAndKeyClass) {
  Tilehost host;
  Start(host, {ta});
  // Palette 1 exists, so the class of the key is what gets this request refused. The next two have
  // a good key and no such palette.
  host.searchForNumber(ZvPlistValue::integer(5), 1);
  EXPECT_EQ(LogCount("searchKey is invalid class : NSNumber"), 1);
  host.searchForNumber(ZvPlistValue::string("x"), 4);
  EXPECT_EQ(LogCount("plugin 4 is not found"), 1);
  host.searchForIdentifier(ZvPlistValue::string("x"), "t.zz");
  EXPECT_EQ(LogCount("plugin t.zz is not found"), 1);
  // No Drain before the count: the search must reach the palette within the call, unlike a
  // command.
  host.searchForNumber(ZvPlistValue::string("key"), 1);
  EXPECT_EQ(LogCount("t.a search key"), 1);
}

TEST_F(TilehostTest, PreferenceChangesSetTheBehaviourOfEveryPalette) {
  // The preferences are shared by the process, so they are reset before the host reads them and
  // again at the end for the tests that follow.
  VoPreferences::resetForTesting();
  Tilehost host;
  Start(host, {ta, tb});
  ZvWindow *w = host.controllerForNumber(2)->window();
  VoPreferences::sharedPreferences()->setInt("palette_paletteBehavior", 1);
  // Posted by the test itself to make the host read the new value.
  ZvNotificationCenter::defaultCenter().post(kVoPreferencesDidChangeNotification, nullptr);
  // One line for the change although two palettes are loaded.
  EXPECT_EQ(LogCount("Behavior:ShowAll"), 1);
  EXPECT_EQ(host.controllerForNumber(1)->behavior(), 1);
  // Bit 0 of the collection behaviour follows the setting: set for value 1, cleared again for
  // value 3 below.
  EXPECT_EQ(VoWindowList::shared().collectionBehavior(w) & 1, 1u);
  VoPreferences::sharedPreferences()->setInt("palette_paletteBehavior", 3);
  ZvNotificationCenter::defaultCenter().post(kVoPreferencesDidChangeNotification, nullptr);
  EXPECT_EQ(LogCount("Behavior:Normal"), 1);
  EXPECT_EQ(VoWindowList::shared().collectionBehavior(w) & 1, 0u);
  VoPreferences::resetForTesting();
}

TEST_F(TilehostTest, LevelIsRaisedToNineteenAndPassedOn) {
  Tilehost host;
  Start(host, {ta});
  // Fetched before the level changes, so the test shows that a window that already exists is
  // updated.
  ZvWindow *w = host.controllerForNumber(1)->window();
  // 3 is below kZvUtilityWindowLevel (19) and is raised to it; 25 is above and passes unchanged.
  host.setLevel(3);
  EXPECT_EQ(host.level(), 19);
  host.setLevel(25);
  EXPECT_EQ(w->level(), 25);
}

TEST_F(TilehostTest, AFailedRegistrationIsLoggedAndNotAnnounced) {
  // The runtime folder is a file: no name can be registered.
  std::string blocked = root + "/blocked";
  std::ofstream(blocked + "-file") << "x";
  mkdir(blocked.c_str(), 0700);
  // A plain file stands where the folder for the port names would have to be.
  std::ofstream(blocked + "/Zorivane2") << "not a folder";
  // Replaces the folder SetUp chose, and must do so before Start launches the host.
  setenv("XDG_RUNTIME_DIR", blocked.c_str(), 1);
  Tilehost host;
  Start(host, {ta}, true);
  EXPECT_FALSE(host.isServing());
  EXPECT_EQ(LogCount(std::string("could not register ") + kVoTilehostPortName), 1);
  // The start message may appear only after a successful registration.
  EXPECT_EQ(LogCount("Zorivane2 Plugins Palette Server is started"), 0);
}

TEST_F(TilehostTest, ANameHeldByAnotherProgramIsLeftAlone) {
  // Holds the name from within this process. Nobody accepts or replies, so the host finds the name
  // taken but gets no answer from its holder.
  int other = ZvIpcListen(kVoTilehostPortName);  // listens, never answers
  ASSERT_GE(other, 0);
  Tilehost host;
  Start(host, {ta}, true);
  EXPECT_FALSE(host.isServing());
  EXPECT_EQ(LogCount("VoTilehost port name is used by other application. Could not start Zorivane Plugin Palette "
                     "Server."),
            1);
  // Gives the name up again, since the host was not to take it over.
  ZvIpcCloseListener(other, kVoTilehostPortName);
}

#ifdef ZV_SERVER_BUNDLE
// The shipped server bundle with the character palette as number 1, the postal palette as 2.
TEST_F(TilehostTest, ShippedBundleServesThePostalPalette) {
  ZvRunLoop::main().useFakeClock(false);
  pid_t pid = -1;
  {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 2 of the child is its standard error, which is where the log ends up.
    posix_spawn_file_actions_addopen(&fa, 2, (root + "/shipped.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{ZV_TILEHOST, "--bundle", ZV_SERVER_BUNDLE};
    std::vector<char *> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until the spawn;
    // the list ends with a null pointer.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid, ZV_TILEHOST, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  VoTilehostClient client;
  bool connected = false;
  // The server needs time to start listening, so connecting is retried up to 200 times with 25 ms
  // between, 5 s of pauses in all.
  for (int i = 0; i < 200 && !(connected = client.connect(100)); ++i) usleep(25000);
  ASSERT_TRUE(connected);
  EXPECT_EQ(client.call("numberForIdentifier:", {ZvPlistValue::string("jp.pellavorni.Zorivane2.Zipwell")}),
            ZvPlistValue::integer(2));
  EXPECT_EQ(client.call("nameForNumber:", {ZvPlistValue::integer(2)}), ZvPlistValue::string("郵便番号パレット"));
  EXPECT_EQ(client.call("identifierForNumber:", {ZvPlistValue::integer(1)}),
            ZvPlistValue::string("jp.pellavorni.Zorivane2.Glyphwell"));
  EXPECT_EQ(client.call("performCommand:forNumber:", {ZvPlistValue::string("moveDown:"), ZvPlistValue::integer(2)}),
            ZvPlistValue::boolean(true));
  client.send("terminate", {});
  int status = 0;
  // WNOHANG makes waitpid return at once while the child still runs, so the wait is bounded by the
  // loop.
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) != pid; ++i) usleep(25000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// With a display (offscreen) the postal palette builds its Qt controls from the program's
// symbols: every one must resolve when the plug-in loads.
TEST_F(TilehostTest, ShippedPostalPaletteShowsOnADisplay) {
  ZvRunLoop::main().useFakeClock(false);
  pid_t pid = -1;
  {
    // Lets Qt run without a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Makes the dynamic linker resolve function symbols at load time; by default a missing one
    // could go unnoticed until its first call.
    setenv("LD_BIND_NOW", "1", 1);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, (root + "/shown.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{ZV_TILEHOST, "--bundle", ZV_SERVER_BUNDLE};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid, ZV_TILEHOST, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // Cleared before the assertion, which leaves the test on failure and would otherwise pass the
    // variables on to later spawns.
    unsetenv("LD_BIND_NOW");
    unsetenv("QT_QPA_PLATFORM");
    ASSERT_EQ(spawned, 0);
  }
  VoTilehostClient client;
  bool connected = false;
  for (int i = 0; i < 200 && !(connected = client.connect(100)); ++i) usleep(25000);
  ASSERT_TRUE(connected);
  EXPECT_TRUE(client.send("displayForNumber:", {ZvPlistValue::integer(2)}));
  bool shown = false;
  // send brings back no result of the display request, so visibility is polled until the window is
  // up.
  for (int i = 0; i < 200 && !shown; ++i) {
    shown = client.call("isVisibleForNumber:", {ZvPlistValue::integer(2)}) == ZvPlistValue::boolean(true);
    if (!shown) usleep(25000);
  }
  EXPECT_TRUE(shown);
  client.send("terminate", {});
  int status = 0;
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) != pid; ++i) usleep(25000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Declared ahead because the test below uses it and the definition follows after the conditional
// part.
std::string ReadAll(const std::string &path);

// Both shipped palettes in one program: the character palette takes the platform layers
// (run loop, notifications, windows) from the program as the postal palette does, with every
// symbol bound at load and nothing for the sanitizers to report.
TEST_F(TilehostTest, ShippedCharacterPaletteShowsBesideThePostalPalette) {
  ZvRunLoop::main().useFakeClock(false);
  std::string log = root + "/both.log";
  pid_t pid = -1;
  {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LD_BIND_NOW", "1", 1);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{ZV_TILEHOST, "--bundle", ZV_SERVER_BUNDLE};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid, ZV_TILEHOST, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    unsetenv("LD_BIND_NOW");
    unsetenv("QT_QPA_PLATFORM");
    ASSERT_EQ(spawned, 0);
  }
  VoTilehostClient client;
  bool connected = false;
  // Twice the tries of the tests above, 400 × 25 ms = 10 s of pauses.
  for (int i = 0; i < 400 && !(connected = client.connect(100)); ++i) usleep(25000);
  ASSERT_TRUE(connected) << ReadAll(log);
  EXPECT_EQ(client.call("numberForIdentifier:", {ZvPlistValue::string("jp.pellavorni.Zorivane2.Glyphwell")}),
            ZvPlistValue::integer(1));
  EXPECT_EQ(client.call("nameForNumber:", {ZvPlistValue::integer(1)}), ZvPlistValue::string("文字パレット"));
  // Number 2 goes first and 1 second, so 1 must be frontmost when number 0 is asked for below.
  EXPECT_TRUE(client.send("displayForNumber:", {ZvPlistValue::integer(2)}));
  EXPECT_TRUE(client.send("displayForNumber:", {ZvPlistValue::integer(1)}));
  auto visible = [&](int n) {
    return client.call("isVisibleForNumber:", {ZvPlistValue::integer(n)}) == ZvPlistValue::boolean(true);
  };
  bool shown = false;
  for (int i = 0; i < 400 && !(shown = visible(1) && visible(2)); ++i) usleep(25000);
  EXPECT_TRUE(shown);
  // The frontmost palette is the one shown last.
  EXPECT_EQ(client.call("identifierForNumber:", {ZvPlistValue::integer(0)}),
            ZvPlistValue::string("jp.pellavorni.Zorivane2.Glyphwell"));
  client.send("terminate", {});
  int status = 0;
  for (int i = 0; i < 400 && waitpid(pid, &status, WNOHANG) != pid; ++i) usleep(25000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(log);
  // Read after the wait for the exit, so that reports a sanitizer writes while the process ends
  // are included.
  std::string text = ReadAll(log);
  EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
  EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
}
#endif

// ---- a second process

pid_t Spawn(const std::string &bundle, const std::string &logFile) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args{ZV_TILEHOST, "--bundle", bundle};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Set just around the spawn: the child keeps its copy, and later children of this process do not
  // inherit it.
  setenv("ZV_LOG_LEVEL", "7", 1);
  posix_spawn(&pid, ZV_TILEHOST, &fa, nullptr, argv.data(), environ);
  unsetenv("ZV_LOG_LEVEL");
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::string ReadAll(const std::string &path) {
  // A file that does not exist yet reads as an empty string, so callers may poll a log before the
  // server has created it.
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WaitFor(const std::function<bool()> &done) {
  // 1200 × 25 ms gives 30 s of pauses at most. The condition is not called again once it has held,
  // which matters for waitpid: a child can be reaped just once.
  for (int i = 0; i < 1200; ++i) {
    if (done()) return true;
    usleep(25000);
  }
  return false;
}

TEST_F(TilehostTest, ServesAClientInAnotherProcessAndHandsOver) {
  ZvRunLoop::main().useFakeClock(false);
  // The same list as in the numbering test, so t.b is again number 3 and number 2 is vacant.
  std::string bundle = MakeServer(root, {ta, "", tb, bad});
  pid_t first = Spawn(bundle, root + "/first.log");
  ASSERT_GT(first, 0);
  VoTilehostClient client;
  ASSERT_TRUE(WaitFor([&] { return client.connect(100); }));
  bool ok = false;
  EXPECT_EQ(client.call("numberForIdentifier:", {ZvPlistValue::string("t.b")}, &ok), ZvPlistValue::integer(3));
  EXPECT_TRUE(ok);
  // A null answer alone could also mean a failed call; ok tells that the server did reply and the
  // number is vacant.
  EXPECT_TRUE(client.call("identifierForNumber:", {ZvPlistValue::integer(2)}, &ok).isNull());
  EXPECT_TRUE(ok);
  EXPECT_TRUE(client.send("displayForNumber:", {ZvPlistValue::integer(3)}));
  EXPECT_TRUE(WaitFor([&] {
    return client.call("isVisibleForNumber:", {ZvPlistValue::integer(3)}) == ZvPlistValue::boolean(true);
  }));
  EXPECT_EQ(client.call("performCommand:forNumber:", {ZvPlistValue::string("insertNewline:"), ZvPlistValue::integer(3)}),
            ZvPlistValue::boolean(true));
  EXPECT_EQ(client.call("performCommand:forNumber:", {ZvPlistValue::string("dealloc"), ZvPlistValue::integer(3)}),
            ZvPlistValue::boolean(false));
  EXPECT_TRUE(client.send("search:forNumber:", {ZvPlistValue::integer(7), ZvPlistValue::integer(1)}));
  std::string log1 = root + "/first.log";
  // A search sends nothing back, so its effect shows in the log alone. Being the last request, its
  // line also marks the point where the log is read for the earlier ones.
  EXPECT_TRUE(WaitFor([&] { return ReadAll(log1).find("searchKey is invalid class : NSNumber") != std::string::npos; }));
  std::string text = ReadAll(log1);
  EXPECT_NE(text.find("loadPlugInPalette : class is invalid - NotAPalette"), std::string::npos);
  EXPECT_NE(text.find("t.b insertNewline:"), std::string::npos);
  EXPECT_NE(text.find("Zorivane2 Plugins Palette Server is started"), std::string::npos);
  client.disconnect();

  // A second server makes the first quit and takes the name.
  pid_t second = Spawn(bundle, root + "/second.log");
  int status = 0;
  // The first server must end by itself with status 0, with no terminate from this test.
  EXPECT_TRUE(WaitFor([&] { return waitpid(first, &status, WNOHANG) == first; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Waiting for the start message makes sure the name has changed hands before the client connects
  // again.
  EXPECT_TRUE(WaitFor([&] { return ReadAll(root + "/second.log").find("is started") != std::string::npos; }));
  ASSERT_TRUE(client.connect(1000));
  EXPECT_EQ(client.call("numberForIdentifier:", {ZvPlistValue::string("t.a")}), ZvPlistValue::integer(1));
  client.send("terminate", {});
  EXPECT_TRUE(WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; }));
  // The first server also logged its own end, so it left through its normal shutdown.
  EXPECT_NE(ReadAll(root + "/first.log").find("Zorivane2 Plugins Palette Server is ended"), std::string::npos);
}

}  // namespace
