// Romaji key-to-kana conversion with the engine's built-in table.
//
// The table holds 275 rows of 8 UTF-16 units: 4 key units (lower case, NUL-padded) and 4
// kana units (katakana, NUL-padded), sorted by key in code order. A lookup matches the
// longest row key at the current position; keys that end inside a longer row key are an
// unfinished sequence (112).
//
// Output kinds: 1 hiragana, 2 katakana, 3 half-width katakana; any other value leaves the
// table's katakana.
#ifndef QELROMAN_H
#define QELROMAN_H

#include <cstdint>

#include "qelcmn.h"

constexpr int QROMAN_ROWS = 275;   // rows of the table
constexpr int QROMAN_KEYW = 4;     // key units of a row
constexpr int QROMAN_KANAW = 4;    // kana units of a row
constexpr int QROMAN_STRIDE = 8;   // units of a row

// Shape of the lookup table.
struct RomanHeader {
  uint16_t m_nKeyWidth;   // key units per row (4)
  uint16_t m_nKanaWidth;  // kana units per row (4)
  uint16_t m_nStride;     // units per row (8)
  uint16_t m_nCount;      // rows (275)
};

extern const uint16_t m_RomanTable[QROMAN_ROWS][QROMAN_STRIDE];
extern const RomanHeader m_RomanHeader;

// Finds the row for the keys at their start. 0: found (row and matched length); 112: the
// keys end inside a longer key (row and length of that partial match); 1: no row.
int SearchKey(const RomanHeader *header, const uint16_t *keys, uint16_t *row, uint16_t *length);

// Converts keys step by step: each step appends one (keys consumed, units produced) byte
// pair to pairs and counts it in *count. 0 done; 112 an unfinished key sequence remains
// (it produces nothing); 46 the output or the pairs are full; 42 bad arguments. The output
// is terminated after the last accepted unit.
int KeyToKanaCnv(uint16_t kind, const uint16_t *keys, uint16_t *out, uint16_t outSize, uint8_t *pairs,
                 uint16_t pairsSize, uint16_t *count);

// Converts the whole keys, leaving unmatched keys as they are; stops when the output is full.
// Answers the last lookup's status (42 bad arguments).
int KeyToKanaCnv(uint16_t kind, const uint16_t *keys, uint16_t *out, uint16_t outSize);

// The context's key-code conversion: type 1 hiragana, 2 katakana, 4 half-width katakana
// (through the table), 3 plain full width, 5 plain half width. 42 for type 0, missing
// texts or size 0; 1 when the result does not fit (types 1, 2, 4 keep what fitted, 3 writes
// nothing, 5 leaves it empty); 0 otherwise, also for types above 5, which write nothing.
int QKeycodeConversion(uint16_t type, const uint16_t *keys, uint16_t *out, uint16_t outSize);

#endif
