// Reverting clauses, reconverting the client's selection, reading a selected code, and
// putting the reconverted text back.
#include "SessionTestSupport.h"

namespace sessiontest {
namespace {

// Puts text and a selection into the fake client, has the session turn them back into clauses, and
// checks the clauses, the engine requests and what the client receives. The Reconvert tests start
// from a selection or from a converted composition that is reverted. The LastFix tests first
// commit something, then reopen or replace it. That works from the session's record of the last
// commit, and the text before the caret must still match it.
class Reconvert : public Session {
 protected:
  // Location and length count UTF-16 units, so a character outside the basic plane takes two.
  void select(const std::u16string &doc, uint64_t location, uint64_t length) {
    client.document = doc;
    client.selection = IMKRange{location, length};
  }
  std::u16string focusText() { return session->composition().clauses().focusClause()->_text; }
};

TEST_F(Reconvert, SelectionLengthLimit) {
  select(std::u16string(200, u'あ'), 0, 200);
  EXPECT_EQ(session->reconvert(2, &client), kVoCmdResultRefused);
  EXPECT_EQ(engine().count("TextReconversion2"), 0u);
  // The document stays at 200 characters and just the selection shrinks: 199 is the longest length
  // accepted, and 200 is refused before the engine is asked.
  client.selection = IMKRange{0, 199};
  EXPECT_EQ(session->reconvert(2, &client), kVoCmdResultDone);
  auto r = engine().named("TextReconversion2");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].a, 5u);
  EXPECT_EQ(r[0].firstHint, 199);
  EXPECT_EQ(session->composition().clauses().count(), 1u);
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kConverted);
}

TEST_F(Reconvert, ControlCharactersButNotVariationSelectors) {
  // The variation selector is a surrogate pair, so the selection is 1 + 2 + 1 = 4 units long.
  select(u"葛\U000E0100城", 0, 4);
  EXPECT_EQ(session->reconvert(4, &client), kVoCmdResultDone);  // mode 4 does not redraw
  EXPECT_EQ(engine().named("TextReconversion2").at(0).text, u"葛\U000E0100城");
  session->composition().clauses().eraseAll();
  select(u"a\tb", 0, 3);
  EXPECT_EQ(session->reconvert(2, &client), kVoCmdResultRefused);
  // The one request is from the first case; the tab was refused before anything was sent.
  EXPECT_EQ(engine().count("TextReconversion2"), 1u);
}

TEST_F(Reconvert, NothingSelected) {
  select(u"abc", 3, 0);
  EXPECT_EQ(session->reconvert(0, &client), kVoCmdResultNothingToWorkOn);
  EXPECT_EQ(session->focusMode(), kVoFocusIdle);
  EXPECT_EQ(engine().count("TextReconversion"), 0u);
}

TEST_F(Reconvert, ModeZeroDividesIntoClauses) {
  engine().readings[u"今日は天気"] = u"きょうはてんき";
  // The selected text is first turned into its reading, which is then divided: 4 + 3 covers the
  // seven characters of きょうはてんき.
  engine().script(u"きょうはてんき", {{4, u"今日は"}, {3, u"天気"}});
  select(u"x今日は天気", 1, 5);
  EXPECT_EQ(session->reconvert(0, &client), kVoCmdResultDone);
  EXPECT_EQ(engine().named("TextReconversion").at(0).a, 1u);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"今日は", u"天気"}));
  // The session keeps the client's own text here for as long as the reconversion lasts, so that
  // cancelling can restore it.
  ASSERT_TRUE(session->reconvertTarget());
  EXPECT_EQ(session->reconvertTarget()->string(), u"今日は天気");
  // Cancelling puts the client's text back.
  client.inserts.clear();
  session->cancelReconvert(&client);
  EXPECT_EQ(client.committed(), u"今日は天気");
  EXPECT_FALSE(session->reconvertTarget());
  EXPECT_EQ(session->focusMode(), kVoFocusIdle);
}

TEST_F(Reconvert, RevertModeZeroKeepsTheReadingPlace) {
  engine().script(u"あいうえお", {{3, u"亜伊宇"}, {2, u"絵尾"}});
  compose(u"あいうえお");
  ASSERT_TRUE(space());
  ASSERT_EQ(session->composition().clauses().count(), 2u);
  session->composition().clauses().clauseAtIndex(2)->revert(pref);
  session->composition().clauses().clauseAtIndex(2)->setCaret(1);
  session->switchFocus(2);
  EXPECT_EQ(session->revert(0, &client), kVoCmdResultDone);
  ASSERT_EQ(session->composition().clauses().count(), 1u);
  EXPECT_EQ(focusText(), u"あいうえお");
  // The caret stood after え, one character into the second clause. The first clause's reading あいう
  // adds three, so in the joined clause it is at 3 + 1 = 4.
  EXPECT_EQ(session->composition().clauses().focusClause()->_caret, 4u);
  EXPECT_EQ(engine().count("EndConversion"), 1u);
}

TEST_F(Reconvert, RevertModeTwoRevertsOnlyTheFocus) {
  engine().script(u"あいうえお", {{3, u"亜伊宇"}, {2, u"絵尾"}});
  compose(u"あいうえお");
  ASSERT_TRUE(space());
  session->switchFocus(2);
  // Drops the requests of the conversion, so the SetHyoki found below comes from the revert.
  engine().requests.clear();
  EXPECT_EQ(session->revert(2, &client), kVoCmdResultDone);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"亜伊宇", u"えお"}));
  auto h = engine().named("SetHyoki");
  ASSERT_EQ(h.size(), 1u);
  // b is the number of the clause, and the text is its reading, which the engine now has to hold
  // as the notation.
  EXPECT_EQ(h[0].b, 2u);
  EXPECT_EQ(h[0].text, u"えお");
}

TEST_F(Reconvert, CodeReconvertInUnicode) {
  pref->inputCodeSystem = 1;
  struct Case {
    std::u16string selected, expected;
  } cases[] = {{u"U+3042", u"あ"}, {u"&#x20BB7;", u"\U00020BB7"}};
  for (const Case &c : cases) {
    select(c.selected, 0, c.selected.size());
    EXPECT_EQ(session->codeReconvert(&client), kVoCmdResultDone);
    EXPECT_EQ(focusText(), c.expected) << utf8(c.selected);
    // Ends the reconversion without writing the code back, so the next case starts afresh.
    session->cancelReconvertNoRestoreTarget();
  }
  select(u"U+30000", 0, 7);
  EXPECT_EQ(session->codeReconvert(&client), kVoCmdResultDone);
  // The result is Done here too, so the result alone does not tell whether the code became its
  // character.
  EXPECT_NE(focusText(), u"\U00030000");
  select(u"ab", 1, 0);
  session->cancelReconvertNoRestoreTarget();
  EXPECT_EQ(session->codeReconvert(&client), kVoCmdResultNothingToWorkOn);
}

}  // namespace
}  // namespace sessiontest

namespace sessiontest {
namespace {

class LastFix : public Session {};

TEST_F(LastFix, EnglishReplacesTheTypedCommit) {
  engine().script(u"かな", {{2, u"仮名"}});
  type("kana");
  ASSERT_TRUE(space());
  ASSERT_TRUE(enter());
  ASSERT_EQ(client.committed(), u"仮名");
  client.inserts.clear();
  EXPECT_EQ(session->replaceLastFixWithEnglish(&client), kVoCmdResultDone);
  ASSERT_FALSE(client.inserts.empty());
  EXPECT_EQ(client.inserts.back().text, u"kana");
  // The range covers the two characters of 仮名 in the document, whatever the length of the letters
  // that replace them.
  EXPECT_EQ(client.inserts.back().replacement, (IMKRange{0, 2}));
}

TEST_F(LastFix, CancelReopensTheCommittedClauses) {
  engine().script(u"かな", {{2, u"仮名"}});
  // 仮名 is second on purpose: an index of 2 below shows that the committed text was looked up in
  // the list, not assumed to be its first entry.
  engine().candidates[u"かな"] = {u"家内", u"仮名"};
  type("kana");
  ASSERT_TRUE(space());
  ASSERT_TRUE(enter());
  ASSERT_EQ(client.committed(), u"仮名");
  // The space key already sent a TextConversion, which would otherwise be counted below.
  engine().requests.clear();
  EXPECT_EQ(session->cancelLastFix(&client), kVoCmdResultDone);
  ASSERT_EQ(clauses(), std::vector<std::u16string>{u"仮名"});
  const VoClause *c = session->composition().clauses().clauseAtIndex(1);
  EXPECT_EQ(c->_state, kVoClauseConverted);
  EXPECT_EQ(c->_candIndex, 2);
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kConverted);
  // The engine got the reading as one converted clause and the candidate it shows.
  auto conv = engine().named("TextConversion");
  ASSERT_EQ(conv.size(), 1u);
  EXPECT_EQ(conv[0].a, 0x105u);
  EXPECT_EQ(conv[0].text, u"かな");
  EXPECT_EQ(conv[0].firstHint, 2);
  auto sel = engine().named("SelectCand");
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].b, 1u);
  EXPECT_EQ(sel[0].c, 2u);
  // Selecting candidate 2 already gives the engine the notation, so it is not sent as text as
  // well.
  EXPECT_TRUE(engine().named("SetHyoki").empty());
  // The committed text is marked again in its place.
  ASSERT_NE(client.lastMarked(), nullptr);
  EXPECT_EQ(client.lastMarked()->text, u"仮名");
  EXPECT_EQ(client.lastMarked()->replacement, (IMKRange{0, 2}));
}

TEST_F(LastFix, CancelOfRawTextAndOfOtherText) {
  type("kana");
  ASSERT_TRUE(enter());
  ASSERT_EQ(client.committed(), u"かな");
  // Other text before the caret: refused, nothing sent.
  client.document += u"x";
  // The caret is now behind the x, so the text before it ends in x and no longer in かな.
  client.selection = IMKRange{3, 0};
  engine().requests.clear();
  EXPECT_EQ(session->cancelLastFix(&client), kVoCmdResultRefused);
  EXPECT_TRUE(engine().requests.empty());
  EXPECT_EQ(session->focusMode(), kVoFocusIdle);

  // Back behind かな the same call succeeds: the refusal did not use up the record, and the x after
  // the caret does not matter.
  client.selection = IMKRange{2, 0};
  EXPECT_EQ(session->cancelLastFix(&client), kVoCmdResultDone);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"かな"});
  EXPECT_EQ(session->composition().clauses().clauseAtIndex(1)->_state, kVoClauseRaw);
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kNothing);
  auto conv = engine().named("TextConversion");
  ASSERT_EQ(conv.size(), 1u);
  // A raw commit is sent with 0x106, where a converted one has 0x105. There is no candidate to
  // select, so the reading follows through SetHyoki.
  EXPECT_EQ(conv[0].a, 0x106u);
  auto hyoki = engine().named("SetHyoki");
  ASSERT_EQ(hyoki.size(), 1u);
  EXPECT_EQ(hyoki[0].a, 0u);
  EXPECT_EQ(hyoki[0].text, u"かな");
}

TEST_F(LastFix, FailingEngineLeavesNoComposition) {
  engine().script(u"かな", {{2, u"仮名"}});
  type("kana");
  ASSERT_TRUE(space());
  ASSERT_TRUE(enter());
  // Set after the commit, so that the failure hits the conversion made by cancelLastFix and not
  // the one made by the space key.
  engine().failNext("TextConversion", 42);
  EXPECT_EQ(session->cancelLastFix(&client), kVoCmdResultRefused);
  EXPECT_EQ(session->focusMode(), kVoFocusIdle);
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kNothing);
}

TEST_F(LastFix, PaletteCommitHasNoLetters) {
  VoClause c;
  c._text = u"★";
  // The clause was given a text but no typed letters, so nothing could take the place of ★.
  session->composition().setLastFixed({c});
  client.document = u"★";
  EXPECT_EQ(session->replaceLastFixWithEnglish(&client), kVoCmdResultRefused);
  client.document = u"x★y";
  // The caret is between x and ★, so the text before it is not the commit.
  client.selection = IMKRange{1, 0};
  EXPECT_EQ(session->replaceLastFixWithEnglish(&client), kVoCmdResultRefused);
}

}  // namespace
}  // namespace sessiontest
