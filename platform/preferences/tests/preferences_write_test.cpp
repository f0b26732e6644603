// Votra: preference writes, batches across processes, templates files, the user-data
// folders and parameterised paths.
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Each test runs on its own temporary tree: home, system root and data folder all point below it
// through environment variables, so no test sees the user's files or another test's.
class PreferencesWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this buffer, so it has to be a writable array and not a
    // literal.
    char pattern[] = "/tmp/zvprefw-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    setenv("ZORIVANE2_HOME", (home + "/home").c_str(), 1);
    setenv("ZORIVANE2_SYSROOT", (home + "/root").c_str(), 1);
    setenv("ZORIVANE2_DATA_DIR", (home + "/data").c_str(), 1);
    // Comes after the variables are set, so that whatever a test creates next finds the temporary
    // folders and nothing kept from the test before.
    VoPreferences::resetForTesting();
  }
  void TearDown() override {
    // Dropped before the folder goes, while the variables still point into it.
    VoPreferences::resetForTesting();
    std::filesystem::remove_all(home);
    unsetenv("ZORIVANE2_HOME");
    unsetenv("ZORIVANE2_SYSROOT");
    unsetenv("ZORIVANE2_DATA_DIR");
    // SetUp doesn't set this one; only the folder test does. Unsetting a variable that isn't set
    // does no harm.
    unsetenv("ZORIVANE2_CLOUD_DIR");
  }
  // Reads the shared preferences' file from disk each time, past the object's own state, so a test
  // can tell what was written from what is only held in memory. A file that can't be read fails
  // the test, but the caller still goes on with a default value.
  ZvPlistValue fileContents() {
    ZvPlistValue v;
    EXPECT_TRUE(ZvPlistReadFile(VoPreferences::sharedPreferences()->path(), &v));
    return v;
  }
  std::string home;
};

TEST_F(PreferencesWriteTest, WritesReachTheFileOutsideABatchAndAtItsEnd) {
  VoPreferences *p = VoPreferences::sharedPreferences();
  p->setInt("a", 3);
  // The conditional keeps a missing key from being dereferenced: the test then fails on the
  // comparison and does not crash.
  EXPECT_EQ(fileContents().get("a") ? *fileContents().get("a") : ZvPlistValue(), ZvPlistValue::integer(3));
  // Batches nest: of two begins, the first endEditing leaves one open and only the second writes
  // the file.
  p->beginEditing();
  p->beginEditing();
  p->setFloat("f", 0.5f);
  // A null value removes the key, so this batch holds one change and one removal.
  p->setValue("a", nullptr);
  p->endEditing();
  EXPECT_EQ(fileContents().get("f"), nullptr);  // still inside the outer batch
  EXPECT_EQ(p->valueForKey("a"), nullptr);      // but the object reads its own writes
  p->endEditing();
  ZvPlistValue file = fileContents();
  EXPECT_EQ(file.get("a"), nullptr);
  ASSERT_NE(file.get("f"), nullptr);
  // 0.5 is exact both as float and as double, so the widened value compares equal.
  EXPECT_EQ(*file.get("f"), ZvPlistValue::real(0.5));
}

TEST_F(PreferencesWriteTest, AWriteKeepsKeysAnotherProcessWroteMeanwhile) {
  VoPreferences *p = VoPreferences::sharedPreferences();
  p->setInt("mine", 1);
  // Plays the other process: takes the current contents, adds a key and replaces the file without
  // telling the object.
  ZvPlistValue other = fileContents();
  other.set("theirs", ZvPlistValue::integer(2));
  ASSERT_TRUE(ZvPlistWriteFile(p->path(), other, ZvPlistFormat::Binary));
  // Must change only its own key in what is on disk now. Writing out the object's older view whole
  // would lose "theirs".
  p->setInt("mine", 5);  // before this process has read their change
  ZvPlistValue file = fileContents();
  EXPECT_EQ(*file.get("theirs"), ZvPlistValue::integer(2));
  EXPECT_EQ(*file.get("mine"), ZvPlistValue::integer(5));
}

TEST_F(PreferencesWriteTest, KeyedValuesUseANullMarkerForAbsentKeys) {
  VoPreferences *p = VoPreferences::sharedPreferences();
  p->setInt("input_method", 1);
  // One key is set and one is absent; the absent one comes back as an explicit null, so that
  // restoring can tell "was not set" from "was not asked for".
  ZvPlistValue kept = p->dictionaryWithValuesForKeys({"input_method", "setup_status"});
  ASSERT_NE(kept.get("setup_status"), nullptr);
  EXPECT_TRUE(kept.get("setup_status")->isNull());
  p->setInt("setup_status", 1);
  p->setInt("input_method", 0);
  // Undoes both changes: input_method goes from 0 back to 1, and the null removes setup_status,
  // which was set only after the copy was taken.
  p->setValuesForKeysWithDictionary(kept);
  EXPECT_EQ(p->intForKey("input_method", 9), 1);
  EXPECT_EQ(p->valueForKey("setup_status"), nullptr);
}

TEST_F(PreferencesWriteTest, SaveLeavesOutIgnoredKeysAndReadReplacesOrMerges) {
  VoPreferences *p = VoPreferences::sharedPreferences();
  p->setInt("input_method", 1);
  p->setBool("learn_tango", false);
  std::string file = home + "/t.npref2";
  // The second argument names the keys to leave out, so the file holds learn_tango but not
  // input_method.
  ASSERT_TRUE(p->saveToURL(file, {"input_method"}));
  ZvPlistValue saved;
  ASSERT_TRUE(ZvPlistReadFile(file, &saved));
  EXPECT_EQ(saved.get("input_method"), nullptr);
  EXPECT_EQ(*saved.get("learn_tango"), ZvPlistValue::boolean(false));
  // The save doesn't create a missing parent folder; it answers false.
  EXPECT_FALSE(p->saveToURL(home + "/missing-folder/t.npref2", {}));

  // A key the saved file doesn't have shows the two ways of reading: false merges and keeps it,
  // true replaces everything and drops it.
  p->setInt("extra", 4);
  ASSERT_TRUE(p->readFromURL(file, false));
  EXPECT_EQ(p->intForKey("extra", 0), 4);
  ASSERT_TRUE(p->readFromURL(file, true));
  EXPECT_EQ(p->valueForKey("extra"), nullptr);
  // Replacing also drops input_method, because the save left it out of the file.
  EXPECT_EQ(p->valueForKey("input_method"), nullptr);
  // The fallback is true, so false can only come from the stored value.
  EXPECT_FALSE(p->boolForKey("learn_tango", true));
  EXPECT_EQ(fileContents().get("extra"), nullptr);

  // An unreadable file changes nothing.
  p->setInt("extra", 4);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // read. Both failing reads ask to replace, the case in which a careless failure would empty the
  // preferences.
  std::ofstream(home + "/bad.npref2") << "not a property list";
  EXPECT_FALSE(p->readFromURL(home + "/bad.npref2", true));
  EXPECT_FALSE(p->readFromURL(home + "/absent.npref2", true));
  EXPECT_EQ(p->intForKey("extra", 0), 4);
}

TEST_F(PreferencesWriteTest, ApplicationDefaultsAreOneFilePerBundleIdentifier) {
  VoPreferences *a = VoPreferences::defaultsForApplication("jp.pellavorni.Zorivane2.Settara");
  ASSERT_NE(a, nullptr);
  // Asking again for the same identifier gives the same object, not a second one on the same file.
  EXPECT_EQ(a, VoPreferences::defaultsForApplication("jp.pellavorni.Zorivane2.Settara"));
  // The identifier becomes a file name, so one that would lead out of the folder gets null.
  EXPECT_EQ(VoPreferences::defaultsForApplication("../x"), nullptr);
  a->setInt("lastEncoding", 4);
  EXPECT_TRUE(std::filesystem::exists(home + "/home/.config/jp.pellavorni.Zorivane2.Settara.plist"));
  EXPECT_EQ(VoPreferences::sharedPreferences()->valueForKey("lastEncoding"), nullptr);
}

TEST_F(PreferencesWriteTest, FiveFoldersPerKind) {
  std::string root = home + "/root", data = home + "/data", user = home + "/home/.local/share/Zorivane2";
  EXPECT_EQ(VoFileDefaults::builtInKeySettings(), data + "/keyassign");
  EXPECT_EQ(VoFileDefaults::builtInRomajiSettings(), data + "/romaji");
  EXPECT_EQ(VoFileDefaults::builtInPreferences(), data + "/preferences");
  EXPECT_EQ(VoFileDefaults::standardPreferences(), root + "/etc/zorivane2/Preferences");
  EXPECT_EQ(VoFileDefaults::standardDictionaries(), root + "/etc/zorivane2/Dictionaries");
  EXPECT_EQ(VoFileDefaults::userPreferences(), user + "/Preferences");
  EXPECT_EQ(VoFileDefaults::sharedKeySettings(), root + "/var/lib/zorivane2/KeySettings");
  // Empty while no cloud folder is set. The same kind of call answers differently after the setenv
  // below, so the variable is read at each call.
  EXPECT_EQ(VoFileDefaults::iCloudDrivePreferences(), "");
  // The trailing slash is deliberate: the expected path has a single one.
  setenv("ZORIVANE2_CLOUD_DIR", (home + "/cloud/").c_str(), 1);
  EXPECT_EQ(VoFileDefaults::iCloudDriveRomajiSettings(), home + "/cloud/Zorivane2/RomajiSettings");
}

TEST_F(PreferencesWriteTest, ParameterisingAndExpandingAreIdempotentInverses) {
  std::string h = home + "/home";
  // One path for each kind of base folder, and one outside them all.
  const std::string cases[] = {
      h + "/.local/share/Zorivane2/KeySettings/k.nkset",
      h + "/notes/r.nrset",
      home + "/data/romaji/x.nrset",
      home + "/root/var/lib/zorivane2/Preferences/p.npref2",
      "/elsewhere/y.nkset",
  };
  for (const std::string &path : cases) {
    std::string p = VoFileDefaults::pathByParameterizing(path);
    // Applying either direction twice must equal applying it once, and expanding must give back
    // the exact path it started from.
    EXPECT_EQ(VoFileDefaults::pathByParameterizing(p), p) << path;
    EXPECT_EQ(VoFileDefaults::pathByExpandingParameter(p), path) << path;
    EXPECT_EQ(VoFileDefaults::pathByExpandingParameter(VoFileDefaults::pathByExpandingParameter(p)), path);
  }
  // The user data folder lies inside the home folder, so both would match; the more specific
  // parameter has to win over $(HOME).
  EXPECT_EQ(VoFileDefaults::pathByParameterizing(h + "/.local/share/Zorivane2/KeySettings/k.nkset"),
            "$(USER_DATA)/KeySettings/k.nkset");
  // Other spellings of one file give one string.
  EXPECT_EQ(VoFileDefaults::pathByParameterizing("~/notes/r.nrset"), "$(HOME)/notes/r.nrset");
  EXPECT_EQ(VoFileDefaults::pathByParameterizing(h + "//notes/./r.nrset"), "$(HOME)/notes/r.nrset");
  EXPECT_EQ(VoFileDefaults::stringByAbbreviatingWithTildeInPath(h + "/notes"), "~/notes");
  // A sibling folder whose name merely begins with the home folder's name is not inside it: the
  // match has to end at a path separator.
  EXPECT_EQ(VoFileDefaults::stringByAbbreviatingWithTildeInPath(h + "x/notes"), h + "x/notes");
  // The last kana splits into its base character and the combining mark U+309A, whose UTF-8 bytes
  // are E3 82 9A.
  EXPECT_EQ(VoFileDefaults::decomposedFileSystemRepresentation("標準タイプ.npref2"),
            "標準タイフ\xE3\x82\x9A.npref2");
}

// A write killed before its rename leaves ".<file>.XXXXXX": a program removes it when it
// first reads its preferences, before any write.
TEST_F(PreferencesWriteTest, FirstReadRemovesWhatACrashedWriteLeft) {
  const std::string file = VoFileDefaults::preferencesFileForDomain("jp.example.leftovers");
  const std::string folder = file.substr(0, file.find_last_of('/')), name = file.substr(file.find_last_of('/') + 1);
  std::filesystem::create_directories(folder);
  // age is an offset in seconds from now, negative for the past; it is set as both access and
  // modification time.
  auto touch = [&](const std::string &entry, time_t age) {
    std::ofstream(folder + "/" + entry) << "x";
    timespec times[2] = {{time(nullptr) + age, 0}, {time(nullptr) + age, 0}};
    utimensat(AT_FDCWD, (folder + "/" + entry).c_str(), times, 0);
  };
  touch("." + name + ".Ab12Z9", -60);  // left by a crash
  touch("." + name + ".Cd34Y8", 60);   // a write of a process started later
  // Constructing the object is enough to trigger the clean-up. Both names fit the pattern, so only
  // their times decide: the one a minute old goes, the one a minute ahead stays.
  VoPreferences prefs("jp.example.leftovers");
  EXPECT_FALSE(std::filesystem::exists(folder + "/." + name + ".Ab12Z9"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/." + name + ".Cd34Y8"));
  EXPECT_FALSE(std::filesystem::exists(file));  // nothing was written
}

}  // namespace
