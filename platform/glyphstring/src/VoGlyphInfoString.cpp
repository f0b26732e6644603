// Glyph characters to glyph-information runs.
#include "Votra/VoGlyphInfoString.h"
#include "ZvUnicode.h"

int32_t VoGlyphCharacterCIDAt(const std::u16string &s, size_t i) {
  if (i + 4 > s.size()) return -1;
  // The mask admits high surrogates DB80 to DBFF, which cover planes 15 and 16; the CID check
  // below then drops plane 16.
  if ((s[i] & 0xFF80) != 0xDB80 || !ZvIsLowSurrogate(s[i + 1]) || s[i + 2] != 0xDB70 || s[i + 3] != 0xDC00)
    return -1;
  uint32_t cp = ZvSurrogatePair(static_cast<uint32_t>(s[i]), s[i + 1]);
  uint32_t cid = cp - 0xF0000;
  return cid <= 0xFFFF ? static_cast<int32_t>(cid) : -1;
}

VoAttributedString attributedStringWithGlyphInfoString(const std::u16string &text, CTFontRef font,
                                                        const VoGlyphBaseStringProvider &provider) {
  VoAttributedString out;
  std::u16string plain;
  struct Glyph {
    size_t at, length;
    VoGlyphInfo info;
  };
  std::vector<Glyph> glyphs;
  for (size_t i = 0; i < text.size();) {
    int32_t cid = VoGlyphCharacterCIDAt(text, i);
    if (cid < 0) {
      plain.push_back(text[i++]);
      continue;
    }
    std::u16string base = provider ? provider(static_cast<uint16_t>(cid), font) : std::u16string();
    // The base must not be empty, or the run would cover no unit and the CID would be lost.
    if (base.empty()) base = u"\uFF1F";
    // Positions count units of plain, not of text, as base strings and glyph characters differ in
    // length.
    glyphs.push_back({plain.size(), base.size(), VoGlyphInfo{static_cast<uint16_t>(cid), kVoCollectionAdobeJapan1, base}});
    plain += base;
    i += 4;
  }
  out = VoAttributedString(plain);
  if (font) out.setFont(0, plain.size(), font);
  // One call per glyph keeps equal neighbours apart as separate runs.
  for (const Glyph &g : glyphs) out.setGlyphInfo(g.at, g.length, g.info);
  return out;
}
