// Dictionary creation: see qeldiccreate.h.
#include "qeldiccreate.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "ZvLog.h"
#include "qelcode.h"
#include "qellrn.h"
#include "qelsavefile.h"
#include "qelseqcreate.h"
#include "qelstr.h"
#include "qeltrie.h"
#include "qeltriecreate.h"
#include "qelyomi.h"

namespace {

// Builds a new dictionary in temporary files and moves it over the target once it is complete.
// Records or ready entry data pass a few checks and go to one of three store builders, picked at
// the first use from the header's key code, which write to a body file. Eof then assembles the
// target: fixed area, index, body, a search index for some tries, and at last the header at offset
// 0. The steps hand offsets to each other through the shared header, so their order is fixed, and
// the key code has to be set before the first record.
const char kTag[] = "QEL.dic";

// Magics of the types 1 to 12.
const char *const kMagic[] = {
    "$OXTA_MDIC$",     "$OXTA_UDIC$",     "$OXTA_EDIC$",     "$OXTA_NLP_MDIC$",
    "$OXTA_NLP_UDIC$", "$OXTA_NLP_EDIC$", "$OXTA_RUI_MDIC$", "$OXTA_RUI_UDIC$",
    "$OXTA_RUI_EDIC$", "$OXTA_WAEI_MDIC$", "$OXTA_WAEI_UDIC$", "$OXTA_WAEI_EDIC$",
};
// Identity bytes 136 and 137 of the types 1 to 12.
const uint8_t kDicId[12][2] = {{0, 1}, {3, 2}, {3, 3}, {0, 0x81}, {0, 0}, {3, 0x83},
                               {0, 0x85}, {0, 0}, {0, 0}, {0, 0x86}, {0, 0}, {0, 0}};

// The index of a main dictionary, the body and the end of a trie's index trailer are brought to
// multiples of this.
constexpr uint32_t kAlign = 4096;
// With the 256-byte header and the 64-byte table this gives 256 + 64 + 3776 = 4096, so the index
// area of these types starts aligned without a call of PadTarget.
constexpr uint32_t kOtherFix = 3776;  // zeros after the table in a fixed area without data
// Also the size of the stack buffers in CopyFrom and MoveBody, so no piece passed to CopyFrom may
// be larger.
constexpr uint32_t kCopyPiece = 4096;
constexpr uint32_t kBodyPiece = 2048;
// The length goes through SetV16 as a 16-bit value; a longer record would lose its upper bits in
// the cast.
constexpr int kDataMax = 0xFFFF;
constexpr QELStatus kNoSource = 21;  // a table source that cannot be opened

// The copy belongs to the caller, who frees it with QDeletePtr; null means no memory.
char *CopyText(const char *text) {
  size_t n = std::strlen(text);
  char *p = static_cast<char *>(QNewPtr(n + 1));
  if (p) std::memcpy(p, text, n + 1);
  return p;
}

}  // namespace

// Builds folder + name + suffix and lets mkstemp replace the X's and create the file. For
// "/a/b.dic" and "@body" the buffer is 3 + 5 + 8 = 16 bytes, the 8 counting the terminating zero.
// On success the caller owns the string and the file behind it; on failure out stays null.
QELStatus QDicCreate::MakeTemp(const char *path, const char *name, char **out) {
  *out = nullptr;
  const char *slash = std::strrchr(path, '/');
  // The slash is counted in, so the folder part can be copied as it stands; a bare file name gives
  // 0 and the file lands in the current directory. The final rename needs both names on one file
  // system, hence the same folder.
  const size_t dir = slash ? size_t(slash - path + 1) : 0;
  const char *base = name ? name : path + dir;
  static const char kSuffix[] = ".XXXXXX";
  const size_t n = dir + std::strlen(base) + sizeof kSuffix;
  char *tmp = static_cast<char *>(QNewPtr(n));
  if (!tmp) return QS_NoMemory;
  std::memcpy(tmp, path, dir);
  std::strcpy(tmp + dir, base);
  std::strcat(tmp, kSuffix);
  int fd = mkstemp(tmp);  // 0600, in the target's folder
  if (fd < 0) {
    QDeletePtr(tmp);
    return QS_CannotOpen;
  }
  // The descriptor has done its work by creating the file under a unique name; the streams open it
  // again by path.
  close(fd);
  *out = tmp;
  return QS_Success;
}

// Every early return leaves a failure in m_nStatus, and the success value is set on the last line
// alone. Files made before a failure stay recorded in the members, so the destructor can remove
// them.
QDicCreate::QDicCreate(const char *path, QDicType type, QDicHeader *header) : m_nType(type), m_pHeader(header) {
  m_nStatus = QS_NotReady;
  // The range check also protects the lookups with type - 1 in kMagic and kDicId below.
  if (!path || !*path || !header || type < QDT_Main || type > QDT_WaeiExpert) return;
  if (!(m_pPath = CopyText(path))) return;
  // From here a failure is the file's (a missing folder, no room, no permission).
  if (MakeTemp(path, nullptr, &m_pTargetTmp) || MakeTemp(path, "@body", &m_pBodyTmp)) {
    m_nStatus = QS_CannotOpen;
    return;
  }
  m_pTarget = new (std::nothrow) QFStream(m_pTargetTmp, QFileCreate);
  m_pBody = new (std::nothrow) QFStream(m_pBodyTmp, QFileCreate2);
  if (!m_pTarget || !m_pBody || m_pTarget->GetStatus() || m_pBody->GetStatus()) {
    m_nStatus = QS_CannotOpen;
    return;
  }
  // Reserves the header's place. The real image is written by Eof when all offsets are known, so
  // an unfinished file carries no magic.
  uint8_t zero[QDIC_HEADER_SIZE] = {};
  if (QELStatus st = m_pTarget->SetFilePos(0) ? QS_SeekError : m_pTarget->Write(zero, sizeof zero)) {
    m_nStatus = static_cast<uint32_t>(st);
    return;
  }

  *header = QDicHeader();
  // Types count from 1 and the tables from 0: type 2 takes entry 1, "$OXTA_UDIC$".
  header->SetType(kMagic[type - 1]);
  header->m_nBlockSize = 4096;
  header->m_nIndexCount = 5120;
  header->m_nFixStart = QDIC_HEADER_SIZE;
  header->m_aDicID[0] = kDicId[type - 1][0];
  header->m_aDicID[1] = kDicId[type - 1][1];
  // The second index mirrors the first: its key takes the code and maximum of the first one's word
  // (QKC_UCS, 64), its word those of the first one's key (QKC_YMS, 32).
  if (type == QDT_User) {
    header->m_nKeyCode = QKC_YMS;
    header->m_nKeyMax = 32;
    header->m_nWordCode = QKC_UCS;
    header->m_nWordMax = 64;
    header->m_nNlpKeyCode = QKC_UCS;
    header->m_nNlpKeyMax = 64;
    header->m_nNlpWordCode = QKC_YMS;
    header->m_nNlpWordMax = 32;
  }
  if (type == QDT_Main) {
    // Set ahead so that both returns below report a file failure; the last line clears it.
    m_nStatus = QS_CannotOpen;
    if (MakeTemp(path, "@owt", &m_pOwtTmp)) return;
    m_pOwt = new (std::nothrow) QFStream(m_pOwtTmp, QFileCreate2);
    if (!m_pOwt || m_pOwt->GetStatus()) return;
  }
  m_nStatus = QS_Success;
}

// The builders were given references to the body and one-word streams, so they go before the
// streams, and the files are unlinked after their streams are gone. The header belongs to the
// caller and stays.
QDicCreate::~QDicCreate() {
  delete m_pTrie;
  delete m_pSeq;
  delete m_pUser;
  delete m_pTarget;
  delete m_pOwt;
  delete m_pBody;
  delete m_pGai;
  delete m_pGaku;
  RemoveTemps();
  QDeletePtr(m_pPath);
}

// Each name is cleared once its file is removed, so the call from Eof and the later one from the
// destructor do not collide. After a successful Commit the target's name is already null and the
// finished file is left alone.
void QDicCreate::RemoveTemps() {
  for (char **p : {&m_pTargetTmp, &m_pBodyTmp, &m_pOwtTmp}) {
    if (!*p) continue;
    unlink(*p);
    QDeletePtr(*p);
    *p = nullptr;
  }
}

QELStatus QDicCreate::Initialize() {
  // Runs at the first accepted record, or in Eof when there was none. The kind is fixed from then
  // on; a later SetKeyCode changes the header but not the builder.
  if (m_bStarted) return QS_Success;
  if (m_nStatus || !m_pBody) return QS_Failed;
  const uint8_t code = m_pHeader->m_nKeyCode;
  QELStatus st;
  if (code == QKC_TRIE_YMS || code == QKC_TRIE_RAW || code == QKC_TRIE_UTF) {
    m_nKind = kTrie;
    // A one-word file exists for the main type alone; other tries get the unopened m_NoOwt,
    // because the builder takes a reference and not a pointer.
    m_pTrie = new (std::nothrow) QTrieCreater(*m_pBody, m_pOwt ? *m_pOwt : m_NoOwt, m_pHeader);
    st = m_pTrie ? static_cast<QELStatus>(m_pTrie->GetStatus()) : QS_NoMemory;
  } else if (code == QKC_YMS && m_nType == QDT_User) {
    // Needs both the reading code and QDT_User. The other user types, QDT_NlpUser and QDT_RuiUser,
    // fall through to the sequence store unless their key code is a trie's.
    m_nKind = kUser;
    m_pUser = new (std::nothrow) SeqUserCreater(*m_pBody, m_pHeader);
    st = m_pUser ? static_cast<QELStatus>(m_pUser->GetStatus()) : QS_NoMemory;
  } else {
    m_nKind = kSeq;
    m_pSeq = new (std::nothrow) SeqCreater(*m_pBody, m_pHeader);
    st = m_pSeq ? static_cast<QELStatus>(m_pSeq->GetStatus()) : QS_NoMemory;
  }
  if (st) {
    delete m_pTrie;
    delete m_pSeq;
    delete m_pUser;
    m_pTrie = nullptr;
    m_pSeq = nullptr;
    m_pUser = nullptr;
    // The body file may be half written: the build cannot succeed any more.
    m_nStatus = QS_Failed;
    return QS_Failed;
  }
  // Set after the builder has reported success, so a true flag means that the builder of m_nKind
  // exists.
  m_bStarted = true;
  return QS_Success;
}

// ---- records

QELStatus QDicCreate::EncodeKey(const uint16_t *key, uint8_t *out, int *len) const {
  // The maximum is applied twice: first as a count of UTF-16 units for the cut, then as a byte
  // limit for the encoded key. The maximum is one byte, so the callers' zeroed 256-byte buffers
  // keep a zero behind a key of 255 bytes.
  const int code = m_pHeader->m_nKeyCode;
  const int max = m_pHeader->m_nKeyMax;
  if (max <= 0) return QS_Failed;
  const int16_t n = LenWcsN(key, static_cast<int16_t>(max));
  if (n <= 0) return QS_Failed;
  int16_t r;
  switch (code) {
    case QKC_YMS:
    case QKC_TRIE_YMS: r = WcsToYms(key, n, out, static_cast<int16_t>(max)); break;
    case QKC_UTF:
    case QKC_TRIE_UTF: r = WcsToUtf(key, n, out, static_cast<int16_t>(max)); break;
    // Keys in the remaining codes, QKC_TRIE_RAW among them, can enter through the byte overloads
    // only.
    default: return QS_Failed;
  }
  if (r <= 0) return QS_Failed;
  *len = r;
  return QS_Success;
}

// A key that fills the maximum needs no terminating zero, and a longer one is cut without an
// error: with a maximum of 32, a 40-byte key counts as 32.
int QDicCreate::ByteKeyLen(const uint8_t *key) const {
  int n = 0;
  while (n < m_pHeader->m_nKeyMax && key[n]) ++n;
  return n;
}

QELStatus QDicCreate::CheckReading(const uint8_t *key, int keyLen) const {
  const uint8_t code = m_pHeader->m_nKeyCode;
  // Keys in other codes are not readings, and the byte classes below would mean nothing for them.
  if (code != QKC_YMS && code != QKC_TRIE_YMS) return QS_Success;
  // Reads the first byte without a length test; both callers have refused empty keys before.
  if (IsYcType(key[0], QCT_KINSOKU2)) return QS_NoReading;
  for (int i = 0; i < keyLen; ++i)
    if (IsYcType(key[i], QCT_COMMA | QCT_PERIOD)) return QS_NoReading;
  return QS_Success;
}

QELStatus QDicCreate::AddToBuilder(const uint8_t *key, int keyLen, const uint8_t *data, int dataLen) {
  QELStatus st;
  switch (m_nKind) {
    case kTrie: st = m_pTrie->Add(key, keyLen, data, dataLen); break;
    case kUser: st = m_pUser->Add(key, keyLen, data, dataLen); break;
    default: st = m_pSeq->Add(key, keyLen, data, dataLen); break;
  }
  // A refused record leaves the build going; a file or memory failure may have left the
  // body half written, so the build can no longer succeed.
  switch (st) {
    case QS_NoMemory:
    case QS_CannotOpen:
    case QS_SeekError:
    case QS_ReadError:
    case QS_WriteError:
    case QS_EndOfFile:
      // Latches the failure: later records are answered with it, and Eof skips the assembly and
      // reports it.
      m_nStatus = static_cast<uint32_t>(st);
      break;
    default: break;
  }
  return st;
}

QELStatus QDicCreate::AddRecord(const uint16_t *key, const uint8_t *rec, int length) {
  if (!key || !rec) return QS_BadArgument;
  // Zero-filled because the AddRecords path finds the key's end again by its terminating zero;
  // here the length is passed on directly.
  uint8_t buf[256] = {};
  int len;
  if (QELStatus st = EncodeKey(key, buf, &len)) return st;
  return Registration(buf, len, rec, length);
}

QELStatus QDicCreate::AddRecord(const uint8_t *key, const uint8_t *rec, int length) {
  if (!key || !rec) return QS_BadArgument;
  return Registration(key, ByteKeyLen(key), rec, length);
}

// Turns one record into entry data by putting its length in front, then hands it to the builder.
// Bad arguments are answered before the state of the build is looked at, and none of the refusals
// here changes that state, except a failing Initialize.
QELStatus QDicCreate::Registration(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen) {
  if (!key || !rec || keyLen <= 0 || keyLen > m_pHeader->m_nKeyMax || recLen <= 0 || recLen > kDataMax ||
      rec[0] == 0)
    return QS_BadArgument;
  // Eof has deleted the builders, so a late record must stop here.
  if (m_bDone) return QS_Failed;
  if (m_nStatus) return static_cast<QELStatus>(m_nStatus);
  if (QELStatus st = Initialize()) return st;
  if (QELStatus st = CheckReading(key, keyLen)) return st;
  // The extra three bytes are room for the length prefix; n is the part of them in use.
  uint8_t *data = static_cast<uint8_t *>(QNewPtr(size_t(recLen) + 3));
  if (!data) return QS_NoMemory;
  int n = SetV16(data, static_cast<uint16_t>(recLen));
  std::memcpy(data + n, rec, static_cast<size_t>(recLen));
  QELStatus st = AddToBuilder(key, keyLen, data, n + recLen);
  // The buffer belongs to this call and is freed whatever the builder answered.
  QDeletePtr(data);
  return st;
}

QELStatus QDicCreate::AddRecords(const uint16_t *key, const uint8_t *data, int length) {
  if (!key || !data) return QS_BadArgument;
  uint8_t buf[256] = {};
  int len;
  if (QELStatus st = EncodeKey(key, buf, &len)) return st;
  return AddRecords(buf, data, length);
}

// Unlike Registration this passes the data on unchanged: the caller has already put the length in
// front of every record. The bytes are not parsed here.
QELStatus QDicCreate::AddRecords(const uint8_t *key, const uint8_t *data, int length) {
  if (!key || !data || length <= 0 || length > kDataMax) return QS_BadArgument;
  const int keyLen = ByteKeyLen(key);
  if (keyLen <= 0) return QS_BadArgument;
  if (m_bDone) return QS_Failed;
  if (m_nStatus) return static_cast<QELStatus>(m_nStatus);
  if (QELStatus st = Initialize()) return st;
  if (QELStatus st = CheckReading(key, keyLen)) return st;
  return AddToBuilder(key, keyLen, data, length);
}

// ---- finishing

QELStatus QDicCreate::Eof() {
  if (m_bDone) return m_nEof;
  // Set before any work, so that a failed finish is final too and a second call cannot assemble
  // the file again.
  m_bDone = true;
  QELStatus st = static_cast<QELStatus>(m_nStatus);
  // A build without records still needs a builder, whose Eof completes the empty store.
  if (st == QS_Success) st = Initialize();
  if (st == QS_Success) {
    switch (m_nKind) {
      case kTrie: st = m_pTrie->Eof(); break;
      case kUser: st = m_pUser->Eof(); break;
      default: st = m_pSeq->Eof(); break;
    }
  }
  // The builder must have finished first, because its index count and body start are read below.
  // MakeStatic sets the index start that MoveBody seeks to, and MoveBody sets the body end at
  // which the trie index is appended.
  if (st == QS_Success) st = MakeStatic();
  if (st == QS_Success) st = MoveBody();
  if (st == QS_Success && m_nKind == kTrie) st = AppendTrieIndex();
  // A date given through SetDate is kept; an empty field gets a fixed default.
  if (st == QS_Success && m_pHeader->m_szDate[0] == 0) m_pHeader->SetDate("20010101");
  if (st == QS_Success) {
    // Written after the steps that fill in offsets, over the zeros the constructor put there.
    uint8_t image[QDIC_HEADER_SIZE];
    m_pHeader->GetHeader(image);
    st = m_pTarget->SetFilePos(0);
    if (st == QS_Success) st = m_pTarget->Write(image, sizeof image);
  }
  if (st == QS_Success) st = Commit();
  if (st) ZvLog(ZvLogWarning, kTag, "dictionary not created (%d)", st);
  m_nEof = st;
  // The builders and streams go now: the file is complete or abandoned.
  delete m_pTrie;
  delete m_pSeq;
  delete m_pUser;
  m_pTrie = nullptr;
  m_pSeq = nullptr;
  m_pUser = nullptr;
  delete m_pTarget;
  delete m_pOwt;
  delete m_pBody;
  // Cleared because the destructor deletes the same members once more.
  m_pTarget = m_pOwt = m_pBody = nullptr;
  RemoveTemps();
  return st;
}

// The data must be on disk before the rename makes it visible; in the other order a crash could
// leave the target's name on an incomplete file.
QELStatus QDicCreate::Commit() {
  QELStatus st = m_pTarget->Sync() == QS_Success ? QS_Success : QS_WriteError;
  // Closes even after a failed sync, and an earlier error is kept.
  if (m_pTarget->Close() != QS_Success && st == QS_Success) st = QS_WriteError;
  // Renamed over the target and the folder synced (the file was synced above).
  if (st == QS_Success && QSaveReplace(nullptr, m_pTargetTmp, m_pPath) != QS_Success) st = QS_WriteError;
  if (st == QS_Success) {
    QDeletePtr(m_pTargetTmp);  // renamed: nothing to remove
    m_pTargetTmp = nullptr;
  }
  return st;
}

// The outer remainder turns a full page into none: at 5000 the pad is 4096 - 904 = 3192 and ends
// at 8192, while at 8192 it is 0. The pad stays below 4096, so one write from the zero page is
// enough.
QELStatus QDicCreate::PadTarget() {
  const uint32_t pos = m_pTarget->GetFilePos();
  uint32_t pad = (kAlign - pos % kAlign) % kAlign;
  static const uint8_t zero[kAlign] = {};
  return pad ? m_pTarget->Write(zero, pad) : QS_Success;
}

// Takes a short read as the end of the source. A source of exactly two pieces needs a third read,
// which ends the loop by end of file or zero bytes.
QELStatus QDicCreate::CopyFrom(QFStream &from, uint32_t piece, uint32_t *copied) {
  uint8_t buf[kCopyPiece];
  *copied = 0;
  for (;;) {
    uint32_t n = 0;
    QELStatus st = from.Read(buf, piece, &n);
    // Tested ahead of the general error check, since the end of the source is the normal way out.
    if (st == QS_EndOfFile || n == 0) return QS_Success;
    if (st) return st;
    if ((st = m_pTarget->Write(buf, n))) return st;
    *copied += n;
    if (n < piece) return QS_Success;
  }
}

// Writes the areas first and the table last, although the table lies in front of them: the area
// writers fill in its offsets and sizes. They start behind the table's room and leave the index
// start in the header.
QELStatus QDicCreate::MakeStatic() {
  if (!m_pTarget) return QS_BadArgument;
  QELStatus st;
  if (m_nType == QDT_Main) {
    st = MainFixMake();
  } else if (m_nType == QDT_User) {
    st = UserFixMake();
  } else {
    static const uint8_t zero[kOtherFix] = {};
    st = m_pTarget->SetFilePos(m_pHeader->m_nFixStart + QDIC_FIXINDEX_SIZE);
    if (st == QS_Success) st = m_pTarget->Write(zero, sizeof zero);
    if (st == QS_Success) m_pHeader->m_nIndexStart = m_pTarget->GetFilePos();
  }
  if (st) return st;
  uint8_t table[QDIC_FIXINDEX_SIZE];
  m_FixTbl.GetFixIndex(table);
  st = m_pTarget->SetFilePos(m_pHeader->m_nFixStart);
  if (st == QS_Success) st = m_pTarget->Write(table, sizeof table);
  return st;
}

// All three sources must be there: the one-word file written by the trie builder and the two
// tables opened by SetGaiTbl and SetGakuTbl. Without one of them a main dictionary cannot be
// finished.
QELStatus QDicCreate::MainFixMake() {
  if (!m_pTarget || !m_pOwt || !m_pGai || !m_pGaku) return QS_BadArgument;
  QELStatus st = m_pTarget->SetFilePos(m_pHeader->m_nFixStart + QDIC_FIXINDEX_SIZE);
  if (st) return st;
  // Offsets count from the start of the fixed area and not of the file. The first area is at 64,
  // behind the table; if it has 100 bytes, the next one is at 164.
  uint32_t offset = QDIC_FIXINDEX_SIZE;
  const int areas[3] = {QDIC_AREA_ONEWORD, QDIC_AREA_GAINEN, QDIC_AREA_GAKUNEN};
  // Pairs with areas by position, so the two lists must be changed together.
  QFStream *from[3] = {m_pOwt, m_pGai, m_pGaku};
  for (int i = 0; i < 3; ++i) {
    uint32_t size;
    // The rewind matters above all for the one-word file, which was written just before and stands
    // at its end.
    if ((st = from[i]->SetFilePos(0)) || (st = CopyFrom(*from[i], kCopyPiece, &size))) return st;
    m_FixTbl.m_aOffset[areas[i]] = offset;
    m_FixTbl.m_aSize[areas[i]] = size;
    offset += size;
  }
  if ((st = PadTarget()) || (st = m_pTarget->Flush())) return st;
  m_pHeader->m_nIndexStart = m_pTarget->GetFilePos();
  return QS_Success;
}

QELStatus QDicCreate::UserFixMake() {
  if (!m_pTarget) return QS_BadArgument;
  m_FixTbl.m_aOffset[QDIC_AREA_LEARN] = QDIC_FIXINDEX_SIZE;
  m_FixTbl.m_aSize[QDIC_AREA_LEARN] = QLRN_AREA_SIZE;
  uint8_t *area = static_cast<uint8_t *>(QNewPtr(QLRN_AREA_SIZE));
  if (!area) return QS_NoMemory;
  area[0] = QLRN_LOW;
  area[1] = QLRN_HIGH;
  Set16(area + 2, QLRN_BLOCK_LEN);
  Set16(area + 4, QLRN_MASKS);
  Set16(area + 6, QLRN_PER_GROUP);
  // Entry k lies at byte 4 * k. The first 8 bytes hold the fields set above, so QLRN_LOW must be
  // at least 2 for the entries to stay clear of them.
  for (uint32_t k = QLRN_LOW; k <= QLRN_HIGH; ++k) Set32(area + 4 * k, learntbl[k] * QLRN_BLOCK_LEN - 1536);
  QELStatus st = m_pTarget->SetFilePos(m_pHeader->m_nFixStart + QDIC_FIXINDEX_SIZE);
  if (st == QS_Success) st = m_pTarget->Write(area, QLRN_AREA_SIZE);
  QDeletePtr(area);
  if (st == QS_Success) st = m_pTarget->Flush();
  // The index follows the learning area directly; unlike in MainFixMake nothing is padded.
  if (st == QS_Success) m_pHeader->m_nIndexStart = m_pTarget->GetFilePos();
  return st;
}

// Copies index and body separately, since a gap of unused slots may lie between them in the body
// file and is dropped for most types. The header's body offsets change here from positions in the
// body file to positions in the target.
QELStatus QDicCreate::MoveBody() {
  if (!m_pTarget || !m_pBody) return QS_BadArgument;
  QELStatus st = m_pTarget->SetFilePos(m_pHeader->m_nIndexStart);
  if (st == QS_Success) st = m_pBody->SetFilePos(0);
  if (st) return st;
  // A user store keeps all its index slots (it grows into them); the other stores only the
  // elements in use.
  const bool user = m_nType == QDT_User || m_nType == QDT_NlpUser || m_nType == QDT_RuiUser;
  uint32_t index = user ? m_pHeader->m_nBodyStart
                        : uint32_t(m_pHeader->m_nIndexCount) * QDIC_IDXELEMENT_SIZE + QDIC_IDXHEADER_ROOM;
  // Kept because the header field is overwritten with the target's offset before the body is
  // copied.
  const uint32_t bodyStart = m_pHeader->m_nBodyStart;
  // An index that reaches past the body start would put body bytes into the index area.
  if (index > bodyStart) return QS_BadDictionary;
  uint8_t buf[kCopyPiece];
  for (uint32_t left = index; left > 0;) {
    uint32_t n = left < kCopyPiece ? left : kCopyPiece;
    if ((st = m_pBody->Read(buf, n)) || (st = m_pTarget->Write(buf, n))) return st;
    left -= n;
  }
  if ((st = PadTarget())) return st;
  // Jumps over index slots that were not copied.
  if ((st = m_pBody->SetFilePos(bodyStart))) return st;
  m_pHeader->m_nBodyStart = m_pTarget->GetFilePos();
  uint32_t copied;
  if ((st = CopyFrom(*m_pBody, kBodyPiece, &copied))) return st;
  // Taken before any trailer is appended, so a trie's trailer lies outside the range from index to
  // body end.
  m_pHeader->m_nBodyEnd = m_pTarget->GetFilePos();
  return QS_Success;
}

QELStatus QDicCreate::AppendTrieIndex() {
  // Answers success when there is nothing to add, so Eof treats a dictionary without the index as
  // complete. QKC_TRIE_RAW gets none.
  const uint8_t code = m_pHeader->m_nKeyCode;
  if (!m_pTarget || !m_pTargetTmp || (code != QKC_TRIE_YMS && code != QKC_TRIE_UTF)) return QS_Success;
  // Only the dictionaries every keystroke searches carry the index; synonym and
  // Japanese-English ones are searched on request, through their blocks.
  if (m_nType != QDT_Main && m_nType != QDT_Expert && m_nType != QDT_NlpMain && m_nType != QDT_NlpExpert)
    return QS_Success;
  // The file is opened a second time below, and that stream sees only what has left this one's
  // buffer.
  QELStatus st = m_pTarget->Flush();
  if (st) return st;
  // The assembled file read back as a reader maps it: the index holds its file offsets.
  QFStream in(m_pTargetTmp, QFileRead);
  if (in.GetStatus()) return QS_CannotOpen;
  const uint32_t start = m_pHeader->m_nIndexStart, end = m_pHeader->m_nBodyEnd;
  QTrieManager trie(in, m_pHeader, nullptr, static_cast<int>(start), static_cast<int>(end - start));
  if (trie.GetStatus()) return static_cast<QELStatus>(trie.GetStatus());
  // The trailer starts at the body end. The header's m_nBodyEnd is left as it is.
  st = trie.WriteIndexTrailer(*m_pTarget, end);
  if (st == QS_Success) st = PadTarget();
  return st;
}

// ---- table sources

QELStatus QDicCreate::SetGaiTbl(const char *path) {
  if (!path || !*path) return QS_BadArgument;
  // The earlier source goes before the new one is tried. After a failure there is no concept table
  // at all, and a main dictionary cannot be finished until a later call succeeds.
  delete m_pGai;
  m_pGai = new (std::nothrow) QFStream(path, QFileRead);
  if (!m_pGai || m_pGai->GetStatus()) {
    delete m_pGai;
    m_pGai = nullptr;
    return kNoSource;
  }
  return QS_Success;
}

QELStatus QDicCreate::SetGakuTbl(const char *path) {
  if (!path || !*path) return QS_BadArgument;
  delete m_pGaku;
  m_pGaku = new (std::nothrow) QFStream(path, QFileRead);
  if (!m_pGaku || m_pGaku->GetStatus()) {
    delete m_pGaku;
    m_pGaku = nullptr;
    return kNoSource;
  }
  return QS_Success;
}

// ---- header setters

QELStatus QDicCreate::SetName(const char *name) { return m_pHeader ? m_pHeader->SetDicName(name) : QS_Failed; }
QELStatus QDicCreate::SetCopyright(const char *text) {
  return m_pHeader ? m_pHeader->SetCopyright(text) : QS_Failed;
}
QELStatus QDicCreate::SetVirsion(const char *text) { return m_pHeader ? m_pHeader->SetVersion(text) : QS_Failed; }
QELStatus QDicCreate::SetDate(const char *text) { return m_pHeader ? m_pHeader->SetDate(text) : QS_Failed; }

// The values go straight into the caller's header. The key maximum is read again for each record,
// but the key code picks the builder only once.
#define QDIC_SETTER(name, field)                  \
  QELStatus QDicCreate::name(uint8_t v) {         \
    if (!m_pHeader) return QS_Failed;             \
    m_pHeader->field = v;                         \
    return QS_Success;                            \
  }
QDIC_SETTER(SetKeyCode, m_nKeyCode)
QDIC_SETTER(SetWordCode, m_nWordCode)
QDIC_SETTER(SetKeyCodeMax, m_nKeyMax)
QDIC_SETTER(SetWordCodeMax, m_nWordMax)
QDIC_SETTER(SetNlpKeyCode, m_nNlpKeyCode)
QDIC_SETTER(SetNlpWordCode, m_nNlpWordCode)
QDIC_SETTER(SetNlpKeyCodeMax, m_nNlpKeyMax)
QDIC_SETTER(SetNlpWordCodeMax, m_nNlpWordMax)
#undef QDIC_SETTER

QELStatus QDicCreate::SetDicID(const uint8_t *id) {
  if (!m_pHeader) return QS_Failed;
  if (!id) return QS_BadArgument;
  // Reads exactly four bytes from id and replaces the two identity bytes that the constructor
  // chose by type.
  std::memcpy(m_pHeader->m_aDicID, id, 4);
  return QS_Success;
}

QELStatus QDicCreate::SetBlkSize(uint16_t size) {
  if (!m_pHeader) return QS_Failed;
  m_pHeader->m_nBlockSize = size;
  return QS_Success;
}
