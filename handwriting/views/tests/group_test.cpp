// The grouped character grid: row numbering, geometry, the pinned title, keys and drawing.
#include "support/helpers.h"

namespace {

using namespace hwtest;

struct Groups : VoHandWritingGroupCharViewDelegate {
  int64_t outside = 0;
  std::vector<int64_t> counts;
  int notices = 0;
  int64_t numberOfGroups() override { return int64_t(counts.size()); }
  std::optional<std::u16string> titleOfGroup(int64_t g) override {
    return u"Group " + std::u16string(1, char16_t(u'A' + g));
  }
  int64_t numberOfCharacterInGroup(int64_t g) override { return g < 0 ? outside : counts[size_t(g)]; }
  std::optional<VoHWCellValue> characterAtIndexInGroup(int64_t index, int64_t g) override {
    if (index < 0 || index >= numberOfCharacterInGroup(g)) return std::nullopt;
    return VoHWCellValue::string(std::u16string(1, char16_t(0x4E00 + 40 * (g + 1) + index * 3)));
  }
  void handWritingGroupCharaViewSelectionDidChange(VoHandWritingGroupCharView *) override { ++notices; }
};

TEST(GroupGrid, BeforeTheFirstReloadThereAreNoRows) {
  VoHandWritingGroupCharView grid(ZvRect(0, 0, 300, 200));
  Groups data;
  data.counts = {7};
  grid.setDelegate(&data);
  EXPECT_EQ(grid.numberOfColumns(), 0);
  EXPECT_EQ(grid.numberOfRows(), 0);
  EXPECT_EQ(grid.indexAtRow(0, 0), -1);
  EXPECT_EQ(grid.rowAtPoint(ZvPoint{10, 10}), -1);
  EXPECT_EQ(grid.groupAtRow(0), -1);
  EXPECT_FALSE(grid.characterAtRow(1, 0));
  // Without a delegate a reload leaves no groups and no height.
  VoHandWritingGroupCharView lone(ZvRect(0, 0, 300, 200));
  lone.reloadData();
  EXPECT_EQ(lone.numberOfGroups(), 0);
  EXPECT_EQ(lone.frame().height(), 0);
}

TEST(GroupGrid, GroupsOfSevenAndZeroNumberTheirRows) {
  VoHandWritingGroupCharView grid(ZvRect(0, 0, 300, 500));
  Groups data;
  data.counts = {7, 0};
  grid.setDelegate(&data);
  grid.reloadData();
  double T = grid.groupHeight();
  EXPECT_EQ(grid.numberOfColumns(), 6);
  EXPECT_EQ(grid.numberOfRows(), 4);
  EXPECT_EQ(grid.cellSize(), (ZvSize{50, 50}));
  EXPECT_EQ(grid.frame().height(), 2 * 50 + 2 * T);
  EXPECT_EQ(grid.indexAtRow(2, 0), 6);
  EXPECT_EQ(grid.indexAtRow(2, 1), -1);
  EXPECT_LT(grid.indexAtRow(0, 2), 0);  // a title row
  EXPECT_EQ(grid.groupAtRow(4), -1);
  EXPECT_EQ(grid.rowForGroup(1), 3);
  EXPECT_EQ(grid.rowForGroup(2), -1);
  EXPECT_TRUE(grid.isGroupRow(3));
  EXPECT_TRUE(grid.isGroupRow(0));
  EXPECT_FALSE(grid.isGroupRow(1));
  // Geometry: title band, character rows, hits.
  EXPECT_EQ(grid.rectAtRow(1), ZvRect(0, T, 300, 50));
  EXPECT_EQ(grid.rectAtRow(3), ZvRect(0, T + 100, 300, T));
  EXPECT_EQ(grid.rowAtPoint(ZvPoint{10, 0}), 0);
  EXPECT_EQ(grid.rowAtPoint(ZvPoint{10, T + 99}), 2);
  EXPECT_EQ(grid.rowAtPoint(ZvPoint{10, T + 100}), 3);
  EXPECT_EQ(grid.rowAtPoint(ZvPoint{10, 2 * T + 100}), -1);
  EXPECT_EQ(grid.columnAtPoint(ZvPoint{299, 0}), 5);
}

struct ScrolledGroups : ::testing::Test {
  ZvWindow window{ZvRect(0, 0, 300, 200), kZvWindowStyleBorderless};
  std::shared_ptr<ZvScrollView> scroll = std::make_shared<ZvScrollView>(ZvRect(0, 0, 300, 200));
  std::shared_ptr<VoHandWritingGroupCharView> grid = std::make_shared<VoHandWritingGroupCharView>(ZvRect(0, 0, 300, 200));
  Groups data;
  int doubles = 0;
  void SetUp() override {
    window.contentView()->addSubview(scroll);
    scroll->setDocumentView(grid);
    data.outside = 3;
    data.counts = {9, 14, 4};
    grid->setDelegate(&data);
    grid->setDoubleAction([this](VoHandWritingGroupCharView *) { ++doubles; });
    grid->reloadData();
    // Rows: 0 outside; 1 title A, 2-3; 4 title B, 5-7; 8 title C, 9.
  }
};

TEST_F(ScrolledGroups, TheNextTitlePushesThePinnedOneUp) {
  double T = grid->groupHeight();
  ASSERT_EQ(grid->numberOfRows(), 10);
  ZvRect b = grid->rectForGroup(1);  // fixed place of title B
  EXPECT_EQ(b.y(), 50 + T + 100);
  grid->scrollPoint(ZvPoint{0, 60});  // inside group A
  grid->updateFloatingGroup();
  EXPECT_EQ(grid->floatingGroup(), 0);
  EXPECT_EQ(grid->rectForGroup(0).y(), 60);  // pinned to the visible top
  grid->scrollPoint(ZvPoint{0, b.y() - T / 2});  // B's title half a title below the top
  grid->updateFloatingGroup();
  EXPECT_EQ(grid->floatingGroup(), 0);
  EXPECT_EQ(grid->rectForGroup(0).y(), b.y() - T);  // pushed up by B
  grid->scrollPoint(ZvPoint{0, 0});
  grid->updateFloatingGroup();
  EXPECT_EQ(grid->floatingGroup(), -1);  // the rows outside groups at the top
}

TEST_F(ScrolledGroups, KeysSkipTitlesAndTheLeftArrowLeavesColumnMinusOne) {
  grid->selectAtRow(5, 1);  // B, index 1
  grid->moveUp();           // over B's title to row 3 (A's indices 6 to 8)
  EXPECT_EQ(grid->selectedRow(), 3);
  EXPECT_EQ(grid->selectedColumn(), 1);
  grid->selectAtRow(5, 4);
  grid->moveUp();  // row 3 column 4 is empty (A has 9), row 2 has it
  EXPECT_EQ(grid->selectedRow(), 2);
  EXPECT_EQ(data.notices, 2);
  grid->selectAtRow(9, 3);
  grid->moveDown();  // nothing below: nothing sent
  EXPECT_EQ(grid->selectedRow(), 9);
  EXPECT_EQ(data.notices, 2);
  grid->selectAtRow(7, 0);
  grid->moveLeft();
  EXPECT_EQ(grid->selectedRow(), 7);
  EXPECT_EQ(grid->selectedColumn(), -1);
  EXPECT_EQ(data.notices, 3);
  EXPECT_FALSE(grid->characterAtRow(7, -1));
  grid->moveRight();  // from column 0 of row 7: row 7 has B's 12, 13
  EXPECT_EQ(grid->selectedColumn(), 0);
  grid->selectAtRow(7, 1);
  grid->moveRight();  // the end of row 7, then row 8 (a title) then row 9
  EXPECT_EQ(grid->selectedRow(), 9);
  EXPECT_EQ(grid->selectedColumn(), 0);
  EXPECT_EQ(grid->selectedGroup(), 2);
  EXPECT_EQ(grid->selectedIndex(), 0);
}

TEST_F(ScrolledGroups, ReturnWithoutSelectionDoesNothingAndSelectAtIndexFindsTheRow) {
  grid->insertNewline();
  EXPECT_EQ(doubles, 0);
  grid->selectAtIndex(13, 1);
  EXPECT_EQ(grid->selectedRow(), 7);
  EXPECT_EQ(grid->selectedColumn(), 1);
  grid->insertNewline();
  EXPECT_EQ(doubles, 1);
  grid->selectAtIndex(0, 5);  // no such group
  EXPECT_EQ(grid->selectedRow(), 7);
}

TEST_F(ScrolledGroups, AClickOnATitleSelectsTheTitleRow) {
  double y = grid->rectAtRow(4).y() + 2;
  ZvPoint title = grid->convertToWindow(ZvPoint{60, y});
  ZvApplication::shared().postEvent(Mouse(window, ZvEventType::LeftMouseUp, title));
  window.sendEvent(Mouse(window, ZvEventType::LeftMouseDown, title));
  EXPECT_EQ(grid->selectedRow(), 4);
  EXPECT_EQ(grid->selectedColumn(), 1);
  EXPECT_FALSE(grid->characterAtRow(4, 1));
  EXPECT_EQ(data.notices, 1);
}

TEST_F(ScrolledGroups, SnapshotWithAPinnedTitle) {
  double T = grid->groupHeight();
  grid->selectAtRow(6, 2);
  grid->scrollPoint(ZvPoint{0, 50 + T + 100 + 20});  // B's title pinned over its first row
  auto shot = window.snapshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(grid->floatingGroup(), 1);
  EXPECT_TRUE(MatchesReference(*shot, "group_pinned"));
}

}  // namespace
