// Glyph characters, variation selectors, highlight styles and the attributed display text;
// alternate-glyph candidates and the position maps, on the mapped Japanese fonts.
#include "ModelKeyScript.h"
#include "VoAlternate.h"
#include "VoClause.h"
#include "VoStringConvert.h"
#include "ZvCoreText.h"

using namespace modeltest;

namespace {

using DisplayTest = SessionTest;

// Checks how glyph characters, which stand for a CID inside plain text, are recognised in a
// clause, shown through a font and listed as alternates. clauseWith() enters the reading first and
// converts it to the display text afterwards, because a converted clause takes no more reading.
// The shown text puts one character where the clause text has a four-unit glyph character, so
// positions must be mapped between the two; several tests check that mapping and the way back to
// the flat text.
VoClause clauseWith(const _VoPrefRec *pref, const std::u16string &display, const std::u16string &reading) {
  VoClause c;
  c.inputYomi(pref, 0, kVoKeyboardTypeANSI, VoUnits(reading), reading.size());
  c.convert(pref, kVoCvtAlternate, VoUnits(display), display.size());
  return c;
}

TEST_F(DisplayTest, GlyphCharactersAndSelectors) {
  const std::u16string g = VoGlyphCharacterForCID(7652);
  // CID 7652 is 0x1DE4 and the first pair is U+F1DE4, so the CID shows in its low 16 bits. The
  // second pair, U+EC000, completes the four units.
  EXPECT_EQ(g, (std::u16string{u'\xDB87', u'\xDDE4', u'\xDB70', u'\xDC00'}));
  struct Case {
    const char *what;
    std::u16string display, reading;
    // direct needs a glyph character that is the whole text and equals the reading.
    // isVariationSelector(0) wants the selector alone, while 1 also accepts one with text after
    // it; the sequence on 葛 satisfies neither, as it begins with the base character.
    bool glyph, direct, selector, isSelector0, isSelector1;
  } cases[] = {
      {"glyph entered directly", g, g, true, true, false, false, false},
      {"glyph with another reading", g, u"へん", true, false, false, false, false},
      {"glyph among text", u"a" + g, u"a" + g, true, false, false, false, false},
      {"variation sequence", u"葛\U000E0100", u"葛\U000E0100", false, false, true, false, false},
      {"selector alone", u"\U000E0100", u"\U000E0100", false, false, true, true, true},
      {"selector first, more text", u"\U000E0100a", u"\U000E0100a", false, false, true, false, true},
      {"plain text", u"辺", u"へん", false, false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VoClause cl = clauseWith(pref, c.display, c.reading);
    EXPECT_EQ(cl.hasGlyphChar(), c.glyph);
    EXPECT_EQ(cl.isDirectCharacter(), c.direct);
    EXPECT_EQ(cl.hasVariationSelector(), c.selector);
    EXPECT_EQ(cl.isVariationSelector(0), c.isSelector0);
    EXPECT_EQ(cl.isVariationSelector(1), c.isSelector1);
  }
  VoClause raw;
  EXPECT_EQ(raw.TSMHiliteStyle(false), kVoHighlightConvertedText);
  EXPECT_EQ(raw.TSMHiliteStyle(true), kVoHighlightSelectedRawText);
  raw.convertNothing();
  EXPECT_EQ(raw.TSMHiliteStyle(true), kVoHighlightSelectedConvertedText);
  const std::u16string t = u"今日";
  // With true the text is also kept in _suppliedText; the call with false below clears it again
  // and takes only one of the two characters.
  raw.setDisplayText(VoUnits(t), 2, true);
  EXPECT_EQ(raw._suppliedText, t);
  raw.setDisplayText(VoUnits(t), 1, false);
  EXPECT_EQ(utf8(raw._text), "今");
  EXPECT_TRUE(raw._suppliedText.empty());
}

TEST_F(DisplayTest, AttributedStringSubstitutesGlyphs) {
  // The fixture font of the font tables: CID 1200 of Adobe-Japan1 is 一.
  ZvCFRef<CTFontRef> base(ZvCTFontCreateWithFile(ZV_BINARY_PATH("/fonttables/fixtures/AdobeJapan1-charset1.otf"), 0, 12));
  if (!base) GTEST_SKIP() << "fixture fonts are not built (python3-fonttools missing)";
  const std::u16string g = VoGlyphCharacterForCID(1200);
  // The clause text is six units, a, four for the glyph character and b, but three characters are
  // shown.
  VoClause cl = clauseWith(pref, u"a" + g + u"b", u"a");
  VoAttributedString s = cl.copyAttributedString(base.get());
  ASSERT_TRUE(s.glyphInfoAtIndex(1));
  EXPECT_EQ(utf8(s.string()), "a一b");
  size_t start = 0, length = 0;
  const VoGlyphInfo *info = s.glyphInfoAtIndex(1, &start, &length);
  EXPECT_EQ(info->cid, 1200);
  EXPECT_EQ((std::pair(start, length)), (std::pair<size_t, size_t>(1, 1)));
  EXPECT_TRUE(s.fontAtIndex(1));
  EXPECT_FALSE(s.fontAtIndex(0));
  EXPECT_EQ(s.fontAtIndex(1), base.get());
  EXPECT_EQ(s.flattenGlyphInfoString(), cl._text);
  const uint16_t *u = VoUnits(cl._text);
  // Offset 5 lies just behind the glyph character and maps to 2. Offset 4 is still inside it and
  // maps back to its start, 1.
  EXPECT_EQ(VoAlternateGetPosition(base.get(), u, 6, 5), 2u);
  EXPECT_EQ(VoAlternateGetPosition(base.get(), u, 6, 4), 1u);
  EXPECT_EQ(VoAlternateGetPosition(base.get(), u, 6, 6), 3u);
  // A CID no font holds shows as a full-width question mark, without attributes.
  VoClause none = clauseWith(pref, VoGlyphCharacterForCID(0xFFF0), u"a");
  VoAttributedString q = none.copyAttributedString(base.get());
  EXPECT_EQ(utf8(q.string()), "？");
  EXPECT_FALSE(q.fontAtIndex(0));
  // The lone question mark stands for all four units, so only offset 4 is past it; 3 still maps to
  // 0.
  EXPECT_EQ(none.actualDisplayTextPosition(4), 1u);
  EXPECT_EQ(none.actualDisplayTextPosition(3), 0u);
  EXPECT_EQ(VoGetFlattenLocationInAttributedString(s, 5), 2u);
  EXPECT_EQ(VoGetFlattenLocationInAttributedString(s, 3), 1u);
  EXPECT_EQ(VoGetFlattenLocationInAttributedString(s, 9), 3u);
}

TEST(AttributedString, RunsAndFlattening) {
  const std::u16string g = VoGlyphCharacterForCID(7652);
  VoAttributedString s(u"xAyz");
  s.setGlyphInfo(1, 1, VoGlyphInfo{7652, kVoCollectionAdobeJapan1, u"A"});
  size_t flat = 0;
  // Position 2 is behind the A, so its flat place is 1 for x plus 4 for the glyph character, which
  // makes 5.
  EXPECT_EQ(s.flattenGlyphInfoStringWithPosition(2, &flat), u"x" + g + u"yz");
  EXPECT_EQ(flat, 5u);
  s.flattenGlyphInfoStringWithPosition(1, &flat);
  EXPECT_EQ(flat, 1u);
  s.setGlyphInfo(3, 1, VoGlyphInfo{5, 1, u"z"});  // another collection stays as it is
  EXPECT_EQ(s.flattenGlyphInfoString(), u"x" + g + u"yz");
  // The replacement is one character longer, so the attributes behind it must move along, the
  // glyph from 1 to 2.
  s.replaceCharacters(0, 1, u"ww");
  EXPECT_EQ(s.glyphInfoAtIndex(2)->cid, 7652);
  EXPECT_FALSE(s.glyphInfoAtIndex(0));
  EXPECT_EQ(VoGetFlattenLocationInAttributedString(s, 6), 3u);
  EXPECT_EQ(VoGetFlattenLocationInAttributedString(s, 0), 0u);
}

TEST_F(DisplayTest, AlternateCandidates) {
  uint16_t buffer[512];
  QELRPCCandInf records[64];
  // Starts at 9 so that the failing call below must be seen to set it to 0.
  uint16_t count = 9;
  const std::u16string hen = u"辺";
  // Two units of buffer are not enough, though 辺 and its terminator would fill exactly two. No
  // room for records gives the same 42.
  EXPECT_EQ(VoAlternateConvert(VoUnits(hen), 0, buffer, 2, records, 64, &count), 42);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(VoAlternateConvert(VoUnits(hen), 0, buffer, 512, records, 0, &count), 42);
  ASSERT_EQ(VoAlternateConvert(VoUnits(hen), 0, buffer, 512, records, 64, &count), 0);
  ASSERT_GT(count, 1) << "the Mincho face offers variants of 辺";
  EXPECT_EQ(buffer[0], u'辺');
  EXPECT_EQ(buffer[1], 0);
  EXPECT_EQ(records[0].len, 1);
  EXPECT_EQ(records[0].flags, 0);
  EXPECT_EQ(records[0].source, kVoCandSourceAlternate);
  // Candidate texts lie one after another, each closed by a zero. The first is 辺 itself, so the
  // variants begin at 2 and each step is the length plus 1.
  size_t at = 2;
  for (uint16_t i = 1; i < count; ++i) {
    EXPECT_EQ(records[i].source, kVoCandSourceAlternate);
    EXPECT_EQ(records[i].value, 0u);
    EXPECT_EQ(records[i].flags, 0);
    std::u16string cand(reinterpret_cast<const char16_t *>(buffer + at), records[i].len);
    EXPECT_NE(cand, hen);
    at += records[i].len + 1u;
  }
  const std::u16string two = u"辺り";
  ASSERT_EQ(VoAlternateConvert(VoUnits(two), 5, buffer, 512, records, 64, &count), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(records[0].flags, 0x3000);
  // Too few records for the whole list is no error: the answer is still 0 and the count stays
  // within the 2 given.
  ASSERT_EQ(VoAlternateConvert(VoUnits(two), 0, buffer, 512, records, 2, &count), 0);
  EXPECT_LE(count, 2);
}

TEST(AlternatePosition, GlyphCharactersCountTheirString) {
  const std::u16string g = VoGlyphCharacterForCID(0xFFF0);  // no font holds it
  const std::u16string t = u"𠮷" + g;
  // 𠮷 keeps both of its units and the glyph character counts as one, so the whole text is 3 long.
  // Offsets inside either map to its start, and 99 is cut to the end.
  EXPECT_EQ(VoAlternateGetPosition(nullptr, VoUnits(t), t.size(), 1), 0u);
  EXPECT_EQ(VoAlternateGetPosition(nullptr, VoUnits(t), t.size(), 2), 2u);
  EXPECT_EQ(VoAlternateGetPosition(nullptr, VoUnits(t), t.size(), 5), 2u);
  EXPECT_EQ(VoAlternateGetPosition(nullptr, VoUnits(t), t.size(), 6), 3u);
  EXPECT_EQ(VoAlternateGetPosition(nullptr, VoUnits(t), t.size(), 99), 3u);
}

}  // namespace
