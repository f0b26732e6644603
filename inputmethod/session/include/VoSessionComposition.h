// The composition of a session: the clauses being typed and converted (their readings,
// romaji and shown text), and what was committed of them since the last full commit (the
// clauses, to undo the commit, and their text, to type it again).
//
// Main thread only.
#ifndef VO_SESSION_COMPOSITION_H
#define VO_SESSION_COMPOSITION_H

#include "VoClauseArray.h"

#include <string>
#include <string_view>
#include <vector>

class VoSessionComposition {
 public:
  VoClauseArray &clauses() { return _clauses; }
  const VoClauseArray &clauses() const { return _clauses; }
  bool isEmpty() const { return _clauses.isEmpty(); }

  // A commit of text (and of clause, when one was committed whole). The first commit after
  // a full commit starts the record anew.
  void keepCommitted(const VoClause *clause, std::u16string_view text);
  // The next commit starts the record anew.
  void startNewRecord() { _startRecord = true; }
  // Forgets the record (the commit cannot be undone or typed again).
  void forgetCommitted() {
    _lastFixed.clear();
    _reinput.clear();
  }
  // Forgets the committed clauses only (the commit cannot be undone).
  void forgetLastFixed() { _lastFixed.clear(); }

  // Brackets in pairs: the focused clause's bracket alone gives its partner (a converted
  // clause's) the matching shape; balanceBrackets: each clause from first that opens with a
  // closing bracket takes the partner of the bracket it closes.
  void balanceBracket();
  void balanceBrackets(uint32_t first);

  const std::vector<VoClause> &lastFixed() const { return _lastFixed; }
  void setLastFixed(std::vector<VoClause> clauses) { _lastFixed = std::move(clauses); }
  // The text committed since the record began.
  const std::u16string &committedText() const { return _reinput; }

 private:
  VoClauseArray _clauses;
  std::vector<VoClause> _lastFixed;
  std::u16string _reinput;
  bool _startRecord = true;
};

#endif
