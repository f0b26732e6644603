// Numeral readings: entries per word boundary, their notations, grammar and statuses.
#include <gtest/gtest.h>

#include "qelnumdic.h"
#include "vdic_rows.h"
#include "vdic_support.h"

namespace t_special_vdic_num_test {

using vdic::Entries;
using vdic::List;
using vdic::Row;

const Row kRows[] = {
    {"にじゅうさん", 211,
     {"6 19 CB07: 二十三 二三 弐拾参 弐参 ２３ 23 ２３ 23 ２３ 23",
      "4 19 CB18: 二十 二〇 弐拾 弐〇 ２０ 20 ２０ 20 ２０ 20",
      "1 19 CB06: 二 二 弐 弐 ２ 2 ２ 2 ２ 2"}},
    // The key ends inside じゅう: only に is written.
    {"にじゅ", 0, {"1 19 CB06: 二 二 弐 弐 ２ 2 ２ 2 ２ 2"}},
    // A bare big unit: word-by-word forms only, and the scan stops.
    {"まん", 211, {"2 19 CB1B: 万 萬"}},
    {"まんいち", 0, {"2 19 CB1B: 万 萬"}},
    // Two or three hundred: after the pair only word-by-word forms.
    {"にさんびゃく", 211,
     {"6 19 CB0E: 二三百 弐参百", "3 19 CB07: 二三 弐参", "1 19 CB06: 二 二 弐 弐 ２ 2 ２ 2 ２ 2"}},
    {"にさんご", 0, {"3 19 CB07: 二三 弐参", "1 19 CB06: 二 二 弐 弐 ２ 2 ２ 2 ２ 2"}},
    // 百 may not follow 十; 億 may not follow 万.
    {"じゅうひゃく", 0, {"3 19 CB18: 十 一〇 拾 壱〇 １０ 10 １０ 10 １０ 10"}},
    {"いちまんおく", 0,
     {"4 19 CB1B: 一万 一〇〇〇〇 壱萬 壱〇〇〇〇 １００００ 10000 １万 1万 １０，０００ 10,000",
      "2 19 CB03: 一 一 壱 壱 １ 1 １ 1 １ 1"}},
    {"さんびゃく", 211,
     {"5 19 CB0E: 三百 三〇〇 参百 参〇〇 ３００ 300 ３００ 300 ３００ 300",
      "2 19 CB07: 三 三 参 参 ３ 3 ３ 3 ３ 3"}},
    {"ごびゃく", 0, {"1 19 CB0C: 五 五 五 五 ５ 5 ５ 5 ５ 5"}},
    {"はっぴゃく", 211,
     {"5 19 CB0E: 八百 八〇〇 八百 八〇〇 ８００ 800 ８００ 800 ８００ 800",
      "2 19 CC14: 八 八 八 八 ８ 8 ８ 8 ８ 8"}},
    {"ろっぴゃく", 211,
     {"5 19 CB0E: 六百 六〇〇 六百 六〇〇 ６００ 600 ６００ 600 ６００ 600",
      "2 19 CC0F: 六 六 六 六 ６ 6 ６ 6 ６ 6"}},
    // Zero: nothing may follow.
    {"ぜろ", 211, {"2 19 CB02: 〇 〇 零 〇 ０ 0 ０ 0 ０ 0"}},
    {"れい", 211, {"2 19 CB01: 〇 〇 零 〇 ０ 0 ０ 0 ０ 0"}},
    {"ぜろいち", 0, {"2 19 CB02: 〇 〇 零 〇 ０ 0 ０ 0 ０ 0"}},
    {"いちおくにせんまん", 211,
     {"9 19 CB1B: 一億二千万 一二〇〇〇〇〇〇〇 壱億弐千萬 壱弐〇〇〇〇〇〇〇 １２０００００００ 120000000 "
      "１億２０００万 1億2000万 １２０，０００，０００ 120,000,000",
      "7 19 CB1B: 一億二千 一〇〇〇〇二〇〇〇 壱億弐千 壱〇〇〇〇弐〇〇〇 １００００２０００ 100002000 "
      "１億２０００ 1億2000 １００，００２，０００ 100,002,000",
      "5 19 CB06: 一億二 一〇〇〇〇〇〇〇二 壱億弐 壱〇〇〇〇〇〇〇弐 １０００００００２ 100000002 "
      "１億２ 1億2 １００，０００，００２ 100,000,002",
      "4 19 CB1C: 一億 一〇〇〇〇〇〇〇〇 壱億 壱〇〇〇〇〇〇〇〇 １００００００００ 100000000 "
      "１億 1億 １００，０００，０００ 100,000,000",
      "2 19 CB03: 一 一 壱 壱 １ 1 １ 1 １ 1"}},
    // Approximate words: word-by-word forms only.
    {"すうせん", 211, {"4 19 CB1B: 数千 数千", "2 19 CC1E: 数 数"}},
    {"いっせん", 211,
     {"4 19 CB1B: 一千 一〇〇〇 壱千 壱〇〇〇 １０００ 1000 １０００ 1000 １，０００ 1,000",
      "2 19 CC04: 一 一 壱 壱 １ 1 １ 1 １ 1"}},
    {"ここのつ", 0, {"3 19 CC28: 九 九 九 九 ９ 9 ９ 9 ９ 9"}},
    // Nothing: katakana, an unknown word, a word that cannot begin a numeral.
    {"ニジュウ", 212, {}},
    {"あいう", 212, {}},
    {"", 212, {}},
};

TEST(NumDictionary, ReadingsGiveTheirEntries) {
  vdic::ExpectRows(kRows, [](List &l) { return QNumDictionary().Find(3, vdic::W(l.key), &l.list); });
}

TEST(NumDictionary, CheckOnlyAnswersWithoutWriting) {
  const struct {
    const char *reading;
    int status;
  } rows[] = {{"にじゅ", 211}, {"にじゅうさん", 211}, {"まんいち", 0}, {"ニ", 212}, {"にさんご", 0}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.reading);
    List l(row.reading);
    QNumDictionary dic;
    EXPECT_EQ(dic.Find(0x08, vdic::W(l.key), &l.list), row.status);
    EXPECT_EQ(l.list.GetCount(), 0u);
  }
}

TEST(NumDictionary, WordIdsCarryWordsCountAndKind) {
  List l("にじゅうさん");
  QNumDictionary dic;
  ASSERT_EQ(dic.Find(3, vdic::W(l.key), &l.list), 211);
  std::vector<uint32_t> ids = vdic::Ids(l.list);
  ASSERT_EQ(ids.size(), 30u);
  // に 2, じゅう 10, さん 3; three words; kinds 1 to 10.
  for (uint32_t k = 1; k <= 10; ++k) EXPECT_EQ(ids[k - 1], 0x2A3u << 8 | 0x30 | k);
  EXPECT_EQ(ids[29], 0x2u << 8 | 0x10 | 10);

  List bare("まん");
  ASSERT_EQ(dic.Find(3, vdic::W(bare.key), &bare.list), 211);
  EXPECT_EQ(vdic::Ids(bare.list), (std::vector<uint32_t>{0xD11, 0xD13}));
}

TEST(NumDictionary, MaskAndCodeSelectTheNotations) {
  QNumDictionary dic;
  dic.m_Mask = QNumDictionary::M_ASCII | QNumDictionary::M_KANJI;
  List l("にじゅうさん");
  ASSERT_EQ(dic.Find(3, vdic::W(l.key), &l.list), 211);
  EXPECT_EQ(Entries(l.list)[0], "6 19 CB07: 二十三 23");

  // Shift_JIS notations.
  dic.m_Code = 3;
  List sjis("にじゅうさん");
  ASSERT_EQ(dic.Find(3, vdic::W(sjis.key), &sjis.list), 211);
  QRecord *first = sjis.list.GetFirst();
  EXPECT_EQ(vdic::Hex(first->GetHyoki(), first->GetHyokiLen()), "93F18F5C8E4F");
  EXPECT_EQ(vdic::Hex(first->GetNext()->GetHyoki(), first->GetNext()->GetHyokiLen()), "3233");

  // A code without notations makes every entry empty: nothing is found.
  dic.m_Code = 6;
  List none("にじゅうさん");
  EXPECT_EQ(dic.Find(3, vdic::W(none.key), &none.list), 212);
  EXPECT_EQ(none.list.GetCount(), 0u);
}

}  // namespace
