// The candidate grid and its collapsed list: layout right to left, hit tests, selection,
// keys, the click-through, the expand button and its fade on the fake clock.
#include "support/helpers.h"

#include <chrono>

namespace {

using namespace hwtest;
using namespace std::chrono_literals;

// Delegate backed by a plain list that the tests replace at will; the grid's layout follows after
// reloadData. The counter shows how often the grid reported a selection change.
struct Candidates : VoHandWritingCandidateViewDelegate {
  std::vector<std::u16string> list;
  int selectionNotices = 0;
  int64_t numberOfCandidatesOfHandWritingCandidateView(VoHandWritingCandidateView *) override {
    return int64_t(list.size());
  }
  std::optional<VoHWCellValue> handWritingCandidateViewCharacterAtIndex(VoHandWritingCandidateView *,
                                                                        int64_t i) override {
    if (i < 0 || i >= int64_t(list.size())) return std::nullopt;
    return VoHWCellValue::string(list[size_t(i)]);
  }
  void handWritingCandidateViewDidChangeSelection(VoHandWritingCandidateView *) override { ++selectionNotices; }
};

std::vector<std::u16string> Kanji(size_t n) {
  std::vector<std::u16string> v;
  // Code points 7 apart make the characters differ, so comparing one character is enough to prove
  // which index a cell shows.
  for (size_t i = 0; i < n; ++i) v.push_back(std::u16string(1, char16_t(0x4E00 + i * 7)));
  return v;
}

// A vertical grid of 38-point cells with 10-point margins (48 per step) at the right of a
// 400 × 300 window; `rows` rows high.
struct Grid : ::testing::Test {
  ZvWindow window{ZvRect(0, 0, 400, 300), kZvWindowStyleBorderless};
  std::shared_ptr<ZvColorView> behind = std::make_shared<ZvColorView>(ZvRect(0, 0, 400, 300), ZvColor::white(1));
  std::shared_ptr<VoHandWritingCandidateView> grid;
  Candidates data;
  int doubles = 0;

  void Make(size_t count, int rows) {
    window.contentView()->addSubview(behind);
    grid = std::make_shared<VoHandWritingCandidateView>(ZvRect(0, 0, 400, rows * 48.0));
    // Added after the plain view and therefore in front of it. A hit test that ends at the view
    // behind proves that the grid let the point through.
    window.contentView()->addSubview(grid);
    grid->setVertical(true);
    grid->setCellMargin(ZvSize{10, 10});
    grid->setDelegate(&data);
    grid->setDoubleAction([this](VoHandWritingCandidateView *) { ++doubles; });
    data.list = Kanji(count);
    // Comes last, so the first layout already knows direction, margin, delegate and list.
    grid->reloadData();
  }
  // The window point of a grid point.
  ZvPoint W(ZvPoint p) const { return grid->convertToWindow(p); }
  // The application object is shared by the tests, so a leftover script or queued event would
  // reach the next one.
  void TearDown() override {
    ZvApplication::shared().setEventScript(nullptr);
    ZvApplication::shared().discardEvents(kZvAnyEventMask);
  }
};

TEST_F(Grid, TheSixthCandidateIsInRowOneOfColumnOneLeftOfColumnZero) {
  Make(10, 4);
  EXPECT_EQ(grid->numberOfRows(), 4);
  EXPECT_EQ(grid->numberOfColumns(), 3);  // ceil(10 / 4)
  EXPECT_EQ(grid->frame(), ZvRect(400 - 154, 0, 154, 192));  // 3 × 48 + 10, right edge kept
  // Columns fill from top to bottom, so row 1 of column 1 holds index 1 × 4 + 1 = 5.
  EXPECT_EQ(*grid->characterAtRow(1, 1)->text.begin(), data.list[5][0]);
  ZvRect c0 = grid->cellRectAtRow(1, 0), c1 = grid->cellRectAtRow(1, 1);
  // Column 0 is at the right edge, one step of 48 in from 154. Row 1 starts at 10 + 48 = 58.
  EXPECT_EQ(c0, ZvRect(154 - 48, 58, 38, 38));
  EXPECT_EQ(c1, ZvRect(154 - 96, 58, 38, 38));
  EXPECT_FALSE(grid->characterAtRow(2, 2));  // index 10: none
  EXPECT_FALSE(grid->characterAtRow(4, 0));
  // The margin before a cell belongs to it; past the last column the cap.
  EXPECT_EQ(grid->columnAtPoint(ZvPoint{154 - 5, 60}), -1);
  // Column 0 covers x from 106 to 144, so 142 is inside it while 149 above falls in the right
  // margin.
  EXPECT_EQ(grid->columnAtPoint(ZvPoint{154 - 12, 60}), 0);
  EXPECT_EQ(grid->columnAtPoint(ZvPoint{1, 60}), 3);
  EXPECT_EQ(grid->rowAtPoint(ZvPoint{100, 5}), -1);
  EXPECT_EQ(grid->rowAtPoint(ZvPoint{100, 10}), 0);
  // Row 3 runs from 154 to 192, so 191 is still inside it.
  EXPECT_EQ(grid->rowAtPoint(ZvPoint{100, 191}), 3);
}

TEST_F(Grid, NoCandidatesGiveNoColumnsNoWidthAndNoSelection) {
  Make(0, 4);
  EXPECT_EQ(grid->numberOfColumns(), 0);
  EXPECT_EQ(grid->frame().width(), 0);
  EXPECT_EQ(grid->frame().maxX(), 400);
  EXPECT_EQ(grid->selectedRow(), -1);
  EXPECT_EQ(grid->selectedColumn(), -1);
  // The empty reload itself sends this notice. The key test below shows that a reload with ten
  // candidates sends none.
  EXPECT_EQ(data.selectionNotices, 1);
  // Without a delegate there is nothing at all.
  VoHandWritingCandidateView lone(ZvRect(0, 0, 100, 100));
  EXPECT_EQ(lone.numberOfRows(), 0);
  EXPECT_EQ(lone.numberOfColumns(), 0);
  EXPECT_FALSE(lone.characterAtRow(0, 0));
}

TEST_F(Grid, TheTopMarginSelectsRowZeroWithTheBackgroundAndPassesThroughWithout) {
  Make(10, 4);
  // Starts away from row 0, so the click further down has a change to make and to report.
  grid->selectAtRow(2, 1);
  ZvPoint margin = W(ZvPoint{154 - 70, 4});  // above row 0 of column 1
  EXPECT_EQ(window.contentView()->hitTest(margin), behind.get());
  // Between cells beyond the last candidate: also the view behind.
  EXPECT_EQ(window.contentView()->hitTest(W(ZvPoint{154 - 140, 160})), behind.get());
  EXPECT_EQ(window.contentView()->hitTest(W(ZvPoint{154 - 70, 70})), grid.get());
  grid->setDrawsBackground(true);
  EXPECT_EQ(window.contentView()->hitTest(margin), grid.get());
  // The release is queued before the press is sent, because the press is tracked until a release
  // arrives and control would not come back to post one.
  ZvApplication::shared().postEvent(Mouse(window, ZvEventType::LeftMouseUp, margin));
  window.sendEvent(Mouse(window, ZvEventType::LeftMouseDown, margin));
  EXPECT_EQ(grid->selectedRow(), 0);
  EXPECT_EQ(grid->selectedColumn(), 1);
  // Only the click is counted: the direct selectAtRow call at the start sent no notice.
  EXPECT_EQ(data.selectionNotices, 1);
  EXPECT_FALSE(ZvApplication::shared().periodicEventsRunning());
}

TEST_F(Grid, ADoubleClickOnAnUnselectedCellOnlySelectsIt) {
  Make(10, 4);
  ZvPoint cell = W(ZvPoint{154 - 70, 70});  // row 1, column 1
  // A click count of 2 alone does not run the double action; the cell must already be selected
  // when the button goes down.
  Drag(window, *grid, {grid->convertFromWindow(cell)}, 2);
  EXPECT_EQ(grid->selectedRow(), 1);
  EXPECT_EQ(grid->selectedColumn(), 1);
  EXPECT_EQ(doubles, 0);
  // The cell is selected now, so the press runs the action at once and no release has to be
  // queued.
  window.sendEvent(Mouse(window, ZvEventType::LeftMouseDown, cell, 2));
  EXPECT_EQ(doubles, 1);
  grid->insertNewline();
  EXPECT_EQ(doubles, 2);
  grid->deselect();
  // Return runs the same action but needs a selection, so the count stays at 2 after deselect.
  grid->insertNewline();
  EXPECT_EQ(doubles, 2);
}

TEST_F(Grid, DraggingFollowsThePointerAndPeriodicEventsRepeatTheLastPlace) {
  Make(10, 4);
  ZvRunLoop::main().useFakeClock(true);
  auto &app = ZvApplication::shared();
  int step = 0;
  // The script feeds the tracking loop one step at a time: a drag to row 3, a pause that only a
  // periodic event ends, and a release below the grid.
  app.setEventScript([&] {
    if (step == 0) app.postEvent(Mouse(window, ZvEventType::LeftMouseDragged, W(ZvPoint{154 - 20, 170})));
    else if (step == 1) ZvRunLoop::main().advanceFakeClock(200ms);  // a periodic event
    else if (step == 2) app.postEvent(Mouse(window, ZvEventType::LeftMouseUp, W(ZvPoint{154 - 20, 400})));
    else return false;
    ++step;
    return true;
  });
  // The press starts in row 0 of column 0, and the script then supplies the rest. The fake clock
  // must already be on, or the pause would depend on real time.
  window.sendEvent(Mouse(window, ZvEventType::LeftMouseDown, W(ZvPoint{154 - 20, 20})));
  ZvRunLoop::main().useFakeClock(false);
  // Released below the grid: the row is capped at R, where nothing is; row 3 stays.
  EXPECT_EQ(grid->selectedRow(), 3);
  EXPECT_EQ(grid->selectedColumn(), 0);
  // One notice for the whole drag, however many events moved or repeated the selection.
  EXPECT_EQ(data.selectionNotices, 1);
}

TEST_F(Grid, KeysRunRightToLeftInColumnsTopToBottom) {
  Make(10, 4);
  window.makeFirstResponder(grid.get());
  // moveUp on the first candidate: nothing, no notice.
  grid->moveUp();
  EXPECT_EQ(grid->selectedRow(), 0);
  EXPECT_EQ(data.selectionNotices, 0);
  // moveRight in column 0 keeps the cell and still tells the delegate.
  grid->moveRight();
  EXPECT_EQ(grid->selectedColumn(), 0);
  EXPECT_EQ(data.selectionNotices, 1);
  EXPECT_TRUE(ZvSendKeyAction(window, "moveLeft:"));
  EXPECT_EQ(grid->selectedColumn(), 1);
  EXPECT_EQ(data.selectionNotices, 2);
  // moveLeft on the last column with a character: stays.
  grid->selectAtRow(1, 2);
  grid->moveLeft();
  EXPECT_EQ(grid->selectedColumn(), 2);
  EXPECT_EQ(data.selectionNotices, 2);
  // moveUp from the top of column 1 goes to the bottom of column 0.
  grid->selectAtRow(0, 1);
  grid->moveUp();
  EXPECT_EQ(grid->selectedRow(), 3);
  EXPECT_EQ(grid->selectedColumn(), 0);
  // moveDown from the bottom of column 0 goes to the top of column 1.
  grid->moveDown();
  EXPECT_EQ(grid->selectedRow(), 0);
  EXPECT_EQ(grid->selectedColumn(), 1);
  // moveDown past the last candidate: nothing.
  grid->selectAtRow(1, 2);
  int before = data.selectionNotices;
  // The next index would be 10, which does not exist, so neither the selection nor the notice
  // count changes.
  grid->moveDown();
  EXPECT_EQ(grid->selectedRow(), 1);
  EXPECT_EQ(data.selectionNotices, before);
}

TEST_F(Grid, ThreeCandidatesCollapsedShowNoButton) {
  Make(3, 8);
  // The argument false collapses without a fade, so the state can be checked straight away.
  grid->collapse(false);
  grid->reloadData();
  EXPECT_EQ(grid->displayCount(), 3);
  EXPECT_EQ(grid->expandButton(), nullptr);
  EXPECT_TRUE(grid->rectForExpandButton().isEmpty());
}

// Fixture with 32 candidates in 8 rows, collapsed, with the first cell selected. The fake clock
// lets each test step through a fade by hand.
struct CollapsedGrid : Grid {
  void SetUp() override {
    ZvRunLoop::main().useFakeClock(true);
    // Built empty and filled afterwards, so the first layout with candidates is already the
    // collapsed one.
    Make(0, 8);
    data.list = Kanji(32);
    grid->collapse(false);
    grid->reloadData();
    grid->selectAtRow(0, 0);
    // Drops the notices caused by the set-up, so each test counts only its own.
    data.selectionNotices = 0;
  }
  void TearDown() override {
    // The base clean-up runs while the fake clock is still on, and the real clock returns last.
    Grid::TearDown();
    ZvRunLoop::main().useFakeClock(false);
  }
};

TEST_F(CollapsedGrid, ThirtyTwoCandidatesInEightRowsPutTheButtonBelowTheFifth) {
  EXPECT_EQ(grid->numberOfRows(), 8);
  // The column count is 32 / 8 = 4, so the grid keeps its full size although five candidates show.
  EXPECT_EQ(grid->numberOfColumns(), 4);  // all 32 also while collapsed
  EXPECT_EQ(grid->displayCount(), 5);
  ASSERT_NE(grid->expandButton(), nullptr);
  ZvRect cell = grid->cellRectAtRow(5, 0);
  // The button takes the place of the sixth candidate: one point larger than the cell on each side
  // and a third of its height, about 14.7 points.
  EXPECT_EQ(grid->expandButton()->frame(), ZvRect(cell.x() - 1, cell.y() - 1, 38 + 2, 38.0 / 3 + 2));
  EXPECT_EQ(grid->expandButton()->cell().image(), VoHWButtonCell::Triangle::Down);
  EXPECT_FALSE(grid->characterAtRow(5, 0));  // the sixth is hidden
  // Row 0 of column 1 is index 8, also beyond the five shown.
  EXPECT_FALSE(grid->characterAtRow(0, 1));
}

TEST_F(CollapsedGrid, TheDownArrowOnTheFifthExpandsAndSelectsTheSixth) {
  // Row 4 is the fifth candidate, the last one shown. The next key has to expand the grid before
  // the sixth can be selected.
  grid->selectAtRow(4, 0);
  grid->moveDown();
  EXPECT_FALSE(grid->isCollapsed());
  EXPECT_EQ(grid->expandButton(), nullptr);
  EXPECT_EQ(grid->selectedRow(), 5);
  EXPECT_EQ(grid->selectedColumn(), 0);
  EXPECT_EQ(data.selectionNotices, 1);
}

TEST_F(CollapsedGrid, TheButtonFadesTheRestInOverFiveStepsOnTheMainLoop) {
  ZvRect b = grid->expandButton()->frame();
  Drag(window, *grid, {ZvPoint{b.x() + 5, b.y() + 5}});
  EXPECT_FALSE(grid->isCollapsed());
  EXPECT_TRUE(grid->isAnimating());
  EXPECT_EQ(grid->expandButton(), nullptr);  // removed at once
  EXPECT_EQ(grid->expandedAlpha(), 0);
  std::vector<double> seen;
  // Advancing by 0 ms runs the first step, which is due at once and gives 0.2. Four more steps of
  // 100 ms lead to 1.0.
  ZvRunLoop::main().advanceFakeClock(0ms);
  seen.push_back(grid->expandedAlpha());
  for (int i = 0; i < 4; ++i) {
    ZvRunLoop::main().advanceFakeClock(100ms);
    seen.push_back(grid->expandedAlpha());
  }
  ASSERT_EQ(seen.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(seen[i], 0.2 * double(i + 1), 1e-9) << i;
  // Full opacity is reached on the fifth step, but the fade is finished only by the tick after it.
  EXPECT_TRUE(grid->isAnimating());
  ZvRunLoop::main().advanceFakeClock(100ms);
  EXPECT_FALSE(grid->isAnimating());
  EXPECT_EQ(grid->expandedAlpha(), 1.0);
  // Row 0 of column 3 is index 3 × 8 = 24.
  EXPECT_TRUE(grid->characterAtRow(0, 3));  // the 25th
  // Expanding an expanded grid does nothing.
  grid->expaned(true);
  EXPECT_FALSE(grid->isAnimating());
  EXPECT_EQ(grid->expandedAlpha(), 1.0);
}

TEST_F(CollapsedGrid, ANewFadeReplacesARunningOne) {
  grid->expaned(true);
  ZvRunLoop::main().advanceFakeClock(100ms);  // two steps: 0.4
  grid->collapse(true);                       // fades out from 1.0
  EXPECT_TRUE(grid->isAnimating());
  // Long enough for the five steps of 100 ms and the closing tick of the fade-out.
  ZvRunLoop::main().advanceFakeClock(600ms);
  EXPECT_TRUE(grid->isCollapsed());
  EXPECT_FALSE(grid->isAnimating());
  EXPECT_EQ(grid->expandedAlpha(), 0);
  ASSERT_NE(grid->expandButton(), nullptr);  // back after the collapse
  // Gives the first fade ample time to finish, had it survived; it would then have left the grid
  // expanded.
  ZvRunLoop::main().advanceFakeClock(1000ms);
  EXPECT_TRUE(grid->isCollapsed());  // the replaced fade-in never finishes
  grid->collapse(true);              // collapsing a collapsed grid does nothing
  EXPECT_FALSE(grid->isAnimating());
}

TEST_F(CollapsedGrid, SnapshotOfTheCollapsedGridWithABorderedSelection) {
  grid->cell().setBorderType(1);
  grid->selectAtRow(2, 0);
  window.makeFirstResponder(grid.get());
  ZvCanvas canvas(int(grid->frame().width()), int(grid->frame().height()));
  // The grid is drawn by hand at the canvas origin. Its button is a separate view and is drawn
  // afterwards at its own frame position, on top of the grid.
  canvas.beginView(0, 0, grid->bounds(), true, ZvRect(0, 0, canvas.width(), canvas.height()));
  canvas.fillRect(grid->bounds(), ZvColor::white(1));
  grid->drawRect(canvas, grid->bounds());
  canvas.endView();
  ZvRect bf = grid->expandButton()->frame();
  canvas.beginView(bf.x(), bf.y(), grid->expandButton()->bounds(), true, ZvRect(0, 0, canvas.width(), canvas.height()));
  grid->expandButton()->drawRect(canvas, grid->expandButton()->bounds());
  canvas.endView();
  EXPECT_TRUE(MatchesReference(canvas, "collapsed_grid"));
}

TEST_F(CollapsedGrid, WhileFadingTheCandidatesFromTheSixthOnTakeTheFadeValue) {
  grid->expaned(true);
  ZvRunLoop::main().advanceFakeClock(0ms);  // first step: 0.2
  ASSERT_NEAR(grid->expandedAlpha(), 0.2, 1e-9);
  ZvCanvas canvas(int(grid->frame().width()), int(grid->frame().height()));
  canvas.beginView(0, 0, grid->bounds(), true, ZvRect(0, 0, canvas.width(), canvas.height()));
  canvas.fillRect(grid->bounds(), ZvColor::white(1));
  grid->drawRect(canvas, grid->bounds());
  canvas.endView();
  // Black at 0.2 over white comes out near 204, which is below 240 but not below 100. The two
  // limits thus tell a fading glyph from a solid one and from an empty cell.
  auto dark = [](const Pixel &p) { return p.r < 100; };
  auto faint = [](const Pixel &p) { return p.r < 240; };
  ZvRect first = grid->cellRectAtRow(4, 0), sixth = grid->cellRectAtRow(5, 0);
  EXPECT_GT(Count(canvas, first, dark), 20);   // the fifth at full opacity
  EXPECT_EQ(Count(canvas, sixth, dark), 0);    // the sixth at 0.2
  EXPECT_GT(Count(canvas, sixth, faint), 20);  // but drawn
}

TEST_F(Grid, TheHorizontalLayoutRunsInRowsAndTheRightArrowExpands) {
  ZvRunLoop::main().useFakeClock(true);
  window.contentView()->addSubview(behind);
  // The width of 202 fits exactly four columns: 4 × 48 + 10. In this layout the width is given and
  // the height follows from the rows.
  grid = std::make_shared<VoHandWritingCandidateView>(ZvRect(0, 0, 202, 300));
  window.contentView()->addSubview(grid);
  grid->setCellMargin(ZvSize{10, 10});
  grid->setDelegate(&data);
  data.list = Kanji(32);
  grid->collapse(false);
  grid->reloadData();
  EXPECT_EQ(grid->numberOfColumns(), 4);
  // Five candidates and the slot make six places, which need two rows of four. The height is then
  // 2 × 48 + 10 = 106.
  EXPECT_EQ(grid->numberOfRows(), 2);  // five shown and the button slot
  EXPECT_EQ(grid->frame(), ZvRect(0, 0, 202, 106));
  // The slot is index 5, row 1 of column 1. Here the button is a third of the cell's width and
  // keeps its full height, the reverse of the vertical layout.
  ZvRect slot = grid->cellRectAtRow(1, 1);
  EXPECT_EQ(grid->rectForExpandButton(), ZvRect(slot.x() - 1, slot.y() - 1, 38.0 / 3 + 2, 40));
  EXPECT_EQ(grid->expandButton()->cell().image(), VoHWButtonCell::Triangle::Right);
  grid->moveDown();  // from (0, 0): (1, 0) in the same column
  EXPECT_EQ(grid->selectedRow(), 1);
  grid->moveRight();  // the fifth: expands, then the sixth
  EXPECT_FALSE(grid->isCollapsed());
  EXPECT_EQ(grid->selectedRow(), 1);
  EXPECT_EQ(grid->selectedColumn(), 1);
  grid->moveLeft();
  EXPECT_EQ(grid->selectedColumn(), 0);
  grid->moveUp();
  EXPECT_EQ(grid->selectedRow(), 0);
  // Gives a fade still under way time to end before the real clock returns.
  ZvRunLoop::main().advanceFakeClock(1000ms);
  ZvRunLoop::main().useFakeClock(false);
}

TEST_F(Grid, InsideAScrollViewTheGridTakesTheVisibleHeight) {
  auto scroll = std::make_shared<ZvScrollView>(ZvRect(0, 0, 200, 96));
  window.contentView()->addSubview(scroll);
  grid = std::make_shared<VoHandWritingCandidateView>(ZvRect(0, 0, 50, 50));
  scroll->setDocumentView(grid);
  grid->setVertical(true);
  grid->setCellMargin(ZvSize{10, 10});
  grid->setDelegate(&data);
  data.list = Kanji(7);
  grid->reloadData();
  // Two rows come from the scroll view's 96 points and not from the grid's own 50. Seven
  // candidates then need four columns.
  EXPECT_EQ(grid->numberOfRows(), 2);
  EXPECT_EQ(grid->numberOfColumns(), 4);
  EXPECT_EQ(grid->frame().size, (ZvSize{4 * 48 + 10, 96}));
  // The selection outside the new grid is dropped with a notice.
  grid->selectAtRow(1, 3);  // index 7: none, refused
  EXPECT_EQ(grid->selectedColumn(), 0);
  // Row 0 of column 3 is index 6, the last of the seven.
  grid->selectAtRow(0, 3);
  EXPECT_EQ(grid->selectedColumn(), 3);
  data.list = Kanji(3);
  // Three candidates in two rows leave only two columns, so the selected column 3 no longer
  // exists.
  grid->reloadData();
  EXPECT_EQ(grid->selectedRow(), -1);
  EXPECT_EQ(data.selectionNotices, 1);
}

}  // namespace
