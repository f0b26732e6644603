// The conversion context: one per conversion client. It owns its environment switches, its
// dictionary manager, the grammar analyser, the reading under conversion, the result model,
// eight conversion lattices (0 the clause being decided, 1-5 look-ahead, 6-7 the second
// look-ahead level), a candidate lattice and, once used, the synonym and Japanese-English
// converters and a local history.
//
// TextConversion splits a reading into clauses, choosing each clause with a bounded
// look-ahead over the following ones. Mode 2 calls keep the lattices and the fixed clauses
// while the reading only grows beyond the look-ahead reach.
//
// Single-threaded: one thread at a time per context.
#ifndef QELCONVERT_H
#define QELCONVERT_H

#include <cstdint>

#include "QELConvert.h"
#include "QELDicMgr.h"
#include "QELStatus.h"
#include "qelclssel.h"
#include "qelcmn.h"

class QClsCandList;
class QDicMgr;
class QEnvMgr;
class QFuzMgr;
class QResultStr;
class QRireki;
class QRuiConv;
class QSrcStr;
struct QCandInf;
struct QClsInf;
struct QNXTTBL;
struct QTkwOut;

// Length of the leading run of punctuation and brackets of a reading (0 from a 13th on).
uint16_t QChkYomiKutotenKakko(const uint16_t *text, uint16_t length);

// Registers an automatic word (flags: kQDMWordAuto, with kQDMWordLearning to learn it) in
// the user dictionary by part-of-speech code (0: a noun); installed by the dictionary
// manager layer. Without one, registration answers 47.
using QAutoWordRegistrar = QELStatus (*)(QDicMgr *dicMgr, uint32_t flags, const uint16_t *reading,
                                         const uint16_t *notation, uint16_t hinshi);
void QSetAutoWordRegistrar(QAutoWordRegistrar registrar);
QELStatus QRegisterAutoWord(QDicMgr *dicMgr, uint32_t flags, const uint16_t *reading, const uint16_t *notation,
                            uint16_t hinshi);

class QConvert : public QCStatus {
 public:
  enum : uint16_t { kLists = 8, kSecond = 6, kClsNodes = 384, kWordNodes = 512, kFirstYomi = 200, kFirstHyoki = 400 };

  explicit QConvert(uint16_t capacity);
  ~QConvert() override;
  QConvert(const QConvert &) = delete;
  QConvert &operator=(const QConvert &) = delete;

  QELStatus SetEnvironment(const char *path);
  void SetCodeType();
  QELStatus SetProperty(uint16_t id, const void *value, uint16_t size);
  QELStatus GetProperty(uint16_t id, void *out, uint16_t size) const;

  QELStatus MountDictionary(const char *path, uint16_t selector);
  QELStatus UnmountDictionary(const char *path, uint16_t selector);
  QELStatus SelDS(uint16_t set);

  QELStatus TextConversion(uint16_t mode, const uint16_t *text, uint16_t *reading, uint16_t readingSize,
                           uint16_t *notation, uint16_t notationSize, uint8_t *pairs, uint16_t pairsSize,
                           uint16_t *count);
  QELStatus TextConversion(uint16_t mode, const char *text, char *reading, uint16_t readingSize, char *notation,
                           uint16_t notationSize, uint8_t *pairs, uint16_t pairsSize, uint16_t *count);
  QELStatus SetFirstConversion();
  QELStatus SetDateFormat(uint16_t kind, uint16_t index, const uint16_t *entry);
  QELStatus SetDictionaryFlag(uint16_t id, uint32_t flags);

  // Key and romaji conversion with the built-in romaji table.
  QELStatus KeycodeConversion(uint16_t mode, const uint16_t *source, uint16_t *dest, uint16_t capacity);
  QELStatus KeycodeConversion(uint16_t mode, const char *source, char *dest, uint16_t capacity);
  QELStatus RomanConversion(uint16_t mode, const uint16_t *source, uint16_t *dest, uint16_t capacity, uint8_t *steps,
                            uint16_t stepsCapacity, uint16_t *stepCount);
  QELStatus RomanConversion(uint16_t mode, const char *source, char *dest, uint16_t capacity, uint8_t *steps,
                            uint16_t stepsCapacity, uint16_t *stepCount);

  // Local history (made with capacity 1500 on first use).
  QELStatus ClearRirekiLocal();
  QELStatus DeleteRirekiLocal(const uint16_t *reading, const uint16_t *notation);
  QELStatus CountRirekiLocal(uint16_t *count, uint16_t *capacity);
  QELStatus SaveRirekiLocal(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                            uint16_t notationLength, uint16_t word);

  // The clauses of a document converted here (mode 0x1001) into target's local history;
  // 1 for a null target.
  QELStatus SaveRirekiLocal(QConvert *target);

  // End of a conversion and learning (qellearn.cpp, qellearn2.cpp, qelsaverireki.cpp).
  // Learning flags (QELEndFlags); property 4 masks QELEndLearnWord to QELEndFieldData.
  QELStatus EndConversion(uint16_t flags);
  QELStatus RemoveClause(uint16_t flags, uint16_t clause, uint16_t count);
  QELStatus CancelLastLearning(uint16_t flags);
  QELStatus LearnCand(uint16_t clause, uint16_t index);
  QELStatus LearnCands(const uint16_t *indexes, uint16_t count);
  QELStatus LearnTango(uint16_t flags, uint16_t clause);
  QELStatus LearnTangoAdd(uint16_t flags, uint16_t clause, QClsInf &record, QCandInf &chosen);
  QELStatus LearnKugiri(uint16_t clause);
  QELStatus LearnYorei(uint16_t clause);
  QELStatus LearnFukugo(uint16_t clause);
  QELStatus SaveRireki();
  QELStatus OutputLog();
  // The flags property 4 lets through (QELEndSaveHistory also not in reconversion).
  uint16_t MaskLearnFlags(uint16_t flags) const;

  // Candidate lists (1-based clauses): notations NUL-separated with a final NUL, one
  // (length, kind) pair each into pairs when given. extra: a dictionary mounted for the call.
  QELStatus GetCandList(uint16_t clause, uint16_t sortKind, uint16_t *out, uint16_t outSize, uint8_t *pairs,
                        uint16_t pairsSize, uint16_t *count, const char *extra);
  QELStatus MakeCandList(uint16_t clause);
  // The clause's notations with each variant of its tail's auxiliary word.
  QELStatus GetFuzCandTbl(const QClsInf &clause, QResultStr *results);
  // Kind 1 47, 2 all candidates, 3 synonyms, 4 Japanese-English, 5 and 6 history prediction.
  QELStatus ClauseConversion(uint16_t kind, const uint16_t *reading, const uint16_t *notation, uint16_t *out,
                             uint16_t outSize, uint8_t *pairs, uint16_t pairsSize, uint16_t *count);
  QELStatus GetRirekiList(uint16_t kind, const uint16_t *reading, uint16_t *out, uint16_t outSize, uint8_t *pairs,
                          uint16_t pairsSize, uint16_t *count);

  // Clause and candidate information, selection, notations and readings.
  QELStatus GetClauseInfo(uint16_t clause, uint16_t type, void *out, uint16_t size);
  QELStatus GetCandInfo(uint16_t clause, uint16_t index, uint16_t type, void *out, uint16_t size);
  QELStatus SelectCand(uint16_t clause, uint16_t index);
  QELStatus SetHyoki(uint16_t how, uint16_t clause, const uint16_t *text);
  QELStatus GetYomi(uint16_t clause, uint16_t *out, uint16_t size);
  QELStatus GetHyoki(uint16_t clause, uint16_t index, uint16_t *out, uint16_t size);
  uint16_t GoToClause(uint16_t clause);

  // Byte-string forms in the context's byte coding (property 1): inputs into local UTF-16
  // buffers, outputs back; 1 when a text does not convert.
  QELStatus GetCandList(uint16_t clause, uint16_t sortKind, char *out, uint16_t outSize, uint8_t *pairs,
                        uint16_t pairsSize, uint16_t *count, const char *extra);
  QELStatus ClauseConversion(uint16_t kind, const char *reading, const char *notation, char *out, uint16_t outSize,
                             uint8_t *pairs, uint16_t pairsSize, uint16_t *count);
  QELStatus GetYomi(uint16_t clause, char *out, uint16_t size);
  QELStatus GetHyoki(uint16_t clause, uint16_t index, char *out, uint16_t size);
  QELStatus SetHyoki(uint16_t how, uint16_t clause, const char *text);
  // Byte text into cap units (terminated): its length, or -1; UTF-16 text into bytes.
  int ByteToUnits(const char *text, uint16_t *out, uint16_t cap) const { return ToWcs(text, out, cap); }
  bool UnitsToBytes(const uint16_t *text, char *out, uint16_t cap) const { return ToMbs(text, out, cap); }

  // Usage-distinction texts of a candidate of the candidate clause (45 none) and comments.
  QELStatus SearchTkwData(uint16_t clause, uint16_t index, QTkwOut *out);
  QELStatus DeleteTkwData(QTkwOut *out);
  QELStatus GetTkwDataSize(uint16_t clause, uint16_t index, uint16_t *notationLength, uint16_t *meaningLength,
                           uint16_t *exampleLength);
  QELStatus GetTkwData(uint16_t clause, uint16_t index, uint16_t *notation, uint16_t notationSize, uint16_t *meaning,
                       uint16_t meaningSize, uint16_t *example, uint16_t exampleSize);
  QELStatus GetComment(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                       uint16_t notationLength, uint32_t wordId, void *out, uint16_t size);

  // Kanji grade and rules of the main dictionary's table.
  QELStatus KanjiCheck(const uint16_t *text, uint16_t length, uint8_t *out, uint16_t size);
  uint16_t GetKanjiRule(const uint16_t *text, uint16_t *out);
  uint16_t GetKanjiGakunen(const uint16_t *text, uint16_t *out);
  QELStatus SetKanjiRulu(uint16_t rule, uint16_t grade, const uint16_t *added, const uint16_t *removed);

  // Members, for the operations of other files and for tests.
  QEnvMgr *GetEnvMgr() const { return m_pEnvMgr; }
  QDicMgr *GetDicMgr() const { return m_pDicMgr; }
  QFuzMgr *GetFuzMgr() const { return m_pFuzMgr; }
  QSrcStr *GetSrcStr() const { return m_pSrcStr; }
  QResultStr *GetResultStr() const { return m_pResultStr; }
  QClsCandList *GetList(uint16_t i) const { return i < kLists ? m_pList[i] : m_pCandList; }
  QRireki *GetRirekiLocal() const { return m_pRireki; }
  uint16_t GetLastMode() const { return m_nLastMode; }
  uint16_t GetCnvPos() const { return m_nCnvPos; }
  uint16_t GetInCode() const { return m_nInCode; }
  uint16_t GetOutCode() const { return m_nOutCode; }
  uint16_t GetCandCls() const { return m_nCandCls; }
  // Lattices built since the context was made (each build counted once).
  uint32_t GetBuildCount() const { return m_nBuilds; }
  const uint16_t *GetFirstYomi(uint16_t *length) const {
    *length = m_nFirstYomiLen;
    return m_aFirstYomi;
  }
  const uint16_t *GetFirstHyoki(uint16_t *length) const {
    *length = m_nFirstHyokiLen;
    return m_aFirstHyoki;
  }
  void ClearFirstConversion() {
    m_nFirstYomiLen = m_nFirstHyokiLen = 0;
    m_aFirstYomi[0] = m_aFirstHyoki[0] = 0;
  }

 private:
  void Take(const QCStatus *member);
  QClsSelEnv SelEnv() const;
  QELStatus Build(uint16_t i, uint16_t position, uint16_t fixedLength);
  // A spare lattice at the position moved to list i: true when there was one.
  bool TakeSpare(uint16_t i, uint16_t position);
  void ClearList(uint16_t i);
  QRireki *LocalRireki();
  // The ways of reading a clause's typed stretch (texts NUL-separated); 46 accepted.
  QELStatus SplitTable(uint16_t clause, QNXTTBL *table, uint16_t *texts);
  QClsSelEnv CandEnv(QSrcStr *reading) const;
  // The candidate lattice over a whole reading as one clause: its candidates added.
  QELStatus AddLattice(QSrcStr &reading, uint16_t length, uint16_t kind);
  // The reading's half-width, katakana or hiragana form as a candidate.
  QELStatus AddForm(const uint16_t *text, uint16_t length, uint16_t kind);
  QELStatus WriteCands(uint16_t *out, uint16_t outSize, uint8_t *pairs, uint16_t pairsSize, uint16_t *count) const;
  QELStatus Info(const QCandInf &c, const QClsInf *rec, bool fromCand, uint16_t type, void *out, uint16_t size);
  // Byte text into a UTF-16 buffer of cap units (terminated); its length, or -1.
  int ToWcs(const char *text, uint16_t *out, uint16_t cap) const;
  // UTF-16 text into a byte buffer; false when it yields no bytes.
  bool ToMbs(const uint16_t *text, char *out, uint16_t cap) const;

  QEnvMgr *m_pEnvMgr = nullptr;
  QDicMgr *m_pDicMgr = nullptr;
  QFuzMgr *m_pFuzMgr = nullptr;
  QSrcStr *m_pSrcStr = nullptr;
  QResultStr *m_pResultStr = nullptr;
  QRuiConv *m_pRuiConv = nullptr;
  QRuiConv *m_pWaeiConv = nullptr;
  QRireki *m_pRireki = nullptr;
  uint16_t m_nLastMode = 0;
  uint16_t m_nCnvPos = 0;
  uint16_t m_nReach = 0;
  uint16_t m_nReqLen = 0;
  uint16_t m_nCandCls = 0;
  uint16_t m_nInCode = 0;
  uint16_t m_nOutCode = 0;
  QClsCandList *m_pList[kLists] = {};
  bool m_bBuilt[kLists] = {};
  // Lattices after next (lists kSecond on) are scored only: put back as built, they stay
  // spare for the steps after, whose look-ahead often starts where they do.
  bool m_bSpare[kLists] = {};
  QClsCandList *m_pCandList = nullptr;
  uint32_t m_nBuilds = 0;
  uint16_t m_nFirstYomiLen = 0;
  uint16_t m_aFirstYomi[kFirstYomi + 1] = {};
  uint16_t m_nFirstHyokiLen = 0;
  uint16_t m_aFirstHyoki[kFirstHyoki + 1] = {};
};

#endif
