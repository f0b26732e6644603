// The reading: text, codes, attributes, editing, joined units and the stored correction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qelsrcstr.h"
#include "qelstr.h"

namespace t_convert_srcstr_reading_test {

const uint16_t *P(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }
std::u16string Text(const QSrcStr &s, uint16_t pos = 0) {
  return std::u16string(reinterpret_cast<const char16_t *>(s.GetPtr(pos)), s.GetLength() - pos);
}

TEST(SrcReading, SetStrAndCompareStr) {
  QSrcStr s(nullptr, nullptr, 8);
  ASSERT_EQ(s.GetStatus(), 0u);
  EXPECT_EQ(s.SetStr(P(u"かな"), 0), 0);      // longer than the empty reading
  EXPECT_EQ(s.SetStr(P(u"かなに"), 0), 0);    // the old text is a prefix
  EXPECT_EQ(s.SetStr(P(u"かなに"), 2), 1);    // shorter
  EXPECT_EQ(s.SetStr(P(u"こな"), 0), 1);      // differs within the old length
  EXPECT_EQ(s.SetStr(P(u"あいうえおかきくけこ"), 0), 1);
  EXPECT_EQ(Text(s), u"あいうえおかきく");  // cut to the capacity
  EXPECT_EQ(s.GetEffLen(), 8);
  EXPECT_EQ(s.GetPtr(8)[0], 0);
  EXPECT_EQ(s.GetPtr(9), nullptr);
  EXPECT_EQ(s.GetYmc(0), 4);
  EXPECT_EQ(s.GetYmc(8), 0);
  uint16_t pos = 99;
  EXPECT_EQ(s.CompareStr(P(u"あいうえおかきく"), 0, &pos), 0);
  EXPECT_EQ(s.CompareStr(P(u"あいうX"), 0, &pos), 1);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(s.CompareStr(P(u"あい"), 0, &pos), 1);
  EXPECT_EQ(pos, 2);
}

TEST(SrcReading, CodesStopAtTheFirstCharacterWithoutOne) {
  QSrcStr s(nullptr, nullptr, 16);
  s.SetStr(P(u"か漢か"), 0);
  EXPECT_EQ(s.GetYmc(0), 13);
  EXPECT_EQ(s.GetYmc(1), 0);
  EXPECT_EQ(s.GetYmc(2), 0);
}

TEST(SrcReading, AttributesFollowCharacterTypes) {
  QSrcStr s(nullptr, nullptr, 32);
  struct Case {
    const char16_t *text;
    std::vector<uint8_t> attrs;
  } cases[] = {
      {u"あa1漢", {uint8_t((GetWcType(u'あ') >> 12 & 3) * 16 + 1), 2, 4, 0}},
      {u"アあ", {0, uint8_t((GetWcType(u'あ') >> 12 & 3) * 16 + 1)}},  // katakana first: none
      {u"、。", {64, 128}},
  };
  for (const Case &c : cases) {
    s.SetStr(P(c.text), 0);
    std::vector<uint8_t> got;
    for (uint16_t i = 0; i < s.GetLength(); ++i) got.push_back(s.GetAttr(i));
    EXPECT_EQ(got, c.attrs) << std::string(c.text, c.text + 1).size();
    EXPECT_EQ(s.GetAttr(s.GetLength()), 0);
  }
}

TEST(SrcReading, SegmentsRunToTheNextStopOrComma) {
  QSrcStr s(nullptr, nullptr, 32);
  s.SetStr(P(u"あい。。う1,000,a、え"), 0);
  const struct {
    uint16_t pos, len;
  } cases[] = {
      {0, 2},   // あい, up to the stop
      {1, 1},
      {2, 1},   // a stop starts a segment of its own up to the next one
      {4, 6},   // う1,000: a comma between digits does not end it, the one before a letter does
      {10, 2},  // ,a up to the ideographic comma
      {12, 2},  // 、え to the end
      {13, 1},
      {40, 1},
  };
  for (const auto &c : cases) EXPECT_EQ(s.GetLen(c.pos), c.len) << c.pos;
}

TEST(SrcReading, EditingKeepsCodesAndEffectiveLength) {
  QSrcStr s(nullptr, nullptr, 8);
  s.SetStr(P(u"かきく"), 0);
  s.InsertStr(1, P(u"あい"), 2);
  EXPECT_EQ(Text(s), u"かあいきく");
  EXPECT_EQ(s.GetEffLen(), 3);
  EXPECT_EQ(s.GetYmc(1), 4);
  s.InsertStr(5, P(u"けこさしす"), 5);  // cut to the capacity
  EXPECT_EQ(Text(s), u"かあいきくけこさ");
  EXPECT_EQ(s.GetEffLen(), 8);
  s.RemoveStr(1, 2);
  EXPECT_EQ(Text(s), u"かきくけこさ");
  EXPECT_EQ(s.GetEffLen(), 6);
  EXPECT_EQ(s.GetYmc(1), 15);
  s.Shift(2);
  EXPECT_EQ(Text(s), u"くけこさ");
  EXPECT_EQ(s.GetYmc(0), 17);
  s.Clear();
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetYmc(0), 0);
}

TEST(SrcReading, MakeCurrectYomiStoresAbsolutePositions) {
  QSrcStr s(nullptr, nullptr, 16);
  s.SetStr(P(u"あかああああ"), 0);  // from 1: ka a a a a -> the last three a
  ASSERT_EQ(s.MakeCurrectYomi(1, 0x0001), QS_Success);
  EXPECT_EQ(s.GetCorrectStart(), 1);
  EXPECT_EQ(s.GetCorrectB(), 4);
  EXPECT_EQ(s.GetCorrectC(), 6);
  EXPECT_EQ(s.GetCorrectD(), 5);
  EXPECT_EQ(s.GetCorrectA(), 5);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(s.GetCorrectPtr(1))), u"かあああ");
  // Off, no attribute, nothing to correct: no correction kept.
  EXPECT_EQ(s.MakeCurrectYomi(1, 0), QS_NoData);
  EXPECT_FALSE(s.HasCorrection());
  s.SetStr(P(u"漢かああ"), 0);
  EXPECT_EQ(s.MakeCurrectYomi(0, 0x0001), QS_NoData);
  EXPECT_FALSE(s.HasCorrection());
  s.SetStr(P(u"かき"), 0);
  EXPECT_EQ(s.MakeCurrectYomi(0, 0xFFFF), QS_NoData);
  EXPECT_FALSE(s.HasCorrection());
  // A correction that does not fit the capacity left after the position.
  QSrcStr small(nullptr, nullptr, 3);
  small.SetStr(P(u"きゅ"), 0);
  EXPECT_EQ(small.MakeCurrectYomi(0, 0x0002), QS_BufferTooSmall);
  EXPECT_FALSE(small.HasCorrection());
}

TEST(SrcReading, CmpWcsRComparesFromTheEnd) {
  struct Case {
    std::u16string a, b;
    int want;
  } cases[] = {
      {u"かき", u"かき", 0}, {u"かき", u"こき", -1}, {u"かく", u"こき", 1},
      {u"き", u"かき", -1},  {u"かき", u"き", 1},    {u"", u"", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(QSrcStr::CmpWcsR(P(c.a), static_cast<uint16_t>(c.a.size()), P(c.b), static_cast<uint16_t>(c.b.size())),
              c.want);
}

}  // namespace
