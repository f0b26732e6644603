// Digit-mix readings: digit strings, decimals, separators and unit words.
#include <gtest/gtest.h>

#include "qeldigmix.h"
#include "vdic_rows.h"
#include "vdic_support.h"

namespace t_special_vdic_digmix_test {

using vdic::Entries;
using vdic::List;
using vdic::Row;

// The entry for a lone digit, shared by the rows in which it stands alone or behind longer
// readings. Notations are written even where they coincide: for one digit the counting and the
// positional kanji are the same.
#define ONE "1 18 4D: １ 1 １ 1 一 一 壱 壱 １ 1"
#define THREE "1 18 4D: ３ 3 ３ 3 三 三 参 参 ３ 3"

// Entries go from the longest covered part of the reading to the shortest. 12おく5000まん lists all 10
// characters as 12 x 100000000 + 5000 x 10000 = 1250000000, then 12おく5000 with 8 as 1200005000,
// then 12おく and 12. A group that does not fit under the unit before it is left out: 3まん50000 keeps
// 3まん and answers 0, while 3まん5000 adds up to 35000.
const Row kRows[] = {
    {"123", 211, {"3 18 4D: １２３ 123 １２３ 123 百二十三 一二三 百弐拾参 壱弐参 １２３ 123"}},
    {"１２", 211, {"2 18 4D: １２ 12 １２ 12 十二 一二 拾弐 壱弐 １２ 12"}},
    // Unit words: typed order first.
    {"3まん", 211, {"3 18 CB1B: ３万 3万 三万 参萬 三〇〇〇〇 参〇〇〇〇 ３００００ 30000 ３０，０００ 30,000", THREE}},
    {"3マン", 211, {"3 18 CB1B: ３万 3万 三万 参萬 三〇〇〇〇 参〇〇〇〇 ３００００ 30000 ３０，０００ 30,000", THREE}},
    {"3まん5000", 0,
     {"7 18 4D: ３万５０００ 3万5000 三万五千 参萬五千 三五〇〇〇 参五〇〇〇 ３５０００ 35000 ３５，０００ 35,000",
      "3 18 CB1B: ３万 3万 三万 参萬 三〇〇〇〇 参〇〇〇〇 ３００００ 30000 ３０，０００ 30,000", THREE}},
    {"3まん50000", 0,
     {"3 18 CB1B: ３万 3万 三万 参萬 三〇〇〇〇 参〇〇〇〇 ３００００ 30000 ３０，０００ 30,000", THREE}},
    {"12おく5000まん", 211,
     {"10 18 CB1B: １２億５０００万 12億5000万 十二億五千万 拾弐億五千萬 一二五〇〇〇〇〇〇〇 "
      "壱弐五〇〇〇〇〇〇〇 １２５０００００００ 1250000000 １，２５０，０００，０００ 1,250,000,000",
      "8 18 4D: １２億５０００ 12億5000 十二億五千 拾弐億五千 一二〇〇〇〇五〇〇〇 壱弐〇〇〇〇五〇〇〇 "
      "１２００００５０００ 1200005000 １，２００，００５，０００ 1,200,005,000",
      "4 18 CB1C: １２億 12億 十二億 拾弐億 一二〇〇〇〇〇〇〇〇 壱弐〇〇〇〇〇〇〇〇 "
      "１２００００００００ 1200000000 １，２００，０００，０００ 1,200,000,000",
      "2 18 4D: １２ 12 １２ 12 十二 一二 拾弐 壱弐 １２ 12"}},
    // Small units need one digit that fits them.
    {"3ぜん", 211, {"3 18 CB1B: ３千 3千 三千 参千 三〇〇〇 参〇〇〇 ３０００ 3000 ３，０００ 3,000", THREE}},
    {"5ぜん", 0, {"1 18 4D: ５ 5 ５ 5 五 五 五 五 ５ 5"}},
    {"6ぴゃく", 211, {"4 18 CB0E: ６百 6百 六百 六百 六〇〇 六〇〇 ６００ 600 ６００ 600",
                      "1 18 4D: ６ 6 ６ 6 六 六 六 六 ６ 6"}},
    {"6びゃく", 0, {"1 18 4D: ６ 6 ６ 6 六 六 六 六 ６ 6"}},
    {"1ひゃく", 0, {ONE}},
    {"12せん", 0, {"2 18 4D: １２ 12 １２ 12 十二 一二 拾弐 壱弐 １２ 12"}},
    // 十 after 2 to 9; nothing but a big unit after it.
    {"3じゅう", 211, {"4 18 CB18: ３十 3十 三十 参拾 三〇 参〇 ３０ 30 ３０ 30", THREE}},
    {"3じゅう5", 0, {"4 18 CB18: ３十 3十 三十 参拾 三〇 参〇 ３０ 30 ３０ 30", THREE}},
    {"3じゅうまん", 211,
     {"6 18 CB1B: ３十万 3十万 三十万 参拾萬 三〇〇〇〇〇 参〇〇〇〇〇 ３０００００ 300000 ３００，０００ 300,000",
      "4 18 CB18: ３十 3十 三十 参拾 三〇 参〇 ３０ 30 ３０ 30", THREE}},
    {"3じっ", 211, {"3 18 CC19: ３十 3十 三十 参拾 三〇 参〇 ３０ 30 ３０ 30", THREE}},
    {"1じゅう", 0, {ONE}},
    // Two big units need something between them.
    {"3おくまん", 0,
     {"3 18 CB1C: ３億 3億 三億 参億 三〇〇〇〇〇〇〇〇 参〇〇〇〇〇〇〇〇 ３００００００００ 300000000 "
      "３００，０００，０００ 300,000,000",
      THREE}},
    // Separators: grouped forms first.
    {"1,000", 211, {"5 18 4D: １，０００ 1,000 １０００ 1000 １０００ 1000 一〇〇〇 千 千 壱〇〇〇", ONE}},
    {"1,00", 211, {ONE}},
    {"1,0000", 0, {ONE}},
    {"0,123", 0, {"1 18 4D: ０ 0 〇 〇"}},
    // Decimals: the four digit forms only.
    {"3.14", 211, {"4 18 4D: ３．１４ 3.14 ３．１４ 3.14", THREE}},
    {"3.14.", 0, {"4 18 4D: ３．１４ 3.14 ３．１４ 3.14", THREE}},
    {"3.1.4", 212, {}},
    {"0.5", 211, {"3 18 4D: ０．５ 0.5", "1 18 4D: ０ 0 〇 〇"}},
    {"01.5", 212, {}},
    {"012,345", 212, {}},
    // Led by zero: plain digits and positional kanji.
    {"0123", 211, {"4 18 4D: ０１２３ 0123 〇一二三 〇壱弐参"}},
    {"1234567890123456", 0,
     {"16 18 4D: １２３４５６７８９０１２３４５６ 1234567890123456 １２３４兆５６７８億９０１２万３４５６ "
      "1234兆5678億9012万3456 千二百三十四兆五千六百七十八億九千十二万三千四百五十六 "
      "一二三四五六七八九〇一二三四五六 千弐百参拾四兆五千六百七拾八億九千拾弐萬参千四百五拾六 "
      "壱弐参四五六七八九〇壱弐参四五六 １，２３４，５６７，８９０，１２３，４５６ 1,234,567,890,123,456"}},
    {"12345678901234567", 212, {}},
    {"abc", 212, {}},
};

TEST(DigMixDictionary, ReadingsGiveTheirEntries) {
  // A new dictionary per row keeps the rows independent. Kind 3 writes records; the check-only
  // test below passes 0x08 instead.
  vdic::ExpectRows(kRows, [](List &l) { return QDigMixDictionary().Find(3, vdic::W(l.key), &l.list); });
}

TEST(DigMixDictionary, IdsTellTheNaturalWriting) {
  QDigMixDictionary dic;
  List plain("123");
  ASSERT_EQ(dic.Find(3, vdic::W(plain.key), &plain.list), 211);
  // The ids stand in list order. For digits typed without a unit the low bit is set in the places
  // of the forms written with units: 百二十三 carries 0x801, the positional 一二三 plain 0x400.
  EXPECT_EQ(vdic::Ids(plain.list),
            (std::vector<uint32_t>{0x10, 0x80, 0x41, 0x201, 0x801, 0x400, 0x2001, 0x1000, 0x20, 0x100}));
  List mixed("3まん");
  ASSERT_EQ(dic.Find(3, vdic::W(mixed.key), &mixed.list), 211);
  std::vector<uint32_t> ids = vdic::Ids(mixed.list);
  // The list goes on with the notations of the lone 3; the first ten ids are those of 3まん.
  ids.resize(10);
  // With a typed unit the low bit changes sides: 三万 has 0x800 and 三〇〇〇〇 has 0x401.
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x40, 0x200, 0x800, 0x2000, 0x401, 0x1001, 0x11, 0x81, 0x21, 0x101}));
}

TEST(DigMixDictionary, CheckOnlyAndBadArguments) {
  const struct {
    const char *reading;
    int status;
  } rows[] = {{"1,00", 211}, {"3まん", 211}, {"3.1.4", 212}, {"3まん5000", 0}, {"x1", 212}};
  QDigMixDictionary dic;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.reading);
    List l(row.reading);
    // For the readings shared with the table above, the answers are the same as in a writing call.
    EXPECT_EQ(dic.Find(0x08, vdic::W(l.key), &l.list), row.status);
    EXPECT_EQ(l.list.GetCount(), 0u);
  }
  // The reading is a good one, so the two 42 answers come from the kind 0 and from the null key
  // alone.
  List l("12");
  EXPECT_EQ(dic.Find(0, vdic::W(l.key), &l.list), 42);
  EXPECT_EQ(dic.Find(3, nullptr, &l.list), 42);
}

}  // namespace
