#include "IMK/IMKIBusEngine.h"

#include <gtest/gtest.h>
#include <ibus.h>

namespace {

TEST(IBusKeys, KeysThroughTheEvdevTable) {
  // keysym, evdev code, state -> event type, virtual key, character, flags
  struct Case {
    guint keyval, code, state;
    uint8_t type;
    uint16_t key;
    char16_t chr;
    uint32_t flags;
  } cases[] = {
      {IBUS_KEY_k, 37, 0, kIMKKeyDown, 0x28, u'k', 0},
      {IBUS_KEY_K, 37, IBUS_SHIFT_MASK, kIMKKeyDown, 0x28, u'K', kIMKShiftMask},
      {IBUS_KEY_k, 37, IBUS_RELEASE_MASK, kIMKKeyUp, 0x28, u'k', 0},
      {IBUS_KEY_a, 30, IBUS_CONTROL_MASK, kIMKKeyDown, 0x00, 0x01, kIMKControlMask},
      {IBUS_KEY_K, 37, IBUS_LOCK_MASK, kIMKKeyDown, 0x28, u'K', kIMKCapsLockMask},
      {IBUS_KEY_space, 57, 0, kIMKKeyDown, 0x31, u' ', 0},
      {IBUS_KEY_Return, 28, 0, kIMKKeyDown, 0x24, u'\r', 0},
      {IBUS_KEY_BackSpace, 14, 0, kIMKKeyDown, 0x33, 0x7F, 0},
      {IBUS_KEY_Escape, 1, 0, kIMKKeyDown, 0x35, 0x1B, 0},
      {IBUS_KEY_Left, 105, 0, kIMKKeyDown, 0x7B, 0, 0},
      {IBUS_KEY_F7, 65, 0, kIMKKeyDown, 0x62, 0, 0},
      // Modifier keys change the flags: the state given is the one before the key.
      {IBUS_KEY_Shift_L, 42, 0, kIMKFlagsChanged, 0x38, 0, kIMKShiftMask},
      {IBUS_KEY_Shift_L, 42, IBUS_SHIFT_MASK | IBUS_RELEASE_MASK, kIMKFlagsChanged, 0x38, 0, 0},
      {IBUS_KEY_Caps_Lock, 58, 0, kIMKFlagsChanged, 0x39, 0, kIMKCapsLockMask},
      {IBUS_KEY_Caps_Lock, 58, IBUS_LOCK_MASK, kIMKFlagsChanged, 0x39, 0, 0},
      {IBUS_KEY_Caps_Lock, 58, IBUS_LOCK_MASK | IBUS_RELEASE_MASK, kIMKFlagsChanged, 0x39, 0, kIMKCapsLockMask},
  };
  for (const Case &c : cases) {
    IMKEvent e;
    ASSERT_TRUE(IMKIBusEventFromKey(c.keyval, c.code, c.state, &e)) << std::hex << c.keyval;
    EXPECT_EQ(e.type, c.type) << std::hex << c.keyval;
    EXPECT_EQ(e.keyCode, c.key) << std::hex << c.keyval;
    EXPECT_EQ(e.characters.empty() ? u'\0' : e.characters[0], c.chr) << std::hex << c.keyval;
    EXPECT_EQ(e.modifierFlags, c.flags) << std::hex << c.keyval;
  }
  // No virtual key and no character: nothing to send.
  IMKEvent none;
  EXPECT_FALSE(IMKIBusEventFromKey(IBUS_KEY_VoidSymbol, 0, 0, &none));
}

TEST(IBusKeys, KeysWithoutAKeycodeByTheirKeysym) {
  // keysym, keycode (0, or one no table knows), state -> virtual key, character, flags
  struct Case {
    guint keyval, code, state;
    uint16_t key;
    char16_t chr;
    uint32_t flags;
  } cases[] = {
      {IBUS_KEY_k, 0, 0, 0x28, u'k', 0},
      {IBUS_KEY_K, 0, 0, 0x28, u'K', kIMKShiftMask},  // the keysym asks for Shift
      {IBUS_KEY_exclam, 0, 0, 0x12, u'!', kIMKShiftMask},
      {IBUS_KEY_d, 0, IBUS_CONTROL_MASK, 0x02, 0x04, kIMKControlMask},
      {IBUS_KEY_space, 0, 0, 0x31, u' ', 0},
      {IBUS_KEY_Return, 0, 0, 0x24, u'\r', 0},
      {IBUS_KEY_Escape, 0, 0, 0x35, 0x1B, 0},
      {IBUS_KEY_Left, 0, IBUS_SHIFT_MASK, 0x7B, 0, kIMKShiftMask},
      {IBUS_KEY_KP_1, 0, 0, 0x53, u'1', kIMKNumericPadMask},
      {IBUS_KEY_a, 700, 0, 0x00, u'a', 0},
  };
  for (const Case &c : cases) {
    IMKEvent e;
    ASSERT_TRUE(IMKIBusEventFromKey(c.keyval, c.code, c.state, &e)) << std::hex << c.keyval;
    EXPECT_EQ(e.type, kIMKKeyDown) << std::hex << c.keyval;
    EXPECT_EQ(e.keyCode, c.key) << std::hex << c.keyval;
    EXPECT_EQ(e.characters.empty() ? u'\0' : e.characters[0], c.chr) << std::hex << c.keyval;
    EXPECT_EQ(e.modifierFlags, c.flags) << std::hex << c.keyval;
  }
  // A character no key of the layout types keeps it, without a virtual key.
  IMKEvent e;
  ASSERT_TRUE(IMKIBusEventFromKey(IBUS_KEY_eacute, 0, 0, &e));
  EXPECT_EQ(e.keyCode, 0xFF);
  EXPECT_EQ(e.characters, u"\u00E9");
}

TEST(IBusKeys, CodePointsOfUnits) {
  const std::u16string text = u"a\U0001F600b";
  EXPECT_EQ(IMKCodePoints(text, 0, text.size()), 3u);
  EXPECT_EQ(IMKCodePoints(text, 1, 3), 1u);
  EXPECT_EQ(IMKCodePoints(text, 0, 100), 3u);
  // A lone high surrogate is one character: the unit after it is another.
  const std::u16string lone = std::u16string(1, char16_t(0xD83D)) + u"\u6F22a";
  EXPECT_EQ(IMKCodePoints(lone, 0, lone.size()), 3u);
  EXPECT_EQ(IMKCodePoints(text, 0, 2), 2u);  // a pair cut by the end counts its half
}

}  // namespace
