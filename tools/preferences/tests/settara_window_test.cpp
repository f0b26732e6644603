// Settara's window on Qt, headless: the window with panels, the sheets, the file-choice
// menu's open panel and the auto-roman alerts (answered through the responder hooks).
#include "SAPanels.h"
#include "SAQtWindow.h"
#include "Settara/SAStrings.h"
#include "Votra/VoFileDefaults.h"

#include <gtest/gtest.h>

#include "support/settara_qt.h"

#include <QtCore/QEvent>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

QApplication &application() { return SettaraTestApplication(); }

// Each test gets its own temporary root and its own responder, which answers alerts and file
// panels in place of a user. What the window asked for is collected in alerts, panels and beeps,
// and a test sets fileAnswer or alertAnswer before the action that needs it.
class SettaraWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zvsettaraw-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    // The last argument, 1, replaces a value inherited from the shell. Home, system root and data
    // then all lie below the temporary root, while the resources below come from the build tree.
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    setenv("ZORIVANE2_SYSROOT", (root + "/sys").c_str(), 1);
    setenv("ZORIVANE2_DATA_DIR", (root + "/data").c_str(), 1);
    setenv("ZORIVANE2_SETTARA_RESOURCES", (std::string(ZV_BINARY_DIR) + "/share/zorivane2/settara").c_str(), 1);
    VoPreferences::resetForTesting();
    SAResetStringTables();
    SAInstallQtNibLoader();
    SARegisterPanelClasses();
    // Joins both texts with a bar so a test can compare a whole alert as one string. The lambda
    // captures the fixture, so alertAnswer is read when the alert appears, not when the hook is
    // installed.
    responder.alert = [this](const ZvQtAlert &a) {
      alerts.push_back(a.messageText + "|" + a.informativeText);
      return alertAnswer;
    };
    responder.filePanel = [this](const ZvQtFilePanel &p) {
      panels.push_back(p);
      return fileAnswer;
    };
    responder.beep = [this] { ++beeps; };
    ZvQtSetResponder(&responder);
  }
  // The responder is detached first because its lambdas point into this fixture, which is
  // destroyed after TearDown.
  void TearDown() override {
    ZvQtSetResponder(nullptr);
    SAPanelController::setNibLoader(nullptr);
    VoPreferences::resetForTesting();
    fs::remove_all(root);
    for (const char *v : {"ZORIVANE2_HOME", "ZORIVANE2_SYSROOT", "ZORIVANE2_DATA_DIR", "ZORIVANE2_SETTARA_RESOURCES"})
      unsetenv(v);
  }
  // The heading takes a row in the source list but is not a panel: Sousa is row 1 and AutoRoman
  // row 2, while the controller counts two panels.
  static ZvPlistValue twoPanels() {
    auto entry = [](const char *id, const char *cls, const char *label) {
      ZvPlistValue e = ZvPlistValue::dictionary();
      e.set("Identifier", ZvPlistValue::string(id));
      e.set("Class", ZvPlistValue::string(cls));
      e.set("Label", ZvPlistValue::string(label));
      e.set("NibFile", ZvPlistValue::string(id));
      return e;
    };
    ZvPlistValue group = ZvPlistValue::dictionary();
    group.set("Label", ZvPlistValue::string("入力"));
    group.set("isGroup", ZvPlistValue::boolean(true));
    ZvPlistValue info = ZvPlistValue::dictionary();
    info.set("Panels", ZvPlistValue::array({group, entry("Sousa", "SASousaController", "操作"),
                                            entry("AutoRoman", "SAAutoRomanController", "自動ローマ字")}));
    return info;
  }
  // Creates missing parent folders first, since ofstream does not make them and would fail without
  // an error here.
  static void touch(const std::string &path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
  }
  std::string root;
  ZvQtResponder responder;
  std::vector<std::string> alerts;
  std::vector<ZvQtFilePanel> panels;
  // An empty optional stands for a cancelled file panel; a string is the chosen path.
  std::optional<std::string> fileAnswer;
  int alertAnswer = kZvAlertFirstButtonReturn;
  int beeps = 0;
};

TEST_F(SettaraWindowTest, WindowWithTwoPanelsGrabsToAPNG) {
  touch(root + "/data/keyassign/標準タイプ.nkset");
  SAQtWindow window(twoPanels());
  window.applicationWillFinishLaunching(true);
  ASSERT_EQ(window.controller().panels().size(), 2u);
  ASSERT_NE(window.controller().currentPanel(), nullptr);
  EXPECT_EQ(window.controller().currentPanel()->identifier(), "Sousa");
  EXPECT_EQ(window.categoryList()->selectedRow(), 1);
  EXPECT_TRUE(window.categoryList()->isGroupRow(0));
  QApplication::processEvents();
  std::string png = std::string(ZV_BINARY_DIR) + "/tests/settara-sousa.png";
  ASSERT_TRUE(window.window()->grabToPNG(png));
  QImage image(QString::fromStdString(png));
  // QImage is null when the file cannot be read or decoded, so this shows that a real image was
  // written, not just that the grab returned true.
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), window.window()->width());
  EXPECT_GE(image.width(), 180 + 480);
  // The other panel through the source list.
  window.categoryList()->selectionDidChange(2);
  EXPECT_EQ(window.controller().currentPanel()->identifier(), "AutoRoman");
  EXPECT_EQ(window.categoryList()->selectedRow(), 2);
  ASSERT_TRUE(window.window()->grabToPNG(root + "/autoroman.png"));
  EXPECT_TRUE(fs::file_size(root + "/autoroman.png") > 1000);
  // The description pane: the title and a line break, then the (here empty) description.
  EXPECT_EQ(window.descriptionTextView()->toPlainText().toStdString(), "自動ローマ字\n");
  window.window()->grabToPNG(std::string(ZV_BINARY_DIR) + "/tests/settara-smoke.png");
  // Hovering the check box shows its title and description; leaving restores the panel's.
  QWidget *check = window.window()->findChild<QWidget *>("enableCheck");
  ASSERT_NE(check, nullptr);
  // The events are sent by hand, as no pointer moves over the window. sendEvent delivers before it
  // returns and does not take ownership, so stack objects will do and the text can be checked at
  // once.
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QApplication::sendEvent(check, &enter);
  EXPECT_EQ(window.descriptionTextView()->toPlainText().toStdString(),
            "自動ローマ字入力を使う\n表の単語を入力したとき英字入力に切り替えます。");
  QApplication::sendEvent(check, &leave);
  EXPECT_EQ(window.descriptionTextView()->toPlainText().toStdString(), "自動ローマ字\n");
}

TEST_F(SettaraWindowTest, FileMenuCancelNeverLeavesOtherSelected) {
  touch(root + "/data/keyassign/標準タイプ.nkset");
  touch(root + "/data/keyassign/emacs.nkset");
  SAQtWindow window(twoPanels());
  window.applicationWillFinishLaunching(false);
  auto *sousa = dynamic_cast<SASousaController *>(window.controller().panelWithIdentifier("Sousa"));
  ASSERT_NE(sousa, nullptr);
  ZvQtPopUpButton *menu = sousa->fileMenu();
  // The entry that opens the file panel is the last one and carries the tag -1.
  int other = menu->count() - 1;
  ASSERT_EQ(menu->tagAt(other), -1);
  fileAnswer = std::nullopt;
  menu->performSelect(other);
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].allowedExtensions, std::vector<std::string>{"nkset"});
  // After a cancel the selection must return to the file chosen before, here the first item, or
  // the menu would show an entry that names no file.
  EXPECT_NE(menu->selectedTag(), -1);
  EXPECT_EQ(menu->indexOfSelectedItem(), 0);
  // A chosen file outside the folders is shown with the tag -2 and stored.
  touch(root + "/home/keys/mine.nkset");
  fileAnswer = root + "/home/keys/mine.nkset";
  // The count is read again instead of reusing the earlier index, so the last item is still hit if
  // the menu has changed since.
  menu->performSelect(menu->count() - 1);
  EXPECT_EQ(menu->selectedTag(), -2);
  // ZORIVANE2_HOME is root + "/home", so that prefix is stored as $(HOME) and the rest of the path
  // is kept.
  EXPECT_EQ(*VoPreferences::sharedPreferences()->valueForKey("sousa_keyAssign")->stringValue(), "$(HOME)/keys/mine.nkset");
  // Picking a listed item writes its parameterised path.
  menu->performSelect(1);
  EXPECT_EQ(*VoPreferences::sharedPreferences()->valueForKey("sousa_keyAssign")->stringValue(),
            "$(STANDARD_DATA)/keyassign/emacs.nkset");
}

TEST_F(SettaraWindowTest, ExportSheetRefusesBadNamesAndImportChooserNeedsARow) {
  SAQtWindow window(twoPanels());
  window.applicationWillFinishLaunching(false);
  // The value 20 goes into the export, is then overwritten with 10, and must be 20 again after the
  // import.
  VoPreferences::sharedPreferences()->setInt("cand_fontSize", 20);
  window.exportTemplate();
  ASSERT_NE(window.activeSheet(), nullptr);
  // A name that would climb out of the preferences folder is refused with a beep, and the sheet
  // stays open for another try.
  window.sheetNameField()->setStringValue("../x");
  window.sheetOKButton()->click();
  EXPECT_EQ(beeps, 1);
  ASSERT_NE(window.activeSheet(), nullptr);  // the sheet stays
  window.sheetNameField()->setStringValue("mine");
  window.sheetOKButton()->click();
  EXPECT_EQ(window.activeSheet(), nullptr);
  std::string saved = VoFileDefaults::userPreferences() + "/mine.npref2";
  EXPECT_TRUE(fs::exists(saved));

  VoPreferences::sharedPreferences()->setInt("cand_fontSize", 10);
  window.importTemplate();
  ASSERT_NE(window.chooserTable(), nullptr);
  EXPECT_FALSE(window.sheetOKButton()->isEnabled());
  EXPECT_TRUE(window.chooserTable()->isGroupRow(0));
  window.chooserTable()->selectRow(0);  // a heading cannot be chosen
  EXPECT_FALSE(window.sheetOKButton()->isEnabled());
  // The row is looked up by name because headings and other templates may shift it; -1 means it
  // was not listed.
  int row = -1;
  for (int r = 0; r < window.chooserTable()->rowCount(); ++r)
    if (window.chooserTable()->text(r, "name") == "mine") row = r;
  ASSERT_GE(row, 0);
  window.chooserTable()->selectRow(row);
  EXPECT_TRUE(window.sheetOKButton()->isEnabled());
  // A double click both accepts the row and closes the sheet, without the OK button.
  window.chooserTable()->doubleAction(row);
  EXPECT_EQ(window.activeSheet(), nullptr);
  EXPECT_EQ(VoPreferences::sharedPreferences()->intForKey("cand_fontSize", 0), 20);
}

TEST_F(SettaraWindowTest, AutoRomanAlertsAndAFailedExport) {
  SAQtWindow window(twoPanels());
  window.applicationWillFinishLaunching(false);
  window.controller().revealPane("AutoRoman");
  auto *panel = dynamic_cast<SAAutoRomanController *>(window.controller().currentPanel());
  ASSERT_NE(panel, nullptr);
  panel->add();
  ZvQtTableView *table = panel->tableView();
  ASSERT_EQ(table->rowCount(), 1);
  // Setting the item's text stands in for a user's edit, and the alert is already recorded when
  // the call returns.
  table->item(0, 0)->setText("かな");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "無効な文字列|使える文字は英字だけです。");
  // A word of plain letters passes, so the alert count stays at 1 and one entry is stored.
  table->item(0, 0)->setText("http");
  EXPECT_EQ(alerts.size(), 1u);
  ASSERT_EQ(VoPreferences::sharedPreferences()->valueForKey("autoRoman_settings")->arrayValue()->size(), 1u);
  // Export as "x" writes x.plist; into a missing folder it reports the failure.
  fileAnswer = root + "/x";
  panel->exportSettings();
  EXPECT_TRUE(fs::exists(root + "/x.plist"));
  EXPECT_EQ(alerts.size(), 1u);
  // The folder is never created, so the write fails. The alert must name the full path with the
  // added extension.
  fileAnswer = root + "/missing/x";
  panel->exportSettings();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_NE(alerts[1].find(root + "/missing/x.plist"), std::string::npos);
}

}  // namespace
