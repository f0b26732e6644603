// Glyphs for characters and the searches for an installed font that holds a variation
// sequence, a CID or glyph number, or a run of characters.
#include "ExportTestSupport.h"

using namespace vtest;

namespace {

class Lookup : public testing::Test {
 protected:
  PrivateHome home;
};

// What fontTools finds for the sequence in the font's format-14 subtable.
std::string uvsOracle(CTFontRef font, uint32_t c, uint32_t vs) {
  CFIndex face = 0;
  std::string path = filePath(font, &face);
  char cs[16], vss[16];
  snprintf(cs, sizeof cs, "%X", c);
  snprintf(vss, sizeof vss, "%X", vs);
  bool ok = false;
  std::string out = oracle({"uvs", path, std::to_string(face), cs, vss}, ok);
  EXPECT_TRUE(ok) << "fontTools oracle failed";
  return out.substr(0, out.find('\n'));
}

TEST_F(Lookup, VariationSequenceFindsAFontWithANonDefaultMapping) {
  struct Case {
    const char *base;  // nullptr: no font given
    uint32_t c, vs;
  } cases[] = {
      {nullptr, 0x845B, 0xE0100},          // 葛 with its first selector
      {"DejaVuSans", 0x845B, 0xE0100},     // a base font without the character
      {"NotoSansCJKjp-Regular", 0x845B, 0xE0108},  // a sequence only IPAmj Mincho maps
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.base ? c.base : "no base font");
    Font base = c.base ? installed(c.base) : Font();
    if (c.base) {
      ASSERT_TRUE(base);
    }
    Font found(VoCTFontCopyForCharacterVariation(base.get(), c.c, c.vs));
    ASSERT_TRUE(found);
    std::string mapping = uvsOracle(found.get(), c.c, c.vs);
    EXPECT_EQ(mapping.rfind("nondefault ", 0), 0u) << postScriptName(found.get()) << ": " << mapping;
    // The cmap's glyph for the sequence is that non-default glyph.
    String sequence = str(utf16(c.c) + utf16(c.vs));
    EXPECT_EQ("nondefault " + std::to_string(VoCTFontGetGlyphForString(found.get(), sequence.get())), mapping);
  }
}

TEST_F(Lookup, VariationSequenceThatNoFontMapsIsNotFound) {
  LogCapture log;
  Font found(VoCTFontCopyForCharacterVariation(nullptr, 0x41, 0xE0100));
  EXPECT_FALSE(found);
  EXPECT_TRUE(log.contains("font is not found : chr = 0041 vs = E0100"));
}

TEST_F(Lookup, EmojiSelectorGivesTheColourEmojiFont) {
  Font found(VoCTFontCopyForCharacterVariation(nullptr, 0x2764, 0xFE0F));
  ASSERT_TRUE(found) << "fonts-noto-color-emoji is needed";
  EXPECT_EQ(postScriptName(found.get()), "NotoColorEmoji");
  EXPECT_EQ(CTFontGetSize(found.get()), 12);
}

TEST_F(Lookup, FontMapOfTheUserReplacesEntriesAndMissingFontsAreNotFound) {
  PrivateHome mapped("[names]\nAppleColorEmoji = NoSuchFont-Regular\nbroken line\n");
  EXPECT_FALSE(Font(VoCTFontCopyForCharacterVariation(nullptr, 0x2764, 0xFE0F)));
  // The shipped entries the user's map leaves alone still hold.
  Font alternates(VoCTFontCreateFontForAlternates(nullptr, 12));
  EXPECT_EQ(postScriptName(alternates.get()), "NotoSerifCJKjp-Regular");
}

TEST_F(Lookup, CharacterIdentifierSearch) {
  Font dejavu = installed("DejaVuSans");
  ASSERT_TRUE(dejavu);
  // A glyph number beyond DejaVu's glyphs is found in a larger font.
  Font found(VoCTFontCopyForCharacterIdentifier(dejavu.get(), 60000, kCTCharacterCollectionIdentityMapping));
  ASSERT_TRUE(found);
  EXPECT_GT(CTFontGetGlyphCount(found.get()), 60000);
  EXPECT_EQ(CTFontGetSize(found.get()), CTFontGetSize(dejavu.get()));
  // Without a font the search starts from the system font, which holds small numbers.
  Font system(VoCTFontCopyForCharacterIdentifier(nullptr, 100, kCTCharacterCollectionIdentityMapping));
  ASSERT_TRUE(system);
  EXPECT_EQ(postScriptName(system.get()), "NotoSansCJKjp-Regular");
  // No installed font is of the Adobe-CNS1 collection: every font is tried, none passes.
  EXPECT_FALSE(Font(VoCTFontCopyForCharacterIdentifier(dejavu.get(), 100, kCTCharacterCollectionAdobeCNS1)));
}

// Glyphs for characters: the whole run, else the longest prefix that ends on a composed
// character and maps whole.
TEST_F(Lookup, GlyphsForCharactersFollowComposedSequences) {
  Font noto = installed("NotoSansCJKjp-Regular");
  ASSERT_TRUE(noto);
  struct Case {
    const char *what;
    std::u16string text;
    uint32_t expected;
  } cases[] = {
      {"all map", u"あいう", 3},
      {"last character with its selector unmapped", std::u16string(u"あ").append(utf16(0x845B)).append(utf16(0xE0100)), 1},
      {"last character a surrogate pair unmapped", std::u16string(u"漢字").append(utf16(0x1F600)), 2},
      {"unmapped character inside", std::u16string(u"あ").append(utf16(0x1F600)).append(u"い"), 1},
      {"base kept with its unmapped combining mark", u"ab\u1AB0", 1},
      {"nothing maps", utf16(0x1F600), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto n = static_cast<uint32_t>(c.text.size());
    std::vector<CGGlyph> glyphs(n, 0xEEEE);
    const auto *chars = reinterpret_cast<const UniChar *>(c.text.data());
    EXPECT_EQ(VoCTFontGetGlyphsForCharacters(noto.get(), chars, glyphs.data(), n), c.expected);
    EXPECT_EQ(VoCTFontGetGlyphsForCharacters(noto.get(), chars, nullptr, n), c.expected);
    for (uint32_t i = 0; i < c.expected; ++i)
      if (c.text[i] < 0xD800 || c.text[i] >= 0xDC00) {
        EXPECT_EQ(glyphs[i], glyphOf(noto.get(), c.text[i]));
      }
  }
}

TEST_F(Lookup, FontForCharactersTakesTheFirstThatMapsAPrefix) {
  Font dejavu = installed("DejaVuSans");
  ASSERT_TRUE(dejavu);
  std::u16string latin = u"Abc";
  std::vector<CGGlyph> glyphs(3);
  int32_t mapped = -1;
  Font same(VoCTFontCopyFontAndGetGlyphsForCharacters(dejavu.get(), reinterpret_cast<const UniChar *>(latin.data()),
                                                      glyphs.data(), 3, &mapped));
  EXPECT_EQ(same.get(), dejavu.get());
  EXPECT_EQ(mapped, 3);

  std::u16string kanji = u"漢字";
  Font other(VoCTFontCopyFontAndGetGlyphsForCharacters(dejavu.get(), reinterpret_cast<const UniChar *>(kanji.data()),
                                                       nullptr, 2, &mapped));
  ASSERT_TRUE(other);
  EXPECT_NE(postScriptName(other.get()).rfind("DejaVu", 0), 0u);
  EXPECT_EQ(mapped, 2);
  EXPECT_NE(glyphOf(other.get(), U'漢'), 0);

  std::u16string none = utf16(0x10FFFD);  // a private-use character no font maps
  mapped = -1;
  EXPECT_FALSE(Font(VoCTFontCopyFontAndGetGlyphsForCharacters(
      dejavu.get(), reinterpret_cast<const UniChar *>(none.data()), nullptr, 2, &mapped)));
  EXPECT_EQ(mapped, 0);
}

}  // namespace
