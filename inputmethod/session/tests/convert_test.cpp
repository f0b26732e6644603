// Conversion and editing commands against the fake engine: focus after conversion,
// reconverting one clause among engine clauses, dictionary sets, code input, resizing,
// caret ends, deletion by preference.
#include "SessionTestSupport.h"

namespace sessiontest {
namespace {

// Each test drives the session with keys or commands and then checks two views that must agree:
// the clauses the session shows and, through engineNotations(), those the fake engine holds for
// the same context. Most tests start from convertThree(), which turns one reading into three
// clauses.
class Convert : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    // Each pair is a reading length and the notation shown for it. The lengths 4, 2 and 3 add up
    // to the nine characters of the reading, small ょ included.
    engine().script(u"きょうはいいてんき", {{4, u"今日は"}, {2, u"いい"}, {3, u"天気"}});
  }
  void convertThree() {
    type("kyouhaiitenki");
    ASSERT_TRUE(space());
    ASSERT_EQ(clauses().size(), 3u);
  }
  std::vector<std::u16string> engineNotations() {
    std::vector<std::u16string> out;
    for (auto &c : engine().clauses[session->conversionState().context()]) out.push_back(c.notation);
    return out;
  }
};

TEST_F(Convert, FocusFollowsCursorPositionSetting) {
  pref->sousaCursorPosition = 1;
  convertThree();
  // Clause indexes count from 1, so 3 is the last clause. The marks below count notation
  // characters instead: 今日は starts at 0, いい at 3 and 天気 at 5.
  EXPECT_EQ(session->composition().clauses().focusIndex(), 3u);
  EXPECT_EQ(client.lastMarked()->marks,
            (std::vector<IMKClauseMark>{{kVoHighlightConvertedText, 0, 3},
                                        {kVoHighlightConvertedText, 3, 2},
                                        {kVoHighlightSelectedConvertedText, 5, 2}}));
}

TEST_F(Convert, RawClauseAmongEngineClausesIsReplacedAlone) {
  convertThree();
  engine().script(u"いい", {{2, u"良い"}});
  // Reverting makes only the middle clause raw again. Its neighbours stay converted in the engine,
  // so the command has to work between them.
  session->composition().clauses().clauseAtIndex(2)->revert(pref);
  session->switchFocus(2);
  // The log still holds the requests of the first conversion. Clearing it lets the exact list of
  // names below describe this command alone.
  engine().requests.clear();
  ASSERT_EQ(cmd(kVoCmdConvertReading), kVoCmdResultDone);
  EXPECT_EQ(engine().names(), (std::vector<std::string>{"RemoveClause", "TextConversionIns"}));
  auto rm = engine().named("RemoveClause")[0];
  // The 2 is the clause that was reverted. FixFirstCharacterOfOneCharacterClauseRemovesIt sees 1
  // in the same place when the first clause goes.
  EXPECT_EQ(std::vector<uint32_t>({rm.a, rm.b, rm.c}), (std::vector<uint32_t>{0, 2, 1}));
  EXPECT_EQ(engine().named("TextConversionIns")[0].a, 0x101u);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"今日は", u"良い", u"天気"}));
  EXPECT_EQ(engineNotations(), (std::vector<std::u16string>{u"今日は", u"良い", u"天気"}));
}

TEST_F(Convert, FailedInsertPutsTheRemovedClauseBack) {
  convertThree();
  session->composition().clauses().clauseAtIndex(2)->revert(pref);
  session->switchFocus(2);
  // The removal has already succeeded when this insert fails, so the engine is a clause short. The
  // session must send a second insert to close the gap, although the command itself is refused.
  engine().failNext("TextConversionIns", 5);
  ASSERT_EQ(cmd(kVoCmdConvertReading), kVoCmdResultRefused);
  auto ins = engine().named("TextConversionIns");
  ASSERT_EQ(ins.size(), 2u);
  // The insert that restores a clause carries 0x106, while the one that converts it in the test
  // above carries 0x101. Its text is the old いい, not a new candidate.
  EXPECT_EQ(ins[1].a, 0x106u);
  EXPECT_EQ(ins[1].text, u"いい");
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"今日は", u"いい", u"天気"}));
  EXPECT_EQ(engineNotations(), (std::vector<std::u16string>{u"今日は", u"いい", u"天気"}));
}

TEST_F(Convert, FailedReconversionFromFocusPutsEveryClauseBack) {
  convertThree();
  session->switchFocus(2);
  engine().failNext("TextConversionIns", 5, 2);
  engine().requests.clear();
  ASSERT_EQ(session->correctConversion(1, 256, &client), kVoCmdResultRefused);
  // Reconverting from clause 2 takes the third clause along as well, so a failure has to restore
  // two clauses. The position is set to 3 before the last insert, which keeps the old order.
  EXPECT_EQ(engine().names(), (std::vector<std::string>{"RemoveClause", "TextConversionIns", "TextConversionIns",
                                                         "TextConversionIns", "GoToClause", "TextConversionIns"}));
  auto ins = engine().named("TextConversionIns");
  EXPECT_EQ(ins[0].a, 0x105u);
  // The first attempt passes on the length 1 given to correctConversion. The restoring insert
  // carries 0, since no new length is asked for.
  EXPECT_EQ(ins[0].firstHint, 1);
  EXPECT_EQ(ins[1].a, 0x106u);
  EXPECT_EQ(ins[1].firstHint, 0);
  EXPECT_EQ(engine().named("GoToClause")[0].b, 3u);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"今日は", u"いい", u"天気"}));
  EXPECT_EQ(engineNotations(), (std::vector<std::u16string>{u"今日は", u"いい", u"天気"}));
}

TEST_F(Convert, DictionarySetsOnlyBeforeTheEngineHoldsTheText) {
  for (VoCommandCode code : {0x403u, 0x404u, 0x405u, 0x406u}) {
    SCOPED_TRACE(code);
    type("kana");
    ASSERT_EQ(cmd(code), kVoCmdResultDone);
    // The four commands map to sets 1 to 4: 0x403 - 0x402 is 1 and 0x406 - 0x402 is 4. The
    // session's state and the request to the engine must name the same set.
    EXPECT_EQ(session->conversionState().dictionarySet(), code - 0x402);
    EXPECT_EQ(engine().named("TextConversionSelDic").back().b, code - 0x402);
    session->composition().clauses().clauseAtIndex(1)->revert(pref);
    // Turning the clause back into its reading is not enough to allow the command again. The same
    // code that worked a moment ago is now refused.
    EXPECT_EQ(cmd(code), kVoCmdResultRefused);
    cmd(kVoCmdDeleteAll);
  }
}

TEST_F(Convert, CodeInputGivesOneClausePerCharacter) {
  // The middle character lies outside the basic plane and takes two UTF-16 units. The text is
  // therefore four units long but must give three clauses, with the surrogate pair kept whole.
  compose(u"a\U00020B9Fb");
  VoSharedInputMode().effectiveMode = kVoInputModeCode;
  ASSERT_EQ(cmd(kVoCmdConvertReading), kVoCmdResultDone);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"a", u"\U00020B9F", u"b"}));
  EXPECT_TRUE(engine().named("TextConversion").empty());
}

TEST_F(Convert, ShrinkingOneCharacterClauseWraps) {
  engine().script(u"あいう", {{1, u"亜"}, {2, u"いう"}});
  type("aiu");
  space();
  ASSERT_EQ(clauses(), (std::vector<std::u16string>{u"亜", u"いう"}));
  pref->sousaResize = 1;
  engine().requests.clear();
  EXPECT_EQ(cmd(kVoCmdClauseShrink), kVoCmdResultDone);
  // With sousaResize 1 a clause of one character stays as it is. The command still reports done,
  // and the engine hears nothing.
  EXPECT_TRUE(engine().requests.empty());
  pref->sousaResize = 0;
  EXPECT_EQ(cmd(kVoCmdClauseShrink), kVoCmdResultDone);
  // With sousaResize 0 shrinking below one character wraps round to the whole reading: 1 becomes
  // 3, the length of あいう, and a single clause is left.
  EXPECT_EQ(engine().named("TextConversionIns")[0].firstHint, 3);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"あいう"});
}

TEST_F(Convert, CaretRightAtTheEndCommitsWithTantenTwo) {
  pref->sousaCaretTanten = 2;
  type("ka");
  EXPECT_EQ(cmd(kVoCmdCaretNext), kVoCmdResultDone);
  EXPECT_EQ(client.committed(), u"か");
  EXPECT_TRUE(session->composition().clauses().isEmpty());
}

TEST_F(Convert, DeleteFiveDropsTheLastCharacterAndCommitsTheRest) {
  pref->sousaDelete = 5;
  convertThree();
  ASSERT_EQ(cmd(kVoCmdBackspaceConverted), kVoCmdResultDone);
  // The character dropped is the last of the whole text: 今日はいい天気 loses 気 and the other six
  // characters are committed.
  EXPECT_EQ(client.committed(), u"今日はいい天");
  EXPECT_EQ(engine().named("EndConversion").back().a, 0xC0u);
  EXPECT_EQ(session->conversionState().learnMode(), 0xFF);
}

TEST_F(Convert, BackspaceAtHeadOfSecondClauseMovesFocusOnly) {
  compose(u"かな");
  session->composition().clauses().split(1, 1);
  session->switchFocus(2);
  session->composition().clauses().focusClause()->setCaret(0);
  ASSERT_EQ(cmd(kVoCmdDeleteBefore), kVoCmdResultDone);
  EXPECT_EQ(session->composition().clauses().focusIndex(), 1u);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"か", u"な"}));
  // With the caret at the head the first backspace deleted nothing. Now か stands before the caret,
  // and deleting it empties the clause, which then disappears.
  session->composition().clauses().focusClause()->moveCaretToTail();
  ASSERT_EQ(cmd(kVoCmdDeleteBefore), kVoCmdResultDone);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"な"});
}

TEST_F(Convert, BoundaryEditingReconvertsWithTheNewFirstLength) {
  convertThree();
  ASSERT_EQ(cmd(kVoCmdClauseBoundary), kVoCmdResultDone);
  EXPECT_EQ(session->focusMode(), kVoFocusClauseBoundary);
  EXPECT_EQ(clauses().size(), 2u);
  // Typed keys are swallowed while boundaries are edited.
  EXPECT_TRUE(press(virtualKey('a'), u'a'));
  engine().requests.clear();
  ASSERT_EQ(cmd(kVoCmdConvertReading), kVoCmdResultDone);
  // One less than the four characters the first clause was converted with.
  EXPECT_EQ(engine().named("TextConversionIns")[0].firstHint, 3);
  EXPECT_EQ(session->focusMode(), kVoFocusConverted);
}

}  // namespace
}  // namespace sessiontest

namespace sessiontest {
namespace {

TEST_F(Convert, AnswerBeyondTheReadingIsRefused) {
  // The first script claims three characters of a two-character reading. The second adds up
  // correctly to 2 but contains a clause of length 0, so checking the sum alone would let it
  // through.
  struct Case {
    const char *name;
    FakeQELRPC::Split split;
  } cases[] = {{"reading lengths past the reading", {{3, u"仮名"}}},
               {"an empty clause", {{0, u""}, {2, u"かな"}}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    engine().script(u"かな", c.split);
    type("kana");
    EXPECT_EQ(cmd(kVoCmdConvertReading), kVoCmdResultRefused);
    // A refused answer leaves the typed reading in place, ready for another try.
    EXPECT_EQ(clauses(), std::vector<std::u16string>{u"かな"});
    cmd(kVoCmdDeleteAll);
  }
}

}  // namespace
}  // namespace sessiontest

namespace sessiontest {
namespace {

TEST_F(Convert, FixFirstCharacterOfOneCharacterClauseRemovesIt) {
  engine().script(u"あいう", {{1, u"亜"}, {2, u"いう"}});
  type("aiu");
  space();
  engine().requests.clear();
  ASSERT_EQ(cmd(kVoCmdCommitPart2), kVoCmdResultDone);
  EXPECT_EQ(client.committed(), u"亜");
  auto rm = engine().named("RemoveClause");
  ASSERT_EQ(rm.size(), 1u);
  // 亜 is the only character of its clause, so committing it leaves nothing there and the clause
  // must leave the engine too.
  EXPECT_EQ(std::vector<uint32_t>({rm[0].a, rm[0].b, rm[0].c}), (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"いう"});
  EXPECT_EQ(session->composition().committedText(), u"亜");
}

TEST_F(Convert, DeletingAConvertedClauseRemovesItFromTheEngine) {
  convertThree();
  session->switchFocus(2);
  engine().requests.clear();
  ASSERT_EQ(cmd(kVoCmdDeleteClause), kVoCmdResultDone);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"今日は", u"天気"}));
  EXPECT_EQ(engineNotations(), (std::vector<std::u16string>{u"今日は", u"天気"}));
  // Deleting one character mirrors the new notation.
  session->switchFocus(2);
  ASSERT_EQ(cmd(kVoCmdDeleteBackwardConverted), kVoCmdResultDone);
  EXPECT_EQ(engineNotations(), (std::vector<std::u16string>{u"今日は", u"天"}));
}

TEST_F(Convert, ClauseMovesAtTheEndsFollowThePreference) {
  // From the last of three clauses, value 0 wraps to the first, 1 stays on the third and 2
  // commits. The focus in the last row is not compared, because nothing is left to focus.
  struct Case {
    uint8_t tanten;
    uint32_t focus;
    bool committed;
  } cases[] = {{0, 1, false}, {1, 3, false}, {2, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.tanten));
    pref->sousaClauseTanten = c.tanten;
    // The fake client keeps its inserts from round to round, and an old one would look like a
    // commit here.
    client.inserts.clear();
    convertThree();
    session->switchFocus(3);
    ASSERT_EQ(cmd(kVoCmdClauseNext), kVoCmdResultDone);
    EXPECT_EQ(!client.inserts.empty(), c.committed);
    if (!c.committed) {
      EXPECT_EQ(session->composition().clauses().focusIndex(), c.focus);
    }
    cmd(kVoCmdDeleteAll);
  }
}

}  // namespace
}  // namespace sessiontest
