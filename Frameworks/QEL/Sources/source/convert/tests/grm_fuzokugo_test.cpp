// Auxiliary-word analysis on the compiled small grammar and on small fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "grm_fixture.h"
#include "qelgrmmgr.h"

namespace t_convert_grm_fuzokugo_test {

using grmtest::Grammar;
using grmtest::Str;
using grmtest::W;

constexpr uint16_t kAny = 0xFFFF;
// Part-of-speech codes (= conjugation groups of the small grammar).
constexpr uint16_t kKa5 = 1, kGa5 = 25, kTa5 = 41, kIchidan = 130, kNoun = 228;

class Analyser : public ::testing::Test {
 protected:
  void SetUp() override {
    g.reset(Grammar::Small());
    f = std::make_unique<QFuzMgr>();
    ASSERT_EQ(f->GetStatus(), 0u);
  }
  std::u16string Yomi(const QFUZINF &inf) {
    uint16_t out[QFUZ_STRMAX + 1];
    return Str(out, f->GetYomi(&inf, out));
  }
  std::unique_ptr<Grammar> g;
  std::unique_ptr<QFuzMgr> f;
};

TEST_F(Analyser, TerminationsOfKaitaBestFirst) {
  QTRMTBL t;
  ASSERT_EQ(f->GetTrmTbl(W(u"かいた").p(), 1, 0, kKa5, kAny, &t), QS_Success);
  ASSERT_EQ(t.m_nCount, 2);
  const QTRMINF &best = t.m_Inf[0], &next = t.m_Inf[1];
  EXPECT_EQ(best.m_nEnd, 3);
  EXPECT_EQ(best.m_nRight, g->R("R_PAST_SHUSHI"));
  EXPECT_EQ(best.m_nFlags >> 8 & 3, 3);  // ends well at the end of the input
  EXPECT_EQ(best.m_nFlags & 0x80, 0x80);  // every connection was a full one
  EXPECT_EQ(best.m_nCount, 2);            // い, た
  EXPECT_EQ(best.m_nCost, 2);
  EXPECT_EQ(best.m_nPart, 195);
  EXPECT_EQ(best.m_nKaku, 21);  // terminal form
  EXPECT_EQ(best.m_nForm, 4);
  EXPECT_EQ(next.m_nEnd, 3);
  EXPECT_EQ(next.m_nRight, g->R("R_PAST_RENTAI"));
  EXPECT_EQ(next.m_nFlags >> 8 & 3, 1);
  EXPECT_EQ(next.m_nKaku, 19);  // adnominal
  EXPECT_EQ(next.m_nForm, 2);

  // Nothing ends after い.
  EXPECT_EQ(f->GetTrmTbl(W(u"かいた").p(), 1, 0, kKa5, 2, &t), QS_NoClauseCandidate);
  EXPECT_EQ(t.m_nCount, 0);
  // No ending of the group fits.
  EXPECT_EQ(f->GetTrmTbl(W(u"かべ").p(), 1, 0, kKa5, kAny, &t), QS_NotFound);
  // Counting.
  EXPECT_EQ(f->ChkTrm(W(u"かいた").p(), 1, 0, kKa5, 3, 0), QS_Success);
  EXPECT_EQ(f->ChkTrm(W(u"かいた").p(), 1, 0, kKa5, 3, g->R("R_PAST_RENTAI")), QS_Success);
  EXPECT_EQ(f->ChkTrm(W(u"かいた").p(), 1, 0, kKa5, 3, g->R("R_NOUN")), QS_NoClauseCandidate);
  EXPECT_EQ(f->ChkTrm(W(u"かいた").p(), 1, 0, kKa5, 2, 0), QS_NoClauseCandidate);
}

TEST_F(Analyser, UsageRelationsAndFormBitsOfCommonTails) {
  struct Case {
    const char16_t *reading;
    uint16_t stem, hinshi, end, kaku, form, part;
  } cases[] = {
      {u"ほん", 2, kNoun, 2, 18, 8, 255},   // a bare noun: compound relation
      {u"ほんが", 2, kNoun, 3, 1, 0, 17},   // が
      {u"ほんを", 2, kNoun, 3, 2, 0, 27},   // を
      {u"ほんは", 2, kNoun, 3, 11, 0, 87},  // は
      {u"かきます", 1, kKa5, 4, 21, 4, 199},
      {u"たべない", 2, kIchidan, 4, 21, 4, 200},
  };
  uint16_t on = 1;
  ASSERT_EQ(f->SetProperty(36, &on, 2), QS_Success);  // let particles end the input
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(i);
    QTRMTBL t;
    ASSERT_EQ(f->GetTrmTbl(W(c.reading).p(), c.stem, 0, c.hinshi, c.end, &t), QS_Success);
    EXPECT_EQ(t.m_Inf[0].m_nKaku, c.kaku);
    EXPECT_EQ(t.m_Inf[0].m_nForm, c.form);
    EXPECT_EQ(t.m_Inf[0].m_nPart, c.part);
  }
}

TEST_F(Analyser, DecompositionWithReadingsAndNotations) {
  QFUZTBL t;
  ASSERT_EQ(f->GetFuzTbl(W(u"かいている").p(), 1, 0, kKa5, 5, g->R("R_ICHI_SHUSHI"), &t), QS_Success);
  ASSERT_EQ(t.m_nCount, 3);
  // The word's own ending, the te particle, then いる with its ending.
  EXPECT_EQ(t.m_Inf[0].m_nFuz, QFUZ_NONE);
  EXPECT_EQ(t.m_Inf[0].m_nRight, g->R("R_KA_ONBIN"));
  EXPECT_EQ(t.m_Inf[1].m_nKat, QFUZ_NONE);
  EXPECT_EQ(t.m_Inf[1].m_nPart, 38);
  EXPECT_EQ(t.m_Inf[1].m_nLeft, g->L("L_TE"));
  EXPECT_EQ(t.m_Inf[2].m_nLen, 2);
  EXPECT_EQ(t.m_Inf[2].m_nLeft, g->L("L_IRU"));
  EXPECT_EQ(t.m_Inf[2].m_nRight, g->R("R_ICHI_SHUSHI"));
  EXPECT_EQ(Yomi(t.m_Inf[0]), u"い");
  EXPECT_EQ(Yomi(t.m_Inf[1]), u"て");
  EXPECT_EQ(Yomi(t.m_Inf[2]), u"いる");
  EXPECT_EQ(f->GetYomiLen(&t.m_Inf[2]), 4);
  EXPECT_EQ(f->GetYomiLenTotal(&t), 8);

  QFIDTBL ids;
  EXPECT_EQ(f->GetHyokiID(&t.m_Inf[0], &ids), 1);
  EXPECT_EQ(ids.m_nId[0], 0x91000000u);
  EXPECT_EQ(f->GetHyokiID(&t.m_Inf[1], &ids), 0);
  ASSERT_EQ(f->GetHyokiID(&t.m_Inf[2], &ids), 2);
  EXPECT_EQ(ids.m_nId[1], 0x90000002u);
  uint16_t out[QFUZ_TOTALMAX + 1];
  EXPECT_EQ(Str(out, f->GetHyoki(&t.m_Inf[2], ids.m_nId[1], out)), u"居る");
  EXPECT_EQ(f->GetHyokiLen(&t.m_Inf[2], ids.m_nId[1]), 4);
  EXPECT_EQ(Str(out, f->GetYomiTotal(&t, out)), u"いている");
  EXPECT_EQ(Str(out, f->GetHyokiTotal(&t, out)), u"いている");
  EXPECT_EQ(f->GetHyokiLenTotal(&t), 8);

  // The manager's whole-table accessors.
  EXPECT_EQ(f->GetFuzHyoNum(&t), 2);
  EXPECT_EQ(Str(out, f->GetFuzHyoStr(&t, out, 1)), u"いて居る");
  EXPECT_EQ(Str(out, f->GetFuzHyoStr(&t, out, 5)), u"いている");
  uint16_t position = 0, index = 0;
  EXPECT_EQ(f->GetFuzHyoID(&t, 1, &ids, &position, &index), 2);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(ids.m_nId[0], 0x90000001u);

  // Byte forms in the byte-output code: UTF-16 pairs by default, UTF-8 when asked.
  uint8_t bytes[3 * QFUZ_TOTALMAX + 2];
  EXPECT_EQ(f->GetYomiTotal(&t, bytes), 8);
  EXPECT_EQ(bytes[0], 0x30);
  EXPECT_EQ(bytes[1], 0x44);
  uint16_t utf8 = 6;
  ASSERT_EQ(f->SetProperty(7, &utf8, 2), QS_Success);
  ASSERT_EQ(f->GetHyoki(&t.m_Inf[2], 0x90000002, bytes), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 6), "居る");

  // No analysis ends there with that class.
  EXPECT_EQ(f->GetFuzTbl(W(u"かいている").p(), 1, 0, kKa5, 5, g->R("R_NOUN"), &t), QS_NoClauseCandidate);
  EXPECT_EQ(t.m_nCount, 0);
}

TEST_F(Analyser, CompoundIsSplitUnlessProperty34) {
  uint16_t on = 1, off = 0;
  ASSERT_EQ(f->SetProperty(36, &on, 2), QS_Success);
  QFUZTBL t;
  uint16_t out[QFUZ_TOTALMAX + 1];
  ASSERT_EQ(f->GetFuzTbl(W(u"ほんについて").p(), 2, 0, kNoun, 6, g->R("R_CASE"), &t), QS_Success);
  ASSERT_EQ(t.m_nCount, 3);
  EXPECT_EQ(t.m_Inf[1].m_nFuz, g->Aux("NI"));
  EXPECT_EQ(t.m_Inf[1].m_nLen, 1);
  EXPECT_EQ(t.m_Inf[1].m_nRight, g->R("R_CASE"));
  EXPECT_EQ(t.m_Inf[2].m_nFuz, g->Aux("TSUITE"));
  EXPECT_EQ(t.m_Inf[2].m_nLen, 3);
  EXPECT_EQ(t.m_Inf[2].m_nRight, g->R("R_TE"));
  EXPECT_EQ(Str(out, f->GetFuzHyoStr(&t, out, 1)), u"に就いて");

  ASSERT_EQ(f->SetProperty(34, &on, 2), QS_Success);
  ASSERT_EQ(f->GetFuzTbl(W(u"ほんについて").p(), 2, 0, kNoun, 6, g->R("R_CASE"), &t), QS_Success);
  ASSERT_EQ(t.m_nCount, 2);
  EXPECT_EQ(t.m_Inf[1].m_nLen, 4);
  EXPECT_EQ(Str(out, f->GetFuzHyoStr(&t, out, 1)), u"に就いて");
  ASSERT_EQ(f->SetProperty(34, &off, 2), QS_Success);
}

TEST_F(Analyser, IncrementalReadingAnswers213WithoutTable) {
  QTRMTBL t;
  EXPECT_EQ(f->GetTrmTbl(W(u"かい\x01").p(), 1, 0, kKa5, kAny, &t), QS_Incomplete);
  EXPECT_EQ(t.m_nCount, 0);
  // The marker reached inside the word's ending, and inside an auxiliary word.
  EXPECT_EQ(f->GetTrmTbl(W(u"か\x01").p(), 1, 0, kKa5, kAny, &t), QS_Incomplete);
  EXPECT_EQ(f->GetTrmTbl(W(u"ほんにつ\x01").p(), 2, 0, kNoun, kAny, &t), QS_Incomplete);
  // The same reading once complete.
  EXPECT_EQ(f->GetTrmTbl(W(u"かいた").p(), 1, 0, kKa5, kAny, &t), QS_Success);
}

TEST_F(Analyser, EmptyTableAnswers105AndProperty36LetsAParticleEndTheInput) {
  QTRMTBL t;
  EXPECT_EQ(f->GetTrmTbl(W(u"ほんが").p(), 2, 0, kNoun, 3, &t), QS_NoClauseCandidate);
  ASSERT_EQ(f->GetTrmTbl(W(u"ほんが").p(), 2, 0, kNoun, kAny, &t), QS_Success);
  ASSERT_EQ(t.m_nCount, 1);
  EXPECT_EQ(t.m_Inf[0].m_nEnd, 2);  // the noun alone, before が
  uint16_t on = 1;
  ASSERT_EQ(f->SetProperty(36, &on, 2), QS_Success);
  ASSERT_EQ(f->GetTrmTbl(W(u"ほんが").p(), 2, 0, kNoun, 3, &t), QS_Success);
  EXPECT_EQ(t.m_Inf[0].m_nRight, g->R("R_CASE"));
  EXPECT_EQ(t.m_Inf[0].m_nFlags >> 8 & 3, 3);
}

TEST_F(Analyser, Property35EndsTheClassAtTheLimit) {
  QTRMTBL t;
  // い (連用タ) may not end before た; with property 35 naming its class it may at the limit.
  EXPECT_EQ(f->GetTrmTbl(W(u"かいた").p(), 1, 0, kKa5, 2, &t), QS_NoClauseCandidate);
  uint16_t r = g->R("R_KA_ONBIN");
  ASSERT_EQ(f->SetProperty(35, &r, 2), QS_Success);
  ASSERT_EQ(f->GetTrmTbl(W(u"かいた").p(), 1, 0, kKa5, 2, &t), QS_Success);
  EXPECT_EQ(t.m_Inf[0].m_nRight, r);
  EXPECT_EQ(t.m_Inf[0].m_nFlags >> 8 & 3, 1);
}

TEST_F(Analyser, WordKindsOfTheBase) {
  QTRMTBL t;
  // Kind 13: the part-of-speech code is the base's right class.
  ASSERT_EQ(f->GetTrmTbl(W(u"ほん").p(), 2, 13, g->R("R_NOUN"), kAny, &t), QS_Success);
  EXPECT_EQ(t.m_Inf[0].m_nRight, g->R("R_NOUN"));
  EXPECT_EQ(t.m_Inf[0].m_nCount, 1);
  // Kind 3 keeps only 連用 stems (16 becomes 43, which ends nowhere here).
  EXPECT_EQ(f->GetTrmTbl(W(u"かく").p(), 1, 3, kKa5, kAny, &t), QS_NoClauseCandidate);
  ASSERT_EQ(f->ChkTrm(W(u"かき").p(), 1, 0, kKa5, 2, 16), QS_Success);
  EXPECT_EQ(f->ChkTrm(W(u"かき").p(), 1, 3, kKa5, 2, 16), QS_NoClauseCandidate);
}

// A probe into the layers of the analyser.
struct Probe : QFuzMgr {
  const QFLAYER &Layer(int p) const { return m_Layer[p]; }
  void Prepare(const W &reading) {
    InitAnaWorkW(reading.p());
    RefleshWorkW();
  }
};

TEST(GrmLayers, ChangingTheLastCharactersRebuildsOnlyTheLayersThatSawThem) {
  std::unique_ptr<Grammar> g(Grammar::Small());
  Probe p;
  QFUZTBL t;
  ASSERT_EQ(p.GetFuzTbl(W(u"かいている").p(), 1, 0, kKa5, 5, g->R("R_ICHI_SHUSHI"), &t), QS_Success);
  ASSERT_EQ(p.Layer(2).m_nState, 0);  // て
  ASSERT_EQ(p.Layer(3).m_nState, 0);  // い + る
  EXPECT_EQ(p.Layer(2).m_nFar, 2);
  EXPECT_EQ(p.Layer(3).m_nFar, 4);
  p.Prepare(W(u"かいていた"));
  EXPECT_EQ(p.Layer(2).m_nState, 0);
  EXPECT_EQ(p.Layer(2).m_nCount, 1);
  EXPECT_EQ(p.Layer(3).m_nState, 255);
  EXPECT_EQ(p.Layer(4).m_nState, 255);
  // The analysis of the new reading is that of a fresh analyser.
  ASSERT_EQ(p.GetFuzTbl(W(u"かいていた").p(), 1, 0, kKa5, 5, g->R("R_PAST_SHUSHI"), &t), QS_Success);
  ASSERT_EQ(t.m_nCount, 4);
  EXPECT_EQ(t.m_Inf[2].m_nRight, g->R("R_ICHI_RENYO"));
  QFuzMgr fresh;
  QFUZTBL u;
  ASSERT_EQ(fresh.GetFuzTbl(W(u"かいていた").p(), 1, 0, kKa5, 5, g->R("R_PAST_SHUSHI"), &u), QS_Success);
  ASSERT_EQ(t.m_nCount, u.m_nCount);
  EXPECT_EQ(0, std::memcmp(t.m_Inf, u.m_Inf, sizeof(QFUZINF) * t.m_nCount));
  // A shorter reading drops the layers past its end.
  p.Prepare(W(u"かいて"));
  EXPECT_EQ(p.Layer(2).m_nState, 0);
  EXPECT_EQ(p.Layer(3).m_nState, 255);
}

// Seventeen terminations at one end: auxiliary words あ of costs in the given order, each
// with a right class of its own.
std::string SeventeenEnds(const int (&costs)[17]) {
  std::string s = "class right RB 1\nclass form F 11\nconj 5\n  - RB F\n";
  for (int i = 0; i < 17; ++i)
    s += "aux あ\n  left 1\n  cost " + std::to_string(costs[i]) + "\n  cont " + std::to_string(i + 2) + "\n";
  s += "connect RB : 1 = 2\nterminate 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 : end = 2\n";
  return s;
}

TEST(GrmTermList, SixteenKeptAWorseSeventeenthDroppedABetterOnePushesOutTheLast) {
  const int ascending[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const int bestLast[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0};
  for (const auto *costs : {&ascending, &bestLast}) {
    Grammar g(SeventeenEnds(*costs));
    QFuzokugo f;
    QTRMTBL t;
    ASSERT_EQ(f.GetTrmTbl(W(u"あ").p(), 0, 0, 5, kAny, &t), QS_Success);
    ASSERT_EQ(t.m_nCount, 16);
    EXPECT_EQ(t.m_Inf[0].m_nCost, 2);  // 2 elements + cost 0
    EXPECT_EQ(t.m_Inf[15].m_nCost, 17);
    for (int i = 1; i < 16; ++i) EXPECT_LT(t.m_Inf[i - 1].m_nCost, t.m_Inf[i].m_nCost);
  }
}

TEST(GrmTermList, SameEndAndClassKeepsTheBetterOne) {
  // Two records of one right class: the cheaper one replaces or keeps out the other.
  const char src[] = R"(
class right RB 1
class form F 11
conj 5
  - RB F
aux あ
  left 1
  cost 3
  cont 2
aux あ
  left 1
  cont 2
aux あ
  left 1
  cost 5
  cont 2
connect RB : 1 = 2
terminate 2 : end = 2
)";
  Grammar g(src);
  QFuzokugo f;
  QTRMTBL t;
  ASSERT_EQ(f.GetTrmTbl(W(u"あ").p(), 0, 0, 5, kAny, &t), QS_Success);
  ASSERT_EQ(t.m_nCount, 1);
  EXPECT_EQ(t.m_Inf[0].m_nCost, 2);
}

TEST_F(Analyser, GenOkuriMovesTheTailOntoAnotherClass) {
  struct Case {
    const char16_t *reading;
    uint16_t stem, from, to;
    const char16_t *expect;
  } cases[] = {
      {u"およいだ", 2, kGa5, kTa5, u"った"},   // だ becomes た after the ta-row っ
      {u"およいで", 2, kGa5, kKa5, u"いて"},   // で becomes て
      {u"かいた", 1, kKa5, kGa5, u"いだ"},     // た becomes だ
      {u"かいた", 1, kKa5, kIchidan, u"た"},   // onto the ichidan empty 連用 ending
  };
  for (const Case &c : cases) {
    QFGENBUF buf;
    ASSERT_EQ(f->GenOkuri(W(c.reading).p(), c.stem, 0, c.from, kAny, 0, c.to, &buf), QS_Success);
    ASSERT_GE(buf.m_nCount, 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buf.m_pStr[0])), c.expect);
  }
  QFGENBUF buf;
  // No termination at the end asked for.
  EXPECT_EQ(f->GenOkuri(W(u"およぐか").p(), 2, 0, kGa5, 4, 0, kTa5, &buf), QS_Failed);
  EXPECT_EQ(buf.m_nCount, 0);
  // The byte form: UTF-16 pairs, positions in bytes.
  const uint8_t bytes[] = {0x30, 0x4A, 0x30, 0x88, 0x30, 0x44, 0x30, 0x60, 0, 0};
  ASSERT_EQ(f->GenOkuri(bytes, 4, 0, kGa5, kAny, 0, kTa5, &buf), QS_Success);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buf.m_pStr[0])), u"った");
  const uint8_t empty[] = {0, 0};
  EXPECT_EQ(f->GenOkuri(empty, 0, 0, kGa5, kAny, 0, kTa5, &buf), QS_EmptyInput);
}

TEST_F(Analyser, GenBasicGivesTheEndingsOfAForm) {
  QFGENBUF buf;
  ASSERT_EQ(f->GenBasic(kKa5, 11, &buf), QS_Success);
  ASSERT_EQ(buf.m_nCount, 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buf.m_pStr[0])), u"く");
  // A form without an ending: one empty string.
  ASSERT_EQ(f->GenBasic(kKa5, 99, &buf), QS_Success);
  ASSERT_EQ(buf.m_nCount, 1);
  EXPECT_EQ(buf.m_pStr[0][0], 0);
  ASSERT_EQ(f->GenBasic(kIchidan, 2, &buf), QS_Success);
  EXPECT_EQ(buf.m_pStr[0][0], 0);
}

TEST_F(Analyser, ByteReadingsAreHalvedPositions) {
  const uint8_t kaita[] = {0x30, 0x4B, 0x30, 0x44, 0x30, 0x5F, 0, 0};
  QTRMTBL a, b;
  ASSERT_EQ(f->GetTrmTbl(kaita, 2, 0, kKa5, kAny, &a), QS_Success);
  ASSERT_EQ(f->GetTrmTbl(W(u"かいた").p(), 1, 0, kKa5, kAny, &b), QS_Success);
  ASSERT_EQ(a.m_nCount, b.m_nCount);
  EXPECT_EQ(0, std::memcmp(a.m_Inf, b.m_Inf, sizeof(QTRMINF) * a.m_nCount));
  QFUZTBL t;
  ASSERT_EQ(f->GetFuzTbl(kaita, 2, 0, kKa5, 6, g->R("R_PAST_SHUSHI"), &t), QS_Success);
  EXPECT_EQ(t.m_nCount, 2);
  EXPECT_EQ(f->ChkTrm(kaita, 2, 0, kKa5, 6, 0), QS_Success);
  const uint8_t empty[] = {0, 0};
  EXPECT_EQ(f->GetTrmTbl(empty, 0, 0, kKa5, kAny, &a), QS_EmptyInput);
}

TEST_F(Analyser, Properties) {
  uint16_t v16 = 0;
  uint32_t v32 = 0;
  EXPECT_EQ(f->GetProperty(6, &v16, 2), QS_Success);
  EXPECT_EQ(v16, 5);
  struct Case {
    uint16_t id;
    uint32_t value;
    uint16_t size;
    QELStatus status;
  } cases[] = {
      {6, 0, 2, QS_Success}, {6, 3, 4, QS_Success}, {7, 6, 2, QS_Success}, {7, 4, 2, QS_BadArgument},
      {34, 1, 2, QS_Success}, {34, 1, 4, QS_BadArgument}, {36, 1, 3, QS_BadArgument}, {9, 1, 2, QS_BadMode},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    if (c.size == 4) {
      v32 = c.value;
      EXPECT_EQ(f->SetProperty(c.id, &v32, 4), c.status);
    } else {
      v16 = static_cast<uint16_t>(c.value);
      EXPECT_EQ(f->SetProperty(c.id, &v16, c.size), c.status);
    }
  }
  EXPECT_EQ(f->SetProperty(6, nullptr, 2), QS_BadArgument);
  EXPECT_EQ(f->GetProperty(6, &v32, 4), QS_Success);
  EXPECT_EQ(v32, 3u);
  EXPECT_EQ(f->GetProperty(7, &v16, 2), QS_Success);
  EXPECT_EQ(v16, 6);
  EXPECT_EQ(f->GetProperty(34, &v32, 4), QS_Success);
  EXPECT_EQ(v32, 1u);
  EXPECT_EQ(f->GetProperty(40, &v16, 2), QS_BadMode);
}

TEST(GrmAnalyser, FollowsTheGrammarDictionaryItIsBoundTo) {
  QGramDic *saved = g_GramDic;
  g_GramDic = nullptr;
  {
    QFuzokugo own;  // makes an unloaded dictionary of its own
    EXPECT_EQ(own.GetStatus(), uint32_t{QS_NotReady});
    QTRMTBL t;
    EXPECT_EQ(own.GetTrmTbl(W(u"かいた").p(), 1, 0, kKa5, kAny, &t), QS_NotReady);
  }
  QGramDic dic;
  g_GramDic = &dic;
  QFuzokugo f;
  EXPECT_EQ(f.GetStatus(), uint32_t{QS_NotReady});
  // Loaded after the analyser was made: the analyser follows.
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(zvgrammar::CompileFile(grmtest::SmallGrammarPath(), &image, &error)) << error;
  ASSERT_EQ(dic.LoadImage(image.data(), static_cast<uint32_t>(image.size())), QS_Success);
  QTRMTBL t;
  EXPECT_EQ(f.GetTrmTbl(W(u"かいた").p(), 1, 0, kKa5, kAny, &t), QS_Success);
  // A grammar whose string code is not a known kind.
  image[15] = 9;
  ASSERT_EQ(dic.LoadImage(image.data(), static_cast<uint32_t>(image.size())), QS_Success);
  EXPECT_EQ(f.GetTrmTbl(W(u"かいた").p(), 1, 0, kKa5, kAny, &t), QS_BadMode);
  QFuzokugo late;
  EXPECT_EQ(late.GetStatus(), uint32_t{QS_BadMode});
  g_GramDic = saved;
}

TEST_F(Analyser, Segments) {
  QFUZTBL t;
  ASSERT_EQ(f->GetFuzTbl(W(u"かいている").p(), 1, 0, kKa5, 5, g->R("R_ICHI_SHUSHI"), &t), QS_Success);
  uint16_t len[QFUZ_SEGMAX];
  uint16_t out[QFUZ_TOTALMAX + 1];
  // No segment flag: one segment.
  EXPECT_EQ(f->GetFuzKeyLen(&t, len), 1);
  EXPECT_EQ(len[0], 4);
  EXPECT_EQ(f->GetFuzYomLen(&t), 4);
  EXPECT_EQ(f->GetFuzHyoLen(&t), 4);
  EXPECT_EQ(f->GetKcode(&t, 0), g->R("R_ICHI_SHUSHI"));

  // いる begins a segment.
  t.m_Inf[2].m_nFlags |= 0x20;
  ASSERT_EQ(f->GetFuzKeyLen(&t, len), 2);
  EXPECT_EQ(len[0], 2);
  EXPECT_EQ(len[1], 2);
  EXPECT_EQ(f->GetKcode(&t, 0), g->R("R_TE"));
  EXPECT_EQ(f->GetKcode(&t, 1), g->R("R_ICHI_SHUSHI"));
  EXPECT_EQ(f->GetKcode(&t, 2), 0);
  EXPECT_EQ(Str(out, f->GetFuzYomStr(&t, 1, out)), u"いる");
  EXPECT_EQ(Str(out, f->GetFuzHyoStr(&t, uint16_t{0}, out)), u"いて");
  EXPECT_EQ(Str(out, f->GetFuzYomStr(&t, out)), u"いている");
  ASSERT_EQ(f->GetFuzYomLen(&t, len), 2);
  EXPECT_EQ(len[1], 2);
  ASSERT_EQ(f->GetFuzHyoLen(&t, len), 2);
  EXPECT_EQ(len[0], 2);
  QFUZINF inf;
  ASSERT_EQ(f->GetFuzInf(&t, 1, &inf), QS_Success);
  EXPECT_EQ(inf.m_nLeft, g->L("L_IRU"));
  EXPECT_EQ(f->GetFuzInf(&t, 2, &inf), QS_BadArgument);

  // A flag on the first entry leaves segment 0 empty.
  t.m_Inf[2].m_nFlags &= ~0x20;
  t.m_Inf[0].m_nFlags |= 0x20;
  ASSERT_EQ(f->GetFuzKeyLen(&t, len), 2);
  EXPECT_EQ(len[0], 0);
  EXPECT_EQ(len[1], 4);
  EXPECT_EQ(f->GetKcode(&t, 0), 0);
  ASSERT_EQ(f->GetFuzInf(&t, 0, &inf), QS_Success);
  EXPECT_EQ(inf.m_nFuz, QFUZ_NONE);
  EXPECT_EQ(inf.m_nLen, 0);

  // An empty table is one segment of length 0.
  QFUZTBL empty{};
  ASSERT_EQ(f->GetFuzKeyLen(&empty, len), 1);
  EXPECT_EQ(len[0], 0);
  EXPECT_EQ(f->GetFuzHyoNum(&empty), 1);
  QFIDTBL ids;
  uint16_t pos, idx;
  EXPECT_EQ(f->GetFuzHyoID(&empty, 0, &ids, &pos, &idx), 0);

  // The first entry with a reading: a noun's empty ending is passed over.
  uint16_t on = 1;
  ASSERT_EQ(f->SetProperty(36, &on, 2), QS_Success);
  ASSERT_EQ(f->GetFuzTbl(W(u"ほんが").p(), 2, 0, kNoun, 3, g->R("R_CASE"), &t), QS_Success);
  ASSERT_EQ(f->GetFuzInf(&t, 0, &inf), QS_Success);
  EXPECT_EQ(inf.m_nPart, 17);
  // Exactly one identifier: the first such entry.
  EXPECT_EQ(f->GetFuzHyoID(&t, 2, &ids, &pos, &idx), 1);
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(pos, 2);
}



TEST(GrmStrings, AnElementLongerThan32UnitsGivesNoString) {
  std::string a;
  for (int i = 0; i < 33; ++i) a += "あ";
  Grammar g("class right R 1\nclass form F 16\nconj 5\n  - R F\naux " + a +
            "\n  left 1\n  cont 2\nconnect R : 1 = 2\nterminate 2 : end = 3\n");
  QFuzMgr f;
  QFUZTBL t;
  ASSERT_EQ(f.GetFuzTbl(W(std::u16string(33, u'あ')).p(), 0, 0, 5, 33, 2, &t), QS_Success);
  ASSERT_EQ(t.m_nCount, 2);
  uint16_t out[QFUZ_TOTALMAX + 1];
  EXPECT_EQ(f.GetYomiLen(&t.m_Inf[1]), 66);
  EXPECT_EQ(f.GetYomi(&t.m_Inf[1], out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(f.GetYomiTotal(&t, out), 0);
  uint8_t bytes[3 * QFUZ_STRMAX + 2];
  EXPECT_EQ(f.GetYomi(&t.m_Inf[1], bytes), 0);
}



TEST(GrmClasses, PunctuationByTheGrammarsStringCode) {
  // The unit after the stem is a comma in the code of the grammar: the noun ends well there;
  // as an ordinary character it ends weakly.
  struct Case {
    int code;
    uint16_t comma;
  } cases[] = {{5, 0x3001}, {5, 0xFF64}, {3, 0x8141}, {3, 0x2C}, {4, 0xA1A2}, {2, 0x2122}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    Grammar g("code " + std::to_string(c.code) +
              "\nclass right R 1\nclass form F 16\nconj 5\n  - R F\nterminate R : comma = 3\n"
              "terminate R : text end = 1\n");
    QFuzokugo f;
    QTRMTBL t;
    for (const Case &other : cases) {
      const uint16_t reading[] = {0x4E00, other.comma, 0};
      ASSERT_EQ(f.GetTrmTbl(reading, 1, 0, 5, 1, &t), QS_Success);
      // ASCII ',' is a comma in every code that has ASCII.
      bool comma = other.code == c.code || (other.comma == 0x2C && c.code != 2) ||
                   (c.code == 5 && (other.comma == 0x3001 || other.comma == 0xFF64));
      EXPECT_EQ(t.m_Inf[0].m_nFlags >> 8 & 3, comma ? 3 : 1) << std::hex << other.comma;
    }
  }
  // Codes 1 and 6 give every character class 0: read as an ordinary character, also at the
  // end of the input.
  Grammar g("code 6\nclass right R 1\nclass form F 16\nconj 5\n  - R F\nterminate R : text = 2\n");
  QFuzokugo f;
  QTRMTBL t;
  const uint16_t reading[] = {0x4E00, 0x3001, 0};
  ASSERT_EQ(f.GetTrmTbl(reading, 1, 0, 5, kAny, &t), QS_Success);
  EXPECT_EQ(t.m_nCount, 1);
  EXPECT_EQ(t.m_Inf[0].m_nEnd, 1);
}

}  // namespace
