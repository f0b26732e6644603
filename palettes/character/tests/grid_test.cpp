/*
 * Tests the character grid in a real window and scroll view: layout, hit testing, keyboard and
 * mouse selection, floating headers, pasteboard and context menu, then the table classes used
 * beside it. A small data source supplies the rows and a delegate counts selection notices, so a
 * test builds a grid with Make, acts on it and compares selection and counts. Mouse tests install
 * an event script before sending the press, because the grid tracks the mouse inside that call.
 * The script, fake clock and drag manager are shared by the process and are reset after each grid
 * test.
 */
#include <gtest/gtest.h>

#include "GWCharacterMatrixView.h"
#include "GWCharacterPasteboard.h"
#include "ZvRunLoop.h"
#include "support/fonts.h"

#include <regex>

using namespace std::chrono_literals;

namespace {

// Rows of a test grid: a title makes a group row, otherwise the row holds `count` letters.
struct GridRow {
  const char16_t *title;
  int count;
};

class GridSource : public GWCharacterMatrixDataSource {
 public:
  std::vector<GridRow> rows;
  int columns = 4;
  bool groups = true;
  int asked = 0;
  bool arbitrary = true;

  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &) override { return static_cast<int64_t>(rows.size()); }
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &) override { return columns; }
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &, int64_t r, int64_t c) override {
    ++asked;
    if (r < 0 || c < 0 || r >= static_cast<int64_t>(rows.size()) || c >= columns) return std::nullopt;
    const GridRow &row = rows[static_cast<size_t>(r)];
    if (row.title || c >= row.count) return std::nullopt;
    // Each cell gets its own code point as long as a row has at most 16 columns: row 1, column 2
    // gives 0x4E00 + 18, which is 0x4E12.
    return GWCharacter::characterWithUTF32(0x4E00 + static_cast<uint32_t>(r * 16 + c), NotoSans().get(), arbitrary);
  }
  bool respondsToIsGroupRow() const override { return groups; }
  bool characterMatrixViewIsGroupRow(GWCharacterMatrixView &, int64_t r) override {
    return r >= 0 && r < static_cast<int64_t>(rows.size()) && rows[static_cast<size_t>(r)].title;
  }
  std::optional<std::u16string> characterMatrixViewGroupAtRow(GWCharacterMatrixView &, int64_t r) override {
    // Only valid for a group row, since a letter row has a null title and a string cannot be built
    // from null.
    return std::u16string(rows[static_cast<size_t>(r)].title);
  }
};

class GridDelegate : public GWCharacterMatrixDelegate {
 public:
  int will = 0, did = 0;
  void characterMatrixViewSelectionWillChange(const ZvNotification &) override { ++will; }
  void characterMatrixViewSelectionDidChange(const ZvNotification &) override { ++did; }
};

class Grid : public ::testing::Test {
 protected:
  // The source and the delegate are declared before the grid so that both outlive it; the grid is
  // given their plain addresses.
  GridSource source;
  GridDelegate delegate;
  std::unique_ptr<ZvWindow> window;
  std::shared_ptr<ZvScrollView> scroll;
  std::shared_ptr<GWCharacterMatrixView> grid;

  void Make(std::vector<GridRow> rows, int columns = 4, double width = 400, double height = 300) {
    source.rows = std::move(rows);
    source.columns = columns;
    window = std::make_unique<ZvWindow>(ZvRect(0, 0, width, height), kZvWindowStyleTitled);
    window->setContentView(std::make_shared<ZvView>(ZvRect(0, 0, width, height)));
    scroll = std::make_shared<ZvScrollView>(ZvRect(0, 0, width, height));
    window->contentView()->addSubview(scroll);
    grid = std::make_shared<GWCharacterMatrixView>(ZvRect(0, 0, width, 0));
    scroll->setDocumentView(grid);
    grid->setFont(NotoSans());
    grid->setDataSource(&source);
    grid->setDelegate(&delegate);
    // Comes last because the layout needs the font, the source and the width. The view was made
    // with height 0 and takes its height from the rows.
    grid->reloadData();
  }
  ZvPoint W(ZvPoint inGrid) const { return grid->convertToWindow(inGrid); }
  ZvPoint Centre(int64_t row, int64_t column) const {
    ZvRect r = grid->rectForRow(row, column);
    return ZvPoint{r.x() + r.width() / 2, r.y() + r.height() / 2};
  }
  ZvEvent Mouse(ZvEventType type, ZvPoint inGrid, int clicks = 1) const {
    ZvEvent e;
    e.type = type;
    e.window = window.get();
    e.locationInWindow = W(inGrid);
    e.clickCount = clicks;
    return e;
  }
  void TearDown() override {
    // These objects live as long as the process, so a script or fake clock left behind would reach
    // the next test.
    ZvApplication::shared().setEventScript(nullptr);
    ZvRunLoop::main().useFakeClock(false);
    ZvDragManager::shared().reset();
  }
};

TEST_F(Grid, LayoutFromTheWidthWithoutGroupMessage) {
  source.groups = false;
  Make({{nullptr, 10}, {nullptr, 10}, {nullptr, 10}}, 10, 400);
  double r9 = grid->characterCell()->requiredHeightForFontName("", 9);
  double r48 = grid->characterCell()->requiredHeightForFontName("", 48);
  // 400 points over 10 columns. The row height follows this width but is held between the heights
  // needed at 9 and 48 points.
  EXPECT_DOUBLE_EQ(grid->cellSize().width, 40);
  EXPECT_GE(grid->cellSize().height, r9);
  EXPECT_LE(grid->cellSize().height, r48);
  // Square while the width lies between the two.
  if (r9 <= 40 && 40 <= r48) {
    EXPECT_DOUBLE_EQ(grid->cellSize().height, 40);
  }
  EXPECT_TRUE(grid->groups().empty());
  EXPECT_DOUBLE_EQ(grid->frame().height(), 3 * grid->cellSize().height);
  // A very narrow grid still gets rows a 9-point character fits.
  Make({{nullptr, 10}}, 10, 20);
  // 20 points over 10 columns make cells 2 wide, far too low for a square row, so the lower limit
  // decides.
  EXPECT_DOUBLE_EQ(grid->cellSize().height, r9);
}

TEST_F(Grid, RowAtPointAboveInsideAndPastTheHeaders) {
  Make({{nullptr, 4}, {nullptr, 4}, {u"B", 0}, {nullptr, 4}, {nullptr, 2}});
  double h = grid->cellSize().height, g = grid->groupHeight() + 2 * grid->groupMargin();
  ASSERT_EQ(grid->groups().size(), 1u);
  EXPECT_DOUBLE_EQ(grid->groups()[0]->position(), 2 * h);
  EXPECT_DOUBLE_EQ(grid->groups()[0]->height(), g);
  struct Case {
    double y;
    int64_t row;
  } cases[] = {{0.5 * h, 0}, {1.5 * h, 1}, {2 * h + g / 2, 2}, {2 * h + g + 0.5 * h, 3},
               {2 * h + g + 1.5 * h, 4}, {2 * h + g + 40 * h, 4}};
  // The last case lies far below the last row and still gives row 4: a point past the end is
  // clamped, not refused.
  for (const auto &c : cases) EXPECT_EQ(grid->rowAtPoint(ZvPoint{5, c.y}), c.row) << c.y;
  EXPECT_EQ(grid->rectForRow(3, 1), ZvRect(grid->cellSize().width, 2 * h + g, grid->cellSize().width, h));
  EXPECT_EQ(grid->rectForRow(2, 0), ZvRect(0, 2 * h, grid->cellSize().width, g));
  // A row or column outside the grid gives an empty rectangle, unlike the point lookups, which
  // clamp to columns 0 and 3.
  EXPECT_EQ(grid->rectForRow(5, 0), ZvRect());
  EXPECT_EQ(grid->rectForRow(0, 4), ZvRect());
  EXPECT_EQ(grid->columnAtPoint(ZvPoint{-3, 0}), 0);
  EXPECT_EQ(grid->columnAtPoint(ZvPoint{1000, 0}), 3);
  // A header at row 0 is shorter by one margin.
  Make({{u"A", 0}, {nullptr, 4}});
  EXPECT_DOUBLE_EQ(grid->groups()[0]->height(), grid->groupHeight() + grid->groupMargin());
}

TEST_F(Grid, ArrowsStopAtEdgesSkipHeadersAndRefuseEmptyCells) {
  Make({{u"A", 0}, {nullptr, 4}, {u"B", 0}, {nullptr, 4}, {nullptr, 2}});
  grid->selectRow(1, 0);
  EXPECT_EQ(delegate.did, 0);  // not by the user
  // Both moves are at an edge, the second because only a header lies above, so neither changes the
  // selection nor sends a notice.
  grid->moveLeft();
  grid->moveUp();  // row 1 under the header at row 0
  EXPECT_EQ(grid->selectedRow(), 1);
  EXPECT_EQ(grid->selectedColumn(), 0);
  EXPECT_EQ(delegate.did, 0);
  grid->moveDown();  // over the header at row 2
  EXPECT_EQ(grid->selectedRow(), 3);
  EXPECT_EQ(delegate.will, 1);
  EXPECT_EQ(delegate.did, 1);
  grid->moveUp();
  EXPECT_EQ(grid->selectedRow(), 1);
  grid->selectRow(3, 3);
  grid->moveRight();
  EXPECT_EQ(grid->selectedColumn(), 3);
  // Column 3 has no letter in row 4, so the move is refused; from column 1 below it succeeds.
  grid->moveDown();  // the last row has two characters
  EXPECT_EQ(grid->selectedRow(), 3);
  grid->selectRow(3, 1);
  grid->moveDown();
  EXPECT_EQ(grid->selectedRow(), 4);
  grid->moveDown();
  EXPECT_EQ(grid->selectedRow(), 4);
  // Headers and empty cells never take the selection.
  grid->selectRow(2, 0);
  // Row 4 holds letters in columns 0 and 1 only, so the selection stays at (4, 1).
  grid->selectRow(4, 3);
  EXPECT_EQ(grid->selectedRow(), 4);
  EXPECT_EQ(grid->selectedColumn(), 1);
}

TEST_F(Grid, PressHeldStillDragsAndAMovingPressSweeps) {
  Make({{nullptr, 4}, {nullptr, 4}});
  grid->selectRow(0, 0);
  auto &app = ZvApplication::shared();
  auto &loop = ZvRunLoop::main();
  loop.useFakeClock(true);
  int step = 0;
  // The tracking loop runs this when it needs an event. Four steps of 100 ms take the clock to 400
  // ms, past the 0.2 s hold time, and the steps after that release the button so that tracking can
  // end.
  app.setEventScript([&] {
    if (step++ < 4) loop.advanceFakeClock(100ms);
    else app.postEvent(Mouse(ZvEventType::LeftMouseUp, Centre(1, 2)));
    return step < 10;
  });
  window->sendEvent(Mouse(ZvEventType::LeftMouseDown, Centre(1, 2)));
  ASSERT_EQ(ZvDragManager::shared().sessionCount(), 1);
  auto session = ZvDragManager::shared().lastSession();
  EXPECT_EQ(session->source, grid.get());
  EXPECT_TRUE(session->animatesToStartingPositionsOnCancelOrFail);
  EXPECT_EQ(session->items[0].draggingFrame, grid->rectForRow(1, 2));
  EXPECT_EQ(session->pasteboard->types(),
            (std::vector<std::string>{kGWCharacterPasteboardType, kZvPasteboardTypeRTF}));
  // RTF is only promised at this point; the read on the next line makes it.
  EXPECT_FALSE(session->pasteboard->hasDataForType(kZvPasteboardTypeRTF));
  auto rtf = session->pasteboard->stringForType(kZvPasteboardTypeRTF);
  ASSERT_TRUE(rtf);
  EXPECT_NE(rtf->find("\\fs24"), std::string::npos);  // 12 points
  // Periodic events let the tracking notice a button held still; they must stop with it or they
  // would go on arriving.
  EXPECT_FALSE(app.periodicEventsRunning());
  EXPECT_EQ(grid->selectedRow(), 1);
  EXPECT_EQ(grid->selectedColumn(), 2);

  // Moving before 0.2 s sweeps the highlight and selects where the button goes up.
  ZvDragManager::shared().reset();
  delegate.did = 0;
  step = 0;
  app.setEventScript([&] {
    // The pointer moves first, then 300 ms pass. The hold time is over by then, but the press has
    // already become a sweep, so no drag starts.
    switch (step++) {
      case 0: app.postEvent(Mouse(ZvEventType::LeftMouseDragged, Centre(0, 1))); break;
      case 1: loop.advanceFakeClock(300ms); break;
      case 2: app.postEvent(Mouse(ZvEventType::LeftMouseUp, Centre(0, 3))); break;
      default: return false;
    }
    return true;
  });
  window->sendEvent(Mouse(ZvEventType::LeftMouseDown, Centre(1, 0)));
  EXPECT_EQ(ZvDragManager::shared().sessionCount(), 0);
  EXPECT_EQ(grid->selectedRow(), 0);
  EXPECT_EQ(grid->selectedColumn(), 1);  // the periodic event repeats the last place; the release is not tracked
  EXPECT_EQ(delegate.did, 1);
  app.setEventScript(nullptr);

  // Control-click does not track; a double click on another cell is a single click.
  grid->mouseDown(Mouse(ZvEventType::LeftMouseDown, Centre(1, 3)), kGWControlKeyMask);
  EXPECT_EQ(grid->selectedColumn(), 1);
  int doubles = 0;
  grid->setDoubleAction([&](GWCharacterMatrixView *) { ++doubles; });
  // Posts a release each time it is asked, so this one script ends both presses below.
  app.setEventScript([&] {
    app.postEvent(Mouse(ZvEventType::LeftMouseUp, Centre(1, 3)));
    return true;
  });
  // The click count is 2, but the selection was at (0, 1), so this press only selects. The next
  // one hits the selected cell and runs the double action.
  window->sendEvent(Mouse(ZvEventType::LeftMouseDown, Centre(1, 3), 2));
  EXPECT_EQ(doubles, 0);
  EXPECT_EQ(grid->selectedRow(), 1);
  EXPECT_EQ(grid->selectedColumn(), 3);
  window->sendEvent(Mouse(ZvEventType::LeftMouseDown, Centre(1, 3), 2));
  EXPECT_EQ(doubles, 1);
}

TEST_F(Grid, ShrinkingSetKeepsTheLastCellThatRemains) {
  Make({{nullptr, 4}, {nullptr, 4}, {nullptr, 4}});
  grid->selectRow(2, 3);
  source.rows = {{nullptr, 4}, {nullptr, 3}};
  source.columns = 3;
  // The old place (2, 3) is cut to the last row and column of the 2 by 3 grid, (1, 2), which holds
  // the third letter of row 1.
  grid->noteNumberOfCharactersIsChanged();
  EXPECT_EQ(grid->selectedRow(), 1);
  EXPECT_EQ(grid->selectedColumn(), 2);
  // That cell has no character: no selection.
  source.rows = {{nullptr, 3}, {nullptr, 1}};
  grid->noteNumberOfCharactersIsChanged();
  EXPECT_EQ(grid->selectedRow(), -1);
  EXPECT_FALSE(grid->selectedCharacter());
}

TEST_F(Grid, LastHeaderFloatsAndASelectedRowIsScrolledClearOfIt) {
  // Header A is row 0, letters fill rows 1 to 6, header B is row 7 and letters fill rows 8 to 19.
  std::vector<GridRow> rows = {{u"A", 0}};
  for (int i = 0; i < 6; ++i) rows.push_back({nullptr, 4});
  rows.push_back({u"B", 0});
  for (int i = 0; i < 12; ++i) rows.push_back({nullptr, 4});
  Make(rows, 4, 400, 200);
  grid->setFloatsGroupRows(true);
  auto last = grid->groups().back();
  // Scroll into the last section.
  scroll->contentView()->scrollToPoint(ZvPoint{0, last->position() + 3 * grid->cellSize().height});
  EXPECT_EQ(grid->floatingGroupRow(), 7);
  EXPECT_DOUBLE_EQ(grid->floatingGroupRect().y(), grid->visibleRect().minY());
  EXPECT_DOUBLE_EQ(grid->rectForRow(7).y(), grid->visibleRect().minY());
  // A row just below the top edge, under the floating header, is scrolled clear.
  double top = grid->visibleRect().minY();
  // The floating header covers this point, yet rowAtPoint answers from the layout and gives the
  // letter row beneath it.
  int64_t under = grid->rowAtPoint(ZvPoint{5, top + 1});
  grid->selectRow(under, 0);
  EXPECT_GE(grid->rectForRow(under, 0).minY(), grid->visibleRect().minY() + last->height() - 0.5);
  // Near the first section's end the next header pushes the floating one up.
  scroll->contentView()->scrollToPoint(ZvPoint{0, last->position() - 2});
  EXPECT_EQ(grid->floatingGroupRow(), 0);
  // Header B starts 2 points below the visible top, so A rests its lower edge on B and lies mostly
  // above the view.
  EXPECT_DOUBLE_EQ(grid->floatingGroupRect().y(), last->position() - grid->groups()[0]->height());
}

// ---- pasteboard and menu

std::string MediaBox(const std::vector<uint8_t> &pdf) {
  std::string s(pdf.begin(), pdf.end());
  std::smatch m;
  // Takes the numbers of the first MediaBox as text; without a match the result is an empty
  // string.
  if (std::regex_search(s, m, std::regex("/MediaBox \\[ *([0-9. ]+)\\]"))) return m[1];
  return {};
}

TEST_F(Grid, CopyAsPDFOffersPrivateTypeAndPDFMadeWhenRead) {
  Make({{nullptr, 4}});
  ZvPasteboard &pb = ZvPasteboard::general();
  grid->copyAsPDF();  // nothing selected: nothing
  EXPECT_FALSE(pb.hasType(kGWCharacterPasteboardType) && pb.hasType(kZvPasteboardTypePDF));
  grid->selectRow(0, 1);
  grid->copyAsPDF();
  EXPECT_EQ(pb.types(), (std::vector<std::string>{kGWCharacterPasteboardType, kZvPasteboardTypePDF}));
  // The type is listed, but its data is made only when the next line reads it.
  EXPECT_FALSE(pb.hasDataForType(kZvPasteboardTypePDF));
  auto pdf = pb.dataForType(kZvPasteboardTypePDF);
  ASSERT_TRUE(pdf);
  auto c = *grid->selectedCharacter();
  EXPECT_EQ(MediaBox(*pdf), MediaBox(c.PDFDataWithFontSize(100)));
  // Also guards the comparison above, which would hold if neither PDF had a readable box.
  EXPECT_NE(MediaBox(*pdf), MediaBox(c.PDFDataWithFontSize(12)));
  EXPECT_FALSE(pb.dataForType(kZvPasteboardTypeString));  // not offered

  grid->copy();
  EXPECT_EQ(pb.stringForType(kZvPasteboardTypeString), U8(c.string()));
}

TEST_F(Grid, DamagedPrivateArchiveFallsBackOnTheSelectedCharacter) {
  Make({{nullptr, 4}});
  grid->selectRow(0, 2);
  ZvPasteboard pb;
  pb.declareTypes({kGWCharacterPasteboardType, kZvPasteboardTypeString},
                  [&](ZvPasteboard &p, const std::string &t) { grid->pasteboardProvideDataForType(p, t); });
  // These bytes do not unarchive to a character, so the provider cannot use them and turns to the
  // grid's selection.
  pb.setData({0x62, 0x70, 0x6C, 0x69, 0x73, 0x74, 0xFF}, kGWCharacterPasteboardType);
  EXPECT_EQ(pb.stringForType(kZvPasteboardTypeString), U8(grid->selectedCharacter()->string()));
  // Without the private type nothing is provided.
  ZvPasteboard bare;
  bare.declareTypes({kZvPasteboardTypeString}, [&](ZvPasteboard &p, const std::string &t) { grid->pasteboardProvideDataForType(p, t); });
  EXPECT_FALSE(bare.stringForType(kZvPasteboardTypeString));
}

TEST_F(Grid, ContextMenuByFontKindAndNoneOnAnEmptyCell) {
  Make({{nullptr, 4}, {nullptr, 1}});
  grid->selectRow(0, 0);
  // Row 1 has one letter, so column 2 is empty: no menu, and the selection stays where it was.
  EXPECT_FALSE(grid->menuForEvent(Mouse(ZvEventType::RightMouseDown, Centre(1, 2))));
  EXPECT_EQ(grid->selectedRow(), 0);
  EXPECT_EQ(grid->selectedColumn(), 0);
  struct Case {
    bool arbitrary;
    std::vector<std::string> titles;
  } cases[] = {{true, {"copy", "copy with font", "copy as PDF"}}, {false, {"copy with font", "copy as PDF"}}};
  for (const auto &c : cases) {
    // The source reads this whenever it makes a character, so the menu changes without building a
    // new grid.
    source.arbitrary = c.arbitrary;
    // A different column each time, so both menus move the selection and the delegate counts two
    // changes.
    auto menu = grid->menuForEvent(Mouse(ZvEventType::RightMouseDown, Centre(0, c.arbitrary ? 3 : 2)));
    ASSERT_TRUE(menu);
    std::vector<std::string> titles;
    for (const auto &item : menu->items) titles.push_back(item.title);
    EXPECT_EQ(titles, c.titles);
  }
  EXPECT_EQ(grid->selectedColumn(), 2);
  EXPECT_EQ(delegate.did, 2);
  // The last item copies as PDF.
  auto menu = grid->menuForEvent(Mouse(ZvEventType::RightMouseDown, Centre(0, 2)));
  menu->items.back().action(menu->items.back());
  EXPECT_TRUE(ZvPasteboard::general().hasType(kZvPasteboardTypePDF));
}

TEST(GWTable, SelectFirstRow) {
  GWTableView empty;
  EXPECT_EQ(empty.selectFirstRow(), -1);
  EXPECT_TRUE(empty.selectedRowIndexes().empty());
  GWTableView table(5);
  EXPECT_EQ(table.selectFirstRow(), 0);
  // Only the second callback is set, and it refuses rows 0 and 1, so the choice falls on row 2.
  table.setDelegate(GWTableView::Delegate{nullptr, [](int64_t r) { return r >= 2; }});
  EXPECT_EQ(table.selectFirstRow(), 2);
  EXPECT_EQ(table.scrolledToRow(), 2);
  EXPECT_EQ(table.selectedRowIndexes(), std::set<int64_t>{2});
  // Here the first callback decides: the rows it returns replace the choice, and the lowest of
  // them is reported.
  table.setDelegate(GWTableView::Delegate{[](const std::set<int64_t> &) { return std::set<int64_t>{3, 4}; }, nullptr});
  EXPECT_EQ(table.selectFirstRow(), 3);
  // A delegate with neither callback selects nothing, unlike the table without a delegate above,
  // which gives row 0.
  table.setDelegate(GWTableView::Delegate{});
  EXPECT_EQ(table.selectFirstRow(), -1);
}

}  // namespace

namespace {

// Premultiplied alpha and grey of one canvas pixel.
std::pair<int, int> RowPixel(const ZvCanvas &c, int x, int y) {
  // Rows are stride bytes apart and a pixel takes 4 bytes, so (20, 10) starts at 10 * stride + 80.
  const unsigned char *p = c.pixels() + y * c.stride() + x * 4;
  return {p[3], p[1]};
}

TEST(GWTableRow, FloatingGroupRowIsTranslucentWithOnlyItsLowerLine) {
  struct Case {
    bool floating;
    int alpha;
    bool top, bottom;
  } cases[] = {{false, 255, true, true}, {true, 204, false, true}};
  for (const auto &c : cases) {
    // One pixel taller than the row, so that a lower line drawn at y = 20 is still caught; the
    // last check accepts y = 19 or 20.
    ZvCanvas canvas(40, 21);
    // Starts from clear pixels so that the alpha read later comes from the row alone: 255 when
    // opaque, 204 or 80 percent when floating.
    canvas.eraseRect(ZvRect(0, 0, 40, 21), ZvColor::clear());
    GWTableRowView row(ZvRect(0, 0, 40, 20));
    row.setGroupRowStyle(true);
    row.setFloating(c.floating);
    canvas.beginView(0, 0, row.bounds(), true, ZvRect(0, 0, 40, 21));
    row.drawBackgroundInRect(canvas, row.bounds());
    canvas.endView();
    EXPECT_NEAR(RowPixel(canvas, 20, 10).first, c.alpha, 2) << c.floating;
    // The lines are darker than the fill.
    EXPECT_EQ(RowPixel(canvas, 20, 0).second < RowPixel(canvas, 20, 10).second, c.top) << c.floating;
    EXPECT_EQ(RowPixel(canvas, 20, 20).second < RowPixel(canvas, 20, 10).second || RowPixel(canvas, 20, 19).second < RowPixel(canvas, 20, 10).second, c.bottom) << c.floating;
  }
}

}  // namespace
