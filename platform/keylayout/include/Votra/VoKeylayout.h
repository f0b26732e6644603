// Keyboard layouts: which UTF-16 character a virtual key types under the Shift, Caps Lock
// and Option modifiers, with dead keys; the keyboard types; and the map between the
// virtual key codes and Linux evdev key codes.
//
// A layout is one text file "<identifier>.keylayout" in the keylayouts folder of the
// standard data (VoFileDefaults::standardDataPath()):
//
//   layout <identifier>
//   dead <name> <terminator>                  a dead-key state and what it types alone
//   compose <name> <base> <result> ...        pairs: base typed in the state gives result
//   key <code> <none> <shift> [<option> [<shift-option>]]
//
// Codes are 0x00-0x7F. An output is one character written as itself, U+XXXX, "@name" (the
// key enters that dead-key state) or "none". A missing option column repeats <none>, a
// missing shift-option column repeats <shift>. Caps Lock upper-cases the letters of the
// columns without Shift; with Shift it changes nothing.
#ifndef VOTRA_VO_KEYLAYOUT_H
#define VOTRA_VO_KEYLAYOUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct VoKeyboardLayoutData;

// The data of a layout, owned by the caller (VoKeyboardLayoutDataRelease); null when no
// such layout exists or its file is damaged.
VoKeyboardLayoutData *VoCopyKeyboardLayoutData(const std::string &identifier);
void VoKeyboardLayoutDataRelease(VoKeyboardLayoutData *data);
// Parses a layout text (for tools and tests); null when it is not a valid layout.
VoKeyboardLayoutData *VoKeyboardLayoutDataCreateWithText(const std::string &text);
const std::string &VoKeyboardLayoutIdentifier(const VoKeyboardLayoutData *data);

// The key translation of the platform. Modifier state: bit 1 Shift, bit 2 Caps Lock,
// bit 3 Option (other bits ignored). Actions: 0 key down, 1 key up, 2 auto-repeat,
// 3 display (no dead-key processing). Answers 0, or -50 for a bad argument; a key
// without output answers 0 with length 0. Option bit 0 of options turns dead-key
// processing off.
enum { kVoKeyActionDown = 0, kVoKeyActionUp = 1, kVoKeyActionAutoKey = 2, kVoKeyActionDisplay = 3 };
enum { kVoKeyTranslateNoDeadKeysMask = 1 };
int VoUCKeyTranslate(const VoKeyboardLayoutData *layout, uint16_t virtualKeyCode, uint16_t keyAction,
                     uint32_t modifierKeyState, uint32_t keyboardType, uint32_t keyTranslateOptions,
                     uint32_t *deadKeyState, size_t maxStringLength, size_t *actualStringLength,
                     char16_t *unicodeString);

// Keyboard types. VoKBGetLayoutType answers the physical layout of a keyboard type:
// kVoKeyboardJIS for the Japanese keyboards, kVoKeyboardISO, else kVoKeyboardANSI.
// VoLMGetKbdType is the keyboard type of the keyboard in use: $ZORIVANE2_KEYBOARD_TYPE
// when set, else kVoDefaultKeyboardType.
enum : uint32_t { kVoKeyboardANSI = 0x414E5349, kVoKeyboardISO = 0x49534F20, kVoKeyboardJIS = 0x4A495320 };
enum : uint8_t { kVoKeyboardTypeANSI = 40, kVoKeyboardTypeISO = 41, kVoKeyboardTypeJIS = 42 };
inline constexpr uint8_t kVoDefaultKeyboardType = kVoKeyboardTypeANSI;
uint32_t VoKBGetLayoutType(uint32_t keyboardType);
uint8_t VoLMGetKbdType();

// Virtual key code <-> evdev key code (linux/input-event-codes.h); -1 for none. Some evdev
// keys of PC keyboards map to the nearest virtual key (Henkan, Muhenkan, Katakana/Hiragana).
int VoVirtualKeyToEvdev(uint8_t virtualKeyCode);
int VoEvdevToVirtualKey(int evdevCode);

// A layout by identifier, shared and kept for the life of the process.
class VoKeylayout {
 public:
  static std::shared_ptr<VoKeylayout> keylayoutWithIdentifier(const std::string &identifier);
  // "com.apple.keylayout.US".
  static std::shared_ptr<VoKeylayout> defaultKeylayout();

  // The text the key types without modifiers; empty for none.
  std::u16string keyEquivalentForKeyCode(uint16_t keyCode, uint32_t keyboardType) const;
  // The same, with the keys that type nothing visible named ("Space", "Return", "←", "F6").
  std::u16string readableKeyEquivalentForKeyCode(uint16_t keyCode, uint32_t keyboardType) const;

  const VoKeyboardLayoutData *data() const { return m_data.get(); }

  explicit VoKeylayout(VoKeyboardLayoutData *adopted);

 private:
  struct Release {
    void operator()(VoKeyboardLayoutData *d) const { VoKeyboardLayoutDataRelease(d); }
  };
  std::unique_ptr<VoKeyboardLayoutData, Release> m_data;
};

#endif
