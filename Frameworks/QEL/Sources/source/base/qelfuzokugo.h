// Auxiliary-word analysis: how the tail of a clause splits into the word's conjugation
// ending and a chain of auxiliary words that the grammar allows.
//
// Given a reading, the length of its independent word (the stem), the word kind and the
// part-of-speech code, the analyser explores every path: the endings of the word's
// conjugation group that match after the stem (base elements), then auxiliary words (and
// their own endings) as the connection matrix lets them follow, depth first, recording a
// path wherever the termination matrix lets it end before the next character. Three forms
// of the result: the ranked clause ends (GetTrmTbl), the element-by-element decomposition of
// the best path to one end (GetFuzTbl), and counts (ChkTrm). GenOkuri and GenBasic inflect.
//
// Invariants: positions are UTF-16 units of the work string (at most 64 units and a
// terminator). A layer caches the auxiliary words that begin at its position and records
// the farthest position its look-ups examined; a new reading keeps every layer whose
// farthest position lies before the first changed unit. The unit 1 marks that more input
// follows: an analysis that reaches it answers 213. All grammar data comes from the
// grammar dictionary through its checked look-ups.
#ifndef QELFUZOKUGO_H
#define QELFUZOKUGO_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelgrm.h"

inline constexpr uint16_t QFUZ_LAYERS = 64;
inline constexpr uint16_t QFUZ_ELEMS = 32;      // base elements, and entries of a layer
inline constexpr uint16_t QFUZ_PATH = 16;
inline constexpr uint16_t QFUZ_TRMMAX = 16;
inline constexpr uint16_t QFUZ_FUZMAX = 16;
inline constexpr uint16_t QFUZ_IDMAX = 32;
inline constexpr uint16_t QFUZ_STRMAX = 32;     // units of one element's string
inline constexpr uint16_t QFUZ_TOTALMAX = 128;  // units of a joined string
inline constexpr uint16_t QFUZ_GENMAX = 8;
inline constexpr uint16_t QFUZ_NONE = 0xFFFF;

// One clause end (QTRMTBL entry).
struct QTRMINF {
  uint16_t m_nEnd;    // end position in the work string
  uint16_t m_nFlags;  // OR of the path's attributes; bit 7 connection flag; bits 8-9 termination value
  uint16_t m_nCost;   // elements + their costs
  uint16_t m_nPart;   // particle class of the last element
  uint16_t m_nRight;  // right connection class of the last element
  uint16_t m_nKaku;   // usage-relation code (ChkKaku)
  uint16_t m_nForm;   // form bits
  uint16_t m_nHinBits;  // word-class bits
  uint16_t m_nCount;  // elements
};

struct QTRMTBL {
  uint16_t m_nCount;
  QTRMINF m_Inf[QFUZ_TRMMAX];
};

// One element of a decomposition.
struct QFUZINF {
  uint16_t m_nFuz;    // auxiliary-word record (QFUZ_NONE: a conjugation ending alone)
  uint16_t m_nKat;    // conjugation entry (QFUZ_NONE: none)
  uint16_t m_nLen;    // reading length in units
  uint16_t m_nFlags;  // attribute flags (bit 5: begins a new segment)
  uint16_t m_nLeft;
  uint16_t m_nPart;
  uint16_t m_nRight;
};

struct QFUZTBL {
  uint16_t m_nCount;
  QFUZINF m_Inf[QFUZ_FUZMAX];
};

// The independent word of a clause, given by the caller.
struct QJRIPRM {
  uint16_t m_nLen;     // stem length in units
  uint16_t m_nKind;    // word kind
  uint16_t m_nHinshi;  // part-of-speech code
};

// Notation identifiers.
struct QFIDTBL {
  uint16_t m_nCount;
  uint32_t m_nId[QFUZ_IDMAX];
};

// Inflection output: up to two strings (host UTF-16, terminated) in the area.
struct QFGENBUF {
  uint16_t m_nCount;
  uint16_t *m_pStr[2];
  uint16_t m_Area[2][QFUZ_STRMAX + 1];
};

class QFuzokugo : public QCStatus {
 public:
  // One base element or layer entry.
  struct QFTAIL {
    uint16_t m_nFuz, m_nKat, m_nLen, m_nAttr, m_nCost, m_nPart, m_nLeft, m_nForm, m_nRight;
  };
  struct QFLAYER {
    uint16_t m_nState;  // 255 not built, 254 reached the end-of-input marker, 0 built
    uint16_t m_nFar;    // farthest position examined
    uint16_t m_nCount;
    QFTAIL m_Tail[QFUZ_ELEMS];
  };

  QFuzokugo();
  ~QFuzokugo() override;
  QFuzokugo(const QFuzokugo &) = delete;
  QFuzokugo &operator=(const QFuzokugo &) = delete;

  uint32_t GetStatus() const { return m_nStatus; }
  // Ids 6/7 (byte-input/output code: 0 reading code, 3 Shift_JIS, 5 UTF-16, 6 UTF-8),
  // 34, 35, 36; size 2 or 4 (34-36 set with size 2 only).
  QELStatus SetProperty(uint16_t id, const void *value, uint16_t size);
  QELStatus GetProperty(uint16_t id, void *value, uint16_t size);

  // Readings are host UTF-16 ended by 0 (or by the marker 1), at most 64 units taken;
  // limit 0xFFFF: anywhere. 0; 105 no analysis; 212 no ending of the word's group fits;
  // 213 the marker was reached (no table); 42 a missing argument or a stem longer than the
  // reading; the grammar dictionary's status while it is not loaded; 44 an unknown grammar
  // string code.
  QELStatus GetTrmTbl(const uint16_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi, uint16_t limit,
                      QTRMTBL *out);
  QELStatus GetFuzTbl(const uint16_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi, uint16_t limit,
                      uint16_t right, QFUZTBL *out);
  QELStatus ChkTrm(const uint16_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi, uint16_t limit,
                   uint16_t right);
  // Byte forms: the reading in the byte-input code (ended by a zero pair), positions in bytes.
  QELStatus GetTrmTbl(const uint8_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi, uint16_t limit,
                      QTRMTBL *out);
  QELStatus GetFuzTbl(const uint8_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi, uint16_t limit,
                      uint16_t right, QFUZTBL *out);
  QELStatus ChkTrm(const uint8_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi, uint16_t limit,
                   uint16_t right);

  // Strings of decomposition elements. Lengths in bytes of the grammar file's code; wide
  // forms answer units into out (element: QFUZ_STRMAX + 1 units, joined: QFUZ_TOTALMAX + 1),
  // byte forms answer bytes in the byte-output code (3 bytes a unit and 2 more); 0 when a
  // conversion fails.
  uint16_t GetYomiLen(const QFUZINF *inf) const;
  uint16_t GetYomiLenTotal(const QFUZTBL *tbl) const;
  int GetYomi(const QFUZINF *inf, uint16_t *out) const;
  int GetYomi(const QFUZINF *inf, uint8_t *out) const;
  int GetYomiTotal(const QFUZTBL *tbl, uint16_t *out) const;
  int GetYomiTotal(const QFUZTBL *tbl, uint8_t *out) const;
  // Notation identifiers of the element's auxiliary word; a conjugation ending alone has
  // the one identifier 0x91000000; answers the count.
  uint16_t GetHyokiID(const QFUZINF *inf, QFIDTBL *ids) const;
  uint16_t GetHyokiLen(const QFUZINF *inf, uint32_t id) const;
  int GetHyoki(const QFUZINF *inf, uint32_t id, uint16_t *out) const;
  int GetHyoki(const QFUZINF *inf, uint32_t id, uint8_t *out) const;
  uint16_t GetHyokiLenTotal(const QFUZTBL *tbl) const;
  int GetHyokiTotal(const QFUZTBL *tbl, uint16_t *out) const;
  int GetHyokiTotal(const QFUZTBL *tbl, uint8_t *out) const;

  // Moves the tail after the word's ending onto another word class: 0 at least one form,
  // 45 none, 1 no termination, 101 nothing converts, 42 missing argument.
  QELStatus GenOkuri(const uint16_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi, uint16_t end,
                     uint16_t toKind, uint16_t toHinshi, QFGENBUF *out);
  QELStatus GenOkuri(const uint8_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi, uint16_t end,
                     uint16_t toKind, uint16_t toHinshi, QFGENBUF *out);
  // The endings of a conjugation form of a class: 0, or 45 when nothing goes out.
  QELStatus GenBasic(uint16_t hinshi, uint16_t form, QFGENBUF *out);

  // Mode-2 counter step and termination-list copy (no callers).
  void CountTrm(uint16_t depth);
  void OutputTrmTbl(QTRMTBL *out) const;

  // Word-class bits of a part-of-speech code.
  static uint16_t ChkHinCode(uint16_t hinshi);

 protected:
  enum { kModeTrm = 0, kModeFuz = 1, kModeChk = 2 };
  enum : uint16_t { kLayerUnbuilt = 255, kLayerMarker = 254, kLayerBuilt = 0 };

  QELStatus Analyze(const uint16_t *reading, uint16_t stemLen, uint16_t kind, uint16_t hinshi, uint16_t limit,
                    uint32_t mode, uint16_t right);
  QELStatus Sync();
  void InitAnaWorkW(const uint16_t *reading);
  void RefleshWorkW();
  uint8_t GetHyoAttr(uint16_t unit) const;
  QELStatus TrmAnalyzeW(uint16_t stemLen, uint16_t kind, uint16_t hinshi);
  QELStatus AnalyzeRecW(uint16_t depth, uint16_t pos, uint16_t right, uint16_t conn);
  QELStatus SetLayerW(uint16_t pos);
  void MakTrmInf(uint16_t depth, uint16_t pos, uint16_t term, uint16_t conn);
  void AddTrmTbl();
  void AddFuzTbl(uint16_t depth, uint16_t term, uint16_t conn);
  uint16_t ChkKaku(uint16_t n) const;
  int ToWide(const uint8_t *reading, uint16_t *out) const;
  int ElemStr(uint16_t fuz, uint16_t kat, uint16_t id, uint16_t *out) const;
  int WideToBytes(const uint16_t *wide, int units, uint8_t *out) const;
  void PostProc(uint16_t particle, uint16_t hinshi, uint16_t endLen, uint16_t *str, uint16_t *len) const;
  QELStatus GenOutput(QFGENBUF *out) const;

  // Base area.
  uint16_t m_nUsed = 0;
  uint16_t m_nBaseCount = 0;
  QFTAIL m_Base[QFUZ_ELEMS];
  // Layers, one per work-string position.
  QFLAYER m_Layer[QFUZ_LAYERS];
  // Path being explored.
  QFTAIL m_Path[QFUZ_PATH];
  // Work strings.
  uint16_t m_nCur = 0, m_nPrev = 1, m_nLen = 0;
  uint16_t m_Work[2][QFUZ_LAYERS + 1];
  uint32_t m_nMode = kModeTrm;
  uint16_t m_nInCode = 5 << 8, m_nOutCode = 5, m_nGrmCode = 0, m_nGrmKind = 0;
  QGramDic *m_pDic = nullptr;
  bool m_bOwnDic = false;
  uint32_t m_nGeneration = 0;
  bool m_bReclass = true;  // classes must be recomputed from position 0
  uint8_t m_Class[QFUZ_LAYERS + 2];
  uint16_t m_nProp34 = 0, m_nHinBits = 0;
  QTRMINF m_TrmInf{};
  // Termination list, best first.
  uint16_t m_nTrmCount = 0;
  QTRMINF m_Trm[QFUZ_TRMMAX];
  // Best decomposition.
  uint16_t m_nFuzElems = QFUZ_NONE, m_nFuzFlag = 0, m_nFuzTerm = 0;
  QFUZTBL m_FuzTbl{};
  uint16_t m_nCnt[3] = {0, 0, 0};
  uint16_t m_nLimit = QFUZ_NONE, m_nReqRight = 0;
  uint32_t m_nSteps = 0;  // recursive steps of the running analysis
  QWRDTBL m_FuzWrd{}, m_KatWrd{};
  // Generation area.
  uint16_t m_nTailLen = 0;
  uint16_t m_Tail[QFUZ_LAYERS + 1];
  uint16_t m_nGenCount = 0;
  struct {
    uint16_t m_nKind, m_nLen;
    uint16_t m_Str[QFUZ_STRMAX + 1];
  } m_Gen[QFUZ_GENMAX];
  uint16_t m_nProp35 = 0, m_nProp36 = 0;
};

#endif
