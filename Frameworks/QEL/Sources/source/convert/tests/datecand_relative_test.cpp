// Date and time candidates from relative words and counts, through the date-format table
// and through the fixed forms, with a frozen clock in a zone with daylight saving: days are
// calendar days on both sides of a change.
#include <gtest/gtest.h>

#include "qeldatefmt.h"
#include "result_fixture.h"

using namespace restest;

namespace t_convert_datecand_relative_test {

using V = std::vector<std::u16string>;

// A candidate whose independent part is the first jriLen units of the notation.
QCandInf Src(const std::u16string &notation, uint16_t jriLen, uint16_t kind = 0x11) {
  QCandInf c = Cand(notation, kind);
  c.m_Jri.m_nHyokiLen = jriLen;
  c.m_Jri.m_nYomiLen = static_cast<uint16_t>(jriLen + 1);
  c.m_Jri.m_nKeyLen = static_cast<uint16_t>(jriLen + 1);
  c.m_nYomiLen = static_cast<uint16_t>(notation.size() + 2);
  return c;
}

// A count: a number as the main word and a counter as the trailing word.
QCandInf Count(const std::u16string &number, const std::u16string &counter, const std::u16string &tail = u"") {
  QCandInf c = Src(number + counter + tail, static_cast<uint16_t>(number.size() + counter.size()));
  c.m_Jri.m_Main.m_nHyokiLen = static_cast<uint8_t>(number.size());
  c.m_Jri.m_Main.m_nWordId = 0x1F000001;
  c.m_Jri.m_Post.m_nWordId = 0x01000999;
  c.m_Jri.m_nHinshi = 232;
  return c;
}

class DateCandRelative : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(table_.GetStatus(), 0u);
    ASSERT_EQ(table_.SetFormat(0, 4, W(u"ja_JP@calendar=gregorian;;yyyy'年'M'月'")), QS_Success);
    ASSERT_EQ(table_.SetFormat(0, 5, W(u"ja_JP@calendar=gregorian;;yyyy'年'")), QS_Success);
  }

  // The list after the words' candidates and the table's date candidates.
  V Table(const std::vector<QCandInf> &cands, QELStatus want = QS_Success) {
    auto r = NewResult();
    for (const QCandInf &c : cands) r->AddCandInf(c);
    EXPECT_EQ(r->AddDateCand(&table_), want);
    return Texts(*r);
  }
  V Fixed(const std::vector<QCandInf> &cands, QELStatus want = QS_Success) {
    auto r = NewResult();
    for (const QCandInf &c : cands) r->AddCandInf(c);
    EXPECT_EQ(r->AddDateCand(nullptr), want);
    return Texts(*r);
  }

  FrozenClock clock_{"Europe/Berlin"};  // before the table: its formatters take the zone
  QDateFmtTbl table_;
};

TEST_F(DateCandRelative, DaysAcrossTheSpringChange) {
  FrozenClock::SetLocal(2024, 3, 30, 23, 30);  // the clocks go forward in the night to the 31st
  struct Case {
    std::u16string word;
    V dates;
  } cases[] = {
      {u"今日", {u"2024/03/30", u"2024年03月30日（土）", u"令和6年3月30日（土）"}},
      {u"明日", {u"2024/03/31", u"2024年03月31日（日）", u"令和6年3月31日（日）"}},
      {u"明後日", {u"2024/04/01", u"2024年04月01日（月）", u"令和6年4月01日（月）"}},
      {u"明明後日", {u"2024/04/02", u"2024年04月02日（火）", u"令和6年4月02日（火）"}},
      {u"昨日", {u"2024/03/29", u"2024年03月29日（金）", u"令和6年3月29日（金）"}},
      {u"一昨日", {u"2024/03/28", u"2024年03月28日（木）", u"令和6年3月28日（木）"}},
      {u"一昨昨日", {u"2024/03/27", u"2024年03月27日（水）", u"令和6年3月27日（水）"}},
  };
  for (const Case &c : cases) {
    V want{c.word};
    want.insert(want.end(), c.dates.begin(), c.dates.end());
    EXPECT_EQ(Table({Src(c.word, static_cast<uint16_t>(c.word.size()))}), want)
        << std::string(c.word.begin(), c.word.end());
  }
}

TEST_F(DateCandRelative, DaysAcrossTheAutumnChange) {
  FrozenClock::SetLocal(2024, 10, 27, 23, 30);  // an hour longer day: 24 hours back is still the 27th
  EXPECT_EQ(Table({Src(u"昨日", 2)}), (V{u"昨日", u"2024/10/26", u"2024年10月26日（土）", u"令和6年10月26日（土）"}));
  EXPECT_EQ(Fixed({Src(u"昨日", 2)}), (V{u"昨日", u"2024/10/26", u"2024年10月26日（土）", u"令和6年10月26日（土）"}));
  FrozenClock::SetLocal(2024, 10, 26, 23, 30);
  EXPECT_EQ(Fixed({Src(u"明日", 2)}), (V{u"明日", u"2024/10/27", u"2024年10月27日（日）", u"令和6年10月27日（日）"}));
}

TEST_F(DateCandRelative, FixedFormsCountCalendarDays) {
  FrozenClock::SetLocal(2024, 3, 30, 23, 30);
  EXPECT_EQ(Fixed({Src(u"明日", 2)}), (V{u"明日", u"2024/03/31", u"2024年3月31日（日）", u"令和6年3月31日（日）"}));
  EXPECT_EQ(Fixed({Src(u"明後日", 3)}), (V{u"明後日", u"2024/04/01", u"2024年4月1日（月）", u"令和6年4月1日（月）"}));
  EXPECT_EQ(Fixed({Src(u"今日", 2)}), (V{u"今日", u"2024/03/30", u"2024年3月30日（土）", u"令和6年3月30日（土）"}));
  EXPECT_EQ(Fixed({Src(u"今", 1)}), (V{u"今", u"23:30", u"23時30分", u"午後11時30分"}));
  EXPECT_EQ(Fixed({Src(u"時刻", 2)}), (V{u"時刻", u"23:30", u"23時30分", u"午後11時30分"}));
  EXPECT_EQ(Fixed({Src(u"来月", 2)}, QS_NoData), (V{u"来月"}));  // the fixed forms know days only
}

TEST_F(DateCandRelative, MonthsYearsAndTime) {
  FrozenClock::SetLocal(2024, 3, 15, 0, 30);
  struct Case {
    std::u16string word;
    V forms;
  } cases[] = {
      {u"今月", {u"2024年3月"}},  {u"来月", {u"2024年4月"}},  {u"先月", {u"2024年2月"}},
      {u"再来月", {u"2024年5月"}}, {u"先々月", {u"2024年1月"}}, {u"今年", {u"2024年"}},
      {u"去年", {u"2023年"}},      {u"昨年", {u"2023年"}},      {u"来年", {u"2025年"}},
      {u"一昨年", {u"2022年"}},    {u"再来年", {u"2026年"}},
      {u"今", {u"00:30", u"00時30分", u"午前12時30分"}},
  };
  for (const Case &c : cases) {
    V want{c.word};
    want.insert(want.end(), c.forms.begin(), c.forms.end());
    EXPECT_EQ(Table({Src(c.word, static_cast<uint16_t>(c.word.size()))}), want)
        << std::string(c.word.begin(), c.word.end());
  }
}

TEST_F(DateCandRelative, Counts) {
  FrozenClock::SetLocal(2024, 4, 1, 0, 30);  // the first night after the spring change
  EXPECT_EQ(Table({Count(u"３", u"日前")}), (V{u"３日前", u"2024/03/29", u"2024年03月29日（金）", u"令和6年3月29日（金）"}));
  EXPECT_EQ(Table({Count(u"1", u"日後", u"に")}),
            (V{u"1日後に", u"2024/04/02に", u"2024年04月02日（火）に", u"令和6年4月02日（火）に"}));
  EXPECT_EQ(Table({Count(u"2", u"週間前")}), (V{u"2週間前", u"2024/03/18", u"2024年03月18日（月）", u"令和6年3月18日（月）"}));
  EXPECT_EQ(Table({Count(u"３", u"ヶ月後")}), (V{u"３ヶ月後", u"2024年7月"}));
  EXPECT_EQ(Table({Count(u"10", u"年前")}), (V{u"10年前", u"2014年"}));
  EXPECT_EQ(Table({Count(u"99999", u"日後")}, QS_NoData), (V{u"99999日後"}));  // beyond what a stamp holds

  // Six digits, a number that is not digits, a missing counter part: nothing.
  EXPECT_EQ(Table({Count(u"123456", u"日前")}, QS_NoData), (V{u"123456日前"}));
  EXPECT_EQ(Table({Count(u"三", u"日前")}, QS_NoData), (V{u"三日前"}));
  QCandInf noTrail = Count(u"3", u"日前");
  noTrail.m_Jri.m_Post.m_nWordId = 0;
  EXPECT_EQ(Table({noTrail}, QS_NoData), (V{u"3日前"}));
  QCandInf lead = Count(u"3", u"日前");
  lead.m_Jri.m_Pre.m_nWordId = 0x01000001;
  EXPECT_EQ(Table({lead}, QS_NoData), (V{u"3日前"}));
}

TEST_F(DateCandRelative, ALaterCountOfTheSameUnitBecomesTheSource) {
  FrozenClock::SetLocal(2024, 4, 1, 0, 30);
  QCandInf first = Count(u"3", u"日前");
  QCandInf second = Count(u"3", u"日前", u"の");
  second.m_nKind = 0x12;
  second.m_Jri.m_Main.m_nHyokiLen = 1;
  second.SetHyoki(W(u"参日前の"));  // its own number does not count, its unit does
  EXPECT_EQ(Table({first, second}),
            (V{u"3日前", u"参日前の", u"2024/03/29の", u"2024年03月29日（金）の", u"令和6年3月29日（金）の"}));
}

TEST_F(DateCandRelative, TheWordKeepsItsTailAndKind) {
  FrozenClock::SetLocal(2024, 3, 30, 23, 30);
  auto r = NewResult();
  r->AddCandInf(Src(u"開日", 2));
  r->AddCandInf(Src(u"明日は", 2, QCK_DATESRC));
  r->AddCandInf(Src(u"あしたは", 3, QCK_HIRA));
  ASSERT_EQ(r->AddDateCand(&table_), QS_Success);
  EXPECT_EQ(Texts(*r), (V{u"開日", u"明日は", u"2024/03/31は", u"2024年03月31日（日）は", u"令和6年3月31日（日）は", u"あしたは"}));
  QCandInf c;
  r->GetCandInf(3, c);
  EXPECT_EQ(c.m_nKind, QCK_DATE);
  EXPECT_EQ(c.m_Jri.m_nHyokiLen, 10);
  EXPECT_EQ(c.m_Jri.m_nKeyLen, 3);
  EXPECT_EQ(c.m_nYomiLen, 5);
  EXPECT_EQ(c.m_nLearn, 0u);

  auto f = NewResult();
  f->AddCandInf(Src(u"明日は", 2, 0x11));
  ASSERT_EQ(f->AddDateCand(), QS_Success);
  f->GetCandInf(2, c);
  EXPECT_EQ(Text(c), u"2024/03/31は");
  EXPECT_EQ(c.m_nKind, 0);
}

TEST_F(DateCandRelative, TheSameTextFromTwoFormatsIsAddedOnce) {
  FrozenClock::SetLocal(2024, 3, 30, 23, 30);
  ASSERT_EQ(table_.SetFormat(0, 6, W(u"ja_JP;;yyyy/MM/dd")), QS_Success);
  EXPECT_EQ(Table({Src(u"明日", 2)}), (V{u"明日", u"2024/03/31", u"2024年03月31日（日）", u"令和6年3月31日（日）"}));
  // Month words take no format that shows a zone.
  ASSERT_EQ(table_.SetFormat(0, 7, W(u"ja_JP;;yyyy'年'M'月' zzzz")), QS_Success);
  EXPECT_EQ(Table({Src(u"来月", 2)}), (V{u"来月", u"2024年4月"}));
}

TEST_F(DateCandRelative, NothingToMatchOrNoClock) {
  FrozenClock::SetLocal(2024, 3, 30, 23, 30);
  EXPECT_EQ(Table({Src(u"明日香", 3)}, QS_NoData), (V{u"明日香"}));
  EXPECT_EQ(Fixed({Src(u"明日香", 3)}, QS_NoData), (V{u"明日香"}));
  EXPECT_EQ(Table({}, QS_NoData), V{});
  FrozenClock::SetRaw(static_cast<time_t>(-1));  // the clock cannot be read
  EXPECT_EQ(Table({Src(u"明日", 2)}, QS_NoData), (V{u"明日"}));
  EXPECT_EQ(Fixed({Src(u"明日", 2)}, QS_NoData), (V{u"明日"}));
}

TEST_F(DateCandRelative, AFullListTakesNoDates) {
  FrozenClock::SetLocal(2024, 3, 30, 23, 30);
  for (int have : {251, 252}) {
    auto r = NewResult();
    r->AddCandInf(Src(u"明日", 2));
    for (int i = 1; i < have; ++i) r->AddCandInf(Cand(u"c" + std::u16string(1, static_cast<char16_t>(0x4E00 + i))));
    const QELStatus want = have == 251 ? QS_Success : QS_CandidateTableFull;
    EXPECT_EQ(r->AddDateCand(&table_), want) << have;  // three more may not pass 254
    EXPECT_EQ(r->GetCandCount(), have == 251 ? 254 : 252);
    auto f = NewResult();
    f->AddCandInf(Src(u"明日", 2));
    for (int i = 1; i < have; ++i) f->AddCandInf(Cand(u"c" + std::u16string(1, static_cast<char16_t>(0x4E00 + i))));
    EXPECT_EQ(f->AddDateCand(), want) << have;  // the fixed forms stop above 251
  }
}

}  // namespace
