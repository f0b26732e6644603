// Foreign-dictionary access layer and the exported QDA functions.
#include "qdalib.h"

#include <cstring>
#include <new>

#include "qdamethod.h"
#include "qelcode.h"
#include "qelfile.h"
#include "qelsharemgr.h"
#include "qsjlp.h"

namespace {

// Opens an ATOK or SJLP user dictionary, searches it by reading, and hands out the words found as
// numbered records with numbered fields. The detected file kind picks the reader: m_pMethod with
// its cursor m_pTray, or m_pSjlp. A search has to come first, since it fills the result list that
// the data getters then read by 1-based index. ATOK hits go from the cursor through SetAtokData
// into the list, while the SJLP reader is given the list itself. Callers who pass no list share
// the handle's own, so a new search there replaces the earlier results.
constexpr uint8_t kSjlpMagic[16] = {'$', 'O', 'X', 'T', 'A', '_', 'U', 'S', 'E', 'R', '_', 'D', 'I', 'C', 'T', 0};

// Text fields come in pairs, the odd number in UTF-16 and the next even one in Shift_JIS: 1/2 the
// key, 5/6 the notation, 9/10 the part of speech, 15/16 the comment.
bool IsStringField(uint16_t f) { return f == 1 || f == 2 || f == 5 || f == 6 || f == 9 || f == 10 || f == 15 || f == 16; }
bool IsIntField(uint16_t f) { return f >= 1 && f <= 18 && !IsStringField(f); }

// The copy belongs to the caller and is released with QDeletePtr. A length of 0 still allocates
// one unit for the terminator, so a null result means only that the allocation failed; src may
// then be null.
uint16_t *Copy(const uint16_t *src, uint16_t len) {
  uint16_t *p = static_cast<uint16_t *>(QNewPtr((size_t(len) + 1) * 2));
  if (!p) return nullptr;
  if (len) std::memcpy(p, src, size_t(len) * 2);
  p[len] = 0;
  return p;
}

// size is the byte width of the caller's integer. With 2 only the low 16 bits survive, so 70000
// would arrive as 4464; a width other than 2 or 4 leaves the buffer untouched.
QELStatus PutIntAttr(uint32_t value, void *buffer, uint16_t size) {
  if (size == 2) {
    const uint16_t v = uint16_t(value);
    std::memcpy(buffer, &v, 2);
    return QS_Success;
  }
  if (size == 4) {
    std::memcpy(buffer, &value, 4);
    return QS_Success;
  }
  return QS_BadArgument;
}

// UTF-16 text into a buffer of size units: whole with its terminator (0), else size - 1
// units and a terminator (46).
QELStatus PutText(const uint16_t *text, uint16_t len, uint16_t *buffer, uint16_t size) {
  // size must be at least 1, or size - 1 below would wrap. Five units fit a size of 6 whole; with
  // a size of 5, four units and the terminator are written.
  if (len < size) {
    if (len) std::memcpy(buffer, text, size_t(len) * 2);
    buffer[len] = 0;
    return QS_Success;
  }
  if (size > 1) std::memcpy(buffer, text, size_t(size - 1) * 2);
  buffer[size - 1] = 0;
  return QS_BufferTooSmall;
}

// Shift_JIS form into a buffer of size bytes: 46 (and an empty string) when the
// conversion fails or does not fit.
QELStatus PutSjis(const uint16_t *text, uint16_t len, uint8_t *buffer, uint16_t size) {
  // Ending the string first means every early return leaves a valid empty string; size must not be
  // 0.
  buffer[0] = 0;
  if (!len) return QS_Success;
  if (size < 2) return QS_BufferTooSmall;
  // WcsToMbs takes 16-bit signed counts, so both are held at 32767 instead of turning negative.
  // One byte of size is kept back for the terminator.
  const int16_t n = WcsToMbs(text, int16_t(len > 0x7FFF ? 0x7FFF : len), buffer,
                             int16_t(size - 1 > 0x7FFF ? 0x7FFF : size - 1));
  if (n <= 0) {
    buffer[0] = 0;
    return QS_BufferTooSmall;
  }
  buffer[n] = 0;
  return QS_Success;
}

// Length of the Shift_JIS form, counted in a 256-byte scratch buffer.
uint32_t SjisLen(const uint16_t *text, uint16_t len) {
  // A conversion that yields nothing also counts as 0, so 0 does not prove that the text is empty.
  if (!text || !len) return 0;
  uint8_t scratch[256];
  const int16_t n = WcsToMbs(text, int16_t(len > 0x7FFF ? 0x7FFF : len), scratch, sizeof scratch);
  return n > 0 ? uint32_t(n) : 0;
}

}  // namespace

QDADicType QGetDicTypePlus(const char *path) {
  if (!path || !*path) return 0;
  QFStream stream(path, QFileRead);
  if (stream.GetStatus()) return 0;
  // Zeroed so that the bytes a short file does not supply have a defined value in the comparisons
  // below.
  uint8_t head[64] = {};
  uint32_t count = 0;
  const QELStatus st = stream.Read(head, sizeof head, &count);
  if (st && st != QS_EndOfFile) return 0;
  // All 16 bytes are compared, including the zero after the 15 characters, so a longer name with
  // the same beginning does not match.
  if (std::memcmp(head, kSjlpMagic, 16) == 0) return 258;
  return GetDicVersionAtok(head, sizeof head);
}

// ---- records

QDALRecord::QDALRecord(const uint16_t *notation, uint16_t notationLen, const uint16_t *hinshi, uint16_t hinshiLen,
                       uint16_t hinshiByte, uint16_t wordType, const uint16_t *comment, uint16_t commentLen)
    : m_nHyokiLen(notationLen), m_nHinshiLen(hinshiLen), m_nHinshiByte(hinshiByte), m_nWordType(wordType) {
  // The record keeps its own copies, so the caller may reuse its buffers once the constructor
  // returns.
  m_pHyoki = Copy(notation, notationLen);
  // A missing part of speech is stored as an empty string, not as null, so a null pointer here can
  // only mean a failed allocation.
  m_pHinshi = Copy(hinshi, hinshi ? hinshiLen : 0);
  if (!hinshi) m_nHinshiLen = 0;
  bool ok = m_pHyoki && m_pHinshi;
  // Without a comment m_pComment stays null, which GetData later reports as QS_NoData.
  if (comment && commentLen) {
    m_pComment = Copy(comment, commentLen);
    m_nCommentLen = commentLen;
    ok = ok && m_pComment;
  }
  // A constructor cannot return a failure, so AddData reads this status and drops a record whose
  // copies are incomplete.
  m_nStatus = ok ? QS_Success : QS_NotReady;
}

// Frees only the record's own strings. The next record belongs to the list, which frees the chain
// in Clear.
QDALRecord::~QDALRecord() {
  QDeletePtr(m_pHyoki);
  QDeletePtr(m_pHinshi);
  QDeletePtr(m_pComment);
}

QELStatus QDALRecord::GetData(uint16_t field, void *buffer, uint16_t size) const {
  // Fields 1 to 4 describe the key shared by all records; the list answers those itself.
  if (!buffer || !size || field < 5 || field > 18) return QS_BadArgument;
  uint16_t *w = static_cast<uint16_t *>(buffer);
  uint8_t *b = static_cast<uint8_t *>(buffer);
  const bool hasComment = m_pComment && m_nCommentLen;
  switch (field) {
    case 5: return PutText(m_pHyoki, m_nHyokiLen, w, size);
    case 6: return PutSjis(m_pHyoki, m_nHyokiLen, b, size);
    case 7: return PutIntAttr(m_nHyokiLen, buffer, size);
    case 8: return PutIntAttr(SjisLen(m_pHyoki, m_nHyokiLen), buffer, size);
    case 9: return PutText(m_pHinshi, m_nHinshiLen, w, size);
    case 10: return PutSjis(m_pHinshi, m_nHinshiLen, b, size);
    case 11: return PutIntAttr(m_nHinshiLen, buffer, size);
    case 12: return PutIntAttr(SjisLen(m_pHinshi, m_nHinshiLen), buffer, size);
    case 13: return PutIntAttr(m_nHinshiByte, buffer, size);
    case 14: return PutIntAttr(m_nWordType, buffer, size);
    case 15:
      // A missing comment gives an empty string with QS_NoData, whereas an empty part of speech
      // gives an empty string with QS_Success.
      if (!hasComment) {
        w[0] = 0;
        return QS_NoData;
      }
      return PutText(m_pComment, m_nCommentLen, w, size);
    case 16:
      if (!hasComment) {
        b[0] = 0;
        return QS_NoData;
      }
      return PutSjis(m_pComment, m_nCommentLen, b, size);
    // The length fields report a missing comment as 0 with success, not as QS_NoData.
    case 17: return PutIntAttr(hasComment ? m_nCommentLen : 0, buffer, size);
    // Only field 18 gets here, because the range check above has removed everything outside 5 to
    // 18.
    default: return PutIntAttr(hasComment ? SjisLen(m_pComment, m_nCommentLen) : 0, buffer, size);
  }
}

// ---- result list

QELStatus QDALRecList::AddData(const uint16_t *reading, uint16_t readingLen, const uint16_t *notation,
                               uint16_t notationLen, const uint16_t *hinshi, uint16_t hinshiLen, uint16_t hinshiByte,
                               uint16_t wordType, const uint16_t *comment, uint16_t commentLen) {
  if (!reading || !readingLen || !notation || !notationLen) return QS_BadArgument;
  // The list has one key for all its records, so the reading of the latest call replaces the
  // earlier one.
  SetKey(reading, readingLen);
  QDALRecord *rec =
      new (std::nothrow) QDALRecord(notation, notationLen, hinshi, hinshiLen, hinshiByte, wordType, comment, commentLen);
  // The record can be null or only partly built. Deleting null does nothing, so one path covers
  // both, and the chain and count stay unchanged.
  if (!rec || rec->GetStatus()) {
    delete rec;
    return QS_NoMemory;
  }
  // Walks the links themselves rather than the records, so an empty list needs no special case.
  // Records keep the order in which they were added, which fixes their index.
  QDALRecord **at = &m_pFirst;
  while (*at) at = &(*at)->m_pNext;
  *at = rec;
  ++m_nCount;
  return QS_Success;
}

QELStatus QDALRecList::SetKey(const uint16_t *reading, uint16_t length) {
  if (!reading || !length) return QS_BadArgument;
  // m_Key has one unit more than kKeyMax, so a cut key still has room for its terminator: of 250
  // units the first 200 remain.
  if (length > kKeyMax) length = kKeyMax;
  std::memcpy(m_Key, reading, size_t(length) * 2);
  m_Key[length] = 0;
  m_nKeyLen = length;
  return QS_Success;
}

QELStatus QDALRecList::Getkey(uint16_t *buffer, uint16_t size, uint16_t *length) const {
  if (!buffer || !size) return QS_BadArgument;
  // The length is reported even when the buffer is too small, so the caller can retry. A key of 5
  // units needs a size of 6.
  if (length) *length = m_nKeyLen;
  if (m_nKeyLen >= size) return QS_BufferTooSmall;
  std::memcpy(buffer, m_Key, (size_t(m_nKeyLen) + 1) * 2);
  return QS_Success;
}

// The index starts at 1, so index 3 follows two links. Index 0 and an index past the end give
// null.
QDALRecord *QDALRecList::GetRecord(uint16_t index) const {
  QDALRecord *r = m_pFirst;
  for (uint16_t i = 1; r && i < index; ++i) r = r->m_pNext;
  return index ? r : nullptr;
}

void QDALRecList::Clear() {
  while (m_pFirst) {
    // The link has to be read before the record that holds it is deleted.
    QDALRecord *next = m_pFirst->m_pNext;
    delete m_pFirst;
    m_pFirst = next;
  }
  m_nKeyLen = m_nCount = 0;
  m_Key[0] = 0;
}

QELStatus QDALRecList::GetData(uint16_t index, uint16_t field, void *buffer, uint16_t size) const {
  // The index is checked for the key fields too, so a key without records can be read only through
  // Getkey or GetKey.
  if (!index || index > m_nCount || !buffer || !size) return QS_BadArgument;
  uint16_t *w = static_cast<uint16_t *>(buffer);
  switch (field) {
    case 1:
      // Unlike PutText, a key that does not fit is not cut; the buffer stays as it was.
      if (uint32_t(m_nKeyLen) + 1 > size) return QS_BufferTooSmall;
      std::memcpy(w, m_Key, (size_t(m_nKeyLen) + 1) * 2);
      return QS_Success;
    case 2: {
      uint8_t *b = static_cast<uint8_t *>(buffer);
      const QELStatus st = PutSjis(m_Key, m_nKeyLen, b, size);
      return (st || !b[0]) ? QS_BufferTooSmall : QS_Success;
    }
    case 3: return PutIntAttr(m_nKeyLen, buffer, size);
    case 4: return PutIntAttr(SjisLen(m_Key, m_nKeyLen), buffer, size);
    // Field 0 and fields above 18 also come here and are refused by the record's own range check.
    default: {
      const QDALRecord *r = GetRecord(index);
      return r ? r->GetData(field, buffer, size) : QS_BadArgument;
    }
  }
}

// ---- handle

QDALib::QDALib(const char *path) {
  // Each early return below leaves this status in place; only the last line reports success.
  // Whatever was created by then is freed by the destructor.
  m_nStatus = QS_NotReady;
  if (!path || !*path) return;
  m_nDicType = QGetDicTypePlus(path);
  const uint16_t t = m_nDicType;
  if (t == 258) {
    m_pSjlp = new (std::nothrow) QDAMethodSjlp(path);
    if (!m_pSjlp || m_pSjlp->GetStatus()) return;
  } else if (Atok() && t != 0) {
    // The tests depend on ascending order, as the first bound that fits wins. Code 526 fails <=
    // 525 and stops at < 530, giving the At14 reader; 531 gives At18. A code between 543 and 767
    // other than 672 creates no reader, and the check below ends the opening.
    if (t <= QDA_ATOK9) {
      m_pMethod = new (std::nothrow) QDAMethodAt8(path);
    } else if (t <= QDA_ATOK10U) {
      m_pMethod = new (std::nothrow) QDAMethodAt10(path);
    } else if (t <= QDA_ATOK13) {
      m_pMethod = new (std::nothrow) QDAMethodAt12(path);
    } else if (t < QDA_ATOK18) {
      m_pMethod = new (std::nothrow) QDAMethodAt14(path);
    } else if (t < QDA_ATOK20) {
      m_pMethod = new (std::nothrow) QDAMethodAt18(path);
    } else if (t <= QDA_ATOK30) {
      m_pMethod = new (std::nothrow) QDAMethodAt20(path);
    } else if (t == QDA_ATOK) {
      m_pMethod = new (std::nothrow) QDAMethodAtok(path);
    }
    if (!m_pMethod || m_pMethod->GetStatus()) return;
    // This ladder must use the same bounds as the one above, because the cursor has to decode the
    // word layout its reader delivers. From ATOK 12 on, the cursor also takes the version, which
    // selects details of that layout.
    if (t <= QDA_ATOK9) m_pTray = new (std::nothrow) QWTrayAt8;
    else if (t <= QDA_ATOK10U) m_pTray = new (std::nothrow) QWTrayAt10;
    else if (t <= QDA_ATOK13) m_pTray = new (std::nothrow) QWTrayAt12(t);
    else if (t < QDA_ATOK18) m_pTray = new (std::nothrow) QWTrayAt14(t);
    else if (t < QDA_ATOK20) m_pTray = new (std::nothrow) QWTrayAt18(t);
    else if (t <= QDA_ATOK30) m_pTray = new (std::nothrow) QWTrayAt20(t);
    else m_pTray = new (std::nothrow) QWTrayAtok;
    if (!m_pTray) return;
  } else {
    return;
  }
  m_pList = new (std::nothrow) QDALRecList;
  if (!m_pList) return;
  m_nStatus = QS_Success;
}

// Members that were never created are null, and deleting null does nothing, so a half-opened
// handle can be destroyed too. The cursor goes before the reader whose block buffer it points
// into.
QDALib::~QDALib() {
  delete m_pList;
  delete m_pTray;
  delete m_pMethod;
  delete m_pSjlp;
}

QELStatus QDALib::FirstSearch(const uint16_t *reading, QDALRecList *list) {
  if (!reading) return QS_BadArgument;
  QDALRecList *l = List(list);
  if (!l) return QS_Failed;
  // Cleared before the search, so a failed lookup leaves an empty list and not the previous word's
  // records. A null reading returned earlier and keeps them.
  l->Clear();
  if (Atok() && m_pMethod && m_pTray) {
    // m_pTray keeps the position found here, and the ATOK branch of StepSearch continues from it.
    if (QELStatus st = m_pMethod->FindWord(reading, m_pTray)) return st;
    return SetAtokData(l);
  }
  if (Sjlp() && m_pSjlp) return m_pSjlp->FirstSearch(reading, l);
  return QS_Failed;
}

QELStatus QDALib::NextSearch(QDALRecList *list) { return StepSearch(list, true); }

QELStatus QDALib::PrevSearch(QDALRecList *list) { return StepSearch(list, false); }

// The two kinds remember their place differently: SJLP steps from the key saved in the list, ATOK
// from the handle's cursor. For ATOK a separate list therefore only receives results and does not
// carry a position of its own.
QELStatus QDALib::StepSearch(QDALRecList *list, bool forward) {
  QDALRecList *l = List(list);
  if (!l) return QS_Failed;
  uint16_t key[QDALRecList::kKeyMax + 1];
  // Clear wipes the key, so it must be saved first. The extra unit copies the terminator as well.
  std::memcpy(key, l->GetKey(), (size_t(l->GetKeyLen()) + 1) * 2);
  l->Clear();
  if (Atok() && m_pMethod && m_pTray) {
    if (QELStatus st = forward ? m_pMethod->NextWord(m_pTray) : m_pMethod->PrevWord(m_pTray)) return st;
    return SetAtokData(l);
  }
  if (Sjlp() && m_pSjlp) return forward ? m_pSjlp->NextSearch(key, l) : m_pSjlp->PrevSearch(key, l);
  return QS_Failed;
}

QELStatus QDALib::ExactSearch(const uint16_t *reading, QDALRecList *list) {
  QDALRecList *l = List(list);
  if (!l) return QS_Failed;
  l->Clear();
  if (Sjlp() && m_pSjlp) return m_pSjlp->ExactSearch(reading, l);
  // An ATOK file is not searched here; the answer is QS_NotFound with an emptied list.
  if (Atok()) return QS_NotFound;
  return QS_Failed;
}

// Copies all words under the cursor's key into the list, one record per part of speech. A word
// with three codes becomes three records that share notation, comment and type. The walk uses up
// the cursor, which ends past the last word.
QELStatus QDALib::SetAtokData(QDALRecList *list) {
  if (!list) return QS_BadArgument;
  if (!m_pTray) return QS_Failed;
  uint16_t reading[256];
  m_pTray->GetYomiStr(reading, 256);
  uint16_t readingLen = 0;
  while (readingLen < 255 && reading[readingLen]) ++readingLen;
  if (!readingLen) return QS_BadArgument;
  // Set before the word check, so a key without words still succeeds, with its reading in the list
  // and a count of 0.
  list->SetKey(reading, readingLen);
  if (!m_pTray->IsExist()) return QS_Success;
  // Remains QS_Success if no word has a part of speech; the list then holds a key but no records.
  QELStatus last = QS_Success;
  do {
    const uint16_t type = m_pTray->GetWordType();
    uint16_t notation[256], comment[256], name[256];
    m_pTray->GetHyokiStr(notation, 256);
    uint16_t notationLen = 0;
    while (notationLen < 255 && notation[notationLen]) ++notationLen;
    uint8_t codes[8];
    const uint16_t count = m_pTray->GetHinshi(codes);
    // A failed comment read is not an error for the word: the length stays 0 and the record is
    // added without a comment.
    const QELStatus cst = m_pTray->GetCommentStr(comment, 256);
    uint16_t commentLen = 0;
    if (!cst)
      while (commentLen < 255 && comment[commentLen]) ++commentLen;
    // A word without a part of speech adds no record and does not end the walk.
    for (uint16_t i = 0; i < count && i < 7; ++i) {
      // Each code is turned into its name for fields 9 to 12, while the code itself is stored for
      // field 13.
      m_pTray->GetHinshiStr(codes[i], name, 256);
      uint16_t nameLen = 0;
      while (nameLen < 255 && name[nameLen]) ++nameLen;
      last = list->AddData(reading, readingLen, notation, notationLen, name, nameLen, codes[i], type,
                           commentLen ? comment : nullptr, commentLen);
      if (last) break;
    }
    m_pTray->NextWord();
  } while (m_pTray->IsExist());
  return last;
}

// -1 means the count is unknown: no reader fits, or the reader itself has no count, as with the
// ATOK 8 and 9 reader.
int32_t QDALib::GetKeyCount() {
  if (Atok() && m_pMethod) return m_pMethod->GetKeyCount();
  if (Sjlp() && m_pSjlp) return int32_t(m_pSjlp->GetKeyCount());
  return -1;
}

// QDAMethod answers -1 and none of the ATOK readers overrides it, so a real total comes only from
// SJLP.
int32_t QDALib::GetWordCount() {
  if (Atok() && m_pMethod) return m_pMethod->GetWordCount();
  if (Sjlp() && m_pSjlp) return int32_t(m_pSjlp->GetTotalWords());
  return -1;
}

QELStatus QDALib::GetProperty(uint16_t id, void *buffer, uint16_t size) {
  if (!buffer || !size) return QS_BadArgument;
  if (Atok() && m_pMethod) return m_pMethod->GetProperty(id, buffer, size);
  if (Sjlp() && m_pSjlp) return m_pSjlp->GetProperty(id, buffer, size);
  return QS_Failed;
}

// 65535 stands for having no list at all, as opposed to 0 for an empty one.
uint16_t QDALib::GetSearchCount(QDALRecList *list) const {
  const QDALRecList *l = List(list);
  return l ? l->GetCount() : 65535;
}

// 0 may be a real type or a failure, so the outcome is left in m_nStatus. Success is written there
// as well, replacing the status of the previous call.
uint16_t QDALib::GetWordType(uint16_t index, QDALRecList *list) {
  QDALRecList *l = List(list);
  if (!l) {
    m_nStatus = QS_Failed;
    return 0;
  }
  uint16_t v = 0;
  const QELStatus st = l->GetData(index, 14, &v, 2);
  m_nStatus = uint32_t(st);
  return st ? 0 : v;
}

QELStatus QDALib::GetData(uint16_t index, uint16_t field, void *buffer, uint16_t size, QDALRecList *list) {
  QDALRecList *l = List(list);
  return l ? l->GetData(index, field, buffer, size) : QS_Failed;
}

QELStatus QDALib::GetDataStr(uint16_t index, uint16_t field, void *buffer, uint16_t size, QDALRecList *list) {
  // Integer fields are refused because their size is a byte width, not a text capacity.
  if (!IsStringField(field)) return QS_BadArgument;
  return GetData(index, field, buffer, size, list);
}

int32_t QDALib::GetDataInt(uint16_t index, uint16_t field, QDALRecList *list) {
  if (!IsIntField(field)) {
    m_nStatus = QS_BadArgument;
    return -1;
  }
  QDALRecList *l = List(list);
  if (!l) {
    m_nStatus = QS_Failed;
    return -1;
  }
  uint16_t v = 0;
  const QELStatus st = l->GetData(index, field, &v, 2);
  m_nStatus = uint32_t(st);
  // The 16-bit value is sign-extended, so a stored 40000 comes back as -25536 and 65535 as -1.
  // Only the status tells that -1 from a failure.
  return st ? -1 : int32_t(int16_t(v));
}

// A list passed in is deleted, so it must come from new and must not be used afterwards. Without
// one, the handle's own list is only emptied and stays ready for the next search.
QELStatus QDALib::ReleaseData(QDALRecList *list) {
  if (list) {
    delete list;
    return QS_Success;
  }
  if (!m_pList) return QS_Failed;
  m_pList->Clear();
  return QS_Success;
}

// ---- exported functions

QEL_EXPORT QDALib *QDAOpenDictionary(const char *path) {
  if (!path) return nullptr;
  QDALib *lib = new (std::nothrow) QDALib(path);
  // The status is copied out before a failed handle is deleted, so the reason for the failure
  // outlives it.
  m_status = lib ? lib->GetStatus() : uint32_t(QS_NotReady);
  if (lib && m_status) {
    delete lib;
    return nullptr;
  }
  return lib;
}

// A null handle is accepted, since deleting null does nothing.
QEL_EXPORT QELStatus QDACloseDictionary(QDALib *handle) {
  delete handle;
  return QS_Success;
}

QEL_EXPORT uint32_t QDAGetStatus(QDALib *handle) { return handle ? handle->GetStatus() : uint32_t(QS_Failed); }

QEL_EXPORT QDADicType QDAGetDicType(QDALib *handle) { return handle ? handle->GetDicType() : 0; }

QEL_EXPORT QELStatus QDAGetDicProperty(QDALib *handle, uint16_t id, void *buffer, uint16_t size) {
  return handle ? handle->GetProperty(id, buffer, size) : QS_Failed;
}

QEL_EXPORT int32_t QDAGetKeyCount(QDALib *handle) { return handle ? handle->GetKeyCount() : -1; }

QEL_EXPORT int32_t QDAGetWordCount(QDALib *handle) { return handle ? handle->GetWordCount() : -1; }

// Fills the handle's own list, which the word getters below read until the next search or step.
QEL_EXPORT QELStatus QDAFindWord(QDALib *handle, const QELUniChar *reading) {
  return handle ? handle->FirstSearch(reading) : QS_Failed;
}

QEL_EXPORT QELStatus QDANextWord(QDALib *handle) { return handle ? handle->NextSearch() : QS_Failed; }

QEL_EXPORT QELStatus QDAPrevWord(QDALib *handle) { return handle ? handle->PrevSearch() : QS_Failed; }

QEL_EXPORT uint16_t QDAGetSearchCount(QDALib *handle) { return handle ? handle->GetSearchCount() : 1; }

QEL_EXPORT uint16_t QDAGetWordType(QDALib *handle, uint16_t index) {
  return handle ? handle->GetWordType(index) : 1;
}

QEL_EXPORT QELStatus QDAGetWordData(QDALib *handle, uint16_t index, QELUniChar *reading, uint16_t readingSize,
                                    QELUniChar *notation, uint16_t notationSize, QELUniChar *hinshi,
                                    uint16_t hinshiSize) {
  if (!handle) return QS_Failed;
  QELStatus result = QS_Success;
  const struct {
    QELUniChar *buffer;
    uint16_t size, field;
  } reads[] = {{reading, readingSize, 1}, {notation, notationSize, 5}, {hinshi, hinshiSize, 9}};
  // Each buffer is optional and is read independently. If the reading does not fit but the
  // notation does, the notation is still delivered and the result is QS_BufferTooSmall; with
  // several failures the last one is returned.
  for (const auto &r : reads) {
    if (!r.buffer) continue;
    // GetData can fail without writing, so the buffer is emptied first and never shows old text. A
    // size of 0 has no room for that and is then refused by GetData.
    if (r.size) r.buffer[0] = 0;
    const QELStatus st = handle->GetData(index, r.field, r.buffer, r.size);
    if (st) result = st;
  }
  return result;
}

QEL_EXPORT QELStatus QDAGetWordComment(QDALib *handle, uint16_t index, QELUniChar *buffer, uint16_t size) {
  return handle ? handle->GetData(index, 15, buffer, size) : QS_Failed;
}
