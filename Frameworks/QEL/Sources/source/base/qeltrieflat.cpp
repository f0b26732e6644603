#include "qeltrieflat.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kFree = -1;
constexpr size_t kPad = 257;  // cells every base leaves after it

int CmpKey(const uint8_t *a, size_t alen, const uint8_t *b, size_t blen) {
  const size_t n = std::min(alen, blen);
  const int c = n ? std::memcmp(a, b, n) : 0;
  if (c) return c;
  return alen < blen ? -1 : alen > blen ? 1 : 0;
}

}  // namespace

bool QTrieFlat::Add(const uint8_t *key, int len, const uint8_t *area, int areaLen) {
  if (!key || len <= 0 || areaLen < 0 || areaLen > 0xFFFF || size_t(areaLen) > m_nSize || area < m_pBase ||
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

bool QTrieFlat::Grow(size_t cells) {
  if (cells <= m_aUnit.size()) return true;
  try {
    m_aUnit.resize(std::max(cells, m_aUnit.size() * 2), Unit{0, kFree});
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

// The smallest base from the first cell worth trying whose cells for codes are all free
// (codes ascending). The first cell moves on once the cells before it are nearly all used.
bool QTrieFlat::Place(const std::vector<int> &codes, int32_t *base) {
  const size_t c0 = static_cast<size_t>(codes[0]);
  size_t pos = std::max(c0 + 1, m_nNextCheck);
  size_t used = 0;
  bool first = true;
  for (;; ++pos) {
    if (!Grow(pos + kPad + 1)) return false;
    if (m_aUnit[pos].check != kFree) {
      ++used;
      continue;
    }
    if (first) {
      m_nNextCheck = pos;
      first = false;
    }
    const size_t b = pos - c0;
    bool ok = true;
    for (size_t i = 1; i < codes.size() && ok; ++i) ok = m_aUnit[b + size_t(codes[i])].check == kFree;
    if (!ok) continue;
    if (double(used) / double(pos - m_nNextCheck + 1) >= 0.95) m_nNextCheck = pos;
    if (b > INT32_MAX - 2 * kPad) return false;
    *base = static_cast<int32_t>(b);
    return true;
  }
}

bool QTrieFlat::Finish() {
  m_aUnit.clear();
  m_nNextCheck = 1;
  if (m_aKey.empty() || !Grow(kPad + 1)) return false;
  m_aUnit[0].check = -2;  // the root: used, nobody's child
  struct Node {
    int32_t s;
    uint32_t depth, lo, hi;
  };
  // Each key's end value: its area's length offset when it has one area whose length
  // bytes precede it as the block stores them, else its entries in a list of the areas of
  // keys stored several times.
  std::vector<int32_t> value;
  std::vector<Area> multi;
  try {
    value.resize(m_aKey.size());
    for (size_t k = 0; k < m_aKey.size(); ++k) {
      const uint32_t first = m_aKey[k].area;
      const Area &a = m_aArea[first];
      uint32_t v = 0;
      if ((a.len & 1) && a.off < kNear && (a.len >> 1) < 64) {
        value[k] = ~static_cast<int32_t>(a.off | (a.len >> 1) << 23);
        continue;
      }
      if ((a.len & 1) && LengthBefore(a, &v)) {
        value[k] = ~static_cast<int32_t>(kLong | v);
        continue;
      }
      if (multi.size() >= kMulti) return false;
      value[k] = ~static_cast<int32_t>(kMulti | static_cast<uint32_t>(multi.size()));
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
      int32_t b;
      if (!Place(codes, &b)) return false;
      m_aUnit[size_t(n.s)].base = b;
      for (size_t i = 0; i < codes.size(); ++i) m_aUnit[size_t(b) + size_t(codes[i])].check = n.s;
      for (size_t i = 0; i < codes.size(); ++i) {
        const int32_t t = b + codes[i];
        if (codes[i] == 0)
          m_aUnit[size_t(t)].base = value[starts[i]];
        else
          stack.push_back({t, n.depth + 1, starts[i], starts[i + 1]});
      }
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  // Trim to the last used cell plus the room every base needs.
  size_t last = 0;
  for (size_t i = m_aUnit.size(); i-- > 0;)
    if (m_aUnit[i].check != kFree) {
      last = i;
      break;
    }
  m_aUnit.resize(last + kPad + 1);
  m_aUnit.shrink_to_fit();
  std::vector<Key>().swap(m_aKey);
  std::vector<uint8_t>().swap(m_aPool);
  m_aArea.swap(multi);
  m_aArea.shrink_to_fit();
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
