// Numeral readings: にじゅうさん, さんびゃくまん, すうせん, ここの ... become kanji numerals
// and digit strings, one entry (dictionary 19) per prefix that ends on a word boundary of a
// well-formed numeral.
//
// The 52 numeral words, their kind codes and the words each may follow stand in the table
// of qelnumdic.cpp. Kind codes: 0 zero, 1-9 digits, 0x10 十, 0x11 百, 0x12 千, 0x20 万,
// 0x21 億, 0x22 兆, 0x40 何, 0x41 数, 0x42 幾 (0x10 small unit, 0x20 big unit,
// 0x40 approximate).
#ifndef QELNUMDIC_H
#define QELNUMDIC_H

#include <cstdint>

#include "QELStatus.h"

class QRecList;

enum : uint8_t {
  NUMK_SMALL = 0x10,
  NUMK_BIG = 0x20,
  NUMK_AIMAI = 0x40,
  NUMK_START = 0x80,
};

// One row of the numeral word table (shared with the reverse dictionary).
struct QNumWord {
  const char16_t *yomi;
  uint8_t len;
  uint8_t kind;
  char16_t kanji;
  char16_t formal;  // 0: none
  uint8_t grm[2];
};

enum { NUM_WORDS = 52, NUM_START_ROW = 52 };

extern const QNumWord m_Sushiso[NUM_WORDS];
// Row w may follow row p (p = NUM_START_ROW for the start).
bool NumConnect(int prev, int row);

class QNumDictionary {
 public:
  enum { WORDS_MAX = 64 };
  QNumDictionary() = default;

  // key: zero-terminated UTF-16 reading; flags bit 0x08: check only. 211, 0 or 212 (or the
  // list's status when an entry is refused).
  QELStatus Find(uint16_t flags, const uint16_t *key, QRecList *list);

  uint32_t m_Mask = 0xFFFFFFFF;  // notation kinds (bits below)
  uint16_t m_Code = 5;           // notation code: 5 UTF-16 big-endian, 3 Shift_JIS; others write nothing

  // Notation mask bits, in the order written.
  enum : uint32_t {
    M_KANJI = 0x80,        // word by word (二十三)
    M_POS = 0x40,          // positional (二三)
    M_FORMAL = 0x200,      // word by word, formal (弐拾参)
    M_POSFORMAL = 0x100,   // positional, formal
    M_FULL = 0x1,          // full-width digits
    M_ASCII = 0x8,         // ASCII digits
    M_FULLUNIT = 0x4,      // full-width digits with 兆 億 万
    M_ASCIIUNIT = 0x20,    // ASCII digits with 兆 億 万
    M_FULLGROUP = 0x2,     // full-width grouped
    M_ASCIIGROUP = 0x10,   // ASCII grouped
    M_WORDONLY = 0x17F     // cleared for pairs, approximate words and a bare big unit
  };

 private:
  void Reset();
  int FindMaxKey(const uint16_t *key, int n);
  int SearchUnit(const uint16_t *text, int rem);
  bool SetsuOK(int row);
  void Take(int row);
  // Value of the prefix as decimal digits into out (at most 20); 0 without a value.
  int SuusisoToNum(char *out) const;
  uint32_t MakeWordId(int kind) const;
  QELStatus SetHyouki(QRecList *list, uint16_t covered);

  // Scan state.
  uint8_t m_PairCount = 0;
  uint32_t m_Aimai = 0;
  uint8_t m_PrevKind = NUMK_START;
  uint8_t m_PrevWord = NUM_START_ROW;
  uint8_t m_LastBig = 0xFF;
  uint8_t m_LastSmall = 0xFF;
  uint8_t m_LastUnit = 0;
  uint8_t m_Grm[2] = {0, 0};
  uint16_t m_PartLen = 0;
  uint32_t m_BareBig = 0;
  // Rows of the words taken so far.
  uint8_t m_Words[WORDS_MAX] = {};
  int m_WordCount = 0;
};

#endif
