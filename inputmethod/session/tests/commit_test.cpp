// Commits: leading fixed clauses, single characters, line breaks and clients without
// Unicode, the end flags, character-type learning.
#include "SessionTestSupport.h"

namespace sessiontest {
namespace {

class Commit : public Session {
 protected:
  void convertThree() {
    engine().script(u"きょうはいいてんき", {{4, u"今日は"}, {2, u"いい"}, {3, u"天気"}});
    type("kyouhaiitenki");
    space();
  }
};

TEST_F(Commit, LeadingTwoOfThreeCommitOnceAndLeaveTheThird) {
  convertThree();
  session->switchFocus(2);
  client.inserts.clear();
  ASSERT_EQ(cmd(kVoCmdCommitPart1), kVoCmdResultDone);
  ASSERT_EQ(client.inserts.size(), 1u);
  EXPECT_EQ(client.inserts[0].text, u"今日はいい");
  auto rm = engine().named("RemoveClause");
  ASSERT_EQ(rm.size(), 1u);
  EXPECT_EQ(std::vector<uint32_t>({rm[0].a, rm[0].b, rm[0].c}), (std::vector<uint32_t>{0xFF, 1, 2}));
  EXPECT_EQ(client.marked, u"天気");
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"天気"});
  EXPECT_EQ(engine().count("EndConversion"), 0u);
  // The engine keeps the third clause only.
  ASSERT_EQ(engine().clauses[session->conversionState().context()].size(), 1u);
  EXPECT_EQ(engine().clauses[session->conversionState().context()][0].notation, u"天気");
}

// Chrome gets the committed text as marked text first; IBus names it by its GTK input module.
TEST_F(Commit, ChromeAloneSeesTheCommittedTextMarkedFirst) {
  const std::vector<std::pair<std::string, bool>> clients = {
      {"gtk3-im:chromium", true},  {"gtk4-im:google-chrome", true}, {"gtk-im:chrome", true},
      {"com.google.Chrome", true}, {"gtk3-im:gedit", false},        {"gtk3-im:chromiumx", false},
      {"xim", false},              {"QIBusInputContext", false},    {"chromium", false}};
  for (const auto &[identifier, chrome] : clients) {
    SCOPED_TRACE(identifier);
    client.identifier = identifier;
    convertThree();
    client.calls.clear();
    client.markedTexts.clear();
    ASSERT_EQ(cmd(kVoCmdCommitAll), kVoCmdResultDone);
    auto insert = std::find(client.calls.begin(), client.calls.end(), "insertText");
    ASSERT_NE(insert, client.calls.end());
    const bool markedFirst = insert != client.calls.begin() && insert[-1] == "setMarkedText" &&
                             !client.markedTexts.empty() && client.markedTexts.front().text == u"今日はいい天気";
    EXPECT_EQ(markedFirst, chrome);
  }
}

TEST_F(Commit, FixUpToTheLastClauseEqualsFixAll) {
  for (VoCommandCode code : {kVoCmdCommitPart1, kVoCmdCommitAll}) {
    SCOPED_TRACE(code);
    engine().requests.clear();
    client.inserts.clear();
    convertThree();
    session->switchFocus(3);
    engine().requests.clear();
    ASSERT_EQ(cmd(code), kVoCmdResultDone);
    EXPECT_EQ(client.inserts.front().text, u"今日はいい天気");
    EXPECT_EQ(engine().names(), std::vector<std::string>{"EndConversion"});
    EXPECT_EQ(engine().named("EndConversion")[0].a, 0xFFu);
    EXPECT_EQ(session->focusMode(), kVoFocusIdle);
  }
}

TEST_F(Commit, CommitHeadOfTwoRawKanaEmptiesTheComposition) {
  type("ai");
  client.inserts.clear();
  ASSERT_EQ(client.marked, u"あい");
  ASSERT_EQ(cmd(kVoCmdCommitHead), kVoCmdResultDone);
  ASSERT_FALSE(client.inserts.empty());
  EXPECT_EQ(client.inserts[0].text, u"あ");
  EXPECT_TRUE(session->composition().clauses().isEmpty());
  EXPECT_EQ(session->focusMode(), kVoFocusIdle);
  EXPECT_EQ(engine().named("EndConversion").back().a, 0u);
}

TEST_F(Commit, LineBreaksShowAsOneArrow) {
  struct Case {
    std::u16string text, shown;
  } cases[] = {{u"あ\r\nい", u"あ↵い"}, {u"あ\rい", u"あ↵い"}, {u"あ\nい", u"あ↵い"}, {u"\r\n\r\n", u"↵↵"}};
  for (const Case &c : cases) {
    session->composition().clauses().eraseAll();
    compose(c.text);
    EXPECT_EQ(client.marked, c.shown);
    EXPECT_EQ(client.lastMarked()->selection, (IMKRange{c.shown.size(), 0}));
  }
}

TEST_F(Commit, ClientWithoutUnicodeGetsQuestionMarkForEmoji) {
  client.unicode = false;
  session->updateSupports();
  compose(u"あ\U0001F600い");
  EXPECT_EQ(client.marked, u"あ?い");
  // Text that Mac Japanese holds stays.
  session->composition().clauses().eraseAll();
  compose(u"漢字カナ");
  EXPECT_EQ(client.marked, u"漢字カナ");
}

TEST_F(Commit, HistoryBitNeverSentWithLearnRirekiThree) {
  pref->learnRireki = 3;
  engine().script(u"きょう", {{3, u"今日"}});
  type("kyou");
  space();
  enter();
  ASSERT_EQ(engine().count("EndConversion"), 1u);
  EXPECT_EQ(engine().named("EndConversion")[0].a, 0xFFu & ~0x20u);
  // Without the setting, the bit goes with engine-converted clauses only.
  pref->learnRireki = 0;
  session->conversionState().setLearnMode(0xFF);
  type("kyou");
  space();
  session->composition().clauses().focusClause()->_cvtType = kVoCvtAddressBook;
  enter();
  EXPECT_EQ(engine().named("EndConversion").back().a, 0xFFu & ~0x20u);
  type("kyou");
  space();
  enter();
  EXPECT_EQ(engine().named("EndConversion").back().a, 0xFFu);
}

// A commit whose learning the server could not save (a full disk answers 26 or 23) is told to
// the user through the delegate, not through a file; a later saved one withdraws it.
TEST_F(Commit, ALearningTheServerCouldNotSaveIsTold) {
  engine().script(u"きょう", {{3, u"今日"}});
  for (int status : {26, 23, 0}) {
    SCOPED_TRACE(status);
    delegate.learningNotices.clear();
    if (status) engine().failNext("EndConversion", status);
    type("kyou");
    space();
    enter();
    EXPECT_EQ(delegate.learningNotices, std::vector<bool>{status != 0});
  }
  // History learning of a clause typed as katakana (LearnRireki) is told the same way.
  delegate.learningNotices.clear();
  type("kanata");
  ASSERT_NE(session->composition().clauses().focusClause()->cvtCharType(pref, 2), 2);
  engine().failNext("LearnRireki", 26);
  session->learnRireki();
  EXPECT_EQ(delegate.learningNotices, std::vector<bool>{true});
}

TEST_F(Commit, KatakanaReadingRegistersTheWordUnlessPrivate) {
  for (bool priv : {false, true}) {
    SCOPED_TRACE(priv);
    engine().requests.clear();
    if (priv) cmd(kVoCmdPrivateMode);
    type("kame");
    ASSERT_EQ(cmd(0x1E0C), kVoCmdResultDone);  // the raw reading to katakana
    EXPECT_EQ(client.marked, u"カメ");
    enter();
    EXPECT_EQ(client.inserts[client.inserts.size() - 2].text, u"カメ");
    auto reg = engine().named("RegisterWord");
    if (priv) {
      EXPECT_TRUE(reg.empty());
    } else {
      ASSERT_EQ(reg.size(), 1u);
      EXPECT_EQ(reg[0].a, 4u);
      EXPECT_EQ(reg[0].text, u"かめ");
      EXPECT_EQ(reg[0].text2, u"カメ");
      EXPECT_EQ(reg[0].text3, u"名詞");
    }
  }
}

TEST_F(Commit, InsertTextFromOutsideCommitsFirst) {
  type("ka");
  client.inserts.clear();
  session->insertText(VoInsertObject{u"外", false, {}, false});
  ASSERT_EQ(client.inserts.size(), 3u);
  EXPECT_EQ(client.inserts[0].text, u"か");
  EXPECT_EQ(client.inserts[2].text, u"外");
  // Reading input ("50on" with "50im") goes into the reading.
  session->insertText(VoInsertObject{u"さ", true, 1u, true});
  EXPECT_EQ(client.marked, u"さ");
}

}  // namespace
}  // namespace sessiontest

namespace sessiontest {
namespace {

TEST_F(Commit, BracketsFollowTheirPartners) {
  engine().script(u"【」で", {{1, u"【"}, {2, u"」で"}});
  compose(u"【」で");
  ASSERT_EQ(cmd(kVoCmdConvertReading), kVoCmdResultDone);
  ASSERT_EQ(clauses(), (std::vector<std::u16string>{u"【", u"」で"}));  // the first new clause is 1
  // Reconverting the second clause balances its closing bracket against the first.
  session->composition().clauses().clauseAtIndex(2)->revert(pref);
  session->switchFocus(2);
  engine().script(u"」で", {{2, u"」で"}});
  ASSERT_EQ(cmd(kVoCmdConvertReading), kVoCmdResultDone);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"【", u"】で"}));
  // A chosen bracket turns its partner in a later converted clause.
  session->switchFocus(1);
  const uint16_t open[] = {0x300C};
  session->composition().clauses().clauseAtIndex(1)->setDisplayText(open, 1, false);
  session->composition().balanceBracket();
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"「", u"」で"}));
}

}  // namespace
}  // namespace sessiontest
