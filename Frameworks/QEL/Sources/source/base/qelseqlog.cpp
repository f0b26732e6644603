// Index log of the block stores: see qelseqlog.h.
#include "qelseqlog.h"

#include <cstring>

#include "ZvBytes.h"
#include "qelcmn.h"
#include "qeldichdr.h"
#include "qelfile.h"
#include "qelreader.h"

namespace {

// Gathers the writes of one update into a single record in memory, puts that record on disk and
// only then carries the writes out from it. Add appends to the buffer that Clear opened; Commit
// fills in the head, writes and syncs the record and hands over to Replay. Load goes the other way
// and takes a record from the file once its length, CRC and write list agree. Replay and Overlay
// walk the buffer through EachWrite and do no work unless m_bLoaded is set.
const uint8_t kMagic[8] = {'Q', 'E', 'L', 'I', 'X', 'L', 'O', 'G'};
constexpr size_t kHead = 24;
constexpr uint32_t kSyncBit = 0x80000000u;
constexpr uint32_t kMaxRecord = 64u << 20;

struct CrcTable {
  uint32_t v[256];
  constexpr CrcTable() : v() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[i] = c;
    }
  }
};
constexpr CrcTable kCrc;

void LogPut32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// The inversion on entry undoes the one the previous call made on return, which is what lets calls
// be chained. With crc 0 the nine ASCII bytes 123456789 give 0xCBF43926.
uint32_t QIdxCrc(uint32_t crc, const uint8_t *p, size_t n) {
  uint32_t c = ~crc;
  for (size_t i = 0; i < n; ++i) c = kCrc.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

QIdxLog::~QIdxLog() { QDeletePtr(m_p); }

void QIdxLog::Drop() {
  m_nLen = 0;
  m_nCount = 0;
  m_bLoaded = false;
}

// Add and Commit refuse a buffer shorter than the head, so this comes before them. The head bytes
// stay unset until Commit.
void QIdxLog::Clear() {
  Drop();
  if (Reserve(kHead)) m_nLen = kHead;
}

// Capacity doubles from 16384, so a need of 20000 bytes gets 32768. The old buffer goes only after
// the new one is filled, so on false the writes gathered so far are intact.
bool QIdxLog::Reserve(size_t more) {
  if (m_nLen + more <= m_nCap) return true;
  size_t cap = m_nCap ? m_nCap : 16384;
  while (cap < m_nLen + more) cap *= 2;
  if (cap > kMaxRecord) return false;
  uint8_t *p = static_cast<uint8_t *>(QNewPtr(cap));
  if (!p) return false;
  if (m_nLen) std::memcpy(p, m_p, m_nLen);
  QDeletePtr(m_p);
  m_p = p;
  m_nCap = cap;
  return true;
}

QELStatus QIdxLog::Add(uint32_t pos, const void *bytes, uint32_t len, bool sync) {
  if (m_nLen < kHead || len >= kSyncBit) return QS_BadArgument;
  if (!Reserve(8 + size_t(len))) return QS_NoMemory;
  LogPut32(m_p + m_nLen, pos);
  LogPut32(m_p + m_nLen + 4, len | (sync ? kSyncBit : 0));
  if (len) std::memcpy(m_p + m_nLen + 8, bytes, len);
  m_nLen += 8 + size_t(len);
  ++m_nCount;
  return QS_Success;
}

// Visits the writes in the order they were added and stops at the first that runs past the record
// or that f turns down. The last test refuses left-over bytes: two writes of 4 bytes must end at
// exactly 24 + 12 + 12 = 48.
template <class F>
bool QIdxLog::EachWrite(F &&f) const {
  QByteReader r(m_p, m_nLen);
  size_t at = kHead;
  for (uint32_t i = 0; i < m_nCount; ++i) {
    uint32_t pos, word;
    const uint8_t *bytes;
    if (!r.U32(at, &pos) || !r.U32(at + 4, &word)) return false;
    const uint32_t len = word & ~kSyncBit;
    if (!r.Bytes(at + 8, len, &bytes)) return false;
    if (!f(pos, bytes, len, (word & kSyncBit) != 0)) return false;
    at += 8 + size_t(len);
  }
  return at == m_nLen;
}

QELStatus QIdxLog::Commit(QFStream &file, uint32_t at, uint32_t seed) {
  if (m_nLen < kHead) return QS_Failed;
  std::memcpy(m_p, kMagic, 8);
  LogPut32(m_p + 8, static_cast<uint32_t>(m_nLen));
  LogPut32(m_p + 16, seed);
  LogPut32(m_p + 20, m_nCount);
  // Stored last because it covers the seed and the count set just above.
  LogPut32(m_p + 12, QIdxCrc(0, m_p + 16, m_nLen - 16));
  QELStatus st = file.SetFilePos(at);
  if (!st) st = file.Write(m_p, static_cast<uint32_t>(m_nLen));
  if (st) return st;
  // Once the record is written whole the update stands: the file reads it from now on,
  // and it stays pending until its writes are done.
  m_bLoaded = true;
  st = file.Sync();
  // Replay refuses to run unless m_bLoaded is set, so the flag is needed on the normal path too,
  // not only for recovery.
  if (!st) st = Replay(file);
  if (!st) m_bLoaded = false;
  return st;
}

bool QIdxLog::Load(QFStream &file, uint32_t at) {
  Drop();
  uint8_t head[kHead];
  if (file.SetFilePos(at) || file.GetFileSize() < at || file.GetFileSize() - at < kHead ||
      file.Read(head, kHead) || std::memcmp(head, kMagic, 8) != 0)
    return false;
  const uint32_t len = ZvLoadBE32(head + 8);
  if (len < kHead || len > kMaxRecord || file.GetFileSize() - at < len || !Reserve(len)) return false;
  std::memcpy(m_p, head, kHead);
  if (len > kHead && file.Read(m_p + kHead, len - kHead)) return false;
  if (ZvLoadBE32(m_p + 12) != QIdxCrc(0, m_p + 16, len - 16)) return false;
  // Until here m_nLen is 0 from Drop, so a refused record leaves nothing behind. EachWrite needs
  // both values, hence the undo if it fails.
  m_nLen = len;
  m_nCount = ZvLoadBE32(m_p + 20);
  if (!EachWrite([](uint32_t, const uint8_t *, uint32_t, bool) { return true; })) {
    Drop();
    return false;
  }
  m_bLoaded = true;
  return true;
}

uint32_t QIdxLog::Seed() const { return m_nLen >= kHead ? ZvLoadBE32(m_p + 16) : 0; }

// Copies the part each write shares with the buffer; where writes overlap, the later one wins. For
// a read of 16 bytes at 104 and a write of 8 at 100, from is 104 and to is 108: bytes 4 to 7 of
// the write land at buf[0].
void QIdxLog::Overlay(uint32_t pos, uint8_t *buf, uint32_t len) const {
  if (!m_bLoaded) return;
  const uint64_t end = uint64_t(pos) + len;
  EachWrite([&](uint32_t wpos, const uint8_t *bytes, uint32_t wlen, bool) {
    const uint64_t wend = uint64_t(wpos) + wlen;
    const uint64_t from = wpos > pos ? wpos : pos, to = wend < end ? wend : end;
    if (from < to) std::memcpy(buf + (from - pos), bytes + (from - wpos), size_t(to - from));
    return true;
  });
}

QELStatus QIdxLog::Replay(QFStream &file) const {
  if (!m_bLoaded) return QS_Failed;
  QELStatus st = QS_Success;
  // After a failure the lambda returns false, so no write follows one that failed.
  EachWrite([&](uint32_t pos, const uint8_t *bytes, uint32_t len, bool sync) {
    if (sync) st = file.Sync();
    if (!st) st = file.SetFilePos(pos);
    if (!st && len) st = file.Write(bytes, len);
    return st == QS_Success;
  });
  if (!st) st = file.Sync();
  return st;
}

QELStatus QIdxLog::ReadAt(QFStream &file, const QIdxLog *over, uint32_t pos, uint8_t *buf, uint32_t len) {
  QELStatus st = file.SetFilePos(pos);
  if (!st && len) st = file.Read(buf, len);
  if (st) return st;
  if (over) over->Overlay(pos, buf, len);
  return QS_Success;
}

QELStatus QIdxLog::CheckOnFile(QFStream &file, const QIdxLog *over, uint32_t start, uint32_t limit,
                               uint32_t seed, uint32_t *check, uint32_t *stored) {
  uint8_t head[QDIC_IDXHEADER_ROOM];
  if (QELStatus st = ReadAt(file, over, start, head, sizeof head)) return st;
  QDIndexHeader ih;
  ih.SetIdxHeader(head);
  *stored = ZvLoadBE32(head + QDIC_IDXHEADER_SIZE);
  if (ih.m_nOffset < QDIC_IDXHEADER_ROOM || ih.m_nElemSize != QDIC_IDXELEMENT_SIZE) return QS_BadDictionary;
  uint32_t c = QIdxCrc(seed, head, QDIC_IDXHEADER_SIZE);
  // Both list positions count from the region start, as limit does.
  const uint64_t arr[2] = {ih.m_nOffset, uint64_t(ih.m_nOffset) + uint64_t(ih.m_nSlots1) * QDIC_IDXELEMENT_SIZE};
  const uint32_t used[2] = {ih.m_nUsed1, ih.m_nUsed2};
  uint8_t buf[QDIC_IDXELEMENT_SIZE * 256];
  for (int l = 0; l < 2; ++l) {
    if (l == 1 && !used[1]) break;
    const uint64_t bytes = uint64_t(used[l]) * QDIC_IDXELEMENT_SIZE;
    if (arr[l] + bytes > limit) return QS_BadDictionary;
    for (uint64_t done = 0; done < bytes;) {
      const uint32_t part = static_cast<uint32_t>(bytes - done < sizeof buf ? bytes - done : sizeof buf);
      if (QELStatus st = ReadAt(file, over, static_cast<uint32_t>(start + arr[l] + done), buf, part)) return st;
      c = QIdxCrc(c, buf, part);
      done += part;
    }
  }
  *check = c;
  return QS_Success;
}
