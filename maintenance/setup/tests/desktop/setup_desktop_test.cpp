// The setup assistant through its real window: start page, input method, template (the
// standard one chosen, so that "続ける" works at once), user data, apply, quit; the
// preferences written are those chosen, the template's date formats among them.
#include "ZvDesktopSession.h"
#include "ZvPlist.h"

#include <gtest/gtest.h>

namespace {

TEST(SetupDesktop, RunsThroughAndWritesThePreferences) {
  std::string why;
  // Without a usable desktop the test is skipped, not failed, and the text placed in why becomes
  // the skip message.
  if (!ZvDesktopSession::available(&why)) GTEST_SKIP() << why;
  ZvDesktopSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  pid_t pid = session.start("Zorivane2Setup");
  ASSERT_GT(pid, 0);
  // Both the process id and the title must match, so an assistant window belonging to another
  // process is not taken for this one.
  auto window = session.waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == pid && w.title == "Zorivane2 設定アシスタント"; });
  ASSERT_TRUE(window) << session.logOf(pid);
  // Waits for a control of this process. The flag 'v' is tested before the caller's condition, so
  // a control that fits the condition but lacks the flag does not count.
  auto find = [&](const std::function<bool(const ZvDesktopControl &)> &accept) {
    return session.waitForControl([&](const ZvDesktopControl &c) { return c.is('v') && accept(c); }, pid);
  };
  // The step's title, and the next button enabled with its title.
  auto step = [&](const std::string &label, const std::string &next, const std::string &shot) {
    // EXPECT is used here because the lambda returns a value and a gtest ASSERT can only leave a
    // void function. The caller therefore has to test the returned button before dereferencing it.
    EXPECT_TRUE(find([&](const ZvDesktopControl &c) { return c.name == "labelField" && c.text == label; })) << label;
    auto button = find([&](const ZvDesktopControl &c) { return c.className == "QPushButton" && c.text == next && c.is('e'); });
    EXPECT_TRUE(button) << label << ": no enabled " << next;
    session.settle();
    ZvDesktopImage image = session.screenshot(*session.refresh(*window), shot);
    EXPECT_GT(image.distinctColors(), 16u);
    // The threshold is a fraction: 0.005 asks for ink on more than half a percent of the image.
    EXPECT_GT(image.inkFraction(), 0.005);  // not blank
    return button;
  };

  auto next = step("はじめに", "続ける", "setup-1-start");
  ASSERT_TRUE(next);
  session.click(*next);

  next = step("入力方式", "続ける", "setup-2-method");
  ASSERT_TRUE(next);
  auto kana = find([](const ZvDesktopControl &c) { return c.className == "QRadioButton" && c.text == "かな入力"; });
  ASSERT_TRUE(kana);
  // The click goes 8 units in from the left edge, at mid-height. A Qt radio button reacts on its
  // indicator and label, so the centre of a wide frame could miss both.
  session.click(kana->frame.x + 8, kana->frame.centerY());
  // The test waits for the flag 'c' before leaving the page, so that the step is not left before
  // the click has taken effect.
  ASSERT_TRUE(find([](const ZvDesktopControl &c) { return c.text == "かな入力" && c.is('c'); }));
  session.click(*next);

  // The standard template is chosen and shown chosen: "続ける" works without a click on it.
  next = step("環境設定", "続ける", "setup-3-template");
  ASSERT_TRUE(next);
  EXPECT_TRUE(find([](const ZvDesktopControl &c) { return c.kind == "item" && c.text == "標準タイプ" && c.is('s'); }));
  session.click(*next);

  next = step("ユーザデータ", "続ける", "setup-4-userdata");
  ASSERT_TRUE(next);
  session.click(*next);

  // Title and button carry the same text on this page. The control name "labelField" and the class
  // QPushButton keep the two searches apart.
  next = step("適用", "適用", "setup-5-apply");
  ASSERT_TRUE(next);
  session.click(*next);
  // The enabled quit button is the signal that applying has ended. The preference files are read
  // only after it has appeared.
  auto quit = find([](const ZvDesktopControl &c) { return c.className == "QPushButton" && c.text == "終了" && c.is('e'); });
  ASSERT_TRUE(quit) << session.logOf(pid);
  EXPECT_TRUE(find([](const ZvDesktopControl &c) { return c.text.find("設定が終わりました") != std::string::npos; }));
  session.screenshot(*session.refresh(*window), "setup-6-done");

  ZvPlistValue prefs;
  // The assistant is still running here, so the preferences have to be on disk before it quits,
  // not as a result of quitting.
  ASSERT_TRUE(ZvPlistReadFile(session.preferencesFile("jp.pellavorni.inputmethod.Zorivane2"), &prefs));
  int64_t method = -1;
  ASSERT_TRUE(prefs.get("input_method") && prefs.get("input_method")->integerValue(&method));
  // 1 is the value that belongs to the "かな入力" button clicked on the method page.
  EXPECT_EQ(method, 1);
  const ZvPlistValue *dates = prefs.get("convert_dateFormats");
  ASSERT_TRUE(dates && dates->arrayValue());
  EXPECT_EQ(dates->arrayValue()->size(), 3u);
  ZvPlistValue setup;
  // The completion mark is looked for in the assistant's own domain, a separate file from the
  // input method's preferences above.
  ASSERT_TRUE(ZvPlistReadFile(session.preferencesFile("jp.pellavorni.Zorivane2.Setup"), &setup));
  EXPECT_TRUE(setup.get("setup_status"));

  session.click(*quit);
  auto status = session.waitForExit(pid);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

}  // namespace

namespace {

// Settings made before the first setup (a candidate font size) survive it: the current
// settings are offered and chosen, and applying writes only the input method chosen.
TEST(SetupDesktop, KeepsSettingsItDoesNotShow) {
  std::string why;
  if (!ZvDesktopSession::available(&why)) GTEST_SKIP() << why;
  ZvDesktopSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  const std::string file = session.preferencesFile("jp.pellavorni.inputmethod.Zorivane2");
  ZvPlistValue before = ZvPlistValue::dictionary();
  before.set("cand_fontSize", ZvPlistValue::integer(12));
  // The file has to exist before the process starts, because the assistant must find these
  // settings when it builds its template list.
  ASSERT_TRUE(ZvPlistWriteFile(file, before, ZvPlistFormat::XML));
  pid_t pid = session.start("Zorivane2Setup");
  ASSERT_GT(pid, 0);
  auto window = session.waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == pid && w.title == "Zorivane2 設定アシスタント"; });
  ASSERT_TRUE(window) << session.logOf(pid);
  auto find = [&](const std::function<bool(const ZvDesktopControl &)> &accept) {
    return session.waitForControl([&](const ZvDesktopControl &c) { return c.is('v') && accept(c); }, pid);
  };
  // A failed ASSERT in here leaves only the lambda, not the test. The later presses still run and
  // report their own failures.
  auto press = [&](const std::string &label, const std::string &title) {
    EXPECT_TRUE(find([&](const ZvDesktopControl &c) { return c.name == "labelField" && c.text == label; })) << label;
    auto button = find([&](const ZvDesktopControl &c) { return c.className == "QPushButton" && c.text == title && c.is('e'); });
    ASSERT_TRUE(button) << label;
    session.click(*button);
  };
  press("はじめに", "続ける");
  press("入力方式", "続ける");
  // Looked at before the template page's own press below: the previous press has already opened
  // this page, and find waits for the row to appear.
  EXPECT_TRUE(find([](const ZvDesktopControl &c) { return c.kind == "item" && c.text == "現在の設定" && c.is('s'); }))
      << "the settings the user has are chosen";
  session.settle();
  session.screenshot(*session.refresh(*window), "setup-current-settings");
  press("環境設定", "続ける");
  press("ユーザデータ", "続ける");
  press("適用", "適用");
  ASSERT_TRUE(find([](const ZvDesktopControl &c) { return c.className == "QPushButton" && c.text == "終了" && c.is('e'); }))
      << session.logOf(pid);
  ZvPlistValue after;
  ASSERT_TRUE(ZvPlistReadFile(file, &after));
  int64_t size = 0;
  ASSERT_TRUE(after.get("cand_fontSize") && after.get("cand_fontSize")->integerValue(&size));
  EXPECT_EQ(size, 12);
  // Only the presence of the key is checked, since this test clicks no input method and so expects
  // no particular value.
  EXPECT_TRUE(after.get("input_method"));
}

}  // namespace
