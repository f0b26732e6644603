// ZvUnicode: the one UTF-8 and UTF-16 codec of the tree, header only.
//
// Code points move between bytes, UTF-16 units and scalar values here and nowhere else.
// - ZvUTF8Get is the strict decoder: only the shortest form of a value up to U+10FFFF, no
//   surrogate unless asked for; it reads the bytes in order and stops at the first one that
//   does not fit, never past the count it is given.
// - ZvUTF8Put writes the bare bit pattern of any value up to 0x7FFFFFFF (1 to 6 bytes, the
//   form of RFC 2279) for formats that ask for it; ZvUTF8Append writes text and puts U+FFFD
//   for what UTF-8 cannot carry.
// - The whole-text conversions join surrogate pairs and replace what cannot be converted
//   with U+FFFD; ZvUTF16Checked refuses malformed input instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char32_t kZvReplacementCharacter = 0xFFFD;

constexpr bool ZvIsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool ZvIsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool ZvIsSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
// A code point that UTF-8 and UTF-16 text may carry.
constexpr bool ZvIsScalarValue(uint32_t c) { return c <= 0x10FFFF && !ZvIsSurrogate(c); }
// The code point of a high and a low surrogate.
constexpr char32_t ZvSurrogatePair(uint32_t high, uint32_t low) {
  return static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
}
// The high and the low surrogate of a code point from U+10000 to U+10FFFF.
constexpr char16_t ZvHighSurrogate(uint32_t c) { return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)); }
constexpr char16_t ZvLowSurrogate(uint32_t c) { return static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)); }

// ---------------------------------------------------------------------------------------
// UTF-8

// Bytes of v's UTF-8 pattern: 1 below 0x80, 2 below 0x800, 3 below 0x10000, 4 below 2^21,
// 5 below 2^26, 6 up to 0x7FFFFFFF; 0 above.
constexpr int ZvUTF8Length(uint32_t v) {
  return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : v <= 0x7FFFFFFF ? 6 : 0;
}

// Writes v's UTF-8 pattern to buf (room for ZvUTF8Length(v) bytes) and answers the count.
// Nothing is checked: a surrogate gets its three-byte form, a value past U+10FFFF its long
// form; 0 and nothing written above 0x7FFFFFFF.
template <class Byte>
constexpr int ZvUTF8Put(uint32_t v, Byte *buf) {
  const int n = ZvUTF8Length(v);
  if (n == 1) {
    buf[0] = static_cast<Byte>(v);
    return 1;
  }
  constexpr uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int k = n - 1; k > 0; --k) {
    buf[k] = static_cast<Byte>(0x80 | (v & 0x3F));
    v >>= 6;
  }
  if (n) buf[0] = static_cast<Byte>(kLead[n] | v);
  return n;
}

// Appends c as UTF-8; a surrogate or a value past U+10FFFF appends U+FFFD.
inline void ZvUTF8Append(std::string &out, char32_t c) {
  char buf[4];
  out.append(buf, static_cast<size_t>(ZvUTF8Put(ZvIsScalarValue(c) ? c : kZvReplacementCharacter, buf)));
}

// The sequence at p, of at most avail bytes: its byte count (1 to 4) with its code point in
// *c, or 0 (*c unspecified) when it is malformed: a continuation byte or 0xF5-0xFF first, a
// missing continuation byte, an overlong form, a value past U+10FFFF, or a surrogate unless
// `surrogates` is set.
template <class Byte>
constexpr int ZvUTF8Get(const Byte *p, size_t avail, char32_t *c, bool surrogates = false) {
  if (avail == 0) return 0;
  const uint8_t b0 = static_cast<uint8_t>(p[0]);
  if (b0 < 0x80) {
    *c = b0;
    return 1;
  }
  int more;
  uint32_t v, min;
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) {
    more = 1, v = b0 & 0x1Fu, min = 0x80;
  } else if (b0 < 0xF0) {
    more = 2, v = b0 & 0x0Fu, min = 0x800;
  } else if (b0 < 0xF5) {
    more = 3, v = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  for (int k = 1; k <= more; ++k) {
    if (static_cast<size_t>(k) >= avail) return 0;
    const uint8_t b = static_cast<uint8_t>(p[k]);
    if ((b & 0xC0) != 0x80) return 0;
    v = v << 6 | (b & 0x3Fu);
  }
  if (v < min || v > 0x10FFFF || (!surrogates && ZvIsSurrogate(v))) return 0;
  *c = v;
  return more + 1;
}

// ---------------------------------------------------------------------------------------
// UTF-16

// The code point at s[i] (i < n): a high surrogate followed by a low one gives the pair's
// code point and *units 2; any other unit, a lone surrogate too, gives itself and 1.
template <class Unit>
constexpr char32_t ZvUTF16Get(const Unit *s, size_t n, size_t i, size_t *units = nullptr) {
  const uint32_t u = static_cast<uint16_t>(s[i]);
  if (ZvIsHighSurrogate(u) && i + 1 < n && ZvIsLowSurrogate(static_cast<uint16_t>(s[i + 1]))) {
    if (units) *units = 2;
    return ZvSurrogatePair(u, static_cast<uint16_t>(s[i + 1]));
  }
  if (units) *units = 1;
  return u;
}
inline char32_t ZvUTF16Get(std::u16string_view s, size_t i, size_t *units = nullptr) {
  return ZvUTF16Get(s.data(), s.size(), i, units);
}

// Writes c as one unit (below U+10000, a surrogate code point as itself) or a surrogate
// pair and answers the count; 0 and nothing written past U+10FFFF.
template <class Unit>
constexpr int ZvUTF16Put(char32_t c, Unit *out) {
  if (c < 0x10000) {
    out[0] = static_cast<Unit>(c);
    return 1;
  }
  if (c > 0x10FFFF) return 0;
  out[0] = static_cast<Unit>(ZvHighSurrogate(c));
  out[1] = static_cast<Unit>(ZvLowSurrogate(c));
  return 2;
}

// Appends c as UTF-16; a value past U+10FFFF appends U+FFFD.
inline void ZvUTF16Append(std::u16string &out, char32_t c) {
  char16_t buf[2];
  out.append(buf, static_cast<size_t>(ZvUTF16Put(c <= 0x10FFFF ? c : kZvReplacementCharacter, buf)));
}

// ---------------------------------------------------------------------------------------
// Whole texts

// UTF-8 of n UTF-16 units: surrogate pairs joined, a lone surrogate as U+FFFD. byteOfUnit,
// when given, receives n + 1 entries: for each unit the byte offset of the character it
// belongs to (both units of a pair have the same), then the length of the result.
template <class Unit>
std::string ZvUTF8(const Unit *s, size_t n, std::vector<size_t> *byteOfUnit = nullptr) {
  std::string out;
  out.reserve(n);
  if (byteOfUnit) byteOfUnit->assign(n + 1, 0);
  for (size_t i = 0; i < n;) {
    size_t units;
    const char32_t c = ZvUTF16Get(s, n, i, &units);
    if (byteOfUnit) {
      (*byteOfUnit)[i] = out.size();
      if (units == 2) (*byteOfUnit)[i + 1] = out.size();
    }
    ZvUTF8Append(out, c);
    i += units;
  }
  if (byteOfUnit) (*byteOfUnit)[n] = out.size();
  return out;
}
inline std::string ZvUTF8(std::u16string_view s, std::vector<size_t> *byteOfUnit = nullptr) {
  return ZvUTF8(s.data(), s.size(), byteOfUnit);
}

// UTF-16 of UTF-8 text; each byte that starts no well-formed sequence becomes U+FFFD.
inline std::u16string ZvUTF16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const int k = ZvUTF8Get(s.data() + i, s.size() - i, &c);
    ZvUTF16Append(out, k ? c : kZvReplacementCharacter);
    i += k ? static_cast<size_t>(k) : 1;
  }
  return out;
}

// UTF-16 of UTF-8 text into *out; false, and *out unchanged, when the text is malformed.
inline bool ZvUTF16Checked(std::string_view s, std::u16string *out) {
  std::u16string units;
  units.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const int k = ZvUTF8Get(s.data() + i, s.size() - i, &c);
    if (!k) return false;
    ZvUTF16Append(units, c);
    i += static_cast<size_t>(k);
  }
  *out = std::move(units);
  return true;
}
