// Word trays: the records they write read back through the record parser and QWord; key
// groups number their words 16 apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dm_testutil.h"
#include "qelrec.h"
#include "qelword.h"
#include "qelwordtray.h"

namespace t_manage_wordtray_test {

using namespace dmtest;

using Bytes = std::vector<uint8_t>;
uint16_t L(const U16 &s) { return static_cast<uint16_t>(s.size()); }

Bytes CurRec(const QWordTray &t) { return Bytes(t.GetCurRec(), t.GetCurRec() + t.GetCurRecLen()); }

// The record keeps its own copy of the key.
std::unique_ptr<QRecord> Parse(const U16 &key, const Bytes &rec) {
  auto r = std::make_unique<QRecord>(1, nullptr, W(key), L(key), rec.data(), static_cast<uint16_t>(rec.size()));
  EXPECT_EQ(0u, r->GetStatus());
  return r;
}

TEST(WordTray, SingleRecordBytes) {
  QWordTray t;
  const uint8_t payload[] = {0x21};
  ASSERT_EQ(QS_Success, t.SetData(W(u"かき"), 2, W(u"柿"), 1, 0x2000030, 0x8001, payload, 1));
  // length 2, 柿 U+67FF, id 00 00 30, flags 80 01, the payload, end.
  EXPECT_EQ((Bytes{2, 0x67, 0xFF, 0x00, 0x00, 0x30, 0x80, 0x01, 0x21, 0xFF}), CurRec(t));
  EXPECT_EQ(1, t.GetRecCount());
  EXPECT_EQ(t.GetCurRecLen() + 1, t.GetBufLen());  // one length byte in front
  EXPECT_EQ(QS_BadArgument, t.SetData(nullptr, 0, W(u"柿"), 1, 0, 0x8001, nullptr, 0));
  EXPECT_EQ(QS_ReadingTooLong, t.SetData(W(U16(65, u'あ')), 65, W(u"柿"), 1, 0, 0x8001, nullptr, 0));
  EXPECT_EQ(QS_NotationTooLong, t.SetData(W(u"か"), 1, W(U16(65, u'字')), 65, 0, 0x8001, nullptr, 0));
}

TEST(WordTray, LengthPrefixGrowsPast127Bytes) {
  QWordTray t;
  ASSERT_EQ(QS_Success, t.SetData(W(u"あ"), 1, W(U16(63, u'字')), 63, 16, 512, 0, 0, nullptr, 0));
  EXPECT_EQ(126, t.GetCurRec()[0]);  // one byte
  ASSERT_EQ(QS_Success, t.SetData(W(u"あ"), 1, W(U16(64, u'字')), 64, 16, 512, 0, 0, nullptr, 0));
  EXPECT_EQ(0x81, t.GetCurRec()[0]);  // 128 in two 7-bit groups
  EXPECT_EQ(0x00, t.GetCurRec()[1]);
  auto r = Parse(u"あ", CurRec(t));
  EXPECT_EQ(128, r->GetHyokiLen());
}

TEST(WordTray, FlagWordsByType) {
  const std::pair<uint16_t, Bytes> rows[] = {
      {1, {0x80, 0x01}},  {2, {0x80, 0x02}},  {4, {0x80, 0x03}},   {8, {0x80, 0x04}},   {16, {0xC0, 0x05}},
      {32, {0x80, 0x05}}, {64, {0x80, 0x06}}, {128, {0x80, 0x07}}, {512, {0x80, 0x00}}, {1024, {0x80, 0x00}},
  };
  for (const auto &[type, bytes] : rows) {
    uint8_t buf[2];
    EXPECT_EQ(2, QWordTray::SetFlag(buf, type));
    EXPECT_EQ(bytes, Bytes(buf, buf + 2)) << type;
  }
  // Written and parsed back, each gives its word type.
  for (uint16_t type : {1, 2, 4, 8, 16, 32, 64, 128, 512}) {
    QWordTray t;
    ASSERT_EQ(QS_Success, t.SetData(W(u"あ"), 1, W(u"亜"), 1, 16, type, 228, 0, nullptr, 0));
    EXPECT_EQ(type, Parse(u"あ", CurRec(t))->GetWordType());
  }
}

// A flag word as a found record reports it goes back in its record form.
TEST(WordTray, DecodedFlagsAreEncoded) {
  const uint16_t decoded = 0x1001;  // okurigana variant, type 1
  EXPECT_EQ(0x9001, QWordTray::EncodeFlag(decoded));
  QWordTray t;
  ASSERT_EQ(QS_Success, t.SetData(W(u"あ"), 1, W(u"亜"), 1, 16, QWordTray::EncodeFlag(decoded), nullptr, 0));
  auto r = Parse(u"あ", CurRec(t));
  EXPECT_EQ(decoded, r->GetFlags());
  QWord w(r.get());
  EXPECT_EQ(decoded, w.GetFlag());
}

TEST(WordTray, KeyGroups) {
  QWordTray t;
  EXPECT_EQ(QS_Failed, t.AddData(W(u"かき"), 2, W(u"柿"), 1, 0, 512, 228, 0, nullptr, 0));  // empty tray
  ASSERT_EQ(QS_Success, t.SetData(W(u"かき"), 2, W(u"柿"), 1, 0x40, 512, 228, 0, nullptr, 0));
  ASSERT_EQ(QS_Success, t.AddData(W(u"かき"), 2, W(u"牡蠣"), 2, 0, 512, 228, 0, nullptr, 0));
  EXPECT_EQ(2, t.GetRecCount());
  const Bytes before(t.GetBuffer(), t.GetBuffer() + t.GetBufLen());
  // Another reading, or a type the groups do not take: refused, the tray as it was.
  EXPECT_EQ(QS_Failed, t.AddData(W(u"かく"), 2, W(u"書く"), 2, 0, 512, 1, 0, nullptr, 0));
  EXPECT_EQ(QS_Failed, t.AddData(W(u"かき"), 2, W(u"夏期"), 2, 0, 1, 228, 0, nullptr, 0));
  EXPECT_EQ(before, Bytes(t.GetBuffer(), t.GetBuffer() + t.GetBufLen()));
  // The two records behind their lengths, ids 0x40 and 0x50.
  QRecList list;
  ASSERT_EQ(QS_Success, list.Initialize(1, W(u"かき"), 2));
  ASSERT_EQ(QS_Success, list.AddDataW(1, 2, t.GetBuffer(), t.GetBufLen()));
  ASSERT_EQ(2u, list.GetCount());
  std::vector<uint32_t> ids = {list.GetRecord(1)->GetWordId() & 0xFFFFFF, list.GetRecord(2)->GetWordId() & 0xFFFFFF};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((std::vector<uint32_t>{0x40, 0x50}), ids);
  EXPECT_EQ(0x60u, t.GetNextId());
  t.Clear();
  EXPECT_EQ(0, t.GetRecCount());
  EXPECT_EQ(0x60u, t.GetNextId());  // kept for the next group
}

TEST(WordTray, NotationKeyedWords) {
  QWordTray t;
  ASSERT_EQ(QS_Success, t.SetData(W(u"かき"), 2, W(u"柿"), 1, 16, 1024, 228, 0, nullptr, 0));
  EXPECT_EQ(U16(u"柿"), U16(reinterpret_cast<const char16_t *>(t.GetKey())));
  EXPECT_EQ(2, t.GetCurRec()[0]);  // the reading in two reading codes
  EXPECT_EQ(QS_Success, t.AddData(W(u"こけら"), 3, W(u"柿"), 1, 0, 1024, 228, 0, nullptr, 0));
  EXPECT_EQ(QS_Failed, t.AddData(W(u"かき"), 2, W(u"牡蠣"), 2, 0, 1024, 228, 0, nullptr, 0));
}

TEST(WordTray, WordViews) {
  // Okurigana setting 3 with both variant bits: acceptable.
  QWordTray t;
  ASSERT_EQ(QS_Success, t.SetData(W(u"あ"), 1, W(u"亜"), 1, 16, QWordTray::EncodeFlag(0x3001), nullptr, 0));
  auto r = Parse(u"あ", CurRec(t));
  EXPECT_EQ(1, QWord(r.get()).CheckOkurigana(3));
  // Reading information of a three-character notation without the item: 0, 0, 5.
  ASSERT_EQ(QS_Success, t.SetData(W(u"あいうえお"), 5, W(u"亜以宇"), 3, 16, 1, 228, 0, nullptr, 0));
  auto r2 = Parse(u"あいうえお", CurRec(t));
  uint8_t info[8] = {};
  EXPECT_EQ(3, QWord(r2.get()).GetYomiInfo(info));
  EXPECT_EQ((Bytes{0, 0, 5}), Bytes(info, info + 3));
  QWordList list;
  ASSERT_EQ(QS_Success, list.Initialize(1, W(u"あいうえお"), 5));
  std::unique_ptr<QWord> past(list.GetWord(3));
  ASSERT_NE(nullptr, past);
  EXPECT_EQ(nullptr, past->GetRecord());
}

}  // namespace
