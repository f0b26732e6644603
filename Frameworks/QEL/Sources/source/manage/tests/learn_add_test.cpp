// Copying a chosen word of another dictionary into the user dictionary at the end of a
// conversion, on the small grammar with fixture dictionaries.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../../include/tests/dm_api_util.h"
#include "../../../../../../data/grammar/grammar_compiler.h"
#include "../../base/tests/dict_fixture.h"
#include "QEL.h"
#include "qelapi.h"
#include "qelcdic.h"
#include "qelconvert.h"
#include "qeldict.h"
#include "qelgi.h"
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
    ASSERT_TRUE(zvgrammar::CompileFile(std::string(ZV_SOURCE_DIR) + "/data/grammar/small.grm", &image, &error))
        << error;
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
    uint16_t wlsw = 0x17F;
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
    ASSERT_EQ(QELTextConversionW(ctx, 6, W(reading), notation, 64, pairs, 16, &count), QS_Success);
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
    ASSERT_EQ(QELEndConversion(ctx, 0x01, nullptr, 0), QS_Success);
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
  ASSERT_EQ(QELEndConversion(ctx, 0x04, nullptr, 0), QS_Success);
  EXPECT_TRUE(Types(u"てんき", u"天気").empty());
}

}  // namespace t_manage_learn_add_test
