// The setup window on Qt (offscreen): the shipped steps, navigation through the buttons
// and the quit confirmation.
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "STQtWindow.h"
#include "ZvQtPanels.h"
#include "setup_home.h"

namespace {

QApplication &App() {
  static QApplication *app = [] {
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that; with it the tests need no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are static
    // instead of locals that die with the lambda.
    static int argc = 1;
    static char name[] = "setup_tests";
    static char *argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

class SetupWindowTest : public SetupHome {
 protected:
  void SetUp() override {
    App();
    SetupHome::SetUp();
    setenv("ZORIVANE2_SETUP_RESOURCES", (std::string(ZV_SOURCE_DIR) + "/resources/setup").c_str(), 1);
    STResetStringTables();
    STUserDataController::setServerLauncher([] { return true; });
    STWindowController::registerBuiltInStepClasses();
    responder.alert = [this](const ZvQtAlert &a) {
      alerts.push_back(a.messageText);
      return kZvAlertFirstButtonReturn;  // kBTN_Cancel: stay
    };
    ZvQtSetResponder(&responder);
  }
  void TearDown() override {
    // Unregisters the responder while the fixture member it points to still exists; the pointer
    // would otherwise outlive the test.
    ZvQtSetResponder(nullptr);
    SetupHome::TearDown();
  }
  ZvQtResponder responder;
  std::vector<std::string> alerts;
};

TEST_F(SetupWindowTest, ButtonsWalkTheShippedSteps) {
  STQtWindow window(STWindowController::readPanelInfo());
  window.show();
  auto *label = window.window()->findChild<QLabel *>("labelField");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text().toStdString(), STLocalizedString("kSTR_StartUp"));
  QPushButton *next = nullptr;
  // The button is recognised by being the default one, not by its title; if several were default,
  // the last one found would be clicked.
  for (QPushButton *b : window.window()->findChildren<QPushButton *>())
    if (b->isDefault()) next = b;
  ASSERT_TRUE(next);
  next->click();
  // The label pointer found at the start is read again after each click, so the window has to
  // change this label in place and not replace it.
  EXPECT_EQ(label->text().toStdString(), "入力方式");
  next->click();
  EXPECT_EQ(label->text().toStdString(), "環境設定");
  EXPECT_FALSE(next->isEnabled());  // no template chosen (none shipped in this data folder)
  EXPECT_TRUE(window.grabToPNG(std::string(ZV_BINARY_DIR) + "/tests/setup_window.png"));
  // The responder answers with the first button, so cancelling must raise exactly one alert and
  // leave no stop sheet showing.
  window.controller().cancel();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], STLocalizedString("kSTR_StopMessage"));
  EXPECT_FALSE(window.controller().stopSheetShown());
}

}  // namespace
