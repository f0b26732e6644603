// Through a context on the small grammar with fixture dictionaries: the fetch reconversion and
// the byte-string twins of it and of the dictionary name, history prediction from katakana
// words of the main dictionary, usage examples between main-dictionary words, comments and
// usage-distinction entries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "grammar_compiler.h"
#include "../../base/tests/dict_fixture.h"
#include "../../special/tests/tkw_writer.h"
#include "QEL.h"
#include "qelapi.h"
#include "qelcdic.h"
#include "qelconvert.h"
#include "qeldict.h"
#include "qelendapi.h"
#include "qelgi.h"
#include "qelresult.h"

namespace t_manage_context_fixtures_test {

using U16 = std::u16string;
const QELUniChar *RW(const U16 &s) { return reinterpret_cast<const QELUniChar *>(s.c_str()); }

// A main-dictionary word whose notation is stored as a one-byte code (0 hiragana, 1 katakana,
// 2 half width of the reading) or, for code 255, in full with its grammar byte and comment.
struct ShortWord {
  U16 reading;
  U16 notation;
  uint32_t id;
  uint8_t code;
  uint8_t grm = 0x21;
  U16 comment = u"";
};

dicttest::Bytes ShortRecord(const ShortWord &w) {
  if (w.code == 255)
    return dicttest::WordRecord(w.notation, w.id, 1, w.grm,
                                w.comment.empty() ? dicttest::Bytes{} : dicttest::CommentItem(w.comment));
  dicttest::Bytes r;
  dicttest::PutV16(r, 1);
  r.push_back(w.code);
  r.push_back(static_cast<uint8_t>(w.id >> 16));
  r.push_back(static_cast<uint8_t>(w.id >> 8));
  r.push_back(static_cast<uint8_t>(w.id));
  r.push_back(0x80);
  r.push_back(1);
  r.push_back(0x21);
  return r;
}

// A main dictionary (trie, reading code) of such words with the fixture's table sources.
QELStatus BuildShortMainDic(const dicttest::Dir &dir, const std::string &path, const std::vector<ShortWord> &words) {
  const std::string gai = dir.Path("gainen.src"), gaku = dir.Path("gakunen.src");
  if (QELStatus st = dicttest::MakeTableSources(gai, gaku)) return st;
  QDictionary dic(path.c_str(), QDT_Main);
  if (dic.GetStatus()) return static_cast<QELStatus>(dic.GetStatus());
  uint8_t keyCode = QKC_TRIE_YMS;
  QELStatus st = dic.SetProperty(QDP_KeyCode, &keyCode, 1);
  if (!st) st = dic.AddFixData(1, gai.c_str());
  if (!st) st = dic.AddFixData(3, gaku.c_str());
  if (st) return st;
  std::map<dicttest::Bytes, dicttest::Bytes, dicttest::BytesLess> entries;
  for (const ShortWord &w : words) {
    dicttest::Bytes key = dicttest::KeyBytes(w.reading, keyCode);
    if (key.empty()) return QS_BadArgument;
    const dicttest::Bytes rec = ShortRecord(w);
    dicttest::Bytes &data = entries[key];
    dicttest::PutV16(data, static_cast<uint16_t>(rec.size()));
    data.insert(data.end(), rec.begin(), rec.end());
  }
  for (auto &[key, data] : entries) {
    dicttest::Bytes k = key;
    k.push_back(0);
    if ((st = dic.AddRecords(k.data(), data.data(), static_cast<int>(data.size())))) return st;
  }
  return dic.Finish();
}

uint8_t NounByte() {
  uint8_t gi[8] = {};
  QSetGI(gi, 228, 0);
  return gi[0];
}

class ContextOnFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZORIVANE2_HOME", home.Root().c_str(), 1);
    ASSERT_EQ(QELInit(), QS_Success);
    const std::string grammar = home.Path("small.gdic");
    main = home.Path("main.dic");
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(zvgrammar::CompileFile(std::string(ZV_SOURCE_DIR) + "/data/grammar/small.grm", &image, &error))
        << error;
    std::ofstream(grammar, std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    ASSERT_EQ(QELLoadGramDictionary(grammar.c_str()), QS_Success);
    ASSERT_EQ(BuildShortMainDic(home, main,
                                {{u"てんき", u"天気", 0x10, 255},
                                 {u"ばす", u"", 0x11, 1},
                                 {u"ばすけっと", u"", 0x12, 1},
                                 {u"ばすてい", u"バス停", 0x13, 255},
                                 {u"ばすと", u"", 0x14, 0},
                                 {u"ばすたおる", u"", 0x15, 2},
                                 {u"あめ", u"雨", 0x16, 255, NounByte(), u"空から降る水"},
                                 {u"そら", u"空", 0x17, 255, NounByte()},
                                 {u"かわ", u"川", 0x18, 255, NounByte()}}),
              QS_Success);
    user = home.Path("user.dic");
    ASSERT_EQ(dicttest::BuildUserDic(user), QS_Success);
    QELClearRireki();
    ctx = QELCreateContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(QELMountDictionary(ctx, main.c_str()), QS_Success);
    ASSERT_EQ(QELMountDictionary(ctx, user.c_str()), QS_Success);
  }
  void TearDown() override {
    QELDestroyContext(ctx);
    QELClearRireki();
    QELFinish();
  }
  void SetProp(uint16_t id, uint16_t value) { ASSERT_EQ(QELSetProperty(ctx, id, &value, 2), QS_Success); }

  // History prediction of kind 6: (notation, kind) of every candidate.
  std::vector<std::pair<U16, int>> Predict(const U16 &reading, QELStatus *status = nullptr) {
    QELUniChar out[4096] = {};
    uint8_t pairs[1024] = {};
    uint16_t count = 0;
    const QELStatus st = QELClauseConversionW(ctx, 6, RW(reading), nullptr, out, 4096, pairs, 1024, &count);
    if (status) *status = st;
    std::vector<std::pair<U16, int>> c;
    const QELUniChar *p = out;
    for (uint16_t i = 0; i < count; ++i) {
      const U16 s(reinterpret_cast<const char16_t *>(p));
      c.emplace_back(s, pairs[2 * i + 1]);
      p += s.size() + 1;
    }
    return c;
  }

  dicttest::Dir home;
  std::string main, user;
  QELContext ctx = nullptr;
};

// With RMSW on, the words whose notation is stored as the katakana code are predicted, kind
// 97, for readings they begin with; full notations and the hiragana or half-width codes are
// not. With RMSW off (the default) none are.
TEST_F(ContextOnFixtures, HistoryPredictionFromKatakanaWordsOfTheMainDictionary) {
  QELStatus st = QS_Failed;
  EXPECT_TRUE(Predict(u"ばす", &st).empty());
  SetProp(18, 1);
  const auto c = Predict(u"ばす", &st);
  EXPECT_EQ(st, QS_Success);
  const std::vector<std::pair<U16, int>> want = {{u"バス", 97}, {u"バスケット", 97}};
  EXPECT_EQ(c, want);
  EXPECT_EQ(Predict(u"ばすけ"), (std::vector<std::pair<U16, int>>{{u"バスケット", 97}}));
  EXPECT_TRUE(Predict(u"ばすてぃ").empty());

  // Kind 5 inserts exactly one clause holding the first prediction.
  QELUniChar out[1024] = {};
  uint8_t pairs[256] = {};
  uint16_t count = 0;
  EXPECT_EQ(QELClauseConversionW(ctx, 5, RW(u"ばすけ"), nullptr, out, 1024, pairs, 256, &count), QS_Success);
  QResultStr *res = QELContextOf(ctx)->GetResultStr();
  ASSERT_EQ(res->GetClsCount(), 1);
  QELUniChar hyoki[64] = {};
  ASSERT_EQ(QELGetHyokiW(ctx, 1, 1, hyoki, 64), QS_Success);
  EXPECT_EQ(U16(reinterpret_cast<const char16_t *>(hyoki)), u"バスケット");
}

// A leading run of punctuation is kept in front of the predicted katakana word.
TEST_F(ContextOnFixtures, HistoryPredictionFromTheMainDictionaryAfterPunctuation) {
  SetProp(18, 1);
  const auto c = Predict(u"「ばすけ");
  EXPECT_EQ(c, (std::vector<std::pair<U16, int>>{{u"「バスケット", 97}}));
}

// The fetch reconversion, in UTF-8 and in UTF-16: a first text that reconverts is ended with
// 0x1080 and leaves its usage-example data for what follows; an empty first text ends with
// 0x2000, clearing it. Without a byte coding the byte form's conversion fails and the end runs
// with flags 0, keeping what was there. (Reconversion searches by notation: 飴 is a user word.)
TEST_F(ContextOnFixtures, FetchInBytesAndUnits) {
  ASSERT_EQ(QELRegisterWordW(ctx, 1, RW(u"あめ"), RW(u"飴"), RW(u"名詞")), QS_Success);
  ASSERT_EQ(QELRegisterWordW(ctx, 1, RW(u"そら"), RW(u"宙"), RW(u"名詞")), QS_Success);
  SetProp(1, 5);
  QResultStr *res = QELContextOf(ctx)->GetResultStr();
  const char *ame = "\xE9\xA3\xB4";  // 飴
  EXPECT_EQ(QELTextReconversionFetch(ctx, ame, nullptr), QS_Success);
  EXPECT_EQ(res->GetClsCount(), 0);
  ASSERT_EQ(res->GetFixCount(), 1);
  EXPECT_EQ(QELTextReconversionFetch(ctx, "", nullptr), QS_Success);
  EXPECT_EQ(res->GetFixCount(), 0);
  EXPECT_EQ(QELTextReconversionFetch(ctx, ame, ame), QS_Success);
  EXPECT_EQ(res->GetClsCount(), 0);
  EXPECT_EQ(res->GetFixCount(), 1);
  // The same text again is what is stored already (0x1000): nothing is added.
  EXPECT_EQ(QELTextReconversionFetchW(ctx, RW(u"飴"), nullptr), QS_Success);
  EXPECT_EQ(res->GetFixCount(), 1);
  EXPECT_EQ(QELTextReconversionFetchW(ctx, RW(u"宙"), nullptr), QS_Success);
  EXPECT_EQ(res->GetFixCount(), 2);
  EXPECT_EQ(QELTextReconversionFetchW(ctx, RW(u""), nullptr), QS_Success);
  EXPECT_EQ(res->GetFixCount(), 0);

  ASSERT_EQ(QELTextReconversionFetchW(ctx, RW(u"飴"), nullptr), QS_Success);
  SetProp(1, 0);
  EXPECT_EQ(QELTextReconversionFetch(ctx, ame, nullptr), QS_Success);
  EXPECT_EQ(res->GetFixCount(), 1);
  EXPECT_EQ(QELTextReconversionFetch(nullptr, ame, nullptr), QS_Failed);
}

// The byte-string dictionary name goes to the manager's name; the W form answers 41.
TEST_F(ContextOnFixtures, DictionaryNameInBytes) {
  QDictId id("\xE8\xBE\x9E\xE6\x9B\xB8", main.c_str(), QDT_Main);  // 辞書
  char name[16] = {};
  EXPECT_EQ(QELGetDictionaryName(ctx, &id, name, sizeof name), QS_Success);
  EXPECT_STREQ(name, "\xE8\xBE\x9E\xE6\x9B\xB8");
  EXPECT_EQ(QELGetDictionaryName(ctx, &id, name, 6), QS_BadArgument);  // no room for the NUL
  EXPECT_EQ(QELGetDictionaryName(nullptr, &id, name, sizeof name), QS_Failed);
  EXPECT_EQ(QELGetDictionaryName(ctx, nullptr, name, sizeof name), QS_Failed);
  QELUniChar wide[16] = {};
  EXPECT_EQ(QELGetDictionaryNameW(ctx, &id, wide, 16), QS_NotSupported);
}

// A usage example between two words of the main dictionary goes into the user dictionary as a
// record of the word with the partner item F8 81 06, relation (が: 0x000001), partner id.
TEST_F(ContextOnFixtures, UsageExampleWithAMainDictionary) {
  const auto reg = [&](const U16 &r, const U16 &n, const U16 &h, const U16 &cr, const U16 &cn, const U16 &rel) {
    return QELRegisterYorei(ctx, RW(r), RW(n), RW(h), RW(cr), RW(cn), RW(u"名詞"), RW(rel));
  };
  EXPECT_EQ(reg(u"あめ", u"雨", u"名詞", u"そら", u"空", u"が"), QS_Success);
  QUserDic *dic = QELContextOf(ctx)->GetDicMgr()->GetUserDic();
  ASSERT_NE(dic, nullptr);
  std::unique_ptr<QRecList> list(dic->FindRecords(1, dicttest::W(u"あめ")));
  ASSERT_TRUE(list);
  const dicttest::Bytes item = {0xF8, 0x81, 0x06, 0x00, 0x00, 0x01, 0x00, 0x00, 0x17};
  bool found = false;
  for (uint32_t i = 1; i <= list->GetCount(); ++i) {
    QRecord *r = list->GetRecord(static_cast<int>(i));
    ASSERT_NE(r, nullptr);
    const dicttest::Bytes rec(r->GetRecData(), r->GetRecData() + r->GetRecLen());
    found = found || std::search(rec.begin(), rec.end(), item.begin(), item.end()) != rec.end();
  }
  EXPECT_TRUE(found);

  EXPECT_EQ(reg(u"あめ", u"飴", u"名詞", u"そら", u"空", u"が"), QS_NotFound);    // no such notation
  EXPECT_EQ(reg(u"あめ", u"雨", u"名詞", u"そら", u"宙", u"が"), QS_NotFound);    // context not found
  EXPECT_EQ(reg(u"ゆき", u"雪", u"名詞", u"そら", u"空", u"が"), QS_NotFound);    // reading not found
  EXPECT_EQ(reg(u"あめ", u"雨", u"何か", u"そら", u"空", u"が"), QS_BadPartOfSpeech);
  EXPECT_EQ(reg(u"あめ", u"雨", u"名詞", u"そら", u"空", u"ぬ"), QS_BadArgument);  // no such relation
  ASSERT_EQ(QELUnmountDictionary(ctx, main.c_str()), QS_Success);
  EXPECT_EQ(reg(u"あめ", u"雨", u"名詞", u"そら", u"空", u"が"), QS_NoDictionary);
}

// The comment of a clause's word (clause information type 15) comes from the user and expert
// dictionaries; 45 for a word without one.
TEST_F(ContextOnFixtures, CommentOfAClause) {
  ASSERT_EQ(QELRegisterWord2W(ctx, 1, RW(u"あめ"), RW(u"飴"), RW(u"名詞"), RW(u"甘い菓子")), QS_Success);
  ASSERT_EQ(QELRegisterWordW(ctx, 1, RW(u"そら"), RW(u"宙"), RW(u"名詞")), QS_Success);
  QELUniChar notation[64] = {};
  uint8_t pairs[16] = {};
  uint16_t count = 0;
  QELUniChar comment[32] = {};
  const auto convert = [&](const U16 &reading, const U16 &want) {
    ASSERT_EQ(QELTextConversionW(ctx, 1, RW(reading), notation, 64, pairs, 16, &count), QS_Success);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(U16(reinterpret_cast<const char16_t *>(notation), pairs[1]), want);
  };
  ASSERT_NO_FATAL_FAILURE(convert(u"あめ", u"飴"));  // the user word comes first
  EXPECT_EQ(QELGetClauseInfo(ctx, 1, 15, comment, 32), QS_Success);
  EXPECT_EQ(U16(reinterpret_cast<const char16_t *>(comment)), u"甘い菓子");
  ASSERT_NO_FATAL_FAILURE(convert(u"そら", u"宙"));
  EXPECT_EQ(QELGetClauseInfo(ctx, 1, 15, comment, 32), QS_NoData);
  // A main-dictionary word's comment item is not looked at.
  ASSERT_EQ(QELUnmountDictionary(ctx, user.c_str()), QS_Success);
  ASSERT_NO_FATAL_FAILURE(convert(u"あめ", u"雨"));
  EXPECT_EQ(QELGetClauseInfo(ctx, 1, 15, comment, 32), QS_NoData);
}

// The usage-distinction entry of a candidate from a mounted usage dictionary: the first item of
// its notation; 45 for a candidate without one.
TEST_F(ContextOnFixtures, UsageDistinctionOfACandidate) {
  const std::string usage = home.Path("usage.dic");
  ASSERT_TRUE(tkw::WriteFile(usage, tkw::Build({{u"かわ",
                                                 {{u"川", u"水の流れ", u"川で泳ぐ", u"", u""},
                                                  {u"川", u"二つ目", u"", u"", u""}}}})));
  uint16_t nl = 0, ml = 0, el = 0;
  QELUniChar notation[64] = {};
  uint8_t pairs[16] = {};
  uint16_t count = 0;
  ASSERT_EQ(QELTextConversionW(ctx, 1, RW(u"かわ"), notation, 64, pairs, 16, &count), QS_Success);
  ASSERT_EQ(U16(reinterpret_cast<const char16_t *>(notation), pairs[1]), u"川");
  QELUniChar cands[256] = {};
  uint8_t cpairs[64] = {};
  ASSERT_EQ(QELGetCandListW(ctx, 1, cands, 256, cpairs, 64, &count), QS_Success);
  EXPECT_EQ(QELGetTkwDataSize(ctx, 1, 1, &nl, &ml, &el), QS_NoDictionary);
  ASSERT_EQ(QELMountDictionary(ctx, usage.c_str()), QS_Success);
  ASSERT_EQ(QELGetTkwDataSize(ctx, 1, 1, &nl, &ml, &el), QS_Success);
  EXPECT_EQ(nl, 1);
  EXPECT_EQ(ml, 4);
  EXPECT_EQ(el, 4);
  QELUniChar h[8] = {}, m[8] = {}, e[3] = {};
  ASSERT_EQ(QELGetTkwData(ctx, 1, 1, h, 8, m, 8, e, 3), QS_Success);
  EXPECT_EQ(U16(reinterpret_cast<const char16_t *>(h)), u"川");
  EXPECT_EQ(U16(reinterpret_cast<const char16_t *>(m)), u"水の流れ");
  EXPECT_EQ(U16(reinterpret_cast<const char16_t *>(e)), u"川で");  // cut to its buffer

  // そら has no entry.
  ASSERT_EQ(QELTextConversionW(ctx, 1, RW(u"そら"), notation, 64, pairs, 16, &count), QS_Success);
  ASSERT_EQ(QELGetCandListW(ctx, 1, cands, 256, cpairs, 64, &count), QS_Success);
  EXPECT_EQ(QELGetTkwDataSize(ctx, 1, 1, &nl, &ml, &el), QS_NoData);
  EXPECT_EQ(QELGetTkwData(ctx, 1, 1, h, 8, m, 8, e, 3), QS_NoData);
}

}  // namespace
