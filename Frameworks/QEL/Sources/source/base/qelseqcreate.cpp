// Builders of the block stores: see qelseqcreate.h.
#include "qelseqcreate.h"

#include <algorithm>
#include <new>

#include "ZvLog.h"
#include "qelreader.h"
#include "qelstr.h"

namespace {

// Turns a stream of ascending keys with their record data into fixed-size blocks plus an index
// element for each block. The public Add calls validate a key with CheckAdd and pass it to a
// SeqBuild, which places it in the one block image held in memory, divides that block, or spreads
// the data over several. A block is written when CloseBlock runs, and NewBlock then reuses the
// same image for the next. The builders share the store's position counter and element lists, so
// Eof must come last: it closes the open block, puts the end mark and only then writes the index.
const char kTag[] = "QEL.seq";

// The checks every builder makes of one key and its data.
QELStatus CheckAdd(const uint8_t *key, int len, const uint8_t *data, int dataLen, int keyMax,
                   bool zeroFree, const SeqBuild &list) {
  if (!key || len < 1 || len > keyMax || !data || dataLen < 1 || dataLen > QSEQ_MAXDATA)
    return QS_BadArgument;
  if (zeroFree && std::memchr(key, 0, static_cast<size_t>(len))) return QS_BadArgument;
  // Only keys of 7 or more bytes can be refused here; it takes seven leading 0xFF bytes, whatever
  // follows them.
  if (len >= 7 && SeqCmpPre7(key, len, reinterpret_cast<const uint8_t *>("\xFF\xFF\xFF\xFF\xFF\xFF\xFF")) == 0)
    return QS_BadArgument;
  if (SeqRecsCnt(data, dataLen) < 1) return QS_BadArgument;
  int glen;
  const uint8_t *g = list.Greatest(&glen);
  // A length of 0 means no key has been added yet, so the first key passes. Equal keys are refused
  // too: all records of a key must come in one call.
  if (glen && SeqCmpKey(key, len, g, glen) <= 0) return QS_BadArgument;
  return QS_Success;
}

// The header's maximum counts only when it is positive and below the store's: with a store maximum
// of 254, a header value of 100 gives 100, while 0 or 300 gives 254.
int Limit(int headerMax, int storeMax) {
  return headerMax > 0 && headerMax < storeMax ? headerMax : storeMax;
}

}  // namespace

// ---- one list

SeqBuild::~SeqBuild() { QDeletePtr(m_pBlk); }

// Takes the next body position at once, so the moment of this call decides where the list's first
// block lies among the blocks of a store with two lists.
QELStatus SeqBuild::Init() {
  m_pBlk = m_rStore.NewImage();
  if (!m_pBlk) return QS_NoMemory;
  m_nCur = 0;
  QDIndexElement &el = Cur();
  el = QDIndexElement();
  el.m_nOffset = m_rStore.m_nPositions++ * m_rStore.m_nBlockSize;
  m_aStart[0] = QSEQ_LOWKEY;
  m_nStartLen = 1;
  return QS_Success;
}

void SeqBuild::SetStart(const uint8_t *key, int len) {
  std::memcpy(m_aStart, key, static_cast<size_t>(len));
  m_nStartLen = len;
}

// Needs m_aBefore to be current, so it runs after NewBlock. If the key before was "abcdefgh", then
// "abcdefgi" leaves the pending start key alone, while "abcdefz" replaces it.
void SeqBuild::StartAt(const uint8_t *key, int len) {
  // A block opens a run of its own only where the key's 7 bytes are new; otherwise it
  // keeps the start key of the block before and continues its run.
  uint8_t b7[7];
  SeqPre7(m_aBefore, m_nBeforeLen, b7);
  if (!m_nBeforeLen || SeqCmpPre7(key, len, b7) > 0) SetStart(key, len);
}

QELStatus SeqBuild::CloseBlock() {
  QDIndexElement &el = Cur();
  // All 8 bytes are cleared but only 7 are filled; the last one stays 0 until SeqRenumber runs in
  // Eof.
  std::memset(el.m_aStartKey, 0, 8);
  SeqPre7(m_aStart, m_nStartLen, el.m_aStartKey);
  el.m_nSecond = 0;
  // The element holds a byte offset, and the division turns it back into the position number that
  // WriteBlock takes. The image and the pending start key are left as they were.
  return m_rStore.WriteBlock(el.m_nOffset / m_rStore.m_nBlockSize, m_pBlk, el.m_nFirst);
}

QELStatus SeqBuild::NewBlock() {
  const SeqList &l = List();
  // The next element and the end mark after it need slots.
  if (m_nCur + 3 > l.m_nCap) return QS_TooManyRecords;
  // m_nPositions counts the positions already taken, so one more is added to reach the end of the
  // new block. The sum is made in 64 bits so that it cannot wrap before the comparison. Both
  // limits are tested before any state changes.
  uint64_t end = uint64_t(m_rStore.m_nBodyStart) + uint64_t(m_rStore.m_nPositions + 1) * m_rStore.m_nBlockSize;
  if (end > m_rStore.m_nRegionMax) return QS_TooManyRecords;
  ++m_nCur;
  QDIndexElement &el = Cur();
  el = QDIndexElement();
  el.m_nOffset = m_rStore.m_nPositions++ * m_rStore.m_nBlockSize;
  m_rStore.m_nBodyEnd = static_cast<uint32_t>(end);
  std::memset(m_pBlk, 0, m_rStore.m_nBlockSize);
  m_nShort = 0;
  m_nFirstLen = 0;
  // Right when the block is opened for a key still to come. SeparateBlk overwrites it, because
  // there the greatest key moves into the new block.
  std::memcpy(m_aBefore, m_aGreat, static_cast<size_t>(m_nGreatLen));
  m_nBeforeLen = m_nGreatLen;
  return QS_Success;
}

// Appends one entry and keeps the element in step: m_nFirst is the end of the used bytes, m_nThird
// the entries and m_nFourth the records. The caller must have made sure of the room. A key spread
// over three chunks passes here three times and adds 3 to m_nKeys.
QELStatus SeqBuild::Place(const uint8_t *key, int len, const uint8_t *data, int dataLen) {
  QDIndexElement &el = Cur();
  int end = SeqSetData(m_pBlk, static_cast<int>(m_rStore.m_nBlockSize), el.m_nFirst, key, len, data, dataLen);
  int recs = SeqRecsCnt(data, dataLen);
  if (end < 0 || recs < 0) return QS_Failed;
  // Taken before the count goes up, so it is a zero-based entry number. A short key in entry 0
  // reads the same as none, which suits SeparateBlk: it cannot cut in front of the first entry.
  if (len < 8) m_nShort = el.m_nThird;
  if (el.m_nThird == 0) {
    std::memcpy(m_aFirst, key, static_cast<size_t>(len));
    m_nFirstLen = len;
  }
  el.m_nFirst = static_cast<uint16_t>(end);
  ++el.m_nThird;
  el.m_nFourth = static_cast<uint16_t>(el.m_nFourth + recs);
  std::memcpy(m_aGreat, key, static_cast<size_t>(len));
  m_nGreatLen = len;
  ++m_nKeys;
  m_nRecs += static_cast<uint32_t>(recs);
  return QS_Success;
}

QELStatus SeqBuild::Add(const uint8_t *key, int len, const uint8_t *data, int dataLen) {
  if (m_bEof || !m_pBlk) return QS_Failed;
  const int bs = static_cast<int>(m_rStore.m_nBlockSize);
  // A key below the lowest key byte (a notation) lowers block 0's start to the empty key.
  if (m_nCur == 0 && m_nStartLen) {
    uint8_t s7[7];
    SeqPre7(m_aStart, m_nStartLen, s7);
    if (SeqCmpPre7(key, len, s7) < 0) m_nStartLen = 0;
  }
  // With blocks of 4096 bytes, for instance, 4032 bytes of data still go the normal way and 4033
  // are spread.
  if (dataLen + 64 > bs) return SpredBlk(key, len, data, dataLen);
  // Block 0 may mix first bytes, and an empty block takes any key. From block 1 on, a key with
  // another first byte does not take the direct path even if there is room.
  const bool same = m_nCur == 0 || !m_nFirstLen || key[0] == m_aFirst[0];
  if (same && Cur().m_nFirst + dataLen + len + 32 <= bs) return Place(key, len, data, dataLen);
  QELStatus st;
  if (len < 8) {
    if ((st = CloseBlock()) || (st = NewBlock())) return st;
    // A key of up to 7 bytes fits whole into the start key, so it is set directly, without the
    // comparison StartAt makes for longer keys.
    SetStart(key, len);
    return Place(key, len, data, dataLen);
  }
  // A longer key: divide the block where a block may begin, else close it.
  st = SeparateBlk();
  // QS_Failed here means that the block could not be divided, which is no error for Add: the key
  // then gets a new block. Other statuses end the call.
  if (st && st != QS_Failed) return st;
  if (!st && Cur().m_nFirst + dataLen + len + 32 <= bs) return Place(key, len, data, dataLen);
  // Still no room: a block of its own.
  if ((st = CloseBlock()) || (st = NewBlock())) return st;
  StartAt(key, len);
  return Place(key, len, data, dataLen);
}

// Moves the tail of the block being filled into a new block and leaves that one open. The cut is
// chosen before anything is changed, so a block without a usable cut is left as it was.
QELStatus SeqBuild::SeparateBlk() {
  QDIndexElement &el = Cur();
  SeqEnt *ents = m_rStore.S().m_pEnts;
  int n;
  if (m_rStore.ParseBlock(m_pBlk, el.m_nFirst, ents, &n) || n < 1) return QS_Failed;
  uint8_t g7[7], f7[7];
  SeqPre7(m_aGreat, m_nGreatLen, g7);
  SeqPre7(m_aFirst, m_nFirstLen, f7);
  int cut = -1;
  // The latest short key is the first choice. Failing that, a block whose first and greatest keys
  // share 7 bytes gives up its last two entries: of 5 entries, 3 and 4 move. Otherwise the cut
  // falls on the first entry after entry 0 that shares the greatest key's 7 bytes, so with
  // prefixes A A B B it is entry 2.
  if (m_nShort > 0 && m_nShort < n) {
    cut = m_nShort;
  } else if (n >= 3 && std::memcmp(f7, g7, 7) == 0) {
    cut = n - 2;  // the last two entries move
  } else {
    for (int i = 1; i < n && cut < 0; ++i)
      if (SeqCmpPre7(ents[i].m_pKey, ents[i].m_nKeyLen, g7) == 0) cut = i;
  }
  if (cut < 1) return QS_Failed;  // a block keeps at least one entry
  uint8_t *tail = m_rStore.NewImage();
  if (!tail) return QS_NoMemory;
  const uint32_t from = ents[cut].m_nPos, used = el.m_nFirst;
  std::memcpy(tail, m_pBlk + from, used - from);
  // Both keys and the record counts are taken now, because the image they are read from is partly
  // cleared below and then wiped by NewBlock.
  uint8_t cutKey[QSEQ_MAXKEY + 1], prevKey[QSEQ_MAXKEY + 1];
  const int cutLen = ents[cut].m_nKeyLen, prevLen = ents[cut - 1].m_nKeyLen;
  std::memcpy(cutKey, ents[cut].m_pKey, static_cast<size_t>(cutLen));
  std::memcpy(prevKey, ents[cut - 1].m_pKey, static_cast<size_t>(prevLen));
  int recsBefore = 0, recsAfter = 0, lastShort = 0;
  for (int i = 0; i < n; ++i) {
    int rc = SeqRecsCnt(ents[i].m_pData, ents[i].m_nDataLen);
    if (i < cut) recsBefore += rc;
    else recsAfter += rc;
    // Entry numbers restart at 0 in the new block. The entry at the cut becomes number 0 and needs
    // no mark.
    if (i > cut && ents[i].m_nKeyLen < 8) lastShort = i - cut;
  }
  std::memset(m_pBlk + from, 0, used - from);
  el.m_nFirst = static_cast<uint16_t>(from);
  el.m_nThird = static_cast<uint16_t>(cut);
  el.m_nFourth = static_cast<uint16_t>(recsBefore);
  QELStatus st = CloseBlock();
  if (!st) st = NewBlock();
  if (!st) {
    std::memcpy(m_pBlk, tail, used - from);
    QDIndexElement &next = Cur();
    next.m_nFirst = static_cast<uint16_t>(used - from);
    next.m_nThird = static_cast<uint16_t>(n - cut);
    next.m_nFourth = static_cast<uint16_t>(recsAfter);
    // The key before the new block is the last one that stayed behind, and StartAt must compare
    // with that.
    std::memcpy(m_aBefore, prevKey, static_cast<size_t>(prevLen));
    m_nBeforeLen = prevLen;
    StartAt(cutKey, cutLen);
    std::memcpy(m_aFirst, cutKey, static_cast<size_t>(cutLen));
    m_nFirstLen = cutLen;
    m_nShort = lastShort;
  }
  QDeletePtr(tail);
  return st;
}

QELStatus SeqBuild::SpredBlk(const uint8_t *key, int len, const uint8_t *data, int dataLen) {
  // The same allowance of key length plus 32 bytes that Add uses: 4096-byte blocks and a 20-byte
  // key leave 4044 bytes for each chunk.
  const int cap = static_cast<int>(m_rStore.m_nBlockSize) - len - 32;
  // The first call only counts the chunks; the second fills m + 1 offsets, so that chunk c runs
  // from offs[c] to offs[c + 1].
  int m = SeqCutChunks(data, dataLen, cap, nullptr);
  if (m < 1) return QS_BufferTooSmall;
  int *offs = static_cast<int *>(QNewPtr(sizeof(int) * size_t(m + 1)));
  if (!offs) return QS_NoMemory;
  SeqCutChunks(data, dataLen, cap, offs);
  QELStatus st = QS_Success;
  // The chunks never share a block with the keys before; block 0 keeps the lowest start key.
  if (Cur().m_nThird > 0 && !(st = CloseBlock())) st = NewBlock();
  if (!st && m_nCur > 0) StartAt(key, len);
  for (int c = 0; c < m && !st; ++c) {
    // There is no StartAt for the later chunks: NewBlock leaves the pending start key alone, so
    // all blocks of the key are closed with the same one.
    if (c > 0 && !(st = CloseBlock())) st = NewBlock();
    if (!st) st = Place(key, len, data + offs[c], offs[c + 1] - offs[c]);
  }
  m_nShort = 0;
  QDeletePtr(offs);
  return st;
}

QELStatus SeqBuild::Eof() {
  if (m_bEof) return QS_Success;
  if (!m_pBlk) return QS_Failed;
  QELStatus st = CloseBlock();
  if (st) return st;
  SeqList &l = List();
  // The end mark counts as used: a list of 3 blocks ends with m_nUsed at 4.
  l.m_pElem[m_nCur + 1].EofElement();
  l.m_nUsed = m_nCur + 2;
  if (!SeqRenumber(l.m_pElem, l.m_nUsed)) return QS_TooManyRecords;
  m_bEof = true;
  return QS_Success;
}

// ---- SeqCreater

SeqCreater::SeqCreater(QFStream &body, QDicHeader *header) : SeqManager(body, header) {
  if (m_nStatus) return;
  // Add and Eof refuse to work until the builder exists and has its first block. A failure status
  // of the base class is kept.
  m_nStatus = QS_NotReady;
  m_pBuild = new (std::nothrow) SeqBuild(*this, 0);
  if (m_pBuild && m_pBuild->Init() == QS_Success) m_nStatus = QS_Success;
}

SeqCreater::~SeqCreater() { delete m_pBuild; }

QELStatus SeqCreater::Add(const uint8_t *key, int len, const uint8_t *data, int dataLen) {
  if (m_nStatus) return QS_NotReady;
  if (m_bEof) return QS_Failed;
  QELStatus st = CheckAdd(key, len, data, dataLen, Limit(m_pHeader->m_nKeyMax, 254), true, *m_pBuild);
  if (st) return st;
  if ((st = m_pBuild->Add(key, len, data, dataLen))) return st;
  m_pHeader->m_nKeyCount = m_pBuild->Keys();
  m_pHeader->m_nRecCount = m_pBuild->Recs();
  ++m_pHeader->m_nRegCount;
  return QS_Success;
}

QELStatus SeqCreater::SpredBlk(const uint8_t *key, int len, const uint8_t *data, int dataLen) {
  return m_pBuild ? m_pBuild->SpredBlk(key, len, data, dataLen) : QS_NotReady;
}

QELStatus SeqCreater::SeparateBlk() { return m_pBuild ? m_pBuild->SeparateBlk() : QS_NotReady; }

QELStatus SeqCreater::Eof() {
  if (m_nStatus) return QS_NotReady;
  if (m_bEof) return QS_Success;
  QELStatus st = m_pBuild->Eof();
  if (!st) st = WriteList(0, m_aList[0].m_pElem, m_aList[0].m_nUsed);
  if (st) return st;
  m_bEof = true;
  m_pHeader->m_nIndexCount = static_cast<uint16_t>(m_aList[0].m_nUsed);
  m_pHeader->m_nBodyStart = m_nBodyStart;
  // These sums over the finished list replace the running counts that Add left in the header.
  m_pHeader->m_nKeyCount = SumKeys(0);
  m_pHeader->m_nRecCount = SumRecs(0);
  return QS_Success;
}

// ---- SeqUserCreater

SeqUserCreater::SeqUserCreater(QFStream &body, QDicHeader *header) : SeqUserManager(body, header) {
  if (m_nStatus) return;
  m_nStatus = QS_NotReady;
  m_pBuild[0] = new (std::nothrow) SeqBuild(*this, 0);
  m_pBuild[1] = new (std::nothrow) SeqBuild(*this, 1);
  // Only the reading list starts here. The notation list would otherwise take a body position now;
  // its Init waits for Eof.
  if (m_pBuild[0] && m_pBuild[1] && m_pBuild[0]->Init() == QS_Success)
    m_nStatus = QS_Success;
}

SeqUserCreater::~SeqUserCreater() {
  delete m_pBuild[0];
  delete m_pBuild[1];
  QDeletePtr(m_pPairs);
  QDeletePtr(m_pPairAt);
}

QELStatus SeqUserCreater::ChangeAlias(int index) { return SetMember(index); }

QELStatus SeqUserCreater::ReversData(const uint8_t *key, int len, const uint8_t *rec, int recLen,
                                     uint8_t *nkey, int *nkeyLen, uint8_t *nrec, int *nrecLen) {
  if (!m_pHeader) return QS_NotReady;
  return SeqReversData(key, len, rec, recLen, m_pHeader->m_nNlpKeyCode,
                       Limit(m_pHeader->m_nNlpKeyMax, m_aList[1].m_nKeyMax), nkey, nkeyLen, nrec,
                       nrecLen);
}

QELStatus SeqUserCreater::SpredBlk(const uint8_t *key, int len, const uint8_t *data, int dataLen) {
  SeqBuild *b = m_pBuild[S().m_nList];
  return b ? b->SpredBlk(key, len, data, dataLen) : QS_NotReady;
}

QELStatus SeqUserCreater::SeparateBlk() {
  SeqBuild *b = m_pBuild[S().m_nList];
  return b ? b->SeparateBlk() : QS_NotReady;
}

QELStatus SeqUserCreater::KeepPair(const uint8_t *key, int len, const uint8_t *rec, int recLen) {
  size_t need = m_nPairsLen + 1 + size_t(len) + 2 + size_t(recLen);
  // Pair offsets are kept in 32 bits, so the whole buffer must stay within that range. A 5-byte
  // key with a 20-byte record needs 1 + 5 + 2 + 20 = 28 bytes.
  if (need > UINT32_MAX) return QS_NoMemory;
  if (need > m_nPairsCap) {
    size_t cap = m_nPairsCap ? m_nPairsCap : 65536;
    while (cap < need) cap *= 2;
    uint8_t *p = static_cast<uint8_t *>(QNewPtr(cap));
    // The old buffer is released only after the new one is there, so the pairs kept so far survive
    // a failed allocation.
    if (!p) return QS_NoMemory;
    if (m_pPairs) std::memcpy(p, m_pPairs, m_nPairsLen);
    QDeletePtr(m_pPairs);
    m_pPairs = p;
    m_nPairsCap = cap;
  }
  if (m_nPairCount == m_nPairCap) {
    uint32_t cap = m_nPairCap ? m_nPairCap * 2 : 1024;
    uint32_t *at = static_cast<uint32_t *>(QNewPtr(sizeof(uint32_t) * cap));
    if (!at) return QS_NoMemory;
    if (m_pPairAt) std::memcpy(at, m_pPairAt, sizeof(uint32_t) * m_nPairCount);
    QDeletePtr(m_pPairAt);
    m_pPairAt = at;
    m_nPairCap = cap;
  }
  m_pPairAt[m_nPairCount++] = static_cast<uint32_t>(m_nPairsLen);
  uint8_t *p = m_pPairs + m_nPairsLen;
  *p++ = static_cast<uint8_t>(len);
  std::memcpy(p, key, static_cast<size_t>(len));
  p += len;
  Set16(p, static_cast<uint32_t>(recLen));
  std::memcpy(p + 2, rec, static_cast<size_t>(recLen));
  m_nPairsLen = need;
  return QS_Success;
}

QELStatus SeqUserCreater::Add(const uint8_t *key, int len, const uint8_t *data, int dataLen) {
  if (m_nStatus) return QS_NotReady;
  if (m_bEof) return QS_Failed;
  // Unlike SeqCreater, this store accepts zero bytes in its keys.
  QELStatus st = CheckAdd(key, len, data, dataLen, Limit(m_pHeader->m_nKeyMax, m_aList[0].m_nKeyMax),
                          false, *m_pBuild[0]);
  if (st) return st;
  ChangeAlias(0);
  if ((st = m_pBuild[0]->Add(key, len, data, dataLen))) return st;
  // The notation pair of every word record.
  QByteReader r(data, static_cast<size_t>(dataLen));
  for (size_t off = 0; off < size_t(dataLen);) {
    uint16_t rl = 0;
    size_t at = 0;
    if (!r.GetV16(off, &rl, &at) || !r.Has(at, rl)) return QS_BadArgument;  // (checked before)
    off = at + rl;
    if (rl == 2) continue;  // a clause boundary has no notation
    uint8_t nkey[QSEQ_MAXKEY + 1];
    // Both lengths go in as room and come back as sizes, so they are set afresh for each record.
    int nkeyLen = sizeof nkey, nrecLen = QSEQ_MAXDATA + static_cast<int>(m_nBlockSize);
    st = ReversData(key, len, data + at, rl, nkey, &nkeyLen, m_pCollect, &nrecLen);
    // Only the notation pair is dropped; the record itself is already in the reading list.
    if (st) {
      ZvLog(ZvLogDebug, kTag, "record without a notation key (%d)", st);
      continue;
    }
    if ((st = KeepPair(nkey, nkeyLen, m_pCollect, nrecLen))) return st;
  }
  m_pHeader->m_nKeyCount = m_pBuild[0]->Keys();
  m_pHeader->m_nRecCount = m_pBuild[0]->Recs();
  ++m_pHeader->m_nRegCount;
  return QS_Success;
}

QELStatus SeqUserCreater::BuildNotation() {
  const uint8_t *base = m_pPairs;
  std::sort(m_pPairAt, m_pPairAt + m_nPairCount, [base](uint32_t a, uint32_t b) {
    int c = SeqCmpKey(base + a + 1, base[a], base + b + 1, base[b]);
    // Offsets grow in order of arrival, so comparing them keeps the records of equal keys in that
    // order, which std::sort alone does not promise.
    return c ? c < 0 : a < b;
  });
  ChangeAlias(1);
  uint8_t *merged = nullptr;
  size_t cap = 0;
  QELStatus st = QS_Success;
  for (uint32_t i = 0; i < m_nPairCount && !st;) {
    const uint8_t *key = base + m_pPairAt[i] + 1;
    const int len = base[m_pPairAt[i]];
    // The records of one notation together, in the order they came.
    size_t total = 0;
    uint32_t j = i;
    // Finds the end j of the group of equal keys and its merged size. In a pair with a 5-byte key
    // the record length lies at byte 6 and the record at byte 8.
    for (; j < m_nPairCount; ++j) {
      const uint8_t *p = base + m_pPairAt[j];
      if (SeqCmpKey(p + 1, p[0], key, len) != 0) break;
      total += size_t(SeqV16Size(Get16(p + 1 + p[0]))) + Get16(p + 1 + p[0]);
    }
    // The total is later passed on as an int.
    if (total > INT32_MAX / 2) {
      st = QS_NoMemory;
      break;
    }
    if (total > cap) {
      QDeletePtr(merged);
      cap = total;
      merged = static_cast<uint8_t *>(QNewPtr(cap));
      if (!merged) {
        st = QS_NoMemory;
        break;
      }
    }
    size_t o = 0;
    for (uint32_t k = i; k < j; ++k) {
      const uint8_t *p = base + m_pPairAt[k];
      uint16_t rl = Get16(p + 1 + p[0]);
      o += size_t(SetV16(merged + o, rl));
      std::memcpy(merged + o, p + 3 + p[0], rl);
      o += rl;
    }
    // SeqBuild::Add does not check the order itself. The sort and the merging provide what it
    // needs: ascending keys, each once.
    st = m_pBuild[1]->Add(key, len, merged, static_cast<int>(total));
    i = j;
  }
  QDeletePtr(merged);
  return st;
}

QELStatus SeqUserCreater::Eof() {
  if (m_nStatus) return QS_NotReady;
  if (m_bEof) return QS_Success;
  QELStatus st = m_pBuild[0]->Eof();
  // The reading list is closed by now, so the blocks of the notation list take the positions after
  // all of its blocks. With no pairs kept, the list still gets its one empty block and an end
  // mark.
  if (!st) st = m_pBuild[1]->Init();
  if (!st) st = BuildNotation();
  if (!st) st = m_pBuild[1]->Eof();
  if (!st) st = WriteList(0, m_aList[0].m_pElem, m_aList[0].m_nUsed);
  if (!st) st = WriteList(1, m_aList[1].m_pElem, m_aList[1].m_nUsed);
  if (st) return st;
  m_bEof = true;
  // Both end marks are included: lists of 3 and 2 blocks give 4 + 3 = 7.
  m_pHeader->m_nIndexCount = static_cast<uint16_t>(m_aList[0].m_nUsed + m_aList[1].m_nUsed);
  m_pHeader->m_nBodyStart = m_nBodyStart;
  SumCounts();
  return QS_Success;
}
