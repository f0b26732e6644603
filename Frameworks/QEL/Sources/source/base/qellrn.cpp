// Learning area and fixed-area table.
#include "qellrn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "ZvLog.h"
#include "qeldichdr.h"
#include "qelreader.h"
#include "qelsavefile.h"
#include "qelseqlog.h"
#include "qelstr.h"
#include "qelwrdinf.h"

namespace {

constexpr const char *kTag = "qellrn";
constexpr uint32_t kJournalMax = 16u << 20;  // larger journals are not read

}  // namespace

// clang-format off
// Block of each learning kind (kinds 0 and 1 cannot be learned).
const uint8_t learntbl[QLRN_HIGH + 1] = {
     0,  0,  1,  1,  1,  2,  2,  3,  3,  4,  // kinds 0-9
     4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  // kinds 10-19
     9, 10, 10, 11, 11, 12, 13, 14, 14, 15,  // kinds 20-29
    15, 16, 16, 17, 17, 18, 18, 19, 19, 19,  // kinds 30-39
    20, 20, 21, 21, 22, 23, 24, 25, 26, 27,  // kinds 40-49
    27, 27, 28, 28, 28, 29, 29, 29, 30, 30,  // kinds 50-59
    30, 31, 31, 31, 32, 33, 34, 35, 36, 37,  // kinds 60-69
    37, 38, 38, 39, 39, 40, 41, 42, 43, 44,  // kinds 70-79
    45, 45, 45, 45, 45, 45, 45, 45, 45, 46,  // kinds 80-89
};
// clang-format on

// ---- QLrnInf

QLrnInf::QLrnInf(uint8_t kind, uint32_t id) { AddLrnInf(kind, id); }

QELStatus QLrnInf::AddLrnInf(uint8_t kind, uint32_t id) {
  if (!kind || !id) return QS_BadArgument;
  if (m_nCount >= QLRN_MAX_PAIRS) return QS_BufferTooSmall;
  m_aKind[m_nCount] = kind;
  m_aWordId[m_nCount] = id;
  ++m_nCount;
  return QS_Success;
}

QELStatus QLrnInf::SetData(const uint8_t *kinds, const QJriInf *jri) {
  Clear();
  if (!kinds || !jri) return QS_BadArgument;
  const QWrdInf &l = jri->m_Pre, &m = jri->m_Main, &t = jri->m_Post;
  QELStatus st = QS_Success;
  if (l.m_nKeyLen && m.m_nKeyLen) st = AddLrnInf(kinds[0], m.m_nWordId);
  if (m.m_nKeyLen) st = AddLrnInf(kinds[l.m_nKeyLen], m.m_nWordId);
  if (l.m_nKeyLen) st = AddLrnInf(kinds[0], l.m_nWordId);
  if (t.m_nKeyLen) st = AddLrnInf(kinds[l.m_nKeyLen + m.m_nKeyLen], t.m_nWordId);
  return st;
}

QELStatus QLrnInf::SetData(const QJriInf *jri) {
  Clear();
  if (!jri) return QS_BadArgument;
  const QWrdInf &l = jri->m_Pre, &m = jri->m_Main, &t = jri->m_Post;
  if (l.m_nKeyLen && l.m_nYomiCode) {
    if (m.m_nWordId) AddLrnInf(l.m_nYomiCode, m.m_nWordId);
    if (l.m_nWordId) AddLrnInf(l.m_nYomiCode, l.m_nWordId);
  }
  QELStatus st = AddLrnInf(m.m_nYomiCode, m.m_nWordId);
  if (t.m_nKeyLen) st = AddLrnInf(t.m_nYomiCode, t.m_nWordId);
  return st;
}

// ---- QLrnMgr

QLrnMgr::QLrnMgr(QFStream &stream, int mode, uint32_t start, int32_t size)
    : QBufferingObject(stream, mode, start, size) {
  NewGeneration();
  if (m_nStatus != QS_Success) return;
  m_nStatus = QS_NotReady;
  m_pDir = static_cast<uint8_t *>(QNewPtr(QLRN_DIR_SIZE));
  if (!m_pDir) {
    m_nStatus = QS_NoMemory;
    return;
  }
  QELStatus st = Seek(0, 0);
  if (st == QS_Success) st = Read(m_pDir, QLRN_DIR_SIZE);
  if (st != QS_Success) {
    m_nStatus = static_cast<uint32_t>(st);
    return;
  }
  QByteReader r(m_pDir, QLRN_DIR_SIZE);
  r.U8(0, &m_nLow);
  r.U8(1, &m_nHigh);
  r.U16(2, &m_nBlockLen);
  r.U16(4, &m_nMasks);
  r.U16(6, &m_nPerGroup);
  // The directory must hold every kind's entry and a block its masks and groups.
  uint32_t need = 4u * m_nMasks + 4u * m_nMasks * m_nPerGroup;
  if (m_nLow == 0 || m_nLow > m_nHigh || 4u * m_nHigh + 4 > QLRN_DIR_SIZE || m_nMasks == 0 ||
      m_nMasks > 32 || m_nPerGroup == 0 || need > m_nBlockLen ||
      m_nBlockLen > static_cast<uint32_t>(size > 0 ? size : 0)) {
    m_nStatus = QS_BadDictionary;
    return;
  }
  m_pBlock = static_cast<uint8_t *>(QNewPtr(m_nBlockLen));
  m_nStagedCap = uint32_t(m_nHigh - m_nLow) + 1;  // one block per kind at most
  m_pStaged = new (std::nothrow) Staged[m_nStagedCap];
  m_nStatus = m_pBlock && m_pStaged ? QS_Success : QS_NoMemory;
  if (m_nStatus != QS_Success || !stream.GetFile()) return;
  m_bReadOnly = stream.GetMode() == QFileRead;
  // The journal lies beside the file the stream has open.
  char self[64], path[1024];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(stream.GetFile()));
  ssize_t n = readlink(self, path, sizeof path - 1);
  if (n <= 0 || n >= ssize_t(sizeof path) - 1 || path[0] != '/') return;  // a path cut short names no journal
  m_Path.assign(path, size_t(n));
  // Blocks of this area's length at this position: a journal of another layout is not ours.
  QJournalKind kind = {{'Q', 'E', 'L', 'L', 'R', 'N', 'J', '2'}, {'L', 'R', 'N', 'B'}, 4u + m_nBlockLen};
  kind.inPlace = true;
  std::memcpy(kind.oldMagic, "QELLRNJ1", 8);
  kind.tag = uint64_t{GetStart()} << 32 | m_nBlockLen;
  m_Journal.emplace(kind);
  Recover();
}

QLrnMgr::~QLrnMgr() {
  Flush();
  // Everything in place and the file synced: the journal has done its work.
  if (!m_bReadOnly && m_Journal && m_Journal->Size() && !m_nStaged && m_nStatus == QS_Success &&
      m_pStream->Sync() == QS_Success)
    QELDeleteFileA(QJournal::PathOf(m_Path.c_str()).c_str());
  for (uint32_t i = 0; i < m_nStaged; ++i) QDeletePtr(m_pStaged[i].m_pImage);
  delete[] m_pStaged;
  QDeletePtr(m_pDir);
  QDeletePtr(m_pBlock);
}

uint32_t QLrnMgr::Slot(uint32_t i) const { return Get32(m_pBlock + 4u * m_nMasks + 4u * i); }

void QLrnMgr::SetSlot(uint32_t i, uint32_t v) { Set32(m_pBlock + 4u * m_nMasks + 4u * i, v); }

uint32_t QLrnMgr::Mask(uint32_t g) const { return Get32(m_pBlock + 4u * g); }

void QLrnMgr::Shift(uint32_t from) {
  uint32_t n = SlotCount();
  uint8_t *base = m_pBlock + 4u * m_nMasks;
  if (from + 1 < n) std::memmove(base + 4u * from, base + 4u * (from + 1), 4u * (n - from - 1));
  SetSlot(n - 1, 0);
}

bool QLrnMgr::ValidBlock(uint32_t off) const {
  uint32_t area = static_cast<uint32_t>(GetSize() > 0 ? GetSize() : 0);
  return off >= QLRN_DIR_SIZE && off <= area && m_nBlockLen <= area - off;
}

QELStatus QLrnMgr::BlockOffset(uint8_t kind, uint32_t *offset) const {
  uint8_t k = kind < m_nHigh ? kind : m_nHigh;
  uint32_t off = Get32(m_pDir + 4u * k);
  if (!ValidBlock(off)) return QS_BadDictionary;
  *offset = off;
  return QS_Success;
}

int QLrnMgr::FindStaged(uint32_t off) const {
  for (uint32_t i = 0; i < m_nStaged; ++i)
    if (m_pStaged[i].m_nOffset == off) return static_cast<int>(i);
  return -1;
}

// The staged slot of the block at off, made (as journaled) when it has none: -1 without memory.
int QLrnMgr::StagedSlot(uint32_t off) {
  if (int i = FindStaged(off); i >= 0) return i;
  if (m_nStaged >= m_nStagedCap) return -1;
  uint8_t *image = static_cast<uint8_t *>(QNewPtr(m_nBlockLen));
  if (!image) return -1;
  m_pStaged[m_nStaged] = Staged{off, image, true};
  return static_cast<int>(m_nStaged++);
}

QELStatus QLrnMgr::Stage() {
  NewGeneration();
  if (!m_nBlockOff) return QS_Failed;
  const int i = StagedSlot(m_nBlockOff);
  if (i < 0) return QS_NoMemory;
  std::memcpy(m_pStaged[i].m_pImage, m_pBlock, m_nBlockLen);
  m_pStaged[i].m_bJournaled = false;
  return QS_Success;
}

// A journal record's block, newer than the file's, for a read-only open.
QELStatus QLrnMgr::StageReplayed(uint32_t off, const uint8_t *image) {
  NewGeneration();
  const int i = StagedSlot(off);
  if (i < 0) return QS_NoMemory;
  std::memcpy(m_pStaged[i].m_pImage, image, m_nBlockLen);
  return QS_Success;
}

bool QLrnMgr::HasUnsaved() const {
  for (uint32_t i = 0; i < m_nStaged; ++i)
    if (!m_pStaged[i].m_bJournaled) return true;
  return false;
}

// ---- the journal

// The staged blocks not yet journaled as one save: records of area offset and block.
QELStatus QLrnMgr::AppendJournal() {
  uint32_t count = 0;
  for (uint32_t i = 0; i < m_nStaged; ++i)
    if (!m_pStaged[i].m_bJournaled) ++count;
  const uint32_t one = 4u + m_nBlockLen;
  uint8_t *buf = static_cast<uint8_t *>(QNewPtr(size_t(one) * count));
  if (!buf) return QS_NoMemory;
  uint8_t *p = buf;
  for (uint32_t i = 0; i < m_nStaged; ++i) {
    const Staged &s = m_pStaged[i];
    if (s.m_bJournaled) continue;
    Set32(p, s.m_nOffset);
    std::memcpy(p + 4, s.m_pImage, m_nBlockLen);
    p += one;
  }
  const int st = m_Journal->Append(m_Path.c_str(), buf, count);
  QDeletePtr(buf);
  if (st != QS_Success) return static_cast<QELStatus>(st);
  for (uint32_t i = 0; i < m_nStaged; ++i) m_pStaged[i].m_bJournaled = true;
  return QS_Success;
}

void QLrnMgr::WriteInPlace() {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < m_nStaged; ++i) {
    Staged s = m_pStaged[i];
    QELStatus st = Seek(static_cast<int>(s.m_nOffset), 0);
    if (st == QS_Success) st = Write(s.m_pImage, m_nBlockLen);
    if (st == QS_Success) {
      QDeletePtr(s.m_pImage);
      continue;
    }
    // Its record holds it and the rest: they are written again at the next flush.
    for (uint32_t j = i; j < m_nStaged; ++j) m_pStaged[kept++] = m_pStaged[j];
    break;
  }
  m_nStaged = kept;
}

// Once the journal is long and every block of it in place, the file is synced and the
// journal starts again (a crash before it goes replays blocks the file already holds).
void QLrnMgr::Compact() {
  if (m_nStaged || m_Journal->Size() < kLrnJournalCompact) return;
  if (m_pStream->Sync() == QS_Success) m_Journal->Drop(m_Path.c_str());
}

QELStatus QLrnMgr::Flush() {
  NewGeneration();
  if (!m_nStaged) return QS_Success;
  if (m_bReadOnly) return HasUnsaved() ? QS_WriteError : QS_Success;  // the journal's stay in memory
  if (m_Journal) {
    if (HasUnsaved()) {
      QELStatus st = AppendJournal();
      if (st != QS_Success) {
        ZvLog(ZvLogWarning, kTag, "learning kept in memory: the journal cannot be written (%d)", st);
        return st;
      }
    }
    WriteInPlace();
    Compact();
    return QS_Success;
  }
  // Without a journal: in place, then synced.
  WriteInPlace();
  for (uint32_t i = 0; i < m_nStaged; ++i) m_pStaged[i].m_bJournaled = false;
  QELStatus st = m_nStaged ? QS_WriteError : m_pStream->Sync();
  return st == QS_Failed ? QS_WriteError : st;
}

// At open: the journal's whole saves are staged in order. Read-only, they stay in memory
// and the journal stays; else they are written in place and the file synced, and the journal
// then goes. A journal of another file goes unread.
void QLrnMgr::Recover() {
  const uint32_t one = 4u + m_nBlockLen;
  bool staged = true;
  const auto stage = [&](const uint8_t *p) {
    const uint32_t off = Get32(p);
    if (ValidBlock(off) && StageReplayed(off, p + 4) != QS_Success) staged = false;
  };
  QJournal::Replayed read = m_Journal->Replay(m_Path.c_str(), kJournalMax / one, stage);
  bool first = false;
  if (read == QJournal::kForeign) {
    read = ReplayFirstLayout(stage);
    first = read == QJournal::kOurs;
  }
  if (read == QJournal::kUnread || !staged) {
    // Its records may be newer than the file: the area stays unused, the journal kept for
    // the next open.
    m_nStatus = staged ? QS_ReadError : QS_NoMemory;
    return;
  }
  if (m_bReadOnly || read == QJournal::kNoJournal) return;
  const uint32_t restored = m_nStaged;
  if (restored) ZvLog(ZvLogWarning, kTag, "learning: %u blocks written again from the journal", restored);
  for (uint32_t i = 0; i < m_nStaged; ++i) m_pStaged[i].m_bJournaled = true;
  WriteInPlace();
  if (m_nStaged || (restored && m_pStream->Sync() != QS_Success)) {
    // The journal keeps them. One of the first layout is not appended to: the area waits
    // for an open that writes them.
    if (first) m_nStatus = QS_WriteError;
    return;
  }
  m_Journal->Drop(m_Path.c_str());
}

// The journal as builds before this one wrote it ("QELLRNJ1": area position, block length
// and inode in the header; records of sequence, offset, length with the flush's last mark,
// block, CRC-32), read once so that a crash under such a build loses nothing; the next
// save writes the current layout.
QJournal::Replayed QLrnMgr::ReplayFirstLayout(const std::function<void(const uint8_t *)> &stage) {
  FILE *f = QELOpenFileA(QJournal::PathOf(m_Path.c_str()).c_str(), QFileRead);
  if (!f) return QJournal::kNoJournal;
  std::vector<uint8_t> buf(std::min(QELGetFileSize(f), kJournalMax));
  uint32_t got = 0;
  const QELStatus read = buf.empty() ? QS_Success : QELReadFile2(f, buf.data(), uint32_t(buf.size()), &got);
  QELCloseFile(f);
  if (read != QS_Success) return QJournal::kUnread;
  struct stat info;
  const QByteReader r(buf.data(), got);
  const uint8_t *head = nullptr;
  uint32_t pos = 0, len = 0, crc = 0;
  if (!r.Bytes(0, 28, &head) || std::memcmp(head, "QELLRNJ1", 8) != 0 || !r.U32(8, &pos) || !r.U32(12, &len) ||
      !r.U32(24, &crc) || crc != QIdxCrc(0, head, 24) || pos != GetStart() || len != m_nBlockLen ||
      stat(m_Path.c_str(), &info) != 0 || Get64(head + 16) != uint64_t(info.st_ino))
    return QJournal::kForeign;
  // Offset and block of each record of whole flushes, moved together to the payload's form.
  const uint32_t one = 16u + m_nBlockLen + 4u;
  std::vector<uint8_t> flush;
  QByteReader rec;
  for (uint32_t at = 28, seq = 1; r.Sub(at, one, &rec); at += one, ++seq) {
    const uint8_t *p = rec.Data();
    const uint32_t mark = Get32(p + 12);
    if (std::memcmp(p, "LRNR", 4) != 0 || Get32(p + 4) != seq || (mark & 0x7FFFFFFFu) != m_nBlockLen ||
        Get32(p + 16 + m_nBlockLen) != QIdxCrc(0, p + 4, 12 + m_nBlockLen))
      break;
    flush.insert(flush.end(), p + 8, p + 12);
    flush.insert(flush.end(), p + 16, p + 16 + m_nBlockLen);
    if (!(mark & 0x80000000u)) continue;
    for (size_t i = 0; i < flush.size(); i += 4u + m_nBlockLen) stage(flush.data() + i);
    flush.clear();
  }
  return QJournal::kOurs;
}

uint32_t QLrnMgr::GetWordId(uint32_t id) {
  if (id == 0x1449416) return 0x19D96B0;
  if (id >= 0x14493E0 && id <= 0x144941F) return id - 64;
  if (id >= 0x19D96C0 && id <= 0x19D96EF) return id - 64;
  if (id >= 0x19D96F0 && id <= 0x19D96FF) return id - 63;
  return id;
}

QELStatus QLrnMgr::Load(uint8_t kind) {
  if (m_nStatus != QS_Success) return static_cast<QELStatus>(m_nStatus);
  if (kind < m_nLow) return QS_Failed;
  uint32_t off;
  QELStatus st = BlockOffset(kind, &off);
  if (st) return st;
  if (off == m_nBlockOff) return QS_Success;
  m_nBlockOff = 0;
  if (int i = FindStaged(off); i >= 0) {
    std::memcpy(m_pBlock, m_pStaged[i].m_pImage, m_nBlockLen);  // newer than the file
  } else {
    st = Seek(static_cast<int>(off), 0);
    if (st == QS_Success) st = Read(m_pBlock, m_nBlockLen);
    if (st != QS_Success) return st;
  }
  m_nBlockOff = off;
  if (Slot(0) == 0 && SlotCount() > 1 && Slot(1) != 0) {
    // A list whose head was lost: keep the rest findable.
    SetSlot(0, 1);
    MakeVector();
    Save();
  }
  return QS_Success;
}

int QLrnMgr::DelLearn(uint32_t id) {
  uint32_t bit = 1u << ((id >> 4) & 31);
  for (uint32_t g = 0; g < m_nMasks; ++g) {
    uint32_t m = Mask(g);
    if (m == 0) return g == 0 ? 0 : static_cast<int>(g - 1);
    if (!(m & bit)) continue;
    for (uint32_t s = g * m_nPerGroup; s < (g + 1) * m_nPerGroup; ++s) {
      uint32_t v = Slot(s);
      if (v == 0) return static_cast<int>(g);
      if (v == id) {
        Shift(s);
        return static_cast<int>(g);
      }
    }
  }
  return m_nMasks - 1;
}

void QLrnMgr::MakeVector() {
  for (uint32_t g = 0; g < m_nMasks; ++g) {
    uint32_t m = 0;
    for (uint32_t s = g * m_nPerGroup; s < (g + 1) * m_nPerGroup; ++s) {
      uint32_t v = Slot(s);
      if (v) m |= 1u << ((v >> 4) & 31);
    }
    Set32(m_pBlock + 4u * g, m);
  }
}

QELStatus QLrnMgr::Save() {
  QELStatus st = Stage();
  return st ? st : Flush();
}

// The pairs' blocks are staged one by one and flushed together (one journal sync).
QELStatus QLrnMgr::Learn(const QLrnInf *request) {
  if (!request) return QS_BadArgument;
  uint32_t n = SlotCount();
  for (uint8_t i = 0; i < request->m_nCount && i < QLRN_MAX_PAIRS; ++i) {
    QELStatus st = Load(request->m_aKind[i]);
    if (st) {
      Flush();  // earlier pairs stay learned
      return st;
    }
    uint32_t id = GetWordId(request->m_aWordId[i]);
    int g = DelLearn(id);
    if (Slot(n - 1) != 0) {
      Shift(0);  // the oldest goes
      SetSlot(n - 1, id);
    } else {
      uint32_t s = (g >= 1 && g < m_nMasks) ? uint32_t(g) * m_nPerGroup : 0;
      while (s < n && Slot(s) != 0) ++s;
      if (s == n) {  // a damaged list: the newest still goes last
        Shift(0);
        s = n - 1;
      }
      SetSlot(s, id);
    }
    MakeVector();
    if ((st = Stage()) != QS_Success) {
      Flush();
      return st;
    }
  }
  return Flush();
}

namespace {

// A word's 1-based position in a block (mask words, then the groups of ids), 0 when absent.
uint32_t PriorityIn(const uint8_t *block, uint16_t masks, uint16_t perGroup, uint32_t want) {
  const uint32_t bit = 1u << ((want >> 4) & 31);
  uint32_t pos = 1;
  for (uint32_t g = 0; g < masks; ++g) {
    const uint32_t m = Get32(block + 4u * g);
    if (m == 0) break;
    if (!(m & bit)) {
      pos += perGroup;
      continue;
    }
    for (uint32_t s = g * perGroup; s < (g + 1u) * perGroup; ++s, ++pos) {
      const uint32_t v = Get32(block + 4u * masks + 4u * s);
      if (v == 0) return 0;
      if (v == want) return pos;
    }
  }
  return 0;
}

}  // namespace

uint32_t QLrnMgr::Priority(uint8_t kind, uint32_t id) {
  if (!kind || !id || Load(kind) != QS_Success) return 0;
  return PriorityIn(m_pBlock, m_nMasks, m_nPerGroup, GetWordId(id));
}

namespace {

// Blocks and staged images change only with a new generation, unique over the managers.
std::atomic<uint64_t> gLrnGeneration{0};

// The file block a thread read last, kept while its manager's generation stands.
struct PeekedBlock {
  uint64_t generation = 0;
  uint32_t offset = 0;
  std::vector<uint8_t> bytes;
};
thread_local PeekedBlock tPeeked;

}  // namespace

void QLrnMgr::NewGeneration() { m_nGeneration = ++gLrnGeneration; }

bool QLrnMgr::PeekPriority(uint8_t kind, uint32_t id, uint32_t *priority) const {
  *priority = 0;
  uint32_t off;
  if (!kind || !id || m_nStatus != QS_Success || kind < m_nLow || BlockOffset(kind, &off)) return true;
  const uint8_t *b;
  if (off == m_nBlockOff) {
    b = m_pBlock;
  } else if (int i = FindStaged(off); i >= 0) {
    b = m_pStaged[i].m_pImage;
  } else if (tPeeked.generation == m_nGeneration && tPeeked.offset == off) {
    b = tPeeked.bytes.data();
  } else {
    tPeeked.generation = 0;
    if (tPeeked.bytes.size() < m_nBlockLen) tPeeked.bytes.resize(m_nBlockLen);
    if (ReadAt(off, tPeeked.bytes.data(), m_nBlockLen) != QS_Success) return false;
    tPeeked.generation = m_nGeneration;
    tPeeked.offset = off;
    b = tPeeked.bytes.data();
  }
  // A list whose head was lost is mended by Load.
  if (Get32(b + 4u * m_nMasks) == 0 && SlotCount() > 1 && Get32(b + 4u * m_nMasks + 4u) != 0) return false;
  *priority = PriorityIn(b, m_nMasks, m_nPerGroup, GetWordId(id));
  return true;
}

uint32_t QLrnMgr::Priority(const QLrnInf *request) {
  if (!request || !request->m_nCount) return 0;
  uint32_t p = Priority(request->m_aKind[0], request->m_aWordId[0]) * 65536u;
  for (uint8_t i = 1; i < request->m_nCount && i < QLRN_MAX_PAIRS; ++i)
    p += Priority(request->m_aKind[i], request->m_aWordId[i]);
  return p;
}

QELStatus QLrnMgr::Erase(const QLrnInf *request) {
  if (!request) return QS_BadArgument;
  for (uint8_t i = 0; i < request->m_nCount && i < QLRN_MAX_PAIRS; ++i) {
    QELStatus st = Load(request->m_aKind[i]);
    if (st == QS_Success) {
      DelLearn(GetWordId(request->m_aWordId[i]));
      MakeVector();
      st = Stage();
    }
    if (st) {
      Flush();
      return st;
    }
  }
  return Flush();
}

QELStatus QLrnMgr::ClearAll() {
  if (m_nStatus != QS_Success) return static_cast<QELStatus>(m_nStatus);
  uint32_t prev = 0;
  for (uint32_t k = m_nLow; k <= m_nHigh; ++k) {
    uint32_t off;
    QELStatus st = BlockOffset(static_cast<uint8_t>(k), &off);
    if (st) return st;
    if (off == prev) continue;
    prev = off;
    std::memset(m_pBlock, 0, m_nBlockLen);
    m_nBlockOff = off;
    if ((st = Stage()) != QS_Success) {
      m_nBlockOff = 0;
      Flush();
      return st;
    }
  }
  return Flush();
}

// ---- QStaticData

QStaticData::QStaticData(QFStream &stream, int mode, uint32_t start, int32_t size)
    : QBufferingObject(stream, mode, start, size) {
  if (m_nStatus != QS_Success) return;
  uint8_t image[QDIC_FIXINDEX_SIZE];
  QDFixIndex *table = new (std::nothrow) QDFixIndex;
  if (!table) {
    m_nStatus = QS_NoMemory;
    return;
  }
  QELStatus st = Seek(0, 0);
  if (st == QS_Success) st = Read(image, sizeof image);
  if (st == QS_Success) st = table->SetFixIndex(image, sizeof image);
  if (st == QS_Success) st = table->Check(static_cast<uint32_t>(size > 0 ? size : 0));
  if (st != QS_Success) {
    delete table;
    m_nStatus = static_cast<uint32_t>(st);
    return;
  }
  m_pTable = table;
}

QStaticData::~QStaticData() { delete m_pTable; }

QELStatus QStaticData::GetDataInfo(int area, uint32_t *position, uint32_t *size) {
  if (position) *position = 0;
  if (size) *size = 0;
  if (!m_pTable) return QS_Failed;
  uint32_t off, len;
  QELStatus st = m_pTable->GetArea(area, &off, &len);
  if (st) return st;
  if ((st = Seek(static_cast<int>(off), 0)) != QS_Success) return st;
  if (position) *position = GetStart() + off;
  if (size) *size = len;
  return QS_Success;
}

uint32_t QStaticData::GetFilePos(int area) const {
  uint32_t off = 0;
  if (!m_pTable || m_pTable->GetArea(area, &off, nullptr)) return 0;
  return GetStart() + off;
}

uint32_t QStaticData::GetDataSize(int area) const {
  uint32_t len = 0;
  if (!m_pTable || m_pTable->GetArea(area, nullptr, &len)) return 0;
  return len;
}

QELStatus QStaticData::GetData(int area, void *buffer, uint32_t length) {
  if (!m_pTable) return QS_Failed;
  uint32_t off, len;
  QELStatus st = m_pTable->GetArea(area, &off, &len);
  if (st) return st;
  if (length < len) return QS_BufferTooSmall;
  if (!buffer) return QS_BadArgument;
  if ((st = Seek(static_cast<int>(off), 0)) != QS_Success) return st;
  return len ? Read(buffer, static_cast<int>(len)) : QS_Success;
}
