// Learning journal beside a file written whole.
#include "qeljournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ZvDurable.h"
#include "ZvLog.h"

#include "qelfile.h"
#include "qelreader.h"
#include "qelsavefile.h"
#include "qelseqlog.h"
#include "qelstr.h"

namespace {

constexpr uint32_t kJnlHead = 28;
constexpr uint32_t kJnlGroupEnd = 0x80000000u;  // sequence bit: the last record of one save
constexpr uint64_t kWholeFile = uint64_t{1} << 63;  // a file's length as its name's first half
constexpr const char *kTag = "QEL";

}  // namespace

std::string QJournal::PathOf(const char *path) { return std::string(path) + ".learning"; }

void QJournal::FileId(const char *path, uint64_t id[2], uint64_t now[2]) const {
  id[0] = id[1] = now[0] = now[1] = 0;
  struct stat st;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return;
  }
  now[0] = static_cast<uint64_t>(st.st_ino);
  now[1] = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  if (m_Kind.inPlace) {
    close(fd);
    id[0] = now[0];
    id[1] = m_Kind.tag;
    return;
  }
  // A file written whole is named by what it holds.
  uint8_t chunk[65536];
  uint64_t length = 0;
  uint32_t crc = 0;
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      now[0] = now[1] = 0;
      return;
    }
    if (n == 0) break;
    crc = QIdxCrc(crc, chunk, static_cast<size_t>(n));
    length += static_cast<uint64_t>(n);
  }
  close(fd);
  id[0] = kWholeFile | length;
  id[1] = crc;
}

void QJournal::Follow(const char *path) {
  FileId(path, m_nFileId, m_nStat);
  m_nRecords = m_nEnd = 0;
  m_bNeedsWhole = false;
}

void QJournal::Drop(const char *path) {
  QELDeleteFileA(PathOf(path).c_str());
  Follow(path);
}

bool QJournal::StillFollows(const char *path) const {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  const uint64_t time =
      static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  return m_nStat[0] != 0 && static_cast<uint64_t>(st.st_ino) == m_nStat[0] && time == m_nStat[1];
}

void QJournal::KeepDamaged(const std::string &journal, const char *why) {
  const std::string copy = ZvKeepDamaged(journal);
  if (copy.empty())
    ZvLog(ZvLogError, kTag, "learning journal %s is damaged (%s) and cannot be moved aside", journal.c_str(), why);
  else
    ZvLog(ZvLogError, kTag, "learning journal %s is damaged (%s); kept as %s", journal.c_str(), why, copy.c_str());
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
                                    const std::function<void(const uint8_t *)> &apply, bool anyFile) {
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
  if (!r.Bytes(0, kJnlHead, &head)) {
    // A first save cut short by a crash: nothing in it was acknowledged.
    QDeletePtr(buf);
    ZvLog(ZvLogInfo, kTag, "learning journal %s holds no whole header (%u bytes): a save cut short", journal.c_str(),
          got);
    return kForeign;
  }
  static const char kNone[8] = {};
  const bool current = std::memcmp(head, m_Kind.magic, 8) == 0;
  const bool old = !current && std::memcmp(m_Kind.oldMagic, kNone, 8) != 0 && std::memcmp(head, m_Kind.oldMagic, 8) == 0;
  if ((!current && !old) || Get32(head + 24) != QIdxCrc(0, head, 24)) {
    QDeletePtr(buf);
    KeepDamaged(journal, "header");
    return kDamaged;
  }
  if (old && m_Kind.inPlace) {
    QDeletePtr(buf);
    return kForeign;  // its owner reads that layout
  }
  const uint64_t *name = current ? m_nFileId : m_nStat;
  const bool ours = anyFile || (name[0] != 0 && Get64(head + 8) == name[0] && Get64(head + 16) == name[1]);
  if (!ours) {
    QDeletePtr(buf);
    return kForeign;
  }
  // Each whole save's records, but those whose checksum fails; past the last whole save, a
  // save torn by a crash.
  uint32_t group = kJnlHead, damaged = 0;
  std::vector<bool> bad;
  QByteReader rec;
  for (uint32_t at = kJnlHead, seq = 1; r.Sub(at, one, &rec); at += one, ++seq) {
    const uint8_t *p = rec.Data();
    const uint32_t number = Get32(p + 4);
    const bool whole = std::memcmp(p, m_Kind.record, 4) == 0 && (number & ~kJnlGroupEnd) == seq &&
                       Get32(p + 8 + m_Kind.payload) == QIdxCrc(0, p + 4, 4 + m_Kind.payload);
    bad.push_back(!whole);
    if (!whole || !(number & kJnlGroupEnd)) continue;
    for (; group <= at; group += one) {
      if (bad[(group - kJnlHead) / one])
        ++damaged;
      else
        apply(buf + group + 8);
    }
    m_nRecords = seq;
    m_nEnd = group;
  }
  QDeletePtr(buf);
  // A journal of the earlier layout is not appended to: the next save writes the file whole
  // and starts one that names the file by its contents.
  if (old) m_bNeedsWhole = true;
  if (damaged) {
    ZvLog(ZvLogError, kTag, "learning journal %s: %u damaged records dropped, the other %u kept", journal.c_str(),
          damaged, m_nRecords - damaged);
    if (!m_Kind.inPlace) {
      // The file is written whole next: no new record may follow the damaged ones.
      KeepDamaged(journal, "records");
      m_nRecords = m_nEnd = 0;
      m_bNeedsWhole = true;
    }
  }
  return kOurs;
}
