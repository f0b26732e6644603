// Candidate list of the result model: capacity, ranking by learning value, the rules that
// keep one record per notation, sorting, the candidate copy-out and kind changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "result_fixture.h"

using namespace restest;

namespace t_convert_result_cand_test {

using V = std::vector<std::u16string>;

// Filling the list needs 255 different notations, because equal ones would merge into one record.
// The loop gets them by varying the second character from U+4E00 upward.
TEST(ResultCand, HoldsTwoHundredFiftyFiveCandidates) {
  auto r = NewResult();
  for (int i = 0; i < 255; ++i) {
    std::u16string t = u"c" + std::u16string(1, static_cast<char16_t>(0x4E00 + i));
    ASSERT_EQ(r->AddCandInf(Cand(t)), QS_Success) << i;
  }
  EXPECT_EQ(r->GetCandCount(), 255);
  EXPECT_EQ(r->AddCandInf(Cand(u"one more")), QS_CandidateTableFull);
  // A fixed kind such as 0xF0 is appended by its own rule, yet it meets the same limit of 255.
  EXPECT_EQ(r->AddCandInf(Cand(u"fixed", 0xF0)), QS_CandidateTableFull);
  EXPECT_EQ(r->GetCandCount(), 255);
  // A duplicate needs no room.
  EXPECT_EQ(r->AddCandInf(Cand(u"c\u4E00", 0, 0x10000)), QS_Success);
  EXPECT_EQ(Texts(*r).front(), u"c\u4E00");
}

// The learning value is read as two 16-bit halves, H above and L below. 0x10005 has H 1 and L 5,
// so it passes 0x10002 and 0x10000. 0x9 has H 0, so it stays behind a and b, which came earlier.
TEST(ResultCand, RanksByLearningValue) {
  auto r = NewResult();
  r->AddCandInf(Cand(u"a"));
  r->AddCandInf(Cand(u"b"));
  r->AddCandInf(Cand(u"h1", 0, 0x10000));     // higher H goes before everything with less
  r->AddCandInf(Cand(u"h1l5", 0, 0x10005));   // equal non-zero H, larger L
  r->AddCandInf(Cand(u"h1l2", 0, 0x10002));
  r->AddCandInf(Cand(u"l9", 0, 0x9));         // H 0: low bits alone do not rank
  EXPECT_EQ(Texts(*r), (V{u"h1l5", u"h1l2", u"h1", u"a", u"b", u"l9"}));
}

TEST(ResultCand, KindsThatRankingPassesOver) {
  auto r = NewResult();
  r->AddCandInf(Cand(u"keep", QCK_KEEP));
  r->AddCandInf(Cand(u"dic", 0x11));
  r->AddCandInf(Cand(u"learned", 0x11, 0x30000));  // passes the dictionary word, not kind 26
  // H is 5 here against 3 for the learned word, so ordering by learning value alone would put the
  // split ahead of it. It still stays last, as no other split is in the list.
  r->AddCandInf(Cand(u"split", 0x31, 0x50000));    // a compound split ranks only among its own kind
  EXPECT_EQ(Texts(*r), (V{u"keep", u"learned", u"dic", u"split"}));
}

TEST(ResultCand, UnlearnedCandidatesOfTheFirstWordGoForward) {
  auto r = NewResult();
  QCandInf first = Cand(u"川");
  first.m_Jri.m_nClass = 0x30;
  r->AddCandInf(first);
  QCandInf other = Cand(u"皮革");
  // The different key length makes this another word than the first candidate. It is added before
  // 河 so that 河 has something to pass.
  other.m_Jri.m_nKeyLen = 3;
  r->AddCandInf(other);
  QCandInf kata = Cand(u"カワ", QCK_KATA);
  kata.m_nRight = 241;
  r->AddCandInf(kata);
  QCandInf same = Cand(u"河");
  same.m_Jri.m_nClass = 0x30;
  r->AddCandInf(same);  // shares the first candidate's word: before the other word
  EXPECT_EQ(Texts(*r), (V{u"川", u"河", u"皮革", u"カワ"}));

  // With key length 5 this one does not share the first candidate's word, so it does not pass 皮革.
  // It passes only カワ, whose right class is 241.
  QCandInf plain = Cand(u"側");
  plain.m_Jri.m_nKeyLen = 5;
  r->AddCandInf(plain);  // right class 241 stays behind any other
  EXPECT_EQ(Texts(*r), (V{u"川", u"河", u"皮革", u"側", u"カワ"}));
}

TEST(ResultCand, DuplicatesKeepOneRecord) {
  struct Case {
    const char *name;
    QCandInf held;
    QCandInf added;
    uint16_t kindAfter;
    uint32_t learnAfter;
  };
  QCandInf k26 = Cand(u"x", QCK_KEEP);
  QCandInf dic = Cand(u"x", 0x11, 5);
  QCandInf dicLearned = Cand(u"x", 0x12, 0x20000);
  QCandInf longKey = Cand(u"x", 0x13, 1);
  longKey.m_Jri.m_nKeyLen = 9;
  // Each row adds a second record with the text x. The kind that remains tells which record
  // survived, and the learning value is checked separately because a kept record can still take
  // over the larger value.
  const Case cases[] = {
      {"kind 26 stays", k26, Cand(u"x", 0x11, 0x90000), QCK_KEEP, 0},
      {"larger learning replaces", dic, dicLearned, 0x12, 0x20000},
      {"longer key keeps its record, takes the learning", longKey, dicLearned, 0x13, 0x20000},
      {"smaller learning changes nothing", dicLearned, dic, 0x12, 0x20000},
  };
  for (const Case &c : cases) {
    auto r = NewResult();
    // A head without learning holds place 1, which makes a move visible: x is read at place 1 once
    // its learning reaches 0x10000, otherwise at place 2.
    r->AddCandInf(Cand(u"head"));
    r->AddCandInf(c.held);
    EXPECT_EQ(r->AddCandInf(c.added), QS_Success) << c.name;
    ASSERT_EQ(r->GetCandCount(), 2) << c.name;
    QCandInf got;
    // A larger learning value also moves the record forward.
    r->GetCandInf(c.learnAfter >= 0x10000 ? 1 : 2, got);
    EXPECT_EQ(Text(got), u"x") << c.name;
    EXPECT_EQ(got.m_nKind, c.kindAfter) << c.name;
    // A learnAfter of 0 stands for the held record's own value. The kind 26 row uses it, where
    // even 0x90000 on the added record is not taken over.
    EXPECT_EQ(got.m_nLearn, c.learnAfter == 0 ? c.held.m_nLearn : c.learnAfter) << c.name;
  }
}

// Kinds 241 and 242 lie among the fixed kinds: they are matched only against each other and
// go to the end of the list.
TEST(ResultCand, KatakanaDuplicateKeepsTheDictionaryCandidatesPlace) {
  auto r = NewResult();
  r->AddCandInf(Cand(u"手素都", 0x11));
  r->AddCandInf(Cand(u"テスト", 0x11));
  r->AddCandInf(Cand(u"てすと", QCK_HIRA));
  QCandInf kata = Cand(u"テスト", QCK_KATA);
  kata.m_nRight = 241;
  EXPECT_EQ(r->AddCandInf(kata), QS_Success);
  EXPECT_EQ(Texts(*r), (V{u"手素都", u"テスト", u"てすと", u"テスト"}));
  EXPECT_EQ(Kinds(*r), (std::vector<uint16_t>{0x11, 0x11, QCK_HIRA, QCK_KATA}));
  // This time a record of kind 241 with the same text is already held, so the call merges and the
  // count stays at 4. The dictionary record of that text was not a match for it.
  EXPECT_EQ(r->AddCandInf(Cand(u"テスト", QCK_KATA)), QS_Success);
  EXPECT_EQ(r->GetCandCount(), 4);
}

TEST(ResultCand, WordTypesSixAndSevenFollowTheUsageLink) {
  // Both runs add type 6 first and type 7 second, so only the clause's link can decide which one
  // survives. Without a link the held 6 stays; with 0x4100 the 7 replaces it.
  for (bool linked : {false, true}) {
    auto r = NewResult();
    QClsInf cls = Clause(0, 2, u"かき", u"柿");
    cls.m_nLink = linked ? 0x4100 : 0;
    r->AddClsInf(cls);
    r->GoToCls(1);  // the clause is the current one
    QCandInf six = Cand(u"牡蠣", 0x11), seven = Cand(u"牡蠣", 0x12);
    six.m_Jri.m_Main.m_nFlags = 6;
    seven.m_Jri.m_Main.m_nFlags = 7;
    r->AddCandInf(Cand(u"柿"));
    r->AddCandInf(six);
    r->AddCandInf(seven);
    QCandInf got;
    r->GetCandInf(2, got);
    EXPECT_EQ(got.GetWordType(), linked ? 7 : 6);
    EXPECT_EQ(r->GetCandCount(), 2);
  }
}

TEST(ResultCand, EqualLearningPrefersTheFirstCandidatesRelation) {
  auto r = NewResult();
  QCandInf first = Cand(u"見る");
  first.m_nKaku = 3;
  r->AddCandInf(first);
  QCandInf held = Cand(u"観る", 0x11);
  held.m_nKaku = 5;
  r->AddCandInf(held);
  QCandInf added = Cand(u"観る", 0x14);
  // Relation 3 equals that of the first candidate while the held duplicate has 5. With equal
  // learning this decides for the added record, and kind 0x14 replaces 0x11.
  added.m_nKaku = 3;
  r->AddCandInf(added);
  QCandInf got;
  r->GetCandInf(2, got);
  EXPECT_EQ(got.m_nKind, 0x14);
  // The first candidate itself is never replaced by a duplicate of equal value.
  QCandInf again = Cand(u"見る", 0x15);
  again.m_nKaku = 3;
  r->AddCandInf(again);
  r->GetCandInf(1, got);
  EXPECT_EQ(got.m_nKind, 0);
}

TEST(ResultCand, FixedKindsAreAppendedOncePerText) {
  auto r = NewResult();
  r->AddCandInf(Cand(u"a", 0xF1));
  r->AddCandInf(Cand(u"b", 0x11, 0x50000));
  // The fixed record of this text is already held, so the call succeeds without adding anything
  // and the kind stays 0xF1.
  EXPECT_EQ(r->AddCandInf(Cand(u"a", 0xF2)), QS_Success);
  r->AddCandInf(Cand(u"b", 0xF3));  // fixed kinds are matched only among themselves
  // Matching is not symmetric: an ordinary kind can merge into a fixed record, but the fixed b
  // just above did not merge into the ordinary b. The list therefore ends with three records, two
  // of them with the text b.
  r->AddCandInf(Cand(u"a", 0x11));  // merges into the fixed record of its text
  EXPECT_EQ(Texts(*r), (V{u"b", u"a", u"b"}));
  EXPECT_EQ(Kinds(*r), (std::vector<uint16_t>{0x11, 0xF1, 0xF3}));
}

TEST(ResultCand, SortsByNotation) {
  auto r = NewResult();
  // Only zz gets a fixed kind, which matters in the descending case. Plain descending order would
  // start with zz, but it may not move ahead of its third place.
  for (const char16_t *t : {u"ca", u"ab", u"zz", u"bc", u"aa"}) r->AddCandInf(Cand(t, t[0] == u'z' ? 0xF0 : 0));
  struct Case {
    uint16_t type;
    V order;
  } cases[] = {
      {1, {u"aa", u"ab", u"bc", u"ca", u"zz"}},
      {0x1001, {u"ca", u"bc", u"zz", u"ab", u"aa"}},
      {2, {u"aa", u"ca", u"ab", u"bc", u"zz"}},  // from the last character
      {0, {u"ca", u"ab", u"zz", u"bc", u"aa"}},
  };
  // The sorts run one after another on the same list, and each starts again from the order of the
  // records. zz is last after type 1 and still third after 0x1001, and type 0 brings back the
  // order of adding.
  for (const Case &c : cases) {
    EXPECT_EQ(r->SortCand(c.type), QS_Success) << c.type;
    EXPECT_EQ(r->GetSortMode(), c.type);
    EXPECT_EQ(Texts(*r), c.order) << c.type;
  }
}

TEST(ResultCand, SortNeverMovesFixedCandidatesForward) {
  auto r = NewResult();
  const char16_t *texts[] = {u"m", u"0", u"k", u"9", u"a", u"1"};
  // Odd positions get fixed kinds with digit texts. Digits sort before letters, so an ascending
  // sort would pull them to the front if they were treated like the others.
  for (int i = 0; i < 6; ++i) r->AddCandInf(Cand(texts[i], i % 2 ? 0xF0 + i : 0x11));
  ASSERT_EQ(Texts(*r), (V{u"m", u"0", u"k", u"9", u"a", u"1"}));
  ASSERT_EQ(r->SortCand(1), QS_Success);
  V got = Texts(*r);
  V before{u"m", u"0", u"k", u"9", u"a", u"1"};
  for (const char16_t *fixed : {u"0", u"9", u"1"}) {
    auto at = [&](const V &v) { return std::find(v.begin(), v.end(), fixed) - v.begin(); };
    EXPECT_GE(at(got), at(before)) << static_cast<int>(fixed[0]);
  }
  EXPECT_EQ(got.front(), u"a");
}

TEST(ResultCand, UnsupportedSortsKeepTheMode) {
  auto r = NewResult();
  r->AddCandInf(Cand(u"b"));
  r->AddCandInf(Cand(u"a"));
  ASSERT_EQ(r->SortCand(1), QS_Success);
  // Types 3 and 6 are known but not implemented, while 7 and the descending bit without a type are
  // bad arguments. After these refusals the mode still reads 1, although the list is read in the
  // order of adding.
  EXPECT_EQ(r->SortCand(3), QS_NotImplemented);
  EXPECT_EQ(r->SortCand(6), QS_NotImplemented);
  EXPECT_EQ(r->SortCand(7), QS_BadArgument);
  EXPECT_EQ(r->SortCand(0x1000), QS_BadArgument);
  EXPECT_EQ(r->GetSortMode(), 1);
  EXPECT_EQ(Texts(*r), (V{u"b", u"a"}));  // the index went back to the identity
}

TEST(ResultCand, SetAndGetGoThroughTheSortIndex) {
  auto r = NewResult();
  r->AddCandInf(Cand(u"b"));
  r->AddCandInf(Cand(u"a"));
  r->SortCand(1);
  QCandInf c;
  ASSERT_EQ(r->GetCandInf(1, c), QS_Success);
  EXPECT_EQ(Text(c), u"a");
  // Places count from 1 and follow the sorted order. Place 1 is the second record here, so the
  // write replaces a and leaves b alone, as the return to type 0 shows.
  ASSERT_EQ(r->SetCandInf(1, Cand(u"A")), QS_Success);
  r->SortCand(0);
  EXPECT_EQ(Texts(*r), (V{u"b", u"A"}));
  EXPECT_EQ(r->GetCandInf(0, c), QS_Failed);
  EXPECT_EQ(r->GetCandInf(3, c), QS_Failed);
  EXPECT_EQ(r->SetCandInf(3, c), QS_Failed);
}

TEST(ResultCand, GetCandAllWritesTextsAndInfoBytes) {
  auto r = NewResult();
  uint16_t out[16];
  uint8_t info[8];
  // The count starts at 9 so that the reset to 0 on an empty list can be seen.
  uint16_t count = 9;
  EXPECT_EQ(r->GetCandAll(out, 16, info, 8, &count), QS_NoData);
  EXPECT_EQ(count, 0);

  r->AddCandInf(Cand(u"ab", 0x112));
  r->AddCandInf(Cand(u"c", QCK_KATA));
  // Each text ends with a zero and one more zero closes the list, so ab and c need 3 + 2 + 1 = 6
  // units. The info buffer takes two bytes per candidate, the text length and the low byte of the
  // kind: 0x112 gives 0x12.
  ASSERT_EQ(r->GetCandAll(out, 6, info, 4, &count), QS_Success);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(S(out, 6), (std::u16string{u'a', u'b', 0, u'c', 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(info, info + 4), (std::vector<uint8_t>{2, 0x12, 1, 241}));

  // Too small: what fits stays, closed by the extra terminator.
  EXPECT_EQ(r->GetCandAll(out, 5, info, 4, &count), QS_BufferTooSmall);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(S(out, 4), (std::u16string{u'a', u'b', 0, 0}));
  // Three info bytes hold one whole pair only, so the second candidate is dropped although its
  // text would fit.
  EXPECT_EQ(r->GetCandAll(out, 16, info, 3, &count), QS_BufferTooSmall);
  EXPECT_EQ(count, 1);
}

TEST(ResultCand, SetCandTypeMarksTheExtraDictionary) {
  auto r = NewResult();
  QCandInf a = Cand(u"a", 0x13), b = Cand(u"b", 0x14), c = Cand(u"c", 0x40);
  a.m_Jri.m_Main.m_nWordId = 0x05000010;
  b.m_Jri.m_Main.m_nWordId = 0x02000010;
  c.m_Jri.m_Main.m_nWordId = 0x05000020;
  r->AddCandInf(a);
  r->AddCandInf(b);
  r->AddCandInf(c);
  EXPECT_EQ(r->SetCandType(0), QS_BadArgument);
  // The argument is compared with the top byte of the word id. 0x05000010 matches and its kind
  // goes from 0x13 to 0x23, keeping the low digit. b fails on its top byte 0x02, and c keeps 0x40
  // although its id matches.
  EXPECT_EQ(r->SetCandType(5), QS_Success);
  EXPECT_EQ(Kinds(*r), (std::vector<uint16_t>{0x23, 0x14, 0x40}));
}

TEST(ResultCand, KanaAndWidthForms) {
  QCandInf c = Cand(u"ゕかゖー");
  c.ToKata();
  EXPECT_EQ(Text(c), u"ヵカヶー");
  c.ToHira();
  EXPECT_EQ(Text(c), u"ゕかゖー");

  QCandInf latin = Cand(u"ＡＢ１");
  EXPECT_EQ(latin.ToHalf(), 0);
  EXPECT_EQ(Text(latin), u"AB1");
  QCandInf kana = Cand(u"ガ");
  // The voiced mark becomes a character of its own in half width, so one character turns into two
  // and m_nHyokiLen has to follow.
  EXPECT_EQ(kana.ToHalf(), 1);
  EXPECT_EQ(Text(kana), u"ｶﾞ");
  EXPECT_EQ(kana.m_nHyokiLen, 2);
}

TEST(ResultCand, SameIndependentPart) {
  // A total reading longer than the word's own reading means a tail: 2 of 2 has none, 2 of 3 has
  // one. The classes are compared differently in the two cases.
  auto base = [](uint16_t cls, uint16_t yomi, uint16_t total) {
    QCandInf c;
    c.m_Jri.m_nKeyLen = 2;
    c.m_Jri.m_nClass = cls;
    c.m_Jri.m_nYomiLen = yomi;
    c.m_nYomiLen = total;
    return c;
  };
  // The order of the two sides matters when there is a tail: 0x30 against 0x2C is the same word,
  // 0x2C against 0x30 is not. Swapping caller and argument can change the answer.
  struct Case {
    uint16_t cls, otherCls, yomi, total;
    bool same;
  } cases[] = {
      {0x30, 0x31, 2, 2, true},    // no tail: any class
      {0x43, 0x44, 2, 2, false},   {0x43, 0x43, 2, 2, true},   {0x5F, 0x30, 2, 2, false},
      {0x30, 0x62, 2, 2, false},   // a single kanji is never the same word
      {0x05, 0x23, 2, 3, true},    {0x05, 0x24, 2, 3, false},  {0x25, 0x2F, 2, 3, true},
      {0x25, 0x05, 2, 3, false},   {0x30, 0x2C, 2, 3, true},   {0x2C, 0x30, 2, 3, false},
      {0x2C, 0x2D, 2, 3, true},    {0x30, 0x50, 2, 3, true},
  };
  for (const Case &c : cases) {
    QCandInf a = base(c.cls, c.yomi, c.total), b = base(c.otherCls, c.yomi, c.total);
    EXPECT_EQ(a.IsSameJriInf(b), c.same) << std::hex << c.cls << "/" << c.otherCls << " tail " << (c.total > c.yomi);
  }
  QCandInf a = base(0x30, 2, 3), b = base(0x30, 2, 3);
  b.m_Fuz.m_nHyokiId = 7;
  EXPECT_FALSE(a.IsSameJriInf(b));  // a tail of another notation
  b = base(0x30, 2, 2);
  b.m_Jri.m_Main.m_nFlags = 0x4000;
  EXPECT_FALSE(base(0x30, 2, 2).IsSameJriInf(b));  // an added word
  b.m_Jri.m_Main.m_nFlags = 0x0100;
  EXPECT_FALSE(base(0x30, 2, 2).IsSameJriInf(b));
  b.m_Jri.m_nKeyLen = 3;
  // The flags are cleared again so that the key length, 3 against 2, is the only difference left
  // to cause the refusal.
  b.m_Jri.m_Main.m_nFlags = 0;
  EXPECT_FALSE(base(0x30, 2, 2).IsSameJriInf(b));
}

TEST(ResultCand, ClearTwoEmptiesTheListAndTheSort) {
  auto r = NewResult();
  r->AddCandInf(Cand(u"b"));
  r->AddCandInf(Cand(u"a"));
  // Sorting first makes the index differ from the order of adding. If Clear left it in place,
  // place 1 would still point to the second record and the z added afterwards would not be found
  // there.
  r->SortCand(1);
  r->Clear(2);
  EXPECT_EQ(r->GetCandCount(), 0);
  EXPECT_EQ(r->GetSortMode(), 0);
  r->AddCandInf(Cand(u"z"));
  EXPECT_EQ(Texts(*r), (V{u"z"}));
}

}  // namespace
