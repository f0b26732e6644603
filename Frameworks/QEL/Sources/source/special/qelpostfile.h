// Postal dictionary file: the storage layer's own status codes, its stdio stream, and the
// dictionary file object with its 256-byte header and four block indexes.
//
// File layout (integers big-endian):
//   0    header, 256 bytes (magic "$OXTA_POST_DICT\0", version "02..", offsets, sizes,
//        element counts of the four indexes, flags, prefecture set)
//   idx  index area: a 64-byte index header (bytes 2-5: offset of the first element,
//        relative to idx), then the elements of the notation, reading, postal-code and
//        district indexes back to back; an element is a 16-byte key (the first key of its
//        block, zero-padded) and a 4-byte block offset relative to the body
//   body blocks of block-size bytes
// A block is named by its global number: its position in its index plus the element
// counts of the indexes before it.
//
// Everything a later read relies on is checked when the index is loaded: element and
// block sizes, the index lying inside the file, the body lying inside the file, and every
// block lying inside the body. Blocks themselves are checked when they are searched.
//
// A dictionary opened read-only is mapped whole at open; its header and index are then
// copied from the mapping and its blocks searched in place, bounded by the mapped size. A
// writable one reads through its stream.
#ifndef QELPOSTFILE_H
#define QELPOSTFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "qelmapfile.h"

// Status codes of the postal storage and search layers.
enum tagERRORNO : uint32_t {
  PDE_SUCCESS = 0x000,
  PDE_FAILED = 0x001,       // missing argument, general failure
  PDE_UNUSABLE = 0x010,     // construction failed; every operation answers it
  PDE_NOMEMORY = 0x011,
  PDE_OPEN = 0x101,         // the file cannot be opened
  PDE_CLOSE = 0x103,        // closing the file failed
  PDE_READ = 0x104,         // a read failed or came back short
  PDE_WRITE = 0x105,
  PDE_SEEK = 0x107,         // a seek failed, or a block offset lies outside the body
  PDE_FLUSH = 0x108,
  PDE_OVERFLOW = 0x200,     // a block's contents exceed its capacity
  PDE_ENDMARK = 0x201,      // a key holds the end-of-key mark
  PDE_NOTFOUND = 0x202,
  PDE_TOOMANY = 0x203,      // more than eight keys matched in one block (first eight kept)
  PDE_MOUNTED = 0x300,      // a dictionary is mounted already
  PDE_BADDIC = 0x301,       // not a postal dictionary, damaged header or index, wrong version
  PDE_NOTMOUNTED = 0x302,
};

// Base of every storage class: one status word, set and answered by every operation.
class StatusObject {
 public:
  StatusObject() = default;
  virtual ~StatusObject() = default;
  StatusObject(const StatusObject &) = delete;
  StatusObject &operator=(const StatusObject &) = delete;
  uint32_t GetStatus() const { return m_nStatus; }
  uint32_t SetStatus(uint32_t status) { return m_nStatus = status; }

 protected:
  uint32_t m_nStatus = PDE_SUCCESS;
};

class QelStream : public virtual StatusObject {
 public:
  enum Seek_Origin { beg = 0, cur = 1, end = 2 };
  ~QelStream() override = default;
};

enum : size_t { kQelPathLen = 1025 };

// Open modes of QelFileStream.
enum : uint32_t {
  QFS_READ = 0x01,
  QFS_WRITE = 0x02,
  QFS_ATEND = 0x04,
  QFS_ATEND2 = 0x08,
  QFS_TRUNC = 0x10,
  QFS_EXIST = 0x20,  // the file must exist
  QFS_APPEND = 0x40,
};

class QelFileStream : public QelStream {
 public:
  QelFileStream() = default;
  ~QelFileStream() override;

  uint32_t open(const char *path, uint32_t mode);
  uint32_t close();
  uint32_t seek(long offset, int origin);
  long tell();
  virtual int get();
  virtual uint32_t read(void *buf, size_t n);
  virtual uint32_t put(int byte);
  virtual uint32_t write(const void *buf, size_t n);
  virtual uint32_t flush();
  bool is_open() const { return m_pFile != nullptr; }
  int fd() const;

  size_t gcount() const { return m_nCount; }
  bool eof() const { return m_nFlags & 1; }
  bool fail() const { return m_nFlags & 2; }
  // Size of the open file in bytes, -1 when it cannot be found; the position is kept.
  long size();
  const char *path() const { return m_szPath; }
  uint32_t mode() const { return m_nMode; }

 private:
  uint8_t m_nFlags = 0;  // bit 0 end of file reached, bit 1 error
  uint32_t m_nMode = 0;
  size_t m_nCount = 0;   // bytes of the last read or write
  FILE *m_pFile = nullptr;
  char m_szPath[kQelPathLen] = {};
};

enum : uint32_t {
  kPostHeaderSize = 256,
  kPostIndexHeaderSize = 64,
  kPostKeyLen = 16,         // compared bytes of an index key
  kPostMaxElement = 64,     // largest index element
  kPostMaxBlock = 16384,    // largest block
  kPostMinBlock = 16,
  kPostKindDic = 16,        // the kind a postal dictionary is mounted with
};

// The header's fields: their offsets, as the reader and the dictionary's writer place them.
enum : uint32_t {
  kPostHdrName = 16,          // 32 bytes
  kPostHdrCopyright = 48,     // 32 bytes
  kPostHdrVersion = 80,       // 4 bytes
  kPostHdrDate = 84,          // 4 bytes: century, year, month - 1, day
  kPostHdrCodeSet = 88,       // u16
  kPostHdrUnitCount = 128,    // u32
  kPostHdrIndexOffset = 132,  // u32
  kPostHdrBodyOffset = 136,   // u32
  kPostHdrBodyEnd = 140,      // u32
  kPostHdrElementSize = 144,  // u16
  kPostHdrBlockSize = 146,    // u16
  kPostHdrBlockCounts = 192,  // u16 per index
  kPostHdrSourceDate = 200,   // 4 bytes, as the date
  kPostHdrModifiedDate = 204, // 4 bytes, as the date
  kPostHdrFlags = 208,
};

// Block index element.
struct QelIndexElement {
  uint8_t key[kPostKeyLen];
  uint32_t offset;  // relative to the body
};

// Index numbers in global block order.
enum { kIdxHyouki = 0, kIdxYomi = 1, kIdxPost = 2, kIdxDistrict = 3, kIdxCount = 4 };

class QelDictionary : public virtual StatusObject {
 public:
  QelDictionary() = default;
  ~QelDictionary() override;

  uint32_t Open(const char *path, uint32_t mode, uint32_t kind);
  virtual uint32_t Mount(const char *path, uint32_t mode, uint32_t kind);
  virtual uint32_t Unmount();
  virtual int32_t FindBlock(const uint8_t *key, int len, int kind);
  virtual int32_t BlockOffset(int32_t n);
  virtual uint32_t LoadHeader(uint8_t *buf);
  virtual uint32_t LoadIndex();

  // Reads the block at offset (relative to the body) into buf (block-size bytes).
  uint32_t LoadBlock(uint8_t *buf, uint32_t offset);
  // The block at offset in place, when the file is mapped and the block lies in it; null
  // otherwise (LoadBlock then reads it).
  const uint8_t *MappedBlock(uint32_t offset) const;
  // The element whose key equals the search key, else the last one smaller, else 0.
  static int32_t SearchIndex(const uint8_t *key, int len, const QelIndexElement *elements, uint32_t count);

  void GetPath(char *dst) const;        // kQelPathLen bytes
  void GetTell(uint8_t *dst) const;     // the 16-byte magic
  void GetDicName(uint8_t *dst) const;  // 32 bytes
  void GetCopyright(uint8_t *dst) const;
  void GetVersion(uint8_t *dst) const;  // 4 bytes
  void GetDate(uint8_t *dst) const;     // 4 bytes
  void GetCodeSet(uint8_t *dst) const;  // 2 bytes

  const uint8_t *RawHeader() const { return m_aHeader; }
  uint32_t Kind() const { return m_nKind; }
  uint32_t BlockSize() const { return m_nBlockSize; }
  bool IsOpen() const { return m_szPath[0] != 0; }
  bool IsMapped() const { return m_Map.IsMapped(); }

 protected:
  void ClearHeader();
  // Reads n bytes at pos of the file, from the mapping when there is one; false unless all
  // of them were read.
  bool ReadAt(uint64_t pos, void *buf, size_t n);
  // Size of the file, -1 when unknown.
  long FileSize();

  char m_szPath[kQelPathLen] = {};
  QelFileStream m_Stream;
  QMappedFile m_Map;  // the whole file, when opened read-only
  uint32_t m_nKind = 0;
  uint32_t m_nMode = 0;
  uint8_t m_aHeader[kPostHeaderSize] = {};  // as read; fields past 151 are the subclass's
  uint32_t m_nIndexOffset = 0;
  uint32_t m_nBodyOffset = 0;
  uint32_t m_nBodyEnd = 0;
  uint32_t m_nElementSize = 0;
  uint32_t m_nBlockSize = 0;
};

class QelPostDict : public virtual QelDictionary {
 public:
  QelPostDict() = default;
  ~QelPostDict() override;

  uint32_t Mount(const char *path, uint32_t mode, uint32_t kind) override;
  uint32_t Unmount() override;
  int32_t FindBlock(const uint8_t *key, int len, int kind) override;
  int32_t BlockOffset(int32_t n) override;
  uint32_t LoadHeader(uint8_t *buf) override;
  uint32_t LoadIndex() override;

  uint32_t Count(int index) const { return m_aCount[index]; }
  uint32_t TotalBlocks() const;
  // Index holding global block n, or -1.
  int IndexOfBlock(int32_t n) const;
  // First global block number of an index.
  uint32_t FirstBlock(int index) const;

 private:
  void FreeIndexes();

  uint32_t m_aCount[kIdxCount] = {};
  QelIndexElement *m_apIndex[kIdxCount] = {};
  // Of an index whose keys strictly ascend (else m_aFrom[i][256] is 0): how many of its
  // keys begin below each byte.
  uint32_t m_aFrom[kIdxCount][257] = {};
};

#endif
