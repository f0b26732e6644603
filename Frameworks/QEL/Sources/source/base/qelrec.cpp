// Dictionary records and search results (see qelrec.h for the record format).
#include "qelrec.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qelcode.h"
#include "qeldichdr.h"
#include "qelreader.h"
#include "qelstr.h"
#include "qelyomi.h"

namespace {

constexpr int kOwnKeyMax = 2 * QREC_KEYCOPY;  // own key copies (a modified key keeps its tail)
constexpr int kMatchMax = 128;                // units of a joined notation (256 bytes)

// A zero-filled scratch buffer released at the end of the scope: on the stack when it is
// small (the texts of one record; a heap block per field read made reading a whole
// dictionary slow), else from the heap.
template <typename T>
class QScopedPtr {
 public:
  // Nothing is allocated for no elements.
  explicit QScopedPtr(size_t count)
      : m_p(count == 0 ? nullptr : count <= kInline ? m_inline : static_cast<T *>(QNewPtr(count * sizeof(T)))) {
    if (m_p == m_inline) std::fill_n(m_inline, count, T{});  // only what is asked for
  }
  ~QScopedPtr() {
    // m_p may point into the object itself; that memory must not go to QDeletePtr, and it is why
    // copying is deleted.
    if (m_p && m_p != m_inline) QDeletePtr(m_p);
  }
  QScopedPtr(const QScopedPtr &) = delete;
  QScopedPtr &operator=(const QScopedPtr &) = delete;
  T *get() const { return m_p; }

 private:
  static constexpr size_t kInline = 512;
  T m_inline[kInline];
  T *m_p;
};

int Min(int a, int b) { return a < b ? a : b; }

// Length of a zero-terminated UTF-16 text, at most max.
int WcsLenN(const uint16_t *s, int max) {
  int n = 0;
  if (s)
    while (n < max && s[n]) ++n;
  return n;
}

// Copies len units into a block of len + 1. The last unit is not written here, so the terminator
// that WcsLenN later looks for depends on QNewPtr returning zeroed memory.
uint16_t *NewWcs(const uint16_t *src, int len) {
  uint16_t *p = static_cast<uint16_t *>(QNewPtr((static_cast<size_t>(len) + 1) * 2));
  if (p && len) std::memcpy(p, src, static_cast<size_t>(len) * 2);
  return p;
}

// End of the unit starting at off: its first byte, the following bytes with bit 7 set, and
// the first byte with bit 7 clear; the record's end cuts it.
uint32_t UnitEnd(const uint8_t *p, uint32_t off, uint32_t end) {
  // A lead byte below 0x80 is a whole unit. For F1 83 05 72 the unit at 0 takes F1, the marked
  // byte 83 and the closing byte 05, so the result is 3, where 72 starts the next unit.
  if (p[off] < 0x80) return off + 1;
  uint32_t i = off + 1;
  while (i < end && (p[i] & 0x80)) ++i;
  return i < end ? i + 1 : end;
}

// Numbers go into a 2- or 4-byte buffer.
QELStatus PutNum(uint32_t value, void *buffer, int size) {
  // size is the exact width in bytes; with 2 the high half of value is dropped. memcpy lets buffer
  // be unaligned.
  if (!buffer) return QS_BadArgument;
  if (size == 2) {
    uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(buffer, &v, 2);
  } else if (size == 4) {
    std::memcpy(buffer, &value, 4);
  } else {
    return QS_BadArgument;
  }
  return QS_Success;
}

// Writes the number even when it is 0 and reports that case as QS_NoData, so the caller gets a
// stored 0 along with the status.
QELStatus PutLen(uint32_t value, void *buffer, int size) {
  QELStatus st = PutNum(value, buffer, size);
  if (st) return st;
  return value ? QS_Success : QS_NoData;
}

// Copies a text of len units: 45 when empty, 46 when cut; a terminator when it fits.
QELStatus PutText(const uint16_t *src, int len, void *buffer, int size) {
  // size counts units here, not bytes. For a text of 5 units, size 6 copies it with a terminator,
  // 5 copies it without one and still succeeds, and 3 copies three units and answers
  // QS_BufferTooSmall.
  if (!buffer || size <= 0) return QS_BadArgument;
  if (len <= 0) return QS_NoData;
  uint16_t *dst = static_cast<uint16_t *>(buffer);
  int n = Min(len, size);
  std::memcpy(dst, src, static_cast<size_t>(n) * 2);
  if (n < size) dst[n] = 0;
  return len > size ? QS_BufferTooSmall : QS_Success;
}

QELStatus PutBytes(const uint8_t *src, uint32_t len, void *buffer, int size) {
  if (!buffer || size <= 0) return QS_BadArgument;
  if (!src || len == 0) return QS_NoData;
  uint32_t n = len < static_cast<uint32_t>(size) ? len : static_cast<uint32_t>(size);
  std::memcpy(buffer, src, n);
  return len > static_cast<uint32_t>(size) ? QS_BufferTooSmall : QS_Success;
}

// Big-endian UTF-16 bytes to host units, up to a zero pair; -1 when cap is too small.
int UcsBytesToWcs(const uint8_t *src, uint32_t bytes, uint16_t *dst, int cap) {
  // An odd last byte is ignored, and no terminator is written: callers go by the returned count.
  // The result is -1 when a further non-zero unit finds dst full, so a text of exactly cap units
  // still fits.
  int n = 0;
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    uint16_t u = static_cast<uint16_t>(src[i] << 8 | src[i + 1]);
    if (!u) break;
    if (n >= cap) return -1;
    dst[n++] = u;
  }
  return n;
}

// n <= 64 bytes between buffers that do not overlap, in a few moves of fixed size (the
// ends of the range may be written twice).
void CopyShort(unsigned char *d, const unsigned char *s, size_t n) {
  // The cases from 2 bytes up copy a first and a last block of one size and let them overlap in
  // the middle: for n = 13, bytes 0-7 and then 5-12. The second load comes after the first store,
  // so overlapping buffers would read bytes already changed; MoveBytes sends those to memmove.
  if (n >= 32) {
    __builtin_memcpy(d, s, 32);
    __builtin_memcpy(d + n - 32, s + n - 32, 32);
  } else if (n >= 16) {
    __builtin_memcpy(d, s, 16);
    __builtin_memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    __builtin_memcpy(d, s, 8);
    __builtin_memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    __builtin_memcpy(d, s, 4);
    __builtin_memcpy(d + n - 4, s + n - 4, 4);
  } else if (n >= 2) {
    __builtin_memcpy(d, s, 2);
    __builtin_memcpy(d + n - 2, s + n - 2, 2);
  } else if (n) {
    *d = *s;
  }
}

// n bytes from src to dst, as memmove does; short copies without a call.
void MoveBytes(void *dst, const void *src, size_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  const auto *p = static_cast<const unsigned char *>(src);
  if (n > 64 || (p < d + n && d < p + n))
    std::memmove(d, p, n);
  else
    CopyShort(d, p, n);
}

// Yms codes to the units YmsToWcsExt gives with kana 0 (hiragana); 0xFFFF: no unit.
const uint16_t *YmsUnits() {
  // Built on the first call and then shared; the language makes that first construction
  // thread-safe. A code without a unit keeps 0xFFFF, which DecodeKey tests for.
  static const struct Table {
    uint16_t u[256];
    Table() {
      for (int b = 0; b < 256; ++b) {
        const uint16_t w = YcToWc(static_cast<uint16_t>(b));
        u[b] = w == 0xFFFF ? w : ToWcHira(w);
      }
    }
  } table;
  return table.u;
}

// Reads t[at] and t[at + 1] without a check; CheckDel makes sure that both lie in the key before
// it calls.
bool IsDelPair(const uint16_t *t, int at) {
  static const uint16_t kPairs[3][2] = {{0x3093, 0x3061}, {0x3055, 0x307E}, {0x304F, 0x3093}};
  for (const auto &p : kPairs)
    if (t[at] == p[0] && t[at + 1] == p[1]) return true;
  return false;
}

}  // namespace

// Type 5 is split in two by the QRF_TYPE5A bit. Parse clears that bit in records for which
// IsNlpRecord holds, so those come out as QWT_5B.
uint16_t QGetWordType(uint16_t flags) {
  switch (flags & QRF_TYPEMASK) {
    case 1: return QWT_1;
    case 2: return QWT_2;
    case 3: return QWT_3;
    case 4: return QWT_4;
    case 5: return (flags & QRF_TYPE5A) ? QWT_5A : QWT_5B;
    case 6: return QWT_6;
    case 7: return QWT_7;
    default: return QWT_0;
  }
}

// ---- QRecord

QRecord::QRecord(uint8_t kind, const uint16_t *sharedKey, const uint16_t *ownKey,
                 uint16_t keyLen, const uint8_t *rec, uint16_t recLen)
    : QCStatus(QS_NotReady), m_nKeyLen(keyLen), m_nWordId(static_cast<uint32_t>(kind) << 24),
      m_pKey(sharedKey) {
  // The status starts as QS_NotReady and stays so when memory runs out; a record that is empty or
  // does not parse gives QS_BadDictionary. AddList tells the two apart. The bytes are copied, so
  // the record does not depend on the caller's entry afterwards.
  if (ownKey && SetOwnKey(ownKey, WcsLenN(ownKey, kOwnKeyMax)) != QS_Success) return;
  if (!rec || recLen == 0) {
    m_nStatus = QS_BadDictionary;
    return;
  }
  if (recLen <= kInlineRec) {
    // Short records, most of them: copied without a call.
    m_pRec = m_aRec;
    CopyShort(m_aRec, rec, recLen);
  } else {
    m_pRec = static_cast<uint8_t *>(std::malloc(recLen));
    if (!m_pRec) return;
    std::memcpy(m_pRec, rec, recLen);
  }
  m_nRecLen = recLen;
  m_nStatus = Parse() ? QS_Success : QS_BadDictionary;
}

// m_pRec came from malloc unless it points at the inline m_aRec; the own key and the shared parts
// came from QNewPtr, so each goes back to its own allocator.
QRecord::~QRecord() {
  if (m_pOwnKey) QDeletePtr(m_pOwnKey);
  if (m_pRec != m_aRec) std::free(m_pRec);
  if (m_pShared) QDeletePtr(m_pShared);
}

// The copy is made before the old key is released, so key may point into the old one, and a failed
// allocation leaves it in place.
QELStatus QRecord::SetOwnKey(const uint16_t *key, int len) {
  uint16_t *p = NewWcs(key, Min(len, kOwnKeyMax));
  if (!p) return QS_NoMemory;
  QDeletePtr(m_pOwnKey);
  m_pOwnKey = p;
  return QS_Success;
}

// Splits the copied bytes into offsets and lengths without copying the parts. The bytes 02 4E 00
// 00 00 05 01 31 read as a notation of 2 bytes at offset 1, word id 5, flags 0x0100 and one
// grammar byte at offset 7. The constructor has refused an empty record, so b[0] exists. False
// means that a length or a fixed field runs past the end.
bool QRecord::Parse() {
  const uint8_t *b = m_pRec;
  const uint32_t end = m_nRecLen;
  uint32_t off;
  uint16_t n;
  if (b[0] < 0x80) {  // a one-byte notation length, nearly every record
    n = b[0];
    off = 1;
  } else {
    size_t next;
    if (!QByteReader(b, end).GetV16(0, &n, &next)) return false;
    off = static_cast<uint32_t>(next);
  }
  if (n > end - off) return false;
  m_nHyokiOff = off;
  m_nHyokiLen = n;
  off += n;
  if (end - off < 4) return false;  // id and first flags byte
  uint32_t idFlags;  // the 24-bit id and the first flags byte, big-endian
  __builtin_memcpy(&idFlags, b + off, 4);
  if constexpr (std::endian::native == std::endian::little) idFlags = __builtin_bswap32(idFlags);
  const uint8_t f1 = static_cast<uint8_t>(idFlags);
  // The top byte already holds the kind from the constructor: kind 2 and id 0x001234 give
  // 0x02001234.
  m_nWordId |= idFlags >> 8;
  off += 4;
  // The first flags byte fills bits 8-14; its bit 7 says that a second byte with bits 0-7 follows.
  // 0x85 0x03 gives 0x0503, and 0x05 alone gives 0x0500.
  m_nFlags = static_cast<uint16_t>((f1 & 0x7F) << 8);
  if (f1 & 0x80) {
    if (off >= end) return false;
    m_nFlags |= b[off];
    ++off;
  }
  if (IsNlpRecord()) m_nFlags &= static_cast<uint16_t>(~QRF_TYPE5A);
  QByteReader r(b, end);

  uint32_t p = static_cast<uint32_t>(off);
  // The parts follow without a count, told apart by the low seven bits of each unit's lead byte:
  // grammar lasts until one of 0x70 or more, expansion until one of 0x78 or more. So 0x31 stays
  // grammar, 0x74 opens the expansion part and 0x79 ends it.
  m_nGrmOff = m_nExpOff = m_nYoreiOff = m_nCmtOff = p;
  if (p >= end || m_pRec[p] == 0) return true;  // shares the parts of its run

  while (p < end && (m_pRec[p] & 0x70) != 0x70) p = UnitEnd(m_pRec, p, end);
  m_nGrmLen = p - m_nGrmOff;
  m_nExpOff = p;
  if (p >= end) {  // grammar only, most records; the other lengths stay 0
    m_nYoreiOff = m_nCmtOff = p;
    return true;
  }
  while (p < end && (m_pRec[p] & 0x78) != 0x78) p = UnitEnd(m_pRec, p, end);
  m_nExpLen = p - m_nExpOff;

  // Usage examples, then comments: tag, kind, SetV16 length, data.
  for (int pass = 0; pass < 2; ++pass) {
    // p carries over from the first pass, so the order matters: an example that follows a comment
    // is counted in neither part. The length field starts 2 bytes after the tag, and a block cut
    // off by the end rejects the whole record.
    uint8_t tag = pass == 0 ? QREC_TAG_YOREI : QREC_TAG_COMMENT;
    uint32_t start = p;
    while (p < end && (m_pRec[p] & 0x7F) == tag) {
      uint16_t len;
      size_t data;
      if (!r.GetV16(p + 2, &len, &data) || !r.Has(data, len)) return false;
      p = static_cast<uint32_t>(data + len);
    }
    if (pass == 0) {
      m_nYoreiOff = start;
      m_nYoreiLen = p - start;
    } else {
      m_nCmtOff = start;
      m_nCmtLen = p - start;
    }
  }
  return true;
}

// An own key wins over the list's shared key. The length is what bounds the result: with a shared
// key of 8 units and m_nKeyLen 3 it is 3, though 5 more units follow the pointer, so callers copy
// by length and not up to a terminator. Without a key the pointer is null and the length 0.
const uint16_t *QRecord::KeyPtr(int *length) const {
  const uint16_t *p = m_pOwnKey ? m_pOwnKey : m_pKey;
  int len = 0;
  if (p) {
    // The key up to its terminator, within the record's key length unless an own key was
    // shifted; the scan stops at that length (the shared key runs on to the reading's end).
    const bool whole = m_pOwnKey && (m_nFlags & QRF_SHIFTED);
    len = WcsLenN(p, whole ? kOwnKeyMax : Min(static_cast<int>(m_nKeyLen), kOwnKeyMax));
  }
  if (length) *length = len;
  return p;
}

// A stored notation takes 2 bytes per unit, so a length of 1 cannot be text. That single byte is a
// code instead, telling HyokiToWcs to derive the notation from the key.
int QRecord::IsShortHyoki() const {
  return m_pRec && !IsNlpRecord() && m_nHyokiLen == 1 && m_pRec[m_nHyokiOff] <= QREC_HYOKI_HAN;
}

// Returns the number of units, or -1 when they do not fit in cap, and promises no terminator. The
// text comes from one of three places: the key as it stands for an IsNlpRecord record, the key
// converted for a one-byte code, or else the stored big-endian units.
int QRecord::HyokiToWcs(uint16_t *dst, int cap) const {
  if (!m_pRec) return 0;
  int klen;
  const uint16_t *key = KeyPtr(&klen);
  if (IsNlpRecord() || IsShortHyoki()) {
    if (klen > cap) return -1;
    if (klen) std::memcpy(dst, key, static_cast<size_t>(klen) * 2);
    if (IsNlpRecord()) return klen;
    switch (m_pRec[m_nHyokiOff]) {
      case QREC_HYOKI_HIRA: WcsToHira(dst, static_cast<int16_t>(klen)); return klen;
      case QREC_HYOKI_KATA: WcsToKata(dst, klen); return klen;
      default: {
        // The half-width form can be longer than the key, since a voiced kana takes two half-width
        // units, so this conversion gets the capacity as well. It is cut to 0x7FFF to fit the
        // 16-bit parameter.
        int16_t c = static_cast<int16_t>(Min(cap, 0x7FFF));
        return klen ? WcsToHalf(dst, static_cast<int16_t>(klen), c) : 0;
      }
    }
  }
  return UcsBytesToWcs(m_pRec + m_nHyokiOff, m_nHyokiLen, dst, cap);
}

QELStatus QRecord::KeyToWcs(uint16_t *buffer, int size) const {
  int len;
  const uint16_t *key = KeyPtr(&len);
  // Room for the terminator is required, unlike in PutText, and nothing is written when it is
  // missing. A null buffer gets the same answer as a short one.
  if (!buffer || size < len + 1) return QS_BufferTooSmall;
  if (len) std::memcpy(buffer, key, static_cast<size_t>(len) * 2);
  buffer[len] = 0;
  return QS_Success;
}

// Gives a record without grammar its own copy of the parts it shares with its run. They belong to
// the next record in the list that has grammar, so this depends on the links being as AddList made
// them and must happen before records are removed or reordered; RestoreAll does it for a whole
// list.
void QRecord::InfoRestore() {
  if (m_bRestored || HasGrm() || !m_pRec) return;
  // Set before the work is done, so one attempt is made and a failed allocation is not tried
  // again.
  m_bRestored = true;
  QRecord *d = m_pNext;
  if (!d) return;
  while (d->m_pNext && !d->HasGrm()) d = d->m_pNext;
  uint32_t total = d->m_nGrmLen + d->m_nExpLen + d->m_nYoreiLen + d->m_nCmtLen;
  if (total == 0) return;
  uint8_t *p = static_cast<uint8_t *>(QNewPtr(total));
  if (!p) return;
  // The four parts are packed into one block and the offsets rewritten to count from its start:
  // grammar of 2 bytes and expansion of 5 land at 0 and 2 in a block of 7.
  uint32_t at = 0;
  auto take = [&](uint32_t off, uint32_t len, uint32_t *myOff, uint32_t *myLen) {
    if (len) std::memcpy(p + at, d->Part(off), len);
    *myOff = at;
    *myLen = len;
    at += len;
  };
  take(d->m_nGrmOff, d->m_nGrmLen, &m_nGrmOff, &m_nGrmLen);
  take(d->m_nExpOff, d->m_nExpLen, &m_nExpOff, &m_nExpLen);
  take(d->m_nYoreiOff, d->m_nYoreiLen, &m_nYoreiOff, &m_nYoreiLen);
  take(d->m_nCmtOff, d->m_nCmtLen, &m_nCmtOff, &m_nCmtLen);
  QDeletePtr(m_pShared);
  m_pShared = p;
}

uint8_t QRecord::GetGrmInfo() {
  InfoRestore();
  return m_nGrmLen ? static_cast<uint8_t>(Part(m_nGrmOff)[0] & 0x7F) : 0;
}

int QRecord::IsGrmInfo(uint8_t code) {
  InfoRestore();
  return m_nGrmLen && (Part(m_nGrmOff)[0] & 0x7F) == code;
}

// The result spans from the first unit with the tag to the end of the last one, and units with
// other tags in between are included. Units of 2, 1 and 3 bytes, where the first and third match,
// give 6 bytes from offset 0.
const uint8_t *QRecord::GetExpandInfo(uint8_t tag, uint16_t *length) {
  InfoRestore();
  const uint8_t *p = Part(m_nExpOff);
  uint32_t first = 0, last = 0;
  bool found = false;
  for (uint32_t i = 0; i < m_nExpLen;) {
    uint32_t e = UnitEnd(p, i, m_nExpLen);
    if ((p[i] & 0x7F) == tag) {
      if (!found) first = i;
      last = e;
      found = true;
    }
    i = e;
  }
  if (length) *length = found ? static_cast<uint16_t>(last - first) : 0;
  return found ? p + first : nullptr;
}

// The records of a run share one expansion part holding a unit of this tag for each of them in
// order, so m_nRunNo picks the unit: the third record of a run has number 2 and takes the third
// match. k counts matching units only, because the tag is tested first.
const uint8_t *QRecord::GetYomiInfo(uint16_t *length) {
  InfoRestore();
  const uint8_t *p = Part(m_nExpOff);
  uint16_t k = 0;
  for (uint32_t i = 0; i < m_nExpLen;) {
    uint32_t e = UnitEnd(p, i, m_nExpLen);
    if ((p[i] & 0x7F) == QREC_TAG_YOMI && k++ == m_nRunNo) {
      if (length) *length = static_cast<uint16_t>(e - i);
      return p + i;
    }
    i = e;
  }
  if (length) *length = 0;
  return nullptr;
}

// Walks the comment blocks and returns the data of the first one of this kind. A block may have
// length 0, which is why CheckComment tests the length as well as the pointer. The pointer leads
// into the record's own memory and must not outlive it.
const uint8_t *QRecord::GetCommentInfo(uint8_t kind, uint16_t *length) {
  InfoRestore();
  QByteReader r(Part(m_nCmtOff), m_nCmtLen);
  size_t p = 0;
  uint8_t tag, k;
  while (r.U8(p, &tag) && (tag & 0x7F) == QREC_TAG_COMMENT && r.U8(p + 1, &k)) {
    uint16_t len;
    size_t data;
    const uint8_t *bytes;
    if (!r.GetV16(p + 2, &len, &data) || !r.Bytes(data, len, &bytes)) break;
    if ((k & 0x7F) == kind) {
      if (length) *length = len;
      return bytes;
    }
    p = data + len;
  }
  if (length) *length = 0;
  return nullptr;
}

const uint8_t *QRecord::GetYudoPtrLen(uint16_t *length) {
  return GetExpandInfo(QREC_TAG_YUDO, length);
}

const uint8_t *QRecord::GetYomiInfoPtrLen(uint16_t *length) { return GetYomiInfo(length); }

const uint8_t *QRecord::GetGrmPtrLen(uint32_t *length) {
  InfoRestore();
  if (length) *length = m_nGrmLen;
  return m_nGrmLen ? Part(m_nGrmOff) : nullptr;
}

const uint8_t *QRecord::GetYoreiPtrLen(uint16_t *length) {
  InfoRestore();
  if (length) *length = static_cast<uint16_t>(m_nYoreiLen);
  return m_nYoreiLen ? Part(m_nYoreiOff) : nullptr;
}

uint8_t QRecord::GetYmc() const {
  if (IsNlpRecord()) return m_nHyokiLen ? m_pRec[m_nHyokiOff] : 0;
  int len;
  const uint16_t *key = KeyPtr(&len);
  return len ? static_cast<uint8_t>(WcToYc(key[0])) : 0;
}

int QRecord::IsKanjiHyoki() const {
  uint16_t first;
  if (IsNlpRecord()) {
    int len;
    const uint16_t *key = KeyPtr(&len);
    if (len < 1) return 0;
    first = key[0];
  } else {
    if (!m_pRec || m_nHyokiLen < 2) return 0;
    first = static_cast<uint16_t>(m_pRec[m_nHyokiOff] << 8 | m_pRec[m_nHyokiOff + 1]);
  }
  return GetWcType(first) == QCT_ZEN;
}

// Tells whether this record's notation equals the notations of r1 to r3 joined. If its key is
// longer than length, the surplus of its notation must equal the reading from length on. With key
// length 4, length 2, notation "ABcd", joined "AB" and reading "xycd", the last two units match
// and the result is 1. r2 and r3 may be null.
int QRecord::IsMatchHyoki(const uint16_t *reading, uint16_t length, QRecord *r1, QRecord *r2,
                          QRecord *r3) {
  if (!length || !r1 || m_nKeyLen < length) return 0;
  QRecord *parts[3] = {r1, r2, r3};
  for (QRecord *r : parts)
    if (r && r->IsNlpRecord()) return 0;
  uint16_t built[kMatchMax];
  uint16_t tmp[kOwnKeyMax * 2 + 2];
  int e = 0;
  for (QRecord *r : parts) {
    if (!r) continue;
    int n = r->HyokiToWcs(tmp, static_cast<int>(sizeof tmp / 2));
    if (n < 0) {
      // Longer than the joined text can be: keep what fits.
      QScopedPtr<uint16_t> big(static_cast<size_t>(r->m_nHyokiLen) / 2 + 1);
      if (!big.get()) return 0;
      n = r->HyokiToWcs(big.get(), r->m_nHyokiLen / 2 + 1);
      int k = Min(n, kMatchMax - e);
      if (k > 0) std::memcpy(built + e, big.get(), static_cast<size_t>(k) * 2);
      e += k > 0 ? k : 0;
      continue;
    }
    int k = Min(n, kMatchMax - e);
    if (k > 0) std::memcpy(built + e, tmp, static_cast<size_t>(k) * 2);
    e += k > 0 ? k : 0;
  }
  uint16_t own[kMatchMax + QREC_KEYCOPY + 2];
  int sn = HyokiToWcs(own, static_cast<int>(sizeof own / 2));
  if (sn < 0) return 0;  // longer than any match
  // With equal key lengths the notations must agree completely and reading is not touched;
  // CheckDel passes a null reading to allow just this case.
  if (length == m_nKeyLen)
    return sn == e && (e == 0 || std::memcmp(own, built, static_cast<size_t>(e) * 2) == 0);
  if (!reading || sn <= e || std::memcmp(own, built, static_cast<size_t>(e) * 2) != 0) return 0;
  int rest = sn - e;
  int rl = WcsLenN(reading, QSTR_MAXLEN);
  // Keeps the comparison below inside the reading, whose length was found by scanning for its
  // terminator.
  if (length + rest > rl) return 0;
  return std::memcmp(own + e, reading + length, static_cast<size_t>(rest) * 2) == 0;
}

// The reverse case: the record covers the start of a longer reading, and the units left over must
// be the same in reading and notation. With key length 3, length 5, an own notation of 2 units and
// a notation of 4, units 3-4 of the reading are compared with units 2-3 of the notation.
int QRecord::IsMatchHyoki(const uint16_t *reading, uint16_t length, const uint16_t *notation,
                          uint16_t notationLength) {
  if (!notation || length < m_nKeyLen) return 0;
  uint16_t own[kMatchMax + QREC_KEYCOPY + 2];
  int sn = HyokiToWcs(own, static_cast<int>(sizeof own / 2));
  if (sn < 0 || notationLength < sn) return 0;
  if (sn && std::memcmp(own, notation, static_cast<size_t>(sn) * 2) != 0) return 0;
  int rest = length - m_nKeyLen;
  if (rest != notationLength - sn) return 0;
  if (rest == 0) return 1;
  if (!reading) return 0;
  return std::memcmp(reading + m_nKeyLen, notation + sn, static_cast<size_t>(rest) * 2) == 0;
}

// What size means depends on id: units for texts, bytes for binary parts, and exactly 2 or 4 for
// numbers and lengths. Texts and binary parts that do not fit are mostly cut and answered with
// QS_BufferTooSmall, empty ones with QS_NoData.
QELStatus QRecord::GetRecInfo(int id, void *buffer, int size) {
  if (!buffer) return QS_BadArgument;
  switch (id) {
    case QRI_Key:
    case QRI_KeyLen: {
      int len;
      const uint16_t *key = KeyPtr(&len);
      return id == QRI_Key ? PutText(key, len, buffer, size) : PutLen(static_cast<uint32_t>(len), buffer, size);
    }
    case QRI_Yomi:
    case QRI_YomiLen: {
      int len = 0;
      QScopedPtr<uint16_t> text(IsNlpRecord() ? static_cast<size_t>(m_nHyokiLen) + 1 : kOwnKeyMax + 1);
      if (!text.get()) return QS_NoMemory;
      if (IsNlpRecord()) {
        int16_t bytes = static_cast<int16_t>(Min(m_nHyokiLen, 0x7FFE));
        int16_t n = bytes ? YmsToWcsExt(m_pRec + m_nHyokiOff, bytes, text.get(),
                                        static_cast<int16_t>(bytes + 1), 0)
                          : 0;
        if (n < 0) return QS_BufferTooSmall;
        // The length id answers with the stored byte count, the text id with the number of units
        // decoded.
        len = id == QRI_Yomi ? n : m_nHyokiLen;
      } else {
        const uint16_t *key = KeyPtr(&len);
        if (len) std::memcpy(text.get(), key, static_cast<size_t>(len) * 2);
        // Widening can join two units into one, so the returned length replaces len before the
        // hiragana step and the copy.
        len = WcsToFull(text.get(), static_cast<int16_t>(len));
        WcsToHira(text.get(), static_cast<int16_t>(len));
      }
      return id == QRI_Yomi ? PutText(text.get(), len, buffer, size) : PutLen(static_cast<uint32_t>(len), buffer, size);
    }
    case QRI_Hyoki:
    case QRI_HyokiLen: {
      // Has room for either source: half the stored bytes as units, or a key of up to kOwnKeyMax
      // units doubled by the half-width form.
      int cap = Min(m_nHyokiLen / 2, 0x7FFF) + 2 * kOwnKeyMax + 2;
      QScopedPtr<uint16_t> text(static_cast<size_t>(cap));
      if (!text.get()) return QS_NoMemory;
      int n = HyokiToWcs(text.get(), cap);
      if (n < 0) return QS_BufferTooSmall;
      return id == QRI_Hyoki ? PutText(text.get(), n, buffer, size) : PutLen(static_cast<uint32_t>(n), buffer, size);
    }
    // The id needs all 32 bits, since a 2-byte buffer would lose the kind in its top byte.
    case QRI_WordId: return size == 4 ? PutNum(m_nWordId, buffer, size) : QS_BadArgument;
    case QRI_WordIdLow: return PutNum(m_nWordId & 0xF, buffer, size);
    case QRI_Flags: return PutNum(m_nFlags, buffer, size);
    case QRI_WordType: return PutNum(GetWordType(), buffer, size);
    case QRI_Grm:
      InfoRestore();
      return PutBytes(Part(m_nGrmOff), m_nGrmLen, buffer, size);
    case QRI_GrmLen:
      InfoRestore();
      return PutLen(m_nGrmLen, buffer, size);
    case QRI_GrmYomi:
    case QRI_GrmYomiLen: {
      uint16_t ylen;
      // This call comes before m_nGrmLen is read because it runs InfoRestore, which may change
      // that length.
      const uint8_t *y = GetYomiInfo(&ylen);
      uint32_t total = m_nGrmLen + ylen;
      if (id == QRI_GrmYomiLen) return PutLen(total, buffer, size);
      if (size <= 0) return QS_BadArgument;
      if (total == 0) return QS_NoData;
      uint8_t *dst = static_cast<uint8_t *>(buffer);
      uint32_t cap = static_cast<uint32_t>(size);
      // Grammar goes first and the reading unit gets what is left: with 4 and 3 bytes and size 5,
      // g is 4 and k is 1, and the answer is QS_BufferTooSmall.
      uint32_t g = m_nGrmLen < cap ? m_nGrmLen : cap;
      if (g) std::memcpy(dst, Part(m_nGrmOff), g);
      uint32_t k = ylen < cap - g ? ylen : cap - g;
      if (k) std::memcpy(dst + g, y, k);
      return total > cap ? QS_BufferTooSmall : QS_Success;
    }
    case QRI_Yudo:
    case QRI_YudoLen:
    case QRI_YomiInfo:
    case QRI_YomiInfoLen:
    case QRI_RegTime:
    case QRI_RegTimeLen: {
      uint16_t len;
      // These cases depend on how the ids are numbered: the three pairs must ascend in this order,
      // with data ids odd and length ids even. Renumbering them would return the wrong part or a
      // length in place of data.
      const uint8_t *p = id <= QRI_YudoLen   ? GetYudoPtrLen(&len)
                         : id <= QRI_YomiInfoLen ? GetYomiInfo(&len)
                                                 : GetCommentInfo(QREC_CMT_TIME, &len);
      return (id & 1) ? PutBytes(p, len, buffer, size) : PutLen(len, buffer, size);
    }
    case QRI_Yorei:
      InfoRestore();
      return PutBytes(Part(m_nYoreiOff), m_nYoreiLen, buffer, size);
    case QRI_YoreiLen:
      InfoRestore();
      return PutLen(m_nYoreiLen, buffer, size);
    case QRI_Comment:
      InfoRestore();
      return PutBytes(Part(m_nCmtOff), m_nCmtLen, buffer, size);
    case QRI_CommentLen:
      InfoRestore();
      return PutLen(m_nCmtLen, buffer, size);
    case QRI_CmtText:
    case QRI_CmtTextLen: {
      uint16_t len;
      const uint8_t *p = GetCommentInfo(QREC_CMT_TEXT, &len);
      if (id == QRI_CmtTextLen) return PutLen(len, buffer, size);
      QScopedPtr<uint16_t> text(static_cast<size_t>(len) / 2 + 1);
      if (!text.get()) return QS_NoMemory;
      int n = p ? UcsBytesToWcs(p, len, text.get(), len / 2 + 1) : 0;
      return PutText(text.get(), n, buffer, size);
    }
    default: return QS_BadMode;
  }
}

// ---- QRecList

// Record slots of a list: the first chunk of a list holds a few, each later one more.
struct QRecChunk {
  QRecChunk *next;
  uint32_t used, cap;  // then cap slots of sizeof(QRecord)
  unsigned char *Slot(uint32_t i);
};
// The header size rounded up to the alignment of QRecord, so that slot 0 and those after it are
// aligned for placement new.
constexpr size_t kChunkHead = (sizeof(QRecChunk) + alignof(QRecord) - 1) / alignof(QRecord) * alignof(QRecord);
unsigned char *QRecChunk::Slot(uint32_t i) {
  return reinterpret_cast<unsigned char *>(this) + kChunkHead + size_t(i) * sizeof(QRecord);
}

namespace {

// Chunks of lists gone, kept per thread for the next lists: a search then allocates
// nothing for its records.
class QRecChunkCache {
 public:
  static constexpr int kMax = 4;
  static constexpr uint32_t kMaxCap = 64;
  // Lists destroyed later in the thread's exit (static ones on the main thread) free
  // their chunks themselves.
  ~QRecChunkCache() {
    while (m_nCount) std::free(m_aChunk[--m_nCount]);
    m_bGone = true;
  }
  QRecChunk *Take() { return m_nCount ? m_aChunk[--m_nCount] : nullptr; }
  bool Keep(QRecChunk *c) {
    // Limits what a thread holds on to: four chunks of at most 64 slots. A chunk that is refused
    // stays with the caller, who frees it.
    if (m_bGone || m_nCount == kMax || c->cap > kMaxCap) return false;
    m_aChunk[m_nCount++] = c;
    return true;
  }

 private:
  QRecChunk *m_aChunk[kMax] = {};
  int m_nCount = 0;
  bool m_bGone = false;
};

thread_local QRecChunkCache t_chunkCache;

}  // namespace

// Hands out raw memory for AddList to construct in. Just the newest chunk is looked at, and used
// only moves forward here, so room in an older chunk, such as one taken over by Merge, is not
// filled.
void *QRecList::RecordSlot() {
  QRecChunk *c = m_pChunks;
  if (c && c->used < c->cap) return c->Slot(c->used++);
  return NewChunkSlot();
}

void *QRecList::NewChunkSlot() {
  QRecChunk *n = t_chunkCache.Take();
  if (!n) {
    // New chunks grow 4, 16, 64, 256 and then stay at 256. A chunk from the cache keeps the
    // capacity it was made with, so the steps can start higher.
    const uint32_t cap = m_pChunks ? Min(int(m_pChunks->cap) * 4, 256) : 4;
    n = static_cast<QRecChunk *>(std::malloc(kChunkHead + size_t(cap) * sizeof(QRecord)));
    if (!n) return nullptr;
    n->cap = cap;
  }
  n->next = m_pChunks;
  n->used = 1;
  m_pChunks = n;
  return n->Slot(0);
}

void QRecList::FreeChunks() {
  // Releases memory without running destructors, so the records must have been dropped before, as
  // Clear does.
  while (QRecChunk *c = m_pChunks) {
    m_pChunks = c->next;
    if (!t_chunkCache.Keep(c)) std::free(c);
  }
}

QRecList::QRecList() : QCStatus(QS_Success) {}

[[gnu::flatten]] QRecList::~QRecList() { Clear(); }

void QRecList::Clear() {
  // The order matters: records are dropped while their chunks still exist, then the chunks go, and
  // the keys after them. Each next link is read before its record is destroyed.
  while (m_pRec) {
    QRecord *next = m_pRec->m_pNext;
    Drop(m_pRec);
    m_pRec = next;
  }
  FreeChunks();
  FreeKeys();
  m_nKind = m_nCode = 0;
  m_Kugiri.Clear();
  m_nCount = 0;
}

void QRecList::FreeKeys() {
  // A short byte key sits in the inline m_aByteKey, which must not be handed to QDeletePtr.
  if (m_pByteKey && m_pByteKey != m_aByteKey) QDeletePtr(m_pByteKey);
  m_pByteKey = nullptr;
  m_nByteKeyLen = 0;
  m_pKey = nullptr;
  m_nKeyLen = 0;
}

// The key in place: the records that share it keep pointing at it.
QELStatus QRecList::StoreKey(const uint16_t *key, int len) {
  if (len < 0 || len > QREC_KEYCOPY) return QS_BadArgument;
  // MoveBytes allows key to point into m_aKey itself, as when part of the present key is set as
  // the new one.
  MoveBytes(m_aKey, key, static_cast<size_t>(len) * 2);
  m_aKey[len] = 0;
  for (QRecord *r = m_pRec; r; r = r->m_pNext)
    if (r->m_pKey == m_pKey) r->m_pKey = m_aKey;
  m_pKey = m_aKey;
  m_nKeyLen = static_cast<uint16_t>(len);
  return QS_Success;
}

QELStatus QRecList::StoreByteKey(const uint8_t *key, uint16_t length) {
  uint8_t *p = nullptr;
  if (length > kByteKeyInline) {
    p = static_cast<uint8_t *>(QNewPtr(static_cast<size_t>(length) + 1));
    if (!p) return QS_NoMemory;
    std::memcpy(p, key, length);
  } else if (length) {
    p = m_aByteKey;
    MoveBytes(p, key, length);
    p[length] = 0;
  }
  // The old heap block is released after the copy, so key may have pointed into it. A length of 0
  // leaves p null without reading key, which is how the callers with UTF-16 keys discard an
  // outdated byte form.
  if (m_pByteKey && m_pByteKey != m_aByteKey && m_pByteKey != p) QDeletePtr(m_pByteKey);
  m_pByteKey = p;
  m_nByteKeyLen = length;
  return QS_Success;
}

QELStatus QRecList::DecodeKey(const uint8_t *key, uint16_t length, uint16_t code, uint16_t *out,
                              int *outLen) {
  // Every code needs at most one unit per byte: a key that fits is decoded in place.
  int16_t len = static_cast<int16_t>(Min(length, 0x7FFE));
  // out needs QREC_KEYCOPY + 1 units. A key that could exceed that is decoded elsewhere first, on
  // the stack below 256 bytes and on the heap above, and then cut to QREC_KEYCOPY units.
  const bool direct = len < QREC_KEYCOPY;
  uint16_t small[256];
  QScopedPtr<uint16_t> big(len < 256 ? 0 : static_cast<size_t>(len) + 1);
  uint16_t *tmp = direct ? out : len < 256 ? small : big.get();
  if (!tmp) return QS_NoMemory;
  int16_t n;
  switch (code) {
    case QKC_YMS:
    case QKC_TRIE_YMS: {
      // As YmsToWcsExt(kana 0), through a table: every search decodes its key.
      const uint16_t *units = YmsUnits();
      n = 0;
      // A zero byte ends the key early. A single code without a unit sets n to 0, so the whole key
      // is refused instead of shortened.
      for (int i = 0; i < len && key[i]; ++i) {
        const uint16_t u = units[key[i]];
        if (u == 0xFFFF) {
          n = 0;
          break;
        }
        tmp[n++] = u;
      }
      break;
    }
    case 5: n = UcsToWcs(key, len, tmp, static_cast<int16_t>(len + 1)); break;
    case 6:
    case 9: n = UtfToWcs(key, len, tmp, static_cast<int16_t>(len + 1)); break;
    default: return QS_BadArgument;
  }
  // An empty result and a failed conversion are treated alike; out then has no usable text.
  if (n <= 0) return QS_BadArgument;
  int keep = Min(n, QREC_KEYCOPY);
  if (!direct) std::memcpy(out, tmp, static_cast<size_t>(keep) * 2);
  out[keep] = 0;
  *outLen = keep;
  return QS_Success;
}

QELStatus QRecList::Initialize(uint16_t kind, const uint8_t *key, uint16_t length) {
  // Bit 15 of the kind selects key code 9, otherwise 7 is taken. SetKey and GetKey choose in the
  // same way.
  return Initialize(kind, key, length, (kind & 0x8000) ? 9 : 7);
}

[[gnu::flatten]] QELStatus QRecList::Initialize(uint16_t kind, const uint8_t *key, uint16_t length,
                                                uint16_t code) {
  if (!kind || !key || !length) return QS_BadArgument;
  // Clearing first means that a failed call leaves the list empty with kind 0. Adding an entry
  // then answers QS_Failed until an Initialize succeeds.
  Clear();
  // No record shares the key now: it is decoded in place.
  int n;
  QELStatus st = DecodeKey(key, length, code, m_aKey, &n);
  if (st) return st;
  if ((st = StoreByteKey(key, length)) != QS_Success) return st;
  m_pKey = m_aKey;
  m_nKeyLen = static_cast<uint16_t>(n);
  m_nCode = code;
  m_nKind = kind;
  return QS_Success;
}

QELStatus QRecList::Initialize(uint16_t kind, const uint16_t *key, uint16_t length) {
  if (!kind || !key || !length) return QS_BadArgument;
  Clear();
  QELStatus st = SetKey(key, length);
  if (st) return st;
  m_nKind = kind;
  return QS_Success;
}

QELStatus QRecList::SetKey(const uint8_t *key, uint16_t length) {
  return SetKey(key, length, (m_nKind & 0x8000) ? 9 : 7);
}

QELStatus QRecList::SetKey(const uint8_t *key, uint16_t length, uint16_t code) {
  if (!key || !length) return QS_BadArgument;
  // Decoded into a local buffer, unlike in Initialize, because records may be sharing m_aKey; a
  // key that does not decode leaves theirs untouched.
  uint16_t units[QREC_KEYCOPY + 1];
  int n;
  QELStatus st = DecodeKey(key, length, code, units, &n);
  if (st) return st;
  if ((st = StoreByteKey(key, length)) != QS_Success) return st;
  if ((st = StoreKey(units, n)) != QS_Success) return st;
  m_nCode = code;
  return QS_Success;
}

QELStatus QRecList::SetKey(const uint16_t *key, uint16_t length) {
  if (!key || !length) return QS_BadArgument;
  int n = WcsLenN(key, Min(length, QREC_KEYMAX));
  if (!n) return QS_BadArgument;
  QELStatus st = StoreKey(key, n);
  if (st) return st;
  // The byte key no longer matches the new units, so it is dropped. KeyUnits then returns its
  // argument unchanged for codes 6 and 9.
  StoreByteKey(nullptr, 0);
  return QS_Success;
}

QELStatus QRecList::ModifyKey(const uint16_t *key, uint16_t length) {
  if (!key || !length) return QS_BadArgument;
  int n = WcsLenN(key, Min(length, QREC_KEYMAX));
  if (!n) return QS_BadArgument;
  int oldLen = m_nKeyLen;
  int diff = n - oldLen;
  for (QRecord *r = m_pRec; r; r = r->m_pNext) {
    if (!r->m_pOwnKey) continue;
    // An own key is taken to begin with the list's old key, and what follows is kept. Going from 3
    // to 5 units, an own key of 4 keeps 1 unit and becomes 6 long, and m_nKeyLen 4 becomes 6.
    // Records without an own key follow through StoreKey.
    int ownLen = WcsLenN(r->m_pOwnKey, kOwnKeyMax);
    int tail = ownLen > oldLen ? ownLen - oldLen : 0;
    uint16_t buf[kOwnKeyMax + QREC_KEYMAX + 1];
    std::memcpy(buf, key, static_cast<size_t>(n) * 2);
    if (tail) std::memcpy(buf + n, r->m_pOwnKey + oldLen, static_cast<size_t>(tail) * 2);
    if (r->SetOwnKey(buf, n + tail) != QS_Success) return QS_NoMemory;
    int kl = r->m_nKeyLen + diff;
    r->m_nKeyLen = static_cast<uint16_t>(kl < 0 ? 0 : (kl > 0xFFFF ? 0xFFFF : kl));
  }
  QELStatus st = StoreKey(key, n);
  if (st) return st;
  StoreByteKey(nullptr, 0);
  return QS_Success;
}

QELStatus QRecList::GetKey(uint8_t *buffer, uint16_t size, uint16_t *length) {
  return GetKey(buffer, size, length, (m_nKind & 0x8000) ? 9 : 7);
}

QELStatus QRecList::GetKey(uint8_t *buffer, uint16_t size, uint16_t *length, uint16_t code) {
  if (!buffer || !size) return QS_BadArgument;
  if (code != 0 && code != 5 && code != 6 && code != 7 && code != 9) return QS_BadArgument;
  if (!m_pKey || !m_nKeyLen) return QS_NoData;
  int16_t cap = static_cast<int16_t>(Min(size, 0x7FFF));
  int16_t klen = static_cast<int16_t>(m_nKeyLen);
  int16_t n;
  if (code == 5)
    n = WcsToUcs(m_pKey, klen, buffer, cap);
  else if (code == 6 || code == 9)
    n = WcsToUtf(m_pKey, klen, buffer, cap);
  else
    n = WcsToYms(m_pKey, klen, buffer, cap);
  // A negative count is taken to mean that the buffer was filled up to cap.
  if (n < 0) n = cap;
  if (n == 0) {
    if (length) *length = 0;
    return QS_Failed;  // a character without a form in the code
  }
  // Asking for the key also changes the list: the encoded form becomes its byte key and code its
  // key code, and KeyUnits uses both for entries added later.
  QELStatus st = StoreByteKey(buffer, static_cast<uint16_t>(n));
  if (st) return st;
  m_nCode = code;
  if (length) *length = static_cast<uint16_t>(n);
  return QS_Success;
}

QELStatus QRecList::GetKey(uint16_t *buffer, uint16_t size, uint16_t *length) {
  if (!buffer || !size) return QS_BadArgument;
  if (!m_pKey || !m_nKeyLen) return QS_NoData;
  if (size < m_nKeyLen) return QS_BufferTooSmall;
  std::memcpy(buffer, m_pKey, static_cast<size_t>(m_nKeyLen) * 2);
  if (size > m_nKeyLen) buffer[m_nKeyLen] = 0;
  if (length) *length = m_nKeyLen;
  return QS_Success;
}

uint16_t QRecList::KeyUnits(uint16_t keyBytes) const {
  // Turns a prefix length in bytes of the search key into units. With code 5 it is half; for UTF-8
  // the characters of the stored key are counted, so 6 bytes of three-byte kana give 2.
  switch (m_nCode) {
    case 5: return static_cast<uint16_t>(keyBytes / 2);
    case 6:
    case 9:
      if (!m_pByteKey || keyBytes > m_nByteKeyLen) return keyBytes;
      return static_cast<uint16_t>(LenUtfN(m_pByteKey, keyBytes));
    default: return keyBytes;
  }
}

// The prefix searches' way in: one call per entry found.
[[gnu::flatten]] QELStatus QRecList::AddData(uint8_t kind, uint16_t keyLen, const uint8_t *entry,
                                             uint16_t entryLen) {
  if (!keyLen || !entry || !entryLen) return QS_BadArgument;
  // Byte keys of the one-byte codes are their own unit counts.
  const uint16_t units = (m_nCode == 5 || m_nCode == 6 || m_nCode == 9) ? KeyUnits(keyLen) : keyLen;
  return AddDataW(kind, units, entry, entryLen);
}

QELStatus QRecList::AddDataW(uint8_t kind, uint16_t keyLen, const uint8_t *entry, uint16_t entryLen) {
  if (!keyLen || !entry || !entryLen) return QS_BadArgument;
  if (!m_nKind) return QS_Failed;
  // The entry belongs to a prefix of the list's key.
  if (!m_pKey || keyLen > m_nKeyLen) return QS_BadArgument;
  // Three bytes are a length byte and two data bytes, the form AddList treats as break data.
  // entry[1] is the first data byte, so this short cut passes on the same value as AddList without
  // starting its loop.
  if (entryLen == 3) {
    m_Kugiri.SetData(keyLen, entry[1]);
    return QS_Success;
  }
  return AddList(kind, nullptr, keyLen, entry, entryLen);
}

QELStatus QRecList::AddData(uint8_t kind, const uint8_t *key, uint16_t keyLen, const uint8_t *entry,
                            uint16_t entryLen) {
  if (!key || !keyLen || !entry || !entryLen) return QS_BadArgument;
  if (!m_nKind) return QS_Failed;
  // The stored key is read in the list's own code if that is one of these three; for other codes
  // it is read as QKC_YMS.
  uint16_t code = QKC_YMS;
  if (m_nCode == QKC_UCS || m_nCode == QKC_UTF || m_nCode == QKC_TRIE_UTF) code = m_nCode;
  uint16_t units[QREC_KEYCOPY + 1];
  int n;
  QELStatus st = DecodeKey(key, keyLen, code, units, &n);
  if (st == QS_NoMemory) return st;
  if (st) return QS_BadDictionary;  // a stored key that does not decode
  if (entryLen == 3) {
    m_Kugiri.SetData(static_cast<uint16_t>(n), entry[1]);
    return QS_Success;
  }
  return AddList(kind, units, static_cast<uint16_t>(n), entry, entryLen);
}

QELStatus QRecList::AddDataW(uint8_t kind, const uint16_t *key, uint16_t keyLen, const uint8_t *entry,
                             uint16_t entryLen) {
  if (!key || !keyLen || !entry || !entryLen) return QS_BadArgument;
  if (!m_nKind) return QS_Failed;
  uint16_t units[QREC_KEYCOPY + 1];
  // Cut at the first zero unit or at QREC_KEYCOPY, so m_nKeyLen may come out shorter than the
  // keyLen passed in.
  int n = WcsLenN(key, Min(keyLen, QREC_KEYCOPY));
  std::memcpy(units, key, static_cast<size_t>(n) * 2);
  units[n] = 0;
  if (!n) return QS_BadArgument;
  if (entryLen == 3) {
    m_Kugiri.SetData(static_cast<uint16_t>(n), entry[1]);
    return QS_Success;
  }
  return AddList(kind, units, static_cast<uint16_t>(n), entry, entryLen);
}

// Flattened: a record's making and parsing are most of a search's work per record found.
[[gnu::flatten]] QELStatus QRecList::AddList(uint8_t kind, const uint16_t *ownKey, uint16_t keyLen,
                                             const uint8_t *entry, uint16_t entryLen) {
  // Parses the entry into a private chain from head to tail and links that into the list in one
  // step, which keeps a run's records next to each other as InfoRestore needs. When a record is
  // broken, the ones before it are still added and the error is returned.
  QByteReader r(entry, entryLen);
  QRecord *head = nullptr, *tail = nullptr;
  QELStatus st = QS_Success;
  size_t off = 0;
  while (off < entryLen) {
    uint16_t len;
    size_t data;
    if (entry[off] < 0x80) {  // a one-byte length, nearly every record
      len = entry[off];
      data = off + 1;
    } else if (!r.GetV16(off, &len, &data)) {
      st = QS_BadDictionary;
      break;
    }
    // data is at most entryLen once the length has been read, so the subtraction does not wrap. A
    // length of 10 with 4 bytes left is refused.
    if (len > entryLen - data) {
      st = QS_BadDictionary;
      break;
    }
    off = data + len;
    // Two bytes are too few for a record, whose id and flags alone take four. They carry break
    // data for the list, so no record is made or counted.
    if (len == 2) {
      m_Kugiri.SetData(keyLen, entry[data]);
      continue;
    }
    void *slot = RecordSlot();
    QRecord *rec = slot ? new (slot) QRecord(kind, m_pKey, ownKey, keyLen, entry + data, len) : nullptr;
    if (!rec || rec->GetStatus() != QS_Success) {
      // A record that did not parse means bad data; a missing slot or a failed copy is reported as
      // QS_NotReady.
      st = rec && rec->GetStatus() == QS_BadDictionary ? QS_BadDictionary : QS_NotReady;
      if (rec) Drop(rec);
      break;
    }
    // Counts records since the last one with grammar. If A, B and C form a run and C has the
    // grammar, they get 0, 1 and 2, and the record after C starts again at 0. GetYomiInfo uses the
    // number to find the record's unit.
    rec->m_nRunNo = (tail && !tail->HasGrm()) ? static_cast<uint16_t>(tail->m_nRunNo + 1) : 0;
    if (tail)
      tail->m_pNext = rec;
    else
      head = rec;
    tail = rec;
    ++m_nCount;
  }
  if (!head) return st;

  // Place the batch as one piece.
  QRecord *prev = nullptr, *cur = m_pRec;
  // Kind 2 keeps records with own keys in ascending key order, a new batch going behind equal
  // keys. A batch without an own key goes to the end.
  if (m_nKind == 2) {
    if (ownKey) {
      while (cur && !(cur->m_pOwnKey && CmpWcs(cur->m_pOwnKey, ownKey) > 0)) {
        prev = cur;
        cur = cur->m_pNext;
      }
    } else {
      while (cur) {
        prev = cur;
        cur = cur->m_pNext;
      }
    }
  } else {
    // Other kinds keep the longest key first, and equal lengths in order of arrival: with 5, 3, 3,
    // 1 in the list, a batch of length 3 goes before the 1. The Merge with lengths relies on this
    // order.
    while (cur && cur->m_nKeyLen >= keyLen) {
      prev = cur;
      cur = cur->m_pNext;
    }
  }
  tail->m_pNext = cur;
  if (prev)
    prev->m_pNext = head;
  else
    m_pRec = head;
  return st;
}

QRecord *QRecList::GetRecord(int n) const {
  // Numbers start at 1. The list is walked from its head, so a loop over all numbers costs
  // quadratic time.
  if (n < 1 || static_cast<uint32_t>(n) > m_nCount) return nullptr;
  QRecord *r = m_pRec;
  for (int i = 1; r && i < n; ++i) r = r->m_pNext;
  return r;
}

QELStatus QRecList::GetData(int n, int id, void *buffer, int size) {
  if (n >= 1 && static_cast<uint32_t>(n) <= m_nCount) {
    QRecord *r = GetRecord(n);
    return r ? r->GetRecInfo(id, buffer, size) : QS_BadArgument;
  }
  // The break result has no record but can be asked for as the number after the last: with 2
  // records it is number 3.
  if (n >= 1 && static_cast<uint32_t>(n) == m_nCount + 1 && m_Kugiri.m_nPos)
    return GetKugiriData(id, buffer, size);
  return QS_BadArgument;
}

QELStatus QRecList::GetKugiriData(int id, void *buffer, int size) {
  if (!m_Kugiri.m_nPos) return QS_Failed;
  // Both values are limited to the present key, which may have become shorter since they were set.
  int kl = Min(m_Kugiri.m_nKeyLen, WcsLenN(m_pKey, m_nKeyLen));
  int pos = Min(m_Kugiri.m_nPos, kl);
  switch (id) {
    case QRI_Yomi:
    case QRI_Hyoki: {
      // The reading needs kl units and a terminator, the notation one more for the full-width
      // slash at the break. For kl 4 and pos 2, "abcd" becomes "ab/cd", 5 units and a terminator,
      // so need is 6.
      int need = kl + (id == QRI_Yomi ? 1 : 2);
      if (!buffer || size < need) return QS_BufferTooSmall;
      uint16_t *dst = static_cast<uint16_t *>(buffer);
      if (id == QRI_Yomi) {
        if (kl) std::memcpy(dst, m_pKey, static_cast<size_t>(kl) * 2);
        dst[kl] = 0;
        WcsToHira(dst, static_cast<int16_t>(kl));
        return QS_Success;
      }
      if (pos) std::memcpy(dst, m_pKey, static_cast<size_t>(pos) * 2);
      dst[pos] = 0xFF0F;
      if (kl > pos) std::memcpy(dst + pos + 1, m_pKey + pos, static_cast<size_t>(kl - pos) * 2);
      dst[kl + 1] = 0;
      WcsToHira(dst, static_cast<int16_t>(kl + 1));
      return QS_Success;
    }
    case QRI_YomiLen: return PutNum(static_cast<uint32_t>(kl), buffer, size);
    case QRI_HyokiLen: return PutNum(static_cast<uint32_t>(kl + 1), buffer, size);
    case QRI_WordType: return PutNum(QWT_KUGIRI, buffer, size);
    default: return QS_BadArgument;
  }
}

void QRecList::RestoreAll() {
  // Needed before records are removed or moved: once the record holding the grammar of a run is
  // gone, the others can no longer find their parts.
  for (QRecord *r = m_pRec; r; r = r->m_pNext) r->InfoRestore();
}

void QRecList::Unlink(QRecord *prev, QRecord *rec) {
  if (prev)
    prev->m_pNext = rec->m_pNext;
  else
    m_pRec = rec->m_pNext;
  // Takes the record out without destroying it. Callers go on to Drop it, so they must have saved
  // its next link beforehand.
  rec->m_pNext = nullptr;
  --m_nCount;
}

QELStatus QRecList::CheckType(uint16_t mask) {
  if (!mask) return QS_Failed;
  RestoreAll();
  QRecord *prev = nullptr;
  for (QRecord *r = m_pRec; r;) {
    // prev moves on only when r stays, so after a removal it still names the record in front of
    // the next one.
    QRecord *next = r->m_pNext;
    if (!(r->GetWordType() & mask)) {
      Unlink(prev, r);
      Drop(r);
    } else {
      prev = r;
    }
    r = next;
  }
  // The break result counts as a type of its own and goes unless the mask asks for it.
  if (!(mask & QWT_KUGIRI)) m_Kugiri.Clear();
  return QS_Success;
}

QELStatus QRecList::CheckComment() {
  RestoreAll();
  QRecord *prev = nullptr;
  for (QRecord *r = m_pRec; r;) {
    QRecord *next = r->m_pNext;
    uint16_t len;
    if (!r->GetCommentInfo(QREC_CMT_TEXT, &len) || len == 0) {
      Unlink(prev, r);
      Drop(r);
    } else {
      prev = r;
    }
    r = next;
  }
  // The break result has no comment, so it does not pass this filter either.
  m_Kugiri.Clear();
  return QS_Success;
}

QELStatus QRecList::DeleteRec(int n) {
  if (n < 0 || !m_nCount || static_cast<uint32_t>(n) > m_nCount) return QS_BadArgument;
  RestoreAll();
  // Number 0 is accepted and means the first record.
  if (n == 0) n = 1;
  QRecord *prev = nullptr, *r = m_pRec;
  for (int i = 1; i < n; ++i) {
    prev = r;
    r = r->m_pNext;
  }
  Unlink(prev, r);
  Drop(r);
  return QS_Success;
}

QELStatus QRecList::GetStatus() const {
  // An empty list without a break result reports QS_NotFound although m_nStatus itself stays
  // QS_Success.
  if (m_nStatus == QS_Success && m_nCount == 0 && !m_Kugiri.m_nPos) return QS_NotFound;
  return static_cast<QELStatus>(m_nStatus);
}

void QRecList::InsertByLength(QRecord *rec) {
  QRecord *prev = nullptr, *cur = m_pRec;
  // Passing over equal lengths puts a merged record behind those already here, so on a tie this
  // list's records come first.
  while (cur && cur->m_nKeyLen >= rec->m_nKeyLen) {
    prev = cur;
    cur = cur->m_pNext;
  }
  rec->m_pNext = cur;
  if (prev)
    prev->m_pNext = rec;
  else
    m_pRec = rec;
  ++m_nCount;
}

QELStatus QRecList::Merge(QRecList &other) {
  if (&other == this) return QS_BadArgument;
  RestoreAll();  // runs on either side keep what they share
  other.RestoreAll();
  while (QRecord *r = other.m_pRec) {
    other.m_pRec = r->m_pNext;
    r->m_pNext = nullptr;
    // The other list's key may change or disappear, so the record now shares this list's key. An
    // own key is left alone and still takes precedence.
    r->m_pKey = m_pKey;
    InsertByLength(r);
  }
  other.m_nCount = 0;
  // The records moved live in the other list's chunks: they come along.
  if (QRecChunk *c = other.m_pChunks) {
    while (c->next) c = c->next;
    // The other list's chunks go in front, making its newest one the place for further records.
    // Leaving them behind would let the other list free memory that these records live in.
    c->next = m_pChunks;
    m_pChunks = other.m_pChunks;
    other.m_pChunks = nullptr;
  }
  return QS_Success;
}

QELStatus QRecList::Merge(QRecList &other, uint16_t a, uint16_t b, int flag) {
  if (&other == this) return QS_BadArgument;
  other.RestoreAll();
  QELStatus st = QS_Success;
  QRecord *prev = nullptr;
  for (QRecord *r = other.m_pRec; r; prev = r, r = r->m_pNext) {
    // Depends on the other list being ordered by falling key length: the first record shorter than
    // b marks the start of the part to remove.
    if (r->m_nKeyLen < b) {
      // This record and every one after it go.
      if (prev)
        prev->m_pNext = nullptr;
      else
        other.m_pRec = nullptr;
      while (r) {
        QRecord *next = r->m_pNext;
        Drop(r);
        --other.m_nCount;
        r = next;
      }
      break;
    }
  }
  int otherLen = WcsLenN(other.m_pKey, other.m_nKeyLen);
  for (QRecord *r = other.m_pRec; r; r = r->m_pNext) {
    // A one-byte notation is derived from the key. The plain Merge will switch the record to this
    // list's key, which would change that notation, so the old key is fixed as an own key first.
    if (r->IsShortHyoki() && !r->m_pOwnKey && other.m_pKey &&
        r->SetOwnKey(other.m_pKey, Min(r->m_nKeyLen, otherLen)) != QS_Success)
      st = QS_NoMemory;
    // Replaces the first b units of the key length by a: length 3 with b 2 and a 5 gives 6. The
    // records left all have at least b units, so the result is not negative.
    int kl = r->m_nKeyLen - b + a;
    r->m_nKeyLen = static_cast<uint16_t>(kl > 0xFFFF ? 0xFFFF : kl);
    // m_nKeyLen no longer measures the own key, and this flag makes KeyPtr read that key up to its
    // terminator instead.
    if (flag) r->m_nFlags |= QRF_SHIFTED;
  }
  QELStatus mst = Merge(other);
  // The merge goes ahead even when an own key could not be stored, and that earlier error is the
  // one returned.
  return st ? st : mst;
}

// Works in two steps: records of types 2 and 4 are removed first, then the remaining ones matched
// by a record in suppress are marked as type 4. The marked ones stay in the list, and a later
// CheckDel or CheckType can remove them.
QELStatus QRecList::CheckDel(QRecList *suppress) {
  RestoreAll();
  QRecord *prev = nullptr;
  for (QRecord *r = m_pRec; r;) {
    QRecord *next = r->m_pNext;
    uint16_t t = r->GetWordType();
    if (t == QWT_2 || t == QWT_4) {
      Unlink(prev, r);
      Drop(r);
    } else {
      prev = r;
    }
    r = next;
  }
  if (!suppress || !m_nCount) return QS_Success;
  int tl = WcsLenN(m_pKey, m_nKeyLen);
  for (QRecord *s = suppress->m_pRec; s; s = s->m_pNext) {
    for (QRecord *r = m_pRec; r; r = r->m_pNext) {
      const uint16_t *t = m_pKey;
      uint8_t g = r->GetGrmInfo();
      // A null t limits the match to suppress records with the same key length, because
      // IsMatchHyoki needs the reading to compare anything longer. The length test before
      // IsDelPair keeps its two reads inside the key.
      if (g == 0x5A) {
        t = nullptr;
      } else if (g >= 66 && g <= 70 && t && r->m_nKeyLen + 2 <= tl && IsDelPair(t, r->m_nKeyLen)) {
        t = nullptr;
      }
      // s is the longer or equal side: its notation must start with that of r, and any surplus
      // must repeat the key after r's length.
      if (s->IsMatchHyoki(t, r->m_nKeyLen, r, nullptr, nullptr))
        r->m_nFlags = static_cast<uint16_t>((r->m_nFlags & ~QRF_TYPEMASK) | 4);
    }
  }
  return QS_Success;
}

// One matching record is enough; an empty list answers 0.
int QRecList::IsMatchHyoki(const uint16_t *reading, uint16_t length, QRecord *r1, QRecord *r2,
                           QRecord *r3) {
  for (QRecord *s = m_pRec; s; s = s->m_pNext)
    if (s->IsMatchHyoki(reading, length, r1, r2, r3)) return 1;
  return 0;
}

int QRecList::IsMatchHyoki(const uint16_t *reading, uint16_t length, const uint16_t *notation,
                           uint16_t notationLength) {
  for (QRecord *s = m_pRec; s; s = s->m_pNext)
    if (s->IsMatchHyoki(reading, length, notation, notationLength)) return 1;
  return 0;
}
