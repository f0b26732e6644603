// Engine clock and date strings with a frozen clock in fixed time zones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "qelcmn.h"

namespace t_base_qelcmn_clock_test {

// Checks the engine clock and its date strings at instants the tests choose. The fixture sets TZ
// and installs FrozenClock, which returns gNow, so a test moves time by assigning gNow. Engine
// times are seconds since local midnight of 1 January 2000; Local and EngineTime build them from
// calendar dates, and Fmt turns them into text. The zero time is cached, so a zone change must go
// through UseZone before anything is converted.
time_t gNow = 0;
time_t FrozenClock() { return gNow; }
// The value time() returns on failure.
time_t BrokenClock() { return static_cast<time_t>(-1); }

// Calendar time of a local date and time in the current zone.
time_t Local(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  struct tm tm {};
  // The tm fields count years from 1900 and months from 0, so March 2024 is 124 and 2.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // With -1 mktime works out for itself whether summer time applies. A fixed 0 would put 09:00 of
  // 31 March 2024 in Berlin an hour off.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// Uses the zero time of the current zone, so a result must not be kept across UseZone.
int64_t EngineTime(time_t when) { return static_cast<int64_t>(when) - QGetZeroTime(); }

// Returns the formatted text, or an empty string when the form is refused. The capacity must not
// exceed the 32 units of the buffer.
std::u16string Fmt(int64_t t, int type, int capacity = 32) {
  uint16_t buf[32];
  // The fill value shows whether a refused call wrote to the buffer, even if only a terminator.
  for (auto &u : buf) u = 0xAAAA;
  int n = QGetDateStrFmt(t, type, buf, capacity);
  if (n == 0) {
    EXPECT_EQ(buf[0], 0xAAAA) << "nothing is written when the form is refused";
    return u"";
  }
  // The returned length leaves out the terminator.
  EXPECT_EQ(buf[n], 0);
  return std::u16string(reinterpret_cast<const char16_t *>(buf), static_cast<size_t>(n));
}

// Sets TZ for the test and freezes the clock; the zero time is recomputed in that zone.
class ClockTest : public ::testing::Test {
 protected:
  // The order matters: tzset reads the new TZ, and only then may the cached zero time be dropped,
  // or it could be computed again in the old zone.
  void UseZone(const char *zone) {
    setenv("TZ", zone, 1);
    tzset();
    QResetZeroTime();
  }
  void SetUp() override {
    const char *tz = getenv("TZ");
    // An unset TZ and an empty one are different settings, so TearDown needs the flag as well as
    // the string.
    hadTz_ = tz != nullptr;
    // Copied before UseZone calls setenv, which may invalidate the pointer from getenv.
    if (tz) oldTz_ = tz;
    UseZone("Asia/Tokyo");
    QSetTimeSource(FrozenClock);
  }
  void TearDown() override {
    QSetTimeSource(nullptr);
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    // Without this a later test in the same process could still see the zero time of this test's
    // zone.
    QResetZeroTime();
  }
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(ClockTest, ZeroTimeIsLocalMidnightOf2000WithoutDaylightSaving) {
  EXPECT_EQ(QGetZeroTime(), 946652400);  // 1999-12-31 15:00 UTC
  EXPECT_EQ(m_iZeroTime, 946652400);
  UseZone("Europe/Berlin");
  EXPECT_EQ(QGetZeroTime(), 946681200);
  // Sydney keeps summer time on 1 January; the zero time is taken as standard time.
  UseZone("Australia/Sydney");
  // Midnight UTC is 946684800, less ten hours of standard time. With the eleven hours of summer
  // time it would be 946645200.
  EXPECT_EQ(QGetZeroTime(), 946648800);
}

TEST_F(ClockTest, ZeroTimeIsCachedAcrossZoneChanges) {
  EXPECT_EQ(QGetZeroTime(), 946652400);
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(QGetZeroTime(), 946652400);  // kept for the life of the process
  QResetZeroTime();
  EXPECT_EQ(QGetZeroTime(), 946681200);
}

TEST_F(ClockTest, EngineTimeCountsFromLocalZero) {
  gNow = Local(2000, 1, 1, 0, 0, 30);
  EXPECT_EQ(QGetTime(), 30);
  UseZone("Europe/Berlin");
  gNow = Local(2000, 1, 1, 0, 0, 30);
  EXPECT_EQ(QGetTime(), 30);
  QSetTimeSource(BrokenClock);
  // A failed clock gives 0 instead of a negative stamp, and an offset is not added to it: five
  // seconds on is still 0.
  EXPECT_EQ(QGetTime(), 0);
  EXPECT_EQ(QGetTimeWithOffset(0, 5), 0);
  EXPECT_EQ(QGetTimeWithOffset(1, 1), 0);
}

TEST_F(ClockTest, DigitStrings) {
  char buf[32];
  // Eight digits and the terminator need 9; one less is an error, not a shortened date.
  EXPECT_EQ(QGetDateStr(0, buf, 9), 0);
  EXPECT_STREQ(buf, "20000101");
  EXPECT_EQ(QGetDateStr(0, buf, 8), QS_BufferTooSmall);

  int64_t t = EngineTime(Local(2024, 3, 5, 7, 8, 9));
  EXPECT_EQ(QGetTimeStr(t, buf, 15), 0);
  EXPECT_STREQ(buf, "20240305070809");
  EXPECT_EQ(QGetTimeStr(t, buf, 14), QS_BufferTooSmall);
}

// The capacity picks the form and the result is the length. The date needs 10 characters and a
// terminator, the full form 19 and a terminator, so capacities 11 to 19 give the date alone. At 10
// the result is an empty, terminated string.
TEST_F(ClockTest, TimeStr2ByCapacity) {
  int64_t t = EngineTime(Local(2024, 3, 5, 7, 8, 9));
  struct Case {
    int capacity;
    int result;
    const char *text;
  } cases[] = {
      {10, 0, ""}, {11, 10, "2024-03-05"}, {15, 10, "2024-03-05"}, {19, 10, "2024-03-05"},
      {20, 19, "2024-03-05 07:08:09"}, {64, 19, "2024-03-05 07:08:09"},
  };
  for (const Case &c : cases) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(QGetTimeStr2(t, buf, c.capacity), c.result) << c.capacity;
    EXPECT_STREQ(buf, c.text) << c.capacity;
  }
  char untouched[4] = "abc";
  // With no capacity not even a terminator is written.
  EXPECT_EQ(QGetTimeStr2(t, untouched, 0), 0);
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(QGetTimeStr2(t, nullptr, 20), 0);
}

TEST_F(ClockTest, FormattedDatesAndTimes) {
  int64_t day = EngineTime(Local(2024, 3, 5, 0, 7));
  EXPECT_EQ(Fmt(day, 1), u"2024/03/05");
  EXPECT_EQ(Fmt(day, 2), u"2024年3月5日（火）");
  EXPECT_EQ(Fmt(day, 3), u"令和6年3月5日（火）");
  EXPECT_EQ(Fmt(day, 10), u"00:07");
  EXPECT_EQ(Fmt(day, 11), u"00時07分");
  // The twelve-hour form counts from 0 to 11, so midnight and noon are both hour 0 and only the
  // prefix tells them apart; 22:30 becomes 10. The hour has no leading zero, the minutes keep
  // theirs.
  EXPECT_EQ(Fmt(day, 12), u"午前0時07分");
  int64_t evening = EngineTime(Local(2024, 3, 5, 22, 30));
  EXPECT_EQ(Fmt(evening, 12), u"午後10時30分");
  EXPECT_EQ(Fmt(EngineTime(Local(2024, 3, 5, 12, 5)), 12), u"午後0時05分");
  EXPECT_EQ(Fmt(EngineTime(Local(2024, 12, 25, 11, 59)), 12), u"午前11時59分");
  // Types without a form are refused.
  EXPECT_EQ(Fmt(day, 4), u"");
  EXPECT_EQ(Fmt(day, 0), u"");
}

// The need is that of the longest text a form can give, not of the text at hand. Type 2 takes 12
// units for this date but asks for 15, because a date such as 31 December takes 14 and the
// terminator one more.
TEST_F(ClockTest, FormsNeedTheirFullCapacity) {
  int64_t t = EngineTime(Local(2024, 3, 5, 22, 30));
  struct Case {
    int type, need;
  } cases[] = {{1, 11}, {2, 15}, {3, 15}, {10, 6}, {11, 7}, {12, 9}};
  for (const Case &c : cases) {
    EXPECT_EQ(Fmt(t, c.type, c.need - 1), u"") << c.type;
    EXPECT_NE(Fmt(t, c.type, c.need), u"") << c.type;
  }
  // The longest era form, 14 units, fits the capacity of 15.
  int64_t longest = EngineTime(Local(2000, 12, 31));
  EXPECT_EQ(Fmt(longest, 3, 15), u"平成12年12月31日（日）");
  // Times outside the four-digit years are refused, not written as garbage.
  EXPECT_EQ(Fmt(INT64_MAX, 2), u"");
  // The year 10000 is the first with five digits.
  EXPECT_EQ(Fmt(EngineTime(Local(10000, 1, 1)), 1), u"");
  char digits[16];
  // This function reports the refusal as a status code, where QGetDateStrFmt returns 0.
  EXPECT_EQ(QGetDateStr(INT64_MIN, digits, 16), QS_Failed);
  uint16_t buf[4] = {0x1234};
  EXPECT_EQ(QGetDateStrFmt(t, 1, nullptr, 11), 0);
  EXPECT_EQ(QGetDateStrFmt(t, 1, buf, 0), 0);
  EXPECT_EQ(buf[0], 0x1234);
}

// The rows sit on both sides of each era change, since an era starts on a day and not with a year.
// Its first year is written 元年; later ones are the year minus the starting year plus one, so 1990
// is 平成2年. Dates before the first era use the Gregorian form of type 2.
TEST_F(ClockTest, EraOfEveryDate) {
  struct Case {
    int y, m, d;
    const char16_t *text;
  } cases[] = {
      {1868, 1, 24, u"1868年1月24日（金）"},  // before Meiji: Gregorian
      {1868, 1, 25, u"明治元年1月25日（土）"},
      {1912, 7, 29, u"明治45年7月29日（月）"},
      {1912, 7, 30, u"大正元年7月30日（火）"},
      {1926, 12, 24, u"大正15年12月24日（金）"},
      {1926, 12, 25, u"昭和元年12月25日（土）"},
      {1989, 1, 7, u"昭和64年1月7日（土）"},
      {1989, 1, 8, u"平成元年1月8日（日）"},
      {1990, 1, 1, u"平成2年1月1日（月）"},
      {2019, 4, 30, u"平成31年4月30日（火）"},
      {2019, 5, 1, u"令和元年5月1日（水）"},
      {1600, 10, 21, u"1600年10月21日（土）"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Fmt(EngineTime(Local(c.y, c.m, c.d)), 3), c.text) << c.y << "-" << c.m << "-" << c.d;
  // Lengths count UTF-16 units, so each of these characters is one.
  EXPECT_EQ(Fmt(EngineTime(Local(2024, 3, 5)), 3).size(), 11u);
}

TEST_F(ClockTest, BerlinSummerTimeIsShownAsLocalTime) {
  UseZone("Europe/Berlin");
  gNow = 1719830096;  // 2024-07-01 10:34:56 UTC, 12:34:56 CEST
  int32_t t = QGetTime();
  // The zero time lies in winter, an hour off from July. Dividing the seconds into days would give
  // 11:34:56, so the strings below hold only if the stamp goes back through the local zone.
  EXPECT_EQ(t, 1719830096 - 946681200);
  char buf[32];
  EXPECT_EQ(QGetTimeStr2(t, buf, 20), 19);
  EXPECT_STREQ(buf, "2024-07-01 12:34:56");
  EXPECT_EQ(Fmt(t, 2), u"2024年7月1日（月）");
  EXPECT_EQ(Fmt(t, 12), u"午後0時34分");
}

// The first argument picks the unit: 0 seconds, 1 days, 2 months, 3 years. Seconds are added as
// they are, while the other units move the calendar date and keep the wall clock time.
TEST_F(ClockTest, OffsetsFollowTheLocalCalendar) {
  UseZone("Europe/Berlin");
  gNow = Local(2024, 3, 30, 12, 0);  // the day before summer time starts
  int64_t now = EngineTime(gNow);
  EXPECT_EQ(QGetTimeWithOffset(0, 90), now + 90);
  EXPECT_EQ(QGetTimeWithOffset(1, 1), now + 23 * 3600);  // same wall clock, 23 hours on
  EXPECT_EQ(QGetTimeWithOffset(1, -1), now - 24 * 3600);
  EXPECT_EQ(QGetTimeWithOffset(7, 1000), now);  // unknown kind: now

  char buf[32];
  gNow = Local(2024, 1, 31, 9, 0);
  QGetTimeStr2(QGetTimeWithOffset(2, 1), buf, 20);
  EXPECT_STREQ(buf, "2024-02-29 09:00:00");  // the day stays inside the target month
  // Thirteen months back from January 2024 crosses two year borders and lands in December 2022.
  QGetTimeStr2(QGetTimeWithOffset(2, -13), buf, 20);
  EXPECT_STREQ(buf, "2022-12-31 09:00:00");
  gNow = Local(2024, 2, 29, 9, 0);
  QGetTimeStr2(QGetTimeWithOffset(3, 1), buf, 20);
  EXPECT_STREQ(buf, "2025-02-28 09:00:00");
  // 2020 is a leap year, so the 29th stays; 2025 above has to fall back to the 28th.
  QGetTimeStr2(QGetTimeWithOffset(3, -4), buf, 20);
  EXPECT_STREQ(buf, "2020-02-29 09:00:00");
  // The year 2224 is about 7 billion seconds from the zero time, above the signed 32-bit limit of
  // 2147483647.
  EXPECT_EQ(QGetTimeWithOffset(3, 200), 0);  // beyond what a stamp can hold
  gNow = Local(2024, 3, 31, 9, 0);
  QGetTimeStr2(QGetTimeWithOffset(2, -1), buf, 20);
  EXPECT_STREQ(buf, "2024-02-29 09:00:00");  // last month of 31 March is February
  QGetTimeStr2(QGetTimeWithOffset(2, -13), buf, 20);
  EXPECT_STREQ(buf, "2023-02-28 09:00:00");
}

}  // namespace
