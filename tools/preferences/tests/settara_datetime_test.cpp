// Date/time format entries: parsing, writing, fields, sample date, and the engine taking
// every written entry.
#include "Settara/SADateTimeFormat.h"

#include "QEL.h"

#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Item = SADateTimeFormatItem;

// Puts fields in brackets so that they cannot be mistaken for literal text: HH:mm gives "[HH]",
// ":", "[mm]".
std::vector<std::string> Tokens(const SADateTimeFormat &f) {
  std::vector<std::string> out;
  for (const auto &t : f.formatItems()) {
    if (const auto *item = std::get_if<Item>(&t))
      out.push_back("[" + item->selectedFormat() + "]");
    else
      out.push_back(std::get<std::string>(t));
  }
  return out;
}

// Local time as ms since 1970 through an independent Gregorian calendar.
double Local(int y, int mo, int d, int h, int mi, int s = 0) {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(icu::Locale("en_US@calendar=gregorian"), st));
  // Clearing first drops the current time the calendar starts with, including the milliseconds,
  // which set does not touch.
  cal->clear();
  // ICU counts months from zero, so December is passed as 11.
  cal->set(y, mo - 1, d, h, mi, s);
  return cal->getTime(st);
}

// Holds an engine context for the tests that check two readers of the entry syntax against each
// other: SADateTimeFormat writes an entry, and Set hands that text to the engine, where status 0
// means it was taken.
class EngineTakes : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = QELCreateContext();
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override { QELDestroyContext(ctx); }
  QELStatus Set(uint16_t kind, const std::string &entry) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(entry);
    // The engine takes UTF-16 with a closing zero. The length is counted in UTF-16 units, not in
    // UTF-8 bytes, and c_str supplies the zero.
    std::u16string s(reinterpret_cast<const char16_t *>(u.getTerminatedBuffer()), static_cast<size_t>(u.length()));
    return QELSetDateFormat(ctx, kind, 1, reinterpret_cast<const QELUniChar *>(s.c_str()));
  }
  QELContext ctx = nullptr;
};

TEST_F(EngineTakes, EntryCasesTable) {
  // One entry as stored, the text description must write for it, its tokens as Tokens shows them,
  // and whether it is enabled.
  struct Case {
    std::string entry;
    std::string written;
    std::vector<std::string> tokens;
    bool enabled;
  };
  // An entry is locale;options;pattern. "Disabled" is matched with its capital, so "disabled" has
  // no effect. Bare, empty, "yes" or "1" it turns the entry off, "NO" or "0" leaves it on, and it
  // is written back as the bare word. Without a second semicolon the bare word is not applied, but
  // "Disabled=1" is. In patterns, '' outside quotes is an apostrophe, and an open quote is closed
  // on writing: a'b becomes a'b'.
  const std::vector<Case> cases = {
      {"ja_JP;;HH:mm", "ja_JP@calendar=gregorian;;HH':'mm", {"[HH]", ":", "[mm]"}, true},
      {"ja_JP@calendar=japanese;;Gyy'年'M'月'd'日（'EEE'）'", "ja_JP@calendar=japanese;;Gyy'年'M'月'd'日（'EEE'）'",
       {"[G]", "[yy]", "年", "[M]", "月", "[d]", "日（", "[EEE]", "）"}, true},
      {"ja_JP;Disabled=NO;H", "ja_JP@calendar=gregorian;;H", {"[H]"}, true},
      {"ja_JP;disabled;H", "ja_JP@calendar=gregorian;;H", {"[H]"}, true},
      {"ja_JP;Disabled=yes;H", "ja_JP@calendar=gregorian;Disabled;H", {"[H]"}, false},
      {"ja_JP;Disabled=1;H", "ja_JP@calendar=gregorian;Disabled;H", {"[H]"}, false},
      {"ja_JP;Disabled=;H", "ja_JP@calendar=gregorian;Disabled;H", {"[H]"}, false},
      {"ja_JP;Disabled;H", "ja_JP@calendar=gregorian;Disabled;H", {"[H]"}, false},
      {"ja_JP;Disabled=0;H", "ja_JP@calendar=gregorian;;H", {"[H]"}, true},
      {"ja_JP;Disabled", "ja_JP@calendar=gregorian;;", {}, true},
      {"ja_JP;Disabled=1", "ja_JP@calendar=gregorian;Disabled;", {}, false},
      {"ja_JP;;''", "ja_JP@calendar=gregorian;;''", {"'"}, true},
      {"ja_JP;;'it''s'h", "ja_JP@calendar=gregorian;;'it''s'h", {"it's", "[h]"}, true},
      {"ja_JP;;''''", "ja_JP@calendar=gregorian;;''''", {"''"}, true},
      {"ja_JP;;a'b", "ja_JP@calendar=gregorian;;a'b'", {"[a]", "b"}, true},
      {"  en_US@calendar=gregorian;\"AM\"=\"am\\\"x\";a", "en_US@calendar=gregorian;\"AM\"=\"am\\\"x\";a", {"[a]"},
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.entry);
    SADateTimeFormat f = SADateTimeFormat::withDescription(c.entry);
    EXPECT_EQ(f.description(), c.written);
    EXPECT_EQ(Tokens(f), c.tokens);
    EXPECT_EQ(f.isEnabled(), c.enabled);
    EXPECT_EQ(Set(0, f.description()), 0);
    // A copy goes through the written form.
    SADateTimeFormat copy = f;
    EXPECT_EQ(copy.description(), c.written);
  }
  SADateTimeFormat j = SADateTimeFormat::withDescription(cases[1].entry);
  EXPECT_EQ(j.explicitCalendar().value_or(""), "japanese");
  SADateTimeFormat hm = SADateTimeFormat::withDescription("ja_JP;;HH:mm");
  // The calendar is explicit only if the entry named one. The gregorian seen in the written form
  // does not count.
  EXPECT_FALSE(hm.explicitCalendar());
  EXPECT_EQ(hm.locale().value_or(""), "ja_JP");
  // HH contributes 0x01 and mm 0x02.
  EXPECT_EQ(hm.formatProperties(), 0x01 | 0x02);
}

TEST_F(EngineTakes, SymbolsAreWrittenSoTheEngineTakesThem) {
  SADateTimeFormat f = SADateTimeFormat::withDescription("ja_JP;;aK'時'");
  // Inside the quoted symbol a quote and a backslash each get a backslash before them, and parsing
  // must remove it again.
  f.setAMSymbol("午\"前\\");
  EXPECT_EQ(f.description(), "ja_JP@calendar=gregorian;\"AM\"=\"午\\\"前\\\\\";aK'時'");
  SADateTimeFormat back = SADateTimeFormat::withDescription(f.description());
  EXPECT_EQ(back.storedAMSymbol().value_or("-"), "午\"前\\");
  EXPECT_FALSE(back.storedPMSymbol());
  EXPECT_EQ(Set(1, f.description()), 0);
  // Commas, equals signs and single quotes also have a role in the entry syntax, so they must
  // survive inside a quoted symbol.
  f.setPMSymbol("p,m='x'");
  EXPECT_EQ(Set(1, f.description()), 0);
  EXPECT_EQ(SADateTimeFormat::withDescription(f.description()).storedPMSymbol().value_or(""), "p,m='x'");
  for (const auto &d : SADateTimeFormat::defaultDateFormats())
    EXPECT_EQ(Set(0, SADateTimeFormat::withDescription(d).description()), 0) << d;
  for (const auto &d : SADateTimeFormat::defaultTimeFormats())
    EXPECT_EQ(Set(1, SADateTimeFormat::withDescription(d).description()), 0) << d;

  // Symbols the engine would refuse are not accepted.
  EXPECT_FALSE(f.acceptsSymbol(true, std::string("a\tb")));
  // The limit lies between 200 and 240 characters. The engine calls below confirm both sides of
  // it.
  EXPECT_FALSE(f.acceptsSymbol(true, std::string(240, 'x')));
  EXPECT_TRUE(f.acceptsSymbol(true, std::string(200, 'x')));
  // A copy takes the long symbols, so f keeps the accepted ones. The PM symbol set above goes
  // along with it.
  SADateTimeFormat probe = f;
  probe.setAMSymbol(std::string(200, 'x'));
  EXPECT_EQ(Set(1, probe.description()), 0);
  probe.setAMSymbol(std::string(240, 'x'));
  EXPECT_NE(Set(1, probe.description()), 0);  // what acceptsSymbol guards against
}

TEST(SADateTimeFormat, LocaleChangeClearsSymbols) {
  SADateTimeFormat f = SADateTimeFormat::withDescription("ja_JP;\"AM\"=\"x\",\"PM\"=\"y\";a");
  EXPECT_EQ(f.AMSymbol(), "x");
  f.setLocale("ja_JP");  // equal: nothing changes
  EXPECT_EQ(f.storedPMSymbol().value_or(""), "y");
  // Symbols belong to the locale they were entered for. A different locale drops both, and
  // AMSymbol falls back to that locale's own text.
  f.setLocale("en_US");
  EXPECT_FALSE(f.storedAMSymbol());
  EXPECT_FALSE(f.storedPMSymbol());
  EXPECT_EQ(f.AMSymbol(), "AM");
  EXPECT_EQ(f.description(), "en_US@calendar=gregorian;;a");
}

TEST(SADateTimeFormat, EmptyLocaleKeepsOriginalAndNoPattern) {
  // Without a locale nothing is parsed out, yet the text comes back unchanged, so rewriting a list
  // does not lose the entry.
  SADateTimeFormat f = SADateTimeFormat::withDescription(";Disabled;yyyy");
  EXPECT_FALSE(f.locale());
  EXPECT_TRUE(f.formatItems().empty());
  EXPECT_EQ(f.description(), ";Disabled;yyyy");
  // With a single semicolon the second part holds the symbols and the pattern is missing, which
  // leaves no items, no property bits and an empty sample.
  SADateTimeFormat g = SADateTimeFormat::withDescription("ja_JP;\"AM\"=\"x\"");
  EXPECT_EQ(g.storedAMSymbol().value_or(""), "x");
  EXPECT_TRUE(g.formatItems().empty());
  EXPECT_EQ(g.formatProperties(), 0);
  EXPECT_EQ(g.sampleString(), "");
  SADateTimeFormat h = SADateTimeFormat::withDescription("ja_JP;;   ");
  EXPECT_TRUE(h.formatItems().empty());
}

TEST(SADateTimeFormatItem, AlternativesSelectionAndProperties) {
  Item y("y");
  EXPECT_EQ(y.formats(), (std::vector<std::string>{"yy", "yyyy"}));
  // A lone "y" is valid but is not one of the offered alternatives, so no index matches it.
  EXPECT_EQ(y.selectedIndex(), Item::NotFound);
  // Only indexes 0 and 1 exist, so 5 leaves the field as it was.
  y.selectAtIndex(5);
  EXPECT_EQ(y.selectedFormat(), "y");
  y.selectAtIndex(1);
  EXPECT_EQ(y.selectedFormat(), "yyyy");
  EXPECT_EQ(y.selectedIndex(), 1u);
  EXPECT_EQ(Item("EEEEE").selectedIndex(), Item::NotFound);
  EXPECT_TRUE(Item("u").formats().empty());

  Item hh("hh");
  EXPECT_EQ(hh.selectedIndex(), 1u);
  std::vector<std::string> titles;
  for (const auto &alt : hh.formats()) {
    titles.push_back(Item::menuFormatForFormat(alt));
    EXPECT_TRUE(Item::menuAlignmentRightForFormat(alt));
  }
  // The quotes make each title literal text, so a range such as 1-12 is shown as it stands and not
  // formatted as a pattern.
  EXPECT_EQ(titles, (std::vector<std::string>{"'1-12'", "'01-12'", "'0-23'", "'00-23'", "'0-11'", "'00-11'",
                                              "'1-24'", "'01-24'"}));
  hh.selectAtIndex(2);
  EXPECT_EQ(hh.selectedFormat(), "H");
  EXPECT_FALSE(Item::menuAlignmentRightForFormat("MM"));
  EXPECT_EQ(Item::menuFormatForFormat("MMM"), "MMM");

  // Date and time fields share the same five bits: G and H both give 0x01. A value therefore has
  // to be read together with the kind of format it came from.
  struct P {
    const char *pattern;
    uint16_t bits;
  } props[] = {{"G", 0x01}, {"yy", 0x02}, {"MM", 0x04}, {"d", 0x08}, {"EEE", 0x10},
               {"H", 0x01}, {"mm", 0x02}, {"ss", 0x04}, {"a", 0x08}, {"zzzz", 0x10}, {"S", 0}};
  for (const auto &p : props) EXPECT_EQ(Item(p.pattern).formatProperties(), p.bits) << p.pattern;
  SADateTimeFormat lit = SADateTimeFormat::withDescription("ja_JP;;'abc'");
  EXPECT_EQ(lit.formatProperties(), 0);
}

TEST(SADateTimeFormat, SampleDateFromInjectedClock) {
  SADateTimeFormat::setClock([] { return Local(2026, 12, 25, 14, 37, 42); });
  // 25 December becomes 1 September of the same year, with the hour and minute kept and the
  // seconds set to zero. The 7 March clock below keeps its day and loses only its 59 seconds.
  EXPECT_EQ(SADateTimeFormat::sampleDate(), Local(2026, 9, 1, 14, 37, 0));
  SADateTimeFormat::setClock([] { return Local(2026, 3, 7, 8, 5, 59); });
  EXPECT_EQ(SADateTimeFormat::sampleDate(), Local(2026, 3, 7, 8, 5, 0));
  SADateTimeFormat f = SADateTimeFormat::withDescription("en_US@calendar=gregorian;;yyyy/MM/dd HH:mm");
  EXPECT_EQ(f.sampleString(), "2026/03/07 08:05");
  // The clock is shared by all formats, so the fixed one is taken out before other tests run.
  SADateTimeFormat::setClock(nullptr);
}

}  // namespace
