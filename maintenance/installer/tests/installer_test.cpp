/*
 * Runs the built launcher as a real process in a temporary folder, with a shell script named
 * pkexec first in its PATH. The script writes its arguments to a file, so the tests learn from
 * that file, the launcher's log and its exit whether an install was asked for. The real pkexec is
 * not reached.
 */
#include "ZvSpawnActivated.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A file that does not exist reads as an empty string, so the waiting loops may ask before the
// launcher has created its log.
std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class InstallerLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this array, so it must be writable.
    char tmpl[] = "/tmp/inst-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir + "/data");
    fs::copy(ZV_INSTALLER_BUNDLE, dir + "/data/installer", fs::copy_options::recursive);
    fs::create_directories(dir + "/bin");
  }
  void TearDown() override { fs::remove_all(dir); }
  pid_t start() {
    return ZvSpawnActivated(ZV_INSTALLER, -1, dir + "/log",
                            {{"ZORIVANE2_DATA_DIR", dir + "/data"},
                             {"QT_QPA_PLATFORM", "offscreen"},
                             {"PATH", dir + "/bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin")}});
  }
  std::string dir;
};

// Without its package it says so in a window until the user quits: no bell character
// on the terminal, and nothing is opened.
TEST_F(InstallerLauncher, WithoutItsPackageShowsAWindowAndStays) {
  std::ofstream(dir + "/bin/pkexec") << "#!/bin/sh\necho \"$@\" > " << dir << "/opened\n";
  fs::permissions(dir + "/bin/pkexec", fs::perms::owner_all);
  pid_t pid = start();
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 400 && readFile(dir + "/log").find("cannot open") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(readFile(dir + "/log").find("cannot open"), std::string::npos);
  EXPECT_EQ(ZvWaitExit(pid, 300), -2);  // still running: the window waits for the user
  ZvStopChild(pid);
  EXPECT_EQ(readFile(dir + "/log").find('\a'), std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "/opened"));
}

// With its package it starts our package installer through pkexec and quits at once.
TEST_F(InstallerLauncher, HandsThePackageToThePackageInstaller) {
  std::ofstream(dir + "/data/installer/Zorivane2.pkg") << "package";
  // The arguments go to a temporary name first and mv shows them whole: once "opened" exists, it
  // can be read.
  std::ofstream(dir + "/bin/pkexec") << "#!/bin/sh\necho \"$@\" > " << dir << "/opened.tmp\nmv " << dir
                                     << "/opened.tmp " << dir << "/opened\n";
  fs::permissions(dir + "/bin/pkexec", fs::perms::owner_all);
  pid_t pid = start();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ZvWaitExit(pid, 20000), 0) << readFile(dir + "/log");
  // The launcher does not wait for pkexec, so it may exit before the script has written; 600 turns
  // of 50 ms allow 30 s.
  for (int i = 0; i < 600 && !fs::exists(dir + "/opened"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string args = readFile(dir + "/opened");
  EXPECT_NE(args.find("zv-pkginstall -verboseR -pkg " + dir + "/data/installer/Zorivane2.pkg -target /"),
            std::string::npos)
      << args;
}

}  // namespace
