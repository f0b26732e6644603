// Engine file access: file functions over stdio, the reopening file stream QFStream and
// the region window QBufferingObject. The memory containers are in qelmstream.h.
//
// Positions and sizes are unsigned 32-bit byte counts (files over 4 GB are not supported).
// Every write is written through at once (stdio buffer flushed), so a failed write is
// reported by the call that made it. Files the engine creates are 0600. The write, read,
// seek, flush and truncate paths go through the test hook of qelfault.h.
#ifndef QELFILE_H
#define QELFILE_H

#include <cstdint>
#include <cstdio>

#include "QELDefs.h"
#include "QELStatus.h"
#include "qelcmn.h"

class QMStream;

// Open modes.
inline constexpr short QFileRead = 1;     // "rb": read an existing file
inline constexpr short QFileUpdate = 2;   // "r+b": read and write an existing file
inline constexpr short QFileCreate = 3;   // "w+b": create or truncate, read and write (0600)
inline constexpr short QFileCreate2 = 4;  // the same as 3

// Longest path the engine takes: 1,023 bytes, or 1,023 UTF-16 units whose UTF-8 form is
// at most 1,023 bytes. Longer paths are refused, never cut.
inline constexpr int QFilePathMax = 1023;

// Directory enumeration handle (enumeration is not implemented: always null).
typedef void *QELFindHandle;

// ---- File functions. A null handle answers 42 unless noted.
FILE *QELOpenFileA(const char *path, short mode);
FILE *QELOpenFileW(const QELUniChar *path, short mode);
QELStatus QELCloseFile(FILE *file);  // 42 null; 1 when closing fails
QELStatus QELSeekFile(FILE *file, int32_t offset, short whence);  // 1 whence > 2; 24 failure
uint32_t QELGetFilePos(FILE *file);                               // 0 for null
QELStatus QELSetFilePos(FILE *file, uint32_t position);           // 24 failure
uint32_t QELGetFileSize(FILE *file);  // position unchanged; 0 for null or failure
// Up to length bytes; count (optional) receives the bytes read. 0 when anything was read
// or length is 0; nothing read: 27 at end of file, else 25.
QELStatus QELReadFile2(FILE *file, void *buffer, uint32_t length, uint32_t *count);
QELStatus QELReadFile(FILE *file, void *buffer, uint32_t length);
// 26 when fewer than length bytes reached the file; count (optional) the bytes that did.
QELStatus QELWriteFile2(FILE *file, const void *data, uint32_t length, uint32_t *count);
QELStatus QELWriteFile(FILE *file, const void *data, uint32_t length);
QELStatus QELFlushFile(FILE *file);  // 1 on failure (also for null)
// Flushes and forces the file's data to the disk (fsync): for callers that order writes.
QELStatus QELSyncFile(FILE *file);   // 1 on failure (also for null)
QELStatus QELTruncateFile(FILE *file, uint32_t length);  // 23 null; 26 failure
// Locking and file info are not implemented.
QELStatus QELLockFile(FILE *file, int32_t offset, uint32_t length);    // 47 or 1
QELStatus QELUnlockFile(FILE *file, int32_t offset, uint32_t length);  // 47 or 42
QELStatus QELSetFileInfo(FILE *file, int32_t kind, const void *value);  // 47 or 42
// Modification time in seconds; 0 when the file cannot be examined.
uint32_t QELGetFileTimeA(const char *path);
uint32_t QELGetFileTimeW(const QELUniChar *path);
int QELCmpFileTime(uint32_t a, uint32_t b);  // -1, 0, 1 (unsigned)
// Directory enumeration is not implemented.
QELFindHandle QELFindFirstFileA(const char *path, char *name, int capacity);     // null
QELFindHandle QELFindFirstFileW(const QELUniChar *path, QELUniChar *name, int capacity);
QELStatus QELFindNextFileA(QELFindHandle handle, char *name, int capacity);      // 47 or 42
QELStatus QELFindNextFileW(QELFindHandle handle, QELUniChar *name, int capacity);  // 47 or 42
QELStatus QELFindClose(QELFindHandle handle);                                     // 47 or 42
QELStatus QELDeleteFileA(const char *path);  // 1 on failure
QELStatus QELDeleteFileW(const QELUniChar *path);
QELStatus QELRenameFileA(const char *from, const char *to);  // 1 on failure
QELStatus QELRenameFileW(const QELUniChar *from, const QELUniChar *to);
// Copies through a temporary file beside to (0600) renamed over it when complete, so to is
// either untouched or the whole copy: 0; 23 a file cannot be opened or created; 25/27 a
// read failed; 26 a write or the final rename failed; 1 closing the copy failed.
QELStatus QELCopyFileA(const char *from, const char *to);
QELStatus QELCopyFileW(const QELUniChar *from, const QELUniChar *to);
// out = directory part of path (through its last '/') + name, or name alone when path has
// no '/'. capacity counts out's units with the terminator: 46 when it does not fit (out is
// then the empty string), 42 for a null argument, else 0.
QELStatus QELMakePathA(const char *path, const char *name, char *out, int capacity);
QELStatus QELMakePathW(const QELUniChar *path, const QELUniChar *name, QELUniChar *out,
                       int capacity);

// ---- File stream. The status word holds 0, the last operation's failure, or 206 while the
// file is temporarily closed; the next positioning, reading or writing call reopens it at
// the saved position. A failed operation leaves the stream usable.
class QFStream : public QCStatus {
 public:
  QFStream();
  QFStream(const char *path, short mode);
  QFStream(const QELUniChar *path, short mode);
  ~QFStream() override;
  QFStream(const QFStream &) = delete;
  QFStream &operator=(const QFStream &) = delete;

  // 1 null path; 42 path longer than QFilePathMax; 23 the open failed; 11 no memory.
  // A file already open on the stream is closed first.
  QELStatus Open(const char *path, short mode);
  QELStatus Open(const QELUniChar *path, short mode);
  // Final: closes the file (or ends a temporary close) and forgets the paths. 1 when no file
  // is open or closing failed.
  QELStatus Close();

  // Copies the stored path with its terminator: 1 no path of that form; 46 too small; 42 null.
  QELStatus GetPath(char *buffer, int capacity) const;
  QELStatus GetPath(QELUniChar *buffer, int capacity) const;
  // 1 when the stored path of that form equals path exactly, else 0.
  int CmpPath(const char *path) const;
  int CmpPath(const QELUniChar *path) const;

  QELStatus Seek(int32_t offset, short whence);
  QELStatus SetFilePos(uint32_t position);
  uint32_t GetFilePos();  // 0 without a file
  // count null asks for exactly length bytes: a short read answers 27. With a count a
  // short read is no error (QELReadFile2).
  QELStatus Read(void *buffer, uint32_t length, uint32_t *count = nullptr);
  // Reads at a file position, leaving the stream's position and status alone, so that
  // several threads may read at once while nothing opens, closes or truncates the file:
  // as Read; 23 while the file is not open (a temporarily closed stream is not reopened).
  QELStatus ReadAt(uint32_t position, void *buffer, uint32_t length, uint32_t *count = nullptr) const;
  QELStatus Write(const void *data, uint32_t length, uint32_t *count = nullptr);
  QELStatus Flush();
  QELStatus Sync();  // flush and fsync (nothing while the sync is deferred)
  // For a file that is a temporary copy until its caller switches it in: Sync does nothing
  // until the deferral ends, which flushes and syncs once.
  QELStatus SetSyncDeferred(bool deferred);
  QELStatus Truncate(uint32_t length);
  uint32_t GetFileSize();  // 0 without a file

  // Saves the position and closes the file keeping path and mode (3 and 4 become 2): 206.
  // 1 when no file is open (or closing failed; the stream is still temporarily closed).
  QELStatus TempClose();
  // Reopens the stored path with the stored mode at the saved position: 0; 23 the open
  // failed; 24 the position cannot be restored; 1 no path. 0 at once when a file is open.
  QELStatus ReOpen();

  QELStatus Lock(int32_t offset, uint32_t length);
  QELStatus Unlock(int32_t offset, uint32_t length);
  QELStatus SetFileInfo(int32_t kind, const void *value);

  // Reads and remembers the modification time by the stored path; 0 without a path.
  uint32_t GetFileTime();
  // 1 when the file's time is now later than the remembered one; 0 when none is remembered.
  int IsModified();

  FILE *GetFile() const { return m_pFile; }
  short GetMode() const { return m_nMode; }
  bool IsOpen() const { return m_pFile != nullptr; }

 private:
  QELStatus Prepare();  // reopens a temporarily closed stream; 23 without a file
  QELStatus Finish(QELStatus status) {
    m_nStatus = static_cast<uint32_t>(status);
    return status;
  }
  void FreePaths();
  uint32_t ReadPathTime() const;

  FILE *m_pFile = nullptr;
  int m_nFd = -1;  // m_pFile's descriptor, for ReadAt
  short m_nMode = 0;
  uint32_t m_nSavedPos = 0;
  char *m_pPathA = nullptr;        // 1,024 bytes when opened by byte path
  QELUniChar *m_pPathW = nullptr;  // 1,024 units when opened by UTF-16 path
  uint32_t m_nFileTime = 0;
  bool m_bSyncDeferred = false;
};

// ---- Window onto the region [start, start + size) of a stream. Mode 1 keeps a memory copy
// of the region (reads come from it, writes go to both); any other mode reads and writes
// the file directly. Reads and writes happen at region start + window position whatever
// else moved the shared stream. Seeks and writes stay inside the region (24 otherwise);
// reads stop at its end (a short read answers 27). Builders that grow a file pass the
// largest size they may write.
class QBufferingObject : public QCStatus {
 public:
  QBufferingObject(QFStream &stream, int mode, uint32_t start, int32_t size);
  ~QBufferingObject() override;
  QBufferingObject(const QBufferingObject &) = delete;
  QBufferingObject &operator=(const QBufferingObject &) = delete;

  QELStatus Read(void *buffer, int length);
  // Reads at a window position without moving the window or the stream (QFStream::ReadAt):
  // for readers on several threads. Direct access only (47 with a memory copy).
  QELStatus ReadAt(uint32_t position, void *buffer, int length) const;
  virtual QELStatus Write(const void *data, int length);
  virtual QELStatus Seek(int offset, short whence);

  uint32_t GetPos() const { return m_nPos; }
  uint32_t GetStart() const { return m_nStart; }
  int32_t GetSize() const { return m_nSize; }
  int GetMode() const { return m_nMode; }
  QFStream *GetStream() const { return m_pStream; }

 protected:
  uint32_t Room() const;             // bytes from the window position to the region end
  QELStatus PlaceFile();              // puts the file at region start + window position
  QELStatus CopyRegion();             // fills the memory copy from the file

  QFStream *m_pStream;
  QMStream *m_pMem = nullptr;
  int32_t m_nMode;
  uint32_t m_nStart;
  uint32_t m_nPos = 0;
  int32_t m_nSize;
};

#endif
