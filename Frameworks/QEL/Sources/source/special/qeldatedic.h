// Rule dictionaries the dictionary manager calls with the list of the current search:
//   QDateDic      written dates and times (2012/12/25, 9:30, ２０１２／１２／２５) as one
//                 word (dictionary 18);
//   QMuhenkanDic  the leading run of half-width text or of katakana as typed (20);
//   QUnknownDic   one fallback word for a reading no dictionary knows (30).
// Each reads the list's UTF-16 key (at most 64 units) and appends its entries.
#ifndef QELDATEDIC_H
#define QELDATEDIC_H

#include <cstdint>

#include "QELStatus.h"

class QRecList;

class QDateDic {
 public:
  // 0 when an entry was taken, else 212.
  QELStatus FindRecords(QRecList *list);
  // Covered length of the date or time the key begins with; 0 when none.
  static int Match(const uint16_t *key, int n, bool *full);
};

class QMuhenkanDic {
 public:
  // The status of the list, or 212 when the key does not begin with such a run.
  QELStatus FindRecords(QRecList *list);
};

class QUnknownDic {
 public:
  // The status of the list, or 212 for an empty key.
  QELStatus FindRecords(QRecList *list);
  // Covered length set by the dictionary manager before each call (1-64), or 0.
  uint16_t m_Len = 0;
};

#endif
