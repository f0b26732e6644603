// Shared set-up of the search tests: a private home and data folder, an injected clock
// (a fixed local noon) and a small set of records around it.
#ifndef LX_SEARCH_FIXTURE_H
#define LX_SEARCH_FIXTURE_H

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LXFilter.h"
#include "LXRecordTable.h"
#include "LXRule.h"
#include "Votra/VoPreferences.h"
#include "ZvRunLoop.h"
#include "lx_testutil.h"

namespace lxsearch {

constexpr double kUnixTo2001 = 978307200.0;

// Local time of a calendar day as seconds since 2001, through mktime (not ICU).
inline double localTime(int year, int month, int day, int hour, int minute = 0) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return static_cast<double>(mktime(&t)) - kUnixTo2001;
}

// "Now": 2026-06-15 12:00 local.
inline double kNow() { return localTime(2026, 6, 15, 12); }

inline LXRecord record(uint16_t type, const std::u16string &yomi, const std::u16string &hyoki,
                       const std::u16string &hinshi, double when) {
  LXRecord r(type, yomi, hyoki, hinshi);
  r.setTime(LXFormatRecordTime(when));
  return r;
}

// かき 今日 / すいか 5日前 / はしる 2日前 / かく 10日前 / かさ (尤度) 今日 / から (基→追) 昨日
inline std::vector<LXRecord> fixtureRecords() {
  return {record(1, u"かき", u"柿", u"名詞", localTime(2026, 6, 15, 10)),
          record(1, u"すいか", u"西瓜", u"名詞", localTime(2026, 6, 10, 9)),
          record(4, u"はしる", u"走る", u"ラ行五段", localTime(2026, 6, 13, 8)),
          record(2, u"かく", u"書く", u"カ行五段", localTime(2026, 6, 5, 8)),
          record(0x40, u"かさ", u"傘", u"名詞", localTime(2026, 6, 15, 9)),
          record(0x10, u"から", u"空", u"名詞", localTime(2026, 6, 14, 23, 30))};
}

inline std::vector<std::u16string> yomis(const std::vector<LXRecord> &records, const std::optional<ZvPredicate> &p) {
  std::vector<std::u16string> out;
  for (const auto &r : records)
    if (!p || p->evaluate(LXRecordPredicateObject(r), &LXPredicateFunctions())) out.push_back(r.yomi());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::u16string> sorted(std::vector<std::u16string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VoPreferences::resetForTesting();
    LXFilterList::resetForTesting();
    LXRecordTable::resetForTesting();
    LXRuleSetClockForTesting([this] { return now; });
  }
  void TearDown() override {
    LXRuleSetClockForTesting(nullptr);
    LXFilterList::resetForTesting();
    LXRecordTable::resetForTesting();
    VoPreferences::resetForTesting();
  }

  // A stored row: criteria and display values.
  static ZvPlistValue storedRow(std::vector<ZvPlistValue> criteria, std::vector<ZvPlistValue> values, int type = 0) {
    ZvPlistValue d = ZvPlistValue::dictionary();
    d.set("rowType", ZvPlistValue::integer(type));
    d.set("criteria", ZvPlistValue::array(std::move(criteria)));
    d.set("displayValues", ZvPlistValue::array(std::move(values)));
    d.set("subrows", ZvPlistValue::array());
    return d;
  }
  static ZvPlistValue S(const std::string &s) { return ZvPlistValue::string(s); }
  static ZvPlistValue I(int64_t n) { return ZvPlistValue::integer(n); }

  lxtest::TempDir home;
  double now = kNow();
};

}  // namespace lxsearch

#endif
