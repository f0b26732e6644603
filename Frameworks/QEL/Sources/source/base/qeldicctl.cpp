// Block control: see qeldicctl.h.
#include "qeldicctl.h"

#include <climits>
#include <cstring>
#include <new>

#include "ZvLog.h"
#include "qelcode.h"
#include "qelfile.h"
#include "qelreader.h"
#include "qelrec.h"
#include "qelseq.h"
#include "qelsequser.h"
#include "qelstr.h"
#include "qeltrie.h"
#include "qelyomi.h"

namespace {

// Opens the store of an existing dictionary (trie, sequence or user store) and routes searches and
// updates to it. Texts are encoded as the header says, then searches fill a record list, while
// updates read a key's entry data into one shared buffer, change it and write it back. A user
// store has two indexes, by reading and by notation; each word update makes a pass over both and
// takes the first back when the second fails. That buffer and the status word are shared, so
// updates must not overlap.
const char kTag[] = "QEL.dic";

constexpr int kKeyBuf = 256;           // an encoded key (key maxima are one byte)
constexpr int kCtlDataMax = 0xFFFF;       // longest entry data a store takes
constexpr int kBufSize = 2 * 0x10000;  // entry data and one more record
constexpr int kMaxRecs = 254;          // records a user-store key holds before the last
constexpr int kMaxChunks = 0x10000;    // chunks of one key a damaged store could claim

// Statuses of a file or memory failure: the store may have committed the update before it
// failed (it writes its counters after switching the index).
bool MayHaveCommitted(QELStatus st) {
  // These statuses do not tell whether the change is in the store, which is why Settle looks
  // again. Other answers, such as QS_Duplicate, are taken as they are.
  switch (st) {
    case QS_Failed:
    case QS_NoMemory:
    case QS_CannotOpen:
    case QS_SeekError:
    case QS_ReadError:
    case QS_WriteError:
    case QS_EndOfFile: return true;
    default: return false;
  }
}

// A header maximum of 0 counts as not set: Limit(0, 32) and Limit(64, 32) give 32, Limit(16, 32)
// gives 16.
int Limit(int headerMax, int storeMax) { return headerMax > 0 && headerMax < storeMax ? headerMax : storeMax; }

// A dictionary record of the given bytes: a boundary record (2 bytes) or notation, id and
// flags that lie inside the bytes.
bool IsRecord(const uint8_t *rec, int len) {
  if (!rec || len <= 0 || len > kCtlDataMax) return false;
  if (len == 2) return true;
  QByteReader r(rec, static_cast<size_t>(len));
  uint16_t n;
  size_t at;
  // The 4 covers the 3-byte id and at least one byte of flags. A notation of 6 bytes behind a
  // one-byte length thus needs a record of 11 bytes or more.
  return r.GetV16(0, &n, &at) && n > 0 && r.Has(at, size_t(n) + 4);
}

// Walks the records of entry data: f(offset of its length prefix, offset of the record, its
// length) for each until f answers false; false when the data is no sequence of records.
template <class F>
bool EachRecord(const uint8_t *data, int len, F &&f) {
  // Prefix and record are checked against the end before f sees them, so the callbacks may read rl
  // bytes at their offset. Empty data is valid and calls nothing.
  QByteReader r(data, static_cast<size_t>(len));
  size_t at = 0;
  while (at < r.Size()) {
    uint16_t rl;
    size_t next;
    if (!r.GetV16(at, &rl, &next) || !r.Has(next, rl)) return false;
    // Stopping early still answers true: the result speaks of the data's form, not of a match.
    // Callers report matches through captured variables.
    if (!f(at, next, static_cast<int>(rl))) return true;
    at = next + rl;
  }
  return true;
}

}  // namespace

// ---- construction

QDicControl::QDicControl(QFStream *stream, QDicHeader *header, QDicType type)
    : m_pStream(stream), m_pHeader(header) {
  // Stays in force through every early return; the last line clears it once a store has opened.
  m_nStatus = QS_NotReady;
  if (!stream || !header) return;
  // The order of the offsets makes the unsigned subtractions below come out right, and the limit
  // lets the index start fit the int the stores take.
  if (header->m_nIndexStart < header->m_nFixStart || header->m_nBodyEnd < header->m_nIndexStart ||
      header->m_nIndexStart > INT32_MAX)
    return;
  // The fixed table is read for these two types. For the others m_pFixTbl stays null and the area
  // queries answer nothing.
  if (type == QDT_Main || type == QDT_User) {
    m_pFixTbl = new (std::nothrow) QDFixIndex;
    if (!m_pFixTbl) return;
    uint8_t image[QDIC_FIXINDEX_SIZE];
    bool good = !stream->SetFilePos(header->m_nFixStart) && !stream->Read(image, sizeof image);
    if (good) {
      m_pFixTbl->SetFixIndex(image);
      // The areas must lie between the fixed start and the index start, and the index must start
      // within the file.
      good = !m_pFixTbl->Check(header->m_nIndexStart - header->m_nFixStart) &&
             header->m_nIndexStart <= stream->GetFileSize();
      if (!good) ZvLog(ZvLogWarning, kTag, "fixed-area table out of its area");
    }
    if (!good) {  // a table that failed its check is never consulted
      // Cleared as well as deleted, so the area queries find no table. The status remains
      // QS_NotReady and no store is opened.
      delete m_pFixTbl;
      m_pFixTbl = nullptr;
      return;
    }
  }
  const int start = static_cast<int>(header->m_nIndexStart);
  // The bytes from index start to body end, which is the region the sequence and user stores are
  // limited to.
  const uint32_t used = header->m_nBodyEnd - header->m_nIndexStart;
  if (used > INT32_MAX) return;
  const uint8_t code = header->m_nKeyCode;
  QELStatus st = QS_NotReady;
  // The same choice that QDicCreate::Initialize makes when it builds the file; the two must agree,
  // or a store would be read in the wrong layout.
  if (code == QKC_TRIE_YMS || code == QKC_TRIE_RAW || code == QKC_TRIE_UTF) {
    m_nKind = kTrie;
    // The region reaches past the body end: splits add blocks there.
    m_pTrie = new (std::nothrow) QTrieManager(*stream, header, m_pFixTbl, start, INT32_MAX - start);
    if (m_pTrie) st = static_cast<QELStatus>(m_pTrie->GetStatus());
  } else if (code == QKC_YMS && type == QDT_User) {
    m_nKind = kUser;
    m_pUser = new (std::nothrow) SeqUserManager(*stream, header, start, static_cast<int>(used));
    if (m_pUser) st = static_cast<QELStatus>(m_pUser->GetStatus());
  } else {
    m_nKind = kSeq;
    m_pSeq = new (std::nothrow) SeqManager(*stream, header, start, static_cast<int>(used));
    if (m_pSeq) st = static_cast<QELStatus>(m_pSeq->GetStatus());
  }
  if (st == QS_Success) m_nStatus = QS_Success;
}

// The stores go before the fixed table because the trie was given a pointer to it. Stream and
// header belong to the caller.
QDicControl::~QDicControl() {
  delete m_pTrie;
  delete m_pSeq;
  delete m_pUser;
  delete m_pFixTbl;
  QDeletePtr(m_pBuf);
}

// Asks the store and not m_nStatus, which every search returning a new list overwrites: a search
// without a hit must not make the control unusable.
bool QDicControl::Ready() const {
  switch (m_nKind) {
    case kTrie: return m_pTrie && m_pTrie->GetStatus() == QS_Success;
    case kUser: return m_pUser && m_pUser->GetStatus() == QS_Success;
    default: return m_pSeq && m_pSeq->GetStatus() == QS_Success;
  }
}

// Allocated at the first update and kept for the next ones; a control used for searching never
// needs it. Registration and Elimination call this first, and the helpers below them then use
// m_pBuf without a check.
uint8_t *QDicControl::Buffer() {
  if (!m_pBuf) m_pBuf = static_cast<uint8_t *>(QNewPtr(kBufSize));
  return m_pBuf;
}

// ---- keys

int QDicControl::EncodeKey(const uint16_t *key, int code, int cutUnits, int outMax, uint8_t *out) {
  // Three results: -1 for a code that has no encoder here or a failed conversion, 0 for no text,
  // otherwise the length in bytes.
  if (code != 0 && code != 5 && code != 6 && code != 7 && code != 9) return -1;
  if (!key || cutUnits <= 0) return 0;
  // Keeps the last byte of the zero-filled buffer free, so an encoded key always ends in a zero.
  if (outMax > kKeyBuf - 1) outMax = kKeyBuf - 1;
  // The cut counts UTF-16 units, while outMax limits the encoded bytes.
  const int16_t n = LenWcsN(key, static_cast<int16_t>(cutUnits));
  if (n <= 0) return 0;
  std::memset(out, 0, kKeyBuf);
  int16_t len;
  switch (code) {
    case 5: len = WcsToUcs(key, n, out, static_cast<int16_t>(outMax)); break;
    case 6:
    case 9: len = WcsToUtf(key, n, out, static_cast<int16_t>(outMax)); break;
    default: len = WcsToYms(key, n, out, static_cast<int16_t>(outMax)); break;
  }
  return len < 0 ? -1 : len;
}

// Picks code and maximum of the index that kind addresses. An empty key is no failure here: it
// comes back with length 0 and the caller decides, because a first-match search may do without
// one.
bool QDicControl::SearchKey(uint16_t kind, const uint16_t *key, uint8_t *out, int *len) const {
  const bool nlp = IsNlp(kind);
  const int code = nlp ? m_pHeader->m_nNlpKeyCode : m_pHeader->m_nKeyCode;
  const int max = nlp ? m_pHeader->m_nNlpKeyMax : m_pHeader->m_nKeyMax;
  int n = EncodeKey(key, code, max, max, out);
  if (n < 0) return false;
  *len = n;
  return true;
}

// Updates take the main key code; the notation key of a user store is derived later by NlpPair. An
// empty key is an error here, unlike in SearchKey.
QELStatus QDicControl::UpdateKey(const uint16_t *key, uint8_t *out, int *len) const {
  const int code = m_pHeader->m_nKeyCode;
  // With QKC_UCS the byte limit is the notation key's maximum, while the cut stays at m_nKeyMax
  // units.
  const int out_max = code == QKC_UCS ? m_pHeader->m_nNlpKeyMax : m_pHeader->m_nKeyMax;
  int n = EncodeKey(key, code, m_pHeader->m_nKeyMax, out_max, out);
  if (n <= 0) return QS_Failed;
  *len = n;
  return QS_Success;
}

int QDicControl::ByteKeyLen(const uint8_t *key, int max) const {
  if (!key) return 0;
  int n = 0;
  while (n < max && key[n]) ++n;
  return n;
}

// ---- searches

std::optional<SeqBase::ReadScope> QDicControl::SearchScope() const {
  // The scope has to stay alive until the search is over, so callers keep it in a local. A trie
  // has none, and callers read the empty optional as nothing to check.
  const SeqBase *store = m_nKind == kUser ? static_cast<const SeqBase *>(m_pUser)
                         : m_nKind == kSeq ? static_cast<const SeqBase *>(m_pSeq)
                                           : nullptr;
  if (!store) return std::nullopt;
  return std::optional<SeqBase::ReadScope>(std::in_place, *store);
}

// Maps the low byte of kind to a store call; 4, 5 and values outside 1 to 8 answer QS_BadMode. The
// user store also gets the whole kind, since the rest of it selects one of its two indexes.
QELStatus QDicControl::StoreSearch(uint16_t kind, const uint8_t *key, int len, QRecList *list) {
  const int low = kind & 0xFF;
  if (m_nKind == kUser) {
    switch (low) {
      case 1: return m_pUser->ExactMatch(kind, key, len, list);
      case 2: return m_pUser->ForwardMatch(kind, key, len, list);
      case 3: return m_pUser->TrieMatch(kind, key, len, list);
      case 6: return m_pUser->FirstMatch(kind, key, len, list);
      case 7: return m_pUser->NextMatch(kind, key, len, list);
      case 8: return m_pUser->PrevMatch(kind, key, len, list);
      default: return QS_BadMode;
    }
  }
  if (m_nKind == kTrie) {
    switch (low) {
      case 1: return m_pTrie->ExactMatch(key, len, list);
      case 2: return m_pTrie->ForwardMatch(key, len, list);
      case 3: return m_pTrie->TrieMatch(key, len, list);
      case 6: return m_pTrie->FirstMatch(key, len, list);
      case 7: return m_pTrie->NextMatch(key, len, list);
      case 8: return m_pTrie->PrevMatch(key, len, list);
      default: return QS_BadMode;
    }
  }
  switch (low) {
    case 1: return m_pSeq->ExactMatch(key, len, list);
    case 2: return m_pSeq->ForwardMatch(key, len, list);
    case 3: return m_pSeq->TrieMatch(key, len, list);
    case 6: return m_pSeq->FirstMatch(key, len, list);
    case 7: return m_pSeq->NextMatch(key, len, list);
    case 8: return m_pSeq->PrevMatch(key, len, list);
    default: return QS_BadMode;
  }
}

QELStatus QDicControl::FindCheck(uint16_t kind, const uint16_t *key) {
  // Passes no list to the store, so nothing is collected and the status alone is the answer.
  // m_nStatus is not touched.
  if (!Ready()) return QS_Failed;
  const auto scope = SearchScope();
  if (scope && !scope->Ok()) return QS_NoMemory;
  uint8_t buf[kKeyBuf];
  int len;
  // An encoding failure and an empty key get the same answer.
  if (!SearchKey(kind, key, buf, &len) || len == 0) return QS_Failed;
  switch (m_nKind) {
    case kUser: return m_pUser->TrieMatch(kind, buf, len, nullptr);
    case kTrie: return m_pTrie->TrieMatch(buf, len, nullptr);
    default: return m_pSeq->TrieMatch(buf, len, nullptr);
  }
}

QELStatus QDicControl::FindCheck(uint16_t kind, const uint8_t *key) {
  if (!Ready()) return QS_Failed;
  const auto scope = SearchScope();
  if (scope && !scope->Ok()) return QS_NoMemory;
  const int max = IsNlp(kind) ? m_pHeader->m_nNlpKeyMax : m_pHeader->m_nKeyMax;
  // The bytes must already be in the code of the index that kind names; they are measured and cut
  // at its maximum but not converted.
  const int len = ByteKeyLen(key, max);
  if (len == 0) return QS_Failed;
  switch (m_nKind) {
    case kUser: return m_pUser->TrieMatch(kind, key, len, nullptr);
    case kTrie: return m_pTrie->TrieMatch(key, len, nullptr);
    default: return m_pSeq->TrieMatch(key, len, nullptr);
  }
}

// The caller owns the returned list. Null means failure, with the reason in m_nStatus, which a
// success sets to 0.
QRecList *QDicControl::Search(uint16_t kind, const uint16_t *key) {
  if (!Ready()) {
    m_nStatus = QS_Failed;
    return nullptr;
  }
  const int low = kind & 0xFF;
  uint8_t buf[kKeyBuf];
  int len = 0;
  // First match (6) is the one search that starts without a key.
  if (!SearchKey(kind, key, buf, &len) || (len == 0 && low != 6)) {
    m_nStatus = QS_Failed;
    return nullptr;
  }
  return NewSearch(kind, buf, len);
}

QRecList *QDicControl::Search(uint16_t kind, const uint8_t *key) {
  if (!Ready()) {
    m_nStatus = QS_Failed;
    return nullptr;
  }
  const int low = kind & 0xFF;
  const int max = IsNlp(kind) ? m_pHeader->m_nNlpKeyMax : m_pHeader->m_nKeyMax;
  const int len = ByteKeyLen(key, max);
  if (len == 0 && kind != 6) {
    m_nStatus = QS_BadArgument;
    return nullptr;
  }
  // With byte keys a trie takes exact, forward and trie match here; the UTF-16 overload has no
  // such limit.
  if (m_nKind == kTrie && (low < 1 || low > 3)) {
    m_nStatus = QS_BadMode;
    return nullptr;
  }
  return NewSearch(kind, key, len);
}

// A new result list for an encoded key (the list decodes it in the code of the index
// searched), filled by the store; null with the status set on failure.
QRecList *QDicControl::NewSearch(uint16_t kind, const uint8_t *key, int len) {
  QRecList *list = new (std::nothrow) QRecList;
  if (!list) {
    m_nStatus = QS_NoMemory;
    return nullptr;
  }
  QELStatus st = QS_Success;
  // Without a key there is nothing to put into the list, and the store is given null below.
  if (len > 0) st = list->Initialize(kind, key, static_cast<uint16_t>(len), KeyCode(kind));
  if (st == QS_Success) {
    // Covers the store search alone; the list was prepared before it.
    const auto scope = SearchScope();
    st = scope && !scope->Ok() ? QS_NoMemory : StoreSearch(kind, len ? key : nullptr, len, list);
  }
  m_nStatus = static_cast<uint32_t>(st);
  if (st == QS_Success) return list;
  // The list may be partly filled, and a failed search gives none of it away.
  delete list;
  return nullptr;
}

QELStatus QDicControl::Search(QRecList *list) {
  if (!Ready()) return QS_Failed;
  if (!list) return QS_BadArgument;
  // Repeats a search from what the list itself holds: its kind, and its key encoded again for the
  // index that kind addresses.
  const uint16_t kind = list->GetKind();
  const int low = kind & 0xFF;
  const bool nlp = IsNlp(kind);
  const int max = nlp ? m_pHeader->m_nNlpKeyMax : m_pHeader->m_nKeyMax;
  uint8_t buf[kKeyBuf] = {};
  uint16_t len = 0;
  // Limited to 255 so that the zeroed buffer keeps a terminating zero.
  QELStatus st = list->GetKey(buf, static_cast<uint16_t>(max < kKeyBuf - 1 ? max : kKeyBuf - 1), &len,
                              KeyCode(kind));
  if (st) return st;
  const auto scope = SearchScope();
  if (scope && !scope->Ok()) return QS_NoMemory;
  // A user or sequence store answers success and leaves what it found in the list (the
  // control's status word is not touched: searches of several threads run at once).
  if (m_nKind == kUser) {
    // Rebuilt from the low byte and the notation flag, so other bits of the kind do not reach the
    // store: forward match on the notation index becomes 0x8002.
    const uint16_t k = static_cast<uint16_t>(nlp ? (low | 0x8000) : low);
    StoreSearch(k, buf, len, list);
    return QS_Success;
  }
  // For a trie or sequence store these three kinds return the store's own status, in contrast to 6
  // to 8 below.
  if (low >= 1 && low <= 3) return StoreSearch(static_cast<uint16_t>(low), buf, len, list);
  if (m_nKind == kTrie) return QS_BadMode;
  if (low >= 6 && low <= 8) StoreSearch(static_cast<uint16_t>(low), buf, len, list);
  return QS_Success;
}

// ---- registration and elimination

QELStatus QDicControl::AddRecord(const uint16_t *key, const uint8_t *rec, int length) {
  if (!key || !rec) return QS_BadArgument;
  if (!Ready()) return QS_Failed;
  uint8_t buf[kKeyBuf];
  int len;
  // Encodes for the main index and cuts at the key maximum; from here on both overloads share one
  // path.
  if (QELStatus st = UpdateKey(key, buf, &len)) return st;
  return Registration(buf, len, rec, length);
}

QELStatus QDicControl::AddRecord(const uint8_t *key, const uint8_t *rec, int length) {
  if (!key || !rec) return QS_BadArgument;
  if (!Ready()) return QS_Failed;
  // An empty key gives length 0 and is refused by Registration.
  return Registration(key, ByteKeyLen(key, m_pHeader->m_nKeyMax), rec, length);
}

QELStatus QDicControl::DelRecord(const uint16_t *key, const uint8_t *rec, int length) {
  if (!key || !rec) return QS_BadArgument;
  if (!Ready()) return QS_Failed;
  uint8_t buf[kKeyBuf];
  int len;
  if (QELStatus st = UpdateKey(key, buf, &len)) return st;
  return Elimination(buf, len, rec, length);
}

QELStatus QDicControl::DelRecord(const uint8_t *key, const uint8_t *rec, int length) {
  if (!key || !rec) return QS_BadArgument;
  if (!Ready()) return QS_Failed;
  // A key longer than the maximum is cut, the same way as when it was added, so both address the
  // same entry.
  return Elimination(key, ByteKeyLen(key, m_pHeader->m_nKeyMax), rec, length);
}

QELStatus QDicControl::DelRecords(const uint16_t *key) {
  if (!key || !key[0]) return QS_BadArgument;
  // A user store is refused: its words are taken out one at a time by Elimination, which also
  // removes the notation pair.
  if (!Ready() || m_nKind == kUser) return QS_Failed;
  uint8_t buf[kKeyBuf];
  int len;
  if (QELStatus st = UpdateKey(key, buf, &len)) return st;
  if (len > m_pHeader->m_nKeyMax) return QS_BadArgument;
  return m_nKind == kTrie ? m_pTrie->DeleteKey(buf, len) : m_pSeq->DeleteKey(buf, len);
}

QELStatus QDicControl::DelRecords(const uint8_t *key) {
  if (!key || !key[0]) return QS_BadArgument;
  if (!Ready() || m_nKind == kUser) return QS_Failed;
  // Measured past the key maximum on purpose of the next test: with a maximum of 32, a 40-byte key
  // is refused. Cutting it to 32 would delete the entry of another key.
  int len = ByteKeyLen(key, 256);
  if (len > m_pHeader->m_nKeyMax) return QS_BadArgument;
  return m_nKind == kTrie ? m_pTrie->DeleteKey(key, len) : m_pSeq->DeleteKey(key, len);
}

// Adds one record. Trie and sequence stores finish in EntryRegist; a user store gets the reading
// pass, then the notation pass, then the new count in the header. A failed notation pass undoes
// the reading pass, so a word is in both indexes or in none unless the undo fails as well.
QELStatus QDicControl::Registration(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen) {
  if (!key || !rec || keyLen <= 0 || keyLen > m_pHeader->m_nKeyMax || recLen <= 0 || rec[0] == 0 ||
      !IsRecord(rec, recLen))
    return QS_BadArgument;
  if (!Ready()) return QS_Failed;
  if (!Buffer()) return QS_NoMemory;
  if (m_nKind != kUser) return EntryRegist(key, keyLen, rec, recLen);

  QELStatus st = Settle(UserRegist(0, key, keyLen, rec, recLen), true, 0, key, keyLen, rec, recLen);
  if (st) return st;
  // A 2-byte boundary record has no notation and so no pair.
  if (recLen != 2) {
    uint8_t nkey[kKeyBuf];
    uint8_t *nrec = static_cast<uint8_t *>(QNewPtr(size_t(recLen) + kKeyBuf));
    // Both lengths go in as the room available and come back as the length in use.
    int nkeyLen = sizeof nkey, nrecLen = recLen + kKeyBuf;
    if (!nrec) {
      st = QS_NoMemory;
    } else if (NlpPair(key, keyLen, rec, recLen, nkey, &nkeyLen, nrec, &nrecLen)) {
      st = Settle(UserRegist(1, nkey, nkeyLen, nrec, nrecLen), true, 1, nkey, nkeyLen, nrec, nrecLen);
      if (st == QS_Duplicate) st = QS_Success;  // the pair is there already
    }
    QDeletePtr(nrec);
    if (st) {
      // Without its notation pair the word must not stay: take the reading pass back.
      QELStatus undo = Settle(UserElim(0, key, keyLen, rec, recLen), false, 0, key, keyLen, rec, recLen);
      if (undo) ZvLog(ZvLogError, kTag, "word left without notation pair (%d, undo %d)", st, undo);
      return st;
    }
  }
  // Counted once per word after both passes, not once per index.
  ++m_pHeader->m_nRegCount;
  return WriteHeader();
}

// Mirrors Registration: reading pass, notation pass, header. The reading pass saves the stored
// record, because putting back the caller's version could change its id or comments.
QELStatus QDicControl::Elimination(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen) {
  if (!key || !rec || keyLen <= 0 || keyLen > m_pHeader->m_nKeyMax || recLen <= 0 || rec[0] == 0 ||
      !IsRecord(rec, recLen))
    return QS_BadArgument;
  if (!Ready()) return QS_Failed;
  if (!Buffer()) return QS_NoMemory;
  if (m_nKind != kUser) return EntryElim(key, keyLen, rec, recLen);

  // The stored record may differ from the given one in id and comments; it is kept so that
  // a failed notation pass can put it back as it was.
  uint8_t *removed = static_cast<uint8_t *>(QNewPtr(kCtlDataMax));
  if (!removed) return QS_NoMemory;
  int removedLen = 0;
  QELStatus st = UserElim(0, key, keyLen, rec, recLen, removed, &removedLen);
  // removedLen is set once a match was found, so without it no removal had begun. Settling such an
  // early failure could find the record absent and report a success that never took place.
  if (st && removedLen) st = Settle(st, false, 0, key, keyLen, rec, recLen);
  if (st) {
    QDeletePtr(removed);
    return st;
  }
  if (recLen != 2) {
    uint8_t nkey[kKeyBuf];
    uint8_t *nrec = static_cast<uint8_t *>(QNewPtr(size_t(recLen) + kKeyBuf));
    int nkeyLen = sizeof nkey, nrecLen = recLen + kKeyBuf;
    if (!nrec) {
      st = QS_NoMemory;
    } else if (NlpPair(key, keyLen, rec, recLen, nkey, &nkeyLen, nrec, &nrecLen)) {
      // Here the record's absence counts as success, hence false.
      st = Settle(UserElim(1, nkey, nkeyLen, nrec, nrecLen), false, 1, nkey, nkeyLen, nrec, nrecLen);
      if (st == QS_NotFound) st = QS_Success;  // the pair is gone already
    }
    QDeletePtr(nrec);
    if (st) {
      // Put the word back so that both indexes still agree.
      QELStatus undo =
          Settle(UserRegist(0, key, keyLen, removed, removedLen), true, 0, key, keyLen, removed, removedLen);
      if (undo) ZvLog(ZvLogError, kTag, "word removed without its notation pair (%d, undo %d)", st, undo);
      QDeletePtr(removed);
      return st;
    }
  }
  QDeletePtr(removed);
  // The header is rewritten, but m_nRegCount keeps its value.
  return WriteHeader();
}

// Reads the key's whole entry, refuses an exact duplicate, appends the record and writes the entry
// back.
QELStatus QDicControl::EntryRegist(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen) {
  uint8_t *buf = m_pBuf;
  int len = kCtlDataMax;
  QELStatus st = m_nKind == kTrie ? m_pTrie->GetRecData(key, keyLen, buf, &len)
                                  : m_pSeq->GetRecData(key, keyLen, buf, &len);
  if (st == QS_NotFound)
    len = 0;
  else if (st)
    return st;
  bool dup = false;
  if (!EachRecord(buf, len, [&](size_t, size_t at, int rl) {
        // Length and every byte must agree; records that differ in a comment alone are two records
        // here, unlike in a user store.
        if (rl == recLen && std::memcmp(buf + at, rec, static_cast<size_t>(rl)) == 0) dup = true;
        return !dup;
      }))
    return QS_BadDictionary;
  if (dup) return QS_Duplicate;
  // An entry that would pass 0xFFFF bytes is refused before the store is touched: 65530 bytes
  // cannot take another record of 10.
  if ((st = ReBuildRecA(buf, kCtlDataMax, &len, rec, recLen))) return st;
  // The new entry replaces the old one in one store update: the old records stay findable
  // until it is written.
  return m_nKind == kTrie ? m_pTrie->InsertKey(key, keyLen, buf, len) : m_pSeq->InsertKey(key, keyLen, buf, len);
}

QELStatus QDicControl::EntryElim(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen) {
  uint8_t *buf = m_pBuf;
  int len = kCtlDataMax;
  QELStatus st = m_nKind == kTrie ? m_pTrie->GetRecData(key, keyLen, buf, &len)
                                  : m_pSeq->GetRecData(key, keyLen, buf, &len);
  if (st) return st;
  if (len == 0) return QS_NotFound;
  // pos is the offset of the length prefix and size covers prefix and record. In an entry with
  // records of 5 and 7 bytes and one-byte prefixes, the second has pos 6 and size 8, out of 14.
  int pos = -1, size = 0;
  if (!EachRecord(buf, len, [&](size_t head, size_t at, int rl) {
        if (rl == recLen && std::memcmp(buf + at, rec, static_cast<size_t>(rl)) == 0) {
          pos = static_cast<int>(head);
          size = static_cast<int>(at - head) + rl;
        }
        // Ends the walk at the first match, so one record is removed per call.
        return pos < 0;
      }))
    return QS_BadDictionary;
  if (pos < 0) return QS_NotFound;
  // The key's only record: the key goes too, and no empty entry is left behind.
  if (size == len)
    return m_nKind == kTrie ? m_pTrie->DeleteKey(key, keyLen) : m_pSeq->DeleteKey(key, keyLen);
  if ((st = ReBuildRecD(buf, &len, pos, size))) return st;
  return m_nKind == kTrie ? m_pTrie->InsertKey(key, keyLen, buf, len) : m_pSeq->InsertKey(key, keyLen, buf, len);
}

// Looks through all chunks of the key for the same word before it inserts, since a duplicate may
// sit in any of them. The buffer holds one chunk at a time.
QELStatus QDicControl::UserRegist(int index, const uint8_t *key, int keyLen, const uint8_t *rec, int recLen) {
  uint8_t *buf = m_pBuf;
  int count = 0;
  for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
    int len = kCtlDataMax;
    QELStatus st = m_pUser->GetRecData(index, chunk, key, keyLen, buf, &len);
    if (st == QS_NotFound) break;  // a new key (or no further chunk)
    if (st != QS_Success && st != QS_MoreData) return st;
    bool dup = false;
    if (!EachRecord(buf, len, [&](size_t, size_t at, int rl) {
          if (CmpUserRecord(buf + at, rl, rec, recLen)) dup = true;
          // Runs on over the chunks, because the limit is per key and not per chunk.
          ++count;
          return !dup;
        }))
      return QS_BadDictionary;
    if (dup) return QS_Duplicate;
    // A key with 254 records still takes one more; with 255 it is refused.
    if (count > kMaxRecs) return QS_TooManyRecords;
    // QS_Success marks the last chunk, QS_MoreData says that another follows.
    if (st == QS_Success) break;
  }
  // The store appends the record to the key's last chunk in one transaction.
  int len = 0;
  // Starts at length 0 and overwrites the chunk read last, so the store is handed the new record
  // alone.
  if (QELStatus st = ReBuildRecA(buf, kCtlDataMax, &len, rec, recLen)) return st;
  return m_pUser->InsertKey(index, key, keyLen, buf, len);
}

// Searches chunk by chunk and changes the one that holds the first match, leaving the others as
// they are. When asked, it hands back a copy of the stored record; the caller's buffer must hold
// kCtlDataMax bytes.
QELStatus QDicControl::UserElim(int index, const uint8_t *key, int keyLen, const uint8_t *rec, int recLen,
                                uint8_t *removed, int *removedLen) {
  uint8_t *buf = m_pBuf;
  for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
    int len = kCtlDataMax;
    QELStatus st = m_pUser->GetRecData(index, chunk, key, keyLen, buf, &len);
    // QS_NotFound leaves here too, for a key that is not in the index.
    if (st != QS_Success && st != QS_MoreData) return st;
    int pos = -1, size = 0, found = 0, foundLen = 0;
    if (!EachRecord(buf, len, [&](size_t head, size_t at, int rl) {
          if (CmpUserRecord(buf + at, rl, rec, recLen)) {
            pos = static_cast<int>(head);
            size = static_cast<int>(at - head) + rl;
            found = static_cast<int>(at);
            foundLen = rl;
          }
          return pos < 0;
        }))
      return QS_BadDictionary;
    if (pos >= 0) {
      if (removed && removedLen) {
        *removedLen = foundLen;
        // Copied before the change, since ReBuildRecD shifts the buffer and a later UserHas fills
        // it anew.
        std::memcpy(removed, buf + found, static_cast<size_t>(foundLen));
      }
      // The chunk held nothing else, so it is dropped whole.
      if (size == len) return m_pUser->DeleteKeyB(index, chunk, key, keyLen, 1);
      if ((st = ReBuildRecD(buf, &len, pos, size))) return st;
      return m_pUser->ReplaceKeyB(index, chunk, key, keyLen, buf, len);
    }
    if (st != QS_MoreData) return QS_NotFound;
  }
  // Reached when the store goes on claiming further chunks up to the limit.
  return QS_BadDictionary;
}

// Answers 1 for present, 0 for absent and -1 when the store cannot be read. It overwrites m_pBuf,
// so rec must not point into it.
int QDicControl::UserHas(int index, const uint8_t *key, int keyLen, const uint8_t *rec, int recLen) {
  uint8_t *buf = m_pBuf;
  for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
    int len = kCtlDataMax;
    QELStatus st = m_pUser->GetRecData(index, chunk, key, keyLen, buf, &len);
    if (st == QS_NotFound) return 0;
    if (st != QS_Success && st != QS_MoreData) return -1;
    bool found = false;
    if (!EachRecord(buf, len, [&](size_t, size_t at, int rl) {
          found = CmpUserRecord(buf + at, rl, rec, recLen) != 0;
          return !found;
        }))
      return -1;
    if (found) return 1;
    if (st == QS_Success) return 0;
  }
  return -1;
}

// Decides an unclear failure by looking at the store. After a registration that ended in
// QS_WriteError, a record that is there turns the answer into success; a missing one keeps the
// error.
QELStatus QDicControl::Settle(QELStatus st, bool present, int index, const uint8_t *key, int keyLen,
                              const uint8_t *rec, int recLen) {
  if (!MayHaveCommitted(st)) return st;
  const int has = UserHas(index, key, keyLen, rec, recLen);
  // An unreadable store gives -1, which equals neither wish, so the first failure stands.
  return has == (present ? 1 : 0) ? QS_Success : st;
}

// Derives key and record for the notation index. False is no error for the callers: the word is
// then kept or removed in the reading index alone. The key limit is the smaller one of header and
// store.
bool QDicControl::NlpPair(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen, uint8_t *nkey,
                          int *nkeyLen, uint8_t *nrec, int *nrecLen) const {
  // The same pair the user-dictionary builder makes; a notation without a form in the
  // notation key code has no pair there either.
  const int max = Limit(m_pHeader->m_nNlpKeyMax, m_pUser->GetKeyMax(1));
  QELStatus st = SeqReversData(key, keyLen, rec, recLen, m_pHeader->m_nNlpKeyCode, max, nkey, nkeyLen, nrec,
                               nrecLen);
  if (st) ZvLog(ZvLogDebug, kTag, "record without a notation key (%d)", st);
  return st == QS_Success;
}

// Rewrites the whole header image at the start of the file in place. Updates of a user store end
// with it, after both index passes.
QELStatus QDicControl::WriteHeader() {
  uint8_t image[QDIC_HEADER_SIZE];
  m_pHeader->GetHeader(image);
  QELStatus st = m_pStream->SetFilePos(0);
  if (st == QS_Success) st = m_pStream->Write(image, QDIC_HEADER_SIZE);
  return st;
}

// ---- record helpers

QELStatus QDicControl::ReBuildRecA(uint8_t *entry, int cap, int *length, const uint8_t *rec, int recLen) {
  // Appends at *length, which must be the end of valid entry data or 0 for a new entry. On failure
  // neither the data nor the length changes.
  if (!entry || !length || !rec || recLen <= 0 || recLen > kCtlDataMax) return QS_BadArgument;
  const int at = *length;
  // Counts the length prefix as well, and is tested before anything is written.
  if (at < 0 || at + SeqV16Size(recLen) + recLen > cap) return QS_BufferTooSmall;
  int n = SetV16(entry + at, static_cast<uint16_t>(recLen));
  std::memcpy(entry + at + n, rec, static_cast<size_t>(recLen));
  *length = at + n + recLen;
  return QS_Success;
}

QELStatus QDicControl::ReBuildRecD(uint8_t *entry, int *length, int pos, int n) {
  // Written as a subtraction, so that a large pos and n cannot overflow in a sum. Removing pos 6,
  // n 8 from 14 bytes moves nothing and leaves 6.
  if (!entry || !length || pos < 0 || n < 0 || pos > *length || n > *length - pos) return QS_BadArgument;
  // Source and destination can overlap, which rules out memcpy.
  std::memmove(entry + pos, entry + pos + n, static_cast<size_t>(*length - pos - n));
  *length -= n;
  return QS_Success;
}

// Answers 1 for equal records, the reverse of memcmp; null never matches.
int QDicControl::CmpRecord(const uint8_t *a, int alen, const uint8_t *b, int blen) {
  return a && b && alen == blen && alen >= 0 && std::memcmp(a, b, static_cast<size_t>(alen)) == 0;
}

// Decides whether two records are the same word to a user store: equal notation and equal bytes up
// to the comments, with the id ignored. Both the duplicate test and the removal rely on it, so a
// looser or stricter rule changes both.
int QDicControl::CmpUserRecord(const uint8_t *a, int alen, const uint8_t *b, int blen) {
  if (!a || !b || alen <= 0 || blen <= 0) return 0;
  // Boundary records have no notation to parse and must match byte for byte.
  if (alen == 2 || blen == 2) return CmpRecord(a, alen, b, blen);
  QByteReader ra(a, static_cast<size_t>(alen)), rb(b, static_cast<size_t>(blen));
  uint16_t na, nb;
  size_t ia, ib;
  if (!ra.GetV16(0, &na, &ia) || !rb.GetV16(0, &nb, &ib) || na != nb || !ra.Has(ia, na) || !rb.Has(ib, nb) ||
      std::memcmp(a + ia, b + ib, na) != 0)
    return 0;
  // Past the notation and the 3-byte id, up to the shorter end or the first comment tag.
  size_t i = ia + na + 3, j = ib + nb + 3;
  // Running out of bytes counts as a match: with 12 against 12 34 behind the id, the loop ends
  // after the first pair and the records are equal.
  for (; i < size_t(alen) && j < size_t(blen); ++i, ++j) {
    // The high bit is masked off, so the tag is recognised with or without it, and in either
    // record.
    if ((a[i] & 0x7F) == QREC_TAG_COMMENT || (b[j] & 0x7F) == QREC_TAG_COMMENT) break;
    if (a[i] != b[j]) return 0;
  }
  return 1;
}

// ---- fixed areas and the user-store walk

uint32_t QDicControl::GetDataTblSize(int area) const {
  // 0 stands for a missing table, an area number out of range and an empty area alike.
  if (!m_pFixTbl || area < 0 || area >= int(QDIC_FIXAREA_COUNT)) return 0;
  return m_pFixTbl->m_aSize[area];
}

QELStatus QDicControl::GetDataTbl(int area, void *buffer, uint32_t length) {
  if (!m_pFixTbl) return QS_Failed;
  if (area < 0 || area >= int(QDIC_FIXAREA_COUNT) || !buffer || !length) return QS_BadArgument;
  const uint32_t size = m_pFixTbl->m_aSize[area];
  if (size == 0) return QS_BadArgument;
  // An area is read whole or not at all; GetDataTblSize tells the room needed.
  if (length < size) return QS_BufferTooSmall;
  // Offsets in the table count from the fixed start. The sum is made in 64 bits because two 32-bit
  // values could wrap to a wrong position.
  const uint64_t pos = uint64_t(m_pHeader->m_nFixStart) + m_pFixTbl->m_aOffset[area];
  if (pos > UINT32_MAX) return QS_SeekError;
  QELStatus st = m_pStream->SetFilePos(static_cast<uint32_t>(pos));
  // Reads the area's size, so the rest of a larger buffer stays as it was.
  if (st == QS_Success) st = m_pStream->Read(buffer, size);
  return st;
}

QELStatus QDicControl::CheckIndex() {
  // Like the queries that follow, this works on a user store alone; another kind is answered as
  // not ready.
  if (m_nKind != kUser || !Ready()) return QS_NotReady;
  return m_pUser->CheckIndex();
}

int QDicControl::GetBlockCnt() const {
  if (m_nKind != kUser || !Ready()) return 0;
  return m_pUser->GetBlockCnt();
}

int QDicControl::GetWordCnt(int block) const {
  if (m_nKind != kUser || !Ready()) return 0;
  return m_pUser->GetWordCnt(block);
}

// The caller owns the list. Null covers a wrong store kind, lack of memory and a position the
// store refuses; m_nStatus does not tell them apart.
QRecList *QDicControl::GetWordData(int block, int position) {
  if (m_nKind != kUser || !Ready()) return nullptr;
  QRecList *list = new (std::nothrow) QRecList;
  if (!list) return nullptr;
  if (m_pUser->GetWordData(block, position, list) == QS_Success) return list;
  delete list;
  return nullptr;
}

QELStatus QDicControl::WalkUserKeys(const uint8_t *after, int len, QRecList *list, KeyVisitor f, void *context) {
  if (m_nKind != kUser) return QS_NotUserDictionary;
  if (!Ready()) return QS_NotReady;
  if (!list || !f) return QS_BadArgument;
  // Held over the whole walk, the visitor's calls included.
  const auto scope = SearchScope();
  if (scope && !scope->Ok()) return QS_NoMemory;
  // Wraps the plain function and its context in the callable the store expects; what f returns is
  // passed to the store unchanged.
  return m_pUser->WalkKeys(after, len, list, [&](QRecList &l, const uint8_t *key, int n) { return f(context, l, key, n); });
}

QELStatus QDicControl::DeleteGarbageBlks() {
  // The same answer is given for another store kind and for a user store whose own status is bad.
  if (m_nKind != kUser || !Ready()) return QS_NotReady;
  return m_pUser->DeleteGarbageBlks();
}
