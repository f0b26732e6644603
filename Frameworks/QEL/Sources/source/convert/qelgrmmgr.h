// The auxiliary-word analyser as a conversion context owns it, with the accessors that the
// clause lattice uses to read a decomposition segment by segment.
//
// Segments: a decomposition (QFUZTBL) is cut before every entry whose flags have bit 5 set.
// Segment 0 holds the entries before the first such entry and may be empty; an empty table
// is one segment of length 0. Notations use each entry's first identifier unless said
// otherwise. String outputs hold QFUZ_TOTALMAX + 1 units and are terminated.
#ifndef QELGRMMGR_H
#define QELGRMMGR_H

#include <cstdint>

#include "qelfuzokugo.h"

inline constexpr uint16_t QFUZ_SEGMAX = QFUZ_FUZMAX + 1;

class QFuzMgr : public QFuzokugo {
 public:
  QFuzMgr() = default;
  ~QFuzMgr() override = default;

  // Reading length (units, from the entries' lengths) of each segment into lengths
  // (QFUZ_SEGMAX entries); answers the segment count.
  uint16_t GetFuzKeyLen(const QFUZTBL *tbl, uint16_t *lengths) const;
  // Right connection class of the last entry of segment k; 0 when there is none.
  uint16_t GetKcode(const QFUZTBL *tbl, uint16_t k) const;
  // Total reading and notation length in units; per segment into lengths, answering the
  // segment count.
  uint16_t GetFuzYomLen(const QFUZTBL *tbl) const;
  uint16_t GetFuzHyoLen(const QFUZTBL *tbl) const;
  uint16_t GetFuzYomLen(const QFUZTBL *tbl, uint16_t *lengths) const;
  uint16_t GetFuzHyoLen(const QFUZTBL *tbl, uint16_t *lengths) const;
  // Whole reading and notation, or those of segment k; answer units.
  int GetFuzYomStr(const QFUZTBL *tbl, uint16_t *out) const;
  int GetFuzHyoStr(const QFUZTBL *tbl, uint16_t *out) const;
  int GetFuzYomStr(const QFUZTBL *tbl, uint16_t k, uint16_t *out) const;
  int GetFuzHyoStr(const QFUZTBL *tbl, uint16_t k, uint16_t *out) const;
  // Whole notation with the n-th (from 0) identifier for the first entry that has more than
  // one (when it has more than n).
  int GetFuzHyoStr(const QFUZTBL *tbl, uint16_t *out, uint16_t n) const;
  // Identifier count of the first entry with more than one identifier, else 1.
  uint16_t GetFuzHyoNum(const QFUZTBL *tbl) const;
  // The first entry with more than one identifier: its reading position (start plus the
  // entries before it), its index and identifiers; answers the count. Else the first entry
  // with one identifier and 1; 0 when no entry has any.
  uint16_t GetFuzHyoID(const QFUZTBL *tbl, uint16_t start, QFIDTBL *ids, uint16_t *position,
                       uint16_t *index) const;
  // The first entry of segment k with a non-zero reading length, else its last entry (a
  // cleared entry for an empty segment): 0; 42 for k past the last segment.
  QELStatus GetFuzInf(const QFUZTBL *tbl, uint16_t k, QFUZINF *inf) const;

 private:
  // Segment bounds: entries [start[k], start[k + 1]); answers the segment count.
  static uint16_t Segments(const QFUZTBL *tbl, uint16_t *start);
  int Notation(const QFUZINF *inf, uint16_t n, uint16_t *out) const;
  int Join(const QFUZTBL *tbl, uint16_t from, uint16_t to, bool hyoki, int special, uint16_t n, uint16_t *out) const;
};

#endif
