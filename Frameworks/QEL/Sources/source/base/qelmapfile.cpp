// Read-only whole-file memory map.
#include "qelmapfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "qelfault.h"

bool QMappedFile::Map(int fd) {
  Unmap();
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  size_t size = static_cast<size_t>(st.st_size);
  // mmap fails on a length of zero, so an empty file skips it and counts as mapped with a null
  // pointer and size 0; m_bMapped tells it from no map at all.
  if (size > 0) {
    void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return false;
    m_pData = static_cast<const uint8_t *>(p);
  }
  m_nSize = size;
  m_bMapped = true;
  return true;
}

bool QMappedFile::MapPath(const char *path) {
  Unmap();
  if (!path) return false;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The mapping stays valid after the descriptor is closed, so fd can go as soon as Map returns.
  bool ok = Map(fd);
  ::close(fd);
  return ok;
}

void QMappedFile::Unmap() {
  if (m_pData) munmap(const_cast<uint8_t *>(m_pData), m_nSize);
  m_pData = nullptr;
  m_nSize = 0;
  m_bMapped = false;
}

bool QMappedFile::Read(uint64_t pos, void *dst, size_t n) const {
  // Testing pos first keeps m_nSize - pos from wrapping: with 100 bytes, pos 90 and n 20 compare
  // 20 > 10 and fail.
  if (!m_bMapped || !dst || pos > m_nSize || n > m_nSize - pos) return false;
  if (n) memcpy(dst, m_pData + pos, n);
  return true;
}

QELStatus QMappedFile::Fetch(uint64_t pos, size_t n, const uint8_t **out) const {
  if (QFaultHit(QFaultSeek)) return QS_SeekError;
  if (QFaultHit(QFaultRead)) return QS_ReadError;
  if (!m_bMapped || !out || pos > m_nSize || n > m_nSize - pos) return QS_ReadError;
  *out = m_pData + pos;
  return QS_Success;
}
