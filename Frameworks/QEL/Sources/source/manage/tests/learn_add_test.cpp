// Learning beyond single chosen words, on the small grammar with fixture dictionaries:
// copying an expert dictionary's word into the user dictionary, compound usage between
// clauses, and the local history a converted document leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "../../include/tests/dm_api_util.h"
#include "grammar_compiler.h"
#include "../../base/tests/dict_fixture.h"
#include "QEL.h"
#include "qelapi.h"
#include "qelcdic.h"
#include "qelconvert.h"
#include "qeldict.h"
#include "qelgi.h"
#include "qelhist.h"
#include "qellrn.h"
#include "qelresult.h"

namespace t_manage_learn_add_test {

using U16 = std::u16string;
const QELUniChar *W(const U16 &s) { return reinterpret_cast<const QELUniChar *>(s.c_str()); }
U16 S(const QELUniChar *p) { return U16(reinterpret_cast<const char16_t *>(p)); }

class LearnAdd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QELInit(), QS_Success);
    grammar = dir.Path("small.gdic");
    main = fixtures.Path("main.dic");
    user = dir.Path("user.dic");
    std::vector<uint8_t> image;
    std::string error;
    // The small grammar with place names (地名 244, class A), family names (姓 246, C) and
    // given names (名 247, D) conjugating as nouns.
    std::ifstream in(std::string(ZV_SOURCE_DIR) + "/data/grammar/small.grm");
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char *g : {"PLACE 244", "FAMILY 246", "GIVEN 247"})
      source += std::string("\nclass group ") + g + "\nconj " + std::string(g).substr(0, std::string(g).find(' ')) +
                "\n  -   R_NOUN          TAIGEN\n";
    ASSERT_TRUE(zvgrammar::Compile(source, &image, &error)) << error;
    std::ofstream(grammar, std::ios::binary).write(reinterpret_cast<const char *>(image.data()),
                                                   static_cast<std::streamsize>(image.size()));
    ASSERT_EQ(QELLoadGramDictionary(grammar.c_str()), QS_Success);
    uint8_t gi[8] = {};
    QSetGI(gi, 228, 0);
    std::vector<dicttest::Word> words = {{u"てんき", u"天気", 0x10, 1, gi[0]},
                                         {u"おちゃ", u"お茶", 0x11, 1, gi[0]},
                                         {u"ごはん", u"ご飯", 0x12, 1, gi[0]}};
    ASSERT_EQ(dicttest::BuildMainDic(fixtures, main, words), QS_Success);
    ASSERT_TRUE(dmapi::MakeDic(user, 2, {{u"わたし", u"私"}}));
    ctx = QELCreateContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(QELMountDictionary(ctx, main.c_str()), QS_Success);
    ASSERT_EQ(QELMountDictionary(ctx, user.c_str()), QS_Success);
    uint16_t wlsw = QELEndSwitchDefault;
    ASSERT_EQ(QELSetProperty(ctx, 4, &wlsw, 2), QS_Success);
  }
  void TearDown() override {
    QELDestroyContext(ctx);
    QELFinish();
  }
  QConvert *Cv() { return QELContextOf(ctx); }

  // Converts reading as one clause; record and first candidate of clause 1.
  void One(const U16 &reading, QClsInf *a, QCandInf *c) {
    QELUniChar notation[64] = {};
    uint8_t pairs[16] = {};
    uint16_t count = 0;
    ASSERT_EQ(QELTextConversionW(ctx, 1, W(reading), notation, 64, pairs, 16, &count), QS_Success);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(Cv()->GetResultStr()->GetClsInf(1, *a), QS_Success);
    c->Copy(*a);
  }

  // Word types and ids of the user dictionary's records with this reading and notation.
  std::vector<uint16_t> Types(const U16 &reading, const U16 &notation) {
    QELUniChar key[64] = {};
    std::memcpy(key, W(reading), reading.size() * 2);
    QRecList *list = QELFindWordW(ctx, 0x7F, key);
    std::vector<uint16_t> types;
    for (uint32_t i = 1; list && i <= QDMGetWordCount(list); ++i) {
      QELUniChar r[64] = {}, h[64] = {};
      if (QDMGetWordData(list, i, r, 64, h, 64, nullptr, 0, nullptr, 0) == QS_Success && S(r) == reading &&
          S(h) == notation)
        types.push_back(QDMGetWordType(list, i));
    }
    if (list) QDMReleaseFoundRecord(list);
    return types;
  }

  dmapi::TempDir dir;
  dicttest::Dir fixtures;
  std::string grammar, main, user;
  QELContext ctx = nullptr;
};

TEST_F(LearnAdd, CopiesTheWordAsAnAutomaticWordAndLearnsIt) {
  QClsInf a;
  QCandInf c;
  One(u"てんき", &a, &c);
  ASSERT_TRUE(Types(u"てんき", u"天気").empty());
  const int before = QELCountWord(ctx, 4);
  EXPECT_EQ(Cv()->LearnTangoAdd(0x01, 1, a, c), QS_Success);
  EXPECT_EQ(QELCountWord(ctx, 4), before + 1);
  EXPECT_EQ(Types(u"てんき", u"天気"), std::vector<uint16_t>{4});

  // Without grammar information there is no part of speech: 227, nothing added.
  QCandInf bare = c;
  std::memset(bare.m_aGI, 0, sizeof bare.m_aGI);
  bare.m_nGiLen = 0;
  EXPECT_EQ(Cv()->LearnTangoAdd(0x01, 1, a, bare), QS_BadPartOfSpeech);
  EXPECT_EQ(QELCountWord(ctx, 4), before + 1);

  // Without a user dictionary: 205.
  ASSERT_EQ(QELUnmountDictionary(ctx, user.c_str()), QS_Success);
  EXPECT_EQ(Cv()->LearnTangoAdd(0x01, 1, a, c), QS_NoDictionary);
}

// One word, one record: a word the user registers replaces the same word registered
// automatically (a katakana word committed as typed, then registered in the word register),
// and an automatic registration of a word the user has adds nothing.
TEST_F(LearnAdd, UserAndAutomaticRegistrationsOfOneWordLeaveOneRecord) {
  const U16 noun = u"名詞";
  ASSERT_EQ(QELRegisterWord2W(ctx, 4, W(u"ぱすた"), W(u"パスタ"), W(noun), nullptr), QS_Success);
  ASSERT_EQ(Types(u"ぱすた", u"パスタ"), std::vector<uint16_t>{4});
  EXPECT_EQ(QELRegisterWord2W(ctx, 1, W(u"ぱすた"), W(u"パスタ"), W(noun), nullptr), QS_Success);
  EXPECT_EQ(Types(u"ぱすた", u"パスタ"), std::vector<uint16_t>{1});
  EXPECT_EQ(QELRegisterWord2W(ctx, 4, W(u"ぱすた"), W(u"パスタ"), W(noun), nullptr), QS_Duplicate);
  EXPECT_EQ(Types(u"ぱすた", u"パスタ"), std::vector<uint16_t>{1});
  // Another notation of the reading is another word.
  EXPECT_EQ(QELRegisterWord2W(ctx, 4, W(u"ぱすた"), W(u"ﾊﾟｽﾀ"), W(noun), nullptr), QS_Success);
  EXPECT_EQ(Types(u"ぱすた", u"ﾊﾟｽﾀ"), std::vector<uint16_t>{4});
  EXPECT_EQ(Types(u"ぱすた", u"パスタ"), std::vector<uint16_t>{1});
}

TEST_F(LearnAdd, ChosenExpertCandidateReachesTheUserDictionaryAtTheEnd) {
  // A candidate whose kind has high nibble 2 (an expert dictionary's word) is copied when
  // word learning is asked for and no dictionary set is selected; the honorific prefixes keep
  // their reading in the copy.
  for (const U16 &reading : {U16(u"てんき"), U16(u"おちゃ"), U16(u"ごはん")}) {
    QClsInf a;
    QCandInf c;
    One(reading, &a, &c);
    const U16 notation(reinterpret_cast<const char16_t *>(c.m_szHyoki), c.m_nHyokiLen);
    c.m_nKind = 0x22;
    ASSERT_EQ(Cv()->GetResultStr()->SetSelInf(1, c), QS_Success);
    ASSERT_EQ(QELEndConversion(ctx, QELEndLearnWord, nullptr, 0), QS_Success);
    EXPECT_EQ(Types(reading, notation), std::vector<uint16_t>{4}) << notation.size();
  }
  // Flags without word learning copy nothing.
  QClsInf a;
  QCandInf c;
  ASSERT_EQ(QELUnmountDictionary(ctx, user.c_str()), QS_Success);
  ASSERT_TRUE(dmapi::MakeDic(dir.Path("user2.dic"), 2, {{u"わたし", u"私"}}));
  ASSERT_EQ(QELMountDictionary(ctx, dir.Path("user2.dic").c_str()), QS_Success);
  One(u"てんき", &a, &c);
  c.m_nKind = 0x21;
  ASSERT_EQ(Cv()->GetResultStr()->SetSelInf(1, c), QS_Success);
  ASSERT_EQ(QELEndConversion(ctx, QELEndBoundaries, nullptr, 0), QS_Success);
  EXPECT_TRUE(Types(u"てんき", u"天気").empty());
}

}  // namespace t_manage_learn_add_test

namespace t_manage_learn_add_test {

// Local history of a document: a compound clause (a place name, class A) saves every way of
// reading it, and its join with the next clause also under the other reading.
TEST_F(LearnAdd, DocumentCompoundSavesEachReading) {
  const std::string words = dir.Path("places.dic");
  QDictionary *dic = QDMCreateDictionary(words.c_str(), 2);
  ASSERT_NE(dic, nullptr);
  for (const auto &[r, n] : std::vector<std::pair<U16, U16>>{{u"にほん", u"日本"}, {u"にっぽん", u"日本"}})
    ASSERT_EQ(QDMRegisterWord(dic, 1, W(r), W(n), W(u"地名")), QS_Success);
  ASSERT_EQ(QDMRegisterWord(dic, 1, W(u"てんき"), W(u"天気"), W(u"名詞")), QS_Success);
  ASSERT_EQ(QDMCloseDictionary(dic), QS_Success);
  QELContext work = QELCreateContext();
  ASSERT_EQ(QELMountDictionary(work, main.c_str()), QS_Success);
  ASSERT_EQ(QELMountDictionary(work, words.c_str()), QS_Success);
  QConvert *w = QELContextOf(work);

  struct Case {
    U16 text;
    bool join;  // clause 1 made to join the next one
    std::vector<std::pair<U16, U16>> saved;
  } cases[] = {
      {u"日本", false, {{u"にほん", u"日本"}, {u"にっぽん", u"日本"}}},
      {u"日本天気",
       true,
       {{u"にほん", u"日本"},
        {u"にっぽん", u"日本"},
        {u"てんき", u"天気"},
        {u"にほんてんき", u"日本天気"},
        {u"にっぽんてんき", u"日本天気"}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text.size());
    uint16_t reading[201] = {}, notation[201] = {}, count = 0;
    uint8_t clauses[400] = {};
    ASSERT_EQ(w->TextConversion(0x1001, reinterpret_cast<const uint16_t *>(k.text.c_str()), reading, 201, notation,
                                201, clauses, 400, &count),
              QS_Success);
    QClsInf r;
    ASSERT_EQ(w->GetResultStr()->GetClsInf(1, r), QS_Success);
    ASSERT_EQ(r.m_Jri.m_nClass, 'A');
    if (k.join) {
      r.m_nKaku = 8;
      ASSERT_EQ(w->GetResultStr()->SetClsInf(1, r), QS_Success);
    }
    QELClearRirekiLocal(ctx);
    ASSERT_EQ(w->SaveRirekiLocal(Cv()), QS_Success);
    w->EndConversion(0);

    uint16_t used = 0, cap = 0;
    QELCountRirekiLocal(ctx, &used, &cap);
    EXPECT_EQ(used, k.saved.size());
    QRireki *local = Cv()->GetRirekiLocal();
    ASSERT_NE(local, nullptr);
    for (const auto &[y, h] : k.saved)
      EXPECT_NE(local->SearchRirekiExt(reinterpret_cast<const uint16_t *>(y.c_str()), static_cast<uint16_t>(y.size()),
                                       reinterpret_cast<const uint16_t *>(h.c_str()), static_cast<uint16_t>(h.size())),
                nullptr)
          << y.size();
  }
  QELDestroyContext(work);
}

}  // namespace t_manage_learn_add_test

namespace t_manage_learn_add_test {

// Compound usage between a clause and the one before it: place names (class A) after a
// place name, given names (D) after a family name (C) or a place name.
TEST_F(LearnAdd, CompoundUsageFollowsTheClasses) {
  const std::string words = dir.Path("names.dic");
  QDictionary *dic = QDMCreateDictionary(words.c_str(), 2);
  ASSERT_NE(dic, nullptr);
  for (const auto &[r, n, pos] : std::vector<std::tuple<U16, U16, U16>>{{u"にほん", u"日本", u"地名"},
                                                                        {u"きょうと", u"京都", u"地名"},
                                                                        {u"やまだ", u"山田", u"姓"},
                                                                        {u"たろう", u"太郎", u"名"}})
    ASSERT_EQ(QDMRegisterWord(dic, 1, W(r), W(n), W(pos)), QS_Success);
  ASSERT_EQ(QDMCloseDictionary(dic), QS_Success);
  ASSERT_EQ(QELUnmountDictionary(ctx, user.c_str()), QS_Success);
  ASSERT_EQ(QELMountDictionary(ctx, words.c_str()), QS_Success);
  QDictionary *u = Cv()->GetDicMgr()->GetUserDic();
  QResultStr *res = Cv()->GetResultStr();

  struct Case {
    U16 reading;
    uint16_t form;      // the first clause's tail connection code (18 takes compound usage)
    uint16_t linkA, linkP;
    bool select;
    int added;
  } cases[] = {
      {u"にほんきょうと", 18, 0, 0, true, 1},      // A after A
      {u"にほんきょうと", 16, 0, 0, true, 0},      // no compound connection
      {u"にほんきょうと", 18, 0, 0, false, 0},     // neither clause chosen
      {u"にほんきょうと", 18, 0x100, 0, true, 0},  // clause marked not to learn
      {u"にほんきょうと", 18, 0, 0x01, true, 0},   // previous clause marked
      {u"やまだたろう", 18, 0, 0, true, 1},        // D after C
      {u"にほんたろう", 18, 0, 0, true, 1},        // D after A
      {u"やまだきょうと", 18, 0, 0, true, 0},      // A after C
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.reading.size() << " form " << k.form << " sel " << k.select);
    QELUniChar notation[64] = {};
    uint8_t pairs[16] = {};
    uint16_t count = 0;
    ASSERT_EQ(QELTextConversionW(ctx, 1, W(k.reading), notation, 64, pairs, 16, &count), QS_Success);
    ASSERT_EQ(count, 2);
    QClsInf p, a;
    ASSERT_EQ(res->GetClsInf(1, p), QS_Success);
    ASSERT_EQ(res->GetClsInf(2, a), QS_Success);
    p.m_nForm = k.form;
    p.m_nLink = k.linkP;
    a.m_nLink = k.linkA;
    ASSERT_EQ(res->SetClsInf(1, p), QS_Success);
    ASSERT_EQ(res->SetClsInf(2, a), QS_Success);
    if (k.select) {
      ASSERT_EQ(QELSelectCand(ctx, 2, 1), QS_Success);
    }
    const int32_t before = QDMCountRecord(u);
    const QELStatus st = Cv()->LearnFukugo(2);
    EXPECT_EQ(st, QS_Success);
    EXPECT_EQ(QDMCountRecord(u) - before, k.added);
    QELEndConversion(ctx, 0, nullptr, 0);
  }
  EXPECT_EQ(Cv()->LearnFukugo(3), QS_Failed);  // no such clause
}

}  // namespace t_manage_learn_add_test
