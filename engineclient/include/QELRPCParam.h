// Byte layouts of the engine server's binary records, shared by the client functions and
// the server: request and reply lengths, field offsets, and unaligned accessors in host
// order. Offsets are bytes from the start of the record; every record starts with the
// 4-byte header (byte-order mark, selector) and, but CreateContext, the context reference
// (u64) at offset 4.
#ifndef QELRPC_PARAM_H
#define QELRPC_PARAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qelrpc {

// Header.
inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kOffMark = 0;
inline constexpr size_t kOffSelector = 2;
inline constexpr size_t kOffContext = 4;
inline constexpr size_t kOffStatus = 4;
inline constexpr uint16_t kByteOrderMark = 0xFEFF;

// Requests (selectors) and their lengths.
inline constexpr size_t kDictionaryParamMin = 15;   // 2, 3: u32 high 4, u32 low 8, path 12..
inline constexpr size_t kCreateContextParam = 4;    // 4
inline constexpr size_t kContextParam = 16;         // 5
inline constexpr size_t kTextConversionParam = 420; // 8, 9: mode 12, hint 14, dictionary 16, reading 18
inline constexpr size_t kTextReconversionParam = 418;  // 10, 11: mode 12, hint 14, text 16
inline constexpr size_t kReconversionFetchParam = 416; // 12: first 12, second 214
inline constexpr size_t kGetCandListParam = 1040;   // 14, 15: clause 12, sort 14, path 16 (1024 bytes)
inline constexpr size_t kClauseConversionParam = 418; // 16: mode 12, reading 14, notation 216
inline constexpr size_t kSetHyokiParam = 218;       // 19: kind 12, clause 14, notation 16
inline constexpr size_t kInfoParam = 20;            // 20, 21: clause 12, candidate 14, kind 16, size 18
inline constexpr size_t kCandParam = 16;            // 22, 24, 25: clause 12, candidate 14
inline constexpr size_t kRemoveClauseParam = 18;    // 26: flags 12, clause 14, count 16
inline constexpr size_t kClauseParam = 14;          // 27, 28: clause or flags 12
inline constexpr size_t kRegisterWordParam = 422;   // 30: flags 12, reading 14, notation 144, pos 274, comment 292
inline constexpr size_t kUnregisterWordParam = 292; // 31
inline constexpr size_t kRirekiParam = 418;         // 32, 35: flags 12, reading 14, notation 216
inline constexpr size_t kRirekiScopeParam = 14;     // 33, 34: scope 12

// Text fields (capacity in units).
inline constexpr size_t kReadingUnits = 201;
inline constexpr size_t kShortUnits = 101;
inline constexpr size_t kWordUnits = 65;
inline constexpr size_t kPosUnits = 9;
inline constexpr size_t kPathBytes = 1024;

// Replies and their lengths.
inline constexpr size_t kStatusReply = 8;
inline constexpr size_t kCreateContextReply = 16;   // reference 4, status 12
inline constexpr size_t kConversionReply = 812;     // text 8, count 410, clauses 412
inline constexpr size_t kReconversionReply = 1214;  // reading 8, notation 410, count 812, clauses 814
inline constexpr size_t kCandListReply = 54582;     // texts 8, count 51520, records 51522
inline constexpr size_t kInfoReplyMin = 14;         // size 8, information 10
inline constexpr size_t kEndFormReply = 412;        // reading 8, notation 210
inline constexpr size_t kTkwDataReply = 4304;       // headword 8, meaning 74, example 2124, comment 4174
inline constexpr size_t kCountRirekiReply = 8;      // in use 4, capacity 6

inline constexpr size_t kClauseRecords = 200;
inline constexpr size_t kCandTextUnits = 25756;
inline constexpr size_t kCandRecords = 255;
inline constexpr size_t kOffCandCount = 51520;
inline constexpr size_t kOffCandInfs = 51522;

// Host-order accessors at any offset.
inline uint16_t getU16(const void *record, size_t offset) {
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(record) + offset, 2);
  return v;
}
inline uint32_t getU32(const void *record, size_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(record) + offset, 4);
  return v;
}
inline uint64_t getU64(const void *record, size_t offset) {
  uint64_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(record) + offset, 8);
  return v;
}
inline void putU16(void *record, size_t offset, uint16_t v) { std::memcpy(static_cast<uint8_t *>(record) + offset, &v, 2); }
inline void putU32(void *record, size_t offset, uint32_t v) { std::memcpy(static_cast<uint8_t *>(record) + offset, &v, 4); }
inline void putU64(void *record, size_t offset, uint64_t v) { std::memcpy(static_cast<uint8_t *>(record) + offset, &v, 8); }

// Request length of a selector: exact, or the least for 2 and 3; 0 when not served.
size_t RequestLength(uint16_t selector);

}  // namespace qelrpc

#endif
