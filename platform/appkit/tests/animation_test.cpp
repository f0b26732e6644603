// View animations on the run loop's fake clock, the canvas's paths, and swipe tracking.
#include "ZvAnimation.h"
#include "ZvRunLoop.h"
#include "ZvSwipeTracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

// Counts natural ends and early stops apart, so a test can tell which notice came and how often.
struct Recorder : ZvAnimationDelegate {
  int ended = 0, stopped = 0;
  void animationDidEnd(ZvViewAnimation *) override { ++ended; }
  void animationDidStop(ZvViewAnimation *) override { ++stopped; }
};

// Puts the main run loop on a clock that the tests move forward by hand. The loop and the instant
// setting are shared by the whole process, so both are set before each test and the real clock
// returns afterwards.
struct FakeClock : ::testing::Test {
  void SetUp() override {
    ZvViewAnimation::setInstant(false);
    ZvRunLoop::main().useFakeClock(true);
  }
  void TearDown() override { ZvRunLoop::main().useFakeClock(false); }
};

TEST_F(FakeClock, FramesMoveOverTheDurationAndTheDelegateHearsTheEnd) {
  auto view = std::make_shared<ZvView>(ZvRect(0, 0, 100, 50));
  Recorder rec;
  // The start frame differs from the view's own frame, so finding x at 100 after the start proves
  // that the animation applied it.
  ZvViewAnimation anim({ZvViewAnimationTarget{view, nullptr, ZvRect(100, 0, 100, 50), ZvRect(0, 0, 100, 50)}});
  anim.setDuration(0.2);
  anim.setDelegate(&rec);
  anim.startAnimation();
  EXPECT_TRUE(anim.isAnimating());
  EXPECT_EQ(view->frame().x(), 100);  // the start frame at once
  ZvRunLoop::main().advanceFakeClock(100ms);
  // With 16 ms steps the last one falls at 96 ms, 0.48 of the duration, hence the tolerance.
  EXPECT_NEAR(view->frame().x(), 50, 5);  // about half way (steps of 16 ms, a symmetric curve)
  EXPECT_NEAR(anim.currentProgress(), 0.5, 0.05);
  // Brings the total to 250 ms, more than one step past the 200 ms duration.
  ZvRunLoop::main().advanceFakeClock(150ms);
  EXPECT_FALSE(anim.isAnimating());
  EXPECT_EQ(view->frame().x(), 0);
  EXPECT_EQ(rec.ended, 1);
  EXPECT_EQ(rec.stopped, 0);
}

TEST_F(FakeClock, StoppingAndStartingPartWay) {
  auto view = std::make_shared<ZvView>(ZvRect(0, 0, 10, 10));
  Recorder rec;
  ZvViewAnimation anim({ZvViewAnimationTarget{view, nullptr, ZvRect(0, 0, 10, 10), ZvRect(200, 0, 10, 10)}});
  anim.setDuration(0.2);
  anim.setDelegate(&rec);
  anim.startAnimation();
  // Three steps of 16 ms, well short of the 200 ms duration.
  ZvRunLoop::main().advanceFakeClock(48ms);
  anim.stopAnimation();
  EXPECT_EQ(rec.stopped, 1);
  // The position depends on the curve, so it is remembered and compared rather than written as a
  // number.
  double x = view->frame().x();
  ZvRunLoop::main().advanceFakeClock(100ms);
  EXPECT_EQ(view->frame().x(), x);  // stays where it stopped
  anim.stopAnimation();
  EXPECT_EQ(rec.stopped, 1);  // not running: no second notice
  // Started at progress 0.75 from where it is: no jump, the rest of the time only.
  anim.setViewAnimations({ZvViewAnimationTarget{view, nullptr, view->frame(), ZvRect(0, 0, 10, 10)}});
  // Set before the start, so that the animation picks up from there instead of from 0.
  anim.setCurrentProgress(0.75);
  anim.startAnimation();
  EXPECT_EQ(view->frame().x(), x);
  // A quarter of 200 ms is left, 50 ms: still running after 32 ms, over after 64 ms.
  ZvRunLoop::main().advanceFakeClock(32ms);
  EXPECT_TRUE(anim.isAnimating());
  ZvRunLoop::main().advanceFakeClock(32ms);
  EXPECT_FALSE(anim.isAnimating());
  EXPECT_EQ(view->frame().x(), 0);
  // Only the second run reached its end; the first was counted as stopped.
  EXPECT_EQ(rec.ended, 1);
}

TEST_F(FakeClock, FadeInOfAWindowAndInstantAnimations) {
  ZvWindow window(ZvRect(0, 0, 50, 50), kZvWindowStyleBorderless);
  window.setAlphaValue(0);
  // The target names a window in place of a view. With no frames given only the alpha changes,
  // which the frame check below confirms.
  ZvViewAnimation fade({ZvViewAnimationTarget{nullptr, &window, std::nullopt, std::nullopt, ZvAnimationEffect::FadeIn}});
  fade.setDuration(0.2);
  fade.startAnimation();
  EXPECT_EQ(window.alphaValue(), 0);
  // Thirteen steps of 16 ms, the first step at or past 200 ms.
  ZvRunLoop::main().advanceFakeClock(208ms);
  EXPECT_EQ(window.alphaValue(), 1);
  EXPECT_EQ(window.frame(), ZvRect(0, 0, 50, 50));

  ZvViewAnimation::setInstant(true);
  Recorder rec;
  ZvViewAnimation out({ZvViewAnimationTarget{nullptr, &window, std::nullopt, std::nullopt, ZvAnimationEffect::FadeOut}});
  out.setDelegate(&rec);
  out.startAnimation();
  // In instant mode the animation is over when startAnimation() returns, with the delegate already
  // told, so the clock isn't moved.
  EXPECT_FALSE(out.isAnimating());
  EXPECT_EQ(window.alphaValue(), 0);
  EXPECT_EQ(rec.ended, 1);
  // The setting is static and would otherwise carry over to tests outside this fixture.
  ZvViewAnimation::setInstant(false);
}

TEST(Canvas, PolygonsAndRoundedOutlines) {
  ZvCanvas canvas(40, 40);
  canvas.fillPolygon({{10, 10}, {30, 20}, {10, 30}}, ZvColor::black());
  canvas.strokeRoundedRect(ZvRect(2, 2, 36, 36), 5, 2, ZvColor{1, 0, 0, 1});
  // A pixel takes four bytes, with red at offset 2 and alpha at offset 3. Rows are stepped by the
  // stride, which need not be the width times four.
  auto alpha = [&](int x, int y) { return canvas.pixels()[y * canvas.stride() + x * 4 + 3]; };
  auto red = [&](int x, int y) { return canvas.pixels()[y * canvas.stride() + x * 4 + 2]; };
  EXPECT_EQ(alpha(15, 20), 255);  // inside the triangle
  // At x 28 the triangle has narrowed to y 19 to 21, so y 12 is clear of it.
  EXPECT_EQ(alpha(28, 12), 0);    // outside it, inside the outline
  EXPECT_EQ(red(20, 2), 255);     // on the outline's top edge
  EXPECT_EQ(alpha(1, 1), 0);      // the rounded corner leaves the corner
  EXPECT_GT(ZvFontMaxAdvancement(ZvFont::systemFont(12)), 6);
}

TEST(SwipeTracker, AmountsClampAndEndAtTheNearestBound) {
  std::vector<std::tuple<double, uint32_t, bool>> reports;
  auto handler = [&](double a, uint32_t phase, bool complete, bool *) { reports.emplace_back(a, phase, complete); };
  auto scroll = [](double dx, uint32_t phase) {
    ZvEvent e;
    e.type = ZvEventType::ScrollWheel;
    e.deltaX = dx;
    e.phase = phase;
    return e;
  };
  // The bounds are -1 to 0 and the width is 100, so only swipes towards negative amounts count.
  ZvSwipeTracker::track(scroll(20, kZvEventPhaseBegan), kZvSwipeTrackingClampGestureAmount, -1, 0, 100, handler);
  EXPECT_TRUE(ZvSwipeTracker::isTracking());
  EXPECT_TRUE(ZvSwipeTracker::feed(scroll(-90, kZvEventPhaseChanged)));
  EXPECT_TRUE(ZvSwipeTracker::feed(scroll(0, kZvEventPhaseEnded)));
  EXPECT_FALSE(ZvSwipeTracker::isTracking());
  // Once ended, the tracker refuses further events and reports nothing, so the count stays at
  // three.
  EXPECT_FALSE(ZvSwipeTracker::feed(scroll(-5, kZvEventPhaseChanged)));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], std::make_tuple(0.0, kZvEventPhaseBegan, false));  // +0.2 clamped to 0
  // Only the reported amount is clamped, not the distance behind it: 20 - 90 = -70 gives -0.7,
  // where a clamped start would give -0.9.
  EXPECT_DOUBLE_EQ(std::get<0>(reports[1]), -0.7);
  // -0.7 is past the half-way mark and snaps to -1.
  EXPECT_EQ(reports[2], std::make_tuple(-1.0, kZvEventPhaseEnded, true));

  // A handler that stops ends the tracking; a plain wheel event is not the gesture's.
  reports.clear();
  // The handler is also called for the beginning, where it sets stop to false, so the tracking
  // survives until the first change.
  ZvSwipeTracker::track(scroll(0, kZvEventPhaseBegan), 0, -1, 1, 100,
                        [&](double a, uint32_t phase, bool complete, bool *stop) {
                          reports.emplace_back(a, phase, complete);
                          *stop = phase == kZvEventPhaseChanged;
                        });
  EXPECT_FALSE(ZvSwipeTracker::feed(scroll(10, kZvEventPhaseNone)));
  EXPECT_TRUE(ZvSwipeTracker::feed(scroll(30, kZvEventPhaseChanged)));
  EXPECT_FALSE(ZvSwipeTracker::isTracking());
  // The beginning and the one change. Stopping from the handler brings no closing report, and the
  // refused wheel event left none.
  EXPECT_EQ(reports.size(), 2u);
}

}  // namespace
