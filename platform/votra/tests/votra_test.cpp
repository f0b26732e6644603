// Votra: file locations, preference domains, keyboard layouts (checked against xkb-data).
#include "Votra/VoFileDefaults.h"
#include "Votra/VoKeylayout.h"
#include "Votra/VoPreferences.h"
#include "ZvRunLoop.h"
#include "VoCharClass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#if ZV_HAVE_XKBCOMMON
#include <xkbcommon/xkbcommon.h>
#endif

namespace {

using namespace std::chrono_literals;

// Gives each test its own home directory under /tmp and checks path expansion, typed preference
// reads, change notices between processes and key translation against it. SetUp points the
// environment at that directory before it resets the preferences, so objects made afterwards work
// from the new home; TearDown undoes this in turn. The tests share no files, but the environment
// and the shared preferences belong to the whole process. Where xkbcommon is available, two of the
// layouts are also compared key by key with the xkb data.
class VotraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place; a string literal could not be
    // passed here.
    char pattern[] = "/tmp/zvvotra-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    setenv("ZORIVANE2_HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", "/elsewhere", 1);  // not read while a test home is set
    setenv("ZORIVANE2_DATA_DIR", (std::string(ZV_BINARY_DIR) + "/share/zorivane2").c_str(), 1);
    VoPreferences::resetForTesting();
  }
  void TearDown() override {
    // Reset while the variables and the directory are still there, so that no preferences object
    // from this test carries over to the next.
    VoPreferences::resetForTesting();
    std::filesystem::remove_all(home);
    unsetenv("ZORIVANE2_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("ZORIVANE2_DATA_DIR");
  }
  std::string home;
};

TEST_F(VotraTest, FoldersFollowTheXdgConventionsUnderTheTestHome) {
  EXPECT_EQ(VoFileDefaults::homePath(), home);
  EXPECT_EQ(VoFileDefaults::configHome(), home + "/.config");
  EXPECT_EQ(VoFileDefaults::userDataPath(), home + "/.local/share/Zorivane2");
  EXPECT_EQ(VoFileDefaults::userRomajiSettings(), home + "/.local/share/Zorivane2/RomajiSettings");
  EXPECT_EQ(VoFileDefaults::preferencesFileForDomain("jp.example"), home + "/.config/jp.example.plist");
  // A domain that would climb out of the config folder gets an empty path.
  EXPECT_EQ(VoFileDefaults::preferencesFileForDomain("../x"), "");
  EXPECT_EQ(VoFileDefaults::iCloudDriveDictionaries(), "");
  // The last four rows are refusals: an unknown variable, an unclosed parenthesis, a relative path
  // and an empty text all expand to the empty string.
  struct Case {
    std::string parameterised, expanded;
  } cases[] = {
      {"~/a.nrset", home + "/a.nrset"},
      {"$(HOME)/a", home + "/a"},
      {"$(USER_DATA)/KeySettings/k.nkset", home + "/.local/share/Zorivane2/KeySettings/k.nkset"},
      {"$(STANDARD_DATA)/romaji/standard.nrset", std::string(ZV_BINARY_DIR) + "/share/zorivane2/romaji/standard.nrset"},
      {"/abs/path", "/abs/path"},
      {"$(NOWHERE)/a", ""},
      {"$(HOME", ""},
      {"relative", ""},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(VoFileDefaults::pathByExpandingParameter(c.parameterised), c.expanded) << c.parameterised;
  // The user data folder lies inside the home, so both variables would fit; the more specific one
  // has to win.
  EXPECT_EQ(VoFileDefaults::pathByParameterizing(home + "/.local/share/Zorivane2/x"), "$(USER_DATA)/x");
  EXPECT_EQ(VoFileDefaults::pathByParameterizing(home + "/x"), "$(HOME)/x");
  EXPECT_EQ(VoFileDefaults::pathByParameterizing("/other/x"), "/other/x");
  EXPECT_EQ(VoFileDefaults::pathByParameterizing("relative"), "");
}

TEST_F(VotraTest, PreferencesReadTypedValuesWithDefaults) {
  std::filesystem::create_directories(home + "/.config");
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("i", ZvPlistValue::integer(300));
  d.set("b", ZvPlistValue::boolean(false));
  d.set("r", ZvPlistValue::real(2.5));
  d.set("s", ZvPlistValue::string("12"));
  d.set("yes", ZvPlistValue::string("YES"));
  d.set("text", ZvPlistValue::string("abc"));
  // The file is written before the first sharedPreferences call of the test, so the values are
  // there whenever the object loads them.
  ASSERT_TRUE(ZvPlistWriteFile(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain), d,
                               ZvPlistFormat::XML));
  VoPreferences *p = VoPreferences::sharedPreferences();
  EXPECT_EQ(p->intForKey("i", 0), 300);
  // The real 2.5 read as an integer gives 2; floatForKey below still sees the fraction.
  EXPECT_EQ(p->intForKey("r", 0), 2);
  // A string holding a number is converted, while "abc" in the next line holds none and yields the
  // caller's default 7, not 0.
  EXPECT_EQ(p->intForKey("s", 0), 12);
  EXPECT_EQ(p->intForKey("text", 7), 7);
  EXPECT_EQ(p->intForKey("missing", 9), 9);
  EXPECT_FALSE(p->boolForKey("b", true));
  EXPECT_TRUE(p->boolForKey("yes", false));
  EXPECT_TRUE(p->boolForKey("missing", true));
  EXPECT_DOUBLE_EQ(p->floatForKey("r", 0), 2.5);
  EXPECT_EQ(*p->valueForKey("text")->stringValue(), "abc");
  // The form without a default answers null for a missing key, so callers must test the pointer;
  // the form with a default answers a value that can be used directly.
  EXPECT_EQ(p->valueForKey("missing"), nullptr);
  EXPECT_EQ(*p->valueForKey("missing", ZvPlistValue::string("d")).stringValue(), "d");
  // A second object on the domain reads the same values.
  VoPreferences other;
  EXPECT_EQ(other.intForKey("i", 0), 300);
}

TEST_F(VotraTest, AChangeByAnotherProcessIsPostedOnce) {
  // Created before the fork, so the child inherits the path and the parent is already observing
  // when the file changes.
  VoPreferences *shared = VoPreferences::sharedPreferences();
  VoPreferences quiet;
  // Same domain as the shared object, but it no longer watches the file, so one change must
  // produce one notice, not two.
  quiet.stopObservingOtherProcesses();
  std::vector<const void *> senders;
  // Only its address matters: it identifies the observer when it is added and again when it is
  // removed.
  int owner = 0;
  ZvNotificationCenter::defaultCenter().addObserver(&owner, kVoPreferencesDidChangeNotification, nullptr,
                                                    [&](const ZvNotification &n) { senders.push_back(n.object); });
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ZvPlistValue d = ZvPlistValue::dictionary();
    d.set("k", ZvPlistValue::integer(5));
    // _exit leaves the child without running the exit handlers and static destructors it inherited
    // from the test process.
    _exit(ZvPlistWriteFile(shared->path(), d, ZvPlistFormat::Binary) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return !senders.empty(); }, 2000ms));
  // Keeps the loop running for another 100 ms after the first notice, so that a second one would
  // arrive and break the count of 1.
  ZvRunLoop::main().runUntil([] { return false; }, 100ms);
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], shared);
  // Giving up observation stops only the notices: this object still reads the value the child
  // wrote.
  EXPECT_EQ(quiet.intForKey("k", 0), 5);
  // The callback refers to the local senders, so it is removed before that vector goes away.
  ZvNotificationCenter::defaultCenter().removeObserver(&owner);
}

TEST_F(VotraTest, LayoutTextDeadKeysAndRefusals) {
  VoKeyboardLayoutData *l = VoKeyboardLayoutDataCreateWithText(
      "# test\nlayout t\ndead acute U+00B4\ncompose acute e é\nkey 0x00 e E @acute\nkey 0x01 # ~\n");
  ASSERT_TRUE(l);
  // Presses one key and returns the text it types. The dead-key state stays with the caller
  // through dead, so successive calls behave like one typing sequence.
  auto type = [&](uint16_t key, uint32_t mods, uint32_t *dead) {
    char16_t buf[4];
    size_t n = 0;
    EXPECT_EQ(VoUCKeyTranslate(l, key, kVoKeyActionDown, mods, 0, 0, dead, 4, &n, buf), 0);
    return std::u16string(buf, n);
  };
  uint32_t dead = 0;
  // Modifier bits as used here: 0x02 shift, 0x04 caps lock, 0x08 option; 0x0A below is option with
  // shift.
  EXPECT_EQ(type(0x00, 0x04, &dead), u"E");  // caps lock
  EXPECT_EQ(type(0x00, 0x08, &dead), u"");   // dead key
  EXPECT_NE(dead, 0u);
  // The pending acute and e meet in the compose line, so one character comes out; the accent must
  // be pressed again for the next case.
  EXPECT_EQ(type(0x00, 0, &dead), u"é");
  EXPECT_EQ(type(0x00, 0x08, &dead), u"");
  EXPECT_EQ(type(0x01, 0, &dead), u"´#");  // no composition: the accent, then the key
  EXPECT_EQ(dead, 0u);
  EXPECT_EQ(type(0x01, 0x0A, &dead), u"~");  // shift-option repeats shift
  VoKeyboardLayoutDataRelease(l);
  // In order: no layout line, a key code above 0x7F, two characters in one column, an undeclared
  // dead key, an unknown keyword, and a compose line for an undeclared dead key.
  for (const char *bad : {"key 0x00 a A\n", "layout t\nkey 0x80 a A\n", "layout t\nkey 0x00 ab A\n",
                          "layout t\nkey 0x00 @nope A\n", "layout t\nbogus\n", "layout t\ncompose x a b\n"})
    EXPECT_EQ(VoKeyboardLayoutDataCreateWithText(bad), nullptr) << bad;
  EXPECT_EQ(VoCopyKeyboardLayoutData("com.example.none"), nullptr);
  EXPECT_EQ(VoCopyKeyboardLayoutData("../x"), nullptr);
}

TEST_F(VotraTest, KeylayoutObjectsAndKeyboardTypes) {
  auto us = VoKeylayout::defaultKeylayout();
  ASSERT_TRUE(us);
  EXPECT_EQ(VoKeylayout::keylayoutWithIdentifier("com.apple.keylayout.US"), us);
  EXPECT_EQ(us->keyEquivalentForKeyCode(0x00, kVoKeyboardTypeANSI), u"a");
  EXPECT_EQ(us->readableKeyEquivalentForKeyCode(0x00, kVoKeyboardTypeANSI), u"A");
  EXPECT_EQ(us->readableKeyEquivalentForKeyCode(0x64, kVoKeyboardTypeANSI), u"F8");
  EXPECT_EQ(us->readableKeyEquivalentForKeyCode(0x5A, kVoKeyboardTypeANSI), u"F20");
  // A function key's equivalent is the menus' character for it, not the layout's control code.
  EXPECT_EQ(us->keyEquivalentForKeyCode(0x7A, kVoKeyboardTypeANSI), u"\uF704");  // F1
  EXPECT_EQ(us->keyEquivalentForKeyCode(0x63, kVoKeyboardTypeANSI), u"\uF706");  // F3
  EXPECT_EQ(us->readableKeyEquivalentForKeyCode(0x31, kVoKeyboardTypeANSI), u"Space");
  EXPECT_EQ(us->readableKeyEquivalentForKeyCode(0x33, kVoKeyboardTypeANSI), u"Backspace");
  EXPECT_EQ(us->readableKeyEquivalentForKeyCode(0x75, kVoKeyboardTypeANSI), u"Delete");
  EXPECT_EQ(VoKBGetLayoutType(kVoKeyboardTypeJIS), kVoKeyboardJIS);
  EXPECT_EQ(VoKBGetLayoutType(kVoKeyboardTypeISO), kVoKeyboardISO);
  EXPECT_EQ(VoKBGetLayoutType(kVoKeyboardTypeANSI), kVoKeyboardANSI);
  // The variable is consulted at the time of the call: 42 takes effect without any reset, and the
  // default returns once it is unset.
  setenv("ZORIVANE2_KEYBOARD_TYPE", "42", 1);
  EXPECT_EQ(VoLMGetKbdType(), kVoKeyboardTypeJIS);
  unsetenv("ZORIVANE2_KEYBOARD_TYPE");
  EXPECT_EQ(VoLMGetKbdType(), kVoDefaultKeyboardType);
  // The evdev map is one to one where it has a key of its own.
  for (int vk = 0; vk < 128; ++vk) {
    int ev = VoVirtualKeyToEvdev(static_cast<uint8_t>(vk));
    // A negative code means the key has no evdev counterpart, so there is no round trip to check.
    if (ev >= 0) {
      EXPECT_EQ(VoEvdevToVirtualKey(ev), vk) << vk;
    }
  }
  EXPECT_EQ(VoEvdevToVirtualKey(30), 0x00);    // KEY_A
  EXPECT_EQ(VoEvdevToVirtualKey(124), 0x5D);   // KEY_YEN
  EXPECT_EQ(VoEvdevToVirtualKey(92), 0x68);    // KEY_HENKAN acts as Kana
  EXPECT_EQ(VoEvdevToVirtualKey(9999), -1);
}

#if ZV_HAVE_XKBCOMMON
// Our layouts against xkb-data: for every key with an evdev code, the printable characters
// of the unshifted and shifted levels agree (the kana layout types hiragana where xkb has
// katakana). The ISO section key differs on purpose: § ± here, < > in xkb.
void checkAgainstXkb(const char *identifier, const char *xkbLayout, const char *variant, bool hiragana) {
  // Keeps the XKB_DEFAULT_* environment variables of the machine from changing which keymap is
  // compiled.
  xkb_context *ctx = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  ASSERT_TRUE(ctx);
  xkb_rule_names names{"evdev", "pc105", xkbLayout, variant, ""};
  xkb_keymap *keymap = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  ASSERT_TRUE(keymap) << xkbLayout;
  VoKeyboardLayoutData *ours = VoCopyKeyboardLayoutData(identifier);
  ASSERT_TRUE(ours);
  int compared = 0;
  for (int vk = 0; vk < 128; ++vk) {
    int ev = VoVirtualKeyToEvdev(static_cast<uint8_t>(vk));
    if (ev < 0 || vk == 0x0A) continue;
    for (int level = 0; level < 2; ++level) {
      const xkb_keysym_t *syms = nullptr;
      // xkb keycodes are evdev codes plus 8: KEY_A, evdev 30, is looked up as 38.
      int n = xkb_keymap_key_get_syms_by_level(keymap, static_cast<xkb_keycode_t>(ev + 8), 0, level, &syms);
      // A key without a shifted level types the same with shift, so our shifted output is compared
      // with its level 0.
      if (n <= 0 && level == 1) n = xkb_keymap_key_get_syms_by_level(keymap, ev + 8, 0, 0, &syms);
      if (n <= 0) continue;
      uint32_t expected = xkb_keysym_to_utf32(syms[0]);
      // Skips keys that type no printable character (xkb answers 0 or a control code) and
      // characters that would not fit the single char16_t read below.
      if (expected < 0x20 || expected == 0x7F || expected > 0xFFFF) continue;
      // Keypad keys give digits only with Num Lock in xkb; ours type them always.
      if (vk >= 0x41 && vk <= 0x5C && level == 0 && expected < 0x20) continue;
      if (hiragana) expected = VoConvertZenKataToZenHira(static_cast<VoUniChar>(expected), 2);
      char16_t c = 0;
      size_t len = 0;
      uint32_t dead = 0;
      // With dead keys turned off an accent key types its accent at once, which gives one
      // character to compare and leaves no state for the next key.
      VoUCKeyTranslate(ours, static_cast<uint16_t>(vk), kVoKeyActionDown, level ? 0x02 : 0, kVoKeyboardTypeJIS,
                       kVoKeyTranslateNoDeadKeysMask, &dead, 1, &len, &c);
      EXPECT_EQ(len, 1u) << identifier << " key " << vk << " level " << level;
      EXPECT_EQ(static_cast<uint32_t>(c), expected) << identifier << " key 0x" << std::hex << vk << " level " << level;
      ++compared;
    }
  }
  // Guards against an empty success: if a lookup failed and nearly every key were skipped, the
  // comparisons above would report nothing.
  EXPECT_GT(compared, 80);
  VoKeyboardLayoutDataRelease(ours);
  xkb_keymap_unref(keymap);
  xkb_context_unref(ctx);
}

TEST_F(VotraTest, UsLayoutMatchesXkbUs) { checkAgainstXkb("com.apple.keylayout.US", "us", "", false); }
TEST_F(VotraTest, KanaLayoutMatchesXkbJapaneseKana) { checkAgainstXkb("com.apple.keylayout.KANA", "jp", "kana", true); }
#endif

}  // namespace
