// Cache, word records and storage manager of the postal dictionary.
#include "qelpostmgr.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "qelcmn.h"

// ---- word-record pools -----------------------------------------------------------------

// A pool's lock: held for a few stores only, so a spin beats a mutex's call.
class QelPoolLock {
 public:
  // The inner loop only reads the flag, so waiting threads don't keep writing the shared cache
  // line; each retries the exchange once the flag looks clear. The acquire pairs with the release
  // in unlock, so the next holder sees the last one's stores.
  void lock() {
    while (m_flag.test_and_set(std::memory_order_acquire))
      while (m_flag.test(std::memory_order_relaxed)) std::this_thread::yield();  // a holder may be descheduled
  }
  void unlock() { m_flag.clear(std::memory_order_release); }

 private:
  std::atomic_flag m_flag = ATOMIC_FLAG_INIT;
};

// kWordPoolSize records, allocated with the first one taken. Held by its manager (or by
// the shared slot) and by each of its live records; deletes itself with the last hold.
class QelWordPool {
 public:
  static QelWordPool *Create() { return new (std::nothrow) QelWordPool; }

  void Retain() {
    std::lock_guard<QelPoolLock> lock(m_mutex);
    ++m_nHolds;
  }
  // The count is judged under the lock but the delete waits until the guard is gone, because the
  // lock is a member of the pool being deleted. Give follows the same order.
  void Release() {
    bool last;
    {
      std::lock_guard<QelPoolLock> lock(m_mutex);
      last = --m_nHolds == 0;
    }
    if (last) delete this;
  }
  // A cleared record holding the pool; null when the pool is exhausted or out of memory.
  QelWordInfo *Take() {
    std::lock_guard<QelPoolLock> lock(m_mutex);
    // The array and its free list are built on the first Take, so a pool that never hands out a
    // record costs only the object. A failed allocation leaves m_pVect null and the next Take
    // tries again.
    if (!m_pVect) {
      m_pVect = static_cast<QelWordInfo *>(QNewPtr(sizeof(QelWordInfo) * kWordPoolSize));
      if (!m_pVect) return nullptr;
      for (uint32_t i = 0; i + 1 < kWordPoolSize; ++i) m_pVect[i].m_pNext = &m_pVect[i + 1];
      m_pFree = m_pVect;
    }
    QelWordInfo *w = m_pFree;
    if (!w) return nullptr;
    m_pFree = w->m_pNext;
    *w = QelWordInfo{};
    w->m_pPool = this;
    // Each live record counts as a hold, which keeps the array valid for records that outlive
    // their manager.
    ++m_nHolds;
    s_nLive.fetch_add(1, std::memory_order_relaxed);
    return w;
  }
  // Clearing m_pPool makes a repeated Delete of the idle record return early. The record goes to
  // the front of the free list, so m_pNext stops being a tray link here.
  void Give(QelWordInfo *w) {
    bool last;
    {
      std::lock_guard<QelPoolLock> lock(m_mutex);
      w->m_pOwner = nullptr;
      w->m_pPool = nullptr;
      w->m_pNext = m_pFree;
      m_pFree = w;
      s_nLive.fetch_sub(1, std::memory_order_relaxed);
      last = --m_nHolds == 0;
    }
    if (last) delete this;
  }
  // Records Take can still hand out.
  uint32_t Free() {
    std::lock_guard<QelPoolLock> lock(m_mutex);
    // One hold belongs to the manager and the rest to records. With three live records m_nHolds is
    // 4, live is 3, and kWordPoolSize - 3 remain.
    uint32_t live = m_nHolds > 0 ? m_nHolds - 1 : 0;
    return live < kWordPoolSize ? kWordPoolSize - live : 0;
  }
  // Records that outlive owner no longer reach it.
  void Orphan(const QelDicManager *owner) {
    std::lock_guard<QelPoolLock> lock(m_mutex);
    if (!m_pVect) return;
    for (uint32_t i = 0; i < kWordPoolSize; ++i)
      if (m_pVect[i].m_pOwner == owner) m_pVect[i].m_pOwner = nullptr;
  }

  static std::atomic<uint32_t> s_nLive;

 private:
  QelWordPool() = default;
  ~QelWordPool() { QDeletePtr(m_pVect); }

  QelPoolLock m_mutex;
  QelWordInfo *m_pVect = nullptr;
  QelWordInfo *m_pFree = nullptr;
  // Starts at 1 for whoever called Create, who must therefore call Release once.
  uint32_t m_nHolds = 1;
};

std::atomic<uint32_t> QelWordPool::s_nLive{0};

namespace {

// The pool of records made without a manager, held here while it has users.
std::mutex g_sharedMutex;
QelWordPool *g_pShared = nullptr;
uint32_t g_nSharedUsers = 0;

}  // namespace

// Only counts a user; the shared pool itself is made by New when a record without a manager is
// first asked for.
void QelWordInfo::Retain() {
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  ++g_nSharedUsers;
}

// An unmatched call leaves the count at zero instead of wrapping it. When the last user goes the
// slot is emptied, so a later New starts a fresh pool even if old records still keep the previous
// one alive.
void QelWordInfo::Release() {
  std::lock_guard<std::mutex> lock(g_sharedMutex);
  if (g_nSharedUsers > 0) --g_nSharedUsers;
  if (g_nSharedUsers == 0 && g_pShared) {
    g_pShared->Release();  // its live records keep it until they go
    g_pShared = nullptr;
  }
}

uint32_t QelWordInfo::Live() { return QelWordPool::s_nLive.load(std::memory_order_relaxed); }

// Takes a record from the owner's pool, or from the shared pool when there is no owner, and
// returns null when none can be had. g_sharedMutex is taken before the pool's own lock, as in
// Release; keep that order to avoid a deadlock.
QelWordInfo *QelWordInfo::New(QelDicManager *owner, uint16_t keyLen, uint16_t recLen, uint16_t block, uint16_t offset,
                              uint16_t slot) {
  QelWordInfo *w = nullptr;
  if (owner) {
    if (owner->m_pPool) w = owner->m_pPool->Take();
  } else {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    if (!g_pShared) g_pShared = QelWordPool::Create();
    if (g_pShared) w = g_pShared->Take();
  }
  if (!w) return nullptr;
  w->m_nKeyLen = keyLen;
  w->m_nRecLen = recLen;
  w->m_nKind = kBlockKind;
  w->m_nBlock = block;
  w->m_nOffset = offset;
  w->m_nSlot = slot;
  w->m_pOwner = owner;
  // The mount id ties the record to the dictionary it was found in. GetField and Delete compare it
  // before they touch the cache, whose slots may since have been given to another dictionary.
  w->m_nMount = owner ? owner->MountId() : 0;
  // Counted in the slot so that NewCache prefers to reuse slots no record refers to.
  if (owner) owner->SlotRetain(slot);
  return w;
}

void QelWordInfo::Delete(QelWordInfo *info) {
  if (!info || !info->m_pPool) return;
  // A record of an earlier mount holds no reference in the cache as it is now.
  if (info->m_pOwner && info->m_pOwner->MountId() == info->m_nMount) info->m_pOwner->SlotRelease(info->m_nSlot);
  // Must come last: Give clears the owner and may delete the pool, and the record's memory with
  // it.
  info->m_pPool->Give(info);
}

// Fails once the owner is gone or has mounted or unmounted since. m_nSlot is passed by address as
// a hint; if the block has to be loaded into another slot, the record remembers the new one.
uint32_t QelWordInfo::GetField(uint8_t *dst) {
  if (!dst || !m_pOwner || m_pOwner->MountId() != m_nMount) return PDE_FAILED;
  return m_pOwner->GetField(dst, m_nKind, m_nBlock, m_nOffset, m_nRecLen, &m_nSlot);
}

// ---- QelWordTray -----------------------------------------------------------------------

QelWordTray::~QelWordTray() {
  QelWordInfo *w = m_pFirst;
  while (w) {
    // The link is read before Delete, which reuses m_pNext for the free list or may free the
    // record's memory.
    QelWordInfo *next = w->m_pNext;
    QelWordInfo::Delete(w);
    w = next;
  }
}

void QelWordTray::Add(QelWordInfo *info) {
  if (!info) return;
  info->m_pNext = nullptr;
  if (m_pLast)
    m_pLast->m_pNext = info;
  else
    m_pFirst = info;
  m_pLast = info;
  ++m_nCount;
}

// Moves the whole list over in constant time. The other tray is emptied so that its destructor
// doesn't delete records this one now owns, and appending a tray to itself is refused because it
// would close the list into a ring.
void QelWordTray::AddPost(QelWordTray *other) {
  if (!other || other == this || !other->m_pFirst) return;
  if (m_pLast)
    m_pLast->m_pNext = other->m_pFirst;
  else
    m_pFirst = other->m_pFirst;
  m_pLast = other->m_pLast;
  m_nCount += other->m_nCount;
  other->m_pFirst = other->m_pLast = other->m_pCursor = nullptr;
  other->m_nCount = other->m_nCursor = 0;
}

// The cursor remembers the last position, so reading in ascending order costs one link per call.
// After record 5, asking for 6 follows one link, while asking for 4 starts again at the first
// record and follows four.
QelWordInfo *QelWordTray::GetWordInfo(uint32_t n) {
  if (n >= m_nCount) return nullptr;
  if (!m_pCursor || n < m_nCursor) {
    m_pCursor = m_pFirst;
    m_nCursor = 0;
  }
  while (m_pCursor && m_nCursor < n) {
    m_pCursor = m_pCursor->m_pNext;
    ++m_nCursor;
  }
  return m_pCursor;
}

// A radix sort over the low nine bits of the key length, three bits per pass from the lowest,
// gathering buckets from 7 down to 0. The result is longest first, with equal lengths in their old
// order. Lengths 7 and 8 (octal 07 and 10): the first pass puts 7 ahead, the second puts 8 ahead,
// and the third leaves them so.
void QelWordTray::ListSort() {
  for (int pass = 0; pass < 3; ++pass) {
    QelWordInfo *head[8] = {}, *tail[8] = {};
    for (QelWordInfo *w = m_pFirst; w;) {
      QelWordInfo *next = w->m_pNext;
      int b = (w->m_nKeyLen >> (3 * pass)) & 7;
      // Cuts the record from the old list, so each bucket ends in null when the buckets are
      // joined.
      w->m_pNext = nullptr;
      if (tail[b])
        tail[b]->m_pNext = w;
      else
        head[b] = w;
      tail[b] = w;
      w = next;
    }
    m_pFirst = m_pLast = nullptr;
    for (int b = 7; b >= 0; --b) {
      if (!head[b]) continue;
      if (m_pLast)
        m_pLast->m_pNext = head[b];
      else
        m_pFirst = head[b];
      m_pLast = tail[b];
    }
  }
  // Positions have changed, so a remembered cursor would answer the wrong record.
  m_pCursor = nullptr;
  m_nCursor = 0;
}

// ---- QelCacheManager -------------------------------------------------------------------

QelCacheManager::~QelCacheManager() {
  for (auto &s : m_aSlot) QDeletePtr(s.buf);
}

// Marks the slots empty without allocating anything; Buffer gets the memory when a block is first
// read into a slot. A count above kCacheSlots is cut to the size of the array.
uint32_t QelCacheManager::Configure(size_t size, int count) {
  if (count > static_cast<int>(kCacheSlots)) count = kCacheSlots;
  m_nSize = size;
  m_nSlots = 0;
  for (int i = 0; i < count; ++i) {
    m_aSlot[i].kind = 0;
    m_aSlot[i].block = kNoSlot;
    m_aSlot[i].ref = 0;
    ++m_nSlots;
  }
  return SetStatus(PDE_SUCCESS);
}

// The buffer stays with its slot and is reused for later blocks until the destructor frees it.
// Blocks read in place from a mapping never need one.
uint8_t *QelCacheManager::Buffer(uint16_t i) {
  QelCacheSlot &s = m_aSlot[i];
  if (!s.buf) s.buf = static_cast<uint8_t *>(QNewPtr(m_nSize));
  return s.buf;
}

uint16_t QelCacheManager::IsCached(uint16_t kind, uint16_t block) const {
  for (uint16_t i = 0; i < m_nSlots; ++i)
    if (m_aSlot[i].kind == kind && m_aSlot[i].block == block) return i;
  return kNoSlot;
}

// Takes the first slot without references, else the least referenced one, the lowest index winning
// a tie. A slot still in use can thus be handed out; its records get their block back through the
// reload in GetField. kNoSlot comes back only when there are no slots.
uint16_t QelCacheManager::NewCache() const {
  uint16_t best = kNoSlot;
  for (uint16_t i = 0; i < m_nSlots; ++i) {
    if (m_aSlot[i].ref == 0) return i;
    if (best == kNoSlot || m_aSlot[i].ref < m_aSlot[best].ref) best = i;
  }
  return best;
}

// ---- QelDicManager ---------------------------------------------------------------------

namespace {

// Shared by all managers in the process. The first id handed out is 1, leaving 0 for records
// without an owner.
std::atomic<uint32_t> g_nNextMount{0};

// Header items: offset and size in the 256-byte header.
struct HeaderItem {
  uint8_t offset;
  uint8_t size;
};
// Indexed by the item number callers pass, so the order is part of the interface. Item 12, for
// example, is the two bytes at 146, the block size. HeaderItemSize and GetHeaderInfo repeat the
// count 23 and must change with the table.
constexpr HeaderItem kHeaderItems[23] = {
    {0, 16},  {16, 32}, {48, 32}, {80, 4},   {84, 4},   {88, 2},   {90, 1},   {128, 4},
    {132, 4}, {136, 4}, {140, 4}, {144, 2},  {146, 2},  {148, 2},  {150, 2},  {192, 2},
    {194, 2}, {196, 2}, {198, 2}, {200, 4},  {204, 4},  {208, 2},  {210, 6},
};

const uint8_t kPostMagic[16] = {'$', 'O', 'X', 'T', 'A', '_', 'P', 'O', 'S', 'T', '_', 'D', 'I', 'C', 'T', 0};

}  // namespace

// A constructor can't return a status, so a missing part is recorded as PDE_UNUSABLE, which later
// operations test first. The postal-code trie and the district manager are made by Mount instead.
QelDicManager::QelDicManager() {
  m_pPool = QelWordPool::Create();
  m_pCache = new (std::nothrow) QelCacheManager;
  // A cache with fewer buffers than asked for still works with the slots it has.
  if (m_pCache) m_pCache->Configure(kPostMaxBlock, kCacheSlots);
  m_pYomi = new (std::nothrow) QelTrieManager(2, kPostMaxBlock);
  m_pHyouki = new (std::nothrow) QelTrieManager(6, kPostMaxBlock);
  if (!m_pCache || m_pCache->Slots() == 0 || !m_pYomi || !m_pHyouki || !m_pPool) SetStatus(PDE_UNUSABLE);
}

QelDicManager::~QelDicManager() {
  DropDictionary();
  delete m_pYomi;
  delete m_pHyouki;
  delete m_pCache;
  if (m_pPool) {
    // Must precede Release, which may delete the pool. Surviving records then have no owner, so
    // their GetField fails and their Delete leaves the cache alone.
    m_pPool->Orphan(this);
    m_pPool->Release();
  }
}

// Returns the manager to the unmounted state, keeping the cache buffers and the two permanent
// tries. Mount calls it too, just before installing a new dictionary.
void QelDicManager::DropDictionary() {
  delete m_pDict;
  delete m_pPost;
  delete m_pDistrict;
  m_pDict = nullptr;
  m_pPost = nullptr;
  m_pDistrict = nullptr;
  // The new id makes every record of the earlier mount stale, which is why the slot counts below
  // can be set to zero while such records still live.
  m_nMount = g_nNextMount.fetch_add(1, std::memory_order_relaxed) + 1;
  m_aSlotOf.clear();
  m_aBounds.clear();
  m_aMapped.clear();
  // -2 means not looked up yet, which RefPostDic tells apart from a block number. One row serves
  // readings and the other notations, indexed by the key's first byte.
  std::fill(&m_aFirstBlock[0][0], &m_aFirstBlock[0][0] + 2 * 256, -2);
  for (FlagsMemo &f : m_aFlagsMemo) f.used = false;
  if (m_pCache) {
    for (uint16_t i = 0; i < m_pCache->Slots(); ++i) {
      m_pCache->Slot(i).kind = 0;
      m_pCache->Slot(i).block = kNoSlot;
      m_pCache->Slot(i).ref = 0;
    }
  }
}

uint32_t QelDicManager::Mount(const char *path) {
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  if (!path) return SetStatus(PDE_FAILED);
  {
    // The file is first opened as a plain dictionary to compare its magic. This runs before the
    // test for a mounted dictionary, so a bad path answers its own error even while one is
    // mounted.
    QelDictionary probe;
    uint8_t magic[16];
    if (probe.Mount(path, QFS_READ, 0) != PDE_SUCCESS) return SetStatus(probe.GetStatus());
    probe.GetTell(magic);
    probe.Unmount();
    if (memcmp(magic, kPostMagic, sizeof magic) != 0) return SetStatus(PDE_BADDIC);
  }
  if (m_pDict) return SetStatus(PDE_MOUNTED);
  QelPostDict *dict = new (std::nothrow) QelPostDict;
  if (!dict) return SetStatus(PDE_NOMEMORY);
  if (dict->Mount(path, QFS_READ, kPostKindDic) != PDE_SUCCESS) {
    uint32_t st = dict->GetStatus();
    delete dict;
    return SetStatus(st);
  }
  QelTrieManager *post = new (std::nothrow) QelTrieManager(12, kPostMaxBlock);
  QelDistrictManager *district = new (std::nothrow) QelDistrictManager(kPostMaxBlock);
  // Deleting null does nothing, so one branch covers either allocation failing. Nothing has been
  // installed in the manager yet.
  if (!post || !district) {
    delete dict;
    delete post;
    delete district;
    return SetStatus(PDE_NOMEMORY);
  }
  DropDictionary();  // a fresh mount id and an empty cache
  m_pDict = dict;
  m_pPost = post;
  m_pDistrict = district;
  // These tables have one entry per global block number and are filled after DropDictionary, which
  // empties them.
  m_aSlotOf.assign(dict->TotalBlocks(), kNoSlot);
  m_aBounds.assign(dict->TotalBlocks(), QelKeyBounds{});
  m_aMapped.assign(dict->TotalBlocks(), nullptr);
  // Resolves each block's mapped address once per mount. An entry stays null when the block can't
  // be read in place, and readers then fall back to LoadBlock.
  for (uint32_t n = 0; n < m_aMapped.size(); ++n) {
    const int32_t off = dict->BlockOffset(static_cast<int32_t>(n));
    if (off >= 0) m_aMapped[n] = dict->MappedBlock(static_cast<uint32_t>(off));
  }
  return SetStatus(PDE_SUCCESS);
}

// The path must match the mounted one byte for byte; another spelling of the same file answers
// PDE_NOTMOUNTED, as does a null path.
uint32_t QelDicManager::Unmount(const char *path) {
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  char mounted[kQelPathLen];
  if (!m_pDict || !path) return SetStatus(PDE_NOTMOUNTED);
  m_pDict->GetPath(mounted);
  if (strcmp(mounted, path) != 0) return SetStatus(PDE_NOTMOUNTED);
  DropDictionary();
  return SetStatus(PDE_SUCCESS);
}

uint32_t QelDicManager::DicType(const char *path) const {
  if (!m_pDict || !path) return 0;
  char mounted[kQelPathLen];
  m_pDict->GetPath(mounted);
  return strcmp(mounted, path) == 0 ? m_pDict->Kind() : 0;
}

void QelDicManager::SlotRetain(uint16_t slot) {
  if (m_pCache && slot < m_pCache->Slots()) ++m_pCache->Slot(slot).ref;
}

// Stops at zero because LoadBlock resets the count when it reuses a slot, while records that
// counted there may still be released later.
void QelDicManager::SlotRelease(uint16_t slot) {
  if (m_pCache && slot < m_pCache->Slots() && m_pCache->Slot(slot).ref > 0) --m_pCache->Slot(slot).ref;
}

// Tries the caller's slot first, then the slot last used for the block, and only then loads it. On
// success *slot names the slot that holds the block. The result is returned without changing the
// manager's status.
uint32_t QelDicManager::LoadBlock(uint16_t kind, uint16_t block, uint16_t *slot) {
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  if (kind != kBlockKind || !slot || !m_pDict || !m_pCache) return PDE_FAILED;
  if (*slot < m_pCache->Slots() && m_pCache->Slot(*slot).kind == kind && m_pCache->Slot(*slot).block == block)
    return PDE_SUCCESS;
  uint16_t s = block < m_aSlotOf.size() ? m_aSlotOf[block] : m_pCache->IsCached(kind, block);
  // m_aSlotOf isn't updated when a slot is taken for another block, so its entry is only a hint
  // and must be checked against the slot's own kind and block.
  if (s < m_pCache->Slots() && m_pCache->Slot(s).kind == kind && m_pCache->Slot(s).block == block) {
    *slot = s;
    return PDE_SUCCESS;
  }
  int32_t off = m_pDict->BlockOffset(block);
  if (off < 0) return PDE_FAILED;
  s = m_pCache->NewCache();
  if (s == kNoSlot) return PDE_FAILED;
  QelCacheSlot &c = m_pCache->Slot(s);
  // The slot is marked empty before the read. If the read fails, no later look-up can take a
  // half-filled buffer for the old block.
  c.kind = 0;
  c.block = kNoSlot;
  c.ref = 0;
  // A mapped file's block is read in place; otherwise it is read into the slot.
  c.data = m_pDict->MappedBlock(static_cast<uint32_t>(off));
  if (!c.data) {
    uint8_t *buf = m_pCache->Buffer(s);
    if (!buf) return PDE_NOMEMORY;
    uint32_t st = m_pDict->LoadBlock(buf, static_cast<uint32_t>(off));
    if (st != PDE_SUCCESS) return st;
    c.data = buf;
  }
  c.kind = kind;
  c.block = block;
  if (block < m_aSlotOf.size()) m_aSlotOf[block] = s;
  *slot = s;
  return PDE_SUCCESS;
}

uint32_t QelDicManager::GetField(uint8_t *dst, uint16_t kind, uint16_t block, uint16_t offset, uint16_t len,
                                 uint16_t *slot) {
  if (!dst) return PDE_FAILED;
  uint32_t st = LoadBlock(kind, block, slot);
  if (st != PDE_SUCCESS) return st;
  // The sum is made in 32 bits: offset 65000 with length 1000 gives 66000 and is refused, where 16
  // bits would wrap to 464 and might pass.
  if (static_cast<uint32_t>(offset) + len > m_pDict->BlockSize()) return PDE_OVERFLOW;
  memcpy(dst, m_pCache->Slot(*slot).data + offset, len);
  return PDE_SUCCESS;
}

size_t QelDicManager::HeaderItemSize(int item) {
  return item >= 0 && item < 23 ? kHeaderItems[item].size : 0;
}

// Copies the bytes as they stand in the file, so numbers stay big-endian. The destination must
// have room for HeaderItemSize(item) bytes.
uint32_t QelDicManager::GetHeaderInfo(void *dst, int item) {
  if (!dst || !m_pDict || item < 0 || item >= 23) return PDE_FAILED;
  memcpy(dst, m_pDict->RawHeader() + kHeaderItems[item].offset, kHeaderItems[item].size);
  return PDE_SUCCESS;
}

// Collects the hits as word records in a new tray, which the caller owns. Null means failure or
// nothing found, and the status tells which.
QelWordTray *QelDicManager::Reference(const uint8_t *key, int len, int kind, uint32_t flags, int mode) {
  if (m_nStatus == PDE_UNUSABLE) return nullptr;
  if (!(flags & kRefRun)) {
    SetStatus(PDE_FAILED);
    return nullptr;
  }
  QelWordTray *tray = new (std::nothrow) QelWordTray;
  if (!tray) {
    SetStatus(PDE_NOMEMORY);
    return nullptr;
  }
  // The lambda captures nothing; the tray reaches it through ctx. Returning false when the pool is
  // empty makes RefPostDic stop with PDE_NOMEMORY.
  auto add = [](void *ctx, QelDicManager *mgr, uint16_t keyLen, uint16_t recLen, uint16_t block, uint16_t offset,
                uint16_t slot, const uint8_t *, uint32_t) {
    QelWordInfo *w = QelWordInfo::New(mgr, keyLen, recLen, block, offset, slot);
    if (!w) return false;
    static_cast<QelWordTray *>(ctx)->Add(w);
    return true;
  };
  uint32_t st = RefPostDic(key, len, kind, mode, add, tray);
  SetStatus(st);
  if (st != PDE_SUCCESS) {
    // Also gives back the records collected before the failure, with their slot references.
    delete tray;
    return nullptr;
  }
  tray->ListSort();
  return tray;
}

uint32_t QelDicManager::ReferenceRecords(const uint8_t *key, int len, int kind, int mode,
                                         std::vector<QelRefRecord> &out) {
  out.clear();
  if (m_nStatus == PDE_UNUSABLE) return 0;
  // As many as the word-record pool could have held: past that Reference runs out.
  struct Ctx {
    std::vector<QelRefRecord> *out;
    uint32_t free;
  } ctx{&out, m_pPool ? m_pPool->Free() : 0};
  auto add = [](void *c, QelDicManager *, uint16_t keyLen, uint16_t recLen, uint16_t, uint16_t, uint16_t,
                const uint8_t *rec, uint32_t avail) {
    Ctx &x = *static_cast<Ctx *>(c);
    if (x.out->size() >= x.free) return false;
    QelRefRecord r{keyLen, recLen, {}};
    // Copies no more than the record's length, the room in head and the bytes left in the block.
    // The rest of head stays zero.
    memcpy(r.head, rec, std::min<size_t>({recLen, sizeof r.head, avail}));
    x.out->push_back(r);
    return true;
  };
  uint32_t st = RefPostDic(key, len, kind, mode, add, &ctx);
  SetStatus(st == PDE_SUCCESS && out.empty() ? PDE_NOTFOUND : st);
  if (st != PDE_SUCCESS) {
    out.clear();
    return 0;
  }
  // The tray's order: longest key first (keys of 9 bits), stable. Look-ups answer few
  // records: an insertion sort, which allocates nothing.
  auto longer = [](const QelRefRecord &a, const QelRefRecord &b) { return (a.keyLen & 0x1FF) > (b.keyLen & 0x1FF); };
  if (out.size() > 64) {
    std::stable_sort(out.begin(), out.end(), longer);
  } else {
    // Records shift only past strictly shorter ones, which keeps the sort stable. Lengths 3, 5, 5
    // become 5, 3, 5 and then 5, 5, 3, with the two fives in their first order.
    for (size_t i = 1; i < out.size(); ++i) {
      if (!longer(out[i], out[i - 1])) continue;
      QelRefRecord r = out[i];
      size_t j = i;
      for (; j > 0 && longer(r, out[j - 1]); --j) out[j] = out[j - 1];
      out[j] = r;
    }
  }
  return static_cast<uint32_t>(out.size());
}

// Answers the first byte of the first record found for an eight-byte code, or -1 when there is
// none or the look-up fails. An exhausted record pool also gives -1, matching ReferenceRecords,
// which would fail then.
int QelDicManager::DistrictFlags(const uint8_t *code) {
  if (m_nStatus == PDE_UNUSABLE || !code || !m_pDistrict || !m_pDict || !m_pPool || m_pPool->Free() == 0) return -1;
  uint64_t word;
  memcpy(&word, code, sizeof word);
  // The shift keeps the top ten bits of the product, an index from 0 to 1023. Codes that share an
  // entry replace each other, and the comparison with the whole code below keeps one from getting
  // the other's flags.
  FlagsMemo &memo = m_aFlagsMemo[(word * 0x9E3779B97F4A7C15ull) >> 54];
  if (memo.used && memo.code == word) return memo.flags;
  const int32_t d = m_pDict->FindBlock(code, 8, kRefDistrict);
  if (d < 0) return -1;
  const uint8_t *buf = MappedBlock(d);
  if (!buf) {
    uint16_t slot = kNoSlot;
    if (LoadBlock(kBlockKind, static_cast<uint16_t>(d), &slot) != PDE_SUCCESS) return -1;
    buf = m_pCache->Slot(slot).data;
  }
  const uint32_t size = m_pDict->BlockSize();
  QelReferenceTray hits;
  if (m_pDistrict->SetTOR(buf, size) != PDE_SUCCESS) return -1;
  m_pDistrict->SearchMatch(code, &hits);
  // A record that starts past the block reads as zero bytes, as ReferenceRecords copies it.
  const int flags = hits.count == 0 || hits.hits[0].length == 0 ? -1
                    : hits.hits[0].offset < size                ? buf[hits.hits[0].offset]
                                                                : 0;
  // A code without a record is remembered as -1 too, but the earlier returns for a failed read or
  // a bad block store nothing, so those are tried again.
  memo = {word, static_cast<int16_t>(flags), true};
  return flags;
}

uint32_t QelDicManager::EachHit(const uint8_t *key, int len, int kind, int mode, HitBytesSink add, void *ctx) {
  if (m_nStatus == PDE_UNUSABLE) return PDE_UNUSABLE;
  // Districts are refused because their branch in RefPostDic reports through add, which is null in
  // the call below.
  if (kind == kRefDistrict) return SetStatus(PDE_FAILED);  // no trie hits
  uint32_t st = RefPostDic(key, len, kind, mode, nullptr, ctx, add, m_pPool ? m_pPool->Free() : 0);
  return SetStatus(st);
}

// Finds the range of blocks that can hold matches, searches each, and passes the hits to one of
// two sinks: add gets single records, whole gets a hit's bytes undivided. The limit applies to
// whole only.
uint32_t QelDicManager::RefPostDic(const uint8_t *key, int len, int kind, int mode, HitSink add, void *ctx,
                                   HitBytesSink whole, uint32_t limit) {
  if (!key || len <= 0) return PDE_FAILED;
  QelTrieManager *trie = nullptr;
  switch (kind) {
    case kRefYomi: trie = m_pYomi; break;
    case kRefHyouki: trie = m_pHyouki; break;
    case kRefPost: trie = m_pPost; break;
    case kRefDistrict:
      if (!m_pDistrict || len < 8) return PDE_FAILED;
      break;
    default: return PDE_FAILED;
  }
  if (kind != kRefDistrict && !trie) return PDE_FAILED;
  if (!m_pDict) return PDE_FAILED;
  // These two modes are accepted but find nothing, while an unknown mode is an error.
  if (mode == kRefPrev || mode == kRefNext) return PDE_NOTFOUND;
  if (mode != kRefExact && mode != kRefPrefix) return PDE_FAILED;
  // A prefix sorts before the longer key, so the full key's block is the last one that can hold a
  // match. An exact search looks at this block alone.
  int32_t d = m_pDict->FindBlock(key, len, kind);
  int32_t e = d;
  if (mode == kRefPrefix) {
    int32_t *first = kind == kRefYomi     ? &m_aFirstBlock[0][key[0]]
                     : kind == kRefHyouki ? &m_aFirstBlock[1][key[0]]
                                          : nullptr;
    if (!first)
      e = m_pDict->FindBlock(key, 1, kind);
    else if ((e = *first) == -2)
      e = *first = m_pDict->FindBlock(key, 1, kind);
  }
  if (d < 0 || e < 0) return PDE_FAILED;
  // Past the block of the key's first byte, only blocks from that of its first two bytes
  // on can hold a longer prefix: blocks hold keys in index order.
  int32_t e2 = e;
  // With e = 3, d = 9 and e2 = 7 the loop visits 3, 7, 8 and 9. If the two-byte look-up fails, max
  // falls back to e and no block is left out.
  if (mode == kRefPrefix && trie && len >= 2 && e < d) e2 = std::max(e, m_pDict->FindBlock(key, 2, kind));
  const uint32_t size = m_pDict->BlockSize();
  uint32_t found = 0;
  for (int32_t b = e; b <= d; b = b == e && e2 > e + 1 ? e2 : b + 1) {
    // A block none of whose keys is a prefix of the key finds nothing.
    QelKeyBounds *bounds =
        trie && mode == kRefPrefix && static_cast<size_t>(b) < m_aBounds.size() ? &m_aBounds[b] : nullptr;
    if (bounds && bounds->known && !bounds->MayHoldPrefixOf(key, len)) continue;
    // Look-ups that make no word records read a mapped file's blocks in place.
    uint16_t slot = kNoSlot;
    const uint8_t *buf = whole ? MappedBlock(b) : nullptr;
    if (!buf) {
      // An unreadable block is passed over, so the others can still answer.
      if (LoadBlock(kBlockKind, static_cast<uint16_t>(b), &slot) != PDE_SUCCESS) continue;
      buf = m_pCache->Slot(slot).data;
    }
    QelReferenceTray hits;
    uint32_t st;
    if (trie) {
      // Only searched: the block is never written through the trie here.
      if (trie->SetBCT(const_cast<uint8_t *>(buf), size) != PDE_SUCCESS) continue;  // inconsistent block: skipped
      // Bounds are learned the first time a block is searched and kept until the dictionary is
      // dropped, so later look-ups can skip the block before loading it.
      if (bounds && !bounds->known) {
        trie->KeyBounds(bounds);
        if (!bounds->MayHoldPrefixOf(key, len)) continue;
      }
      st = trie->Reference(key, len, &hits, mode);
    } else {
      if (m_pDistrict->SetTOR(buf, size) != PDE_SUCCESS) continue;
      st = m_pDistrict->SearchMatch(key, &hits);
    }
    // Only an overflow in a trie ends the search. After other results, hits gathered from the
    // block are still used.
    if (st == PDE_OVERFLOW && trie) return PDE_OVERFLOW;
    for (int h = 0; h < hits.count; ++h) {
      const QelReferenceTray::Hit &hit = hits.hits[h];
      if (!trie) {
        // A hit that starts past the block gets avail 0 and a pointer to the block's start, so the
        // sink has nothing to copy but no pointer out of range.
        const uint32_t avail = hit.offset < size ? size - hit.offset : 0;
        if (!add(ctx, this, 8, hit.length, static_cast<uint16_t>(b), hit.offset, slot, buf + (avail ? hit.offset : 0),
                 avail))
          return PDE_NOMEMORY;
        ++found;
        continue;
      }
      // One word record per record of the hit, split at their length bytes.
      uint32_t p = hit.offset, end = static_cast<uint32_t>(hit.offset) + hit.length;
      if (whole) {
        if (end > size) continue;
        found += whole(ctx, hit.keyLen, buf + p, end - p);
        // The sink has already seen the hit that passes the limit, so a caller must discard what
        // it gathered when this status comes back.
        if (found > limit) return PDE_NOMEMORY;
        continue;
      }
      // For a hit at offset 10 with the six bytes 2, x, y, 0, 1, z, this reports a two-byte record
      // at 11, skips the empty one at 13, and reports a one-byte record at 15. A length that runs
      // past the hit ends the split, keeping the records before it.
      while (p < end && end <= size) {
        uint32_t r = buf[p];
        if (p + 1 + r > end) break;
        if (r > 0) {
          if (!add(ctx, this, hit.keyLen, static_cast<uint16_t>(r), static_cast<uint16_t>(b),
                   static_cast<uint16_t>(p + 1), slot, buf + p + 1, end - p - 1))
            return PDE_NOMEMORY;
          ++found;
        }
        p += 1 + r;
      }
    }
  }
  return found ? PDE_SUCCESS : PDE_NOTFOUND;
}
