// Character codes: Unicode to Shift_JIS (Mac Japanese) and Shift_JIS X 0213, Shift_JIS to
// Unicode and to JIS, Shift_JIS X 0213 to plane-row-cell, hexadecimal code input, and the
// Unicode names of characters.
//
// Code input: a code is typed as hexadecimal digits, "0"-"9", "A"-"F", "a"-"f" or their
// full-width forms (VoCodeConvertIsValidChar). VoCodeConvertScan reads one code from the
// start of a run of digits:
//   Shift_JIS (shiftJIS true): four digits, the lead byte then the trail byte. Digits that
//     cannot begin a lead byte (anything but 8, 9, E, F) are skipped. Four digits whose lead
//     byte is 0x81-0x9F or 0xE0-0xFC and trail byte 0x40-0x7E or 0x80-0xFC decode through Mac
//     Japanese; any other four digits are a complete code that decodes to nothing.
//   Unicode (shiftJIS false): four digits, one UTF-16 unit. Surrogates (D800-DFFF) and the
//     controls U+0000-U+001F, U+007F decode to nothing: a code is one character of the Basic
//     Multilingual Plane.
// The answer is the number of digits taken (skipped digits included), 0 while the code is
// incomplete; *skipped gets the leading digits skipped, *decoded the characters (empty for a
// code that decodes to nothing).
#ifndef VOTRA_VOCODECONVERT_H
#define VOTRA_VOCODECONVERT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct VoMenKuTen {
  uint8_t men;
  uint8_t ku;
  uint8_t ten;
};

// Options of VoCodeConvertUnicodeToSJIS.
enum : uint32_t {
  kVoCodeConvertSJIS = 0x1,         // Mac Japanese Shift_JIS
  kVoCodeConvertSJISX0213 = 0x628,  // Shift_JIS X 0213
};

// The code of the first character of the units: one byte (below 0x100) or two bytes read
// big-endian; 0 when it has none. *consumed (when given) gets the units used (0 for none).
uint16_t VoCodeConvertUnicodeToSJIS(const uint16_t *units, size_t count, uint32_t options, uint32_t *consumed);
// The Mac Japanese characters of a one- or two-byte code; the number of units written to
// out (at most capacity), 0 when the code has none or they do not fit.
size_t VoCodeConvertSJISToUnicode(uint16_t code, uint16_t *out, size_t capacity);
// The JIS (ISO-2022) code of a two-byte Shift_JIS code; 0 for another code.
uint16_t VoCodeConvertSJISToJIS(uint16_t code);
// Plane, row and cell of a Shift_JIS X 0213 code; false when the code is no JIS X 0213
// character.
bool VoCodeConvertSJISX0213ToMenKuTen(uint16_t code, VoMenKuTen *out);

bool VoCodeConvertIsValidChar(uint16_t c);
size_t VoCodeConvertScan(const uint16_t *digits, size_t count, bool shiftJIS, size_t *skipped,
                         std::u16string *decoded);

// The Unicode name of a code point, or of the single code point a text holds; nothing for
// none (an unassigned code point, a text of several characters).
std::optional<std::string> VoGetUnicodeCharacterName(uint32_t codePoint);
std::optional<std::string> VoGetUnicodeName(const std::u16string &text);

#endif
