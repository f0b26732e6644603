/*
 * Corrects one UTF-16 unit at a time for the key just typed: spaces, symbol widths, yen and
 * backslash, commas and periods, and symbols that follow a number or letter. A caller passes the
 * unit with the key's modifiers and whatever settings the rule needs, and gets back a replacement,
 * or the same unit when no rule applies. Where a rule reads the preference record, a null record
 * leaves the unit as it is. No state is kept between calls, so the caller supplies the previous
 * unit where a rule depends on it.
 */
#include "VoHosei.h"

#include "VoCharClass.h"
#include "VoPref.h"

namespace {

// Modes 0 to 2 count as full width; a null mode does not.
bool fullMode(const VoInputModeRec *mode) { return mode && mode->effectiveMode <= 2; }
// A null mode becomes 255, which fails the tests for modes 0, 1, 3, 4 and 5 further down.
uint8_t effective(const VoInputModeRec *mode) { return mode ? mode->effectiveMode : 255; }
bool option(uint8_t modifiers) { return modifiers & kVoModOption; }

// The half-width form of a symbol of the correction set, or 0 when c is not in it.
uint16_t halfOfSymbol(uint16_t c) {
  // The ranges step over the full-width digits (0xFF10 to 0xFF19) and letters, so those give 0 and
  // are never treated as symbols.
  if ((c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
      (c >= 0xFF5B && c <= 0xFF5E) || c == 0xFFE5 || c == 0x2019 || c == 0x201D || c == 0x2212 || c == 0x301C)
    return VoConvertZenToHanEnglish(c);
  if (c == 0x30FB || (c >= 0x3001 && c <= 0x300D)) return VoConvertZenToHanJapaneseSymbol(c);
  return 0;
}

bool inSet(const VoCharacterSetRef &set, uint16_t c) { return set && set->contains(c); }

bool isLetterOrDigit(uint16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}

// The after-number rows: unit, corrected unit, the switch, and the row's units.
struct AfterRow {
  uint16_t full, half, fullOut, halfOut;
  uint8_t _VoPrefRec::*flag;
};
// Each correction keeps the width of the unit typed: 0x30FC becomes 0x2212, while its half-width
// partner 0xFF70 becomes a plain '-'. The flag member lets one loop serve four separate switches.
const AfterRow kAfterRows[] = {
    {0x3001, 0xFF64, 0xFF0C, u',', &_VoPrefRec::hoseiTouten},
    {0x3002, 0xFF61, 0xFF0E, u'.', &_VoPrefRec::hoseiKuten},
    {0x30FB, 0xFF65, 0xFF0F, u'/', &_VoPrefRec::hoseiChuten},
    {0x30FC, 0xFF70, 0x2212, u'-', &_VoPrefRec::hoseiChoon},
};
const AfterRow *afterRow(uint16_t c) {
  for (const AfterRow &row : kAfterRows)
    if (c == row.full || c == row.half) return &row;
  return nullptr;
}

}  // namespace

// Width comes from the incoming unit and the symbol from the setting. The != works as an exclusive
// or, so Option swaps the choice: with the backslash setting 0xA5 turns into 0x5C, and with Option
// held it stays 0xA5.
uint16_t VoHoseiJISKeyCharacter(const _VoPrefRec *pref, uint16_t c, uint8_t key, uint8_t modifiers) {
  if (!pref || key != kVoKeyJISYen) return c;
  bool full;
  if (c == 0x5C || c == 0xA5) full = false;
  else if (c == 0xFF3C || c == 0xFFE5) full = true;
  else return c;
  bool backslash = (pref->inputJISYen == kVoPrefYenKeyBackslash) != option(modifiers);
  if (full) return backslash ? 0xFF3C : 0xFFE5;
  return backslash ? 0x5C : 0xA5;
}

uint16_t VoHoseiSpace(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t, uint8_t, bool swap) {
  if (!pref || (c != 0x20 && c != 0x3000)) return c;
  switch (pref->inputSpace) {
    case 2:
      c = 0x20;
      break;
    case 1:
      c = 0x3000;
      break;
    case 0:
      // Returns before the swap below, so under setting 0 a direct-mode space is half width
      // whatever swap says.
      if (effective(mode) == kVoInputModeDirect) return 0x20;
      c = fullMode(mode) ? 0x3000 : 0x20;
      break;
    default:
      break;
  }
  // Runs after the setting has chosen a width. With setting 0 in mode 0 the space becomes 0x3000,
  // and swap then turns it into 0x20. An unknown setting keeps the typed width but is still
  // swapped.
  if (swap) c = c == 0x20 ? 0x3000 : 0x20;
  return c;
}

uint16_t VoHoseiKigouWidth(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t key, uint8_t) {
  if (!pref) return c;
  uint16_t h = halfOfSymbol(c);
  // Neither a unit outside the set nor one that is its own half form has a width to choose.
  if (h == 0 || h == c) return c;
  // The numeric pad has its own setting. When that does not follow the mode, the pad borrows the
  // general symbol setting and goes half width for just two of its values.
  if (VoIsNumericPadKey(key)) {
    if (pref->inputTenkey == kVoPrefWidthByMode) return fullMode(mode) ? c : h;
    return pref->inputKigou == kVoPrefWidthHalfDirect || pref->inputKigou == kVoPrefWidthHalf ? h : c;
  }
  switch (pref->inputKigou) {
    case 0:
      return fullMode(mode) ? c : h;
    case 1:
    case 2:
      // Here a symbol is narrowed only if its half form is an English symbol; other symbols of the
      // set stay as typed.
      return VoIsHanEnglishSymbol(h) ? h : c;
    case 3:
      // The sets are searched for the half form h, not for the typed unit, so their members must
      // be half-width units to match.
      return inSet(pref->inputHalfKigou, h) || inSet(pref->inputHalfDirectKigou, h) ? h : c;
    default:
      return c;
  }
}

// 0x2212 is left out here although halfOfSymbol accepts it, so VoHoseiKigouWidth may still narrow
// a unit for which this returns false.
bool VoIsHoseiKigouTarget(uint16_t c) { return c != 0x2212 && halfOfSymbol(c) != 0; }

bool VoIsTargetOfHoseiAfterNumberOrAlphabet(const _VoPrefRec *pref, uint16_t c) {
  const AfterRow *row = afterRow(c);
  return pref && row && pref->*(row->flag);
}

uint16_t VoHoseiKigouAfterNumberOrAlphabet(const _VoPrefRec *pref, const VoInputModeRec *, uint16_t c, uint8_t,
                                           uint8_t modifiers, uint16_t previous, bool *applied) {
  // Cleared before any test, so the caller can read it after every return.
  if (applied) *applied = false;
  const AfterRow *row = afterRow(c);
  // The previous unit must be a digit or Latin letter of either width, and Control turns the rule
  // off. After '3', 0x3002 becomes 0xFF0E if hoseiKuten is set; after a kana it stays 0x3002.
  if (!pref || !row || (modifiers & kVoModControl) || !isLetterOrDigit(previous) || !(pref->*(row->flag))) return c;
  if (applied) *applied = true;
  return c == row->full ? row->fullOut : row->halfOut;
}

// True when the same symbol is typed again right after its corrected form, as with 0x3002 after
// '.' or 0xFF0E. Either width of the corrected form counts, whatever the width of c.
bool VoIsCancelHoseiAfterNumberOrAlphabet(const _VoPrefRec *pref, uint16_t c, uint16_t previous) {
  if (!pref || !pref->hoseiCancel) return false;
  const AfterRow *row = afterRow(c);
  return row && (previous == row->fullOut || previous == row->halfOut);
}

uint16_t VoAlphaHoseiCharacter(const _VoPrefRec *, const VoInputModeRec *mode, uint16_t c, uint8_t key,
                               uint8_t modifiers) {
  // Acts only with Option held and off the numeric pad, so pad symbols keep their plain form.
  if (!option(modifiers) || VoIsNumericPadKey(key)) return c;
  switch (c) {
    case u',':
      return 0xFF64;
    case u'-':
      return 0xFF70;
    case u'.':
      return 0xFF61;
    case u'/':
      return 0xFF65;
    case u'[':
      return 0xFF62;
    case u']':
      return 0xFF63;
    case u'y':
    case u'Y':
      // The yen sign is given in modes 4 and 5 only; elsewhere the letter is returned in the case
      // it was typed.
      return effective(mode) == 4 || effective(mode) == 5 ? 0xA5 : c;
    default:
      return c;
  }
}

namespace {
// Whether the comma (period) takes its Western form for an inputPunct value, before Option.
bool westernComma(uint8_t punct) {
  // A value above kVoPrefPunctWestern counts as Western for the comma and the period alike.
  return punct == kVoPrefPunctWesternComma || punct == kVoPrefPunctWestern || punct > kVoPrefPunctWestern;
}
bool westernPeriod(uint8_t punct) {
  return punct == kVoPrefPunctWesternPeriod || punct == kVoPrefPunctWestern || punct > kVoPrefPunctWestern;
}

uint16_t punctuation(bool comma, bool western, bool half) {
  if (comma) return half ? (western ? u',' : 0xFF64) : (western ? 0xFF0C : 0x3001);
  return half ? (western ? u'.' : 0xFF61) : (western ? 0xFF0E : 0x3002);
}
}  // namespace

uint16_t VoRomajiHoseiPeriodComma(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t key,
                                  uint8_t modifiers) {
  uint8_t m = effective(mode);
  if (!pref || (m != 0 && m != 1 && m != 3) || (c != u',' && c != u'.')) return c;
  // The pad's own comma and decimal keys keep their plain character, whatever the punctuation
  // setting.
  if ((c == u',' && key == kVoKeyJISPadComma) || (c == u'.' && key == kVoKeyPadDecimal)) return c;
  bool comma = c == u',';
  bool western = comma ? westernComma(pref->inputPunct) : westernPeriod(pref->inputPunct);
  // Option reverses the setting for this key: a Western comma in mode 0 would be 0xFF0C, but with
  // Option it becomes 0x3001. Mode 3 picks the half-width forms.
  if (option(modifiers)) western = !western;
  return punctuation(comma, western, m == 3);
}

bool VoIsTargetOfRomajiHoseiKigou(const _VoPrefRec *, uint16_t c) {
  return c == u'-' || c == u'/' || c == u'[' || c == u']' || c == u'{' || c == u'}';
}

uint16_t VoRomajiHoseiKigou(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t,
                            uint8_t modifiers) {
  if (!pref || !VoIsTargetOfRomajiHoseiKigou(pref, c)) return c;
  const bool full = fullMode(mode);
  // 1 is the Japanese symbol; the other choice is stored as 0 or as the panel's tag 2.
  auto japanese = [&](uint8_t flag) { return (flag == 1) != option(modifiers); };
  switch (c) {
    case u'-':
      return japanese(pref->romajiKigouChoon) ? (full ? 0x30FC : 0xFF70) : (full ? 0x2212 : u'-');
    case u'/':
      return japanese(pref->romajiKigouChuten) ? (full ? 0x30FB : 0xFF65) : (full ? 0xFF0F : u'/');
    case u'[':
      return japanese(pref->romajiKigouKakko) ? (full ? 0x300C : 0xFF62) : (full ? 0xFF3B : u'[');
    case u']':
      return japanese(pref->romajiKigouKakko) ? (full ? 0x300D : 0xFF63) : (full ? 0xFF3D : u']');
    case u'{':
      return japanese(pref->romajiKigouChukakko) ? (full ? 0xFF5B : u'{') : 0x300E;
    default:  // '}'
      return japanese(pref->romajiKigouChukakko) ? (full ? 0xFF5D : u'}') : 0x300F;
  }
}

// Works on punctuation that already arrives in Japanese form, unlike the romaji version, which
// starts from ',' and '.'.
uint16_t VoKanaHoseiPeriodComma(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t,
                                uint8_t modifiers) {
  uint8_t m = effective(mode);
  if (!pref || (m != 0 && m != 1 && m != 3)) return c;
  bool comma;
  if (c == 0x3001 || c == 0xFF64) comma = true;
  else if (c == 0x3002 || c == 0xFF61) comma = false;
  else return c;
  const uint8_t punct = pref->inputPunct;
  // Or-ing in the period value accepts both the comma-only and the fully Western setting. Values
  // above kVoPrefPunctWestern count as Japanese here.
  bool western = comma ? ((punct | kVoPrefPunctWesternPeriod) == kVoPrefPunctWestern)
                       : (punct == kVoPrefPunctWesternPeriod || punct == kVoPrefPunctWestern);
  if (option(modifiers)) western = !western;
  // Mode 3 returns a Japanese mark exactly as it came, so its width is not changed.
  if (m == 3) return western ? (comma ? u',' : u'.') : c;
  return punctuation(comma, western, false);
}

uint16_t VoKanaHoseiSpecialChar(const _VoPrefRec *, const VoInputModeRec *mode, uint16_t c, uint8_t,
                                uint8_t modifiers, int type) {
  // Needs Shift and a full-width mode; a null mode fails the second test.
  if (!(modifiers & kVoModShift) || !fullMode(mode)) return c;
  switch (c) {
    case 0x304B:  // か
      // For the hiragana ka and ke the type decides the script of the small form: 1 gives
      // katakana, 2 gives hiragana. The cases below give the same result for both types, and any
      // other type changes nothing.
      return type == 1 ? 0x30F5 : type == 2 ? 0x3095 : c;
    case 0x3051:  // け
      return type == 1 ? 0x30F6 : type == 2 ? 0x3096 : c;
    case 0x30AB:  // カ
      return type == 1 || type == 2 ? 0x30F5 : c;
    case 0x30B1:  // ケ
      return type == 1 || type == 2 ? 0x30F6 : c;
    case 0x306F:  // は ひ へ
      return type == 1 || type == 2 ? 0x308E : c;
    case 0x3072:
      return type == 1 || type == 2 ? 0x3090 : c;
    case 0x3078:
      return type == 1 || type == 2 ? 0x3091 : c;
    case 0x30CF:  // ハ ヒ ヘ
      return type == 1 || type == 2 ? 0x30EE : c;
    case 0x30D2:
      return type == 1 || type == 2 ? 0x30F0 : c;
    case 0x30D8:
      return type == 1 || type == 2 ? 0x30F1 : c;
    default:
      return c;
  }
}
