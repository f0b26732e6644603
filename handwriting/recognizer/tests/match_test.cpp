// Structural matching and ranking on writer-built dictionaries: stroke groups, element pairs
// and their split flags, aspect ranges, ties between candidate kinds, the alignment.
#include "hw_support.h"

namespace matchtest {

using namespace hwtest;

constexpr uint16_t kJuu = 0x5341, kIchi = 0x4E00, kBou = 0x4E28;

// Characters 0: a pair of elements 1 (one stroke right) and 2 (one stroke down), with the
// given split flags, relation and definition; 1 and 2 with their one definition. All three
// in one cluster whose vector lies far from any ink.
zvrhdic::Dictionary PairDictionary(uint8_t splitFlags, uint8_t relation = 0, bool ownDefinition = false,
                                   uint8_t aspectMin = 0, uint8_t aspectMax = 240) {
  zvrhdic::Dictionary d;
  zvrhdic::Character pair;
  pair.code = kJuu;
  pair.splitFlags = splitFlags;
  pair.minStrokes = pair.maxStrokes = 2;
  pair.relations[0] = relation;
  pair.elements[0] = 1;
  pair.elements[1] = 2;
  zvrhdic::Character one, down;
  one.code = kIchi;
  down.code = kBou;
  one.firstDefinition = 0;
  down.firstDefinition = 1;
  d.characters = {pair, one, down};
  zvrhdic::Definition right, vertical;
  right.owner = 1;
  right.directions = {0};
  vertical.owner = 2;
  vertical.directions = {12};
  d.definitions = {right, vertical};
  if (ownDefinition) {
    zvrhdic::Definition whole;
    whole.owner = 0;
    whole.minStrokes = whole.maxStrokes = 2;
    whole.aspectMin = aspectMin;
    whole.aspectMax = aspectMax;
    whole.directions = {0, 10, 12};
    d.characters[0].firstDefinition = 2;
    d.definitions.push_back(whole);
  }
  zvrhdic::Cluster c;
  c.maxStrokes = 2;
  c.vector = VectorWithSum(3000);
  c.members = {0, 1, 2};
  d.clusters = {c};
  return d;
}

class MatchTest : public EngineTest {
 protected:
  // Reads the ink and recognises it; the engine's tables stay for the inner steps.
  int Recognise(const std::vector<Stroke> &strokes) {
    if (PRKHR901110(InkBytes(strokes).data()) != 0) return -1;
    return PRKHR900040(&out_, 32, 0);
  }
  bool InOutput(uint16_t code) {
    for (int i = 0; i < out_.count; ++i)
      if (out_.code[i] == code) return true;
    return false;
  }
  uint32_t Entry(int i) { return zvrhdic::LayoutOf(model_).characters[i]; }
  void Use(const zvrhdic::Dictionary &d) {
    model_ = d;
    Init(d);
  }
  rh::OutputList out_{};
  zvrhdic::Dictionary model_;
};

// Horizontal, then vertical below it (no crossing), the move between them long and to the left.
const std::vector<Stroke> kTee = {Line({20, 30}, {100, 30}), Line({60, 45}, {60, 110})};
// The same strokes crossing in their middles.
const std::vector<Stroke> kCross = {Line({20, 60}, {100, 60}), Line({60, 20}, {60, 100})};

TEST_F(MatchTest, CrossingStrokesAreNeverSplit) {
  Use(PairDictionary(0xFF));
  ASSERT_GT(Recognise(kTee), 0);
  EXPECT_NE(St().as.group[0], St().as.group[1]);
  EXPECT_TRUE(InOutput(kJuu));
  EXPECT_EQ(PRKHR900220(Entry(0), 0, 2), 0);  // both elements match exactly

  Use(PairDictionary(0xFF));
  Recognise(kCross);
  EXPECT_EQ(St().as.group[0], St().as.group[1]);
  EXPECT_FALSE(InOutput(kJuu));
  EXPECT_EQ(PRKHR900220(Entry(0), 0, 2), 127);
}

TEST_F(MatchTest, DefinitionsOutsideTheirAspectRangeLeaveTheElementPair) {
  struct Case {
    uint8_t relation, aspectMin, aspectMax;
    int score;
  } cases[] = {
      {0, 0, 0, 0},      // the definition fails its aspect range: the pair scores
      {0x12, 0, 0, 10},  // the pair's relation fails (x of its left edge >= first's right edge)
      {0x11, 0, 0, 0},   // relation holds: left edge of the second >= the first's left edge
  };
  for (const Case &c : cases) {
    Use(PairDictionary(0xFF, c.relation, true, c.aspectMin, c.aspectMax));
    ASSERT_GT(Recognise(kTee), 0);
    EXPECT_EQ(PRKHR900220(Entry(0), 0, 2), c.score) << int(c.relation);
  }
  // Without a pair, a definition outside its aspect range scores nothing.
  Use(PairDictionary(0, 0, true, 0, 0));
  ASSERT_GT(Recognise(kTee), 0);
  EXPECT_EQ(PRKHR900220(Entry(0), 0, 2), 127);
}

TEST_F(MatchTest, AShortPenUpMoveAllowsEverySplitFlag) {
  // Split flag 0x01: only a move to the right. The tee's move runs left.
  Use(PairDictionary(0x01));
  ASSERT_GT(Recognise(kTee), 0);
  EXPECT_EQ(St().odir[1], 1u << 4);  // left (direction 8)
  EXPECT_EQ(PRKHR900220(Entry(0), 0, 2), 127);
  // A move of length below 6 (from (60, 30) to (58, 33)) is of any direction.
  Use(PairDictionary(0x01));
  ASSERT_GT(Recognise({Line({20, 30}, {60, 30}), Line({58, 33}, {58, 110})}), 0);
  EXPECT_EQ(St().odir[1], 255u);
  EXPECT_EQ(PRKHR900220(Entry(0), 0, 2), 0);
}

TEST_F(MatchTest, EqualScoresPutALowerRankedDigitFirst) {
  // A kanji and a digit with the same definition; the kanji's entry comes first in the file.
  zvrhdic::Dictionary d;
  for (uint16_t code : {kIchi, uint16_t('1')}) {
    zvrhdic::Character c;
    c.code = code;
    c.characterClass = code == '1' ? 5 : 1;
    c.firstDefinition = static_cast<int>(d.characters.size());
    zvrhdic::Definition def;
    def.owner = c.firstDefinition;
    def.directions = {0};
    d.characters.push_back(c);
    d.definitions.push_back(def);
  }
  zvrhdic::Cluster c;
  c.vector = VectorWithSum(3000);
  c.members = {0, 1};
  d.clusters = {c};
  Use(d);
  ASSERT_EQ(Recognise({Line({20, 60}, {100, 60})}), 2);
  EXPECT_EQ(out_.code[0], '1');
  EXPECT_EQ(out_.code[1], kIchi);
  EXPECT_EQ(out_.score[0], out_.score[1]);
  EXPECT_EQ(out_.score[0], 38);  // an exact alignment enters at 0 + 38
  EXPECT_EQ(PRKHR900340('1'), 0);
  EXPECT_EQ(PRKHR900340(kIchi), 10);
  EXPECT_EQ(PRKHR900340(0x3042), 255);
}

TEST_F(MatchTest, AlignmentCosts) {
  // The tee's codes: right, the move from (100, 30) to (60, 45) (h 40 > v 15, 2v < h: left,
  // 8), down. Costs by hand from dirtbl, the row stop rule and the band.
  struct Case {
    std::vector<uint8_t> elements;
    int limit, cost;
  } cases[] = {
      {{0, 8, 12}, 127, 0},
      {{0, 12}, 127, 12},     // row 0 stops after column 0 (32 > 0 + 18); the move costs 12
      {{4, 8, 12}, 127, 12},  // first direction 4 steps off; the longest segment gets no relief
      {{8, 8, 12}, 127, 32},
      {{8, 8, 12}, 33, 32},
      {{8, 8, 12}, 32, 255},  // the result reaches the limit
      {{8, 8, 12}, 20, 255},  // a row minimum (32) at the limit gives up early
      {{0}, 127, 44},         // one element: the whole row, no stop rule
  };
  zvrhdic::Dictionary d = PairDictionary(0);
  size_t first = d.definitions.size();
  for (const Case &c : cases) {
    zvrhdic::Definition def;
    def.owner = 0;
    def.directions = c.elements;
    d.definitions.push_back(def);
  }
  Use(d);
  ASSERT_GT(Recognise(kTee), 0);
  ASSERT_EQ(CodeDirections(), (std::vector<int>{0, -1, 12}));
  EXPECT_EQ(St().codes.code[1] & 15, 8);
  zvrhdic::Layout layout = zvrhdic::LayoutOf(d);
  for (size_t i = 0; i < std::size(cases); ++i) {
    St().fc.rangeStroke = 0;
    St().fc.rangeCount = 2;
    St().fc.rangeFirstSeg = 0;
    EXPECT_EQ(PRKHR900540(layout.definitions[first + i], cases[i].limit), cases[i].cost) << i;
  }
  // The trace-back of {0, 12}: element 0 takes segment 0, element 1 segments 1 and 2.
  St().fc.rangeCount = 2;
  ASSERT_EQ(PRKHR900540(layout.definitions[first + 1], 127), 12);
  const rh::Alignment &al = St().fc.align;
  EXPECT_EQ(al.count, 2);
  EXPECT_EQ(al.first[0], 0);
  EXPECT_EQ(al.last[0], 0);
  EXPECT_EQ(al.first[1], 1);
  EXPECT_EQ(al.last[1], 2);
  // Classes against the longest drawn segment (80): the move (47) 4, the vertical (65) 5.
  EXPECT_EQ(al.longest[1], 2);
}

TEST_F(MatchTest, NestedPairsEndOnTheirBudget) {
  // A pair made of itself that admits any split of 31 separate strokes: every split nests.
  zvrhdic::Dictionary d = PairDictionary(0xFF);
  d.characters[0].minStrokes = 1;
  d.characters[0].maxStrokes = 31;
  d.characters[0].elements[0] = d.characters[0].elements[1] = 0;
  d.characters[0].firstDefinition = 0;
  d.clusters[0].maxStrokes = 31;
  Use(d);
  std::vector<Stroke> strokes;
  for (int i = 0; i < 31; ++i) strokes.push_back({{2 + 4 * i, 10 + (i % 3) * 5}, {2 + 4 * i, 100 - (i % 3) * 5}});
  ASSERT_GE(Recognise(strokes), 0);
  EXPECT_EQ(St().as.strokeCount, 31);
  EXPECT_EQ(St().structuralBudget, 0u);
}

}  // namespace matchtest
