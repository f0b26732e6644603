// Clause choice and fixing on a built clause lattice: the best candidate of lattice 0 with
// the look-ahead lattices, the chosen candidate written into the result model as clause
// records, candidate records of the chosen length, the kind byte of a candidate, the
// notation restricted to a school grade or kanji rule, and the suppressed-word test.
//
// The lattice keeps no chosen state of its own here: SelClsCand hands back the chosen clause
// length and the longest word chain among the candidates of that length (QClsSel), which the
// fixing and the candidate records take.
#ifndef QELCLSSEL_H
#define QELCLSSEL_H

#include <cstdint>

#include "QELStatus.h"
#include "qelwrdinf.h"

class QClsCandList;
class QDicMgr;
class QDicMgrIf;
class QEnvMgr;
class QFuzMgr;
class QGknTbl;
class QResultStr;
class QSrcStr;
struct QCandInf;
struct QClsInf;

// What the lattice operations read besides the lattice: the context's members. dicMgr may
// be null (no concept, grade or learning tables, no expert slot); the others are required.
struct QClsSelEnv {
  QEnvMgr *env = nullptr;
  QDicMgrIf *dicIf = nullptr;
  QDicMgr *dicMgr = nullptr;
  QFuzMgr *fuzMgr = nullptr;
  QSrcStr *src = nullptr;
};

// The chosen state of a lattice.
struct QClsSel {
  uint16_t selLen = 0;  // chosen clause length
  uint16_t maxLen = 0;  // longest word chain among the candidates of that length
};

// Chooses the best candidate of list (which holds candidates) and answers its index (0 = the
// head); sel receives the chosen state.
uint16_t SelClsCand(const QClsSelEnv &e, QClsCandList &list, QResultStr *result, QClsCandList **next,
                    uint16_t nextCount, QClsCandList **second, uint16_t secondCount, QClsSel *sel);

// Fixes candidate index into the result model as one or more clause records and advances
// position; 42 when there is no such candidate, else the first failing status.
QELStatus GetClsInfo(const QClsSelEnv &e, QClsCandList &list, const QClsSel &sel, uint16_t index,
                     QResultStr *result, uint16_t &position, uint16_t requestedLength);

// A candidate record for every word combination of every candidate of length sel.selLen;
// kind 0 computes each record's kind byte. 1 without a result model; the last status.
QELStatus GetCandTbl(const QClsSelEnv &e, QClsCandList &list, const QClsSel &sel, QResultStr *result, uint16_t kind);

// The ways of splitting a compound clause: one entry a distinct reading of the chosen length.
inline constexpr uint16_t QNXT_MAX = 32;
inline constexpr uint16_t QNXT_TEXTMAX = 2081;  // units of the split texts' buffer
struct QNXTINF {
  QJriInf m_Jri;
  uint16_t m_nClsLen;      // clause length
  uint16_t m_nJriYomiLen;  // the word chain's reading length
  uint16_t m_nYomiLen;     // the whole reading's length
  uint16_t m_nHyokiLen;    // the whole notation's length
  uint16_t m_nTrm;         // tail entry
  uint16_t m_nTrmFlags;    // tail flags
};
struct QNXTTBL {
  uint16_t m_nCount;
  QNXTINF m_Inf[QNXT_MAX];
};

// Split table form: the readings of the candidates of length sel.selLen, NUL-separated in
// buffer (units) with a final NUL, their entries in table and, when kinds is given, two bytes
// each (reading length, kind byte). 46 when the table, the buffer or the kind bytes run out.
QELStatus GetCandTbl(const QClsSelEnv &e, QClsCandList &list, const QClsSel &sel, QNXTTBL *table, uint16_t *buffer,
                     uint16_t bufferUnits, uint8_t *kinds, uint16_t kindBytes);

// Moves the split whose reading is the given one to the front of table and texts: 0 when
// moved or already first, 1 when none matches.
QELStatus ModifyCand(const uint16_t *reading, uint16_t length, QNXTTBL *table, uint16_t *texts);

// The kind byte of a candidate of the given chain kind (bit 15: auto-corrected).
uint16_t GetCandType(const QClsSelEnv &e, uint16_t chainKind, uint32_t wordId);

// The notation restricted to a school grade (flags & 0x0F) or kanji rules (flags & 0xF0):
// info holds one byte a notation unit, the reading units its segment covers (0 inside a
// segment). Answers the output length (0: nothing done); replaced receives the reading units
// written in place of kanji, covered the output length up to the last segment.
uint16_t GetGakunenHyoki(const QGknTbl *table, uint16_t flags, const uint16_t *reading, uint16_t readingLen,
                         const uint16_t *notation, uint16_t notationLen, const uint8_t *info, uint16_t infoLen,
                         uint16_t *out, uint16_t outMax, uint16_t *replaced, uint16_t *covered);

// 1 when the record's notation is a suppressed word of its reading.
int IsDeleteWord(const QClsSelEnv &e, uint16_t position, const QClsInf &rec);
int IsDeleteWord(const QClsSelEnv &e, uint16_t position, const uint16_t *reading, const QCandInf &cand);

#endif
