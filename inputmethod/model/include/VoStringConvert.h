// String conversions of a clause's character type: hiragana, katakana, full- and half-width
// alphanumerics, half width and character codes, each stepping through variants with a
// counter the caller keeps; composed characters (a glyph character is always one); and
// texts to and from platform strings.
//
// The converters answer 0 or 1 (1: the text changed, for the alphanumeric ones and
// VoConvertToZenHira). Pure functions.
#ifndef VO_STRING_CONVERT_H
#define VO_STRING_CONVERT_H

#include "ZvCoreFoundation.h"

#include <cstddef>
#include <cstdint>
#include <string>

typedef uint32_t VoCodeType;
enum : VoCodeType { kVoCodeTypeUnicode = 0, kVoCodeTypeSJIS = 1 };

int VoConvertToZenHira(const std::u16string &text, uint32_t *counter, std::u16string *out);
int VoConvertToZenKata(const std::u16string &text, uint32_t *counter, std::u16string *out);
int VoConvertToZenAlpha(const std::u16string &text, uint32_t *counter, std::u16string *out);
int VoConvertToHanKata(const std::u16string &text, uint32_t *counter, std::u16string *out);
int VoConvertToHanAlpha(const std::u16string &text, uint32_t *counter, std::u16string *out);
int VoConvertToHankaku(const std::u16string &text, uint32_t *counter, std::u16string *out);
int VoConvertToCode(VoCodeType type, const std::u16string &text, uint32_t *counter, std::u16string *out);

// Glyph characters: four units, U+F0000 + CID and the marker U+EC000.
bool VoIsGlyphCharacter(const uint16_t *units, size_t count, size_t index);
uint16_t VoGlyphCharacterCID(const uint16_t *units);
std::u16string VoGlyphCharacterForCID(uint16_t cid);

bool VoLeftComposedCharacterPosition(const uint16_t *units, size_t count, size_t index, size_t *position);
bool VoRightComposedCharacterPosition(const uint16_t *units, size_t count, size_t index, size_t *position);
size_t VoGetCharacterOffset(const uint16_t *units, size_t count, size_t n);
size_t VoGetCharacterCount(const uint16_t *units, size_t count);

inline const uint16_t *VoUnits(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.data()); }

// A new platform string of the text (the empty string for an empty text).
CFStringRef VoStringWithVoText(const std::u16string &text);
// The string's units up to its first 0 unit; answers their number.
size_t VoStringGetVoText(CFStringRef string, std::u16string *text);

#endif
