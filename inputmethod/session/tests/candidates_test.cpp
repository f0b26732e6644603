// Candidate lists, the candidate window and choosing among candidates, against the fake
// engine and a fake window.
#include "FakeCandWindow.h"
#include "SessionTestSupport.h"
#include "QELRPC.h"

namespace sessiontest {
namespace {

// Drives a session with keystrokes and command codes, then checks the text in the focused clause,
// the candidate list and its selection, and the requests the fake engine recorded. Cands scripts
// the reading かな with four candidates and lends its fake window to the session through the
// delegate. Tests of the list convert first, then build a list by stepping or with createCandList,
// and only then read list() or open the window with resetCandWindow. Delete extends Cands to start
// from a chosen candidate in an open window, while AutoRoman has its own setup and uses neither
// list nor window.
class Cands : public Session {
 protected:
  // The base SetUp must run first, because the session and engine used below come from it.
  void SetUp() override {
    Session::SetUp();
    delegate.candWindow = &window;
    session->realSelects = true;
    engine().script(u"かな", {{2, u"仮名"}});
    // 仮名 stands first, matching the scripted conversion, so a freshly converted clause shows
    // candidate 1 and one step forward gives 家内.
    engine().candidates[u"かな"] = {u"仮名", u"家内", u"叶", u"カナ"};
  }
  void TearDown() override {
    // Ends the session while the window still exists. Members of a derived class are destroyed
    // before those of its base, so a session left to the base destructor would outlive the window
    // it was given.
    session.reset();
    Session::TearDown();
  }
  // A failing ASSERT here returns from this helper only; the calling test carries on and fails at
  // its own checks.
  void convertKana() {
    type("kana");
    ASSERT_TRUE(space());
    ASSERT_EQ(clauses(), std::vector<std::u16string>{u"仮名"});
  }
  std::u16string focusText() { return session->composition().clauses().focusClause()->_text; }
  // Valid only once a list has been built, since the pointer is dereferenced directly.
  VoCandList &list() { return *session->candidates().list(); }

  FakeCandWindow window;
};

// Space shows candidate 1, so three steps with 0x1807 show candidates 2, 3 and 4. With candTrigger
// at 3, the first two change the clause behind a hidden window and the third also opens it.
TEST_F(Cands, TriggerOpensTheWindowOnTheThirdStep) {
  pref->candTrigger = 3;
  convertKana();
  EXPECT_EQ(cmd(0x1807), kVoCmdResultDone);
  EXPECT_EQ(focusText(), u"家内");
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(cmd(0x1807), kVoCmdResultDone);
  EXPECT_EQ(focusText(), u"叶");
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(cmd(0x1807), kVoCmdResultDone);
  EXPECT_EQ(focusText(), u"カナ");
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.target(), session.get());
  EXPECT_EQ(window.list, &list());
  EXPECT_EQ(session->candidates().selectCount(), 0);
  // The engine heard of each choice by its original index.
  auto sel = engine().named("SelectCand");
  ASSERT_EQ(sel.size(), 3u);
  EXPECT_EQ(sel[2].b, 1u);
  // カナ, chosen by the third step, is fourth in the engine's list.
  EXPECT_EQ(sel[2].c, 4u);
}

TEST_F(Cands, HiddenSteppingSkipsCommandItems) {
  pref->candTrigger = 0;
  convertKana();
  ASSERT_EQ(cmd(0x1807), kVoCmdResultDone);  // 家内, list built
  // The command goes in at 3 and pushes 叶 from 3 to 4. The next step therefore moves the selection
  // from 2 to 4, and the step back returns from 4 to 2 without stopping on 3.
  list().insertCommand(0x1234, u"cmd", 3);
  EXPECT_EQ(cmd(0x1807), kVoCmdResultDone);
  EXPECT_EQ(list().selIndex(), 4);
  EXPECT_EQ(focusText(), u"叶");
  EXPECT_EQ(cmd(0x1805), kVoCmdResultDone);
  EXPECT_EQ(list().selIndex(), 2);
}

TEST_F(Cands, ListOfCommandItemsOnlyRefuses) {
  pref->candTrigger = 0;
  convertKana();
  ASSERT_EQ(cmd(0x1807), kVoCmdResultDone);
  uint16_t one[] = {u'x', 0};
  QELRPCCandInf inf{1, 0, 0, kVoCandSourceCommand, 0, 7};
  // Replaces the converted list by a single command entry; with the one inserted at 2, no ordinary
  // candidate is left to step to. The step must then end in a refusal instead of searching on or
  // landing on a command.
  list().setType(kVoCandListSynonym, 0, 1, one, &inf, 1, pref);
  list().insertCommand(0x1235, u"y", 2);
  list().setSelIndex(1);
  EXPECT_EQ(cmd(0x1807), kVoCmdResultRefused);
}

TEST_F(Cands, EndOfEngineListByTanten) {
  convertKana();
  // The handler is called directly, past the routing that files 0x1002 under the candidate state.
  // It jumps to the last entry, カナ, so the next step forward runs off the end of the list.
  ASSERT_EQ(session->cmdSelectCand(0x1002, &client), kVoCmdResultDone);
  ASSERT_EQ(focusText(), u"カナ");
  // With candTanten at 1, stepping past entry 4 wraps to entry 1, 仮名.
  pref->candTanten = 1;
  EXPECT_EQ(cmd(0x1807), kVoCmdResultDone);
  EXPECT_EQ(focusText(), u"仮名");
  ASSERT_EQ(session->cmdSelectCand(0x1002, &client), kVoCmdResultDone);
  pref->candTanten = 0;
  engine().requests.clear();
  EXPECT_EQ(cmd(0x1807), kVoCmdResultDone);
  // The clause shrank by one character instead of wrapping.
  EXPECT_EQ(session->composition().clauses().focusClause()->_yomi.count(), 1u);
  EXPECT_EQ(session->composition().clauses().count(), 2u);
}

TEST_F(Cands, CodeListInShiftJIS) {
  session->composition().clauses().focusClause()->inputYomi(pref, 0, kVoKeyboardTypeANSI, VoUnits(u"亜"), 1);
  pref->inputCodeSystem = 0;
  std::vector<uint16_t> buf(25756);
  std::vector<QELRPCCandInf> infs(255);
  uint16_t n = 0;
  // Counted by pieces, 0x889F to 0x88FC gives 94 codes, 0x8940 to 0x897E gives 63 and 0x8980 to
  // 0x899D gives 30. That makes 187 entries; the other 68 of the 255 steps fall on skipped values,
  // which use up a step but leave no gap in the output arrays.
  ASSERT_EQ(session->codesForClause(1, buf.data(), buf.size(), infs.data(), infs.size(), &n), 0);
  // 255 steps from 0x889F end at 0x899D: 0x88FD-0x893F and 0x897F are skipped.
  ASSERT_EQ(n, 94 + 63 + 30);
  EXPECT_EQ(infs[0].value, 0x889Fu);
  EXPECT_EQ(infs[0].source, 2);
  EXPECT_EQ(buf[0], 0x4E9C);  // 亜
  EXPECT_EQ(infs[94].value, 0x8940u);
  EXPECT_EQ(infs[94 + 62].value, 0x897Eu);
  EXPECT_EQ(infs[94 + 63].value, 0x8980u);
  EXPECT_EQ(infs[n - 1].value, 0x899Du);
  // Each text is one unit and a NUL: candidate 95 is 院, the last 往.
  EXPECT_EQ(buf[94 * 2], 0x9662);
  EXPECT_EQ(buf[(n - 1) * 2], 0x5F80);
  // One entry takes two units, so a buffer of three holds the first but not the second, and the
  // call reports 42.
  EXPECT_EQ(session->codesForClause(1, buf.data(), 3, infs.data(), infs.size(), &n), 42);
}

// Unicode values have no gaps to skip here, so the 255 steps give 255 consecutive entries starting
// at the clause's own character.
TEST_F(Cands, CodeListInUnicode) {
  pref->inputCodeSystem = 1;
  session->composition().clauses().focusClause()->inputYomi(pref, 0, kVoKeyboardTypeANSI, VoUnits(u"亜"), 1);
  std::vector<uint16_t> buf(25756);
  std::vector<QELRPCCandInf> infs(255);
  uint16_t n = 0;
  ASSERT_EQ(session->codesForClause(1, buf.data(), buf.size(), infs.data(), infs.size(), &n), 0);
  ASSERT_EQ(n, 255);
  EXPECT_EQ(infs[0].value, 0x4E9Cu);
  EXPECT_EQ(infs[254].value, 0x4E9Cu + 254);
  EXPECT_EQ(buf[2 * 254], 0x4E9C + 254);
  session->composition().clauses().focusClause()->erase();
  // This character takes two UTF-16 units. The list starts from a single unit, so the call returns
  // 1 and sets the count to 0, overwriting the 255 left from before.
  session->composition().clauses().focusClause()->inputYomi(pref, 0, kVoKeyboardTypeANSI, VoUnits(u"\U00020BB7"), 2);
  EXPECT_EQ(session->codesForClause(1, buf.data(), buf.size(), infs.data(), infs.size(), &n), 1);
  EXPECT_EQ(n, 0);
}

TEST_F(Cands, SuppliedNotationIsCandidateOne) {
  convertKana();
  session->composition().clauses().focusClause()->_suppliedText = u"かナ";
  ASSERT_TRUE(session->createCandList(nullptr, 0, 1, 1));
  ASSERT_EQ(list().count(), 5);
  EXPECT_EQ(list().candAtIndex(1)->text, u"かナ");
  EXPECT_EQ(list().candAtIndex(1)->source, 6);
  // Original index 0 marks an entry that is not the engine's. The engine's four follow from place
  // 2, which makes five in all.
  EXPECT_EQ(list().originalIndexAtIndex(1), 0);
  EXPECT_EQ(list().candAtIndex(2)->text, u"仮名");
}

// A notation the engine offers twice (a learned word and the katakana form) shows once, at
// its first place; choosing a later entry still names the engine's own number for it.
TEST_F(Cands, RepeatedNotationShowsOnce) {
  engine().candidates[u"かな"] = {u"カナ", u"仮名", u"カナ", u"家内", u"仮名"};
  convertKana();
  ASSERT_TRUE(session->createCandList(nullptr, 0, 1, 1));
  ASSERT_EQ(list().count(), 3);
  // Each text is paired with its number in the engine's list. 家内 is shown third but keeps number
  // 4, because the second カナ, number 3, was dropped.
  const std::pair<std::u16string, uint16_t> shown[] = {{u"カナ", 1}, {u"仮名", 2}, {u"家内", 4}};
  for (uint16_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(list().candAtIndex(i)->text, shown[i - 1].first) << i;
    EXPECT_EQ(list().originalIndexAtIndex(i), shown[i - 1].second) << i;
  }
  // Passing the shown place 3 on to the engine would choose カナ, so the place has to be translated
  // to 4 first.
  ASSERT_EQ(session->selectCand(3, false, &client), kVoCmdResultDone);
  EXPECT_EQ(engine().named("SelectCand").back().c, 4u);
}

TEST_F(Cands, WindowPlacementAndDoubleClicks) {
  convertKana();
  ASSERT_TRUE(session->createCandList(nullptr, 0, 1, 1));
  ASSERT_TRUE(session->resetCandWindow(&client));
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(session->focusMode(), kVoFocusCandidates);
  // The additional-candidates entry went in once, at the end.
  ASSERT_EQ(list().count(), 5);
  EXPECT_EQ(list().commandAtIndex(5), 0x1000001u);
  // Opening again finds the entry already present, so the count stays at 5 instead of growing to
  // 6.
  ASSERT_TRUE(session->resetCandWindow(&client));
  EXPECT_EQ(list().count(), 5);
  // Clicking selects without telling the window back; double-click closes and keeps it.
  EXPECT_TRUE(window.click(3));
  EXPECT_EQ(focusText(), u"叶");
  EXPECT_EQ(window.selectionNotices, 0);
  window.doubleClick();
  EXPECT_FALSE(window.visible);
  // Closing also makes the session let go of the window, so it has to be opened again before the
  // next click.
  EXPECT_EQ(session->candWindow(), nullptr);
  EXPECT_EQ(focusText(), u"叶");
  EXPECT_EQ(list().count(), 4);  // the entry left with the window
  // Double-clicking the additional-candidates entry goes to the dictionary choice.
  ASSERT_TRUE(session->resetCandWindow(&client));
  EXPECT_TRUE(window.click(5));
  EXPECT_EQ(focusText(), u"かな");  // a command item shows the reading
  window.doubleClick();
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(list().type(), kVoCandListDictionaries);  // the dictionary choice
}

TEST_F(Cands, AdditionalEntryPlacement) {
  // Only the third candidate has kind 0xF0, which is 240 and above the limit of 239. The
  // additional entry goes in front of it at place 3, while a list without such a kind gets it at
  // the end.
  engine().candidateKinds[u"かな"] = {{0, 0}, {0, 0}, {0xF0, 0}, {0, 0}};
  convertKana();
  ASSERT_TRUE(session->createCandList(nullptr, 0, 1, 1));
  VoSessionCandidates::addSearchEntry(&list(), pref);
  ASSERT_EQ(list().count(), 5);
  EXPECT_EQ(list().commandAtIndex(3), 0x1000001u);
  EXPECT_EQ(list().candAtIndex(3)->flags, kVoCandFlagOpensList);
  // Taken out first, so that a count of 4 afterwards shows that candAddCands at 1 kept the entry
  // from being added again.
  VoSessionCandidates::removeSearchEntry(&list());
  pref->candAddCands = 1;
  VoSessionCandidates::addSearchEntry(&list(), pref);
  EXPECT_EQ(list().count(), 4);
}

// Sorting an open list keeps one choice: the candidate the clause shows stays selected at its
// new place, and Return commits it (by the tail: カナ 家内 叶 仮名; by the head: カナ 仮名 叶 家内).
TEST_F(Cands, SortingKeepsTheChoiceTheClauseShows) {
  convertKana();
  ASSERT_EQ(cmd(0x1807), kVoCmdResultDone);
  ASSERT_EQ(focusText(), u"家内");
  ASSERT_TRUE(session->resetCandWindow(&client));
  ASSERT_EQ(session->focusMode(), kVoFocusCandidates);
  struct Case {
    VoCommandCode code;
    uint16_t sort, place;
  };
  // 家内 is second by the tail, fourth by the head and second again in the engine's order, which
  // sort type 0 restores. The place changes while the clause text must not.
  for (const Case &c : {Case{0x1016, 2, 2}, Case{0x1015, 1, 4}, Case{0x1017, 0, 2}}) {
    ASSERT_EQ(cmd(c.code), kVoCmdResultDone) << c.code;
    EXPECT_EQ(list().sortType(), c.sort);
    EXPECT_EQ(list().selIndex(), c.place) << c.code;
    ASSERT_TRUE(list().selectedCand());
    EXPECT_EQ(list().selectedCand()->text, u"家内") << c.code;
    EXPECT_EQ(focusText(), u"家内");
  }
  // Stepping goes on from the choice in the sorted list.
  ASSERT_EQ(cmd(0x1016), kVoCmdResultDone);
  // From 家内 at place 2 of the tail order, the step back gives カナ. In the engine's order it would
  // give 仮名, so this tells the two apart.
  ASSERT_EQ(cmd(0x1805), kVoCmdResultDone);
  EXPECT_EQ(focusText(), u"カナ");
  ASSERT_EQ(cmd(0x1807), kVoCmdResultDone);
  EXPECT_EQ(focusText(), u"家内");
  client.inserts.clear();
  enter();
  enter();
  std::vector<std::u16string> committed;
  // Inserts with empty text are ignored; across both Returns, 家内 must reach the client exactly
  // once.
  for (const auto &insert : client.inserts)
    if (!insert.text.empty()) committed.push_back(insert.text);
  EXPECT_EQ(committed, std::vector<std::u16string>{u"家内"});
}

TEST_F(Cands, OtherSessionTakingTheWindowClosesOurs) {
  convertKana();
  ASSERT_TRUE(session->createCandList(nullptr, 0, 1, 1));
  ASSERT_TRUE(session->resetCandWindow(&client));
  Controller other(&host, &delegate, &client);
  window.setTarget(&other);
  // The window now points at another session, so the update returns false and this session drops
  // its hold on the window instead of drawing into it.
  EXPECT_FALSE(session->updateCandWindow(&client));
  EXPECT_EQ(session->candWindow(), nullptr);
  EXPECT_FALSE(window.click(1));
}

TEST_F(Cands, BracketChoiceBalancesTheOtherSide) {
  engine().script(u"「あ」", {{1, u"「"}, {1, u"亜"}, {1, u"」"}});
  engine().candidates[u"「"] = {u"「", u"【"};
  engine().candidates[u"」"] = {u"」", u"】"};
  compose(u"「あ」");
  ASSERT_TRUE(space());
  ASSERT_EQ(clauses(), (std::vector<std::u16string>{u"「", u"亜", u"」"}));
  session->switchFocus(1);
  ASSERT_TRUE(session->createCandList(nullptr, 0, 1, 1));
  // An opening bracket changes its partner further on: choosing 【 in clause 1 turns 」 in clause 3
  // into 】 and leaves 亜 alone.
  EXPECT_EQ(session->selectCand(2, false, &client), kVoCmdResultDone);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"【", u"亜", u"】"}));
  session->switchFocus(3);
  ASSERT_TRUE(session->createCandList(nullptr, 0, 3, 2));
  // The same works backwards, as the closing bracket chosen in clause 3 changes the opening one in
  // clause 1.
  EXPECT_EQ(session->selectCand(1, false, &client), kVoCmdResultDone);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"「", u"亜", u"」"}));
}

class Delete : public Cands {
 protected:
  // Opens the window with the given candidate chosen. Entry 3 gets kind 0xF0, and candAddCands at
  // 1 keeps the additional entry out, so places in the list equal the engine's numbers.
  void openAt(uint16_t index) {
    engine().candidateKinds[u"かな"] = {{0, 0}, {0, 0}, {0xF0, 0}, {0, 0}};
    convertKana();
    ASSERT_TRUE(session->createCandList(nullptr, 0, 1, 1));
    pref->candAddCands = 1;
    ASSERT_TRUE(session->resetCandWindow(&client));
    ASSERT_EQ(session->selectCand(index, false, &client), kVoCmdResultDone);
    // Cleared last, so the requests a test counts come from the deletion and not from this setup.
    engine().requests.clear();
  }
};

TEST_F(Delete, SuppressesAndReselectsAnEarlierEntry) {
  openAt(4);
  // The fake engine does not drop a suppressed word by itself, so the list it will return after
  // the reconversion is prepared here.
  engine().candidates[u"かな"].pop_back();  // the engine forgot カナ
  EXPECT_EQ(cmd(0x5001), kVoCmdResultDone);
  auto reg = engine().named("RegisterWord");
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(reg[0].a, 8u);
  EXPECT_EQ(reg[0].text, u"かな");
  EXPECT_EQ(reg[0].text2, u"カナ");
  EXPECT_EQ(reg[0].text3, u"抑制語");
  auto info = engine().named("GetCandInfo");
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0].a, 6u);
  EXPECT_EQ(info[1].a, 7u);
  auto ins = engine().named("TextConversionIns");
  ASSERT_EQ(ins.size(), 1u);
  EXPECT_EQ(ins[0].a, 0x105u);
  EXPECT_EQ(ins[0].firstHint, 2);
  // Entry 4 is gone and 3 is above kind 239: entry 2.
  EXPECT_EQ(list().selIndex(), 2);
  EXPECT_EQ(focusText(), u"家内");
  EXPECT_TRUE(window.visible);
}

TEST_F(Delete, FailedReconversionPutsTheClauseBack) {
  openAt(2);
  // Only the first insertion fails. By then the old clause has been removed from the engine, so a
  // second insertion with 家内 as its text has to restore it, or session and engine would disagree.
  engine().failNext("TextConversionIns", 5);
  EXPECT_EQ(cmd(0x5001), kVoCmdResultRefused);
  auto ins = engine().named("TextConversionIns");
  ASSERT_EQ(ins.size(), 2u);
  EXPECT_EQ(ins[1].a, 0x106u);
  EXPECT_EQ(ins[1].text, u"家内");
  ASSERT_EQ(engine().clauses[session->conversionState().context()].size(), 1u);
  EXPECT_EQ(engine().clauses[session->conversionState().context()][0].notation, u"家内");
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"家内"});
}

TEST_F(Delete, Status222CountsAsDone) {
  openAt(2);
  // Unlike 5, status 222 does not turn the command into a refusal, and the engine still ends with
  // one clause.
  engine().failNext("TextConversionIns", 222);
  EXPECT_EQ(cmd(0x5001), kVoCmdResultDone);
  EXPECT_EQ(engine().clauses[session->conversionState().context()].size(), 1u);
}

TEST_F(Delete, RefusalsChangeNothing) {
  openAt(3);  // kind above 239
  EXPECT_EQ(cmd(0x5001), kVoCmdResultRefused);
  ASSERT_EQ(session->selectCand(2, false, &client), kVoCmdResultDone);
  // Entry 2 has a permitted kind, so this attempt gets as far as registering the word.
  // Registration comes before the clause is removed, so its failure leaves the engine's clause
  // untouched.
  engine().failNext("RegisterWord", 5);
  EXPECT_EQ(cmd(0x5001), kVoCmdResultRefused);
  EXPECT_EQ(engine().count("RemoveClause"), 0u);
}

TEST_F(Delete, HistoryEntryOfKind62NeedsAutoFlag) {
  openAt(2);
  uint16_t texts[] = {u'仮', u'名', 0, u'家', u'内', 0};
  // The two entries differ in text and in one flag field, 0 against 0x8000. Only the second may be
  // deleted.
  QELRPCCandInf infs[] = {{2, 0x62, 0, 1, 0, 0}, {2, 0x62, 0, 1, 0x8000, 0}};
  list().setType(kVoCandListHistory, 0, 1, texts, infs, 2, pref);
  list().setSelIndex(1);
  EXPECT_EQ(cmd(0x5001), kVoCmdResultRefused);
  list().setSelIndex(2);
  EXPECT_EQ(cmd(0x5001), kVoCmdResultDone);
  auto del = engine().named("DeleteRireki");
  // One request in total shows that the refused attempt sent nothing. A history entry is deleted
  // by reading and notation, not registered as a suppressed word.
  ASSERT_EQ(del.size(), 1u);
  EXPECT_EQ(del[0].text, u"かな");
  EXPECT_EQ(del[0].text2, u"家内");
  EXPECT_EQ(del[0].a, 1u);
}

class AutoRoman : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    auto entry = [](const char *letters) {
      return ZvPlistValue::dictionary({{"enabled", ZvPlistValue::boolean(true)},
                                       {"string", ZvPlistValue::string(letters)},
                                       {"behavior", ZvPlistValue::integer(0)}});
    };
    // The short entry comes first, so a search that took the first match in list order would pick
    // "ok" over "book".
    settings = std::make_shared<ZvPlistValue>(ZvPlistValue::array({entry("ok"), entry("book")}));
    pref->autoRomanSettings = settings;
  }
  std::shared_ptr<ZvPlistValue> settings;
};

TEST_F(AutoRoman, LongerEntryStartingEarlierWins) {
  pref->autoRoman = 1;
  // At the final k, both "ok" and "book" match the end of what was typed. A clause reading "book"
  // as a whole shows that the longer match was taken.
  type("book");
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"book"});
  EXPECT_EQ(VoSharedInputMode().temporaryMode, 4);
}

TEST_F(AutoRoman, NothingWithTwoClauses) {
  // Kept off while typing, otherwise the letters would be converted before the clause can be
  // split.
  pref->autoRoman = 0;
  type("book");
  const std::vector<std::u16string> before = clauses();
  ASSERT_NE(before, std::vector<std::u16string>{u"book"});
  session->composition().clauses().split(1, 1);
  ASSERT_EQ(session->composition().clauses().count(), 2u);
  session->composition().clauses().setFocusIndex(1);
  pref->autoRoman = 1;
  session->autoRoman(&client);
  std::u16string joined;
  for (auto &c : clauses()) joined += c;
  // Joining the clauses hides the split, so equal text means that autoRoman converted neither
  // part.
  EXPECT_EQ(joined, before[0]);
}

}  // namespace
}  // namespace sessiontest
