/*
 * The tests write a key assignment to a file, load it into the preferences and check which
 * shortcut the menu and the mode list show for each command. Bindings are tried in order, and the
 * first that can be shown in the current state wins; otherwise the shortcut is empty. The load
 * calls take the resource, and the update calls work out the shortcuts again from the same items
 * after the bindings, preferences or state have changed.
 */
#include "IMK/IMKClient.h"
#include "ModelKeyScript.h"
#include "VoInputMenu.h"
#include "VoKeyAssign.h"
#include "VoPref.h"
#include "keyassign_writer.h"

#include <fstream>

#include <gtest/gtest.h>

namespace {

// File modifier bits of a binding: 1 Shift, 2 Option, 4 Control.
struct Bind {
  uint8_t key, modifiers;
  uint32_t cmd;
};

class InputMenuTest : public modeltest::SessionTest {
 protected:
  // Replaces the key assignment with these bindings (both directions).
  void bindOnly(std::initializer_list<Bind> binds) {
    // The order of the records matters, since the tests rely on an earlier binding being preferred
    // to a later one.
    ZvKeyAssignFile file;
    for (const Bind &b : binds) file.records.push_back({b.key, b.modifiers, 2, 0, b.cmd});
    const std::string path = home + "/test.keys";
    const std::vector<uint8_t> bytes = ZvKeyAssignWrite(file);
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before it is loaded. A failed load ends only this helper, not the test that called it.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(pref->sousaKeyAssign->loadFromFileAtPath(path));
  }
  static ZvPlistValue item(const std::string &title, int64_t command) {
    ZvPlistValue d = ZvPlistValue::dictionary();
    d.set("title", ZvPlistValue::string(title));
    d.set("command", ZvPlistValue::integer(command));
    return d;
  }
  static std::u16string localize(const std::string &key) {
    if (key == "kMenuSeparator") return u"-";
    if (key == "kMenuSupport") return u"Support";
    // Other keys, such as kMenuAbout, get an empty title; their items still appear in the menu.
    return u"";
  }
  // A mode list naming modes and one name no framework knows.
  static ZvPlistValue modeDict(const std::vector<std::string> &names) {
    ZvPlistValue list = ZvPlistValue::dictionary();
    for (const std::string &n : names) {
      ZvPlistValue mode = ZvPlistValue::dictionary();
      // An old value that loading has to overwrite, even for a mode without a binding. The script
      // key below must come through unchanged.
      mode.set(kTSInputModeKeyEquivalentKey, ZvPlistValue::string("stale"));
      mode.set("tsInputModeScriptKey", ZvPlistValue::string("smJapanese"));
      list.set(n, mode);
    }
    ZvPlistValue d = ZvPlistValue::dictionary();
    d.set(kTSInputModeListKey, list);
    return d;
  }
  std::pair<std::string, std::string> equivalentOf(const VoInputMenu &menu, const std::string &name) {
    // Every lookup is dereferenced unchecked, so the name must be in the loaded list and both keys
    // must have been written.
    const ZvPlistValue *mode = menu.modes().get(kTSInputModeListKey)->get(name);
    return {*mode->get(kTSInputModeKeyEquivalentKey)->stringValue(),
            *mode->get(kTSInputModeKeyEquivalentModifiersKey)->stringValue()};
  }
};

TEST_F(InputMenuTest, MenuItemsTitlesSeparatorsAndKeyEquivalents) {
  // The support command is bound first to keypad 0, then to control-k: the menu shows k.
  bindOnly({{0x52, 0, 0x1F21}, {0x28, 4, 0x1F21}, {0x31, 0, 0x1F0A}});
  ZvPlistValue resource = ZvPlistValue::array({item("kMenuSupport", 0x1F21), item("kMenuSeparator", 0x1F21),
                                               item("kMenuAbout", 0x1F0A), item("kMenuSupport", 0x1F1B)});
  VoInputMenu menu;
  menu.loadMenu(&resource, localize, pref, VoInputMenuState{});
  const auto &items = menu.menu();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].title, u"Support");
  EXPECT_EQ(items[0].tag, 0x1F21u);
  EXPECT_EQ(items[0].keyEquivalent, u"k");
  // The menu uses the AppKit masks: Control is bit 18, Shift 17 and Option 19. The file's bits 4,
  // 1 and 2 have another order, so a plain shift would mix up Control and Option.
  EXPECT_EQ(items[0].keyEquivalentModifierMask, 1u << 18);
  EXPECT_TRUE(items[1].separator) << "a title localised to \"-\" is a separator whatever its command";
  EXPECT_TRUE(items[2].keyEquivalent.empty()) << "the space bar never shows in the menu";
  EXPECT_TRUE(items[3].keyEquivalent.empty()) << "an unbound command";

  // Rebinding and updating rewrites the equivalents.
  bindOnly({{0x28, 1, 0x1F21}});
  menu.updateMenu(pref, VoInputMenuState{});
  EXPECT_EQ(menu.menu()[0].keyEquivalent, u"k");
  EXPECT_EQ(menu.menu()[0].keyEquivalentModifierMask, 1u << 17);

  VoInputMenu empty;
  empty.loadMenu(nullptr, localize, pref, VoInputMenuState{});
  EXPECT_TRUE(empty.menu().empty());
}

TEST_F(InputMenuTest, OptionBindingsSkippedInDirectInput) {
  // Option-k comes first and plain j second, so the shortcut shown tells whether the Option
  // binding was passed over.
  bindOnly({{0x28, 2, 0x1F21}, {0x26, 0, 0x1F21}});
  pref->inputOptionKey = 1;
  ZvPlistValue resource = ZvPlistValue::array({item("kMenuSupport", 0x1F21)});
  VoInputMenu menu;
  VoInputMenuState direct{true, 40, 5, 5};
  menu.loadMenu(&resource, localize, pref, direct);
  EXPECT_EQ(menu.menu()[0].keyEquivalent, u"j");
  // Only the last two state values differ from the load, 0 in place of 5. The Option binding
  // counts again and, being first, replaces j.
  menu.updateMenu(pref, VoInputMenuState{true, 40, 0, 0});
  EXPECT_EQ(menu.menu()[0].keyEquivalent, u"k");
  EXPECT_EQ(menu.menu()[0].keyEquivalentModifierMask, 1u << 19);
}

TEST_F(InputMenuTest, ModeListKeyEquivalents) {
  const std::string roman = VoInputModeToTSMInputMode(4), katakana = VoInputModeToTSMInputMode(1);
  // Roman (0x1F05) is bound to Space, then shift-j; katakana to Space only.
  bindOnly({{0x31, 0, 0x1F05}, {0x26, 1, 0x1F05}, {0x31, 0, 0x1F02}, {0x5B, 0, 0x1F02}});
  ZvPlistValue dict = modeDict({roman, katakana, "jp.example.Unknown"});
  VoInputMenu menu;
  menu.loadModes(&dict, pref, VoInputMenuState{});
  EXPECT_EQ(equivalentOf(menu, roman), (std::pair<std::string, std::string>{" ", "0"}));
  EXPECT_EQ(equivalentOf(menu, katakana), (std::pair<std::string, std::string>{" ", "0"}));
  // The name matches no command, so both strings are written empty and "stale" is gone.
  EXPECT_EQ(equivalentOf(menu, "jp.example.Unknown"), (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(*menu.modes().get(kTSInputModeListKey)->get(roman)->get("tsInputModeScriptKey")->stringValue(),
            "smJapanese");

  // With inputSpaceKey 1 in full-width alphanumeric mode the space bar types a space:
  // the next binding shows, or none.
  pref->inputSpaceKey = 1;
  menu.updateModes(pref, VoInputMenuState{true, 40, 2, 2});
  // Mode lists hold modifiers as decimal text with Carbon's values: Shift is 512, not the bit 17
  // used for menu items.
  EXPECT_EQ(equivalentOf(menu, roman), (std::pair<std::string, std::string>{"j", "512"}));
  // Katakana's second binding, key 0x5B, cannot be shown either, so nothing is left.
  EXPECT_EQ(equivalentOf(menu, katakana), (std::pair<std::string, std::string>{"", ""}));
  // In hiragana the space bar is a shortcut again.
  menu.updateModes(pref, VoInputMenuState{true, 40, 0, 0});
  EXPECT_EQ(equivalentOf(menu, roman), (std::pair<std::string, std::string>{" ", "0"}));

  VoInputMenu none;
  none.loadModes(nullptr, pref, VoInputMenuState{});
  // A null resource gives no list at all, not an empty one.
  EXPECT_EQ(none.modes().get(kTSInputModeListKey), nullptr);
}

}  // namespace
