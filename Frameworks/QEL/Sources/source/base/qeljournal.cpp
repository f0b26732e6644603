// Learning journal beside a file written whole.
#include "qeljournal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "qelfile.h"
#include "qelreader.h"
#include "qelsavefile.h"
#include "qelseqlog.h"
#include "qelstr.h"

namespace {

constexpr uint32_t kJnlHead = 28;
constexpr uint32_t kJnlGroupEnd = 0x80000000u;  // sequence bit: the last record of one save

}  // namespace

std::string QJournal::PathOf(const char *path) { return std::string(path) + ".learning"; }

void QJournal::FileId(const char *path, uint64_t id[2]) const {
  struct stat st;
  if (stat(path, &st) != 0) {
    id[0] = id[1] = 0;
    return;
  }
  id[0] = static_cast<uint64_t>(st.st_ino);
  id[1] = m_Kind.inPlace ? m_Kind.tag
                         : static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                               static_cast<uint64_t>(st.st_mtim.tv_nsec);
}

void QJournal::Follow(const char *path) {
  FileId(path, m_nFileId);
  m_nRecords = m_nEnd = 0;
}

void QJournal::Drop(const char *path) {
  QELDeleteFileA(PathOf(path).c_str());
  Follow(path);
}

bool QJournal::StillFollows(const char *path) const {
  uint64_t now[2];
  FileId(path, now);
  return now[0] == m_nFileId[0] && now[1] == m_nFileId[1];
}

int QJournal::Append(const char *path, const uint8_t *payloads, uint32_t count) {
  const std::string journal = PathOf(path);
  const uint32_t one = 8 + m_Kind.payload + 4;
  const bool begin = m_nEnd == 0;
  const uint32_t at = begin ? 0 : m_nEnd;
  const uint32_t size = (begin ? kJnlHead : 0) + count * one;
  auto *buf = static_cast<uint8_t *>(QNewPtr(size));
  if (!buf) return QS_NoMemory;
  uint8_t *p = buf;
  if (begin) {
    std::memcpy(p, m_Kind.magic, 8);
    Set64(p + 8, m_nFileId[0]);
    Set64(p + 16, m_nFileId[1]);
    Set32(p + 24, QIdxCrc(0, p, 24));
    p += kJnlHead;
  }
  for (uint32_t i = 0; i < count; ++i, p += one) {
    std::memcpy(p, m_Kind.record, 4);
    Set32(p + 4, (m_nRecords + i + 1) | (i + 1 == count ? kJnlGroupEnd : 0));
    std::memcpy(p + 8, payloads + size_t{i} * m_Kind.payload, m_Kind.payload);
    Set32(p + 8 + m_Kind.payload, QIdxCrc(0, p + 4, 4 + m_Kind.payload));
  }
  FILE *f = QELOpenFileA(journal.c_str(), begin ? QFileCreate : QFileUpdate);
  int st = f ? QS_Success : QS_CannotOpen;
  if (st == QS_Success) st = QELSeekFile(f, static_cast<int32_t>(at), 0);
  if (st == QS_Success) st = QELWriteFile(f, buf, size);
  // Whatever a failed save left past its records goes with it.
  if (st == QS_Success) st = QELTruncateFile(f, at + size);
  if (st == QS_Success) st = QELSyncFile(f) == QS_Success ? QS_Success : QS_WriteError;
  if (f) QELCloseFile(f);
  // The folder must name a new journal before a record in it may count.
  if (st == QS_Success && begin) st = QSyncFolderOf(journal.c_str());
  QDeletePtr(buf);
  if (st != QS_Success) return st == QS_Failed ? QS_WriteError : st;
  m_nRecords += count;
  m_nEnd = at + size;
  return QS_Success;
}

QJournal::Replayed QJournal::Replay(const char *path, uint32_t maxRecords,
                                    const std::function<void(const uint8_t *)> &apply) {
  Follow(path);
  const std::string journal = PathOf(path);
  FILE *f = QELOpenFileA(journal.c_str(), QFileRead);
  if (!f) return kNoJournal;
  const uint32_t one = 8 + m_Kind.payload + 4;
  const uint32_t size = std::min(QELGetFileSize(f), kJnlHead + maxRecords * one);
  auto *buf = size ? static_cast<uint8_t *>(QNewPtr(size)) : nullptr;
  uint32_t got = 0;
  const bool read = buf && QELReadFile2(f, buf, size, &got) == QS_Success;
  QELCloseFile(f);
  if (size && !read) {
    QDeletePtr(buf);
    return kUnread;
  }
  const QByteReader r(buf, got);
  const uint8_t *head = nullptr;
  uint32_t id[4] = {}, crc = 0;
  const bool ours = m_nFileId[0] != 0 && r.Bytes(0, kJnlHead, &head) && std::memcmp(head, m_Kind.magic, 8) == 0 &&
                    r.U32(8, &id[0]) && r.U32(12, &id[1]) && r.U32(16, &id[2]) && r.U32(20, &id[3]) &&
                    r.U32(24, &crc) && crc == QIdxCrc(0, head, 24) && (uint64_t{id[0]} << 32 | id[1]) == m_nFileId[0] &&
                    (uint64_t{id[2]} << 32 | id[3]) == m_nFileId[1];
  if (ours) {
    uint32_t group = kJnlHead, seq = 1;
    QByteReader rec;
    for (uint32_t at = kJnlHead; r.Sub(at, one, &rec); at += one, ++seq) {
      const uint8_t *p = rec.Data();
      const uint32_t number = Get32(p + 4);
      if (std::memcmp(p, m_Kind.record, 4) != 0 || (number & ~kJnlGroupEnd) != seq ||
          Get32(p + 8 + m_Kind.payload) != QIdxCrc(0, p + 4, 4 + m_Kind.payload))
        break;  // cut short: never acknowledged
      if (!(number & kJnlGroupEnd)) continue;
      for (; group <= at; group += one) apply(buf + group + 8);
      m_nRecords = seq;
      m_nEnd = group;
    }
  }
  QDeletePtr(buf);
  return ours ? kOurs : kForeign;
}
