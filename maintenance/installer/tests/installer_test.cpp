#include "ZvSpawnActivated.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TEST(InstallerLauncher, WithoutItsPackageBeepsAndStays) {
  char tmpl[] = "/tmp/inst-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  pid_t pid = ZvSpawnActivated(ZV_INSTALLER, -1, dir + "/log", {{"ZORIVANE2_DATA_DIR", dir + "/data"}});
  ASSERT_GT(pid, 0);
  std::string log;
  for (int i = 0; i < 100 && log.find('\a') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(dir + "/log");
    std::stringstream s;
    s << in.rdbuf();
    log = s.str();
  }
  EXPECT_NE(log.find('\a'), std::string::npos);
  EXPECT_EQ(ZvWaitExit(pid, 200), -2);  // still running
  ZvStopChild(pid);
  std::filesystem::remove_all(dir);
}
