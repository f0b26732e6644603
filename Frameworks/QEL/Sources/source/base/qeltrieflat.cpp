#include "qeltrieflat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "qelstr.h"

namespace {

constexpr size_t kPad = 257;    // cells every base has room for after it while building
constexpr size_t kNearby = 16;  // cells of a cache line

int CmpKey(const uint8_t *a, size_t alen, const uint8_t *b, size_t blen) {
  const size_t n = std::min(alen, blen);
  const int c = n ? std::memcmp(a, b, n) : 0;
  if (c) return c;
  return alen < blen ? -1 : alen > blen ? 1 : 0;
}

}  // namespace

bool QTrieFlat::Add(const uint8_t *key, int len, const uint8_t *area, int areaLen) {
  if (!key || len <= 0 || std::memchr(key, 0xFF, size_t(len)) || areaLen < 0 || areaLen > 0xFFFF || size_t(areaLen) > m_nSize || area < m_pBase ||
      size_t(area - m_pBase) > m_nSize - size_t(areaLen) || size_t(area - m_pBase) > UINT32_MAX)
    return false;
  const Area a{static_cast<uint32_t>(area - m_pBase), static_cast<uint32_t>(areaLen) << 1 | 1};
  try {
    if (!m_aKey.empty()) {
      const Key &k = m_aKey.back();
      const int c = CmpKey(m_aPool.data() + k.at, k.len, key, static_cast<size_t>(len));
      if (c > 0) return false;
      if (c == 0) {  // another copy of the same key
        m_aArea.back().len &= ~1u;
        m_aArea.push_back(a);
        return true;
      }
    }
    m_aKey.push_back({static_cast<uint32_t>(m_aPool.size()), static_cast<uint32_t>(len),
                      static_cast<uint32_t>(m_aArea.size())});
    m_aPool.insert(m_aPool.end(), key, key + len);
    m_aArea.push_back(a);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

void QTrieFlat::Reserve(size_t keys) {
  keys = std::min(keys, m_nSize / 2);  // every key takes bytes of the file
  try {
    m_aKey.reserve(keys);
    m_aArea.reserve(keys);
    m_aPool.reserve(keys * 8);
  } catch (const std::bad_alloc &) {
    // the vectors grow as keys come
  }
}

bool QTrieFlat::Grow(size_t cells) {
  if (cells <= m_aUnit.size()) return true;
  try {
    // Within the reserved room the array grows in steps, so that only what is used is touched.
    const size_t cap = m_aUnit.capacity();
    if (cells > cap) m_aUnit.reserve(std::max(cells, cap + cap / 2));
    m_aUnit.resize(std::min(m_aUnit.capacity(), std::max(cells, m_aUnit.size() + 65536)), 0);
    m_aUsed.resize((m_aUnit.size() + 63) / 64, 0);
    m_aBases.resize(m_aUsed.size(), 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

size_t QTrieFlat::NextFree(size_t cell) const {
  size_t w = cell >> 6;
  if (w >= m_aUsed.size()) return cell;
  uint64_t free = ~m_aUsed[w] & (~uint64_t(0) << (cell & 63));
  while (!free) {
    if (++w == m_aUsed.size()) return w << 6;
    free = ~m_aUsed[w];
  }
  return w << 6 | size_t(std::countr_zero(free));
}

// Base b takes the cells for codes (ascending; b + codes[0] already known free) as node s's
// base: a base of no other node, its offset from s one that a unit keeps, and the other
// cells free.
bool QTrieFlat::Free(size_t b, size_t s, const std::vector<int> &codes) const {
  const size_t off = b ^ s;
  if (BaseTaken(b) || (off >= kOffField && ((off & 0xFF) || off >> 8 >= kOffField))) return false;
  for (size_t i = 1; i < codes.size(); ++i)
    if (Used(b + size_t(codes[i]))) return false;
  return true;
}

// The base of node s for codes (ascending). A node with only its value takes a free cell
// of s's cache line when there is one, else of the line after it, so that reading the
// value seldom waits for another line; otherwise the smallest base from the first cell worth trying. The first cell moves on
// once the cells before it are nearly all used.
bool QTrieFlat::Place(const std::vector<int> &codes, size_t s, uint32_t *base) {
  const size_t c0 = static_cast<size_t>(codes[0]);
  if (codes.size() == 1 && c0 == 0) {
    // The node's own cache line first, then the cells after it.
    if (!Grow(s + kNearby + kPad + 1)) return false;
    const size_t line = s & ~(kNearby - 1);
    for (size_t i = 1; i < 2 * kNearby; ++i) {
      const size_t pos = i < kNearby ? line + ((s + i) & (kNearby - 1)) : s + i - kNearby + (line + kNearby - s);
      if (pos != s && !Used(pos) && Free(pos, s, codes)) {
        *base = static_cast<uint32_t>(pos);
        return true;
      }
    }
  }
  const size_t start = std::max(c0 + 1, m_nNextCheck);
  size_t rejected = 0;  // free cells before pos that did not fit
  bool first = true;
  for (size_t pos = start;; ++pos) {
    pos = NextFree(pos);
    if (!Grow(pos + kPad + 1)) return false;
    if (first) {
      m_nNextCheck = pos;
      first = false;
    }
    const size_t b = pos - c0;
    if (b >= size_t(1) << 31) return false;
    if (!Free(b, s, codes)) {
      ++rejected;
      continue;
    }
    const size_t used = pos - start - rejected;
    if (double(used) / double(pos - m_nNextCheck + 1) >= 0.95) m_nNextCheck = pos;
    *base = static_cast<uint32_t>(b);
    return true;
  }
}

bool QTrieFlat::Finish() {
  m_aUnit.clear();
  m_aImage.clear();
  m_pCells = m_pAreas = nullptr;
  m_nCells = m_nAreas = 0;
  m_aUsed.clear();
  m_aBases.clear();
  m_nNextCheck = 1;
  if (m_aKey.empty()) return false;
  // Every node takes a cell: the root, one per key byte not shared with the key before,
  // and one per key for its value. The array is reserved for them and a little room.
  size_t nodes = 1;
  for (size_t k = 0; k < m_aKey.size(); ++k) {
    const Key &key = m_aKey[k];
    size_t common = 0;
    if (k) {
      const Key &prev = m_aKey[k - 1];
      const size_t n = std::min(prev.len, key.len);
      while (common < n && m_aPool[prev.at + common] == m_aPool[key.at + common]) ++common;
    }
    nodes += key.len - common + 1;
  }
  try {
    m_aUnit.reserve(nodes + nodes / 16 + kNearby + kPad + 1);
  } catch (const std::bad_alloc &) {
    return false;
  }
  if (!Grow(kPad + 1)) return false;
  Use(0);  // the root, nobody's child
  struct Node {
    uint32_t s, depth, lo, hi;
  };
  // Each key's value: its area's length offset when it has one area whose length bytes
  // precede it as the block stores them, else its entries in a list of the areas of keys
  // stored several times.
  std::vector<uint32_t> value;
  std::vector<Area> multi;
  try {
    value.resize(m_aKey.size());
    for (size_t k = 0; k < m_aKey.size(); ++k) {
      const uint32_t first = m_aKey[k].area;
      const Area &a = m_aArea[first];
      uint32_t v = 0;
      if ((a.len & 1) && a.off < kNear && (a.len >> 1) < 64) {
        value[k] = a.off | (a.len >> 1) << 23;
        continue;
      }
      if ((a.len & 1) && LengthBefore(a, &v)) {
        value[k] = kLong | v;
        continue;
      }
      if (multi.size() >= kMulti) return false;
      value[k] = kMulti | static_cast<uint32_t>(multi.size());
      for (uint32_t i = first;; ++i) {
        multi.push_back(m_aArea[i]);
        if (m_aArea[i].len & 1) break;
      }
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  std::vector<Node> stack;
  std::vector<int> codes;
  std::vector<uint32_t> starts;
  try {
    stack.push_back({0, 0, 0, static_cast<uint32_t>(m_aKey.size())});
    while (!stack.empty()) {
      const Node n = stack.back();
      stack.pop_back();
      codes.clear();
      starts.clear();
      for (uint32_t i = n.lo; i < n.hi; ++i) {
        const Key &k = m_aKey[i];
        const int c = k.len == n.depth ? 0 : m_aPool[k.at + n.depth] + 1;
        if (codes.empty() || codes.back() != c) {
          codes.push_back(c);
          starts.push_back(i);
        }
      }
      starts.push_back(n.hi);
      uint32_t b;
      if (!Place(codes, n.s, &b)) return false;
      m_aBases[b >> 6] |= uint64_t(1) << (b & 63);
      const uint32_t off = b ^ n.s;
      m_aUnit[n.s] |= off < kOffField ? off << 10 : (off >> 8) << 10 | kWide;
      for (size_t i = 0; i < codes.size(); ++i) {
        const uint32_t t = b + static_cast<uint32_t>(codes[i]);
        Use(t);
        if (codes[i] == 0) {
          m_aUnit[t] = kValue | value[starts[i]];
          m_aUnit[n.s] |= kHasEnd;
        } else {
          m_aUnit[t] = static_cast<uint32_t>(codes[i]);
          stack.push_back({t, n.depth + 1, starts[i], starts[i + 1]});
        }
      }
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  // Trim to the last used cell: a walk takes the cells past the end as free.
  size_t last = 0;
  for (size_t i = m_aUnit.size(); i-- > 0;)
    if (Used(i)) {
      last = i;
      break;
    }
  const size_t cells = last + 1;
  if (cells > UINT32_MAX || multi.size() > UINT32_MAX) return false;
  try {
    m_aImage.assign(cells * kCellBytes + multi.size() * kAreaBytes, 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  uint8_t *p = m_aImage.data();
  for (size_t i = 0; i < cells; ++i) {
    Set32(p, m_aUnit[i]);
    p += kCellBytes;
  }
  for (const Area &a : multi) {
    Set32(p, a.off);
    Set32(p + 4, a.len);
    p += kAreaBytes;
  }
  std::vector<uint32_t>().swap(m_aUnit);
  std::vector<Key>().swap(m_aKey);
  std::vector<uint8_t>().swap(m_aPool);
  std::vector<uint64_t>().swap(m_aUsed);
  std::vector<uint64_t>().swap(m_aBases);
  std::vector<Area>().swap(m_aArea);
  return Attach(m_aImage.data(), static_cast<uint32_t>(cells), m_aImage.data() + cells * kCellBytes,
                static_cast<uint32_t>(multi.size()));
}

bool QTrieFlat::Attach(const uint8_t *cells, uint32_t nCells, const uint8_t *areas, uint32_t nAreas) {
  if (!cells || nCells == 0 || (!areas && nAreas)) return false;
  m_pCells = cells;
  m_nCells = nCells;
  m_pAreas = areas;
  m_nAreas = nAreas;
  return true;
}

// True when the SetV16 length of area a lies just before it in the file (1 to 3 bytes, as
// Direct reads it) at an offset below kLong, three bytes from the end or more: *v is that
// offset.
bool QTrieFlat::LengthBefore(const Area &a, uint32_t *v) const {
  const uint32_t len = a.len >> 1;
  const uint32_t n = len < 0x80 ? 1 : len < 0x4000 ? 2 : 3;
  // Direct reads up to three bytes, whatever the file holds by then: they must lie in it.
  if (a.off < n || a.off - n >= kLong || size_t(a.off - n) + 3 > m_nSize) return false;
  const uint8_t *p = m_pBase + (a.off - n);
  uint32_t got = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (((p[i] & 0x80) != 0) != (i + 1 < n)) return false;
    got = got << 7 | (p[i] & 0x7Fu);
  }
  if (got != len) return false;
  *v = a.off - n;
  return true;
}
