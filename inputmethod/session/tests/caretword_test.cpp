// Reconverting the word at the caret (no selection), against the fake client and engine.
#include "SessionTestSupport.h"

namespace sessiontest {
namespace {

class CaretWord : public Session {
 protected:
  void caretAt(const std::u16string &doc, uint64_t location) {
    client.document = doc;
    client.selection = IMKRange{location, 0};
  }
};

TEST_F(CaretWord, LettersBeforeTheCaretBecomeHiraganaAsTypedRomaji) {
  caretAt(u"foo bar", 7);
  ASSERT_EQ(session->reconvert(3, &client), kVoCmdResultDone);
  // Only the word, as one clause.
  auto r = engine().named("TextReconversion2");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].text, u"bar");
  EXPECT_EQ(r[0].a, 5u);
  EXPECT_EQ(r[0].firstHint, 3);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"ばｒ"});  // the pending letter as typed
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kNothing);
  ASSERT_TRUE(session->reconvertTarget());
  EXPECT_EQ(session->reconvertTarget()->string(), u"bar");
  // The marked text replaces the word in the client.
  ASSERT_NE(client.lastMarked(), nullptr);
  EXPECT_EQ(client.lastMarked()->replacement, (IMKRange{4, 3}));
  session->cancelReconvert(&client);
  EXPECT_EQ(client.committed(), u"bar");
}

TEST_F(CaretWord, OtherTextIsDividedAndOnlyTheCaretsClauseKept) {
  engine().readings[u"今日は天気"] = u"きょうはてんき";
  engine().script(u"きょうはてんき", {{4, u"今日は"}, {3, u"天気"}});
  caretAt(u"x 今日は天気", 6);  // inside 天気
  ASSERT_EQ(session->reconvert(3, &client), kVoCmdResultDone);
  auto r = engine().named("TextReconversion");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].text, u"今日は天気");
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"天気"});
  auto removed = engine().named("RemoveClause");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].b, 1u);  // the clause before it
  ASSERT_TRUE(session->reconvertTarget());
  EXPECT_EQ(session->reconvertTarget()->string(), u"天気");
  EXPECT_EQ(client.lastMarked()->replacement, (IMKRange{5, 2}));
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kConverted);
}

TEST_F(CaretWord, NothingToTake) {
  struct Case {
    std::u16string doc;
    uint64_t caret;
    int result;
  } cases[] = {
      {u"", 0, kVoCmdResultNothingToWorkOn},  // an empty document
      {u"a\n\nb", 2, kVoCmdResultNone},       // between line breaks
  };
  for (const Case &c : cases) {
    caretAt(c.doc, c.caret);
    EXPECT_EQ(session->reconvert(3, &client), c.result) << utf8(c.doc);
    EXPECT_EQ(session->focusMode(), kVoFocusIdle);
  }
  client.selection = IMKRange{kIMKNotFound, 0};
  EXPECT_EQ(session->reconvert(3, &client), kVoCmdResultRefused);
  EXPECT_EQ(engine().count("TextReconversion") + engine().count("TextReconversion2"), 0u);
}

TEST_F(CaretWord, CaretAfterATrailingSpaceTakesTheSpace) {
  caretAt(u"ab ", 3);
  ASSERT_EQ(session->reconvert(3, &client), kVoCmdResultDone);
  // A space is a half-width letter: sent alone as one clause.
  auto r = engine().named("TextReconversion2");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].text, u" ");
  EXPECT_EQ(r[0].firstHint, 1);
}

}  // namespace
}  // namespace sessiontest
