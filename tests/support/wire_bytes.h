// Test support: host-order fields at any offset of a hand-written message frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wire {

// memcpy works at an offset that is not aligned for the type, where reading through a cast pointer
// would be undefined. No length is checked here: the caller must have offset + 2 bytes in the
// frame.
inline uint16_t getU16(const void *frame, size_t offset) {
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(frame) + offset, 2);
  return v;
}
inline uint32_t getU32(const void *frame, size_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(frame) + offset, 4);
  return v;
}
inline uint64_t getU64(const void *frame, size_t offset) {
  uint64_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(frame) + offset, 8);
  return v;
}
// On a little-endian host, 0x1234 put at offset 4 stores 0x34 in byte 4 and 0x12 in byte 5.
inline void putU16(void *frame, size_t offset, uint16_t v) { std::memcpy(static_cast<uint8_t *>(frame) + offset, &v, 2); }
inline void putU32(void *frame, size_t offset, uint32_t v) { std::memcpy(static_cast<uint8_t *>(frame) + offset, &v, 4); }
inline void putU64(void *frame, size_t offset, uint64_t v) { std::memcpy(static_cast<uint8_t *>(frame) + offset, &v, 8); }

}  // namespace wire
