// The scrolling candidate window: pages and scroller, placement, label and code notations,
// the side windows' timers, the tooltip, the additional-dictionary submenu, its pictures.
#include "side_fixtures.h"

#include "VoScrollCand.h"

#include <fstream>

namespace {

// Runs the scrolling candidate window with a target that accepts choices, one that refuses them
// and one that also takes additional dictionaries. A test normally calls setup() with the two info
// settings, then show() with a list, then moves the selection in the view; the controller passes
// the choice to the target and updates indicator, tooltip and side windows. Here the target itself
// writes an accepted choice into the list, which is what the indicator and highlight follow. Timed
// tests use a fake clock and step to just before and just after each limit.
struct SelectingTarget : RecordingTarget {
  bool menuOpen = false;
  bool candWindowControllerSelectIndex(VoCandWindowController *c, VoCandList *list, uint16_t index) override {
    if (list) list->setSelIndex(index);
    return RecordingTarget::candWindowControllerSelectIndex(c, list, index);
  }
  bool shortCutMenuIsVisible() override { return menuOpen; }
};

// Adds the second interface, through which the additional-dictionary submenu asks for a list. It
// records each path and returns the preset answer, so a test can choose the result the controller
// has to handle.
struct AdditionalTarget : SelectingTarget, VoScrollCandTarget {
  std::vector<std::string> paths;
  int32_t answer = 1;
  int32_t addCandListFrom(const std::string &path, void *) override {
    paths.push_back(path);
    return answer;
  }
};

// Preferences and the screen list are shared by the whole process, so both are put back after each
// test. The visible frame starts at y 20, not 0, which lets a test tell the visible bottom from
// the screen's.
struct ScrollFixture : ::testing::Test {
  void SetUp() override {
    ClearPrefs();
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 800, 600), ZvRect(0, 20, 800, 560)}});
  }
  void TearDown() override {
    ClearPrefs();
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 0, 1440, 875)}});
  }
  VoScrollCandController controller;
  SelectingTarget target;
  void show(std::shared_ptr<VoCandList> list, bool vertical = false, ZvPoint at = ZvPoint{200, 400}, double lineHeight = 20) {
    controller.setTarget(&target);
    controller.setCandList(std::move(list));
    ASSERT_TRUE(controller.showAt(at, vertical, lineHeight, 5));
  }
  // The two values decide the side window: 0 as infoDic goes with the word information, 1 with the
  // dictionary window, and the tests pass 2 where neither matters. As infoMode, 1 opens it after a
  // rest, while 2 waits for the info command.
  void setup(uint8_t infoDic, uint8_t infoMode) {
    _VoPrefRec rec = PrefRecord(infoDic, infoMode);
    controller.setup(&rec, std::nullopt);
  }
};

TEST_F(ScrollFixture, TenCellsShowAndAScrollerOnlyForLongerLists) {
  setup(2, 0);
  struct Case {
    int count;
    bool scroller;
    int viewCells;
  } cases[] = {{25, true, 30}, {10, false, 10}, {7, false, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    for (bool vertical : {false, true}) {
      show(MakeList(kVoCandListEngine, KanjiRows(c.count), 1), vertical);
      ZvSize cell = controller.candView()->cellSize();
      ZvRect clip = controller.scrollView()->contentView()->frame();
      ZvRect view = controller.candView()->frame();
      if (!vertical) {
        // Horizontal text stacks the cells downwards, so heights count here; vertical text sets
        // them side by side and the widths count below.
        EXPECT_EQ(clip.height(), 10 * cell.height);
        EXPECT_EQ(view.height(), c.viewCells * cell.height);
        EXPECT_EQ(controller.scrollView()->showsVerticalScroller(), c.scroller);
        EXPECT_FALSE(controller.scrollView()->showsHorizontalScroller());
      } else {
        EXPECT_EQ(clip.width(), 10 * cell.width);
        EXPECT_EQ(view.width(), c.viewCells * cell.width);
        EXPECT_EQ(controller.scrollView()->showsHorizontalScroller(), c.scroller);
      }
      EXPECT_EQ(controller.visibleRange(), (ZvRange{1, 10}));
      EXPECT_EQ(controller.window()->frame().width(), controller.scrollView()->frame().width());
      controller.close();
    }
  }
  show(MakeList(kVoCandListEngine, KanjiRows(25), 1));
  // The page start is the index less one, rounded down to a ten, plus one: 13 gives 11, while 10
  // still belongs to the page from 1.
  EXPECT_EQ(controller.rangeForIndex(13), (ZvRange{11, 10}));
  EXPECT_EQ(controller.rangeForIndex(23), (ZvRange{21, 5}));
  EXPECT_EQ(controller.rangeForIndex(10), (ZvRange{1, 10}));
  controller.setCandList(nullptr);
  // Without a list the answer is the empty range, for an index that was valid a moment ago.
  EXPECT_EQ(controller.rangeForIndex(13), (ZvRange{}));
}

TEST_F(ScrollFixture, SelectionScrollsByPagesAndTheIndicatorCounts) {
  setup(2, 0);
  auto list = MakeList(kVoCandListEngine, KanjiRows(25), 1);
  show(list);
  EXPECT_EQ(controller.indicator()->text(), u"1/25");
  EXPECT_EQ(controller.label()->text(), VoLocalizedString("Candidate", "kCandStr_Douongo"));
  list->setSelIndex(13);
  // The selection was changed in the list itself, behind the controller's back, so the controller
  // has to be told before it scrolls.
  controller.candListDidChangeSelection();
  EXPECT_EQ(controller.visibleRange(), (ZvRange{11, 10}));
  EXPECT_EQ(controller.startDisplayIndex(), 11);
  EXPECT_EQ(controller.indicator()->text(), u"13/25");
  // Candidate 3 is on the page scrolled out of sight, and a cell that is not showing has an empty
  // rectangle.
  EXPECT_TRUE(controller.rectForCellAtIndex(3).isEmpty());
  ZvRect r = controller.rectForCellAtIndex(13);
  EXPECT_FALSE(r.isEmpty());
  EXPECT_TRUE(controller.window()->frame().contains(r));
}

TEST_F(ScrollFixture, WindowGoesAboveTheLineNearTheBottomAndEndsAtTheRightEdge) {
  // A taller screen than the fixture's, so that the window fits above the line as well as below
  // it.
  ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 800, 1000), ZvRect(0, 20, 800, 960)}});
  setup(2, 0);
  show(MakeList(kVoCandListEngine, KanjiRows(12), 1));
  // Measured from a first showing of the same list, so the positions below hold whatever the font
  // makes of the cell size.
  double H = controller.window()->frame().height(), W = controller.window()->frame().width();
  controller.close();
  // Less than H + 3 above the visible bottom (20).
  show(MakeList(kVoCandListEngine, KanjiRows(12), 1), false, ZvPoint{100, 20 + H + 2}, 18);
  // One unit short of the room needed, so the window jumps above the line: past the line height 18
  // and a gap of 7.
  EXPECT_EQ(controller.window()->frame().y(), 20 + H + 2 + 18 + 7);
  controller.close();
  show(MakeList(kVoCandListEngine, KanjiRows(12), 1), false, ZvPoint{100, 20 + H + 3}, 18);
  // With exactly H + 3 the window still fits below, and its lower edge rests on the visible bottom
  // at 20.
  EXPECT_EQ(controller.window()->frame().y(), 20);
  controller.close();
  show(MakeList(kVoCandListEngine, KanjiRows(12), 1), false, ZvPoint{790, 400});
  // Starting at 790 it would run off the screen; it is moved left until its right edge is at 800,
  // with its width unchanged.
  EXPECT_EQ(controller.window()->frame().maxX(), 800);
  EXPECT_EQ(controller.window()->frame().width(), W);
  controller.close();
  // Vertical text near the left edge: right of the line.
  show(MakeList(kVoCandListEngine, KanjiRows(12), 1), true, ZvPoint{30, 400}, 18);
  EXPECT_EQ(controller.window()->frame().x(), 30 + 18 + 7);
}

TEST_F(ScrollFixture, CodeListNotations) {
  // Written before setup(), and setup() is run again after the later change of code system, so
  // that the controller starts from the stored value.
  WritePrefs(ZvPlistValue::dictionary({{"input_codeSystem", ZvPlistValue::integer(0)}}));
  setup(2, 0);
  show(MakeList(kVoCandListCode, {CandRow{u"亜"}}, 1));
  EXPECT_EQ(controller.codeType(), 3);
  EXPECT_EQ(controller.label()->text(), VoLocalizedString("Candidate", "kCandStr_ShiftJIS"));
  EXPECT_EQ(controller.indicator()->text(), u"0x889F");
  struct Step {
    const char *label;
    // The steps are in click order and the last one is the starting notation again, which proves
    // the cycle closes. Unlike the one-line window's label, Shift_JIS and JIS codes carry 0x here.
    std::u16string indicator;
  } steps[] = {{"kCandStr_JIS", u"0x3021"}, {"kCandStr_Kuten", u"16-01"}, {"kCandStr_ShiftJIS", u"0x889F"}};
  for (const Step &s : steps) {
    controller.label()->mouseDown(ZvEvent{});
    EXPECT_EQ(controller.label()->text(), VoLocalizedString("Candidate", s.label));
    EXPECT_EQ(controller.indicator()->text(), s.indicator);
  }
  // The label reaches the indicator, so that the whole strip answers a click.
  EXPECT_EQ(controller.label()->frame().maxX(), controller.indicator()->frame().x());
  controller.indicator()->mouseDown(ZvEvent{});
  // A click on the indicator does the same as one on the label: from 3 to 4.
  EXPECT_EQ(controller.codeType(), 4);
  // Only the candidate's own text is coded; a character without Shift_JIS shows "----".
  setup(2, 0);
  show(MakeList(kVoCandListCode, {CandRow{u"亜😀ア", 2}}, 1));
  // The 2 ends the candidate's text before ア, so the supplement adds no third code.
  EXPECT_EQ(controller.indicator()->text(), u"0x889F ----");
  controller.close();

  WritePrefs(ZvPlistValue::dictionary({{"input_codeSystem", ZvPlistValue::integer(1)}}));
  setup(2, 0);
  show(MakeList(kVoCandListCode, {CandRow{u"亜𠮟"}}, 1));
  EXPECT_EQ(controller.codeType(), 0);
  EXPECT_EQ(controller.label()->text(), VoLocalizedString("Candidate", "kCandStr_Unicode"));
  // The second character is a surrogate pair in UTF-16 but must come out as one code point, with
  // five digits.
  EXPECT_EQ(controller.indicator()->text(), u"U+4E9C U+20B9F");
  controller.label()->mouseDown(ZvEvent{});
  // In this code system the click has no other notation to go to, and type 0 stays.
  EXPECT_EQ(controller.codeType(), 0);
  EXPECT_EQ(controller.indicator()->text(), u"U+4E9C U+20B9F");
  // No candidate selected.
  show(MakeList(kVoCandListCode, {CandRow{u"亜"}}, 0));
  EXPECT_EQ(controller.indicator()->text(), u"----");
  // A synonym list's label does nothing; an engine list's sorts it, as the one-line window's.
  show(MakeList(kVoCandListSynonym, KanjiRows(3), 1));
  EXPECT_FALSE(controller.label()->hasAction());
  show(MakeList(kVoCandListEngine, KanjiRows(3), 1));
  controller.label()->mouseDown(ZvEvent{});
  // The list of commands holds this one entry, so none of the notation clicks above reached the
  // target.
  EXPECT_EQ(target.commands, std::vector<uint32_t>{0x1015});
}

// A click the session refuses leaves the highlight on the list's choice: what is shown
// highlighted is what the clause holds.
TEST_F(ScrollFixture, RefusedChoiceLeavesTheHighlightOnTheListsChoice) {
  struct RefusingTarget : RecordingTarget {
    // Returns false and leaves the list alone, as SelectingTarget would not.
    bool candWindowControllerSelectIndex(VoCandWindowController *, VoCandList *, uint16_t) override { return false; }
  } refusing;
  auto list = MakeList(kVoCandListEngine, KanjiRows(5), 2);
  controller.setTarget(&refusing);
  controller.setCandList(list);
  ASSERT_TRUE(controller.showAt(ZvPoint{200, 400}, false, 20, 5));
  // The view is asked to move to 4 and must come back to 2 once the target has refused.
  controller.candView()->setSelectedIndex(4, true);
  EXPECT_EQ(list->selIndex(), 2);
  EXPECT_EQ(controller.candView()->selectedIndex(), 2);
  EXPECT_EQ(controller.indicator()->text(), u"2/5");
  // What a reader of the window (the desktop tests' probe) is told.
  EXPECT_EQ(controller.indicator()->accessibilityLabel(), u"2/5");
  EXPECT_EQ(controller.label()->accessibilityLabel(), VoLocalizedString("Candidate", "kCandStr_Douongo"));
  // The refusing target is local to this test and dies before the fixture's controller, so the
  // controller must let go of it here.
  controller.setTarget(nullptr);
}

TEST(ScrollCandFormat, CodePointFormatsFromTheTableAreCheckedBeforeUse) {
  EXPECT_EQ(VoFormatCodePoint("U+%04X", 0x4E9C), u"U+4E9C");
  // The 4 in the format is a least width: 0x41 would be padded to 0041, but a five-digit code is
  // not cut.
  EXPECT_EQ(VoFormatCodePoint("U+%04X", 0x20B9F), u"U+20B9F");
  EXPECT_EQ(VoFormatCodePoint("[%x]", 0x41), u"[41]");
  EXPECT_EQ(VoFormatCodePoint("%d%%", 65), u"65%");
  // A table whose format would read other arguments is not trusted.
  EXPECT_EQ(VoFormatCodePoint("%s", 0x41), u"U+0041");
  // Two conversions would read a second argument that is not passed, so the default U+ form is
  // used instead.
  EXPECT_EQ(VoFormatCodePoint("%X %X", 0x41), u"U+0041");
  EXPECT_EQ(VoFormatCodePoint("%999X", 0x41), u"U+0041");
  // A format without any conversion would show the same text for every character; it falls back as
  // well.
  EXPECT_EQ(VoFormatCodePoint("no code", 0x41), u"U+0041");
}

std::shared_ptr<VoCandList> InfoList() {
  // 1 to 5 carry word information, 6 none.
  auto rows = KanjiRows(6);
  // Rows count from 0 and list indexes from 1, so rows 0 to 4 are the candidates 1 to 5 that get
  // their word information below.
  for (int i = 0; i < 5; ++i) rows[i].flags = 0x4000;
  auto list = MakeList(kVoCandListEngine, rows, 1);
  for (uint16_t i = 1; i <= 5; ++i) {
    // The index goes into the heading as a digit, so candidate 3 has 見出し3 and each entry differs.
    VoTkw tkw{std::u16string(u"見出し") + char16_t(u'0' + i), u"説明", u"¶例文", u""};
    list->setTkw(&tkw, i);
  }
  return list;
}

TEST_F(ScrollFixture, WordInformationOpensAfterRestFollowsAtOnceAndClosesLater) {
  SideFakeClock clock;
  setup(0, 1);
  show(InfoList());
  VoCandView *view = controller.candView();
  VoTkwWindowController *tkw = controller.tkwController();
  for (uint16_t i : {2, 3, 4}) {
    view->setSelectedIndex(i, true);
    // Each move restarts the wait: 900 ms pass in this loop, yet never more than 300 on one
    // candidate, so nothing opens.
    clock.advance(300);
  }
  EXPECT_FALSE(tkw->isVisible());
  EXPECT_TRUE(controller.hasPendingTimer());
  // With the 300 ms from the loop this makes 499 on candidate 4, and the next step 501: the limit
  // is half a second.
  clock.advance(199);
  EXPECT_FALSE(tkw->isVisible());
  clock.advance(2);
  ASSERT_TRUE(tkw->isVisible());
  ASSERT_EQ(tkw->tkwView()->count(), 1u);
  // The window shows the candidate where the selection came to rest, not the ones passed on the
  // way.
  EXPECT_EQ(tkw->tkwView()->cellAt(0)->index(), 4);
  // Open: the next move follows at once.
  view->setSelectedIndex(5, true);
  EXPECT_TRUE(tkw->isVisible());
  EXPECT_EQ(tkw->tkwView()->cellAt(0)->index(), 5);
  // An open window is refilled directly, so no timer may be left that would fill it a second time.
  EXPECT_FALSE(controller.hasPendingTimer());
  // A candidate without word information: closed 0.5 s later.
  view->setSelectedIndex(6, true);
  clock.advance(499);
  EXPECT_TRUE(tkw->isVisible());
  clock.advance(2);
  EXPECT_FALSE(tkw->isVisible());
  // Closing the candidate window drops the pending timer and the side window.
  view->setSelectedIndex(2, true);
  controller.close();
  // A timer left running would open the word information beside a candidate window that is gone.
  EXPECT_FALSE(controller.hasPendingTimer());
  clock.advance(1000);
  EXPECT_FALSE(tkw->isVisible());
}

std::shared_ptr<VoCandList> FoundList() {
  // 1 to 4 found in a dictionary, 5 without a record.
  auto list = MakeList(kVoCandListEngine, KanjiRows(5), 1);
  for (uint16_t i = 1; i <= 4; ++i) {
    // The key is a single character with a terminating 0, and the raw key is just the terminator.
    std::vector<uint16_t> key = {uint16_t(u'亜' + i - 1), 0}, raw = {0};
    list->setDcsInfoKey(key.data(), raw.data(), i);
    list->setDcsInfoStatus(kVoDCSFound, i);
  }
  return list;
}

TEST_F(ScrollFixture, DictionaryWindowOnlyOnTheInfoCommandAndClosesAfterAMove) {
  SideFakeClock clock;
  setup(1, 2);
  VoDictWindowController *dict = controller.dictController();
  // An empty set of dictionaries makes the test independent of what is installed on the machine.
  dict->setDictionaryProvider([] { return std::vector<VoDictionary>(); });
  show(FoundList());
  VoCandView *view = controller.candView();
  view->setSelectedIndex(2, true);
  // Three seconds of rest are far beyond the wait of infoMode 1; in mode 2 nothing opens without
  // the command.
  clock.advance(3000);
  EXPECT_FALSE(dict->isVisible());
  controller.toggleInfo();
  // The window need not be up when toggleInfo() returns, so the loop runs until it is, for at most
  // 5000 ms.
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return dict->isVisible(); }, std::chrono::milliseconds(5000)));
  EXPECT_EQ(dict->index(), 2);
  view->setSelectedIndex(3, true);
  // The dictionary window outlasts a move by 200 ms: still open at 199, closed at 201.
  clock.advance(199);
  EXPECT_TRUE(dict->isVisible());
  clock.advance(2);
  EXPECT_FALSE(dict->isVisible());
  controller.toggleInfo();
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return dict->isVisible(); }, std::chrono::milliseconds(5000)));
  // No record: closed at once.
  view->setSelectedIndex(5, true);
  EXPECT_FALSE(dict->isVisible());
  // The info command closes an open window.
  view->setSelectedIndex(1, true);
  controller.toggleInfo();
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return dict->isVisible(); }, std::chrono::milliseconds(5000)));
  controller.toggleInfo();
  EXPECT_FALSE(dict->isVisible());
}

TEST_F(ScrollFixture, WithTheShortcutMenuOpenSideWindowAndTooltipClose) {
  SideFakeClock clock;
  setup(0, 1);
  auto list = InfoList();
  // 0x4000 is given again next to 0x0800, so candidate 3 has both its word information and the
  // caution that brings up the tooltip.
  list->setCandFlags(0x4000 | 0x0800, 3);
  show(list);
  VoCandView *view = controller.candView();
  view->setSelectedIndex(2, true);
  clock.advance(600);
  ASSERT_TRUE(controller.tkwController()->isVisible());
  view->setSelectedIndex(3, true);
  ASSERT_TRUE(controller.toolTip()->isVisible());
  EXPECT_EQ(controller.toolTip()->message(), VoLocalizedString("Candidate", "Forbidden character is contained."));
  // Beside the window, level with the selected cell, below the word information.
  EXPECT_TRUE(controller.toolTip()->frame().maxY() <= controller.tkwController()->window()->frame().y());
  target.menuOpen = true;
  view->setSelectedIndex(2, true);
  EXPECT_FALSE(controller.tkwController()->isVisible());
  // Longer than the tenth of a second for which a closing tooltip lingers; the word information
  // was already gone without a wait.
  clock.advance(150);
  EXPECT_FALSE(controller.toolTip()->isVisible());
  // Menu open: no deferred opening either.
  view->setSelectedIndex(4, true);
  clock.advance(1000);
  EXPECT_FALSE(controller.tkwController()->isVisible());

  // A dictionary window closes at once.
  setup(1, 1);
  target.menuOpen = false;
  controller.dictController()->setDictionaryProvider([] { return std::vector<VoDictionary>(); });
  show(FoundList());
  view->setSelectedIndex(2, true);
  // In infoMode 1 rest alone opens the dictionary window, after about a second, so toggleInfo() is
  // not called.
  clock.advance(1001);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return controller.dictController()->isVisible(); }, std::chrono::milliseconds(5000)));
  target.menuOpen = true;
  view->setSelectedIndex(3, false);
  EXPECT_FALSE(controller.dictController()->isVisible());
}

TEST_F(ScrollFixture, TooltipStaysClosedWithoutCautionAndWhileTheDictionaryShowsIt) {
  SideFakeClock clock;
  setup(0, 0);
  auto plain = MakeList(kVoCandListEngine, KanjiRows(3), 1);
  plain->setCandFlags(0x0800, 2);
  show(plain);
  EXPECT_FALSE(controller.toolTip()->isVisible());
  controller.candView()->setSelectedIndex(2, true);
  EXPECT_TRUE(controller.toolTip()->isVisible());
  controller.candView()->setSelectedIndex(3, true);
  // Candidate 3 has no caution, so the tooltip closes, but with its usual delay of a tenth of a
  // second.
  clock.advance(150);
  EXPECT_FALSE(controller.toolTip()->isVisible());
  // infoDic 1, infoMode 1 and a found record: the dictionary window carries the caution.
  setup(1, 1);
  controller.dictController()->setDictionaryProvider([] { return std::vector<VoDictionary>(); });
  auto list = FoundList();
  list->setCandFlags(0x0800, 2);
  show(list);
  controller.candView()->setSelectedIndex(2, true);
  // The tooltip stays away from the start, even though the dictionary window that will carry the
  // caution is not open yet.
  EXPECT_FALSE(controller.toolTip()->isVisible());
  clock.advance(1001);
  EXPECT_TRUE(controller.dictController()->index() == 2) << int(controller.dictController()->index());
  EXPECT_FALSE(controller.dictController()->messageField()->isHidden());
  EXPECT_EQ(controller.dictController()->messageField()->text(), VoLocalizedString("Candidate", "Forbidden character is contained."));
}

TEST_F(ScrollFixture, AdditionalDictionarySubmenuLeavesOutMountedFiles) {
  // Only the test's own dictionaries: the shipped data folder may hold dictionaries of its own.
  const std::string emptyData = std::string(std::getenv("ZORIVANE2_HOME")) + "/no-shipped-data";
  std::filesystem::create_directories(emptyData);
  const std::string savedData = std::getenv("ZORIVANE2_DATA_DIR") ? std::getenv("ZORIVANE2_DATA_DIR") : "";
  setenv("ZORIVANE2_DATA_DIR", emptyData.c_str(), 1);
  // A destructor does the restoring because a failed ASSERT_TRUE leaves the test early, and the
  // changed variable would stay for later tests.
  struct Restore { std::string v; ~Restore() { setenv("ZORIVANE2_DATA_DIR", v.c_str(), 1); } } restore{savedData};
  std::string folder = VoFileDefaults::userDictionaries();
  std::filesystem::create_directories(folder);
  // One file for each case: alpha qualifies, beta is left out because it is mounted, and notes.txt
  // because it is no dictionary.
  for (const char *name : {"alpha.nndic", "beta.nedic", "notes.txt"}) std::ofstream(folder + "/" + name) << "x";
  // The preference and the target both deal in parameterised paths, so the test converts its own
  // before writing or comparing them.
  std::string beta = VoFileDefaults::pathByParameterizing(folder + "/beta.nedic");
  std::string alpha = VoFileDefaults::pathByParameterizing(folder + "/alpha.nndic");
  WritePrefs(ZvPlistValue::dictionary({{"dictionary_Mount", ZvPlistValue::array({ZvPlistValue::string(beta)})}}));
  AdditionalTarget additional;
  controller.setTarget(&additional);
  controller.setCandList(MakeList(kVoCandListEngine, KanjiRows(3), 1));
  VoMenuModelItem *item = controller.actionPopUp()->menu().itemWithTag(10);
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->hidden);
  ASSERT_TRUE(item->submenu);
  std::vector<std::u16string> titles;
  for (const VoMenuModelItem &i : item->submenu->items)
    if (!i.separator) titles.push_back(i.title);
  // One title is left of the three files, and it shows the name without its extension.
  EXPECT_EQ(titles, std::vector<std::u16string>{u"alpha（個人）"});
  EXPECT_TRUE(controller.validateAdditionalSearchItem());
  // Choosing the item asks the target with the parameterised path; 3 beeps.
  ZvApplication::shared().resetBeepCount();
  additional.answer = 3;
  // Runs each entry's action with the entry itself, as a click in the menu would; with one entry
  // that is one path and one beep.
  for (const VoMenuModelItem &i : item->submenu->items)
    if (!i.separator) i.action(i);
  EXPECT_EQ(additional.paths, std::vector<std::string>{alpha});
  EXPECT_EQ(ZvApplication::shared().beepCount(), 1);
  // A list from an additional dictionary: the item is disabled.
  auto fromDic = MakeList(kVoCandListEngine, KanjiRows(3), 1);
  fromDic->setDicPath(alpha.c_str());
  controller.setCandList(fromDic);
  EXPECT_FALSE(controller.validateAdditionalSearchItem());
  // Both mounted: nothing qualifies and the item hides.
  WritePrefs(ZvPlistValue::dictionary(
      {{"dictionary_Mount", ZvPlistValue::array({ZvPlistValue::string(beta), ZvPlistValue::string(alpha)})}}));
  // The changed preference takes effect with the next list, when the submenu is built anew.
  controller.setCandList(MakeList(kVoCandListEngine, KanjiRows(3), 1));
  EXPECT_TRUE(controller.actionPopUp()->menu().itemWithTag(10)->hidden);
  // Other list types disable the pop-up.
  controller.setCandList(MakeList(kVoCandListSynonym, KanjiRows(3), 1));
  EXPECT_FALSE(controller.actionPopUp()->isEnabled());
  // The additional target is a local variable as well, so it is taken out before it goes.
  controller.setTarget(nullptr);
  std::filesystem::remove_all(folder);
}

TEST_F(ScrollFixture, RadicalRowShowsTheOnlyRadicalOrTheListLabel) {
  setup(2, 0);
  auto one = MakeList(kVoCandListRadical, KanjiRows(3), 1);
  one->setRadicalChoices({u"氵"}, u"海");
  show(one);
  EXPECT_FALSE(controller.radicalOptions()->isHidden());
  EXPECT_TRUE(controller.radicalPopUp()->isHidden());
  EXPECT_EQ(controller.radicalLabel()->text(), u"氵");
  // The row takes a full tool bar's height while a radical list is shown and shrinks to 1 for
  // other lists, as checked at the end.
  EXPECT_EQ(controller.radicalOptions()->frame().height(), controller.toolBar()->frame().height());
  auto two = MakeList(kVoCandListRadical, KanjiRows(3), 1);
  two->setRadicalChoices({u"氵", u"毎"}, u"海");
  show(two);
  // From two choices on the button replaces the label; the two are not shown together.
  EXPECT_FALSE(controller.radicalPopUp()->isHidden());
  EXPECT_TRUE(controller.radicalLabel()->isHidden());
  show(MakeList(kVoCandListEngine, KanjiRows(3), 1));
  EXPECT_TRUE(controller.radicalOptions()->isHidden());
  EXPECT_EQ(controller.radicalOptions()->frame().height(), 1);
}

TEST_F(ScrollFixture, PictureOfTwentyFiveCandidatesHorizontalAndVertical) {
  setup(2, 0);
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical);
    // Candidate 13 is selected so that the picture shows the second page, with the scroller away
    // from its start.
    show(MakeList(kVoCandListEngine, KanjiRows(25), 13), vertical, ZvPoint{300, 400});
    EXPECT_EQ(controller.visibleRange(), (ZvRange{11, 10}));
    auto picture = controller.window()->snapshot();
    EXPECT_TRUE(MatchesReference(*picture, vertical ? "scrollcand_vertical" : "scrollcand_horizontal"));
    controller.close();
  }
}

}  // namespace
