// The cells of the radical and category lists.
#include <gtest/gtest.h>

#include "GWCategoryCell.h"
#include "GWRadicalCell.h"
#include "GWSearchPanels.h"
#include "GWPanels.h"

namespace radical_cell_test {

// Builds one radical entry with the keys the cells read. The name goes into an array even when
// there is just one.
ZvPlistValue Record(const char *face, int stroke, const char *name) {
  ZvPlistValue r = ZvPlistValue::dictionary();
  r.set("Face", ZvPlistValue::string(face));
  r.set("Stroke", ZvPlistValue::integer(stroke));
  r.set("Names", ZvPlistValue::array({ZvPlistValue::string(name)}));
  return r;
}

TEST(ListCells, RadicalCellsBoxAndWrap) {
  ZvCanvas canvas(200, 40);
  GWRadicalCell cell;
  cell.setObjectValue(Record("氵", 3, "さんずい"));
  cell.drawInteriorWithFrame(canvas, ZvRect(0, 0, 60, 36));
  EXPECT_DOUBLE_EQ(cell.lastBox().x(), 2);
  // The middle of the box is compared rather than its top, so the check does not depend on the
  // box's height: a 36-high frame has its centre at 18.
  EXPECT_NEAR(cell.lastBox().y() + cell.lastBox().height() / 2, 18, 0.01);  // centred
  EXPECT_EQ(cell.expansionFrameWithFrame(ZvRect(0, 0, 60, 36)), ZvRect());
  GWRadicalCell bare;
  // A record without a face leaves the box empty instead of failing.
  bare.setObjectValue(ZvPlistValue::dictionary());
  bare.drawInteriorWithFrame(canvas, ZvRect(0, 0, 60, 36));
  EXPECT_EQ(bare.lastBox(), ZvRect());

  GWRadicalNameCell name;
  name.setObjectValue(Record("氵", 3, "さんずい"));
  name.drawInteriorWithFrame(canvas, ZvRect(0, 0, 200, 40));
  // The height of one line is measured here and used as the unit below, so the test does not
  // depend on the font's size.
  double one = name.lastTextRect().height();
  ASSERT_GT(one, 0);
  name.drawInteriorWithFrame(canvas, ZvRect(0, 0, 20, 40));  // too narrow: two lines
  EXPECT_DOUBLE_EQ(name.lastTextRect().height(), 2 * one);
  EXPECT_DOUBLE_EQ(name.lastTextRect().width(), 20);
}

TEST(ListCells, CategoryCellSymbolAndName) {
  ZvCanvas canvas(200, 30);
  GWCategoryCell cell;
  ZvPlistValue c = ZvPlistValue::dictionary();
  c.set("Names", ZvPlistValue::array({ZvPlistValue::string("矢印")}));
  c.set("Symbol", ZvPlistValue::string("←"));
  cell.setObjectValue(c);
  cell.setHighlighted(true);
  cell.drawInteriorWithFrame(canvas, ZvRect(0, 0, 200, 24));
  EXPECT_EQ(cell.lastDraw().iconSquare, ZvRect(1, 0, 22, 24));
  EXPECT_TRUE(cell.lastDraw().symbolDrawn);
  ASSERT_TRUE(cell.lastDraw().nameDrawn);
  // The icon square ends at 1 + 22 = 23, and the name starts two points further on.
  EXPECT_DOUBLE_EQ(cell.lastDraw().nameOrigin.x, 25);
  EXPECT_EQ(cell.lastDraw().nameColor, GWCharacterCell::alternateSelectedControlTextColor());
  c.remove("Symbol");
  // The changed record is set again, so the cell sees the change whether or not it kept its own
  // copy. The same cell drew a symbol before, so the flag must be reset on each draw.
  cell.setObjectValue(c);
  cell.drawInteriorWithFrame(canvas, ZvRect(0, 0, 200, 24));
  EXPECT_FALSE(cell.lastDraw().symbolDrawn);
}

TEST(SearchPanelClasses, RegisteredByTheirListNames) {
  GWRegisterSearchPanels();
  for (const char *name : {"GWComplexSearchController", "GWRadicalSearchController", "GWCategorySearchController",
                           "GWFavoritesSearchController", "GWEmojiSearchController", "GWHandwritingSearchController"}) {
    const GWPanelClass *c = GWPanelClasses::shared().classNamed(name);
    ASSERT_TRUE(c) << name;
    EXPECT_TRUE(c->isAvailable()) << name;
    // The class entry only names its view, so a builder must be registered under that same name
    // for the panel to load.
    EXPECT_TRUE(GWViewBuilders::shared().builderNamed(c->nibFileName)) << name;
  }
}

}  // namespace radical_cell_test
