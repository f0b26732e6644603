// Alternate-glyph conversion and the position maps.
#include "VoAlternate.h"

#include "VoFont.h"
#include "VoStringConvert.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"

#include <algorithm>
#include <string>

#include "ZvUnicode.h"

namespace {

const char *const kTag = "Zorivane2";

// The text must end with a 0 unit; nothing else stops the count.
size_t textLength(const uint16_t *text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The glyph's string in the font of its CID; empty when there is none.
std::u16string glyphString(CTFontRef baseFont, uint16_t cid) {
  ZvCFRef<CTFontRef> font(VoCTFontCopyForCharacterIdentifier(baseFont, cid, kVoCollectionAdobeJapan1));
  if (!font) return {};
  CGGlyph glyph = VoCTFontGetGIDFromCID(font.get(), cid);
  // Glyph 0 is a font's missing-character glyph and 0xFFFF marks an invalid one. The empty answer
  // makes VoAlternateGetPosition count the character as one unit.
  if (glyph == 0 || glyph == 0xFFFF) return {};
  ZvCFRef<CFStringRef> s(VoCTFontCopyStringForGlyph(font.get(), glyph, 0));
  return s ? ZvCFStringGetUTF16(s.get()) : std::u16string();
}

std::vector<CGGlyph> glyphsOf(CFArrayRef array) {
  std::vector<CGGlyph> glyphs;
  if (!array) return glyphs;
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
    int32_t g = 0;
    if (CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, i)), kCFNumberSInt32Type, &g))
      glyphs.push_back(static_cast<CGGlyph>(g));
  }
  return glyphs;
}

}  // namespace

// Answers 42 for unusable arguments or a text that does not fit, 1 when index names no character,
// and 0 otherwise, even when no font is found. With 0 or 1 the text itself is already the first
// candidate.
int VoAlternateConvert(const uint16_t *text, uint32_t index, uint16_t *buffer, size_t bufferLength,
                       QELRPCCandInf *records, uint16_t maxCount, uint16_t *count) {
  // Done before the argument check, so a caller that gets 42 still finds a cleared buffer and a
  // count of 0.
  if (buffer) std::fill(buffer, buffer + bufferLength, 0);
  if (count) *count = 0;
  if (!text || !buffer || !records || !count || bufferLength <= 2 || maxCount == 0) return 42;
  const size_t n = textLength(text);
  const std::u16string whole(reinterpret_cast<const char16_t *>(text), n);
  if (n + 1 > bufferLength) return 42;  // the text itself must fit
  const uint16_t flags = VoGetCharacterCount(text, n) == 1 ? 0 : 0x3000;
  size_t used = 0;
  // Does not check for room or for a free record: the length check above covers the first call,
  // and the loop below tests both before each later one.
  auto add = [&](const std::u16string &cand) {
    std::copy(cand.begin(), cand.end(), buffer + used);
    buffer[used + cand.size()] = 0;
    used += cand.size() + 1;
    records[*count] = QELRPCCandInf{static_cast<uint8_t>(std::min<size_t>(cand.size(), 255)), 0, 0, kVoCandSourceAlternate,
                                    flags, index};
    ++*count;
  };
  add(whole);
  // index counts composed characters while start and end are unit offsets. After one glyph
  // character, which takes four units, index 1 starts at unit 4.
  const size_t start = VoGetCharacterOffset(text, n, index);
  size_t end = start;
  if (start >= n || !VoRightComposedCharacterPosition(text, n, start, &end)) return 1;

  // Remembers which kind of font was found, because the glyph array must come from the matching
  // family of functions.
  bool relations = true;
  ZvCFRef<CTFontRef> font(VoCTFontCreateFontForRelations(nullptr, 0));
  if (!font) {
    relations = false;
    font = ZvCFRef<CTFontRef>(VoCTFontCreateFontForAlternates(nullptr, 0));
  }
  if (!font) {
    ZvLog(ZvLogInfo, kTag, "refarence font is not found.");
    return 0;
  }
  ZvCFRef<CFArrayRef> array;
  const UniChar *chars = reinterpret_cast<const UniChar *>(text + start);
  if (VoIsGlyphCharacter(text, n, start) && VoGlyphCharacterCID(text + start) != 0) {
    uint16_t cid = VoGlyphCharacterCID(text + start);
    array = ZvCFRef<CFArrayRef>(relations ? VoCTFontCreateRelationGlyphArrayFromCharacterIdentifier(font.get(), cid, kVoCollectionAdobeJapan1)
                                          : VoCTFontCreateAlternateGlyphArrayFromCharacterIdentifier(font.get(), cid, kVoCollectionAdobeJapan1));
  } else {
    CFIndex len = static_cast<CFIndex>(end - start);
    array = ZvCFRef<CFArrayRef>(relations ? VoCTFontCreateRelationGlyphArrayFromCharacters(font.get(), chars, len)
                                          : VoCTFontCreateAlternateGlyphArrayFromCharacters(font.get(), chars, len));
  }
  // Only the units from start to end are replaced; each candidate is the whole text with that one
  // character exchanged.
  const std::u16string head = whole.substr(0, start), tail = whole.substr(end);
  for (CGGlyph glyph : glyphsOf(array.get())) {
    // A glyph can have several Unicode sequences, numbered by k; the first missing one ends the
    // loop. A glyph with none at k 0 is written as a glyph character made from its CID.
    for (CFIndex k = 0;; ++k) {
      if (*count >= maxCount) return 0;
      ZvCFRef<CFStringRef> s(VoCTFontCopyUnicodeForGlyphAtIndex(font.get(), glyph, k));
      std::u16string seq;
      if (s) {
        seq = ZvCFStringGetUTF16(s.get());
        if (seq.size() > 4) break;
        if (seq.empty()) continue;
      } else if (k == 0) {
        uint16_t cid = VoCTFontGetCIDFromGID(font.get(), glyph);
        if (cid == 0) break;
        seq = VoGlyphCharacterForCID(cid);
      } else {
        break;
      }
      std::u16string cand = head + seq + tail;
      // The unchanged text is already the first candidate. A glyph character has no further
      // sequence to try, so the loop ends there; otherwise the next k may still differ.
      if (cand == whole) {
        if (!s) break;
        continue;
      }
      // Leaves only this glyph's loop: a later glyph with a shorter sequence may still fit.
      if (cand.size() + 1 >= bufferLength - used) break;
      add(cand);
      if (!s) break;
    }
  }
  return 0;
}

// Turns a unit position in a text with glyph characters into the position once each is replaced by
// its font string. For one kana, a glyph character whose string has one unit, and n = 5, the
// answer is 1 + 1 = 2.
size_t VoAlternateGetPosition(CTFontRef baseFont, const uint16_t *units, size_t count, size_t n) {
  if (!units) return 0;
  n = std::min(n, count);
  size_t total = 0;
  for (size_t i = 0; i < count;) {
    size_t step, width;
    if (VoIsGlyphCharacter(units, count, i)) {
      step = 4;
      std::u16string s = glyphString(baseFont, VoGlyphCharacterCID(units + i));
      width = s.empty() ? 1 : s.size();
    } else if (i + 1 < count && ZvIsHighSurrogate(units[i]) && ZvIsLowSurrogate(units[i + 1])) {
      step = width = 2;
    } else {
      step = width = 1;
    }
    // A character that n cuts through is not counted, so n = 3 in that example gives 1.
    if (i + step > n) break;
    total += width;
    i += step;
  }
  return total;
}

// Maps a location in the flat text, where a glyph takes four units, to a position in the
// attributed string. With one plain character and then a glyph run of length 1, location 5 gives
// 2, and location 3, inside the glyph, gives 1.
size_t VoGetFlattenLocationInAttributedString(const VoAttributedString &string, size_t location) {
  if (location == 0 || string.length() == 0) return 0;
  size_t flat = 0, pos = 0;
  bool insideGlyph = false;
  while (pos < string.length() && flat < location) {
    size_t runStart = pos, runLength = 1;
    const VoGlyphInfo *g = string.glyphInfoAtIndex(pos, &runStart, &runLength);
    // The run may begin before pos, so only the part from pos on is counted.
    size_t rest = runLength - (pos - runStart);
    if (g && g->collection == kVoCollectionAdobeJapan1) {
      if (location < flat + 4) {  // inside the glyph: its start
        insideGlyph = true;
        break;
      }
      flat += 4;
      pos += rest;
    } else {
      size_t take = std::min(rest, location - flat);
      flat += take;
      pos += take;
    }
  }
  // Reached with units left over only when location lies past the end; the excess then triggers
  // the log and the clamp below. The flag keeps a location inside a glyph from being moved forward
  // here.
  if (!insideGlyph && flat < location) pos += location - flat;
  if (pos > string.length()) {
    ZvLog(ZvLogInfo, kTag, "range over : %lu", static_cast<unsigned long>(pos));
    pos = string.length();
  }
  return pos;
}
