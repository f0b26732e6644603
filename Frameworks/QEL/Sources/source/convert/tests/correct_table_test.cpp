// The three correction tables: every row the rules give, in order, with distinct sources.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "qelcorrect.h"

namespace t_convert_correct_table_test {

using Row = std::tuple<uint16_t, std::vector<uint8_t>, std::vector<uint8_t>>;

// Vowel of the kana codes 3 (small a) to 81 (wa).
char Vowel(uint8_t code) {
  // One letter per code, 79 for codes 3 to 81, so code 47 reads index 44, an e. Any other code
  // makes at() throw instead of giving a wrong vowel.
  static const std::string v =
      "aaiiuueeoo" "aaiiuueeoo" "aaiiuueeoo" "aaiiuuueeoo" "aiueo" "aaaiiiuuueeeooo" "aiueo" "aauuoo" "aiueo" "aa";
  return v.at(code - 3);
}
// Full-size vowels have the even codes 4 to 12, so o, at index 4, gives 12. The small form is one
// lower.
uint8_t VowelKana(char v) { return static_cast<uint8_t>(std::string("aiueo").find(v) * 2 + 4); }

// The kana of the repeated-vowel kind: full-size kana a .. wa and small yu.
std::vector<uint8_t> VowelKinds() {
  std::vector<uint8_t> out;
  for (int x = 4; x <= 81; ++x)
    if (!std::set<int>{5, 7, 9, 11, 37, 69, 71, 73, 80}.count(x)) out.push_back(static_cast<uint8_t>(x));
  // The loop skips nine codes, 71 among them, and leaves 69. Adding 71 back makes the 70 rows
  // expected for kind 0x0001.
  out.push_back(71);
  return out;
}


std::set<Row> RowsR() {
  std::set<Row> s;
  for (uint8_t x : VowelKinds()) {
    // For x = 13 the vowel is a, so the row turns {13, 4, 4} into {13, 4}.
    uint8_t v = VowelKana(Vowel(x));
    s.insert({0x0001, {x, v, v}, {x, v}});
  }
  s.insert({0x0002, {71}, {71, 8}});
  s.insert({0x0004, {37, 37}, {37}});
  s.insert({0x0010, {85, 45, 69}, {85, 70}});
  s.insert({0x0010, {85, 45, 71}, {85, 72}});
  s.insert({0x0010, {85, 45, 73}, {85, 74}});
  s.insert({0x0010, {85, 85}, {85}});
  for (uint8_t k = 0; k < 5; ++k) {
    // k walks the five vowels: k = 0 turns {85, 85, 4} into {85, 44}, and k = 4 turns {85, 85, 12}
    // into {85, 48}. The shorter source {85, 85} is a prefix of all five.
    s.insert({0x0010, {85, 85, uint8_t(4 + 2 * k)}, {85, uint8_t(44 + k)}});
    s.insert({0x0020, {85, uint8_t(4 + 2 * k)}, {85, uint8_t(44 + k)}});
  }
  s.insert({0x0020, {45, 69}, {85, 70}});
  s.insert({0x0020, {45, 73}, {85, 74}});
  return s;
}

std::set<Row> RowsK() {
  std::set<Row> s;
  for (uint8_t x : {13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 38, 40, 42}) s.insert({0x0100, {x, 90}, {uint8_t(x + 1)}});
  // Adds a row for every x with every y, turning the full-size y into the small kana one code
  // below: {8, 4} becomes {8, 3}. The five calls give 74 rows, and the two single ones after them
  // make 76.
  auto small = [&](std::initializer_list<uint8_t> xs, std::initializer_list<uint8_t> ys) {
    for (uint8_t x : xs)
      for (uint8_t y : ys) s.insert({0x0200, {x, y}, {x, uint8_t(y - 1)}});
  };
  small({8, 17, 18, 38, 55, 86}, {4, 6, 10, 12});
  small({40, 41}, {6});
  small({42, 43}, {8});
  small({15, 16}, {70, 72, 74});
  small({25, 26, 35, 36, 45, 52, 53, 54, 65, 76}, {10, 70, 72, 74});
  s.insert({0x0200, {38}, {37}});
  s.insert({0x0200, {81}, {84}});
  // The opposite direction to kind 0x0200: a small kana after 37, or after a small 69, 71 or 73,
  // becomes full size, as {37, 3} to {37, 4}. That makes 8 + 15 = 23 rows.
  for (uint8_t y : {3, 5, 7, 9, 11, 69, 71, 73}) s.insert({0x0400, {37, y}, {37, uint8_t(y + 1)}});
  for (uint8_t x : {69, 71, 73})
    for (uint8_t y : {3, 5, 7, 9, 11}) s.insert({0x0400, {x, y}, {x, uint8_t(y + 1)}});
  return s;
}

std::set<Row> RowsC() {
  std::set<Row> s;
  s.insert({0x1000, {26}, {36}});
  s.insert({0x1000, {36}, {26}});
  s.insert({0x2000, {28}, {39}});
  s.insert({0x2000, {39}, {28}});
  std::vector<uint8_t> xs = VowelKinds();
  xs.push_back(69);
  xs.push_back(73);
  for (uint8_t x : xs) {
    char v = Vowel(x);
    // Code 2 is replaced by a vowel that depends on the kana before it. After an o sound it is 8,
    // and after an e sound 6, except that 47 takes 10. The rest repeat their own vowel, so {13, 2}
    // becomes {13, 4}.
    uint8_t w = v == 'e' ? (x == 47 ? 10 : 6) : v == 'o' ? 8 : VowelKana(v);
    s.insert({0x4000, {x, 2}, {x, w}});
  }
  s.insert({0x4000, {26, 69, 2}, {26, 69, 4}});
  s.insert({0x4000, {26, 71, 2}, {26, 71, 8}});
  s.insert({0x4000, {26, 73, 2}, {26, 73, 8}});
  for (uint8_t x : {12, 21, 22, 31, 32, 42, 43, 48, 61, 62, 63, 68, 73, 74, 79}) {
    // Each x gets both directions, so 15 codes give 30 rows.
    s.insert({0x8000, {x, 8}, {x, 12}});
    s.insert({0x8000, {x, 12}, {x, 8}});
  }
  return s;
}

struct TableCase {
  const char *name;
  const ACTable *table;
  uint16_t rows;
  std::set<Row> (*expected)();
  std::map<uint16_t, int> perKind;
};

TEST(CorrectTables, HoldEveryRuleRowSortedWithDistinctSources) {
  const TableCase cases[] = {
      {"r", m_actbl_r, QAC_ROWS_R, RowsR, {{0x0001, 70}, {0x0002, 1}, {0x0004, 1}, {0x0010, 9}, {0x0020, 7}}},
      {"k", m_actbl_k, QAC_ROWS_K, RowsK, {{0x0100, 15}, {0x0200, 76}, {0x0400, 23}}},
      {"c", m_actbl_c, QAC_ROWS_C, RowsC, {{0x1000, 2}, {0x2000, 2}, {0x4000, 75}, {0x8000, 30}}},
  };
  EXPECT_EQ(QAC_ROWS_R + QAC_ROWS_K + QAC_ROWS_C, 311);
  for (const TableCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A set drops duplicates, so its size equals the row count only when no row occurs twice.
    std::set<Row> got;
    std::map<uint16_t, int> perKind;
    for (uint16_t n = 0; n < c.rows; ++n) {
      const ACTable &r = c.table[n];
      // Has to be an ASSERT: the lengths index three-element arrays below, and a larger one would
      // read past them.
      ASSERT_TRUE(r.srcLen >= 1 && r.srcLen <= 3 && r.dstLen >= 1 && r.dstLen <= 3) << n;
      EXPECT_EQ(__builtin_popcount(r.kind), 1) << n;
      // The order check below compares all three bytes, so unused ones must be zero for {26} to
      // sort before {26, 2}.
      for (int k = r.srcLen; k < 3; ++k) EXPECT_EQ(r.src[k], 0) << n;
      for (int k = r.dstLen; k < 3; ++k) EXPECT_EQ(r.dst[k], 0) << n;
      got.insert({r.kind, {r.src, r.src + r.srcLen}, {r.dst, r.dst + r.dstLen}});
      ++perKind[r.kind];
      if (n) {  // strictly ascending sources (zero padding puts a prefix first)
        const ACTable &p = c.table[n - 1];
        EXPECT_LT(std::vector<uint8_t>(p.src, p.src + 3), std::vector<uint8_t>(r.src, r.src + 3)) << n;
      }
    }
    EXPECT_EQ(got.size(), c.rows);
    EXPECT_EQ(perKind, c.perKind);
    EXPECT_EQ(got, c.expected());
  }
}

TEST(CorrectTables, SearchChoosesTheLastMatchingRowOrNone) {
  const uint8_t jiChoon[] = {26, 2};
  // 0x5000 allows kinds 0x1000 and 0x4000, so both {26} and {26, 2} match. The longer source sorts
  // later, and the last match wins. With 0x1000 alone, only {26} is left.
  const ACTable *r = QSearchTbl(0x5000, m_actbl_c, QAC_ROWS_C, jiChoon, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, 0x4000);
  r = QSearchTbl(0x1000, m_actbl_c, QAC_ROWS_C, jiChoon, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, 0x1000);
  // The source must fit in what remains, and a row count of 0 finds nothing.
  EXPECT_EQ(QSearchTbl(0x4000, m_actbl_c, QAC_ROWS_C, jiChoon, 1), nullptr);
  EXPECT_EQ(QSearchTbl(0x5000, m_actbl_c, 0, jiChoon, 2), nullptr);
  // n a is refused before ri; at the end of the reading it stands.
  const uint8_t nnA[] = {85, 4, 76};
  // The same bytes are searched twice and only the remaining length differs. With 3 the search
  // sees the 76 after {85, 4} and refuses the row; with 2 it does not.
  EXPECT_EQ(QSearchTbl(0x0020, m_actbl_r, QAC_ROWS_R, nnA, 3), nullptr);
  EXPECT_NE(QSearchTbl(0x0020, m_actbl_r, QAC_ROWS_R, nnA, 2), nullptr);
}

}  // namespace
