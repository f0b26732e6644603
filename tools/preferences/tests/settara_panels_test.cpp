// The form panels without a screen: Caps Lock rules, the layout menu, the symbol outline,
// the last trigger lock, the correction table and the learning switches.
#include "Settara/SAFormPanels.h"
#include "Settara/SAStrings.h"

#include <gtest/gtest.h>

#include "support/settara_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs the form models without any widgets. Tests seed preferences, build a panel, call setupItems
// to load it, and change controls by name. They then compare three things: the value shown,
// whether the control is enabled, and the stored key, which may still be absent. Table data comes
// from small plists made with write.
class FormPanels : public SettaraHome {
 protected:
  FormPanels() : SettaraHome(true) {}
  std::string write(const std::string &name, const std::string &body) {
    const std::string path = root + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the path is returned.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                        << body << "\n</plist>\n";
    return path;
  }
  static std::string str(const std::string &key) {
    const ZvPlistValue *v = prefs().valueForKey(key);
    return v && v->stringValue() ? *v->stringValue() : "<none>";
  }
};

TEST_F(FormPanels, CapsLockDependency) {
  prefs().setInt("input_capslockMode", 1);
  prefs().setInt("input_capslockOption", 0);
  SAInputPanel p;
  // No such file exists, so the test does not depend on a layout index.
  p.setLayoutIndexPath(root + "/none.plist");
  p.setupItems();
  EXPECT_FALSE(p.isEnabled("_capsLockModeCheck"));  // tag 0
  p.change("_capsLockPopUp", 2);
  EXPECT_TRUE(p.isEnabled("_capsLockModeCheck"));
  EXPECT_TRUE(p.isEnabled("_capsLockOptionCheck"));
  // Tags 0 and 8 disable both boxes. Their keys must keep the 1 and 0 stored at the start, so that
  // returning to another tag brings the old choice back.
  p.change("_capsLockPopUp", 8);
  EXPECT_FALSE(p.isEnabled("_capsLockModeCheck"));
  EXPECT_FALSE(p.isEnabled("_capsLockOptionCheck"));
  EXPECT_EQ(prefs().intForKey("input_capslock", -1), 8);
  EXPECT_EQ(prefs().intForKey("input_capslockMode", -1), 1);
  EXPECT_EQ(prefs().intForKey("input_capslockOption", -1), 0);
  p.change("_capsLockPopUp", 1);
  // The option box depends on the mode box: turning the mode off disables the option and leaves
  // its key alone.
  p.change("_capsLockModeCheck", 0);
  EXPECT_TRUE(p.isEnabled("_capsLockModeCheck"));
  EXPECT_FALSE(p.isEnabled("_capsLockOptionCheck"));
  EXPECT_EQ(prefs().intForKey("input_capslockMode", -1), 0);
  EXPECT_EQ(prefs().intForKey("input_capslockOption", -1), 0);
  // Defaults: option on, control key 1, encoding 1.
  for (const char *k : {"input_capslock", "input_capslockMode", "input_capslockOption"}) prefs().removeValueForKey(k);
  // A new panel reads the defaults, as the three keys are now absent.
  SAInputPanel q;
  q.setLayoutIndexPath(root + "/none.plist");
  q.setupItems();
  EXPECT_EQ(q.value("_capsLockOptionCheck"), 1);
  EXPECT_EQ(q.value("_capsLockModeCheck"), 0);
  EXPECT_EQ(q.value("_controlKeyPopUp"), 1);
  EXPECT_EQ(q.value("_encodingPopUp"), 1);
}

TEST_F(FormPanels, LayoutMenuFromIndex) {
  auto entry = [](const char *id, const char *name, const char *langs, bool ascii) {
    return std::string("<dict><key>identifier</key><string>") + id + "</string><key>name</key><string>" + name +
           "</string><key>languages</key><array>" + langs + "</array><key>asciiCapable</key>" +
           (ascii ? "<true/>" : "<false/>") + "</dict>";
  };
  // The menu keeps layouts that are ASCII capable and list "en" at any position, sorted by name.
  // Kana fails on both counts, Greek lacks "en", the one named Arabic is not ASCII capable, and
  // ABC passes with "en" second.
  const std::string path =
      write("index.plist", "<array>" + entry("zv.dvorak", "Dvorak", "<string>en</string>", true) +
                               entry("zv.kana", "Kana", "<string>ja</string>", false) +
                               entry("zv.abc", "ABC", "<string>fr</string><string>en</string>", true) +
                               entry("zv.greek", "Greek", "<string>el</string>", true) +
                               entry("zv.us", "U.S.", "<string>en</string>", true) +
                               entry("zv.nonascii", "Arabic", "<string>en</string>", false) + "</array>");
  SAInputPanel p;
  p.setLayoutIndexPath(path);
  p.setupItems();
  std::vector<std::string> names;
  for (const auto &l : p.layoutMenu()) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ABC", "Dvorak", "U.S."}));
  // The default identifier is not listed: the last item stays selected.
  EXPECT_EQ(p.selectedLayout(), 2u);
  EXPECT_EQ(str("input_keyboardLayout"), "<none>");

  // A stored identifier that is not in the menu selects the first item, unlike a key never set,
  // which ends on the last. Neither case writes the key, so the stored name is kept until the user
  // picks a layout.
  prefs().setValue("input_keyboardLayout", ZvPlistValue::string("zv.removed"));
  p.setupItems();
  EXPECT_EQ(p.selectedLayout(), 0u);
  EXPECT_EQ(str("input_keyboardLayout"), "zv.removed");
  prefs().setValue("input_keyboardLayout", ZvPlistValue::string("zv.dvorak"));
  p.setupItems();
  EXPECT_EQ(p.selectedLayout(), 1u);
  p.changeKeylayout(0);
  EXPECT_EQ(str("input_keyboardLayout"), "zv.abc");
}

TEST_F(FormPanels, ShippedLayoutIndexNamesLoadableLayouts) {
  // The index names layouts by identifier and each file is named after it, so the two have to be
  // changed together.
  const auto layouts = SAReadKeyboardLayoutIndex(std::string(ZV_SOURCE_DIR) + "/resources/keylayouts/index.plist");
  ASSERT_FALSE(layouts.empty());
  for (const auto &l : layouts)
    EXPECT_TRUE(fs::exists(std::string(ZV_SOURCE_DIR) + "/resources/keylayouts/" + l.identifier + ".keylayout"))
        << l.identifier;
}

TEST_F(FormPanels, SymbolOutlineWritesBothKeysInTableOrder) {
  const std::string path = write("kigou.plist",
                                 "<array><array><string>、</string><string>。</string></array>"
                                 "<array><string>（</string><string>）</string><string>！</string></array>"
                                 "<array></array></array>");
  // A symbol's value follows from the two keys: 3 if it is in the half-width string, 2 if in the
  // direct one, 1 if in neither. Here 、 is in both.
  prefs().setValue("input_kigouHalf", ZvPlistValue::string("！、"));
  prefs().setValue("input_kigouHalfDirect", ZvPlistValue::string("、"));
  SACharacterPanel p;
  ASSERT_TRUE(p.loadSymbols(path));
  p.setupItems();
  EXPECT_FALSE(p.outlineEnabled());
  EXPECT_EQ(p.groupName(1), "（ ） ！");
  EXPECT_EQ(p.group(0)[0].value, 2);  // in both keys: direct wins
  EXPECT_EQ(p.group(1)[2].value, 3);
  // 、 has 2 and 。 has 1, so the group has no common value and reports 0. In the next group ！ is 3
  // while the brackets are 1.
  EXPECT_EQ(p.groupValue(0), 0);  // mixed
  EXPECT_EQ(p.groupValue(1), 0);
  EXPECT_EQ(p.groupValue(2), 0);  // empty
  p.change("_kigouPopUp", 3);
  EXPECT_TRUE(p.outlineEnabled());

  // Both keys are rebuilt from the table, so 、, whose value is 2, drops out of the half-width
  // string and stays in the direct one.
  p.setValue(1, std::nullopt, 3);  // the group to half width
  EXPECT_EQ(p.groupValue(1), 3);
  EXPECT_EQ(str("input_kigouHalf"), "（）！");
  EXPECT_EQ(str("input_kigouHalfDirect"), "、");
  // The strings follow the table and not the order of the changes, so 。 comes before the brackets
  // although it was set after them.
  p.setValue(0, 1, 3);
  EXPECT_EQ(str("input_kigouHalf"), "。（）！");
  // 0 only reports a mixed or empty group. It cannot be assigned, so the group stays at 3.
  p.setValue(1, std::nullopt, 0);  // ignored
  EXPECT_EQ(p.groupValue(1), 3);
  p.setValue(0, std::nullopt, 1);
  EXPECT_EQ(str("input_kigouHalf"), "（）！");
  // With no direct symbols left the key holds an empty string and is not removed.
  EXPECT_EQ(str("input_kigouHalfDirect"), "");
}

TEST_F(FormPanels, LastTriggerIsLocked) {
  // Serves only to map control names to their preference keys further down.
  const SAConvertPanel q0;
  SAConvertPanel p;
  p.setupItems();
  for (const auto &c : SAConvertPanel::triggerControls()) EXPECT_FALSE(p.isEnabled(c)) << c;
  p.change("_convertModePopUp", 1);
  // Five of the six triggers are turned off, which leaves kuten as the last one on.
  for (const auto &c : {"_toutenCheck", "_exclamationCheck", "_questionCheck", "_periodCheck", "_commaCheck"})
    p.change(c, 0);
  EXPECT_FALSE(p.isEnabled("_kutenCheck"));
  EXPECT_TRUE(p.isEnabled("_toutenCheck"));
  EXPECT_EQ(p.value("_kutenCheck"), 1);
  // The lock changes only whether the box can be used. It writes no key for the trigger it
  // protects.
  EXPECT_EQ(prefs().valueForKey("convert_triggerKuten"), nullptr);
  p.change("_toutenCheck", 1);
  EXPECT_TRUE(p.isEnabled("_kutenCheck"));
  EXPECT_TRUE(p.isEnabled("_toutenCheck"));
  // Leaving mode 1 disables every trigger, but the stored choices stay for the next time.
  p.change("_convertModePopUp", 2);
  for (const auto &c : SAConvertPanel::triggerControls()) EXPECT_FALSE(p.isEnabled(c)) << c;
  EXPECT_TRUE(prefs().boolForKey("convert_triggerTouten", false));
  // Period follows kuten while never written.
  for (const auto &c : SAConvertPanel::triggerControls())
    for (const auto &sp : q0.specs())
      if (sp.control == c) prefs().removeValueForKey(sp.key);
  prefs().setBool("convert_triggerKuten", false);
  SAConvertPanel q;
  q.setupItems();
  // Only kuten was stored as off. The period box takes over that value, while the comma box keeps
  // its own default of on.
  EXPECT_EQ(q.value("_periodCheck"), 0);
  EXPECT_EQ(q.value("_commaCheck"), 1);
  q.change("_kougoCheck", 0);
  // The expected value is an integer here, while the learning switch further down expects a
  // boolean.
  EXPECT_EQ(prefs().valueForKey("convert_analyzeKougo", {}), ZvPlistValue::integer(0));
  q.change("_smartInlineCheck", 0);
  EXPECT_FALSE(q.isEnabled("_smartInlineOptionPopUp"));
}

TEST_F(FormPanels, CorrectionTableMasksAndGroups) {
  const std::string path = write("HoseiList.plist",
                                 "<array><dict><key>Title</key><string>G1</string><key>Items</key><array>"
                                 "<dict><key>Title</key><string>A</string><key>PrefKey</key><string>hosei_a</string>"
                                 "<key>Mask</key><integer>4096</integer></dict>"
                                 "<dict><key>Title</key><string>B</string><key>PrefKey</key><string>hosei_b</string>"
                                 "</dict>"
                                 "<dict><key>Title</key><string>C</string><key>PrefKey</key><string>hosei_c</string>"
                                 "<key>Mask</key><integer>3</integer></dict>"
                                 "</array></dict><dict><key>Title</key><string>G2</string></dict></array>");
  SAHoseiPanel p;
  ASSERT_TRUE(p.loadList(path));
  // Groups take up rows of their own: G1, A, B, C and G2 make five, and a group without items
  // still gets its row.
  ASSERT_EQ(p.rows().size(), 5u);
  EXPECT_TRUE(p.isGroupRow(0));
  EXPECT_TRUE(p.isGroupRow(4));
  EXPECT_EQ(p.rows()[4].title, "G2");
  // While the key is absent the mask decides: 4096 is 0x1000 and has no bit within 0xFFF, so A
  // starts off. B has no mask and C has 3, so both start on.
  EXPECT_FALSE(p.checkValue(1));  // mask 0x1000, key absent
  EXPECT_TRUE(p.checkValue(2));
  EXPECT_TRUE(p.checkValue(3));
  // Showing a default must not store it.
  EXPECT_EQ(prefs().valueForKey("hosei_a"), nullptr);
  p.changeHosei(1, true);
  EXPECT_TRUE(p.checkValue(1));
  EXPECT_EQ(prefs().valueForKey("hosei_a", {}), ZvPlistValue::boolean(true));
  p.changeHosei(0, true);  // group row: nothing
  p.changeHosei(2, false);
  EXPECT_FALSE(p.checkValue(2));
}

TEST_F(FormPanels, ShippedCorrectionListDefaultsAgreeWithTheKeys) {
  SAHoseiPanel p;
  ASSERT_TRUE(p.loadList(std::string(ZV_SOURCE_DIR) + "/resources/preferences/HoseiList.plist"));
  for (size_t i = 0; i < p.rows().size(); ++i) {
    if (p.isGroupRow(i)) continue;
    const std::string &k = p.rows()[i].prefKey;
    // These three are the shipped switches that start off. A change to a mask in the list has to
    // be matched here.
    const bool off = k == "hosei_ZiDiZuDu" || k == "hosei_choon" || k == "hosei_U_O";
    EXPECT_EQ(p.checkValue(i), !off) << k;
  }
}

TEST_F(FormPanels, LearningSwitches) {
  SALearnPanel p;
  p.setupItems();
  // On without a stored key.
  EXPECT_EQ(p.value("_bunyaCheck"), 1);
  p.change("_bunyaCheck", 0);
  EXPECT_EQ(prefs().valueForKey("learn_bunya", {}), ZvPlistValue::boolean(false));
}

}  // namespace
