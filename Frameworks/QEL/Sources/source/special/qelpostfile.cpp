// Postal dictionary file: stdio stream, header and block indexes.
#include "qelpostfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "qelcmn.h"
#include "qelreader.h"
#include "ZvBytes.h"

namespace {

// A path longer than kQelPathLen - 1 bytes is cut to fit, and the terminating zero is added in
// either case.
void CopyPath(char *dst, const char *src) {
  size_t n = strnlen(src, kQelPathLen - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

// An index key as two big-endian words: keys compare as the words do, as memcmp would.
struct IndexKey {
  // Loading big-endian puts the first key byte in the top bits of hi, so one integer compare
  // decides the first eight bytes. lo matters only when the hi words are equal.
  uint64_t hi, lo;
  explicit IndexKey(const uint8_t *k) : hi(ZvLoadBE64(k)), lo(ZvLoadBE64(k + 8)) {}
  int Compare(const uint8_t *e) const {
    const IndexKey o(e);
    if (hi != o.hi) return hi < o.hi ? -1 : 1;
    return lo != o.lo ? (lo < o.lo ? -1 : 1) : 0;
  }
};
static_assert(kPostKeyLen == 16, "an index key is two words");

}  // namespace

// ---- QelFileStream ---------------------------------------------------------------------

QelFileStream::~QelFileStream() {
  if (m_pFile) fclose(m_pFile);
}

// The path checks come before close(), so a bad path leaves a file opened earlier still open. Past
// them the old file is closed, even if the new one then fails to open.
uint32_t QelFileStream::open(const char *path, uint32_t mode) {
  if (!path || !*path || strlen(path) >= kQelPathLen) {
    m_nFlags |= 2;
    return SetStatus(PDE_OPEN);
  }
  if (m_pFile) close();
  bool rd = mode & QFS_READ, wr = mode & QFS_WRITE;
  bool append = mode & (QFS_ATEND | QFS_ATEND2 | QFS_APPEND);
  const char *how = nullptr;
  // Reading combined with any writing flag opens with "r+", which keeps the contents, unless
  // QFS_TRUNC asks for "w+". Writing alone without an append flag uses "w" and empties the file.
  if (rd && (wr || append || (mode & QFS_TRUNC)))
    how = (mode & QFS_TRUNC) ? "w+" : "r+";
  else if (wr)
    how = append ? "a" : "w";
  else if (rd)
    how = "r";
  // Flags that ask for neither reading nor writing, such as QFS_TRUNC alone, select no stdio mode
  // and end here.
  if (!how) {
    m_nFlags |= 2;
    return SetStatus(PDE_OPEN);
  }
  // Probe; create the file (private to the user) when it may be created.
  if (FILE *probe = fopen(path, "r")) {
    fclose(probe);
  } else {
    if (mode & QFS_EXIST) {
      m_nFlags |= 2;
      return SetStatus(PDE_OPEN);
    }
    // "r" and "r+" fail on a missing file, so it has to exist before the fopen below. Creating it
    // here also fixes its permissions, which fopen offers no way to choose.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      m_nFlags |= 2;
      return SetStatus(PDE_OPEN);
    }
    ::close(fd);
  }
  m_pFile = fopen(path, how);
  if (!m_pFile) {
    m_nFlags |= 2;
    return SetStatus(PDE_OPEN);
  }
  CopyPath(m_szPath, path);
  m_nMode = mode;
  m_nFlags = 0;
  m_nCount = 0;
  if (mode & (QFS_ATEND | QFS_ATEND2)) return seek(0, end);
  return SetStatus(PDE_SUCCESS);
}

// Buffered output is written out by fclose, so PDE_CLOSE can mean that earlier writes did not
// reach the file. The pointer is dropped even then, because a FILE must not be used after fclose.
uint32_t QelFileStream::close() {
  if (!m_pFile) return SetStatus(PDE_CLOSE);
  int rc = fclose(m_pFile);
  m_pFile = nullptr;
  m_szPath[0] = 0;
  m_nFlags = 0;
  return SetStatus(rc == 0 ? PDE_SUCCESS : PDE_CLOSE);
}

// origin is an index into whence: 0 counts from the start, 1 from the current position, 2 from the
// end.
uint32_t QelFileStream::seek(long offset, int origin) {
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (!m_pFile || origin < 0 || origin > 2 || fseek(m_pFile, offset, whence[origin]) != 0) {
    m_nFlags |= 2;
    return SetStatus(PDE_SEEK);
  }
  // Only bit 0, the end-of-file mark set by get and read, is cleared. Bit 1, the failure mark,
  // stays until the stream is closed or opened again.
  m_nFlags &= static_cast<uint8_t>(~1u);
  return SetStatus(PDE_SUCCESS);
}

int QelFileStream::fd() const { return m_pFile ? fileno(m_pFile) : -1; }

long QelFileStream::tell() { return m_pFile ? ftell(m_pFile) : -1; }

// Measures by seeking to the end and back, so the caller's position is kept. If any step fails,
// including the way back, the answer is -1.
long QelFileStream::size() {
  if (!m_pFile) return -1;
  long pos = ftell(m_pFile);
  if (pos < 0 || fseek(m_pFile, 0, SEEK_END) != 0) return -1;
  long n = ftell(m_pFile);
  if (fseek(m_pFile, pos, SEEK_SET) != 0) return -1;
  return n;
}

// A status left by any failed call makes this return -1 at once, until some later call succeeds.
// Reaching the end of the file sets bit 0 but leaves the status at success.
int QelFileStream::get() {
  if (m_nStatus != PDE_SUCCESS || !m_pFile) return -1;
  int c = fgetc(m_pFile);
  m_nCount = c == EOF ? 0 : 1;
  if (c == EOF) {
    if (feof(m_pFile)) m_nFlags |= 1;
    if (ferror(m_pFile)) {
      m_nFlags |= 2;
      SetStatus(PDE_READ);
    }
    return -1;
  }
  return c;
}

// A short read at the end of the file still counts as success: asking for 100 bytes with 40 left
// gives PDE_SUCCESS and a count of 40. Callers that need every byte must compare gcount() as well.
uint32_t QelFileStream::read(void *buf, size_t n) {
  m_nCount = 0;
  if (!m_pFile || !buf) {
    m_nFlags |= 2;
    return SetStatus(PDE_READ);
  }
  m_nCount = fread(buf, 1, n, m_pFile);
  if (feof(m_pFile)) m_nFlags |= 1;
  if (ferror(m_pFile)) {
    m_nFlags |= 2;
    // stdio keeps its error mark until it is cleared, so without this the next good read would be
    // reported as failed too.
    clearerr(m_pFile);
    return SetStatus(PDE_READ);
  }
  return SetStatus(PDE_SUCCESS);
}

uint32_t QelFileStream::put(int byte) {
  if (!m_pFile || fputc(byte, m_pFile) == EOF) {
    m_nFlags |= 2;
    m_nCount = 0;
    return SetStatus(PDE_WRITE);
  }
  m_nCount = 1;
  return SetStatus(PDE_SUCCESS);
}

// Unlike read, a count below n is a failure here; m_nCount still tells how many bytes were
// accepted.
uint32_t QelFileStream::write(const void *buf, size_t n) {
  m_nCount = 0;
  if (!m_pFile || !buf) {
    m_nFlags |= 2;
    return SetStatus(PDE_WRITE);
  }
  m_nCount = fwrite(buf, 1, n, m_pFile);
  if (m_nCount != n) {
    m_nFlags |= 2;
    return SetStatus(PDE_WRITE);
  }
  return SetStatus(PDE_SUCCESS);
}

uint32_t QelFileStream::flush() {
  if (!m_pFile || fflush(m_pFile) != 0) {
    m_nFlags |= 2;
    return SetStatus(PDE_FLUSH);
  }
  return SetStatus(PDE_SUCCESS);
}

// ---- QelDictionary ---------------------------------------------------------------------

QelDictionary::~QelDictionary() {
  if (m_Stream.is_open()) m_Stream.close();
}

void QelDictionary::ClearHeader() {
  memset(m_aHeader, 0, sizeof m_aHeader);
  m_nIndexOffset = m_nBodyOffset = m_nBodyEnd = 0;
  m_nElementSize = m_nBlockSize = 0;
}

uint32_t QelDictionary::Open(const char *path, uint32_t mode, uint32_t kind) {
  if (!path) return SetStatus(PDE_FAILED);
  if (m_Stream.is_open() || m_szPath[0]) return SetStatus(PDE_MOUNTED);
  if (m_Stream.open(path, mode | QFS_EXIST) != PDE_SUCCESS) return SetStatus(PDE_OPEN);
  // Read-only: one map of the whole file; the stream stays for the fallback only.
  if (!(mode & (QFS_WRITE | QFS_ATEND | QFS_ATEND2 | QFS_TRUNC | QFS_APPEND))) m_Map.Map(m_Stream.fd());
  // A non-empty path marks the dictionary as taken, and Open then answers PDE_MOUNTED. It is set
  // only after the stream has opened, so a failed open can simply be tried again.
  CopyPath(m_szPath, path);
  m_nKind = kind;
  m_nMode = mode;
  return SetStatus(PDE_SUCCESS);
}

// When the header cannot be read, the file stays open and the path stays set, so Unmount is needed
// before another attempt.
uint32_t QelDictionary::Mount(const char *path, uint32_t mode, uint32_t kind) {
  if (Open(path, mode, kind) != PDE_SUCCESS) return m_nStatus;
  return LoadHeader(nullptr);
}

// Pointers handed out by MappedBlock end with the map here.
uint32_t QelDictionary::Unmount() {
  if (m_Stream.is_open()) m_Stream.close();
  m_Map.Unmap();
  m_szPath[0] = 0;
  m_nKind = m_nMode = 0;
  ClearHeader();
  return SetStatus(PDE_SUCCESS);
}

// The base has no index, so these three answer with block 0 at offset 0 and success. QelPostDict
// supplies real ones.
int32_t QelDictionary::FindBlock(const uint8_t *, int, int) { return 0; }
int32_t QelDictionary::BlockOffset(int32_t) { return 0; }
uint32_t QelDictionary::LoadIndex() { return SetStatus(PDE_SUCCESS); }

// All or nothing: the count is checked because the stream reports a short read as success. Stream
// positions pass through a long, which may have 32 bits, hence the limit.
bool QelDictionary::ReadAt(uint64_t pos, void *buf, size_t n) {
  if (m_Map.IsMapped()) return m_Map.Read(pos, buf, n);
  if (pos > 0x7FFFFFFF) return false;
  return m_Stream.seek(static_cast<long>(pos), QelStream::beg) == PDE_SUCCESS &&
         m_Stream.read(buf, n) == PDE_SUCCESS && m_Stream.gcount() == n;
}

// A map of more than 0x7FFFFFFF bytes gives -1, which QelPostDict::LoadIndex rejects as a bad
// dictionary.
long QelDictionary::FileSize() {
  if (m_Map.IsMapped()) return m_Map.Size() > 0x7FFFFFFF ? -1 : static_cast<long>(m_Map.Size());
  return m_Stream.size();
}

// buf may be null; otherwise it must hold kPostHeaderSize bytes. The values are taken as stored,
// and their ranges are checked later in QelPostDict::LoadIndex.
uint32_t QelDictionary::LoadHeader(uint8_t *buf) {
  uint8_t head[kPostHeaderSize];
  if (!ReadAt(0, head, sizeof head)) return SetStatus(PDE_BADDIC);
  if (buf) memcpy(buf, head, sizeof head);
  // The base keeps the fields up to offset 151.
  memcpy(m_aHeader, head, 152);
  QByteReader r(head, sizeof head);
  uint16_t v16 = 0;
  r.U32(kPostHdrIndexOffset, &m_nIndexOffset);
  r.U32(kPostHdrBodyOffset, &m_nBodyOffset);
  r.U32(kPostHdrBodyEnd, &m_nBodyEnd);
  r.U16(kPostHdrElementSize, &v16);
  m_nElementSize = v16;
  r.U16(kPostHdrBlockSize, &v16);
  m_nBlockSize = v16;
  return SetStatus(PDE_SUCCESS);
}

// offset counts from the start of the body, not of the file, and buf must hold m_nBlockSize bytes.
uint32_t QelDictionary::LoadBlock(uint8_t *buf, uint32_t offset) {
  if (!buf) return SetStatus(PDE_FAILED);
  // The order of the two tests matters: with the end below the start, the unsigned subtraction
  // would wrap to a huge number and let nearly any offset pass.
  if (m_nBodyEnd < m_nBodyOffset || offset > m_nBodyEnd - m_nBodyOffset) return SetStatus(PDE_SEEK);
  uint64_t pos = static_cast<uint64_t>(m_nBodyOffset) + offset;
  if (m_Map.IsMapped()) return SetStatus(m_Map.Read(pos, buf, m_nBlockSize) ? PDE_SUCCESS : PDE_READ);
  // Without a map, a closed stream is opened again from the remembered path.
  if (!m_Stream.is_open()) {
    if (!m_szPath[0] || m_Stream.open(m_szPath, m_nMode | QFS_READ | QFS_EXIST) != PDE_SUCCESS)
      return SetStatus(PDE_OPEN);
  }
  if (pos > 0x7FFFFFFF || m_Stream.seek(static_cast<long>(pos), QelStream::beg) != PDE_SUCCESS)
    return SetStatus(PDE_SEEK);
  if (m_Stream.read(buf, m_nBlockSize) != PDE_SUCCESS || m_Stream.gcount() != m_nBlockSize)
    return SetStatus(PDE_READ);
  return SetStatus(PDE_SUCCESS);
}

// Gives a view into the map without copying, valid until Unmount. Null means that the file is not
// mapped or the block does not lie wholly inside it.
const uint8_t *QelDictionary::MappedBlock(uint32_t offset) const {
  if (!m_Map.IsMapped() || m_nBodyEnd < m_nBodyOffset || offset > m_nBodyEnd - m_nBodyOffset) return nullptr;
  const uint64_t pos = static_cast<uint64_t>(m_nBodyOffset) + offset;
  if (pos > m_Map.Size() || m_nBlockSize > m_Map.Size() - pos) return nullptr;
  return m_Map.Data() + pos;
}

// Binary search for the last entry not above the key, given ascending entries. With five entries
// and a key between entries 2 and 3, the probes are 2 and 3, then the midpoint falls back on lo
// and 2 is returned. A key below every entry gives 0, so the result alone does not prove a match.
int32_t QelDictionary::SearchIndex(const uint8_t *key, int len, const QelIndexElement *elements,
                                   uint32_t count) {
  if (count <= 1 || !key || !elements) return 0;
  uint8_t k[kPostKeyLen] = {};
  int n = len < 0 ? 0 : (len > 64 ? 64 : len);
  // Only the first 16 bytes take part. A shorter key is padded with zeros and so sorts no later
  // than any entry that begins with it.
  memcpy(k, key, static_cast<size_t>(n < 16 ? n : 16));
  const IndexKey want(k);
  uint32_t lo = 0, hi = count, probe = count / 2;
  for (;;) {
    int cmp = want.Compare(elements[probe].key);
    if (cmp == 0) return static_cast<int32_t>(probe);
    if (cmp > 0)
      lo = probe;
    else
      hi = probe;
    uint32_t next = (lo + hi) / 2;
    if (next == lo || next == hi) return static_cast<int32_t>(next);
    probe = next;
  }
}

void QelDictionary::GetPath(char *dst) const {
  if (dst) CopyPath(dst, m_szPath);
}
void QelDictionary::GetTell(uint8_t *dst) const {
  if (dst) memcpy(dst, m_aHeader, 16);
}
// The header getters copy raw bytes of fixed length: no terminator is added, and after Unmount
// they deliver zeros.
void QelDictionary::GetDicName(uint8_t *dst) const {
  if (dst) memcpy(dst, m_aHeader + kPostHdrName, 32);
}
void QelDictionary::GetCopyright(uint8_t *dst) const {
  if (dst) memcpy(dst, m_aHeader + kPostHdrCopyright, 32);
}
void QelDictionary::GetVersion(uint8_t *dst) const {
  if (dst) memcpy(dst, m_aHeader + kPostHdrVersion, 4);
}
void QelDictionary::GetDate(uint8_t *dst) const {
  if (dst) memcpy(dst, m_aHeader + kPostHdrDate, 4);
}
void QelDictionary::GetCodeSet(uint8_t *dst) const {
  if (dst) memcpy(dst, m_aHeader + kPostHdrCodeSet, 2);
}

// ---- QelPostDict -----------------------------------------------------------------------

QelPostDict::~QelPostDict() { FreeIndexes(); }

// Zeroing slot 256 tells FindBlock that the first-byte table is not usable, and a zero count makes
// it answer -1.
void QelPostDict::FreeIndexes() {
  for (int i = 0; i < kIdxCount; ++i) {
    QDeletePtr(m_apIndex[i]);
    m_apIndex[i] = nullptr;
    m_aCount[i] = 0;
    m_aFrom[i][256] = 0;
  }
}

// The header must come first, since LoadIndex takes its offsets, sizes and block counts from it. A
// failure in either leaves the file open until Unmount.
uint32_t QelPostDict::Mount(const char *path, uint32_t mode, uint32_t kind) {
  if (Open(path, mode, kind) != PDE_SUCCESS) return m_nStatus;
  if (LoadHeader(nullptr) != PDE_SUCCESS) return m_nStatus;
  return LoadIndex();
}

uint32_t QelPostDict::Unmount() {
  FreeIndexes();
  return QelDictionary::Unmount();
}

uint32_t QelPostDict::LoadHeader(uint8_t *buf) {
  uint8_t head[kPostHeaderSize];
  if (QelDictionary::LoadHeader(head) != PDE_SUCCESS) return m_nStatus;
  if (buf) memcpy(buf, head, sizeof head);
  // The base kept only bytes 0 to 151, and LoadIndex reads the block counts out of m_aHeader, so
  // they are copied in here.
  memcpy(m_aHeader + kPostHdrBlockCounts, head + kPostHdrBlockCounts, 24);
  return SetStatus(PDE_SUCCESS);
}

// The four counts are written out here and again in LoadIndex, so a change of kIdxCount has to be
// carried into both.
uint32_t QelPostDict::TotalBlocks() const {
  return m_aCount[0] + m_aCount[1] + m_aCount[2] + m_aCount[3];
}

// Block numbers run on from one index to the next. With counts 3, 2, 4 and 1, the blocks of index
// 2 start at number 5.
uint32_t QelPostDict::FirstBlock(int index) const {
  uint32_t n = 0;
  for (int i = 0; i < index && i < kIdxCount; ++i) n += m_aCount[i];
  return n;
}

// Takes off each index's count in turn. With counts 3, 2, 4 and 1, block 6 becomes 3, then 1,
// which is below 4, so it belongs to index 2. Numbers past the last block give -1.
int QelPostDict::IndexOfBlock(int32_t n) const {
  if (n < 0) return -1;
  uint32_t b = static_cast<uint32_t>(n);
  for (int i = 0; i < kIdxCount; ++i) {
    if (b < m_aCount[i]) return i;
    b -= m_aCount[i];
  }
  return -1;
}

uint32_t QelPostDict::LoadIndex() {
  FreeIndexes();
  QByteReader head(m_aHeader, sizeof m_aHeader);
  uint32_t counts[kIdxCount] = {};
  for (int i = 0; i < kIdxCount; ++i) {
    uint16_t c = 0;
    head.U16(kPostHdrBlockCounts + 2 * static_cast<size_t>(i), &c);
    counts[i] = c;
  }
  uint64_t total = static_cast<uint64_t>(counts[0]) + counts[1] + counts[2] + counts[3];
  long fileSize = FileSize();
  // Sizes and places the readers rely on.
  if (fileSize < 0 || m_nElementSize < 20 || m_nElementSize > kPostMaxElement || m_nBlockSize < kPostMinBlock ||
      m_nBlockSize > kPostMaxBlock || total >= 0xFFFF || m_nBodyOffset > m_nBodyEnd ||
      m_nBodyEnd > static_cast<uint64_t>(fileSize) ||
      static_cast<uint64_t>(m_nIndexOffset) + kPostIndexHeaderSize > static_cast<uint64_t>(fileSize))
    return SetStatus(PDE_BADDIC);
  uint8_t ihead[kPostIndexHeaderSize];
  if (!ReadAt(m_nIndexOffset, ihead, sizeof ihead)) return SetStatus(PDE_BADDIC);
  // The index header holds, at byte 2, the distance from its own start to the first entry.
  uint32_t first = 0;
  QByteReader(ihead, sizeof ihead).U32(2, &first);
  uint64_t start = static_cast<uint64_t>(m_nIndexOffset) + first;
  uint64_t bytes = total * m_nElementSize;
  if (start + bytes > static_cast<uint64_t>(fileSize)) return SetStatus(PDE_BADDIC);

  uint8_t *area = nullptr;
  // With no blocks at all, nothing is allocated or read, and loading still succeeds with four
  // empty indexes.
  if (bytes) {
    area = static_cast<uint8_t *>(QNewPtr(static_cast<size_t>(bytes)));
    if (!area) return SetStatus(PDE_NOMEMORY);
    if (!ReadAt(start, area, static_cast<size_t>(bytes))) {
      QDeletePtr(area);
      return SetStatus(PDE_BADDIC);
    }
  }
  for (int i = 0; i < kIdxCount; ++i) {
    if (!counts[i]) continue;
    m_apIndex[i] = static_cast<QelIndexElement *>(QNewPtr(sizeof(QelIndexElement) * counts[i]));
    if (!m_apIndex[i]) {
      FreeIndexes();
      QDeletePtr(area);
      return SetStatus(PDE_NOMEMORY);
    }
  }
  QByteReader r(area, static_cast<size_t>(bytes));
  // The entries of all indexes lie in one run, so pos carries on from one index into the next.
  size_t pos = 0;
  const uint32_t bodySize = m_nBodyEnd - m_nBodyOffset;
  for (int i = 0; i < kIdxCount; ++i) {
    for (uint32_t j = 0; j < counts[i]; ++j, pos += m_nElementSize) {
      const uint8_t *key = nullptr;
      uint32_t off = 0;
      // A whole block must fit in the body behind each offset: with a body of 8192 bytes and
      // blocks of 2048, the last accepted offset is 6144. Testing off first keeps the subtraction
      // from wrapping.
      if (!r.Bytes(pos, kPostKeyLen, &key) || !r.U32(pos + kPostKeyLen, &off) || off > bodySize ||
          m_nBlockSize > bodySize - off) {
        FreeIndexes();
        QDeletePtr(area);
        return SetStatus(PDE_BADDIC);
      }
      memcpy(m_apIndex[i][j].key, key, kPostKeyLen);
      m_apIndex[i][j].offset = off;
    }
    m_aCount[i] = counts[i];
    // The first-byte table is built only for strictly ascending keys. A single entry does not
    // count as ascending and is left to SearchIndex, which answers 0 for it.
    bool ascending = counts[i] > 1;
    for (uint32_t j = 1; j < counts[i] && ascending; ++j)
      ascending = memcmp(m_apIndex[i][j - 1].key, m_apIndex[i][j].key, kPostKeyLen) < 0;
    uint32_t *from = m_aFrom[i];
    std::fill(from, from + 257, 0u);
    if (ascending) {
      // Counts the keys per first byte one slot up, then sums, so that keys beginning with b
      // occupy from[b] up to but not including from[b + 1]. First bytes 0x41, 0x41, 0x43 give
      // from[0x41] = 0, from[0x42] = 2, from[0x43] = 2 and from[0x44] = 3.
      for (uint32_t j = 0; j < counts[i]; ++j) ++from[m_apIndex[i][j].key[0] + 1];
      for (int b = 0; b < 256; ++b) from[b + 1] += from[b];
    }
  }
  QDeletePtr(area);
  return SetStatus(PDE_SUCCESS);
}

// Returns a block number counted across all indexes, as BlockOffset expects. An unknown kind, an
// empty index or a dictionary marked bad gives -1, but a key that is not stored still gets the
// block where it would belong.
int32_t QelPostDict::FindBlock(const uint8_t *key, int len, int kind) {
  if (!key || m_nStatus == PDE_UNUSABLE || m_nStatus == PDE_BADDIC) return -1;
  int index;
  switch (kind) {
    case 1:
    case 6: index = kIdxHyouki; break;
    case 2: index = kIdxYomi; break;
    case 12: index = kIdxPost; break;
    case 14: index = kIdxDistrict; break;
    default: return -1;
  }
  if (!m_aCount[index]) return -1;
  const uint32_t *from = m_aFrom[index];
  if (from[256] == 0 || len <= 0) {
    int32_t pos = SearchIndex(key, len, m_apIndex[index], m_aCount[index]);
    return static_cast<int32_t>(FirstBlock(index)) + pos;
  }
  // Keys strictly ascend: SearchIndex's answer is the last key not above the key (or the
  // first), looked for among the keys of its first byte only.
  uint8_t k[kPostKeyLen] = {};
  memcpy(k, key, static_cast<size_t>(std::min(len, static_cast<int>(kPostKeyLen))));
  const IndexKey want(k);
  const QelIndexElement *e = m_apIndex[index];
  uint32_t lo = from[k[0]], hi = from[k[0] + 1];
  while (lo < hi) {  // first key above k
    const uint32_t mid = (lo + hi) / 2;
    if (want.Compare(e[mid].key) >= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // When no key of the same first byte is at or below k, lo - 1 is the last key with a smaller
  // first byte. With first bytes 0x41, 0x41, 0x43, a key starting with 0x42 has lo = hi = 2 and
  // lands on entry 1.
  const int32_t pos = lo > 0 ? static_cast<int32_t>(lo - 1) : 0;
  return static_cast<int32_t>(FirstBlock(index)) + pos;
}

// The offset is relative to the body, the form LoadBlock and MappedBlock take; -1 means there is
// no such block.
int32_t QelPostDict::BlockOffset(int32_t n) {
  int index = IndexOfBlock(n);
  if (index < 0) return -1;
  uint32_t local = static_cast<uint32_t>(n) - FirstBlock(index);
  return static_cast<int32_t>(m_apIndex[index][local].offset);
}
