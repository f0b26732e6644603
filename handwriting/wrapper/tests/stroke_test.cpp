// Strokes: buffer growth, bounds, normalisation into the engine's box, keyed coding.
#include <gtest/gtest.h>

#include "RHStroke.h"

namespace {

RHStroke Make(std::initializer_list<RHPoint> points) {
  RHStroke s;
  for (RHPoint p : points) s.addPoint(p);
  return s;
}

TEST(RHStrokeTest, GrowsBySixteenAndCopiesWholeBuffers) {
  RHStroke s;
  EXPECT_EQ(s.length(), 16u);
  // The 17th point is the first that does not fit into 16 slots.
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(s.addPoint({double(i), double(2 * i)}));
  EXPECT_EQ(s.length(), 32u);
  EXPECT_EQ(s.numberOfPoints(), 17u);
  EXPECT_EQ(s.pointAtIndex(16), (RHPoint{16, 32}));
  EXPECT_EQ(s.pointAtIndex(17), (RHPoint{}));
  RHStroke copy(&s);
  EXPECT_EQ(copy.length(), 32u);
  EXPECT_EQ(copy.lastPoint(), (RHPoint{16, 32}));
  RHStroke none(nullptr);
  EXPECT_EQ(none.length(), 0u);
  // A stroke built from null has no buffer, so the first point takes the growing path with nothing
  // to copy.
  EXPECT_TRUE(none.addPoint({1, 1}));  // grows from no buffer
  EXPECT_EQ(none.length(), 16u);
  // Only the count is reset; the 32 slots stay for reuse.
  s.removeAllPoints();
  EXPECT_EQ(s.numberOfPoints(), 0u);
  EXPECT_EQ(s.length(), 32u);
  EXPECT_EQ(s.lastPoint(), (RHPoint{}));
}

// Covers no points, a vertical line whose width of 0 becomes 1, and points whose extremes are not
// in order.
TEST(RHStrokeTest, BoundsReplaceAZeroSideByOne) {
  EXPECT_EQ(RHStroke().bounds(), (RHRect{}));
  EXPECT_EQ(Make({{5, 7}, {5, 20}}).bounds(), (RHRect{5, 7, 1, 13}));
  EXPECT_EQ(Make({{9, 3}, {2, 3}, {4, 8}}).bounds(), (RHRect{2, 3, 7, 5}));
}

TEST(RHStrokeTest, NormalisationMakesTheCanvasSquare) {
  // 250 x 100: side 250, scale 0.5, origin moved up by 75.
  RHRect canvas{0, 0, 250, 100};
  RHStroke n = Make({{0, 0}, {250, 100}, {125, 50}}).normalizedStrokeWithCanvasRect(canvas);
  ASSERT_EQ(n.numberOfPoints(), 3u);
  // y is (0 + 75) * 0.5 + 1 = 38.5. The values here are exact in binary, so comparing with == is
  // sound.
  EXPECT_EQ(n.pointAtIndex(0), (RHPoint{1, 38.5}));
  EXPECT_EQ(n.pointAtIndex(1), (RHPoint{126, 88.5}));
  EXPECT_EQ(n.pointAtIndex(2), (RHPoint{63.5, 63.5}));
  // A small canvas is not enlarged; values outside the box are clamped.
  RHStroke small = Make({{10, 10}, {-50, 300}}).normalizedStrokeWithCanvasRect(RHRect{0, 0, 100, 40});
  // The side is 100 and the origin's y is -30, so 10 becomes 41 at scale 1. In the second point
  // -50 gives -49, clamped to 0, and 300 gives 331, clamped to 126.
  EXPECT_EQ(small.pointAtIndex(0), (RHPoint{11, 41}));
  EXPECT_EQ(small.pointAtIndex(1), (RHPoint{0, 126}));
}

TEST(RHStrokeTest, NormalisationDropsPointsWithinThreeUnits) {
  RHRect canvas{0, 0, 100, 100};
  // All within 3 units of the first: first and last stay.
  RHStroke near = Make({{10, 10}, {11, 12}, {13, 10}, {12, 11}}).normalizedStrokeWithCanvasRect(canvas);
  ASSERT_EQ(near.numberOfPoints(), 2u);
  EXPECT_EQ(near.pointAtIndex(0), (RHPoint{11, 11}));
  EXPECT_EQ(near.pointAtIndex(1), (RHPoint{13, 12}));
  // The test is against the last kept point, per axis, strictly more than 3.
  RHStroke run = Make({{0, 0}, {3, 0}, {4, 0}, {5, 3}, {8, 4}, {9, 9}}).normalizedStrokeWithCanvasRect(canvas);
  // Normalised, the x values are 1, 4, 5, 6, 9 and 10. 4 is exactly 3 away and goes; 5 stays; 6 is
  // too near to 5, with y also just 3 away; 9 stays, and 10 stays as the last point.
  ASSERT_EQ(run.numberOfPoints(), 4u);
  EXPECT_EQ(run.pointAtIndex(1).x, 5);
  EXPECT_EQ(run.pointAtIndex(2).x, 9);
  // A lone point is both first and last and must not be stored twice.
  EXPECT_EQ(Make({{4, 4}}).normalizedStrokeWithCanvasRect(canvas).numberOfPoints(), 1u);
  EXPECT_EQ(RHStroke().normalizedStrokeWithCanvasRect(canvas).numberOfPoints(), 0u);
}

TEST(RHStrokeTest, CodingKeepsPointsCapacityAndCount) {
  RHStroke s;
  for (int i = 0; i < 20; ++i) s.addPoint({i + 0.25, -i * 1.5});
  ZvPlistValue coded = s.encode();
  ASSERT_NE(coded.get("points"), nullptr);
  // 20 points have grown the buffer to 32 slots, and the spare ones are coded as well.
  EXPECT_EQ(coded.get("points")->dataValue()->size(), 32u * 16);
  // x then y as little-endian doubles: 0.25 is 0x3FD0000000000000.
  const std::vector<uint8_t> &bytes = *coded.get("points")->dataValue();
  // Byte 7 is the most significant byte of the first x.
  EXPECT_EQ(bytes[7], 0x3F);
  EXPECT_EQ(bytes[6], 0xD0);
  RHStroke back = RHStroke::decode(coded);
  EXPECT_EQ(back.length(), 32u);
  EXPECT_EQ(back.numberOfPoints(), 20u);
  // Coding copies the bit patterns, so the points come back exactly equal.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(back.pointAtIndex(i), s.pointAtIndex(i));
}

TEST(RHStrokeTest, DecodingClampsTheCountToTheCapacity) {
  // The rows cover a count above the capacity, 7 stray bytes after three points, a count without a
  // buffer, and a negative count, which leaves the capacity of 2 but no points.
  struct Case {
    size_t bytes;
    int64_t count;
    uint64_t capacity, points;
  } cases[] = {{16 * 16, 99, 16, 16}, {16 * 3 + 7, 3, 3, 3}, {0, 5, 0, 0}, {32, -4, 2, 0}};
  for (const Case &c : cases) {
    ZvPlistValue coded = ZvPlistValue::dictionary();
    coded.set("points", ZvPlistValue::data(std::vector<uint8_t>(c.bytes, 0)));
    coded.set("count", ZvPlistValue::integer(c.count));
    RHStroke s = RHStroke::decode(coded);
    EXPECT_EQ(s.length(), c.capacity) << c.bytes;
    EXPECT_EQ(s.numberOfPoints(), c.points) << c.bytes;
  }
  // With neither key present, decoding gives an empty stroke without a buffer.
  RHStroke none = RHStroke::decode(ZvPlistValue::dictionary());
  EXPECT_EQ(none.length(), 0u);
  EXPECT_EQ(none.numberOfPoints(), 0u);
}

}  // namespace
