/*
 * Opens a kanji dictionary file and answers searches by reading, radical and stroke count as well
 * as queries about one kanji. Open checks the header and loads each area's ascending index; a
 * query then picks a block with FindBlock, gets it through ReadBlock and walks its records. Search
 * gathers the kanji of each condition in QTanCache sets, narrows them with QTanCount and tests
 * them against the stroke table. The current block is shared by the look-ups, so what points into
 * it must be used before the next ReadBlock. The exported functions forward to the object and
 * answer for a null one themselves.
 */
#include "qeltandic.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "qelcode.h"
#include "qelreader.h"
#include "qelstr.h"
#include "qelyomi.h"

namespace {

// Radical 9 in form 2 becomes 9 * 16 + 2 = 146; the form must fit in the low four bits, and form 0
// is the base entry.
constexpr uint16_t B(int number, int form) { return static_cast<uint16_t>(number * 16 + form); }

// Extra forms of the radical table: radical number, then its form numbers.
struct ExtraForms {
  uint16_t number;
  uint8_t forms[4];
};
// Rows must ascend by number: MakeBushTable looks at just the next row, so a misplaced one would
// hold up all rows after it and fail the count check below.
constexpr ExtraForms kExtra[] = {
    {4, {1}},      {5, {1}},      {9, {1, 2}},   {18, {1, 2, 3, 4}}, {20, {1}},     {25, {1}},
    {29, {1}},     {36, {1, 2}},  {42, {1, 2}},  {43, {1}},          {47, {1, 2}},  {52, {1}},
    {55, {1}},     {58, {1, 2, 3}}, {61, {1, 2}}, {63, {1}},         {64, {1, 2}},  {66, {1}},
    {71, {1}},     {74, {1}},     {75, {1}},     {80, {1}},          {85, {1, 2}},  {86, {2}},
    {87, {1, 2}},  {90, {1}},     {93, {1}},     {94, {1}},          {96, {1}},     {97, {1}},
    {103, {1}},    {113, {1}},    {114, {1}},    {122, {1}},         {123, {1, 2}}, {124, {1}},
    {125, {1}},    {127, {1}},    {138, {1, 2}}, {140, {1, 2, 3}},   {145, {1}},    {146, {1, 2}},
    {152, {1}},    {157, {1}},    {160, {1}},    {162, {1, 3}},      {163, {1}},    {168, {1}},
    {170, {1}},    {174, {1}},    {184, {1, 2}}, {199, {1}},         {200, {1}},    {201, {1}},
    {203, {1}},    {208, {1}},    {209, {1}},    {210, {1}},         {211, {1}},    {212, {1}},
    {213, {1}},    {220, {1}},    {236, {1}},    {239, {1}},         {242, {1}},    {243, {1}},
    {250, {1}},    {259, {1}},    {261, {1}},    {277, {1}},         {280, {1}},    {283, {1}},
    {288, {1}},    {294, {1}},    {298, {1}},    {310, {1}},         {316, {1}},    {331, {1}},
    {334, {1}},    {335, {1}},    {343, {1}},    {344, {1}},         {347, {1}},    {355, {1}},
    {359, {1}},    {361, {1}},    {371, {1}},    {376, {1}},         {387, {1}},    {423, {1}},
};

struct BushTable {
  uint16_t codes[TAN_BUSH_COUNT];
  int count;
};

constexpr BushTable MakeBushTable() {
  BushTable t{};
  size_t e = 0;
  for (int n = 1; n <= 433; ++n) {
    // Each number gives its form 0 first and its extra forms right after, as 64, 65 for radical 4,
    // then 80, 81 for 5. That ascending order is what the binary search in BushPos needs.
    t.codes[t.count++] = B(n, 0);
    if (e < sizeof kExtra / sizeof kExtra[0] && kExtra[e].number == n) {
      for (uint8_t f : kExtra[e].forms)
        if (f) t.codes[t.count++] = B(n, f);
      ++e;
    }
  }
  return t;
}

constexpr BushTable kBush = MakeBushTable();
static_assert(kBush.count == TAN_BUSH_COUNT, "the radical table holds 543 codes");

constexpr uint16_t kMaxKakuLimit = 64;
constexpr uint32_t kInfoYomiMax = 48;
constexpr uint32_t kInfoBushMax = 16;
constexpr uint32_t kInfoItaiMax = 16;
constexpr uint32_t kOutMax = 256;
constexpr uint32_t kListMax = 1024;
constexpr int kYomiUnits = 16;

// Element size of an index in the file.
uint32_t ElemSize(int area, int codeWidth) {
  // Areas keyed by a kanji store it in the file's code width; the other areas use positions or
  // radical codes, which fit in 16 bits.
  return (area == TAN_SOGO || area == TAN_ITAI) ? static_cast<uint32_t>(codeWidth) : 2u;
}

// dst needs n + 1 bytes, because a field filled to the end without a zero still gets its
// terminator.
void CopyText(const uint8_t *src, size_t n, char *dst) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = static_cast<char>(src[i]);
  dst[i] = 0;
}

// One condition of a search: the first fills set with the kanji found, each once at its
// first place, each further one keeps only the kanji it found too; both in one pass over
// a count of the kanji, not a scan of the set per kanji.
void Narrow(QTanCache *set, QTanCache &found, bool first) {
  QTanCount seen;
  seen.Reset(found.Size());
  if (first) {
    for (uint32_t i = 0; i < found.Size(); ++i)
      if (seen.AddOnce(found.At(i))) set->PushBack(found.At(i));
    return;
  }
  for (uint32_t i = 0; i < found.Size(); ++i) seen.AddOnce(found.At(i));
  // Compacts in place: kept never passes i, so an element is overwritten only after it was read.
  // An empty found leaves an empty set.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < set->Size(); ++i)
    if (seen.Count(set->At(i))) set->Set(kept++, set->At(i));
  set->Resize(kept);
}

}  // namespace

const uint16_t g_aBush[TAN_BUSH_COUNT] = {
#define R(i) kBush.codes[i]
#define R10(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7), R(i + 8), R(i + 9)
#define R100(i) R10(i), R10(i + 10), R10(i + 20), R10(i + 30), R10(i + 40), R10(i + 50), R10(i + 60), \
                R10(i + 70), R10(i + 80), R10(i + 90)
    R100(0), R100(100), R100(200), R100(300), R100(400), R10(500), R10(510), R10(520), R10(530),
    R(540), R(541), R(542)
#undef R100
#undef R10
#undef R
};

// Maps the first two codes to a dense position with a lone code just before its pairs: code 3
// alone gives 86, 3 with 2 gives 87, 3 with 86 gives 171, and 4 alone 172. Longer readings share
// the position of their first two codes. -1 marks a null, empty or out-of-range reading.
int YomiPos(const uint8_t *yms, int len) {
  if (!yms || len <= 0) return -1;
  const int first = yms[0];
  if (first < 2 || first > 86) return -1;
  if (len == 1) return (first - 2) * 86;
  const int second = yms[1];
  if (second < 2 || second > 86) return -1;
  return (first - 2) * 86 + second - 1;
}

// Position of the code in the ascending table, which is also the key of the radical area's index;
// -1 for a code the table lacks.
int BushPos(uint16_t code) {
  const uint16_t *end = g_aBush + TAN_BUSH_COUNT;
  const uint16_t *p = std::lower_bound(g_aBush, end, code);
  return (p != end && *p == code) ? static_cast<int>(p - g_aBush) : -1;
}

int KakuPos(uint16_t kaku) { return (kaku >= 1 && kaku <= kMaxKakuLimit) ? kaku - 1 : -1; }

// ---------------------------------------------------------------------------------------
// QTanCache

QTanCache::~QTanCache() { QDeletePtr(m_pData); }

// Grows by 1024 elements at a time. When memory runs out the set stays as it was and the new kanji
// is not added.
QELStatus QTanCache::PushBack(uint32_t kanji) {
  if (m_nCount == m_nCapacity) {
    constexpr uint32_t kStep = 4096 / sizeof(uint32_t);
    if (m_nCapacity > UINT32_MAX / sizeof(uint32_t) - kStep) return QS_NoMemory;
    const uint32_t capacity = m_nCapacity + kStep;
    auto *grown = static_cast<uint32_t *>(QNewPtr(capacity * sizeof(uint32_t)));
    if (!grown) return QS_NoMemory;
    if (m_nCount) std::memcpy(grown, m_pData, m_nCount * sizeof(uint32_t));
    QDeletePtr(m_pData);
    m_pData = grown;
    m_nCapacity = capacity;
  }
  m_pData[m_nCount++] = kanji;
  return QS_Success;
}

uint32_t QTanCache::Begin() {
  m_nCursor = 0;
  return Next();
}

// 0 marks the end, so a stored 0 would cut an iteration short; TakeKanji keeps zeros out.
uint32_t QTanCache::Next() { return m_nCursor < m_nCount ? m_pData[m_nCursor++] : 0; }

int QTanCache::CountChar(uint32_t kanji) const {
  int n = 0;
  for (uint32_t i = 0; i < m_nCount; ++i) n += m_pData[i] == kanji;
  return n;
}

// ---------------------------------------------------------------------------------------
// QTanCount

void QTanCount::Reset(uint32_t n) {
  // Slots are a power of two, at least 16 and at least twice n up to 2^30: n = 10 gives 32 slots
  // and a shift of 27.
  uint32_t bits = 4;
  while (bits < 30 && (uint32_t(1) << bits) < 2 * n) ++bits;
  m_aSlot.assign(size_t(1) << bits, 0);
  m_nShift = 32 - bits;
  m_nUsed = 0;
}

// A kanji added twice takes two slots, and that is how Count can tell how often it came. 0 marks a
// free slot and cannot be stored.
void QTanCount::Add(uint32_t kanji) {
  if (!kanji) return;
  // Keeping at least half the slots free guarantees that each probe loop meets an empty one. A
  // table that was never reset has no slots and gets its first 16 here.
  if (2 * (m_nUsed + 1) > m_aSlot.size()) {  // grow: every kanji again
    std::vector<uint32_t> old;
    old.swap(m_aSlot);
    Reset(m_nUsed + 1 > old.size() ? m_nUsed + 1 : uint32_t(old.size()));
    for (uint32_t k : old)
      if (k) Add(k);
  }
  const uint32_t mask = uint32_t(m_aSlot.size() - 1);
  uint32_t i = Slot(kanji);
  while (m_aSlot[i]) i = (i + 1) & mask;
  m_aSlot[i] = kanji;
  ++m_nUsed;
}

bool QTanCount::AddOnce(uint32_t kanji) {
  if (!kanji || Count(kanji)) return false;
  Add(kanji);
  return true;
}

uint32_t QTanCount::Count(uint32_t kanji) const {
  if (m_aSlot.empty() || !kanji) return 0;
  const uint32_t mask = uint32_t(m_aSlot.size() - 1);
  uint32_t n = 0;
  for (uint32_t i = Slot(kanji); m_aSlot[i]; i = (i + 1) & mask) n += m_aSlot[i] == kanji;
  return n;
}

// ---------------------------------------------------------------------------------------
// QTanKakuTable

void QTanKakuTable::Build(const uint32_t *kanji, size_t n) {
  Clear();
  if (n == 0) return;
  uint32_t lo = kanji[0], hi = kanji[0];
  for (size_t i = 1; i < n; ++i) {
    lo = std::min(lo, kanji[i]);
    hi = std::max(hi, kanji[i]);
  }
  if (hi - lo >= kMaxSpan) {
    m_bHashed = true;
    m_Hash.Reset(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) m_Hash.Add(kanji[i]);
    return;
  }
  m_nBase = lo;
  m_aCount.assign(size_t(hi - lo) + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    uint8_t &c = m_aCount[kanji[i] - lo];
    // Counts stop at 127, so the top bit of the byte is never set here.
    if (c < 0x7F) ++c;
  }
}

// ---------------------------------------------------------------------------------------
// QTanDic: opening

QTanDic::~QTanDic() { Close(); }

// Returns the file's fields to the unopened state and frees the indexes and the buffer. m_pBlock
// is only reset: it points into the mapping or into m_pBuffer and owns nothing.
void QTanDic::ClearHeader() {
  m_szName[0] = m_szCopyright[0] = m_szVersion[0] = m_szDate[0] = 0;
  m_nCodeWidth = 2;
  for (int a = 0; a < TAN_AREAS; ++a) {
    m_aIndexOff[a] = m_aAreaOff[a] = 0;
    m_aCount[a] = 0;
    QDeletePtr(m_pIndex[a]);
    m_pIndex[a] = nullptr;
  }
  m_nBlockSize = 0;
  QDeletePtr(m_pBuffer);
  m_pBuffer = nullptr;
  m_pBlock = nullptr;
  m_bOpen = false;
  // No area has number -1, so the next ReadBlock cannot take a block of the previous file for its
  // own.
  m_nBlockArea = m_nBlockNo = -1;
  m_aKakuFound.clear();
  m_Kaku.Clear();
  m_bKakuKept = false;
}

QELStatus QTanDic::ReadAt(uint64_t pos, void *buf, uint32_t n) {
  if (m_Map.IsMapped()) {
    const uint8_t *p = nullptr;
    QELStatus st = m_Map.Fetch(pos, n, &p);
    if (st == QS_Success) std::memcpy(buf, p, n);
    return st;
  }
  if (pos > 0xFFFFFFFFu) return QS_SeekError;
  if (m_Stream.SetFilePos(static_cast<uint32_t>(pos)) != QS_Success) return QS_SeekError;
  return m_Stream.Read(buf, n) == QS_Success ? QS_Success : QS_ReadError;
}

QELStatus QTanDic::Close() {
  m_Stream.Close();
  m_Map.Unmap();
  ClearHeader();
  m_nStatus = QS_Success;
  return QS_Success;
}

QELStatus QTanDic::Open(const char *path) {
  Close();
  // Each failure after this point goes through here, so a refused file leaves no index, buffer or
  // stream behind, and the status stays nonzero until the next Open or Close.
  auto fail = [this](QELStatus st) {
    m_Stream.Close();
    m_Map.Unmap();
    ClearHeader();
    m_nStatus = static_cast<uint32_t>(st);
    return st;
  };
  QELStatus st = m_Stream.Open(path, QFileRead);
  if (st != QS_Success) return fail(st);
  // Every check below runs against the mapped bytes when the file could be mapped.
  m_Map.MapPath(path);
  const uint64_t fileSize = m_Map.IsMapped() ? m_Map.Size() : m_Stream.GetFileSize();
  uint8_t head[TAN_HEADER_SIZE];
  if (fileSize < TAN_HEADER_SIZE) return fail(QS_BadDictionary);
  st = ReadAt(0, head, TAN_HEADER_SIZE);
  if (st != QS_Success) return fail(st);
  if (std::memcmp(head, kTanDicMagic, sizeof kTanDicMagic) != 0) return fail(QS_BadDictionary);

  const QByteReader h(head, sizeof head);
  CopyText(head + TAN_OFF_NAME, 48, m_szName);
  CopyText(head + TAN_OFF_COPYRIGHT, 48, m_szCopyright);
  CopyText(head + TAN_OFF_VERSION, 8, m_szVersion);
  CopyText(head + TAN_OFF_DATE, 8, m_szDate);
  m_nCodeWidth = head[TAN_OFF_CODEWIDTH] == 4 ? 4 : 2;
  for (int a = 0; a < TAN_AREAS; ++a) {
    h.U32(TAN_OFF_INDEX + 4 * a, &m_aIndexOff[a]);
    h.U32(TAN_OFF_AREA + 4 * a, &m_aAreaOff[a]);
    h.U16(TAN_OFF_COUNTS + 2 * a, &m_aCount[a]);
  }
  h.U16(TAN_OFF_BLOCKSIZE, &m_nBlockSize);
  if (m_nBlockSize == 0) return fail(QS_BadDictionary);

  for (int a = 0; a < TAN_AREAS; ++a) {
    const uint32_t elem = ElemSize(a, m_nCodeWidth);
    // 64 bits wide, so the products and sums in the range check cannot wrap.
    const uint64_t n = m_aCount[a];
    // Every block of the area and the whole index lie in the file.
    if (m_aIndexOff[a] + n * elem > fileSize || m_aAreaOff[a] + n * m_nBlockSize > fileSize)
      return fail(QS_BadDictionary);
    if (n == 0) continue;
    const uint32_t bytes = static_cast<uint32_t>(n * elem);
    auto *raw = static_cast<uint8_t *>(QNewPtr(bytes));
    m_pIndex[a] = static_cast<uint32_t *>(QNewPtr(n * sizeof(uint32_t)));
    if (!raw || !m_pIndex[a]) {
      // Only raw is freed here; the index belongs to the object and is released by fail.
      QDeletePtr(raw);
      return fail(QS_NoMemory);
    }
    st = ReadAt(m_aIndexOff[a], raw, bytes);
    if (st != QS_Success) {
      QDeletePtr(raw);
      return fail(st == QS_SeekError ? QS_SeekError : QS_ReadError);
    }
    const QByteReader r(raw, bytes);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t v = 0;
      if (elem == 4) {
        r.U32(4 * i, &v);
      } else {
        uint16_t v16 = 0;
        r.U16(2 * i, &v16);
        v = v16;
      }
      m_pIndex[a][i] = v;
    }
    QDeletePtr(raw);
    // The search takes the last element not larger than its key: the index must ascend.
    for (uint32_t i = 1; i < n; ++i)
      if (m_pIndex[a][i] < m_pIndex[a][i - 1]) return fail(QS_BadDictionary);
  }
  if (!m_Map.IsMapped()) {
    m_pBuffer = static_cast<uint8_t *>(QNewPtr(m_nBlockSize));
    if (!m_pBuffer) return fail(QS_NoMemory);
  }
  m_bOpen = true;
  m_nStatus = QS_Success;
  return QS_Success;
}

int QTanDic::IsMatch(const char *path) const { return IsOpen() && path && m_Stream.CmpPath(path) ? 1 : 0; }

QELStatus QTanDic::TempClose() {
  if (!IsOpen()) return QS_NoDictionary;
  return m_Stream.TempClose();
}

// A failed Open leaves a nonzero status and gives not ready; after Close the status is 0 and the
// answer is no dictionary.
QELStatus QTanDic::Ready() const {
  if (m_nStatus != QS_Success) return QS_NotReady;
  if (!IsOpen()) return QS_NoDictionary;
  return QS_Success;
}

// ---------------------------------------------------------------------------------------
// Blocks

int QTanDic::FindBlock(int area, uint32_t key) const {
  const uint32_t n = m_aCount[area];
  if (n == 0 || !m_pIndex[area]) return -1;
  const uint32_t *idx = m_pIndex[area];
  // With first keys 10, 20 and 30, key 25 gives block 1, key 99 block 2, and key 5 is below all of
  // them and gives block 0.
  const uint32_t *p = std::upper_bound(idx, idx + n, key);
  return p == idx ? 0 : static_cast<int>(p - idx - 1);
}

QELStatus QTanDic::ReadBlock(int area, int n) {
  if (area == m_nBlockArea && n == m_nBlockNo) return QS_Success;
  // Forgotten before the read: a failure may leave half-changed bytes in the buffer that must not
  // pass for the old block.
  m_nBlockArea = m_nBlockNo = -1;
  const uint64_t pos = m_aAreaOff[area] + static_cast<uint64_t>(n) * m_nBlockSize;
  if (m_Map.IsMapped()) {
    const uint8_t *p = nullptr;
    QELStatus st = m_Map.Fetch(pos, m_nBlockSize, &p);
    if (st != QS_Success) return st;
    m_pBlock = p;
  } else {
    QELStatus st = ReadAt(pos, m_pBuffer, m_nBlockSize);
    if (st != QS_Success) return st;
    m_pBlock = m_pBuffer;
  }
  m_nBlockArea = area;
  m_nBlockNo = n;
  return QS_Success;
}

uint32_t QTanDic::Kanji(const QByteReader &r, size_t offset) const {
  if (m_nCodeWidth == 4) {
    uint32_t v = 0;
    r.U32(offset, &v);
    return v;
  }
  uint16_t v = 0;
  r.U16(offset, &v);
  return v;
}

void QTanDic::TakeKanji(const QByteReader &r, size_t offset, uint32_t n, QTanCache *cache) const {
  const uint8_t *p;
  if (!r.Bytes(offset, static_cast<size_t>(n) * m_nCodeWidth, &p)) return;
  for (uint32_t i = 0; i < n; ++i, p += m_nCodeWidth) {
    const uint32_t k = m_nCodeWidth == 4 ? ZvLoadBE32(p) : ZvLoadBE16(p);
    if (k) cache->PushBack(k);  // a kanji the cache cannot take is left out
  }
}

QELStatus QTanDic::CollectYomi(const uint8_t *yms, int len, QTanCache *cache) {
  // The caller must have checked the reading: a position of -1 would turn into the largest key and
  // pick the last block.
  const int pos = YomiPos(yms, len);
  const int block = FindBlock(TAN_YOMI, static_cast<uint32_t>(pos));
  if (block < 0) return QS_NoData;
  const QELStatus st = ReadBlock(TAN_YOMI, block);
  if (st != QS_Success) return st;
  const QByteReader r(m_pBlock, m_nBlockSize);
  size_t off = 0;
  uint8_t keyLen;
  while (r.U8(off, &keyLen) && keyLen != 0) {
    const uint8_t *key;
    uint16_t n;
    if (!r.Bytes(off + 1, keyLen, &key) || !r.U16(off + 1 + keyLen, &n)) return QS_BadDictionary;
    // A record is a length byte, the key, a 16-bit count and the kanji. With a 3-byte key and 4
    // two-byte kanji, the kanji start 6 bytes in and the next record 14.
    const size_t kanji = off + 3 + keyLen;
    if (!r.Has(kanji, static_cast<size_t>(n) * m_nCodeWidth)) return QS_BadDictionary;
    if (keyLen == len && std::memcmp(key, yms, keyLen) == 0) {
      TakeKanji(r, kanji, n, cache);
      return QS_Success;
    }
    off = kanji + static_cast<size_t>(n) * m_nCodeWidth;
  }
  return QS_NoData;
}

// indexKey chooses the block and code the record inside it. They differ for the radical area,
// whose index holds table positions while its records hold the codes.
QELStatus QTanDic::CollectCode(int area, uint32_t indexKey, uint16_t code, QTanCache *cache) {
  const int block = FindBlock(area, indexKey);
  if (block < 0) return QS_NoData;
  const QELStatus st = ReadBlock(area, block);
  if (st != QS_Success) return st;
  const QByteReader r(m_pBlock, m_nBlockSize);
  size_t off = 0;
  uint16_t key;
  while (r.U16(off, &key) && key != 0) {
    uint16_t n;
    if (!r.U16(off + 2, &n) || !r.Has(off + 4, static_cast<size_t>(n) * m_nCodeWidth))
      return QS_BadDictionary;
    if (key == code) {
      TakeKanji(r, off + 4, n, cache);
      return QS_Success;
    }
    off += 4 + static_cast<size_t>(n) * m_nCodeWidth;
  }
  return QS_NoData;
}

QELStatus QTanDic::KakuSets(uint16_t minKaku, uint16_t maxKaku) {
  // Repeated searches over the same stroke range reuse the table, but only for a mapped file, as
  // set below.
  if (m_bKakuKept && m_nKakuMin == minKaku && m_nKakuMax == maxKaku) return QS_Success;
  // Cleared first, because the table is rebuilt even when the collection fails and must not pass
  // for the earlier range.
  m_bKakuKept = false;
  QTanCache found;
  QELStatus st = CollectKaku(minKaku, maxKaku, &found);
  m_aKakuFound.assign(found.Data(), found.Data() + found.Size());
  m_Kaku.Build(m_aKakuFound.data(), m_aKakuFound.size());
  if (st != QS_Success && st != QS_NoData) return st;
  m_nKakuMin = minKaku;
  m_nKakuMax = maxKaku;
  m_bKakuKept = m_Map.IsMapped();
  return QS_Success;
}

QELStatus QTanDic::CollectKaku(uint16_t minKaku, uint16_t maxKaku, QTanCache *cache) {
  const int first = FindBlock(TAN_KAKU, static_cast<uint32_t>(KakuPos(minKaku)));
  const int last = FindBlock(TAN_KAKU, static_cast<uint32_t>(KakuPos(maxKaku)));
  if (first < 0) return QS_NoData;
  for (int b = first; b <= last; ++b) {
    const QELStatus st = ReadBlock(TAN_KAKU, b);
    if (st != QS_Success) return st;
    const QByteReader r(m_pBlock, m_nBlockSize);
    size_t off = 0;
    uint16_t kaku;
    while (r.U16(off, &kaku) && kaku != 0) {
      uint16_t n;
      if (!r.U16(off + 2, &n) || !r.Has(off + 4, static_cast<size_t>(n) * m_nCodeWidth))
        return QS_BadDictionary;
      // Leaves only this block; a later one still gets its turn. It relies on stroke counts
      // ascending within a block.
      if (kaku > maxKaku) break;
      if (kaku >= minKaku) TakeKanji(r, off + 4, n, cache);
      off += 4 + static_cast<size_t>(n) * m_nCodeWidth;
    }
  }
  return QS_Success;
}

// ---------------------------------------------------------------------------------------
// Search

QELStatus QTanDic::Search(QTanParam *param, QTanOut *out) {
  QELStatus st = Ready();
  if (st != QS_Success) return st;
  if (!param || !out) return QS_BadArgument;
  // 0 means an open bound. The filled-in values are written back to the caller's structure.
  if (param->nMinKaku == 0) param->nMinKaku = 1;
  if (param->nMaxKaku == 0) param->nMaxKaku = kMaxKakuLimit;
  if (param->nYomi > 2 || param->nBush > 4 || param->nMinKaku > kMaxKakuLimit ||
      param->nMaxKaku > kMaxKakuLimit || param->nMaxKaku < param->nMinKaku)
    return QS_BadArgument;

  out->nTotal = 0;
  out->nNum = 0;

  // Readings: a kanji is kept when every reading has it. One reading, the usual search,
  // keeps its kanji as found: the walk below takes each once by the stroke table's mark.
  QTanCache yomiSet;
  const bool one = param->nYomi == 1;
  for (int i = 0; i < param->nYomi; ++i) {
    uint16_t text[kYomiUnits + 1] = {};
    std::memcpy(text, param->szYomi[i], sizeof param->szYomi[i]);
    const int16_t units = LenWcsN(text, kYomiUnits);
    uint8_t yms[kYomiUnits + 1];
    const int16_t len = units > 0 ? WcsToYms(text, units, yms, sizeof yms) : 0;
    // An empty reading, one that cannot be encoded or one longer than 16 codes is a wrong
    // argument, while a valid reading without kanji is only an empty result.
    if (len <= 0 || len > kYomiUnits || YomiPos(yms, len) < 0) return QS_BadArgument;
    if (one) {
      st = CollectYomi(yms, len, &yomiSet);
      if (st != QS_NoData && st != QS_Success) return st;
      continue;
    }
    QTanCache found;
    st = CollectYomi(yms, len, &found);
    if (st != QS_NoData && st != QS_Success) return st;
    Narrow(&yomiSet, found, i == 0);
  }

  // Radicals: a kanji is kept when every radical has it.
  QTanCache bushSet;
  for (int i = 0; i < param->nBush; ++i) {
    const uint16_t code = param->aBush[i];
    const int pos = BushPos(code);
    if (pos < 0) return QS_BadArgument;
    QTanCache found;
    st = CollectCode(TAN_BUSH, static_cast<uint32_t>(pos), code, &found);
    if (st != QS_NoData && st != QS_Success) return st;
    Narrow(&bushSet, found, i == 0);
  }

  st = KakuSets(param->nMinKaku, param->nMaxKaku);
  if (st != QS_Success) return st;
  const bool marks = one && m_Kaku.Dense();
  if (one && !marks) {  // no marks: each kanji once here
    // Narrow fills the set from another one, so the kanji are moved aside before the set is
    // emptied.
    QTanCache found;
    for (uint32_t i = 0; i < yomiSet.Size(); ++i) found.PushBack(yomiSet.At(i));
    yomiSet.Clear();
    Narrow(&yomiSet, found, true);
  }
  QTanCache kakuSet;
  if (!param->nYomi && !param->nBush)
    for (uint32_t k : m_aKakuFound) kakuSet.PushBack(k);

  // Membership of the radical and stroke sets by their counts.
  QTanCache &walk = param->nYomi ? yomiSet : param->nBush ? bushSet : kakuSet;
  // Needed only when the walk runs over the readings; over the radical set itself the test would
  // always hold.
  const bool checkBush = param->nYomi && param->nBush;
  QTanCount bush;
  if (checkBush) {
    bush.Reset(bushSet.Size());
    for (uint32_t i = 0; i < bushSet.Size(); ++i) bush.AddOnce(bushSet.At(i));
  }
  uint32_t total = 0;
  for (uint32_t i = 0; i < walk.Size(); ++i) {
    const uint32_t k = walk.At(i);
    if (checkBush && !bush.Count(k)) continue;
    // The stroke count is filter and repeat in one: 0 drops the kanji, 2 writes it twice. total
    // keeps counting after the 256 places are full.
    for (uint32_t n = marks ? m_Kaku.Take(k) : m_Kaku.Count(k); n; --n) {
      if (out->nNum < kOutMax) out->aChar[out->nNum++] = k;
      ++total;
    }
  }
  // The stroke table may be kept for the next search, and a mark left in it would hide the kanji
  // there. No return may come between the walk and this loop.
  if (marks)
    for (uint32_t i = 0; i < walk.Size(); ++i) m_Kaku.Unmark(walk.At(i));
  out->nTotal = static_cast<int16_t>(total > INT16_MAX ? INT16_MAX : total);
  // Sorts what was kept, which is the first 256 met and not necessarily the 256 smallest.
  if (!std::is_sorted(out->aChar, out->aChar + out->nNum)) std::sort(out->aChar, out->aChar + out->nNum);
  return out->nNum ? QS_Success : QS_NoData;
}

// ---------------------------------------------------------------------------------------
// Information of one kanji

QELStatus QTanDic::FindEntry(int area, uint32_t kanji, size_t *offset, uint16_t *length) {
  const int block = FindBlock(area, kanji);
  if (block < 0) return QS_NoData;
  const QELStatus st = ReadBlock(area, block);
  if (st != QS_Success) return st;
  const QByteReader r(m_pBlock, m_nBlockSize);
  // Entries are a 16-bit length and that many bytes, beginning with the kanji. The offset handed
  // back points at the kanji and is good only until another block is read.
  size_t off = 0;
  uint16_t d;
  while (r.U16(off, &d) && d != 0) {
    if (d < m_nCodeWidth || !r.Has(off + 2, d)) return QS_BadDictionary;
    if (Kanji(r, off + 2) == kanji) {
      *offset = off + 2;
      *length = d;
      return QS_Success;
    }
    off += 2 + static_cast<size_t>(d);
  }
  return QS_NoData;
}

QELStatus QTanDic::SearchSogo(uint32_t kanji, QTanInfo *info) {
  size_t off = 0;
  uint16_t d = 0;
  QELStatus st = FindEntry(TAN_SOGO, kanji, &off, &d);
  if (st != QS_Success) return st;
  QByteReader e;
  // Confines the reads below to this entry, so a wrong count cannot run into its neighbour.
  QByteReader(m_pBlock, m_nBlockSize).Sub(off, d, &e);
  // With 2-byte codes the stroke count is at 2, the flags at 4, the number of readings at 6 and
  // the first reading at 7.
  size_t p = m_nCodeWidth;
  uint8_t n;
  if (!e.U16(p, &info->nKaku) || !e.U16(p + 2, &info->nFlags) || !e.U8(p + 4, &n)) return QS_BadDictionary;
  p += 5;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t kind, len;
    const uint8_t *yms;
    if (!e.U8(p, &kind) || !e.U8(p + 1, &len) || !e.Bytes(p + 2, len, &yms)) return QS_BadDictionary;
    // Advanced before the limit is tested, because the radical groups can be found only by passing
    // over every reading.
    p += 2 + static_cast<size_t>(len);
    if (info->nYomi >= kInfoYomiMax) continue;  // more than the record holds: cut
    uint16_t text[kYomiUnits + 1] = {};
    const int16_t units = len ? YmsToWcsExt(yms, len, text, kYomiUnits + 1, 1) : 0;
    // A reading that does not fit is cut to the record's 16 units.
    const int keep = units < 0 ? kYomiUnits : units;
    std::memcpy(info->szYomi[info->nYomi], text, sizeof(uint16_t) * static_cast<size_t>(keep));
    info->aYomiKind[info->nYomi] = kind;
    ++info->nYomi;
  }
  for (int group = 0; group < 2; ++group) {
    uint16_t *count = group ? &info->nBush2 : &info->nBush1;
    uint16_t *codes = group ? info->aBush2 : info->aBush1;
    // All codes are checked and passed over, though only 16 of a group are kept, so the second
    // group starts at the right place.
    if (!e.U8(p, &n) || !e.Has(p + 1, 2u * n)) return QS_BadDictionary;
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t code = 0;
      e.U16(p + 1 + 2 * i, &code);
      if (*count < kInfoBushMax) codes[(*count)++] = code;
    }
    p += 1 + 2u * n;
  }
  return QS_Success;
}

QELStatus QTanDic::SearchItai(uint32_t kanji, QTanInfo *info) {
  size_t off = 0;
  uint16_t d = 0;
  QELStatus st = FindEntry(TAN_ITAI, kanji, &off, &d);
  if (st != QS_Success) return st;
  QByteReader e;
  QByteReader(m_pBlock, m_nBlockSize).Sub(off, d, &e);
  // After the kanji come a count byte and that many variants; those past 16 are dropped.
  uint8_t n;
  if (!e.U8(m_nCodeWidth, &n) || !e.Has(m_nCodeWidth + 1u, static_cast<size_t>(n) * m_nCodeWidth))
    return QS_BadDictionary;
  for (uint32_t i = 0; i < n && info->nItai < kInfoItaiMax; ++i)
    info->aItai[info->nItai++] = Kanji(e, m_nCodeWidth + 1u + static_cast<size_t>(i) * m_nCodeWidth);
  return QS_Success;
}

QELStatus QTanDic::GetInfo(uint32_t kanji, QTanInfo *info) {
  QELStatus st = Ready();
  if (st != QS_Success) return st;
  if (kanji == 0 || !info) return QS_BadArgument;
  std::memset(info, 0, sizeof *info);
  st = SearchSogo(kanji, info);
  if (st == QS_Success) {
    st = SearchItai(kanji, info);
    if (st == QS_NoData) st = QS_Success;  // no variant entry is no error
  }
  if (st != QS_Success) {
    // Also wipes what was filled in before the failure: the caller gets a whole record or an empty
    // one.
    std::memset(info, 0, sizeof *info);
    return st;
  }
  return QS_Success;
}

// ---------------------------------------------------------------------------------------
// Radical list and largest stroke count

QELStatus QTanDic::GetList(uint16_t code, QTanList *list) {
  QELStatus st = Ready();
  if (st != QS_Success) return st;
  if (!list) return QS_BadArgument;
  std::memset(list, 0, sizeof *list);
  // A code with form 0 stands for the radical with all its forms: 144 collects 144 to 148, while
  // 146 is taken alone.
  const int forms = (code & 0xF) ? 1 : 5;
  bool found = false;
  for (int f = 0; f < forms; ++f) {
    const uint16_t c = static_cast<uint16_t>(code + f);
    QTanCache kanji;
    st = CollectCode(TAN_BLIST, c, c, &kanji);
    if (st == QS_NoData) continue;
    if (st != QS_Success) {
      std::memset(list, 0, sizeof *list);
      return st;
    }
    found = true;
    // The list stops at 1024 without an error. Kanji listed under several forms are not merged.
    for (uint32_t k = kanji.Begin(); k && list->nNum < kListMax; k = kanji.Next()) list->aChar[list->nNum++] = k;
  }
  return found ? QS_Success : QS_NoData;
}

uint16_t QTanDic::GetMaxKaku() {
  if (Ready() != QS_Success || m_aCount[TAN_KAKU] == 0) return 0;
  // The last block is enough because the index ascends, so the largest stroke count lies there.
  if (ReadBlock(TAN_KAKU, m_aCount[TAN_KAKU] - 1) != QS_Success) return 0;
  const QByteReader r(m_pBlock, m_nBlockSize);
  size_t off = 0;
  uint16_t kaku, best = 0;
  while (r.U16(off, &kaku) && kaku != 0) {
    uint16_t n;
    if (!r.U16(off + 2, &n) || !r.Has(off + 4, static_cast<size_t>(n) * m_nCodeWidth)) return 0;
    best = std::max(best, kaku);
    off += 4 + static_cast<size_t>(n) * m_nCodeWidth;
  }
  return best;
}

// ---------------------------------------------------------------------------------------
// Exported functions

extern "C" {

// Null when memory runs out; the functions that take a dictionary accept that null.
QEL_EXPORT QTanDic *QTanDic_Create(void) { return new (std::nothrow) QTanDic(); }

QEL_EXPORT void QTanDic_Delete(QTanDic *dic) { delete dic; }

QEL_EXPORT QELStatus QTanDic_Open(QTanDic *dic, const char *path) {
  return dic ? dic->Open(path) : QS_NotReady;
}

QEL_EXPORT QELStatus QTanDic_Close(QTanDic *dic) { return dic ? dic->Close() : QS_NotReady; }

QEL_EXPORT uint16_t QTanDic_GetMaxKaku(QTanDic *dic) { return dic ? dic->GetMaxKaku() : 0; }

QEL_EXPORT QELStatus QTanDic_Search(QTanDic *dic, QTanParam *param, QTanOut *out) {
  return dic ? dic->Search(param, out) : QS_NotReady;
}

QEL_EXPORT QELStatus QTanDic_GetInfo(QTanDic *dic, uint32_t kanji, QTanInfo *info) {
  return dic ? dic->GetInfo(kanji, info) : QS_NotReady;
}

QEL_EXPORT QELStatus QTanDic_GetList(QTanDic *dic, uint16_t code, QTanList *list) {
  return dic ? dic->GetList(code, list) : QS_NotReady;
}

QEL_EXPORT int QTanDicCheck(const void *header) {
  // header must point at as many readable bytes as the magic has; the rest of the file is not
  // checked.
  return header && std::memcmp(header, kTanDicMagic, sizeof kTanDicMagic) == 0 ? 1 : 0;
}

}  // extern "C"
