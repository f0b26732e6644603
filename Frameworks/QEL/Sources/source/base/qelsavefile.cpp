// Whole-file rewrite through a temporary file and rename.
#include "qelsavefile.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "qelfile.h"

int QSaveFile::Begin(const char *path) {
  Abort();
  if (!path || !*path) return QS_BadArgument;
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
  std::memcpy(m_pTemp + len, kSuffix, sizeof(kSuffix));
  int fd = mkstemp(m_pTemp);  // 0600, in the target's folder
  if (fd < 0) {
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

int QSaveFile::Commit() {
  if (!m_pFile) return QS_Failed;
  int st = QELSyncFile(m_pFile) == QS_Success ? QS_Success : QS_WriteError;
  if (QELCloseFile(m_pFile) != QS_Success) st = QS_WriteError;
  m_pFile = nullptr;
  if (st == QS_Success && std::rename(m_pTemp, m_pTarget) != 0) st = QS_WriteError;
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
