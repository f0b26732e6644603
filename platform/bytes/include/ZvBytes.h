// ZvBytes: the one bounds-checked view over bytes read from a file or a message, header
// only.
//
// Every number, offset, count and length taken from outside bytes is read through this
// type. Offsets are 64-bit, so that sums of offsets read from a file never wrap. Each field
// reads two ways: u16(offset) answers 0 when its bytes do not all lie in the view, and
// u16(offset, &out) answers false and leaves out alone; nothing is ever read outside the
// view. Fields are big-endian unless their name ends in "le". The ZvLoad functions are the
// bare loads behind them, for bytes whose bounds are already checked; the ZvStore functions
// write the same fields into a buffer of the caller's, for the writers of those formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint16_t ZvLoadBE16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
constexpr uint32_t ZvLoadBE24(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}
constexpr uint32_t ZvLoadBE32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
constexpr uint64_t ZvLoadBE64(const uint8_t *p) { return static_cast<uint64_t>(ZvLoadBE32(p)) << 32 | ZvLoadBE32(p + 4); }
constexpr uint16_t ZvLoadLE16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr uint32_t ZvLoadLE32(const uint8_t *p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr void ZvStoreBE16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
constexpr void ZvStoreBE24(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  ZvStoreBE16(p + 1, v);
}
constexpr void ZvStoreBE32(uint8_t *p, uint32_t v) {
  ZvStoreBE16(p, v >> 16);
  ZvStoreBE16(p + 2, v);
}
constexpr void ZvStoreBE64(uint8_t *p, uint64_t v) {
  ZvStoreBE32(p, static_cast<uint32_t>(v >> 32));
  ZvStoreBE32(p + 4, static_cast<uint32_t>(v));
}
constexpr void ZvStoreLE16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void ZvStoreLE32(uint8_t *p, uint32_t v) {
  ZvStoreLE16(p, v);
  ZvStoreLE16(p + 2, v >> 16);
}
constexpr void ZvStoreLE64(uint8_t *p, uint64_t v) {
  ZvStoreLE32(p, static_cast<uint32_t>(v));
  ZvStoreLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

class ZvBytes {
 public:
  constexpr ZvBytes() = default;
  constexpr ZvBytes(const uint8_t *bytes, size_t size) : m_bytes(size ? bytes : nullptr), m_size(bytes ? size : 0) {}

  constexpr size_t size() const { return m_size; }
  constexpr bool empty() const { return m_size == 0; }
  // The first byte, for whole-view copies and pointer identity; nullptr when empty.
  constexpr const uint8_t *data() const { return m_bytes; }

  // size bytes from offset lie inside the view.
  constexpr bool contains(uint64_t offset, uint64_t size) const { return offset <= m_size && size <= m_size - offset; }

  // Fields that answer 0 outside the view.
  uint8_t u8(uint64_t offset) const { return contains(offset, 1) ? m_bytes[offset] : 0; }
  uint16_t u16(uint64_t offset) const { return contains(offset, 2) ? ZvLoadBE16(m_bytes + offset) : 0; }
  int16_t s16(uint64_t offset) const { return static_cast<int16_t>(u16(offset)); }
  uint32_t u24(uint64_t offset) const { return contains(offset, 3) ? ZvLoadBE24(m_bytes + offset) : 0; }
  uint32_t u32(uint64_t offset) const { return contains(offset, 4) ? ZvLoadBE32(m_bytes + offset) : 0; }
  uint64_t u64(uint64_t offset) const { return contains(offset, 8) ? ZvLoadBE64(m_bytes + offset) : 0; }
  uint16_t u16le(uint64_t offset) const { return contains(offset, 2) ? ZvLoadLE16(m_bytes + offset) : 0; }
  int16_t s16le(uint64_t offset) const { return static_cast<int16_t>(u16le(offset)); }
  uint32_t u32le(uint64_t offset) const { return contains(offset, 4) ? ZvLoadLE32(m_bytes + offset) : 0; }
  uint64_t u64le(uint64_t offset) const {
    return contains(offset, 8) ? static_cast<uint64_t>(ZvLoadLE32(m_bytes + offset + 4)) << 32 | ZvLoadLE32(m_bytes + offset) : 0;
  }
  // Big-endian value of `size` bytes (1 to 4); 0 for any other size or outside the view.
  uint32_t uN(uint64_t offset, uint64_t size) const {
    if (size < 1 || size > 4 || !contains(offset, size)) return 0;
    uint32_t v = 0;
    for (uint64_t i = 0; i < size; ++i) v = v << 8 | m_bytes[offset + i];
    return v;
  }

  // Fields that answer false outside the view; out is written only on success.
  bool u8(uint64_t offset, uint8_t *out) const { return contains(offset, 1) && (*out = m_bytes[offset], true); }
  bool u16(uint64_t offset, uint16_t *out) const { return contains(offset, 2) && (*out = ZvLoadBE16(m_bytes + offset), true); }
  bool u24(uint64_t offset, uint32_t *out) const { return contains(offset, 3) && (*out = ZvLoadBE24(m_bytes + offset), true); }
  bool u32(uint64_t offset, uint32_t *out) const { return contains(offset, 4) && (*out = ZvLoadBE32(m_bytes + offset), true); }

  // A pointer to size checked bytes at offset.
  bool bytes(uint64_t offset, uint64_t size, const uint8_t **out) const {
    if (!contains(offset, size)) return false;
    *out = m_bytes + offset;
    return true;
  }
  // Copies size bytes; false (nothing copied) unless they all lie inside the view.
  bool copy(void *to, uint64_t offset, uint64_t size) const {
    if (!contains(offset, size)) return false;
    if (size) std::memcpy(to, m_bytes + offset, size);
    return true;
  }

  // The size bytes at offset as a view of their own; false unless they all lie inside.
  bool sub(uint64_t offset, uint64_t size, ZvBytes *out) const {
    if (!contains(offset, size)) return false;
    *out = ZvBytes(m_bytes + offset, static_cast<size_t>(size));
    return true;
  }
  // The bytes from offset to the end; empty past the end.
  ZvBytes from(uint64_t offset) const {
    return offset < m_size ? ZvBytes(m_bytes + offset, m_size - static_cast<size_t>(offset)) : ZvBytes();
  }
  // At most size bytes from offset, cut at the end of the view; empty past the end.
  ZvBytes slice(uint64_t offset, uint64_t size) const {
    ZvBytes rest = from(offset);
    if (size < rest.m_size) rest.m_size = static_cast<size_t>(size);
    return rest;
  }

  // How many of count records of recordSize bytes, from offset on, lie in the view.
  uint64_t fit(uint64_t offset, uint64_t recordSize, uint64_t count) const {
    if (offset > m_size) return 0;
    if (recordSize == 0) return count;
    uint64_t room = (m_size - offset) / recordSize;
    return count < room ? count : room;
  }

 private:
  const uint8_t *m_bytes = nullptr;
  size_t m_size = 0;
};
