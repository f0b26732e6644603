// Character-code conversions between the engine's text codes, and the dispatcher StrConvert.
//
// Codes (kind numbers of StrConvert):
//   1  Sbs  one-byte JIS X 0201 (ASCII, half-width katakana 0xA1-0xDF; a voiced kana is
//           its base byte followed by 0xDE or 0xDF)
//   2  Jis  JIS X 0208 values: 16-bit (W forms) or big-endian byte pairs (A forms)
//   3  Mbs  Shift_JIS (Mac Japanese)
//   4  Euc  EUC-JP
//   5  Wcs  UTF-16 in host order / Ucs UTF-16 as big-endian byte pairs
//   6  Utf  UTF-8
//   14 Yms  the engine's reading code (qelyomi.h)
//
// Every string function takes (source, source length, destination, capacity), lengths in
// units of its own string (bytes for byte strings and Ucs), and stops at the source length
// or at the first zero unit (Ucs: zero pair; Jis A: a pair whose first byte is zero). It
// answers the units written without the terminator, which is written only when it fits.
//   -1  the destination cannot take the next character whole; what was written stays,
//       unterminated.
//    0  a character without a form in the destination code; a zero is written at the
//       current destination position (when there is room).
// A conversion through a second code uses a local buffer of kCvtBufLen units (bytes for
// Shift_JIS); longer text answers -1 from the first step.
#ifndef QELCODE_H
#define QELCODE_H

#include <array>
#include <cstddef>
#include <cstdint>

enum { kCvtBufLen = 1024 };

// StrConvert flags: source kind << 8 | destination kind | options.
enum : uint16_t {
  QCVT_KIND_SBS = 1,
  QCVT_KIND_JIS = 2,
  QCVT_KIND_MBS = 3,
  QCVT_KIND_EUC = 4,
  QCVT_KIND_UCS = 5,
  QCVT_KIND_UTF = 6,
  QCVT_KIND_YMS = 14,
  QCVT_DST_MASK = 0x000F,
  QCVT_SRC_MASK = 0x0F00,
  QCVT_SRC_HOST = 0x2000,  // the source is in host-order 16-bit units (Wcs, Jis W)
  QCVT_DST_HOST = 0x0020,  // the destination is in host-order 16-bit units
  QCVT_HIRA = 0x0010,      // kana in the result become hiragana
  QCVT_FULL = 0x0040,      // destination kind 5: full width
  QCVT_HALF = 0x0080,      // destination kind 5: half width; kind 3: to Sbs
};

// Tables (16-bit entries holding Shift_JIS codes or one-byte values).
extern const std::array<uint16_t, 96> m_HanKigoZenKigo;  // bytes 0x20-0x7F to full-width Shift_JIS
extern const std::array<uint16_t, 64> m_HanKanaZenKata;  // bytes 0xA0-0xDF to full-width katakana
extern const std::array<uint16_t, 64> m_HanKanaZenHira;  // bytes 0xA0-0xDF to full-width hiragana
extern const std::array<uint16_t, 87> m_ZenKataHanKana;  // Shift_JIS katakana 0x8340-0x8396 to the base byte
extern const std::array<uint8_t, 96> m_KataDakuten;      // Shift_JIS katakana - 0x8340: 1 voiced, 2 semi-voiced

int StrCvtInit();
int StrCvtFinish();
int16_t StrConvert(uint16_t flags, const void *src, int16_t srcLen, void *dst, int16_t capacity);

// One-character functions.
uint16_t MbcToSbc(uint16_t mbc);  // a value above 0xFF when there is no one-byte form
uint16_t SbcToMbc(uint16_t sbc);  // other values unchanged
uint16_t MbcToJis(uint16_t mbc);
uint16_t JisToMbc(uint16_t jis);
uint16_t MbcToKata(uint16_t mbc);
uint16_t MbcToHira(uint16_t mbc);
uint16_t WcToSbc(uint16_t wc);    // 255 when there is no one-byte form
uint16_t SbcToWc(uint16_t sbc);   // 0 below 0x20, 0xFFFF for other bytes without a form
uint16_t ToWcHira(uint16_t wc);
uint16_t ToWcFull(uint16_t wc);

// Shift_JIS and Sbs.
int16_t MbsToSbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t SbsToMbsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap, int kana);  // kana 0: hiragana
int16_t SbsToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t WcsToSbs(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t SbsToWcsExt(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap, int kana);
int16_t SbsToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap);

// JIS.
int16_t MbsToJisW(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap);
int16_t MbsToJisA(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t JisToMbsW(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t JisToMbsA(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t JisToSbsW(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t JisToSbsA(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t JisToJisA(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap);  // answers bytes + 1 with the terminator
int16_t JisToJisW(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap);

// EUC-JP.
int16_t MbsToEuc(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t EucToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t EucToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap);
int16_t EucToUcs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t WcsToEuc(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t UcsToEuc(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);

// UTF-16 (through the Mac Japanese converter) and UTF-8.
int16_t MbsToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap);
int16_t WcsToMbs(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t MbsToUcs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t UcsToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t MbsToUtf(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t UtfToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t MbsToWcsExt(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap);  // then WcsCharRefToChar
int16_t MbsToUcsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t WcsToUcs(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t UcsToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap);
int16_t WcsToUtf(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t UcsToUtf(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t UtfToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap);  // malformed: 0
int16_t UtfToUcs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);

// In place; they stop at the first zero or the length and answer the length processed or
// the new length.
int16_t MbsToHira(uint8_t *str, int16_t len);
int16_t JisToHiraW(uint16_t *str, int16_t len);
int16_t JisToHiraA(uint8_t *str, int16_t len);
int16_t EucsToHira(uint8_t *str, int16_t len);
int16_t WcsToHira(uint16_t *str, int16_t len);
int16_t UcsToHira(uint8_t *str, int16_t len);
int16_t WcsToFull(uint16_t *str, int16_t len);  // joins half-width base + mark: may shorten
int16_t UcsToFull(uint8_t *str, int16_t len);
// Splits voiced kana into half-width base + mark, which lengthens the text: cap is the
// buffer's capacity; -1 (text unchanged) when the result does not fit.
int16_t WcsToHalf(uint16_t *str, int16_t len, int16_t cap);
int16_t UcsToHalf(uint8_t *str, int16_t len, int16_t cap);

// Lengths (up to the terminator, at most max) and copies (at most n units, then a terminator).
int16_t LenBcsN(const uint8_t *str, int16_t max);
int16_t LenWcsN(const uint16_t *str, int16_t max);
int16_t LenUcsN(const uint8_t *str, int16_t max);  // bytes, by pairs
uint8_t *CpyBcsN(uint8_t *dst, const uint8_t *src, int16_t n);
uint16_t *CpyWcsN(uint16_t *dst, const uint16_t *src, int16_t n);
uint8_t *CpyUcsN(uint8_t *dst, const uint8_t *src, int16_t n);  // n in bytes, by pairs

// Shift_JIS stepping over NUL-terminated text.
uint16_t MbsNext(const uint8_t *p);          // the character at p, lead byte in the high byte
const uint8_t *MbsInc(const uint8_t *p);     // the next character

// UTF-8. The decoders test every continuation byte and read no byte past the first that
// does not fit, so a NUL-terminated string is never overrun; overlong forms and forms
// beyond U+10FFFF are malformed, the three-byte forms of surrogates are not.
int SetUTF16(uint8_t *buf, uint16_t unit);    // 1-3 bytes
int SetUTF32(uint8_t *buf, int32_t value);    // 1-6 bytes (RFC 2279); negative: 0
uint16_t GetUTF16(const uint8_t *p, const uint8_t **next);  // 1-3 bytes; 0xFFFF, p kept, when malformed
int32_t GetUTF32(const uint8_t *p, const uint8_t **next);   // 1-4 bytes; -1, p kept, when malformed

// Replaces numeric character references (&#...; and &#x...;) of values 1-0xFFFE by their
// unit in place; answers the new length.
int16_t WcsCharRefToChar(uint16_t *text, int16_t len);

// Cursors over a destination, shared by the string functions of qelcode and qelyomi.
namespace qelcode_detail {

inline int SourceLength(int16_t len) { return len > 0 ? len : 0; }
inline bool IsMbLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool IsMbTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// One Shift_JIS character at s[i] (i < len, s[i] != 0): its byte count (1 or 2) and code,
// or 0 for a lead byte without its second byte.
inline int ReadMbc(const uint8_t *s, int len, int i, uint16_t *c) {
  if (!IsMbLead(s[i])) {
    *c = s[i];
    return 1;
  }
  if (i + 1 >= len || s[i + 1] == 0) return 0;
  *c = static_cast<uint16_t>(s[i] << 8 | s[i + 1]);
  return 2;
}

// Katakana from small a to wo joined with the voiced or semi-voiced mark that follows:
// Shift_JIS with a mark byte 0xDE / 0xDF, UTF-16 with a mark U+FF9E / U+FF9F. Answers the
// joined character and sets *used to 2, or answers base and leaves *used as it was.
uint16_t JoinMbcMark(uint16_t base, int next, int *used);
uint16_t JoinWcMark(uint16_t base, uint16_t next, int *used);

// Units of one width; terminator: one zero unit.
template <typename Unit>
struct ZeroEndSink {
  Unit *d;
  int cap;
  int n = 0;
  ZeroEndSink(Unit *dst, int16_t capacity) : d(dst), cap(capacity > 0 && dst ? capacity : 0) {}
  bool Fits(int units) const { return n + units <= cap; }
  void Put(Unit u) { d[n++] = u; }
  int16_t Done() {
    if (n < cap) d[n] = 0;
    return static_cast<int16_t>(n);
  }
  int16_t NoForm() {
    if (n < cap) d[n] = 0;
    return 0;
  }
};

// Bytes (Sbs, Mbs, Euc, Utf, Yms, Ays, Jis A).
struct ByteSink : ZeroEndSink<uint8_t> {
  using ZeroEndSink::ZeroEndSink;
  void Put2(uint16_t c) {
    d[n++] = static_cast<uint8_t>(c >> 8);
    d[n++] = static_cast<uint8_t>(c);
  }
};

// Host-order 16-bit units (Wcs, Jis W).
using UnitSink = ZeroEndSink<uint16_t>;

// Big-endian byte pairs (Ucs), counted in bytes; terminator: a zero pair, as much of it as fits.
struct PairSink {
  uint8_t *d;
  int cap;
  int n = 0;
  PairSink(uint8_t *dst, int16_t capacity) : d(dst), cap(capacity > 0 && dst ? capacity : 0) {}
  bool Fits(int units) const { return n + 2 * units <= cap; }
  void Put(uint16_t u) {
    d[n++] = static_cast<uint8_t>(u >> 8);
    d[n++] = static_cast<uint8_t>(u);
  }
  void Zero() {
    for (int i = n; i < n + 2 && i < cap; ++i) d[i] = 0;
  }
  int16_t Done() {
    Zero();
    return static_cast<int16_t>(n);
  }
  int16_t NoForm() {
    Zero();
    return 0;
  }
};

// Big-endian pair source: units before the zero pair within len bytes.
inline int PairCount(const uint8_t *s, int16_t len) {
  int n = SourceLength(len) / 2, i = 0;
  while (i < n && (s[2 * i] || s[2 * i + 1])) ++i;
  return i;
}
inline uint16_t PairAt(const uint8_t *s, int i) { return static_cast<uint16_t>(s[2 * i] << 8 | s[2 * i + 1]); }

}  // namespace qelcode_detail

#endif
