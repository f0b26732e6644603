// Reverse generated dictionary: readings of digit strings, positional kanji digits and kanji
// numerals with units, with the default settings and with all reading forms.
#include <gtest/gtest.h>

#include "vrdic_support.h"

namespace t_special_vrdic_num_test {

struct Row {
  const char *notation;
  int status;
  int covered;
  std::vector<std::string> records;  // "reading grammar id"
};

void Check(const Row &row, QVRevDictionary &dic, bool utf16) {
  SCOPED_TRACE(row.notation);
  vrdic::List l(row.notation);
  EXPECT_EQ(dic.FindRecordsAppend(&l.list), row.status);
  EXPECT_EQ(vrdic::Records(l.list, utf16), row.records);
  EXPECT_EQ(vrdic::CheckRecords(l.list, row.covered), "");
  // The check alone answers the same and writes nothing.
  vrdic::List c(row.notation, 0x8008);
  EXPECT_EQ(dic.FindRecordsAppend(&c.list), row.status);
  EXPECT_EQ(c.list.GetCount(), 0u);
}

void Check(const Row &row) {
  QVRevDictionary dic;
  Check(row, dic, false);
}

TEST(VRevDictionary, KanjiNumeralsReadAsNumerals) {
  const Row rows[] = {
      // Positional kanji: the number.
      {"二〇一二", 211, 4, {"にせんじゅうに CB06 10"}},
      {"一〇〇", 211, 3, {"ひゃく CB0E 10", "ひゃっ CC0F 10"}},
      // Two adjacent digits: the pair first, then the number.
      {"二三", 211, 2, {"にさん CB07 10", "にじゅうさん CB07 10"}},
      {"四五", 211, 2, {"しご CB0C 10", "よんじゅうご CB0C 10"}},
      // A leading 〇 is read alone; a lone 〇 reads ぜろ.
      {"〇一", 0, 1, {"ぜろ CB02 10"}},
      {"〇", 211, 1, {"ぜろ CB02 10"}},
      // Kanji numerals with units: each kanji's word chosen by its neighbours.
      {"三百", 211, 2, {"さんびゃく CB0E 10", "さんびゃっ CC0F 10"}},
      {"六百", 211, 2, {"ろっぴゃく CB0E 10", "ろっぴゃっ CC0F 10"}},
      {"八千", 211, 2, {"はっせん CB1B 10"}},
      {"参千", 211, 2, {"さんぜん CB1B 10"}},
      {"二十三", 211, 3, {"にじゅうさん CB07 10"}},
      {"二十", 211, 2, {"にじゅう CB18 10", "にじゅっ CC19 10", "にじっ CC19 10"}},
      {"一万二千", 211, 4, {"いちまんにせん CB1B 10"}},
      {"一千", 211, 2, {"いっせん CB1B 10"}},
      {"一", 211, 1, {"いち CB03 10", "いっ CC04 10", "ひと CC05 10"}},
      {"三", 211, 1, {"さん CB07 10", "み CC08 10"}},
      {"九", 211, 1, {"きゅう CB16 10", "く CB17 10"}},
      {"四", 211, 1, {"よん CB09 10", "し CB0B 10", "よ CC0A 10"}},
      {"十", 211, 1, {"じゅう CB18 10", "じゅっ CC19 10", "じっ CC19 10"}},
      // A pair before a unit; approximate words: only the numeral reading.
      {"二三百", 211, 3, {"にさんびゃく CB0E 10"}},
      {"四五十", 211, 3, {"しごじゅう CB18 10"}},
      {"数千", 211, 2, {"すうせん CB1B 10"}},
      // The walk stops at a kanji outside the table or a word that may not follow.
      {"三百円", 0, 2, {"さんびゃく CB0E 10", "さんびゃっ CC0F 10"}},
      {"十百", 0, 1, {"じゅう CB18 10", "じゅっ CC19 10", "じっ CC19 10"}},
      {"漢", 212, 0, {}},
      {"万", 212, 0, {}},  // a big unit cannot begin a numeral
  };
  for (const Row &row : rows) Check(row);
}

TEST(VRevDictionary, DigitNotationsReadAsDigits) {
  const Row rows[] = {
      {"23", 211, 2, {"２３ 4D 20"}},
      {"1,000", 211, 5, {"１０００ 4D 20"}},
      {"1,00", 211, 4, {"１００ 4D 20"}},
      {"3.05", 211, 4, {"３．０５ 4D 20"}},
      {"１２３４５６７８９０１２３４５６", 0, 16, {"１２３４５６７８９０１２３４５６ 4D 20"}},
      // Digits with unit kanji: the digit-mix readings, both passes.
      {"3万", 211, 2, {"３まん CB1B 80", "３まん CB1B 80"}},
      {"12万", 211, 3, {"１２まん CB1B 80", "１２まん CB1B 80"}},
      {"3万5000", 0, 6, {"３まん５０００ 4D 80", "３まん５せん CB1B 80"}},
      {"3千万", 211, 3, {"３０００まん CB1B 80", "３ぜんまん CB1B 80"}},
      {"3百", 211, 2, {"３びゃく CB0E 80", "３びゃっ CC0F 80"}},
      // Where the scan stops.
      {"3万円", 0, 2, {"３まん CB1B 80", "３まん CB1B 80"}},
      {"3十", 0, 1, {"３ 4D 20"}},           // 十 ends the scan
      {"1,0000円", 0, 6, {"１００００ 4D 20"}},  // the last group may have any length
      {"1234,567", 0, 4, {"１２３４ 4D 20"}},    // a first group of more than 3 digits
      {"3.5,000", 0, 3, {"３．５ 4D 20"}},       // no comma after the point
      {"12万35000", 0, 3, {"１２まん CB1B 80", "１２まん CB1B 80"}},  // 5 digits below 万
      // A long grouped number followed by text is read whole.
      {"1,000,000,000,000,000,000,000円", 0, 29, {"１０００００００００００００００００００００ 4D 20"}},
      // Refused notations.
      {"1,00,000", 212, 0, {}},
      {"12.05", 212, 0, {}},
      {"12345678901234567", 212, 0, {}},
      {"3.123456789", 212, 0, {}},
  };
  for (const Row &row : rows) Check(row);
}

TEST(VRevDictionary, AllReadingsProperty) {
  const Row rows[] = {
      {"23", 211, 2, {"２３ 4D 20", "23 4D 40", "２３ 4D 80", "23 4D 100", "にじゅうさん CB07 10"}},
      {"3万", 211, 2,
       {"３まん CB1B 80", "３まん CB1B 80", "3まん CB1B 100", "3まん CB1B 100", "３００００ 4D 20", "30000 4D 40",
        "さんまん CB1B 10"}},
      {"3.05", 211, 4, {"３．０５ 4D 20", "3.05 4D 40"}},
      {"二三", 211, 2,
       {"にさん CB07 10", "にじゅうさん CB07 10", "２３ 4D 80", "23 4D 100", "２３ 4D 20", "23 4D 40"}},
      {"三百", 211, 2,
       {"さんびゃく CB0E 10", "さんびゃっ CC0F 10", "３びゃく CB0E 80", "３びゃっ CC0F 80", "3びゃく CB0E 100",
        "3びゃっ CC0F 100", "３００ 4D 20", "300 4D 40"}},
      {"数千", 211, 2, {"すうせん CB1B 10"}},
      {"0", 211, 1, {"０ 4D 20", "0 4D 40", "０ 4D 80", "0 4D 100", "ぜろ CB02 10"}},
  };
  // Every reading form, the readings written in UTF-16 so that the widths show.
  QVRevDictionary dic;
  const uint16_t one = 1, utf16 = 5;
  const uint32_t mask = 0x7F;
  ASSERT_EQ(dic.SetProperty(QVRevDictionary::P_ALLYOMI, &one, sizeof one), QS_Success);
  ASSERT_EQ(dic.SetProperty(QVRevDictionary::P_MASK, &mask, sizeof mask), QS_Success);
  ASSERT_EQ(dic.SetProperty(QVRevDictionary::P_YOMICODE, &utf16, sizeof utf16), QS_Success);
  for (const Row &row : rows) Check(row, dic, true);
}

}  // namespace
