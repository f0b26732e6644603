// Blocks of the postal dictionary: the double-array trie that holds each of the three key
// spaces (notation, reading, postal code) one block at a time, and the district block
// that holds address records by address code.
//
// Trie block (B bytes, at most 16,384): 4-byte cells, each a 16-bit base and a 16-bit check.
//   cell 0   N (the highest cell index) and U (TAIL bytes in use)
//   cell 1   the root; cells 1..N follow; the TAIL begins at 4(N + 1)
//   invariant  4(N + 1) + U <= B
// From state s the label c leads to t = base(s) + c when 1 <= t <= N and check(t) = s. Every
// key is stored followed by the end mark, the labels 0 and 1; the state reached by the end
// mark is a leaf: its base has bit 15 set and 0x10000 - base is the offset of its entry in
// the TAIL. An entry is a 16-bit length L and L bytes of records, each a one-byte length r
// and r bytes. Offset 0 of the TAIL is never an entry (its base would lack bit 15): a new
// block starts its TAIL with two reserved bytes. A state without children has base 0.
//
// District block: bytes 2-3 the byte length T of the entry table, bytes 4-5 the byte length
// D of the record area; the table at 8 holds T / 10 entries of an 8-byte address code and a
// 16-bit offset into the record area, sorted by code; the records at 8 + T are each a 16-bit
// length and that many bytes. Invariant: 8 + T + D <= B.
//
// Every number read from a block is checked against the block before it is used; a block
// that breaks an invariant answers 512 and is skipped by the look-up.
#ifndef QELPOSTTRIE_H
#define QELPOSTTRIE_H

#include <cstddef>
#include <cstdint>

#include "qelpostfile.h"

enum : int { kRefMaxHits = 8, kRefKeyRoom = 68 };

// Hits of one block: at most eight.
struct QelReferenceTray {
  struct Hit {
    uint8_t key[kRefKeyRoom];
    uint16_t keyLen;
    uint16_t offset;  // in the block, of the hit's first record byte
    uint16_t length;  // total length of the hit's records
  };
  Hit hits[kRefMaxHits];
  int count = 0;
};

// Look-up modes.
enum : int { kRefExact = 1, kRefPrefix = 2, kRefPrev = 3, kRefNext = 4 };

// Bounds of the keys a trie block answers: every key its search can reach sorts between
// lo and hi (bytes unsigned, a prefix before its extensions). lo is cut at kBoundLen bytes
// (still a bound); hi, when cut, stands for every key that begins with it (open).
enum : int { kBoundLen = 24 };
struct QelKeyBounds {
  uint8_t lo[kBoundLen];
  uint8_t hi[kBoundLen];
  uint8_t loLen = 0;
  uint8_t hiLen = 0;
  bool hiOpen = true;
  bool known = false;

  // Whether some prefix of key (the empty one to the whole key) lies within the bounds.
  bool MayHoldPrefixOf(const uint8_t *key, int len) const;
};

class QelTrieManager : public virtual StatusObject {
 public:
  explicit QelTrieManager(int code, uint32_t capacity = kPostMaxBlock);
  ~QelTrieManager() override = default;

  // Key-code parameters: 1 two-byte characters, 2 Yms readings, 4, 6 Shift_JIS notations,
  // 12 postal codes (digit - 46). Other codes give a store with no labels.
  uint32_t CodeSet(int code);
  int Code() const { return m_nCode; }
  int MaxKey() const { return m_nMaxKey; }
  int MaxLabel() const { return m_nMaxLabel; }

  // Takes a block of size bytes to search or build in (not owned); 512 when its cell and
  // TAIL sizes exceed it.
  uint32_t SetBCT(uint8_t *block, size_t size);
  // An empty trie in block: root only, TAIL with its two reserved bytes.
  static void InitBlock(uint8_t *block, size_t size);

  // Search (mode 1 exact, 2 every stored key that is a prefix of key).
  uint32_t Reference(const uint8_t *key, int len, QelReferenceTray *tray, int mode);
  // The leaf under the end mark of state, or 0.
  int CheckSeparate(int state) const {
    if (!m_pBlock || state < 1 || static_cast<uint32_t>(state) > m_nN) return 0;
    uint32_t s = static_cast<uint32_t>(state), t0, t1;
    if (IsLeafBase(Base(s)) || !Child(s, 0, &t0) || IsLeafBase(Base(t0)) || !Child(t0, 1, &t1)) return 0;
    return IsLeafBase(Base(t1)) ? static_cast<int>(t1) : 0;
  }
  // Bounds of the keys Reference can find in the block (a damaged block gives looser ones).
  void KeyBounds(QelKeyBounds *out) const;
  // Records leaf's entry as a hit for key[0..keyLen); 515 on a ninth hit, 512 for an entry
  // that does not lie inside the TAIL.
  uint32_t Preserve(QelReferenceTray *tray, const uint8_t *key, int keyLen, int leaf);

  // Building.
  uint32_t Registration(const uint8_t *key, int len, const uint8_t *record, int rlen);
  uint32_t Deletion(const uint8_t *key, int len);
  virtual uint32_t UpdateTail(int leaf, const uint8_t *record, int rlen);
  // Up to eight keys after (mode 4) or before (mode 3) key in label order, nearest first.
  uint32_t SeqSearch(const uint8_t *key, int len, QelReferenceTray *tray, int mode);
  // Copies len TAIL bytes from offset (relative to the TAIL); 512 when dst is too small.
  uint32_t GetRecord(uint8_t *dst, int dstLen, int offset, int len);

  uint32_t Cells() const { return m_nN; }
  uint32_t TailUsed() const { return m_nU; }

 private:
  uint16_t Base(uint32_t s) const { return static_cast<uint16_t>(m_pBlock[4 * s] << 8 | m_pBlock[4 * s + 1]); }
  uint16_t Check(uint32_t s) const { return static_cast<uint16_t>(m_pBlock[4 * s + 2] << 8 | m_pBlock[4 * s + 3]); }
  void SetCell(uint32_t s, uint16_t base, uint16_t check);
  void FindFirstFree();
  bool IsLeafBase(uint16_t base) const { return base & 0x8000; }
  bool IsFree(uint32_t t) const;
  bool Child(uint32_t s, int c, uint32_t *t) const {
    uint32_t x = static_cast<uint32_t>(Base(s)) + static_cast<uint32_t>(c);
    if (x < 1 || x > m_nN || Check(x) != s) return false;
    *t = x;
    return true;
  }
  bool IsEndMark(const uint8_t *key, int len, int i) const;
  bool ValidKey(const uint8_t *key, int len) const;
  uint32_t Room() const;
  uint32_t Grow(uint32_t n);
  void Commit();
  int CountArk(uint32_t s) const;
  int Arcs(uint32_t s, uint8_t *labels) const;
  int32_t NewBase(const uint8_t *labels, int n);
  uint32_t Modify(uint32_t s, int32_t newBase, uint32_t *track);
  uint32_t InsertBC(uint32_t s, const uint8_t *labels, int n, uint32_t *leaf);
  uint32_t InsertRecord(int leaf, const uint8_t *record, int rlen);
  bool Trace(const uint8_t *key, int len, uint32_t *leaf) const;
  int Enumerate(uint32_t s, uint8_t *path, int depth, uint8_t (*keys)[kRefKeyRoom], uint16_t *lens,
                uint32_t *leaves, int max, int n) const;

  int m_nCode = 0;
  int m_nMaxLabel = 0;
  int m_nMaxKey = 0;
  bool m_bEvenOnly = false;
  uint32_t m_nCapacity;
  uint8_t *m_pBlock = nullptr;
  size_t m_nSize = 0;
  uint32_t m_nN = 0;  // highest cell
  uint32_t m_nU = 0;  // TAIL bytes in use
  uint32_t m_nFirstFree = 2;  // lowest free cell, kept while building
  bool m_bFreeKnown = false;
};

class QelDistrictManager : public virtual StatusObject {
 public:
  explicit QelDistrictManager(uint32_t capacity = kPostMaxBlock) : m_nCapacity(capacity) {}
  ~QelDistrictManager() override = default;

  // 1 for no block, 512 when the table and records do not fit the block.
  uint32_t SetTOR(const uint8_t *block, size_t size);
  // The record of code (8 bytes) as the one hit, or 514.
  uint32_t SearchMatch(const uint8_t *code, QelReferenceTray *tray);
  uint32_t Preserve(QelReferenceTray *tray, const uint8_t *code, uint16_t offset, uint16_t length);

 private:
  uint32_t m_nCapacity;
  const uint8_t *m_pBlock = nullptr;
  uint32_t m_nT = 0;
  uint32_t m_nD = 0;
};

#endif
