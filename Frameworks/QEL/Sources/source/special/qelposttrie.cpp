// Trie and district blocks of the postal dictionary.
#include "qelposttrie.h"

#include <cstring>
#include <new>

#include "qelreader.h"
#include "ZvBytes.h"

// ---- QelTrieManager --------------------------------------------------------------------

QelTrieManager::QelTrieManager(int code, uint32_t capacity)
    : m_nCapacity(capacity > kPostMaxBlock ? kPostMaxBlock : capacity) {
  CodeSet(code);
}

// The limits set here bound the other methods: m_nMaxLabel ends the loops over a state's arcs,
// m_nMaxKey caps how deep a walk goes. An unknown code gets 0 for both, so ValidKey refuses any
// key and Reference looks no further than the root.
uint32_t QelTrieManager::CodeSet(int code) {
  m_nCode = code;
  m_bEvenOnly = false;
  switch (code) {
    case 1: m_nMaxLabel = 0xFF; m_nMaxKey = 64; m_bEvenOnly = true; break;
    case 2: m_nMaxLabel = 0xBE; m_nMaxKey = 32; break;
    case 4: m_nMaxLabel = 0xA1; m_nMaxKey = 64; break;
    case 6: m_nMaxLabel = 0xFC; m_nMaxKey = 64; break;
    case 12: m_nMaxLabel = 0x0B; m_nMaxKey = 7; break;
    default: m_nMaxLabel = 0; m_nMaxKey = 0; break;
  }
  return SetStatus(PDE_SUCCESS);
}

// Starts at 2 because cell 0 holds the header and cell 1 is the root, whose check is 0 although it
// is in use. With no gap the result is m_nN + 1, the first cell Grow would add.
void QelTrieManager::FindFirstFree() {
  m_nFirstFree = 2;
  while (m_nFirstFree <= m_nN && Check(m_nFirstFree) != 0) ++m_nFirstFree;
  m_bFreeKnown = true;
}

// Cell s lies at byte 4 * s as two big-endian words, so cell 5 is bytes 20 to 23. There is no
// range check: callers Grow the array first.
void QelTrieManager::SetCell(uint32_t s, uint16_t base, uint16_t check) {
  uint8_t *p = m_pBlock + 4 * s;
  p[0] = static_cast<uint8_t>(base >> 8);
  p[1] = static_cast<uint8_t>(base);
  p[2] = static_cast<uint8_t>(check >> 8);
  p[3] = static_cast<uint8_t>(check);
  // Keeps m_nFirstFree the lowest free cell without a rescan: a freed lower cell pulls it back,
  // and filling the cell it names pushes it forward. NewBase starts its search there.
  if (s >= 2 && m_bFreeKnown) {
    if (check == 0 && s < m_nFirstFree) m_nFirstFree = s;
    while (m_nFirstFree <= m_nN && Check(m_nFirstFree) != 0) ++m_nFirstFree;
  }
}

uint32_t QelTrieManager::Room() const {
  return static_cast<uint32_t>(m_nSize < m_nCapacity ? m_nSize : m_nCapacity);
}

void QelTrieManager::InitBlock(uint8_t *block, size_t size) {
  // The zero fill leaves the root with base 0, meaning no arcs. An empty block takes 10 bytes: 8
  // for cells 0 and 1, then the 2 reserved TAIL bytes.
  memset(block, 0, size);
  // N = 1 (the root), U = 2 (the reserved bytes at TAIL offset 0).
  block[1] = 1;
  block[3] = 2;
}

// Works on the block in place without copying it, so the block must outlive its use here. The old
// block is dropped first: after a refused one, look-ups answer not found instead of reading the
// previous block.
uint32_t QelTrieManager::SetBCT(uint8_t *block, size_t size) {
  m_pBlock = nullptr;
  m_nN = m_nU = 0;
  if (!block || size < 4) return SetStatus(PDE_OVERFLOW);
  m_nSize = size;
  uint32_t n = static_cast<uint32_t>(block[0] << 8 | block[1]);
  uint32_t u = static_cast<uint32_t>(block[2] << 8 | block[3]);
  // Cells 0 to N and the U bytes of TAIL must fit. Both counts are 16-bit, so the sum cannot wrap
  // in 32 bits.
  if (4 * (n + 1) + u > Room()) return SetStatus(PDE_OVERFLOW);
  m_pBlock = block;
  m_nN = n;
  m_nU = u;
  m_bFreeKnown = false;  // found when the block is first built in
  return SetStatus(PDE_SUCCESS);
}

// In an even-only code the pair 0, 1 counts only where a two-byte unit starts. In 30 00 01 02 the
// 00 01 at index 1 straddles two units and is ignored.
bool QelTrieManager::IsEndMark(const uint8_t *key, int len, int i) const {
  if (i + 1 >= len || key[i] != 0 || key[i + 1] != 1) return false;
  return !m_bEvenOnly || i % 2 == 0;
}

// The least key lies down the least label at each state, the greatest down the greatest,
// counting only the steps Reference takes (to a state that is no leaf). Stopping early
// keeps lo a bound; hi is cut open where keys may go on below it.
void QelTrieManager::KeyBounds(QelKeyBounds *out) const {
  out->loLen = out->hiLen = 0;
  out->hiOpen = false;
  out->known = true;
  // Both bounds stay empty here, and MayHoldPrefixOf then answers true, so a trie without a block
  // is not ruled out.
  if (!m_pBlock || m_nN < 1) return;
  auto step = [&](uint32_t s, int c, uint32_t *t) { return Child(s, c, t) && !IsLeafBase(Base(*t)); };
  uint32_t s = 1, t = 0;
  // A key that ends at s sorts before all longer keys below it, so the descent for lo stops there.
  // The descent for hi goes on past such ends, since the longer key is the greater.
  while (out->loLen < kBoundLen && !CheckSeparate(static_cast<int>(s))) {
    int c = 0;
    while (c < 256 && !step(s, c, &t)) ++c;
    if (c == 256) break;
    out->lo[out->loLen++] = static_cast<uint8_t>(c);
    s = t;
  }
  s = 1;
  for (;;) {
    int c = 255;
    while (c >= 0 && !step(s, c, &t)) --c;
    if (c < 0) break;
    if (out->hiLen == kBoundLen) {
      out->hiOpen = true;
      break;
    }
    out->hi[out->hiLen++] = static_cast<uint8_t>(c);
    s = t;
  }
}

// False is certain, true only means maybe. With lo = 5 7 and hi = 9, key 5 6 fails because 5 and 5
// 6 both sort below lo. Key 5 8 3 gives i = 2, and 5 8 lies below 9, so it passes.
bool QelKeyBounds::MayHoldPrefixOf(const uint8_t *key, int len) const {
  // The shortest prefix of key not below lo: lo itself, or one byte past where key passes it.
  int c = 0;
  while (c < len && c < loLen && key[c] == lo[c]) ++c;
  int i;
  if (c == loLen)
    i = loLen;
  else if (c < len && key[c] > lo[c])
    i = c + 1;
  else
    return false;
  // Prefixes grow in order: the shortest one decides against hi.
  int m = i < hiLen ? i : hiLen;
  for (int j = 0; j < m; ++j)
    if (key[j] != hi[j]) return key[j] < hi[j];
  // All compared bytes are equal. A prefix no longer than hi is then not above it; a longer one
  // is, unless hi was cut at kBoundLen with keys going on below.
  return i <= hiLen || hiOpen;
}

// Turns a leaf into a hit. The leaf's base is 0x10000 minus its TAIL offset, so 0xFFFE means
// offset 2, the first place after the reserved bytes. The entry is checked before a tray place is
// taken, so a damaged one leaves the tray as it was.
uint32_t QelTrieManager::Preserve(QelReferenceTray *tray, const uint8_t *key, int keyLen, int leaf) {
  if (!tray || keyLen < 0 || keyLen > kRefKeyRoom) return SetStatus(PDE_FAILED);
  uint32_t off = 0x10000u - Base(static_cast<uint32_t>(leaf));
  uint32_t tail = 4 * (m_nN + 1);
  QByteReader r(m_pBlock + tail, m_nU);
  uint16_t len = 0;
  if (!r.U16(off, &len) || !r.Has(off + 2, len)) return SetStatus(PDE_OVERFLOW);
  if (tray->count >= kRefMaxHits) return SetStatus(PDE_TOOMANY);
  QelReferenceTray::Hit &h = tray->hits[tray->count++];
  memcpy(h.key, key, static_cast<size_t>(keyLen));
  h.keyLen = static_cast<uint16_t>(keyLen);
  // Counted from the start of the block, past the entry's length word, so a reader of the hit need
  // not know where the TAIL begins.
  h.offset = static_cast<uint16_t>(tail + off + 2);
  h.length = len;
  return SetStatus(PDE_SUCCESS);
}

// Walks one state per key byte. Prefix mode tests for a key end at each depth, so with 3 and 3 4
// stored, key 3 4 5 yields hits of length 1 and 2, shortest first. Exact mode tests only at the
// limit. Hits are added to what the tray already holds, and the final status goes by its total
// count.
uint32_t QelTrieManager::Reference(const uint8_t *key, int len, QelReferenceTray *tray, int mode) {
  if (!tray || !key) return SetStatus(PDE_FAILED);
  if (mode != kRefExact && mode != kRefPrefix) return SetStatus(PDE_FAILED);
  if (!m_pBlock || m_nN < 1 || len <= 0) return SetStatus(PDE_NOTFOUND);
  const int limit = len < m_nMaxKey ? len : m_nMaxKey;
  uint32_t s = 1;
  for (int i = 0;; ++i) {
    // Tested before the step, so a marker inside the key ends the look-up with PDE_ENDMARK even
    // when shorter prefixes have already put hits in the tray.
    if (IsEndMark(key, len, i)) return SetStatus(PDE_ENDMARK);
    bool checked = !m_bEvenOnly || i % 2 == 0;
    if ((mode == kRefPrefix && checked) || i == limit) {
      if (int leaf = CheckSeparate(static_cast<int>(s))) {
        // A hit whose entry lies outside the TAIL is damaged: it is left out.
        if (Preserve(tray, key, i, leaf) == PDE_TOOMANY) return SetStatus(PDE_TOOMANY);
      }
    }
    uint32_t t;
    if (i == limit || !Child(s, key[i], &t) || IsLeafBase(Base(t))) break;
    s = t;
  }
  return SetStatus(tray->count ? PDE_SUCCESS : PDE_NOTFOUND);
}

// ---- building ----

bool QelTrieManager::IsFree(uint32_t t) const { return t >= 2 && (t > m_nN || Check(t) == 0); }

// The TAIL sits right behind the cells, so it must move up before they can grow: from N = 1 to 3
// it goes from byte 8 to 16. Leaf bases are relative to the TAIL and stay valid, but a TAIL
// address worked out before this call does not.
uint32_t QelTrieManager::Grow(uint32_t n) {
  if (n <= m_nN) return PDE_SUCCESS;
  // Bases of 0x8000 and up are left to leaves, so state numbers stop at 0x7FFF.
  if (n > 0x7FFF || 4 * (n + 1) + m_nU > Room()) return PDE_OVERFLOW;
  uint32_t oldTail = 4 * (m_nN + 1), newTail = 4 * (n + 1);
  memmove(m_pBlock + newTail, m_pBlock + oldTail, m_nU);
  memset(m_pBlock + oldTail, 0, newTail - oldTail);
  m_nN = n;
  Commit();
  return PDE_SUCCESS;
}

// SetBCT reads N and U back from these four bytes, so a change to either member must be followed
// by this call or the block no longer describes itself.
void QelTrieManager::Commit() {
  m_pBlock[0] = static_cast<uint8_t>(m_nN >> 8);
  m_pBlock[1] = static_cast<uint8_t>(m_nN);
  m_pBlock[2] = static_cast<uint8_t>(m_nU >> 8);
  m_pBlock[3] = static_cast<uint8_t>(m_nU);
}

// Labels come out in ascending order. A leaf's base is a TAIL offset, not a base for arcs, so it
// must be sorted out before Child is asked.
int QelTrieManager::Arcs(uint32_t s, uint8_t *labels) const {
  int n = 0;
  uint16_t b = Base(s);
  if (b == 0 || IsLeafBase(b)) return 0;
  for (int c = 0; c <= m_nMaxLabel; ++c) {
    uint32_t t;
    if (Child(s, c, &t)) labels[n++] = static_cast<uint8_t>(c);
  }
  return n;
}

int QelTrieManager::CountArk(uint32_t s) const {
  uint8_t labels[256];
  return Arcs(s, labels);
}

// First fit: finds the lowest base that puts all n labels on free cells, reserving nothing. With
// m_nFirstFree 10 and labels 2 and 5 it tries base 8 (cells 10 and 13), then 9 (11 and 14). It
// answers -1 when the block has no room. m_nFirstFree must be known.
int32_t QelTrieManager::NewBase(const uint8_t *labels, int n) {
  if (n <= 0) return -1;
  int cmin = labels[0], cmax = labels[0];
  for (int i = 1; i < n; ++i) {
    if (labels[i] < cmin) cmin = labels[i];
    if (labels[i] > cmax) cmax = labels[i];
  }
  // Every base below firstFree - cmin puts cmin on an occupied cell.
  int32_t b = static_cast<int32_t>(m_nFirstFree) - cmin;
  // Base 0 means a state without arcs, so it cannot be handed out.
  if (b < 1) b = 1;
  for (;; ++b) {
    uint32_t top = static_cast<uint32_t>(b + cmax);
    uint32_t n2 = top > m_nN ? top : m_nN;
    if (b >= 0x8000 || 4 * (n2 + 1) + m_nU > Room()) return -1;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) ok = IsFree(static_cast<uint32_t>(b + labels[i]));
    if (ok) return b;
  }
}

// Moves the arcs of s to newBase. The new cells were free and thus differ from the old ones, so
// the order of moves does not matter. track names a state the caller is standing on; it is updated
// if that state is among those moved.
uint32_t QelTrieManager::Modify(uint32_t s, int32_t newBase, uint32_t *track) {
  uint8_t labels[256];
  int n = Arcs(s, labels);
  uint16_t ob = Base(s);
  // All growth comes before the first cell is moved, so running out of room leaves the arcs as
  // they were.
  for (int i = 0; i < n; ++i) {
    uint32_t nt = static_cast<uint32_t>(newBase + labels[i]);
    if (Grow(nt) != PDE_SUCCESS) return PDE_OVERFLOW;
  }
  for (int i = 0; i < n; ++i) {
    uint32_t old = static_cast<uint32_t>(ob + labels[i]);
    uint32_t nt = static_cast<uint32_t>(newBase + labels[i]);
    uint16_t cb = Base(old);
    SetCell(nt, cb, static_cast<uint16_t>(s));
    // The moved child's own children still name its old cell in their check. If cell 12 moves to
    // 22, those with check 12 must now say 22, or the walk below it breaks off. Leaves have no
    // children to repoint.
    if (cb != 0 && !IsLeafBase(cb)) {
      for (int c = 0; c <= m_nMaxLabel; ++c) {
        uint32_t g = static_cast<uint32_t>(cb) + static_cast<uint32_t>(c);
        if (g >= 1 && g <= m_nN && Check(g) == old) SetCell(g, Base(g), static_cast<uint16_t>(nt));
      }
    }
    if (track && *track == old) *track = nt;
    SetCell(old, 0, 0);
  }
  SetCell(s, static_cast<uint16_t>(newBase), Check(s));
  return PDE_SUCCESS;
}

// Adds a chain of states for labels below s and hands back the last one in leaf, its base still 0
// until InsertRecord points it at the TAIL.
uint32_t QelTrieManager::InsertBC(uint32_t s, const uint8_t *labels, int n, uint32_t *leaf) {
  uint32_t cur = s;
  for (int i = 0; i < n; ++i) {
    const uint8_t c = labels[i];
    uint16_t b = Base(cur);
    uint32_t t;
    if (b == 0) {
      int32_t nb = NewBase(&c, 1);
      if (nb < 0) return PDE_OVERFLOW;
      SetCell(cur, static_cast<uint16_t>(nb), Check(cur));
      t = static_cast<uint32_t>(nb) + c;
    } else {
      t = static_cast<uint32_t>(b) + c;
      if (!IsFree(t)) {
        // Relocate whichever of the two competing states has fewer arcs.
        uint32_t owner = t >= 1 && t <= m_nN ? Check(t) : 0;
        uint8_t arcs[257];
        int na = Arcs(cur, arcs);
        // Owner 0 means the cell belongs to no parent, such as the root, hit by base 1 with label
        // 0. It cannot be evicted, so cur moves instead. On a tie cur moves too.
        if (owner == 0 || owner > m_nN || na + 1 <= CountArk(owner)) {
          arcs[na++] = c;
          int32_t nb = NewBase(arcs, na);
          if (nb < 0 || Modify(cur, nb, nullptr) != PDE_SUCCESS) return PDE_OVERFLOW;
          t = static_cast<uint32_t>(nb) + c;
        } else {
          uint8_t oarcs[256];
          int no = Arcs(owner, oarcs);
          int32_t nb = NewBase(oarcs, no);
          if (nb < 0 || Modify(owner, nb, &cur) != PDE_SUCCESS) return PDE_OVERFLOW;
          // cur may itself have been an arc of owner and have a new number now. Its base was
          // copied along, so t is the same cell as before, freed by the move.
          t = static_cast<uint32_t>(Base(cur)) + c;
        }
      }
    }
    if (Grow(t) != PDE_SUCCESS) return PDE_OVERFLOW;
    SetCell(t, 0, static_cast<uint16_t>(cur));
    cur = t;
  }
  *leaf = cur;
  return PDE_SUCCESS;
}

// Starts a TAIL entry: a big-endian length word, then the record behind its own length byte. A
// 5-byte record at offset 2 is stored as 00 06 05 and its bytes; U goes from 2 to 10 and the
// leaf's base becomes 0xFFFE.
uint32_t QelTrieManager::InsertRecord(int leaf, const uint8_t *record, int rlen) {
  uint32_t off = m_nU;
  uint32_t tail = 4 * (m_nN + 1);
  // From offset 0x8000 on, the leaf base would drop to 0x8000 or below and out of the range used
  // for leaves.
  if (off >= 0x8000 || tail + m_nU + 3 + static_cast<uint32_t>(rlen) > Room()) return PDE_OVERFLOW;
  uint8_t *p = m_pBlock + tail + off;
  p[0] = static_cast<uint8_t>((rlen + 1) >> 8);
  p[1] = static_cast<uint8_t>(rlen + 1);
  p[2] = static_cast<uint8_t>(rlen);
  memcpy(p + 3, record, static_cast<size_t>(rlen));
  m_nU += 3 + static_cast<uint32_t>(rlen);
  SetCell(static_cast<uint32_t>(leaf), static_cast<uint16_t>(0x10000u - off), Check(static_cast<uint32_t>(leaf)));
  Commit();
  return PDE_SUCCESS;
}

// Appends a record to the entry of a key that already has one, so a key's records form one run in
// order of registration. An entry of 6 bytes plus a 3-byte record becomes 6 + 1 + 3 = 10.
uint32_t QelTrieManager::UpdateTail(int leaf, const uint8_t *record, int rlen) {
  if (!m_pBlock || leaf < 1 || static_cast<uint32_t>(leaf) > m_nN || !record || rlen < 1 || rlen > 127)
    return SetStatus(PDE_FAILED);
  uint32_t off = 0x10000u - Base(static_cast<uint32_t>(leaf));
  uint32_t tail = 4 * (m_nN + 1);
  QByteReader r(m_pBlock + tail, m_nU);
  uint16_t len = 0;
  if (!r.U16(off, &len) || !r.Has(off + 2, len)) return SetStatus(PDE_OVERFLOW);
  uint32_t grown = len + 1u + static_cast<uint32_t>(rlen);
  if (grown > 0xFFFF) return SetStatus(PDE_OVERFLOW);
  if (off + 2 + len == m_nU) {
    // The entry is the last one: the record goes right behind it.
    if (tail + m_nU + 1 + static_cast<uint32_t>(rlen) > Room()) return SetStatus(PDE_OVERFLOW);
    uint8_t *p = m_pBlock + tail + m_nU;
    p[0] = static_cast<uint8_t>(rlen);
    memcpy(p + 1, record, static_cast<size_t>(rlen));
    m_nU += 1 + static_cast<uint32_t>(rlen);
  } else {
    // The entry is rewritten at the end of the TAIL with the record appended.
    uint32_t noff = m_nU;
    if (noff >= 0x8000 || tail + m_nU + 2 + grown > Room()) return SetStatus(PDE_OVERFLOW);
    uint8_t *p = m_pBlock + tail + noff;
    memcpy(p + 2, m_pBlock + tail + off + 2, len);
    p[2 + len] = static_cast<uint8_t>(rlen);
    memcpy(p + 3 + len, record, static_cast<size_t>(rlen));
    // The old entry's bytes are cleared but not reclaimed: U only grows, so updating keys in turn
    // uses up the TAIL faster than the records alone would.
    memset(m_pBlock + tail + off, 0, 2u + len);
    m_nU += 2 + grown;
    SetCell(static_cast<uint32_t>(leaf), static_cast<uint16_t>(0x10000u - noff), Check(static_cast<uint32_t>(leaf)));
    off = noff;
  }
  uint8_t *e = m_pBlock + tail + off;
  e[0] = static_cast<uint8_t>(grown >> 8);
  e[1] = static_cast<uint8_t>(grown);
  Commit();
  return SetStatus(PDE_SUCCESS);
}

// Bytes 0 and 1 are refused because Registration ends keys with them; as key bytes they could be
// taken for the end of a shorter key.
bool QelTrieManager::ValidKey(const uint8_t *key, int len) const {
  if (!key || len < 1 || len > m_nMaxKey) return false;
  for (int i = 0; i < len; ++i)
    if (key[i] < 2 || key[i] > m_nMaxLabel) return false;
  return true;
}

// Follows the key plus the labels 0 and 1 as far as states exist, then adds the rest through
// InsertBC and InsertRecord. If the whole path exists, the record joins the key's entry through
// UpdateTail.
uint32_t QelTrieManager::Registration(const uint8_t *key, int len, const uint8_t *record, int rlen) {
  if (!m_pBlock || !key || !record || rlen < 1 || rlen > 127) return SetStatus(PDE_FAILED);
  // Look-ups do not need the free cell, so the scan waits until the block is first changed.
  if (!m_bFreeKnown) FindFirstFree();
  for (int i = 0; i + 1 < len; ++i)
    if (IsEndMark(key, len, i)) return SetStatus(PDE_ENDMARK);
  // Comes after the marker test, so a 0, 1 pair answers PDE_ENDMARK rather than PDE_FAILED, and
  // before the copy, whose length it limits to m_nMaxKey.
  if (!ValidKey(key, len)) return SetStatus(PDE_FAILED);
  uint8_t labels[kRefKeyRoom + 2];
  memcpy(labels, key, static_cast<size_t>(len));
  labels[len] = 0;
  labels[len + 1] = 1;
  const int n = len + 2;
  uint32_t s = 1;
  for (int i = 0; i < n; ++i) {
    uint32_t t;
    if (Child(s, labels[i], &t) && (i == n - 1 || !IsLeafBase(Base(t)))) {
      s = t;
      continue;
    }
    uint32_t leaf = 0;
    if (InsertBC(s, labels + i, n - i, &leaf) != PDE_SUCCESS) return SetStatus(PDE_OVERFLOW);
    return SetStatus(InsertRecord(static_cast<int>(leaf), record, rlen));
  }
  // The leaf can exist without an entry: if InsertRecord found no room earlier, the chain stayed
  // with base 0. A later try then fills it in here.
  if (!IsLeafBase(Base(s))) return SetStatus(InsertRecord(static_cast<int>(s), record, rlen));
  return UpdateTail(static_cast<int>(s), record, rlen);
}

bool QelTrieManager::Trace(const uint8_t *key, int len, uint32_t *leaf) const {
  if (!m_pBlock || m_nN < 1 || !key || len < 1 || len > m_nMaxKey) return false;
  uint32_t s = 1, t;
  for (int i = 0; i < len; ++i) {
    if (!Child(s, key[i], &t) || IsLeafBase(Base(t))) return false;
    s = t;
  }
  int l = CheckSeparate(static_cast<int>(s));
  if (!l) return false;
  *leaf = static_cast<uint32_t>(l);
  return true;
}

// Frees only the leaf cell and clears its entry. The states leading to it stay, so registering the
// key again needs just the last label. N and U do not change, hence no Commit.
uint32_t QelTrieManager::Deletion(const uint8_t *key, int len) {
  if (m_pBlock && !m_bFreeKnown) FindFirstFree();
  uint32_t leaf;
  if (!Trace(key, len, &leaf)) return SetStatus(PDE_NOTFOUND);
  uint32_t off = 0x10000u - Base(leaf);
  uint32_t tail = 4 * (m_nN + 1);
  QByteReader r(m_pBlock + tail, m_nU);
  uint16_t l = 0;
  if (r.U16(off, &l) && r.Has(off + 2, l)) memset(m_pBlock + tail + off, 0, 2u + l);
  SetCell(leaf, 0, 0);
  return SetStatus(PDE_SUCCESS);
}

// Depth first, with a key taken before its extensions and labels ascending, so keys come out in
// byte order. path is shared by all levels and copied out at each key; n is the running count,
// carried through the recursion.
int QelTrieManager::Enumerate(uint32_t s, uint8_t *path, int depth, uint8_t (*keys)[kRefKeyRoom], uint16_t *lens,
                              uint32_t *leaves, int max, int n) const {
  if (n >= max) return n;
  if (int leaf = CheckSeparate(static_cast<int>(s))) {
    memcpy(keys[n], path, static_cast<size_t>(depth));
    lens[n] = static_cast<uint16_t>(depth);
    leaves[n++] = static_cast<uint32_t>(leaf);
  }
  if (depth >= m_nMaxKey) return n;
  for (int c = 2; c <= m_nMaxLabel && n < max; ++c) {
    uint32_t t;
    if (Child(s, c, &t) && !IsLeafBase(Base(t))) {
      path[depth] = static_cast<uint8_t>(c);
      n = Enumerate(t, path, depth + 1, keys, lens, leaves, max, n);
    }
  }
  return n;
}

uint32_t QelTrieManager::SeqSearch(const uint8_t *key, int len, QelReferenceTray *tray, int mode) {
  if (!tray || !key || len < 0 || (mode != kRefPrev && mode != kRefNext)) return SetStatus(PDE_FAILED);
  if (!m_pBlock || m_nN < 1) return SetStatus(PDE_NOTFOUND);
  enum { kMaxKeys = 4096 };
  auto *keys = new (std::nothrow) uint8_t[kMaxKeys][kRefKeyRoom];
  auto *lens = new (std::nothrow) uint16_t[kMaxKeys];
  auto *leaves = new (std::nothrow) uint32_t[kMaxKeys];
  if (!keys || !lens || !leaves) {
    delete[] keys;
    delete[] lens;
    delete[] leaves;
    return SetStatus(PDE_NOMEMORY);
  }
  uint8_t path[kRefKeyRoom];
  int n = Enumerate(1, path, 0, keys, lens, leaves, kMaxKeys, 0);
  // Compares as the keys are ordered: by bytes, then the shorter first. The key itself gives 0 and
  // is left out in both directions.
  auto cmp = [&](int i) {
    int m = lens[i] < len ? lens[i] : len;
    int c = memcmp(keys[i], key, static_cast<size_t>(m));
    return c != 0 ? c : static_cast<int>(lens[i]) - len;
  };
  uint32_t st = PDE_SUCCESS;
  if (mode == kRefNext) {
    for (int i = 0; i < n && st == PDE_SUCCESS; ++i)
      if (cmp(i) > 0 && tray->count < kRefMaxHits) st = Preserve(tray, keys[i], lens[i], static_cast<int>(leaves[i]));
  } else {
    // Runs backwards so that the nearest key comes first, as in the other direction. With 3, 3 4
    // and 5 stored, going back from 5 gives 3 4, then 3.
    for (int i = n - 1; i >= 0 && st == PDE_SUCCESS; --i)
      if (cmp(i) < 0 && tray->count < kRefMaxHits) st = Preserve(tray, keys[i], lens[i], static_cast<int>(leaves[i]));
  }
  delete[] keys;
  delete[] lens;
  delete[] leaves;
  if (st == PDE_OVERFLOW) return SetStatus(st);
  return SetStatus(tray->count ? PDE_SUCCESS : PDE_NOTFOUND);
}

// offset counts from the start of the TAIL, unlike a hit's offset, which counts from the start of
// the block. dst is written only on success.
uint32_t QelTrieManager::GetRecord(uint8_t *dst, int dstLen, int offset, int len) {
  if (!m_pBlock || !dst || offset < 0 || len < 0) return SetStatus(PDE_FAILED);
  if (len > dstLen) return SetStatus(PDE_OVERFLOW);
  const uint8_t *p;
  QByteReader r(m_pBlock + 4 * (m_nN + 1), m_nU);
  if (!r.Bytes(static_cast<size_t>(offset), static_cast<size_t>(len), &p)) return SetStatus(PDE_OVERFLOW);
  memcpy(dst, p, static_cast<size_t>(len));
  return SetStatus(PDE_SUCCESS);
}

// ---- QelDistrictManager ----------------------------------------------------------------

uint32_t QelDistrictManager::SetTOR(const uint8_t *block, size_t size) {
  m_pBlock = nullptr;
  m_nT = m_nD = 0;
  if (!block) return SetStatus(PDE_FAILED);
  QByteReader r(block, size);
  uint16_t t = 0, d = 0;
  size_t room = size < m_nCapacity ? size : m_nCapacity;
  if (!r.U16(2, &t) || !r.U16(4, &d) || 8u + t + d > room) return SetStatus(PDE_OVERFLOW);
  m_pBlock = block;
  m_nT = t;
  m_nD = d;
  return SetStatus(PDE_SUCCESS);
}

// Binary search for the first code not below key, so the table must be sorted ascending. With
// codes 10, 20, 30 and key 20, mid 1 sets hi to 1, mid 0 sets lo to 1, and entry 1 matches.
uint32_t QelDistrictManager::SearchMatch(const uint8_t *code, QelReferenceTray *tray) {
  if (!code || !tray) return SetStatus(PDE_FAILED);
  uint32_t entries = m_nT / 10;
  if (!m_pBlock || entries == 0) return SetStatus(PDE_NOTFOUND);
  const uint8_t *table = m_pBlock + 8;
  // Codes compare as big-endian words, as memcmp would.
  const auto word = ZvLoadBE64;
  const uint64_t key = word(code);
  // The test for no entries above keeps entries - 1 from wrapping.
  uint32_t lo = 0, hi = entries - 1;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (word(table + 10 * mid) < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  // lo also stops at the last entry when all codes are below key, so equality still has to be
  // tested.
  if (word(table + 10 * lo) != key) return SetStatus(PDE_NOTFOUND);
  uint32_t o = static_cast<uint32_t>(table[10 * lo + 8] << 8 | table[10 * lo + 9]);
  QByteReader rec(m_pBlock + 8 + m_nT, m_nD);
  uint16_t len = 0;
  if (!rec.U16(o, &len) || !rec.Has(o + 2, len)) return SetStatus(PDE_OVERFLOW);
  // The offset is made relative to the block, as for trie hits: with T = 30 and o = 4 the record
  // bytes start at 8 + 30 + 4 + 2 = 44.
  return Preserve(tray, code, static_cast<uint16_t>(8 + m_nT + o + 2), len);
}

uint32_t QelDistrictManager::Preserve(QelReferenceTray *tray, const uint8_t *code, uint16_t offset, uint16_t length) {
  if (tray->count >= kRefMaxHits) return SetStatus(PDE_TOOMANY);
  QelReferenceTray::Hit &h = tray->hits[tray->count++];
  memcpy(h.key, code, 8);
  h.keyLen = 8;
  h.offset = offset;
  h.length = length;
  return SetStatus(PDE_SUCCESS);
}
