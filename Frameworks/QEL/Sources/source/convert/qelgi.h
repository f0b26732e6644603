// Word grammar information (GI): the bytes after a dictionary record's flags that give the
// word's part-of-speech classes, their variants, concept numbers, guidance patterns and the
// reading information of its notation.
//
// Bytes: a sequence of items ended by 255 or by the end of the data. An item is a tag and
// its values; every byte of an item but its last has bit 7 set. The tag's low 7 bits are
// the item class: 1-111 word classes, 0x70 guidance, 0x71 reading information. Numbers in
// values are 7-bit groups, most significant first, each group with bit 7 while another
// follows. Every read stays inside the given length.
#ifndef QELGI_H
#define QELGI_H

#include <cstdint>

#include "QELStatus.h"

inline constexpr uint16_t QGI_MAXENTRY = 8;
inline constexpr uint8_t QGI_YUDO = 0x70;
inline constexpr uint8_t QGI_YOMI = 0x71;
inline constexpr int QGI_MAXBYTES = 5;  // bytes QSetGI writes at most

// One word-class item decoded.
struct QGrmInf {
  uint8_t m_nClass = 0;
  uint8_t m_nHinNum = 0;  // part-of-speech codes
  uint8_t m_nGaiNum = 0;  // concept numbers
  uint32_t m_nValue = 0;  // first value
  uint32_t m_nValue2 = 0;  // second value
  uint16_t m_nHinshi[8] = {};
  uint16_t m_nGainen[8] = {};
};

class QGiTbl {
 public:
  QGiTbl() = default;
  QGiTbl(const uint8_t *gi, uint16_t length) { SetData(gi, length); }
  void Clear() { m_nCount = 0; }
  // 0, or 46 when a ninth word-class item is met (eight kept).
  QELStatus SetData(const uint8_t *gi, uint16_t length);

  uint16_t m_nCount = 0;
  QGrmInf m_Inf[QGI_MAXENTRY];
};

// Base part-of-speech code of the first item (0 for an empty input or an unknown class);
// gainen, when given, receives QGetGainenNo.
uint16_t QGiToHcode(const uint8_t *gi, uint16_t length, uint16_t *gainen);
// The same for user-dictionary words: classes 1 to 3 all give code 1.
uint16_t QGiToHcodeUser(const uint8_t *gi, uint16_t length, uint16_t *gainen);
// The first item's concept number written as QSetGI writes it; 0 when none.
uint16_t QGetGainenNo(const uint8_t *gi, uint16_t length);
// GI bytes of a base part-of-speech code (out holds QGI_MAXBYTES); a noun, name or suffix
// code with a concept number gets it too. Answers the bytes (0 for a code it does not know).
uint16_t QSetGI(uint8_t *out, uint16_t hinshi, uint16_t gainen);
// Reading information: the number of reading characters of each of count notation
// characters from the index-th (from 0) reading-information item; answers the values
// written into out (count bytes), 0 when there is no such item.
uint16_t QGetYomiInfo(const uint8_t *gi, uint16_t length, uint16_t count, uint16_t index, uint8_t *out);
// Guidance of a word at pos of the context (reading codes ended by 0): bits 0-3 clause
// boundary, 4-7 joining, 8-14 distance, 15 the context ended inside a pattern. kinds bit 0
// asks for kind-1 items, bit 1 for kind-2 items.
uint16_t QGetYudo(uint16_t kinds, const uint8_t *gi, uint16_t length, const uint8_t *context, uint16_t contextLen,
                  uint16_t pos, uint16_t readingLen, uint16_t clauseLen);
// Clears, in place, flag bit 1 of every guidance item (bit 1 set, bit 3 clear) whose
// pattern matches the reading followed by the following codes.
void QClearYoreiYudo(uint8_t *gi, uint16_t length, const uint8_t *reading, uint16_t readingLen,
                     const uint8_t *following, uint16_t followingLen);

// Part-of-speech code of a suffix's or counter's class character; 0 for none.
uint16_t QGiClassCharCode(uint32_t character);

#endif
