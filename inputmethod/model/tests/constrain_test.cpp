// Output constraints: code set, supplement, widths and custom lists; the forbidden test;
// brackets.
#include "ModelKeyScript.h"
#include "VoConstrain.h"
#include "VoStringConvert.h"

#include <functional>
#include <memory>

using namespace modeltest;

namespace {

using ConstrainTest = SessionTest;

// Runs short strings through the output constraints and compares the resulting text and answer,
// then asks the yes-or-no forbidden test about similar characters. Both read their limits from a
// preference record, so the tests change a copy and leave the fixture's own record as it was. The
// bracket look-ups at the end need no preferences.
TEST_F(ConstrainTest, StepsByTheSettings) {
  // Neighbouring CIDs on either side of the limit that constrainCID 1 sets: 9353 is kept, 9354
  // replaced.
  const std::u16string g9353 = VoGlyphCharacterForCID(9353), g9354 = VoGlyphCharacterForCID(9354);
  struct Case {
    const char *what;
    std::function<void(_VoPrefRec &)> set;
    // A rejected character becomes a single 〓 however long it was: the surrogate pair of 𠮷 and the
    // four units of a glyph character each shrink to one.
    std::u16string in, out;
    // 1 when the output differs from the input, 0 when the text passes unchanged.
    int answer;
  } cases[] = {
      {"nothing set", [](_VoPrefRec &) {}, u"＃ｱ", u"＃ｱ", 0},
      {"symbols to half width", [](_VoPrefRec &p) { p.constrainKigou = 2; }, u"a＃b", u"a#b", 1},
      {"symbols to full width", [](_VoPrefRec &p) { p.constrainKigou = 1; }, u"#", u"＃", 1},
      {"Shift_JIS replaces 𠮷", [](_VoPrefRec &p) { p.constrainCode = 1; }, u"a𠮷b", u"a〓b", 1},
      {"Shift_JIS keeps kana", [](_VoPrefRec &p) { p.constrainCode = 1; }, u"かな漢字", u"かな漢字", 0},
      {"X0213 keeps 𠀋", [](_VoPrefRec &p) { p.constrainCode = 2; }, u"𠀋", u"𠀋", 0},
      {"Unicode rejects unassigned", [](_VoPrefRec &p) { p.constrainCode = 3; }, u"a\U000E0080", u"a〓", 1},
      {"supplement keeps CID 9353", [](_VoPrefRec &p) { p.constrainCID = 1; }, g9353, g9353, 0},
      {"supplement replaces CID 9354", [](_VoPrefRec &p) { p.constrainCID = 1; }, u"x" + g9354, u"x〓", 1},
      // The mapped fonts here are Adobe-Identity: their glyph numbers are no CIDs.
      {"supplement keeps text no Adobe-Japan1 font answers for", [](_VoPrefRec &p) { p.constrainCID = 1; }, u"鬱々と", u"鬱々と", 0},
      {"supplement 2 keeps CID 9354", [](_VoPrefRec &p) { p.constrainCID = 2; }, g9354, g9354, 0},
      {"half-width katakana", [](_VoPrefRec &p) { p.constrainKatakana = 1; }, u"ｶﾞｷ", u"ガキ", 1},
      {"letters to full width", [](_VoPrefRec &p) { p.constrainAlpha = 1; }, u"a1", u"ａ1", 1},
      {"digits to half width", [](_VoPrefRec &p) { p.constrainNumber = 2; }, u"ａ１", u"ａ1", 1},
      {"brackets", [](_VoPrefRec &p) { p.constrainKakko = 2; }, u"（）「", u"()「", 1},
      {"punctuation", [](_VoPrefRec &p) { p.constrainKutouten = 1; }, u"｡､", u"。、", 1},
      {"full-width list", [](_VoPrefRec &p) { p.constrainZenkaku = std::make_shared<VoCharacterSet>(u"!"); }, u"!?", u"！?", 1},
      {"half-width list", [](_VoPrefRec &p) { p.constrainHankaku = std::make_shared<VoCharacterSet>(u","); }, u"，．", u",．", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row, so one row's setting cannot carry over into the next.
    _VoPrefRec p = *pref;
    c.set(p);
    std::u16string out;
    EXPECT_EQ(VoConvertWithConstrains(&p, c.in, &out), c.answer);
    EXPECT_EQ(utf8(out), utf8(c.out));
  }
}

TEST_F(ConstrainTest, ForbiddenCharacters) {
  _VoPrefRec p = *pref;
  p.constrainCode = 1;
  const std::u16string yoshi = u"𠮷";
  EXPECT_TRUE(VoHasForbiddenCharacter(&p, VoUnits(yoshi), yoshi.size()));
  // 300 kanji of JIS X 0208 level 1, from 亜 (0x889F) on, through the Shift_JIS codes.
  std::u16string kanji;
  // Lead 0x88 gives 94 kanji from 0x9F to 0xFC, 0x89 gives 188, and 0x8A the last 18.
  for (unsigned lead = 0x88; kanji.size() < 300; ++lead)
    for (unsigned trail = lead == 0x88 ? 0x9F : 0x40; trail <= 0xFC && kanji.size() < 300; ++trail) {
      // 0x7F is never a trail byte in Shift_JIS, so decoding it would fail the assertion below.
      if (trail == 0x7F) continue;
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      std::u16string one;
      ASSERT_TRUE(ZvCFDecodeBytes(reinterpret_cast<const uint8_t *>(in), 2, kCFStringEncodingShiftJIS, one));
      kanji += one;
    }
  EXPECT_FALSE(VoHasForbiddenCharacter(&p, VoUnits(kanji), kanji.size()));
  p.constrainCode = 0;
  p.constrainCID = 1;
  const std::u16string g9353 = VoGlyphCharacterForCID(9353), g9354 = VoGlyphCharacterForCID(9354);
  // The first argument is an exclusive limit: with 9354, CID 9353 passes and 9354 itself is
  // forbidden.
  EXPECT_FALSE(__hasForbiddenCID(9354, g9353));
  EXPECT_TRUE(__hasForbiddenCID(9354, g9354));
  EXPECT_TRUE(VoHasForbiddenCharacter(&p, VoUnits(g9354), 4));
  // The fixture's own preferences forbid nothing here, not even the 𠮷 that Shift_JIS turned down
  // above.
  EXPECT_FALSE(VoHasForbiddenCharacter(pref, VoUnits(yoshi), yoshi.size()));
  const std::u16string utsu = u"鬱";
  EXPECT_FALSE(VoHasForbiddenCharacter(&p, VoUnits(utsu), utsu.size()));
  EXPECT_TRUE(__hasForbiddenEncoding(kVoEncodingShiftJIS, u"a𠮷"));
  EXPECT_FALSE(__hasForbiddenEncoding(kVoEncodingShiftJISX0213, u"a𠀋"));
  EXPECT_TRUE(__hasForbiddenEncoding(kVoEncodingShiftJIS, u"a𠀋"));
}

TEST_F(ConstrainTest, Brackets) {
  EXPECT_EQ(VoBracketPair(u'「'), u'」');
  EXPECT_EQ(VoBracketPair(u'｣'), u'｢');
  EXPECT_EQ(VoBracketPair(u'“'), u'”');
  // A character without a partner comes back as itself, so an unchanged result means it is no
  // bracket.
  EXPECT_EQ(VoBracketPair(u'a'), u'a');
  EXPECT_TRUE(VoIsLeftBracket(u'〘'));
  EXPECT_FALSE(VoIsLeftBracket(u'〙'));
  EXPECT_TRUE(VoIsRightBracket(u']'));
  EXPECT_FALSE(VoIsRightBracket(0));
}

}  // namespace
