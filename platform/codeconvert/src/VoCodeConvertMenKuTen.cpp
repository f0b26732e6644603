// Plane-row-cell conversions through iconv's Shift_JIS X 0213.
#include "Votra/VoCodeConvertMenKuTen.h"

#include <iconv.h>

#include <string>

#include "ZvUnicode.h"

namespace {

// Converts bytes between two iconv encodings; false on any failure or when input is left.
bool Convert(const char *to, const char *from, const std::string &in, std::string &out) {
  // iconv_open takes the target encoding first, so the argument order matches this function's to,
  // from.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char buf[64];
  char *ip = const_cast<char *>(in.data()), *op = buf;
  size_t il = in.size(), ol = sizeof buf;
  // The second call flushes: the JIS X 0213 converters can hold back a character that might
  // combine with the next one. Both calls advance op, so out gets the held character too.
  bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 &&
            iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (ok) out.assign(buf, static_cast<size_t>(op - buf));
  return ok;
}

// Low byte first whatever the host order, with no byte order mark: 0x3042 becomes 42 30.
std::string Utf16LE(const uint16_t *units, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(static_cast<char>(units[i] & 0xFF));
    s.push_back(static_cast<char>(units[i] >> 8));
  }
  return s;
}


// An unpaired surrogate counts as one unit. The count must be at least 1.
size_t CodePointLength(const uint16_t *units, size_t count) {
  return count >= 2 && ZvIsHighSurrogate(units[0]) && ZvIsLowSurrogate(units[1]) ? 2 : 1;
}

}  // namespace

uint16_t VoCodeConvertUnicodeToMenkuten(const uint16_t *units, uint16_t count, VoMenKuTen *out, uint8_t *approximate) {
  if (!units || count == 0) return 0;
  size_t first = CodePointLength(units, count);
  // Tries two code points before one, because some cells stand for a pair: U+304B U+309A is the
  // single code 0x82F5 (1-4-87). A length of 0 marks that there is no second code point.
  size_t lengths[2] = {first < count ? first + CodePointLength(units + first, count - first) : 0, first};
  for (size_t n : lengths) {
    if (n == 0) continue;
    std::string in = Utf16LE(units, n), bytes;
    // Two single-byte characters also make two bytes ("ab" gives 0x6162), so the code must still
    // pass the plane-row-cell conversion below.
    if (!Convert("SHIFT_JISX0213", "UTF-16LE", in, bytes) || bytes.size() != 2) continue;
    uint16_t code = static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) << 8 | static_cast<uint8_t>(bytes[1]));
    VoMenKuTen mkt{};
    if (!VoCodeConvertSJISX0213ToMenKuTen(code, &mkt)) continue;
    std::string back;
    // iconv also reports success for inexact conversions, so the bytes are converted back and
    // compared. The flag is set but not cleared here; the caller initialises it.
    if (approximate && (!Convert("UTF-16LE", "SHIFT_JISX0213", bytes, back) || back != in)) *approximate = 1;
    if (out) *out = mkt;
    return static_cast<uint16_t>(n);
  }
  return 0;
}

size_t VoCodeConvertMenKutenToUnicode(uint8_t men, uint8_t ku, uint8_t ten, uint16_t *out, size_t capacity,
                                      uint32_t options) {
  if (!out || options != 0 || ku < 1 || ku > 94 || ten < 1 || ten > 94) return 0;
  unsigned lead = 0;
  if (men == 1) {
    // Two rows share a lead byte: rows 1 and 2 give 0x81, row 62 gives 0x9F, row 63 gives 0xE0 and
    // row 94 gives 0xEF.
    lead = ku <= 62 ? 0x81 + (ku - 1) / 2 : 0xE0 + (ku - 63) / 2;
  } else if (men == 2) {
    // Plane 2 uses scattered rows below 79, paired here for leads 0xF0 to 0xF4; rows 79 to 94
    // follow in order as 0xF5 to 0xFC. Other rows, such as 2, have no lead and return 0.
    static const uint8_t rows[5][2] = {{1, 8}, {3, 4}, {5, 12}, {13, 14}, {15, 78}};
    for (unsigned i = 0; i < 5 && !lead; ++i)
      if (rows[i][0] == ku || rows[i][1] == ku) lead = 0xF0 + i;
    if (!lead && ku >= 79) lead = 0xF5 + (ku - 79) / 2;
    if (!lead) return 0;
  } else {
    return 0;
  }
  // Even rows take trails 0x9F to 0xFC. Odd rows take 0x40 to 0x9E without 0x7F: cell 63 gives
  // 0x7E, cell 64 gives 0x80.
  unsigned trail = ku % 2 == 0 ? ten + 0x9E : ten + 0x3F + (ten >= 64 ? 1 : 0);
  std::string bytes{static_cast<char>(lead), static_cast<char>(trail)}, text;
  if (!Convert("UTF-16LE", "SHIFT_JISX0213", bytes, text) || text.empty()) return 0;
  size_t n = text.size() / 2;
  // A short buffer is left unwritten and gives 0, the same answer as a failed conversion.
  if (n > capacity) return 0;
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint16_t>(static_cast<uint8_t>(text[2 * i]) | static_cast<uint8_t>(text[2 * i + 1]) << 8);
  return n;
}

std::u16string stringWithUTF32Character(uint32_t c) {
  // Surrogates and values past U+10FFFF give an empty string; U+20BB7 gives D842 DFB7.
  if (c > 0x10FFFF || ZvIsSurrogate(c)) return {};
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  return {ZvHighSurrogate(c), ZvLowSurrogate(c)};
}
