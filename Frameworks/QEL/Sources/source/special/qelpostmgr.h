// Storage manager of the postal dictionary: the 16-block cache, the pooled word records
// through which every look-up hands its hits on, and the manager that mounts the file and
// runs look-ups over its tries and its district store.
//
// Word records come from pools of 4,096 records: each manager has its own, so a large
// search exhausts only its own dictionary's records, and records made without a manager
// share one more. A pool lives as long as its manager or one of its records; pools are
// locked, the rest is not: a manager, its cache and its trays belong to one thread. Each
// record names the manager that made it and the mount it came from; a record that
// outlives its manager or its mount reads nothing (status 1) instead of touching freed or
// foreign blocks.
#ifndef QELPOSTMGR_H
#define QELPOSTMGR_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelpostfile.h"
#include "qelposttrie.h"

class QelDicManager;
class QelWordPool;

enum : uint32_t {
  kWordPoolSize = 4096,
  kCacheSlots = 16,
  kNoSlot = 0xFFFF,
  kBlockKind = 22,  // the one cached block kind
};

// Look-up kinds.
enum : int { kRefYomi = 2, kRefHyouki = 6, kRefPost = 12, kRefDistrict = 14 };
enum : uint32_t { kRefRun = 0x10 };  // flag: run the look-up

struct QelWordInfo {
  QelWordInfo *m_pNext;
  uint16_t m_nKeyLen;
  uint16_t m_nRecLen;
  uint16_t m_nKind;    // always 22
  uint16_t m_nBlock;   // global block number
  uint16_t m_nOffset;  // of the record's first byte in its block
  uint16_t m_nSlot;    // cache slot it was read through
  QelDicManager *m_pOwner;
  uint32_t m_nMount;   // the owner's mount it came from
  QelWordPool *m_pPool;  // the pool it came from

  // A record from the owner's pool (without an owner, the shared one), counted in its
  // cache slot; null when the pool is exhausted.
  static QelWordInfo *New(QelDicManager *owner, uint16_t keyLen, uint16_t recLen, uint16_t block, uint16_t offset,
                          uint16_t slot);
  static void Delete(QelWordInfo *info);
  // Copies the record's m_nRecLen bytes.
  uint32_t GetField(uint8_t *dst);

  // Users of the shared pool of records without an owner: it is made with the first user
  // or record and goes with the last.
  static void Retain();
  static void Release();
  // Live records of every pool.
  static uint32_t Live();
};

struct QelWordTray {
  QelWordInfo *m_pFirst = nullptr;
  QelWordInfo *m_pCursor = nullptr;
  QelWordInfo *m_pLast = nullptr;
  uint32_t m_nCount = 0;
  uint32_t m_nCursor = 0;

  QelWordTray() = default;
  ~QelWordTray();
  QelWordTray(const QelWordTray &) = delete;
  QelWordTray &operator=(const QelWordTray &) = delete;

  void Add(QelWordInfo *info);          // appends
  void AddPost(QelWordTray *other);     // moves every record of other to the end
  QelWordInfo *GetWordInfo(uint32_t n);
  // Longest key first (over the low nine bits of the key length), stable.
  void ListSort();
};

struct QelCacheSlot {
  uint8_t *buf;         // owned: a block read through the stream (made when first needed)
  const uint8_t *data;  // the block: buf, or the block in place in a mapped file
  uint16_t kind;   // 0 when empty
  uint16_t block;  // 0xFFFF when empty
  uint32_t ref;
};

class QelCacheManager : public virtual StatusObject {
 public:
  QelCacheManager() = default;
  ~QelCacheManager() override;

  // count slots whose buffers of size bytes are made when a block must be read into one
  // (a mapped file's blocks are read in place).
  uint32_t Configure(size_t size, int count);
  // Slot i's buffer, made at its first use; null when there is no memory.
  uint8_t *Buffer(uint16_t i);
  uint16_t IsCached(uint16_t kind, uint16_t block) const;
  // The first slot with no references, else the first with the fewest.
  uint16_t NewCache() const;
  uint16_t Slots() const { return m_nSlots; }
  QelCacheSlot &Slot(uint16_t i) { return m_aSlot[i]; }

 private:
  QelCacheSlot m_aSlot[kCacheSlots] = {};
  uint16_t m_nSlots = 0;
  size_t m_nSize = 0;
};

// One record of a look-up: its key's length, its length and its first bytes.
struct QelRefRecord {
  uint16_t keyLen;
  uint16_t len;
  uint8_t head[10];
};

class QelDicManager : public virtual StatusObject {
 public:
  QelDicManager();
  ~QelDicManager() override;

  uint32_t Mount(const char *path);
  uint32_t Unmount(const char *path);
  uint32_t DicType(const char *path) const;
  bool IsMounted() const { return m_pDict != nullptr; }

  // Look-up of kind 2, 6, 12 or 14 (flag 0x10 runs it), mode 1 exact or 2 prefixes: a new
  // tray sorted longest key first, or null with the answer in the status (1 bad kind or
  // index, 17 no memory, 512 a block overflows, 514 nothing found).
  QelWordTray *Reference(const uint8_t *key, int len, int kind, uint32_t flags, int mode);

  // The records Reference's tray would hold, in its order, read out of their blocks without
  // word records (head: what of a record its block holds); 0 (out empty) when Reference
  // would answer null.
  uint32_t ReferenceRecords(const uint8_t *key, int len, int kind, int mode, std::vector<QelRefRecord> &out);

  // The same records hit by hit as they are found, block by block (not in the tray's
  // order): add gets a hit's key length and its bytes (records, each a length byte and that
  // many bytes; zero-length ones hold no record; a record that runs past the end ends the
  // hit) and answers how many records it held. Past as many records as ReferenceRecords
  // answers at most the look-up fails (17). The look-up's answer (0 found), also the status.
  using HitBytesSink = uint32_t (*)(void *ctx, uint16_t keyLen, const uint8_t *bytes, uint32_t len);
  uint32_t EachHit(const uint8_t *key, int len, int kind, int mode, HitBytesSink add, void *ctx);

  // The first byte of the district record of code (an exact look-up of kind 14): -1 when
  // ReferenceRecords would answer no record or an empty one.
  int DistrictFlags(const uint8_t *code);

  uint32_t LoadBlock(uint16_t kind, uint16_t block, uint16_t *slot);
  uint32_t GetField(uint8_t *dst, uint16_t kind, uint16_t block, uint16_t offset, uint16_t len, uint16_t *slot);
  // Copies header item 0-22 as stored; 1 for another item or nothing mounted.
  uint32_t GetHeaderInfo(void *dst, int item);
  static size_t HeaderItemSize(int item);

  void SlotRetain(uint16_t slot);
  void SlotRelease(uint16_t slot);
  uint32_t MountId() const { return m_nMount; }
  QelCacheManager *Cache() { return m_pCache; }

 private:
  // Hands each record of a look-up to add (false: out of records) with ctx.
  // rec has avail bytes left in its block.
  using HitSink = bool (*)(void *ctx, QelDicManager *mgr, uint16_t keyLen, uint16_t recLen, uint16_t block,
                           uint16_t offset, uint16_t slot, const uint8_t *rec, uint32_t avail);
  // whole, when given, takes each trie hit at once in place of add (the records it counts
  // held against limit: past it the look-up answers 17).
  uint32_t RefPostDic(const uint8_t *key, int len, int kind, int mode, HitSink add, void *ctx,
                      HitBytesSink whole = nullptr, uint32_t limit = 0);
  void DropDictionary();

  QelCacheManager *m_pCache = nullptr;
  QelTrieManager *m_pYomi = nullptr;
  QelTrieManager *m_pHyouki = nullptr;
  QelTrieManager *m_pPost = nullptr;
  QelDistrictManager *m_pDistrict = nullptr;
  QelPostDict *m_pDict = nullptr;
  QelWordPool *m_pPool = nullptr;  // records of this manager's look-ups
  uint32_t m_nMount = 0;
  // Slot each block was last loaded into, checked against the slot before use.
  std::vector<uint16_t> m_aSlotOf;
  // Key bounds of each trie block, taken at its first prefix look-up: a block that holds
  // no prefix of a key is passed over without loading it.
  std::vector<QelKeyBounds> m_aBounds;
  // Each block in place in a mapped file (null when it is read through the cache).
  std::vector<const uint8_t *> m_aMapped;
  const uint8_t *MappedBlock(int32_t block) const {
    return block >= 0 && static_cast<size_t>(block) < m_aMapped.size() ? m_aMapped[block] : nullptr;
  }
  // The block of a key's first byte in the reading and notation indexes (-2: not yet
  // looked up), for the prefix look-ups.
  int32_t m_aFirstBlock[2][256] = {};
  // DistrictFlags answers of this mount, by a hash of the code (used: entry holds one).
  struct FlagsMemo {
    uint64_t code;
    int16_t flags;
    bool used;
  };
  FlagsMemo m_aFlagsMemo[1024] = {};

  friend struct QelWordInfo;
};

#endif
