// Dictionary records and search results.
//
// Entry data of one key: records, each behind its SetV16 byte length. A record of exactly
// 2 bytes is a clause boundary [position, 0x42]. Any other record:
//
//   notation length n (SetV16), notation (UTF-16 big-endian; n = 1 with byte 0, 1, 2 is
//   the key as hiragana, katakana, half width), 24-bit id, flags (f1, and f2 when bit 7
//   of f1 is set: flags = (f1 & 0x7F) << 8 | f2), grammar units, expansion units (tags
//   0x70 guidance, 0x71 reading information), usage-example items (0x78), comment items
//   (0x79: kind 1 registration time, 3 comment text).
//
// A unit is its first byte and every following byte with bit 7 set, up to and including
// the first byte with bit 7 clear. A record without grammar information shares the four
// parts of the next record of its run that has some (or of the last record).
//
// QRecList keeps the records in order: longest key first (prefix searches), ascending
// keys (forward searches, kind 2), with the longest clause-boundary mark found. Records
// hold their parsed parts as offsets into their own copy; a shared part is copied into
// the record before any filter or merge may remove the record it came from.
//
// A list makes its records in chunks of its own (a few allocations for a whole search,
// none per record; the chunks of lists gone are kept per thread for the next lists, so a
// search usually allocates none) and keeps the record bytes inside the record when they are short, so a
// search allocates nothing per record found. The copy is deliberate: a list may outlive
// the dictionary that filled it (lists are kept across requests). A record dropped from
// a list is destroyed in place; its slot goes with the list's chunks. A merge hands the
// other list's chunks over with its records.
//
// Every length read from record bytes is checked against the record; a record that cannot
// be right gives QS_BadDictionary and ends the entry it came in.
#ifndef QELREC_H
#define QELREC_H

#include <cstddef>
#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"

// Field ids of QRecord::GetRecInfo.
enum QRecInfoId : int {
  QRI_Key = 1,
  QRI_KeyLen = 2,
  QRI_Yomi = 3,       // the key in full-width hiragana
  QRI_YomiLen = 4,
  QRI_Hyoki = 5,      // notation (shorthand expanded)
  QRI_HyokiLen = 6,
  QRI_WordId = 7,     // 4-byte buffer only
  QRI_WordIdLow = 8,  // low 4 bits of the word id
  QRI_Flags = 9,
  QRI_WordType = 10,
  QRI_Grm = 11,
  QRI_GrmLen = 12,
  QRI_GrmYomi = 13,   // grammar information followed by the reading-information unit
  QRI_GrmYomiLen = 14,
  QRI_Yudo = 15,      // guidance: first to last 0x70 unit
  QRI_YudoLen = 16,
  QRI_YomiInfo = 17,  // reading-information unit
  QRI_YomiInfoLen = 18,
  QRI_Yorei = 19,     // usage-example items, whole
  QRI_YoreiLen = 20,
  QRI_Comment = 21,   // comment items, whole
  QRI_CommentLen = 22,
  QRI_RegTime = 23,   // registration-time data (comment kind 1)
  QRI_RegTimeLen = 24,
  QRI_CmtText = 25,   // comment text (kind 3) as UTF-16
  QRI_CmtTextLen = 26,  // in bytes
};

// Word-type bits (QWordType).
enum : uint16_t {
  QWT_1 = 1,
  QWT_2 = 2,
  QWT_3 = 4,
  QWT_4 = 8,
  QWT_5A = 16,  // code 5 with flag 0x4000
  QWT_5B = 32,
  QWT_6 = 64,
  QWT_7 = 128,
  QWT_KUGIRI = 256,  // clause boundary
  QWT_0 = 512,       // system word
};

// Flag bits of a record.
enum : uint16_t {
  QRF_TYPEMASK = 0x0007,
  QRF_TYPE5A = 0x4000,  // tells the two word types of code 5 apart
  QRF_SHIFTED = 0x8000,  // in memory only: moved in from a search with a shifted key
};

enum : uint8_t {
  QREC_KUGIRI_MARK = 0x42,  // second byte of a boundary record
  QREC_TAG_YUDO = 0x70,
  QREC_TAG_YOMI = 0x71,
  QREC_TAG_YOREI = 0x78,
  QREC_TAG_COMMENT = 0x79,
  QREC_CMT_TIME = 1,
  QREC_CMT_TEXT = 3,
  QREC_HYOKI_HIRA = 0,  // shorthand notation bytes
  QREC_HYOKI_KATA = 1,
  QREC_HYOKI_HAN = 2,
};

constexpr int QREC_KEYMAX = 64;   // UTF-16 key of a list given as UTF-16
constexpr int QREC_KEYCOPY = 65;  // units kept of a decoded byte key

// Word-type bit of a flags word.
uint16_t QGetWordType(uint16_t flags);

class QRecList;
struct QRecChunk;

class QRecord final : public QCStatus {
 public:
  // kind: the dictionary number (0x80 added for a notation-index record). sharedKey: the
  // list's key (not owned); ownKey: a zero-terminated key of the record's own (copied) or
  // null; keyLen: key length in UTF-16 units. Status 0; 31 when a copy cannot be made;
  // 202 when the bytes are no record.
  QRecord(uint8_t kind, const uint16_t *sharedKey, const uint16_t *ownKey, uint16_t keyLen,
          const uint8_t *rec, uint16_t recLen);
  ~QRecord() override;
  QRecord(const QRecord &) = delete;
  QRecord &operator=(const QRecord &) = delete;

  // One field by id into buffer of size (text: UTF-16 units; bytes: bytes; numbers: 2 or 4
  // bytes). 45 absent or empty (length fields still store 0), 46 cut or too small, 42 a
  // number buffer of another size, 44 another id.
  QELStatus GetRecInfo(int id, void *buffer, int size);
  // The key with a terminating zero; 46 when it does not fit.
  QELStatus KeyToWcs(uint16_t *buffer, int size) const;

  uint16_t GetWordType() const { return QGetWordType(m_nFlags); }
  uint8_t GetGrmInfo();
  int IsGrmInfo(uint8_t code);
  const uint8_t *GetYomiInfo(uint16_t *length);
  const uint8_t *GetExpandInfo(uint8_t tag, uint16_t *length);
  const uint8_t *GetCommentInfo(uint8_t kind, uint16_t *length);
  const uint8_t *GetYudoPtrLen(uint16_t *length);
  const uint8_t *GetYomiInfoPtrLen(uint16_t *length);
  const uint8_t *GetYoreiPtrLen(uint16_t *length);
  // The grammar information in place (null when there is none) and its length in bytes.
  const uint8_t *GetGrmPtrLen(uint32_t *length);
  uint8_t GetYmc() const;
  int IsKanjiHyoki() const;
  // s = this: the notations of r1 (r2, r3) joined against this record (see qelrec.cpp).
  int IsMatchHyoki(const uint16_t *reading, uint16_t length, QRecord *r1, QRecord *r2,
                   QRecord *r3);
  // this covers the start of the reading with the start of the notation, and the rest of
  // the notation is the rest of the reading as it is.
  int IsMatchHyoki(const uint16_t *reading, uint16_t length, const uint16_t *notation,
                   uint16_t notationLength);
  // Takes over the shared parts of the record's run when it has no grammar information.
  void InfoRestore();

  uint16_t GetKeyLen() const { return m_nKeyLen; }
  uint32_t GetWordId() const { return m_nWordId; }
  uint16_t GetFlags() const { return m_nFlags; }
  uint16_t GetRecLen() const { return m_nRecLen; }
  const uint8_t *GetRecData() const { return m_pRec; }
  uint16_t GetHyokiLen() const { return m_nHyokiLen; }  // bytes
  const uint8_t *GetHyoki() const { return m_pRec ? m_pRec + m_nHyokiOff : nullptr; }
  int IsNlpRecord() const { return (m_nWordId >> 24 & 0x80) != 0; }
  int IsShortHyoki() const;
  uint16_t GetRunNo() const { return m_nRunNo; }
  QRecord *GetNext() const { return m_pNext; }
  const uint16_t *GetOwnKey() const { return m_pOwnKey; }

  // The record's key (own copy, else the shared key) and its length, never past the
  // key's terminator.
  const uint16_t *KeyPtr(int *length) const;
  // The notation as UTF-16 units (shorthand expanded; a notation-index record gives its
  // key): units written, -1 when cap is too small.
  int HyokiToWcs(uint16_t *dst, int cap) const;

 private:
  friend class QRecList;

  bool Parse();
  int HasGrm() const { return m_nGrmLen != 0; }
  const uint8_t *Part(uint32_t off) const { return (m_pShared ? m_pShared : m_pRec) + off; }
  QELStatus SetOwnKey(const uint16_t *key, int len);

  uint16_t m_nKeyLen = 0;    // UTF-16 units
  uint16_t m_nHyokiLen = 0;  // bytes
  uint32_t m_nWordId = 0;
  uint16_t m_nFlags = 0;
  uint16_t m_nRecLen = 0;
  const uint16_t *m_pKey = nullptr;  // the list's key, not owned
  uint16_t *m_pOwnKey = nullptr;     // owned, zero-terminated
  uint8_t *m_pRec = nullptr;         // copy of the record bytes: m_aRec, or owned when longer
  uint32_t m_nHyokiOff = 0;
  // The four parts: offsets into the record copy, or into m_pShared once taken over.
  uint8_t *m_pShared = nullptr;      // owned copy of the parts taken over
  uint32_t m_nGrmOff = 0, m_nGrmLen = 0;
  uint32_t m_nExpOff = 0, m_nExpLen = 0;
  uint32_t m_nYoreiOff = 0, m_nYoreiLen = 0;
  uint32_t m_nCmtOff = 0, m_nCmtLen = 0;
  bool m_bRestored = false;
  uint16_t m_nRunNo = 0;
  QRecord *m_pNext = nullptr;
  // Most records fit here, so that a record found costs one allocation.
  static constexpr uint16_t kInlineRec = 64;
  uint8_t m_aRec[kInlineRec];
};

// A clause-boundary mark: the longest key that had a boundary record and its position.
class QKugiri {
 public:
  QKugiri() = default;
  void Clear() { m_nKeyLen = m_nPos = 0; }
  // A longer key length replaces both; an equal one the position; a shorter is ignored.
  void SetData(uint16_t keyLen, uint16_t pos) {
    if (keyLen > m_nKeyLen) {
      m_nKeyLen = keyLen;
      m_nPos = pos;
    } else if (keyLen == m_nKeyLen) {
      m_nPos = pos;
    }
  }
  uint16_t m_nKeyLen = 0;
  uint16_t m_nPos = 0;  // 0: no boundary
};

class QRecList : public QCStatus {
 public:
  QRecList();
  ~QRecList() override;
  QRecList(const QRecList &) = delete;
  QRecList &operator=(const QRecList &) = delete;

  void Clear();
  // Byte keys: code 9 (bit 0x8000 set) or 7; decoded by code (0, 7 Yms; 5 UTF-16 BE;
  // 6, 9 UTF-8) into at most 65 units. 42 bad arguments or key; 11 no memory.
  QELStatus Initialize(uint16_t kind, const uint8_t *key, uint16_t length);
  QELStatus Initialize(uint16_t kind, const uint8_t *key, uint16_t length, uint16_t code);
  // UTF-16 key: at most 64 units; the byte key stays empty.
  QELStatus Initialize(uint16_t kind, const uint16_t *key, uint16_t length);
  QELStatus SetKey(const uint8_t *key, uint16_t length);
  QELStatus SetKey(const uint8_t *key, uint16_t length, uint16_t code);
  QELStatus SetKey(const uint16_t *key, uint16_t length);
  // Replaces the key; records keep their place relative to it (own key copies get the new
  // key in front of their part beyond the old key).
  QELStatus ModifyKey(const uint16_t *key, uint16_t length);
  // Encodes the key in the list's (or the given) code into buffer; keeps it as byte key.
  QELStatus GetKey(uint8_t *buffer, uint16_t size, uint16_t *length);
  QELStatus GetKey(uint8_t *buffer, uint16_t size, uint16_t *length, uint16_t code);
  QELStatus GetKey(uint16_t *buffer, uint16_t size, uint16_t *length);

  // Entries for the list's own key (length in key bytes, resp. UTF-16 units) and entries
  // that carry their own key.
  QELStatus AddData(uint8_t kind, uint16_t keyLen, const uint8_t *entry, uint16_t entryLen);
  QELStatus AddDataW(uint8_t kind, uint16_t keyLen, const uint8_t *entry, uint16_t entryLen);
  QELStatus AddData(uint8_t kind, const uint8_t *key, uint16_t keyLen, const uint8_t *entry,
                    uint16_t entryLen);
  QELStatus AddDataW(uint8_t kind, const uint16_t *key, uint16_t keyLen, const uint8_t *entry,
                     uint16_t entryLen);

  // Record n (from 1); n = count + 1 is the boundary when there is one.
  QELStatus GetData(int n, int id, void *buffer, int size);
  QELStatus GetKugiriData(int id, void *buffer, int size);
  QRecord *GetRecord(int n) const;

  QELStatus CheckType(uint16_t mask);
  QELStatus CheckComment();
  QELStatus DeleteRec(int n);
  QELStatus GetStatus() const;

  QELStatus Merge(QRecList &other);
  QELStatus Merge(QRecList &other, uint16_t a, uint16_t b) { return Merge(other, a, b, 1); }
  QELStatus Merge(QRecList &other, uint16_t a, uint16_t b, int flag);
  QELStatus CheckDel(QRecList *suppress);
  int IsMatchHyoki(const uint16_t *reading, uint16_t length, QRecord *r1, QRecord *r2,
                   QRecord *r3);
  int IsMatchHyoki(const uint16_t *reading, uint16_t length, const uint16_t *notation,
                   uint16_t notationLength);

  uint16_t GetKind() const { return m_nKind; }
  uint16_t GetCode() const { return m_nCode; }
  uint32_t GetCount() const { return m_nCount; }
  const uint16_t *GetKeyW() const { return m_pKey; }
  uint16_t GetKeyLen() const { return m_nKeyLen; }
  const uint8_t *GetByteKey() const { return m_pByteKey; }
  uint16_t GetByteKeyLen() const { return m_nByteKeyLen; }
  const QKugiri &GetKugiri() const { return m_Kugiri; }
  QRecord *GetFirst() const { return m_pRec; }

 protected:
  QELStatus AddList(uint8_t kind, const uint16_t *ownKey, uint16_t keyLen, const uint8_t *entry,
                    uint16_t entryLen);
  QELStatus StoreKey(const uint16_t *key, int len);
  QELStatus StoreByteKey(const uint8_t *key, uint16_t length);
  // out: QREC_KEYCOPY + 1 units of scratch, written also when the key does not decode.
  QELStatus DecodeKey(const uint8_t *key, uint16_t length, uint16_t code, uint16_t *out, int *outLen);
  void FreeKeys();
  void RestoreAll();
  void Unlink(QRecord *prev, QRecord *rec);
  void InsertByLength(QRecord *rec);
  uint16_t KeyUnits(uint16_t keyBytes) const;
  // Room for one record in the list's chunks (null: no memory); a record made there is
  // destroyed with Drop, never deleted.
  void *RecordSlot();
  void *NewChunkSlot();  // RecordSlot when the newest chunk is full
  static void Drop(QRecord *rec) { rec->~QRecord(); }
  void FreeChunks();

  uint16_t m_nKind = 0;
  uint16_t m_nCode = 0;
  uint16_t m_nByteKeyLen = 0;
  uint8_t *m_pByteKey = nullptr;  // zero-terminated: m_aByteKey, or owned when longer
  uint16_t m_nKeyLen = 0;
  uint16_t *m_pKey = nullptr;     // zero-terminated, m_aKey (null without a key)
  QKugiri m_Kugiri;
  uint32_t m_nCount = 0;
  QRecord *m_pRec = nullptr;      // owned chain, made in m_pChunks
  QRecChunk *m_pChunks = nullptr; // the newest first
  // The keys live in the list: a search allocates nothing for them.
  static constexpr int kByteKeyInline = 64;
  uint16_t m_aKey[QREC_KEYCOPY + 1];           // written before m_pKey points at it
  uint8_t m_aByteKey[kByteKeyInline + 1];      // likewise
};

#endif
