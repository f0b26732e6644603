// Text with glyph characters (four units: U+F0000 + CID as a surrogate pair, then
// U+EC000) to attributed text with glyph information, the reverse of
// VoAttributedString::flattenGlyphInfoString.
#ifndef VOTRA_VOGLYPHINFOSTRING_H
#define VOTRA_VOGLYPHINFOSTRING_H

#include <cstdint>
#include <functional>
#include <string>

#include "Votra/VoAttributedString.h"

// The CID of the glyph character starting at index, or -1 when none starts there.
int32_t VoGlyphCharacterCIDAt(const std::u16string &text, size_t index);

// The base string shown for a CID of Adobe-Japan1 (empty: none known).
using VoGlyphBaseStringProvider = std::function<std::u16string(uint16_t cid, CTFontRef font)>;

// Each glyph character becomes its base string (U+FF1F when the provider gives none or
// there is no provider) with a glyph-information attribute for the CID in Adobe-Japan1;
// the font, when given, is set on the whole text.
VoAttributedString attributedStringWithGlyphInfoString(const std::u16string &text, CTFontRef font,
                                                        const VoGlyphBaseStringProvider &provider = {});

#endif
