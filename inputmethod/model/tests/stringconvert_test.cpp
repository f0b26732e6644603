// String conversions: the variant steps of each converter, character codes, composed
// characters with glyph characters.
#include "VoStringConvert.h"
#include "ZvCFUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Converter = int (*)(const std::u16string &, uint32_t *, std::u16string *);

// The result expected from one press: the text written to out and the counter left behind for the
// next press.
struct Step {
  std::u16string out;
  uint32_t counter;
};

// The counter arrives by value and lives on through the loop, so it is what links one press to the
// next: the same input goes in each time and a fresh out is passed. The converter's return value
// is not looked at here.
void expectSteps(Converter f, const std::u16string &in, uint32_t counter, const std::vector<Step> &steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    std::u16string out;
    f(in, &counter, &out);
    EXPECT_EQ(out, steps[i].out);
    EXPECT_EQ(counter, steps[i].counter);
  }
}

TEST(StringConvert, RepeatedPressesStepThroughVariants) {
  // The counter says how many trailing characters the next press gives back. With four characters,
  // 1 leaves カキク converted, 4 leaves nothing converted and returns the counter to 0, and the sixth
  // press starts the round again.
  expectSteps(VoConvertToZenKata, u"かきくけ", 0,
              {{u"カキクケ", 1}, {u"カキクけ", 2}, {u"カキくけ", 3}, {u"カきくけ", 4}, {u"かきくけ", 0}, {u"カキクケ", 1}});
  expectSteps(VoConvertToZenKata, u"か", 0, {{u"カ", 0}});
  // The half-width ｶ and its sound mark join into one ガ, so the text counts as two characters and
  // the second press gives back just the small ヵ, as ゕ.
  expectSteps(VoConvertToZenKata, u"ｶﾞヵ", 0, {{u"ガヵ", 1}, {u"ガゕ", 2}});
  // The round is lower case, capitalised, upper case. For a single word the counter jumps from 2
  // to 4, because 3 is a stage for text of several words.
  expectSteps(VoConvertToZenAlpha, u"abc", 0, {{u"ａｂｃ", 2}, {u"Ａｂｃ", 4}, {u"ＡＢＣ", 1}, {u"ａｂｃ", 2}});
  // With two words, counter 2 capitalises the first word alone and 3 capitalises both.
  expectSteps(VoConvertToZenAlpha, u"ab cd", 2, {{u"Ａｂ　ｃｄ", 3}, {u"Ａｂ　Ｃｄ", 4}});
  // For one letter, capitalised and upper case are the same, so the counter goes straight to 1 and
  // the next press does not repeat Ａ.
  expectSteps(VoConvertToZenAlpha, u"a", 2, {{u"Ａ", 1}});
  expectSteps(VoConvertToHanAlpha, u"ＡＢＣ", 0, {{u"ABC", 1}, {u"abc", 2}, {u"Abc", 4}, {u"ABC", 1}});
  // A counter outside the round, here 7, gives the text in its own case and restarts at 1.
  expectSteps(VoConvertToHanAlpha, u"abc", 7, {{u"abc", 1}});
  expectSteps(VoConvertToHanKata, u"かきく", 0, {{u"ｶｷｸ", 1}, {u"ｶｷく", 2}, {u"ｶきく", 3}, {u"かきく", 0}});
  // A long-vowel mark is taken back without counting, a sound mark counts on its own.
  expectSteps(VoConvertToHanKata, u"がー", 1, {{u"ｶ゛ー", 2}});
  // Counted as half-width units, がか is three: ｶ, the mark and ｶ. Counter 2 gives back か and the
  // mark, and 3 gives back everything.
  expectSteps(VoConvertToHanKata, u"がか", 2, {{u"ｶ゛か", 3}, {u"がか", 0}});
  expectSteps(VoConvertToHankaku, u"\u3000かな", 0, {{u" ｶﾅ", 1}});
  expectSteps(VoConvertToHankaku, u"ａＢ", 0, {{u"aB", 1}});
  // Text made of spaces alone is left as it is and the counter stays 0, while a space beside kana
  // is narrowed.
  expectSteps(VoConvertToHankaku, u"\u3000 ", 0, {{u"\u3000 ", 0}});
}

TEST(StringConvert, ZenHiraCombinesMarksAndReportsChanges) {
  uint32_t c = 0;
  // The same out serves all four calls, so each must replace the old text instead of adding to it.
  // The return value is 1 when the conversion changed something.
  std::u16string out;
  EXPECT_EQ(VoConvertToZenHira(u"ｶﾞｷﾞ", &c, &out), 1);
  EXPECT_EQ(out, u"がぎ");
  EXPECT_EQ(VoConvertToZenHira(u"ヵヶA", &c, &out), 1);
  EXPECT_EQ(out, u"ゕゖＡ");
  // ん has no voiced form, so the mark stays a character of its own and is widened to ゛.
  EXPECT_EQ(VoConvertToZenHira(u"ﾝﾞ", &c, &out), 1);
  EXPECT_EQ(out, u"ん゛");
  EXPECT_EQ(VoConvertToZenHira(u"かな", &c, &out), 0);
  EXPECT_EQ(c, 0u);
}

TEST(StringConvert, CodeNotations) {
  const std::u16string glyph = VoGlyphCharacterForCID(7652);
  struct Case {
    VoCodeType type;
    std::u16string text;
    std::vector<Step> steps;
  } cases[] = {
      {kVoCodeTypeUnicode, u"あ", {{u"3042", 1}, {u"&#x3042;", 2}, {u"(0x3042)", 3}, {u"U+3042", 0}}},
      {kVoCodeTypeSJIS, u"あ", {{u"82A0", 1}, {u"(0x82A0)", 3}, {u"82A0", 1}}},
      {kVoCodeTypeUnicode, u"𠮷", {{u"D842, DFB7", 1}, {u"&#x20BB7;", 2}, {u"(0xD842, 0xDFB7)", 3}, {u"U+20BB7", 0}}},
      {kVoCodeTypeUnicode, u"aあ", {{u"0061, 3042", 1}, {u"&#x0061;&#x3042;", 2}}},
      {kVoCodeTypeSJIS, u"𠮷A", {{u"????, ????, 0041", 1}}},
      {kVoCodeTypeUnicode, u"a" + glyph, {{u"0061, ????", 1}, {u"&#x0061;&#x????;", 2}}},
  };
  // Shift JIS has two notations, so its counter runs 1, 3, 1 and skips the &#x and U+ forms.
  for (const Case &c : cases) {
    uint32_t counter = 0;
    for (const Step &s : c.steps) {
      std::u16string out;
      EXPECT_EQ(VoConvertToCode(c.type, c.text, &counter, &out), 0);
      EXPECT_EQ(out, s.out);
      EXPECT_EQ(counter, s.counter);
    }
  }
  uint32_t counter = 0;
  // The x shows that type 2 empties out and does not merely leave it untouched.
  std::u16string out = u"x";
  VoConvertToCode(2, u"あ", &counter, &out);
  EXPECT_EQ(out, u"");
}

TEST(StringConvert, ComposedCharacters) {
  const std::u16string glyph = VoGlyphCharacterForCID(7652);
  // Two surrogate pairs make one glyph character. The first pair is U+F1DE4, which is 0xF0000 plus
  // 7652 (0x1DE4).
  EXPECT_EQ(glyph, (std::u16string{u'\xDB87', u'\xDDE4', u'\xDB70', u'\xDC00'}));
  EXPECT_EQ(VoGlyphCharacterCID(VoUnits(glyph)), 7652);
  // a, glyph, e + combining acute, surrogate pair, b
  const std::u16string t = u"a" + glyph + u"e\u0301𠮷b";
  // Unit offsets: a at 0, the glyph at 1 to 4, e and its accent at 5 and 6, the pair at 7 and 8, b
  // at 9. The character boundaries are therefore 0, 1, 5, 7, 9 and 10.
  const uint16_t *u = VoUnits(t);
  const size_t n = t.size();  // 10
  EXPECT_TRUE(VoIsGlyphCharacter(u, n, 1));
  EXPECT_FALSE(VoIsGlyphCharacter(u, n, 0));
  EXPECT_FALSE(VoIsGlyphCharacter(u, 4, 1));  // does not fit
  struct Move {
    size_t from;
    bool ok;
    size_t to;
  };
  for (Move m : std::vector<Move>{{0, true, 1}, {1, true, 5}, {5, true, 7}, {7, true, 9}, {9, true, 10}, {10, false, 0}}) {
    // 99 is no boundary of this text, so a call that reports success without setting p is caught.
    size_t p = 99;
    EXPECT_EQ(VoRightComposedCharacterPosition(u, n, m.from, &p), m.ok) << m.from;
    if (m.ok) {
      EXPECT_EQ(p, m.to) << m.from;
    }
  }
  // Offset 0 has nothing to its left, and 11 lies past the end and is refused.
  for (Move m : std::vector<Move>{{0, false, 0}, {1, true, 0}, {5, true, 1}, {7, true, 5}, {9, true, 7}, {10, true, 9}, {11, false, 0}}) {
    size_t p = 99;
    EXPECT_EQ(VoLeftComposedCharacterPosition(u, n, m.from, &p), m.ok) << m.from;
    if (m.ok) {
      EXPECT_EQ(p, m.to) << m.from;
    }
  }
  EXPECT_EQ(VoGetCharacterCount(u, n), 5u);
  EXPECT_EQ(VoGetCharacterOffset(u, n, 2), 5u);
  // An index beyond the five characters yields the text's length.
  EXPECT_EQ(VoGetCharacterOffset(u, n, 9), n);
  EXPECT_EQ(VoGetCharacterCount(u, 0), 0u);
}

TEST(StringConvert, PlatformStrings) {
  ZvCFRef<CFStringRef> s(VoStringWithVoText(u"かな"));
  std::u16string t;
  EXPECT_EQ(VoStringGetVoText(s.get(), &t), 2u);
  EXPECT_EQ(t, u"かな");
  ZvCFRef<CFStringRef> nul(VoStringWithVoText(std::u16string(u"ab\0c", 4)));
  // Of the four units given, what follows the embedded NUL is lost on the round trip.
  EXPECT_EQ(VoStringGetVoText(nul.get(), &t), 2u);
  EXPECT_EQ(t, u"ab");
  ZvCFRef<CFStringRef> empty(VoStringWithVoText(u""));
  // An empty text must still give a string object; the check is fatal because CFStringGetLength
  // cannot take null.
  ASSERT_TRUE(empty);
  EXPECT_EQ(CFStringGetLength(empty.get()), 0);
}

}  // namespace
