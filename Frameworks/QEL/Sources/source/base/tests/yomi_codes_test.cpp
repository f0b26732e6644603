// Reading codes Yms and Ays: every code an encoder produces, the lossy codes, and the
// combining and splitting of sound marks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "code_testutil.h"
#include "qelcode.h"
#include "qelyomi.h"

using namespace codetest;

namespace t_base_yomi_codes_test {

Bytes Mbs(const std::string &utf8) { return Encode("SHIFT_JIS", utf8); }

// Every code of the two-byte Shift_JIS space and the one-byte values.
std::vector<uint16_t> AllMbc() {
  // The list holds 256 one-byte values plus 60 lead bytes times 188 second bytes, 11536 in all.
  // Lead bytes also stand alone in the one-byte part, so the converters are asked about a bare
  // 0x81 as well.
  std::vector<uint16_t> all;
  for (int b = 0; b < 0x100; ++b) all.push_back(static_cast<uint16_t>(b));
  for (int l = 0x81; l <= 0xFC; ++l) {
    // 0xA0 to 0xDF are left out as lead bytes because Shift_JIS uses 0xA1 to 0xDF for half-width
    // katakana, which are complete in one byte.
    if (l > 0x9F && l < 0xE0) continue;
    for (int t = 0x40; t <= 0xFC; ++t)
      if (t != 0x7F) all.push_back(static_cast<uint16_t>(l << 8 | t));
  }
  return all;
}

Bytes YmsOf(const Units &w) {
  // One unit gives one code, and the spare byte leaves room for the closing zero.
  Bytes out(w.size() + 1);
  int16_t n = WcsToYms(w.data(), static_cast<int16_t>(w.size()), out.data(), static_cast<int16_t>(out.size()));
  // The encoder returns 0 on a character without a code and -1 when the output is too small. Both
  // become an empty result here, and the test also keeps a negative number from turning into a
  // huge size.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

Bytes YmsOfMbs(const Bytes &m) {
  // The codes cannot outnumber the input bytes: a two-byte character gives one code, and a
  // half-width kana with its mark also shrinks to one.
  Bytes out(m.size() + 1);
  int16_t n = MbsToYms(m.data(), static_cast<int16_t>(m.size()), out.data(), static_cast<int16_t>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

Units WcsOfYms(const Bytes &y, int kana) {
  Units out(y.size() + 1);
  int16_t n = YmsToWcsExt(y.data(), static_cast<int16_t>(y.size()), out.data(), static_cast<int16_t>(out.size()), kana);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

Bytes MbsOfYms(const Bytes &y, int kana) {
  // A code takes at most two Shift_JIS bytes, hence twice the length and one more.
  Bytes out(2 * y.size() + 1);
  int16_t n = YmsToMbsExt(y.data(), static_cast<int16_t>(y.size()), out.data(), static_cast<int16_t>(out.size()), kana);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}


TEST(YomiCodes, EveryYmsCodeAnEncoderProducesRoundTrips) {
  std::set<uint16_t> produced;
  // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (uint32_t u = 1; u <= 0xFFFF; ++u)
    if (uint16_t c = WcToYc(static_cast<uint16_t>(u)); c != YMS_NONE) produced.insert(c);
  for (uint16_t m : AllMbc())
    if (uint16_t c = MbcToYmc(m); c != YMS_NONE && m != 0) produced.insert(c);
  // 1 to 190: everything but the end, 191 and the invalid codes.
  ASSERT_EQ(produced.size(), 190u);
  // A set of 190 different numbers whose smallest is 1 and largest is 190 has no gaps, so these
  // two checks and the size prove the whole range.
  EXPECT_EQ(*produced.begin(), 1);
  EXPECT_EQ(*produced.rbegin(), 190);

  Bytes all;
  for (uint16_t c : produced) {
    SCOPED_TRACE(c);
    uint16_t w = YcToWc(c);
    ASSERT_NE(w, 0xFFFF);
    EXPECT_EQ(WcToYc(w), c);
    // Hiragana and katakana share one code, so the hiragana form of the decoded character must
    // lead back to the same number.
    EXPECT_EQ(WcToYc(ToWcHira(w)), c);
    if (c == YMS_LABEL) continue;  // the trie's label has no Shift_JIS form
    uint16_t m = YmcToMbc(c);
    EXPECT_EQ(MbcToYmc(m), c);
    EXPECT_EQ(MbcToYmc(MbcToHira(m)), c);
    all.push_back(static_cast<uint8_t>(c));
  }
  // Whole strings, katakana and hiragana, through UTF-16 and Shift_JIS.
  for (int kana : {0, 1}) {
    // The codes stand in ascending order, so the voiced mark 89 follows 88 and not the plain u, 8.
    // The Shift_JIS encoder therefore finds no pair to combine, and the text comes back code for
    // code.
    EXPECT_EQ(YmsOf(WcsOfYms(all, kana)), all);
    EXPECT_EQ(YmsOfMbs(MbsOfYms(all, kana)), all);
  }
  Bytes ucs(2 * all.size() + 2);
  int16_t n = YmsToUcsExt(all.data(), static_cast<int16_t>(all.size()), ucs.data(), static_cast<int16_t>(ucs.size()), 0);
  // The UCS calls count bytes on their UTF-16 side, two for each code, while UcsToYms below
  // returns a count of codes.
  ASSERT_EQ(n, static_cast<int16_t>(2 * all.size()));
  Bytes back(all.size() + 1);
  EXPECT_EQ(UcsToYms(ucs.data(), n, back.data(), static_cast<int16_t>(back.size())), static_cast<int16_t>(all.size()));
  back.resize(all.size());
  EXPECT_EQ(back, all);
}

TEST(YomiCodes, YmsDecodingTable) {
  struct Row {
    uint16_t code, wc, mbc, sbc;
  };
  // Columns are the code, then its UTF-16, Shift_JIS and one-byte forms. The one-byte form leaves
  // out the sound mark, so 13 and 14 both show 0xB6. Code 191 has no UTF-16 character, yet its
  // Shift_JIS column is the space 0x8140.
  const Row rows[] = {
      {0, 0x0000, 0x0000, 0x00},   {1, 0x0001, 0x0000, 0x00},   {2, 0x30FC, 0x815B, 0xB0},
      {3, 0x30A1, 0x8340, 0xA7},   {13, 0x30AB, 0x834A, 0xB6},  {14, 0x30AC, 0x834B, 0xB6},
      {51, 0x30D1, 0x8370, 0xCA},  {65, 0x30DF, 0x837E, 0xD0},  {66, 0x30E0, 0x8380, 0xD1},
      {80, 0x30EE, 0x838E, 0xDC},  {81, 0x30EF, 0x838F, 0xDC},  {82, 0x30F0, 0x8390, 0xB2},
      {83, 0x30F1, 0x8391, 0xB4},  {86, 0x30F4, 0x8394, 0xB3},  {87, 0x30F5, 0x8395, 0xB6},
      {88, 0x30F6, 0x8396, 0xB9},  {89, 0x309B, 0x814A, 0xDE},  {90, 0x309C, 0x814B, 0xDF},
      {91, 0x3002, 0x8142, 0xA1},  {95, 0x30FB, 0x8145, 0xA5},  {96, 0x3000, 0x8140, 0x20},
      {97, 0xFF01, 0x8149, 0x21},  {98, 0x201D, 0x8168, 0x22},  {103, 0x2019, 0x8166, 0x27},
      {109, 0x2212, 0x817C, 0x2D}, {112, 0xFF10, 0x824F, 0x30}, {129, 0xFF21, 0x8260, 0x41},
      {156, 0xFFE5, 0x818F, 0x5C}, {161, 0xFF41, 0x8281, 0x61}, {190, 0x301C, 0x8160, 0x7E},
      {191, 0xFFFF, 0x8140, 0x7F}, {192, 0xFFFF, 0xFFFF, 0xFF}, {255, 0xFFFF, 0xFFFF, 0xFF},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(YcToWc(r.code), r.wc) << r.code;
    EXPECT_EQ(YmcToMbc(r.code), r.mbc) << r.code;
    EXPECT_EQ(YmcToSbc(r.code), r.sbc) << r.code;
  }
  // Codes without a character fail the string decoders with 0.
  for (uint8_t bad : {uint8_t{191}, uint8_t{192}, uint8_t{255}}) {
    // The bad code stands between two good ones. The array starts full of nines, so a zero in the
    // second place shows that the decoder wrote its end mark where it stopped.
    const uint8_t y[] = {13, bad, 14};
    uint16_t w[4] = {9, 9, 9, 9};
    EXPECT_EQ(YmsToWcs(y, 3, w, 4), 0);
    EXPECT_EQ(w[1], 0);
  }
  const uint8_t label[] = {13, YMS_LABEL};
  uint8_t b[8];
  EXPECT_EQ(YmsToMbs(label, 2, b, 8), 0);
  EXPECT_EQ(YmsToSbs(label, 2, b, 8), 0);
}

// Sbs merges what Yms keeps apart: small wa and wa, small ka and ka, wi and i, vu and u.
TEST(YomiCodes, SbsMergesKana) {
  // Each pair is the code put in and the code its first one-byte character gives back. Code 82,
  // for example, becomes 0xB2, the half-width i, which reads as 6.
  const std::pair<uint8_t, uint8_t> merged[] = {{80, 81}, {87, 13}, {88, 19}, {82, 6}, {83, 10}, {86, 8}};
  for (auto [code, back] : merged) {
    const uint8_t y[] = {code};
    uint8_t sbs[4];
    int16_t n = YmsToSbs(y, 1, sbs, 4);
    // Most of these give one byte, but vu, 86, gives two: the base 0xB3 and the mark 0xDE.
    ASSERT_GE(n, 1);
    // The base letter comes back as the plain kana (a mark after vu's base makes it vu again).
    EXPECT_EQ(SbcToYmc(sbs[0]), back) << int{code};
  }
  // Through the whole Sbs text vu survives: base + voiced mark.
  const uint8_t vu[] = {86};
  uint8_t sbs[4];
  ASSERT_EQ(YmsToSbs(vu, 1, sbs, 4), 2);
  EXPECT_EQ(YmsOfMbs(Bytes(sbs, sbs + 2)), Bytes{86});
}

TEST(YomiCodes, AysCodesRoundTripAndLossyRows) {
  std::set<uint16_t> fromWcs;
  // WcToAyc answers 255 for a character without a code, whereas MbcToAyc hands its input back,
  // which is why the later loop tests for values above 0xFF.
  for (uint32_t u = 1; u <= 0xFFFF; ++u)
    if (uint16_t a = WcToAyc(static_cast<uint16_t>(u)); a != 255) fromWcs.insert(a);
  for (uint16_t a : fromWcs) {
    if (a < 0x20) {
      EXPECT_EQ(AycToWc(a), 0) << a;  // control bytes decode to U+0000
      continue;
    }
    EXPECT_EQ(WcToAyc(AycToWc(a)), a) << a;
    EXPECT_EQ(MbcToAyc(AycToMbc(a)), a) << a;
  }
  // The sum is 126 codes from 0x01 to 0x7E, 63 from 0xA1 to 0xDF, and the four codes 0xE0 to 0xE3
  // for wi, we, small ka and small ke: 193 in all.
  EXPECT_EQ(fromWcs.size(), 0x7E + (0xDF - 0xA1 + 1) + 4u);
  for (uint16_t m : AllMbc()) {
    uint16_t a = MbcToAyc(m);
    if (a > 0xFF || m == 0 || a == 0xA0) continue;  // 0xA0 decodes to the space 0x8140
    EXPECT_EQ(MbcToAyc(AycToMbc(a)), a) << std::hex << m;
  }

  // Columns are the code, its UTF-16 form and its Shift_JIS form. The two decoders differ outside
  // the code's own range: 0x80 gives 0xFFFF in UTF-16 but stays 0x0080 in Shift_JIS.
  const std::tuple<uint16_t, uint16_t, uint16_t> rows[] = {
      {0x01, 0x0000, 0x0001}, {0x1F, 0x0000, 0x001F}, {0x20, 0x3000, 0x8140}, {0x5C, 0xFF3C, 0x818F},
      {0x7E, 0x301C, 0x8160}, {0x7F, 0xFFFF, 0x007F}, {0x80, 0xFFFF, 0x0080}, {0xA0, 0xFFFF, 0x8140},
      {0xA6, 0x30F2, 0x8392}, {0xDE, 0x309B, 0x814A}, {0xE0, 0x30F0, 0x8390}, {0xE1, 0x30F1, 0x8391},
      {0xE2, 0x30F5, 0x8395}, {0xE3, 0x30F6, 0x8396}, {0xE4, 0xFFFF, 0x00E4}, {0xFF, 0xFFFF, 0x00FF},
  };
  for (auto [a, wc, mbc] : rows) {
    EXPECT_EQ(AycToWc(a), wc) << a;
    EXPECT_EQ(AycToMbc(a), mbc) << a;
  }
  EXPECT_EQ(MbcToAyc(0x889F), 0x889F);  // a kanji has no code: the input comes back
  EXPECT_EQ(AycToMbc(0x889F), 0x889F);
}

TEST(YomiCodes, KanaEncodeAlikeAndDecodeByTheKanaFlag) {
  Units hira = U16("かがぱ");
  EXPECT_EQ(YmsOf(hira), (Bytes{13, 14, 51}));
  EXPECT_EQ(YmsOf(U16("カガパ")), (Bytes{13, 14, 51}));
  EXPECT_EQ(YmsOfMbs(Mbs("かがぱ")), (Bytes{13, 14, 51}));
  EXPECT_EQ(YmsOfMbs(Mbs("カガパ")), (Bytes{13, 14, 51}));
  EXPECT_EQ(WcsOfYms({13, 14, 51}, 0), hira);
  // Any flag other than zero asks for katakana, so 7 must work as 1 does.
  EXPECT_EQ(WcsOfYms({13, 14, 51}, 7), U16("カガパ"));
  EXPECT_EQ(MbsOfYms({13, 14, 51}, 0), Mbs("かがぱ"));

  // Small ka and ke stay katakana; vu becomes hiragana only in UTF-16.
  EXPECT_EQ(WcsOfYms({87, 88, 86}, 0), (Units{0x30F5, 0x30F6, 0x3094}));
  // Shift_JIS has no hiragana vu, so this decoder keeps the katakana letter even when hiragana is
  // asked for.
  EXPECT_EQ(MbsOfYms({87, 88, 86}, 0), Mbs("ヵヶヴ"));
}

TEST(YomiCodes, SoundMarksCombineOnlyFromShiftJis) {
  const Bytes halfKaMark = {0xB6, 0xDE};
  EXPECT_EQ(YmsOfMbs(halfKaMark), Bytes{14});
  // The same half-width pair in UTF-16 stays two codes, the plain ka and the mark.
  EXPECT_EQ(YmsOf({0xFF76, 0xFF9E}), (Bytes{13, 89}));
  EXPECT_EQ(YmsOfMbs({0xB3, 0xDE}), Bytes{86});                 // half-width u + mark
  EXPECT_EQ(YmsOfMbs(Mbs("う゛")), Bytes{86});                  // full-width u + 0x814A
  EXPECT_EQ(YmsOfMbs(Mbs("ウ゛")), Bytes{86});
  EXPECT_EQ(YmsOfMbs(Mbs("か゛")), (Bytes{13, 89}));            // no other two-byte kana combines
  // The pairs read as pa (51) and ba (50). The letter a takes no mark, so 0xB1 0xDE stays as 4 and
  // 89.
  EXPECT_EQ(YmsOfMbs({0xCA, 0xDF, 0xCA, 0xDE, 0xB1, 0xDE}), (Bytes{51, 50, 4, 89}));
  EXPECT_EQ(YmsOfMbs({0xB6, 0xDF}), (Bytes{13, 90}));           // ka takes no semi-voiced mark

  // Splitting into Sbs: one code, two bytes; the mark needs room too.
  const uint8_t pa[] = {51};
  uint8_t sbs[4] = {9, 9, 9, 9};
  EXPECT_EQ(YmsToSbs(pa, 1, sbs, 4), 2);
  EXPECT_EQ(Bytes(sbs, sbs + 3), (Bytes{0xCA, 0xDF, 0}));
  EXPECT_EQ(YmsToSbs(pa, 1, sbs, 1), -1);
}

TEST(YomiCodes, SpaceYenAndBackslash) {
  EXPECT_EQ(YmsOf({0x20, 0x3000}), (Bytes{96, 96}));
  EXPECT_EQ(YcToWc(96), 0x3000);
  EXPECT_EQ(YmcToMbc(96), 0x8140);
  EXPECT_EQ(YmcToSbc(96), 0x20);
  // Three different characters share code 156, so the way back is lossy: it gives the full-width
  // yen sign whichever of them went in.
  EXPECT_EQ(YmsOf({0x00A5, 0xFFE5, 0x5C}), (Bytes{156, 156, 156}));
  EXPECT_EQ(YcToWc(156), 0xFFE5);
  EXPECT_EQ(WcToYc(0xFF3C), YMS_NONE);
  EXPECT_EQ(WcToAyc(0xFF3C), 0x5C);
  EXPECT_EQ(YmsOfMbs(Mbs("＼")), Bytes{});  // no code: the conversion fails
}

TEST(YomiCodes, CharactersWithoutACode) {
  Units text = U16("かな漢字");
  uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // The plain converter stops at the first kanji, returns 0 and leaves the two codes before it
  // with a closing zero. The Ext form goes on, writes a zero for each kanji and returns all 4
  // places.
  EXPECT_EQ(WcsToYms(text.data(), 4, out, 8), 0);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{13, 44, 0}));
  EXPECT_EQ(WcsToYmsExt(text.data(), 4, out, 8), 4);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{13, 44, 0, 0, 0}));
  Bytes ucs = BigEndian(text);
  EXPECT_EQ(UcsToYmsExt(ucs.data(), static_cast<int16_t>(ucs.size()), out, 8), 4);
  EXPECT_EQ(UcsToYms(ucs.data(), static_cast<int16_t>(ucs.size()), out, 8), 0);
  Bytes mbs = Mbs("か漢");
  EXPECT_EQ(MbsToYms(mbs.data(), static_cast<int16_t>(mbs.size()), out, 8), 0);
  EXPECT_EQ(out[1], 0);
  const uint8_t cut[] = {0x82, 0xA9, 0x88};  // a lead byte without its second byte
  // The kana before the cut character is valid, but a half character at the end still fails the
  // whole call.
  EXPECT_EQ(MbsToYms(cut, 3, out, 8), 0);
  EXPECT_EQ(WcsToYms(text.data(), 2, out, 1), -1);
}

TEST(YomiCodes, AysSplitsAndJoinsMarks) {
  uint8_t out[16];
  Units ga = U16("がガヴゐ");
  // The first three kana split into a base and a mark, and wi has a code of its own, so four
  // characters make 2 + 2 + 2 + 1 = 7 bytes.
  ASSERT_EQ(WcsToAys(ga.data(), 4, out, 16), 7);
  EXPECT_EQ(Bytes(out, out + 7), (Bytes{0xB6, 0xDE, 0xB6, 0xDE, 0xB3, 0xDE, 0xE0}));
  Bytes mbs = Mbs("がガぱヰ");
  ASSERT_EQ(MbsToAys(mbs.data(), static_cast<int16_t>(mbs.size()), out, 16), 7);
  EXPECT_EQ(Bytes(out, out + 7), (Bytes{0xB6, 0xDE, 0xB6, 0xDE, 0xCA, 0xDF, 0xE0}));
  EXPECT_EQ(MbsToAys(mbs.data(), static_cast<int16_t>(mbs.size()), out, 6), -1);
  Bytes kanji = Mbs("が漢");
  EXPECT_EQ(MbsToAys(kanji.data(), 4, out, 16), 0);
  EXPECT_EQ(WcsToAys(U16("漢").data(), 1, out, 16), 0);

  const uint8_t ays[] = {0xB6, 0xDE, 0xB3, 0xDE, 0xCA, 0xDF, 0xB1, 0xDE, 0xE0, 0xE2, 'A'};
  uint16_t w[16];
  // Eleven bytes give eight characters: three pairs combine, while a and its mark stay apart,
  // followed by wi, small ka and the letter A. In Shift_JIS the same eight take 16 bytes.
  ASSERT_EQ(AysToWcs(ays, 11, w, 16), 8);
  EXPECT_EQ(Units(w, w + 8), (Units{0x30AC, 0x30F4, 0x30D1, 0x30A2, 0x309B, 0x30F0, 0x30F5, 0xFF21}));
  ASSERT_EQ(AysToWcsExt(ays, 11, w, 16, 0), 8);
  EXPECT_EQ(Units(w, w + 8), (Units{0x304C, 0x3094, 0x3071, 0x3042, 0x309B, 0x3090, 0x30F5, 0xFF21}));
  uint8_t m[32];
  ASSERT_EQ(AysToMbs(ays, 11, m, 32), 16);
  EXPECT_EQ(Bytes(m, m + 16), Mbs("ガヴパア゛ヰヵＡ"));
  ASSERT_EQ(AysToMbsExt(ays, 11, m, 32, 0), 16);
  EXPECT_EQ(Bytes(m, m + 16), Mbs("がヴぱあ゛ゐヵＡ"));
  // Bytes outside the code decode as they are, without failing.
  const uint8_t odd[] = {0x01, 0x80, 0xA0};
  ASSERT_EQ(AysToWcs(odd, 3, w, 16), 3);
  EXPECT_EQ(Units(w, w + 3), (Units{0x0000, 0xFFFF, 0xFFFF}));
  // The first two bytes pass through as one byte each and 0xA0 becomes the two-byte space, which
  // makes four.
  ASSERT_EQ(AysToMbs(odd, 3, m, 32), 4);
  EXPECT_EQ(Bytes(m, m + 4), (Bytes{0x01, 0x80, 0x81, 0x40}));
}

}  // namespace
