// Single-kanji dictionary reader ("$QEL_TANKAN_DIC$"). The exported functions are declared in
// QELTanDic.h.
//
// File (big-endian): a 256-byte header with six block indexes and six block areas (reading,
// radical, stroke, radical list, information, variant), their element counts and the block
// size B. Element i of an index is the smallest key in block i of its area, which lies at
// area offset + i * B. A search takes the last element not larger than its key, reads that
// one block into the single block buffer and scans it; a block ends with a zero key or at
// its B bytes.
//
// Open maps the whole file (read-only) and checks the header, every index and every area
// against it (each index ascending, each area inside the file), so a block taken later
// always lies in the mapping; the block buffer then points into the mapping. When the
// file cannot be mapped, blocks are read into an owned buffer instead. Entries are
// checked against their block as they are scanned: an entry that runs past its block is a
// damaged file (202).
#ifndef QELTANDIC_H
#define QELTANDIC_H

#include <cstdint>
#include <vector>

#include "QELStatus.h"
#include "QELTanDic.h"
#include "qelcmn.h"
#include "qelfile.h"
#include "qelmapfile.h"

class QByteReader;

inline constexpr char kTanDicMagic[16] = {'$', 'Q', 'E', 'L', '_', 'T', 'A', 'N',
                                          'K', 'A', 'N', '_', 'D', 'I', 'C', '$'};

// Header layout.
enum : uint32_t {
  TAN_HEADER_SIZE = 256,
  TAN_OFF_NAME = 16,
  TAN_OFF_COPYRIGHT = 64,
  TAN_OFF_VERSION = 112,
  TAN_OFF_DATE = 120,
  TAN_OFF_CODEWIDTH = 129,
  TAN_OFF_INDEX = 144,   // six u32
  TAN_OFF_AREA = 176,    // six u32
  TAN_OFF_COUNTS = 208,  // six u16, then B
  TAN_OFF_BLOCKSIZE = 220,
};

// The six block areas, in header order.
enum QTanArea : int { TAN_YOMI = 0, TAN_BUSH, TAN_KAKU, TAN_BLIST, TAN_SOGO, TAN_ITAI, TAN_AREAS };

// Radical table: the 543 valid radical codes, ascending.
inline constexpr int TAN_BUSH_COUNT = 543;
extern const uint16_t g_aBush[TAN_BUSH_COUNT];

// Positions (block-index keys); -1 when there is none.
int YomiPos(const uint8_t *yms, int len);  // reading in Yms
int BushPos(uint16_t code);                // index in g_aBush
int KakuPos(uint16_t kaku);                // stroke count - 1 (1 to 64)

// Growable array of kanji with a cursor; grows by 4,096 bytes at a time.
class QTanCache : public QCStatus {
 public:
  QTanCache() : QCStatus(QS_Success) {}
  ~QTanCache() override;
  QTanCache(const QTanCache &) = delete;
  QTanCache &operator=(const QTanCache &) = delete;

  QELStatus PushBack(uint32_t kanji);  // 11 when it cannot grow
  uint32_t Begin();                    // first kanji, 0 when empty
  uint32_t Next();                     // next kanji, 0 at the end
  int CountChar(uint32_t kanji) const;
  uint32_t Size() const { return m_nCount; }
  uint32_t At(uint32_t i) const { return m_pData[i]; }
  void Set(uint32_t i, uint32_t kanji) { m_pData[i] = kanji; }
  const uint32_t *Data() const { return m_pData; }
  void Clear() { m_nCount = m_nCursor = 0; }
  // Keeps the first n kanji (n not above Size()).
  void Resize(uint32_t n) {
    m_nCount = n;
    if (m_nCursor > n) m_nCursor = n;
  }

 private:
  uint32_t *m_pData = nullptr;
  uint32_t m_nCount = 0;
  uint32_t m_nCapacity = 0;
  uint32_t m_nCursor = 0;
};

// Kanji counted by hashing (open addressing, linear probing; 0 is no kanji): how often
// each was added, in constant time, so that a search checks its kanji against a set of
// thousands without a search per kanji.
class QTanCount {
 public:
  // Room for about n additions.
  void Reset(uint32_t n);
  void Add(uint32_t kanji);
  // Adds when absent: true when it was.
  bool AddOnce(uint32_t kanji);
  uint32_t Count(uint32_t kanji) const;

 private:
  uint32_t Slot(uint32_t kanji) const { return (kanji * 0x9E3779B1u) >> m_nShift; }
  std::vector<uint32_t> m_aSlot;
  uint32_t m_nShift = 32;
  uint32_t m_nUsed = 0;
};

// How many entries of the stroke-count range each kanji has: one byte a kanji by code
// between the lowest and the highest found (counts stop at 127), with a mark a search sets
// to take each kanji once and clears before it returns; a span of codes too wide for a
// table (a damaged file) is counted by hashing, without marks.
class QTanKakuTable {
 public:
  void Build(const uint32_t *kanji, size_t n);
  void Clear() {
    m_aCount.clear();
    m_nBase = 0;
    m_bHashed = false;
    m_Hash.Reset(0);
  }
  bool Dense() const { return !m_bHashed; }
  uint32_t Count(uint32_t kanji) const {
    if (m_bHashed) return m_Hash.Count(kanji);
    const uint32_t i = kanji - m_nBase;
    return i < m_aCount.size() ? m_aCount[i] & 0x7Fu : 0;
  }
  // Dense only: the count, and marks the kanji; 0 when it was marked already.
  uint32_t Take(uint32_t kanji) {
    const uint32_t i = kanji - m_nBase;
    if (i >= m_aCount.size() || (m_aCount[i] & 0x80u)) return 0;
    return (m_aCount[i] |= 0x80u) & 0x7Fu;
  }
  void Unmark(uint32_t kanji) {
    const uint32_t i = kanji - m_nBase;
    if (i < m_aCount.size()) m_aCount[i] &= 0x7Fu;
  }

 private:
  static constexpr uint32_t kMaxSpan = 0x110000;  // every code point
  std::vector<uint8_t> m_aCount;
  uint32_t m_nBase = 0;
  bool m_bHashed = false;
  QTanCount m_Hash;
};

struct QTanDic : public QCStatus {
 public:
  QTanDic() : QCStatus(QS_Success) {}
  ~QTanDic() override;
  QTanDic(const QTanDic &) = delete;
  QTanDic &operator=(const QTanDic &) = delete;

  QELStatus Open(const char *path);
  QELStatus Close();
  int IsMatch(const char *path) const;
  QELStatus TempClose();

  QELStatus Search(QTanParam *param, QTanOut *out);
  QELStatus GetInfo(uint32_t kanji, QTanInfo *info);
  QELStatus GetList(uint16_t code, QTanList *list);
  uint16_t GetMaxKaku();

  bool IsOpen() const { return m_bOpen; }
  bool IsMapped() const { return m_Map.IsMapped(); }
  int GetCodeWidth() const { return m_nCodeWidth; }

 private:
  // Answer of an operation that does not change the status word.
  QELStatus Ready() const;
  void ClearHeader();
  // Block of an index for a key: the last element not larger than key (the first when all
  // are larger); -1 when the index is empty.
  int FindBlock(int area, uint32_t key) const;
  // Makes block n of an area the block buffer (nothing when it is there already).
  QELStatus ReadBlock(int area, int n);
  // n bytes at pos of the file: from the mapping, else through the stream.
  QELStatus ReadAt(uint64_t pos, void *buf, uint32_t n);
  // Kanji of an entry: n code-width values at offset into the cache.
  void TakeKanji(const QByteReader &r, size_t offset, uint32_t n, QTanCache *cache) const;
  uint32_t Kanji(const QByteReader &r, size_t offset) const;
  // Kanji of the entry with this key in the block of a 16-bit keyed area: 0, 45 none, or
  // a read status; reading areas compare the Yms bytes.
  QELStatus CollectYomi(const uint8_t *yms, int len, QTanCache *cache);
  QELStatus CollectCode(int area, uint32_t indexKey, uint16_t code, QTanCache *cache);
  QELStatus CollectKaku(uint16_t minKaku, uint16_t maxKaku, QTanCache *cache);
  // The kanji of a stroke range (CollectKaku's answer) in the order found and counted; the
  // last range's answer is kept while a mapped file stays open, as its blocks cannot change.
  QELStatus KakuSets(uint16_t minKaku, uint16_t maxKaku);
  // The entry of a kanji in the information or variant area: its offset and length D
  // within the block buffer; 45 when absent.
  QELStatus FindEntry(int area, uint32_t kanji, size_t *offset, uint16_t *length);
  QELStatus SearchSogo(uint32_t kanji, QTanInfo *info);
  QELStatus SearchItai(uint32_t kanji, QTanInfo *info);

  QFStream m_Stream;
  char m_szName[49] = {};
  char m_szCopyright[49] = {};
  char m_szVersion[9] = {};
  char m_szDate[9] = {};
  uint8_t m_nCodeWidth = 2;
  uint32_t m_aIndexOff[TAN_AREAS] = {};
  uint32_t m_aAreaOff[TAN_AREAS] = {};
  uint16_t m_aCount[TAN_AREAS] = {};
  uint16_t m_nBlockSize = 0;
  // The six indexes in host order (16-bit keys widened; information and variant keys in
  // the file's code width).
  uint32_t *m_pIndex[TAN_AREAS] = {};
  QMappedFile m_Map;
  bool m_bOpen = false;
  const uint8_t *m_pBlock = nullptr;  // B bytes: in the mapping, or m_pBuffer
  uint8_t *m_pBuffer = nullptr;       // owned block buffer when the file is not mapped
  int m_nBlockArea = -1;        // block held in the buffer
  std::vector<uint32_t> m_aKakuFound;   // KakuSets' last answer in the order found
  QTanKakuTable m_Kaku;                 // and counted
  uint16_t m_nKakuMin = 0, m_nKakuMax = 0;
  bool m_bKakuKept = false;
  int m_nBlockNo = -1;
};

#endif
