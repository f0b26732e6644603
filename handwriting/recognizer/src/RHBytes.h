// RHBytes: the recognition dictionary's bytes seen through the tree's one bounds-checked
// view (ZvBytes).
//
// Every offset, count and length read from the dictionary goes through this type. All
// integers of the file are little-endian. A read whose bytes do not all lie inside the view
// answers 0; nothing is ever read outside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZvBytes.h"

class RHBytes {
 public:
  constexpr RHBytes() = default;
  constexpr RHBytes(const uint8_t *bytes, size_t length) : m_bytes(bytes, length) {}

  size_t length() const { return m_bytes.size(); }
  bool empty() const { return m_bytes.empty(); }
  const uint8_t *data() const { return m_bytes.data(); }

  bool contains(uint64_t offset, uint64_t size) const { return m_bytes.contains(offset, size); }

  uint8_t u8(uint64_t offset) const { return m_bytes.u8(offset); }
  uint16_t u16(uint64_t offset) const { return m_bytes.u16le(offset); }
  int16_t s16(uint64_t offset) const { return m_bytes.s16le(offset); }
  uint32_t u32(uint64_t offset) const { return m_bytes.u32le(offset); }

  // At most `size` bytes from `offset`, cut at the end of the view; empty past the end.
  RHBytes slice(uint64_t offset, uint64_t size) const { return RHBytes(m_bytes.slice(offset, size)); }

 private:
  constexpr explicit RHBytes(ZvBytes bytes) : m_bytes(bytes) {}

  ZvBytes m_bytes;
};
