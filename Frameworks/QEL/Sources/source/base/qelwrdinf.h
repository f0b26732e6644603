// Word and independent-part records: the words of a clause as the engine hands them
// around. Plain records, copied whole by assignment; nothing in them is owned.
#ifndef QELWRDINF_H
#define QELWRDINF_H

#include <cstdint>

// One dictionary word.
struct QWrdInf {
  uint32_t m_nWordId = 0;   // word id, notation-index mark (bit 31) cleared
  uint8_t m_nYomiCode = 0;  // reading code of the first reading character
  uint8_t m_nKeyLen = 0;    // reading characters of the dictionary key
  uint8_t m_nYomiLen = 0;   // length of the reading
  uint8_t m_nHyokiLen = 0;  // notation length in UTF-16 units
  uint16_t m_nFlags = 0;    // record flag word; bits 0-2 the word-type code

  void Clear() { *this = QWrdInf(); }
  // Stores a record's word id without the notation-index mark.
  void SetWordId(uint32_t id) { m_nWordId = id & 0x7FFFFFFFu; }
};

// The independent part of a clause: leading, main and trailing word.
struct QJriInf {
  QWrdInf m_Pre;   // leading word, cleared when none
  QWrdInf m_Main;  // main word, cleared when none
  QWrdInf m_Post;  // trailing word, cleared when none
  uint16_t m_nKeyLen = 0;    // sum of the three words' key lengths
  uint16_t m_nYomiLen = 0;   // reading length of the independent part
  uint16_t m_nHyokiLen = 0;  // notation length of the independent part
  uint16_t m_nClass = 0;     // class byte of the main word (trailing word for kinds 7 and 8)
  uint16_t m_nKind = 0;      // composition type of the independent part
  uint16_t m_nHinshi = 0;    // part-of-speech code the auxiliary tail attaches to

  void Clear() { *this = QJriInf(); }
};

#endif
