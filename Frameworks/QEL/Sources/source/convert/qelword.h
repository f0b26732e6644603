// A dictionary word: a read-only view of one found record (the list that found it owns the
// record). The conversion core reads the word's key, reading, notation, okurigana variant,
// grammar information, guidance and reading information through it.
#ifndef QELWORD_H
#define QELWORD_H

#include <cstdint>

#include "QELStatus.h"
#include "qelrec.h"

class QGiTbl;
class QYorei;

// Record flag bits of a word.
enum : uint16_t {
  QWF_RENDAKU = 0x0008,
  QWF_CONNECT4 = 0x0100,  // may follow a prefix of type 4 (0x200 type 3, 0x400 type 2, 0x800 type 1)
  QWF_CONNECT3 = 0x0200,
  QWF_CONNECT2 = 0x0400,
  QWF_CONNECT1 = 0x0800,
  QWF_OKURI1 = 0x1000,
  QWF_OKURI2 = 0x2000,
  QWF_TUIKA = 0x4000,  // added word
  QWF_AUTOCORRECT = 0x8000,
};

class QWord {
 public:
  explicit QWord(QRecord *record);
  ~QWord();
  QWord(const QWord &) = delete;
  QWord &operator=(const QWord &) = delete;

  QRecord *GetRecord() const { return m_pRec; }
  uint16_t GetFlag() const { return m_nFlag; }
  // Word id of the record (dictionary number in the top byte, bit 31 for a record found
  // through a notation index); 0 without a record.
  uint32_t GetWordId() const { return m_pRec ? m_pRec->GetWordId() : 0; }
  // One-byte notation form (0 hiragana, 1 katakana, 2 half width), 0xFF for a full notation.
  uint8_t GetHyokiForm() const;
  int IsKanjiHyoki() const { return m_pRec ? m_pRec->IsKanjiHyoki() : 0; }
  uint8_t GetYmc() const { return m_pRec ? m_pRec->GetYmc() : 0; }

  // Guidance result (bits 2-3 clause-boundary wish, bits 4 and 7 joining wish) and class.
  uint8_t GetYudoResult() const { return m_nYudo; }
  uint8_t GetYudoClass() const { return m_nYudoClass; }
  void SetYudoResult(uint8_t result, uint8_t cls) {
    m_nYudo = result;
    m_nYudoClass = static_cast<uint8_t>(cls & 0x7F);
  }

  uint16_t GetKeyLen() const;
  uint16_t GetYomiLen() const;
  uint16_t GetHyokiLen() const;
  // Copy at most n units (a terminator follows when there is room); answer the units copied.
  uint16_t GetKeyStr(uint16_t *buf, uint16_t n) const;
  uint16_t GetYomiStr(uint16_t *buf, uint16_t n) const;
  uint16_t GetHyokiStr(uint16_t *buf, uint16_t n) const;

  // Okurigana setting 1-4: 2 the preferred form, 1 acceptable, 0 not for this setting.
  int CheckOkurigana(uint16_t mode) const;
  // Grammar information with reading information into buf (when given) and its length into
  // len (when given): the status of the last read, 1 when nothing was asked.
  QELStatus GetGI(uint8_t *buf, uint16_t size, uint16_t *len) const;
  // The grammar information decoded: 0, 45 none, 11 no memory, 46 more than 8 classes.
  QELStatus GetGI(QGiTbl *table) const;
  QELStatus GetYudo(uint8_t *buf, uint16_t size, uint16_t *len) const;
  // Guidance class 0-15 in a context (QGetYudo of kind 1); 0 without guidance data.
  uint16_t GetYudo(const uint8_t *context, uint16_t restLen, uint16_t offset, uint16_t wordLen,
                   uint16_t clauseLen) const;
  // Guidance of kind 2 at pos of a context of contextLen codes, over the key length: keeps
  // the result (low 8 bits) and class (bits 8-14); 213 when the pattern asks to stop (bit
  // 15), 45 without guidance or without a result, else 0.
  QELStatus CheckYudo(const uint8_t *context, uint16_t contextLen, uint16_t pos);
  QELStatus GetYorei(uint8_t *buf, uint16_t size, uint16_t *len) const;
  // Usage examples, built once and kept; null without any.
  QYorei *GetYorei();
  void ClearYorei();
  // One byte a notation character: the reading units it covers; answers the notation length
  // (buf holds it), 0 without notation or reading.
  uint16_t GetYomiInfo(uint8_t *buf) const;

 private:
  uint16_t Field16(int id) const;
  uint16_t Text(int id, uint16_t *buf, uint16_t n) const;

  QRecord *m_pRec = nullptr;
  uint16_t m_nFlag = 0;
  uint8_t m_nYudo = 0;
  uint8_t m_nYudoClass = 0;
  bool m_bNoYorei = false;  // the record has no usage examples
  QYorei *m_pYorei = nullptr;
};

// Word views handed out in order from blocks of storage kept from one use to the next; a
// reset destroys every view handed out since the last one and keeps the blocks. Views do
// not move: a block, once allocated, stays until the store is destroyed.
class QWordStore {
 public:
  QWordStore() = default;
  ~QWordStore();
  QWordStore(const QWordStore &) = delete;
  QWordStore &operator=(const QWordStore &) = delete;

  // A view of record, null when no block can be allocated.
  QWord *New(QRecord *record);
  void Reset();

 private:
  struct Block;
  Block *m_pHead = nullptr;
  Block *m_pCur = nullptr;  // the block being filled (null before the first view)
  uint16_t m_nUsed = 0;     // views of m_pCur handed out
};

// Search-result list of a reading search; its status word carries 212 (nothing found) or
// 213 (in mode 2, a longer key begins with the reading) besides the search status.
class QWordList : public QRecList {
 public:
  QWordList() = default;
  ~QWordList() override = default;
  // A new word for the i-th (from 0) record, with a null record past the end; the caller
  // deletes it.
  QWord *GetWord(int i) const;
  // The i-th (from 0) record, null past the end.
  QRecord *GetWordRecord(int i) const;
  void SetListStatus(QELStatus status) { m_nStatus = static_cast<uint32_t>(status); }
};

#endif
