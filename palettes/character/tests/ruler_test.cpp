// The grid's rulers: labels beside rows below group rows, above columns when scrolled.
#include <gtest/gtest.h>

#include "GWCharacterMatrixRulerView.h"
#include "support/fonts.h"

namespace ruler_test {

// Rows 0 and 5 are group rows; row 3 has no label.
class Rows : public GWCharacterMatrixDataSource, public GWCharacterMatrixDelegate {
 public:
  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &) override { return 40; }
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &) override { return 10; }
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &v, int64_t row, int64_t column) override {
    // A group row holds no characters, so it is treated like a cell outside the 40 by 10 grid.
    if (row < 0 || row >= 40 || column < 0 || column >= 10 || characterMatrixViewIsGroupRow(v, row)) return std::nullopt;
    return GWCharacter::characterWithUTF32(0x4E00 + static_cast<uint32_t>(row * 10 + column), nullptr, true);
  }
  bool respondsToIsGroupRow() const override { return true; }
  bool characterMatrixViewIsGroupRow(GWCharacterMatrixView &, int64_t row) override { return row == 0 || row == 5; }
  std::optional<std::u16string> characterMatrixViewGroupAtRow(GWCharacterMatrixView &, int64_t row) override {
    // One digit is enough, as only rows 0 and 5 are groups; the sum gives a digit up to row 9.
    return u"Group " + std::u16string(1, static_cast<char16_t>(u'0' + row));
  }
  std::optional<std::string> labelForRow(int64_t row) override {
    if (row == 3) return std::nullopt;
    return "R" + std::to_string(row);
  }
  std::optional<std::string> labelForColumn(int64_t column) override { return "C" + std::to_string(column); }
};

class Ruler : public ::testing::Test {
 protected:
  void SetUp() override {
    scroll = std::make_shared<ZvRulerScrollView>(ZvRect(0, 0, 400, 300));
    grid = std::make_shared<GWCharacterMatrixView>(ZvRect(0, 0, 352, 0));
    grid->setDataSource(&rows);
    grid->setDelegate(&rows);
    grid->setGroupHeight(20);
    scroll->setDocumentView(grid);
    vertical = std::make_shared<GWCharacterMatrixRulerView>(scroll.get(), ZvRulerOrientation::Vertical);
    horizontal = std::make_shared<GWCharacterMatrixRulerView>(scroll.get(), ZvRulerOrientation::Horizontal);
    vertical->setClientView(grid.get());
    horizontal->setClientView(grid.get());
    scroll->setVerticalRulerView(vertical);
    scroll->setHorizontalRulerView(horizontal);
    scroll->setRulersVisible(true);
    // Loaded last, once the grid has its data source and delegate and both rulers have the grid as
    // client.
    grid->reloadData();
  }
  // Declared first and so destroyed last: the grid is given plain pointers to it as data source
  // and delegate.
  Rows rows;
  std::shared_ptr<ZvRulerScrollView> scroll;
  std::shared_ptr<GWCharacterMatrixView> grid;
  std::shared_ptr<GWCharacterMatrixRulerView> vertical, horizontal;
};

TEST_F(Ruler, ThicknessesAndPlaces) {
  EXPECT_EQ(vertical->requiredThickness(), 48.0);
  EXPECT_EQ(horizontal->requiredThickness(), 16.0);
  // The rulers take their strips from the document area: 400 - 48 = 352 wide and 300 - 16 = 284
  // high, starting at (48, 16). Hiding them gives the whole view back.
  EXPECT_EQ(scroll->contentView()->frame(), ZvRect(48, 16, 352, 284));
  EXPECT_EQ(vertical->frame(), ZvRect(0, 16, 48, 284));
  scroll->setRulersVisible(false);
  EXPECT_TRUE(vertical->isHidden());
  EXPECT_EQ(scroll->contentView()->frame(), ZvRect(0, 0, 400, 300));
}

TEST_F(Ruler, RowLabelsStayBesideTheirRowsBelowGroupRows) {
  // No drawing context is needed to work out the labels; each pass leaves them in drawnLabels(),
  // where the tests read them.
  vertical->drawVerticalLabelsInRect(nullptr, vertical->bounds());
  const auto &labels = vertical->drawnLabels();
  ASSERT_GE(labels.size(), 5u);
  // Rows 1, 2, 4, 6 …: group rows and the row without a label get none.
  EXPECT_EQ(labels[0].text, "R1");
  EXPECT_EQ(labels[1].text, "R2");
  EXPECT_EQ(labels[2].text, "R4");
  EXPECT_EQ(labels[3].text, "R6");
  for (const auto &l : labels) {
    // The row number is read back from the label, so "R12" gives 12.
    int64_t row = std::stoll(l.text.substr(1));
    ZvRect r = grid->rectForRow(row);
    // The ruler does not scroll with the grid, so the row's middle is converted from the grid's
    // coordinates into the ruler's before comparing.
    double middle = grid->convertPointToView(ZvPoint{0, r.minY() + r.height() / 2}, vertical.get()).y;
    EXPECT_NEAR(l.box.minY() + l.box.height() / 2, middle, 0.5) << l.text;
    // Two points stay free at the right edge; the tiny allowance is for floating-point rounding.
    EXPECT_LE(l.box.maxX(), vertical->bounds().maxX() - 2 + 1e-9);
  }
  // Scrolled down: the labels follow.
  scroll->contentView()->scrollToPoint(ZvPoint{0, grid->rectForRow(20).minY()});
  vertical->drawVerticalLabelsInRect(nullptr, vertical->bounds());
  ASSERT_FALSE(vertical->drawnLabels().empty());
  // R20 stands first, so the pass has replaced the earlier labels instead of adding to them.
  EXPECT_EQ(vertical->drawnLabels().front().text, "R20");
  EXPECT_NEAR(vertical->drawnLabels().front().box.minY(), 0, grid->cellSize().height);
}

TEST_F(Ruler, ColumnLabelsStartAtTheFirstVisibleColumn) {
  horizontal->drawHorizontalLabelsInRect(nullptr, horizontal->bounds());
  ASSERT_EQ(horizontal->drawnLabels().size(), 10u);
  EXPECT_EQ(horizontal->drawnLabels()[0].text, "C0");
  double w = grid->cellSize().width;
  EXPECT_NEAR(horizontal->drawnLabels()[3].box.minX(), 3 * w, 1.0);  // rounded down to whole points
  // A dirty rectangle from column 3 on starts the labels there.
  ZvRect dirty(3 * w + 1, 0, horizontal->bounds().width() - 3 * w - 1, 16);
  // The rectangle starts one point inside column 3, which is therefore still partly dirty: the
  // first label is C3 and not C4.
  horizontal->drawHorizontalLabelsInRect(nullptr, dirty);
  ASSERT_FALSE(horizontal->drawnLabels().empty());
  EXPECT_EQ(horizontal->drawnLabels().front().text, "C3");
}

TEST_F(Ruler, AClientThatIsNoGridDrawsNothing) {
  ZvView other(ZvRect(0, 0, 100, 100));
  vertical->setClientView(&other);
  vertical->drawVerticalLabelsInRect(nullptr, vertical->bounds());
  EXPECT_TRUE(vertical->drawnLabels().empty());
  // The grid accessor gives null for a plain ZvView, which is why the drawing above has nothing to
  // label.
  EXPECT_FALSE(vertical->matrixView());
}

}  // namespace ruler_test
