// Character codes: Shift_JIS, JIS, JIS X 0213 rows and cells, hexadecimal code input, names.
#include "Votra/VoCodeConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

namespace {

// Checks the character-code conversions against fixed examples, in both directions where the
// interface has them. The tests share no state; the table-driven ones trace the current case, so a
// failure shows its input. Outputs are often seeded with a value that no case expects, which
// reveals a call that leaves them unwritten. Code input is written as plain ASCII and widened unit
// by unit to UTF-16 by the helper here.
std::u16string digits(const char *s) { return std::u16string(s, s + strlen(s)); }

TEST(CodeConvert, ShiftJISAndJISCodes) {
  const uint16_t a[] = {0x3042}, kanji[] = {0x4E9C}, ascii[] = {'A'}, kana[] = {0xFF76}, yoshi[] = {0xD842, 0xDFB7};
  uint32_t used = 9;
  EXPECT_EQ(VoCodeConvertUnicodeToSJIS(a, 1, kVoCodeConvertSJIS, &used), 0x82A0);
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(VoCodeConvertUnicodeToSJIS(kanji, 1, kVoCodeConvertSJIS, nullptr), 0x889F);  // 亜
  EXPECT_EQ(VoCodeConvertUnicodeToSJIS(ascii, 1, kVoCodeConvertSJIS, nullptr), 0x41);
  EXPECT_EQ(VoCodeConvertUnicodeToSJIS(kana, 1, kVoCodeConvertSJIS, nullptr), 0xB6);
  // U+20BB7 arrives as a surrogate pair and has no code in this encoding, so both the code and the
  // number of units used must be 0.
  EXPECT_EQ(VoCodeConvertUnicodeToSJIS(yoshi, 2, kVoCodeConvertSJIS, &used), 0);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(VoCodeConvertUnicodeToSJIS(a, 0, kVoCodeConvertSJIS, nullptr), 0);

  uint16_t out[4];
  ASSERT_EQ(VoCodeConvertSJISToUnicode(0x82A0, out, 4), 1u);
  EXPECT_EQ(out[0], 0x3042);
  EXPECT_EQ(VoCodeConvertSJISToUnicode(0xEF40, out, 4), 0u);  // row 93: empty

  // A JIS code is row and cell, each plus 0x20: 0x82A0 is row 4 cell 2, so 0x2422. A single-byte
  // code has no row and gives 0.
  EXPECT_EQ(VoCodeConvertSJISToJIS(0x82A0), 0x2422);
  EXPECT_EQ(VoCodeConvertSJISToJIS(0x8140), 0x2121);
  EXPECT_EQ(VoCodeConvertSJISToJIS(0x889F), 0x3021);
  EXPECT_EQ(VoCodeConvertSJISToJIS(0x41), 0);
}

TEST(CodeConvert, X0213PlaneRowCell) {
  const uint16_t a[] = {0x3042};
  uint32_t used = 0;
  uint16_t code = VoCodeConvertUnicodeToSJIS(a, 1, kVoCodeConvertSJISX0213, &used);
  EXPECT_EQ(code, 0x82A0);
  EXPECT_EQ(used, 1u);
  // The codes 0xF040 and 0xF09F share a lead byte but belong to rows 1 and 8 of plane 2, so the
  // trail byte decides the row.
  struct Case {
    uint16_t code;
    bool ok;
    VoMenKuTen mkt;
  } cases[] = {{0x82A0, true, {1, 4, 2}}, {0x889F, true, {1, 16, 1}}, {0xF040, true, {2, 1, 1}},
               {0xF09F, true, {2, 8, 1}}, {0xFC40, true, {2, 93, 1}}, {0x0041, false, {}}, {0x8100, false, {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    VoMenKuTen m{};
    ASSERT_EQ(VoCodeConvertSJISX0213ToMenKuTen(c.code, &m), c.ok);
    if (c.ok) {
      EXPECT_EQ((std::tuple(m.men, m.ku, m.ten)), std::tuple(c.mkt.men, c.mkt.ku, c.mkt.ten));
    }
  }
}

TEST(CodeConvert, ScanReadsOneCode) {
  // A taken count of 0 means no complete code. A code can also be taken and decode to nothing, as
  // a lone surrogate or an empty cell does. In "1282a0" the first two digits are skipped, yet they
  // count in the 6 taken.
  struct Case {
    const char *digits;
    bool sjis;
    size_t taken, skipped;
    std::u16string decoded;
  } cases[] = {
      {"3042", false, 4, 0, u"あ"},
      {"304", false, 0, 0, u""},
      {"30421", false, 4, 0, u"あ"},
      {"d842dfb7", false, 4, 0, u""},
      {"DC00", false, 4, 0, u""},
      {"0000", false, 4, 0, u""},
      {"82A0", true, 4, 0, u"あ"},
      {"1282a0", true, 6, 2, u"あ"},
      {"82a", true, 0, 0, u""},
      {"12", true, 0, 0, u""},
      {"EF40", true, 4, 0, u""},
      {"8000", true, 4, 0, u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.digits);
    // The seeds prove that the scan overwrites both outputs, even when the decoded text is empty.
    std::u16string d = digits(c.digits), out = u"x";
    size_t skipped = 9;
    EXPECT_EQ(VoCodeConvertScan(reinterpret_cast<const uint16_t *>(d.data()), d.size(), c.sjis, &skipped, &out), c.taken);
    if (c.taken) {
      EXPECT_EQ(skipped, c.skipped);
      EXPECT_EQ(out, c.decoded);
    }
  }
  // Full-width digits must scan like ASCII ones.
  const std::u16string wide = u"３０４２";
  std::u16string out;
  size_t skipped = 0;
  EXPECT_EQ(VoCodeConvertScan(reinterpret_cast<const uint16_t *>(wide.data()), 4, false, &skipped, &out), 4u);
  EXPECT_EQ(out, u"あ");
  for (char16_t c : std::u16string(u"09AFaf０Ｆｆ")) EXPECT_TRUE(VoCodeConvertIsValidChar(c)) << int(c);
  for (char16_t c : std::u16string(u"gG-x ｇ")) EXPECT_FALSE(VoCodeConvertIsValidChar(c)) << int(c);
}

TEST(CodeConvert, UnicodeNames) {
  EXPECT_EQ(VoGetUnicodeName(u"あ"), "HIRAGANA LETTER A");
  // The surrogate pair counts as one character, while the two letters "ab" below have no single
  // name.
  EXPECT_EQ(VoGetUnicodeName(u"𠮷"), "CJK UNIFIED IDEOGRAPH-20BB7");
  EXPECT_EQ(VoGetUnicodeCharacterName(0x41), "LATIN CAPITAL LETTER A");
  EXPECT_FALSE(VoGetUnicodeName(u"ab"));
  EXPECT_FALSE(VoGetUnicodeName(u""));
  EXPECT_FALSE(VoGetUnicodeCharacterName(0x110000));
}

}  // namespace
