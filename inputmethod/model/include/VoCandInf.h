// The 12-byte record that goes with each candidate string of a candidate buffer
// (QELRPCCandInf, shared with the engine-server client), and its sources.
#ifndef VO_CAND_INF_H
#define VO_CAND_INF_H

#include "QELRPC.h"

#include <cstdint>

enum : uint16_t { kVoCandSourceEngine = 1, kVoCandSourceAddress = 3, kVoCandSourceAlternate = 4, kVoCandSourceCommand = 11 };

#endif
