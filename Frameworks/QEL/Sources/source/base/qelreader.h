// Bounds-checked big-endian reader over a byte span: the one way the engine reads numbers,
// offsets and lengths out of file bytes. Every accessor checks the bytes it needs against
// the span and answers false instead of reading past the end; an output is written only
// on success. Offsets and lengths are size_t and checked without overflow.
#ifndef QELREADER_H
#define QELREADER_H

#include <cstddef>
#include <cstdint>

#include "qelstr.h"

class QByteReader {
 public:
  QByteReader() = default;
  QByteReader(const uint8_t *data, size_t size) : m_pData(size ? data : nullptr), m_nSize(data ? size : 0) {}

  const uint8_t *Data() const { return m_pData; }
  size_t Size() const { return m_nSize; }

  // len bytes from offset lie inside the span.
  bool Has(size_t offset, size_t len) const { return offset <= m_nSize && len <= m_nSize - offset; }

  bool U8(size_t offset, uint8_t *out) const {
    if (!Has(offset, 1)) return false;
    *out = m_pData[offset];
    return true;
  }
  bool U16(size_t offset, uint16_t *out) const {
    if (!Has(offset, 2)) return false;
    *out = static_cast<uint16_t>(m_pData[offset] << 8 | m_pData[offset + 1]);
    return true;
  }
  bool U24(size_t offset, uint32_t *out) const {
    if (!Has(offset, 3)) return false;
    *out = static_cast<uint32_t>(m_pData[offset]) << 16 | m_pData[offset + 1] << 8 | m_pData[offset + 2];
    return true;
  }
  bool U32(size_t offset, uint32_t *out) const {
    if (!Has(offset, 4)) return false;
    *out = static_cast<uint32_t>(m_pData[offset]) << 24 | static_cast<uint32_t>(m_pData[offset + 1]) << 16 |
           m_pData[offset + 2] << 8 | m_pData[offset + 3];
    return true;
  }

  // A pointer to len checked bytes at offset.
  bool Bytes(size_t offset, size_t len, const uint8_t **out) const {
    if (!Has(offset, len)) return false;
    *out = m_pData + offset;
    return true;
  }

  // The len bytes at offset as a reader of their own.
  bool Sub(size_t offset, size_t len, QByteReader *out) const {
    if (!Has(offset, len)) return false;
    *out = QByteReader(m_pData + offset, len);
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
    if (offset > m_nSize) return false;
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
    if (offset > m_nSize) return false;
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

  const uint8_t *m_pData = nullptr;
  size_t m_nSize = 0;
};

inline bool QByteReader::ReadUL(size_t offset, int base, uint32_t *out, size_t *next) const {
  if ((base != 0 && base != 8 && base != 10 && base != 16) || offset > m_nSize) return false;
  // The longest text StrToUL consumes is 12 octal digits or "0x" and 8 hexadecimal digits.
  char text[16] = {};
  size_t n = 0;
  while (n < sizeof text - 1 && Has(offset + n, 1) && m_pData[offset + n]) {
    text[n] = static_cast<char>(m_pData[offset + n]);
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
