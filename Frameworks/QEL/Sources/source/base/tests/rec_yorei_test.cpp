// Usage examples, usage contexts and their match scores.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dic_fixture.h"
#include "qelgaitbl.h"
#include "qelyorei.h"

namespace t_base_rec_yorei_test {

// A concept table as the dictionary manager answers it: each concept has paths (strings of
// hierarchy bytes); the distance is taken from the first pair of paths, the first concept's
// in order each tried against the second's in order, of which one is a prefix of the other.
class FakeGaiTbl : public QGaiTbl {
 public:
  std::map<uint16_t, std::vector<std::string>> paths;
  // The result is the second path's length minus the first's: positive when the second concept
  // lies deeper, negative when it lies above.
  int CmpGainen(uint16_t first, uint16_t second) const override {
    auto a = paths.find(first), b = paths.find(second);
    // Concept 0 and unknown concepts give 0, the same answer as two paths of equal length, so a
    // caller cannot tell these cases apart.
    if (!first || !second || a == paths.end() || b == paths.end()) return 0;
    for (const std::string &p : a->second)
      for (const std::string &q : b->second)
        if (p.compare(0, q.size(), q) == 0 || q.compare(0, p.size(), p) == 0)
          return static_cast<int>(q.size()) - static_cast<int>(p.size());
    return 0;
  }
};

// Writes a 24-bit relation mask and then the value, both high byte first. The value takes 3 bytes
// for words (kinds 1 and 4), 2 for concepts and 1 for classes, so entries are 6, 5 or 4 bytes
// long.
Bytes Entry24(uint32_t rel, uint32_t v, int valueBytes) {
  Bytes b = {static_cast<uint8_t>(rel >> 16), static_cast<uint8_t>(rel >> 8), static_cast<uint8_t>(rel)};
  for (int i = valueBytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

TEST(RecYorei, ItemsParseIntoTheirLists) {
  Bytes words = Entry24(0x1, 0x000120, 3);
  Append(words, Entry24(0x2, 0x000450, 3));
  words.push_back(0x77);  // a rest shorter than an entry is ignored
  ASSERT_EQ(words.size(), 13u);
  Bytes items = Item(0x78, 1, words);
  Append(items, Item(0x78, 2, Entry24(0x10, 42, 2)));
  Append(items, Item(0x78, 3, Entry24(0x4, '@', 1)));
  Append(items, Item(0x78, 4, Entry24(0x8, 0x000030, 3)));
  Append(items, Item(0x78, 9, {1, 2, 3}));              // unknown kind skipped
  // The high bits of both bytes do not change what the item is: 0xF8 0x82 is still read as 0x78
  // kind 2. Its list replaces the earlier one instead of joining it, hence one entry of value 7
  // and no 42.
  Append(items, Item(0xF8, 0x82, Entry24(0x20, 7, 2)));  // later kind 2 replaces the earlier
  QYorei y(items.data(), static_cast<uint32_t>(items.size()), 512);
  ASSERT_EQ(y.GetStatus(), QS_Success);
  ASSERT_NE(y.m_pWord, nullptr);
  EXPECT_EQ(y.m_pWord->m_nCount, 2);
  EXPECT_EQ(y.m_pWord->m_pData[1].m_nRelation, 0x2u);
  EXPECT_EQ(y.m_pWord->m_pData[1].m_nValue, 0x450u);
  ASSERT_NE(y.m_pGainen, nullptr);
  EXPECT_EQ(y.m_pGainen->m_nCount, 1);
  EXPECT_EQ(y.m_pGainen->m_pData[0].m_nValue, 7u);
  ASSERT_NE(y.m_pClass, nullptr);
  ASSERT_NE(y.m_pUWord, nullptr);

  // Copies are deep.
  QYorei copy(y);
  // Emptying the source first proves that the copy shares no list with it.
  y.Clear();
  EXPECT_EQ(copy.m_pWord->m_nCount, 2);
  // 0x456 matches the stored 0x450 because the copy also keeps word type 512, which ignores the
  // low 4 bits.
  EXPECT_EQ(copy.CmpData(0x2, 0x01000456u), 1);

  // Nothing of kinds 1-4, or items cut short: 45.
  Bytes none = Item(0x78, 7, {1, 2, 3, 4});
  EXPECT_EQ(QYorei(none.data(), static_cast<uint32_t>(none.size()), 1).GetStatus(), QS_NoData);
  Bytes cut = Item(0x78, 1, Entry24(1, 1, 3));
  // The item now announces two more bytes than the buffer holds.
  cut.resize(cut.size() - 2);
  EXPECT_EQ(QYorei(cut.data(), static_cast<uint32_t>(cut.size()), 1).GetStatus(), QS_NoData);
  EXPECT_EQ(QYorei(nullptr, 10, 1).GetStatus(), QS_NoData);
}

TEST(RecYorei, WordCollocation) {
  Bytes items = Item(0x78, 1, Entry24(0x3, 0x000120, 3));
  Append(items, Item(0x78, 4, Entry24(0x3, 0x000200, 3)));
  const auto n = static_cast<uint32_t>(items.size());
  // The same bytes are parsed under two word types, so differing answers below come from the type
  // alone.
  QYorei sys(items.data(), n, 512), user(items.data(), n, 1);
  EXPECT_EQ(sys.CmpData(0x1, 0x01000127u), 1);  // a system word ignores the low 4 bits
  EXPECT_EQ(user.CmpData(0x1, 0x01000127u), 0);
  // The top bit of the dictionary byte is ignored: 0x81 counts as dictionary 1, which is looked up
  // in the kind-1 list. In the same way 0x82 and 0x02 below both lead to the kind-4 list.
  EXPECT_EQ(user.CmpData(0x1, 0x81000120u), 1);
  EXPECT_EQ(user.CmpData(0x4, 0x01000120u), 0);  // no shared relation bit
  EXPECT_EQ(user.CmpData(0x2, 0x82000200u), 1);  // user words from the kind-4 list
  EXPECT_EQ(user.CmpData(0x2, 0x02000200u), 1);
  EXPECT_EQ(user.CmpData(0x2, 0x03000200u), 0);  // another dictionary
  EXPECT_EQ(user.CmpData(0x2, 0x01000000u), 0);  // id 0
}

// The score is 15 minus the distance from the stored concept to the given one, and 0 when the
// distance is negative or too large. For 11 the path lengths are 4 and 2, so the distance is 2 and
// the score 13.
TEST(RecYorei, ConceptScoresFollowTheTableDistance) {
  FakeGaiTbl table;
  table.paths[10] = {"\x01\x02"};
  table.paths[11] = {"\x01\x02\x03\x04"};        // two below 10
  table.paths[12] = {"\x09", "\x01\x02\x03"};    // its second path one below 10
  table.paths[13] = {std::string("\x01\x02") + std::string(18, '\x03')};
  table.paths[14] = {"\x01"};
  Bytes items = Item(0x78, 2, Entry24(0x1, 10, 2));
  QYorei y(items.data(), static_cast<uint32_t>(items.size()), 1);
  EXPECT_EQ(y.CmpData(0x1, 10, &table), 15);      // the same concept
  // An identical concept scores without a table, so a null table is allowed here.
  EXPECT_EQ(y.CmpData(0x1, 10, nullptr), 15);
  EXPECT_EQ(y.CmpData(0x1, 11, &table), 13);
  EXPECT_EQ(y.CmpData(0x1, 12, &table), 14);
  EXPECT_EQ(y.CmpData(0x1, 13, &table), 0);       // distance 18: nothing
  EXPECT_EQ(y.CmpData(0x1, 14, &table), 0);       // above it: negative
  EXPECT_EQ(y.CmpData(0x2, 10, &table), 0);       // other relation
  EXPECT_EQ(y.CmpData(0x1, 0, &table), 0);
  const uint16_t several[] = {13, 11, 12};
  // The best score wins, not the first or the sum: 13, 11 and 12 score 0, 13 and 14.
  EXPECT_EQ(y.CmpData(0x1, several, 3, &table), 14);
  EXPECT_EQ(y.CmpData(0x1, several, 0, &table), 0);
  EXPECT_EQ(QYorei().CmpData(0x1, 10, &table), 0);  // no list
}

// Acceptance is a relation between codes and not a plain range: '1' takes '4' but neither '2' nor
// '3'. The refused codes sit close to the accepted ones to pin down the borders.
TEST(RecYorei, ClassAcceptance) {
  const struct {
    uint8_t entry;
    const char *accepts;
    const char *refuses;
  } cases[] = {
      {'$', "$%&", "'#"}, {'+', "+,-", "*."}, {'0', "0123479GHIJN", "568:K"},
      {'1', "14", "23"},  {'3', "34", "15"}, {'5', "56", "7"}, {'7', "78", "9"},
      {'9', "9:", ";"},   {';', ";<", "="}, {'@', "@ABCDEF", "G?"}, {'B', "BCDEF", "A"},
      {'X', "X", "Y"},
  };
  for (const auto &c : cases) {
    for (const char *p = c.accepts; *p; ++p) EXPECT_TRUE(QYoreiC::Accepts(c.entry, static_cast<uint8_t>(*p))) << c.entry << *p;
    for (const char *p = c.refuses; *p; ++p) EXPECT_FALSE(QYoreiC::Accepts(c.entry, static_cast<uint8_t>(*p))) << c.entry << *p;
  }
  Bytes items = Item(0x78, 3, Entry24(0x4, '@', 1));
  QYorei y(items.data(), static_cast<uint32_t>(items.size()), 1);
  // The cast selects the overload for classes; the word and concept overloads take wider integers.
  EXPECT_EQ(y.CmpData(0x4, uint8_t('C')), 1);
  EXPECT_EQ(y.CmpData(0x1, uint8_t('C')), 0);
  EXPECT_EQ(y.CmpData(0x4, uint8_t(0)), 0);
}

// The three scores share one number without overlapping: the class match is bit 0, the concept
// score of up to 15 sits in bits 4 to 7, and the word match is 512 or 1024.
TEST(RecYorei, CombinedMatchPacksTheScores) {
  FakeGaiTbl table;
  table.paths[10] = {"\x01"};
  table.paths[11] = {"\x01\x05"};
  Bytes items = Item(0x78, 1, Entry24(0x200, 0x000777, 3));
  Append(items, Item(0x78, 2, Entry24(0x200, 10, 2)));
  Append(items, Item(0x78, 3, Entry24(0x200, '5', 1)));
  const auto n = static_cast<uint32_t>(items.size());
  QYorData ctx;
  ctx.m_nWordId = 0x01000777;
  ctx.m_nClass = '6';
  const uint16_t concepts[] = {11};
  ctx.SetGainen(1, concepts);
  const uint16_t all = QYOREI_CMP_WORD | QYOREI_CMP_GAINEN | QYOREI_CMP_CLASS;
  QYorei word(items.data(), n, 1), compound(items.data(), n, 128);
  // Concept 11 lies one below 10 and scores 14, and class '5' accepts '6', so the sum is 512 + 224
  // + 1 = 737.
  EXPECT_EQ(word.CmpData(0x200, ctx, &table, all), 512 | (14 << 4) | 1);  // 0x200 is a 0x770200 bit
  EXPECT_EQ(word.CmpData(0x200, ctx, &table, QYOREI_CMP_WORD), 512);
  // Word type 128 doubles the word part, from 512 to 1024.
  EXPECT_EQ(compound.CmpData(0x200, ctx, &table, QYOREI_CMP_WORD), 1024);
  EXPECT_EQ(word.CmpData(0x200, ctx, &table, QYOREI_CMP_GAINEN), 14 << 4);
  EXPECT_EQ(word.CmpData(0x200, ctx, &table, QYOREI_CMP_CLASS), 1);
  EXPECT_EQ(word.CmpData(0x100, ctx, &table, all), 0);
  // With no class and no concepts those parts add 0, even though their flags are still requested.
  ctx.m_nClass = 0;
  ctx.SetGainen(0, nullptr);
  EXPECT_EQ(word.CmpData(0x200, ctx, &table, all), 512);
}

TEST(RecYorei, RelationBitsOfAGroup) {
  EXPECT_EQ(QGetConInf(3, 1), 0x8005u);
  EXPECT_EQ(QGetConInf(11, 2), 0x3u);
  // Groups 25 and 0, and the second argument 16, are out of range and give no bits instead of an
  // error.
  EXPECT_EQ(QGetConInf(25, 1), 0u);
  EXPECT_EQ(QGetConInf(0, 1), 0u);
  EXPECT_EQ(QGetConInf(5, 16), 0u);
  EXPECT_EQ(QGetConInf(1, 4), 0x3u);
  EXPECT_EQ(QGetConInf(2, 2), 0x3u);
  EXPECT_EQ(QGetConInf(10, 7), 0x100200u);

  QYorData ctx;
  EXPECT_EQ(ctx.GetConInf(1, 0), 0u);  // no group
  ctx.m_nGroup = 20;
  ctx.m_nClass = 0x51;
  EXPECT_EQ(ctx.GetConInf(4, 0), 0xA0000u);
  EXPECT_EQ(ctx.GetConInf(4, 0x8000), 0xA00000u);
  // The mask shares no bit with 0x880000, so the expected value is 0. The last check of this test
  // also comes to 0, as 0x100200 has no bit in the mask either.
  EXPECT_EQ(ctx.GetConInf(4, 1), 0x880000u & 0x121FFu);
  ctx.m_nClass = 0x52;
  // Compared with class 0x51, the bit 0x20000 is gone from 0xA0000.
  EXPECT_EQ(ctx.GetConInf(4, 0), 0x80000u);
  ctx.m_nGroup = 10;
  EXPECT_EQ(ctx.GetConInf(0, 1), 0x100200u & 0x121FFu);
}

// The class code alone does not decide: the same code can change its answer with the group, as '4'
// does between groups 0 and 18.
TEST(RecYorei, ContextWordClasses) {
  auto ctx = [](uint8_t c, uint16_t g, uint32_t id = 0) {
    QYorData d;
    d.m_nClass = c;
    d.m_nGroup = g;
    d.m_nWordId = id;
    return d;
  };
  EXPECT_TRUE(ctx(0x05, 3).IsDoushi());
  EXPECT_TRUE(ctx('4', 0).IsDoushi());
  EXPECT_FALSE(ctx('4', 18).IsDoushi());
  EXPECT_TRUE(ctx(0x25, 3).IsYougen());
  EXPECT_FALSE(ctx(0x25, 20).IsYougen());
  EXPECT_FALSE(ctx(0x2F, 20).IsYougen());
  EXPECT_TRUE(ctx(0x2B, 20).IsYougen());
  EXPECT_TRUE(ctx('M', 18).IsSuji());
  EXPECT_TRUE(ctx('N', 18).IsEiji());
  EXPECT_FALSE(ctx('N', 17).IsEiji());
  EXPECT_TRUE(ctx('J', 18).IsTaigen());
  EXPECT_TRUE(ctx(0x5D, 18).IsTaigen());
  EXPECT_TRUE(ctx('f', 18).IsTaigen());
  EXPECT_FALSE(ctx('K', 18).IsTaigen());
  // The id has seven hex digits, so its dictionary byte is 1. The low 4 bits may vary, as
  // 0x10C12F0 is accepted further down, but 0x10C1300 is already outside.
  EXPECT_TRUE(ctx('0', 2, 0x10C12F3).IsShijigo());
  EXPECT_TRUE(ctx('0', 11, 0x10C0F50).IsShijigo());
  EXPECT_FALSE(ctx('0', 3, 0x10C0F50).IsShijigo());
  EXPECT_FALSE(ctx('0', 1, 0x10C1300).IsShijigo());

  QYorData self = ctx('0', 1, 0x10C12F0);
  QYorData other = ctx('G', 2, 0x01001234);
  const uint16_t cs[] = {5, 6, 7};
  other.SetGainen(3, cs);
  // On success self takes over the word id, class and concepts of other, so later matching sees
  // the word referred to.
  EXPECT_EQ(self.EqShijigo(other), 1);
  EXPECT_EQ(self.m_nWordId, 0x01001234u);
  EXPECT_EQ(self.m_nClass, 'G');
  EXPECT_EQ(self.m_nGainenCnt, 3);
  QYorData notShiji = ctx('0', 1, 0x01000001);
  EXPECT_EQ(notShiji.EqShijigo(other), 0);
  QYorData self2 = ctx('0', 1, 0x10C12F0);
  // Class 'K' cannot stand in, and a refused call must leave self as it was.
  EXPECT_EQ(self2.EqShijigo(ctx('K', 2, 5)), 0);
  EXPECT_EQ(self2.m_nWordId, 0x10C12F0u);
}

TEST(RecYorei, ContextsKeepAtMostEightConcepts) {
  QYorData d;
  const uint16_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  d.SetGainen(10, ten);
  EXPECT_EQ(d.m_nGainenCnt, 8);
  EXPECT_EQ(d.m_aGainen[7], 8);
  // Stores 6 and 7. Slot 2 held 3 before, so the zero below shows that a shorter list also wipes
  // the slots it does not use.
  d.SetGainen(2, ten + 5);
  EXPECT_EQ(d.m_aGainen[1], 7);
  EXPECT_EQ(d.m_aGainen[2], 0);
  d.m_nWordId = 9;
  d.Clear();
  EXPECT_EQ(d.m_nWordId, 0u);
  EXPECT_EQ(d.m_aGainen[0], 0);

  QYorData2 d2;
  EXPECT_EQ(d2.SetYorei(nullptr, 4, 1), QS_BadArgument);
  Bytes items = Item(0x78, 3, Entry24(1, '5', 1));
  ASSERT_EQ(d2.SetYorei(items.data(), static_cast<uint32_t>(items.size()), 1), QS_Success);
  ASSERT_NE(d2.m_pYorei, nullptr);
  QYorData2 copy(d2);
  ASSERT_NE(copy.m_pYorei, nullptr);
  EXPECT_NE(copy.m_pYorei, d2.m_pYorei);
  // The copy made earlier has its own examples and must still answer after d2 drops its set.
  d2 = d;  // from a plain context: the examples go
  EXPECT_EQ(d2.m_pYorei, nullptr);
  EXPECT_EQ(copy.m_pYorei->CmpData(1, uint8_t('6')), 1);
  copy.Clear();
  EXPECT_EQ(copy.m_pYorei, nullptr);
}

}  // namespace
