// A read-only memory map of a whole file: mapped once, after the file is opened, and
// unmapped by the destructor. Readers take its bytes through QByteReader, so every access
// stays bounded by the mapped size. An empty file maps to no bytes.
#ifndef QELMAPFILE_H
#define QELMAPFILE_H

#include <cstddef>
#include <cstdint>

#include "QELStatus.h"
#include "qelreader.h"

class QMappedFile {
 public:
  QMappedFile() = default;
  ~QMappedFile() { Unmap(); }
  QMappedFile(const QMappedFile &) = delete;
  QMappedFile &operator=(const QMappedFile &) = delete;

  // Maps the whole file open on fd (not kept); false when it cannot be found or mapped.
  bool Map(int fd);
  // Opens path read-only and maps it; what was mapped before is unmapped either way.
  bool MapPath(const char *path);
  void Unmap();

  bool IsMapped() const { return m_bMapped; }
  const uint8_t *Data() const { return m_pData; }
  size_t Size() const { return m_nSize; }
  QByteReader Reader() const { return QByteReader(m_pData, m_nSize); }
  // Copies n bytes at pos; false unless all of them lie in the file.
  bool Read(uint64_t pos, void *dst, size_t n) const;
  // The n bytes at pos in place, as a positioned stream read would give them: the file
  // layer's injected seek and read faults apply (24, 25); 25 when they do not all lie in
  // the file.
  QELStatus Fetch(uint64_t pos, size_t n, const uint8_t **out) const;

 private:
  const uint8_t *m_pData = nullptr;
  size_t m_nSize = 0;
  bool m_bMapped = false;
};

#endif
