// User-data migration: the dictionary list and its pages, copies and merges, the cloud
// destination and the path preferences.
#include <dirent.h>

#include "Setup/STUserData.h"
#include "setup_home.h"

namespace {

namespace fs = std::filesystem;

// Runs the migration step inside a real window controller on a test home. A test lays out the old
// files and preferences first, then calls Make, which walks to the user-data step, and finally
// Apply. Files placed after Make may be missed by lists the step has already built.
class MigrationTest : public SetupHome {
 protected:
  void SetUp() override {
    SetupHome::SetUp();
    // The launcher is replaced by a stub that just reports success, so applying does not depend on
    // a server being started.
    STUserDataController::setServerLauncher([] { return true; });
    STWindowController::registerBuiltInStepClasses();
  }
  void TearDown() override {
    // The window and the steps it owns are destroyed before the base class takes the home down.
    window.reset();
    SetupHome::TearDown();
  }
  // An older tree: a user dictionary (learning words too), an expert dictionary, two key
  // files and a romaji table.
  void OlderTree() {
    // The leading number of each entry matters: the entries with 1 and 2 turn up in the merged
    // dictionary, the learning word with 4 does not.
    MakeDictionary(STOlderDictionaries() + "/user.nudic", 2,
                   {{1, u"かき", u"柿", u"名詞", u"果物"},
                    {2, u"かき", u"夏季", u"名詞", u""},
                    {4, u"そら", u"空", u"名詞", u""}});
    MakeDictionary(STOlderDictionaries() + "/tech.nedic", 3);
    WriteFile(STOlderKeySettings() + "/a.nkset", "keys a");
    WriteFile(STOlderKeySettings() + "/b.nkset", "keys b");
    WriteFile(STOlderRomajiSettings() + "/r.nrset", "romaji");
  }
  // Builds the window and advances to the user-data step. An argument left out keeps whatever the
  // method or template step has chosen by itself. The returned reference points into the window
  // and dies with it.
  STUserDataController &Make(std::optional<int> methodTag = std::nullopt,
                             std::optional<std::string> pickTemplate = std::nullopt) {
    ZvPlistValue info = ZvPlistValue::dictionary();
    ZvPlistValue step = ZvPlistValue::dictionary();
    step.set("Class", ZvPlistValue::string("STUserDataController"));
    step.set("NibFile", ZvPlistValue::string("UserData"));
    ZvPlistValue method = ZvPlistValue::dictionary();
    method.set("Class", ZvPlistValue::string("STMethodController"));
    method.set("NibFile", ZvPlistValue::string("Method"));
    ZvPlistValue templates = ZvPlistValue::dictionary();
    templates.set("Class", ZvPlistValue::string("STTemplateController"));
    templates.set("NibFile", ZvPlistValue::string("Template"));
    info.set("Panels", ZvPlistValue::array({method, templates, step}));
    auto apply = std::make_unique<STApplyController>();
    // The raw pointer is taken before ownership moves to the window, and is valid only as long as
    // that window lives.
    applyStep = apply.get();
    auto startup = std::make_unique<STViewController>();
    startup->setView({10, 10});
    apply->setView({10, 10});
    window = std::make_unique<STWindowController>(info, std::move(startup), std::move(apply));
    // A pause of one millisecond keeps the test from waiting at the assistant's normal pace.
    window->setPauseForTesting(std::chrono::milliseconds(1));
    window->applicationDidFinishLaunching();
    window->loadPanels();
    // The start page has index 0, so the panels follow as method 1, templates 2 and user data 3,
    // with the apply step last.
    auto *u = dynamic_cast<STUserDataController *>(window->controllers()[3].get());
    EXPECT_TRUE(u);
    // Three calls of next are needed: start page to method, method to templates, templates to user
    // data. Each choice has to be made while its own step is current.
    window->next();
    if (methodTag) dynamic_cast<STMethodController *>(window->currentController())->selectedTag = *methodTag;
    window->next();
    if (auto *t = dynamic_cast<STTemplateController *>(window->currentController()); t && pickTemplate)
      for (size_t i = 0; i < t->templates().size(); ++i)
        if (t->valueForColumn(i, "name") == *pickTemplate) t->selectRow(i);
    window->next();
    EXPECT_EQ(window->currentController(), u);
    return *u;
  }
  // Steps forward from any page until the apply step is current; the next call after that starts
  // applying. The work finishes while the main run loop turns, so the loop is run until applying()
  // is false, for 30 seconds at most.
  void Apply() {
    while (window->currentController() != applyStep) window->next();
    window->next();
    ASSERT_TRUE(ZvRunLoop::main().runUntil([this] { return !window->applying(); }, std::chrono::seconds(30)));
  }
  std::unique_ptr<STWindowController> window;
  STApplyController *applyStep = nullptr;
};

TEST_F(MigrationTest, FreshHomeMergesTheUserDictionaryAndCopiesTheRest) {
  OlderTree();
  // A dictionary with the same file name already exists at the destination, which makes the user
  // dictionary a merge instead of a plain copy.
  std::string existing =
      MakeDictionary(VoFileDefaults::userDictionaries() + "/user.nudic", 2, {{1, u"あめ", u"雨", u"名詞", u"天気"}});
  // The shipped standard template among the built-in templates.
  fs::create_directories(VoFileDefaults::builtInPreferences());
  fs::copy_file(std::string(ZV_SOURCE_DIR) + "/resources/preferences/templates/標準タイプ.npref2",
                VoFileDefaults::builtInPreferences() + "/標準タイプ.npref2");
  // A value different from the template's, so that the 24 found after applying proves that the
  // template was written over it.
  prefs().setInt("cand_fontSize", 12);
  auto &u = Make(1, "標準タイプ");
  EXPECT_EQ(u.prompt(), "kSTR_MigrateZorivane1");
  ASSERT_EQ(u.dictionaries().size(), 2u);
  EXPECT_EQ(u.dictionaries()[0].type, "User Dictionary");  // user dictionaries first
  EXPECT_EQ(u.dictionaries()[1].name, "tech");
  EXPECT_TRUE(u.dictionaries()[1].available);
  u.selectRow(0);
  // The text follows the selected row: a user dictionary with a namesake is announced as existing,
  // an expert dictionary without one as to be copied.
  EXPECT_EQ(u.dictionaryInfo(), "kSTR_UserDictionaryAlreadyExists");
  u.selectRow(1);
  EXPECT_EQ(u.dictionaryInfo(), "kSTR_ExpertDictionaryWillBeDuplicated");
  // The three words after the format stand for dictionaries, key files and romaji tables, in that
  // order.
  EXPECT_EQ(u.information(), "kSTR_UserDataFormat kSTR_DoTranslate kSTR_DoTranslate kSTR_DoTranslate");
  prefs().setValue("dictionary_User", ZvPlistValue::string(P(existing)));
  // Walking through the steps must not record completion; the status is set by applying.
  EXPECT_FALSE(VoPreferences::defaultsForApplication(kSTBundleIdentifier)->valueForKey("setup_status"));
  Apply();
  using F = std::tuple<int, std::u16string, std::u16string, std::u16string>;
  // The existing word keeps its place and the two older words follow it. The tuple leaves out the
  // part of speech, and "空", stored with 4, is not carried over.
  EXPECT_EQ(Words(existing),
            (std::vector<F>{{1, u"あめ", u"雨", u"天気"}, {1, u"かき", u"柿", u"果物"}, {2, u"かき", u"夏季", u""}}));
  // The copy still reports type 3, the type the older dictionary was made with.
  EXPECT_EQ(QDMGetDicType((VoFileDefaults::userDictionaries() + "/tech.nedic").c_str()), 3);
  EXPECT_EQ(Read(VoFileDefaults::userKeySettings() + "/a.nkset"), "keys a");
  EXPECT_EQ(Read(VoFileDefaults::userKeySettings() + "/b.nkset"), "keys b");
  EXPECT_EQ(Read(VoFileDefaults::userRomajiSettings() + "/r.nrset"), "romaji");
  EXPECT_EQ(Str("dictionary_User"), P(existing));  // local destination: no rewrite
  EXPECT_EQ(prefs().intForKey("input_method", -1), 1);
  EXPECT_EQ(prefs().intForKey("cand_fontSize", -1), 24);
  EXPECT_EQ(prefs().intForKey("sousa_delete", -1), 2);
  EXPECT_EQ(VoPreferences::defaultsForApplication(kSTBundleIdentifier)->intForKey("setup_status", 0), 1);
  EXPECT_EQ(applyStep->page(), STApplyController::kLastPage);
}

TEST_F(MigrationTest, CloudDestinationNamesTheCopiesAndOnlyTheFirstKeyFile) {
  OlderTree();
  setCloud();
  std::string local = VoFileDefaults::userDictionaries();
  // These preferences name local paths with the same file names as the older files. With the cloud
  // as destination they must end up naming the cloud copies.
  prefs().setValue("dictionary_User", ZvPlistValue::string(P(local + "/user.nudic")));
  // The entry outside the local folder must survive unchanged and in its position; only the second
  // entry is rewritten.
  prefs().setValue("dictionary_Mount", ZvPlistValue::array({ZvPlistValue::string("/elsewhere/x.nedic"),
                                                            ZvPlistValue::string(P(local + "/tech.nedic"))}));
  // The key files in the order they are copied (the folder's listing order).
  std::vector<std::string> keys;
  // readdir gives no sorted order, so the test cannot assume that a.nkset comes first. It lists
  // the folder itself to learn which file is copied second.
  DIR *dir = opendir(STOlderKeySettings().c_str());
  while (dirent *e = readdir(dir))
    if (std::string(e->d_name).find(".nkset") != std::string::npos) keys.push_back(e->d_name);
  closedir(dir);
  ASSERT_EQ(keys.size(), 2u);
  // The preference names the file copied second: it stays.
  std::string second = P(VoFileDefaults::userKeySettings() + "/" + keys[1]);
  prefs().setValue("sousa_keyAssign", ZvPlistValue::string(second));
  prefs().setValue("romaji_rule", ZvPlistValue::string(P(VoFileDefaults::userRomajiSettings() + "/r.nrset")));
  auto &u = Make();
  EXPECT_TRUE(u.tabIsAvailableAtIndex(1));
  // next() returns true while the step turns to another of its own pages, and false when the step
  // is to be left.
  EXPECT_TRUE(u.next());
  EXPECT_EQ(u.page(), 1);
  // 1 selects the cloud folder; the radio is read when the page is left, so it has to be set
  // before next().
  u.destinationRadio = 1;
  EXPECT_TRUE(u.next());
  EXPECT_EQ(u.page(), 2);
  Apply();
  std::string cloud = VoFileDefaults::iCloudDriveDictionaries();
  EXPECT_TRUE(fs::exists(cloud + "/user.nudic"));
  EXPECT_TRUE(fs::is_directory(VoFileDefaults::iCloudDrivePreferences()));
  EXPECT_EQ(Str("dictionary_User"), P(cloud + "/user.nudic"));
  EXPECT_EQ(Strings(prefs().valueForKey("dictionary_Mount")),
            (std::vector<std::string>{"/elsewhere/x.nedic", P(cloud + "/tech.nedic")}));
  EXPECT_EQ(Str("sousa_keyAssign"), second);
  EXPECT_EQ(Str("romaji_rule"), P(VoFileDefaults::iCloudDriveRomajiSettings() + "/r.nrset"));
  ZvPlistValue domain;
  // The file is read directly, not through prefs(), which shows that the flag has reached the
  // disk.
  ASSERT_TRUE(ZvPlistReadFile(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain), &domain));
  int64_t flag = 0;
  EXPECT_TRUE(domain.get("setup_iclouddrive") && domain.get("setup_iclouddrive")->integerValue(&flag) && flag == 1);
}

// Counterpart of the test above: with a single key file, the one the preference names is also the
// first copied, so the preference is moved to the cloud path.
TEST_F(MigrationTest, TheFirstKeyFileReplacesTheKeyPreference) {
  WriteFile(STOlderKeySettings() + "/only.nkset", "keys");
  setCloud();
  prefs().setValue("sousa_keyAssign", ZvPlistValue::string(P(VoFileDefaults::userKeySettings() + "/only.nkset")));
  auto &u = Make();
  // Without older dictionaries the check box is disabled and its "is not" note is shown, while the
  // key files can still be migrated.
  EXPECT_FALSE(u.dictionaryCheck.enabled);
  EXPECT_FALSE(u.dictionaryIsNotFieldHidden);
  EXPECT_TRUE(u.keyAssignCheck.enabled);
  u.destinationRadio = 1;
  EXPECT_TRUE(u.next());   // page 1: the destination
  EXPECT_FALSE(u.next());  // no dictionaries: the step is left
  Apply();
  EXPECT_EQ(Str("sousa_keyAssign"), P(VoFileDefaults::iCloudDriveKeySettings() + "/only.nkset"));
}

TEST_F(MigrationTest, PagesWithoutCloudAndExpertNamesakes) {
  OlderTree();
  // An expert dictionary is not merged. A namesake at the destination makes the older one
  // unavailable and unchecked.
  MakeDictionary(VoFileDefaults::userDictionaries() + "/tech.nedic", 3);
  auto &u = Make();
  // Without a cloud folder the destination page is unavailable, so going forward jumps from page 0
  // to page 2.
  EXPECT_FALSE(u.tabIsAvailableAtIndex(1));
  window->next();
  EXPECT_EQ(u.page(), 2);
  window->next();  // the last page: the step is left
  EXPECT_EQ(window->currentController(), applyStep);
  window->prev();
  EXPECT_EQ(window->currentController(), &u);
  // Coming back from the apply step reopens the step on its last page; going back from there skips
  // page 1 as well and lands on page 0.
  EXPECT_TRUE(u.prev());
  EXPECT_EQ(u.page(), 0);
  EXPECT_FALSE(u.prev());
  auto tech = std::find_if(u.dictionaries().begin(), u.dictionaries().end(),
                           [](const STDictionaryEntry &e) { return e.name == "tech"; });
  ASSERT_NE(tech, u.dictionaries().end());
  EXPECT_FALSE(tech->available);
  EXPECT_FALSE(tech->check);
  // The distance from the beginning of the list is the row number.
  u.selectRow(static_cast<size_t>(tech - u.dictionaries().begin()));
  EXPECT_EQ(u.dictionaryInfo(), "kSTR_ExpertDictionaryAlreadyExists");
  // Unchecking the user dictionary leaves nothing to migrate among the dictionaries.
  u.changeMigrate(0, false);
  EXPECT_EQ(u.information(), "kSTR_UserDataFormat kSTR_DontTranslate kSTR_DoTranslate kSTR_DoTranslate");
  // Dictionaries off: next on page 0 leaves the step.
  u.dictionaryCheck.on = false;
  EXPECT_FALSE(u.next());
}

TEST_F(MigrationTest, ChangingTheDestinationRebuildsTheList) {
  OlderTree();
  setCloud();
  // The namesake lies only in the cloud folder, so "tech" is checked for the local destination and
  // unchecked for the cloud one.
  MakeDictionary(VoFileDefaults::iCloudDriveDictionaries() + "/tech.nedic", 3);
  auto &u = Make();
  // Looks the entry up by name on each call, since changing the destination rebuilds the list and
  // would invalidate a kept reference. A missing name is reported as a failure and gives false.
  auto checkOf = [&](const char *name) {
    for (const auto &e : u.dictionaries())
      if (e.name == name) return e.check;
    ADD_FAILURE() << name;
    return false;
  };
  EXPECT_TRUE(checkOf("tech"));  // local destination: no namesake
  u.changeMigrate(0, false);     // the user dictionary unchecked
  // The first call goes to the destination page, the second to the dictionary page with the
  // destination left as it was.
  EXPECT_TRUE(u.next());
  EXPECT_TRUE(u.next());  // same destination: marks kept
  EXPECT_FALSE(checkOf("user"));
  EXPECT_TRUE(u.prev());
  u.destinationRadio = 1;
  EXPECT_TRUE(u.next());  // changed: rebuilt, fresh marks against the cloud folder
  EXPECT_TRUE(checkOf("user"));
  EXPECT_FALSE(checkOf("tech"));
  // Entering the step again for the same destination keeps the user's marks.
  u.changeMigrate(0, false);
  u.willSelect();
  EXPECT_FALSE(checkOf("user"));
}

// With no older tree the check box is off limits, its note is visible, and the first next()
// already leaves the step.
TEST_F(MigrationTest, NothingToMigrate) {
  auto &u = Make();
  EXPECT_EQ(u.prompt(), "kSTR_CannotMigrateZorivane1");
  EXPECT_FALSE(u.keyAssignCheck.enabled);
  EXPECT_FALSE(u.keyAssignIsNotFieldHidden);
  EXPECT_FALSE(u.next());
}

}  // namespace
