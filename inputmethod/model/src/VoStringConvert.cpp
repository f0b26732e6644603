// String conversions, composed characters and platform strings.
#include "VoStringConvert.h"

#include "Votra/VoCodeConvert.h"
#include "Votra/Votra.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <memory>

#include "ZvUnicode.h"

namespace {

const char *const kTag = "VoStringConvert";

bool isHiragana(uint16_t u) { return u >= 0x3041 && u <= 0x3096; }
// Letters only: the long vowel mark ー lies outside, so the counting steps below pass over it.
bool isKatakanaLetter(uint16_t u) { return u >= 0x30A1 && u <= 0x30F6; }

// Combines a half-width sound mark with the character before it in out.
bool combineMark(std::u16string &out, uint16_t mark) {
  // False leaves out untouched, and the caller then treats the mark as a character of its own.
  // True means the mark is used up: か followed by U+FF9E has become が.
  if (out.empty() || (mark != 0xFF9E && mark != 0xFF9F)) return false;
  VoUniChar combined = 0;
  bool ok = mark == 0xFF9E ? VoConvertDakuon(out.back(), &combined) : VoConvertHandakuon(out.back(), &combined);
  if (!ok) return false;
  out.back() = static_cast<char16_t>(combined);
  return true;
}

// For "hello world", Title gives "Hello World" and FirstUpper gives "Hello world".
enum class Fold { Lower, Upper, Title, FirstUpper };

std::u16string fold(const std::u16string &t, Fold how) {
  if (t.empty()) return t;
  // Refers to the units of t without copying them, so t must outlive s. The root locale used below
  // keeps the result independent of the user's language.
  icu::UnicodeString s(false, reinterpret_cast<const UChar *>(t.data()), static_cast<int32_t>(t.size()));
  icu::UnicodeString r(s);
  switch (how) {
    case Fold::Lower: r.toLower(icu::Locale::getRoot()); break;
    case Fold::Upper: r.toUpper(icu::Locale::getRoot()); break;
    case Fold::Title: r.toTitle(nullptr, icu::Locale::getRoot()); break;
    case Fold::FirstUpper: {
      // Steps over one code point, so a surrogate pair at the start is not cut in two.
      int32_t first = s.moveIndex32(0, 1);
      icu::UnicodeString head(s, 0, first), tail(s, first);
      head.toUpper(icu::Locale::getRoot());
      tail.toLower(icu::Locale::getRoot());
      r = head + tail;
      break;
    }
  }
  return std::u16string(reinterpret_cast<const char16_t *>(r.getBuffer()), static_cast<size_t>(r.length()));
}

// The letter case by the counter; answers whether the text changed.
bool caseStep(std::u16string &t, uint32_t *counter) {
  // Repeated calls walk through the cases. "hello world" with counter 0 stays and sets 2, then
  // come "Hello world" (3), "Hello World" (4), "HELLO WORLD" (1) and "hello world" (2).
  uint32_t c = *counter;
  std::u16string next = t;
  bool oneChar = VoGetCharacterCount(VoUnits(t), t.size()) == 1;
  switch (c) {
    // The first call changes no case. It picks the next state so that text already in lower case
    // skips the lower-case step.
    case 0: *counter = fold(t, Fold::Lower) == t ? 2 : 1; break;
    case 1: next = fold(t, Fold::Lower); *counter = 2; break;
    case 2:
      // For one word this equals the title form, so state 3 is skipped: "hello" goes to "Hello"
      // and then "HELLO". A single character skips upper case too.
      next = fold(t, Fold::FirstUpper);
      *counter = next == fold(t, Fold::Title) ? (oneChar ? 1 : 4) : 3;
      break;
    case 3: next = fold(t, Fold::Title); *counter = oneChar ? 1 : 4; break;
    case 4: next = fold(t, Fold::Upper); *counter = 1; break;
    // A counter above 4 leaves the text alone and restarts the cycle.
    default: *counter = c + 1 > 4 ? 1 : c + 1; break;
  }
  // The counter has moved on even when the text stays the same.
  if (next == t) return false;
  t = next;
  return true;
}

// notation indexes the prefixes and must be 0 to 3. At least four digits are written: あ in
// notation 1 is "&#x3042;". Without a code, question marks take the place of the digits.
void appendCode(std::u16string &out, uint32_t notation, bool has, uint32_t code) {
  static const char *const prefixes[] = {"", "&#x", "0x", "U+"};
  char buf[32];
  if (has) snprintf(buf, sizeof buf, "%s%04X%s", prefixes[notation], code, notation == 1 ? ";" : "");
  else snprintf(buf, sizeof buf, "%s????%s", prefixes[notation], notation == 1 ? ";" : "");
  for (const char *p = buf; *p; ++p) out.push_back(static_cast<char16_t>(*p));
}

// There is one iterator per thread, and each call gives it new text, so a result is good until the
// next call on that thread. The units are not copied and must stay in place while it is used.
icu::BreakIterator *characterBreaks(const uint16_t *units, size_t count) {
  static thread_local std::unique_ptr<icu::BreakIterator> it;
  UErrorCode status = U_ZERO_ERROR;
  // A failed creation leaves it null, so the next call tries again.
  if (!it) it.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (!it || U_FAILURE(status)) return nullptr;
  UText *ut = utext_openUChars(nullptr, reinterpret_cast<const UChar *>(units), static_cast<int64_t>(count), &status);
  if (U_FAILURE(status)) return nullptr;
  it->setText(ut, status);
  utext_close(ut);  // the iterator keeps its own clone
  return U_FAILURE(status) ? nullptr : it.get();
}

}  // namespace

// combineMark is tried before the half-width katakana test, so that ｶ and its sound mark become
// the single が. A mark that cannot combine goes on to the later tests.
int VoConvertToZenHira(const std::u16string &text, uint32_t *, std::u16string *out) {
  std::u16string r;
  for (char16_t u : text) {
    if (VoIsHanEnglish(u)) r.push_back(static_cast<char16_t>(VoConvertHanToZenEnglish(u)));
    else if (combineMark(r, u)) continue;
    else if (VoIsHanKata(u)) r.push_back(static_cast<char16_t>(VoConvertHanKataToZenHira(u)));
    else if (VoIsZenKata(u)) r.push_back(static_cast<char16_t>(VoConvertZenKataToZenHira(u, 2)));
    else r.push_back(u);
  }
  int changed = r != text ? 1 : 0;
  *out = std::move(r);
  return changed;
}

// Counter 0 gives all katakana, and each later call turns one more letter at the end to hiragana:
// アイウ, アイう, アいう, あいう, then 0 again. With fewer than two katakana letters the counter is not
// touched.
int VoConvertToZenKata(const std::u16string &text, uint32_t *counter, std::u16string *out) {
  std::u16string r;
  for (char16_t u : text) {
    if (VoIsHanEnglish(u)) r.push_back(static_cast<char16_t>(VoConvertHanToZenEnglish(u)));
    else if (combineMark(r, u)) continue;
    else if (VoIsHanKata(u)) r.push_back(static_cast<char16_t>(VoConvertHanKataToZenKata(u)));
    else if (isHiragana(u)) r.push_back(static_cast<char16_t>(VoConvertZenHiraToZenKata(u)));
    else r.push_back(u);
  }
  // Counted after the conversion, so letters that came in as hiragana are included.
  uint32_t s = 0;
  for (char16_t u : r) s += isKatakanaLetter(u);
  if (s > 1) {
    uint32_t c = *counter;
    if (c == 0) {
      *counter = 1;
    } else {
      uint32_t turned = 0;
      // Testing before the decrement lets the unsigned index reach 0 without wrapping.
      for (size_t i = r.size(); i-- > 0 && turned < c;)
        if (isKatakanaLetter(r[i])) {
          r[i] = static_cast<char16_t>(VoConvertZenKataToZenHira(r[i], 2));
          ++turned;
        }
      *counter = c < s ? c + 1 : 0;
    }
  }
  *out = std::move(r);
  return 0;
}

int VoConvertToHanKata(const std::u16string &text, uint32_t *counter, std::u16string *out) {
  std::u16string r;
  for (char16_t u : text) {
    if (VoIsZenEnglish(u)) {
      r.push_back(static_cast<char16_t>(VoConvertZenToHanEnglish(u)));
    } else if (VoIsZenJapaneseSymbol(u)) {
      r.push_back(static_cast<char16_t>(VoConvertZenToHanJapaneseSymbol(u)));
    } else if (VoIsZenHira(u) || VoIsZenKata(u)) {
      VoUniChar mark = 0;
      // A voiced letter becomes two units: が is split into か and its mark, then written as ｶ
      // followed by U+FF9E.
      VoUniChar base = VoStripDakuonHandakuon(u, &mark);
      r.push_back(static_cast<char16_t>(VoConvertZenToHanKata(base)));
      if (mark == 0x309B) r.push_back(u'\uFF9E');
      else if (mark == 0x309C) r.push_back(u'\uFF9F');
    } else {
      r.push_back(u);
    }
  }
  uint32_t s = 0;
  for (char16_t u : r) s += VoIsHanKata(u);
  if (s > 1) {
    uint32_t c = *counter;
    if (c == 0) {
      *counter = 1;
    } else {
      // Going backwards, a sound mark is met before its letter. It waits at the end of back as
      // 0x309B or 0x309C, and the letter then replaces it with the combined form.
      std::u16string back;  // built from the end, reversed
      uint32_t turned = 0;
      for (size_t i = r.size(); i-- > 0;) {
        char16_t u = r[i];
        // Once c units are turned, the rest is copied in half width.
        if (!VoIsHanKata(u) || turned >= c) {
          back.push_back(u);
          continue;
        }
        char16_t h = static_cast<char16_t>(VoConvertHanKataToZenHira(u));
        if (isHiragana(h)) {
          ++turned;
          VoUniChar combined = 0;
          if (!back.empty() && back.back() == 0x309B && VoConvertDakuon(h, &combined)) back.back() = static_cast<char16_t>(combined);
          else if (!back.empty() && back.back() == 0x309C && VoConvertHandakuon(h, &combined)) back.back() = static_cast<char16_t>(combined);
          else back.push_back(h);
        } else {
          // A sound mark counts as a turned unit, but other symbols are converted without
          // counting.
          if (h == 0x309B || h == 0x309C) ++turned;
          back.push_back(h);
        }
      }
      r.assign(back.rbegin(), back.rend());
      *counter = c < s ? c + 1 : 0;
    }
  }
  *out = std::move(r);
  return 0;
}

int VoConvertToZenAlpha(const std::u16string &text, uint32_t *counter, std::u16string *out) {
  std::u16string r;
  for (char16_t u : text) r.push_back(VoIsHanEnglish(u) ? static_cast<char16_t>(VoConvertHanToZenEnglish(u)) : u);
  bool changed = r != text;
  // caseStep stands on the left so that it runs even when the width has already changed; otherwise
  // the counter would stand still.
  changed = caseStep(r, counter) || changed;
  *out = std::move(r);
  return changed ? 1 : 0;
}

int VoConvertToHanAlpha(const std::u16string &text, uint32_t *counter, std::u16string *out) {
  std::u16string r;
  for (char16_t u : text) r.push_back(VoIsZenEnglish(u) ? static_cast<char16_t>(VoConvertZenToHanEnglish(u)) : u);
  // Width comes first, so with counter 0 "Ａｂｃ" becomes "Abc" with its case kept, and the counter
  // goes to 1.
  bool changed = r != text;
  changed = caseStep(r, counter) || changed;
  *out = std::move(r);
  return changed ? 1 : 0;
}

// The first character that is not a space decides for the whole text: "カA" goes the kana way,
// while "Aカ" goes the letter way. Text that is empty or all spaces is copied and leaves the
// counter alone.
int VoConvertToHankaku(const std::u16string &text, uint32_t *counter, std::u16string *out) {
  for (char16_t u : text) {
    if (u == 0x20 || u == 0x3000) continue;
    if (VoIsZenJapaneseSymbol(u) || VoIsZenHira(u) || VoIsZenKata(u) || VoIsHanKata(u)) {
      ZvLog(ZvLogDebug, kTag, "to hankata");
      return VoConvertToHanKata(text, counter, out);
    }
    ZvLog(ZvLogDebug, kTag, "to han english");
    return VoConvertToHanAlpha(text, counter, out);
  }
  *out = text;
  return 0;
}

// The counter selects the notation: for あい, 0 gives "3042, 3044", 1 gives "&#x3042;&#x3044;", 2
// gives "(0x3042, 0x3044)" and 3 gives "U+3042, U+3044".
int VoConvertToCode(VoCodeType type, const std::u16string &text, uint32_t *counter, std::u16string *out) {
  out->clear();
  if (type > kVoCodeTypeSJIS) return 0;
  uint32_t c = *counter;
  // SJIS uses notations 0 and 2 alone. The counter runs 0, 1, 3, 1, 3, where 1 is read as 2 and 3
  // as 0.
  if (type == kVoCodeTypeSJIS) {
    if (c == 3) c = 0;
    else if (c == 1) c = 2;
  }
  // Keeps the index into the prefixes of appendCode in range.
  if (c > 3) c = 0;
  const uint16_t *u = VoUnits(text);
  size_t n = text.size();
  if (c == 2) out->push_back(u'(');
  for (size_t i = 0; i < n;) {
    if (i > 0 && c != 1) out->append(u", ");
    // Tested first because such a sequence begins with a surrogate pair, which a later branch
    // would take for an ordinary character.
    if (VoIsGlyphCharacter(u, n, i)) {
      appendCode(*out, c, false, 0);
      i += 4;
    } else if (type == kVoCodeTypeSJIS) {
      uint16_t code = VoCodeConvertUnicodeToSJIS(u + i, 1, kVoCodeConvertSJIS, nullptr);
      appendCode(*out, c, code != 0, code);
      i += 1;
    } else if ((c == 1 || c == 3) && i + 1 < n && ZvIsHighSurrogate(u[i]) && ZvIsLowSurrogate(u[i + 1])) {
      appendCode(*out, c, true, ZvSurrogatePair(u[i], u[i + 1]));
      i += 2;
    } else {
      // Notations 0 and 2 write the halves of a surrogate pair separately: 😀 is "D83D, DE00" here
      // but U+1F600 in notation 3.
      appendCode(*out, c, true, u[i]);
      i += 1;
    }
  }
  if (c == 2) out->push_back(u')');
  *counter = c >= 3 ? 0 : c + 1;
  return 0;
}

// Four units stand for one glyph: a pair from U+F0000 upwards that carries the number, then the
// fixed tail 0xDB70 0xDC00. The length test comes before the reads.
bool VoIsGlyphCharacter(const uint16_t *units, size_t count, size_t index) {
  return units && index + 4 <= count && units[index] >= 0xDB80 && units[index] <= 0xDBFF && ZvIsLowSurrogate(units[index + 1]) &&
         units[index + 2] == 0xDB70 && units[index + 3] == 0xDC00;
}

// The caller must have checked the units with VoIsGlyphCharacter. 0xDB80 0xDC22 is U+F0022 and
// gives 0x22.
uint16_t VoGlyphCharacterCID(const uint16_t *units) {
  return static_cast<uint16_t>(ZvSurrogatePair(units[0], units[1]) - 0xF0000);
}

std::u16string VoGlyphCharacterForCID(uint16_t cid) {
  return {ZvHighSurrogate(0xF0000u + cid), ZvLowSurrogate(0xF0000u + cid), u'\xDB70', u'\xDC00'};
}

// Finds where the character before index starts. It fails at 0, beyond the end, or when no break
// iterator is to be had.
bool VoLeftComposedCharacterPosition(const uint16_t *units, size_t count, size_t index, size_t *position) {
  if (!units || index == 0 || index > count) return false;
  if (index == 1) {
    *position = 0;
    return true;
  }
  // Asked before the break iterator, which does not know the four-unit form and could stop inside
  // it.
  if (index >= 4 && VoIsGlyphCharacter(units, count, index - 4)) {
    *position = index - 4;
    return true;
  }
  icu::BreakIterator *it = characterBreaks(units, count);
  if (!it) return false;
  int32_t p = it->preceding(static_cast<int32_t>(index));
  if (p == icu::BreakIterator::DONE || p < 0) return false;
  *position = static_cast<size_t>(p);
  return true;
}

// On success the position is greater than index, so callers that loop on it advance.
bool VoRightComposedCharacterPosition(const uint16_t *units, size_t count, size_t index, size_t *position) {
  if (!units || index >= count) return false;
  if (index + 1 == count) {
    *position = count;
    return true;
  }
  if (VoIsGlyphCharacter(units, count, index)) {
    *position = index + 4;
    return true;
  }
  icu::BreakIterator *it = characterBreaks(units, count);
  if (!it) return false;
  int32_t p = it->following(static_cast<int32_t>(index));
  if (p == icu::BreakIterator::DONE || p <= static_cast<int32_t>(index)) return false;
  *position = static_cast<size_t>(p);
  return true;
}

// If n exceeds the number of characters, or a boundary cannot be found, the result is the end of
// the text.
size_t VoGetCharacterOffset(const uint16_t *units, size_t count, size_t n) {
  size_t p = 0;
  for (size_t i = 0; i < n && p < count; ++i) {
    size_t next = 0;
    if (!VoRightComposedCharacterPosition(units, count, p, &next)) return count;
    p = next;
  }
  return p;
}

size_t VoGetCharacterCount(const uint16_t *units, size_t count) {
  size_t n = 0;
  for (size_t p = 0; p < count; ++n) {
    size_t next = 0;
    // Falls back to a step of one unit, so the count still ends when the iterator fails.
    if (!VoRightComposedCharacterPosition(units, count, p, &next)) next = p + 1;
    p = next;
  }
  return n;
}

CFStringRef VoStringWithVoText(const std::u16string &text) { return ZvCFStringCreateWithUTF16(text); }

size_t VoStringGetVoText(CFStringRef string, std::u16string *text) {
  std::u16string s = string ? ZvCFStringGetUTF16(string) : std::u16string();
  // The text ends at the first NUL: "ab", NUL, "cd" gives "ab" and 2. A null string gives empty
  // text and 0.
  size_t end = s.find(u'\0');
  if (end != std::u16string::npos) s.resize(end);
  *text = std::move(s);
  return text->size();
}
