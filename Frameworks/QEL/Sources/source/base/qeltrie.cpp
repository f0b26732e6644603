// Double-array trie store (see qeltrie.h for the layout and its invariants).
//
// Searches:
//   TrieMatch     every stored key that is a prefix of the key, block by block and shortest
//                 first; without a list the prefix check (0 a stored prefix was met last,
//                 211 a longer key begins with the key, 45 the last TAIL diverged, 212 none)
//   ExactMatch    the key (the first block of a spread key)
//   ForwardMatch  every key that begins with the key, in key order
//   FirstMatch    the key (no key: the first key of the store) with its continuations
//   NextMatch     the first key after a stored key, with its continuations
//   PrevMatch     the last key before a stored key, with its continuations
//   NextWord, PrevWord: NextMatch and PrevMatch without continuations
// A one-byte key of a main dictionary is answered by the one-word table.
#include "qeltrie.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "ZvBytes.h"
#include "qelfault.h"
#include "qelowt.h"
#include "qelreader.h"
#include "qelrec.h"
#include "qelstr.h"

namespace {

// Both constructors refuse block sizes outside this range. At the largest size a block of two
// cells leaves 32768 - 8 = 32760 TAIL bytes, which still fits the signed 16-bit halves of cell 0
// that record the sizes.
constexpr int kMinBlock = 64;
constexpr int kMaxBlock = 32768;
// A 4096-byte block is edited in a buffer of 4096 / 4 + 1024 = 2048 cells. An insertion may
// therefore spread beyond what a block can hold, and Fits decides afterwards whether the result
// can be written or the block must be split.
constexpr int kSlackCells = 1024;  // cells a block buffer holds beyond a block
// These bytes stand at the header's m_nBodyEnd. WriteIndexTrailer puts them there, StoredFlat
// refuses a trailer without them, and DropTrailer zeroes them before an update.
const uint8_t kTrailerMagic[8] = {'Q', 'E', 'L', 'T', 'R', 'I', 'X', '4'};
// The trailer of 8-byte cells: never taken, still cleared before an update.
const uint8_t kOldTrailerMagic[8] = {'Q', 'E', 'L', 'T', 'R', 'I', 'D', 'X'};
// Layout of the head: magic at 0, whole length at 8, CRC of bytes 16 to 63 at 12, the six stamp
// words at 16 to 39, cell count at 40, area count at 44, zeros to the end. The cells follow at
// once, then the areas.
constexpr uint32_t kTrailerHead = 64;

// Must agree with the bytes SetV16 writes, since Regist uses it to decide whether an entry can be
// rewritten in place: 127 takes one byte, 128 takes two, 16384 takes three.
int V16Len(int v) { return v < 0x80 ? 1 : v < 0x4000 ? 2 : 3; }

// Unsigned byte order, a key before its extensions.
int CmpKey(const uint8_t *a, int alen, const uint8_t *b, int blen) {
  int n = std::min(alen, blen);
  // The memcmp result is passed on as it comes, so callers may test the sign but not compare with
  // 1 or -1. For "ab" and "abc" the common two bytes are equal and the length decides: -1.
  int c = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
  if (c) return c;
  return alen < blen ? -1 : alen > blen ? 1 : 0;
}

}  // namespace

// Walks an area as a run of records, each a variable-length byte count followed by that many
// bytes. The area 02 AA BB 01 CC steps from 0 to 3 to 5 and gives 2. A null or empty area, or a
// record that runs past the end, gives -1, so callers must not add the result to a count untested.
int QTrieRecCount(const uint8_t *area, int length) {
  if (!area || length <= 0) return -1;
  QByteReader r(area, static_cast<size_t>(length));
  size_t at = 0;
  int n = 0;
  while (at < r.Size()) {
    uint16_t len;
    size_t next;
    if (!r.GetV16(at, &len, &next) || !r.Has(next, len)) return -1;
    at = next + len;
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------- one block

void QTrieBlock::InitEmpty(int hi) {
  // The whole capacity is cleared, not just the cells up to hi, because XCheck hands out cells
  // anywhere in the buffer. The TAIL starts at offset 1: a leaf stores its offset negated, and 0
  // could not be told from a cell without a base.
  std::memset(m_pDA, 0, static_cast<size_t>(m_nDACap) * 4);
  m_pTail[0] = 0;
  m_nHi = hi;
  m_nTail = 1;
  SetBase(1, 1);
  SetCheck(1, 0);
  StoreCell0();
}

// Accepts memory that already holds a block, after checking that it can be walked. Cell 0 records
// the last cell in use and the TAIL length, and both must lie inside the given sizes: 8 bytes of
// cells allow hi = 1 and no more. The root, state 1, must have check 0 and a positive base.
QELStatus QTrieBlock::Load(int daBytes, int tailBytes) {
  if (daBytes < 8 || tailBytes < 1 || daBytes > m_nDACap * 4 || tailBytes > m_nTailCap)
    return QS_BadDictionary;
  int hi = Base(0), tail = Check(0);
  if (hi < 1 || 4 * (hi + 1) > daBytes || tail < 1 || tail > tailBytes) return QS_BadDictionary;
  if (Check(1) != 0 || Base(1) < 1) return QS_BadDictionary;
  m_nHi = hi;
  m_nTail = tail;
  return QS_Success;
}

// Writes the cells, the TAIL directly behind them, then zeros up to size. The size must be at
// least DABytes() + m_nTail, because the zero count is converted to an unsigned type. Callers test
// Fits first or pass the exact sum. Cell 0 is copied as it stands, so StoreCell0 has to come
// before.
void QTrieBlock::Image(uint8_t *out, int size) const {
  int da = DABytes();
  std::memcpy(out, m_pDA, static_cast<size_t>(da));
  std::memcpy(out + da, m_pTail, static_cast<size_t>(m_nTail));
  std::memset(out + da + m_nTail, 0, static_cast<size_t>(size - da - m_nTail));
}

// Decodes the TAIL entry of leaf t: the rest of the key, the end label, the area length in 1 to 3
// bytes, the area. The results point into the TAIL and lose their meaning once the block changes.
// On an error nothing is written to out.
QELStatus QTrieBlock::Entry(int t, QTrieEntry *out) const {
  int off = -Base(t);
  if (off < 1 || off >= m_nTail) return QS_BadDictionary;
  // The scan for the end label is bounded by the key maximum as well as the TAIL. With off 5 and a
  // maximum of 10, lim is 16 at most, so the label may stand at 5 to 15 and the rest has 0 to 10
  // bytes.
  int end = off, lim = std::min(m_nTail, off + m_nKeyMax + 1);
  while (end < lim && m_pTail[end] != QTRIE_END) ++end;
  if (end >= lim) return QS_BadDictionary;  // no end label within the TAIL or the key maximum
  int rest = end - off;
  // SetV16 of the area length (1 to 3 bytes) and the area, inside the TAIL in use.
  int at = end + 1, len = 0;
  // Seven bits a byte, high group first: 81 00 gives 1 << 7 | 0 = 128. A third byte that still has
  // 0x80 set leads to i == 3 and is refused, as is a length that runs off the TAIL.
  for (int i = 0;; ++i) {
    if (at >= m_nTail || i == 3) return QS_BadDictionary;
    uint8_t b = m_pTail[at++];
    len = len << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  if (len > 0xFFFF || len > m_nTail - at) return QS_BadDictionary;
  out->m_pRest = m_pTail + off;
  out->m_nRestLen = rest;
  out->m_pArea = m_pTail + at;
  out->m_nAreaLen = len;
  // The offset just past the entry. Regist compares against it to see whether a new area fits in
  // the old place.
  out->m_nEnd = at + len;
  return QS_Success;
}

// Follows one label a step, with the end label standing for the position after the last byte. A
// leaf can come early: when "abc" is the sole key, the label 'a' already leads to a leaf and "bc"
// is compared with the TAIL. A leaf reached through the end label has an empty rest.
QELStatus QTrieBlock::Find(const uint8_t *key, int len, QTrieEntry *out) const {
  int s = 1;
  for (int i = 0; i <= len; ++i) {
    int label = i < len ? key[i] : QTRIE_END;
    // A byte that is no key byte ends the search here. Passed on as a label it could be taken for
    // the end label in the middle of the key.
    if (i < len && !IsKeyByte(label)) return QS_NotFound;
    int t = Child(s, label);
    if (!t) return QS_NotFound;
    if (IsLeaf(t)) {
      // The stored rest compared in one pass (key bytes are never the end label); an
      // entry that does not match is parsed in full so that damage is still reported.
      const int restLen = i < len ? len - i - 1 : 0;
      const int off = -Base(t);
      const uint8_t *rest = key + i + 1;
      int j = 0;
      // off + restLen < m_nTail makes p[restLen], the place of the end label, readable before the
      // comparison starts.
      if (off >= 1 && restLen <= m_nKeyMax && off + restLen < m_nTail) {
        const uint8_t *p = m_pTail + off;
        while (j < restLen && p[j] == rest[j] && p[j] != QTRIE_END) ++j;
        if (j == restLen && p[j] == QTRIE_END) {
          int at = off + restLen + 1, n = 0;
          // A length that is too long or leaves the TAIL breaks out without a result. Control then
          // reaches Entry below, which reports the same entry as QS_BadDictionary.
          for (int k = 0; at < m_nTail && k < 3; ++k) {
            const uint8_t b = m_pTail[at++];
            n = n << 7 | (b & 0x7F);
            if (!(b & 0x80)) {
              if (n > 0xFFFF || n > m_nTail - at) break;
              out->m_pRest = p;
              out->m_nRestLen = restLen;
              out->m_pArea = m_pTail + at;
              out->m_nAreaLen = n;
              out->m_nEnd = at + n;
              return QS_Success;
            }
          }
        }
      }
      QTrieEntry e;
      if (Entry(t, &e)) return QS_BadDictionary;
      if (e.m_nRestLen != restLen || !QTrieSame(e.m_pRest, rest, restLen)) return QS_NotFound;
      *out = e;
      return QS_Success;
    }
    s = t;
  }
  return QS_BadDictionary;  // the end label led to an inner state
}

// Depth-first search without recursion, shared by First, Last, Next and Prev. At depth d it looks
// for the nearest child label above from (Up) or below it. A find goes one level down and starts
// again at that side's end; no find goes one level up and resumes after the label it came by.
// Inner states left without leaves by Delete are passed over in this way.
template <bool Up>
QELStatus QTrieBlock::Walk(QTrieCursor &c, int d, int from) const {
  for (;;) {
    int s = c.m_aState[d];
    int found = 0, t = 0;
    // A state without a positive base has no children to scan.
    if (Base(s) > 0) {
      if (Up) {
        for (int l = from + 1; l <= m_nHigh; ++l)
          if ((t = Child(s, l))) {
            found = l;
            break;
          }
      } else {
        for (int l = from - 1; l >= 1; --l)
          if ((t = Child(s, l))) {
            found = l;
            break;
          }
      }
    }
    if (found) {
      // A key of m_nKeyMax bytes uses depths 0 to m_nKeyMax - 1 for its bytes and depth m_nKeyMax
      // for the end label. Anything deeper is damage, and stopping here also keeps a loop in the
      // cells from running past the cursor's arrays.
      if (d > m_nKeyMax) return QS_BadDictionary;  // deeper than any key
      c.m_aLabel[d] = static_cast<uint8_t>(found);
      c.m_aState[++d] = t;
      if (IsLeaf(t)) {
        c.m_nDepth = d;
        return QS_Success;
      }
      from = Up ? 0 : m_nHigh + 1;
      continue;
    }
    // The root has no further label. Depth 0 marks the cursor as standing on no key, so Next, Prev
    // and KeyAt answer QS_NotFound until it is placed again.
    if (d == 0) {
      c.m_nDepth = 0;
      return QS_NotFound;
    }
    from = c.m_aLabel[--d];
  }
}

QELStatus QTrieBlock::First(QTrieCursor &c) const {
  c.m_aState[0] = 1;
  return Walk<true>(c, 0, 0);
}

QELStatus QTrieBlock::Last(QTrieCursor &c) const {
  c.m_aState[0] = 1;
  return Walk<false>(c, 0, m_nHigh + 1);
}

// Resumes at the parent of the current leaf, just after the label that led to it. The cursor holds
// cell numbers, so it must not be used after an insertion into the block, which may move cells.
QELStatus QTrieBlock::Next(QTrieCursor &c) const {
  if (c.m_nDepth <= 0) return QS_NotFound;
  return Walk<true>(c, c.m_nDepth - 1, c.m_aLabel[c.m_nDepth - 1]);
}

QELStatus QTrieBlock::Prev(QTrieCursor &c) const {
  if (c.m_nDepth <= 0) return QS_NotFound;
  return Walk<false>(c, c.m_nDepth - 1, c.m_aLabel[c.m_nDepth - 1]);
}

// The same descent as Find, but it records labels and states so that Next and Prev can go on from
// the key. The length is checked first because the path takes up to len + 2 states. When the key
// is absent the cursor is partly overwritten and must not be used.
QELStatus QTrieBlock::Seek(const uint8_t *key, int len, QTrieCursor &c) const {
  if (len > m_nKeyMax) return QS_NotFound;
  c.m_aState[0] = 1;
  int s = 1;
  for (int i = 0; i <= len; ++i) {
    int label = i < len ? key[i] : QTRIE_END;
    if (i < len && !IsKeyByte(label)) return QS_NotFound;
    int t = Child(s, label);
    if (!t) return QS_NotFound;
    c.m_aLabel[i] = static_cast<uint8_t>(label);
    c.m_aState[i + 1] = t;
    if (IsLeaf(t)) {
      QTrieEntry e;
      if (Entry(t, &e)) return QS_BadDictionary;
      int restLen = i < len ? len - i - 1 : 0;
      if (e.m_nRestLen != restLen || (restLen && std::memcmp(e.m_pRest, key + i + 1, static_cast<size_t>(restLen))))
        return QS_NotFound;
      c.m_nDepth = i + 1;
      return QS_Success;
    }
    s = t;
  }
  return QS_BadDictionary;
}

// Rebuilds the key from the labels on the path and the rest in the TAIL: labels 'a', 'b' with the
// rest "cd" give "abcd". The key buffer needs room for m_nKeyMax bytes; no terminator is written.
QELStatus QTrieBlock::KeyAt(const QTrieCursor &c, uint8_t *key, int *len, QTrieEntry *entry) const {
  if (c.m_nDepth <= 0) return QS_NotFound;
  if (QELStatus st = Entry(c.m_aState[c.m_nDepth], entry)) return st;
  int n = 0;
  for (int j = 0; j < c.m_nDepth; ++j) {
    if (c.m_aLabel[j] == QTRIE_END) {
      // The end label may stand only at the leaf, and then nothing can be left in the TAIL.
      if (j != c.m_nDepth - 1 || entry->m_nRestLen) return QS_BadDictionary;
      break;
    }
    key[n++] = c.m_aLabel[j];
  }
  if (n + entry->m_nRestLen > m_nKeyMax || n + entry->m_nRestLen == 0) return QS_BadDictionary;
  std::memcpy(key + n, entry->m_pRest, static_cast<size_t>(entry->m_nRestLen));
  *len = n + entry->m_nRestLen;
  return QS_Success;
}

// Collects the labels in ascending order; out needs room for m_nHigh entries.
int QTrieBlock::Labels(int s, uint8_t *out) const {
  int n = 0;
  for (int l = 1; l <= m_nHigh; ++l)
    if (Child(s, l)) out[n++] = static_cast<uint8_t>(l);
  return n;
}

// The smallest base q >= 1 whose cells q + off(l) are all free and inside the buffer.
int QTrieBlock::XCheck(const uint8_t *labels, int n) const {
  // First fit from the lowest base. For labels with offsets 3 and 5, q = 1 needs cells 4 and 6; if
  // 6 is taken, q = 2 tries 5 and 7. Cells 0 and 1 are excluded because they hold the sizes and
  // the root. The result -1 means that the buffer is full, which callers report as
  // QS_BufferTooSmall.
  for (int q = 1; q < m_nDACap; ++q) {
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
      int c = q + Off(labels[i]);
      ok = c > 1 && c < m_nDACap && !Occupied(c);
    }
    if (ok) return q;
  }
  return -1;
}

// Moves the children of state o to a new base where the given labels are all free. The labels may
// include one that is not yet a child, so that its cell is free afterwards. XCheck picks free
// cells only, so no child is written over one that has yet to move.
QELStatus QTrieBlock::Modify(int o, const uint8_t *labels, int n, int *s) {
  int q = XCheck(labels, n);
  if (q < 0) return QS_BufferTooSmall;
  int oldBase = Base(o);
  if (oldBase <= 0) return QS_BadDictionary;
  SetBase(o, q);
  for (int i = 0; i < n; ++i) {
    int old = oldBase + Off(labels[i]);
    if (old > m_nHi || Check(old) != o) continue;  // the new label, left to the caller
    int nw = q + Off(labels[i]);
    int b = Base(old);
    SetBase(nw, b);
    SetCheck(nw, o);
    if (nw > m_nHi) m_nHi = nw;
    // The children of a moved inner state still name its old cell as their parent and are pointed
    // to the new one. A leaf has a negative base, a TAIL offset, and no children to correct.
    if (b > 0) {
      for (int l = 1; l <= m_nHigh; ++l) {
        int c = b + Off(l);
        if (c <= m_nHi && Check(c) == old) SetCheck(c, nw);
      }
    }
    SetBase(old, 0);
    SetCheck(old, 0);
    // The state the caller is inserting under may itself be one of the moved children; without
    // this the caller would go on with a cleared cell.
    if (old == *s) *s = nw;
  }
  return QS_Success;
}

// Writes one entry at off and extends m_nTail when the entry passes it. The two memmove calls
// matter because rest and area may lie in this same TAIL: InsertTAIL shifts an old entry toward
// its start, and there the bytes written first end before the old area begins.
QELStatus QTrieBlock::SetSuffix(int off, const uint8_t *rest, int restLen, const uint8_t *area, int areaLen) {
  uint8_t v[3];
  int vn = SetV16(v, static_cast<uint16_t>(areaLen));
  int need = restLen + 1 + vn + areaLen;
  // The offset is kept negated in a signed 16-bit half of the leaf's cell, so it stops at 0x7FFF
  // even where the TAIL buffer is larger (65536 bytes for blocks of 32768).
  if (off < 1 || off > 0x7FFF || off + need > m_nTailCap) return QS_BufferTooSmall;
  uint8_t *p = m_pTail + off;
  if (restLen) std::memmove(p, rest, static_cast<size_t>(restLen));
  p[restLen] = QTRIE_END;
  std::memcpy(p + restLen + 1, v, static_cast<size_t>(vn));
  std::memmove(p + restLen + 1 + vn, area, static_cast<size_t>(areaLen));
  if (off + need > m_nTail) m_nTail = off + need;
  return QS_Success;
}

// Hangs a new leaf under s: the first byte of rest becomes the label, the others go to the TAIL,
// and an empty rest uses the end label. The caller must have made the cell free. The entry is
// written before the cell, so a full TAIL leaves no leaf pointing at nothing.
QELStatus QTrieBlock::InsertStr(int s, const uint8_t *rest, int restLen, const uint8_t *area, int areaLen,
                                int tailOff) {
  int label = restLen ? rest[0] : QTRIE_END;
  int t = Base(s) + Off(label);
  if (t <= 1 || t >= m_nDACap) return QS_Failed;
  if (QELStatus st = SetSuffix(tailOff, restLen ? rest + 1 : rest, restLen ? restLen - 1 : 0, area, areaLen))
    return st;
  SetCheck(t, s);
  SetBase(t, -tailOff);
  if (t > m_nHi) m_nHi = t;
  return QS_Success;
}

// Adds a key below s, which has no child for its next label. If the cell wanted belongs to another
// state o, one of the two families has to move, and the one with fewer children does: with 3
// children under s and 2 under o, those of o move away.
QELStatus QTrieBlock::InsertBC(int s, const uint8_t *rest, int restLen, const uint8_t *area, int areaLen) {
  int label = restLen ? rest[0] : QTRIE_END;
  int t = Base(s) + Off(label);
  bool inside = t > 1 && t < m_nDACap;
  if (!inside || Occupied(t)) {
    uint8_t ls[256], lo[256];
    int ns = Labels(s, ls);
    QELStatus st;
    if (inside) {
      int o = Check(t);
      // An occupied cell cannot belong to s itself, because the caller found no child there. Such
      // an owner, or one outside the cells in use, means a damaged block.
      if (o == s || o < 1 || o > m_nHi) return QS_BadDictionary;
      int no = Labels(o, lo);
      if (ns >= no) {
        st = Modify(o, lo, no, &s);
      } else {
        // When s moves, the new label goes into the list so that the new base has a free cell for
        // it as well. Modify skips it, and InsertStr fills the cell.
        ls[ns++] = static_cast<uint8_t>(label);
        st = Modify(s, ls, ns, &s);
      }
    } else {
      // The cell would lie outside the buffer, so it has no owner to move; s gets another base.
      ls[ns++] = static_cast<uint8_t>(label);
      st = Modify(s, ls, ns, &s);
    }
    if (st) return st;
  }
  return InsertStr(s, rest, restLen, area, areaLen, m_nTail);
}

// Splits leaf t, whose stored rest differs from the rest k of the new key. With k = "bcd" and a
// stored "bxy", the shared 'b' becomes a state of its own, which gets the children 'c' and 'x';
// "y" stays in the old place in the TAIL and "d" is appended. The old offset is saved first
// because t loses it when it becomes an inner state.
QELStatus QTrieBlock::InsertTAIL(int t, const uint8_t *k, int kLen, const QTrieEntry &old, const uint8_t *area,
                                 int areaLen) {
  const uint8_t *r = old.m_pRest;
  int rLen = old.m_nRestLen;
  int oldOff = -Base(t);
  int p = 0;
  while (p < kLen && p < rLen && k[p] == r[p]) ++p;
  int s = t;
  for (int j = 0; j < p; ++j) {
    uint8_t l = k[j];
    int q = XCheck(&l, 1);
    if (q < 0) return QS_BufferTooSmall;
    SetBase(s, q);
    int c = q + Off(l);
    // The cell is claimed with its check now, so that the XCheck of the next turn passes over it.
    // Its base follows in the next turn or after the loop.
    SetBase(c, 0);
    SetCheck(c, s);
    if (c > m_nHi) m_nHi = c;
    s = c;
  }
  // If one rest is a prefix of the other, the shorter one continues with the end label: k = "bc"
  // against "b" gives 'c' and the end label. Two equal labels would mean equal keys, which Regist
  // has already dealt with.
  uint8_t two[2] = {static_cast<uint8_t>(p < kLen ? k[p] : QTRIE_END),
                    static_cast<uint8_t>(p < rLen ? r[p] : QTRIE_END)};
  if (two[0] == two[1]) return QS_BadDictionary;
  int q = XCheck(two, 2);
  if (q < 0) return QS_BufferTooSmall;
  SetBase(s, q);
  // The old entry is rewritten in place (it only gets shorter), then the new one appended.
  if (QELStatus st = InsertStr(s, r + p, rLen - p, old.m_pArea, old.m_nAreaLen, oldOff)) return st;
  return InsertStr(s, k + p, kLen - p, area, areaLen, m_nTail);
}

// Adds a key or replaces its area. No child for a label leads to InsertBC, a leaf with the same
// rest gets the new area, and a leaf with another rest goes to InsertTAIL. A failure may come
// after cells have moved, so the caller must discard its copy of the block when the status is not
// QS_Success.
QELStatus QTrieBlock::Regist(const uint8_t *key, int len, const uint8_t *area, int areaLen, int *added,
                             int *oldRecs) {
  *added = 0;
  *oldRecs = 0;
  int s = 1;
  for (int i = 0; i <= len; ++i) {
    int label = i < len ? key[i] : QTRIE_END;
    int t = Child(s, label);
    if (!t) {
      *added = 1;
      return InsertBC(s, key + i, len - i, area, areaLen);
    }
    if (IsLeaf(t)) {
      QTrieEntry e;
      if (Entry(t, &e)) return QS_BadDictionary;
      const uint8_t *k = key + i + 1;
      int kLen = i < len ? len - i - 1 : 0;
      if (e.m_nRestLen == kLen && (!kLen || std::memcmp(e.m_pRest, k, static_cast<size_t>(kLen)) == 0)) {
        int n = QTrieRecCount(e.m_pArea, e.m_nAreaLen);
        *oldRecs = n > 0 ? n : 0;
        int off = -Base(t);
        int need = kLen + 1 + V16Len(areaLen) + areaLen;
        // An entry at 10 that ends at 20 takes a new one of up to 10 bytes in place. A longer one
        // goes to the end of the TAIL, and the old bytes stay unused until CompactionBlk or
        // SeparateBlk builds the block anew.
        if (off + need <= e.m_nEnd) return SetSuffix(off, e.m_pRest, kLen, area, areaLen);
        int end = m_nTail;
        if (QELStatus st = SetSuffix(end, e.m_pRest, kLen, area, areaLen)) return st;
        // The leaf is switched over after the new entry is complete, so a full TAIL leaves the old
        // area in force.
        SetBase(t, -end);
        return QS_Success;
      }
      // A leaf under the end label belongs to a key that ends there, so a rest that does not match
      // is damage, not another key.
      if (label == QTRIE_END) return QS_BadDictionary;
      *added = 1;
      return InsertTAIL(t, k, kLen, e, area, areaLen);
    }
    s = t;
  }
  return QS_BadDictionary;
}

QELStatus QTrieBlock::Delete(const uint8_t *key, int len, int *recs) {
  QTrieCursor c;
  QELStatus st = Seek(key, len, c);
  if (st == QS_NotFound) return QS_Failed;
  if (st) return st;
  int t = c.m_aState[c.m_nDepth];
  QTrieEntry e;
  if (Entry(t, &e)) return QS_BadDictionary;
  int n = QTrieRecCount(e.m_pArea, e.m_nAreaLen);
  *recs = n > 0 ? n : 0;
  // Just the leaf's cell is freed. The TAIL entry and inner states that may now be childless
  // remain, so the block does not shrink; Walk backs out of such states. An absent key gives
  // QS_Failed, which DeleteKey tells apart from damage.
  SetBase(t, 0);
  SetCheck(t, 0);
  return QS_Success;
}

// ---------------------------------------------------------------- the store

namespace {
int BuilderRegion(const QDicHeader *h) {
  if (!h) return 0;
  // The index area plus one block for each index slot: 10 slots of 4096 bytes give QTRIE_BODY +
  // 40960. The product is formed in 64 bits and cut to INT32_MAX, since region sizes are kept as
  // int.
  int64_t size = QTRIE_BODY + int64_t(h->m_nIndexCount) * h->m_nBlockSize;
  return size > INT32_MAX ? INT32_MAX : static_cast<int>(size);
}
}  // namespace

QTrieManager::QTrieManager(QFStream &stream, QDicHeader *header, QDFixIndex *fixed, int regionStart,
                           int regionSize)
    : QBufferingObject(stream, 0, static_cast<uint32_t>(regionStart < 0 ? 0 : regionStart), regionSize),
      m_pHeader(header),
      m_bOpened(true) {
  // The status stays QS_NotReady until the last line, or becomes QS_BadDictionary where the
  // contents are wrong. An early return therefore leaves an object that CheckKey refuses. The
  // header is used in place and not owned: Recover and Commit write to it.
  m_nStatus = QS_NotReady;
  if (!header || regionStart < 0 || regionSize <= 0) return;
  m_nKeyCode = header->m_nKeyCode;
  if (m_nKeyCode != QKC_TRIE_YMS && m_nKeyCode != QKC_TRIE_UTF) return;
  m_nDicNo = header->GetDicNumber();
  m_nKeyMax = header->m_nKeyMax ? header->m_nKeyMax : QELKeyDefSize(m_nKeyCode);
  m_nBlockSize = header->m_nBlockSize;
  if (m_nBlockSize < kMinBlock || m_nBlockSize > kMaxBlock || header->m_nBodyStart < uint32_t(regionStart) ||
      header->m_nBodyStart - uint32_t(regionStart) > uint32_t(regionSize)) {
    m_nStatus = QS_BadDictionary;
    return;
  }
  m_nBody = header->m_nBodyStart - uint32_t(regionStart);
  // Must come before the index is read. It may adopt the header of an update cut short and leave
  // that update's record loaded, and the reads below then go through the record.
  Recover(stream, uint32_t(regionStart));
  const QIdxLog *over = m_Log.Loaded() ? &m_Log : nullptr;
  // Index header, its check value and the elements.
  uint8_t head[QDIC_IDXHEADER_ROOM];
  if (m_nBody < sizeof head || QIdxLog::ReadAt(stream, over, uint32_t(regionStart), head, sizeof head)) return;
  m_Index.SetIdxHeader(head);
  m_nCheck = ZvLoadBE32(head + 12);
  const uint32_t esz = QDIC_IDXELEMENT_SIZE;
  if (m_Index.m_nOffset < QDIC_IDXHEADER_SIZE || m_Index.m_nElemSize != esz || m_Index.m_nUsed1 < 1 ||
      m_Index.m_nUsed1 > m_Index.m_nSlots1 || m_Index.m_nOffset > m_nBody ||
      uint64_t(m_Index.m_nOffset) + uint64_t(m_Index.m_nUsed1) * esz > m_nBody) {
    m_nStatus = QS_BadDictionary;
    return;
  }
  // The slot count is cut to the elements that fit between the array and the body. Commit and
  // SeparateBlk check against it, so an added element cannot run into the first block.
  m_nSlots = static_cast<int>(std::min<uint32_t>(m_Index.m_nSlots1, (m_nBody - m_Index.m_nOffset) / esz));
  m_pElements = new (std::nothrow) QDIndexElement[static_cast<size_t>(m_nSlots)];
  uint32_t bytes = uint32_t(m_Index.m_nUsed1) * esz;
  uint8_t *image = static_cast<uint8_t *>(QNewPtr(bytes));
  if (!m_pElements || !image) {
    QDeletePtr(image);
    return;
  }
  QELStatus st = QIdxLog::ReadAt(stream, over, uint32_t(regionStart) + m_Index.m_nOffset, image, bytes);
  for (int i = 0; st == QS_Success && i < m_Index.m_nUsed1; ++i) m_pElements[i].SetIdxElement(image + i * esz);
  // This CRC of the index as read, started from 0, goes into the trailer stamp. It is separate
  // from m_nCheck, which is chained from one update to the next.
  if (st == QS_Success) m_nElemCrc = QIdxCrc(QIdxCrc(0, head, QDIC_IDXHEADER_SIZE), image, bytes);
  QDeletePtr(image);
  if (st) return;
  // Elements: blocks inside the body with sizes that fit a block, start keys in order, the
  // end element last.
  const int used = m_Index.m_nUsed1;
  const uint32_t bodySize = uint32_t(regionSize) - m_nBody;
  bool ok = m_pElements[used - 1].IsEof() && m_pElements[used - 1].m_nOffset <= bodySize;
  for (int i = 0; ok && i < used - 1; ++i) {
    const QDIndexElement &e = m_pElements[i];
    // A block has at least cells 0 and 1 (8 bytes) and one TAIL byte. Equal start keys are allowed
    // because blocks that continue a run share the first 7 bytes; the eighth marks the
    // continuation and is left out of the order.
    ok = !e.IsEof() && e.CheckBlock(bodySize, uint32_t(m_nBlockSize)) == QS_Success && e.m_nFirst >= 8 &&
         e.m_nSecond >= 1 && int(e.m_nFirst) + e.m_nSecond <= m_nBlockSize &&
         (i == 0 || std::memcmp(m_pElements[i - 1].m_aStartKey, e.m_aStartKey, 7) <= 0);
  }
  if (!ok) {
    m_nStatus = QS_BadDictionary;
    return;
  }
  m_nDACells = m_nBlockSize / 4 + kSlackCells;
  m_nTailCap = 2 * m_nBlockSize;
  m_pRes = new (std::nothrow) Resident[static_cast<size_t>(m_nSlots)];
  m_pWork = new (std::nothrow) QDIndexElement[static_cast<size_t>(m_nSlots)];
  m_pKey7 = new (std::nothrow) uint64_t[static_cast<size_t>(m_nSlots)];
  m_pBack = new (std::nothrow) int[static_cast<size_t>(m_nSlots)];
  if (!m_pRes || !m_pWork || !m_pKey7 || !m_pBack || NewBCT()) return;
  Reindex();
  // Mapping is for stores opened to read with no pending record. With a record loaded, the mapped
  // bytes would show the interrupted state, whereas ReadBlockAt lays the record over what it
  // reads.
  if (stream.GetMode() == QFileRead && !m_Log.Loaded() && stream.GetFile()) {
    int fd = fileno(stream.GetFile());
    if (fd >= 0) m_Map.Map(fd);  // else every block is read through the stream
  } else if (stream.GetMode() != QFileRead) {
    // A store open for writing just notes whether a trailer is present, so that Commit can void
    // it. A read that fails, as at the end of the file, counts as no trailer.
    uint8_t magic[sizeof kTrailerMagic];
    m_bTrailer = QIdxLog::ReadAt(stream, nullptr, header->m_nBodyEnd, magic, sizeof magic) == QS_Success &&
                 (std::memcmp(magic, kTrailerMagic, sizeof magic) == 0 ||
                  std::memcmp(magic, kOldTrailerMagic, sizeof magic) == 0);
  }
  if (header->GetType() == QDT_Main && fixed) {
    m_pOWT = new (std::nothrow) OneWordTable(stream, header, fixed, &m_Map);
    if (!m_pOWT || m_pOWT->GetStatus()) return;
  }
  m_nStatus = QS_Success;
}

// Sets up a store to be built: zeros for the index area, one empty block in buffer 0 and, for a
// main dictionary, a one-word table on its own stream. Unlike the other constructor it does not
// set m_bOpened, so the update methods refuse it and searches stay inside one block.
QTrieManager::QTrieManager(QFStream &body, QFStream &oneWord, QDicHeader *header)
    : QBufferingObject(body, 0, 0, BuilderRegion(header)), m_pHeader(header) {
  m_nStatus = QS_NotReady;
  if (!header) return;
  m_nKeyCode = header->m_nKeyCode;
  if (m_nKeyCode != QKC_TRIE_YMS && m_nKeyCode != QKC_TRIE_UTF) return;
  m_nDicNo = header->GetDicNumber();
  m_nKeyMax = header->m_nKeyMax ? header->m_nKeyMax : QELKeyDefSize(m_nKeyCode);
  m_nBlockSize = header->m_nBlockSize;
  int slots = header->m_nIndexCount;
  // At least two slots are needed, one for a block and one for the end element, and the elements
  // must fit before the body.
  if (m_nBlockSize < kMinBlock || m_nBlockSize > kMaxBlock || slots < 2 ||
      QDIC_IDXHEADER_ROOM + slots * int(QDIC_IDXELEMENT_SIZE) > QTRIE_BODY)
    return;
  m_Index.m_nOffset = QDIC_IDXHEADER_ROOM;
  m_Index.m_nElemSize = QDIC_IDXELEMENT_SIZE;
  m_Index.m_nUsed1 = 1;
  m_Index.m_nSlots1 = static_cast<uint16_t>(slots);
  m_nSlots = slots;
  m_pElements = new (std::nothrow) QDIndexElement[static_cast<size_t>(slots)];
  if (!m_pElements) return;
  // Slot i is given block position i; 8 and 1 are the sizes of an empty block, cells 0 and 1 and
  // one TAIL byte.
  for (int i = 0; i < slots; ++i) m_pElements[i].InitElement(uint32_t(i) * uint32_t(m_nBlockSize), 8, 1);
  m_nBody = QTRIE_BODY;
  m_nDACells = m_nBlockSize / 4 + kSlackCells;
  m_nTailCap = 2 * m_nBlockSize;
  if (NewBCT()) return;
  // The index area is written as zeros first; the body follows it.
  std::memset(m_pImage, 0, static_cast<size_t>(m_nBlockSize));
  if (Seek(0, 0)) return;
  // Written in pieces of a block, the last one shorter: 10000 bytes with blocks of 4096 would go
  // out as 4096, 4096 and 1808.
  for (int left = QTRIE_BODY; left > 0; left -= m_nBlockSize)
    if (Write(m_pImage, std::min(left, m_nBlockSize))) return;
  InitBCT();
  m_aBuf[0].m_nBlock = 0;
  if (header->GetType() == QDT_Main) {
    m_pOWT = new (std::nothrow) OneWordTable(oneWord);
    if (!m_pOWT || m_pOWT->GetStatus()) return;
  }
  m_nStatus = QS_Success;
}

QTrieManager::~QTrieManager() {
  // Has to come before m_pRes is deleted, since it walks that array to free the blocks held in
  // memory.
  DropResident();
  delete[] m_pRes;
  DelBCT();
  delete[] m_pElements;
  delete[] m_pWork;
  delete[] m_pKey7;
  delete[] m_pBack;
  delete m_pOWT;
  DropFlat();
}

// Settles an update cut short by computing the index check twice. If the file alone matches, the
// update was complete and its record is dropped. If the file matches with the record laid over it,
// the record's header is adopted and a writable store replays it. Otherwise the record does not
// belong here and is ignored.
void QTrieManager::Recover(QFStream &stream, uint32_t regionStart) {
  if (!m_Log.Load(stream, m_pHeader->m_nBodyEnd)) return;
  uint32_t check = 0, stored = 0;
  QELStatus st = QIdxLog::CheckOnFile(stream, nullptr, regionStart, m_nBody, m_Log.Seed(), &check, &stored);
  if (st == QS_Success && check == stored) {  // the record's update is complete
    m_Log.Drop();
    return;
  }
  st = QIdxLog::CheckOnFile(stream, &m_Log, regionStart, m_nBody, m_Log.Seed(), &check, &stored);
  uint8_t image[QDIC_HEADER_SIZE];
  if (st == QS_Success && check == stored) st = QIdxLog::ReadAt(stream, &m_Log, 0, image, sizeof image);
  QDicHeader h;
  if (st == QS_Success && check == stored) st = h.SetHeader(image);
  // m_nBody and the region were derived from the header already in use, so a recovered header with
  // other start positions cannot be adopted.
  if (st || check != stored || h.m_nBodyStart != m_pHeader->m_nBodyStart ||
      h.m_nIndexStart != m_pHeader->m_nIndexStart) {
    m_Log.Drop();  // not a record of this index
    return;
  }
  ZvLog(ZvLogWarning, "QEL", "trie store: completing an update cut short");
  *m_pHeader = h;
  // A store opened to read keeps the record loaded and reads through it. The same happens when the
  // replay fails, and the next Commit tries it again.
  if (stream.GetMode() != QFileRead && m_Log.Replay(stream) == QS_Success) m_Log.Drop();
}

// Gives both parts or neither. m_nBlock = -1 marks a buffer that holds no block.
QELStatus QTrieManager::AllocBuffer(Buffer &buf) const {
  buf.m_nBlock = -1;
  buf.m_pDA = static_cast<uint8_t *>(QNewPtr(static_cast<size_t>(m_nDACells) * 4));
  buf.m_pTail = static_cast<uint8_t *>(QNewPtr(static_cast<size_t>(m_nTailCap)));
  if (buf.m_pDA && buf.m_pTail) return QS_Success;
  FreeBuffer(buf);
  return QS_NoMemory;
}

void QTrieManager::FreeBuffer(Buffer &buf) {
  QDeletePtr(buf.m_pDA);
  QDeletePtr(buf.m_pTail);
  buf.m_pDA = buf.m_pTail = nullptr;
  buf.m_nBlock = -1;
}

QELStatus QTrieManager::NewBCT() {
  DelBCT();
  for (Buffer &b : m_aBuf)
    if (AllocBuffer(b)) {
      DelBCT();
      return QS_NoMemory;
    }
  m_pImage = static_cast<uint8_t *>(QNewPtr(static_cast<size_t>(m_nBlockSize)));
  if (!m_pImage) {
    DelBCT();
    return QS_NoMemory;
  }
  m_nCur = 0;
  Attach(m_Cur, m_aBuf[0]);
  return QS_Success;
}

void QTrieManager::DelBCT() {
  for (Buffer &b : m_aBuf) FreeBuffer(b);
  QDeletePtr(m_pImage);
  m_pImage = nullptr;
  m_nCur = -1;
}

// Clears the current buffer from the given byte offsets to its end. A negative offset, or one past
// the end, leaves that part alone.
void QTrieManager::ZeroBCT(int daFrom, int tailFrom) {
  if (m_nCur < 0) return;
  Buffer &b = m_aBuf[m_nCur];
  int da = m_nDACells * 4;
  if (daFrom >= 0 && daFrom < da) std::memset(b.m_pDA + daFrom, 0, static_cast<size_t>(da - daFrom));
  if (tailFrom >= 0 && tailFrom < m_nTailCap)
    std::memset(b.m_pTail + tailFrom, 0, static_cast<size_t>(m_nTailCap - tailFrom));
}

void QTrieManager::InitBCT() {
  if (m_nCur < 0) return;
  Attach(m_Cur, m_aBuf[m_nCur]);
  m_Cur.InitEmpty(1);
}

// The gate of the public searches and updates: a trie key code, buffers in place, a finished
// constructor, then a key that is not empty. Length limits and permitted key bytes are left to the
// callers.
QELStatus QTrieManager::CheckKey(const uint8_t *key, int len) const {
  if (m_nKeyCode != QKC_TRIE_YMS && m_nKeyCode != QKC_TRIE_UTF) return QS_Failed;
  if (m_nCur < 0 || m_nStatus != QS_Success) return QS_Failed;
  if (!key || len <= 0) return QS_BadArgument;
  return QS_Success;
}

// ---- blocks and index

int QTrieManager::BlkCode(const uint8_t *key, int len) const {
  // The last element is the end marker and not a block, hence - 2. With one element in use, last
  // becomes -1 and the result is -1.
  return BlkCodeIn(key, len, 0, m_Index.m_nUsed1 - 2);
}

// Rebuilds the lookup arrays from the elements and must run after each change to them. m_aFirst[b]
// is the first element whose start byte is at least b: start bytes 41 41 50 FF (hexadecimal) give
// 0 up to 41, 2 up to 50, 3 up to FF and 4 at index 256. The flat index is dropped because it
// describes the old blocks.
void QTrieManager::Reindex() {
  DropFlat();
  if (!m_pKey7 || !m_pBack) return;
  const int used = m_Index.m_nUsed1;
  int back = 0, b = 0;
  for (int i = 0; i < used; ++i) {
    const QDIndexElement &e = m_pElements[i];
    m_pKey7[i] = QTrieStart7(e.m_aStartKey);
    // A nonzero eighth byte marks an element that continues the run before it. m_pBack leads from
    // each element to the first of its run.
    if (i == 0 || e.m_aStartKey[7] == 0) back = i;
    m_pBack[i] = back;
    for (; b <= e.m_aStartKey[0]; ++b) m_aFirst[b] = i;
  }
  for (; b <= 256; ++b) m_aFirst[b] = used;
}

// Finds the first block of the run that may hold the key. The key is cut or zero-padded to 7 bytes
// and compared as one number, so "abcdefgh" and "abcdefgx" lead to the same run and the caller
// must go through its blocks. raw, when given, receives the element before the step back. With
// m_pKey7 in place, lo is tested but does not narrow the search.
int QTrieManager::BlkCodeIn(const uint8_t *key, int len, int lo, int last, int *raw) const {
  if (!key || len <= 0 || last < 0 || lo > last) return -1;
  uint8_t pad[8] = {};
  std::memcpy(pad, key, static_cast<size_t>(std::min(len, 7)));
  const uint64_t k = QTrieStart7(pad);
  if (m_pKey7) {
    // Start keys ascend, so the last one <= k lies among those with the key's first byte
    // (or is the one before them): a branch-free search of that run.
    const int end = last + 1;
    const int from = std::min(m_aFirst[pad[0]], end), to = std::min(m_aFirst[pad[0] + 1], end);
    const uint64_t *p = m_pKey7 + from;
    int n = to - from, at = from;
    if (n > 0) {
      // A run of 5 shrinks to 3, 2 and 1. The element left over is compared once more below, so
      // that at becomes the number of start keys not above k and at - 1 the element sought.
      while (n > 1) {
        const int half = n / 2;
        p = p[half] <= k ? p + half : p;
        n -= half;
      }
      at = static_cast<int>(p - m_pKey7) + (*p <= k);
    }
    // The key lies below the first start key, so no block can hold it.
    if (at == 0) return -1;
    if (raw) *raw = at - 1;
    return m_pBack[at - 1];
  }
  // Used while the lookup arrays do not exist. lo is a hint from the caller: if its start key is
  // already above the key, the search starts again in the part before it.
  if (QTrieStart7(m_pElements[lo].m_aStartKey) > k) return lo == 0 ? -1 : BlkCodeIn(key, len, 0, lo - 1, raw);
  int hi = last;
  while (lo < hi) {
    // Rounded up so that the range shrinks when two elements are left: lo 3 and hi 4 give mid 4,
    // and either branch ends the loop.
    int mid = (lo + hi + 1) / 2;
    if (QTrieStart7(m_pElements[mid].m_aStartKey) <= k)
      lo = mid;
    else
      hi = mid - 1;
  }
  if (raw) *raw = lo;
  while (lo > 0 && m_pElements[lo].m_aStartKey[7] != 0) --lo;
  return lo;
}

// The sizes of a block image from its cell 0 (not from its element, which an update cut
// short between the block and the index may have left behind).
bool QTrieManager::BlockSizes(const uint8_t *image, int *da, int *tail) const {
  // With hi = 99 and t = 500 the block takes 4 * 100 + 500 = 900 bytes, which must not exceed the
  // block size. The results are set on success only.
  const int hi = static_cast<int16_t>(ZvLoadBE16(image));
  const int t = static_cast<int16_t>(ZvLoadBE16(image + 2));
  if (hi < 1 || t < 1 || 4 * (hi + 1) + t > m_nBlockSize) return false;
  *da = 4 * (hi + 1);
  *tail = t;
  return true;
}

QELStatus QTrieManager::LoadInto(Buffer &buf, int block) {
  // Cleared first, so that a failed load does not leave the buffer labelled with a block it no
  // longer holds.
  buf.m_nBlock = -1;
  if (m_pRes && m_pRes[block].m_p) {
    const Resident &r = m_pRes[block];
    std::memcpy(buf.m_pDA, r.m_p, static_cast<size_t>(r.m_nDA));
    std::memcpy(buf.m_pTail, r.m_p + r.m_nDA, static_cast<size_t>(r.m_nTail));
    buf.m_nBlock = block;
    return QS_Success;
  }
  // The whole block is read into the cell buffer, which holds 4096 bytes more than a block, and
  // the TAIL is then copied out from behind the cells. Its bytes also remain in the cell buffer
  // past the last cell.
  if (QELStatus st = ReadBlockAt(m_pElements[block].m_nOffset, buf.m_pDA)) return st;
  int da, tail;
  if (!BlockSizes(buf.m_pDA, &da, &tail)) return QS_BadDictionary;
  std::memcpy(buf.m_pTail, buf.m_pDA + da, static_cast<size_t>(tail));
  QTrieBlock blk;
  Attach(blk, buf);
  if (QELStatus st = blk.Load(da, tail)) return st;
  buf.m_nBlock = block;
  return QS_Success;
}

QELStatus QTrieManager::PeekRead(int block) {
  if (!m_pRes || block < 0 || IsEnd(block)) return QS_Failed;
  {
    std::lock_guard<std::mutex> lock(m_ResLock);
    if (QELStatus st = LoadResident(block)) return st;
  }
  Show(block);
  return QS_Success;
}

// Fills a view owned by the caller and leaves the current buffer alone. The lock covers loading
// and copying the entry, not the later reading, so a view must not be kept across an update:
// Refresh and DropResident free the memory it points to.
QELStatus QTrieManager::View(int block, QTrieBlock &out) {
  if (!m_pRes || block < 0 || IsEnd(block)) return QS_Failed;
  const uint8_t *p;
  int da, tail;
  bool mapped;
  {
    std::lock_guard<std::mutex> lock(m_ResLock);
    if (QELStatus st = LoadResident(block)) return st;
    const Resident &r = m_pRes[block];
    p = r.m_p;
    da = r.m_nDA;
    tail = r.m_nTail;
    mapped = r.m_bMapped;
  }
  uint8_t *at = const_cast<uint8_t *>(p);  // only ever read
  out.Attach(at, da / 4, at + da, tail);
  out.SetCode(m_nKeyCode, m_nKeyMax);
  // As Show: a mapped block keeps the sizes checked when it was first used.
  out.m_nHi = mapped ? da / 4 - 1 : out.Base(0);
  out.m_nTail = mapped ? tail : out.Check(0);
  return QS_Success;
}

// Called with m_ResLock held. The entry is filled after the checks have passed, so a failed load
// leaves it empty and the next call tries again. m_bMapped records that the memory belongs to the
// mapping and must not be freed.
QELStatus QTrieManager::LoadResident(int block) {
  Resident &r = m_pRes[block];
  if (!r.m_p && m_Map.IsMapped()) {
    // In place in the mapping, under the checks of a read through the stream.
    const uint32_t off = m_pElements[block].m_nOffset;
    if (uint64_t(m_nBody) + off > INT32_MAX) return QS_SeekError;
    const uint64_t pos = uint64_t(GetStart()) + m_nBody + off;
    // pos is compared with the size first, so the subtraction that follows cannot wrap around.
    if (pos > m_Map.Size() || uint64_t(m_nBlockSize) > m_Map.Size() - pos) return QS_EndOfFile;
    const uint8_t *p = nullptr;
    if (QELStatus st = m_Map.Fetch(pos, size_t(m_nBlockSize), &p)) return st;
    int da, tail;
    if (!BlockSizes(p, &da, &tail)) return QS_BadDictionary;
    uint8_t *at = const_cast<uint8_t *>(p);  // only ever read
    QTrieBlock blk;
    blk.Attach(at, da / 4, at + da, tail);
    blk.SetCode(m_nKeyCode, m_nKeyMax);
    if (QELStatus st = blk.Load(da, tail)) return st;
    r.m_p = at;
    r.m_nDA = da;
    r.m_nTail = tail;
    r.m_bMapped = true;
  }
  if (!r.m_p) {
    const QDIndexElement &e = m_pElements[block];
    uint8_t *p = static_cast<uint8_t *>(QNewPtr(static_cast<size_t>(m_nBlockSize)));
    if (!p) return QS_NoMemory;
    QELStatus st = ReadBlockAt(e.m_nOffset, p);
    // The sizes of an empty block stand in when the read fails, so that Attach gets valid numbers;
    // Load is then skipped and the memory freed.
    int da = 8, tail = 1;
    if (st == QS_Success && !BlockSizes(p, &da, &tail)) st = QS_BadDictionary;
    QTrieBlock blk;
    blk.Attach(p, da / 4, p + da, tail);
    blk.SetCode(m_nKeyCode, m_nKeyMax);
    if (st == QS_Success) st = blk.Load(da, tail);
    if (st) {
      QDeletePtr(p);
      return st;
    }
    r.m_p = p;
    r.m_nDA = da;
    r.m_nTail = tail;
  }
  return QS_Success;
}

// Replaces the resident copy of a block after a write; without blk it is merely dropped. The
// peeked block is forgotten first because its memory may be the copy being freed. If there is no
// memory for the new copy, the entry stays empty, which costs a read but loses nothing.
void QTrieManager::Refresh(int block, const QTrieBlock *blk) {
  m_nPeek = -1;
  if (!m_pRes || block < 0 || block >= m_nSlots) return;
  Resident &r = m_pRes[block];
  if (!r.m_bMapped) QDeletePtr(r.m_p);
  r = Resident();
  if (!blk) return;
  int da = blk->DABytes(), tail = blk->m_nTail;
  uint8_t *p = static_cast<uint8_t *>(QNewPtr(static_cast<size_t>(da + tail)));
  if (!p) return;  // read again from the file when needed
  blk->Image(p, da + tail);
  r.m_p = p;
  r.m_nDA = da;
  r.m_nTail = tail;
}

void QTrieManager::DropResident() {
  m_nPeek = -1;
  if (!m_pRes) return;
  for (int i = 0; i < m_nSlots; ++i) {
    if (!m_pRes[i].m_bMapped) QDeletePtr(m_pRes[i].m_p);
    m_pRes[i] = Resident();
  }
}

QELStatus QTrieManager::ReadBCT(int block) {
  if (m_nCur < 0) return QS_Failed;
  if (block < 0 || IsEnd(block)) return QS_Failed;
  if (QELStatus st = LoadInto(m_aBuf[m_nCur], block)) return st;
  Attach(m_Cur, m_aBuf[m_nCur]);
  m_Cur.m_nHi = m_Cur.Base(0);
  m_Cur.m_nTail = m_Cur.Check(0);
  return QS_Success;
}

// Takes the buffer that already holds the block, else an empty one, else the one whose block
// number is farthest away: with 2, 7 and 8 loaded, a request for 9 gives up 2. The block given up
// is not written back, so changes must be committed before this call.
QELStatus QTrieManager::GetBCT(int block) {
  if (m_nCur < 0 || block < 0 || IsEnd(block)) return QS_Failed;
  int pick = -1;
  for (int i = 0; i < 3; ++i)
    if (m_aBuf[i].m_nBlock == block) pick = i;
  if (pick < 0) {
    for (int i = 0; i < 3 && pick < 0; ++i)
      if (m_aBuf[i].m_nBlock < 0) pick = i;
    if (pick < 0) {
      int far = -1;
      for (int i = 0; i < 3; ++i) {
        int d = std::abs(m_aBuf[i].m_nBlock - block);
        if (d > far) {
          far = d;
          pick = i;
        }
      }
    }
    if (QELStatus st = LoadInto(m_aBuf[pick], block)) return st;
  }
  m_nCur = pick;
  Attach(m_Cur, m_aBuf[pick]);
  // The sizes are taken from cell 0 even when the block was already in a buffer. Changes made
  // without a StoreCell0 would be forgotten here.
  m_Cur.m_nHi = m_Cur.Base(0);
  m_Cur.m_nTail = m_Cur.Check(0);
  return QS_Success;
}

QELStatus QTrieManager::ReadBlockAt(uint32_t offset, uint8_t *buf) {
  if (uint64_t(m_nBody) + offset > INT32_MAX) return QS_SeekError;
  QELStatus st = Seek(static_cast<int>(m_nBody + offset), 0);
  if (st == QS_Success) st = Read(buf, m_nBlockSize);
  // While a record is still pending, its newer bytes replace what the file holds, so readers see
  // the completed update.
  if (st == QS_Success && m_Log.Loaded()) m_Log.Overlay(GetStart() + m_nBody + offset, buf, uint32_t(m_nBlockSize));
  return st;
}

// Writes a block straight to its place, without the record that Commit keeps. m_pImage is a
// scratch area shared with Commit.
QELStatus QTrieManager::WriteBlock(uint32_t offset, const QTrieBlock &blk) {
  if (!blk.Fits(m_nBlockSize)) return QS_BufferTooSmall;
  if (uint64_t(m_nBody) + offset > INT32_MAX) return QS_SeekError;
  blk.Image(m_pImage, m_nBlockSize);
  if (QELStatus st = Seek(static_cast<int>(m_nBody + offset), 0)) return st;
  return Write(m_pImage, m_nBlockSize);
}

QELStatus QTrieManager::WriteBCT(int block) {
  if (m_nCur < 0 || block < 0 || block >= m_nSlots) return QS_Failed;
  QELStatus st = WriteBlock(m_pElements[block].m_nOffset, m_Cur);
  // After a failed write the resident copy is dropped, since the file may hold part of either
  // version.
  Refresh(block, st == QS_Success ? &m_Cur : nullptr);
  return st;
}

QELStatus QTrieManager::WriteTable() {
  const int used = m_Index.m_nUsed1;
  const size_t esz = QDIC_IDXELEMENT_SIZE;
  size_t bytes = QDIC_IDXHEADER_ROOM + size_t(used) * esz;
  // The elements must end before the body, or they would overwrite the first block.
  if (m_Index.m_nOffset + size_t(used) * esz > m_nBody) return QS_BufferTooSmall;
  uint8_t *image = static_cast<uint8_t *>(QNewPtr(bytes));
  if (!image) return QS_NoMemory;
  m_Index.GetIdxHeader(image);
  for (int i = 0; i < used; ++i) m_pElements[i].GetIdxElement(image + QDIC_IDXHEADER_ROOM + size_t(i) * esz);
  // The header goes at 0, the elements at the array offset (16 in every file we write).
  QELStatus st = Seek(0, 0);
  if (st == QS_Success) st = Write(image, QDIC_IDXHEADER_SIZE);
  if (st == QS_Success) st = Seek(m_Index.m_nOffset, 0);
  if (st == QS_Success) st = Write(image + QDIC_IDXHEADER_ROOM, static_cast<int>(size_t(used) * esz));
  QDeletePtr(image);
  return st;
}

uint32_t QTrieManager::CalKeyCount() const {
  uint32_t n = 0;
  for (int i = 0; i < m_Index.m_nUsed1 - 1; ++i) n += m_pElements[i].m_nThird;
  return n;
}

uint32_t QTrieManager::CalWordCount() const {
  uint32_t n = 0;
  for (int i = 0; i < m_Index.m_nUsed1 - 1; ++i) n += m_pElements[i].m_nFourth;
  return n;
}

void QTrieManager::SumCounts() {
  m_pHeader->m_nKeyCount = CalKeyCount();
  m_pHeader->m_nRecCount = CalWordCount();
  m_pHeader->m_nIndexCount = m_Index.m_nUsed1;
}

// The header goes to position 0 of the stream itself, not of the region.
QELStatus QTrieManager::WriteHeader() {
  uint8_t image[QDIC_HEADER_SIZE];
  m_pHeader->GetHeader(image);
  QELStatus st = m_pStream->SetFilePos(0);
  if (st == QS_Success) st = m_pStream->Write(image, QDIC_HEADER_SIZE);
  return st;
}

namespace {
bool SameElement(const QDIndexElement &a, const QDIndexElement &b) {
  return std::memcmp(a.m_aStartKey, b.m_aStartKey, 8) == 0 && a.m_nOffset == b.m_nOffset && a.m_nFirst == b.m_nFirst &&
         a.m_nSecond == b.m_nSecond && a.m_nThird == b.m_nThird && a.m_nFourth == b.m_nFourth;
}
}  // namespace

// Makes one update of the header, the blocks and the index. All images are built and handed to the
// log in order; the members change after the log has the update. elems may be m_pWork or
// m_pElements itself. The resident copies are left to the callers, which must call Refresh for the
// blocks they changed.
QELStatus QTrieManager::Commit(const QDIndexElement *elems, int used, const uint32_t *offs,
                               const QTrieBlock *const *blks, int n) {
  if (!m_bOpened || used < 1 || used > m_nSlots) return QS_Failed;
  const size_t esz = QDIC_IDXELEMENT_SIZE;
  if (m_Index.m_nOffset + size_t(used) * esz > m_nBody) return QS_BufferTooSmall;
  // Nothing is written for an update whose blocks lie beyond the region or overflow.
  uint64_t end = m_pHeader->m_nBodyEnd;
  for (int i = 0; i < n; ++i) {
    if (!blks[i]->Fits(m_nBlockSize)) return QS_BufferTooSmall;
    const uint64_t blkEnd = uint64_t(m_nBody) + offs[i] + uint32_t(m_nBlockSize);
    if (blkEnd > uint32_t(GetSize())) return QS_SeekError;
    // A block added at the end moves the body end. With the region at 1000, m_nBody 4096, offset
    // 8192 and blocks of 4096, it becomes 1000 + 16384 = 17384.
    if (GetStart() + blkEnd > end) end = GetStart() + blkEnd;
  }
  if (end > UINT32_MAX) return QS_SeekError;
  // An update cut short before this one is finished first.
  if (m_Log.Loaded()) {
    if (QELStatus st = m_Log.Replay(*m_pStream)) return st;
    m_Log.Drop();
  }
  // The trailer stands at the old body end and describes the old index. It is voided before
  // anything is written, so that no reader pairs it with new blocks.
  if (QELStatus st = DropTrailer()) return st;
  QDicHeader h = *m_pHeader;
  uint32_t keys = 0, recs = 0;
  for (int i = 0; i < used - 1; ++i) {
    keys += elems[i].m_nThird;
    recs += elems[i].m_nFourth;
  }
  h.m_nKeyCount = keys;
  h.m_nRecCount = recs;
  h.m_nIndexCount = static_cast<uint16_t>(used);
  h.m_nBodyEnd = static_cast<uint32_t>(end);
  QDIndexHeader ih = m_Index;
  ih.m_nUsed1 = static_cast<uint16_t>(used);
  uint8_t *image = static_cast<uint8_t *>(QNewPtr(size_t(used) * esz));
  if (!image) return QS_NoMemory;
  for (int i = 0; i < used; ++i) elems[i].GetIdxElement(image + size_t(i) * esz);
  // The elements that change: [from, to).
  const int old = m_Index.m_nUsed1;
  // With 5 elements before and one inserted at index 2, the range is [2, 6): the later elements
  // have shifted and are written as well. With the count unchanged and element 2 altered, trimming
  // from the back narrows it to [2, 3).
  int from = 0, to = used;
  while (from < used && from < old && SameElement(elems[from], m_pElements[from])) ++from;
  if (used == old)
    while (to > from && SameElement(elems[to - 1], m_pElements[to - 1])) --to;
  uint8_t head[QDIC_IDXHEADER_ROOM] = {};
  ih.GetIdxHeader(head);
  // The check value starts from the previous one, not from 0, and so depends on the updates before
  // it. The previous value goes to the log as the seed with which Recover repeats the calculation.
  uint32_t check = QIdxCrc(m_nCheck, head, QDIC_IDXHEADER_SIZE);
  check = QIdxCrc(check, image, size_t(used) * esz);
  head[12] = static_cast<uint8_t>(check >> 24);
  head[13] = static_cast<uint8_t>(check >> 16);
  head[14] = static_cast<uint8_t>(check >> 8);
  head[15] = static_cast<uint8_t>(check);
  uint8_t himg[QDIC_HEADER_SIZE];
  h.GetHeader(himg);
  const uint32_t region = GetStart();
  m_Log.Clear();
  QELStatus st = m_Log.Add(0, himg, sizeof himg);
  for (int i = 0; i < n && st == QS_Success; ++i) {
    blks[i]->Image(m_pImage, m_nBlockSize);
    st = m_Log.Add(region + m_nBody + offs[i], m_pImage, uint32_t(m_nBlockSize));
  }
  // The index only once the blocks are on the disk; its check value last.
  bool synced = false;
  if (st == QS_Success && to > from) {
    st = m_Log.Add(region + m_Index.m_nOffset + uint32_t(from) * esz, image + size_t(from) * esz,
                   uint32_t(to - from) * esz, true);
    synced = true;
  }
  // When no element changed, the barrier that separates the blocks from the index moves to this
  // last piece.
  if (st == QS_Success) st = m_Log.Add(region, head, sizeof head, !synced);
  QDeletePtr(image);
  if (st == QS_Success) st = m_Log.Commit(*m_pStream, h.m_nBodyEnd, m_nCheck);
  // A failure after the record reached the disk is reported, but the update stands: the
  // next update or open replays its record.
  if (st && !m_Log.Loaded()) {
    m_Log.Drop();
    return st;
  }
  m_nCheck = check;
  if (elems != m_pElements) std::copy(elems, elems + used, m_pElements);
  m_Index.m_nUsed1 = static_cast<uint16_t>(used);
  // The lookup arrays have to follow the new elements before the next search, and the flat index
  // built from the old ones goes.
  Reindex();
  *m_pHeader = h;
  return st;
}

// ---- searches

QELStatus QTrieManager::AddTo(QRecList *list, bool ownKey, const uint8_t *key, int len, const uint8_t *area,
                              int areaLen) {
  // The list gets the key itself when the caller does not know it, as in ForwardMatch. For matches
  // that are the caller's key or a prefix of it, the length says enough.
  if (ownKey)
    return list->AddData(m_nDicNo, key, static_cast<uint16_t>(len), area, static_cast<uint16_t>(areaLen));
  return list->AddData(m_nDicNo, static_cast<uint16_t>(len), area, static_cast<uint16_t>(areaLen));
}

// Without a list this just tells whether the table has an entry for the byte.
QELStatus QTrieManager::SearchOWT(const uint8_t *key, QRecList *list) {
  const uint8_t *area;
  int areaLen;
  if (!key || !m_pOWT || !m_pOWT->GetEntry(key[0], &area, &areaLen)) return QS_NotFound;
  if (!list) return QS_Success;
  return AddTo(list, false, key, 1, area, areaLen);
}

// Asks the one-word table, then the flat index, then the blocks of the run; the first block that
// holds the key answers. The area points into the table, the mapping or a resident block and must
// be used before the next update.
QELStatus QTrieManager::FindArea(const uint8_t *key, int len, const uint8_t **area, int *areaLen) {
  if (QELStatus st = CheckKey(key, len)) return st;
  if (IsMainOWT(key, len)) return m_pOWT->GetEntry(key[0], area, areaLen) ? QS_Success : QS_NotFound;
  if (len > m_nKeyMax) return QS_NotFound;
  if (FlatReady()) return m_pFlat->Find(key, len, area, areaLen) ? QS_Success : QS_NotFound;
  int b = BlkCode(key, len);
  if (b < 0) return QS_NotFound;
  for (int e = b;; ++e) {
    QTrieBlock view;
    if (QELStatus st = View(e, view)) return st;
    QTrieEntry ent;
    QELStatus st = view.Find(key, len, &ent);
    if (st == QS_Success) {
      *area = ent.m_pArea;
      *areaLen = ent.m_nAreaLen;
      return QS_Success;
    }
    if (st != QS_NotFound) return st;
    // A key that shares its first 7 bytes with others may stand in a later block of the run, so
    // absence is certain only when no block continues it.
    if (!m_bOpened || !Continues(e + 1)) return QS_NotFound;
  }
}

bool QTrieManager::MappedBlock(int block, const uint8_t **p, int *da, int *tail) const {
  const uint32_t off = m_pElements[block].m_nOffset;
  if (uint64_t(m_nBody) + off > INT32_MAX) return false;
  const uint64_t pos = uint64_t(GetStart()) + m_nBody + off;
  if (!m_Map.IsMapped() || pos > m_Map.Size() || uint64_t(m_nBlockSize) > m_Map.Size() - pos) return false;
  *p = m_Map.Data() + pos;
  return BlockSizes(*p, da, tail);
}

void QTrieManager::UseStoredOrBuild() {
  // While faults are being counted nothing is decided: m_nFlat keeps its value and a later search
  // comes back here. Otherwise 1 or -1 is kept, so a failed build is not repeated at each search.
  if (g_bFaultCounting.load(std::memory_order_relaxed)) return;  // tried again later
  m_pFlat = StoredFlat();
  if (!m_pFlat) m_pFlat = BuildFlat();
  m_nFlat = m_pFlat ? 1 : -1;
}

// Every key of every block into a flat index, each checked to be found where the block
// searches look for it (its block and the blocks that continue it, the same record area),
// so that the index answers as they do. Any block that does not read or check out leaves
// the blocks' path.
QTrieFlat *QTrieManager::BuildFlat() {
  if (!m_bOpened || !m_Map.IsMapped() || !m_pKey7) return nullptr;
  QTrieFlat *flat = new (std::nothrow) QTrieFlat(m_Map.Data(), m_Map.Size());
  QTrieCursor *cur = new (std::nothrow) QTrieCursor;
  bool ok = flat && cur;
  if (ok) flat->Reserve(CalKeyCount());
  uint8_t key[QTRIE_MAXKEY + 2];
  const int used = m_Index.m_nUsed1;
  for (int e = 0; ok && e < used - 1; ++e) {
    const uint8_t *p;
    int da, tail;
    QTrieBlock blk;
    ok = MappedBlock(e, &p, &da, &tail);
    if (!ok) break;
    uint8_t *at = const_cast<uint8_t *>(p);  // only ever read
    blk.Attach(at, da / 4, at + da, tail);
    blk.SetCode(m_nKeyCode, m_nKeyMax);
    ok = blk.Load(da, tail) == QS_Success;
    QELStatus st = ok ? blk.First(*cur) : QS_Failed;
    for (; ok && st == QS_Success; st = blk.Next(*cur)) {
      int len;
      QTrieEntry ent, found;
      ok = blk.KeyAt(*cur, key, &len, &ent) == QS_Success;
      for (int i = 0; ok && i < len; ++i) ok = blk.IsKeyByte(key[i]);
      const int b = ok ? BlkCode(key, len) : -1;
      // The key must lead to a run that starts at or before this block, and the run must be short
      // enough for the flat index to stand for it.
      ok = ok && b >= 0 && b <= e && e - b < QTRIE_MAXBLOCKS - 1;
      for (int x = b + 1; ok && x <= e; ++x) ok = Continues(x);
      // The two area pointers are compared, not the bytes, which shows that Find reaches this very
      // entry. A key spread over several blocks is compared within its own block here.
      ok = ok && blk.Find(key, len, &found) == QS_Success && found.m_pArea == ent.m_pArea &&
           found.m_nAreaLen == ent.m_nAreaLen && flat->Add(key, len, ent.m_pArea, ent.m_nAreaLen);
    }
    // Walking a block ends properly with QS_NotFound. Any other status means that keys may be
    // missing, and an index without them would deny keys the blocks hold.
    ok = ok && st == QS_NotFound;
  }
  delete cur;
  if (ok && flat->Finish()) return flat;
  delete flat;
  return nullptr;
}

void QTrieManager::TrailerStamp(uint32_t *out) const {
  // Values that tie a trailer to one state of the store. An update changes the check value, so a
  // trailer written before it no longer matches. The order is part of the stored format.
  const uint32_t stamp[kTrailerStamp] = {m_nCheck,
                                         m_nElemCrc,
                                         m_pHeader->m_nKeyCount,
                                         m_pHeader->m_nRecCount,
                                         m_pHeader->m_nBodyStart,
                                         m_pHeader->m_nBodyEnd};
  std::copy(stamp, stamp + kTrailerStamp, out);
}

QTrieFlat *QTrieManager::StoredFlat() const {
  if (!m_bOpened || !m_Map.IsMapped()) return nullptr;
  const QByteReader file = m_Map.Reader();
  const size_t at = m_pHeader->m_nBodyEnd;
  const uint8_t *head;
  if (!file.Bytes(at, kTrailerHead, &head) || std::memcmp(head, kTrailerMagic, sizeof kTrailerMagic) != 0)
    return nullptr;
  uint32_t stamp[kTrailerStamp];
  TrailerStamp(stamp);
  for (int i = 0; i < kTrailerStamp; ++i)
    if (Get32(head + 16 + 4 * i) != stamp[i]) return nullptr;
  const uint32_t len = Get32(head + 8), cells = Get32(head + 40), areas = Get32(head + 44);
  // The CRC covers bytes 16 to 63, that is the stamp and the counts. The length at 8 lies outside
  // and is compared with the size computed from the counts, in 64 bits so that large counts cannot
  // wrap.
  if (Get32(head + 12) != QIdxCrc(0, head + 16, kTrailerHead - 16)) return nullptr;
  const uint64_t bytes = kTrailerHead + (uint64_t(cells) * QTrieFlat::kCellBytes + uint64_t(areas) * QTrieFlat::kAreaBytes);
  const uint8_t *image;
  if (bytes != len || !file.Bytes(at, len, &image)) return nullptr;
  QTrieFlat *flat = new (std::nothrow) QTrieFlat(m_Map.Data(), m_Map.Size());
  if (flat && flat->Attach(image + kTrailerHead, cells, image + kTrailerHead + size_t(cells) * QTrieFlat::kCellBytes,
                           areas))
    return flat;
  delete flat;
  return nullptr;
}

// Needs a store that is mapped, hence opened to read. The position at must be the header's
// m_nBodyEnd in the finished file, because StoredFlat looks there. A store without a flat index
// returns QS_Success with nothing written.
QELStatus QTrieManager::WriteIndexTrailer(QFStream &out, uint32_t at) {
  if (m_nStatus != QS_Success) return QS_Failed;
  if (!m_Map.IsMapped()) return QS_Failed;
  // A trie that gives no flat index (no keys in blocks, or no memory for it) gets no
  // trailer: its readers take the blocks' path.
  QTrieFlat *flat = BuildFlat();
  if (!flat) return QS_Success;
  const uint64_t cells = uint64_t(flat->CellCount()) * QTrieFlat::kCellBytes;
  const uint64_t areas = uint64_t(flat->AreaCount()) * QTrieFlat::kAreaBytes;
  const uint64_t len = kTrailerHead + cells + areas;
  QELStatus st = uint64_t(at) + len > UINT32_MAX ? QS_SeekError : QS_Success;
  uint8_t head[kTrailerHead] = {};
  std::memcpy(head, kTrailerMagic, sizeof kTrailerMagic);
  Set32(head + 8, uint32_t(len));
  uint32_t stamp[kTrailerStamp];
  TrailerStamp(stamp);
  for (int i = 0; i < kTrailerStamp; ++i) Set32(head + 16 + 4 * i, stamp[i]);
  Set32(head + 40, flat->CellCount());
  Set32(head + 44, flat->AreaCount());
  // Computed last, when the stamp and the counts it covers are in place.
  Set32(head + 12, QIdxCrc(0, head + 16, kTrailerHead - 16));
  if (st == QS_Success) st = out.SetFilePos(at);
  if (st == QS_Success) st = out.Write(head, kTrailerHead);
  if (st == QS_Success) st = out.Write(flat->Cells(), uint32_t(cells));
  if (st == QS_Success && areas) st = out.Write(flat->Areas(), uint32_t(areas));
  delete flat;
  return st;
}

QELStatus QTrieManager::DropTrailer() {
  if (!m_bTrailer) return QS_Success;
  static const uint8_t zero[sizeof kTrailerMagic] = {};
  QELStatus st = m_pStream->SetFilePos(m_pHeader->m_nBodyEnd);
  if (st == QS_Success) st = m_pStream->Write(zero, sizeof zero);
  if (st == QS_Success) st = m_pStream->Sync();
  // Cleared after the zeros are synced, so that a failed attempt is made again by the next update.
  if (st == QS_Success) m_bTrailer = false;
  return st;
}

QELStatus QTrieManager::TrieMatch(const uint8_t *key, int len, QRecList *list) {
  if (QELStatus st = CheckKey(key, len)) return st;
  int check = QS_NotFound;
  bool found = false;
  QELStatus st;
  if (list) {
    // Each match is a prefix of the caller's key, so its length k is enough for the list.
    auto sink = [&](int k, const uint8_t *area, int areaLen) { return AddTo(list, false, key, k, area, areaLen); };
    check = -1;
    st = PrefixCore<true>(key, len, sink, &check, &found);
  } else {
    auto sink = [](int, const uint8_t *, int) -> QELStatus { return QS_Success; };
    st = PrefixCore(key, len, sink, &check, &found);
  }
  if (st) return st;
  if (!list) return check;
  return found ? QS_Success : QS_NotFound;
}

QELStatus QTrieManager::ExactMatch(const uint8_t *key, int len, QRecList *list) {
  if (QELStatus st = CheckKey(key, len)) return st;
  if (!list) return QS_BadArgument;
  const uint8_t *area;
  int areaLen;
  if (QELStatus st = FindArea(key, len, &area, &areaLen)) return st;
  return AddTo(list, false, key, len, area, areaLen);
}

// length gives the room in buffer on entry and the size of the area on success. When the room is
// too small, QS_BufferTooSmall is returned and length keeps its value, so the needed size is not
// reported.
QELStatus QTrieManager::GetRecData(const uint8_t *key, int len, uint8_t *buffer, int *length) {
  if (QELStatus st = CheckKey(key, len)) return st;
  if (!buffer || !length) return QS_BadArgument;
  if (m_pHeader->m_nKeyCount == 0 && !IsMainOWT(key, len)) return QS_NotFound;
  const uint8_t *area;
  int areaLen;
  if (QELStatus st = FindArea(key, len, &area, &areaLen)) return st;
  if (areaLen > *length) return QS_BufferTooSmall;
  std::memcpy(buffer, area, static_cast<size_t>(areaLen));
  *length = areaLen;
  return QS_Success;
}

QELStatus QTrieManager::KeyOfRun(Run &r) {
  return r.m_View.KeyAt(r.m_Cursor, r.m_aKey, &r.m_nLen, &r.m_Entry);
}

// Goes on past blocks whose keys were all deleted. In a store still being built it looks at the
// given block alone.
QELStatus QTrieManager::RunFirst(Run &r, int block) {
  for (int b = block; !IsEnd(b); ++b) {
    if (QELStatus st = View(b, r.m_View)) return st;
    QELStatus st = r.m_View.First(r.m_Cursor);
    if (st == QS_Success) {
      r.m_nBlock = b;
      return KeyOfRun(r);
    }
    if (st != QS_NotFound) return st;
    if (!m_bOpened) break;
  }
  return QS_NotFound;
}

// When the block is used up the walk continues with the next block number, which gives key order
// because the elements are kept in that order. On QS_NotFound the cursor no longer stands on a
// key.
QELStatus QTrieManager::RunNext(Run &r) {
  if (QELStatus st = View(r.m_nBlock, r.m_View)) return st;
  QELStatus st = r.m_View.Next(r.m_Cursor);
  if (st == QS_Success) return KeyOfRun(r);
  if (st != QS_NotFound || !m_bOpened) return st;
  return RunFirst(r, r.m_nBlock + 1);
}

QELStatus QTrieManager::RunPrev(Run &r) {
  if (QELStatus st = View(r.m_nBlock, r.m_View)) return st;
  QELStatus st = r.m_View.Prev(r.m_Cursor);
  if (st == QS_Success) return KeyOfRun(r);
  if (st != QS_NotFound || !m_bOpened) return st;
  for (int b = r.m_nBlock - 1; b >= 0; --b) {
    if ((st = View(b, r.m_View))) return st;
    st = r.m_View.Last(r.m_Cursor);
    if (st == QS_Success) {
      r.m_nBlock = b;
      return KeyOfRun(r);
    }
    if (st != QS_NotFound) return st;
  }
  return QS_NotFound;
}

// Places the run on a stored key in the first block that holds it, which is where the callers'
// walks over continuations have to begin.
QELStatus QTrieManager::RunSeek(Run &r, const uint8_t *key, int len) {
  int b = BlkCode(key, len);
  if (b < 0 || len > m_nKeyMax) return QS_NotFound;
  for (int e = b;; ++e) {
    if (QELStatus st = View(e, r.m_View)) return st;
    QELStatus st = r.m_View.Seek(key, len, r.m_Cursor);
    if (st == QS_Success) {
      r.m_nBlock = e;
      return KeyOfRun(r);
    }
    if (st != QS_NotFound) return st;
    if (!m_bOpened || !Continues(e + 1)) return QS_NotFound;
  }
}

QELStatus QTrieManager::ForwardMatch(const uint8_t *key, int len, QRecList *list) {
  if (QELStatus st = CheckKey(key, len)) return st;
  if (!list) return QS_BadArgument;
  bool found = false;
  if (IsMainOWT(key, len)) {
    const uint8_t *area;
    int areaLen;
    if (m_pOWT->GetEntry(key[0], &area, &areaLen)) {
      // A status from the list ends the search but counts as success, so the matches gathered so
      // far stand.
      if (AddTo(list, true, key, 1, area, areaLen)) return QS_Success;
      found = true;
    }
  }
  int b = BlkCode(key, len);
  if (b < 0) {
    // The key may sort before the first block and still begin its keys: "a" lies below the start
    // key "ab". Seven bytes or more need no such test, since equal start bytes would have led
    // BlkCode to the block.
    if (len <= 6 && !IsEnd(0) && std::memcmp(m_pElements[0].m_aStartKey, key, static_cast<size_t>(len)) == 0)
      b = 0;
    else
      return found ? QS_Success : QS_NotFound;
  }
  Run r;
  QELStatus st = RunFirst(r, b);
  while (st == QS_Success) {
    // The walk starts at the front of a block, so keys below the wanted one are passed over first.
    // The first key that is greater without beginning with it ends the walk, as later keys are
    // greater still.
    if (r.m_nLen >= len && std::memcmp(r.m_aKey, key, static_cast<size_t>(len)) == 0) {
      if (AddTo(list, true, r.m_aKey, r.m_nLen, r.m_Entry.m_pArea, r.m_Entry.m_nAreaLen)) return QS_Success;
      found = true;
    } else if (std::memcmp(r.m_aKey, key, static_cast<size_t>(std::min(len, r.m_nLen))) > 0) {
      break;
    }
    st = RunNext(r);
  }
  if (st != QS_Success && st != QS_NotFound) return st;
  return found ? QS_Success : QS_NotFound;
}

QELStatus QTrieManager::FirstMatch(const uint8_t *key, int len, QRecList *list) {
  if (!list) return QS_BadArgument;
  Run r;
  QELStatus st;
  if (!key || len <= 0) {
    // A stand-alone valid byte, so that CheckKey can test the state of the store when the caller
    // gives no key.
    static const uint8_t any = 2;
    if ((st = CheckKey(&any, 1))) return st;
    if ((st = RunFirst(r, 0))) return st;
    if ((st = list->Initialize(6, r.m_aKey, static_cast<uint16_t>(r.m_nLen), static_cast<uint16_t>(m_nKeyCode))))
      return st;
  } else {
    if ((st = CheckKey(key, len))) return st;
    if (IsMainOWT(key, len)) {
      const uint8_t *area;
      int areaLen;
      if (!m_pOWT->GetEntry(key[0], &area, &areaLen)) return QS_NotFound;
      return AddTo(list, true, key, 1, area, areaLen);
    }
    if ((st = RunSeek(r, key, len))) return st;
  }
  // RunNext overwrites r.m_aKey, so the key is copied to recognise its continuations in the
  // following blocks.
  uint8_t found[QTRIE_MAXKEY + 2];
  int flen = r.m_nLen;
  std::memcpy(found, r.m_aKey, static_cast<size_t>(flen));
  while (st == QS_Success && CmpKey(r.m_aKey, r.m_nLen, found, flen) == 0) {
    if ((st = AddTo(list, true, r.m_aKey, r.m_nLen, r.m_Entry.m_pArea, r.m_Entry.m_nAreaLen))) return st;
    st = RunNext(r);
  }
  return st == QS_Success || st == QS_NotFound ? QS_Success : st;
}

// One step from a stored key to the next (forward) or previous key; with more, the key's
// continuations in the following blocks too.
QELStatus QTrieManager::Step(const uint8_t *key, int len, QRecList *list, bool forward, bool more) {
  if (QELStatus st = CheckKey(key, len)) return st;
  if (!list) return QS_BadArgument;
  Run r;
  QELStatus st = RunSeek(r, key, len);
  if (st) return st;
  if (forward) {
    // Repeated while the key is not above the given one, which passes the continuations of the
    // given key in later blocks.
    do st = RunNext(r);
    while (st == QS_Success && CmpKey(r.m_aKey, r.m_nLen, key, len) <= 0);
  } else {
    do st = RunPrev(r);
    while (st == QS_Success && CmpKey(r.m_aKey, r.m_nLen, key, len) >= 0);
    if (st) return st;
    // Back to the first block that holds this key.
    Run first = r;
    while (st == QS_Success) {
      // Steps back on a copy. If the step lands on another key, first still stands on the earliest
      // block with this one.
      Run back = first;
      st = RunPrev(back);
      if (st == QS_Success && CmpKey(back.m_aKey, back.m_nLen, r.m_aKey, r.m_nLen) == 0)
        first = back;
      else
        break;
    }
    if (st != QS_Success && st != QS_NotFound) return st;
    r = first;
    // The view and the entry are derived again for the block that was settled on before its area
    // is read.
    st = View(r.m_nBlock, r.m_View);
    if (st == QS_Success) st = KeyOfRun(r);
  }
  if (st) return st;
  uint8_t found[QTRIE_MAXKEY + 2];
  int flen = r.m_nLen;
  std::memcpy(found, r.m_aKey, static_cast<size_t>(flen));
  do {
    if ((st = AddTo(list, true, r.m_aKey, r.m_nLen, r.m_Entry.m_pArea, r.m_Entry.m_nAreaLen))) return st;
    if (!more) return QS_Success;
    st = RunNext(r);
  } while (st == QS_Success && CmpKey(r.m_aKey, r.m_nLen, found, flen) == 0);
  return st == QS_Success || st == QS_NotFound ? QS_Success : st;
}

QELStatus QTrieManager::NextMatch(const uint8_t *key, int len, QRecList *list) {
  return Step(key, len, list, true, true);
}
QELStatus QTrieManager::PrevMatch(const uint8_t *key, int len, QRecList *list) {
  return Step(key, len, list, false, true);
}
QELStatus QTrieManager::NextWord(const uint8_t *key, int len, QRecList *list) {
  return Step(key, len, list, true, false);
}
QELStatus QTrieManager::PrevWord(const uint8_t *key, int len, QRecList *list) {
  return Step(key, len, list, false, false);
}

// ---- updates

// The block that takes key: the block of the run that already holds it, else the last
// block of the run whose first key is not above it (so that keys stay in block order).
int QTrieManager::TargetBlock(const uint8_t *key, int len, QELStatus *st) {
  *st = QS_Success;
  // The first loop looks for a block that already holds the key, so that an insertion replaces it
  // and does not store it twice. The second picks a place: when the run's blocks begin with
  // "abcdefga", "abcdefgk" and "abcdefgt", the key "abcdefgm" goes to the middle one.
  int b = BlkCode(key, len);
  if (b < 0) {
    *st = QS_Failed;
    return -1;
  }
  for (int e = b;; ++e) {
    if ((*st = Peek(e))) return -1;
    QTrieEntry ent;
    QELStatus f = m_Cur.Find(key, len, &ent);
    if (f == QS_Success) return e;
    if (f != QS_NotFound) {
      *st = f;
      return -1;
    }
    if (!Continues(e + 1)) break;
  }
  int best = b;
  for (int e = b + 1; Continues(e); ++e) {
    Run r;
    if ((*st = Peek(e))) return -1;
    QELStatus f = m_Cur.First(r.m_Cursor);
    // An emptied block has no first key to compare and is passed over.
    if (f == QS_NotFound) continue;
    if (f == QS_Success) f = KeyOfCur(r);
    if (f) {
      *st = f;
      return -1;
    }
    if (CmpKey(r.m_aKey, r.m_nLen, key, len) > 0) break;
    best = e;
  }
  return best;
}

QELStatus QTrieManager::InsertKey(const uint8_t *key, int len, const uint8_t *records, int recordsLen) {
  if (QELStatus st = CheckKey(key, len)) return st;
  if (!m_bOpened) return QS_Failed;
  if (len > m_nKeyMax || !records || recordsLen <= 0 || recordsLen > 0xFFFF) return QS_BadArgument;
  for (int i = 0; i < len; ++i)
    if (!m_Cur.IsKeyByte(key[i])) return QS_BadArgument;
  int recs = QTrieRecCount(records, recordsLen);
  if (recs < 1) return QS_BadArgument;
  if (IsMainOWT(key, len)) return QS_NotSupported;  // the table of a finished file is fixed
  // Refuses a key that might not fit even in a block of its own, where splitting would not help: 4
  // key bytes and 100 record bytes count as 4 + 100 + 6 + 28 = 138.
  if (len + recordsLen + 3 + 3 + 4 * (len + 3) > m_nBlockSize) return QS_BufferTooSmall;
  QELStatus st = QS_BufferTooSmall;
  // At most two attempts. If the block is full it is split, and the target is looked up again
  // because the key may now belong to the new block. A second overflow is reported as
  // QS_BufferTooSmall.
  for (int attempt = 0; attempt < 2; ++attempt) {
    FreeAll();
    int b = TargetBlock(key, len, &st);
    if (st) break;
    FreeAll();
    if ((st = GetBCT(b))) break;
    // Loading leaves old bytes in the cell buffer beyond the last cell. Insertion looks for free
    // cells there, so they are cleared first.
    m_Cur.ClearAbove();
    int added, oldRecs;
    st = m_Cur.Regist(key, len, records, recordsLen, &added, &oldRecs);
    if (st == QS_Success && m_Cur.Fits(m_nBlockSize)) {
      m_Cur.StoreCell0();
      const int used = m_Index.m_nUsed1;
      // Changes are made on a copy of the index; m_pElements stays valid if Commit fails.
      std::copy(m_pElements, m_pElements + used, m_pWork);
      QDIndexElement &e = m_pWork[b];
      e.m_nFirst = static_cast<uint16_t>(m_Cur.DABytes());
      e.m_nSecond = static_cast<uint16_t>(m_Cur.m_nTail);
      e.m_nThird = static_cast<uint16_t>(e.m_nThird + added);
      // A block with 5 records where 2 are replaced by 3 now counts 5 - 2 + 3 = 6. The sum is held
      // within the 16 bits of the field.
      int n = int(e.m_nFourth) - oldRecs + recs;
      e.m_nFourth = static_cast<uint16_t>(std::clamp(n, 0, 0xFFFF));
      const uint32_t off = e.m_nOffset;
      const QTrieBlock *blk = &m_Cur;
      st = Commit(m_pWork, used, &off, &blk, 1);
      // A loaded log after an error means that the update is on record and will be replayed, so
      // the resident copy must show the new block as well.
      if (st == QS_Success || m_Log.Loaded()) Refresh(b, &m_Cur);
      break;
    }
    if (st != QS_Success && st != QS_BufferTooSmall) break;
    st = QS_BufferTooSmall;
    if (attempt == 1) break;
    FreeAll();
    if ((st = SeparateBlk(b))) break;
    st = QS_BufferTooSmall;
  }
  FreeAll();
  return st;
}

// A failure part way leaves the key deleted from the earlier blocks of its run, because each block
// is committed by itself. QS_Failed is returned when no block held the key.
QELStatus QTrieManager::DeleteKey(const uint8_t *key, int len) {
  if (QELStatus st = CheckKey(key, len)) return st;
  if (!m_bOpened) return QS_Failed;
  if (IsMainOWT(key, len)) return QS_NotSupported;
  int b = BlkCode(key, len);
  if (b < 0 || len > m_nKeyMax) return QS_Failed;
  FreeAll();
  bool found = false;
  QELStatus st = QS_Success;
  // Each block of the run that holds the key is one update.
  for (int e = b;; ++e) {
    if ((st = GetBCT(e))) break;
    int recs = 0;
    st = m_Cur.Delete(key, len, &recs);
    if (st == QS_Success) {
      const int used = m_Index.m_nUsed1;
      std::copy(m_pElements, m_pElements + used, m_pWork);
      QDIndexElement &el = m_pWork[e];
      if (el.m_nThird) --el.m_nThird;
      el.m_nFourth = static_cast<uint16_t>(std::max(0, int(el.m_nFourth) - recs));
      const uint32_t off = el.m_nOffset;
      const QTrieBlock *blk = &m_Cur;
      st = Commit(m_pWork, used, &off, &blk, 1);
      if (st == QS_Success || m_Log.Loaded()) Refresh(e, &m_Cur);
      if (st) break;
      found = true;
    } else if (st != QS_Failed) {
      break;
    }
    // A block without the key does not end the search; a later block of the run may still hold it.
    st = QS_Success;
    if (!Continues(e + 1)) break;
  }
  if (st == QS_Success && !found) st = QS_Failed;
  FreeAll();
  return st;
}

// Splits a block in key order: one pass counts the keys, a second registers them into two fresh
// blocks. InsertKey calls this when a block overflows. It needs a free index slot, and nothing is
// written unless both halves fit.
QELStatus QTrieManager::SeparateBlk(int block) {
  if (m_nStatus != QS_Success || !m_bOpened || block < 0 || IsEnd(block)) return QS_Failed;
  const int used = m_Index.m_nUsed1;
  if (used >= m_nSlots) return QS_BufferTooSmall;
  FreeAll();
  Buffer a, bb;
  QELStatus st = AllocBuffer(a);
  if (st == QS_Success) st = AllocBuffer(bb);
  QTrieBlock first, second;
  Attach(first, a);
  Attach(second, bb);
  int keys = 0;
  Run r;
  if (st == QS_Success) st = Peek(block);
  if (st == QS_Success) {
    st = m_Cur.First(r.m_Cursor);
    while (st == QS_Success) {
      ++keys;
      st = m_Cur.Next(r.m_Cursor);
    }
    if (st == QS_NotFound) st = QS_Success;
  }
  int counts[2][2] = {{0, 0}, {0, 0}};  // keys, records
  bool split = false;
  uint8_t splitKey[8] = {};
  if (st == QS_Success) {
    first.InitEmpty(2);
    second.InitEmpty(2);
    st = m_Cur.First(r.m_Cursor);
    while (st == QS_Success) {
      if ((st = KeyOfCur(r))) break;
      // Of 10 keys the first 5 go to the first block, and the sixth opens the second if it has at
      // most 6 bytes; otherwise the next key that short does. Such a key fits whole into the start
      // key, so the keys before it sort below the new block. If none is found, the split fails.
      if (!split && counts[0][0] * 2 >= keys && counts[0][0] > 0 && r.m_nLen <= 6) {
        split = true;
        std::memcpy(splitKey, r.m_aKey, static_cast<size_t>(r.m_nLen));
      }
      QTrieBlock &to = split ? second : first;
      int added, old;
      if ((st = to.Regist(r.m_aKey, r.m_nLen, r.m_Entry.m_pArea, r.m_Entry.m_nAreaLen, &added, &old))) break;
      counts[split][0] += 1;
      counts[split][1] += std::max(0, QTrieRecCount(r.m_Entry.m_pArea, r.m_Entry.m_nAreaLen));
      st = m_Cur.Next(r.m_Cursor);
    }
    if (st == QS_NotFound) st = QS_Success;
  }
  if (st == QS_Success && !split) st = QS_Failed;
  if (st == QS_Success && (!first.Fits(m_nBlockSize) || !second.Fits(m_nBlockSize))) st = QS_BufferTooSmall;
  // The new block at the first free position, the old one rewritten, the element inserted:
  // one update (it fails before writing when the new block would pass the region).
  const uint32_t newOff = m_pElements[used - 1].m_nOffset;
  if (st == QS_Success) {
    first.StoreCell0();
    second.StoreCell0();
    for (int i = 0, j = 0; i < used; ++i, ++j) {
      // Leaves a gap at block + 1 for the new element.
      if (i == block + 1) ++j;
      m_pWork[j] = m_pElements[i];
    }
    QDIndexElement &e = m_pWork[block + 1];
    e.InitElement(newOff, static_cast<uint16_t>(second.DABytes()), static_cast<uint16_t>(second.m_nTail));
    e.SetStartKey(splitKey, static_cast<int>(std::strlen(reinterpret_cast<char *>(splitKey))), 0);
    e.m_nThird = static_cast<uint16_t>(counts[1][0]);
    e.m_nFourth = static_cast<uint16_t>(counts[1][1]);
    QDIndexElement &o = m_pWork[block];
    o.m_nFirst = static_cast<uint16_t>(first.DABytes());
    o.m_nSecond = static_cast<uint16_t>(first.m_nTail);
    o.m_nThird = static_cast<uint16_t>(counts[0][0]);
    o.m_nFourth = static_cast<uint16_t>(counts[0][1]);
    m_pWork[used].m_nOffset = newOff + uint32_t(m_nBlockSize);
    const uint32_t offs[2] = {o.m_nOffset, newOff};
    const QTrieBlock *blks[2] = {&first, &second};
    st = Commit(m_pWork, used + 1, offs, blks, 2);
    if (st == QS_Success || m_Log.Loaded()) {
      // Resident copies go by element index and move up with the elements. Entry block + 1 is
      // cleared afterwards because its memory now belongs to the next entry, and Refresh would
      // free it.
      for (int i = used; i > block + 1; --i) m_pRes[i] = m_pRes[i - 1];
      m_pRes[block + 1] = Resident();
      Refresh(block, &first);
      Refresh(block + 1, &second);
    }
  }
  FreeBuffer(a);
  FreeBuffer(bb);
  FreeAll();
  return st;
}

// Registers the block's keys into an empty one, which leaves out TAIL bytes and cells that
// replaced or deleted keys left behind. The start key and the counts stay as they are.
QELStatus QTrieManager::CompactionBlk(int block) {
  if (m_nStatus != QS_Success || !m_bOpened || block < 0 || IsEnd(block)) return QS_Failed;
  FreeAll();
  Buffer a;
  QELStatus st = AllocBuffer(a);
  QTrieBlock blk;
  Attach(blk, a);
  Run r;
  if (st == QS_Success) st = Peek(block);
  if (st == QS_Success) {
    blk.InitEmpty(2);
    st = m_Cur.First(r.m_Cursor);
    while (st == QS_Success) {
      if ((st = KeyOfCur(r))) break;
      int added, old;
      if ((st = blk.Regist(r.m_aKey, r.m_nLen, r.m_Entry.m_pArea, r.m_Entry.m_nAreaLen, &added, &old))) break;
      st = m_Cur.Next(r.m_Cursor);
    }
    if (st == QS_NotFound) st = QS_Success;
  }
  QDIndexElement &e = m_pElements[block];
  // Written only when it saves space: 760 + 900 bytes replace 800 + 1200. A block that would not
  // shrink is left alone and the call still succeeds.
  if (st == QS_Success && blk.Fits(m_nBlockSize) && blk.DABytes() + blk.m_nTail < int(e.m_nFirst) + e.m_nSecond) {
    blk.StoreCell0();
    const int used = m_Index.m_nUsed1;
    std::copy(m_pElements, m_pElements + used, m_pWork);
    m_pWork[block].m_nFirst = static_cast<uint16_t>(blk.DABytes());
    m_pWork[block].m_nSecond = static_cast<uint16_t>(blk.m_nTail);
    const uint32_t off = e.m_nOffset;
    const QTrieBlock *b = &blk;
    st = Commit(m_pWork, used, &off, &b, 1);
    if (st == QS_Success || m_Log.Loaded()) Refresh(block, &blk);
  }
  FreeBuffer(a);
  FreeAll();
  return st;
}
