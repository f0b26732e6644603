// The smart-history window: cells and scroller, the title on the side away from the line,
// transparency, the label, the title colour, and its picture in vertical text.
#include "side_fixtures.h"

#include "VoSmartRireki.h"

namespace {

// Preferences, bundle information and the screen list are shared by the whole process, so they are
// set before each test and put back after it. The visible frame starts at y = 20, not 0; the
// placement numbers below count from there.
struct SmartFixture : ::testing::Test {
  void SetUp() override {
    ClearPrefs();
    VoSetBundleInfo(std::nullopt);
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 800, 600), ZvRect(0, 20, 800, 560)}});
  }
  void TearDown() override {
    ClearPrefs();
    VoSetBundleInfo(std::nullopt);
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 0, 1440, 875)}});
  }
  VoSmartRirekiController controller;
  RecordingTarget target;
  // Builds n rows that differ only in their last character. Selection indexes count from 1, and
  // the default 0 means that no candidate is selected.
  std::shared_ptr<VoCandList> history(int n, uint16_t sel = 0) {
    std::vector<CandRow> rows;
    for (int i = 0; i < n; ++i) rows.push_back(CandRow{u"今日は" + std::u16string(1, char16_t(u'一' + i)), -1, 0x60});
    return MakeList(kVoCandListSmartRireki, rows, sel);
  }
  // Opens the window the way the tests need it: target, default label and list are in place before
  // showAt. The 20 passed there is the line's height, which the expected positions add in. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void show(std::shared_ptr<VoCandList> list, bool vertical = false, ZvPoint at = ZvPoint{200, 400}) {
    controller.setTarget(&target);
    controller.setLabel(std::nullopt);
    controller.setCandList(std::move(list));
    ASSERT_TRUE(controller.showAt(at, vertical, 20, 5));
  }
};

TEST_F(SmartFixture, ShowsAtMostTenCellsWithAScrollerBeyond) {
  // Ten is the limit: 10 rows fill the window without a scroller, while 12 rows show 10 and
  // scroll. The cell view itself keeps the height of all 12.
  struct Case {
    int count, visible;
    bool scroller;
  } cases[] = {{3, 3, false}, {9, 9, false}, {10, 10, false}, {12, 10, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    show(history(c.count));
    ZvSize cell = controller.candView()->cellSize();
    EXPECT_EQ(controller.scrollView()->contentView()->frame().height(), c.visible * cell.height);
    EXPECT_EQ(controller.candView()->frame().height(), c.count * cell.height);  // no filler cells
    EXPECT_EQ(controller.scrollView()->showsVerticalScroller(), c.scroller);
    EXPECT_EQ(controller.type(), kVoCandWindowSmartRireki);
    // Closing here makes each case open a fresh window instead of refreshing the one from the case
    // before.
    controller.close();
  }
}

TEST_F(SmartFixture, TitleLiesOnTheSideAwayFromTheLine) {
  show(history(3));
  EXPECT_EQ(controller.side(), 0);
  EXPECT_EQ(controller.label()->frame().y(), 0);
  EXPECT_EQ(controller.scrollView()->frame().y(), controller.label()->frame().maxY());
  // The height is measured on the first placement so that the next point can be put exactly H
  // above the visible bottom, where the window no longer fits below the line.
  double H = controller.window()->frame().height();
  controller.close();
  // Near the screen bottom: above the line, the title at the window's top.
  show(history(3), false, ZvPoint{200, 20 + H});
  EXPECT_EQ(controller.side(), 2);
  // Visible bottom 20, plus H up to the point, plus the line's 20, plus a gap of 7.
  EXPECT_EQ(controller.window()->frame().y(), 20 + H + 20 + 7);
  EXPECT_EQ(controller.scrollView()->frame().y(), 0);
  EXPECT_EQ(controller.label()->frame().y(), controller.scrollView()->frame().maxY());
  EXPECT_EQ(controller.label()->frame().maxY(), controller.window()->frame().height());
  controller.close();
  // Vertical text: left of the line, or right of it near the left edge.
  show(history(3), true, ZvPoint{400, 400});
  EXPECT_EQ(controller.side(), 1);
  // The title takes the window's left end, so the cells stay next to the line. On side 3 the order
  // is mirrored for the same reason.
  EXPECT_EQ(controller.scrollView()->frame().x(), controller.label()->frame().maxX());
  controller.close();
  show(history(3), true, ZvPoint{20, 400});
  EXPECT_EQ(controller.side(), 3);
  EXPECT_EQ(controller.label()->frame().x(), controller.scrollView()->frame().maxX());
}

TEST_F(SmartFixture, TransparencyFollowsTheSelection) {
  WritePrefs(ZvPlistValue::dictionary({{"smartRireki_alpha", ZvPlistValue::real(0.3)}}));
  auto list = history(4);
  show(list);
  // The preferred 0.3 is too faint and is raised to 0.5.
  EXPECT_DOUBLE_EQ(controller.window()->alphaValue(), 0.5);
  controller.close();
  ClearPrefs();
  show(list);
  // With no preference stored the value is 0.7. The same list is shown again, so the new value
  // must come from reading the preferences anew.
  EXPECT_DOUBLE_EQ(controller.window()->alphaValue(), 0.7);
  list->setSelIndex(2);
  controller.candListDidChangeSelection();
  // Any selected candidate would be hard to read through a faint window, so a selection makes it
  // fully opaque.
  EXPECT_DOUBLE_EQ(controller.window()->alphaValue(), 1.0);
  // A click beside the cells removes the selection.
  WritePrefs(ZvPlistValue::dictionary({{"smartRireki_alpha", ZvPlistValue::real(0.95)}}));
  controller.candView()->setSelectedIndex(0, true);
  // The stored 0.95 is there to tell the two paths apart: removing the selection by a click gives
  // the fixed 0.7 and ignores the preference.
  EXPECT_DOUBLE_EQ(controller.window()->alphaValue(), 0.7);
  // The session's own change sets the preferred transparency again.
  list->setSelIndex(0);
  controller.candListDidChangeSelection();
  EXPECT_DOUBLE_EQ(controller.window()->alphaValue(), 0.95);
}

TEST_F(SmartFixture, LabelAndTitleColour) {
  // An empty label counts as no label and falls back to the localized title.
  controller.setLabel(u"");
  EXPECT_EQ(controller.label()->text(), VoLocalizedString("Candidate", "kSmartRireki_Label"));
  // A lookup that fails could hand back the key itself, and the comparison above would still pass;
  // this line rules that out.
  EXPECT_NE(controller.label()->text(), u"kSmartRireki_Label");
  controller.setLabel(u"ヒント");
  EXPECT_EQ(controller.label()->text(), u"ヒント");

  // Wraps the given components in the bundle entry that the title colour is read from, so each
  // case can leave one out.
  auto colour = [](std::initializer_list<std::pair<std::string, ZvPlistValue>> entries) {
    ZvPlistValue::Dictionary d(entries);
    return ZvPlistValue::dictionary({{"SmartRirekiTitleBackColor", ZvPlistValue::dictionary(d)}});
  };
  // Blue is given as an integer on purpose: whole numbers must be accepted beside reals. Alpha is
  // not given and comes out as 1.
  VoSetBundleInfo(colour({{"red", ZvPlistValue::real(0.25)}, {"green", ZvPlistValue::real(0.5)}, {"blue", ZvPlistValue::integer(1)}}));
  EXPECT_EQ(VoSmartRirekiTitleColor(), (ZvColor{0.25, 0.5, 1.0, 1.0}));
  // One missing component drops the whole colour; red and green are not combined with a default
  // blue.
  VoSetBundleInfo(colour({{"red", ZvPlistValue::real(0.25)}, {"green", ZvPlistValue::real(0.5)}}));
  EXPECT_EQ(VoSmartRirekiTitleColor(), VoAlternateSelectedControlColor());
  VoSetBundleInfo(ZvPlistValue::dictionary());
  EXPECT_EQ(VoSmartRirekiTitleColor(), VoAlternateSelectedControlColor());
  // The shipped information dictionary carries the colour.
  ZvPlistValue shipped;
  ASSERT_TRUE(ZvPlistReadFile(std::string(ZV_SOURCE_DIR) + "/resources/Info.plist", &shipped));
  VoSetBundleInfo(shipped);
  // Getting something other than the fallback shows that the entry was found and was complete.
  EXPECT_NE(VoSmartRirekiTitleColor(), VoAlternateSelectedControlColor());
}

TEST_F(SmartFixture, RefreshKeepsTheSameCandidatesInSight) {
  // Candidate 17 of 25 lies beyond the first ten rows, so the window has to open scrolled.
  auto list = history(25, 17);
  show(list);
  EXPECT_EQ(controller.visibleRange().location, 8u);
  // Called without close(), this refreshes the open window; the scroll position must neither jump
  // back to the top nor move on.
  controller.showAt(ZvPoint{200, 400}, false, 20, 5);
  EXPECT_EQ(controller.visibleRange().location, 8u);
}

TEST_F(SmartFixture, PictureInVerticalTextWithItsTitleTab) {
  VoSetBundleInfo(std::nullopt);
  controller.setTarget(&target);
  // A label set by hand keeps the picture independent of the localized default title.
  controller.setLabel(u"スマート履歴");
  controller.setCandList(history(4, 2));
  ASSERT_TRUE(controller.showAt(ZvPoint{400, 400}, true, 20, 5));
  auto picture = controller.window()->snapshot();
  EXPECT_TRUE(MatchesReference(*picture, "smartrireki_vertical"));
}

}  // namespace
