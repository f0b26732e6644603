// The application object and the import and export commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "LXDocumentController.h"
#include "LXEngine.h"
#include "LXImportAdapter.h"
#include "LXImportSheet.h"
#include "QELDicMgr.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvRunLoop.h"
#include "lx_import_document.h"
#include "lx_testutil.h"

namespace lx_controller_test {

using lxtest::readFile;
using lxtest::TempDir;
using lxtest::writeFile;

// Runs each test on the process-wide controller with the shared folder inside a temporary
// directory and no cloud folder. The controller outlives the tests, so what they set on it has to
// be undone in TearDown.
class Controller : public ::testing::Test {
 protected:
  void SetUp() override {
    ZvRunLoop::main();
    ::unsetenv("ZORIVANE2_CLOUD_DIR");
    ::setenv("ZORIVANE2_SHARED_DIR", dir.path("shared").c_str(), 1);
    LXDocumentController::shared().applicationWillFinishLaunching();
    // Both folders have to exist before a test creates dictionaries in them.
    std::filesystem::create_directories(VoFileDefaults::userDictionaries());
    std::filesystem::create_directories(VoFileDefaults::sharedDictionaries());
  }
  void TearDown() override {
    ::unsetenv("ZORIVANE2_SHARED_DIR");
    // The hooks capture locals of the test body by reference, and those are gone by now; left in
    // place, the next call from another test would use dead variables.
    LXDocumentController::shared().setHooks({});
  }
  TempDir dir;
};

// Gives the nine permission bits. The struct starts zeroed, so a file that cannot be examined
// gives 0, which matches none of the expected modes.
mode_t ModeOf(const std::string &path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(Controller, NewUserDictionaryIsKindTwoAndPrivateExceptInTheSharedFolder) {
  auto &c = LXDocumentController::shared();
  std::vector<std::string> opened;
  LXDocumentController::Hooks hooks;
  // Stands in for opening a window: it notes the path and returns nullopt, which the controller
  // takes as no error message.
  hooks.openDocument = [&](const std::string &p) -> std::optional<std::u16string> {
    opened.push_back(p);
    return std::nullopt;
  };
  c.setHooks(hooks);
  const auto panel = c.newDocumentPanel();
  EXPECT_EQ(panel.allowedTypes, std::vector<std::string>{"nudic"});
  EXPECT_EQ(panel.directory, VoFileDefaults::userDictionaries());
  EXPECT_FALSE(c.applicationShouldOpenUntitledFile());

  const std::string personal = VoFileDefaults::userDictionaries() + "/mine.nudic";
  std::optional<LXAppAlert> alert;
  EXPECT_EQ(c.createNewUserDictionary(personal, true, &alert), 0);
  EXPECT_FALSE(alert);
  EXPECT_EQ(QDMGetDicType(personal.c_str()), 2);
  // The modes are compared exactly. Under a common umask of 022 a plainly created file would have
  // 0644, so neither 0600 nor 0666 comes from the default.
  EXPECT_EQ(ModeOf(personal), 0600u);
  const std::string shared = VoFileDefaults::sharedDictionaries() + "/ours.nudic";
  EXPECT_EQ(c.createNewUserDictionary(shared, true, &alert), 0);
  EXPECT_EQ(ModeOf(shared), 0666u);
  // Each new dictionary is handed to the open hook once, in the order of creation.
  EXPECT_EQ(opened, (std::vector<std::string>{personal, shared}));
}

// Whether a file may be replaced depends on the isDocumentOpen hook, not on the file being there:
// both paths exist, and just the first is reported open.
TEST_F(Controller, NewOnAnOpenDocumentRefusesAndOnAClosedFileReplacesIt) {
  auto &c = LXDocumentController::shared();
  const std::string open = dir.path("open.nudic"), closed = dir.path("closed.nudic");
  writeFile(open, "open document");
  writeFile(closed, "some other file");
  std::string fronted;
  LXDocumentController::Hooks hooks;
  hooks.isDocumentOpen = [&](const std::string &p) { return p == open; };
  hooks.bringDocumentToFront = [&](const std::string &p) { fronted = p; };
  c.setHooks(hooks);
  std::optional<LXAppAlert> alert;
  EXPECT_NE(c.createNewUserDictionary(open, true, &alert), 0);
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, LXAppString("kSTR_Error"));
  EXPECT_EQ(alert->message, LXAppFormat("kSTR_IsAlreadyOpened", {LXUTF16(open)}));
  EXPECT_NE(alert->message.find(LXUTF16(open)), std::u16string::npos);
  // The refusal also brings the open document forward, and the bytes on disk stay as they were.
  EXPECT_EQ(fronted, open);
  EXPECT_EQ(readFile(open), "open document");

  EXPECT_EQ(c.createNewUserDictionary(closed, true, &alert), 0);
  EXPECT_EQ(QDMGetDicType(closed.c_str()), 2);
  auto d = LXUserDictionary::create(closed);
  ASSERT_TRUE(d);
  // The foreign text has given way to a valid dictionary of kind 2 without a single record.
  EXPECT_FALSE(d->recordEnumerator()->nextObject());
}

TEST_F(Controller, FolderChooserOffersTheCloudFolderOnlyWhenThereIsOne) {
  LXFolderChooser chooser;
  // Choosing the cloud folder before setup() must not stick: with no cloud folder, setup() hides
  // item 2 and the selection is back at 0.
  chooser.changeTargetFolder(2, std::nullopt);
  chooser.setup();
  EXPECT_FALSE(chooser.isItemVisible(2));
  EXPECT_EQ(chooser.visibleTags(), (std::vector<int>{0, 1}));
  EXPECT_EQ(chooser.selectedTag(), 0);
  chooser.updateForCurrentDirectory(VoFileDefaults::userDictionaries());
  // Moving a file to the folder it is already in makes no sense, so the button is off until
  // another target is chosen.
  EXPECT_FALSE(chooser.moveEnabled());
  chooser.changeTargetFolder(1, VoFileDefaults::userDictionaries());
  EXPECT_TRUE(chooser.moveEnabled());
  EXPECT_EQ(chooser.message(), LXAppString("kSTR_MoveToSharedDictionaries"));
  EXPECT_EQ(chooser.moveToFolder(), VoFileDefaults::sharedDictionaries());
  // An unknown tag clears everything the previous choice set: no move, no message and no target.
  chooser.changeTargetFolder(7, std::nullopt);
  EXPECT_FALSE(chooser.moveEnabled());
  EXPECT_TRUE(chooser.message().empty());
  EXPECT_FALSE(chooser.moveToFolder());

  ::setenv("ZORIVANE2_CLOUD_DIR", dir.path("cloud").c_str(), 1);
  // A second chooser is used because the variable has changed since the first one was set up.
  LXFolderChooser cloud;
  cloud.setup();
  EXPECT_TRUE(cloud.isItemVisible(2));
  cloud.changeTargetFolder(2, std::nullopt);
  EXPECT_TRUE(cloud.moveEnabled());
  EXPECT_EQ(cloud.moveToFolder(), VoFileDefaults::iCloudDriveDictionaries());
  // The test never creates this folder, so it has to come into being through the calls above.
  EXPECT_TRUE(std::filesystem::is_directory(VoFileDefaults::iCloudDriveDictionaries()));
  cloud.updateForCurrentDirectory(VoFileDefaults::iCloudDriveDictionaries());
  EXPECT_EQ(cloud.message(), LXAppString("kSTR_HereIsICloudDriveDictionaries"));
  ::unsetenv("ZORIVANE2_CLOUD_DIR");
}

TEST_F(Controller, CopiedGlyphRecordsGiveFootersOnlyInPlainTextAndAllInRichText) {
  // Two surrogate pairs. One record has them after an ordinary character, the other has nothing
  // else as its notation, so both forms of such a word are covered.
  const std::u16string glyph = std::u16string(u"\xDB80\xDC10\xDB70\xDC00");
  std::vector<LXRecord> records = {LXRecord(1, u"かみ", u"神" + glyph, u"名詞"), LXRecord(1, u"はし", glyph, u"名詞")};
  ZvPasteboard pb;
  auto &c = LXDocumentController::shared();
  // The text types are only promised here. The callback makes them when dataForType() asks, from
  // the record data, which therefore has to be set before the first request.
  pb.declareTypes({kLXRecordPasteboardType, kZvPasteboardTypeRTF, kZvPasteboardTypeString},
                  [&c](ZvPasteboard &p, const std::string &type) { c.pasteboardProvideDataForType(p, type); });
  ASSERT_TRUE(pb.setData(LXRecord::archiveRecords(records), kLXRecordPasteboardType));
  auto plain = pb.dataForType(kZvPasteboardTypeString);
  ASSERT_TRUE(plain);
  const std::string text(plain->begin(), plain->end());
  // Both words hold the glyph, so plain text writes 0 words and a second footer counts the 2 left
  // out.
  EXPECT_EQ(text, "// 0 語を書き出しました。\n// 異体字を含む 2 語は書き出していません。\n");
  auto rich = pb.dataForType(kZvPasteboardTypeRTF);
  ASSERT_TRUE(rich);
  auto read = ZvRTFRead(std::string(rich->begin(), rich->end()));
  ASSERT_TRUE(read);
  const std::u16string s = read->string();
  EXPECT_NE(s.find(u"かみ"), std::u16string::npos);
  EXPECT_NE(s.find(u"はし"), std::u16string::npos);
  // Rich text can carry the glyph: both words are written and counted, and the footer about
  // omitted words does not appear.
  EXPECT_NE(s.find(u"2 語を書き出しました"), std::u16string::npos);
  EXPECT_EQ(s.find(u"書き出していません"), std::u16string::npos);
  // Without record data nothing is provided.
  EXPECT_FALSE(LXDocumentController::textOfRecords({1, 2, 3}, false));
}

// Tag 9 belongs to no export type and falls back to the extension and message of Unicode text, tag
// 1.
TEST_F(Controller, ExportSheetTypesAndTheFilterPopUp) {
  struct {
    int tag;
    const char *ext, *key;
  } cases[] = {{0, "rtf", "kSTR_ExportRTFTypeMessage"},         {1, "txt", "kSTR_ExportUnicodeTextTypeMessage"},
               {2, "txt", "kSTR_ExportClassicTextTypeMessage"}, {3, "txt", "kSTR_ExportJISX4062TypeMessage"},
               {4, "plist", "kSTR_ExportKotoeriPlistTypeMessage"}, {9, "txt", "kSTR_ExportUnicodeTextTypeMessage"}};
  LXExportSheet sheet(nullptr, {}, u"u");
  for (const auto &c : cases) {
    sheet.changeExportType(c.tag);
    EXPECT_EQ(sheet.allowedTypes(), std::vector<std::string>{c.ext}) << c.tag;
    EXPECT_EQ(sheet.message(), LXAppString(c.key)) << c.tag;
  }
  // Without smart filters the pop-up ends with the current records.
  ASSERT_EQ(sheet.filterItems().size(), 2u);
  EXPECT_EQ(sheet.filterItems().back().title, LXAppString("kMITEM_CurrentRecords"));
  // A lookup that merely returned its key would let the comparison above pass with the key on both
  // sides; this rules that out.
  EXPECT_NE(LXAppString("kMITEM_CurrentRecords"), u"kMITEM_CurrentRecords");

  // The current filter is the one in force as the panel opens; smart filters follow a header.
  LXRecordPredicate current = [](const LXRecord &r) { return r.yomi() == u"さくら"; };
  LXExportSheet withFilters(current, {{u"F", [](const LXRecord &r) { return r.yomi() == u"うめ"; }, false}}, u"u", 1);
  const auto &items = withFilters.filterItems();
  // The five are all records, the current records, a separator, a disabled header and one indented
  // smart filter. The separator and header take up indexes too, so the smart filter is chosen with
  // 4, not 2.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[2].kind, LXExportFilterItem::Kind::Separator);
  EXPECT_EQ(items[3].kind, LXExportFilterItem::Kind::Header);
  EXPECT_FALSE(items[3].enabled);
  EXPECT_EQ(items[4].indentation, 1);
  // The sheet must have its own copy of the predicate: index 1 still filters below although the
  // caller's variable is now empty.
  current = nullptr;
  std::vector<LXRecord> records = {LXRecord(1, u"さくら", u"桜", u"名詞"), LXRecord(1, u"うめ", u"梅", u"名詞")};
  // Reads an export back through the importing side. A file that cannot be read gives an empty
  // list, which none of the checks below accept.
  auto notations = [](const std::string &path) {
    std::vector<std::u16string> out;
    auto source = LXDictionary::dictionaryAtPath(path, 0);
    if (!source) return out;
    auto e = source->recordEnumerator();
    while (auto r = e->nextObject()) out.push_back(r->hyoki());
    return out;
  };
  withFilters.selectFilterIndex(1);
  withFilters.exportRecords(records, dir.path("c.txt"));
  EXPECT_EQ(notations(dir.path("c.txt")), std::vector<std::u16string>{u"桜"});
  withFilters.selectFilterIndex(4);
  withFilters.exportRecords(records, dir.path("f.txt"));
  EXPECT_EQ(notations(dir.path("f.txt")), std::vector<std::u16string>{u"梅"});
  withFilters.selectFilterIndex(0);
  withFilters.exportRecords(records, dir.path("a.txt"));
  EXPECT_EQ(notations(dir.path("a.txt")).size(), 2u);
}

// The save panel proposes the dictionary's name with the type's extension, the chosen
// path always ends with that extension, the type pop-up names five different types, and a
// file the program has open (by any of its names) is never an export's destination.
TEST_F(Controller, ExportNeverWritesOntoAnOpenDictionary) {
  // Two rules that differ on purpose are checked side by side. The proposed name swaps the
  // extension, so user.dic becomes user.rtf, while a path the user chose keeps its name and gets
  // the extension added, so user.dic becomes user.dic.rtf.
  LXExportSheet sheet(nullptr, {}, u"user.dic");
  struct {
    int tag;
    const char *chosen, *path;
    const char16_t *proposed;
  } cases[] = {{0, "/d/user.dic", "/d/user.dic.rtf", u"user.rtf"},
               {1, "/d/words", "/d/words.txt", u"user.txt"},
               {2, "/d/words.TXT", "/d/words.TXT", u"user.txt"},
               {4, "/d.plist/words", "/d.plist/words.plist", u"user.plist"}};
  // .TXT already counts as txt, whatever its case, and is left alone. The .plist of a folder does
  // not count: only the last path component is looked at.
  for (const auto &c : cases) {
    sheet.changeExportType(c.tag);
    EXPECT_EQ(sheet.proposedFileName(), c.proposed) << c.tag;
    EXPECT_EQ(sheet.pathWithRequiredExtension(c.chosen), c.path) << c.tag;
  }
  std::vector<std::u16string> titles;
  for (int tag = 0; tag <= 4; ++tag) titles.push_back(LXAppString(LXExportTypeForTag(tag).titleKey));
  std::sort(titles.begin(), titles.end());
  // std::unique finds just neighbouring duplicates, hence the sort. It returns the end when
  // nothing was dropped.
  EXPECT_EQ(std::unique(titles.begin(), titles.end()), titles.end()) << "each type its own title";

  const std::string open = dir.path("words.txt"), other = dir.path("other.txt"), link = dir.path("link.txt");
  writeFile(open, "user dictionary bytes");
  writeFile(other, "x");
  // The link's path differs from the open file's, so comparing path strings alone would let an
  // export write through it.
  std::filesystem::create_symlink(open, link);
  EXPECT_TRUE(LXExportSheet::refusalForPath(open, {open}));
  EXPECT_TRUE(LXExportSheet::refusalForPath(link, {open})) << "another name of the open file";
  EXPECT_FALSE(LXExportSheet::refusalForPath(other, {open}));
  // A destination that does not exist yet cannot be an open file and has to be accepted.
  EXPECT_FALSE(LXExportSheet::refusalForPath(dir.path("new.txt"), {open}));
  // The open file comes second here, so the whole list has to be searched and not just its first
  // entry.
  std::optional<LXAppAlert> refusal = LXExportSheet::refusalForPath(open, {other, open});
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->message, LXAppFormat("kSTR_ExportOntoOpenFile", {LXUTF16(open)}));
  EXPECT_EQ(readFile(open), "user dictionary bytes");
}


TEST_F(Controller, KotoeriDictionariesAreOfferedButRefused) {
  const std::string kotoeri = dir.path("Kotoeri.dict");
  // The content is no real dictionary, so the specific message has to come from something other
  // than a successful read.
  writeFile(kotoeri, "not read");
  EXPECT_TRUE(LXImportSheet::shouldEnableURL(kotoeri, false, false, false));
  EXPECT_TRUE(LXImportSheet::shouldEnableURL(dir.path(""), true, false, false));
  EXPECT_FALSE(LXImportSheet::shouldEnableURL(dir.path("pkg"), true, true, false));
  LXTestImportDocument doc(dir.path("u.nudic"));
  std::optional<LXAppAlert> alert;
  EXPECT_FALSE(LXImportFromFile(doc, kotoeri, 0, &alert));
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, LXAppString("kSTR_FailedToImport"));
  EXPECT_EQ(alert->message, LXAppFormat("kSTR_ImportKotori", {LXUTF16(kotoeri)}));
  // Dropped on the table.
  LXPasteboard drop;
  drop.filePaths = {kotoeri};
  // Cleared so that the next ASSERT_TRUE cannot pass on the alert left by the import from the
  // file.
  alert.reset();
  EXPECT_FALSE(LXImportFromPasteboard(doc, drop, &alert));
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message, LXAppFormat("kSTR_ImportKotori", {LXUTF16(kotoeri)}));
  // Neither refusal may leave an empty user dictionary behind.
  EXPECT_FALSE(std::filesystem::exists(doc.fileURL()));
  // A file of no importable kind.
  writeFile(dir.path("x.bin"), std::string(300, '\1'));
  EXPECT_FALSE(LXImportFromFile(doc, dir.path("x.bin"), 0, &alert));
  // The alert still holds the earlier refusal unless the call replaced it; the different message
  // key shows that it did.
  EXPECT_EQ(alert->message, LXAppFormat("kSTR_ImportErrorFormat", {LXUTF16(dir.path("x.bin"))}));
}

TEST_F(Controller, TheChosenEncodingIsPreselectedAfterARestart) {
  LXTestImportDocument doc(dir.path("u.nudic"));
  LXImportSheet sheet;
  ASSERT_GE(sheet.encodingItems().size(), 3u);
  // Item 0 is the automatic choice with tag 0, which lets the search below use index 0 for "not
  // found".
  EXPECT_EQ(sheet.encodingItems()[0].tag, 0u);
  EXPECT_EQ(sheet.encodingItems()[0].title, LXAppString("kMITEM_AutoEncoding"));
  size_t cp932 = 0;
  for (size_t i = 0; i < sheet.encodingItems().size(); ++i)
    if (sheet.encodingItems()[i].tag == kLXEncodingWindowsJapanese) cp932 = i;
  ASSERT_NE(cp932, 0u);
  sheet.selectEncodingIndex(cp932);
  std::optional<LXAppAlert> alert;
  // Ending the sheet with false and an empty path imports nothing, yet the chosen encoding is
  // stored.
  EXPECT_FALSE(sheet.didEnd(false, "", doc, &alert));
  // What another process (a later launch) reads from the tool's domain.
  VoPreferences fresh(kLXToolDomain);
  // The default of -1 tells a missing entry from a stored tag, including the tag 0 of the
  // automatic choice.
  EXPECT_EQ(fresh.intForKey("lastEncoding", -1), static_cast<long>(kLXEncodingWindowsJapanese));
  LXImportSheet next;
  EXPECT_EQ(next.selectedEncoding(), kLXEncodingWindowsJapanese);
}

TEST_F(Controller, AKotoeriDictionaryDroppedOnADocumentIsRefused) {
  LXInstallDocumentHooks();
  const std::string kotoeri = dir.path("User.dict");
  writeFile(kotoeri, "kotoeri");
  // Collects the alerts instead of showing them and never calls the completion function, so
  // nothing waits for an answer.
  struct View : LXDocumentView {
    std::vector<LXAlert> alerts;
    void beginAlertSheet(const LXAlert &a, std::function<void(long)>) override { alerts.push_back(a); }
  } view;
  auto doc = LXDocument::create();
  doc->setView(&view);
  ZvDraggingInfo info;
  info.pasteboard = std::make_shared<ZvPasteboard>();
  info.pasteboard->declareTypes({"public.file-url"}, nullptr);
  info.pasteboard->setString("file://" + kotoeri, "public.file-url");
  EXPECT_FALSE(doc->acceptDrop(info));
  // Exactly one alert: the drop is refused once and not reported again on the way back to the
  // view.
  ASSERT_EQ(view.alerts.size(), 1u);
  EXPECT_EQ(view.alerts[0].title, LXAppString("kSTR_FailedToImport"));
  EXPECT_EQ(view.alerts[0].message, LXAppFormat("kSTR_ImportKotori", {LXUTF16(kotoeri)}));
  doc->setView(nullptr);
  // The hooks are shared by all documents, so they go back to their defaults for later tests. The
  // view is a local passed by address and is detached first.
  LXDocument::hooks() = LXDocumentHooks();
}

// The encoding pop-up offers ICU's converters besides the Japanese ones, each once and under
// its own title, and an item decodes with its own converter (Mac Japanese with the
// platform's, not a Cyrillic one).
TEST_F(Controller, TheEncodingPopUpOffersTheSystemsConverters) {
  LXImportSheet sheet;
  const auto &items = sheet.encodingItems();
  // Returns a pointer into the sheet's own list, valid while the sheet lives, or nullptr when no
  // title matches.
  auto find = [&](const std::u16string &title) -> const LXEncodingItem * {
    for (const LXEncodingItem &e : items)
      if (e.title == title) return &e;
    return nullptr;
  };
  // Titles and tags are copied out so that they can be sorted without disturbing the list that
  // find() searches. Sorting puts equal values side by side, which adjacent_find needs.
  std::vector<std::u16string> titles;
  std::vector<uint64_t> tags;
  for (const LXEncodingItem &e : items) {
    titles.push_back(e.title);
    tags.push_back(e.tag);
  }
  EXPECT_GT(items.size(), 50u);
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(std::adjacent_find(titles.begin(), titles.end()), titles.end());
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(std::adjacent_find(tags.begin(), tags.end()), tags.end());
  for (const char16_t *title : {u"ISO-8859-7", u"ISO-2022-JP", u"windows-1252", u"Big5"})
    EXPECT_TRUE(find(title)) << LXUTF8(title);

  const LXEncodingItem *mac = find(u"日本語 (Mac OS)");
  ASSERT_TRUE(mac);
  // The first two bytes tell the converters apart: Windows Japanese reads 5C as a backslash and
  // has no © at FD. The last two, 82 A0, are あ in both.
  EXPECT_EQ(LXDecodeText("\x5C\xFD\x82\xA0", mac->tag), u"\u00A5\u00A9\u3042");  // ¥ © あ
  const LXEncodingItem *greek = find(u"ISO-8859-7");
  ASSERT_TRUE(greek);
  // In Latin-1 the same bytes would be á and â, so a fallback to a Western converter would show.
  EXPECT_EQ(LXDecodeText("\xE1\xE2", greek->tag), u"\u03B1\u03B2");  // α β
}

// The help command's page ships with its anchor.
TEST_F(Controller, HelpPageHasTheLexwrightAnchor) {
  // A plain text search, so the attribute must appear in the page exactly so, double quotes
  // included.
  EXPECT_NE(readFile(ZV_BINARY_PATH("/share/zorivane2/dictionary/help/lexwright.html")).find("id=\"lexwright\""),
            std::string::npos);
}

}  // namespace lx_controller_test
