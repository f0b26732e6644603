// The access layer behind the exported QDA functions: format detection, the handle
// (QDALib) with its reader and cursor, and the result list of the current key.
#ifndef QDALIB_H
#define QDALIB_H

#include <cstdint>

#include "QDA.h"
#include "QELStatus.h"
#include "qelcmn.h"

class QDAMethod;
class QDAMethodSjlp;
class QWTray;

// The foreign dictionary code of a file: 258 SJLP, the ATOK codes, 0 otherwise.
QDADicType QGetDicTypePlus(const char *path);

// One word under the key, or one part-of-speech entry of a word.
class QDALRecord : public QCStatus {
 public:
  QDALRecord(const uint16_t *notation, uint16_t notationLen, const uint16_t *hinshi, uint16_t hinshiLen,
             uint16_t hinshiByte, uint16_t wordType, const uint16_t *comment, uint16_t commentLen);
  ~QDALRecord() override;
  QDALRecord(const QDALRecord &) = delete;
  QDALRecord &operator=(const QDALRecord &) = delete;

  // Fields 5 to 18 (size in units, bytes for the Shift_JIS forms, 2 or 4 for integers).
  QELStatus GetData(uint16_t field, void *buffer, uint16_t size) const;

  uint16_t *m_pHyoki = nullptr;
  uint16_t *m_pHinshi = nullptr;
  uint16_t m_nHyokiLen = 0;
  uint16_t m_nHinshiLen = 0;
  uint16_t m_nHinshiByte = 0;
  uint16_t m_nWordType = 0;
  uint16_t *m_pComment = nullptr;
  uint16_t m_nCommentLen = 0;
  QDALRecord *m_pNext = nullptr;
};

// The records of the current key.
class QDALRecList : public QCStatus {
 public:
  enum { kKeyMax = 200 };

  QDALRecList() { m_nStatus = QS_Success; }
  ~QDALRecList() override { Clear(); }
  QDALRecList(const QDALRecList &) = delete;
  QDALRecList &operator=(const QDALRecList &) = delete;

  // A reading longer than the key's 200 units is cut.
  QELStatus AddData(const uint16_t *reading, uint16_t readingLen, const uint16_t *notation, uint16_t notationLen,
                    const uint16_t *hinshi, uint16_t hinshiLen, uint16_t hinshiByte, uint16_t wordType,
                    const uint16_t *comment, uint16_t commentLen);
  QELStatus GetData(uint16_t index, uint16_t field, void *buffer, uint16_t size) const;
  void Clear();
  QELStatus SetKey(const uint16_t *reading, uint16_t length);
  QELStatus Getkey(uint16_t *buffer, uint16_t size, uint16_t *length) const;
  QDALRecord *GetRecord(uint16_t index) const;
  uint16_t GetCount() const { return m_nCount; }
  uint16_t GetKeyLen() const { return m_nKeyLen; }
  const uint16_t *GetKey() const { return m_Key; }

 private:
  uint16_t m_nKeyLen = 0;
  uint16_t m_nCount = 0;
  uint16_t m_Key[kKeyMax + 1] = {};
  QDALRecord *m_pFirst = nullptr;
};

class QDALib : public QCStatus {
 public:
  explicit QDALib(const char *path);
  ~QDALib() override;
  QDALib(const QDALib &) = delete;
  QDALib &operator=(const QDALib &) = delete;

  QELStatus FirstSearch(const uint16_t *reading, QDALRecList *list = nullptr);
  QELStatus NextSearch(QDALRecList *list = nullptr);
  QELStatus PrevSearch(QDALRecList *list = nullptr);
  QELStatus ExactSearch(const uint16_t *reading, QDALRecList *list = nullptr);
  QELStatus SetAtokData(QDALRecList *list);
  int32_t GetKeyCount();
  int32_t GetWordCount();
  QELStatus GetProperty(uint16_t id, void *buffer, uint16_t size);
  uint16_t GetSearchCount(QDALRecList *list = nullptr) const;
  uint16_t GetWordType(uint16_t index, QDALRecList *list = nullptr);
  QELStatus GetData(uint16_t index, uint16_t field, void *buffer, uint16_t size, QDALRecList *list = nullptr);
  QELStatus GetDataStr(uint16_t index, uint16_t field, void *buffer, uint16_t size, QDALRecList *list = nullptr);
  int32_t GetDataInt(uint16_t index, uint16_t field, QDALRecList *list = nullptr);
  QELStatus ReleaseData(QDALRecList *list = nullptr);
  QDADicType GetDicType() const { return m_nDicType; }

 private:
  bool Atok() const { return m_nDicType >= 512 && m_nDicType <= 767; }
  bool Sjlp() const { return m_nDicType >= 256 && m_nDicType <= 511; }
  QDALRecList *List(QDALRecList *list) const { return list ? list : m_pList; }
  // The word after (forward) or before the list's key.
  QELStatus StepSearch(QDALRecList *list, bool forward);

  QDALRecList *m_pList = nullptr;
  QDADicType m_nDicType = 0;
  QDAMethodSjlp *m_pSjlp = nullptr;
  QDAMethod *m_pMethod = nullptr;
  QWTray *m_pTray = nullptr;
};

#endif
