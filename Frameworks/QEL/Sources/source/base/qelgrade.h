// Kanji grade table: the school grade of every kanji and its membership in up to four rule
// sets (0x10, 0x20, 0x40, 0x80). The clause lattice uses it to replace kanji beyond a grade
// or outside a rule by kana. The main dictionary carries the table in fixed area 3; the
// dictionary builder copies a source file made by QGknTblMaker there unchanged:
//
//   0        u16 offset of the kanji bytes (32; the rest of the 32-byte head is not read)
//   offset   one byte for each code point U+4E00..U+9FFF (20,992 bytes): bits 0-3 the
//            school grade, bits 4-7 the rule sets the kanji belongs to
//
// A 0 byte is read as grade 8, the grade of kanji outside the graded set (loading rewrites
// the zeros). Besides the image the table keeps supplementary ranges (bytes of the same
// form for code points outside U+4E00..U+9FFF; one range, U+20B9F at grade 7) and, per rule
// set, the characters outside U+4E00..U+9FFF that its plus text added.
//
// Loading checks that the kanji bytes lie inside the image; a shorter image is refused (202)
// and the table stays without image.
#ifndef QELGRADE_H
#define QELGRADE_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelgaitbl.h"

class QFStream;

class QGknTbl : public QCStatus {
 public:
  static constexpr uint32_t kFirst = 0x4E00;   // first code point of the kanji bytes
  static constexpr uint32_t kCount = 0x5200;   // U+4E00..U+9FFF
  static constexpr uint16_t kHeadSize = 32;

  // The default rule set 0x10 (grade 7 and these changes), defined at every load.
  static const uint16_t m_szShinbunPlus[];   // 磯絆哨疹胚
  static const uint16_t m_szShinbunMinus[];  // 虞且遵但朕附又

  QGknTbl() : QCStatus(0) {}
  ~QGknTbl() override;
  QGknTbl(const QGknTbl &) = delete;
  QGknTbl &operator=(const QGknTbl &) = delete;

  // Loads fixed area 3 of a dictionary: 42 for null; the previous image and supplementary
  // ranges are dropped and the ranges rebuilt; 42 for an empty area, 11 no memory, the read
  // status, 202 for a damaged table; else the zeros become 8 and the answer is that of
  // SetRule(0x10, 7, m_szShinbunPlus, m_szShinbunMinus).
  template <class Dic>
  QELStatus LoadData(Dic *dic) {
    if (!dic) return QS_BadArgument;
    QELStatus st = BeginLoad();
    if (st != QS_Success) return st;
    uint8_t *image;
    uint32_t size;
    st = QReadFixData(*dic, 3, &image, &size);
    return st != QS_Success ? st : Adopt(image, size);
  }
  // The same from the area's file position and size (as the fixed-area table gives them).
  QELStatus LoadData(QFStream &stream, uint32_t position, uint32_t size);
  // The same from a copy of an image in memory (42 for none).
  QELStatus LoadImage(const uint8_t *image, uint32_t size);

  bool HasTable() const { return m_pImage != nullptr; }

  // Redefines the rule sets named by ruleBits (one or more of 0xF0): kanji of grade 1..grade
  // belong to them, then plus adds and minus removes characters (NUL-terminated UTF-16, each
  // optional). 42 for no bits or bits outside 0xF0; 1 without image; 11 no memory.
  QELStatus SetRule(uint16_t ruleBits, uint16_t grade, const uint16_t *plus, const uint16_t *minus);

  // The grade nibble of one character: 0 for no kanji, 8 for kanji outside the table, 15 for
  // a surrogate unit and for the kanji bytes without image.
  uint16_t GetGakunen(uint32_t codePoint) const;
  // The highest grade of a NUL-terminated text; perUnit (optional, one per unit) receives
  // each unit's grade, both units of a surrogate pair the pair's. 0 for no text.
  uint16_t GetGakunen(const uint16_t *text, uint16_t *perUnit) const;
  // (highest grade of the kanji) | (the rule bits that every kanji of the text has); a text
  // without kanji gives 0xF0, no text 0. perUnit receives each unit's full byte (0 for a
  // character that is no kanji).
  uint16_t GetRule(const uint16_t *text, uint16_t *perUnit) const;

 private:
  struct SupRange {
    uint32_t m_nFirst;
    uint16_t m_nLength;
    uint8_t *m_pBytes;
  };

  QELStatus BeginLoad();                           // drops image and ranges, builds the ranges
  QELStatus Adopt(uint8_t *image, uint32_t size);  // takes the block, checks it, default rule
  void FreeImage();
  void FreeSup();
  uint8_t *FindSup(uint32_t codePoint) const;
  uint16_t ExtraBits(uint32_t codePoint) const;    // rules whose plus text added the character
  uint16_t RuleValue(uint32_t codePoint) const;    // one character's byte for GetRule

  uint8_t *m_pImage = nullptr;
  uint32_t m_nSize = 0;
  uint8_t *m_pKanji = nullptr;  // kCount bytes inside the image
  SupRange *m_pSup = nullptr;
  uint16_t m_nSupCount = 0;
  uint16_t *m_pExtra[4] = {};   // rule 0x10 << i: units of the added characters
  uint32_t m_nExtra[4] = {};
};

// Builder of a grade-table source file: head of 32 bytes, then the kanji bytes, all 0 (grade
// 8, no rule) until set.
class QGknTblMaker : public QCStatus {
 public:
  QGknTblMaker();  // status 0, or 11 when memory runs out
  ~QGknTblMaker() override;
  QGknTblMaker(const QGknTblMaker &) = delete;
  QGknTblMaker &operator=(const QGknTblMaker &) = delete;

  // The grade nibble of a kanji, keeping its rule bits: 42 outside U+4E00..U+9FFF or for a
  // grade above 15; 31 for a maker not ready.
  QELStatus SetGakunen(uint32_t codePoint, uint16_t grade);
  // The rule bits of a kanji (within 0xF0), keeping its grade: 42 as above or for other bits.
  QELStatus SetRuleBits(uint32_t codePoint, uint16_t bits);

  const uint8_t *GetImage() const { return m_pImage; }
  uint32_t GetSize() const { return m_pImage ? QGknTbl::kHeadSize + QGknTbl::kCount : 0; }
  // Writes the image as the whole file (temporary file beside it, renamed when complete;
  // 0600): 42 no path, 31 a maker not ready, 23 the file cannot be created, 26 a write fails.
  QELStatus WriteFile(const char *path) const;

 private:
  uint8_t *m_pImage = nullptr;
};

#endif
