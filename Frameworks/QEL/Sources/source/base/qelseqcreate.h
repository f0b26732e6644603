// Builders of the block stores: SeqCreater writes a sequence store, SeqUserCreater a user
// store, in one sequential pass into a dictionary creation's body stream: the index area
// from offset 0, the body from 0x1A000 (0x33000 for two lists).
//
// Keys arrive in ascending order, each once with its complete record sequence. Per list
// the builder fills one block at a time (SeqBuild):
//   - block 0 starts at the lowest key byte 0x01 (or, for a notation list whose keys sort
//     below it, at the empty key); every later block holds keys of one first byte;
//   - a full block is closed before a key shorter than 8 bytes, which opens the next one;
//     before a longer key the block is divided (SeparateBlk) so that no block starts
//     inside a run of keys that share 7 bytes with the block before;
//   - a key whose data does not fit a block is spread over blocks of its own, one chunk
//     each; the next keys continue in the last chunk's block, whose start key stays the
//     spread key's;
//   - a block opens a run with its own start key only where its first key's 7 bytes are
//     greater than the key before; otherwise it continues the run of the block before;
//   - every block gets the next free position of the body (both lists share them), and
//     byte 7 of every start key is numbered by the run rule when the list is closed.
// The result keeps the invariants of qelseqblk.h. The user builder keeps the notation
// pairs of its records in memory and writes the notation list, sorted, at Eof.
#ifndef QELSEQCREATE_H
#define QELSEQCREATE_H

#include <cstdint>

#include "qelseq.h"
#include "qelsequser.h"

// One list under construction.
class SeqBuild {
 public:
  SeqBuild(SeqBase &store, int list) : m_rStore(store), m_nList(list) {}
  ~SeqBuild();
  SeqBuild(const SeqBuild &) = delete;
  SeqBuild &operator=(const SeqBuild &) = delete;

  QELStatus Init();
  // One key in ascending order (checked by the caller). 0; 221 no slot left; 46 a record
  // too large for a chunk; 1 the entry cannot be placed; write failures.
  QELStatus Add(const uint8_t *key, int len, const uint8_t *data, int dataLen);
  // Closes the last block and puts the end mark; the list's elements in use are final.
  QELStatus Eof();
  QELStatus SpredBlk(const uint8_t *key, int len, const uint8_t *data, int dataLen);
  QELStatus SeparateBlk();

  uint32_t Keys() const { return m_nKeys; }
  uint32_t Recs() const { return m_nRecs; }
  const uint8_t *Greatest(int *len) const {
    *len = m_nGreatLen;
    return m_aGreat;
  }

 private:
  SeqList &List() { return m_rStore.m_aList[m_nList]; }
  QDIndexElement &Cur() { return List().m_pElem[m_nCur]; }
  // Writes the block being filled with the pending start key in its element.
  QELStatus CloseBlock();
  // Makes the next element the block being filled, at the next free position.
  QELStatus NewBlock();
  QELStatus Place(const uint8_t *key, int len, const uint8_t *data, int dataLen);
  void SetStart(const uint8_t *key, int len);
  void StartAt(const uint8_t *key, int len);

  SeqBase &m_rStore;
  int m_nList;
  int m_nCur = 0;
  uint8_t *m_pBlk = nullptr;  // the block being filled
  uint8_t m_aStart[QSEQ_MAXKEY + 1] = {};  // pending start key (length 0: the empty key)
  int m_nStartLen = 0;
  uint8_t m_aGreat[QSEQ_MAXKEY + 1] = {};  // greatest key added
  int m_nGreatLen = 0;
  uint8_t m_aFirst[QSEQ_MAXKEY + 1] = {};  // first key of the block being filled
  int m_nFirstLen = 0;
  uint8_t m_aBefore[QSEQ_MAXKEY + 1] = {};  // greatest key before that block
  int m_nBeforeLen = 0;
  int m_nShort = 0;  // entry number of the latest key shorter than 8 bytes (0: none)
  uint32_t m_nKeys = 0;
  uint32_t m_nRecs = 0;
  bool m_bEof = false;
};

class SeqCreater : public SeqManager {
 public:
  SeqCreater(QFStream &body, QDicHeader *header);
  ~SeqCreater() override;

  // 42 when the key or data is missing or empty, the key longer than the header's key
  // maximum, holding a zero byte or not above the key before, or the data no record
  // sequence; 221 no index slot left; 46 a record too large for a chunk; 1 the entry cannot
  // be placed; write failures.
  QELStatus Add(const uint8_t *key, int len, const uint8_t *data, int dataLen);
  // Closes the last block, writes the index and leaves the element count and the body
  // offset in the header.
  QELStatus Eof();
  QELStatus SpredBlk(const uint8_t *key, int len, const uint8_t *data, int dataLen);
  QELStatus SeparateBlk();

 private:
  SeqBuild *m_pBuild = nullptr;
  bool m_bEof = false;
};

class SeqUserCreater : public SeqUserManager {
 public:
  SeqUserCreater(QFStream &body, QDicHeader *header);
  ~SeqUserCreater() override;

  // A reading key with its records into the reading list; the notation pair of every
  // record (not the boundary records) is kept for the notation list. Statuses as
  // SeqCreater::Add, and 11 for no memory.
  QELStatus Add(const uint8_t *key, int len, const uint8_t *data, int dataLen);
  // Closes the reading list, builds the notation list from the kept pairs (in key order,
  // the records of equal notations together), writes both and the header's fields.
  QELStatus Eof();
  // 0 reading list, 1 notation list, anything else 42.
  QELStatus ChangeAlias(int index);
  // The notation pair of one record under a reading key (SeqReversData with the header's
  // notation key code and maximum).
  QELStatus ReversData(const uint8_t *key, int len, const uint8_t *rec, int recLen, uint8_t *nkey,
                       int *nkeyLen, uint8_t *nrec, int *nrecLen);
  QELStatus SpredBlk(const uint8_t *key, int len, const uint8_t *data, int dataLen);
  QELStatus SeparateBlk();

 private:
  QELStatus KeepPair(const uint8_t *key, int len, const uint8_t *rec, int recLen);
  QELStatus BuildNotation();

  SeqBuild *m_pBuild[2] = {nullptr, nullptr};
  // Notation pairs: [key length][key][u16 record length][record] ...
  uint8_t *m_pPairs = nullptr;
  size_t m_nPairsLen = 0;
  size_t m_nPairsCap = 0;
  uint32_t *m_pPairAt = nullptr;  // offsets of the pairs
  uint32_t m_nPairCount = 0;
  uint32_t m_nPairCap = 0;
  bool m_bEof = false;
};

#endif
