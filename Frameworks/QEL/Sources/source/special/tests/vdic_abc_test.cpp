// Alphabet readings: letter forms, the covered run and the answers for long runs.
#include <gtest/gtest.h>

#include "qelabcdic.h"
#include "vdic_support.h"

namespace t_special_vdic_abc_test {

using vdic::Entries;
using vdic::List;

std::string Letters(int n, char c = 'a') { return std::string(static_cast<size_t>(n), c); }

// An empty entries list means the notations are not compared; the other checks of the loop still
// run.
struct Row {
  std::string reading;
  int status;
  int checkStatus;  // answer of a check-only call
  std::vector<std::string> entries;
};

// In the short rows 211 answers letters that reach the end of the reading, 0 letters with
// something after them, and 212 a reading that gives no entry.
TEST(AbcDictionary, ReadingsGiveTheirEntries) {
  const std::string a40 = Letters(40);
  const Row rows[] = {
      {"abc", 211, 211, {"3 17 4E: ａｂｃ abc ＡＢＣ ABC ａｂｃ abc Ａｂｃ Abc"}},
      {"aBc", 211, 211, {"3 17 4E: ａＢｃ aBc ＡＢＣ ABC ａｂｃ abc Ａｂｃ Abc"}},
      {"x", 211, 211, {"1 17 4E: ｘ x Ｘ X ｘ x"}},
      {"ｘｙ", 211, 211, {"2 17 4E: ｘｙ xy ＸＹ XY ｘｙ xy Ｘｙ Xy"}},
      {"abc1", 0, 0, {"3 17 4E: ａｂｃ abc ＡＢＣ ABC ａｂｃ abc Ａｂｃ Abc"}},
      {"abcあ", 0, 0, {"3 17 4E: ａｂｃ abc ＡＢＣ ABC ａｂｃ abc Ａｂｃ Abc"}},
      // Long runs: the entry written stands, so the answer is 0; a check answers 212.
      {Letters(31), 211, 211, {}},
      {Letters(32), 0, 0, {}},
      {a40, 0, 212, {}},
      {Letters(33) + "1", 0, 212, {}},
      {Letters(70), 0, 212, {}},
      {"1abc", 212, 212, {}},
      {"é", 212, 212, {}},
      {"あ", 212, 212, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.reading);
    List l(row.reading);
    QAbcDictionary dic;
    EXPECT_EQ(dic.Find(3, vdic::W(l.key), &l.list), row.status);
    if (!row.entries.empty()) {
      EXPECT_EQ(Entries(l.list), row.entries);
    }
    EXPECT_EQ(vdic::CheckWellFormed(l.list), "");
    if (row.status != 212) {
      // One entry covering the run (at most 64 letters).
      ASSERT_GT(l.list.GetCount(), 0u);
      size_t run = 0;
      // OR with 0x20 folds case, so 'A' (0x41) counts as 'a' (0x61). The limit of 64 makes 64 the
      // expected key length of the 70-letter row.
      while (run < l.key.size() && run < 64 && ((l.key[run] | 0x20) >= u'a' && (l.key[run] | 0x20) <= u'z'))
        ++run;
      // The count above knows ASCII letters only, so it would be 0 for a full-width reading such
      // as ｘｙ.
      if (l.key[0] < 0x80) {
        EXPECT_EQ(l.list.GetFirst()->GetKeyLen(), run);
      }
    } else {
      EXPECT_EQ(l.list.GetCount(), 0u);
    }
    // A fresh list, so that the zero count below shows that the check itself adds nothing.
    List c(row.reading);
    EXPECT_EQ(dic.Find(0x08, vdic::W(c.key), &c.list), row.checkStatus);
    EXPECT_EQ(c.list.GetCount(), 0u);
  }
}

// One dictionary object serves the whole test, so m_Mask and m_Code set in one step stay in force
// for the later ones.
TEST(AbcDictionary, IdsMaskAndCode) {
  QAbcDictionary dic;
  List l("abc");
  ASSERT_EQ(dic.Find(3, vdic::W(l.key), &l.list), 211);
  EXPECT_EQ(vdic::Ids(l.list), (std::vector<uint32_t>{0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800}));

  dic.m_Mask = QAbcDictionary::M_HALFUPPER | QAbcDictionary::M_HALFCAP;
  List masked("abc");
  ASSERT_EQ(dic.Find(3, vdic::W(masked.key), &masked.list), 211);
  EXPECT_EQ(Entries(masked.list), (std::vector<std::string>{"3 17 4E: ABC Abc"}));

  // Only capitalised forms for one letter: nothing to write.
  dic.m_Mask = QAbcDictionary::M_FULLCAP | QAbcDictionary::M_HALFCAP;
  // One letter has no capitalised form of its own: the row for x above lists six notations where
  // abc has eight.
  List one("x");
  EXPECT_EQ(dic.Find(3, vdic::W(one.key), &one.list), 212);

  dic.m_Mask = 0;
  List none("abc");
  EXPECT_EQ(dic.Find(3, vdic::W(none.key), &none.list), 212);
  EXPECT_EQ(none.list.GetCount(), 0u);

  // UTF-8 and Shift_JIS notations.
  dic.m_Mask = QAbcDictionary::M_FULL | QAbcDictionary::M_HALF;
  // The mask is down to two forms here, so the list holds just the full-width and the half-width
  // record, in that order.
  dic.m_Code = 6;
  List utf("abc");
  EXPECT_EQ(dic.Find(3, vdic::W(utf.key), &utf.list), 211);
  ASSERT_EQ(utf.list.GetCount(), 2u);
  QRecord *r = utf.list.GetFirst();
  // A full-width letter takes three bytes in UTF-8 (ａ is EF BD 81) and two in Shift_JIS (82 81); a
  // half-width one takes a single byte.
  EXPECT_EQ(vdic::Hex(r->GetHyoki(), r->GetHyokiLen()), "EFBD81EFBD82EFBD83");
  EXPECT_EQ(vdic::Hex(r->GetNext()->GetHyoki(), r->GetNext()->GetHyokiLen()), "616263");
  dic.m_Code = 3;
  List sjis("abc");
  EXPECT_EQ(dic.Find(3, vdic::W(sjis.key), &sjis.list), 211);
  ASSERT_EQ(sjis.list.GetCount(), 2u);
  r = sjis.list.GetFirst();
  EXPECT_EQ(vdic::Hex(r->GetHyoki(), r->GetHyokiLen()), "828182828283");

  // A code without notations writes nothing and answers as for the run.
  dic.m_Code = 9;
  List none9("abc");
  // Unlike the zero mask, which answers 212, this leaves the status at 211 although the list stays
  // empty.
  EXPECT_EQ(dic.Find(3, vdic::W(none9.key), &none9.list), 211);
  EXPECT_EQ(none9.list.GetCount(), 0u);
}

}  // namespace
