// Candidate lists, clause conversion, clause information and selection, and words through
// a context, on the small grammar with fixture dictionaries made through QEL.h.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "QEL.h"
#include "dm_api_util.h"

namespace t_include_convert_cand_api_test {

using dmapi::S;
using dmapi::U16;
using dmapi::W;

using dmapi::TempDir;

using dmapi::MakeDic;

// Result of one candidate call, as the tests look at it. Conv leaves a conversion in the context;
// Cands or Clause then asks for candidates, and Read unpacks the raw buffers into this. The status
// is stored beside the entries, so a refused call can be checked through st alone.
struct List {
  QELStatus st = 0;
  std::vector<std::pair<U16, int>> cands;  // notation, kind
};

// Gives each test its own directory, compiled grammar and pair of dictionaries. The reading きょう is
// put in both on purpose: 今日 in the main dictionary and 京 in the user dictionary, so a complete
// candidate list has to draw on the two.
class CandApi : public ::testing::Test {
 protected:
  // A failing ASSERT leaves SetUp at once; GoogleTest then skips the test body but still runs
  // TearDown.
  void SetUp() override {
    ASSERT_EQ(QELInit(), QS_Success);
    grammar = dir.Path("small.gdic");
    main = dir.Path("main.dic");
    user = dir.Path("user.dic");
    // The quotes keep paths with spaces whole in the shell. The tool's error output is thrown
    // away, so its exit status is the sole sign of failure.
    const std::string cmd = std::string(ZV_MKGRAMMAR) + " --source '" + ZV_SOURCE_DIR +
                            "/data/grammar/small.grm' --output '" + grammar + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(QELLoadGramDictionary(grammar.c_str()), QS_Success);
    ASSERT_TRUE(MakeDic(main, 3, {{u"きょう", u"今日"}, {u"てんき", u"天気"}}));
    ASSERT_TRUE(MakeDic(user, 2, {{u"わたし", u"私"}}));
    ASSERT_EQ(QDMGetStatus(), QS_Success);
    QDictionary *u = QDMOpenDictionary(user.c_str());
    ASSERT_NE(u, nullptr);
    // Written through its own handle, which is closed before the context mounts the same file by
    // path.
    ASSERT_EQ(QDMRegisterWord(u, 1, W(u"きょう"), W(u"京"), W(u"名詞")), QS_Success);
    ASSERT_EQ(QDMCloseDictionary(u), QS_Success);
    ctx = QELCreateContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(QELMountDictionary(ctx, main.c_str()), QS_Success);
    ASSERT_EQ(QELMountDictionary(ctx, user.c_str()), QS_Success);
  }
  void TearDown() override {
    QELDestroyContext(ctx);
    QELFinish();
  }

  // The notation and pairs are dropped and just the status is returned: the converted clauses stay
  // in ctx, where the later calls address them by clause number.
  QELStatus Conv(uint16_t mode, const U16 &text) {
    QELUniChar notation[256] = {};
    uint8_t pairs[32] = {};
    uint16_t count = 0;
    return QELTextConversionW(ctx, mode, W(text), notation, 256, pairs, 32, &count);
  }

  // Unpacks candidate texts that lie back to back, each ended by a zero, with two bytes apiece in
  // pairs: length, then kind. For 京 and 今日 the lengths are 1 and 2, so p moves on by 2 units and
  // then by 3. A count of 0 gives an empty list.
  static List Read(QELStatus st, const QELUniChar *out, const uint8_t *pairs, uint16_t count) {
    List l;
    l.st = st;
    const QELUniChar *p = out;
    for (uint16_t i = 0; i < count; ++i) {
      l.cands.emplace_back(S(p), pairs[2 * i + 1]);
      // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
      // function returns a List.
      EXPECT_EQ(S(p).size(), pairs[2 * i]);
      p += S(p).size() + 1;
    }
    return l;
  }

  // Clauses count from 1. The call also makes this clause the one whose candidates QELGetCandInfo
  // can be asked about.
  List Cands(uint16_t clause, const char *extra = nullptr) {
    QELUniChar out[2048] = {};
    uint8_t pairs[512] = {};
    uint16_t count = 0;
    const QELStatus st = extra ? QELGetCandListExtW(ctx, clause, extra, out, 2048, pairs, 512, &count)
                               : QELGetCandListW(ctx, clause, out, 2048, pairs, 512, &count);
    return Read(st, out, pairs, count);
  }

  // The notation is passed on as a raw pointer so that a test can tell null from an empty text;
  // the two get different answers.
  List Clause(uint16_t kind, const U16 &reading, const QELUniChar *notation) {
    QELUniChar out[2048] = {};
    uint8_t pairs[512] = {};
    uint16_t count = 0;
    const QELStatus st = QELClauseConversionW(ctx, kind, W(reading), notation, out, 2048, pairs, 512, &count);
    return Read(st, out, pairs, count);
  }

  // Position of the first match, counted from 0, or -1. A negative kind matches on the text alone.
  static int IndexOf(const List &l, const U16 &text, int kind = -1) {
    for (size_t i = 0; i < l.cands.size(); ++i)
      if (l.cands[i].first == text && (kind < 0 || l.cands[i].second == kind)) return static_cast<int>(i);
    return -1;
  }

  TempDir dir;
  std::string grammar, main, user;
  QELContext ctx = nullptr;
};

TEST_F(CandApi, OwnNotationFirstThenDictionaryThenKanaForms) {
  ASSERT_EQ(Conv(1, u"きょう"), QS_Success);
  QELUniChar own[16] = {};
  // Clause 0 asks for the whole text. The conversion is a single clause here, so that is also the
  // clause's own notation. Whether 今日 or 京 wins is left open, and the test looks for the other
  // one.
  ASSERT_EQ(QELGetHyokiW(ctx, 0, 0, own, 16), QS_Success);
  const List l = Cands(1);
  ASSERT_EQ(l.st, QS_Success);
  // Two dictionary words and two kana forms make four; this also keeps the n - 2 below in range.
  ASSERT_GE(l.cands.size(), 4u);
  EXPECT_EQ(l.cands[0].first, S(own));
  const U16 other = S(own) == u"京" ? u"今日" : u"京";
  EXPECT_NE(IndexOf(l, other), -1);
  const size_t n = l.cands.size();
  EXPECT_EQ(l.cands[n - 2], std::make_pair(U16(u"キョウ"), 241));
  EXPECT_EQ(l.cands[n - 1], std::make_pair(U16(u"きょう"), 242));
  EXPECT_EQ(IndexOf(l, S(own)), 0);  // one record a notation

  // The clause's own notation carries priority bit 31: bit 15 of the upper half.
  uint16_t v = 0;
  // Candidates are numbered from 1 in this call, so number 1 is l.cands[0].
  ASSERT_EQ(QELGetCandInfo(ctx, 1, 1, 10, &v, 2), QS_Success);
  EXPECT_TRUE(v & 0x8000);
  ASSERT_EQ(QELGetCandInfo(ctx, 1, 2, 10, &v, 2), QS_Success);
  EXPECT_FALSE(v & 0x8000);
  EXPECT_EQ(QELGetCandInfo(ctx, 2, 1, 10, &v, 2), QS_Failed);  // not the list's clause
  uint32_t id = 0;
  // The size has to fit the information type: type 4 fills four bytes and refuses a two-byte
  // buffer, while type 10 above takes two.
  EXPECT_EQ(QELGetCandInfo(ctx, 1, 1, 4, &v, 2), QS_BadArgument);
  EXPECT_EQ(QELGetCandInfo(ctx, 1, 1, 4, &id, 4), QS_Success);
  EXPECT_NE(id, 0u);
}

TEST_F(CandApi, LettersGetAHalfWidthFormAndBlanksNoKana) {
  ASSERT_EQ(Conv(6, u"ａｂ"), QS_Success);
  List l = Cands(1);
  ASSERT_EQ(l.st, QS_Success);
  EXPECT_NE(IndexOf(l, u"ab", 31), -1);
  ASSERT_EQ(Conv(6, u"　"), QS_Success);
  l = Cands(1);
  ASSERT_EQ(l.st, QS_Success);
  for (const auto &[text, kind] : l.cands) {
    EXPECT_NE(kind, 241);
    EXPECT_NE(kind, 242);
  }
  // No date candidates with DCSW off (the default).
  ASSERT_EQ(Conv(6, u"きょう"), QS_Success);
  l = Cands(1);
  for (const auto &[text, kind] : l.cands) EXPECT_NE(kind, 13) << static_cast<int>(text.size());
}

// The text converts to two clauses, きょうは and てんき. The steps build on each other: a selection made
// on a clause changes what later queries about it answer, so their order matters.
TEST_F(CandApi, ClauseInformation) {
  ASSERT_EQ(Conv(1, u"きょうはてんき"), QS_Success);
  uint16_t v = 0;
  uint32_t w = 0;
  EXPECT_EQ(QELGetClauseInfo(ctx, 1, 4, &v, 2), QS_BadArgument);
  EXPECT_EQ(QELGetClauseInfo(ctx, 1, 4, &w, 4), QS_Success);
  EXPECT_EQ(QELGetClauseInfo(ctx, 1, 3, &v, 2), QS_BadArgument);  // no selection
  EXPECT_EQ(QELGetClauseInfo(ctx, 1, 99, &v, 2), QS_BadArgument);
  EXPECT_EQ(QELGetClauseInfo(ctx, 1, 1, nullptr, 2), QS_BadArgument);
  ASSERT_EQ(QELGetClauseInfo(ctx, 1, 21, &v, 2), QS_Success);
  EXPECT_EQ(v, 4);
  // Filled with 9 so that a zero written by the call can be told from a slot left untouched. Four
  // 16-bit slots need 8 bytes, and 6 is refused below.
  uint16_t slots[4] = {9, 9, 9, 9};
  ASSERT_EQ(QELGetClauseInfo(ctx, 2, 18, slots, 8), QS_Success);
  EXPECT_EQ(slots[0], 3);  // てんき: the main word only
  EXPECT_EQ(slots[1], 0);
  EXPECT_EQ(QELGetClauseInfo(ctx, 2, 18, slots, 6), QS_BadArgument);
  ASSERT_EQ(QELGetClauseInfo(ctx, 1, 6, &v, 2), QS_Success);
  EXPECT_EQ(v, 3);  // the words' reading length: きょう

  // A selection answers for the clause; type 3 then gives its kind.
  ASSERT_EQ(QELSetHyokiW(ctx, 0, 1, W(u"キョウは")), QS_Success);
  ASSERT_EQ(QELGetClauseInfo(ctx, 1, 1, &v, 2), QS_Success);
  EXPECT_EQ(v, 27);
  ASSERT_EQ(QELGetClauseInfo(ctx, 1, 3, &v, 2), QS_Success);
  EXPECT_EQ(v, 27);
  EXPECT_EQ(QELGetClauseInfo(ctx, 1, 21, &v, 2), QS_BadArgument);
  // How 2 with a tail that differs: plain text of kind 31 over the clause's reading.
  ASSERT_EQ(QELSelectCand(ctx, 1, 0), QS_Success);
  ASSERT_EQ(QELSetHyokiW(ctx, 2, 1, W(u"京が")), QS_Success);
  ASSERT_EQ(QELGetClauseInfo(ctx, 1, 1, &v, 2), QS_Success);
  EXPECT_EQ(v, 31);
  EXPECT_EQ(QELSetHyokiW(ctx, 2, 0, W(u"京が")), QS_BadArgument);
  EXPECT_EQ(QELSetHyokiW(ctx, 3, 1, W(u"京が")), QS_BadArgument);

  // Selecting a candidate of the list.
  ASSERT_EQ(QELSelectCand(ctx, 2, 1), QS_Success);
  ASSERT_EQ(QELGetClauseInfo(ctx, 2, 3, &v, 2), QS_Success);
  EXPECT_EQ(QELSelectCand(ctx, 0, 1), QS_BadArgument);

  // Readings: a buffer the reading's size gets one unit less.
  QELUniChar y[16] = {};
  ASSERT_EQ(QELGetYomiW(ctx, 1, y, 16), QS_Success);
  EXPECT_EQ(S(y), u"きょうは");
  // きょうは needs 5 units with its zero. With 4, three characters and the zero are still written, so
  // the buffer is usable although the status reports the shortage.
  EXPECT_EQ(QELGetYomiW(ctx, 1, y, 4), QS_BufferTooSmall);
  EXPECT_EQ(S(y), u"きょう");
  ASSERT_EQ(QELGetYomiW(ctx, 0, y, 16), QS_Success);
  EXPECT_EQ(S(y), u"きょうはてんき");
  QELUniChar h[64] = {};
  ASSERT_EQ(QELGetHyokiW(ctx, 2, 1, h, 64), QS_Success);
  EXPECT_EQ(S(h), u"天気");
  EXPECT_EQ(QELGetHyokiW(ctx, 2, 1, nullptr, 64), QS_Failed);
  // The end form: of the clause itself, or of a candidate of the candidate clause only.
  QELUniChar er[16] = {}, en[16] = {};
  ASSERT_EQ(QELGetEndForm(ctx, 2, 0, er, 16, en, 16), QS_Success);
  EXPECT_EQ(S(er), u"てんき");
  EXPECT_EQ(S(en), u"天気");
  EXPECT_EQ(QELGetEndForm(ctx, 1, 1, er, 16, en, 16), QS_BadArgument);  // the list is clause 2's
  EXPECT_EQ(QELGetEndForm(ctx, 2, 1, er, 16, en, 16), QS_Success);
  // てんき and its zero would fit in 4 units, so the call insists on a minimum buffer size and does
  // not just test whether the text has room.
  EXPECT_EQ(QELGetEndForm(ctx, 2, 0, er, 4, en, 16), QS_BadArgument);
  EXPECT_EQ(QELGetEndForm(ctx, 0, 0, er, 16, en, 16), QS_BadArgument);
  uint16_t tl = 0;
  EXPECT_EQ(QELGetTkwDataSize(ctx, 2, 1, &tl, nullptr, nullptr), QS_NoDictionary);  // none mounted
  EXPECT_EQ(QELGetTkwDataSize(ctx, 1, 1, &tl, nullptr, nullptr), QS_BadArgument);
  EXPECT_EQ(QELGoToClause(ctx, 1), 1);
  // Clause 0 is no move to a new place: the answer is still 1, the clause just gone to.
  EXPECT_EQ(QELGoToClause(ctx, 0), 1);
  EXPECT_EQ(QELGoToClause(nullptr, 1), 0);
}

TEST_F(CandApi, ClauseConversionByKind) {
  EXPECT_EQ(Clause(1, u"きょう", nullptr).st, QS_NotImplemented);
  EXPECT_EQ(Clause(7, u"きょう", nullptr).st, QS_BadMode);
  // For kind 3 an empty notation counts as empty input, whereas the missing notation of kind 4 is
  // a bad argument.
  EXPECT_EQ(Clause(3, u"きょう", W(u"")).st, QS_EmptyInput);
  EXPECT_EQ(Clause(4, u"きょう", nullptr).st, QS_BadArgument);
  const List l = Clause(2, u"きょう", W(u"ＫＹＯ"));
  ASSERT_EQ(l.st, QS_Success);
  ASSERT_GE(l.cands.size(), 3u);
  // The notation handed in leads the list even though no dictionary holds it; the words found for
  // the reading follow.
  EXPECT_EQ(l.cands[0].first, u"ＫＹＯ");
  EXPECT_NE(IndexOf(l, u"今日"), -1);
  EXPECT_NE(IndexOf(l, u"京"), -1);
  QELUniChar out[8];
  uint16_t count = 0;
  EXPECT_EQ(QELClauseConversionW(ctx, 2, nullptr, nullptr, out, 8, nullptr, 0, &count), QS_BadArgument);
}

TEST_F(CandApi, RegisteringLiftsASuppression) {
  const U16 r = u"あめ", n = u"雨";
  // Whether the pair is stored as a suppressed word (the probe takes it away).
  auto suppressed = [&](const U16 &reading, const U16 &notation) {
    return QELUnregisterWordW(ctx, 8, W(reading), W(notation), W(u"名詞")) == QS_Success;
  };
  // Flags 8 store the pair as suppressed. Registering the same pair with flags 1 has to remove
  // that entry, or the word would be stored and held back at once.
  ASSERT_EQ(QELRegisterWordW(ctx, 8, W(r), W(n), W(u"名詞")), QS_Success);
  ASSERT_EQ(QELRegisterWordW(ctx, 1, W(r), W(n), W(u"名詞")), QS_Success);
  EXPECT_FALSE(suppressed(r, n));
  EXPECT_EQ(QELRegisterWordW(ctx, 1, W(r), W(n), W(u"名詞")), QS_Duplicate);  // nothing lifted
  // Suppressed again while registered: registering answers 0 as it lifts the suppression.
  ASSERT_EQ(QELRegisterWordW(ctx, 8, W(r), W(n), W(u"名詞")), QS_Success);
  EXPECT_EQ(QELRegisterWordW(ctx, 1, W(r), W(n), W(u"名詞")), QS_Success);
  EXPECT_FALSE(suppressed(r, n));
  // A suppression registered by its label keeps the suppression entry.
  ASSERT_EQ(QELRegisterWordW(ctx, 8, W(u"かさ"), W(u"傘"), W(u"名詞")), QS_Success);
  const QELStatus st = QELRegisterWordW(ctx, 4, W(u"かさ"), W(u"傘"), W(u"抑制語"));
  // Both answers pass, since the same pair was stored as suppressed just before. What matters is
  // the probe that follows.
  EXPECT_TRUE(st == QS_Success || st == QS_Duplicate) << st;
  EXPECT_TRUE(suppressed(u"かさ", u"傘"));

  // The punctuation mark is refused at the start of a reading and, in the next line, in the middle
  // of one.
  EXPECT_EQ(QELRegisterWordW(ctx, 1, W(u"、あ"), W(u"亜"), W(u"名詞")), QS_NoReading);
  EXPECT_EQ(QELRegisterWordW(ctx, 1, W(u"あ。い"), W(u"亜"), W(u"名詞")), QS_NoReading);
  // Usage examples need a relation name and a main dictionary (the fixture mounts an expert).
  EXPECT_EQ(QELRegisterYorei(ctx, W(u"あめ"), W(u"雨"), W(u"名詞"), W(u"ふる"), W(u"降る"), W(u"動詞"), W(u"")),
            QS_BadArgument);
  EXPECT_EQ(QELRegisterYorei(ctx, W(u"あめ"), W(u"雨"), W(u"名詞"), nullptr, W(u"降る"), W(u"動詞"), W(u"が")),
            QS_BadArgument);
  EXPECT_EQ(QELUnregisterYorei(ctx), QS_NotImplemented);
  EXPECT_EQ(QELUnregisterYorei(nullptr), QS_Failed);
  QELUniChar key[65] = {};
  // An empty key starts at the first word. The list belongs to the caller and has to be released.
  QRecList *found = QELFindWordW(ctx, 1, key);
  ASSERT_NE(found, nullptr);
  QDMReleaseFoundRecord(found);
}

TEST_F(CandApi, WordsWithoutAUserDictionary) {
  ASSERT_EQ(QELUnmountDictionary(ctx, user.c_str()), QS_Success);
  // -1 means that there is nothing to count in, as opposed to a count of 0. A null context gets
  // the same answer.
  EXPECT_EQ(QELCountWord(ctx, 1), -1);
  EXPECT_EQ(QELCountWord(nullptr, 1), -1);
  EXPECT_EQ(QELRegisterWordW(ctx, 1, W(u"あめ"), W(u"雨"), W(u"名詞")), QS_NoDictionary);
  EXPECT_EQ(QELUnregisterWordW(ctx, 1, W(u"あめ"), W(u"雨"), W(u"名詞")), QS_NoDictionary);
  QELUniChar key[65] = {};
  EXPECT_EQ(QELFindWordW(ctx, 1, key), nullptr);
}

}  // namespace
