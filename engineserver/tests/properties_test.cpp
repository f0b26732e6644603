// Preferences to context properties: date-format entries, learning and correction values,
// format lists and kanji rules as the engine receives them.
#include "QELPropertyManager.h"
#include "QELServer.h"
#include "support/server_support.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvPlist.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qel2server::QELPropertyManager;

// A value that holds no dictionary, such as a default ZvPlistValue, stands for a user without
// stored preferences: the file is removed instead of written.
void StorePreferences(const ZvPlistValue &prefs) {
  std::string file = VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain);
  // The result is ignored because the folder usually exists from an earlier call; if it can't be
  // made, the write below fails its assertion.
  mkdir(VoFileDefaults::configHome().c_str(), 0700);
  if (prefs.dictionaryValue() != nullptr)
    ASSERT_TRUE(ZvPlistWriteFile(file, prefs, ZvPlistFormat::XML));
  else
    unlink(file.c_str());
  // Runs after the file has changed, for both branches. A failed ASSERT_TRUE above returns from
  // this helper alone, so the reset is then skipped while the calling test goes on.
  VoPreferences::resetForTesting();
}

class PropertyManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    fake::reset();
  }
  // Removes the preferences file, so values stored by one test don't reach the next.
  void TearDown() override { StorePreferences(ZvPlistValue()); }
};

TEST(DateFormatTest, DisabledAttributeAndSecondSemicolonDecide) {
  // A bare Disabled or an empty value disables the entry. NO in either case enables it; otherwise
  // the value's integer decides, with YES counting as disabled. So "abc" gives 0 and stays
  // enabled, while "1" disables.
  const struct {
    const char *entry;
    bool enabled;
  } cases[] = {
      {"ja_JP;;yyyy/MM/dd", true},
      {"ja_JP@calendar=japanese;;Gy年", true},
      {"ja_JP;Disabled;yyyy", false},
      {"ja_JP;Disabled=NO;yyyy", true},
      {"ja_JP;Disabled=no;yyyy", true},
      {"ja_JP;Disabled=YES;yyyy", false},
      {"ja_JP;Disabled=1;yyyy", false},
      {"ja_JP;Disabled=0;yyyy", true},
      {"ja_JP;Disabled=abc;yyyy", true},  // integer value 0
      {"ja_JP;Disabled=\"NO\";yyyy", true},
      {"ja_JP;Disabled='NO';yyyy", true},
      {"ja_JP; Disabled = NO , Other=x;yyyy", true},
      {"ja_JP;Other=\"a;b\",Disabled=1;yyyy", false},  // the quoted ';' does not end the list
      {"ja_JP;Disabled=N\\O;yyyy", true},              // \O drops both: value "N", integer 0
      {"ja_JP;Disabled=\\1;yyyy", false},              // \1 drops both: empty value
      {"ja_JP;Disabled=\\,;yyyy", true},               // an escaped comma is the value (not empty)
      {"ja_JP;;", false},                              // nothing after the second ';'
      {"ja_JP;Disabled=NO", false},                    // no second ';'
      {"ja_JP", false},
      {";;yyyy", false},  // empty first field
      {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(QELPropertyManager::dateFormatIsEnabled(c.entry), c.enabled) << c.entry;
}

// The columns a row's key doesn't touch show the values without stored preferences: 0x017F,
// 0x0737, 1 and 1. Against these, learn_history 3 clears 0x0020, learn_tango false clears 0x0001
// and hosei_U_O sets 0x8000. An okurigana value of 7 gives the same 1 as no value.
TEST_F(PropertyManagerTest, LearningAndCorrectionValuesFollowTheirKeys) {
  const struct {
    const char *key;
    ZvPlistValue value;
    uint16_t learn, correctType, correctMode, okurigana;
  } cases[] = {
      {"learn_history", ZvPlistValue::integer(3), 0x015F, 0x0737, 1, 1},
      {"learn_history", ZvPlistValue::integer(2), 0x017F, 0x0737, 1, 1},
      {"learn_tango", ZvPlistValue::boolean(false), 0x017E, 0x0737, 1, 1},
      {"input_method", ZvPlistValue::integer(2), 0x017F, 0x0737, 0, 1},
      {"input_method", ZvPlistValue::integer(1), 0x017F, 0x0737, 2, 1},
      {"hosei_U_O", ZvPlistValue::boolean(true), 0x017F, 0x8737, 1, 1},
      {"convert_okurigana", ZvPlistValue::integer(3), 0x017F, 0x0737, 1, 4},
      {"convert_okurigana", ZvPlistValue::integer(7), 0x017F, 0x0737, 1, 1},
  };
  for (const auto &c : cases) {
    // A new dictionary for each row keeps one key stored at a time, so a changed column can be put
    // down to that key.
    ZvPlistValue prefs = ZvPlistValue::dictionary();
    prefs.set(c.key, c.value);
    StorePreferences(prefs);
    QELPropertyManager manager(fake::engine());
    // The checks don't stop at a failure, so one run shows all four columns. Rows that share a key
    // print the same label; the expected values tell them apart.
    EXPECT_EQ(manager.learnFlags(), c.learn) << c.key;
    EXPECT_EQ(manager.autoCorrectType(), c.correctType) << c.key;
    EXPECT_EQ(manager.autoCorrectMode(), c.correctMode) << c.key;
    EXPECT_EQ(manager.okuriganaMode(), c.okurigana) << c.key;
  }
}

// The correction log's folder that cannot be made (a file stands in its place) is named in
// the server's log.
TEST_F(PropertyManagerTest, ACorrectionLogFolderThatCannotBeMadeIsLogged) {
  // A domain of its own keeps this test's file apart from the one StorePreferences manages, which
  // is why the test removes it itself at the end.
  const std::string domain = "jp.pellavorni.Zorivane2.test.logfolder";
  const std::string folder = VoFileDefaults::pathByExpandingParameter("~/Library/Logs/Zorivane2");
  const std::string prefsFile = VoFileDefaults::preferencesFileForDomain(domain);
  ZvPlistValue prefs = ZvPlistValue::dictionary();
  prefs.set("convert_Log", ZvPlistValue::boolean(true));
  mkdir(VoFileDefaults::configHome().c_str(), 0700);
  ASSERT_TRUE(ZvPlistWriteFile(prefsFile, prefs, ZvPlistFormat::XML));
  // A real folder left at this path would keep the stream below from creating its file. The parent
  // must exist too, since a stream makes no folders.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
  // The temporary stream is closed at the end of this statement, so the file is in place before
  // the manager is created.
  std::ofstream(folder) << "not a folder";
  {
    // The capture starts before the manager because the message is logged while the manager is
    // being constructed.
    LogCapture log;
    QELPropertyManager manager(fake::engine(), domain);
    EXPECT_TRUE(log.contains("could not make the folder " + folder));
  }
  // The blocking file must go, or later users of this path would meet the same failure.
  unlink(folder.c_str());
  unlink(prefsFile.c_str());
}

TEST_F(PropertyManagerTest, ContextGetsFormatsSymbolFlagAndKanjiRules) {
  std::string rule = TestRoot() + "/rule.plist";
  ZvPlistValue ruleFile = ZvPlistValue::dictionary();
  ruleFile.set("Base", ZvPlistValue::integer(5));
  ASSERT_TRUE(ZvPlistWriteFile(rule, ruleFile, ZvPlistFormat::XML));
  ZvPlistValue prefs = ZvPlistValue::dictionary();
  // Of these four entries two are sent: the disabled one and the integer are dropped, and the rest
  // are numbered 1 and 2 without gaps.
  prefs.set("convert_dateFormats", ZvPlistValue::array({ZvPlistValue::string("ja;;yyyy"), ZvPlistValue::string("ja;Disabled;M"),
                                                       ZvPlistValue::integer(4), ZvPlistValue::string("en;;d")}));
  // A value of the wrong type adds no time entries, so only "1 0 -" is expected for that list.
  prefs.set("convert_timeFormats", ZvPlistValue::string("not an array"));
  // Turning this off clears bit 0x2 of the symbol flags, hence 0xFFFFFFFD below.
  prefs.set("convert_choonHyphen", ZvPlistValue::boolean(false));
  // The flags read back below are 0x03F3, which is this value with 0x0200 set as well.
  prefs.set("constrain_grade", ZvPlistValue::integer(0x1F3));
  prefs.set("constrain_rule", ZvPlistValue::string(rule));
  StorePreferences(prefs);

  qel2server::QELServer server(fake::engine(), qel2server::QELServerPaths{});
  qel2server::QELContext *context = server.createContext();
  EXPECT_EQ(server.propManager()->kigouFlag(), 0xFFFFFFFDu);
  EXPECT_EQ(server.propManager()->gakunenFlags(), 0x03F3);
  EXPECT_EQ(fake::state().dateFormats, (std::vector<std::string>{"0 0 -", "1 0 -", "0 1 ja;;yyyy", "0 2 en;;d"}));

  // Drops whatever creating the context recorded, so the next check sees this one call. Base 5
  // from the rule file appears in the first record, and the other three carry 0.
  fake::state().kanjiRules.clear();
  server.propManager()->setPropertiesForContext(context, 1, 0);
  EXPECT_EQ(fake::state().kanjiRules, (std::vector<std::string>{"16 5 - -", "32 0 - -", "64 0 - -", "128 0 - -"}));
  // Without this, the four records of the previous call would hide whether this call sends none.
  fake::state().kanjiRules.clear();
  server.propManager()->setPropertiesForContext(context, 2, 0);  // not a main dictionary
  EXPECT_TRUE(fake::state().kanjiRules.empty());
}

// A home that never stored the lists gets the standard template's dates and times; a stored
// list, even an empty one, is the user's.
TEST_F(PropertyManagerTest, UnstoredFormatListsComeFromTheStandardTemplate) {
  std::string data = TestRoot() + "/template-data";
  mkdir(data.c_str(), 0700);
  ZvPlistValue standard;
  ASSERT_TRUE(ZvPlistReadFile(std::string(ZV_SOURCE_DIR) + "/resources/preferences/templates/standard.npref2", &standard));
  // The shipped template is copied into a test folder, and the variable set below points the data
  // directory there. It has to be set before the servers are created.
  ASSERT_TRUE(ZvPlistWriteFile(data + "/standard.npref2", standard, ZvPlistFormat::XML));
  setenv("ZORIVANE2_DATA_DIR", data.c_str(), 1);
  // Both index 0 records come first, then dates under 0 and times under 1, each numbered from 1.
  const std::vector<std::string> fresh{"0 0 -",
                                       "1 0 -",
                                       "0 1 ja_JP@calendar=gregorian;;yyyy/MM/dd",
                                       "0 2 ja_JP@calendar=gregorian;;yyyy'年'MM'月'dd'日（'EEE'）'",
                                       "0 3 ja_JP@calendar=japanese;;Gyy'年'M'月'd'日（'EEE'）'",
                                       "1 1 ja_JP;;HH:mm",
                                       "1 2 ja_JP;;HH'時'mm'分'",
                                       "1 3 ja_JP;;aK'時'm'分'"};
  // Only the date list is stored, and it is empty. The times still come from the template, which
  // shows that each list is decided separately.
  ZvPlistValue stored = ZvPlistValue::dictionary();
  stored.set("convert_dateFormats", ZvPlistValue::array({}));
  const struct {
    ZvPlistValue prefs;
    std::vector<std::string> sent;
  } cases[] = {
      {ZvPlistValue(), fresh},
      {stored, {"0 0 -", "1 0 -", "1 1 ja_JP;;HH:mm", "1 2 ja_JP;;HH'時'mm'分'", "1 3 ja_JP;;aK'時'm'分'"}},
  };
  for (const auto &c : cases) {
    StorePreferences(c.prefs);
    // The fake engine's record outlives each server, so it is emptied before the next case.
    fake::state().dateFormats.clear();
    qel2server::QELServer server(fake::engine(), qel2server::QELServerPaths{});
    server.createContext();
    EXPECT_EQ(fake::state().dateFormats, c.sent);
  }
  // The environment belongs to the whole process, so the variable would otherwise reach later
  // tests.
  unsetenv("ZORIVANE2_DATA_DIR");
}

TEST(KanjiRuleTest, CharactersAreKeptAndAnUnreadableFileIsEmpty) {
  std::string rule = TestRoot() + "/rule2.plist";
  ZvPlistValue file = ZvPlistValue::dictionary();
  file.set("PlusChars", ZvPlistValue::string("亜唖"));
  ASSERT_TRUE(ZvPlistWriteFile(rule, file, ZvPlistFormat::XML));
  auto r = qel2server::QELKanjiRule::initWithContentsOfFile(rule);
  // Fatal, because the next lines index the pointer. The two characters come back as UTF-16 units
  // 0x4E9C and 0x5516, followed by a terminating 0.
  ASSERT_NE(r->plusChars(), nullptr);
  EXPECT_EQ(r->plusChars()[0], 0x4E9C);
  EXPECT_EQ(r->plusChars()[1], 0x5516);
  EXPECT_EQ(r->plusChars()[2], 0);
  // Characters the file doesn't give are a null pointer, not an empty string, so callers must test
  // before indexing.
  EXPECT_EQ(r->minusChars(), nullptr);
  // A missing file still yields a rule object, with base 0 and no characters.
  auto none = qel2server::QELKanjiRule::initWithContentsOfFile(TestRoot() + "/missing.plist");
  EXPECT_EQ(none->base(), 0);
  EXPECT_EQ(none->plusChars(), nullptr);
}

}  // namespace
