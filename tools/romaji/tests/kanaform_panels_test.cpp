// The save and open sheets over the romaji-settings folders and the template menu.
#include "KFPanels.h"
#include "support/kanaform_home.h"

#include "Votra/VoFileDefaults.h"

namespace {

class KanaformPanels : public KanaformHome {};

TEST_F(KanaformPanels, SaveNameRulesAndTheTableExtension) {
  auto sheet = KFSavePanel::savePanel(u"T");
  KFDocument d;
  sheet->beginSheetForDocument(d, KFSaveOperation::SaveAs);
  EXPECT_EQ(sheet->name(), u"名称未設定");
  // The limit lies between 63 and 64 characters. The name with a NUL is built with its length,
  // since the literal alone would end at the NUL. Only exactly "." and ".." are refused as dot
  // names, so "..a" passes.
  struct {
    std::u16string name;
    bool ok;
  } names[] = {{std::u16string(63, u'a'), true}, {std::u16string(64, u'a'), false}, {u"", false},
               {u"a/b", false}, {u".", false}, {u"..", false}, {std::u16string(u"a\0b", 3), false},
               {u"..a", true}};
  for (const auto &n : names) {
    sheet->setName(n.name);
    EXPECT_EQ(sheet->isOKEnabled(), n.ok) << n.name.size();
    if (!n.ok) {
      // No value means the sheet stays open; a disabled button must not be passed by calling ok
      // directly.
      EXPECT_EQ(sheet->ok(nullptr), std::nullopt);
    }
  }
  const std::string personal = VoFileDefaults::userRomajiSettings();
  sheet->setName(u"t.nrset");
  EXPECT_EQ(sheet->URL(), personal + "/t.nrset");
  // Only the table extension itself is left as it is. Another one counts as part of the name and
  // gets .nrset after it.
  sheet->setName(u"t.plist");
  EXPECT_EQ(sheet->URL(), personal + "/t.plist.nrset");
  sheet->setName(u"\u304C");  // stored decomposed
  // が (U+304C) becomes か (U+304B) followed by the combining mark U+3099, hence six bytes instead
  // of three.
  EXPECT_EQ(sheet->URL(), personal + "/\xE3\x81\x8B\xE3\x82\x99.nrset");
  sheet->selectTag(1);
  sheet->setName(u"t");
  EXPECT_EQ(sheet->URL(), VoFileDefaults::sharedRomajiSettings() + "/t.nrset");
}

TEST_F(KanaformPanels, ReplacingAnExistingFileAsksAndDecliningKeepsTheSheet) {
  auto sheet = KFSavePanel::savePanel();
  KFDocument d;
  sheet->beginSheetForDocument(d, KFSaveOperation::SaveAs);
  sheet->setName(u"x");
  // The file is not there yet, so ok needs no callback; it also creates the folder that the next
  // write relies on.
  ASSERT_EQ(sheet->ok(nullptr), std::optional<int>(1));
  EXPECT_TRUE(std::filesystem::is_directory(VoFileDefaults::userRomajiSettings()));  // made for the save
  Write(sheet->URL(), "old");
  int asks = 0;
  // The comma operator counts the question and then answers no, which keeps the sheet open. The
  // next line answers yes.
  EXPECT_EQ(sheet->ok([&](const std::u16string &, const std::u16string &) { return ++asks, false; }), std::nullopt);
  EXPECT_EQ(sheet->ok([&](const std::u16string &, const std::u16string &) { return ++asks, true; }),
            std::optional<int>(1));
  EXPECT_EQ(asks, 2);
  EXPECT_EQ(sheet->cancel(), 0);
  EXPECT_EQ(sheet->other(), -1);
}

TEST_F(KanaformPanels, CloudFolderAddsAChoiceAndAGroupOnlyWhenPresent) {
  auto two = KFSavePanel::savePanel();
  // The cloud choice is in the list even when there is no cloud folder, only hidden, so tags keep
  // their positions.
  ASSERT_EQ(two->options().size(), 3u);
  EXPECT_FALSE(two->options()[2].visible);
  // Choosing the hidden tag falls back to the personal folder.
  two->selectTag(2);
  EXPECT_EQ(two->selectedTag(), 0);

  Write(VoFileDefaults::userRomajiSettings() + "/b.nrset", "x");
  Write(VoFileDefaults::userRomajiSettings() + "/a.nrset", "x");
  Write(VoFileDefaults::userRomajiSettings() + "/.hidden.nrset", "x");
  Write(VoFileDefaults::userRomajiSettings() + "/notes.txt", "x");
  std::filesystem::create_directories(VoFileDefaults::sharedRomajiSettings());  // empty: no group
  KFOpenPanel &open = KFOpenPanel::openPanel();
  open.reload();
  // One group row plus a and b. The hidden file, the text file and the empty shared folder add no
  // rows.
  ASSERT_EQ(open.rows().size(), 3u);
  EXPECT_TRUE(open.rows()[0].group);
  EXPECT_EQ(open.rows()[0].title, u"個人");
  EXPECT_EQ(open.rows()[1].title, u"a");
  EXPECT_FALSE(open.isOKEnabled());
  EXPECT_EQ(open.ok(), std::nullopt);
  // Group rows are headings and cannot be selected, so row 2 is b: 0 is the heading and 1 is a.
  EXPECT_FALSE(open.selectRow(0));
  EXPECT_TRUE(open.selectRow(2));
  EXPECT_EQ(open.URL(), VoFileDefaults::userRomajiSettings() + "/b.nrset");
  EXPECT_EQ(open.ok(), std::optional<int>(1));

  setenv("ZORIVANE2_CLOUD_DIR", (root + "/cloud").c_str(), 1);
  Write(VoFileDefaults::iCloudDriveRomajiSettings() + "/c.nrset", "x");
  // A new sheet is made because the first one was built before the cloud folder existed.
  auto three = KFSavePanel::savePanel();
  EXPECT_TRUE(three->options()[2].visible);
  KFDocument d;
  d.setFileURL(VoFileDefaults::iCloudDriveRomajiSettings() + "/c.nrset");
  three->beginSheetForDocument(d, KFSaveOperation::Save);
  EXPECT_EQ(three->selectedTag(), 2);  // the folder the file is in
  EXPECT_EQ(three->name(), u"c");
  open.reload();
  // The three rows from before, plus a heading and c for the cloud folder.
  ASSERT_EQ(open.rows().size(), 5u);
  EXPECT_EQ(open.rows()[3].title, u"同期フォルダ");
}

TEST_F(KanaformPanels, TemplateMenuPutsTheStandardTableFirstAndListsItOnce) {
  KFDocumentController controller;
  auto none = controller.setupTemplateMenu();
  // With no templates the menu still has one item, whose empty path marks that it opens nothing.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].path.empty());
  const std::string folder = VoFileDefaults::builtInRomajiSettings();
  Write(folder + "/ATOK.nrset", "x");
  Write(folder + "/\xE6\xA8\x99\xE6\xBA\x96\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x97.nrset", "x");  // 標準タイプ
  Write(folder + "/readme.txt", "x");
  Write(folder + "/standard.nrset", "x");  // the input method's own copy of the standard table
  auto items = controller.setupTemplateMenu();
  // Four files give two items: the text file is no table, and standard.nrset would repeat the
  // standard table. ATOK was written first and sorts first by name, so the order shows the
  // standard table being moved up.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, u"\u6A19\u6E96\u30BF\u30A4\u30D7");
  EXPECT_EQ(items[1].title, u"ATOK");
  EXPECT_FALSE(KFDocumentController::applicationShouldOpenUntitledFile());
}

// The help command's page ships with its anchor.
TEST_F(KanaformPanels, HelpPageHasTheKanaformAnchor) {
  const std::string page = Read(std::string(ZV_BINARY_PATH("/share/zorivane2/")) + kKFHelpPage);
  EXPECT_NE(page.find("id=\"kanaform\""), std::string::npos);
}

}  // namespace
