// Reverse generated dictionary: letters, properties, reading codes, the entry points and the
// failures that append nothing.
#include <gtest/gtest.h>

#include <string>

#include "vrdic_support.h"

namespace t_special_vrdic_front_test {

using vrdic::Records;

std::vector<std::string> Find(QVRevDictionary &dic, const std::string &notation, QELStatus *status = nullptr,
                              bool utf16 = false) {
  vrdic::List l(notation);
  const QELStatus st = dic.FindRecordsAppend(&l.list);
  if (status) *status = st;
  return Records(l.list, utf16);
}

TEST(VRevFront, LettersReadInFullWidth) {
  QVRevDictionary dic;
  QELStatus st;
  EXPECT_EQ(Find(dic, "abc", &st), std::vector<std::string>{"ａｂｃ 4E 200"});
  EXPECT_EQ(st, 211);
  // A run followed by more text; the run covers only the letters.
  vrdic::List l("abc1");
  EXPECT_EQ(dic.FindRecordsAppend(&l.list), 0);
  EXPECT_EQ(vrdic::CheckRecords(l.list, 3), "");
  // Latin letters of other blocks in the run refuse the notation.
  EXPECT_TRUE(Find(dic, "café", &st).empty());
  EXPECT_EQ(st, 212);
  EXPECT_TRUE(Find(dic, "Ångström", &st).empty());
  EXPECT_EQ(st, 212);
  EXPECT_EQ(Find(dic, "ab×c", &st), std::vector<std::string>{"ａｂ 4E 200"});  // × is no letter
  EXPECT_EQ(st, 0);
  // 32 letters are whole; a longer run is written all the same but answers 212.
  EXPECT_EQ(Find(dic, std::string(32, 'a'), &st).size(), 1u);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(Find(dic, std::string(40, 'a'), &st).size(), 1u);
  EXPECT_EQ(st, 212);
  // Both widths, written in UTF-8 and in UTF-16.
  const uint32_t mask = QVRevDictionary::M_FULLALPHA | QVRevDictionary::M_HALFALPHA;
  ASSERT_EQ(dic.SetProperty(QVRevDictionary::P_MASK, &mask, sizeof mask), QS_Success);
  uint16_t code = 5;
  ASSERT_EQ(dic.SetProperty(QVRevDictionary::P_YOMICODE, &code, sizeof code), QS_Success);
  EXPECT_EQ(Find(dic, "ｘｙ", &st, true), (std::vector<std::string>{"ｘｙ 4E 200", "xy 4E 400"}));
  code = 6;
  ASSERT_EQ(dic.SetProperty(QVRevDictionary::P_YOMICODE, &code, sizeof code), QS_Success);
  vrdic::List u("Ab");
  EXPECT_EQ(dic.FindRecordsAppend(&u.list), 211);
  ASSERT_EQ(u.list.GetCount(), 2u);
  QRecord *half = u.list.GetRecord(2);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(half->GetHyoki()), half->GetHyokiLen()), "Ab");
}

TEST(VRevFront, ReadingCodes) {
  QVRevDictionary dic;
  uint16_t code = 3;  // Shift_JIS
  ASSERT_EQ(dic.SetProperty(QVRevDictionary::P_YOMICODE, &code, sizeof code), QS_Success);
  vrdic::List l("三百");
  EXPECT_EQ(dic.FindRecordsAppend(&l.list), 211);
  ASSERT_EQ(l.list.GetCount(), 2u);
  const std::string sjis = "\x82\xB3\x82\xF1\x82\xD1\x82\xE1\x82\xAD";  // さんびゃく
  QRecord *r = l.list.GetFirst();
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r->GetHyoki()), r->GetHyokiLen()), sjis);
  // Numerals have no UTF-8 form, and other codes write nothing: nothing is appended.
  for (uint16_t none : {uint16_t{6}, uint16_t{9}}) {
    ASSERT_EQ(dic.SetProperty(QVRevDictionary::P_YOMICODE, &none, sizeof none), QS_Success);
    QELStatus st;
    EXPECT_TRUE(Find(dic, "三百", &st).empty());
    EXPECT_EQ(st, 212);
    EXPECT_TRUE(Find(dic, "1,000", &st).empty());
    EXPECT_EQ(st, 212);
  }
  // A mask without any form of the notation: no entry.
  QVRevDictionary plain;
  const uint32_t letters = QVRevDictionary::M_FULLALPHA;
  ASSERT_EQ(plain.SetProperty(QVRevDictionary::P_MASK, &letters, sizeof letters), QS_Success);
  QELStatus st;
  EXPECT_TRUE(Find(plain, "23", &st).empty());
  EXPECT_EQ(st, 212);
}

TEST(VRevFront, Properties) {
  QVRevDictionary dic;
  uint16_t v16 = 0;
  uint32_t v32 = 0;
  EXPECT_EQ(dic.GetProperty(QVRevDictionary::P_INCODE, &v16, sizeof v16), QS_Success);
  EXPECT_EQ(v16, 5);
  EXPECT_EQ(dic.GetProperty(QVRevDictionary::P_YOMICODE, &v16, sizeof v16), QS_Success);
  EXPECT_EQ(v16, 0);
  EXPECT_EQ(dic.GetProperty(QVRevDictionary::P_MASK, &v32, sizeof v32), QS_Success);
  EXPECT_EQ(v32, 0x2Bu);
  EXPECT_EQ(dic.GetProperty(QVRevDictionary::P_ALLYOMI, &v16, sizeof v16), QS_Success);
  EXPECT_EQ(v16, 0);
  EXPECT_EQ(dic.SetProperty(0, &v16, sizeof v16), QS_Failed);
  EXPECT_EQ(dic.SetProperty(5, &v16, sizeof v16), QS_Failed);
  EXPECT_EQ(dic.SetProperty(QVRevDictionary::P_MASK, nullptr, 4), QS_Failed);
  EXPECT_EQ(dic.SetProperty(QVRevDictionary::P_MASK, &v32, 0), QS_Failed);
  EXPECT_EQ(dic.SetProperty(QVRevDictionary::P_MASK, &v16, sizeof v16), QS_Failed);  // too small
  EXPECT_EQ(dic.GetProperty(9, &v16, sizeof v16), QS_Failed);
}

TEST(VRevFront, EntryPoints) {
  QNlpVrtlDic dic;
  const std::u16string kan = vdic::U("二〇一二");
  EXPECT_EQ(dic.FindCheck(0x8003, vdic::W(kan)), 211);
  EXPECT_EQ(dic.GetStatus(), 211);
  EXPECT_EQ(dic.GetKeyLen(), 4);
  QRecList *list = dic.FindRecords(0x8003, vdic::W(kan));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Records(*list), std::vector<std::string>{"にせんじゅうに CB06 10"});
  delete list;
  const std::u16string none = vdic::U("漢字");
  EXPECT_EQ(dic.FindRecords(0x8003, vdic::W(none)), nullptr);
  EXPECT_EQ(dic.GetStatus(), 212);
  EXPECT_EQ(dic.FindCheck(0x8003, static_cast<const uint16_t *>(nullptr)), QS_BadArgument);

  // Byte notations in the input code.
  const uint16_t utf8 = 6;
  ASSERT_EQ(dic.SetProperty(QVRevDictionary::P_INCODE, &utf8, sizeof utf8), QS_Success);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>("三百円");
  EXPECT_EQ(dic.FindCheck(0x8003, bytes), 0);
  list = dic.FindRecords(0x8003, bytes);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 2u);
  delete list;
  const uint8_t bad[] = {0xFF, 0xFE, 0};  // no UTF-8: answered, not asserted
  EXPECT_EQ(dic.FindCheck(0x8003, bad), 212);
  EXPECT_EQ(dic.FindRecords(0x8003, bad), nullptr);

  // A list that already holds records keeps them; the new entry joins by length.
  vrdic::List l("1,000");
  const uint8_t entry[] = {7, 1, 0, 0, 0, 0, 0, 0x30};
  ASSERT_EQ(l.list.AddDataW(3, 2, entry, sizeof entry), QS_Success);
  EXPECT_EQ(dic.FindRecordsAppend(&l.list), 211);
  EXPECT_EQ(l.list.GetCount(), 2u);
  EXPECT_EQ(l.list.GetFirst()->GetKeyLen(), 5);
  QRecList empty;
  EXPECT_EQ(dic.FindRecordsAppend(&empty), QS_BadArgument);
  EXPECT_EQ(dic.FindRecordsAppend(nullptr), QS_BadArgument);
}

}  // namespace
