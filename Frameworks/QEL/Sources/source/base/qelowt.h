// One-word table: the entries of the one-byte keys of a main dictionary, kept in fixed
// area 0 apart from the trie.
//
//   0     256 big-endian u32: slot i is the offset (from the area start) of key i's entry,
//         0 when key i has none; slot 255 holds the end of the entries instead
//   1024  entries, each a SetV16 length followed by the key's entry data
//
// The writing form appends entries to a stream from offset 1024 and writes the table last.
// The reading form checks every slot and entry against the area when it loads it, so the
// accessors never read outside the copy (or the area in a map of the file, when given one).
#ifndef QELOWT_H
#define QELOWT_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"

class QFStream;
class QMappedFile;
struct QDicHeader;
struct QDFixIndex;

class OneWordTable : public QCStatus {
 public:
  static constexpr uint32_t kTableSize = 1024;

  // Writing: table all 0, write position 1024, the stream positioned there (31 when the
  // seek fails).
  explicit OneWordTable(QFStream &stream);
  // Reading: the table at the fixed start + area 0's offset and the rest of area 0; 31 when
  // a read fails, memory runs out or a slot or entry lies outside the area. With a map of
  // the stream's file (outliving the table) the area is read in place.
  OneWordTable(QFStream &stream, const QDicHeader *header, const QDFixIndex *fixed, const QMappedFile *map = nullptr);
  ~OneWordTable() override;
  OneWordTable(const OneWordTable &) = delete;
  OneWordTable &operator=(const OneWordTable &) = delete;

  // Writing: slot key[0] = write position; writes SetV16(length) and the data. 42 for a
  // missing key or data, a length outside 1-65535 or key byte 255; 23 for a reading table.
  QELStatus AddRecord(const uint8_t *key, const uint8_t *data, int length);
  // Writing: slot 255 = write position; the table is written at offset 0.
  QELStatus Eof();

  // The entry of key[0] (pointing at its SetV16 length), or null.
  const uint8_t *GetRecord(const uint8_t *key) const;
  // The entry data of key byte b and its length; false when b has none.
  bool GetEntry(uint8_t b, const uint8_t **data, int *length) const;
  int IsEmpty(int i) const { return i < 0 || i > 254 || m_aTable[i] == 0; }

 private:
  QFStream *m_pStream;
  uint32_t m_aTable[256] = {};
  uint32_t m_nPos = kTableSize;
  bool m_bWriting;
  uint8_t *m_pData = nullptr;  // reading: a copy of the area's bytes from offset 1024
  const uint8_t *m_pView = nullptr;  // reading: those bytes (m_pData or in the map)
  uint32_t m_nDataSize = 0;
  // reading: checked entries (offset of the data within m_pView, length)
  uint32_t m_aDataOff[256] = {};
  uint16_t m_aDataLen[256] = {};
};

#endif
