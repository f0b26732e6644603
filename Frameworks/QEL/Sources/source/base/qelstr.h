// Engine string library: character classes, case and kana folding, lengths, copies,
// comparisons and searches on every string form of the engine, and the big-endian and
// variable-length integer codecs of the file formats.
//
// String forms:
//   Bcs  NUL-terminated bytes (char)
//   Mbs  Shift_JIS bytes; 0x81-0x9F and 0xE0-0xFC lead a two-byte character
//   Sbs  one-byte JIS X 0201 (ASCII and half-width katakana 0xA1-0xDF)
//   Wcs  NUL-terminated UTF-16 units in host order
//   Ucs  UTF-16 big-endian byte pairs ended by a zero pair (counted in bytes)
//   Utf  UTF-8
//   Jis  JIS X 0208 codes (16-bit values, or byte pairs in the A forms)
//   Euc  EUC-JP
// Lengths of every form stop at QSTR_MAXLEN units.
//
// In-place folding functions return the units (bytes for byte forms) processed and stop
// at the NUL or the count; count 0 returns 0.
// Comparisons return -1, 0 or 1 by unsigned value; a proper prefix is the smaller.
//
// Everything here is a plain function without state. The unbounded readers (GetV16,
// GetV32, Get16 ...) are for bytes already checked; bytes from a file go through
// QByteReader (qelreader.h).
#ifndef QELSTR_H
#define QELSTR_H

#include <cstddef>
#include <cstdint>

enum { QSTR_MAXLEN = 0x7FFF };

// Character class bits.
enum : uint32_t {
  QCT_UPPER = 0x0001,     // Latin capital letter
  QCT_LOWER = 0x0002,     // Latin small letter
  QCT_DIGIT = 0x0004,     // digit
  QCT_SPACE = 0x0008,     // white space
  QCT_PUNCT = 0x0010,     // punctuation or symbol
  QCT_CNTRL = 0x0020,     // control character
  QCT_BLANK = 0x0040,     // blank (space)
  QCT_XDIGIT = 0x0080,    // hexadecimal digit
  QCT_HANKANA = 0x0100,   // half-width katakana block
  QCT_HIRA = 0x0200,      // usable in a hiragana reading
  QCT_KATA = 0x0400,      // usable in a katakana reading
  QCT_ZEN = 0x0800,       // full width
  QCT_KINSOKU1 = 0x1000,  // line-break class 1
  QCT_KINSOKU2 = 0x2000,  // line-break class 2
  QCT_COMMA = 0x4000,     // comma
  QCT_PERIOD = 0x8000,    // full stop
  // Code-point classes (GetWcType32); each ideograph class comes with QCT_ZEN.
  QCT_CJK = 0x10000,      // U+4E00-U+9FFF
  QCT_CJKCOMPAT = 0x20000,  // U+F900-U+FAFF
  QCT_CJKEXTA = 0x40000,  // U+3400-U+4DFF
  QCT_PLANE2 = 0x80000,   // plane 2 below U+2F800
  QCT_PLANE2B = 0x100000,  // U+2F800-U+2FFFF
  QCT_PLANE14 = 0x200000,
  QCT_PLANE15 = 0x400000,  // planes 15 and 16
};

// Tables.
extern const uint8_t SbcType[128];          // class bits of ASCII
extern const uint8_t m_KanaKinsoku[86];     // line-break class of U+3041.. / U+30A1.. (0, 1, 2)
// Half-width base letter (JIS X 0201 0xA6-0xDD) of the 86 kana U+3041-U+3096, indexed by the
// offset from small a (the katakana U+30A1-U+30F6 share it); + 0xFEC0 gives the UTF-16 unit.
// Entries 86 and 87 are 0.
extern const uint16_t m_ZenHiraHanKana[88];
// Shift_JIS symbols 0x8140-0x8197 (index code - 0x8140): the one-byte partner (below 0x80
// for ASCII, 0xA1-0xDF for half-width), or the Shift_JIS code itself when there is none.
extern const uint16_t m_ZenKigoHanKigo[88];

// Classes of UTF-16 units and code points.
uint16_t GetWcType(uint16_t unit);
int IsWcType(uint16_t unit, uint32_t mask);
int IsWcsType(const uint16_t *str, int count, uint32_t mask);
uint32_t WcsNext(const uint16_t *p);
const uint16_t *WcsInc(const uint16_t *p);
inline uint16_t *WcsInc(uint16_t *p) { return const_cast<uint16_t *>(WcsInc(static_cast<const uint16_t *>(p))); }
uint32_t GetWcType32(uint32_t code);
int IsWcType32(uint32_t code, uint32_t mask);
int IsWcsType16(const uint16_t *str, int count, uint32_t mask);
int CheckWcKinsoku(uint16_t unit);
int CheckWcKakko(uint16_t unit);

// Classes of one-byte characters, Shift_JIS codes and reading codes.
uint32_t IsSbcType(uint8_t byte, uint32_t mask);
int IsSbsType(const uint8_t *str, int len, uint32_t mask);
uint16_t GetMbcType(uint16_t code);
uint32_t IsMbcType(uint16_t code, uint32_t mask);
int IsMbsType(const uint8_t *str, int len, uint32_t mask);
uint16_t GetYcType(uint8_t code);
uint32_t IsYcType(uint8_t code, uint32_t mask);
int CheckYcKinsoku(uint8_t code);

// Case and kana folding.
uint16_t ToWcUpper(uint16_t unit);
uint16_t ToWcLower(uint16_t unit);
int WcsToUpper(uint16_t *str, int count);
int WcsToLower(uint16_t *str, int count);
int UcsToUpper(uint8_t *str, int count);  // count in bytes
int UcsToLower(uint8_t *str, int count);
int SbcToUpper(int c);
int SbcToLower(int c);
int SbsToUpper(uint8_t *str, int len);
int SbsToLower(uint8_t *str, int len);
uint16_t MbcToUpper(uint16_t code);
uint16_t MbcToLower(uint16_t code);
int MbsToUpper(uint8_t *str, int len);
int MbsToLower(uint8_t *str, int len);
uint16_t ToWcKata(uint16_t unit);
int WcsToKata(uint16_t *str, int count);
int UcsToKata(uint8_t *str, int count);
int MbsToKata(uint8_t *str, int len);
uint16_t JisToKata(uint16_t code);
int JisToKataW(uint16_t *str, int count);
int JisToKataA(uint8_t *str, int len);  // byte pairs; len in bytes
uint16_t JisToHira(uint16_t code);
uint16_t EucToKata(uint16_t code);
uint16_t EucToHira(uint16_t code);
int EucsToKata(uint8_t *str, int len);
uint16_t ToWcHalf(uint16_t unit);

// Lengths.
int LenBcs(const char *str);
inline int LenBcs(const uint8_t *str) { return LenBcs(reinterpret_cast<const char *>(str)); }
int LenWcs(const uint16_t *str);
int LenUcs(const uint8_t *str);  // bytes before the zero pair
int MbsLen(const uint8_t *str, int len);
int LenUtf(const uint8_t *str);
int LenUtfN(const uint8_t *str, int len);

// Copies (with the terminator); return the destination.
char *CpyBcs(char *dest, const char *src);
uint16_t *CpyWcs(uint16_t *dest, const uint16_t *src);
uint8_t *CpyUcs(uint8_t *dest, const uint8_t *src);
uint16_t *CpyWcsUcs(uint16_t *dest, const uint8_t *src);
uint16_t *CpyWcsUcsN(uint16_t *dest, const uint8_t *src, int n);  // reads at most n bytes

// Comparisons.
int CmpBcs(const char *a, const char *b);
inline int CmpBcs(const uint8_t *a, const uint8_t *b) {
  return CmpBcs(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b));
}
int CmpWcs(const uint16_t *a, const uint16_t *b);
int CmpUcs(const uint8_t *a, const uint8_t *b);
int CmpWcsUcs(const uint16_t *a, const uint8_t *b);
int CmpBcsN(const char *a, const char *b, int n);
inline int CmpBcsN(const uint8_t *a, const uint8_t *b, int n) {
  return CmpBcsN(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b), n);
}
int CmpWcsN(const uint16_t *a, const uint16_t *b, int n);
int CmpUcsN(const uint8_t *a, const uint8_t *b, int n);         // n bytes
int CmpWcsUcsN(const uint16_t *a, const uint8_t *b, int n);     // n bytes of the Ucs side

// Searches; null when absent.
const char *BcsChr(const char *str, int c);
const uint16_t *WcsChr(const uint16_t *str, uint16_t c);
const uint8_t *MbsChr(const uint8_t *str, uint16_t c);  // c: byte, or lead byte << 8 | trail
const char *BcsChrR(const char *str, int c);
const uint16_t *WcsChrR(const uint16_t *str, uint16_t c);
const char *BcsStr(const char *str, const char *pat);
const uint16_t *WcsStr(const uint16_t *str, const uint16_t *pat);
const uint8_t *MbsStr(const uint8_t *str, const uint8_t *pat);
inline char *BcsChr(char *s, int c) { return const_cast<char *>(BcsChr(static_cast<const char *>(s), c)); }
inline uint16_t *WcsChr(uint16_t *s, uint16_t c) {
  return const_cast<uint16_t *>(WcsChr(static_cast<const uint16_t *>(s), c));
}
inline uint8_t *MbsChr(uint8_t *s, uint16_t c) {
  return const_cast<uint8_t *>(MbsChr(static_cast<const uint8_t *>(s), c));
}
inline char *BcsChrR(char *s, int c) { return const_cast<char *>(BcsChrR(static_cast<const char *>(s), c)); }
inline uint16_t *WcsChrR(uint16_t *s, uint16_t c) {
  return const_cast<uint16_t *>(WcsChrR(static_cast<const uint16_t *>(s), c));
}
inline char *BcsStr(char *s, const char *p) { return const_cast<char *>(BcsStr(static_cast<const char *>(s), p)); }
inline uint16_t *WcsStr(uint16_t *s, const uint16_t *p) {
  return const_cast<uint16_t *>(WcsStr(static_cast<const uint16_t *>(s), p));
}
inline uint8_t *MbsStr(uint8_t *s, const uint8_t *p) {
  return const_cast<uint8_t *>(MbsStr(static_cast<const uint8_t *>(s), p));
}

// Numbers. StrToUL: base 10 (at most 10 digits), 8 (at most 12), 16 (optional 0x, at most
// 8 digits), 0 (0x hexadecimal, leading 0 octal, else decimal); other bases return 0 and
// consume nothing. end, when given, receives the first character not consumed.
uint32_t StrToUL(const char *text, const char **end, int base);

// Big-endian fields; Set* return the bytes written.
int Set16(uint8_t *buf, uint32_t v);
int Set24(uint8_t *buf, uint32_t v);
int Set32(uint8_t *buf, uint32_t v);
int Set64(uint8_t *buf, uint64_t v);
uint16_t Get16(const uint8_t *p);
uint32_t Get24(const uint8_t *p);
uint32_t Get32(const uint8_t *p);
uint64_t Get64(const uint8_t *p);

// Variable-length numbers: 7-bit groups, most significant first, 0x80 on every byte but
// the last. SetV16 writes 1-3 bytes, SetV32 1-5; both return the bytes written.
// Get*N read at most maxBytes bytes (the first byte always); end receives the next position.
int SetV16(uint8_t *buf, uint16_t v);
int SetV32(uint8_t *buf, uint32_t v);
uint16_t GetV16(const uint8_t *p, const uint8_t **end);
uint32_t GetV32(const uint8_t *p, const uint8_t **end);
uint16_t GetV16N(const uint8_t *p, int maxBytes, const uint8_t **end);
uint32_t GetV32N(const uint8_t *p, int maxBytes, const uint8_t **end);
inline uint16_t GetV16(uint8_t *p, uint8_t **end) {
  return GetV16(static_cast<const uint8_t *>(p), const_cast<const uint8_t **>(end));
}
inline uint32_t GetV32(uint8_t *p, uint8_t **end) {
  return GetV32(static_cast<const uint8_t *>(p), const_cast<const uint8_t **>(end));
}

#endif
