// Dictionary objects: see qeldict.h.
#include "qeldict.h"

#include <cstring>
#include <new>

#include "ZvLog.h"
#include "qelcode.h"
#include "qeldicctl.h"
#include "qeldiccreate.h"
#include "qelfile.h"
#include "qellrn.h"
#include "qelrec.h"
#include "qelsavefile.h"
#include "qelstr.h"
#include "qelwordtray.h"

namespace {

// Finds dictionary files in a folder, opens or builds a dictionary, and passes record and search
// calls to the object that does the work. A folder scan turns recognised headers into an owned
// chain of identities; an identity or a plain path then opens a dictionary. An opened dictionary
// works through a stream, a header and a control object, one being built through a header and a
// create object, and methods choose their way by which pointer is set. Holds let block-store
// searches run in parallel while one thread makes changes. The user dictionary adds learning and
// word counters, the main dictionary a key rewrite.
const char kTag[] = "QEL.dic";

constexpr uint32_t kIdWrap = 0xFFFFF;  // registration counter at which the word ids repeat

// Counts at most max + 1 characters, so a result above max means the text is too long and the scan
// stops there. With max 4, "abcd" gives 4 and "abcdefgh" gives 5.
size_t TextLen(const char *text, size_t max) {
  size_t n = 0;
  while (n <= max && text[n]) ++n;
  return n;
}

// Needs room for len characters and the NUL; a buffer one byte short is refused whole, so a caller
// does not get a cut-off text.
QELStatus CopyOut(const char *text, int len, char *buffer, int size) {
  if (!buffer || size <= 0 || size < len + 1) return QS_BadArgument;
  std::memcpy(buffer, text, static_cast<size_t>(len));
  buffer[len] = 0;
  return QS_Success;
}

// A number property into a buffer of size bytes (u16 needs 2, u32 needs 4).
QELStatus PutNumber(void *buffer, int size, uint32_t value, int width) {
  // A larger buffer is accepted and only width bytes are written. GetProperty has zeroed the rest,
  // so a 2-byte number read back from a 4-byte buffer has the same value on the little-endian
  // platforms this code runs on.
  if (size < width) return QS_BufferTooSmall;
  if (width == 2) {
    uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(buffer, &v, 2);
  } else {
    std::memcpy(buffer, &value, 4);
  }
  return QS_Success;
}

// A number of length bytes (1 to 4) given in host order.
uint32_t GetNumber(const void *value, int length) {
  switch (length) {
    case 1: return *static_cast<const uint8_t *>(value);
    case 2: {
      uint16_t v;
      std::memcpy(&v, value, 2);
      return v;
    }
    default: {
      // Starting from zero matters for length 3: three bytes are copied and the top one stays 0.
      // Callers check the length first, because more than 4 would write past v.
      uint32_t v = 0;
      std::memcpy(&v, value, static_cast<size_t>(length));
      return v;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- QDictId

QDictId::QDictId(const char *name, const char *path, QDicType type) : m_nType(type) {
  // The status stays QS_NotReady on every early return, so a refused name, path or type leaves an
  // object that QDictionary and MakeDictID both reject. A null name counts as an empty one, while
  // an empty path is refused.
  m_nStatus = QS_NotReady;
  if (!name) name = "";
  const size_t n = TextLen(name, QDICT_NAMEMAX);
  if (n > QDICT_NAMEMAX || type == QDT_None || !path) return;
  const size_t p = TextLen(path, QDICT_PATHMAX);
  if (p == 0 || p > QDICT_PATHMAX) return;
  std::memcpy(m_szName, name, n);
  m_nNameLen = static_cast<int>(n);
  std::memcpy(m_szPath, path, p);
  m_nPathLen = static_cast<int>(p);
  m_nStatus = QS_Success;
}

QDictId::~QDictId() {
  // The chain is deleted link by link, not by recursion.
  QDictId *next = TakeNext();
  // Each link loses its own next pointer before it is deleted, so its destructor finds nothing to
  // follow and the stack depth stays the same however long the chain is.
  while (next) {
    QDictId *after = next->TakeNext();
    delete next;
    next = after;
  }
}

// Hands the rest of the chain to the caller, who must delete it or link it elsewhere; this object
// no longer refers to it.
QDictId *QDictId::TakeNext() {
  QDictId *next = m_pNext;
  m_pNext = nullptr;
  return next;
}

QELStatus QDictId::SetName(const char *name) {
  if (!name) name = "";
  const size_t n = TextLen(name, QDICT_NAMEMAX);
  // The length is checked before the field is cleared, so a name that is too long leaves the old
  // one in place.
  if (n > QDICT_NAMEMAX) return QS_BufferTooSmall;
  std::memset(m_szName, 0, sizeof m_szName);
  std::memcpy(m_szName, name, n);
  m_nNameLen = static_cast<int>(n);
  return QS_Success;
}

QELStatus QDictId::SetFileName(const char *path) {
  if (!path) return QS_BadArgument;
  const size_t p = TextLen(path, QDICT_PATHMAX);
  if (p == 0 || p > QDICT_PATHMAX) return QS_BadArgument;
  std::memset(m_szPath, 0, sizeof m_szPath);
  std::memcpy(m_szPath, path, p);
  m_nPathLen = static_cast<int>(p);
  return QS_Success;
}

QELStatus QDictId::GetName(char *buffer, int size) const { return CopyOut(m_szName, m_nNameLen, buffer, size); }
QELStatus QDictId::GetFileName(char *buffer, int size) const {
  return CopyOut(m_szPath, m_nPathLen, buffer, size);
}

QELStatus QDictId::SetNext(QDictId *next) {
  if (!next) return QS_BadArgument;
  // Takes ownership of next. The link held before is deleted together with the whole chain behind
  // it, so a link to be kept has to be taken off with TakeNext first.
  delete TakeNext();
  m_pNext = next;
  return QS_Success;
}

// ---------------------------------------------------------------- QDictList

QDictList::QDictList(const char *folder) {
  // Stays QS_NotReady for a null folder, for a folder without files and for one in which no file
  // is a dictionary.
  m_nStatus = QS_NotReady;
  if (!folder) return;
  char name[QDICT_PATHMAX] = {};
  QELFindHandle find = QELFindFirstFileA(folder, name, sizeof name);
  if (!find) return;
  QDictId *last = nullptr;
  do {
    char path[QDICT_PATHMAX];
    const char *file = name;
    // A name that is already absolute is used as it is. If the joined path cannot be made, the
    // bare name is tried instead of ending the scan.
    if (name[0] != '/' && QELMakePathA(folder, name, path, sizeof path) == QS_Success) file = path;
    // Files that are not dictionaries give null and are passed over. Keeping the last link appends
    // in constant time and leaves the chain in the order the search found the files.
    if (QDictId *id = MakeDictID(file)) {
      if (last)
        last->SetNext(id);
      else
        m_pFirst = id;
      last = id;
      ++m_nCount;
    }
  } while (QELFindNextFileA(find, name, sizeof name) == QS_Success);
  QELFindClose(find);
  if (m_nCount) m_nStatus = QS_Success;
}

// Deleting the first link frees the whole chain, so identities returned by GetDictId must not be
// used after the list is gone.
QDictList::~QDictList() { delete m_pFirst; }

// Reads the header, closes the file at once and builds the identity from the bytes, so no file
// stays open for a listed dictionary. The caller owns the result; null covers an unreadable file,
// one shorter than 256 bytes and an unknown magic.
QDictId *QDictList::MakeDictID(const char *path) {
  if (!path || !*path) return nullptr;
  FILE *file = QELOpenFileA(path, QFileRead);
  if (!file) return nullptr;
  // The whole header: older magics are told apart by the version text at 112.
  uint8_t image[QDIC_HEADER_SIZE] = {};
  uint32_t got = 0;
  QELStatus st = QELReadFile2(file, image, sizeof image, &got);
  QELCloseFile(file);
  if (st || got < sizeof image) return nullptr;
  const QDicType type = QDicCheckImage(image, got);
  if (type == QDT_None) return nullptr;
  // The name field in the file may be filled to its last byte without a NUL; the extra zeroed byte
  // ends the string in that case.
  char name[QDICT_NAMEMAX + 1] = {};
  std::memcpy(name, image + 16, QDICT_NAMEMAX);
  QDictId *id = new (std::nothrow) QDictId(name, path, type);
  if (!id || id->GetStatus()) {
    delete id;
    return nullptr;
  }
  // The four identity bytes at 136 decide whether QDictionary will try to open the file for
  // writing. For example, a first byte of 1 gives mode 2, read-write.
  id->SetAcMode(QELDicAcMode(image + 136));
  return id;
}

// Numbers start at 1, and the list is walked from its head for each call. A found entry does not
// reset the status, so test the returned pointer rather than the status.
QDictId *QDictList::GetDictId(int n) {
  if (m_nCount == 0) {
    m_nStatus = QS_Failed;
    return nullptr;
  }
  if (n <= 0 || n > m_nCount) {
    m_nStatus = QS_BadArgument;
    return nullptr;
  }
  QDictId *id = m_pFirst;
  for (int i = 1; i < n && id; ++i) id = id->GetNext();
  return id;
}

// ---------------------------------------------------------------- QDictionary

namespace {
void InitReaders(pthread_rwlock_t *lock) {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  // This glibc kind lets a waiting writer go ahead of new readers, so a steady stream of searches
  // cannot keep a change out. The price is that a thread must not take the read side twice: with a
  // writer waiting in between, it would block itself. Hold therefore checks for a hold of its own
  // thread first.
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(lock, &attr);
  pthread_rwlockattr_destroy(&attr);
}
}  // namespace

// Takes kind and access mode from the identity without reading the file; Open compares the kind
// with the header on disk again, so a file replaced since the scan by another kind is refused.
QDictionary::QDictionary(const QDictId *identity) {
  InitReaders(&m_Readers);
  m_nStatus = QS_NotReady;
  if (!identity || identity->GetStatus()) return;
  const char *path = identity->GetPath();
  if (TextLen(path, QDICT_PATHMAX) >= QDICT_PATHMAX) return;
  m_nType = identity->GetType();
  m_nAcMode = identity->GetAcMode();
  Open(path);
}

QDictionary::QDictionary(const char *path) {
  InitReaders(&m_Readers);
  m_nStatus = QS_NotReady;
  if (!path || !*path) return;
  FILE *file = QELOpenFileA(path, QFileRead);
  if (!file) return;
  // The header is read here once ahead of Open, because Open needs the access mode to choose how
  // to open the stream and the kind to compare with.
  uint8_t image[QDIC_HEADER_SIZE];
  uint32_t got = 0;
  QELStatus st = QELReadFile2(file, image, sizeof image, &got);
  QELCloseFile(file);
  if (st || got < sizeof image) return;
  m_nType = QDicCheckImage(image, got);
  if (m_nType == QDT_None) return;
  m_nAcMode = QELDicAcMode(image + 136);
  Open(path);
}

// Starts a build: no stream and no control object are made, which is how the other methods tell a
// build from an opened dictionary. The create object works on this same header, so properties set
// during the build reach it.
QDictionary::QDictionary(const char *path, QDicType type) {
  InitReaders(&m_Readers);
  m_nStatus = QS_NotReady;
  m_nType = type;
  m_nAcMode = 2;
  m_pHeader = new (std::nothrow) QDicHeader;
  if (!m_pHeader) return;
  m_pCreate = new (std::nothrow) QDicCreate(path, type, m_pHeader);
  if (m_pCreate && m_pCreate->GetStatus() == QS_Success) m_nStatus = QS_Success;
}

// Sets QS_Success only at the very end. On an earlier return, the stream and header made so far
// stay with the object until the destructor, which is why methods test the pointers they need.
void QDictionary::Open(const char *path) {
  m_pStream = new (std::nothrow) QFStream;
  if (!m_pStream) return;
  if (m_pStream->Open(path, m_nAcMode == 2 ? QFileUpdate : QFileRead) != QS_Success) {
    // A file that cannot be opened for writing is tried again for reading, and the mode drops to 1
    // so that the dictionary is treated as read-only from here on. A file already in mode 1 gets
    // no second try.
    if (m_nAcMode != 2 || m_pStream->Open(path, QFileRead) != QS_Success) return;
    m_nAcMode = 1;
  }
  // Opened for writing: what crashed builds and saves left beside the file goes.
  if (m_nAcMode == 2) QSaveCleanLeftovers(path);
  m_pHeader = new (std::nothrow) QDicHeader;
  if (!m_pHeader) return;
  uint8_t image[QDIC_HEADER_SIZE];
  if (m_pStream->SetFilePos(0) || m_pStream->Read(image, sizeof image)) return;
  m_pHeader->SetHeader(image);
  if (QDicCheckImage(image, sizeof image) != m_nType) {
    ZvLog(ZvLogWarning, kTag, "%s: not the kind of dictionary expected", path);
    return;
  }
  // The areas must lie in the file before any store reads them.
  if (QELStatus st = m_pHeader->CheckFrame(m_pStream->GetFileSize())) {
    ZvLog(ZvLogWarning, kTag, "%s: damaged dictionary frame (%d)", path, st);
    return;
  }
  m_pControl = new (std::nothrow) QDicControl(m_pStream, m_pHeader, m_nType);
  if (m_pControl && m_pControl->GetStatus() == QS_Success)
    m_nStatus = QS_Success;
  else
    ZvLog(ZvLogWarning, kTag, "%s: dictionary body cannot be opened", path);
}

QDictionary::~QDictionary() {
  // The control object goes first because it works on the stream and the header. A build is
  // finished before its create object is deleted, and the header that object uses is freed after
  // it.
  delete m_pControl;
  if (m_pCreate) {
    // The result is dropped here. A caller that must know whether the build succeeded calls Finish
    // itself before destroying the dictionary.
    Finish();
    delete m_pCreate;
  }
  delete m_pStream;
  delete m_pHeader;
  QDeletePtr(m_pLoad);
  pthread_rwlock_destroy(&m_Readers);
}

// Ends the build once and remembers the result: a second call, or the destructor after an explicit
// call, gets the stored status and does not run Eof again.
QELStatus QDictionary::Finish() {
  if (!m_pCreate) return QS_NotSupported;
  if (!m_bFinished) {
    m_nFinish = m_pCreate->Eof();
    m_bFinished = true;
  }
  return m_nFinish;
}

// A search in a trie store gets an empty hold and takes no lock. Other searches ask for the shared
// side, and anything that is not a search asks to be alone, for trie stores as well.
QDictionary::Hold QDictionary::Guard(bool search) {
  if (search && m_pControl && m_pControl->GetStoreKind() == QDicControl::kTrie) return Hold(nullptr, Access::kSearch);
  return Hold(this, search ? Access::kSearch : Access::kAlone);
}

QDictionary::Hold::Hold(QDictionary *dic, Access access) : m_pDic(dic) {
  if (!dic) return;
  if (access == Access::kSearch) {
    // A thread that holds the dictionary's lock searches under that hold.
    if (dic->m_Holder.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
    pthread_rwlock_rdlock(&dic->m_Readers);
    // Sharing is allowed while the stream is open or there is none. After TempClose the search
    // gives up the read side and goes on as an exclusive hold, so it does not meet other threads
    // on a closed stream.
    if (!dic->m_pStream || dic->m_pStream->IsOpen()) {
      m_bShared = true;
      return;
    }
    pthread_rwlock_unlock(&dic->m_Readers);
    access = Access::kAlone;
  }
  // A thread working back to back lets go between its calls only briefly: a waiter that
  // slept would mostly find the lock taken again, so it watches for a while first.
  bool locked = false;
  // Tries the lock up to 4000 times with a pause between tries, then sleeps in lock(). The lock
  // must let its owner in again, because LearnKugiri holds it while it calls FindRecords,
  // DeleteRecord and AddRecord.
  for (int i = 0; i < 4000 && !(locked = dic->m_Lock.try_lock()); ++i) __builtin_ia32_pause();
  if (!locked) dic->m_Lock.lock();
  m_bLock = true;
  // Only the outermost hold of a thread takes m_Readers; nested ones just raise the depth. The
  // depth and m_bWriter are plain fields that m_Lock protects, so they are touched after it is
  // taken.
  if (dic->m_nHoldDepth++ == 0) {
    dic->m_Holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Learning shares m_Readers with the searches, so both can go on together, while m_Lock keeps
    // other changes and other learning out. With the stream closed it takes the write side like
    // any change.
    if (access == Access::kLearning) {
      pthread_rwlock_rdlock(&dic->m_Readers);
      if (!dic->m_pStream || dic->m_pStream->IsOpen()) return;
      pthread_rwlock_unlock(&dic->m_Readers);
    }
    pthread_rwlock_wrlock(&dic->m_Readers);
    dic->m_bWriter = true;
    return;
  }
  // The read side cannot be turned into the write side in place, so it is released and taken anew.
  // Searches may slip in between, but no other change can, since m_Lock stays held. For example, a
  // learning hold at depth 1 that makes a change goes to depth 2, and m_bUpgraded marks the inner
  // hold.
  if (access == Access::kAlone && !dic->m_bWriter) {
    // Inside a learning hold of this thread: the searches under way end first.
    pthread_rwlock_unlock(&dic->m_Readers);
    pthread_rwlock_wrlock(&dic->m_Readers);
    dic->m_bWriter = m_bUpgraded = true;
  }
}

// Undoes just what this hold took: a shared search releases m_Readers, an exclusive or learning
// hold goes through the depth, and a hold that took nothing does nothing.
QDictionary::Hold::~Hold() {
  if (m_bShared) pthread_rwlock_unlock(&m_pDic->m_Readers);
  if (!m_bLock) return;
  // The inner hold goes back to the read side, because the learning hold around it took that side
  // and will release it at depth 0.
  if (m_bUpgraded) {
    pthread_rwlock_unlock(&m_pDic->m_Readers);
    pthread_rwlock_rdlock(&m_pDic->m_Readers);
    m_pDic->m_bWriter = false;
  }
  // Holder and m_bWriter are reset before m_Lock is released, so the next owner starts with depth
  // 0 and no leftover writer mark.
  if (--m_pDic->m_nHoldDepth == 0) {
    m_pDic->m_Holder.store(std::thread::id(), std::memory_order_relaxed);
    m_pDic->m_bWriter = false;
    pthread_rwlock_unlock(&m_pDic->m_Readers);
  }
  m_pDic->m_Lock.unlock();
}

QELStatus QDictionary::TempClose() {
  // Being alone means no search is reading when the stream closes. Later searches see it closed
  // and take the exclusive way in Hold.
  auto guard = Guard();
  return m_pStream ? m_pStream->TempClose() : QS_Success;
}

QELStatus QDictionary::SetSyncDeferred(bool deferred) {
  auto guard = Guard();
  if (!m_pStream || m_pCreate) return QS_Failed;
  return m_pStream->SetSyncDeferred(deferred);
}

int QDictionary::IsMatch(const QDictId *identity) const {
  if (!identity) return 0;
  // One byte longer than the longest path an identity accepts, since GetFileName also needs room
  // for the NUL.
  char path[QDICT_PATHMAX + 1];
  if (identity->GetFileName(path, sizeof path) != QS_Success) return 0;
  return IsMatch(path);
}

int QDictionary::IsMatch(const char *path) const { return m_pStream && path ? m_pStream->CmpPath(path) : 0; }

// Returns a buffer that the dictionary owns. It stays valid until the next Load with a known kind,
// or until the dictionary is destroyed; callers copy what they need longer and do not free it.
const uint8_t *QDictionary::Load(int kind, uint32_t offset, uint32_t size) {
  auto guard = Guard();
  if (!m_pStream || !m_pHeader) {
    m_nStatus = QS_NoDictionary;
    return nullptr;
  }
  if (!m_pControl) {
    m_nStatus = QS_Failed;
    return nullptr;
  }
  // Sums are made in 64 bits so that a large offset cannot wrap back into the file: start 0x2000
  // plus offset 0xFFFFFFFF gives 0x100001FFF, which fails the size test below. Past that test the
  // position fits in 32 bits again.
  uint64_t pos;
  switch (kind) {
    case 0: pos = offset; break;
    case 1:
      // Kind 1 ignores the caller's offset and size and takes everything from the file start up to
      // the fixed start.
      pos = 0;
      size = m_pHeader->m_nFixStart;
      break;
    case 2: pos = uint64_t(m_pHeader->m_nFixStart) + offset; break;
    case 3: pos = uint64_t(m_pHeader->m_nIndexStart) + offset; break;
    case 4: pos = uint64_t(m_pHeader->m_nBodyStart) + offset; break;
    default: m_nStatus = QS_BadMode; return nullptr;
  }
  QDeletePtr(m_pLoad);
  m_pLoad = nullptr;
  if (pos + size > m_pStream->GetFileSize()) {
    m_nStatus = QS_EndOfFile;
    return nullptr;
  }
  uint8_t *buf = static_cast<uint8_t *>(QNewPtr(size));
  if (!buf) {
    m_nStatus = QS_NoMemory;
    return nullptr;
  }
  QELStatus st = m_pStream->SetFilePos(static_cast<uint32_t>(pos));
  if (st == QS_Success && size) st = m_pStream->Read(buf, size);
  m_nStatus = static_cast<uint32_t>(st);
  if (st) {
    QDeletePtr(buf);
    return nullptr;
  }
  m_pLoad = buf;
  return m_pLoad;
}

namespace {
// File span of a lock request: kind 0 absolute, 1 the header and fixed-area table, 2 from the
// fixed areas, 3 from the index, 4 from the body.
bool LockSpan(const QDicHeader &h, int kind, uint32_t offset, uint64_t &pos, uint32_t &length) {
  switch (kind) {
    case 0: pos = offset; return true;
    case 1:
      // Replaces the caller's length; the other kinds leave it alone. Lock and Unlock both come
      // through here, so equal arguments name the same span as long as the header starts have not
      // changed.
      pos = 0;
      length = h.m_nFixStart;
      return true;
    case 2: pos = uint64_t(h.m_nFixStart) + offset; return true;
    case 3: pos = uint64_t(h.m_nIndexStart) + offset; return true;
    case 4: pos = uint64_t(h.m_nBodyStart) + offset; return true;
    default: return false;
  }
}
}  // namespace

QELStatus QDictionary::Lock(int kind, uint32_t offset, uint32_t length) {
  auto guard = Guard();
  if (!m_pStream || !m_pHeader) return QS_NoDictionary;
  if (!m_pControl) return QS_Failed;
  uint64_t pos;
  if (!LockSpan(*m_pHeader, kind, offset, pos, length)) return QS_BadMode;
  return m_pStream->Lock(static_cast<int32_t>(pos), length);
}

QELStatus QDictionary::Unlock(int kind, uint32_t offset, uint32_t length) {
  auto guard = Guard();
  if (!m_pStream || !m_pHeader) return QS_NoDictionary;
  if (!m_pControl) return QS_Failed;
  uint64_t pos;
  if (!LockSpan(*m_pHeader, kind, offset, pos, length)) return QS_BadMode;
  return m_pStream->Unlock(static_cast<int32_t>(pos), length);
}

uint32_t QDictionary::GetFixDataSize(int area) {
  auto guard = Guard();
  if (!m_pStream || !m_pControl) {
    m_nStatus = QS_NoDictionary;
    return 0;
  }
  return m_pControl->GetDataTblSize(area);
}

QELStatus QDictionary::GetFixData(int area, void *buffer, uint32_t size) {
  auto guard = Guard();
  if (!m_pStream || !m_pControl) return QS_NoDictionary;
  return m_pControl->GetDataTbl(area, buffer, size);
}

namespace {
// The size of the area [from, to): 0 when the header puts its end before its start (a
// damaged or foreign header), never a wrapped size.
uint32_t AreaSize(uint32_t from, uint32_t to) { return to > from ? to - from : 0; }
}  // namespace

uint32_t QDictionary::GetIndexDataSize() {
  auto guard = Guard();
  if (!m_pHeader || m_pCreate) {
    m_nStatus = QS_NoDictionary;
    return 0;
  }
  return AreaSize(m_pHeader->m_nIndexStart, m_pHeader->m_nBodyStart);
}

QELStatus QDictionary::GetIndexData(void *buffer, uint32_t size) {
  auto guard = Guard();
  if (!m_pStream || !m_pHeader) return QS_NoDictionary;
  if (!buffer || !size) return QS_BadArgument;
  // The buffer may be larger than the area, and the bytes after the area are left as they were. An
  // empty area succeeds without a read.
  const uint32_t n = AreaSize(m_pHeader->m_nIndexStart, m_pHeader->m_nBodyStart);
  if (size < n) return QS_BufferTooSmall;
  // Positioning and reading are two steps on one shared file position, so the hold must cover
  // both; another thread's access in between would make this read the wrong bytes.
  QELStatus st = m_pStream->SetFilePos(m_pHeader->m_nIndexStart);
  if (st == QS_Success && n) st = m_pStream->Read(buffer, n);
  return st;
}

QELStatus QDictionary::AddFixData(int area, const char *path) {
  // Just the concept and grade tables can be given this way, and only while a main dictionary is
  // being built; an opened one gets QS_Failed.
  if (!path || !*path || (area != QDIC_AREA_GAINEN && area != QDIC_AREA_GAKUNEN)) return QS_BadArgument;
  if (ReadOnly()) return QS_ReadOnly;
  if (m_nType != QDT_Main || !m_pCreate) return QS_Failed;
  return area == QDIC_AREA_GAINEN ? m_pCreate->SetGaiTbl(path) : m_pCreate->SetGakuTbl(path);
}

// ---- properties

QELStatus QDictionary::GetProperty(int id, void *buffer, int size) {
  if (!buffer || size <= 0) return QS_BadArgument;
  if (!m_pHeader) return QS_NotReady;
  // Clears the whole buffer before anything is looked up, so a failed call also wipes what the
  // caller had in it.
  std::memset(buffer, 0, static_cast<size_t>(size));
  const QDicHeader &h = *m_pHeader;
  // Copies the full field with its padding. A 48-byte name fills its field and has no NUL; a
  // caller that passes 49 bytes gets one from the clearing above.
  auto text = [&](const char *field, int width) -> QELStatus {
    if (size < width) return QS_BufferTooSmall;
    std::memcpy(buffer, field, static_cast<size_t>(width));
    return QS_Success;
  };
  switch (id) {
    case QDP_Type:
      // The buffer size selects the form: exactly 2 bytes gets the kind as a number, otherwise the
      // 16-byte magic text is returned and anything under 16 is too small.
      if (size == 2) return PutNumber(buffer, size, h.GetType(), 2);
      return text(h.m_szType, QDIC_MAGIC_SIZE);
    case QDP_Name: return text(h.m_szDicName, QDIC_NAME_SIZE);
    case QDP_Copyright: return text(h.m_szCopyright, QDIC_COPYRIGHT_SIZE);
    case QDP_Version: return text(h.m_szVersion, QDIC_VERSION_SIZE);
    case QDP_Date: return text(h.m_szDate, QDIC_DATE_SIZE);
    case QDP_KeyCode: return PutNumber(buffer, size, h.m_nKeyCode, 2);
    case QDP_WordCode: return PutNumber(buffer, size, h.m_nWordCode, 2);
    case QDP_KeyMax: return PutNumber(buffer, size, h.m_nKeyMax, 2);
    case QDP_WordMax: return PutNumber(buffer, size, h.m_nWordMax, 2);
    case QDP_DicID:
      if (size < 4) return QS_BufferTooSmall;
      std::memcpy(buffer, h.m_aDicID, 4);
      return QS_Success;
    case QDP_BlockSize: return PutNumber(buffer, size, h.m_nBlockSize, 2);
    case QDP_IndexCount: return PutNumber(buffer, size, h.m_nIndexCount, 2);
    case QDP_RegCount: return PutNumber(buffer, size, h.m_nRegCount, 4);
    case QDP_KeyCount: return PutNumber(buffer, size, h.m_nKeyCount, 4);
    case QDP_RecCount: return PutNumber(buffer, size, h.m_nRecCount, 4);
    case QDP_NlpKeyCount: return PutNumber(buffer, size, h.m_nNlpKeyCount, 4);
    case QDP_NlpRecCount: return PutNumber(buffer, size, h.m_nNlpRecCount, 4);
    case QDP_FixStart: return PutNumber(buffer, size, h.m_nFixStart, 4);
    case QDP_FixSize: return PutNumber(buffer, size, AreaSize(h.m_nFixStart, h.m_nIndexStart), 4);
    case QDP_IndexSize: return PutNumber(buffer, size, AreaSize(h.m_nIndexStart, h.m_nBodyStart), 4);
    case QDP_BodySize: return PutNumber(buffer, size, AreaSize(h.m_nBodyStart, h.m_nBodyEnd), 4);
    case QDP_NameWidth: return PutNumber(buffer, size, QDIC_NAME_SIZE, 2);
    case QDP_CopyrightWidth: return PutNumber(buffer, size, QDIC_COPYRIGHT_SIZE, 2);
    case QDP_VersionWidth: return PutNumber(buffer, size, QDIC_VERSION_SIZE, 2);
    case QDP_DateWidth: return PutNumber(buffer, size, QDIC_DATE_SIZE, 2);
    case QDP_WordCnt12: return PutNumber(buffer, size, h.m_nWordCnt12, 4);
    case QDP_WordCnt48: return PutNumber(buffer, size, h.m_nWordCnt48, 4);
    case QDP_WordCntEx: return PutNumber(buffer, size, h.m_nWordCntEx, 4);
    case QDP_KugiriCnt: return PutNumber(buffer, size, h.m_nKugiriCnt, 4);
    default: return QS_BadArgument;
  }
}

// Changes the header in memory. For an opened dictionary the file keeps its old values until the
// header is written, for instance by WriteHeader.
QELStatus QDictionary::SetProperty(int id, const void *value, int length) {
  if (!value || length <= 0) return QS_BadArgument;
  if (ReadOnly()) return QS_ReadOnly;
  if (!m_pHeader) return QS_Failed;
  QDicHeader &h = *m_pHeader;
  auto text = [&](char *field, int width) -> QELStatus {
    // A value as long as the field is accepted, and then the field holds no NUL. Too long a value
    // is refused before the old text is cleared.
    if (length > width) return QS_BufferTooSmall;
    std::memset(field, 0, static_cast<size_t>(width));
    std::memcpy(field, value, static_cast<size_t>(length));
    return QS_Success;
  };
  // A code byte; a maximum of 0 becomes the code's default.
  auto code = [&](uint8_t &field, uint8_t *max) -> QELStatus {
    if (length > 1) return QS_BufferTooSmall;
    field = *static_cast<const uint8_t *>(value);
    // A maximum that was set earlier is kept, including when the code changes again, so code and
    // maximum can be set in either order. To get the default of a new code, set the maximum to 0
    // first.
    if (max && *max == 0) *max = static_cast<uint8_t>(QELKeyDefSize(field));
    return QS_Success;
  };
  auto byte = [&](uint8_t &field) -> QELStatus {
    if (length > 1) return QS_BufferTooSmall;
    field = *static_cast<const uint8_t *>(value);
    return QS_Success;
  };
  // The key code and the block size decide how the body is read: an opened dictionary keeps
  // them, or the next header write would leave a file its own stores cannot read.
  if (m_pControl && (id == QDP_KeyCode || id == QDP_NlpKeyCode || id == QDP_BlockSize)) return QS_NotSupported;
  switch (id) {
    case QDP_Name: return text(h.m_szDicName, QDIC_NAME_SIZE);
    case QDP_Copyright: return text(h.m_szCopyright, QDIC_COPYRIGHT_SIZE);
    case QDP_Version: return text(h.m_szVersion, QDIC_VERSION_SIZE);
    case QDP_Date: return text(h.m_szDate, QDIC_DATE_SIZE);
    case QDP_KeyCode: return code(h.m_nKeyCode, &h.m_nKeyMax);
    case QDP_WordCode: return code(h.m_nWordCode, &h.m_nWordMax);
    case QDP_KeyMax: return byte(h.m_nKeyMax);
    case QDP_WordMax: return byte(h.m_nWordMax);
    case QDP_NlpKeyCode: return code(h.m_nNlpKeyCode, &h.m_nNlpKeyMax);
    case QDP_NlpWordCode: return code(h.m_nNlpWordCode, &h.m_nNlpWordMax);
    case QDP_NlpKeyMax: return byte(h.m_nNlpKeyMax);
    case QDP_NlpWordMax: return byte(h.m_nNlpWordMax);
    case QDP_DicID:
      if (length > 4) return QS_BufferTooSmall;
      // A shorter value fills the bytes from the front and zeroes the rest: two bytes set the
      // flags and the dictionary number.
      std::memset(h.m_aDicID, 0, 4);
      std::memcpy(h.m_aDicID, value, static_cast<size_t>(length));
      return QS_Success;
    case QDP_BlockSize:
      if (length > 2) return QS_BufferTooSmall;
      h.m_nBlockSize = static_cast<uint16_t>(GetNumber(value, length));
      return QS_Success;
    case QDP_RegCount:
      if (length > 4) return QS_BufferTooSmall;
      h.m_nRegCount = GetNumber(value, length);
      return QS_Success;
    default: return QS_BadArgument;
  }
}

// ---- records

QELStatus QDictionary::AddRecord(const uint16_t *key, const uint8_t *rec, int length) {
  auto guard = Guard();
  if (!key || !rec) return QS_BadArgument;
  if (ReadOnly()) return QS_ReadOnly;
  // An opened dictionary changes its store through the control object, and a build passes the
  // record to the create object. The byte-key version below takes the same way.
  if (m_pControl) return m_pControl->AddRecord(key, rec, length);
  if (m_pCreate) return m_pCreate->AddRecord(key, rec, length);
  return QS_Failed;
}

QELStatus QDictionary::AddRecord(const uint8_t *key, const uint8_t *rec, int length) {
  auto guard = Guard();
  if (!key || !rec) return QS_BadArgument;
  if (ReadOnly()) return QS_ReadOnly;
  if (m_pControl) return m_pControl->AddRecord(key, rec, length);
  if (m_pCreate) return m_pCreate->AddRecord(key, rec, length);
  return QS_Failed;
}

QELStatus QDictionary::AddRecords(const uint16_t *key, const uint8_t *data, int length) {
  if (!key || !data) return QS_BadArgument;
  if (ReadOnly()) return QS_ReadOnly;
  // Adding several records at once belongs to building; an opened dictionary takes them one by one
  // through AddRecord.
  if (m_pControl) return QS_NotSupported;
  if (m_pCreate) return m_pCreate->AddRecords(key, data, length);
  return QS_Failed;
}

QELStatus QDictionary::AddRecords(const uint8_t *key, const uint8_t *data, int length) {
  if (!key || !data) return QS_BadArgument;
  if (ReadOnly()) return QS_ReadOnly;
  if (m_pControl) return QS_NotSupported;
  if (m_pCreate) return m_pCreate->AddRecords(key, data, length);
  return QS_Failed;
}

QELStatus QDictionary::DeleteRecord(const uint16_t *key, const uint8_t *rec, int length) {
  auto guard = Guard();
  if (!key || !rec) return QS_BadArgument;
  if (ReadOnly()) return QS_ReadOnly;
  // The reverse of AddRecords: a build cannot take records back, so deleting needs an opened
  // dictionary.
  if (m_pCreate) return QS_NotSupported;
  return m_pControl ? m_pControl->DelRecord(key, rec, length) : QS_Failed;
}

QELStatus QDictionary::DeleteRecord(const uint8_t *key, const uint8_t *rec, int length) {
  auto guard = Guard();
  if (!key || !rec) return QS_BadArgument;
  if (ReadOnly()) return QS_ReadOnly;
  if (m_pCreate) return QS_NotSupported;
  return m_pControl ? m_pControl->DelRecord(key, rec, length) : QS_Failed;
}

QELStatus QDictionary::DeleteRecords(const uint16_t *key) {
  auto guard = Guard();
  if (!key) return QS_BadArgument;
  if (ReadOnly()) return QS_ReadOnly;
  if (m_pCreate) return QS_NotSupported;
  return m_pControl ? m_pControl->DelRecords(key) : QS_Failed;
}

QELStatus QDictionary::DeleteRecords(const uint8_t *key) {
  auto guard = Guard();
  if (!key) return QS_BadArgument;
  if (ReadOnly()) return QS_ReadOnly;
  if (m_pCreate) return QS_NotSupported;
  return m_pControl ? m_pControl->DelRecords(key) : QS_Failed;
}

// ---- searches

QELStatus QDictionary::FindCheck(uint16_t kind, const uint16_t *key) {
  // Runs under the shared hold, so it hands back its status as the return value and leaves
  // m_nStatus alone, which several searching threads would otherwise overwrite for each other.
  auto guard = Guard(true);
  if (kind != 3 || !key) return QS_BadArgument;
  return m_pControl ? m_pControl->FindCheck(3, key) : QS_Failed;
}

QELStatus QDictionary::FindCheck(uint16_t kind, const uint8_t *key) {
  auto guard = Guard(true);
  if (kind != 3 || !key) return QS_BadArgument;
  return m_pControl ? m_pControl->FindCheck(3, key) : QS_Failed;
}

QRecList *QDictionary::FindRecords(uint16_t kind, const uint16_t *key) {
  // Needs to be alone although it only searches: the status is fetched from the control object
  // after the search and kept in m_nStatus, and another search in between would replace it. The
  // caller deletes the returned list.
  auto guard = Guard();
  if (!key) {
    m_nStatus = QS_BadArgument;
    return nullptr;
  }
  if (!m_pControl) {
    m_nStatus = QS_Failed;
    return nullptr;
  }
  QRecList *list = m_pControl->Search(kind, key);
  m_nStatus = m_pControl->GetStatus();
  return list;
}

QRecList *QDictionary::FindRecords(uint16_t kind, const uint8_t *key) {
  auto guard = Guard();
  if (!key) {
    m_nStatus = QS_BadArgument;
    return nullptr;
  }
  if (!m_pControl) {
    m_nStatus = QS_Failed;
    return nullptr;
  }
  QRecList *list = m_pControl->Search(kind, key);
  m_nStatus = m_pControl->GetStatus();
  return list;
}

// The form for parallel searches: results go into the caller's own list and the status is
// returned, so each thread needs a list of its own.
QELStatus QDictionary::FindRecords(QRecList *list) {
  auto guard = Guard(true);
  return m_pControl ? m_pControl->Search(list) : QS_Failed;
}

// Gives 0xFFFFFFFF when there is no header, so the counting methods below can tell that from a
// dictionary that really holds 0 entries.
QELStatus QDictionary::Count(uint32_t value, uint32_t *out) {
  auto guard = Guard();
  if (!m_pHeader) {
    m_nStatus = QS_Failed;
    *out = 0xFFFFFFFF;
    return QS_Failed;
  }
  m_nStatus = QS_Success;
  *out = value;
  return QS_Success;
}

uint32_t QDictionary::CountKey() {
  uint32_t n;
  Count(m_pHeader ? m_pHeader->m_nKeyCount : 0, &n);
  return n;
}
uint32_t QDictionary::CountRecord() {
  uint32_t n;
  Count(m_pHeader ? m_pHeader->m_nRecCount : 0, &n);
  return n;
}
uint32_t QDictionary::NlpCountKey() {
  uint32_t n;
  Count(m_pHeader ? m_pHeader->m_nNlpKeyCount : 0, &n);
  return n;
}
uint32_t QDictionary::NlpCountRecord() {
  uint32_t n;
  Count(m_pHeader ? m_pHeader->m_nNlpRecCount : 0, &n);
  return n;
}

QELStatus QDictionary::CheckIndex() {
  auto guard = Guard();
  return m_pControl ? m_pControl->CheckIndex() : QS_NotReady;
}

QELStatus QDictionary::WalkUserKeys(const uint8_t *after, int len, QRecList *list,
                                    bool (*f)(void *, QRecList &, const uint8_t *, int), void *context) {
  // The exclusive hold lasts for the whole walk. Other threads' block-store searches and all
  // changes wait until it ends, so the callback f should be short.
  auto guard = Guard();
  return m_pControl ? m_pControl->WalkUserKeys(after, len, list, f, context) : QS_Failed;
}

int QDictionary::GetBlockCnt() {
  auto guard = Guard();
  return m_pControl ? m_pControl->GetBlockCnt() : 0;
}
int QDictionary::GetWordCnt(int block) {
  auto guard = Guard();
  return m_pControl ? m_pControl->GetWordCnt(block) : 0;
}
QRecList *QDictionary::GetWordData(int block, int position) {
  auto guard = Guard();
  return m_pControl ? m_pControl->GetWordData(block, position) : nullptr;
}
QELStatus QDictionary::DeleteGarbageBlks() {
  auto guard = Guard();
  return m_pControl ? m_pControl->DeleteGarbageBlks() : QS_NotReady;
}

QELStatus QDictionary::WriteHeader() {
  auto guard = Guard();
  if (!m_pStream || !m_pHeader || m_pCreate) return QS_Failed;
  if (ReadOnly()) return QS_ReadOnly;
  uint8_t image[QDIC_HEADER_SIZE];
  // Builds the full 256 bytes first and then writes them in one piece at position 0. A file read
  // in the old layout is therefore in the current one after its first header write.
  m_pHeader->GetHeader(image);
  QELStatus st = m_pStream->SetFilePos(0);
  if (st == QS_Success) st = m_pStream->Write(image, sizeof image);
  return st;
}

// ---------------------------------------------------------------- QUserDic

QUserDic::QUserDic(const char *path) : QDictionary(path) {
  // The base constructor has already tried to open the file. The two calls below check their
  // pointers, so they also cope with a dictionary that failed to open.
  InitReaders(&m_Learning);
  CheckHeader();
  LearnInit();
}

QUserDic::QUserDic(const QDictId *identity) : QDictionary(identity) {
  InitReaders(&m_Learning);
  CheckHeader();
  LearnInit();
}

QUserDic::~QUserDic() {
  // The learning manager works on the base class's stream, so it has to go here, before the base
  // destructor deletes that stream.
  delete m_pLrnMgr;
  pthread_rwlock_destroy(&m_Learning);
}

// Separates readers of the learning data from its writers, which the dictionary hold does not do,
// because learning shares that hold with searches. Take it after the dictionary hold, as all
// callers here do; the opposite order could deadlock two threads.
QUserDic::LearningHold::LearningHold(QUserDic *dic, bool shared) : m_pLock(&dic->m_Learning) {
  if (shared)
    pthread_rwlock_rdlock(m_pLock);
  else
    pthread_rwlock_wrlock(m_pLock);
}

QUserDic::LearningHold::~LearningHold() { pthread_rwlock_unlock(m_pLock); }

void QUserDic::CheckHeader() {
  if (!m_pHeader) return;
  QDicHeader &h = *m_pHeader;
  // Raises small maxima so that 64 reading codes or 64 UTF-16 units (128 bytes) fit; larger values
  // are kept. This changes the header in memory, and the file follows with the next header write.
  if (h.m_nKeyCode == QKC_YMS && h.m_nKeyMax < 64) h.m_nKeyMax = 64;
  if (h.m_nWordCode == QKC_UCS && h.m_nWordMax < 128) h.m_nWordMax = 128;
  if (h.m_nNlpKeyCode == QKC_UCS && h.m_nNlpKeyMax < 128) h.m_nNlpKeyMax = 128;
  if (h.m_nNlpWordCode == QKC_YMS && h.m_nNlpWordMax < 64) h.m_nNlpWordMax = 64;
}

void QUserDic::LearnInit() {
  delete m_pLrnMgr;
  m_pLrnMgr = nullptr;
  if (!m_pHeader || !m_pStream || m_pCreate) return;
  const QDicHeader &h = *m_pHeader;
  // The first test keeps the subtraction from wrapping, and the second makes sure the difference
  // fits the signed size passed on.
  if (h.m_nIndexStart <= h.m_nFixStart || h.m_nIndexStart - h.m_nFixStart > INT32_MAX) return;
  QStaticData table(*m_pStream, 0, h.m_nFixStart, static_cast<int32_t>(h.m_nIndexStart - h.m_nFixStart));
  if (table.GetStatus()) return;
  uint32_t pos, size;
  // A dictionary without a learning area is no error: m_pLrnMgr stays null, LearnWord returns
  // QS_Failed, priorities are 0 and SaveLearning succeeds with nothing to do.
  if (table.GetDataInfo(QDIC_AREA_LEARN, &pos, &size) || size == 0 || size > INT32_MAX) return;
  m_pLrnMgr = new (std::nothrow) QLrnMgr(*m_pStream, 0, pos, static_cast<int32_t>(size));
  if (m_pLrnMgr && m_pLrnMgr->GetStatus()) {
    ZvLog(ZvLogWarning, kTag, "learning area cannot be read (%u)", m_pLrnMgr->GetStatus());
    delete m_pLrnMgr;
    m_pLrnMgr = nullptr;
  }
}

uint32_t QUserDic::CountWord(uint32_t mask) const {
  if (!m_pHeader) return 0;
  const QDicHeader &h = *m_pHeader;
  // Mask 0 asks for all records. Otherwise the chosen counters are added up: mask 5 gives the
  // words of types 1 and 2 plus those of types 4 and 8, and 0x100 adds the clause boundaries.
  if (mask == 0) return h.m_nRecCount;
  uint32_t n = 0;
  if (mask & 1) n += h.m_nWordCnt12;
  if (mask & 4) n += h.m_nWordCnt48;
  if (mask & 0x100) n += h.m_nKugiriCnt;
  return n;
}

// Uses just the sign of delta and moves the counter by one. It reads m_pHeader unchecked, so call
// it after a record was added or deleted successfully. Types not listed are not counted.
void QUserDic::CountUp(uint16_t wordType, int delta) {
  uint32_t *counter;
  switch (wordType) {
    case 1:
    case 2: counter = &m_pHeader->m_nWordCnt12; break;
    case 4:
    case 8: counter = &m_pHeader->m_nWordCnt48; break;
    case 256: counter = &m_pHeader->m_nKugiriCnt; break;
    default: return;
  }
  if (delta > 0)
    ++*counter;
  else if (*counter > 0)
    --*counter;
}

QELStatus QUserDic::AddWordW(const uint16_t *key, const uint8_t *rec, int length, uint16_t wordType) {
  // The record goes in first and the counter follows only on success, so a refused record leaves
  // the header untouched. The returned status may be that of the header write, in which case the
  // record is already stored.
  QELStatus st = AddRecord(key, rec, length);
  if (st) return st;
  CountUp(wordType, 1);
  return SaveHeader();
}

QELStatus QUserDic::AddWord(const QWordTray *tray, uint16_t wordType) {
  if (!tray) return QS_Failed;
  return AddWordW(tray->GetKey(), tray->GetCurRec(), tray->GetCurRecLen(), wordType);
}

QELStatus QUserDic::AddWord(const uint8_t *key, const uint8_t *rec, int length, uint16_t wordType) {
  QELStatus st = AddRecord(key, rec, length);
  if (st) return st;
  CountUp(wordType, 1);
  return SaveHeader();
}

QELStatus QUserDic::DelWord(const QWordTray *tray, uint16_t wordType) {
  if (!tray) return QS_Failed;
  return DelWord(tray->GetKey(), tray->GetCurRec(), tray->GetCurRecLen(), wordType);
}

QELStatus QUserDic::DelWord(const uint16_t *key, const uint8_t *rec, int length, uint16_t wordType) {
  // Same order as adding: a record that is not deleted leaves both the counter and the file header
  // as they were.
  QELStatus st = DeleteRecord(key, rec, length);
  if (st) return st;
  CountUp(wordType, -1);
  return SaveHeader();
}

QELStatus QUserDic::LearnWord(const QLrnInf *request) {
  // The learning hold lets searches of other threads continue during the update, while the
  // exclusive side of m_Learning keeps GetPriority from reading half-changed data.
  auto guard = GuardLearning();
  LearningHold learning(this, false);
  if (!request || !m_pLrnMgr) return QS_Failed;
  if (ReadOnly()) return QS_ReadOnly;
  return m_pLrnMgr->Learn(request);
}

uint32_t QUserDic::GetPriority(uint8_t kind, uint32_t wordId) {
  {
    // Read at once by the conversions of several threads.
    auto guard = Guard(true);
    LearningHold learning(this, true);
    if (!m_pLrnMgr) return 0;
    uint32_t priority;
    // A successful peek answers under the two shared locks. When it fails, the priority is asked
    // for again below with exclusive access.
    if (m_pLrnMgr->PeekPriority(kind, wordId, &priority)) return priority;
  }
  // The braces above have released both shared locks by now. Asking for the write side of
  // m_Learning while still holding its read side would block this thread for good.
  auto guard = GuardLearning();
  LearningHold learning(this, false);
  return m_pLrnMgr ? m_pLrnMgr->Priority(kind, wordId) : 0;
}

uint32_t QUserDic::GetPriority(const QLrnInf *request) {
  // As QLrnMgr::Priority(request) weighs the pairs.
  if (!request || !request->m_nCount) return 0;
  // The first pair outweighs the others: priorities 3, 5 and 2 give 3 * 65536 + 5 + 2 = 196615.
  // The locks are taken anew for each pair, so learning by another thread may fall between two of
  // them.
  uint32_t p = GetPriority(request->m_aKind[0], request->m_aWordId[0]) * 65536u;
  for (uint8_t i = 1; i < request->m_nCount && i < QLRN_MAX_PAIRS; ++i)
    p += GetPriority(request->m_aKind[i], request->m_aWordId[i]);
  return p;
}

QELStatus QUserDic::SaveLearning() {
  auto guard = GuardLearning();
  LearningHold learning(this, false);
  return m_pLrnMgr ? m_pLrnMgr->Flush() : QS_Success;
}

QELStatus QUserDic::ClearLearn(int flag) {
  auto guard = GuardLearning();
  LearningHold learning(this, false);
  if (flag != 0) return QS_NotImplemented;
  if (!m_pLrnMgr) return QS_Failed;
  if (ReadOnly()) return QS_ReadOnly;
  return m_pLrnMgr->ClearAll();
}

// Replaces the boundary stored for a text: old records under its prefixes are deleted, then the
// new one is added under the first 64 units at most. One hold spans all of it; the nested calls
// only raise its depth, so other threads do not see the state in between.
QELStatus QUserDic::LearnKugiri(const uint16_t *text, int length, int boundary) {
  auto guard = Guard();
  if (!text || length <= 0 || boundary < 1 || boundary > 64) return QS_Failed;
  if (!m_pHeader) return QS_Failed;
  // Room for 64 units and the closing 0; both copies into it are limited to that.
  uint16_t key[65];
  bool changed = false;
  // Old boundaries under the shorter prefixes go first.
  for (int k = 1; k <= 63 && k <= length && text[k - 1]; ++k) {
    std::memcpy(key, text, size_t(k) * 2);
    key[k] = 0;
    QRecList *list = FindRecords(1, key);
    if (!list) continue;
    const uint16_t pos = list->GetKugiri().m_nPos;
    delete list;
    if (!pos) continue;
    // A boundary record is two bytes, the position and the mark. Deleting needs the exact bytes,
    // so the position found under the key is put back into the same form.
    const uint8_t rec[2] = {static_cast<uint8_t>(pos), QREC_KUGIRI_MARK};
    if (DeleteRecord(key, rec, 2) == QS_Success && m_pHeader->m_nKugiriCnt > 0) {
      --m_pHeader->m_nKugiriCnt;
      changed = true;
    }
  }
  const int n = length < 64 ? length : 64;
  QELStatus result = QS_Success;
  // A boundary at or after the end splits nothing, so for length 5 and boundary 5 the call just
  // removes old records. With length 80, n is 64, and boundary 64 is treated the same way.
  if (boundary < n) {
    for (int i = 0; i < n && result == QS_Success; ++i)
      if (IsWcType(text[i], QCT_SPACE | QCT_COMMA | QCT_PERIOD) || (i == 0 && IsWcType(text[0], QCT_KINSOKU2)))
        result = QS_NoReading;
    if (result == QS_Success) {
      std::memcpy(key, text, size_t(n) * 2);
      key[n] = 0;
      const uint8_t rec[2] = {static_cast<uint8_t>(boundary), QREC_KUGIRI_MARK};
      result = AddRecord(key, rec, 2);
      if (result == QS_Success) {
        ++m_pHeader->m_nKugiriCnt;
        // This one write also stores the lower count from the deletions above.
        return SaveHeader();
      }
    }
  }
  // Once old boundaries were removed and counted down, the header must be written even if the new
  // one was refused. The caller then gets the status of that write, not the reason for the
  // refusal.
  return changed ? SaveHeader() : result;
}

uint32_t QUserDic::GetCurrentID() const {
  const uint32_t reg = m_pHeader ? m_pHeader->m_nRegCount : 0;
  // The counter fills bits 4 to 23 and the top byte is fixed at 2: counter 0 gives 0x2000010 and 5
  // gives 0x2000060. The mask cuts off higher bits, so counter 0x100000 would give 0x2000010 once
  // more.
  return ((reg * 16 + 16) & 0xFFFFF0) | 0x2000000;
}

QELStatus QUserDic::GetNewWordID(uint32_t *id) const {
  if (!id) return QS_BadArgument;
  *id = 0;
  if (!m_pHeader) return QS_Failed;
  // The last counter accepted is 0xFFFFE, which gives 0x2FFFFF0. This computes an id without
  // reserving it: a second call returns the same one until the registration counter moves on.
  if (m_pHeader->m_nRegCount >= kIdWrap) return QS_NoRoom;
  *id = GetCurrentID();
  return QS_Success;
}

// ---------------------------------------------------------------- QMainDic

bool QMainDic::IsPostal() {
  uint8_t id[4];
  // Recognised by the identity bytes alone: no flags set and dictionary number 16.
  return GetProperty(QDP_DicID, id, sizeof id) == QS_Success && id[0] == 0 && id[1] == 16;
}

// Drops the dash after three full-width digits: １２３－４５ with len 6 becomes １２３４５ with length 5. It
// accepts U+2212 and U+FF0D. out needs room for len units, as the closing 0 takes the place of the
// dropped one; on false, out and outLen are not written.
bool QMainDic::Rewrite(const uint16_t *key, int len, uint16_t *out, int *outLen) {
  if (!key || len < 4) return false;
  for (int i = 0; i < 3; ++i)
    if (key[i] < 0xFF10 || key[i] > 0xFF19) return false;
  if (key[3] != 0x2212 && key[3] != 0xFF0D) return false;
  std::memcpy(out, key, 3 * 2);
  std::memcpy(out + 3, key + 4, size_t(len - 4) * 2);
  *outLen = len - 1;
  out[*outLen] = 0;
  return true;
}

QELStatus QMainDic::FindCheckExt(uint16_t kind, const uint16_t *key) {
  if (!key || !IsPostal()) return FindCheck(kind, key);
  uint16_t out[66];
  int n;
  const int len = LenWcsN(key, 65);
  // Keys that do not have the digits-and-dash form are searched as typed, as are all keys in other
  // dictionaries.
  if (!Rewrite(key, len, out, &n)) return FindCheck(kind, key);
  if (n > 64) out[64] = 0;
  return FindCheck(kind, out);
}

QELStatus QMainDic::FindRecordsExt(QRecList *list) {
  if (!list || !IsPostal()) return FindRecords(list);
  uint16_t key[66] = {};
  uint16_t klen = 0;
  if (list->GetKey(key, 65, &klen) != QS_Success) return FindRecords(list);
  uint16_t out[66];
  int n;
  if (!Rewrite(key, klen, out, &n)) return FindRecords(list);
  const uint16_t kind = list->GetKind();
  // For this kind, the caller's list is searched with the short key. The typed key is put back
  // even when the search failed, and the search error takes precedence over one from putting it
  // back.
  if ((kind & 0xFF) == 2) {
    // The found keys begin with the reading as typed once the key is put back.
    QELStatus st = list->ModifyKey(out, static_cast<uint16_t>(n));
    if (st) return st;
    st = FindRecords(list);
    QELStatus back = list->ModifyKey(key, klen);
    return st ? st : back;
  }
  // Other kinds search with a separate list, so the key in the caller's list is not touched, and
  // the results are merged in afterwards. The merge also runs after a failed search, whose status
  // is the one returned.
  QRecList second;
  QELStatus st = second.Initialize(static_cast<uint16_t>(kind & 0xFF), out, static_cast<uint16_t>(n));
  if (st) return st;
  st = FindRecords(&second);
  QELStatus merged = list->Merge(second, 4, 3, 0);
  return st ? st : merged;
}
