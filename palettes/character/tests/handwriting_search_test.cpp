/*
 * Drives the handwriting panel with made-up mouse events and a dictionary path that does not
 * exist, to check its grid, buttons and stroke list apart from real recognition. A fixture puts
 * the panel's view into a borderless window, and candidate lists are handed straight to
 * recognizerDidEnd instead of being waited for. The application object outlives each test, so its
 * event script and queue are cleared afterwards.
 */
#include <gtest/gtest.h>

#include "GWHandwritingSearch.h"

namespace handwriting_search_test {

ZvEvent Mouse(ZvWindow &w, ZvEventType type, ZvPoint p) {
  ZvEvent e;
  e.type = type;
  e.window = &w;
  e.locationInWindow = p;
  return e;
}

class HandwritingPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    GWHandwritingSearch::registerClass();
    panel = std::make_unique<GWHandwritingSearch>("HandwritingSearch", "/nonexistent-gw/rhdic.hwr");
    ASSERT_TRUE(panel->loadPanel());
    window.contentView()->addSubview(panel->view());
  }
  void TearDown() override {
    ZvApplication::shared().setEventScript(nullptr);
    ZvApplication::shared().discardEvents(kZvAnyEventMask);
  }
  // One stroke: press, optional drags, release at the last point.
  void Stroke(const std::vector<ZvPoint> &points) {
    auto &app = ZvApplication::shared();
    GWHandwritingView &ink = *panel->writingView();
    for (size_t i = 1; i < points.size(); ++i)
      app.postEvent(Mouse(window, ZvEventType::LeftMouseDragged, ink.convertToWindow(points[i])));
    app.postEvent(Mouse(window, ZvEventType::LeftMouseUp, ink.convertToWindow(points.back())));
    ink.mouseDown(Mouse(window, ZvEventType::LeftMouseDown, ink.convertToWindow(points.front())));
  }
  static RHRecognizerResults Results(int n) {
    std::vector<RHRecognizerResult> r;
    // Candidate i is the character i code points after 一 (U+4E00), so Results(13) ends with
    // U+4E0C.
    for (int i = 0; i < n; ++i) r.push_back(RHRecognizerResult{std::u16string(1, static_cast<char16_t>(u'一' + i)), i});
    return r;
  }
  ZvWindow window{ZvRect(0, 0, 400, 300), kZvWindowStyleBorderless};
  std::unique_ptr<GWHandwritingSearch> panel;
};

TEST_F(HandwritingPanel, ColumnsFollowTheGridWidth) {
  GWCharacterMatrixView &grid = *panel->resultMatrixView();
  // Widths 100 and 40 both give 5, so narrow grids stop at five columns, and 255.9 still gives 7.
  struct Case {
    double width;
    int64_t columns;
  } cases[] = {{200, 6}, {100, 5}, {40, 5}, {255.9, 7}};
  for (const Case &c : cases) {
    grid.setFrame(ZvRect(0, 0, c.width, 100));
    EXPECT_EQ(panel->numberOfColumnsInCharacterMatrixView(grid), c.columns) << c.width;
  }
  grid.setFrame(ZvRect(0, 0, 200, 100));
  // Width 200 gives 6 columns, so 13 results fill two rows and leave one in a third: cell (2, 0)
  // is index 2 * 6 + 0 = 12, and (2, 1) would be index 13, past the end.
  panel->recognizerDidEnd(panel->recognizer(), Results(13));
  EXPECT_EQ(panel->numberOfRowsInCharacterMatrixView(grid), 3);
  EXPECT_EQ(panel->characterMatrixViewCharacterValue(grid, 2, 0)->string(), std::u16string(1, static_cast<char16_t>(u'一' + 12)));
  EXPECT_FALSE(panel->characterMatrixViewCharacterValue(grid, 2, 1));
  ASSERT_TRUE(grid.selectedCharacter());
  EXPECT_EQ(grid.selectedCharacter()->string(), u"一");
  // Another recognizer's answer is not the panel's.
  RHRecognizer other;
  panel->recognizerDidEnd(&other, Results(2));
  EXPECT_EQ(panel->results().size(), 13u);
  panel->recognizerDidEnd(panel->recognizer(), std::nullopt);
  EXPECT_TRUE(panel->results().empty());
}

TEST_F(HandwritingPanel, StrokesButtonsAndUndo) {
  EXPECT_FALSE(panel->clearButton()->isEnabled());
  EXPECT_FALSE(panel->undoButton()->isEnabled());
  ZvApplication::shared().resetBeepCount();
  Stroke({ZvPoint{50, 60}});  // a click: press and release at one place
  GWHandwritingView &ink = *panel->writingView();
  ASSERT_EQ(ink.numberOfStrokes(), 1u);
  EXPECT_EQ(ink.strokes()[0].numberOfPoints(), 2u);
  EXPECT_EQ(ink.strokes()[0].pointAtIndex(1), (RHPoint{50, 60}));
  EXPECT_EQ(ZvApplication::shared().beepCount(), 0);  // the recognizer took the strokes
  EXPECT_TRUE(panel->clearButton()->isEnabled());
  Stroke({ZvPoint{10, 10}, ZvPoint{40, 40}, ZvPoint{60, 40}});
  ASSERT_EQ(ink.numberOfStrokes(), 2u);
  // Three given points make four: the press, two drags, and the release, which repeats the last
  // place.
  EXPECT_EQ(ink.strokes()[1].numberOfPoints(), 4u);

  // These candidates are put in by hand so that undoing the last stroke has something to clear
  // from the results and the grid.
  panel->recognizerDidEnd(panel->recognizer(), Results(4));
  panel->undoButton()->performClick();
  EXPECT_EQ(ink.numberOfStrokes(), 1u);
  panel->undoButton()->performClick();
  EXPECT_EQ(ink.numberOfStrokes(), 0u);
  EXPECT_TRUE(panel->results().empty());
  EXPECT_EQ(panel->resultMatrixView()->numberOfRows(), 0);
  EXPECT_FALSE(panel->clearButton()->isEnabled());
  EXPECT_FALSE(panel->undoButton()->isEnabled());
  ink.removeLastStroke();  // nothing left: nothing happens
  EXPECT_EQ(ink.numberOfStrokes(), 0u);
}

}  // namespace handwriting_search_test
