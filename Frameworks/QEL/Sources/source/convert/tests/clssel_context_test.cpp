// Clause choice with a Latin word committed before the reading: the particle clause that
// opens the reading scores its followers against that word, and the second look-ahead level
// scores the clause after the follower.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../base/tests/dict_fixture.h"
#include "bunya_fixture.h"
#include "grm_fixture.h"
#include "qelcdic.h"
#include "qeldict.h"
#include "qelclslist.h"
#include "qelclssel.h"
#include "qelconvert.h"
#include "qelenv.h"
#include "qelrec.h"
#include "qelresult.h"
#include "qelsrcstr.h"
#include "qelword.h"
#include "qelyorei.h"

namespace t_convert_clssel_context_test {

using grmtest::W;

// The small grammar with a particle-like word class (0x54, part of speech 262), a Latin
// noun class (0x4E, 257), numeral prefixes (0x5B, 268) and numerals of class 0x4D (256), all
// standing alone as nouns do.
std::string ContextGrammar() {
  std::ifstream in(grmtest::SmallGrammarPath());
  std::stringstream s;
  s << in.rdbuf();
  for (const char *g : {"P54 262", "N4E 257", "P5B 268", "M4D 256"}) {
    const std::string name = std::string(g).substr(0, 3);
    s << "\nclass group " << g << "\nconj " << name << "\n  -   R_NOUN          TAIGEN\n";
  }
  return s.str();
}

constexpr uint8_t kParticleClass = 0x54, kLatinClass = 0x4E;

class ClsContext : public ::testing::Test {
 protected:
  void SetUp() override {
    grammar = std::make_unique<grmtest::Grammar>(ContextGrammar());
    main = dir.Path("main.dic");
    user = dir.Path("user.dic");
    ASSERT_EQ(dicttest::BuildMainDic(dir, main,
                                     {{u"が", u"我", 0x20, 1, kParticleClass},
                                      {u"てんき", u"天気", 0x10, 1, kLatinClass},
                                      {u"てんき", u"転記", 0x11, 1, kLatinClass},
                                      {u"でんき", u"電気", 0x30, 1, kLatinClass},
                                      {u"を", u"乎", 0x21, 1, kParticleClass}}),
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

  void Prop(uint16_t id, uint16_t v) { ASSERT_EQ(cv->GetEnvMgr()->SetProperty(id, &v, 2), 0); }

  // The main dictionary's record of a reading and notation.
  QRecord *Record(const std::u16string &reading, const std::u16string &notation, QRecList &found) {
    EXPECT_EQ(cv->GetDicMgr()->SearchByYomi(0x01, 3, dicttest::W(reading), static_cast<uint16_t>(reading.size()),
                                            0xFFFF, found),
              QS_Success);
    for (uint32_t n = 1; n <= found.GetCount(); ++n) {
      QRecord *r = found.GetRecord(static_cast<int>(n));
      QWord w(r);
      uint16_t h[65] = {};
      const uint16_t len = w.GetHyokiStr(h, 64);
      if (std::u16string(h, h + len) == notation && (r->GetWordId() >> 24) == 1) return r;
    }
    ADD_FAILURE() << "no record";
    return nullptr;
  }

  // Usage examples: 天気 takes a Latin word before it over the particle が (class 0x4E), and
  // 電気 takes 天気 before it over が.
  void Examples() {
    const uint32_t ga = QGetConInf(1, 0) & 0xFFFFF;
    ASSERT_NE(ga, 0u);
    QRecList a, b;
    QRecord *tenki = Record(u"てんき", u"天気", a);
    QRecord *denki = Record(u"でんき", u"電気", b);
    ASSERT_TRUE(tenki && denki);
    QWord t(tenki), d(denki);
    ASSERT_EQ(cv->GetDicMgr()->AddYorei(&t, ga, 0, 0, kLatinClass), QS_Success);
    tenkiId = tenki->GetWordId();
    ASSERT_EQ(cv->GetDicMgr()->AddYorei(&d, ga, tenkiId, 0, 0), QS_Success);
  }

  // Places the reading and commits a clause of the given notation (a noun of the compound
  // group) before it.
  void Place(const std::u16string &reading, const std::u16string &committed) {
    uint16_t notation[128] = {}, count = 0;
    uint8_t pairs[32] = {};
    ASSERT_EQ(cv->TextConversion(6, W(reading).p(), nullptr, 0, notation, 128, pairs, 32, &count), QS_Success);
    QResultStr *r = cv->GetResultStr();
    r->Clear(1);
    QClsInf rec;
    rec.m_nSrcLen = 1;
    rec.m_nKaku = 18;
    rec.m_Jri.m_nClass = 0x30;
    rec.SetHyoki(W(committed).p(), static_cast<uint16_t>(committed.size()));
    ASSERT_EQ(r->AddClsInf(rec), QS_Success);
    r->SetYorData();
    r->Clear(1);
    cv->GetSrcStr()->SetMode(1);
  }

  // The lattices at 0, at the end of the particle (1) and after the four-unit follower (5).
  void Build() {
    QSrcStr *src = cv->GetSrcStr();
    ASSERT_EQ(cv->GetList(0)->Create(src, 0, 0), QS_Success);
    ASSERT_EQ(cv->GetList(1)->Create(src, 1, 0), QS_Success);
    ASSERT_EQ(cv->GetList(6)->Create(src, 5, 0), QS_Success);
  }
  // Chooses with TRIC tric; second: the lattice at 5 is passed as the second level.
  uint16_t Choose(uint16_t tric, bool second) {
    Prop(QELPropTrigram, tric);
    QClsCandList *next = cv->GetList(1), *sl = cv->GetList(6);
    return SelClsCand(env, *cv->GetList(0), cv->GetResultStr(), &next, 1, &sl, second ? 1 : 0, &sel);
  }

  std::unique_ptr<grmtest::Grammar> grammar;
  dicttest::Dir dir;
  std::string main, user;
  std::unique_ptr<QConvert> cv;
  QClsSelEnv env;
  QClsSel sel;
  uint32_t tenkiId = 0;
};

// After a committed Latin word, a particle clause scores its followers against that word as
// if the particle had followed it: 天気 takes such a word before が.
TEST_F(ClsContext, ParticleAfterLatinWordScoresFollowers) {
  Examples();
  Prop(QELPropYorei, 0x0F);
  struct Case {
    const char *what;
    std::u16string reading, committed;
    uint16_t tric;
    bool raised;
  };
  const Case cases[] = {
      {"Latin word, TRIC", u"がてんきがでんき", u"Mac", 1, true},
      {"TRIC off", u"がてんきがでんき", u"Mac", 0, false},
      {"committed word not Latin", u"がてんきがでんき", u"雨", 1, false},
      // を is particle 2: the example holds for が only.
      {"another particle", u"をてんきがでんき", u"Mac", 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Place(c.reading, c.committed);
    Build();
    QClsCand *x = cv->GetList(0)->GetHead();
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->mainWord->m_nClass, kParticleClass);
    ASSERT_EQ(x->clsLen, 1);
    Choose(c.tric, false);
    // The followers that hold the example (天気 and 天気が of the record with the example)
    // get the class collocation (1) from the nearest context, marked as the particle's
    // (0x200); the others are left as they were.
    int raised = 0, untouched = 0, all = 0;
    for (QClsCand *f = cv->GetList(1)->GetHead(); f; f = f->next, ++all) {
      if (f->yoreiMatch == 1 && f->yoreiOrigin == 0x1200) ++raised;
      if (f->yoreiMatch == 0 && f->yoreiOrigin == 0) ++untouched;
    }
    EXPECT_EQ(raised, c.raised ? 2 : 0);
    EXPECT_EQ(untouched, all - raised);
    EXPECT_EQ(x->yoreiBonus, c.raised ? 3 : 0);
    EXPECT_EQ(x->yoreiCount, c.raised ? 1 : 0);
    for (uint16_t i : {0, 1, 6}) cv->GetList(i)->Clear();
  }
}

// The field score of a candidate's main word is taken only for a candidate with a usage
// count: the particle clause that scored a follower against the Latin context.
TEST_F(ClsContext, FieldScoreWantsAUsageCount) {
  Examples();
  Prop(QELPropYorei, 0x0F);
  Prop(QELPropLearn, 0x40);
  bunyatest::TempDir fields;
  bunyatest::BuildMain(fields.File("main.bdic"), {{0x01000020, 300, 6, 3}});  // が (我), field 300
  QBnyDic bmain, buser;
  ASSERT_EQ(bmain.OpenFile(fields.File("main.bdic").c_str()), QS_Success);
  ASSERT_EQ(buser.CreateUserDic(), QS_Success);
  for (const uint16_t tric : {1, 0}) {
    SCOPED_TRACE(tric);
    Place(u"がてんきがでんき", u"Mac");
    Build();
    // A result model with the field dictionaries, holding the same committed context.
    QResultStr r(&bmain, &buser);
    r.Clear(1);
    QClsInf rec;
    rec.m_nSrcLen = 1;
    rec.m_nKaku = 18;
    rec.m_Jri.m_nClass = 0x30;
    rec.SetHyoki(W(u"Mac").p(), 3);
    ASSERT_EQ(r.AddClsInf(rec), QS_Success);
    r.SetYorData();
    r.Clear(1);
    ASSERT_EQ(r.GetBunya()->SetCurrentBunya(300), QS_Success);
    ASSERT_EQ(r.GetBunyaScore(0x01000020), 3);
    Prop(QELPropTrigram, tric);
    QClsCandList *next = cv->GetList(1), *sl = cv->GetList(6);
    SelClsCand(env, *cv->GetList(0), &r, &next, 1, &sl, 0, &sel);
    QClsCand *x = cv->GetList(0)->GetHead();
    ASSERT_EQ(x->mainWord->GetWordID(0), 0x01000020u);
    EXPECT_EQ(x->yoreiCount, tric ? 1 : 0);
    EXPECT_EQ(x->bunyaScore, tric ? 3 : 0);
    for (uint16_t i : {0, 1, 6}) cv->GetList(i)->Clear();
  }
}

// With TRIC, a particle clause that scored a follower also checks the clause after each
// follower candidate against the second level: 電気 names 天気 before が. The candidates'
// own scores come back afterwards; a usage count they carry decides whether the clause
// gains.
TEST_F(ClsContext, SecondLevelChecksTheClauseAfterTheFollower) {
  Examples();
  Prop(QELPropYorei, 0x0F);
  struct Case {
    const char *what;
    bool second;
    uint16_t seed;   // usage count given to the follower candidates of length 4
    uint16_t bonus;  // the particle clause's usage bonus afterwards
  };
  const Case cases[] = {
      {"second level, no count", true, 0, 3},
      // A word collocation (bits 0xF00) in the second level adds 3 and ends the walk.
      {"second level, count", true, 2, 6},
      {"no second level, count", false, 2, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Place(u"がてんきがでんき", u"Mac");
    Build();
    QClsCandList *la = cv->GetList(1), *sl = cv->GetList(6);
    QClsCand *tenki = nullptr, *tenki2 = nullptr;
    for (QClsCand *cand = la->GetHead(); cand; cand = cand->next) {
      if (cand->clsLen != 4) continue;
      cand->yoreiCount = c.seed;
      if ((cand->mainWord->GetWordID(0) & 0x7FFFFFFF) == tenkiId) tenki = cand;
      tenki2 = cand;  // the last one: 転記が
    }
    ASSERT_TRUE(tenki && tenki2 && tenki2 != tenki);
    Choose(1, c.second);
    QClsCand *x = cv->GetList(0)->GetHead();
    EXPECT_EQ(x->yoreiCount, 1);
    EXPECT_EQ(x->yoreiBonus, c.bonus);
    // 天気が's scores are its own again, its length copies its clause length, its count 0.
    EXPECT_EQ(tenki->yoreiMatch, 0);
    EXPECT_EQ(tenki->yoreiOrigin, 0);
    EXPECT_EQ(tenki->maxPairLen, 4);
    EXPECT_EQ(tenki->maxJriPairLen, 4);
    EXPECT_EQ(tenki->yoreiCount, 0);
    // After a word collocation the walk stops: 転記が, later in the list, keeps its count.
    EXPECT_EQ(tenki2->yoreiCount, c.second ? c.seed : 0);
    // The second-level clause 電気 saw 天気が's word (0x4000, distance 1).
    bool named = false;
    for (QClsCand *f = sl->GetHead(); f; f = f->next) named |= f->yoreiOrigin == 0x4100;
    EXPECT_EQ(named, c.second);
    for (uint16_t i : {0, 1, 6}) cv->GetList(i)->Clear();
  }
}

// With TRIC, the chosen particle clause after a noun-like context raises the pair priority
// of its noun followers by 2 when their class is the context's (both 0x4E here).
TEST_F(ClsContext, NounContextRaisesTheParticlesFollowers) {
  auto scores = [&](const std::u16string &committed, uint16_t tric) {
    Place(u"がてんきがでんき", committed);
    Build();
    EXPECT_EQ(Choose(tric, false), 0);
    std::vector<uint16_t> out;
    for (QClsCand *f = cv->GetList(1)->GetHead(); f; f = f->next) out.push_back(f->followScore);
    for (uint16_t i : {0, 1, 6}) cv->GetList(i)->Clear();
    return out;
  };
  const std::vector<uint16_t> off = scores(u"Mac", 0), on = scores(u"Mac", 1);
  ASSERT_EQ(on.size(), off.size());
  ASSERT_FALSE(off.empty());
  for (size_t i = 0; i < off.size(); ++i) {
    EXPECT_GT(off[i], 0) << i;
    EXPECT_EQ(on[i], off[i] + 2) << i;
  }
  // A context of another noun class (0x30) does not match 0x4E, which lies above 0x4A.
  EXPECT_EQ(scores(u"雨", 1), scores(u"雨", 0));
}

// A numeral prefix chosen alone marks a bare numeral after it with the prefix's kind (its
// grammar value 5-7 as bit 24-26 of the numeral's second grammar word).
TEST(ClsNumeralPrefix, MarksTheBareNumeralAfterIt) {
  grmtest::Grammar grammar(ContextGrammar());
  struct Case {
    uint8_t value;  // of the prefix's grammar item
    uint32_t mark;
  };
  const Case cases[] = {{5, 1u << 24}, {7, 1u << 26}, {4, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    dicttest::Dir dir;
    const std::string main = dir.Path("main.dic"), gai = dir.Path("gai.src"), gaku = dir.Path("gaku.src");
    ASSERT_EQ(dicttest::MakeTableSources(gai, gaku), QS_Success);
    {
      QDictionary dic(main.c_str(), QDT_Main);
      uint8_t code = QKC_TRIE_YMS;
      ASSERT_EQ(dic.SetProperty(QDP_KeyCode, &code, 1), QS_Success);
      ASSERT_EQ(dic.AddFixData(1, gai.c_str()), QS_Success);
      ASSERT_EQ(dic.AddFixData(3, gaku.c_str()), QS_Success);
      // 第 (class 0x5B with the value) under だい, 一 (class 0x4D) under いち.
      const std::pair<std::u16string, dicttest::Bytes> words[] = {
          {u"いち", dicttest::WordRecord(u"一", 0x41, 1, 0x4D)},
          {u"だい", dicttest::WordRecord(u"第", 0x40, 1, 0x80 | 0x5B, {c.value})}};
      for (const auto &[reading, rec] : words) {
        dicttest::Bytes key = dicttest::KeyBytes(reading, QKC_TRIE_YMS), data;
        dicttest::PutV16(data, static_cast<uint16_t>(rec.size()));
        data.insert(data.end(), rec.begin(), rec.end());
        key.push_back(0);
        ASSERT_EQ(dic.AddRecords(key.data(), data.data(), static_cast<int>(data.size())), QS_Success);
      }
      ASSERT_EQ(dic.Finish(), QS_Success);
    }
    QConvert cv(200);
    ASSERT_EQ(cv.GetStatus(), QS_Success);
    ASSERT_EQ(cv.MountDictionary(main.c_str(), 0), QS_Success);
    uint16_t notation[64] = {}, count = 0;
    uint8_t pairs[16] = {};
    ASSERT_EQ(cv.TextConversion(6, W(u"だいいち").p(), nullptr, 0, notation, 64, pairs, 16, &count), QS_Success);
    cv.GetSrcStr()->SetMode(1);
    QClsSelEnv env;
    env.env = cv.GetEnvMgr();
    env.dicIf = env.dicMgr = cv.GetDicMgr();
    env.fuzMgr = cv.GetFuzMgr();
    env.src = cv.GetSrcStr();
    QClsCandList *list = cv.GetList(0), *next = cv.GetList(1);
    ASSERT_EQ(list->Create(cv.GetSrcStr(), 0, 0), QS_Success);
    ASSERT_EQ(next->Create(cv.GetSrcStr(), 2, 0), QS_Success);
    ASSERT_EQ(list->GetCCount(), 1);
    ASSERT_EQ(list->GetHead()->mainWord->m_nClass, 0x5B);
    ASSERT_EQ(list->GetHead()->mainWord->gFlags, c.value);
    QClsCand *f = next->GetHead();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->mainWord->m_nClass, 0x4D);
    ASSERT_EQ(f->mainWord->gFlags2, 0u);
    QClsSel sel;
    EXPECT_EQ(SelClsCand(env, *list, cv.GetResultStr(), &next, 1, nullptr, 0, &sel), 0);
    EXPECT_EQ(f->mainWord->gFlags2, c.mark);
    list->Clear();
    next->Clear();
  }
}

}  // namespace
