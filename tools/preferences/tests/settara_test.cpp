// Settara without a screen: keys, batches across processes, templates, the panel list,
// hover descriptions, reveal, file-choice menus and the auto-roman table.
#include "Settara/SAAutoRoman.h"
#include "Settara/SAFileChoiceMenu.h"
#include "Settara/SAPanel.h"
#include "Settara/SAPreferenceKeys.h"
#include "Settara/SARevealPane.h"
#include "Settara/SAStrings.h"
#include "Settara/SATemplates.h"
#include "Votra/VoFileDefaults.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives a test its own root under /tmp and points the home, system, data and runtime folders into
// it through the environment, so what the code reads and writes stays apart from the user's files.
// The tests drive the controllers and tables directly, then check both their state and what
// reached the preferences or the disk. Where a second process matters, a forked child does the
// work and the parent turns the run loop until the effect arrives.
class SettaraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zvsettara-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    setenv("ZORIVANE2_SYSROOT", (root + "/sys").c_str(), 1);
    setenv("ZORIVANE2_DATA_DIR", (root + "/data").c_str(), 1);
    // Resources come from the build tree and not from the temporary root, so titles and help pages
    // are checked against the built ones.
    setenv("ZORIVANE2_SETTARA_RESOURCES", (std::string(ZV_BINARY_DIR) + "/share/zorivane2/settara").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    fs::create_directories(root + "/run");
    ::chmod((root + "/run").c_str(), 0700);
    // Both resets follow the environment changes, so values and strings read under an earlier
    // test's folders are not carried into this one.
    VoPreferences::resetForTesting();
    SAResetStringTables();
  }
  void TearDown() override {
    VoPreferences::resetForTesting();
    // PanelClasses installs a nib loader but its destructor leaves it in place. Clearing it here
    // keeps it out of the next test.
    SAPanelController::setNibLoader(nullptr);
    fs::remove_all(root);
    // The cloud folder variable is not set in SetUp, but it is removed with the others so that a
    // value set during a test ends with it.
    for (const char *v : {"ZORIVANE2_HOME", "ZORIVANE2_SYSROOT", "ZORIVANE2_DATA_DIR", "ZORIVANE2_SETTARA_RESOURCES",
                          "XDG_RUNTIME_DIR", "ZORIVANE2_CLOUD_DIR"})
      unsetenv(v);
  }
  static void touch(const std::string &path, const std::string &text = "x") {
    fs::create_directories(fs::path(path).parent_path());
    // An existing file is overwritten. The temporary stream closes at the end of this statement,
    // so the text is written before the caller goes on.
    std::ofstream(path) << text;
  }
  static ZvPlistValue row(const std::string &word, int behavior, bool enabled) {
    ZvPlistValue r = ZvPlistValue::dictionary();
    r.set("string", ZvPlistValue::string(word));
    r.set("behavior", ZvPlistValue::integer(behavior));
    r.set("enabled", ZvPlistValue::boolean(enabled));
    return r;
  }
  // The shared object is asked for again on each call, so no reference from before a reset is kept
  // here.
  VoPreferences &prefs() { return *VoPreferences::sharedPreferences(); }
  std::string root;
};

// ---- keys ----

TEST_F(SettaraTest, KeyTableGivesTypesDefaultsAndFollowers) {
  const SAPreferenceKey *k = SAPreferenceKeyNamed("convert_analyzeKougo");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->type, SAKeyType::IntBool);
  EXPECT_EQ(SAPreferenceKeyNamed("cand_fontSize")->defaultValue, ZvPlistValue::integer(24));
  EXPECT_EQ(SAPreferenceKeyNamed("smartRireki_alpha")->defaultValue, ZvPlistValue::real(0.7));
  EXPECT_EQ(SAPreferenceKeyNamed("nonsense"), nullptr);
  // These keys describe the state of this installation. The template tests below rely on them
  // being left out of both export and import.
  EXPECT_EQ(SAIgnoringPreferenceKeys(), (std::vector<std::string>{"input_method", "setup_status", "setup_iclouddrive"}));

  // The period and comma triggers follow kuten and touten until written.
  EXPECT_TRUE(SABoolForKey(prefs(), "convert_triggerPeriod"));
  // One source key is written as a boolean and the other as an integer, so following is checked
  // with both stored forms.
  prefs().setBool("convert_triggerKuten", false);
  prefs().setInt("convert_triggerTouten", 0);
  EXPECT_FALSE(SABoolForKey(prefs(), "convert_triggerPeriod"));
  EXPECT_FALSE(SABoolForKey(prefs(), "convert_triggerComma"));
  // A value of its own ends the following, and it works in one direction: kuten stays false.
  prefs().setBool("convert_triggerPeriod", true);
  EXPECT_TRUE(SABoolForKey(prefs(), "convert_triggerPeriod"));
  EXPECT_FALSE(SABoolForKey(prefs(), "convert_triggerKuten"));
  // Integers 0/1 read as booleans; absent keys read their defaults.
  prefs().setInt("smartRireki_addSuisoku", 0);
  EXPECT_FALSE(SABoolForKey(prefs(), "smartRireki_addSuisoku"));
  EXPECT_TRUE(SABoolForKey(prefs(), "hosei_moreShiin"));
  EXPECT_FALSE(SABoolForKey(prefs(), "hosei_U_O"));
  EXPECT_EQ(SAIntForKey(prefs(), "sousa_delete"), 2);
  // The default keeps its folder placeholder. It is not resolved to a path at this level.
  EXPECT_EQ(*SADefaultValueForKey("romaji_rule", prefs()).stringValue(), "$(STANDARD_DATA)/romaji/標準タイプ.nrset");
}

TEST_F(SettaraTest, ABatchInAnotherProcessGivesOneNoticeAndReadsAsYes) {
  // The shared object and the observer exist before the fork, so the parent has to learn of the
  // child's batch through a notice and cannot miss it.
  VoPreferences &shared = prefs();
  int notices = 0, owner = 0;
  // The address of owner serves as the observer's identity, which the removal at the end uses. The
  // block refers to a local counter, so it must be removed before the test returns.
  ZvNotificationCenter::defaultCenter().addObserver(&owner, kVoPreferencesDidChangeNotification, nullptr,
                                                    [&](const ZvNotification &) { ++notices; });
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    VoPreferences *p = VoPreferences::sharedPreferences();
    // Three keys change between begin and end. Without the bracket they could reach the other
    // process as separate notices.
    p->beginEditing();
    p->setInt("convert_analyzeKougo", 1);
    p->setBool("learn_tango", false);
    p->setInt("cand_fontSize", 18);
    p->endEditing();
    // The exit code carries the result of the write to the parent, which checks it before waiting
    // for the notice.
    _exit(p->lastWriteSucceeded() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return notices > 0; }, 3000ms));
  // This condition is never true, so the call just turns the loop for another 300 ms. A second
  // notice for the same batch would arrive here and push the count past 1.
  ZvRunLoop::main().runUntil([] { return false; }, 300ms);
  EXPECT_EQ(notices, 1);
  // The child stored the integer 1, and the boolean reader takes it as yes.
  EXPECT_TRUE(shared.boolForKey("convert_analyzeKougo", false));
  EXPECT_EQ(shared.intForKey("cand_fontSize", 0), 18);
  ZvNotificationCenter::defaultCenter().removeObserver(&owner);
}

// ---- templates ----

TEST_F(SettaraTest, ExportAndImportKeepTheStateKeys) {
  prefs().setInt("input_method", 1);
  prefs().setInt("setup_status", 1);
  prefs().setInt("cand_fontSize", 30);
  prefs().setBool("learn_tango", false);
  SASavePanel sheet;
  sheet.beginSheet();
  // The name has no folder or extension. The sheet adds the personal folder, its default
  // destination, and .npref2.
  sheet.name = "mine";
  bool beep = true;
  // The file does not exist yet, so there is no replace question and the callback may be null.
  ASSERT_EQ(sheet.ok(nullptr, &beep), std::optional<int>(1));
  std::string file = sheet.URL();
  EXPECT_EQ(file, root + "/home/.local/share/Zorivane2/Preferences/mine.npref2");
  ASSERT_TRUE(SAExportTemplate(prefs(), file));
  ZvPlistValue saved;
  ASSERT_TRUE(ZvPlistReadFile(file, &saved));
  EXPECT_EQ(saved.get("input_method"), nullptr);
  EXPECT_EQ(saved.get("setup_status"), nullptr);

  // The values now differ from the file, which separates three outcomes: the font size goes from
  // 12 back to 30, convert_mode is removed, and input_method keeps the 0 it had just before the
  // import, not the 1 it had at export.
  prefs().setInt("input_method", 0);
  prefs().setInt("cand_fontSize", 12);
  prefs().setInt("convert_mode", 1);  // not in the template
  SAWindowController window(ZvPlistValue{});
  ASSERT_TRUE(SAImportTemplate(prefs(), file, &window));
  EXPECT_EQ(prefs().intForKey("cand_fontSize", 0), 30);
  EXPECT_FALSE(prefs().boolForKey("learn_tango", true));
  EXPECT_EQ(prefs().valueForKey("convert_mode"), nullptr);
  // The fallback 9 differs from both values in use, so a key that the import had removed would
  // show up as 9.
  EXPECT_EQ(prefs().intForKey("input_method", 9), 0);
  EXPECT_EQ(prefs().intForKey("setup_status", 9), 1);
  EXPECT_EQ(prefs().valueForKey("setup_iclouddrive"), nullptr);

  // A kept key inside a template does not come in either; an absent one stays absent.
  ZvPlistValue withState = saved;
  withState.set("setup_iclouddrive", ZvPlistValue::integer(1));
  withState.set("input_method", ZvPlistValue::integer(1));
  ASSERT_TRUE(ZvPlistWriteFile(root + "/state.npref2", withState, ZvPlistFormat::XML));
  ASSERT_TRUE(SAImportTemplate(prefs(), root + "/state.npref2", nullptr));
  EXPECT_EQ(prefs().valueForKey("setup_iclouddrive"), nullptr);
  EXPECT_EQ(prefs().intForKey("input_method", 9), 0);

  // An unreadable template changes nothing.
  std::ofstream(root + "/bad.npref2") << "garbage";
  prefs().setInt("cand_fontSize", 14);
  EXPECT_FALSE(SAImportTemplate(prefs(), root + "/bad.npref2", nullptr));
  EXPECT_EQ(prefs().intForKey("cand_fontSize", 0), 14);
  // Reading the file directly, past the shared object, shows that the refused import did not write
  // to disk either.
  ZvPlistValue onDisk;
  ASSERT_TRUE(ZvPlistReadFile(prefs().path(), &onDisk));
  EXPECT_EQ(*onDisk.get("cand_fontSize"), ZvPlistValue::integer(14));
}

TEST_F(SettaraTest, SaveSheetNamesAndRefusals) {
  std::string personal = root + "/home/.local/share/Zorivane2/Preferences/";
  SASavePanel sheet;
  sheet.beginSheet();
  EXPECT_EQ(sheet.selectedTag, 0);
  ASSERT_EQ(sheet.destinations().size(), 3u);
  EXPECT_TRUE(sheet.destinations()[2].hidden);  // no cloud folder
  // An empty url marks a name that must be refused: empty, a dot or two dots, or one holding a
  // slash or a NUL. An existing .npref2 is not doubled, while .txt does not count as the extension
  // and gets .npref2 after it. The NUL case passes its length, because otherwise the string would
  // end after the a.
  struct Case {
    std::string name, url;
  } cases[] = {
      {"mine", personal + "mine.npref2"},
      {"mine.npref2", personal + "mine.npref2"},
      {"notes.txt", personal + "notes.txt.npref2"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"../x", ""},
      {"a/b", ""},
      {std::string("a\0b", 3), ""},
  };
  for (const Case &c : cases) {
    sheet.name = c.name;
    EXPECT_EQ(sheet.URL(), c.url) << c.name;
    // The flag starts false for each name, so a refusal has to set it and an accepted name has to
    // leave it alone.
    bool beep = false;
    std::optional<int> code = sheet.ok([](const std::string &) { return true; }, &beep);
    EXPECT_EQ(code.has_value(), !c.url.empty()) << c.name;
    EXPECT_EQ(beep, c.url.empty()) << c.name;
  }
  // From the Preferences folder, ../x would have landed here, one level up.
  EXPECT_FALSE(fs::exists(root + "/home/.local/share/Zorivane2/x.npref2"));
  EXPECT_TRUE(fs::is_directory(personal));  // created by the accepted names
  // Replacing is asked; declining keeps the sheet open.
  touch(personal + "mine.npref2");
  sheet.name = "mine";
  std::string asked;
  // The question gets the full target path, extension included. The null pointer shows that a
  // caller may do without the beep flag.
  EXPECT_FALSE(sheet.ok([&](const std::string &p) { asked = p; return false; }, nullptr));
  EXPECT_EQ(asked, personal + "mine.npref2");
  // The hidden cloud destination cannot be used.
  sheet.selectedTag = 2;
  // The name is still a valid one, so the empty result comes from the destination alone.
  EXPECT_EQ(sheet.URL(), "");
}

TEST_F(SettaraTest, ChooserListsHeadingsAndTemplatesInOrder) {
  std::string builtIn = root + "/data/preferences/", personal = root + "/home/.local/share/Zorivane2/Preferences/";
  std::string shared = root + "/sys/var/lib/zorivane2/Preferences/";
  // No templates anywhere: the built-in heading alone.
  std::vector<SATemplateRow> rows = SAImportTemplateRows();
  // The built-in heading stays even with nothing below it. The personal and shared headings need
  // at least one template, as the shared folder shows further down.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].heading);
  EXPECT_EQ(rows[0].title, "内蔵テンプレート");

  touch(builtIn + "Aardvark.npref2");
  // The last letter is written as a base letter and a combining mark. It must still be recognised
  // as the standard template, which goes first although Aardvark sorts before it.
  touch(builtIn + "標準タイフ\xE3\x82\x9A.npref2");  // as a file system gives it back
  touch(personal + "b.npref2");
  // The dot file, the other extension, the folder named like a template and the shared readme.txt
  // must all stay out of the list.
  touch(personal + ".hidden.npref2");
  touch(personal + "a.npref2");
  touch(personal + "other.plist");
  fs::create_directories(personal + "dir.npref2");
  fs::create_directories(shared);
  touch(shared + "readme.txt");
  rows = SAImportTemplateRows();
  std::vector<std::pair<bool, std::string>> got;
  for (const SATemplateRow &r : rows) got.emplace_back(r.heading, r.title);
  std::vector<std::pair<bool, std::string>> want = {
      {true, "内蔵テンプレート"}, {false, "標準タイフ\xE3\x82\x9A"}, {false, "Aardvark"},
      {true, "個人のテンプレート"}, {false, "a"}, {false, "b"},
  };
  EXPECT_EQ(got, want);
  // Index 4 counts the headings too: heading, two built-in rows, heading, then a.
  EXPECT_EQ(rows[4].path, personal + "a.npref2");
  // Delete lists only personal and shared templates.
  rows = SADeleteTemplateRows();
  // The three rows are the personal heading, a and b. Here the built-in heading is left out along
  // with its templates.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].heading);
  EXPECT_TRUE(SADeleteTemplate(rows[1].path));
  EXPECT_FALSE(fs::exists(personal + "a.npref2"));
  // Deleting a file that is already gone reports failure.
  EXPECT_FALSE(SADeleteTemplate(personal + "a.npref2"));
}

// ---- panels and window ----

class TestPanel : public SAPanelController {
 public:
  using SAPanelController::SAPanelController;
  // Counting replaces the base setup, so the test panel fills in no controls of its own.
  void setupItems() override { ++setups; }
  void didSelect() override {
    ++selects;
    // The base call stays because the controller's own selection work must still run after the
    // count.
    SAPanelController::didSelect();
  }
  void preferencesDidImport() override { ++imports; }
  int setups = 0, selects = 0, imports = 0;
};

// Values are stored as strings, which is why the group flag, a boolean, is added separately by the
// test that needs it.
ZvPlistValue entry(std::initializer_list<std::pair<const char *, const char *>> fields) {
  ZvPlistValue e = ZvPlistValue::dictionary();
  for (auto [k, v] : fields) e.set(k, ZvPlistValue::string(v));
  return e;
}

ZvPlistValue panelInfo(std::vector<ZvPlistValue> entries) {
  ZvPlistValue info = ZvPlistValue::dictionary();
  info.set("Panels", ZvPlistValue::array(std::move(entries)));
  return info;
}

// Registers the test classes for the lifetime of this object. The registry is static, so the
// destructor takes both names out again, and the object has to exist before loadPanels looks the
// classes up.
struct PanelClasses {
  PanelClasses() {
    SAWindowController::registerPanelClass("TestPanel", [](const ZvPlistValue &e) { return std::make_unique<TestPanel>(e); });
    // This class is known but its factory yields nothing, which is a different failure from an
    // unknown class name.
    SAWindowController::registerPanelClass("NullPanel", [](const ZvPlistValue &) { return nullptr; });
    // Stands in for nib files: Missing fails, Wide gives a view 480 wide and other names give 300,
    // with a height of 200. The controller takes ownership of the view.
    SAPanelController::setNibLoader([](SAPanelController *c, const std::string &nib) {
      if (nib == "Missing") return false;
      auto v = std::make_unique<SAViewNode>();
      v->frame = {0, 0, nib == "Wide" ? 480.0 : 300.0, 200};
      c->setView(std::move(v));
      return true;
    });
  }
  ~PanelClasses() {
    SAWindowController::unregisterPanelClass("TestPanel");
    SAWindowController::unregisterPanelClass("NullPanel");
  }
};

TEST_F(SettaraTest, PanelInfoLogsExactlyTheBadEntries) {
  PanelClasses classes;
  ZvPlistValue group = entry({{"Label", "Group"}});
  group.set("isGroup", ZvPlistValue::boolean(true));
  // Of the seven rows, the group passes silently and a and b load. The other four cause one log
  // line apiece: missing fields, an unknown class, a factory that returns null and a nib that
  // fails.
  std::vector<ZvPlistValue> entries = {
      group,
      entry({{"Label", "Only"}}),
      entry({{"Identifier", "a"}, {"Class", "TestPanel"}, {"Label", "A"}, {"NibFile", "Narrow"}}),
      entry({{"Identifier", "u"}, {"Class", "Unknown"}, {"Label", "U"}, {"NibFile", "N"}}),
      entry({{"Identifier", "n"}, {"Class", "NullPanel"}, {"Label", "N"}, {"NibFile", "N"}}),
      entry({{"Identifier", "m"}, {"Class", "TestPanel"}, {"Label", "M"}, {"NibFile", "Missing"}}),
      entry({{"Identifier", "b"}, {"Class", "TestPanel"}, {"Label", "B"}, {"NibFile", "Wide"}}),
  };
  std::vector<std::string> lines;
  SAWindowController window(panelInfo(entries), [&](const std::string &l) { lines.push_back(l); });
  window.loadPanels();
  // Lines come in row order and start with the identifier. The label-only row has none, so its
  // whole dictionary is printed.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "invalid panel info : {Label = Only;}",
                       "u : not found controller class (Unknown)",
                       "n : could not create controller (NullPanel)",
                       "m : could not load nib file (Missing)",
                   }));
  ASSERT_EQ(window.panels().size(), 2u);
  // The width is that of the widest loaded panel, 480 over 300. Both views are 200 high, so the
  // 250 is a lower limit on the height.
  EXPECT_EQ(window.minPanelSize(), (SASize{480, 250}));
  EXPECT_TRUE(window.isGroupRow(0));
  EXPECT_FALSE(window.isGroupRow(1));
  // A group row cannot be selected; the label-only row selects nothing.
  window.selectionDidChange(0);
  EXPECT_EQ(window.currentPanel(), nullptr);
  window.selectionDidChange(1);
  EXPECT_EQ(window.currentPanel(), nullptr);
  // Row numbers follow the entry list, failed rows included, so b is row 6 although it is the
  // second loaded panel.
  window.selectionDidChange(6);
  EXPECT_EQ(window.currentPanel()->identifier(), "b");

  // Split views: the source list keeps 120, the panel its width; the description pane 150.
  EXPECT_EQ(window.constrainSourceListDivider(50, 1000, 1), 120);
  // The arguments are the proposed position, the total size and the divider's thickness. 700 is
  // cut to 519, which leaves the panel 480.
  EXPECT_EQ(window.constrainSourceListDivider(700, 1000, 1), 1000 - 1 - 480);
  // Here the upper bound is 500 - 1 - 480 = 19, below the 120 that the source list keeps.
  EXPECT_EQ(window.constrainSourceListDivider(300, 500, 1), 120);  // the lower bound wins
  EXPECT_EQ(window.constrainDescriptionDivider(600, 700, 1), 700 - 1 - 150);
  // Above the divider the panel keeps its minimum height, so 100 is raised to 250.
  EXPECT_EQ(window.constrainDescriptionDivider(100, 700, 1), 250);

  SAWindowController empty(ZvPlistValue{}, [&](const std::string &l) { lines.push_back(l); });
  empty.loadPanels();
  // With no panels the width falls to 0 but the height limit of 250 stays, and so the divider
  // rules still give usable positions.
  EXPECT_EQ(empty.minPanelSize(), (SASize{0, 250}));
  EXPECT_EQ(empty.numberOfRows(), 0u);
  EXPECT_EQ(empty.constrainSourceListDivider(80, 600, 1), 120);
  EXPECT_EQ(empty.constrainDescriptionDivider(700, 700, 1), 700 - 1 - 150);
}

TEST_F(SettaraTest, RevealSelectsByLabelOrIdentifierOnce) {
  PanelClasses classes;
  SAWindowController window(panelInfo({
      entry({{"Identifier", "Romaji"}, {"Class", "TestPanel"}, {"Label", "ローマ字"}, {"NibFile", "N"}}),
      entry({{"Identifier", "Sousa"}, {"Class", "TestPanel"}, {"Label", "Twin"}, {"NibFile", "N"}, {"HelpAnchor", "sousa"}}),
      entry({{"Identifier", "Other"}, {"Class", "TestPanel"}, {"Label", "Twin"}, {"NibFile", "N"}}),
  }));
  window.loadPanels();
  // The cast holds because the factory registered for these entries creates TestPanel objects.
  auto *romaji = static_cast<TestPanel *>(window.panelAtIndex(0));
  auto *sousa = static_cast<TestPanel *>(window.panelAtIndex(1));
  // Nothing is selected yet, so the general anchor is used. It also serves panels that name none.
  EXPECT_EQ(window.helpAnchor(), "settara");
  EXPECT_TRUE(window.revealPane("ローマ字"));
  EXPECT_EQ(window.currentPanel(), romaji);
  EXPECT_EQ(window.selectedRow(), std::optional<size_t>(0));
  EXPECT_EQ(romaji->setups, 1);
  EXPECT_EQ(romaji->selects, 1);
  EXPECT_EQ(window.helpAnchor(), "settara");  // the panel has no anchor
  EXPECT_TRUE(window.revealPane("Romaji"));   // already current: nothing runs
  EXPECT_EQ(romaji->setups, 1);
  EXPECT_EQ(romaji->selects, 1);
  // Two panels share this label, so it is ambiguous and refused. The identifier Sousa still
  // reaches one of them below.
  EXPECT_FALSE(window.revealPane("Twin"));  // two panes: nothing changes
  EXPECT_FALSE(window.revealPane("Nowhere"));
  EXPECT_EQ(window.currentPanel(), romaji);
  EXPECT_TRUE(window.revealPane("Sousa"));
  EXPECT_EQ(sousa->selects, 1);
  EXPECT_EQ(window.selectedRow(), std::optional<size_t>(1));
  EXPECT_EQ(window.helpAnchor(), "sousa");
  std::string opened;
  // The page path is built from the current anchor, so sousa becomes help/sousa.html in the
  // resources, and the opener receives a local path.
  window.showHelp([&](const std::string &p) { opened = p; return true; });
  EXPECT_EQ(opened, std::string(ZV_BINARY_DIR) + "/share/zorivane2/settara/help/sousa.html");
  EXPECT_TRUE(fs::exists(opened));
  // An opener that throws must not take the window down: an exception leaving showHelp would fail
  // the test.
  window.showHelp([](const std::string &) -> bool { throw std::runtime_error("no browser"); });
  // A template import tells every panel and reselects the current one.
  ASSERT_TRUE(ZvPlistWriteFile(root + "/t.npref2", ZvPlistValue::dictionary(), ZvPlistFormat::XML));
  ASSERT_TRUE(SAImportTemplate(prefs(), root + "/t.npref2", &window));
  EXPECT_EQ(romaji->imports, 1);
  EXPECT_EQ(sousa->imports, 1);
  // The second selection comes from the import, which reselects the current panel. The other panel
  // is told of the import but not selected.
  EXPECT_EQ(sousa->selects, 2);
}

TEST_F(SettaraTest, RevealRequestsReachARunningInstance) {
  std::vector<std::string> got;
  const char *argv[] = {"Settara", "--reveal-pane", "Romaji"};
  EXPECT_EQ(SARevealPaneArgument(3, const_cast<char **>(argv)), std::optional<std::string>("Romaji"));
  // With a count of 2 the option has no value, and the name lying behind it in the array must not
  // be read.
  EXPECT_EQ(SARevealPaneArgument(2, const_cast<char **>(argv)), std::nullopt);
  EXPECT_FALSE(SASendRevealPane("Romaji", 200));  // nobody listens
  // Names arrive through the run loop, so the parent has to turn it while the child sends.
  SARevealServer server([&](const std::string &name) { got.push_back(name); });
  ASSERT_TRUE(server.listening());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The sender is a separate process because the receiving side must be free to run its loop. The
  // exit code brings the sender's own result back.
  if (child == 0) _exit(SASendRevealPane("ローマ字") ? 0 : 1);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return !got.empty(); }, 3000ms));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, std::vector<std::string>{"ローマ字"});
}

TEST_F(SettaraTest, HoverDescriptionsFollowTitlesToolTipsAndTheRememberedArea) {
  PanelClasses classes;
  SAWindowController window(panelInfo({entry(
      {{"Identifier", "AutoRoman"}, {"Class", "TestPanel"}, {"Label", "Panel"}, {"NibFile", "N"}, {"Description", "Panel text"}})}));
  window.loadPanels();
  SAPanelController *panel = window.panelAtIndex(0);
  // This name hides the fixture's root path for the rest of the test.
  SAViewNode *root = panel->view();
  // Adds a view to a parent, which takes ownership. The returned pointer stays usable for as long
  // as the parent keeps the view.
  auto add = [](SAViewNode *parent, SAViewNode::Kind kind, const char *id, const char *title, const char *tip, SARect frame) {
    auto v = std::make_unique<SAViewNode>();
    v->kind = kind;
    v->identifier = id;
    v->title = title;
    v->toolTip = tip;
    v->frame = frame;
    return parent->addSubview(std::move(v));
  };
  SAViewNode *box = add(root, SAViewNode::Kind::View, "", "", "", {10, 20, 200, 100});
  add(box, SAViewNode::Kind::Button, "check", "Use it", "", {5, 5, 80, 20});
  add(box, SAViewNode::Kind::PopUpButton, "popup", "Item", "", {5, 30, 80, 20});
  add(root, SAViewNode::Kind::Control, "field", "", "First paragraph.\nStill first.\n\nSecond paragraph.", {0, 150, 50, 20});
  add(root, SAViewNode::Kind::Button, "enableCheck", "untranslated title", "", {0, 180, 50, 20});
  // The inner button is not hidden itself, so leaving it out depends on checking its parent.
  SAViewNode *hidden = add(root, SAViewNode::Kind::View, "", "", "", {0, 0, 10, 10});
  hidden->hidden = true;
  add(hidden, SAViewNode::Kind::Button, "inside", "Hidden", "", {0, 0, 5, 5});
  // Selecting the panel shows its own description and sets up the tracking areas that are
  // collected next.
  window.revealPane("AutoRoman");
  EXPECT_EQ(window.descriptionTitle(), "Panel");
  EXPECT_EQ(window.descriptionText(), "Panel text");

  // Areas sit on the parent of each control, in the parent's coordinates of the root.
  std::map<std::string, const SATrackingArea *> areas;
  // A std::function is used because the block calls itself. The map holds plain pointers to areas
  // the views own, so it is cleared and filled again after a step that rebuilds or removes them.
  std::function<void(SAViewNode *)> collect = [&](SAViewNode *v) {
    for (auto &a : v->trackingAreas) areas[a->view->identifier] = a.get();
    for (auto &s : v->subviews) collect(s.get());
  };
  collect(root);
  // Presence is checked first because indexing a map with an absent name would insert a null
  // pointer.
  ASSERT_TRUE(areas.count("check"));
  EXPECT_EQ(areas["check"]->title, "Use it");  // untranslated check box: its title
  // The rectangle is relative to the box, which itself sits at 10, 20. In the coordinates of the
  // root it would read 15, 25.
  EXPECT_EQ(areas["check"]->rect, (SARect{5, 5, 80, 20}));
  EXPECT_EQ(areas.count("popup"), 0u);  // a pop-up never uses its title, and has no tool tip
  // A blank line ends the description, while a single line break stays inside it.
  EXPECT_EQ(areas["field"]->description, "First paragraph.\nStill first.");
  EXPECT_EQ(areas["field"]->title, "");
  EXPECT_EQ(areas["enableCheck"]->title, "自動ローマ字入力を使う");  // translated in the panel's table
  EXPECT_EQ(areas.count("inside"), 0u);

  // Moving straight from one control to another, exits arriving late.
  panel->mouseEntered(areas["check"]);
  EXPECT_EQ(window.descriptionTitle(), "Use it");
  panel->mouseEntered(areas["field"]);
  // The enter for the new control came first. If a late exit from the old one reset the text, the
  // description of the control under the pointer would be lost.
  panel->mouseExited(areas["check"]);  // not the remembered area: no change
  EXPECT_EQ(window.descriptionText(), "First paragraph.\nStill first.");
  panel->mouseExited(areas["field"]);
  EXPECT_EQ(window.descriptionTitle(), "Panel");
  EXPECT_EQ(window.descriptionText(), "Panel text");
  // Leaving the panel removes the areas; a hidden control gets one once shown.
  hidden->hidden = false;
  // Showing a view does not create areas by itself here. The descriptions are set up again so that
  // the inner button gets one.
  panel->setupDescriptions();
  areas.clear();
  collect(root);
  EXPECT_EQ(areas.count("inside"), 1u);
  panel->willUnselect();
  areas.clear();
  collect(root);
  EXPECT_TRUE(areas.empty());
  // Localized look-ups: no default and no translation gives nothing.
  EXPECT_EQ(panel->localizedStringForKey("nothing", std::nullopt, "AutoRoman"), std::nullopt);
  EXPECT_EQ(panel->localizedStringForKey("nothing", std::string("dflt"), "AutoRoman"), "dflt");
  EXPECT_EQ(panel->localizedStringForKey("Duplicated string"), "文字列が重複しています");
}

// ---- file-choice menus ----

TEST_F(SettaraTest, FileMenuListsFoldersAndShowsTheStoredFile) {
  // Built-in and personal files lie in differently named folders, and the menu merges them into
  // one list with a separator between the groups.
  std::string builtIn = root + "/data/keyassign/", personal = root + "/home/.local/share/Zorivane2/KeySettings/";
  touch(builtIn + "b.nkset");
  touch(builtIn + "標準タイプ.nkset");
  touch(builtIn + "standard.nkset");  // the input method's own copy of 標準タイプ: not listed
  touch(builtIn + "notes.txt");
  touch(personal + "mine.nkset");
  touch(personal + ".hidden.nkset");
  touch(root + "/elsewhere/far.nkset");
  fs::create_directories(root + "/sys/etc/zorivane2/KeySettings");  // empty: no separator
  SAFileChoiceMenu menu(SAFileChoiceMenu::keyAssign(), nullptr);
  menu.build();
  std::vector<std::pair<std::string, int>> got;
  // Separators are written as a dash so that one comparison covers order, titles and tags: 0 for
  // listed files and -1 for the last item, which opens the file panel.
  for (const SAMenuItem &i : menu.items()) got.emplace_back(i.separator ? "-" : i.title, i.tag);
  std::vector<std::pair<std::string, int>> want = {
      {"標準タイプ", 0}, {"b", 0}, {"-", 0}, {"mine (個人)", 0}, {"-", 0}, {"kSTR_Other", -1}};
  EXPECT_EQ(got, want);
  // No preference is stored yet, so the selection comes from the key's default value.
  EXPECT_EQ(menu.selectedIndex(), std::optional<size_t>(0));  // the default file

  // A personal-folder path selects its item.
  prefs().setValue("sousa_keyAssign", ZvPlistValue::string("$(USER_DATA)/KeySettings/mine.nkset"));
  // The stored path is matched while the menu is built, so each change of the preference here is
  // followed by a build.
  menu.build();
  // Index 3 counts the separator: two built-in files, the separator, then mine.
  EXPECT_EQ(menu.selectedIndex(), std::optional<size_t>(3));
  // Written as an absolute path it still matches.
  prefs().setValue("sousa_keyAssign", ZvPlistValue::string(personal + "mine.nkset"));
  menu.build();
  EXPECT_EQ(menu.selectedIndex(), std::optional<size_t>(3));
  // An existing file elsewhere gets an extra item tagged -2.
  prefs().setValue("sousa_keyAssign", ZvPlistValue::string(root + "/elsewhere/far.nkset"));
  menu.build();
  ASSERT_TRUE(menu.selectedIndex());
  // The reference points into the menu's own list, so it is used before the next build replaces
  // the items.
  const SAMenuItem &far = menu.items()[*menu.selectedIndex()];
  EXPECT_EQ(far.title, "far (その他)");
  EXPECT_EQ(far.tag, -2);
  // The file panel starts in the folder of the stored file, even when that is none of the listed
  // folders.
  EXPECT_EQ(menu.openPanelDirectory(), root + "/elsewhere");
  // A missing file selects nothing.
  prefs().setValue("sousa_keyAssign", ZvPlistValue::string(root + "/elsewhere/gone.nkset"));
  menu.build();
  EXPECT_EQ(menu.selectedIndex(), std::nullopt);
  // The extra item for the earlier file is gone, and the list ends with the -1 item again.
  EXPECT_EQ(menu.items().back().tag, -1);
}

TEST_F(SettaraTest, FileMenuChoosingAndTheOpenPanel) {
  std::string builtIn = root + "/data/romaji/";
  touch(builtIn + "標準タイプ.nrset");
  touch(builtIn + "kunrei.nrset");
  touch(builtIn + "standard.nrset");  // the input method's own copy of 標準タイプ: not listed
  touch(root + "/home/docs/my.nrset");
  SAFileChoiceMenu menu(SAFileChoiceMenu::romajiRule(), nullptr);
  menu.build();
  for (const SAMenuItem &i : menu.items()) EXPECT_NE(i.title, "standard");
  size_t other = menu.items().size() - 1;
  ASSERT_EQ(menu.items()[other].tag, -1);
  // The result tells whether a file panel is needed. A listed file gives false and is stored at
  // once, with its folder written as a placeholder.
  EXPECT_FALSE(menu.choose(1));
  EXPECT_EQ(*prefs().valueForKey("romaji_rule")->stringValue(), "$(STANDARD_DATA)/romaji/kunrei.nrset");
  // Other, then Cancel: the stored item again, never Other.
  EXPECT_TRUE(menu.choose(other));
  menu.openPanelDidEnd(std::nullopt);
  // The item for Other was picked but stores nothing, so after Cancel the selection goes back to
  // kunrei at index 1.
  EXPECT_EQ(menu.selectedIndex(), std::optional<size_t>(1));
  // With a stored value nothing matches, Cancel falls back to the first item.
  prefs().setValue("romaji_rule", ZvPlistValue::string("/gone.nrset"));
  EXPECT_TRUE(menu.choose(other));
  menu.openPanelDidEnd(std::nullopt);
  EXPECT_EQ(menu.selectedIndex(), std::optional<size_t>(0));
  // A chosen file is stored with the home folder parameterised and shown tagged -2.
  EXPECT_TRUE(menu.choose(other));
  // The file lies under the test's home folder, so that part of the path is stored as $(HOME) and
  // the preference survives a move of the home.
  menu.openPanelDidEnd(root + "/home/docs/my.nrset");
  EXPECT_EQ(*prefs().valueForKey("romaji_rule")->stringValue(), "$(HOME)/docs/my.nrset");
  ASSERT_TRUE(menu.selectedIndex());
  EXPECT_EQ(menu.items()[*menu.selectedIndex()].tag, -2);
  EXPECT_EQ(menu.items()[*menu.selectedIndex()].title, "my (その他)");
  EXPECT_EQ(menu.items().back().tag, -1);
  // Choosing a listed file selects its item instead of adding one.
  size_t count = menu.items().size();
  // The extra item pushed Other one place down, so its index is worked out anew and the earlier
  // one is not reused.
  menu.choose(menu.items().size() - 1);
  menu.openPanelDidEnd(builtIn + "kunrei.nrset");
  EXPECT_EQ(menu.selectedIndex(), std::optional<size_t>(1));
  EXPECT_EQ(menu.items().size(), count - 1);  // the old -2 item went
  // A remote address is refused even though its extension fits. The panel accepts file URLs.
  EXPECT_FALSE(SAFileChoiceMenu::shouldEnableURL("http://example.com/a.nrset"));
  EXPECT_TRUE(SAFileChoiceMenu::shouldEnableURL("file://" + builtIn + "kunrei.nrset"));
}

// ---- auto-roman ----

TEST_F(SettaraTest, AutoRomanWordsAreCheckedInOrder) {
  // The cases mark the edges of the accepted range: U+011F passes and U+0120 does not, and neither
  // do the space, the control characters 7F and U+0085, the empty word and a UTF-8 sequence cut
  // off after its first byte.
  struct Case {
    std::string word;
    bool ok;
  } cases[] = {
      {"ab", true},       {"ma\xC3\xB1" "ana", true}, {"\xC4\x9F", true},  {"\xC3\xBF", true},
      {"a b", false},     {"\xC4\xA0", false},         {"かな", false},      {"a\x7F", false},
      {"\xC2\x85", false}, {"", false},                {"\xC3", false},
  };
  for (const Case &c : cases) EXPECT_EQ(SAAutoRomanTable::validateString(c.word), c.ok) << c.word;

  prefs().setValue("autoRoman_settings", ZvPlistValue::array({row("http", 0, true), row("www", 1, false)}));
  SAAutoRomanTable table;
  table.setupSettings();
  ASSERT_EQ(table.rows().size(), 2u);
  EXPECT_EQ(table.commitString(0, "http"), std::nullopt);  // unchanged word
  // Joins the alert's title and message so both are compared at once. An empty result means that
  // no alert was given.
  auto refused = [&](size_t r, const std::string &w) {
    std::optional<SAAlert> a = table.commitString(r, w);
    return a ? a->title + "|" + a->message : std::string();
  };
  EXPECT_EQ(refused(0, "www"), "無効な文字列|文字列が重複しています");
  EXPECT_EQ(refused(0, "a b"), "無効な文字列|使える文字は英字だけです。");
  EXPECT_EQ(refused(0, "\xC4\xA0"), "無効な文字列|使える文字は英字だけです。");
  EXPECT_EQ(refused(0, "にほん"), "無効な文字列|使える文字は英字だけです。");
  EXPECT_EQ(refused(0, ""), "");  // the old word stays
  table.add();
  // A new row has no earlier word to fall back on, so an empty entry is refused here, while the
  // row with http just kept its word.
  EXPECT_EQ(refused(2, ""), "無効な文字列|文字列が指定されていません。");
  table.commitEnabled(2, true);  // no word yet: not written
  EXPECT_EQ(prefs().valueForKey("autoRoman_settings")->arrayValue()->size(), 2u);
  // Cancelling takes the row without a word out again, so no empty row stays in the table.
  table.cancelEditing(2);
  EXPECT_EQ(table.rows().size(), 2u);
  table.add();
  // The literal is in two parts because a hex escape runs on through the letters a to f and would
  // swallow the next a.
  EXPECT_EQ(table.commitString(2, "ma\xC3\xB1" "ana"), std::nullopt);
  table.commitBehavior(2, 2);
  // This refers to the stored list itself, so the reads are finished before remove changes it.
  const ZvPlistValue::Array &stored = *prefs().valueForKey("autoRoman_settings")->arrayValue();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(*stored[2].get("behavior"), ZvPlistValue::integer(2));
  // A new row starts disabled. The earlier tick belonged to the row that was cancelled.
  EXPECT_EQ(*stored[2].get("enabled"), ZvPlistValue::boolean(false));
  // Both indices refer to the rows as they stand before the call. If the first removal shifted the
  // second index, 2 would point past the end.
  table.remove({0, 2});
  EXPECT_EQ(prefs().valueForKey("autoRoman_settings")->arrayValue()->size(), 1u);
}

TEST_F(SettaraTest, AutoRomanShowsTheBundleRowsUntilTheFirstChange) {
  fs::create_directories(root + "/data");
  ZvPlistValue bundle = ZvPlistValue::dictionary();
  bundle.set("autoRoman_settings", ZvPlistValue::array({row("http", 0, true)}));
  ASSERT_TRUE(ZvPlistWriteFile(root + "/data/standard.npref2", bundle, ZvPlistFormat::XML));
  SAAutoRomanTable table;
  table.setupSettings();
  EXPECT_EQ(table.rows().size(), 1u);
  EXPECT_EQ(prefs().valueForKey("autoRoman_settings"), nullptr);
  // Export depends on a stored preference, not on visible rows, so the bundle's row alone does not
  // enable it.
  EXPECT_FALSE(table.exportEnabled());
  // The first change writes the table to the preferences, and from then on the user's list is used
  // in place of the bundle's.
  table.commitEnabled(0, false);
  EXPECT_TRUE(table.exportEnabled());
  // Neither preference nor bundle rows: the empty list is written.
  fs::remove(root + "/data/standard.npref2");
  prefs().removeValueForKey("autoRoman_settings");
  table.setupSettings();
  EXPECT_TRUE(table.rows().empty());
  // The key now exists with an empty list, which is different from a key that was never written.
  ASSERT_NE(prefs().valueForKey("autoRoman_settings"), nullptr);
}

TEST_F(SettaraTest, AutoRomanImportMergesAndExportWritesPlists) {
  prefs().setValue("autoRoman_settings",
                   ZvPlistValue::array({row("http", 0, true), row("www", 0, true), row("ftp", 0, true)}));
  SAAutoRomanTable table;
  table.setupSettings();
  // Two damaged rows are prepared, one without a word and one whose word is a number. With the
  // plain string in the array, the file holds three entries to skip.
  ZvPlistValue noWord = ZvPlistValue::dictionary();
  noWord.set("behavior", ZvPlistValue::integer(1));
  ZvPlistValue numberWord = row("x", 0, true);
  numberWord.set("string", ZvPlistValue::integer(7));
  ZvPlistValue file = ZvPlistValue::dictionary();
  file.set("autoRoman_settings", ZvPlistValue::array({row("new1", 1, true), ZvPlistValue::string("junk"),
                                                      row("www", 2, false), noWord, numberWord, row("new2", 0, true)}));
  ASSERT_TRUE(ZvPlistWriteFile(root + "/in.plist", file, ZvPlistFormat::XML));
  EXPECT_EQ(table.importFromURL(root + "/in.plist", true), SAAutoRomanTable::ImportResult::Imported);
  std::vector<std::string> words;
  for (const ZvPlistValue &r : table.rows()) words.push_back(*r.get("string")->stringValue());
  // A known word is updated in its place and new words go to the end in file order. Three rows and
  // two additions give five.
  EXPECT_EQ(words, (std::vector<std::string>{"http", "www", "ftp", "new1", "new2"}));
  EXPECT_EQ(*table.rows()[1].get("behavior"), ZvPlistValue::integer(2));
  EXPECT_EQ(prefs().valueForKey("autoRoman_settings")->arrayValue()->size(), 5u);

  std::vector<std::string> logs;
  // A second table starts from the stored preference, so it begins with the five merged rows, and
  // its log lines are collected.
  SAAutoRomanTable logged("AutoRoman", [&](const std::string &l) { logs.push_back(l); });
  logged.setupSettings();
  ZvPlistValue empty = ZvPlistValue::dictionary();
  empty.set("autoRoman_settings", ZvPlistValue::array());
  ASSERT_TRUE(ZvPlistWriteFile(root + "/empty.npref2", empty, ZvPlistFormat::XML));
  // An empty list is valid input that changes nothing, and it leaves no log line.
  EXPECT_EQ(logged.importFromURL(root + "/empty.npref2", true), SAAutoRomanTable::ImportResult::Unchanged);
  ZvPlistValue wrong = ZvPlistValue::dictionary();
  wrong.set("autoRoman_settings", ZvPlistValue::string("x"));
  ASSERT_TRUE(ZvPlistWriteFile(root + "/wrong.plist", wrong, ZvPlistFormat::XML));
  // The key is present but holds a string, which is treated like a missing key.
  EXPECT_EQ(logged.importFromURL(root + "/wrong.plist", true), SAAutoRomanTable::ImportResult::Beep);
  ASSERT_TRUE(ZvPlistWriteFile(root + "/array.plist", ZvPlistValue::array(), ZvPlistFormat::XML));
  EXPECT_EQ(logged.importFromURL(root + "/array.plist", true), SAAutoRomanTable::ImportResult::Beep);
  touch(root + "/a.txt");
  EXPECT_EQ(logged.importFromURL(root + "/a.txt", true), SAAutoRomanTable::ImportResult::WrongType);
  // A missing file beeps without logging, which is why the five imports leave three lines.
  EXPECT_EQ(logged.importFromURL(root + "/none.plist", true), SAAutoRomanTable::ImportResult::Beep);
  EXPECT_EQ(logs, (std::vector<std::string>{"format error: no necessary key", "format error: not dictionary",
                                            "failed to import : type = public.data"}));
  // None of the refused or empty imports touched the rows.
  EXPECT_EQ(logged.rows().size(), 5u);

  std::string type;
  // A name without an extension becomes a .plist. A known extension is kept and decides the type
  // that is passed on to the export.
  EXPECT_EQ(SAAutoRomanTable::exportPathForName(root + "/x", &type), root + "/x.plist");
  EXPECT_EQ(type, kSAPropertyListType);
  EXPECT_EQ(SAAutoRomanTable::exportPathForName(root + "/y.npref2", &type), root + "/y.npref2");
  EXPECT_EQ(type, kSAPreferenceTemplateType);
  ASSERT_TRUE(table.exportToURL(root + "/x.plist", kSAPropertyListType));
  ZvPlistValue back;
  ASSERT_TRUE(ZvPlistReadFile(root + "/x.plist", &back));
  // The exported file holds the word list alone, not the other preferences.
  ASSERT_EQ(back.dictionaryValue()->size(), 1u);
  EXPECT_EQ(back.get("autoRoman_settings")->arrayValue()->size(), 5u);
  // An unknown type is refused before a file is created.
  EXPECT_FALSE(table.exportToURL(root + "/z.plist", "public.text"));
  EXPECT_FALSE(fs::exists(root + "/z.plist"));
  // A failed write is reported.
  EXPECT_FALSE(table.exportToURL(root + "/no/such/folder/x.plist", kSAPropertyListType));
  // The alert names the full path so that the user can see which folder could not be written.
  SAAlert alert = table.exportFailedAlert(root + "/no/such/folder/x.plist");
  EXPECT_EQ(alert.title, "書き出しに失敗しました");
  EXPECT_NE(alert.message.find("/no/such/folder/x.plist"), std::string::npos);
}

}  // namespace
