// Feature programs in scoring and promotion mode, and the angle measure.
#include <cstring>

#include "hw_support.h"

namespace feattest {

using namespace hwtest;
using Bytes = std::vector<uint8_t>;

// Ink: a horizontal stroke (10,50)-(110,50) and a vertical one (60,10)-(60,90). Segments:
// 0 right (length 100), 1 the pen-up move, 2 down (length 80); box 101 x 81. Element 0 is
// segment 0, element 1 segment 2.
class FeatureTest : public EngineTest {
 protected:
  // No recognition runs in these tests, so the stroke range and the alignment a program reads are
  // filled in by hand. That has to come after Begin and AddStroke, which create the segments the
  // alignment points to.
  void SetUp() override {
    zvrhdic::Dictionary d = OneCharClusters({'A'});
    // Program 1 is weight 5, a failing test, then a section header and a lone 0x81. Scoring it
    // gives 5 as long as nothing after 0xCE is read.
    d.programs = {zvrhdic::Program{0, 255, {}}, zvrhdic::Program{0, 255, {0x05, 0x81, 0x00, 0x80, 0xCE, 0x30, 0x42, 0x81}}};
    Begin(d);
    AddStroke(Line({10, 50}, {110, 50}));
    AddStroke(Line({60, 10}, {60, 90}));
    rh::FeatureContext &fc = St().fc;
    fc.pkflag = 0;
    // Differs from the weights 5 and 63 in the context cases, so a penalty of 10 shows that this
    // value was charged.
    fc.pkwgt = 10;
    fc.rangeStroke = 0;
    fc.rangeCount = 2;
    fc.rangeFirstSeg = 0;
    fc.align.count = 2;
    // Each element consists of one segment, so its first, last and longest segment coincide.
    // Element 1 uses index 2 because index 1 is the pen-up move.
    fc.align.first[0] = fc.align.last[0] = fc.align.longest[0] = 0;
    fc.align.first[1] = fc.align.last[1] = fc.align.longest[1] = 2;
    layout_ = zvrhdic::LayoutOf(d);
  }
  // Runs a program from its raw bytes. The second argument 0 selects scoring, where the result is
  // the summed weight of the failed statements.
  int Score(const Bytes &program) { return rh::RHRunProgram(RHBytes(program.data(), program.size()), 0); }
  zvrhdic::Layout layout_;
};

// A true and a false test: start of element 0 (10,50) against the end of element 0 (110,50).
#define T 0x80, 0x00, 0x80
// In the operand bytes bit 7 picks the end of an element and the low bits its number: 0x00 is the
// start of element 0, 0x80 its end. These are macros because each must expand to three separate
// bytes inside an initialiser list.
#define F 0x81, 0x00, 0x80

// Guards the geometry the cases below are calculated from. Directions count 16 steps per turn from
// right through up, so down is 12.
TEST_F(FeatureTest, SegmentsAsTheProgramsSeeThem) {
  ASSERT_EQ(St().as.segCount, 3);
  EXPECT_EQ(St().as.seg[0].len, 100);
  EXPECT_EQ(St().as.seg[2].dir, 12);
}

// A byte such as 0x05 sets the weight of the statements after it; without one the weight is 63.
// Range bounds are inclusive, as 24..24 accepts 24. For the box height, 16 * 81 = 1296 lies
// between 12 * 101 = 1212 and 13 * 101 = 1313.
TEST_F(FeatureTest, ScoringPenalties) {
  struct Case {
    const char *what;
    Bytes program;
    int penalty;
  } const cases[] = {
      {"empty", {}, 0},
      {"failing first statement at weight 63", {F}, 63},
      {"a run ends at 63", {F, 0x05, F}, 63},
      {"weights add up", {0x05, F, 0x07, F, T}, 12},
      {"NOT", {0x05, 0xC0, T}, 5},
      {"AND false short-circuits, second operand skipped", {0x05, 0xC1, F, T, 0x03, F}, 8},
      {"AND true and false", {0x05, 0xC1, T, F}, 5},
      {"AND true and true", {0x05, 0xC1, T, T}, 0},
      {"OR true short-circuits", {0x05, 0xC2, T, F, 0x03, F}, 3},
      {"OR false and false", {0x05, 0xC2, F, F}, 5},
      {"OR false and true", {0x05, 0xC2, F, T}, 0},
      {"TRUE marker", {0x05, 0xC3, F}, 0},
      {"FALSE marker", {0x05, 0xC4, T}, 5},
      {"nested", {0x05, 0xC1, 0xC0, F, 0xC2, F, T}, 0},
      {"sections after 0xCE are not read", {0x05, F, 0xCE, 0x30, 0x42, 0x09, F}, 5},
      {"not even a cut instruction after 0xCE", {0x05, F, 0xCE, 0x30, 0x42, 0x81}, 5},
      {"ignored operator bytes", {0x05, 0xCA, 0xDF, F}, 5},
      {"cut instruction fails and ends", {0x05, 0x81, 0x00}, 5},
      {"cut section header fails and ends", {0x05, 0xCE, 0x30}, 5},
      {"operator left open fails", {0x05, 0xC1, T}, 5},
      {"nesting deeper than 16 fails", {0x05, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0,
                                        0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, T, 0x07, F}, 5},
      {"missing operand is false", {0x05, 0x80, 0x05, 0x80}, 5},
      {"box width 101: 12 * 127 <= 16 * 101 <= 13 * 127", {0x05, 0x4B, 12, 13}, 0},
      {"box width outside", {0x05, 0x4B, 13, 14}, 5},
      {"box height 81 against width 101", {0x05, 0x4E, 12, 13}, 0},
      {"direction of element 1 in 11..13", {0x05, 0x74, 0x01, 11, 13}, 0},
      {"cyclic range 14..10 leaves 12 out", {0x05, 0x74, 0x01, 14, 10}, 5},
      {"some pen-up move from element 0 to element 1", {0x05, 0x85, 0x00, 0x81}, 0},
      {"not every segment drawn", {0x05, 0x84, 0x00, 0x81}, 5},
      {"three segments from element 0 to element 1", {0x05, 0x98, 0x00, 0x81, 3, 3}, 0},
      {"one pen-up segment", {0x05, 0x97, 0x00, 0x81, 1, 1}, 0},
      {"element lengths 101 and 81", {0x05, 0xEE, 0x00, 0x01, 12, 13}, 0},
      {"angle right to down is 24", {0x05, 0xFE, 0x00, 0x01, 24, 24}, 0},
      {"turns along the chain 0 -> 6 (the pen-up move up-left) -> 12", {0x05, 0x9A, 0x00, 0x81, 0xFA, 6}, 0},
      {"a turn of +6 above the highest allowed", {0x05, 0x9A, 0x00, 0x81, 0xFA, 5}, 5},
  };
  // Several penalties also show where reading stops or resumes. After the true OR, the skipped F
  // would add 5 if it were run as a statement of its own, giving 8 instead of 3. The nesting case
  // has 17 NOTs, one above the limit, and its 5 without the later 7 shows that the run ends there.
  for (const Case &c : cases) EXPECT_EQ(Score(c.program), c.penalty) << c.what;
}

// With pkflag 0 the statement after 0xC8 counts normally and with 1 it is dropped. 0xC9 works the
// other way round and charges pkwgt in place of the current weight, for that one statement.
TEST_F(FeatureTest, ContextOperators) {
  struct Case {
    Bytes program;
    uint16_t pkflag;
    int penalty;
  } const cases[] = {
      {{0x05, 0xC8, F}, 0, 5},   {{0x05, 0xC8, F}, 1, 0},
      {{0x05, 0xC9, F}, 0, 0},   {{0x05, 0xC9, F}, 1, 10},  // penalised with pkwgt
      {{0xC9, F}, 0, 10},        {{0xC9, F}, 1, 10},        // weight 63: not pushed, pkwgt applies
      {{0x05, 0xC9, T, F}, 1, 5},                           // the next statement has its weight again
  };
  for (const Case &c : cases) {
    St().fc.pkflag = c.pkflag;
    EXPECT_EQ(Score(c.program), c.penalty) << "pkflag " << c.pkflag;
  }
}

// Runs the programs by their address in the written dictionary, which the layout supplies, instead
// of from loose bytes.
TEST_F(FeatureTest, ProgramEntries) {
  EXPECT_EQ(PRKHR900200(layout_.programs[0], 0), 0);
  EXPECT_EQ(PRKHR900200(layout_.programs[1], 0), 5);
}

class PromotionTest : public FeatureTest {
 protected:
  // Ranking list a(50), b(50), c(60) with the sub-scores of a promotion pass for entry 1.
  void Rank() {
    rh::RankList &rl = St().rank;
    std::memset(&rl, 0, sizeof rl);
    rl.cap = 32;
    rl.count = 3;
    rl.e[0] = rh::RankEntry{100, 50, 'a', 0, 999};
    rl.e[1] = rh::RankEntry{200, 50, 'b', 32, 0};
    rl.e[2] = rh::RankEntry{300, 60, 'c', 127, 1};
    // Positions in the list that still wait for their own promotion pass. They must follow their
    // entries when an insertion shifts the list.
    rl.pendingCount = 2;
    rl.pending[0] = 1;
    rl.pending[1] = 2;
  }
  std::string Codes() {
    std::string s;
    for (int i = 0; i < St().rank.count; ++i) s += static_cast<char>(St().rank.e[i].code);
    return s;
  }
  // The complement of a list index selects promotion for that entry, so ~1, which is -2, stands
  // for entry 1, 'b'.
  int Promote(const Bytes &program) { return rh::RHRunProgram(RHBytes(program.data(), program.size()), ~1); }
};

TEST_F(PromotionTest, SectionsPlaceTheirCodeNextToTheEntry) {
  struct Case {
    const char *what;
    Bytes program;
    std::string codes;
  } const cases[] = {
      {"penalty below 32: before the entry", {0xCE, 0, 'x'}, "axbc"},
      {"penalty 32..62: after the entry", {0xCE, 0, 'x', 0x28, F}, "abxc"},
      {"penalty 63: no promotion", {0xCE, 0, 'x', 0x3F, F}, "abc"},
      {"a code before the insertion point is not duplicated", {0xCE, 0, 'a'}, "abc"},
      {"a code further down moves up", {0xCE, 0, 'c'}, "acb"},
      {"the part before the first section promotes nothing", {0x05, F}, "abc"},
      {"every section is reported", {0x05, F, 0xCE, 0, 'x', 0xCE, 0, 'y'}, "axybc"},
  };
  // Promotion edits the list in place, so it is rebuilt before each program. In the last case x
  // goes in at index 1 and b moves to 2; y is then placed before b at its new index, giving a, x,
  // y, b, c.
  for (const Case &c : cases) {
    Rank();
    Promote(c.program);
    EXPECT_EQ(Codes(), c.codes) << c.what;
  }
  Rank();
  Promote({0xCE, 0, 'x'});
  const rh::RankEntry &x = St().rank.e[1];
  EXPECT_EQ(x.addr, 0xFFFFFFFFu);
  EXPECT_EQ(x.score, 50);
  EXPECT_EQ(x.sub, 0);
  EXPECT_EQ(x.source, 255);
  EXPECT_EQ(St().rank.pending[0], 2);  // the waiting entries moved down with b and c
  EXPECT_EQ(St().rank.pending[1], 3);
}

TEST_F(PromotionTest, FullListDropsItsLastEntry) {
  Rank();
  rh::RankList &rl = St().rank;
  // Fills indexes 3 to 31 with distinct codes, so the result shows which entry was lost.
  for (int i = 3; i < 32; ++i) rl.e[i] = rh::RankEntry{0, 70, static_cast<uint16_t>(0x100 + i), 127, 999};
  rl.count = 32;
  Promote({0xCE, 0, 'x'});
  EXPECT_EQ(rl.count, 32);
  EXPECT_EQ(rl.e[1].code, 'x');
  // The insertion at index 1 moves old entry 30 to the last place, and old entry 31 falls off.
  EXPECT_EQ(rl.e[31].code, 0x100 + 30);
}

// A full turn has 32 steps, with y growing downwards. Turns to the upper side come out one below
// the exact step: 45 degrees is 3, 90 is 7 and 180 is 15, while 45 and 90 degrees downwards give
// 28 and 24. Vector length does not matter, and a zero first vector still yields a defined value.
TEST(FeatureAngle, ThirtyTwoSteps) {
  struct Case {
    int ux, uy, vx, vy, angle;
  } const cases[] = {
      {10, 0, 5, 0, 0},     {10, 0, -5, 0, 15},    {0, 10, 0, -3, 15},  {10, 0, 0, 10, 24},
      {10, 0, 0, -10, 7},   {0, 0, 5, 5, 7},       {1, 0, 1, 1, 28},    {100, 0, 100, 100, 28},
      {1, 0, 1, -1, 3},     {-7, 3, -14, 6, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PRKHR900140(c.ux, c.uy, c.vx, c.vy), c.angle) << c.ux << "," << c.uy << " " << c.vx << "," << c.vy;
}

#undef T
#undef F

}  // namespace feattest
