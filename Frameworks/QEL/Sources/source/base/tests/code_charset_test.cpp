// Shift_JIS (Mac Japanese), EUC-JP and UTF-8 against UTF-16: the system's iconv and Perl's
// Encode ("MacJapanese") serve as oracles.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "ZvTextEncoding.h"
#include "code_testutil.h"
#include "qelcode.h"

using namespace codetest;

namespace t_base_code_charset_test {

Units ToWcs(const Bytes &mbs) {
  // Five units per byte is ample: the longest case in these tests turns two bytes into five units.
  // An error comes back as the single unit 0xDEAD, which no expected text contains, so the
  // comparison fails visibly.
  Units out(mbs.size() * 5 + 1);
  int16_t r = MbsToWcs(mbs.data(), static_cast<int16_t>(mbs.size()), out.data(), static_cast<int16_t>(out.size()));
  if (r < 0) return {0xDEAD};
  out.resize(static_cast<size_t>(r));
  return out;
}

Bytes FromWcs(const Units &w) {
  Bytes out(w.size() * 2 + 1);
  int16_t r = WcsToMbs(w.data(), static_cast<int16_t>(w.size()), out.data(), static_cast<int16_t>(out.size()));
  if (r < 0) return {0xDE, 0xAD};
  out.resize(static_cast<size_t>(r));
  return out;
}

std::string Hex(const Units &u) {
  std::string s;
  char b[8];
  for (uint16_t x : u) {
    std::snprintf(b, sizeof b, "%s%04X", s.empty() ? "" : " ", x);
    s += b;
  }
  return s;
}

// Mac Japanese differs from JIS X 0208 as iconv's SHIFT_JIS maps it in one code: 0x815C is
// the em dash there (iconv: horizontal bar).
uint16_t MacOf(uint16_t sjis, uint16_t iconvUnit) { return sjis == 0x815C ? 0x2014 : iconvUnit; }


// Walks the 94 x 94 cells of the JIS X 0208 grid and writes each character in three codes: JIS
// 0x3021 is Shift_JIS 0x889F and EUC-JP 0xB0A1, the JIS bytes with the top bit set. iconv supplies
// the expected unit that the conversions must agree with.
TEST(CodeCharset, EveryJisX0208CodeAgreesWithIconvThroughEveryCode) {
  int checked = 0;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      uint16_t jis = static_cast<uint16_t>(j1 << 8 | j2);
      uint16_t sjis = JisToMbc(jis);
      Bytes mbs = {static_cast<uint8_t>(sjis >> 8), static_cast<uint8_t>(sjis)};
      Bytes euc = {static_cast<uint8_t>(j1 | 0x80), static_cast<uint8_t>(j2 | 0x80)};
      auto ref = Iconv("SHIFT_JIS", "UTF-16LE", mbs);
      // Checked before the skip, so the step between JIS and Shift_JIS must be reversible for
      // unassigned cells as well.
      ASSERT_EQ(MbcToJis(sjis), jis);
      if (!ref) continue;  // unassigned in JIS X 0208
      Units u = ToUnitsLE(*ref);
      ASSERT_EQ(u.size(), 1u);
      Units expect = {MacOf(sjis, u[0])};
      SCOPED_TRACE(Hex({jis}));

      EXPECT_EQ(ToWcs(mbs), expect);
      EXPECT_EQ(FromWcs(expect), mbs);

      uint16_t w[4];
      uint8_t b[8];
      ASSERT_EQ(EucToWcs(euc.data(), 2, w, 4), 1);
      EXPECT_EQ(w[0], expect[0]);
      ASSERT_EQ(WcsToEuc(expect.data(), 1, b, 8), 2);
      EXPECT_EQ(Bytes(b, b + 2), euc);
      auto eucRef = Iconv("EUC-JP", "UTF-16LE", euc);
      ASSERT_TRUE(eucRef);
      // Compared with u and not with expect: both sides come from iconv, which has the horizontal
      // bar where expect holds the em dash.
      EXPECT_EQ(ToUnitsLE(*eucRef), u);

      ASSERT_EQ(MbsToEuc(mbs.data(), 2, b, 8), 2);
      EXPECT_EQ(Bytes(b, b + 2), euc);
      ASSERT_EQ(EucToMbs(euc.data(), 2, b, 8), 2);
      EXPECT_EQ(Bytes(b, b + 2), mbs);
      ASSERT_EQ(MbsToJisW(mbs.data(), 2, w, 4), 1);
      EXPECT_EQ(w[0], jis);

      Bytes utf8 = *Iconv("UTF-16LE", "UTF-8", FromUnitsLE(expect));
      int16_t n = WcsToUtf(expect.data(), 1, b, 8);
      ASSERT_EQ(n, static_cast<int16_t>(utf8.size()));
      EXPECT_EQ(Bytes(b, b + n), utf8);
      ASSERT_EQ(UtfToWcs(utf8.data(), n, w, 4), 1);
      EXPECT_EQ(w[0], expect[0]);
      ++checked;
    }
  }
  // The number of characters in JIS X 0208. The exact count also catches an iconv that returns
  // nothing, since every cell would then be skipped and the loop would pass without checking a
  // conversion.
  EXPECT_EQ(checked, 6879);
}

TEST(CodeCharset, SampleTextsRoundTripByteIdentically) {
  const std::string texts[] = {
      "日本語の文章、かなカナ漢字。",
      "亜唖娃阿哀愛挨姶逢葵茜穐悪握渥旭葦芦鯵梓圧斡扱宛姐虻飴絢綾鮎或粟袷安庵按暗案闇鞍杏",  // level 1
      "弌丐丕个丱丶丼丿乂乖乘亂亅豫亊舒弍于亞亟亠亢亰亳亶从仍仄仆仂仗仞仭仟价伉佚估",          // level 2
      "ｱｲｳｴｵ ｶﾞｷﾞﾊﾟﾋﾟ ｧｨｩ ｯｬｭｮ ｰ｢｣､｡･ﾞﾟ",                                                      // half-width katakana
      "ＡＢＣ１２３！？　〜−￥＼“”‘’「」【】",
      "ASCII text with digits 0123 and punctuation !#$%&()*+,-./:;<=>?@[]^_`{|}",
  };
  for (const std::string &t : texts) {
    SCOPED_TRACE(t);
    Units w = U16(t);
    // The ASCII sample has no backslash, because Mac Japanese puts it at 0x80 and reads 0x5C as
    // the yen sign; the next test covers both.
    Bytes mbs = Encode("SHIFT_JIS", t), euc = Encode("EUC-JP", t), utf = Utf8(t);
    ASSERT_FALSE(mbs.empty());
    EXPECT_EQ(ToWcs(mbs), w);
    EXPECT_EQ(FromWcs(w), mbs);

    Units back(w.size() + 1);
    Bytes out(t.size() * 2 + 8);
    ASSERT_EQ(EucToWcs(euc.data(), static_cast<int16_t>(euc.size()), back.data(), static_cast<int16_t>(back.size())),
              static_cast<int16_t>(w.size()));
    EXPECT_EQ(Units(back.begin(), back.begin() + static_cast<long>(w.size())), w);
    int16_t n = WcsToEuc(w.data(), static_cast<int16_t>(w.size()), out.data(), static_cast<int16_t>(out.size()));
    // A negative error result would make a backward range; bounded at 0 it gives an empty string,
    // which fails the comparison.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + (n > 0 ? n : 0)), euc);

    ASSERT_EQ(UtfToWcs(utf.data(), static_cast<int16_t>(utf.size()), back.data(), static_cast<int16_t>(back.size())),
              static_cast<int16_t>(w.size()));
    EXPECT_EQ(Units(back.begin(), back.begin() + static_cast<long>(w.size())), w);
    n = WcsToUtf(w.data(), static_cast<int16_t>(w.size()), out.data(), static_cast<int16_t>(out.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + (n > 0 ? n : 0)), utf);
  }
}

// Some of Apple's codes decode to several units, often with a private-use unit before or after
// ordinary characters. That unit keeps the way back unambiguous: 0x2026 0xF87F returns to the
// single byte 0xFF, while 0x2026 alone becomes 0x8163.
TEST(CodeCharset, MacRowsDecodeAsAppleMapsThem) {
  struct Case {
    Bytes mbs;
    Units wcs;
  };
  const Case cases[] = {
      {{0x5C}, {0x00A5}},
      {{0x7E}, {0x007E}},
      {{0x80}, {0x005C}},
      {{0xA0}, {0x00A0}},
      {{0xFD}, {0x00A9}},
      {{0xFE}, {0x2122}},
      {{0xFF}, {0x2026, 0xF87F}},
      {{0x81, 0x5C}, {0x2014}},
      {{0x85, 0x40}, {0x2460}},  // circled 1 (CP932: 0x8740)
      {{0x85, 0x53}, {0x2473}},
      {{0x85, 0xAB}, {0xF862, 0x0058, 0x0049, 0x0049, 0x0049}},  // Roman numeral XIII
      {{0x86, 0x9E}, {0xF861, 0x0046, 0x0041, 0x0058}},
      {{0x86, 0xD3}, {0x21E8, 0xF87A}},
      {{0x87, 0x40}, {0x3230}},
      {{0x87, 0x91}, {0x5927, 0x20DD}},
      {{0x87, 0xFB}, {0xF862, 0x6709, 0x9650, 0x4F1A, 0x793E}},
      {{0x88, 0x68}, {0x3094}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Hex(c.wcs));
    EXPECT_EQ(ToWcs(c.mbs), c.wcs);
    EXPECT_EQ(FromWcs(c.wcs), c.mbs);
  }
  // The longest sequence wins; its parts alone are ordinary characters.
  EXPECT_EQ(FromWcs({0x2026}), (Bytes{0x81, 0x63}));
  // The first 0x5927 joins the enclosing circle as 0x8791; the second has no mark after it and
  // must fall back to its own code, 0x91E5.
  EXPECT_EQ(FromWcs({0x5927, 0x20DD, 0x5927}), (Bytes{0x87, 0x91, 0x91, 0xE5}));
}

// Each lead byte from 0xF0 to 0xF9 covers 188 units, and the trail bytes skip 0x7F: 0xF07E is
// 0xE000 + 62 = 0xE03E and 0xF080 follows directly as 0xE03F. The last code, 0xF9FC, is 0xE000 +
// 10 * 188 - 1 = 0xE757.
TEST(CodeCharset, UserDefinedAreaMapsToPrivateUseBothWays) {
  const std::pair<Bytes, uint16_t> cases[] = {
      {{0xF0, 0x40}, 0xE000}, {{0xF0, 0x7E}, 0xE03E}, {{0xF0, 0x80}, 0xE03F}, {{0xF9, 0xFC}, 0xE757}};
  for (const auto &[mbs, pua] : cases) {
    EXPECT_EQ(ToWcs(mbs), Units{pua});
    EXPECT_EQ(FromWcs({pua}), mbs);
  }
  EXPECT_EQ(ToWcs({0xF0, 0x7F}), Units{});  // not a trail byte: no form
}

// MbsToWcs decodes the kanji in the middle, while the converter called directly with the standard
// variant stops in front of it, with one byte read and one unit written for the 'A'.
TEST(CodeCharset, IbmRowsDecodeThroughThePostScriptScreenRetryOnly) {
  Bytes mbs = {'A', 0xFB, 0xFC, 'B'};  // 髙 in the IBM extension rows
  EXPECT_EQ(ToWcs(mbs), (Units{'A', 0x9AD9, 'B'}));
  uint16_t w[8];
  // Starting at 9 shows that the converter sets both counts even when it returns an error.
  size_t read = 9, written = 9;
  EXPECT_EQ(ZvConvertMacJapaneseToUnicode(ZvMacJapaneseStandardVariant, mbs.data(), mbs.size(), w, 8, &read, &written),
            ZvTECUnmappableElement);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(written, 1u);
  // The reverse direction uses the standard variant only.
  uint16_t kanji[] = {0x9AD9};
  // The 9s mark bytes not yet written: WcsToMbs must store a 0 in b[0] although it converts
  // nothing and returns 0.
  uint8_t b[4] = {9, 9, 9, 9};
  EXPECT_EQ(WcsToMbs(kanji, 1, b, 4), 0);
  EXPECT_EQ(b[0], 0);
}

// On an error the counts cover complete characters only. The lead byte 0x88 without its trail byte
// is not counted as read, so a caller can continue from there once more bytes arrive.
TEST(CodeCharset, ConverterStopsAtWholeCharacters) {
  uint16_t w[2];
  size_t read, written;
  const uint8_t partial[] = {'a', 0x88};
  EXPECT_EQ(ZvConvertMacJapaneseToUnicode(ZvMacJapaneseStandardVariant, partial, 2, w, 2, &read, &written),
            ZvTECPartialChar);
  EXPECT_EQ(read, 1u);
  // Two units of room would hold the start of the sequence, but nothing may be written: a cut
  // sequence would separate the private-use unit from its letters.
  const uint8_t seq[] = {0x85, 0xAB};  // five units
  EXPECT_EQ(ZvConvertMacJapaneseToUnicode(ZvMacJapaneseStandardVariant, seq, 2, w, 2, &read, &written),
            ZvTECOutputBufferFull);
  EXPECT_EQ(written, 0u);
  const uint8_t badTrail[] = {0x88, 0x20};
  EXPECT_EQ(ZvConvertMacJapaneseToUnicode(ZvMacJapaneseStandardVariant, badTrail, 2, w, 2, &read, &written),
            ZvTECUnmappableElement);
  uint8_t b[1];
  // The kanji needs two bytes and b has one, so half a character must not be stored.
  const uint16_t kanji[] = {0x4E9C};
  EXPECT_EQ(ZvConvertUnicodeToMacJapanese(ZvMacJapaneseStandardVariant, kanji, 1, b, 1, &read, &written),
            ZvTECOutputBufferFull);
  EXPECT_EQ(ZvConvertMacJapaneseToUnicode(static_cast<ZvMacJapaneseVariant>(7), seq, 2, w, 2, &read, &written),
            ZvTECBadArgument);
}

// Runs a perl program over Encode's MacJapanese table; its lines "HEX TEXT" by their number.
// Empty when perl or the table is missing.
std::map<int, std::string> PerlMacJapanese(const std::string &body) {
  // The shell receives the program in single quotes, so body must not contain one. If the table is
  // missing, exit 3 leaves the output empty and the tests skip.
  const std::string script = "perl -MEncode -e '"
                             "my $e = Encode::find_encoding(\"MacJapanese\") or exit 3;" +
                             body + "' 2>/dev/null";
  std::map<int, std::string> oracle;
  // pclose runs on each way out of the function, and unique_ptr does not call it when popen
  // returned null.
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(script.c_str(), "r"), pclose);
  if (!pipe) return oracle;
  char line[256];
  while (std::fgets(line, sizeof line, pipe.get())) {
    unsigned code;
    char text[200];
    if (std::sscanf(line, "%x %199s", &code, text) == 2) oracle[static_cast<int>(code)] = text;
  }
  return oracle;
}

// Perl's Encode carries Apple's MacJapanese table; every code of the single bytes, JIS X 0208
// and Apple's rows (lead bytes 0x81-0x9F, 0xE0-0xEA) must decode and encode as it does.
// Left out: 0x7F (a control character here, unmapped there).
TEST(CodeCharset, AgreesWithPerlMacJapanese) {
  // 256 single bytes plus 42 lead bytes with 188 trail bytes each make 8152 codes. Perl prints "-"
  // for a code that it cannot decode.
  const auto oracle = PerlMacJapanese(
      "for my $c (0..255, map { my $l = $_; map { $l * 256 + $_ } (0x40..0x7E, 0x80..0xFC) } (0x81..0x9F, 0xE0..0xEA)) {"
      "  my $b = $c > 255 ? pack(\"n\", $c) : chr($c);"
      "  my $u = eval { $e->decode($b, Encode::FB_CROAK) };"
      "  printf(\"%04X %s\\n\", $c, defined $u ? join(\",\", map { sprintf(\"%04X\", ord) } split //, $u) : \"-\");"
      "}");
  // Even the single bytes alone would give 256 lines, so fewer mean that the oracle did not run.
  if (oracle.size() < 256) GTEST_SKIP() << "perl or its Encode module MacJapanese is missing";

  int mapped = 0;
  for (const auto &[code, units] : oracle) {
    if (code == 0x7F) continue;
    if (code == 0) continue;  // the terminator
    Bytes mbs = code > 0xFF ? Bytes{static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)}
                            : Bytes{static_cast<uint8_t>(code)};
    uint16_t w[8];
    size_t read, written;
    ZvTECStatus st = ZvConvertMacJapaneseToUnicode(ZvMacJapaneseStandardVariant, mbs.data(), mbs.size(), w, 8,
                                                   &read, &written);
    // Starts as the mark that Perl prints for a failure, so a code unmapped on one side only shows
    // up as a difference.
    std::string ours = "-";
    if (st == ZvTECNoErr) {
      ours.clear();
      for (size_t i = 0; i < written; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "%s%04X", i ? "," : "", w[i]);
        ours += b;
      }
      ++mapped;
      // The decoded units must also lead back to the same bytes, so two codes that decode alike
      // would fail here.
      EXPECT_EQ(FromWcs(Units(w, w + written)), mbs) << std::hex << code;
    }
    EXPECT_EQ(ours, units) << "code " << std::hex << code;
  }
  // Guards against a converter and an oracle that agree only because both refuse nearly
  // everything.
  EXPECT_GT(mapped, 7000);
}

// Kana, kanji and the full-width forms, one unit at a time, encode as Perl's MacJapanese
// encodes them, and a unit it cannot encode has no form here either.
TEST(CodeCharset, WideUnitsEncodeAsPerlMacJapanese) {
  const auto oracle = PerlMacJapanese(
      "for my $u (0x3000..0x9FFF, 0xFF00..0xFFFF) {"
      "  my $b = eval { $e->encode(chr($u), Encode::FB_CROAK) };"
      "  printf(\"%04X %s\\n\", $u, defined $b ? unpack(\"H*\", $b) : \"-\");"
      "}");
  // The two ranges make 0x7000 + 0x100 units with one line each, so a complete run stays above
  // this limit.
  if (oracle.size() < 0x7000) GTEST_SKIP() << "perl or its Encode module MacJapanese is missing";
  int mapped = 0;
  for (const auto &[unit, bytes] : oracle) {
    const uint16_t u = static_cast<uint16_t>(unit);
    uint8_t b[8];
    size_t read, written;
    ZvTECStatus st = ZvConvertUnicodeToMacJapanese(ZvMacJapaneseStandardVariant, &u, 1, b, sizeof b, &read, &written);
    std::string ours = "-";
    if (st == ZvTECNoErr) {
      ours.clear();
      for (size_t i = 0; i < written; ++i) {
        char h[4];
        // Lower-case digits, because Perl's unpack("H*") prints them so and the comparison is on
        // text.
        std::snprintf(h, sizeof h, "%02x", b[i]);
        ours += h;
      }
      ++mapped;
    }
    EXPECT_EQ(ours, bytes) << "unit " << std::hex << unit;
  }
  EXPECT_GT(mapped, 6000);
}

}  // namespace
