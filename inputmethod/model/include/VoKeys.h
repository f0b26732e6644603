// Key tables and key events: the records exchanged for every key, the input modes, the
// class table of virtual key codes, translation of a key event through a keyboard layout
// (with the Option-key symbol substitutions) and back, and the text of modifiers.
//
// Main thread only; the class table is filled once by VoKeysInit before any key.
#ifndef VO_KEYS_H
#define VO_KEYS_H

#include "Votra/VoKeylayout.h"

#include <cstdint>
#include <optional>
#include <string>

typedef uint8_t VoInputMode;
enum : VoInputMode {
  kVoInputModeHiragana = 0,
  kVoInputModeKatakana = 1,
  kVoInputModeFullAlnum = 2,
  kVoInputModeHalfKatakana = 3,
  kVoInputModeHalfAlnum = 4,
  kVoInputModeDirect = 5,
  kVoInputModeCode = 6,
  kVoInputModeNone = 255,
};

// Modifier bits of a key event (the event's flags shifted right by 16).
enum : uint8_t {
  kVoModCapsLock = 0x01,
  kVoModShift = 0x02,
  kVoModControl = 0x04,
  kVoModOption = 0x08,
  kVoModCommand = 0x10,
  kVoModNumericPad = 0x20,
  kVoModHelp = 0x40,
  kVoModFunction = 0x80,
};

// Event types.
enum : uint8_t { kVoKeyDown = 1, kVoKeyUp = 2, kVoKeyAutoRepeat = 3, kVoKeyFlagsChanged = 4 };

struct __VoKeyEventRec {
  double when;
  uint8_t type;
  uint8_t keyboard;
  uint8_t key;
  uint8_t modifiers;
  uint8_t strokeCount;
  uint8_t reserved[3];
  uint16_t chr;
};
typedef __VoKeyEventRec VoKeyEventRec;

struct VoInputKey {
  uint8_t keyboard;
  uint8_t modifiers;
  uint8_t key;  // 0xFF: reconstructed from text
  uint8_t swapSpaceWidth;
  uint16_t inputChr;
  uint16_t layoutChr;
};

struct __VoInputModeRec {
  uint8_t systemMode;
  uint8_t temporaryMode;
  uint8_t effectiveMode;
  uint8_t savedMode;
  uint8_t kanaKeyboard;
  uint8_t capsLockSwitched;
  uint8_t capsLockOn;
};
typedef __VoInputModeRec VoInputModeRec;

typedef uint8_t VoKeyClass;
enum : VoKeyClass { kVoKeyClassOther = 0, kVoKeyClassAlpha = 1, kVoKeyClassFunction = 2, kVoKeyClassControl = 3,
                    kVoKeyClassNumericPad = 4 };

// Virtual key codes the model names.
enum : uint8_t {
  kVoKeyReturn = 0x24,
  kVoKeyTab = 0x30,
  kVoKeySpace = 0x31,
  kVoKeyDelete = 0x33,
  kVoKeyEscape = 0x35,
  kVoKeyPadDecimal = 0x41,
  kVoKeyPadEnter = 0x4C,
  kVoKeyJISYen = 0x5D,
  kVoKeyJISUnderscore = 0x5E,
  kVoKeyJISPadComma = 0x5F,
  kVoKeyEisu = 0x66,
  kVoKeyKana = 0x68,
  kVoKeyPageUp = 0x74,
  kVoKeyPageDown = 0x79,
  kVoKeyArrowLeft = 0x7B,
  kVoKeyArrowRight = 0x7C,
  kVoKeyArrowDown = 0x7D,
  kVoKeyArrowUp = 0x7E,
};

// Options of VoKeyTranslate.
enum : uint32_t {
  kVoKeyTranslateNoCapsLock = 0x1,    // Caps Lock is not handed to the layout
  kVoKeyTranslateNoOption = 0x2,      // Option is not handed to the layout
  kVoKeyTranslateSubstitute = 0x4,    // the Option-key symbol substitutions
};

extern uint8_t __keyTypes[128];

void VoKeysInit();
void VoKeyEventClear(VoKeyEventRec *rec);
bool VoKeyTranslate(const VoKeyboardLayoutData *layout, const VoKeyEventRec *rec, uint32_t options,
                    uint32_t *deadKeyState, uint16_t *out);
bool VoKeyTranslateReverse(const VoKeyboardLayoutData *layout, uint8_t keyboardType, const uint16_t *chr,
                           VoKeyEventRec *rec);
bool VoIsAlphaKey(uint32_t key);
bool VoIsFunctionKey(uint32_t key);
bool VoIsControlKey(uint32_t key);
bool VoIsNumericPadKey(uint32_t key);
// Style 1: ⌃ ⌥ ⇧; style 0: "control+" "option+" "shift+"; nil for none or another style.
std::optional<std::u16string> VoKeyEquivalentModifiersString(uint8_t modifiers, int style);

#endif
