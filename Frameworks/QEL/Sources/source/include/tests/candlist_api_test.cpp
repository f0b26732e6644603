// Candidate lists of a clause through QEL.h: a katakana word of the dictionary beside the
// katakana form, and one list built per clause until another clause is listed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "QEL.h"
#include "dm_api_util.h"

namespace t_include_candlist_api_test {

using dmapi::S;
using dmapi::U16;
using dmapi::W;

using dmapi::TempDir;

using dmapi::MakeDic;

// The outcome of one list call, copied out of the call's buffers so that two lists can be compared
// after later calls.
struct List {
  QELStatus st = 0;
  std::vector<std::pair<U16, int>> cands;  // notation, kind
};

class CandListApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QELInit(), QS_Success);
    grammar = dir.Path("small.gdic");
    main = dir.Path("main.dic");
    user = dir.Path("user.dic");
    // The grammar is compiled by an external tool through the shell, so this must succeed before
    // the load below has a file to open. The single quotes keep paths with spaces in one argument.
    const std::string cmd = std::string(ZV_MKGRAMMAR) + " --source '" + ZV_SOURCE_DIR +
                            "/data/grammar/small.grm' --output '" + grammar + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(QELLoadGramDictionary(grammar.c_str()), QS_Success);
    // ばす is put in both dictionaries, 場州 here and バス in the user one, so that a single reading
    // yields two dictionary words from different files.
    ASSERT_TRUE(MakeDic(main, 3, {{u"きょう", u"今日"}, {u"てんき", u"天気"}, {u"ばす", u"場州"}}));
    ASSERT_TRUE(MakeDic(user, 2, {{u"わたし", u"私"}, {u"ばす", u"バス"}}));
    ASSERT_EQ(QDMGetStatus(), QS_Success);
    QDictionary *u = QDMOpenDictionary(user.c_str());
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(QDMRegisterWord(u, 1, W(u"きょう"), W(u"京"), W(u"名詞")), QS_Success);
    ASSERT_EQ(QDMCloseDictionary(u), QS_Success);
    ctx = QELCreateContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(QELMountDictionary(ctx, main.c_str()), QS_Success);
    ASSERT_EQ(QELMountDictionary(ctx, user.c_str()), QS_Success);
  }
  // The context goes before the engine that it was created under.
  void TearDown() override {
    QELDestroyContext(ctx);
    QELFinish();
  }

  // Only the status is returned; the clauses stay in ctx, where Cands reads them. A test therefore
  // converts first and lists afterwards.
  QELStatus Conv(uint16_t mode, const U16 &text) {
    QELUniChar notation[256] = {};
    uint8_t pairs[32] = {};
    uint16_t count = 0;
    return QELTextConversionW(ctx, mode, W(text), notation, 256, pairs, 32, &count);
  }

  // Walks two parallel outputs: zero-terminated notations laid end to end, and byte pairs of
  // length and kind. For バス then ばす the pairs are 2, 241, 2, 242, and p moves 3 units past the
  // first word and its terminator. A count of 0 gives an empty list.
  static List Read(QELStatus st, const QELUniChar *out, const uint8_t *pairs, uint16_t count) {
    List l;
    l.st = st;
    const QELUniChar *p = out;
    for (uint16_t i = 0; i < count; ++i) {
      l.cands.emplace_back(S(p), pairs[2 * i + 1]);
      EXPECT_EQ(S(p).size(), pairs[2 * i]);
      p += S(p).size() + 1;
    }
    return l;
  }

  // Clauses are counted from 1 here, while the QELGetHyokiW call below passes 0 for the first. The
  // 512 bytes hold 256 pairs.
  List Cands(uint16_t clause, const char *extra = nullptr) {
    QELUniChar out[2048] = {};
    uint8_t pairs[512] = {};
    uint16_t count = 0;
    const QELStatus st = extra ? QELGetCandListExtW(ctx, clause, extra, out, 2048, pairs, 512, &count)
                               : QELGetCandListW(ctx, clause, out, 2048, pairs, 512, &count);
    return Read(st, out, pairs, count);
  }

  List Clause(uint16_t kind, const U16 &reading, const QELUniChar *notation) {
    QELUniChar out[2048] = {};
    uint8_t pairs[512] = {};
    uint16_t count = 0;
    const QELStatus st = QELClauseConversionW(ctx, kind, W(reading), notation, out, 2048, pairs, 512, &count);
    return Read(st, out, pairs, count);
  }

  // Gives the first match or -1. Kinds come from bytes and cannot be negative, so the default -1
  // accepts any kind.
  static int IndexOf(const List &l, const U16 &text, int kind = -1) {
    for (size_t i = 0; i < l.cands.size(); ++i)
      if (l.cands[i].first == text && (kind < 0 || l.cands[i].second == kind)) return static_cast<int>(i);
    return -1;
  }

  TempDir dir;
  std::string grammar, main, user;
  QELContext ctx = nullptr;
};

TEST_F(CandListApi, KatakanaFormOfADictionaryWordLeavesItsPlace) {
  ASSERT_EQ(Conv(1, u"ばす"), QS_Success);
  const List l = Cands(1);
  ASSERT_EQ(l.st, QS_Success);
  // The two dictionary words in rank order, the clause's own notation first, then the
  // katakana and hiragana forms; the katakana form spelling バス leaves the word in place.
  ASSERT_EQ(l.cands.size(), 4u);
  // The test does not assume which of the two words wins the conversion: it asks for the clause's
  // notation and expects the remaining word second.
  QELUniChar own[16] = {};
  ASSERT_EQ(QELGetHyokiW(ctx, 0, 0, own, 16), QS_Success);
  const U16 other = S(own) == u"バス" ? u"場州" : u"バス";
  EXPECT_EQ(l.cands[0].first, S(own));
  EXPECT_EQ(l.cands[1].first, other);
  // バス occurs twice in the list, so spelling alone cannot tell the entries apart; a kind other
  // than 241 shows that this one is not the katakana form.
  EXPECT_NE(l.cands[0].second, 241);
  EXPECT_NE(l.cands[1].second, 241);
  EXPECT_EQ(l.cands[2], std::make_pair(U16(u"バス"), 241));
  EXPECT_EQ(l.cands[3], std::make_pair(U16(u"ばす"), 242));
}

TEST_F(CandListApi, AskingTwiceBuildsTheListOnce) {
  ASSERT_EQ(Conv(1, u"きょうはてんき"), QS_Success);
  List first = Cands(1);
  ASSERT_EQ(first.st, QS_Success);
  // Clause 1 is きょうは, so its candidates carry the particle and 経 would appear as 経は. Its absence
  // now ties a later appearance to the registration.
  ASSERT_EQ(IndexOf(first, u"経は"), -1);
  // A word registered after the list was built does not reach the same clause's list...
  ASSERT_EQ(QELRegisterWordW(ctx, 1, W(u"きょう"), W(u"経"), W(u"名詞")), QS_Success);
  const List again = Cands(1);
  ASSERT_EQ(again.st, QS_Success);
  // Compares spelling, kind and order together, so a reordered list would fail as well.
  EXPECT_EQ(again.cands, first.cands);
  // ...until another clause was listed and the list of clause 1 is built anew.
  ASSERT_EQ(Cands(2).st, QS_Success);
  const List rebuilt = Cands(1);
  ASSERT_EQ(rebuilt.st, QS_Success);
  EXPECT_NE(IndexOf(rebuilt, u"経は"), -1);
  // Exactly one entry more: the new word is listed once, and no other candidate is lost to make
  // room for it.
  EXPECT_EQ(rebuilt.cands.size(), first.cands.size() + 1);
}

}  // namespace
