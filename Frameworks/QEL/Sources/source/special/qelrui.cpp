// Synonym and Japanese-English dictionaries (see qelrui.h for the record format).
#include "qelrui.h"

#include <cstring>
#include <new>

#include "ZvLog.h"
#include "qelcode.h"
#include "qeldichdr.h"
#include "qeldict.h"
#include "qelfile.h"
#include "qelreader.h"
#include "qelstr.h"
#include "qeltrie.h"
#include "qelyomi.h"

namespace {

const char kTag[] = "QEL";

// Numbers go into a 2- or 4-byte buffer.
QELStatus PutNum(uint32_t value, void *buffer, int size) {
  if (!buffer) return QS_BadArgument;
  if (size == 2) {
    // A 2-byte buffer gets the low 16 bits in host order. The copy goes through memcpy, so the
    // buffer needs no alignment.
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(buffer, &v, 2);
  } else if (size == 4) {
    std::memcpy(buffer, &value, 4);
  } else {
    return QS_BadArgument;
  }
  return QS_Success;
}

// Bytes of a field into a buffer, at most size: 45 empty, 46 cut.
QELStatus PutCut(const uint8_t *src, uint32_t len, void *buffer, int size) {
  if (!buffer || size <= 0) return QS_BadArgument;
  if (!src || len == 0) return QS_NoData;
  // The cast is sound because size was found positive above. A 10-byte field and a size of 4 copy
  // 4 bytes and answer QS_BufferTooSmall; no zero is added.
  const uint32_t n = len < static_cast<uint32_t>(size) ? len : static_cast<uint32_t>(size);
  std::memcpy(buffer, src, n);
  return len > static_cast<uint32_t>(size) ? QS_BufferTooSmall : QS_Success;
}

// Bytes with a terminating zero: all or nothing.
QELStatus PutWhole(const uint8_t *src, uint16_t len, uint8_t *buffer, int capacity, uint16_t *length,
                   bool terminate) {
  if (!buffer || capacity <= 0) return QS_BadArgument;
  // Cleared before the remaining tests, so a caller that gets QS_NoData or QS_BufferTooSmall reads
  // a length of 0.
  if (length) *length = 0;
  if (!src || len == 0) return QS_NoData;
  // The terminating zero counts against the capacity: 8 bytes fit a buffer of 8 only without it.
  if (static_cast<int>(len) + (terminate ? 1 : 0) > capacity) return QS_BufferTooSmall;
  std::memcpy(buffer, src, len);
  if (terminate) buffer[len] = 0;
  if (length) *length = len;
  return QS_Success;
}

// Big-endian UTF-16 bytes into host units.
void UcsToHost(const uint8_t *src, int units, uint16_t *dst) {
  for (int i = 0; i < units; ++i) dst[i] = static_cast<uint16_t>(src[2 * i] << 8 | src[2 * i + 1]);
}

uint8_t *CopyBytes(const uint8_t *src, size_t len) {
  // Asks for at least one byte, so an empty field still gets a block and null means only that
  // memory ran out. The caller owns the block and frees it with QDeletePtr.
  uint8_t *p = static_cast<uint8_t *>(QNewPtr(len ? len : 1));
  if (p && len) std::memcpy(p, src, len);
  return p;
}

}  // namespace

// ---- QRuiData

QRuiData::QRuiData(unsigned char *bytes, unsigned short length) : QCStatus(QS_NotReady) {
  // The status tells the failures apart: it stays QS_NotReady for empty input or lack of memory
  // and becomes QS_BadDictionary for bytes that do not parse. QRuiRecord relies on this
  // difference.
  if (!bytes || length == 0) return;
  // The entry keeps its own copy, since the field pointers set below point into it and must
  // outlast the caller's bytes.
  m_pData = CopyBytes(bytes, length);
  if (!m_pData) return;
  m_nLen = length;
  const QByteReader r(m_pData, m_nLen);
  // Byte 0 is the entry type; the reading's length starts at byte 1.
  size_t at = 1;
  uint16_t n;
  m_nType = m_pData[0];
  // Reading, notation, codes: each checked against the entry before it is pointed at.
  if (!r.GetV16(at, &n, &at) || !r.Has(at, n)) {
    m_nStatus = QS_BadDictionary;
    return;
  }
  m_pYomi = m_pData + at;
  m_nYomiLen = n;
  at += n;
  // An odd length is refused because the notation is read as two-byte units.
  if (!r.GetV16(at, &n, &at) || !r.Has(at, n) || (n & 1)) {
    m_nStatus = QS_BadDictionary;
    return;
  }
  m_pHyoki = m_pData + at;
  m_nHyokiLen = n;
  at += n;
  uint8_t k;
  // A one-byte count comes first and the codes follow at at + 1, two bytes each: a count of 3
  // needs 6 more bytes.
  if (!r.U8(at, &k) || !r.Has(at + 1, size_t(k) * 2)) {
    m_nStatus = QS_BadDictionary;
    return;
  }
  m_pHin = m_pData + at + 1;
  m_nHinCnt = k;
  m_nStatus = QS_Success;
}

// One block to free: the reading, notation and code pointers lie inside it.
QRuiData::~QRuiData() { QDeletePtr(m_pData); }

uint16_t QRuiData::GetHinCode(int i) const {
  if (i < 0 || i >= m_nHinCnt) return 0;
  // Codes are stored high byte first; an index outside the count answers 0 above.
  return static_cast<uint16_t>(m_pHin[2 * i] << 8 | m_pHin[2 * i + 1]);
}

QELStatus QRuiData::GetYomi(uint8_t *buffer, int capacity, uint16_t *length) const {
  return PutWhole(m_pYomi, m_nYomiLen, buffer, capacity, length, true);
}

QELStatus QRuiData::GetHyoki(uint16_t *buffer, int capacity, uint16_t *length) const {
  if (!buffer || capacity <= 0) return QS_BadArgument;
  if (length) *length = 0;
  // Capacity and the returned length are in UTF-16 units here, whereas GetRuiInfo measures the
  // notation in bytes.
  const int units = m_nHyokiLen / 2;
  if (units == 0) return QS_NoData;
  if (units > capacity) return QS_BufferTooSmall;
  UcsToHost(m_pHyoki, units, buffer);
  // The closing zero is written only when there is room. A notation that fills the buffer exactly
  // succeeds without one, so callers must go by the length.
  if (units < capacity) buffer[units] = 0;
  if (length) *length = static_cast<uint16_t>(units);
  return QS_Success;
}

QELStatus QRuiData::GetHin(uint8_t *buffer, int capacity, uint16_t *length) const {
  // The count comes from one byte, so the codes take at most 510 bytes and the cast loses nothing.
  // The codes are raw pairs and get no closing zero.
  return PutWhole(m_pHin, static_cast<uint16_t>(m_nHinCnt * 2), buffer, capacity, length, false);
}

// Fields by id:
//   1 reading bytes, at most size (46 cut, 45 empty); 2 its length
//   3 notation as host UTF-16, at most size bytes (46 cut, 45 empty); 4 its length in bytes
//   5 entry type
//   6 part-of-speech codes, raw pairs, at most size bytes (46 cut, 45 empty); 7 their count
// Numbers go into 4 or 2 bytes (42 for another size); another id answers 44.
QELStatus QRuiData::GetRuiInfo(int id, void *buffer, int size) const {
  if (!buffer) return QS_BadArgument;
  switch (id) {
    case QRUI_Yomi: return PutCut(m_pYomi, m_nYomiLen, buffer, size);
    case QRUI_YomiLen: return PutNum(m_nYomiLen, buffer, size);
    case QRUI_Hyoki: {
      if (size <= 0) return QS_BadArgument;
      if (m_nHyokiLen == 0) return QS_NoData;
      // Only whole units are copied: a size of 5 takes two units, and a size of 1 takes none and
      // answers QS_BufferTooSmall.
      const int all = m_nHyokiLen / 2, fit = size / 2;
      const int units = all < fit ? all : fit;
      uint16_t unit;
      for (int i = 0; i < units; ++i) {
        unit = static_cast<uint16_t>(m_pHyoki[2 * i] << 8 | m_pHyoki[2 * i + 1]);
        // Copied unit by unit through memcpy, because the caller's void pointer may not be aligned
        // for 16-bit writes.
        std::memcpy(static_cast<uint8_t *>(buffer) + 2 * i, &unit, 2);
      }
      return all > fit ? QS_BufferTooSmall : QS_Success;
    }
    case QRUI_HyokiLen: return PutNum(m_nHyokiLen, buffer, size);
    case QRUI_Type: return PutNum(m_nType, buffer, size);
    case QRUI_Hin: return PutCut(m_pHin, uint32_t(m_nHinCnt) * 2, buffer, size);
    case QRUI_HinCnt: return PutNum(m_nHinCnt, buffer, size);
    default: return QS_BadMode;
  }
}

// ---- QRuiRecord

QRuiRecord::QRuiRecord(unsigned char *bytes, unsigned short length) : QCStatus(QS_NotReady) {
  // Parses the reading, the shared codes and an entry count, then builds one QRuiData for each
  // entry. Until the end the status is QS_NotReady, which AddData reports as lack of memory, or
  // QS_BadDictionary for bytes that do not parse.
  if (!bytes || length == 0) return;
  const QByteReader r(bytes, length);
  size_t at = 0;
  uint16_t n;
  uint8_t k, m;
  const uint8_t *yomi, *hin;
  if (!r.GetV16(at, &n, &at) || !r.Bytes(at, n, &yomi)) {
    m_nStatus = QS_BadDictionary;
    return;
  }
  at += n;
  // With k = 3 the codes take at + 1 to at + 6, the entry count m is at at + 7, and the first
  // entry starts at at + 8.
  if (!r.U8(at, &k) || !r.Bytes(at + 1, size_t(k) * 2, &hin) || !r.U8(at + 1 + size_t(k) * 2, &m)) {
    m_nStatus = QS_BadDictionary;
    return;
  }
  at += 2 + size_t(k) * 2;
  // Copied, so the record does not depend on the caller's area once it is built.
  m_pYomi = CopyBytes(yomi, n);
  m_pHin = CopyBytes(hin, size_t(k) * 2);
  if (!m_pYomi || !m_pHin) return;
  m_nYomiLen = n;
  m_nHinCnt = k;
  QRuiData *last = nullptr;
  for (int i = 0; i < m; ++i) {
    uint16_t len;
    // An entry of length 0 counts as damage here. Passed on, it would leave QRuiData at
    // QS_NotReady and look like lack of memory.
    if (!r.GetV16(at, &len, &at) || !r.Has(at, len) || len == 0) {
      m_nStatus = QS_BadDictionary;
      return;
    }
    QRuiData *d = new (std::nothrow) QRuiData(bytes + at, len);
    if (!d) return;
    if (d->GetStatus() != QS_Success) {
      if (d->GetStatus() == QS_BadDictionary) m_nStatus = QS_BadDictionary;
      // This entry is not linked yet and must be deleted here; those already in the chain are
      // freed by the destructor.
      delete d;
      return;
    }
    (last ? last->m_pNext : m_pData) = d;
    last = d;
    ++m_nRuiCnt;
    at += len;
  }
  // Reached only when all m entries were parsed and linked.
  m_nStatus = QS_Success;
}

QRuiRecord::~QRuiRecord() {
  for (QRuiData *d = m_pData; d;) {
    // The link is read before the entry that holds it is deleted.
    QRuiData *next = d->m_pNext;
    delete d;
    d = next;
  }
  QDeletePtr(m_pYomi);
  QDeletePtr(m_pHin);
}

QELStatus QRuiRecord::GetYomi(uint8_t *buffer, int capacity, uint16_t *length) const {
  return PutWhole(m_pYomi, m_nYomiLen, buffer, capacity, length, true);
}

QELStatus QRuiRecord::GetHin(uint8_t *buffer, int capacity, uint16_t *length) const {
  return PutWhole(m_pHin, static_cast<uint16_t>(m_nHinCnt * 2), buffer, capacity, length, false);
}

uint16_t QRuiRecord::GetHin(uint16_t i) const {
  if (i >= m_nHinCnt) return 0;
  return static_cast<uint16_t>(m_pHin[2 * i] << 8 | m_pHin[2 * i + 1]);
}

QRuiData *QRuiRecord::GetRuiData(uint16_t n) const {
  // Entries are numbered from 1, so 0 and numbers past the end of the chain give null. The record
  // keeps ownership of what is returned.
  if (n == 0) return nullptr;
  QRuiData *d = m_pData;
  for (uint16_t i = 1; d && i < n; ++i) d = d->m_pNext;
  return d;
}

QELStatus QRuiRecord::GetRuiInfo(uint16_t n, int id, void *buffer, int size) const {
  const QRuiData *d = GetRuiData(n);
  // A number without an entry answers QS_NoData, the same status as an empty field.
  return d ? d->GetRuiInfo(id, buffer, size) : QS_NoData;
}

// ---- QRuiList

QRuiList::QRuiList() : QCStatus(QS_Success) {}

QRuiList::~QRuiList() { Clear(); }

// Drops the key as well as the records, so GetHyoKey answers QS_NoData until Initialize sets a new
// one. Pointers got from GetRuiRecord are dead afterwards.
void QRuiList::Clear() {
  for (QRuiRecord *r = m_pFirst; r;) {
    QRuiRecord *next = r->m_pNext;
    delete r;
    r = next;
  }
  m_pFirst = m_pLast = nullptr;
  m_nCount = 0;
  QDeletePtr(m_pKey);
  m_pKey = nullptr;
  m_nKeyLen = 0;
}

QELStatus QRuiList::Initialize(const uint16_t *notation, uint16_t length) {
  if (!notation || length == 0) return QS_BadArgument;
  uint16_t *p = static_cast<uint16_t *>(QNewPtr((size_t(length) + 1) * 2));
  if (!p) return QS_NoMemory;
  std::memcpy(p, notation, size_t(length) * 2);
  // The old key is freed only after the new copy is made, so a failed allocation leaves it in
  // place. Records already in the list are kept.
  QDeletePtr(m_pKey);
  m_pKey = p;
  m_nKeyLen = length;
  return QS_Success;
}

// Takes a run of records, each behind its length, and adds them at the end of the list. Records
// parsed before a damaged one stay in the list, so after an error it may be partly filled.
QELStatus QRuiList::AddData(unsigned char *area, unsigned short length) {
  if (!area || length == 0) return QS_BadArgument;
  const QByteReader r(area, length);
  size_t at = 0;
  while (at < r.Size()) {
    uint16_t len;
    if (!r.GetV16(at, &len, &at) || !r.Has(at, len)) return QS_BadDictionary;
    QRuiRecord *rec = new (std::nothrow) QRuiRecord(area + at, len);
    if (!rec) return QS_NoMemory;
    // QS_Success is zero, so any other status enters here, and the record is deleted before it is
    // linked.
    if (const uint32_t st = rec->GetStatus()) {
      delete rec;
      return st == QS_BadDictionary ? QS_BadDictionary : QS_NoMemory;
    }
    (m_pLast ? m_pLast->m_pNext : m_pFirst) = rec;
    m_pLast = rec;
    ++m_nCount;
    at += len;
  }
  return QS_Success;
}

QRuiRecord *QRuiList::GetRuiRecord(uint16_t n) const {
  if (n == 0) return nullptr;
  QRuiRecord *r = m_pFirst;
  // Numbered from 1, like the entries of a record; each call walks the chain from the first
  // record.
  for (uint16_t i = 1; r && i < n; ++i) r = r->m_pNext;
  return r;
}

QELStatus QRuiList::GetHyoKey(uint16_t *buffer, int capacity, uint16_t *length) const {
  if (!buffer || capacity <= 0) return QS_BadArgument;
  if (length) *length = 0;
  if (!m_pKey || m_nKeyLen == 0) return QS_NoData;
  if (capacity < m_nKeyLen) return QS_BufferTooSmall;
  std::memcpy(buffer, m_pKey, size_t(m_nKeyLen) * 2);
  // As in GetHyoki, the closing zero is left out when the key fills the buffer exactly.
  if (m_nKeyLen < capacity) buffer[m_nKeyLen] = 0;
  if (length) *length = m_nKeyLen;
  return QS_Success;
}

// ---- QRuiDic

QRuiDic::QRuiDic(const char *path) : QCStatus(QS_NotReady) { Open(path); }

QRuiDic::QRuiDic(const QDictId &identity) : QCStatus(QS_NotReady) {
  char path[QDICT_PATHMAX] = {};
  // When the identity yields no file name, the status stays QS_NotReady and FindRecords refuses
  // requests.
  if (identity.GetFileName(path, sizeof path) == QS_Success) Open(path);
}

// Checks the file step by step and sets QS_Success only at the end. An early return leaves the
// objects made so far to the destructor.
void QRuiDic::Open(const char *path) {
  if (!path || !*path) return;
  m_pStream = new (std::nothrow) QFStream;
  m_pHeader = new (std::nothrow) QDicHeader;
  if (!m_pStream || !m_pHeader) return;
  if (m_pStream->Open(path, QFileRead) != QS_Success) {
    ZvLog(ZvLogWarning, kTag, "%s: synonym dictionary cannot be opened", path);
    return;
  }
  uint8_t image[QDIC_HEADER_SIZE];
  // Each call answers zero on success, so the chain stops at the first failure.
  if (m_pStream->SetFilePos(0) || m_pStream->Read(image, sizeof image) || m_pHeader->SetHeader(image)) {
    ZvLog(ZvLogWarning, kTag, "%s: no dictionary header", path);
    return;
  }
  const QDicType type = QDicCheckImage(image, sizeof image);
  // The test relies on the accepted types being neighbours between these two enumerators.
  if (type < QDT_RuiMain || type > QDT_WaeiExpert) {
    ZvLog(ZvLogWarning, kTag, "%s: not a synonym or Japanese-English dictionary", path);
    return;
  }
  if (QELStatus st = m_pHeader->CheckFrame(m_pStream->GetFileSize())) {
    ZvLog(ZvLogWarning, kTag, "%s: damaged dictionary frame (%d)", path, st);
    return;
  }
  m_nType = type;
  m_nKeyCode = m_pHeader->m_nKeyCode;
  // A header without a key limit gets the default for its key code.
  m_nKeyMax = m_pHeader->m_nKeyMax ? m_pHeader->m_nKeyMax : static_cast<uint8_t>(QELKeyDefSize(m_nKeyCode));
  const uint32_t start = m_pHeader->m_nIndexStart, size = m_pHeader->m_nBodyEnd - start;
  // Also catches a body end below the start, because the unsigned difference wraps: start 0x500
  // and end 0x400 give 0xFFFFFF00, above INT32_MAX. The casts to int below need both limits.
  if (start > INT32_MAX || size == 0 || size > INT32_MAX) {
    ZvLog(ZvLogWarning, kTag, "%s: damaged dictionary frame", path);
    return;
  }
  m_pTrie = new (std::nothrow) QTrieManager(*m_pStream, m_pHeader, nullptr, static_cast<int>(start),
                                            static_cast<int>(size));
  if (!m_pTrie) return;
  if (m_pTrie->GetStatus() != QS_Success) {
    ZvLog(ZvLogWarning, kTag, "%s: synonym dictionary body cannot be opened (%u)", path, m_pTrie->GetStatus());
    return;
  }
  // One key a request: its block serves it, no index of every key in memory.
  m_pTrie->UseFlatIndex(false);
  m_nStatus = QS_Success;
}

QRuiDic::~QRuiDic() {
  // The trie was built on the stream and the header, so it goes before them.
  delete m_pTrie;
  delete m_pStream;
  delete m_pHeader;
}

// Turns the list's notation into the key bytes of this dictionary and passes the list on to
// RuiMatch. The list must have its key from Initialize first.
QELStatus QRuiDic::FindRecords(QRuiList &list) {
  const uint16_t *key = list.GetHyoKeyPtr();
  const uint16_t units = list.GetHyoKeyLen();
  if (!key || units == 0) return QS_NoData;
  if (units > QRUI_KEYMAX) return QS_BufferTooSmall;
  if (m_nStatus != QS_Success || !m_pTrie) return QS_NotReady;
  uint8_t buf[QTRIE_MAXKEY + 1];
  const int16_t cap = m_nKeyMax;
  int16_t n;
  // The key must be in the encoding the file's keys use: Yms bytes or UTF-8, as the header's key
  // code says.
  switch (m_nKeyCode) {
    case QKC_YMS:
    case QKC_TRIE_YMS: n = WcsToYms(key, static_cast<int16_t>(units), buf, cap); break;
    case QKC_UTF:
    case QKC_TRIE_UTF: n = WcsToUtf(key, static_cast<int16_t>(units), buf, cap); break;
    default: return QS_Failed;
  }
  // A notation that cannot be converted, or converts to nothing, ends here, so the trie is not
  // asked with an empty key.
  if (n <= 0) return QS_Failed;
  return m_pTrie->RuiMatch(buf, n, &list);
}

// Without a stream there is nothing to close, which counts as success.
QELStatus QRuiDic::TempClose() { return m_pStream ? m_pStream->TempClose() : QS_Success; }

int QRuiDic::IsConnect(const char *path) const { return m_pStream && path ? m_pStream->CmpPath(path) : 0; }
