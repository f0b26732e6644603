// JIS X 0213 plane-row-cell of Unicode text and back, on the Shift_JIS X 0213 converter of
// VoCodeConvert.h; and the string of one code point.
#ifndef VOTRA_VOCODECONVERTMENKUTEN_H
#define VOTRA_VOCODECONVERTMENKUTEN_H

#include "Votra/VoCodeConvert.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Plane, row and cell of the first character of the units (a JIS X 0213 combining pair
// such as U+304B U+309A is one character). Answers the units taken, 0 when the character is
// not in JIS X 0213 (or is a one-byte character). *approximate is set (never cleared) when
// the code stands for the character only approximately: it reads back as other text.
uint16_t VoCodeConvertUnicodeToMenkuten(const uint16_t *units, uint16_t count, VoMenKuTen *out, uint8_t *approximate);

// The characters of plane men (1, 2), row ku and cell ten (1 to 94); the number of units
// written to out (at most capacity), 0 when the code has no character or they do not fit.
// options must be 0.
size_t VoCodeConvertMenKutenToUnicode(uint8_t men, uint8_t ku, uint8_t ten, uint16_t *out, size_t capacity,
                                      uint32_t options);

// The string of one code point: one unit, or a surrogate pair above U+FFFF; empty for a
// value above U+10FFFF or a surrogate.
std::u16string stringWithUTF32Character(uint32_t codePoint);

#endif
