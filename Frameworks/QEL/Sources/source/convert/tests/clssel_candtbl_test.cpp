// Candidate records of the chosen clause length: the grade-restricted notation beside the
// full one, and the learned priority each record carries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../base/tests/dict_fixture.h"
#include "grm_fixture.h"
#include "qelcdic.h"
#include "qelclslist.h"
#include "qelclssel.h"
#include "qelconvert.h"
#include "qelenv.h"
#include "qelgi.h"
#include "qellrn.h"
#include "qelresult.h"
#include "qelsrcstr.h"

namespace t_convert_clssel_candtbl_test {

using grmtest::W;

uint8_t Noun() {
  uint8_t gi[8] = {};
  QSetGI(gi, 228, 0);
  return gi[0];
}

class CandTbl : public ::testing::Test {
 protected:
  void SetUp() override {
    grammar.reset(grmtest::Grammar::Small());
    main = dir.Path("main.dic");
    user = dir.Path("user.dic");
    // 一 is grade 1 and 電 grade 2 in the fixture table, 話 outside it.
    ASSERT_EQ(dicttest::BuildMainDic(dir, main,
                                     {{u"いちでん", u"一電", 0x13, 1, Noun()},
                                      {u"てんき", u"天気", 0x10, 1, Noun()},
                                      {u"てんき", u"転記", 0x11, 1, Noun()},
                                      {u"でんわ", u"電話", 0x12, 1, Noun()}}),
              QS_Success);
    ASSERT_EQ(dicttest::BuildUserDic(user), QS_Success);
    cv = std::make_unique<QConvert>(200);
    ASSERT_EQ(cv->GetStatus(), QS_Success);
    ASSERT_EQ(cv->MountDictionary(main.c_str(), 0), QS_Success);
    ASSERT_EQ(cv->MountDictionary(user.c_str(), 0), QS_Success);
    env.env = cv->GetEnvMgr();
    env.dicIf = env.dicMgr = cv->GetDicMgr();
    env.fuzMgr = cv->GetFuzMgr();
    env.src = cv->GetSrcStr();
  }

  // The records of the reading's whole length, as notation and learned priority.
  std::vector<std::pair<std::u16string, uint32_t>> Records(const std::u16string &reading, uint16_t gknf) {
    uint16_t v = gknf;
    EXPECT_EQ(cv->GetEnvMgr()->SetProperty(QELPropGakunen, &v, 2), 0);
    uint16_t notation[128] = {}, count = 0;
    uint8_t pairs[32] = {};
    EXPECT_EQ(cv->TextConversion(6, W(reading).p(), nullptr, 0, notation, 128, pairs, 32, &count), QS_Success);
    cv->GetSrcStr()->SetMode(1);
    QResultStr *r = cv->GetResultStr();
    r->Clear(2);
    QClsCandList *list = cv->GetList(0);
    const uint16_t len = static_cast<uint16_t>(reading.size());
    EXPECT_EQ(list->Create(cv->GetSrcStr(), 0, len), QS_Success);
    QClsSel sel;
    sel.selLen = len;
    EXPECT_EQ(GetCandTbl(env, *list, sel, r, 0), QS_Success);
    list->Clear();
    std::vector<std::pair<std::u16string, uint32_t>> out;
    for (uint16_t i = 1; i <= r->GetCandCount(); ++i) {
      QCandInf c;
      EXPECT_EQ(r->GetCandInf(i, c), QS_Success);
      out.emplace_back(std::u16string(c.m_szHyoki, c.m_szHyoki + c.m_nHyokiLen), c.m_nLearn);
      last.push_back(c);
    }
    return out;
  }
  static std::vector<std::u16string> Notations(const std::vector<std::pair<std::u16string, uint32_t>> &r) {
    std::vector<std::u16string> n;
    for (const auto &p : r) n.push_back(p.first);
    return n;
  }

  dicttest::Dir dir;
  std::unique_ptr<grmtest::Grammar> grammar;
  std::string main, user;
  std::unique_ptr<QConvert> cv;
  QClsSelEnv env;
  std::vector<QCandInf> last;
};

TEST_F(CandTbl, GradeRestrictedRecordComesFirstOrAlone) {
  // The fixture's records carry no reading per character: the whole notation is one
  // stretch, written in kana when a kanji is above the grade.
  struct Case {
    std::u16string reading;
    uint16_t gknf;
    std::vector<std::u16string> want;
  };
  const Case cases[] = {
      {u"でんわ", 0, {u"電話"}},
      {u"でんわ", 2, {u"でんわ"}},                 // the full notation left out
      {u"でんわ", 2 | 0x200, {u"でんわ", u"電話"}},  // both, the restricted first
      {u"いちでん", 1 | 0x200, {u"いちでん", u"一電"}},
      {u"いちでん", 2 | 0x200, {u"一電"}},          // within the grade: nothing to restrict
  };
  for (const Case &c : cases)
    EXPECT_EQ(Notations(Records(c.reading, c.gknf)), c.want) << std::hex << c.gknf;
}

TEST_F(CandTbl, RecordsCarryTheLearnedPriority) {
  auto before = Records(u"てんき", 0);
  ASSERT_EQ(Notations(before), (std::vector<std::u16string>{u"天気", u"転記"}));
  EXPECT_EQ(before[0].second, 0u);
  EXPECT_EQ(before[1].second, 0u);
  // Learning 転記 under the clause's reading codes, as a fixed clause is learned.
  QLrnInf lrn;
  ASSERT_EQ(lrn.SetData(cv->GetSrcStr()->GetYms(0), &last[1].m_Jri), QS_Success);
  ASSERT_EQ(cv->GetDicMgr()->LearnWord(&lrn), QS_Success);
  last.clear();
  // The result model lists a learned record first.
  auto after = Records(u"てんき", 0);
  ASSERT_EQ(Notations(after), (std::vector<std::u16string>{u"転記", u"天気"}));
  EXPECT_GT(after[0].second, 0u);
  EXPECT_EQ(after[1].second, 0u);
}

}  // namespace
