// Flat index of a read-only trie: one native double array over every key of every block,
// built once from the blocks, so that a search is one walk from one root instead of a
// block look-up and a walk per block. The record areas are not copied: each key keeps
// where its areas lie (in the file's mapping), one per stored copy, in block order.
//
// Cells: child of s for key byte b is t = base[s] + b + 1 when check[t] & kIndex == s.
// A node where a key ends has kEnd in its check. When no longer key goes through it
// (a leaf, kLeaf) its base is that key's value; otherwise the value is in the end cell
// base[s] (code 0, whose check is s). A value v is kept as ~v, so that a look-up reads no
// table of its own: a key stored once with a short area near the file's start has
// v = the area's offset | its length << 23; one with another area has v = kLong | the file
// offset of the area's length (the area follows it, as in the block's TAIL); a key stored
// several times has v = kMulti | its first entry in a list of areas.
// Free cells have check -1 (no node's index); the root is cell 0. Every base leaves 257
// cells after it in the array, so a walk needs no bound test.
//
// Not thread-safe while building; a built index is only read.
#ifndef QELTRIEFLAT_H
#define QELTRIEFLAT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QELStatus.h"

class QTrieFlat {
 public:
  // The areas added lie in [base, base + size) (the file's mapping).
  QTrieFlat(const uint8_t *base, size_t size) : m_pBase(base), m_nSize(size) {}
  // Keys in ascending order (a key before its extensions), once per stored copy; a copy
  // of the key just added adds an area to it. False when the order is broken.
  bool Add(const uint8_t *key, int len, const uint8_t *area, int areaLen);
  // Room for about this many keys (a hint: the keys added may be more or fewer).
  void Reserve(size_t keys);
  // Builds the array from the keys added; false when it cannot (memory).
  bool Finish();
  size_t Bytes() const { return m_aUnit.capacity() * sizeof(Unit) + m_aArea.capacity() * sizeof(Area); }

  // The key's first area.
  bool Find(const uint8_t *key, int len, const uint8_t **area, int *areaLen) const {
    const Unit *u = m_aUnit.data();
    uint32_t s = 0;
    Unit c = u[0];
    for (int i = 0; i < len; ++i) {
      if (c.check & kLeaf) return false;
      const uint32_t t = static_cast<uint32_t>(c.base) + key[i] + 1;
      const Unit n = u[t];
      if ((n.check & kIndex) != s) return false;
      s = t;
      c = n;
    }
    if (!(c.check & kEnd)) return false;
    Value(u, c, area, areaLen);
    return true;
  }
  // sink(keyLength, area, areaLength) for every stored prefix of key, shortest first, each
  // of its areas in block order; a non-zero answer of sink ends the walk with it. *found
  // is set when sink was called.
  template <class Sink>
  QELStatus Prefix(const uint8_t *key, int len, Sink &sink, bool *found) const {
    const Unit *u = m_aUnit.data();
    uint32_t s = 0;
    Unit c = u[0];
    for (int i = 0; i < len; ++i) {
      if (c.check & kLeaf) break;
      const uint32_t t = static_cast<uint32_t>(c.base) + key[i] + 1;
      const Unit n = u[t];
      if ((n.check & kIndex) != s) break;
      s = t;
      c = n;
      if (!(c.check & kEnd)) continue;
      *found = true;
      const uint32_t v = ~static_cast<uint32_t>(c.check & kLeaf ? c.base : u[c.base].base);
      if (!(v & kMulti)) {
        const uint8_t *area;
        int areaLen;
        Single(v, &area, &areaLen);
        if (QELStatus st = sink(i + 1, area, areaLen)) return st;
        continue;
      }
      for (const Area *a = &m_aArea[v & ~kMulti];; ++a) {
        if (QELStatus st = sink(i + 1, m_pBase + a->off, static_cast<int>(a->len >> 1))) return st;
        if (a->len & 1) break;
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
  void Single(uint32_t v, const uint8_t **area, int *areaLen) const {
    if (v & kLong) {
      Direct(v & ~kLong, area, areaLen);
      return;
    }
    *area = m_pBase + (v & (kNear - 1));
    *areaLen = static_cast<int>(v >> 23);
  }
  struct Unit;
  // The first area of the key ending at node c.
  void Value(const Unit *u, const Unit &c, const uint8_t **area, int *areaLen) const {
    const uint32_t v = ~static_cast<uint32_t>(c.check & kLeaf ? c.base : u[c.base].base);
    if (v & kMulti) {
      const Area &a = m_aArea[v & ~kMulti];
      *area = m_pBase + a.off;
      *areaLen = static_cast<int>(a.len >> 1);
    } else {
      Single(v, area, areaLen);
    }
  }
  // The area whose length (SetV16) starts at offset v, kept inside the file.
  void Direct(uint32_t v, const uint8_t **area, int *areaLen) const {
    const uint8_t *p = m_pBase + v;
    uint32_t n = p[0] & 0x7Fu;
    size_t at = 1;
    if (p[0] & 0x80) {  // the builder checked that a long length fits (at most 3 bytes)
      n = n << 7 | (p[1] & 0x7Fu);
      at = 2;
      if (p[1] & 0x80) {
        n = n << 7 | (p[2] & 0x7Fu);
        at = 3;
      }
    }
    const size_t room = m_nSize - v - at;  // the file may have changed since
    *area = p + at;
    *areaLen = static_cast<int>(n <= room ? n : room);
  }
  struct Unit {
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
  std::vector<Unit> m_aUnit;
  std::vector<Area> m_aArea;
  std::vector<Key> m_aKey;      // while building
  std::vector<uint8_t> m_aPool; // while building
  std::vector<uint64_t> m_aUsed; // while building: a bit per cell, set when used
  size_t m_nNextCheck = 1;
};

#endif
