// Records, error texts and sync records.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "LXError.h"
#include "LXRecord.h"
#include "VoSyncRecord.h"
#include "lx_testutil.h"

namespace {

using lxtest::TempDir;

class Records : public ::testing::Test {
 protected:
  TempDir m_dir;
};

// Reading and writing are fixed, so records from here differ only by type and label until a test
// sets more.
LXRecord Rec(uint16_t type, std::u16string label) { return LXRecord(type, u"よみ", u"表記", std::move(label)); }

// Type 8 shows the suppression word in brackets and type 2 without them, with the part of speech
// added unless it is 名詞. The actual value falls back to 名詞 for a label that opens with a bracket,
// even an unclosed one, and for the bare suppression word; an empty label stays empty.
TEST_F(Records, DisplayAndActualPartOfSpeech) {
  struct Case {
    uint16_t type;
    std::u16string label, display, actual;
  } cases[] = {
      {8, u"名詞", u"【抑制語】", u"名詞"},
      {8, u"動詞", u"【抑制語：動詞】", u"動詞"},
      {2, u"【名詞】", u"抑制語", u"名詞"},
      {2, u"カ行五段", u"抑制語：カ行五段", u"カ行五段"},
      {2, u"抑制語", u"抑制語", u"名詞"},
      {8, u"【抑制語】", u"【抑制語】", u"名詞"},
      {4, u"【自動】", u"【自動】", u"名詞"},
      {1, u"【名詞", u"【名詞", u"名詞"},
      {1, u"固有名詞", u"固有名詞", u"固有名詞"},
      {1, u"", u"", u""},
  };
  for (const Case &c : cases) {
    LXRecord r = Rec(c.type, c.label);
    EXPECT_EQ(r.displayHinshi(), c.display) << c.type;
    EXPECT_EQ(r.actualHinshi(), c.actual) << c.type;
  }
}

// Types 1 and 2 are user records, 4 and 8 automatic, 512 and 1024 system; of these, 2 and 8 also
// mark deletion. Types 16 and 256 belong to no group and cannot be edited.
TEST_F(Records, KindTestsFollowTheTypeBits) {
  struct Case {
    uint16_t type;
    bool user, automatic, system, del, editable;
  } cases[] = {{1, 1, 0, 0, 0, 1},   {2, 1, 0, 0, 1, 1},   {4, 0, 1, 0, 0, 1},   {8, 0, 1, 0, 1, 1},
               {16, 0, 0, 0, 0, 0},  {256, 0, 0, 0, 0, 0}, {512, 0, 0, 1, 0, 1}, {1024, 0, 0, 1, 0, 1}};
  for (const Case &c : cases) {
    LXRecord r = Rec(c.type, u"名詞");
    EXPECT_EQ(r.isUserRecord(), c.user) << c.type;
    EXPECT_EQ(r.isAutoRecord(), c.automatic) << c.type;
    EXPECT_EQ(r.isSystemRecord(), c.system) << c.type;
    EXPECT_EQ(r.isDeleteRecord(), c.del) << c.type;
    EXPECT_EQ(r.isEditable(), c.editable) << c.type;
  }
  EXPECT_EQ(LXRecord().type(), 0);
}

TEST_F(Records, GlyphCharacterNeedsAllFourUnits) {
  // CID 14000: U+F0000 + 14000 = U+F36B0 -> DB8D DEB0, then U+EC000 -> DB70 DC00.
  const std::u16string glyph = u"\xDB8D\xDEB0\xDB70\xDC00";
  LXRecord r = Rec(1, u"名詞");
  r.setHyoki(u"辻" + glyph);
  EXPECT_TRUE(r.hasGlyphCharacter());
  // Dropping the last unit leaves a high surrogate without its partner, which must not pass as a
  // glyph.
  r.setHyoki(u"辻" + glyph.substr(0, 3));
  EXPECT_FALSE(r.hasGlyphCharacter());
  r.setHyoki(u"\xDBC0\xDC00\xDB70\xDC00");  // plane 16 counts too
  EXPECT_TRUE(r.hasGlyphCharacter());
}

TEST_F(Records, EqualityAndCompleteEquality) {
  LXRecord a = Rec(1, u"名詞"), b = Rec(1, u"名詞");
  a.setComment(u"one");
  b.setComment(u"two");
  // The comment counts only in the complete comparison.
  EXPECT_TRUE(a.isEqualToRecord(b));
  EXPECT_FALSE(a.isCompleteEqual(b));
  b.setComment(std::nullopt);
  a.setComment(u"");
  EXPECT_TRUE(a.isCompleteEqual(b));  // missing and empty comments are equal
  // For type 128 the time is part of plain equality, so two uses one second apart stay separate
  // records.
  LXRecord u1 = Rec(128, u"【用例】"), u2 = Rec(128, u"【用例】");
  u1.setTime(u"20240101000000");
  u2.setTime(u"20240101000001");
  EXPECT_FALSE(u1.isEqualToRecord(u2));
}

TEST_F(Records, ArchiveRoundTripKeepsEveryField) {
  LXRecord r(1, u"かき", u"柿", u"名詞");
  r.setComment(u"秋");
  r.setTime(u"20240229235959");
  r.setStatus(222);
  r.setIndex(7);
  auto back = LXRecord::unarchive(r.archive());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isCompleteEqual(r));
  // These fields are checked by themselves too, so the result does not rest on which fields
  // isCompleteEqual compares.
  EXPECT_EQ(back->type(), 1);
  EXPECT_EQ(back->status(), 222);
  EXPECT_EQ(back->index(), 7u);
  auto list = LXRecord::unarchiveRecords(LXRecord::archiveRecords({r, Rec(2, u"名詞")}));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_TRUE((*list)[1].isCompleteEqual(Rec(2, u"名詞")));
  // Bytes that are no archive give an empty result.
  EXPECT_FALSE(LXRecord::unarchive({1, 2, 3}));
}

// Switches the time zone of the whole process for the object's lifetime and puts the old one back,
// so later tests are not affected. It must be created before any Ref call or date conversion that
// should use the zone.
class TZ {
 public:
  explicit TZ(const char *zone) {
    const char *old = getenv("TZ");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (old) m_old = old;
    m_had = old != nullptr;
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed variable; the destructor does the same after
    // restoring it.
    tzset();
  }
  ~TZ() {
    if (m_had) setenv("TZ", m_old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string m_old;
  // Tells an unset variable from an empty one, since the two can select different zones and must
  // be restored differently.
  bool m_had = false;
};

// Turns a local wall clock time into seconds on the scale the records use, in the zone set at the
// time of the call. Under Asia/Tokyo, Ref(2001, 1, 1, 9, 0, 0) is 0.0.
double Ref(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Lets mktime work out whether summer time applies; zero would put summer dates an hour off in
  // zones that have it.
  tm.tm_isdst = -1;
  return static_cast<double>(mktime(&tm)) - 978307200.0;
}

TEST_F(Records, DatesFormatInLocalTime) {
  TZ tz("Asia/Tokyo");
  LXRecord r = Rec(1, u"名詞");
  r.setTime(u"20240229235959");
  EXPECT_EQ(r.dateObj(), Ref(2024, 2, 29, 23, 59, 59));
  // Far from that day: the numeric format.
  EXPECT_EQ(LXDateTransformer(u"20240229235959", Ref(2025, 6, 1, 12, 0, 0)), u"2024/02/29 23:59");
  EXPECT_EQ(LXDateTransformer(u"20240229235959", Ref(2024, 2, 29, 23, 59, 59)), u"今日 23:59");
  // Yesterday goes by calendar day, not by 24 hours: barely half an hour lies between the two
  // times.
  EXPECT_EQ(LXDateTransformer(u"20240229235959", Ref(2024, 3, 1, 0, 30, 0)), u"昨日 23:59");
  // Text that is no full, real date comes back unchanged: this one has 13 digits, the next names
  // 30 February.
  EXPECT_EQ(LXDateTransformer(u"2024022923595", Ref(2025, 1, 1, 0, 0, 0)), u"2024022923595");
  EXPECT_EQ(LXDateTransformer(u"20240230120000", Ref(2025, 1, 1, 0, 0, 0)), u"20240230120000");
  r.setTime(u"20240230120000");
  // A date that does not exist and a missing time both give the distant past, so callers get a
  // value they can still compare.
  EXPECT_EQ(r.dateObj(), kLXDistantPast);
  r.setTime(std::nullopt);
  EXPECT_EQ(r.dateObj(), kLXDistantPast);
}

TEST_F(Records, YesterdayJustAfterMidnight) {
  TZ tz("Asia/Tokyo");
  // The current time is passed in, so the result does not depend on when the test runs. The day
  // before is 29 February, which also crosses a month end.
  const double now = Ref(2024, 3, 1, 0, 30, 0);
  LXRecord r = Rec(1, u"名詞");
  r.setTime(u"20240229080000");
  EXPECT_TRUE(r.isOnTheDay("yesterday", now));
  EXPECT_FALSE(r.isOnTheDay("today", now));
  r.setTime(u"20240301000100");
  EXPECT_TRUE(r.isOnTheDay("today", now));
  EXPECT_FALSE(r.isOnTheDay("tomorrow", now));
}

TEST_F(Records, SearchKeys) {
  LXRecord r(8, u"よみ", u"表記", u"動詞");
  r.setComment(u"メモ");
  // The label is searchable as displayed, without its brackets, and as the bare suppression word.
  // The order counts, since the vectors are compared whole.
  std::vector<std::u16string> expected = {u"よみ", u"表記", u"【抑制語：動詞】", u"抑制語：動詞", u"抑制語", u"メモ"};
  EXPECT_EQ(r.userSearchKeys(), expected);
}

// Records made by a pool equal those made one by one, and stay whole as values: copies
// outlive the pool and the records they came from, across slabs of every size, and a change
// to one leaves its copy.
TEST_F(Records, PooledRecordsAreValuesLikeAnyOther) {
  std::vector<LXRecord> kept;
  {
    LXRecordPool pool;
    std::vector<LXRecord> made;
    for (int i = 0; i < 40000; ++i) {  // past the first few megabytes of slabs
      const std::u16string n = LXUTF16(std::to_string(i));
      // Cycles through no comment, an empty one and a real one: records 0, 1 and 2 get none, ""
      // and 注2.
      const std::optional<std::u16string> comment =
          i % 3 == 0 ? std::nullopt : std::optional<std::u16string>(i % 3 == 1 ? u"" : u"注" + n);
      LXRecord r = pool.make(static_cast<uint16_t>(i % 2 ? 1 : 1024), u"かき" + n, u"柿" + n, u"名詞",
                             u"20260601120000", comment);
      LXRecord one(static_cast<uint16_t>(i % 2 ? 1 : 1024), (u"かき" + n).c_str(), (u"柿" + n).c_str(), u"名詞",
                   u"20260601120000", comment ? comment->c_str() : nullptr);
      ASSERT_TRUE(r.isCompleteEqual(one)) << i;
      // Complete equality treats missing and empty comments alike, so this separate check is what
      // shows that the pool keeps them apart.
      ASSERT_EQ(r.valueForKey("comment"), comment) << i;
      ASSERT_EQ(r.valueForKey("type"), i % 2 ? u"1" : u"1024") << i;
      made.push_back(std::move(r));
    }
    ASSERT_TRUE(made[123].foldedKeysContain(LXRecord::SearchKeys::Hyoki, u"柿123"));
    // Takes indexes 0, 997 and so on up to 39880, which makes 41 copies. Pool and originals are
    // gone when the block closes, before the copies are read.
    for (size_t i = 0; i < made.size(); i += 997) kept.push_back(made[i]);
    // Done after kept[0] was copied, so the copy must still hold the old reading.
    made[0].setYomi(u"なし");
    EXPECT_EQ(kept[0].yomi(), u"かき0");
  }
  ASSERT_EQ(kept.size(), 41u);
  for (size_t k = 0; k < kept.size(); ++k) {
    const std::u16string n = LXUTF16(std::to_string(k * 997));
    EXPECT_EQ(kept[k].yomi(), u"かき" + n);
    EXPECT_EQ(kept[k].hyoki(), u"柿" + n);
    EXPECT_EQ(kept[k].time(), u"20260601120000");
  }
  kept[1].setComment(u"新");
  EXPECT_EQ(kept[1].comment(), u"新");
}

// Copies share their fields: changing one changes neither the other's fields nor what a
// search finds in it, and a type text keeps its digits' value.
TEST_F(Records, ACopyChangesAlone) {
  LXRecord a(1, u"かき", u"柿", u"名詞");
  a.setComment(u"秋");
  a.setStatus(5000);
  using Keys = LXRecord::SearchKeys;
  ASSERT_TRUE(a.foldedKeysContain(Keys::Yomi, u"かき"));  // folded before the copy, shared with it
  LXRecord b = a;
  b.setYomi(u"なし");
  // The number is read from the leading digits, giving type 2, while valueForKey still returns the
  // full text.
  b.setValueForKey("type", u"2x");
  b.setComment(std::nullopt);
  b.setStatus(0);
  EXPECT_EQ(a.yomi(), u"かき");
  EXPECT_EQ(a.type(), 1);
  EXPECT_EQ(a.valueForKey("comment"), u"秋");
  EXPECT_EQ(a.status(), 5000);
  EXPECT_TRUE(a.foldedKeysContain(Keys::Yomi, u"かき"));
  EXPECT_TRUE(a.foldedKeysContain(Keys::Comment, u"秋"));
  EXPECT_EQ(b.yomi(), u"なし");
  EXPECT_EQ(b.type(), 2);
  EXPECT_EQ(b.valueForKey("type"), u"2x");
  EXPECT_EQ(b.valueForKey("comment"), std::nullopt);
  // The folded keys shared with a must not be used for b once its reading has changed, or the old
  // reading would still be found.
  EXPECT_FALSE(b.foldedKeysContain(Keys::User, u"かき"));
  EXPECT_TRUE(b.foldedKeysContain(Keys::Yomi, u"なし"));
  EXPECT_TRUE(b.foldedKeysContain(Keys::Hinshi, u"抑制語"));  // type 2 now: a suppression word
  // A missing comment does not match even the empty text.
  EXPECT_FALSE(b.foldedKeysContain(Keys::Comment, u""));
  LXRecord c = std::move(b);
  EXPECT_EQ(c.yomi(), u"なし");
  // Assigns over a record that already has its own fields, which must all be replaced by those of
  // a.
  c = a;
  EXPECT_TRUE(c.isCompleteEqual(a));
  LXRecord empty;
  EXPECT_EQ(empty.valueForKey("yomi"), std::nullopt);
  EXPECT_EQ(empty.type(), 0);
  // The largest 16-bit value must not turn negative or be cut when written as text.
  empty.setType(65535);
  EXPECT_EQ(empty.valueForKey("type"), u"65535");
}

// The registration time read as the ICU formatter of the pattern reads it, in zones with
// and without summer time, on and next to their changes, and texts no calendar has.
TEST_F(Records, RecordTimesReadAsTheFormatterReadsThem) {
  // Gives the reference answer on the same scale as Ref, or nothing when ICU refuses the text.
  auto icuParse = [](const std::u16string &text) -> std::optional<double> {
    UErrorCode err = U_ZERO_ERROR;
    icu::SimpleDateFormat f(icu::UnicodeString("yyyyMMddHHmmss"), icu::Locale("ja_JP@calendar=gregorian"), err);
    if (U_FAILURE(err)) return std::nullopt;
    // A lenient formatter would roll 30 February over to 1 March instead of refusing it.
    f.setLenient(false);
    // Detects the zone anew from the host, where ICU's default zone is cached and could still be
    // the one from an earlier pass of the loop.
    f.adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    UDate d = f.parse(icu::UnicodeString(reinterpret_cast<const UChar *>(text.data()), static_cast<int32_t>(text.size())), err);
    if (U_FAILURE(err)) return std::nullopt;
    // ICU dates count milliseconds, so they are scaled to seconds before the shift.
    return d / 1000.0 - 978307200.0;
  };
  const char *zones[] = {"Asia/Tokyo", "Europe/Berlin", "America/New_York", "UTC"};
  // 2038-01-19 03:14:08 in UTC is the first second that does not fit a signed 32-bit count. The
  // last texts have a wrong day, month, time or character.
  const std::u16string texts[] = {
      u"20240229235959", u"20240101000000", u"19991231235959", u"20380119031408", u"20500615120000",
      u"20240331023000",  // Berlin: the hour skipped in spring
      u"20241027023000",  // Berlin: the hour that comes twice in autumn
      u"20240330023000", u"20240310023000", u"20241103013000",  // next to changes; New York's
      u"15000101000000",  // before the Gregorian calendar
      u"20240230120000", u"20241301000000", u"20240101246000", u"2024010100000x",
  };
  for (const char *zone : zones) {
    TZ tz(zone);
    // Two empty results count as agreement, so refused texts are covered as well. A new TZ for
    // each zone comes first, because both parsers read the process zone.
    for (const std::u16string &t : texts) EXPECT_EQ(LXParseRecordTime(t), icuParse(t)) << zone << " " << LXUTF8(t);
  }
}

TEST_F(Records, ErrorTexts) {
  LXError unknown(12345);
  // A status without an entry gets a general title, its number in the message and no default
  // button.
  EXPECT_EQ(unknown.title(), u"Unexpected error is occured");
  EXPECT_EQ(unknown.message(), u"status = 12345");
  EXPECT_FALSE(unknown.defaultButton());
  LXError minus(-3);  // looked up as "-3"
  ASSERT_TRUE(minus.title());
  EXPECT_NE(*minus.title(), u"Unexpected error is occured");
  LXError warning(6000);
  EXPECT_TRUE(warning.defaultButton());
  EXPECT_TRUE(warning.alternateButton());
  // Checks that these have entries of their own, since a missing one would silently show the
  // general title.
  for (int32_t s : {222, 227, 5000, 5015, 5013}) EXPECT_NE(LXError(s).title(), u"Unexpected error is occured") << s;
  EXPECT_EQ(LXError(5).compare(LXError(7)), -1);
  EXPECT_EQ(LXError(7).compare(LXError(7)), 0);
  // A hundred lookups, with those above, must share one load of the table.
  for (int i = 0; i < 100; ++i) (void)LXError::errorForStatus(i);
  EXPECT_EQ(LXError::tableLoadCount(), 1);
}

TEST_F(Records, EngineTimeCountsFromLocalMidnight2000) {
  TZ tz("America/New_York");
  const double registered = Ref(2000, 1, 1, 0, 0, 10);
  EXPECT_EQ(registered - VoSyncRecord::zeroPoint(), 10.0);
  EXPECT_EQ(VoSyncRecord::QELTimeFromTimeIntervalSinceReferenceDate(registered), 10u);
  EXPECT_EQ(VoSyncRecord::timeIntervalSinceRefarenceDateFromQELTime(10), registered);
  // In this zone registered is -31604390 and the zero point -31604400, so the difference is 10.9
  // and gives 10. Cutting the fraction toward zero before subtracting would give 11.
  EXPECT_EQ(VoSyncRecord::QELTimeFromTimeIntervalSinceReferenceDate(registered + 0.9), 10u);
}

TEST_F(Records, SyncRecordsFromLocalChanges) {
  auto entry = [](ZvPlistValue op) {
    ZvPlistValue e = ZvPlistValue::dictionary();
    e.set("type", ZvPlistValue::integer(1));
    e.set("yomi", ZvPlistValue::string("かき"));
    e.set("hyoki", ZvPlistValue::string("柿"));
    e.set("hinshi", ZvPlistValue::string("名詞"));
    e.set("datetime", ZvPlistValue::date(100));
    // A null argument leaves the key out altogether, which is the case of a change without an
    // operation.
    if (!op.isNull()) e.set("operation", op);
    return e;
  };
  // Operation 1 gives status 1; operation 2 and a missing operation both give 0. The second
  // argument becomes the timestamp.
  EXPECT_EQ(VoSyncRecord::recordWithLocalChange(entry(ZvPlistValue::integer(1)), 5).status, 1u);
  EXPECT_EQ(VoSyncRecord::recordWithLocalChange(entry(ZvPlistValue::integer(2)), 5).status, 0u);
  VoSyncRecord a = VoSyncRecord::recordWithLocalChange(entry(ZvPlistValue()), 5);
  EXPECT_EQ(a.status, 0u);
  EXPECT_EQ(a.datetime, 100);
  EXPECT_EQ(a.timestamp, 5);
  VoSyncRecord b = a;
  b.comment = u"x";
  // The comment stays out of both equality and hash, so records that differ only there meet in a
  // hashed container.
  EXPECT_TRUE(a.isEqual(b));
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(a.isEqualCompletely(b));
  EXPECT_EQ(a.comare(b), -1);  // no comment first
  EXPECT_EQ(b.comare(a), 1);
  VoSyncRecord c = a;
  c.hyoki = u"牡蠣";
  // The expected sign comes from comparing the same strings by code unit: 柿 is U+67FF and 牡 is
  // U+7261, so it is -1.
  EXPECT_EQ(a.comare(c), u"柿" < std::u16string(u"牡蠣") ? -1 : 1);
  VoSyncRecord later = a;
  later.datetime = 200;
  later.timestamp = 9;
  // With the same content the older record sorts first, and swapping the two must flip the sign.
  EXPECT_EQ(a.comare(later), -1);
  EXPECT_EQ(later.comare(a), 1);
}

}  // namespace
