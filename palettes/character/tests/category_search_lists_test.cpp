// The generated category lists of the palette bundle.
#include <gtest/gtest.h>

#include "ZvBundle.h"
#include "ZvPlist.h"

#include <fstream>
#include <iterator>
#include <map>

#include <unistd.h>

namespace category_lists_test {

// Ends in a slash, so callers append a bare file name.
std::string Resources() { return std::string(ZV_BINARY_DIR) + "/share/zorivane2/Tilehost/PlugIns/Glyphwell.palette/Resources/"; }

// Finds a category by its second name; the first is the Japanese one, as the arrows case shows.
// Entries with a single name are passed over. The result points into the list, so the list must
// outlive it.
const ZvPlistValue *Named(const ZvPlistValue &list, const std::string &english) {
  for (const ZvPlistValue &c : *list.arrayValue()) {
    const auto &names = *c.get("Names")->arrayValue();
    if (names.size() > 1 && *names[1].stringValue() == english) return &c;
  }
  return nullptr;
}

// Looks for a whole member string, going down into titled groups through their own Characters.
// Equality is exact, so ☺ and ☺ followed by U+FE0F are different members. Members that are neither
// strings nor dictionaries are ignored.
bool Holds(const ZvPlistValue &members, const std::string &s) {
  for (const ZvPlistValue &m : *members.arrayValue()) {
    if (m.stringValue() && *m.stringValue() == s) return true;
    if (m.dictionaryValue() && Holds(*m.get("Characters"), s)) return true;
  }
  return false;
}

TEST(CategoryLists, BlocksWithTitledGroups) {
  ZvPlistValue list;
  // The lists are build products, so their absence skips the test, whereas a list that exists but
  // cannot be parsed fails it.
  if (access((Resources() + "Category.plist").c_str(), R_OK) != 0) GTEST_SKIP() << "lists not generated";
  ASSERT_TRUE(ZvPlistReadFile(Resources() + "Category.plist", &list));
  const ZvPlistValue *arrows = Named(list, "Arrows");
  // ASSERT rather than EXPECT, because the lines below dereference the pointer.
  ASSERT_TRUE(arrows);
  EXPECT_EQ(*arrows->get("Names")->arrayValue()->front().stringValue(), "矢印");
  const ZvPlistValue &first = arrows->get("Characters")->arrayValue()->front();
  ASSERT_TRUE(first.dictionaryValue());  // the block opens with the subheader "Simple arrows"
  EXPECT_EQ(*first.get("GroupName")->stringValue(), "Simple arrows");
  EXPECT_EQ(*first.get("Characters")->arrayValue()->front().stringValue(), "←");
  // The category's symbol is the same arrow that opens its first group.
  EXPECT_EQ(*arrows->get("Symbol")->stringValue(), "←");
  const ZvPlistValue *units = Named(list, "CJK Compatibility");
  ASSERT_TRUE(units);
  EXPECT_TRUE(Holds(*units->get("Characters"), "㌔"));
  const ZvPlistValue *greek = Named(list, "Greek and Coptic");
  ASSERT_TRUE(greek);
  EXPECT_TRUE(Holds(*greek->get("Characters"), "α"));
  // U+0378 lies inside the block's range, so this shows that the list leaves out gaps and doesn't
  // merely count through the block.
  EXPECT_FALSE(Holds(*greek->get("Characters"), "\u0378"));  // unassigned
}

TEST(CategoryLists, EmojiGroupsWithoutTones) {
  ZvPlistValue list;
  if (access((Resources() + "Emoji.plist").c_str(), R_OK) != 0) GTEST_SKIP() << "lists not generated";
  ASSERT_TRUE(ZvPlistReadFile(Resources() + "Emoji.plist", &list));
  // The count is asserted so that a group added to or lost from the list is noticed, and the next
  // line confirms which one is left out.
  ASSERT_EQ(list.arrayValue()->size(), 9u);  // ten groups but Component
  EXPECT_FALSE(Named(list, "Component"));
  const ZvPlistValue *smileys = Named(list, "Smileys & Emotion");
  ASSERT_TRUE(smileys);
  EXPECT_EQ(*smileys->get("Symbol")->stringValue(), "😀");
  EXPECT_EQ(*smileys->get("FontName")->stringValue(), "NotoColorEmoji");
  const ZvPlistValue *people = Named(list, "People & Body");
  ASSERT_TRUE(people);
  EXPECT_TRUE(Holds(*people->get("Characters"), "👍"));
  // The thumb is listed once in its plain form; the sequence with a skin tone modifier must not
  // appear beside it.
  EXPECT_FALSE(Holds(*people->get("Characters"), "👍🏽"));
  // A row break is stored as an ordinary member string holding one newline, so Holds can find it
  // like a character.
  EXPECT_TRUE(Holds(*people->get("Characters"), "\n"));  // subgroups break rows
  EXPECT_FALSE(Holds(*smileys->get("Characters"), "☺"));  // only the fully-qualified ☺️
  EXPECT_TRUE(Holds(*smileys->get("Characters"), "☺️"));
  EXPECT_TRUE(Holds(*Named(list, "Flags")->get("Characters"), "🇯🇵"));
}

// CLDR's Japanese short names, the derived ones (skin tones, flags) included; characters
// that need escaping in a strings table read back as they are.
TEST(CategoryLists, EmojiNamesFromTheCLDRAnnotations) {
  // Opening the file doubles as the check that it exists. Binary mode keeps its bytes unchanged
  // for the parser.
  std::ifstream in(Resources() + "EmojiName.strings", std::ios::binary);
  if (!in) GTEST_SKIP() << "emoji names not generated (unicode-cldr-core)";
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string> names;
  ASSERT_TRUE(ZvParseStringsTable(text, &names));
  // Indexing a map with an unknown key yields an empty string, so a name that is not there shows
  // up as a failed comparison.
  EXPECT_EQ(names["👍"], "サムズアップ");
  EXPECT_EQ(names["👍🏻"], "サムズアップ: 薄い肌色");
  EXPECT_EQ(names["🇯🇵"], "旗: 日本");
  EXPECT_EQ(names["&"], "アンパサンド");
  // The key is a single backslash, which the strings table has to store escaped; the parser must
  // undo that.
  EXPECT_EQ(names["\\"], "バックスラッシュ");
}

}  // namespace category_lists_test
