// Lemmary through its real window: a word typed into the register tab goes through the
// engine server into its user dictionary (the server's next conversion has it, with the
// dictionary never let go) and the find tab finds it; Control+A in a field leaves no
// shortcut labels on the part-of-speech buttons; the window speaks Japanese.
#include "ZvDesktopSession.h"
#include "engine_server_process.h"
#include "server_convert.h"
#include "tool_desktop.h"

#include "QELRPC.h"
#include "ZvPlist.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace tooldesktop;

TEST(LemmaryDesktop, RegistersAWordAndFindsIt) {
  ZvDesktopSession::Options options;
  options.engineServer = true;
  ZvDesktopSession s(options);
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string dictionary = s.dataHome() + "/Zorivane2/Dictionaries/user.nudic";
  ASSERT_TRUE(s.waitForFile(dictionary));
  pid_t lr = s.start("Lemmary");
  ASSERT_GT(lr, 0) << s.error();
  auto window = s.waitForWindow("単語登録");
  ASSERT_TRUE(window) << s.logOf(lr);
  ASSERT_TRUE(s.waitForControl("user.nudic（個人）", lr)) << s.logOf(lr);
  // A conversion context of the server's, made before the word is registered.
  QELRPCContextRef conversion = QELRPCCreateContext();
  ASSERT_NE(conversion, 0u);
  ASSERT_NE(ServerConvert(conversion, "ぞりとうろく"), "登録語");
  auto noun = s.waitForControl("名詞", lr);
  ASSERT_TRUE(noun);

  std::vector<ZvDesktopControl> named;
  for (const char *text : {"登録", "検索", "読み:", "表記:", "名詞", "ヘルプ", "registerButton"}) {
    auto c = s.waitForControl(text, lr);
    ASSERT_TRUE(c) << text;
    named.push_back(*c);
  }
  ExpectLayout(s, *window, named, "lemmary-window");
  EXPECT_EQ(EnglishTexts(s, lr, {"user.nudic"}), std::vector<std::string>{});

  // The reading field has the focus; Control+A there, and the buttons show no shortcut after.
  ASSERT_TRUE(s.waitForControl(
      [](const ZvDesktopControl &c) { return c.className == "QLineEdit" && c.is('f'); }, lr));
  s.settle();
  const ZvDesktopImage before = s.capture(noun->frame);
  s.type("ぞりとうろく");
  s.key("a", kZvDesktopControl);
  s.settle();
  const ZvDesktopImage after = s.capture(noun->frame);
  int differing = 0;
  for (int y = 0; y < before.height() && y < after.height(); ++y)
    for (int x = 0; x < before.width() && x < after.width(); ++x) differing += before.pixel(x, y) != after.pixel(x, y);
  EXPECT_LT(differing, before.width() * before.height() / 100) << "the shortcut label stayed";

  // Register: notation, Return.
  s.key("Tab");
  s.type("登録語");
  s.key("Return");
  ASSERT_TRUE(s.waitForControl("登録しました", lr)) << s.logOf(lr);
  EXPECT_EQ(ServerConvert(conversion, "ぞりとうろく"), "登録語");
  EXPECT_EQ(EngineServerProcess::dictionaryStatus(dictionary), 1);  // mounted throughout
  EXPECT_EQ(Convert(s, dictionary, "ぞりとうろく"), "登録語");        // and in the file
  QELRPCDestroyContext(conversion);

  // Find: the word is listed.
  auto finder = s.waitForControl([](const ZvDesktopControl &c) { return c.className == "QTabBar" && c.text == "検索"; }, lr);
  ASSERT_TRUE(finder);
  s.click(*finder);
  ASSERT_TRUE(s.waitForControl(
      [](const ZvDesktopControl &c) { return c.className == "QLineEdit" && c.is('f') && c.text == "ぞりとうろく"; }, lr))
      << "the find tab's reading field, with the word's reading";
  s.key("Return");
  ASSERT_TRUE(s.waitForControl("1 語見つかりました", lr)) << s.logOf(lr);
  EXPECT_TRUE(s.waitForControl([](const ZvDesktopControl &c) { return c.kind == "item" && c.text == "登録語"; }, lr));
  ExpectLayout(s, *window, {*s.waitForControl("1 語見つかりました", lr)}, "lemmary-finder");
}

// Started inside the private IBus session of scripts/try-ibus.sh (as the input menu starts it
// there), the word register takes Japanese through the engine: the script names IBus as the
// programs' input module.
TEST(LemmaryDesktop, TakesJapaneseInTheTrialIBusSession) {
  ZvDesktopSession s;
  ASSERT_TRUE(s.ok()) << s.error();
  pid_t script = s.start("bash", {std::string(ZV_SOURCE_DIR) + "/scripts/try-ibus.sh", ZvDesktopSession::programPath("Lemmary")},
                         {"ZV_BUILD_DIR=" + std::string(ZV_BINARY_DIR)});
  ASSERT_GT(script, 0) << s.error();
  auto window = s.waitForWindow("単語登録", std::chrono::seconds(90));
  ASSERT_TRUE(window) << s.logOf(script);
  auto reading = s.waitForControl(
      [](const ZvDesktopControl &c) { return c.className == "QLineEdit" && c.is('f'); });
  ASSERT_TRUE(reading) << s.logOf(script);
  auto text = [&]() -> std::string {
    for (const ZvDesktopControl &c : s.controls())
      if (c.className == "QLineEdit" && c.is('f')) return c.text;
    return "?";
  };
  // A letter the engine takes stays out of the field (it is the reading being typed) until
  // Return commits it as kana; one typed past the engine lands as it is.
  bool japanese = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!japanese && std::chrono::steady_clock::now() < until) {
    s.activate(*window);
    s.key("a");
    if (s.waitUntil([&] { return text() == "a"; }, std::chrono::seconds(2))) {
      s.key("a", kZvDesktopControl);
      s.key("BackSpace");
      continue;
    }
    s.key("Return");
    japanese = s.waitUntil([&] { return text() == "あ"; }, std::chrono::seconds(5));
  }
  s.screenshot(*s.refresh(*window), "lemmary-ibus");
  EXPECT_TRUE(japanese) << "the field holds [" << text() << "]\n" << s.logOf(script);
}

}  // namespace
