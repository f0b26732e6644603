// Records built from their parts parse back to every field.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "dic_fixture.h"
#include "qelrec.h"

namespace t_base_rec_record_test {

// Builds dictionary records as raw bytes, hands them to QRecord and checks that the fields read
// back match the parts that went in. Make does the construction, while Text, Raw and Num fetch a
// field through GetRecInfo as a string, as bytes or as a number. The tests go from one full record
// to flag bytes, shorthand notations, notation-index records and two-byte lengths, and end with
// byte strings the parser has to refuse. GetStatus is asserted before the fields are read, since
// they mean nothing if parsing failed.
const std::u16string kKey = u"ｶﾝｼﾞ";  // half width: the reading joins the mark

// The key must outlive the record (it is the list's key, not owned).
std::unique_ptr<QRecord> Make(const Bytes &rec, uint8_t kind = 2, const std::u16string &key = kKey) {
  // Some callers pass a temporary Record(p) as rec and read the record afterwards, so this relies
  // on QRecord keeping its own bytes. Both sizes are cut to 16 bits, so test data must stay below
  // 65536.
  return std::make_unique<QRecord>(kind, U(key), nullptr, static_cast<uint16_t>(key.size()), rec.data(),
                                   static_cast<uint16_t>(rec.size()));
}

std::u16string Text(QRecord &r, int id, QELStatus *st = nullptr) {
  // The zero fill makes an untouched buffer read as an empty string when GetRecInfo fails. For
  // text fields the size argument counts 16-bit units, not bytes.
  uint16_t buf[256] = {};
  QELStatus s = r.GetRecInfo(id, buf, 256);
  if (st) *st = s;
  return std::u16string(reinterpret_cast<char16_t *>(buf));
}

Bytes Raw(QRecord &r, int id, QELStatus *st = nullptr) {
  uint8_t buf[256];
  uint32_t len = 0;
  // Relies on the id after a raw field being that field's length, so pass only ids that are paired
  // this way.
  r.GetRecInfo(id + 1, &len, 4);
  QELStatus s = r.GetRecInfo(id, buf, sizeof buf);
  if (st) *st = s;
  return Bytes(buf, buf + (s == QS_Success ? len : 0));
}

uint32_t Num(QRecord &r, int id) {
  // The preset value shows up in the caller's comparison if GetRecInfo leaves v unwritten; a
  // status other than QS_BadArgument is not reported here.
  uint32_t v = 0xFFFFFFFF;
  EXPECT_EQ(r.GetRecInfo(id, &v, 4) == QS_BadArgument, false) << id;
  return v;
}

TEST(RecRecord, PartsParseBackToEveryField) {
  const Bytes grm = {0xA1, 0x82, 0x03, 0x15};          // units [A1 82 03] [15]
  const Bytes yudo = {0xF0, 0x83, 0x01, 0xF0, 0x84, 0x02};
  const Bytes yomi = {0xF1, 0x85, 0x02};
  const Bytes yorei = Item(0x78, 1, {0, 0, 1, 0, 0x01, 0x23});
  const Bytes time = Item(0x79, 0x81, {0x12, 0x34, 0x56, 0x78});
  const Bytes memo = Item(0x79, 3, Ucs(u"メモ"));
  RecParts p;
  p.hyoki = Ucs(u"漢字");
  p.id = 0x000123;
  p.flags = 0x4005;
  p.grm = grm;
  p.exp = yudo;
  Append(p.exp, yomi);
  p.items = yorei;
  Append(p.items, time);
  Append(p.items, memo);
  Bytes rec = Record(p);
  rec.push_back(0xFF);  // anything after the comments is ignored
  auto r = Make(rec);
  ASSERT_EQ(r->GetStatus(), QS_Success);

  EXPECT_EQ(Text(*r, QRI_Key), kKey);
  EXPECT_EQ(Num(*r, QRI_KeyLen), 4u);
  EXPECT_EQ(Text(*r, QRI_Yomi), u"かんじ");
  EXPECT_EQ(Num(*r, QRI_YomiLen), 3u);
  EXPECT_EQ(Text(*r, QRI_Hyoki), u"漢字");
  EXPECT_EQ(Num(*r, QRI_HyokiLen), 2u);
  // The record's kind, 2, becomes the top byte above the 24-bit id. The next check takes the low 4
  // bits: 0x123 gives 3.
  EXPECT_EQ(Num(*r, QRI_WordId), 0x02000123u);
  EXPECT_EQ(Num(*r, QRI_WordIdLow), 3u);
  EXPECT_EQ(Num(*r, QRI_Flags), 0x4005u);
  EXPECT_EQ(Num(*r, QRI_WordType), 16u);
  EXPECT_EQ(Raw(*r, QRI_Grm), grm);
  // In exp the yudo units come before the yomi unit, so the expected value leaves them out and
  // joins the two outer parts.
  Bytes grmYomi = grm;
  Append(grmYomi, yomi);
  EXPECT_EQ(Raw(*r, QRI_GrmYomi), grmYomi);
  EXPECT_EQ(Raw(*r, QRI_Yudo), yudo);
  EXPECT_EQ(Raw(*r, QRI_YomiInfo), yomi);
  EXPECT_EQ(Raw(*r, QRI_Yorei), yorei);
  Bytes comments = time;
  Append(comments, memo);
  EXPECT_EQ(Raw(*r, QRI_Comment), comments);
  EXPECT_EQ(Raw(*r, QRI_RegTime), (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(Text(*r, QRI_CmtText), u"メモ");
  // This length counts bytes, so two characters give 4, whereas the key, reading and notation
  // lengths above count 16-bit units.
  EXPECT_EQ(Num(*r, QRI_CmtTextLen), 4u);
  // The first grammar byte without its high bit: 0xA1 gives 0x21. The second unit, 0x15, does not
  // count for IsGrmInfo.
  EXPECT_EQ(r->GetGrmInfo(), 0x21);
  EXPECT_TRUE(r->IsGrmInfo(0x21));
  EXPECT_FALSE(r->IsGrmInfo(0x15));
  EXPECT_EQ(r->GetYmc(), 13);  // ka
  EXPECT_TRUE(r->IsKanjiHyoki());

  // Buffers and ids.
  uint16_t two[2];
  EXPECT_EQ(r->GetRecInfo(QRI_Hyoki, two, 1), QS_BufferTooSmall);
  EXPECT_EQ(two[0], u'漢');
  uint8_t b3[3];
  EXPECT_EQ(r->GetRecInfo(QRI_Grm, b3, 3), QS_BufferTooSmall);
  uint16_t v16;
  EXPECT_EQ(r->GetRecInfo(QRI_WordId, &v16, 2), QS_BadArgument);  // 4 bytes only
  EXPECT_EQ(r->GetRecInfo(QRI_HyokiLen, b3, 3), QS_BadArgument);
  EXPECT_EQ(r->GetRecInfo(QRI_HyokiLen, &v16, 2), QS_Success);
  EXPECT_EQ(v16, 2);
  EXPECT_EQ(r->GetRecInfo(27, b3, 3), QS_BadMode);
  EXPECT_EQ(r->GetRecInfo(0, b3, 3), QS_BadMode);
}

// A set high bit in the first flag byte means a second byte follows: 0xC0 0x05 gives 0x40 << 8 |
// 0x05 = 0x4005, while 0x45 alone gives 0x4500. The same type code can give two types: code 5 is
// 16 with bit 0x4000 and 32 without it.
TEST(RecRecord, FlagBytesGiveTheWordType) {
  const struct {
    Bytes flags;
    uint8_t kind;
    uint16_t word;
    uint16_t type;
  } cases[] = {
      {{0x45}, 1, 0x4500, 512},        // one byte: type code 0
      {{0xC0, 0x05}, 1, 0x4005, 16},
      {{0x80, 0x05}, 1, 0x0005, 32},
      {{0xC0, 0x05}, 0x82, 0x0005, 32},  // a notation-index record loses 0x4000
      {{0x80, 0x01}, 1, 0x0001, 1},
      {{0x80, 0x03}, 1, 0x0003, 4},
      {{0x80, 0x07}, 1, 0x0007, 128},
      {{0x90, 0x06}, 1, 0x1006, 64},
  };
  for (const auto &c : cases) {
    Bytes rec = V16(2);
    Append(rec, Ucs(u"字"));
    Append(rec, {0, 0, 9});
    Append(rec, c.flags);
    auto r = Make(rec, c.kind);
    ASSERT_EQ(r->GetStatus(), QS_Success);
    EXPECT_EQ(r->GetFlags(), c.word);
    EXPECT_EQ(r->GetWordType(), c.type);
    // The record ends right after its flags, which is still valid and reads as grammar 0.
    EXPECT_EQ(r->GetGrmInfo(), 0);
  }
}

TEST(RecRecord, ShorthandNotationExpandsTheKey) {
  const struct {
    uint8_t byte;
    std::u16string hyoki;
  } cases[] = {
      {0, u"がっこう"},
      {1, u"ガッコウ"},
      {2, u"ｶﾞｯｺｳ"},  // half width: the mark is its own unit
  };
  for (const auto &c : cases) {
    RecParts p;
    // One byte cannot hold a 16-bit character, so a notation of this length is a code that selects
    // the script the key is rewritten in.
    p.hyoki = {c.byte};
    p.id = 5;
    p.flags = 1;
    p.grm = {0x21};
    static const std::u16string key = u"ガっこう";
    auto r = Make(Record(p), 1, key);
    ASSERT_EQ(r->GetStatus(), QS_Success);
    EXPECT_EQ(Text(*r, QRI_Hyoki), c.hyoki);
    EXPECT_EQ(Num(*r, QRI_HyokiLen), c.hyoki.size());
    EXPECT_EQ(Text(*r, QRI_Yomi), u"がっこう");
    EXPECT_FALSE(r->IsKanjiHyoki());
  }
}

// In kind 0x82 the roles are swapped: the key is the notation, and the notation field holds one
// code per kana of the reading.
TEST(RecRecord, NotationIndexRecordHoldsTheReading) {
  RecParts p;
  p.hyoki = {45, 45, 13};  // reading codes: ni ni ka
  p.id = 0x10;
  p.flags = 0x4001;
  p.grm = {0x30};
  static const std::u16string key = u"漢字";
  auto r = Make(Record(p), 0x82, key);
  ASSERT_EQ(r->GetStatus(), QS_Success);
  EXPECT_TRUE(r->IsNlpRecord());
  EXPECT_EQ(r->GetWordId(), 0x82000010u);
  EXPECT_EQ(r->GetFlags(), 0x0001);
  EXPECT_EQ(Text(*r, QRI_Hyoki), u"漢字");
  EXPECT_EQ(Num(*r, QRI_HyokiLen), 2u);
  // Codes start at 3 for U+3041, so 45 gives 0x3041 + 42 and 13 gives 0x3041 + 10. The final 0
  // ends the string.
  uint16_t want[4] = {0x3041 + 42, 0x3041 + 42, 0x3041 + 10, 0};
  EXPECT_EQ(Text(*r, QRI_Yomi), std::u16string(reinterpret_cast<char16_t *>(want)));
  EXPECT_EQ(Num(*r, QRI_YomiLen), 3u);
  EXPECT_EQ(r->GetYmc(), 45);
  EXPECT_TRUE(r->IsKanjiHyoki());
}

TEST(RecRecord, NotationOfTwoLengthBytes) {
  // Lengths come in groups of 7 bits, high group first: 1 * 128 + 12 = 140.
  Bytes b = {0x81, 0x0C};  // 140 bytes
  for (int i = 0; i < 70; ++i) b.insert(b.end(), {0x5B, 0x57});
  b.insert(b.end(), {0x01, 0x02, 0x03, 0x85, 0x44, 0x21});
  auto r = Make(b);
  ASSERT_EQ(r->GetStatus(), QS_Success);
  // GetHyokiLen counts bytes, unlike QRI_HyokiLen, which would give 70 here.
  EXPECT_EQ(r->GetHyokiLen(), 140);
  EXPECT_EQ(Text(*r, QRI_Hyoki), std::u16string(70, u'字'));
  EXPECT_EQ(r->GetWordId() & 0xFFFFFF, 0x010203u);
  EXPECT_EQ(r->GetFlags(), 0x0544);
  EXPECT_EQ(Raw(*r, QRI_Grm), Bytes{0x21});
}

TEST(RecRecord, RecordThatCannotBeRightIsRefused) {
  Bytes good = Word(u"字", 1);
  const std::vector<Bytes> bad = {
      {},
      {0x05, 0x00, 0x5B},                // notation longer than the record
      {0x02, 0x5B, 0x57, 0x00, 0x00},    // id cut
      {0x02, 0x5B, 0x57, 0x00, 0x00, 0x01},  // no flags
      {0x02, 0x5B, 0x57, 0x00, 0x00, 0x01, 0x81},  // second flag byte missing
      {0x02, 0x5B, 0x57, 0x00, 0x00, 0x01, 0x01, 0x21, 0x78, 0x01, 0x09, 0x00},  // item cut
      {0x02, 0x5B, 0x57, 0x00, 0x00, 0x01, 0x01, 0x21, 0x79, 0x03},  // comment length missing
      {0x83, 0x80, 0x80, 0x00},          // a length past its longest form
      {0x81, 0x0C, 0x5B, 0x57, 0x00, 0x00, 0x01, 0x01},  // two-byte notation length past the end
  };
  for (const Bytes &b : bad) {
    // A missing key is no reason for refusal, as the good record below shows, so the status here
    // comes from the bytes alone.
    QRecord r(1, nullptr, nullptr, 0, b.data(), static_cast<uint16_t>(b.size()));
    EXPECT_EQ(r.GetStatus(), QS_BadDictionary) << b.size();
  }
  QRecord ok(1, nullptr, nullptr, 0, good.data(), static_cast<uint16_t>(good.size()));
  EXPECT_EQ(ok.GetStatus(), QS_Success);
  uint16_t buf[4];
  EXPECT_EQ(ok.GetRecInfo(QRI_Key, buf, 4), QS_NoData);  // no key at all
  EXPECT_EQ(ok.GetYmc(), 0);
}

}  // namespace
