// Synonym and Japanese-English dictionaries: the file side.
//
// A synonym dictionary ("$OXTA_RUI_MDIC$" 7, "$OXTA_RUI_UDIC$" 8, "$OXTA_RUI_EDIC$" 9) or a
// Japanese-English one ("$OXTA_WAEI_MDIC$" 10, "$OXTA_WAEI_UDIC$" 11, "$OXTA_WAEI_EDIC$" 12)
// is an engine dictionary file whose trie (key code 7 or 9) is keyed by a word's notation.
// The record area of a key is a run of headword records, each behind its SetV16 length:
//
//   headword record   SetV16 n, n reading bytes (Yms); u8 k, k big-endian part-of-speech
//                     codes; u8 m, m entries each behind its SetV16 length
//   entry             u8 type (0-8); SetV16 n, n reading bytes (Yms); SetV16 n, n notation
//                     bytes (UTF-16 big-endian); u8 j, j big-endian part-of-speech codes
//
// QRuiDic opens such a file and looks a notation up; QRuiList collects the headword records
// (QRuiRecord) of one look-up, each with its entries (QRuiData). Every length is checked
// against the bytes it counts: a record or entry that cannot be right is refused with 202
// and ends the area it came in (the records parsed before it stay). Bytes after the last
// field of a record or entry are ignored.
#ifndef QELRUI_H
#define QELRUI_H

#include <cstdint>

#include "QELDicType.h"
#include "QELStatus.h"
#include "qelcmn.h"

class QDictId;
struct QDicHeader;
class QFStream;
class QTrieManager;

// Field ids of QRuiData::GetRuiInfo.
enum QRuiInfoId : int {
  QRUI_Yomi = 1,
  QRUI_YomiLen = 2,
  QRUI_Hyoki = 3,
  QRUI_HyokiLen = 4,  // bytes
  QRUI_Type = 5,
  QRUI_Hin = 6,
  QRUI_HinCnt = 7,
};

enum : int {
  QRUI_KEYMAX = 256,  // units of a notation a dictionary looks up
};

// One synonym entry: an owned copy of its bytes and the fields inside it.
class QRuiData : public QCStatus {
 public:
  // Status 0; 31 for a null or empty entry or without memory; 202 when a field runs past
  // the entry (or the notation has an odd number of bytes).
  QRuiData(unsigned char *bytes, unsigned short length);
  ~QRuiData() override;
  QRuiData(const QRuiData &) = delete;
  QRuiData &operator=(const QRuiData &) = delete;

  // The copying accessors answer 42 for a null buffer or capacity 0, 45 when the field is
  // empty, 46 when the capacity is too small (nothing is written then).
  // Reading bytes with a terminating zero (length: the bytes without it).
  QELStatus GetYomi(uint8_t *buffer, int capacity, uint16_t *length) const;
  // Notation in host-order UTF-16 (units); a terminator when there is room.
  QELStatus GetHyoki(uint16_t *buffer, int capacity, uint16_t *length) const;
  // Part-of-speech codes as raw big-endian pairs (length in bytes).
  QELStatus GetHin(uint8_t *buffer, int capacity, uint16_t *length) const;
  // One field by id (QRuiInfoId); see the table in qelrui.cpp.
  QELStatus GetRuiInfo(int id, void *buffer, int size) const;

  uint8_t GetType() const { return m_nType; }
  const uint8_t *GetYomiPtr() const { return m_pYomi; }
  uint16_t GetYomiLen() const { return m_nYomiLen; }
  const uint8_t *GetHyokiPtr() const { return m_pHyoki; }  // big-endian UTF-16
  uint16_t GetHyokiLen() const { return m_nHyokiLen; }     // bytes
  uint8_t GetHinCount() const { return m_nHinCnt; }
  uint16_t GetHinCode(int i) const;  // 0 outside 0..count-1
  QRuiData *GetNext() const { return m_pNext; }

 private:
  friend class QRuiRecord;

  uint8_t *m_pData = nullptr;
  uint16_t m_nLen = 0;
  uint8_t m_nType = 0;
  const uint8_t *m_pYomi = nullptr;
  uint16_t m_nYomiLen = 0;
  const uint8_t *m_pHyoki = nullptr;
  uint16_t m_nHyokiLen = 0;
  const uint8_t *m_pHin = nullptr;
  uint8_t m_nHinCnt = 0;
  QRuiData *m_pNext = nullptr;
};

// One headword record with its entries in file order.
class QRuiRecord : public QCStatus {
 public:
  // Status 0; 31 for a null or empty record or without memory; 202 for a damaged one.
  QRuiRecord(unsigned char *bytes, unsigned short length);
  ~QRuiRecord() override;
  QRuiRecord(const QRuiRecord &) = delete;
  QRuiRecord &operator=(const QRuiRecord &) = delete;

  QELStatus GetYomi(uint8_t *buffer, int capacity, uint16_t *length) const;
  QELStatus GetHin(uint8_t *buffer, int capacity, uint16_t *length) const;
  uint16_t GetHin(uint16_t i) const;        // the i-th code (from 0); 0 past the end
  QRuiData *GetRuiData(uint16_t n) const;   // from 1; null past the end
  // GetRuiInfo of the n-th entry; 45 when there is none.
  QELStatus GetRuiInfo(uint16_t n, int id, void *buffer, int size) const;

  const uint8_t *GetYomiPtr() const { return m_pYomi; }
  uint16_t GetYomiLen() const { return m_nYomiLen; }
  uint8_t GetHinCount() const { return m_nHinCnt; }
  uint8_t GetRuiCount() const { return m_nRuiCnt; }
  QRuiData *GetFirstData() const { return m_pData; }
  QRuiRecord *GetNext() const { return m_pNext; }

 private:
  friend class QRuiList;

  uint8_t *m_pYomi = nullptr;  // owned
  uint16_t m_nYomiLen = 0;
  uint8_t *m_pHin = nullptr;   // owned raw pairs
  uint8_t m_nHinCnt = 0;
  uint8_t m_nRuiCnt = 0;
  QRuiData *m_pData = nullptr;  // owned chain
  QRuiRecord *m_pNext = nullptr;
};

// What one look-up found: the notation searched and the headword records, in order.
class QRuiList : public QCStatus {
 public:
  QRuiList();
  ~QRuiList() override;
  QRuiList(const QRuiList &) = delete;
  QRuiList &operator=(const QRuiList &) = delete;

  // Keeps a copy of the notation (replacing one kept before): 42 for a null notation or
  // length 0, 11 without memory.
  QELStatus Initialize(const uint16_t *notation, uint16_t length);
  // Parses a record area and appends its records: 42 for a null area or length 0; 11 when a
  // record cannot be built for memory, 202 for a damaged one (the records before it stay).
  QELStatus AddData(unsigned char *area, unsigned short length);
  QRuiRecord *GetRuiRecord(uint16_t n) const;  // from 1; null past the end
  // Copies the notation: 42 null buffer or capacity 0; 45 none; 46 capacity below it.
  QELStatus GetHyoKey(uint16_t *buffer, int capacity, uint16_t *length) const;
  void Clear();

  const uint16_t *GetHyoKeyPtr() const { return m_pKey; }
  uint16_t GetHyoKeyLen() const { return m_nKeyLen; }
  uint32_t GetCount() const { return m_nCount; }
  QRuiRecord *GetFirst() const { return m_pFirst; }

 private:
  uint16_t *m_pKey = nullptr;  // owned, terminated
  uint16_t m_nKeyLen = 0;
  uint32_t m_nCount = 0;
  QRuiRecord *m_pFirst = nullptr;  // owned chain
  QRuiRecord *m_pLast = nullptr;
};

// One opened synonym or Japanese-English dictionary file (read-only).
class QRuiDic : public QCStatus {
 public:
  // Status 0 when the trie is ready; 31 when the file cannot be opened, is no dictionary of
  // kinds 7 to 12, or its frame or trie is damaged.
  explicit QRuiDic(const char *path);
  explicit QRuiDic(const QDictId &identity);
  ~QRuiDic() override;
  QRuiDic(const QRuiDic &) = delete;
  QRuiDic &operator=(const QRuiDic &) = delete;

  // Looks the list's notation up and appends the headword records found: 45 the list has
  // no notation; 46 it is longer than 256 units; 1 a key code without encoding, or a
  // notation that has no form in it or does not fit the key maximum; else the trie's
  // answer (212 not a key; 11 no memory; 202 damaged).
  QELStatus FindRecords(QRuiList &list);
  // Temporarily closes the file (the next look-up reopens it); 0 when there is no stream.
  QELStatus TempClose();
  // 1 when the file was opened with exactly this path.
  int IsConnect(const char *path) const;

  QDicType GetType() const { return m_nType; }
  uint8_t GetKeyCode() const { return m_nKeyCode; }
  uint8_t GetKeyMax() const { return m_nKeyMax; }

 private:
  void Open(const char *path);

  QFStream *m_pStream = nullptr;
  QDicHeader *m_pHeader = nullptr;
  QTrieManager *m_pTrie = nullptr;
  QDicType m_nType = QDT_None;
  uint8_t m_nKeyCode = 0;
  uint8_t m_nKeyMax = 0;
};

#endif
