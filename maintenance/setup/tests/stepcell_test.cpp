// The step list's cell: geometry, and the drawn list compared with a reference image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Setup/STStepCell.h"
#include "../../../tests/support/canvas_reference.h"

namespace {

::testing::AssertionResult MatchesReference(const ZvCanvas &canvas, const std::string &name) {
  return ZvCanvasMatchesReference(canvas, "maintenance/setup/tests/data", name);
}

struct Ink {
  long pixels = 0;
  double green = 0, alpha = 0;  // means over inked pixels
};
// The ink over a white background in a rectangle: pixels that are not white.
Ink InkIn(const ZvCanvas &c, const ZvRect &r) {
  Ink ink;
  for (int y = int(r.y()); y < int(r.maxY()); ++y)
    for (int x = int(r.x()); x < int(r.maxX()); ++x) {
      const unsigned char *p = c.pixels() + y * c.stride() + x * 4;  // B G R A
      int b = p[0], g = p[1], rr = p[2];
      if (b > 245 && g > 245 && rr > 245) continue;
      ++ink.pixels;
      ink.green += g - (rr + b) / 2.0;
      ink.alpha += 255 - (rr + g + b) / 3.0;
    }
  if (ink.pixels) ink.green /= double(ink.pixels), ink.alpha /= double(ink.pixels);
  return ink;
}

TEST(STStepCellTest, GeometryFollowsTheFont) {
  STStepCell cell("入力方式");
  ZvFont f = cell.effectiveFont();
  EXPECT_EQ(f.pointSize(), 13);
  double line = f.ascender() - f.descender();
  EXPECT_DOUBLE_EQ(cell.lineHeight(), line);
  ZvSize natural = cell.cellSize();
  EXPECT_DOUBLE_EQ(natural.height, line + 2);
  EXPECT_GT(natural.width, 14 + 2 * 13);  // the mark area and four ideographs
  // A taller frame centres the mark and title areas; a shorter one clips them to its height.
  ZvRect tall(10, 20, 200, line + 20);
  EXPECT_DOUBLE_EQ(cell.markRect(tall).width(), 14);
  EXPECT_DOUBLE_EQ(cell.markRect(tall).height(), line);
  EXPECT_DOUBLE_EQ(cell.markRect(tall).y(), 30);
  EXPECT_DOUBLE_EQ(cell.titleRect(tall).x(), 24);
  ZvRect shortFrame(0, 0, 200, line / 2);
  EXPECT_DOUBLE_EQ(cell.markRect(shortFrame).height(), line / 2);
  EXPECT_DOUBLE_EQ(cell.markRect(shortFrame).y(), 0);
  cell.font = ZvFont::systemFont(20);
  EXPECT_DOUBLE_EQ(cell.markRect(tall).width(), 21);
}

TEST(STStepCellTest, StepListDrawsMarksAndTitles) {
  const char *titles[] = {"はじめに", "入力方式", "環境設定", "ユーザデータ", "適用"};
  const int rowHeight = 22, width = 160;
  ZvCanvas canvas(width, rowHeight * 5);
  canvas.fillRect(ZvRect(0, 0, width, rowHeight * 5), ZvColor::white(1));
  for (int i = 0; i < 5; ++i) {
    STStepCell cell(titles[i]);
    cell.state = i <= 1;
    cell.highlighted = i == 1;
    cell.drawWithFrame(canvas, ZvRect(0, i * rowHeight, width, rowHeight));
  }
  EXPECT_TRUE(MatchesReference(canvas, "steplist"));
  STStepCell probe;
  auto markOf = [&](int row) { return InkIn(canvas, probe.markRect(ZvRect(0, row * rowHeight, width, rowHeight))); };
  auto titleOf = [&](int row) { return InkIn(canvas, probe.titleRect(ZvRect(0, row * rowHeight, width, rowHeight))); };
  EXPECT_GT(markOf(0).pixels, 0);        // done: a mark
  EXPECT_LT(markOf(0).green, 10);        // in the text colour
  EXPECT_GT(markOf(1).green, 60);        // highlighted: green
  EXPECT_EQ(markOf(2).pixels, 0);        // not done: no mark
  EXPECT_GT(titleOf(0).alpha, titleOf(2).alpha + 40);  // done titles darker than the rest
}

}  // namespace
