// Digit-mix readings: digit strings (1234, ０７), decimals (3.14), thousands separators
// (1,000,000) and digits mixed with unit words (3まん, 12おく5000まん, 3ぜん, 6ぴゃく).
// One entry (dictionary 18) per prefix that ends at an acceptable point, with the number
// as digits, digits with unit kanji and kanji numerals.
#ifndef QELDIGMIX_H
#define QELDIGMIX_H

#include <cstdint>

#include "QELStatus.h"

class QRecList;

class QDigMixDictionary {
 public:
  QDigMixDictionary() = default;

  // key: zero-terminated UTF-16 reading (its first 64 units are read); flags bit 0x08:
  // check only. 211, 0 or 212; 42 for flags 0 or no key.
  QELStatus Find(uint16_t flags, const uint16_t *key, QRecList *list);

  uint32_t m_Mask = 0xFFFFFFFF;  // notation kinds (bits below)
  uint16_t m_Code = 5;           // notation code: 5 UTF-16 big-endian, 3 Shift_JIS; others write nothing

  enum : uint32_t {
    M_FULL = 0x1,         // value in full-width digits
    M_FULLGROUP = 0x2,    // full-width digits grouped by three
    M_FULLUNIT = 0x4,     // full-width digits with unit kanji
    M_ASCII = 0x8,        // value in ASCII digits
    M_ASCIIGROUP = 0x10,  // ASCII digits grouped by three
    M_ASCIIUNIT = 0x20,   // ASCII digits with unit kanji
    M_POS = 0x40,         // positional kanji
    M_KANSUJI = 0x80,     // kanji numeral with units
    M_POSFORMAL = 0x100,  // positional formal kanji
    M_FORMAL = 0x200,     // formal kanji numeral with units
    M_NOTDECIMAL = 0x3E4, // dropped after a decimal point
    M_NOTZERO = 0x2B6     // dropped when the reading begins with 0
  };

  // Unit words.
  struct Unit {
    const char16_t *yomi;
    uint8_t len;
    uint8_t kind;  // 0x10 十, 0x11 百, 0x12 千, 0x20 万, 0x21 億, 0x22 兆
    char16_t kanji;
    uint8_t grm[2];
    bool geminated;  // じっ, じゅっ, ひゃっ ...: nothing may follow
  };
  enum { UNITS = 14 };
  static const Unit m_UnitTable[UNITS];

 private:
  struct Pending {
    uint16_t covered;
    bool decimal;
    int8_t unit;  // row of the unit the prefix ends on, -1 for digits
  };

  static int CountNumLen(const uint16_t *text, int pos, int n);
  static int SearchUnit(const uint16_t *text, int rem);
  static bool IsConnectTTS(int row, uint16_t before);
  // Value of a mixed prefix as ASCII digits; answers their count.
  static int YmUnitToNum(const uint16_t *text, int len, char *out);
  QELStatus SetHyouki(QRecList *list, const uint16_t *text, const Pending &p);
};

#endif
