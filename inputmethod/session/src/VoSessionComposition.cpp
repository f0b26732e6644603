// The composition's record of what was committed.
#include "VoSessionComposition.h"

void VoSessionComposition::keepCommitted(const VoClause *clause, std::u16string_view text) {
  if (_startRecord) {
    _startRecord = false;
    forgetCommitted();
  }
  if (clause) _lastFixed.push_back(*clause);
  _reinput += text;
}
