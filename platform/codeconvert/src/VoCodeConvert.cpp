// Character codes through the Mac Japanese converter, iconv's Shift_JIS X 0213 and ICU.
#include "Votra/VoCodeConvert.h"

#include "ZvTextEncoding.h"

#include <unicode/uchar.h>

#include <iconv.h>

#include "ZvUnicode.h"

namespace {

// The gap from 0xA0 to 0xDF is left out because Shift_JIS uses that range for one-byte half-width
// katakana.
bool isLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTrail(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

int hexValue(uint16_t c) {
  // Full-width forms lie 0xFEE0 above ASCII: U+FF11 becomes 0x31, the digit 1. Other characters in
  // the range are moved too, but fail the tests below.
  if (c >= 0xFF10 && c <= 0xFF5A) c = static_cast<uint16_t>(c - 0xFEE0);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Four digits from p as a number; -1 when one is no digit.
long fourDigits(const uint16_t *p) {
  // The caller must have checked that four units are there. The largest value is 0xFFFF, so -1
  // cannot be mistaken for a code.
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Encodes one code point to Shift_JIS X 0213; 0 for none.
uint16_t encodeX0213(const uint16_t *units, size_t n) {
  iconv_t cd = iconv_open("SHIFT_JISX0213", "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  // Room for two units, so n must be at most 2. They are stored low byte first to match UTF-16LE
  // on any machine.
  char in[4];
  for (size_t i = 0; i < n; ++i) {
    in[2 * i] = static_cast<char>(units[i] & 0xFF);
    in[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  char out[8];
  char *ip = in, *op = out;
  size_t il = n * 2, ol = sizeof out;
  uint16_t code = 0;
  // The second call, without input, flushes the converter: it may hold back a character such as
  // U+304B, which could combine with a following U+309A, and its code would otherwise be missing
  // from out.
  if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1)) {
    size_t len = static_cast<size_t>(op - out);
    if (len == 1) code = static_cast<uint8_t>(out[0]);
    else if (len == 2) code = static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
  }
  iconv_close(cd);
  return code;
}

// Whether a two-byte code decodes in Shift_JIS X 0213.
bool decodesX0213(uint16_t code) {
  iconv_t cd = iconv_open("UTF-16LE", "SHIFT_JISX0213");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  char out[16];
  char *ip = in, *op = out;
  size_t il = 2, ol = sizeof out;
  // Both bytes must be used up, and after the flush something must have been written, for the code
  // to count as a character.
  bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
  if (ok) ok = iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
  ok = ok && op != out;
  iconv_close(cd);
  return ok;
}

}  // namespace

uint16_t VoCodeConvertUnicodeToSJIS(const uint16_t *units, size_t count, uint32_t options, uint32_t *consumed) {
  if (consumed) *consumed = 0;
  if (!units || count == 0) return 0;
  // A surrogate pair is converted as one character; otherwise only the first unit is looked at,
  // even when more follow.
  size_t n = (count >= 2 && ZvIsHighSurrogate(units[0]) && ZvIsLowSurrogate(units[1])) ? 2 : 1;
  uint16_t code = 0;
  if (options == kVoCodeConvertSJISX0213) {
    code = encodeX0213(units, n);
  } else {
    uint8_t bytes[8];
    size_t read = 0, written = 0;
    ZvConvertUnicodeToMacJapanese(ZvMacJapaneseStandardVariant, units, n, bytes, sizeof bytes, &read, &written);
    if (read == n && written == 1) code = bytes[0];
    else if (read == n && written == 2) code = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  }
  if (code && consumed) *consumed = static_cast<uint32_t>(n);
  return code;
}

size_t VoCodeConvertSJISToUnicode(uint16_t code, uint16_t *out, size_t capacity) {
  uint8_t bytes[2];
  size_t n = 0;
  // A high byte of zero marks a one-byte code: 0x0041 is passed on as the single byte 0x41.
  if (code > 0xFF) bytes[n++] = static_cast<uint8_t>(code >> 8);
  bytes[n++] = static_cast<uint8_t>(code & 0xFF);
  size_t read = 0, written = 0;
  if (!out || ZvConvertMacJapaneseToUnicode(ZvMacJapaneseStandardVariant, bytes, n, out, capacity, &read, &written) != ZvTECNoErr ||
      read != n)
    return 0;
  return written;
}

uint16_t VoCodeConvertSJISToJIS(uint16_t code) {
  unsigned lead = code >> 8, trail = code & 0xFF;
  if (!isLead(lead) || !isTrail(trail)) return 0;
  // One lead byte covers two rows, and trail bytes from 0x9F up belong to the even one. For 0x82A0
  // the row is (0x82 - 0x70) * 2 = 0x24 and the cell 0xA0 - 0x7E = 0x22, giving 0x2422.
  unsigned row = (lead <= 0x9F ? lead - 0x70 : lead - 0xB0) * 2;  // the even row of the pair
  unsigned cell;
  if (trail >= 0x9F) {
    cell = trail - 0x7E;
  } else {
    row -= 1;
    // 0x7F is no trail byte, so those from 0x80 up subtract one more to keep the cells without a
    // gap: 0x7E gives 0x5F and 0x80 gives 0x60.
    cell = trail - (trail >= 0x80 ? 0x20 : 0x1F);
  }
  return static_cast<uint16_t>(row << 8 | cell);
}

bool VoCodeConvertSJISX0213ToMenKuTen(uint16_t code, VoMenKuTen *out) {
  unsigned lead = code >> 8, trail = code & 0xFF;
  if (!isLead(lead) || !isTrail(trail) || !decodesX0213(code)) return false;
  bool even = trail >= 0x9F;
  // Cells count from 1 here: 0x82A0 gives cell 2, and its row is (0x82 - 0x81) * 2 + 1 = 3, raised
  // to 4 below because the trail is in the upper half.
  unsigned ten = even ? trail - 0x9E : trail - (trail >= 0x80 ? 0x40 : 0x3F);
  unsigned men = 1, ku;
  if (lead <= 0x9F) {
    ku = (lead - 0x81) * 2 + 1;
  } else if (lead <= 0xEF) {
    ku = (lead - 0xE0) * 2 + 63;
  } else {
    men = 2;
    static const uint8_t rows[5][2] = {{1, 8}, {3, 4}, {5, 12}, {13, 14}, {15, 78}};
    if (lead <= 0xF4) {
      // The rows of these five lead bytes follow no formula, so the table gives both halves
      // directly, and the function returns before the step that adds one for an even row.
      ku = rows[lead - 0xF0][even ? 1 : 0];
      if (out) *out = {static_cast<uint8_t>(men), static_cast<uint8_t>(ku), static_cast<uint8_t>(ten)};
      return true;
    }
    ku = (lead - 0xF5) * 2 + 79;
  }
  if (even) ++ku;
  if (out) *out = {static_cast<uint8_t>(men), static_cast<uint8_t>(ku), static_cast<uint8_t>(ten)};
  return true;
}

bool VoCodeConvertIsValidChar(uint16_t c) { return hexValue(c) >= 0; }

size_t VoCodeConvertScan(const uint16_t *digits, size_t count, bool shiftJIS, size_t *skipped, std::u16string *decoded) {
  if (skipped) *skipped = 0;
  if (decoded) decoded->clear();
  if (!digits) return 0;
  size_t k = 0;
  if (shiftJIS)
    while (k < count) {
      int h = hexValue(digits[k]);
      // A unit that is no digit also ends the skipping, so it is never dropped: fourDigits then
      // refuses it and the answer is 0. For "182A0" one digit is skipped, 0x82A0 is decoded and 5
      // is returned.
      if (h == 8 || h == 9 || h == 14 || h == 15 || h < 0) break;
      ++k;
    }
  // *skipped is still 0 on this path, so digits passed over are not reported until a whole code is
  // there.
  if (count - k < 4) return 0;
  long v = fourDigits(digits + k);
  if (v < 0) return 0;
  std::u16string text;
  size_t d = k + 4;
  if (shiftJIS) {
    unsigned lead = static_cast<unsigned>(v) >> 8, trail = static_cast<unsigned>(v) & 0xFF;
    if (isLead(lead) && isTrail(trail)) {
      uint16_t buf[16];
      size_t n = VoCodeConvertSJISToUnicode(static_cast<uint16_t>(v), buf, 16);
      text.assign(buf, buf + n);
    }
  } else if (!ZvIsSurrogate(v) && v >= 0x20 && v != 0x7F) {
    text.push_back(static_cast<char16_t>(v));
  }
  if (skipped) *skipped = k;
  if (decoded) *decoded = text;
  return d;
}

std::optional<std::string> VoGetUnicodeCharacterName(uint32_t codePoint) {
  if (codePoint > 0x10FFFF) return std::nullopt;
  char buf[256];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_charName(static_cast<UChar32>(codePoint), U_UNICODE_CHAR_NAME, buf, sizeof buf, &status);
  // A code point without a name gives length 0 and no error, so both are tested.
  if (U_FAILURE(status) || n <= 0) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

std::optional<std::string> VoGetUnicodeName(const std::u16string &text) {
  // Two units are allowed only for a surrogate pair; two separate characters are refused below.
  if (text.empty() || text.size() > 2) return std::nullopt;
  uint32_t cp = text[0];
  if (text.size() == 2) {
    if (!(ZvIsHighSurrogate(text[0]) && ZvIsLowSurrogate(text[1]))) return std::nullopt;
    cp = ZvSurrogatePair(text[0], text[1]);
  }
  return VoGetUnicodeCharacterName(cp);
}
