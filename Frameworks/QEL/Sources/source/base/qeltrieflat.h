// Flat index of a read-only trie: one double array over every key of every block, so that
// a search is one walk from one root instead of a block look-up and a walk per block. The
// record areas are not copied: each key keeps where its areas lie in the file, one per
// stored copy, in block order.
//
// The index is an image of two big-endian arrays, the same in memory and in a file:
//   units  nCells x u32
//   areas  nAreas x (u32 file offset, u32 length << 1 | 1 on a key's last area)
// A node's unit: bit 31 clear, bits 0-7 the label that leads to it (key byte + 1), bit 8
// set when a key ends there, bits 10-30 the offset of its base (shifted left by 8 when bit
// 9 is set): base[s] = s ^ offset. Child of s for key byte b is t = base[s] + b + 1 when
// unit t has label b + 1; no two nodes share a base, so the label alone tells a child from
// another node's. The value of a key ending at s is the unit base[s] (label 0): bit 31
// set, the value in bits 0-30. A value v is: the area's offset | its length << 23 for a key stored once with a short
// area near the file's start; kLong | the file offset of the area's length (the area
// follows it, as in the block's TAIL) for one with another area; kMulti | its first
// entry in the areas for a key stored several times. Free units are 0; the root is unit 0.
// Key byte 255 has no label: keys that hold it are not indexed.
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
  static constexpr size_t kCellBytes = 4;
  static constexpr size_t kAreaBytes = 8;
  // Reads an image in place (cells and areas 4-byte aligned); false for no cells.
  bool Attach(const uint8_t *cells, uint32_t nCells, const uint8_t *areas, uint32_t nAreas);
  const uint8_t *Cells() const { return m_pCells; }
  uint32_t CellCount() const { return m_nCells; }
  const uint8_t *Areas() const { return m_pAreas; }
  uint32_t AreaCount() const { return m_nAreas; }
  // Memory the index owns (an attached image counts nothing).
  size_t Bytes() const { return m_aImage.capacity() + m_aUnit.capacity() * sizeof(uint32_t); }

  // ---- searches
  // The key's first area.
  bool Find(const uint8_t *key, int len, const uint8_t **area, int *areaLen) const {
    uint32_t s = 0, u = UnitAt(0);
    for (int i = 0; i < len; ++i) {
      const uint32_t c = key[i] + 1u, t = BaseOf(s, u) + c;
      if (t >= m_nCells) return false;
      u = UnitAt(t);
      if ((u & (kValue | kLabel)) != c) return false;
      s = t;
    }
    uint32_t v;
    if (!(u & kHasEnd) || !Value(BaseOf(s, u), &v)) return false;
    if (!(v & kMulti)) return Single(v, area, areaLen);
    const uint32_t at = v & ~kMulti;
    uint32_t off, l;
    return at < m_nAreas && AreaAt(at, &off, &l) && Span(off, l >> 1, area, areaLen);
  }
  // sink(keyLength, area, areaLength) for every stored prefix of key, shortest first, each
  // of its areas in block order; a non-zero answer of sink ends the walk with it. *found
  // is set when sink was called.
  // Ahead, for a sink that reads every area (a record list): the walk goes first, asking
  // for every area it finds to be fetched, and the sink then takes the areas, so that
  // their reads overlap instead of each waiting on the one before.
  template <bool Ahead = false, class Sink>
  QELStatus Prefix(const uint8_t *key, int len, Sink &sink, bool *found) const {
    struct Hit {
      int len;
      uint32_t v;
    };
    Hit hits[Ahead ? kHitBatch : 1];
    int n = 0;
    uint32_t base = BaseOf(0, UnitAt(0));
    for (int i = 0; i < len; ++i) {
      const uint32_t c = key[i] + 1u, t = base + c;
      if (t >= m_nCells) break;
      const uint32_t u = UnitAt(t);
      if ((u & (kValue | kLabel)) != c) break;
      base = BaseOf(t, u);
      uint32_t v;
      if (!(u & kHasEnd) || !Value(base, &v)) continue;
      if constexpr (!Ahead) {
        if (QELStatus st = Take(i + 1, v, sink, found)) return st;
      } else {
        Fetch(v);
        hits[n++] = {i + 1, v};
        if (n < kHitBatch) continue;
        for (int h = 0; h < n; ++h)
          if (QELStatus st = Take(hits[h].len, hits[h].v, sink, found)) return st;
        n = 0;
      }
    }
    for (int h = 0; h < n; ++h)
      if (QELStatus st = Take(hits[h].len, hits[h].v, sink, found)) return st;
    return QS_Success;
  }

 private:
  static constexpr uint32_t kLabel = 0xFF;          // node: the label that leads to it
  static constexpr uint32_t kHasEnd = 1u << 8;      // node: a key ends here
  static constexpr uint32_t kWide = 1u << 9;        // node: the offset counts 256 cells
  static constexpr uint32_t kValue = 0x80000000;    // a value unit
  static constexpr uint32_t kOffField = 1u << 21;   // offsets below it are kept as they are
  static constexpr uint32_t kMulti = 0x40000000;
  static constexpr uint32_t kLong = 0x20000000;
  static constexpr uint32_t kNear = 1u << 23;  // inline offsets below it, lengths below 64

  static uint32_t BaseOf(uint32_t s, uint32_t u) { return s ^ (u >> 10 & (kOffField - 1)) << ((u & kWide) >> 6); }
  uint32_t UnitAt(uint32_t t) const {
    uint32_t v;
    __builtin_memcpy(&v, m_pCells + size_t(t) * kCellBytes, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
  }
  bool AreaAt(uint32_t a, uint32_t *off, uint32_t *len) const {
    uint64_t v;
    __builtin_memcpy(&v, m_pAreas + size_t(a) * kAreaBytes, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    *off = static_cast<uint32_t>(v >> 32);
    *len = static_cast<uint32_t>(v);
    return true;
  }
  // The value kept at unit base (a key's end).
  bool Value(uint32_t base, uint32_t *v) const {
    if (base >= m_nCells) return false;
    const uint32_t u = UnitAt(base);
    *v = u & ~kValue;
    return (u & kValue) != 0;
  }
  static constexpr int kHitBatch = 32;
  // Asks for the first bytes of value v's area (its length, or its entry in the areas) to
  // be fetched.
  void Fetch(uint32_t v) const {
    if (v & kMulti) {
      if ((v & ~kMulti) < m_nAreas) __builtin_prefetch(m_pAreas + size_t(v & ~kMulti) * kAreaBytes);
      return;
    }
    const uint32_t off = v & kLong ? v & ~kLong : v & (kNear - 1);
    if (off < m_nSize) __builtin_prefetch(m_pBase + off);
  }
  // sink for each area of the key of length keyLen with value v.
  template <class Sink>
  QELStatus Take(int keyLen, uint32_t v, Sink &sink, bool *found) const {
    const uint8_t *area;
    int areaLen;
    if (!(v & kMulti)) {
      if (!Single(v, &area, &areaLen)) return QS_Success;
      *found = true;
      return sink(keyLen, area, areaLen);
    }
    for (uint32_t a = v & ~kMulti; a < m_nAreas; ++a) {
      uint32_t off, l;
      AreaAt(a, &off, &l);
      if (Span(off, l >> 1, &area, &areaLen)) {
        *found = true;
        if (QELStatus st = sink(keyLen, area, areaLen)) return st;
      }
      if (l & 1) break;
    }
    return QS_Success;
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

  struct Area {
    uint32_t off;  // from the base
    uint32_t len;  // length << 1, | 1 on a key's last area
  };
  struct Key {
    uint32_t at;   // in m_aPool
    uint32_t len;
    uint32_t area; // first area
  };
  bool Place(const std::vector<int> &codes, size_t s, uint32_t *base);
  bool Free(size_t b, size_t s, const std::vector<int> &codes) const;
  bool LengthBefore(const Area &a, uint32_t *v) const;
  bool Grow(size_t cells);
  void Use(size_t cell) { m_aUsed[cell >> 6] |= uint64_t(1) << (cell & 63); }
  bool Used(size_t cell) const { return m_aUsed[cell >> 6] >> (cell & 63) & 1; }
  bool BaseTaken(size_t b) const { return m_aBases[b >> 6] >> (b & 63) & 1; }
  // The first free cell at or after cell (cells past the array are free).
  size_t NextFree(size_t cell) const;

  const uint8_t *m_pBase;
  size_t m_nSize;
  const uint8_t *m_pCells = nullptr;
  uint32_t m_nCells = 0;
  const uint8_t *m_pAreas = nullptr;
  uint32_t m_nAreas = 0;
  std::vector<uint8_t> m_aImage;  // a built index's cells and areas
  std::vector<uint32_t> m_aUnit;  // while building, host order
  std::vector<Area> m_aArea;      // while building
  std::vector<Key> m_aKey;        // while building
  std::vector<uint8_t> m_aPool;   // while building
  std::vector<uint64_t> m_aUsed;  // while building: a bit per cell, set when used
  std::vector<uint64_t> m_aBases; // while building: a bit per cell, set when a node's base
  size_t m_nNextCheck = 1;
};

#endif
