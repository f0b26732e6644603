// Grammar dictionary and its table look-ups.
#include "qelgrm.h"

#include <cstring>

#include "ZvLog.h"
#include "qelfile.h"
#include "qelreader.h"

// Checks a grammar image once, keeps the table starts in a QGDICINF and answers look-ups directly
// from the image bytes. Searches for conjugation endings and auxiliary words collect, in a
// QWRDTBL, the entries that are a prefix of the key; the offsets found there are what the Get
// functions take to read strings, items and records. ChkConn and ChkTerm read two-bit cells from
// matrices. QGramDic owns an image and its QGDICINF, replaces both together, and forwards to the
// free functions once an image is loaded. The free functions need SetGrmDicInf to have succeeded
// first, and the image must outlive the QGDICINF.
QGramDic *g_GramDic = nullptr;

namespace {

const uint8_t kMagic[4] = {'G', 'D', 'I', 'C'};

// Bounded by the size field of the image, so the look-ups see nothing beyond it even if the buffer
// is longer.
QByteReader Reader(const QGDICINF *info) { return QByteReader(info->m_pImage, info->m_nSize); }

// A key given as host units or as big-endian byte pairs; Scale() converts unit counts to
// the form's lengths.
struct KeyW {
  // The key needs a 0 or 1 unit at its end, since Compare has no other way to notice where it
  // stops.
  const uint16_t *p;
  uint16_t At(int i) const { return p[i]; }
  static int Scale() { return 1; }
};
struct KeyB {
  const uint8_t *p;
  uint16_t At(int i) const { return static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]); }
  // Compare counts in units; for this form a length of 3 units is reported as 6 bytes.
  static int Scale() { return 2; }
};

// A conjugation entry at image offset pos, checked to end at or before limit.
struct KatEnt {
  size_t pos;      // image offset of byte 0
  size_t total;  // bytes of the entry
  uint8_t k;       // ending bytes
  uint8_t items;   // item count
};

// Layout: a byte holding the entry length minus 1, the ending's byte count k, k bytes of
// big-endian units, an item count n, then n items of 4 bytes. A two-unit ending with one item
// takes 2 + 4 + 1 + 4 = 11 bytes, so the first byte is 10. An accepted entry is at least 3 bytes
// long, so scans that step by total move forward.
bool ParseKat(const QGDICINF *info, size_t pos, size_t limit, KatEnt *e) {
  QByteReader rd = Reader(info);
  uint8_t b0, k, n;
  if (!rd.U8(pos, &b0) || !rd.U8(pos + 1, &k)) return false;
  size_t total = 1u + b0;
  if (pos + total > limit || !rd.Has(pos, total)) return false;
  if (2u + k + 1u > total || !rd.U8(pos + 2 + k, &n)) return false;
  // The entry may be longer than its items need, but not shorter; the scans step by total, not by
  // this sum.
  if (2u + k + 1u + 4u * n > total) return false;
  e->pos = pos;
  e->total = total;
  e->k = k;
  e->items = n;
  return true;
}

// The entry named by its offset from the conjugation table.
bool KatAt(const QGDICINF *info, uint16_t entry, KatEnt *e) {
  // 0xFFFF stands for no entry; the searches accordingly don't hand out offsets from 0xFFFF up.
  if (!info || entry == 0xFFFF) return false;
  return ParseKat(info, size_t{info->m_nKat} + entry, info->m_nSize, e);
}

uint16_t KatUnit(const QGDICINF *info, const KatEnt &e, int i) {
  uint16_t u = 0;
  Reader(info).U16(e.pos + 2 + 2 * static_cast<size_t>(i), &u);
  return u;
}

// An item is an attribute byte, a 16-bit right value and a form byte. With k = 4, item 1 starts at
// 3 + 4 + 4 = 11 bytes into the entry.
bool KatItem(const QGDICINF *info, const KatEnt &e, int i, QKATITEM *item) {
  if (i < 0 || i >= e.items) return false;
  QByteReader rd = Reader(info);
  size_t at = e.pos + 3 + e.k + 4 * static_cast<size_t>(i);
  uint8_t a, f;
  uint16_t r;
  if (!rd.U8(at, &a) || !rd.U16(at + 1, &r) || !rd.U8(at + 3, &f)) return false;
  item->m_nAttr = a;
  item->m_nRight = r;
  item->m_nForm = f;
  return true;
}

// Image offsets [begin, end) of group g's entries.
bool GroupRange(const QGDICINF *info, uint16_t g, size_t *begin, size_t *end) {
  // Groups count from 1. Group g runs from index value g - 1 to index value g, so the last index
  // value only closes a group: 5 values give groups 1..4.
  if (g == 0 || g >= info->m_nKatIndexMax) return false;
  QByteReader rd = Reader(info);
  uint16_t a, b;
  if (!rd.U16(size_t{info->m_nKatIndex} + 2 * (g - 1u), &a) || !rd.U16(size_t{info->m_nKatIndex} + 2u * g, &b))
    return false;
  // Equal values mean an empty group, which the searches report as not found.
  if (b <= a) return false;
  *begin = size_t{info->m_nKatEntry} + a;
  *end = size_t{info->m_nKatEntry} + b;
  // An end beyond the image is cut back rather than refused; ParseKat then rejects an entry that
  // would cross it.
  if (*end > info->m_nSize) *end = info->m_nSize;
  return *begin < *end;
}

// A string item of the auxiliary-word table at its string-area offset: image offset of the
// first unit byte and the byte length.
bool StrAt(const QGDICINF *info, uint32_t strOff, size_t *pos, uint8_t *len) {
  QByteReader rd = Reader(info);
  size_t at = size_t{info->m_nFuzStr} + strOff;
  uint8_t n;
  // The length is the second byte of the item and the units start at the third; the first byte is
  // not read here.
  if (!rd.U8(at + 1, &n) || !rd.Has(at + 2, n)) return false;
  *pos = at + 2;
  *len = n;
  return true;
}

// Compares the key with an ending of `units` units at image offset pos (units read with
// unit()). Answers 1 match, 0 go on to the next, -1 end the scan, 213 marker reached.
template <class Key, class Unit>
int Compare(const Key &key, int units, Unit unit, uint32_t *far) {
  for (int i = 0;; ++i) {
    // Tested before the key is read, so an ending that is a prefix of the key matches whatever
    // follows it, and an empty ending matches at once.
    if (i == units) return 1;
    uint16_t c = key.At(i);
    // Keeps the furthest key position looked at over all entries compared, not just those that
    // match.
    if (static_cast<uint32_t>(i) > *far) *far = static_cast<uint32_t>(i);
    // The key ended inside this entry. The scan can stop because entries must be in ascending unit
    // order: later ones are longer or greater and cannot be a prefix of the key.
    if (c == 0) return -1;
    // Unit 1 marks a key whose continuation is not known yet; this entry could still match once
    // more units follow.
    if (c == 1) return QS_Incomplete;
    uint16_t e = unit(i);
    // With key units 5, 7 an entry 5, 6 is passed over and an entry 5, 8 ends the scan, which
    // again relies on the ascending order.
    if (e < c) return 0;
    if (e > c) return -1;
  }
}

void Finish(QWRDTBL *out, uint32_t far, int scale) {
  uint32_t v = far * static_cast<uint32_t>(scale);
  out->m_nLen = static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v);
}

// Walks the group's entries one after the other, as their lengths differ, and collects each ending
// that is a prefix of the key. Because of the order shorter matches come before longer ones.
template <class Key>
QELStatus SrcKatT(const QGDICINF *info, const Key &key, uint16_t group, QWRDTBL *out) {
  out->m_nCount = 0;
  out->m_nLen = 0;
  size_t begin, end;
  uint32_t far = 0;
  if (!GroupRange(info, group, &begin, &end)) return QS_NotFound;
  for (size_t pos = begin; pos < end;) {
    KatEnt e;
    // A damaged entry ends the scan, since its length cannot be used to find the next one; matches
    // found so far still count.
    if (!ParseKat(info, pos, end, &e)) break;
    int r = Compare(key, e.k / 2, [&](int i) { return KatUnit(info, e, i); }, &far);
    // Matches collected before the marker was reached stay in out, so the caller gets them along
    // with the status.
    if (r == QS_Incomplete) {
      Finish(out, far, Key::Scale());
      return QS_Incomplete;
    }
    if (r == 1) {
      size_t off = pos - info->m_nKat;
      // Offsets only grow within the group, so no later entry could be stored in 16 bits either.
      if (off >= 0xFFFF) break;
      if (out->m_nCount == QWRD_MAX) {
        Finish(out, far, Key::Scale());
        // Given only when one more match turns up than fits; the first QWRD_MAX stay valid.
        return QS_BufferTooSmall;
      }
      out->m_Wrd[out->m_nCount].m_nOff = static_cast<uint16_t>(off);
      out->m_Wrd[out->m_nCount].m_nLen = static_cast<uint16_t>((e.k / 2) * Key::Scale());
      ++out->m_nCount;
    } else if (r < 0) {
      break;
    }
    pos += e.total;
  }
  Finish(out, far, Key::Scale());
  return out->m_nCount ? QS_Success : QS_NotFound;
}

// The key item j of the index: image offset of its units, its byte length, and the image
// offset of the record pointer after it.
bool KeyItem(const QGDICINF *info, uint32_t j, size_t *pos, uint8_t *len, size_t *ptr) {
  // Two steps: the index holds an offset into the string area, and the string item there is
  // followed directly by a 16-bit record pointer.
  uint16_t off;
  if (!Reader(info).U16(size_t{info->m_nFuzIndex} + 2 * size_t{j}, &off)) return false;
  if (!StrAt(info, off, pos, len)) return false;
  *ptr = *pos + *len;
  return Reader(info).Has(*ptr, 2);
}

// First unit of key item j; 0 for an empty or damaged key.
uint16_t KeyFirst(const QGDICINF *info, uint32_t j) {
  size_t pos, ptr;
  uint8_t len;
  uint16_t u = 0;
  // An empty or damaged key gives 0 and so sorts below every other first unit in the bisection.
  if (KeyItem(info, j, &pos, &len, &ptr) && len >= 2) Reader(info).U16(pos, &u);
  return u;
}

// Finds the run of keys that share the key's first unit, then scans forward from its start as
// SrcKatT does. Keys have to be in ascending unit order for both parts.
template <class Key>
QELStatus SrcFuzT(const QGDICINF *info, const Key &key, QWRDTBL *out) {
  out->m_nCount = 0;
  out->m_nLen = 0;
  uint32_t keys = info->m_nFuzKeys;
  if (keys == 0) return QS_NotFound;
  uint16_t c0 = key.At(0);
  // Bisection for a key with the same first unit, then back to the first such key.
  uint32_t lo = 0, hi = keys, hit = keys;
  while (lo < hi) {
    // The bisection may land anywhere in the run, so the step back after it is needed to reach the
    // short keys at the front, which are prefixes too.
    uint32_t mid = lo + (hi - lo) / 2;
    uint16_t f = KeyFirst(info, mid);
    if (f == c0) {
      hit = mid;
      break;
    }
    if (f < c0) lo = mid + 1;
    else hi = mid;
  }
  if (hit == keys) return QS_NotFound;
  while (hit > 0 && KeyFirst(info, hit - 1) == c0) --hit;
  QByteReader rd = Reader(info);
  uint32_t far = 0;
  for (uint32_t j = hit; j < keys; ++j) {
    size_t pos, ptr;
    uint8_t len;
    if (!KeyItem(info, j, &pos, &len, &ptr)) break;
    // Past the run the first units differ, so Compare answers -1 and the scan ends without a
    // separate test.
    int r = Compare(key, len / 2, [&](int i) {
      uint16_t u = 0;
      rd.U16(pos + 2 * static_cast<size_t>(i), &u);
      return u;
    }, &far);
    if (r == QS_Incomplete) {
      Finish(out, far, Key::Scale());
      return QS_Incomplete;
    }
    if (r == 1) {
      uint16_t p = 0;
      rd.U16(ptr, &p);
      // Record pointers count from the record area, but GetFuzRec counts from the table start.
      // With the record area 500 bytes into the table, pointer 20 becomes 520.
      size_t off = size_t{info->m_nFuzRec} - info->m_nFuz + p;
      // Skipped rather than ended as in SrcKatT, because record pointers need not grow with the
      // keys.
      if (off < 0xFFFF) {
        if (out->m_nCount == QWRD_MAX) {
          Finish(out, far, Key::Scale());
          return QS_BufferTooSmall;
        }
        out->m_Wrd[out->m_nCount].m_nOff = static_cast<uint16_t>(off);
        out->m_Wrd[out->m_nCount].m_nLen = static_cast<uint16_t>((len / 2) * Key::Scale());
        ++out->m_nCount;
      }
    } else if (r < 0) {
      break;
    }
  }
  Finish(out, far, Key::Scale());
  return out->m_nCount ? QS_Success : QS_NotFound;
}

// The string offset of a record's reading (id 0) or of its notation with that id.
bool FuzStrOff(const QGDICINF *info, uint16_t record, uint16_t id, uint32_t *strOff) {
  QFUZREC rec;
  if (!GetFuzRec(info, record, &rec)) return false;
  if (id == 0) {
    *strOff = rec.m_nYomi;
    return true;
  }
  QByteReader rd = Reader(info);
  // Each notation is a pair of 16-bit values, string offset then id; the first pair with the
  // wanted id is taken.
  for (uint32_t i = 0; i < rec.m_nHyokiNum; ++i) {
    uint16_t off, nid;
    if (!rd.U16(rec.m_nHyoki + 4 * size_t{i}, &off) || !rd.U16(rec.m_nHyoki + 4 * size_t{i} + 2, &nid)) return false;
    if (nid == id) {
      *strOff = off;
      return true;
    }
  }
  return false;
}

// Cells are two bits wide, four to a byte, with the first in the top bits; rows and columns count
// from 1. Column 6 gives c = 5: byte 1 of the row, shifted right by (3 - 1) * 2 = 4. Anything
// outside the matrix gives 0, the same as a stored 0.
uint16_t Cell(const QGDICINF *info, uint32_t cells, uint16_t rows, uint16_t rowBytes, uint16_t row,
              uint16_t col) {
  if (row == 0 || col == 0 || row > rows) return 0;
  uint32_t c = col - 1u;
  if (c / 4 >= rowBytes) return 0;
  uint8_t b;
  if (!Reader(info).U8(size_t{cells} + size_t{row - 1u} * rowBytes + c / 4, &b)) return 0;
  return static_cast<uint16_t>(b >> ((3 - c % 4) * 2) & 3);
}

}  // namespace

QELStatus SetGrmDicInf(const uint8_t *image, uint32_t length, QGDICINF *info) {
  if (!image || !info) return QS_BadArgument;
  if (length < QGDIC_HEADER || std::memcmp(image, kMagic, 4) != 0) return QS_BadDictionary;
  QByteReader hdr(image, length);
  uint32_t size;
  hdr.U32(48, &size);
  // A buffer longer than the size field is accepted; the tables are then checked against the
  // field, not the buffer.
  if (size < QGDIC_HEADER || size > length) return QS_BadDictionary;
  // Filled locally and copied out at the very end, so a refused image leaves the caller's
  // structure unchanged.
  QGDICINF in;
  in.m_pImage = image;
  in.m_nSize = size;
  in.m_pEnd = image + size;
  QByteReader rd(image, size);
  rd.U32(0, &in.m_nHdr0);
  rd.U32(4, &in.m_nHdr4);
  rd.U16(8, &in.m_nHdr8);
  rd.U16(10, &in.m_nHdr10);
  rd.U16(12, &in.m_nHdr12);
  rd.U8(14, &in.m_nDicNo);
  rd.U8(15, &in.m_nKind);
  rd.U32(32, &in.m_nKat);
  rd.U32(36, &in.m_nFuz);
  rd.U32(40, &in.m_nCon);
  rd.U32(44, &in.m_nTrm);

  // Every table start is a 32-bit file value plus a 16-bit one: summed in 64 bits and
  // checked against the size before it is kept.
  auto at = [&](uint32_t base, uint32_t field, uint32_t *out) {
    uint16_t v;
    if (!rd.U16(size_t{base} + field, &v)) return false;
    uint64_t sum = uint64_t{base} + v;
    if (sum > size) return false;
    *out = static_cast<uint32_t>(sum);
    return true;
  };
  // Conjugation table: header, then the starts of the group index and the entry area.
  if (!rd.Has(in.m_nKat, 10) || !at(in.m_nKat, 0, &in.m_nKatIndex) || !at(in.m_nKat, 4, &in.m_nKatEntry))
    return QS_BadDictionary;
  rd.U16(size_t{in.m_nKat} + 8, &in.m_nKatCount);
  // The index has no count of its own, so it is taken to run up to the entry area, or to the image
  // end when the entries come first. Index at 100 and entries at 110 give (110 - 100) / 2 = 5
  // values.
  in.m_nKatIndexMax = ((in.m_nKatEntry > in.m_nKatIndex ? in.m_nKatEntry : size) - in.m_nKatIndex) / 2;

  // Auxiliary-word table: header, the whole key index, the starts of the two areas.
  if (!rd.Has(in.m_nFuz, 12) || !at(in.m_nFuz, 0, &in.m_nFuzIndex) || !at(in.m_nFuz, 2, &in.m_nFuzStr) ||
      !at(in.m_nFuz, 4, &in.m_nFuzRec))
    return QS_BadDictionary;
  rd.U16(size_t{in.m_nFuz} + 8, &in.m_nFuzKeys);
  rd.U16(size_t{in.m_nFuz} + 10, &in.m_nFuzValue);
  // Only the index itself is checked here; the strings and records it leads to are checked at each
  // look-up.
  if (!rd.Has(in.m_nFuzIndex, 2 * size_t{in.m_nFuzKeys})) return QS_BadDictionary;

  // Matrices: header and every cell.
  auto matrix = [&](uint32_t base, uint32_t *cells, uint16_t *rows, uint16_t *rowBytes) {
    if (!rd.Has(base, 12) || !at(base, 4, cells)) return false;
    rd.U16(size_t{base} + 8, rows);
    rd.U16(size_t{base} + 10, rowBytes);
    // Two 16-bit factors, multiplied as size_t so that large matrices don't overflow an int.
    return rd.Has(*cells, size_t{*rows} * *rowBytes);
  };
  if (!matrix(in.m_nCon, &in.m_nConCell, &in.m_nConRows, &in.m_nConRowBytes) ||
      !matrix(in.m_nTrm, &in.m_nTrmCell, &in.m_nTrmRows, &in.m_nTrmRowBytes))
    return QS_BadDictionary;
  *info = in;
  return QS_Success;
}

// The key must end with a 0 or 1 unit; matches give entry offsets for the GetKat functions and
// lengths in units.
QELStatus SrcKatW(const QGDICINF *info, const uint16_t *key, uint16_t group, QWRDTBL *out) {
  if (!info || !key || !out) return QS_BadArgument;
  return SrcKatT(info, KeyW{key}, group, out);
}

// As SrcKatW, but for big-endian byte pairs, with all lengths in bytes; the end mark is a pair
// too.
QELStatus SrcKatB(const QGDICINF *info, const uint8_t *key, uint16_t group, QWRDTBL *out) {
  if (!info || !key || !out) return QS_BadArgument;
  return SrcKatT(info, KeyB{key}, group, out);
}

// Selects by form instead of by spelling, so it walks the whole group and needs no order.
// out->m_nLen stays 0 as no key is read, and the entry lengths are in units.
QELStatus SrcKatK(const QGDICINF *info, uint16_t group, uint8_t form, QWRDTBL *out) {
  if (!info || !out) return QS_BadArgument;
  out->m_nCount = 0;
  out->m_nLen = 0;
  size_t begin, end;
  if (!GroupRange(info, group, &begin, &end)) return QS_NotFound;
  for (size_t pos = begin; pos < end;) {
    KatEnt e;
    if (!ParseKat(info, pos, end, &e)) break;
    size_t off = pos - info->m_nKat;
    if (off >= 0xFFFF) break;
    for (int i = 0; i < e.items; ++i) {
      QKATITEM item;
      if (KatItem(info, e, i, &item) && item.m_nForm == form) {
        if (out->m_nCount == QWRD_MAX) return QS_BufferTooSmall;
        out->m_Wrd[out->m_nCount].m_nOff = static_cast<uint16_t>(off);
        out->m_Wrd[out->m_nCount].m_nLen = static_cast<uint16_t>(e.k / 2);
        ++out->m_nCount;
        // One item with the form is enough; without leaving the loop an entry with two such items
        // would be listed twice.
        break;
      }
    }
    pos += e.total;
  }
  return out->m_nCount ? QS_Success : QS_NotFound;
}

QELStatus SrcFuzW(const QGDICINF *info, const uint16_t *key, QWRDTBL *out) {
  if (!info || !key || !out) return QS_BadArgument;
  return SrcFuzT(info, KeyW{key}, out);
}

// As SrcFuzW for a key of big-endian byte pairs; the offsets are the same, the lengths are in
// bytes.
QELStatus SrcFuzB(const QGDICINF *info, const uint8_t *key, QWRDTBL *out) {
  if (!info || !key || !out) return QS_BadArgument;
  return SrcFuzT(info, KeyB{key}, out);
}

// The length is in bytes, so it has to be halved for a buffer of units.
uint16_t GetKatStrLen(const QGDICINF *info, uint16_t entry) {
  KatEnt e;
  return KatAt(info, entry, &e) ? e.k : 0;
}

// Writes no terminator; the return value is the number of units. An entry has at most 256 bytes, 3
// of them not part of the ending, so 126 units are the most that can come.
int GetKatStrW(const QGDICINF *info, uint16_t entry, uint16_t *out) {
  if (!info || !out) return QS_BadArgument;
  KatEnt e;
  if (!KatAt(info, entry, &e)) return 0;
  int n = e.k / 2;
  for (int i = 0; i < n; ++i) out[i] = KatUnit(info, e, i);
  return n;
}

// Copies the big-endian bytes unchanged, up to 253 of them, without a terminator.
int GetKatStrB(const QGDICINF *info, uint16_t entry, uint8_t *out) {
  if (!info || !out) return QS_BadArgument;
  KatEnt e;
  if (!KatAt(info, entry, &e)) return 0;
  const uint8_t *p;
  if (!Reader(info).Bytes(e.pos + 2, e.k, &p)) return 0;
  std::memcpy(out, p, e.k);
  return e.k;
}

int GetKatItemNum(const QGDICINF *info, uint16_t entry) {
  KatEnt e;
  return KatAt(info, entry, &e) ? e.items : 0;
}

bool GetKatItem(const QGDICINF *info, uint16_t entry, int i, QKATITEM *item) {
  KatEnt e;
  return item && KatAt(info, entry, &e) && KatItem(info, e, i, item);
}

// Fixed fields are followed by three counted lists: 4-byte notations, 2-byte continuations and
// 4-byte parts. With 2 notations and 1 continuation, the continuation count is at byte 17, the
// part count at 20 and the parts from 21. The list positions are stored as image offsets, so the
// record is usable only with the same image.
bool GetFuzRec(const QGDICINF *info, uint16_t record, QFUZREC *rec) {
  if (!info || !rec || record == 0xFFFF) return false;
  QByteReader rd = Reader(info);
  size_t at = size_t{info->m_nFuz} + record;
  QFUZREC r;
  if (!rd.U8(at + 1, &r.m_nFlags) || !rd.U8(at + 2, &r.m_nCost) || !rd.U8(at + 3, &r.m_nPart) ||
      !rd.U16(at + 4, &r.m_nLeft) || !rd.U16(at + 6, &r.m_nYomi) || !rd.U8(at + 8, &r.m_nHyokiNum))
    return false;
  r.m_nHyoki = at + 9;
  // Each count sits behind the list before it, so reading it successfully also proves that the
  // earlier list lies inside the image; only the last list needs its own check.
  size_t p = r.m_nHyoki + 4 * size_t{r.m_nHyokiNum};
  if (!rd.U8(p, &r.m_nContNum)) return false;
  r.m_nCont = p + 1;
  p = r.m_nCont + 2u * r.m_nContNum;
  if (!rd.U8(p, &r.m_nPartNum)) return false;
  r.m_nParts = p + 1;
  if (!rd.Has(r.m_nParts, 4u * r.m_nPartNum)) return false;
  *rec = r;
  return true;
}

// Gives 0 for an index outside the list, which the caller cannot tell from a stored 0 except by
// checking m_nContNum.
uint16_t GetFuzCont(const QGDICINF *info, const QFUZREC &rec, int i) {
  uint16_t v = 0;
  if (info && i >= 0 && i < rec.m_nContNum) Reader(info).U16(rec.m_nCont + 2 * static_cast<size_t>(i), &v);
  return v;
}

bool GetFuzPart(const QGDICINF *info, const QFUZREC &rec, int i, uint8_t *length, uint16_t *record) {
  if (!info || i < 0 || i >= rec.m_nPartNum) return false;
  QByteReader rd = Reader(info);
  size_t at = rec.m_nParts + 4 * static_cast<size_t>(i);
  uint16_t off;
  if (!rd.U8(at, length) || !rd.U16(at + 1, &off)) return false;
  // Turned into an offset from the table start, as in SrcFuzT, so the result can be passed
  // straight to GetFuzRec.
  size_t r = size_t{info->m_nFuzRec} - info->m_nFuz + off;
  if (r >= 0xFFFF) return false;
  *record = static_cast<uint16_t>(r);
  return true;
}

int GetFuzIdList(const QGDICINF *info, uint16_t record, uint32_t *ids, int capacity) {
  if (!info || !ids) return 0;
  QFUZREC rec;
  if (!GetFuzRec(info, record, &rec)) return 0;
  QByteReader rd = Reader(info);
  int n = 0;
  // Stops quietly at capacity; a full array may mean that there are more notations than were
  // returned.
  for (uint32_t i = 0; i < rec.m_nHyokiNum && n < capacity; ++i) {
    uint16_t id;
    if (!rd.U16(rec.m_nHyoki + 4 * size_t{i} + 2, &id)) break;
    // The dictionary number goes into the top byte, which keeps equal ids of different
    // dictionaries apart: number 3 and id 5 give 0x03000005.
    ids[n++] = static_cast<uint32_t>(info->m_nDicNo) << 24 | id;
  }
  return n;
}

uint16_t GetFuzStrLen(const QGDICINF *info, uint16_t record, uint16_t id) {
  uint32_t off;
  size_t pos;
  uint8_t len;
  // The order matters: FuzStrOff supplies the offset that StrAt resolves. An unknown id and an
  // empty string both give 0.
  if (!info || !FuzStrOff(info, record, id, &off) || !StrAt(info, off, &pos, &len)) return 0;
  return len;
}

// No terminator is written; the length byte limits the result to 127 units. Id 0 asks for the
// reading.
int GetFuzStrW(const QGDICINF *info, uint16_t record, uint16_t id, uint16_t *out) {
  if (!info || !out) return QS_BadArgument;
  uint32_t off;
  size_t pos;
  uint8_t len;
  if (!FuzStrOff(info, record, id, &off) || !StrAt(info, off, &pos, &len)) return 0;
  QByteReader rd = Reader(info);
  int n = len / 2;
  for (int i = 0; i < n; ++i) rd.U16(pos + 2 * static_cast<size_t>(i), &out[i]);
  return n;
}

// Copies the string in its stored big-endian form, at most 255 bytes and without a terminator.
int GetFuzStrB(const QGDICINF *info, uint16_t record, uint16_t id, uint8_t *out) {
  if (!info || !out) return QS_BadArgument;
  uint32_t off;
  size_t pos;
  uint8_t len;
  const uint8_t *p;
  if (!FuzStrOff(info, record, id, &off) || !StrAt(info, off, &pos, &len) ||
      !Reader(info).Bytes(pos, len, &p))
    return 0;
  std::memcpy(out, p, len);
  return len;
}

// The right value of the preceding item picks the row and the left value of the following one the
// column; both count from 1.
uint16_t ChkConn(const QGDICINF *info, uint16_t right, uint16_t left) {
  if (!info) return 0;
  return Cell(info, info->m_nConCell, info->m_nConRows, info->m_nConRowBytes, right, left);
}

uint16_t ChkTerm(const QGDICINF *info, uint16_t right, uint16_t charClass) {
  if (!info) return 0;
  // Class 0 is looked up as class 2, since column 0 does not exist and Cell would answer 0 for it.
  return Cell(info, info->m_nTrmCell, info->m_nTrmRows, info->m_nTrmRowBytes, right,
              charClass == 0 ? 2 : charClass);
}

// ---- QGramDic

QGramDic::QGramDic() : QCStatus(QS_NotReady) {}

QGramDic::~QGramDic() { QDeletePtr(m_pImage); }

// Takes the block over in every case and frees it when the check fails. The current image is
// released only after the new one has passed, so a failed reload leaves the old dictionary in use.
QELStatus QGramDic::Adopt(uint8_t *image, uint32_t length) {
  QGDICINF info;
  QELStatus st = SetGrmDicInf(image, length, &info);
  if (st != QS_Success) {
    QDeletePtr(image);
    return st;
  }
  QDeletePtr(m_pImage);
  m_pImage = image;
  // Must change together with m_pImage, because it holds pointers into that block.
  m_Info = info;
  // Counts successful loads; entry and record offsets obtained before the change belong to the old
  // image.
  ++m_nGeneration;
  m_nStatus = QS_Success;
  return QS_Success;
}

QELStatus QGramDic::LoadImage(const uint8_t *data, uint32_t length) {
  if (!data) return QS_BadArgument;
  // Checked before the size field is read, which needs the header to be there; Adopt repeats the
  // checks on the copy.
  if (length < QGDIC_HEADER || std::memcmp(data, kMagic, 4) != 0) return QS_BadDictionary;
  uint32_t size = Get32(data + 48);
  if (size < QGDIC_HEADER) return QS_BadDictionary;
  // A cut-off image gets its own status here, whereas SetGrmDicInf would call it a bad dictionary.
  if (size > length) return QS_EndOfFile;
  auto *image = static_cast<uint8_t *>(QNewPtr(size));
  if (!image) return QS_NoMemory;
  std::memcpy(image, data, size);
  return Adopt(image, size);
}

// Reads the header first, so that a wrong or cut-off file is turned away before memory for the
// whole image is taken.
QELStatus QGramDic::LoadDictionary(const char *path) {
  QFStream file;
  if (!path || file.Open(path, QFileRead) != QS_Success) {
    ZvLog(ZvLogWarning, "QGramDic", "cannot open the grammar file %s", path ? path : "(null)");
    return QS_CannotOpen;
  }
  uint32_t fileSize = file.GetFileSize();
  uint8_t header[QGDIC_HEADER];
  if (fileSize < QGDIC_HEADER) return QS_BadDictionary;
  QELStatus st = file.Read(header, QGDIC_HEADER);
  if (st != QS_Success) return st;
  uint32_t size = Get32(header + 48);
  if (std::memcmp(header, kMagic, 4) != 0 || size < QGDIC_HEADER) {
    ZvLog(ZvLogWarning, "QGramDic", "%s is not a grammar file", path);
    return QS_BadDictionary;
  }
  if (size > fileSize) {
    ZvLog(ZvLogWarning, "QGramDic", "%s is shorter than its size field", path);
    return QS_EndOfFile;
  }
  auto *image = static_cast<uint8_t *>(QNewPtr(size));
  if (!image) return QS_NoMemory;
  std::memcpy(image, header, QGDIC_HEADER);
  // The file position already stands behind the header, so this read continues there and fills the
  // block after the copied header. A file of header size alone skips it.
  if (size > QGDIC_HEADER && (st = file.Read(image + QGDIC_HEADER, size - QGDIC_HEADER)) != QS_Success) {
    QDeletePtr(image);
    return st;
  }
  st = Adopt(image, size);
  if (st != QS_Success) ZvLog(ZvLogWarning, "QGramDic", "%s has a damaged table", path);
  return st;
}

QELStatus QGramDic::SrcKat(const uint16_t *key, uint16_t group, QWRDTBL *out) const {
  // Until Adopt has succeeded the status is the constructor's QS_NotReady, so the caller sees that
  // nothing is loaded rather than nothing found.
  if (!m_pImage) return static_cast<QELStatus>(m_nStatus);
  return SrcKatW(&m_Info, key, group, out);
}
QELStatus QGramDic::SrcKat(const uint8_t *key, uint16_t group, QWRDTBL *out) const {
  if (!m_pImage) return static_cast<QELStatus>(m_nStatus);
  return SrcKatB(&m_Info, key, group, out);
}
QELStatus QGramDic::SrcKatK(uint16_t group, uint8_t form, QWRDTBL *out) const {
  if (!m_pImage) return static_cast<QELStatus>(m_nStatus);
  // The :: is needed: inside the class the plain name would find this member, not the free
  // function.
  return ::SrcKatK(&m_Info, group, form, out);
}
uint16_t QGramDic::GetKatStrLen(uint16_t entry) const { return m_pImage ? ::GetKatStrLen(&m_Info, entry) : 0; }
int QGramDic::GetKatStr(uint16_t entry, uint16_t *out) const {
  return m_pImage ? GetKatStrW(&m_Info, entry, out) : 0;
}
// The overloads differ by buffer type: this one fills and counts bytes, the one above units.
int QGramDic::GetKatStr(uint16_t entry, uint8_t *out) const {
  return m_pImage ? GetKatStrB(&m_Info, entry, out) : 0;
}
QELStatus QGramDic::SrcFuz(const uint16_t *key, QWRDTBL *out) const {
  if (!m_pImage) return static_cast<QELStatus>(m_nStatus);
  return SrcFuzW(&m_Info, key, out);
}
QELStatus QGramDic::SrcFuz(const uint8_t *key, QWRDTBL *out) const {
  if (!m_pImage) return static_cast<QELStatus>(m_nStatus);
  return SrcFuzB(&m_Info, key, out);
}
// Gives 0 without an image, the same as for a record without notations.
int QGramDic::GetFuzIdList(uint16_t record, uint32_t *ids, int capacity) const {
  return m_pImage ? ::GetFuzIdList(&m_Info, record, ids, capacity) : 0;
}
uint16_t QGramDic::GetFuzStrLen(uint16_t record, uint16_t id) const {
  return m_pImage ? ::GetFuzStrLen(&m_Info, record, id) : 0;
}
int QGramDic::GetFuzStr(uint16_t record, uint16_t id, uint16_t *out) const {
  return m_pImage ? GetFuzStrW(&m_Info, record, id, out) : 0;
}
int QGramDic::GetFuzStr(uint16_t record, uint16_t id, uint8_t *out) const {
  return m_pImage ? GetFuzStrB(&m_Info, record, id, out) : 0;
}
// Without an image the answer is 0, the same value Cell gives for a pair outside the matrix.
uint16_t QGramDic::ChkConn(uint16_t right, uint16_t left) const {
  return m_pImage ? ::ChkConn(&m_Info, right, left) : 0;
}
uint16_t QGramDic::ChkTerm(uint16_t right, uint16_t charClass) const {
  return m_pImage ? ::ChkTerm(&m_Info, right, charClass) : 0;
}
