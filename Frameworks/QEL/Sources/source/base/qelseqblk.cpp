// Common layer of the sorted block stores: see qelseqblk.h.
#include "qelseqblk.h"

#include <atomic>
#include <memory>
#include <new>

#include "ZvBytes.h"
#include "ZvLog.h"
#include "qelreader.h"
#include "qelstr.h"

namespace {

const char kTag[] = "QEL.seq";

// Region sizes are held as int32_t, so the room up to the 32-bit limit is capped at INT32_MAX.
// Since start is an int, every non-negative start gets exactly that cap: even 2147483647 leaves
// 2147483648 bytes, one more than the cap. A negative start gives 0, an empty region.
int32_t RegionRoom(int start) {
  if (start < 0) return 0;
  uint64_t room = UINT32_MAX - static_cast<uint64_t>(start);
  return room > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room);
}

// Looks at all eight bytes of a start key, the run number in the last one included.
bool IsZero8(const uint8_t *s) {
  for (int i = 0; i < 8; ++i)
    if (s[i]) return false;
  return true;
}

// Upper bound for a prefix where no data block follows; ApplyLayout compares against it in place
// of the next start key.
const uint8_t kEnd7[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Frees a QNewPtr block at the end of a scope.
struct Scoped {
  // May be null when the allocation it guards failed, since the holder is set up before that
  // check.
  void *m_p;
  ~Scoped() { QDeletePtr(m_p); }
};

}  // namespace

// ---- entries

bool SeqEntryAt(const uint8_t *blk, uint32_t used, uint32_t pos, SeqEnt *e) {
  // An entry is a zero mark, a key length of at least 1, the key, the data length as a V16 number
  // and the data. Each part is read through the bounded reader, so an entry running past used
  // gives false and leaves e untouched. On success e points into blk, not to copies: it goes stale
  // when that buffer is refilled or its bytes are moved.
  QByteReader r(blk, used);
  uint8_t mark, k;
  // The position is widened to size_t before adding, so a pos near the 32-bit limit cannot wrap
  // back into the block.
  if (!r.U8(pos, &mark) || mark != 0 || !r.U8(size_t(pos) + 1, &k) || k == 0) return false;
  const uint8_t *key;
  if (!r.Bytes(size_t(pos) + 2, k, &key)) return false;
  uint16_t d;
  size_t at;
  if (!r.GetV16(size_t(pos) + 2 + k, &d, &at)) return false;
  const uint8_t *data;
  if (!r.Bytes(at, d, &data)) return false;
  e->m_nPos = pos;
  e->m_nEnd = static_cast<uint32_t>(at + d);
  e->m_pKey = key;
  e->m_nKeyLen = k;
  e->m_pData = data;
  e->m_nDataLen = d;
  return true;
}

// Writes one entry at pos in the layout SeqEntryAt reads and returns the position after it, so
// calls can be chained as ApplyLayout does. The limits are tested before the first byte is
// written, so -1 means the block is unchanged. An entry that ends exactly at cap fits.
int SeqSetData(uint8_t *blk, int cap, int pos, const uint8_t *key, int keyLen, const uint8_t *data,
               int dataLen) {
  if (pos < 0 || keyLen < 1 || keyLen > QSEQ_MAXKEY || dataLen < 0 || dataLen > QSEQ_MAXDATA)
    return -1;
  int size = SeqEntrySize(keyLen, dataLen);
  if (size > cap - pos) return -1;
  uint8_t *p = blk + pos;
  *p++ = 0;
  *p++ = static_cast<uint8_t>(keyLen);
  std::memcpy(p, key, static_cast<size_t>(keyLen));
  p += keyLen;
  p += SetV16(p, static_cast<uint16_t>(dataLen));
  // With no data the pointer may be null, which memcpy does not accept even for zero bytes.
  if (dataLen) std::memcpy(p, data, static_cast<size_t>(dataLen));
  return pos + size;
}

// Walks the length-prefixed records and counts them. The lengths must add up to exactly len: a
// record that runs past the end gives -1, so callers also use this as a format check. A record of
// length 0 counts as one, and empty data gives 0.
int SeqRecsCnt(const uint8_t *data, int len) {
  if (len < 0 || (!data && len)) return -1;
  QByteReader r(data, static_cast<size_t>(len));
  size_t off = 0;
  int n = 0;
  while (off < static_cast<size_t>(len)) {
    uint16_t rl;
    size_t at;
    if (!r.GetV16(off, &rl, &at) || !r.Has(at, rl)) return -1;
    off = at + rl;
    ++n;
  }
  return n;
}

// Cuts a record sequence at record borders into chunks smaller than cap and returns their number,
// or -1 when a record cannot be read or is itself cap bytes or more. offs may be null to get just
// the number; otherwise it needs room for one offset more than there are chunks. Records of 40, 50
// and 30 bytes (length fields included) with cap 100 give 2 chunks and the offsets 0, 90, 120.
int SeqCutChunks(const uint8_t *data, int len, int cap, int *offs) {
  if (len <= 0 || cap <= 0 || !data) return -1;
  QByteReader r(data, static_cast<size_t>(len));
  size_t off = 0, start = 0;
  int n = 0;
  if (offs) offs[0] = 0;
  while (off < static_cast<size_t>(len)) {
    uint16_t rl;
    size_t at;
    if (!r.GetV16(off, &rl, &at) || !r.Has(at, rl)) return -1;
    size_t size = at + rl - off;
    if (size >= static_cast<size_t>(cap)) return -1;
    // Reaching cap exactly also cuts: 40 + 60 with cap 100 becomes two chunks. The test on off >
    // start keeps the first record of a chunk from opening another, empty one.
    if (off > start && off - start + size >= static_cast<size_t>(cap)) {
      ++n;
      if (offs) offs[n] = static_cast<int>(off);
      start = off;
    }
    off = at + rl;
  }
  ++n;
  if (offs) offs[n] = len;
  return n;
}

// Byte 7 of a start key is its number within a run of elements sharing the first seven bytes.
// Prefixes A, C, C, F get 0, 0, 1, 0. The loop stops before the last element, the end mark. False
// means a run has reached QSEQ_MAXRUN; the numbers before that point have already been changed.
bool SeqRenumber(QDIndexElement *elems, int used) {
  if (used < 1) return true;
  elems[0].m_aStartKey[7] = 0;
  for (int e = 1; e <= used - 2; ++e) {
    uint8_t *s = elems[e].m_aStartKey;
    if (std::memcmp(s, elems[e - 1].m_aStartKey, 7) == 0) {
      int n = elems[e - 1].m_aStartKey[7] + 1;
      if (n >= QSEQ_MAXRUN) return false;
      s[7] = static_cast<uint8_t>(n);
    } else {
      s[7] = 0;
    }
  }
  return true;
}

// ---- scratch

SeqScratch::~SeqScratch() {
  for (BDT &b : m_aBDT) QDeletePtr(b.m_pBuf);
  delete[] m_pEnts;
  QDeletePtr(m_pCollect);
}

// Buffers made for a larger block are reused for a smaller one. Otherwise everything is freed and
// made anew, so pointers taken from this scratch before the call are void. The block size is set
// last: after a failed allocation it is still 0, and the next call starts over.
bool SeqScratch::Fit(uint32_t blockSize) {
  if (blockSize <= m_nBlockSize && m_pEnts) return true;
  Forget();
  for (BDT &b : m_aBDT) {
    QDeletePtr(b.m_pBuf);
    b.m_pBuf = nullptr;
  }
  delete[] m_pEnts;
  QDeletePtr(m_pCollect);
  m_pCollect = nullptr;
  m_nBlockSize = 0;
  m_nEntsCap = 0;
  m_pEnts = nullptr;
  for (BDT &b : m_aBDT)
    if (!(b.m_pBuf = static_cast<uint8_t *>(QNewPtr(blockSize)))) return false;
  // The smallest entry takes 4 bytes (mark, key length, one key byte, one length byte), so a block
  // holds at most blockSize / 4 entries. A block of 1024 bytes has at most 256, and the array gets
  // 258.
  const int cap = static_cast<int>(blockSize / 4 + 2);
  if (!(m_pEnts = new (std::nothrow) SeqEnt[static_cast<size_t>(cap)])) return false;
  m_nEntsCap = cap;
  m_nBlockSize = blockSize;
  return true;
}

// Made at first use, as many searches do without it. Its size depends on the block size, which is
// why Fit frees it along with the other buffers. Null when memory runs out.
uint8_t *SeqScratch::Collect() {
  if (!m_pCollect) m_pCollect = static_cast<uint8_t *>(QNewPtr(size_t(QSEQ_MAXDATA) + m_nBlockSize));
  return m_pCollect;
}

namespace {

// Source of the numbers that tell one store state from another. Each constructed store takes a new
// one, and so does each block write, so blocks cached by a thread are not mistaken for those of
// another store or of an earlier state at the same offset.
std::atomic<uint64_t> gSeqGeneration{0};

// The store whose scope the thread is in, and the scratch of that scope.
thread_local const SeqBase *tScopeStore = nullptr;
thread_local SeqScratch *tScopeScratch = nullptr;
// The thread's scratch, kept from scope to scope (null until its first scope).
thread_local std::unique_ptr<SeqScratch> tThreadScratch;

}  // namespace

// Inside a ReadScope for this store the thread works on the scope's scratch, else on the store's
// own m_Own. Threads that read the same store without a scope would therefore share buffers and
// the selected list. That list is part of the scratch, so it differs between inside and outside a
// scope.
SeqScratch &SeqBase::S() const { return tScopeStore == this ? *tScopeScratch : m_Own; }

// Remembers the thread's current scope so that the destructor can restore it; scopes must
// therefore end in the reverse order of their start. A scope on the store already in use shares
// the outer scratch and keeps its selected list. If memory fails, m_bOk turns false and the
// previous scope stays in force.
SeqBase::ReadScope::ReadScope(const SeqBase &store) : m_pPrevOwner(tScopeStore), m_pPrev(tScopeScratch) {
  if (tScopeStore == &store) return;
  SeqScratch *s;
  if (!tScopeStore) {
    if (!tThreadScratch) tThreadScratch.reset(new (std::nothrow) SeqScratch);
    s = tThreadScratch.get();
  } else {  // inside another store's scope: one of its own
    // The thread's kept scratch belongs to the outermost scope. Using it here would overwrite
    // blocks which the outer store's search still points to.
    s = m_pOwned = new (std::nothrow) SeqScratch;
  }
  if (s && s->m_nGeneration != store.m_nGeneration) s->Forget();  // blocks of another store or state
  // A store that is not open yet may have a block size of 0; the minimum still gives it a working
  // scratch.
  if (!s || !s->Fit(store.m_nBlockSize < uint32_t(QSEQ_MINBLOCK) ? uint32_t(QSEQ_MINBLOCK) : store.m_nBlockSize)) {
    m_bOk = false;
    return;
  }
  s->m_nGeneration = store.m_nGeneration;
  // A new scope starts on list 0, so a caller that wants the other list has to select it after
  // opening the scope.
  s->m_nList = 0;
  tScopeStore = &store;
  tScopeScratch = s;
}

// Runs for failed and nested scopes too: the saved values then equal the current ones, and
// m_pOwned is null unless this scope made its own scratch.
SeqBase::ReadScope::~ReadScope() {
  tScopeStore = m_pPrevOwner;
  tScopeScratch = m_pPrev;
  delete m_pOwned;
}

// ---- construction

SeqBase::SeqBase(QFStream &stream, QDicHeader *header, int start, int size, int lists)
    : QBufferingObject(stream, 0, static_cast<uint32_t>(start < 0 ? 0 : start), RegionRoom(start)),
      m_pHeader(header),
      m_nLists(lists),
      m_nGeneration(++gSeqGeneration) {
  (void)size;
  // Constructing reads nothing from the file; the store is not ready until a status from OpenStore
  // replaces this one. The size argument is not used here, as OpenStore takes it again and checks
  // it against the region.
  m_nStatus = QS_NotReady;
  m_nRegionMax = static_cast<uint32_t>(RegionRoom(start));
}

SeqBase::SeqBase(QFStream &stream, QDicHeader *header, int lists, int32_t regionSize)
    : QBufferingObject(stream, 0, 0, regionSize), m_pHeader(header), m_nLists(lists), m_nGeneration(++gSeqGeneration) {
  m_nStatus = QS_NotReady;
  // While creating, Sync does nothing and WriteList writes the index in place instead of going
  // through a log record.
  m_bCreating = true;
  m_nRegionMax = regionSize > 0 ? static_cast<uint32_t>(regionSize) : 0;
}

SeqBase::~SeqBase() {
  for (SeqList &l : m_aList) {
    if (l.m_ppImg) {
      // The image array has m_nCap + 1 slots, so the last index is m_nCap itself. A list whose
      // allocation failed halfway has null arrays here, which delete[] accepts.
      for (int i = 0; i <= l.m_nCap; ++i) QDeletePtr(l.m_ppImg[i]);
      delete[] l.m_ppImg;
    }
    delete[] l.m_pElem;
    delete[] l.m_pWork;
  }
  QDeletePtr(m_pMap);
  QDeletePtr(m_pTaken);
  QDeletePtr(m_pIndexImg);
  QDeletePtr(m_pGap);
}

// Three parallel arrays: the committed elements, the working copy of a transaction and the changed
// block images. The image array is zeroed by its trailing brackets, and null there means that the
// slot's block is unchanged. On failure the arrays already made stay with the list until the
// destructor.
QELStatus SeqBase::AllocList(SeqList &l, int cap) {
  l.m_nCap = cap;
  l.m_pElem = new (std::nothrow) QDIndexElement[static_cast<size_t>(cap) + 1];
  l.m_pWork = new (std::nothrow) QDIndexElement[static_cast<size_t>(cap) + 1];
  l.m_ppImg = new (std::nothrow) uint8_t *[static_cast<size_t>(cap) + 1]();
  return l.m_pElem && l.m_pWork && l.m_ppImg ? QS_Success : QS_NoMemory;
}

namespace {

// Buffers every store needs: its scratch and the index image.
QELStatus AllocCommon(uint32_t bs, size_t indexBytes, SeqScratch &own, uint8_t **indexImg) {
  if (!own.Fit(bs)) return QS_NoMemory;
  *indexImg = static_cast<uint8_t *>(QNewPtr(indexBytes));
  return *indexImg ? QS_Success : QS_NoMemory;
}

}  // namespace

// Reads and checks the whole index before the store is used. The order matters: a leftover log
// record is judged first, because the index must be read as that record leaves it; then come the
// index header, the lists and the map of used blocks. A failure returns at once, and what was
// allocated by then is left to the destructor.
QELStatus SeqBase::OpenStore(uint32_t size, bool userLists) {
  if (!m_pHeader) return QS_BadArgument;
  m_nBlockSize = m_pHeader->m_nBlockSize;
  if (m_nBlockSize < QSEQ_MINBLOCK) return QS_BadDictionary;
  if (m_pHeader->m_nBodyStart < m_nStart) return QS_BadDictionary;
  // From here on body positions count from the region start, not from the file start as in the
  // header.
  m_nBodyStart = m_pHeader->m_nBodyStart - m_nStart;
  if (m_nBodyStart > size || size > m_nRegionMax) return QS_BadDictionary;
  m_nBodyEnd = m_nDiskBodyEnd = size;

  // An update cut short after its log record reached the disk: read the store as the
  // record leaves it.
  const QIdxLog *over = nullptr;
  // The record is looked for right behind the body. If the index on file already matches its
  // stored check, the record is not needed and is dropped. If not, the same test is made with the
  // record laid over the file, and it is accepted only when that matches and its header names the
  // same body start, index start and body end.
  if (m_Log.Load(*m_pStream, m_nStart + size)) {
    uint32_t check = 0, stored = 0;
    QELStatus c = QIdxLog::CheckOnFile(*m_pStream, nullptr, m_nStart, m_nBodyStart, m_Log.Seed(), &check, &stored);
    if (c || check != stored) {
      c = QIdxLog::CheckOnFile(*m_pStream, &m_Log, m_nStart, m_nBodyStart, m_Log.Seed(), &check, &stored);
      uint8_t himg[QDIC_HEADER_SIZE];
      QDicHeader h;
      if (!c && check == stored) c = QIdxLog::ReadAt(*m_pStream, &m_Log, 0, himg, sizeof himg);
      if (!c && check == stored) c = h.SetHeader(himg);
      if (!c && check == stored && h.m_nBodyStart == m_pHeader->m_nBodyStart &&
          h.m_nIndexStart == m_pHeader->m_nIndexStart && h.m_nBodyEnd == m_pHeader->m_nBodyEnd) {
        ZvLog(ZvLogWarning, kTag, "completing an update cut short");
        *m_pHeader = h;
        over = &m_Log;
      }
    }
    if (!over) m_Log.Drop();
  }
  // Later index reads go through this, so an accepted record is seen even while the file is open
  // for reading only and still holds the old bytes.
  auto readAt = [&](uint32_t off, void *buf, uint32_t len) {
    return QIdxLog::ReadAt(*m_pStream, over, m_nStart + off, static_cast<uint8_t *>(buf), len);
  };

  uint8_t hb[QDIC_IDXHEADER_SIZE];
  QELStatus st = readAt(0, hb, sizeof hb);
  if (st) return st;
  QDIndexHeader ih;
  ih.SetIdxHeader(hb, sizeof hb);
  if (ih.m_nOffset < QDIC_IDXHEADER_SIZE || ih.m_nElemSize != QDIC_IDXELEMENT_SIZE ||
      ih.m_nOffset > m_nBodyStart)
    return QS_BadDictionary;
  m_nIdxOffset = ih.m_nOffset;
  // The bytes between the index header and the first element are kept, because WriteList and
  // LogList write that area back as a whole. The first four hold the check value that seeds the
  // next one.
  uint32_t gap = m_nIdxOffset - QDIC_IDXHEADER_SIZE;
  if (gap) {
    m_pGap = static_cast<uint8_t *>(QNewPtr(gap));
    if (!m_pGap) return QS_NoMemory;
    if ((st = readAt(QDIC_IDXHEADER_SIZE, m_pGap, gap))) return st;
    if (gap >= 4) m_nCheck = ZvLoadBE32(m_pGap);
  }
  const uint32_t room = m_nBodyStart - m_nIdxOffset;  // bytes for elements
  SeqList &l0 = m_aList[0];
  l0.m_nArray = m_nIdxOffset;
  l0.m_nSlots = ih.m_nSlots1;
  int count[2] = {ih.m_nUsed1, ih.m_nUsed2};
  // With two lists the second array follows the slots of the first, so both slot counts must fit
  // completely before the body. With one list the count may claim more than there is room for, and
  // the capacity is cut: 120 slots in room for 100 give 100. m_nSlots keeps the header's number,
  // to be written back unchanged.
  if (userLists) {
    SeqList &l1 = m_aList[1];
    l1.m_nSlots = ih.m_nSlots2;
    l1.m_nArray = m_nIdxOffset + uint32_t(ih.m_nSlots1) * QDIC_IDXELEMENT_SIZE;
    if ((uint64_t(ih.m_nSlots1) + ih.m_nSlots2) * QDIC_IDXELEMENT_SIZE > room)
      return QS_BadDictionary;
    l0.m_nCap = ih.m_nSlots1;
    l1.m_nCap = ih.m_nSlots2;
  } else {
    uint32_t fit = room / QDIC_IDXELEMENT_SIZE;
    l0.m_nCap = static_cast<int>(ih.m_nSlots1 < fit ? ih.m_nSlots1 : fit);
  }
  size_t indexBytes = m_nIdxOffset;
  for (int i = 0; i < m_nLists; ++i) {
    SeqList &l = m_aList[i];
    // The smallest list is one data block and the end mark.
    if (count[i] < 2 || count[i] > l.m_nCap) return QS_BadDictionary;
    if ((st = AllocList(l, l.m_nCap))) return st;
    indexBytes += size_t(l.m_nCap) * QDIC_IDXELEMENT_SIZE;
    uint8_t *raw = static_cast<uint8_t *>(QNewPtr(size_t(count[i]) * QDIC_IDXELEMENT_SIZE));
    Scoped hold{raw};
    if (!raw) return QS_NoMemory;
    if ((st = readAt(l.m_nArray, raw, uint32_t(count[i]) * QDIC_IDXELEMENT_SIZE))) return st;
    // The list ends at its first end mark (a count written ahead of its elements reads the
    // list before them).
    int n = 0;
    // Compacts while reading: n advances for kept elements only, so the next one overwrites a
    // dropped one. With a count of 5 and the elements A, empty start key without keys, B, end
    // mark, leftover, the result is A, B, end mark and n = 3.
    for (int e = 0; e < count[i]; ++e) {
      l.m_pElem[n].SetIdxElement(raw + size_t(e) * QDIC_IDXELEMENT_SIZE);
      if (l.m_pElem[n].IsEof()) {
        if (e == 0) return QS_BadDictionary;
        ++n;
        break;
      }
      // A block emptied by an older deletion may carry an empty start key: drop it.
      if (e > 0 && IsZero8(l.m_pElem[n].m_aStartKey)) {
        // An empty start key is tolerated only on a block without keys; dropping one that holds
        // keys would lose them.
        if (l.m_pElem[n].m_nThird != 0) return QS_BadDictionary;
        continue;
      }
      ++n;
    }
    if (n < 2 || !l.m_pElem[n - 1].IsEof()) return QS_BadDictionary;
    l.m_nUsed = n;
    // These keep the file's count, not the repaired one, so the next write also zeroes the slots
    // behind the shortened list.
    l.m_nDiskCount = l.m_nDiskExtent = count[i];
    const uint32_t bodySize = m_nBodyEnd - m_nBodyStart;
    for (int e = 0; e <= n - 2; ++e) {
      const QDIndexElement &el = l.m_pElem[e];
      if (el.m_nOffset % m_nBlockSize || el.CheckBlock(bodySize, m_nBlockSize) ||
          el.m_nFirst > m_nBlockSize)
        return QS_BadDictionary;
      // Equal prefixes are allowed, since they form a run; a smaller one would break the binary
      // search in BlkCode.
      if (e > 0 && std::memcmp(el.m_aStartKey, l.m_pElem[e - 1].m_aStartKey, 7) < 0)
        return QS_BadDictionary;
    }
    if (!SeqRenumber(l.m_pElem, n)) return QS_BadDictionary;
    // A list repaired here is written whole at its first update.
    l.m_bDirty = n != count[i];
    // Renumbering may have changed byte 7 of a start key without changing the count. Comparing the
    // written form with the bytes read finds that as well.
    for (int e = 0; e < n && !l.m_bDirty; ++e) {
      uint8_t img[QDIC_IDXELEMENT_SIZE];
      l.m_pElem[e].GetIdxElement(img);
      l.m_bDirty = std::memcmp(img, raw + size_t(e) * QDIC_IDXELEMENT_SIZE, sizeof img) != 0;
    }
  }
  // Every data block has its own position.
  if (!GrowMap((m_nBodyEnd - m_nBodyStart) / m_nBlockSize)) return QS_NoMemory;
  m_nPositions = (m_nBodyEnd - m_nBodyStart) / m_nBlockSize;
  for (int i = 0; i < m_nLists; ++i) {
    const SeqList &l = m_aList[i];
    for (int e = 0; e <= l.m_nUsed - 2; ++e) {
      uint32_t pos = l.m_pElem[e].m_nOffset / m_nBlockSize;
      if (m_pMap[pos]) return QS_BadDictionary;
      m_pMap[pos] = 1;
    }
  }
  st = AllocCommon(m_nBlockSize, indexBytes, m_Own, &m_pIndexImg);
  // The record's writes go to the file now when it can be written, else before the first
  // update.
  if (!st && over && m_pStream->GetMode() != QFileRead) FinishPending();
  return st;
}

// The record is dropped only after a complete replay. After a failure it stays loaded, so the call
// can be repeated.
QELStatus SeqBase::FinishPending() {
  if (!m_Log.Loaded()) return QS_Success;
  QELStatus st = m_Log.Replay(*m_pStream);
  if (!st) m_Log.Drop();
  return st;
}

// Sets up empty lists and writes zeros up to bodyStart, so that blocks can follow before the index
// is known. The header must already hold the block size and the slot count, which has to leave
// room for a data block and the end mark.
QELStatus SeqBase::CreateStore(uint32_t bodyStart) {
  if (!m_pHeader) return QS_BadArgument;
  m_nBlockSize = m_pHeader->m_nBlockSize;
  int slots = m_pHeader->m_nIndexCount;
  if (m_nBlockSize < QSEQ_MINBLOCK || slots < 2) return QS_NotReady;
  m_nBodyStart = m_nBodyEnd = bodyStart;
  m_nIdxOffset = QDIC_IDXHEADER_ROOM;
  m_pGap = static_cast<uint8_t *>(QNewPtr(QDIC_IDXHEADER_ROOM - QDIC_IDXHEADER_SIZE));
  if (!m_pGap) return QS_NoMemory;
  QELStatus st;
  size_t indexBytes = m_nIdxOffset;
  for (int i = 0; i < m_nLists; ++i) {
    SeqList &l = m_aList[i];
    if ((st = AllocList(l, slots))) return st;
    l.m_nSlots = slots;
    // The arrays lie one behind the other, each with its full number of slots, so a list can grow
    // without moving its neighbour.
    l.m_nArray = m_nIdxOffset + uint32_t(i) * slots * QDIC_IDXELEMENT_SIZE;
    l.m_nUsed = 1;
    // No index is on the stream yet. A disk count of 0 differs from the used count of a real list,
    // which makes the first WriteList include the index header.
    l.m_nDiskCount = l.m_nDiskExtent = 0;
    indexBytes += size_t(slots) * QDIC_IDXELEMENT_SIZE;
  }
  st = AllocCommon(m_nBlockSize, indexBytes, m_Own, &m_pIndexImg);
  if (st) return st;
  // The index area: zeros up to the body.
  uint8_t *zero = static_cast<uint8_t *>(QNewPtr(4096));
  if (!zero) return QS_NoMemory;
  st = Seek(0, 0);
  // Written in parts of 4096 bytes: a body start of 10000 takes 4096, 4096 and 1808.
  for (uint32_t left = bodyStart; !st && left > 0;) {
    uint32_t part = left < 4096 ? left : 4096;
    st = Write(zero, static_cast<int>(part));
    left -= part;
  }
  QDeletePtr(zero);
  return st;
}

// ---- blocks

void SeqBase::FreeBDT() { S().Forget(); }

// A run head is an element whose first seven bytes differ from those of the element before it.
// Element 0 counts as one without a look at its key.
bool SeqBase::IsHead(int e) const {
  const QDIndexElement *el = Elems();
  return e <= 0 || std::memcmp(el[e].m_aStartKey, el[e - 1].m_aStartKey, 7) != 0;
}

QELStatus SeqBase::ReadBDT(SeqScratch::BDT &b, uint32_t offset, uint32_t used) {
  // Marked empty before the read, so a failed read does not leave a buffer that still claims its
  // former block.
  b.m_nOff = -1;
  if (used > m_nBlockSize) return QS_BadDictionary;
  // The sum is made in 64 bits, since an offset from a large index could wrap in 32.
  const uint64_t at = uint64_t(m_nBodyStart) + offset;
  if (at > uint64_t(INT32_MAX)) return QS_SeekError;
  QELStatus st = used ? ReadAt(static_cast<uint32_t>(at), b.m_pBuf, static_cast<int>(used)) : QS_Success;
  if (st) return st;
  // Clears what the previous, perhaps fuller, block left behind the used part.
  std::memset(b.m_pBuf + used, 0, m_nBlockSize - used);
  b.m_nOff = offset;
  b.m_nUsed = used;
  return QS_Success;
}

// Returns a block without copying it. During a transaction a changed block comes from its private
// image, so searches see the update's own changes. Otherwise it comes from one of three buffers,
// and the pointer holds just until that buffer is refilled, so a key needed across further calls
// must be copied, as LastKeyBefore does.
QELStatus SeqBase::GetBDT(int e, const uint8_t **blk, uint32_t *used) {
  if (e < 0 || e > LastData()) return QS_Failed;
  const QDIndexElement &el = Elems()[e];
  if (m_bTxn && L().m_ppImg[e]) {
    *blk = L().m_ppImg[e];
    *used = el.m_nFirst;
    return QS_Success;
  }
  SeqScratch::BDT *bdt = S().m_aBDT;
  int pick = -1;
  for (int i = 0; i < 3; ++i) {
    // The used length must match too: the same position with another length is a different state
    // of the block.
    if (bdt[i].m_nOff == int64_t(el.m_nOffset) && bdt[i].m_nUsed == el.m_nFirst) {
      *blk = bdt[i].m_pBuf;
      *used = el.m_nFirst;
      return QS_Success;
    }
  }
  for (int i = 0; i < 3 && pick < 0; ++i)
    if (bdt[i].m_nOff < 0) pick = i;
  if (pick < 0) {  // the buffer farthest from the block
    int64_t far = -1;
    // Searches move through neighbouring blocks, so the farthest buffer is the least likely to be
    // needed. With buffers at 0, 4096 and 8192 and block 12288 wanted, the distances are 12288,
    // 8192 and 4096, and the first is replaced.
    for (int i = 0; i < 3; ++i) {
      int64_t d = bdt[i].m_nOff - int64_t(el.m_nOffset);
      if (d < 0) d = -d;
      if (d > far) {
        far = d;
        pick = i;
      }
    }
  }
  QELStatus st = ReadBDT(bdt[pick], el.m_nOffset, el.m_nFirst);
  if (st) return st;
  *blk = bdt[pick].m_pBuf;
  *used = el.m_nFirst;
  return QS_Success;
}

QELStatus SeqBase::WriteBlock(uint32_t pos, const uint8_t *img, uint32_t used) {
  if (used > m_nBlockSize) return QS_BufferTooSmall;
  // Renewed before the write, so scratches filled earlier are forgotten at their next scope even
  // if the write stops halfway.
  m_nGeneration = ++gSeqGeneration;
  uint64_t at = uint64_t(m_nBodyStart) + uint64_t(pos) * m_nBlockSize;
  // A whole block is written whatever its used length, so the whole block must lie in the region.
  if (at + m_nBlockSize > m_nRegionMax) return QS_SeekError;
  QELStatus st = Seek(static_cast<int>(at), 0);
  if (!st) st = Write(img, static_cast<int>(m_nBlockSize));
  return st;
}

// Splits a block into its entries and insists on strictly ascending keys, so chunks of a spread
// key must lie in different blocks. out must hold m_nEntsCap entries; they point into blk.
QELStatus SeqBase::ParseBlock(const uint8_t *blk, uint32_t used, SeqEnt *out, int *n) const {
  int k = 0;
  uint32_t pos = 0;
  while (pos < used) {
    if (k >= S().m_nEntsCap || !SeqEntryAt(blk, used, pos, &out[k])) return QS_BadDictionary;
    if (k > 0 && SeqCmpKey(out[k - 1].m_pKey, out[k - 1].m_nKeyLen, out[k].m_pKey,
                           out[k].m_nKeyLen) >= 0)
      return QS_BadDictionary;
    pos = out[k++].m_nEnd;
  }
  *n = k;
  return QS_Success;
}

// ---- routing and scanning

int SeqBase::BlkCode(const uint8_t *key, int len) const {
  int last = LastData();
  if (last < 0 || !key || len <= 0) return -1;
  uint8_t k7[7];
  SeqPre7(key, len, k7);
  const QDIndexElement *el = Elems();
  int lo = 0, hi = last, res = -1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (std::memcmp(el[mid].m_aStartKey, k7, 7) <= 0) {
      res = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  while (res > 0 && !IsHead(res)) --res;
  return res;
}

QELStatus SeqBase::EntryAt(const Pos &at, SeqEnt *ent) {
  const uint8_t *blk;
  uint32_t used;
  QELStatus st = GetBDT(at.m_nBlk, &blk, &used);
  if (st) return st;
  return SeqEntryAt(blk, used, at.m_nAt, ent) ? QS_Success : QS_BadDictionary;
}

// Finds the first entry not below key. When there is none the status is still success, and
// at->m_nBlk stays -1; callers must test that, as ent may then hold the last entry scanned.
QELStatus SeqBase::SeqFind(const uint8_t *key, int len, Pos *at, SeqEnt *ent, bool *equal) {
  *equal = false;
  at->m_nBlk = -1;
  int b = BlkCode(key, len);
  if (b < 0) {
    // The key lies below the first start key, so the first entry of the store is the answer.
    b = 0;
  } else {
    // Equal first keys are left out here. For a spread key the scan thus starts before its second
    // chunk and meets the first one first.
    QELStatus st = RunSeek(b, key, len, false, &b);
    if (st) return st;
  }
  for (; b <= LastData(); ++b) {
    const uint8_t *blk;
    uint32_t used;
    QELStatus st = GetBDT(b, &blk, &used);
    if (st) return st;
    for (uint32_t pos = 0; pos < used; pos = ent->m_nEnd) {
      if (!SeqEntryAt(blk, used, pos, ent)) return QS_BadDictionary;
      int c = SeqCmpKey(ent->m_pKey, ent->m_nKeyLen, key, len);
      if (c >= 0) {
        at->m_nBlk = b;
        at->m_nAt = pos;
        *equal = c == 0;
        return QS_Success;
      }
    }
  }
  return QS_Success;
}

// Steps over blocks emptied by deletions, which keep their element but have a used length of 0.
QELStatus SeqBase::FirstKeyFrom(int b, Pos *at, SeqEnt *ent) {
  for (; b <= LastData(); ++b) {
    const uint8_t *blk;
    uint32_t used;
    QELStatus st = GetBDT(b, &blk, &used);
    if (st) return st;
    if (!used) continue;
    if (!SeqEntryAt(blk, used, 0, ent)) return QS_BadDictionary;
    at->m_nBlk = b;
    at->m_nAt = 0;
    return QS_Success;
  }
  return QS_NotFound;
}

QELStatus SeqBase::FindFirstKey(Pos *at, SeqEnt *ent) { return FirstKeyFrom(0, at, ent); }

// Moves one entry on, not one key: for a spread key the next entry is its next chunk with an equal
// key, so callers that want another key must compare. At the end of the store the result is
// QS_NotFound and the position is unchanged.
QELStatus SeqBase::FindNextKey(Pos *at, SeqEnt *ent) {
  const uint8_t *blk;
  uint32_t used;
  QELStatus st = GetBDT(at->m_nBlk, &blk, &used);
  if (st) return st;
  if (!SeqEntryAt(blk, used, at->m_nAt, ent)) return QS_BadDictionary;
  if (ent->m_nEnd < used) {
    at->m_nAt = ent->m_nEnd;
    return SeqEntryAt(blk, used, at->m_nAt, ent) ? QS_Success : QS_BadDictionary;
  }
  return FirstKeyFrom(at->m_nBlk + 1, at, ent);
}

// Looks for a stored key that is longer than key and begins with it. In sorted order such keys
// come right after key, so the first entry that differs decides. With "ab", "abc" and "b" stored,
// probing "ab" passes the equal entry, meets "abc" and gives QS_LongerKey; probing "b" gives
// success.
QELStatus SeqBase::ProbeLongerKey(const uint8_t *key, int len) {
  Pos at;
  SeqEnt ent;
  bool eq;
  QELStatus st = SeqFind(key, len, &at, &ent, &eq);
  if (st || at.m_nBlk < 0) return st;
  while (eq) {
    st = FindNextKey(&at, &ent);
    if (st == QS_NotFound) return QS_Success;
    if (st) return st;
    eq = SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, key, len) == 0;
  }
  return ent.m_nKeyLen > len && std::memcmp(ent.m_pKey, key, static_cast<size_t>(len)) == 0 ? QS_LongerKey
                                                                                             : QS_Success;
}

// Entries can be read forwards only, so the block is parsed into the scratch's entry array and the
// one before at is taken. Earlier contents of that array are lost. at must name the start of an
// entry, else the block counts as damaged.
QELStatus SeqBase::FindPrevKey(Pos *at, SeqEnt *ent) {
  const uint8_t *blk;
  uint32_t used;
  int n;
  QELStatus st = GetBDT(at->m_nBlk, &blk, &used);
  if (!st) st = ParseBlock(blk, used, S().m_pEnts, &n);
  if (st) return st;
  int i = 0;
  while (i < n && S().m_pEnts[i].m_nPos != at->m_nAt) ++i;
  if (i == n) return QS_BadDictionary;
  if (i > 0) {
    *ent = S().m_pEnts[i - 1];
    at->m_nAt = ent->m_nPos;
    return QS_Success;
  }
  for (int b = at->m_nBlk - 1; b >= 0; --b) {
    if ((st = GetBDT(b, &blk, &used))) return st;
    if (!used) continue;
    if ((st = ParseBlock(blk, used, S().m_pEnts, &n))) return st;
    *ent = S().m_pEnts[n - 1];
    // A parsed block with a used length above 0 has at least one entry, so n - 1 is a valid index
    // here.
    at->m_nBlk = b;
    at->m_nAt = ent->m_nPos;
    return QS_Success;
  }
  return QS_NotFound;
}

// Copies the last key stored before block e, since the buffer may be refilled by the next read.
// Emptied blocks are passed over, and a length of 0 with success means that no key comes before.
QELStatus SeqBase::LastKeyBefore(int e, uint8_t *key, int *len) {
  *len = 0;
  for (int b = e - 1; b >= 0; --b) {
    const uint8_t *blk;
    uint32_t used;
    QELStatus st = GetBDT(b, &blk, &used);
    if (st) return st;
    if (!used) continue;
    SeqEnt ent;
    for (uint32_t pos = 0; pos < used; pos = ent.m_nEnd)
      if (!SeqEntryAt(blk, used, pos, &ent)) return QS_BadDictionary;
    std::memcpy(key, ent.m_pKey, static_cast<size_t>(ent.m_nKeyLen));
    *len = ent.m_nKeyLen;
    return QS_Success;
  }
  return QS_Success;
}

// Chooses among the blocks of the run headed by r the last one whose first key is below key, or
// not above it with orEqual; r itself when none qualifies. If blocks 4 to 7 start with k1, k3,
// nothing and k5, then k4 leads to block 5. k5 leads to 5 as well, but to 7 with orEqual.
QELStatus SeqBase::RunSeek(int r, const uint8_t *key, int len, bool orEqual, int *out) {
  *out = r;
  int hi = r;
  while (hi + 1 <= LastData() && Continues(hi + 1)) ++hi;
  int lo = r + 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    // An emptied block has no first key to compare, so the next filled one up to hi stands in for
    // it. If there is none, the search goes on below mid.
    int e = mid;
    while (e <= hi && Elems()[e].m_nFirst == 0) ++e;
    if (e > hi) {
      hi = mid - 1;
      continue;
    }
    const uint8_t *blk;
    uint32_t used;
    QELStatus st = GetBDT(e, &blk, &used);
    if (st) return st;
    SeqEnt first;
    if (!SeqEntryAt(blk, used, 0, &first)) return QS_BadDictionary;
    int c = SeqCmpKey(first.m_pKey, first.m_nKeyLen, key, len);
    if (c < 0 || (orEqual && c == 0)) {
      *out = e;
      lo = e + 1;
    } else {
      hi = mid - 1;
    }
  }
  return QS_Success;
}

// ---- updates

void SeqBase::TxnBegin() {
  // The committed list is copied and not touched again until TxnCommit swaps the two, so giving up
  // an update means discarding the copy and the images.
  SeqList &l = L();
  for (int e = 0; e < l.m_nUsed; ++e) l.m_pWork[e] = l.m_pElem[e];
  l.m_nWorkUsed = l.m_nUsed;
  m_bTxn = true;
  m_nTaken = 0;
}

// Frees the images and leaves transaction mode; TxnCommit uses it after success as well. The
// buffers are forgotten because positions may have been written or released in the meantime.
void SeqBase::TxnAbort() {
  SeqList &l = L();
  // Images live only in the working slots.
  const int n = l.m_nWorkUsed < l.m_nCap ? l.m_nWorkUsed + 1 : l.m_nCap + 1;
  for (int e = 0; e < n; ++e) {
    QDeletePtr(l.m_ppImg[e]);
    l.m_ppImg[e] = nullptr;
  }
  m_bTxn = false;
  FreeBDT();
}

uint8_t *SeqBase::NewImage() const { return static_cast<uint8_t *>(QNewPtr(m_nBlockSize)); }

// Makes the private copy of a block at its first change; later calls return the same image with
// its changes. The slot owns it, so callers must not free it, and pointers into it shift when
// entries are put or removed.
QELStatus SeqBase::LoadImage(int e, uint8_t **img) {
  SeqList &l = L();
  if (e < 0 || e > LastData()) return QS_Failed;
  if (!l.m_ppImg[e]) {
    const uint8_t *blk;
    uint32_t used;
    QELStatus st = GetBDT(e, &blk, &used);
    if (st) return st;
    uint8_t *copy = NewImage();
    if (!copy) return QS_NoMemory;
    std::memcpy(copy, blk, used);
    l.m_ppImg[e] = copy;
  }
  *img = l.m_ppImg[e];
  return QS_Success;
}

// Takes over img in every case: on failure it is freed here, so the caller must not touch it
// again. The last place allowed is that of the end mark, which moves up and thus stays last.
QELStatus SeqBase::InsertSlot(int at, const QDIndexElement &el, uint8_t *img) {
  SeqList &l = L();
  if (l.m_nWorkUsed >= l.m_nCap || at < 0 || at > l.m_nWorkUsed - 1) {
    QDeletePtr(img);
    return at < 0 || at > l.m_nWorkUsed - 1 ? QS_Failed : m_nFullStatus;
  }
  for (int e = l.m_nWorkUsed; e > at; --e) {
    l.m_pWork[e] = l.m_pWork[e - 1];
    l.m_ppImg[e] = l.m_ppImg[e - 1];
  }
  l.m_pWork[at] = el;
  l.m_ppImg[at] = img;
  ++l.m_nWorkUsed;
  return QS_Success;
}

// Refuses the end mark. After the shift the last image pointer exists twice, so the old slot is
// cleared; otherwise the same image would be freed twice.
void SeqBase::RemoveSlot(int at) {
  SeqList &l = L();
  if (at < 0 || at >= l.m_nWorkUsed - 1) return;
  QDeletePtr(l.m_ppImg[at]);
  for (int e = at; e < l.m_nWorkUsed - 1; ++e) {
    l.m_pWork[e] = l.m_pWork[e + 1];
    l.m_ppImg[e] = l.m_ppImg[e + 1];
  }
  l.m_ppImg[l.m_nWorkUsed - 1] = nullptr;
  --l.m_nWorkUsed;
}

// Closes the gap and zeroes the tail. With 100 bytes used and an entry from 20 to 50, the bytes 50
// to 99 move to 20, 70 to 99 are zeroed and 70 remain in use. The start key is not adjusted, even
// when the first entry goes; that is left to the caller.
QELStatus SeqBase::RemoveEntry(int e, uint32_t pos) {
  uint8_t *img;
  QELStatus st = LoadImage(e, &img);
  if (st) return st;
  QDIndexElement &el = Elems()[e];
  SeqEnt x;
  if (!SeqEntryAt(img, el.m_nFirst, pos, &x)) return QS_BadDictionary;
  int recs = SeqRecsCnt(x.m_pData, x.m_nDataLen);
  uint32_t size = x.m_nEnd - x.m_nPos;
  std::memmove(img + pos, img + x.m_nEnd, el.m_nFirst - x.m_nEnd);
  std::memset(img + el.m_nFirst - size, 0, size);
  el.m_nFirst = static_cast<uint16_t>(el.m_nFirst - size);
  el.m_nSecond = 0;
  // The counts come from the file, so they are held at 0 rather than allowed to wrap.
  el.m_nThird = el.m_nThird ? static_cast<uint16_t>(el.m_nThird - 1) : 0;
  int left = int(el.m_nFourth) - (recs > 0 ? recs : 0);
  el.m_nFourth = static_cast<uint16_t>(left > 0 ? left : 0);
  return QS_Success;
}

// Inserts or replaces an entry in the block's image. key and data must lie outside that image,
// because its bytes are moved before they are copied in. If the result does not fit,
// QS_BufferTooSmall comes back with the image's contents unchanged, so the caller can split the
// block and try again.
QELStatus SeqBase::PutEntry(int t, const uint8_t *key, int len, const uint8_t *data,
                            int dataLen) {
  uint8_t *img;
  QELStatus st = LoadImage(t, &img);
  if (st) return st;
  QDIndexElement &el = Elems()[t];
  uint32_t used = el.m_nFirst;
  // Before the first greater key; an equal key is replaced.
  SeqEnt ent;
  uint32_t pos = 0, end = 0;
  bool replace = false;
  for (; pos < used; pos = ent.m_nEnd) {
    if (!SeqEntryAt(img, used, pos, &ent)) return QS_BadDictionary;
    int c = SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, key, len);
    if (c >= 0) {
      replace = c == 0;
      end = replace ? ent.m_nEnd : pos;
      break;
    }
  }
  if (pos >= used) end = pos = used;
  int oldRecs = replace ? SeqRecsCnt(ent.m_pData, ent.m_nDataLen) : 0;
  int size = SeqEntrySize(len, dataLen);
  // A replaced entry gives its room back first: in a block of 1024 with 1000 used, 80 bytes in
  // place of 60 make 1020 and fit, while a new entry of 80 would not. The signed 64-bit type keeps
  // the subtraction from wrapping.
  int64_t grown = int64_t(used) - (end - pos) + size;
  if (grown > m_nBlockSize) return QS_BufferTooSmall;
  std::memmove(img + pos + size, img + end, used - end);
  if (SeqSetData(img, static_cast<int>(m_nBlockSize), static_cast<int>(pos), key, len, data, dataLen) < 0)
    return QS_Failed;
  if (grown < used) std::memset(img + grown, 0, used - static_cast<uint32_t>(grown));
  el.m_nFirst = static_cast<uint16_t>(grown);
  el.m_nSecond = 0;
  if (!replace) ++el.m_nThird;
  int recs = int(el.m_nFourth) - oldRecs + SeqRecsCnt(data, dataLen);
  el.m_nFourth = static_cast<uint16_t>(recs > 0 ? recs : 0);
  return QS_Success;
}

// Spreads pieces over n blocks in place of block t. Block i takes the pieces bounds[i] up to
// bounds[i + 1], so bounds has n + 1 values: {0, 3, 5} puts three pieces in the first block and
// two in the second. Block 0 keeps t's slot and start key, the others are inserted behind it. An
// error may leave the working list half changed, so the caller has to abort the transaction.
QELStatus SeqBase::ApplyLayout(int t, const SeqPiece *p, const int *bounds, int n) {
  SeqList &l = L();
  if (n < 1 || t < 0 || t > LastData()) return QS_Failed;
  if (l.m_nWorkUsed + n - 1 > l.m_nCap) return m_nFullStatus;
  uint8_t last[QSEQ_MAXKEY + 1];
  int lastLen = 0;
  QELStatus st = LastKeyBefore(t, last, &lastLen);
  if (st) return st;
  uint8_t **imgs = static_cast<uint8_t **>(QNewPtr(sizeof(uint8_t *) * size_t(n)));
  QDIndexElement *els = new (std::nothrow) QDIndexElement[static_cast<size_t>(n)];
  if (!imgs || !els) {
    QDeletePtr(imgs);
    delete[] els;
    return QS_NoMemory;
  }
  uint8_t prev7[7], next7[7];
  // The start keys on both sides limit what a new block may use, so that the list stays ascending.
  // prev7 moves along with each block made.
  std::memcpy(prev7, Elems()[t].m_aStartKey, 7);
  std::memcpy(next7, t + 1 <= LastData() ? Elems()[t + 1].m_aStartKey : kEnd7, 7);
  for (int i = 0; i < n && !st; ++i) {
    uint8_t *img = imgs[i] = NewImage();
    if (!img) {
      st = QS_NoMemory;
      break;
    }
    int pos = 0, recs = 0;
    for (int k = bounds[i]; k < bounds[i + 1] && !st; ++k) {
      pos = SeqSetData(img, static_cast<int>(m_nBlockSize), pos, p[k].m_pKey, p[k].m_nKeyLen,
                       p[k].m_pData, p[k].m_nDataLen);
      int rc = SeqRecsCnt(p[k].m_pData, p[k].m_nDataLen);
      if (pos < 0) st = QS_BufferTooSmall;
      else if (rc < 0) st = QS_BadDictionary;
      else recs += rc;
    }
    if (st) break;
    QDIndexElement &el = els[i];
    el.m_nFirst = static_cast<uint16_t>(pos);
    el.m_nThird = static_cast<uint16_t>(bounds[i + 1] - bounds[i]);
    el.m_nFourth = static_cast<uint16_t>(recs);
    if (i > 0) {
      if (bounds[i + 1] == bounds[i]) {
        st = QS_Failed;  // only block 0 of a layout may be empty
        break;
      }
      // The block's own prefix when it can open a run here, else it joins the run before.
      const SeqPiece &f = p[bounds[i]];
      uint8_t n7[7];
      // A new prefix may open a run only if keys before it have smaller prefixes. Suppose the
      // block before starts at "abc" and ends with "abcdefga", and this one begins with
      // "abcdefgh". Both keys shorten to "abcdefg", so a head of that name would draw searches for
      // "abcdefga" past its block. This block therefore takes "abc", and RunSeek tells the two
      // apart by their full first keys.
      SeqPre7(f.m_pKey, f.m_nKeyLen, n7);
      int cp = std::memcmp(n7, prev7, 7);
      bool own = cp >= 0 && std::memcmp(n7, next7, 7) <= 0 &&
                 (cp == 0 || !lastLen || SeqCmpPre7(last, lastLen, n7) < 0);
      std::memcpy(el.m_aStartKey, own ? n7 : prev7, 7);
      std::memcpy(prev7, el.m_aStartKey, 7);
    }
    if (bounds[i + 1] > bounds[i]) {
      const SeqPiece &z = p[bounds[i + 1] - 1];
      std::memcpy(last, z.m_pKey, static_cast<size_t>(z.m_nKeyLen));
      lastLen = z.m_nKeyLen;
    }
  }
  if (!st) {
    // Block 0 replaces t's image (the pieces are no longer needed).
    QDeletePtr(l.m_ppImg[t]);
    // The old image had to live until now, because the pieces may point into it.
    l.m_ppImg[t] = imgs[0];
    imgs[0] = nullptr;
    QDIndexElement &el = l.m_pWork[t];
    el.m_nFirst = els[0].m_nFirst;
    el.m_nSecond = 0;
    el.m_nThird = els[0].m_nThird;
    el.m_nFourth = els[0].m_nFourth;
    for (int i = 1; i < n && !st; ++i) {
      st = InsertSlot(t + i, els[i], imgs[i]);
      // InsertSlot owns the image from here on, also when it failed.
      imgs[i] = nullptr;
    }
    if (!st && !SeqRenumber(l.m_pWork, l.m_nWorkUsed)) st = m_nFullStatus;
  }
  for (int i = 0; i < n; ++i) QDeletePtr(imgs[i]);
  QDeletePtr(imgs);
  delete[] els;
  return st;
}

QELStatus SeqBase::Sync() { return m_bCreating ? QS_Success : m_pStream->Sync(); }

// Takes the lowest free position, or one behind the last when none is free. Blocks of the
// committed list are marked used and so are not handed out, which keeps the old state readable
// during an update. The body end grows in memory only; the file's header follows in TxnCommit. -1
// when the region or memory is exhausted.
int SeqBase::AllocBlock() {
  for (uint32_t p = 0; p < m_nPositions; ++p) {
    if (!m_pMap[p]) {
      MarkBlock(p, true);
      return static_cast<int>(p);
    }
  }
  uint32_t p = m_nPositions;
  uint64_t end = uint64_t(m_nBodyStart) + uint64_t(p + 1) * m_nBlockSize;
  if (end > m_nRegionMax || p >= 0x7FFFFFFF || !GrowMap(p + 1)) return -1;
  m_nPositions = p + 1;
  if (end > m_nBodyEnd) m_nBodyEnd = static_cast<uint32_t>(end);
  MarkBlock(p, true);
  return static_cast<int>(p);
}

void SeqBase::MarkBlock(uint32_t pos, bool used) {
  if (pos < m_nMapCap) m_pMap[pos] = used ? 1 : 0;
}

// Doubles from 64, so 200 positions give 256; above 0x40000000 it takes the wanted number
// directly, as doubling could overflow. On failure the old map stays valid.
bool SeqBase::GrowMap(uint32_t positions) {
  if (positions <= m_nMapCap && m_pMap) return true;
  uint32_t cap = m_nMapCap ? m_nMapCap : 64;
  while (cap < positions) cap = cap > 0x40000000 ? positions : cap * 2;
  uint8_t *map = static_cast<uint8_t *>(QNewPtr(cap));
  if (!map) return false;
  if (m_pMap) std::memcpy(map, m_pMap, m_nMapCap);
  QDeletePtr(m_pMap);
  m_pMap = map;
  m_nMapCap = cap;
  return true;
}

// Carries out the switch from the committed to the working list. Until the index write stands, a
// failure gives back the positions taken and the old body end. Afterwards memory must follow the
// new list, even when the returned status is an error.
QELStatus SeqBase::TxnCommit(int regInc) {
  SeqList &l = L();
  const uint32_t savedEnd = m_nBodyEnd, savedPositions = m_nPositions;
  // Done before the first write, so a run that is too long costs nothing on the file.
  QELStatus st = SeqRenumber(l.m_pWork, l.m_nWorkUsed) ? QS_Success : m_nFullStatus;
  int images = 0;
  for (int e = 0; e <= l.m_nWorkUsed - 2; ++e)
    if (l.m_ppImg[e]) ++images;
  if (!st && images > m_nTakenCap) {
    QDeletePtr(m_pTaken);
    m_nTakenCap = images;
    m_pTaken = static_cast<int32_t *>(QNewPtr(sizeof(int32_t) * size_t(images)));
    if (!m_pTaken) {
      m_nTakenCap = 0;
      st = QS_NoMemory;
    }
  }
  m_nTaken = 0;
  // An older record lies right behind the body, where a block that extends the body would
  // overwrite it. It must be replayed first.
  if (!st) st = FinishPending();
  // 1. New blocks into free positions.
  for (int e = 0; !st && e <= l.m_nWorkUsed - 2; ++e) {
    if (!l.m_ppImg[e]) continue;
    int pos = AllocBlock();
    if (pos < 0) {
      st = QS_BufferTooSmall;
      break;
    }
    // Noted before the write, so a block whose write fails is given back too.
    m_pTaken[m_nTaken++] = pos;
    l.m_pWork[e].m_nOffset = uint32_t(pos) * m_nBlockSize;
    st = WriteBlock(uint32_t(pos), l.m_ppImg[e], l.m_pWork[e].m_nFirst);
  }
  // The blocks must be on the disk before anything there refers to them.
  if (!st && images) st = Sync();
  // 2. The header's body end covers them before the index may point there.
  if (!st && m_nBodyEnd > m_nDiskBodyEnd) {
    QDicHeader h = *m_pHeader;
    h.m_nBodyEnd = m_nStart + m_nBodyEnd;
    st = WriteHeaderImage(h);
    if (!st) {
      // Not rolled back by a later failure: the file's header already says so, and the next log
      // record is placed by this value.
      m_nDiskBodyEnd = m_nBodyEnd;
      m_pHeader->m_nBodyEnd = h.m_nBodyEnd;
      st = Sync();
    }
  }
  // 3. The switch, with the header's new counters, in one log record.
  QDicHeader next = *m_pHeader;
  bool stands = false;
  if (!st) {
    const QDicHeader saved = *m_pHeader;
    QDIndexElement *committed = l.m_pElem;
    const int committedUsed = l.m_nUsed;
    // SumCounts works on the committed list, so the new one is put in its place for the moment.
    // The header is then restored, and the new counters wait in next until the switch stands. A
    // regInc of -1 becomes 4294967295, which takes one off a 32-bit counter.
    l.m_pElem = l.m_pWork;
    l.m_nUsed = l.m_nWorkUsed;
    SumCounts();
    m_pHeader->m_nRegCount += static_cast<uint32_t>(regInc);
    // The body end the log record lies at (it covers every block after step 2).
    m_pHeader->m_nBodyEnd = m_nStart + m_nDiskBodyEnd;
    next = *m_pHeader;
    *m_pHeader = saved;
    l.m_pElem = committed;
    l.m_nUsed = committedUsed;
    st = WriteList(S().m_nList, l.m_pWork, l.m_nWorkUsed, l.m_pElem, l.m_nUsed, &next);
    // A loaded record means that the switch is decided though not yet carried out in full. The old
    // state must then not be restored.
    stands = !st || m_Log.Loaded();
  }
  if (!stands) {
    for (int i = 0; i < m_nTaken; ++i) MarkBlock(uint32_t(m_pTaken[i]), false);
    m_nBodyEnd = savedEnd;
    m_nPositions = savedPositions;
    TxnAbort();
    return st;
  }
  // The blocks the old index used become free once the new index is on the disk (a
  // pending record keeps them until the next open).
  if (!st)
    for (int e = 0; e <= l.m_nUsed - 2; ++e) MarkBlock(l.m_pElem[e].m_nOffset / m_nBlockSize, false);
  // Most blocks are shared by both lists, so this must come after the freeing. With old blocks 0,
  // 1, 2 and new ones 0, 3, 2, the first loop frees three, this one marks 0, 3 and 2, and just 1
  // ends up free.
  for (int e = 0; e <= l.m_nWorkUsed - 2; ++e)
    MarkBlock(l.m_pWork[e].m_nOffset / m_nBlockSize, true);
  QDIndexElement *old = l.m_pElem;
  l.m_pElem = l.m_pWork;
  l.m_pWork = old;
  l.m_nUsed = l.m_nWorkUsed;
  // Here merely the cleanup: the images are written, and the lists have already changed places.
  TxnAbort();
  *m_pHeader = next;
  return st;
}

namespace {

bool SameElement(const QDIndexElement &a, const QDIndexElement &b) {
  return std::memcmp(a.m_aStartKey, b.m_aStartKey, 8) == 0 && a.m_nOffset == b.m_nOffset &&
         a.m_nFirst == b.m_nFirst && a.m_nSecond == b.m_nSecond && a.m_nThird == b.m_nThird &&
         a.m_nFourth == b.m_nFourth;
}

}  // namespace

// Writes one list, keeping to the elements that differ from old where it can. With room for a
// check value behind the index header the work goes to LogList. The direct way below does not
// write the dictionary header passed in; that reaches the file through WriteHeader.
QELStatus SeqBase::WriteList(int index, const QDIndexElement *elems, int used,
                             const QDIndexElement *old, int oldUsed, const QDicHeader *header) {
  if (!m_bCreating && m_nIdxOffset >= QDIC_IDXHEADER_ROOM) return LogList(index, elems, used, old, oldUsed, header);
  SeqList &l = m_aList[index];
  // Slots the file still holds from a longer list are included, so with 8 used and an extent of 10
  // the slots 8 and 9 are zeroed.
  const int span = used > l.m_nDiskExtent ? used : l.m_nDiskExtent;
  // The elements to write: [from, to). Slots past the list are zeroed.
  int from = 0, to = span;
  if (old && !l.m_bDirty) {
    const int common = used < oldUsed ? used : oldUsed;
    while (from < common && SameElement(elems[from], old[from])) ++from;
    // The tail can be skipped only when the count is unchanged, since otherwise the elements
    // behind the change have moved. If element 4 of 10 is the one changed, just that one is
    // written.
    if (used == oldUsed && used >= l.m_nDiskExtent)
      while (to > from && SameElement(elems[to - 1], old[to - 1])) --to;
  }
  const uint32_t gap = m_nIdxOffset - QDIC_IDXHEADER_SIZE;
  QDIndexHeader ih;
  ih.m_nOffset = m_nIdxOffset;
  ih.m_nElemSize = QDIC_IDXELEMENT_SIZE;
  ih.m_nUsed1 = static_cast<uint16_t>(index == 0 ? used : m_aList[0].m_nUsed);
  ih.m_nSlots1 = static_cast<uint16_t>(m_aList[0].m_nSlots);
  if (m_nLists > 1) {
    ih.m_nUsed2 = static_cast<uint16_t>(index == 1 ? used : m_aList[1].m_nUsed);
    ih.m_nSlots2 = static_cast<uint16_t>(m_aList[1].m_nSlots);
  }
  // The index header carries both counts, so a change of list 1 not yet on file also calls for it.
  const bool count = used != l.m_nDiskCount ||
                     (m_nLists > 1 && index == 0 && m_aList[1].m_nDiskCount != ih.m_nUsed2);
  if (index == 0 && count) from = 0;  // the header goes with the elements in one write
  uint8_t *img = m_pIndexImg;
  uint8_t *arr = index == 0 ? img + m_nIdxOffset : img;
  for (int e = from; e < to; ++e) {
    uint8_t *p = arr + size_t(e) * QDIC_IDXELEMENT_SIZE;
    if (e < used) elems[e].GetIdxElement(p);
    else std::memset(p, 0, QDIC_IDXELEMENT_SIZE);
  }
  auto done = [&]() {
    l.m_nDiskExtent = used;
    l.m_bDirty = false;
  };
  QELStatus st = QS_Success;
  if (index == 0) {
    if (count) {
      // The index header, the gap and list 0 in one write.
      ih.GetIdxHeader(img);
      if (gap) std::memcpy(img + QDIC_IDXHEADER_SIZE, m_pGap, gap);
      st = Seek(0, 0);
      if (!st) st = Write(img, static_cast<int>(m_nIdxOffset) + to * QDIC_IDXELEMENT_SIZE);
      if (!st) {
        l.m_nDiskCount = used;
        if (m_nLists > 1) m_aList[1].m_nDiskCount = ih.m_nUsed2;
      }
    } else if (to > from) {
      st = Seek(static_cast<int>(l.m_nArray) + from * QDIC_IDXELEMENT_SIZE, 0);
      if (!st) st = Write(arr + size_t(from) * QDIC_IDXELEMENT_SIZE, (to - from) * QDIC_IDXELEMENT_SIZE);
    }
    if (!st) done();
    return st;
  }
  // List 1 is not adjacent to the header, so two writes are needed. Their order is chosen so that
  // a stop between them still leaves a list that ends at an end mark.
  uint8_t hb[QDIC_IDXHEADER_SIZE];
  ih.GetIdxHeader(hb);
  auto writeHeader = [&]() -> QELStatus {
    QELStatus s = Seek(0, 0);
    if (!s) s = Write(hb, sizeof hb);
    if (!s) {
      l.m_nDiskCount = used;
      m_aList[0].m_nDiskCount = ih.m_nUsed1;
    }
    return s;
  };
  auto writeArray = [&]() -> QELStatus {
    if (to <= from) return QS_Success;
    QELStatus s = Seek(static_cast<int>(l.m_nArray) + from * QDIC_IDXELEMENT_SIZE, 0);
    if (!s) s = Write(arr + size_t(from) * QDIC_IDXELEMENT_SIZE, (to - from) * QDIC_IDXELEMENT_SIZE);
    if (!s) done();
    return s;
  };
  if (used > l.m_nDiskCount) {
    // The count first: until the elements follow, the first end mark ends the old list.
    st = writeHeader();
    if (!st) st = Sync();
    if (!st) st = writeArray();
  } else if (used < l.m_nDiskCount) {
    // The shorter list goes first: the old, larger count still reads it correctly, because reading
    // stops at the new end mark.
    st = writeArray();
    if (!st) st = Sync();
    if (!st) st = writeHeader();
  } else {
    st = writeArray();
  }
  return st;
}

QELStatus SeqBase::LogList(int index, const QDIndexElement *elems, int used, const QDIndexElement *old,
                           int oldUsed, const QDicHeader *header) {
  // The lists after the switch, and what each writes: [from, to) of its slots (slots past
  // the list are zeroed). A list repaired at open is written whole.
  const QDIndexElement *el[2] = {m_aList[0].m_pElem, m_aList[1].m_pElem};
  int use[2] = {m_aList[0].m_nUsed, m_aList[1].m_nUsed};
  el[index] = elems;
  use[index] = used;
  int from[2] = {0, 0}, to[2] = {0, 0};
  for (int i = 0; i < m_nLists; ++i) {
    const SeqList &l = m_aList[i];
    const int span = use[i] > l.m_nDiskExtent ? use[i] : l.m_nDiskExtent;
    // The other list is unchanged by this update and is written along only if it was repaired at
    // open.
    if (i != index && !l.m_bDirty) continue;
    from[i] = 0;
    to[i] = span;
    if (i == index && old && !l.m_bDirty) {
      const int common = used < oldUsed ? used : oldUsed;
      while (from[i] < common && SameElement(elems[from[i]], old[from[i]])) ++from[i];
      if (used == oldUsed && used >= l.m_nDiskExtent)
        while (to[i] > from[i] && SameElement(elems[to[i] - 1], old[to[i] - 1])) --to[i];
    }
  }
  QDIndexHeader ih;
  ih.m_nOffset = m_nIdxOffset;
  ih.m_nElemSize = QDIC_IDXELEMENT_SIZE;
  ih.m_nUsed1 = static_cast<uint16_t>(use[0]);
  ih.m_nSlots1 = static_cast<uint16_t>(m_aList[0].m_nSlots);
  if (m_nLists > 1) {
    ih.m_nUsed2 = static_cast<uint16_t>(use[1]);
    ih.m_nSlots2 = static_cast<uint16_t>(m_aList[1].m_nSlots);
  }
  // The image of the index area: header, gap, the lists at their arrays.
  uint8_t *img = m_pIndexImg;
  ih.GetIdxHeader(img);
  const uint32_t gap = m_nIdxOffset - QDIC_IDXHEADER_SIZE;
  std::memcpy(img + QDIC_IDXHEADER_SIZE, m_pGap, gap);
  // Each check value is seeded with the one before it, so it depends on the previous state too. It
  // covers the index header and the used elements of the lists, not the zeroed slots.
  uint32_t check = QIdxCrc(m_nCheck, img, QDIC_IDXHEADER_SIZE);
  for (int i = 0; i < m_nLists; ++i) {
    uint8_t *arr = img + m_aList[i].m_nArray;
    // The image needs the complete list for the check, even where only a few elements are going to
    // be written.
    const int last = use[i] > to[i] ? use[i] : to[i];
    for (int e = 0; e < last; ++e) {
      uint8_t *p = arr + size_t(e) * QDIC_IDXELEMENT_SIZE;
      if (e < use[i]) el[i][e].GetIdxElement(p);
      else std::memset(p, 0, QDIC_IDXELEMENT_SIZE);
    }
    if (i == 0 || use[1]) check = QIdxCrc(check, arr, size_t(use[i]) * QDIC_IDXELEMENT_SIZE);
  }
  // High byte first, as OpenStore loads it with ZvLoadBE32.
  img[12] = static_cast<uint8_t>(check >> 24);
  img[13] = static_cast<uint8_t>(check >> 16);
  img[14] = static_cast<uint8_t>(check >> 8);
  img[15] = static_cast<uint8_t>(check);
  m_Log.Clear();
  QELStatus st = QS_Success;
  for (int i = 0; i < m_nLists && !st; ++i) {
    if (to[i] <= from[i]) continue;
    const uint32_t at = m_aList[i].m_nArray + uint32_t(from[i]) * QDIC_IDXELEMENT_SIZE;
    st = m_Log.Add(m_nStart + at, img + at, uint32_t(to[i] - from[i]) * QDIC_IDXELEMENT_SIZE);
  }
  // Goes into every record, because the check value in the gap changes even when the counts do
  // not.
  if (!st) st = m_Log.Add(m_nStart, img, m_nIdxOffset);
  if (!st && header) {
    uint8_t himg[QDIC_HEADER_SIZE];
    header->GetHeader(himg);
    // Position 0 is the start of the file, not of the region: the dictionary header changes
    // together with the index or not at all.
    st = m_Log.Add(0, himg, sizeof himg);
  }
  if (!st) st = m_Log.Commit(*m_pStream, m_nStart + m_nDiskBodyEnd, m_nCheck);
  // Without a loaded record the old index is still in force, and the fields in memory have not
  // been touched yet.
  if (st && !m_Log.Loaded()) {
    m_Log.Drop();
    return st;
  }
  // The switch stands (done, or its record pending).
  m_nCheck = check;
  // The gap now holds the new check value and must match m_nCheck for the next update.
  std::memcpy(m_pGap, img + QDIC_IDXHEADER_SIZE, gap);
  for (int i = 0; i < m_nLists; ++i) {
    SeqList &l = m_aList[i];
    l.m_nDiskCount = use[i];
    if (to[i] > from[i] || i == index) {
      l.m_nDiskExtent = use[i];
      l.m_bDirty = false;
    }
  }
  return st;
}

QELStatus SeqBase::WriteHeaderImage(const QDicHeader &h) {
  uint8_t img[QDIC_HEADER_SIZE];
  h.GetHeader(img);
  // Goes to the stream directly, since the dictionary header lies at the start of the file,
  // outside the region that Seek counts from.
  QELStatus st = m_pStream->SetFilePos(0);
  if (!st) st = m_pStream->Write(img, sizeof img);
  return st;
}

// Sums the counters over the committed lists and writes the header in place. Once written, the
// body end counts as known on file, so TxnCommit writes it again only after further growth.
QELStatus SeqBase::WriteHeader() {
  SumCounts();
  m_pHeader->m_nBodyEnd = m_nStart + m_nBodyEnd;
  QELStatus st = WriteHeaderImage(*m_pHeader);
  if (!st) m_nDiskBodyEnd = m_nBodyEnd;
  return st;
}

// Adds up entries per block, so a spread key counts once for each of its chunks.
uint32_t SeqBase::SumKeys(int index) const {
  const SeqList &l = m_aList[index];
  uint32_t n = 0;
  for (int e = 0; e <= l.m_nUsed - 2; ++e) n += l.m_pElem[e].m_nThird;
  return n;
}

uint32_t SeqBase::SumRecs(int index) const {
  const SeqList &l = m_aList[index];
  uint32_t n = 0;
  for (int e = 0; e <= l.m_nUsed - 2; ++e) n += l.m_pElem[e].m_nFourth;
  return n;
}

// ---- check

QELStatus SeqBase::CheckStore(int index) {
  // Compares a list with its blocks and logs the first contradiction found. It needs a committed
  // state, so it refuses to run inside a transaction. The selected list is switched for the run
  // and put back at the end.
  if (!Valid(index) || m_bTxn) return QS_BadArgument;
  const int saved = S().m_nList;
  S().m_nList = index;
  const SeqList &l = L();
  const QDIndexElement *el = l.m_pElem;
  const int n = l.m_nUsed;
  const char *why = nullptr;
  int at = -1;
  uint8_t last[QSEQ_MAXKEY + 1];
  int lastLen = 0;
  uint8_t *seen = nullptr;
  if (n < 2 || !el[n - 1].IsEof()) why = "no end mark";
  if (!why && m_nPositions) {
    seen = static_cast<uint8_t *>(QNewPtr(m_nPositions));
    if (!seen) why = "no memory";
  }
  for (int e = 0; !why && e <= n - 2; ++e) {
    at = e;
    const QDIndexElement &x = el[e];
    if (x.IsEof()) why = "end mark inside the list";
    else if (e > 0 && std::memcmp(x.m_aStartKey, el[e - 1].m_aStartKey, 8) <= 0)
      why = "start keys not ascending";
    else if (x.m_aStartKey[7] != (IsHead(e) ? 0 : el[e - 1].m_aStartKey[7] + 1))
      why = "run numbers";
    else if (x.m_nOffset % m_nBlockSize || x.CheckBlock(m_nBodyEnd - m_nBodyStart, m_nBlockSize))
      why = "block outside the body";
    else if (x.m_nFirst > m_nBlockSize || x.m_nSecond != 0) why = "used length";
    if (why) break;
    uint32_t pos = x.m_nOffset / m_nBlockSize;
    if (seen) {
      if (seen[pos]) why = "block used twice";
      seen[pos] = 1;
    }
    // An unmarked block could be handed out by AllocBlock and overwritten while the list still
    // uses it.
    if (pos >= m_nMapCap || !m_pMap[pos]) why = "block not marked used";
    for (int o = 0; !why && o < m_nLists; ++o) {
      if (o == index) continue;
      const SeqList &other = m_aList[o];
      for (int f = 0; f <= other.m_nUsed - 2; ++f)
        if (other.m_pElem[f].m_nOffset == x.m_nOffset) why = "block shared by both lists";
    }
    if (why) break;
    const uint8_t *blk;
    uint32_t used;
    int k;
    if (GetBDT(e, &blk, &used) || ParseBlock(blk, used, S().m_pEnts, &k)) {
      why = "block unreadable or out of order";
      break;
    }
    int recs = 0;
    for (int i = 0; i < k && !why; ++i) {
      int rc = SeqRecsCnt(S().m_pEnts[i].m_pData, S().m_pEnts[i].m_nDataLen);
      if (rc < 0) why = "entry data";
      recs += rc;
    }
    if (why) break;
    if (k != x.m_nThird || recs != x.m_nFourth) {
      why = "counts";
      break;
    }
    // An emptied block has no keys to compare; last keeps the key of the filled block before it.
    if (k == 0) continue;
    const SeqEnt &f = S().m_pEnts[0];
    if (SeqCmpPre7(f.m_pKey, f.m_nKeyLen, x.m_aStartKey) < 0) {
      why = "key below its start key";
      break;
    }
    // Equal keys on both sides of a block border are chunks of a spread key and may occur only
    // inside a run. Before a run head even the seven-byte prefix must be smaller, since BlkCode
    // would not look in front of the head.
    if (lastLen) {
      int c = SeqCmpKey(last, lastLen, f.m_pKey, f.m_nKeyLen);
      if (c > 0 || (c == 0 && IsHead(e))) why = "keys not ascending across blocks";
      // Keys before a run head have smaller prefixes.
      else if (IsHead(e) && e > 0 && SeqCmpPre7(last, lastLen, x.m_aStartKey) >= 0)
        why = "key before a run head shares its prefix";
    }
    if (why) break;
    const SeqEnt &z = S().m_pEnts[k - 1];
    std::memcpy(last, z.m_pKey, static_cast<size_t>(z.m_nKeyLen));
    lastLen = z.m_nKeyLen;
  }
  QDeletePtr(seen);
  S().m_nList = saved;
  if (!why) return QS_Success;
  ZvLog(ZvLogInfo, kTag, "list %d element %d: %s", index, at, why);
  return QS_Failed;
}
