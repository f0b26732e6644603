// SJLP user dictionaries, read only: a 256-byte header, a sorted block index ending in a
// sentinel, and blocks of a double-array trie (little-endian cells) with a tail buffer.
// Read for import (the QDA access layer) and mounted for conversion (kind 258).
//
// Every header field, index element, trie cell, tail and record is checked against the
// bytes present: the index at open (offsets and lengths inside the file, elements sorted),
// the rest when a block is walked. Walks are bounded by the key length (256 bytes), so a
// damaged trie cannot loop.
#ifndef QSJLP_H
#define QSJLP_H

#include <cstdint>
#include <mutex>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelfile.h"
#include "qelsjlpif.h"

class QDALRecList;
class QRecList;

class SJLPDicHeader : public QCStatus {
 public:
  enum { kSize = 256 };
  SJLPDicHeader() = default;
  ~SJLPDicHeader() override = default;
  // 0, or 202 for bytes that are no SJLP header.
  QELStatus Parse(const uint8_t *bytes);

  uint8_t m_Head[80] = {};  // magic, name, copyright as stored
  uint8_t m_Version[4] = {};
  uint8_t m_Date[4] = {};
  uint8_t m_nKeyCode = 0;
  uint8_t m_nWordCode = 0;
  uint8_t m_DicId[2] = {};
  uint32_t m_nKeyCount = 0, m_nFixedStart = 0, m_nIndexStart = 0, m_nBodyStart = 0, m_nBodyEnd = 0, m_nUnused = 0;
  uint16_t m_nElemSize = 0, m_nDaSize = 0, m_nTailSize = 0, m_nElemCount = 0;
};

class SJLPDicIdx : public QCStatus {
 public:
  SJLPDicIdx() { m_nStatus = QS_Success; }
  ~SJLPDicIdx() override = default;
  uint8_t m_Key[8] = {};
  uint32_t m_nOffset = 0;
  uint16_t m_nDaLen = 0;
  uint16_t m_nTailLen = 0;
  uint16_t m_nWords = 0;
};

class QDAMethodSjlp : public QSjlpDicIf {
 public:
  enum { kKeyMax = 256 };
  explicit QDAMethodSjlp(const char *path);
  ~QDAMethodSjlp() override;
  QDAMethodSjlp(const QDAMethodSjlp &) = delete;
  QDAMethodSjlp &operator=(const QDAMethodSjlp &) = delete;

  int IsMatch(const char *path) const override;
  QELStatus TempClose() override;
  QELStatus RefreshDataOfMemory() override;
  QELStatus GetProperty(uint16_t number, void *buffer, uint16_t size);
  uint32_t GetKeyCount() const { return m_pHeader ? m_pHeader->m_nKeyCount : 0; }
  uint32_t GetTotalWords() const { return m_nWords; }

  // Import.
  QELStatus ExactSearch(const uint16_t *reading, QDALRecList *list);
  QELStatus FirstSearch(const uint16_t *reading, QDALRecList *list);
  QELStatus NextSearch(const uint16_t *key, QDALRecList *list);
  QELStatus PrevSearch(const uint16_t *key, QDALRecList *list);

  // Conversion.
  QELStatus FindCheck(uint16_t mode, const uint16_t *reading) override;
  QELStatus FindRecords(QRecList *list) override;
  QRecList *FindRecords(uint16_t kind, const uint16_t *reading);

  // A key of the current block and its data inside the tail buffer.
  struct Entry {
    uint8_t key[kKeyMax];
    uint16_t len;
    const uint8_t *data;
    uint16_t dataLen;
  };

 private:
  enum Mode { kGE, kGT, kLT, kFirst, kLast };
  struct Cache {
    int32_t block = -1;
    uint8_t *buffer = nullptr;
  };

  QELStatus Load();
  void DropCache();
  int32_t BlkCode(const uint8_t *key, int len) const;
  QELStatus GetBCT(int32_t block);
  // The key of the current block chosen by mode against key; false when none.
  bool InBlock(const uint8_t *key, int len, Mode mode, Entry *out) const;
  bool Walk(int32_t node, uint8_t *path, int depth, const uint8_t *key, int len, Mode mode, Entry *out,
            bool *done) const;
  // Across blocks: the key at or after (GE), after (GT) or before (LT) key; first / last
  // key of the dictionary. 212 when there is none, or the read status.
  QELStatus Seek(const uint8_t *key, int len, Mode mode, Entry *out);
  int32_t Child(int32_t s, int label) const;
  int32_t Base(int32_t n) const;
  bool Tail(int32_t leaf, const uint8_t **suffix, int *suffixLen, const uint8_t **data, uint16_t *dataLen) const;
  // Prefix walk of one block for the existence check (list null) or the common-prefix
  // search; c carries the status.
  QELStatus TrieBlock(const uint8_t *reading, int n, QRecList *list, QELStatus *c, bool *found);
  QELStatus TrieSearch(const uint8_t *reading, int n, QRecList *list);
  QELStatus SetSearchData(const Entry &e, QDALRecList *list);
  // The entry after (kGT) or before (kLT) key, into list.
  QELStatus StepSearch(const uint16_t *key, QDALRecList *list, Mode mode);
  // Conversion records of a key: 0, 998 when it has no word record, 1 bad record, or the
  // list's status.
  QELStatus AddConvRecords(const uint8_t *key, int len, const uint8_t *data, uint16_t dataLen, QRecList *list);
  QELStatus Convert(uint16_t kind, const uint8_t *key, int len, QRecList *list);
  int ToYms(const uint16_t *reading, uint8_t *out) const;

  QFStream *m_pStream = nullptr;
  SJLPDicHeader *m_pHeader = nullptr;
  SJLPDicIdx *m_pIdx = nullptr;
  uint16_t m_nIdx = 0;
  Cache m_Cache[3];
  uint8_t *m_pDa = nullptr;    // current block's double array
  uint8_t *m_pTail = nullptr;  // and tail
  int32_t m_nCurBlock = -1;
  uint8_t m_nKeyCode = 7;
  uint32_t m_nWords = 0;
  uint32_t m_nAreaFirst = 0, m_nAreaSecond = 0;
  uint8_t m_LastKey[kKeyMax] = {};  // the last key handed to an import list
  uint16_t m_nLastLen = 0;
  mutable uint32_t m_nBudget = 0;
  // The reader's block, position and budget are one search's: searches of contexts on
  // several threads take turns.
  std::recursive_mutex m_Lock;
};

class QSjlpDic : public QDAMethodSjlp {
 public:
  explicit QSjlpDic(const char *path) : QDAMethodSjlp(path) {}
  ~QSjlpDic() override = default;
};

// Registers the SJLP reader with the conversion layer's dictionary manager.
void QRegisterSjlpDic();

// SJLP part-of-speech mapping: the name number (1-53) and the engine's part-of-speech byte
// with its grammar-information word, from the part-of-speech bytes of a record.
uint16_t GetHinNum(const uint8_t *pos, int len);
void SjlpToQelHinGI(const uint8_t *pos, int len, uint8_t *code, uint16_t *word);
QELStatus GetHinStr(uint16_t number, uint16_t *buffer, uint16_t size);

#endif
