// The composition: the record of what was committed, brackets kept in pairs.
#include "VoSessionComposition.h"

#include "VoConstrain.h"

void VoSessionComposition::keepCommitted(const VoClause *clause, std::u16string_view text) {
  if (_startRecord) {
    _startRecord = false;
    forgetCommitted();
  }
  if (clause) _lastFixed.push_back(*clause);
  _reinput += text;
}

void VoSessionComposition::balanceBracket() {
  VoClause *fc = _clauses.focusClause();
  if (!fc || fc->_text.empty()) return;
  const uint16_t c = fc->_text[0];
  const uint32_t focus = _clauses.focusIndex();
  VoClause *partnerClause = nullptr;
  size_t partnerAt = 0;
  if (VoIsLeftBracket(c) && fc->_text.size() == 1) {
    int depth = 1;
    for (uint32_t i = focus + 1; i <= _clauses.count() && !partnerClause; ++i) {
      VoClause *k = _clauses.clauseAtIndex(i);
      for (size_t u = 0; u < k->_text.size(); ++u) {
        if (VoIsLeftBracket(k->_text[u])) ++depth;
        else if (VoIsRightBracket(k->_text[u]) && --depth == 0) {
          partnerClause = k;
          partnerAt = u;
          break;
        }
      }
    }
  } else if (VoIsRightBracket(c)) {
    int depth = 1;
    for (uint32_t i = focus - 1; i >= 1 && !partnerClause; --i) {
      VoClause *k = _clauses.clauseAtIndex(i);
      for (size_t u = k->_text.size(); u-- > 0;) {
        if (VoIsRightBracket(k->_text[u])) ++depth;
        else if (VoIsLeftBracket(k->_text[u]) && --depth == 0) {
          partnerClause = k;
          partnerAt = u;
          break;
        }
      }
    }
  }
  if (partnerClause && partnerClause->_state == kVoClauseConverted) {
    uint16_t pair = VoBracketPair(c);
    if (pair) partnerClause->setDisplayChr(partnerAt, pair);
  }
}

void VoSessionComposition::balanceBrackets(uint32_t first) {
  if (first <= 1) return;
  // Each new clause that opens with a closing bracket takes the partner of the opening
  // bracket it closes, found by depth counting backwards over everything before it. A
  // clause that is a closing bracket alone closes its partner without being changed.
  for (uint32_t i = first; i <= _clauses.count(); ++i) {
    VoClause *c = _clauses.clauseAtIndex(i);
    if (c->_text.empty() || !VoIsRightBracket(c->_text[0])) continue;
    int depth = 1;
    uint16_t open = 0;
    for (uint32_t j = i; j >= 1 && !open; --j) {
      const VoClause *k = _clauses.clauseAtIndex(j);
      size_t u = j == i ? 0 : k->_text.size();
      while (u-- > 0) {
        if (VoIsRightBracket(k->_text[u])) ++depth;
        else if (VoIsLeftBracket(k->_text[u]) && --depth == 0) {
          open = k->_text[u];
          break;
        }
      }
    }
    if (!open) continue;
    const uint16_t pair = VoBracketPair(open);
    if (pair && pair != c->_text[0]) c->setDisplayChr(0, pair);
  }
}
