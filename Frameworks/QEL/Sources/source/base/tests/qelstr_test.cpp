// Character classes, folding, string functions and integer codecs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelstr.h"

namespace t_base_qelstr_test {

using Bytes = std::vector<uint8_t>;

const uint16_t *W(const char16_t *s) { return reinterpret_cast<const uint16_t *>(s); }
std::u16string U(const uint16_t *s) { return reinterpret_cast<const char16_t *>(s); }

// Big-endian UTF-16 byte pairs with the zero pair.
Bytes Ucs(const char16_t *s) {
  Bytes out;
  for (; *s; ++s) {
    out.push_back(static_cast<uint8_t>(*s >> 8));
    out.push_back(static_cast<uint8_t>(*s));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

TEST(QelStrTypeTest, UnitClasses) {
  struct Case {
    uint16_t unit, type;
  } cases[] = {
      {0x00, 0x20},     {0x09, 0x28},     {0x0D, 0x28},     {0x1F, 0x20},     {0x7F, 0x20},
      {' ', 0x48},      {'0', 0x84},      {'A', 0x81},      {'G', 0x01},      {'a', 0x82},
      {'z', 0x02},      {'!', 0x10},      {'.', 0x8010},    {',', 0x4010},    {0xA5, 0x10},
      {0xE9, 0},        {0x2019, 0x810},  {0x3000, 0x848},  {0x3001, 0x4810}, {0x3002, 0x8810},
      {0x301C, 0x0E10}, {0x303F, 0x810},  {0x3040, 0},      {0x3041, 0x2A00}, {0x3042, 0x0A00},
      {0x3063, 0x1A00}, {0x3093, 0x1A00}, {0x3094, 0x0A00}, {0x3095, 0x1A00}, {0x3097, 0},
      {0x3099, 0x2E00}, {0x309C, 0x2E00}, {0x309D, 0},      {0x30A1, 0x2C00}, {0x30A2, 0x0C00},
      {0x30F3, 0x1C00}, {0x30F4, 0x0E00}, {0x30F5, 0x1E00}, {0x30F6, 0x1E00}, {0x30FB, 0x810},
      {0x30FC, 0x2E00}, {0x30FD, 0},      {0x3100, 0},      {0x3400, 0x800},  {0x4E00, 0x800},
      {0xA000, 0},      {0xD800, 0x800},  {0xDFFF, 0x800},  {0xE000, 0},      {0xF900, 0x800},
      {0xFB00, 0},      {0xFF01, 0x810},  {0xFF0C, 0x4810}, {0xFF0D, 0x810},  {0xFF0E, 0x8810},
      {0xFF10, 0x804},  {0xFF21, 0x881},  {0xFF27, 0x801},  {0xFF3C, 0x810},  {0xFF41, 0x882},
      {0xFF47, 0x802},  {0xFF5E, 0x0E10}, {0xFF5F, 0},      {0xFF61, 0x8110}, {0xFF62, 0x110},
      {0xFF64, 0x4110}, {0xFF65, 0x110},  {0xFF66, 0x100},  {0xFF70, 0x2100}, {0xFF9D, 0x100},
      {0xFF9E, 0x2100}, {0xFF9F, 0x2100}, {0xFFA0, 0},      {0xFFE3, 0x810},  {0xFFE5, 0x810},
      {0xFFE4, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(GetWcType(c.unit), c.type) << std::hex << c.unit;
  // ヴ may stand in a hiragana reading, ン may not.
  EXPECT_TRUE(IsWcType(0x30F4, QCT_HIRA));
  EXPECT_FALSE(IsWcType(0x30F3, QCT_HIRA));
}

TEST(QelStrTypeTest, CodePointClasses) {
  struct Case {
    uint32_t code, type;
  } cases[] = {
      {'A', 0x81},          {0x3042, 0x0A00},     {0x3400, 0x40800},    {0x4DFF, 0x40800},
      {0x4E00, 0x10800},    {0x9FFF, 0x10800},    {0xA000, 0},          {0xD800, 0},
      {0xF8FF, 0},          {0xF900, 0x20800},    {0xFAFF, 0x20800},    {0xFF21, 0x881},
      {0x1F600, 0},         {0x20000, 0x80800},   {0x2F7FF, 0x80800},   {0x2F800, 0x100800},
      {0x2FFFF, 0x100800},  {0x30000, 0},         {0xE0001, 0x200000},  {0xF0000, 0x400000},
      {0x10FFFF, 0x400000}, {0x110000, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(GetWcType32(c.code), c.type) << std::hex << c.code;
}

TEST(QelStrTypeTest, StringClassesAndCodePointWalk) {
  EXPECT_EQ(IsWcsType(W(u""), 5, QCT_HIRA), 1);
  EXPECT_EQ(IsWcsType(W(u"あい"), 0, QCT_DIGIT), 1);
  EXPECT_EQ(IsWcsType(W(u"あいア"), 5, QCT_HIRA), 0);
  EXPECT_EQ(IsWcsType(W(u"あいア"), 2, QCT_HIRA), 1);
  EXPECT_EQ(IsWcsType16(W(u"あい"), 0, QCT_HIRA), 0);
  EXPECT_EQ(IsWcsType16(W(u""), 4, QCT_HIRA), 0);
  // 𠀋 (U+2000B) is one code point of two units.
  EXPECT_EQ(IsWcsType16(W(u"漢\U0002000B字"), 10, QCT_CJK | QCT_PLANE2), 3);
  EXPECT_EQ(IsWcsType16(W(u"漢\U0002000B字"), 10, QCT_CJK), 0);
  EXPECT_EQ(IsWcsType16(W(u"漢a"), 10, QCT_ZEN), 0);

  const uint16_t *s = W(u"\U0002000Ba");
  EXPECT_EQ(WcsNext(s), 0x2000Bu);
  EXPECT_EQ(WcsInc(s), s + 2);
  const uint16_t lone[] = {0xD840, 'a', 0};
  EXPECT_EQ(WcsNext(lone), 0xD840u);
  EXPECT_EQ(WcsInc(lone), lone + 1);
}

TEST(QelStrTypeTest, LineBreakAndBracketClasses) {
  EXPECT_EQ(CheckWcKinsoku(0x3041), 2);  // ぁ
  EXPECT_EQ(CheckWcKinsoku(0x3063), 1);  // っ
  EXPECT_EQ(CheckWcKinsoku(0x30E3), 2);  // ャ
  EXPECT_EQ(CheckWcKinsoku(0x30F5), 1);  // ヵ
  EXPECT_EQ(CheckWcKinsoku(0x3042), 0);
  EXPECT_EQ(CheckWcKinsoku(0x3095), 0);  // although its class bits say 1
  EXPECT_EQ(CheckWcKinsoku(0x309B), 2);
  EXPECT_EQ(CheckWcKinsoku(0x30FC), 2);
  EXPECT_EQ(CheckWcKakko('('), 1);
  EXPECT_EQ(CheckWcKakko(0x300C), 1);
  EXPECT_EQ(CheckWcKakko(0x201C), 1);
  EXPECT_EQ(CheckWcKakko('"'), 2);
  EXPECT_EQ(CheckWcKakko(0xFF63), 2);
  EXPECT_EQ(CheckWcKakko(0x3015), 2);
  EXPECT_EQ(CheckWcKakko('<'), 0);
}

TEST(QelStrTypeTest, ByteShiftJisAndReadingCodeClasses) {
  EXPECT_EQ(IsSbcType('A', 0x80), 0x80u);
  EXPECT_EQ(IsSbcType('A', 0x100), 0u);
  EXPECT_EQ(IsSbcType(0xB1, 0x100), 0x100u);
  EXPECT_EQ(IsSbcType(0xE0, 0xFFFF), 0u);
  const uint8_t sbs[] = {'a', 0xB1, 0xDF, 0};
  EXPECT_EQ(IsSbsType(sbs, 3, QCT_LOWER | QCT_HANKANA), 1);
  EXPECT_EQ(IsSbsType(sbs, 3, QCT_HANKANA), 0);
  EXPECT_EQ(IsSbsType(sbs, 0, 0), 1);

  struct Case {
    uint16_t code, type;
  } mbc[] = {{0x8140, 0x48}, {0x8141, 0},     {0x8143, 0x10},  {0x815B, 0x600}, {0x815F, 0},
             {0x818F, 0x10}, {0x8150, 0},     {0x824F, 4},     {0x8260, 0x81},  {0x8279, 1},
             {0x8281, 0x82}, {0x829A, 2},     {0x829F, 0x200}, {0x82F1, 0x200}, {0x8340, 0x400},
             {0x837F, 0},    {0x8396, 0x400}, {0x8397, 0},     {0x889F, 0}};
  for (const Case &c : mbc) EXPECT_EQ(GetMbcType(c.code), c.type) << std::hex << c.code;
  const uint8_t kana[] = {0x82, 0xA0, 0x83, 0x41, 0x81, 0x5B, 0};  // あア ー
  EXPECT_EQ(IsMbsType(kana, 6, QCT_HIRA | QCT_KATA), 1);
  EXPECT_EQ(IsMbsType(kana, 6, QCT_HIRA), 0);
  const uint8_t mixed[] = {0x82, 0xA0, 'a', 0};
  EXPECT_EQ(IsMbsType(mixed, 3, 0xFFFF), 0);  // a one-byte character fails
  const uint8_t cut[] = {0x82};
  EXPECT_EQ(IsMbsType(cut, 1, 0xFFFF), 0);
  EXPECT_EQ(IsMbsType(mixed, 0, 0), 1);

  struct YCase {
    uint8_t code;
    uint16_t type;
    int kinsoku;
  } yc[] = {{0, 0x10, 0},    {2, 0x2600, 2},  {3, 0x2600, 2},  {4, 0x600, 0},   {37, 0x1600, 1},
            {85, 0x1600, 1}, {89, 0x2010, 2}, {91, 0x8010, 0}, {94, 0x4010, 0}, {96, 0x48, 0},
            {108, 0x4010, 0}, {110, 0x8010, 0}, {112, 4, 0},    {129, 0x81, 0},  {154, 1, 0},
            {161, 0x82, 0},  {186, 2, 0},     {191, 0x10, 0},  {255, 0x10, 0}};
  for (const YCase &c : yc) {
    EXPECT_EQ(GetYcType(c.code), c.type) << int(c.code);
    EXPECT_EQ(CheckYcKinsoku(c.code), c.kinsoku) << int(c.code);
  }
}

TEST(QelStrTableTest, HalfWidthTables) {
  // Every symbol with an ASCII partner widens back to itself through the JIS X 0201 pairs.
  const struct {
    uint8_t ascii;
    uint16_t sjis;
  } pairs[] = {{0x21, 0x8149}, {0x22, 0x8168}, {0x23, 0x8194}, {0x24, 0x8190}, {0x25, 0x8193},
               {0x26, 0x8195}, {0x27, 0x8166}, {0x28, 0x8169}, {0x29, 0x816A}, {0x2A, 0x8196},
               {0x2B, 0x817B}, {0x2C, 0x8143}, {0x2D, 0x817C}, {0x2E, 0x8144}, {0x2F, 0x815E},
               {0x3A, 0x8146}, {0x3B, 0x8147}, {0x3C, 0x8183}, {0x3D, 0x8181}, {0x3E, 0x8184},
               {0x3F, 0x8148}, {0x40, 0x8197}, {0x5B, 0x816D}, {0x5C, 0x818F}, {0x5D, 0x816E},
               {0x5E, 0x814F}, {0x5F, 0x8151}, {0x60, 0x8165}, {0x7B, 0x816F}, {0x7C, 0x8162},
               {0x7D, 0x8170}, {0x7E, 0x8160}};
  for (const auto &p : pairs) EXPECT_EQ(m_ZenKigoHanKigo[p.sjis - 0x8140], p.ascii) << std::hex << p.sjis;
  EXPECT_EQ(m_ZenKigoHanKigo[0], 0x20);
  EXPECT_EQ(m_ZenKigoHanKigo[0x8141 - 0x8140], 0xA4);
  EXPECT_EQ(m_ZenKigoHanKigo[0x814A - 0x8140], 0xDE);
  EXPECT_EQ(m_ZenKigoHanKigo[0x815B - 0x8140], 0xB0);
  EXPECT_EQ(m_ZenKigoHanKigo[0x815F - 0x8140], 0x815F);  // ＼: 0x5C is the yen sign
  EXPECT_EQ(m_ZenKigoHanKigo[0x817F - 0x8140], 0x817F);
  // Voiced kana lose their mark; ゐ ゑ ゎ ゔ ゕ ゖ take their nearest letter.
  EXPECT_EQ(m_ZenHiraHanKana[0x304C - 0x3041], 0xB6);  // が
  EXPECT_EQ(m_ZenHiraHanKana[0x3071 - 0x3041], 0xCA);  // ぱ
  EXPECT_EQ(m_ZenHiraHanKana[0x3090 - 0x3041], 0xB2);
  EXPECT_EQ(m_ZenHiraHanKana[0x3091 - 0x3041], 0xB4);
  EXPECT_EQ(m_ZenHiraHanKana[0x308E - 0x3041], 0xDC);
  EXPECT_EQ(m_ZenHiraHanKana[0x3094 - 0x3041], 0xB3);
  EXPECT_EQ(m_ZenHiraHanKana[0x3095 - 0x3041], 0xB6);
  EXPECT_EQ(m_ZenHiraHanKana[0x3096 - 0x3041], 0xB9);
}

TEST(QelStrFoldTest, UnitFolding) {
  struct Case {
    uint16_t in, half;
  } half[] = {{0x2019, 0x27},   {0x201D, 0x22},   {0x2212, 0x2D},   {0xFF01, 0x21},   {0xFF02, 0xFF02},
              {0xFF07, 0xFF07}, {0xFF3C, 0x5C},   {0xFF5E, 0x7E},   {0xFF5F, 0xFF5F}, {0xFFE5, 0xA5},
              {0x3000, 0x20},   {0x3001, 0xFF64}, {0x3002, 0xFF61}, {0x300C, 0xFF62}, {0x300D, 0xFF63},
              {0x301C, 0x7E},   {0x3042, 0xFF71}, {0x304C, 0xFF76}, {0x3093, 0xFF9D}, {0x3094, 0x3094},
              {0x30F4, 0xFF73}, {0x30F6, 0xFF79}, {0x30C3, 0xFF6F}, {0x3099, 0xFF9E}, {0x309C, 0xFF9F},
              {0x30FB, 0xFF65}, {0x30FC, 0xFF70}, {0x4E00, 0x4E00}};
  for (const Case &c : half) EXPECT_EQ(ToWcHalf(c.in), c.half) << std::hex << c.in;
  EXPECT_EQ(ToWcUpper('a'), 'A');
  EXPECT_EQ(ToWcUpper(0xFF41), 0xFF21);
  EXPECT_EQ(ToWcLower(0xFF3A), 0xFF5A);
  EXPECT_EQ(ToWcLower('['), '[');
  EXPECT_EQ(ToWcKata(0x3094), 0x30F4);
  EXPECT_EQ(ToWcKata(0x3095), 0x3095);
  EXPECT_EQ(MbcToUpper(0x8281), 0x8260);
  EXPECT_EQ(MbcToLower(0x8279), 0x829A);
  EXPECT_EQ(JisToKata(0x2473), 0x2573);
  EXPECT_EQ(JisToKata(0x2474), 0x2474);
  EXPECT_EQ(JisToHira(0x2521), 0x2421);
  EXPECT_EQ(EucToKata(0xA4A2), 0xA5A2);
  EXPECT_EQ(EucToHira(0xA5F3), 0xA4F3);
  EXPECT_EQ(SbcToUpper('q'), 'Q');
  EXPECT_EQ(SbcToLower('Q'), 'q');
}

TEST(QelStrFoldTest, StringFoldingStopsAtCountOrNul) {
  std::u16string w = u"abｚあ";
  EXPECT_EQ(WcsToUpper(reinterpret_cast<uint16_t *>(w.data()), 0), 0);
  EXPECT_EQ(WcsToUpper(reinterpret_cast<uint16_t *>(w.data()), 2), 2);
  EXPECT_EQ(w, u"ABｚあ");
  EXPECT_EQ(WcsToUpper(reinterpret_cast<uint16_t *>(w.data()), 99), 4);
  EXPECT_EQ(w, u"ABＺあ");
  EXPECT_EQ(WcsToKata(reinterpret_cast<uint16_t *>(w.data()), 99), 4);
  EXPECT_EQ(w, u"ABＺア");
  EXPECT_EQ(WcsToLower(reinterpret_cast<uint16_t *>(w.data()), 99), 4);
  EXPECT_EQ(w, u"abｚア");

  Bytes u = Ucs(u"aぁ");
  EXPECT_EQ(UcsToUpper(u.data(), 99), 4);
  EXPECT_EQ(UcsToKata(u.data(), 3), 2);  // a whole unit only
  EXPECT_EQ(u, Ucs(u"Aぁ"));
  EXPECT_EQ(UcsToKata(u.data(), 4), 4);
  EXPECT_EQ(u, Ucs(u"Aァ"));
  EXPECT_EQ(UcsToLower(u.data(), 4), 4);
  EXPECT_EQ(u, Ucs(u"aァ"));

  // Shift_JIS: "aｂ" + ａ + あ; the second byte 0x61 of 0x8261 is not an ASCII a.
  uint8_t m[] = {'a', 0x82, 0x81, 0x82, 0x61, 0x82, 0xA0, 0};
  EXPECT_EQ(SbsToUpper(m, 99), 7);
  EXPECT_EQ(Bytes(m, m + 8), (Bytes{'A', 0x82, 0x81, 0x82, 0x61, 0x82, 0xA0, 0}));
  EXPECT_EQ(MbsToUpper(m, 99), 7);
  EXPECT_EQ(Bytes(m, m + 8), (Bytes{'A', 0x82, 0x60, 0x82, 0x61, 0x82, 0xA0, 0}));
  EXPECT_EQ(MbsToLower(m, 99), 7);
  EXPECT_EQ(Bytes(m, m + 8), (Bytes{'a', 0x82, 0x81, 0x82, 0x82, 0x82, 0xA0, 0}));
  EXPECT_EQ(MbsToKata(m, 99), 7);
  EXPECT_EQ(m[5], 0x83);
  EXPECT_EQ(m[6], 0x41);
  uint8_t hira[] = {0x82, 0x9F, 0x82, 0xDD, 0x82, 0xDE, 0x82, 0xF1, 0};
  MbsToKata(hira, 8);
  EXPECT_EQ(Bytes(hira, hira + 8), (Bytes{0x83, 0x40, 0x83, 0x7E, 0x83, 0x80, 0x83, 0x93}));
  // A lead byte at the end never steps over the terminator.
  uint8_t cut[] = {'a', 0x82, 0, 'b'};
  EXPECT_EQ(SbsToUpper(cut, 4), 2);
  EXPECT_EQ(cut[3], 'b');

  uint16_t jis[] = {0x2422, 0x2122, 0};
  EXPECT_EQ(JisToKataW(jis, 9), 2);
  EXPECT_EQ(jis[0], 0x2522);
  uint8_t jisA[] = {0x24, 0x22, 0x24, 0x73, 0, 0};
  EXPECT_EQ(JisToKataA(jisA, 6), 4);
  EXPECT_EQ(Bytes(jisA, jisA + 4), (Bytes{0x25, 0x22, 0x25, 0x73}));

  // EUC-JP: あ, half-width ｱ (8E B1), a JIS X 0212 triple, い.
  uint8_t euc[] = {0xA4, 0xA2, 0x8E, 0xB1, 0x8F, 0xA4, 0xA2, 'x', 0xA4, 0xA4, 0};
  EXPECT_EQ(EucsToKata(euc, 99), 10);
  EXPECT_EQ(Bytes(euc, euc + 10), (Bytes{0xA5, 0xA2, 0x8E, 0xB1, 0x8F, 0xA4, 0xA2, 'x', 0xA5, 0xA4}));
}

TEST(QelStrLenTest, Lengths) {
  EXPECT_EQ(LenBcs(""), 0);
  EXPECT_EQ(LenBcs("abc"), 3);
  EXPECT_EQ(LenWcs(W(u"あい")), 2);
  EXPECT_EQ(LenUcs(Ucs(u"あいa").data()), 6);
  const uint8_t zeroLow[] = {0x30, 0x00, 0x00, 0x41, 0, 0};  // a zero byte inside a pair
  EXPECT_EQ(LenUcs(zeroLow), 4);

  std::vector<char> longBcs(40000, 'x');
  longBcs.back() = 0;
  EXPECT_EQ(LenBcs(longBcs.data()), 32767);
  std::vector<uint16_t> longWcs(40000, 'x');
  longWcs.back() = 0;
  EXPECT_EQ(LenWcs(longWcs.data()), 32767);
  Bytes longUcs(40000, 'x');
  longUcs[39998] = longUcs[39999] = 0;
  EXPECT_EQ(LenUcs(longUcs.data()), 32766);

  // う゛ counts as one character.
  const uint8_t vu[] = {0x82, 0xA4, 0x81, 0x4A, 0x82, 0xA0, 0};
  EXPECT_EQ(MbsLen(vu, 6), 2);
  EXPECT_EQ(MbsLen(vu, 3), 2);  // the pair is cut: う, then half a character
  EXPECT_EQ(MbsLen(vu, 0), 0);

  const auto *utf = reinterpret_cast<const uint8_t *>("a\xC3\xA9\xE3\x81\x82\xF0\xA0\x80\x8B");
  EXPECT_EQ(LenUtf(utf), 5);  // a é あ and a surrogate pair
  EXPECT_EQ(LenUtfN(utf, 3), 2);
  EXPECT_EQ(LenUtfN(utf, 2), 1);  // é cut by the length
  const auto *bad = reinterpret_cast<const uint8_t *>("ab\x80z");
  EXPECT_EQ(LenUtf(bad), 2);
  const auto *badCont = reinterpret_cast<const uint8_t *>("a\xE3\x41\x42");
  EXPECT_EQ(LenUtf(badCont), 1);
}

TEST(QelStrCopyTest, CopiesKeepTheTerminator) {
  char b[8];
  memset(b, 'x', sizeof b);
  EXPECT_EQ(CpyBcs(b, "abc"), b);
  EXPECT_STREQ(b, "abc");
  uint16_t w[8];
  EXPECT_EQ(CpyWcs(w, W(u"あい")), w);
  EXPECT_EQ(U(w), u"あい");
  Bytes src = Ucs(u"かa");
  uint8_t u[8];
  memset(u, 0xEE, sizeof u);
  CpyUcs(u, src.data());
  EXPECT_EQ(Bytes(u, u + 6), src);
  EXPECT_EQ(U(CpyWcsUcs(w, src.data())), u"かa");
  EXPECT_EQ(U(CpyWcsUcsN(w, src.data(), 2)), u"か");
  EXPECT_EQ(U(CpyWcsUcsN(w, src.data(), 3)), u"か");
  EXPECT_EQ(U(CpyWcsUcsN(w, src.data(), 0)), u"");
}

TEST(QelStrCmpTest, Comparisons) {
  EXPECT_EQ(CmpWcs(W(u"ア"), W(u"あ")), 1);  // by unit value
  EXPECT_EQ(CmpWcs(W(u"あ"), W(u"あい")), -1);
  EXPECT_EQ(CmpWcs(W(u"あい"), W(u"あい")), 0);
  EXPECT_EQ(CmpWcsN(W(u"abc"), W(u"abd"), 2), 0);
  EXPECT_EQ(CmpWcsN(W(u"abc"), W(u"abd"), 3), -1);
  EXPECT_EQ(CmpWcsN(W(u"ab"), W(u"ab"), 9), 0);
  EXPECT_EQ(CmpBcs("abc", "ab"), 1);
  EXPECT_EQ(CmpBcs("\xE0", "a"), 1);  // unsigned bytes
  EXPECT_EQ(CmpBcs("", ""), 0);
  EXPECT_EQ(CmpBcsN("abX", "abY", 2), 0);
  EXPECT_EQ(CmpBcsN("abX", "abY", 0), 0);

  Bytes a = Ucs(u"かa"), b = Ucs(u"かb"), p = Ucs(u"か");
  EXPECT_EQ(CmpUcs(a.data(), b.data()), -1);
  EXPECT_EQ(CmpUcs(a.data(), p.data()), 1);
  EXPECT_EQ(CmpUcs(a.data(), a.data()), 0);
  EXPECT_EQ(CmpUcsN(a.data(), b.data(), 2), 0);
  EXPECT_EQ(CmpUcsN(a.data(), b.data(), 3), 0);  // high bytes of a and b are equal
  EXPECT_EQ(CmpUcsN(a.data(), b.data(), 4), -1);
  EXPECT_EQ(CmpWcsUcs(W(u"かa"), a.data()), 0);
  EXPECT_EQ(CmpWcsUcs(W(u"かc"), b.data()), 1);
  EXPECT_EQ(CmpWcsUcs(W(u"か"), a.data()), -1);
  EXPECT_EQ(CmpWcsUcsN(W(u"かc"), b.data(), 2), 0);
  EXPECT_EQ(CmpWcsUcsN(W(u"かc"), b.data(), 4), 1);
}

TEST(QelStrSearchTest, Searches) {
  const char *s = "/a/b";
  EXPECT_EQ(BcsChr(s, 'a'), s + 1);
  EXPECT_EQ(BcsChr(s, 'z'), nullptr);
  EXPECT_EQ(BcsChr(s, 0), s + 4);
  EXPECT_EQ(BcsChrR(s, '/'), s + 2);
  const char *t = "/x";
  EXPECT_EQ(BcsChrR(t, '/'), t);  // the first character included
  EXPECT_EQ(BcsChrR("", 'a'), nullptr);
  EXPECT_EQ(BcsChrR(s, 0), s + 4);

  const uint16_t *w = W(u"/あ");
  EXPECT_EQ(WcsChrR(w, '/'), w);  // found at position 0
  EXPECT_EQ(WcsChrR(W(u""), '/'), nullptr);
  EXPECT_EQ(WcsChrR(w, 0), w + 2);
  EXPECT_EQ(WcsChr(w, 0x3042), w + 1);
  EXPECT_EQ(WcsChr(w, 'x'), nullptr);

  EXPECT_EQ(BcsStr(s, ""), s);
  EXPECT_EQ(BcsStr(s, "/b"), s + 2);
  EXPECT_EQ(BcsStr(s, "/c"), nullptr);
  EXPECT_EQ(BcsStr("ab", "abc"), nullptr);
  const uint16_t *ws = W(u"あいあう");
  EXPECT_EQ(WcsStr(ws, W(u"あう")), ws + 2);
  EXPECT_EQ(WcsStr(ws, W(u"")), ws);
  EXPECT_EQ(WcsStr(ws, W(u"うあ")), nullptr);

  // 0x83 0x5C (ソ) holds the byte '\'; MbsChr and MbsStr see it only at character starts.
  const uint8_t m[] = {0x83, 0x5C, '\\', 0x82, 0xA0, 0};
  EXPECT_EQ(MbsChr(m, '\\'), m + 2);
  EXPECT_EQ(MbsChr(m, 0x82A0), m + 3);
  EXPECT_EQ(MbsChr(m, 0), m + 5);
  EXPECT_EQ(MbsChr(m, 'z'), nullptr);
  const uint8_t pat[] = {'\\', 0};
  EXPECT_EQ(MbsStr(m, pat), m + 2);
  const uint8_t pat2[] = {0x5C, 0x5C, 0};
  EXPECT_EQ(MbsStr(m, pat2), nullptr);  // would start inside ソ
  const uint8_t empty[] = {0};
  EXPECT_EQ(MbsStr(m, empty), m);
}

TEST(QelStrNumberTest, StrToUL) {
  struct Case {
    const char *text;
    int base;
    uint32_t value;
    int consumed;
  } cases[] = {
      {"0x1A", 0, 26, 4},          {"0X1a!", 16, 26, 4},        {"1A", 16, 26, 2},
      {"017", 0, 15, 3},           {"019", 0, 1, 2},            {"123z", 0, 123, 3},
      {"12345678901", 10, 1234567890, 10},                        {"4294967296", 10, 0, 10},
      {"777777777777", 8, 0xFFFFFFFF, 12},                        {"0000000000017", 8, 1, 12},
      {"FFFFFFFFF", 16, 0xFFFFFFFF, 8},                           {"0xg", 16, 0, 1},
      {"", 10, 0, 0},              {"z", 10, 0, 0},             {"12", 7, 0, 0},
      {"12", 2, 0, 0},
  };
  for (const Case &c : cases) {
    const char *end = nullptr;
    uint32_t v = StrToUL(c.text, &end, c.base);
    EXPECT_EQ(v, c.value) << c.text << " base " << c.base;
    EXPECT_EQ(end - c.text, c.consumed) << c.text << " base " << c.base;
  }
  EXPECT_EQ(StrToUL("42", nullptr, 10), 42u);
}

TEST(QelStrNumberTest, FixedWidthFields) {
  uint8_t b[4] = {};
  EXPECT_EQ(Set16(b, 0x1234), 2);
  EXPECT_EQ(Bytes(b, b + 2), (Bytes{0x12, 0x34}));
  EXPECT_EQ(Get16(b), 0x1234);
  EXPECT_EQ(Set24(b, 0xABCDEF), 3);
  EXPECT_EQ(Bytes(b, b + 3), (Bytes{0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(Get24(b), 0xABCDEFu);
  EXPECT_EQ(Set32(b, 0xFEDCBA98), 4);
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{0xFE, 0xDC, 0xBA, 0x98}));
  EXPECT_EQ(Get32(b), 0xFEDCBA98u);
}

TEST(QelStrNumberTest, VariableLength16) {
  struct Case {
    uint16_t v;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0xFFFF, {0x83, 0xFF, 0x7F}},
  };
  for (const Case &c : cases) {
    uint8_t buf[8] = {};
    int n = SetV16(buf, c.v);
    EXPECT_EQ(Bytes(buf, buf + n), c.bytes) << c.v;
    buf[n] = 0xEE;
    const uint8_t *end = nullptr;
    EXPECT_EQ(GetV16(buf, &end), c.v);
    EXPECT_EQ(end, buf + n);
    EXPECT_EQ(GetV16N(buf, n, &end), c.v);
    EXPECT_EQ(end, buf + n);
    EXPECT_EQ(GetV32(buf, nullptr), c.v);  // the same scheme
  }
}

TEST(QelStrNumberTest, VariableLength32) {
  struct Case {
    uint32_t v;
    Bytes bytes;
  } cases[] = {
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {(1u << 21) - 1, {0xFF, 0xFF, 0x7F}},
      {1u << 21, {0x81, 0x80, 0x80, 0x00}},
      {(1u << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
      {1u << 28, {0x81, 0x80, 0x80, 0x80, 0x00}},
      {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case &c : cases) {
    uint8_t buf[8] = {};
    int n = SetV32(buf, c.v);
    EXPECT_EQ(Bytes(buf, buf + n), c.bytes) << c.v;
    const uint8_t *end = nullptr;
    EXPECT_EQ(GetV32(buf, &end), c.v);
    EXPECT_EQ(end, buf + n);
    EXPECT_EQ(GetV32N(buf, 5, &end), c.v);
    EXPECT_EQ(end, buf + n);
  }
}

TEST(QelStrNumberTest, CutOffReads) {
  const uint8_t two[] = {0x81, 0x00};
  const uint8_t *end = nullptr;
  EXPECT_EQ(GetV16N(two, 1, &end), 1);
  EXPECT_EQ(end, two + 1);
  EXPECT_EQ(GetV16N(two, 0, &end), 1);  // the first byte is always read
  EXPECT_EQ(end, two + 1);
  const uint8_t five[] = {0x81, 0x80, 0x80, 0x80, 0x00};
  EXPECT_EQ(GetV32N(five, 3, &end), 1u << 14);
  EXPECT_EQ(end, five + 3);
  EXPECT_EQ(GetV32N(five, 4, &end), 1u << 21);
  EXPECT_EQ(GetV32N(five, 9, &end), 1u << 28);
  EXPECT_EQ(end, five + 5);
  // 16 bits keep the low bits of a longer number.
  EXPECT_EQ(GetV16(five, &end), 0);
  EXPECT_EQ(end, five + 5);
}

}  // namespace
