// StrConvert, the family's result conventions, widths and kana options, JIS and EUC-JP
// details, UTF-8 codecs and numeric character references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_testutil.h"
#include "qelcode.h"
#include "qelstr.h"
#include "qelyomi.h"

using namespace codetest;

namespace t_base_code_convert_test {

// A destination pre-filled with a marker so that untouched bytes show.
template <typename T>
std::vector<T> Dest(size_t n) {
  return std::vector<T>(n, static_cast<T>(0xAA));
}

Bytes Mbs(const std::string &utf8) { return Encode("SHIFT_JIS", utf8); }


TEST(CodeConvert, StrConvertDispatchesByKinds) {
  Bytes mbs = Mbs("カナ漢字");
  Units w = U16("カナ漢字");
  auto dw = Dest<uint16_t>(16);
  EXPECT_EQ(StrConvert(0x325, mbs.data(), static_cast<int16_t>(mbs.size()), dw.data(), 16), 4);
  EXPECT_EQ(Units(dw.begin(), dw.begin() + 5), (Units{w[0], w[1], w[2], w[3], 0}));

  auto db = Dest<uint8_t>(32);
  EXPECT_EQ(StrConvert(0x2503, w.data(), 4, db.data(), 32), 8);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 8), mbs);
  EXPECT_EQ(StrConvert(0x2506, w.data(), 4, db.data(), 32), 12);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 12), Utf8("カナ漢字"));
  EXPECT_EQ(StrConvert(0x2505, w.data(), 4, db.data(), 32), 8);  // host order to byte pairs
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 8), BigEndian(w));

  // Sbs to UTF-16 keeps half-width forms; Sbs to Shift_JIS widens them.
  const uint8_t sbs[] = {0xB6, 0xDE, 'A', 0};
  EXPECT_EQ(StrConvert(0x125, sbs, 3, dw.data(), 16), 3);
  EXPECT_EQ(Units(dw.begin(), dw.begin() + 3), (Units{0xFF76, 0xFF9E, 0x41}));
  EXPECT_EQ(StrConvert(0x103, sbs, 3, db.data(), 32), 4);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 4), Mbs("ガＡ"));

  // Known pairs that are not converted answer 0 and leave the destination alone.
  db = Dest<uint8_t>(32);
  const uint8_t euc[] = {0xA4, 0xA2, 0};
  for (uint16_t flags : {0x406, 0x401, 0x204, 0x205, 0x501, 0x601, 0xE04, 0xE06, 0x40E}) {
    EXPECT_EQ(StrConvert(flags, euc, 2, db.data(), 32), 0) << std::hex << flags;
    EXPECT_EQ(db[0], 0xAA);
  }
  // Unknown kinds answer -1.
  for (uint16_t flags : {0x005, 0x705, 0xF05, 0x307, 0x300, 0x30F, 0x30D})
    EXPECT_EQ(StrConvert(flags, euc, 2, db.data(), 32), -1) << std::hex << flags;
}

TEST(CodeConvert, StrConvertCopiesUpToTheTerminator) {
  const uint8_t text[] = {'a', 'b', 'c', 0, 'x'};
  auto db = Dest<uint8_t>(8);
  EXPECT_EQ(StrConvert(0x303, text, 5, db.data(), 8), 3);
  EXPECT_EQ(db[3], 0);
  EXPECT_EQ(StrConvert(0x303, text, 5, db.data(), 3), -1);  // no room for the terminator
  const uint8_t ucs[] = {0x30, 0x42, 0x00, 0x41, 0, 0, 0x12};
  EXPECT_EQ(StrConvert(0x505, ucs, 7, db.data(), 8), 4);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 6), (Bytes{0x30, 0x42, 0x00, 0x41, 0, 0}));
  EXPECT_EQ(StrConvert(0x505, ucs, 7, db.data(), 5), -1);
  const uint16_t wcs[] = {0x3042, 0x41, 0};
  auto dw = Dest<uint16_t>(4);
  EXPECT_EQ(StrConvert(0x2525, wcs, 3, dw.data(), 4), 2);
  EXPECT_EQ(dw[2], 0);
}

TEST(CodeConvert, StrConvertOptions) {
  auto dw = Dest<uint16_t>(32);
  auto db = Dest<uint8_t>(32);
  Bytes kata = Mbs("カタカナとヴ");
  // Hiragana: katakana become hiragana, vu included in UTF-16.
  EXPECT_EQ(StrConvert(0x335, kata.data(), static_cast<int16_t>(kata.size()), dw.data(), 32), 6);
  EXPECT_EQ(Units(dw.begin(), dw.begin() + 6), U16("かたかなとゔ"));
  // ... and in Shift_JIS, where vu stays.
  EXPECT_EQ(StrConvert(0x313, kata.data(), static_cast<int16_t>(kata.size()), db.data(), 32), 12);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 12), Mbs("かたかなとヴ"));
  // ... and in JIS and EUC-JP.
  EXPECT_EQ(StrConvert(0x332, kata.data(), 2, dw.data(), 32), 1);
  EXPECT_EQ(dw[0], 0x242B);  // か
  EXPECT_EQ(StrConvert(0x314, kata.data(), 2, db.data(), 32), 2);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 2), (Bytes{0xA4, 0xAB}));

  // Full width: half-width katakana widen, base + mark join.
  Bytes half = {0xB6, 0xDE, 0xB3, 0xDE, 0xCA, 0xDF, 0xB7, 0xDF, 'a', 0};
  EXPECT_EQ(StrConvert(0x365, half.data(), 9, dw.data(), 32), 6);
  EXPECT_EQ(Units(dw.begin(), dw.begin() + 7), (Units{0x30AC, 0x30F4, 0x30D1, 0x30AD, 0x309C, 0xFF41, 0}));

  // Half width on UTF-16: voiced kana split into base + mark.
  Bytes full = Mbs("ガパ　Ａ");
  EXPECT_EQ(StrConvert(0x3A5, full.data(), static_cast<int16_t>(full.size()), dw.data(), 32), 6);
  EXPECT_EQ(Units(dw.begin(), dw.begin() + 7), (Units{0xFF76, 0xFF9E, 0xFF8A, 0xFF9F, 0x20, 0x41, 0}));
  // ... failing when the split text does not fit.
  EXPECT_EQ(StrConvert(0x3A5, full.data(), static_cast<int16_t>(full.size()), dw.data(), 5), -1);

  // Half width on Shift_JIS gives Sbs; a kanji has no one-byte form.
  Bytes mixed = Mbs("ガＡ。");
  EXPECT_EQ(StrConvert(0x383, mixed.data(), static_cast<int16_t>(mixed.size()), db.data(), 32), 4);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 5), (Bytes{0xB6, 0xDE, 'A', 0xA1, 0}));
  Bytes kanji = Mbs("ガ漢");
  EXPECT_EQ(StrConvert(0x383, kanji.data(), static_cast<int16_t>(kanji.size()), db.data(), 32), 0);
  EXPECT_EQ(db[2], 0);
}

// -1 when the next character does not fit whole (what was written stays, unterminated);
// 0 with a zero written for a character without a form.
TEST(CodeConvert, ResultConventions) {
  auto db = Dest<uint8_t>(8);
  Bytes ga = Mbs("ガ");
  EXPECT_EQ(MbsToSbs(ga.data(), 2, db.data(), 1), -1);  // base and mark go together
  EXPECT_EQ(db[0], 0xAA);
  EXPECT_EQ(MbsToSbs(ga.data(), 2, db.data(), 2), 2);  // no room for the terminator
  EXPECT_EQ(db[2], 0xAA);
  EXPECT_EQ(MbsToSbs(ga.data(), 2, db.data(), 3), 2);
  EXPECT_EQ(db[2], 0);

  Bytes aKanji = Mbs("ア漢イ");
  db = Dest<uint8_t>(8);
  EXPECT_EQ(MbsToSbs(aKanji.data(), 6, db.data(), 8), 0);
  EXPECT_EQ(db[0], 0xB1);
  EXPECT_EQ(db[1], 0);

  const uint16_t w[] = {'a', 0x6F22, 'b'};
  EXPECT_EQ(WcsToSbs(w, 3, db.data(), 8), 0);
  EXPECT_EQ(db[1], 0);

  // Capacity 0 writes nothing, not even the zero.
  db = Dest<uint8_t>(8);
  EXPECT_EQ(WcsToSbs(w, 3, db.data(), 0), -1);
  EXPECT_EQ(db[0], 0xAA);

  // A source length stops the conversion before the terminator.
  auto dw = Dest<uint16_t>(8);
  EXPECT_EQ(UcsToWcs(BigEndian({'x', 'y', 'z'}).data(), 4, dw.data(), 8), 2);
  EXPECT_EQ(dw[2], 0);

  // The step through Shift_JIS takes at most 1,024 bytes.
  Bytes longEuc(1025, 'a');
  std::vector<uint16_t> big(2048);
  EXPECT_EQ(EucToWcs(longEuc.data(), 1025, big.data(), 2048), -1);
  EXPECT_EQ(EucToWcs(longEuc.data(), 1024, big.data(), 2048), 1024);
}

TEST(CodeConvert, JisAndEucDetails) {
  auto db = Dest<uint8_t>(16);
  const uint16_t jis[] = {0x3021, 0x2422, 0};
  EXPECT_EQ(JisToJisA(jis, 3, db.data(), 16), 5);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 5), (Bytes{0x30, 0x21, 0x24, 0x22, 0}));
  auto dw = Dest<uint16_t>(4);
  EXPECT_EQ(JisToJisW(db.data(), 5, dw.data(), 4), 2);
  EXPECT_EQ(Units(dw.begin(), dw.begin() + 3), (Units{0x3021, 0x2422, 0}));

  // One-byte characters widen before JIS; half-width base + mark join.
  const uint8_t sbs[] = {0xB6, 0xDE, 0xB3, 0xDE, '1', 0x7E};
  EXPECT_EQ(MbsToJisW(sbs, 6, dw.data(), 4), 4);
  EXPECT_EQ(Units(dw.begin(), dw.begin() + 4), (Units{0x252C, 0x2574, 0x2331, 0x2141}));
  const uint8_t control[] = {'a', 0x09};
  EXPECT_EQ(MbsToJisW(control, 2, dw.data(), 4), 0);
  EXPECT_EQ(JisToSbsW(jis, 2, db.data(), 16), 0);  // 亜 has no one-byte form
  const uint16_t ga = 0x252C;
  EXPECT_EQ(JisToSbsW(&ga, 1, db.data(), 16), 2);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 2), (Bytes{0xB6, 0xDE}));
  const uint16_t notJis = 0x0041;
  EXPECT_EQ(JisToMbsW(&notJis, 1, db.data(), 16), 0);

  const uint8_t hk[] = {0xB1};
  EXPECT_EQ(MbsToEuc(hk, 1, db.data(), 16), 2);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 2), (Bytes{0x8E, 0xB1}));
  EXPECT_EQ(EucToMbs(db.data(), 2, db.data() + 8, 8), 1);
  EXPECT_EQ(db[8], 0xB1);
  const uint8_t b80[] = {'a', 0x80};
  EXPECT_EQ(MbsToEuc(b80, 2, db.data(), 16), 0);
  const uint8_t userArea[] = {0xF0, 0x40};  // outside JIS X 0208
  EXPECT_EQ(MbsToEuc(userArea, 2, db.data(), 16), 0);
  for (Bytes bad : {Bytes{0x8F, 0xA1, 0xA1}, Bytes{0x90, 0xA1}, Bytes{0xA4}, Bytes{0xA4, 0x41}, Bytes{0x8E, 0x41}})
    EXPECT_EQ(EucToMbs(bad.data(), static_cast<int16_t>(bad.size()), db.data(), 16), 0);
}

TEST(CodeConvert, Utf8SurrogatesAndMalformedSequences) {
  const uint16_t pair[] = {0xD83D, 0xDE00};
  auto db = Dest<uint8_t>(8);
  EXPECT_EQ(WcsToUtf(pair, 2, db.data(), 8), 4);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 4), (Bytes{0xF0, 0x9F, 0x98, 0x80}));
  auto dw = Dest<uint16_t>(4);
  EXPECT_EQ(UtfToWcs(db.data(), 4, dw.data(), 4), 2);
  EXPECT_EQ(Units(dw.begin(), dw.begin() + 2), (Units{0xD83D, 0xDE00}));
  EXPECT_EQ(UtfToWcs(db.data(), 4, dw.data(), 1), -1);  // the pair goes whole

  // A lone surrogate takes its three-byte form and comes back.
  const uint16_t lone[] = {0xDE00, 'a'};
  EXPECT_EQ(WcsToUtf(lone, 2, db.data(), 8), 4);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 4), (Bytes{0xED, 0xB8, 0x80, 'a'}));
  EXPECT_EQ(UtfToWcs(db.data(), 4, dw.data(), 4), 2);
  EXPECT_EQ(Units(dw.begin(), dw.begin() + 2), (Units{0xDE00, 'a'}));

  const Bytes malformed[] = {
      {0x80},                          // stray continuation byte
      {0xC0, 0x80},                    // overlong NUL
      {0xC1, 0xBF},                    // overlong
      {0xE0, 0x80, 0x80},              // overlong
      {0xF0, 0x80, 0x80, 0x80},        // overlong
      {0xF4, 0x90, 0x80, 0x80},        // beyond U+10FFFF
      {0xF8, 0x88, 0x80, 0x80, 0x80},  // five-byte form
      {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80},
      {0xC3, 0x28},                    // bad continuation
      {0xE3, 0x81},                    // cut off
      {0xE3, 0x81, 0x00},              // cut off by the terminator
  };
  for (const Bytes &m : malformed) {
    Bytes text = {'o', 'k'};
    for (uint8_t b : m) text.push_back(b);
    text.push_back(0);  // GetUTF32 reads NUL-terminated text
    dw = Dest<uint16_t>(8);
    EXPECT_EQ(UtfToWcs(text.data(), static_cast<int16_t>(text.size()), dw.data(), 8), 0);
    EXPECT_EQ(Units(dw.begin(), dw.begin() + 3), (Units{'o', 'k', 0}));
    const uint8_t *next = nullptr;
    EXPECT_EQ(GetUTF32(text.data() + 2, &next), -1);
    EXPECT_EQ(next, text.data() + 2);
  }

  const uint8_t three[] = {0xE3, 0x81, 0x82, 0};
  const uint8_t *next;
  EXPECT_EQ(GetUTF16(three, &next), 0x3042);
  EXPECT_EQ(next, three + 3);
  const uint8_t four[] = {0xF0, 0x9F, 0x98, 0x80, 0};
  EXPECT_EQ(GetUTF16(four, &next), 0xFFFF);
  EXPECT_EQ(next, four);
  EXPECT_EQ(GetUTF32(four, &next), 0x1F600);
  EXPECT_EQ(next, four + 4);

  // The writer keeps RFC 2279's lengths.
  const std::pair<int32_t, int> lengths[] = {{0x7F, 1},      {0x80, 2},       {0x7FF, 2},      {0x800, 3},
                                             {0xFFFF, 3},    {0x10000, 4},    {0x1FFFFF, 4},   {0x200000, 5},
                                             {0x3FFFFFF, 5}, {0x4000000, 6}, {0x7FFFFFFF, 6}, {-1, 0}};
  uint8_t buf[8];
  for (auto [value, n] : lengths) EXPECT_EQ(SetUTF32(buf, value), n) << std::hex << value;
  EXPECT_EQ(SetUTF16(buf, 0xFFFF), 3);
}

TEST(CodeConvert, NumericCharacterReferences) {
  const std::pair<std::string, std::string> cases[] = {
      {"A&#x3042;B", "AあB"},
      {"A&#12354;B", "AあB"},
      {"&#X41;&#x42;", "AB"},
      {"&#65533;", "\xEF\xBF\xBD"},
      {"A&#12354", "A&#12354"},      // no semicolon
      {"&#0;", "&#0;"},
      {"&#xFFFF;", "&#xFFFF;"},
      {"&#x1F600;", "&#x1F600;"},    // beyond one unit
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&#x;&#;", "&#x;&#;"},
      {"&#1a;", "&#1a;"},            // not a decimal digit
      {"&#xG1;", "&#xG1;"},
      {"&amp;&#65;", "&amp;A"},
      {"&#&#65;", "&#A"},            // scanning goes on after the ampersand
      {"&", "&"},
  };
  for (const auto &[in, out] : cases) {
    Units text = U16(in);
    text.push_back(0);
    Units want = U16(out);
    int16_t n = WcsCharRefToChar(text.data(), static_cast<int16_t>(text.size()));
    EXPECT_EQ(n, static_cast<int16_t>(want.size())) << in;
    EXPECT_EQ(Units(text.begin(), text.begin() + n), want) << in;
    EXPECT_EQ(text[static_cast<size_t>(n)], 0) << in;
  }
  Units top = U16("&#65534;");
  EXPECT_EQ(WcsCharRefToChar(top.data(), static_cast<int16_t>(top.size())), 1);
  EXPECT_EQ(top[0], 0xFFFE);
  // A reference cut off by the length stays.
  Units cut = U16("&#65;");
  EXPECT_EQ(WcsCharRefToChar(cut.data(), 4), 4);
  EXPECT_EQ(cut[0], '&');

  Bytes mbs = Mbs("A&#x3042;B");
  auto dw = Dest<uint16_t>(16);
  EXPECT_EQ(MbsToWcsExt(mbs.data(), static_cast<int16_t>(mbs.size()), dw.data(), 16), 3);
  EXPECT_EQ(Units(dw.begin(), dw.begin() + 4), (Units{'A', 0x3042, 'B', 0}));
  auto db = Dest<uint8_t>(16);
  EXPECT_EQ(MbsToUcsExt(mbs.data(), static_cast<int16_t>(mbs.size()), db.data(), 16), 6);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 8), (Bytes{0, 'A', 0x30, 0x42, 0, 'B', 0, 0}));
}

TEST(CodeConvert, WidthFunctionsInPlace) {
  Units text = {0xFF76, 0xFF9E, 0xFF77, 0xFF9F, 0xFF73, 0xFF9E, 0xFF8A, 0xFF9F, 'a', 0};
  EXPECT_EQ(WcsToFull(text.data(), 10), 6);
  EXPECT_EQ(Units(text.begin(), text.begin() + 7), (Units{0x30AC, 0x30AD, 0x309C, 0x30F4, 0x30D1, 0xFF41, 0}));

  Bytes ucs = BigEndian({0xFF76, 0xFF9E, 'x'});
  EXPECT_EQ(UcsToFull(ucs.data(), 6), 4);
  EXPECT_EQ(ucs, (Bytes{0x30, 0xAC, 0xFF, 0x58, 0, 0}));

  // Splitting voiced kana lengthens the text within the capacity, or fails untouched.
  Units split(8, 0xAAAA);
  Units src = {0x30AC, 0x3071, 0x3042, 0x3094, 0};
  std::copy(src.begin(), src.end(), split.begin());
  EXPECT_EQ(WcsToHalf(split.data(), 5, 5), -1);
  EXPECT_EQ(Units(split.begin(), split.begin() + 5), src);
  EXPECT_EQ(WcsToHalf(split.data(), 5, 7), 6);  // ゔ has no half-width form and gets no mark
  EXPECT_EQ(Units(split.begin(), split.begin() + 7), (Units{0xFF76, 0xFF9E, 0xFF8A, 0xFF9F, 0xFF71, 0x3094, 0}));
  EXPECT_EQ(WcsToHalf(split.data(), 6, 6), 6);  // nothing left to split: same length

  Bytes half(10, 0xAA);
  Bytes pa = BigEndian({0x30D1, 0});
  std::copy(pa.begin(), pa.end(), half.begin());
  EXPECT_EQ(UcsToHalf(half.data(), 4, 3), -1);
  EXPECT_EQ(UcsToHalf(half.data(), 4, 10), 4);
  EXPECT_EQ(Bytes(half.begin(), half.begin() + 6), (Bytes{0xFF, 0x8A, 0xFF, 0x9F, 0, 0}));

  Bytes mbs = Mbs("アヴヵ漢");
  EXPECT_EQ(MbsToHira(mbs.data(), static_cast<int16_t>(mbs.size())), 8);
  EXPECT_EQ(mbs, Mbs("あヴヵ漢"));
  Bytes euc = {0x8E, 0xA5, 0xA5, 0xA2, 0x8F, 0xA5, 0xA2, 0xA5, 0xF4};
  EXPECT_EQ(EucsToHira(euc.data(), 9), 9);
  EXPECT_EQ(euc, (Bytes{0x8E, 0xA5, 0xA4, 0xA2, 0x8F, 0xA5, 0xA2, 0xA5, 0xF4}));
}

TEST(CodeConvert, CharacterFunctions) {
  const std::pair<uint16_t, uint16_t> full[] = {
      {0x20, 0x3000}, {0x22, 0x201D}, {0x27, 0x2019}, {0x2D, 0x2212}, {0x7E, 0x301C}, {0x5C, 0xFF3C},
      {0x41, 0xFF21}, {0xA5, 0xFFE5}, {0xFF61, 0x3002}, {0xFF66, 0x30F2}, {0xFF71, 0x30A2}, {0xFF9D, 0x30F3},
      {0xFF70, 0x30FC}, {0xFF9E, 0x309B}, {0x3042, 0x3042}};
  for (auto [in, out] : full) EXPECT_EQ(ToWcFull(in), out) << std::hex << in;

  const std::pair<uint16_t, uint16_t> sbc[] = {
      {0x41, 0x41},   {0x3000, 0x20}, {0x301C, 0x7E}, {0xFF21, 0x41}, {0xFF76, 0xB6}, {0x304C, 0xB6},
      {0x30F4, 0xB3}, {0x30F5, 0xB6}, {0x3095, 255},  {0x30FC, 0xB0}, {0x309B, 0xDE}, {0x6F22, 255}};
  for (auto [in, out] : sbc) EXPECT_EQ(WcToSbc(in), out) << std::hex << in;
  EXPECT_EQ(SbcToWc(0x1F), 0);
  EXPECT_EQ(SbcToWc(0xB1), 0x30A2);
  EXPECT_EQ(SbcToWc(0x80), 0xFFFF);

  EXPECT_EQ(MbcToSbc(0x8394), 0xB3);  // ヴ
  EXPECT_EQ(MbcToSbc(0x818F), 0x5C);  // ￥
  EXPECT_EQ(MbcToSbc(0x815F), 0x815F);
  EXPECT_EQ(MbcToSbc(0x889F), 0x889F);
  EXPECT_EQ(MbcToKata(0x82F1), 0x8393);
  EXPECT_EQ(MbcToHira(0x8393), 0x82F1);
  EXPECT_EQ(MbcToHira(0x8394), 0x8394);
  EXPECT_EQ(JisToMbc(0x3021), 0x889F);
  EXPECT_EQ(MbcToJis(0xEAA4), 0x7426);

  // The one-byte tables agree with the engine's half-width table.
  for (int b = 0xA6; b <= 0xDD; ++b) {
    if (b == 0xB0) continue;
    EXPECT_EQ(MbcToSbc(m_HanKanaZenKata[b - 0xA0]), b);
    EXPECT_EQ(MbcToSbc(m_HanKanaZenHira[b - 0xA0]), b);
    EXPECT_EQ(MbcToKata(m_HanKanaZenHira[b - 0xA0]), m_HanKanaZenKata[b - 0xA0]);
  }
  for (int c = 0x20; c <= 0x7E; ++c) EXPECT_EQ(MbcToSbc(SbcToMbc(static_cast<uint16_t>(c))), c) << c;
}

TEST(CodeConvert, LengthCopyAndStepping) {
  const uint8_t bcs[] = {'a', 'b', 0, 'c'};
  EXPECT_EQ(LenBcsN(bcs, 4), 2);
  EXPECT_EQ(LenBcsN(bcs, 1), 1);
  const uint8_t ucs[] = {0, 'a', 0x30, 0, 0, 0};
  EXPECT_EQ(LenUcsN(ucs, 6), 4);
  EXPECT_EQ(LenUcsN(ucs, 3), 2);
  uint8_t out[8];
  CpyUcsN(out, ucs, 2);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 'a', 0, 0}));
  uint16_t w[4];
  const uint16_t src[] = {1, 2, 3, 0};
  CpyWcsN(w, src, 2);
  EXPECT_EQ(Units(w, w + 3), (Units{1, 2, 0}));

  Bytes s = Mbs("a漢");
  s.push_back(0);
  EXPECT_EQ(MbsNext(s.data()), 'a');
  EXPECT_EQ(MbsNext(s.data() + 1), 0x8ABF);
  EXPECT_EQ(MbsInc(s.data() + 1), s.data() + 3);
  const uint8_t cut[] = {0x88, 0};
  EXPECT_EQ(MbsInc(cut), cut + 1);
}

}  // namespace
