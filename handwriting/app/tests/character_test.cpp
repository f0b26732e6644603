// The related-character value and the application's settings.
#include "VoHWCharacter.h"
#include "VoHandWritingPreferences.h"
#include "support/hwapp_support.h"

namespace {

using hwapp::Noto;

// The first code point gives utf32, and the second gives the selector if it is a variation
// selector. Counting is by code point, not by UTF-16 unit: U+20B9F fills units 0 and 1, so its
// selector U+E0100 is read from unit 2.
TEST(VoHWCharacter, CodePointAndSelectorOfTheString) {
  struct Case {
    std::u16string s;
    uint32_t utf32, selector;
  } cases[] = {
      {u"", 0, 0},
      {u"A", 0x41, 0},
      {u"A\uFE01", 0x41, 0xFE01},
      {u"\U00020B9F\U000E0100", 0x20B9F, 0xE0100},
      {u"AB", 0x41, 0},
      {u"AB\uFE01", 0x41, 0},             // only the code point after the first counts
      {std::u16string(1, char16_t(0xD842)), 0xD842, 0},             // a lone high surrogate is its own unit
      {std::u16string{char16_t(0xD842), char16_t(0xFE00)}, 0xD842, 0xFE00},  // ... followed by a selector
      {u"\u845B\U000E0100", 0x845B, 0xE0100},
  };
  for (const Case &c : cases) {
    VoHWCharacter ch(c.s, Noto());
    EXPECT_EQ(ch.utf32(), c.utf32) << hwapp::Utf8(c.s);
    EXPECT_EQ(ch.varSelector(), c.selector) << hwapp::Utf8(c.s);
  }
}

// A string counts as drawable when it is a single character the font covers. Anything longer must
// first be tied to a glyph through changeToGlyphCharacter, which can refuse.
TEST(VoHWCharacter, DrawableOnlyAsOneCharacterOrAsAGlyphTheFontHolds) {
  ASSERT_TRUE(Noto());
  EXPECT_TRUE(VoHWCharacter(u"葛", Noto()).canDraw());
  EXPECT_TRUE(VoHWCharacter::characterWithUTF32(0x845B, Noto()).canDraw());
  EXPECT_FALSE(VoHWCharacter(u"葛葛", Noto()).canDraw());
  EXPECT_FALSE(VoHWCharacter(u"\U000F0000", Noto()).canDraw());  // not covered

  // A sequence is drawable only once it names a glyph the font has.
  VoHWCharacter seq(u"葛\U000E0100", Noto());
  EXPECT_FALSE(seq.canDraw());
  EXPECT_FALSE(seq.changeToGlyphCharacter(62001, 3));  // the font has no Adobe-Japan1 collection
  VoHWCharacter latin(u"A\uFE00", VoHWFontNamed("DejaVuSans", 36));
  EXPECT_FALSE(latin.changeToGlyphCharacter(65000, 0));  // past the glyph count
  // A refused change leaves the value as it was: identifier and collection stay 0, and seq can
  // still be changed afterwards.
  EXPECT_EQ(latin.characterIdentifier(), 0);
  EXPECT_EQ(seq.characterIdentifier(), 0);
  EXPECT_EQ(seq.collection(), 0);
  EXPECT_FALSE(seq.isGlyphCharacter());
  // The same number 62001 that was refused with collection 3 is accepted with collection 0.
  ASSERT_TRUE(seq.changeToGlyphCharacter(62001, 0));
  EXPECT_TRUE(seq.isGlyphCharacter());
  EXPECT_TRUE(seq.canDraw());
  EXPECT_EQ(seq.string(), u"葛\U000E0100");  // the former string is the base string
}

TEST(VoHWCharacter, CharacterIsTheStringOrAGlyphCarryingText) {
  // The identifier 0xFFFF means no glyph, so this value behaves like one made from the string
  // alone.
  VoHWCharacter plain(0xFFFF, 0, u"葛", Noto());
  EXPECT_FALSE(plain.isGlyphCharacter());
  EXPECT_TRUE(plain.canDraw());  // tested against the covered characters
  VoHWText p = plain.character();
  EXPECT_FALSE(p.attributed);
  EXPECT_EQ(p.string(), u"葛");

  VoHWCharacter glyph(62001, 0, u"葛\U000E0100", Noto());
  VoHWText g = glyph.character();
  EXPECT_TRUE(g.attributed);
  EXPECT_EQ(g.string(), u"葛\U000E0100");
  // 葛 is one UTF-16 unit and U+E0100 is two, so the indexes are 0 and 2. Finding the glyph at both
  // ends shows that it covers the whole sequence, not just the base character.
  for (size_t i : {size_t(0), g.string().size() - 1}) {
    const VoGlyphInfo *info = g.value.glyphInfoAtIndex(i);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->cid, 62001);
    EXPECT_EQ(info->collection, 0);
    EXPECT_EQ(info->baseString, u"葛\U000E0100");
    EXPECT_TRUE(VoHWFontEqual(g.value.fontAtIndex(i), Noto().get()));
  }
}

// The unequal pairs differ in turn by glyph identifier, collection, font size, font and string, so
// a field left out of the comparison makes one of them fail.
TEST(VoHWCharacter, EqualityTakesEveryField) {
  VoHWCharacter a(u"葛", Noto()), b(u"葛", Noto());
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == VoHWCharacter(7, 0, u"葛", Noto()));
  EXPECT_FALSE(VoHWCharacter(7, 0, u"葛", Noto()) == VoHWCharacter(7, 3, u"葛", Noto()));
  EXPECT_FALSE(a == VoHWCharacter(u"葛", Noto(72)));
  EXPECT_FALSE(a == VoHWCharacter(u"葛", VoHWFontNamed("DejaVuSans", 36)));
  EXPECT_FALSE(a == VoHWCharacter(u"曷", Noto()));
}

// prefs is the one object shared by the whole process, so settings written by a test would stay
// for the next without the reset on both sides.
class Preferences : public ::testing::Test {
 protected:
  void SetUp() override { hwapp::ResetDefaults(); }
  void TearDown() override { hwapp::ResetDefaults(); }
  VoHandWritingPreferences &prefs = VoHandWritingPreferences::sharedPreferences();
};

// fontName returns the stored or default name as it is, while font resolves it. The name therefore
// stays HiraKakuProN-W3 although the face in use is the Noto one.
TEST_F(Preferences, FontDefaultsToTheMappedFaceAt72Points) {
  EXPECT_EQ(prefs.fontName(), "HiraKakuProN-W3");
  VoHWFont f = prefs.font();
  ASSERT_TRUE(f);
  EXPECT_EQ(VoHWFontName(f.get()), "NotoSansCJKjp-Regular");  // resources/fontmap.txt
  EXPECT_EQ(CTFontGetSize(f.get()), 72);

  prefs.setValue(ZvPlistValue::string("NoSuchFont-W9"), kHWPrefCandFontNameKey);
  EXPECT_EQ(prefs.fontName(), "NoSuchFont-W9");
  f = prefs.font();
  ASSERT_TRUE(f);
  // Only font falls back for an unknown name; the setting itself is kept, as the check of fontName
  // above shows.
  EXPECT_TRUE(VoHWFontEqual(f.get(), VoHWSystemFont(72).get()));

  prefs.setValue(ZvPlistValue::string("DejaVuSans"), kHWPrefCandFontNameKey);
  EXPECT_EQ(VoHWFontName(prefs.font().get()), "DejaVuSans");
  // Removing the key gives the default again.
  prefs.setValue(ZvPlistValue(), kHWPrefCandFontNameKey);
  EXPECT_EQ(prefs.fontName(), "HiraKakuProN-W3");
}

TEST_F(Preferences, NumbersReadBackAndMissingOnesTakeTheDefault) {
  EXPECT_EQ(prefs.integerForKey(kHWPrefShowStartMessageKey, 1), 1);
  prefs.setInteger(0, kHWPrefShowStartMessageKey);
  EXPECT_EQ(prefs.integerForKey(kHWPrefShowStartMessageKey, 1), 0);
  // Integers read as 32-bit values, floats as single precision.
  prefs.setInteger(0x100000002LL, "t_int");
  // 0x100000002 is 2^32 + 2. The setter passes on all 64 bits and the getter keeps the lower 32,
  // which leaves 2.
  EXPECT_EQ(prefs.integerForKey("t_int", 0), 2);
  prefs.setFloat(0.1, "t_float");
  // 0.1f widened to double is about 0.1000000015, so a comparison with plain 0.1 would fail. The
  // default for a missing key is narrowed in the same way.
  EXPECT_EQ(prefs.floatForKey("t_float", 0), double(0.1f));
  EXPECT_EQ(prefs.floatForKey("t_missing", 0.1), double(0.1f));
  // A null value removes the key, so the last check gets the default 5 and not the former 2.
  prefs.setValue(ZvPlistValue(), "t_int");
  prefs.setValue(ZvPlistValue(), "t_float");
  EXPECT_EQ(prefs.integerForKey("t_int", 5), 5);
}

TEST_F(Preferences, WritesReachTheFileAndPostTheChange) {
  int posted = 0;
  int owner;
  // The address of owner serves only as the key for removing the observer. With nullptr as the
  // object, the notice arrives although setValue posts it with the preferences as sender.
  ZvNotificationCenter::defaultCenter().addObserver(&owner, kVoHWUserDefaultsDidChangeNotification, nullptr,
                                                    [&](const ZvNotification &) { ++posted; });
  prefs.setInteger(0, kHWPrefShowStartMessageKey);
  ZvNotificationCenter::defaultCenter().removeObserver(&owner);
  EXPECT_EQ(posted, 1);
  ZvPlistValue file;
  VoPreferences *d = VoPreferences::defaultsForApplication(kVoHandWritingBundleIdentifier);
  // Reads the file directly instead of asking prefs, so a value held only in memory would not
  // pass.
  ASSERT_TRUE(ZvPlistReadFile(d->path(), &file));
  // Starts at -1 so that the expected 0 can only come from the file.
  int64_t v = -1;
  ASSERT_TRUE(file.get(kHWPrefShowStartMessageKey));
  EXPECT_TRUE(file.get(kHWPrefShowStartMessageKey)->integerValue(&v));
  EXPECT_EQ(v, 0);
}

TEST_F(Preferences, FontsSortByDisplayNameNotByFontName) {
  // By font name DejaVuSans-Oblique comes first ('-' before 'C'); by display name
  // "DejaVu Sans Condensed" does.
  VoHWFont oblique = VoHWFontNamed("DejaVuSans-Oblique", 13), condensed = VoHWFontNamed("DejaVuSansCondensed", 13);
  ASSERT_TRUE(oblique && condensed);
  EXPECT_EQ(VoHandWritingPreferences::displayName(condensed.get()), "DejaVu Sans Condensed");
  EXPECT_GT(VoHandWritingPreferences::compareByDisplayName(oblique.get(), condensed.get(), nullptr), 0);
  EXPECT_LT(VoHandWritingPreferences::compareByDisplayName(condensed.get(), oblique.get(), nullptr), 0);
  // The size is no part of the display name, so one face at 13 and 40 points compares equal; 0
  // does not mean the same font object.
  EXPECT_EQ(VoHandWritingPreferences::compareByDisplayName(Noto(13).get(), Noto(40).get(), nullptr), 0);
}

}  // namespace
