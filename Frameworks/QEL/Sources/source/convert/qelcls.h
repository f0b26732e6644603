// Clause candidates: up to three word nodes (leading, main, trailing word) forming the
// independent part of a clause, followed by the auxiliary tail the analysis found. A
// candidate scores itself alone and with each follower (segmentation, word and connection
// scores), checks itself against learning, guidance, typed letters, okurigana and usage
// examples, and two comparisons pick the best clause length and the best word.
//
// Class bytes are the GI classes (0x30-0x4F nouns, 0x41 places, 0x42-0x46 persons, 0x4B and
// 0x4C numerals, 0x5B numeral prefixes, 0x5C-0x5E suffixes, 0x5F counters, 0x62 single
// kanji). Scores are small: class and connection scores 1-15, 8 neutral.
#ifndef QELCLS_H
#define QELCLS_H

#include <cstdint>

#include "qelfuzokugo.h"
#include "qelwordinfo.h"
#include "qelwrdinf.h"

class QGaiTbl;
struct QYorData;
struct QYorData2;

// The reading a candidate is checked against: one-byte reading codes and the typed UTF-16
// text, position by position, len units each (both may run past len with a terminator).
struct QClsYomi {
  const uint8_t *codes = nullptr;
  const uint16_t *text = nullptr;
  uint16_t len = 0;
};

// Learned priorities of the user dictionary: 0 not learned, larger = learned more recently.
class QClsLearnSrc {
 public:
  virtual ~QClsLearnSrc() = default;
  virtual uint32_t GetPriority(uint8_t readingCode, uint32_t wordId) = 0;
};

struct QClsCand {
  QClsCand *next = nullptr;
  QWordInfo *leadWord = nullptr;
  QWordInfo *mainWord = nullptr;
  QWordInfo *trailWord = nullptr;
  QJRIPRM jriPrm{};
  QTRMINF trmInf{};
  uint16_t clsLen = 0;
  uint16_t maxPairLen = 0;
  uint16_t maxJriPairLen = 0;
  uint16_t yudoState = 0;
  uint16_t yoreiOrigin = 0;
  uint16_t yoreiMatch = 0;
  uint16_t yoreiBonus = 0;  // raised by particle and second-level usage matches
  uint16_t yoreiCount = 0;
  // Set when a particle usage example (kind 5) of this predicate takes a noun before it (海へ
  // 行った: 行 takes any noun with へ), larger the nearer that noun; it decides between two
  // readings of one stem only, never the clause length.
  uint16_t yoreiParticle = 0;
  uint32_t learnScore = 0;
  uint16_t kugiriScore = 0;
  uint16_t tangoScore = 0;
  uint16_t followScore = 0;
  uint16_t bunyaScore = 0;

  void Init();
  void SetData(const QJRIPRM &jri, const QTRMINF &trm, QWordInfo *first, QWordInfo *second, QWordInfo *third);
  // 1 when other is absent or shorter, 0 same length, -1 longer.
  int CmpData(const QClsCand *other) const;
  // Non-zero when the independent part is the given one.
  int CmpData(const QJRIPRM &jri) const;
  int IsMultiWord() const;
  int IsAutoCorrect(uint16_t index) const;

  // Scores alone (follower null) or as the first of a pair; readingCodes start at this
  // candidate; endAttr is the reading attribute at the pair's end.
  void SetPriority(uint16_t kind, const QYorData *prevYorData, QClsCand *follower, const uint8_t *readingCodes,
                   uint16_t endAttr);
  int GetOnePriority(uint16_t kind, const QYorData *prevYorData) const;
  int GetTwoPriority(uint16_t kind, uint16_t followerJriType, const QWordInfo *followerFirstWord,
                     const QTRMINF &followerTrmInf, const uint8_t *readingCodes) const;
  int CmpKugiriPriority(const QClsCand *other, uint16_t restLen) const;
  int CmpTangoPriority(const QClsCand *other) const;

  // Checks (0, or 1 for a missing reading or source where noted).
  int CheckLearn(const QClsYomi *reading, uint16_t pos, QClsLearnSrc *dicMgr);  // 1 without either
  int CheckYudo(const QClsYomi *reading, uint16_t pos, uint16_t selectedExpertDicNo);
  int CheckMojishu(const QClsYomi *reading, uint16_t pos);  // 1 without a reading
  int CheckOkuri(uint16_t okuriMode);
  int CheckYorei(const QYorData *prevYorData, uint16_t count, const QGaiTbl *conceptTable, uint16_t mode);
  int CheckYorei(QClsCand *follower, const QGaiTbl *conceptTable, uint16_t mode);
  int CheckYoreiNext(const QYorData2 *nextYorData, uint16_t count, const QGaiTbl *conceptTable, uint16_t mode);
  // 1 when the clause's ending asks a question (readingCodes start at this candidate).
  int IsGimon(const uint8_t *readingCodes) const;

  // Over the three nodes in order leading, main, trailing (main with homonym index).
  uint16_t GetJriKeyLen() const;
  uint16_t GetJriYomLen(uint16_t index) const;
  uint16_t GetJriHyoLen(uint16_t index) const;
  uint16_t GetJriYomStr(uint16_t *dst, uint16_t index) const;
  uint16_t GetJriHyoStr(uint16_t *dst, uint16_t index) const;
  uint16_t GetYomiInfo(uint8_t *buf, uint16_t index) const;
  uint16_t GetGI(uint8_t *dst, uint16_t size, uint16_t index) const;
  void GetInfo(QJriInf *out, uint16_t index) const;

  // The first word of the independent part (leading word, else main word).
  QWordInfo *FirstWord() const { return leadWord ? leadWord : mainWord; }
};

#endif
