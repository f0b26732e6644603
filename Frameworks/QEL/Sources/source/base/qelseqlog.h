// Index log of the block stores (trie, sequence and user stores): makes an update's writes
// to places the file's index reaches (the index itself, the header, a trie block rewritten
// where it lies) atomic against a crash at any write, a clean stop or a torn write.
//
// An update is one record, written whole past the body end and synced before any of its
// writes touches the store:
//   0   8   "QELIXLOG"
//   8   u32 record length T
//   12  u32 CRC-32 of bytes 16..T
//   16  u32 seed: the index check value on file before the update
//   20  u32 number of writes
//   24  writes: u32 file position, u32 length (bit 31: sync before this write), the bytes
// The record's writes then go to their places, and the last of them sets the index check
// value (region offset 12, the 4 bytes between the 12-byte index header and the elements
// at offset 16, which readers of the format skip):
//   check = CRC-32 seeded with the record's seed over the 12-byte index header, the
//           elements in use of list 0 and, when word 4 is non-zero, of list 1 (after list
//           0's slots).
// At open the record at the header's body end, when there is a whole one, is replayed when
// the index on file does not carry the check value the record leads to: the update was cut
// short somewhere after its record reached the disk. A stale record (its update complete)
// gives the check value on file and is left alone. A file that never had an update logged
// has no record there and opens as before.
#ifndef QELSEQLOG_H
#define QELSEQLOG_H

#include <cstddef>
#include <cstdint>

#include "QELStatus.h"

class QFStream;

// CRC-32 (IEEE), chained: QIdxCrc(QIdxCrc(0, a, n), b, m) == QIdxCrc(0, ab, n + m).
uint32_t QIdxCrc(uint32_t crc, const uint8_t *p, size_t n);

class QIdxLog {
 public:
  QIdxLog() = default;
  ~QIdxLog();
  QIdxLog(const QIdxLog &) = delete;
  QIdxLog &operator=(const QIdxLog &) = delete;

  // ---- writing an update
  void Clear();
  // One write of the update at a file position; with sync, the writes before it are synced
  // first. 11 when the record cannot grow.
  QELStatus Add(uint32_t pos, const void *bytes, uint32_t len, bool sync = false);
  // Writes the record at file position at and syncs it, then every write in order, then
  // syncs: 0, or the first failing status. When the record itself was written the update
  // stands even on a failure: the record stays loaded (pending) for Replay, and an open
  // replays it.
  QELStatus Commit(QFStream &file, uint32_t at, uint32_t seed);

  // ---- recovery
  // Reads a whole record at file position at: true when there is one (it is then loaded).
  bool Load(QFStream &file, uint32_t at);
  uint32_t Seed() const;
  // Lays the loaded record's writes over bytes read from [pos, pos + len).
  void Overlay(uint32_t pos, uint8_t *buf, uint32_t len) const;
  // Writes the loaded record's writes and syncs.
  QELStatus Replay(QFStream &file) const;
  bool Loaded() const { return m_bLoaded; }
  void Drop();

  // Reads len bytes at file position pos, with the record laid over them when given.
  static QELStatus ReadAt(QFStream &file, const QIdxLog *over, uint32_t pos, uint8_t *buf, uint32_t len);
  // The check value of the index whose region starts at file position start, as on file
  // (with the record laid over it when given) and seeded with seed: 0 and *check, or a read
  // status, or 202 when the index header does not describe readable lists.
  static QELStatus CheckOnFile(QFStream &file, const QIdxLog *over, uint32_t start, uint32_t limit,
                               uint32_t seed, uint32_t *check, uint32_t *stored);

 private:
  template <class F>
  bool EachWrite(F &&f) const;
  bool Reserve(size_t more);

  uint8_t *m_p = nullptr;
  size_t m_nLen = 0;
  size_t m_nCap = 0;
  uint32_t m_nCount = 0;
  bool m_bLoaded = false;
};

#endif
