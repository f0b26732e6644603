// Correcting a reading: the first correctable place, its positions, and the capacity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelcorrect.h"

namespace t_convert_correct_yomi_test {

using Codes = std::vector<uint8_t>;

// One row of the table. The kinds value is a bit mask that switches correction rules on, and the
// source holds one kana code per byte. Rows whose status is QS_NoData leave the remaining fields
// empty or zero, because the test never reads them on that path.
struct Case {
  const char *what;
  uint16_t kinds;
  Codes source;
  QELStatus status;
  Codes corrected;  // on success
  // Half-open ranges that share one start: source units changeStart to sourceEnd are replaced by
  // corrected units changeStart to correctedEnd. For the doubled small tsu, source units 1 to 3
  // (37, 37) become corrected unit 1 to 2 (37), and the trailing 33 is copied after them.
  uint16_t changeStart, sourceEnd, correctedEnd;
};

// Rows that correct sit beside near misses that must stay, so loosening a rule shows up here.
// Masks with several bits pin how rules interact: {13, 90} becomes {14} under 0x0100 alone, but
// yields nothing once 0x0001 is added in 0x0101.
const Case kCases[] = {
    {"fourth vowel refuses ka a a, a a a applies", 0x0001, {13, 4, 4, 4}, 0, {13, 4, 4}, 2, 4, 3},
    {"n a at the start stays", 0x0020, {85, 4}, QS_NoData, {}, 0, 0, 0},
    {"ka n a gets na", 0x0020, {13, 85, 4}, 0, {13, 85, 44}, 2, 3, 3},
    {"ka n a ri stays", 0x0020, {13, 85, 4, 76}, QS_NoData, {}, 0, 0, 0},
    {"n i before te stays", 0x0020, {13, 85, 6, 40}, QS_NoData, {}, 0, 0, 0},
    {"n a before a final small tsu", 0x0020, {13, 85, 4, 37}, 0, {13, 85, 44, 37}, 2, 3, 3},
    {"n a before small tsu and more stays", 0x0020, {13, 85, 4, 37, 13}, QS_NoData, {}, 0, 0, 0},
    {"u after small yu", 0x0002, {15, 71}, 0, {15, 71, 8}, 1, 2, 3},
    {"small yu with u stays", 0x0002, {15, 71, 8}, QS_NoData, {}, 0, 0, 0},
    {"small yu with the mark stays", 0x0002, {15, 71, 2}, QS_NoData, {}, 0, 0, 0},
    {"doubled small tsu", 0x0004, {64, 37, 37, 33}, 0, {64, 37, 33}, 1, 3, 2},
    {"n n a", 0x0010, {13, 85, 85, 4}, 0, {13, 85, 44}, 2, 4, 3},
    {"tsu alone stays", 0x0200, {38}, QS_NoData, {}, 0, 0, 0},
    {"tsu a: the two-code row wins", 0x0200, {38, 4}, 0, {38, 3}, 1, 2, 2},
    {"a tsu", 0x0200, {4, 38}, 0, {4, 37}, 1, 2, 2},
    {"semi-voiced for voiced", 0x0100, {13, 90}, 0, {14}, 0, 2, 1},
    {"small kana after small tsu", 0x0400, {37, 3}, 0, {37, 4}, 1, 2, 2},
    {"ji with the mark: the later row wins", 0x5000, {26, 2}, 0, {26, 6}, 1, 2, 2},
    {"ji small ya mark", 0x4000, {26, 69, 2}, 0, {26, 69, 4}, 1, 3, 3},
    {"ne with the mark", 0x4000, {47, 2}, 0, {47, 10}, 1, 2, 2},
    {"second table when the primary has no row", 0x4001, {13, 2}, 0, {13, 4}, 1, 2, 2},
    {"m_actbl_k never consulted with romaji kinds", 0x0101, {13, 90}, QS_NoData, {}, 0, 0, 0},
    {"ko u to ko o", 0x8000, {21, 8}, 0, {21, 12}, 1, 2, 2},
    {"du to zu", 0x2000, {39}, 0, {28}, 0, 1, 1},
    {"no kind", 0, {13, 4, 4}, QS_NoData, {}, 0, 0, 0},
    {"empty source", 0x0001, {}, QS_NoData, {}, 0, 0, 0},
    {"nothing to correct", 0xFFFF, {13, 15, 17}, QS_NoData, {}, 0, 0, 0},
};

TEST(CorrectYomi, FirstCorrectablePlaceInCodeForm) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    // The filler makes stray output visible, since a unit that was not written stays 0xEE instead
    // of looking like a plausible 0.
    std::vector<uint8_t> dst(32, 0xEE);
    // The length starts from a marker value so that the failure path can prove it was left
    // untouched. The three positions start at 0 and are checked on success only.
    uint16_t len = 0xBEEF, b = 0, cc = 0, d = 0;
    // data() of an empty vector may be null, and a null source is a bad argument. The empty row
    // therefore passes a valid pointer with length 0, so that it tests for QS_NoData.
    const uint8_t *src = c.source.empty() ? reinterpret_cast<const uint8_t *>("") : c.source.data();
    QELStatus st = QCorrectYomi(c.kinds, src, static_cast<uint16_t>(c.source.size()), dst.data(), 32, &len, &b, &cc, &d);
    ASSERT_EQ(st, c.status);
    // Success is status 0, so a non-zero status ends the row here, before the position and
    // capacity checks.
    if (st) {
      EXPECT_EQ(len, 0xBEEF);  // written only on success
      continue;
    }
    EXPECT_EQ(Codes(dst.begin(), dst.begin() + len), c.corrected);
    EXPECT_EQ(b, c.changeStart);
    EXPECT_EQ(cc, c.sourceEnd);
    EXPECT_EQ(d, c.correctedEnd);
    // The corrected reading needs one spare unit: a capacity of its length is refused.
    const uint16_t need = static_cast<uint16_t>(c.corrected.size());
    uint16_t len2 = 0;
    // The three position outputs are optional and may be null. For the corrected reading {13, 4,
    // 4}, capacity 3 is refused here and capacity 4 is accepted below.
    EXPECT_EQ(QCorrectYomi(c.kinds, src, static_cast<uint16_t>(c.source.size()), dst.data(), need, &len2, nullptr,
                           nullptr, nullptr),
              QS_BufferTooSmall);
    EXPECT_EQ(QCorrectYomi(c.kinds, src, static_cast<uint16_t>(c.source.size()), dst.data(),
                           static_cast<uint16_t>(need + 1), &len2, nullptr, nullptr, nullptr),
              QS_Success);
    // The reported length leaves out the spare unit, although the capacity has to include it.
    EXPECT_EQ(len2, need);
  }
}

// A 16-bit destination selects the text form, which writes UTF-16 kana instead of codes. The input
// matches the first row of the table, so the length and change start must agree with it.
TEST(CorrectYomi, TextFormGivesHiraganaWithTerminator) {
  const uint8_t kaaaa[] = {13, 4, 4, 4};
  uint16_t out[8];
  uint16_t len = 0, b = 0, c = 0, d = 0;
  ASSERT_EQ(QCorrectYomi(0x0001, kaaaa, 4, out, 8, &len, &b, &c, &d), QS_Success);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(out), len), u"かああ");
  // In the text form the spare unit holds the terminator, just past the reported length.
  EXPECT_EQ(out[len], 0);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(b, 2);
  // Small ka keeps its katakana form; the mark and letters keep their full-width forms.
  const uint8_t mixed[] = {87, 97 + ('A' - '!'), 13, 2};
  // The letter code is 97 plus the offset from '!', which makes 129 for A. The mark, code 2,
  // follows ka and is corrected to code 4, hence the final あ.
  ASSERT_EQ(QCorrectYomi(0x4000, mixed, 4, out, 8, &len, nullptr, nullptr, nullptr), QS_Success);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(out), len), u"ヵＡかあ");
  // Ki small yu at capacity 3: the spare unit does not fit.
  const uint8_t kyu[] = {15, 71};
  EXPECT_EQ(QCorrectYomi(0x0002, kyu, 2, out, 3, &len, nullptr, nullptr, nullptr), QS_BufferTooSmall);
  // Three units of text plus the terminator fill the capacity of 4 exactly.
  EXPECT_EQ(QCorrectYomi(0x0002, kyu, 2, out, 4, &len, nullptr, nullptr, nullptr), QS_Success);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(out), len), u"きゅう");
}

TEST(CorrectYomi, BadArgumentsAndCodeZero) {
  const uint8_t src[] = {13, 0, 4, 4};
  uint16_t out[8], len = 0;
  uint8_t bytes[8];
  EXPECT_EQ(QCorrectYomi(1, nullptr, 4, out, 8, &len, nullptr, nullptr, nullptr), QS_BadArgument);
  // The cast picks the text form, because a bare nullptr does not say which destination type is
  // meant.
  EXPECT_EQ(QCorrectYomi(1, src, 4, static_cast<uint16_t *>(nullptr), 8, &len, nullptr, nullptr, nullptr),
            QS_BadArgument);
  // Unlike the positions, the length output is required.
  EXPECT_EQ(QCorrectYomi(1, src, 4, out, 8, nullptr, nullptr, nullptr, nullptr), QS_BadArgument);
  // The text form stops at a code 0 before the place; the code form reads past it.
  const uint8_t zero[] = {13, 0, 13, 4, 4};
  EXPECT_EQ(QCorrectYomi(1, zero, 5, out, 8, &len, nullptr, nullptr, nullptr), QS_NoData);
  // The place found lies after the zero: the final 4, 4 shrinks to a single 4, and the codes
  // before it, zero included, are copied unchanged.
  ASSERT_EQ(QCorrectYomi(1, zero, 5, bytes, 8, &len, nullptr, nullptr, nullptr), QS_Success);
  EXPECT_EQ(Codes(bytes, bytes + len), (Codes{13, 0, 13, 4}));
  // A capacity below the copied part is refused rather than overrun.
  const uint8_t late[] = {13, 15, 17, 19, 21, 4, 4, 4};
  // The five codes ahead of the run of 4s already exceed the capacity of 3, so the check must come
  // before the copying and not just before the replacement.
  EXPECT_EQ(QCorrectYomi(1, late, 8, bytes, 3, &len, nullptr, nullptr, nullptr), QS_BufferTooSmall);
}

}  // namespace
