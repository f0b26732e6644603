// Alphabet readings: the leading run of Latin letters in full and half width, in the case
// as typed, upper, lower and capitalised case; one entry (dictionary 17) per search.
#ifndef QELABCDIC_H
#define QELABCDIC_H

#include <cstdint>

#include "QELStatus.h"

class QRecList;

class QAbcDictionary {
 public:
  QAbcDictionary() = default;

  // key: zero-terminated UTF-16 reading; flags bit 0x08: check only. 211, 0 or 212.
  QELStatus Find(uint16_t flags, const uint16_t *key, QRecList *list);
  // The entry for the first length characters: 0, or non-zero when it cannot be made.
  // written: whether an entry reached the list.
  QELStatus SetHyouki(QRecList *list, const uint16_t *key, int length, bool *written);

  uint32_t m_Mask = 0xFFFFFFFF;  // letter forms (bits below)
  uint16_t m_Code = 5;           // notation code: 5 UTF-16 big-endian, 3 Shift_JIS, 6 UTF-8;
                                 // others write nothing

  enum : uint32_t {
    M_FULL = 0x1, M_HALF = 0x2,              // case as typed
    M_FULLUPPER = 0x4, M_HALFUPPER = 0x8,
    M_FULLLOWER = 0x10, M_HALFLOWER = 0x20,
    M_FULLCAP = 0x40, M_HALFCAP = 0x80       // runs of two or more letters
  };
  enum { RUN_MAX = 64, RUN_WHOLE = 32 };
};

#endif
