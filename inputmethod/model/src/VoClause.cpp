// One clause of a composition.
#include "VoClause.h"

#include "VoConstrain.h"
#include "VoPref.h"
#include "VoStringConvert.h"
#include "Votra/Votra.h"
#include "ZvLog.h"

#include <algorithm>

// Holds one clause as a reading, _yomi, whose elements remember the keys typed for them, and a
// display text, _text, and moves it between raw, converted and fixed states. While raw, edits go
// to the reading and the text is rebuilt from it, with the caret counted along the reading.
// Conversion replaces only the text, so revert() can return to the reading at any time before it
// is erased. Editing calls report small integer codes: 0 for done, 1 for refused, and in the
// deleting calls 4 for a clause that became empty.
void VoClause::alphaText(std::u16string *text) const { alphaText(text, 0, _yomi.count()); }

// Joins the typed characters of the reading elements from start up to, but not including, end. An
// element without keys adds nothing, so the result can be shorter or longer than the reading.
void VoClause::alphaText(std::u16string *text, size_t start, size_t end) const {
  text->clear();
  end = std::min(end, _yomi.count());
  for (size_t i = start; i < end; ++i)
    for (size_t k = 0; k < _yomi[i].keyCount; ++k) text->push_back(static_cast<char16_t>(_yomi[i].keys[k].layoutChr));
}

void VoClause::description(std::u16string *text) const {
  std::u16string yomi;
  _yomi.yomiText(&yomi, 0);
  *text = u"\"" + _text + u"/" + yomi + u"\"";
}

// Maps a range of typed characters to the reading elements that cover it, returning first element
// and count, or {-1, 0} if the location lies in none. With key counts 2, 2, 1, the range (1, 2)
// gives {0, 2} and is not exact, because elements 0 and 1 cover keys 0 to 3; (2, 2) gives {1, 1}
// and is exact.
std::pair<long, long> VoClause::yomiRangeForAlphaRange(long location, long length, bool *exact) const {
  if (exact) *exact = false;
  long pos = 0, first = -1, count = 0, coveredStart = 0, coveredEnd = 0;
  for (size_t i = 0; i < _yomi.count(); ++i) {
    long keys = _yomi[i].keyCount;
    if (first < 0) {
      // An element without keys spans nothing, so it cannot start a range; it is counted only if
      // it lies between elements that are needed to reach the end.
      if (location >= pos && location < pos + keys) {
        first = static_cast<long>(i);
        count = 1;
        coveredStart = pos;
        coveredEnd = pos + keys;
      }
    } else if (coveredEnd < location + length) {
      ++count;
      coveredEnd = pos + keys;
    } else {
      break;
    }
    pos += keys;
  }
  if (first < 0) return {-1, 0};
  ZvLog(ZvLogDebug, "Zorivane2", "range = (%ld, %ld) / (%ld, %ld)", coveredStart, coveredEnd - coveredStart, location, length);
  if (exact) *exact = coveredStart == location && coveredEnd - coveredStart == length;
  return {first, count};
}

// Changes the display only. The reading keeps its old content, so the next rebuildFromYomi()
// overwrites the unit. The result is true only when something really changed.
bool VoClause::setDisplayChr(size_t index, uint16_t unit) {
  if (index >= _text.size() || _text[index] == unit) return false;
  _text[index] = static_cast<char16_t>(unit);
  return true;
}

void VoClause::erase() {
  _state = kVoClauseRaw;
  _cvtType = kVoCvtRaw;
  _caret = 0;
  _candIndex = 0;
  _charType = 0;
  _charTypeLevel = 0;
  _text.clear();
  _originalText.clear();
  _suppliedText.clear();
  _yomi.erase();
}

void VoClause::rebuildFromYomi() { _yomi.yomiText(&_text, 0); }

// Goes back to the raw reading: the text is regenerated from _yomi, candidate and character type
// are forgotten, and the caret goes to the end.
void VoClause::revert(const _VoPrefRec *) {
  _state = kVoClauseRaw;
  _cvtType = kVoCvtRaw;
  _candIndex = 0;
  _charType = 0;
  _charTypeLevel = 0;
  rebuildFromYomi();
  _originalText.clear();
  _caret = static_cast<uint32_t>(_text.size());
  _dicPath.clear();
}

void VoClause::convert(const _VoPrefRec *, VoCvtType type, const uint16_t *text, size_t length) {
  // Copied before any member changes, so the text passed in may point into this clause's own
  // _text.
  std::u16string t(reinterpret_cast<const char16_t *>(text), text ? length : 0);
  // Keeps the engine's result when a later kind of conversion is about to replace it. It must run
  // before _state, _cvtType and _text are overwritten, since it reads all three.
  if (type > kVoCvtEngine && _state == kVoClauseConverted && _cvtType == kVoCvtEngine) _originalText = _text;
  _state = kVoClauseConverted;
  _cvtType = type;
  _candIndex = 1;
  _charType = 0;
  _charTypeLevel = 0;
  _text = std::move(t);
  _caret = static_cast<uint32_t>(_text.size());
  if (type < kVoCvtHistory) _originalText.clear();
  _dicPath.clear();
}

// Marks the clause as converted while leaving its current text as the result; the raw conversion
// type records that no converter produced it.
void VoClause::convertNothing() {
  _state = kVoClauseConverted;
  _cvtType = kVoCvtRaw;
  _candIndex = 1;
  _charType = 0;
  _charTypeLevel = 0;
  _caret = static_cast<uint32_t>(_text.size());
  _dicPath.clear();
}

// Sets up a converted clause from outside data, giving it both a reading and a written form, so
// that a later revert() has a reading to return to.
void VoClause::reconvert(const _VoPrefRec *pref, uint8_t kanaFlag, uint8_t keyboardType, const uint16_t *yomi,
                         size_t yomiLength, const uint16_t *notation, size_t notationLength) {
  _state = kVoClauseConverted;
  _cvtType = kVoCvtEngine;
  _candIndex = 1;
  _charType = 0;
  _charTypeLevel = 0;
  _yomi.assign(pref, kanaFlag, keyboardType, yomi, yomi ? yomiLength : 0);
  _text.assign(reinterpret_cast<const char16_t *>(notation), notation ? notationLength : 0);
  _caret = static_cast<uint32_t>(_text.size());
  _originalText.clear();
  _suppliedText.clear();
  _dicPath.clear();
}

// Replaces only the text and the candidate number; the reading stays, so another candidate can be
// chosen or the clause reverted afterwards.
void VoClause::selectCand(uint16_t index, const uint16_t *text, size_t length) {
  _candIndex = index;
  _text.assign(reinterpret_cast<const char16_t *>(text), text ? length : 0);
}

// Joins the readings, not the texts: the clause turns raw, and any converted text of either clause
// does not carry over into the result.
void VoClause::append(const VoClause &other) {
  _yomi.append(other._yomi, 0, other._yomi.count());
  revert();
}

// Moves the reading from element n on into out and leaves both clauses raw. With five elements and
// n = 2, this clause keeps 0 and 1 and out gets 2 to 4. If n is not inside the reading, out is
// empty and this clause is unchanged. Since out is erased first, it must be a different clause.
void VoClause::split(uint32_t n, VoClause *out) {
  out->erase();
  if (n >= _yomi.count()) return;
  out->_yomi.assign(_yomi, n, _yomi.count() - n);
  out->revert();
  _yomi.deleteRange(n, static_cast<uint32_t>(_yomi.count()));
  revert();
}

// True when the unit just left of the caret is one of the trigger characters and the preference
// for converting on them is on. The range test on _caret guards the subscript. Both pointers must
// be non-null.
bool VoClause::convertNow(const _VoPrefRec *pref, const VoInputModeRec *mode) const {
  return mode->effectiveMode != kVoInputModeCode && _caret > 0 && _caret <= _text.size() && pref->convertMode == 1 &&
         pref->convertTriggers && pref->convertTriggers->contains(_text[_caret - 1]);
}

// Passes a key to the insert routine for the current mode, with the caret by address so that the
// routine can move it. A non-zero result is handed back as it is, before the text is rebuilt.
// Otherwise 0 means accepted, and 4 means accepted with a trigger character that calls for
// conversion.
int VoClause::inputKey(const _VoPrefRec *pref, const VoInputKey &key, const VoInputModeRec *mode) {
  if (_state != kVoClauseRaw || !pref || !mode) return 1;
  uint8_t m = mode->effectiveMode;
  int r;
  if (m == 2 || m == 4 || m == 5) r = _yomi.insertAlpha(mode, pref, m, key, &_caret);
  else if (m == kVoInputModeCode) r = _yomi.insertCode(mode, pref, m, key, &_caret);
  else if (mode->kanaKeyboard) r = _yomi.insertKana(mode, pref, m, key, &_caret);
  else r = _yomi.insertRomaji(mode, pref, m, key, &_caret);
  if (r != 0) return r;
  rebuildFromYomi();
  // The text has changed, so the recorded type no longer applies and the next cycle step is judged
  // from the text again.
  _charType = 0;
  return convertNow(pref, mode) ? 4 : 0;
}

// Inserts a ready-made reading at the caret, which ends up behind it: with the caret at 2 and
// three new elements it moves to 5. Returns 1 when refused, otherwise 0, or 4 if the last unit
// triggers conversion.
int VoClause::inputYomi(const _VoPrefRec *pref, const uint16_t *text, size_t length, uint8_t keyboardType,
                        const VoInputModeRec *mode) {
  if (!text || length == 0 || _state != kVoClauseRaw || !mode) return 1;
  _caret = std::min<uint32_t>(_caret, static_cast<uint32_t>(_yomi.count()));
  VoYomi added;
  added.assign(pref, mode->kanaKeyboard, keyboardType, text, length);
  _yomi.insert(_caret, added, 0, added.count());
  _caret += static_cast<uint32_t>(added.count());
  rebuildFromYomi();
  _charType = 0;
  return pref && convertNow(pref, mode) ? 4 : 0;
}

// Unlike the overload above, this replaces the whole reading and forces the raw state, whatever
// state the clause was in.
void VoClause::inputYomi(const _VoPrefRec *pref, uint8_t kanaFlag, uint8_t keyboardType, const uint16_t *text,
                         size_t length) {
  if (!text) length = 0;
  _yomi.assign(pref, kanaFlag, keyboardType, text, length);
  _state = kVoClauseRaw;
  _cvtType = kVoCvtRaw;
  _candIndex = 0;
  _charType = 0;
  _charTypeLevel = 0;
  _caret = static_cast<uint32_t>(length);
  _text.assign(reinterpret_cast<const char16_t *>(text), length);
  _originalText.clear();
  _dicPath.clear();
}

// Finds the next caret stop to the right. With one set it moves by a composed character; otherwise
// it also skips following elements that have no keys of their own. For key counts 3, 0, 2 and
// plain letters, position 0 leads to 1 in the first case and 2 in the second.
uint32_t VoClause::nextCaret(uint32_t p, bool one) const {
  const size_t n = _yomi.count();
  if (p + 1 >= n) return static_cast<uint32_t>(n);
  std::u16string t;
  _yomi.yomiText(&t, 0);
  size_t q = p;
  // The element count is passed as the text length and positions index both, so this relies on the
  // reading text having one unit per element.
  if (!VoRightComposedCharacterPosition(VoUnits(t), n, p, &q)) return p;
  if (!one)
    while (q < n && _yomi[q].keyCount == 0) {
      size_t next = q;
      // Stopping when the position does not advance keeps the loop from running forever.
      if (!VoRightComposedCharacterPosition(VoUnits(t), n, q, &next) || next <= q) break;
      q = next;
    }
  return static_cast<uint32_t>(q);
}

// The mirror of nextCaret(): after stepping left it keeps going while it stands on an element
// without keys, so it lands where a keyed element begins. With key counts 3, 0, 2 it goes from 2
// to 0, or to 1 when one is set.
uint32_t VoClause::prevCaret(uint32_t p, bool one) const {
  if (p <= 1) return 0;
  const size_t n = _yomi.count();
  std::u16string t;
  _yomi.yomiText(&t, 0);
  size_t q = p;
  if (!VoLeftComposedCharacterPosition(VoUnits(t), n, p, &q)) return p;
  if (!one)
    while (q > 0 && q < n && _yomi[q].keyCount == 0) {
      size_t prev = q;
      if (!VoLeftComposedCharacterPosition(VoUnits(t), n, q, &prev) || prev >= q) break;
      q = prev;
    }
  return static_cast<uint32_t>(q);
}

// Returns 0 after a move, 2 when already at the head, 3 when already at the tail, and 1 when the
// move is refused or leads nowhere. Nothing but the caret changes.
int VoClause::rawMoveCaret(const _VoPrefRec *pref, int direction) {
  if (_state != kVoClauseRaw || !pref) return 1;
  const bool one = pref->romajiOperate != kVoPrefOperateByRomaji;
  const uint32_t len = static_cast<uint32_t>(_text.size());
  uint32_t to;
  switch (direction) {
    case kVoCaretLeft:
      if (_caret == 0) return 2;
      to = prevCaret(_caret, one);
      break;
    case kVoCaretRight:
      if (_caret >= len) return 3;
      to = nextCaret(_caret, one);
      break;
    case kVoCaretHead:
      if (_caret == 0) return 2;
      to = 0;
      break;
    case kVoCaretTail:
      if (_caret >= len) return 3;
      to = len;
      break;
    default:
      return 1;
  }
  if (to == _caret) return 1;
  _caret = to;
  return 0;
}

// Deletes from the caret to the neighbouring stop, so one press removes the same stretch that a
// caret move would cross. Backward deletion takes the caret along; forward deletion leaves it in
// place. The codes 2 and 3 report head and tail as in rawMoveCaret().
int VoClause::rawBackspace(const _VoPrefRec *pref, bool forward) {
  if (_state != kVoClauseRaw || !pref) return 1;
  const bool one = pref->romajiOperate != kVoPrefOperateByRomaji;
  if (!forward) {
    if (_caret == 0) return 2;
    uint32_t p = prevCaret(_caret, one);
    if (p >= _caret) return 1;
    _yomi.deleteRange(p, _caret);
    _caret = p;
  } else {
    if (_caret >= _yomi.count()) return 3;
    uint32_t p = nextCaret(_caret, one);
    if (p <= _caret) return 1;
    _yomi.deleteRange(_caret, p);
  }
  rebuildFromYomi();
  _charType = 0;
  _charTypeLevel = 0;
  // An emptied clause is fully reset, and 4 tells the caller that there is nothing left in it.
  if (_text.empty() && _yomi.empty()) {
    erase();
    return 4;
  }
  return 0;
}

// Removes one composed character from the converted text, the first with head set and the last
// otherwise. The reading is not shortened, so reverting brings back the full reading unless the
// text ran empty and the clause was erased.
int VoClause::cvtBackspace(const _VoPrefRec *, bool head) {
  if (_state != kVoClauseConverted || _text.empty()) return 1;
  size_t p = 0;
  if (head) {
    if (!VoRightComposedCharacterPosition(VoUnits(_text), _text.size(), 0, &p)) return 1;
    _text.erase(0, p);
  } else {
    if (!VoLeftComposedCharacterPosition(VoUnits(_text), _text.size(), _text.size(), &p)) return 1;
    _text.erase(p);
  }
  // The shortened text no longer equals the chosen candidate, so the candidate number is dropped.
  _candIndex = 0;
  _charType = 0;
  _charTypeLevel = 0;
  if (_text.empty()) {
    erase();
    return 4;
  }
  _caret = std::min<uint32_t>(_caret, static_cast<uint32_t>(_text.size()));
  return 0;
}

// Picks the next type in the ring ZenHira, ZenKata, HanKata, ZenAlpha, HanAlpha and back to
// ZenHira. With no type recorded, the first unit of the text decides where to enter the ring, so a
// hiragana text starts with ZenKata.
VoCharType VoClause::cycleStep() const {
  switch (_charType) {
    case kVoCharZenHira: return kVoCharZenKata;
    case kVoCharZenKata: return kVoCharHanKata;
    case kVoCharZenAlpha: return kVoCharHanAlpha;
    case kVoCharHanKata: return kVoCharZenAlpha;
    case 0: break;
    default: return kVoCharZenHira;
  }
  if (_text.empty()) return kVoCharZenHira;
  uint16_t c = _text[0];
  if (VoIsZenHira(c)) return kVoCharZenKata;
  if (VoIsZenKata(c)) return kVoCharHanKata;
  if (VoIsHanKata(c) || VoIsZenEnglish(c)) return kVoCharZenAlpha;
  return kVoCharZenHira;
}

// Used when the reading cannot be converted: the displayed text itself becomes the new reading,
// the clause is raw with the caret at 0, and the result 2 is passed on to the caller.
int VoClause::reenterFailed(const _VoPrefRec *pref, VoCharType type) {
  // Read before the assign below, which replaces the elements this value comes from.
  uint8_t keyboard = !_yomi.empty() && _yomi[0].keyCount ? _yomi[0].keys[0].keyboard : 0;
  _yomi.assign(pref, pref ? pref->inputMethod : 0, keyboard, VoUnits(_text), _text.size());
  _state = kVoClauseRaw;
  _cvtType = kVoCvtRaw;
  _caret = 0;
  _candIndex = 0;
  _charType = static_cast<int32_t>(type);
  _charTypeLevel = 0;
  _dicPath.clear();
  return 2;
}

int VoClause::cvtRawCharType(const _VoPrefRec *pref, VoCharType type) {
  if (!pref) return 2;
  if (_state != kVoClauseRaw) {
    // Reverting puts the caret at the end of the rebuilt text. A cycle request then starts at
    // ZenHira instead of depending on what the text looks like.
    revert(pref);
    if (type == kVoCharCycle) type = kVoCharZenHira;
  }
  if (_caret == 0 || _text.empty()) return 2;
  if (type == kVoCharCycle) type = cycleStep();
  // Under the long-reading setting, a reading of a single element is exempt. The count is taken
  // here, before the conversion can change it.
  const bool nInYomi = pref->romajiNinYomi != kVoPrefTrailingNOff &&
                       (pref->romajiNinYomi != kVoPrefTrailingNLongReading || _yomi.count() > 1);
  // The caret is remembered by its distance from the end, because converting what precedes it can
  // change the length. With six units and the caret at 4 the distance is 2; if the text grows to
  // eight units, the caret goes to 6.
  const size_t after = _text.size() - std::min<size_t>(_caret, _text.size());
  int r = _yomi.cvtChrType(pref, type, _caret);
  if (r == 2) return reenterFailed(pref, type);
  _charType = static_cast<int32_t>(type);
  _charTypeLevel = 0;
  // The comparison keeps the unsigned subtraction from wrapping when the reading has become
  // shorter than the part behind the caret.
  if (nInYomi && _yomi.count() >= after) _yomi.fixN(static_cast<uint32_t>(_yomi.count() - after));
  rebuildFromYomi();
  _caret = static_cast<uint32_t>(_text.size() >= after ? _text.size() - after : 0);
  return r;
}

// Works like cvtRawCharType(), but on a part of the reading. A location outside the text returns
// 2, and a length of zero or less returns 0 with nothing converted.
int VoClause::cvtRawCharTypeInRange(const _VoPrefRec *pref, VoCharType type, long location, long length) {
  if (!pref) return 2;
  if (_state != kVoClauseRaw) {
    revert(pref);
    if (type == kVoCharCycle) type = kVoCharZenHira;
  }
  if (location < 0 || _text.empty() || static_cast<size_t>(location) >= _text.size()) return 2;
  if (length <= 0) return 0;
  const size_t loc = static_cast<size_t>(location);
  // The length is limited to what remains before it is added, so a very large length cannot
  // overflow.
  const size_t end = loc + std::min(static_cast<size_t>(length), _text.size() - loc);
  if (type == kVoCharCycle) type = cycleStep();
  const bool nInYomi = pref->romajiNinYomi != kVoPrefTrailingNOff &&
                       (pref->romajiNinYomi != kVoPrefTrailingNLongReading || _yomi.count() > 1);
  // A caret inside the range is moved to the range's end; one outside or on an edge keeps its
  // place. For a range from 2 to 5, a caret at 4 gives 5 as anchor, which in a text of eight units
  // leaves 3 behind it; if the text grows to ten, the caret lands at 7.
  const size_t anchor = (_caret <= loc || _caret >= end) ? std::min<size_t>(_caret, _text.size()) : end;
  const size_t after = _text.size() - anchor;
  int r = _yomi.cvtChrType(pref, type, location, static_cast<long>(end - loc));
  if (r == 2) return reenterFailed(pref, type);
  _charType = static_cast<int32_t>(type);
  _charTypeLevel = 0;
  if (nInYomi && _yomi.count() >= after) _yomi.fixN(static_cast<uint32_t>(_yomi.count() - after));
  rebuildFromYomi();
  // Units before the range are not part of the conversion, so a caret at or before its start needs
  // no adjustment.
  if (_caret > loc) _caret = static_cast<uint32_t>(_text.size() >= after ? _text.size() - after : 0);
  return r;
}

// Converts the display text to another character type without touching the reading. Returns 1 if
// the text changed, 0 if it came out the same and 2 if refused.
int VoClause::cvtCharType(const _VoPrefRec *pref, VoCharType type) {
  if (_text.empty() || !pref) return 2;
  _state = kVoClauseConverted;
  if (type == kVoCharCycle) type = cycleStep();
  // Repeating the same type continues from the stored level, while a different type starts over at
  // 0. The converters get the counter by address, and what they leave in it is stored for the next
  // call.
  uint32_t counter = static_cast<int32_t>(type) == _charType ? _charTypeLevel : 0;
  const bool nInCvt = pref->romajiNinCvt != kVoPrefTrailingNOff &&
                      (pref->romajiNinCvt != kVoPrefTrailingNLongReading || _yomi.count() > 1);
  std::u16string source, out;
  switch (type) {
    case kVoCharZenHira:
    case kVoCharZenKata:
    case kVoCharHanKata:
      // Kana forms are made from the reading and not from the current text, so they can be reached
      // again after an alphabet or code form has been displayed.
      _yomi.yomiText(&source, nInCvt ? 1 : 0);
      if (type == kVoCharZenHira) VoConvertToZenHira(source, &counter, &out);
      else if (type == kVoCharZenKata) VoConvertToZenKata(source, &counter, &out);
      else VoConvertToHanKata(source, &counter, &out);
      break;
    case kVoCharZenAlpha:
    case kVoCharHanAlpha:
      alphaText(&source);
      // A reading without recorded keys has no typed letters to offer, so the displayed text is
      // converted instead.
      if (source.empty()) source = _text;
      if (type == kVoCharZenAlpha) VoConvertToZenAlpha(source, &counter, &out);
      else VoConvertToHanAlpha(source, &counter, &out);
      break;
    case kVoCharCode:
      // The text is saved only on entering the code form. Repeated requests then convert that
      // saved text, not the code string already on display.
      if (_charType != kVoCharCode) _originalText = _text;
      VoConvertToCode(pref->inputCodeSystem != kVoPrefCodeShiftJIS ? kVoCodeTypeUnicode : kVoCodeTypeSJIS,
                      _originalText, &counter, &out);
      break;
    case kVoCharHankaku:
      VoConvertToHankaku(_text, &counter, &out);
      break;
    default:
      return 2;
  }
  _cvtType = kVoCvtCharType;
  _charType = static_cast<int32_t>(type);
  _charTypeLevel = counter;
  int changed = out != _text ? 1 : 0;
  if (changed) _text = std::move(out);
  _caret = static_cast<uint32_t>(_text.size());
  _candIndex = 0;
  return changed;
}

// Makes the clause final. The text is replaced only when the constraint conversion returns 1; for
// other results, or without a pref, it stays as it was.
void VoClause::fix(const _VoPrefRec *pref) {
  _state = kVoClauseFixed;
  std::u16string out;
  if (pref && VoConvertWithConstrains(pref, _text, &out) == 1) _text = std::move(out);
  _caret = static_cast<uint32_t>(_text.size());
}

// Cuts one character off the head or tail and hands it to out, for committing a clause piece by
// piece. A raw clause loses the matching part of its reading; otherwise only the text is cut. On
// false, out is empty and the clause is unchanged.
bool VoClause::fixOne(const _VoPrefRec *pref, bool head, std::u16string *out) {
  out->clear();
  if (_state != kVoClauseRaw) {
    size_t p = 0;
    if (head) {
      if (!VoRightComposedCharacterPosition(VoUnits(_text), _text.size(), 0, &p)) return false;
      *out = _text.substr(0, p);
      _text.erase(0, p);
    } else {
      if (!VoLeftComposedCharacterPosition(VoUnits(_text), _text.size(), _text.size(), &p)) return false;
      *out = _text.substr(p);
      _text.erase(p);
    }
    _caret = static_cast<uint32_t>(_text.size());
  } else {
    if (_yomi.empty()) return false;
    // Removal by keystroke group needs a pref that does not ask for single characters and a first
    // element not typed on a kana keyboard; in other cases one composed character goes at a time.
    const bool one = !(pref && pref->romajiOperate != kVoPrefOperateByCharacter && _yomi[0].kanaKeyboard == 0);
    // The reading text is taken before deleteRange(), because the removed part has to be copied
    // out of it afterwards by the same positions.
    std::u16string t;
    _yomi.yomiText(&t, 0);
    if (head) {
      uint32_t e = nextCaret(0, one);
      *out = t.substr(0, e);
      _yomi.deleteRange(0, e);
    } else {
      uint32_t s = prevCaret(static_cast<uint32_t>(_yomi.count()), one);
      *out = t.substr(s);
      _yomi.deleteRange(s, static_cast<uint32_t>(_yomi.count()));
    }
    rebuildFromYomi();
    _caret = 0;
  }
  // The constraints are applied to the cut-off piece alone; what remains in the clause is left
  // unconstrained until it is cut or fixed in turn.
  std::u16string constrained;
  if (pref && VoConvertWithConstrains(pref, *out, &constrained) == 1) *out = std::move(constrained);
  return true;
}
