// The window layer's core: coordinates, hit-testing, dirty areas, scrolling, events.
#include "ZvAppKit.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A view whose y runs downwards from its top edge, for mixing with ordinary views whose y runs
// upwards.
struct Flipped : ZvView {
  using ZvView::ZvView;
  bool isFlipped() const override { return true; }
};

TEST(AppKit, ConvertsBetweenFlippedAndUnflippedViews) {
  ZvWindow window(ZvRect(100, 200, 300, 200), kZvWindowStyleBorderless);
  auto flipped = std::make_shared<Flipped>(ZvRect(10, 20, 100, 50));  // window y 20..70
  window.contentView()->addSubview(flipped);
  auto inner = std::make_shared<ZvView>(ZvRect(5, 5, 20, 10));  // flipped parent: top at 5
  flipped->addSubview(inner);
  // Top-left of the flipped view is window (10, 70).
  EXPECT_EQ(flipped->convertToWindow(ZvPoint{0, 0}), (ZvPoint{10, 70}));
  EXPECT_EQ(flipped->convertFromWindow(ZvPoint{10, 70}), (ZvPoint{0, 0}));
  // The unflipped child's bottom-left is its parent's (5, 15), window (15, 55).
  EXPECT_EQ(inner->convertToWindow(ZvPoint{0, 0}), (ZvPoint{15, 55}));
  // The child is 10 high, so its y 10 is its top edge, which the flipped parent places at y 5.
  EXPECT_EQ(inner->convertPointToView(ZvPoint{0, 10}, flipped.get()), (ZvPoint{5, 5}));
  // Screen points add the window's origin: 15 + 100 and 55 + 200.
  EXPECT_EQ(window.convertToScreen(ZvPoint{15, 55}), (ZvPoint{115, 255}));

  // The child covers window x 15 to 35 and y 55 to 65. The deepest view under the point wins, and
  // the content view answers only where no subview lies.
  EXPECT_EQ(window.contentView()->hitTest(ZvPoint{16, 56}), inner.get());
  EXPECT_EQ(window.contentView()->hitTest(ZvPoint{100, 25}), flipped.get());
  EXPECT_EQ(window.contentView()->hitTest(ZvPoint{200, 150}), window.contentView());
  inner->setHidden(true);
  // A hidden view is passed over and the point goes to its parent.
  EXPECT_EQ(window.contentView()->hitTest(ZvPoint{16, 56}), flipped.get());

  // Drops what the setup left dirty, so that only the next rectangle is measured.
  window.clearDirty();
  flipped->setNeedsDisplayInRect(ZvRect(0, 0, 10, 10));
  // The top 10 units of a view spanning window y 20 to 70 are y 60 to 70.
  EXPECT_EQ(window.dirtyRect(), ZvRect(10, 60, 10, 10));
}

TEST(AppKit, ScrollingClipsAndAdjusts) {
  // A document that rounds its scroll position down to a multiple of 10, to show that the
  // adjustment is applied: 57 becomes 50.
  struct Doc : Flipped {
    using Flipped::Flipped;
    ZvRect adjustScroll(const ZvRect &r) override {
      ZvRect s = r;
      s.origin.y -= std::fmod(s.origin.y, 10);
      return s;
    }
  };
  ZvWindow window(ZvRect(0, 0, 100, 100), kZvWindowStyleBorderless);
  auto scroll = std::make_shared<ZvScrollView>(ZvRect(0, 0, 50, 40));
  window.contentView()->addSubview(scroll);
  auto doc = std::make_shared<Doc>(ZvRect(0, 0, 50, 200));
  scroll->setDocumentView(doc);
  EXPECT_EQ(doc->visibleRect(), ZvRect(0, 0, 50, 40));
  doc->scrollPoint(ZvPoint{0, 57});
  EXPECT_EQ(doc->visibleRect(), ZvRect(0, 50, 50, 40));
  doc->scrollRectToVisible(ZvRect(0, 120, 50, 10));  // least amount: bottom at 130
  // 130 less the visible height of 40 is 90, already a multiple of 10.
  EXPECT_EQ(doc->visibleRect(), ZvRect(0, 90, 50, 40));
  doc->scrollPoint(ZvPoint{0, 500});  // held inside the document
  // The furthest position is 200 - 40 = 160.
  EXPECT_EQ(doc->visibleRect(), ZvRect(0, 160, 50, 40));
  // A point of the document under the window point.
  EXPECT_EQ(doc->convertFromWindow(ZvPoint{1, 39}), (ZvPoint{1, 161}));
}

TEST(AppKit, EventQueueFiltersByMaskAndRunsPeriodicEventsOnTheLoopClock) {
  ZvApplication &app = ZvApplication::shared();
  ZvRunLoop &loop = ZvRunLoop::main();
  // Switched before any deadline is taken, so that ZvApplication::Clock and the loop's timers go
  // by the same time.
  loop.useFakeClock(true);
  ZvEvent up;
  up.type = ZvEventType::LeftMouseUp;
  ZvEvent wheel;
  wheel.type = ZvEventType::ScrollWheel;
  // Posted ahead of the mouse event, so the mask has to pass over it and leave it queued.
  app.postEvent(wheel);
  app.postEvent(up);
  auto e = app.nextEvent(kZvLeftMouseUpMask, ZvApplication::Clock::now());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, ZvEventType::LeftMouseUp);
  EXPECT_EQ(app.queuedEvents(), 1u);
  // Clears out the wheel event before the periodic part begins.
  app.discardEvents(kZvAnyEventMask);

  app.startPeriodicEvents(20ms, 100ms);
  int periodic = 0, steps = 0;
  // Each call moves the fake clock by 10 ms while nextEvent() waits. It returns false from the
  // hundredth step on, far beyond the 22 expected.
  app.setEventScript([&] {
    ++steps;
    loop.advanceFakeClock(10ms);
    return steps < 100;
  });
  while (periodic < 3 && app.nextEvent(kZvPeriodicMask, ZvApplication::Clock::now() + 1s)) ++periodic;
  EXPECT_EQ(periodic, 3);
  EXPECT_EQ(steps, 22);  // 20 ms, then 100 ms twice, in steps of 10 ms
  app.stopPeriodicEvents();
  // The script refers to local variables and must not outlive this test.
  app.setEventScript(nullptr);
  EXPECT_FALSE(app.nextEvent(kZvAnyEventMask, ZvApplication::Clock::now()));
  loop.useFakeClock(false);
}

TEST(AppKit, ScreensAreInjectable) {
  ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 800, 600), ZvRect(0, 0, 800, 580)},
                        ZvScreen{ZvRect(800, 0, 1024, 768), ZvRect(800, 40, 1024, 700)}});
  EXPECT_EQ(ZvScreen::screenForPoint(ZvPoint{900, 100}).frame.width(), 1024);
  // The point is inside the second screen's frame, but its visible frame starts at y 40. No
  // visible frame holds the point, and the first screen is the answer.
  EXPECT_EQ(ZvScreen::screenForPoint(ZvPoint{900, 10}).frame.width(), 800);  // below the visible frame
  // The screen list is global, so later tests are left with a single screen.
  ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 0, 1440, 875)}});
}

TEST(Canvas, VerticalTextRunsDownwardsWithTheSameExtentAsMeasured) {
  // The name resolves to an installed Noto face, so the test depends on those fonts being present.
  auto font = ZvFont::named("HiraKakuProN-W3", 20);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->family(), "Noto Sans CJK JP");
  EXPECT_TRUE(font->isJapanese());
  // An unknown name gives no font rather than a substitute.
  EXPECT_FALSE(ZvFont::named("NoSuchFont-W9", 12));
  // PostScript names and the platform's names; the weight follows the face.
  auto bold = ZvFont::named("NotoSansCJKjp-Bold", 12);
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->family(), "Noto Sans CJK JP");
  EXPECT_TRUE(bold->isBold());
  EXPECT_TRUE(ZvFont::named("HiraKakuProN-W6", 12)->isBold());
  EXPECT_FALSE(font->isBold());
  EXPECT_EQ(ZvFont::named("HiraMinProN-W3", 12)->family(), "Noto Serif CJK JP");
  EXPECT_FALSE(ZvFont::systemFont(12).isJapanese());

  ZvTextLayout h(u"漢字", *font, false), v(u"漢字", *font, true);
  // Two full-width characters at size 20 make 40 in either direction.
  EXPECT_NEAR(h.lineSize().width, 40, 0.5);
  EXPECT_NEAR(v.lineSize().width, 40, 0.5);
  ZvCanvas canvas(60, 60);
  // The ground has to be light, since the check below takes a dark first byte as ink.
  canvas.eraseRect(ZvRect(0, 0, 60, 60));
  // The point is the top right of the column, which extends to the left of it.
  canvas.drawLayout(v, ZvPoint{40, 5});
  // Ink only in the column left of x 40, from y 5 to 45.
  auto inked = [&](int x0, int y0, int x1, int y1) {
    const unsigned char *p = canvas.pixels();
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (p[y * canvas.stride() + x * 4] < 128) return true;
    return false;
  };
  // One character per 20 units: the first in y 5 to 25, the second in 25 to 45.
  EXPECT_TRUE(inked(20, 5, 40, 25));
  EXPECT_TRUE(inked(20, 25, 40, 45));
  EXPECT_FALSE(inked(40, 0, 60, 60));
  EXPECT_FALSE(inked(0, 46, 60, 60));
}

}  // namespace
