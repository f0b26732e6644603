// Flat index of a read-only trie: one double array over every key of every block, so that
// a search is one walk from one root instead of a block look-up and a walk per block. The
// record areas are not copied: each key keeps where its areas lie in the file, one per
// stored copy, in block order.
//
// The index is an image of two big-endian arrays, the same in memory and in a file:
//   cells  nCells x (u32 base, u32 check)
//   areas  nAreas x (u32 file offset, u32 length << 1 | 1 on a key's last area)
// Child of s for key byte b is t = base[s] + b + 1 when check[t] & kIndex == s. A node
// where a key ends has kEnd in its check. When no longer key goes through it (a leaf,
// kLeaf) its base is that key's value; otherwise the value is in the end cell base[s]
// (code 0, whose check is s). A value v is kept as ~v: a key stored once with a short area
// near the file's start has v = the area's offset | its length << 23; one with another
// area has v = kLong | the file offset of the area's length (the area follows it, as in
// the block's TAIL); a key stored several times has v = kMulti | its first entry in the
// areas. Free cells have check -1 (no node's index); the root is cell 0. The builder leaves
// 257 cells after every base.
//
// A built index (Finish) owns its image; an attached one (Attach) reads an image in place,
// such as one mapped from a file. Nothing of an attached image is trusted: every step of a
// walk is checked against the cells, every value against the areas and every area against
// the file, so a damaged image gives wrong areas at worst, never a read outside.
//
// Not thread-safe while building; a built or attached index is only read.
#ifndef QELTRIEFLAT_H
#define QELTRIEFLAT_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "QELStatus.h"

class QTrieFlat {
 public:
  // The areas lie in [base, base + size) (the file's mapping); values are offsets from base.
  QTrieFlat(const uint8_t *base, size_t size) : m_pBase(base), m_nSize(size) {}
  QTrieFlat(QTrieFlat &&) = default;
  QTrieFlat &operator=(QTrieFlat &&) = default;
  QTrieFlat(const QTrieFlat &) = delete;
  QTrieFlat &operator=(const QTrieFlat &) = delete;

  // ---- building
  // Keys in ascending order (a key before its extensions), once per stored copy; a copy
  // of the key just added adds an area to it. False when the order is broken.
  bool Add(const uint8_t *key, int len, const uint8_t *area, int areaLen);
  // Room for about this many keys (a hint: the keys added may be more or fewer).
  void Reserve(size_t keys);
  // Builds the image from the keys added; false when it cannot (memory, no key).
  bool Finish();

  // ---- the image
  static constexpr size_t kCellBytes = 8;
  static constexpr size_t kAreaBytes = 8;
  // Reads an image in place (cells and areas 4-byte aligned); false for no cells.
  bool Attach(const uint8_t *cells, uint32_t nCells, const uint8_t *areas, uint32_t nAreas);
  const uint8_t *Cells() const { return m_pCells; }
  uint32_t CellCount() const { return m_nCells; }
  const uint8_t *Areas() const { return m_pAreas; }
  uint32_t AreaCount() const { return m_nAreas; }
  // Memory the index owns (an attached image counts nothing).
  size_t Bytes() const { return m_aImage.capacity() + m_aUnit.capacity() * sizeof(Unit); }

  // ---- searches
  // The key's first area.
  bool Find(const uint8_t *key, int len, const uint8_t **area, int *areaLen) const {
    uint32_t s = 0, base, check;
    Cell(0, &base, &check);
    for (int i = 0; i < len; ++i) {
      if (check & kLeaf) return false;
      const uint32_t t = base + key[i] + 1u;
      uint32_t b, c;
      if (t >= m_nCells) return false;
      Cell(t, &b, &c);
      if ((c & kIndex) != s) return false;
      s = t;
      base = b;
      check = c;
    }
    if (!(check & kEnd)) return false;
    uint32_t v;
    if (!Value(base, check, &v)) return false;
    if (!(v & kMulti)) return Single(v, area, areaLen);
    const uint32_t at = v & ~kMulti;
    uint32_t off, l;
    return at < m_nAreas && AreaAt(at, &off, &l) && Span(off, l >> 1, area, areaLen);
  }
  // sink(keyLength, area, areaLength) for every stored prefix of key, shortest first, each
  // of its areas in block order; a non-zero answer of sink ends the walk with it. *found
  // is set when sink was called.
  template <class Sink>
  QELStatus Prefix(const uint8_t *key, int len, Sink &sink, bool *found) const {
    uint32_t s = 0, base, check;
    Cell(0, &base, &check);
    for (int i = 0; i < len; ++i) {
      if (check & kLeaf) break;
      const uint32_t t = base + key[i] + 1u;
      if (t >= m_nCells) break;
      uint32_t b, c;
      Cell(t, &b, &c);
      if ((c & kIndex) != s) break;
      s = t;
      base = b;
      check = c;
      if (!(check & kEnd)) continue;
      uint32_t v;
      if (!Value(base, check, &v)) continue;
      const uint8_t *area;
      int areaLen;
      if (!(v & kMulti)) {
        if (!Single(v, &area, &areaLen)) continue;
        *found = true;
        if (QELStatus st = sink(i + 1, area, areaLen)) return st;
        continue;
      }
      for (uint32_t a = v & ~kMulti; a < m_nAreas; ++a) {
        uint32_t off, l;
        AreaAt(a, &off, &l);
        if (Span(off, l >> 1, &area, &areaLen)) {
          *found = true;
          if (QELStatus st = sink(i + 1, area, areaLen)) return st;
        }
        if (l & 1) break;
      }
    }
    return QS_Success;
  }

 private:
  static constexpr uint32_t kIndex = 0x3FFFFFFF;  // check: the parent's index
  static constexpr uint32_t kEnd = 0x40000000;    // check: a key ends here
  static constexpr uint32_t kLeaf = 0x80000000;   // check: no children, base is the value
  static constexpr uint32_t kMulti = 0x40000000;
  static constexpr uint32_t kLong = 0x20000000;
  static constexpr uint32_t kNear = 1u << 23;  // inline offsets below it, lengths below 64

  // Two big-endian words as one number, the first in the high half.
  static uint64_t Load64(const uint8_t *p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  void Cell(uint32_t t, uint32_t *base, uint32_t *check) const {
    const uint64_t v = Load64(m_pCells + size_t(t) * kCellBytes);
    *base = static_cast<uint32_t>(v >> 32);
    *check = static_cast<uint32_t>(v);
  }
  bool AreaAt(uint32_t a, uint32_t *off, uint32_t *len) const {
    const uint64_t v = Load64(m_pAreas + size_t(a) * kAreaBytes);
    *off = static_cast<uint32_t>(v >> 32);
    *len = static_cast<uint32_t>(v);
    return true;
  }
  // The value of the key ending at the node (base, check).
  bool Value(uint32_t base, uint32_t check, uint32_t *v) const {
    if (!(check & kLeaf)) {
      if (base >= m_nCells) return false;
      uint32_t c;
      Cell(base, &base, &c);
    }
    *v = ~base;
    return true;
  }
  bool Span(uint32_t off, uint32_t len, const uint8_t **area, int *areaLen) const {
    if (off > m_nSize || len > m_nSize - off) return false;
    *area = m_pBase + off;
    *areaLen = static_cast<int>(len);
    return true;
  }
  bool Single(uint32_t v, const uint8_t **area, int *areaLen) const {
    if (v & kLong) return Direct(v & ~kLong, area, areaLen);
    return Span(v & (kNear - 1), v >> 23, area, areaLen);
  }
  // The area whose length (SetV16) starts at offset v of the file.
  bool Direct(uint32_t v, const uint8_t **area, int *areaLen) const {
    if (m_nSize < 3 || v > m_nSize - 3) return false;
    const uint8_t *p = m_pBase + v;
    uint32_t n = p[0] & 0x7Fu;
    uint32_t at = 1;
    if (p[0] & 0x80) {  // the builder took no length of more than 3 bytes
      n = n << 7 | (p[1] & 0x7Fu);
      at = 2;
      if (p[1] & 0x80) {
        n = n << 7 | (p[2] & 0x7Fu);
        at = 3;
      }
    }
    return Span(v + at, n, area, areaLen);
  }

  struct Unit {  // a cell while building, host order
    int32_t base;
    uint32_t check;
  };
  struct Area {
    uint32_t off;  // from the base
    uint32_t len;  // length << 1, | 1 on a key's last area
  };
  struct Key {
    uint32_t at;   // in m_aPool
    uint32_t len;
    uint32_t area; // first area
  };
  bool Place(const std::vector<int> &codes, int32_t *base);
  bool LengthBefore(const Area &a, uint32_t *v) const;
  bool Grow(size_t cells);
  void Use(size_t cell) { m_aUsed[cell >> 6] |= uint64_t(1) << (cell & 63); }
  bool Used(size_t cell) const { return m_aUsed[cell >> 6] >> (cell & 63) & 1; }
  // The first free cell at or after cell (cells past the array are free).
  size_t NextFree(size_t cell) const;

  const uint8_t *m_pBase;
  size_t m_nSize;
  const uint8_t *m_pCells = nullptr;
  uint32_t m_nCells = 0;
  const uint8_t *m_pAreas = nullptr;
  uint32_t m_nAreas = 0;
  std::vector<uint8_t> m_aImage;  // a built index's cells and areas
  std::vector<Unit> m_aUnit;      // while building
  std::vector<Area> m_aArea;      // while building
  std::vector<Key> m_aKey;        // while building
  std::vector<uint8_t> m_aPool;   // while building
  std::vector<uint64_t> m_aUsed;  // while building: a bit per cell, set when used
  size_t m_nNextCheck = 1;
};

#endif
