// The input-mode panel, the tooltip and the about window.
#include <gtest/gtest.h>

#include "VoCandCell.h"
#include "VoPanels.h"
#include "ZvRunLoop.h"

namespace {

using namespace std::chrono_literals;

// Checks three small windows: the mode panel and the tooltip, which hide themselves on a timer,
// and the about window, which closes on a click. The fixture puts the shared run loop on a fake
// clock, so time passes for those timers only when a test calls advance(), and TearDown gives the
// real clock back to later tests. The about test needs no timer and runs without the fixture.
struct FakeClock : ::testing::Test {
  void SetUp() override { ZvRunLoop::main().useFakeClock(true); }
  void TearDown() override { ZvRunLoop::main().useFakeClock(false); }
  void advance(std::chrono::milliseconds ms) { ZvRunLoop::main().advanceFakeClock(ms); }
};

TEST_F(FakeClock, ModePanelShowsForASecondAndASecondShowRestartsTheTimer) {
  VoInputModePanel panel;
  EXPECT_FALSE(panel.canBecomeKeyWindow());
  EXPECT_EQ(panel.level(), 24);
  ZvScreen screen{ZvRect(0, 0, 800, 600), ZvRect(0, 0, 800, 580)};
  panel.setMode(0);
  auto *view = dynamic_cast<VoInputModePanelView *>(panel.contentView());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->name(), u"ひらがな");
  panel.displayOnScreen(screen);
  EXPECT_TRUE(panel.isVisible());
  ZvSize size = panel.frame().size;
  ZvSize text = ZvTextLayout(u"ひらがな", view->nameFont(), false).lineSize();
  EXPECT_EQ(size, (ZvSize{text.width + 40, text.height + 20}));
  // Centred in the visible frame, 580 high, not in the full 600 of the screen.
  EXPECT_EQ(panel.frame().origin, (ZvPoint{(800 - size.width) / 2, (580 - size.height) / 2}));

  advance(600ms);
  panel.setMode(4);  // a change hides it at once
  EXPECT_FALSE(panel.isVisible());
  panel.displayOnScreen(screen);
  advance(600ms);  // 1.2 s after the first show: still up
  EXPECT_TRUE(panel.isVisible());
  // 600 ms and 400 ms make the full second since the second show.
  advance(400ms);
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(panel.hasFeedOutTimer());

  panel.setMode(4);  // the same mode: nothing
  panel.setMode(255);
  panel.setPrivateOn(true);
  EXPECT_EQ(view->name(), VoLocalizedString("InfoPlist", "kInputModeStr_PrivateModeOn"));
  panel.setHandWriting(true);
  EXPECT_EQ(view->name(), VoLocalizedString("InfoPlist", "kInputModeStr_HandWriting"));
}

TEST_F(FakeClock, ToolTipSizesToItsMessageAndHidesAfterATenthOfASecond) {
  VoToolTip tip;
  EXPECT_FALSE(tip.canBecomeKeyWindow());
  tip.setMessage(std::nullopt);
  ZvSize field = tip.messageField()->frame().size;
  // Without a message the tip still has its margins: 10 on each side, 4 above and below.
  EXPECT_EQ(tip.frame().size, (ZvSize{field.width + 20, field.height + 8}));
  EXPECT_EQ(tip.messageField()->frame().origin, (ZvPoint{10, 4}));
  tip.setMessage(u"範囲外の文字");
  EXPECT_GT(tip.frame().width(), field.width + 20);

  tip.close();  // invisible: nothing pending
  EXPECT_FALSE(tip.hasPendingHide());
  ZvWindow base(ZvRect(0, 0, 10, 10), kZvWindowStyleBorderless);
  base.setLevel(19);
  tip.showAtPoint(ZvPoint{100, 300}, &base);
  // One above the base window's level 19, so that the tip is drawn over it.
  EXPECT_EQ(tip.level(), 20);
  EXPECT_EQ(tip.frame().maxY(), 300);
  tip.close();
  advance(50ms);
  tip.showAtPoint(ZvPoint{100, 300}, &base);  // within 0.1 s: kept
  // Had the hide from close() stayed pending, it would have run 50 ms into this step.
  advance(200ms);
  EXPECT_TRUE(tip.isVisible());
  tip.close();
  advance(100ms);
  EXPECT_FALSE(tip.isVisible());
}

TEST(About, VersionDefaultsAndClickCloses) {
  VoAbout about;
  EXPECT_EQ(about.version(), "2.0 (1)");
  EXPECT_EQ(VoAbout({{"CFBundleShortVersionString", "2.3"}, {"CFBundleVersion", "41"}}).version(), "2.3 (41)");
  about.showWindow();
  VoAboutPanel *w = about.window();
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->isKeyWindow());
  EXPECT_FALSE(w->canBecomeKeyWindow());
  EXPECT_EQ(w->styleMask(), 0x90u);
  EXPECT_EQ(about.versionField()->text(), u"2.0 (1)");
  ZvEvent click;
  // The click goes in through the window's sendEvent, so it also shows that the text field does
  // not swallow it.
  click.locationInWindow = ZvPoint{150, 62};  // on the version field
  w->sendEvent(click);
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
