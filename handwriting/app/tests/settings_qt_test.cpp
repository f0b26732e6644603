// The settings' Qt controls and the application's menu (offscreen Qt): the font pop-up and
// the two boxes show the controller's state and change it; the menu's actions reach start,
// end and help.
#include "AppDelegate.h"
#include "VoHWAppMenu.h"
#include "VoHWSettingsControls.h"
#include "ZvQtBackend.h"
#include "support/hwapp_support.h"

#include <QtTest/QTest>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace {

using namespace std::chrono_literals;

// The second rectangle is 25 shorter than the first, so the menu test's comparison with the frame
// can tell the two apart.
const ZvScreen kSettingsMain{ZvRect(0, 0, 1280, 800), ZvRect(0, 0, 1280, 775)};

// Qt allows one application object per process and keeps referring to argc and argv, so all of
// them are static. The object is made on the first call, shared by later tests and never deleted.
QApplication &SettingsApp() {
  static int argc = 1;
  static char name[] = "hwapp_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

class QtSettings : public ::testing::Test {
 protected:
  // The Qt application must exist before any widget, and the defaults are cleared before the
  // controller is built so that it starts from them. A failed assertion here skips the test body,
  // which can therefore use c and controls unchecked.
  void SetUp() override {
    SettingsApp();
    hwapp::ResetDefaults();
    backend = std::make_unique<ZvQtBackend>();
    ZvScreen::setScreens({kSettingsMain});
    ZvViewAnimation::setInstant(true);
    c = std::make_unique<VoHandWritingController>(hwapp::Resources());
    ASSERT_TRUE(c->window());
    controls = c->settingsControls();
    ASSERT_TRUE(controls);
  }
  // The controller goes before the backend, the reverse of SetUp. Clearing the defaults again
  // keeps a stored font or box state from reaching the next test.
  void TearDown() override {
    c.reset();
    backend.reset();
    hwapp::ResetDefaults();
  }
  // A missing key reads as 1, so a result of 0 proves that a value was stored, while 1 may also
  // mean that nothing is stored.
  int DefaultsShowStartMessage() {
    return static_cast<int>(VoHandWritingPreferences::sharedPreferences().integerForKey(kHWPrefShowStartMessageKey, 1));
  }
  std::unique_ptr<ZvQtBackend> backend;
  std::unique_ptr<VoHandWritingController> c;
  VoHWSettingsControls *controls = nullptr;
};

TEST_F(QtSettings, ControlsSitOnTheirPanelsAndShowTheState) {
  EXPECT_EQ(controls->fontPopUp()->window(), backend->widgetFor(c->naviPanel()));
  EXPECT_EQ(controls->showBox()->window(), backend->widgetFor(c->naviPanel()));
  EXPECT_EQ(controls->turnOffBox()->window(), backend->widgetFor(c->startMessagePanel()));
  const VoHWPopUp &p = c->fontPopUp();
  ASSERT_FALSE(p.items.empty());
  ASSERT_EQ(controls->fontPopUp()->count(), static_cast<int>(p.items.size()));
  for (size_t i = 0; i < p.items.size(); ++i) {
    EXPECT_EQ(ZvStd(controls->fontPopUp()->itemText(static_cast<int>(i))), p.items[i].title);
    EXPECT_EQ(controls->fontPopUp()->representedObjectAt(static_cast<int>(i)), p.items[i].representedObject);
  }
  EXPECT_EQ(controls->fontPopUp()->currentIndex(), static_cast<int>(p.selectedIndex));
  EXPECT_TRUE(controls->showBox()->isOn());
  EXPECT_EQ(ZvStd(controls->showBox()->text()), "開始時にメッセージを表示");
  EXPECT_FALSE(controls->turnOffBox()->isOn());
}

TEST_F(QtSettings, ChoosingAFontStoresItsNameAndKeepsTheChoice) {
  const VoHWPopUp &p = c->fontPopUp();
  ASSERT_GE(p.items.size(), 2u);
  // Picks an entry that is not selected now: 0 gives 1, and 3 gives 0. This is why at least two
  // fonts are required above.
  int other = p.selectedIndex == 0 ? 1 : 0;
  // The name is copied before the selection, so the expected value cannot change along with the
  // controller's pop-up.
  std::string name = p.items[static_cast<size_t>(other)].representedObject;
  controls->fontPopUp()->performSelect(other);
  ZvPlistValue stored =
      VoHandWritingPreferences::sharedPreferences().valueForKey(kHWPrefCandFontNameKey, ZvPlistValue());
  ASSERT_TRUE(stored.stringValue());
  EXPECT_EQ(*stored.stringValue(), name);
  EXPECT_EQ(c->fontPopUp().selectedIndex, other);
  // Rebuilding must find the chosen font again, both in the controller's pop-up and in the Qt
  // control.
  c->buildFontPopUp();  // as the next showing does
  EXPECT_EQ(c->fontPopUp().selectedIndex, other);
  EXPECT_EQ(controls->fontPopUp()->currentIndex(), other);
}

TEST_F(QtSettings, TheTwoBoxesMirrorEachOtherThroughClicks) {
  // With the defaults cleared, the first showing brings up the start message, whose box is clicked
  // next.
  c->showForPoint(ZvPoint{0, 0});
  ASSERT_TRUE(c->startMessagePanel()->isVisible());

  // The turn-off box on the start message: one click, one change.
  QTest::mouseClick(controls->turnOffBox(), Qt::LeftButton);
  // The boxes have opposite meanings: turning the message off sets this one and clears the other.
  // A click that registered twice would leave both as they were.
  EXPECT_TRUE(c->dontMessageCheck().state);
  EXPECT_FALSE(c->showStartMessageCheck().state);
  EXPECT_FALSE(controls->showBox()->isOn());
  EXPECT_EQ(DefaultsShowStartMessage(), 0);

  c->close();
  // A second showing tests that the stored 0 is obeyed, not just that the panel was hidden by the
  // click.
  c->showForPoint(ZvPoint{0, 0});
  EXPECT_FALSE(c->startMessagePanel()->isVisible());

  // The show box on the navigation panel brings the message back, its turn-off box cleared.
  QTest::mouseClick(controls->showBox(), Qt::LeftButton);
  EXPECT_TRUE(c->showStartMessageCheck().state);
  EXPECT_TRUE(c->startMessagePanel()->isVisible());
  EXPECT_FALSE(controls->turnOffBox()->isOn());
  EXPECT_FALSE(c->dontMessageCheck().state);
  EXPECT_EQ(DefaultsShowStartMessage(), 1);
}

TEST(HandWritingMenu, ActionsReachStartEndAndHelp) {
  SettingsApp();
  hwapp::ResetDefaults();
  ZvScreen::setScreens({kSettingsMain});
  ZvViewAnimation::setInstant(true);
  // Runs the main loop without waiting until a pass returns false, so that work queued by a menu
  // action is done before its result is checked.
  auto drain = [] {
    while (ZvRunLoop::main().runOnce(0ms)) {
    }
  };
  AppDelegate d(hwapp::Resources());
  d.applicationDidFinishLaunching();
  std::string opened;
  // Records the address instead of opening it. The lambda holds a reference to opened, which must
  // stay in scope while help can be triggered.
  d.urlOpener = [&](const std::string &url) {
    opened = url;
    return true;
  };
  {
    // The inner block destroys the menu, which was built on d, before the delegate is told to
    // terminate.
    VoHWAppMenu menu(d);
    ASSERT_EQ(menu.menu()->actions().size(), 4);  // start, end, a separator, help
    EXPECT_EQ(ZvStd(menu.startAction()->text()), "手書き入力を開始");
    menu.startAction()->trigger();
    drain();
    EXPECT_EQ(d.handle("isVisible", {}), ZvPlistValue::boolean(true));
    EXPECT_EQ(d.controller()->window()->frame(), kSettingsMain.frame);
    menu.endAction()->trigger();
    drain();
    EXPECT_EQ(d.handle("isVisible", {}), ZvPlistValue::boolean(false));
    menu.helpAction()->trigger();
    // There is no drain after the help action, so the opener has to be called within trigger()
    // itself. Only this part of the address is compared, whatever precedes it.
    EXPECT_NE(opened.find("/help/handwriting.html#handwriting"), std::string::npos);
  }
  d.applicationWillTerminate();
  hwapp::ResetDefaults();
}

}  // namespace
