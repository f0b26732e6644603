// The Dictionary and iCloud Drive panels on Qt: the widgets write through the models.
#include "SACloudTestSupport.h"
#include "SACloudView.h"
#include "SADictionarySetsView.h"
#include "ZvQtPanels.h"
#include "ZvRunLoop.h"
#include "support/settara_qt.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace {

// Runs the Dictionary and Sync controllers behind real Qt widgets, then reads the outcome from the
// preferences, the disk and the recorded alerts. SetUp makes the application first, since no
// widget can exist without it, and installs a responder that notes each alert's message and
// answers with the first button, so no sheet waits for a person. TearDown unhooks that responder
// before the base class cleans up, because it is a member of the fixture and the registered
// pointer must not outlive it.
class SACloudQtTest : public SACloudHome {
 protected:
  void SetUp() override {
    SettaraTestApplication();
    SACloudHome::SetUp();
    ZvRunLoop::main();
    responder.alert = [this](const ZvQtAlert &a) {
      alerts.push_back(a.messageText);
      return kZvAlertFirstButtonReturn;
    };
    ZvQtSetResponder(&responder);
  }
  void TearDown() override {
    ZvQtSetResponder(nullptr);
    SACloudHome::TearDown();
  }
  static ZvPlistValue Info(const char *identifier) {
    ZvPlistValue info = ZvPlistValue::dictionary();
    info.set("Identifier", ZvPlistValue::string(identifier));
    return info;
  }
  ZvQtResponder responder;
  std::vector<std::string> alerts;
};

TEST_F(SACloudQtTest, DictionaryTableChecksWriteTheSets) {
  std::string a = MakeDictionary(VoFileDefaults::userDictionaries() + "/a.nndic", 3);
  MakeDictionary(VoFileDefaults::userDictionaries() + "/n.nnlpe", 6);
  SADictionaryQtController panel(Info("Dictionary"));
  // The test owns the view and the panel gets only a plain pointer. Being declared after the
  // panel, the view is destroyed before it.
  std::unique_ptr<QWidget> view(panel.loadView("Dictionary"));
  ASSERT_TRUE(view);
  panel.setQtView(view.get());
  panel.setupItems();
  ZvQtTableView *table = panel.tableView();
  ASSERT_EQ(table->rowCount(), 2);
  int basic = table->columnWithIdentifier("basic"), suisoku = table->columnWithIdentifier("suisoku");
  for (int r = 0; r < 2; ++r) {
    // Table row r and panel.rows()[r] describe the same dictionary, so the kind is looked up
    // instead of assuming which file comes first.
    bool nlp = panel.rows()[size_t(r)].type == 6;
    EXPECT_EQ(bool(table->item(r, suisoku)->flags() & Qt::ItemIsUserCheckable), !nlp);
    if (!nlp) {
      table->item(r, basic)->setCheckState(Qt::Checked);
      EXPECT_EQ(Strings(prefs().valueForKey("dictionary_Mount")), std::vector<std::string>{P(a)});
      // The item is fetched again, so this holds even if the write replaced the table's items.
      EXPECT_EQ(table->item(r, basic)->checkState(), Qt::Checked);
    }
  }
  EXPECT_EQ(panel.userPopUp()->count(), 3);  // don't use, separator, other
}

TEST_F(SACloudQtTest, SyncPanelRunsTheUploadThroughItsSheets) {
  WriteFile(VoFileDefaults::userKeySettings() + "/k.nkset", "keys");
  SASyncQtController panel(Info("Sync"));
  panel.setPauseForTesting(std::chrono::milliseconds(1));
  std::unique_ptr<QWidget> view(panel.loadView("Sync"));
  ASSERT_TRUE(view);
  panel.setQtView(view.get());
  panel.setupItems();
  auto *setup = view->findChild<QPushButton *>("setupButton");
  ASSERT_TRUE(setup);
  EXPECT_TRUE(setup->isEnabled());
  setup->click();
  auto *outline = view->findChild<QTreeWidget *>();
  ASSERT_TRUE(outline);
  ASSERT_EQ(outline->topLevelItemCount(), 1);
  outline->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(panel.uploadEnabled());
  panel.upload();
  // The upload goes on after upload() returns, so the main run loop has to turn until it ends; 20
  // seconds is only the limit.
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return !panel.uploadRunning(); }, std::chrono::seconds(20)));
  EXPECT_EQ(ReadFileText(VoFileDefaults::iCloudDriveKeySettings() + "/k.nkset"), "keys");
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "kSTR_UploadCompleteTitle");
}

}  // namespace
