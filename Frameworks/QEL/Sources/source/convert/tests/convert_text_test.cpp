// The conversion context on the small grammar with fixture main and user dictionaries:
// clause output, modes 2, 5 and 6, insertion, empty texts, the clause limit, the byte-string
// forms, the dictionary-set selection and the first-conversion record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../base/tests/dict_fixture.h"
#include "grm_fixture.h"
#include "qelcdic.h"
#include "qelclslist.h"
#include "qelconvert.h"
#include "qelenv.h"
#include "qelgi.h"
#include "qelresult.h"
#include "qelsrcstr.h"

namespace t_convert_convert_text_test {

using grmtest::W;

// A negative n means the text ends at its first zero unit. Callers with a stored length pass it
// instead, so the text needs no terminator.
std::u16string Str(const uint16_t *s, int n = -1) {
  if (n < 0)
    for (n = 0; s[n]; ++n) {
    }
  return std::u16string(s, s + n);
}

// The call must report exactly one byte written, because only gi[0] is returned and every fixture
// word takes it as its class. The check is an EXPECT since ASSERT macros cannot be used in a
// function that returns a value.
uint8_t NounGi() {
  uint8_t gi[8] = {};
  const uint16_t n = QSetGI(gi, 228, 0);
  EXPECT_EQ(n, 1);
  return gi[0];
}

// Each pair is a clause's reading length and then its notation length, both in UTF-16 units: きょうは
// giving 今日は is (4, 3).
struct Out {
  QELStatus st = 0;
  std::u16string notation;
  std::vector<std::pair<int, int>> pairs;
};

// Members are destroyed in reverse order of declaration, so cv goes first, while the grammar and
// the directory with its mounted dictionaries still exist. Keep cv last when adding members.
class ConvertText : public ::testing::Test {
 protected:
  void SetUp() override {
    grammar.reset(grmtest::Grammar::Small());
    const uint8_t noun = NounGi();
    main = dir.Path("main.dic");
    user = dir.Path("user.dic");
    ASSERT_EQ(dicttest::BuildMainDic(dir, main,
                                     {{u"きょう", u"今日", 0x10, 1, noun},
                                      {u"てんき", u"天気", 0x11, 1, noun},
                                      {u"わたし", u"私", 0x12, 1, noun},
                                      {u"がっこう", u"学校", 0x13, 1, noun}}),
              QS_Success);
    // No test here converts あめ, so the expected notations come from the main dictionary's four
    // words. The user dictionary is there to be mounted.
    ASSERT_EQ(dicttest::BuildDic(user, QDT_User, QKC_YMS, {{u"あめ", u"飴", 0x20, 1, noun}}), QS_Success);
    cv = std::make_unique<QConvert>(200);
    ASSERT_EQ(cv->GetStatus(), QS_Success);
    ASSERT_EQ(cv->MountDictionary(main.c_str(), 0), QS_Success);
    ASSERT_EQ(cv->MountDictionary(user.c_str(), 0), QS_Success);
  }

  // firstByte lands in pairs[0], which is input as well as output: a conversion can read the
  // length wanted for the first clause from it. The default 0 asks for none. The 64 bytes of pairs
  // have room for 32 clauses.
  Out Conv(uint16_t mode, const std::u16string &text, uint8_t firstByte = 0, QConvert *c = nullptr) {
    Out o;
    uint16_t notation[512] = {};
    uint8_t pairs[64] = {firstByte};
    uint16_t count = 0;
    o.st = (c ? c : cv.get())->TextConversion(mode, W(text).p(), nullptr, 0, notation, 512, pairs, 64, &count);
    // The length is found by scanning for a zero unit, which relies on the array starting zeroed
    // and the output staying shorter than 512 units.
    o.notation = std::u16string(notation, notation + std::char_traits<char16_t>::length(
                                                          reinterpret_cast<const char16_t *>(notation)));
    // count is in clauses, not bytes, so clause i sits at bytes 2i and 2i + 1.
    for (uint16_t i = 0; i < count; ++i) o.pairs.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
    return o;
  }

  dicttest::Dir dir;
  std::unique_ptr<grmtest::Grammar> grammar;
  std::string main, user;
  std::unique_ptr<QConvert> cv;
};

// The particle は joins the clause before it: 4 reading units give 3 of notation, then てんき gives 3
// and 2. The first numbers add up to the 7 units of the reading, the second to the 5 of the
// notation.
TEST_F(ConvertText, NotationsAndSourceLengths) {
  Out o = Conv(1, u"きょうはてんき");
  ASSERT_EQ(o.st, QS_Success);
  EXPECT_EQ(o.notation, u"今日は天気");
  ASSERT_EQ(o.pairs.size(), 2u);
  EXPECT_EQ(o.pairs[0], std::make_pair(4, 3));
  EXPECT_EQ(o.pairs[1], std::make_pair(3, 2));
}

// Mode 6 looks nothing up: the notation is the reading itself, so both lengths are 3.
TEST_F(ConvertText, WholeTextIsOneClauseOfKind27) {
  Out o = Conv(6, u"あいう");
  ASSERT_EQ(o.st, QS_Success);
  EXPECT_EQ(o.notation, u"あいう");
  ASSERT_EQ(o.pairs.size(), 1u);
  EXPECT_EQ(o.pairs[0], std::make_pair(3, 3));
  QClsInf rec;
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(1, rec), QS_Success);
  EXPECT_EQ(rec.m_nType, 27);
}

TEST_F(ConvertText, FirstByteAsksTheFirstLength) {
  // Four units is also the length this clause gets without a request, as NotationsAndSourceLengths
  // shows, so the pair alone would prove little. The m_nReqLen checks show that the request
  // arrived, and that it was recorded for clause 1 only.
  Out o = Conv(5, u"きょうはてんき", 4);
  ASSERT_EQ(o.st, QS_Success);
  ASSERT_FALSE(o.pairs.empty());
  EXPECT_EQ(o.pairs[0].first, 4);
  QClsInf rec;
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(1, rec), QS_Success);
  EXPECT_EQ(rec.m_nReqLen, 4);
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(2, rec), QS_Success);
  EXPECT_EQ(rec.m_nReqLen, 0);  // the first clause only

  // 250 is taken as 100: longer than the reading, so no clause can be made.
  o = Conv(5, u"きょう", 250);
  EXPECT_EQ(o.st, QS_NoClauseCandidate);
  // Checked after a failed call on purpose: a fixed length left in the list would bind the first
  // clause of the next conversion too.
  EXPECT_EQ(cv->GetList(0)->GetFixLen(), 0);  // cleared after the call
}

// The small lattice answers every reading that reaches an open end with 213, so an
// incremental call stops at the first clause start and fixes nothing before it.
TEST_F(ConvertText, IncrementalCallsStopAtTheOpenEnd) {
  // Starts at a nonzero value so that the 0 expected below must have been written by the call.
  uint16_t count = 99;
  uint16_t notation[64] = {};
  uint8_t pairs[16] = {};
  ASSERT_EQ(cv->TextConversion(2, W(u"きょうは").p(), nullptr, 0, notation, 64, pairs, 16, &count), QS_Success);
  EXPECT_EQ(count, 0);  // nothing written in mode 2
  // The build counter tells reuse from rebuilding, which the results alone would not show. It has
  // to rise for the longer text and stay put when the same text comes again.
  const uint32_t before = cv->GetBuildCount();
  ASSERT_EQ(cv->TextConversion(2, W(u"きょうはてんき").p(), nullptr, 0, notation, 64, pairs, 16, &count),
            QS_Success);
  const uint32_t builds = cv->GetBuildCount();
  EXPECT_GT(builds, before);  // the extension is looked at again
  EXPECT_EQ(cv->TextConversion(2, W(u"きょうはてんき").p(), nullptr, 0, notation, 64, pairs, 16, &count),
            QS_Success);
  EXPECT_EQ(cv->GetBuildCount(), builds);  // identical text: nothing built

  // A plain conversion straight after the incremental ones must still give the whole result,
  // whatever state mode 2 left behind.
  Out o = Conv(1, u"きょうはてんき");
  ASSERT_EQ(o.st, QS_Success);
  EXPECT_EQ(o.notation, u"今日は天気");
}

// A reading long enough that its first clauses end before the look-ahead reaches the open
// end: the extension keeps them and converts on from where the last call stopped.
TEST_F(ConvertText, IncrementalExtensionKeepsTheFixedClauses) {
  uint16_t count = 9;
  uint16_t notation[64] = {};
  uint8_t pairs[32] = {};
  ASSERT_EQ(cv->TextConversion(2, W(u"きょうはてんきがっこうは").p(), nullptr, 0, notation, 64, pairs, 32, &count),
            QS_Success);
  EXPECT_EQ(count, 0);
  // The clause count and the position are taken between the two calls, so that the extension can
  // be compared with them; neither may go backwards.
  const uint16_t fixed = cv->GetResultStr()->GetClsCount();
  const uint16_t at = cv->GetCnvPos();
  // Without a fixed clause the comparisons below would hold trivially, and there would be no
  // clause 1 to read.
  ASSERT_GT(fixed, 0);
  QClsInf first;
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(1, first), QS_Success);
  ASSERT_EQ(cv->TextConversion(2, W(u"きょうはてんきがっこうはわたし").p(), nullptr, 0, notation, 64, pairs, 32,
                               &count),
            QS_Success);
  EXPECT_GE(cv->GetResultStr()->GetClsCount(), fixed);
  EXPECT_GE(cv->GetCnvPos(), at);
  QClsInf again;
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(1, again), QS_Success);
  EXPECT_EQ(std::u16string(again.m_szHyoki, again.m_szHyoki + again.m_nHyokiLen),
            std::u16string(first.m_szHyoki, first.m_szHyoki + first.m_nHyokiLen));
  // A change inside the look-ahead reach starts over.
  ASSERT_EQ(cv->TextConversion(2, W(u"わたしはてんきがっこうはわたし").p(), nullptr, 0, notation, 64, pairs, 32,
                               &count),
            QS_Success);
  // The changed text is as long as the one before it, 15 units, and differs only in its first
  // three. Only a comparison of the contents can notice that, and clause 1 must then turn from 今日は
  // into 私は.
  ASSERT_GT(cv->GetResultStr()->GetClsCount(), 0);
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(1, again), QS_Success);
  EXPECT_EQ(std::u16string(again.m_szHyoki, again.m_szHyoki + again.m_nHyokiLen), u"私は");
  Out o = Conv(1, u"きょうはてんきがっこうはわたし");
  ASSERT_EQ(o.st, QS_Success);
  EXPECT_EQ(o.notation, u"今日は天気学校は私");
}

TEST_F(ConvertText, InsertWritesOnlyTheInsertedClauses) {
  ASSERT_EQ(Conv(1, u"てんき").st, QS_Success);
  // The insertion goes in before the current clause, so clause 1 has to be made current first.
  // Without this step the text would land at the end, as in InsertAtTheEnd.
  cv->GetResultStr()->GoToCls(1);
  // 0x101 is mode 1 with bit 0x100, which keeps the existing clauses and adds to them. The output
  // and the pairs cover the new clause only, while the result model then holds both.
  Out o = Conv(0x101, u"きょうは");
  ASSERT_EQ(o.st, QS_Success);
  EXPECT_EQ(o.notation, u"今日は");
  ASSERT_EQ(o.pairs.size(), 1u);
  EXPECT_EQ(o.pairs[0], std::make_pair(4, 3));
  ASSERT_EQ(cv->GetResultStr()->GetClsCount(), 2);
  QClsInf rec;
  ASSERT_EQ(cv->GetResultStr()->GetClsInf(2, rec), QS_Success);
  EXPECT_EQ(rec.m_nPos, 4);  // moved behind the insertion
  EXPECT_EQ(cv->GetSrcStr()->GetEffLen(), 7);  // the conversion range is the whole reading again
  EXPECT_EQ(Str(rec.m_szHyoki), u"天気");
  uint16_t n = 0;
  cv->GetFirstYomi(&n);
  EXPECT_EQ(n, 3);  // 0x101 stored no record: still the plain conversion's
}

TEST_F(ConvertText, InsertAtTheEnd) {
  ASSERT_EQ(Conv(1, u"てんき").st, QS_Success);
  Out o = Conv(0x101, u"わたし");  // the current clause is the one after the last
  ASSERT_EQ(o.st, QS_Success);
  EXPECT_EQ(o.notation, u"私");
  EXPECT_EQ(o.pairs, (std::vector<std::pair<int, int>>{{3, 1}}));
  // The reading grows along with the clauses: 3 units of てんき and 3 of わたし make the 6 checked next.
  EXPECT_EQ(Str(cv->GetSrcStr()->GetPtr(0)), u"てんきわたし");
  EXPECT_EQ(cv->GetSrcStr()->GetEffLen(), 6);  // the conversion range is the whole reading again
}

// An empty text is refused before anything is cleared, so both the clauses and the 7-unit reading
// survive. Mode 0 is refused with a different status, even though its text is not empty.
TEST_F(ConvertText, EmptyTextLeavesThePreviousConversion) {
  ASSERT_EQ(Conv(1, u"きょうはてんき").st, QS_Success);
  const uint16_t clauses = cv->GetResultStr()->GetClsCount();
  EXPECT_EQ(Conv(1, u"").st, QS_EmptyInput);
  EXPECT_EQ(cv->GetResultStr()->GetClsCount(), clauses);
  EXPECT_EQ(cv->GetSrcStr()->GetLength(), 7);
  EXPECT_EQ(Conv(0, u"きょう").st, QS_BadArgument);
}

TEST_F(ConvertText, FirstConversionRecordOnlyForPlainMode1) {
  // This comes first, on a fresh context, so a length of 0 shows that the insertion stored
  // nothing.
  ASSERT_EQ(Conv(0x101, u"てんき").st, QS_Success);
  uint16_t n = 0;
  cv->GetFirstYomi(&n);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(Conv(1, u"きょうはてんき").st, QS_Success);
  const uint16_t *y = cv->GetFirstYomi(&n);
  EXPECT_EQ(Str(y, n), u"きょうはてんき");
  const uint16_t *h = cv->GetFirstHyoki(&n);
  // Every clause's notation is followed by a slash, the last one included.
  EXPECT_EQ(Str(h, n), u"今日は/天気/");
}

TEST_F(ConvertText, ClauseLimitAnswers104) {
  // This local converter hides the fixture's and mounts no dictionary, which mode 6 does not need.
  // It is built with 300, yet the limit it meets is 200 clauses.
  QConvert cv(300);
  ASSERT_EQ(cv.GetStatus(), QS_Success);
  uint16_t notation[16] = {}, count = 0;
  uint8_t pairs[8] = {};
  // Each 0x106 call adds one clause of one unit. Small buffers are enough because a call writes
  // out only what it inserted. The 201st call fails and leaves the 200 clauses in place.
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(cv.TextConversion(0x106, W(u"あ").p(), nullptr, 0, notation, 16, pairs, 8, &count), QS_Success) << i;
  EXPECT_EQ(cv.TextConversion(0x106, W(u"あ").p(), nullptr, 0, notation, 16, pairs, 8, &count),
            QS_TooManyClauses);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(cv.GetResultStr()->GetClsCount(), 200);
}

TEST_F(ConvertText, ByteFormsInEachCoding) {
  struct Case {
    uint16_t code;
    std::string in, out;
  };
  const Case cases[] = {
      {1, "\x82\xAB\x82\xE5\x82\xA4", "\x8D\xA1\x93\xFA"},
      {2, "\x24\x2D\x24\x67\x24\x26", "\x3A\x23\x46\x7C"},
      {3, "\xA4\xAD\xA4\xE7\xA4\xA6", "\xBA\xA3\xC6\xFC"},
      {4, "\x30\x4D\x30\x87\x30\x46", "\x4E\xCA\x65\xE5"},
      {5, "\xE3\x81\x8D\xE3\x82\x87\xE3\x81\x86", "\xE4\xBB\x8A\xE6\x97\xA5"},
  };
  for (const Case &c : cases) {
    // Property 1 picks the coding of both the input and the output, so it must be set before each
    // conversion.
    ASSERT_EQ(cv->SetProperty(1, &c.code, 2), QS_Success);
    char notation[64] = {};
    uint8_t pairs[8] = {};
    uint16_t count = 0;
    EXPECT_EQ(cv->TextConversion(1, c.in.c_str(), nullptr, 0, notation, 64, pairs, 8, &count), QS_Success) << c.code;
    // Reading the output as a C string works because none of these expected results holds a zero
    // byte. The next test covers those that do.
    EXPECT_EQ(std::string(notation), c.out) << c.code;
    EXPECT_EQ(count, 1) << c.code;
  }
  const uint16_t none = 0;
  ASSERT_EQ(cv->SetProperty(1, &none, 2), QS_Success);
  char notation[64] = {};
  uint8_t pairs[8] = {};
  uint16_t count = 0;
  // With the coding set to 0 a valid mode fails, but mode 0 still answers QS_BadArgument, so the
  // mode is judged ahead of the coding.
  EXPECT_EQ(cv->TextConversion(1, cases[3].in.c_str(), nullptr, 0, notation, 64, pairs, 8, &count), QS_Failed);
  EXPECT_EQ(cv->TextConversion(0, cases[3].in.c_str(), nullptr, 0, notation, 64, pairs, 8, &count), QS_BadArgument);
}

// UTF-16 byte pairs hold zero bytes: the text ends at a zero pair, and the output ends with one.
TEST_F(ConvertText, ByteFormOfUtf16PairsReadsPastZeroBytes) {
  const uint16_t code = 4;
  ASSERT_EQ(cv->SetProperty(1, &code, 2), QS_Success);
  // The very first byte is zero, so code that stopped at a single zero byte would see an empty
  // text.
  const char in[] = {0x00, 0x41, 0x30, 0x42, 0x00, 0x00};  // "Aあ"
  char notation[16];
  // The nonzero fill proves that the closing zero pair was written by the call and was not there
  // already.
  std::memset(notation, 0x55, sizeof notation);
  uint8_t pairs[8] = {};
  uint16_t count = 0;
  ASSERT_EQ(cv->TextConversion(6, in, nullptr, 0, notation, 16, pairs, 8, &count), QS_Success);
  EXPECT_EQ(count, 1);
  // Lengths stay in UTF-16 units in the byte form too: four bytes of text count as 2.
  EXPECT_EQ(pairs[0], 2);
  EXPECT_EQ(std::string(notation, 6), std::string(in, 6));
  // A buffer too small for the text and its zero pair gets nothing.
  char small[4];
  // Text and zero pair need 6 bytes and only 4 are offered. The call fails, but it still leaves a
  // zero pair at the start, so the caller finds an empty text.
  EXPECT_EQ(cv->TextConversion(6, in, nullptr, 0, small, 4, pairs, 8, &count), QS_Failed);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[1], 0);
}

TEST_F(ConvertText, SelDSOutOfRangeClearsAndKeepsTheSet) {
  EXPECT_EQ(cv->SelDS(3), QS_Success);
  ASSERT_EQ(Conv(1, u"きょうはてんき").st, QS_Success);
  // Makes sure there is something to clear; otherwise the zero counts below would prove nothing.
  ASSERT_GT(cv->GetResultStr()->GetClsCount(), 0);
  // The failing call still has effects: clauses, reading and last mode are all reset, while the
  // selected set stays 3.
  EXPECT_EQ(cv->SelDS(10), QS_Failed);
  EXPECT_EQ(cv->GetDicMgr()->GetSelDS(), 3);
  EXPECT_EQ(cv->GetResultStr()->GetClsCount(), 0);
  EXPECT_EQ(cv->GetSrcStr()->GetLength(), 0);
  EXPECT_EQ(cv->GetLastMode(), 0);
}

}  // namespace
