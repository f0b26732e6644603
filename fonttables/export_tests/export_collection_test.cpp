// Character collections, CIDs and glyph numbers, and the string encoding of a font,
// through the exported interface.
#include "ExportTestSupport.h"

using namespace vtest;

namespace {

// Compares the collection, identifier, glyph and encoding answers for fixture fonts with known
// identifiers, installed fonts, and small fonts built in memory. Conversions are checked in both
// directions, so a mistake in one of them shows up. The home member gives each test an empty
// private home, which keeps a user's own font map from affecting the results. Missing fixture
// files skip a test, whereas a missing installed font fails it.
class Collections : public testing::Test {
 protected:
  PrivateHome home;
};

// Adobe-Japan1 fixtures with the three charset formats: あ is CID 843, 一 is CID 1200.
TEST_F(Collections, AdobeJapan1FixturesGiveCollectionThreeAndRoundTripCIDs) {
  for (const char *name : {"AdobeJapan1-charset0.otf", "AdobeJapan1-charset1.otf", "AdobeJapan1-charset2.otf"}) {
    SCOPED_TRACE(name);
    Font font = fixture(name);
    // The skip leaves the whole test, not just this round of the loop.
    if (!font) GTEST_SKIP() << "fixture fonts are not built (python3-fonttools missing)";
    EXPECT_EQ(VoCTFontGetCharacterCollection(font.get()), kCTCharacterCollectionAdobeJapan1);
    EXPECT_TRUE(VoCTFontIsAdobeJapan1(font.get()));
    EXPECT_TRUE(VoCTFontIsJapanese(font.get()));
    EXPECT_EQ(VoCTFontGetCIDCount(font.get()), 23060);
    for (auto [c, cid] : {std::pair<char32_t, uint16_t>{U'あ', 843}, {U'一', 1200}}) {
      CGGlyph glyph = glyphOf(font.get(), c);
      // Glyph 0 would make the comparisons below meaningless, so the test stops here.
      ASSERT_NE(glyph, 0);
      EXPECT_EQ(VoCTFontGetGIDFromCID(font.get(), cid), glyph);
      EXPECT_EQ(VoCTFontGetCIDFromGID(font.get(), glyph), cid);
      EXPECT_TRUE(VoCTFontHasCharacterIdentifier(font.get(), cid, kCTCharacterCollectionAdobeJapan1));
      // An identifier has a meaning only within its own collection, so the same number must be
      // refused for another one.
      EXPECT_FALSE(VoCTFontHasCharacterIdentifier(font.get(), cid, kCTCharacterCollectionAdobeCNS1));
      // With the identity collection the number is taken as a glyph number, which is why the glyph
      // is passed and not the CID.
      EXPECT_TRUE(VoCTFontHasCharacterIdentifier(font.get(), glyph, kCTCharacterCollectionIdentityMapping));
    }
    // Every glyph maps to a CID and back.
    CFIndex count = CTFontGetGlyphCount(font.get());
    // Starts at 1 to leave out .notdef.
    for (CFIndex g = 1; g < count; ++g) {
      uint16_t cid = VoCTFontGetCIDFromGID(font.get(), static_cast<CGGlyph>(g));
      EXPECT_EQ(VoCTFontGetGIDFromCID(font.get(), cid), g);
    }
    // A CID the charset lacks has no glyph; CID 0 is .notdef.
    EXPECT_EQ(VoCTFontGetGIDFromCID(font.get(), 20000), 0);
    EXPECT_FALSE(VoCTFontHasCharacterIdentifier(font.get(), 20000, kCTCharacterCollectionAdobeJapan1));
    EXPECT_FALSE(VoCTFontHasCharacterIdentifier(font.get(), 0, kCTCharacterCollectionAdobeJapan1));
    // Glyph numbers: 0 and the glyph count are none.
    EXPECT_FALSE(VoCTFontHasCharacterIdentifier(font.get(), 0, kCTCharacterCollectionIdentityMapping));
    // Valid glyph numbers end at the count minus one.
    EXPECT_FALSE(VoCTFontHasCharacterIdentifier(font.get(), static_cast<uint16_t>(count), 0));
  }
}

TEST_F(Collections, FixtureFontHoldingTheCIDIsItsOwnAnswer) {
  Font font = fixture("AdobeJapan1-charset1.otf");
  if (!font) GTEST_SKIP() << "fixture fonts are not built";
  CFIndex before = CFGetRetainCount(font.get());
  Font found(VoCTFontCopyForCharacterIdentifier(font.get(), 843, kCTCharacterCollectionAdobeJapan1));
  // The answer must be the same object, not an equal copy.
  EXPECT_EQ(found.get(), font.get());
  // The one additional reference belongs to found. Without it, both handles would release the same
  // reference.
  EXPECT_EQ(CFGetRetainCount(font.get()), before + 1);
}

TEST_F(Collections, NotoCJKIsAdobeIdentity) {
  Font font = installed("NotoSansCJKjp-Regular");
  ASSERT_TRUE(font) << "fonts-noto-cjk is needed";
  EXPECT_EQ(VoCTFontGetCharacterCollection(font.get()), kCTCharacterCollectionIdentityMapping);
  EXPECT_FALSE(VoCTFontIsAdobeJapan1(font.get()));
  // A lower bound is used because the exact count depends on the installed release of the font.
  EXPECT_GT(VoCTFontGetCIDCount(font.get()), 60000);
  CGGlyph kuzu = glyphOf(font.get(), U'葛');
  ASSERT_NE(kuzu, 0);
  // The CID is not assumed to equal the glyph number; only the way there and back has to agree.
  uint16_t cid = VoCTFontGetCIDFromGID(font.get(), kuzu);
  EXPECT_EQ(VoCTFontGetGIDFromCID(font.get(), cid), kuzu);
  // Collection 0 asks for glyph numbers of the font itself.
  EXPECT_TRUE(VoCTFontHasCharacterIdentifier(font.get(), kuzu, kCTCharacterCollectionIdentityMapping));
  EXPECT_FALSE(VoCTFontHasCharacterIdentifier(font.get(), kuzu, kCTCharacterCollectionAdobeJapan1));
}

TEST_F(Collections, FontWithoutCFFAnswersItsArguments) {
  Font font = installed("DejaVuSans");
  ASSERT_TRUE(font);
  EXPECT_EQ(VoCTFontGetCharacterCollection(font.get()), 0);
  // Without a CFF charset the numbers pass through unchanged in both directions.
  EXPECT_EQ(VoCTFontGetGIDFromCID(font.get(), 1234), 1234);
  EXPECT_EQ(VoCTFontGetCIDFromGID(font.get(), 321), 321);
  // The count tells this font from an Adobe-Identity one, as the collection is 0 for both.
  EXPECT_EQ(VoCTFontGetCIDCount(font.get()), 0);
}

// The string encoding of a Mac Japanese font follows the "83pv" of its CID name.
TEST_F(Collections, StringEncodingOfMacJapaneseFonts) {
  struct Case {
    const char *what;
    uint16_t cmapPlatform, cmapEncoding;
    // The Unicode row spells "A83pv" in big-endian UTF-16, 10 bytes with an explicit length
    // because of the embedded zeros. Its literal is split so that a zero escape and the digit 3
    // are not read as one octal escape.
    std::vector<NameRecord> names;
    uint16_t nameFormat;
    // For the 83pv rows this is base encoding 1, Mac Japanese, with variant 3.
    CFStringEncoding expected;
  } cases[] = {
      {"83pv CID name", 1, 1, {{1, 1, 20, "HiraKakuProN-W3-83pv-RKSJ-H"}}, 0, CreateTextEncoding(1, 3, 0)},
      {"83pv in a Unicode record", 1, 1, {{3, 1, 20, std::string("\0A\0" "8\0" "3\0p\0v", 10)}}, 0,
       CreateTextEncoding(1, 3, 0)},
      {"other CID name", 1, 1, {{1, 1, 20, "HiraKakuProN-W3-90ms-RKSJ-H"}}, 0, kCFStringEncodingMacJapanese},
      {"no CID name", 1, 1, {{1, 0, 6, "Fixture-90ms"}}, 0, kCFStringEncodingMacJapanese},
      {"name table of format 1", 1, 1, {{1, 0, 6, "Fixture-90ms"}}, 1, kCFStringEncodingMacJapanese},
      {"Mac Roman font", 1, 0, {{1, 0, 20, "X-83pv-RKSJ-H"}}, 0, kCFStringEncodingMacRoman},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Two glyphs suffice, as the cmap uses only numbers 0 and 1.
    Font font = fontOfTables({{tag("cmap"), cmapTable(c.cmapPlatform, c.cmapEncoding)},
                              {tag("name"), nameTable(c.names, c.nameFormat)}},
                             2);
    ASSERT_TRUE(font);
    // Set up after the font is created, so only messages from the encoding query are captured.
    LogCapture log;
    EXPECT_EQ(VoCTFontGetStringEncoding(font.get()), c.expected);
    if (c.nameFormat != 0) {
      EXPECT_TRUE(log.contains("'name' table format is not 0 (1)"));
    }
    // Under the Macintosh platform, encoding 1 is Japanese and 0 is Roman. The Roman row also
    // carries an 83pv name, which shows that the name alone does not make a font Japanese.
    EXPECT_EQ(VoCTFontIsJapanese(font.get()), c.cmapEncoding == 1);
  }
}

}  // namespace
