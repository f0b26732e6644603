// The reading buffer.
#include "VoYomi.h"

#include "VoHosei.h"
#include "VoPref.h"
#include "VoRomajiConverter.h"
#include "Votra/VoCodeConvert.h"
#include "Votra/Votra.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

const char *const kTag = "Zorivane2";

// Modes 0 to 2 produce full-width characters, the higher ones half-width.
bool fullMode(uint8_t mode) { return mode <= 2; }
bool alnumMode(uint8_t mode) { return mode == 2 || mode == 4 || mode == 5; }
// Covers the full-width forms too, as a pending letter may already have been widened for display.
bool isN(uint16_t c) { return c == 'N' || c == 'n' || c == 0xFF2E || c == 0xFF4E; }

// Modes without a kana form of n get the letter back unchanged.
uint16_t nByMode(uint8_t mode, uint16_t letter) {
  switch (mode) {
    case 0: return 0x3093;  // ん
    case 1: return 0x30F3;  // ン
    case 3: return 0xFF9D;  // ﾝ
    default: return letter;
  }
}

uint16_t full(uint16_t c) { return static_cast<uint16_t>(VoConvertHanToZenEnglish(c)); }
uint16_t half(uint16_t c) { return static_cast<uint16_t>(VoConvertZenToHanEnglish(c)); }

// Tells widthOf which insert path is asking, since the paths treat digits and letters differently.
enum class Source { Romaji, Alpha, Kana };

// Width of digits and letters by the preferences.
uint16_t widthOf(const _VoPrefRec *pref, uint8_t mode, uint16_t c, const VoInputKey &key, Source source) {
  // Digits come first, and those from the numeric pad follow their own preference. With width by
  // mode, a pad 5 becomes full-width in mode 0 and half-width in mode 3. A setting other than half
  // or by mode leaves the digit as it came.
  if (VoIsNumber(c)) {
    if (VoIsNumericPadKey(key.key)) {
      if (pref->inputTenkey == kVoPrefWidthHalf) return half(c);
      if (pref->inputTenkey == kVoPrefWidthByMode) return fullMode(mode) ? full(c) : half(c);
      return c;
    }
    if (pref->inputNumeral == kVoPrefWidthHalf) return half(c);
    if (pref->inputNumeral == kVoPrefWidthByMode)
      return fullMode(mode) ? full(c) : source == Source::Kana ? half(c) : c;
    return c;
  }
  if (source == Source::Romaji && VoIsAlpha(c)) {
    if (pref->inputAlphabet == kVoPrefAlphabetByMode) return fullMode(mode) ? full(c) : c;
    return pref->inputAlphabet == kVoPrefAlphabetFull ? full(c) : c;
  }
  if (source == Source::Kana) return c;
  return fullMode(mode) ? full(c) : c;
}

bool jisKeyboard(const VoInputKey &key) { return VoKBGetLayoutType(key.keyboard) == kVoKeyboardJIS; }

// Letters of the current layout found for kana-keyboard characters, for the layout they
// were found with.
struct KanaReverseMap {
  std::string layout;
  std::map<uint16_t, uint16_t> letters;
};

// One map serves the whole process. VoYomi::assign fills it and empties it when the keyboard
// layout changes.
KanaReverseMap &kanaReverseMap() {
  static KanaReverseMap map;
  return map;
}

// The letter of the current layout on the key that types c: the character itself when the
// current layout types it (unless kanaOnly), else the kana layout's key read through the
// current layout; 0 when neither works.
uint16_t layoutLetterFor(uint16_t c, uint8_t keyboardType, bool kanaOnly) {
  const VoKeyboardLayoutData *current = VoGetCurrentKeyLayoutData();
  VoKeyEventRec rec{};
  if (!kanaOnly && current && VoKeyTranslateReverse(current, keyboardType, &c, &rec)) return c;
  const VoKeyboardLayoutData *kana = VoGetKanaKeyLayoutData();
  // Cleared so that nothing from the first lookup is carried into the second.
  rec = VoKeyEventRec{};
  if (!kana || !VoKeyTranslateReverse(kana, keyboardType, &c, &rec)) return 0;
  uint16_t out = 0;
  // The key is read without modifiers, so a kana typed with shift still gives the plain letter of
  // its key.
  rec.modifiers = 0;
  if (!current || !VoKeyTranslate(current, &rec, 0, nullptr, &out) || out == 0) return 0;
  return out;
}

// Makes a key for a character that came as text, so that reenter can replay it like a typed one.
VoInputKey textKey(uint8_t keyboardType, uint16_t input, uint16_t layout) {
  return VoInputKey{keyboardType, 0, 0xFF, 0, input, layout};
}

// Brings a character to the form that is looked up on the kana layout: ア and ｱ both become あ, and
// full-width letters and symbols become half-width. The range test leaves signs above 0x30F6 to
// the symbol checks below.
uint16_t kanaKeyboardForm(uint16_t base) {
  if (VoIsZenEnglish(base)) return half(base);
  if (VoIsZenKata(base) && base >= 0x30A1 && base <= 0x30F6) return static_cast<uint16_t>(VoConvertZenKataToZenHira(base, 1));
  if (VoIsHanKata(base)) return static_cast<uint16_t>(VoConvertHanKataToZenHira(base));
  if (VoIsZenJapaneseSymbol(base)) return static_cast<uint16_t>(VoConvertZenToHanJapaneseSymbol(base));
  if (VoIsZenDTPKigou(base)) return static_cast<uint16_t>(VoConvertZenToHanDTPKigou(base));
  return base;
}

}  // namespace

VoYomiChr::VoYomiChr(uint8_t inputMode_, uint8_t kanaKeyboard_, uint8_t originalMode_, uint8_t state_,
                     const VoInputKey *keys_, size_t keyCount_, uint16_t chr_)
    : inputMode(inputMode_), kanaKeyboard(kanaKeyboard_), originalMode(originalMode_), state(state_), chr(chr_) {
  // Keys beyond kVoYomiMaxKeys are dropped, and a null pointer gives a character without keys.
  // Such a character is valid: its keys are held by an earlier one, and reenter passes over it.
  size_t n = keys_ ? std::min(keyCount_, kVoYomiMaxKeys) : 0;
  std::copy(keys_, keys_ + n, keys);
  keyCount = static_cast<uint8_t>(n);
}

bool VoYomiChr::appendKey(const VoInputKey &key) {
  if (keyCount > 8) return false;
  keys[keyCount++] = key;
  return true;
}

// A null pointer empties the reading, whatever n says.
void VoYomi::assign(const VoYomiChr *chrs, size_t n) {
  m_chrs.assign(chrs, chrs + (chrs ? n : 0));
}

void VoYomi::assign(const VoYomi &other, size_t location, size_t length) {
  // Built separately before the old content goes, so other may be this same reading. A length past
  // the end is cut: location 3 and length 10 in a reading of 5 take two characters.
  std::vector<VoYomiChr> copy;
  if (location < other.count()) {
    size_t end = location + std::min(length, other.count() - location);
    copy.assign(other.m_chrs.begin() + static_cast<long>(location), other.m_chrs.begin() + static_cast<long>(end));
  }
  m_chrs = std::move(copy);
}

void VoYomi::append(const VoYomiChr *chrs, size_t n) { insert(count(), chrs, n); }

void VoYomi::append(const VoYomi &other, size_t location, size_t length) { insert(count(), other, location, length); }

void VoYomi::insert(size_t position, const VoYomiChr *chrs, size_t n) {
  if (!chrs || position > count()) return;
  std::vector<VoYomiChr> copy(chrs, chrs + n);  // chrs may point into this reading
  m_chrs.insert(m_chrs.begin() + static_cast<long>(position), copy.begin(), copy.end());
}

void VoYomi::insert(size_t position, const VoYomi &other, size_t location, size_t length) {
  if (location >= other.count()) return;
  // Compared with what is left instead of adding location and length, a sum that could overflow
  // for a huge length.
  length = std::min(length, other.count() - location);
  insert(position, other.m_chrs.data() + location, length);
}

void VoYomi::deleteRange(uint32_t start, uint32_t end) {
  // A range that is empty, reversed or runs past the end deletes nothing; it is not cut to fit.
  if (!(start < end && end <= count() && start < count())) return;
  m_chrs.erase(m_chrs.begin() + start, m_chrs.begin() + end);
}

void VoYomi::deleteWithRange(long location, long length) {
  // The signs are tested before the casts, as a negative value would turn into a huge unsigned
  // one.
  if (location < 0 || length <= 0 || static_cast<size_t>(location) + static_cast<size_t>(length) > count()) return;
  deleteRange(static_cast<uint32_t>(location), static_cast<uint32_t>(location + length));
}

// Settles an n waiting for its next letter, at index n - 1. A value past the end means the last
// character, and 0 does nothing. Kana-typed and already resolved characters are left alone.
void VoYomi::fixN(uint32_t n) {
  long p = static_cast<long>(std::min<size_t>(n, count())) - 1;
  if (p < 0) return;
  VoYomiChr &c = m_chrs[static_cast<size_t>(p)];
  if (c.kanaKeyboard != 0 || c.state != kVoYomiPendingLetter || !isN(c.chr)) return;
  if (c.inputMode == 0 || c.inputMode == 1 || c.inputMode == 3) c.chr = nByMode(c.inputMode, c.chr);
  // Resolved in every mode, so later romaji no longer joins this letter.
  c.state = kVoYomiResolved;
}

void VoYomi::yomiText(std::u16string *text, uint8_t flag) const {
  text->clear();
  for (const VoYomiChr &c : m_chrs) text->push_back(static_cast<char16_t>(c.chr));
  // The final n is shown as its kana in the returned text only. The reading keeps the letter, so
  // the next key can still combine with it.
  if (flag && !m_chrs.empty()) {
    const VoYomiChr &last = m_chrs.back();
    if (last.kanaKeyboard == 0 && (last.inputMode == 0 || last.inputMode == 1 || last.inputMode == 3) && isN(last.chr))
      text->back() = static_cast<char16_t>(nByMode(last.inputMode, last.chr));
  }
}

// Gives the text without the letters still pending at its end: かk gives か. Pending letters ahead
// of a settled character stay, because the cut comes after the last settled one.
void VoYomi::fixedYomiText(std::u16string *text) const {
  text->clear();
  size_t end = 0;
  for (size_t i = 0; i < m_chrs.size(); ++i)
    if (m_chrs[i].state == kVoYomiResolved || !VoIsAlpha(m_chrs[i].chr)) end = i + 1;
  for (size_t i = 0; i < end; ++i) text->push_back(static_cast<char16_t>(m_chrs[i].chr));
}

// Called once the character at p is in place, to correct what stands before a digit. Position 0
// has nothing before it.
void VoYomi::hoseiNumericSymbolWidth(const _VoPrefRec *pref, size_t p) {
  if (!pref || p == 0 || p >= count()) return;
  uint16_t d = m_chrs[p].chr;
  auto minusInHead = [&] {
    // A long-vowel mark that opens the reading is taken as a minus once a digit follows: in ー5 the
    // 0x30FC becomes 0x2212, and a half-width 0xFF70 becomes '-'.
    if (p == 1 && pref->hoseiMinusInHead) {
      if (m_chrs[0].chr == 0xFF70) m_chrs[0].chr = '-';
      else if (m_chrs[0].chr == 0x30FC) m_chrs[0].chr = 0x2212;
    }
  };
  if (VoIsHanNumber(d)) {
    minusInHead();
    uint16_t &before = m_chrs[p - 1].chr;
    // Runs after minusInHead, so a mark just turned into 0x2212 can become '-' in the same call
    // when both preferences are on.
    if (before == 0x2212 && pref->hoseiCharWidthMinus) before = '-';
    else if (before == 0xFF0B && pref->hoseiCharWidthPlus) before = '+';
    // Separators are narrowed only between two half-width digits. Adding 5 to 1． gives 1.5, while
    // in あ．5 the point keeps its width.
    if (p >= 2 && VoIsHanNumber(m_chrs[p - 2].chr)) {
      if ((before == 0xFF0E && pref->hoseiCharWidthPeriod) || (before == 0xFF0C && pref->hoseiCharWidthComma) ||
          (before == 0xFF1A && pref->hoseiCharWidthColon) || (before == 0xFF0F && pref->hoseiCharWidthSlash))
        before = half(before);
    }
  } else if (VoIsZenNumber(d)) {
    minusInHead();
  }
}

int VoYomi::insertRomaji(const VoInputModeRec *mode, const _VoPrefRec *pref, uint8_t originalMode,
                         const VoInputKey &key, uint32_t *caret) {
  // Returns 0 when the key was taken, 1 without a mode or preferences, and 2 when the caret is
  // past the end or there is no room. The other insert methods use the same codes.
  if (!mode || !pref) return 1;
  if (*caret > count()) return 2;
  // At the limit a letter may still complete the pending letters before the caret, so that
  // they never stay letters for want of room; it is kept when the reading then ends there.
  std::vector<VoYomiChr> before;
  const uint32_t caretBefore = *caret;
  if (*caret >= kVoYomiMaxInputCaret) {
    const VoYomiChr *last = *caret > 0 ? &m_chrs[*caret - 1] : nullptr;
    if (!last || last->kanaKeyboard != 0 || last->state != kVoYomiPendingLetter) return 2;
    before = m_chrs;
  }
  const int r = insertRomajiAt(mode, pref, originalMode, key, caret);
  // Completing letters does not move the caret forward: k before it and a typed now give one か,
  // ending where k ended. A caret further on means the reading grew past the limit, so the saved
  // copy comes back. Below the limit the copy is empty and this test is off.
  if (!before.empty() && *caret > caretBefore) {
    m_chrs = std::move(before);
    *caret = caretBefore;
    return 2;
  }
  return r;
}

// Inserts the key as a pending letter, then converts the whole run of pending letters ending at it
// from the start. What converts is resolved; the rest stays pending for the next key.
int VoYomi::insertRomajiAt(const VoInputModeRec *mode, const _VoPrefRec *pref, uint8_t originalMode,
                           const VoInputKey &key, uint32_t *caret) {
  const uint8_t m = mode->effectiveMode;
  size_t c = *caret;
  m_chrs.insert(m_chrs.begin() + static_cast<long>(c),
                VoYomiChr(m, mode->kanaKeyboard, originalMode, kVoYomiPendingLetter, &key, 1, key.inputChr));
  // Walks back to the start of the run, which ends at a resolved or kana-typed character. The run
  // holds at most 256 letters, the new one included.
  size_t s = c;
  while (s > 0 && c - s + 1 < 256 && m_chrs[s - 1].kanaKeyboard == 0 && m_chrs[s - 1].state == kVoYomiPendingLetter) --s;
  // Letters are taken from the keys, since chr may already hold a widened or corrected form that
  // the converter should not see.
  std::u16string letters;
  for (size_t i = s; i <= c; ++i)
    letters.push_back(static_cast<char16_t>(m_chrs[i].keyCount ? m_chrs[i].keys[0].inputChr : m_chrs[i].chr));

  // In each round s stands on the character that belongs to the first letter left in letters, so
  // both must advance together.
  while (!letters.empty()) {
    size_t L = letters.size();
    CFIndex read = 0;
    ZvCFRef<CFStringRef> output;
    if (pref->romajiConverter)
      output = ZvCFRef<CFStringRef>(VoRomajiConverterConvert(pref->romajiConverter, reinterpret_cast<const UniChar *>(letters.data()),
                                                             static_cast<CFIndex>(L), &read));
    // Kept between 1 and L, so each round uses up at least one letter and the loop ends even if
    // the converter reports nothing read.
    size_t r = std::clamp<size_t>(read > 0 ? static_cast<size_t>(read) : 1, 1, L);
    std::u16string out = output ? ZvCFStringGetUTF16(output.get()) : std::u16string();
    if (!out.empty()) {
      // The first output character takes over the keys of all the letters read, and further ones
      // have none. If sha is read as しゃ, し holds three keys and ゃ none, so a later replay types
      // the three keys just once.
      VoYomiChr &head = m_chrs[s];
      head.chr = out[0];
      head.state = kVoYomiResolved;
      head.flags = 0;
      for (size_t k = 1; k < r; ++k) {
        if (m_chrs[s + 1].keyCount) head.appendKey(m_chrs[s + 1].keys[0]);
        m_chrs.erase(m_chrs.begin() + static_cast<long>(s + 1));
      }
      VoYomiChr keyless = m_chrs[s];
      keyless.keyCount = 0;
      keyless.flags = 0;
      for (size_t k = 1; k < out.size(); ++k) {
        keyless.chr = out[k];
        m_chrs.insert(m_chrs.begin() + static_cast<long>(s + k), keyless);
      }
      // Kana form by the mode.
      size_t end = s + out.size();
      for (size_t i = s; i < end; ++i) {
        uint16_t ch = m_chrs[i].chr;
        if (m == 1) {
          m_chrs[i].chr = static_cast<uint16_t>(VoConvertZenHiraToZenKata(ch));
        } else if (m == 0) {
          m_chrs[i].chr = static_cast<uint16_t>(VoConvertZenKataToZenHira(ch, 0));
        } else if (m == 3 || m == 4 || m == 5) {
          VoUniChar mark = 0;
          // Half-width kana has no voiced letters, so the mark becomes a character of its own
          // without keys: ガ turns into ｶ and ﾞ. That is why end grows by one and i steps over the
          // new mark.
          VoUniChar base = VoStripDakuonHandakuon(ch, &mark);
          m_chrs[i].chr = static_cast<uint16_t>(VoConvertZenKataToHanKata(base));
          if (mark == 0x309B || mark == 0x309C) {
            keyless.chr = mark == 0x309B ? 0xFF9E : 0xFF9F;
            m_chrs.insert(m_chrs.begin() + static_cast<long>(i + 1), keyless);
            ++i;
            ++end;
          }
        }
      }
      s = end;
    } else {
      // Letters without a conversion keep their place and stay pending. Their form is worked out
      // again from the raw letter each time, so corrections do not pile up from key to key.
      for (size_t k = 0; k < r; ++k, ++s) {
        VoYomiChr &ch = m_chrs[s];
        const VoInputKey &k0 = ch.keys[0];
        uint16_t a = letters[k];
        if (jisKeyboard(k0)) a = VoHoseiJISKeyCharacter(pref, a, k0.key, k0.modifiers);
        if (a == 0x20 || a == 0x3000) a = VoHoseiSpace(pref, mode, a, k0.key, k0.modifiers, k0.swapSpaceWidth == 1);
        else if (a == ',' || a == '.') a = VoRomajiHoseiPeriodComma(pref, mode, a, k0.key, k0.modifiers);
        else if (VoIsTargetOfRomajiHoseiKigou(pref, a)) a = VoRomajiHoseiKigou(pref, mode, a, k0.key, k0.modifiers);
        else a = widthOf(pref, m, a, k0, Source::Romaji);
        // A symbol after a digit or letter may get another form. The flag records that, so that
        // the next symbol can take the change back.
        if (s > 0 && VoIsTargetOfHoseiAfterNumberOrAlphabet(pref, a)) {
          bool applied = false;
          VoYomiChr &prev = m_chrs[s - 1];
          uint16_t answer = VoHoseiKigouAfterNumberOrAlphabet(pref, mode, a, k0.key, k0.modifiers, prev.chr, &applied);
          if (applied) {
            ch.flags |= kVoYomiFlagAfterNumber;
          } else if ((prev.flags & kVoYomiFlagAfterNumber) && VoIsCancelHoseiAfterNumberOrAlphabet(pref, answer, prev.chr)) {
            ZvLog(ZvLogInfo, kTag, "cancel hosei of pre chara");
            // The new symbol shows that the earlier correction was not wanted. The previous
            // character is rewritten and the new one removed, so two keys leave one character,
            // with the caret right after it.
            prev.chr = VoHoseiKigouWidth(pref, mode, answer, k0.key, k0.modifiers);
            prev.flags &= static_cast<uint8_t>(~kVoYomiFlagAfterNumber);
            prev.state = kVoYomiResolved;
            m_chrs.erase(m_chrs.begin() + static_cast<long>(s));
            *caret = static_cast<uint32_t>(s);
            return 0;
          }
          a = answer;
        }
        ch.chr = VoHoseiKigouWidth(pref, mode, a, k0.key, k0.modifiers);
        ch.state = kVoYomiPendingLetter;
        // Comes last because it tests the finished width of the character to see whether it is a
        // digit.
        hoseiNumericSymbolWidth(pref, s);
      }
    }
    letters.erase(0, r);
  }
  *caret = static_cast<uint32_t>(s);
  return 0;
}

// Enters one kana key, resolved at once. Only a voicing mark looks back and may change the
// character before it instead of adding one.
int VoYomi::insertKana(const VoInputModeRec *mode, const _VoPrefRec *pref, uint8_t originalMode, const VoInputKey &key,
                       uint32_t *caret) {
  if (!mode || !pref) return 1;
  if (*caret > count()) return 2;
  const uint8_t m = mode->effectiveMode;
  uint16_t a = key.inputChr;
  if (a == 0x20 || a == 0x3000) a = VoHoseiSpace(pref, mode, a, key.key, key.modifiers, key.swapSpaceWidth == 1);
  if (jisKeyboard(key)) a = VoHoseiJISKeyCharacter(pref, a, key.key, key.modifiers);
  size_t c = *caret;
  // A voicing mark joins the character before it when both are in the same full-width mode: か and
  // ゛ give が. Tried before the limit test, since it needs no room, and the caret stays. If the
  // character has no voiced form, the mark goes on to be inserted by itself.
  if (c > 0 && (a == 0xFF9E || a == 0xFF9F || a == 0x309B || a == 0x309C) && m <= 2 && m_chrs[c - 1].inputMode == m) {
    VoUniChar combined = 0;
    VoYomiChr &prev = m_chrs[c - 1];
    bool voiced = a == 0xFF9E || a == 0x309B;
    if (voiced ? VoConvertDakuon(prev.chr, &combined) : VoConvertHandakuon(prev.chr, &combined)) {
      prev.chr = static_cast<uint16_t>(combined);
      prev.appendKey(key);
      return 0;
    }
  }
  if (c >= kVoYomiMaxInputCaret) return 2;
  if (VoIsNumber(a)) {
    a = widthOf(pref, m, a, key, Source::Kana);
  } else if (a == 0x3001 || a == 0x3002 || a == 0xFF64 || a == 0xFF61) {
    a = VoKanaHoseiPeriodComma(pref, mode, a, key.key, key.modifiers);
    ZvLog(ZvLogDebug, kTag, "hosei chr = %02X", a);
  }
  // Half-width modes narrow the character and full-width modes widen it. Only modes 1 and 0 then
  // choose between katakana and hiragana; mode 2 leaves the kana as it is.
  if (m > 2) {
    if (VoIsZenHira(a) || VoIsZenKata(a)) a = static_cast<uint16_t>(VoConvertZenToHanKata(a));
    else if (VoIsZenJapaneseSymbol(a)) a = static_cast<uint16_t>(VoConvertZenToHanJapaneseSymbol(a));
    else if (VoIsZenDTPKigou(a)) a = static_cast<uint16_t>(VoConvertZenToHanDTPKigou(a));
    else if (VoIsZenAlpha(a) &&
             (pref->inputAlphabet == kVoPrefAlphabetByMode || pref->inputAlphabet == kVoPrefAlphabetHalf))
      a = half(a);
  } else {
    if (VoIsHanJapaneseSymbol(a)) a = static_cast<uint16_t>(VoConvertHanToZenJapaneseSymbol(a));
    else if (VoIsHanKata(a)) a = static_cast<uint16_t>(VoConvertHanKataToZenKata(a));
    else if (VoIsHanAlpha(a) &&
             (pref->inputAlphabet == kVoPrefAlphabetByMode || pref->inputAlphabet == kVoPrefAlphabetFull))
      a = full(a);
    else if (VoIsHanDTPKigou(a)) a = static_cast<uint16_t>(VoConvertHanToZenDTPKigou(a));
    if (m == 1) a = static_cast<uint16_t>(VoConvertZenHiraToZenKata(a));
    else if (m == 0) a = static_cast<uint16_t>(VoConvertZenKataToZenHira(a, 0));
  }
  // Set on the new character only after it is built, because the correction is decided before the
  // character exists.
  uint8_t flags = 0;
  if (c > 0 && VoIsTargetOfHoseiAfterNumberOrAlphabet(pref, a)) {
    bool applied = false;
    VoYomiChr &prev = m_chrs[c - 1];
    uint16_t answer = VoHoseiKigouAfterNumberOrAlphabet(pref, mode, a, key.key, key.modifiers, prev.chr, &applied);
    if (applied) {
      flags = kVoYomiFlagAfterNumber;
    } else if ((prev.flags & kVoYomiFlagAfterNumber) && VoIsCancelHoseiAfterNumberOrAlphabet(pref, answer, prev.chr)) {
      ZvLog(ZvLogInfo, kTag, "cancel hosei of pre chara");
      // As in the romaji path, the second symbol takes the correction back and is itself not
      // inserted. The caret does not move.
      prev.chr = answer;
      prev.flags &= static_cast<uint8_t>(~kVoYomiFlagAfterNumber);
      return 0;
    }
    a = answer;
  }
  a = VoKanaHoseiSpecialChar(pref, mode, VoHoseiKigouWidth(pref, mode, a, key.key, key.modifiers), key.key,
                             key.modifiers, 1);
  VoYomiChr ch(m, mode->kanaKeyboard, originalMode, kVoYomiResolved, &key, 1, a);
  ch.flags = flags;
  m_chrs.insert(m_chrs.begin() + static_cast<long>(c), ch);
  // Needs the character in the reading already, as it looks at position c and those before it.
  hoseiNumericSymbolWidth(pref, c);
  *caret = static_cast<uint32_t>(c + 1);
  return 0;
}

// Enters a key as a resolved Latin character. It uses layoutChr where the romaji and kana paths
// use inputChr, so a key typed as kana can be replayed as the letter on that key.
int VoYomi::insertAlpha(const VoInputModeRec *mode, const _VoPrefRec *pref, uint8_t originalMode,
                        const VoInputKey &key, uint32_t *caret) {
  if (!mode || !pref) return 1;
  if (*caret > count() || *caret >= kVoYomiMaxInputCaret) return 2;
  const uint8_t m = mode->effectiveMode;
  size_t c = *caret;
  if (c > 0) {
    VoYomiChr &prev = m_chrs[c - 1];
    // An n still waiting before the caret becomes its kana first, if the converter is set to
    // convert n. It has to be settled now, because the resolved character put behind it separates
    // it from later romaji.
    if (prev.state == kVoYomiPendingLetter && prev.kanaKeyboard == 0 &&
        (prev.inputMode == 0 || prev.inputMode == 1 || prev.inputMode == 3) && pref->romajiConverter &&
        VoRomajiConverterIsConvertN(pref->romajiConverter) && prev.keyCount && isN(prev.keys[0].inputChr)) {
      prev.chr = nByMode(prev.inputMode, prev.chr);
      prev.state = kVoYomiResolved;
    }
  }
  uint16_t a = key.layoutChr;
  if (a == 0x20 || a == 0x3000) a = VoHoseiSpace(pref, mode, a, key.key, key.modifiers, key.swapSpaceWidth == 1);
  if (jisKeyboard(key)) a = VoHoseiJISKeyCharacter(pref, a, key.key, key.modifiers);
  if (!VoIsNumber(a)) {
    // This rule needs both the present and the original mode to be alphanumeric. Replaying a
    // kana-mode key into an alphanumeric mode therefore passes it by.
    if (alnumMode(m) && alnumMode(originalMode)) a = VoAlphaHoseiCharacter(pref, mode, a, key.key, key.modifiers);
    if (fullMode(m)) a = full(a);
  } else {
    a = widthOf(pref, m, a, key, Source::Alpha);
  }
  a = VoHoseiKigouWidth(pref, mode, a, key.key, key.modifiers);
  m_chrs.insert(m_chrs.begin() + static_cast<long>(c), VoYomiChr(m, mode->kanaKeyboard, originalMode, kVoYomiResolved, &key, 1, a));
  hoseiNumericSymbolWidth(pref, c);
  *caret = static_cast<uint32_t>(c + 1);
  return 0;
}

// Enters one digit of a character code and decodes whatever the digits around it now form.
// Undecodable digits stay pending.
int VoYomi::insertCode(const VoInputModeRec *mode, const _VoPrefRec *pref, uint8_t originalMode, const VoInputKey &key,
                       uint32_t *caret) {
  if (!mode || !pref) return 1;
  if (*caret > count() || *caret >= kVoYomiMaxInputCaret) return 2;
  // Refused before anything is inserted, so code 3 leaves the reading as it was.
  if (!VoCodeConvertIsValidChar(key.layoutChr)) return 3;
  size_t c = *caret;
  m_chrs.insert(m_chrs.begin() + static_cast<long>(c),
                VoYomiChr(mode->effectiveMode, mode->kanaKeyboard, originalMode, kVoYomiPendingCode, &key, 1, key.inputChr));
  auto isDigit = [&](size_t i) { return m_chrs[i].inputMode == kVoInputModeCode && m_chrs[i].state == kVoYomiPendingCode; };
  // The run reaches to both sides of the caret, so a digit typed in the middle is decoded together
  // with the pending ones after it.
  size_t g = c, e = c + 1;
  while (g > 0 && isDigit(g - 1)) --g;
  while (e < count() && isDigit(e)) ++e;
  std::vector<uint16_t> digits;
  // Uses the keys' layout characters, the same field the validity test above looked at.
  for (size_t i = g; i < e; ++i) digits.push_back(m_chrs[i].keyCount ? m_chrs[i].keys[0].layoutChr : m_chrs[i].chr);
  size_t at = 0;  // digits before `at` are done
  while (at < digits.size()) {
    size_t skipped = 0;
    std::u16string decoded;
    size_t d = VoCodeConvertScan(digits.data() + at, digits.size() - at, pref->inputCodeSystem == kVoPrefCodeShiftJIS,
                                 &skipped, &decoded);
    // Nothing can be decoded from here. This digit stays pending and the scan starts again one
    // digit further on.
    if (d == 0) {
      ++g;
      ++at;
    } else {
      // d counts the skipped digits too. With d 5 and one skipped, that digit stays, the next four
      // merge into one character holding their keys, and at moves on by 5.
      g += skipped;
      VoYomiChr &head = m_chrs[g];
      for (size_t k = 1; k < d - skipped; ++k) {
        if (m_chrs[g + 1].keyCount) head.appendKey(m_chrs[g + 1].keys[0]);
        m_chrs.erase(m_chrs.begin() + static_cast<long>(g + 1));
      }
      // A code that decodes to nothing is shown as 〓.
      head.chr = decoded.empty() ? 0x3013 : decoded[0];
      head.state = kVoYomiResolved;
      VoYomiChr keyless = head;
      keyless.keyCount = 0;
      for (size_t k = 1; k < decoded.size(); ++k) {
        keyless.chr = decoded[k];
        m_chrs.insert(m_chrs.begin() + static_cast<long>(g + k), keyless);
      }
      // Counts at least one, so that g also passes the 〓 of an empty result.
      g += std::max<size_t>(decoded.size(), 1);
      at += d;
    }
  }
  *caret = static_cast<uint32_t>(g);
  return 0;
}

// Rebuilds a reading from plain text and works out keys that could have typed it, so that
// cvtChrType can replay them. kanaFlag 1 looks for keys of the kana layout; other values ask the
// romaji converter for letters.
void VoYomi::assign(const _VoPrefRec *pref, uint8_t kanaFlag, uint8_t keyboardType, const uint16_t *text, size_t n) {
  m_chrs.clear();
  if (!text) return;
  KanaReverseMap &map = kanaReverseMap();
  if (kanaFlag == 1) {
    // Letters found on another layout are no good on this one.
    const VoKeyboardLayoutData *current = VoGetCurrentKeyLayoutData();
    std::string id = current ? VoKeyboardLayoutIdentifier(current) : std::string();
    if (id != map.layout) {
      map.letters.clear();
      map.layout = id;
    }
  }
  for (size_t i = 0; i < n;) {
    std::vector<VoInputKey> keys;
    size_t taken = 1;
    if (kanaFlag != 1) {
      if (pref && pref->romajiConverter) {
        CFIndex read = 0;
        ZvCFRef<CFStringRef> letters(VoRomajiConverterReconvert(pref->romajiConverter, reinterpret_cast<const UniChar *>(text + i),
                                                                static_cast<CFIndex>(n - i), &read));
        if (letters) {
          for (char16_t l : ZvCFStringGetUTF16(letters.get())) keys.push_back(textKey(keyboardType, l, l));
          // The letters may stand for several characters of the text, which then form one group.
          // The clamp keeps the group within the text and moves on by at least one.
          taken = std::clamp<size_t>(read > 0 ? static_cast<size_t>(read) : 1, 1, n - i);
        }
      }
    } else {
      VoUniChar mark = 0;
      // The voicing mark is split off because it is a key of its own on a kana keyboard: が gives
      // the key for か and then one for the mark.
      uint16_t form = kanaKeyboardForm(static_cast<uint16_t>(VoStripDakuonHandakuon(text[i], &mark)));
      uint16_t letter;
      auto found = map.letters.find(form);
      if (found != map.letters.end()) {
        letter = found->second;
      } else {
        letter = layoutLetterFor(form, keyboardType, false);
        // When no letter is found the form stands in for it. That is stored too, so the search is
        // not repeated for this form.
        if (!letter) letter = form;
        map.letters[form] = letter;
      }
      keys.push_back(textKey(keyboardType, form, letter));
      if (mark == 0x309B || mark == 0x309C) {
        uint16_t hm = mark == 0x309B ? 0xFF9E : 0xFF9F;
        auto fm = map.letters.find(hm);
        uint16_t ml;
        if (fm != map.letters.end()) {
          ZvLog(ZvLogDebug, kTag, "found dakuten");
          ml = fm->second;
        } else {
          // The mark is looked up on the kana layout only. A current layout that can type the mark
          // directly would otherwise return the mark itself, not a letter.
          ml = layoutLetterFor(hm, keyboardType, true);
          if (!ml) {
            ZvLog(ZvLogInfo, kTag, "VoKeyTranslate error");
            ml = hm;
          }
          map.letters[hm] = ml;
        }
        keys.push_back(textKey(keyboardType, hm, ml));
      }
    }
    // Text that neither way could break into keys gets its own character as its key, so replaying
    // does not lose it.
    if (keys.empty()) keys.push_back(textKey(keyboardType, text[i], text[i]));
    uint8_t f = kanaFlag == 1 ? 1 : 0;
    // Mode f is 0 or 1 and so not alphanumeric, which lets reenter choose the path by the target
    // type and kanaKeyboard.
    m_chrs.emplace_back(0, kanaFlag, f, kVoYomiResolved, keys.data(), keys.size(), text[i]);
    // The rest of the group has no keys: the first character holds them all, and a second set
    // would be replayed twice.
    for (size_t k = 1; k < taken; ++k) m_chrs.emplace_back(0, kanaFlag, f, kVoYomiResolved, nullptr, 0, text[i + k]);
    i += taken;
  }
}

// Types the keys of start to end again into an empty reading, with type - 1 as the mode, and puts
// the result in their place. Returns 2 for a bad type, 0 when no key was taken and 1 after a
// change. The range must lie within the reading; both cvtChrType overloads see to that.
int VoYomi::reenter(const _VoPrefRec *pref, VoCharType type, size_t start, size_t end) {
  if (type < 1 || type > 5) return 2;
  VoInputModeRec scratch{};
  scratch.systemMode = scratch.temporaryMode = scratch.effectiveMode = static_cast<uint8_t>(type - 1);
  VoYomi fresh;
  uint32_t caret = 0;
  bool any = false;
  for (size_t i = start; i < end; ++i) {
    const VoYomiChr &ch = m_chrs[i];
    // The keys that made this character belong to an earlier one and are replayed there.
    if (ch.keyCount == 0) continue;
    scratch.kanaKeyboard = ch.kanaKeyboard;
    for (size_t k = 0; k < ch.keyCount; ++k) {
      int r;
      // Alphanumeric input wins over the keyboard kind: either the target or the original mode is
      // enough to replay the key as a letter. An A typed in an alphanumeric mode is thus not run
      // through the romaji converter.
      if (alnumMode(scratch.effectiveMode) || alnumMode(ch.originalMode)) r = fresh.insertAlpha(&scratch, pref, ch.originalMode, ch.keys[k], &caret);
      else if (ch.kanaKeyboard) r = fresh.insertKana(&scratch, pref, ch.originalMode, ch.keys[k], &caret);
      else r = fresh.insertRomaji(&scratch, pref, ch.originalMode, ch.keys[k], &caret);
      any = any || r == 0;
    }
  }
  // m_chrs has not been touched so far, so a conversion in which no key was taken keeps the old
  // text.
  if (!any) return 0;
  for (VoYomiChr &c : fresh.m_chrs) c.charType = type;
  // Joined from three parts, because the new text may differ in length: one ガ converted to mode 3
  // comes back as two characters.
  std::vector<VoYomiChr> result(m_chrs.begin(), m_chrs.begin() + static_cast<long>(start));
  result.insert(result.end(), fresh.m_chrs.begin(), fresh.m_chrs.end());
  result.insert(result.end(), m_chrs.begin() + static_cast<long>(end), m_chrs.end());
  m_chrs = std::move(result);
  return 1;
}

// Converts the first n characters, or the whole reading when n is larger. An empty reading or n of
// 0 returns 0.
int VoYomi::cvtChrType(const _VoPrefRec *pref, VoCharType type, uint32_t n) {
  if (type < 1 || type > 5) return 2;
  if (n == 0 || empty()) return 0;
  return reenter(pref, type, 0, std::min<size_t>(n, count()));
}

int VoYomi::cvtChrType(const _VoPrefRec *pref, VoCharType type, long location, long length) {
  if (type < 1 || type > 5) return 2;
  if (location < 0 || static_cast<size_t>(location) >= count() || length <= 0) return 0;
  // The length is cut to what is left after location: in a reading of 5, location 3 with length 9
  // converts characters 3 and 4.
  size_t end = static_cast<size_t>(location) + std::min(static_cast<size_t>(length), count() - static_cast<size_t>(location));
  return reenter(pref, type, static_cast<size_t>(location), end);
}

// Gives the mode shared by the whole reading. 255 means there is none, because the reading is
// empty or its characters differ.
uint8_t VoYomi::orignalInputMode() const {
  if (m_chrs.empty()) return 255;
  uint8_t m = m_chrs[0].originalMode;
  for (const VoYomiChr &c : m_chrs)
    if (c.originalMode != m) return 255;
  return m;
}
