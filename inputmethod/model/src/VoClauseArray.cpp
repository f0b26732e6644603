// The clause array.
#include "VoClauseArray.h"

#include <algorithm>

// Index 0 means no focus change, so passing it just reads the focus. Anything past the end lands
// on the last clause: with three clauses, 9 gives 3.
uint32_t VoClauseArray::setFocusIndex(uint32_t index) {
  if (index != 0) _focusIndex = std::min(index, count());
  return _focusIndex;
}

// Positions are one-based throughout: 1 is _clauses[0], and 0 or anything past count() gives null.
// The pointer leads into the container, so a later insertion or erasure can leave it stale.
VoClause *VoClauseArray::clauseAtIndex(uint32_t index) {
  return index == 0 || index > count() ? nullptr : &_clauses[index - 1];
}

const VoClause *VoClauseArray::clauseAtIndex(uint32_t index) const {
  return index == 0 || index > count() ? nullptr : &_clauses[index - 1];
}

// Turns a one-based index and a length into a zero-based half-open range, cut at the last clause.
// With four clauses, index 2 and n 5 give begin 1, end 4. On false neither output is written.
bool VoClauseArray::span(uint32_t index, uint32_t n, size_t *begin, size_t *end) const {
  if (index == 0 || index > count() || n == 0) return false;
  *begin = index - 1;
  *end = std::min<size_t>(*begin + n, _clauses.size());
  return true;
}

// Each record first trims its clause to nYomiLen through split, whose remainder becomes the clause
// the next record works on. Display text is consumed by nHyokiLen: lengths 2 and 3 read from
// offsets 0 and 2. The result is the number of records applied, less than n when the clauses run
// out.
uint32_t VoClauseArray::convert(const _VoPrefRec *pref, uint32_t index, const uint16_t *text, const QELClsInf *records,
                                uint32_t n) {
  if (index == 0 || index > count() || n == 0 || !records) return 0;
  size_t offset = 0;
  for (uint32_t k = 0; k < n; ++k) {
    VoClause *c = split(index + k, records[k].nYomiLen);
    if (!c) return k;
    c->convert(pref, kVoCvtEngine, text ? text + offset : nullptr, records[k].nHyokiLen);
    offset += records[k].nHyokiLen;
  }
  return n;
}

VoClause *VoClauseArray::split(uint32_t index, uint32_t n) {
  VoClause *c = clauseAtIndex(index);
  if (!c) return nullptr;
  if (n < c->_yomi.count()) {
    VoClause rest;
    c->split(n, &rest);
    // Because index is one-based, begin() + index is the slot right behind the clause that was
    // cut.
    _clauses.insert(_clauses.begin() + index, rest);
  }
  // The insertion may have moved the clauses, so c can't be returned here.
  return clauseAtIndex(index);
}

uint32_t VoClauseArray::reconvert(const _VoPrefRec *pref, uint8_t kanaFlag, uint8_t keyboardType, const uint16_t *yomi,
                                  const uint16_t *notation, const QELClsInf *records, uint32_t n, uint8_t single) {
  // Leaves exactly one blank clause, which the single branch relies on when it uses _clauses[0].
  eraseAll();
  if (!records) n = 0;
  if (single) {
    size_t yl = 0, nl = 0;
    for (uint32_t k = 0; k < n; ++k) yl += records[k].nYomiLen, nl += records[k].nHyokiLen;
    _clauses[0].reconvert(pref, kanaFlag, keyboardType, yomi, yl, notation, nl);
    return 1;
  }
  if (n == 0) return 0;
  _clauses.assign(n, VoClause());
  size_t yo = 0, no = 0;
  for (uint32_t k = 0; k < n; ++k) {
    _clauses[k].reconvert(pref, kanaFlag, keyboardType, yomi ? yomi + yo : nullptr, records[k].nYomiLen,
                          notation ? notation + no : nullptr, records[k].nHyokiLen);
    yo += records[k].nYomiLen;
    no += records[k].nHyokiLen;
  }
  return n;
}

void VoClauseArray::eraseAll() {
  _clauses.resize(1);
  _clauses[0].erase();
  _focusIndex = 1;
}

// A clause with no text at the target is overwritten instead of pushed along, so inserting at 1
// into a blank array leaves count() at 1. Positions past the end fall back to the end.
VoClause *VoClauseArray::insert(uint32_t position, const VoClause &clause) {
  if (position < 1 || position > kMaxInsertPosition) return nullptr;
  VoClause copy = clause;  // the clause may live in this array
  if (position > count()) {
    if (_clauses.back()._text.empty()) _clauses.back() = copy;
    else _clauses.push_back(copy);
    return &_clauses.back();
  }
  VoClause &at = _clauses[position - 1];
  if (at._text.empty()) at = copy;
  else _clauses.insert(_clauses.begin() + (position - 1), copy);
  return &_clauses[position - 1];
}

void VoClauseArray::erase(uint32_t index, uint32_t n) {
  if (index == 0 || index > count()) return;
  // The array keeps at least one clause, so the last one is blanked and not removed.
  if (count() == 1) {
    _clauses[0].erase();
    return;
  }
  uint32_t removed = std::min(n, count() - index + 1);
  _clauses.erase(_clauses.begin() + (index - 1), _clauses.begin() + (index - 1 + removed));
  if (_clauses.empty()) {
    _clauses.resize(1);
    _focusIndex = 1;
    return;
  }
  uint32_t f = _focusIndex;
  if (f == 1 || f < index) {
    // stays
  } else if (f < index + removed) {
    // A focus inside the removed range moves to the clause that took its place; one behind it
    // shifts down. With focus 5, erase(2, 2) gives 3.
    f = index;
  } else {
    f -= removed;
  }
  // Needed when the tail goes: erasing clause 4 of 4 with the focus on it leaves f at 4, cut here
  // to 3.
  _focusIndex = std::min(f, count());
}

uint32_t VoClauseArray::eraseFixed() {
  uint32_t n = 0;
  while (!_clauses.empty() && _clauses[0]._state == kVoClauseFixed) {
    // Must be read before erase, which only blanks a sole clause. Without the break, the loop
    // would depend on the state of that blanked clause.
    bool last = count() == 1;
    erase(1, 1);
    ++n;
    if (last) break;
  }
  return n;
}

VoClause *VoClauseArray::merge(uint32_t index, uint32_t n) {
  VoClause *c = clauseAtIndex(index);
  if (!c) return nullptr;
  // n counts the first clause too, so 3 absorbs two neighbours. Each erase brings the next one to
  // index + 1, which is why index stays put.
  for (uint32_t k = 1; k < n && index < count(); ++k) {
    _clauses[index - 1].append(_clauses[index]);
    erase(index + 1, 1);
  }
  return clauseAtIndex(index);
}

void VoClauseArray::fixAll(const _VoPrefRec *pref) { fix(pref, count()); }

void VoClauseArray::fix(const _VoPrefRec *pref, uint32_t n) {
  for (uint32_t i = 0; i < n && i < count(); ++i)
    if (_clauses[i]._state != kVoClauseFixed) _clauses[i].fix(pref);
}

void VoClauseArray::yomiText(uint32_t index, uint32_t n, std::u16string *text, uint8_t flag) const {
  text->clear();
  size_t b, e;
  if (!span(index, n, &b, &e)) return;
  for (size_t i = b; i < e; ++i) {
    std::u16string t;
    // Only the last clause of the range gets the caller's flag.
    _clauses[i].yomiText(&t, i + 1 == e ? flag : 0);
    *text += t;
  }
}

size_t VoClauseArray::yomiLength(uint32_t index, uint32_t n) const {
  size_t b, e, total = 0;
  if (!span(index, n, &b, &e)) return 0;
  for (size_t i = b; i < e; ++i) total += _clauses[i]._yomi.count();
  return total;
}

void VoClauseArray::alphaText(uint32_t index, uint32_t n, std::u16string *text) const {
  text->clear();
  size_t b, e;
  if (!span(index, n, &b, &e)) return;
  for (size_t i = b; i < e; ++i) {
    std::u16string t;
    _clauses[i].alphaText(&t);
    *text += t;
  }
}

void VoClauseArray::displayText(uint32_t index, uint32_t n, std::u16string *text) const {
  text->clear();
  size_t b, e;
  if (!span(index, n, &b, &e)) return;
  for (size_t i = b; i < e; ++i) *text += _clauses[i]._text;
}

void VoClauseArray::fixedText(std::u16string *text, uint8_t remove) {
  text->clear();
  uint32_t n = 0;
  while (n < count() && _clauses[n]._state == kVoClauseFixed) *text += _clauses[n++]._text;
  if (!remove || n == 0) return;
  if (n == count()) {
    eraseAll();
    return;
  }
  _clauses.erase(_clauses.begin(), _clauses.begin() + n);
  // With two clauses removed, focus 4 becomes 2; a focus on a removed clause goes to 1.
  _focusIndex = _focusIndex > n ? _focusIndex - n : 1;
}
