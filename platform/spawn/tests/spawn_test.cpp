// Detached helper programs: started, or refused with the exec's error; help page addresses.
#include "Votra/VoHelp.h"
#include "Votra/VoSpawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

TEST(VoSpawn, StartsDetachedAndReportsAFailedExec) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vospawn-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path mark = dir / "ran";
  int error = -1;
  EXPECT_TRUE(VoSpawnDetached("touch", mark.c_str(), &error));
  EXPECT_EQ(error, 0);
  for (int i = 0; i < 3000 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(mark));

  EXPECT_FALSE(VoSpawnDetached((dir / "missing").string(), nullptr, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(VoSpawnDetached("zv-no-such-program-here", "x"));
  fs::remove_all(dir);
}

// A help page's address: under the shipped data folder, escaped, with its anchor; none for
// a missing page or one outside the folder.
TEST(VoHelp, AddressOfAPageAndAnchor) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vohelp-" + std::to_string(getpid())) / "data dir";
  fs::create_directories(dir / "tool" / "help");
  std::ofstream(dir / "tool" / "help" / "tool.html") << "<p id=\"tool_find\">x</p>";
  const char *old = getenv("ZORIVANE2_DATA_DIR");
  const std::string saved = old ? old : "";
  setenv("ZORIVANE2_DATA_DIR", dir.c_str(), 1);
  const std::string escapedDir = dir.parent_path().string() + "/data%20dir";
  EXPECT_EQ(VoHelpURL("tool/help/tool.html", "tool_find"), "file://" + escapedDir + "/tool/help/tool.html#tool_find");
  EXPECT_EQ(VoHelpURL("tool/help/tool.html", ""), "file://" + escapedDir + "/tool/help/tool.html");
  EXPECT_EQ(VoHelpURL("tool/help/tool.html", "a b#c"), "file://" + escapedDir + "/tool/help/tool.html#a%20b%23c");
  EXPECT_EQ(VoHelpURL("tool/help/missing.html", "x"), "");
  EXPECT_EQ(VoHelpURL("tool/help", "x"), "") << "a folder is no page";
  EXPECT_EQ(VoHelpURL("../data dir/tool/help/tool.html", "x"), "");
  EXPECT_FALSE(VoShowHelp("tool/help/missing.html", "x"));
  if (old) setenv("ZORIVANE2_DATA_DIR", saved.c_str(), 1);
  else unsetenv("ZORIVANE2_DATA_DIR");
  fs::remove_all(dir.parent_path());
}
