// Punctuation, dashes, arrows and number forms.
#include <gtest/gtest.h>

#include "qelpunct.h"
#include "vdic_rows.h"
#include "vdic_support.h"

namespace t_special_vdic_punct_test {

using vdic::Entries;
using vdic::List;
using vdic::Row;

// The typed mark leads its entry, followed by its other width and then the other mark, first in
// the typed width. So "," gives , ， ､ 、. Three stops also give the ellipsis and code byte 0, while
// two give only the single-stop entry. These rows expect 0 even when the entry covers the whole
// key.
TEST(PunctDic, CommasAndStopsGetTheirForms) {
  const Row rows[] = {
      {"、", 0, {"1 31 67: 、 ､ ， ,"}},
      {",", 0, {"1 31 67: , ， ､ 、"}},
      {"，です", 0, {"1 31 67: ， , 、 ､"}},
      {"。", 0, {"1 31 68: 。 ｡ ． ."}},
      {"...", 0, {"3 31 6C: …", "3 31 68: #0", "1 31 68: . ． ｡ 。"}},
      {"。。。", 0, {"3 31 6C: …", "3 31 68: #0", "1 31 68: 。 ｡ ． ."}},
      {"..", 0, {"1 31 68: . ． ｡ 。"}},
      {"a", 212, {}},
      {"ー", 212, {}},
  };
  // The dictionary is a temporary built for each row, so nothing carries over between readings;
  // the key comes from the list itself.
  vdic::ExpectRows(rows, [](List &l) { return QPunctDic().FindRecords(&l.list); });
  List comma(",");
  QPunctDic().FindRecords(&comma.list);
  // The low digit names the form (1 、, 2 ，, 3 ､, 4 ,) and the next digit depends on the typed
  // mark: 3 for "," and 1 for "、". Reordering the forms therefore reorders the ids.
  EXPECT_EQ(vdic::Ids(comma.list), (std::vector<uint32_t>{0x34, 0x32, 0x33, 0x31}));
  List ten("、");
  QPunctDic().FindRecords(&ten.list);
  EXPECT_EQ(vdic::Ids(ten.list), (std::vector<uint32_t>{0x11, 0x13, 0x12, 0x14}));
}

TEST(KigouDic, DashesArrowsAndNumberForms) {
  // A separate row type is needed because flag selects the searches and mask the forms they may
  // write.
  const struct {
    const char *reading;
    uint32_t flag;
    uint32_t mask;
    int status;
    std::vector<std::string> entries;
  } rows[] = {
      {"ー>", 0x400, ~0u, 211, {"2 21 64: →", "2 21 6C: #0 −> ->", "1 21 6C: ー − ｰ - 〜 – — ―"}},
      {"−＞", 0x400, ~0u, 211, {"2 21 64: →", "2 21 6C: #0 ->", "1 21 6C: ー − ｰ - 〜 – — ―"}},
      {"<ー", 0x400, ~0u, 211, {"2 21 64: ←", "2 21 6C: #0 <−"}},
      {"＜ーです", 0x400, ~0u, 0, {"2 21 64: ←", "2 21 6C: #0 ＜− <-"}},
      {"-", 0x400, ~0u, 211, {"1 21 6C: ｰ - ー − 〜 – — ―"}},
      {"ーー", 0x400, ~0u, 0, {"1 21 6C: ー − ｰ - 〜 – — ―"}},
      {"ー>", 0x400, 0x1, 211, {"2 21 64: →", "2 21 6C: #0 −> ->"}},
      {"ー>", 0x400, 0x2, 0, {"1 21 6C: ー − ｰ - 〜 – — ―"}},
      {"->", 0x400, 0x1, 212, {}},
      // Number forms.
      {"12", 0x10, ~0u, 211, {"2 21 64: Ⅻ ⅻ ⑫ ⓬ ⒓ ⑿"}},
      {"１２", 0x20, ~0u, 211, {"2 21 64: Ⅻ ⅻ ⑫ ⓬ ⒓ ⑿"}},
      {"0", 0x10, ~0u, 211, {"1 21 64: ⓪ ⓿"}},
      {"35番", 0x10, ~0u, 0, {"2 21 6C: ㉟"}},
      {"50", 0x10, 0x8, 211, {"2 21 6C: ㊿"}},
      {"12", 0x10, 0x4, 211, {"2 21 64: Ⅻ ⅻ"}},
      {"05", 0x10, ~0u, 212, {}},
      {"51", 0x10, ~0u, 212, {}},
      {"100001", 0x10, ~0u, 212, {}},
      {"12", 0x10, 0x3, 212, {}},
      {"じゅうご", 0x10, ~0u, 211, {"4 21 64: ⑮ ⓯ ⒖ ⒂", "3 21 64: Ⅹ ⅹ ⑩ ❿ ⓾ ⒑ ⑽"}},
      {"にじゅうさん", 0x10, ~0u, 211,
       {"6 21 6C: ㉓", "4 21 64: ⑳ ⓴ ⒛ ⒇", "1 21 64: Ⅱ ⅱ ② ❷ ⓶ ⒉ ⑵"}},
      {"いちじゅう", 0x10, ~0u, 0, {"2 21 64: Ⅰ ⅰ ① ❶ ⓵ ⒈ ⑴"}},
      {"ぜろいち", 0x10, ~0u, 0, {"2 21 64: ⓪ ⓿"}},
      // しち is seven, and く is nine as the last word.
      {"しち", 0x10, ~0u, 211, {"2 21 64: Ⅶ ⅶ ⑦ ❼ ⓻ ⒎ ⑺"}},
      {"じゅうく", 0x10, ~0u, 211, {"4 21 64: ⑲ ⓳ ⒚ ⒆", "3 21 64: Ⅹ ⅹ ⑩ ❿ ⓾ ⒑ ⑽"}},
      {"くじ", 0x10, ~0u, 212, {}},
      {"し", 0x10, ~0u, 211, {"1 21 64: Ⅳ ⅳ ④ ❹ ⓸ ⒋ ⑷"}},
      // Both searches: the whole-key answer of either is kept.
      {"1", 0x430, ~0u, 211, {"1 21 64: Ⅰ ⅰ ① ❶ ⓵ ⒈ ⑴"}},
      {"ー>", 0x430, ~0u, 211, {"2 21 64: →", "2 21 6C: #0 −> ->", "1 21 6C: ー − ｰ - 〜 – — ―"}},
      {"ー>", 0x40, ~0u, 212, {}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.reading);
    List l(row.reading);
    QKigouDic dic;
    dic.m_Flag = row.flag;
    // The mask can change the status too: for "ー>", 0x1 keeps the two-character arrows and answers
    // 211, while 0x2 leaves only the dashes, which cover one character of two, and answers 0.
    dic.m_Mask = row.mask;
    EXPECT_EQ(dic.FindRecords(&l.list), row.status);
    EXPECT_EQ(Entries(l.list), row.entries);
    EXPECT_EQ(vdic::CheckWellFormed(l.list), "");
  }
}

TEST(KigouDic, RecordsCarryIdsAndGuidance) {
  QKigouDic dic;
  dic.m_Flag = 0x10;
  List l("12");
  ASSERT_EQ(dic.FindRecords(&l.list), 211);
  // Id 149 is skipped: it falls where the numbers up to ten have their double-circled form, which
  // 12 lacks.
  EXPECT_EQ(vdic::Ids(l.list), (std::vector<uint32_t>{145, 146, 147, 148, 150, 151}));
  uint8_t yudo[8];
  uint16_t len = 0;
  ASSERT_EQ(l.list.GetData(1, QRI_YudoLen, &len, 2), 0);
  ASSERT_EQ(len, 4);
  ASSERT_EQ(l.list.GetData(1, QRI_Yudo, yudo, sizeof yudo), 0);
  EXPECT_EQ(vdic::Hex(yudo, 4), "F003F011");

  // The same object searches again with only its flag changed, so the arrow results must not
  // depend on the number search before.
  dic.m_Flag = 0x400;
  List arrow("ー>");
  ASSERT_EQ(dic.FindRecords(&arrow.list), 211);
  EXPECT_EQ(vdic::Ids(arrow.list), (std::vector<uint32_t>{0x10, 0x80, 0x21, 0x22, 0xA1, 0xB1, 0xA2, 0xB2, 0xD1,
                                                          0xC2, 0xC1, 0xE0}));
  ASSERT_EQ(arrow.list.GetData(1, QRI_Yudo, yudo, sizeof yudo), 0);
  // The buffer still held F003F011, so a match proves that this call wrote it.
  EXPECT_EQ(vdic::Hex(yudo, 4), "F08C806F");
}

}  // namespace
