// The exported QDA functions at their edges: format detection, opening, NULL handles and
// arguments, field reads and their buffer sizes, and the result list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QEL.h"
#include "qda_testutil.h"
#include "qdalib.h"

namespace t_manage_qda_api_test {

using namespace qdatest;
using foreign::AtokKey;
using foreign::AtokOptions;
using foreign::AtokWord;
using foreign::Design;

// One ATOK 14 key かな with a word of two parts of speech and a comment, and one without.
std::string Atok14(const Dir &dir) {
  // Record order matters to the tests below: 仮名 becomes records 1 and 2, one per part of speech,
  // and 叶 becomes record 3, the one without a comment.
  AtokWord two;
  two.notation = u"仮名";
  two.pos = 17;  // 名詞 and 副詞
  two.comment = u"注";
  AtokWord plain;
  plain.notation = u"叶";
  plain.pos = 1;
  AtokOptions o;
  o.design = Design::At14;
  o.version = "ATOK15";
  return dir.Write("a.dic", foreign::WriteAtok({{"\xB6\xC5", {two, plain}}}, o));
}

TEST(QdaOpen, FormatDetection) {
  Dir dir;
  // The copy of 16 bytes takes the 15 characters of the magic plus its terminating NUL. Changing
  // byte 15 below therefore spoils only the NUL, which shows that the terminator is part of the
  // match.
  Bytes sjlp(64, 0);
  std::memcpy(sjlp.data(), "$OXTA_USER_DICT", 16);
  Bytes noNul = sjlp;
  noNul[15] = 'X';
  const struct {
    Bytes bytes;
    QDADicType code;
  } cases[] = {
      {sjlp, 258},
      {noNul, 0},
      {Bytes(sjlp.begin(), sjlp.begin() + 16), 258},  // short files count as zero bytes
      {Bytes(sjlp.begin(), sjlp.begin() + 15), 258},  // the missing NUL counts as zero
      {Bytes(sjlp.begin(), sjlp.begin() + 14), 0},
      {Bytes(), 0},
  };
  for (const auto &c : cases) EXPECT_EQ(QGetDicTypePlus(dir.Write("f", c.bytes).c_str()), c.code);
  EXPECT_EQ(QGetDicTypePlus(nullptr), 0);
  EXPECT_EQ(QGetDicTypePlus(""), 0);
  EXPECT_EQ(QGetDicTypePlus("/nonexistent/file"), 0);
  // SJLP magic on a file too short for its header: refused at open.
  EXPECT_EQ(QDAOpenDictionary(dir.Write("g", sjlp).c_str()), nullptr);
  // Detection looks only at the magic, so these same 64 bytes gave 258 above. A failed open
  // returns no handle to ask, so the reason is read from the engine-wide status.
  EXPECT_EQ(QDMGetStatus(), 31u);
}

TEST(QdaOpen, PathsAndTheEngineStatus) {
  Dir dir;
  const std::string good = Atok14(dir);
  // An empty path counts as a failed open and sets the status, whereas a null path further down
  // returns null and leaves the status as it was. The successful open between them resets 31 to 0,
  // which makes that difference visible.
  EXPECT_EQ(QDAOpenDictionary(""), nullptr);
  EXPECT_EQ(QDMGetStatus(), 31u);
  QDALib *h = QDAOpenDictionary(good.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(QDMGetStatus(), 0u);
  EXPECT_EQ(QDAOpenDictionary(nullptr), nullptr);
  EXPECT_EQ(QDMGetStatus(), 0u);  // unchanged
  EXPECT_EQ(QDAGetStatus(h), 0u);
  EXPECT_EQ(QDAOpenDictionary("/nonexistent/file"), nullptr);
  EXPECT_EQ(QDMGetStatus(), 31u);
  QDACloseDictionary(h);
  EXPECT_EQ(QDACloseDictionary(nullptr), 0);
}

TEST(QdaHandle, NullHandleAnswers) {
  QELUniChar buf[8];
  uint16_t v;
  // The error answer depends on the function: the key and word counts give -1, the type gives 0
  // and the rest give 1. The search count is among the rest, so its 1 here is an error and not one
  // hit.
  EXPECT_EQ(QDAGetStatus(nullptr), 1u);
  EXPECT_EQ(QDAGetDicType(nullptr), 0);
  EXPECT_EQ(QDAGetDicProperty(nullptr, 2, buf, 8), 1);
  EXPECT_EQ(QDAGetKeyCount(nullptr), -1);
  EXPECT_EQ(QDAGetWordCount(nullptr), -1);
  EXPECT_EQ(QDAFindWord(nullptr, W(u"か")), 1);
  EXPECT_EQ(QDANextWord(nullptr), 1);
  EXPECT_EQ(QDAPrevWord(nullptr), 1);
  EXPECT_EQ(QDAGetSearchCount(nullptr), 1);
  EXPECT_EQ(QDAGetWordType(nullptr, 1), 1);
  EXPECT_EQ(QDAGetWordData(nullptr, 1, buf, 8, buf, 8, buf, 8), 1);
  EXPECT_EQ(QDAGetWordComment(nullptr, 1, buf, 8), 1);
  (void)v;
}

TEST(QdaRecords, OneRecordPerPartOfSpeechSharingNotationAndComment) {
  Dir dir;
  QDALib *h = QDAOpenDictionary(Atok14(dir).c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(QDAGetDicType(h), 527);
  ASSERT_EQ(QDAFindWord(h, W(u"かな")), 0);
  // Hits are counted per part of speech, not per word: two for 仮名 plus one for 叶.
  ASSERT_EQ(QDAGetSearchCount(h), 3);
  QELUniChar n[65], p[65], c[65];
  for (uint16_t i = 1; i <= 2; ++i) {
    // A null buffer with size 0 skips that field, here the reading, and the call still succeeds.
    EXPECT_EQ(QDAGetWordData(h, i, nullptr, 0, n, 65, p, 65), 0);
    EXPECT_EQ(S(n), u"仮名");
    EXPECT_EQ(S(p), i == 1 ? u"名詞" : u"副詞");
    EXPECT_EQ(h->GetDataInt(i, 13), i == 1 ? 1 : 14);  // the cursor's code
    EXPECT_EQ(QDAGetWordComment(h, i, c, 65), 0);
    EXPECT_EQ(S(c), u"注");
  }
  // The marker proves that a missing comment still writes an empty string, so a caller never sees
  // the text of the previous record.
  c[0] = 'x';
  EXPECT_EQ(QDAGetWordComment(h, 3, c, 65), QS_NoData);
  EXPECT_EQ(c[0], 0);
  // Lengths of notation (7), part-of-speech name (11), comment (17), reading (3) and their
  // Shift_JIS forms (8, 12, 4).
  const struct {
    // Lengths leave out the terminator and count UTF-16 units or Shift_JIS bytes: 仮名 is 2 in field
    // 7 and 4 in field 8. An absent comment has length 0, not an error.
    uint16_t index, field;
    int32_t value;
  } ints[] = {{1, 7, 2}, {1, 11, 2}, {1, 17, 1}, {3, 17, 0}, {1, 3, 2}, {1, 8, 4}, {1, 12, 4}, {1, 4, 4},
              {1, 14, 1}, {3, 18, 0}, {1, 18, 2}};
  for (const auto &x : ints) EXPECT_EQ(h->GetDataInt(x.index, x.field), x.value) << x.field;
  QDACloseDictionary(h);
}

TEST(QdaRecords, FieldReadsAndTheirStatuses) {
  Dir dir;
  QDALib *h = QDAOpenDictionary(Atok14(dir).c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(QDAFindWord(h, W(u"かな")), 0);
  QELUniChar r[8], n[8], p[8];
  // A notation buffer of exactly the notation's length: 46 and the notation less its last unit.
  EXPECT_EQ(QDAGetWordData(h, 1, r, 8, n, 2, p, 8), QS_BufferTooSmall);
  // A size includes the terminator, so 2 units hold one character of 仮名. The reading is still
  // delivered in full although the call reports 46.
  EXPECT_EQ(S(n), u"仮");
  EXPECT_EQ(S(r), u"かな");
  // The reading with as many units as the buffer: 46 and nothing copied.
  EXPECT_EQ(QDAGetWordData(h, 1, r, 2, nullptr, 0, nullptr, 0), QS_BufferTooSmall);
  // Unlike the notation, a reading that doesn't fit is not cut short. The buffer held かな from the
  // call before, so the zero shows it was emptied.
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(QDAGetWordData(h, 1, r, 3, nullptr, 0, nullptr, 0), 0);
  // The last failing read decides.
  EXPECT_EQ(QDAGetWordData(h, 1, r, 2, n, 8, p, 8), QS_BufferTooSmall);
  // Records are numbered from 1, so with three hits both 0 and 4 are out of range.
  EXPECT_EQ(QDAGetWordData(h, 0, r, 8, n, 8, p, 8), QS_BadArgument);
  EXPECT_EQ(QDAGetWordData(h, 4, r, 8, n, 8, p, 8), QS_BadArgument);
  EXPECT_EQ(QDAGetWordData(h, 1, r, 0, n, 8, p, 8), QS_BadArgument);  // a size of 0 writes nothing
  EXPECT_EQ(QDAGetWordType(h, 1), 1);
  EXPECT_EQ(QDAGetStatus(h), 0u);
  // An out-of-range record gives type 0, and the handle's status tells why.
  EXPECT_EQ(QDAGetWordType(h, 9), 0);
  EXPECT_EQ(QDAGetStatus(h), uint32_t(QS_BadArgument));
  // Strings by id: UTF-16 and Shift_JIS forms, too small, absent.
  const struct {
    // The size is in units of the form being read. かな needs 3 in UTF-16 (2 + 1) but 5 in Shift_JIS
    // (4 + 1), and one less gives 46. An absent comment gives 45; a size of 0 or the field ids 0
    // and 19 give 42.
    uint16_t index, field, size;
    QELStatus status;
  } strs[] = {
      {1, 1, 3, 0},  {1, 1, 2, 46}, {1, 2, 5, 0},  {1, 2, 4, 46}, {1, 5, 3, 0},  {1, 5, 2, 46}, {1, 6, 4, 46},
      {1, 9, 2, 46}, {1, 10, 5, 0}, {1, 15, 2, 0}, {1, 15, 1, 46}, {3, 15, 8, 45}, {3, 16, 8, 45}, {1, 16, 3, 0},
      {1, 16, 2, 46}, {1, 5, 0, 42}, {1, 19, 8, 42}, {1, 0, 8, 42},
  };
  for (const auto &x : strs) {
    uint8_t buf[32];
    std::memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(h->GetData(x.index, x.field, buf, x.size), x.status) << x.field << " " << x.size;
  }
  uint8_t sj[8];
  EXPECT_EQ(h->GetData(1, 2, sj, 5), 0);
  EXPECT_STREQ(reinterpret_cast<char *>(sj), "\x82\xA9\x82\xC8");  // かな
  // The typed getters refuse fields of the other kind: 7 is a number and 5 a string. GetDataInt
  // signals this with -1, which can't be mistaken for a length of 0.
  EXPECT_EQ(h->GetDataStr(1, 7, sj, 8), QS_BadArgument);
  EXPECT_EQ(h->GetDataInt(1, 5), -1);
  EXPECT_EQ(QDAGetStatus(h), uint32_t(QS_BadArgument));
  uint32_t v32 = 0;
  uint8_t v3[3];
  // GetData also serves numeric fields, but then the size is in bytes and must have room for the
  // 32-bit value.
  EXPECT_EQ(h->GetData(1, 7, &v32, 4), 0);
  EXPECT_EQ(v32, 2u);
  EXPECT_EQ(h->GetData(1, 7, v3, 3), QS_BadArgument);
  EXPECT_EQ(h->GetData(1, 7, nullptr, 4), QS_BadArgument);
  // An exact search is not offered for ATOK.
  EXPECT_EQ(h->ExactSearch(W(u"かな")), QS_NotFound);
  EXPECT_EQ(h->ReleaseData(), 0);
  EXPECT_EQ(QDAGetSearchCount(h), 0);
  QDACloseDictionary(h);
}

TEST(QdaRecords, ResultListKeepsAtMostTwoHundredUnitsOfKey) {
  QDALRecList list;
  std::u16string longReading(300, u'あ');
  EXPECT_EQ(list.AddData(W(longReading), 300, W(u"亜"), 1, W(u"名詞"), 2, 1, 1, nullptr, 0), 0);
  // An overlong reading is cut from 300 to 200 units and the record is still added, so callers get
  // no error for the loss.
  EXPECT_EQ(list.GetKeyLen(), 200);
  QELUniChar buf[256];
  EXPECT_EQ(list.GetData(1, 1, buf, 256), 0);
  EXPECT_EQ(S(buf).size(), 200u);
  // A null reading or an empty notation is refused before anything is stored, so the count stays
  // at 1.
  EXPECT_EQ(list.AddData(nullptr, 1, W(u"亜"), 1, nullptr, 0, 1, 1, nullptr, 0), QS_BadArgument);
  EXPECT_EQ(list.AddData(W(u"あ"), 1, W(u""), 0, nullptr, 0, 1, 1, nullptr, 0), QS_BadArgument);
  EXPECT_EQ(list.GetCount(), 1);
  uint16_t len = 0;
  // The length is reported even when the buffer is too small, so a caller can learn the size
  // needed and try again.
  EXPECT_EQ(list.Getkey(buf, 100, &len), QS_BufferTooSmall);
  EXPECT_EQ(len, 200);
  EXPECT_EQ(list.GetRecord(2), nullptr);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetData(1, 1, buf, 8), QS_BadArgument);
}

TEST(QdaRecords, SjlpExactSearchThroughTheHandle) {
  Dir dir;
  // か is a prefix of かな, so a single hit for かな shows that the whole key is compared.
  const std::string path = dir.Write(
      "s.dic", foreign::WriteSjlp({{foreign::Yms(u"か"), foreign::SjlpWord(1, "\x89\xE1", {37})},
                                   {foreign::Yms(u"かな"), foreign::SjlpWord(1, "\xF1", {37})}}));
  QDALib *h = QDAOpenDictionary(path.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->ExactSearch(W(u"かな")), 0);
  EXPECT_EQ(QDAGetSearchCount(h), 1);
  // A miss also drops the hit of the search before, leaving the count at 0.
  EXPECT_EQ(h->ExactSearch(W(u"かに")), QS_NotFound);
  EXPECT_EQ(QDAGetSearchCount(h), 0);
  QDACloseDictionary(h);
}

}  // namespace
