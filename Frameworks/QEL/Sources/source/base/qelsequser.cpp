// User sequence store: see qelsequser.h and qelseqblk.h.
#include "qelsequser.h"

#include <cstring>
#include <new>

#include "ZvLog.h"
#include "qelcode.h"
#include "qelrec.h"
#include "qelreader.h"
#include "qelstr.h"
#include "qelyomi.h"

namespace {

// Keeps a user store of two key-ordered lists. Each list is an array of index elements naming its
// data blocks, with a last element that closes the list and has no block. A search picks its list
// with SetMember, lands on a key and lets AddChunks gather the data, because the records of one
// key may be cut into chunks in successive blocks. Key updates check their arguments, call FreeBDT
// and change blocks between TxnBegin and TxnCommit, or TxnAbort on failure. Insert splits or
// rewrites a block that is too full, and DeleteGarbageBlks packs the blocks and shortens the file.
const char kTag[] = "QEL.seq";
constexpr int kRoom = 144;  // room an insertion keeps in a block

// Works out the region size of a new store, or 0 for a header it cannot lay out, which stops the
// constructor. The index has room for two lists of m_nIndexCount elements and is rounded up to a
// multiple of 4096, so 5000 bytes give a body start of 8192. A total above INT32_MAX is held there
// because the result is a signed 32-bit value.
int32_t CreateUserRegion(const QDicHeader *h, uint32_t *bodyStart) {
  *bodyStart = 0;
  if (!h || h->m_nIndexCount < 2 || h->m_nBlockSize < QSEQ_MINBLOCK) return 0;
  uint32_t index = QDIC_IDXHEADER_ROOM + 2u * h->m_nIndexCount * QDIC_IDXELEMENT_SIZE;
  *bodyStart = (index + 4095) / 4096 * 4096;
  uint64_t size = uint64_t(*bodyStart) + 2ull * h->m_nIndexCount * h->m_nBlockSize;
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

}  // namespace

// Swaps the two sides of an entry: the notation at the front of rec becomes the key, and the
// reading in key takes its place in the record. *nkeyLen and *nrecLen hold the room on entry and
// the length on return. The record is written before the key is converted, so nrec and *nrecLen
// may have changed even when the call fails. nrec must not overlap key or rec.
QELStatus SeqReversData(const uint8_t *key, int len, const uint8_t *rec, int recLen, int code,
                        int keyMax, uint8_t *nkey, int *nkeyLen, uint8_t *nrec, int *nrecLen) {
  if (!key || len < 1 || len > QSEQ_MAXKEY || !rec || recLen < 3 || !nkey || !nkeyLen || !nrec ||
      !nrecLen || keyMax < 1)
    return QS_BadArgument;
  QByteReader r(rec, static_cast<size_t>(recLen));
  uint16_t n;
  size_t at;
  const uint8_t *hyoki;
  if (!r.GetV16(0, &n, &at) || !r.Bytes(at, n, &hyoki) || n == 0) return QS_BadArgument;
  const size_t rest = at + n;
  // The record: the reading in place of the notation.
  int size = SeqV16Size(len) + len + static_cast<int>(recLen - rest);
  if (size > *nrecLen) return QS_BufferTooSmall;
  int o = SetV16(nrec, static_cast<uint16_t>(len));
  std::memcpy(nrec + o, key, static_cast<size_t>(len));
  std::memcpy(nrec + o + len, rec + rest, recLen - rest);
  *nrecLen = size;
  // The key: the notation as UTF-16 big-endian first.
  uint8_t ucs[2 * QSEQ_MAXKEY + 2];
  int ulen;
  // A single byte of 0, 1 or 2 is not text but says how to derive the notation from the reading; 2
  // is converted like 1 and then passed through UcsToHalf. Anything else is two-byte text, so an
  // odd length is refused and a long one is cut at an even size.
  if (n == 1 && hyoki[0] <= 2) {
    ulen = YmsToUcsExt(key, static_cast<int16_t>(len), ucs, sizeof ucs, hyoki[0] ? 1 : 0);
    if (ulen > 0 && hyoki[0] == 2) ulen = UcsToHalf(ucs, static_cast<int16_t>(ulen), sizeof ucs);
  } else {
    if (n % 2) return QS_Failed;
    ulen = n < sizeof ucs ? n : static_cast<int>(sizeof ucs) & ~1;
    std::memcpy(ucs, hyoki, static_cast<size_t>(ulen));
  }
  if (ulen <= 0) return QS_Failed;
  uint8_t out[2 * QSEQ_MAXKEY + 2];
  int olen;
  switch (code) {
    case 0: olen = UcsToYms(ucs, static_cast<int16_t>(ulen), out, sizeof out); break;
    case 5:
      olen = ulen;
      std::memcpy(out, ucs, static_cast<size_t>(ulen));
      break;
    case 6: olen = UcsToUtf(ucs, static_cast<int16_t>(ulen), out, sizeof out); break;
    default: return QS_Failed;
  }
  if (olen <= 0) return QS_Failed;
  const int limit = keyMax < QSEQ_MAXKEY ? keyMax : QSEQ_MAXKEY;
  if (olen > limit) {
    const int full = olen;
    olen = code == 5 ? limit & ~1 : limit;
    // Steps back while the first byte cut off is a UTF-8 continuation byte. With two 3-byte
    // characters and a limit of 4, out[4] is inside the second one, out[3] is its lead byte, and
    // the key ends at 3.
    if (code == 6)  // not inside a character
      while (olen > 0 && olen < full && (out[olen] & 0xC0) == 0x80) --olen;
  }
  if (olen <= 0) return QS_Failed;
  if (olen > *nkeyLen) return QS_BufferTooSmall;
  std::memcpy(nkey, out, static_cast<size_t>(olen));
  *nkeyLen = olen;
  return QS_Success;
}

// ---- construction

void SeqUserManager::InitLists(const QDicHeader *h) {
  // Both lists carry the header's dictionary number; bit 0x80 marks the data as coming from list
  // 1. The key limits differ too, and CheckKey holds updates to them.
  SeqList &r = m_aList[0], &n = m_aList[1];
  r.m_nKeyCode = h->m_nKeyCode;
  r.m_nKeyMax = 190;
  r.m_nDicNo = h->GetDicNumber();
  n.m_nKeyCode = h->m_nNlpKeyCode;
  n.m_nKeyMax = h->m_nNlpKeyCode == 0 ? 190 : QSEQ_MAXKEY;
  n.m_nDicNo = static_cast<uint8_t>(h->GetDicNumber() | 0x80);
  m_nFullStatus = QS_TooManyRecords;
}

SeqUserManager::SeqUserManager(QFStream &stream, QDicHeader *header, int start, int size)
    : SeqBase(stream, header, start, size, 2) {
  if (!header || start < 0 || size < 0) return;
  if (header->m_nKeyCode != 0 && header->m_nKeyCode != 6) return;
  InitLists(header);
  // Insert joins a key's old chunk and its new records here. The size is the same bound Insert
  // tests before it copies, so the two must change together.
  m_pCollect = static_cast<uint8_t *>(QNewPtr(size_t(QSEQ_MAXDATA) + header->m_nBlockSize));
  if (!m_pCollect) return;
  if (OpenStore(static_cast<uint32_t>(size), true) == QS_Success) m_nStatus = QS_Success;
}

// The base class needs the size before the body can run, so the lambda computes it and the body
// calls CreateUserRegion again for the body start. m_nStatus becomes QS_Success only after
// CreateStore succeeds.
SeqUserManager::SeqUserManager(QFStream &stream, QDicHeader *header)
    : SeqBase(stream, header, 2, [header] {
        uint32_t b;
        return CreateUserRegion(header, &b);
      }()) {
  uint32_t bodyStart;
  if (!CreateUserRegion(header, &bodyStart)) return;
  InitLists(header);
  m_pCollect = static_cast<uint8_t *>(QNewPtr(size_t(QSEQ_MAXDATA) + header->m_nBlockSize));
  if (!m_pCollect) return;
  if (CreateStore(bodyStart) == QS_Success) m_nStatus = QS_Success;
}

SeqUserManager::~SeqUserManager() { QDeletePtr(m_pCollect); }

// The index count takes in both closing elements: lists with 3 and 2 data blocks give 4 + 3 = 7.
void SeqUserManager::SumCounts() {
  m_pHeader->m_nKeyCount = SumKeys(0);
  m_pHeader->m_nRecCount = SumRecs(0);
  m_pHeader->m_nNlpKeyCount = SumKeys(1);
  m_pHeader->m_nNlpRecCount = SumRecs(1);
  m_pHeader->m_nIndexCount = static_cast<uint16_t>(m_aList[0].m_nUsed + m_aList[1].m_nUsed);
}

QELStatus SeqUserManager::SetMember(int index) {
  if (!Valid(index)) return QS_BadArgument;
  S().m_nList = index;
  return QS_Success;
}

QELStatus SeqUserManager::WriteTable() {
  if (m_nStatus) return QS_NotReady;
  QELStatus st = WriteList(0, m_aList[0].m_pElem, m_aList[0].m_nUsed);
  if (!st) st = WriteList(1, m_aList[1].m_pElem, m_aList[1].m_nUsed);
  return st;
}

QELStatus SeqUserManager::CheckKey(int index, const uint8_t *key, int len) const {
  if (!Valid(index) || !key || len < 1 || len > m_aList[index].m_nKeyMax) return QS_BadArgument;
  // Refuses a key that starts with seven 0xFF bytes. A key of six such bytes passes, since the
  // test applies from length 7 on.
  if (len >= 7 && SeqCmpPre7(key, len, reinterpret_cast<const uint8_t *>("\xFF\xFF\xFF\xFF\xFF\xFF\xFF")) == 0)
    return QS_BadArgument;
  return QS_Success;
}

// ---- searches

QELStatus SeqUserManager::AddChunks(Pos at, const uint8_t *key, int len, QRecList *list, bool ownKey) {
  // Adds the data of the chunk at the given position and of those that follow it. A key has one
  // entry in a block at most, so an entry in the same block belongs to another key and ends the
  // walk without a compare. Running off the end of the list is the normal end, not an error.
  SeqEnt ent;
  QELStatus st = EntryAt(at, &ent);
  const uint8_t kind = L().m_nDicNo;
  for (;;) {
    if (st) return st;
    st = ownKey ? list->AddData(kind, key, static_cast<uint16_t>(len), ent.m_pData,
                                static_cast<uint16_t>(ent.m_nDataLen))
                : list->AddData(kind, static_cast<uint16_t>(len), ent.m_pData,
                                static_cast<uint16_t>(ent.m_nDataLen));
    if (st) return st;
    Pos next = at;
    st = FindNextKey(&next, &ent);
    if (st == QS_NotFound) return QS_Success;
    if (st) return st;
    if (next.m_nBlk == at.m_nBlk || SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, key, len) != 0)
      return QS_Success;
    at = next;
  }
}

QELStatus SeqUserManager::ListOfKey(Pos at, const uint8_t *key, int len, uint8_t code, QRecList *list) {
  QELStatus st = list->Initialize(7, key, static_cast<uint16_t>(len), code);
  if (!st) st = AddChunks(at, key, len, list, true);
  if (!st) st = list->SetKey(key, static_cast<uint16_t>(len), code);
  return st;
}

// Chunks count from 0, and each step must reach the same key in another block: chunk 2 exists only
// if three successive blocks hold the key. On QS_NotFound *ent may already describe a different
// key.
QELStatus SeqUserManager::FindChunk(const uint8_t *key, int len, int chunk, Pos *at, SeqEnt *ent) {
  bool eq;
  QELStatus st = SeqFind(key, len, at, ent, &eq);
  if (st) return st;
  if (!eq) return QS_NotFound;
  for (int c = 0; c < chunk; ++c) {
    Pos next = *at;
    st = FindNextKey(&next, ent);
    if (st) return st;
    if (next.m_nBlk == at->m_nBlk || SeqCmpKey(ent->m_pKey, ent->m_nKeyLen, key, len) != 0)
      return QS_NotFound;
    *at = next;
  }
  return QS_Success;
}

// Bit 0x8000 of kind selects list 1. A key that sorts before the first start key gives QS_Success
// with nothing added, while a key missing from the blocks gives QS_NotFound.
QELStatus SeqUserManager::ExactMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  if (!key || len < 1 || !list) return QS_BadArgument;
  SetMember(kind & 0x8000 ? 1 : 0);
  if (BlkCode(key, len) < 0) return QS_Success;
  Pos at;
  SeqEnt ent;
  QELStatus st = FindChunk(key, len, 0, &at, &ent);
  if (st) return st;
  return AddChunks(at, key, len, list, false);
}

// SeqFind lands on the key itself or the next one above it, and the keys sharing a prefix lie
// together from there. For "ab" the walk adds "ab", "abc" and "abd" and stops at "ac". A key cut
// into chunks is added once for each chunk, and finding nothing is a success.
QELStatus SeqUserManager::ForwardMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  if (!key || len < 1 || !list) return QS_BadArgument;
  SetMember(kind & 0x8000 ? 1 : 0);
  Pos at;
  SeqEnt ent;
  bool eq;
  QELStatus st = SeqFind(key, len, &at, &ent, &eq);
  if (st || at.m_nBlk < 0) return st;
  const uint8_t dic = L().m_nDicNo;
  for (;;) {
    if (ent.m_nKeyLen < len || std::memcmp(ent.m_pKey, key, static_cast<size_t>(len)) != 0)
      return QS_Success;
    st = list->AddData(dic, ent.m_pKey, static_cast<uint16_t>(ent.m_nKeyLen), ent.m_pData,
                       static_cast<uint16_t>(ent.m_nDataLen));
    if (st) return st;
    st = FindNextKey(&at, &ent);
    if (st == QS_NotFound) return QS_Success;
    if (st) return st;
  }
}

QELStatus SeqUserManager::TrieMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  if (!key || len < 1) return QS_BadArgument;
  SetMember(kind & 0x8000 ? 1 : 0);
  Pos at;
  SeqEnt ent;
  bool eq;
  QELStatus st;
  if (!list) return ProbeLongerKey(key, len);
  // Tries the prefixes of key from the shortest up. With "ab" and "abc" stored and "abd" asked
  // for, "a" is no key but "ab" begins with it, so the loop goes on; "ab" is added; nothing begins
  // with "abd", so the loop ends.
  for (int j = 1; j <= len; ++j) {
    if ((st = SeqFind(key, j, &at, &ent, &eq))) return st;
    if (eq) {
      if ((st = AddChunks(at, key, j, list, true))) return st;
    } else if (at.m_nBlk < 0 || ent.m_nKeyLen <= j || std::memcmp(ent.m_pKey, key, static_cast<size_t>(j)) != 0) {
      // The keys beginning with key[0, j) follow it in order: none does, so no longer
      // prefix of key is a key either.
      break;
    }
  }
  return QS_Success;
}

QELStatus SeqUserManager::FirstMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  if (!list) return QS_BadArgument;
  SetMember(kind & 0x8000 ? 1 : 0);
  const uint16_t code = L().m_nKeyCode;
  Pos at;
  SeqEnt ent;
  QELStatus st;
  uint8_t found[QSEQ_MAXKEY + 1];
  // Without a key the first key of the list is wanted. Fewer than two elements means that only the
  // closing one is there, so there is no block to read.
  if (!key || len <= 0) {
    if (Used() < 2) return QS_NotFound;
    if ((st = FindFirstKey(&at, &ent))) return st;
    int flen = ent.m_nKeyLen;
    std::memcpy(found, ent.m_pKey, static_cast<size_t>(flen));
    if ((st = list->Initialize(kind, found, static_cast<uint16_t>(flen), code))) return st;
    return AddChunks(at, found, flen, list, true);
  }
  if ((st = list->Initialize(kind, key, static_cast<uint16_t>(len), code))) return st;
  if (BlkCode(key, len) < 0) return QS_Failed;
  bool eq;
  if ((st = SeqFind(key, len, &at, &ent, &eq)) || at.m_nBlk < 0) return st;
  int flen = ent.m_nKeyLen;
  // The entry only points at its key, so the bytes are copied out before AddChunks walks on to
  // other blocks. The other neighbour searches do the same.
  std::memcpy(found, ent.m_pKey, static_cast<size_t>(flen));
  if ((st = AddChunks(at, found, flen, list, true))) return st;
  // The list was set up with the key asked for; this replaces it with the key found, which may be
  // a later one.
  return list->SetKey(found, static_cast<uint16_t>(flen), code);
}

// The key must be stored itself: one that falls between two stored keys gives QS_NotFound, whereas
// FirstMatch would move up to the next key.
QELStatus SeqUserManager::NextMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  if (!key || len < 1 || !list) return QS_BadArgument;
  SetMember(kind & 0x8000 ? 1 : 0);
  if (BlkCode(key, len) < 0) return QS_NotFound;
  Pos at;
  SeqEnt ent;
  QELStatus st = FindChunk(key, len, 0, &at, &ent);
  if (st) return st;
  do {  // past the key's own chunks
    if ((st = FindNextKey(&at, &ent))) return st;
  } while (SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, key, len) == 0);
  uint8_t found[QSEQ_MAXKEY + 1];
  int flen = ent.m_nKeyLen;
  std::memcpy(found, ent.m_pKey, static_cast<size_t>(flen));
  if ((st = AddChunks(at, found, flen, list, true))) return st;
  return list->SetKey(found, static_cast<uint16_t>(flen), L().m_nKeyCode);
}

QELStatus SeqUserManager::PrevMatch(uint16_t kind, const uint8_t *key, int len, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  if (!key || len < 1 || !list) return QS_BadArgument;
  SetMember(kind & 0x8000 ? 1 : 0);
  if (BlkCode(key, len) < 0) return QS_NotFound;
  Pos at;
  SeqEnt ent;
  QELStatus st = FindChunk(key, len, 0, &at, &ent);
  if (st) return st;
  if ((st = FindPrevKey(&at, &ent))) return st;
  uint8_t found[QSEQ_MAXKEY + 1];
  int flen = ent.m_nKeyLen;
  std::memcpy(found, ent.m_pKey, static_cast<size_t>(flen));
  // Stepping back from key lands on the last chunk of the key before it, but AddChunks only walks
  // forward. With three chunks, at moves from the third to the second to the first, and stays
  // there when back meets another key or the start of the list.
  for (Pos back = at;;) {  // to the key's first chunk
    st = FindPrevKey(&back, &ent);
    if (st == QS_NotFound) break;
    if (st) return st;
    if (SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, found, flen) != 0) break;
    at = back;
  }
  if ((st = AddChunks(at, found, flen, list, true))) return st;
  return list->SetKey(found, static_cast<uint16_t>(flen), L().m_nKeyCode);
}

// Hands out one chunk. *length is the room in out on entry and the chunk's size on return.
// QS_MoreData is a success too: the data is in out and the same key goes on in chunk + 1.
QELStatus SeqUserManager::GetRecData(int index, int chunk, const uint8_t *key, int len, uint8_t *out,
                                     int *length) {
  if (m_nStatus) return QS_NotReady;
  if (!Valid(index) || chunk < 0 || !key || len < 1 || !out || !length) return QS_BadArgument;
  SetMember(index);
  if (BlkCode(key, len) < 0) return QS_NotFound;
  Pos at;
  SeqEnt ent;
  QELStatus st = FindChunk(key, len, chunk, &at, &ent);
  if (st) return st;
  if (ent.m_nDataLen > *length) return QS_BufferTooSmall;
  std::memcpy(out, ent.m_pData, static_cast<size_t>(ent.m_nDataLen));
  *length = ent.m_nDataLen;
  Pos next = at;
  st = FindNextKey(&next, &ent);
  if (st == QS_NotFound) return QS_Success;
  if (st) return st;
  return next.m_nBlk != at.m_nBlk && SeqCmpKey(ent.m_pKey, ent.m_nKeyLen, key, len) == 0
             ? QS_MoreData
             : QS_Success;
}

// ---- updates

QELStatus SeqUserManager::SeparateBlk(int t) {
  // Splits block t in two at an entry boundary. It needs a free index element and at least two
  // entries, and the search for the cut keeps both halves non-empty.
  if (Used() >= L().m_nCap) return QS_TooManyRecords;
  uint8_t *img;
  int n;
  QELStatus st = LoadImage(t, &img);
  if (!st) st = ParseBlock(img, Elems()[t].m_nFirst, S().m_pEnts, &n);
  if (st) return st;
  if (n < 2) return QS_Failed;
  const int mid = n / 2;
  // Index start keys are compared on 7 bytes, so a key shorter than 8 is told apart in full and
  // makes the best cut. With key lengths 9, 5, 9, 9, 9 the middle is 2, nothing from there on is
  // short, and the second loop settles on 1.
  int cut = -1;
  for (int i = mid; i < n && cut < 0; ++i)  // a short key at or after the middle
    if (S().m_pEnts[i].m_nKeyLen < 8) cut = i;
  for (int i = mid - 1; i > 0 && cut < 0; --i)  // the last short key before it
    if (S().m_pEnts[i].m_nKeyLen < 8) cut = i;
  if (cut < 0) {
    const uint8_t *s7 = Elems()[t].m_aStartKey;
    const SeqEnt &m = S().m_pEnts[mid], &z = S().m_pEnts[n - 1];
    // With long keys only, the start key cannot tell apart keys that agree in their first 7 bytes,
    // so such a group should stay in one block. If the prefixes are P, Q, Q, Q, R, R, the middle
    // is 3 and the cut falls on 1, the first Q. If the middle or last key still shares the block's
    // own start key, the cut is simply the middle.
    if (SeqCmpPre7(z.m_pKey, z.m_nKeyLen, s7) && SeqCmpPre7(m.m_pKey, m.m_nKeyLen, s7)) {
      // The first key sharing the middle key's 7 bytes opens the new block. When the
      // block begins with such a key, those keys cannot leave it for a run of their own
      // (the first one would no longer be found): cut at the middle, continuing t's run,
      // rather than one key at a time.
      cut = mid;
      for (int i = 0; i < mid; ++i) {
        const SeqEnt &e = S().m_pEnts[i];
        if (e.m_nKeyLen >= 7 && m.m_nKeyLen >= 7 && std::memcmp(e.m_pKey, m.m_pKey, 7) == 0) {
          cut = i > 0 ? i : mid;
          break;
        }
      }
    } else {
      cut = mid;
    }
  }
  SeqPiece *p = static_cast<SeqPiece *>(QNewPtr(sizeof(SeqPiece) * size_t(n)));
  if (!p) return QS_NoMemory;
  for (int i = 0; i < n; ++i)
    p[i] = {S().m_pEnts[i].m_pKey, S().m_pEnts[i].m_nKeyLen, S().m_pEnts[i].m_pData, S().m_pEnts[i].m_nDataLen};
  // The first block takes entries [0, cut), the second [cut, n).
  int bounds[3] = {0, cut, n};
  st = ApplyLayout(t, p, bounds, 2);
  QDeletePtr(p);
  return st;
}

// Runs inside the caller's transaction and relies on its abort, since blocks may already be split
// or added when it fails. Each round looks the key up afresh, because a split changes which block
// it belongs to; the limit of 64 rounds ends the loop with QS_BufferTooSmall.
QELStatus SeqUserManager::Insert(const uint8_t *key, int len, const uint8_t *data, int dataLen) {
  const int bs = static_cast<int>(m_nBlockSize);
  for (int round = 0; round < 64; ++round) {
    int r = BlkCode(key, len), t, n;
    QELStatus st;
    if (r < 0) {
      // A key before element 0's start key: a block in front.
      QDIndexElement el;
      SeqPre7(key, len, el.m_aStartKey);
      uint8_t *img = NewImage();
      if (!img) return QS_NoMemory;
      if ((st = InsertSlot(0, el, img))) return st;
      r = 0;
    }
    uint8_t *img;
    if ((st = TargetBlk(r, key, len, &t)) || (st = LoadImage(t, &img))) return st;
    const uint32_t used = Elems()[t].m_nFirst;
    if ((st = ParseBlock(img, used, S().m_pEnts, &n))) return st;
    int k = 0;
    while (k < n && SeqCmpKey(S().m_pEnts[k].m_pKey, S().m_pEnts[k].m_nKeyLen, key, len) < 0) ++k;
    const bool present = k < n && SeqCmpKey(S().m_pEnts[k].m_pKey, S().m_pEnts[k].m_nKeyLen, key, len) == 0;
    // The key's data: what its last chunk holds, then the new records.
    int total = dataLen;
    const uint8_t *all = data;
    if (present) {
      const SeqEnt &old = S().m_pEnts[k];
      // Keeps the joined data within m_pCollect.
      if (old.m_nDataLen + dataLen > QSEQ_MAXDATA + bs) return QS_BufferTooSmall;
      std::memcpy(m_pCollect, old.m_pData, static_cast<size_t>(old.m_nDataLen));
      std::memcpy(m_pCollect + old.m_nDataLen, data, static_cast<size_t>(dataLen));
      total = old.m_nDataLen + dataLen;
      all = m_pCollect;
    }
    // Only the new records count here, as the old ones are already part of used. In a block of
    // 4096 bytes with 3000 used, a 10-byte key with 900 bytes of data needs 3000 + 10 + 900 + 144
    // = 4054 and goes in; with 1000 bytes it needs 4154 and does not.
    if (int(used) + len + dataLen + kRoom <= bs && SeqEntrySize(len, total) <= QSEQ_MAXDATA)
      return PutEntry(t, key, len, all, total);
    const int others = n - (present ? 1 : 0);
    const bool alone = len + total + kRoom <= bs;
    // Splitting helps only when the key could fit a block by itself and there are two or more
    // other entries to move apart. Otherwise the block is rewritten around the key.
    if (alone && others >= 2) {
      if ((st = SeparateBlk(t))) return st;
      continue;
    }
    return Rewrite(t, n, k, present, key, len, all, total);
  }
  return QS_BufferTooSmall;
}

// The pieces only point at the entries of the loaded block, at key and at all, so these must stay
// unchanged until ApplyLayout returns.
QELStatus SeqUserManager::Rewrite(int t, int n, int k, bool present, const uint8_t *key, int len,
                                  const uint8_t *all, int total) {
  // The keys before stay in t, the key takes blocks of its own (its records cut into
  // chunks when they do not fit one), the keys after follow in one more block. The
  // entries of t are in S().m_pEnts (k the key's place, present when it is there).
  const int bs = static_cast<int>(m_nBlockSize);
  const bool alone = len + total + kRoom <= bs;
  const int cap = bs - len - kRoom;
  // Called without offsets this only counts the chunks, so that the arrays can be sized; the
  // second call below fills the offsets in. Both must get the same data and cap.
  int m = alone ? 1 : SeqCutChunks(all, total, cap, nullptr);
  if (m < 1) return QS_BufferTooSmall;
  int *offs = static_cast<int *>(QNewPtr(sizeof(int) * size_t(m + 1)));
  SeqPiece *p = static_cast<SeqPiece *>(QNewPtr(sizeof(SeqPiece) * size_t(n + m)));
  // At most m + 3 bounds: the leading 0, one for each chunk, one for the keys after, and the end.
  int *bounds = static_cast<int *>(QNewPtr(sizeof(int) * size_t(m + 3)));
  QELStatus st;
  if (!offs || !p || !bounds) {
    st = QS_NoMemory;
  } else {
    if (alone) {
      offs[0] = 0;
      offs[1] = total;
    } else {
      SeqCutChunks(all, total, cap, offs);
    }
    int q = 0, b = 0, i = 0;
    bounds[b++] = 0;
    for (; i < k; ++i)
      p[q++] = {S().m_pEnts[i].m_pKey, S().m_pEnts[i].m_nKeyLen, S().m_pEnts[i].m_pData, S().m_pEnts[i].m_nDataLen};
    // Leaves the old entry out. Its data is either already joined into all by Insert or being
    // replaced by ReplaceKeyB.
    if (present) ++i;
    for (int c = 0; c < m; ++c) {
      if (q > 0) bounds[b++] = q;  // an empty t takes the first chunk
      p[q++] = {key, len, all + offs[c], offs[c + 1] - offs[c]};
    }
    // With three entries, the new key at place 1 and two chunks, the pieces are e0, c0, c1, e1, e2
    // and the bounds 0, 1, 2, 3, 5: four blocks.
    if (i < n) bounds[b++] = q;
    for (; i < n; ++i)
      p[q++] = {S().m_pEnts[i].m_pKey, S().m_pEnts[i].m_nKeyLen, S().m_pEnts[i].m_pData, S().m_pEnts[i].m_nDataLen};
    bounds[b] = q;
    st = ApplyLayout(t, p, bounds, b);
  }
  QDeletePtr(offs);
  QDeletePtr(p);
  QDeletePtr(bounds);
  return st;
}

// Replaces the data of one chunk and leaves the key's other chunks alone. A key or chunk that is
// not there gives QS_Failed, not QS_NotFound. The checks come before TxnBegin, so they can return
// without an abort.
QELStatus SeqUserManager::ReplaceKeyB(int index, int chunk, const uint8_t *key, int len,
                                      const uint8_t *data, int dataLen) {
  if (m_nStatus || m_bCreating) return QS_NotReady;
  QELStatus st = CheckKey(index, key, len);
  if (st) return st;
  if (chunk < 0 || !data || dataLen < 1 || dataLen > QSEQ_MAXDATA || SeqRecsCnt(data, dataLen) < 1)
    return QS_BadArgument;
  SetMember(index);
  FreeBDT();
  if (BlkCode(key, len) < 0) return QS_Failed;
  TxnBegin();
  Pos at;
  SeqEnt ent;
  uint8_t *img;
  int n = 0, k = 0;
  st = FindChunk(key, len, chunk, &at, &ent);
  if (st == QS_NotFound) st = QS_Failed;
  if (!st) st = LoadImage(at.m_nBlk, &img);
  if (!st) st = ParseBlock(img, Elems()[at.m_nBlk].m_nFirst, S().m_pEnts, &n);
  while (!st && k < n && S().m_pEnts[k].m_nPos != at.m_nAt) ++k;
  if (!st && k == n) st = QS_BadDictionary;
  if (!st) {
    // The new data in place of the chunk's when the block takes it, else blocks of its own.
    int grown = int(Elems()[at.m_nBlk].m_nFirst) - int(S().m_pEnts[k].m_nEnd - S().m_pEnts[k].m_nPos) +
                SeqEntrySize(len, dataLen);
    // The size test takes the old entry out before adding the new one: 4000 bytes used, an old
    // entry of 300 and a new one of 350 make 4050, which still fits a block of 4096.
    st = grown <= int(m_nBlockSize) ? PutEntry(at.m_nBlk, key, len, data, dataLen)
                                    : Rewrite(at.m_nBlk, n, k, true, key, len, data, dataLen);
  }
  if (st) {
    TxnAbort();
    return st;
  }
  return TxnCommit(0);
}

// Adds records to a key, creating the key if needed; records already there are kept and the new
// ones go behind them. The data must parse as one record or more.
QELStatus SeqUserManager::InsertKey(int index, const uint8_t *key, int len, const uint8_t *data,
                                    int dataLen) {
  if (m_nStatus || m_bCreating) return QS_NotReady;
  QELStatus st = CheckKey(index, key, len);
  if (st) return st;
  if (!data || dataLen < 1 || dataLen > QSEQ_MAXDATA || SeqRecsCnt(data, dataLen) < 1)
    return QS_BadArgument;
  SetMember(index);
  FreeBDT();
  TxnBegin();
  // Insert can fail after it has split blocks, and the abort takes those steps back as well.
  if ((st = Insert(key, len, data, dataLen))) {
    TxnAbort();
    return st;
  }
  return TxnCommit(0);
}

void SeqUserManager::DropEmpty() {
  // Goes from the end down so that removing an element does not shift the ones still to be
  // visited. m_nThird is the block's number of keys. Element 0 is kept even when empty, and its
  // start key is then cleared to the lowest value.
  for (int e = LastData(); e >= 1; --e)
    if (Elems()[e].m_nThird == 0) RemoveSlot(e);
  QDIndexElement &first = Elems()[0];
  if (first.m_nThird == 0 && LastData() >= 0) std::memset(first.m_aStartKey, 0, 8);
}

QELStatus SeqUserManager::DeleteKeyB(int index, int chunk, const uint8_t *key, int len, int mode) {
  if (m_nStatus || m_bCreating) return QS_NotReady;
  QELStatus st = CheckKey(index, key, len);
  if (st) return st;
  if (chunk < 0) return QS_BadArgument;
  SetMember(index);
  FreeBDT();
  if (BlkCode(key, len) < 0) return QS_Failed;
  TxnBegin();
  Pos at;
  SeqEnt ent;
  st = FindChunk(key, len, chunk, &at, &ent);
  if (st == QS_NotFound) st = QS_Failed;
  const int b = at.m_nBlk;
  if (!st) st = RemoveEntry(b, at.m_nAt);
  // In any other mode the block keeps its element and its start key, even when it is left empty.
  if (!st && mode == 1) {
    QDIndexElement &el = Elems()[b];
    // The start key moves up only if the entry removed was the block's first, entries remain, and
    // the block stands alone rather than in a run of blocks. Element 0 keeps its start key.
    if (at.m_nAt == 0 && b > 0 && el.m_nFirst && IsHead(b) && !Continues(b + 1)) {
      SeqEnt f;  // the start key follows the block's new first key
      if (SeqEntryAt(L().m_ppImg[b], el.m_nFirst, 0, &f)) SeqPre7(f.m_pKey, f.m_nKeyLen, el.m_aStartKey);
      else st = QS_BadDictionary;
    }
    DropEmpty();
  }
  if (st) {
    TxnAbort();
    return st;
  }
  return TxnCommit(0);
}

// Removes the key with all its chunks in one transaction, so a failure part way leaves none of
// them gone. A key that is not found on the first look is reported as QS_NotFound; once a chunk
// has been removed, the same status means the work is done.
QELStatus SeqUserManager::DeleteKey(int index, const uint8_t *key, int len) {
  if (m_nStatus || m_bCreating) return QS_NotReady;
  QELStatus st = CheckKey(index, key, len);
  if (st) return st;
  SetMember(index);
  FreeBDT();
  if (BlkCode(key, len) < 0) return QS_Failed;
  TxnBegin();
  Pos at;
  SeqEnt ent;
  st = FindChunk(key, len, 0, &at, &ent);
  // Chunk by chunk: each removal leaves the next chunk the first one.
  while (!st) {
    if ((st = RemoveEntry(at.m_nBlk, at.m_nAt))) break;
    st = FindChunk(key, len, 0, &at, &ent);
    if (st == QS_NotFound) {
      st = QS_Success;
      break;
    }
  }
  if (!st) DropEmpty();
  if (st) {
    TxnAbort();
    return st;
  }
  return TxnCommit(0);
}

// ---- block walk, check, compaction

int SeqUserManager::GetWordCnt(int block) const {
  // Blocks count from 1 here, and m_nFourth is the number of records in the block.
  if (m_nStatus || block < 1 || block > m_aList[0].m_nUsed) return 0;
  return m_aList[0].m_pElem[block - 1].m_nFourth;
}

// Finds the nth record of a block of list 0, both counted from 1, running on across keys: when the
// first key has three records and the second two, n = 4 gives the first record of the second key.
QELStatus SeqUserManager::GetWordData(int block, int n, QRecList *list) {
  if (m_nStatus) return QS_NotReady;
  if (!list || block < 1 || block > m_aList[0].m_nUsed - 1 || n < 1) return QS_BadArgument;
  SetMember(0);
  const uint8_t *blk;
  uint32_t used;
  QELStatus st = GetBDT(block - 1, &blk, &used);
  if (st) return st;
  SeqEnt ent;
  for (uint32_t pos = 0; pos < used; pos = ent.m_nEnd) {
    if (!SeqEntryAt(blk, used, pos, &ent)) return QS_BadDictionary;
    QByteReader r(ent.m_pData, static_cast<size_t>(ent.m_nDataLen));
    for (size_t off = 0; off < size_t(ent.m_nDataLen);) {
      uint16_t rl;
      size_t at;
      if (!r.GetV16(off, &rl, &at) || !r.Has(at, rl)) return QS_BadDictionary;
      if (--n == 0) {
        uint8_t key[QSEQ_MAXKEY + 1];
        int klen = ent.m_nKeyLen;
        std::memcpy(key, ent.m_pKey, static_cast<size_t>(klen));
        // The record is passed on with its length prefix. If it starts at 10 with a one-byte
        // prefix and 5 bytes of content, at is 11 and the size 11 + 5 - 10 = 6.
        uint16_t size = static_cast<uint16_t>(at + rl - off);
        uint8_t *one = static_cast<uint8_t *>(QNewPtr(size));
        if (!one) return QS_NoMemory;
        std::memcpy(one, ent.m_pData + off, size);
        st = list->Initialize(1, key, static_cast<uint16_t>(klen), m_aList[0].m_nKeyCode);
        if (!st) st = list->AddData(m_aList[0].m_nDicNo, static_cast<uint16_t>(klen), one, size);
        QDeletePtr(one);
        return st;
      }
      off = at + rl;
    }
  }
  return QS_NotFound;
}

// Walks list 0 only and compares each index element with what its block really holds.
QELStatus SeqUserManager::CheckIndex() {
  if (m_nStatus) return QS_NotReady;
  SetMember(0);
  const SeqList &l = m_aList[0];
  for (int e = 0; e <= l.m_nUsed - 2; ++e) {
    const QDIndexElement &el = l.m_pElem[e];
    // Equal start keys are allowed, since a run of blocks can share one. The last comparison is
    // with the closing element, which has no block to read.
    if (std::memcmp(el.m_aStartKey, l.m_pElem[e + 1].m_aStartKey, 8) > 0) return QS_Failed;
    const uint8_t *blk;
    uint32_t used;
    if (GetBDT(e, &blk, &used)) return QS_Failed;
    SeqEnt ent;
    int keys = 0, recs = 0;
    for (uint32_t pos = 0; pos < used; pos = ent.m_nEnd) {
      if (!SeqEntryAt(blk, used, pos, &ent)) return QS_Failed;
      if (pos == 0 && SeqCmpPre7(ent.m_pKey, ent.m_nKeyLen, el.m_aStartKey) < 0) return QS_Failed;
      int rc = SeqRecsCnt(ent.m_pData, ent.m_nDataLen);
      if (rc < 0) return QS_Failed;
      ++keys;
      recs += rc;
    }
    // Updates have to keep both counts exact: keys in m_nThird, records in m_nFourth.
    if (keys != el.m_nThird || recs != el.m_nFourth) return QS_Failed;
  }
  return QS_Success;
}

// Packs the data blocks of both lists into the lowest positions and cuts the file behind them.
// Blocks are copied into free positions only, and the new element tables are built in m_pWork, so
// the index on file stays good until WriteList switches it. With blocks at 0, 2 and 5, need is 3,
// the one at 5 is copied to 1, and the body ends after position 2.
QELStatus SeqUserManager::DeleteGarbageBlks() {
  if (m_nStatus || m_bCreating) return QS_NotReady;
  FreeBDT();
  const uint32_t bs = m_nBlockSize;
  // Earlier index switches on the disk first: then every block no list references is free.
  QELStatus st = FinishPending();
  if (!st) st = Sync();
  if (st) return st;
  std::memset(m_pMap, 0, m_nMapCap);
  for (const SeqList &l : m_aList)
    for (int e = 0; e <= l.m_nUsed - 2; ++e) MarkBlock(l.m_pElem[e].m_nOffset / bs, true);
  uint32_t need = 0;  // data blocks of both lists
  for (const SeqList &l : m_aList) need += uint32_t(l.m_nUsed - 1);
  for (SeqList &l : m_aList) {
    for (int e = 0; e < l.m_nUsed; ++e) l.m_pWork[e] = l.m_pElem[e];
    l.m_nWorkUsed = l.m_nUsed;
  }
  // Blocks at or beyond the bound move into the lowest holes below it.
  uint8_t *buf = NewImage();
  if (!buf) return QS_NoMemory;
  int32_t *taken = static_cast<int32_t *>(QNewPtr(sizeof(int32_t) * (size_t(need) + 1)));
  if (!taken) {
    QDeletePtr(buf);
    return QS_NoMemory;
  }
  int ntaken = 0;
  bool moved[2] = {false, false};
  uint32_t hole = 0;
  for (int i = 0; i < 2 && !st; ++i) {
    SeqList &l = m_aList[i];
    for (int e = 0; e <= l.m_nWorkUsed - 2 && !st; ++e) {
      QDIndexElement &el = l.m_pWork[e];
      if (el.m_nOffset / bs < need) continue;
      while (hole < need && hole < m_nPositions && m_pMap[hole]) ++hole;
      // As long as no two elements share a block, there are as many holes below the bound as
      // blocks beyond it, so a hole should be found; if not, the block stays where it is.
      if (hole >= need) {
        ZvLog(ZvLogWarning, kTag, "why came here");
        continue;
      }
      st = Seek(static_cast<int>(m_nBodyStart + el.m_nOffset), 0);
      if (!st && el.m_nFirst) st = Read(buf, el.m_nFirst);
      if (st) break;
      // buf is used again for each block, so the bytes after this block's data are cleared of what
      // an earlier, fuller one left.
      std::memset(buf + el.m_nFirst, 0, bs - el.m_nFirst);
      if ((st = WriteBlock(hole, buf, el.m_nFirst))) break;
      MarkBlock(hole, true);
      taken[ntaken++] = static_cast<int32_t>(hole);
      el.m_nOffset = hole * bs;
      moved[i] = true;
    }
  }
  QDeletePtr(buf);
  uint32_t positions = 0;  // after the highest block in use
  for (SeqList &l : m_aList)
    for (int e = 0; e <= l.m_nWorkUsed - 2; ++e)
      if (l.m_pWork[e].m_nOffset / bs + 1 > positions) positions = l.m_pWork[e].m_nOffset / bs + 1;
  const uint32_t end = m_nBodyStart + positions * bs;
  // Even with nothing to move, the body may end in free blocks. In that case the code goes on to
  // shorten the file.
  if (!st && !moved[0] && !moved[1]) {
    ZvLog(ZvLogInfo, kTag, "need not move any block.");
    if (end >= m_nBodyEnd) {
      QDeletePtr(taken);
      return QS_Success;
    }
  }
  // The copies must be on disk before an index that points at them, or a crash could leave the
  // index naming blocks whose data never arrived.
  if (!st && (moved[0] || moved[1])) st = Sync();
  int switched = 0;
  for (int i = 0; i < 2 && !st; ++i) {
    if (!moved[i]) continue;
    SeqList &l = m_aList[i];
    st = WriteList(i, l.m_pWork, l.m_nWorkUsed);
    // Without a loaded log record the old index still stands, so the tables in memory must not be
    // switched either.
    if (st && !m_Log.Loaded()) break;
    // Switched (a failure after the log record reached the file still switches).
    QDIndexElement *old = l.m_pElem;
    l.m_pElem = l.m_pWork;
    l.m_pWork = old;
    ++switched;
    if (st) break;
  }
  // The switch has to be on disk before the old blocks are marked free below and the file is cut.
  if (!st && switched) st = Sync();
  if (st) {
    // Holes of a list not switched go back; the blocks a switched list left stay taken.
    for (int i = 0; i < ntaken; ++i) MarkBlock(uint32_t(taken[i]), false);
    for (const SeqList &l : m_aList)
      for (int e = 0; e <= l.m_nUsed - 2; ++e) MarkBlock(l.m_pElem[e].m_nOffset / bs, true);
    QDeletePtr(taken);
    return st;
  }
  QDeletePtr(taken);
  std::memset(m_pMap, 0, m_nMapCap);
  for (const SeqList &l : m_aList)
    for (int e = 0; e <= l.m_nUsed - 2; ++e) MarkBlock(l.m_pElem[e].m_nOffset / bs, true);
  m_nPositions = positions;
  m_nBodyEnd = end;
  // The header's body end before the file shrinks under it.
  st = WriteHeader();
  if (!st) m_nDiskBodyEnd = m_nBodyEnd;
  if (!st) st = Sync();
  // Comes after the header is synced: a crash before this line leaves only spare bytes at the end,
  // while the other order could leave a header claiming a body longer than the file. The body end
  // counts from the region start, hence the added m_nStart.
  if (!st) st = m_pStream->Truncate(m_nStart + m_nBodyEnd);
  return st;
}
