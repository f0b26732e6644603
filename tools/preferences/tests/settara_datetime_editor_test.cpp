// The format editor without a screen: OK rule, menus, copy and paste, symbols.
#include "Settara/SADateTimeEditor.h"

#include <gtest/gtest.h>

namespace {

TEST(DateTimeEditor, StartsFromBuiltInAndOkNeedsAField) {
  SADateTimeEditor date(true), time(false);
  date.setup(nullptr);
  EXPECT_EQ(date.format().description(), "ja_JP@calendar=gregorian;;yyyy'/'MM'/'dd");
  time.setup(nullptr);
  EXPECT_EQ(time.format().dateFormat(), "HH':'mm");
  EXPECT_TRUE(date.okEnabled());
  // Holds quoted text and no date field, so OK stays disabled until the pasted "d" adds one.
  const SADateTimeFormat literal = SADateTimeFormat::withDescription("ja_JP;;'abc'' '");
  date.setup(&literal);
  EXPECT_FALSE(date.okEnabled());
  EXPECT_TRUE(date.paste("d", 0));
  EXPECT_TRUE(date.okEnabled());
  EXPECT_EQ(literal.dateFormat(), "'abc'' '");  // the editor worked on a copy
}

TEST(DateTimeEditor, HourMenuAndChoice) {
  const SADateTimeFormat f = SADateTimeFormat::withDescription("ja_JP;;hh:mm");
  SADateTimeEditor e(false);
  e.setup(&f);
  // "hh:mm" splits into tokens hh, ":" and mm, so index 0 is the hour and index 1 the literal.
  const auto menu = e.menuForToken(0);
  std::vector<std::string> titles;
  for (const auto &m : menu) {
    titles.push_back(m.title);
    EXPECT_TRUE(m.rightAligned);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"1-12", "01-12", "0-23", "00-23", "0-11", "00-11", "1-24", "01-24"}));
  EXPECT_TRUE(e.menuForToken(1).empty());  // literal
  // The third menu entry is "0-23", whose tag turns hh into H; the separator comes back quoted.
  e.selectFormat(0, menu[2].tag);
  EXPECT_EQ(e.format().dateFormat(), "H':'mm");
}

TEST(DateTimeEditor, CopyAndPasteWithABlank) {
  const SADateTimeFormat f = SADateTimeFormat::withDescription("ja_JP;;yyyy MM");
  SADateTimeEditor e(true);
  e.setup(&f);
  // The blank is copied as a quoted literal, so the joined text keeps it when pasted into an empty
  // format and yields the same pattern again.
  const auto pieces = e.copyPieces(0, e.format().formatItems().size());
  EXPECT_EQ(pieces, (std::vector<std::string>{"yyyy", "' '", "MM"}));
  const std::string text = SADateTimeEditor::joinPieces(pieces);
  const std::string before = e.format().dateFormat();
  const SADateTimeFormat empty = SADateTimeFormat::withDescription("ja_JP;;");
  e.setup(&empty);
  EXPECT_TRUE(e.paste(text, 0));
  EXPECT_EQ(e.format().dateFormat(), before);
  EXPECT_EQ(before, "yyyy' 'MM");
  // Text with a tab is refused as a whole: "yy" is not inserted and the format stays as it was.
  EXPECT_FALSE(e.paste("yy\tMM", 0));
  EXPECT_EQ(e.format().dateFormat(), before);
}

TEST(DateTimeEditor, SymbolsAndLocale) {
  const SADateTimeFormat f = SADateTimeFormat::withDescription("ja_JP;;aK");
  SADateTimeEditor e(false);
  e.setup(&f);
  EXPECT_TRUE(e.changeAM("朝"));
  // A symbol with a line break is refused and nothing is stored, so the description below lists
  // "AM" only.
  EXPECT_FALSE(e.changePM("a\nb"));
  EXPECT_FALSE(e.format().storedPMSymbol());
  EXPECT_EQ(e.format().description(), "ja_JP@calendar=gregorian;\"AM\"=\"朝\";aK");
  // Changing the locale discards the custom symbol, and AMSymbol() then gives the one of en_US.
  e.setLocale("en_US");
  EXPECT_FALSE(e.format().storedAMSymbol());
  EXPECT_EQ(e.format().AMSymbol(), "AM");
}

}  // namespace
