// Kanaform through its real window: the standard table opens as an untitled copy, a rule
// typed with a hiragana output is added and shown in hiragana, and saving writes the table
// (the output in katakana), titles the window with its name and makes it the table in use.
#include "ZvDesktopSession.h"
#include "tool_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <filesystem>
#include <fstream>

namespace {

using namespace tooldesktop;

// Waits until the rule list shows the input with that output.
bool WaitForRule(ZvDesktopSession &s, pid_t kf, const std::string &input, const std::string &output) {
  return s.waitUntil([&] {
    auto cells = Cells(s, kf, "QTableWidget");
    for (const auto &[at, text] : cells)
      if (at.second == 0 && text == input) return cells[{at.first, 1}] == output;
    return false;
  });
}

TEST(KanaformDesktop, AddsARuleAndSavesTheTable) {
  ZvDesktopSession s;
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string standard = ZvDesktopSession::dataDir() + "/romaji/標準タイプ.nrset";
  pid_t kf = s.start("Kanaform", {standard});
  ASSERT_GT(kf, 0) << s.error();
  // A template opens as a copy, after asking.
  ASSERT_TRUE(s.waitForControl(
      [](const ZvDesktopControl &c) { return c.text.find("はテンプレートです") != std::string::npos; }, kf))
      << s.logOf(kf);
  s.settle();
  s.key("Return");  // 新規作成
  auto window = s.waitForWindow("名称未設定");
  ASSERT_TRUE(window) << s.logOf(kf);
  // The standard rules, their outputs in hiragana.
  ASSERT_TRUE(WaitForRule(s, kf, "ba", "ば"));

  std::vector<ZvDesktopControl> named;
  for (const char *text : {"ファイル", "ヘルプ", "入力", "出力", "追加", "inputField", "outputField"}) {
    auto c = s.waitForControl(
        [&](const ZvDesktopControl &c) {
          return c.window == window->id && c.is('v') && !c.frame.isEmpty() && (c.text == text || c.name == text);
        },
        kf);
    ASSERT_TRUE(c) << text;
    named.push_back(*c);
  }
  ExpectLayout(s, *window, named, "kanaform-window");
  EXPECT_EQ(EnglishTexts(s, kf, {"Kanaform"}), std::vector<std::string>{});

  // A new rule: zk → ぞりかな (typed in hiragana).
  auto input = s.waitForControl("inputField", kf);
  ASSERT_TRUE(input);
  s.click(*input);
  s.type("zk");
  s.key("Tab");
  s.type("ぞりかな");
  auto add = s.waitForControl([](const ZvDesktopControl &c) { return c.text == "追加" && c.is('e'); }, kf);
  ASSERT_TRUE(add);
  s.click(*add);
  ASSERT_TRUE(WaitForRule(s, kf, "zk", "ぞりかな")) << "the new rule, shown as typed";

  // Save: the sheet proposes the personal folder; the name, Return, and the table is in use.
  s.activate(*window);
  s.key("s", kZvDesktopControl);
  auto name = s.waitForControl([](const ZvDesktopControl &c) { return c.name == "saveNameField" && c.is('f'); }, kf);
  ASSERT_TRUE(name) << s.logOf(kf);
  EXPECT_EQ(name->text, "名称未設定");
  s.key("a", kZvDesktopControl);
  s.type("mytable");
  s.key("Return");
  auto useNow = s.waitForControl(
      [](const ZvDesktopControl &c) { return c.text.find("をすぐに使いますか") != std::string::npos; }, kf);
  ASSERT_TRUE(useNow) << s.logOf(kf);
  s.settle();
  s.key("Return");  // はい
  const std::string table = s.dataHome() + "/Zorivane2/RomajiSettings/mytable.nrset";
  ASSERT_TRUE(s.waitForFile(table, [](const std::string &text) {
    return text.find("<key>zk</key>") != std::string::npos && text.find("<string>ゾリカナ</string>") != std::string::npos &&
           text.find("<key>kya</key>") != std::string::npos;
  })) << ZvDesktopSession::readFile(table);
  EXPECT_TRUE(s.waitForWindow([&](const ZvDesktopWindow &w) { return w.id == window->id && w.title == "mytable"; }))
      << "the title names the saved table";
  EXPECT_TRUE(s.waitUntil([&] {
    for (const auto &f : std::filesystem::directory_iterator(s.configHome())) {
      const std::string text = ZvDesktopSession::readFile(f.path().string());
      if (text.find("romaji_rule") != std::string::npos && text.find("mytable.nrset") != std::string::npos) return true;
    }
    return false;
  })) << "the input method's romaji_rule names the table";
  EXPECT_EQ(s.logOf(kf).find("[*]"), std::string::npos) << s.logOf(kf);
}

}  // namespace

// Started without a file (as the input menu's romaji settings start it), the editor opens the
// table in use; quitting with an unsaved rule asks, Cancel keeps the window, Save writes.
TEST(KanaformDesktop, OpensTheTableInUseAndAsksBeforeQuitting) {
  ZvDesktopSession s;
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string folder = s.dataHome() + "/Zorivane2/RomajiSettings";
  std::filesystem::create_directories(folder);
  const std::string table = folder + "/mine.nrset";
  {
    std::ofstream out(table);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>ka</key><string>カ</string><key>qq</key><string>ッ</string></dict></plist>\n";
  }
  {
    std::ofstream out(s.configHome() + "/jp.pellavorni.inputmethod.Zorivane2.plist");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>romaji_rule</key><string>" << table << "</string></dict></plist>\n";
  }
  pid_t kf = s.start("Kanaform");
  ASSERT_GT(kf, 0) << s.error();
  auto window = s.waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == kf && w.title.starts_with("mine"); });
  ASSERT_TRUE(window) << "the table named by romaji_rule\n" << s.logOf(kf);
  ASSERT_TRUE(WaitForRule(s, kf, "qq", "っ"));

  auto input = s.waitForControl("inputField", kf);
  ASSERT_TRUE(input);
  s.click(*input);
  s.type("zq");
  s.key("Tab");
  s.type("ぞ");
  auto add = s.waitForControl([](const ZvDesktopControl &c) { return c.text == "追加" && c.is('e'); }, kf);
  ASSERT_TRUE(add);
  s.click(*add);
  ASSERT_TRUE(WaitForRule(s, kf, "zq", "ぞ"));

  auto isQuestion = [](const ZvDesktopControl &c) {
    return c.is('v') && c.text.find("への変更を保存しますか") != std::string::npos;
  };
  auto question = [&] { return s.waitForControl(isQuestion, kf); };
  auto questionGone = [&] {
    return s.waitUntil([&] {
      const std::vector<ZvDesktopControl> now = s.controls(kf);
      return std::none_of(now.begin(), now.end(), isQuestion);
    }, std::chrono::seconds(10));
  };
  s.activate(*window);
  s.key("q", kZvDesktopControl);
  ASSERT_TRUE(question()) << "quitting with unsaved changes asks first";
  auto button = [&](const std::string &title) {
    s.settle();  // the question placed by the window manager
    return s.waitForControl(
        [&](const ZvDesktopControl &c) { return c.is('v') && c.className == "QPushButton" && c.text == title; }, kf);
  };
  // Clicks the question's button until it took: a click can land before the window manager
  // has put the question where the probe saw it.
  auto answer = [&](const std::string &title, const std::function<bool()> &took) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto b = button(title);
      if (!b) return false;
      if (attempt == 0 && title == "キャンセル") s.screenshot(*s.refresh(*window), "kanaform-unsaved-question");
      // The question takes its keys too: Escape is キャンセル, Return the default 保存.
      if (attempt == 0) s.click(*b);
      else s.key(title == "キャンセル" ? "Escape" : "Return");
      if (took()) return true;
    }
    return false;
  };
  ASSERT_TRUE(answer("キャンセル", questionGone)) << "Cancel closes the question";
  EXPECT_TRUE(s.isRunning(kf));
  EXPECT_TRUE(s.refresh(*window)) << "Cancel keeps the window";
  EXPECT_EQ(ZvDesktopSession::readFile(table).find("<key>zq</key>"), std::string::npos);

  s.activate(*window);
  s.key("q", kZvDesktopControl);
  ASSERT_TRUE(question());
  std::optional<int> status;
  EXPECT_TRUE(answer("保存", [&] {
    status = s.waitForExit(kf, std::chrono::seconds(10));
    return status.has_value();
  })) << s.logOf(kf);
  EXPECT_NE(ZvDesktopSession::readFile(table).find("<key>zq</key>"), std::string::npos) << ZvDesktopSession::readFile(table);
}
