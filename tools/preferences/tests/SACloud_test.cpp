// The iCloud Drive panel: the data folder, the upload list, duplicates, the background
// transfer (merge, replace, copy) and the rewrite of path preferences.
#include <fcntl.h>
#include <unistd.h>

#include "SACloudTestSupport.h"
#include "Settara/SACloud.h"
#include "ZvRunLoop.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Drives the controller inside the private home. Alerts are recorded in order and answered at once
// with response, where 0 accepts and 1 declines, so a test must set its answer before the alert
// can appear. The transfer runs in the background, and Wait lets it finish before results are
// checked.
class SACloudTest : public SACloudHome {
 protected:
  void SetUp() override {
    SACloudHome::SetUp();
    // The main loop is fetched here, on the test thread, before the controller exists and can
    // start background work.
    ZvRunLoop::main();
    ZvPlistValue info = ZvPlistValue::dictionary();
    info.set("Identifier", ZvPlistValue::string("Sync"));
    panel = std::make_unique<SASyncController>(info);
    // Shortens the controller's pause to a millisecond to keep the tests quick.
    panel->setPauseForTesting(std::chrono::milliseconds(1));
    panel->onAlert = [this](const SACloudAlert &a, std::function<void(int)> done) {
      alerts.push_back(a);
      if (done) done(response);
    };
  }
  void TearDown() override {
    // The panel goes first, while its folders and variables still exist; its alert callback also
    // uses members of this fixture.
    panel.reset();
    SACloudHome::TearDown();
  }
  void Wait() {
    // Turns the main loop while waiting, so that work posted to it can run. The limit of 20
    // seconds keeps a stuck transfer from hanging the test.
    ASSERT_TRUE(ZvRunLoop::main().runUntil([this] { return !panel->uploadRunning(); }, std::chrono::seconds(20)));
  }
  static std::string Dicts() { return VoFileDefaults::userDictionaries(); }
  static std::string CloudDicts() { return VoFileDefaults::iCloudDriveDictionaries(); }
  // The list after set-up with the named files chosen (group index, file name).
  void Choose(const std::vector<std::pair<size_t, std::string>> &files) {
    for (const auto &[g, name] : files) {
      bool found = false;
      for (size_t gi = 0; gi < panel->uploadItems().size(); ++gi) {
        // The first number of a pair is a fixed group: 0 dictionaries, 1 key settings, 2 romaji
        // settings, 3 preferences. The list leaves out groups whose folder is absent, so the
        // position in it can be lower than that number and the group is found by its name.
        if (panel->uploadItems()[gi].name != panel->groupName(g)) continue;
        for (size_t i = 0; i < panel->uploadItems()[gi].children.size(); ++i)
          if (fs::path(panel->uploadItems()[gi].children[i]->path).filename() == name) {
            panel->changeUpload(gi, i, 1);
            found = true;
          }
      }
      // A file that is not offered fails here under its own name, before an upload could start
      // without it.
      ASSERT_TRUE(found) << name;
    }
  }
  static std::string Read(const std::string &path) { return ReadAll(path); }
  // Reads the set-up mark from the preferences file, so it shows what was really stored. An
  // unreadable file, a missing key and a value that is not an integer all give -1.
  static long SetUpFlag() {
    ZvPlistValue d;
    if (!ZvPlistReadFile(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain), &d)) return -1;
    int64_t v = -1;
    return d.get("setup_iclouddrive") && d.get("setup_iclouddrive")->integerValue(&v) ? static_cast<long>(v) : -1;
  }

  std::unique_ptr<SASyncController> panel;
  std::vector<SACloudAlert> alerts;
  int response = 0;
};

TEST_F(SACloudTest, PanelStateFollowsTheCloudFolder) {
  panel->setupItems();
  EXPECT_TRUE(panel->setupButtonEnabled());
  EXPECT_EQ(panel->statusText(), "kSTR_SyncFolderIsAt");  // the table of this test has no texts
  setCloud(false);
  // Set up again after the variable changes, so the button and the text are worked out anew.
  panel->setupItems();
  EXPECT_FALSE(panel->setupButtonEnabled());
  EXPECT_EQ(panel->statusText(), "kSTR_iCloudDriveIsNotAvailable");
  std::optional<SACloudError> error;
  // Creating the folder without a cloud must fail by itself and give the same reason as the status
  // text.
  EXPECT_FALSE(panel->createICloudDriveDataFolder(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->failureReason, "kSTR_iCloudDriveIsNotAvailable");
}

TEST_F(SACloudTest, DataFolderIsMadeFoundOrRefused) {
  std::string data = VoFileDefaults::iCloudDriveDataURL();
  // Fresh: made on the side and moved in whole.
  std::optional<SACloudError> error;
  ASSERT_TRUE(panel->createICloudDriveDataFolder(&error));
  EXPECT_EQ(panel->uploadMessage(), "kSTR_SetupComplete");
  for (const char *sub : {"Dictionaries", "KeySettings", "RomajiSettings", "Preferences"})
    EXPECT_TRUE(fs::is_directory(data + "/" + sub)) << sub;
  // Exactly one entry in the cloud folder shows that the folder made on the side was moved and not
  // left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/cloud"), fs::directory_iterator()), 1);
  // Existing with a subfolder missing.
  fs::remove(data + "/RomajiSettings");
  // A second run fills in the missing subfolder but reports the set-up as already done.
  ASSERT_TRUE(panel->createICloudDriveDataFolder(&error));
  EXPECT_EQ(panel->uploadMessage(), "kSTR_SetupAlreadyDone");
  EXPECT_TRUE(fs::is_directory(data + "/RomajiSettings"));
  // A file at the address.
  fs::remove_all(data);
  WriteFile(data, "x");
  // A plain file in the way is an error: one alert appears, the sheet stays closed and the file is
  // left as it was.
  panel->setupICloudDrive();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].messageText, "kSTR_SetupError");
  EXPECT_EQ(alerts[0].informativeText, "kSTR_SetupErrorNotDirectory");
  EXPECT_FALSE(panel->uploadSheetShown());
  EXPECT_TRUE(fs::is_regular_file(data));
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/cloud"), fs::directory_iterator()), 1);
}

// Covers which files are offered and how a group's mark follows its children: 0 for none, 1 for
// all and -1 for some.
TEST_F(SACloudTest, UploadListGroupsAndCheckStates) {
  MakeDictionary(Dicts() + "/a.nudic", 2);
  MakeDictionary(Dicts() + "/b.nedic", 3);
  // Neither the upper-case extension nor the symbolic link below is offered, although the link
  // points to a dictionary that is.
  WriteFile(Dicts() + "/c.NUDIC", "upper case");
  WriteFile(Dicts() + "/notes.txt", "other");
  fs::create_symlink(Dicts() + "/a.nudic", Dicts() + "/link.nudic");
  fs::create_directories(VoFileDefaults::userKeySettings());  // empty: a row without files
  panel->setupICloudDrive();
  ASSERT_TRUE(panel->uploadSheetShown());
  // This refers to the panel's own list, so the later checks see each change without fetching it
  // again.
  const auto &items = panel->uploadItems();
  ASSERT_EQ(items.size(), 2u);  // no romaji or preference folder: no rows
  EXPECT_EQ(items[0].name, "Dictionaries");
  ASSERT_EQ(items[0].children.size(), 2u);
  for (const auto &c : items[0].children) {
    std::string name = fs::path(c->path).filename();
    EXPECT_TRUE(name == "a.nudic" || name == "b.nedic") << name;
    // The shown name is the file name with a localized suffix; without tables the suffix is its
    // key, which gives "a.nudickSTR_UserDictionarySuffix".
    EXPECT_EQ(c->name, name == "a.nudic" ? "a.nudickSTR_UserDictionarySuffix" : "b.nedickSTR_ExptDictionarySuffix");
  }
  EXPECT_EQ(items[1].name, "KeySettings");
  EXPECT_TRUE(items[1].children.empty());
  EXPECT_FALSE(panel->uploadEnabled());
  panel->changeUpload(0, 0, 1);
  // One of two children is chosen, which puts the group in the mixed state.
  EXPECT_EQ(items[0].upload, -1);
  EXPECT_TRUE(panel->uploadEnabled());
  panel->changeUpload(0, 1, 5);  // any non-zero value is 1
  EXPECT_EQ(items[0].upload, 1);
  EXPECT_EQ(items[0].children[1]->upload, 1);
  // Without a child index the change applies to the whole group.
  panel->changeUpload(0, std::nullopt, 0);
  EXPECT_EQ(items[0].children[0]->upload, 0);
  EXPECT_EQ(items[0].children[1]->upload, 0);
  EXPECT_FALSE(panel->uploadEnabled());
  // Cancelling the sheet does not mark the set-up.
  panel->cancelUpload();
  EXPECT_EQ(SetUpFlag(), -1);
}

// The user dictionary the engine uses by default is offered in either home: a fresh one names
// it user.nudic; one made before keeps its user.dic (nothing renamed), which is offered too,
// while another file of that extension is not.
TEST_F(SACloudTest, DefaultUserDictionaryIsOfferedInAFreshAndAnEarlierHome) {
  struct Case {
    std::vector<std::string> files;  // made before the set-up
    std::string userDictionary;      // the default
    std::vector<std::string> offered;
  } cases[] = {
      {{}, "user.nudic", {"user.nudic"}},
      {{"user.dic", "old.dic"}, "user.dic", {"user.dic"}},
  };
  for (const Case &c : cases) {
    // The same panel serves both rounds, so the folder is emptied to keep files of the first out
    // of the second.
    fs::remove_all(Dicts());
    fs::create_directories(Dicts());
    for (const std::string &f : c.files) MakeDictionary(Dicts() + "/" + f, 2);
    // The default depends on what is on disk: with user.dic present it is that file, and in an
    // empty folder it is user.nudic. It is therefore checked before the fresh round creates its
    // dictionary.
    ASSERT_EQ(VoFileDefaults::defaultUserDictionary(), Dicts() + "/" + c.userDictionary);
    if (c.files.empty()) MakeDictionary(VoFileDefaults::defaultUserDictionary(), 2);  // as the engine does
    panel->setupICloudDrive();
    ASSERT_TRUE(panel->uploadSheetShown());
    ASSERT_FALSE(panel->uploadItems().empty());
    std::vector<std::string> offered;
    for (const auto &f : panel->uploadItems()[0].children) offered.push_back(fs::path(f->path).filename());
    EXPECT_EQ(offered, c.offered) << c.userDictionary;
    EXPECT_FALSE(fs::exists(Dicts() + "/user.nudic") && !c.files.empty()) << "an earlier home got a second one";
    // Closes the sheet before the next round opens it again.
    panel->cancelUpload();
  }
}

TEST_F(SACloudTest, DuplicatesSkippedWithApplyToAllUploadNothing) {
  WriteFile(VoFileDefaults::userKeySettings() + "/a.nkset", "local a");
  WriteFile(VoFileDefaults::userKeySettings() + "/b.nkset", "local b");
  WriteFile(VoFileDefaults::iCloudDriveKeySettings() + "/a.nkset", "cloud a");
  WriteFile(VoFileDefaults::iCloudDriveKeySettings() + "/b.nkset", "cloud b");
  panel->setupICloudDrive();
  Choose({{1, "a.nkset"}, {1, "b.nkset"}});
  panel->upload();
  // The mark is written as soon as the upload starts, before the question about duplicates is
  // answered.
  EXPECT_EQ(SetUpFlag(), 1);
  ASSERT_TRUE(panel->duplicateSheetShown());
  // Two files clash, so the choice for all of them is offered; with a single clash it is hidden.
  EXPECT_FALSE(panel->applyAllHidden());
  panel->setApplyAll(true);
  // With apply-to-all set, one skip answers for both files and closes the sheet.
  panel->duplicateSkip();
  EXPECT_FALSE(panel->duplicateSheetShown());
  Wait();
  EXPECT_EQ(Read(VoFileDefaults::iCloudDriveKeySettings() + "/a.nkset"), "cloud a");
  EXPECT_EQ(Read(VoFileDefaults::iCloudDriveKeySettings() + "/b.nkset"), "cloud b");
  // Nothing is left to transfer, so the progress range is empty, yet the run still ends with the
  // completion alert.
  EXPECT_EQ(panel->progressMaxValue(), 0);
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back().messageText, "kSTR_UploadCompleteTitle");
}

TEST_F(SACloudTest, DuplicateCancelUploadsNothingButMarksTheSetUp) {
  WriteFile(VoFileDefaults::userRomajiSettings() + "/r.nrset", "local");
  WriteFile(VoFileDefaults::userRomajiSettings() + "/s.nrset", "new");
  WriteFile(VoFileDefaults::iCloudDriveRomajiSettings() + "/r.nrset", "cloud");
  panel->setupICloudDrive();
  // Only r.nrset exists in the cloud; s.nrset is new and would cause no question by itself.
  Choose({{2, "r.nrset"}, {2, "s.nrset"}});
  panel->upload();
  ASSERT_TRUE(panel->duplicateSheetShown());
  EXPECT_TRUE(panel->applyAllHidden());
  EXPECT_EQ(panel->duplicateMessage(), "kSTR_DuplicateFilesAlert r.nrset");
  panel->duplicateCancel();
  // Cancelling starts no transfer, so there is nothing to wait for.
  EXPECT_FALSE(panel->uploadRunning());
  // The cancel covers the whole upload, including the file that had no duplicate.
  EXPECT_FALSE(fs::exists(VoFileDefaults::iCloudDriveRomajiSettings() + "/s.nrset"));
  EXPECT_EQ(SetUpFlag(), 1);
}

// Sends three files through the three ways of transfer: a user dictionary merged word by word, an
// expert dictionary that replaces the cloud file, and a template without a counterpart that is
// copied.
TEST_F(SACloudTest, UserDictionaryMergesExpertIsReplacedNewFilesAreCopied) {
  std::string local = MakeDictionary(Dicts() + "/user.nudic", 2,
                                     {{1, u"かき", u"柿", u"名詞", u"果物"},
                                      {2, u"かき", u"夏季", u"名詞", u""},
                                      {4, u"そら", u"空", u"名詞", u""}});
  std::string cloud = MakeDictionary(CloudDicts() + "/user.nudic", 2, {{1, u"あめ", u"雨", u"名詞", u"天気"}});
  MakeDictionary(Dicts() + "/exp.nedic", 3);
  WriteFile(CloudDicts() + "/exp.nedic", "old cloud file");
  WriteFile(VoFileDefaults::userPreferences() + "/t.npref2", "template");
  panel->setupICloudDrive();
  Choose({{0, "user.nudic"}, {0, "exp.nedic"}, {3, "t.npref2"}});
  panel->upload();
  ASSERT_TRUE(panel->duplicateSheetShown());
  panel->setApplyAll(true);
  panel->duplicateOverwrite();
  Wait();
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back().messageText, "kSTR_UploadCompleteTitle");
  using W = std::tuple<int, std::u16string, std::u16string, std::u16string>;
  auto words = Words(cloud);
  // Sorted by type first and then by reading, so the comparison does not depend on the
  // dictionary's own order.
  std::sort(words.begin(), words.end());
  // Three words and not four: the cloud's own word stays, the local words of types 1 and 2 are
  // added, and the one of type 4 is left out.
  std::vector<W> expected = {{1, u"あめ", u"雨", u"天気"}, {1, u"かき", u"柿", u"果物"}, {2, u"かき", u"夏季", u""}};
  EXPECT_EQ(words, expected);
  EXPECT_EQ(Read(CloudDicts() + "/exp.nedic"), Read(Dicts() + "/exp.nedic"));
  // The cloud file began as plain text, so a dictionary type here proves that it was replaced.
  EXPECT_EQ(QDMGetDicType((CloudDicts() + "/exp.nedic").c_str()), 3);
  EXPECT_EQ(Read(VoFileDefaults::iCloudDrivePreferences() + "/t.npref2"), "template");
  // Progress counts files and not words: one merged, one replaced and one copied.
  EXPECT_EQ(panel->progressValue(), 3);
  // Uploading copies; the local dictionary stays in place.
  EXPECT_TRUE(fs::exists(local));
  // The replace and the copy shared one replacement folder, which is gone.
  std::string replacements = VoFileDefaults::homePath() + "/.cache/Zorivane2/TemporaryItems";
  EXPECT_TRUE(fs::is_directory(replacements));
  EXPECT_TRUE(fs::is_empty(replacements));
}

// Element 0 of the reading index starts with key 01 00.. and is followed by the end mark.
void DamageIndex(const std::string &path) {
  std::string bytes = ReadAll(path);
  // The length is given because the literal contains zeros; without it the string would end after
  // the first byte.
  std::string pattern = std::string("\x01\0\0\0\0\0\0\0", 8);
  for (size_t at = bytes.find(pattern); at != std::string::npos; at = bytes.find(pattern, at + 1)) {
    // An element takes 20 bytes and the end mark the next 8, so 28 bytes must remain. A match
    // without the mark behind it is a chance hit elsewhere in the file.
    if (at + 28 > bytes.size() || bytes.compare(at + 20, 8, std::string(8, '\xFF')) != 0) continue;
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Adding 7 to a byte changes it even when it wraps: 1 becomes 8, and 250 becomes 1.
    unsigned char records = static_cast<unsigned char>(bytes[at + 19]) + 7;
    // Overwrites a single byte in place, so the file keeps its length and the rest of its content.
    ASSERT_EQ(pwrite(fd, &records, 1, static_cast<off_t>(at + 19)), 1);
    close(fd);
    return;
  }
  FAIL() << "no index element found";
}

TEST_F(SACloudTest, DamagedDestinationIsLeftAloneAndTheUploadGoesOn) {
  MakeDictionary(Dicts() + "/user.nudic", 2, {{1, u"かき", u"柿", u"名詞", u""}});
  std::string cloud = MakeDictionary(CloudDicts() + "/user.nudic", 2, {{1, u"あめ", u"雨", u"名詞", u""}});
  DamageIndex(cloud);
  QDictionary *d = QDMOpenDictionary(cloud.c_str());
  ASSERT_NE(d, nullptr);
  // Confirms that the dictionary still opens but fails the index check, which is the case the
  // merge has to refuse.
  ASSERT_NE(QDMCheckIndex(d), 0);
  QDMCloseDictionary(d);
  // Taken after the dictionary is closed, so the later comparison covers the transfer alone.
  std::string before = Read(cloud);
  WriteFile(VoFileDefaults::userKeySettings() + "/k.nkset", "keys");
  panel->setupICloudDrive();
  Choose({{0, "user.nudic"}, {1, "k.nkset"}});
  panel->upload();
  panel->duplicateOverwrite();
  Wait();
  // Byte for byte the same: the refused merge wrote nothing into the damaged file.
  EXPECT_EQ(Read(cloud), before);
  EXPECT_EQ(Read(VoFileDefaults::iCloudDriveKeySettings() + "/k.nkset"), "keys");
  ASSERT_FALSE(alerts.empty());
  // A refused merge is no error for the upload as a whole, which goes on to the key settings and
  // reports completion.
  EXPECT_EQ(alerts.back().messageText, "kSTR_UploadCompleteTitle");
}

TEST_F(SACloudTest, AcceptingTheSwitchRewritesPathPreferencesInPlace) {
  std::string u = MakeDictionary(Dicts() + "/user.nudic", 2);
  std::string e1 = MakeDictionary(Dicts() + "/e1.nedic", 3), e2 = MakeDictionary(Dicts() + "/e2.nedic", 3);
  WriteFile(VoFileDefaults::userKeySettings() + "/k.nkset", "keys");
  std::string other = root + "/other.nedic";
  // The cloud copy of e2 is already in the mount list before the switch, which makes e2 the
  // special case among the mounted files.
  std::string cloudE2 = P(CloudDicts() + "/e2.nedic");
  prefs().setValue("dictionary_User", ZvPlistValue::string(P(u)));
  prefs().setValue("dictionary_Mount", ZvPlistValue::array({ZvPlistValue::string(other), ZvPlistValue::string(P(e1)),
                                                            ZvPlistValue::string(P(e2)), ZvPlistValue::string(cloudE2)}));
  prefs().setValue("dictionary_Option2", ZvPlistValue::string(P(e1)));
  prefs().setValue("sousa_keyAssign", ZvPlistValue::string(P(VoFileDefaults::userKeySettings() + "/k.nkset")));
  panel->setupICloudDrive();
  Choose({{0, "user.nudic"}, {0, "e1.nedic"}, {0, "e2.nedic"}});
  panel->upload();
  Wait();
  ASSERT_GE(alerts.size(), 2u);
  // The question about the preferences is the last alert but one; the final alert follows it.
  const SACloudAlert &ask = alerts[alerts.size() - 2];
  EXPECT_EQ(ask.messageText, "kSTR_SetupChangePreferences");
  EXPECT_EQ(ask.informativeText, "kSTR_UserDictionary\nkSTR_ExptDictionary");  // the key file was not chosen
  // The default response of 0 accepted the switch, so the user dictionary now points to its cloud
  // copy.
  EXPECT_EQ(*prefs().valueForKey("dictionary_User")->stringValue(), P(CloudDicts() + "/user.nudic"));
  // The order stays the same. The foreign path is untouched and e1 moves to the cloud, but e2
  // keeps its local path, because rewriting it would list the cloud file twice.
  EXPECT_EQ(Strings(prefs().valueForKey("dictionary_Mount")),
            (std::vector<std::string>{other, P(CloudDicts() + "/e1.nedic"), P(e2), cloudE2}));
  EXPECT_EQ(*prefs().valueForKey("dictionary_Option2")->stringValue(), P(CloudDicts() + "/e1.nedic"));
  // The key settings file was not uploaded, so its preference must still point to the local one.
  EXPECT_EQ(*prefs().valueForKey("sousa_keyAssign")->stringValue(), P(VoFileDefaults::userKeySettings() + "/k.nkset"));
}

TEST_F(SACloudTest, DecliningTheSwitchKeepsThePreferences) {
  std::string u = MakeDictionary(Dicts() + "/user.nudic", 2);
  prefs().setValue("dictionary_User", ZvPlistValue::string(P(u)));
  // Set before the upload, because alerts are answered the moment they appear.
  response = 1;
  panel->setupICloudDrive();
  Choose({{0, "user.nudic"}});
  panel->upload();
  Wait();
  EXPECT_EQ(*prefs().valueForKey("dictionary_User")->stringValue(), P(u));
  // Declining affects only the preference; the file itself has been uploaded.
  EXPECT_TRUE(fs::exists(CloudDicts() + "/user.nudic"));
}

TEST_F(SACloudTest, AFailedCopyStopsTheUploadWithItsError) {
  WriteFile(VoFileDefaults::userKeySettings() + "/k.nkset", "keys");
  WriteFile(VoFileDefaults::userRomajiSettings() + "/r.nrset", "romaji");
  panel->setupICloudDrive();
  Choose({{1, "k.nkset"}, {2, "r.nrset"}});
  // The folder is swapped for a plain file only after the set-up, which has prepared the cloud
  // folders, so that the failure happens in the copy itself.
  fs::remove_all(VoFileDefaults::iCloudDriveKeySettings());
  WriteFile(VoFileDefaults::iCloudDriveKeySettings(), "not a folder");
  panel->upload();
  Wait();
  ASSERT_FALSE(alerts.empty());
  EXPECT_NE(alerts.back().messageText, "kSTR_UploadCompleteTitle");
  EXPECT_FALSE(panel->error());  // shown and cleared
  // Key settings come before romaji settings, so the failure of the first file keeps the second
  // from being copied.
  EXPECT_FALSE(fs::exists(VoFileDefaults::iCloudDriveRomajiSettings() + "/r.nrset"));
}

}  // namespace
