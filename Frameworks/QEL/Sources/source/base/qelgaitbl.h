// Concept ("gainen") table: how two concept numbers relate in the concept hierarchy. The
// usage-example scoring asks it for the distance of two concepts. The main dictionary
// carries the table in fixed area 1; the dictionary builder copies a source file made by
// QGaiTblMaker there unchanged. All integers big-endian:
//
//   0        u16 N, the number of concepts (valid concept numbers 1..N)
//   2k       u16 offset (from the image start) of concept k's path list, 0 = no paths
//   ...      path lists: a run of paths, each a header byte h (bit 7 = another path
//            follows, bits 0-6 = path length L) and L path bytes, most general byte first
//
// Loading checks the offset table and every path list against the image once; a table that
// fails the check is refused (202) and the object stays without table. CmpGainen then walks
// the checked lists without further checks.
#ifndef QELGAITBL_H
#define QELGAITBL_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"

class QFStream;

// Reads size bytes at the file position into a new block (QNewPtr) for *out: 0; 42 for no
// bytes; 27 when they reach past the end of the file; 11 no memory; the seek or read status.
QELStatus QReadFixArea(QFStream &stream, uint32_t position, uint32_t size, uint8_t **out);

// Reads fixed area `area` of a dictionary (anything with GetFixDataSize(area) and
// GetFixData(area, buffer, size)) into a new block: 42 for an empty area, 11 no memory,
// else the dictionary's read status.
template <class Dic>
QELStatus QReadFixData(Dic &dic, int area, uint8_t **out, uint32_t *size) {
  *out = nullptr;
  *size = 0;
  const auto n = dic.GetFixDataSize(area);
  if (n <= 0 || static_cast<uint64_t>(n) > UINT32_MAX) return QS_BadArgument;
  const uint32_t len = static_cast<uint32_t>(n);
  uint8_t *block = static_cast<uint8_t *>(QNewPtr(len));
  if (!block) return QS_NoMemory;
  const QELStatus st = dic.GetFixData(area, block, len);
  if (st != QS_Success) {
    QDeletePtr(block);
    return st;
  }
  *out = block;
  *size = len;
  return QS_Success;
}

class QGaiTbl : public QCStatus {
 public:
  QGaiTbl() : QCStatus(0) {}
  ~QGaiTbl() override;
  QGaiTbl(const QGaiTbl &) = delete;
  QGaiTbl &operator=(const QGaiTbl &) = delete;

  // Loads fixed area 1 of a dictionary; the previous table is dropped first. 42 for null or
  // an empty area, 11 no memory, the read status, 202 for a damaged table.
  template <class Dic>
  QELStatus LoadData(Dic *dic) {
    Clear();
    if (!dic) return QS_BadArgument;
    uint8_t *image;
    uint32_t size;
    const QELStatus st = QReadFixData(*dic, 1, &image, &size);
    return st != QS_Success ? st : Adopt(image, size);
  }
  // The same from the area's file position and size (as the fixed-area table gives them).
  QELStatus LoadData(QFStream &stream, uint32_t position, uint32_t size);
  // The same from a copy of an image in memory.
  QELStatus LoadImage(const uint8_t *image, uint32_t size);
  void Clear();

  bool HasTable() const { return m_pImage != nullptr; }
  uint16_t GetCount() const { return m_nCount; }

  // Relation of concepts first and second: length(q) - length(p) for the first pair p, q of
  // their paths of which one is a prefix of the other, walking q over second's paths and,
  // once q is on second's last path, p over first's later paths against that last path
  // only. Positive when second lies deeper under first; 0 without a table, for a number 0
  // or above N, for a concept without paths, or when the walk ends without such a pair.
  virtual int CmpGainen(uint16_t first, uint16_t second) const;

 private:
  QELStatus Adopt(uint8_t *image, uint32_t size);  // takes the block, checks it
  bool Check() const;

  uint8_t *m_pImage = nullptr;
  uint32_t m_nSize = 0;
  uint16_t m_nCount = 0;  // N
};

// Builder of a concept-table source file: concepts 1..count, each with its paths in order.
class QGaiTblMaker : public QCStatus {
 public:
  // Status 0, or 11 when memory runs out.
  explicit QGaiTblMaker(uint16_t count);
  ~QGaiTblMaker() override;
  QGaiTblMaker(const QGaiTblMaker &) = delete;
  QGaiTblMaker &operator=(const QGaiTblMaker &) = delete;

  // Appends a path to the list of concept `number`: 42 for a concept outside 1..count, a length
  // outside 0..127 or no bytes for a length; 11 no memory; 31 for a maker not ready.
  QELStatus AddPath(uint16_t number, const uint8_t *path, int length);
  // The image in a new block (QDeletePtr): 46 when a path list would start beyond offset
  // 65535; 11 no memory; 31 for a maker not ready.
  QELStatus MakeImage(uint8_t **image, uint32_t *size) const;
  // Writes the image as the whole file (temporary file beside it, renamed when complete;
  // 0600): MakeImage's statuses, 42 no path, 23 the file cannot be created, 26 a write fails.
  QELStatus WriteFile(const char *path) const;

 private:
  struct List {
    uint8_t *m_pData;
    uint32_t m_nLen;
    uint32_t m_nCap;
    uint32_t m_nLast;  // header byte of the last path
  };
  List *m_pList = nullptr;
  uint16_t m_nCount = 0;
};

#endif
