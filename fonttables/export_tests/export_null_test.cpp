// Every exported function given NULL where it needs a value returns its documented answer.
#include "ExportTestSupport.h"

using namespace vtest;

namespace {

// Calls the exported functions with a null font, a null input or an unusable count and checks the
// value each gives back. One real font and one real character serve as the valid arguments, so in
// most calls a single bad argument explains the answer. The two buffers start filled with 7, which
// shows whether a failing call wrote to them. The order matters: the glyph buffer is checked for
// its 7s before the vertical conversion near the end overwrites it.
TEST(NullArguments, EveryFunctionAnswersItsFailureValue) {
  PrivateHome home;
  Font font = installed("NotoSansCJKjp-Regular");
  ASSERT_TRUE(font);
  // The same character as 葛 in text below, and one the font can draw, so a failure cannot come
  // from the character.
  const UniChar chars[] = {0x845B};
  CGGlyph glyphs[4] = {7, 7, 7, 7};
  UniChar buffer[4] = {7, 7, 7, 7};
  String text = str(u"葛");

  // Collections and CIDs.
  EXPECT_EQ(VoCTFontGetCharacterCollection(nullptr), 0);
  EXPECT_FALSE(VoCTFontIsAdobeJapan1(nullptr));
  EXPECT_FALSE(VoCTFontIsJapanese(nullptr));
  // Glyph 0 is a real glyph, the missing one, so a failed lookup answers 0xFFFF. The opposite
  // direction answers 0.
  EXPECT_EQ(VoCTFontGetGIDFromCID(nullptr, 100), 0xFFFF);
  EXPECT_EQ(VoCTFontGetCIDFromGID(nullptr, 100), 0);
  EXPECT_EQ(VoCTFontGetCIDCount(nullptr), 0);
  EXPECT_FALSE(VoCTFontHasCharacterIdentifier(nullptr, 100, 0));
  EXPECT_FALSE(VoCTFontHasCharacterIdentifier(nullptr, 100, 3));

  // Glyphs and strings.
  EXPECT_EQ(VoCTFontGetGlyphsForCharacters(nullptr, chars, glyphs, 1), 0u);
  EXPECT_EQ(VoCTFontGetGlyphsForCharacters(font.get(), nullptr, glyphs, 1), 0u);
  // Font and characters are valid here, so the 0 comes from the empty run alone.
  EXPECT_EQ(VoCTFontGetGlyphsForCharacters(font.get(), chars, glyphs, 0), 0u);
  int32_t mapped = -1;
  EXPECT_FALSE(Font(VoCTFontCopyFontAndGetGlyphsForCharacters(font.get(), nullptr, glyphs, 1, &mapped)));
  EXPECT_EQ(mapped, 0);
  // Set back to -1 so that the next check proves this call stored its own 0 and did not just leave
  // the earlier one.
  mapped = -1;
  EXPECT_FALSE(Font(VoCTFontCopyFontAndGetGlyphsForCharacters(nullptr, chars, glyphs, 0, &mapped)));
  EXPECT_EQ(mapped, 0);
  // None of the failing calls so far has touched the glyph buffer.
  EXPECT_EQ(glyphs[0], 7);
  // The glyph buffer and the count pointer may be NULL.
  EXPECT_EQ(Font(VoCTFontCopyFontAndGetGlyphsForCharacters(font.get(), chars, nullptr, 1, nullptr)).get(), font.get());
  EXPECT_EQ(VoCTFontGetGlyphForString(nullptr, text.get()), 0);
  EXPECT_EQ(VoCTFontGetGlyphForString(font.get(), nullptr), 0);
  EXPECT_FALSE(String(VoCTFontCopyStringForGlyphAtIndex(nullptr, 10, 0, 0)));
  // The font and glyph are valid; the index of -1 alone makes this fail.
  EXPECT_FALSE(String(VoCTFontCopyStringForGlyphAtIndex(font.get(), glyphOf(font.get(), U'葛'), -1, 0)));
  EXPECT_FALSE(String(VoCTFontCopyUnicodeForGlyph(nullptr, 10)));
  EXPECT_FALSE(String(VoCTFontCopyUnicodeForGlyphAtIndex(nullptr, 10, 0)));
  EXPECT_FALSE(String(VoCTFontCopyStringForGlyph(nullptr, 10, 1)));
  EXPECT_EQ(VoCTFontGetCharactersForGlyph(nullptr, 10, buffer, 4), 0u);
  EXPECT_EQ(buffer[0], 7);
  // 0 is the number of a real encoding, Mac Roman, so failure needs the separate invalid value.
  EXPECT_EQ(VoCTFontGetStringEncoding(nullptr), kCFStringEncodingInvalidId);

  // Relations and alternates.
  EXPECT_FALSE(Ref<CFArrayRef>(VoCTFontCreateRelationGlyphArrayFromGlyph(nullptr, 10)));
  EXPECT_FALSE(Ref<CFArrayRef>(VoCTFontCreateRelationGlyphArrayFromCharacterIdentifier(nullptr, 10, 0)));
  EXPECT_FALSE(Ref<CFArrayRef>(VoCTFontCreateRelationGlyphArrayFromString(nullptr, text.get())));
  EXPECT_FALSE(Ref<CFArrayRef>(VoCTFontCreateRelationGlyphArrayFromString(font.get(), nullptr)));
  EXPECT_FALSE(Ref<CFArrayRef>(VoCTFontCreateRelationGlyphArrayFromCharacters(nullptr, chars, 1)));
  EXPECT_FALSE(Ref<CFArrayRef>(VoCTFontCreateRelationGlyphArrayFromCharacters(font.get(), nullptr, 1)));
  EXPECT_FALSE(Ref<CFArrayRef>(VoCTFontCreateRelationGlyphArrayFromCharacters(font.get(), chars, 0)));
  EXPECT_FALSE(String(VoCTFontCopyRelationUnicodeForGlyph(nullptr, 10)));
  EXPECT_FALSE(Ref<CFMutableArrayRef>(VoCTFontCreateAlternateGlyphArrayFromGlyph(nullptr, 10)));
  EXPECT_FALSE(Ref<CFMutableArrayRef>(VoCTFontCreateAlternateGlyphArrayFromCharacterIdentifier(nullptr, 10, 0)));
  EXPECT_FALSE(Ref<CFMutableArrayRef>(VoCTFontCreateAlternateGlyphArrayFromString(nullptr, text.get())));
  EXPECT_FALSE(Ref<CFMutableArrayRef>(VoCTFontCreateAlternateGlyphArrayFromString(font.get(), nullptr)));
  EXPECT_FALSE(Ref<CFMutableArrayRef>(VoCTFontCreateAlternateGlyphArrayFromCharacters(nullptr, chars, 1)));
  EXPECT_FALSE(Ref<CFMutableArrayRef>(VoCTFontCreateAlternateGlyphArrayFromCharacters(font.get(), nullptr, 1)));
  // A negative count is refused like the zero count in the relation call above, before it can be
  // taken for a length.
  EXPECT_FALSE(Ref<CFMutableArrayRef>(VoCTFontCreateAlternateGlyphArrayFromCharacters(font.get(), chars, -1)));
  EXPECT_FALSE(String(VoCTFontCreateBaseStringForGlyph(nullptr, 10)));
  EXPECT_FALSE(String(VoCTFontCopyAlternateStringForGlyph(nullptr, 10)));

  // Vertical text.
  CGFloat ascent = 5;
  EXPECT_FALSE(VoCTFontGetVerticalMetrics(nullptr, &ascent, nullptr, nullptr));
  // A failing call leaves the output as it was, so a caller can set a fallback beforehand.
  EXPECT_EQ(ascent, 5);
  EXPECT_EQ(VoCTFontGetNumberOfVerticalMetrics(nullptr), 0);
  CGGlyph source[2] = {3, 4};
  // The exception among these calls: without a font the glyphs are still copied unconverted and
  // counted, so text stays drawable in its horizontal forms. The buffer then holds 3 and 4 in
  // place of its first two 7s.
  EXPECT_EQ(VoCTFontConvertVerticalGlyphs(nullptr, source, 2, glyphs, 4), 2);
  EXPECT_EQ(glyphs[0], 3);
  EXPECT_EQ(glyphs[1], 4);
  // Without a source, without a destination or with a negative count nothing can be copied, so
  // these three give 0 even though the font is valid.
  EXPECT_EQ(VoCTFontConvertVerticalGlyphs(font.get(), nullptr, 2, glyphs, 4), 0);
  EXPECT_EQ(VoCTFontConvertVerticalGlyphs(font.get(), source, 2, nullptr, 4), 0);
  EXPECT_EQ(VoCTFontConvertVerticalGlyphs(font.get(), source, -3, glyphs, 4), 0);
  EXPECT_EQ(VoCTFontGetSizeForHeight(nullptr, 100), 0);
  // A negative height gives size 0, never a negative size.
  EXPECT_EQ(VoCTFontGetSizeForHeight(font.get(), -100), 0);
}

}  // namespace
