// Palette windows on Qt (offscreen): a palette takes the keyboard only while a control in it
// that needs typing makes it key; a click on any other control leaves the key window where it
// was; each mouse-up posts one "InputPaletteEventLeftMouseUp".
#include "VoInputPalette.h"
#include "ZvQtBackend.h"
#include "ZvRunLoop.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Stands in the palette's view tree for the line edit. The answer to whether a click makes the
// palette key comes from this view, not from the Qt widget laid over it.
class FieldProxy : public VoPaletteView {
 public:
  using VoPaletteView::VoPaletteView;
  bool needsPanelToBecomeKey() const override { return true; }
};
class ButtonProxy : public VoPaletteView {
 public:
  using VoPaletteView::VoPaletteView;
};

// The platform variable is set before the application is constructed, because Qt picks its
// platform plug-in there. argc and argv are static since QApplication keeps referring to them, and
// the one instance serves all tests and is never deleted.
QApplication &App() {
  static int argc = 1;
  static char name[] = "palette_focus_test";
  static char *argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

// Handling one event can post others, such as a focus change after a click, so several passes are
// made. The fixed number keeps the wait bounded.
void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class PaletteFocus : public ::testing::Test {
 protected:
  // The order matters: the application comes before any widget, and the client is key before the
  // palette appears. The observer is added last, after the events have settled, so mouseUps counts
  // only what the test itself causes.
  void SetUp() override {
    App();
    VoWindowList::shared().reset();
    backend = std::make_unique<ZvQtBackend>();
    client = std::make_unique<ZvWindow>(ZvRect(600, 300, 200, 100), kZvWindowStyleTitled);
    VoWindowList::shared().track(client.get());
    client->orderFront();
    VoWindowList::shared().makeKeyWindow(client.get());

    palette = std::make_unique<VoInputPaletteWindow>(ZvRect(100, 300, 240, 120), kZvWindowStyleTitled);
    auto content = std::make_shared<ZvView>(ZvRect(0, 0, 240, 120));
    palette->setContentView(content);
    fieldProxy = std::make_shared<FieldProxy>(ZvRect(10, 80, 200, 24));
    buttonProxy = std::make_shared<ButtonProxy>(ZvRect(10, 10, 100, 28));
    content->addSubview(fieldProxy);
    content->addSubview(buttonProxy);
    field = new QLineEdit;
    button = new QPushButton("Send");
    // Without this a click could move Qt's focus to the button by itself. Now the field's loss of
    // focus shows that the palette gave up the key status.
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    backend->embed(palette.get(), fieldProxy.get(), field);
    backend->embed(palette.get(), buttonProxy.get(), button);
    palette->orderFront();
    Settle();
    ZvNotificationCenter::defaultCenter().addObserver(this, kVoInputPaletteEventLeftMouseUpNotification, palette.get(),
                                                      [this](const ZvNotification &) { ++mouseUps; });
  }
  // The observer's block uses this fixture, so it is removed first. The windows go while the
  // backend still exists, and the backend goes last.
  void TearDown() override {
    ZvNotificationCenter::defaultCenter().removeObserver(this);
    palette.reset();
    VoWindowList::shared().forget(client.get());
    client.reset();
    VoWindowList::shared().reset();
    backend.reset();
  }
  QWidget *paletteWidget() const { return backend->widgetFor(palette.get()); }
  // A widget has no window handle until its native window exists; the result is false in that
  // case.
  bool paletteRefusesFocus() const {
    QWindow *h = paletteWidget()->windowHandle();
    return h && (h->flags() & Qt::WindowDoesNotAcceptFocus);
  }

  std::unique_ptr<ZvQtBackend> backend;
  std::unique_ptr<ZvWindow> client;
  std::unique_ptr<VoInputPaletteWindow> palette;
  std::shared_ptr<FieldProxy> fieldProxy;
  std::shared_ptr<ButtonProxy> buttonProxy;
  QLineEdit *field = nullptr;
  QPushButton *button = nullptr;
  int clicks = 0, mouseUps = 0;
};

TEST_F(PaletteFocus, EmbeddedControlsSitOverTheirViews) {
  // Window coordinates have their origin at the bottom left: the field is 16 points below the top.
  EXPECT_EQ(field->geometry(), QRect(10, 16, 200, 24));
  // The same flip for the button: 120 - (10 + 28) = 82.
  EXPECT_EQ(button->geometry(), QRect(10, 82, 100, 28));
  buttonProxy->setHidden(true);
  palette->flushWindow();
  // Called directly, so the widget's visibility can be checked without running the event loop.
  backend->windowNeedsRepaint(palette.get());
  EXPECT_FALSE(button->isVisible());
}

TEST_F(PaletteFocus, ShownPaletteDoesNotTakeTheKeyboard) {
  EXPECT_EQ(VoWindowList::shared().keyWindow(), client.get());
  // The refusal is checked twice, on the native window's flag and in the backend's own answer, as
  // both have to follow the key window.
  EXPECT_TRUE(paletteRefusesFocus());
  EXPECT_FALSE(backend->acceptsFocus(palette.get()));
  EXPECT_FALSE(field->hasFocus());
}

TEST_F(PaletteFocus, ButtonClickLeavesTheClientKeyAndActs) {
  QTest::mouseClick(button, Qt::LeftButton);
  Settle();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(VoWindowList::shared().keyWindow(), client.get());
  EXPECT_TRUE(paletteRefusesFocus());
  // The release went to the embedded button and not to the palette's own widget, yet it must still
  // be posted once.
  EXPECT_EQ(mouseUps, 1);
}

TEST_F(PaletteFocus, FieldClickMakesThePaletteKeyAndTypingReachesTheField) {
  QTest::mouseClick(field, Qt::LeftButton);
  Settle();
  EXPECT_EQ(VoWindowList::shared().keyWindow(), palette.get());
  EXPECT_TRUE(backend->acceptsFocus(palette.get()));
  EXPECT_FALSE(paletteRefusesFocus());
  EXPECT_EQ(mouseUps, 1);
  EXPECT_EQ(QApplication::focusWidget(), field);
  // The keys go to whichever widget has the focus, not to the field by name, so the text arriving
  // there proves the focus is right.
  QTest::keyClicks(QApplication::focusWidget(), "100");
  EXPECT_EQ(field->text(), QString("100"));

  // A button gives the key status back and the field loses the keyboard.
  QTest::mouseClick(button, Qt::LeftButton);
  Settle();
  EXPECT_EQ(VoWindowList::shared().keyWindow(), client.get());
  EXPECT_TRUE(paletteRefusesFocus());
  EXPECT_FALSE(field->hasFocus());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(mouseUps, 2);
}

TEST_F(PaletteFocus, ResigningGivesTheKeyBackPastOtherPalettes) {
  VoInputPaletteWindow other(ZvRect(400, 300, 120, 80), kZvWindowStyleTitled);
  other.orderFront();
  QTest::mouseClick(field, Qt::LeftButton);
  Settle();
  ASSERT_EQ(VoWindowList::shared().keyWindow(), palette.get());
  // The order from the front is now other, palette, client. Passing the key status simply to the
  // next window in front would pick other, which must be skipped.
  other.orderFront();  // in front of the key palette
  QTest::mouseClick(button, Qt::LeftButton);
  Settle();
  EXPECT_EQ(VoWindowList::shared().keyWindow(), client.get());
  EXPECT_FALSE(backend->acceptsFocus(&other));
  EXPECT_FALSE(backend->acceptsFocus(palette.get()));
}

TEST_F(PaletteFocus, ClicksOnThePaletteBackgroundPostOneMouseUpEach) {
  QWidget *w = paletteWidget();
  // In Qt's coordinates the field covers x 10 to 210, y 16 to 40, and the button x 10 to 110, y 82
  // to 110. Both points miss them and land on the palette's own widget.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(200, 100));
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(220, 110));
  Settle();
  EXPECT_EQ(mouseUps, 2);
  EXPECT_EQ(VoWindowList::shared().keyWindow(), client.get());
}

}  // namespace
