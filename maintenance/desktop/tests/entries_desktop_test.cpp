// The desktop entries as a desktop's application menu reads them: every program a user starts
// has one, with a Japanese name, a default name and an icon that exists; its command starts
// the program, whose window appears (screenshot "<entry>").
#include "ZvDesktopSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> ReadEntry(const std::string &path) {
  std::map<std::string, std::string> keys;
  std::istringstream in(ZvDesktopSession::readFile(path));
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (inGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

TEST(DesktopEntries, EveryProgramHasOneThatStartsIt) {
  ZvDesktopSession::Options options;
  options.engineServer = true;
  ZvDesktopSession s(options);
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string folder = std::string(ZV_BINARY_DIR) + "/share/applications";
  const std::string icons = std::string(ZV_BINARY_DIR) + "/share/icons/hicolor/scalable/apps";
  // The programs a user starts, by the file name of their entry.
  const std::map<std::string, std::string> programs = {
      {"jp.pellavorni.Zorivane2.Settara.desktop", "Settara"},
      {"jp.pellavorni.Zorivane2.Lexwright.desktop", "Lexwright"},
      {"jp.pellavorni.Zorivane2.Lemmary.desktop", "Lemmary"},
      {"jp.pellavorni.Zorivane2.Kanaform.desktop", "Kanaform"},
      {"jp.pellavorni.Zorivane2.Bindora.desktop", "zv-bindora"},
      {"jp.pellavorni.Zorivane2.Setup.desktop", "Zorivane2Setup"},
      {"jp.pellavorni.Zorivane2.Update.desktop", "zv-update"},
      {"jp.pellavorni.Zorivane2.Uninstaller.desktop", "zv-uninstaller"},
      {"jp.pellavorni.Zorivane2.Glyphwell.desktop", "Tilehost"},
      {"jp.pellavorni.Zorivane2.Zipwell.desktop", "Tilehost"},
      {"jp.pellavorni.Zorivane2.HandWriting.desktop", "zv-handwriting"}};
  for (const auto &[file, program] : programs) {
    SCOPED_TRACE(file);
    const std::string path = folder + "/" + file;
    ASSERT_TRUE(fs::exists(path));
    std::map<std::string, std::string> keys = ReadEntry(path);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_FALSE(keys["Name"].empty());
    EXPECT_NE(keys["Name[ja]"].find("Zorivane2 "), std::string::npos);
    EXPECT_GT(keys["Name[ja]"].size(), std::string("Zorivane2 ").size());
    EXPECT_TRUE(fs::exists(icons + "/" + keys["Icon"] + ".svg")) << keys["Icon"];
    // The command: the program's path, its arguments, then at most a field code.
    std::string exec = keys["Exec"];
    if (size_t field = exec.find(" %"); field != std::string::npos) exec.erase(field);
    std::vector<std::string> args;
    std::istringstream words(exec);
    for (std::string word; words >> word;) args.push_back(word);
    ASSERT_FALSE(args.empty());
    exec = args.front();
    args.erase(args.begin());
    EXPECT_EQ(fs::path(exec).filename(), program);
    pid_t pid = s.start(exec, args);
    ASSERT_GT(pid, 0) << s.error();
    auto window = s.waitForWindowOf(pid);
    ASSERT_TRUE(window) << s.logOf(pid);
    s.settle();
    if (auto now = s.refresh(*window)) s.screenshot(*now, file);
    s.stop(pid);
  }
}

}  // namespace
