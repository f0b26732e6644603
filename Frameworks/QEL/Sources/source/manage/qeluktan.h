// The unknown-word collector's single-kanji reading table (generated from Unihan at build
// time, Frameworks/QEL/uktan): m_UKTanTblMax rows sorted ascending by key.
#ifndef QELUKTAN_H
#define QELUKTAN_H

#include <cstdint>

struct QUKTanRec {
  uint32_t key;         // first UTF-16 unit << 16 | second unit (0 for one unit, else the low surrogate)
  uint16_t yomi1[5];    // first reading, NUL-padded
  uint16_t yomi2[5];    // second reading, NUL-padded (may be empty)
};
static_assert(sizeof(QUKTanRec) == 24);

extern const QUKTanRec m_UKTanTbl[];
extern const uint32_t m_UKTanTblMax;

// The row of a character (one unit, or a surrogate pair), or null.
const QUKTanRec *QUKTanFind(uint16_t first, uint16_t second);

#endif
