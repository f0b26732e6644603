// Cluster pre-selection: histograms, grid boundaries, direction features, the cluster scan
// and the expansion into candidate characters, on writer-built dictionaries.
#include <algorithm>
#include <cstring>
#include <set>

#include "hw_support.h"

namespace preseltest {

using namespace hwtest;

// Drives cluster pre-selection bottom up: pixel histograms, the grid boundaries cut from them, the
// direction features, the cluster scan and the expansion into characters. The histogram and grid
// tests call their step on plain arrays, while the others go through the fixture and read the
// engine's state back through St(). Scan replaces the features and the stroke count by hand, so a
// scan test needs only Init with a dictionary and no ink. Tests that need real features run Begin,
// AddStroke and PRKHR900330 in that order.
class PreselectTest : public EngineTest {
 protected:
  // Cluster scan on features all 0 for an ink of `strokes` strokes: distance = the vector's sum.
  int Scan(int strokes) {
    std::memset(St().feature, 0, sizeof St().feature);
    St().as.strokeCount = static_cast<uint16_t>(strokes);
    return PRKHR900110();
  }
  // Reads the first _CandNo entries in stored order, so comparing the result checks the ranking as
  // well as the choice of clusters.
  std::vector<int> KeptDistances() {
    std::vector<int> out;
    for (int i = 0; i < St()._CandNo; ++i) out.push_back(St()._Candidate[i].dist);
    return out;
  }
};

// Builds one cluster per distance, in the given order; cluster i has a vector summing to
// distances[i], which is its distance from all-zero features. The 'A' codes are placeholders that
// the loop replaces with distinct ones.
zvrhdic::Dictionary ClustersAt(const std::vector<int> &distances, int16_t maxKept = 0) {
  zvrhdic::Dictionary d = OneCharClusters(std::vector<uint16_t>(distances.size(), 'A'));
  for (size_t i = 0; i < distances.size(); ++i) {
    d.characters[i].code = static_cast<uint16_t>(0x4E00 + i);
    d.clusters[i].vector = VectorWithSum(distances[i]);
  }
  d.maxKept = maxKept;
  return d;
}

TEST(PreselectHistogram, LinesArePixelWalks) {
  struct Case {
    const char *what;
    std::vector<uint8_t> xs, ys;
    std::vector<std::pair<int, int>> h, v;  // (index, count) of the non-zero counters
  } const cases[] = {
      {"horizontal: start counted, end not", {10, 13}, {5, 5}, {{10, 1}, {11, 1}, {12, 1}}, {{5, 3}}},
      {"vertical upwards", {7, 7}, {9, 6}, {{7, 3}}, {{7, 1}, {8, 1}, {9, 1}}},
      {"diagonal: start not counted", {0, 3}, {0, 3}, {{1, 1}, {2, 1}, {3, 1}}, {{1, 1}, {2, 1}, {3, 1}}},
      {"shallow rightwards: error 0 steps aside", {0, 4}, {0, 2}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, {{1, 2}, {2, 2}}},
      {"shallow leftwards: error 0 does not", {4, 0}, {2, 0}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {{0, 1}, {1, 2}, {2, 1}}},
      {"one point", {4}, {2}, {}, {}},
  };
  for (const Case &c : cases) {
    // Both arrays start uninitialised and the loop below reads all 128 entries, so the call has to
    // set every counter, including those the line never touches.
    uint16_t H[128], V[128];
    PRKHR900310(c.xs.data(), c.ys.data(), static_cast<int>(c.xs.size()), H, V);
    std::vector<std::pair<int, int>> h, v;
    for (int i = 0; i < 128; ++i) {
      if (H[i]) h.push_back({i, H[i]});
      if (V[i]) v.push_back({i, V[i]});
    }
    EXPECT_EQ(h, c.h) << c.what;
    EXPECT_EQ(v, c.v) << c.what;
  }
}

TEST(PreselectGrid, BoundariesFromSmoothedCounts) {
  uint8_t out[5];
  uint16_t S[128] = {};
  PRKHR900320(S, out);
  EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{0, 0, 0, 0, 0}));
  S[40] = 9;  // one column only: no frame
  PRKHR900320(S, out);
  EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{0, 0, 0, 0, 0}));
  // Columns 20..59 with 1 each: start 20, end 60, no pad, frame 19..61; total = 42 * 3 + 40
  // = 166; the running sum passes 41 at 30, 83 at 41 and 124 at 51.
  std::fill(S, S + 128, 0);
  std::fill(S + 20, S + 60, 1);
  PRKHR900320(S, out);
  // Each column of the frame weighs its count plus 3. The columns before 30 sum to 3 + 10 * 4 =
  // 43, over 41; those before 40 give exactly 83, which does not pass 83, so the middle boundary
  // is 41 (87); those before 51 give 127, over 124.
  EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{19, 30, 41, 51, 61}));
}

// A vertical line at x = 50: columns 49..51 counted, start 49, end 52, pad 3, frame 45..56;
// total = 3 * 80 + 11 * 3 = 273, quarters at 50, 51, 52.
TEST_F(PreselectTest, InkOnOneColumnPadsTheGrid) {
  Begin();
  AddStroke(Line({50, 20}, {50, 100}));
  PRKHR900330();
  // The 80 in the total is the line's own pixel count: rows 20 to 99, with the start counted and
  // the end not.
  EXPECT_EQ(std::vector<int>(St()._hor_gdiv, St()._hor_gdiv + 5), (std::vector<int>{45, 50, 51, 52, 56}));
}

// The 64 features interleave four planes, so index modulo 4 gives the plane. y grows downwards,
// hence "/" starts at the larger y. Each stroke must leave the other three planes at exactly 0,
// not merely weaker.
TEST_F(PreselectTest, FeaturePlanesFollowTheLineDirection) {
  struct Case {
    const char *what;
    Stroke stroke;
    int plane;
  } const cases[] = {
      {"horizontal", Line({10, 60}, {110, 60}), 0},
      {"vertical", Line({60, 10}, {60, 110}), 1},
      {"rising /", {{10, 110}, {110, 10}}, 2},
      {"falling \\", {{10, 10}, {110, 110}}, 3},
  };
  for (const Case &c : cases) {
    Begin();
    AddStroke(c.stroke);
    PRKHR900330();
    int inPlane = 0, elsewhere = 0;
    for (int i = 0; i < 64; ++i) (i % 4 == c.plane ? inPlane : elsewhere) += St().feature[i];
    EXPECT_GT(inPlane, 0) << c.what;
    EXPECT_EQ(elsewhere, 0) << c.what;
    // The loop calls this before the next Begin; tests that call Begin only once do not call it
    // themselves.
    PRKHR900020();
  }
}

// Both limits are tested at their edges: a sixth cluster exactly 500 behind the first (600 against
// 100) stays and 601 goes, while 6399 is kept and 6400 is not. Several lists put near clusters
// last, so that they have to displace or overtake earlier ones.
TEST_F(PreselectTest, ClusterScanKeepsTheNearest) {
  struct Case {
    const char *what;
    std::vector<int> distances;
    int16_t maxKept;
    std::vector<int> kept;
  } const cases[] = {
      {"sorted by distance", {300, 100, 200}, 0, {100, 200, 300}},
      {"sixth within 500 of the first stays", {100, 200, 300, 400, 500, 600}, 0, {100, 200, 300, 400, 500, 600}},
      {"sixth beyond 500 of the first goes", {100, 200, 300, 400, 500, 601}, 0, {100, 200, 300, 400, 500}},
      {"five stay whatever their distance", {100, 2000, 3000, 4000, 5000}, 0, {100, 2000, 3000, 4000, 5000}},
      {"distance 6400 or more is never kept", {6400, 6399}, 0, {6399}},
      {"the table's maximum", {140, 130, 120, 110, 100}, 2, {100, 110}},
      // full at 800 (threshold 900); 150 pushes 900 out, threshold min(800, 100 + 600)
      {"a full list narrows its threshold", {100, 900, 800, 150, 700, 699}, 3, {100, 150, 699}},
  };
  // Trace of the last case: 100, 900 and 800 fill the three places; 150 displaces 900 and the
  // threshold becomes min(800, 700) = 700. 700 itself is then refused, as it is not below the
  // threshold, and 699 displaces 800.
  for (const Case &c : cases) {
    Init(ClustersAt(c.distances, c.maxKept));
    Scan(1);
    EXPECT_EQ(KeptDistances(), c.kept) << c.what;
  }
}

TEST_F(PreselectTest, MaximumZeroKeepsUpTo32) {
  std::vector<int> distances;
  // The distances run from 100 to 139, well within 500 of the first, so only the maximum can limit
  // the list.
  for (int i = 0; i < 40; ++i) distances.push_back(100 + i);
  struct Case {
    int16_t maxKept;
    int kept;
  } const cases[] = {{0, 32}, {40, 40}, {3, 3}};
  for (const Case &c : cases) {
    Init(ClustersAt(distances, c.maxKept));
    EXPECT_EQ(Scan(1), c.kept) << c.maxKept;
  }
}

TEST_F(PreselectTest, StrokeCountAndClassLeaveClustersOut) {
  zvrhdic::Dictionary d = ClustersAt({100, 200, 300});
  d.clusters[0].maxStrokes = 1;
  d.characters[1].characterClass = 2;
  // The scan drops a cluster outside the mode only when its character is omittable as well;
  // cluster 2 differs from this one in that flag and survives.
  d.characters[1].omittable = true;  // outside mode 0x0001 and omittable: left out
  d.characters[2].characterClass = 2;  // outside the mode but not omittable: stays
  Init(d, 0x0001);
  Scan(1);
  EXPECT_EQ(KeptDistances(), (std::vector<int>{100, 300}));
  // Only the stroke count changes here: two strokes exceed the first cluster's maximum of 1, so
  // 100 disappears too.
  Scan(2);
  EXPECT_EQ(KeptDistances(), (std::vector<int>{300}));

  // No cluster admits the ink's stroke count: no candidate, and recognition finds nothing.
  Init(OneCharClusters({'A', 'B'}, 1));
  PRKHRRecord record{};
  std::vector<uint8_t> ink = InkBytes({Line({10, 10}, {100, 10}), Line({10, 60}, {100, 60})});
  std::copy(ink.begin(), ink.end(), record.ink);
  EXPECT_EQ(PRKHR200020(&record), 0);
  EXPECT_EQ(St()._ocount, 0);
}

TEST_F(PreselectTest, ExpansionListsEveryCharacterOnce) {
  zvrhdic::Dictionary d = OneCharClusters({'X', 'Y', 'Z'});
  // Character 0 is in both clusters and may appear only once in the list. Y is reached only
  // through the first cluster and Z only through the second, because Z's own cluster is removed
  // below.
  d.clusters[0].members = {0, 1};
  d.clusters[1].members = {0, 2};
  d.clusters.pop_back();
  Begin(d);
  AddStroke(Line({20, 20}, {100, 100}));
  ASSERT_EQ(PRKHR900330(), 3);
  EXPECT_EQ(St()._ocr_point[0], 'X');
  // The order of Y and Z is left open. A repeated code would shrink the set below three elements
  // and fail the comparison.
  std::set<int> codes(St()._ocr_point, St()._ocr_point + 3);
  EXPECT_EQ(codes, (std::set<int>{'X', 'Y', 'Z'}));
  // The list ends with a zero code after its last character.
  EXPECT_EQ(St()._ocr_point[3], 0);
  // Members after the representatives all carry the last kept cluster's distance + 1.
  EXPECT_EQ(St()._Candidate[1].dist, St()._Candidate[2].dist);
  EXPECT_GT(St()._Candidate[1].dist, St()._Candidate[0].dist);
}

}  // namespace preseltest
