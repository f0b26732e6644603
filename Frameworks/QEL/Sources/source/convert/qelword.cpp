// Dictionary word views.
#include "qelword.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qelcmn.h"
#include "qelgi.h"
#include "qelwordtray.h"
#include "qelyorei.h"

// Answers questions about one found record and manages the storage of such views. Text and number
// fields are read through the record, guidance is evaluated against a context and kept in the
// view, and usage examples are built on first request. A view leaves its record alone but owns the
// usage examples it built. The store hands out views from reusable blocks, and its reset ends them
// all at once. The tray functions at the end build records under one key: SetData fixes the key
// and the base id, and AddData then accepts only further words with that key.
QWord::QWord(QRecord *record) : m_pRec(record), m_nFlag(record ? record->GetFlags() : 0) {}

QWord::~QWord() { ClearYorei(); }

uint8_t QWord::GetHyokiForm() const {
  if (!m_pRec || !m_pRec->IsShortHyoki()) return 0xFF;
  return m_pRec->GetHyoki()[0];
}

uint16_t QWord::Field16(int id) const {
  uint16_t v = 0;
  // A failed read counts as 0, so callers see a missing field and a failed one alike.
  if (m_pRec && m_pRec->GetRecInfo(id, &v, 2) != QS_Success) v = 0;
  return v;
}

uint16_t QWord::Text(int id, uint16_t *buf, uint16_t n) const {
  if (!m_pRec || !buf || !n) return 0;
  // The length of a text field has the id right after that of the text; BytesField counts on the
  // same pairing.
  uint16_t len = Field16(id + 1);
  if (!len) {
    buf[0] = 0;
    return 0;
  }
  QELStatus st = m_pRec->GetRecInfo(id, buf, n);
  // A buffer that is too small still counts as a cut copy: with length 10 and n 4 the answer is 4.
  if (st != QS_Success && st != QS_BufferTooSmall) {
    buf[0] = 0;
    return 0;
  }
  return len < n ? len : n;
}

uint16_t QWord::GetKeyLen() const {
  int len = 0;
  if (m_pRec) m_pRec->KeyPtr(&len);
  return static_cast<uint16_t>(len);
}
uint16_t QWord::GetYomiLen() const { return Field16(QRI_YomiLen); }
uint16_t QWord::GetHyokiLen() const { return Field16(QRI_HyokiLen); }
uint16_t QWord::GetKeyStr(uint16_t *buf, uint16_t n) const { return Text(QRI_Key, buf, n); }
uint16_t QWord::GetYomiStr(uint16_t *buf, uint16_t n) const { return Text(QRI_Yomi, buf, n); }
// The notation decoded once, into a local block of the size GetRecInfo gives it (its length
// and its text would each decode it into a block allocated for the call).
uint16_t QWord::GetHyokiStr(uint16_t *buf, uint16_t n) const {
  constexpr int kLocal = 1024;
  if (!m_pRec || !buf || !n) return 0;
  // The bound comes from the stored length, so it is known before decoding; a bound above the
  // local block goes to the general path.
  const int cap = std::min(m_pRec->GetHyokiLen() / 2, 0x7FFF) + 4 * QREC_KEYCOPY + 2;
  if (cap > kLocal) return Text(QRI_Hyoki, buf, n);
  uint16_t text[kLocal];
  const int len = m_pRec->HyokiToWcs(text, cap);
  if (len <= 0) {
    buf[0] = 0;
    return 0;
  }
  const uint16_t m = len < n ? static_cast<uint16_t>(len) : n;
  std::memcpy(buf, text, size_t{m} * 2);
  // No terminator is written when the text fills the buffer: 4 units into n 4 leave none, so
  // callers must use the answered length.
  if (m < n) buf[m] = 0;
  return m;
}

int QWord::CheckOkurigana(uint16_t mode) const {
  // Only the two okurigana bits count. A word with just QWF_OKURI1 answers 1, 0, 0 and 2 for modes
  // 1 to 4; with both bits or neither, modes 3 and 4 answer 1.
  uint16_t bits = m_nFlag & (QWF_OKURI1 | QWF_OKURI2);
  switch (mode) {
    case 2: return bits == 0 ? 2 : 0;
    case 3: return bits == QWF_OKURI2 ? 2 : bits == QWF_OKURI1 ? 0 : 1;
    case 4: return bits == QWF_OKURI1 ? 2 : bits == QWF_OKURI2 ? 0 : 1;
    default: return 1;
  }
}

namespace {

// A record field of bytes and its length, as GetGI and its kin hand them out.
QELStatus BytesField(QRecord *rec, int id, uint8_t *buf, uint16_t size, uint16_t *len) {
  if (!buf && !len) return QS_Failed;
  if (!rec) return QS_NoData;
  QELStatus st = QS_Success;
  if (len) {
    *len = 0;
    st = rec->GetRecInfo(id + 1, len, 2);
  }
  // The length is read first, so when both are asked for, the status of the byte read replaces
  // that of the length read. A buffer of size 0 reads no bytes.
  if (buf && size) st = rec->GetRecInfo(id, buf, size);
  return st;
}

}  // namespace

QELStatus QWord::GetGI(uint8_t *buf, uint16_t size, uint16_t *len) const {
  return BytesField(m_pRec, QRI_GrmYomi, buf, size, len);
}

// Decoded where the record keeps it (every lattice word asks, most of them only to be
// dropped by the grammar).
QELStatus QWord::GetGI(QGiTbl *table) const {
  if (!table) return QS_BadArgument;
  table->Clear();
  if (!m_pRec) return QS_NoData;
  uint32_t len = 0;
  const uint8_t *bytes = m_pRec->GetGrmPtrLen(&len);
  // The length is tested as 16 bits before the range check: 0x10000 counts as no data, while
  // 0x10001 goes on and gives QS_BufferTooSmall.
  if (!bytes || !static_cast<uint16_t>(len)) return QS_NoData;
  if (len > 0xFFFF) return QS_BufferTooSmall;  // as a 16-bit length would cut it
  return table->SetData(bytes, static_cast<uint16_t>(len));
}

QELStatus QWord::GetYudo(uint8_t *buf, uint16_t size, uint16_t *len) const {
  return BytesField(m_pRec, QRI_Yudo, buf, size, len);
}

uint16_t QWord::GetYudo(const uint8_t *context, uint16_t restLen, uint16_t offset, uint16_t wordLen,
                        uint16_t clauseLen) const {
  if (!m_pRec) return 0;
  uint16_t len = 0;
  const uint8_t *p = m_pRec->GetYudoPtrLen(&len);
  if (!p || !len) return 0;
  return QGetYudo(1, p, len, context, restLen, offset, wordLen, clauseLen) & 0xF;
}

QELStatus QWord::CheckYudo(const uint8_t *context, uint16_t contextLen, uint16_t pos) {
  if (!m_pRec) return QS_NoData;
  uint16_t len = 0;
  const uint8_t *p = m_pRec->GetYudoPtrLen(&len);
  if (!p || !len) return QS_NoData;
  const uint16_t key = GetKeyLen();
  // The key length serves as both the word and the clause length, so the word is judged as a
  // clause of its own.
  const uint16_t r = QGetYudo(2, p, len, context, contextLen, pos, key, key);
  if (!r) return QS_NoData;
  // For r = 0x8305 the result is 5, the class is 3 because SetYudoResult drops the top bit, and
  // that bit gives QS_Incomplete. The result is kept even then.
  SetYudoResult(static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8));
  return (r & 0x8000) ? QS_Incomplete : QS_Success;
}

QELStatus QWord::GetYorei(uint8_t *buf, uint16_t size, uint16_t *len) const {
  return BytesField(m_pRec, QRI_Yorei, buf, size, len);
}

QYorei *QWord::GetYorei() {
  if (m_pYorei || !m_pRec || m_bNoYorei) return m_pYorei;
  uint16_t len = 0;
  const uint8_t *p = m_pRec->GetYoreiPtrLen(&len);
  if (!p || !len) {
    m_bNoYorei = true;  // the scoring asks again for every neighbour
    return nullptr;
  }
  // A failed allocation does not set m_bNoYorei, so the next call tries again.
  m_pYorei = new (std::nothrow) QYorei(p, len, m_pRec->GetWordType());
  return m_pYorei;
}

void QWord::ClearYorei() {
  delete m_pYorei;
  // m_bNoYorei stays as it is: a record known to have no examples is not read again, while others
  // are rebuilt on the next request.
  m_pYorei = nullptr;
}

uint16_t QWord::GetYomiInfo(uint8_t *buf) const {
  if (!buf) return 0;
  uint16_t hlen = GetHyokiLen(), ylen = GetYomiLen();
  // Without a record both lengths are 0, so m_pRec can be used freely below.
  if (!hlen || !ylen) return 0;
  if (hlen > 1) {
    uint16_t len = 0;
    const uint8_t *p = m_pRec->GetYomiInfoPtrLen(&len);
    if (p && len && QGetYomiInfo(p, len, hlen, 0, buf)) return hlen;
  }
  // With one character, or without usable reading information, the whole reading goes to the last
  // character: 3 characters over 5 reading units give 0, 0, 5. The byte is capped at 255.
  std::memset(buf, 0, hlen);
  buf[hlen - 1] = static_cast<uint8_t>(ylen > 255 ? 255 : ylen);
  return hlen;
}

QRecord *QWordList::GetWordRecord(int i) const {
  // The list counts its records from 1, this function from 0. The sign is tested before the cast,
  // which would turn a negative index into a large one.
  return (i >= 0 && static_cast<uint32_t>(i) < GetCount()) ? GetRecord(i + 1) : nullptr;
}

// Raw storage for 256 views. Deleting a block runs no view destructor, so the store must destroy
// the views first.
struct QWordStore::Block {
  static constexpr uint16_t kViews = 256;
  Block *next = nullptr;
  alignas(QWord) unsigned char bytes[kViews][sizeof(QWord)];
  QWord *At(uint16_t i) { return std::launder(reinterpret_cast<QWord *>(bytes[i])); }
};

QWordStore::~QWordStore() {
  // Must come before the blocks are freed, since the views live inside them and may own usage
  // examples.
  Reset();
  while (m_pHead) {
    Block *next = m_pHead->next;
    delete m_pHead;
    m_pHead = next;
  }
}

QWord *QWordStore::New(QRecord *record) {
  if (!m_pCur || m_nUsed == Block::kViews) {
    // After a reset m_pCur is null, so filling starts again at the head block; a block is
    // allocated only when the chain has run out.
    Block *next = m_pCur ? m_pCur->next : m_pHead;
    if (!next) {
      next = new (std::nothrow) Block;
      if (!next) return nullptr;
      (m_pCur ? m_pCur->next : m_pHead) = next;
    }
    m_pCur = next;
    m_nUsed = 0;
  }
  return new (m_pCur->bytes[m_nUsed++]) QWord(record);
}

void QWordStore::Reset() {
  for (Block *b = m_pHead; b && m_pCur; b = b->next) {
    // Blocks before the current one are full and later ones hold no live views. After 300 views,
    // 256 are destroyed in the first block and 44 in the second.
    const uint16_t n = b == m_pCur ? m_nUsed : Block::kViews;
    for (uint16_t i = 0; i < n; ++i) b->At(i)->~QWord();
    if (b == m_pCur) break;
  }
  m_pCur = nullptr;
  m_nUsed = 0;
}

QWord *QWordList::GetWord(int i) const { return new (std::nothrow) QWord(GetWordRecord(i)); }

// ---------------------------------------------------------------- QWordTray, word-type forms

namespace {

// Text and key of a word of the type: type 1024 is keyed by its notation and stores the
// reading in reading code.
QELStatus TrayCheck(uint16_t readingLen, uint16_t notationLen) {
  if (readingLen > QWordTray::kKeyMax) return QS_ReadingTooLong;
  if (notationLen > QWordTray::kKeyMax) return QS_NotationTooLong;
  return QS_Success;
}

}  // namespace

QELStatus QWordTray::SetData(const uint16_t *reading, uint16_t readingLen, const uint16_t *notation,
                             uint16_t notationLen, uint32_t wordId, uint16_t wordType, uint16_t code,
                             uint16_t subCode, const uint8_t *payload, uint16_t payloadLen) {
  if (!reading || !notation) return QS_BadArgument;
  Clear();
  // The tray has been cleared by now, so a text that is too long loses its former content as well.
  if (QELStatus st = TrayCheck(readingLen, notationLen)) return st;
  const bool byNotation = (wordType & 0x7FF) == 1024;
  const uint16_t *key = byNotation ? notation : reading;
  const uint16_t keyLen = byNotation ? notationLen : readingLen;
  if (!keyLen) return QS_BadArgument;
  uint8_t gi[QGI_MAXBYTES];
  // A code of 0 makes a record without grammar information.
  const uint16_t giLen = code ? QSetGI(gi, code, subCode) : 0;
  QELStatus st = byNotation ? Append(reading, readingLen, true, wordId, FlagOf(wordType), gi, giLen, payload, payloadLen)
                            : Append(notation, notationLen, false, wordId, FlagOf(wordType), gi, giLen, payload,
                                     payloadLen);
  if (st) return st;
  // The key is set only after the record was appended, and AddData refuses to work without one.
  SetKey(key, keyLen);
  m_nBaseId = wordId;
  return QS_Success;
}

QELStatus QWordTray::AddData(const uint16_t *reading, uint16_t readingLen, const uint16_t *notation,
                             uint16_t notationLen, uint32_t wordId, uint16_t wordType, uint16_t code,
                             uint16_t subCode, const uint8_t *payload, uint16_t payloadLen) {
  if (!reading || !notation) return QS_BadArgument;
  const uint16_t type = wordType & 0x7FF;
  if (!m_nKeyLen || (type != 512 && type != 1024)) return QS_Failed;
  const bool byNotation = type == 1024;
  const uint16_t *key = byNotation ? notation : reading;
  const uint16_t keyLen = byNotation ? notationLen : readingLen;
  // The new word must have exactly the tray's key, compared unit by unit.
  if (keyLen != m_nKeyLen || std::memcmp(key, m_szKey, size_t(keyLen) * 2) != 0) return QS_Failed;
  if (QELStatus st = TrayCheck(readingLen, notationLen)) return st;
  if (m_nRecCount >= kRecMax) return QS_TooManyRecords;
  // An id of 0 asks for one derived from the record count: base 0x1003 with 2 records gives
  // 0x1023, and clearing the low four bits leaves 0x1020.
  if (!wordId) wordId = (uint32_t(m_nRecCount) * 16 + m_nBaseId) & ~uint32_t(0xF);
  uint8_t gi[QGI_MAXBYTES];
  const uint16_t giLen = code ? QSetGI(gi, code, subCode) : 0;
  return byNotation ? Append(reading, readingLen, true, wordId, FlagOf(wordType), gi, giLen, payload, payloadLen)
                    : Append(notation, notationLen, false, wordId, FlagOf(wordType), gi, giLen, payload, payloadLen);
}
