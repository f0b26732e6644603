// The ink canvas: strokes from scripted mouse events, dirty rectangles, notices, drawing.
#include "support/helpers.h"

namespace {

using namespace hwtest;

// Feeds mouse events to a VoHandWritingView inside a window and checks the strokes it stores, the
// areas it marks dirty, the notices it posts and what it draws. A press is sent through the
// window, and the view takes the following drags and the release from the application's queue
// before that call returns. The fixture counts notices from this one view. The notification centre
// and the application are shared, so TearDown clears the observer, the event script and queued
// events before the next test.
struct InkCanvas : ::testing::Test {
  ZvWindow window{ZvRect(0, 0, 300, 300), kZvWindowStyleBorderless};
  std::shared_ptr<VoHandWritingView> ink = std::make_shared<VoHandWritingView>(ZvRect(20, 20, 220, 220));
  int notices = 0;
  void SetUp() override {
    window.contentView()->addSubview(ink);
    ZvNotificationCenter::defaultCenter().addObserver(this, kVoHWStrokesDidChanngeNotification, ink.get(),
                                                      [this](const ZvNotification &) { ++notices; });
  }
  void TearDown() override {
    // The block holds a pointer to this fixture and must not be called once the fixture is gone.
    ZvNotificationCenter::defaultCenter().removeObserver(this);
    // A script may capture a test's local variables by reference, and these no longer exist here.
    ZvApplication::shared().setEventScript(nullptr);
    ZvApplication::shared().discardEvents(kZvAnyEventMask);
  }
};

TEST_F(InkCanvas, AClickWithoutMovementIsAStrokeOfTwoEqualPointsAndOneNotice) {
  Drag(window, *ink, {ZvPoint{50, 60}});
  ASSERT_EQ(ink->numberOfStrokes(), 1u);
  const RHStroke &s = ink->strokes()[0];
  ASSERT_EQ(s.numberOfPoints(), 2u);
  EXPECT_EQ(s.pointAtIndex(0), (RHPoint{50, 60}));
  EXPECT_EQ(s.pointAtIndex(1), (RHPoint{50, 60}));
  EXPECT_EQ(notices, 1);
}

TEST_F(InkCanvas, EachDragSegmentMarksItsRectangleGrownByHalfThePen) {
  auto &app = ZvApplication::shared();
  std::vector<ZvRect> dirty;
  int step = 0;
  // Each drag is queued only after the view has taken the one before.
  app.setEventScript([&] {
    if (step == 0) {
      // Drops the marks made before the first drag, so the next reading shows that segment alone.
      window.clearDirty();
      app.postEvent(Mouse(window, ZvEventType::LeftMouseDragged, ink->convertToWindow(ZvPoint{30, 15})));
    } else if (step == 1) {
      dirty.push_back(ink->dirtyRect());
      ink->clearDirty();
      app.postEvent(Mouse(window, ZvEventType::LeftMouseDragged, ink->convertToWindow(ZvPoint{20, 25})));
    } else if (step == 2) {
      dirty.push_back(ink->dirtyRect());
      app.postEvent(Mouse(window, ZvEventType::LeftMouseUp, ink->convertToWindow(ZvPoint{20, 25})));
    } else {
      return false;
    }
    ++step;
    return true;
  });
  // The script runs during this call, which returns after the release has been taken, so the
  // results can be checked at once.
  window.sendEvent(Mouse(window, ZvEventType::LeftMouseDown, ink->convertToWindow(ZvPoint{10, 10})));
  ASSERT_EQ(dirty.size(), 2u);
  EXPECT_EQ(dirty[0], ZvRect(8, 8, 24, 9));   // (10,10)-(30,15) grown by 2
  // This segment runs leftwards, so the rectangle starts from the smaller x: 20 - 2 = 18 and 15 -
  // 2 = 13, with sides of 10 + 4 = 14.
  EXPECT_EQ(dirty[1], ZvRect(18, 13, 14, 14));  // (30,15)-(20,25)
  ASSERT_EQ(ink->numberOfStrokes(), 1u);
  EXPECT_EQ(ink->strokes()[0].numberOfPoints(), 4u);  // press, two drags, release
  EXPECT_EQ(ink->dirtyRect(), ink->bounds());         // the whole view at the end
  EXPECT_EQ(notices, 1);
}

TEST_F(InkCanvas, RemovingPostsOneNoticePerChangeAndNothingWhenEmpty) {
  ink->removeLastStroke();
  ink->clearAllStrokes();
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(ink->validateUserInterfaceItem("removeLastStroke:"));
  EXPECT_FALSE(ink->validateUserInterfaceItem("clearAllStrokes:"));
  EXPECT_FALSE(ink->validateUserInterfaceItem("copy:"));
  Drag(window, *ink, {ZvPoint{10, 10}, ZvPoint{40, 40}});
  Drag(window, *ink, {ZvPoint{50, 10}, ZvPoint{80, 40}});
  Drag(window, *ink, {ZvPoint{90, 10}});
  EXPECT_EQ(notices, 3);
  EXPECT_TRUE(ink->validateUserInterfaceItem("removeLastStroke:"));
  ink->setRecognizedStrokes({RHStroke(RHPoint{1, 1})});
  ink->removeLastStroke();
  // The count goes from 3 to 4 for the removal alone, so setting the overlay posts nothing.
  EXPECT_EQ(notices, 4);
  EXPECT_EQ(ink->numberOfStrokes(), 2u);
  EXPECT_TRUE(ink->recognizedStrokes().empty());  // any change clears the overlay
  ink->clearAllStrokes();
  EXPECT_EQ(notices, 5);
  EXPECT_EQ(ink->numberOfStrokes(), 0u);
  ink->clearAllStrokes();
  EXPECT_EQ(notices, 5);
}

TEST_F(InkCanvas, AStrokeIsDrawnWhenItsHalfPenMarginTouchesTheDirtyRectangle) {
  Drag(window, *ink, {ZvPoint{10, 10}, ZvPoint{30, 10}});    // bounds (10,10) 20 x 1, grown: y 8..13
  Drag(window, *ink, {ZvPoint{10, 100}, ZvPoint{30, 100}});  // far below
  ZvCanvas canvas(220, 220);
  canvas.beginView(0, 0, ink->bounds(), true, ZvRect(0, 0, 220, 220));
  // The area spans y 12 to 22 and overlaps the grown first stroke, 8 to 13, by one point; the
  // second stroke, near y 100, is missed.
  ink->drawRect(canvas, ZvRect(0, 12, 100, 10));  // meets only the margin of the first
  EXPECT_EQ(ink->lastDrawnStrokes(), (std::vector<size_t>{0}));
  // Starting at 13, the area only shares an edge with the grown stroke, which does not count as
  // touching.
  ink->drawRect(canvas, ZvRect(0, 13, 100, 10));  // just clear of it
  EXPECT_TRUE(ink->lastDrawnStrokes().empty());
  canvas.endView();
}

TEST_F(InkCanvas, TheMenuIsOfferedOnlyWhereTheCanvasTakesTheClick) {
  // A subview that takes clicks (as the candidate grid over the canvas does).
  struct Flipped : ZvView {
    using ZvView::ZvView;
    bool isFlipped() const override { return true; }
  };
  ink->addSubview(std::make_shared<Flipped>(ZvRect(0, 0, 50, 50)));
  // (10,10) lies under the 50 x 50 subview and (150,150) does not, so only the second click
  // reaches the canvas itself.
  ZvEvent covered = Mouse(window, ZvEventType::RightMouseDown, ink->convertToWindow(ZvPoint{10, 10}));
  EXPECT_EQ(ink->menuForEvent(covered), nullptr);
  ZvEvent open = Mouse(window, ZvEventType::RightMouseDown, ink->convertToWindow(ZvPoint{150, 150}));
  auto menu = ink->menuForEvent(open);
  ASSERT_NE(menu, nullptr);
  for (const auto &item : menu->items) EXPECT_FALSE(item.enabled) << item.title;  // empty canvas
}

TEST_F(InkCanvas, InkWithTheRecognisedStrokeOverlay) {
  ink->setDrawsBackground(true);
  ink->setBackgroundColor(ZvColor::white(1, 1));
  Drag(window, *ink, {ZvPoint{30, 30}, ZvPoint{100, 60}, ZvPoint{180, 40}});
  Drag(window, *ink, {ZvPoint{60, 120}, ZvPoint{120, 190}});
  RHStroke a(RHPoint{0, 0});
  a.addPoint(RHPoint{60, 30});
  a.addPoint(RHPoint{126, 10});
  RHStroke b(RHPoint{30, 90});
  b.addPoint(RHPoint{90, 126});
  // The overlay is set after the drags because each new stroke clears it.
  ink->setRecognizedStrokes({a, b});
  ink->setDrawsRecognizedStrokes(true);
  ZvCanvas canvas(220, 220);
  canvas.beginView(0, 0, ink->bounds(), true, ZvRect(0, 0, 220, 220));
  ink->drawRect(canvas, ink->bounds());
  canvas.endView();
  // Red polyline and blue dots inside the sub-canvas at (40, 40).
  auto red = [](const Pixel &p) { return p.a > 200 && p.r > 200 && p.g < 60 && p.b < 60; };
  auto blue = [](const Pixel &p) { return p.a > 100 && p.b > 120 && p.r < 90 && p.g < 90; };
  EXPECT_GT(Count(canvas, ZvRect(40, 40, 127, 127), red), 50);
  EXPECT_GT(Count(canvas, ZvRect(40, 40, 127, 127), blue), 3);
  // The first ink stroke starts at x 30, inside this strip, so the ink must not be red, and the
  // overlay must not reach left of its sub-canvas.
  EXPECT_EQ(Count(canvas, ZvRect(0, 0, 39, 220), red), 0);
  EXPECT_TRUE(MatchesReference(canvas, "ink_overlay"));
}

}  // namespace
