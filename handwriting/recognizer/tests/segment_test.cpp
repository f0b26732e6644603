// Stroke intake and segmentation: directions, lengths, simplification, length classes,
// segment codes, stroke ranges and crossings.
#include "hw_support.h"

namespace segtest {

using namespace hwtest;

// Feeds strokes to the engine and checks what intake and segmentation make of them: directions,
// lengths, length classes, the code sequence, stroke boxes and crossings. AddStroke already builds
// the segments in St().as, while the codes in St().codes are read only after PRKHR900410 has run.
// Consecutive segments share a point index, and pen-up moves are segments of the same chain, shown
// as -1 by CodeDirections. The direction test needs no ink and calls the geometry functions
// directly.
class SegmentTest : public EngineTest {
 protected:
  const rh::Segment &Seg(int i) { return St().as.seg[i]; }
};

// y grows downwards and directions count anticlockwise: 0 right, 4 up, 8 left, 12 down. Every
// length in the table is the longer side plus half the shorter, rounded down: (3, 4) gives 4 + 1 =
// 5. A zero move has length 0 and still takes direction 12.
TEST(SegmentDirections, SixteenDirectionsAndLengths) {
  struct Case {
    int dx, dy, dir, len;
  } const cases[] = {
      {10, 0, 0, 10},   {10, -6, 1, 13},  {6, -10, 2, 13},  {2, -10, 3, 11}, {0, -10, 4, 10},
      {-6, -10, 5, 13}, {-10, -6, 6, 13}, {-10, -2, 7, 11}, {-10, 0, 8, 10}, {-10, 6, 9, 13},
      {-6, 10, 10, 13}, {-2, 10, 11, 11}, {0, 10, 12, 10},  {6, 10, 13, 13}, {10, 6, 14, 13},
      {10, 2, 15, 11},  {0, 0, 12, 0},    {3, 4, 13, 5},
  };
  for (const Case &c : cases) {
    // 99 is no expected length, so a call that leaves len unwritten fails.
    uint16_t len = 99;
    EXPECT_EQ(PRKHR900560(50, 50, 50 + c.dx, 50 + c.dy, &len), c.dir) << c.dx << "," << c.dy;
    EXPECT_EQ(len, c.len) << c.dx << "," << c.dy;
    EXPECT_EQ(PRKHR900530(50, 50, 50 + c.dx, 50 + c.dy), c.len + 1);
  }
  // For coinciding points this function answers 16, outside the directions 0 to 15, where
  // PRKHR900560 answers 12.
  EXPECT_EQ(PRKHR900520(7, 7, 7, 7), 16);
  EXPECT_EQ(PRKHR900520(7, 7, 8, 7), 0);
}

TEST_F(SegmentTest, TapBecomesOneUnitDownwardSegment) {
  Begin();
  AddStroke({{40, 60}});
  PRKHR900410();
  ASSERT_EQ(St().as.segCount, 1);
  EXPECT_EQ(Seg(0).len, 1);
  EXPECT_EQ(Seg(0).dir, 12);
  // The single point gets an end point one unit below it, which gives the tap a length and a
  // direction.
  EXPECT_EQ(St().as.py[Seg(0).end], 61);
  EXPECT_EQ(CodeDirections(), std::vector<int>{12});
}

TEST_F(SegmentTest, StrokesThatStayOneSegment) {
  Stroke jitter;
  // y alternates between 51 and 50 at every step of 2 in x.
  for (int x = 10; x <= 110; x += 2) jitter.push_back({x, 50 + (x / 2) % 2});
  Stroke zigzag = Line({10, 50}, {60, 50});
  Stroke back = Line({59, 50}, {57, 50}), again = Line({58, 50}, {108, 50});
  zigzag.insert(zigzag.end(), back.begin() + 1, back.end());
  zigzag.insert(zigzag.end(), again.begin() + 1, again.end());
  struct Case {
    const char *what;
    Stroke stroke;
    int dir;
  } const cases[] = {
      {"straight line with jitter under 2 units", jitter, 0},
      {"zigzag with a short middle", zigzag, 0},
      {"straight line down", Line({60, 10}, {60, 110}), 12},
      {"line with a short hook at its end", [] {
         // The diagonal falls in direction 14. The hook from (100, 100) to (102, 96) is only 4 + 1
         // = 5 long and must not add a code.
         Stroke s = Line({20, 20}, {100, 100});
         s.push_back({102, 96});
         return s;
       }(), 14},
  };
  for (const Case &c : cases) {
    Begin();
    AddStroke(c.stroke);
    PRKHR900410();
    EXPECT_EQ(CodeDirections(), std::vector<int>{c.dir}) << c.what;
    PRKHR900020();
  }
}

TEST_F(SegmentTest, CornersAndPenUpMovesMakeSeparateSegments) {
  Begin();
  Stroke l = Line({20, 20}, {20, 100});
  Stroke foot = Line({20, 100}, {100, 100});
  // Skips the foot's first point, which repeats the corner that already ends the downstroke.
  l.insert(l.end(), foot.begin() + 1, foot.end());
  AddStroke(l);
  AddStroke(Line({60, 10}, {60, 60}));
  PRKHR900410();
  EXPECT_EQ(CodeDirections(), (std::vector<int>{12, 0, -1, 12}));
  const rh::SegmentCodes &c = St().codes;
  EXPECT_EQ(c.first[0], 0);
  EXPECT_EQ(c.last[0], 1);
  EXPECT_EQ(c.first[1], 2);  // a later stroke starts at its pen-up code
  EXPECT_EQ(c.last[1], 3);
  // The chain runs through increasing indices; each segment ends where the next starts.
  for (int i = 0; i + 1 < St().as.segCount; ++i) {
    EXPECT_EQ(Seg(i).next, i + 1);
    EXPECT_EQ(Seg(i).end, Seg(i + 1).start);
  }
}

// Longest segment 100: 3584 / 100 = 35, 35 * 100 >> 9 = 6; a segment of 50: 35 * 50 >> 9 = 3.
TEST_F(SegmentTest, LengthClassesRelativeToTheLongestSegment) {
  Begin();
  AddStroke(Line({10, 20}, {110, 20}));
  AddStroke(Line({10, 70}, {60, 70}));
  // The middle segment is the pen-up move from (110, 20) to (10, 70), of length 100 + 25 = 125. It
  // does not count as the longest: with 125 the first stroke would get 3584 / 125 = 28, 28 * 100
  // >> 9 = 5 instead of 6.
  ASSERT_EQ(St().as.segCount, 3);
  EXPECT_EQ(Seg(0).len, 100);
  EXPECT_EQ(Seg(0).lclass, 6);
  EXPECT_EQ(Seg(2).len, 50);
  EXPECT_EQ(Seg(2).lclass, 3);
  PRKHR900410();
  // The direction takes the low four bits and the length class the three above them, so this code
  // is 0xE0.
  EXPECT_EQ(St().codes.code[0], 0x80 | 6 << 4 | 0);
}

TEST_F(SegmentTest, LongScribbleKeepsAtMost63Codes) {
  Stroke scribble;
  // y jumps between 10 and 110 at every point while x creeps right, so nearly every point is a
  // sharp corner.
  for (int i = 0; i < 256; ++i) scribble.push_back({10 + (i * 100) / 255, i % 2 ? 110 : 10});
  Begin();
  AddStroke(scribble);
  PRKHR900410();
  EXPECT_LE(St().codes.count, 63);
  EXPECT_GE(St().codes.count, 2);
  for (int k = 0; k < 4; ++k) AddStroke(scribble);
  PRKHR900410();
  EXPECT_LE(St().codes.count, 63);
  // The limit on codes does not cost strokes: all five are still counted.
  EXPECT_EQ(St().as.strokeCount, 5);
}

TEST_F(SegmentTest, StrokeRangesAndCrossings) {
  Begin();
  AddStroke(Line({10, 60}, {110, 60}));   // 0: horizontal
  AddStroke(Line({60, 10}, {60, 110}));   // 1: vertical through its middle
  AddStroke(Line({110, 60}, {110, 120})); // 2: starts where 0 ends
  AddStroke(Line({58, 58}, {62, 62}));    // 3: too short to count (length 6)
  uint8_t box[4];
  // The arguments are the first stroke and a count, and the box comes back as left, top, right,
  // bottom.
  PRKHR900550(0, 2, box);
  EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{10, 10, 110, 110}));
  PRKHR900550(2, 1, box);
  EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{110, 60, 110, 120}));
  EXPECT_TRUE(PRKHR900680(0, 1));
  EXPECT_TRUE(PRKHR900680(1, 0));
  // Sharing only an end point, here (110, 60), is not a crossing.
  EXPECT_FALSE(PRKHR900680(0, 2));
  EXPECT_FALSE(PRKHR900680(3, 0));
  EXPECT_FALSE(PRKHR900680(1, 2));
}

// A stroke the store has no room for is ignored like a 32nd stroke. After every stroke the
// store holds at most 64 points, so only a store filled past that can meet the limit.
TEST_F(SegmentTest, StrokeBeyondTheStoreIsIgnored) {
  Begin();
  AddStroke(Line({10, 10}, {10, 50}));
  St().as.pointCount = 300;
  AddStroke({{20, 10}, {20, 50}});  // 2 points: 302 fits
  EXPECT_EQ(St().as.strokeCount, 2);
  // Has to be set again, because the stroke just added brought the store back to at most 64 points
  // and 30 more would then fit.
  St().as.pointCount = 300;
  Stroke zigzag;
  // Every point is a sharp turn, so simplification cannot reduce the stroke below the 30 points
  // the limit check needs.
  for (int i = 0; i < 30; ++i) zigzag.push_back({i % 2 ? 100 : 10, 10 + 3 * i});
  AddStroke(zigzag);  // 30 points stored: 330 > 320
  EXPECT_EQ(St().as.strokeCount, 2);
}

}  // namespace segtest
