// The windows: fields, list and buttons of a table window, the save sheet's OK button and
// choices, the open sheet's groups.
#include "KFQtWindow.h"
#include "render_test_env.h"
#include "support/kanaform_home.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvPlist.h"

#include <QtWidgets/QApplication>

namespace {

// Drives the table window, the save sheet and the open sheet through their own widgets: a test
// changes a field or clicks a button, then reads back the state of the other widgets and of the
// panel or document behind them. App() comes first in each test because Qt needs a QApplication
// before any widget is built. It creates one on the first call, shares it and never deletes it;
// argc and argv are static because QApplication keeps using them.
QApplication &App() {
  static int argc = 1;
  static char name[] = "kanaform_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

// Qt's setText() does not emit textEdited, which is kept for typing, so the signal is raised by
// hand to run what follows a user's edit.
void Edit(ZvQtTextField *field, const QString &text) {
  field->setText(text);
  field->textEdited(text);
}

class KanaformWindow : public KanaformHome {};

TEST_F(KanaformWindow, FieldsListAndButtonsFollowTheDocument) {
  App();
  KFQtWindow window;
  std::vector<uint8_t> bytes;
  ZvPlistValue table = ZvPlistValue::dictionary();
  table.set("ka", ZvPlistValue::string("\xE3\x82\xAB"));
  table.set("ki", ZvPlistValue::string("\xE3\x82\xAD"));
  ASSERT_TRUE(ZvPlistSerialize(table, ZvPlistFormat::XML, &bytes));
  std::string error;
  ASSERT_TRUE(window.document().readFromData(bytes, &error));
  ASSERT_EQ(window.table()->rowCount(), 2);
  EXPECT_EQ(window.table()->text(1, "input"), "ki");
  EXPECT_FALSE(window.addButton()->isEnabled());
  // KA is normalised to ka, so it finds row 0 although the table holds the lower-case form.
  Edit(window.inputField(), QStringLiteral("KA"));
  EXPECT_EQ(window.table()->selectedRowIndexes(), std::vector<int>{0});
  EXPECT_EQ(window.outputField()->text(), QStringLiteral("\u304B"));  // カ shown as か
  EXPECT_FALSE(window.addButton()->isEnabled());
  EXPECT_FALSE(window.changeButton()->isEnabled());
  Edit(window.outputField(), QStringLiteral("\u304C"));
  EXPECT_TRUE(window.changeButton()->isEnabled());
  window.changeButton()->click();
  EXPECT_EQ(window.table()->text(0, "output"), "\xE3\x81\x8C");  // stored ガ, shown が
  EXPECT_TRUE(window.isWindowModified());
  window.table()->selectRow(1);
  // The selection change is reported by hand after selectRow(), before the fields that depend on
  // it are read.
  window.table()->selectionDidChange();
  EXPECT_EQ(window.inputField()->text(), QStringLiteral("ki"));
  window.deleteButton()->click();
  EXPECT_EQ(window.table()->rowCount(), 1);

  // Saved, the window is titled with the file and no longer marked as edited.
  EXPECT_EQ(window.windowTitle(), QStringLiteral("\u540D\u79F0\u672A\u8A2D\u5B9A[*]"));  // 名称未設定
  const std::string path = VoFileDefaults::userRomajiSettings() + "/mine.nrset";
  std::filesystem::create_directories(VoFileDefaults::userRomajiSettings());
  // The table in use already: the save asks nothing.
  VoPreferences::sharedPreferences()->setValue("romaji_rule", ZvPlistValue::string(VoFileDefaults::pathByParameterizing(path)));
  ASSERT_TRUE(window.document().saveToURL(path, KFSaveOperation::SaveAs, &error)) << error;
  // Qt shows [*] as an asterisk only while the window is modified, and windowTitle() returns the
  // marker itself, so it stays in the expected text after saving.
  EXPECT_EQ(window.windowTitle(), QStringLiteral("mine[*]"));
  EXPECT_FALSE(window.isWindowModified());
}

TEST_F(KanaformWindow, SaveSheetEnablesOkForUsableNamesOnly) {
  App();
  KFDocument d;
  auto panel = KFSavePanel::savePanel(u"T");
  panel->beginSheetForDocument(d, KFSaveOperation::SaveAs);
  KFSaveDialog sheet(*panel, nullptr);
  EXPECT_TRUE(sheet.okButton()->isEnabled());  // "Untitled"
  // The two lengths pin the limit: 64 characters are refused and 63 accepted.
  Edit(sheet.nameField(), QString(64, QChar('a')));
  EXPECT_FALSE(sheet.okButton()->isEnabled());
  Edit(sheet.nameField(), QString(63, QChar('a')));
  EXPECT_TRUE(sheet.okButton()->isEnabled());
  Edit(sheet.nameField(), QStringLiteral("a/b"));
  EXPECT_FALSE(sheet.okButton()->isEnabled());
  Edit(sheet.nameField(), QStringLiteral("mine"));
  sheet.okButton()->click();
  EXPECT_EQ(sheet.result(), 1);
  EXPECT_EQ(panel->URL(), VoFileDefaults::userRomajiSettings() + "/mine.nrset");
}

TEST_F(KanaformWindow, OpenSheetListsTheFoldersUnderTheirTitles) {
  App();
  Write(VoFileDefaults::sharedRomajiSettings() + "/all.nrset", "x");
  KFOpenDialog sheet(nullptr);
  // One title row plus one file; the user's folder holds no table here and adds no row.
  ASSERT_EQ(sheet.table()->rowCount(), 2);
  EXPECT_TRUE(sheet.table()->isGroupRow(0));
  EXPECT_FALSE(sheet.okButton()->isEnabled());
  sheet.table()->selectRow(1);
  sheet.table()->selectionDidChange();
  EXPECT_TRUE(sheet.okButton()->isEnabled());
  sheet.okButton()->click();
  EXPECT_EQ(sheet.result(), 1);
  // The choice is read from the panel that openPanel() returns, not from the dialog.
  EXPECT_EQ(KFOpenPanel::openPanel().URL(), VoFileDefaults::sharedRomajiSettings() + "/all.nrset");
}

}  // namespace
