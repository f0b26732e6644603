// The cell, the list view, the controller base and the dictionary checker.
#include <gtest/gtest.h>

#include "VoCandDicChecker.h"
#include "VoPref.h"
#include "ZvDistributedNotification.h"
#include "ZvRunLoop.h"
#include "support/cand_fixtures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Checks how candidates are drawn, listed, controlled and looked up, from one cell up to the
// background dictionary checker. A test builds a list from rows, and a view reads it through its
// delegate, to which it reports selection changes; a controller takes the list whole and may start
// a dictionary check whose results are merged back into it. Candidate indexes start at 1, and 0
// stands for no selection. The timed tests put the shared main run loop on a fake clock and have
// to take it off again before they end.
TEST(CandCell, SupplementsAndBody) {
  struct Case {
    CandRow row;
    std::u16string body;
    std::optional<std::u16string> supplement;
  };
  // The number after the text splits it: 2 leaves かな as the body and makes カナ字 the supplement,
  // while -1 makes no split. A carriage return followed by a line feed counts as one break, so it
  // gives one arrow and not two.
  const std::vector<Case> cases = {
      {{u"a\r\nb\rc\nd"}, u"a↵b↵c↵d", std::nullopt},
      {{u"かなカナ字", 2}, u"かな", u"カナ字"},
      {{u"ー", -1, 0, kVoCandSourceEngine, 0, 0x150000A1}, u"ー", u"（全角）長音"},
      {{u"ｰ", -1, 0, kVoCandSourceEngine, 0, 0x150000A2}, u"ｰ", u"（半角）長音"},
      {{u"A", -1, 0, kVoCandSourceEngine, 0x0032}, u"A", u"LATIN CAPITAL LETTER A"},
      {{u"A", -1, 0, kVoCandSourceEngine, 0x0003}, u"A", u"（全角）"},
      {{u"\uE000", -1, 0, kVoCandSourceEngine, 0x0032}, u"\uE000", std::nullopt},  // no name: none
  };
  // One cell serves all the cases, so a supplement left over from an earlier candidate would show
  // up in a later case that expects none.
  VoCandCell cell;
  for (const Case &c : cases) {
    SCOPED_TRACE(VoUTF8(c.row.text));
    auto list = MakeList(kVoCandListEngine, {c.row});
    cell.setCand(list->candAtIndex(1));
    EXPECT_EQ(cell.body(), c.body);
    EXPECT_EQ(cell.supplement(), c.supplement);
  }
}

TEST(CandCell, CommandSupplementEndsAtTheEndOfItsColumn) {
  VoCandCell cell;
  cell.setMask(0);
  for (uint16_t source : {uint16_t(kVoCandSourceEngine), uint16_t(kVoCandSourceCommand)}) {
    auto list = MakeList(kVoCandListEngine, {CandRow{u"項目補足", 2, 0xF0, source}});
    cell.setCand(list->candAtIndex(1));
    double own = cell.supplementSize().width;
    cell.setDrawingBodyWidth(80);
    // The column is 30 points wider than the text, so the two layouts differ. An engine supplement
    // fills the column from its left edge; a command's keeps its own width and starts 30 points
    // in, ending where the column ends.
    cell.setDrawingSupplementWidth(own + 30);
    ZvRect f(0, 0, 300, 40);
    ZvRect content = cell.contentRectForBounds(f), sup = cell.supplementRectForBounds(f);
    EXPECT_EQ(content.width(), 80);
    if (source == kVoCandSourceCommand) {
      EXPECT_DOUBLE_EQ(sup.maxX(), content.maxX() + own + 30);
      EXPECT_DOUBLE_EQ(sup.width(), own);
    } else {
      EXPECT_DOUBLE_EQ(sup.minX(), content.maxX());
      EXPECT_DOUBLE_EQ(sup.width(), own + 30);
    }
  }
}

TEST(CandCell, IndexLabels) {
  VoCandCell cell;
  // The tenth label is 0 and the letters follow, so 11 is A and 36, 25 places on, is Z. 37 is past
  // the letters and gets a dash, and index 0 gets nothing.
  std::pair<uint16_t, std::u16string> cases[] = {{1, u"1"}, {10, u"0"}, {11, u"A"}, {36, u"Z"}, {37, u"-"}, {0, u""}};
  for (auto &[index, label] : cases) {
    cell.setIndex(index);
    EXPECT_EQ(cell.indexLabel(), label) << index;
  }
  // Index type 1 labels candidates by the home row of the current key layout: on the US layout 5
  // is G, 9 is L and 10 is the semicolon. The row ends there, so 11 has no label.
  cell.setIndexType(1);
  VoSetCurrentKeyLayout(CFSTR("com.apple.keylayout.US"));
  std::pair<uint16_t, std::u16string> keys[] = {{1, u"A"}, {5, u"G"}, {6, u"H"}, {9, u"L"}, {10, u";"}, {11, u""}};
  for (auto &[index, label] : keys) {
    cell.setIndex(index);
    EXPECT_EQ(cell.indexLabel(), label) << index;
  }
  VoSetCurrentKeyLayout(CFSTR("com.example.none"));
  cell.setIndex(1);
  EXPECT_EQ(cell.indexLabel(), u"");  // no layout: no label
  VoSetCurrentKeyLayout(nullptr);
}

// Serves the view straight from a shared list and records each change of selection with who made
// it. The list is used without a null check, so it must be set before the view first asks for
// anything.
struct ListDelegate : VoCandViewDelegate {
  std::shared_ptr<VoCandList> list;
  std::vector<std::pair<uint16_t, bool>> changes;
  uint16_t countOfCands() const override { return list->count(); }
  const VoCand *candAtIndex(uint16_t i) const override { return list->candAtIndex(i); }
  const VoDCSInfo *dcsInfoAtIndex(uint16_t i) const override { return list->dcsInfoAtIndex(i); }
  void candViewChangedSelectedIndex(uint16_t i, bool byUser) override { changes.emplace_back(i, byUser); }
};

struct CandViewFixture : ::testing::Test {
  ZvWindow window{ZvRect(0, 0, 300, 400), kZvWindowStyleBorderless};
  std::shared_ptr<ZvScrollView> scroll;
  std::shared_ptr<VoCandView> view;
  ListDelegate delegate;
  ZvSize cell;

  // Builds a new view and scroll view for the rows. The cell size is asked for only after the
  // delegate is set, because it depends on the candidates, and both frames are then measured in
  // cells. The scroll view is ten cells high, which makes a page ten candidates.
  void load(std::vector<CandRow> rows) {
    delegate.list = MakeList(kVoCandListEngine, rows);
    view = std::make_shared<VoCandView>(ZvRect(0, 0, 200, 100));
    view->setDelegate(&delegate);
    cell = view->calcCellSize();
    view->setFrameSize(ZvSize{cell.width, cell.height * rows.size()});
    scroll = std::make_shared<ZvScrollView>(ZvRect(0, 0, cell.width, cell.height * 10));
    scroll->setDocumentView(view);
    window.contentView()->addSubview(scroll);
    window.orderFront();
  }
  // The texts are one, two and three characters long in turn, so the rows differ in width.
  static std::vector<CandRow> rows(int n) {
    std::vector<CandRow> r;
    for (int i = 0; i < n; ++i) r.push_back(CandRow{std::u16string(1 + i % 3, u'字')});
    return r;
  }
  // Mouse events carry window coordinates, so the point, 5 in from the left and halfway down the
  // cell, is converted before use.
  ZvPoint windowPointOfCell(uint16_t i) {
    ZvRect r = view->cellRectAtCandIndex(i);
    return view->convertToWindow(ZvPoint{r.x() + 5, r.y() + r.height() / 2});
  }
};

TEST_F(CandViewFixture, PagesOfTenAndFillers) {
  load(rows(23));
  EXPECT_FALSE(scroll->elasticity());
  // With room for 30 cells, scrolling by 20 shows rows 21 to 30, although there are only 23
  // candidates; rows 24 to 30 are fillers. Without fillers the visible range ends at 23.
  view->setFrameSize(ZvSize{cell.width, cell.height * 30});
  view->scrollPoint(ZvPoint{0, cell.height * 20});
  EXPECT_EQ(view->visibleStart(), 21);
  EXPECT_EQ(view->visibleEnd(), 30);
  view->setNoFiller(true);
  EXPECT_EQ(view->visibleEnd(), 23);
}

TEST_F(CandViewFixture, ScrollingToACandidateByPagesAndByLeastAmount) {
  load(rows(23));
  // By pages, 17 belongs to the second page, so the list starts at 11.
  view->scrollCandToVisible(17);
  EXPECT_EQ(view->visibleStart(), 11);
  view->scrollPoint(ZvPoint{});
  // Scroll type 1 moves only as far as needed: 17 becomes the last of the ten visible rows, so the
  // first is 17 - 9 = 8.
  view->setScrollType(1);
  view->scrollCandToVisible(17);
  EXPECT_EQ(view->visibleStart(), 8);
}

TEST_F(CandViewFixture, DraggingBelowScrollsOneCandidatePerTenthOfASecond) {
  for (bool allowsNoSelect : {false, true}) {
    SCOPED_TRACE(allowsNoSelect);
    load(rows(23));
    view->setAllowsNoSelect(allowsNoSelect);
    ZvRunLoop &loop = ZvRunLoop::main();
    loop.useFakeClock(true);
    ZvApplication &app = ZvApplication::shared();
    ZvEvent down;
    down.type = ZvEventType::LeftMouseDown;
    down.window = &window;
    down.locationInWindow = windowPointOfCell(5);
    ZvEvent drag = down;
    drag.type = ZvEventType::LeftMouseDragged;
    drag.locationInWindow = ZvPoint{5, -10};  // below the list area
    // Queued before the press is sent, because sending the press runs the view's tracking loop,
    // which does not return until the button is released.
    app.postEvent(drag);
    std::vector<std::pair<long, uint16_t>> seen;
    long elapsed = 0;
    // Called from inside the tracking loop, this stands in for both time and the user. Each call
    // moves the clock 10 ms and notes the selection if it has changed; after 3000 ms, well past
    // the last step, it posts the release that ends the tracking.
    app.setEventScript([&] {
      if (elapsed >= 3000) {
        ZvEvent up = down;
        up.type = ZvEventType::LeftMouseUp;
        app.postEvent(up);
        return true;
      }
      loop.advanceFakeClock(10ms);
      elapsed += 10;
      if (seen.empty() || seen.back().second != view->selectedIndex()) seen.emplace_back(elapsed, view->selectedIndex());
      return true;
    });
    window.sendEvent(down);
    // The script refers to locals of this pass, so it must not stay installed after them.
    app.setEventScript(nullptr);
    loop.useFakeClock(false);
    ASSERT_GE(seen.size(), 3u);
    // The drag selects past the page at once; then the periodic events (after 20 ms, then
    // every 100 ms) step the selection by one until the last candidate.
    EXPECT_EQ(seen[0].second, 11);
    EXPECT_EQ(seen[1].second, 12);
    // Starts at 2 because the first periodic event comes after a shorter wait than the others. A
    // selection of 0 is left out of the step check, since it follows 23 and is not one more than
    // it.
    for (size_t i = 2; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].first - seen[i - 1].first, 100);
      if (seen[i].second != 0) {
        EXPECT_EQ(seen[i].second, seen[i - 1].second + 1);
      }
    }
    // Selections 11 to 23 make 13 entries. Where no selection is allowed, the drag goes one step
    // further, from 23 to 0, which makes 14.
    EXPECT_EQ(seen.back().second, allowsNoSelect ? 0 : 23);
    EXPECT_EQ(seen.size(), allowsNoSelect ? 14u : 13u);
    EXPECT_FALSE(app.periodicEventsRunning());
    // The window belongs to the fixture and is used again in the second pass, so this pass's list
    // is taken out of it.
    scroll->removeFromSuperview();
  }
}

TEST_F(CandViewFixture, SeparatorOnlyAboveTheFirstCommandItem) {
  auto r = rows(3);
  r.push_back(CandRow{u"コマンド", -1, 0xF0, kVoCandSourceCommand});
  r.push_back(CandRow{u"別の", -1, 0xF0, kVoCandSourceCommand});
  load(r);
  ZvCanvas canvas(300, 400);
  window.render(canvas);
  // The three engine rows come first, so the first command is candidate 4. The command after it
  // gets no line of its own.
  EXPECT_EQ(view->lastSeparators(), std::vector<uint16_t>{4});
  // Clicking below the last candidate selects nothing.
  delegate.changes.clear();
  ZvEvent below;
  below.window = &window;
  below.locationInWindow = view->convertToWindow(ZvPoint{5, cell.height * 5 + 2});
  window.sendEvent(below);
  EXPECT_TRUE(delegate.changes.empty());
  // Selecting the index that is already selected is not reported, so two calls leave one change.
  view->setSelectedIndex(2, false);
  view->setSelectedIndex(2, false);
  EXPECT_EQ(delegate.changes.size(), 1u);
}

TEST_F(CandViewFixture, OneCandidateOpeningAListGivesEveryCellTheArrowSlot) {
  auto r = rows(3);
  load(r);
  ZvSize without = cell;
  r[1].flags = kVoCandFlagOpensList;
  load(r);
  // The view gathers the flags of its candidates into one mask, and all cells share one width. A
  // single flagged row therefore makes every cell 16 points wider.
  EXPECT_EQ(view->cellMask() & kVoCandFlagOpensList, kVoCandFlagOpensList);
  EXPECT_EQ(cell.width, without.width + 16);
}

// ---- controller

struct Base0 : VoCandWindowController {};
struct Base2 : VoCandWindowController {
  VoCandWindowType type() const override { return kVoCandWindowSmartRireki; }
};

TEST(CandController, PaletteFontAndSelections) {
  VoCandPalette palette;
  auto *scroll = new Base0;
  auto *smart = new Base2;
  // The palette takes ownership here. The raw pointers are kept only for comparing and stay valid
  // as long as the palette holds the controllers.
  palette.setScrollCandController(std::unique_ptr<VoCandWindowController>(scroll));
  palette.setSmartRirekiController(std::unique_ptr<VoCandWindowController>(smart));
  // The history list gets its own controller even when a horizontal window is asked for. The other
  // way round, an engine list asking for the history window gets the scrolling controller.
  EXPECT_EQ(palette.controllerForType(kVoCandListSmartRireki, kVoCandWindowHoriz), smart);
  EXPECT_EQ(palette.controllerForType(kVoCandListEngine, kVoCandWindowSmartRireki), scroll);
  EXPECT_EQ(palette.controllerForType(kVoCandListEngine, kVoCandWindowHoriz), palette.horizCandController());

  VoHorizCandController &c = *palette.horizCandController();
  RecordingTarget target;
  c.setTarget(&target);
  auto font12 = ZvFont::named("HiraKakuProN-W3", 12);
  ASSERT_TRUE(font12);
  VoPrefRec pref{};
  pref.candFontSize = 12;
  c.setup(&pref, std::nullopt);
  // The alternate list is shown at 24 points although the preference says 12. The engine list set
  // next is back at 12, so the size is worked out again for each list.
  c.setCandList(MakeList(kVoCandListAlternate, {CandRow{u"辺"}}));
  EXPECT_EQ(c.actualFont().pointSize(), 24);
  c.setCandList(MakeList(kVoCandListEngine, {CandRow{u"辺"}}));
  EXPECT_EQ(c.actualFont().pointSize(), 12);
  // Indexes run from 1 to the count, so with one candidate both 0 and 2 are outside and give null.
  EXPECT_FALSE(c.candAtIndex(0));
  EXPECT_FALSE(c.candAtIndex(2));

  ZvApplication::shared().resetBeepCount();
  // With a target that refuses, choosing 3 beeps but going to no selection does not. Both still
  // reach the target, as the recorded selections show.
  target.accept = false;
  c.candViewChangedSelectedIndex(0, true);
  EXPECT_EQ(ZvApplication::shared().beepCount(), 0);
  c.candViewChangedSelectedIndex(3, true);
  EXPECT_EQ(ZvApplication::shared().beepCount(), 1);
  c.candViewChangedSelectedIndex(3, false);  // the program's change never reaches the target
  EXPECT_EQ(target.selections, (std::vector<uint16_t>{0, 3}));

  // Same target keeps the list; another clears it.
  c.setTarget(&target);
  EXPECT_TRUE(c.candList());
  RecordingTarget other;
  c.setTarget(&other);
  EXPECT_FALSE(c.candList());
  EXPECT_FALSE(c.showAt(ZvPoint{}, false, 10, 3));
}

TEST(CandController, HistoryDeleteMenus) {
  VoHorizCandController c;
  RecordingTarget target;
  c.setTarget(&target);
  c.setCandList(MakeList(kVoCandListHistory,
                         {CandRow{u"a", -1, 0x60}, CandRow{u"b", -1, 0x62}, CandRow{u"c", -1, 0x62, 1, 0x8000}}));
  // Returns a copy of the first item, which stays usable after the menu it came from is gone.
  auto title = [&](uint16_t i) { return c.menuForCandIndex(i)->items.at(0); };
  EXPECT_EQ(title(1).title, VoLocalizedUTF8("Candidate", "kCandStr_DeleteHistory"));
  EXPECT_EQ(title(2).title, VoLocalizedUTF8("Candidate", "kCandStr_CannotDelete"));
  EXPECT_FALSE(title(2).enabled);
  EXPECT_EQ(title(3).title, VoLocalizedUTF8("Candidate", "kCandStr_DeleteWord"));
  // The third row has the same 0x62 as the second, but with its further values it can be deleted,
  // and its item sends command 0x5001 to the target.
  title(3).action(title(3));
  EXPECT_EQ(target.commands, std::vector<uint32_t>{0x5001});
}

TEST(CandController, PulseStepsAndBusyImage) {
  ZvRunLoop &loop = ZvRunLoop::main();
  loop.useFakeClock(true);
  VoHeartBeatImageView view(ZvRect(0, 0, 16, 16));
  view.stopAnimation();
  EXPECT_EQ(view.animationStatus(), 0);
  view.startAnimation();
  // A second start must change nothing. If it took a step of its own, the first value below would
  // be 0.36 and not 0.24.
  view.startAnimation();
  std::vector<double> values;
  for (int i = 0; i < 12; ++i) {
    loop.advanceFakeClock(100ms);
    values.push_back(view.alphaValue());
  }
  EXPECT_NEAR(values[0], 0.24, 1e-9);  // the first step runs at once, the next after 0.1 s
  EXPECT_NEAR(values[8], 1.0, 1e-9);   // clamped to 1.2 internally, shown as 1
  // Each step is 0.12, so the tenth reaches 1.2 and the three after it come down to 1.2 - 0.36 =
  // 0.84.
  EXPECT_NEAR(view.pulseValue(), 0.84, 1e-9);  // 13 steps: up to 1.2, then down
  view.stopAnimation();
  loop.advanceFakeClock(100ms);
  EXPECT_EQ(view.animationStatus(), 0);

  VoHorizCandController c;
  c.setCandList(MakeList(kVoCandListEngine, {CandRow{u"字"}}));
  // The engine server's dictionary-status notification reaches the controller.
  ZvPlistValue info = ZvPlistValue::dictionary();
  info.set("dictionaryStatus", ZvPlistValue::integer(2));
  EXPECT_TRUE(ZvDistributedNotificationCenter::defaultCenter().post("QELRPCDictionaryStatusDidChange", info));
  ASSERT_TRUE(loop.runUntil([&] { return c.dicStatus() == 2; }, 3000ms));
  // Status 2 shows the image steadily, 4 makes it pulse and 1 hides it.
  EXPECT_FALSE(c.cautionImage()->isHidden());
  EXPECT_EQ(c.cautionImage()->alphaValue(), 1);
  c.setDicStatus(4);
  EXPECT_EQ(c.cautionImage()->animationStatus(), 2);
  c.setDicStatus(1);
  EXPECT_TRUE(c.cautionImage()->isHidden());
  loop.advanceFakeClock(200ms);
  loop.useFakeClock(false);
}

// ---- dictionary checker

struct CheckingController : VoCandWindowController {
  // Makes the controller look its candidates up, so that setting a list starts a check.
  bool isDicSearchTarget() const override { return true; }
  std::vector<std::pair<uint16_t, uint8_t>> reports;  // index, status; 0, 0 for the end
  int ends = 0;
  // The base call merges the result into the list; without it the rows would keep the status they
  // started with.
  void candDicCheckerDidSearch(VoCandDicChecker *c, const VoDCSInfo &info, uint16_t index) override {
    reports.emplace_back(index, info.status);
    VoCandWindowController::candDicCheckerDidSearch(c, info, index);
  }
  void candDicCheckerDidFinishCheck(VoCandDicChecker *c) override {
    VoCandWindowController::candDicCheckerDidFinishCheck(c);
    reports.emplace_back(0, 0);
    // Counted last, so a test waiting on this number finds the end already among the reports.
    ++ends;
  }
};


// Writes a small dictd dictionary: the texts one after another, and an index of word, offset and
// length in base-64 digits. The offset has two digits and the length one, so a text must be
// shorter than 64 bytes and start below 4096. With a first text of 25 bytes, the second entry's
// offset is written AZ.
void WriteDictd(const std::string &folder, const std::string &name, const std::vector<std::string> &words) {
  std::ofstream dict(folder + "/" + name + ".dict"), index(folder + "/" + name + ".index");
  static const char *b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t offset = 0;
  for (const std::string &w : words) {
    std::string body = w + "\n  entry\n";
    dict << body;
    index << w << '\t' << b64[offset / 64] << b64[offset % 64] << '\t' << b64[body.size()] << '\n';
    offset += body.size();
  }
}

TEST(CandDicChecker, ReportsInOrderRetriesKind18AndDropsCancelledChecks) {
  std::string folder = std::string(std::getenv("ZORIVANE2_HOME")) + "/dictd";
  std::filesystem::create_directories(folder);
  WriteDictd(folder, "ja-en", {"00-database-info", "漢字", "字"});
  WriteDictd(folder, "en-fr", {"a"});
  VoDictionaryServices::setSearchFolders({folder});
  // Two dictionaries are written but only the Japanese one is a target. That is why the candidate
  // "a" ends as not found below, although en-fr has it.
  ASSERT_EQ(VoCandDicChecker::targetDictionaries().size(), 1u);

  // Records reports through the merge: statuses land in the list.
  CheckingController c;
  auto list = MakeList(kVoCandListEngine, {CandRow{u"a"}, CandRow{u"漢字"}, CandRow{u"b"}});
  for (uint16_t i = 1; i <= 3; ++i) {
    std::u16string text = list->candAtIndex(i)->text;
    std::vector<uint16_t> key(text.begin(), text.end());
    // The key is passed as a bare pointer without a length, so it has to end in a zero.
    key.push_back(0);
    list->setDcsInfoKey(key.data(), key.data(), i);
    list->setDcsInfoStatus(kVoDCSToCheck, i);
  }
  c.setCandList(list);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return c.ends == 1; }, 5000ms));
  std::vector<std::pair<uint16_t, uint8_t>> want = {{1, 3}, {2, 2}, {3, 3}, {0, 0}};
  EXPECT_EQ(c.reports, want);
  EXPECT_EQ(list->dcsInfoAtIndex(1)->status, kVoDCSNotFound);
  EXPECT_EQ(list->dcsInfoAtIndex(2)->status, kVoDCSFound);
  EXPECT_EQ(list->dcsInfoAtIndex(3)->status, kVoDCSNotFound);

  // Kind 18: searched again without its first unit, reported as kind 17.
  auto second = MakeList(kVoCandListEngine, {CandRow{u"x"}});
  // The dictionary has 字 but not 御字. The first search therefore fails and the second, without 御,
  // succeeds; the list then holds the shortened key.
  const uint16_t key[] = {u'御', u'字', 0}, raw[] = {u'お', u'じ', 0};
  second->setDcsInfoKey(key, raw, 1);
  second->setDcsInfoStatus(kVoDCSToCheck, 1);
  // Set before the list is handed over, since that starts the check.
  const_cast<VoDCSInfo *>(second->dcsInfoAtIndex(1))->kind = 18;
  c.setCandList(second);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return c.ends == 2; }, 5000ms));
  EXPECT_EQ(second->dcsInfoAtIndex(1)->kind, 17);
  EXPECT_EQ(second->dcsInfoAtIndex(1)->key, u"字");
  EXPECT_EQ(second->dcsInfoAtIndex(1)->status, kVoDCSFound);

  // A new list cancels the old check: one end report only, whether the old check is still
  // queued or running, or done with its reports not yet delivered on the main loop.
  for (bool letItFinish : {false, true}) {
    SCOPED_TRACE(letItFinish);
    c.reports.clear();
    int ends = c.ends;
    // No key is set by hand here, yet rows with 0xF2 are looked up. Both texts are in the
    // dictionary, so a report from the cancelled check would appear as an extra 1, 2 entry.
    c.setCandList(MakeList(kVoCandListEngine, {CandRow{u"漢字", -1, 0xF2}}));
    if (letItFinish) std::this_thread::sleep_for(300ms);  // the worker posts without the loop running
    c.setCandList(MakeList(kVoCandListEngine, {CandRow{u"字", -1, 0xF2}}));
    ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return c.ends > ends; }, 5000ms));
    // The condition is never true, so the loop runs for the full 200 ms and gives late reports
    // time to arrive.
    ZvRunLoop::main().runUntil([] { return false; }, 200ms);
    EXPECT_EQ(c.ends, ends + 1);
    std::vector<std::pair<uint16_t, uint8_t>> one = {{1, 2}, {0, 0}};
    EXPECT_EQ(c.reports, one);
  }
  VoDictionaryServices::setSearchFolders({});
}

}  // namespace
