// Usage-distinction dictionary ("$QEL_TUKAIWAKE$"): for a word given by reading, notation
// and part-of-speech codes, entries that tell how this notation is used as opposed to others
// of the same reading (notation, meaning, example). Read-only.
//
// File (big-endian):
//   0    magic, zero-padded to 16 bytes; 16 name (48); 64 copyright (48); 112 version (8);
//        120 date (8); 128 u16 kept
//   144  u32 offset of the first-character table: 84 u32, entry c - 3 for readings whose
//        first Yms code is c (3 to 86): position of its first index record within the
//        index area, 0xFFFFFFFF for none
//   148  u32 index start; 152 u32 index end = base of the body records; 156 u32 kept
//   160  u16 size of the largest body record
//   index records, ascending by reading: u16 marker (0 ends), u16 n, n bytes of reading
//        (Yms), u32 body offset (from the index end), u16 body size
//   body record: u16 item count; per item u16 (not read), then five byte-counted fields
//        (u16 length, bytes): notation (UTF-16 BE), meaning (UTF-16 BE), example (UTF-16
//        BE), reference reading (Yms), reference notation (UTF-16 BE). An item with a
//        reference sends the lookup to that reading and notation, one level only.
//
// Open checks the header, the first-character table and every index record against the
// file (record inside the index area, body inside the file and within the largest size,
// table positions on record starts); body records are checked as they are read. A file
// that breaks these rules answers 202.
#ifndef QELTKW_H
#define QELTKW_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelmapfile.h"
#include "qelfile.h"

inline constexpr char kTkwDicMagic[16] = {'$', 'Q', 'E', 'L', '_', 'T', 'U', 'K',
                                          'A', 'I', 'W', 'A', 'K', 'E', '$', 0};

enum : uint32_t {
  TKW_HEADER_SIZE = 256,
  TKW_OFF_NAME = 16,
  TKW_OFF_COPYRIGHT = 64,
  TKW_OFF_VERSION = 112,
  TKW_OFF_DATE = 120,
  TKW_OFF_KEPT = 128,
  TKW_OFF_TABLE = 144,
  TKW_OFF_INDEX = 148,
  TKW_OFF_INDEXEND = 152,
  TKW_OFF_KEPT2 = 156,
  TKW_OFF_BODYMAX = 160,
};
enum : int {
  TKW_TABLE_COUNT = 84,  // entries used (first codes 3 to 86)
  TKW_TABLE_BYTES = 512, // bytes the file holds for the table
  TKW_TEXT_MAX = 64,     // units of a reading or notation searched
};

// One entry of a result.
struct QTkwTan {
  uint16_t *pHyoki;  // notation, owned
  uint16_t nHyoki;   // units
  uint16_t *pImi;    // meaning, owned, may be null
  uint16_t nImi;
  uint16_t *pRei;    // example, owned, may be null
  uint16_t nRei;
};

// A result: release it with SearchDelete.
struct QTkwOut {
  uint16_t nTan;
  QTkwTan *pTan;
};

// Search parameters: reading and notation in UTF-16, part-of-speech code bytes (a byte with
// bit 0x80 continues the part of speech before it).
struct QTkwPrmW {
  const uint16_t *pYomi;
  uint16_t nYomi;
  const uint16_t *pHyoki;
  uint16_t nHyoki;
  const uint8_t *pHinshi;
  uint16_t nHinshi;
};

// The same with the reading as a zero-terminated Yms string.
struct QTkwPrmB {
  const uint8_t *pYomi;
  const uint16_t *pHyoki;
  uint16_t nHyoki;
  const uint8_t *pHinshi;
  uint16_t nHinshi;
};

class QTkwDic : public QCStatus {
 public:
  QTkwDic();
  explicit QTkwDic(const char *path);
  ~QTkwDic() override;
  QTkwDic(const QTkwDic &) = delete;
  QTkwDic &operator=(const QTkwDic &) = delete;

  void Init();  // closes and clears everything
  // 0; 202 not a usage-distinction file (or a damaged one); 11 no memory; file errors; 31
  // when already open or failed.
  QELStatus Open(const char *path);
  QELStatus Close();
  int IsMatch(const char *path) const;
  QELStatus TempClose();
  bool IsOpen() const { return m_pIndex != nullptr; }

  // 0 with the result in out; 45 nothing found; 42 bad arguments; 31 not open; 24, 25 file
  // errors; 202 a damaged body; 11 no memory.
  QELStatus SearchCreate(const QTkwPrmW *prm, QTkwOut *out);
  QELStatus SearchCreate(const QTkwPrmB *prm, QTkwOut *out);
  static void SearchDelete(QTkwOut *out);

  const char *GetName() const { return m_szName; }
  const char *GetCopyright() const { return m_szCopyright; }

 private:
  struct Text {
    uint16_t s[TKW_TEXT_MAX + 4];
    int n;
  };

  QELStatus SearchDic(const uint16_t *yomi, int nYomi, const uint16_t *hyoki, int nHyoki,
                      const uint8_t *hinshi, int nHinshi);
  void SearchNoun(uint8_t c, const Text &yomi, const Text &hyoki);
  void SearchVerb(uint8_t c, const Text &yomi, const Text &hyoki);
  void SearchOther(uint8_t c, const Text &yomi, const Text &hyoki);
  // Adds at most one entry; sets m_nSearchStatus when nothing was added.
  void Search(const Text &yomi, const Text &hyoki, bool nested);
  QELStatus ReadBody(uint32_t offset, uint16_t size);
  QELStatus AddTan(const uint8_t *hyoki, uint16_t hyokiBytes, const uint8_t *imi, uint16_t imiBytes,
                   const uint8_t *rei, uint16_t reiBytes);
  void RemoveDuplicates();
  void FreeResult();
  // A hard failure (damaged file, file error, no memory) stops every later lookup.
  bool Stopped() const {
    return m_nSearchStatus != QS_Success && m_nSearchStatus != QS_NoData && m_nSearchStatus != QS_BadArgument;
  }

  char m_szName[49] = {};
  char m_szCopyright[49] = {};
  char m_szVersion[9] = {};
  char m_szDate[9] = {};
  uint16_t m_nKept = 0;
  uint32_t m_nTableOff = 0;
  uint32_t m_nIndexStart = 0;
  uint32_t m_nIndexEnd = 0;
  uint32_t m_nKept2 = 0;
  uint16_t m_nBodyMax = 0;
  uint32_t m_aTable[TKW_TABLE_COUNT] = {};
  uint8_t *m_pIndex = nullptr;  // the index area
  uint32_t m_nIndexSize = 0;
  uint32_t m_nFileSize = 0;
  uint8_t *m_pBody = nullptr;   // body buffer of m_nBodyMax bytes
  const uint8_t *m_pBodyAt = nullptr;  // the current body: in the mapping, else m_pBody
  QMappedFile m_Map;            // the whole file, when it could be mapped
  uint32_t m_nBodyOff = 0xFFFFFFFF;
  uint16_t m_nBodySize = 0;
  QFStream m_Stream;
  QTkwOut m_Out = {0, nullptr};
  uint16_t m_nOutCap = 0;
  QELStatus m_nSearchStatus = QS_Success;
};

// 1 when the first 16 bytes of a 256-byte header are the magic.
int QTkwDicCheck(const void *header);

// Plain functions over a handle (31 for a null handle).
QTkwDic *QTkwDic_Create();
void QTkwDic_Delete(QTkwDic *dic);
QELStatus QTkwDic_Open(QTkwDic *dic, const char *path);
QELStatus QTkwDic_Close(QTkwDic *dic);
QELStatus QTkwDic_SearchCreateB(QTkwDic *dic, const QTkwPrmB *prm, QTkwOut *out);
QELStatus QTkwDic_SearchCreateW(QTkwDic *dic, const QTkwPrmW *prm, QTkwOut *out);
QELStatus QTkwDic_SearchDelete(QTkwDic *dic, QTkwOut *out);

#endif
