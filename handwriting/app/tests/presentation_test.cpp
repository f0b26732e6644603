// Presentation: screens, full-screen layout, the navigation panel's place, the start message,
// the font pop-up and the split view; and the palette as drawn.
#include "support/hwapp_support.h"

#include "ZvCanvas.h"

namespace {

using namespace std::chrono_literals;

const ZvScreen kMain{ZvRect(0, 0, 1280, 800), ZvRect(0, 0, 1280, 775)};
const ZvScreen kSecond{ZvRect(1280, 100, 1024, 768), ZvRect(1280, 100, 1024, 768)};

class Presentation : public ::testing::Test {
 protected:
  void SetUp() override {
    hwapp::ResetDefaults();
    ZvScreen::setScreens({kMain, kSecond});
    ZvViewAnimation::setInstant(true);
    c = std::make_unique<VoHandWritingController>(hwapp::Resources());
  }
  void TearDown() override {
    c.reset();
    hwapp::ResetDefaults();
  }
  std::unique_ptr<VoHandWritingController> c;
};

TEST_F(Presentation, ScreenOfThePointAndFullScreenLayout) {
  c->showForPoint(ZvPoint{1500, 300});
  ASSERT_TRUE(c->window()->isVisible());
  EXPECT_EQ(c->window()->frame(), kSecond.frame);
  EXPECT_EQ(c->window()->level(), 25);
  EXPECT_FALSE(c->window()->isOpaque());
  EXPECT_EQ(c->naviPanel()->level(), 26);
  EXPECT_EQ(c->startMessagePanel()->level(), 26);
  // The start message is centred on the screen; the information panel is against the
  // right edge; the candidate grid spans the usable height just left of it.
  ZvRect m = c->startMessagePanel()->frame();
  EXPECT_EQ(m.x() + m.width() / 2, 1280 + 512);
  EXPECT_EQ(m.y() + m.height() / 2, 100 + 384);
  ZvRect info = c->containerView()->frame();
  EXPECT_EQ(info.maxX(), 1024);
  ZvRect grid = c->candidateView()->frame();
  EXPECT_EQ(grid.maxX(), info.minX());
  EXPECT_EQ(grid.height(), 768);
  // The navigation panel's default place: centred, a quarter of the height up.
  ZvRect n = c->naviPanel()->frame();
  EXPECT_TRUE(c->naviPanel()->isVisible());
  EXPECT_EQ(n.x() + n.width() / 2, 1280 + 512);
  EXPECT_EQ(n.y(), 100 + 768 / 4);

  // (0, 0) is the main screen even when the palette is elsewhere.
  c->showForPoint(ZvPoint{0, 0});
  EXPECT_EQ(c->window()->frame(), kMain.frame);
  // The grid ends at the usable area (775 high, from the bottom).
  EXPECT_EQ(c->candidateView()->frame().height(), 775);
}

TEST_F(Presentation, ShowingAgainOnTheSameScreenChangesNothingElsewhereReopens) {
  c->showForPoint(ZvPoint{1500, 300});
  hwapp::Drag(*c->window(), *c->canvasView(), {ZvPoint{100, 100}, ZvPoint{200, 100}});
  ASSERT_EQ(c->canvasView()->numberOfStrokes(), 1u);
  c->startMessagePanel()->orderOut();

  c->showForPoint(ZvPoint{1600, 500});
  EXPECT_EQ(c->presentationLog(), (std::vector<std::string>{"screen is visible", "screen is on active"}));
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 1u);
  EXPECT_FALSE(c->startMessagePanel()->isVisible());  // the start message included

  c->showForPoint(ZvPoint{10, 10});
  EXPECT_EQ(c->presentationLog().back(), "screen is on another screen");
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 0u);  // closed, so cleared
  EXPECT_TRUE(c->window()->isVisible());
  EXPECT_EQ(c->window()->frame(), kMain.frame);
}

TEST_F(Presentation, NavigationPanelComesBackWhereItWasLeft) {
  c->showForPoint(ZvPoint{0, 0});
  ZvRect n = c->naviPanel()->frame();
  c->naviPanel()->setFrameOrigin(ZvPoint{40, 60});  // moved by the user
  c->close();
  EXPECT_FALSE(c->naviPanel()->isVisible());
  EXPECT_EQ(VoHandWritingPreferences::sharedPreferences().valueForKey(kHWPrefNaviPanelLocKey, ZvPlistValue()),
            ZvPlistValue::string("{40, 60}"));
  c->showForPoint(ZvPoint{0, 0});
  EXPECT_EQ(c->naviPanel()->frame(), ZvRect(40, 60, n.width(), n.height()));
  EXPECT_EQ(c->naviPanel()->alphaValue(), 1);
  // On the other screen it keeps its place relative to the screen's origin.
  c->close();
  c->showForPoint(ZvPoint{1500, 300});
  EXPECT_EQ(c->naviPanel()->frame().origin, (ZvPoint{1280 + 40, 100 + 60}));
  // A place off the screen is pulled onto it.
  c->close();
  VoHandWritingPreferences::sharedPreferences().setValue(ZvPlistValue::string("{5000, 60}"), kHWPrefNaviPanelLocKey);
  c->showForPoint(ZvPoint{0, 0});
  EXPECT_EQ(c->naviPanel()->frame().maxX(), 1280);
}

TEST_F(Presentation, StartMessageBoxesMirrorEachOther) {
  c->showForPoint(ZvPoint{0, 0});
  EXPECT_TRUE(c->startMessagePanel()->isVisible());
  EXPECT_TRUE(c->showStartMessageCheck().state);
  c->dontMessageCheck().state = true;
  c->changeShowStartMessage(true);
  EXPECT_FALSE(c->showStartMessageCheck().state);
  EXPECT_EQ(VoHandWritingPreferences::sharedPreferences().integerForKey(kHWPrefShowStartMessageKey, 1), 0);
  c->close();
  c->showForPoint(ZvPoint{0, 0});
  EXPECT_FALSE(c->startMessagePanel()->isVisible());

  c->showStartMessageCheck().state = true;
  c->changeShowStartMessage(false);
  EXPECT_FALSE(c->dontMessageCheck().state);
  EXPECT_TRUE(c->startMessagePanel()->isVisible());

  // A click on the panel's box turns the message off again.
  ZvWindow &panel = *c->startMessagePanel();
  ZvView &content = *panel.contentView();
  panel.sendEvent(hwapp::Mouse(panel, ZvEventType::LeftMouseDown,
                               content.convertToWindow(ZvPoint{20, content.bounds().height() - 34})));
  EXPECT_TRUE(c->dontMessageCheck().state);
  EXPECT_FALSE(c->showStartMessageCheck().state);
  EXPECT_EQ(VoHandWritingPreferences::sharedPreferences().integerForKey(kHWPrefShowStartMessageKey, 1), 0);
  c->showStartMessageCheck().state = true;
  c->changeShowStartMessage(false);
  EXPECT_FALSE(c->dontMessageCheck().state);
  EXPECT_TRUE(c->startMessagePanel()->isVisible());
  EXPECT_EQ(VoHandWritingPreferences::sharedPreferences().integerForKey(kHWPrefShowStartMessageKey, 0), 1);
}

TEST_F(Presentation, FontPopUpListsJapaneseFontsByDisplayName) {
  c->window();
  const VoHWPopUp &p = c->fontPopUp();
  ASSERT_FALSE(p.items.empty());
  for (size_t i = 1; i < p.items.size(); ++i) EXPECT_LE(p.items[i - 1].title, p.items[i].title);
  bool dejavu = false;
  for (const auto &item : p.items) dejavu = dejavu || item.title.find("DejaVu") != std::string::npos;
  EXPECT_FALSE(dejavu);  // not Japanese
  // The default font's mapped face is selected.
  ASSERT_GE(p.selectedIndex, 0);
  EXPECT_EQ(p.items[size_t(p.selectedIndex)].representedObject, "NotoSansCJKjp-Regular");

  // Choosing another font re-fonts and re-sizes the candidate cells.
  double side = c->candidateView()->cellSize().width;
  int64_t serif = -1;
  for (size_t i = 0; i < p.items.size(); ++i)
    if (p.items[i].representedObject == "NotoSerifCJKjp-Regular") serif = int64_t(i);
  ASSERT_GE(serif, 0);
  c->selectFont(serif);
  EXPECT_EQ(VoHandWritingPreferences::sharedPreferences().fontName(), "NotoSerifCJKjp-Regular");
  ASSERT_TRUE(c->candidateView()->font());
  EXPECT_EQ(c->candidateView()->font()->name(), "NotoSerifCJKjp-Regular");
  EXPECT_EQ(c->candidateView()->cellSize().width,
            VoHandWritingController::candidateCellSide(VoHWFontNamed("NotoSerifCJKjp-Regular", 72).get()));
  EXPECT_GT(side, 0);
}

TEST_F(Presentation, SplitViewGrowthGoesToTheSecondPane) {
  c->window();
  VoHWSplitView *split = c->splitView();
  ZvRect f = split->frame();
  ZvRect first = split->subviews()[0]->frame(), second = split->subviews()[1]->frame();
  split->setFrame(ZvRect(f.x(), f.y(), f.width(), f.height() + 50));
  EXPECT_EQ(split->subviews()[0]->frame().height(), first.height());
  EXPECT_EQ(split->subviews()[1]->frame().height(), second.height() + 50);
  EXPECT_EQ(split->subviews()[1]->frame().y(), first.height() + split->dividerThickness());
  // Shrinking past the second pane leaves it at 0 and the first gets the rest.
  split->setFrame(ZvRect(f.x(), f.y(), f.width(), first.height() - 10));
  EXPECT_EQ(split->subviews()[1]->frame().height(), 0);
  EXPECT_EQ(split->subviews()[0]->frame().height(), first.height() - 10 - split->dividerThickness());
}

}  // namespace
