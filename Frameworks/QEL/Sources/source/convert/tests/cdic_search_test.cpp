// The context's dictionary manager on fixture dictionaries: one shared object per file
// through the registry, the order and grouping of the reading searches, the early answer of
// the reading check, and usage examples whose partner comes from an expert dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../../base/tests/dict_fixture.h"
#include "qelcdic.h"
#include "qelrec.h"
#include "qelsharemgr.h"
#include "qelword.h"

namespace t_convert_cdic_search_test {

using dicttest::W;

// Notations of a list in order.
std::vector<std::u16string> Notations(const QRecList &list) {
  std::vector<std::u16string> out;
  for (uint32_t n = 1; n <= list.GetCount(); ++n) {
    uint16_t buf[64] = {};
    const int len = list.GetRecord(static_cast<int>(n))->HyokiToWcs(buf, 64);
    out.push_back(dicttest::S(buf, len > 0 ? len : 0));
  }
  return out;
}

long Count(const std::vector<std::u16string> &v, const std::u16string &s) { return std::count(v.begin(), v.end(), s); }

// Main, user and a slot expert dictionary sharing the reading あい.
class CDicSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    main = dir.Path("main.dic");
    user = dir.Path("user.dic");
    expert = dir.Path("expert.dic");
    ASSERT_EQ(dicttest::BuildMainDic(dir, main, {{u"あい", u"愛", 0x10}, {u"あいさつ", u"挨拶", 0x11}}), QS_Success);
    ASSERT_EQ(dicttest::BuildDic(user, QDT_User, QKC_YMS, {{u"あい", u"哀", 0x500}}), QS_Success);
    ASSERT_EQ(dicttest::BuildDic(expert, QDT_Expert, QKC_TRIE_YMS, {{u"あい", u"藍", 0x30}, {u"あいう", u"藍雨", 0x31}}),
              QS_Success);
  }
  QELStatus Search(QDicMgr &mgr, uint16_t flags, const std::u16string &key, QRecList &list) {
    return mgr.SearchByYomi(flags, 3, W(key), static_cast<uint16_t>(key.size()), 0xFFFF, list);
  }

  dicttest::Dir dir;
  std::string main, user, expert;
};

TEST_F(CDicSearch, OneFileInTwoManagersIsOneObject) {
  QShareMgr registry;
  QSetShareMgr(&registry);
  {
    auto a = std::make_unique<QDicMgr>(), b = std::make_unique<QDicMgr>();
    ASSERT_EQ(a->MountDic(main.c_str(), 0), QS_Success);
    ASSERT_EQ(b->MountDic(main.c_str(), 0), QS_Success);
    ASSERT_EQ(a->MountDic(user.c_str(), 0), QS_Success);
    ASSERT_EQ(b->MountDic(user.c_str(), 0), QS_Success);
    ASSERT_NE(a->GetMainDic(), nullptr);
    EXPECT_EQ(a->GetMainDic(), b->GetMainDic());
    EXPECT_EQ(a->GetUserDic(), b->GetUserDic());
    EXPECT_EQ(registry.GetCount(a->GetMainDic()), 2);
    EXPECT_EQ(a->GetDicType(main.c_str()), 1);  // the registered kind

    QCObject *shared = b->GetMainDic();
    EXPECT_EQ(a->UnmountDic(main.c_str(), 0), QS_Success);
    EXPECT_FALSE(a->IsConnectMdic());
    EXPECT_EQ(registry.GetCount(shared), 1);
    QRecList list;
    EXPECT_EQ(Search(*b, 0x01, u"あい", list), QS_Success);  // still open for the other
    EXPECT_EQ(Count(Notations(list), u"愛"), 1);
    b.reset();
    EXPECT_EQ(registry.GetCount(shared), 0);  // the last release closed it
    EXPECT_EQ(registry.IsConnect(main.c_str()), 0);
  }
  QSetShareMgr(nullptr);
}

// A lookup that finds nothing leaves its answer (212) on the shared user dictionary; a context
// opened afterwards still mounts it and sees its words. A clause of a length the user gave
// looks its reading's prefixes up when its boundary is learned, and the lost mount dropped the
// user's words and learning from every later context.
TEST_F(CDicSearch, SharedDictionaryMountsAfterALookupThatFoundNothing) {
  QShareMgr registry;
  QSetShareMgr(&registry);
  {
    auto a = std::make_unique<QDicMgr>();
    ASSERT_EQ(a->MountDic(main.c_str(), 0), QS_Success);
    ASSERT_EQ(a->MountDic(user.c_str(), 0), QS_Success);
    EXPECT_EQ(a->LearnKugiri(W(u"きょう"), 3, 3), QS_Success);  // no record under き, きょ, きょう
    EXPECT_EQ(a->GetUserDic()->GetStatus(), uint32_t(QS_NotFound));

    auto b = std::make_unique<QDicMgr>();
    ASSERT_EQ(b->MountDic(main.c_str(), 0), QS_Success);
    EXPECT_EQ(b->MountDic(user.c_str(), 0), QS_Success);
    EXPECT_EQ(b->GetUserDic(), a->GetUserDic());
    QRecList list;
    EXPECT_EQ(Search(*b, 0x01, u"あい", list), QS_Success);
    EXPECT_EQ(Count(Notations(list), u"哀"), 1);
  }
  QSetShareMgr(nullptr);
}

TEST_F(CDicSearch, GroupsAndSetsDecideWhatIsSearched) {
  QDicMgr mgr;
  ASSERT_EQ(mgr.MountDic(main.c_str(), 0), QS_Success);
  ASSERT_EQ(mgr.MountDic(user.c_str(), 0), QS_Success);
  ASSERT_EQ(mgr.MountDic(expert.c_str(), 1), QS_Success);  // slot 1

  // The user dictionary once: in the dictionary group with 0x11, in the generated group
  // with 0x10 alone.
  const struct {
    uint16_t flags;
    long user, main;
  } groups[] = {{0x11, 1, 1}, {0x10, 1, 0}, {0x01, 1, 1}, {0x02, 0, 1}};
  for (const auto &g : groups) {
    QRecList list;
    Search(mgr, g.flags, u"あい", list);
    const auto found = Notations(list);
    EXPECT_EQ(Count(found, u"哀"), g.user) << g.flags;
    EXPECT_EQ(Count(found, u"愛"), g.main) << g.flags;
  }

  // Set 0: the slot experts are never searched; set 1: its slot comes before the user
  // dictionary; a set above 9 blocks the dictionary group.
  const struct {
    uint16_t set;
    std::vector<std::u16string> found;
  } sets[] = {{0, {u"哀", u"愛"}}, {1, {u"藍", u"哀", u"愛"}}, {10, {}}};
  for (const auto &s : sets) {
    mgr.SetSelDS(s.set);
    QRecList list;
    Search(mgr, 0x01, u"あい", list);
    EXPECT_EQ(Notations(list), s.found) << s.set;
  }
  mgr.SetSelDS(0);
}

TEST_F(CDicSearch, ReadingCheckStopsAtTheFirstLongerKey) {
  QDicMgr mgr;
  ASSERT_EQ(mgr.MountDic(main.c_str(), 0), QS_Success);
  ASSERT_EQ(mgr.MountDic(user.c_str(), 0), QS_Success);
  ASSERT_EQ(mgr.MountDic(expert.c_str(), 1), QS_Success);
  const std::u16string ai = u"あい", aisa = u"あいさ";
  // Set 1: the slot's expert has あいう beyond あい and answers 211 before the user
  // dictionary (exactly あい) could change the answer.
  mgr.SetSelDS(1);
  EXPECT_EQ(mgr.FindCheckByYomi(0x01, 3, W(ai), 2), QS_LongerKey);
  // Without the slot, the main dictionary's あいさつ is the longer key.
  mgr.SetSelDS(0);
  EXPECT_EQ(mgr.FindCheckByYomi(0x01, 3, W(ai), 2), QS_LongerKey);
  EXPECT_EQ(mgr.FindCheckByYomi(0x01, 3, W(aisa), 3), QS_LongerKey);
  EXPECT_EQ(mgr.FindCheckByYomi(0x01, 3, nullptr, 3), QS_NotFound);
  EXPECT_EQ(mgr.FindCheckByYomi(0x01, 3, W(ai), 0), QS_NotFound);
}

TEST_F(CDicSearch, UsageExamplePartnerFromAnExpertIsLeftOut) {
  QDicMgr mgr;
  ASSERT_EQ(mgr.MountDic(main.c_str(), 0), QS_Success);
  ASSERT_EQ(mgr.MountDic(user.c_str(), 0), QS_Success);
  QRecList found;
  ASSERT_EQ(Search(mgr, 0x02, u"あい", found), QS_Success);
  ASSERT_GE(found.GetCount(), 1u);
  QWord word(found.GetRecord(1));
  constexpr uint32_t kRelation = 0x000001;
  constexpr uint32_t kExpertPartner = (5u << 24) | 0x77, kMainPartner = (1u << 24) | 0x77;

  EXPECT_EQ(mgr.AddYorei(&word, kRelation, kExpertPartner, 0, 0), QS_BadArgument);  // nothing left to store
  EXPECT_EQ(mgr.AddYorei(&word, 0, kMainPartner, 0, 0), QS_BadArgument);
  EXPECT_EQ(mgr.AddYorei(nullptr, kRelation, kMainPartner, 0, 0), QS_BadArgument);

  const struct {
    uint32_t partner;
    uint16_t gainen;
    bool partnerItem, conceptItem;
  } cases[] = {{kExpertPartner, 3, false, true}, {kMainPartner, 0, true, false}};
  for (const auto &c : cases) {
    const uint32_t next = mgr.GetCurrentID();
    const QELStatus st = mgr.AddYorei(&word, kRelation, c.partner, c.gainen, 0);
    EXPECT_TRUE(st == QS_Success || st == QS_Failed) << st;  // 1: the user dictionary learns nothing
    // The stored usage example: word-type code 7 under the word's reading, with the new id.
    QRecList list;
    ASSERT_EQ(Search(mgr, 0x01, u"あい", list), QS_Success);
    const QRecord *stored = nullptr;
    for (uint32_t n = 1; n <= list.GetCount(); ++n) {
      QRecord *r = list.GetRecord(static_cast<int>(n));
      if (r->GetWordType() == QWT_7 && (r->GetWordId() & 0xFFFFFF) == (next & 0xFFFFFF)) stored = r;
    }
    ASSERT_NE(stored, nullptr) << c.partner;
    const std::vector<uint8_t> bytes(stored->GetRecData(), stored->GetRecData() + stored->GetRecLen());
    const auto has = [&bytes](std::vector<uint8_t> item) {
      return std::search(bytes.begin(), bytes.end(), item.begin(), item.end()) != bytes.end();
    };
    EXPECT_EQ(has({0xF8, 0x81, 0x06, 0x00, 0x00, 0x01, 0x00, 0x00, 0x77}), c.partnerItem) << c.partner;
    EXPECT_EQ(has({0xF8, 0x82, 0x05, 0x00, 0x00, 0x01, 0x00, 0x03}), c.conceptItem) << c.partner;
  }
}

}  // namespace
