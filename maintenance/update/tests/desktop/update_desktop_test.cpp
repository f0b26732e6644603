// zv-update through its real window when the update server cannot be reached: the alert is
// in Japanese (no text of the network library), offers the support page, and the date of
// the last check is not written; OK quits.
#include "ZvDesktopSession.h"
#include "ZvPlist.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateDesktop, UnreachableServerIsExplainedInJapaneseAndRecordsNoCheck) {
  std::string why;
  if (!ZvDesktopSession::available(&why)) GTEST_SKIP() << why;
  ZvDesktopSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  // A port of this machine where nothing listens.
  const std::string prefs = session.configHome() + "/jp.pellavorni.inputmethod.Zorivane2.plist";
  ZvPlistValue domain = ZvPlistValue::dictionary();
  domain.set("update_checkURL", ZvPlistValue::string("http://127.0.0.1:1/Zorivane2_UpdateInfo.xml"));
  ASSERT_TRUE(ZvPlistWriteFile(prefs, domain, ZvPlistFormat::XML));

  pid_t pid = session.start("zv-update");
  ASSERT_GT(pid, 0);
  auto find = [&](const std::function<bool(const ZvDesktopControl &)> &accept) {
    return session.waitForControl([&](const ZvDesktopControl &c) { return c.is('v') && accept(c); }, pid);
  };
  auto alert = session.waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == pid && w.title == "Zorivane2 アップデート"; });
  ASSERT_TRUE(alert) << session.logOf(pid);
  auto message = find([](const ZvDesktopControl &c) { return c.text == "アップデートを確認できませんでした"; });
  EXPECT_TRUE(message);
  EXPECT_TRUE(find([](const ZvDesktopControl &c) { return c.text.find("サーバに接続できません") != std::string::npos; }));
  auto ok = find([](const ZvDesktopControl &c) { return c.className == "QPushButton" && c.text == "OK"; });
  ASSERT_TRUE(ok);
  EXPECT_TRUE(find([](const ZvDesktopControl &c) { return c.className == "QPushButton" && c.text == "サポートページを開く"; }));
  // Nothing on screen in the network library's English, and the check sheet is gone.
  for (const ZvDesktopControl &c : session.controls(pid)) {
    if (!c.is('v')) continue;
    EXPECT_EQ(c.text.find("Couldn't"), std::string::npos) << c.text;
    EXPECT_EQ(c.text.find("Goto Support"), std::string::npos) << c.text;
    EXPECT_NE(c.className, "QProgressDialog") << "the check sheet is still shown";
  }
  session.settle();
  auto now = session.refresh(*alert);
  ASSERT_TRUE(now);
  ZvDesktopImage shot = session.screenshot(*now, "update-failed-check");
  ZvDesktopRect r{message->frame.x - now->frame.x, message->frame.y - now->frame.y, message->frame.width,
                  message->frame.height};
  EXPECT_GT(shot.inkFraction(r, shot.dominantColor()), 0.02);

  session.click(*ok);
  auto status = session.waitForExit(pid);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  ZvPlistValue after;
  ASSERT_TRUE(ZvPlistReadFile(prefs, &after));
  EXPECT_EQ(after.get("update_lastDate"), nullptr);
}

}  // namespace
