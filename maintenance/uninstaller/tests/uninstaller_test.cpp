/*
 * Tests the uninstall from both ends: the controller against a real helper process, and the helper
 * alone through direct calls. Other tests cover version comparison, the choice of a newer
 * installed copy and the quitting of running programs. Environment variables point the code at a
 * temporary root and home, so they must be set before a helper is started. The quitting tests use
 * real child processes but a fake clock, so a wait of a minute passes quickly.
 */
#include "VoUninstallController.h"
#include "VoUninstallHelper.h"
#include "ZvSpawnActivated.h"
#include "ZvTextInputSources.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

void writeFile(const std::string &path, const std::string &text) {
  // Opening a stream creates no folders, so the parents are made first.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

class UninstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/unin-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_root = m_dir + "/root";
    m_home = m_dir + "/home";
    setenv("ZORIVANE2_SYSROOT", m_root.c_str(), 1);
    setenv("ZORIVANE2_HOME", m_home.c_str(), 1);
    // Authorization is allowed by default; the test of a refusal changes this before it starts its
    // helper.
    setenv("ZORIVANE2_AUTHORIZER", "allow", 1);
    fs::create_directories(m_root + "/run/zorivane2");
  }
  void TearDown() override {
    // The helper is stopped before its tree is deleted. A test that has already collected the
    // helper's exit sets m_pid to -1.
    ZvStopChild(m_pid);
    fs::remove_all(m_dir);
    unsetenv("ZORIVANE2_SYSROOT");
    unsetenv("ZORIVANE2_HOME");
    unsetenv("ZORIVANE2_AUTHORIZER");
  }
  // Starts the helper on a socket that is already listening, so a client may connect at once: the
  // connection queues until the helper is up. The slice of 1000 ms keeps its idle exit short
  // enough to wait for.
  std::string startHelper() {
    std::string socket = ZvHelperSocketPath(kVoSweepmateService);
    int fd = ZvHelperListenAt(socket);
    EXPECT_GE(fd, 0);
    m_pid = ZvSpawnActivated(ZV_SWEEPMATE, fd, m_dir + "/helper.log", {{"ZORIVANE2_HELPER_SLICE_MS", "1000"}});
    // The child has its own descriptor by now; this one is no longer needed here.
    close(fd);
    return socket;
  }
  std::string m_dir, m_root, m_home;
  pid_t m_pid = -1;
};

ZvPlistValue strings(std::initializer_list<std::string> items) {
  ZvPlistValue::Array a;
  for (const std::string &s : items) a.push_back(ZvPlistValue::string(s));
  return ZvPlistValue::array(std::move(a));
}

// One full run through controller and helper. For each kind of item it sets up something that must
// go and, for files and login items, neighbours that must stay.
TEST_F(UninstallerTest, RemovesListedItemsOnlyInsideTheProductsFolders) {
  const std::string lib = m_root + "/usr/lib/zorivane2";
  writeFile(lib + "/Dictionaries/system.dic", "x");
  writeFile(m_dir + "/outside/target.txt", "keep");
  // A link inside the tree to be deleted that leads out of it. The link has to go without its
  // target being touched.
  fs::create_symlink(m_dir + "/outside", lib + "/Dictionaries/linked");
  writeFile(m_root + "/etc/other/file", "keep");
  writeFile(m_home + "/.local/share/Zorivane2/user.nudic", "x");
  const std::string autostart = m_root + "/etc/xdg/autostart";
  writeFile(autostart + "/jp.pellavorni.Zorivane2.Enabler.desktop", "[Desktop Entry]\nExec=" + lib + "/bin/enabler --x\n");
  // This program's path starts with the same characters as the product folder but lies in a
  // sibling folder, so a plain prefix comparison would wrongly take it.
  writeFile(autostart + "/jp.pellavorni.Zorivane2.Other.desktop", "[Desktop Entry]\nExec=" + lib + "-extra/prog\n");
  // Runs a program from the product folder, but the file's own name is foreign, so it has to stay.
  writeFile(autostart + "/org.example.Foreign.desktop", "[Desktop Entry]\nExec=" + lib + "/bin/foreign\n");
  const std::string policy = m_root + "/usr/share/polkit-1/actions/jp.pellavorni.Zorivane2.Uninstall.policy";
  writeFile(policy, "<policyconfig/>");
  writeFile(ZvReceiptPath("jp.pellavorni.Zorivane2.pkg"), "<plist/>");
  writeFile(m_dir + "/im/Info.plist",
            "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>jp.pellavorni.inputmethod.Zorivane2"
            "</string></dict></plist>");
  ZvTisRegistry tis;
  ASSERT_EQ(tis.registerInputSource(m_dir + "/im"), 0);
  // The input method has to be enabled first, or disabling it would change nothing that could be
  // checked.
  ASSERT_EQ(tis.enable("jp.pellavorni.inputmethod.Zorivane2"), 0);

  ZvPlistValue entry = ZvPlistValue::dictionary();
  entry.set("DeleteFiles", strings({lib + "/Dictionaries", m_root + "/etc/other/file", "~/.local/share/Zorivane2"}));
  entry.set("RemoveLoginItems", strings({lib}));
  // The second right has no policy file, so the controller skips the helper call for it.
  entry.set("RemoveRights", strings({"jp.pellavorni.Zorivane2.Uninstall", "jp.pellavorni.Zorivane2.NotHeld"}));
  entry.set("PackageIdentifiers", strings({"jp.pellavorni.Zorivane2.pkg"}));
  entry.set("DisableInputMethod", ZvPlistValue::string("jp.pellavorni.inputmethod.Zorivane2"));
  ZvPlistValue config = ZvPlistValue::dictionary();
  config.set("UninstallInfos", ZvPlistValue::array({entry}));

  VoUninstallController controller;
  controller.pauseScale = 0;
  controller.setConfiguration(config);
  // Starts at -1 so that a maximum that was never reported cannot pass for a real one.
  int64_t increments = 0, max = -1;
  controller.progressHandler = [&](const ZvPlistValue &info) {
    int64_t v = 0;
    if (const ZvPlistValue *i = info.get("progressIndicator.incrementBy"); i && i->integerValue(&v)) increments += v;
    if (const ZvPlistValue *m = info.get("progressIndicator.maxValue"); m) m->integerValue(&max);
  };
  ASSERT_TRUE(controller.startUninstall(startHelper()));
  EXPECT_EQ(controller.status(), VoUninstallController::kFinished);
  EXPECT_EQ(ZvWaitExit(m_pid, 5000), 0);  // the helper ends after finishUninstall
  m_pid = -1;

  EXPECT_FALSE(fs::exists(lib + "/Dictionaries"));
  EXPECT_TRUE(fs::exists(m_dir + "/outside/target.txt"));  // behind a link in the deleted tree
  EXPECT_TRUE(fs::exists(m_root + "/etc/other/file"));     // outside the allow-list
  EXPECT_FALSE(fs::exists(m_home + "/.local/share/Zorivane2"));
  EXPECT_FALSE(fs::exists(autostart + "/jp.pellavorni.Zorivane2.Enabler.desktop"));
  EXPECT_TRUE(fs::exists(autostart + "/jp.pellavorni.Zorivane2.Other.desktop"));  // sibling, longer name
  EXPECT_TRUE(fs::exists(autostart + "/org.example.Foreign.desktop"));            // not ours
  EXPECT_FALSE(fs::exists(policy));
  EXPECT_FALSE(fs::exists(ZvReceiptPath("jp.pellavorni.Zorivane2.pkg")));
  // 3 files, 1 login item, 2 rights and 1 package.
  EXPECT_EQ(max, 7);
  EXPECT_EQ(increments, 7);  // the right not held still counts
  EXPECT_TRUE(tis.list(false).empty());
}

TEST_F(UninstallerTest, HelperRefusesEverythingBeforeAValidStart) {
  writeFile(m_root + "/opt/zorivane2/file", "x");
  ZvHelperClient client;
  ASSERT_TRUE(client.connect(startHelper(), kVoUninstallHelperProtocol, 60000));  // the helper's start
  const ZvPlistValue no = ZvPlistValue::boolean(false);
  EXPECT_EQ(client.call("deleteFileAtPath:", {ZvPlistValue::string(m_root + "/opt/zorivane2/file")}), no);
  // One byte short of the 32 that a start needs, so the removal that follows is still refused.
  EXPECT_EQ(client.call("startUninstallWithAuthorizationExtData:", {ZvPlistValue::data(ZvPlistValue::Data(31))}), no);
  EXPECT_EQ(client.call("removeRightSet:", {ZvPlistValue::string("jp.pellavorni.Zorivane2.Update")}), no);
  EXPECT_TRUE(fs::exists(m_root + "/opt/zorivane2/file"));
  // Nobody started an uninstall: a finish from anyone is refused and the helper stays...
  client.call("finishUninstall");
  // -2 is the result for a child that has not ended within the given time.
  EXPECT_EQ(ZvWaitExit(m_pid, 500), -2);
  // The answer may be a refusal; that there is one shows the helper is still serving.
  EXPECT_TRUE(client.call("deleteFileAtPath:", {ZvPlistValue::string(m_root + "/opt/zorivane2/file")}).has_value());
  // ...until it has been left alone for a slice.
  client.close();
  // Ten seconds leave ample room for the one-second slice set in startHelper.
  EXPECT_EQ(ZvWaitExit(m_pid, 10000), 0);
  m_pid = -1;
}

TEST_F(UninstallerTest, UnauthorizedPeerStartsNothing) {
  // Has to come after SetUp, which sets "allow", and before startHelper, so that the new helper
  // sees it.
  setenv("ZORIVANE2_AUTHORIZER", "deny", 1);
  writeFile(m_root + "/opt/zorivane2/file", "x");
  VoUninstallController controller;
  controller.pauseScale = 0;
  ZvPlistValue entry = ZvPlistValue::dictionary();
  entry.set("DeleteFiles", strings({m_root + "/opt/zorivane2/file"}));
  ZvPlistValue config = ZvPlistValue::dictionary();
  config.set("UninstallInfos", ZvPlistValue::array({entry}));
  controller.setConfiguration(config);
  EXPECT_FALSE(controller.startUninstall(startHelper()));
  // The refused start sends the controller back to kStart before any entry is worked on, so the
  // file below is untouched.
  EXPECT_EQ(controller.status(), VoUninstallController::kStart);
  EXPECT_TRUE(fs::exists(m_root + "/opt/zorivane2/file"));
}

// The starter is its connection: another process, or a later one with the same id on
// another connection, is not served and cannot end the uninstall.
TEST_F(UninstallerTest, HelperServesOnlyTheStartingPeer) {
  // The helper is called directly, without a socket, so the test can make up each peer's identity.
  VoUninstallHelper helper;
  auto peer = [](int pid, uint64_t connection) {
    ZvHelperPeer p;
    p.pid = pid;
    p.uid = getuid();
    p.connection = connection;
    p.authorized = true;
    return p;
  };
  // "reused" has the owner's pid 100 but connection 3. It would be served if the helper compared
  // the pid alone.
  ZvHelperPeer owner = peer(100, 1), other = peer(101, 2), reused = peer(100, 3);
  writeFile(m_root + "/opt/zorivane2/file", "x");
  ZvPlistValue::Data ext(32);
  ZvHelperPeer refused = owner;
  refused.authorized = false;
  // A refused start must leave no owner behind: the same peer, now authorized, can start on the
  // next line.
  EXPECT_FALSE(helper.startUninstallWithAuthorizationExtData(&ext, refused));
  ASSERT_TRUE(helper.startUninstallWithAuthorizationExtData(&ext, owner));
  std::string path = m_root + "/opt/zorivane2/file";
  EXPECT_FALSE(helper.deleteFileAtPath(&path, other));
  EXPECT_FALSE(helper.deleteFileAtPath(&path, reused));
  EXPECT_TRUE(fs::exists(path));
  helper.finishUninstall(other);
  helper.finishUninstall(reused);
  helper.connectionClosed(other);
  // Two finishes and a closed connection from the wrong peers have left the running uninstall as
  // it was.
  EXPECT_EQ(helper.status(), 0);
  EXPECT_TRUE(helper.deleteFileAtPath(&path, owner));
  EXPECT_FALSE(fs::exists(path));
  std::string missing = m_root + "/opt/zorivane2/none";
  EXPECT_TRUE(helper.deleteFileAtPath(&missing, owner));  // nothing there: removed
  // Only absolute paths are taken; this one also climbs out of its folder through "..".
  std::string relative = "opt/../etc/passwd";
  EXPECT_FALSE(helper.deleteFileAtPath(&relative, owner));
  helper.finishUninstall(owner);
  EXPECT_EQ(helper.status(), 2);
}

TEST(UninstallerVersions, ComparedNumerically) {
  struct Case {
    const char *a, *b;
    // Parts are compared as numbers, so 10 is above 9 although "1" sorts before "9". Missing parts
    // count as zero: "2" equals "2.0", and an empty version equals "0.0".
    int expected;
  } cases[] = {{"1.10", "1.9", 1}, {"2.0", "2", 0}, {"1.2.3", "1.2.10", -1}, {"10", "9", 1}, {"", "0.0", 0}};
  for (const Case &c : cases) EXPECT_EQ(VoCompareBundleVersions(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST_F(UninstallerTest, NewerCopyOnlyWhenWritableByItsOwnerAlone) {
  const std::string bundle = m_root + "/usr/lib/zorivane2/Zorivane2 Uninstaller";
  writeFile(bundle + "/Info.plist",
            "<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>1.10</string></dict></plist>");
  writeFile(bundle + "/zv-uninstaller", "#!/bin/sh\n");
  // Sets the modes explicitly because they otherwise depend on the umask: with 002 new folders
  // would be 0775, and the group write bit alone would turn the copy down.
  for (const std::string &p : {m_root + "/usr/lib/zorivane2", bundle, bundle + "/Info.plist", bundle + "/zv-uninstaller"})
    chmod(p.c_str(), 0755);
  // The test's own user stands in for the required owner, so it need not run as root.
  EXPECT_EQ(VoNewerUninstallerPath("/media/dmg/zv-uninstaller", "1.9", getuid()), bundle + "/zv-uninstaller");
  EXPECT_EQ(VoNewerUninstallerPath("/media/dmg/zv-uninstaller", "1.10", getuid()), "");
  EXPECT_EQ(VoNewerUninstallerPath(bundle + "/zv-uninstaller", "1.0", getuid()), "");  // this copy is that one
  EXPECT_EQ(VoNewerUninstallerPath("/media/dmg/zv-uninstaller", "1.9", getuid() + 1), "");  // wrong owner
  chmod((bundle + "/zv-uninstaller").c_str(), 0775);
  EXPECT_EQ(VoNewerUninstallerPath("/media/dmg/zv-uninstaller", "1.9", getuid()), "");  // group may write
}

// Our programs asked to quit before the removal, with the wait on a fake clock: copies of
// system programs under names of the configuration stand in for them.
class QuitOurPrograms : public UninstallerTest {
 protected:
  // quits: the program ends when asked, and each step of the fake clock waits until it has.
  pid_t start(const std::string &name, const char *program, std::vector<std::string> args, bool quits = false) {
    // The controller matches the name of the executable file that /proc reports, so a real copy
    // under the wanted name is needed; changing argv[0] would not do.
    std::string exe = m_dir + "/bin/" + name;
    fs::create_directories(m_dir + "/bin");
    fs::copy_file(program, exe, fs::copy_options::overwrite_existing);
    chmod(exe.c_str(), 0755);
    args.insert(args.begin(), exe);
    // The pointers lead into the strings of args, so args must not change from here until the
    // spawn. The list ends with a null pointer, as posix_spawn requires.
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Every child is noted so that TearDown can end it, even when a check fails midway.
    m_children.push_back(pid);
    if (quits) m_quitting.push_back(pid);
    return pid;
  }
  void configure(std::initializer_list<std::string> names) {
    ZvPlistValue map = ZvPlistValue::dictionary();
    int i = 0;
    // Each name gets its own identifier, "jp.example.program0", "jp.example.program1" and so on,
    // because a repeated key would replace the earlier one.
    for (const std::string &n : names) map.set("jp.example.program" + std::to_string(i++), strings({n}));
    ZvPlistValue config = ZvPlistValue::dictionary();
    config.set("ProcessNames", map);
    controller.setConfiguration(config);
    controller.clock = [this] { return now; };
    controller.sleep = [this](double s) {
      // Time moves only here, by the length of each requested pause, so the number of pauses alone
      // decides when the limit is reached.
      now += s;
      // However slowly a loaded machine ends them, the programs that quit have quit within
      // the first step.
      for (pid_t pid : m_quitting) ended(pid, false);
    };
    controller.progressHandler = [this](const ZvPlistValue &info) {
      for (const char *key : {"progressTitle", "progressStatus"})
        if (const ZvPlistValue *v = info.get(key); v && v->stringValue()) progress.push_back(*v->stringValue());
    };
  }
  // Waits for the child to end (reaped when reap is set); false when it still runs after 30 s.
  static bool ended(pid_t pid, bool reap) {
    // A pidfd becomes readable when its process ends, even before it is reaped, which allows a
    // wait with a timeout and without taking the exit status.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    bool done = poll(&p, 1, 30000) == 1;
    close(fd);
    // Once the child has ended, waitpid returns at once, so the 30 s bound holds for the reaping
    // case too.
    return done && (!reap || waitpid(pid, nullptr, 0) == pid);
  }
  static bool exited(pid_t pid) { return ended(pid, true); }
  // Waits for a file a child makes once it is ready.
  static bool appears(const std::string &path) {
    for (int i = 0; i < 3000; ++i) {
      if (fs::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void TearDown() override {
    for (pid_t pid : m_children) {
      // SIGKILL, because one of the programs ignores SIGTERM. Reaping comes before the base class
      // deletes the folder the programs were copied to.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    UninstallerTest::TearDown();
  }
  VoUninstallController controller;
  double now = 0;
  std::vector<std::string> progress;
  std::vector<pid_t> m_children;
  std::vector<pid_t> m_quitting;
};

TEST_F(QuitOurPrograms, GoesOnOnceTheyHaveQuit) {
  pid_t polite = start("zv-polite", "/bin/sleep", {"100"}, true);
  // The second name has no running process, which must neither fail nor delay the result.
  configure({"zv-polite", "zv-absent"});
  EXPECT_TRUE(controller.terminateApplications());
  // One pause of 0.1 s is expected, since the program has ended by the time the fake sleep
  // returns.
  EXPECT_LT(now, 5) << "no need to wait out the limit";
  EXPECT_TRUE(exited(polite));
  // The first message carries both title and status, the last one only a status.
  EXPECT_EQ(progress, (std::vector<std::string>{"kUninstall_PreUninstall", "kUninstall_TerminatingApplications",
                                                "kUninstall_Preparing"}));
}

TEST_F(QuitOurPrograms, OneThatStaysFailsAfterSixtySeconds) {
  pid_t polite = start("zv-polite", "/bin/sleep", {"100"}, true);
  const std::string trapped = m_dir + "/trapped";
  // The shell ignores TERM first and creates the file after that, so once the file exists the
  // signal can no longer end it.
  pid_t stubborn = start("zv-stubborn", "/bin/sh", {"-c", "trap '' TERM; : > '" + trapped + "'; while :; do sleep 1; done"});
  pid_t stranger = start("zv-stranger", "/bin/sleep", {"100"});  // not in the configuration
  ASSERT_TRUE(appears(trapped)) << "the shell has set its trap";
  configure({"zv-polite", "zv-stubborn"});
  EXPECT_FALSE(controller.terminateApplications());
  // The limit is tested after each 0.1 s pause, so the loop ends at the first check at or past 60;
  // the upper bound leaves room for rounding in the sum.
  EXPECT_GE(now, 60);
  EXPECT_LT(now, 61);
  EXPECT_TRUE(exited(polite));
  // Signal 0 delivers nothing and only checks that the process can be signalled.
  EXPECT_EQ(kill(stubborn, 0), 0) << "still running";
  EXPECT_EQ(kill(stranger, 0), 0) << "only our programs are asked";
  // The status returns to preparing after a failed wait too, not just after success.
  EXPECT_EQ(progress.back(), "kUninstall_Preparing");
}

}  // namespace
