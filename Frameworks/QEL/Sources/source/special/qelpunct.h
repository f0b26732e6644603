// Punctuation, symbols and number forms.
//   QPunctDic  a comma or full stop in any of its forms gets its four forms (dictionary 31);
//              three full stops get the ellipsis.
//   QKigouDic  dashes get their variants, typed arrows (ー> <ー) get → ←, and numbers
//              (digits, or numeral words up to 99) get Roman numerals, circled and
//              parenthesised numbers (dictionary 21).
#ifndef QELPUNCT_H
#define QELPUNCT_H

#include <cstdint>

#include "QELStatus.h"

class QRecList;

class QPunctDic {
 public:
  // The status of the last entry appended; 212 when the key begins with no comma or stop.
  QELStatus FindRecords(QRecList *list);
};

class QKigouDic {
 public:
  // Flag word bits.
  enum : uint32_t { F_PUNCT = 0x400, F_NUMBER = 0x30 };
  // Symbol mask bits.
  enum : uint32_t { S_ARROW = 0x1, S_DASH = 0x2, S_ROMAN = 0x4, S_CIRCLED = 0x8 };

  // By the flag word: dashes and arrows (0x400), number forms (0x30). 211, 0 or 212.
  QELStatus FindRecords(QRecList *list);

  uint32_t m_Flag = 0x430;        // set by the dictionary manager before each call
  uint32_t m_Mask = 0xFFFFFFFF;   // symbol mask (SetDictionaryFlag 21)

  QELStatus FindPuncts(QRecList *list);
  QELStatus FindNumbers(QRecList *list);
  // The character of a number form (145-151) for a value, 0 when the value or the mask
  // rules it out.
  uint16_t MakeKigouNumber(int value, int form) const;
  // First numeral word (row) the text begins with, leaving enough characters; 16 when none.
  static int SearchUnit(const uint16_t *text, int length);
  static bool ConnectOk(int previous, int word);
};

#endif
