// A clause's display: highlight styles, the attributed string, glyph characters and
// variation selectors.
#include "VoAlternate.h"
#include "VoClause.h"
#include "VoFont.h"
#include "VoStringConvert.h"
#include "ZvLog.h"

#include <chrono>
#include <cstdio>

#include "ZvUnicode.h"

namespace {

const char *const kTag = "Zorivane2";

// The range of the Variation Selectors Supplement. These lie above U+FFFF, so each takes two
// UTF-16 units.
bool isIVS(uint32_t cp) { return cp >= 0xE0100 && cp <= 0xE01EF; }

// An unpaired surrogate comes back as itself with width 1, so loops that step by width keep
// moving. The index must be below t.size().
uint32_t codePointAt(const std::u16string &t, size_t i, size_t *width) {
  if (i + 1 < t.size() && ZvIsHighSurrogate(t[i]) && ZvIsLowSurrogate(t[i + 1])) {
    *width = 2;
    return ZvSurrogatePair(t[i], t[i + 1]);
  }
  *width = 1;
  return t[i];
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// The state matters only for the focused clause; without focus even a raw clause gets the
// converted style.
VoHighlightStyle VoClause::TSMHiliteStyle(bool focused) const {
  if (!focused) return kVoHighlightConvertedText;
  return _state == kVoClauseRaw ? kVoHighlightSelectedRawText : kVoHighlightSelectedConvertedText;
}

// Walks the text with two positions, i in _text and pos in the result. They drift apart because a
// glyph character fills four units in _text but only the length of its replacement in the result:
// with a one-unit replacement, i moves by 4 and pos by 1.
VoAttributedString VoClause::copyAttributedString(CTFontRef baseFont) const {
  const auto start = std::chrono::steady_clock::now();
  VoAttributedString out(_text);
  const uint16_t *u = VoUnits(_text);
  size_t pos = 0;  // in the attributed string
  for (size_t i = 0; i < _text.size();) {
    if (VoIsGlyphCharacter(u, _text.size(), i)) {
      uint16_t cid = VoGlyphCharacterCID(u + i);
      ZvCFRef<CTFontRef> font(VoCTFontCopyForCharacterIdentifier(baseFont, cid, kVoCollectionAdobeJapan1));
      std::u16string replacement;
      if (font) {
        CGGlyph glyph = VoCTFontGetGIDFromCID(font.get(), cid);
        // Glyph 0 is the font's missing glyph, so it can't supply a replacement string.
        if (glyph != 0 && glyph != 0xFFFF) {
          ZvCFRef<CFStringRef> s(VoCTFontCopyStringForGlyph(font.get(), glyph, 0));
          if (s) replacement = ZvCFStringGetUTF16(s.get());
          if (!replacement.empty()) {
            std::string units;
            for (char16_t c : replacement) {
              char b[8];
              snprintf(b, sizeof b, "%s%04X", units.empty() ? "" : " ", static_cast<unsigned>(c));
              units += b;
            }
            ZvCFRef<CFStringRef> name(CTFontCopyPostScriptName(font.get()));
            ZvLog(ZvLogDebug, kTag, "cid = %d (%s) -> %s", cid, name ? ZvCFStringGetUTF8(name.get()).c_str() : "", units.c_str());
          }
        }
      }
      // A fullwidth question mark holds the place when no string is found. If there is a font, the
      // glyph info set below still carries the CID.
      if (replacement.empty()) replacement = u"\uFF1F";
      out.replaceCharacters(pos, 4, replacement);
      if (font) {
        out.setFont(pos, replacement.size(), font.get());
        out.setGlyphInfo(pos, replacement.size(), VoGlyphInfo{cid, kVoCollectionAdobeJapan1, replacement});
      }
      pos += replacement.size();
      i += 4;
      continue;
    }
    size_t w = 1;
    uint32_t cp = codePointAt(_text, i, &w);
    size_t vw = 0;
    // A base character and the selector behind it form one run, so the font is set over both. A
    // one-unit kanji plus its selector makes three units. Without a font, the run is still stepped
    // over whole.
    if (i + w < _text.size()) {
      uint32_t next = codePointAt(_text, i + w, &vw);
      if (isIVS(next)) {
        const auto t0 = std::chrono::steady_clock::now();
        ZvCFRef<CTFontRef> font(VoCTFontCopyForCharacterVariation(baseFont, cp, next));
        double cost = seconds(t0);
        if (cost >= 3.0) ZvLog(ZvLogInfo, kTag, "VoCTFontCopyForCharacterVariation: cost %f seconds check 1", cost);
        if (font) out.setFont(pos, w + vw, font.get());
        pos += w + vw;
        i += w + vw;
        continue;
      }
    }
    pos += w;
    i += w;
  }
  double cost = seconds(start);
  if (cost > 1.0) {
    std::string text = ZvCFStringGetUTF8(ZvCFRef<CFStringRef>(ZvCFStringCreateWithUTF16(out.string())).get());
    ZvLog(ZvLogInfo, kTag, "cluase \"%s\" cost :%f", text.c_str(), cost);
  }
  return out;
}

size_t VoClause::actualDisplayTextPosition(size_t n) const {
  return VoAlternateGetPosition(nullptr, VoUnits(_text), _text.size(), n);
}

// Null text counts as empty, whatever the length. With keep, a copy goes to _suppliedText;
// otherwise any earlier copy is dropped.
void VoClause::setDisplayText(const uint16_t *text, size_t length, bool keep) {
  _text.assign(reinterpret_cast<const char16_t *>(text), text ? length : 0);
  if (keep) _suppliedText = _text;
  else _suppliedText.clear();
}

bool VoClause::hasGlyphChar() const {
  const uint16_t *u = VoUnits(_text);
  for (size_t i = 0; i < _text.size();) {
    if (VoIsGlyphCharacter(u, _text.size(), i)) return true;
    // Stepping over whole pairs keeps the test from starting at the second half of a character.
    i += (i + 1 < _text.size() && ZvIsHighSurrogate(u[i]) && ZvIsLowSurrogate(u[i + 1])) ? 2 : 1;
  }
  return false;
}

bool VoClause::hasVariationSelector() const {
  for (size_t i = 0; i < _text.size();) {
    size_t w = 1;
    if (isIVS(codePointAt(_text, i, &w))) return true;
    i += w;
  }
  return false;
}

// The text must start with a selector and equal the reading. With flag 0 the selector must also be
// the whole text, two units; any other flag lets more follow it.
bool VoClause::isVariationSelector(uint16_t flag) const {
  if (_text.empty()) return false;
  size_t w = 1;
  if (!isIVS(codePointAt(_text, 0, &w))) return false;
  std::u16string yomi;
  _yomi.yomiText(&yomi, 0);
  if (_text != yomi) return false;
  return flag != 0 || _text.size() == w;
}

// Four units is the length of one glyph character, so this holds only for a clause made of a
// single one that equals its reading.
bool VoClause::isDirectCharacter() const {
  if (_text.size() != 4 || !VoIsGlyphCharacter(VoUnits(_text), 4, 0)) return false;
  std::u16string yomi;
  _yomi.yomiText(&yomi, 0);
  return _text == yomi;
}
