// In-memory containers: QMBlock, QMStream, Pool.
#include "qelmstream.h"

#include <cstring>
#include <new>

// ---- QMBlock

QMBlock::QMBlock(uint32_t size, const void *bytes) : QCStatus(QS_NotReady) {
  m_nSize = size < QMBlockSize ? size : QMBlockSize;
  if (m_nSize > 0) {
    m_pBytes = static_cast<uint8_t *>(NewMem(m_nSize));
    if (m_pBytes == nullptr) {
      // The size goes back to 0 when the bytes are missing, so GetSize and GetBytes agree on a
      // block without storage.
      m_nSize = 0;
      m_nStatus = QS_NoMemory;
      return;
    }
    if (bytes != nullptr) std::memcpy(m_pBytes, bytes, m_nSize);
  }
  m_nStatus = QS_Success;
}

QMBlock::~QMBlock() { DeleteMem(m_pBytes); }

// ---- QMStream

QMStream::QMStream() { m_nStreamSize = 2048; }

QMStream::QMStream(uint32_t size) {
  m_nStreamSize = size;
  if (size > QMStreamMax) m_nStatus = QS_NotReady;
}

QMStream::QMStream(const void *bytes, uint32_t length) {
  m_nStatus = QS_NotReady;
  if (length > QMStreamMax || (bytes == nullptr && length > 0)) return;
  m_nStatus = QS_Success;
  m_nStreamSize = length;
  // Open makes blocks for the full length first, so the Write that follows stays inside them and
  // does not grow the stream: 40,000 bytes get one block of 32,768 and one of 7,232. A length of 0
  // passes too, because Write accepts it before it looks at the pointer.
  if (Open() != QS_Success || Write(bytes, length) != QS_Success || Seek(0, 0) != QS_Success) {
    // Close only reports the status unless that is QS_Success, so it must run before the status
    // changes to 31.
    Close();
    m_nStatus = QS_NotReady;
  }
}

QMStream::~QMStream() {
  if (m_nStatus == QS_NotReady) m_nStatus = QS_Success;  // let Close release everything
  Close();
}

QELStatus QMStream::Open() {
  if (m_nStatus != QS_Success) return static_cast<QELStatus>(m_nStatus);
  if (IsOpen()) return QS_CannotOpen;
  // The slot table has its full 256 entries (0x800000 / 32,768) from the start, so Grow appends
  // without moving it.
  m_ppBlocks = static_cast<QMBlock **>(NewMem(sizeof(QMBlock *) * QMStreamMaxBlocks));
  if (m_ppBlocks == nullptr) return QS_NoMemory;
  m_nBlocks = 0;
  m_nAlloc = 0;
  m_nPos = 0;
  uint32_t left = m_nStreamSize;
  QMBlock *previous = nullptr;
  while (left > 0) {
    uint32_t part = left < QMBlockSize ? left : QMBlockSize;
    QMBlock *block = new (std::nothrow) QMBlock(part, nullptr);
    if (block == nullptr || block->GetStatus() != QS_Success) {
      delete block;
      // Close zeroes m_nStreamSize; it is saved across the call so that a later Open tries again
      // for the same size.
      uint32_t size = m_nStreamSize;
      Close();
      m_nStreamSize = size;
      return QS_NoMemory;
    }
    if (previous != nullptr) previous->SetNext(block);
    previous = block;
    m_ppBlocks[m_nBlocks++] = block;
    m_nAlloc += part;
    left -= part;
  }
  return QS_Success;
}

QELStatus QMStream::Close() {
  if (m_nStatus != QS_Success) return static_cast<QELStatus>(m_nStatus);
  if (m_ppBlocks != nullptr) {
    for (uint32_t i = 0; i < m_nBlocks; ++i) delete m_ppBlocks[i];
    DeleteMem(m_ppBlocks);
  }
  m_ppBlocks = nullptr;
  m_nBlocks = 0;
  m_nAlloc = 0;
  m_nStreamSize = 0;
  m_nPos = 0;
  return QS_Success;
}

// Makes room for size bytes: a partial last block is replaced by a full one, then full
// blocks are appended.
QELStatus QMStream::Grow(uint32_t size) {
  if (size > QMStreamMax) return QS_WriteError;
  if (m_nBlocks > 0) {
    QMBlock *last = m_ppBlocks[m_nBlocks - 1];
    // Example: the default stream of 2,048 bytes gets 3,000 written at 0. Its one block is
    // replaced by a full one, m_nAlloc rises by 30,720 to 32,768, and the loop below adds nothing.
    if (last->GetSize() < QMBlockSize && size > m_nAlloc) {
      QMBlock *full = new (std::nothrow) QMBlock(QMBlockSize, nullptr);
      if (full == nullptr || full->GetStatus() != QS_Success) {
        delete full;
        return QS_WriteError;
      }
      std::memcpy(LockMem(full->GetBytes()), LockMem(last->GetBytes()), last->GetSize());
      UnlockMem(last->GetBytes());
      UnlockMem(full->GetBytes());
      m_nAlloc += QMBlockSize - last->GetSize();
      if (m_nBlocks > 1) m_ppBlocks[m_nBlocks - 2]->SetNext(full);
      m_ppBlocks[m_nBlocks - 1] = full;
      // last goes only now: its bytes and size were read above, and the slot and the previous
      // block's link no longer point at it.
      delete last;
    }
  }
  // If an allocation fails here, the blocks added so far stay and m_nAlloc counts them; Write then
  // leaves m_nStreamSize as it was.
  while (m_nAlloc < size) {
    if (m_nBlocks >= QMStreamMaxBlocks) return QS_WriteError;
    QMBlock *block = new (std::nothrow) QMBlock(QMBlockSize, nullptr);
    if (block == nullptr || block->GetStatus() != QS_Success) {
      delete block;
      return QS_WriteError;
    }
    if (m_nBlocks > 0) m_ppBlocks[m_nBlocks - 1]->SetNext(block);
    m_ppBlocks[m_nBlocks++] = block;
    m_nAlloc += QMBlockSize;
  }
  return QS_Success;
}

QELStatus QMStream::Write(const void *bytes, uint32_t length) {
  if (m_nStatus != QS_Success) return static_cast<QELStatus>(m_nStatus);
  if (!IsOpen()) return QS_WriteError;
  if (length == 0) return QS_Success;
  if (bytes == nullptr) return QS_BadArgument;
  // Summed in 64 bits because m_nPos + length can wrap in 32.
  uint64_t end = static_cast<uint64_t>(m_nPos) + length;
  if (end > QMStreamMax) return QS_WriteError;
  if (end > m_nStreamSize) {
    if (end > m_nAlloc && Grow(static_cast<uint32_t>(end)) != QS_Success) return QS_WriteError;
    m_nStreamSize = static_cast<uint32_t>(end);
  }
  const uint8_t *from = static_cast<const uint8_t *>(bytes);
  uint32_t left = length;
  while (left > 0) {
    // A write across a border goes in pieces: 20 bytes at position 32,760 put 8 into block 0 and
    // 12 at offset 0 of block 1.
    QMBlock *block = Block(m_nPos / QMBlockSize);
    uint32_t offset = m_nPos % QMBlockSize;
    if (block == nullptr || offset >= block->GetSize()) return QS_WriteError;
    uint32_t part = block->GetSize() - offset;
    if (part > left) part = left;
    uint8_t *to = static_cast<uint8_t *>(LockMem(block->GetBytes()));
    std::memcpy(to + offset, from, part);
    UnlockMem(block->GetBytes());
    from += part;
    left -= part;
    m_nPos += part;
  }
  return QS_Success;
}

QELStatus QMStream::Read(void *buffer, uint32_t length, uint32_t *count) {
  if (count != nullptr) *count = 0;
  if (m_nStatus != QS_Success) return static_cast<QELStatus>(m_nStatus);
  if (!IsOpen()) return QS_ReadError;
  // Position <= size keeps this from wrapping. At the end of the stream left is 0, and the call
  // succeeds with a count of 0.
  uint32_t left = m_nStreamSize - m_nPos;
  if (left > length) left = length;
  if (left > 0 && buffer == nullptr) return QS_BadArgument;
  uint8_t *to = static_cast<uint8_t *>(buffer);
  uint32_t done = 0;
  while (done < left) {
    QMBlock *block = Block(m_nPos / QMBlockSize);
    uint32_t offset = m_nPos % QMBlockSize;
    if (block == nullptr || offset >= block->GetSize()) {
      if (count != nullptr) *count = done;
      return QS_ReadError;
    }
    uint32_t part = block->GetSize() - offset;
    if (part > left - done) part = left - done;
    const uint8_t *from = static_cast<const uint8_t *>(LockMem(block->GetBytes()));
    std::memcpy(to + done, from + offset, part);
    UnlockMem(block->GetBytes());
    done += part;
    m_nPos += part;
  }
  if (count != nullptr) *count = done;
  return QS_Success;
}

QELStatus QMStream::Seek(int32_t offset, short whence) {
  if (m_nStatus != QS_Success) return static_cast<QELStatus>(m_nStatus);
  int64_t target;
  switch (whence) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(m_nPos) + offset; break;
    case 2:
      if (offset > 0) return QS_SeekError;
      target = static_cast<int64_t>(m_nStreamSize) + offset;
      break;
    default: return QS_SeekError;
  }
  if (target < 0 || target > static_cast<int64_t>(m_nStreamSize)) return QS_SeekError;
  m_nPos = static_cast<uint32_t>(target);
  return QS_Success;
}

QELStatus QMStream::SetSize(uint32_t size) {
  if (m_nStatus != QS_Success) return static_cast<QELStatus>(m_nStatus);
  if (size > QMStreamMax) return QS_BadArgument;
  // Close resets the size to 0, so the new size is set after it.
  Close();
  m_nStreamSize = size;
  return Open();
}

// ---- Pool

Pool::Pool(size_t size, size_t n) {
  if (size == 0 || n == 0) return;
  // Rounds up to a multiple of 8, 20 becoming 24, which keeps the next cell's link aligned. A size
  // near SIZE_MAX wraps to a small number, which the next line catches.
  size_t data = (size + 7) & ~static_cast<size_t>(7);
  if (data < size) return;
  size_t stride = sizeof(Cell) + data;
  if (stride < data || n > SIZE_MAX / stride) return;
  m_pMemory = QNewPtr(stride * n);
  if (m_pMemory == nullptr) return;
  m_nSize = data;
  uint8_t *base = static_cast<uint8_t *>(m_pMemory);
  // Built from the last cell backward so that the first cell ends up at the head and a fresh pool
  // hands them out in address order.
  for (size_t i = n; i-- > 0;) {
    Cell *cell = reinterpret_cast<Cell *>(base + i * stride);
    cell->m_pNext = m_pFree;
    m_pFree = cell;
  }
  m_nCount = n;
}

Pool::~Pool() { QDeletePtr(m_pMemory); }

void *Pool::alloc(size_t size) {
  // A pool whose constructor gave up has m_nSize 0 and no free cell, so it answers null here for
  // any size.
  if (size == 0 || size > m_nSize || m_pFree == nullptr) return nullptr;
  Cell *cell = m_pFree;
  m_pFree = cell->m_pNext;
  cell->m_pNext = nullptr;
  return cell + 1;
}

void Pool::free(void *pointer) {
  if (pointer == nullptr) return;
  uint8_t *base = static_cast<uint8_t *>(m_pMemory);
  // Steps back over the link to the cell's start. With 24 data bytes the stride is 32: a pointer
  // at base + 40 gives base + 32, cell 1, while base + 44 leaves remainder 4 and is ignored.
  uint8_t *at = static_cast<uint8_t *>(pointer) - sizeof(Cell);
  size_t stride = sizeof(Cell) + m_nSize;
  // Only data areas of this pool's cells come back.
  if (base == nullptr || at < base || at >= base + stride * m_nCount ||
      static_cast<size_t>(at - base) % stride != 0)
    return;
  Cell *cell = reinterpret_cast<Cell *>(at);
  cell->m_pNext = m_pFree;
  m_pFree = cell;
}
