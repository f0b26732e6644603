// Reading correction: finds the first place of a Yms reading where a known typing error
// occurs and writes the reading with that place corrected.
//
// Three constant tables of rows drive it: m_actbl_r (errors of romaji typing, kinds
// 0x0001-0x0020), m_actbl_k (errors of typing kana directly, 0x0100-0x0400) and m_actbl_c
// (confusions common to both, 0x1000-0x8000). Invariant of each table: rows sorted by their
// source codes as unsigned bytes (a source before every longer source that begins with it),
// no two rows with the same source, exactly one kind bit a row.
#ifndef QELCORRECT_H
#define QELCORRECT_H

#include <cstdint>

#include "QELStatus.h"

struct ACTable {
  uint16_t kind;     // one kind bit
  uint8_t srcLen;    // 1-3
  uint8_t src[3];    // Yms codes, 0 beyond srcLen
  uint8_t dstLen;    // 1-3
  uint8_t dst[3];    // Yms codes, 0 beyond dstLen
};

enum : uint16_t {
  QAC_VOWEL = 0x0001,      // a vowel typed once too often
  QAC_XYU = 0x0002,        // the u after small yu left out
  QAC_XTSU = 0x0004,       // small tsu doubled
  QAC_NN_MORE = 0x0010,    // n typed once too often
  QAC_NN_LESS = 0x0020,    // n typed once too seldom
  QAC_HANDAKU = 0x0100,    // semi-voiced mark for the voiced mark
  QAC_SHIFT_MISS = 0x0200, // full-size kana for a small one
  QAC_SHIFT_HOLD = 0x0400, // small kana for a full-size one
  QAC_JI_DI = 0x1000,
  QAC_ZU_DU = 0x2000,
  QAC_CHOON = 0x4000,      // long-vowel mark for a vowel kana
  QAC_OU_OO = 0x8000,
  QAC_TABLE_R = 0x00FF,
  QAC_TABLE_K = 0x0F00,
  QAC_TABLE_C = 0xF000,
};

inline constexpr uint16_t QAC_ROWS_R = 88;
inline constexpr uint16_t QAC_ROWS_K = 114;
inline constexpr uint16_t QAC_ROWS_C = 109;
extern const ACTable m_actbl_r[QAC_ROWS_R];
extern const ACTable m_actbl_k[QAC_ROWS_K];
extern const ACTable m_actbl_c[QAC_ROWS_C];

// The row that corrects the codes at the place (remaining codes from there to the end of
// the reading), or null.
const ACTable *QSearchTbl(uint16_t kinds, const ACTable *table, uint16_t rowCount, const uint8_t *codes,
                          uint16_t remaining);

// Corrects the first correctable place of source. Results from the start of the source:
// length (required), changeStart, sourceEnd, correctedEnd (each may be null). 0; 42 a null
// argument; 45 no kind, empty source, nothing to correct, (text form) a code 0 before the
// place; 46 the corrected reading and one spare unit do not fit the capacity.
// Text form: UTF-16 hiragana, terminated.
QELStatus QCorrectYomi(uint16_t kinds, const uint8_t *source, uint16_t sourceLength, uint16_t *destination,
                       uint16_t capacity, uint16_t *length, uint16_t *changeStart, uint16_t *sourceEnd,
                       uint16_t *correctedEnd);
// Code form: Yms bytes, nothing appended.
QELStatus QCorrectYomi(uint16_t kinds, const uint8_t *source, uint16_t sourceLength, uint8_t *destination,
                       uint16_t capacity, uint16_t *length, uint16_t *changeStart, uint16_t *sourceEnd,
                       uint16_t *correctedEnd);

#endif
