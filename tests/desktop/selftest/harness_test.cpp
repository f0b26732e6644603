// The harness itself, on a small Qt window: typing any text, keys with modifiers, clicks,
// double- and right-clicks reach the program; its controls are found through the probe;
// screenshots show the window.
#include "ZvDesktopSession.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

namespace {

TEST(DesktopHarness, InputReachesAQtWindowAndScreenshotsShowIt) {
  ZvDesktopSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  const std::string out = session.home() + "/saved.txt";
  pid_t app = session.start(ZV_SELFTEST_APP, {out});
  ASSERT_GT(app, 0);
  auto window = session.waitForWindow("Desktop self-test");
  ASSERT_TRUE(window) << session.logOf(app);
  EXPECT_EQ(window->pid, app);

  auto field = session.waitForControl("field", app);
  auto save = session.waitForControl("保存", app);
  auto row = session.waitForControl("二行目", app);
  ASSERT_TRUE(field && save && row);
  EXPECT_EQ(field->text, "old text");
  EXPECT_EQ(save->name, "save");
  EXPECT_EQ(row->kind, "item");
  EXPECT_TRUE(window->frame.contains(save->frame.centerX(), save->frame.centerY()));

  // Replace the field's text: Control+A selects it, then kana, kanji, capitals and signs
  // (some on the shifted level of their keys, some on no key at all).
  session.click(*field);
  ASSERT_TRUE(session.waitForControl([](const ZvDesktopControl &c) { return c.name == "field" && c.is('f'); }, app));
  session.key("a", kZvDesktopControl);
  const std::string text = "漢字かなカナ ABC xyz!?#~ é";
  session.type(text);
  session.key("e", kZvDesktopControl);
  session.click(*save);
  EXPECT_TRUE(session.waitForFile(out, [&](const std::string &s) { return s == text; }))
      << ZvDesktopSession::readFile(out);

  session.doubleClick(row->frame.centerX(), row->frame.centerY());
  session.rightClick(field->frame.centerX(), field->frame.centerY());
  EXPECT_TRUE(session.waitForFile(out + ".events", [](const std::string &s) {
    return s.find("double-click 二行目\n") != std::string::npos && s.find("context menu\n") != std::string::npos &&
           s.find("control e\n") != std::string::npos;
  })) << ZvDesktopSession::readFile(out + ".events");

  session.settle();
  ZvDesktopImage shot = session.screenshot(*window, "selftest");
  ASSERT_FALSE(shot.isEmpty());
  EXPECT_TRUE(std::filesystem::exists(session.outputDir() + "/selftest.png"));
  EXPECT_GT(shot.distinctColors(), 8u);
  // The button's label and the rows' text are drawn where the probe says they are.
  uint32_t background = shot.dominantColor();
  auto local = [&](const ZvDesktopRect &r) {
    return ZvDesktopRect{r.x - window->frame.x, r.y - window->frame.y, r.width, r.height};
  };
  EXPECT_GT(shot.inkFraction(local(save->frame), background), 0.02);
  EXPECT_GT(shot.inkFraction(local(row->frame), background), 0.02);
}

// Whatever a test leaves running is ended with the session, and its folders go.
TEST(DesktopHarness, EndsWhatItStartedAndRemovesItsFolders) {
  std::string home;
  pid_t app = -1, server = -1;
  {
    ZvDesktopSession session;
    ASSERT_TRUE(session.ok()) << session.error();
    home = session.home();
    app = session.start(ZV_SELFTEST_APP, {home + "/x"});
    // A process that leaves its group and its parent, as a daemon does.
    server = session.start("/bin/sh", {"-c", "setsid sleep 600 & echo $! > " + home + "/daemon; wait"});
    ASSERT_TRUE(session.waitForWindowOf(app));
    ASSERT_TRUE(session.waitForFile(home + "/daemon"));
    server = std::stoi(ZvDesktopSession::readFile(home + "/daemon"));
  }
  EXPECT_FALSE(std::filesystem::exists(home));
  EXPECT_NE(kill(app, 0), 0);
  EXPECT_NE(kill(server, 0), 0);
}

}  // namespace
