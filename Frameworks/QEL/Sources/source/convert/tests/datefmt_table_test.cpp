// Date and time format table: default formats rendered at a frozen time, format
// properties, attribute parsing and the edge cases of installing and rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ZvLog.h"
#include "qeldatefmt.h"

namespace t_convert_datefmt_table_test {

// The current time as the engine sees it. Tests may move it forward, because SetUp assigns it
// afresh.
time_t gNow = 0;
time_t FrozenClock() { return gNow; }

// Collects the text of logged lines, in order, while the sink drops its first two arguments. SetUp
// empties it before installing the sink.
std::vector<std::string> gLog;
void Sink(int, const char *, const char *line) { gLog.push_back(line); }

// The pointer is borrowed from the string, so it must not outlive it. A temporary passed here
// lasts until the end of the full call expression, which is enough for these tests.
const uint16_t *W(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }

// Unix time of a UTC date and time.
time_t Utc(int y, int mo, int d, int h, int mi, int s) {
  // Value initialisation clears the fields not set below. Years count from 1900 and months from 0,
  // hence the two subtractions.
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC, so the result does not depend on the TZ value the fixture
  // sets.
  return timegm(&tm);
}

class DateFmtTest : public ::testing::Test {
 protected:
  // The zone is set before the zero time is reset, because engine time counts from a local
  // midnight. Tests build their tables in their own bodies, after this, so the formatters pick up
  // the Tokyo zone.
  void SetUp() override {
    const char *tz = getenv("TZ");
    hadTz_ = tz != nullptr;
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    if (tz) oldTz_ = tz;
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    QResetZeroTime();
    QSetTimeSource(FrozenClock);
    gNow = Utc(2024, 3, 5, 1, 7, 9);  // Tuesday 2024-03-05 10:07:09 in Tokyo
    gLog.clear();
    ZvLogSetSink(Sink);
  }
  void TearDown() override {
    ZvLogSetSink(nullptr);
    QSetTimeSource(nullptr);
    // An unset TZ is restored by removing it, since an empty value is not the same as none. The
    // zero time is then reset again for the restored zone.
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    QResetZeroTime();
  }

  // Returns an empty string whenever GetDateStr returns 0, so a cleared entry, a buffer that is
  // too small and an empty rendering look the same to the caller.
  static std::u16string Render(QDateFmtTbl &t, uint16_t kind, uint16_t index, uint16_t size = 64) {
    // The non-zero filler lets the terminator check below fail if no terminator is written.
    std::vector<uint16_t> out(size, 0xAAAA);
    int n = t.GetDateStr(kind, index, QGetTime(), out.data(), size);
    if (n == 0) return u"";
    EXPECT_EQ(out[static_cast<size_t>(n)], 0);
    return std::u16string(reinterpret_cast<const char16_t *>(out.data()), static_cast<size_t>(n));
  }

  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(DateFmtTest, DefaultsRenderTheFrozenDate) {
  QDateFmtTbl t;
  EXPECT_EQ(t.GetStatus(), 0u);
  EXPECT_EQ(Render(t, 0, 1), u"2024/03/05");
  EXPECT_EQ(Render(t, 0, 2), u"2024年03月05日（火）");
  EXPECT_EQ(Render(t, 0, 3), u"令和6年3月05日（火）");  // era years are not zero-padded
  EXPECT_EQ(Render(t, 1, 1), u"10:07");
  EXPECT_EQ(Render(t, 1, 2), u"10時07分");
  EXPECT_EQ(Render(t, 1, 3), u"午前10時7分");
  // Each kind has indexes 1 to 24. Those past the three defaults start empty.
  for (uint16_t i = 4; i <= 24; ++i) EXPECT_EQ(Render(t, 0, i), u"") << i;
}

// The zone is changed before the table is built. New York is five hours behind UTC on this date,
// so 01:07 UTC falls on the evening before.
TEST_F(DateFmtTest, FormatsFollowTheTimeZoneAtCreation) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  QDateFmtTbl t;
  EXPECT_EQ(Render(t, 0, 2), u"2024年03月04日（月）");  // 20:07 the day before
  EXPECT_EQ(Render(t, 1, 1), u"20:07");
}

TEST_F(DateFmtTest, PropertiesOfTheDefaults) {
  QDateFmtTbl t;
  struct PropCase {
    uint16_t kind, index, bits;
  } cases[] = {{0, 1, 0x0E}, {0, 2, 0x0E}, {0, 3, 0x0F}, {1, 1, 0x03}, {1, 2, 0x03}, {1, 3, 0x0B}};
  // The properties are a bit mask taken from the pattern's letters. The third time format has
  // 0x0B, which is the 0x03 of the other two plus 0x08.
  for (const PropCase &c : cases) EXPECT_EQ(t.GetFormatProperties(c.kind, c.index), c.bits) << c.kind << "/" << c.index;
  // An entry without a format, a kind above 1 and index 0 all answer 0 instead of failing.
  EXPECT_EQ(t.GetFormatProperties(0, 4), 0);
  EXPECT_EQ(t.GetFormatProperties(2, 1), 0);
  EXPECT_EQ(t.GetFormatProperties(0, 0), 0);
}

// Letters inside single quotes are literal text and must not set bits. In 'it''s' s the doubled
// quote does not end the quoted part, so the last s alone counts and gives 0x04.
TEST_F(DateFmtTest, PropertiesLookOnlyAtUnquotedLetters) {
  struct PatternCase {
    const char16_t *pattern;
    uint16_t bits;
  } cases[] = {
      {u"'h'", 0},
      {u"''h", 0x01},         // two quotes outside: an empty quoted part
      {u"'it''s' s", 0x04},   // two quotes inside stand for one
      {u"'abc", 0x08},        // a quote left open: the rest is unquoted (a, c)
      {u"zzzz", 0x10},
      {u"Z v V", 0x10},
      {u"GuLlDFgecj", 0x0F},
      {u"KkHh", 0x01},
      {u"x", 0},
  };
  QDateFmtTbl t;
  for (const PatternCase &c : cases) {
    std::u16string text = u"ja_JP;;" + std::u16string(c.pattern);
    // The same entry is overwritten on every pass, so bits left over from the previous pattern
    // would show up as a wrong mask.
    ASSERT_EQ(t.SetFormat(1, 5, W(text)), 0);
    EXPECT_EQ(t.GetFormatProperties(1, 5), c.bits) << std::string(text.begin(), text.end());
  }
}

TEST_F(DateFmtTest, SetFormatIndexesAndClearing) {
  QDateFmtTbl t;
  EXPECT_EQ(t.SetFormat(2, 1, W(u"ja_JP;;HH")), QS_BadArgument);
  EXPECT_EQ(t.SetFormat(0, 25, W(u"ja_JP;;HH")), QS_BadArgument);
  // Index 24 is the last valid one; 25 is refused above.
  EXPECT_EQ(t.SetFormat(0, 24, W(u"ja_JP;;yyyy")), 0);
  EXPECT_EQ(Render(t, 0, 24), u"2024");
  // A null text clears a single entry, and so does the empty text below. Both report success.
  EXPECT_EQ(t.SetFormat(0, 24, nullptr), 0);
  EXPECT_EQ(Render(t, 0, 24), u"");
  EXPECT_EQ(t.SetFormat(0, 1, W(u"")), 0);
  EXPECT_EQ(Render(t, 0, 1), u"");
  // Index 0 clears every format of the kind, whatever the text.
  EXPECT_EQ(t.SetFormat(1, 0, W(u"ignored")), 0);
  for (uint16_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(Render(t, 1, i), u"");
    EXPECT_EQ(t.GetFormatProperties(1, i), 0);
  }
  // Clearing kind 1 leaves the formats of kind 0 in place.
  EXPECT_EQ(Render(t, 0, 2), u"2024年03月05日（火）");
  // A formatter in place is reused: its locale stays.
  EXPECT_EQ(t.SetFormat(0, 2, W(u"en_US;;EEE")), 0);
  EXPECT_EQ(Render(t, 0, 2), u"火");
  // Index 5 has no formatter yet, so this time the locale in the text takes effect.
  EXPECT_EQ(t.SetFormat(0, 5, W(u"en_US;;EEE")), 0);
  EXPECT_EQ(Render(t, 0, 5), u"Tue");
}

TEST_F(DateFmtTest, LocaleAndPatternParts) {
  QDateFmtTbl t;
  // Drops whatever building the table may have logged, so that the search below sees lines from
  // these calls alone.
  gLog.clear();
  // A format text has three parts split by semicolons: locale, attributes and pattern. An empty
  // pattern is accepted and logged, but renders nothing.
  EXPECT_EQ(t.SetFormat(0, 6, W(u";;")), 0);  // empty pattern
  EXPECT_EQ(Render(t, 0, 6), u"");
  EXPECT_EQ(t.GetFormatProperties(0, 6), 0);
  EXPECT_NE(std::find(gLog.begin(), gLog.end(), "empty format"), gLog.end());
  EXPECT_EQ(t.SetFormat(0, 7, W(u"ja_JP")), 0);  // no pattern at all
  EXPECT_EQ(Render(t, 0, 7), u"");
  // Unknown and malformed locales fall back to the current one; digits render anyway.
  EXPECT_EQ(t.SetFormat(0, 8, W(u"qq_ZZ;;yyyy")), 0);
  EXPECT_EQ(Render(t, 0, 8), u"2024");
  EXPECT_EQ(t.SetFormat(0, 9, W(u"日本;;MM")), 0);
  EXPECT_EQ(Render(t, 0, 9), u"03");
  EXPECT_EQ(t.SetFormat(0, 10, W(u"ja_JP;;yyyy;MM")), 0);  // the pattern is the rest
  // The text is not split again after the second semicolon, so the quoted one reaches the
  // formatter and is printed as a literal.
  EXPECT_EQ(t.SetFormat(0, 10, W(u"ja_JP;;yyyy';'MM")), 0);
  EXPECT_EQ(Render(t, 0, 10), u"2024;03");
}

TEST_F(DateFmtTest, AmPmAttributes) {
  QDateFmtTbl t;
  // Spaces around keys and values are dropped unless quoted, and a backslash keeps the comma from
  // ending the value. The unknown key X and the word without a value are accepted and have no
  // effect.
  ASSERT_EQ(t.SetFormat(1, 4, W(u"ja_JP; AM = \"in the morning\" , PM='after\\,noon', X=1, lone ;h a")), 0);
  EXPECT_EQ(Render(t, 1, 4), u"10 in the morning");
  // Six hours later it is 16:07 in Tokyo, so the hour shows as 4 and the other symbol is used.
  gNow += 6 * 3600;
  EXPECT_EQ(Render(t, 1, 4), u"4 after,noon");
  ASSERT_EQ(t.SetFormat(1, 4, W(u"ja_JP;PM=;a")), 0);  // an empty value is an empty symbol
  EXPECT_EQ(Render(t, 1, 4), u"");
}

TEST_F(DateFmtTest, BadAttributesLeaveTheEntryUnchanged) {
  QDateFmtTbl t;
  // Both are 256 units long, one more than a key or a value may have.
  const std::u16string longKey(256, u'k'), longValue = u"AM=" + std::u16string(256, u'v');
  // The limit counts from the start of the whole text. Six units of locale and semicolon, 247
  // spaces and the four of AM=x end at unit 257, while 246 spaces end at 256 and are accepted.
  const std::u16string pastLimit = u"ja_JP;" + std::u16string(247, u' ') + u"AM=x;h";
  const std::u16string withinLimit = u"ja_JP;" + std::u16string(246, u' ') + u"AM=x;h";
  struct BadCase {
    const char *name;
    std::u16string text;
    // Selects which of the two messages is expected as the first log line.
    bool tooLong;
  } cases[] = {
      {"backslash before a letter", u"ja_JP;AM=\\a;h", false},
      {"second equals sign", u"ja_JP;AM=x=y;h", false},
      {"quote left open", u"ja_JP;AM=\"x;h", false},
      {"control character inside quotes", u"ja_JP;AM=\"x\ty\";h", false},
      {"backslash at the end", u"ja_JP;AM=x\\;h", false},
      {"key over 255 units", u"ja_JP;" + longKey + u"=1;h", true},
      {"value over 255 units", u"ja_JP;" + longValue + u";h", true},
      {"attributes past the 256th unit", pastLimit, true},
  };
  for (const BadCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The log must be emptied for each row because the exact number of lines is checked.
    gLog.clear();
    EXPECT_EQ(t.SetFormat(0, 1, W(c.text)), QS_BadArgument);
    // The default format still renders, so a rejected text must be parsed completely before the
    // entry is touched.
    EXPECT_EQ(Render(t, 0, 1), u"2024/03/05");
    ASSERT_EQ(gLog.size(), 2u);
    EXPECT_EQ(gLog[0], c.tooLong ? "too long format" : "invalid format");
    EXPECT_EQ(gLog[1], "error 42 is occurred");
  }
  EXPECT_EQ(t.SetFormat(1, 1, W(withinLimit)), 0);
  // Once C++ has read the literal, the key is made of backslash pairs that stand for a space, both
  // quotes, a comma, an equals sign and a backslash. The last equals sign is bare and separates
  // the key from its value.
  EXPECT_EQ(t.SetFormat(1, 2, W(u"ja_JP;\\ \\\"\\'\\,\\=\\\\=1;h")), 0);  // every escapable character
  EXPECT_EQ(t.SetFormat(1, 3, W(u"ja_JP;\tAM\x01=1,noequals;h")), 0);     // control characters skipped
}

TEST_F(DateFmtTest, GetDateStrNeedsRoomForTheTerminator) {
  QDateFmtTbl t;
  // The date is ten units long, so size 10 leaves no room for the terminator and 11 is the
  // smallest size that works.
  EXPECT_EQ(Render(t, 0, 1, 10), u"") << "a buffer as long as the text";
  EXPECT_EQ(Render(t, 0, 1, 11), u"2024/03/05");
  uint16_t out[16];
  // Bad indexes, a bad kind and a null buffer all return 0, the same result as an empty entry.
  EXPECT_EQ(t.GetDateStr(0, 0, 0, out, 16), 0);
  EXPECT_EQ(t.GetDateStr(0, 25, 0, out, 16), 0);
  EXPECT_EQ(t.GetDateStr(2, 1, 0, out, 16), 0);
  EXPECT_EQ(t.GetDateStr(0, 1, 0, nullptr, 16), 0);
  // Engine time 0 is the engine's zero time, 2000-01-01 00:00 local time.
  EXPECT_EQ(t.GetDateStr(0, 1, 0, out, 16), 10);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(out)), u"2000/01/01");
}

}  // namespace
