// The result model of one conversion context: the clauses fixed so far, the candidate list
// of the clause being looked at, the candidate chosen for each clause, the usage contexts
// that link clauses with their neighbours and with text converted before, and the field
// selector. It also makes the date and time candidates of a clause (qeldatecand.cpp).
//
// Clause and candidate numbers are 1-based. The clause cursor counts the clauses before
// the current one: clauses are added at the cursor, and the clause "at the cursor" is the
// current one (cursor + 1).
//
// Usage link of a clause (the chosen candidate's usage-example origin): bits 8-11 the
// distance back to the clause whose usage data matched (0x4000 word, 0x2000 concept, 0x1000
// class collocation), the low nibble the distance forward (0x40, 0x20, 0x10 likewise).
#ifndef QELRESULT_H
#define QELRESULT_H

#include <cstdint>

#include "QELClsInf.h"
#include "QELStatus.h"
#include "qelcmn.h"
#include "qelfuzokugo.h"
#include "qelwrdinf.h"
#include "qelyorei.h"

class QBnyDic;
class QBunya;
class QDateFmtTbl;
class QSrcStr;

inline constexpr uint16_t QRES_MAXCLS = 200;
inline constexpr uint16_t QRES_MAXCAND = 255;
inline constexpr uint16_t QRES_MAXTEXT = 100;  // units of a reading or notation
inline constexpr uint16_t QRES_MAXGI = 130;    // grammar-information bytes
inline constexpr uint16_t QRES_MAXNEXT = 2;    // following-text contexts
inline constexpr uint16_t QRES_MAXIDLE = 100;

// Candidate kinds the result model itself tells apart.
enum : uint16_t {
  QCK_DATE = 13,       // generated date or time (from a kind-29 source)
  QCK_KEEP = 26,       // never displaced by a duplicate of another kind
  QCK_DATESRC = 29,
  QCK_HALF = 31,
  QCK_CLAUSE = 48,
  QCK_KATA = 241,
  QCK_HIRA = 242,
};
inline bool QIsFixedKind(uint16_t kind) { return kind >= 0xF0 && kind <= 0xFF; }

// The tail's chosen notation: its identifier and the four bytes after it (the reading code
// at the auxiliary word and the parts of its notation length).
struct QFuzInf {
  uint32_t m_nHyokiId = 0;
  uint8_t m_nYomiCode = 0;
  uint8_t m_aHyoLen[3] = {};

  void Clear() { *this = QFuzInf(); }
};

// One clause of the result.
struct QClsInf {
  uint16_t m_nPos;       // start in the reading
  uint16_t m_nSrcLen;    // reading characters covered
  QJriInf m_Jri;
  QFuzInf m_Fuz;
  uint16_t m_nYomiLen;   // of m_szYomi, at most 100
  uint16_t m_nHyokiLen;  // of m_szHyoki, at most 100
  uint16_t m_nGiLen;
  uint16_t m_nType;      // candidate type of the clause
  uint16_t m_nRight;     // right connection class of the tail
  uint16_t m_nKaku;      // usage-relation code
  uint16_t m_nForm;      // form bits
  uint32_t m_nLearn;     // learning value
  uint16_t m_nReqLen;    // clause length the caller asked for, 0 when segmented by the engine
  uint16_t m_nLink;      // usage link
  QFUZINF m_FuzElem;     // the tail's variable element
  uint16_t m_szYomi[QRES_MAXTEXT + 1];
  uint16_t m_szHyoki[QRES_MAXTEXT + 1];
  uint8_t m_aGI[QRES_MAXGI];

  QClsInf() { Clear(); }
  void Clear();
  // At most 100 units; len 0 means up to the terminator.
  void SetYomi(const uint16_t *text, uint16_t len = 0);
  void SetHyoki(const uint16_t *text, uint16_t len = 0);
  // The usage context of the clause: 0, 42 without ctx.
  QELStatus GetYorData(QYorData *ctx) const;
  // 0 when ctx names the clause's word and usage relation, 1 when not, 42 without ctx.
  int CmpYorData(const QYorData *ctx) const;
};

// One candidate of the candidate list.
struct QCandInf {
  QJriInf m_Jri;
  QFuzInf m_Fuz;
  uint16_t m_nYomiLen;   // total reading length
  uint16_t m_nHyokiLen;  // of m_szHyoki, at most 100
  uint16_t m_nGiLen;
  uint16_t m_nKind;
  uint16_t m_nRight;
  uint16_t m_nKaku;
  uint16_t m_nForm;
  uint32_t m_nLearn;     // high 16 bits ranked before the low 16 bits
  uint16_t m_szHyoki[QRES_MAXTEXT + 1];
  uint8_t m_aGI[QRES_MAXGI];

  QCandInf() { Clear(); }
  void Clear();
  void Copy(const QClsInf &cls);
  void SetHyoki(const uint16_t *text, uint16_t len = 0);
  uint16_t GetWordType() const { return m_Jri.m_Main.m_nFlags & 7; }
  bool IsSameHyoki(const QCandInf &other) const;
  bool IsSameJriInf(const QCandInf &other) const;
  void ToKata();
  void ToHira();
  // 1 when a half-width katakana or full-width character remains, else 0.
  int ToHalf();
  QELStatus GetYorData(QYorData *ctx) const;
};

class QResultStr : public QCStatus {
 public:
  // The field selector works over the two field dictionaries (either may be null; neither is
  // owned). Status 11 when the selector cannot be made.
  explicit QResultStr(QBnyDic *mainBunya = nullptr, QBnyDic *userBunya = nullptr);
  ~QResultStr() override;
  QResultStr(const QResultStr &) = delete;
  QResultStr &operator=(const QResultStr &) = delete;

  // ---- Clauses
  QELStatus AddClsInf(const QClsInf &rec);  // 104 when 200 are held
  QELStatus SetClsInf(uint16_t n, const QClsInf &rec);
  QELStatus GetClsInf(uint16_t n, QClsInf &rec) const;
  // Clauses from 'from' (0: the first) up to the cursor: readings and notations appended to
  // the buffers (either may be null) as one terminated text each, two QELClsInf bytes a
  // clause. 103 a text does not fit, 46 fewer than 2 info bytes remain; count receives the
  // clauses written.
  QELStatus GetClsPart(uint16_t from, uint16_t *reading, uint16_t readingCap, uint16_t *notation,
                       uint16_t notationCap, uint8_t *info, uint16_t infoCap, uint16_t *count) const;
  QELStatus GetClsAll(uint16_t *reading, uint16_t readingCap, uint16_t *notation, uint16_t notationCap,
                      uint8_t *info, uint16_t infoCap, uint16_t *count);
  uint16_t GetClsPos(uint16_t n) const;
  uint16_t GetClsLen(uint16_t n, uint16_t k) const;
  uint16_t GoToCls(uint16_t n);
  uint16_t GetClsCount() const { return m_nCount; }
  uint16_t GetCursor() const { return m_nCur; }
  void ModClsInf(uint16_t n, int16_t delta);
  QELStatus DelClsInf(uint16_t n, uint16_t k);
  uint16_t ClearClause(uint16_t pos);
  int CheckClause(uint16_t mode, uint16_t *pos, uint16_t *len);

  QELStatus SetSelInf(uint16_t n, const QCandInf &cand);
  QELStatus GetSelInf(uint16_t n, QCandInf &cand) const;
  QELStatus DelSelInf(uint16_t n);

  // Bit 0 clauses, bit 1 candidates, bit 2 ends a conversion for the field selector and
  // drops the committed and following-text contexts.
  void Clear(uint16_t flags);

  // ---- Candidates
  QELStatus AddCandInf(const QCandInf &cand);  // 106 when 255 are held
  QELStatus SetCandInf(uint16_t n, const QCandInf &cand);
  QELStatus GetCandInf(uint16_t n, QCandInf &cand) const;
  uint16_t GetCandCount() const { return m_nCandCnt; }
  // Notations, each terminated, and an extra terminator after the last; two info bytes a
  // candidate (notation length, low byte of the kind). 46 too small, 45 empty list.
  QELStatus GetCandAll(uint16_t *texts, uint16_t capacity, uint8_t *info, uint16_t infoCap,
                       uint16_t *count) const;
  QELStatus SortCand(uint16_t type);
  uint16_t GetSortMode() const { return m_nSortMode; }
  QELStatus SetCandType(uint16_t dicNo);

  // ---- Date and time candidates (qeldatecand.cpp)
  QELStatus AddDateCand();
  QELStatus AddDateCand(QDateFmtTbl *table);
  QELStatus AddDateCand2(const uint16_t *text, uint16_t length);
  static uint16_t CheckDateFormat(const uint16_t *text, uint16_t length);

  // ---- Usage contexts
  // The contexts before the cursor into out (at most max), nearest first; their number.
  uint16_t GetYorData(QYorData *out, uint16_t max);
  const QYorData *GetFixYorData(uint16_t i) const { return i < m_nFixCnt ? &m_aFix[i] : nullptr; }
  uint16_t GetFixCount() const { return m_nFixCnt; }
  void SetYorData();
  int CompareFix() const;
  // reading may be null (then no usage examples are attached).
  void SetNextData(QSrcStr *reading);
  // Points *out at the following-text contexts; answers how many precede the first sentence
  // break (at most max).
  uint16_t GetNextData(const QYorData2 **out, uint16_t max) const;

  // ---- Fields
  void SetBunyaData();
  uint16_t GetBunyaScore(uint32_t wordId);
  void ClearBunyaQueue();
  QBunya *GetBunya() const { return m_pBunya; }
  void SetBunyaResetCount(uint16_t n) { m_nResetCnt = n; }
  uint16_t GetBunyaResetCount() const { return m_nResetCnt; }
  uint16_t GetIdleCount() const { return m_nIdleCnt; }

 private:
  void ClearClauses(uint16_t from);
  void MakeYorData(uint16_t idx);
  void RepairLinksAdd(uint16_t idx);
  void RepairLinksDel(uint16_t first, uint16_t k);
  void ResetSort();
  QELStatus InsertCand(uint16_t at, const QCandInf &cand);
  void RemoveCand(uint16_t at);
  // Candidate insertion over the first 'limit' candidates (later ones move up behind).
  QELStatus AddCandIn(const QCandInf &cand, uint16_t limit);
  QELStatus AddDateText(uint16_t after, const QCandInf &src, const uint16_t *text, uint16_t len);
  QELStatus AddDateFixed();

  // The clause and candidate records in one zero-filled block (a zero-filled record is a
  // cleared one): their pages are touched as they are used.
  struct Records {
    QClsInf cls[QRES_MAXCLS];
    QCandInf cand[QRES_MAXCAND];
    QCandInf sel[QRES_MAXCLS];
  };
  Records *m_pRecords = nullptr;
  uint16_t m_nCur = 0;
  uint16_t m_nCount = 0;
  QClsInf *m_aCls = nullptr;
  uint16_t m_nCandCnt = 0;
  QCandInf *m_aCand = nullptr;
  uint16_t m_nSortMode = 0;
  uint16_t m_aSortIdx[QRES_MAXCAND];
  uint8_t m_aSelFlag[QRES_MAXCLS];
  QCandInf *m_aSelInf = nullptr;
  QYorData m_aYorData[QRES_MAXCLS];
  uint16_t m_nFixCnt = 0;
  QYorData m_aFix[QRES_MAXCLS];
  uint16_t m_nNextCnt = 0;
  QYorData2 m_aNext[QRES_MAXNEXT];
  QBunya *m_pBunya = nullptr;
  uint16_t m_nIdleCnt = 0;
  uint16_t m_nResetCnt = 2;
};

#endif
