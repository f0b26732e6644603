// Whole-file rewrite through a temporary file and rename.
#include "qelsavefile.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "ZvDurable.h"
#include "ZvLog.h"
#include "qelfile.h"

namespace {
int RemoveLeftovers(const char *path, bool builds);
}  // namespace

// Abort runs first so that a reused object drops its earlier save. The failure paths end in Abort
// as well, so after an error the three members are null and Commit answers QS_Failed.
int QSaveFile::Begin(const char *path) {
  Abort();
  if (!path || !*path) return QS_BadArgument;
  QSaveCleanLeftoversOnce(path);  // what a crashed save of it left
  const size_t len = std::strlen(path);
  static const char kSuffix[] = ".XXXXXX";
  m_pTarget = static_cast<char *>(QNewPtr(len + 1));
  m_pTemp = static_cast<char *>(QNewPtr(len + sizeof(kSuffix)));
  if (!m_pTarget || !m_pTemp) {
    Abort();
    return QS_NoMemory;
  }
  std::memcpy(m_pTarget, path, len + 1);
  std::memcpy(m_pTemp, path, len);
  // sizeof counts the terminating zero: a path of 5 bytes gets 5 + 8 = 13 bytes. mkstemp needs a
  // writable string that ends in six X and puts the real name in their place.
  std::memcpy(m_pTemp + len, kSuffix, sizeof(kSuffix));
  int fd = mkstemp(m_pTemp);  // 0600, in the target's folder
  if (fd < 0) {
    // No file was made, so the path is freed before Abort could unlink it.
    QDeletePtr(m_pTemp);
    m_pTemp = nullptr;
    Abort();
    return QS_CannotOpen;
  }
  m_pFile = fdopen(fd, "w+b");
  if (!m_pFile) {
    close(fd);
    Abort();
    return QS_CannotOpen;
  }
  return QS_Success;
}

int QSyncFolderOf(const char *path) {
  if (!path || !*path) return QS_WriteError;
  return ZvSyncFolderOf(path) ? QS_Success : QS_WriteError;
}

int QSaveReplace(FILE *file, const char *temp, const char *target) {
  int st = QS_Success;
  if (file) {
    // The stream is closed even after a failed sync, so the caller must not use it again whatever
    // the status.
    if (QELSyncFile(file) != QS_Success) st = QS_WriteError;
    if (QELCloseFile(file) != QS_Success) st = QS_WriteError;
  }
  if (st == QS_Success && (!temp || !target || std::rename(temp, target) != 0)) st = QS_WriteError;
  if (st == QS_Success) st = QSyncFolderOf(target);
  return st;
}

int QSaveFile::Commit() {
  if (!m_pFile) return QS_Failed;
  int st = QSaveReplace(m_pFile, m_pTemp, m_pTarget);
  m_pFile = nullptr;
  // After a failure the path stays set and Abort unlinks the temporary file. If the folder sync
  // alone failed, the rename has already taken that name away.
  if (st == QS_Success) {
    QDeletePtr(m_pTemp);  // renamed: nothing to remove
    m_pTemp = nullptr;
  }
  Abort();
  return st;
}

void QSaveFile::Abort() {
  if (m_pFile) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  if (m_pTemp) {
    unlink(m_pTemp);
    QDeletePtr(m_pTemp);
    m_pTemp = nullptr;
  }
  QDeletePtr(m_pTarget);
  m_pTarget = nullptr;
}

namespace {

void LogRemoved(const std::string &folder, const char *name) {
  ZvLog(ZvLogInfo, "QEL", "removed %s/%s left by an interrupted save", folder.c_str(), name);
}

// Leftovers named after the file at path and, with builds, those of dictionary builds.
int RemoveLeftovers(const char *path, bool builds) {
  if (!path || !*path) return 0;
  const std::string name = ZvNameOf(path);
  if (name.empty()) return 0;
  return builds ? ZvRemoveLeftovers(path, {name, "@body", "@owt"}, LogRemoved)
                : ZvRemoveLeftovers(path, {name}, LogRemoved);
}

}  // namespace

int QSaveCleanLeftovers(const char *path) { return RemoveLeftovers(path, true); }

void QSaveCleanLeftoversOnce(const char *path) {
  if (!path || !*path) return;
  static std::mutex lock;
  static std::set<std::string> cleaned;
  std::lock_guard<std::mutex> guard(lock);
  // The path goes into the set under the lock that also covers the removal, so a second thread
  // with the same path waits until the cleaning is done. Paths are compared as spelled.
  if (cleaned.insert(path).second) RemoveLeftovers(path, false);
}
