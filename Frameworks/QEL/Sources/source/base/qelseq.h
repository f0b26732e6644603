// Sequence store: the sorted block store that holds the body of a main, expert or NLP
// dictionary whose keys are reading codes (key code 0) or UTF-8 (key code 6).
//
// One list of elements over blocks of sorted entries (layout and the invariants I1-I4 of
// every block store: qelseqblk.h). Besides those:
//   - element 0's start key is the lowest key byte (0x01) as the builder writes it, so
//     every key has a block; keys hold no zero byte;
//   - a split cuts a block only before a key shorter than 8 bytes (at or after the middle);
//   - a key whose data does not fit a block is spread: its records are cut into chunks in
//     consecutive blocks of their own (keys after it may join the last one);
//   - deleting a block's first key moves its start key up to the next key; a block
//     emptied by deletions keeps its element and last start key (an emptied chunk block is
//     dropped), so the blocks before it stay reachable;
//   - InsertKey replaces everything the key held.
// Every update is one transaction of qelseqblk.h: new blocks first, the index switched
// last, so a failure leaves the store as it was (also on file).
#ifndef QELSEQ_H
#define QELSEQ_H

#include <cstdint>

#include "qelseqblk.h"

class QRecList;

class SeqManager : public SeqBase {
 public:
  // Opens the store on the region [start, start + size) of a dictionary file (from the
  // header's index start to its body end). Status 0 when ready; 31 for a key code other
  // than 0 and 6, a damaged index or a failed read.
  SeqManager(QFStream &stream, QDicHeader *header, int start, int size);
  // The creating store of SeqCreater: an empty index on a body stream.
  SeqManager(QFStream &stream, QDicHeader *header);
  ~SeqManager() override;

  // Searches (keys are taken up to their first zero byte). 42 for a missing key (except
  // FirstMatch) or list, 202 for a damaged block; read and list failures pass through.
  // All chunks of a spread key come as one record sequence.
  QELStatus ExactMatch(const uint8_t *key, int len, QRecList *list);     // 212 absent
  QELStatus ForwardMatch(const uint8_t *key, int len, QRecList *list);   // 0 also for none
  // Every stored prefix of key (the key itself included), with a list: 0; no block: 212.
  // Without a list: 211 when a stored key longer than key begins with it, else 0.
  QELStatus TrieMatch(const uint8_t *key, int len, QRecList *list);
  // The first key not below key (with no key: the first key of the store, 212 in an empty
  // store); the list gets kind 6, the key found and its data. No block for key: 1.
  QELStatus FirstMatch(const uint8_t *key, int len, QRecList *list);
  // The key after / before key in store order with its data; 212 when key is absent or
  // has no neighbour on that side.
  QELStatus NextMatch(const uint8_t *key, int len, QRecList *list);
  QELStatus PrevMatch(const uint8_t *key, int len, QRecList *list);
  // Copies all data of key: *length holds the buffer's capacity on entry and the data's
  // length on return. 1 no block, 212 absent, 46 too small.
  QELStatus GetRecData(const uint8_t *key, int len, uint8_t *out, int *length);

  // Writes key with the given entry data (its full record sequence), replacing what the
  // key held. 42 bad arguments; 1 no block or no entry that can open a second block; 46 the
  // block does not fit after one split, a record is too large for a chunk, or the index is
  // full. A refused or failed insertion leaves the store unchanged.
  QELStatus InsertKey(const uint8_t *key, int len, const uint8_t *data, int dataLen);
  // Removes key with all its chunks. 42 bad key; 1 no block; 212 absent (nothing written).
  QELStatus DeleteKey(const uint8_t *key, int len);

  uint32_t CalKeyCount() const { return SumKeys(0); }
  uint32_t CalWordCount() const { return SumRecs(0); }
  static int GetRecsCnt(const uint8_t *data, int len) { return SeqRecsCnt(data, len); }
  // Writes the index as it stands.
  QELStatus WriteTable();

  int GetKeyCode() const { return m_aList[0].m_nKeyCode; }
  int GetKeyMax() const { return m_aList[0].m_nKeyMax; }
  uint8_t GetDicNo() const { return m_aList[0].m_nDicNo; }

 protected:
  void SumCounts() override;
  // A key for an update: 42 when missing, empty, too long, with a zero byte, or with the
  // end mark's seven 0xFF bytes.
  QELStatus CheckKey(const uint8_t *key, int len) const;
  // A search key cut at its first zero byte: its length, 0 for none.
  static int KeyLen(const uint8_t *key, int len);
  // Concatenates the data of the entry at at and the chunks that follow it into the
  // scratch's joining buffer (S().m_pCollect); at ends on the last chunk.
  QELStatus Collect(Pos *at, const uint8_t *key, int len, int *total);
  // Inner steps of the update transaction.
  QELStatus RemoveKey(const uint8_t *key, int len, bool *found);
  QELStatus Place(const uint8_t *key, int len, const uint8_t *data, int dataLen);
  QELStatus RegistRec(int t, const uint8_t *key, int len, const uint8_t *data, int dataLen);
  QELStatus SeparateBlk(int t);
  QELStatus SpredBlk(const uint8_t *key, int len, const uint8_t *data, int dataLen);
};

#endif
