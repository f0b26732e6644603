// Key tables and key events: the class table, translation through the layouts with the
// Option-key substitutions, the reverse search and the modifier strings.
#include "ModelTestSupport.h"
#include "VoKeys.h"

using namespace modeltest;

namespace {

// Holds a US and a kana layout, loaded afresh for each test and released after it, so the tests
// can pass the pointers on without freeing them.
class KeysTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // Fills the key tables, which the class tests below read directly.
    VoKeysInit();
    us = VoCopyKeyboardLayoutData("com.apple.keylayout.US");
    kana = VoCopyKeyboardLayoutData("com.apple.keylayout.KANA");
    // A fatal failure here keeps the test body from running, so the tests need not check the two
    // pointers themselves.
    ASSERT_TRUE(us && kana);
  }
  // Undoes SetUp in reverse: the layouts go first and the temporary home last.
  void TearDown() override {
    VoKeyboardLayoutDataRelease(us);
    VoKeyboardLayoutDataRelease(kana);
    TempHome::TearDown();
  }
  static VoKeyEventRec event(uint8_t key, uint8_t modifiers, uint8_t type = kVoKeyDown) {
    VoKeyEventRec r;
    // The record is declared without an initial value, so it has to be cleared before the fields
    // are set; otherwise the fields not named here would be indeterminate.
    VoKeyEventClear(&r);
    r.type = type;
    r.keyboard = kVoKeyboardTypeANSI;
    r.key = key;
    r.modifiers = modifiers;
    return r;
  }
  VoKeyboardLayoutData *us = nullptr;
  VoKeyboardLayoutData *kana = nullptr;
};

TEST_F(KeysTest, KeyClassesAsTheTableIsFilled) {
  EXPECT_TRUE(VoIsFunctionKey(0x77));
  EXPECT_TRUE(VoIsFunctionKey(0x7D));
  EXPECT_TRUE(VoIsControlKey(0x7E));
  EXPECT_TRUE(VoIsControlKey(0x7B));
  EXPECT_TRUE(VoIsAlphaKey(0x00));
  EXPECT_TRUE(VoIsAlphaKey(0x2E));
  EXPECT_FALSE(VoIsAlphaKey(0x12));  // the digit row is "other"
  EXPECT_TRUE(VoIsNumericPadKey(0x5F));
  EXPECT_FALSE(VoIsNumericPadKey(0x5D));
  EXPECT_FALSE(VoIsControlKey(0x31));
  // Codes past the 128 keys belong to no class. 0x10000 also catches a code cut down to 16 bits:
  // it would turn into 0x00, which is a letter key.
  for (uint32_t code : {128u, 200u, 0x10000u}) {
    EXPECT_FALSE(VoIsAlphaKey(code));
    EXPECT_FALSE(VoIsFunctionKey(code));
    EXPECT_FALSE(VoIsControlKey(code));
    EXPECT_FALSE(VoIsNumericPadKey(code));
  }
  // Has one slot for each class from 0 to 4, indexed by the table's own values, so a new class
  // needs a larger array.
  int counts[5] = {};
  for (uint8_t t : __keyTypes) ++counts[t];
  EXPECT_EQ(counts[1], 26);
  EXPECT_EQ(counts[2], 26);
  EXPECT_EQ(counts[3], 16);
  EXPECT_EQ(counts[4], 17);
}

TEST_F(KeysTest, TranslateWithOptionSubstitutions) {
  // The two flags work together: Option selects the substitute but is kept from the layout, so the
  // layout gives the plain character to replace. With substitution alone, Option+Y first gives the
  // layout's yen sign, which is then swapped for 0x5C.
  constexpr uint8_t kSub = kVoKeyTranslateSubstitute | kVoKeyTranslateNoOption;
  // A layout on which "(" and ")" need no Shift.
  VoKeyboardLayoutData *plain = VoKeyboardLayoutDataCreateWithText(
      "layout test.parens\nkey 0x17 ( 5\nkey 0x1B ) °\n");
  ASSERT_TRUE(plain);
  struct Case {
    const char *what;
    const VoKeyboardLayoutData *layout;
    uint8_t key, modifiers;
    uint32_t options;
    bool ok;
    char16_t out;
  } cases[] = {
      {"option (", plain, 0x17, kVoModOption, kSub, true, 0x3010},
      {"option ( with caps lock", plain, 0x17, kVoModOption | kVoModCapsLock, kSub, true, 0x3010},
      {"option ( with control", plain, 0x17, kVoModOption | kVoModControl, kSub, true, 0x3010},
      {"option ( with command", plain, 0x17, kVoModOption | kVoModCommand, kSub, true, u'('},
      {"option ) ", plain, 0x1B, kVoModOption, kSub, true, 0x3011},
      {"( without substitution", plain, 0x17, kVoModOption, kVoKeyTranslateNoOption, true, u'('},
      {"US shift-option (", us, 0x19, kVoModShift | kVoModOption, kSub, true, 0x3014},
      {"US shift-option ( with caps lock", us, 0x19, kVoModShift | kVoModOption | kVoModCapsLock, kSub, true, 0x3014},
      {"US shift ( stays", us, 0x19, kVoModShift, kSub, true, u'('},
      {"US shift-option :", us, 0x29, kVoModShift | kVoModOption, kSub, true, 0x2025},
      {"US option ;", us, 0x29, kVoModOption, kSub, true, 0x2026},
      {"US option \\", us, 0x2A, kVoModOption, kSub, true, 0x00A5},
      {"US shift-option *", us, 0x1C, kVoModShift | kVoModOption, kSub, true, 0x203B},
      {"US shift-option =", us, 0x18, kVoModShift | kVoModOption, kSub, true, 0x00B1},  // "+" by shift
      {"US option y: the layout's yen, then swapped", us, 0x10, kVoModOption, kVoKeyTranslateSubstitute, true, 0x5C},
      {"US option y, option kept out", us, 0x10, kVoModOption, kVoKeyTranslateNoOption, true, u'y'},
      {"US caps lock a", us, 0x00, kVoModCapsLock, 0, true, u'A'},
      {"US caps lock kept out", us, 0x00, kVoModCapsLock, kVoKeyTranslateNoCapsLock, true, u'a'},
      {"US key up", us, 0x00, 0, 0, true, u'a'},
      {"KANA", kana, 0x11, 0, 0, true, u'か'},
      {"KANA shift", kana, 0x14, kVoModShift, 0, true, u'ぁ'},
      {"no such key", us, 0x7F, 0, 0, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The key-up row is recognised by its label, so renaming it would turn it into a key-down
    // case. The conversion to std::string makes this compare the text and not two pointers.
    VoKeyEventRec r = event(c.key, c.modifiers, std::string(c.what) == "US key up" ? kVoKeyUp : kVoKeyDown);
    // A value that no row expects: the row for a missing key wants 0, which proves that the call
    // writes its output even when it fails.
    uint16_t out = 0xFFFF;
    EXPECT_EQ(VoKeyTranslate(c.layout, &r, c.options, nullptr, &out), c.ok);
    EXPECT_EQ(out, c.out);
  }
  VoKeyboardLayoutDataRelease(plain);
}

TEST_F(KeysTest, TranslateKeepsTheDeadKeyStateAndReportsBadArguments) {
  uint32_t dead = 0;
  uint16_t out = 0;
  VoKeyEventRec e = event(0x0E, kVoModOption);  // option-e: acute accent
  // False is no error here: a dead key gives no character yet, and the non-zero state carries the
  // accent over to the next key.
  EXPECT_FALSE(VoKeyTranslate(us, &e, 0, &dead, &out));
  EXPECT_NE(dead, 0u);
  VoKeyEventRec a = event(0x00, 0);
  // The same state goes in again, is combined with the a, and comes back as 0, ready for the next
  // key.
  EXPECT_TRUE(VoKeyTranslate(us, &a, 0, &dead, &out));
  EXPECT_EQ(out, 0xE1);  // á
  EXPECT_EQ(dead, 0u);

  EXPECT_FALSE(VoKeyTranslate(nullptr, &a, 0, nullptr, &out));
  EXPECT_TRUE(logged("VoKeyTranslate : parameter error."));
  // A change of modifiers types nothing, so this event type is refused even with a valid layout.
  VoKeyEventRec flags = event(0x38, kVoModShift, kVoKeyFlagsChanged);
  EXPECT_FALSE(VoKeyTranslate(us, &flags, 0, nullptr, &out));
  EXPECT_TRUE(logged("VoKeyTranslate : invalid event type"));
}

// The search runs from a character back to a key. The plain layer wins over Shift, and Option
// comes last, as ￥ shows. chr receives what the key itself types, not what was searched:
// full-width ａ is found on key 0x00 with chr a.
TEST_F(KeysTest, ReverseSearchPrefersFewerModifiers) {
  struct Case {
    const char *what;
    const VoKeyboardLayoutData *layout;
    char16_t searched;
    bool found;
    uint8_t key, modifiers;
    char16_t chr;
  } cases[] = {
      {"half-width katakana on the kana key", kana, 0xFF76 /* ｶ */, true, 0x11, 0, u'か'},
      {"katakana on the kana key", kana, u'カ', true, 0x11, 0, u'か'},
      {"small kana needs shift", kana, u'ァ', true, 0x14, kVoModShift, u'ぁ'},
      {"full-width letter on its half-width key", us, 0xFF41 /* ａ */, true, 0x00, 0, u'a'},
      {"upper case needs shift", us, u'A', true, 0x00, kVoModShift, u'A'},
      {"option layer last", us, 0xFFE5 /* ￥ */, true, 0x10, kVoModOption, 0xA5},
      {"a character of no class is never found", us, u'å', false, 0, 0, 0},
      {"symbol in full width", us, 0xFF01 /* ！ */, true, 0x12, kVoModShift, u'!'},
      {"nothing types it", us, u'漢', false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VoKeyEventRec r = event(0, 0);
    // Marks a field the search must leave alone; it is checked again at the end of the loop.
    r.strokeCount = 7;
    const uint16_t s = c.searched;
    // The event was made with the ANSI keyboard type and the call passes JIS, so the later check
    // shows that the search stores the type it is given.
    EXPECT_EQ(VoKeyTranslateReverse(c.layout, kVoKeyboardTypeJIS, &s, &r), c.found);
    // After a failed search the record is not checked, so these rows promise nothing about its
    // content.
    if (!c.found) continue;
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.modifiers, c.modifiers);
    EXPECT_EQ(r.chr, c.chr);
    EXPECT_EQ(r.type, kVoKeyDown);
    EXPECT_EQ(r.keyboard, kVoKeyboardTypeJIS);
    EXPECT_EQ(r.strokeCount, 7);  // left as it was
  }
  VoKeyEventRec r{};
  const uint16_t s = u'a';
  EXPECT_FALSE(VoKeyTranslateReverse(nullptr, 0, &s, &r));
  EXPECT_FALSE(VoKeyTranslateReverse(us, 0, nullptr, &r));
}

// Style 0 gives words, each followed by a plus sign, and style 1 gives symbols in the fixed order
// control, option, shift. Without a modifier to show there is no string at all, not an empty one;
// Command alone counts as none, and so does an unknown style such as 2.
TEST_F(KeysTest, ModifierStrings) {
  EXPECT_EQ(VoKeyEquivalentModifiersString(kVoModControl | kVoModShift, 0), u"control+shift+");
  EXPECT_EQ(VoKeyEquivalentModifiersString(kVoModShift | kVoModOption | kVoModControl, 1), u"\u2303\u2325\u21E7");
  EXPECT_EQ(VoKeyEquivalentModifiersString(kVoModOption, 0), u"option+");
  EXPECT_FALSE(VoKeyEquivalentModifiersString(0, 0));
  EXPECT_FALSE(VoKeyEquivalentModifiersString(kVoModCommand, 1));
  EXPECT_FALSE(VoKeyEquivalentModifiersString(kVoModShift, 2));
}

}  // namespace
