// Double-array trie store: the body of the dictionaries whose keys have key code 7 (Yms
// reading codes) or 9 (UTF-8).
//
// Layout of the store's region (offsets from the region start, all big-endian):
//   0      index header: six u16 (element-array offset 16, element size 20, elements in
//          use, element slots, 0, 0)
//   16     index elements, 20 bytes each: start key (7 key bytes, zero-padded, and in byte 7
//          the number of blocks in a row before this one that it continues), block offset
//          from the body, and four counters: double-array bytes, TAIL bytes, keys, records.
//          The last element in use is the end element (start key eight 0xFF bytes); its
//          block offset is the first free block position.
//   body   blocks of the header's block size: cells (int16 base, int16 check), then the
//          TAIL, then zeros.
//
// One block is a small double array with its own TAIL:
//   cell 0        base = highest cell in use (hi), check = TAIL bytes in use
//   cell 1        the root: base >= 1, check 0
//   free cell     base 0, check 0 (every cell above hi is free)
//   inner state   base > 0: the child for label l is t = base + off(l), present when
//                 1 <= t <= hi and check[t] == parent
//   leaf          base = -(TAIL offset of the key's rest), check = parent
// Labels are the key bytes and the end label 1; off(l) = l for key code 7, l ^ 0xFF for 9.
// Key bytes lie in 2..190 (code 7) or 2..254 (code 9). A key's path takes its distinguishing
// bytes in cells and the rest in the TAIL entry of its leaf: the rest after the byte that
// led there, the end label, SetV16 of the record-area length, the record area.
// TAIL offset 0 is never used. 4 * (hi + 1) + TAIL bytes never exceed the block size, and
// the element's first two counters are those two sizes.
//
// Across blocks:
//   - keys ascend in index order (unsigned bytes, a key before its extensions);
//   - every key lies in the block that BlkCode gives for it or in a block that continues it
//     (byte 7 of the start key non-zero), where BlkCode is the last element whose 7-byte
//     start key is <= the key's first 7 bytes, stepped back over continuing elements;
//   - a key whose record area was spread by the builder is stored once in each block of a
//     run, in consecutive blocks.
// In a main dictionary the one-byte keys live in the one-word table instead (qelowt.h).
//
// Reading is checked: the index at open, each block's cell 0 and root when it is loaded,
// and every child index against hi and every TAIL entry against the TAIL in use, so a
// damaged block answers QS_BadDictionary instead of reading outside it.
//
// Searches read a block once from the file and keep it (its cells and TAIL as on file), so
// that look-ups do no file access once the blocks they need were read; updates work on the
// three block buffers and replace the kept copy of every block they write. A trie opened
// read-only (with no update to replay) maps its whole file instead and serves each block in
// place, checked as a read block is when it is first used; the memory is then the file's
// pages, shared with every process that reads the same file.
//
// Searches may run on several threads at once: each keeps its block view and walk position
// itself, and blocks are read into their resident copies (and the flat index built) under
// the trie's lock. Updates run alone: no search runs on the trie while one does.
//
// Updates of an opened trie are crash-safe: each one (an insertion, a split, the deletion
// from one block, a compaction) is a single index-log record (qelseqlog.h) holding the new
// header, the block images and the index writes. The record is written past the body end
// and synced before anything it names is touched; then the header and the blocks are
// written, synced, and the index with its check value last. A crash or a failed or torn
// write anywhere leaves the old trie or a record that the next open replays, so every key
// stored before the update stays findable. Between the index header and the elements
// (region offset 12) the index carries its check value; readers of the format skip it.
//
// Index trailer: the builder writes the flat index of the finished trie (qeltrieflat.h)
// past the header's body end, outside every area the header names, so that a read-only
// trie maps it instead of building it; readers of the format never look there. Layout
// (big-endian, at the body end):
//   0   8  "QELTRIX4" (an older trailer, "QELTRIDX" with 8-byte cells, is never taken)
//   8   u32 trailer length L (header, cells and areas)
//   12  u32 CRC-32 (QIdxCrc) of bytes 16..63
//   16  u32 the index check value (region offset 12) of the trie it was made from
//   20  u32 CRC-32 of that trie's 12-byte index header and its elements in use
//   24  u32 keys, u32 records, u32 body start, u32 body end (the header's values)
//   40  u32 cells, u32 areas; 48..63 zero
//   64  the cells (4 bytes each), then the areas (8 bytes each, file offsets)
// A trailer is used only while all of its stamp (16..39) matches the trie: any update of
// the trie changes its check value or its elements, and before the first update of a
// session the trailer's magic is cleared on file, so a trailer that a failed update may
// have overwritten in part is never taken. A file without a trailer (made before it, or
// updated since) builds the flat index in memory at its first search instead.
#ifndef QELTRIE_H
#define QELTRIE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "QELStatus.h"
#include "qeldichdr.h"
#include "qelfile.h"
#include "qelmapfile.h"
#include "qelowt.h"
#include "qelseqlog.h"
#include "qeltrieflat.h"
#include "ZvLog.h"

class OneWordTable;
class QRecList;
class QRuiList;

inline constexpr int QTRIE_END = 1;           // the end label
inline constexpr int QTRIE_BODY = 0x1A000;     // body offset of a trie under construction
inline constexpr int QTRIE_MAXKEY = 255;       // longest key the store handles (header byte 130)
inline constexpr int QTRIE_MAXBLOCKS = 256;    // blocks one common-prefix search visits at most

// One TAIL entry as read from a block.
struct QTrieEntry {
  const uint8_t *m_pRest = nullptr;  // key rest (without the end label)
  int m_nRestLen = 0;
  const uint8_t *m_pArea = nullptr;  // record area
  int m_nAreaLen = 0;
  int m_nEnd = 0;                    // TAIL offset after the entry
};

// Position of an in-order walk of one block: the states on the path from the root and the
// labels taken; state[depth] is the leaf.
struct QTrieCursor {
  int m_nDepth = 0;
  int m_aState[QTRIE_MAXKEY + 2] = {};
  uint8_t m_aLabel[QTRIE_MAXKEY + 2] = {};
};

// One block's cells and TAIL in memory, and the operations on a single block. The cells
// stay big-endian as on file. The buffers are larger than a block so that an insertion
// may overflow in memory; whether the block still fits is asked with Fits().
class QTrieBlock {
 public:
  void Attach(uint8_t *da, int daCells, uint8_t *tail, int tailCap) {
    m_pDA = da;
    m_nDACap = daCells;
    m_pTail = tail;
    m_nTailCap = tailCap;
  }
  void SetCode(int keyCode, int keyMax) {
    m_nXor = keyCode == 9 ? 0xFF : 0;
    m_nHigh = keyCode == 9 ? 254 : 190;
    m_nKeyMax = keyMax;
  }
  // An empty block: cell 0 = (hi, 1), root base 1, everything else free.
  void InitEmpty(int hi);
  // Takes hi and the TAIL size from cell 0 and checks them against daBytes and tailBytes
  // (the element's counters) and the root: 0, or QS_BadDictionary.
  QELStatus Load(int daBytes, int tailBytes);
  // Frees every cell above hi (before the block is changed).
  void ClearAbove() {
    size_t from = static_cast<size_t>(DABytes());
    size_t all = static_cast<size_t>(m_nDACap) * 4;
    if (from < all) __builtin_memset(m_pDA + from, 0, all - from);
  }
  // Writes hi and the TAIL size back into cell 0.
  void StoreCell0() {
    SetBase(0, m_nHi);
    SetCheck(0, m_nTail);
  }
  int DABytes() const { return 4 * (m_nHi + 1); }
  bool Fits(int blockSize) const { return DABytes() + m_nTail <= blockSize; }
  // The block image: cells 0..hi, TAIL, zeros up to size (size >= DABytes() + TAIL).
  void Image(uint8_t *out, int size) const;

  int Base(int s) const { return static_cast<int16_t>(m_pDA[4 * s] << 8 | m_pDA[4 * s + 1]); }
  int Check(int s) const { return static_cast<int16_t>(m_pDA[4 * s + 2] << 8 | m_pDA[4 * s + 3]); }
  void SetBase(int s, int v) {
    m_pDA[4 * s] = static_cast<uint8_t>(v >> 8);
    m_pDA[4 * s + 1] = static_cast<uint8_t>(v);
  }
  void SetCheck(int s, int v) {
    m_pDA[4 * s + 2] = static_cast<uint8_t>(v >> 8);
    m_pDA[4 * s + 3] = static_cast<uint8_t>(v);
  }
  int Off(int label) const { return label ^ m_nXor; }
  bool IsKeyByte(int b) const { return b >= 2 && b <= m_nHigh; }
  // The child of inner state s for label, 0 when there is none.
  int Child(int s, int label) const {
    int base = Base(s);
    if (base <= 0) return 0;
    int t = base + Off(label);
    return t <= m_nHi && Check(t) == s ? t : 0;
  }
  bool IsLeaf(int t) const { return Base(t) < 0; }
  // The TAIL entry of leaf t: 0, or QS_BadDictionary when it does not lie in the TAIL.
  QELStatus Entry(int t, QTrieEntry *out) const;

  // The key's record area: 0, 212 (absent), 202.
  QELStatus Find(const uint8_t *key, int len, QTrieEntry *out) const;
  // Common-prefix walk. For every stored key that is a prefix of key, shortest first,
  // sink(keyLength, area, areaLength) is called; a non-zero answer of sink ends the walk
  // with it. When check is given, *check follows the answer rules of the prefix check
  // (0, 211, 45; unchanged when no test is met).
  template <class Sink>
  QELStatus Prefix(const uint8_t *key, int len, Sink &&sink, int *check) const;

  // In-order walk: 0 at a key, 212 past the end (or the start), 202 damaged.
  QELStatus First(QTrieCursor &c) const;
  QELStatus Last(QTrieCursor &c) const;
  QELStatus Next(QTrieCursor &c) const;
  QELStatus Prev(QTrieCursor &c) const;
  // Positions c at key: 0, 212 absent, 202.
  QELStatus Seek(const uint8_t *key, int len, QTrieCursor &c) const;
  // The key at c (at least QTRIE_MAXKEY + 1 bytes of room) and its entry.
  QELStatus KeyAt(const QTrieCursor &c, uint8_t *key, int *len, QTrieEntry *entry) const;

  // Stores key with exactly this record area. *added: 1 new key, 0 replaced; *oldRecs: the
  // records of a replaced area. 0; QS_BufferTooSmall when the buffers overflow (the block
  // must then be discarded); QS_BadDictionary; QS_Failed for a walk that leaves the cells.
  QELStatus Regist(const uint8_t *key, int len, const uint8_t *area, int areaLen, int *added,
                   int *oldRecs);
  // Removes key: 0 and *recs, or 1 when it is not stored.
  QELStatus Delete(const uint8_t *key, int len, int *recs);

  int m_nHi = 0;    // highest cell in use
  int m_nTail = 0;  // TAIL bytes in use

 private:
  template <bool Up>
  QELStatus Walk(QTrieCursor &c, int d, int from) const;
  int Labels(int s, uint8_t *out) const;
  int XCheck(const uint8_t *labels, int n) const;
  QELStatus Modify(int o, const uint8_t *labels, int n, int *s);
  QELStatus InsertBC(int s, const uint8_t *rest, int restLen, const uint8_t *area, int areaLen);
  QELStatus SetSuffix(int off, const uint8_t *rest, int restLen, const uint8_t *area, int areaLen);
  QELStatus InsertStr(int s, const uint8_t *rest, int restLen, const uint8_t *area, int areaLen,
                      int tailOff);
  QELStatus InsertTAIL(int t, const uint8_t *k, int kLen, const QTrieEntry &old, const uint8_t *area,
                       int areaLen);
  int Occupied(int t) const { return t > m_nHi ? 0 : Check(t) != 0 || t <= 1; }

  uint8_t *m_pDA = nullptr;
  int m_nDACap = 0;  // cells
  uint8_t *m_pTail = nullptr;
  int m_nTailCap = 0;
  int m_nXor = 0;
  int m_nHigh = 190;
  int m_nKeyMax = QTRIE_MAXKEY;
};

// The first 7 bytes of a start key (8 bytes) as a number that orders like the bytes.
inline uint64_t QTrieStart7(const uint8_t *key8) {
  uint64_t v;
  __builtin_memcpy(&v, key8, 8);
  return __builtin_bswap64(v) & ~uint64_t(0xFF);
}

// Equal bytes (short runs: no library call).
inline bool QTrieSame(const uint8_t *a, const uint8_t *b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The number of records in a record area (each a SetV16 length and its bytes); -1 when
// the area is not a sequence of whole records.
int QTrieRecCount(const uint8_t *area, int length);

class QTrieManager : public QBufferingObject {
 public:
  // Opens the trie of a dictionary on the region [regionStart, regionStart + regionSize).
  QTrieManager(QFStream &stream, QDicHeader *header, QDFixIndex *fixed, int regionStart,
               int regionSize);
  // An empty trie on a builder's body stream; a main dictionary's one-word table is made on
  // the second stream.
  QTrieManager(QFStream &body, QFStream &oneWord, QDicHeader *header);
  ~QTrieManager() override;
  QTrieManager(const QTrieManager &) = delete;
  QTrieManager &operator=(const QTrieManager &) = delete;

  // Searches: see the file comment of qeltrie.cpp. Each answers 1 for a key code other than
  // 7 and 9, 42 for a missing key (except FirstMatch) or list, 212 when nothing is found,
  // 202 for a damaged block, and passes read and list failures on.
  QELStatus TrieMatch(const uint8_t *key, int len, QRecList *list);
  QELStatus ExactMatch(const uint8_t *key, int len, QRecList *list);
  QELStatus ForwardMatch(const uint8_t *key, int len, QRecList *list);
  QELStatus FirstMatch(const uint8_t *key, int len, QRecList *list);
  QELStatus NextMatch(const uint8_t *key, int len, QRecList *list);
  QELStatus PrevMatch(const uint8_t *key, int len, QRecList *list);
  QELStatus NextWord(const uint8_t *key, int len, QRecList *list);
  QELStatus PrevWord(const uint8_t *key, int len, QRecList *list);
  // The key's record area to a synonym list (QRuiList::AddData(area, length)).
  template <class List = QRuiList>
  QELStatus RuiMatch(const uint8_t *key, int len, List *list) {
    if (!list) return QS_BadArgument;
    const uint8_t *area;
    int areaLen;
    QELStatus st = FindArea(key, len, &area, &areaLen);
    if (st) return st;
    return list->AddData(const_cast<uint8_t *>(area), static_cast<unsigned short>(areaLen));
  }
  // Copies the key's record area: *length holds the buffer's capacity on entry and the
  // area's length on return; 46 when the area does not fit.
  QELStatus GetRecData(const uint8_t *key, int len, uint8_t *buffer, int *length);
  // Common-prefix walk without a list: sink(keyLength, area, areaLength) for every stored
  // prefix of key in the order of TrieMatch. Answers as TrieMatch with a list.
  template <class Sink>
  QELStatus PrefixWalk(const uint8_t *key, int len, Sink &&sink);

  // Updates (opened trie only).
  QELStatus InsertKey(const uint8_t *key, int len, const uint8_t *records, int recordsLen);
  QELStatus DeleteKey(const uint8_t *key, int len);
  QELStatus SeparateBlk(int block);
  QELStatus CompactionBlk(int block);

  QELStatus WriteBCT(int block);
  QELStatus ReadBCT(int block);
  // The block as the current working block (one of the three buffers).
  QELStatus GetBCT(int block);
  // The block as the current block for reading: its resident copy, read and checked once.
  QELStatus Peek(int block) {
    if (block == m_nPeek && block >= 0) return QS_Success;
    if (m_pRes && block >= 0 && !IsEnd(block) && m_pRes[block].m_p) {
      Show(block);
      return QS_Success;
    }
    return PeekRead(block);
  }
  QELStatus WriteTable();
  uint32_t CalKeyCount() const;
  uint32_t CalWordCount() const;
  int BlkCode(const uint8_t *key, int len) const;
  // BlkCode among the elements lo..last; *raw (when given) receives the element found
  // before stepping back over continuing elements.
  int BlkCodeIn(const uint8_t *key, int len, int lo, int last, int *raw = nullptr) const;
  QELStatus SearchOWT(const uint8_t *key, QRecList *list);
  static int GetRecsCnt(const uint8_t *area, int length) { return QTrieRecCount(area, length); }
  QELStatus NewBCT();
  void DelBCT();
  void ZeroBCT(int daFrom, int tailFrom);
  void InitBCT();

  // Searches of a read-only mapped trie go through a flat index of all its keys (the
  // file's trailer, or else built at the first search when every block reads and checks
  // out) unless switched off here; answers are the same either way.
  void UseFlatIndex(bool on) {
    m_bFlatOn = on;
    if (!on) DropFlat();
  }
  bool HasFlatIndex() const { return m_nFlat > 0; }
  // The flat index in use is the file's trailer.
  bool HasStoredIndex() const { return m_nFlat > 0 && m_pFlat && !m_pFlat->Bytes(); }
  size_t FlatIndexBytes() const { return m_pFlat ? m_pFlat->Bytes() : 0; }
  // Builds the flat index of a trie opened read-only and writes it as the index trailer at
  // file position at of out: 0 (also when no index can be made: nothing is written), 1
  // for a trie that is not mapped, or a write status.
  QELStatus WriteIndexTrailer(QFStream &out, uint32_t at);

  int GetKeyCode() const { return m_nKeyCode; }
  int GetBlockSize() const { return m_nBlockSize; }
  int GetElementCount() const { return m_Index.m_nUsed1; }
  int GetElementSlots() const { return m_nSlots; }
  const QDIndexElement &GetElement(int i) const { return m_pElements[i]; }

 protected:
  struct Buffer {
    int m_nBlock = -1;
    uint8_t *m_pDA = nullptr;
    uint8_t *m_pTail = nullptr;
  };
  // A block as read: cells and TAIL as on file, checked when it was read.
  struct Resident {
    uint8_t *m_p = nullptr;
    int m_nDA = 0;
    int m_nTail = 0;
    bool m_bMapped = false;  // m_p points into the file's mapping (not owned)
  };
  // Position of a walk over the keys in block order.
  struct Run {
    int m_nBlock = -1;
    QTrieCursor m_Cursor;
    uint8_t m_aKey[QTRIE_MAXKEY + 2] = {};
    int m_nLen = 0;
    QTrieEntry m_Entry;  // valid until the next block is fetched
    QTrieBlock m_View;   // the block of m_nBlock as this walk reads it
  };

  QELStatus CheckKey(const uint8_t *key, int len) const;
  bool IsMainOWT(const uint8_t *key, int len) const { return m_pOWT && len == 1 && key; }
  void Attach(QTrieBlock &blk, const Buffer &buf) const {
    if (&blk == &m_Cur) m_nPeek = -1;
    blk.Attach(buf.m_pDA, m_nDACells, buf.m_pTail, m_nTailCap);
    blk.SetCode(m_nKeyCode, m_nKeyMax);
  }
  QELStatus AllocBuffer(Buffer &buf) const;
  static void FreeBuffer(Buffer &buf);
  void FreeAll() {
    for (Buffer &b : m_aBuf) b.m_nBlock = -1;
  }
  bool IsEnd(int e) const { return e < 0 || e >= m_Index.m_nUsed1 - 1; }
  bool Continues(int e) const { return !IsEnd(e) && m_pElements[e].m_aStartKey[7] != 0; }
  QELStatus WriteBlock(uint32_t offset, const QTrieBlock &blk);  // offset in the body
  QELStatus LoadInto(Buffer &buf, int block);
  // Reads, checks and keeps the block, then shows it as m_Cur.
  QELStatus PeekRead(int block);
  // m_Cur on the resident copy of block.
  void Show(int block) {
    const Resident &r = m_pRes[block];
    m_Cur.Attach(r.m_p, r.m_nDA / 4, r.m_p + r.m_nDA, r.m_nTail);
    m_Cur.SetCode(m_nKeyCode, m_nKeyMax);
    // A mapped block keeps the sizes checked when it was first used, whatever another
    // process writes to the file later.
    m_Cur.m_nHi = r.m_bMapped ? r.m_nDA / 4 - 1 : m_Cur.Base(0);
    m_Cur.m_nTail = r.m_bMapped ? r.m_nTail : m_Cur.Check(0);
    m_nPeek = block;
  }
  bool FlatReady() {
    int flat = m_nFlat.load(std::memory_order_acquire);
    if (flat == 0 && m_bFlatOn) {
      std::lock_guard<std::mutex> lock(m_ResLock);
      if (m_nFlat.load(std::memory_order_relaxed) == 0) UseStoredOrBuild();
      flat = m_nFlat.load(std::memory_order_relaxed);
    }
    return flat > 0;
  }
  void UseStoredOrBuild();
  // The flat index from the blocks: null when a block does not check out (or no memory).
  QTrieFlat *BuildFlat();
  // The file's trailer as the flat index: null when there is none or it does not match.
  QTrieFlat *StoredFlat() const;
  // Clears the trailer's magic on file before the first update (opened trie).
  QELStatus DropTrailer();
  // What a trailer must carry at offset 16 to be taken for this trie.
  static constexpr int kTrailerStamp = 6;
  void TrailerStamp(uint32_t *out) const;
  void DropFlat() {
    delete m_pFlat;
    m_pFlat = nullptr;
    m_nFlat = 0;
  }
  // The image of block in the mapping with its sizes, checked as a read block is.
  bool MappedBlock(int block, const uint8_t **p, int *da, int *tail) const;
  // Rebuilds the search index from the elements (opened trie).
  void Reindex();
  bool BlockSizes(const uint8_t *image, int *da, int *tail) const;
  // Replaces the resident copy of block by the block's new contents (or drops it).
  void Refresh(int block, const QTrieBlock *blk);
  void DropResident();
  QELStatus KeyOfRun(Run &r);
  // The same for a walk over m_Cur (updates).
  QELStatus KeyOfCur(Run &r) { return m_Cur.KeyAt(r.m_Cursor, r.m_aKey, &r.m_nLen, &r.m_Entry); }
  // out on the resident copy of block (read and checked once), for a search: no state of
  // the trie changes but the resident copy and the file position, under m_ResLock.
  QELStatus View(int block, QTrieBlock &out);
  // Reads, checks and keeps the block's resident copy unless it is kept already (lock held
  // by the caller).
  QELStatus LoadResident(int block);
  QELStatus WriteHeader();
  // Reads block bytes at a body offset (with a pending log record laid over them).
  QELStatus ReadBlockAt(uint32_t offset, uint8_t *buf);
  // One update of an opened trie through the index log: the n blocks (written at the body
  // offsets given), the element list and the header counters that follow from it. On
  // success the list and header in memory are the new ones.
  QELStatus Commit(const QDIndexElement *elems, int used, const uint32_t *offs, const QTrieBlock *const *blks,
                   int n);
  // Looks for an update cut short at open and makes its record pending.
  void Recover(QFStream &stream, uint32_t regionStart);
  void SumCounts();
  QELStatus FindArea(const uint8_t *key, int len, const uint8_t **area, int *areaLen);
  QELStatus AddOWT(const uint8_t *key, QRecList *list, bool ownKey, int *added);
  // Cross-block walk (opened trie: on into the next blocks; under construction: one block).
  QELStatus RunFirst(Run &r, int block);
  QELStatus RunNext(Run &r);
  QELStatus RunPrev(Run &r);
  QELStatus RunSeek(Run &r, const uint8_t *key, int len);
  // Ahead: the sink reads every area (QTrieFlat::Prefix).
  template <bool Ahead = false, class Sink>
  QELStatus PrefixCore(const uint8_t *key, int len, Sink &sink, int *check, bool *found);
  QELStatus AddTo(QRecList *list, bool ownKey, const uint8_t *key, int len, const uint8_t *area,
                  int areaLen);
  QELStatus Step(const uint8_t *key, int len, QRecList *list, bool forward, bool more);
  int TargetBlock(const uint8_t *key, int len, QELStatus *st);

  QDicHeader *m_pHeader;
  uint8_t m_nDicNo = 0;
  int m_nKeyCode = 0;
  int m_nKeyMax = 0;
  int m_nBlockSize = 0;
  int m_nDACells = 0;   // cells of a block buffer
  int m_nTailCap = 0;   // bytes of a TAIL buffer
  uint32_t m_nBody = 0; // body offset in the region
  QDIndexHeader m_Index;
  QDIndexElement *m_pElements = nullptr;
  int m_nSlots = 0;     // element slots that fit before the body
  Buffer m_aBuf[3];
  Resident *m_pRes = nullptr;  // one for each element slot (opened trie)
  mutable int m_nPeek = -1;    // the resident block m_Cur shows, -1 for none
  int m_nCur = -1;      // buffer of the current block
  QTrieBlock m_Cur;     // the current block
  OneWordTable *m_pOWT = nullptr;
  bool m_bOpened = false;
  uint8_t *m_pImage = nullptr;  // one block image for writing
  QDIndexElement *m_pWork = nullptr;  // element list of the update in progress
  QIdxLog m_Log;                // record of an update still to be replayed (when loaded)
  uint32_t m_nCheck = 0;        // index check value on file
  uint32_t m_nElemCrc = 0;      // CRC-32 of the index header and elements as opened
  bool m_bTrailer = false;      // an index trailer may lie at the body end (opened for update)
  // Search index of an opened trie, rebuilt whenever the elements change: each element's
  // 7-byte start key as a number, the element it steps back to over continuing elements,
  // and for each byte value the first element whose start key begins with it or a higher
  // byte. Null for a trie under construction, which searches the elements themselves.
  uint64_t *m_pKey7 = nullptr;
  int *m_pBack = nullptr;
  int m_aFirst[257] = {};
  // The whole file of a trie opened read-only (with no update to replay): blocks are
  // served from it in place, each checked once when first used.
  QMappedFile m_Map;
  QTrieFlat *m_pFlat = nullptr;
  std::atomic<int> m_nFlat{0};  // 1 built, -1 cannot be, 0 not tried
  // Guards the resident copies' loading, the stream's reads for it and the flat index's
  // making while searches run on several threads.
  std::mutex m_ResLock;
  bool m_bFlatOn = true;
};

// ---- templates

template <class Sink>
QELStatus QTrieBlock::Prefix(const uint8_t *key, int len, Sink &&sink, int *check) const {
  int s = 1;
  for (int k = 0; k < len; ++k) {
    if (!IsKeyByte(key[k])) return QS_Success;
    int t = Child(s, key[k]);
    if (!t) return QS_Success;
    if (IsLeaf(t)) {
      QTrieEntry e;
      if (Entry(t, &e)) return QS_BadDictionary;
      int left = len - k - 1;
      int n = e.m_nRestLen <= left ? e.m_nRestLen : left;
      bool same = QTrieSame(e.m_pRest, key + k + 1, n);
      if (same && e.m_nRestLen <= left) {
        if (check) *check = 0;
        return sink(k + 1 + e.m_nRestLen, e.m_pArea, e.m_nAreaLen);
      }
      if (check) *check = same ? QS_LongerKey : QS_NoData;
      return QS_Success;
    }
    s = t;
    int end = Child(s, QTRIE_END);
    if (end && IsLeaf(end)) {
      QTrieEntry e;
      if (Entry(end, &e) || e.m_nRestLen) return QS_BadDictionary;
      if (check) *check = 0;
      if (QELStatus st = sink(k + 1, e.m_pArea, e.m_nAreaLen)) return st;
    }
    if (check && k == len - 1) {
      for (int l = 2; l <= m_nHigh; ++l) {
        if (Child(s, l)) {
          *check = QS_LongerKey;
          break;
        }
      }
    }
  }
  return QS_Success;
}

template <bool Ahead, class Sink>
QELStatus QTrieManager::PrefixCore(const uint8_t *key, int len, Sink &sink, int *check, bool *found) {
  *found = false;
  int *want = check && *check != -1 ? check : nullptr;  // -1: no check answer wanted
  auto counting = [&](int k, const uint8_t *area, int areaLen) -> QELStatus {
    *found = true;
    return sink(k, area, areaLen);
  };
  if (m_pOWT) {
    const uint8_t *area;
    int areaLen;
    if (m_pOWT->GetEntry(key[0], &area, &areaLen)) {
      if (want) *want = 0;
      if (QELStatus st = counting(1, area, areaLen)) return st;
    }
  }
  if (!want && FlatReady()) {
    bool any = false;
    return m_pFlat->Prefix<Ahead>(key, len, counting, &any);
  }
  // Blocks in ascending order: for each prefix its block and the blocks that continue it.
  // The prefixes of 7 bytes and more all have the block of the 7-byte prefix.
  const int used = m_Index.m_nUsed1;
  const int lim = len < 7 ? len : 7;
  // The prefixes' blocks never decrease and end at the block of the longest one.
  int raw = 0;
  const int top = BlkCodeIn(key, lim, 0, used - 2, &raw);
  const int topRaw = raw;
  int last = -1, count = 0, from = 0;
  for (int i = 1; i <= lim && top >= 0; ++i) {
    int b = top;
    if (i < lim) {
      raw = from;
      b = BlkCodeIn(key, i, from, topRaw, &raw);
      if (raw > from) from = raw;
    }
    if (b <= last) continue;
    for (int e = b;; ++e) {
      QTrieBlock view;
      if (QELStatus st = View(e, view)) return st;
      if (QELStatus st = view.Prefix(key, len, counting, want)) return st;
      last = e;
      ++count;
      if (!Continues(e + 1)) break;
      if (count >= QTRIE_MAXBLOCKS) {
        ZvLog(ZvLogWarning, "QEL", "QTrieManager::TrieMatch(), blkcnt is overflow(1).");
        break;
      }
    }
    if (count > QTRIE_MAXBLOCKS - 1) {
      ZvLog(ZvLogWarning, "QEL", "QTrieManager::TrieMatch(), blkcnt is overflow(2).");
      break;
    }
    if (last + 1 >= used - 1 || b == top) break;
  }
  // Keys beyond the blocks walked: the next element's start key begins with the key.
  int next = last + 1;
  if (want && len <= 7 && !IsEnd(next) && QTrieSame(m_pElements[next].m_aStartKey, key, len)) *want = QS_LongerKey;
  return QS_Success;
}

template <class Sink>
QELStatus QTrieManager::PrefixWalk(const uint8_t *key, int len, Sink &&sink) {
  if (QELStatus st = CheckKey(key, len)) return st;
  int check = -1;
  bool found;
  if (QELStatus st = PrefixCore(key, len, sink, &check, &found)) return st;
  return found ? QS_Success : QS_NotFound;
}

#endif
