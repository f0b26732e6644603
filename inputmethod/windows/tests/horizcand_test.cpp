// The one-line window: paging, label, placement, and its picture.
#include <gtest/gtest.h>

#include "support/cand_fixtures.h"
#include "ZvQtBackend.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdlib>

namespace {

// Drives the one-line candidate window through its controller: a list goes in, and the tests read
// back the pages, the label text, the window frame and the drawn picture. The fixture's show()
// hands over target and list before it places the window, and each test then works on the view or
// label the controller gives out. Clicks on the label either change the notation in place or reach
// the recording target as a command. The last test repeats one picture through a real Qt widget
// and holds it against the same reference image.
std::vector<CandRow> Kanji(int n) {
  std::vector<CandRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back(CandRow{std::u16string(1, char16_t(u'亜' + i))});
  return rows;
}

// The screen list is set through a static call and outlives a test, so TearDown puts the larger
// screen back for whatever runs next.
struct HorizFixture : ::testing::Test {
  void SetUp() override { ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 800, 600), ZvRect(0, 0, 800, 580)}}); }
  void TearDown() override { ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 0, 1440, 875)}}); }
  VoHorizCandController controller;
  RecordingTarget target;
  // ASSERT_TRUE inside a helper returns from the helper alone; the calling test goes on after a
  // failure here.
  void show(std::shared_ptr<VoCandList> list, bool vertical = false, ZvPoint at = ZvPoint{200, 300}) {
    controller.setTarget(&target);
    controller.setCandList(std::move(list));
    ASSERT_TRUE(controller.showAt(at, vertical, 20, 5));
  }
};

TEST_F(HorizFixture, PagesHoldTenAndAWideCandidateStandsAlone) {
  show(MakeList(kVoCandListEngine, Kanji(23), 1));
  VoHorizCandView *view = controller.candView();
  // Ranges are a 1-based start and a count: 23 candidates give 1 to 10, 11 to 20, and the 3 left
  // from 21.
  std::vector<ZvRange> want = {{1, 10}, {11, 10}, {21, 3}};
  EXPECT_EQ(view->pages(), want);
  EXPECT_EQ(controller.visibleRange(), (ZvRange{1, 10}));
  EXPECT_EQ(controller.rangeForIndex(22), (ZvRange{21, 3}));
  // Index 24 is one past the last of 23 candidates and yields the empty range, not the last page.
  EXPECT_EQ(controller.rangeForIndex(24), (ZvRange{}));

  // Selecting 11 switches the page and marks the whole strip.
  controller.window()->clearDirty();
  view->setSelectedIndex(11, false);
  EXPECT_EQ(controller.visibleRange(), (ZvRange{11, 10}));
  EXPECT_EQ(controller.startDisplayIndex(), 11);
  EXPECT_EQ(view->dirtyRect(), view->bounds());

  auto rows = Kanji(5);
  rows[2].text = std::u16string(60, u'長');  // wider than the strip
  show(MakeList(kVoCandListEngine, rows, 1));
  // Candidate 3 is too wide to share a page, so the page before it ends early at 2 and a new one
  // begins at 4.
  std::vector<ZvRange> wide = {{1, 2}, {3, 1}, {4, 2}};
  EXPECT_EQ(view->pages(), wide);
}

TEST_F(HorizFixture, LabelShowsPositionAndCyclesCodeNotation) {
  show(MakeList(kVoCandListEngine, Kanji(15), 3));
  EXPECT_EQ(controller.label()->text(), VoLocalizedString("Candidate", "kCandStr_HorizDouongo") + u"3/15");
  show(MakeList(kVoCandListEngine, Kanji(15), 0));
  // Selection 0 means nothing is chosen; the label then has a dash in place of the number.
  EXPECT_EQ(controller.label()->text(), VoLocalizedString("Candidate", "kCandStr_HorizDouongo") + u"-/15");

  // Shift_JIS system: three clicks go 3 → 4 → 5 → 3.
  controller.setCodeSystem(0);
  show(MakeList(kVoCandListCode, {CandRow{u"亜"}}, 1));
  VoHorizCandLabel *label = controller.label();
  EXPECT_EQ(label->codeType(), 3);
  EXPECT_EQ(label->text(), VoLocalizedString("Candidate", "kCandStr_HorizShiftJIS") + u"889F");
  std::vector<std::u16string> seen;
  for (int i = 0; i < 3; ++i) {
    label->mouseDown(ZvEvent{});
    seen.push_back(label->text());
  }
  EXPECT_EQ(seen[0], VoLocalizedString("Candidate", "kCandStr_HorizJIS") + u"x3021");
  // The row and cell numbers are the JIS bytes less 0x20: 0x30 gives 16 and 0x21 gives 1.
  EXPECT_EQ(seen[1], VoLocalizedString("Candidate", "kCandStr_HorizKuten") + u"16-01");
  EXPECT_EQ(label->codeType(), 3);

  // A click on an engine list's label cycles the sort through the target.
  show(MakeList(kVoCandListEngine, Kanji(3), 1, 1));
  controller.label()->mouseDown(ZvEvent{});
  EXPECT_EQ(target.commands, std::vector<uint32_t>{0x1016});
  // A radical list with one choice: nothing.
  auto radicals = MakeList(kVoCandListRadical, Kanji(2), 1);
  radicals->setRadicalChoices({u"氵"}, u"海");
  show(radicals);
  controller.label()->mouseDown(ZvEvent{});
  // The count is still 1 from the engine list's click, so this click added no command.
  EXPECT_EQ(target.commands.size(), 1u);
}

TEST_F(HorizFixture, StripGoesAboveTheLineNearTheScreenBottom) {
  show(MakeList(kVoCandListEngine, Kanji(3), 1), false, ZvPoint{100, 10});
  ZvRect f = controller.window()->frame();
  // Point 10 leaves no room below the line, so the strip sits above it: 10 plus the line height 20
  // plus a gap of 7 makes 37.
  EXPECT_EQ(f.y(), 10 + 20 + 7);
  EXPECT_EQ(f.x(), (800 - f.width()) / 2);
  EXPECT_EQ(f.width(), 800 - 6);
  controller.close();
  show(MakeList(kVoCandListEngine, Kanji(3), 1), false, ZvPoint{100, 300});
  EXPECT_EQ(controller.window()->frame().y(), 300 - controller.window()->frame().height() - 3);
}

std::vector<CandRow> TwelveWithSupplement() {
  auto rows = Kanji(12);
  rows[0].text = u"「漢字」";
  // The 3 ends the candidate's own text after かんじ; 感じ is the supplement.
  rows[4] = CandRow{u"かんじ感じ", 3};  // with a supplement
  return rows;
}

TEST_F(HorizFixture, PictureOfTwelveCandidatesHorizontalAndVertical) {
  auto rows = TwelveWithSupplement();
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical);
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 640, 480), ZvRect(0, 0, 640, 420)}});
    show(MakeList(kVoCandListEngine, rows, 3), vertical, ZvPoint{300, 200});
    EXPECT_EQ(controller.label()->text(), VoLocalizedString("Candidate", "kCandStr_HorizDouongo") + u"3/12");
    auto picture = controller.window()->snapshot();
    EXPECT_TRUE(MatchesReference(*picture, vertical ? "horizcand_vertical" : "horizcand_horizontal"));
    controller.close();
  }
}

TEST_F(HorizFixture, TheQtWindowShowsTheSamePicture) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps references to argc and argv, so both must live as long as the application
  // object.
  int argc = 1;
  char name[] = "candwindows_tests";
  char *argv[] = {name, nullptr};
  auto app = std::make_unique<QApplication>(argc, argv);
  {
    // The inner scope destroys the controller, then the backend, before app.reset(); widgets must
    // not outlive the application.
    ZvQtBackend backend;
    VoHorizCandController shown;
    ASSERT_EQ(shown.window()->backend(), &backend);
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 640, 480), ZvRect(0, 0, 640, 420)}});
    shown.setTarget(&target);
    shown.setCandList(MakeList(kVoCandListEngine, TwelveWithSupplement(), 3));
    ASSERT_TRUE(shown.showAt(ZvPoint{300, 200}, false, 20, 5));
    QWidget *widget = backend.widgetFor(shown.window());
    ASSERT_TRUE(widget);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(widget->testAttribute(Qt::WA_ShowWithoutActivating));
    std::string path = std::string(ZV_BINARY_DIR) + "/tests/horizcand_qt_grab.png";
    ASSERT_TRUE(widget->grab().toImage().convertToFormat(QImage::Format_ARGB32).save(QString::fromStdString(path)));
    auto grabbed = ZvCanvas::readPNG(path);
    ASSERT_TRUE(grabbed);
    EXPECT_TRUE(MatchesReference(*grabbed, "horizcand_horizontal"));
    shown.close();
    // The widget pointer is read after close(), so closing has to hide the widget and not delete
    // it.
    EXPECT_FALSE(widget->isVisible());
  }
  app.reset();
}

}  // namespace
