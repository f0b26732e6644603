// Detached helper programs: started, or refused with the exec's error; watched ones report
// their end; help page addresses, and a page no opener opened told with its path.
#include "Votra/VoHelp.h"
#include "Votra/VoSpawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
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

// A watched program reports how it ended, on a thread of its own; a help page that no opener
// could open is reported with its file path (the opener here: one that finds no browser).
TEST(VoSpawn, WatchedProgramsAndUnopenedHelpReportTheirEnd) {
  namespace fs = std::filesystem;
  auto ended = [](const std::string &program) {
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> f = result->get_future();
    EXPECT_TRUE(VoSpawnWatched(program, nullptr, [result](bool ok) { result->set_value(ok); }));
    return f.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? std::optional<bool>(f.get()) : std::nullopt;
  };
  EXPECT_EQ(ended("true"), std::optional<bool>(true));
  EXPECT_EQ(ended("false"), std::optional<bool>(false));
  EXPECT_EQ(ended("zv-no-such-program-here"), std::optional<bool>(false));

  const fs::path dir = fs::temp_directory_path() / ("vohelp-open-" + std::to_string(getpid()));
  fs::create_directories(dir / "data" / "tool" / "help");
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "data" / "tool" / "help" / "tool.html") << "<p>x</p>";
  {
    std::ofstream opener(dir / "bin" / "xdg-open");
    opener << "#!/bin/sh\nexit 3\n";  // xdg-open's "no tool to open it"
  }
  fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
  const char *oldData = getenv("ZORIVANE2_DATA_DIR"), *oldPath = getenv("PATH");
  const std::string savedData = oldData ? oldData : "", savedPath = oldPath ? oldPath : "";
  setenv("ZORIVANE2_DATA_DIR", (dir / "data").c_str(), 1);
  setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);
  auto told = std::make_shared<std::promise<std::string>>();
  std::future<std::string> path = told->get_future();
  EXPECT_TRUE(VoShowHelp("tool/help/tool.html", "x", [told](const std::string &p) { told->set_value(p); }));
  ASSERT_EQ(path.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(path.get(), (dir / "data" / "tool" / "help" / "tool.html").string());
  setenv("PATH", savedPath.c_str(), 1);
  if (oldData) setenv("ZORIVANE2_DATA_DIR", savedData.c_str(), 1);
  else unsetenv("ZORIVANE2_DATA_DIR");
  fs::remove_all(dir);
}
