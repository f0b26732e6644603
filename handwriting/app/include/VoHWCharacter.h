// VoHWCharacter: one entry of the related-characters group. A plain character (perhaps
// followed by a variation selector) shown in a font, or one glyph of the font named by a
// CID of a character collection or, with collection 0, by its glyph number, with the text
// it stands for as base string.
//
// Values; the font is shared by copies. Main thread only (font look-ups).
#ifndef VO_HW_CHARACTER_H
#define VO_HW_CHARACTER_H

#include "VoHWText.h"

#include <cstdint>
#include <string>

class VoHWCharacter {
 public:
  VoHWCharacter(std::u16string string, VoHWFont font);
  VoHWCharacter(uint16_t characterIdentifier, uint16_t collection, std::u16string baseString, VoHWFont font);
  static VoHWCharacter characterWithString(std::u16string string, VoHWFont font) {
    return VoHWCharacter(std::move(string), std::move(font));
  }
  static VoHWCharacter characterWithCharacterIdentifier(uint16_t cid, uint16_t collection, std::u16string base,
                                                        VoHWFont font) {
    return VoHWCharacter(cid, collection, std::move(base), std::move(font));
  }
  static VoHWCharacter characterWithUTF32(uint32_t c, VoHWFont font);

  const std::u16string &string() const { return m_string; }
  const VoHWFont &font() const { return m_font; }
  uint16_t characterIdentifier() const { return m_characterIdentifier; }
  uint16_t collection() const { return m_collection; }

  bool isGlyphCharacter() const { return m_characterIdentifier != 0 && m_characterIdentifier != 0xFFFF; }
  uint32_t utf32() const;
  uint32_t varSelector() const;
  bool canDraw() const;
  // Becomes a glyph character when the font holds the identifier in the collection.
  bool changeToGlyphCharacter(uint16_t cid, uint16_t collection);
  // The string, or for a glyph character the string carrying the font and glyph information.
  VoHWText character() const;

  bool isEqual(const VoHWCharacter &other) const;
  friend bool operator==(const VoHWCharacter &a, const VoHWCharacter &b) { return a.isEqual(b); }

 private:
  uint16_t m_characterIdentifier = 0;
  uint16_t m_collection = 0;
  std::u16string m_string;
  VoHWFont m_font;
};

#endif
