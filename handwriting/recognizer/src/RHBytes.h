// RHBytes: the one bounds-checked view over the recognition dictionary's bytes.
//
// Every offset, count and length read from the dictionary goes through this type. All
// integers of the file are little-endian. A read whose bytes do not all lie inside the view
// answers 0; nothing is ever read outside it. Offsets are 64-bit so that sums never wrap.
#pragma once

#include <cstddef>
#include <cstdint>

class RHBytes {
 public:
  constexpr RHBytes() = default;
  constexpr RHBytes(const uint8_t *bytes, size_t length) : m_bytes(length ? bytes : nullptr), m_length(bytes ? length : 0) {}

  size_t length() const { return m_length; }
  bool empty() const { return m_length == 0; }
  const uint8_t *data() const { return m_bytes; }

  bool contains(uint64_t offset, uint64_t size) const { return offset <= m_length && size <= m_length - offset; }

  uint8_t u8(uint64_t offset) const { return contains(offset, 1) ? m_bytes[offset] : 0; }
  uint16_t u16(uint64_t offset) const {
    return contains(offset, 2) ? static_cast<uint16_t>(m_bytes[offset] | m_bytes[offset + 1] << 8) : 0;
  }
  int16_t s16(uint64_t offset) const { return static_cast<int16_t>(u16(offset)); }
  uint32_t u32(uint64_t offset) const {
    if (!contains(offset, 4)) return 0;
    const uint8_t *p = m_bytes + offset;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }

  // At most `size` bytes from `offset`, cut at the end of the view; empty past the end.
  RHBytes slice(uint64_t offset, uint64_t size) const {
    if (offset >= m_length) return RHBytes();
    uint64_t rest = m_length - offset;
    return RHBytes(m_bytes + offset, static_cast<size_t>(size < rest ? size : rest));
  }

 private:
  const uint8_t *m_bytes = nullptr;
  size_t m_length = 0;
};
