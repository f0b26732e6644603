// The code search panel in a palette window: charts, block filter, searches, rulers.
#include <gtest/gtest.h>

#include "GWCharacterMatrixRulerView.h"
#include "GWCodeSearch.h"
#include "support/fonts.h"
#include "support/palette.h"

namespace code_search_test {

using gwtest::PanelEntry;

// Opens a palette window with only the code panel and gives the tests the panel and its selection.
// Selected() reads the grid and Current() the controller, so a test can tell whether a choice in
// the grid reached the rest of the palette.
class CodePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the palette opens, because the charts on offer depend on the default font.
    GWFontManager::sharedFontManager().setDefaultFontName("NotoSansCJKjp-Regular");
    ASSERT_TRUE(palette.open(PanelEntry("CodeSearch", "Code", "GWCodeSearchController"), ""));
    ASSERT_TRUE(palette.controller->selectSearchControllerWithIdentifier("CodeSearch"));
    panel = dynamic_cast<GWCodeSearch *>(palette.controller->searchControllerForIdentifier("CodeSearch"));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->isLoaded());
    // The tests rely on real block names and positions. A short list means that only the plane
    // entries are there, so the test is skipped and its body doesn't run.
    if (!panel->currentCodeSource() || !panel->currentCodeSource()->allBlocks() ||
        panel->currentCodeSource()->allBlocks()->size() < 300)
      GTEST_SKIP() << "Blocks.txt is not in the palette bundle";
  }
  // The font manager is shared by the whole process, so the name set in SetUp would otherwise
  // carry over into later tests. TearDown runs after a skipped SetUp too.
  void TearDown() override { GWFontManager::sharedFontManager().setDefaultFontName(std::string()); }
  std::u16string Selected() {
    auto c = panel->resultMatrixView()->selectedCharacter();
    return c ? c->string() : u"<none>";
  }
  std::u16string Current() {
    const auto &c = palette.controller->currentCharacter();
    return c ? c->string() : u"<none>";
  }
  // Goes through the source and not the table view, so the name is the one from the block list and
  // not the translated text the table shows.
  std::u16string SelectedBlock() {
    GWCodeSource *s = panel->currentCodeSource();
    GWBlock b = s->blockAtIndex(s->selectedBlockIndex());
    return b ? b->name() : u"<none>";
  }
  gwtest::PaletteHarness palette;
  GWCodeSearch *panel = nullptr;
};

// The block table shows a display name for BMP, while the source keeps the short one. A column
// identifier the table doesn't know gives no value. The default font has no Adobe-Japan1
// collection, so the glyph chart is offered in its place.
TEST_F(CodePanel, StartsOnTheUnicodeChartWithBlocksAndRulers) {
  EXPECT_EQ(panel->typePopUp()->selectedTag(), kGWCodeTypeUnicode);
  EXPECT_FALSE(panel->splitView()->isHidden());
  EXPECT_TRUE(panel->gridScrollView()->rulersVisible());
  EXPECT_EQ(panel->verticalRuler()->ruleThickness(), 48.0);
  EXPECT_EQ(panel->numberOfRowsInTableView(), static_cast<int64_t>(panel->currentCodeSource()->allBlocks()->size()));
  EXPECT_EQ(SelectedBlock(), u"BMP");
  EXPECT_EQ(*panel->tableViewObjectValue("Block", 0), "基本多言語面 (BMP)");
  EXPECT_EQ(*panel->tableViewObjectValue("Block", 3), "Basic Latin");
  EXPECT_EQ(*panel->tableViewObjectValue("Begin", 3), "0000");
  EXPECT_EQ(*panel->tableViewObjectValue("Range", 3), "0000 - 007F");
  EXPECT_FALSE(panel->tableViewObjectValue("Other", 3));
  EXPECT_TRUE(panel->typePopUp()->showsTag(kGWCodeTypeGlyph));
  EXPECT_FALSE(panel->typePopUp()->showsTag(kGWCodeTypeAdobeJapan1));
  EXPECT_EQ(panel->searchFieldPlaceholder(), "文字またはコードで検索");
}

// A search string can act in two ways: as part of a block name it narrows the list, and as a code
// it selects a cell. The code must drop the filter first, or its block might not be in the list to
// be selected.
TEST_F(CodePanel, ABlockNameFragmentFiltersThenACodeClearsTheFilter) {
  EXPECT_TRUE(panel->searchString(u"latin"));
  const auto &shown = *panel->currentCodeSource()->blocks();
  ASSERT_GT(shown.size(), 3u);
  for (const GWBlock &b : shown) EXPECT_NE(U8(b->name()).find("Latin"), std::string::npos);
  EXPECT_EQ(panel->currentCodeSource()->selectedBlockIndex(), 0);
  EXPECT_EQ(*panel->blockTableView()->selectedRowIndexes().begin(), 0);
  EXPECT_EQ(panel->numberOfRowsInTableView(), static_cast<int64_t>(shown.size()));
  EXPECT_EQ(Selected(), u"\u0001");  // the first cell of Basic Latin that holds a character
  EXPECT_EQ(Current(), u"\u0001");
  // A code afterwards: the whole list again, its block and cell selected.
  EXPECT_TRUE(panel->searchString(u"4E00"));
  EXPECT_EQ(panel->currentCodeSource()->blocks()->size(), panel->currentCodeSource()->allBlocks()->size());
  EXPECT_EQ(SelectedBlock(), u"CJK Unified Ideographs");
  // The row is counted from the start of the selected block, so U+4E00 is at row 0 and not at
  // 0x4E0.
  EXPECT_EQ(panel->resultMatrixView()->selectedRow(), 0);
  EXPECT_EQ(panel->resultMatrixView()->selectedColumn(), 0);
  EXPECT_EQ(Current(), u"一");
  // Nothing found: nothing selected.
  EXPECT_FALSE(panel->searchString(u"1FFFF"));
  EXPECT_EQ(Selected(), u"<none>");
}

// This chart has no blocks, so the split view is hidden and the grid moves out of it to take its
// place and frame. The table then has no rows.
TEST_F(CodePanel, ACharacterInTheMacJapaneseChartSelectsItsCell) {
  panel->typePopUp()->chooseTag(kGWCodeTypeMacJapanese);
  ASSERT_TRUE(dynamic_cast<GWMacJapaneseSource *>(panel->currentCodeSource()));
  EXPECT_TRUE(panel->splitView()->isHidden());
  EXPECT_EQ(panel->gridScrollView()->superview(), panel->splitView()->superview());
  EXPECT_EQ(panel->gridScrollView()->frame(), panel->splitView()->frame());
  EXPECT_EQ(panel->verticalRuler()->ruleThickness(), 40.0);
  EXPECT_TRUE(panel->searchString(u"、"));
  // Single bytes fill rows 0 to 15, and 0x8140 starts row 16. The comma is 0x8141, hence column 1.
  EXPECT_EQ(panel->resultMatrixView()->selectedRow(), 16);
  EXPECT_EQ(panel->resultMatrixView()->selectedColumn(), 1);
  EXPECT_EQ(panel->numberOfRowsInTableView(), 0);
  // Back to a chart with blocks: the list and the grid share the split view again.
  panel->typePopUp()->chooseTag(kGWCodeTypeUnicode);
  EXPECT_FALSE(panel->splitView()->isHidden());
  EXPECT_EQ(panel->gridScrollView()->superview(), panel->splitView());
}

// The chart is changed three times in a row, so the character has to survive a move from any of
// these charts to the next one, not just the first change.
TEST_F(CodePanel, ChangingTheChartKeepsTheSelectedCharacter) {
  palette.controller->setSelectedCharacter(GWCharacter::characterWithString(u"葛", nullptr, true));
  struct Case {
    int64_t tag;
    int64_t row, column;
  } cases[] = {
      {kGWCodeTypeJISX0213, 187, 5},       // 1-19-75
      {kGWCodeTypeMacJapanese, 128, 11},   // 8A8B
      {kGWCodeTypeUnicode, 0x845 - 0x4E0, 11},
  };
  // JIS: (19 - 1) * 10 + 7 = 187, column 5. MacJapanese: 16 + (0x8A - 0x81) * 12 = 124, plus 4
  // rows from 0x40 to 0x80 gives 128, column 0xB. Unicode: 0x845B is in row 0x845 of the plane,
  // less the 0x4E0 rows before its block.
  for (const Case &c : cases) {
    panel->typePopUp()->chooseTag(c.tag);
    EXPECT_EQ(panel->resultMatrixView()->selectedRow(), c.row) << c.tag;
    EXPECT_EQ(panel->resultMatrixView()->selectedColumn(), c.column) << c.tag;
    EXPECT_EQ(Current(), u"葛") << c.tag;
  }
  EXPECT_EQ(SelectedBlock(), u"CJK Unified Ideographs");
}

TEST_F(CodePanel, JISSearchesAndRowLabels) {
  panel->typePopUp()->chooseTag(kGWCodeTypeJISX0213);
  EXPECT_TRUE(panel->searchString(u"2-94-86"));
  // Ku 94 is the last of plane 2 and fills rows 1190 to 1199, ten cells to a row. Ten 86 is
  // therefore row 1198, column 6.
  EXPECT_EQ(panel->resultMatrixView()->selectedRow(), 1198);
  EXPECT_EQ(panel->resultMatrixView()->selectedColumn(), 6);
  EXPECT_EQ(*panel->labelForRow(940), "2-01-00");
  EXPECT_FALSE(panel->searchString(u"1-300-01"));
}

// The ruler is a separate view and must follow the scroll position of the grid. The search scrolls
// far from the top first, so that labels counted from row 0 would be wrong.
TEST_F(CodePanel, RulerLabelsFollowTheRowsOfTheGrid) {
  ASSERT_TRUE(panel->searchString(u"4E00"));
  GWCharacterMatrixView *grid = panel->resultMatrixView();
  GWCharacterMatrixRulerView *rows = panel->verticalRuler();
  // Called directly with a null context; the labels are recorded in drawnLabels(), which is what
  // the test reads.
  rows->drawVerticalLabelsInRect(nullptr, rows->bounds());
  ASSERT_FALSE(rows->drawnLabels().empty());
  const auto &first = rows->drawnLabels().front();
  int64_t firstRow = grid->rowAtPoint(grid->visibleRect().origin);
  EXPECT_EQ(first.text, *panel->labelForRow(firstRow));
  ZvRect rowRect = grid->rectForRow(firstRow);
  // Grid and ruler have their own coordinates, so the middle of the row is converted before
  // comparing. Half a point of rounding is allowed.
  double rowMiddle = grid->convertPointToView(ZvPoint{0, rowRect.minY() + rowRect.height() / 2}, rows).y;
  EXPECT_NEAR(first.box.minY() + first.box.height() / 2, rowMiddle, 0.5);
  GWCharacterMatrixRulerView *columns = panel->horizontalRuler();
  columns->drawHorizontalLabelsInRect(nullptr, columns->bounds());
  ASSERT_EQ(columns->drawnLabels().size(), 16u);
  EXPECT_EQ(columns->drawnLabels()[10].text, "A");
}

// The same panel, with a font that has the Adobe-Japan1 collection added to the process.
class AdobeJapan1Panel : public CodePanel {
 protected:
  void SetUp() override {
    // Leaves before the base SetUp, so panel is still null then; the skip keeps the test body from
    // using it.
    if (!gwtest::AddFixtureFont("GlyphwellAJ1.otf")) GTEST_SKIP() << "test fonts are not built";
    CodePanel::SetUp();
  }
};

TEST_F(AdobeJapan1Panel, AnAdobeJapan1FontOffersItsChartInPlaceOfGlyphs) {
  // The glyph chart is chosen on purpose: the next font change takes it off the menu while it is
  // open, and the panel has to fall back to Unicode.
  panel->typePopUp()->chooseTag(kGWCodeTypeGlyph);
  ASSERT_TRUE(dynamic_cast<GWGlyphSource *>(panel->currentCodeSource()));
  GWFontManager::sharedFontManager().setDefaultFontName("GlyphwellAJ1Fixture");
  ASSERT_EQ(GWFontManager::postScriptName(GWFontManager::defaultFont().get()), "GlyphwellAJ1Fixture");
  EXPECT_EQ(panel->typePopUp()->selectedTag(), kGWCodeTypeUnicode);
  EXPECT_TRUE(dynamic_cast<GWUnicodeSource *>(panel->currentCodeSource()));
  EXPECT_TRUE(panel->typePopUp()->showsTag(kGWCodeTypeAdobeJapan1));
  EXPECT_FALSE(panel->typePopUp()->showsTag(kGWCodeTypeGlyph));
  // A glyph key of the collection opens its chart at the CID.
  ZvPlistValue run = ZvPlistValue::dictionary();
  run.set("location", ZvPlistValue::integer(0));
  run.set("length", ZvPlistValue::integer(1));
  run.set("cid", ZvPlistValue::integer(843));
  run.set("collection", ZvPlistValue::integer(3));
  ZvPlistValue key = ZvPlistValue::dictionary();
  key.set("string", ZvPlistValue::string("あ"));
  key.set("runs", ZvPlistValue::array({run}));
  // The run names CID 843 of collection 3, and the chart has ten columns: 843 is row 84, column 3.
  // The menu changes to that chart by itself.
  EXPECT_TRUE(panel->searchForKey(key));
  EXPECT_EQ(panel->typePopUp()->selectedTag(), kGWCodeTypeAdobeJapan1);
  EXPECT_EQ(panel->resultMatrixView()->selectedRow(), 84);
  EXPECT_EQ(panel->resultMatrixView()->selectedColumn(), 3);
  // In this chart a bare number is a CID, so 1 means CID 1 at row 0, column 1, not the digit.
  EXPECT_TRUE(panel->searchString(u"1"));
  EXPECT_EQ(panel->resultMatrixView()->selectedRow(), 0);
  EXPECT_EQ(panel->resultMatrixView()->selectedColumn(), 1);
  // Back to an identity font: the glyph key falls back to the Unicode chart.
  GWFontManager::sharedFontManager().setDefaultFontName("NotoSansCJKjp-Regular");
  EXPECT_EQ(panel->typePopUp()->selectedTag(), kGWCodeTypeUnicode);
  EXPECT_TRUE(panel->searchForKey(key));
  EXPECT_EQ(panel->typePopUp()->selectedTag(), kGWCodeTypeUnicode);
  // The CID can't be used now, so the text stored in the key decides what is selected.
  EXPECT_EQ(Selected(), u"あ");
}

}  // namespace code_search_test
