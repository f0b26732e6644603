// The word-information window: examples split at pilcrows, one or two columns, sizes, the
// two view types, and placement beside the candidate window.
#include "side_fixtures.h"

#include "VoTkwWindow.h"

namespace {

// Each pilcrow starts a new line with a dot, while text before the first pilcrow gets none. A
// pilcrow at the very end leaves its line break but no dot.
TEST(TkwCell, ExamplesSplitAtPilcrowsIntoDottedLines) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"¶例一¶例二", u"・例一\n・例二"},
      {u"前置き¶例一", u"前置き\n・例一"},
      {u"¶例一¶¶例二", u"・例一\n・例二"},  // an empty part leaves no line
      {u"例だけ", u"例だけ"},
      {u"¶例一¶", u"・例一\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VoTkwCell::exampleText(c.in), c.out) << VoUTF8(c.in);
    VoTkwCell cell;
    // The setter must store the converted text, the same as the static function returns, not the
    // raw input.
    cell.setExample(c.in);
    EXPECT_EQ(cell.example(), c.out);
  }
}

// The heading counts as a line, so the loop starts at 1: Examples(2) gives 用例¶例文丁, and
// Examples(12) has eleven pilcrows.
std::u16string Examples(int lines) {
  std::u16string text = u"用例";  // the heading line
  for (int i = 1; i < lines; ++i) text += u"¶例文" + std::u16string(1, char16_t(u'一' + i));
  return text;
}

// The two counts add up to the number of lines. From 12 lines on the text is split with the first
// column longer, 7 and 5 or 8 and 6; at 11 the second column is empty.
TEST(TkwCell, TwelveExampleLinesMakeTwoColumnsElevenStayOne) {
  struct Case {
    int lines;
    size_t first, second;
  } cases[] = {{12, 7, 5}, {14, 8, 6}, {11, 11, 0}, {2, 2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    VoTkw tkw{u"見出し", u"説明の文", Examples(c.lines), u"補足"};
    VoTkwCell cell;
    cell.setTkw(&tkw);
    cell.layout();
    EXPECT_EQ(cell.columnLineCount(0), c.first);
    EXPECT_EQ(cell.columnLineCount(1), c.second);
    // The columns cover the example area exactly, the second starting where the first ends.
    ZvRange a = cell.columnRange(0), b = cell.columnRange(1);
    // This also holds for one column, where the second range is empty and sits at the end of the
    // first.
    EXPECT_EQ(b.location, a.location + a.length);
    std::u16string area = cell.styledText().substr(a.location, a.length + b.length);
    // The line break that closes the example block belongs to the ranges, hence the added one.
    EXPECT_EQ(area, VoTkwCell::exampleText(Examples(c.lines)) + u"\n");
    ZvSize size = cell.cellSize();
    if (c.second) {
      // Both columns must fit side by side with 12 points to spare; a cell may be wider, so this
      // is a lower bound.
      EXPECT_GE(size.width, cell.columnSize(0).width + cell.columnSize(1).width + 12);
    }
    // Short texts do not shrink the cell: the text width is at least 240, plus 12 around it.
    EXPECT_GE(size.width, 240 + 12);
  }
}

TEST(TkwCell, WithoutExamplesTheTextsFollowEachOther) {
  VoTkw tkw{u"見出し", u"説明", u"", u"補足の文"};
  VoTkwCell cell;
  cell.setTkw(&tkw);
  cell.layout();
  // The supplement gets a heading line of its own, and the empty examples leave neither a heading
  // nor a blank line.
  EXPECT_EQ(cell.styledText(), u"見出し\n説明\n［補足］\n補足の文");
  EXPECT_EQ(cell.columnRange(0).length, 0u);
  EXPECT_EQ(cell.columnLineCount(0), 0u);
  ZvSize s = cell.cellSize();
  EXPECT_EQ(s.width, 240 + 12);
  // Four lines of text, each taken as more than 12 points high.
  EXPECT_GT(s.height, 4 * 12);
  VoTkwCell empty;
  // With nothing set, only the 12 points added in each direction remain.
  EXPECT_EQ(empty.cellSize(), (ZvSize{12, 12}));
  // A long explanation wraps at the width.
  VoTkw longer{u"見出し", std::u16string(80, u'説'), u"", u""};
  cell.setTkw(&longer);
  ZvSize wrapped = cell.cellSizeForWidth(240);
  // The argument is the width of the text; the returned size includes the extra 12.
  EXPECT_EQ(wrapped.width, 252);
  // Only two texts are set here against three before, so the greater height has to come from
  // wrapping the 80 characters.
  EXPECT_GT(wrapped.height, s.height);
}

// The visible frame equals the full 1000 by 700 screen, so room on each side can be worked out
// directly from the parent's frame.
struct TkwFixture : ::testing::Test {
  void SetUp() override { ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1000, 700), ZvRect(0, 0, 1000, 700)}}); }
  void TearDown() override { ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 0, 1440, 875)}}); }
  std::shared_ptr<VoCandList> list(uint16_t sel) {
    auto rows = KanjiRows(4);
    // Rows count from 0 but candidates from 1: rows 1 and 3 are the candidates 2 and 4 that
    // receive their information below. Flag and information must be kept in step.
    rows[1].flags = rows[3].flags = 0x4000;
    auto l = MakeList(kVoCandListEngine, rows, sel);
    VoTkw a{u"二", u"説明二", u"¶例", u""}, b{u"四", u"説明四", u"", u""};
    l->setTkw(&a, 2);
    l->setTkw(&b, 4);
    return l;
  }
  ZvPanel parent{ZvRect(0, 300, 200, 300), kZvWindowStyleNonactivatingPanel};
};

TEST_F(TkwFixture, ViewTypesShowTheSelectedOneOrAllWithTheSelectedHighlighted) {
  VoTkwView view(ZvRect(0, 0, 100, 100));
  auto l = list(2);
  // Type 0 shows the selected candidate alone; type 1 shows each candidate that has information.
  // The result tells whether there is anything to show, so a list without information and the
  // unknown type 2 both give false.
  EXPECT_TRUE(view.setup(l.get(), 0));
  ASSERT_EQ(view.count(), 1u);
  EXPECT_EQ(view.cellAt(0)->index(), 2);
  EXPECT_TRUE(view.setup(l.get(), 1));
  EXPECT_EQ(view.indexes(), (std::set<uint16_t>{2, 4}));
  view.selectAtCandIndex(4);
  // Cells follow candidate order, so cell 0 is candidate 2 and cell 1 is candidate 4.
  EXPECT_FALSE(view.cellAt(0)->isHighlighted());
  EXPECT_TRUE(view.cellAt(1)->isHighlighted());
  auto none = MakeList(kVoCandListEngine, KanjiRows(3), 1);
  EXPECT_FALSE(view.setup(none.get(), 1));
  EXPECT_FALSE(view.setup(l.get(), 2));

  VoTkwWindowController controller;
  controller.setup(l.get(), 1, false);
  parent.setFrame(ZvRect(100, 300, 200, 300), false);
  controller.showForWindow(&parent, false);
  ASSERT_TRUE(controller.isVisible());
  EXPECT_TRUE(controller.tkwView()->cellAt(0)->isHighlighted());
  // The window stands 3 points right of the parent, at 303, with the top edges level at 300 + 300.
  EXPECT_EQ(controller.window()->frame().x(), 100 + 200 + 3);
  EXPECT_EQ(controller.window()->frame().maxY(), 600);
  // A candidate without word information closes the window.
  l->setSelIndex(3);
  // The selection is read again on each call, without a new setup. The window closes although type
  // 1 could still show the two other candidates.
  controller.showForWindow(&parent, false);
  EXPECT_FALSE(controller.isVisible());
}

TEST_F(TkwFixture, NearTheRightEdgeTheWindowMovesLeftWhenThereIsMoreRoom) {
  auto l = list(2);
  VoTkwWindowController controller;
  controller.setup(l.get(), 0, false);
  parent.setFrame(ZvRect(850, 300, 120, 300), false);
  controller.showForWindow(&parent, false);
  ASSERT_TRUE(controller.isVisible());
  double w = controller.window()->frame().width();
  // The parent ends at 970, leaving 30 points on the right against 850 on the left, so the window
  // ends 3 points before the parent's left edge.
  EXPECT_EQ(controller.window()->frame().x(), 850 - w - 3);
  // More room on the right: it stays there, partly off screen.
  parent.setFrame(ZvRect(100, 300, 760, 300), false);
  controller.showForWindow(&parent, false);
  // The right has 1000 - 860 = 140 points and the left only 100. A window at least 252 wide fits
  // neither, and the larger side wins.
  EXPECT_EQ(controller.window()->frame().x(), 100 + 760 + 3);
  // Vertical text: below the candidate window, right edges aligned; above it only when
  // there is more room above.
  controller.setup(l.get(), 0, true);
  parent.setFrame(ZvRect(400, 100, 300, 120), false);
  controller.showForWindow(&parent, true);
  ZvRect f = controller.window()->frame();
  EXPECT_EQ(f.maxX(), 700);
  // Coordinates grow upwards. The parent covers 100 to 220, with 100 points below it and 480
  // above, so the window goes above and starts at 223.
  EXPECT_EQ(f.y(), 220 + 3);
  parent.setFrame(ZvRect(400, 500, 300, 120), false);
  controller.showForWindow(&parent, true);
  // Now 500 points lie below and only 80 above, so the window hangs below the parent with its top
  // at 497.
  EXPECT_EQ(controller.window()->frame().maxY(), 500 - 3);
}

}  // namespace

namespace {

// Dark pixels of a picture (drawn text).
int DarkPixels(const ZvCanvas &canvas) {
  int dark = 0;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) {
      const unsigned char *p = canvas.pixels() + y * canvas.stride() + x * 4;
      // The pixel must be nearly opaque as well as dark, because a fully transparent one may also
      // hold zeros in its colours.
      if (p[3] > 200 && p[0] < 80 && p[1] < 80 && p[2] < 80) ++dark;
    }
  return dark;
}

TEST_F(TkwFixture, BlocksAreDrawnInBothDirections) {
  auto rows = KanjiRows(3);
  rows[0].flags = rows[2].flags = 0x4000;
  auto l = MakeList(kVoCandListEngine, rows, 1);
  VoTkw a{u"亜", u"説明の文", u"用例¶例文一¶例文二", u"補足"}, b{u"亨", u"説明", u"", u""};
  l->setTkw(&a, 1);
  l->setTkw(&b, 3);
  // The controller is created inside the loop, so nothing from the horizontal pass carries over
  // into the vertical one.
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical);
    VoTkwWindowController controller;
    controller.setup(l.get(), 1, vertical);
    controller.showForWindow(&parent, vertical);
    ASSERT_TRUE(controller.isVisible());
    std::vector<ZvRect> rects = controller.tkwView()->cellRects();
    ASSERT_EQ(rects.size(), 2u);
    // Horizontal blocks are stacked along y without a gap; in vertical text the second block
    // stands directly left of the first.
    if (!vertical) EXPECT_EQ(rects[1].y(), rects[0].maxY());
    else EXPECT_EQ(rects[1].maxX(), rects[0].x());
    auto picture = controller.window()->snapshot();
    picture->writePNG(std::string(ZV_BINARY_DIR) + "/tests/tkw_" + (vertical ? "vertical" : "horizontal") + ".png");
    // There is no reference picture here: a low count of dark pixels shows only that text was
    // drawn at all, whatever the font.
    EXPECT_GT(DarkPixels(*picture), 50);
  }
}

}  // namespace
