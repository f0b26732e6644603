// Usage examples registered through the dictionary manager and matched by the clause
// candidates: the following text's word names this candidate's word (CheckYoreiNext), and
// this candidate's word names its follower (CheckYorei with a follower).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../base/tests/dict_fixture.h"
#include "cls_fixture.h"
#include "qelcdic.h"
#include "qelcls.h"
#include "qelrec.h"
#include "qelword.h"
#include "qelyorei.h"

namespace t_convert_yorei_match_test {

using dicttest::W;

class YoreiMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    main = dir.Path("main.dic");
    user = dir.Path("user.dic");
    ASSERT_EQ(dicttest::BuildMainDic(dir, main, {{u"あい", u"愛", 0x10}}), QS_Success);
    ASSERT_EQ(dicttest::BuildDic(user, QDT_User, QKC_YMS, {{u"あい", u"哀", 0x500}}), QS_Success);
    ASSERT_EQ(mgr.MountDic(main.c_str(), 0), QS_Success);
    ASSERT_EQ(mgr.MountDic(user.c_str(), 0), QS_Success);
    // A grammar group whose relation bits reach a usage example.
    for (group = 1; group <= 24 && !(QGetConInf(group, 0) & 0xFFFFF); ++group) {
    }
    ASSERT_LE(group, 24);
    relation = QGetConInf(group, 0) & 0xFFFFF;
  }

  // The usage-example items stored for the word of reading あい in the user dictionary.
  std::vector<uint8_t> Stored(uint32_t partner) {
    QRecList found;
    EXPECT_EQ(mgr.SearchByYomi(0x02, 3, W(u"あい"), 2, 0xFFFF, found), QS_Success);
    EXPECT_GE(found.GetCount(), 1u);
    QWord word(found.GetRecord(1));
    const QELStatus st = mgr.AddYorei(&word, relation, partner, 0, 0);
    EXPECT_TRUE(st == QS_Success || st == QS_Failed) << st;
    QRecList list;
    EXPECT_EQ(mgr.SearchByYomi(0x01, 3, W(u"あい"), 2, 0xFFFF, list), QS_Success);
    for (uint32_t n = 1; n <= list.GetCount(); ++n) {
      QRecord *r = list.GetRecord(static_cast<int>(n));
      uint16_t len = 0;
      if (r->GetWordType() != QWT_7 || r->GetRecInfo(QRI_YoreiLen, &len, 2) != QS_Success || !len) continue;
      std::vector<uint8_t> bytes(len);
      EXPECT_EQ(r->GetRecInfo(QRI_Yorei, bytes.data(), len), QS_Success);
      return bytes;
    }
    ADD_FAILURE() << "no usage example stored";
    return {};
  }

  dicttest::Dir dir;
  std::string main, user;
  QDicMgr mgr;
  uint16_t group = 1;
  uint32_t relation = 0;
};

TEST_F(YoreiMatch, FollowingContextNamesThisWord) {
  constexpr uint32_t kWord = (1u << 24) | 0x77;
  const std::vector<uint8_t> items = Stored(kWord);
  ASSERT_FALSE(items.empty());
  QYorData2 next;
  ASSERT_EQ(next.SetYorei(items.data(), static_cast<uint32_t>(items.size()), 7), QS_Success);

  clstest::Nodes n;
  QWordInfo *w = n.Node(0x30, u"かさ", {clstest::Hom{u"傘", 0x77, 0, 1}});
  QTRMINF trm{};
  trm.m_nEnd = 2;
  trm.m_nKaku = group;
  QClsCand x;
  x.SetData(QJRIPRM{2, 1, 0}, trm, w, nullptr, nullptr);
  ASSERT_EQ(w->GetWordID(0) & 0xFFFFFF, kWord & 0xFFFFFF);
  x.CheckYoreiNext(&next, 1, nullptr, 8);
  EXPECT_NE(x.yoreiMatch & 0xF00, 0) << x.yoreiMatch;
  EXPECT_NE(x.yoreiOrigin & 0xFF, 0);

  // Another word of the same class is not named.
  QWordInfo *o = n.Node(0x30, u"かさ", {clstest::Hom{u"笠", 0x78, 0, 1}});
  QClsCand y;
  y.SetData(QJRIPRM{2, 1, 0}, trm, o, nullptr, nullptr);
  y.CheckYoreiNext(&next, 1, nullptr, 8);
  EXPECT_EQ(y.yoreiMatch & 0xF00, 0);
}

}  // namespace
