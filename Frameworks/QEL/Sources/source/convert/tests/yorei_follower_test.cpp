// Usage examples between a candidate and its follower: the follower's word carries a usage
// example that names this candidate's word over the relation of this candidate's tail.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../base/tests/dict_fixture.h"
#include "cls_fixture.h"
#include "qelcdic.h"
#include "qelcls.h"
#include "qelrec.h"
#include "qelword.h"
#include "qelwordinfo.h"
#include "qelyorei.h"

namespace t_convert_yorei_follower_test {

using dicttest::W;

constexpr uint32_t kPartner = (1u << 24) | 0x77;

class YoreiFollower : public ::testing::Test {
 protected:
  void SetUp() override {
    main = dir.Path("main.dic");
    user = dir.Path("user.dic");
    ASSERT_EQ(dicttest::BuildMainDic(dir, main, {{u"あい", u"愛", 0x10}}), QS_Success);
    ASSERT_EQ(dicttest::BuildDic(user, QDT_User, QKC_YMS, {{u"あい", u"哀", 0x500}}), QS_Success);
    ASSERT_EQ(mgr.MountDic(main.c_str(), 0), QS_Success);
    ASSERT_EQ(mgr.MountDic(user.c_str(), 0), QS_Success);
    for (group = 1; group <= 24 && !(QGetConInf(group, 0) & 0xFFFFF); ++group) {
    }
    ASSERT_LE(group, 24);
    relation = QGetConInf(group, 0) & 0xFFFFF;

    QRecList found;
    ASSERT_EQ(mgr.SearchByYomi(0x02, 3, W(u"あい"), 2, 0xFFFF, found), QS_Success);
    ASSERT_GE(found.GetCount(), 1u);
    QWord word(found.GetRecord(1));
    const QELStatus st = mgr.AddYorei(&word, relation, kPartner, 0, 0);
    ASSERT_TRUE(st == QS_Success || st == QS_Failed) << st;
    ASSERT_EQ(mgr.SearchByYomi(0x01, 3, W(u"あい"), 2, 0xFFFF, stored), QS_Success);
    for (uint32_t n = 1; n <= stored.GetCount() && !example; ++n) {
      QRecord *r = stored.GetRecord(static_cast<int>(n));
      uint16_t len = 0;
      if (r->GetWordType() == QWT_7 && r->GetRecInfo(QRI_YoreiLen, &len, 2) == QS_Success && len) example = r;
    }
    ASSERT_NE(example, nullptr) << "no usage example stored";
  }

  // The follower: a node over the stored word that carries the usage example.
  QClsCand Follower() {
    auto node = std::make_unique<QWordInfo>();
    QGrmInf g;
    g.m_nClass = 0x30;
    EXPECT_EQ(node->SetData(new QWord(example), g), QS_Success);
    node->m_nClass = 0x30;
    follower.push_back(std::move(node));
    return clstest::Cand(follower.back().get(), 2, 2);
  }

  // This candidate: a node of the given homonyms with a tail of the example's relation.
  QClsCand Self(std::vector<clstest::Hom> homs) {
    QWordInfo *w = nodes.Node(0x30, u"かさ", std::move(homs));
    QTRMINF trm{};
    trm.m_nKaku = group;
    return clstest::Cand(w, 2, 2, trm);
  }

  dicttest::Dir dir;
  std::string main, user;
  QDicMgr mgr;
  QRecList stored;
  QRecord *example = nullptr;
  uint16_t group = 1;
  uint32_t relation = 0;
  clstest::Nodes nodes;
  std::vector<std::unique_ptr<QWordInfo>> follower;
};

TEST_F(YoreiFollower, WordCollocationRaisesBothSides) {
  QClsCand a = Self({clstest::Hom{u"傘", 0x77, 0, 1}});
  QClsCand b = Follower();
  ASSERT_EQ(a.mainWord->GetWordID(0) & 0xFFFFFF, kPartner & 0xFFFFFF);
  ASSERT_EQ(a.CheckYorei(&b, nullptr, 8), 0);
  // The follower's word is of type 128: a word collocation is worth 0x400.
  EXPECT_EQ(b.yoreiMatch, 0x400);
  EXPECT_EQ(b.yoreiOrigin, 0x4100);
  EXPECT_EQ(a.yoreiMatch, 0x400);
  EXPECT_EQ(a.yoreiOrigin, 1);
}

TEST_F(YoreiFollower, MatchingHomonymComesToTheFront) {
  QClsCand a = Self({clstest::Hom{u"笠", 0x78, 0, 1}, clstest::Hom{u"傘", 0x77, 0, 1}});
  ASSERT_EQ(clstest::Front(a.mainWord), u"笠");
  QClsCand b = Follower();
  a.CheckYorei(&b, nullptr, 8);
  EXPECT_EQ(b.yoreiMatch, 0x400);
  EXPECT_EQ(clstest::Front(a.mainWord), u"傘");
}

TEST_F(YoreiFollower, NoMatchLeavesBothUntouched) {
  struct Case {
    const char *what;
    uint32_t id;
    uint16_t mode;
    uint16_t pairLen;  // this candidate's longest pair length
  };
  const Case cases[] = {
      {"another word", 0x78, 8, 0},
      {"no mode bit", 0x77, 0, 0},
      {"class and concept only", 0x77, 6, 0},
      // A pair shorter than the longest word pair keeps only mode bits 0 and 3.
      {"short pair, concept and class", 0x77, 6, 10},
  };
  for (const Case &c : cases) {
    QClsCand a = Self({clstest::Hom{u"傘", c.id, 0, 1}});
    if (c.pairLen) a.maxJriPairLen = c.pairLen;
    QClsCand b = Follower();
    a.CheckYorei(&b, nullptr, c.mode);
    EXPECT_EQ(b.yoreiMatch, 0) << c.what;
    EXPECT_EQ(b.yoreiOrigin, 0) << c.what;
    EXPECT_EQ(a.yoreiMatch, 0) << c.what;
  }
  // The word bit survives a short pair.
  QClsCand a = Self({clstest::Hom{u"傘", 0x77, 0, 1}});
  a.maxJriPairLen = 10;
  QClsCand b = Follower();
  a.CheckYorei(&b, nullptr, 8);
  EXPECT_EQ(b.yoreiMatch, 0x400);
  // A follower whose tail is (2 elements, right class 168) takes no usage example.
  QClsCand a2 = Self({clstest::Hom{u"傘", 0x77, 0, 1}});
  QClsCand b2 = Follower();
  b2.trmInf.m_nCount = 2;
  b2.trmInf.m_nRight = 168;
  a2.CheckYorei(&b2, nullptr, 8);
  EXPECT_EQ(b2.yoreiMatch, 0);
  EXPECT_EQ(a2.yoreiMatch, 0);
}

}  // namespace

namespace t_convert_yorei_follower_test {

QYorei *YoreiOfFront(const QClsCand &c) { return c.mainWord->GetWord(0)->GetYorei(); }

// A particle usage example (kind 5: relation bits, class byte) on the follower's word: any noun
// of the class before it over that relation marks the follower's stem choice, and neither
// side's usage match, which the clause length reads.
TEST(YoreiFollowerClass, AnyNounOfTheClassMarksTheStem) {
  const uint32_t he = QGetConInf(8, 0) & 0xFFFFF;  // group 8: へ
  ASSERT_NE(he, 0u);
  const clstest::Bytes items = {0xF8, 0x05, 0x04, static_cast<uint8_t>(he >> 16), static_cast<uint8_t>(he >> 8),
                                static_cast<uint8_t>(he), 0x30};
  struct Case {
    const char *what;
    uint8_t nounClass;
    uint16_t kaku, mode;
    uint16_t expected;
  };
  const Case cases[] = {
      {"common noun with へ", 0x30, 8, 0xF, 8},
      {"a class the entry accepts (place 0x39)", 0x39, 8, 0xF, 8},
      {"another class", 0x41, 8, 0xF, 0},
      {"another particle", 0x30, 3, 0xF, 0},
      {"class matching off", 0x30, 8, 0xD, 0},
  };
  for (const Case &c : cases) {
    clstest::Nodes n;
    QTRMINF trm{};
    trm.m_nKaku = c.kaku;
    QClsCand a = clstest::Cand(n.Node(c.nounClass, u"うみ", {clstest::Hom{u"海", 0x10}}), 3, 2, trm);
    QClsCand b = clstest::Cand(n.Node(0x01, u"い", {clstest::Hom{.notation = u"行", .id = 0x20, .items = items}}), 3, 1);
    ASSERT_NE(YoreiOfFront(b), nullptr) << c.what;
    a.CheckYorei(&b, nullptr, c.mode);
    EXPECT_EQ(b.yoreiParticle, c.expected) << c.what;
    EXPECT_EQ(b.yoreiMatch, 0) << c.what;
    EXPECT_EQ(a.yoreiMatch, 0) << c.what;
    EXPECT_EQ(a.yoreiParticle, 0) << c.what;
  }
}

}  // namespace
