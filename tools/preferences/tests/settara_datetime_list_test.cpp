// The date and time lists: reading, writing whole lists, buttons, keywords and drags.
#include "Settara/SADateTimeList.h"
#include "Settara/SAStrings.h"
#include "Votra/VoPreferences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Every test works in its own directory under /tmp. SetUp points the environment there and drops
// the shared preferences and string tables, a test seeds a key with store, drives an
// SADateTimeList on that key, and reads back with stored what the list wrote.
class DateTimeList : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvsettara-dtlist-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // root is copied from it only after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    setenv("ZORIVANE2_SETTARA_RESOURCES", (std::string(ZV_BINARY_DIR) + "/share/zorivane2/settara").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    fs::create_directories(root + "/run");
    fs::permissions(root + "/run", fs::perms::owner_all);
    // The shared preferences object outlives a test, so it is dropped once the environment points
    // at the new home and before anything reads a key.
    VoPreferences::resetForTesting();
    SAResetStringTables();
  }
  void TearDown() override {
    VoPreferences::resetForTesting();
    fs::remove_all(root);
    // One test also sets ZORIVANE2_DATA_DIR. Clearing it here for all of them keeps that setting
    // out of the next test.
    for (const char *v : {"ZORIVANE2_HOME", "ZORIVANE2_SETTARA_RESOURCES", "XDG_RUNTIME_DIR", "ZORIVANE2_DATA_DIR"})
      unsetenv(v);
  }
  static VoPreferences &prefs() { return *VoPreferences::sharedPreferences(); }
  static std::vector<std::string> stored(const char *key) {
    std::vector<std::string> out;
    const ZvPlistValue *v = prefs().valueForKey(key);
    if (!v || !v->arrayValue()) return {"<none>"};
    for (const auto &e : *v->arrayValue()) out.push_back(e.stringValue() ? *e.stringValue() : "<?>");
    return out;
  }
  static void store(const char *key, const std::vector<std::string> &entries) {
    ZvPlistValue::Array a;
    for (const auto &e : entries) a.push_back(ZvPlistValue::string(e));
    prefs().setValue(key, ZvPlistValue::array(a));
  }
  std::string root;
};

// Never set, a list shows the input method's standard template's entries and writes them,
// so that the engine offers what the panel shows.
TEST_F(DateTimeList, UnsetListTakesTheStandardTemplate) {
  SADateTimeList dates, times;
  dates.setupItemsForKey("convert_dateFormats");
  times.setupItemsForKey("convert_timeFormats");
  EXPECT_EQ(stored("convert_dateFormats"),
            (std::vector<std::string>{"ja_JP@calendar=gregorian;;yyyy'/'MM'/'dd",
                                      "ja_JP@calendar=gregorian;;yyyy'年'MM'月'dd'日（'EEE'）'",
                                      "ja_JP@calendar=japanese;;Gyy'年'M'月'd'日（'EEE'）'"}));
  EXPECT_EQ(stored("convert_timeFormats"),
            (std::vector<std::string>{"ja_JP@calendar=gregorian;;HH':'mm", "ja_JP@calendar=gregorian;;HH'時'mm'分'",
                                      "ja_JP@calendar=gregorian;;aK'時'm'分'"}));
  EXPECT_EQ(dates.formats().size(), 3u);
  // Ten bytes: four digits, a slash, two digits, a slash and two digits, all ASCII.
  EXPECT_EQ(dates.sampleText(0).size(), 10u) << dates.sampleText(0);  // yyyy/MM/dd
  // A list the user emptied stays empty.
  store("convert_timeFormats", {});
  times.setupItemsForKey("convert_timeFormats");
  EXPECT_TRUE(times.formats().empty());
  EXPECT_EQ(stored("convert_timeFormats"), std::vector<std::string>{});
}

// Without the list in the template, nothing is written until the list changes.
TEST_F(DateTimeList, EmptyListWritesNothingUntilChanged) {
  // This directory is never created, so no template is found in it.
  setenv("ZORIVANE2_DATA_DIR", (root + "/data").c_str(), 1);
  SADateTimeList l;
  l.setupItemsForKey("convert_dateFormats");
  EXPECT_TRUE(l.formats().empty());
  EXPECT_EQ(stored("convert_dateFormats"), std::vector<std::string>{"<none>"});
  const SADateTimeFormat start = l.formatForAdd();
  EXPECT_EQ(start.dateFormat(), "yyyy'/'MM'/'dd");
  EXPECT_EQ(start.locale().value_or(""), "ja_JP");
  EXPECT_EQ(start.calendar(), "gregorian");
  // A first argument of 0 leaves the key absent, while 1 commits. Without an edit context the
  // entry is appended and selected.
  l.endEditor(0, &start, std::nullopt);
  EXPECT_EQ(stored("convert_dateFormats"), std::vector<std::string>{"<none>"});
  l.endEditor(1, &start, std::nullopt);
  EXPECT_EQ(stored("convert_dateFormats"), std::vector<std::string>{"ja_JP@calendar=gregorian;;yyyy'/'MM'/'dd"});
  EXPECT_EQ(l.selection(), std::set<size_t>{0});
}

TEST_F(DateTimeList, DragsButtonsAndWholeListWrites) {
  // These entries name no calendar. They keep this short form until the first real write, which
  // rewrites the whole list with "@calendar=gregorian".
  store("convert_timeFormats", {"ja_JP;;H", "ja_JP;;m", "ja_JP;;s"});
  SADateTimeList l;
  l.setupItemsForKey("convert_timeFormats");
  auto patterns = [&] {
    std::vector<std::string> out;
    for (const auto &f : l.formats()) out.push_back(f.dateFormat());
    return out;
  };
  EXPECT_FALSE(l.upEnabled());
  EXPECT_FALSE(l.removeEnabled());
  l.selectRows({0});
  EXPECT_FALSE(l.upEnabled());
  EXPECT_TRUE(l.downEnabled());
  l.up();  // nothing at the top, nothing written
  EXPECT_EQ(stored("convert_timeFormats"), (std::vector<std::string>{"ja_JP;;H", "ja_JP;;m", "ja_JP;;s"}));
  // The second argument is a gap in the list before the move. Gap 1 lies just below row 0, so the
  // row stays where it is: the drop succeeds but nothing is written.
  EXPECT_TRUE(l.drop(0, 1));  // its own place
  EXPECT_EQ(stored("convert_timeFormats"), (std::vector<std::string>{"ja_JP;;H", "ja_JP;;m", "ja_JP;;s"}));

  // Gap 3 lies below the last row. Taking H out first moves that place up by one, so H ends at
  // index 2 and the selection follows it.
  EXPECT_TRUE(l.drop(0, 3));
  EXPECT_EQ(patterns(), (std::vector<std::string>{"m", "s", "H"}));
  EXPECT_EQ(l.selection(), std::set<size_t>{2});
  EXPECT_EQ(stored("convert_timeFormats"),
            (std::vector<std::string>{"ja_JP@calendar=gregorian;;m", "ja_JP@calendar=gregorian;;s",
                                      "ja_JP@calendar=gregorian;;H"}));
  EXPECT_TRUE(l.drop(2, 0));
  EXPECT_EQ(patterns(), (std::vector<std::string>{"H", "m", "s"}));
  EXPECT_EQ(l.selection(), std::set<size_t>{0});
  // Row 5 does not exist in a list of three.
  EXPECT_FALSE(l.drop(5, 0));

  // With two rows selected only the first moves: m goes from 1 to 2, s takes its place, and the
  // selection shrinks to row 2.
  l.selectRows({1, 2});
  l.down();
  EXPECT_EQ(patterns(), (std::vector<std::string>{"H", "s", "m"}));
  EXPECT_EQ(l.selection(), std::set<size_t>{2});
  l.setEnabled(0, false);
  EXPECT_EQ(stored("convert_timeFormats")[0], "ja_JP@calendar=gregorian;Disabled;H");
  l.selectRows({1});
  SADateTimeFormat edited = SADateTimeFormat::withDescription("en_US;;hh");
  // The edit context carries the row being edited, so the new entry replaces row 1 instead of
  // being appended.
  l.endEditor(1, &edited, l.editContext());
  EXPECT_EQ(stored("convert_timeFormats")[1], "en_US@calendar=gregorian;;hh");
  l.remove();
  EXPECT_EQ(patterns(), (std::vector<std::string>{"H", "m"}));
}

TEST_F(DateTimeList, KeywordLines) {
  // The first entry holds both a year and a month, and the month keywords win. The last has only
  // literal text and gets none.
  store("convert_dateFormats", {"ja_JP;;yyyy'年'M'月'", "ja_JP;;EEE", "ja_JP;;yy", "ja_JP;;'x'"});
  SADateTimeList l;
  l.setupItemsForKey("convert_dateFormats");
  EXPECT_EQ(l.keywords(), "");
  const std::string month = SALocalizedString("kDateTime_DateMonthKeywords", {}, "DateTime");
  // If the lookup handed back the key itself, the comparisons below would match without any text
  // having been loaded.
  ASSERT_NE(month, "kDateTime_DateMonthKeywords");
  l.selectRows({0});
  EXPECT_EQ(l.keywords(), month);
  l.selectRows({1});
  EXPECT_EQ(l.keywords(), SALocalizedString("kDateTime_DateDayKeywords", {}, "DateTime"));
  l.selectRows({2});
  EXPECT_EQ(l.keywords(), SALocalizedString("kDateTime_DateYearKeywords", {}, "DateTime"));
  l.selectRows({3});
  EXPECT_EQ(l.keywords(), "");
  store("convert_timeFormats", {"ja_JP;;zzzz", "ja_JP;;a"});
  SADateTimeList t;
  t.setupItemsForKey("convert_timeFormats");
  t.selectRows({0});
  EXPECT_EQ(t.keywords(), "");
  t.selectRows({1});
  EXPECT_EQ(t.keywords(), SALocalizedString("kDateTime_TimeKeywords", {}, "DateTime"));
}

}  // namespace
