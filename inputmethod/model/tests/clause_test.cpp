// Conversion clause and clause array: key scripts on the standard tables, caret steps and
// backspaces by romaji unit, character types, fixing, and the array's splitting, erasing,
// merging and fixed text.
#include "ModelKeyScript.h"
#include "VoClause.h"
#include "VoClauseArray.h"
#include "VoStringConvert.h"

#include <memory>

using namespace modeltest;

namespace {

// Drives a clause, and then an array of clauses, through the model's entry points and checks
// display text, caret, state and return codes. typed() feeds keys one at a time with the fixture's
// shared pref, so a test sets the preferences that matter before it types. A clause starts raw and
// becomes converted; the raw and the converted backspace both answer 1 in the wrong state. The
// array tests put typed clauses straight into _clauses, which counts from 0, while the array's
// methods count from 1.
class ClauseTest : public SessionTest {
 protected:
  // A raw clause typed in romaji (mode 0) or in the given mode.
  VoClause typed(const std::u16string &keys, uint8_t mode = 0, uint8_t kana = 0) {
    VoClause c;
    VoInputModeRec m = modeRec(mode, kana);
    // A refused key is reported by its code but does not end the loop, since a fatal assertion
    // cannot be used in a function that returns a value; later checks may then fail too.
    for (char16_t k : keys) EXPECT_EQ(c.inputKey(pref, key(k), &m), 0) << static_cast<int>(k);
    return c;
  }
  std::string display(const VoClause &c) { return utf8(c._text); }
};

// The caret counts characters of the display text, so きゃ runs from 0 to 2. Answer 0 means text is
// left, 4 that the clause became empty, 2 that nothing stands before the caret and 3 that nothing
// stands after it.
TEST_F(ClauseTest, BackspaceByRomajiUnit) {
  struct Case {
    uint8_t romajiOperate;
    bool forward;
    uint32_t caret;
    const char *left;
    int answer;
  } cases[] = {
      {1, false, 2, "", 4},   // きゃ goes at once and the clause is erased
      {0, false, 2, "き", 0},  // ゃ only
      {1, true, 0, "", 4},
      {0, true, 0, "ゃ", 0},
      {0, false, 0, "きゃ", 2},
      {0, true, 2, "きゃ", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.romajiOperate * 10 + c.forward);
    pref->romajiOperate = c.romajiOperate;
    VoClause cl = typed(u"kya");
    ASSERT_EQ(display(cl), "きゃ");
    cl._caret = c.caret;
    EXPECT_EQ(cl.rawBackspace(pref, c.forward), c.answer);
    EXPECT_EQ(display(cl), c.left);
  }
  pref->romajiOperate = 1;
  // The units are きゃ and か, so with romajiOperate 1 the caret goes 3, 2, 0 and never stops at 1.
  // The ends answer 2 and 3 as for the backspace, and the unknown direction 9 answers 1.
  VoClause cl = typed(u"kyaka");
  EXPECT_EQ(cl.rawMoveCaret(pref, kVoCaretLeft), 0);
  EXPECT_EQ(cl._caret, 2u);
  EXPECT_EQ(cl.rawMoveCaret(pref, kVoCaretLeft), 0);
  EXPECT_EQ(cl._caret, 0u);
  EXPECT_EQ(cl.rawMoveCaret(pref, kVoCaretLeft), 2);
  EXPECT_EQ(cl.rawMoveCaret(pref, kVoCaretRight), 0);
  EXPECT_EQ(cl._caret, 2u);
  EXPECT_EQ(cl.rawMoveCaret(pref, kVoCaretTail), 0);
  EXPECT_EQ(cl.rawMoveCaret(pref, kVoCaretRight), 3);
  EXPECT_EQ(cl.rawMoveCaret(pref, 9), 1);
  cl.convertNothing();
  EXPECT_EQ(cl.rawMoveCaret(pref, kVoCaretHead), 1);
  EXPECT_EQ(cl.rawBackspace(pref, false), 1);
}

// The flag picks the end: true takes the first unit, false the last. The unit leaves the clause
// and reaches out after the output constraints.
TEST_F(ClauseTest, FixOneTakesOneUnitThroughTheConstraints) {
  pref->romajiOperate = 0;
  VoClause head = typed(u"kana");
  std::u16string out;
  EXPECT_TRUE(head.fixOne(pref, true, &out));
  EXPECT_EQ(utf8(out), "か");
  EXPECT_EQ(display(head), "な");
  EXPECT_EQ(head._caret, 0u);
  VoClause tail = typed(u"kana");
  EXPECT_TRUE(tail.fixOne(pref, false, &out));
  EXPECT_EQ(utf8(out), "な");
  EXPECT_EQ(display(tail), "か");
  // A romaji unit with romaji operation; a converted clause by composed character.
  pref->romajiOperate = 1;
  VoClause unit = typed(u"kyaka");
  EXPECT_TRUE(unit.fixOne(pref, true, &out));
  EXPECT_EQ(utf8(out), "きゃ");
  const std::u16string glyph = VoGlyphCharacterForCID(7652);
  VoClause conv;
  // The glyph character is four UTF-16 units long, yet fixOne must take it whole. constrainKigou 2
  // leaves it alone and turns ＃ into #; after those two calls the clause is empty and the third
  // answers false.
  const std::u16string t = u"＃" + glyph;
  conv.convert(pref, kVoCvtEngine, VoUnits(t), t.size());
  pref->constrainKigou = 2;
  EXPECT_TRUE(conv.fixOne(pref, false, &out));
  EXPECT_EQ(out, glyph);
  EXPECT_TRUE(conv.fixOne(pref, true, &out));
  EXPECT_EQ(utf8(out), "#");
  EXPECT_FALSE(conv.fixOne(pref, true, &out));
  // fix() applies the constraints to the whole display text in place. constrainKigou is still 2
  // from the converted clause above, hence the half-width #.
  VoClause fixed = typed(u"ka");
  fixed._text = u"＃";
  fixed.fix(pref);
  EXPECT_EQ(fixed._state, kVoClauseFixed);
  EXPECT_EQ(display(fixed), "#");
  EXPECT_EQ(fixed._caret, 1u);
}

// kVoCharCycle chooses by what was typed and in which mode: ka in mode 0 goes to katakana, a lone
// k to full-width letters, and the same k from mode 4 to hiragana, where it still shows as ｋ.
TEST_F(ClauseTest, CharacterTypes) {
  struct Case {
    std::u16string keys;
    uint8_t mode;
    VoCharType type;
    VoCharType expectedType;
    const char *text;
  } cases[] = {
      {u"ka", 0, kVoCharCycle, kVoCharZenKata, "カ"},
      {u"k", 0, kVoCharCycle, kVoCharZenAlpha, "ｋ"},
      {u"ka", 3, kVoCharCycle, kVoCharZenAlpha, "ｋａ"},
      {u"k", 4, kVoCharCycle, kVoCharZenHira, "ｋ"},
      {u"ka", 0, kVoCharHanAlpha, kVoCharHanAlpha, "ka"},
      {u"kan", 0, kVoCharZenHira, kVoCharZenHira, "かん"},
  };
  pref->romajiNinCvt = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.keys) + " " + std::to_string(c.type));
    VoClause cl = typed(c.keys, c.mode);
    EXPECT_NE(cl.cvtCharType(pref, c.type), 2);
    EXPECT_EQ(cl._charType, static_cast<int32_t>(c.expectedType));
    EXPECT_EQ(display(cl), c.text);
    EXPECT_EQ(cl._state, kVoClauseConverted);
    EXPECT_EQ(cl._cvtType, kVoCvtCharType);
  }
  // The counter is handed back while the type stays, restarts when it changes.
  VoClause abc = typed(u"abc", 4);
  std::vector<std::string> seen;
  // Type 3 three times steps through lower case, initial capital and all capitals; the change to
  // type 5 begins again at lower case, in half width.
  for (VoCharType t : {3u, 3u, 3u, 5u}) {
    abc.cvtCharType(pref, t);
    seen.push_back(display(abc));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ａｂｃ", "Ａｂｃ", "ＡＢＣ", "abc"}));
  // The code of the kept original text, both times.
  VoClause kana = typed(u"kana");
  // か is U+304B and な is U+306A; the second call moves on to character references. Encoding the
  // display text instead would turn the digits of the first result into codes.
  EXPECT_EQ(kana.cvtCharType(pref, kVoCharCode), 1);
  EXPECT_EQ(display(kana), "304B, 306A");
  EXPECT_EQ(kana.cvtCharType(pref, kVoCharCode), 1);
  EXPECT_EQ(display(kana), "&#x304B;&#x306A;");
  EXPECT_EQ(utf8(kana._originalText), "かな");
  VoClause empty;
  EXPECT_EQ(empty.cvtCharType(pref, 1), 2);
  EXPECT_EQ(kana.cvtCharType(pref, 9), 2);
}

TEST_F(ClauseTest, RawReentryBeforeTheCaret) {
  VoClause cl = typed(u"kaki");
  cl._caret = 1;
  // Only the unit before the caret is re-entered: か becomes カ and き stays.
  EXPECT_EQ(cl.cvtRawCharType(pref, kVoCharZenKata), 1);
  EXPECT_EQ(display(cl), "カき");
  EXPECT_EQ(cl._caret, 1u);
  EXPECT_EQ(cl._charType, 2);
  VoClause alpha = typed(u"kaki");
  // The numbers are location and length, so this takes き alone. Its two letters lengthen the text
  // from 2 to 3 and the caret moves to the new end.
  EXPECT_EQ(alpha.cvtRawCharTypeInRange(pref, kVoCharHanAlpha, 1, 1), 1);
  EXPECT_EQ(display(alpha), "かki");
  EXPECT_EQ(alpha._caret, 3u);
  alpha._caret = 0;
  EXPECT_EQ(alpha.cvtRawCharType(pref, kVoCharZenHira), 2);
  EXPECT_EQ(alpha.cvtRawCharTypeInRange(pref, 1, 9, 1), 2);
  EXPECT_EQ(alpha.cvtRawCharTypeInRange(pref, 1, 0, 0), 0);
  // A type the reading cannot be re-entered in rebuilds it from the display text.
  VoClause code = typed(u"ka");
  // The answer is 2, yet the clause has changed: type 7 is set, the caret goes to 0, and the one
  // reading entry carries key 0xFF in place of the typed keys.
  EXPECT_EQ(code.cvtRawCharType(pref, kVoCharCode), 2);
  EXPECT_EQ(code._charType, 7);
  EXPECT_EQ(code._caret, 0u);
  EXPECT_EQ(code._yomi.count(), 1u);
  EXPECT_EQ(code._yomi[0].keys[0].key, 0xFF);
}

TEST_F(ClauseTest, InputKeyAsksForConversionOnATrigger) {
  pref->convertMode = 1;
  pref->convertTriggers = std::make_shared<VoCharacterSet>(u"か3");
  VoClause cl;
  VoInputModeRec m0 = modeRec(0), m6 = modeRec(6);
  EXPECT_EQ(cl.inputKey(pref, key(u'k'), &m0), 0);
  // The k alone matches no trigger; the a completes か, which does. Here 4 asks the caller to
  // convert, unlike the 4 of a backspace. In mode 6 the triggers 3 and か both answer 0.
  EXPECT_EQ(cl.inputKey(pref, key(u'a'), &m0), 4);
  VoClause code;
  EXPECT_EQ(code.inputKey(pref, key(u'3'), &m6), 0);
  EXPECT_EQ(code.inputKey(pref, key(u'x'), &m6), 3);
  const std::u16string ka = u"か";
  VoClause text;
  EXPECT_EQ(text.inputYomi(pref, VoUnits(ka), 1, kVoKeyboardTypeANSI, &m0), 4);
  EXPECT_EQ(text.inputYomi(pref, VoUnits(ka), 1, kVoKeyboardTypeANSI, &m6), 0);
  EXPECT_EQ(display(text), "かか");
  text.convertNothing();
  EXPECT_EQ(text.inputKey(pref, key(u'a'), &m0), 1);
  EXPECT_EQ(text.inputYomi(pref, VoUnits(ka), 1, kVoKeyboardTypeANSI, &m0), 1);
}

TEST_F(ClauseTest, LettersAndReadingRanges) {
  VoClause cl = typed(u"kyaka");
  std::u16string letters;
  cl.alphaText(&letters);
  EXPECT_EQ(utf8(letters), "kyaka");
  // The numbers are a start and an end, not a length. Entry 0 (き) holds kya, entry 1 (ゃ) no
  // letters and entry 2 (か) ka, so 1 to 3 gives ka and 2 to 2 gives nothing.
  cl.alphaText(&letters, 1, 3);
  EXPECT_EQ(utf8(letters), "ka");
  cl.alphaText(&letters, 2, 2);
  EXPECT_EQ(letters, u"");
  // Letters 0 to 2 belong to き and 3 to 4 to か. A range that cuts into a unit takes it whole and
  // is not exact: 0,4 covers kya and k, so it yields all three entries. A start past the last
  // letter gives -1.
  struct Case {
    long location, length;
    long first, count;
    bool exact;
  } cases[] = {{1, 2, 0, 1, false}, {0, 3, 0, 1, true}, {0, 4, 0, 3, false}, {3, 2, 2, 1, true}, {5, 1, -1, 0, false}};
  for (const Case &c : cases) {
    // Starts as the opposite of the expected value, so a call that leaves it unset fails.
    bool exact = !c.exact;
    auto [first, count] = cl.yomiRangeForAlphaRange(c.location, c.length, &exact);
    EXPECT_EQ(first, c.first) << c.location;
    EXPECT_EQ(count, c.count) << c.location;
    EXPECT_EQ(exact, c.exact) << c.location;
  }
  std::u16string d;
  cl.description(&d);
  EXPECT_EQ(utf8(d), "\"きゃか/きゃか\"");
}

TEST_F(ClauseTest, ConversionStates) {
  VoClause cl = typed(u"kana");
  const std::u16string kanji = u"仮名", syn = u"カナ";
  cl.convert(pref, kVoCvtEngine, VoUnits(kanji), 2);
  EXPECT_EQ(cl._candIndex, 1);
  EXPECT_TRUE(cl.isHistoryRecordable());
  // The first special conversion keeps the text it replaces, 仮名. The English one that follows must
  // not overwrite that with カナ.
  cl.convert(pref, kVoCvtSynonym, VoUnits(syn), 2);
  EXPECT_EQ(utf8(cl._originalText), "仮名");
  EXPECT_TRUE(cl.isSpcCvt());
  cl.convert(pref, kVoCvtEnglish, VoUnits(kanji), 2);
  EXPECT_EQ(utf8(cl._originalText), "仮名");
  cl.setDicPath("/d");
  cl.revert(pref);
  EXPECT_EQ(display(cl), "かな");
  EXPECT_EQ(cl._caret, 2u);
  EXPECT_TRUE(cl._dicPath.empty());
  // True only when the character really changes: the same one again, or an index past the end,
  // gives false. The reading is untouched, so the split below shows か again and not カ.
  EXPECT_TRUE(cl.setDisplayChr(0, u'カ'));
  EXPECT_FALSE(cl.setDisplayChr(0, u'カ'));
  EXPECT_FALSE(cl.setDisplayChr(2, u'カ'));
  VoClause rest;
  cl.split(1, &rest);
  EXPECT_EQ(display(cl), "か");
  EXPECT_EQ(display(rest), "な");
  cl.append(rest);
  EXPECT_EQ(display(cl), "かな");
  cl.split(5, &rest);
  EXPECT_TRUE(rest.isEmpty());
  EXPECT_EQ(cl.cvtBackspace(pref, true), 1);
  cl.convertNothing();
  EXPECT_EQ(cl.cvtBackspace(pref, true), 0);
  EXPECT_EQ(display(cl), "な");
  EXPECT_EQ(cl.cvtBackspace(pref, false), 4);
  EXPECT_TRUE(cl.isEmpty());
}

// ---- the clause array

class ClauseArrayTest : public ClauseTest {};

TEST_F(ClauseArrayTest, NewArrayAndEngineConversion) {
  VoClauseArray a;
  EXPECT_TRUE(a.isEmpty());
  EXPECT_EQ(a.focusClause(), a.clauseAtIndex(1));
  EXPECT_EQ(a.clauseAtIndex(0), nullptr);
  EXPECT_EQ(a.clauseAtIndex(2), nullptr);
  a._clauses[0] = typed(u"abcdef", 4);
  const std::u16string text = u"XYZ";
  // Each record gives a reading length and a display length: ab becomes X, cde becomes YZ, and f,
  // which no record covers, stays raw in a clause of its own.
  const QELClsInf recs[] = {{2, 1}, {3, 2}};
  EXPECT_EQ(a.convert(pref, 1, VoUnits(text), recs, 2), 2u);
  ASSERT_EQ(a.count(), 3u);
  EXPECT_EQ(display(a._clauses[0]), "X");
  EXPECT_EQ(a._clauses[0]._yomi.count(), 2u);
  EXPECT_EQ(display(a._clauses[1]), "YZ");
  EXPECT_EQ(a._clauses[1]._yomi.count(), 3u);
  EXPECT_EQ(a._clauses[1]._state, kVoClauseConverted);
  EXPECT_EQ(a._clauses[2]._state, kVoClauseRaw);
  EXPECT_EQ(display(a._clauses[2]), "f");
  EXPECT_EQ(a.convert(pref, 4, VoUnits(text), recs, 2), 0u);
  std::u16string t;
  // A count past the end is cut to the clauses that exist: from clause 2 that is cde and f.
  a.yomiText(2, 9, &t, 0);
  EXPECT_EQ(utf8(t), "cdef");
  EXPECT_EQ(a.yomiLength(1, 2), 5u);
  a.displayText(1, 3, &t);
  EXPECT_EQ(utf8(t), "XYZf");
  a.alphaText(3, 1, &t);
  EXPECT_EQ(utf8(t), "f");
  a.yomiText(0, 1, &t, 0);
  EXPECT_EQ(t, u"");
}

TEST_F(ClauseArrayTest, EraseFollowsTheFocus) {
  VoClauseArray a;
  a._clauses = {typed(u"a", 4), typed(u"b", 4), typed(u"c", 4)};
  EXPECT_EQ(a.setFocusIndex(3), 3u);
  // The count is cut to the two clauses left, and the focus, which was on an erased one, falls
  // back to clause 1.
  a.erase(2, 5);
  EXPECT_EQ(a.count(), 1u);
  EXPECT_EQ(a.focusIndex(), 1u);
  // Erasing the only clause leaves an empty one in its place, so the count stays 1 and
  // focusClause() still has a clause to return.
  a.erase(1, 1);
  EXPECT_EQ(a.count(), 1u);
  EXPECT_TRUE(a.isEmpty());
  a._clauses = {typed(u"a", 4), typed(u"b", 4), typed(u"c", 4), typed(u"d", 4)};
  a.setFocusIndex(4);
  // Two clauses before the focus go, so 4 becomes 2 and the focus stays on d. The out-of-range
  // indexes 0 and 9 then leave it where it is.
  a.erase(2, 2);
  EXPECT_EQ(a.focusIndex(), 2u);
  EXPECT_EQ(display(*a.focusClause()), "d");
  a.setFocusIndex(0);
  EXPECT_EQ(a.focusIndex(), 2u);
  EXPECT_EQ(a.setFocusIndex(9), 2u);
}

TEST_F(ClauseArrayTest, InsertMergeAndFix) {
  VoClauseArray a;
  VoClause x = typed(u"x", 4), y = typed(u"y", 4);
  // The first insertion takes the place of the empty clause instead of pushing it back. Index 9 is
  // also past the end but appends, while 257 and 0 are refused.
  EXPECT_EQ(display(*a.insert(1, x)), "x");
  EXPECT_EQ(a.count(), 1u);
  EXPECT_EQ(a.insert(257, y), nullptr);
  EXPECT_EQ(a.insert(0, y), nullptr);
  EXPECT_EQ(display(*a.insert(9, y)), "y");
  EXPECT_EQ(display(*a.insert(1, y)), "y");
  ASSERT_EQ(a.count(), 3u);
  EXPECT_EQ(display(*a.merge(1, 2)), "yx");
  EXPECT_EQ(a.count(), 2u);
  EXPECT_EQ(display(*a.mergeAll()), "yxy");
  EXPECT_EQ(display(*a.mergeAll()), "yxy");
  a._clauses = {typed(u"a", 4), typed(u"b", 4), typed(u"c", 4)};
  a.setFocusIndex(3);
  // Fixes clauses 1 and 2. fixedText with 0 only reads them; with 1 it also removes them, and the
  // focus on c moves from 3 to 1.
  a.fix(pref, 2);
  std::u16string t;
  a.fixedText(&t, 0);
  EXPECT_EQ(utf8(t), "ab");
  EXPECT_EQ(a.count(), 3u);
  a.fixedText(&t, 1);
  EXPECT_EQ(a.count(), 1u);
  EXPECT_EQ(a.focusIndex(), 1u);
  a.fixAll(pref);
  EXPECT_EQ(a.eraseFixed(), 1u);
  EXPECT_TRUE(a.isEmpty());
  const std::u16string yomi = u"きょうは", hyoki = u"今日は";
  // The records cut きょう/今日 from は/は. The keys are worked out from the kana: きょ comes back as kyo
  // on its first entry with the second empty. A last argument of 1 joins it all into one clause.
  const QELClsInf recs[] = {{3, 2}, {1, 1}};
  EXPECT_EQ(a.reconvert(pref, 0, kVoKeyboardTypeANSI, VoUnits(yomi), VoUnits(hyoki), recs, 2, 0), 2u);
  EXPECT_EQ(display(a._clauses[0]), "今日");
  EXPECT_EQ(a._clauses[0]._cvtType, kVoCvtEngine);
  EXPECT_EQ(utf8(keysOf(a._clauses[0]._yomi)), "kyo||u");
  EXPECT_EQ(a.reconvert(pref, 0, kVoKeyboardTypeANSI, VoUnits(yomi), VoUnits(hyoki), recs, 2, 1), 1u);
  EXPECT_EQ(display(a._clauses[0]), "今日は");
  EXPECT_EQ(a._clauses[0]._yomi.count(), 4u);
}

TEST_F(ClauseArrayTest, NRuleOnTheLastClauseTaken) {
  VoClauseArray a;
  a._clauses = {typed(u"kan"), typed(u"kan"), typed(u"kan")};
  std::u16string t;
  a.yomiText(2, 1, &t, 1);
  EXPECT_EQ(utf8(t), "かん");
  // Clause 1 keeps its pending ｎ because more text follows it; only the final n of the range
  // becomes ん.
  a.yomiText(1, 2, &t, 1);
  EXPECT_EQ(utf8(t), "かｎかん");
}

}  // namespace
