// Engine file access: file functions, QFStream, QBufferingObject.
#include "qelfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ZvLog.h"
#include "qelcode.h"
#include "qelfault.h"
#include "qelmstream.h"
#include "qelsavefile.h"

namespace {

const char kTag[] = "qelfile";

// Counts units up to the terminator but looks at no more than max of them. A result equal to max
// means that no terminator was found within that range.
size_t LenW(const QELUniChar *s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

// UTF-16 path (host order, zero-terminated) to UTF-8 in out (QFilePathMax + 1 bytes). False
// when the path has more than QFilePathMax units or its UTF-8 form more than QFilePathMax
// bytes.
bool PathToUtf8(const QELUniChar *path, char *out) {
  // Scanning one unit past the limit is enough to tell a path of exactly QFilePathMax units from a
  // longer one, without walking the rest of a long string.
  size_t units = LenW(path, QFilePathMax + 1);
  if (units > QFilePathMax) return false;
  int16_t n = WcsToUtf(path, static_cast<int16_t>(units), reinterpret_cast<uint8_t *>(out),
                       QFilePathMax + 1);
  // A result of 0 counts as a failed conversion unless the path itself was empty. The upper bound
  // keeps out[n] inside the buffer, whose last byte is reserved for the terminator.
  if (n < 0 || n > QFilePathMax || (n == 0 && units > 0)) return false;
  out[n] = 0;
  return true;
}

// Converted path on the stack; ok() is false for a null or over-long path.
class Utf8Path {
 public:
  explicit Utf8Path(const QELUniChar *path) : m_bOk(path != nullptr && PathToUtf8(path, m_aBuf)) {}
  bool ok() const { return m_bOk; }
  // The pointer leads into this object, so the Utf8Path must live until the call that uses the
  // path has returned. After a failed conversion the buffer may hold anything, hence the null.
  const char *get() const { return m_bOk ? m_aBuf : nullptr; }

 private:
  char m_aBuf[QFilePathMax + 1];
  bool m_bOk;
};

// Pass err as 0 only for an injected fault; the log then says so instead of naming a system error.
// Callers pick up errno before further calls can change it.
void LogFailure(const char *what, int err) {
  ZvLog(ZvLogWarning, kTag, "%s failed: %s", what, err != 0 ? std::strerror(err) : "injected");
}

}  // namespace

// ---- File functions

FILE *QELOpenFileA(const char *path, short mode) {
  if (path == nullptr) return nullptr;
  int flags;
  const char *fmode;
  switch (mode) {
    case QFileRead: flags = O_RDONLY; fmode = "rb"; break;
    case QFileUpdate: flags = O_RDWR; fmode = "r+b"; break;
    case QFileCreate:
    // The truncation comes from O_TRUNC in open(): fdopen() does not truncate for "w+b", it only
    // needs a mode that fits the descriptor's access. QFileUpdate has no O_CREAT and so fails on a
    // missing file.
    case QFileCreate2: flags = O_RDWR | O_CREAT | O_TRUNC; fmode = "w+b"; break;
    default: return nullptr;
  }
  int fd;
  do {
    // open() is used rather than fopen() to set close-on-exec atomically and to give a new file
    // access for its owner alone. A signal may interrupt the call, which is then simply repeated.
    fd = ::open(path, flags | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ZvLog(ZvLogDebug, kTag, "cannot open %s: %s", path, std::strerror(errno));
    return nullptr;
  }
  struct stat st;
  // The system lets a directory be opened for reading and would fail only at the first read, so it
  // is turned away here, while the caller can still be told that the open failed.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  FILE *file = ::fdopen(fd, fmode);
  // fdopen() takes over the descriptor only when it succeeds; after a failure it is still ours to
  // close.
  if (file == nullptr) ::close(fd);
  return file;
}

FILE *QELOpenFileW(const QELUniChar *path, short mode) {
  Utf8Path utf(path);
  return utf.ok() ? QELOpenFileA(utf.get(), mode) : nullptr;
}

QELStatus QELCloseFile(FILE *file) {
  if (file == nullptr) return QS_BadArgument;
  // The fault is asked for first but the stream is closed regardless, so an injected failure leaks
  // no descriptor. Whatever the result, the handle must not be used again.
  bool fault = QFaultHit(QFaultClose);
  int rc = std::fclose(file);
  int err = errno;
  if (rc != 0 || fault) {
    LogFailure("close", rc != 0 ? err : 0);
    return QS_Failed;
  }
  return QS_Success;
}

QELStatus QELSeekFile(FILE *file, int32_t offset, short whence) {
  if (file == nullptr) return QS_BadArgument;
  int how;
  switch (whence) {
    case 0: how = SEEK_SET; break;
    case 1: how = SEEK_CUR; break;
    case 2: how = SEEK_END; break;
    default: return QS_Failed;
  }
  // The fault is counted only after the arguments have passed, so a refused call does not shift
  // the call numbers a test relies on.
  if (QFaultHit(QFaultSeek)) return QS_SeekError;
  // Dropping the read buffer makes the next read see what is on the file now, also when
  // another process changed it.
  std::fflush(file);
  if (::fseeko(file, static_cast<off_t>(offset), how) != 0) return QS_SeekError;
  return QS_Success;
}

uint32_t QELGetFilePos(FILE *file) {
  if (file == nullptr) return 0;
  off_t pos = ::ftello(file);
  if (pos < 0) return 0;
  // Positions beyond 32 bits are reported as UINT32_MAX instead of being cut to their low bits.
  // Since 0 also stands for an error, the result alone cannot tell a failure from the start of the
  // file.
  return pos > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(pos);
}

QELStatus QELSetFilePos(FILE *file, uint32_t position) {
  if (file == nullptr) return QS_BadArgument;
  if (QFaultHit(QFaultSeek)) return QS_SeekError;
  std::fflush(file);
  if (::fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return QS_SeekError;
  return QS_Success;
}

uint32_t QELGetFileSize(FILE *file) {
  if (file == nullptr) return 0;
  // Writes are flushed as they are made, so the file's own size is the stream's size.
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0 || st.st_size < 0) return 0;
  return st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX
                                                      : static_cast<uint32_t>(st.st_size);
}

// A short read is a success and only count shows it. With 10 bytes left, a request for 16 gives
// QS_Success and count 10; the next one reads nothing and gives QS_EndOfFile.
QELStatus QELReadFile2(FILE *file, void *buffer, uint32_t length, uint32_t *count) {
  if (count != nullptr) *count = 0;
  if (file == nullptr || (buffer == nullptr && length > 0)) return QS_BadArgument;
  if (length == 0) return QS_Success;
  if (QFaultHit(QFaultRead)) return QS_ReadError;
  size_t n = std::fread(buffer, 1, length, file);
  if (count != nullptr) *count = static_cast<uint32_t>(n);
  QELStatus status = QS_Success;
  if (n == 0) status = std::feof(file) ? QS_EndOfFile : QS_ReadError;
  // End of file is not sticky: the file may grow before the next read.
  if (n < length) std::clearerr(file);
  return status;
}

// With no count to return, a short read looks like a full one here. Callers that need to know must
// use QELReadFile2.
QELStatus QELReadFile(FILE *file, void *buffer, uint32_t length) {
  return QELReadFile2(file, buffer, length, nullptr);
}

// Writes through to the system before it returns, so that QELGetFileSize and the descriptor reads
// of QFStream::ReadAt see the new bytes. On failure count still tells how many bytes reached the
// file, which may be more than none.
QELStatus QELWriteFile2(FILE *file, const void *data, uint32_t length, uint32_t *count) {
  if (count != nullptr) *count = 0;
  if (file == nullptr || (data == nullptr && length > 0)) return QS_BadArgument;
  if (length == 0) return QS_Success;
  // Ends a read phase (the stream may not go from reading to writing without it) and drops
  // the read buffer.
  std::fflush(file);
  bool fault = QFaultHit(QFaultWrite);
  // A torn fault really writes the first half, rounded down: of 101 bytes, 50 reach the file. Any
  // other fault writes nothing. Both end in QS_WriteError below.
  size_t want = fault ? (QFaultTornWrite() ? length / 2 : 0) : length;
  // Taken after the flush and before the write, as the base from which a failed write measures its
  // progress.
  off_t before = ::ftello(file);
  size_t n = want > 0 ? std::fwrite(data, 1, want, file) : 0;
  int err = n < want ? errno : 0;
  bool flushed = std::fflush(file) == 0;
  if (!flushed) err = errno;
  size_t done = n;
  if (!flushed || n < want) {
    // stdio drops what it could not write (fwrite may count bytes it only buffered); the
    // position says what got through.
    off_t after = ::ftello(file);
    done = (before >= 0 && after >= before) ? static_cast<size_t>(after - before) : 0;
    // Never report more than fwrite accepted, whatever the position says.
    if (done > n) done = n;
  }
  if (count != nullptr) *count = static_cast<uint32_t>(done);
  if (fault || !flushed || n < length) {
    // Clears the error mark so that a later operation on the same stream is judged by its own
    // result.
    std::clearerr(file);
    LogFailure("write", fault ? 0 : err);
    return QS_WriteError;
  }
  return QS_Success;
}

QELStatus QELWriteFile(FILE *file, const void *data, uint32_t length) {
  return QELWriteFile2(file, data, length, nullptr);
}

// Hands buffered bytes to the system but does not force them to the disk; QELSyncFile does that.
// Both count as QFaultSync, so a test that numbers sync calls must include flushes.
QELStatus QELFlushFile(FILE *file) {
  if (file == nullptr) return QS_Failed;
  if (QFaultHit(QFaultSync)) return QS_Failed;
  if (std::fflush(file) != 0) {
    LogFailure("flush", errno);
    std::clearerr(file);
    return QS_Failed;
  }
  return QS_Success;
}

QELStatus QELSyncFile(FILE *file) {
  if (file == nullptr) return QS_Failed;
  if (QFaultHit(QFaultSync)) return QS_Failed;
  // The order matters: fsync() knows only what the system already has, so the stdio buffer must go
  // first. When the flush fails, fsync() is not tried and errno still belongs to the flush.
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) {
    LogFailure("sync", errno);
    std::clearerr(file);
    return QS_Failed;
  }
  return QS_Success;
}

// Sets the size to length, which cuts a longer file and extends a shorter one with zero bytes. The
// stream position is not moved, so after a cut it may lie beyond the new end; seek before writing
// on.
QELStatus QELTruncateFile(FILE *file, uint32_t length) {
  if (file == nullptr) return QS_CannotOpen;
  if (QFaultHit(QFaultTruncate)) return QS_WriteError;
  // The flush also drops buffered bytes that the truncation would make stale.
  if (std::fflush(file) != 0 || ::ftruncate(::fileno(file), static_cast<off_t>(length)) != 0) {
    LogFailure("truncate", errno);
    std::clearerr(file);
    return QS_WriteError;
  }
  return QS_Success;
}

// No range is ever locked: plausible arguments give QS_NotImplemented, others an error. Callers
// must not take exclusive access from this call.
QELStatus QELLockFile(FILE *file, int32_t offset, uint32_t length) {
  return (file != nullptr && offset != -1 && length != 0) ? QS_NotImplemented : QS_Failed;
}

QELStatus QELUnlockFile(FILE *file, int32_t offset, uint32_t length) {
  return (file != nullptr && offset != -1 && length != 0) ? QS_NotImplemented : QS_BadArgument;
}

QELStatus QELSetFileInfo(FILE *file, int32_t kind, const void *value) {
  return (file != nullptr && kind != 0 && value != nullptr) ? QS_NotImplemented
                                                            : QS_BadArgument;
}

uint32_t QELGetFileTimeA(const char *path) {
  if (path == nullptr) return 0;
  struct stat st;
  if (::stat(path, &st) != 0) return 0;
  // The time is cut to 32 bits and to whole seconds, so two changes within the same second look
  // alike. 0 is also the answer when the path cannot be examined.
  return static_cast<uint32_t>(st.st_mtime);
}

uint32_t QELGetFileTimeW(const QELUniChar *path) {
  Utf8Path utf(path);
  return utf.ok() ? QELGetFileTimeA(utf.get()) : 0;
}

// Compares instead of subtracting, because an unsigned difference turned into int can have the
// wrong sign: 0 against 3000000000 must give -1.
int QELCmpFileTime(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

QELFindHandle QELFindFirstFileA(const char *, char *, int) { return nullptr; }

QELFindHandle QELFindFirstFileW(const QELUniChar *, QELUniChar *, int) { return nullptr; }

QELStatus QELFindNextFileA(QELFindHandle handle, char *name, int capacity) {
  return (handle != nullptr && name != nullptr && capacity != 0) ? QS_NotImplemented
                                                                 : QS_BadArgument;
}

QELStatus QELFindNextFileW(QELFindHandle handle, QELUniChar *, int) {
  return handle != nullptr ? QS_NotImplemented : QS_BadArgument;
}

QELStatus QELFindClose(QELFindHandle handle) {
  return handle != nullptr ? QS_NotImplemented : QS_BadArgument;
}

QELStatus QELDeleteFileA(const char *path) {
  return (path != nullptr && ::unlink(path) == 0) ? QS_Success : QS_Failed;
}

QELStatus QELDeleteFileW(const QELUniChar *path) {
  Utf8Path utf(path);
  return utf.ok() ? QELDeleteFileA(utf.get()) : QS_Failed;
}

QELStatus QELRenameFileA(const char *from, const char *to) {
  return (from != nullptr && to != nullptr && std::rename(from, to) == 0) ? QS_Success
                                                                          : QS_Failed;
}

// Both paths are converted before anything is touched, so a bad target path leaves the source file
// as it was.
QELStatus QELRenameFileW(const QELUniChar *from, const QELUniChar *to) {
  Utf8Path a(from), b(to);
  return (a.ok() && b.ok()) ? QELRenameFileA(a.get(), b.get()) : QS_Failed;
}

// Copies into a temporary file beside the target and replaces the target only when every byte has
// been written. A failure during the copying therefore leaves an existing target untouched.
QELStatus QELCopyFileA(const char *from, const char *to) {
  if (from == nullptr || to == nullptr) return QS_CannotOpen;
  FILE *source = QELOpenFileA(from, QFileRead);
  if (source == nullptr) return QS_CannotOpen;
  size_t toLen = std::strlen(to);
  // Room for the 7 characters of the suffix and the terminator: for "a.db" that is 4 + 8 = 12
  // bytes.
  char *temp = static_cast<char *>(QNewPtr(toLen + 8));
  if (temp == nullptr) {
    QELCloseFile(source);
    return QS_NoMemory;
  }
  std::memcpy(temp, to, toLen);
  std::memcpy(temp + toLen, ".XXXXXX", 8);
  // mkostemp() overwrites the X characters in place, so from here on temp holds the real name,
  // needed for the replacement and for the cleanup. Being in the target's folder, it can be
  // renamed without crossing file systems.
  int fd = ::mkostemp(temp, O_CLOEXEC);
  FILE *copy = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (copy == nullptr) {
    if (fd >= 0) {
      ::close(fd);
      ::unlink(temp);
    }
    QDeletePtr(temp);
    QELCloseFile(source);
    return QS_CannotOpen;
  }

  QELStatus status = QS_Success;
  uint8_t buffer[1024];
  // The size is taken once, so bytes appended to the source during the copy are left out. If the
  // source shrinks instead, a read comes back empty with QS_EndOfFile and the copy fails. An empty
  // source skips the loop and still yields an empty target.
  uint32_t left = QELGetFileSize(source);
  while (left > 0 && status == QS_Success) {
    uint32_t part = left < sizeof buffer ? left : static_cast<uint32_t>(sizeof buffer);
    uint32_t got = 0;
    status = QELReadFile2(source, buffer, part, &got);
    if (status == QS_Success) status = QELWriteFile(copy, buffer, got);
    // Subtracts what was really read, not what was asked for, so a short read is made up by the
    // next round.
    left -= got;
  }
  QELCloseFile(source);
  if (status == QS_Success) {
    // Synced, renamed over the target, the folder synced.
    if (QSaveReplace(copy, temp, to) != QS_Success) {
      LogFailure("replace", errno);
      status = QS_WriteError;
    }
  } else {
    QELCloseFile(copy);
  }
  if (status != QS_Success) ::unlink(temp);
  QDeletePtr(temp);
  return status;
}

QELStatus QELCopyFileW(const QELUniChar *from, const QELUniChar *to) {
  Utf8Path a(from), b(to);
  return (a.ok() && b.ok()) ? QELCopyFileA(a.get(), b.get()) : QS_CannotOpen;
}

namespace {

// Puts name in the folder of path: everything up to the last '/' is kept and the rest replaced.
// For "a/b/c.txt" and "d", dir is 4 and the result is "a/b/d"; without a slash dir is 0 and the
// result is name alone.
template <typename Unit>
QELStatus MakePath(const Unit *path, size_t pathLen, const Unit *name, size_t nameLen, Unit *out,
                   int capacity) {
  size_t dir = 0;
  for (size_t i = 0; i < pathLen; ++i)
    if (path[i] == '/') dir = i + 1;
  // The terminator counts too: "a/b/d" needs a capacity of 4 + 1 + 1 = 6. If it does not fit, out
  // becomes an empty string rather than a cut path that could name another file.
  if (capacity <= 0 || dir + nameLen + 1 > static_cast<size_t>(capacity)) {
    if (capacity > 0) out[0] = 0;
    return QS_BufferTooSmall;
  }
  // memmove allows out to be the path buffer itself.
  std::memmove(out, path, dir * sizeof(Unit));
  std::memmove(out + dir, name, nameLen * sizeof(Unit));
  out[dir + nameLen] = 0;
  return QS_Success;
}

}  // namespace

QELStatus QELMakePathA(const char *path, const char *name, char *out, int capacity) {
  if (path == nullptr || name == nullptr || out == nullptr) return QS_BadArgument;
  return MakePath(path, std::strlen(path), name, std::strlen(name), out, capacity);
}

QELStatus QELMakePathW(const QELUniChar *path, const QELUniChar *name, QELUniChar *out,
                       int capacity) {
  if (path == nullptr || name == nullptr || out == nullptr) return QS_BadArgument;
  // No length limit applies here, so both strings must be terminated.
  return MakePath(path, LenW(path, SIZE_MAX), name, LenW(name, SIZE_MAX), out, capacity);
}

// ---- QFStream

QFStream::QFStream() : QCStatus(QS_Success) {}

QFStream::QFStream(const char *path, short mode) : QCStatus(QS_NotReady) { Open(path, mode); }

QFStream::QFStream(const QELUniChar *path, short mode) : QCStatus(QS_NotReady) {
  Open(path, mode);
}

QFStream::~QFStream() {
  if (m_pFile != nullptr) QELCloseFile(m_pFile);
  FreePaths();
}

// Nulls both pointers after the release, since they also serve as state: a path that is set means
// the stream can be reopened, and which of the two is set tells which form of Open was used.
void QFStream::FreePaths() {
  QDeletePtr(m_pPathA);
  QDeletePtr(m_pPathW);
  m_pPathA = nullptr;
  m_pPathW = nullptr;
}

QELStatus QFStream::Open(const char *path, short mode) {
  if (path == nullptr) return Finish(QS_Failed);
  size_t len = ::strnlen(path, QFilePathMax + 1);
  // Arguments are checked before the old file is closed, so a null or over-long path leaves a
  // stream that was open with its file. Past this point the old file is gone even if the new open
  // fails.
  if (len > QFilePathMax) return Finish(QS_BadArgument);
  if (m_pFile != nullptr) QELCloseFile(m_pFile);
  m_pFile = nullptr;
  m_nFd = -1;
  FreePaths();
  m_nFileTime = 0;
  m_nSavedPos = 0;
  // Allocated before the file is opened: in a create mode the open truncates, and running out of
  // memory afterwards would have emptied a file for nothing.
  char *copy = static_cast<char *>(QNewPtr(QFilePathMax + 1));
  if (copy == nullptr) return Finish(QS_NoMemory);
  std::memcpy(copy, path, len);
  m_pFile = QELOpenFileA(path, mode);
  m_nFd = m_pFile != nullptr ? ::fileno(m_pFile) : -1;
  if (m_pFile == nullptr) {
    QDeletePtr(copy);
    return Finish(QS_CannotOpen);
  }
  // The path and mode are kept only after a successful open, so ReOpen works from values that have
  // opened a file before.
  m_pPathA = copy;
  m_nMode = mode;
  return Finish(QS_Success);
}

// Works like the narrow form but keeps the path in UTF-16, so that GetPath and CmpPath of the same
// width can answer. The UTF-8 form is needed only for the open itself.
QELStatus QFStream::Open(const QELUniChar *path, short mode) {
  if (path == nullptr) return Finish(QS_Failed);
  Utf8Path utf(path);
  if (!utf.ok()) return Finish(QS_BadArgument);
  size_t len = LenW(path, QFilePathMax);
  if (m_pFile != nullptr) QELCloseFile(m_pFile);
  m_pFile = nullptr;
  m_nFd = -1;
  FreePaths();
  m_nFileTime = 0;
  m_nSavedPos = 0;
  QELUniChar *copy = static_cast<QELUniChar *>(QNewPtr((QFilePathMax + 1) * sizeof(QELUniChar)));
  if (copy == nullptr) return Finish(QS_NoMemory);
  std::memcpy(copy, path, len * sizeof(QELUniChar));
  m_pFile = QELOpenFileA(utf.get(), mode);
  m_nFd = m_pFile != nullptr ? ::fileno(m_pFile) : -1;
  if (m_pFile == nullptr) {
    QDeletePtr(copy);
    return Finish(QS_CannotOpen);
  }
  m_pPathW = copy;
  m_nMode = mode;
  return Finish(QS_Success);
}

QELStatus QFStream::Close() {
  if (m_pFile == nullptr) {
    // A temporarily closed stream (or one whose reopening failed) ends here for good.
    if (m_pPathA == nullptr && m_pPathW == nullptr) return QS_Failed;
    FreePaths();
    m_nFileTime = 0;
    return Finish(QS_Success);
  }
  // The stream is reset even when the close fails, because the handle is released in either case;
  // the failure shows in the result alone.
  QELStatus status = QELCloseFile(m_pFile);
  m_pFile = nullptr;
  m_nFd = -1;
  FreePaths();
  m_nFileTime = 0;
  return Finish(status == QS_Success ? QS_Success : QS_Failed);
}

QELStatus QFStream::GetPath(char *buffer, int capacity) const {
  // Only a stream opened by a narrow path has one to give; after an open by a wide path this
  // fails, and the wide form answers instead.
  if (m_pPathA == nullptr) return QS_Failed;
  if (buffer == nullptr) return QS_BadArgument;
  size_t len = std::strlen(m_pPathA);
  if (capacity <= 0 || len + 1 > static_cast<size_t>(capacity)) return QS_BufferTooSmall;
  std::memcpy(buffer, m_pPathA, len + 1);
  return QS_Success;
}

QELStatus QFStream::GetPath(QELUniChar *buffer, int capacity) const {
  if (m_pPathW == nullptr) return QS_Failed;
  if (buffer == nullptr) return QS_BadArgument;
  size_t len = LenW(m_pPathW, QFilePathMax);
  if (capacity <= 0 || len + 1 > static_cast<size_t>(capacity)) return QS_BufferTooSmall;
  std::memcpy(buffer, m_pPathW, (len + 1) * sizeof(QELUniChar));
  return QS_Success;
}

// Returns 1 for equal, unlike strcmp. The text is compared as it stands, so two spellings of the
// same file do not match, nor does a path of the other width.
int QFStream::CmpPath(const char *path) const {
  return (path != nullptr && m_pPathA != nullptr && std::strcmp(path, m_pPathA) == 0) ? 1 : 0;
}

int QFStream::CmpPath(const QELUniChar *path) const {
  if (path == nullptr || m_pPathW == nullptr) return 0;
  size_t i = 0;
  for (; m_pPathW[i] != 0; ++i)
    if (path[i] != m_pPathW[i]) return 0;
  // The loop ends with the stored path; path must end there too, otherwise it is merely a longer
  // string with the same beginning.
  return path[i] == 0 ? 1 : 0;
}

// Operations that need the file call this first, so a stream closed by TempClose comes back by
// itself at its old position. A stream closed by Close has no file to return to and gives
// QS_CannotOpen.
QELStatus QFStream::Prepare() {
  if (m_pFile == nullptr && m_nStatus == QS_TempClosed) {
    QELStatus status = ReOpen();
    if (status != QS_Success) return status;
  }
  return m_pFile != nullptr ? QS_Success : QS_CannotOpen;
}

QELStatus QFStream::Seek(int32_t offset, short whence) {
  QELStatus status = Prepare();
  if (status != QS_Success) return Finish(status);
  return Finish(QELSeekFile(m_pFile, offset, whence));
}

QELStatus QFStream::SetFilePos(uint32_t position) {
  QELStatus status = Prepare();
  if (status != QS_Success) return Finish(status);
  return Finish(QELSetFilePos(m_pFile, position));
}

uint32_t QFStream::GetFilePos() {
  if (Prepare() != QS_Success) return 0;
  return QELGetFilePos(m_pFile);
}

// The meaning of a short read depends on count. With it, the caller gets QS_Success and the number
// of bytes; without it, anything less than length bytes becomes QS_EndOfFile.
QELStatus QFStream::Read(void *buffer, uint32_t length, uint32_t *count) {
  if (count != nullptr) *count = 0;
  QELStatus status = Prepare();
  if (status != QS_Success) return Finish(status);
  uint32_t got = 0;
  status = QELReadFile2(m_pFile, buffer, length, &got);
  if (count != nullptr)
    *count = got;
  else if (status == QS_Success && got < length)
    status = QS_EndOfFile;  // the caller asked for exactly length bytes
  return Finish(status);
}

// Reads by descriptor at an absolute position, so neither the stream's position nor its recorded
// status changes. It cannot reopen a temporarily closed stream, as Read does, and answers
// QS_CannotOpen then.
QELStatus QFStream::ReadAt(uint32_t position, void *buffer, uint32_t length, uint32_t *count) const {
  if (count != nullptr) *count = 0;
  if (m_nFd < 0) return QS_CannotOpen;
  if (buffer == nullptr && length > 0) return QS_BadArgument;
  if (length == 0) return QS_Success;
  if (QFaultHit(QFaultRead)) return QS_ReadError;
  uint32_t got = 0;
  while (got < length) {
    // pread() may deliver less than asked, so the loop goes on behind what has arrived. For 100
    // bytes at 950 in a file of 1000, the first call can give 50 and the next gives 0, which ends
    // the loop with got at 50.
    const ssize_t n = ::pread(m_nFd, static_cast<uint8_t *>(buffer) + got, length - got,
                              static_cast<off_t>(position) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return got ? QS_Success : QS_ReadError;
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  if (count != nullptr) *count = got;
  if (got == 0) return QS_EndOfFile;
  return count == nullptr && got < length ? QS_EndOfFile : QS_Success;
}

QELStatus QFStream::Write(const void *data, uint32_t length, uint32_t *count) {
  if (count != nullptr) *count = 0;
  QELStatus status = Prepare();
  if (status != QS_Success) return Finish(status);
  return Finish(QELWriteFile2(m_pFile, data, length, count));
}

QELStatus QFStream::Flush() {
  QELStatus status = Prepare();
  if (status != QS_Success) return Finish(status);
  return Finish(QELFlushFile(m_pFile));
}

QELStatus QFStream::Sync() {
  QELStatus status = Prepare();
  if (status != QS_Success) return Finish(status);
  // Deferred: the data stays in the stream until the deferral ends (a failed write shows then).
  return Finish(m_bSyncDeferred ? QS_Success : QELSyncFile(m_pFile));
}

QELStatus QFStream::SetSyncDeferred(bool deferred) {
  const bool was = m_bSyncDeferred;
  // Must be cleared before the call to Sync, which would otherwise skip the work again. Only the
  // change from deferred to not deferred syncs; any other call just stores the flag.
  m_bSyncDeferred = deferred;
  return was && !deferred ? Sync() : QS_Success;
}

QELStatus QFStream::Truncate(uint32_t length) {
  QELStatus status = Prepare();
  if (status != QS_Success) return Finish(status);
  return Finish(QELTruncateFile(m_pFile, length));
}

uint32_t QFStream::GetFileSize() {
  if (Prepare() != QS_Success) return 0;
  return QELGetFileSize(m_pFile);
}

QELStatus QFStream::TempClose() {
  if (m_pFile == nullptr) return QS_Failed;
  // The position has to be read while the file is still open; ReOpen goes back to it.
  m_nSavedPos = QELGetFilePos(m_pFile);
  QELStatus status = QELCloseFile(m_pFile);
  m_pFile = nullptr;
  m_nFd = -1;
  // Reopening in a create mode would truncate the file and lose what has been written, so the
  // stream continues in update mode.
  if (m_nMode == QFileCreate || m_nMode == QFileCreate2) m_nMode = QFileUpdate;
  // This status is what makes Prepare reopen the file, so it is set last and directly, whatever
  // the close returned.
  m_nStatus = QS_TempClosed;
  return status == QS_Success ? QS_Success : QS_Failed;
}

QELStatus QFStream::ReOpen() {
  if (m_pFile != nullptr) return QS_Success;
  if (m_pPathA == nullptr && m_pPathW == nullptr) return QS_Failed;
  m_pFile = m_pPathA != nullptr ? QELOpenFileA(m_pPathA, m_nMode) : QELOpenFileW(m_pPathW, m_nMode);
  m_nFd = m_pFile != nullptr ? ::fileno(m_pFile) : -1;
  if (m_pFile == nullptr) return Finish(QS_CannotOpen);
  if (QELSetFilePos(m_pFile, m_nSavedPos) != QS_Success) return Finish(QS_SeekError);
  return Finish(QS_Success);
}

QELStatus QFStream::Lock(int32_t offset, uint32_t length) {
  return m_pFile != nullptr ? QELLockFile(m_pFile, offset, length) : QS_CannotOpen;
}

QELStatus QFStream::Unlock(int32_t offset, uint32_t length) {
  return m_pFile != nullptr ? QELUnlockFile(m_pFile, offset, length) : QS_CannotOpen;
}

QELStatus QFStream::SetFileInfo(int32_t kind, const void *value) {
  return m_pFile != nullptr ? QELSetFileInfo(m_pFile, kind, value) : QS_CannotOpen;
}

uint32_t QFStream::ReadPathTime() const {
  if (m_pPathA != nullptr) return QELGetFileTimeA(m_pPathA);
  if (m_pPathW != nullptr) return QELGetFileTimeW(m_pPathW);
  return 0;
}

uint32_t QFStream::GetFileTime() {
  if (m_pPathA == nullptr && m_pPathW == nullptr) return 0;
  // Records the time as the base for IsModified, so each call also moves that base: changes made
  // before it are no longer reported.
  m_nFileTime = ReadPathTime();
  return m_nFileTime;
}

int QFStream::IsModified() {
  // With no time recorded there is nothing to compare, and the answer is "not modified". Call
  // GetFileTime first; opening or closing the stream clears the record.
  if (m_nFileTime == 0) return 0;
  return QELCmpFileTime(m_nFileTime, ReadPathTime()) < 0 ? 1 : 0;
}

// ---- QBufferingObject

QBufferingObject::QBufferingObject(QFStream &stream, int mode, uint32_t start, int32_t size)
    : QCStatus(QS_Success), m_pStream(&stream), m_nMode(mode), m_nStart(start), m_nSize(size) {
  if (m_nMode == 1 && size <= 0) m_nMode = 0;
  if (m_nMode != 1) return;
  QMStream *mem = new (std::nothrow) QMStream(static_cast<uint32_t>(size));
  if (mem == nullptr || mem->GetStatus() != QS_Success) {
    delete mem;
    m_nMode = 0;  // no memory copy: direct access
    return;
  }
  m_pMem = mem;
  // A region that cannot be copied is not turned into direct access: the mode stays 1 and the
  // status tells the caller that the object is not usable.
  if (CopyRegion() != QS_Success) m_nStatus = QS_NotReady;
}

QBufferingObject::~QBufferingObject() { delete m_pMem; }

QELStatus QBufferingObject::CopyRegion() {
  if (m_pMem->Open() != QS_Success) return QS_NotReady;
  if (m_pStream->SetFilePos(m_nStart) != QS_Success) return QS_NotReady;
  uint8_t *buffer = static_cast<uint8_t *>(QNewPtr(4096));
  if (buffer == nullptr) return QS_NotReady;
  QELStatus status = QS_Success;
  uint32_t left = static_cast<uint32_t>(m_nSize);
  while (left > 0 && status == QS_Success) {
    uint32_t part = left < 4096 ? left : 4096;
    // Without a count, Read turns a short read into an error, so a region that reaches past the
    // end of the file fails. A region of 10000 bytes is read as 4096, 4096 and 1808.
    status = m_pStream->Read(buffer, part);  // exactly part bytes
    if (status == QS_Success) status = m_pMem->Write(buffer, part);
    left -= part;
  }
  QDeletePtr(buffer);
  if (status != QS_Success || m_pMem->Seek(0, 0) != QS_Success) return QS_NotReady;
  return QS_Success;
}

uint32_t QBufferingObject::Room() const {
  // Tested before the subtraction, which is unsigned and would wrap to a huge room if the position
  // were past the end.
  if (m_nSize <= 0 || m_nPos >= static_cast<uint32_t>(m_nSize)) return 0;
  return static_cast<uint32_t>(m_nSize) - m_nPos;
}

// The stream is shared and may have been moved by others since the last call, so its position is
// checked before each direct access. When it already fits, the seek is left out, which keeps the
// read buffer for sequential reads.
QELStatus QBufferingObject::PlaceFile() {
  // Added in 64 bits so that the overflow can be seen: 4294967000 + 500 exceeds UINT32_MAX and is
  // refused, where 32 bits would wrap to 204.
  uint64_t want = static_cast<uint64_t>(m_nStart) + m_nPos;
  if (want > UINT32_MAX) return QS_SeekError;
  // GetFilePos also answers 0 when the stream cannot be opened, so a match at 0 proves nothing
  // without IsOpen.
  if (m_pStream->GetFilePos() == want && m_pStream->IsOpen()) return QS_Success;
  return m_pStream->SetFilePos(static_cast<uint32_t>(want));
}

// QS_EndOfFile can come with data. With a size of 100 and the position at 90, a request for 20
// stores 10 bytes, moves to 100 and returns QS_EndOfFile; the next request stores nothing.
QELStatus QBufferingObject::Read(void *buffer, int length) {
  if (length < 0 || (buffer == nullptr && length > 0)) return QS_BadArgument;
  if (length == 0) return QS_Success;
  uint32_t want = Room();
  if (want > static_cast<uint32_t>(length)) want = static_cast<uint32_t>(length);
  if (want == 0) return QS_EndOfFile;
  uint32_t got = 0;
  QELStatus status;
  if (m_nMode == 1) {
    status = m_pMem->Seek(static_cast<int32_t>(m_nPos), 0);
    if (status == QS_Success) status = m_pMem->Read(buffer, want, &got);
  } else {
    status = PlaceFile();
    if (status != QS_Success) return status;
    status = m_pStream->Read(buffer, want, &got);
  }
  m_nPos += got;
  if (status == QS_Success && got < static_cast<uint32_t>(length)) status = QS_EndOfFile;
  return status;
}

// Leaves m_nPos and the stream's position alone. A position equal to the size is the end of the
// region and gives QS_EndOfFile; one beyond it is a QS_SeekError.
QELStatus QBufferingObject::ReadAt(uint32_t position, void *buffer, int length) const {
  if (length < 0 || (buffer == nullptr && length > 0)) return QS_BadArgument;
  if (length == 0) return QS_Success;
  const uint32_t size = m_nSize > 0 ? static_cast<uint32_t>(m_nSize) : 0;
  if (position > size) return QS_SeekError;
  uint32_t want = size - position;
  if (want > static_cast<uint32_t>(length)) want = static_cast<uint32_t>(length);
  if (want == 0) return QS_EndOfFile;
  if (m_nMode == 1) return QS_NotSupported;
  const uint64_t at = static_cast<uint64_t>(m_nStart) + position;
  if (at > UINT32_MAX) return QS_SeekError;
  uint32_t got = 0;
  QELStatus status = m_pStream->ReadAt(static_cast<uint32_t>(at), buffer, want, &got);
  if (status == QS_Success && got < static_cast<uint32_t>(length)) status = QS_EndOfFile;
  return status;
}

// Takes all of the data or refuses it before writing: with 10 bytes of room, a write of 11 changes
// nothing. Unlike Read, a length of 0 is an error.
QELStatus QBufferingObject::Write(const void *data, int length) {
  if (length <= 0) return QS_WriteError;
  if (data == nullptr) return QS_BadArgument;
  if (static_cast<uint32_t>(length) > Room()) return QS_SeekError;  // would leave the region
  // The memory copy is updated along with the file, because later reads in mode 1 look only at the
  // memory.
  if (m_nMode == 1) {
    if (m_pMem->Seek(static_cast<int32_t>(m_nPos), 0) != QS_Success ||
        m_pMem->Write(data, static_cast<uint32_t>(length)) != QS_Success)
      return QS_WriteError;
  }
  QELStatus status = PlaceFile();
  if (status != QS_Success) return status;
  uint32_t written = 0;
  status = m_pStream->Write(data, static_cast<uint32_t>(length), &written);
  // Advances by what reached the file, even if the write failed part of the way.
  m_nPos += written;
  return status;
}

QELStatus QBufferingObject::Seek(int offset, short whence) {
  int64_t target;
  switch (whence) {
    // The target is worked out in 64 bits, so no sum can overflow before the range check. In a
    // region of 200 bytes starting at 1000, offset -50 from the end gives target 150 and file
    // position 1150.
    case 0:
      if (offset < 0) return QS_SeekError;
      target = offset;
      break;
    case 1: target = static_cast<int64_t>(m_nPos) + offset; break;
    case 2:
      if (offset > 0) return QS_SeekError;
      target = static_cast<int64_t>(m_nSize) + offset;
      break;
    default: return QS_SeekError;
  }
  int64_t size = m_nSize > 0 ? m_nSize : 0;
  // The end itself is allowed, as the place where nothing is left to read or write.
  if (target < 0 || target > size) return QS_SeekError;
  uint64_t filePos = static_cast<uint64_t>(m_nStart) + static_cast<uint64_t>(target);
  if (filePos > UINT32_MAX) return QS_SeekError;
  if (m_nMode == 1) {
    QELStatus status = m_pMem->Seek(static_cast<int32_t>(target), 0);
    if (status != QS_Success) return status;
  }
  QELStatus status = m_pStream->SetFilePos(static_cast<uint32_t>(filePos));
  if (status != QS_Success) return status;
  // Set last, so a seek that fails on the way leaves the logical position as it was.
  m_nPos = static_cast<uint32_t>(target);
  return QS_Success;
}
