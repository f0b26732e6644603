/*
 * Holds one character as UTF-16 text and a font, optionally tied to a glyph by an identifier and
 * its collection. The text is read as one base code point that a variation selector may follow;
 * utf32 and varSelector take the two apart. The character method turns the object into display
 * text, attaching font and glyph info only for a glyph character.
 */
#include "VoHWCharacter.h"

#include "VoFont.h"
#include "VoFontPlatform.h"
#include "ZvUnicode.h"

namespace {
bool IsSelector(uint32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }
}  // namespace

VoHWCharacter::VoHWCharacter(std::u16string string, VoHWFont font)
    : m_string(std::move(string)), m_font(std::move(font)) {}

VoHWCharacter::VoHWCharacter(uint16_t cid, uint16_t collection, std::u16string baseString, VoHWFont font)
    : m_characterIdentifier(cid), m_collection(collection), m_string(std::move(baseString)), m_font(std::move(font)) {}

VoHWCharacter VoHWCharacter::characterWithUTF32(uint32_t c, VoHWFont font) {
  return VoHWCharacter(VoHWUnits(c), std::move(font));
}

// Empty text gives 0, and a surrogate without its partner is returned as it stands.
uint32_t VoHWCharacter::utf32() const {
  if (m_string.empty()) return 0;
  if (m_string.size() >= 2 && ZvIsHighSurrogate(m_string[0]) && ZvIsLowSurrogate(m_string[1]))
    return ZvSurrogatePair(uint32_t(m_string[0]), uint32_t(m_string[1]));
  return m_string[0];
}

// For the units 845B DB40 DD00 the base takes one unit, and the pair behind it gives U+E0100. Any
// second code point that is not a selector gives 0.
uint32_t VoHWCharacter::varSelector() const {
  if (m_string.size() <= 1) return 0;
  size_t first = (ZvIsHighSurrogate(m_string[0]) && ZvIsLowSurrogate(m_string[1])) ? 2 : 1;
  if (first >= m_string.size()) return 0;
  uint32_t c = m_string[first];
  if (first + 1 < m_string.size() && ZvIsHighSurrogate(m_string[first]) && ZvIsLowSurrogate(m_string[first + 1]))
    c = ZvSurrogatePair(uint32_t(m_string[first]), uint32_t(m_string[first + 1]));
  return IsSelector(c) ? c : 0;
}

bool VoHWCharacter::canDraw() const {
  if (isGlyphCharacter()) return VoCTFontHasCharacterIdentifier(m_font.get(), m_characterIdentifier, m_collection);
  uint32_t c = utf32();
  // Without a glyph only a bare code point counts as drawable. Empty text fails here, as does a
  // base with a selector, which must first become a glyph character.
  if (m_string.size() != (c < 0x10000 ? 1u : 2u)) return false;
  return m_font && vofont::coversCharacter(m_font.get(), c);
}

// On failure the object is left unchanged.
bool VoHWCharacter::changeToGlyphCharacter(uint16_t cid, uint16_t collection) {
  if (!VoCTFontHasCharacterIdentifier(m_font.get(), cid, collection)) return false;
  m_characterIdentifier = cid;
  m_collection = collection;
  return true;
}

VoHWText VoHWCharacter::character() const {
  if (!isGlyphCharacter()) return VoHWText::plain(m_string);
  VoHWText t{VoAttributedString(m_string), true};
  t.value.setFont(0, m_string.size(), m_font.get());
  // Collection 0: the identifier is a glyph number of the font.
  t.value.setGlyphInfo(0, m_string.size(), VoGlyphInfo{m_characterIdentifier, m_collection, m_string});
  return t;
}

bool VoHWCharacter::isEqual(const VoHWCharacter &o) const {
  return m_characterIdentifier == o.m_characterIdentifier && m_collection == o.m_collection &&
         m_string == o.m_string && VoHWFontEqual(m_font.get(), o.m_font.get());
}
