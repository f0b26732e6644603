// VoFontBytes: the one bounds-checked view over font-table bytes.
//
// Every offset, count and length read from a table is used only through this type.
// Offsets are 64-bit so that sums of table offsets never wrap. A read whose bytes do not
// all lie inside the view answers 0 (or false, or an empty view); nothing is ever read
// outside it. fit() tells how many records of a count really lie in the view, so that a
// loop over a count taken from the table never runs past the bytes present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class VoFontBytes {
 public:
  constexpr VoFontBytes() = default;
  constexpr VoFontBytes(const uint8_t *bytes, size_t length) : m_bytes(length ? bytes : nullptr), m_length(bytes ? length : 0) {}

  size_t length() const { return m_length; }
  bool empty() const { return m_length == 0; }
  // The first byte, for whole-view copies and pointer identity; nullptr when empty.
  const uint8_t *data() const { return m_bytes; }

  bool contains(uint64_t offset, uint64_t size) const { return offset <= m_length && size <= m_length - offset; }

  uint8_t u8(uint64_t offset) const { return contains(offset, 1) ? m_bytes[offset] : 0; }
  uint16_t u16(uint64_t offset) const {
    return contains(offset, 2) ? static_cast<uint16_t>(m_bytes[offset] << 8 | m_bytes[offset + 1]) : 0;
  }
  int16_t s16(uint64_t offset) const { return static_cast<int16_t>(u16(offset)); }
  uint32_t u24(uint64_t offset) const {
    if (!contains(offset, 3)) return 0;
    const uint8_t *p = m_bytes + offset;
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  uint32_t u32(uint64_t offset) const {
    if (!contains(offset, 4)) return 0;
    const uint8_t *p = m_bytes + offset;
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
  }
  uint64_t u64(uint64_t offset) const {
    if (!contains(offset, 8)) return 0;
    return static_cast<uint64_t>(u32(offset)) << 32 | u32(offset + 4);
  }
  // Big-endian value of `size` bytes (1 to 4); 0 for any other size or outside the view.
  uint32_t uN(uint64_t offset, uint64_t size) const {
    if (size < 1 || size > 4 || !contains(offset, size)) return 0;
    uint32_t v = 0;
    for (uint64_t i = 0; i < size; ++i) v = v << 8 | m_bytes[offset + i];
    return v;
  }

  // Copies `size` bytes; false (nothing copied) unless they all lie inside the view.
  bool copy(void *to, uint64_t offset, uint64_t size) const {
    if (!contains(offset, size)) return false;
    if (size) std::memcpy(to, m_bytes + offset, size);
    return true;
  }

  // The bytes from `offset` to the end; empty past the end.
  VoFontBytes from(uint64_t offset) const {
    return offset < m_length ? VoFontBytes(m_bytes + offset, m_length - offset) : VoFontBytes();
  }
  // At most `size` bytes from `offset`, cut at the end of the view.
  VoFontBytes slice(uint64_t offset, uint64_t size) const {
    VoFontBytes rest = from(offset);
    if (size < rest.m_length) rest.m_length = size;
    return rest;
  }

  // How many of `count` records of `recordSize` bytes, from `offset` on, lie in the view.
  uint64_t fit(uint64_t offset, uint64_t recordSize, uint64_t count) const {
    if (offset > m_length) return 0;
    if (recordSize == 0) return count;
    uint64_t room = (m_length - offset) / recordSize;
    return count < room ? count : room;
  }

 private:
  const uint8_t *m_bytes = nullptr;
  size_t m_length = 0;
};
