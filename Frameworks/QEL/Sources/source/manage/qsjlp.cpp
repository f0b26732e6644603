// SJLP user-dictionary reader.
#include "qsjlp.h"

#include <cstring>
#include <new>

#include "ZvBytes.h"
#include "qdalib.h"
#include "qelcode.h"
#include "qelhinshi.h"
#include "qelreader.h"
#include "qelrec.h"
#include "qelstr.h"
#include "qelyomi.h"

namespace {

constexpr uint8_t kMagic[16] = {'$', 'O', 'X', 'T', 'A', '_', 'U', 'S', 'E', 'R', '_', 'D', 'I', 'C', 'T', 0};
constexpr int kLabelMax = 190;
constexpr uint32_t kMaxArea = 1u << 24;
// Internal status for key data without a single kind 1 record. Callers turn it into QS_NotFound or
// step on to the next key, so it does not leave the class.
constexpr QELStatus kNoWord = static_cast<QELStatus>(998);

// Unsigned byte order, with a key before its extensions: {5, 7} sorts before {5, 7, 2}. This must
// agree with the order in which Walk visits keys, because Walk stops early on the strength of it.
int CmpBytes(const uint8_t *a, int alen, const uint8_t *b, int blen) {
  const int n = alen < blen ? alen : blen;
  const int c = n ? std::memcmp(a, b, size_t(n)) : 0;
  if (c) return c;
  return alen < blen ? -1 : alen > blen ? 1 : 0;
}

// One record of key data, its parts checked against the record.
struct Rec {
  bool division = false;
  uint8_t divPos = 0;
  // 0xF1 to 0xF3 mean the notation is derived from the reading and no bytes follow. Other values
  // are the number of notation bytes that follow.
  uint8_t nb = 0;  // notation byte
  // Points into the record data, as pos does, so a Rec is usable only while the block it was read
  // from stays in the cache.
  const uint8_t *notation = nullptr;
  uint8_t attr[3] = {};
  uint8_t kind = 0;
  const uint8_t *pos = nullptr;
  int posLen = 0;
};

// Reads the record at *at; false when it does not fit the data.
bool NextRec(const QByteReader &r, size_t *at, Rec *rec) {
  uint16_t len;
  size_t p;
  if (!r.GetV16(*at, &len, &p)) return false;
  *rec = Rec();
  // Length zero marks a division record: two bytes follow, the position and one that is skipped.
  // Otherwise the body is the notation byte, its notation bytes, three attribute bytes, the kind,
  // and whatever remains as part of speech. With length 10 and notation byte 4, that is 1 + 4 + 3
  // + 1, leaving one part-of-speech byte.
  if (len == 0) {
    if (!r.Has(p, 2)) return false;
    rec->division = true;
    rec->divPos = r.Data()[p];
    *at = p + 2;
    return true;
  }
  const uint8_t *body;
  if (!r.Bytes(p, len, &body)) return false;
  *at = p + len;
  size_t i = 0;
  rec->nb = body[i++];
  if (rec->nb < 0xF1 || rec->nb > 0xF3) {
    if (len - i < rec->nb) return false;
    rec->notation = body + i;
    i += rec->nb;
  }
  if (len - i < 4) return false;
  std::memcpy(rec->attr, body + i, 3);
  rec->kind = body[i + 3];
  i += 4;
  rec->pos = body + i;
  rec->posLen = int(len - i);
  return true;
}

// A sub-code after the first part-of-speech byte (codes 47-50 with bit 0x40).
uint16_t SubCode(const uint8_t *pos, int len) {
  // Zero stands for a sub-code that does not fit. No row of kSubRows has sub 0, so both lookups
  // then end at their defaults.
  uint16_t v = 0;
  QByteReader r(pos, size_t(len));
  if (!r.GetV16(1, &v)) return 0;
  return v;
}

struct SubRow {
  uint16_t sub, name, code, word;
};
// A sub-code selects the name number, the engine byte and a word number. A nonzero word makes
// AddConvRecords write the five-byte form instead of the single code byte.
constexpr SubRow kSubRows[] = {
    {2, 3, 67, 0},     {3, 4, 68, 0},     {4, 5, 65, 0},     {5, 33, 65, 5},    {9, 35, 65, 9},
    {10, 36, 65, 10},  {11, 37, 65, 11},  {14, 38, 65, 14},  {17, 34, 65, 17},  {18, 41, 65, 18},
    {20, 43, 73, 20},  {23, 45, 72, 0},   {36, 46, 71, 0},   {76, 47, 57, 0},   {101, 48, 53, 0},
    {122, 44, 55, 777}, {260, 42, 65, 260}, {357, 39, 65, 357}, {548, 40, 65, 548}, {556, 6, 73, 0},
};

// Name number and engine byte of codes 0-63 (codes 34-36 and 47-50 and 41 refined below).
constexpr uint8_t kName[64] = {1,  18, 19, 18, 52, 16, 17, 16, 20, 20, 20, 21, 22, 23, 24, 25, 26, 27, 27, 27, 27, 28,
                               29, 30, 30, 2,  31, 31, 31, 32, 8,  8,  8,  8,  53, 53, 53, 1,  10, 11, 7,  7,  49, 7,
                               8,  8,  9,  1,  1,  1,  1,  50, 50, 12, 13, 51, 14, 15, 1,  1,  1,  1,  1,  1};
constexpr uint8_t kByte[64] = {0,  36, 38, 40, 42, 43, 45, 46, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15,
                               18, 19, 21, 49, 22, 23, 24, 25, 0,  0,  0,  0,  0,  0,  0,  0,  80, 82, 90, 89, 91, 83,
                               92, 92, 95, 48, 48, 48, 48, 75, 77, 86, 84, 97, 98, 100, 0, 0,  0,  0,  0,  0};

}  // namespace

// The low six bits are the code and bit 0x40 says that more bytes follow. {0x69, 8} is code 41
// with the bit set and second byte 8, which gives 49; code 41 otherwise gives 7 from the table.
// Missing data and unknown sub-codes give 1.
uint16_t GetHinNum(const uint8_t *pos, int len) {
  if (!pos || len < 1) return 1;
  const uint8_t code = pos[0] & 0x3F;
  const bool more = pos[0] & 0x40;
  if (code == 41 && more && len >= 2 && pos[1] == 8) return 49;
  if (code >= 47 && code <= 50 && more) {
    const uint16_t sub = SubCode(pos, len);
    for (const SubRow &r : kSubRows)
      if (r.sub == sub) return r.name;
    return 1;
  }
  return kName[code];
}

// Engine-side counterpart of GetHinNum, with the same tests in the same order, so a new special
// case has to go into both. An unknown sub-code gives code 48 and word 0. Codes 34 to 36 come out
// as 0 here because they depend on the reading, which AddConvRecords has at hand.
void SjlpToQelHinGI(const uint8_t *pos, int len, uint8_t *code, uint16_t *word) {
  *word = 0;
  if (!pos || len < 1) {
    *code = 0;
    return;
  }
  const uint8_t c = pos[0] & 0x3F;
  const bool more = pos[0] & 0x40;
  *code = kByte[c];
  if (c == 41 && more && len >= 2 && pos[1] == 8) *code = 91;
  if (c >= 47 && c <= 50 && more) {
    const uint16_t sub = SubCode(pos, len);
    *code = 48;
    for (const SubRow &r : kSubRows)
      if (r.sub == sub) {
        *code = uint8_t(r.code);
        *word = r.word;
      }
  }
}

// size counts UTF-16 units including the terminator. A longer name is cut to size - 1 units and
// still reported as success; numbers outside 1 to 53 leave an empty string.
QELStatus GetHinStr(uint16_t number, uint16_t *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  buffer[0] = 0;
  if (number == 0 || number > 53) return QS_Failed;
  const char16_t *name = g_HinTblSjlp[number];
  uint16_t n = 0;
  while (name[n] && n + 1 < size) {
    buffer[n] = name[n];
    ++n;
  }
  buffer[n] = 0;
  return QS_Success;
}

// ---- header

QELStatus SJLPDicHeader::Parse(const uint8_t *b) {
  // The caller must supply kSize bytes. The magic is compared before a field is set, so a foreign
  // file leaves the header untouched. Multi-byte numbers here and in the index are big-endian,
  // unlike the trie cells read by Base.
  if (std::memcmp(b, kMagic, 16) != 0) return QS_BadDictionary;
  std::memcpy(m_Head, b, 80);
  std::memcpy(m_Version, b + 80, 4);
  std::memcpy(m_Date, b + 84, 4);
  m_nKeyCode = b[88];
  m_nWordCode = b[89];
  std::memcpy(m_DicId, b + 90, 2);
  m_nKeyCount = ZvLoadBE32(b + 92);
  m_nFixedStart = ZvLoadBE32(b + 96);
  m_nIndexStart = ZvLoadBE32(b + 100);
  m_nBodyStart = ZvLoadBE32(b + 104);
  m_nBodyEnd = ZvLoadBE32(b + 108);
  m_nUnused = ZvLoadBE32(b + 112);
  m_nElemSize = ZvLoadBE16(b + 116);
  m_nDaSize = ZvLoadBE16(b + 118);
  m_nTailSize = ZvLoadBE16(b + 120);
  m_nElemCount = ZvLoadBE16(b + 122);
  m_nStatus = QS_Success;
  return QS_Success;
}

// ---- reader

QDAMethodSjlp::QDAMethodSjlp(const char *path) {
  // The status stays QS_NotReady on each early return, whatever Load reported, and becomes
  // QS_Success only once header, index and cache buffers are in place.
  m_nStatus = QS_NotReady;
  if (!path || !*path) return;
  m_pStream = new (std::nothrow) QFStream(path, QFileRead);
  if (!m_pStream || m_pStream->GetStatus()) return;
  m_pStream->GetFileTime();
  if (Load()) return;
  m_nStatus = QS_Success;
}

QDAMethodSjlp::~QDAMethodSjlp() {
  DropCache();
  // The buffers come from QNewPtr, so they go back through QDeletePtr, while the index and header
  // use delete.
  for (Cache &c : m_Cache) QDeletePtr(c.buffer);
  delete[] m_pIdx;
  delete m_pHeader;
  delete m_pStream;
}

// Forgets which blocks are cached but keeps the buffers for reuse. With m_pDa null InBlock finds
// nothing; Child and Tail do not test for it, so GetBCT must succeed before they are called.
void QDAMethodSjlp::DropCache() {
  for (Cache &c : m_Cache) c.block = -1;
  m_nCurBlock = -1;
  m_pDa = m_pTail = nullptr;
}

// Reads and checks everything into local objects and replaces the members only at the end. When a
// reload fails, the earlier header, index and cached blocks remain usable.
QELStatus QDAMethodSjlp::Load() {
  if (!m_pStream) return QS_Failed;
  const uint32_t fileSize = m_pStream->GetFileSize();
  uint8_t bytes[SJLPDicHeader::kSize];
  if (fileSize < sizeof bytes) return QS_BadDictionary;
  QELStatus st = m_pStream->SetFilePos(0);
  if (!st) st = m_pStream->Read(bytes, sizeof bytes);
  // The size was checked above, so an end of file here means the read itself went wrong and is
  // reported as QS_ReadError.
  if (st) return st == QS_EndOfFile ? QS_ReadError : st;
  SJLPDicHeader *h = new (std::nothrow) SJLPDicHeader;
  if (!h) return QS_NoMemory;
  if ((st = h->Parse(bytes))) {
    delete h;
    return st;
  }
  // The areas lie inside the file in order; the index holds its elements.
  const bool areas = h->m_nIndexStart <= h->m_nBodyStart && h->m_nBodyStart <= h->m_nBodyEnd &&
                     h->m_nBodyEnd <= fileSize && h->m_nBodyStart - h->m_nIndexStart >= 8 &&
                     h->m_nBodyStart - h->m_nIndexStart <= kMaxArea;
  // An element needs 18 bytes: key 8, offset 4, then three 16-bit numbers. The trie area needs 8
  // bytes because cells 0 and 1, four bytes each, are read without a bounds check.
  if (!areas || h->m_nElemSize < 18 || h->m_nElemCount < 1 || h->m_nDaSize < 8 || h->m_nTailSize < 1) {
    delete h;
    return QS_BadDictionary;
  }
  const uint32_t areaLen = h->m_nBodyStart - h->m_nIndexStart;
  uint8_t *area = static_cast<uint8_t *>(QNewPtr(areaLen));
  SJLPDicIdx *idx = new (std::nothrow) SJLPDicIdx[h->m_nElemCount];
  const auto fail = [&](QELStatus s) {
    QDeletePtr(area);
    delete[] idx;
    delete h;
    return s;
  };
  if (!area || !idx) return fail(QS_NoMemory);
  st = m_pStream->SetFilePos(h->m_nIndexStart);
  if (!st) st = m_pStream->Read(area, areaLen);
  if (st) return fail(st == QS_EndOfFile ? QS_ReadError : st);
  const uint32_t first = ZvLoadBE32(area + 2), second = ZvLoadBE32(area + 4);
  // The first test keeps the subtraction from wrapping. The element table starts at first, counted
  // from the start of the area: 20 elements of 18 bytes need 360 bytes from there to the area's
  // end.
  if (first > areaLen || uint64_t(h->m_nElemCount) * h->m_nElemSize > areaLen - first) return fail(QS_BadDictionary);
  const uint32_t bodyLen = h->m_nBodyEnd - h->m_nBodyStart;
  uint32_t words = 0;
  for (uint16_t i = 0; i < h->m_nElemCount; ++i) {
    const uint8_t *e = area + first + uint32_t(i) * h->m_nElemSize;
    SJLPDicIdx &x = idx[i];
    std::memcpy(x.m_Key, e, 8);
    x.m_nOffset = ZvLoadBE32(e + 8);
    x.m_nDaLen = ZvLoadBE16(e + 12);
    x.m_nTailLen = ZvLoadBE16(e + 14);
    x.m_nWords = ZvLoadBE16(e + 16);
    words += x.m_nWords;
    // The binary search in BlkCode relies on ascending keys. Equal neighbours are accepted, and
    // BlkCode then settles on the last of them.
    if (i && std::memcmp(idx[i - 1].m_Key, x.m_Key, 8) > 0) return fail(QS_BadDictionary);
    if (i + 1 < h->m_nElemCount) {  // a block (the sentinel is never loaded)
      // These limits let GetBCT read both parts straight into a cache buffer. The offset is
      // compared before the subtraction, which would otherwise wrap for an offset beyond the body.
      if (x.m_nDaLen > h->m_nDaSize || x.m_nTailLen > h->m_nTailSize || x.m_nOffset > bodyLen ||
          uint32_t(x.m_nDaLen) + x.m_nTailLen > bodyLen - x.m_nOffset)
        return fail(QS_BadDictionary);
    }
  }
  // The cache buffers follow the header's sizes.
  const uint32_t bufSize = uint32_t(h->m_nDaSize) + h->m_nTailSize;
  // Only the sum of the two sizes matters for reuse, since the tail's place in the buffer is
  // worked out from the header at each use. All three new buffers are obtained before an old one
  // is freed, so running out of memory changes nothing.
  if (!m_pHeader || uint32_t(m_pHeader->m_nDaSize) + m_pHeader->m_nTailSize != bufSize) {
    uint8_t *bufs[3] = {};
    for (uint8_t *&b : bufs) b = static_cast<uint8_t *>(QNewPtr(bufSize));
    if (!bufs[0] || !bufs[1] || !bufs[2]) {
      for (uint8_t *b : bufs) QDeletePtr(b);
      return fail(QS_NoMemory);
    }
    for (int i = 0; i < 3; ++i) {
      QDeletePtr(m_Cache[i].buffer);
      m_Cache[i].buffer = bufs[i];
    }
  }
  // Needed even when the buffers are kept: they still hold blocks of the previous file contents
  // under the same block numbers.
  DropCache();
  QDeletePtr(area);
  delete[] m_pIdx;
  delete m_pHeader;
  m_pIdx = idx;
  m_pHeader = h;
  m_nIdx = h->m_nElemCount;
  m_nWords = words;
  m_nAreaFirst = first;
  m_nAreaSecond = second;
  m_nKeyCode = 7;
  return QS_Success;
}

int QDAMethodSjlp::IsMatch(const char *path) const { return m_pStream && path ? m_pStream->CmpPath(path) : 0; }

QELStatus QDAMethodSjlp::TempClose() {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!m_pStream) return QS_Success;
  m_pStream->TempClose();
  return QS_Success;
}

// A failed reload leaves the old data in use and does not take the new file time. A damaged file
// is reported as QS_ReadError rather than QS_BadDictionary.
QELStatus QDAMethodSjlp::RefreshDataOfMemory() {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!m_pStream || !m_pHeader) return QS_Failed;
  if (!m_pStream->IsModified()) return QS_Success;
  QELStatus st = Load();
  if (st == QS_BadDictionary || st == QS_EndOfFile) st = QS_ReadError;
  if (!st) m_pStream->GetFileTime();
  return st;
}

// size counts UTF-16 units for the text properties 2 and 3 and bytes for the others, hence the
// doubled clearing. The buffer is zeroed before the checks that follow, so a failure leaves no old
// contents in it.
QELStatus QDAMethodSjlp::GetProperty(uint16_t number, void *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  const bool text = number == 2 || number == 3;
  std::memset(buffer, 0, text ? size_t(size) * 2 : size);
  if (!m_pHeader) return QS_Failed;
  const SJLPDicHeader &h = *m_pHeader;
  const auto bytes = [&](const void *src, uint16_t n) {
    if (size < n) return QS_BufferTooSmall;
    std::memcpy(buffer, src, n);
    return QS_Success;
  };
  const auto u16 = [&](uint32_t v) {
    const uint16_t x = uint16_t(v);
    return bytes(&x, 2);
  };
  const auto u32 = [&](uint32_t v) { return bytes(&v, 4); };
  switch (number) {
    case 1: return bytes(h.m_Head, 16);
    case 2:
    case 3: {
      if (size < 32) return QS_BufferTooSmall;
      // The two texts are 32-byte fields at offsets 16 and 48, which together with the 16-byte
      // magic fill the 80 bytes of m_Head.
      const uint8_t *src = h.m_Head + (number == 2 ? 16 : 48);
      const int16_t len = LenBcsN(src, 32);
      if (!len) return QS_Failed;
      uint16_t *out = static_cast<uint16_t *>(buffer);
      // The capacity is capped at 0x7FFF because the parameter is a signed 16-bit number; a larger
      // size would turn negative.
      const int16_t n = MbsToWcs(src, len, out, int16_t(size > 0x7FFF ? 0x7FFF : size));
      if (n <= 0) {
        out[0] = 0;
        return QS_Failed;
      }
      if (n < size) out[n] = 0;
      return QS_Success;
    }
    case 4: return bytes(h.m_Version, 4);
    case 5: return bytes(h.m_Date, 4);
    case 6: return u16(h.m_nKeyCode);
    case 7: return u16(h.m_nWordCode);
    case 14: return bytes(h.m_DicId, 2);
    case 16: return u16(h.m_nElemCount);
    case 18: return u32(h.m_nKeyCount);
    case 19: return u32(m_nWords);
    case 22: return u32(h.m_nFixedStart);
    case 23: return u32(h.m_nIndexStart - h.m_nFixedStart);
    case 24: return u32(h.m_nBodyStart - h.m_nIndexStart);
    case 25: return u32(h.m_nBodyEnd - h.m_nBodyStart);
    case 26: case 27: return u16(64);
    case 28: case 29: return u16(4);
    default: return QS_NoData;
  }
}

// ---- blocks

int32_t QDAMethodSjlp::BlkCode(const uint8_t *key, int len) const {
  // Finds the one block that can hold the key, comparing its first eight bytes padded with zeros.
  // With index keys starting 10, 40 and 80, the last being the sentinel, a key starting 50 gives
  // block 1. One starting 5 gives -1, and so does one starting 90, because the sentinel is not a
  // block.
  if (!m_pIdx || m_nIdx < 2 || len < 1) return -1;
  uint8_t k[8] = {};
  std::memcpy(k, key, size_t(len < 8 ? len : 8));
  // Elements with key(r) <= k; they are sorted.
  int lo = 0, hi = m_nIdx;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (std::memcmp(m_pIdx[mid].m_Key, k, 8) <= 0) lo = mid + 1;
    else hi = mid;
  }
  const int r = lo - 1;
  return (r < 0 || r >= m_nIdx - 1) ? -1 : r;
}

// Makes a block current by pointing m_pDa and m_pTail into its cache buffer. Data pointers taken
// from an earlier block stay good only until that buffer is chosen for another block, so use an
// Entry's data before the next search.
QELStatus QDAMethodSjlp::GetBCT(int32_t block) {
  if (!m_pHeader || block < 0 || block >= m_nIdx - 1) return QS_Failed;
  for (Cache &c : m_Cache)
    if (c.block == block) {
      m_nCurBlock = block;
      m_pDa = c.buffer;
      m_pTail = c.buffer + m_pHeader->m_nDaSize;
      return QS_Success;
    }
  Cache *use = nullptr;
  for (Cache &c : m_Cache)
    if (c.block < 0) {
      use = &c;
      break;
    }
  if (!use) {
    use = &m_Cache[0];
    for (Cache &c : m_Cache) {
      // With no free entry the block farthest by number is replaced. With 2, 5 and 9 cached and 6
      // wanted, the distances are 4, 1 and 3, so block 2 goes. Neighbours stay, which suits
      // stepping through keys.
      const int32_t d = c.block > block ? c.block - block : block - c.block;
      const int32_t u = use->block > block ? use->block - block : block - use->block;
      if (d > u) use = &c;
    }
  }
  // The entry is empty until its read is complete.
  use->block = -1;
  m_nCurBlock = -1;
  m_pDa = m_pTail = nullptr;
  const SJLPDicIdx &x = m_pIdx[block];
  uint8_t *da = use->buffer, *tail = use->buffer + m_pHeader->m_nDaSize;
  // Clears what a longer earlier block left behind. A zeroed cell has parent 0, and searches start
  // at node 1, so Child cannot take such a cell for a child.
  std::memset(use->buffer, 0, size_t(m_pHeader->m_nDaSize) + m_pHeader->m_nTailSize);
  QELStatus st = m_pStream->SetFilePos(m_pHeader->m_nBodyStart + x.m_nOffset);
  if (!st && x.m_nDaLen) st = m_pStream->Read(da, x.m_nDaLen);
  if (!st && x.m_nTailLen) st = m_pStream->Read(tail, x.m_nTailLen);
  if (st) return st == QS_EndOfFile ? QS_ReadError : st;
  use->block = block;
  m_nCurBlock = block;
  m_pDa = da;
  m_pTail = tail;
  return QS_Success;
}

// A cell is four bytes, two signed little-endian numbers: base, then parent. A negative base marks
// a leaf and gives its place in the tail; cell 0's base is the last cell in use. There is no
// bounds check, so pass only 0, 1 or a result of Child.
int32_t QDAMethodSjlp::Base(int32_t n) const {
  const uint8_t *p = m_pDa + 4 * n;
  return int16_t(p[0] | p[1] << 8);
}

// Double-array step. If Base(s) is 10 and the label is 5, the child would be cell 15, at bytes 60
// to 63, and it counts only if its parent field is s. Zero means no child, as cell 0 is never one.
int32_t QDAMethodSjlp::Child(int32_t s, int label) const {
  const int32_t last = Base(0);
  const int32_t t = Base(s) + label;
  if (t <= 0 || t > last || uint32_t(4 * t + 4) > m_pHeader->m_nDaSize) return 0;
  const uint8_t *p = m_pDa + 4 * t + 2;
  return int16_t(p[0] | p[1] << 8) == s ? t : 0;
}

bool QDAMethodSjlp::Tail(int32_t leaf, const uint8_t **suffix, int *suffixLen, const uint8_t **data,
                         uint16_t *dataLen) const {
  // A leaf with base -37 has its tail entry at offset 37. The entry holds the rest of the key, an
  // end byte, a 16-bit data length and the data.
  const uint32_t pos = uint32_t(-Base(leaf));
  QByteReader r(m_pTail, m_pHeader->m_nTailSize);
  size_t at = pos;
  int n = 0;
  uint8_t b;
  for (;;) {
    if (!r.U8(at + size_t(n), &b)) return false;
    // Neither end byte can be part of a key, whose bytes run from 2 to 190 (0xBE).
    if (b == 0xBF || b == 0x01) break;
    if (++n > kLabelMax) return false;
  }
  *suffix = m_pTail + at;
  *suffixLen = n;
  // End byte 0x01 is followed by one more byte, which is skipped. For an entry at 37 with a
  // three-byte suffix, the length is then at 42; after 0xBF it is at 41.
  at += size_t(n) + (b == 0x01 ? 2 : 1);
  uint16_t len;
  if (!r.U16(at, &len) || !r.Has(at + 2, len)) return false;
  *data = m_pTail + at + 2;
  *dataLen = len;
  return true;
}

// Depth-first over labels 1 (end) to 190: keys in byte order, a key before its extensions.
bool QDAMethodSjlp::Walk(int32_t node, uint8_t *path, int depth, const uint8_t *key, int len, Mode mode,
                         Entry *out, bool *done) const {
  // Each node visited costs one unit, so parent links that run in a circle in a damaged block end
  // the walk instead of repeating without end.
  if (!m_nBudget) return false;
  --m_nBudget;
  for (int label = 1; label <= kLabelMax; ++label) {
    // Label 1 directly below the root would be an empty key.
    if (label == 1 && depth == 0) continue;
    const int32_t t = Child(node, label);
    if (!t) continue;
    int plen = depth;
    if (label != 1) path[plen++] = uint8_t(label);
    if (Base(t) < 0) {
      const uint8_t *suffix, *data;
      int slen;
      uint16_t dlen;
      if (!Tail(t, &suffix, &slen, &data, &dlen) || plen + slen > kKeyMax || plen + slen == 0) continue;
      std::memcpy(path + plen, suffix, size_t(slen));
      const int klen = plen + slen;
      const int c = (mode == kFirst || mode == kLast) ? 0 : CmpBytes(path, klen, key, len);
      bool take = false;
      // Byte order lets kGE and kGT stop at the first key that qualifies. kLT and kLast overwrite
      // the entry with each later match. For keys 3, 5 and 8, kLT with 8 stores 3, then 5, and
      // stops at 8 with 5 in place.
      switch (mode) {
        case kGE: take = c >= 0; *done = take; break;
        case kGT: take = c > 0; *done = take; break;
        case kLT: take = c < 0; *done = c >= 0; break;
        case kFirst: take = true; *done = true; break;
        case kLast: take = true; break;
      }
      if (take) {
        std::memcpy(out->key, path, size_t(klen));
        out->len = uint16_t(klen);
        out->data = data;
        out->dataLen = dlen;
      }
      if (*done) return take;
      continue;
    }
    if (label == 1 || plen >= kLabelMax) continue;
    const bool got = Walk(t, path, plen, key, len, mode, out, done);
    if (*done) return got;
    if (!m_nBudget) return false;
  }
  return false;
}

bool QDAMethodSjlp::InBlock(const uint8_t *key, int len, Mode mode, Entry *out) const {
  if (!m_pDa) return false;
  uint8_t path[kKeyMax + kLabelMax + 2];
  const int32_t last = Base(0);
  if (last < 1) return false;
  // A sound block has at most one visit per cell, so this leaves ample room: 500 cells allow 2064
  // visits.
  m_nBudget = 4u * uint32_t(last) + 64;
  bool done = false;
  out->len = 0;
  const bool got = Walk(1, path, 0, key, len, mode, out, &done);
  // kLT ends on a key it does not take, and kLast runs to the end, so Walk returns false even
  // after storing an entry. The length, cleared before the walk, tells whether there is one.
  if (mode == kLT || mode == kLast) return out->len > 0;
  return got;
}

QELStatus QDAMethodSjlp::Seek(const uint8_t *key, int len, Mode mode, Entry *out) {
  if (!m_pIdx || m_nIdx < 2) return QS_NotFound;
  const int32_t blocks = m_nIdx - 1;
  int32_t r;
  if (mode == kFirst) {
    r = 0;
  } else if (mode == kLast) {
    r = blocks - 1;
  } else {
    r = BlkCode(key, len);
    if (r < 0) {
      // -1 from BlkCode covers both ends of the index, which need opposite answers. Below the
      // first block, a forward search starts at block 0 and kLT has nothing; beyond the last, kLT
      // starts at the last block and a forward search has nothing.
      uint8_t k[8] = {};
      std::memcpy(k, key, size_t(len < 8 ? len : 8));
      const bool below = std::memcmp(k, m_pIdx[0].m_Key, 8) < 0;
      if (mode == kLT) {
        if (below) return QS_NotFound;
        r = blocks - 1;
      } else {
        if (!below) return QS_NotFound;
        r = 0;
      }
    }
  }
  // Every block is searched against the key itself, so that a block whose keys do not
  // belong where the index puts them cannot send a walk back.
  if (mode == kLT || mode == kLast) {
    for (int32_t b = r; b >= 0; --b) {
      if (!m_pIdx[b].m_nWords) continue;
      if (QELStatus st = GetBCT(b)) return st;
      if (InBlock(key, len, mode, out)) return QS_Success;
    }
    return QS_NotFound;
  }
  // The search goes on past the starting block because the wanted key may be greater than all keys
  // in it; the answer is then the first key of the next block that has one.
  for (int32_t b = r; b < blocks; ++b) {
    if (!m_pIdx[b].m_nWords) continue;
    if (QELStatus st = GetBCT(b)) return st;
    if (InBlock(key, len, mode, out)) return QS_Success;
  }
  return QS_NotFound;
}

// Returns the key length, or 0 for a reading that is null, empty or not convertible. Units past
// kKeyMax are ignored. Bytes outside 2 to 190 are refused because 1 and 0xBF end keys inside a
// block.
int QDAMethodSjlp::ToYms(const uint16_t *reading, uint8_t *out) const {
  if (!reading) return 0;
  int16_t len = 0;
  while (len < kKeyMax && reading[len]) ++len;
  if (!len) return 0;
  const int16_t n = WcsToYms(reading, len, out, kKeyMax);
  if (n <= 0) return 0;
  for (int i = 0; i < n; ++i)
    if (out[i] < 2 || out[i] > kLabelMax) return 0;
  return n;
}

// ---- import

QELStatus QDAMethodSjlp::SetSearchData(const Entry &e, QDALRecList *list) {
  if (!list) return QS_BadArgument;
  uint16_t reading[kKeyMax + 1];
  const int16_t rn = YmsToWcsExt(e.key, int16_t(e.len), reading, kKeyMax, 0);
  if (rn <= 0) return QS_Failed;
  reading[rn] = 0;
  // Kept for StepSearch, which can receive this key back in a shortened form.
  std::memcpy(m_LastKey, e.key, e.len);
  m_nLastLen = e.len;
  QByteReader r(e.data, e.dataLen);
  size_t at = 0;
  QELStatus last = QS_Success;
  while (at < e.dataLen) {
    Rec rec;
    if (!NextRec(r, &at, &rec)) return QS_Failed;
    uint16_t notation[kKeyMax + 2];
    int16_t nlen = 0;
    uint16_t name[16] = {};
    uint16_t number = 0, type = 0;
    // Labels of the special kinds: division, usage example, the two link kinds.
    static const char16_t kLabels[4][8] = {u"【区切り】", u"【用例】", u"【基→追】", u"【追→基】"};
    int label = -1;
    if (rec.division) {
      // Shows the split with a full-width slash (U+FF0F). A reading of five units with position 2
      // becomes units 0 to 1, the slash, then units 2 to 4, six in all. A position past the end is
      // held to the reading's length.
      int16_t pos = rec.divPos < rn ? rec.divPos : rn;
      std::memcpy(notation, reading, size_t(pos) * 2);
      notation[pos] = 0xFF0F;
      std::memcpy(notation + pos + 1, reading + pos, size_t(rn - pos) * 2);
      nlen = int16_t(rn + 1);
      label = 0;
      type = 256;
    } else {
      // The notation is built from the reading: 0xF1 takes it unchanged, 0xF2 puts it through
      // WcsToKata, and 0xF3 through WcsToHalf as well. If that last step yields nothing, the form
      // before it is kept.
      if (rec.nb >= 0xF1 && rec.nb <= 0xF3) {
        std::memcpy(notation, reading, size_t(rn) * 2);
        nlen = rn;
        if (rec.nb >= 0xF2) WcsToKata(notation, nlen);
        if (rec.nb == 0xF3) {
          const int16_t h = WcsToHalf(notation, nlen, kKeyMax);
          if (h > 0) nlen = h;
        }
      } else {
        nlen = rec.nb ? MbsToWcs(rec.notation, rec.nb, notation, kKeyMax) : 0;
        if (nlen < 0) nlen = 0;
      }
      notation[nlen] = 0;
      // The low five bits hold the kind. Kinds 1 and 2 carry a part of speech, whose name goes
      // into the list; the others get a fixed label and number 0. An unknown kind ends the import,
      // with earlier records already in the list.
      switch (rec.kind & 0x1F) {
        case 1:
        case 2: {
          number = GetHinNum(rec.pos, rec.posLen);
          if (number == 0 || number > 53) return QS_Failed;
          GetHinStr(number, name, 16);
          type = (rec.kind & 0x1F) == 1 ? 1 : 4;
          break;
        }
        case 4: label = 1; type = 128; break;
        case 8: label = 2; type = 16; break;
        case 16: label = 3; type = 32; break;
        default: return QS_Failed;
      }
    }
    if (label >= 0) {
      for (int i = 0; i < 8; ++i) name[i] = kLabels[label][i];
      name[8] = 0;
    }
    uint16_t nameLen = 0;
    while (name[nameLen]) ++nameLen;
    last = list->AddData(reading, uint16_t(rn), notation, uint16_t(nlen), name, nameLen, number, type, nullptr, 0);
    // Only lack of memory stops the loop; after other results the remaining records are still
    // offered to the list.
    if (last == QS_NoMemory) return last;
  }
  return QS_Success;
}

// kGE lands on the key itself if it exists, so one comparison afterwards tells a match from the
// next greater key.
QELStatus QDAMethodSjlp::ExactSearch(const uint16_t *reading, QDALRecList *list) {
  uint8_t key[kKeyMax];
  const int n = ToYms(reading, key);
  if (!n || BlkCode(key, n) < 0) return QS_NotFound;
  Entry e;
  if (QELStatus st = Seek(key, n, kGE, &e)) return st;
  if (CmpBytes(e.key, e.len, key, n) != 0) return QS_NotFound;
  return SetSearchData(e, list);
}

// Starts at the first key not less than the reading. A null, empty or unconvertible reading starts
// at the dictionary's first key, while one outside the index range is a failure.
QELStatus QDAMethodSjlp::FirstSearch(const uint16_t *reading, QDALRecList *list) {
  uint8_t key[kKeyMax];
  const int n = ToYms(reading, key);
  Entry e;
  if (n) {
    if (BlkCode(key, n) < 0) return QS_Failed;
    if (QELStatus st = Seek(key, n, kGE, &e)) return st;
  } else {
    if (QELStatus st = Seek(nullptr, 0, kFirst, &e)) return st;
  }
  return SetSearchData(e, list);
}

QELStatus QDAMethodSjlp::NextSearch(const uint16_t *key, QDALRecList *list) { return StepSearch(key, list, kGT); }

QELStatus QDAMethodSjlp::PrevSearch(const uint16_t *key, QDALRecList *list) { return StepSearch(key, list, kLT); }

QELStatus QDAMethodSjlp::StepSearch(const uint16_t *key, QDALRecList *list, Mode mode) {
  uint8_t k[kKeyMax];
  int n = ToYms(key, k);
  if (!n) return QS_Failed;
  // A key cut by the result list continues from the whole key.
  if (m_nLastLen > n && std::memcmp(m_LastKey, k, size_t(n)) == 0) {
    // If the last key had 60 bytes and the list returned its first 40, stepping forward from the
    // 40 would find the same 60-byte key again, as it sorts after its own beginning.
    std::memcpy(k, m_LastKey, m_nLastLen);
    n = m_nLastLen;
  }
  Entry e;
  if (QELStatus st = Seek(k, n, mode, &e)) return st;
  return SetSearchData(e, list);
}

// ---- conversion

QELStatus QDAMethodSjlp::AddConvRecords(const uint8_t *key, int len, const uint8_t *data, uint16_t dataLen,
                                        QRecList *list) {
  // Turns each kind 1 record into an engine record and adds it under the key; other kinds and
  // divisions are passed over. The record is built three bytes into the buffer, leaving room for a
  // length prefix that is known only at the end.
  QByteReader r(data, dataLen);
  size_t at = 0;
  bool any = false;
  while (at < dataLen) {
    Rec rec;
    if (!NextRec(r, &at, &rec)) return QS_Failed;
    if (rec.division || (rec.kind & 0x1F) != 1) continue;
    uint8_t body[600];
    uint8_t *p = body + 3;
    if (rec.nb >= 0xF1 && rec.nb <= 0xF3) {
      p += SetV16(p, 1);
      *p++ = uint8_t(rec.nb - 0xF1);
    } else {
      uint8_t ucs[520];
      int16_t n = rec.nb ? MbsToUcs(rec.notation, rec.nb, ucs, sizeof ucs) : 0;
      if (n <= 0) return QS_Failed;
      p += SetV16(p, uint16_t(n));
      std::memcpy(p, ucs, size_t(n));
      p += n;
    }
    std::memcpy(p, rec.attr, 3);
    p += 3;
    *p++ = 0x80;
    *p++ = 0x01;
    uint8_t code = 0;
    uint16_t word = 0;
    if (!(rec.kind & 0x80)) {
      const uint8_t c = rec.posLen ? (rec.pos[0] & 0x3F) : 0;
      // For these codes the engine byte depends on the last character of the key: き (U+304D) gives
      // 31, こ (U+3053) gives 33, and others give 32.
      if (c >= 34 && c <= 36) {
        uint16_t last[2] = {};
        YmsToWcsExt(key + len - 1, 1, last, 2, 0);
        code = last[0] == 0x304D ? 31 : last[0] == 0x3053 ? 33 : 32;
      } else {
        SjlpToQelHinGI(rec.pos, rec.posLen, &code, &word);
      }
    }
    // A word number is split into seven-bit halves. Code 55 with word 777 is written as B7 80 80
    // 86 09, since 777 is 6 * 128 + 9.
    if (!word) {
      *p++ = code;
    } else {
      *p++ = uint8_t(code | 0x80);
      *p++ = 0x80;
      *p++ = 0x80;
      *p++ = uint8_t((word >> 7) | 0x80);
      *p++ = uint8_t(word & 0x7F);
    }
    *p++ = 0xFF;
    const uint16_t recLen = uint16_t(p - (body + 3));
    uint8_t prefix[3];
    const int pn = SetV16(prefix, recLen);
    // The prefix is placed to end exactly where the record begins, so its varying size needs no
    // move of the record.
    uint8_t *start = body + 3 - pn;
    std::memcpy(start, prefix, size_t(pn));
    QELStatus st = list->AddData(15, key, uint16_t(len), start, uint16_t(recLen + pn));
    if (st) return st;
    any = true;
  }
  return any ? QS_Success : kNoWord;
}

// Follows the reading through the current block. With a list, it adds the words of every key that
// begins the reading. Without one it only reports: QS_Success in *c for such a key, QS_LongerKey
// for a key that goes on past the reading.
QELStatus QDAMethodSjlp::TrieBlock(const uint8_t *reading, int n, QRecList *list, QELStatus *c, bool *found) {
  int32_t s = 1;
  const uint8_t *suffix, *data;
  int slen;
  uint16_t dlen;
  for (int j = 0; j <= n; ++j) {
    if (j >= 1) {
      // Label 1 below the node means that a key ends after exactly j bytes, even though longer
      // keys share the node.
      const int32_t t = Child(s, 1);
      if (t && Base(t) < 0 && Tail(t, &suffix, &slen, &data, &dlen)) {
        if (!list) {
          *c = QS_Success;
        } else {
          const QELStatus st = AddConvRecords(reading, j, data, dlen, list);
          if (st == QS_Success) *found = true;
          else if (st != kNoWord) return st;
        }
      }
    }
    if (j == n) {
      if (!list)
        for (int label = 2; label <= kLabelMax; ++label)
          if (Child(s, label)) return QS_LongerKey;
      break;
    }
    const int32_t t = Child(s, reading[j]);
    if (!t) break;
    if (Base(t) < 0) {
      if (!Tail(t, &suffix, &slen, &data, &dlen)) break;
      // The leaf's remaining key bytes are compared with what is left of the reading. With n = 5
      // and j = 1, three bytes are left: a matching suffix of two makes a four-byte key that
      // begins the reading, and one of five that agrees on those three is a longer key.
      const int rest = n - j - 1;
      const int m = slen < rest ? slen : rest;
      const bool same = std::memcmp(suffix, reading + j + 1, size_t(m)) == 0;
      if (same && slen <= rest) {
        if (!list) {
          *c = QS_Success;
        } else {
          const QELStatus st = AddConvRecords(reading, j + 1 + slen, data, dlen, list);
          if (st == QS_Success) *found = true;
          else if (st != kNoWord) return st;
        }
      } else if (!list) {
        // A prefix found before (0) stays: the answer must not depend on how the keys
        // fall into blocks.
        if (same) *c = QS_LongerKey;
        else if (*c != QS_Success) *c = QS_NoData;
      }
      break;
    }
    s = t;
    if (j + 1 >= kLabelMax) break;
  }
  return QS_Success;
}

QELStatus QDAMethodSjlp::TrieSearch(const uint8_t *reading, int n, QRecList *list) {
  QELStatus c = QS_NotFound;
  bool found = false;
  int32_t prev = -1;
  // Keys that begin the reading may lie in different blocks, so each prefix is looked up. Longer
  // prefixes never lead to an earlier block, so comparing with prev is enough to search each block
  // once.
  for (int l = 1; l <= n; ++l) {
    const int32_t r = BlkCode(reading, l);
    if (r < 0 || r == prev) continue;
    prev = r;
    if (QELStatus st = GetBCT(r)) return st;
    const QELStatus st = TrieBlock(reading, n, list, &c, &found);
    if (st == QS_LongerKey && !list) return QS_LongerKey;
    if (st) return st;
  }
  if (list) return found ? QS_Success : QS_NotFound;
  if (c == QS_LongerKey) return c;
  // A key of a later block that begins with the reading (the first block when the reading
  // sorts before every block).
  const int32_t next = prev + 1;
  if (next < m_nIdx - 1) {
    // The index holds only eight key bytes. Up to that length it can answer alone; for a reading
    // of 12 bytes the block's first key must be read and compared in full.
    if (n <= 8) {
      if (std::memcmp(m_pIdx[next].m_Key, reading, size_t(n)) == 0) return QS_LongerKey;
    } else if (std::memcmp(m_pIdx[next].m_Key, reading, 8) == 0 && m_pIdx[next].m_nWords) {
      Entry e;
      if (!GetBCT(next) && InBlock(nullptr, 0, kFirst, &e) && e.len >= n &&
          std::memcmp(e.key, reading, size_t(n)) == 0)
        return QS_LongerKey;
    }
  }
  return c;
}

QELStatus QDAMethodSjlp::FindCheck(uint16_t mode, const uint16_t *reading) {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  uint8_t key[kKeyMax];
  if (mode != 3 || !reading || !reading[0]) return QS_BadArgument;
  const int n = ToYms(reading, key);
  if (!n) return QS_NotFound;
  return TrieSearch(key, n, nullptr);
}

// Kind 1 takes the exact key, 2 every key that begins with the given one, 3 every key that begins
// the given one. Kinds 6, 7 and 8 take the nearest key at or after, after, or before it.
QELStatus QDAMethodSjlp::Convert(uint16_t kind, const uint8_t *key, int n, QRecList *list) {
  Entry e;
  switch (kind) {
    case 1: {
      if (BlkCode(key, n) < 0) return QS_NotFound;
      QELStatus st = Seek(key, n, kGE, &e);
      if (st) return st;
      if (CmpBytes(e.key, e.len, key, n) != 0) return QS_NotFound;
      st = AddConvRecords(e.key, e.len, e.data, e.dataLen, list);
      return st == kNoWord ? QS_NotFound : st;
    }
    case 2: {
      bool found = false;
      QELStatus st = Seek(key, n, kGE, &e);
      while (!st) {
        // Keys sharing a beginning stand next to each other in key order, so the first one that
        // differs ends the search.
        if (e.len < n || std::memcmp(e.key, key, size_t(n)) != 0) break;
        const QELStatus add = AddConvRecords(e.key, e.len, e.data, e.dataLen, list);
        if (add == QS_Success) found = true;
        else if (add != kNoWord) return QS_Success;
        uint8_t k[kKeyMax];
        const int kl = e.len;
        std::memcpy(k, e.key, size_t(kl));
        st = Seek(k, kl, kGT, &e);
      }
      if (st && st != QS_NotFound) return st;
      return found ? QS_Success : QS_NotFound;
    }
    case 3:
      return TrieSearch(key, n, list);
    case 6:
    case 7:
    case 8: {
      QELStatus st;
      if (kind == 6) st = n ? Seek(key, n, kGE, &e) : Seek(nullptr, 0, kFirst, &e);
      else st = Seek(key, n, kind == 7 ? kGT : kLT, &e);
      while (!st) {
        const QELStatus add = AddConvRecords(e.key, e.len, e.data, e.dataLen, list);
        // The list takes over the key actually found, which may differ from the one asked for.
        // Keys without kind 1 words are stepped over, in the direction of the search.
        if (add == QS_Success) return list->SetKey(e.key, e.len);
        if (add != kNoWord) return add;
        // A kLT search writes candidates into e while it is still comparing against the key, so
        // the key must not be e.key itself.
        uint8_t k[kKeyMax];
        const int kl = e.len;
        std::memcpy(k, e.key, size_t(kl));
        st = Seek(k, kl, kind == 8 ? kLT : kGT, &e);
      }
      return st;
    }
    default:
      return QS_BadMode;
  }
}

QELStatus QDAMethodSjlp::FindRecords(QRecList *list) {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!list) return QS_BadArgument;
  const uint16_t kind = list->GetKind();
  if (kind != 1 && kind != 2 && kind != 3 && kind != 6 && kind != 7 && kind != 8) return QS_BadMode;
  uint8_t key[kKeyMax];
  uint16_t units[kKeyMax + 1] = {};
  // The clamp leaves the last element of units zero, which ends the reading for ToYms.
  const uint16_t klen = list->GetKeyLen() < kKeyMax ? list->GetKeyLen() : uint16_t(kKeyMax);
  if (list->GetKeyW() && klen) std::memcpy(units, list->GetKeyW(), size_t(klen) * 2);
  const int n = ToYms(units, key);
  if (!n && kind != 6) return QS_NotFound;
  return Convert(kind, key, n, list);
}

// On success the caller owns the list. On failure the list is deleted, null is returned and
// m_nStatus holds the reason.
QRecList *QDAMethodSjlp::FindRecords(uint16_t kind, const uint16_t *reading) {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  uint8_t key[kKeyMax];
  const int n = ToYms(reading, key);
  if (!n && kind != 6) {
    m_nStatus = QS_BadArgument;
    return nullptr;
  }
  QRecList *list = new (std::nothrow) QRecList;
  if (!list) {
    m_nStatus = QS_NoMemory;
    return nullptr;
  }
  // The first search without a reading starts from a placeholder key; the key found
  // replaces it.
  static const uint8_t kPlaceholder[1] = {YMS_KANA_FIRST};
  QELStatus st = n ? list->Initialize(kind, key, uint16_t(n)) : list->Initialize(kind, kPlaceholder, 1);
  if (!st) st = (kind == 1 || kind == 2 || kind == 3 || kind == 6 || kind == 7 || kind == 8) ? Convert(kind, key, n, list)
                                                                                              : QS_BadMode;
  if (st) {
    delete list;
    m_nStatus = uint32_t(st);
    return nullptr;
  }
  return list;
}

// ---- registration with the dictionary manager

namespace {
QSjlpDicIf *MakeSjlpDic(const char *path) { return new (std::nothrow) QSjlpDic(path); }
// The comma expression registers the maker as a side effect of initialising the constant, when the
// program's static objects are set up.
[[maybe_unused]] const bool g_bRegistered = (QSetSjlpDicMaker(&MakeSjlpDic), true);
}  // namespace

// Does the same on request. A linker may leave an object file out of a static library's
// contribution when nothing refers to it, and its initialiser then never runs; a call to this
// function provides that reference.
void QRegisterSjlpDic() { QSetSjlpDicMaker(&MakeSjlpDic); }
