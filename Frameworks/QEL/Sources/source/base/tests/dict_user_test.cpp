// User dictionary: words added through word trays are found by reading (exact, forward,
// all prefixes) and by notation after a close and reopen; duplicates, the record limit of a
// key, counters, clause boundaries, learning and word ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dict_fixture.h"
#include "qellrn.h"
#include "qelrec.h"
#include "qelwordtray.h"

using namespace dicttest;

namespace t_base_dict_user_test {

using Pair = std::pair<std::u16string, std::u16string>;  // key, notation

// (key, notation) of every record of a list; a null list is empty.
std::multiset<Pair> Pairs(QRecList *list) {
  std::multiset<Pair> out;
  if (!list) return out;
  for (QRecord *r = list->GetFirst(); r; r = r->GetNext())
    out.emplace(Field(r, QRI_Key, QRI_KeyLen), Field(r, QRI_Hyoki, QRI_HyokiLen));
  return out;
}

std::multiset<Pair> Search(QDictionary &dic, uint16_t kind, const std::u16string &key) {
  std::unique_ptr<QRecList> list(dic.FindRecords(kind, W(key)));
  return Pairs(list.get());
}

QELStatus AddWord(QUserDic &dic, const std::u16string &reading, const Bytes &rec, uint16_t type = 1) {
  QWordTray tray;
  QELStatus st = tray.SetRecord(W(reading), static_cast<int>(reading.size()), rec.data(), static_cast<int>(rec.size()));
  return st ? st : dic.AddWord(&tray, type);
}

QELStatus DelWord(QUserDic &dic, const std::u16string &reading, const Bytes &rec, uint16_t type = 1) {
  QWordTray tray;
  QELStatus st = tray.SetRecord(W(reading), static_cast<int>(reading.size()), rec.data(), static_cast<int>(rec.size()));
  return st ? st : dic.DelWord(&tray, type);
}

struct UserWord {
  std::u16string reading, notation;
  Bytes rec;
};

// n words over a small kana alphabet (so that readings share prefixes and keys hold several
// words), each with its own notation.
std::vector<UserWord> MakeWords(int n, uint32_t seed) {
  static const char16_t kana[] = u"あいうかきくさしすたちつ";
  std::mt19937 rng(seed);
  std::vector<UserWord> out;
  for (int i = 0; i < n; ++i) {
    UserWord w;
    int len = 1 + static_cast<int>(rng() % 5);
    for (int k = 0; k < len; ++k) w.reading += kana[rng() % 12];
    w.notation = {char16_t(0x4E00 + i % 700), char16_t(0x5E00 + i / 700), u'語'};
    w.rec = WordRecord(w.notation, 0x10 * uint32_t(i + 1), 1);
    out.push_back(std::move(w));
  }
  return out;
}

class UserDicTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QS_Success, BuildUserDic(m_path)); }
  std::unique_ptr<QUserDic> Open() {
    auto dic = std::make_unique<QUserDic>(m_path.c_str());
    EXPECT_EQ(0u, dic->GetStatus());
    return dic;
  }
  Dir m_dir;
  std::string m_path = m_dir.Path("user.dic");
};

TEST_F(UserDicTest, ThousandWordsAreFoundByReadingAndNotationAfterReopen) {
  std::vector<UserWord> words = MakeWords(1000, 7);
  {
    auto dic = Open();
    for (const UserWord &w : words) ASSERT_EQ(QS_Success, AddWord(*dic, w.reading, w.rec));
  }
  auto dic = Open();
  EXPECT_EQ(1000u, dic->CountRecord());
  EXPECT_EQ(1000u, dic->NlpCountRecord());
  EXPECT_EQ(1000u, dic->CountWord(1));

  std::multimap<std::u16string, std::u16string> byReading;
  for (const UserWord &w : words) byReading.emplace(w.reading, w.notation);
  auto expect = [&](auto pred) {
    std::multiset<Pair> out;
    for (auto &[r, n] : byReading)
      if (pred(r)) out.emplace(r, n);
    return out;
  };
  std::set<std::u16string> readings;
  for (const UserWord &w : words) readings.insert(w.reading);
  for (const std::u16string &r : readings) {
    SCOPED_TRACE(std::string(r.begin(), r.end()));
    EXPECT_EQ(expect([&](const std::u16string &k) { return k == r; }), Search(*dic, 1, r));
    // Every stored reading that is a prefix of a longer text.
    std::u16string text = r + u"ん";
    EXPECT_EQ(expect([&](const std::u16string &k) { return text.compare(0, k.size(), k) == 0; }),
              Search(*dic, 3, text));
  }
  for (const char16_t *p : {u"あ", u"か", u"さい", u"つつ", u"ちかう"}) {
    std::u16string prefix = p;
    EXPECT_EQ(expect([&](const std::u16string &k) { return k.compare(0, prefix.size(), prefix) == 0; }),
              Search(*dic, 2, prefix));
  }
  // The notation index answers the reading of each word.
  for (const UserWord &w : words) {
    std::unique_ptr<QRecList> list(dic->FindRecords(0x8001, W(w.notation)));
    ASSERT_TRUE(list);
    ASSERT_EQ(1u, list->GetCount());
    QRecord *r = list->GetFirst();
    EXPECT_EQ(w.reading, Field(r, QRI_Yomi, QRI_YomiLen));
    EXPECT_EQ(w.notation, Field(r, QRI_Key, QRI_KeyLen));
    EXPECT_TRUE(r->IsNlpRecord());
  }
  // A forward search of the notation index.
  std::multiset<Pair> fwd = Search(*dic, 0x8002, u"\u4E00");
  EXPECT_EQ(2u, fwd.size());  // 一 opens the notations of words 0 and 700
}

TEST_F(UserDicTest, DuplicatesAndTheRecordLimitOfAKey) {
  auto dic = Open();
  Bytes rec = WordRecord(u"漢字", 0x10);
  ASSERT_EQ(QS_Success, AddWord(*dic, u"かんじ", rec));
  EXPECT_EQ(QS_Duplicate, AddWord(*dic, u"かんじ", rec));
  // Another id or another comment does not make another word.
  EXPECT_EQ(QS_Duplicate, AddWord(*dic, u"かんじ", WordRecord(u"漢字", 0x20)));
  EXPECT_EQ(QS_Duplicate, AddWord(*dic, u"かんじ", WordRecord(u"漢字", 0x30, 1, 0x21, CommentItem(u"注"))));
  EXPECT_EQ(1u, dic->CountRecord());

  // One key takes 255 records; the 256th is refused.
  for (int i = 1; i < 255; ++i) {
    std::u16string n = {char16_t(0x4E00 + i), char16_t(0x4E00 + i / 7)};
    ASSERT_EQ(QS_Success, AddWord(*dic, u"かんじ", WordRecord(n, 0x100 + 0x10 * i))) << i;
  }
  EXPECT_EQ(QS_TooManyRecords, AddWord(*dic, u"かんじ", WordRecord(u"最後", 0x9000)));
  dic.reset();
  dic = Open();
  EXPECT_EQ(255u, Search(*dic, 1, u"かんじ").size());
  EXPECT_EQ(0u, Search(*dic, 0x8001, u"最後").size());
}

TEST_F(UserDicTest, DeletionLeavesBothIndexesAndCountersConsistent) {
  auto dic = Open();
  Bytes a = WordRecord(u"愛", 0x10), b = WordRecord(u"藍", 0x20);
  ASSERT_EQ(QS_Success, AddWord(*dic, u"あい", a));
  ASSERT_EQ(QS_Success, AddWord(*dic, u"あい", b, 4));
  EXPECT_EQ(1u, dic->CountWord(1));
  EXPECT_EQ(1u, dic->CountWord(4));
  // The stored record is found whatever id the caller's copy carries.
  ASSERT_EQ(QS_Success, DelWord(*dic, u"あい", WordRecord(u"愛", 0x777)));
  EXPECT_EQ(QS_NotFound, DelWord(*dic, u"あい", a));
  dic.reset();
  dic = Open();
  EXPECT_EQ((std::multiset<Pair>{{u"あい", u"藍"}}), Search(*dic, 1, u"あい"));
  EXPECT_TRUE(Search(*dic, 0x8001, u"愛").empty());
  EXPECT_EQ(1u, Search(*dic, 0x8001, u"藍").size());
  EXPECT_EQ(0u, dic->CountWord(1));
  EXPECT_EQ(1u, dic->CountWord(4));
  ASSERT_EQ(QS_Success, DelWord(*dic, u"あい", b, 4));
  EXPECT_EQ(0u, dic->CountWord(0x105));
  EXPECT_EQ(0u, dic->CountRecord());
  EXPECT_EQ(0u, dic->NlpCountRecord());
  EXPECT_EQ(QS_Success, dic->CheckIndex());
}

TEST_F(UserDicTest, CountersBoundariesAndWordIdsSurviveReopen) {
  {
    auto dic = Open();
    EXPECT_EQ(0x2000010u, dic->GetCurrentID());
    ASSERT_EQ(QS_Success, AddWord(*dic, u"かな", WordRecord(u"仮名", dic->GetCurrentID() & 0xFFFFFF), 1));
    ASSERT_EQ(QS_Success, AddWord(*dic, u"かな", WordRecord(u"カナ", dic->GetCurrentID() & 0xFFFFFF), 8));
    EXPECT_EQ(0x2000030u, dic->GetCurrentID());
    // The boundary after two characters of a five-character reading.
    ASSERT_EQ(QS_Success, dic->LearnKugiri(W(u"わたしは"), 4, 3));
    EXPECT_EQ(1u, dic->CountWord(0x100));
    EXPECT_EQ(3u, dic->CountWord(0x105));
  }
  auto dic = Open();
  EXPECT_EQ(1u, dic->CountWord(1));
  EXPECT_EQ(1u, dic->CountWord(4));
  EXPECT_EQ(1u, dic->CountWord(0x100));
  EXPECT_EQ(0x2000040u, dic->GetCurrentID());  // the boundary record took an id too
  std::unique_ptr<QRecList> list(dic->FindRecords(1, W(u"わたしは")));
  ASSERT_TRUE(list);
  EXPECT_EQ(3, list->GetKugiri().m_nPos);
  EXPECT_EQ(0u, list->GetCount());
  // A new boundary replaces the old one under the shorter prefixes and is stored under the
  // text; the old one under the full text is removed first as well.
  ASSERT_EQ(QS_Success, dic->LearnKugiri(W(u"わたしはね"), 5, 4));
  ASSERT_EQ(QS_Success, dic->LearnKugiri(W(u"わたしは"), 4, 2));
  list.reset(dic->FindRecords(1, W(u"わたしは")));
  ASSERT_TRUE(list);
  EXPECT_EQ(2, list->GetKugiri().m_nPos);
  EXPECT_EQ(2u, dic->CountWord(0x100));
  // Boundary records stay out of the notation index.
  EXPECT_EQ(2u, dic->NlpCountRecord());
}

TEST_F(UserDicTest, LearnKugiriRefusals) {
  auto dic = Open();
  EXPECT_EQ(QS_Failed, dic->LearnKugiri(W(u"あいう"), 3, 65));
  EXPECT_EQ(QS_Failed, dic->LearnKugiri(W(u"あいう"), 3, 0));
  EXPECT_EQ(QS_Failed, dic->LearnKugiri(nullptr, 3, 1));
  EXPECT_EQ(QS_NoReading, dic->LearnKugiri(W(u"あい。う"), 4, 1));
  EXPECT_EQ(QS_NoReading, dic->LearnKugiri(W(u"ーあい"), 3, 1));
  // A boundary at or past the stored length stores nothing.
  EXPECT_EQ(QS_Success, dic->LearnKugiri(W(u"あい"), 2, 2));
  EXPECT_EQ(0u, dic->CountWord(0x100));
  // A 70-character text: the boundary goes under its first 64 characters.
  std::u16string text(70, u'か');
  ASSERT_EQ(QS_Success, dic->LearnKugiri(W(text), 70, 10));
  std::unique_ptr<QRecList> list(dic->FindRecords(1, W(text.substr(0, 64))));
  ASSERT_TRUE(list);
  EXPECT_EQ(10, list->GetKugiri().m_nPos);
  // An old boundary cleared on the way to a refusal: the header write answers.
  ASSERT_EQ(QS_Success, dic->LearnKugiri(W(u"かき"), 2, 1));
  EXPECT_EQ(2u, dic->CountWord(0x100));
  EXPECT_EQ(QS_Success, dic->LearnKugiri(W(u"かき。"), 3, 1));
  EXPECT_EQ(1u, dic->CountWord(0x100));
}

TEST_F(UserDicTest, WordIdsAreRefusedOnceExhausted) {
  auto dic = Open();
  uint32_t id = 0;
  ASSERT_EQ(QS_Success, dic->GetNewWordID(&id));
  EXPECT_EQ(0x2000010u, id);
  uint32_t reg = 0xFFFFE;
  ASSERT_EQ(QS_Success, dic->SetProperty(QDP_RegCount, &reg, 4));
  ASSERT_EQ(QS_Success, dic->GetNewWordID(&id));
  EXPECT_EQ(0x2FFFFF0u, id);
  ASSERT_EQ(QS_Success, AddWord(*dic, u"さいご", WordRecord(u"最後", id & 0xFFFFFF)));
  EXPECT_EQ(0x2000000u, dic->GetCurrentID());
  EXPECT_EQ(QS_NoRoom, dic->GetNewWordID(&id));
  EXPECT_EQ(0u, id);
  // Boundary learning goes on.
  EXPECT_EQ(QS_Success, dic->LearnKugiri(W(u"あいう"), 3, 1));
  dic.reset();
  dic = Open();
  EXPECT_EQ(QS_NoRoom, dic->GetNewWordID(&id));
}

TEST_F(UserDicTest, LearningAreaKeepsPrioritiesAcrossReopen) {
  {
    auto dic = Open();
    ASSERT_TRUE(dic->GetLrnMgr());
    QLrnInf a(10, 0x2000010), b(10, 0x2000020);
    ASSERT_EQ(QS_Success, dic->LearnWord(&a));
    ASSERT_EQ(QS_Success, dic->LearnWord(&b));
    EXPECT_EQ(QS_NotImplemented, dic->ClearLearn(1));
  }
  auto dic = Open();
  EXPECT_EQ(1u, dic->GetPriority(10, 0x2000010));
  EXPECT_EQ(2u, dic->GetPriority(10, 0x2000020));
  EXPECT_EQ(0u, dic->GetPriority(11, 0x2000020));
  ASSERT_EQ(QS_Success, dic->ClearLearn(0));
  EXPECT_EQ(0u, dic->GetPriority(10, 0x2000010));
}

TEST_F(UserDicTest, NotationPassFailureIsReportedAndUndone) {
  auto dic = Open();
  // A notation longer than the notation index's key maximum goes in under its cut form.
  std::u16string longNote(100, u'長');
  ASSERT_EQ(QS_Success, AddWord(*dic, u"ながい", WordRecord(longNote, 0x10)));
  EXPECT_EQ(1u, Search(*dic, 0x8001, longNote.substr(0, 64)).size());
  // Fill one notation key of the notation index to its limit: the reading pass of the next
  // word with that notation succeeds, the notation pass answers 221, and the word is taken
  // back out of the reading index.
  for (int i = 0; i < 255; ++i) {
    std::u16string reading = {u'か', char16_t(u'ぁ' + i % 80), char16_t(u'ぁ' + i / 80)};
    ASSERT_EQ(QS_Success, AddWord(*dic, reading, WordRecord(u"同", 0x100 + 0x10 * i))) << i;
  }
  EXPECT_EQ(QS_TooManyRecords, AddWord(*dic, u"どう", WordRecord(u"同", 0x9990)));
  EXPECT_TRUE(Search(*dic, 1, u"どう").empty());
  EXPECT_EQ(256u, dic->CountRecord());
  EXPECT_EQ(256u, dic->NlpCountRecord());
}

TEST(UserDicIds, CurrentIdFormula) {
  Dir dir;
  std::string path = dir.Path("u.dic");
  ASSERT_EQ(QS_Success, BuildUserDic(path));
  QUserDic dic(path.c_str());
  const struct {
    uint32_t reg, id;
  } cases[] = {{0, 0x2000010}, {1, 0x2000020}, {0xFFFFE, 0x2FFFFF0}, {0xFFFFF, 0x2000000}, {0x100000, 0x2000010}};
  for (auto c : cases) {
    ASSERT_EQ(QS_Success, dic.SetProperty(QDP_RegCount, &c.reg, 4));
    EXPECT_EQ(c.id, dic.GetCurrentID()) << c.reg;
  }
}

}  // namespace
