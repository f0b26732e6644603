// Usage examples and collocations.
#include "qelyorei.h"

#include <cstring>
#include <new>

#include "qelgaitbl.h"
#include "qelreader.h"
#include "qelrec.h"

namespace {

// Relation bits by grammar group 1-24.
const uint32_t kConInf[24] = {
    0x1,    0x2,      0x8004, 0x8,    0x10,     0x4020,   0x40,     0x80,
    0x100,  0x100200, 0x3,    0x8003, 0x400,    0x800,    0x1000,   0x2000,
    0xC000, 0x220000, 0x440000, 0x880000, 0,    0,        0,        0x3,
};

bool InIdRange(uint32_t id) {
  return (id >= 0x10C12F0 && id <= 0x10C12FF) || (id >= 0x10C0F50 && id <= 0x10C0F5F);
}

bool ShijiGroup(uint16_t g) { return g == 1 || g == 2 || g == 11; }

}  // namespace

// ---- entry arrays

QYoreiArray::QYoreiArray(const uint8_t *data, uint32_t length, uint32_t entrySize) {
  // Missing data counts as zero entries. The clamp below keeps n within the 16-bit m_nCount, which
  // would otherwise keep only the low bits: 0x10001 entries would count as 1.
  uint32_t n = data ? length / entrySize : 0;
  if (n > 0xFFFF) n = 0xFFFF;
  if (!n) return;
  m_pData = static_cast<QYoreiEntry *>(QNewPtr(n * sizeof(QYoreiEntry)));
  if (!m_pData) return;
  QByteReader r(data, length);
  for (uint32_t i = 0; i < n; ++i) {
    size_t at = size_t(i) * entrySize;
    QYoreiEntry &e = m_pData[i];
    r.U24(at, &e.m_nRelation);
    if (entrySize == 6) {
      r.U24(at + 3, &e.m_nValue);
    } else if (entrySize == 5) {
      uint16_t v = 0;
      r.U16(at + 3, &v);
      e.m_nValue = v;
    } else {
      uint8_t v = 0;
      r.U8(at + 3, &v);
      e.m_nValue = v;
    }
  }
  // Set last, so that every early return above leaves the count at 0 and the match loops never
  // read a null m_pData.
  m_nCount = static_cast<uint16_t>(n);
}

QYoreiArray::QYoreiArray(const QYoreiArray &other) { Assign(other); }

QYoreiArray &QYoreiArray::operator=(const QYoreiArray &other) {
  if (this != &other) Assign(other);
  return *this;
}

QYoreiArray::~QYoreiArray() { QDeletePtr(m_pData); }

// Frees the old array before reading the source, so the two must be different objects; operator=
// checks that. The count rises only after the copy, which leaves an empty list when the allocation
// fails.
void QYoreiArray::Assign(const QYoreiArray &other) {
  QDeletePtr(m_pData);
  m_pData = nullptr;
  m_nCount = 0;
  if (!other.m_nCount || !other.m_pData) return;
  m_pData = static_cast<QYoreiEntry *>(QNewPtr(other.m_nCount * sizeof(QYoreiEntry)));
  if (!m_pData) return;
  std::memcpy(m_pData, other.m_pData, other.m_nCount * sizeof(QYoreiEntry));
  m_nCount = other.m_nCount;
}

int QYoreiA::CmpData(uint32_t relation, uint32_t wordId) const {
  for (uint16_t i = 0; i < m_nCount; ++i)
    if ((m_pData[i].m_nRelation & relation) && m_pData[i].m_nValue == wordId) return 1;
  return 0;
}

// An equal concept scores 15 at once, even without a table. Otherwise the nearest entry wins:
// distances 6 and 3 give 9 and 12, so the result is 12. A distance of 15 or more cannot beat the
// starting 0, and a table result of zero or less adds nothing.
int QYoreiB::CmpData(uint32_t relation, uint16_t gainen, const QGaiTbl *table) const {
  int best = 0;
  for (uint16_t i = 0; i < m_nCount; ++i) {
    if (!(m_pData[i].m_nRelation & relation)) continue;
    uint16_t c = static_cast<uint16_t>(m_pData[i].m_nValue);
    if (c == gainen) return 15;
    if (!table) continue;
    int d = table->CmpGainen(c, gainen);
    if (d > 0 && 15 - d > best) best = 15 - d;
  }
  return best;
}

int QYoreiB::CmpData(uint32_t relation, const uint16_t *concepts, int count,
                     const QGaiTbl *table) const {
  int best = 0;
  for (int i = 0; concepts && i < count && best < 15; ++i) {
    int s = CmpData(relation, concepts[i], table);
    if (s > best) best = s;
  }
  return best;
}

// The entry byte e can stand for several classes, so the test has a direction: entry '1' accepts
// class '4', but entry '4' accepts only itself. Nor does it chain: '0' accepts '7' and '7' accepts
// '8', yet '0' refuses '8'.
int QYoreiC::Accepts(uint8_t e, uint8_t c) {
  if (c == e) return 1;
  switch (e) {
    case '$':
    case '%': return c == '$' || c == '%' || c == '&';
    case '+':
    case ',': return c == '+' || c == ',' || c == '-';
    case '0': return (c >= '1' && c <= '4') || c == '7' || c == '9' || (c >= 'G' && c <= 'J') || c == 'N';
    case '1':
    case '3': return c == '4';
    case '5': return c == '6';
    case '7': return c == '8';
    case '9': return c == ':';
    case ';': return c == '<';
    case '@': return c >= 'A' && c <= 'F';
    case 'B': return c >= 'C' && c <= 'F';
    default: return 0;
  }
}

int QYoreiC::CmpData(uint32_t relation, uint8_t classByte) const {
  for (uint16_t i = 0; i < m_nCount; ++i)
    if ((m_pData[i].m_nRelation & relation) &&
        Accepts(static_cast<uint8_t>(m_pData[i].m_nValue), classByte))
      return 1;
  return 0;
}

// ---- QYorei

QYorei::QYorei() : QCStatus(QS_NoData) {}

QYorei::QYorei(const uint8_t *data, uint32_t length, uint16_t wordType) : QCStatus(QS_NoData) {
  SetData(data, length, wordType);
}

QYorei::QYorei(const QYorei &other) : QCStatus(other.m_nStatus) { CopyFrom(other); }

QYorei &QYorei::operator=(const QYorei &other) {
  if (this != &other) {
    Clear();
    m_nStatus = other.m_nStatus;
    CopyFrom(other);
  }
  return *this;
}

QYorei::~QYorei() { Clear(); }

// Overwrites the pointers without freeing them, so the lists must be gone on entry: the copy
// constructor starts from null pointers and operator= calls Clear first. A list that cannot be
// allocated stays null, which the comparisons treat as no examples of that kind.
void QYorei::CopyFrom(const QYorei &other) {
  m_nWordType = other.m_nWordType;
  if (other.m_pWord) m_pWord = new (std::nothrow) QYoreiA(*other.m_pWord);
  if (other.m_pGainen) m_pGainen = new (std::nothrow) QYoreiB(*other.m_pGainen);
  if (other.m_pClass) m_pClass = new (std::nothrow) QYoreiC(*other.m_pClass);
  if (other.m_pParticle) m_pParticle = new (std::nothrow) QYoreiC(*other.m_pParticle);
  if (other.m_pUWord) m_pUWord = new (std::nothrow) QYoreiA(*other.m_pUWord);
}

void QYorei::Init() {
  m_pWord = nullptr;
  m_pGainen = nullptr;
  m_pClass = nullptr;
  m_pParticle = nullptr;
  m_pUWord = nullptr;
}

void QYorei::Clear() {
  delete m_pWord;
  delete m_pGainen;
  delete m_pClass;
  delete m_pParticle;
  delete m_pUWord;
  Init();
}

// Walks item by item, with p jumping past the data of each, until another tag or the end of the
// bytes. Unknown kinds are skipped by their length, and lists built before a cut item are kept.
// Ten data bytes of kind 2 yield two concept entries.
QELStatus QYorei::SetData(const uint8_t *data, uint32_t length, uint16_t wordType) {
  Clear();
  m_nWordType = wordType;
  bool built = false;
  QByteReader r(data, length);
  size_t p = 0;
  uint8_t tag, kind;
  while (r.U8(p, &tag) && (tag & 0x7F) == QREC_TAG_YOREI && r.U8(p + 1, &kind)) {
    uint16_t len;
    size_t at;
    const uint8_t *bytes;
    if (!r.GetV16(p + 2, &len, &at) || !r.Bytes(at, len, &bytes)) break;  // cut item: stop
    p = at + len;
    switch (kind & 0x7F) {
      case QYOREI_WORD:
        // A repeated kind replaces the earlier list and does not add to it; without the delete the
        // first list would leak.
        delete m_pWord;
        m_pWord = new (std::nothrow) QYoreiA(bytes, len);
        built |= m_pWord != nullptr;
        break;
      case QYOREI_GAINEN:
        delete m_pGainen;
        m_pGainen = new (std::nothrow) QYoreiB(bytes, len);
        built |= m_pGainen != nullptr;
        break;
      case QYOREI_CLASS:
        delete m_pClass;
        m_pClass = new (std::nothrow) QYoreiC(bytes, len);
        built |= m_pClass != nullptr;
        break;
      case QYOREI_PARTICLE:
        delete m_pParticle;
        m_pParticle = new (std::nothrow) QYoreiC(bytes, len);
        built |= m_pParticle != nullptr;
        break;
      case QYOREI_UWORD:
        delete m_pUWord;
        m_pUWord = new (std::nothrow) QYoreiA(bytes, len);
        built |= m_pUWord != nullptr;
        break;
      default: break;
    }
  }
  m_nStatus = built ? QS_Success : QS_NoData;
  return static_cast<QELStatus>(m_nStatus);
}

int QYorei::CmpData(uint32_t relation, uint32_t wordId) const {
  uint32_t dic = wordId >> 24;
  const QYoreiA *list = (dic == 1 || dic == 0x81) ? m_pWord : (dic == 2 || dic == 0x82) ? m_pUWord : nullptr;
  if (!list) return 0;
  // Entries hold 24-bit ids, so the dictionary byte, which has picked the list, is cut off. Word
  // type 512 drops the low four bits too: 0x010C12F7 becomes 0x0C12F0 and matches only an entry
  // stored with those bits zero.
  uint32_t id = wordId & (m_nWordType == 512 ? 0xFFFFF0u : 0xFFFFFFu);
  if (!id) return 0;
  return list->CmpData(relation, id);
}

int QYorei::CmpData(uint32_t relation, uint16_t gainen, const QGaiTbl *table) const {
  if (!m_pGainen || !gainen) return 0;
  return m_pGainen->CmpData(relation, gainen, table);
}

int QYorei::CmpData(uint32_t relation, const uint16_t *concepts, int count, const QGaiTbl *table) const {
  if (!m_pGainen || !concepts || count <= 0) return 0;
  if (count == 1) return CmpData(relation, concepts[0], table);
  return m_pGainen->CmpData(relation, concepts, count, table);
}

int QYorei::CmpParticle(uint32_t relation, uint8_t classByte) const {
  return m_pParticle && classByte ? m_pParticle->CmpData(relation, classByte) : 0;
}

int QYorei::CmpData(uint32_t relation, uint8_t classByte) const {
  if (!m_pClass || !classByte) return 0;
  return m_pClass->CmpData(relation, classByte);
}

// Packs the results into separate bits, so that a larger number means a better kind of match: a
// word gives at least 256, concepts at most 15 << 4 = 240, a class 1. A word match of 256, a
// concept distance of 3 and a class match make 256 + 192 + 1 = 449. The argument types pick the
// CmpData overload, so a cast would search another list. Kind 5 entries take no part here.
int QYorei::CmpData(uint32_t relation, const QYorData &context, const QGaiTbl *table,
                    uint16_t which) const {
  int v = 0;
  if ((which & QYOREI_CMP_WORD) && context.m_nWordId && CmpData(relation, context.m_nWordId))
    v |= m_nWordType == 128 ? 1024 : (relation & 0x770200) ? 512 : 256;
  if ((which & QYOREI_CMP_GAINEN) && m_pGainen && context.m_nGainenCnt) {
    int n = context.m_nGainenCnt > 8 ? 8 : context.m_nGainenCnt;
    v |= CmpData(relation, context.m_aGainen, n, table) << 4;
  }
  if ((which & QYOREI_CMP_CLASS) && m_pClass && context.m_nClass && CmpData(relation, context.m_nClass))
    v |= 1;
  return v;
}

// ---- relation bits and contexts

uint32_t QGetConInf(uint16_t group, uint16_t kind) {
  if (group < 1 || group > 24) return 0;
  uint32_t t = kConInf[group - 1];
  switch (kind) {
    // Copies bits among the lowest three, always from the original t and not from each other's
    // result. Group 1 goes from 0x1 to 0x3; group 3 goes from 0x8004 to 0x8005, and its new bit 0
    // does not set bit 1 in turn.
    case 1: return t | ((t & 1) << 1) | ((t >> 2) & 1);
    case 2: return t | ((t >> 1) & 1);
    case 4:
    case 8: return t | ((t & 1) << 1);
    case 16: return 0;
    default: return t;
  }
}

void QYorData::SetGainen(int count, const uint16_t *concepts) {
  int n = count < 0 ? 0 : (count > 8 ? 8 : count);
  if (!concepts) n = 0;
  for (int i = 0; i < 8; ++i) m_aGainen[i] = i < n ? concepts[i] : 0;
  m_nGainenCnt = static_cast<uint8_t>(n);
}

uint32_t QYorData::GetConInf(uint16_t kind, uint16_t mode) const {
  if (!m_nGroup) return 0;
  uint32_t q = QGetConInf(m_nGroup, kind);
  if (mode & 0xFF) return q & 0x121FF;
  // Such a word also gets the relations of group 18: 0x880000 | 0x220000 = 0xAA0000, unless kind
  // is 16. Mode 0x8000 then returns the top four bits, 0xA00000, and mode 0 the low twenty,
  // 0xA0000.
  if (m_nGroup == 20 && (m_nClass == 0x50 || m_nClass == 0x51)) q |= QGetConInf(18, kind);
  return (mode & 0x8000) ? q & 0xF00000 : q & 0xFFFFF;
}

int QYorData::IsDoushi() const {
  return (m_nClass >= 1 && m_nClass <= 0x23) || ((m_nClass == '1' || m_nClass == '4') && m_nGroup == 0);
}

int QYorData::IsYougen() const {
  uint8_t c = m_nClass;
  // Has to come before the range check: '1' and '4' are 0x31 and 0x34, above its limit of 0x2F.
  if ((c == '1' || c == '4') && m_nGroup == 0) return 1;
  if (c < 1 || c > 0x2F) return 0;
  // Classes up to 0x23 are untouched by this exception, so whatever IsDoushi accepts is accepted
  // here too.
  if (m_nGroup == 20 && ((c >= 0x24 && c <= 0x2A) || c == 0x2F)) return 0;
  return 1;
}

int QYorData::IsSuji() const { return m_nClass == 'M' && m_nGroup == 18; }

int QYorData::IsEiji() const { return m_nClass == 'N' && m_nGroup == 18; }

int QYorData::IsTaigen() const {
  uint8_t c = m_nClass;
  return m_nGroup == 18 && ((c >= '0' && c <= 'J') || c == 'N' || (c >= 0x5C && c <= 0x5F) || c == 'f');
}

int QYorData::IsShijigo() const { return InIdRange(m_nWordId) && ShijiGroup(m_nGroup); }

// Tests the word id of this context but the group and class of the other. On success it takes over
// word id, class and concepts and keeps its own group and remaining fields; when it returns 0,
// nothing has changed.
int QYorData::EqShijigo(const QYorData &other) {
  uint8_t c = other.m_nClass;
  bool cls = (c >= '0' && c <= '4') || c == '@' || (c >= 'G' && c <= 'J');
  if (!InIdRange(m_nWordId) || !ShijiGroup(other.m_nGroup) || !cls) return 0;
  m_nWordId = other.m_nWordId;
  m_nClass = other.m_nClass;
  SetGainen(other.m_nGainenCnt, other.m_aGainen);
  return 1;
}

QYorData2::QYorData2(const QYorData2 &other) : QYorData(other) {
  if (other.m_pYorei) m_pYorei = new (std::nothrow) QYorei(*other.m_pYorei);
}

QYorData2 &QYorData2::operator=(const QYorData2 &other) {
  // Without this check the delete below would free the very examples that are copied next.
  if (this == &other) return *this;
  static_cast<QYorData &>(*this) = other;
  delete m_pYorei;
  m_pYorei = other.m_pYorei ? new (std::nothrow) QYorei(*other.m_pYorei) : nullptr;
  return *this;
}

QYorData2 &QYorData2::operator=(const QYorData &other) {
  static_cast<QYorData &>(*this) = other;
  delete m_pYorei;
  m_pYorei = nullptr;
  return *this;
}

QYorData2::~QYorData2() { delete m_pYorei; }

// Hides the base version, which is not virtual: called through a QYorData reference, Clear resets
// the base fields and leaves the examples.
void QYorData2::Clear() {
  QYorData::Clear();
  delete m_pYorei;
  m_pYorei = nullptr;
}

QELStatus QYorData2::SetYorei(const uint8_t *data, uint32_t length, uint16_t wordType) {
  if (!data || !length) return QS_BadArgument;
  // Built before the old object goes, so running out of memory keeps the earlier examples.
  // QS_Success says only that the object exists; whether any items were found is in its own
  // status.
  QYorei *y = new (std::nothrow) QYorei(data, length, wordType);
  if (!y) return QS_NoMemory;
  delete m_pYorei;
  m_pYorei = y;
  return QS_Success;
}
