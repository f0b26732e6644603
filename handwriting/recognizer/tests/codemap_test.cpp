// Engine codes <-> UTF-32 through the two private-use tables generated from Unihan.
#include <set>

#include "hw_support.h"

namespace {

struct CodeCase {
  uint32_t code;
  uint32_t utf32;
};

TEST(CodeMap, EngineCodeToUtf32) {
  const CodeCase cases[] = {
      {0xE92F, 0},        // inside the JIS range, after the last record
      {0x3042, 0x3042},   // BMP characters are their own code
      {0xE000, 0xE000},   {0xE7FF, 0xE7FF}, {0xF900, 0xF900}, {0xFFFF, 0xFFFF},
      {0xE800, 0x2000B},  {0xE801, 0x2123D}, {0xE802, 0x2131B}, {0xE803, 0x2146E},
      {0xE92C, 0x2A602},  {0xE92D, 0x2A61A}, {0xE92E, 0x2A6B2},
      {0xF000, 0x20021},  {0xF001, 0x2003E}, {0xF002, 0x20046}, {0xF003, 0x2004E},
      {0xF6AE, 0x2F9B2},  {0xF6AF, 0x2F9BC}, {0xF6B0, 0x2F9D4},
      {0xF6B1, 0},        {0xF8FF, 0},
      {0x1E800, 0x2000B},  // only the low 16 bits count
  };
  for (const CodeCase &c : cases) EXPECT_EQ(PRKHR900990(c.code), c.utf32) << std::hex << c.code;
}

TEST(CodeMap, Utf32ToEngineCode) {
  const CodeCase cases[] = {
      {0xE92E, 0x2A6B2}, {0xF000, 0x20021}, {0xE800, 0x2000B}, {0xF6B0, 0x2F9D4},
      {0, 0xFFFE},       {0, 0x001F},       {0, 0xE900},       {0, 0xE800},     {0, 0xF8FF},
      {0x3042, 0x3042},  {0x0020, 0x0020},  {0xFFFD, 0xFFFD},  {0xE7FF, 0xE7FF}, {0xF900, 0xF900},
      {0, 0x10000},      {0, 0x20000},  // beyond the BMP without a record
  };
  for (const CodeCase &c : cases) EXPECT_EQ(PRKHR901000(c.utf32), c.code) << std::hex << c.utf32;
}

TEST(CodeMap, RangePredicates) {
  struct Case {
    uint32_t code;
    int16_t any, jis, hkscs;
  } const cases[] = {
      {0xE7FF, -1, -1, -1}, {0xE800, 0, 0, -1}, {0xEFFF, 0, 0, -1},  {0xF000, 0, -1, 0},
      {0xF8FF, 0, -1, 0},   {0xF900, -1, -1, -1}, {0x1F000, 0, -1, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PRKHR901010(c.code), c.any) << std::hex << c.code;
    EXPECT_EQ(PRKHR901020(c.code), c.jis) << std::hex << c.code;
    EXPECT_EQ(PRKHR901030(c.code), c.hkscs) << std::hex << c.code;
  }
}

// The JIS codes run without gaps from U+E800 to U+E92E (303 records), the HKSCS codes from
// U+F000 to U+F6B0 (1,713 records, ascending by code point); every value lies beyond the BMP
// and occurs once per table. Every value maps back to its code, except the 17 HKSCS ideographs
// that JIS X 0213 has too (1,713 - 1,696): the JIS table is searched first.
TEST(CodeMap, TablesAreDenseDistinctAndInverse) {
  struct Range {
    uint32_t first, last;
    bool ascending;
    int sharedWithJis;
  } const ranges[] = {{0xE800, 0xE92E, false, 0}, {0xF000, 0xF6B0, true, 17}};
  for (const Range &r : ranges) {
    std::set<uint32_t> seen;
    uint32_t previous = 0;
    int shared = 0;
    for (uint32_t code = r.first; code <= r.last; ++code) {
      uint32_t v = PRKHR900990(code);
      ASSERT_GE(v, 0x10000u) << std::hex << code;
      EXPECT_TRUE(seen.insert(v).second) << std::hex << code;
      uint16_t back = PRKHR901000(v);
      if (back != code) {
        ++shared;
        EXPECT_TRUE(back >= 0xE800 && back <= 0xE92E && PRKHR900990(back) == v) << std::hex << code;
      }
      if (r.ascending) {
        EXPECT_GT(v, previous) << std::hex << code;
      }
      previous = v;
    }
    EXPECT_EQ(shared, r.sharedWithJis);
    EXPECT_EQ(PRKHR900990(r.last + 1), 0u);
  }
}

}  // namespace
