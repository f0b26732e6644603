// Reading buffer: key scripts through the four insert operations on the standard romaji
// table, the limit, assignment from text, re-entry and pending n.
#include "ModelKeyScript.h"
#include "VoStringConvert.h"
#include "VoYomi.h"

using namespace modeltest;

namespace {

using YomiTest = SessionTest;

// Selects which of the four insert calls of VoYomi a piece of script goes through.
enum class Op { Romaji, Kana, Alpha, Code };

// One run of keys typed with the same operation and input mode. A script strings several together
// to change mode halfway.
struct Typed {
  Op op;
  uint8_t mode;
  std::u16string keys;
};

// Types the script into y at its end.
void type(VoYomi &y, const _VoPrefRec *pref, const std::vector<Typed> &script, uint32_t &caret) {
  // The mode record is rebuilt for each run, with its kana keyboard flag set for Op::Kana alone.
  // The insert calls move caret, which is the caller's variable, so a later script can carry on
  // from there.
  for (const Typed &t : script) {
    VoInputModeRec m = modeRec(t.mode, t.op == Op::Kana);
    for (char16_t c : t.keys) {
      int r = 0;
      switch (t.op) {
        case Op::Romaji: r = y.insertRomaji(&m, pref, t.mode, key(c), &caret); break;
        case Op::Kana: r = y.insertKana(&m, pref, t.mode, key(c), &caret); break;
        case Op::Alpha: r = y.insertAlpha(&m, pref, t.mode, key(c), &caret); break;
        case Op::Code: r = y.insertCode(&m, pref, t.mode, key(c), &caret); break;
      }
      // A fatal assertion leaves this function but not the test that called it: the rest of the
      // script stays untyped and the caller's checks still run.
      ASSERT_EQ(r, 0) << static_cast<int>(c);
    }
  }
}

TEST_F(YomiTest, KeyScripts) {
  struct Case {
    const char *what;
    std::vector<Typed> script;
    // In keys a bar separates the characters, so a character that has no key of its own shows as
    // nothing after its bar: kya| is き holding three keys and ゃ holding none.
    std::u16string text, keys;
    // One state for each character: 1 is resolved, 2 a romaji letter still waiting, 3 a code digit
    // still waiting.
    std::vector<uint8_t> states;
    // Counted in characters, not keys, so ka leaves the caret at 1.
    uint32_t caret;
  } cases[] = {
      {"ka holds both keys", {{Op::Romaji, 0, u"ka"}}, u"か", u"ka", {1}, 1},
      {"kya: three keys and a keyless small ya", {{Op::Romaji, 0, u"kya"}}, u"きゃ", u"kya|", {1, 1}, 2},
      {"katakana mode", {{Op::Romaji, 1, u"kya"}}, u"キャ", u"kya|", {1, 1}, 2},
      {"half-width mode splits the sound mark", {{Op::Romaji, 3, u"ga"}}, u"ｶﾞ", u"ga|", {1, 1}, 2},
      {"k alone stays pending, full width", {{Op::Romaji, 0, u"k"}}, u"ｋ", u"k", {2}, 1},
      {"nn", {{Op::Romaji, 0, u"nna"}}, u"んあ", u"nn|a", {1, 1}, 2},
      {"pending n resolved before alphanumeric input", {{Op::Romaji, 0, u"n"}, {Op::Alpha, 4, u"b"}}, u"んb", u"n|b", {1, 1}, 2},
      {"alphanumeric full width", {{Op::Alpha, 2, u"a1"}}, u"ａ１", u"a|1", {1, 1}, 2},
      {"kana keyboard combines a sound mark", {{Op::Kana, 0, u"か\uFF9E"}}, u"が", u"か\uFF9E", {1}, 1},
      {"kana keyboard katakana mode", {{Op::Kana, 1, u"か"}}, u"カ", u"か", {1}, 1},
      {"kana keyboard half-width mode", {{Op::Kana, 3, u"か"}}, u"ｶ", u"か", {1}, 1},
      {"code digits wait", {{Op::Code, 6, u"304"}}, u"304", u"3|0|4", {3, 3, 3}, 3},
      {"complete code is one character", {{Op::Code, 6, u"3042"}}, u"あ", u"3042", {1}, 1},
      {"code of nothing", {{Op::Code, 6, u"0000"}}, u"〓", u"0000", {1}, 1},
      {"digits around a complete code", {{Op::Code, 6, u"0041d"}}, u"Ad", u"0041|d", {1, 3}, 2},
  };
  // Each case starts from an empty reading with the caret at 0, and is checked for text, keys,
  // states and caret together, since one insert can change all four.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VoYomi y;
    uint32_t caret = 0;
    type(y, pref, c.script, caret);
    EXPECT_EQ(utf8(text(y)), utf8(c.text));
    EXPECT_EQ(utf8(keysOf(y)), utf8(c.keys));
    std::vector<uint8_t> states;
    for (size_t i = 0; i < y.count(); ++i) states.push_back(y[i].state);
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(caret, c.caret);
  }
}

TEST_F(YomiTest, ShiftJISCodeSkipsDigitsThatCannotLead) {
  // With this setting the digits are read as Shift JIS, where 82A0 is あ.
  pref->inputCodeSystem = 0;
  VoYomi y;
  uint32_t caret = 0;
  // No code can start with 1, so that digit stays behind as a waiting character and the four after
  // it become あ, leaving two characters.
  type(y, pref, {{Op::Code, 6, u"182A0"}}, caret);
  EXPECT_EQ(utf8(text(y)), "1あ");
  EXPECT_EQ(y[0].state, kVoYomiPendingCode);
  EXPECT_EQ(utf8(keysOf(y)), "1|82A0");
  EXPECT_EQ(caret, 2u);
  VoInputModeRec m = modeRec(6);
  // g is not a hexadecimal digit: the answer is 3 and nothing is added.
  EXPECT_EQ(y.insertCode(&m, pref, 6, key(u'g'), &caret), 3);
  EXPECT_EQ(y.count(), 2u);
}

TEST_F(YomiTest, RefusalsLeaveTheReadingAlone) {
  VoYomi y;
  uint32_t caret = 0;
  VoInputModeRec m0 = modeRec(0), k0 = modeRec(0, 1);
  // 119 letters and one か fill the reading to its limit of 120. か comes last because the sound
  // mark further down needs a kana to combine with.
  for (int i = 0; i < 119; ++i) ASSERT_EQ(y.insertAlpha(&m0, pref, 0, key(u'a'), &caret), 0);
  ASSERT_EQ(y.insertKana(&k0, pref, 0, key(u'か'), &caret), 0);
  ASSERT_EQ(y.count(), 120u);
  ASSERT_EQ(caret, 120u);
  // 2 is the answer for no room, the same from all four operations.
  EXPECT_EQ(y.insertRomaji(&m0, pref, 0, key(u'a'), &caret), 2);
  EXPECT_EQ(y.insertKana(&k0, pref, 0, key(u'か'), &caret), 2);
  EXPECT_EQ(y.insertAlpha(&m0, pref, 0, key(u'a'), &caret), 2);
  VoInputModeRec m6 = modeRec(6);
  EXPECT_EQ(y.insertCode(&m6, pref, 6, key(u'3'), &caret), 2);
  EXPECT_EQ(y.count(), 120u);
  // A sound mark still combines with the last character.
  EXPECT_EQ(y.insertKana(&k0, pref, 0, key(u'\uFF9E'), &caret), 0);
  EXPECT_EQ(y[119].chr, u'が');
  EXPECT_EQ(y.count(), 120u);
  EXPECT_EQ(caret, 120u);
  // A caret past the last character gets the same answer as a full reading.
  uint32_t beyond = 121;
  EXPECT_EQ(y.insertAlpha(&m0, pref, 0, key(u'a'), &beyond), 2);
  // A null mode or preference record answers 1 even though the reading is full, so the arguments
  // are checked before the limit.
  EXPECT_EQ(y.insertAlpha(nullptr, pref, 0, key(u'a'), &caret), 1);
  EXPECT_EQ(y.insertAlpha(&m0, nullptr, 0, key(u'a'), &caret), 1);
  EXPECT_EQ(y.count(), 120u);
}

TEST_F(YomiTest, PendingLettersAtTheLimitCanBeCompleted) {
  VoInputModeRec m0 = modeRec(0);
  // 119 resolved characters, then a pending letter in the last place: only letters that
  // complete it there are taken.
  struct Case {
    // Single letters; the loop uses just the first unit of each string.
    std::u16string pending, next;
    int answer;
    std::u16string last;
  } cases[] = {
      {u"s", u"a", 0, u"さ"},       // さ takes the last place
      {u"n", u"n", 0, u"ん"},
      {u"n", u"k", 2, u"ｎ"},       // ん and a pending k would pass the limit
      {u"t", u"t", 2, u"ｔ"},       // っ and a pending t likewise
  };
  for (const Case &c : cases) {
    VoYomi y;
    uint32_t caret = 0;
    // The 119 letters leave one place, which the pending letter takes. A following letter then
    // fits if the pair resolves to one character: n and n make ん, but n and k need ん plus a
    // pending k, 121 in all.
    for (int i = 0; i < 119; ++i) ASSERT_EQ(y.insertAlpha(&m0, pref, 0, key(u'a'), &caret), 0);
    ASSERT_EQ(y.insertRomaji(&m0, pref, 0, key(c.pending[0]), &caret), 0);
    ASSERT_EQ(caret, 120u);
    EXPECT_EQ(y.insertRomaji(&m0, pref, 0, key(c.next[0]), &caret), c.answer) << utf8(c.pending + c.next);
    EXPECT_EQ(y.count(), 120u);
    EXPECT_EQ(caret, 120u);
    // After a refusal the pending letter must still stand there in full width, so that another
    // letter can complete it.
    EXPECT_EQ(std::u16string(1, y[119].chr), c.last) << utf8(c.pending + c.next);
  }
}

TEST_F(YomiTest, PendingNAndFixedText) {
  VoYomi y;
  uint32_t caret = 0;
  type(y, pref, {{Op::Romaji, 0, u"kan"}}, caret);
  std::u16string t;
  // This works on the text handed out: n is read as ん there while the reading itself keeps its
  // pending ｎ, as the next check shows.
  y.yomiText(&t, 1);
  EXPECT_EQ(utf8(t), "かん");
  EXPECT_EQ(utf8(text(y)), "かｎ");
  // The fixed text leaves the pending letter out altogether.
  y.fixedYomiText(&t);
  EXPECT_EQ(utf8(t), "か");
  // This changes the reading itself, so it has to follow the two read-outs above. The 5 exceeds
  // the two characters and does no harm.
  y.fixN(5);
  EXPECT_EQ(utf8(text(y)), "かん");
  EXPECT_EQ(y[1].state, kVoYomiResolved);
}

TEST_F(YomiTest, AssignFromText) {
  const std::u16string kyou = u"きょう";
  VoYomi y;
  // The keys are worked out backwards from the kana: きょ takes k, y, o, all held by き, so ょ has
  // none and う has u.
  y.assign(pref, 0, kVoKeyboardTypeANSI, VoUnits(kyou), kyou.size());
  EXPECT_EQ(utf8(text(y)), "きょう");
  EXPECT_EQ(utf8(keysOf(y)), "kyo||u");
  EXPECT_EQ(y.orignalInputMode(), 0);
  EXPECT_EQ(y[0].keys[0].key, 0xFF);

  // The layout is set for the process, not for one reading, and decides which keys the next assign
  // records.
  VoSetCurrentKeyLayout(CFSTR("com.apple.keylayout.US"));
  const std::u16string ga = u"がか";
  y.assign(pref, 1, kVoKeyboardTypeANSI, VoUnits(ga), ga.size());
  EXPECT_EQ(y.orignalInputMode(), 1);
  EXPECT_EQ(y[0].kanaKeyboard, 1);
  EXPECT_EQ(utf8(keysOf(y)), "t[|t");  // the kana keys of か and ゛ on the US layout
  // The keystroke keeps the kana it stands for beside the layout's key, and the sound mark is kept
  // in its half-width form.
  EXPECT_EQ(y[0].keys[0].inputChr, u'か');
  EXPECT_EQ(y[0].keys[1].inputChr, 0xFF9E);
  // On the kana layout the same text is typed by its own characters.
  VoSetCurrentKeyLayout(CFSTR("com.apple.keylayout.KANA"));
  y.assign(pref, 1, kVoKeyboardTypeANSI, VoUnits(ga), ga.size());
  EXPECT_EQ(utf8(keysOf(y)), "か゛|か");
  // Clears the layout so that it does not reach later checks and tests.
  VoSetCurrentKeyLayout(nullptr);

  const std::u16string mixed = u"x";
  // x is no kana, so it is recorded as its own key.
  y.assign(pref, 0, kVoKeyboardTypeANSI, VoUnits(mixed), 1);
  EXPECT_EQ(utf8(keysOf(y)), "x");
  VoYomi e;
  // 255 means there is no single original mode: the reading is empty or, as below with modes 0 and
  // 3, its characters disagree.
  EXPECT_EQ(e.orignalInputMode(), 255);
  VoYomiChr chrs[2] = {y[0], y[0]};
  chrs[1].originalMode = 3;
  e.assign(chrs, 2);
  EXPECT_EQ(e.orignalInputMode(), 255);
}

TEST_F(YomiTest, ReentryByCharacterType) {
  VoYomi y;
  uint32_t caret = 0;
  type(y, pref, {{Op::Romaji, 0, u"kaki"}}, caret);
  // Each conversion below runs on a copy, so all of them start from かき.
  VoYomi a = y;
  // Going back to letters turns か into one character for each of its keys, so the reading grows
  // from two characters to three. き is outside the request and keeps type 0.
  EXPECT_EQ(a.cvtChrType(pref, 3, 1u), 1);
  EXPECT_EQ(utf8(text(a)), "ｋａき");
  EXPECT_EQ(a[0].charType, 3u);
  EXPECT_EQ(a[1].charType, 3u);
  EXPECT_EQ(a[2].charType, 0u);
  VoYomi b = y;
  // The 5 runs past the end and is cut to the reading, so き alone is converted.
  EXPECT_EQ(b.cvtChrType(pref, 2, 1L, 5L), 1);
  EXPECT_EQ(utf8(text(b)), "かキ");
  VoYomi c = y;
  // 0 means nothing was converted: no character at position 0, a start past the last character, or
  // a negative start. Type 6 is refused with 2. The text stays かき through all four calls.
  EXPECT_EQ(c.cvtChrType(pref, 5, 0u), 0);
  EXPECT_EQ(c.cvtChrType(pref, 6, 2u), 2);
  EXPECT_EQ(c.cvtChrType(pref, 1, 2L, 1L), 0);
  EXPECT_EQ(c.cvtChrType(pref, 1, -1L, 1L), 0);
  EXPECT_EQ(utf8(text(c)), "かき");
  VoYomi d;
  // The assignment yields caret itself, so it is reset to 0 and passed by reference in one go.
  type(d, pref, {{Op::Romaji, 0, u"kya"}}, caret = 0);
  EXPECT_EQ(d.cvtChrType(pref, 4, 2u), 1);
  EXPECT_EQ(utf8(text(d)), "ｷｬ");
  EXPECT_EQ(utf8(keysOf(d)), "kya|");
}

TEST_F(YomiTest, EditingOperations) {
  VoYomi y;
  uint32_t caret = 0;
  type(y, pref, {{Op::Alpha, 4, u"abcde"}}, caret);
  VoYomi z = y;
  // The second number is an end that is not included: 1 to 3 removes b and c.
  z.deleteRange(1, 3);
  EXPECT_EQ(utf8(text(z)), "ade");
  // An end past the last character is refused, not cut back, and an equal start and end removes
  // nothing.
  z.deleteRange(2, 9);
  z.deleteRange(2, 2);
  EXPECT_EQ(utf8(text(z)), "ade");
  // Here the second number is a length. A negative start is refused, and so is 1 plus 3 in a
  // reading of three.
  z.deleteWithRange(-1, 1);
  z.deleteWithRange(1, 3);
  z.deleteWithRange(1, 0);
  EXPECT_EQ(utf8(text(z)), "ade");
  z.deleteWithRange(2, 1);
  EXPECT_EQ(utf8(text(z)), "ad");
  // The source range is cut to what y has, so 3 and 9 bring in d and e.
  z.insert(1, y, 3, 9);
  EXPECT_EQ(utf8(text(z)), "aded");
  // Place 9 is past the four characters and the insert is dropped; the single new a comes from the
  // append.
  z.insert(9, y, 0, 1);
  z.append(y, 0, 1);
  EXPECT_EQ(utf8(text(z)), "adeda");
  z.assign(y, 4, 3);
  EXPECT_EQ(utf8(text(z)), "e");
  z.erase();
  EXPECT_TRUE(z.empty());
}

TEST_F(YomiTest, NumericSymbolWidth) {
  // For these settings 1 asks for the half-width sign and 0 for the full-width one.
  pref->hoseiCharWidthPeriod = 1;
  pref->hoseiCharWidthMinus = 0;
  VoYomi y;
  uint32_t caret = 0;
  type(y, pref, {{Op::Kana, 4, u"1"}}, caret);
  // A copy of a typed character with its chr swapped puts a full-width period in the reading
  // without going through a key.
  VoYomiChr period = y[0];
  period.chr = 0xFF0E;
  y.append(&period, 1);
  // append knows nothing of the caret, so it is moved by hand; the 5 must land after the period
  // for the period to count as part of a number.
  caret = 2;
  type(y, pref, {{Op::Kana, 4, u"5"}}, caret);
  EXPECT_EQ(utf8(text(y)), "1.5");
  VoYomi m;
  VoYomiChr minus = y[0];
  minus.chr = 0x30FC;
  m.assign(&minus, 1);
  caret = 1;
  type(m, pref, {{Op::Kana, 4, u"3"}}, caret);
  EXPECT_EQ(utf8(text(m)), "\u22123");  // ー at the head becomes −
  pref->hoseiCharWidthMinus = 1;
  // Called directly, the correction also picks up a sign that was already corrected, turning −
  // into - after the setting changes.
  m.hoseiNumericSymbolWidth(pref, 1);
  EXPECT_EQ(utf8(text(m)), "-3");
}

}  // namespace
