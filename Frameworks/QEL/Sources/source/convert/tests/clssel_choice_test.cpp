// Clause choice and fixing on the small grammar: the kind byte, the grade-restricted
// notation, a lattice with one candidate, and a word of the selected expert slot.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../../base/tests/dict_fixture.h"
#include "grm_fixture.h"
#include "qelcdic.h"
#include "qelclslist.h"
#include "qelclssel.h"
#include "qelconvert.h"
#include "qelgi.h"
#include "qelgrade.h"
#include "qelresult.h"
#include "qelsrcstr.h"

namespace t_convert_clssel_choice_test {

using grmtest::W;

uint8_t Noun() {
  uint8_t gi[8] = {};
  QSetGI(gi, 228, 0);
  return gi[0];
}

class ClsChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    grammar.reset(grmtest::Grammar::Small());
    main = dir.Path("main.dic");
    expert = dir.Path("expert.dic");
    ASSERT_EQ(dicttest::BuildMainDic(dir, main, {{u"きょう", u"今日", 0x10, 1, Noun()}, {u"でんき", u"電気", 0x11, 1, Noun()}}),
              QS_Success);
    ASSERT_EQ(dicttest::BuildDic(expert, QDT_Expert, QKC_TRIE_YMS, {{u"わたし", u"渡氏", 0x30, 1, Noun()}}),
              QS_Success);
    cv = std::make_unique<QConvert>(200);
    ASSERT_EQ(cv->GetStatus(), QS_Success);
    ASSERT_EQ(cv->MountDictionary(main.c_str(), 0), QS_Success);
    ASSERT_EQ(cv->MountDictionary(expert.c_str(), 3), QS_Success);
    env.env = cv->GetEnvMgr();
    env.dicIf = env.dicMgr = cv->GetDicMgr();
    env.fuzMgr = cv->GetFuzMgr();
    env.src = cv->GetSrcStr();
  }

  QELStatus Conv(uint16_t mode, const std::u16string &text) {
    uint16_t notation[128] = {}, count = 0;
    uint8_t pairs[32] = {};
    return cv->TextConversion(mode, W(text).p(), nullptr, 0, notation, 128, pairs, 32, &count);
  }

  dicttest::Dir dir;
  std::unique_ptr<grmtest::Grammar> grammar;
  std::string main, expert;
  std::unique_ptr<QConvert> cv;
  QClsSelEnv env;
};

TEST_F(ClsChoice, KindByteByChainKind) {
  // Low nibble by chain kind 1-14, 0xD when auto-corrected, 0 otherwise; 0x10 a word.
  const uint8_t low[] = {0, 1, 4, 2, 2, 1, 3, 5, 6, 7, 7, 12, 11, 10, 11, 0};
  for (uint16_t k = 0; k < 16; ++k) EXPECT_EQ(GetCandType(env, k, 0), 0x10 | low[k]) << k;
  EXPECT_EQ(GetCandType(env, 0x8001, 0), 0x1D);
  EXPECT_EQ(GetCandType(env, 13, 0), 0x1A);  // the further pieces of a split clause
  cv->GetSrcStr()->SetMode(0x1001);
  EXPECT_EQ(GetCandType(env, 13, 0), 0x3A);  // reconversion
  EXPECT_EQ(GetCandType(env, 1, 0), 0x31);
}

TEST_F(ClsChoice, ExpertSlotWordsGetKind0x20) {
  ASSERT_EQ(cv->SelDS(3), QS_Success);
  const uint16_t no = cv->GetDicMgr()->GetDicID();
  ASSERT_NE(no, 0);
  EXPECT_EQ(GetCandType(env, 1, static_cast<uint32_t>(no) << 24 | 0x30), 0x21);
  EXPECT_EQ(GetCandType(env, 1, static_cast<uint32_t>(no + 1) << 24 | 0x30), 0x11);
  ASSERT_EQ(Conv(1, u"わたし"), QS_Success);
  QClsInf rec;
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(1, rec), QS_Success);
  EXPECT_EQ(std::u16string(rec.m_szHyoki, rec.m_szHyoki + rec.m_nHyokiLen), u"渡氏");
  EXPECT_EQ(rec.m_nType & 0xF0, 0x20);
  // Without the slot selected the same word is a plain dictionary word.
  ASSERT_EQ(cv->SelDS(0), QS_Success);
  EXPECT_EQ(GetCandType(env, 1, static_cast<uint32_t>(no) << 24 | 0x30), 0x11);
}

TEST_F(ClsChoice, GradeTwoWritesHigherKanjiInKana) {
  const QGknTbl *table = cv->GetDicMgr()->GetGknTbl();
  ASSERT_NE(table, nullptr);
  // 一 is grade 1 and 電 grade 2 in the fixture table; 話 lies outside it (above any grade).
  struct Case {
    uint16_t flags;
    std::u16string reading, notation;
    std::vector<uint8_t> info;
    std::u16string want;
    uint16_t replaced;
  };
  const Case cases[] = {
      {2, u"いちわ", u"一話", {2, 1}, u"一わ", 1},
      {2, u"でんわ", u"電話", {2, 1}, u"電わ", 1},
      {1, u"でんわ", u"電話", {2, 1}, u"でんわ", 3},
      {2, u"いちでん", u"一電", {2, 2}, u"", 0},  // within the grade: nothing done
      {2, u"わする", u"話する", {1, 0, 0}, u"わする", 1},  // okurigana kept after the segment
  };
  for (const Case &c : cases) {
    uint16_t out[32] = {}, replaced = 9, covered = 0;
    const uint16_t n = GetGakunenHyoki(table, c.flags, W(c.reading).p(), c.reading.size(), W(c.notation).p(),
                                       c.notation.size(), c.info.data(), c.info.size(), out, 32, &replaced, &covered);
    EXPECT_EQ(std::u16string(out, out + n), c.want) << static_cast<int>(c.flags);
    EXPECT_EQ(replaced, c.replaced);
  }
  uint16_t out[4] = {};
  EXPECT_EQ(GetGakunenHyoki(nullptr, 2, W(u"わ").p(), 1, W(u"話").p(), 1, nullptr, 0, out, 4, nullptr, nullptr), 0);
}

TEST_F(ClsChoice, SingleCandidateIsChosenAsIs) {
  ASSERT_EQ(Conv(6, u"てんききょうは"), QS_Success);  // places the reading
  QClsCandList *list = cv->GetList(0);
  cv->GetSrcStr()->SetMode(1);
  ASSERT_EQ(list->Create(cv->GetSrcStr(), 3, 0), QS_Success);
  ASSERT_EQ(list->GetCCount(), 1);
  QClsSel sel;
  EXPECT_EQ(SelClsCand(env, *list, cv->GetResultStr(), nullptr, 0, nullptr, 0, &sel), 0);
  EXPECT_EQ(sel.selLen, list->GetHead()->clsLen);
  uint16_t pos = 3;
  cv->GetResultStr()->Clear(3);
  EXPECT_EQ(GetClsInfo(env, *list, sel, 1, cv->GetResultStr(), pos, 0), QS_BadArgument);  // no such candidate
  ASSERT_EQ(GetClsInfo(env, *list, sel, 0, cv->GetResultStr(), pos, 0), QS_Success);
  EXPECT_EQ(pos, 3 + sel.selLen);
  QClsInf rec;
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(1, rec), QS_Success);
  EXPECT_EQ(rec.m_nPos, 3);
  EXPECT_EQ(rec.m_nType, 0x11);
  list->Clear();
}

// よ after a case particle starts a clause of its own: a tail with two pieces.
std::string SegmentGrammar() {
  std::ifstream in(grmtest::SmallGrammarPath());
  std::stringstream s;
  s << in.rdbuf();
  s << "\nclass left L_SEG 15\nclass right R_SEG 41\nclass particle SEG 135\n"
    << "aux よ\n  flags segment\n  particle SEG\n  left L_SEG\n  cont R_SEG\n"
    << "connect R_CASE : L_SEG = 2\nterminate R_SEG : end text comma = 3\n";
  return s.str();
}

TEST(ClsSplit, TailPiecesBecomeClauses) {
  grmtest::Grammar g(SegmentGrammar());
  dicttest::Dir dir;
  const std::string main = dir.Path("main.dic");
  ASSERT_EQ(dicttest::BuildMainDic(dir, main, {{u"きょう", u"今日", 0x10, 1, Noun()}}), QS_Success);
  // Reconversion needs a dictionary searched by notation; its kind byte 0x3A is shown by
  // KindByteByChainKind.
  for (uint16_t mode : {1}) {
    QConvert cv(200);
    ASSERT_EQ(cv.GetStatus(), QS_Success);
    ASSERT_EQ(cv.MountDictionary(main.c_str(), 0), QS_Success);
    const std::u16string text = mode == 1 ? u"きょうがよ" : u"今日がよ";
    uint16_t notation[64] = {}, reading[64] = {}, count = 0;
    uint8_t pairs[16] = {};
    const QELStatus st = cv.TextConversion(mode, W(text).p(), reading, 64, notation, 64, pairs, 16, &count);
    ASSERT_EQ(st, QS_Success) << mode;
    ASSERT_EQ(count, 2) << mode;
    QClsInf first, piece;
    ASSERT_EQ(cv.GetResultStr()->GetClsInf(1, first), QS_Success);
    ASSERT_EQ(cv.GetResultStr()->GetClsInf(2, piece), QS_Success);
    EXPECT_EQ(std::u16string(first.m_szYomi, first.m_szYomi + first.m_nYomiLen), u"きょうが");
    EXPECT_EQ(std::u16string(piece.m_szYomi, piece.m_szYomi + piece.m_nYomiLen), u"よ");
    EXPECT_EQ(piece.m_nGiLen, 1);
    EXPECT_EQ(piece.m_aGI[0], 107);
    EXPECT_EQ(piece.m_nType, mode == 1 ? 0x1A : 0x3A);
    EXPECT_EQ(piece.m_nPos, first.m_nPos + first.m_nSrcLen);
    // Both records carry the whole tail's usage relation (its last particle, class 135, gives 14)
    // and its form bits (none for a particle), not its right class.
    for (const QClsInf *r : {&first, &piece}) {
      EXPECT_EQ(r->m_nKaku, 14);
      EXPECT_EQ(r->m_nForm, 0);
    }
    EXPECT_EQ(std::u16string(notation, notation + 4), u"今日がよ");
    EXPECT_EQ(pairs[0], 4);
    EXPECT_EQ(pairs[2], 1);
  }
}

}  // namespace
