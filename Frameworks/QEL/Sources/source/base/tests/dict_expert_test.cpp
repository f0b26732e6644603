// Expert dictionaries (trie and sequence store) through the dictionary object: searches of
// every kind, read-only refusals, registration and elimination by record, and the old
// records of a key surviving a failed update.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dict_fixture.h"
#include "file_testdir.h"
#include "qelfault.h"
#include "qelrec.h"
#include "crash_sample.h"

using namespace dicttest;

namespace t_base_dict_expert_test {

// Each test builds a small dictionary in its own temporary folder, opens it through QDictionary
// and compares the word ids found with fixed sets. The parameterized tests run once on each body
// store, and the tests after them cover opening, identities and raw area access. Results go
// through Find and Ids, which reduce a record list to a set of ids, so order and repeats are lost
// and tests of order look at the list itself. Tests that change a file close the dictionary and
// open it again, so that they judge what reached the file.
std::set<uint32_t> Ids(QRecList *list) {
  std::set<uint32_t> out;
  for (QRecord *r = list ? list->GetFirst() : nullptr; r; r = r->GetNext()) out.insert(r->GetWordId() & 0xFFFFFF);
  return out;
}

// Takes ownership of the returned list and frees it once the ids are copied. A null result becomes
// an empty set, so a caller that needs the reason must read GetStatus afterwards.
std::set<uint32_t> Find(QDictionary &dic, uint16_t kind, const std::u16string &key) {
  std::unique_ptr<QRecList> list(dic.FindRecords(kind, W(key)));
  return Ids(list.get());
}

// Seven keys with eight records, since あい holds two. Some readings begin with others (あい and あいて,
// かき and かきね, き and きーぼーど), which is what tells the search kinds apart. The counts and id sets in
// the tests depend on this list.
std::vector<Word> ExpertWords() {
  return {{u"あい", u"愛", 0x10},  {u"あい", u"藍", 0x20},  {u"あいて", u"相手", 0x30},
          {u"あお", u"青", 0x40},  {u"かき", u"柿", 0x50},  {u"かきね", u"垣根", 0x60},
          {u"き", u"木", 0x70},    {u"きーぼーど", u"キーボード", 0x80}};
}

// Both body stores of an expert dictionary: trie (key code 7) and sequence store (0).
class ExpertTest : public ::testing::TestWithParam<uint8_t> {
 protected:
  // Builds a fresh file for each test, so changes made by one test can't reach another.
  void SetUp() override { ASSERT_EQ(QS_Success, BuildDic(m_path, QDT_Expert, GetParam(), ExpertWords())); }
  // Must stay declared before m_path, whose initializer calls it.
  Dir m_dir;
  std::string m_path = m_dir.Path("expert.dic");
};

TEST_P(ExpertTest, SearchKinds) {
  QDictionary dic(m_path.c_str());
  ASSERT_EQ(0u, dic.GetStatus());
  EXPECT_EQ(2, dic.GetAcMode());
  EXPECT_EQ((std::set<uint32_t>{0x10, 0x20}), Find(dic, 1, u"あい"));
  EXPECT_EQ((std::set<uint32_t>{0x10, 0x20, 0x30}), Find(dic, 2, u"あい"));
  // Kind 3 finds keys that the reading begins with: かきねだ gives かき (0x50) and かきね (0x60), but not
  // き, because the match starts at the first character.
  EXPECT_EQ((std::set<uint32_t>{0x50, 0x60}), Find(dic, 3, u"かきねだ"));
  // あ begins three keys but is none itself, so the exact search finds nothing.
  EXPECT_TRUE(Find(dic, 1, u"あ").empty());
  EXPECT_EQ(uint32_t(QS_NotFound), dic.GetStatus());
  // Prefix order: longest key first.
  std::unique_ptr<QRecList> list(dic.FindRecords(3, W(u"あいてに")));
  ASSERT_TRUE(list);
  // Three characters means あいて comes before あい, an order that the id sets can't show.
  EXPECT_EQ(3, list->GetFirst()->GetKeyLen());
  // The ordered walk: first key, next and previous.
  list.reset(dic.FindRecords(6, W(u"")));
  // Kind 6 accepts the empty key that kind 1 refuses below, as it starts from the first key
  // whatever the reading.
  ASSERT_TRUE(list);
  EXPECT_EQ((std::set<uint32_t>{0x10, 0x20}), Ids(list.get()));
  EXPECT_EQ((std::set<uint32_t>{0x30}), Find(dic, 7, u"あい"));
  // The step back from あお lands on あいて, just as the step forward from あい does.
  EXPECT_EQ((std::set<uint32_t>{0x30}), Find(dic, 8, u"あお"));
  // Kinds outside the table, and an empty key for a kind that needs one.
  EXPECT_EQ(nullptr, dic.FindRecords(9, W(u"あい")));
  EXPECT_EQ(uint32_t(QS_BadMode), dic.GetStatus());
  EXPECT_EQ(nullptr, dic.FindRecords(1, W(u"")));
  EXPECT_EQ(uint32_t(QS_Failed), dic.GetStatus());
  // Byte keys: on the trie only kinds 1 to 3.
  const uint8_t none[] = {0};
  EXPECT_EQ(nullptr, dic.FindRecords(1, none));
  EXPECT_EQ(uint32_t(QS_BadArgument), dic.GetStatus());
  // KeyBytes gives no terminator, so a zero is added to mark the end of the byte key. Code 0
  // serves both stores because KeyBytes encodes 0 and 7 alike.
  Bytes key = KeyBytes(u"かき", 0);
  key.push_back(0);
  list.reset(dic.FindRecords(1, key.data()));
  ASSERT_TRUE(list);
  EXPECT_EQ((std::set<uint32_t>{0x50}), Ids(list.get()));
  // The list gives the key back as wide characters even though the search was made with bytes.
  EXPECT_EQ(std::u16string(u"かき"), S(list->GetKeyW(), list->GetKeyLen()));
  if (GetParam() == QKC_TRIE_YMS) {
    EXPECT_EQ(nullptr, dic.FindRecords(6, key.data()));
    EXPECT_EQ(uint32_t(QS_BadMode), dic.GetStatus());
  }
  // The prefix check: a longer key begins with the reading.
  EXPECT_EQ(QS_LongerKey, dic.FindCheck(3, W(u"きー")));
  EXPECT_EQ(QS_BadArgument, dic.FindCheck(1, W(u"きー")));
  // A search through the caller's list.
  QRecList mine;
  // The list carries the kind and reading in and the records out. あいて matches itself and あい, hence
  // three ids.
  ASSERT_EQ(QS_Success, mine.Initialize(3, W(u"あいて"), 3));
  EXPECT_EQ(QS_Success, dic.FindRecords(&mine));
  EXPECT_EQ((std::set<uint32_t>{0x10, 0x20, 0x30}), Ids(&mine));
  // Counters.
  EXPECT_EQ(7u, dic.CountKey());
  EXPECT_EQ(8u, dic.CountRecord());
}

TEST_P(ExpertTest, ReadOnlyIdentityRefusesEveryChange) {
  // The identity belongs to the caller, who may change its mode before opening a dictionary with
  // it.
  QDictId *id = QDictList::MakeDictID(m_path.c_str());
  ASSERT_TRUE(id);
  EXPECT_EQ(QDT_Expert, id->GetType());
  EXPECT_EQ(2, id->GetAcMode());
  id->SetAcMode(1);
  QDictionary dic(id);
  // Deleted while the dictionary is still in use, so the dictionary must not depend on the
  // caller's identity after construction.
  delete id;
  ASSERT_EQ(0u, dic.GetStatus());
  EXPECT_EQ(1, dic.GetAcMode());
  // A well-formed record, new to the key, so that the refusals come from the mode and not from the
  // data.
  Bytes rec = WordRecord(u"新", 0x90);
  EXPECT_EQ(QS_ReadOnly, dic.AddRecord(W(u"あい"), rec.data(), int(rec.size())));
  EXPECT_EQ(QS_ReadOnly, dic.DeleteRecord(W(u"あい"), rec.data(), int(rec.size())));
  EXPECT_EQ(QS_ReadOnly, dic.DeleteRecords(W(u"あい")));
  EXPECT_EQ(QS_ReadOnly, dic.AddRecords(W(u"あい"), rec.data(), int(rec.size())));
  EXPECT_EQ(QS_ReadOnly, dic.SetProperty(QDP_Name, "x", 1));
  EXPECT_EQ((std::set<uint32_t>{0x10, 0x20}), Find(dic, 1, u"あい"));
  EXPECT_EQ(1, dic.IsMatch(m_path.c_str()));
}

TEST_P(ExpertTest, RegistrationAndElimination) {
  {
    QDictionary dic(m_path.c_str());
    ASSERT_EQ(0u, dic.GetStatus());
    Bytes rec = WordRecord(u"新", 0x90);
    // The bulk form puts a length before each record, as BuildDic does. It works during creation
    // but is refused on this opened dictionary.
    Bytes data{uint8_t(rec.size())};
    data.insert(data.end(), rec.begin(), rec.end());
    EXPECT_EQ(QS_NotSupported, dic.AddRecords(W(u"あい"), data.data(), int(data.size())));
    ASSERT_EQ(QS_Success, dic.AddRecord(W(u"あい"), rec.data(), int(rec.size())));
    EXPECT_EQ(QS_Duplicate, dic.AddRecord(W(u"あい"), rec.data(), int(rec.size())));
    // The same record is accepted under another key, so duplicates are judged within one key.
    ASSERT_EQ(QS_Success, dic.AddRecord(W(u"さくら"), rec.data(), int(rec.size())));
    // Rebuilds the stored record with the default flags and grammar byte of Word, because
    // elimination is by record and not by id.
    Bytes ai = WordRecord(u"愛", 0x10, 1, 0x21);
    ASSERT_EQ(QS_Success, dic.DeleteRecord(W(u"あい"), ai.data(), int(ai.size())));
    // The key still holds 藍 and 新 here, so it is the record that is not found.
    EXPECT_EQ(QS_NotFound, dic.DeleteRecord(W(u"あい"), ai.data(), int(ai.size())));
    ASSERT_EQ(QS_Success, dic.DeleteRecords(W(u"かきね")));
    // The key code and block size of an opened dictionary stay.
    uint8_t code = 5;
    EXPECT_EQ(QS_NotSupported, dic.SetProperty(QDP_KeyCode, &code, 1));
  }
  QDictionary dic(m_path.c_str());
  ASSERT_EQ(0u, dic.GetStatus());
  // From 0x10 and 0x20, adding 0x90 and removing 0x10 leaves 0x20 and 0x90.
  EXPECT_EQ((std::set<uint32_t>{0x20, 0x90}), Find(dic, 1, u"あい"));
  EXPECT_EQ((std::set<uint32_t>{0x90}), Find(dic, 1, u"さくら"));
  EXPECT_TRUE(Find(dic, 1, u"かきね").empty());
  // Last record of a key: the key goes.
  Bytes rec = WordRecord(u"新", 0x90);
  ASSERT_EQ(QS_Success, dic.DeleteRecord(W(u"さくら"), rec.data(), int(rec.size())));
  EXPECT_TRUE(Find(dic, 1, u"さくら").empty());
  // Seven keys at the start, plus さくら, minus かきね, minus さくら again, gives six.
  EXPECT_EQ(6u, dic.CountKey());
}

// Every write of an update fails in turn: the key's records from before stay.
TEST_P(ExpertTest, FailedUpdateKeepsTheOldRecords) {
  Bytes rec = WordRecord(u"新", 0x90), ai = WordRecord(u"愛", 0x10, 1, 0x21);
  const std::string work = m_dir.Path("work.dic");
  const Bytes original = ReadFile(m_path);
  // Runs the update once without a fault to learn how many writes it makes. The scope opens after
  // the dictionary, and the count is read before either is destroyed, so writes made on closing
  // are left out.
  auto count = [&](auto op) {
    WriteFile(work, original);
    QDictionary dic(work.c_str());
    QFaultScope scope;
    EXPECT_EQ(QS_Success, op(dic));
    return QFaultCalls(QFaultWrite);
  };
  auto add = [&](QDictionary &d) { return d.AddRecord(W(u"あい"), rec.data(), int(rec.size())); };
  auto del = [&](QDictionary &d) { return d.DeleteRecord(W(u"あい"), ai.data(), int(ai.size())); };
  for (int which = 0; which < 2; ++which) {
    const uint32_t writes = which ? count(del) : count(add);
    // With no writes there would be no failure to provoke, and the test would prove nothing.
    ASSERT_GT(writes, 0u);
    for (uint32_t k : ZvCrashPointSample(writes)) {
      // Each round starts from the original bytes, since the failed update before it may have left
      // the file changed.
      WriteFile(work, original);
      {
        QDictionary dic(work.c_str());
        ASSERT_EQ(0u, dic.GetStatus());
        // Declared after the dictionary and so destroyed first: the dictionary closes when the
        // scope has already ended.
        QFaultScope scope;
        QFaultArm(QFaultWrite, k);
        QELStatus st = which ? del(dic) : add(dic);
        EXPECT_NE(QS_Success, st) << k;
      }
      QDictionary dic(work.c_str());
      ASSERT_EQ(0u, dic.GetStatus()) << k;
      std::set<uint32_t> ids = Find(dic, 1, u"あい");
      // Neither update touches 0x20, so it must survive both.
      EXPECT_TRUE(ids.count(0x20)) << which << " " << k;
      // Only a failed addition must keep 0x10. After a failed elimination the record may be there
      // or gone.
      if (!which) {
        EXPECT_TRUE(ids.count(0x10)) << k;
      }
      // A neighbouring key must come through unharmed as well.
      EXPECT_EQ((std::set<uint32_t>{0x30}), Find(dic, 1, u"あいて")) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ExpertTest, ::testing::Values(QKC_TRIE_YMS, QKC_YMS),
                         [](const auto &info) { return info.param == QKC_TRIE_YMS ? "Trie" : "Sequence"; });

TEST(DictOpen, FilesThatAreNoDictionary) {
  Dir dir;
  const std::string path = dir.Path("x.dic");
  Bytes junk(4096, 0);
  // Copies the 11 characters without their terminator. The zeros after them must still make the
  // open fail.
  std::memcpy(junk.data(), "$OXTA_XDIC$", 11);
  WriteFile(path, junk);
  QDictionary dic(path.c_str());
  EXPECT_EQ(uint32_t(QS_NotReady), dic.GetStatus());
  EXPECT_EQ(nullptr, QDictList::MakeDictID(path.c_str()));
  EXPECT_EQ(nullptr, QDictList::MakeDictID(dir.Path("missing").c_str()));
  QDictionary missing(dir.Path("missing").c_str());
  EXPECT_EQ(uint32_t(QS_NotReady), missing.GetStatus());
  EXPECT_EQ(nullptr, missing.FindRecords(1, W(u"あ")));
  // The search on an unopened dictionary replaces the earlier QS_NotReady, so the status tells of
  // the last call.
  EXPECT_EQ(uint32_t(QS_Failed), missing.GetStatus());
  EXPECT_EQ(0xFFFFFFFFu, missing.CountKey());
  // A body end past the end of the file.
  ASSERT_EQ(QS_Success, BuildDic(path, QDT_Expert, QKC_TRIE_YMS, ExpertWords()));
  Bytes file = ReadFile(path);
  // The header keeps the body end at offset 188, high byte first: bytes 00 00 12 34 mean 0x1234.
  // Cutting the file 100 bytes before that point makes the header promise more than is there.
  const size_t bodyEnd = size_t(file[188]) << 24 | size_t(file[189]) << 16 | size_t(file[190]) << 8 | file[191];
  file.resize(bodyEnd - 100);
  WriteFile(path, file);
  QDictionary cut(path.c_str());
  EXPECT_EQ(uint32_t(QS_NotReady), cut.GetStatus());
}

TEST(DictOpen, ReadOnlyFileOpensReadOnly) {
  if (IsRoot()) GTEST_SKIP() << "root writes read-only files";
  Dir dir;
  const std::string path = dir.Path("e.dic");
  ASSERT_EQ(QS_Success, BuildDic(path, QDT_Expert, QKC_TRIE_YMS, ExpertWords()));
  // The owner may read but not write, so the open falls back to mode 1 instead of failing.
  ASSERT_EQ(0, ::chmod(path.c_str(), 0400));
  QDictionary dic(path.c_str());
  ASSERT_EQ(0u, dic.GetStatus());
  EXPECT_EQ(1, dic.GetAcMode());
  Bytes rec = WordRecord(u"新", 0x90);
  EXPECT_EQ(QS_ReadOnly, dic.AddRecord(W(u"あい"), rec.data(), int(rec.size())));
}

TEST(DictIdentity, NamesPathsAndChains) {
  // Names may have 48 characters and paths 1024. One more, an empty path or the type QDT_None
  // leaves the identity not ready.
  QDictId bad(std::string(49, 'n').c_str(), "/tmp/x", QDT_User);
  EXPECT_EQ(uint32_t(QS_NotReady), bad.GetStatus());
  EXPECT_EQ(uint32_t(QS_NotReady), QDictId("n", "", QDT_User).GetStatus());
  EXPECT_EQ(uint32_t(QS_NotReady), QDictId("n", "/tmp/x", QDT_None).GetStatus());
  EXPECT_EQ(uint32_t(QS_NotReady), QDictId("n", std::string(1025, 'p').c_str(), QDT_User).GetStatus());
  QDictId id(std::string(48, 'n').c_str(), std::string(1024, 'p').c_str(), QDT_User);
  ASSERT_EQ(0u, id.GetStatus());
  // Room for 48 characters and the terminator; a size of 48 is refused.
  char buf[49];
  EXPECT_EQ(QS_Success, id.GetName(buf, 49));
  EXPECT_EQ(QS_BadArgument, id.GetName(buf, 48));
  EXPECT_EQ(QS_BufferTooSmall, id.SetName(std::string(49, 'm').c_str()));
  EXPECT_EQ(QS_BadArgument, id.SetFileName(""));
  EXPECT_EQ(QS_BadArgument, id.SetNext(nullptr));
  // An identity owns the rest of its chain.
  QDictId *head = new QDictId("0", "/p", QDT_User);
  QDictId *tail = head;
  for (int i = 0; i < 100; ++i) {
    QDictId *next = new QDictId("n", "/p", QDT_User);
    tail->SetNext(next);
    tail = next;
  }
  // Frees all 101 identities, so tail must not be used or deleted afterwards.
  delete head;
  // The file functions enumerate nothing, so folder lists are empty.
  QDictList list("/tmp");
  // The count is -1 here, not 0, so a loop bound must allow for a negative value.
  EXPECT_EQ(-1, list.Count());
  EXPECT_EQ(nullptr, list.GetDictId(1));
  EXPECT_EQ(uint32_t(QS_Failed), list.GetStatus());
}

TEST(DictLoad, AreasAndIndex) {
  Dir dir;
  const std::string path = dir.Path("e.dic");
  ASSERT_EQ(QS_Success, BuildDic(path, QDT_Expert, QKC_TRIE_YMS, ExpertWords()));
  const Bytes file = ReadFile(path);
  QDictionary dic(path.c_str());
  ASSERT_EQ(0u, dic.GetStatus());
  const uint8_t *head = dic.Load(1, 0, 0);
  ASSERT_TRUE(head);
  EXPECT_EQ(0, std::memcmp(head, file.data(), 256));
  const QDicHeader &h = *dic.GetHeader();
  const uint8_t *body = dic.Load(4, 0, 64);
  ASSERT_TRUE(body);
  EXPECT_EQ(0, std::memcmp(body, file.data() + h.m_nBodyStart, 64));
  EXPECT_EQ(nullptr, dic.Load(5, 0, 4));
  EXPECT_EQ(uint32_t(QS_BadMode), dic.GetStatus());
  // Starts two bytes before the end of the file and asks for four, so the read is refused whole,
  // not shortened.
  EXPECT_EQ(nullptr, dic.Load(0, uint32_t(file.size()) - 2, 4));
  EXPECT_EQ(h.m_nBodyStart - h.m_nIndexStart, dic.GetIndexDataSize());
  std::vector<uint8_t> index(dic.GetIndexDataSize());
  // One byte too few is refused, so the caller should size the buffer with GetIndexDataSize.
  EXPECT_EQ(QS_BufferTooSmall, dic.GetIndexData(index.data(), uint32_t(index.size() - 1)));
  ASSERT_EQ(QS_Success, dic.GetIndexData(index.data(), uint32_t(index.size())));
  EXPECT_EQ(0, std::memcmp(index.data(), file.data() + h.m_nIndexStart, index.size()));
  // An expert dictionary has no fixed table.
  EXPECT_EQ(0u, dic.GetFixDataSize(1));
  uint8_t buf[4];
  EXPECT_EQ(QS_Failed, dic.GetFixData(1, buf, 4));
  uint32_t v = 0;
  ASSERT_EQ(QS_Success, dic.GetProperty(QDP_FixSize, &v, 4));
  // The fixed range has a size of its own even though area 1 in it is empty.
  EXPECT_EQ(3840u, v);
  ASSERT_EQ(QS_Success, dic.GetProperty(QDP_BodySize, &v, 4));
  EXPECT_EQ(h.m_nBodyEnd - h.m_nBodyStart, v);
}

}  // namespace
