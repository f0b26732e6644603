// Common layer of the sorted block stores (SeqManager, SeqUserManager and their builders):
// entries inside a block, the element lists of the index, block access, routing and the
// update protocol.
//
// Region of a store (offsets from the index start, all big-endian):
//   0        index header: six u16 (element-array offset, 20, in use and slots of list 0,
//            in use and slots of list 1)
//   offset   element slots of list 0, then (user store) those of list 1
//   body     blocks of the header's block size, each at the offset its element gives
// An element: 7 start-key bytes (the block's first key, zero-padded) and in byte 7 its
// number in its run, block offset from the body, bytes used, 0, keys, records. The last
// element in use is the end mark (eight 0xFF).
// An entry: 0x00, key length k (1-255), k key bytes, SetV16 data length d, d bytes of data
// (records, each a SetV16 length and its bytes). Bytes after the used length are zero.
//
// Invariants of every list (CheckStore walks them all):
//   I1  Entries ascend over the data blocks in element order (unsigned bytes, a key before
//       its extensions); a key appears more than once only as consecutive chunks, each in
//       its own block.
//   I2  Start keys ascend strictly as 8-byte values. A run is a maximal sequence of
//       elements with equal 7-byte prefixes; byte 7 numbers it 0, 1, 2 ... (at most 256).
//   I3  Every key in the blocks of an element has a 7-byte prefix >= the element's; every
//       key before a run head has a smaller one.
//   I4  Block offsets are multiples of the block size, inside the body and distinct over
//       both lists. Counts and used lengths match the blocks.
// BlkCode (last element whose prefix <= the key's, stepped back to its run head) never
// lies after the block that holds a key; within a run the members' first keys ascend and
// are searched by halves, and every search scans forward from the block found.
//
// Updates never write over a block that the index on file references: changed blocks are
// written to free positions, synced, the header's body end grown when needed, then the
// index is switched through one index-log record (qelseqlog.h: the changed elements, the
// index header with its check value at region offset 12, and the header with its new
// counters), written past the body end and synced before any of those writes; the record
// makes a torn or interrupted index write recoverable (the next open replays it). The
// position of the first end mark, not the count, ends a list when read (files written
// before the log). A failure or crash at any point leaves the old or the new store on
// file; a failure before the record reached the disk also restores the store in memory,
// one after it keeps the new store (its record pending until it is replayed).
#ifndef QELSEQBLK_H
#define QELSEQBLK_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QELStatus.h"
#include "qeldichdr.h"
#include "qelfile.h"
#include "qelseqlog.h"

enum : int {
  QSEQ_BODY = 0x1A000,      // body offset of a block store under construction
  QSEQ_USERBODY = 0x33000,  // body offset of a user store under construction (two lists)
  QSEQ_SLOTS = 5120,        // element slots the builders reserve per list
  QSEQ_MAXKEY = 255,        // longest key an entry holds
  QSEQ_MAXDATA = 0xFFFF,    // longest entry data a caller hands over
  QSEQ_MINBLOCK = 512,      // smallest block size the stores work with
  QSEQ_LOWKEY = 1,          // the lowest key byte: start key of block 0
  QSEQ_MAXRUN = 256,        // elements of one run (byte 7 of the start key)
};

// One entry of a block; pointers into the block's bytes.
struct SeqEnt {
  uint32_t m_nPos = 0;  // first byte
  uint32_t m_nEnd = 0;  // byte after the entry
  const uint8_t *m_pKey = nullptr;
  int m_nKeyLen = 0;
  const uint8_t *m_pData = nullptr;
  int m_nDataLen = 0;
};

// The entry at pos of a block whose used bytes are given: false when it is damaged or runs
// past used.
bool SeqEntryAt(const uint8_t *blk, uint32_t used, uint32_t pos, SeqEnt *e);
// Bytes an entry takes.
inline int SeqV16Size(int v) { return v < 0x80 ? 1 : v < 0x4000 ? 2 : 3; }
inline int SeqEntrySize(int keyLen, int dataLen) { return 2 + keyLen + SeqV16Size(dataLen) + dataLen; }
// Writes an entry at pos of a block of cap bytes: the end, or -1 when it does not fit.
int SeqSetData(uint8_t *blk, int cap, int pos, const uint8_t *key, int keyLen, const uint8_t *data,
               int dataLen);
// Records of entry data (SetV16-prefixed items): their number, -1 when the bytes are no
// such sequence.
int SeqRecsCnt(const uint8_t *data, int len);
// Unsigned bytes, a key before its extensions.
inline int SeqCmpKey(const uint8_t *a, int al, const uint8_t *b, int bl) {
  int n = al < bl ? al : bl;
  int c = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
  return c ? c : al - bl;
}
// The first 7 bytes of a key, zero-padded.
inline void SeqPre7(const uint8_t *key, int len, uint8_t out[7]) {
  std::memset(out, 0, 7);
  if (len > 0) std::memcpy(out, key, static_cast<size_t>(len < 7 ? len : 7));
}
inline int SeqCmpPre7(const uint8_t *key, int len, const uint8_t *s7) {
  uint8_t p[7];
  SeqPre7(key, len, p);
  return std::memcmp(p, s7, 7);
}
// Cuts a record sequence into chunks below cap bytes at record boundaries (a chunk ends
// before the record that would bring it to cap): the number of chunks, their bounds in
// offs[0..n] when offs is given; -1 when a record alone reaches cap or the data is no
// record sequence.
int SeqCutChunks(const uint8_t *data, int len, int cap, int *offs);
// Renumbers byte 7 of the data elements by the run rule; false when a run grows past
// QSEQ_MAXRUN elements.
bool SeqRenumber(QDIndexElement *elems, int used);

// One element list of a store.
struct SeqList {
  QDIndexElement *m_pElem = nullptr;  // committed list
  QDIndexElement *m_pWork = nullptr;  // list of the update in progress
  uint8_t **m_ppImg = nullptr;        // new block images of the update, by working slot
  int m_nUsed = 0;       // elements in use (the end mark included)
  int m_nWorkUsed = 0;
  int m_nCap = 0;        // usable slots
  int m_nSlots = 0;      // slots named by the index header
  uint32_t m_nArray = 0; // element array, region offset
  int m_nDiskCount = 0;  // elements-in-use word on file
  int m_nDiskExtent = 0; // slots on file that may hold bytes
  bool m_bDirty = false; // the list on file differs from the committed one (repaired at open)
  uint8_t m_nKeyCode = 0;
  int m_nKeyMax = 0;
  uint8_t m_nDicNo = 0;
};

// What a search works with besides the index: the list it reads, three block buffers and the
// entry table of one block (and, for a store that joins chunks, a buffer for the joined
// data). A store has one of its own, for its updates and for searches made outside a
// SeqBase::ReadScope; a scope gives the searches of its thread one of the thread's, so
// that threads search one store at once while no update runs.
struct SeqScratch {
  struct BDT {
    uint8_t *m_pBuf = nullptr;
    int64_t m_nOff = -1;  // body offset of the block held, -1 free
    uint32_t m_nUsed = 0;
  };
  SeqScratch() = default;
  ~SeqScratch();
  SeqScratch(const SeqScratch &) = delete;
  SeqScratch &operator=(const SeqScratch &) = delete;
  // Buffers for blocks of blockSize bytes (kept, with the blocks they hold, when they are
  // large enough): false when memory runs out.
  bool Fit(uint32_t blockSize);
  // QSEQ_MAXDATA and one block, made on first use; null when memory runs out.
  uint8_t *Collect();
  void Forget() {
    for (BDT &b : m_aBDT) b.m_nOff = -1;
  }

  int m_nList = 0;  // active list
  uint64_t m_nGeneration = 0;  // of the store whose blocks the buffers hold (a thread's)
  BDT m_aBDT[3];
  SeqEnt *m_pEnts = nullptr;  // entries of one block
  int m_nEntsCap = 0;
  uint32_t m_nBlockSize = 0;
  uint8_t *m_pCollect = nullptr;
};

// A piece of a new block: one entry.
struct SeqPiece {
  const uint8_t *m_pKey;
  int m_nKeyLen;
  const uint8_t *m_pData;
  int m_nDataLen;
};

class SeqBase : public QBufferingObject {
 public:
  ~SeqBase() override;
  SeqBase(const SeqBase &) = delete;
  SeqBase &operator=(const SeqBase &) = delete;

  // Walks every element and block of list index against the invariants above: 0, 1 when
  // one does not hold (logged), 42 for a list the store does not have.
  QELStatus CheckStore(int index);

  int GetBlockSize() const { return static_cast<int>(m_nBlockSize); }
  uint32_t GetBodyStart() const { return m_nBodyStart; }  // in the region
  uint32_t GetBodyEnd() const { return m_nBodyEnd; }      // in the region
  int GetListCount() const { return m_nLists; }
  int GetElementCount(int index) const { return Valid(index) ? m_aList[index].m_nUsed : 0; }
  int GetElementCap(int index) const { return Valid(index) ? m_aList[index].m_nCap : 0; }
  const QDIndexElement *GetElements(int index) const {
    return Valid(index) ? m_aList[index].m_pElem : nullptr;
  }

  // Searches of the store on the calling thread use a scratch of the thread's own while the
  // scope lives, so that several threads may search at once; the caller keeps updates out
  // meanwhile. Blocks are read at their file position without moving the shared stream.
  // Nested scopes of one store share the outer one's scratch.
  class ReadScope {
   public:
    explicit ReadScope(const SeqBase &store);
    ~ReadScope();
    ReadScope(const ReadScope &) = delete;
    ReadScope &operator=(const ReadScope &) = delete;
    // False when memory for the scratch ran out (the searches then answer 11). A thread's
    // scratch keeps the blocks it read while the store writes no block.
    bool Ok() const { return m_bOk; }

   private:
    const SeqBase *m_pPrevOwner;
    SeqScratch *m_pPrev;
    SeqScratch *m_pOwned = nullptr;
    bool m_bOk = true;
  };

 protected:
  friend class SeqBuild;
  // Opening: the region [start, start + size) of a dictionary file.
  SeqBase(QFStream &stream, QDicHeader *header, int start, int size, int lists);
  // Creating: a builder's body stream from offset 0, at most regionSize bytes.
  SeqBase(QFStream &stream, QDicHeader *header, int lists, int32_t regionSize);

  bool Valid(int index) const { return index >= 0 && index < m_nLists; }
  // The scratch of the calling thread's scope on this store, else the store's own.
  SeqScratch &S() const;
  SeqList &L() { return m_aList[S().m_nList]; }
  const SeqList &L() const { return m_aList[S().m_nList]; }
  // The element list of the view (the update's while one is in progress).
  QDIndexElement *Elems() { return m_bTxn ? L().m_pWork : L().m_pElem; }
  const QDIndexElement *Elems() const { return m_bTxn ? L().m_pWork : L().m_pElem; }
  int Used() const { return m_bTxn ? L().m_nWorkUsed : L().m_nUsed; }
  int LastData() const { return Used() - 2; }
  bool IsHead(int e) const;  // first element of its run
  bool Continues(int e) const { return e >= 1 && e <= LastData() && !IsHead(e); }

  // Opening: reads and checks the index of every list. 0, 202 damaged, file statuses.
  QELStatus OpenStore(uint32_t size, bool userLists);
  // Creating: index header, lists and zero index area; body at bodyStart.
  QELStatus CreateStore(uint32_t bodyStart);
  QELStatus AllocList(SeqList &l, int cap);

  // ---- blocks
  // Makes no buffered block current (every update starts and ends with it).
  void FreeBDT();
  // The bytes of block e of the view: the update's image or the file block in one of the
  // three buffers. Valid until the next call.
  QELStatus GetBDT(int e, const uint8_t **blk, uint32_t *used);
  QELStatus ReadBDT(SeqScratch::BDT &b, uint32_t offset, uint32_t used);
  // Writes used bytes of img and zeros as the block at position pos of the body.
  QELStatus WriteBlock(uint32_t pos, const uint8_t *img, uint32_t used);
  // The entries of a block into out (S().m_pEnts or as large): 0, 202 when damaged or out of
  // order.
  QELStatus ParseBlock(const uint8_t *blk, uint32_t used, SeqEnt *out, int *n) const;

  // ---- routing and scanning over the view
  // The run head of the last element whose prefix <= the key's; -1 before element 0.
  int BlkCode(const uint8_t *key, int len) const;
  // Position of an entry: block and byte.
  struct Pos {
    int m_nBlk = -1;
    uint32_t m_nAt = 0;
  };
  // The first entry >= key, scanning from BlkCode (block 0 when none): 0 with *found set,
  // 0 with at->m_nBlk = -1 past the last entry, or a read status.
  QELStatus SeqFind(const uint8_t *key, int len, Pos *at, SeqEnt *ent, bool *equal);
  QELStatus FindFirstKey(Pos *at, SeqEnt *ent);  // 212 in an empty store
  QELStatus FindNextKey(Pos *at, SeqEnt *ent);   // 212 past the end
  QELStatus FindPrevKey(Pos *at, SeqEnt *ent);   // 212 before the start
  QELStatus FirstKeyFrom(int b, Pos *at, SeqEnt *ent);  // first entry of block b or later; 212 when none
  // Whether a stored key is longer than key and begins with it: 211 when one is, 0 when
  // none is, or a read status.
  QELStatus ProbeLongerKey(const uint8_t *key, int len);
  QELStatus EntryAt(const Pos &at, SeqEnt *ent);
  // The last key before block e (copied to key, at least 256 bytes); *len 0 when none.
  QELStatus LastKeyBefore(int e, uint8_t *key, int *len);
  // The last block of the run from head r whose first key is below the key (or not above
  // it, with orEqual); r when there is none. Empty blocks are passed over; the members are
  // searched by halves, since their first keys ascend.
  QELStatus RunSeek(int r, const uint8_t *key, int len, bool orEqual, int *out);
  // The block an insertion of key goes to: the last run member from r whose first key is
  // not above the key.
  QELStatus TargetBlk(int r, const uint8_t *key, int len, int *t) { return RunSeek(r, key, len, true, t); }

  // ---- updates
  void TxnBegin();
  void TxnAbort();
  // Makes block e's image of the update (a copy of the block when it has none).
  QELStatus LoadImage(int e, uint8_t **img);
  uint8_t *NewImage() const;
  // Inserts an element (with its image, taken over) at slot at; the full status when the
  // list has no slot left.
  QELStatus InsertSlot(int at, const QDIndexElement &el, uint8_t *img);
  void RemoveSlot(int at);
  // Replaces block t by the blocks of a layout: pieces p[bounds[i] .. bounds[i+1]) for
  // block i of n. Block 0 stays element t (its start key kept); the others follow it with
  // start keys that keep I2 and I3. Pieces may point into t's image.
  QELStatus ApplyLayout(int t, const SeqPiece *p, const int *bounds, int n);
  // Places an entry into block t's image before the first greater key (an equal key is
  // replaced) and updates t's counts: 0, 46 when the block overflows, 202 damaged.
  QELStatus PutEntry(int t, const uint8_t *key, int len, const uint8_t *data, int dataLen);
  // Removes the entry at byte pos of block e's image and updates its counts.
  QELStatus RemoveEntry(int e, uint32_t pos);
  // Writes the update to the file (protocol above) and makes it the committed state; the
  // header's counters are written last and their status returned. regInc raises the
  // registration counter.
  QELStatus TxnCommit(int regInc);
  // Writes list index to the file with the ordering of the protocol; given the list on
  // file (old), only the elements that differ from it.
  // Past creation, through the index log with header (when given) as the new header.
  QELStatus WriteList(int index, const QDIndexElement *elems, int used,
                      const QDIndexElement *old = nullptr, int oldUsed = 0,
                      const QDicHeader *header = nullptr);
  QELStatus LogList(int index, const QDIndexElement *elems, int used, const QDIndexElement *old, int oldUsed,
                    const QDicHeader *header);
  // Replays a pending log record (an update cut short).
  QELStatus FinishPending();
  // Writes the header image (counters summed by SumCounts) at file offset 0.
  QELStatus WriteHeader();
  QELStatus WriteHeaderImage(const QDicHeader &h);
  virtual void SumCounts() = 0;
  uint32_t SumKeys(int index) const;
  uint32_t SumRecs(int index) const;
  QELStatus Sync();

  // ---- free block positions
  int AllocBlock();
  void MarkBlock(uint32_t pos, bool used);
  bool GrowMap(uint32_t positions);

  QDicHeader *m_pHeader;
  uint32_t m_nBlockSize = 0;
  uint32_t m_nBodyStart = 0;     // in the region
  uint32_t m_nBodyEnd = 0;       // in the region
  uint32_t m_nDiskBodyEnd = 0;   // body end as the header on file says
  uint32_t m_nRegionMax = 0;     // largest region end the window allows
  int m_nLists = 1;
  SeqList m_aList[2];
  QELStatus m_nFullStatus = QS_BufferTooSmall;  // status of a full list
  bool m_bCreating = false;
  bool m_bTxn = false;
  uint16_t m_nIdxOffset = 16;    // element-array offset of the index header
  uint8_t *m_pGap = nullptr;     // index-header bytes 12 .. offset, kept as read
  mutable SeqScratch m_Own;  // the store's scratch (see S())
  // Changes with every block written (WriteBlock), unique over the stores: a thread's
  // scratch holding blocks of another generation reads them again.
  uint64_t m_nGeneration;
  // Free-block map over the positions of the body.
  uint8_t *m_pMap = nullptr;
  uint32_t m_nMapCap = 0;
  uint32_t m_nPositions = 0;  // positions below the body end
  // Positions taken by the update in progress, released when it fails.
  int32_t *m_pTaken = nullptr;
  int m_nTaken = 0;
  int m_nTakenCap = 0;
  // Scratch of updates.
  uint8_t *m_pIndexImg = nullptr;  // image of the index area
  QIdxLog m_Log;          // record of an update still to be replayed (when loaded)
  uint32_t m_nCheck = 0;  // index check value on file
};

#endif
