// The engine's face of the one bounds-checked byte reader (ZvBytes): its accessors in the
// engine's status style (false, and nothing written, instead of reading past the end) and
// the engine's own number formats on top. Offsets and lengths are size_t and checked
// without overflow.
#ifndef QELREADER_H
#define QELREADER_H

#include <cstddef>
#include <cstdint>

#include "ZvBytes.h"
#include "qelstr.h"

class QByteReader {
 public:
  QByteReader() = default;
  QByteReader(const uint8_t *data, size_t size) : m_Bytes(data, size) {}

  const uint8_t *Data() const { return m_Bytes.data(); }
  size_t Size() const { return m_Bytes.size(); }

  // len bytes from offset lie inside the span.
  bool Has(size_t offset, size_t len) const { return m_Bytes.contains(offset, len); }

  bool U8(size_t offset, uint8_t *out) const { return m_Bytes.u8(offset, out); }
  bool U16(size_t offset, uint16_t *out) const { return m_Bytes.u16(offset, out); }
  bool U24(size_t offset, uint32_t *out) const { return m_Bytes.u24(offset, out); }
  bool U32(size_t offset, uint32_t *out) const { return m_Bytes.u32(offset, out); }

  // A pointer to len checked bytes at offset.
  bool Bytes(size_t offset, size_t len, const uint8_t **out) const { return m_Bytes.bytes(offset, len, out); }

  // The len bytes at offset as a reader of their own.
  bool Sub(size_t offset, size_t len, QByteReader *out) const {
    if (!Has(offset, len)) return false;
    *out = QByteReader(Data() + offset, len);
    return true;
  }

  // Variable-length numbers (7-bit groups, most significant first, 0x80 on every byte but
  // the last): at most 3 bytes for 16 bits, 5 for 32. A number that runs past the span or
  // past its longest form fails. next, when given, receives the offset after the number.
  bool GetV16(size_t offset, uint16_t *out, size_t *next = nullptr) const {
    uint32_t v;
    if (!GetV(offset, 3, &v, next)) return false;
    *out = static_cast<uint16_t>(v);
    return true;
  }
  bool GetV32(size_t offset, uint32_t *out, size_t *next = nullptr) const {
    return GetV(offset, 5, out, next);
  }

  // Like GetV16N/GetV32N: at most maxBytes bytes (at least one), a number cut off by the
  // limit ends there; fails only when a byte it would read lies outside the span.
  bool GetV16N(size_t offset, int maxBytes, uint16_t *out, size_t *next = nullptr) const {
    uint32_t v;
    if (!GetVN(offset, maxBytes, &v, next)) return false;
    *out = static_cast<uint16_t>(v);
    return true;
  }
  bool GetV32N(size_t offset, int maxBytes, uint32_t *out, size_t *next = nullptr) const {
    return GetVN(offset, maxBytes, out, next);
  }

  // Unsigned number in text (StrToUL's rules: base 0, 8, 10 or 16) read from the span
  // without passing its end. Fails for another base or when no digit is found.
  bool ReadUL(size_t offset, int base, uint32_t *out, size_t *next = nullptr) const;

 private:
  bool GetV(size_t offset, int maxBytes, uint32_t *out, size_t *next) const {
    if (offset > Size()) return false;
    uint32_t v = 0;
    for (int i = 0; i < maxBytes; ++i) {
      uint8_t b;
      if (!U8(offset + static_cast<size_t>(i), &b)) return false;
      v = v << 7 | (b & 0x7Fu);
      if (!(b & 0x80)) {
        *out = v;
        if (next) *next = offset + static_cast<size_t>(i) + 1;
        return true;
      }
    }
    return false;
  }
  bool GetVN(size_t offset, int maxBytes, uint32_t *out, size_t *next) const {
    if (offset > Size()) return false;
    uint32_t v = 0;
    size_t i = 0;
    uint8_t b;
    do {
      if (!U8(offset + i, &b)) return false;
      v = v << 7 | (b & 0x7Fu);
      ++i;
    } while ((b & 0x80) && i < static_cast<size_t>(maxBytes > 0 ? maxBytes : 1));
    *out = v;
    if (next) *next = offset + i;
    return true;
  }

  ZvBytes m_Bytes;
};

inline bool QByteReader::ReadUL(size_t offset, int base, uint32_t *out, size_t *next) const {
  if ((base != 0 && base != 8 && base != 10 && base != 16) || offset > Size()) return false;
  // The longest text StrToUL consumes is 12 octal digits or "0x" and 8 hexadecimal digits.
  char text[16] = {};
  size_t n = 0;
  while (n < sizeof text - 1 && Has(offset + n, 1) && Data()[offset + n]) {
    text[n] = static_cast<char>(Data()[offset + n]);
    ++n;
  }
  const char *end = text;
  uint32_t v = StrToUL(text, &end, base);
  if (end == text) return false;
  *out = v;
  if (next) *next = offset + static_cast<size_t>(end - text);
  return true;
}

#endif
