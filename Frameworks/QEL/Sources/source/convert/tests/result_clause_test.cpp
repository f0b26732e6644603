// Clauses of the result model: insertion at the cursor, the copy-out with its clause bytes,
// positions and lengths, deletion, clearing from a position, the single-kanji merge, usage
// links and chosen candidates.
#include <gtest/gtest.h>

#include "result_fixture.h"

using namespace restest;

namespace t_convert_result_clause_test {

// Three clauses: あい|う|えお over the typed source かき|く|けこさ (a reconversion, so the
// source lengths 2, 1, 3 differ from the reading lengths 2, 1, 2).
std::unique_ptr<QResultStr> ThreeClauses() {
  // The clauses go in through AddClsInf, which inserts at the cursor and moves it past the new
  // clause, so the calls append in order. The result starts with the cursor behind the third
  // clause, and GetClsPart in the tests below covers the whole text for that reason.
  auto r = NewResult();
  r->AddClsInf(Clause(0, 2, u"あい", u"愛"));
  r->AddClsInf(Clause(2, 1, u"う", u"鵜"));
  r->AddClsInf(Clause(3, 3, u"えお", u"江尾"));
  return r;
}

std::vector<uint8_t> Bytes(const uint8_t *p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// The clause bytes come in pairs, a length on the source side and then the notation length. The
// third clause has the reading えお (2 units) over 3 source units, which makes it the clause that
// tells the two variants of the first byte apart.
TEST(ResultClause, GetClsPartWithAndWithoutReadings) {
  auto r = ThreeClauses();
  uint16_t yomi[16], hyoki[16], count = 0;
  uint8_t info[8] = {};
  ASSERT_EQ(r->GetClsPart(1, yomi, 16, hyoki, 16, info, 8, &count), QS_Success);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(S(yomi, 6), (std::u16string(u"あいうえお") + u'\0'));
  EXPECT_EQ(S(hyoki, 5), (std::u16string(u"愛鵜江尾") + u'\0'));
  EXPECT_EQ(Bytes(info, 6), (std::vector<uint8_t>{2, 1, 1, 1, 2, 2}));  // reading lengths

  // Passing no reading buffer changes the meaning of the first byte of each pair from reading
  // length to source length, so the third clause now gives 3, 2 instead of 2, 2.
  ASSERT_EQ(r->GetClsPart(1, nullptr, 0, hyoki, 16, info, 8, &count), QS_Success);
  EXPECT_EQ(Bytes(info, 6), (std::vector<uint8_t>{2, 1, 1, 1, 3, 2}));  // source lengths

  // Starting at clause 2 puts its pair at the front of the buffer. With neither text requested the
  // bytes are still written.
  ASSERT_EQ(r->GetClsPart(2, nullptr, 0, nullptr, 0, info, 8, &count), QS_Success);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Bytes(info, 4), (std::vector<uint8_t>{1, 1, 3, 2}));
}

// A full buffer ends the copy at a clause boundary: count tells how many clauses came out whole,
// and the status tells a full text buffer from a full byte buffer. With 3 notation units, 愛 and 鵜
// leave room for 1, and 江尾 needs 2 units plus the terminator.
TEST(ResultClause, GetClsPartStopsWhereABufferEnds) {
  auto r = ThreeClauses();
  uint16_t hyoki[16], yomi[16], count = 9;
  uint8_t info[8] = {};
  // Each text needs its length below the room left.
  EXPECT_EQ(r->GetClsPart(1, nullptr, 0, hyoki, 3, info, 8, &count), QS_TextBufferTooSmall);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(S(hyoki, 3), (std::u16string(u"愛鵜") + u'\0'));
  // The first reading あい has 2 units, which is not below the size 2, so nothing is copied, yet the
  // buffer is still terminated at index 0.
  EXPECT_EQ(r->GetClsPart(1, yomi, 2, nullptr, 0, info, 8, &count), QS_TextBufferTooSmall);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(yomi[0], 0);
  // Two clauses take 4 of the 5 bytes, and the third pair would need a sixth byte.
  EXPECT_EQ(r->GetClsPart(1, nullptr, 0, hyoki, 16, info, 5, &count), QS_BufferTooSmall);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(r->GetClsPart(1, nullptr, 0, hyoki, 16, nullptr, 0, &count), QS_BufferTooSmall);
  EXPECT_EQ(count, 0);
}

TEST(ResultClause, OnlyClausesBeforeTheCursorAreWritten) {
  auto r = ThreeClauses();
  // GoToCls returns the one-based number of the clause at the cursor, while GetCursor counts the
  // clauses before it. Here that is 3 against 2, so GetClsPart writes two clauses.
  EXPECT_EQ(r->GoToCls(3), 3);
  uint16_t hyoki[16], count = 0;
  uint8_t info[8];
  ASSERT_EQ(r->GetClsPart(1, nullptr, 0, hyoki, 16, info, 8, &count), QS_Success);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(r->GetClsAll(nullptr, 0, hyoki, 16, info, 8, &count), QS_Success);
  EXPECT_EQ(count, 3);
  // GetClsAll has moved the cursor to the end, since GoToCls(3) had left two clauses before it.
  // Code that still needs the old place has to set it again.
  EXPECT_EQ(r->GetCursor(), 3);
}

// Chosen candidates belong to clause numbers, so an insertion has to shift them together with the
// clauses. The choice 卯 made for clause 2 must be found at clause 3 afterwards, and the new clause
// 2 must start without one.
TEST(ResultClause, AddInsertsAtTheCursorAndMovesChosenCandidates) {
  auto r = ThreeClauses();
  ASSERT_EQ(r->SetSelInf(2, Cand(u"卯")), QS_Success);
  r->GoToCls(2);
  ASSERT_EQ(r->AddClsInf(Clause(2, 0, u"ん", u"ン")), QS_Success);
  EXPECT_EQ(r->GetClsCount(), 4);
  // The cursor stood before clause 2 with one clause ahead of it. The insertion moves it behind
  // the new clause, so a further insertion would follow ン.
  EXPECT_EQ(r->GetCursor(), 2);
  QClsInf c;
  r->GetClsInf(2, c);
  EXPECT_EQ(S(c.m_szHyoki, c.m_nHyokiLen), u"ン");
  QCandInf sel;
  EXPECT_EQ(r->GetSelInf(2, sel), QS_NoData);
  ASSERT_EQ(r->GetSelInf(3, sel), QS_Success);
  EXPECT_EQ(Text(sel), u"卯");
  // Clause numbers run from 1 to the count, now 4, so both 0 and 5 are refused.
  EXPECT_EQ(r->GetClsInf(0, c), QS_Failed);
  EXPECT_EQ(r->GetClsInf(5, c), QS_Failed);
  EXPECT_EQ(r->SetClsInf(5, c), QS_Failed);
}

TEST(ResultClause, TwoHundredClausesAtMost) {
  auto r = NewResult();
  // ASSERT_EQ inside the loop stops at the first refused insertion, so a lower limit shows up
  // there and not in the check of the 201st clause.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(r->AddClsInf(Clause(static_cast<uint16_t>(i), 1, u"あ", u"亜")), QS_Success);
  EXPECT_EQ(r->AddClsInf(Clause(200, 1, u"あ", u"亜")), QS_TooManyClauses);
  EXPECT_EQ(r->GetClsCount(), 200);
}

TEST(ResultClause, PositionsLengthsAndTheCursor) {
  auto r = NewResult();
  EXPECT_EQ(r->GetClsPos(1), 0);
  r = ThreeClauses();
  // GoToCls(0) leaves the cursor where it is and reports its clause number. After three insertions
  // that is 4, one more than the clause count.
  EXPECT_EQ(r->GoToCls(0), 4);  // past the last clause
  // Position 0 asks for the current clause. Past the last clause the answer is the end of the
  // source, 3 + 3 = 6, and a number that is too large gives the same end.
  EXPECT_EQ(r->GetClsPos(0), 6);
  EXPECT_EQ(r->GoToCls(2), 2);
  EXPECT_EQ(r->GoToCls(0), 2);
  EXPECT_EQ(r->GetClsPos(0), 2);
  EXPECT_EQ(r->GetClsPos(3), 3);
  EXPECT_EQ(r->GetClsPos(9), 6);
  EXPECT_EQ(r->GoToCls(9), 4);
  EXPECT_EQ(r->GetCursor(), 3);
  // Lengths are summed over source units: clauses 2 and 3 give 1 + 3 = 4. A count of 9 reaches
  // beyond the last clause and is cut to the two that exist.
  EXPECT_EQ(r->GetClsLen(2, 2), 4);
  EXPECT_EQ(r->GetClsLen(2, 9), 4);
  EXPECT_EQ(r->GetClsLen(0, 2), 0);
  EXPECT_EQ(r->GetClsLen(4, 1), 0);

  // The shift applies from the given clause to the end: clause 2 goes from 2 to 7 and clause 3
  // from 3 to 8, while clause 1 stays at 0. The later call with -5 starts at clause 3 and takes it
  // back to 3 without touching clause 2.
  r->ModClsInf(2, 5);
  EXPECT_EQ(r->GetClsPos(1), 0);
  EXPECT_EQ(r->GetClsPos(2), 7);
  EXPECT_EQ(r->GetClsPos(3), 8);
  r->GoToCls(3);
  r->ModClsInf(0, -5);  // from the current clause
  EXPECT_EQ(r->GetClsPos(2), 7);
  EXPECT_EQ(r->GetClsPos(3), 3);
}

TEST(ResultClause, DeleteMovesLaterClausesBack) {
  auto r = ThreeClauses();
  r->SetSelInf(3, Cand(u"柄"));
  ASSERT_EQ(r->DelClsInf(2, 1), QS_Success);
  EXPECT_EQ(r->GetClsCount(), 2);
  // The cursor ends up where the deleted clause was, behind clause 1. The clause added further
  // down therefore becomes number 2 and not the last one.
  EXPECT_EQ(r->GetCursor(), 1);
  QClsInf c;
  r->GetClsInf(2, c);
  EXPECT_EQ(S(c.m_szHyoki, c.m_nHyokiLen), u"江尾");
  // The position moves back by the source length of the deleted clause, 3 - 1 = 2, so the
  // remaining clauses cover the source without a gap.
  EXPECT_EQ(c.m_nPos, 2);
  QCandInf sel;
  ASSERT_EQ(r->GetSelInf(2, sel), QS_Success);
  EXPECT_EQ(Text(sel), u"柄");

  EXPECT_EQ(r->DelClsInf(0, 1), QS_Failed);
  EXPECT_EQ(r->DelClsInf(3, 1), QS_Failed);
  r->AddClsInf(Clause(5, 0, u"", u""));
  EXPECT_EQ(r->DelClsInf(2, 1), QS_Failed);  // nothing of the reading would go
  EXPECT_EQ(r->GetClsCount(), 3);
}

TEST(ResultClause, ClearClauseFromInsideTheThirdClause) {
  auto r = ThreeClauses();  // [0,2) [2,3) [3,6)
  // Position 4 lies in the third clause, but clearing begins one clause earlier, at clause 2. The
  // return value is the source position where the cleared part starts, here 2.
  EXPECT_EQ(r->ClearClause(4), 2);
  EXPECT_EQ(r->GetClsCount(), 1);
  EXPECT_EQ(r->GetCursor(), 1);
  r = ThreeClauses();
  EXPECT_EQ(r->ClearClause(1), 0);  // from the first clause on
  EXPECT_EQ(r->GetClsCount(), 0);
  r = NewResult();
  r->AddClsInf(Clause(0, 2, u"あい", u"愛"));
  // The return value is 0 here as well as when everything was cleared from the start, so the
  // clause count is what tells the two outcomes apart.
  EXPECT_EQ(r->ClearClause(1), 0);  // one clause has no successor: nothing cleared
  EXPECT_EQ(r->GetClsCount(), 1);
}

// The notation is at most 2 units long, shorter than the reading for longer clauses. Class, code
// and requested length are the values the cases of CheckClause vary.
QClsInf Short(uint16_t pos, uint16_t len, uint16_t cls, uint16_t kaku, uint16_t reqLen = 0) {
  QClsInf c = Clause(pos, len, std::u16string(len, u'あ'), std::u16string(len > 2 ? 2 : len, u'亜'));
  c.m_Jri.m_nClass = cls;
  c.m_nKaku = kaku;
  c.m_nReqLen = reqLen;
  return c;
}

TEST(ResultClause, CheckClauseMergesARunAroundASingleKanji) {
  struct Case {
    const char *name;
    std::vector<QClsInf> clauses;
    uint16_t mode;
    int merged;
    uint16_t pos, len, countAfter;
  };
  // In the first case the run starts at the clause of class 0x62 at position 4 and takes in the
  // first clause with code 0, giving 1 + 2 + 1 = 4 units. Five clauses leave two, fewer than the
  // three that replacing the run by one clause in place would leave. The last case has the four
  // clauses mode 2 asks for, yet the run covers just three of them, 1 + 1 + 1 units.
  const Case cases[] = {
      {"forward run up to the first clause without code 18",
       {Short(0, 4, 0x30, 0), Short(4, 1, 0x62, 18), Short(5, 2, 0x30, 18), Short(7, 1, 0x30, 0), Short(8, 2, 0x30, 18)},
       1, 1, 4, 4, 2},
      {"backward over short compound parts",
       {Short(0, 2, 0x30, 18), Short(2, 1, 0x62, 0), Short(3, 4, 0x30, 0)}, 1, 1, 0, 3, 1},
      {"a requested length is no seed", {Short(0, 1, 0x62, 18, 1), Short(1, 1, 0x30, 18)}, 1, 0, 0, 0, 2},
      {"a numeral stops the run backwards", {Short(0, 2, 0x4D, 18), Short(2, 1, 0x62, 18), Short(3, 4, 0x30, 0)},
       1, 0, 0, 0, 3},
      {"mode 2 needs four clauses from the seed",
       {Short(0, 1, 0x62, 18), Short(1, 1, 0x30, 18), Short(2, 1, 0x30, 0)}, 2, 0, 0, 0, 3},
      {"mode 2 with four", {Short(0, 1, 0x62, 18), Short(1, 1, 0x30, 18), Short(2, 1, 0x30, 0), Short(3, 5, 0x30, 0)},
       2, 1, 0, 3, 1},
  };
  for (const Case &c : cases) {
    auto r = NewResult();
    for (const QClsInf &cls : c.clauses) r->AddClsInf(cls);
    uint16_t pos = 99, len = 99;
    EXPECT_EQ(r->CheckClause(c.mode, &pos, &len), c.merged) << c.name;
    if (c.merged) {
      EXPECT_EQ(pos, c.pos) << c.name;
      EXPECT_EQ(len, c.len) << c.name;
    }
    EXPECT_EQ(r->GetClsCount(), c.countAfter) << c.name;
  }
  auto r = NewResult();
  r->AddClsInf(Short(0, 1, 0x62, 18));
  EXPECT_EQ(r->CheckClause(1, nullptr, nullptr), 0);  // needs two clauses
}

uint16_t Link(const QResultStr &r, uint16_t n) {
  QClsInf c;
  r.GetClsInf(n, c);
  return c.m_nLink;
}

// Inserting before clause 2 gives the order a, x, b, c, so the old clauses are then read at 1, 3
// and 4. The distances in a, b and c would now lead to a different clause. An x that links one
// back and one forward keeps the links of distance one alive, but c points back two and is cut in
// both rounds.
TEST(ResultClause, InsertionCutsLinksThatSpanTheNewClause) {
  for (uint16_t newLink : {uint16_t{0}, uint16_t{0x4101}}) {
    auto r = NewResult();
    QClsInf a = Clause(0, 1, u"あ", u"亜"), b = Clause(1, 1, u"い", u"伊"), c = Clause(2, 1, u"う", u"宇");
    a.m_nLink = 0x0041;  // forward to the next clause
    b.m_nLink = 0x4100;  // back to the previous clause
    c.m_nLink = 0x2200;  // back two clauses
    r->AddClsInf(a);
    r->AddClsInf(b);
    r->AddClsInf(c);
    r->GoToCls(2);
    QClsInf x = Clause(1, 1, u"ん", u"ン");
    x.m_nLink = newLink;
    r->AddClsInf(x);
    if (newLink == 0) {
      EXPECT_EQ(Link(*r, 1), 0x0000);
      EXPECT_EQ(Link(*r, 3), 0x0000);
      EXPECT_EQ(Link(*r, 4), 0x0000);
    } else {  // links that meet the new clause's own distances stay
      EXPECT_EQ(Link(*r, 1), 0x0041);
      EXPECT_EQ(Link(*r, 3), 0x4100);
      EXPECT_EQ(Link(*r, 4), 0x0000);
    }
  }
}

// Removing b shortens the distance between a and c, so the forward half of a and the backward half
// of c are cleared. The halves are treated apart: 0x4201 becomes 0x0001, keeping the link to d.
// The links of d and e do not cross the gap and stay as they are.
TEST(ResultClause, DeletionCutsLinksIntoTheDeletedClauses) {
  auto r = NewResult();
  QClsInf a = Clause(0, 1, u"あ", u"亜"), b = Clause(1, 1, u"い", u"伊"), c = Clause(2, 1, u"う", u"宇"),
          d = Clause(3, 1, u"え", u"江"), e = Clause(4, 1, u"お", u"尾");
  a.m_nLink = 0x0042;  // forward two
  c.m_nLink = 0x4201;  // back two, forward one
  d.m_nLink = 0x2100;  // back one
  e.m_nLink = 0x1100;
  for (const QClsInf &cls : {a, b, c, d, e}) r->AddClsInf(cls);
  ASSERT_EQ(r->DelClsInf(2, 1), QS_Success);
  EXPECT_EQ(Link(*r, 1), 0x0000);
  EXPECT_EQ(Link(*r, 2), 0x0001);
  EXPECT_EQ(Link(*r, 3), 0x2100);
  EXPECT_EQ(Link(*r, 4), 0x1100);
}

TEST(ResultClause, ChosenCandidates) {
  auto r = ThreeClauses();
  QCandInf got;
  EXPECT_EQ(r->GetSelInf(1, got), QS_NoData);
  EXPECT_EQ(r->SetSelInf(4, Cand(u"x")), QS_Failed);
  // A clause number of 0 is an error when reading a choice, whereas DelSelInf takes 0 as a request
  // to drop the choices of every clause.
  EXPECT_EQ(r->GetSelInf(0, got), QS_Failed);
  r->SetSelInf(1, Cand(u"藍"));
  r->SetSelInf(3, Cand(u"絵"));
  ASSERT_EQ(r->GetSelInf(1, got), QS_Success);
  EXPECT_EQ(Text(got), u"藍");
  EXPECT_EQ(r->DelSelInf(1), QS_Success);
  EXPECT_EQ(r->GetSelInf(1, got), QS_NoData);
  EXPECT_EQ(r->DelSelInf(0), QS_Success);
  EXPECT_EQ(r->GetSelInf(3, got), QS_NoData);
  EXPECT_EQ(r->DelSelInf(4), QS_Failed);
}

TEST(ResultClause, ClearOneEmptiesTheClauses) {
  auto r = ThreeClauses();
  r->SetSelInf(1, Cand(u"藍"));
  r->Clear(1);
  EXPECT_EQ(r->GetClsCount(), 0);
  EXPECT_EQ(r->GetCursor(), 0);
  // A new first clause is added so that a choice left over from before Clear would show up at
  // number 1.
  r->AddClsInf(Clause(0, 1, u"あ", u"亜"));
  QCandInf got;
  EXPECT_EQ(r->GetSelInf(1, got), QS_NoData);
}

TEST(ResultClause, RecordTextsAreCutAtOneHundredUnits) {
  std::u16string longText(150, u'あ');
  QClsInf c;
  // Without a length SetYomi measures the text up to its terminator, 150 units here, and SetHyoki
  // is given 120. Both end at the same limit of 100, with the terminator at index 100.
  c.SetYomi(W(longText));
  c.SetHyoki(W(longText), 120);
  EXPECT_EQ(c.m_nYomiLen, 100);
  EXPECT_EQ(c.m_nHyokiLen, 100);
  EXPECT_EQ(c.m_szHyoki[100], 0);
  QCandInf k;
  k.SetHyoki(W(longText));
  EXPECT_EQ(k.m_nHyokiLen, 100);
  c.m_nType = 0x15;
  c.m_nLearn = 77;
  // Copy takes the type of the clause over as the kind of the candidate, along with the learning
  // value and the text.
  k.Copy(c);
  EXPECT_EQ(k.m_nKind, 0x15);
  EXPECT_EQ(k.m_nLearn, 77u);
  EXPECT_EQ(k.m_nHyokiLen, 100);
}

}  // namespace
