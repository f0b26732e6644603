// The postal palette through its real window in the palette server, on a private X server
// with real mouse and key events: the code typed in its search field finds the address, the
// list writes the code with its hyphen and shows the whole reading, the input button
// enters the code and the address through the input method's remote-input session, and an
// address typed in kanji finds its unit.
#include "Tilehost.h"
#include "ZvDesktopSession.h"

#include <gtest/gtest.h>

namespace {

TEST(ZipwellDesktop, FindsAnAddressByItsCodeAndEntersIt) {
  ZvDesktopSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  const std::string sent = session.home() + "/sent.txt";
  session.start(ZV_FAKE_REMOTE_INPUT, {"jp.pellavorni.Zorivane2.RemoteInputSession.port", sent});
  ASSERT_TRUE(session.waitForFile(sent + ".ready"));
  pid_t host = session.start("Tilehost");
  VoTilehostClient client;
  ASSERT_TRUE(session.waitUntil([&] { return client.connect(500); })) << session.logOf(host);
  client.send("displayForIdentifier:", {ZvPlistValue::string("jp.pellavorni.Zorivane2.Zipwell")});
  auto window = session.waitForWindowOf(host);
  ASSERT_TRUE(window) << session.logOf(host);

  // The search field takes the keyboard when clicked; the code is typed and entered.
  auto field = session.waitForControl("searchField", host);
  ASSERT_TRUE(field);
  session.click(*field);
  ASSERT_TRUE(session.waitForControl([](const ZvDesktopControl &c) { return c.name == "searchField" && c.is('f'); }, host))
      << "the search field did not take the keyboard";
  session.type("1000001");
  session.key("Return");

  auto code = session.waitForControl("100-0001", host);
  ASSERT_TRUE(code) << "no row with the code 100-0001";
  auto reading = session.waitForControl("とうきょうとちよだくちよだ", host);
  auto address = session.waitForControl("東京都千代田区千代田", host);
  ASSERT_TRUE(reading && address);
  EXPECT_EQ(reading->kind, "item");
  // The whole reading fits its column: the cell is wider than the text's width at the
  // table's font (13 characters of at least 11 points).
  EXPECT_GE(reading->frame.width, 13 * 11);

  session.settle();
  auto now = session.refresh(*window);
  ASSERT_TRUE(now);
  ZvDesktopImage shot = session.screenshot(*now, "found");
  EXPECT_GT(shot.distinctColors(), 32u);
  for (const ZvDesktopControl *c : {&*code, &*reading, &*address}) {
    ZvDesktopRect r{c->frame.x - now->frame.x, c->frame.y - now->frame.y, c->frame.width, c->frame.height};
    EXPECT_GT(shot.inkFraction(r, shot.pixel(r.x + 1, r.y + 1)), 0.03) << c->text;
  }
  // The reading's last kana stands clear of its column's edge: nothing drawn in the cell's
  // last 6 pixels (a cut reading runs into them).
  {
    ZvDesktopRect r{reading->frame.x - now->frame.x, reading->frame.y - now->frame.y, reading->frame.width,
                    reading->frame.height};
    ZvDesktopRect edge{r.x + r.width - 8, r.y + 2, 6, r.height - 4};
    EXPECT_LT(shot.inkFraction(edge, shot.pixel(r.x + 1, r.y + 1)), 0.01) << "the reading runs to its column's edge";
  }

  auto input = session.waitForControl("入力", host);
  ASSERT_TRUE(input);
  session.click(*input);
  EXPECT_TRUE(session.waitForFile(sent, [](const std::string &s) {
    return s.find("1000001東京都千代田区千代田\n") != std::string::npos;
  })) << ZvDesktopSession::readFile(sent);

  // An address typed in kanji, its ward's suffix included, finds its unit.
  session.click(*field);
  session.key("a", kZvDesktopControl);
  session.type("千代田区九段北");
  session.key("Return");
  auto byAddress = session.waitForControl("102-0073", host);
  ASSERT_TRUE(byAddress) << "no row with the code 102-0073 for 千代田区九段北";
  EXPECT_TRUE(session.waitForControl("東京都千代田区九段北", host));
  session.settle();
  if (auto after = session.refresh(*window)) session.screenshot(*after, "found-by-address");
  client.disconnect();
}

}  // namespace
