/*
 * Runs the built enabler as a child process against a throw-away folder tree, then checks the
 * autostart entries, input sources, user unit and IBus setting it leaves behind. The fixture
 * points the enabler at that tree through environment variables, which the child inherits, so they
 * must be set before a run. Each run replaces the captured log. The enabler exits with 0 even when
 * its work fails, so failures are looked for in the log and the files.
 */
#include "ZvHelperKit.h"
#include "ZvTextInputSources.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

void writeFile(const std::string &path, const std::string &text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EnablerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array, not a pointer
    // to a string literal.
    char tmpl[] = "/tmp/enab-XXXXXX";
    m_dir = mkdtemp(tmpl);
    setenv("ZORIVANE2_SYSROOT", (m_dir + "/root").c_str(), 1);
    setenv("ZORIVANE2_HOME", (m_dir + "/home").c_str(), 1);
    setenv("ZORIVANE2_DATA_DIR", (m_dir + "/data").c_str(), 1);
    setenv("ZV_LOG_LEVEL", "7", 1);
    // IBus's engine list: in memory, never the user's settings.
    setenv("GSETTINGS_BACKEND", "memory", 1);
  }
  void TearDown() override {
    fs::remove_all(m_dir);
    for (const char *v : {"ZORIVANE2_SYSROOT", "ZORIVANE2_HOME", "ZORIVANE2_DATA_DIR", "ZV_LOG_LEVEL", "GSETTINGS_BACKEND"})
      unsetenv(v);
  }
  // Runs the enabler; its exit status (the log in m_log).
  int run(std::vector<std::string> args) {
    std::string logPath = m_dir + "/log";
    pid_t pid = fork();
    if (pid == 0) {
      // Mode w truncates the file, so m_log holds the output of this run alone and a test can tell
      // what a second run logged from what the first did.
      FILE *err = freopen(logPath.c_str(), "w", stderr);
      (void)err;
      std::vector<char *> argv{const_cast<char *>(ZV_ENABLER)};
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(ZV_ENABLER, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
      // from the test process, and 127 cannot be taken for the enabler's 0.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    m_log = readFile(logPath);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void makeInputMethod(const std::string &name, const std::string &id) {
    writeFile(m_dir + "/" + name + "/Info.plist", "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" +
                                                      id + "</string></dict></plist>");
  }
  std::string m_dir, m_log;
};

TEST_F(EnablerTest, AddSessionTwiceLeavesOneEntryFirst) {
  std::string folder = ZvSessionAutostartFolder();
  writeFile(folder + "/a-other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\nX-Zorivane2-Order=0\n");
  writeFile(folder + "/b-plain.desktop", "[Desktop Entry]\nExec=/usr/bin/plain\n");
  EXPECT_EQ(run({"--add", "session"}), 0);
  // Adding first unlinks the entries whose program is the enabler itself, so the second run leaves
  // 2 + 1 = 3 entries, not 4.
  EXPECT_EQ(run({"--add", "session"}), 0);
  std::vector<ZvAutostartEntry> entries = ZvAutostartEntries(folder);
  ASSERT_EQ(entries.size(), 3u);
  // The enabler writes its path as read from /proc/self/exe, where links are already resolved,
  // hence the canonical form here.
  EXPECT_EQ(entries[0].program, fs::canonical(ZV_ENABLER).string());
  EXPECT_EQ(entries[1].program, "/usr/bin/other");
  EXPECT_TRUE(ZvAutostartEntries(ZvGlobalAutostartFolder()).empty());

  EXPECT_EQ(run({"--remove", "session"}), 0);
  EXPECT_EQ(ZvAutostartEntries(folder).size(), 2u);
}

// --help answers with the usage and does nothing else (a run without option would leave the
// session's login items).
TEST_F(EnablerTest, HelpDoesNothingElse) {
  ASSERT_EQ(run({"--add", "session"}), 0);
  ASSERT_EQ(ZvAutostartEntries(ZvSessionAutostartFolder()).size(), 1u);
  for (const char *help : {"--help", "-h"}) {
    EXPECT_EQ(run({help}), 0) << help;
    EXPECT_EQ(ZvAutostartEntries(ZvSessionAutostartFolder()).size(), 1u) << help;
    EXPECT_EQ(m_log.find("unknown"), std::string::npos) << m_log;
  }
}

TEST_F(EnablerTest, EnableAgainOnlyWithTheOption) {
  makeInputMethod("im.app", "jp.pellavorni.inputmethod.Zorivane2");
  // The unusable entry comes first, so the second is reached only if the loop goes on after a
  // bundle without a readable Info.plist.
  writeFile(m_dir + "/data/enabler/inputMethodList.plist",
            "<plist version=\"1.0\"><array><dict><key>Path</key><string>" + m_dir +
                "/missing.app</string></dict><dict><key>Path</key><string>" + m_dir +
                "/im.app</string></dict></array></plist>");
  ZvTisRegistry tis;
  EXPECT_EQ(run({}), 0);
  EXPECT_NE(m_log.find("no bundle"), std::string::npos);  // the missing entry, skipped
  EXPECT_NE(m_log.find("registered."), std::string::npos);
  ASSERT_EQ(tis.list(false).size(), 1u);

  ASSERT_EQ(tis.disable("jp.pellavorni.inputmethod.Zorivane2"), 0);
  EXPECT_EQ(run({}), 0);  // "Enabled" is set: nothing more
  EXPECT_NE(m_log.find("already enabled at once."), std::string::npos);
  EXPECT_TRUE(tis.list(false).empty());

  // The option skips the check of the stored Enabled flag, so a source the user turned off is
  // turned on again.
  EXPECT_EQ(run({"--enable"}), 0);
  EXPECT_EQ(tis.list(false).size(), 1u);
}

TEST_F(EnablerTest, MissingListEnablesNothingAndLeavesEnabledUnset) {
  // Without a list the enabler returns before it stores Enabled, so the plain run that follows
  // tries again instead of stopping at the flag.
  EXPECT_EQ(run({"--enable"}), 0);
  EXPECT_NE(m_log.find("no inputMethodList"), std::string::npos);
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(m_log.find("already enabled at once."), std::string::npos);
}

// The list the build ships names the input method's own data folder, wherever it lies.
TEST_F(EnablerTest, ShippedListEnablesTheInputMethod) {
  setenv("ZORIVANE2_DATA_DIR", ZV_SHIPPED_DATA, 1);
  EXPECT_EQ(run({}), 0);
  EXPECT_NE(m_log.find("registered."), std::string::npos) << m_log;
  ZvTisRegistry tis;
  std::vector<std::string> enabled;
  for (const ZvInputSource &s : tis.list(false)) enabled.push_back(s.identifier);
  for (const char *id : {"jp.pellavorni.inputmethod.Zorivane2", "jp.pellavorni.inputmethod.Zorivane2.Japanese"})
    EXPECT_NE(std::find(enabled.begin(), enabled.end(), id), enabled.end()) << id;
}

TEST_F(EnablerTest, InstallWritesTheUserUnitAndLogsAFailedWrite) {
  EXPECT_EQ(run({"--install"}), 0);
  std::string unit = m_dir + "/root/etc/systemd/user/jp.pellavorni.Zorivane2.Enabler.service";
  EXPECT_NE(readFile(unit).find("ExecStart="), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(m_dir + "/root/etc/systemd/user/default.target.wants/jp.pellavorni.Zorivane2.Enabler.service"));

  fs::remove_all(m_dir + "/root/etc/systemd");
  // A regular file where a parent folder belongs keeps the folders and the temporary unit file
  // from being created, even for root, whom permissions would not stop.
  writeFile(m_dir + "/root/etc/systemd", "not a folder");
  EXPECT_EQ(run({"--install"}), 0);
  EXPECT_NE(m_log.find("could not write the LaunchAgent"), std::string::npos);
}

// With no X display (a login before the desktop's session), a user with no IBus engines gets
// the engine of the system's keyboard layout (/etc/default/keyboard) before the input method;
// IBus's US English when the system names none.
TEST_F(EnablerTest, WithoutADisplayTheSystemsKeyboardLayoutComesFirst) {
  setenv("ZORIVANE2_DATA_DIR", ZV_SHIPPED_DATA, 1);
  // Settings in the memory backend would vanish with the child process; the keyfile backend leaves
  // the list on disk, where the test can read it.
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
  setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
  const char *display = getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  unsetenv("DISPLAY");
  const std::string keyfile = m_dir + "/config/glib-2.0/settings/keyfile";
  // In the second case de pairs with nodeadkeys and us with the empty text after the comma, giving
  // one engine each in that order. The first case also has quotes to strip, the second has none.
  const struct {
    const char *system;  // /etc/default/keyboard, none when null
    const char *expected;
  } cases[] = {
      {"XKBMODEL=\"pc105\"\nXKBLAYOUT=\"jp\"\nXKBVARIANT=\"\"\n", "['xkb:jp::jpn', 'zorivane2']"},
      {"XKBLAYOUT=de,us\nXKBVARIANT=nodeadkeys,\n", "['xkb:de:nodeadkeys:deu', 'xkb:us::eng', 'zorivane2']"},
      {nullptr, "['xkb:us::eng', 'zorivane2']"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.system ? c.system : "(no file)");
    // A list left by the previous case is not empty, so the enabler would keep it and not look at
    // the layouts.
    fs::remove(keyfile);
    fs::remove(m_dir + "/root/etc/default/keyboard");
    if (c.system) writeFile(m_dir + "/root/etc/default/keyboard", c.system);
    EXPECT_EQ(run({"--enable"}), 0);
    EXPECT_NE(readFile(keyfile).find(std::string("preload-engines=") + c.expected + "\n"), std::string::npos)
        << readFile(keyfile) << m_log;
  }
  if (!savedDisplay.empty()) setenv("DISPLAY", savedDisplay.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
