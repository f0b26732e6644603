/*
 * Checks GWCharacter, a value holding either text in a font or one glyph of a font, named by glyph
 * number or by CID and collection. Characters are built through the factory functions and then
 * sent out as attributed strings, archives, RTF or PDF; where a reader exists, the result is read
 * back and compared. A flag runs through these tests: a character free to use any font compares
 * and draws differently from one tied to its font. The archive tests build property lists by hand
 * through ArchiveDictionary and pass them through Read, so that a single key can be wrong at a
 * time.
 */
#include <gtest/gtest.h>

#include "GWCharacter.h"
#include "GWFontManager.h"
#include "VoFont.h"
#include "ZvPlist.h"
#include "ZvRTF.h"
#include "support/fonts.h"

namespace {

// For 0x20B9F the offset above 0x10000 is 0x10B9F. Its upper bits, 0x42, give 0xD800 + 0x42 =
// 0xD842, and its low ten bits, 0x39F, give 0xDC00 + 0x39F = 0xDF9F. A plain character reports
// collection 0, so collection alone doesn't tell it from a character built by glyph number, which
// reports 0 as well.
TEST(GWCharacterValue, CodePointsAboveTheBasicPlaneBecomeSurrogatePairs) {
  GWCharacter c = GWCharacter::characterWithUTF32(0x20B9F, NotoSans().get(), false);
  EXPECT_EQ(c.string(), (std::u16string{0xD842, 0xDF9F}));
  EXPECT_EQ(c.utf32(), 0x20B9Fu);
  EXPECT_TRUE(c.isSurrogatePair());
  EXPECT_FALSE(c.isGlyphCharacter());
  EXPECT_EQ(c.collection(), 0u);
  GWCharacter kana = GWCharacter::characterWithUTF32(0x3042, NotoSans().get(), false);
  EXPECT_EQ(kana.string(), u"あ");
  EXPECT_FALSE(kana.isSurrogatePair());
}

// An empty string becomes U+FFFD and a null font the default font, so string() and fontName()
// still have something to return.
TEST(GWCharacterValue, MissingStringAndFontAreReplaced) {
  GWCharacter c = GWCharacter::characterWithString(u"", nullptr, false);
  EXPECT_EQ(c.string(), u"\uFFFD");
  EXPECT_EQ(c.utf32(), 0xFFFDu);
  EXPECT_EQ(c.fontName(), GWFontManager::postScriptName(GWFontManager::defaultFont().get()));
  // This overload takes no base string, so the text falls back to U+FFFD while the CID still makes
  // it a glyph character. It takes no flag either: a CID has meaning only within its font, so the
  // result is tied to it.
  GWCharacter cid = GWCharacter::characterWithCharacterIdentifier(8800, 3, NotoSans().get());
  EXPECT_EQ(cid.string(), u"\uFFFD");
  EXPECT_TRUE(cid.isGlyphCharacter());
  EXPECT_FALSE(cid.isArbitrarilyFont());
}

// A selector is reported only when the string is one base followed by one selector. Bases and
// selectors may take one or two UTF-16 units: U+20B9F with U+E0100 is four units yet still one
// sequence. Two bases, a lone base and two selectors in a row report 0.
TEST(GWCharacterValue, VariationSelectorEndsTheFirstComposedSequence) {
  struct Case {
    std::u16string text;
    uint32_t selector;
  } cases[] = {
      {u"\u845B\U000E0100", 0xE0100},
      {u"+\uFE0E", 0xFE0E},
      {u"\U0001F170\uFE0F", 0xFE0F},
      {u"\u845B\u845B", 0},
      {u"\u845B\U000E0100\U000E0101", 0},  // two selectors
      {u"\u845B", 0},
      {u"\U00020B9F\U000E0100", 0xE0100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_EQ(GWCharacter::characterWithString(c.text, NotoSans().get(), false).varSelector(), c.selector);
  }
}

TEST(GWCharacterValue, StringForSendOfAGlyphWithoutBaseIsAFullwidthQuestionMark) {
  GWFont font = NotoSans();
  GWCharacter glyph = GWCharacter::characterWithGlyph(1234, u"", font.get());
  // Starts as true so that the false expected below proves the call wrote to it.
  bool plain = true;
  VoAttributedString sent = glyph.stringForSend(&plain);
  EXPECT_FALSE(plain);
  // With an empty base the question mark stands both as the text that is sent and as the base
  // string of the glyph information. The glyph number 1234 travels in the cid field with
  // collection 0, which marks it as a number of that font and not a CID.
  EXPECT_EQ(sent.string(), u"\uFF1F");
  ASSERT_TRUE(sent.fontAtIndex(0));
  EXPECT_EQ(GWFontManager::postScriptName(sent.fontAtIndex(0)), "NotoSansCJKjp-Regular");
  const VoGlyphInfo *info = sent.glyphInfoAtIndex(0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->cid, 1234);
  EXPECT_EQ(info->collection, 0);
  EXPECT_EQ(info->baseString, u"\uFF1F");

  // A plain character chosen freely goes as plain text; one tied to its font with it.
  GWCharacter free = GWCharacter::characterWithString(u"あ", font.get(), true);
  // The flag is still false from the glyph above, so true here again shows that the call sets it
  // in both directions.
  EXPECT_EQ(free.stringForSend(&plain).string(), u"あ");
  EXPECT_TRUE(plain);
  VoAttributedString tied = GWCharacter::characterWithString(u"あ", font.get(), false).stringForSend(&plain);
  EXPECT_FALSE(plain);
  EXPECT_TRUE(tied.fontAtIndex(0));
  // Being tied adds the font but no glyph information, since the text alone names the character.
  EXPECT_FALSE(tied.glyphInfoAtIndex(0));
}

// attributedString() and characterWithAttributedString() must be inverses for CID and glyph
// characters. A field lost on either side makes isEqual fail.
TEST(GWCharacterValue, AttributedTextReadsBackAsTheSameKind) {
  GWFont font = NotoSans();
  GWCharacter cid = GWCharacter::characterWithCharacterIdentifier(8800, 3, u"葛", font.get());
  GWCharacter back = GWCharacter::characterWithAttributedString(cid.attributedString());
  EXPECT_TRUE(back.isEqual(cid));
  GWCharacter glyph = GWCharacter::characterWithGlyph(200, u"x", font.get());
  EXPECT_TRUE(GWCharacter::characterWithAttributedString(glyph.attributedString()).isEqual(glyph));
  // Glyph information naming no glyph reads as a plain character of the base string.
  VoAttributedString noGlyph(u"x");
  noGlyph.setFont(0, 1, DejaVu().get());
  // Glyph 0 with collection 0 names no glyph, so the base string is used. The run has a font,
  // which leaves the result tied to it; the empty string further down has no font and so reads as
  // free.
  noGlyph.setGlyphInfo(0, 1, VoGlyphInfo{0, 0, u"x"});
  GWCharacter plain = GWCharacter::characterWithAttributedString(noGlyph);
  EXPECT_FALSE(plain.isGlyphCharacter());
  EXPECT_EQ(plain.string(), u"x");
  EXPECT_FALSE(plain.isArbitrarilyFont());
  GWCharacter empty = GWCharacter::characterWithAttributedString(VoAttributedString());
  EXPECT_EQ(empty.string(), u"\uFFFD");
  EXPECT_TRUE(empty.isArbitrarilyFont());
}

// isEqual alone could pass if it overlooked a field, so the identifier, collection and font name
// are checked one by one as well.
TEST(GWCharacterArchive, ACIDCharacterReadsBackEqual) {
  GWCharacter cid = GWCharacter::characterWithCharacterIdentifier(8800, 3, u"葛", NotoSans().get());
  std::vector<uint8_t> data = cid.archivedData();
  auto back = GWCharacter::characterWithArchivedData(data.data(), data.size());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(cid));
  EXPECT_EQ(back->characterIdentifier(), 8800u);
  EXPECT_EQ(back->collection(), 3u);
  EXPECT_EQ(back->fontName(), "NotoSansCJKjp-Regular");
}

// Builds the archive form by hand, so a test can store values that archivedData() would not be
// asked to write. A CID of 0xFFFF with collection 0 stands for a plain character, as the accepted
// dictionary at the end of the damage test shows; a smaller CID makes a glyph character.
ZvPlistValue ArchiveDictionary(const std::string &font, const std::string &string, int64_t cid, int64_t collection,
                               bool flag) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("Version", ZvPlistValue::integer(1));
  d.set("FontName", ZvPlistValue::string(font));
  d.set("String", ZvPlistValue::string(string));
  d.set("CID", ZvPlistValue::integer(cid));
  d.set("Collection", ZvPlistValue::integer(collection));
  d.set("isArbitrarilyFont", ZvPlistValue::boolean(flag));
  return d;
}

std::optional<GWCharacter> Read(const ZvPlistValue &v) {
  std::vector<uint8_t> bytes;
  // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a function
  // that returns one.
  EXPECT_TRUE(ZvPlistSerialize(v, ZvPlistFormat::Binary, &bytes));
  return GWCharacter::characterWithArchivedData(bytes.data(), bytes.size());
}

// A missing font isn't damage: the character is still read, with its CID, and shows the default
// font. hasOwnFont() is what tells the two situations apart.
TEST(GWCharacterArchive, AFontThatIsGoneGivesTheDefaultFont) {
  auto c = Read(ArchiveDictionary("NoSuchFont-W9", "葛", 8800, 3, false));
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->hasOwnFont());
  EXPECT_EQ(c->fontName(), GWFontManager::postScriptName(GWFontManager::defaultFont().get()));
  EXPECT_EQ(c->characterIdentifier(), 8800u);
  // Archived again, it keeps the name for the day the font comes back.
  ZvPlistValue again;
  std::vector<uint8_t> bytes = c->archivedData();
  ASSERT_TRUE(ZvPlistParse(bytes.data(), bytes.size(), &again));
  // fontName() reports the default font, but the archive must hold the name that was read. Writing
  // the substitute's name would lose the link to the real font after one load and save.
  EXPECT_EQ(*again.get("FontName")->stringValue(), "NoSuchFont-W9");
}

// The dictionary cases depart from a readable form in one respect, so a rejection points to one
// rule. The rules cover the range of numbers, the pairing of kind with collection and flag, the
// length of the string, the type of the stored value and the version.
TEST(GWCharacterArchive, DamagedArchivesReadAsNothing) {
  struct Case {
    const char *name;
    ZvPlistValue value;
  };
  std::vector<Case> cases;
  // 0x10000 is the first value that doesn't fit. Cut to 16 bits it would turn into 0, so the range
  // must be checked before any narrowing.
  cases.push_back({"CID beyond 16 bits", ArchiveDictionary("DejaVuSans", "A", 0x10000, 3, false)});
  cases.push_back({"negative CID", ArchiveDictionary("DejaVuSans", "A", -1, 3, false)});
  cases.push_back({"unknown collection", ArchiveDictionary("DejaVuSans", "A", 5, 9, false)});
  cases.push_back({"plain character with a collection", ArchiveDictionary("DejaVuSans", "A", 0xFFFF, 3, false)});
  cases.push_back({"glyph character chosen freely", ArchiveDictionary("DejaVuSans", "A", 40, 0, true)});
  cases.push_back({"empty string", ArchiveDictionary("DejaVuSans", "", 0xFFFF, 0, true)});
  cases.push_back({"string too long", ArchiveDictionary("DejaVuSans", std::string(65, 'a'), 0xFFFF, 0, true)});
  ZvPlistValue wrongType = ArchiveDictionary("DejaVuSans", "A", 0xFFFF, 0, true);
  // Same digits as a valid CID, but stored as a string. Values of another type aren't converted,
  // and the flag given as the integer 1 is refused for the same reason.
  wrongType.set("CID", ZvPlistValue::string("65535"));
  cases.push_back({"CID as text", wrongType});
  ZvPlistValue flagAsNumber = ArchiveDictionary("DejaVuSans", "A", 0xFFFF, 0, true);
  flagAsNumber.set("isArbitrarilyFont", ZvPlistValue::integer(1));
  cases.push_back({"flag as number", flagAsNumber});
  ZvPlistValue noVersion = ArchiveDictionary("DejaVuSans", "A", 0xFFFF, 0, true);
  noVersion.remove("Version");
  cases.push_back({"no version", noVersion});
  ZvPlistValue laterVersion = ArchiveDictionary("DejaVuSans", "A", 0xFFFF, 0, true);
  laterVersion.set("Version", ZvPlistValue::integer(2));
  cases.push_back({"later version", laterVersion});
  cases.push_back({"array", ZvPlistValue::array({ZvPlistValue::string("A")})});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Read(c.value));
  }
  // The counterpart that must be read. Without it the loop above would also pass if the reader
  // refused everything.
  ASSERT_TRUE(Read(ArchiveDictionary("DejaVuSans", "A", 0xFFFF, 0, true)));

  // Not a binary property list, truncated, or a lone surrogate written as UTF-8 bytes.
  std::vector<uint8_t> good = GWCharacter::characterWithString(u"A", DejaVu().get(), true).archivedData();
  ASSERT_TRUE(GWCharacter::characterWithArchivedData(good.data(), good.size()));
  EXPECT_FALSE(GWCharacter::characterWithArchivedData(good.data(), good.size() / 2));
  EXPECT_FALSE(GWCharacter::characterWithArchivedData(nullptr, 0));
  // A well-formed property list in XML form, so it is the format that is refused. The bytes ED A0
  // 80 tried below would decode to 0xD800, half of a surrogate pair, which UTF-8 doesn't allow.
  std::string xml = "<?xml version=\"1.0\"?><plist><dict/></plist>";
  EXPECT_FALSE(GWCharacter::characterWithArchivedData(xml.data(), xml.size()));
  EXPECT_FALSE(Read(ArchiveDictionary("DejaVuSans", "\xED\xA0\x80", 0xFFFF, 0, true)));
}

// The font drops out of the comparison only if both sides are free. One tied side is enough to
// make it count, which is why sansFree and serifTied differ although the text is the same.
TEST(GWCharacterSameness, PlainCharactersInTwoFontsAreEqualOnlyWhenBothAreFree) {
  GWCharacter sansTied = GWCharacter::characterWithString(u"あ", NotoSans().get(), false);
  GWCharacter serifTied = GWCharacter::characterWithString(u"あ", NotoSerif().get(), false);
  GWCharacter sansFree = GWCharacter::characterWithString(u"あ", NotoSans().get(), true);
  GWCharacter serifFree = GWCharacter::characterWithString(u"あ", NotoSerif().get(), true);
  EXPECT_FALSE(sansTied.isEqual(serifTied));
  EXPECT_TRUE(sansFree.isEqual(serifFree));
  EXPECT_FALSE(sansFree.isEqual(serifTied));
  EXPECT_TRUE(sansTied.isEqual(GWCharacter::characterWithString(u"あ", NotoSans().get(), false)));
  // Glyph characters compare font, identifier and collection.
  GWCharacter a = GWCharacter::characterWithCharacterIdentifier(8800, 3, u"葛", NotoSans().get());
  EXPECT_FALSE(a.isEqual(GWCharacter::characterWithCharacterIdentifier(8801, 3, u"葛", NotoSans().get())));
  EXPECT_FALSE(a.isEqual(GWCharacter::characterWithCharacterIdentifier(8800, 3, u"葛", NotoSerif().get())));
}

// isEqualToCharacter() compares more loosely than isEqual(): here the bare U+845B counts as the
// sequence with U+E0101, in both directions, but not as the one with U+E0100. A null pointer is
// accepted and gives false, and a CID character doesn't match a plain one even with the same base
// text.
TEST(GWCharacterSameness, AVariationSequenceIsTheSameAsItsDefaultSelector) {
  GWFont font = NotoSans();
  GWCharacter plain = GWCharacter::characterWithString(u"\u845B", font.get(), false);
  GWCharacter e0101 = GWCharacter::characterWithString(u"\u845B\U000E0101", font.get(), false);
  GWCharacter e0100 = GWCharacter::characterWithString(u"\u845B\U000E0100", font.get(), false);
  EXPECT_TRUE(plain.isEqualToCharacter(&e0101));
  EXPECT_TRUE(e0101.isEqualToCharacter(&plain));
  EXPECT_FALSE(plain.isEqualToCharacter(&e0100));
  EXPECT_FALSE(plain.isEqualToCharacter(nullptr));
  EXPECT_FALSE(plain.isEqualToCharacter(nullptr));
  GWCharacter cid = GWCharacter::characterWithCharacterIdentifier(8800, 3, u"\u845B", font.get());
  EXPECT_FALSE(plain.isEqualToCharacter(&cid));
  // Glyph numbers of one font compare as numbers.
  GWCharacter g1 = GWCharacter::characterWithGlyph(300, u"", font.get());
  GWCharacter g2 = GWCharacter::characterWithGlyph(300, u"x", font.get());
  // The bases differ, empty against x, and are not looked at: font and glyph number decide. The
  // same number 300 in another font is another glyph.
  EXPECT_TRUE(g1.isEqualToCharacter(&g2));
  GWCharacter other = GWCharacter::characterWithGlyph(300, u"", DejaVu().get());
  EXPECT_FALSE(g1.isEqualToCharacter(&other));
}

// The argument of canDraw() and displayFont() says whether a substitute font may be used. It has
// effect only on a free character; a tied one gets the same answer with true as with false. When
// nothing can draw the character, displayFont() returns an empty font.
TEST(GWCharacterFonts, CanDrawFollowsTheFontAndTheFallback) {
  GWCharacter inDejaVu = GWCharacter::characterWithString(u"\u845B", DejaVu().get(), true);
  GWCharacter inNoto = GWCharacter::characterWithString(u"\u845B", NotoSans().get(), false);
  EXPECT_FALSE(inDejaVu.canDraw(false));
  EXPECT_TRUE(inNoto.canDraw(false));
  // Free to use any font: a substitute draws it.
  EXPECT_TRUE(inDejaVu.canDraw(true));
  GWFont shown = inDejaVu.displayFont(true);
  ASSERT_TRUE(shown);
  EXPECT_NE(GWFontManager::postScriptName(shown.get()), "DejaVuSans");
  EXPECT_FALSE(inDejaVu.displayFont(false));
  // Tied to its font: no substitute.
  GWCharacter tied = GWCharacter::characterWithString(u"\u845B", DejaVu().get(), false);
  EXPECT_FALSE(tied.canDraw(true));
  EXPECT_FALSE(tied.displayFont(true));
  EXPECT_EQ(GWFontManager::postScriptName(inNoto.displayFont(false).get()), "NotoSansCJKjp-Regular");
  // A character no installed font has.
  GWCharacter nowhere = GWCharacter::characterWithUTF32(0x10FFFD, DejaVu().get(), true);
  EXPECT_FALSE(nowhere.canDraw(true));
  EXPECT_FALSE(nowhere.displayFont(true));
}

// Having the base glyph isn't enough. The font must list the very pair of base and selector, or
// the character counts as not drawable.
TEST(GWCharacterFonts, VariationSequencesDrawOnlyWhenTheFontListsThem) {
  GWFont font = NotoSans();
  EXPECT_TRUE(GWCharacter::characterWithString(u"\u845B\U000E0100", font.get(), false).canDraw(false));
  // U+E01EF is no sequence of the font.
  EXPECT_FALSE(GWCharacter::characterWithString(u"\u845B\U000E01EF", font.get(), false).canDraw(false));
  EXPECT_FALSE(GWCharacter::characterWithString(u"\u845B\U000E0100", DejaVu().get(), false).canDraw(false));
}

// characterByReplacingFont() returns nothing when the new font can't hold the character, so
// callers must test the result before using it.
TEST(GWCharacterFonts, GlyphAndCIDCharactersMoveOnlyToFontsThatHaveThem) {
  GWCharacter cid = GWCharacter::characterWithCharacterIdentifier(8800, 3, u"葛", NotoSans().get());
  EXPECT_FALSE(cid.characterByReplacingFont(DejaVu().get()));
  GWCharacter plain = GWCharacter::characterWithString(u"A", NotoSans().get(), true);
  // The second argument is the flag of the new character: the source is free, the moved one is
  // tied.
  auto moved = plain.characterByReplacingFont(DejaVu().get(), false);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->fontName(), "DejaVuSans");
  EXPECT_FALSE(moved->isArbitrarilyFont());
  GWCharacter glyph = GWCharacter::characterWithGlyph(36, u"A", DejaVu().get());
  // Only the size differs, so glyph number 36 keeps its meaning and the move succeeds.
  auto same = glyph.characterByReplacingFont(DejaVu(20).get());
  ASSERT_TRUE(same);
  EXPECT_EQ(same->characterIdentifier(), 36u);
  // A glyph of a font without a collection and without a variation selector cannot move.
  EXPECT_FALSE(glyph.characterByReplacingFont(NotoSans().get()));
  GWCharacter g = GWCharacter::characterWithGlyph(36, u"A", DejaVu().get());
  EXPECT_TRUE(g.canDraw(false));
  // Glyph 0 is the missing-glyph shape of a font and doesn't count as drawable. 60000 lies beyond
  // the glyphs of this font.
  EXPECT_FALSE(GWCharacter::characterWithGlyph(0, u"A", DejaVu().get()).canDraw(false));
  EXPECT_FALSE(GWCharacter::characterWithGlyph(60000, u"A", DejaVu().get()).canDraw(false));
}

TEST(GWCharacterText, DescriptionNamesTheKind) {
  GWCharacter plain = GWCharacter::characterWithString(u"A", DejaVu().get(), true);
  // Searches for a part of the text, so whatever precedes the brace may change freely. The word
  // before the number depends on the collection: glyph for 0, cid for 3.
  EXPECT_NE(plain.description().find("{ str = A, font = DejaVuSans }"), std::string::npos) << plain.description();
  GWCharacter glyph = GWCharacter::characterWithGlyph(36, u"A", DejaVu().get());
  EXPECT_NE(glyph.description().find(", glyph = 36, collection = 0 }"), std::string::npos);
  GWCharacter cid = GWCharacter::characterWithCharacterIdentifier(8800, 3, u"A", DejaVu().get());
  EXPECT_NE(cid.description().find(", cid = 8800, collection = 3 }"), std::string::npos);
}

TEST(GWCharacterText, RTFCarriesFontSizeAndGlyph) {
  GWCharacter cid = GWCharacter::characterWithCharacterIdentifier(8800, 3, u"葛", NotoSans().get());
  auto text = ZvRTFRead(cid.RTFDataWithFontSize(36));
  ASSERT_TRUE(text);
  // One character must give exactly one run; the reference taken next relies on that.
  ASSERT_EQ(text->runs().size(), 1u);
  const ZvRTFRun &run = text->runs()[0];
  EXPECT_EQ(run.text, u"葛");
  EXPECT_EQ(run.attributes.fontName, "NotoSansCJKjp-Regular");
  EXPECT_EQ(run.attributes.pointSize, 36);
  ASSERT_TRUE(run.attributes.glyph);
  EXPECT_EQ(run.attributes.glyph->cid, 8800);
  EXPECT_EQ(run.attributes.glyph->collection, 3);
  EXPECT_EQ(CTFontGetSize(cid.font().get()), 13);  // the character itself is unchanged
  // A plain character must not gain glyph information on the way through RTF.
  auto plain = ZvRTFRead(GWCharacter::characterWithString(u"A", DejaVu().get(), true).RTFDataWithFontSize(13));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->runs().at(0).attributes.glyph);
}

TEST(GWCharacterText, PDFDrawsTheCharacter) {
  std::vector<uint8_t> pdf = GWCharacter::characterWithString(u"あ", NotoSans().get(), false).PDFDataWithFontSize(64);
  // Must be an ASSERT: the next line reads five bytes from the start and would run past a shorter
  // buffer.
  ASSERT_GT(pdf.size(), 100u);
  EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
}

}  // namespace
