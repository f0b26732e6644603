// The 12-byte record that goes with each candidate string of a candidate buffer.
#ifndef VO_CAND_INF_H
#define VO_CAND_INF_H

#include <cstdint>

#pragma pack(push, 1)
struct QELRPCCandInf {
  uint8_t len;        // UTF-16 length of the candidate's string
  uint8_t kind;       // candidate kind
  uint16_t wordInfo;  // part-of-speech code
  uint16_t source;    // 1 engine, 3 address book, 4 alternate glyph, 11 command item
  uint16_t flags;
  uint32_t value;
};
#pragma pack(pop)
static_assert(sizeof(QELRPCCandInf) == 12);

enum : uint16_t { kVoCandSourceEngine = 1, kVoCandSourceAddress = 3, kVoCandSourceAlternate = 4, kVoCandSourceCommand = 11 };

#endif
