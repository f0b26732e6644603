/*
 * Sorts key codes into classes and turns key events into characters through a keyboard layout, or
 * characters back into key events. VoKeysInit has to fill the shared class table before the class
 * tests are used. Forward translation maps the event's modifiers to the layout's own state bits,
 * asks the layout for one character and can then swap it for a symbol. The reverse direction has
 * no table and searches by running the same layout call over the possible keys.
 */
#include "VoKeys.h"

#include "VoCharClass.h"
#include "ZvLog.h"

#include <cstring>

// Indexed by key code and written by VoKeysInit; the tests below only read it.
uint8_t __keyTypes[128];

void VoKeysInit() {
  static const uint8_t kAlpha[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0C, 0x0D,
                                   0x0E, 0x0F, 0x10, 0x11, 0x1F, 0x20, 0x22, 0x23, 0x25, 0x26, 0x28, 0x2D, 0x2E};
  static const uint8_t kFunction[] = {0x3F, 0x40, 0x48, 0x49, 0x4A, 0x4F, 0x50, 0x5A, 0x60, 0x61, 0x62, 0x63, 0x64,
                                      0x65, 0x67, 0x69, 0x6A, 0x6B, 0x6D, 0x6F, 0x71, 0x76, 0x77, 0x78, 0x7A, 0x7D};
  static const uint8_t kControl[] = {0x24, 0x30, 0x33, 0x35, 0x47, 0x4C, 0x66, 0x68,
                                     0x72, 0x73, 0x74, 0x75, 0x79, 0x7B, 0x7C, 0x7E};
  static const uint8_t kPad[] = {0x41, 0x43, 0x45, 0x4B, 0x4E, 0x51, 0x52, 0x53, 0x54, 0x55,
                                 0x56, 0x57, 0x58, 0x59, 0x5B, 0x5C, 0x5F};
  // Codes named in no list stay 0. No code appears in two lists, so the order of the loops does
  // not matter.
  std::memset(__keyTypes, 0, sizeof __keyTypes);
  for (uint8_t k : kAlpha) __keyTypes[k] = kVoKeyClassAlpha;
  for (uint8_t k : kFunction) __keyTypes[k] = kVoKeyClassFunction;
  for (uint8_t k : kControl) __keyTypes[k] = kVoKeyClassControl;
  for (uint8_t k : kPad) __keyTypes[k] = kVoKeyClassNumericPad;
}

void VoKeyEventClear(VoKeyEventRec *rec) {
  if (rec) std::memset(rec, 0, sizeof *rec);
}

// The range check in these four tests comes before the table read, so a code of 128 or more
// belongs to no class.
bool VoIsAlphaKey(uint32_t key) { return key < 128 && __keyTypes[key] == kVoKeyClassAlpha; }
bool VoIsFunctionKey(uint32_t key) { return key < 128 && __keyTypes[key] == kVoKeyClassFunction; }
bool VoIsControlKey(uint32_t key) { return key < 128 && __keyTypes[key] == kVoKeyClassControl; }
bool VoIsNumericPadKey(uint32_t key) { return key < 128 && __keyTypes[key] == kVoKeyClassNumericPad; }

namespace {

// The platform's modifier state for the layout: bit 1 Shift, bit 2 Caps Lock, bit 3 Option.
uint32_t layoutModifiers(uint8_t modifiers, uint32_t options) {
  // Control is never passed on, so the layout returns the character the key has without it. Shift
  // with Option gives 0x02 | 0x08 = 0x0A, and the option flags can hold back Caps Lock or Option.
  uint32_t state = 0;
  if (modifiers & kVoModShift) state |= 0x02;
  if ((modifiers & kVoModCapsLock) && !(options & kVoKeyTranslateNoCapsLock)) state |= 0x04;
  if ((modifiers & kVoModOption) && !(options & kVoKeyTranslateNoOption)) state |= 0x08;
  return state;
}

uint16_t substitute(uint16_t c, uint8_t modifiers) {
  // Caps Lock and Control are ignored, but any other extra modifier breaks an exact match. Option
  // with '(' gives 0x3010, and Shift added gives 0x3014.
  const uint8_t exact = modifiers & static_cast<uint8_t>(~(kVoModCapsLock | kVoModControl));
  const bool option = modifiers & kVoModOption;
  const bool exactlyOption = exact == kVoModOption;
  const bool exactlyShiftOption = exact == (kVoModOption | kVoModShift);
  switch (c) {
    case u'(':
      return exactlyOption ? 0x3010 : exactlyShiftOption ? 0x3014 : c;
    case u')':
      return exactlyOption ? 0x3011 : exactlyShiftOption ? 0x3015 : c;
    case u'*':
      return exactlyShiftOption ? 0x203B : c;
    case u'+':
      return exactlyShiftOption ? 0x00B1 : c;
    case u'<':
      return exactlyShiftOption ? 0x2266 : c;
    case u'=':
      return exactlyShiftOption ? 0x2260 : c;
    case u'>':
      return exactlyShiftOption ? 0x2267 : c;
    // From here on Option is enough by itself, whatever else is held.
    case u':':
      return option ? 0x2025 : c;
    case u';':
      return option ? 0x2026 : c;
    case 0x5C:
      return option ? 0x00A5 : c;
    case 0xA5:
      return option ? 0x005C : c;
    default:
      return c;
  }
}

// The searched character s in the class of the layout's character c; false when c has
// none of the classes.
bool inClassOf(uint16_t c, uint16_t s, uint16_t *out) {
  // The first class that fits c decides how s is converted, so the caller can compare the two
  // units directly.
  if (VoIsZenHira(c)) *out = VoConvertZenKataToZenHira(VoConvertHanKataToZenKata(s), 2);
  else if (VoIsZenKata(c)) *out = VoConvertHanKataToZenKata(VoConvertZenHiraToZenKata(s));
  else if (VoIsZenEnglish(c)) *out = VoConvertHanToZenEnglish(s);
  else if (VoIsZenJapaneseSymbol(c)) *out = VoConvertHanToZenJapaneseSymbol(s);
  else if (VoIsZenDTPKigou(c)) *out = VoConvertHanToZenDTPKigou(s);
  else if (VoIsHanKata(c)) *out = VoConvertZenToHanKata(s);
  else if (VoIsHanEnglish(c)) *out = VoConvertZenToHanEnglish(s);
  else if (VoIsHanJapaneseSymbol(c)) *out = VoConvertZenToHanJapaneseSymbol(s);
  else if (VoIsHanDTPKigou(c)) *out = VoConvertZenToHanDTPKigou(s);
  else return false;
  return true;
}

}  // namespace

bool VoKeyTranslate(const VoKeyboardLayoutData *layout, const VoKeyEventRec *rec, uint32_t options,
                    uint32_t *deadKeyState, uint16_t *out) {
  if (!layout || !rec || !out) {
    // On this failure and on an unknown event type *out is not written; once the layout has been
    // asked, *out is set on success and failure alike.
    ZvLog(ZvLogError, "Zorivane2", "VoKeyTranslate : parameter error.");
    return false;
  }
  uint16_t action;
  switch (rec->type) {
    case kVoKeyDown:
      action = kVoKeyActionDown;
      break;
    case kVoKeyUp:
      action = kVoKeyActionUp;
      break;
    case kVoKeyAutoRepeat:
      action = kVoKeyActionAutoKey;
      break;
    default:
      ZvLog(ZvLogError, "Zorivane2", "VoKeyTranslate : invalid event type");
      return false;
  }
  // Without a caller's state the translation starts from 0 and the new state is dropped, so a dead
  // key cannot combine with the next key.
  uint32_t dead = deadKeyState ? *deadKeyState : 0;
  char16_t c = 0;
  size_t length = 0;
  int err = VoUCKeyTranslate(layout, rec->key, action, layoutModifiers(rec->modifiers, options), rec->keyboard, 0,
                             &dead, 1, &length, &c);
  // Stored before the result is checked: a dead key yields no character, and its state has to
  // survive for the following call.
  if (deadKeyState) *deadKeyState = dead;
  if (err != 0 || length == 0) {
    *out = 0;
    return false;
  }
  *out = (options & kVoKeyTranslateSubstitute) ? substitute(c, rec->modifiers) : c;
  return true;
}

bool VoKeyTranslateReverse(const VoKeyboardLayoutData *layout, uint8_t keyboardType, const uint16_t *chr,
                           VoKeyEventRec *rec) {
  if (!layout || !chr || !rec) return false;
  // Each entry pairs the layout's state bits with the event modifiers they stand for. Plain keys
  // are tried first, then Shift, then Option, so the match needing the least is found first.
  static const std::pair<uint32_t, uint8_t> kStates[] = {{0, 0}, {0x02, kVoModShift}, {0x08, kVoModOption}};
  for (const auto &[state, modifiers] : kStates) {
    for (uint32_t code = 0; code < 256; ++code) {
      // Reset for every key, or a dead key met in the search would alter the next result.
      uint32_t dead = 0;
      char16_t c = 0;
      size_t length = 0;
      if (VoUCKeyTranslate(layout, static_cast<uint16_t>(code), kVoKeyActionDown, state, keyboardType, 0, &dead, 1,
                           &length, &c) != 0 ||
          length == 0)
        continue;
      uint16_t s = 0;
      // The wanted character matches if it equals the layout's one after conversion to the same
      // class, so a different width can still match. rec->chr receives the layout's form, not the
      // one asked for.
      if (!inClassOf(c, *chr, &s) || s != c) continue;
      rec->type = kVoKeyDown;
      rec->keyboard = keyboardType;
      rec->key = static_cast<uint8_t>(code);
      rec->chr = c;
      rec->modifiers = modifiers;
      return true;
    }
  }
  // On failure rec has not been changed.
  return false;
}

std::optional<std::u16string> VoKeyEquivalentModifiersString(uint8_t modifiers, int style) {
  // An unknown style gives no string, and neither does a set without Control, Option or Shift. The
  // order is fixed: Shift with Control in style 0 reads "control+shift+".
  if (style != 0 && style != 1) return std::nullopt;
  std::u16string s;
  if (modifiers & kVoModControl) s += style ? u"\u2303" : u"control+";
  if (modifiers & kVoModOption) s += style ? u"\u2325" : u"option+";
  if (modifiers & kVoModShift) s += style ? u"\u21E7" : u"shift+";
  if (s.empty()) return std::nullopt;
  return s;
}
