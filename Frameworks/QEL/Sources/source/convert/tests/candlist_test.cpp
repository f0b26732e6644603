// Candidate lists of a context on the small grammar with fixture dictionaries: one build a
// clause, a dictionary mounted for one call, the kanji check, history prediction from the
// local history and the leading punctuation run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../base/tests/dict_fixture.h"
#include "../../special/tests/rui_fixture.h"
#include "grm_fixture.h"
#include "qelcdic.h"
#include "qelclslist.h"
#include "qelclssel.h"
#include "qelconvert.h"
#include "qelgi.h"
#include "qelresult.h"
#include "qelsrcstr.h"

namespace t_convert_candlist_test {

using grmtest::W;

// Keeps the first of the eight bytes that QSetGI is given to fill for code 228, so the words built
// with Noun() share one grammar byte.
uint8_t Noun() {
  uint8_t gi[8] = {};
  QSetGI(gi, 228, 0);
  return gi[0];
}

using Cands = std::vector<std::pair<std::u16string, int>>;

// Each test runs on a fresh fixture object, so dictionaries mounted, properties set and history
// saved on the context by one test are gone in the next.
class CandList : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can use cv without checking
  // it again.
  void SetUp() override {
    grammar.reset(grmtest::Grammar::Small());
    main = dir.Path("main.dic");
    ASSERT_EQ(dicttest::BuildMainDic(dir, main,
                                     {{u"きょう", u"今日", 0x10, 1, Noun()}, {u"てんき", u"天気", 0x11, 1, Noun()}}),
              QS_Success);
    cv = std::make_unique<QConvert>(200);
    ASSERT_EQ(cv->GetStatus(), QS_Success);
    ASSERT_EQ(cv->MountDictionary(main.c_str(), 0), QS_Success);
  }

  // Only the status comes back. The notations and pairs are dropped because the clauses stay in
  // cv, where List and GetResultStr find them.
  QELStatus Conv(uint16_t mode, const std::u16string &text) {
    uint16_t notation[256] = {}, count = 0;
    uint8_t pairs[32] = {};
    return cv->TextConversion(mode, W(text).p(), nullptr, 0, notation, 256, pairs, 32, &count);
  }

  // Splits the packed output by the lengths in pairs, not by looking for NULs. Entry i has its
  // length at pairs[2 * i] and its kind right after; the + 1 steps over the terminator, so a
  // candidate of 3 units puts the next one 4 units further. The caller must pass a count whose
  // pairs were all written.
  static Cands Read(const uint16_t *out, const uint8_t *pairs, uint16_t count) {
    Cands c;
    for (uint16_t i = 0; i < count; ++i) {
      c.emplace_back(std::u16string(out, out + pairs[2 * i]), pairs[2 * i + 1]);
      out += pairs[2 * i] + 1;
    }
    return c;
  }

  // Clauses are numbered from 1. count starts at 0, so a call that fails without setting it gives
  // an empty list, and a test that needs to tell failure from an empty answer passes st. A path in
  // extra is mounted for this call alone.
  Cands List(uint16_t clause, QELStatus *st = nullptr, const char *extra = nullptr) {
    uint16_t out[2048] = {}, count = 0;
    uint8_t pairs[512] = {};
    const QELStatus s = cv->GetCandList(clause, 0, out, 2048, pairs, 512, &count, extra);
    if (st) *st = s;
    return Read(out, pairs, count);
  }

  // Uses the same output layout as List but starts from a reading instead of a converted clause.
  // The notation is passed as null, which kinds 5 and 6 accept and kind 2 refuses. st must not be
  // null.
  Cands Predict(uint16_t kind, const std::u16string &reading, QELStatus *st) {
    uint16_t out[2048] = {}, count = 0;
    uint8_t pairs[512] = {};
    *st = cv->ClauseConversion(kind, W(reading).p(), nullptr, out, 2048, pairs, 512, &count);
    return Read(out, pairs, count);
  }

  // Compares the whole text. Kinds are read from unsigned bytes, so the default of -1 can't be
  // mistaken for a real one and means that the kind is ignored.
  static bool Has(const Cands &c, const std::u16string &text, int kind = -1) {
    for (const auto &[t, k] : c)
      if (t == text && (kind < 0 || k == kind)) return true;
    return false;
  }

  // Members are destroyed in reverse order: the context goes first, while the grammar and the
  // directory with its dictionary files still exist.
  dicttest::Dir dir;
  std::unique_ptr<grmtest::Grammar> grammar;
  std::string main;
  std::unique_ptr<QConvert> cv;
};

TEST_F(CandList, BuiltOnceAClauseAndRebuiltForAnother) {
  ASSERT_EQ(Conv(1, u"きょうはてんき"), QS_Success);
  // Starts as a non-success value, so the check below can't pass unless the call really wrote a
  // status.
  QELStatus st = 1;
  ASSERT_TRUE(Has(List(1, &st), u"今日は"));
  ASSERT_EQ(st, QS_Success);
  EXPECT_EQ(cv->GetCandCls(), 1);
  // The marker is a word that no fixture dictionary holds. It can be in the list only as long as
  // the list it was added to is kept.
  QCandInf marker;
  marker.SetHyoki(W(u"しるし").p(), 3);
  ASSERT_EQ(cv->GetResultStr()->AddCandInf(marker), QS_Success);
  EXPECT_TRUE(Has(List(1), u"しるし"));  // the same clause: not rebuilt
  EXPECT_TRUE(Has(List(2), u"天気"));
  EXPECT_FALSE(Has(List(1), u"しるし"));  // another clause and back: rebuilt
  uint16_t out[8];
  EXPECT_EQ(cv->GetCandList(0, 0, out, 8, nullptr, 0, nullptr, nullptr), QS_BadArgument);
  EXPECT_EQ(cv->GetCandList(9, 0, out, 8, nullptr, 0, nullptr, nullptr), QS_Failed);  // no such clause
  // A list that does not fit answers 46.
  uint16_t count = 0;
  // The buffer is valid but has just four units, so this answer is about size and differs from the
  // bad-argument answer for clause 0.
  EXPECT_EQ(cv->GetCandList(1, 0, out, 4, nullptr, 0, &count, nullptr), QS_BufferTooSmall);
}

TEST_F(CandList, ExtraDictionaryForOneCall) {
  const std::string expert = dir.Path("expert.dic"), other = dir.Path("other.dic");
  // The three dictionaries give the same reading different notations (今日, 教 and 凶), so a
  // candidate's text tells which file it came from.
  ASSERT_EQ(dicttest::BuildDic(expert, QDT_Expert, QKC_TRIE_YMS, {{u"きょう", u"教", 0x30, 1, Noun()}}), QS_Success);
  ASSERT_EQ(dicttest::BuildMainDic(dir, other, {{u"きょう", u"凶", 0x40, 1, Noun()}}), QS_Success);
  ASSERT_EQ(Conv(1, u"きょう"), QS_Success);
  QELStatus st = 1;
  Cands c = List(1, &st, expert.c_str());
  ASSERT_EQ(st, QS_Success);
  bool found = false;
  for (const auto &[t, k] : c)
    if (t == u"教") {
      found = true;
      // Only the high digit is compared, so any kind from 0x20 to 0x2F passes.
      EXPECT_EQ(k & 0xF0, 0x20);
    }
  EXPECT_TRUE(found);
  // The clause is the same as in the call before, yet the list must not be reused here: one built
  // with the extra dictionary would still hold 教.
  EXPECT_FALSE(Has(List(1), u"教"));  // unmounted after the call
  // A second main dictionary cannot be mounted: the context's own stays.
  c = List(1, &st, other.c_str());
  EXPECT_FALSE(Has(c, u"凶"));
  // Converting again proves that the main dictionary still answers after the refused mount, and
  // not merely that an old list was left over.
  ASSERT_EQ(Conv(1, u"きょう"), QS_Success);
  EXPECT_TRUE(Has(List(1), u"今日"));
}

TEST_F(CandList, KanjiCheckByGradeAndRule) {
  const std::u16string text = u"話あ電一";
  uint8_t out[4] = {};
  ASSERT_EQ(cv->KanjiCheck(W(text).p(), 4, out, 4), QS_Success);
  // Until a grade is set, each character gets 255, whatever it is.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
  // Properties are passed as a pointer and a byte size, hence the 2 for a uint16_t in the next
  // call.
  const uint16_t grade2 = 2;
  ASSERT_EQ(cv->SetProperty(9, &grade2, 2), QS_Success);
  ASSERT_EQ(cv->KanjiCheck(W(text).p(), 4, out, 4), QS_Success);
  // One result byte per character, in text order: at grade 2 only 話 gets 0, while あ, 電 and 一 get
  // 2.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 2, 2, 2}));
  // Three result bytes can't hold answers for four characters, and the call refuses instead of
  // filling part of them.
  EXPECT_EQ(cv->KanjiCheck(W(text).p(), 4, out, 3), QS_BadArgument);
  // Type 14 of a clause runs the check over its notation.
  ASSERT_EQ(Conv(6, u"電話"), QS_Success);
  // Preset to 9, a value the check isn't expected to give, so a byte left unwritten shows up. 電
  // then gives 2 and 話 gives 0, as in the direct check above.
  uint8_t info[2] = {9, 9};
  ASSERT_EQ(cv->GetClauseInfo(1, 14, info, 2), QS_Success);
  EXPECT_EQ(info[0], 2);
  EXPECT_EQ(info[1], 0);
}

TEST_F(CandList, HistoryPredictionFromTheLocalHistory) {
  // Both saved readings are longer than the きょう searched below and begin with it, so one search by
  // prefix must find the two of them.
  ASSERT_EQ(cv->SaveRirekiLocal(W(u"きょうは").p(), 4, W(u"今日は").p(), 3, 273), QS_Success);
  ASSERT_EQ(cv->SaveRirekiLocal(W(u"きょうと").p(), 4, W(u"京都").p(), 2, 273), QS_Success);
  QELStatus st = 1;
  Cands c = Predict(6, u"きょう", &st);
  ASSERT_EQ(st, QS_Success);
  EXPECT_TRUE(Has(c, u"今日は", 100));
  EXPECT_TRUE(Has(c, u"京都", 100));
  EXPECT_EQ(cv->GetResultStr()->GetClsCount(), 0);  // kind 6 makes no clause

  // A leading bracket: the rest is searched and the bracket put before every candidate.
  c = Predict(6, u"「きょう", &st);
  ASSERT_EQ(st, QS_Success);
  EXPECT_TRUE(Has(c, u"「今日は"));
  EXPECT_TRUE(Has(c, u"「京都"));
  Predict(6, u"「", &st);
  EXPECT_EQ(st, QS_NoData);  // the bracket alone: no second pass

  // Kind 5 inserts one clause for all its candidates.
  c = Predict(5, u"きょう", &st);
  ASSERT_EQ(st, QS_Success);
  EXPECT_GE(c.size(), 2u);
  ASSERT_EQ(cv->GetResultStr()->GetClsCount(), 1);
  QClsInf rec;
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(1, rec), QS_Success);
  // The clause takes its notation from the first candidate, so this also ties the order of the
  // output to the stored record.
  EXPECT_EQ(std::u16string(rec.m_szHyoki, rec.m_szHyoki + rec.m_nHyokiLen), c[0].first);
  EXPECT_EQ(rec.m_nType, 100);
  // The source length is that of the typed きょう, 3, not the 4 of the saved readings.
  EXPECT_EQ(rec.m_nSrcLen, 3);
  uint16_t out[8];
  EXPECT_EQ(cv->ClauseConversion(5, nullptr, nullptr, out, 8, nullptr, 0, nullptr), QS_BadArgument);
}

TEST_F(CandList, SynonymsAndJapaneseEnglishListTheNotationFirst) {
  const std::string rui = dir.Path("rui.dic"), waei = dir.Path("waei.dic");
  constexpr uint16_t kNoun = 228;
  ASSERT_EQ(ruitest::BuildRuiDic(rui, QDT_RuiMain, {{u"本", {{u"ほん", {kNoun}, {{1, u"しょせき", u"書籍", {kNoun}}}}}}}),
            QS_Success);
  ASSERT_EQ(ruitest::BuildRuiDic(waei, QDT_WaeiMain, {{u"本", {{u"ほん", {kNoun}, {{1, u"book", u"book", {kNoun}}}}}}}),
            QS_Success);
  ASSERT_EQ(cv->MountDictionary(rui.c_str(), 0), QS_Success);
  ASSERT_EQ(cv->MountDictionary(waei.c_str(), 0), QS_Success);
  const struct {
    uint16_t kind;
    std::u16string other;
    int base;
  } cases[] = {{3, u"書籍", 64}, {4, u"book", 80}};
  for (const auto &c : cases) {
    uint16_t out[512] = {}, count = 0;
    uint8_t pairs[64] = {};
    ASSERT_EQ(cv->ClauseConversion(c.kind, W(u"ほん").p(), W(u"本").p(), out, 512, pairs, 64, &count), QS_Success)
        << c.kind;
    const Cands got = Read(out, pairs, count);
    ASSERT_GE(got.size(), 2u) << c.kind;
    EXPECT_EQ(got[0], std::make_pair(std::u16string(u"本"), c.base));
    EXPECT_EQ(got[1].first, c.other);
    EXPECT_GT(got[1].second, c.base);
    EXPECT_LE(got[1].second, c.base + 5);
    // A list made by ClauseConversion belongs to no clause, so GetCandCls must not name one
    // afterwards.
    EXPECT_EQ(cv->GetCandCls(), 0);
  }
}

TEST_F(CandList, SplitTableListsEachReadingOnce) {
  const std::string user = dir.Path("user.dic");
  ASSERT_EQ(dicttest::BuildDic(user, QDT_User, QKC_YMS, {{u"きょう", u"京", 0x20, 1, Noun()}}), QS_Success);
  ASSERT_EQ(cv->MountDictionary(user.c_str(), 0), QS_Success);
  ASSERT_EQ(Conv(6, u"きょう"), QS_Success);  // places the reading
  cv->GetSrcStr()->SetMode(1);
  // The list is owned by the context. The test only borrows it, and empties it at the end instead
  // of deleting it.
  QClsCandList *list = cv->GetList(QConvert::kLists);
  ASSERT_EQ(list->Create(cv->GetSrcStr(), 0, 3), QS_Success);
  QClsSelEnv env;
  env.env = cv->GetEnvMgr();
  // One manager serves both as the lookup interface and as the dictionary manager, so main and
  // user words are both found.
  env.dicIf = env.dicMgr = cv->GetDicMgr();
  env.fuzMgr = cv->GetFuzMgr();
  env.src = cv->GetSrcStr();
  QClsSel sel;
  sel.selLen = 3;
  QNXTTBL table{};
  uint16_t buf[16];
  uint8_t kinds[8] = {};
  ASSERT_EQ(GetCandTbl(env, *list, sel, &table, buf, 16, kinds, 8), QS_Success);
  EXPECT_EQ(table.m_nCount, 1);  // 今日 and 京 share the reading
  // Three kana, their NUL and the final NUL make five units. The explicit length is needed because
  // the literal would otherwise end at its first NUL.
  EXPECT_EQ(std::u16string(buf, buf + 5), std::u16string(u"きょう\0\0", 5));
  EXPECT_EQ(kinds[0], 3);
  EXPECT_EQ(kinds[1], 0x11);
  EXPECT_EQ(table.m_Inf[0].m_nYomiLen, 3);
  // No room for the reading, its NUL and the final NUL.
  EXPECT_EQ(GetCandTbl(env, *list, sel, &table, buf, 4, kinds, 8), QS_BufferTooSmall);
  // The table still held one entry from the successful call, so a failure has to reset the count
  // and the text, not just return.
  EXPECT_EQ(table.m_nCount, 0);
  EXPECT_EQ(buf[0], 0);
  // An entry takes two bytes in kinds, length and kind, so a single byte is too small even with
  // enough room for the text.
  EXPECT_EQ(GetCandTbl(env, *list, sel, &table, buf, 16, kinds, 1), QS_BufferTooSmall);
  EXPECT_EQ(table.m_nCount, 0);
  list->Clear();
}

TEST(CandSplit, ModifyCandMovesTheMatchingSplitFirst) {
  QNXTTBL table{};
  table.m_nCount = 3;
  // These lengths must agree with the texts below, since the table and the packed string describe
  // the same three splits.
  const uint16_t lens[] = {1, 2, 1};
  for (int i = 0; i < 3; ++i) {
    table.m_Inf[i].m_nYomiLen = lens[i];
    table.m_Inf[i].m_nClsLen = static_cast<uint16_t>(i);  // marks the entry
  }
  // The length of 8 counts the inner NULs: 2 units for あ, 3 for いう, 2 for え and 1 for the final
  // NUL.
  std::u16string texts(u"あ\0いう\0え\0\0", 8);
  EXPECT_EQ(ModifyCand(W(u"え").p(), 1, &table, reinterpret_cast<uint16_t *>(texts.data())), QS_Success);
  // え moves from offset 5 to the front and the others shift back in their old order. The table
  // entries move along, so the marks read 2, 0, 1.
  EXPECT_EQ(texts, std::u16string(u"え\0あ\0いう\0\0", 8));
  EXPECT_EQ(table.m_Inf[0].m_nClsLen, 2);
  EXPECT_EQ(table.m_Inf[1].m_nClsLen, 0);
  EXPECT_EQ(table.m_Inf[2].m_nClsLen, 1);
  // A split that is already first is a success and changes nothing.
  EXPECT_EQ(ModifyCand(W(u"え").p(), 1, &table, reinterpret_cast<uint16_t *>(texts.data())), QS_Success);
  EXPECT_EQ(ModifyCand(W(u"か").p(), 1, &table, reinterpret_cast<uint16_t *>(texts.data())), QS_Failed);
  // い only begins いう. A match needs the whole split, so this fails just as the absent か does.
  EXPECT_EQ(ModifyCand(W(u"い").p(), 1, &table, reinterpret_cast<uint16_t *>(texts.data())), QS_Failed);
  EXPECT_EQ(texts, std::u16string(u"え\0あ\0いう\0\0", 8));
}

TEST_F(CandList, CompoundClauseAndOtherKinds) {
  ASSERT_EQ(Conv(6, u"きょう"), QS_Success);
  QClsInf rec;
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(1, rec), QS_Success);
  // Forces the type on a converted clause, so the list for it can be tested without an input that
  // would produce such a clause.
  rec.m_nType = 0x31;
  ASSERT_EQ(cv->GetResultStr()->SetClsInf(1, rec), QS_Success);
  QELStatus st = 1;
  Cands c = List(1, &st);
  ASSERT_FALSE(c.empty()) << st;
  // The reading itself leads the list, with kind 48 (0x30), the high digit of the forced type.
  EXPECT_EQ(c[0], std::make_pair(std::u16string(u"きょう"), 48));
  // A clause kind with no list of its own (a synonym chosen as the clause).
  rec.m_nType = 0x41;
  ASSERT_EQ(cv->GetResultStr()->SetClsInf(1, rec), QS_Success);
  ASSERT_EQ(Conv(6, u"きょう"), QS_Success);
  // The conversion above wrote its own clause record, so the forced type has to be stored again
  // before the list is requested.
  ASSERT_EQ(cv->GetResultStr()->SetClsInf(1, rec), QS_Success);
  c = List(1, &st);
  EXPECT_EQ(st, QS_Failed);
  EXPECT_TRUE(c.empty());
}

// With RUSW on, user-dictionary words follow the typed text's capitals and width.
TEST_F(CandList, HistoryPredictionFromTheUserDictionary) {
  const std::string user = dir.Path("user.dic");
  ASSERT_EQ(dicttest::BuildDic(user, QDT_User, QKC_YMS, {{u"abc", u"abcd", 0x20, 1, Noun()}}), QS_Success);
  ASSERT_EQ(cv->MountDictionary(user.c_str(), 0), QS_Success);
  QELStatus st = 1;
  const uint16_t off = 0, on = 1;
  // Switched off explicitly, so the test doesn't depend on the default.
  ASSERT_EQ(cv->SetProperty(15, &off, 2), QS_Success);
  Predict(6, u"ab", &st);
  EXPECT_EQ(st, QS_NoData);  // RUSW off
  ASSERT_EQ(cv->SetProperty(15, &on, 2), QS_Success);
  const struct {
    std::u16string typed, want;
  } cases[] = {{u"ab", u"abcd"}, {u"AB", u"ABCD"}, {u"ａｂ", u"ａｂｃｄ"}, {u"Ab", u"Abcd"}};
  // A single entry, abc to abcd, serves the four cases. AB makes the whole word capital, Ab only
  // its first letter, and full-width ａｂ widens the added letters too. Kind 98 sets these words
  // apart from the 100 of the local history.
  for (const auto &c : cases) {
    const Cands got = Predict(6, c.typed, &st);
    ASSERT_EQ(st, QS_Success) << static_cast<int>(c.typed[0]);
    EXPECT_TRUE(Has(got, c.want, 98)) << static_cast<int>(c.typed[0]) << " " << got.size();
  }
}

TEST_F(CandList, ByteFormsInUtf8) {
  const uint16_t utf8 = 5;
  // The char overloads below read and write text in the encoding set here, so this must come
  // first.
  ASSERT_EQ(cv->SetProperty(1, &utf8, 2), QS_Success);
  ASSERT_EQ(Conv(1, u"きょうはてんき"), QS_Success);
  char out[256] = {};
  uint8_t pairs[64] = {};
  uint16_t count = 0;
  ASSERT_EQ(cv->GetCandList(2, 0, out, 256, pairs, 64, &count, nullptr), QS_Success);
  ASSERT_GE(count, 1);
  EXPECT_EQ(std::string(out), "\xE5\xA4\xA9\xE6\xB0\x97");  // 天気
  // Lengths count bytes in this form: two kanji of three bytes each give 6.
  EXPECT_EQ(pairs[0], 6);
  // A buffer with room for the first candidate only keeps it and stays terminated.
  char small[9];
  ASSERT_EQ(cv->GetCandList(2, 0, small, 9, pairs, 64, &count, nullptr), QS_Success);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(std::string(small), "\xE5\xA4\xA9\xE6\xB0\x97");
  EXPECT_EQ(small[7], 0);
  ASSERT_EQ(cv->GetYomi(1, out, 256), QS_Success);
  EXPECT_EQ(std::string(out), "\xE3\x81\x8D\xE3\x82\x87\xE3\x81\x86\xE3\x81\xAF");  // きょうは
  ASSERT_EQ(cv->GetHyoki(2, 1, out, 256), QS_Success);
  EXPECT_EQ(std::string(out), "\xE5\xA4\xA9\xE6\xB0\x97");
  EXPECT_EQ(cv->GetHyoki(0, 1, out, 256), QS_BadArgument);
  ASSERT_EQ(cv->SetHyoki(0, 1, "x"), QS_Success);
  uint16_t kind = 0;
  ASSERT_EQ(cv->GetClauseInfo(1, 1, &kind, 2), QS_Success);
  // Setting a notation by hand also changes the clause's type, which reads 27 afterwards.
  EXPECT_EQ(kind, 27);
  ASSERT_EQ(cv->ClauseConversion(2, "\xE3\x81\xA6\xE3\x82\x93\xE3\x81\x8D", "x", out, 256, pairs, 64, &count),
            QS_Success);
  EXPECT_EQ(std::string(out), "x");
  // The given notation leads although no dictionary has it; x and its NUL take two bytes, so the
  // next candidate starts at out + 2.
  EXPECT_EQ(std::string(out + 2), "\xE5\xA4\xA9\xE6\xB0\x97");
  EXPECT_EQ(cv->ClauseConversion(2, "x", nullptr, out, 256, pairs, 64, &count), QS_BadArgument);
}

// A clause whose tail has notation variants lists the clause with each of them.
TEST_F(CandList, TailVariantsOfTheClause) {
  ASSERT_EQ(Conv(1, u"きょうについててんき"), QS_Success);
  QClsInf rec;
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(1, rec), QS_Success);
  // A precondition: without a variant id on the tail there would be nothing to list, and the
  // checks below would fail for the wrong reason.
  ASSERT_NE(rec.m_Fuz.m_nHyokiId, 0u) << std::string(rec.m_szHyoki, rec.m_szHyoki + rec.m_nHyokiLen).size();
  // Keeps the high digit of the type and replaces the low one, so 0x11 would become 0x1A.
  rec.m_nType = static_cast<uint16_t>((rec.m_nType & 0xF0) | 0xA);
  ASSERT_EQ(cv->GetResultStr()->SetClsInf(1, rec), QS_Success);
  QELStatus st = 1;
  const Cands c = List(1, &st);
  ASSERT_EQ(st, QS_Success);
  EXPECT_TRUE(Has(c, u"今日について"));
  EXPECT_TRUE(Has(c, u"今日に就いて"));
}

TEST(CandRun, LeadingPunctuationAndBrackets) {
  const struct {
    std::u16string text;
    uint16_t want;
  } cases[] = {{u"「きょう", 1}, {u"。、！（", 4}, {u"abc", 0}, {u"", 0}, {u"、、、、、、、、、、、、", 12},
               {u"、、、、、、、、、、、、、", 0}, {u"・｢", 2}, {u"#", 0}};
  // The result is the length of the run at the start, so 「きょう gives 1 and text without such a
  // start gives 0. A run of 12 is counted in full, but the longer one gives 0 rather than a capped
  // 12.
  for (const auto &c : cases)
    EXPECT_EQ(QChkYomiKutotenKakko(W(c.text).p(), static_cast<uint16_t>(c.text.size())), c.want)
        << static_cast<int>(c.text.size());
}

}  // namespace
