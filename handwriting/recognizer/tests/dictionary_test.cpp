// The dictionary reader: look-ups over a writer-built file, the class look-up, position
// relations, and the checks that refuse a damaged file.
#include <functional>

#include "hw_support.h"

namespace dictest {

using namespace hwtest;
using zvrhdic::kNone;

// Checks the dictionary reader against files produced by the zvrhdic writer from a small model.
// Sample builds that model, with one code entered twice, a composed character and a chain of two
// definitions. The look-up tests compare what the reader returns with the model and with the
// offsets from LayoutOf, and the relation test adds two strokes and evaluates relation bytes on
// them. The last tests spoil the written bytes and expect PRKHR200000 to refuse them or, after a
// single bit flip, recognition to run normally.
zvrhdic::Dictionary Sample() {
  zvrhdic::Dictionary d;
  zvrhdic::Character a;
  a.code = 'A';
  a.characterClass = 3;
  a.minStrokes = 1;
  a.maxStrokes = 3;
  a.firstDefinition = 0;
  a.extra = {7, 8};
  zvrhdic::Character ichi;
  ichi.code = 0x4E00;
  ichi.characterClass = 10;
  ichi.omittable = true;
  ichi.splitFlags = 0x7E;
  // Indices into characters; the reader is expected to return the offsets of these entries.
  ichi.elements[0] = 2;
  ichi.elements[1] = 0;
  ichi.relations[0] = 0x14;
  ichi.relations[1] = 0x35;
  ichi.minStrokes = 2;
  ichi.maxStrokes = 5;
  zvrhdic::Character again = a;  // the same code once more, another class
  again.characterClass = 5;
  again.firstDefinition = kNone;
  again.extra = {};
  d.characters = {a, ichi, again};
  zvrhdic::Definition d0;
  d0.owner = 0;
  d0.next = 1;
  d0.program = 0;
  d0.exact = true;
  d0.aspectMin = 10;
  d0.aspectMax = 200;
  d0.minStrokes = 1;
  d0.maxStrokes = 2;
  d0.directions = {0, 12, 4};
  zvrhdic::Definition d1;
  // Sets neither a successor nor a program, so the look-up test can expect the chain to end here
  // and RHDefProgram to give kRHNull.
  d1.owner = 0;
  d1.directions = {8};
  d.definitions = {d0, d1};
  d.programs = {zvrhdic::Program{1, 9, {0x05, 0x48, 0x00, 0x10}}};
  zvrhdic::Cluster c0;
  c0.maxStrokes = 3;
  // The look-up test expects this 50 as the first byte at the cluster's list position.
  c0.vector = VectorWithSum(50);
  c0.members = {0, 1};
  zvrhdic::Cluster c1;
  c1.members = {2};
  d.clusters = {c0, c1};
  return d;
}

class DictionaryTest : public EngineTest {};

TEST_F(DictionaryTest, LookupsReadWhatTheWriterWrote) {
  const zvrhdic::Dictionary d = Sample();
  // Gives the offsets the writer uses, so the expected positions need no fixed numbers.
  const zvrhdic::Layout l = zvrhdic::LayoutOf(d);
  Init(d);
  const rh::Dictionary &dic = St().dic;
  EXPECT_EQ(dic.charCount, 3);
  EXPECT_EQ(dic.clusterCount, 2);
  EXPECT_EQ(dic.maxKept, 32);  // 0 in the file
  EXPECT_EQ(rh::getCharCountBelongCluster(0), 2u);
  EXPECT_EQ(rh::getLogsubByCluster(0), l.characters[0]);
  EXPECT_EQ(rh::getCodeDic(0, 2), l.characters[1]);
  EXPECT_EQ(rh::getLogsubByCluster(1), l.characters[2]);
  EXPECT_EQ(rh::getMaxStrkListOfCluster(0), 3);
  EXPECT_EQ(dic.bytes.u8(rh::getClstDicList(0)), 50);

  uint32_t a = l.characters[0], ichi = l.characters[1];
  EXPECT_EQ(rh::RHCharCode(ichi), 0x4E00);
  // Class 10 is 0x0A; the remaining 0x80 goes with the omittable mark.
  EXPECT_EQ(rh::RHCharClass(ichi), 0x8A);
  EXPECT_TRUE(rh::hasElementPair(ichi));
  EXPECT_FALSE(rh::hasElementPair(a));
  EXPECT_EQ(rh::RHCharElement(ichi, 0), l.characters[2]);
  EXPECT_EQ(rh::RHCharElement(ichi, 1), a);
  EXPECT_EQ(rh::RHCharRelation(ichi, 0), 0x14);
  EXPECT_EQ(rh::RHCharRelation(ichi, 1), 0x35);
  // Both ends of the range 2 to 5 are included; 1 and 6 fall just outside.
  EXPECT_TRUE(rh::isValidStrokeRange(2, ichi));
  EXPECT_TRUE(rh::isValidStrokeRange(5, ichi));
  EXPECT_FALSE(rh::isValidStrokeRange(1, ichi));
  EXPECT_FALSE(rh::isValidStrokeRange(6, ichi));
  EXPECT_FALSE(rh::hasDefsubPattern(ichi));

  // The definition chain ends at the first next-offset 0xFFFFFFFF.
  ASSERT_TRUE(rh::hasDefsubPattern(a));
  uint32_t def = rh::RHCharDefinition(a);
  EXPECT_EQ(def, l.definitions[0]);
  EXPECT_TRUE(rh::RHDefExact(def));
  EXPECT_EQ(rh::RHDefAspectMin(def), 10);
  EXPECT_EQ(rh::RHDefAspectMax(def), 200);
  EXPECT_EQ(rh::RHDefElementCount(def), 3);
  EXPECT_EQ(rh::RHDefElement(def, 1), 12);
  EXPECT_EQ(rh::RHDefOwner(def), a);
  uint32_t program = rh::RHDefProgram(def);
  EXPECT_EQ(program, l.programs[0]);
  // The program was written for 1 to 9 segments, so 9 is the last count accepted.
  EXPECT_TRUE(rh::isValidSegmentRange(9, program));
  EXPECT_FALSE(rh::isValidSegmentRange(10, program));
  EXPECT_EQ(rh::RHProgramBytes(program).length(), 4u);
  uint32_t second = rh::RHDefNext(def);
  EXPECT_EQ(second, l.definitions[1]);
  EXPECT_TRUE(rh::isValidDefsub(second));
  // The end mark that follows the second definition must not pass as a definition.
  EXPECT_FALSE(rh::isValidDefsub(rh::RHDefNext(second)));
  EXPECT_EQ(rh::RHDefProgram(second), rh::kRHNull);
}

TEST_F(DictionaryTest, ClassLookupTakesTheFirstEntryAndMarksCapitals) {
  Init(Sample());
  // Class c sets bit c - 1: class 3 gives 0x0004, where class 5 would give 0x0010. A capital adds
  // 0x40.
  EXPECT_EQ(PRKHR900290('A'), 0x0004 | 0x40);  // class 3 of the first 'A', not class 5
  EXPECT_EQ(PRKHR900290(0x4E00), 1 << 9);
  EXPECT_EQ(PRKHR900290(0x3042), 0);
  EXPECT_EQ(PRKHR900290('B'), 0x40);  // not in the dictionary, still a capital
}

// Two strokes: the first in the box (10,10)-(30,30), the second in (60,40)-(80,60).
TEST_F(DictionaryTest, PositionRelationsCompareTheElementsCorners) {
  // The high half of a relation byte picks the test, the low half the corners: its lower two bits
  // belong to the first element, the upper two to the second, with 0 left-top, 1 left-bottom, 2
  // right-top and 3 right-bottom. In 0x27 the 7 is 01 11 in binary: left-bottom of the second,
  // right-bottom of the first.
  struct Case {
    uint8_t r0, r1;
    bool holds;
  } const cases[] = {
      {0x10, 0, true},     // x2 >= x1, left-top corners: 60 >= 10
      {0x20, 0, false},    // x1 >= x2
      {0x30, 0, true},     // y2 >= y1: 40 >= 10
      {0x60, 0, false},    // y1 >= y2
      {0x2A, 0, false},    // x1 >= x2, right-top of both: 30 >= 80
      {0x27, 0, false},    // x1 >= x2, first right-bottom (30), second left-bottom (60)
      {0x4F, 0, true},     // right-bottom of both: 60 >= 30 and 80 >= 30
      {0x90, 0, false},    // box test: the second element is not inside the first
      {0xA0, 0, true},     // no test
      {0x10, 0x20, false}, // both must hold
      {0x05, 0x20, true},  // a byte below 16 ends the list
  };
  // The base dictionary brings one character of its own, so case i becomes character i + 1.
  zvrhdic::Dictionary d = OneCharClusters({'A'});
  for (const Case &c : cases) {
    zvrhdic::Character ch;
    ch.code = 0x4E01;
    ch.relations[0] = c.r0;
    ch.relations[1] = c.r1;
    d.characters.push_back(ch);
  }
  // Taken after all cases are added, so that it covers their entries too.
  const zvrhdic::Layout l = zvrhdic::LayoutOf(d);
  Begin(d);
  AddStroke(Line({10, 10}, {30, 30}));
  AddStroke(Line({60, 40}, {80, 60}));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(PRKHR900230(l.characters[i + 1], 0, 1, 2), cases[i].holds) << i;
}

// Overwrites four bytes in place, lowest first; the file keeps its length, so only the value of
// the field changes.
void Put32(std::vector<uint8_t> &f, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t> &f, uint32_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST_F(DictionaryTest, DamagedFilesAreRefused) {
  const zvrhdic::Dictionary d = Sample();
  const zvrhdic::Layout l = zvrhdic::LayoutOf(d);
  const std::vector<uint8_t> good = zvrhdic::Write(d);
  // Each entry spoils one property of an otherwise valid file. Plain numbers address the header,
  // while offsets from l address the tables and so follow the layout if Sample changes.
  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
  } const cases[] = {
      {"header cut", [](auto &f) { f.resize(107); }},
      {"character table outside", [&](auto &f) { Put32(f, 36, static_cast<uint32_t>(f.size())); }},
      {"character count too large", [](auto &f) { Put16(f, 0, 0xFFFF); }},
      {"cluster table outside", [&](auto &f) { Put32(f, 48, static_cast<uint32_t>(f.size() - 8)); }},
      {"cluster count above 30000", [&](auto &f) { Put16(f, l.clusterTable, 30001); }},
      {"negative cluster count", [&](auto &f) { Put16(f, l.clusterTable, 0xFFFF); }},
      {"maximum kept above 256", [&](auto &f) { Put16(f, l.clusterTable + 2, 257); }},
      {"negative maximum kept", [&](auto &f) { Put16(f, l.clusterTable + 2, 0x8000); }},
      {"vectors outside", [&](auto &f) { Put32(f, l.clusterTable + 8, static_cast<uint32_t>(f.size() - 64)); }},
      {"member inside an entry", [&](auto &f) { Put32(f, l.memberLists + 4, l.characters[0] + 4); }},
      {"member list without members", [&](auto &f) { Put32(f, l.memberLists, 0); }},
      {"member list too long", [&](auto &f) { Put32(f, l.memberLists, 1000); }},
      {"definition chain with a cycle", [&](auto &f) { Put32(f, l.definitions[1] + 4, l.definitions[0]); }},
      {"definition chain into itself", [&](auto &f) { Put32(f, l.definitions[0] + 4, l.definitions[0]); }},
      {"definition outside", [&](auto &f) { Put32(f, l.definitions[1] + 4, static_cast<uint32_t>(f.size() - 10)); }},
      {"definition owner not a character", [&](auto &f) { Put32(f, l.definitions[1] + 12, l.definitions[0]); }},
      {"definition elements beyond the file", [&](auto &f) { f[l.definitions[1] + 27] = 0xFF; }},
      {"program shorter than its head", [&](auto &f) { f[l.programs[0] + 2] = 3; }},
      {"program outside", [&](auto &f) { Put32(f, l.definitions[0] + 8, static_cast<uint32_t>(f.size() - 2)); }},
      {"element not a character", [&](auto &f) { Put32(f, l.characters[1] + 16, l.characters[1] + 1); }},
      {"element none with split flags", [&](auto &f) { Put32(f, l.characters[1] + 20, 0xFFFFFFFF); }},
  };
  for (const Case &c : cases) {
    // A fresh copy for each case keeps the damage from adding up.
    std::vector<uint8_t> f = good;
    c.damage(f);
    EXPECT_EQ(PRKHR200000(127, 127, f.data(), f.size()), -1) << c.what;
    // Refusal must also leave the engine uninitialised, not ready with a half-checked dictionary.
    EXPECT_EQ(St().rl, rh::kNotInitialised) << c.what;
  }
  // The undamaged bytes must still load, which shows that the refusals come from the damage and do
  // not outlast it.
  EXPECT_EQ(PRKHR200000(127, 127, good.data(), good.size()), 0);
}

// Every shorter prefix is refused; every single bit flip is refused or, when the file still
// passes, recognises without fault.
TEST_F(DictionaryTest, TruncatedAndBitFlippedFilesNeverFault) {
  const std::vector<uint8_t> good = zvrhdic::Write(Sample());
  // Runs from the empty file to one byte short of the full one.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> f(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_EQ(PRKHR200000(127, 127, f.data(), f.size()), -1) << n;
  }
  // Prepared once, so each accepted file has to recognise the same two strokes.
  PRKHRRecord record{};
  std::vector<uint8_t> ink = InkBytes({Line({10, 20}, {100, 90}), Line({20, 80}, {90, 30})});
  std::copy(ink.begin(), ink.end(), record.ink);
  for (size_t bit = 0; bit < good.size() * 8; ++bit) {
    std::vector<uint8_t> f = good;
    // Bit 13, for example, is bit 5 of byte 1, so the mask is 0x20.
    f[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    int16_t status = PRKHR200000(127, 127, f.data(), f.size());
    // Both outcomes are allowed, since a flipped bit may leave a file that is still well formed;
    // another status stops the test.
    ASSERT_TRUE(status == 0 || status == -1) << bit;
    if (status != 0) continue;
    ASSERT_EQ(PRKHR200030(0x1FFF), 0);
    int16_t n = PRKHR200020(&record);
    // The upper bound matches the 32 that the reader uses when the file gives 0 as the maximum
    // kept, as Sample does.
    EXPECT_TRUE(n >= 0 && n <= 32) << bit;
    EXPECT_EQ(PRKHR200010(), 0);
  }
}

}  // namespace dictest
