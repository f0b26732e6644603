// Sequence store: see qelseq.h and qelseqblk.h.
#include "qelseq.h"

#include <new>

#include "qelrec.h"

namespace {

// FirstMatch gives this kind to the list it initializes; the other searches here leave the list's
// kind as it is.
constexpr int kSearchKind = 6;

// Sizes a new store: the index area rounded up to a multiple of 4096, then one block for each
// index slot. An index area of 5000 bytes puts bodyStart at 8192. A missing or unfit header gives
// 0 with bodyStart 0.
int32_t CreateRegion(const QDicHeader *h, uint32_t *bodyStart) {
  *bodyStart = 0;
  if (!h || h->m_nIndexCount < 2 || h->m_nBlockSize < QSEQ_MINBLOCK) return 0;
  uint32_t index = QDIC_IDXHEADER_ROOM + uint32_t(h->m_nIndexCount) * QDIC_IDXELEMENT_SIZE;
  *bodyStart = (index + 4095) / 4096 * 4096;
  // Computed in 64 bits because slots times block size can pass 32 bits; the result is then held
  // at INT32_MAX.
  uint64_t size = uint64_t(*bodyStart) + uint64_t(h->m_nIndexCount) * h->m_nBlockSize;
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

}  // namespace

// Opens an existing store. m_nStatus is set to QS_Success here only after OpenStore succeeds, and
// the searches and updates answer QS_NotReady while it is not zero.
SeqManager::SeqManager(QFStream &stream, QDicHeader *header, int start, int size)
    : SeqBase(stream, header, start, size, 1) {
  if (!header || start < 0 || size < 0) return;
  SeqList &l = m_aList[0];
  l.m_nKeyCode = header->m_nKeyCode;
  if (l.m_nKeyCode != 0 && l.m_nKeyCode != 6) return;
  l.m_nKeyMax = l.m_nKeyCode == 0 ? 190 : 254;
  l.m_nDicNo = header->GetDicNumber();
  m_nFullStatus = QS_BufferTooSmall;
  if (OpenStore(static_cast<uint32_t>(size), false) == QS_Success) m_nStatus = QS_Success;
}

// Creates a new store. CreateRegion runs twice: the base class needs the size before the body can
// run, and the body needs bodyStart.
SeqManager::SeqManager(QFStream &stream, QDicHeader *header)
    : SeqBase(stream, header, 1, [header] {
        uint32_t b;
        return CreateRegion(header, &b);
      }()) {
  uint32_t bodyStart;
  if (!CreateRegion(header, &bodyStart)) return;
  SeqList &l = m_aList[0];
  l.m_nKeyCode = header->m_nKeyCode;
  // A key limit of 0 in the header means 254, and larger limits are cut to it: 300 gives 254, 100
  // stays 100.
  l.m_nKeyMax = header->m_nKeyMax ? (header->m_nKeyMax < 254 ? header->m_nKeyMax : 254) : 254;
  l.m_nDicNo = header->GetDicNumber();
  m_nFullStatus = QS_TooManyRecords;
  if (CreateStore(bodyStart) == QS_Success) m_nStatus = QS_Success;
}

SeqManager::~SeqManager() = default;

// Brings the header's totals in line with the list. The index count becomes the number of slots in
// use, not the number the store was created with.
void SeqManager::SumCounts() {
  m_pHeader->m_nKeyCount = SumKeys(0);
  m_pHeader->m_nRecCount = SumRecs(0);
  m_pHeader->m_nIndexCount = static_cast<uint16_t>(m_aList[0].m_nUsed);
}

QELStatus SeqManager::WriteTable() {
  if (m_nStatus) return QS_NotReady;
  return WriteList(0, m_aList[0].m_pElem, m_aList[0].m_nUsed);
}

QELStatus SeqManager::CheckKey(const uint8_t *key, int len) const {
  if (!key || len < 1 || len > m_aList[0].m_nKeyMax) return QS_BadArgument;
  // The searches cut a key at its first zero byte, so a stored key with a zero inside could not be
  // asked for by its full length.
  if (std::memchr(key, 0, static_cast<size_t>(len))) return QS_BadArgument;
  if (len >= 7 && SeqCmpPre7(key, len, reinterpret_cast<const uint8_t *>("\xFF\xFF\xFF\xFF\xFF\xFF\xFF")) == 0)
    return QS_BadArgument;
  return QS_Success;
}

// Usable length of a key: up to its first zero byte, else len. The bytes "ab", 0, "c" with len 4
// give 2. Null or a length below 1 gives 0, which callers refuse, except FirstMatch, which then
// takes the store's first key.
int SeqManager::KeyLen(const uint8_t *key, int len) {
  if (!key || len <= 0) return 0;
  const void *z = std::memchr(key, 0, static_cast<size_t>(len));
  return z ? static_cast<int>(static_cast<const uint8_t *>(z) - key) : len;
}

QELStatus SeqManager::Collect(Pos *at, const uint8_t *key, int len, int *total) {
  *total = 0;
  // The joined data stays in the shared buffer S().m_pCollect, where callers read it, so it must
  // be used before the next Collect. *at has to stand on the key's first chunk, because the walk
  // goes forward; it ends on the last chunk joined.
  uint8_t *joined = S().Collect();
  if (!joined) return QS_NoMemory;
  SeqEnt ent;
  QELStatus st = EntryAt(*at, &ent);
  for (;;) {
    if (st) return st;
    if (*total + ent.m_nDataLen > QSEQ_MAXDATA) return QS_BufferTooSmall;
    std::memcpy(joined + *total, ent.m_pData, static_cast<size_t>(ent.m_nDataLen));
    *total += ent.m_nDataLen;
    // The step is made on a copy, so *at does not move onto an entry that turns out to belong to
    // another key.
    Pos next = *at;
    st = FindNextKey(&next, &ent);
    if (st == QS_NotFound) return QS_Success;
    if (st) return st;
    // A chunk begins the block that follows the one before.
    if (next.m_nBlk == at->m_nBlk || SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, key, len) != 0)
      return QS_Success;
    *at = next;
  }
}

// ---- searches

QELStatus SeqManager::ExactMatch(const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  len = KeyLen(key, len);
  if (!len || !list) return QS_BadArgument;
  // A negative block code counts as a missing key here; FirstMatch and GetRecData answer QS_Failed
  // for it instead.
  if (BlkCode(key, len) < 0) return QS_NotFound;
  Pos at;
  SeqEnt ent;
  bool eq;
  int total;
  QELStatus st = SeqFind(key, len, &at, &ent, &eq);
  if (st) return st;
  if (!eq) return QS_NotFound;
  if ((st = Collect(&at, key, len, &total))) return st;
  // This AddData takes no key, only a length: the records go under the list's own key, so the list
  // must already hold the key searched for.
  return list->AddData(GetDicNo(), static_cast<uint16_t>(len), S().m_pCollect,
                       static_cast<uint16_t>(total));
}

QELStatus SeqManager::ForwardMatch(const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  len = KeyLen(key, len);
  if (!len || !list) return QS_BadArgument;
  Pos at;
  SeqEnt ent;
  bool eq;
  QELStatus st = SeqFind(key, len, &at, &ent, &eq);
  // A negative block means there is no entry to start from; the status is then 0 and the list gets
  // nothing.
  if (st || at.m_nBlk < 0) return st;
  for (;;) {
    // Keys are in order, so those beginning with key stand together and the first one that does
    // not ends the walk. Finding none at all is still a success.
    if (ent.m_nKeyLen < len || std::memcmp(ent.m_pKey, key, static_cast<size_t>(len)) != 0)
      return QS_Success;
    // Chunks are added as they come, not joined: a key stored in three chunks makes three AddData
    // calls with the same key.
    st = list->AddData(GetDicNo(), ent.m_pKey, static_cast<uint16_t>(ent.m_nKeyLen), ent.m_pData,
                       static_cast<uint16_t>(ent.m_nDataLen));
    if (st) return st;
    st = FindNextKey(&at, &ent);
    if (st == QS_NotFound) return QS_Success;
    if (st) return st;
  }
}

QELStatus SeqManager::TrieMatch(const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  len = KeyLen(key, len);
  if (!len) return QS_BadArgument;
  // One byte is enough to test, since every prefix tried below starts with it.
  if (BlkCode(key, 1) < 0) return QS_NotFound;
  Pos at;
  SeqEnt ent;
  bool eq;
  QELStatus st;
  if (!list) return ProbeLongerKey(key, len);  // is there a longer key that begins with key?
  // Looks up each prefix from the shortest: "abc" tries "a", "ab" and "abc". Lengths count bytes,
  // so some may end inside a multi-byte character. A prefix that is not stored is skipped, and
  // finding none still gives 0.
  for (int j = 1; j <= len; ++j) {
    if ((st = SeqFind(key, j, &at, &ent, &eq))) return st;
    if (!eq) continue;
    int total;
    if ((st = Collect(&at, key, j, &total))) return st;
    st = list->AddData(GetDicNo(), key, static_cast<uint16_t>(j), S().m_pCollect,
                       static_cast<uint16_t>(total));
    if (st) return st;
  }
  return QS_Success;
}

QELStatus SeqManager::FirstMatch(const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  if (!list) return QS_BadArgument;
  len = KeyLen(key, len);
  Pos at;
  SeqEnt ent;
  QELStatus st;
  uint8_t found[QSEQ_MAXKEY + 1];
  // Without a key the search begins at the store's first entry, and the list is initialized with
  // the key found there.
  if (!len) {
    if ((st = FindFirstKey(&at, &ent))) return st;
    int flen = ent.m_nKeyLen;
    // The key is copied because ent only points at it, while Collect walks on to later entries.
    std::memcpy(found, ent.m_pKey, static_cast<size_t>(flen));
    if ((st = list->Initialize(kSearchKind, found, static_cast<uint16_t>(flen), GetKeyCode())))
      return st;
    int total;
    if ((st = Collect(&at, found, flen, &total))) return st;
    return list->AddData(GetDicNo(), found, static_cast<uint16_t>(flen), S().m_pCollect,
                         static_cast<uint16_t>(total));
  }
  // The list starts with the key asked for and keeps it when nothing is found.
  if ((st = list->Initialize(kSearchKind, key, static_cast<uint16_t>(len), GetKeyCode()))) return st;
  if (BlkCode(key, len) < 0) return QS_Failed;
  bool eq;
  // With no entry at or after the key this returns status 0 and an empty list, so callers have to
  // look at the count.
  if ((st = SeqFind(key, len, &at, &ent, &eq)) || at.m_nBlk < 0) return st;
  int flen = ent.m_nKeyLen, total;
  std::memcpy(found, ent.m_pKey, static_cast<size_t>(flen));
  if ((st = Collect(&at, found, flen, &total))) return st;
  st = list->AddData(GetDicNo(), found, static_cast<uint16_t>(flen), S().m_pCollect,
                     static_cast<uint16_t>(total));
  // The list takes over the key found, which may differ from the one asked for. NextMatch and
  // PrevMatch need a stored key to start from, and this is one.
  if (!st) st = list->SetKey(found, static_cast<uint16_t>(flen), GetKeyCode());
  return st;
}

QELStatus SeqManager::NextMatch(const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  len = KeyLen(key, len);
  if (!len || !list) return QS_BadArgument;
  if (BlkCode(key, len) < 0) return QS_NotFound;
  Pos at;
  SeqEnt ent;
  bool eq;
  QELStatus st = SeqFind(key, len, &at, &ent, &eq);
  if (st) return st;
  if (!eq) return QS_NotFound;
  do {  // past the key's own chunks
    // At the end of the store the status of FindNextKey goes back to the caller as it is, with the
    // list untouched.
    if ((st = FindNextKey(&at, &ent))) return st;
  } while (SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, key, len) == 0);
  uint8_t found[QSEQ_MAXKEY + 1];
  int flen = ent.m_nKeyLen, total;
  std::memcpy(found, ent.m_pKey, static_cast<size_t>(flen));
  if ((st = Collect(&at, found, flen, &total))) return st;
  st = list->AddData(GetDicNo(), found, static_cast<uint16_t>(flen), S().m_pCollect,
                     static_cast<uint16_t>(total));
  if (!st) st = list->SetKey(found, static_cast<uint16_t>(flen), GetKeyCode());
  return st;
}

QELStatus SeqManager::PrevMatch(const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  len = KeyLen(key, len);
  if (!len || !list) return QS_BadArgument;
  if (BlkCode(key, len) < 0) return QS_NotFound;
  Pos at;
  SeqEnt ent;
  bool eq;
  QELStatus st = SeqFind(key, len, &at, &ent, &eq);
  if (st) return st;
  if (!eq) return QS_NotFound;
  // The entry before may be the last chunk of a longer run. With three chunks the search lands on
  // the third, and the loop below goes back two steps, since Collect joins forward only.
  if ((st = FindPrevKey(&at, &ent))) return st;
  uint8_t found[QSEQ_MAXKEY + 1];
  int flen = ent.m_nKeyLen, total;
  std::memcpy(found, ent.m_pKey, static_cast<size_t>(flen));
  for (Pos back = at;;) {  // to the key's first chunk
    st = FindPrevKey(&back, &ent);
    if (st == QS_NotFound) break;
    if (st) return st;
    if (SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, found, flen) != 0) break;
    at = back;
  }
  if ((st = Collect(&at, found, flen, &total))) return st;
  st = list->AddData(GetDicNo(), found, static_cast<uint16_t>(flen), S().m_pCollect,
                     static_cast<uint16_t>(total));
  if (!st) st = list->SetKey(found, static_cast<uint16_t>(flen), GetKeyCode());
  return st;
}

QELStatus SeqManager::GetRecData(const uint8_t *key, int len, uint8_t *out, int *length) {
  if (m_nStatus) return QS_NotReady;
  len = KeyLen(key, len);
  if (!len || !out || !length) return QS_BadArgument;
  if (BlkCode(key, len) < 0) return QS_Failed;
  Pos at;
  SeqEnt ent;
  bool eq;
  int total;
  QELStatus st = SeqFind(key, len, &at, &ent, &eq);
  if (st) return st;
  if (!eq) return QS_NotFound;
  if ((st = Collect(&at, key, len, &total))) return st;
  // *length is the room in out on entry and the size of the data on success. When the data does
  // not fit, both stay unchanged.
  if (total > *length) return QS_BufferTooSmall;
  std::memcpy(out, S().m_pCollect, static_cast<size_t>(total));
  *length = total;
  return QS_Success;
}

// ---- updates

QELStatus SeqManager::RemoveKey(const uint8_t *key, int len, bool *found) {
  *found = false;
  Pos at;
  SeqEnt ent;
  bool eq;
  QELStatus st = SeqFind(key, len, &at, &ent, &eq);
  // A missing key is no error here: the status is 0 and *found stays false. InsertKey goes on with
  // a new key, while DeleteKey turns this into QS_NotFound.
  if (st || !eq) return st;
  *found = true;
  int b = at.m_nBlk;
  uint32_t pos = at.m_nAt;
  for (;;) {
    // Both positions are noted before RemoveEntry changes the block and its m_nFirst, the count of
    // bytes in use.
    const bool wasFirst = pos == 0;
    const bool wasLast = ent.m_nEnd == Elems()[b].m_nFirst;
    if ((st = RemoveEntry(b, pos))) return st;
    QDIndexElement &el = Elems()[b];
    int from = b + 1;
    if (el.m_nFirst == 0) {
      if (Continues(b)) {  // an emptied chunk block goes
        RemoveSlot(b);
        // RemoveSlot moves the following blocks down by one, so the next block now has index b.
        from = b;
      }
    } else if (wasFirst && b > 0 && IsHead(b) && !Continues(b + 1)) {
      // The start key follows the block's new first key.
      SeqEnt f;
      if (!SeqEntryAt(L().m_ppImg[b], el.m_nFirst, 0, &f)) return QS_BadDictionary;
      SeqPre7(f.m_pKey, f.m_nKeyLen, el.m_aStartKey);
    }
    // A key goes on in another block only from the last entry of this one, so entries after it
    // mean the key is finished.
    if (!wasLast) return QS_Success;
    // The next chunk begins the next block that holds keys.
    int e = from;
    const uint8_t *blk = nullptr;
    uint32_t used = 0;
    // Emptied blocks can keep their slot, so blocks without data are passed over.
    for (; e <= LastData(); ++e) {
      if ((st = GetBDT(e, &blk, &used))) return st;
      if (used) break;
    }
    if (e > LastData()) return QS_Success;
    if (!SeqEntryAt(blk, used, 0, &ent)) return QS_BadDictionary;
    if (SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, key, len) != 0) return QS_Success;
    b = e;
    pos = 0;
  }
}

QELStatus SeqManager::RegistRec(int t, const uint8_t *key, int len, const uint8_t *data,
                                int dataLen) {
  return PutEntry(t, key, len, data, dataLen);
}

QELStatus SeqManager::SeparateBlk(int t) {
  if (Used() >= L().m_nCap) return QS_BufferTooSmall;
  uint8_t *img;
  int n;
  QELStatus st = LoadImage(t, &img);
  if (!st) st = ParseBlock(img, Elems()[t].m_nFirst, S().m_pEnts, &n);
  if (st) return st;
  if (n < 1) return QS_Failed;
  // The second block must start with a key of at most 7 bytes, so the cut moves up from the middle
  // past longer ones. With 6 entries and key lengths 9 and 5 at places 3 and 4, the cut is 4. If
  // no such key follows, the block cannot be split.
  int cut = n / 2;
  while (cut < n && S().m_pEnts[cut].m_nKeyLen >= 8) ++cut;
  if (cut >= n) return QS_Failed;
  // The pieces borrow the key and data pointers of the parsed entries; the array is what this
  // method owns and frees.
  SeqPiece *p = static_cast<SeqPiece *>(QNewPtr(sizeof(SeqPiece) * size_t(n)));
  if (!p) return QS_NoMemory;
  for (int i = 0; i < n; ++i)
    p[i] = {S().m_pEnts[i].m_pKey, S().m_pEnts[i].m_nKeyLen, S().m_pEnts[i].m_pData, S().m_pEnts[i].m_nDataLen};
  int bounds[3] = {0, cut, n};
  st = ApplyLayout(t, p, bounds, 2);
  QDeletePtr(p);
  return st;
}

QELStatus SeqManager::Place(const uint8_t *key, int len, const uint8_t *data, int dataLen) {
  // A full block is split once and the target looked up again, because the key may now belong to
  // either half. If it still does not fit, the second pass gives QS_BufferTooSmall.
  for (int pass = 0; pass < 2; ++pass) {
    int r = BlkCode(key, len), t;
    if (r < 0) return QS_Failed;
    QELStatus st = TargetBlk(r, key, len, &t);
    if (st) return st;
    // 32 bytes are kept spare. In a block of 4096 with 4000 in use, a key of 10 and data of 60
    // come to 4102, so the block is split.
    if (Elems()[t].m_nFirst + len + dataLen + 32 > int(m_nBlockSize)) {
      if (pass == 0 && !(st = SeparateBlk(t))) continue;
      return pass == 0 ? st : QS_BufferTooSmall;
    }
    return RegistRec(t, key, len, data, dataLen);
  }
  return QS_BufferTooSmall;
}

QELStatus SeqManager::SpredBlk(const uint8_t *key, int len, const uint8_t *data, int dataLen) {
  const int cap = static_cast<int>(m_nBlockSize) - len - 32;
  // The first call counts the chunks so that the arrays can be sized; the second one fills in
  // their offsets. With blocks of 4096 and a key of 10 bytes, cap is 4054, and 10000 bytes of data
  // need at least three chunks.
  int m = SeqCutChunks(data, dataLen, cap, nullptr);
  if (m < 1) return QS_BufferTooSmall;
  int r = BlkCode(key, len), t, n;
  if (r < 0) return QS_Failed;
  uint8_t *img;
  QELStatus st = TargetBlk(r, key, len, &t);
  if (!st) st = LoadImage(t, &img);
  if (!st) st = ParseBlock(img, Elems()[t].m_nFirst, S().m_pEnts, &n);
  if (st) return st;
  int *offs = static_cast<int *>(QNewPtr(sizeof(int) * size_t(m + 1)));
  SeqPiece *p = static_cast<SeqPiece *>(QNewPtr(sizeof(SeqPiece) * size_t(n + m)));
  // Room for the leading 0, m chunk starts, the start of the keys after and the closing end.
  int *bounds = static_cast<int *>(QNewPtr(sizeof(int) * size_t(m + 3)));
  if (!offs || !p || !bounds) {
    st = QS_NoMemory;
  } else {
    SeqCutChunks(data, dataLen, cap, offs);
    // The keys before stay in t, each chunk gets a block, the keys after one more.
    int k = 0, b = 0, i = 0;
    // Block i takes the pieces from bounds[i] up to bounds[i + 1]. Two keys before, three chunks
    // and two keys after give 0, 2, 3, 4, 5, 7, which is five blocks.
    bounds[b++] = 0;
    // InsertKey has already removed the old entry, so no entry equals the key and the rest all
    // come after it.
    for (; i < n && SeqCmpKey(S().m_pEnts[i].m_pKey, S().m_pEnts[i].m_nKeyLen, key, len) < 0; ++i)
      p[k++] = {S().m_pEnts[i].m_pKey, S().m_pEnts[i].m_nKeyLen, S().m_pEnts[i].m_pData, S().m_pEnts[i].m_nDataLen};
    for (int c = 0; c < m; ++c) {
      bounds[b++] = k;
      p[k++] = {key, len, data + offs[c], offs[c + 1] - offs[c]};
    }
    if (i < n) bounds[b++] = k;
    for (; i < n; ++i)
      p[k++] = {S().m_pEnts[i].m_pKey, S().m_pEnts[i].m_nKeyLen, S().m_pEnts[i].m_pData, S().m_pEnts[i].m_nDataLen};
    bounds[b] = k;
    st = ApplyLayout(t, p, bounds, b);
  }
  QDeletePtr(offs);
  QDeletePtr(p);
  QDeletePtr(bounds);
  return st;
}

QELStatus SeqManager::InsertKey(const uint8_t *key, int len, const uint8_t *data, int dataLen) {
  if (m_nStatus || m_bCreating) return QS_NotReady;
  QELStatus st = CheckKey(key, len);
  if (st) return st;
  // The data must hold at least one countable record; an empty entry is refused rather than taken
  // as a deletion.
  if (!data || dataLen < 1 || dataLen > QSEQ_MAXDATA || SeqRecsCnt(data, dataLen) < 1)
    return QS_BadArgument;
  FreeBDT();
  TxnBegin();
  bool found;
  // An existing entry is replaced as a whole, not merged. The removal lies inside the transaction,
  // so TxnAbort covers it when the insert fails later.
  st = RemoveKey(key, len, &found);
  if (!st) {
    // With blocks of 4096, data of up to 4032 bytes goes into one block through Place; from 4033
    // it is cut into chunks.
    if (dataLen + 64 > int(m_nBlockSize)) st = SpredBlk(key, len, data, dataLen);
    else st = Place(key, len, data, dataLen);
  }
  if (st) {
    TxnAbort();
    return st;
  }
  return TxnCommit(1);
}

QELStatus SeqManager::DeleteKey(const uint8_t *key, int len) {
  if (m_nStatus || m_bCreating) return QS_NotReady;
  QELStatus st = CheckKey(key, len);
  if (st) return st;
  FreeBDT();
  // The checks that return directly come before TxnBegin; from there on, every way out passes
  // TxnAbort or TxnCommit.
  if (BlkCode(key, len) < 0) return QS_Failed;
  TxnBegin();
  bool found;
  st = RemoveKey(key, len, &found);
  // Deleting a missing key is reported as an error, so it ends in TxnAbort and commits nothing.
  if (!st && !found) st = QS_NotFound;
  if (st) {
    TxnAbort();
    return st;
  }
  return TxnCommit(0);
}
