// The reading being converted: UTF-16 text with its Yms codes and one attribute byte a
// character, an input mode, and one automatically corrected variant of the reading from
// some position on. Searches and tail analyses at a position also try the corrected
// reading and add what they find there.
//
// Buffers hold capacity + 1 units (bytes): the unit after the reading is 0, or the marker 1
// in mode 2. The correction, when kept, is valid for the reading it was made on; any change
// of the reading drops it. Positions A-D are absolute: A the end of the corrected reading,
// B the first changed position, C the end of the replaced codes in the reading, D the end of
// the replacement in the corrected reading.
#ifndef QELSRCSTR_H
#define QELSRCSTR_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelfuzokugo.h"
#include "qelword.h"

class QDicMgrIf;
class QFuzokugo;
class QRecList;

class QSrcStr : public QCStatus {
 public:
  // Neither the manager nor the analyser is owned; either may be null (their calls then fail
  // with 42). Status 11 when a buffer cannot be allocated.
  QSrcStr(QDicMgrIf *dicMgr, QFuzokugo *fuzMgr, uint16_t capacity);
  ~QSrcStr() override;
  QSrcStr(const QSrcStr &) = delete;
  QSrcStr &operator=(const QSrcStr &) = delete;

  // length 0: up to the terminator; at most the capacity is taken. 1 when the new text is
  // shorter than the old or differs from it within the old length, else 0.
  int SetStr(const uint16_t *text, uint16_t length);
  // 1 (and the first differing position) when text differs from the reading within the
  // reading's length, else 0.
  int CompareStr(const uint16_t *text, uint16_t length, uint16_t *position) const;
  void SetMode(uint16_t mode);
  uint16_t GetMode() const { return m_nMode; }
  void Shift(uint16_t n);  // drops n units from the front
  void RemoveStr(uint16_t position, uint16_t n);
  void InsertStr(uint16_t position, const uint16_t *text, uint16_t n);
  void Clear();

  uint16_t GetCapacity() const { return m_nCapacity; }
  uint16_t GetLength() const { return m_nLength; }
  uint16_t GetEffLen() const { return m_nEffLen; }
  const uint16_t *GetPtr(uint16_t position) const;
  const uint8_t *GetYms(uint16_t position) const;
  uint8_t GetYmc(uint16_t position) const;
  uint8_t GetAttr(uint16_t position) const;
  // Length of the segment from the position up to the next stop or comma (one between two
  // digits does not end it); 1 at the end.
  uint16_t GetLen(uint16_t position) const;

  // Reading search at the position: a new list (the caller deletes it), null with status 42
  // for a zero maximum, or 11 without memory; the last status is kept for GetSearchStatus.
  QWordList *Search(uint16_t flags, uint16_t position, uint16_t maxLength);
  // Deleted words of the user dictionary at the position (word types 2 and 8): a new list,
  // null when there is none.
  QRecList *SearchDel(uint16_t position, uint16_t maxLength);
  QELStatus GetSearchStatus() const { return m_nSearchStatus; }

  QELStatus GetTrmTbl(uint16_t position, const QJRIPRM *prm, uint16_t limit, QTRMTBL *table);
  QELStatus GetFuzTbl(uint16_t position, const QJRIPRM *prm, const QTRMINF *inf, QFUZTBL *table);

  QELStatus MakeCurrectYomi(uint16_t position, uint16_t kinds);
  bool HasCorrection() const { return m_bCorrect; }
  uint16_t GetCorrectStart() const { return m_nCorStart; }
  uint16_t GetCorrectA() const { return m_nCorA; }
  uint16_t GetCorrectB() const { return m_nCorB; }
  uint16_t GetCorrectC() const { return m_nCorC; }
  uint16_t GetCorrectD() const { return m_nCorD; }
  // The corrected reading from the position (null without a correction there).
  const uint16_t *GetCorrectPtr(uint16_t position) const;

  // Compares from the ends backwards: 1 a greater, -1 smaller (a suffix is smaller), 0 equal.
  static int CmpWcsR(const uint16_t *a, uint16_t lengthA, const uint16_t *b, uint16_t lengthB);

 private:
  void Rebuild(uint16_t from);
  void PlaceEnd();
  void ClearCorrect() { m_bCorrect = false; }
  uint16_t JoinedLen(uint16_t position, uint16_t length) const;
  QELStatus SearchOne(uint16_t flags, const uint16_t *key, uint16_t length, uint16_t limit, QWordList *list,
                      bool &open);

  QDicMgrIf *m_pDicMgr;
  QFuzokugo *m_pFuzMgr;
  uint16_t m_nCapacity;
  uint16_t m_nMode = 0;
  uint16_t m_nLength = 0;
  uint16_t m_nEffLen = 0;
  uint16_t *m_pStr = nullptr;
  uint8_t *m_pYms = nullptr;
  uint8_t *m_pAttr = nullptr;
  uint16_t *m_pCorrect = nullptr;
  bool m_bCorrect = false;
  uint16_t m_nCorStart = 0, m_nCorA = 0, m_nCorB = 0, m_nCorC = 0, m_nCorD = 0;
  QELStatus m_nSearchStatus = QS_Success;
};

#endif
