// The window: the register tab with Command held shows the buttons' shortcuts (compared
// with a reference picture), and a word handed over appears in the fields.
#include "LRWindow.h"
#include "render_test_env.h"
#include "support/lemmary_home.h"

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <cstdlib>

namespace {

// Every window test calls this first, because Qt allows no widget before a QApplication exists.
// Later calls return the same object.
QApplication &App() {
  // QApplication keeps a reference to argc and the argv pointer for its whole life, so these are
  // static. The object is never deleted, so no Qt teardown runs at exit.
  static int argc = 1;
  static char name[] = "lemmary_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

// Share of pixels whose channels differ by more than a little.
double Difference(const QImage &a, const QImage &b) {
  // Pictures of different sizes count as wholly different: 1.0 fails each "less than" check
  // instead of comparing pixels that don't line up.
  if (a.size() != b.size()) return 1.0;
  QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  long differing = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col) {
      QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      // One channel is enough: a step of 24 still counts as equal, 25 does not. Alpha is ignored.
      if (std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 || std::abs(qBlue(p) - qBlue(q)) > 24)
        ++differing;
    }
  return static_cast<double>(differing) / (x.width() * x.height());
}

class LemmaryWindow : public LemmaryHome {};

TEST_F(LemmaryWindow, RegisterTabWithCommandHeldShowsTheShortcuts) {
  App();
  MakeUserDictionary(VoFileDefaults::userDictionaries() + "/user.dic");
  LRWindow window;
  // The picture must have the reference's size, or Difference gives 1.0 whatever was drawn.
  window.setFixedSize(460, 420);
  window.controller().applicationDidFinishLaunching();
  ZvPlistValue p = ZvPlistValue::dictionary();
  p.set("Yomi", ZvPlistValue::string("\xE3\x81\xA6\xE3\x81\x99\xE3\x81\xA8"));
  p.set("Hyoki", ZvPlistValue::string("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"));
  window.controller()._setParamter(p);
  window.refresh();
  window.show();
  // Lets pending layout and paint events run, so that the picture shows the settled window.
  QApplication::processEvents();
  QImage plain = window.grab().toImage();

  QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  // sendEvent returns after the handler has run, so the state can be checked at once; repainting
  // may still be queued, hence processEvents before the grab.
  QApplication::sendEvent(&window, &press);
  ASSERT_TRUE(window.commandHeld());
  QApplication::processEvents();
  QImage held = window.grab().toImage();
  // At one device pixel per unit, 460 x 420 is 193200 pixels, so more than about 97 must change.
  EXPECT_GT(Difference(plain, held), 0.0005);  // the shortcuts appeared

  std::string out = std::string(ZV_BINARY_DIR) + "/tests/lemmary-register-command.png";
  // Saved before the comparison, so a failing run leaves its picture to look at.
  held.save(QString::fromStdString(out));
  const QString reference = QString::fromUtf8(ZV_SOURCE_PATH("/tools/lemmary/tests/reference/register-command.png"));
  // With the variable set, the new picture replaces the reference and is then compared with
  // itself.
  if (std::getenv("ZV_UPDATE_REFERENCE")) held.save(reference);
  QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << "no reference picture";
  EXPECT_LT(Difference(expected, held), 0.01) << "see " << out;

  // The release still carries ControlModifier, so the window has to go by the key, not by the
  // modifier flags.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
  QApplication::sendEvent(&window, &release);
  EXPECT_FALSE(window.commandHeld());
  QApplication::processEvents();
  EXPECT_LT(Difference(plain, window.grab().toImage()), 0.0005);  // and went away
  window.controller().applicationWillTerminate();
}

// Ctrl+A taken by a field (select all) still leaves the shortcuts when Control goes up, and
// leaving the window hides them.
TEST_F(LemmaryWindow, ShortcutsGoAwayAfterAShortcutTakenByAField) {
  App();
  MakeUserDictionary(VoFileDefaults::userDictionaries() + "/user.dic");
  LRWindow window;
  window.controller().applicationDidFinishLaunching();
  window.refresh();
  window.show();
  QApplication::processEvents();
  auto *field = window.findChild<QLineEdit *>();
  ASSERT_TRUE(field);
  field->setText(QStringLiteral("abc"));
  field->setFocus();
  // Sent to the field, not the window: the window must notice keys that go to its children.
  QTest::keyPress(field, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_TRUE(window.commandHeld());
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));
  QTest::keyRelease(field, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_FALSE(window.commandHeld());

  QTest::keyPress(field, Qt::Key_Control, Qt::ControlModifier);
  ASSERT_TRUE(window.commandHeld());
  // No key release is sent here, so deactivation alone has to clear the state.
  QEvent leave(QEvent::WindowDeactivate);
  QApplication::sendEvent(&window, &leave);
  EXPECT_FALSE(window.commandHeld());
  window.controller().applicationWillTerminate();
}

// A notation with a glyph character arrives as a glyph run in the notation field, and typing
// after it keeps the glyph in the word.
TEST_F(LemmaryWindow, GlyphVariantInTheNotationSurvivesTyping) {
  App();
  MakeUserDictionary(VoFileDefaults::userDictionaries() + "/user.dic");
  LRWindow window;
  window.controller().applicationDidFinishLaunching();
  // U+F0000 + CID 14000, then U+EC000.
  const std::u16string glyph = u"\U000F36B0\U000EC000";
  ZvPlistValue p = ZvPlistValue::dictionary();
  p.set("Yomi", ZvPlistValue::string("\xE3\x81\xB9"));
  p.set("Hyoki", ZvPlistValue::string(ZvPlistUTF8(glyph)));
  window.controller()._setParamter(p);
  window.refresh();
  ASSERT_EQ(window.controller().record().hyoki(), glyph);
  std::vector<LXGlyphEntry> runs = window.hyokiField()->glyphRuns();
  // Both code points form one run; its cid is 0xF36B0 - 0xF0000 = 0x36B0 = 14000.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].cid, 14000);
  QTextCursor c = window.hyokiField()->textCursor();
  c.movePosition(QTextCursor::End);
  // textCursor() returns a copy, so the move takes effect only once it is set back.
  window.hyokiField()->setTextCursor(c);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(window.hyokiField(), &key);
  // The typed letter must reach the record without another refresh, and both code points before it
  // must stay unchanged.
  EXPECT_EQ(window.controller().record().hyoki(), glyph + u"a");
  window.controller().applicationWillTerminate();
}

}  // namespace
