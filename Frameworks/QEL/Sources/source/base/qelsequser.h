// User sequence store: the body of a user dictionary (type 2, key code 0) with two lists
// over one body, the reading index (list 0, reading codes) and the notation index (list 1,
// notations in the header's notation key code, 5 = UTF-16 big-endian), so that a word is
// found by its reading and, for reconversion, by its notation.
//
// Each list keeps the invariants I1-I4 of qelseqblk.h; besides:
//   - every block belongs to exactly one list; a block no element references is garbage,
//     reused by later updates or compacted away (DeleteGarbageBlks);
//   - a key is stored as one entry, or as chunks: consecutive entries of the key, one per
//     block, in consecutive blocks that hold keys; chunk n is the n-th of them;
//   - InsertKey adds to what a key holds (into its last chunk, or as new chunks after it),
//     so that the dispatcher's read-delete-insert of the last chunk never loses the others;
//   - a key that sorts before element 0's start key gets a block in front of it;
//   - an element's key count is 0 only for a block emptied by a deletion in mode 0, or for
//     element 0.
// Every update is one transaction of qelseqblk.h: a failure leaves the store as it was.
#ifndef QELSEQUSER_H
#define QELSEQUSER_H

#include <cstdint>

#include "qelseqblk.h"

class QRecList;

// Builds the notation-index pair of one record stored under a reading key: the key is the
// record's notation in the notation index's key code (a shorthand notation spelled out
// from the reading), cut to keyMax bytes; the record carries the reading in place of its
// notation. *nkeyLen and *nrecLen hold the capacities on entry. 0; 42 bad arguments or a
// boundary record; 1 a notation without a form in the key code; 46 a buffer too small.
QELStatus SeqReversData(const uint8_t *key, int len, const uint8_t *rec, int recLen, int code,
                        int keyMax, uint8_t *nkey, int *nkeyLen, uint8_t *nrec, int *nrecLen);

class SeqUserManager : public SeqBase {
 public:
  // Opens the store on the region [start, start + size) of a user dictionary. Status 0
  // when ready; 31 for a key code other than 0 and 6, a damaged index or a failed read.
  SeqUserManager(QFStream &stream, QDicHeader *header, int start, int size);
  // The creating store of SeqUserCreater.
  SeqUserManager(QFStream &stream, QDicHeader *header);
  ~SeqUserManager() override;

  // 0 reading index, 1 notation index; anything else 42.
  QELStatus SetMember(int index);

  // Searches: kind bit 0x8000 selects the notation index. 42 for a missing key (except
  // FirstMatch) or list; 202 a damaged block. Each chunk of a key is added on its own.
  QELStatus ExactMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list);  // 212 absent, 0 before element 0
  QELStatus ForwardMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list);
  QELStatus TrieMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list);  // 211/0 without a list
  QELStatus FirstMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list);
  QELStatus NextMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list);
  QELStatus PrevMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list);
  // The keys of the reading index in order, from the first key after `after` (from the
  // first key when len is 0): each in list as a next-key search finds it (every chunk),
  // handed to f(list, key bytes, length) until f answers
  // false. 0 at the end or when f stopped; read statuses.
  template <class F>
  QELStatus WalkKeys(const uint8_t *after, int len, QRecList *list, F &&f);
  // Copies chunk `chunk` of key: *length holds the capacity on entry. 888 when another
  // chunk follows, 0 for the last, 212 absent, 46 too small.
  QELStatus GetRecData(int index, int chunk, const uint8_t *key, int len, uint8_t *out, int *length);

  // Adds data (a record sequence) to what key holds in list index. 42 bad arguments; 46 a
  // record too large for a chunk; 221 the list is full.
  QELStatus InsertKey(int index, const uint8_t *key, int len, const uint8_t *data, int dataLen);
  // Replaces the data of chunk `chunk` of key in one update (a record taken out of a
  // chunk). 42 bad arguments; 1 when there is no such chunk.
  QELStatus ReplaceKeyB(int index, int chunk, const uint8_t *key, int len, const uint8_t *data,
                        int dataLen);
  // Removes chunk `chunk` of key; mode 1 also drops the elements of blocks left without
  // keys. 1 when there is no such chunk.
  QELStatus DeleteKeyB(int index, int chunk, const uint8_t *key, int len, int mode);
  // Removes every chunk of key and drops emptied blocks. 1 no block, 212 absent.
  QELStatus DeleteKey(int index, const uint8_t *key, int len);

  // 0 when the reading index is consistent, else 1.
  QELStatus CheckIndex();
  int GetBlockCnt() const { return m_nStatus ? 0 : m_aList[0].m_nUsed; }
  int GetWordCnt(int block) const;  // 1-based; 0 out of range
  // The n-th record (1-based) of reading block b (1-based) as a one-record list.
  QELStatus GetWordData(int block, int n, QRecList *list);
  // Moves the blocks beyond the last needed position into the holes below it and
  // shrinks the file.
  QELStatus DeleteGarbageBlks();

  uint32_t CalKeyCount() const { return SumKeys(0); }
  uint32_t CalWordCount() const { return SumRecs(0); }
  uint32_t NlpCalKeyCount() const { return SumKeys(1); }
  uint32_t NlpCalWordCount() const { return SumRecs(1); }
  // Writes both lists.
  QELStatus WriteTable();

  int GetKeyCode(int index) const { return Valid(index) ? m_aList[index].m_nKeyCode : 0; }
  int GetKeyMax(int index) const { return Valid(index) ? m_aList[index].m_nKeyMax : 0; }
  uint8_t GetDicNo(int index) const { return Valid(index) ? m_aList[index].m_nDicNo : 0; }

 protected:
  void SumCounts() override;
  void InitLists(const QDicHeader *header);
  QELStatus CheckKey(int index, const uint8_t *key, int len) const;
  // Adds the entry at at and the chunks that follow it, each on its own.
  QELStatus AddChunks(Pos at, const uint8_t *key, int len, QRecList *list, bool ownKey);
  // The list of the key whose first chunk is at, as NextMatch leaves it.
  QELStatus ListOfKey(Pos at, const uint8_t *key, int len, uint8_t code, QRecList *list);
  // The chunk-th chunk of key: 0, or 212 when there is none.
  QELStatus FindChunk(const uint8_t *key, int len, int chunk, Pos *at, SeqEnt *ent);
  QELStatus Insert(const uint8_t *key, int len, const uint8_t *data, int dataLen);
  // Lays block t out again with the key's data (all, total) at entry k of its entries in
  // S().m_pEnts: in place of the key's entry when present, in blocks of its own as needed.
  QELStatus Rewrite(int t, int n, int k, bool present, const uint8_t *key, int len,
                    const uint8_t *all, int total);
  QELStatus SeparateBlk(int t);
  // Mode 1 tidying: drops elements without keys (not element 0), clears element 0's start
  // key when it has none.
  void DropEmpty();

  uint8_t *m_pCollect = nullptr;  // QSEQ_MAXDATA + one block
};

template <class F>
QELStatus SeqUserManager::WalkKeys(const uint8_t *after, int len, QRecList *list, F &&f) {
  if (m_nStatus) return QS_NotReady;
  if (!list || (len > 0 && !after)) return QS_BadArgument;
  SetMember(0);
  Pos at;
  SeqEnt ent;
  QELStatus st;
  if (len <= 0) {
    if (Used() < 2) return QS_Success;
    st = FindFirstKey(&at, &ent);
  } else {
    bool eq;
    st = SeqFind(after, len, &at, &ent, &eq);
    if (!st && at.m_nBlk < 0) return QS_Success;
    while (!st && SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, after, len) == 0) st = FindNextKey(&at, &ent);
  }
  uint8_t found[QSEQ_MAXKEY + 1];
  const uint8_t code = m_aList[0].m_nKeyCode;
  while (!st) {
    const int flen = ent.m_nKeyLen;
    std::memcpy(found, ent.m_pKey, static_cast<size_t>(flen));
    if ((st = ListOfKey(at, found, flen, code, list))) return st;
    if (!f(*list, static_cast<const uint8_t *>(found), flen)) return QS_Success;
    do {  // past the key's chunks
      st = FindNextKey(&at, &ent);
    } while (!st && SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, found, flen) == 0);
  }
  return st == QS_NotFound ? QS_Success : st;
}

#endif
