// The composition of one session: its clauses in order (1-based indexes, 0 none) and the
// focused one. Never without a clause: an empty composition is one empty raw clause.
// Main thread only.
#ifndef VO_CLAUSE_ARRAY_H
#define VO_CLAUSE_ARRAY_H

#include "QELClsInf.h"
#include "VoClause.h"

#include <cstdint>
#include <string>
#include <vector>

// Holds the clauses by value in one vector; merging, erasing and gathering text take a 1-based
// start index and a count. The accessors return bare pointers into that vector, so fetch them
// again after a call that adds or removes clauses. The focus is a separate index, which has to be
// kept in step with the vector.
class VoClauseArray {
 public:
  static constexpr uint32_t kMaxInsertPosition = 256;

  // The vector starts with one default clause, raw and empty, so focus index 1 names an existing
  // clause from the start.
  VoClauseArray() : _focusIndex(1), _clauses(1) {}
  virtual ~VoClauseArray() = default;
  VoClauseArray(const VoClauseArray &) = default;
  VoClauseArray &operator=(const VoClauseArray &) = default;

  uint32_t count() const { return static_cast<uint32_t>(_clauses.size()); }
  uint32_t focusIndex() const { return _focusIndex; }
  uint32_t setFocusIndex(uint32_t index);
  VoClause *focusClause() { return clauseAtIndex(_focusIndex); }
  VoClause *clauseAtIndex(uint32_t index);
  const VoClause *clauseAtIndex(uint32_t index) const;
  VoClause *firstClause() { return _clauses.empty() ? nullptr : &_clauses.front(); }
  VoClause *lastClause() { return _clauses.empty() ? nullptr : &_clauses.back(); }

  uint32_t convert(const _VoPrefRec *pref, uint32_t index, const uint16_t *text, const QELClsInf *records, uint32_t n);
  VoClause *split(uint32_t index, uint32_t n);
  uint32_t reconvert(const _VoPrefRec *pref, uint8_t kanaFlag, uint8_t keyboardType, const uint16_t *yomi,
                     const uint16_t *notation, const QELClsInf *records, uint32_t n, uint8_t single);
  void eraseAll();
  VoClause *insert(uint32_t position, const VoClause &clause);
  void erase(uint32_t index, uint32_t n);
  uint32_t eraseFixed();
  VoClause *merge(uint32_t index, uint32_t n);
  VoClause *mergeAll() { return merge(1, count()); }
  // The count may overshoot: with five clauses and index 3 this asks for 3 to 7, of which only 3
  // to 5 exist.
  VoClause *mergeAfter(uint32_t index) { return merge(index, count()); }
  void fixAll(const _VoPrefRec *pref);
  void fix(const _VoPrefRec *pref, uint32_t n);
  void yomiText(uint32_t index, uint32_t n, std::u16string *text, uint8_t flag) const;
  size_t yomiLength(uint32_t index, uint32_t n) const;
  void alphaText(uint32_t index, uint32_t n, std::u16string *text) const;
  void displayText(uint32_t index, uint32_t n, std::u16string *text) const;
  void fixedText(std::u16string *text, uint8_t remove);
  // Tests the first clause alone, so an empty clause must not stay ahead of filled ones.
  bool isEmpty() const { return _clauses.empty() || _clauses.front().isEmpty(); }

  // Public, so a direct write bypasses setFocusIndex.
  uint32_t _focusIndex;
  std::vector<VoClause> _clauses;

 private:
  // The clauses index to index + n - 1 that exist; false when index is 0 or beyond.
  bool span(uint32_t index, uint32_t n, size_t *begin, size_t *end) const;
};

#endif
