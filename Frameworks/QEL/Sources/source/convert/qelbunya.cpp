// Field dictionaries and the field selector.
//
// Adding to a user dictionary: within the block of the key's index entry, a record with the
// same key and field code is taken out (its score and weight survive where larger); a full
// block then drops its oldest record; the new record goes after the used bytes.
//
// Adding while building a main dictionary: records go into the current block in key order.
// When it is full, the records at its end with the new record's key (up to 3) move on with
// it to a new block whose index entry starts at that key, after the full block, the header
// and the index are written. CloseFile writes the last block and renames the file into place.
//
// Saving learning: AddUser notes each record it is given (Track); a save appends them to the
// journal as one group and syncs it, so a group counts only when its last record is whole.
// Opening the file adds the journal's whole groups again through AddUser, which gives the
// same blocks as the learning did. Writing the file whole removes the journal.
//
// Merging a table into a selector table (cap c): per incoming entry, a present code's score
// becomes min(c, old + new); an absent one is appended (a full table loses its fourth entry
// first); the merged entry then moves ahead of every entry whose score does not exceed its
// own, so the table stays in descending order with the latest merged field first among
// equals.
#include "qelbunya.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "ZvLog.h"
#include "qelfile.h"
#include "qelmapfile.h"
#include "qelreader.h"
#include "qelsavefile.h"
#include "qelstr.h"

namespace {

const char kTag[] = "QBnyDic";
const char kMagicMain[] = "$OXTA_BNY_MDIC$";
const char kMagicMainOld[] = "$OXTA_BDIC$";
const char kMagicUser[] = "$OXTA_BNY_UDIC$";
const char kMagicExpert[] = "$OXTA_BNY_EDIC$";
const char kMainName[] = "ZORIVANE BUNYA MAIN DIC";
const char kUserName[] = "ZORIVANE BUNYA USER DIC";
const char kCopyright[] = "Copyright (c) The Zorivane2 Authors";
const char kVersion[] = "14.0.0";
const char kDefaultDate[] = "20090501";

// A journal record has the size and layout of a block record, so Track writes it with PutRec and
// ReplayJournal reads it with ReadRec.
const QJournalKind kJournalKind = {{'Q', 'E', 'L', 'B', 'N', 'Y', 'J', '2'}, {'B', 'N', 'Y', 'R'}, QBNY_RECSIZE, false, 0,
                                   {'Q', 'E', 'L', 'B', 'N', 'Y', 'J', '1'}};

constexpr uint32_t kIndexOffset = QBNY_HEADER;
// While a main dictionary is being built its index area has a fixed length, which lets blocks be
// written at their final place before their number is known. This is the number of 8-byte entries
// that fit in it.
constexpr uint16_t kMainIndexCap = QBNY_INDEXLEN / 8;

enum : size_t {
  kOffIndexOffset = 128,
  kOffIndexLength = 132,
  kOffEntries = 136,
  kOffEight1 = 138,
  kOffDataOffset = 144,
  kOffDataLength = 148,
  kOffBlockSize = 152,
  kOffEight2 = 154,
  kOffRecords = 156
};

bool MagicIs(const uint8_t *magic, const char *text) {
  // The text is padded with zeros and all 16 bytes are compared, so a magic with other bytes after
  // the known text does not match. The text itself must fit in 16 bytes.
  uint8_t padded[16] = {};
  std::memcpy(padded, text, std::strlen(text));
  return std::memcmp(magic, padded, 16) == 0;
}

// Copies at most width bytes of text (stopping at a NUL) and zero-fills the rest.
void PutText(char *field, size_t width, const char *text, size_t length) {
  std::memset(field, 0, width);
  size_t n = 0;
  while (n < length && n < width && text[n]) ++n;
  // A text as long as the field leaves no closing NUL, as the 8-character date does. Readers must
  // stop at the field's width too.
  std::memcpy(field, text, n);
}

// In a block a record is 8 bytes: the key at 0, the code at 4, the score at 6 and the weight at 7.
// ReadRec and PutRec must keep to the same places.
struct Rec {
  uint32_t key;
  uint16_t code;
  uint8_t score;
  uint8_t weight;
};

// The record at index i of a block of n records (the reader spans the records in use).
bool ReadRec(const QByteReader &block, size_t i, Rec *rec) {
  const size_t at = i * QBNY_RECSIZE;
  return block.U32(at, &rec->key) && block.U16(at + 4, &rec->code) && block.U8(at + 6, &rec->score) &&
         block.U8(at + 7, &rec->weight);
}

void PutRec(uint8_t *at, uint32_t key, uint16_t code, uint8_t score, uint8_t weight) {
  Set32(at, key);
  Set16(at + 4, code);
  at[6] = score;
  at[7] = weight;
}

uint32_t IndexLength(uint16_t entries) {
  // The index area never gets shorter than QBNY_INDEXLEN, even for few entries. A longer table
  // makes it grow, and HeaderImage then moves the data area along with it.
  const uint32_t need = uint32_t{entries} * 8;
  return need > QBNY_INDEXLEN ? need : QBNY_INDEXLEN;
}

char *CopyPath(const char *path) {
  const size_t n = std::strlen(path);
  auto *copy = static_cast<char *>(QNewPtr(n + 1));
  if (copy) std::memcpy(copy, path, n + 1);
  return copy;
}

}  // namespace

// ---- Tables and queues

int QBnyTbl::Find(uint16_t code) const {
  // The loop is held by the array's size as well as by the count, so a count that is too large
  // cannot lead it past the end.
  for (int i = 0; i < count && i < QBNY_MAXFIELD; ++i)
    if (data[i].code == code) return i;
  return -1;
}

int QBQueue::Put(uint64_t slot) {
  // A full queue refuses the new slot and keeps the old ones. The separate count is what tells
  // full from empty, since the read and write positions are equal in both cases.
  if (m_nCount >= QBNY_QUEUE) return QS_Failed;
  m_aSlot[m_nWrite] = slot;
  m_nWrite = static_cast<uint16_t>((m_nWrite + 1) % QBNY_QUEUE);
  ++m_nCount;
  return QS_Success;
}

int QBQueue::Get(uint64_t *slot) {
  if (m_nCount == 0) return QS_Failed;
  *slot = m_aSlot[m_nRead];
  m_nRead = static_cast<uint16_t>((m_nRead + 1) % QBNY_QUEUE);
  --m_nCount;
  return QS_Success;
}

// ---- Field dictionary

QBnyDic::QBnyDic() : QCStatus(QS_Success), m_Journal(kJournalKind) {}

QBnyDic::~QBnyDic() {
  Free();
  delete m_pQueue;
}

// The dictionary and its file hold the same records; the journal starts after them.
void QBnyDic::FollowFile(const char *path) {
  m_Journal.Follow(path);
  m_nPending = 0;
  m_bWhole = !m_Journal.HasFile();
}

bool QBnyDic::MakeKey(uint32_t wordId, uint32_t *key) {
  // The top byte of a word id selects the rule. For 1, 3, 4 and 8 the key loses that byte and the
  // low four bits: 0x03012345 becomes 0x012340, so ids that differ only there share their records.
  const uint32_t dic = wordId >> 24;
  if (dic == 1 || dic == 3 || dic == 4 || dic == 8) {
    *key = wordId & 0xFFFFF0u;
    return true;
  }
  // Other ids are kept whole, so they must have a top byte from 0x01 to 0x7F. Their keys start at
  // 0x1000000, above every masked key, and the two sorts cannot collide.
  if (wordId < 0x1000000u || (wordId & 0x80000000u)) return false;
  *key = wordId;
  return true;
}

uint16_t QBnyDic::KindOfMagic(const uint8_t *magic) {
  if (MagicIs(magic, kMagicMain) || MagicIs(magic, kMagicMainOld)) return QBNY_MAIN;
  if (MagicIs(magic, kMagicUser)) return QBNY_USER;
  if (MagicIs(magic, kMagicExpert)) return QBNY_EXPERT;
  return QBNY_NONE;
}

void QBnyDic::Free() {
  delete m_pSave;  // an uncommitted build is dropped with its temporary file
  m_pSave = nullptr;
  QDeletePtr(m_pPath);
  QDeletePtr(m_pBlock);
  QDeletePtr(m_pLoad);
  QDeletePtr(m_pIndex);
  QDeletePtr(m_pData);
  delete m_pMap;
  m_pMap = nullptr;
  // The view owns nothing: it points into the map or at m_pData, both released just above, so it
  // is only cleared. The queue is not touched here; CloseFile and the destructor delete it.
  m_pView = nullptr;
  m_pPath = nullptr;
  m_pBlock = m_pLoad = m_pData = nullptr;
  m_pIndex = nullptr;
  m_nLoadEntry = -1;
  m_nBuildError = 0;
  m_nLastKey = 0;
  m_nKind = QBNY_NONE;
  m_Head = Header{};
  m_nRecords = 0;
  m_nEntries = m_nIndexCap = 0;
  QDeletePtr(m_pPending);
  m_pPending = nullptr;
  m_nPending = 0;
  m_Journal.Forget();
  // With no file to follow there is nothing a journal could extend, so the next save has to write
  // the whole file.
  m_bWhole = true;
}

void QBnyDic::InitHeader(const char *magic, const char *name, uint16_t blockSize) {
  m_Head = Header{};
  std::memcpy(m_Head.magic, magic, std::strlen(magic));
  PutText(m_Head.name, sizeof m_Head.name, name, std::strlen(name));
  PutText(m_Head.copyright, sizeof m_Head.copyright, kCopyright, sizeof kCopyright);
  PutText(m_Head.version, sizeof m_Head.version, kVersion, sizeof kVersion);
  char date[16] = {};
  const int32_t now = QGetTime();
  // Without a usable clock or date text the header gets the fixed default date, so the field is
  // filled in either case.
  if (now == 0 || QGetDateStr(now, date, sizeof date) != QS_Success) std::memcpy(date, kDefaultDate, 8);
  PutText(m_Head.date, sizeof m_Head.date, date, 8);
  m_Head.blockSize = blockSize;
  m_Head.dataLength = 0;
}

// The entry count and index length are passed in, not taken from the members, because a build
// writes headers that count only its completed blocks and always use the fixed index length.
void QBnyDic::HeaderImage(uint8_t *image, uint16_t entries, uint32_t indexLength) const {
  std::memset(image, 0, QBNY_HEADER);
  std::memcpy(image, m_Head.magic, 16);
  std::memcpy(image + 16, m_Head.name, 48);
  std::memcpy(image + 64, m_Head.copyright, 48);
  std::memcpy(image + 112, m_Head.version, 8);
  std::memcpy(image + 120, m_Head.date, 8);
  Set32(image + kOffIndexOffset, kIndexOffset);
  Set32(image + kOffIndexLength, indexLength);
  Set16(image + kOffEntries, entries);
  Set16(image + kOffEight1, 8);
  Set32(image + kOffDataOffset, kIndexOffset + indexLength);
  Set32(image + kOffDataLength, m_Head.dataLength);
  Set16(image + kOffBlockSize, m_Head.blockSize);
  Set16(image + kOffEight2, 8);
  Set32(image + kOffRecords, m_nRecords);
}

int QBnyDic::OpenFile(const char *path) {
  if (!path || !*path) return QS_BadArgument;
  // A path whose build is still open is refused before anything is read; going on would end in
  // CloseFile, which completes that build.
  if (m_pSave && m_pPath && std::strcmp(m_pPath, path) == 0) return QS_AlreadyMounted;

  QSaveCleanLeftoversOnce(path);
  QFStream stream;
  int st = stream.Open(path, QFileRead);
  if (st != QS_Success) return st;
  uint8_t head[QBNY_HEADER];
  st = stream.Read(head, sizeof head);
  if (st != QS_Success) return st;

  const QByteReader h(head, sizeof head);
  const uint16_t kind = KindOfMagic(head);
  uint32_t indexOffset = 0, indexLength = 0, dataOffset = 0, dataLength = 0, records = 0;
  uint16_t entries = 0, blockSize = 0;
  if (kind == QBNY_NONE || !h.U32(kOffIndexOffset, &indexOffset) || !h.U32(kOffIndexLength, &indexLength) ||
      !h.U16(kOffEntries, &entries) || !h.U32(kOffDataOffset, &dataOffset) ||
      !h.U32(kOffDataLength, &dataLength) || !h.U16(kOffBlockSize, &blockSize) || !h.U32(kOffRecords, &records)) {
    ZvLog(ZvLogWarning, kTag, "%s is not a field dictionary", path);
    return QS_BadDictionary;
  }
  const uint64_t fileSize = stream.GetFileSize();
  const uint64_t indexBytes = uint64_t{entries} * 8;
  // The sums are made in 64 bits, so an offset near the top of 32 bits plus a length cannot wrap
  // round and pass the test. The block size must be a whole number of records, which lets later
  // code divide by QBNY_RECSIZE without a rest.
  if (blockSize < QBNY_RECSIZE || blockSize % QBNY_RECSIZE != 0 || indexBytes > indexLength ||
      indexOffset + indexBytes > fileSize || uint64_t{dataOffset} + dataLength > fileSize) {
    ZvLog(ZvLogWarning, kTag, "%s: index or data area outside the file", path);
    return QS_BadDictionary;
  }

  // A field dictionary is read in place from a map of its file; a user dictionary, which
  // learning changes, is copied whole into memory.
  std::unique_ptr<QMappedFile> map(kind != QBNY_USER ? new (std::nothrow) QMappedFile : nullptr);
  const bool mapped = map && stream.GetFile() && map->Map(fileno(stream.GetFile()));
  // If mapping fails, the file is read into memory as a user dictionary would be. The map and the
  // copied data are alternatives, and the view serves both.
  if (!mapped) map.reset();
  const uint8_t *rawIndex = nullptr, *view = nullptr;
  uint8_t *ownIndex = nullptr, *data = nullptr;
  auto *index = static_cast<QBnyIdx *>(QNewPtr(sizeof(QBnyIdx) * (entries ? entries : 1)));
  // The lambda sees the pointers by reference, so it frees what they hold at the time of the call.
  // That is why ownIndex is set to null after its early release below: a later failure would
  // otherwise free it twice.
  auto fail = [&](int status) {
    QDeletePtr(ownIndex);
    QDeletePtr(index);
    QDeletePtr(data);
    return status;
  };
  if (!index) return fail(QS_NoMemory);
  if (mapped) {
    if (indexBytes && (st = map->Fetch(indexOffset, static_cast<size_t>(indexBytes), &rawIndex)) != QS_Success)
      return fail(st);
    if (dataLength && (st = map->Fetch(dataOffset, dataLength, &view)) != QS_Success) return fail(st);
  } else {
    ownIndex = static_cast<uint8_t *>(QNewPtr(indexBytes ? indexBytes : 1));
    data = static_cast<uint8_t *>(QNewPtr(dataLength ? dataLength : 1));
    if (!ownIndex || !data) return fail(QS_NoMemory);
    if (indexBytes) {
      st = stream.SetFilePos(indexOffset);
      if (st == QS_Success) st = stream.Read(ownIndex, static_cast<uint32_t>(indexBytes));
      if (st != QS_Success) return fail(st);
    }
    if (dataLength) {
      st = stream.SetFilePos(dataOffset);
      if (st == QS_Success) st = stream.Read(data, dataLength);
      if (st != QS_Success) return fail(st);
    }
    rawIndex = ownIndex;
    view = data;
  }
  stream.Close();

  // Every entry, block and record is checked before the dictionary takes them.
  const QByteReader in(rawIndex, static_cast<size_t>(indexBytes));
  const QByteReader area(view, dataLength);
  // Records of a user dictionary stand in the order they were learned, oldest first, so key order
  // is demanded only of the other kinds.
  const bool sorted = kind != QBNY_USER;
  // One bit for each possible 16-bit block number, used to refuse two entries that share a block.
  // Block 10, for instance, is bit 2 of byte 1.
  auto *seen = static_cast<uint8_t *>(QNewPtr(65536 / 8));
  if (!seen) return fail(QS_NoMemory);
  uint64_t total = 0;
  bool ok = true;
  for (uint16_t i = 0; ok && i < entries; ++i) {
    QBnyIdx &e = index[i];
    ok = in.U32(size_t{i} * 8, &e.first) && in.U16(size_t{i} * 8 + 4, &e.block) &&
         in.U16(size_t{i} * 8 + 6, &e.used);
    // Equal first keys are allowed. FindEntry depends on this order, since it stops at the first
    // entry that starts beyond the key.
    ok = ok && (i == 0 || e.first >= index[i - 1].first);
    ok = ok && (uint64_t{e.block} + 1) * blockSize <= dataLength && !(seen[e.block >> 3] & (1u << (e.block & 7)));
    ok = ok && e.used <= blockSize && e.used % QBNY_RECSIZE == 0;
    if (!ok) break;
    seen[e.block >> 3] = static_cast<uint8_t>(seen[e.block >> 3] | (1u << (e.block & 7)));
    total += e.used / QBNY_RECSIZE;
    QByteReader block;
    ok = area.Sub(size_t{e.block} * blockSize, e.used, &block);
    uint32_t prev = 0;
    for (size_t r = 0; ok && sorted && r < e.used / QBNY_RECSIZE; ++r) {
      Rec rec;
      ok = ReadRec(block, r, &rec) && (r == 0 || rec.key >= prev);
      prev = rec.key;
    }
  }
  QDeletePtr(seen);
  QDeletePtr(ownIndex);
  ownIndex = nullptr;
  if (!ok || total != records) {
    ZvLog(ZvLogWarning, kTag, "%s: damaged index or blocks", path);
    return fail(QS_BadDictionary);
  }

  // Whatever the dictionary held goes now (a dictionary being built is completed first).
  QBQueue *queue = m_pQueue;
  // The queue is taken out of the member first because CloseFile deletes it. Learning still
  // waiting there thus passes to the next user dictionary, and is dropped only when another kind
  // is opened. Up to this point a bad file has left the current dictionary as it was.
  m_pQueue = nullptr;
  CloseFile();
  if (kind == QBNY_USER) {
    m_pQueue = queue ? queue : new (std::nothrow) QBQueue;
    if (!m_pQueue) return fail(QS_NoMemory);
  } else {
    delete queue;
  }
  m_nKind = kind;
  std::memcpy(m_Head.magic, head, 16);
  std::memcpy(m_Head.name, head + 16, 48);
  std::memcpy(m_Head.copyright, head + 64, 48);
  std::memcpy(m_Head.version, head + 112, 8);
  std::memcpy(m_Head.date, head + 120, 8);
  m_Head.blockSize = blockSize;
  m_Head.dataLength = dataLength;
  m_nRecords = records;
  m_pIndex = index;
  // The capacity equals the entry count because an opened dictionary gets no new entries; AddUser
  // works only inside the blocks that exist.
  m_nEntries = m_nIndexCap = entries;
  m_pData = data;
  m_pView = view;
  m_pMap = map.release();
  // The journal comes last, since replaying calls AddUser, which needs the index, the data and the
  // block size in place.
  if (kind == QBNY_USER) ReplayJournal(path);
  return QS_Success;
}

int QBnyDic::CreateFile(const char *path) {
  if (!path || !*path) return QS_BadArgument;
  CloseFile();
  m_pSave = new (std::nothrow) QSaveFile;
  m_pPath = CopyPath(path);
  m_pIndex = static_cast<QBnyIdx *>(QNewPtr(sizeof(QBnyIdx) * kMainIndexCap));
  m_pBlock = static_cast<uint8_t *>(QNewPtr(QBNY_MAIN_BLOCK));
  if (!m_pSave || !m_pPath || !m_pIndex || !m_pBlock) {
    Free();
    return QS_NoMemory;
  }
  int st = m_pSave->Begin(path);
  if (st != QS_Success) {
    Free();
    return st == QS_NoMemory ? st : QS_CannotOpen;
  }
  m_nKind = QBNY_MAIN;
  InitHeader(kMagicMain, kMainName, QBNY_MAIN_BLOCK);
  m_nIndexCap = kMainIndexCap;
  // The first entry starts at key 0, so FindEntry has an answer for every key from the first
  // record on. The entry stands for the block still being filled.
  m_nEntries = 1;
  m_pIndex[0] = QBnyIdx{0, 0, 0};
  st = WriteBuildState(false);
  // The error is kept, so AddBuild refuses more records and CloseFile does not commit the file.
  if (st != QS_Success) m_nBuildError = st;
  return st;
}

int QBnyDic::CreateUserDic() {
  CloseFile();
  if (!m_pQueue) m_pQueue = new (std::nothrow) QBQueue;
  m_pIndex = static_cast<QBnyIdx *>(QNewPtr(sizeof(QBnyIdx) * QBNY_USER_ENTRIES));
  m_pData = static_cast<uint8_t *>(QNewPtr(size_t{QBNY_USER_ENTRIES} * QBNY_USER_BLOCK));
  if (!m_pQueue || !m_pIndex || !m_pData) {
    Free();
    return QS_NoMemory;
  }
  m_pView = m_pData;
  m_nKind = QBNY_USER;
  InitHeader(kMagicUser, kUserName, QBNY_USER_BLOCK);
  m_Head.dataLength = uint32_t{QBNY_USER_ENTRIES} * QBNY_USER_BLOCK;
  // Each entry covers 0x10000 keys and owns the block of its own number: key 0x012340 falls in
  // entry 1. The last entry also takes all higher keys, as FindEntry sets no upper limit. With the
  // table laid out in advance, learning never has to split a block.
  for (int i = 0; i < QBNY_USER_ENTRIES; ++i)
    m_pIndex[i] = QBnyIdx{static_cast<uint32_t>(i) * 0x10000u, static_cast<uint16_t>(i), 0};
  m_nEntries = m_nIndexCap = QBNY_USER_ENTRIES;
  return QS_Success;
}

int QBnyDic::WriteAt(uint32_t offset, const void *data, uint32_t length) {
  FILE *file = m_pSave->GetFile();
  int st = QELSeekFile(file, static_cast<int32_t>(offset), 0);
  if (st == QS_Success) st = QELWriteFile(file, data, length);
  return st == QS_Success ? st : QS_WriteError;
}

// Header (with the blocks completed so far), index and, when asked, the current block.
int QBnyDic::WriteBuildState(bool withBlock) {
  uint8_t head[QBNY_HEADER];
  // The last entry is the block in memory. It counts only when it is written in the same call, so
  // a header on disk does not claim a block whose bytes are absent. After CreateFile the header
  // therefore says zero blocks.
  const uint16_t done = static_cast<uint16_t>(withBlock ? m_nEntries : m_nEntries - 1);
  HeaderImage(head, done, QBNY_INDEXLEN);
  // The area is written at full length each time, with zeros after the entries in use, so the data
  // area behind it keeps its place.
  uint8_t index[QBNY_INDEXLEN] = {};
  for (uint16_t i = 0; i < m_nEntries; ++i) {
    Set32(index + i * 8, m_pIndex[i].first);
    Set16(index + i * 8 + 4, m_pIndex[i].block);
    Set16(index + i * 8 + 6, m_pIndex[i].used);
  }
  int st = WriteAt(0, head, sizeof head);
  if (st == QS_Success) st = WriteAt(kIndexOffset, index, sizeof index);
  if (st == QS_Success && withBlock) {
    const QBnyIdx &cur = m_pIndex[m_nEntries - 1];
    st = WriteAt(kIndexOffset + QBNY_INDEXLEN + uint32_t{cur.block} * QBNY_MAIN_BLOCK, m_pBlock, QBNY_MAIN_BLOCK);
  }
  return st;
}

int QBnyDic::CloseFile() {
  int st = QS_Success;
  if (m_pSave) {
    // An earlier write error ends the build here without a commit. Free then deletes the save
    // object, and whatever stood at the path before stays.
    st = m_nBuildError;
    if (st == QS_Success) {
      // The last block is written at full size even when partly used, so the data length is a
      // whole number of blocks: three entries give three times QBNY_MAIN_BLOCK. The used bytes are
      // known from the index.
      m_Head.dataLength = uint32_t{m_nEntries} * QBNY_MAIN_BLOCK;
      st = WriteBuildState(true);
      if (st == QS_Success) st = m_pSave->Commit();
    }
    if (st != QS_Success) ZvLog(ZvLogWarning, kTag, "field dictionary %s not written (%d)", m_pPath, st);
  }
  Free();
  delete m_pQueue;
  m_pQueue = nullptr;
  return st;
}

int QBnyDic::WriteFile(const char *path) {
  if (!path || !*path) return QS_BadArgument;
  if (m_nKind != QBNY_USER || !m_pData) return QS_Failed;
  std::lock_guard<std::mutex> lock(m_QueueLock);
  // DrainQueue is called directly because GetQueue takes the same lock, and a std::mutex must not
  // be locked twice by one thread.
  DrainQueue();
  return WriteWhole(path);
}

int QBnyDic::WriteWhole(const char *path) {
  // Both callers hold the queue lock and have drained the queue, so the index, counts and data
  // written here belong to one state.
  const uint32_t indexLength = IndexLength(m_nEntries);
  auto *index = static_cast<uint8_t *>(QNewPtr(indexLength));
  if (!index) return QS_NoMemory;
  for (uint16_t i = 0; i < m_nEntries; ++i) {
    Set32(index + size_t{i} * 8, m_pIndex[i].first);
    Set16(index + size_t{i} * 8 + 4, m_pIndex[i].block);
    Set16(index + size_t{i} * 8 + 6, m_pIndex[i].used);
  }
  uint8_t head[QBNY_HEADER];
  HeaderImage(head, m_nEntries, indexLength);

  QSaveFile save;
  int st = save.Begin(path);
  if (st != QS_Success) {
    QDeletePtr(index);
    return st == QS_NoMemory ? st : QS_CannotOpen;
  }
  st = QELWriteFile(save.GetFile(), head, sizeof head);
  if (st == QS_Success) st = QELWriteFile(save.GetFile(), index, indexLength);
  if (st == QS_Success) st = QELWriteFile(save.GetFile(), m_pData, m_Head.dataLength);
  QDeletePtr(index);
  if (st != QS_Success) return QS_WriteError;  // the old file stays
  st = save.Commit();
  if (st != QS_Success) {
    ZvLog(ZvLogWarning, kTag, "cannot save the field file %s", path);
    return st;
  }
  // The journal's records are in the file now: it goes (one left behind follows another
  // file and is not read).
  QELDeleteFileA(QJournal::PathOf(path).c_str());
  FollowFile(path);
  return QS_Success;
}

int QBnyDic::SaveFile(const char *path, bool whole) {
  if (!path || !*path) return QS_BadArgument;
  if (m_nKind != QBNY_USER || !m_pData) return QS_Failed;
  std::lock_guard<std::mutex> lock(m_QueueLock);
  DrainQueue();
  // The whole file is written when asked for, when the journal cannot carry the state, or when its
  // records and the new ones together would pass the limit. Otherwise the save only appends.
  if (whole || m_bWhole || m_Journal.Records() + m_nPending > QBNY_JOURNAL_MAX) return WriteWhole(path);
  if (!m_nPending) return QS_Success;
  // A file written since by another process (a server quitting as this one took over)
  // ends the journal this one followed: the whole file.
  if (!m_Journal.StillFollows(path)) return WriteWhole(path);
  const int st = m_Journal.Append(path, m_pPending, m_nPending);
  // The pending records are forgotten only after a successful append. After another error they
  // stay and go out with the next save; a journal that cannot be opened leads to a whole write,
  // which clears them through FollowFile.
  if (st == QS_Success) m_nPending = 0;
  return st == QS_CannotOpen ? WriteWhole(path) : st;
}

void QBnyDic::Track(uint32_t key, uint16_t code, uint8_t score, uint8_t weight) {
  // Replayed records are in the journal already and must not be noted again. When a whole write is
  // due, the blocks themselves will be saved and single records are not needed.
  if (m_bReplaying || m_bWhole) return;
  if (!m_pPending) m_pPending = static_cast<uint8_t *>(QNewPtr(size_t{QBNY_JOURNAL_MAX} * QBNY_RECSIZE));
  if (!m_pPending || m_nPending >= QBNY_JOURNAL_MAX) {
    m_bWhole = true;  // more than a journal carries: the whole file
    m_nPending = 0;
    return;
  }
  PutRec(m_pPending + size_t{m_nPending} * QBNY_RECSIZE, key, code, score, weight);
  ++m_nPending;
}

// The journal's whole groups, in order, learned again in memory; the files stay as they are.
void QBnyDic::ReplayJournal(const char *path) {
  // The flag keeps Track quiet while AddUser runs for each record. Without it every opening would
  // queue the old records for the journal once more.
  m_bReplaying = true;
  const QJournal::Replayed read = m_Journal.Replay(path, QBNY_JOURNAL_MAX, [this](const uint8_t *p) {
    const QByteReader record(p, QBNY_RECSIZE);
    Rec rec;
    // A record AddData would refuse is passed over.
    if (ReadRec(record, 0, &rec) && rec.score <= QBNY_MAXSCORE && rec.weight <= QBNY_MAXSCORE)
      AddUser(rec.key, rec.code, rec.score, rec.weight);
  });
  m_bReplaying = false;
  m_nPending = 0;
  // Unread, the journal stays for the next reader; this dictionary's next save writes the
  // whole file.
  m_bWhole = read == QJournal::kUnread || !m_Journal.HasFile() || m_Journal.NeedsWhole();
}

int QBnyDic::SetProperty(uint16_t id, const char *text, uint16_t length) {
  if (m_nKind == QBNY_NONE) return QS_Failed;
  char *field;
  size_t width;
  switch (id) {
    case QBNY_PROP_NAME: field = m_Head.name, width = sizeof m_Head.name; break;
    case QBNY_PROP_COPYRIGHT: field = m_Head.copyright, width = sizeof m_Head.copyright; break;
    case QBNY_PROP_VERSION: field = m_Head.version, width = sizeof m_Head.version; break;
    case QBNY_PROP_DATE: field = m_Head.date, width = sizeof m_Head.date; break;
    default: return QS_BadArgument;
  }
  if (!text) return QS_BadArgument;
  size_t n = 0;
  while (n < length && text[n]) ++n;
  PutText(field, width, text, n);
  // A text that is too long is still stored, cut to the field's width; the status tells the caller
  // that it was shortened.
  return n > width ? QS_BufferTooSmall : QS_Success;
}

int QBnyDic::GetProperty(uint16_t id, void *out, uint16_t size) {
  if (m_nKind == QBNY_NONE) return QS_Failed;
  if (!out || size == 0) return QS_BadArgument;
  const char *field = nullptr;
  size_t width = 0;
  switch (id) {
    case QBNY_PROP_NAME: field = m_Head.name, width = sizeof m_Head.name; break;
    case QBNY_PROP_COPYRIGHT: field = m_Head.copyright, width = sizeof m_Head.copyright; break;
    case QBNY_PROP_VERSION: field = m_Head.version, width = sizeof m_Head.version; break;
    case QBNY_PROP_DATE: field = m_Head.date, width = sizeof m_Head.date; break;
    case QBNY_PROP_BLOCKS: {
      const uint16_t blocks = IndexCountInFile();
      // The block count goes out in 2 or 4 bytes, as the caller's size says, and other sizes are
      // refused. It is copied bytewise, so the output buffer needs no alignment.
      if (size == 2) {
        std::memcpy(out, &blocks, 2);
      } else if (size == 4) {
        const uint32_t v = blocks;
        std::memcpy(out, &v, 4);
      } else {
        return QS_BadArgument;
      }
      return QS_Success;
    }
    case QBNY_PROP_RECORDS:
    case QBNY_PROP_RECORDS2:
      if (size != 4) return QS_BadArgument;
      std::memcpy(out, &m_nRecords, 4);
      return QS_Success;
    default: return QS_BadArgument;
  }
  // A full field has no closing NUL, so the count stops at its width as well.
  size_t n = 0;
  while (n < width && field[n]) ++n;
  auto *dst = static_cast<char *>(out);
  // The buffer is cleared first, which gives the text its closing NUL whenever the size exceeds
  // its length. A size equal to the length succeeds without one, and a smaller size returns the
  // cut text with QS_BufferTooSmall.
  std::memset(dst, 0, size);
  std::memcpy(dst, field, n < size ? n : size);
  return n > size ? QS_BufferTooSmall : QS_Success;
}

// Blocks as the file counts them: a dictionary being built counts its completed blocks.
uint16_t QBnyDic::IndexCountInFile() const {
  return static_cast<uint16_t>(m_pSave ? m_nEntries - 1 : m_nEntries);
}

int QBnyDic::FindEntry(uint32_t key) const {
  const int n = m_nEntries;
  // The result is the last entry whose first key is not above the wanted one, or -1 when the table
  // is empty or starts beyond the key.
  if (n == 0 || m_pIndex[0].first > key) return -1;
  int pos = 0;
  // Large tables are entered by three jumps of a half, a quarter and an eighth, each taken only if
  // it does not pass the key. With 100 entries and a very high key the position goes 0, 50, 75,
  // 87, and the plain walk covers the last 12.
  if (n > 64) {
    for (int eighths : {4, 2, 1}) {
      const int probe = pos + n * eighths / 8;
      if (probe < n && m_pIndex[probe].first <= key) pos = probe;
    }
  }
  while (pos + 1 < n && m_pIndex[pos + 1].first <= key) ++pos;
  return pos;
}

const uint8_t *QBnyDic::LoadBlock(int entry) {
  const QBnyIdx &e = m_pIndex[entry];
  if (m_pView) return m_pView + size_t{e.block} * m_Head.blockSize;
  if (!m_pSave) return nullptr;
  if (entry == m_nEntries - 1) return m_pBlock;  // not written yet
  if (entry == m_nLoadEntry) return m_pLoad;
  if (!m_pLoad) m_pLoad = static_cast<uint8_t *>(QNewPtr(QBNY_MAIN_BLOCK));
  if (!m_pLoad) return nullptr;
  // The cached number is cleared before reading, so a failed read cannot leave half a block that
  // later passes for the old entry. A completed block does not change again during the build, so a
  // successful read stays valid.
  m_nLoadEntry = -1;
  FILE *file = m_pSave->GetFile();
  int st = QELSeekFile(file, static_cast<int32_t>(kIndexOffset + QBNY_INDEXLEN + uint32_t{e.block} * QBNY_MAIN_BLOCK), 0);
  if (st == QS_Success) st = QELReadFile(file, m_pLoad, QBNY_MAIN_BLOCK);
  if (st != QS_Success) return nullptr;
  m_nLoadEntry = entry;
  return m_pLoad;
}

int QBnyDic::SearchData(uint32_t wordId, QBnyTbl *table) {
  if (!table) return QS_BadArgument;
  table->Clear();
  if (m_nKind == QBNY_NONE) return QS_Failed;
  // Queued learning is added first, so a search already sees what PutQueue was given. It must
  // happen before the entry is looked up, because adding moves records and changes the used
  // length.
  if (m_nKind == QBNY_USER) GetQueue();
  uint32_t key;
  // An id without a key is treated like one without records, so it still reaches the default
  // answer or QS_NoData below.
  const int entry = MakeKey(wordId, &key) ? FindEntry(key) : -1;
  if (entry >= 0) {
    const QBnyIdx &e = m_pIndex[entry];
    const uint8_t *bytes = LoadBlock(entry);
    if (!bytes) return QS_ReadError;
    const QByteReader block(bytes, e.used);
    const size_t n = e.used / QBNY_RECSIZE;
    const bool sorted = m_nKind != QBNY_USER;
    size_t pos = 0;
    Rec rec;
    if (sorted) {
      // The jumps go only to records whose key is strictly smaller, so the first record of the
      // wanted key is not skipped. With 80 records and a high key the position goes 0, 40, 60, 70
      // before the walk starts.
      for (size_t part : {size_t{2}, size_t{4}, size_t{8}}) {
        const size_t probe = pos + n / part;
        if (probe < n && ReadRec(block, probe, &rec) && rec.key < key) pos = probe;
      }
    }
    for (; pos < n && table->count < QBNY_MAXFIELD && ReadRec(block, pos, &rec); ++pos) {
      // In sorted blocks a larger key ends the search. A user block has no such order and is read
      // to its end or until the table is full.
      if (sorted && rec.key > key) break;
      if (rec.key == key) table->data[table->count++] = QBnyField{rec.code, rec.score, rec.weight};
    }
  }
  if (table->count) return QS_Success;
  // Words whose id has 3 in the top byte get the default field with score and weight 1 when no
  // record was found, so for them the search succeeds even with an empty dictionary.
  if (wordId >> 24 == 3) {
    table->data[0] = QBnyField{QBNY_DEFAULT_FIELD, 1, 1};
    table->count = 1;
    return QS_Success;
  }
  return QS_NoData;
}

int QBnyDic::AddData(uint32_t wordId, uint16_t code, uint16_t score, uint16_t weight) {
  uint32_t key;
  if (wordId == 0 || score > QBNY_MAXSCORE || weight > QBNY_MAXSCORE || !MakeKey(wordId, &key))
    return QS_BadArgument;
  // The values come in as 16 bits and were checked against QBNY_MAXSCORE above, before being
  // narrowed. Narrowing first would let 256 pass as 0.
  const auto s = static_cast<uint8_t>(score), w = static_cast<uint8_t>(weight);
  if (m_nKind == QBNY_USER && m_pData) return AddUser(key, code, s, w);
  if (m_nKind == QBNY_MAIN && m_pSave) {
    if (key >= 0x1000000u) return QS_BadArgument;  // only the user dictionary keeps such ids
    return AddBuild(key, code, s, w);
  }
  return QS_Failed;
}

int QBnyDic::AddUser(uint32_t key, uint16_t code, uint8_t score, uint8_t weight) {
  const int entry = FindEntry(key);
  if (entry < 0) return QS_NoData;
  // The values are noted as they came in, before they are joined with an older record. Replaying
  // them in the same order repeats the joining and leads to the same block.
  Track(key, code, score, weight);
  QBnyIdx &e = m_pIndex[entry];
  const uint16_t bs = m_Head.blockSize;
  uint8_t *block = m_pData + size_t{e.block} * bs;
  const QByteReader in(block, e.used);
  Rec rec;
  for (size_t i = 0; i < e.used / QBNY_RECSIZE && ReadRec(in, i, &rec); ++i) {
    if (rec.key != key || rec.code != code) continue;
    // Score and weight are compared separately. An old record with 5 and 2 and a new one with 3
    // and 4 leave one record with 5 and 4, which moves to the end as the newest.
    if (rec.score > score) score = rec.score;
    if (rec.weight > weight) weight = rec.weight;
    // The later records close the gap without changing their order, which keeps the oldest at the
    // front. At least 8 bytes are free afterwards, so the full-block case below does not also drop
    // a record.
    std::memmove(block + i * QBNY_RECSIZE, block + (i + 1) * QBNY_RECSIZE, e.used - (i + 1) * QBNY_RECSIZE);
    e.used = static_cast<uint16_t>(e.used - QBNY_RECSIZE);
    --m_nRecords;
    break;
  }
  if (e.used >= bs) {  // full: the oldest record goes
    std::memmove(block, block + QBNY_RECSIZE, e.used - QBNY_RECSIZE);
    e.used = static_cast<uint16_t>(e.used - QBNY_RECSIZE);
    --m_nRecords;
  }
  PutRec(block + e.used, key, code, score, weight);
  // The rest of the block is cleared, so bytes of records that moved or were dropped do not end up
  // in the saved file.
  std::memset(block + e.used + QBNY_RECSIZE, 0, bs - e.used - QBNY_RECSIZE);
  e.used = static_cast<uint16_t>(e.used + QBNY_RECSIZE);
  ++m_nRecords;
  return QS_Success;
}

int QBnyDic::AddBuild(uint32_t key, uint16_t code, uint8_t score, uint8_t weight) {
  if (m_nBuildError) return m_nBuildError;
  if (m_nRecords && key < m_nLastKey) return QS_BadArgument;  // records come in key order
  QBnyIdx *cur = &m_pIndex[m_nEntries - 1];
  if (cur->used >= QBNY_MAIN_BLOCK) {
    // The index area is full, so no further block can be described. Nothing has been changed yet,
    // and the records added so far can still be closed into a file.
    if (m_nEntries >= m_nIndexCap) return QS_NoRoom;
    // The new record's key stays together: up to 3 of its records move on with it.
    const QByteReader in(m_pBlock, cur->used);
    // Records are read backwards from the end of the block. If the last two have the new key, take
    // becomes 2, 16 bytes move, and the new block starts with them. FindEntry then leads to the
    // new block for that key, where SearchData finds them beside the new record.
    size_t take = 0;
    Rec rec;
    while (take < 3 && ReadRec(in, cur->used / QBNY_RECSIZE - take - 1, &rec) && rec.key == key) ++take;
    uint8_t moved[3 * QBNY_RECSIZE];
    const size_t keep = cur->used - take * QBNY_RECSIZE;
    std::memcpy(moved, m_pBlock + keep, take * QBNY_RECSIZE);
    std::memset(m_pBlock + keep, 0, take * QBNY_RECSIZE);
    cur->used = static_cast<uint16_t>(keep);
    const uint16_t next = static_cast<uint16_t>(cur->block + 1);
    // The new entry is placed behind the counted ones, so the write below does not include it. Its
    // used length already covers the records that move.
    m_pIndex[m_nEntries] = QBnyIdx{key, next, static_cast<uint16_t>(take * QBNY_RECSIZE)};
    m_Head.dataLength += QBNY_MAIN_BLOCK;
    int st = WriteBuildState(true);  // the full block with the header counting it
    if (st != QS_Success) {
      // The length is taken back and the error kept. The moved records are gone from the block by
      // now, so the build cannot go on and will not be committed.
      m_Head.dataLength -= QBNY_MAIN_BLOCK;
      m_nBuildError = st;
      return st;
    }
    ++m_nEntries;
    cur = &m_pIndex[m_nEntries - 1];
    std::memset(m_pBlock, 0, QBNY_MAIN_BLOCK);
    std::memcpy(m_pBlock, moved, take * QBNY_RECSIZE);
  }
  PutRec(m_pBlock + cur->used, key, code, score, weight);
  cur->used = static_cast<uint16_t>(cur->used + QBNY_RECSIZE);
  ++m_nRecords;
  m_nLastKey = key;
  return QS_Success;
}

int QBnyDic::PutQueue(uint32_t wordId, uint16_t code, uint8_t score, uint8_t weight) {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  // The queue takes values unchecked: an id without a key or a score that is too high shows only
  // when the slot is drained and AddData refuses it.
  if (!m_pQueue) return QS_Failed;
  return m_pQueue->Put(QBQueue::MakeSlot(wordId, code, score, weight));
}

int QBnyDic::GetQueue() {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  return DrainQueue();
}

int QBnyDic::DrainQueue() {
  if (!m_pQueue) return QS_Success;
  // A refused slot does not stop the loop. The rest are still added, and the caller gets the last
  // failure, if there was one. The caller must hold the queue lock.
  int result = QS_Success;
  uint64_t slot;
  while (m_pQueue->Get(&slot) == QS_Success) {
    // A slot carries the word id in its low 32 bits, the code in the next 16, then the score and
    // the weight in 8 bits each.
    const int st = AddData(static_cast<uint32_t>(slot), static_cast<uint16_t>(slot >> 32),
                           static_cast<uint8_t>(slot >> 48), static_cast<uint8_t>(slot >> 56));
    if (st != QS_Success) result = st;
  }
  return result;
}

int QBnyDic::ClearQueue() {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  if (!m_pQueue) return QS_Failed;
  m_pQueue->Clear();
  return QS_Success;
}

uint16_t QBnyDic::QueueCount() const { return m_pQueue ? m_pQueue->Count() : 0; }

// ---- Field selector

QBunya::QBunya(QBnyDic *mainDic, QBnyDic *userDic) : QCStatus(QS_Success), m_pMainDic(mainDic), m_pUserDic(userDic) {}

const QBnyTbl &QBunya::GetTable(int which) const {
  switch (which) {
    case 1: return m_tSentence;
    case 2: return m_tHistory1;
    case 3: return m_tHistory2;
    default: return m_tCurrent;
  }
}

void QBunya::MergeTable(QBnyTbl &dst, const QBnyTbl &src, uint16_t cap) {
  const QBnyTbl incoming = src;  // src may be dst
  if (dst.count > QBNY_MAXFIELD) dst.count = QBNY_MAXFIELD;
  for (int k = 0; k < incoming.count && k < QBNY_MAXFIELD; ++k) {
    const QBnyField in = incoming.data[k];
    int at = dst.Find(in.code);
    if (at >= 0) {
      // The sum is made in a wide type, since two 8-bit scores such as 200 and 100 would otherwise
      // wrap to 44 before the cap applies. Only the score changes; the entry keeps the weight it
      // had.
      const unsigned sum = unsigned{dst.data[at].score} + in.score;
      dst.data[at].score = static_cast<uint8_t>(sum < cap ? sum : cap);
    } else {
      if (dst.count == QBNY_MAXFIELD) dst.count = QBNY_MAXFIELD - 1;
      at = dst.count++;
      dst.data[at] = in;
    }
    // The merged entry goes before every entry that does not outscore it.
    const QBnyField moved = dst.data[at];
    // The entry is taken out by moving the later ones up, and then put back at its new place. With
    // A at 5 and B at 3, merging B with 2 makes B 5; A does not outscore it, so B goes first.
    for (int i = at; i + 1 < dst.count; ++i) dst.data[i] = dst.data[i + 1];
    int pos = 0;
    while (pos < dst.count - 1 && dst.data[pos].score > moved.score) ++pos;
    for (int i = dst.count - 1; i > pos; --i) dst.data[i] = dst.data[i - 1];
    dst.data[pos] = moved;
  }
}

int QBunya::SelectWord(uint32_t wordId) {
  if (wordId == QBNY_BREAK) return BreakBunya();
  // The main dictionary is merged first and the user dictionary second, so among equal scores the
  // user's fields end up ahead. A word neither of them knows changes nothing and still counts as
  // success.
  for (QBnyDic *dic : {m_pMainDic, m_pUserDic}) {
    QBnyTbl found;
    if (dic && dic->SearchData(wordId, &found) == QS_Success) {
      MergeTable(m_tCurrent, found, QBNY_CAP);
      MergeTable(m_tSentence, found, QBNY_CAP);
    }
  }
  return QS_Success;
}

int QBunya::SelectBunya(const QBnyTbl *table) {
  if (!table) return QS_BadArgument;
  MergeTable(m_tCurrent, *table, QBNY_CAP);
  MergeTable(m_tSentence, *table, QBNY_CAP);
  return QS_Success;
}

int QBunya::BreakBunya() {
  m_tCurrent.Clear();
  // The histories shift before the new sentence is stored. After sentences S1 and S2, the second
  // break leaves S1 in history 2 and S2 in history 1; a third break drops S1.
  m_tHistory2 = m_tHistory1;
  MergeTable(m_tCurrent, m_tHistory2, QBNY_CAP);
  m_tHistory1 = m_tSentence;
  // The newer history is merged last and so leads among equal scores. The current table was
  // cleared first, so after a break it holds no more than the last two sentences.
  MergeTable(m_tCurrent, m_tHistory1, QBNY_CAP);
  m_tSentence.Clear();
  return QS_Success;
}

int QBunya::ResetBunya() {
  m_tCurrent.Clear();
  m_tSentence.Clear();
  m_tHistory1.Clear();
  m_tHistory2.Clear();
  return QS_Success;
}

int QBunya::SetRequisiteScore(uint16_t score) {
  // Merging caps joined scores at QBNY_CAP, so a higher threshold could not be reached that way,
  // and 0 would make every entry active.
  if (score < 1 || score > QBNY_CAP) return QS_Failed;
  m_nRequisite = score;
  return QS_Success;
}

int QBunya::SetCurrentBunya(uint16_t code) { return SetCurrentBunya(&code, 1); }

int QBunya::SetCurrentBunya(const uint16_t *codes, uint16_t count) {
  // The reset comes before the check, so a refused list still leaves all four tables empty.
  ResetBunya();
  if (!codes || count == 0 || codes[0] == 0) return QS_Failed;
  for (uint16_t i = 0; i < count && m_tCurrent.count < QBNY_MAXFIELD && codes[i]; ++i) {
    if (m_tCurrent.Find(codes[i]) >= 0) continue;
    // The score equals the requisite, which makes the field active at once. The weight of 0 plays
    // no part, as ScoreOf takes weights from the word's own fields. A code of 0 ends the list, and
    // repeated codes are passed over.
    m_tCurrent.data[m_tCurrent.count++] = QBnyField{codes[i], static_cast<uint8_t>(m_nRequisite), 0};
  }
  // The sentence table gets the same fields, so they pass into the history at the next break
  // instead of vanishing with the current table.
  m_tSentence = m_tCurrent;
  return QS_Success;
}

uint16_t QBunya::GetCurrentBunya() {
  // Looking at the first entry is enough because the table is in descending order of score. The
  // answer 0 means that no field is active.
  return m_tCurrent.count && m_tCurrent.data[0].score >= m_nRequisite ? m_tCurrent.data[0].code : 0;
}

uint16_t QBunya::GetCurrentBunya(uint16_t *dst) {
  uint16_t n = 0;
  for (int i = 0; i < m_tCurrent.count && i < QBNY_MAXFIELD; ++i) {
    if (m_tCurrent.data[i].score < m_nRequisite) continue;
    // With a null pointer the call only counts, so a caller can ask for the number first.
    // Otherwise the array needs room for up to QBNY_MAXFIELD codes.
    if (dst) dst[n] = m_tCurrent.data[i].code;
    ++n;
  }
  return n;
}

// Highest weight among the word's fields that are active: the current table is walked in
// order up to its first entry below the requisite score.
uint16_t QBunya::ScoreOf(const QBnyTbl &fields) const {
  uint16_t best = 0;
  for (int k = 0; k < fields.count && k < QBNY_MAXFIELD; ++k) {
    for (int i = 0; i < m_tCurrent.count && i < QBNY_MAXFIELD; ++i) {
      // The descending order makes all later entries inactive too. If a word has field 10 with
      // weight 3 and field 20 with weight 7, and only 20 is active, the result is 7.
      if (m_tCurrent.data[i].score < m_nRequisite) break;
      if (m_tCurrent.data[i].code == fields.data[k].code && fields.data[k].weight > best) best = fields.data[k].weight;
    }
  }
  return best;
}

uint16_t QBunya::GetBunyaScore(uint32_t wordId) {
  // Waiting word ids are selected first, so the current table includes them before it is tested.
  GetQueue();
  if (m_tCurrent.count == 0 || m_tCurrent.data[0].score < m_nRequisite) return 0;
  uint16_t best = 0;
  for (QBnyDic *dic : {m_pMainDic, m_pUserDic}) {
    QBnyTbl found;
    if (!dic || dic->SearchData(wordId, &found) != QS_Success) continue;
    const uint16_t score = ScoreOf(found);
    // The better of the two dictionaries counts; their weights are not added up.
    if (score > best) best = score;
  }
  return best;
}

uint16_t QBunya::GetBunyaScore(const QBnyTbl *table) {
  GetQueue();
  if (!table || m_tCurrent.count == 0 || m_tCurrent.data[0].score < m_nRequisite) return 0;
  return ScoreOf(*table);
}

int QBunya::SearchWord(uint32_t wordId, QBnyTbl *table) {
  if (!m_pMainDic) return QS_NoDictionary;
  return m_pMainDic->SearchData(wordId, table);
}

int QBunya::LearnWord(uint32_t wordId, uint16_t code, uint16_t score, uint16_t weight) {
  if (!m_pUserDic) return QS_NoDictionary;
  return m_pUserDic->AddData(wordId, code, score, weight);
}

// This queue belongs to the selector and holds word ids to be selected later. The overload below
// feeds the user dictionary's own queue, whose slots are records to be learned.
int QBunya::PutQueue(uint32_t wordId) { return m_Queue.Put(wordId); }

int QBunya::PutQueue(uint32_t wordId, uint16_t code, uint8_t score, uint8_t weight) {
  if (!m_pUserDic) return QS_NoDictionary;
  return m_pUserDic->PutQueue(wordId, code, score, weight);
}

int QBunya::GetQueue() {
  // Here only the low half of the slot is used, as the word id. A QBNY_BREAK among the ids reaches
  // SelectWord in its turn, so breaks keep their place between words.
  uint64_t slot;
  while (m_Queue.Get(&slot) == QS_Success) SelectWord(static_cast<uint32_t>(slot));
  return QS_Success;
}

int QBunya::ClearQueue() {
  m_Queue.Clear();
  if (m_pUserDic) m_pUserDic->ClearQueue();
  return QS_Success;
}
