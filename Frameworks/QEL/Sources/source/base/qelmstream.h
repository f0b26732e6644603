// In-memory containers: the block stream QMStream over QMBlock blocks, and the fixed-size
// cell allocator Pool.
#ifndef QELMSTREAM_H
#define QELMSTREAM_H

#include <cstddef>
#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"

// One heap block of at most QMBlockSize zero-filled bytes. Status 11 when the bytes
// cannot be allocated.
class QMBlock : public QCStatus {
 public:
  static constexpr uint32_t QMBlockSize = 32768;

  // min(size, 32,768) bytes, a copy of the first of them from bytes when given.
  QMBlock(uint32_t size, const void *bytes);
  ~QMBlock() override;
  QMBlock(const QMBlock &) = delete;
  QMBlock &operator=(const QMBlock &) = delete;

  uint8_t *GetBytes() const { return m_pBytes; }
  uint32_t GetSize() const { return m_nSize; }
  QMBlock *GetNext() const { return m_pNext; }
  void SetNext(QMBlock *next) { m_pNext = next; }

 protected:
  QMBlock() : QCStatus(QS_Success) {}  // a block without bytes (base of QMStream)

  uint8_t *m_pBytes = nullptr;
  uint32_t m_nSize = 0;
  QMBlock *m_pNext = nullptr;
};

// Growable byte stream in 32,768-byte blocks, at most QMStreamMax bytes. The size
// constructors leave the stream closed with status 0; Open allocates the blocks for the
// size. Status 31 marks a stream that could not be made (every operation answers 31).
//
// Invariants while open: blocks 0..count-2 are full, the last holds the rest of the size;
// 0 <= position <= size <= allocated <= QMStreamMax.
class QMStream : public QMBlock {
 public:
  static constexpr uint32_t QMStreamMax = 0x800000;
  static constexpr uint32_t QMStreamMaxBlocks = QMStreamMax / QMBlockSize;

  QMStream();                                  // size 2,048
  explicit QMStream(uint32_t size);             // 31 above QMStreamMax
  QMStream(const void *bytes, uint32_t length);  // open, holding the bytes, at 0; else 31
  ~QMStream() override;

  QELStatus Open();   // 23 already open; 11 no memory
  QELStatus Close();  // frees the blocks; size and position become 0
  // Copies at the position, growing the stream first when needed: 26 when the stream is
  // not open, would pass QMStreamMax or cannot grow.
  QELStatus Write(const void *bytes, uint32_t length);
  // Copies from the position up to the size; count (optional) receives the bytes copied.
  // 25 when the stream is not open.
  QELStatus Read(void *buffer, uint32_t length, uint32_t *count = nullptr);
  // whence 0: 0 <= offset <= size; 1: 0 <= position + offset <= size; 2: offset <= 0 and
  // size + offset >= 0; anything else, or a target outside these, 24.
  QELStatus Seek(int32_t offset, short whence);
  // Closes, sets the size and opens again (the contents are lost): 42 above QMStreamMax.
  QELStatus SetSize(uint32_t size);

  uint32_t GetSize() const { return m_nStreamSize; }
  uint32_t GetPos() const { return m_nPos; }
  uint32_t GetAllocated() const { return m_nAlloc; }
  bool IsOpen() const { return m_ppBlocks != nullptr; }

 private:
  QELStatus Grow(uint32_t size);
  QMBlock *Block(uint32_t index) const {
    return index < m_nBlocks ? m_ppBlocks[index] : nullptr;
  }

  uint32_t m_nAlloc = 0;
  uint32_t m_nStreamSize = 0;
  uint32_t m_nPos = 0;
  QMBlock **m_ppBlocks = nullptr;  // QMStreamMaxBlocks slots when open
  uint32_t m_nBlocks = 0;
};

// Fixed-size cell allocator: one allocation of n cells, each an 8-byte link followed by
// the data area (rounded up to 8 bytes), chained in address order. Not an engine object.
class Pool {
 public:
  Pool(size_t size, size_t n);  // nothing for a zero size or count, or on overflow
  ~Pool();
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;

  // The first free cell's data area; null for size 0, a size above the cell size or an
  // empty free list.
  void *alloc(size_t size);
  // Puts a cell from alloc back at the front of the free list; null is ignored.
  void free(void *pointer);

 private:
  struct Cell {
    Cell *m_pNext;
  };
  static_assert(sizeof(Cell) == 8, "cell link is 8 bytes");

  void *m_pMemory = nullptr;
  Cell *m_pFree = nullptr;
  size_t m_nSize = 0;   // data bytes of a cell
  size_t m_nCount = 0;  // cells
};

#endif
