// Engine interface: initialisation, modes, states, the ink reader and its limits, the call
// record, and the user-character table.
#include <cstring>
#include <numeric>

#include "hw_support.h"

namespace ifacetest {

using namespace hwtest;

class InterfaceTest : public EngineTest {
 protected:
  // Copies a full 2048 bytes, so the ink must already be padded, as InkBytes does. Resetting the
  // record first keeps results of an earlier call out of the comparison.
  int16_t Recognise(const std::vector<uint8_t> &ink, PRKHRRecord &record) {
    record = PRKHRRecord{};
    std::memcpy(record.ink, ink.data(), sizeof record.ink);
    return PRKHR200020(&record);
  }
};

// Zigzag points (10 + i / 3, 50 + i % 3): every point differs from the one before it.
Point Zigzag(int i) { return {10 + i / 3, 50 + i % 3}; }

// The dictionary holds 16-bit engine codes, and 0xE92E must come out as the character 0x2A6B2,
// which does not fit in 16 bits. The offsets follow from 32 codes of 4 bytes (128) and 32 scores
// of 2 bytes (64), with 2048 ink bytes after them.
TEST_F(InterfaceTest, RecordCarriesCodesAsUtf32) {
  static_assert(sizeof(PRKHRRecord) == 2240);
  static_assert(offsetof(PRKHRRecord, score) == 128 && offsetof(PRKHRRecord, ink) == 192);
  Init(OneCharClusters({0xE92E}));
  PRKHRRecord record;
  ASSERT_EQ(Recognise(InkBytes({Line({20, 20}, {100, 100})}), record), 1);
  EXPECT_EQ(record.code[0], 0x2A6B2u);
  EXPECT_EQ(record.code[1], 0u);
  EXPECT_EQ(St().rl, rh::kReady);  // recognition leaves the engine ready
  EXPECT_EQ(PRKHR200010(), 0);
}

TEST_F(InterfaceTest, InkWithoutAStrokeFails) {
  Init(OneCharClusters({'A'}));
  PRKHRRecord record;
  EXPECT_EQ(Recognise(InkBytes({{{50, 50}}}), record), -1);  // one one-point stroke
  EXPECT_EQ(Recognise(InkBytes({}), record), -1);             // empty ink
  EXPECT_EQ(St().rl, rh::kReady);
  EXPECT_EQ(PRKHR200020(nullptr), -1);
}

TEST_F(InterfaceTest, LongStrokeKeepsItsFirst256Points) {
  Stroke s;
  for (int i = 0; i < 256; ++i) s.push_back(Zigzag(i));  // x 10..95, y 50..52
  // These points lie outside the box of the first 256, so keeping even one of them would raise
  // both maxima.
  for (int i = 256; i < 300; ++i) s.push_back({100, 60 + (i - 256)});
  Begin();
  AddStroke(s);
  EXPECT_EQ(St().as.maxX[0], 95);
  EXPECT_EQ(St().as.maxY[0], 52);

  // Through the ink reader: 255 run points, later run points overwrite the last slot, and
  // the closing point finally takes it.
  s.back() = {120, 50};
  ASSERT_EQ(PRKHR900020(), 0);
  ASSERT_EQ(PRKHR901110(InkBytes({s}).data()), 0);
  EXPECT_EQ(St().as.maxX[0], 120);
  // The overwritten run points had y from 60 upwards. A maximum of 52 shows that none of them
  // survived in the last slot.
  EXPECT_EQ(St().as.maxY[0], 52);
}

TEST_F(InterfaceTest, StrokesAfterThe31stAreIgnored) {
  std::vector<Stroke> strokes;
  // The last stroke reaches x = 126, which still fits the seven bits an ink byte has for x.
  for (int i = 0; i < 32; ++i) strokes.push_back(Line({4 * i, 10 + (i % 5) * 20}, {4 * i + 2, 30 + (i % 5) * 20}));
  Init(OneCharClusters({'A', 'B', 'C'}));
  PRKHRRecord with32, with31;
  int16_t n32 = Recognise(InkBytes(strokes), with32);
  // A copy is needed because the second recognition overwrites the engine's segment codes.
  rh::SegmentCodes codes32 = St().codes;
  EXPECT_EQ(St().as.strokeCount, 31);
  strokes.pop_back();
  // Initialising again from the same bytes gives both recognitions the same starting point.
  ASSERT_EQ(PRKHR200000(127, 127, file_.data(), file_.size()), 0);
  int16_t n31 = Recognise(InkBytes(strokes), with31);
  EXPECT_EQ(St().as.strokeCount, 31);
  EXPECT_EQ(n32, n31);
  EXPECT_EQ(std::memcmp(with32.code, with31.code, sizeof with31.code), 0);
  EXPECT_EQ(std::memcmp(with32.score, with31.score, sizeof with31.score), 0);
  EXPECT_EQ(std::memcmp(&codes32, &St().codes, sizeof codes32), 0);
}

TEST_F(InterfaceTest, RepeatedPointsCountOnce) {
  Init(OneCharClusters({'A'}));
  ASSERT_EQ(PRKHR901110(InkBytes({{{10, 10}, {10, 10}, {40, 20}, {40, 20}, {40, 20}, {70, 60}}}).data()), 0);
  std::vector<uint8_t> raw(St().raw, St().raw + St().rawLen);
  // The comma expression first builds the segment codes from the raw points and then copies them,
  // for comparison with the ink without repeats.
  rh::SegmentCodes codes = (PRKHR900410(), St().codes);
  // Three of the six points remain. 0x8A is 10 and 0xA8 is 40, both with bit 7 set because the
  // stroke goes on; 70 closes it.
  EXPECT_EQ(raw, (std::vector<uint8_t>{0x8A, 10, 0xA8, 20, 70, 60}));
  ASSERT_EQ(PRKHR900020(), 0);
  ASSERT_EQ(PRKHR901110(InkBytes({{{10, 10}, {40, 20}, {70, 60}}}).data()), 0);
  PRKHR900410();
  EXPECT_EQ(std::memcmp(&codes, &St().codes, sizeof codes), 0);
}

TEST_F(InterfaceTest, InkReaderRules) {
  auto bytes = [](std::vector<uint8_t> b) {
    b.resize(2048, 0);
    return b;
  };
  // One stroke of 1023 points fills bytes 0..2045.
  std::vector<uint8_t> full;
  for (int i = 0; i < 1023; ++i) {
    // Restarting after 200 points keeps x at 76 or less, clear of bit 7, and the jump back still
    // gives a point that differs from its predecessor.
    Point p = Zigzag(i % 200);
    full.push_back(static_cast<uint8_t>(p.first | (i < 1022 ? 0x80 : 0)));
    full.push_back(static_cast<uint8_t>(p.second));
  }
  std::vector<uint8_t> endsAt2046 = full, strokeAt2046 = full, noEnd = full, cutRun = full;
  endsAt2046.insert(endsAt2046.end(), {0xFF, 0xFF});
  strokeAt2046.insert(strokeAt2046.end(), {0x0A, 0x0A});
  // Byte 2044 is the x of the last point. Setting its bit 7 turns the closing point into a run
  // point, so the stroke is still open at byte 2046.
  noEnd[2044] |= 0x80;
  noEnd.insert(noEnd.end(), {0x8A, 0x0A});
  cutRun[2044] |= 0x80;
  cutRun.insert(cutRun.end(), {0xFF, 0xFF});
  struct Case {
    const char *what;
    std::vector<uint8_t> ink;
    int16_t status;
    int strokes;
  } const cases[] = {
      {"end marker at 2046 ends a complete ink", endsAt2046, 0, 1},
      {"a stroke may not start at 2046", strokeAt2046, -1, 0},
      {"a run reaching the end without its closing point", noEnd, -1, 0},
      {"end marker inside a run", cutRun, -1, 0},
      {"end marker right after a run point", bytes({0x8A, 10, 0xFF, 0xFF}), -1, 0},
      {"a closing point alone is skipped", bytes({5, 5, 0x8A, 10, 40, 40, 0xFF, 0xFF}), 0, 1},
      {"empty ink", bytes({0xFF, 0xFF}), 0, 0},
  };
  Init(OneCharClusters({'A'}));
  for (const Case &c : cases) {
    ASSERT_EQ(c.ink.size(), 2048u) << c.what;
    EXPECT_EQ(PRKHR901110(c.ink.data()), c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(St().as.strokeCount, c.strokes) << c.what;
      // A successful read leaves an ink begun, which must be ended before the next case. A failed
      // read has to return to the ready state by itself, as checked below.
      EXPECT_EQ(PRKHR900020(), 0);
    }
    EXPECT_EQ(St().rl, rh::kReady) << c.what;
  }
  // A y byte with bit 7 set reads as 127.
  ASSERT_EQ(PRKHR901110(bytes({0x8A, 0x85, 20, 100, 0xFF, 0xFF}).data()), 0);
  // Dropping the bit instead would turn 0x85 into 5, and the maximum would be the other point's
  // 100.
  EXPECT_EQ(St().as.maxY[0], 127);
}

TEST_F(InterfaceTest, InitialisationChecksItsArguments) {
  const std::vector<uint8_t> dic = zvrhdic::Write(OneCharClusters({'A'}));
  struct Case {
    int width, height;
  } const bad[] = {{49, 127}, {128, 127}, {127, 49}, {127, 128}};
  // The bad sizes are tried on a ready engine and on one that was shut down; a refused call must
  // leave either state as it was.
  for (bool ready : {true, false}) {
    ASSERT_EQ(PRKHR200000(127, 127, dic.data(), dic.size()), 0);
    if (!ready) {
      ASSERT_EQ(PRKHR200010(), 0);
    }
    uint16_t before = St().rl;
    for (const Case &c : bad) {
      EXPECT_EQ(PRKHR200000(c.width, c.height, dic.data(), dic.size()), -1) << c.width << "x" << c.height;
      EXPECT_EQ(St().rl, before);
    }
  }
  EXPECT_EQ(PRKHR200000(127, 127, nullptr, 10), -1);
  EXPECT_EQ(PRKHR900000(127, 127, 32, 4, dic.data(), dic.size()), -1);
  EXPECT_EQ(PRKHR900000(50, 127, 31, 0, dic.data(), dic.size()), 0);
  EXPECT_EQ(St().area, 50u * 127u);
  EXPECT_EQ(St().classMask, 0xDFFF);
}

TEST_F(InterfaceTest, ModeNeedsAReadyEngine) {
  const std::vector<uint8_t> dic = zvrhdic::Write(OneCharClusters({'A'}));
  ASSERT_EQ(PRKHR200000(127, 127, dic.data(), dic.size()), 0);
  ASSERT_EQ(PRKHR200010(), 0);
  EXPECT_EQ(PRKHR200030(0x1FFF), -1);  // before initialisation
  ASSERT_EQ(PRKHR200000(127, 127, dic.data(), dic.size()), 0);
  EXPECT_EQ(St().hwr_rmode, 0x1FFF);
  ASSERT_EQ(PRKHR900010(), 0);
  EXPECT_EQ(PRKHR200030(0x1FFF), -1);  // ink begun
}

// Bit 15 is set in each result. Mode bit 6 also switches on class bit 2, so 0x0040 gives 0x8044.
// Bit 12 alone leaves no class bit, yet it stays in the mask when the lower bits are all set.
TEST_F(InterfaceTest, ClassMaskFromModeBits) {
  struct Case {
    int mode;
    uint16_t mask;
  } const cases[] = {
      {0x0040, 0x8044}, {0x1FFF, 0x9FFF}, {0x0001, 0x8001}, {0x0020, 0x8020},
      {0x0800, 0x8800}, {0x1000, 0x8000}, {0x0FFF, 0x8FFF}, {0x0041, 0x8045},
  };
  Init(OneCharClusters({'A'}));
  for (const Case &c : cases) {
    ASSERT_EQ(PRKHR200030(c.mode), 0);
    EXPECT_EQ(St().classMask, c.mask) << std::hex << c.mode;
    EXPECT_EQ(St().hwr_rmode, (c.mode | 0x8000)) << std::hex << c.mode;
  }
}

// Values are applied from left to right and are not rolled back on failure. In the second call
// width 100 is stored before height 31 is refused, and in the third surplus 2 is stored before
// shortfall 32 is refused.
TEST_F(InterfaceTest, OptionsStopAtTheFirstValueOutOfRange) {
  Init(OneCharClusters({'A'}));
  EXPECT_EQ(PRKHR900050(0x0003, 3, 0, 0, 0, 255, 255), -1);
  EXPECT_EQ(St().classMask, 0x8003);  // set before the selector failed
  EXPECT_EQ(PRKHR900050(0, 0, 2, 100, 31, 255, 255), -1);
  EXPECT_EQ(St().width, 100);
  EXPECT_EQ(St().height, 127);
  EXPECT_EQ(PRKHR900050(0, 0, 0, 0, 0, 2, 32), -1);
  EXPECT_EQ(St().surplus, 2);
  EXPECT_EQ(St().shortfall, 4);
  EXPECT_EQ(PRKHR900050(0, 1, 1, 0, 0, 255, 255), 0);
  EXPECT_EQ(St().classMask, 0x8003);  // class bits 0 keep the mask
}

// One walk through the states, so each expectation depends on the calls before it. A refused step
// must not change the state: the stroke is still accepted after the failed recognition and the
// empty stroke.
TEST_F(InterfaceTest, StatesGuardTheSteps) {
  Init(OneCharClusters({'A'}));
  std::vector<uint8_t> stroke = StrokeBytes(Line({10, 10}, {50, 50}));
  EXPECT_EQ(PRKHR900030(stroke.data(), 0), -1);  // ready, no ink begun
  rh::OutputList out{};
  EXPECT_EQ(PRKHR900040(&out, 32, 0), -1);
  ASSERT_EQ(PRKHR900010(), 0);
  EXPECT_EQ(PRKHR900040(&out, 32, 0), -1);  // no stroke
  EXPECT_EQ(PRKHR900060(), -1);
  std::vector<uint8_t> empty{0, 0};
  EXPECT_EQ(PRKHR900030(empty.data(), 0), -1);
  ASSERT_EQ(PRKHR900030(stroke.data(), 0), 0);
  EXPECT_EQ(St().rl, rh::kStrokesAdded);
  EXPECT_EQ(PRKHR900040(&out, 32, 0), 1);
  EXPECT_EQ(St().rl, rh::kRecognised);
  EXPECT_EQ(PRKHR900020(), 0);
  EXPECT_EQ(PRKHR900060(), 0);
  EXPECT_EQ(PRKHR900020(), -1);
  EXPECT_EQ(PRKHR200060(), 0);
}

// Low eight bits of the sum over a 512-byte record. Byte 3 is left out because it holds the check
// value itself.
uint8_t SumCheck(const uint8_t *r) {
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += i == 3 ? 0 : r[i];
  return static_cast<uint8_t>(sum);
}

TEST_F(InterfaceTest, UserCharacterTable) {
  Init(OneCharClusters({'A'}));
  std::vector<uint8_t> ink = InkBytes({Line({10, 10}, {100, 100}), Line({10, 100}, {100, 10})});
  std::vector<uint8_t> table(3 * 512, 0);
  EXPECT_EQ(PRKHR300010('A', ink.data()), -1);           // no table
  // The code is checked before the table, so this error appears even though none is attached.
  EXPECT_EQ(PRKHR300010(0xFFFE, ink.data()), -303);      // no engine code
  // The record now sums to 1 while its check byte is still 0. An all-zero record matches its check
  // byte and counts as free.
  table[512 + 100] = 1;
  EXPECT_EQ(PRKHR300000(3, table.data()), -301);
  EXPECT_EQ(PRKHR300030(), -1);  // detached again
  table[512 + 100] = 0;
  EXPECT_EQ(PRKHR300000(0, table.data()), -1);
  ASSERT_EQ(PRKHR300000(3, table.data()), 0);
  EXPECT_EQ(PRKHR300000(3, table.data()), -1);  // already attached
  EXPECT_EQ(PRKHR300010('B', ink.data()), 1);
  EXPECT_EQ(PRKHR300010(0x2A6B2, ink.data()), 2);
  EXPECT_EQ(PRKHR300010('A', ink.data()), 3);
  // The three records are taken, so a fourth character is refused.
  EXPECT_EQ(PRKHR300010('C', ink.data()), -302);
  EXPECT_EQ(St().rl, rh::kReady);

  const uint8_t *second = table.data() + 512;
  EXPECT_EQ(second[0] | second[1] << 8, 1);
  EXPECT_EQ(second[3], SumCheck(second));
  // The character is stored as three little-endian bytes, enough for codes above 0xFFFF; its
  // 16-bit engine code follows at byte 8.
  EXPECT_EQ(second[4] | second[5] << 8 | second[6] << 16, 0x2A6B2);
  EXPECT_EQ(second[8] | second[9] << 8, 0xE92E);
  EXPECT_EQ(second[11], 2);  // strokes

  uint32_t chars[3] = {};
  EXPECT_EQ(PRKHR300050(chars), 3);
  // The listing is ordered by character and not by record: the records hold 'B', 0x2A6B2 and 'A'
  // in that order.
  EXPECT_EQ(chars[0], uint32_t{'A'});
  EXPECT_EQ(chars[1], uint32_t{'B'});
  EXPECT_EQ(chars[2], 0x2A6B2u);
  // Returns the number of characters left. The record is freed in place, so the first one has its
  // use field cleared and its check byte renewed while the others stay where they are.
  EXPECT_EQ(PRKHR300040('B'), 2);
  EXPECT_EQ(PRKHR300040('B'), -303);
  EXPECT_EQ(table[0] | table[1] << 8, 0);
  EXPECT_EQ(table[3], SumCheck(table.data()));

  uint32_t codes[32];
  uint16_t scores[32];
  // Filling with 7 makes it visible that the call clears unused codes up to the last slot.
  std::fill(codes, codes + 32, 7u);
  EXPECT_EQ(PRKHR300020(codes, scores), 0);
  EXPECT_EQ(codes[31], 0u);
  // The table must be detached before the engine can shut down, which is also why TearDown calls
  // PRKHR300030 first.
  EXPECT_EQ(PRKHR200010(), -1);  // a table is attached
  EXPECT_EQ(PRKHR300030(), 0);
  EXPECT_EQ(PRKHR300020(codes, scores), -1);
  EXPECT_EQ(PRKHR200010(), 0);
}

}  // namespace ifacetest
