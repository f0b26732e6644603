// Usage contexts and fields of the result model: the contexts of the preceding clauses and
// of committed text, the following-text contexts with their usage examples, and what a
// committed conversion teaches the field selector.
#include <gtest/gtest.h>

#include <map>

#include "../../base/tests/dic_fixture.h"
#include "bunya_fixture.h"
#include "qelbunya.h"
#include "qeldicmgr.h"
#include "qelgi.h"
#include "qelsrcstr.h"
#include "result_fixture.h"

using namespace restest;

namespace t_convert_result_context_test {

// The clause gets a one-unit main word with the given id, enough for GetYorData to make a context
// from it. The code arrives in the context as m_nGroup and the link as m_nExtra, which lets a test
// recognise the clause a context came from.
QClsInf Ctx(uint16_t pos, uint32_t id, uint16_t cls = 0x30, uint16_t kaku = 1, uint16_t link = 0) {
  QClsInf c = Clause(pos, 1, u"あ", u"亜");
  c.m_Jri.m_nKind = 1;
  c.m_Jri.m_Main.m_nWordId = id;
  c.m_Jri.m_Main.m_nKeyLen = 1;
  c.m_Jri.m_nClass = cls;
  c.m_nKaku = kaku;
  c.m_nLink = link;
  return c;
}

std::vector<uint32_t> Ids(const QYorData *out, uint16_t n) {
  std::vector<uint32_t> ids;
  for (uint16_t i = 0; i < n; ++i) ids.push_back(out[i].m_nWordId);
  return ids;
}

TEST(ResultContext, PrecedingContextsNearestFirst) {
  auto r = NewResult();
  // Code and link both follow the clause number, so clause 3 gives group 3 and link 0x1000 | 3 <<
  // 8 = 0x1300.
  for (uint16_t i = 1; i <= 4; ++i) r->AddClsInf(Ctx(i, 0x01000000u + i, 0x30, i, static_cast<uint16_t>(0x1000 | i << 8)));
  // A chosen candidate stands in for its clause when contexts are collected: word, class and group
  // of clause 4 must come from here and not from the clause record.
  QCandInf chosen = Cand(u"選");
  chosen.m_Jri.m_Main.m_nWordId = 0x01000099;
  chosen.m_Jri.m_nClass = 0x31;
  chosen.m_nKaku = 7;
  r->SetSelInf(4, chosen);

  QYorData out[8];
  ASSERT_EQ(r->GetYorData(out, 2), 2);
  EXPECT_EQ(Ids(out, 2), (std::vector<uint32_t>{0x01000099, 0x01000003}));
  EXPECT_EQ(out[0].m_nClass, 0x31);
  EXPECT_EQ(out[0].m_nGroup, 7);
  EXPECT_EQ(out[0].m_nExtra, 0);  // a candidate carries no usage link
  EXPECT_EQ(out[1].m_nExtra, 0x1300);
  EXPECT_EQ(out[1].m_nGroup, 3);

  // Contexts are taken from the clauses before the cursor. With the cursor at clause 3 these are
  // clauses 2 and 1, so the limit of 8 is not reached.
  r->GoToCls(3);
  ASSERT_EQ(r->GetYorData(out, 8), 2);
  EXPECT_EQ(Ids(out, 2), (std::vector<uint32_t>{0x01000002, 0x01000001}));
  EXPECT_EQ(r->GetYorData(out, 0), 0);
}

TEST(ResultContext, ASentenceBreakEndsTheCollection) {
  auto r = NewResult();
  r->AddClsInf(Ctx(0, 0x01000001));
  // Class 0x68 marks the break. The walk runs backwards from clause 4, takes 4 and 3, and stops
  // without taking the break clause itself or anything before it.
  r->AddClsInf(Ctx(1, 0x01000002, 0x68));
  r->AddClsInf(Ctx(2, 0x01000003));
  r->AddClsInf(Ctx(3, 0x01000004));
  QYorData out[8];
  ASSERT_EQ(r->GetYorData(out, 8), 2);
  EXPECT_EQ(Ids(out, 2), (std::vector<uint32_t>{0x01000004, 0x01000003}));
}

TEST(ResultContext, ADemonstrativeTakesItsReferentBeyondTheLimit) {
  // With a limit of one context, the word before the demonstrative takes its place if its class is
  // 0x30. With class 0x50 it is no referent, and the demonstrative itself is returned.
  for (uint16_t referentClass : {uint16_t{0x30}, uint16_t{0x50}}) {
    auto r = NewResult();
    r->AddClsInf(Ctx(0, 0x01000123, referentClass, 1));
    r->AddClsInf(Ctx(1, 0x010C12F0, 0x30, 1));  // a demonstrative word
    QYorData out[2];
    ASSERT_EQ(r->GetYorData(out, 1), 1);
    EXPECT_EQ(out[0].m_nWordId, referentClass == 0x30 ? 0x01000123u : 0x010C12F0u);
  }
}

TEST(ResultContext, CommittedContextsContinueTheWalk) {
  auto r = NewResult();
  r->AddClsInf(Ctx(0, 0x01000001));
  r->AddClsInf(Ctx(1, 0x01000002));
  // Committing stores the contexts newest first, so index 0 is the last clause. An index at or
  // beyond the count gives a null pointer.
  r->SetYorData();
  ASSERT_EQ(r->GetFixCount(), 2);
  EXPECT_EQ(r->GetFixYorData(0)->m_nWordId, 0x01000002u);
  EXPECT_EQ(r->GetFixYorData(2), nullptr);
  // Clear(1) drops the clauses but keeps the committed contexts. The walk goes through the new
  // clause first and then goes on into the committed ones, 3, 2, 1.
  r->Clear(1);
  r->AddClsInf(Ctx(0, 0x01000003));
  QYorData out[8];
  ASSERT_EQ(r->GetYorData(out, 8), 3);
  EXPECT_EQ(Ids(out, 3), (std::vector<uint32_t>{0x01000003, 0x01000002, 0x01000001}));

  // Classes 0x65 and 0x66 end the walk through committed text.
  r = NewResult();
  r->AddClsInf(Ctx(0, 0x01000001));
  r->AddClsInf(Ctx(1, 0x01000002, 0x65));
  r->SetYorData();
  r->Clear(1);
  r->AddClsInf(Ctx(0, 0x01000003));
  // The newest committed context has class 0x65, so the walk ends before taking it, and the new
  // clause is the one context left.
  ASSERT_EQ(r->GetYorData(out, 8), 1);
}

TEST(ResultContext, CommittingKeepsTwoHundredContexts) {
  auto r = NewResult();
  // Three rounds of 90 make 270 contexts, of which the oldest 70 fall out. Index 0 holds the last
  // id of round 2, 289. Rounds 2 and 1 fill indexes 0 to 179, and the remaining 20 come from round
  // 0, ids 89 down to 70.
  for (int round = 0; round < 3; ++round) {
    r->Clear(1);
    for (uint16_t i = 0; i < 90; ++i) r->AddClsInf(Ctx(i, 0x01000000u + round * 100u + i));
    r->SetYorData();
  }
  EXPECT_EQ(r->GetFixCount(), 200);
  EXPECT_EQ(r->GetFixYorData(0)->m_nWordId, 0x01000000u + 289u);
  EXPECT_EQ(r->GetFixYorData(199)->m_nWordId, 0x01000000u + 70u);
}

TEST(ResultContext, WordOffsetLengthAndConcepts) {
  // The key is split into a leading part of 1, a main word of 2 and a trailing word of 3 units.
  // For the trailing word the offset is therefore 1 + 2 = 3 and the length is 3.
  QClsInf c = Clause(0, 6, u"あいうえおか", u"亜");
  c.m_Jri.m_nKind = 7;
  c.m_Jri.m_Pre.m_nKeyLen = 1;
  c.m_Jri.m_Main.m_nKeyLen = 2;
  c.m_Jri.m_Main.m_nWordId = 0x01000010;
  c.m_Jri.m_Post.m_nKeyLen = 3;
  c.m_Jri.m_Post.m_nWordId = 0x01000020;
  c.m_Jri.m_nClass = 0x5F;
  c.m_nLink = 0x1200;
  QYorData y;
  ASSERT_EQ(c.GetYorData(&y), QS_Success);
  EXPECT_EQ(y.m_nWordId, 0x01000020u);  // the trailing word for kinds 7 and 8
  EXPECT_EQ(y.m_aFix[0], 3);
  EXPECT_EQ(y.m_aFix[1], 3);
  EXPECT_EQ(y.m_nExtra, 0x1200);
  EXPECT_EQ(c.GetYorData(nullptr), QS_BadArgument);
  EXPECT_EQ(c.CmpYorData(&y), 0);
  EXPECT_EQ(c.CmpYorData(nullptr), QS_BadArgument);
  // Changing the group alone is enough to make the comparison report a difference, although word,
  // offset, length and link still agree.
  y.m_nGroup = 5;
  EXPECT_EQ(c.CmpYorData(&y), 1);

  // Concepts of the first grammar entry of the clause's class (class 0x31 concept 7, class
  // 0x30 concept 9, in the grammar-information encoding).
  const uint8_t gi[] = {0x80 | 0x31, 0x80, 0x80, 0x80, 7, 0x80 | 0x30, 0x80, 0x80, 0x80, 9};
  // The bytes are written by hand, so they are parsed once on their own. A mistake in them then
  // fails here and not in the concept checks that rely on them.
  QGiTbl check(gi, sizeof gi);
  ASSERT_EQ(check.m_nCount, 2);
  ASSERT_EQ(check.m_Inf[1].m_nGaiNum, 1);
  ASSERT_EQ(check.m_Inf[1].m_nGainen[0], 9);
  QCandInf k;
  k.m_Jri.m_nKind = 1;
  k.m_Jri.m_nClass = 0x30;
  std::memcpy(k.m_aGI, gi, sizeof gi);
  k.m_nGiLen = sizeof gi;
  ASSERT_EQ(k.GetYorData(&y), QS_Success);
  EXPECT_EQ(y.m_nGainenCnt, 1);
  // Class 0x30 is the second entry, so the result must be 9. Taking simply the first entry of the
  // table would give 7.
  EXPECT_EQ(y.m_aGainen[0], 9);

  // Names without concepts: one concept by class.
  for (uint16_t cls = 0x41; cls <= 0x46; ++cls) {
    QCandInf n;
    n.m_Jri.m_nKind = 2;
    n.m_Jri.m_nClass = cls;
    n.GetYorData(&y);
    const uint16_t want[] = {4, 1, 2, 3, 2, 3};
    ASSERT_EQ(y.m_nGainenCnt, 1) << cls;
    EXPECT_EQ(y.m_aGainen[0], want[cls - 0x41]) << cls;
  }
  // The same class 0x42 gave concept 1 with kind 2 above. With kind 1 there is no default concept,
  // and the count in the reused record must go back to 0.
  QCandInf single;
  single.m_Jri.m_nKind = 1;
  single.m_Jri.m_nClass = 0x42;
  single.GetYorData(&y);
  EXPECT_EQ(y.m_nGainenCnt, 0);
}

// The stored class becomes 0x4E if the code is 18 and the notation is a word of half-width Latin
// letters. An accented letter counts as one, but the multiplication sign does not, and neither do
// full-width letters or kanji. Code 3 keeps class 0x30 even for ABC.
TEST(ResultContext, ALatinWordAtTheEndOfCommittedText) {
  struct Case {
    std::u16string notation;
    uint16_t group;
    uint16_t classAfter;
  } cases[] = {
      {u"ABC", 18, 0x4E}, {u"caf\u00E9", 18, 0x4E}, {u"ＡＢＣ", 18, 0x30},
      {u"2\u00D7", 18, 0x30}, {u"ABC", 3, 0x30},   {u"本", 18, 0x30},
  };
  for (const Case &c : cases) {
    auto r = NewResult();
    QClsInf cls = Ctx(0, 0x01000001, 0x30, c.group);
    cls.SetHyoki(W(c.notation));
    r->AddClsInf(cls);
    r->SetYorData();
    EXPECT_EQ(r->GetFixYorData(0)->m_nClass, c.classAfter) << static_cast<int>(c.notation[0]);
  }
}

TEST(ResultContext, CompareFixAgainstTheCommittedContexts) {
  auto r = NewResult();
  r->AddClsInf(Ctx(0, 0x01000001, 0x30, 3));
  r->AddClsInf(Ctx(1, 0x01000002, 0x30, 18));
  // Nothing has been committed yet, so the clauses count as different. After SetYorData they
  // agree, and changing one code from 18 to 19 makes them differ again.
  EXPECT_EQ(r->CompareFix(), 1);
  r->SetYorData();
  EXPECT_EQ(r->CompareFix(), 0);
  QClsInf c;
  r->GetClsInf(2, c);
  c.m_nKaku = 19;
  r->SetClsInf(2, c);
  EXPECT_EQ(r->CompareFix(), 1);
}

TEST(ResultContext, FollowingTextContextsWithoutAReading) {
  auto r = NewResult();
  r->AddClsInf(Ctx(0, 0x01000001));
  r->AddClsInf(Ctx(1, 0x01000002));
  r->AddClsInf(Ctx(2, 0x01000003));
  r->SetNextData(nullptr);
  const QYorData2 *next = nullptr;
  // Unlike the preceding contexts these run forward from the first clause. The limit of 2 leaves
  // out the third clause, and without a reading no usage examples are attached.
  ASSERT_EQ(r->GetNextData(&next, 2), 2);
  EXPECT_EQ(next[0].m_nWordId, 0x01000001u);
  EXPECT_EQ(next[1].m_nWordId, 0x01000002u);
  EXPECT_EQ(next[0].m_pYorei, nullptr);
  EXPECT_EQ(r->GetNextData(&next, 1), 1);

  r->Clear(1);
  r->AddClsInf(Ctx(0, 0x01000001, 0x68));
  r->AddClsInf(Ctx(1, 0x01000002));
  r->SetNextData(nullptr);
  EXPECT_EQ(r->GetNextData(&next, 2), 0);  // up to the first sentence break
  r->Clear(4);
  EXPECT_EQ(r->GetNextData(&next, 2), 0);
}

// One reading dictionary of whole records (kind 1): reading -> records.
class RecordDicMgr : public QDicMgrIf {
 public:
  RecordDicMgr() { SetStatus(QS_Success); }
  std::map<std::u16string, std::vector<Bytes>> dic;

  QELStatus SearchByYomi(uint16_t, QRecList &list, uint16_t) override {
    const std::u16string key(reinterpret_cast<const char16_t *>(list.GetKeyW()), list.GetKeyLen());
    QELStatus st = QS_NotFound;
    // Entries are added for every dictionary key that is a prefix of the search key, so ほんを finds
    // both ほ and ほん. The map is ordered, which puts the shorter prefix first.
    for (const auto &[k, recs] : dic) {
      if (k.size() > key.size() || key.compare(0, k.size(), k) != 0) continue;
      Bytes e = Entry(recs);
      if (list.AddDataW(1, static_cast<uint16_t>(k.size()), e.data(), static_cast<uint16_t>(e.size()))) return 1;
      // The search reports success as soon as one key has matched. It stays at not found if the
      // loop adds nothing.
      st = QS_Success;
    }
    return st;
  }
  QELStatus SearchByHyoki(uint16_t, QRecList &, uint16_t) override { return QS_NotFound; }
  QELStatus FindCheckByYomi(uint16_t, uint16_t, const uint16_t *, uint16_t) override { return QS_Success; }
  QELStatus FindCheckUserDic(uint16_t, const uint16_t *) override { return QS_Success; }
  QELStatus FindRecordsUserDic(QRecList &) override { return QS_NotFound; }
};

TEST(ResultContext, FollowingTextContextsCarryTheWordsUsageExamples) {
  RecordDicMgr mgr;
  // ほ: a word without examples; ほん: two homonyms, the second one (id 0x123) with a
  // collocation of a main-dictionary word.
  const Bytes collocation{0x00, 0x00, 0x01, 0x00, 0x04, 0x56};
  RecParts book;
  book.hyoki = Ucs(u"本");
  book.id = 0x123;
  book.flags = 1;
  book.grm = {0x21};
  book.items = Item(0x78, 1, collocation);
  mgr.dic[u"ほ"] = {Word(u"穂", 0x100)};
  mgr.dic[u"ほん"] = {Word(u"翻", 0x122), Record(book)};

  QSrcStr reading(&mgr, nullptr, 200);
  ASSERT_EQ(reading.GetStatus(), 0u);
  reading.SetStr(W(u"ほんを"), 0);

  auto r = NewResult();
  QClsInf c = Ctx(0, 0x01000123);
  // Ctx makes clauses of one source unit. The length has to be 2 here, so that the clause covers
  // ほん and its records are considered instead of those of ほ.
  c.m_nSrcLen = 2;
  r->AddClsInf(c);
  // This clause starts at を, for which the dictionary has no key, so its context comes without
  // examples.
  QClsInf wo = Ctx(2, 0x01000777);
  r->AddClsInf(wo);
  r->SetNextData(&reading);
  const QYorData2 *next = nullptr;
  ASSERT_EQ(r->GetNextData(&next, 2), 2);
  ASSERT_NE(next[0].m_pYorei, nullptr);
  ASSERT_NE(next[0].m_pYorei->m_pWord, nullptr);
  EXPECT_EQ(next[0].m_pYorei->m_pWord->m_nCount, 1);
  // The clause id 0x01000123 selects the record with id 0x123. The homonym 翻 under the same
  // reading carries no collocation, so a match here shows that the word was picked by id and not
  // by its place in the list.
  EXPECT_EQ(next[0].m_pYorei->CmpData(uint32_t{1}, uint32_t{0x01000456}), 1);
  EXPECT_EQ(next[1].m_pYorei, nullptr);  // no word of that id at the clause
}

class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two words are known to the main field dictionary, 0x01000010 in field 300 and 0x01000020 in
    // field 400. The user dictionary starts empty, so what a test finds there was learned during
    // that test.
    bunyatest::BuildMain(dir_.File("main.bdic"), {{0x01000010, 300, 6, 3}, {0x01000020, 400, 2, 5}});
    ASSERT_EQ(main_.OpenFile(dir_.File("main.bdic").c_str()), QS_Success);
    ASSERT_EQ(user_.CreateUserDic(), QS_Success);
  }
  std::vector<bunyatest::Field> Learned(uint32_t id) {
    // Learned entries are first counted in a queue, so GetQueue runs before the search looks for
    // them.
    user_.GetQueue();
    return bunyatest::Search(user_, id);
  }
  // The directory is declared before the dictionaries. Members are destroyed in reverse order, so
  // main_ goes before the directory that holds its file.
  bunyatest::TempDir dir_;
  QBnyDic main_, user_;
};

TEST_F(FieldTest, ChosenWordsLearnTheActiveField) {
  QResultStr r(&main_, &user_);
  r.GetBunya()->SetCurrentBunya(300);
  QClsInf c = Ctx(0, 0x01000010);
  r.AddClsInf(c);
  r.AddClsInf(Ctx(1, 0x01000040));
  QCandInf chosen = Cand(u"選");
  chosen.m_Jri.m_Main.m_nWordId = 0x01000030;
  r.SetSelInf(1, chosen);
  r.SetBunyaData();
  // Two clauses were converted but one entry is queued: the second clause has no chosen candidate
  // and teaches nothing. For the first clause the word learned is that of the candidate,
  // 0x01000030, not the 0x01000010 of the clause.
  EXPECT_EQ(user_.QueueCount(), 1);
  EXPECT_EQ(Learned(0x01000030), (std::vector<bunyatest::Field>{{300, 0, 3}}));
  // Field 300 is active, and the word listed under it scores. The word listed under field 400 gets
  // 0.
  EXPECT_EQ(r.GetBunyaScore(0x01000010), 3);
  EXPECT_EQ(r.GetBunyaScore(0x01000020), 0);
}

TEST_F(FieldTest, ANameLearnsTheFieldOfAWordThatFollows) {
  QResultStr r(&main_, &user_);
  QClsInf name = Ctx(0, 0x02000100, 0x42);
  name.m_nRight = 134;
  // The clause in between has a word that the field dictionary does not list. The search for a
  // field has to pass over it to reach the third clause.
  QClsInf mid = Ctx(1, 0x01000777);
  QClsInf field = Ctx(2, 0x01000020);
  field.m_nRight = 164;
  r.AddClsInf(name);
  r.AddClsInf(mid);
  r.AddClsInf(field);
  r.SetBunyaData();
  EXPECT_EQ(Learned(0x02000100), (std::vector<bunyatest::Field>{{400, 0, 2}}));

  // The word of the field before the name teaches nothing.
  QBnyDic fresh;
  ASSERT_EQ(fresh.CreateUserDic(), QS_Success);
  QResultStr r2(&main_, &fresh);
  r2.AddClsInf(field);
  r2.AddClsInf(name);
  r2.SetBunyaData();
  EXPECT_EQ(fresh.QueueCount(), 0);
}

TEST_F(FieldTest, EndingConversionsBreakOrResetTheFields) {
  QResultStr r(&main_, &user_);
  QBunya *b = r.GetBunya();
  b->SetCurrentBunya(300);
  r.Clear(4);  // nothing committed: one idle conversion
  EXPECT_EQ(r.GetIdleCount(), 1);
  EXPECT_EQ(b->GetCurrentBunya(), 300);
  // Idle conversions add up across calls to Clear. With the reset count in force here the first
  // one leaves field 300 active, and the second sets it to 0.
  r.Clear(4);  // the second reaches the reset count
  EXPECT_EQ(r.GetIdleCount(), 2);
  EXPECT_EQ(b->GetCurrentBunya(), 0);

  b->SetCurrentBunya(300);
  r.AddClsInf(Ctx(0, 0x01000010));
  r.SetYorData();
  // Committed text sets the idle count back to 0 and is itself dropped.
  r.Clear(5);  // committed text: a sentence break
  EXPECT_EQ(r.GetIdleCount(), 0);
  EXPECT_EQ(r.GetFixCount(), 0);
  EXPECT_EQ(b->GetTable(1).count, 0);  // the sentence table moved to the history
  EXPECT_EQ(b->GetTable(2).count, 1);

  b->SetCurrentBunya(300);
  r.AddClsInf(Ctx(0, 0x01000010, 0x68));
  r.SetYorData();
  r.Clear(5);  // committed text ending in a break already
  // Because the last committed clause has the break class 0x68, ending the conversion adds no
  // further break, and the sentence table keeps its entry instead of moving it to the history.
  EXPECT_EQ(b->GetTable(1).count, 1);

  // With the reset count lowered to 1, a single conversion without committed text is enough to
  // clear the field. The preceding Clear(5) had committed text, so counting starts from 0.
  r.SetBunyaResetCount(1);
  r.Clear(4);
  EXPECT_EQ(b->GetCurrentBunya(), 0);
}

}  // namespace
