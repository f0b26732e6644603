// Field selector: merging tables, sentence breaks, active fields, field scores and queues.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bunya_fixture.h"

namespace t_convert_bunya_select_test {

using namespace bunyatest;

// Entries are copied in the order given, with score and weight cut to 8 bits. Nothing is sorted or
// bounded here, so a caller lists fields by descending score and gives no more than a table holds.
QBnyTbl Table(const std::vector<Field> &fields) {
  QBnyTbl t{};
  for (const Field &f : fields) {
    t.data[t.count++] = QBnyField{f.code, static_cast<uint8_t>(f.score), static_cast<uint8_t>(f.weight)};
  }
  return t;
}

// Weights do not take part in merging; the tables below give them as 0.
TEST(BunyaMerge, KeepsDescendingOrderWithTheLatestFirstAmongEquals) {
  const struct {
    const char *what;
    // The entries of src are merged one at a time, each into the result of the one before. In
    // "entries in order", code 2 first goes ahead of code 1 at an equal 5, then code 3 with 7 goes
    // ahead of both.
    std::vector<Field> dst, src;
    // Upper limit of a summed score: 14 + 3 would be 17 and is held at 15.
    uint16_t cap;
    std::vector<Field> want;
  } cases[] = {
      {"into empty", {}, {{1, 3, 0}}, 15, {{1, 3, 0}}},
      {"appended below", {{1, 5, 0}}, {{2, 3, 0}}, 15, {{1, 5, 0}, {2, 3, 0}}},
      {"present code adds", {{1, 5, 0}, {2, 4, 0}}, {{2, 2, 0}}, 15, {{2, 6, 0}, {1, 5, 0}}},
      {"equal score: merged first", {{1, 5, 0}, {2, 4, 0}}, {{2, 1, 0}}, 15, {{2, 5, 0}, {1, 5, 0}}},
      {"appended equal goes first", {{1, 5, 0}, {2, 3, 0}}, {{3, 3, 0}}, 15, {{1, 5, 0}, {3, 3, 0}, {2, 3, 0}}},
      {"moves several places", {{1, 5, 0}, {2, 4, 0}, {3, 3, 0}}, {{3, 3, 0}}, 15,
       {{3, 6, 0}, {1, 5, 0}, {2, 4, 0}}},
      {"fifth field replaces the fourth", {{1, 5, 0}, {2, 4, 0}, {3, 3, 0}, {4, 2, 0}}, {{5, 1, 0}}, 15,
       {{1, 5, 0}, {2, 4, 0}, {3, 3, 0}, {5, 1, 0}}},
      {"fifth field outscores", {{1, 5, 0}, {2, 4, 0}, {3, 3, 0}, {4, 2, 0}}, {{5, 6, 0}}, 15,
       {{5, 6, 0}, {1, 5, 0}, {2, 4, 0}, {3, 3, 0}}},
      {"cap", {{1, 14, 0}}, {{1, 3, 0}}, 15, {{1, 15, 0}}},
      {"cap reached exactly", {{1, 10, 0}, {2, 12, 0}}, {{1, 5, 0}}, 15, {{1, 15, 0}, {2, 12, 0}}},
      {"entries in order", {{1, 5, 0}}, {{2, 5, 0}, {3, 7, 0}}, 15, {{3, 7, 0}, {2, 5, 0}, {1, 5, 0}}},
      {"zero score", {{1, 5, 0}, {2, 5, 0}}, {{2, 0, 0}}, 15, {{2, 5, 0}, {1, 5, 0}}},
      {"weight of the appended entry", {}, {{7, 2, 6}}, 15, {{7, 2, 6}}},
  };
  for (const auto &c : cases) {
    // MergeTable changes its first argument in place, so each row starts from a fresh table.
    QBnyTbl dst = Table(c.dst);
    QBunya::MergeTable(dst, Table(c.src), c.cap);
    // The order of the fields is compared as well as their values.
    EXPECT_EQ(Fields(dst), c.want) << c.what;
  }
}

// A selector over a small main dictionary and an empty user dictionary.
class BunyaSelect : public ::testing::Test {
 protected:
  // kBoth has records under two fields and kNone has no record at all; the other words have one
  // field each.
  static constexpr uint32_t kMed1 = 0x01000100, kMed2 = 0x01000110, kLaw = 0x01000200, kEco = 0x01000300,
                            kBoth = 0x01000400, kNone = 0x01000900;
  static constexpr uint16_t kMedicine = 1002, kLawField = 1003, kEconomy = 1004;

  // The dictionaries are made ready before the selector that points to them. A failed ASSERT here
  // keeps the test body from running, so sel_ is not used while null.
  void SetUp() override {
    const std::string path = dir_.File("main.dic");
    // Each row gives word, field, score and weight. Selecting a word adds its score to the field,
    // while scoring a word reads its weight.
    BuildMain(path, {{kMed1, kMedicine, 3, 6},
                     {kMed2, kMedicine, 2, 5},
                     {kLaw, kLawField, 5, 4},
                     {kEco, kEconomy, 5, 3},
                     {kBoth, kLawField, 1, 2},
                     {kBoth, kEconomy, 1, 1}});
    ASSERT_EQ(main_.OpenFile(path.c_str()), QS_Success);
    ASSERT_EQ(user_.CreateUserDic(), QS_Success);
    sel_ = std::make_unique<QBunya>(&main_, &user_);
  }

  // Table 0 holds the current fields, table 1 the sentence being written, and tables 2 and 3 the
  // last and the last but one.
  std::vector<Field> Current() const { return Fields(sel_->GetTable(0)); }

  TempDir dir_;
  QBnyDic main_, user_;
  // Declared last and so destroyed first, because it holds pointers to main_ and user_.
  std::unique_ptr<QBunya> sel_;
};

TEST_F(BunyaSelect, SelectedWordsMergeIntoCurrentAndSentence) {
  EXPECT_EQ(sel_->SelectWord(kMed1), QS_Success);
  // A word without records is no error and changes nothing.
  EXPECT_EQ(sel_->SelectWord(kNone), QS_Success);
  EXPECT_EQ(sel_->SelectWord(kMed2), QS_Success);
  // The scores add up, 3 + 2 = 5, but the weight stays 6 and does not become 11.
  EXPECT_EQ(Current(), (std::vector<Field>{{kMedicine, 5, 6}}));
  EXPECT_EQ(Fields(sel_->GetTable(1)), Current());
  EXPECT_EQ(sel_->GetCurrentBunya(), kMedicine);
  // User entries merge too, after the main dictionary's.
  ASSERT_EQ(user_.AddData(kLaw, kMedicine, 2, 0), QS_Success);
  sel_->SelectWord(kLaw);
  // Law comes in with 5 from the main dictionary, then the user record lifts medicine from 5 to 7
  // and puts it first.
  EXPECT_EQ(Current(), (std::vector<Field>{{kMedicine, 7, 6}, {kLawField, 5, 4}}));
  EXPECT_EQ(sel_->SelectBunya(nullptr), QS_BadArgument);
  // A copy is merged, since merging changes the selector's own table. Doubling gives 14 and 10,
  // both still under the cap of 15.
  const QBnyTbl again = sel_->GetTable(0);
  EXPECT_EQ(sel_->SelectBunya(&again), QS_Success);
  EXPECT_EQ(Current(), (std::vector<Field>{{kMedicine, 14, 6}, {kLawField, 10, 4}}));
}

// After a break the current fields are those of the two sentences before it.
TEST_F(BunyaSelect, BreakKeepsTheTwoSentencesBefore) {
  sel_->SelectWord(kMed1);
  sel_->SelectWord(kMed2);  // sentence 1: medicine 5
  sel_->BreakBunya();
  EXPECT_EQ(Current(), (std::vector<Field>{{kMedicine, 5, 6}}));
  EXPECT_EQ(Fields(sel_->GetTable(1)), std::vector<Field>{});
  sel_->SelectWord(kLaw);  // sentence 2: law 5
  // Medicine still counts from the sentence before; at an equal 5 the field merged last goes
  // first.
  EXPECT_EQ(Current(), (std::vector<Field>{{kLawField, 5, 4}, {kMedicine, 5, 6}}));
  sel_->BreakBunya();
  // The sentence before last is merged first and the last one after it, which keeps law ahead at
  // equal scores.
  EXPECT_EQ(Current(), (std::vector<Field>{{kLawField, 5, 4}, {kMedicine, 5, 6}}));
  EXPECT_EQ(Fields(sel_->GetTable(2)), (std::vector<Field>{{kLawField, 5, 4}}));
  EXPECT_EQ(Fields(sel_->GetTable(3)), (std::vector<Field>{{kMedicine, 5, 6}}));
  sel_->SelectWord(kEco);  // sentence 3: economy 5
  sel_->BreakBunya();
  EXPECT_EQ(Current(), (std::vector<Field>{{kEconomy, 5, 3}, {kLawField, 5, 4}})) << "medicine is two sentences back";
  sel_->BreakBunya();  // an empty sentence
  // An empty sentence takes up a place too, so law drops out and only economy is left.
  EXPECT_EQ(Current(), (std::vector<Field>{{kEconomy, 5, 3}}));
  sel_->BreakBunya();
  EXPECT_EQ(Current(), std::vector<Field>{});
}

TEST_F(BunyaSelect, QueuedBreakIsMadeWhenTheQueueIsTaken) {
  EXPECT_EQ(sel_->PutQueue(kMed1), QS_Success);
  EXPECT_EQ(sel_->PutQueue(kMed2), QS_Success);
  // The break waits in the same queue as the words, so it falls between kMed2 and kEco when the
  // queue is taken.
  EXPECT_EQ(sel_->PutQueue(QBNY_BREAK), QS_Success);
  EXPECT_EQ(sel_->PutQueue(kEco), QS_Success);
  EXPECT_EQ(Current(), std::vector<Field>{}) << "nothing selected before the queue is taken";
  // Scoring takes the queue first.
  EXPECT_EQ(sel_->GetBunyaScore(kMed1), 6);
  EXPECT_EQ(Fields(sel_->GetTable(2)), (std::vector<Field>{{kMedicine, 5, 6}}));
  EXPECT_EQ(Fields(sel_->GetTable(1)), (std::vector<Field>{{kEconomy, 5, 3}}));
  // Medicine comes from the sentence before the break. Its 3 + 2 just reaches the default
  // requisite score of 5, which is why kMed1 scored 6 above.
  EXPECT_EQ(Current(), (std::vector<Field>{{kEconomy, 5, 3}, {kMedicine, 5, 6}}));
}

TEST_F(BunyaSelect, FieldScoreIsTheBestWeightAmongActiveFields) {
  const struct {
    const char *what;
    // Lowest score at which a field is active; a field exactly at it counts.
    uint16_t requisite;
    // The weights are 0 here, so a result above 0 cannot come from the current table.
    std::vector<Field> current;  // given through SelectBunya
    uint32_t word;
    // The highest weight the word has in an active field, or 0 if it has none. The last row gets 1
    // although its word has no record in either dictionary.
    uint16_t want;
  } cases[] = {
      {"active field", 5, {{kMedicine, 5, 0}}, kMed1, 6},
      {"best score below requisite", 5, {{kMedicine, 4, 0}}, kMed1, 0},
      {"no fields", 5, {}, kMed1, 0},
      {"lower requisite", 4, {{kMedicine, 4, 0}}, kMed2, 5},
      {"word outside the fields", 5, {{kMedicine, 9, 0}}, kLaw, 0},
      {"field below requisite not counted", 5, {{kMedicine, 9, 0}, {kLawField, 4, 0}}, kLaw, 0},
      {"second active field", 5, {{kMedicine, 9, 0}, {kLawField, 6, 0}}, kLaw, 4},
      {"best of the word's fields", 5, {{kLawField, 9, 0}, {kEconomy, 6, 0}}, kBoth, 2},
      {"word without entries", 1, {{kMedicine, 9, 0}}, kNone, 0},
      {"expert word default field", 5, {{QBNY_DEFAULT_FIELD, 5, 0}}, 0x03000990, 1},
  };
  for (const auto &c : cases) {
    // Without the reset the fields of earlier rows would add to this one.
    sel_->ResetBunya();
    ASSERT_EQ(sel_->SetRequisiteScore(c.requisite), QS_Success);
    QBnyTbl t = Table(c.current);
    sel_->SelectBunya(&t);
    EXPECT_EQ(sel_->GetBunyaScore(c.word), c.want) << c.what;
  }
}

TEST_F(BunyaSelect, UserWeightCountsWhenItIsHigher) {
  sel_->SetCurrentBunya(kEconomy);
  EXPECT_EQ(sel_->GetBunyaScore(kEco), 3);
  // The user weight 7 beats the 3 of the main dictionary; the learned score of 0 does not matter
  // for this.
  ASSERT_EQ(sel_->LearnWord(kEco, kEconomy, 0, 7), QS_Success);
  EXPECT_EQ(sel_->GetBunyaScore(kEco), 7);
  ASSERT_EQ(sel_->PutQueue(kMed1, kEconomy, 0, 2), QS_Success);
  // The main dictionary knows kMed1 under medicine only, so the 2 can come only from the queued
  // record.
  EXPECT_EQ(sel_->GetBunyaScore(kMed1), 2) << "the user dictionary's queue is added first";
  QBnyTbl t = Table({{kEconomy, 0, 5}, {kLawField, 0, 7}});
  // A table is scored by its own weights: economy is active and gives 5, while the 7 of law is
  // ignored.
  EXPECT_EQ(sel_->GetBunyaScore(&t), 5);
  // The cast picks the overload that takes a table.
  EXPECT_EQ(sel_->GetBunyaScore(static_cast<const QBnyTbl *>(nullptr)), 0);
  QBnyTbl found;
  EXPECT_EQ(sel_->SearchWord(kBoth, &found), QS_Success);
  EXPECT_EQ(Fields(found), (std::vector<Field>{{kLawField, 1, 2}, {kEconomy, 1, 1}}));
}

TEST_F(BunyaSelect, CurrentFieldsAndRequisiteScore) {
  for (uint16_t bad : {0, 16, 100}) EXPECT_EQ(sel_->SetRequisiteScore(bad), QS_Failed) << bad;
  // Refused values leave the default in place.
  EXPECT_EQ(sel_->GetRequisiteScore(), 5);
  EXPECT_EQ(sel_->SetRequisiteScore(15), QS_Success);
  EXPECT_EQ(sel_->SetRequisiteScore(3), QS_Success);

  sel_->SelectWord(kLaw);
  // The typed zero picks the overload for a single code; a plain 0 could also be taken as a null
  // pointer.
  EXPECT_EQ(sel_->SetCurrentBunya(uint16_t{0}), QS_Failed);
  EXPECT_EQ(Current(), std::vector<Field>{}) << "reset even so";
  EXPECT_EQ(sel_->SetCurrentBunya(kLawField), QS_Success);
  // A field set directly gets the requisite score, 3 at this point, so it is active at once.
  EXPECT_EQ(Current(), (std::vector<Field>{{kLawField, 3, 0}}));
  EXPECT_EQ(Fields(sel_->GetTable(1)), Current());

  const uint16_t codes[] = {7, 8, 7, 9, 0, 10};
  EXPECT_EQ(sel_->SetCurrentBunya(codes, 6), QS_Success);
  // The repeated 7 is neither listed twice nor added up, and neither 0 nor 10 comes through.
  EXPECT_EQ(Current(), (std::vector<Field>{{7, 3, 0}, {8, 3, 0}, {9, 3, 0}}));
  const uint16_t five[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(sel_->SetCurrentBunya(five, 5), QS_Success);
  uint16_t out[QBNY_MAXFIELD] = {};
  // A table holds four fields, so the fifth code is dropped.
  EXPECT_EQ(sel_->GetCurrentBunya(out), 4);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(sel_->SetCurrentBunya(nullptr, 3), QS_Failed);

  // Only fields at the requisite score are active.
  QBnyTbl t = Table({{20, 6, 0}, {21, 4, 0}, {22, 2, 0}});
  sel_->SelectBunya(&t);
  EXPECT_EQ(sel_->GetCurrentBunya(), 20);
  // With the requisite at 3, fields 20 and 21 are active and 22 is not. Codes 1 to 4 are gone
  // because the failed call with a null list has emptied the tables.
  EXPECT_EQ(sel_->GetCurrentBunya(out), 2);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 2), (std::vector<uint16_t>{20, 21}));
  sel_->SetRequisiteScore(7);
  // Raising the requisite score takes effect at once: the best field has 6, below 7.
  EXPECT_EQ(sel_->GetCurrentBunya(), 0);
  EXPECT_EQ(sel_->GetCurrentBunya(nullptr), 0);
  sel_->ResetBunya();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Fields(sel_->GetTable(i)), std::vector<Field>{}) << i;
}

TEST_F(BunyaSelect, QueuesFillAndClear) {
  for (int i = 0; i < QBNY_QUEUE; ++i) ASSERT_EQ(sel_->PutQueue(kMed1), QS_Success);
  EXPECT_EQ(sel_->PutQueue(kMed1), QS_Failed);
  // Records with field, score and weight go to the user dictionary's own queue, which still has
  // room when the selector's queue is full.
  ASSERT_EQ(sel_->PutQueue(kEco, kEconomy, 0, 1), QS_Success);
  EXPECT_EQ(sel_->ClearQueue(), QS_Success);
  // Clearing the selector's queue clears the user dictionary's queue with it.
  EXPECT_EQ(user_.QueueCount(), 0);
  EXPECT_EQ(sel_->GetQueue(), QS_Success);
  EXPECT_EQ(Current(), std::vector<Field>{});
  for (int i = 0; i < 3; ++i) sel_->PutQueue(kMed1);
  sel_->GetQueue();
  // The cleared queue takes words again, and only the three new ones count: 3 * 3 = 9.
  EXPECT_EQ(Current(), (std::vector<Field>{{kMedicine, 9, 6}}));
}

TEST(BunyaSelectAlone, WithoutDictionaries) {
  QBunya sel(nullptr, nullptr);
  QBnyTbl t;
  EXPECT_EQ(sel.SearchWord(0x01000010, &t), QS_NoDictionary);
  EXPECT_EQ(sel.LearnWord(0x01000010, 1, 1, 1), QS_NoDictionary);
  EXPECT_EQ(sel.PutQueue(0x01000010, 1, 1, 1), QS_NoDictionary);
  // Selecting does without dictionaries, unlike searching and learning, which report that there is
  // none.
  EXPECT_EQ(sel.SelectWord(0x01000010), QS_Success);
  EXPECT_EQ(sel.SetCurrentBunya(uint16_t{5}), QS_Success);
  EXPECT_EQ(sel.GetBunyaScore(0x01000010), 0);
  EXPECT_EQ(sel.ClearQueue(), QS_Success);
  // An empty main dictionary (nothing loaded) is no error for scoring either.
  QBnyDic empty;
  QBunya sel2(&empty, nullptr);
  sel2.SetCurrentBunya(uint16_t{5});
  EXPECT_EQ(sel2.GetBunyaScore(0x03000010), 0);
  // A dictionary object with nothing loaded gives QS_Failed, where a null pointer gave
  // QS_NoDictionary.
  EXPECT_EQ(sel2.SearchWord(0x01000010, &t), QS_Failed);
}

}  // namespace
