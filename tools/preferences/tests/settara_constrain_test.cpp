// The character-constraint panel without a screen: the kanji popup, the width outline and
// the class popups.
#include "Settara/SAConstrainPanel.h"
#include "Votra/VoFileDefaults.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>

#include "support/settara_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The outline tests address this table by index path: {0} is a group whose one child is bound to a
// preference, {1} holds three symbols as plain strings, {2} has no children. In the kanji rules,
// the first two items carry a tag and the last two a path; SetUp creates mine.nkrul but not
// none.nkrul.
constexpr const char *kResource = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>kanjiRules</key><array>
 <dict><key>title</key><string>No limit</string><key>tag</key><integer>0</integer></dict>
 <dict><key>title</key><string>Grade 1</string><key>tag</key><integer>1</integer></dict>
 <dict><key>title</key><string>Missing</string><key>path</key><string>$(HOME)/none.nkrul</string></dict>
 <dict><key>title</key><string>Mine</string><key>path</key><string>$(HOME)/mine.nkrul</string></dict>
</array>
<key>fix</key><array>
 <dict><key>name</key><string>Classes</string><key>isGroup</key><true/><key>children</key><array>
  <dict><key>name</key><string>Kana</string><key>prefKey</key><string>constrain_katakana</string>
   <key>defaultValue</key><integer>2</integer>
   <key>choices</key><array><dict><key>title</key><string>none</string><key>value</key><integer>0</integer></dict>
   <dict><key>title</key><string>full</string><key>value</key><integer>1</integer></dict></array></dict>
 </array></dict>
 <dict><key>name</key><string>Brackets</string>
  <key>choices</key><array><dict><key>title</key><string>none</string><key>value</key><integer>0</integer></dict>
   <dict><key>title</key><string>full</string><key>value</key><integer>1</integer></dict>
   <dict><key>title</key><string>half</string><key>value</key><integer>2</integer></dict></array>
  <key>children</key><array><string>(</string><string>)</string><string>[</string></array></dict>
 <dict><key>name</key><string>Empty</string><key>children</key><array/></dict>
</array></dict></plist>
)";

class Constrain : public SettaraHome {
 protected:
  Constrain() : SettaraHome(true) {}
  void SetUp() override {
    SettaraHome::SetUp();
    fs::create_directories(root + "/rules");
    // Expands a dummy path and takes its parent, so the file written below lands exactly where the
    // panel will look for $(HOME)/mine.nkrul.
    home = fs::path(VoFileDefaults::pathByExpandingParameter("$(HOME)/x")).parent_path().string();
    fs::create_directories(home);
    std::ofstream(home + "/mine.nkrul") << "x";
    // Same file name as the one in home but another path, so the popup must keep both. notes.txt
    // has a different extension and must not appear.
    std::ofstream(root + "/rules/mine.nkrul") << "x";
    std::ofstream(root + "/rules/zz.nkrul") << "x";
    std::ofstream(root + "/rules/notes.txt") << "x";
    std::ofstream(root + "/Constrain.plist") << kResource;
  }
  // The resource and the rules folder must be in place before setupItems(), which builds the popup
  // from both. A failed load ends only this helper, not the test that called it.
  void make(SAConstrainPanel &p) {
    ASSERT_TRUE(p.loadResource(root + "/Constrain.plist"));
    p.setKanjiRulesFolder(root + "/rules");
    p.setupItems();
  }
  static std::string str(const char *key) {
    const ZvPlistValue *v = prefs().valueForKey(key);
    return v && v->stringValue() ? *v->stringValue() : "<none>";
  }
  std::string home;
};

TEST_F(Constrain, KanjiPopupAndRuleFiles) {
  SAConstrainPanel p;
  make(p);
  std::vector<std::string> titles;
  for (const auto &i : p.gradeItems()) titles.push_back(i.title);
  // The rule file the table names is listed once; the missing one not at all.
  EXPECT_EQ(titles, (std::vector<std::string>{"No limit", "Grade 1", "Mine", "mine", "zz"}));
  // Index 3 comes from the rules folder and is titled by its file stem; index 2 is the table's
  // "Mine" in home.
  EXPECT_EQ(p.gradeItems()[3].path, root + "/rules/mine.nkrul");
  EXPECT_EQ(p.selectedGrade(), 0u);

  // Item 2 has a path and no tag: the grade becomes 16 and the rule is stored with $(HOME)
  // unexpanded. Item 1 below stores its tag, 1, and leaves the rule key alone.
  p.changeGrade(2);
  EXPECT_EQ(prefs().intForKey("constrain_grade", -1), 16);
  EXPECT_EQ(str("constrain_rule"), "$(HOME)/mine.nkrul");
  p.changeGrade(1);
  EXPECT_EQ(prefs().intForKey("constrain_grade", -1), 1);
  EXPECT_EQ(str("constrain_rule"), "$(HOME)/mine.nkrul");

  // With grade 16 the selection follows constrain_rule, which still names item 2's file.
  prefs().setInt("constrain_grade", 16);
  p.setupItems();
  EXPECT_EQ(p.selectedGrade(), 2u);
  // The grade is still 16, but no item has this path, so the selection falls back to the first
  // item. Grade 7 below matches no tag and ends the same way.
  prefs().setValue("constrain_rule", ZvPlistValue::string(root + "/gone.nkrul"));
  p.setupItems();
  EXPECT_EQ(p.selectedGrade(), 0u);
  prefs().setInt("constrain_grade", 7);
  p.setupItems();
  EXPECT_EQ(p.selectedGrade(), 0u);
}

TEST_F(Constrain, OutlineValuesAndMixedItem) {
  // These two strings give each symbol its value: "(" is only in the full-width list (1), ")" is
  // in neither (0), "[" is in both (2).
  prefs().setValue("constrain_fullWidth", ZvPlistValue::string("(["));
  prefs().setValue("constrain_halfWidth", ZvPlistValue::string("["));
  SAConstrainPanel p;
  make(p);
  EXPECT_EQ(p.numberOfChildren({}), 3u);
  EXPECT_TRUE(p.isGroupRow({0}));
  EXPECT_FALSE(p.isGroupRow({1}));
  EXPECT_EQ(p.itemValue({0, 0}), 2);  // default
  // A group shows its children's common value, here that of its only child.
  EXPECT_EQ(p.itemValue({0}), 2);
  EXPECT_EQ(p.itemValue({1, 0}), 1);
  EXPECT_EQ(p.itemValue({1, 1}), 0);
  EXPECT_EQ(p.itemValue({1, 2}), 2);  // in both: half
  // The children hold 1, 0 and 2, so the group is mixed. The group without children reports the
  // same value.
  EXPECT_EQ(p.itemValue({1}), SAConstrainPanel::kMixed);
  EXPECT_EQ(p.itemValue({2}), SAConstrainPanel::kMixed);
  const auto group = p.choices({1});
  // The mixed entry plus the three choices of the table; a single symbol gets only the three.
  ASSERT_EQ(group.size(), 4u);
  EXPECT_EQ(group[0], (std::pair<std::string, long>{"<複数選択されています>", -1}));
  const auto symbol = p.choices({1, 0});
  ASSERT_EQ(symbol.size(), 3u);
  EXPECT_EQ(symbol[2], (std::pair<std::string, long>{"half", 2}));
  p.setItemValue({1}, SAConstrainPanel::kMixed);  // cannot be chosen
  EXPECT_EQ(p.itemValue({1}), SAConstrainPanel::kMixed);
  // Setting a group writes to its children, so the child's preference key changes.
  p.setItemValue({0}, 1);
  EXPECT_EQ(prefs().intForKey("constrain_katakana", -1), 1);
  EXPECT_EQ(p.itemValue({0}), 1);
}

TEST_F(Constrain, FullWidthOnAGroupIsOneBatch) {
  prefs().setValue("constrain_fullWidth", ZvPlistValue::string(""));
  prefs().setValue("constrain_halfWidth", ZvPlistValue::string("()"));
  int notices = 0, owner = 0;
  ZvNotificationCenter::defaultCenter().addObserver(&owner, kVoPreferencesDidChangeNotification, nullptr,
                                                    [&](const ZvNotification &) { ++notices; });
  // The change is made in another process, so the parent can learn of it only through its
  // notification centre and run loop.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child replaces the preferences state it inherited through fork before the panel uses it.
    VoPreferences::resetForTesting();
    SAConstrainPanel p;
    if (!p.loadResource(root + "/Constrain.plist")) _exit(2);
    p.setupItems();
    p.setItemValue({1}, 1);
    // The exit status carries the result, since a test assertion failing in the child would not
    // reach the parent. _exit also skips the exit handlers copied from the parent.
    _exit(prefs().lastWriteSucceeded() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return notices > 0; }, 3000ms));
  // Keeps the loop running after the first notice; otherwise a second one could arrive uncounted
  // and the check for exactly one would still pass.
  ZvRunLoop::main().runUntil([] { return false; }, 300ms);
  EXPECT_EQ(notices, 1);
  // The observer refers to local variables of this test, so it must be gone before they are.
  ZvNotificationCenter::defaultCenter().removeObserver(&owner);
  const std::string full = str("constrain_fullWidth");
  // Size 3 together with the three finds means each symbol is stored exactly once, in whatever
  // order.
  EXPECT_EQ(full.size(), 3u);
  for (char c : std::string("()[")) EXPECT_NE(full.find(c), std::string::npos) << c;
  EXPECT_EQ(str("constrain_halfWidth"), "");
}

TEST_F(Constrain, PunctuationPopupWritesOnlyItsKey) {
  prefs().setInt("constrain_kigou", 2);
  SAConstrainPanel p;
  make(p);
  p.changeClass("_kutoutenPopUp", 1);
  EXPECT_EQ(prefs().intForKey("constrain_kutouten", -1), 1);
  EXPECT_EQ(prefs().intForKey("constrain_kigou", -1), 2);
  p.changeClass("_kigouPopUp", 0);
  EXPECT_EQ(prefs().intForKey("constrain_kigou", -1), 0);
  // The check box passes 0, but the preference must be stored as a boolean, not as an integer.
  p.change("_addOriginalCheck", 0);
  EXPECT_EQ(prefs().valueForKey("constrain_addOriginal", {}), ZvPlistValue::boolean(false));
}

}  // namespace
