// One-pass builder of the trie store: keys come in ascending order, each once with its
// complete record area; the current block is filled, closed when the next key does not
// belong or fit, split when long keys would overflow it, and a record area longer than
// three quarters of a block is spread over blocks of its own. Eof writes the last block,
// the end element and the index, and sets the header's counters.
#ifndef QELTRIECREATE_H
#define QELTRIECREATE_H

#include "qeltrie.h"

class QTrieCreater : public QTrieManager {
 public:
  QTrieCreater(QFStream &body, QFStream &oneWordStream, QDicHeader *header);
  ~QTrieCreater() override = default;

  // 0; 42 bad arguments (also a key byte outside the labels, a record area that is no
  // sequence of records, a key not above the one before); 221 no index slot for the next
  // block; 46 the slots cannot take a spread area, or one record is longer than a chunk;
  // 1 registration failed; write failures pass through.
  QELStatus Add(const uint8_t *key, int keyLength, const uint8_t *records, int recordsLength);
  QELStatus Eof();
  QELStatus SpredBlk(const uint8_t *key, int keyLength, const uint8_t *records, int recordsLength);
  QELStatus SeparateBlk();
  QELStatus CreateEmptyBlock();

  int GetBlockNo() const { return m_nBlock; }

 private:
  QELStatus CloseBlock(const uint8_t *next, int nextLen);
  QELStatus Register(const uint8_t *key, int len, const uint8_t *records, int recordsLen);
  void SetStart(const uint8_t *key, int len);
  int KeysInBlock() const { return m_pElements[m_nBlock].m_nThird; }

  uint8_t m_aStart[QTRIE_MAXKEY + 1] = {};  // start key of the current block
  int m_nStartLen = 0;
  uint8_t m_aGreat[QTRIE_MAXKEY + 1] = {};  // greatest key registered so far
  int m_nGreatLen = 0;
  uint8_t m_aLast[QTRIE_MAXKEY + 1] = {};   // last key added (one-word table included)
  int m_nLastLen = 0;
  int m_nRun = 0;    // byte 7 of the current block's start key
  int m_nCand = 0;   // position of the latest key shorter than 8 bytes (0: none)
  int m_nBlock = 0;  // current block
  bool m_bEof = false;
};

#endif
