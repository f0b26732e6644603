/*
 * Drives the category search panel against a small property list written to a temporary file.
 * Builder functions assemble categories, titled groups and runs of characters; a panel subclass
 * points the search at that file, and the fixture registers the class and loads the panel before
 * each of its tests. Selecting a category rebuilds the grid rows, while searching narrows the
 * category table and selects a character in the grid. The tests read both back and also cover a
 * list path that doesn't exist.
 */
#include <gtest/gtest.h>

#include "GWCategorySearch.h"

#include <unistd.h>

#include <filesystem>

namespace category_search_test {

ZvPlistValue S(const char *s) { return ZvPlistValue::string(s); }

// A column count of 0 leaves the Columns key out, and the panel then lays the category out ten to
// a row.
ZvPlistValue Category(const char *name, ZvPlistValue::Array members, int columns = 0) {
  ZvPlistValue c = ZvPlistValue::dictionary();
  c.set("Names", ZvPlistValue::array({S(name)}));
  if (columns) c.set("Columns", ZvPlistValue::integer(columns));
  c.set("Characters", ZvPlistValue::array(std::move(members)));
  return c;
}

// A group has a GroupName where a category has Names. It sits among a category's members as one of
// them.
ZvPlistValue Group(const char *name, ZvPlistValue::Array members) {
  ZvPlistValue g = ZvPlistValue::dictionary();
  g.set("GroupName", S(name));
  g.set("Characters", ZvPlistValue::array(std::move(members)));
  return g;
}

// Gives n consecutive characters starting at first, one string each: Run(u'α', 3) is α, β, γ. Each
// is a single UTF-16 unit, so this suits the basic plane.
ZvPlistValue::Array Run(char16_t first, int n) {
  ZvPlistValue::Array a;
  for (int i = 0; i < n; ++i) a.push_back(S(ZvPlistUTF8(std::u16string(1, static_cast<char16_t>(first + i))).c_str()));
  return a;
}

ZvPlistValue::Array Cat(std::initializer_list<ZvPlistValue::Array> parts) {
  ZvPlistValue::Array out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes the list on the first call and returns the same path afterwards. The process id in the
// name keeps test processes running at the same time from overwriting each other's file.
std::string ListFile() {
  static std::string path;
  if (!path.empty()) return path;
  path = std::filesystem::temp_directory_path().string() + "/gwcategory-" + std::to_string(getpid()) + ".plist";
  // Each category exercises one layout rule, and their order matters: Select uses the positions 0
  // to 3, and the search tests expect matches in this order. "Arrows too" shares → with "Arrows"
  // so that one member can belong to two categories.
  ZvPlistValue::Array list = {
      Category("Arrows", Run(u'←', 23), 10),
      Category("Breaks", Cat({Run(u'①', 4), {S("\n"), S("\n")}, Run(u'⑤', 3)})),
      Category("Groups", Cat({Run(u'α', 3), {Group("Capitals", Run(u'Α', 12))}, Run(u'δ', 2)}), 5),
      Category("Odd", Cat({Run(u'a', 2), {ZvPlistValue::integer(7)}, Run(u'c', 2)})),
      Category("Arrows too", {S("→"), S("⇒")}),
  };
  EXPECT_TRUE(ZvPlistWriteFile(path, ZvPlistValue::array(list), ZvPlistFormat::XML));
  return path;
}

class ListPanel : public GWCategorySearch {
 public:
  ListPanel() : GWCategorySearch("CategorySearch") {}
  // Set after the base constructor has run, so the path can still be changed up to loadPanel, as
  // the last test does.
  std::string path = ListFile();
  std::string categoryListPath() const override { return path; }
};

class CategoryPanel : public ::testing::Test {
 protected:
  // The class is registered before the panel is loaded. If loading fails, the assertion here keeps
  // the test body from running.
  void SetUp() override {
    GWCategorySearch::registerClass();
    ASSERT_TRUE(panel.loadPanel());
  }
  // "10 10 3", "[Title] 3 …"
  std::string Layout() {
    std::string out;
    // A title counts as a row of its own; other rows are shown by their number of cells.
    for (const auto &r : panel.results()) {
      if (!out.empty()) out += " ";
      out += r.isTitle ? "[" + ZvPlistUTF8(r.title) + "]" : std::to_string(r.cells.size());
    }
    return out;
  }
  // Selects the row and then calls the selection handler directly, so the results are up to date
  // when this returns.
  void Select(int64_t row) {
    panel.categoryTableView()->selectRowIndexes({row});
    panel.tableViewSelectionDidChange();
  }
  std::u16string Selected() {
    auto c = panel.resultMatrixView()->selectedCharacter();
    return c ? c->string() : std::u16string();
  }
  ListPanel panel;
};

// In the third category α to γ fill 3 cells, the title takes a row, twelve capitals at five
// columns make 5, 5 and 2, and δ and ε start a new row of 2 instead of joining the capitals.
TEST_F(CategoryPanel, RowsFollowColumnsBreaksGroupsAndOddItems) {
  struct Case {
    int64_t category;
    std::string layout;
    int64_t columns;
  } cases[] = {
      {0, "10 10 3", 10},
      {1, "4 3", 10},                      // two breaks in a row make no empty row
      {2, "3 [Capitals] 5 5 2 2", 5},      // the outer list starts afresh after the group
      {3, "2 2", 10},                      // a number ends the row and is skipped
  };
  for (const Case &c : cases) {
    Select(c.category);
    EXPECT_EQ(Layout(), c.layout) << c.category;
    EXPECT_EQ(panel.numberOfColumnsInCharacterMatrixView(*panel.resultMatrixView()), c.columns);
  }
  Select(2);
  GWCharacterMatrixView &grid = *panel.resultMatrixView();
  EXPECT_TRUE(panel.characterMatrixViewIsGroupRow(grid, 1));
  EXPECT_EQ(*panel.characterMatrixViewGroupAtRow(grid, 1), u"Capitals");
  // Arguments are row, then column. Row 5 is the one after the group and holds δ and ε, so column
  // 1 is ε and column 2 has no character.
  EXPECT_EQ(panel.characterMatrixViewCharacterValue(grid, 5, 1)->string(), u"ε");
  EXPECT_FALSE(panel.characterMatrixViewCharacterValue(grid, 5, 2));
}

TEST_F(CategoryPanel, SearchByNameAndByMember) {
  EXPECT_EQ(panel.categories().size(), 5u);
  // Part of a name: the categories so named, the first character selected.
  EXPECT_TRUE(panel.searchString(u"Arrows"));
  ASSERT_EQ(panel.categories().size(), 2u);
  EXPECT_EQ(Selected(), u"←");
  // A group's name finds its category.
  EXPECT_TRUE(panel.searchString(u"Capital"));
  ASSERT_EQ(panel.categories().size(), 1u);
  // A member: its categories, the member selected in the grid.
  EXPECT_TRUE(panel.searchString(u"→"));
  ASSERT_EQ(panel.categories().size(), 2u);
  EXPECT_EQ(*panel.categories()[0].get("Names")->arrayValue()->front().stringValue(), "Arrows");
  EXPECT_EQ(Selected(), u"→");
  // Two members of different categories: the first's categories, then the second's.
  EXPECT_TRUE(panel.searchString(u"Β③"));
  ASSERT_EQ(panel.categories().size(), 2u);
  EXPECT_EQ(*panel.categories()[0].get("Names")->arrayValue()->front().stringValue(), "Groups");
  EXPECT_EQ(*panel.categories()[1].get("Names")->arrayValue()->front().stringValue(), "Breaks");
  EXPECT_EQ(Selected(), u"Β");
  // Nothing: an empty table and grid.
  EXPECT_FALSE(panel.searchString(u"zzz"));
  EXPECT_TRUE(panel.results().empty());
  // Clearing lists all again; clearing once more answers NO.
  EXPECT_TRUE(panel.searchString(u""));
  EXPECT_EQ(panel.categories().size(), 5u);
  // Nothing is left to clear, so the answer is false; the return value tells whether the call
  // changed the list.
  EXPECT_FALSE(panel.searchString(u""));
}

TEST(CategoryList, MissingFileLeavesThePanelEmpty) {
  ListPanel panel;
  panel.path = "/nonexistent-gw/Category.plist";
  GWCategorySearch::registerClass();
  // Loading succeeds even though the list can't be read; the panel just has no categories.
  ASSERT_TRUE(panel.loadPanel());
  EXPECT_TRUE(panel.categories().empty());
  EXPECT_FALSE(panel.searchString(u"→"));
  EXPECT_FALSE(panel.searchString(u""));
}

}  // namespace category_search_test
