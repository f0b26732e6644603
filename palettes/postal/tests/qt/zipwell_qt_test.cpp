// The postal palette's Qt controls (offscreen) over a fixture dictionary from the postal
// writer: the search field, the table with its sorting and double click, the navigate control
// and the validation of the controls, dropped text, the buttons and the settings window.
#include "ZWPaletteUI.h"
#include "Zipwell.h"
#include "ZvLog.h"
#include "ZvQtBackend.h"
#include "ZvRunLoop.h"
#include "canvas_reference.h"
#include "postal_writer.h"

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

std::vector<std::string> g_log;
void Sink(int, const char *, const char *line) { g_log.push_back(line); }

// Takes the place of the input method's session and keeps the texts sent, in order, punctuation
// included.
struct FakeServer : ZWInputSession {
  std::vector<std::string> texts;
  void inputText(const std::string &t) override { texts.push_back(t); }
};

zvpostal::SourceRow Row(const char *code, const char *pref, const char *city, const char *town, const char *prefKana,
                        const char *cityKana, const char *townKana) {
  zvpostal::SourceRow r;
  r.code = code;
  r.pref = pref;
  r.city = city;
  r.town = town;
  r.prefKana = prefKana;
  r.cityKana = cityKana;
  r.townKana = townKana;
  return r;
}

// Four rows make two prefectures at the top level, one ward with three towns under 東京都, and one
// city under 長野県. The counts, indicators and sort orders the tests expect follow from these rows,
// so a new row changes them.
std::vector<uint8_t> FixtureDictionary() {
  std::vector<zvpostal::SourceRow> rows = {
      Row("1000001", "東京都", "千代田区", "千代田", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ﾁﾖﾀﾞ"),
      Row("1000002", "東京都", "千代田区", "皇居外苑", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｺｳｷｮｶﾞｲｴﾝ"),
      Row("1000004", "東京都", "千代田区", "大手町", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｵｵﾃﾏﾁ"),
      Row("3800801", "長野県", "長野市", "箱清水", "ﾅｶﾞﾉｹﾝ", "ﾅｶﾞﾉｼ", "ﾊｺｼﾐｽﾞ"),
  };
  zvpostal::WriterOptions opt;
  // The three dates are equal, so the version text 2024/05/31 in the settings test comes out the
  // same whichever of them is shown.
  opt.created = opt.source = opt.modified = zvpostal::Date{2024, 5, 31};
  opt.blockSize = 1024;
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(zvpostal::BuildPostalDictionary(rows, opt, &out, nullptr, &error)) << error;
  return out;
}

// Qt allows one application object per process, so it is made at the first call and kept.
// QApplication holds references to argc and argv, which is why they are static, and it picks its
// platform plug-in when constructed, so the variable has to be set before that.
QApplication &App() {
  static int argc = 1;
  static char name[] = "zipwell_qt_test";
  static char *argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

// Handling one event can queue more, so the queue is run several times. It does not sleep, so it
// is no wait for a timer with a real delay.
void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Gives each test a private home, a fresh Qt backend and a palette already showing the fixture's
// prefectures. The client window plays the application that receives text: it has the key before
// the palette opens, and the tests check when the key moves to the palette and back.
class ZipwellQt : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    char t[] = "/tmp/zipwellqtXXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    root = t;
    setenv("ZORIVANE2_HOME", root.c_str(), 1);
    std::string data = root + "/data";
    mkdir(data.c_str(), 0700);
    setenv("ZORIVANE2_DATA_DIR", data.c_str(), 1);
    std::string run = root + "/run";
    mkdir(run.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    std::string error;
    // The dictionary has to be in the data directory before the palette below is initialised and
    // displayed, or it would have nothing to mount.
    ASSERT_TRUE(zvpostal::WriteFileAtomic(data + "/postal.dic", FixtureDictionary(), &error)) << error;
    VoPreferences::resetForTesting();
    PostalPreferences::resetForTesting();
    VoWindowList::shared().reset();
    ZvApplication::shared().resetBeepCount();
    g_log.clear();
    ZvLogSetSink(Sink);
    // Loaded once per process, at the first SetUp. The controller class is registered by hand
    // under the name the plug-in's own table uses; a bundle that fails to load stays null and
    // stops the test at the ASSERT below.
    static std::shared_ptr<ZvBundle> bundle = [] {
      auto b = ZvBundle::bundleWithPath(ZV_ZIPWELL_RESOURCES);
      ZvBundleClassRegistry r;
      r.add<ZipwellController>("ZipwellController");
      if (b) b->registerClasses(r);
      return b;
    }();
    ASSERT_TRUE(bundle);
    ZWInputSession::setCurrent(&server);
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1280, 800), ZvRect(0, 0, 1280, 780)}});
    backend = std::make_unique<ZvQtBackend>();
    // Set again so that the 1280 by 800 screen holds whatever the backend's constructor did to the
    // list.
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1280, 800), ZvRect(0, 0, 1280, 780)}});
    client = std::make_unique<ZvWindow>(ZvRect(700, 300, 200, 100), kZvWindowStyleTitled);
    VoWindowList::shared().track(client.get());
    client->orderFront();
    VoWindowList::shared().makeKeyWindow(client.get());
    palette = std::make_unique<ZipwellController>();
    ASSERT_TRUE(palette->init());
    ASSERT_TRUE(palette->window());
    ui = palette->ui();
    ASSERT_TRUE(ui);
    palette->window()->setFrameOrigin(ZvPoint{100, 300});
    palette->display();
    Settle();
  }
  void TearDown() override {
    // The palette goes first, while the window list and backend it was built on still exist. The
    // window list was given a raw pointer to the client, so it must forget the window before the
    // window is freed.
    palette.reset();
    PostalPreferences::resetForTesting();
    VoWindowList::shared().forget(client.get());
    client.reset();
    VoWindowList::shared().reset();
    backend.reset();
    ZWInputSession::setCurrent(nullptr);
    ZvLogSetSink(nullptr);
    unsetenv("XDG_RUNTIME_DIR");
    VoPreferences::resetForTesting();
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // Searches as a user would: the click gives the field the focus, and the text and Return go to
  // whichever widget has it, so the search only works if the click really moved the focus. The
  // field is cleared first because the commit inserts at the cursor.
  void TypeSearch(const char *text) {
    QTest::mouseClick(ui->searchField(), Qt::LeftButton);
    Settle();
    ui->searchField()->clear();
    // Typed text arrives as an input method's commit.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8(text));
    QCoreApplication::sendEvent(QApplication::focusWidget(), &commit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Settle();
  }
  std::vector<std::string> Column(const char *id) {
    std::vector<std::string> out;
    for (int r = 0; r < ui->table()->rowCount(); ++r) out.push_back(ui->table()->text(r, id));
    return out;
  }
  int Selected() {
    auto rows = ui->table()->selectedRowIndexes();
    return rows.empty() ? -1 : rows.front();
  }

  std::string root;
  FakeServer server;
  std::unique_ptr<ZvQtBackend> backend;
  std::unique_ptr<ZvWindow> client;
  std::unique_ptr<ZipwellController> palette;
  // Borrowed from the palette, so it is valid only until the palette is reset.
  ZWPaletteUI *ui = nullptr;
};

TEST_F(ZipwellQt, OpensOnThePrefecturesWithTheControlsValidated) {
  EXPECT_EQ(Column("hyoki"), (std::vector<std::string>{"東京都", "長野県"}));
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(ui->indicator()->text(), QString("1/2"));
  // A prefecture has levels below it but none above; it has no post code of its own.
  EXPECT_FALSE(ui->navigate()->isEnabledForSegment(0));
  EXPECT_TRUE(ui->navigate()->isEnabledForSegment(1));
  EXPECT_TRUE(ui->postCodeField()->text().isEmpty());
  EXPECT_FALSE(ui->postCodeButton()->isEnabled());
  EXPECT_TRUE(ui->addressButton()->isEnabled());
  EXPECT_EQ(ui->addressField()->text(), QString::fromUtf8("東京都"));
}

TEST_F(ZipwellQt, TypingIntoTheSearchFieldSearchesAndTheButtonSendsWithoutTakingTheKey) {
  TypeSearch("１００－０００１");
  EXPECT_EQ(VoWindowList::shared().keyWindow(), palette->window());
  // The key is normalised for the search only; the field keeps the full-width text as typed.
  EXPECT_EQ(ui->searchField()->text(), QString::fromUtf8("１００－０００１"));
  ASSERT_EQ(ui->table()->rowCount(), 1);
  // The list writes the code with its hyphen and shows the whole reading; the field shows
  // the code as the output settings write it (no hyphen by default).
  EXPECT_EQ(ui->table()->text(0, "postcode"), "100-0001");
  int yomi = ui->table()->columnWithIdentifier("yomi");
  EXPECT_GE(ui->table()->columnWidth(yomi),
            ui->table()->fontMetrics().horizontalAdvance(QString::fromUtf8("とうきょうとちよだくちよだ")));
  EXPECT_EQ(ui->postCodeField()->text(), QString("1000001"));
  EXPECT_EQ(ui->addressField()->text(), QString::fromUtf8("東京都千代田区千代田"));
  EXPECT_TRUE(ui->postCodeButton()->isEnabled());
  EXPECT_FALSE(ui->navigate()->isEnabledForSegment(1));  // an address end
  EXPECT_TRUE(ui->navigate()->isEnabledForSegment(0));

  QTest::mouseClick(ui->inputButton(), Qt::LeftButton);
  Settle();
  EXPECT_EQ(server.texts, (std::vector<std::string>{"1000001東京都千代田区千代田"}));
  // Sending hands the key back to the client window, so the user can go on typing there.
  EXPECT_EQ(VoWindowList::shared().keyWindow(), client.get());
  EXPECT_FALSE(ui->searchField()->hasFocus());
}

TEST_F(ZipwellQt, NavigateDoubleClickAndSortingWalkTheLevels) {
  // Down from Tokyo by double clicks: the ward, then its towns.
  // (Qt's test double click is the second click only.)
  QPoint tokyo = ui->table()->visualItemRect(ui->table()->item(0, 0)).center();
  QTest::mousePress(ui->table()->viewport(), Qt::LeftButton, {}, tokyo);
  QTest::mouseDClick(ui->table()->viewport(), Qt::LeftButton, {}, tokyo);
  Settle();
  EXPECT_EQ(Column("hyoki"), (std::vector<std::string>{"千代田区"}));
  // Segment 1 goes down a level into the selected row and segment 0 goes back up.
  ui->navigate()->performClick(1);
  // Browse lists come in reading order.
  EXPECT_EQ(Column("hyoki"), (std::vector<std::string>{"大手町", "皇居外苑", "千代田"}));
  EXPECT_EQ(ui->addressField()->text(), QString::fromUtf8("東京都千代田区大手町"));

  // Sorting by the post code, ascending then descending, keeps the selected record selected.
  int postcode = ui->table()->columnWithIdentifier("postcode");
  // Moving the header's indicator triggers the sort. 大手町 (1000004) was selected at row 0; the
  // ascending codes 1000001, 1000002, 1000004 put it at row 2, so the indicator reads 3/3.
  ui->table()->horizontalHeader()->setSortIndicator(postcode, Qt::AscendingOrder);
  EXPECT_EQ(Column("hyoki"), (std::vector<std::string>{"千代田", "皇居外苑", "大手町"}));
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(ui->indicator()->text(), QString("3/3"));
  ui->table()->selectRow(1);
  EXPECT_EQ(ui->addressField()->text(), QString::fromUtf8("東京都千代田区皇居外苑"));
  ui->table()->horizontalHeader()->setSortIndicator(postcode, Qt::DescendingOrder);
  EXPECT_EQ(Column("hyoki"), (std::vector<std::string>{"大手町", "皇居外苑", "千代田"}));
  EXPECT_EQ(Selected(), 1);
  // Selecting a row after sorting must reach the record now shown there: row 2 is 千代田, the
  // smallest code, although ascending order had 大手町 at that place.
  ui->table()->selectRow(2);
  EXPECT_EQ(ui->addressField()->text(), QString::fromUtf8("東京都千代田区千代田"));
  EXPECT_EQ(ui->indicator()->text(), QString("3/3"));

  // Back selects the level just left; a new list clears the sort indicator.
  ui->navigate()->performClick(0);
  EXPECT_EQ(Column("hyoki"), (std::vector<std::string>{"千代田区"}));
  EXPECT_EQ(ui->table()->horizontalHeader()->sortIndicatorSection(), -1);
  ui->navigate()->performClick(0);
  EXPECT_EQ(Column("hyoki"), (std::vector<std::string>{"東京都", "長野県"}));
  EXPECT_EQ(Selected(), 0);
  EXPECT_FALSE(ui->navigate()->isEnabledForSegment(0));
  ui->navigate()->performClick(0);  // disabled: nothing happens
  EXPECT_EQ(ZvApplication::shared().beepCount(), 0);
}

TEST_F(ZipwellQt, DroppedTextIsSearched) {
  QMimeData text;
  text.setText(QString::fromUtf8("長野市"));
  QDragEnterEvent enter(QPoint(200, 150), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(ui->dropArea(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "draggingEntered"), g_log.end());
  QDropEvent drop(QPointF(200, 150), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(ui->dropArea(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  // A search result shows the whole path, so the city comes with its prefecture in front, unlike
  // the single names of the browse lists.
  EXPECT_EQ(Column("hyoki"), (std::vector<std::string>{"長野県長野市"}));

  QMimeData image;
  image.setData("image/png", QByteArray("x"));
  QDragEnterEvent other(QPoint(200, 150), Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(ui->dropArea(), &other);
  EXPECT_FALSE(other.isAccepted());
  EXPECT_FALSE(palette->performDragOperation(nullptr));
}

TEST_F(ZipwellQt, SettingsWindowControlsChangeTheSettingsAndThePalette) {
  TypeSearch("1000001");
  QTest::mouseClick(ui->preferenceButton(), Qt::LeftButton);
  Settle();
  PostalPreferences &prefs = PostalPreferences::postalPreferences();
  ASSERT_TRUE(prefs.window()->isVisible());
  PostalPreferencesUI *sui = prefs.ui();
  ASSERT_TRUE(sui);
  EXPECT_EQ(sui->versionField()->text(), QString("ver. 2024/05/31"));
  EXPECT_EQ(sui->prefectures()->numberOfCells(), 47);
  EXPECT_TRUE(sui->prefectures()->state(12));

  // The check boxes and pop-ups write the settings; the palette shows the new format at once.
  sui->postalMarkCheck()->click();
  sui->postalHyphenCheck()->click();
  EXPECT_EQ(ui->postCodeField()->text(), QString::fromUtf8("〒100-0001"));
  EXPECT_EQ(ui->table()->text(0, "postcode"), "〒100-0001");
  // The pop-up index starts at 0 and the stored setting at 1, so index 1 is stored as 2 and index
  // 2 as 3.
  sui->punctuationPopUp()->performSelect(1);  // tab
  sui->suffixPopUp()->performSelect(2);       // line feed
  EXPECT_EQ(prefs.punctuation(), 2);
  EXPECT_EQ(prefs.suffix(), 3);
  // The sample draws the tab and line feed as visible signs, while the text sent below holds the
  // real characters.
  EXPECT_EQ(sui->sampleField()->text(), QString::fromUtf8("〒123-4567⇥東京都千代田区千代田↵..."));
  QTest::mouseClick(ui->inputButton(), Qt::LeftButton);
  EXPECT_EQ(server.texts.back(), "〒100-0001\t東京都千代田区千代田\n");

  // Cell 12 off clears only bit 4 of byte 1; all off and all on.
  sui->prefectures()->cell(12)->click();
  // Cell n is bit n % 8 of byte n / 8: cell 12 is byte 1, bit 4, and 0xFF without 0x10 is 0xEF.
  // The 47 cells fill five bytes and seven bits of the sixth, so the last byte is 0x7F with all
  // on.
  std::array<uint8_t, 6> set = prefs.prefectures();
  EXPECT_EQ(set, (std::array<uint8_t, 6>{0xFF, 0xEF, 0xFF, 0xFF, 0xFF, 0x7F}));
  sui->allOffButton()->click();
  EXPECT_EQ(prefs.prefectures(), (std::array<uint8_t, 6>{}));
  EXPECT_FALSE(sui->prefectures()->state(0));
  sui->allOnButton()->click();
  EXPECT_EQ(prefs.prefectures(), (std::array<uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_TRUE(sui->prefectures()->state(46));
}

TEST_F(ZipwellQt, PaletteMatchesItsReferencePicture) {
  TypeSearch("1000001");
  // Sending takes the focus off the search field, so no text cursor is in the picture to blink.
  QTest::mouseClick(ui->inputButton(), Qt::LeftButton);
  Settle();
  QWidget *w = backend->widgetFor(palette->window());
  ASSERT_TRUE(w);
  std::string png = root + "/palette.png";
  // The grab goes through a PNG file to turn Qt's image into a ZvImage, which is then drawn at its
  // own pixel size on the canvas that is compared.
  ASSERT_TRUE(w->grab().toImage().save(QString::fromStdString(png), "PNG"));
  ZvImage image = ZvImage::fromFile(png);
  ASSERT_TRUE(image.isValid());
  ZvCanvas canvas(static_cast<int>(image.size().width), static_cast<int>(image.size().height));
  canvas.drawImage(image, ZvRect(0, 0, image.size().width, image.size().height));
  EXPECT_TRUE(ZvCanvasMatchesReference(canvas, "palettes/postal/tests/qt/data", "zipwell_palette"));
}

}  // namespace
