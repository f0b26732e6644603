// Prediction from the history, pre-conversion, inline prediction and history learning.
#include "FakeCandWindow.h"
#include "SessionTestSupport.h"

namespace sessiontest {
namespace {

class Predict : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    delegate.candWindow = &window;
    pref->smartRireki = 1;
    pref->smartRirekiStart = 2;
  }
  void TearDown() override {
    // window belongs to this derived class and is destroyed before the base's members, so the
    // session has to go first while the window it points at still exists.
    session.reset();
    Session::TearDown();
  }
  std::vector<std::u16string> shown() {
    std::vector<std::u16string> out;
    const VoCandList &l = *session->candidates().list();
    // Candidate numbers start at 1, so the loop includes count() itself.
    for (uint16_t i = 1; i <= l.count(); ++i) out.push_back(l.candAtIndex(i)->text);
    return out;
  }
  FakeCandWindow window{kVoCandWindowSmartRireki};
};

TEST_F(Predict, MoreEntriesItemShowsAll) {
  engine().predictions[u"かな"] = {u"1", u"2", u"3", u"4", u"5", u"6", u"7"};
  type("kana");
  ASSERT_TRUE(window.visible);
  EXPECT_EQ(shown(), (std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"5", u"\uFE19"}));
  // Five of the seven predictions are shown, so the item that opens the rest is entry 6. Selecting
  // it swaps in the full list without leaving the prediction stage.
  EXPECT_EQ(session->candidates().list()->commandAtIndex(6), 0x1000003u);
  EXPECT_EQ(session->selectCand(6, true, &client), kVoCmdResultDone);
  EXPECT_EQ(shown(), (std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"5", u"6", u"7"}));
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kPrediction);
}

// The supplements from the "Candidate" table: predicted, added by the user, added on its own.
TEST_F(Predict, EntriesCarryTheirKindsSupplement) {
  const std::u16string predicted = u"推測候補", userAdded = u"ユーザ登録", autoAdded = u"自動登録";
  engine().predictions[u"かな"] = {u"仮名", u"カナ", u"家内", u"叶", u"金"};
  // Kind and flags pair up with the predictions by position. 0x62 occurs twice, and the flag alone
  // tells added by the user from added on its own; 0x60 gets no supplement.
  engine().predictionKinds[u"かな"] = {{0x61, 0}, {0x62, 0}, {0x62, kVoCandFlagAutoAdded}, {0x63, 0}, {0x60, 0}};
  type("kana");
  ASSERT_TRUE(window.visible);
  EXPECT_EQ(shown(), (std::vector<std::u16string>{u"仮名" + predicted, u"カナ" + userAdded, u"家内" + autoAdded,
                                                   u"叶" + predicted, u"金"}));
  // The supplement is no part of what is chosen.
  EXPECT_EQ(session->cmdSmartRireki(0x4002, &client), kVoCmdResultDone);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"仮名"});
}

TEST_F(Predict, PreviousOnFirstRestoresTheReading) {
  engine().predictions[u"かな"] = {u"仮名", u"カナ"};
  type("kana");
  ASSERT_TRUE(window.visible);
  EXPECT_EQ(session->cmdSmartRireki(0x4002, &client), kVoCmdResultDone);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"仮名"});
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kPrediction);
  // Stepping back from entry 1 does not wrap round to カナ: the clause becomes raw again with its
  // reading.
  EXPECT_EQ(session->cmdSmartRireki(0x4001, &client), kVoCmdResultDone);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"かな"});
  EXPECT_EQ(session->composition().clauses().focusClause()->_state, kVoClauseRaw);
}

TEST_F(Predict, ReadingWithoutPredictionsIsNotAskedWhileItGrows) {
  type("kana");
  EXPECT_EQ(engine().count("ClauseConversion"), 1u);
  // The reading is now かなかな. It begins with かな, which is remembered as having no predictions, so
  // no second request goes out.
  type("kana");
  EXPECT_EQ(engine().count("ClauseConversion"), 1u);
  EXPECT_EQ(session->candidates().unpredicted(), u"かな");
}

TEST_F(Predict, PreConversionOnMultiplesOfThreeFromSix) {
  pref->smartRireki = 0;
  struct Case {
    const char *letters;
    size_t expected;
  } cases[] = {{"aiueo", 0}, {"aiueoa", 1}, {"aiueoai", 1}};
  // Five characters send nothing and the sixth sends one request. The seventh adds none, so the
  // last text sent is still the first six.
  for (const Case &c : cases) {
    engine().requests.clear();
    type(c.letters);
    auto conv = engine().named("TextConversion");
    EXPECT_EQ(conv.size(), c.expected) << c.letters;
    for (auto &r : conv) EXPECT_EQ(r.a, 2u);
    if (c.expected) {
      EXPECT_EQ(conv.back().text, u"あいうえおあ");
    }
    ASSERT_EQ(cmd(kVoCmdDeleteAll), kVoCmdResultDone);
    session->conversionState().setStage(VoSessionConversionState::kNothing);
  }
}

TEST_F(Predict, InlinePredictionSendsTheLastWord) {
  pref->convertSmartInline = 1;
  pref->convertSmartInlineOption = 0;
  // The trailing space, the earlier word foo and the line before are all left out of the request.
  client.document = u"x\nfoo bar ";
  session->conversionState().setNeedsPrefetch(true);
  session->smartInline(&client);
  auto f = engine().named("TextReconversionFetch");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].text, u"bar");
  EXPECT_EQ(f[0].text2, u"");
  EXPECT_FALSE(session->conversionState().needsPrefetch());
  // Attribute-like words are not sent.
  client.document = u"x @foo, @bar";
  // The first call cleared the flag. It is set again so that the words, not a missing flag, are
  // what holds the request back.
  session->conversionState().setNeedsPrefetch(true);
  session->smartInline(&client);
  EXPECT_EQ(engine().count("TextReconversionFetch"), 1u);
}

}  // namespace
}  // namespace sessiontest

namespace sessiontest {
namespace {

class Learn : public Session {};

TEST_F(Learn, FlagsByHowTheClauseWasMade) {
  type("kanata");
  VoClause *c = session->composition().clauses().focusClause();
  ASSERT_NE(c->cvtCharType(pref, 2), 2);
  ASSERT_EQ(c->_text, u"カナタ");
  session->learnRireki();
  auto l = engine().named("LearnRireki");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].a, 0x20u);
  EXPECT_EQ(l[0].text, u"かなた");
  EXPECT_EQ(l[0].text2, u"カナタ");
  // Going back to the reading first makes the second request carry かなた again, now with 0x22 for an
  // address book conversion instead of 0x20.
  c->revert(pref);
  const std::u16string person = u"山田花子";
  c->convert(pref, kVoCvtAddressBook, VoUnits(person), person.size());
  session->learnRireki();
  l = engine().named("LearnRireki");
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[1].a, 0x22u);
  EXPECT_EQ(l[1].text, u"かなた");
  EXPECT_EQ(l[1].text2, person);
}

}  // namespace
}  // namespace sessiontest
