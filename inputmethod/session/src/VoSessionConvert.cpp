// Conversion commands: through the engine, code input, character types, revert, resize,
// clause-boundary editing.
#include "VoSessionController.h"

#include "VoSessionEngine.h"
#include "VoStringConvert.h"
#include "ZvLog.h"
#include "ZvUnicode.h"

#include <algorithm>

namespace {
const char *const kTag = "Zorivane2";

// Whether a text holds a kana letter (hiragana, katakana or half-width katakana; the
// long-vowel marks alone do not count).
bool holdsKana(const std::u16string &text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) {
    // The full-width long-vowel mark U+30FC lies beyond the katakana range, so only the half-width
    // one, U+FF70, needs its own exclusion.
    return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || (c >= 0xFF66 && c <= 0xFF9D && c != 0xFF70);
  });
}
}  // namespace

// Sends the focus clause's reading to the engine and replaces that clause with the clauses that
// come back. The first conversion hands over the reading alone; later ones swap a single clause
// inside the conversion the engine already holds. The composition is changed only after the
// engine's result has been checked.
int VoSessionController::cmdCvtQel(VoCommandCode code, TextInputClient *client) {
  // Code input needs no engine, so it leaves before context() could create a context for it.
  if (inputMode().effectiveMode == kVoInputModeCode) return cmdCvtCode(code, client);
  const uint64_t ctx = context();
  if (ctx == 0) {
    ZvLog(ZvLogWarning, kTag, "null context");
    return kVoCmdResultRefused;
  }
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) {
    ZvLog(ZvLogWarning, kTag, "no focus clause");
    return kVoCmdResultRefused;
  }
  const uint32_t focus = _composition.clauses().focusIndex();
  std::u16string reading = readingOf(focus, 1);
  if (reading.empty()) return kVoCmdResultRefused;
  const VoFocusMode f = focusMode();
  // While boundaries are edited, converting means accepting the boundary shown, so the clause's
  // present length goes to correctConversion().
  if (f == kVoFocusClauseBoundary)
    return correctConversion(static_cast<uint32_t>(fc->_yomi.count()), 256, client);
  // A clause already converted beyond a change of character type is refused here, unless the focus
  // is raw.
  if (f != kVoFocusRaw && _conversion.onEngine() && fc->_cvtType > kVoCvtCharType) return kVoCmdResultRefused;

  voengine::Conversion out;
  int s;
  if (code == kVoCmdConvert || code == kVoCmdConvertReading) {
    const uint16_t mode = code == kVoCmdConvert ? kQELRPCModeFresh : kQELRPCModeNormal;
    if (!_conversion.onEngine()) {
      s = voengine::textConversion(engine(), ctx, voengine::kPlain, mode, reading, &out);
    } else {
      // The clause is removed and its reading inserted at the same place, because the engine still
      // holds the neighbouring clauses. If the removal fails, nothing has been changed on this
      // side.
      if (engine().removeClause(ctx, 0, static_cast<uint16_t>(focus), 1) != 0) return kVoCmdResultRefused;
      s = voengine::textConversion(engine(), ctx, voengine::kInsert, mode, reading, &out);
      // A successful call whose result does not fit the reading counts as a failure too.
      if (s != 0 || !voengine::fits(out, reading.size())) {
        // The engine dropped the clause the composition still shows.
        restoreEngineClauses(focus, 1);
        return kVoCmdResultRefused;
      }
    }
    _candidates.clear();
    _conversion.setDictionarySet(0);
  } else if (code >= kVoCmdConvertDictSet1 && code <= kVoCmdConvertDictSet4) {
    // A dictionary set can only start a conversion, since this path has no way to replace one
    // clause.
    if (_conversion.onEngine()) return kVoCmdResultRefused;
    // The four codes are consecutive, so they map to sets 1 to 4.
    const uint16_t set = static_cast<uint16_t>(code - kVoCmdConvertDictSet1 + 1);
    s = voengine::textConversion(engine(), ctx, voengine::kSelDic, set, reading, &out);
    _candidates.clear();
    _conversion.setDictionarySet(set);
  } else {
    return kVoCmdResultNotHandled;
  }
  if (s != 0 || !voengine::fits(out, reading.size())) return kVoCmdResultRefused;
  // Raised only after the result has passed the checks, so a failed first conversion leaves the
  // stage as it was and the next attempt starts plain again.
  if (!_conversion.onEngine()) _conversion.setStage(VoSessionConversionState::kConverted);
  uint32_t n = _composition.clauses().convert(pref(), focus, out.result, out.clauses, out.count);
  if (n == 0) return kVoCmdResultRefused;
  // The new clauses may begin with closing brackets whose partners stand in earlier clauses. With
  // focus 1 nothing precedes them and the call returns at once.
  _composition.balanceBrackets(focus);
  const _VoPrefRec *p = pref();
  // The new clauses take the places from focus onwards: with focus 2 and three clauses made, the
  // last is 4.
  if (p && p->sousaCursorPosition == kVoPrefCaretLastClause) _composition.clauses().setFocusIndex(focus + n - 1);
  else _composition.clauses().setFocusIndex(focus);
  updateActiveInputArea(client);
  return kVoCmdResultDone;
}

// Splits the raw reading into one clause per character without asking the engine, using the same
// text as reading and result.
int VoSessionController::cmdCvtCode(VoCommandCode, TextInputClient *client) {
  VoClause *fc = _composition.clauses().focusClause();
  if (focusMode() != kVoFocusRaw || !fc) return kVoCmdResultRefused;
  std::u16string reading;
  fc->yomiText(&reading, 0);
  if (reading.empty()) return kVoCmdResultRefused;
  std::vector<QELClsInf> records;
  // Stops at 200 records, however long the reading is.
  for (size_t i = 0; i < reading.size() && records.size() < 200;) {
    // A surrogate pair must stay in one clause. A plain letter followed by a pair gives the
    // records {1,1} and {2,2}, three units in all.
    uint8_t n = (i + 1 < reading.size() && ZvIsHighSurrogate(reading[i]) && ZvIsLowSurrogate(reading[i + 1])) ? 2 : 1;
    records.push_back({n, n});
    i += n;
  }
  const uint32_t focus = _composition.clauses().focusIndex();
  uint32_t made = _composition.clauses().convert(pref(), focus, VoUnits(reading), records.data(),
                                   static_cast<uint32_t>(records.size()));
  if (made == 0) return kVoCmdResultRefused;
  const _VoPrefRec *p = pref();
  if (p && p->sousaCursorPosition == kVoPrefCaretLastClause) _composition.clauses().setFocusIndex(focus + made - 1);
  updateActiveInputArea(client);
  _candidates.clear();
  return kVoCmdResultDone;
}

int VoSessionController::cmdCvtCharType(VoCommandCode code, TextInputClient *client) {
  if (code < kVoCmdCharTypeHiragana || code > kVoCmdCharTypeHalfWidth) return kVoCmdResultNotHandled;
  // The command codes follow the order of the character types, which start at 1.
  const VoCharType type = code - kVoCmdCharTypeHiragana + 1;
  if (focusMode() == kVoFocusIdle) {
    if (code == kVoCmdCharTypeCode) return codeReconvert(client);
    int r = reconvert(2, client);
    // Other results go on, as the reconversion may have left a clause to work on; the checks below
    // catch the case where it has not.
    if (r == kVoCmdResultNone || r == kVoCmdResultRefused || r == kVoCmdResultNothingToWorkOn) return r;
  }
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc || fc->_text.empty()) return kVoCmdResultRefused;
  _candidates.clear();
  const _VoPrefRec *p = pref();
  if (fc->cvtCharType(p, type) == 2) return kVoCmdResultRefused;
  const uint32_t focus = _composition.clauses().focusIndex();
  // The clause has already changed its form on this side. The engine is now given the reading as
  // one whole clause, so that both sides hold the same single clause. If that fails, the new form
  // stays and the stage is not raised.
  if (!_conversion.onEngine()) {
    if (_composition.clauses().count() > 1) {
      ZvLog(ZvLogWarning, kTag, "cvtChrType : not converted yet, but multi clauses exist !!!");
    } else if (fc->_yomi.count() > 101) {
      ZvLog(ZvLogWarning, kTag, "cvtChrType : clause is too long !!!");
    } else {
      std::u16string reading = readingOf(focus, 1);
      voengine::Conversion out;
      // The length field has eight bits, hence the cap at 255.
      out.clauses[0].nYomiLen = static_cast<uint8_t>(std::min<size_t>(reading.size(), 255));
      if (voengine::textConversion(engine(), context(), voengine::kPlain, kQELRPCModeWhole, reading, &out, 101) == 0)
        _conversion.setStage(VoSessionConversionState::kConverted);
    }
  }
  // A kana form is a word the engine may register; letters spelling the keys typed are not.
  if (_conversion.onEngine() && fc->_text.size() <= 100)
    voengine::setHyoki(engine(), context(), type == kVoCharCode || !holdsKana(fc->_text) ? 0 : 1,
                       static_cast<uint16_t>(focus), fc->_text);
  updateActiveInputArea(client);
  return kVoCmdResultDone;
}

int VoSessionController::cmdCvtRaw(VoCommandCode code, TextInputClient *client) {
  if (code < kVoCmdRawCharType1 || code > kVoCmdRawCharType6) return kVoCmdResultNotHandled;
  const VoCharType type = code - kVoCmdRawCharType1 + 1;
  if (focusMode() == kVoFocusIdle) {
    int r = reconvert(0, client);
    // Stricter than cmdCvtCharType(): only a completed reconversion goes on to be reverted to its
    // keys.
    if (r != kVoCmdResultDone) return r;
    revert(1, client);
  }
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc || fc->_text.empty()) return kVoCmdResultRefused;
  _candidates.clear();
  if (fc->cvtRawCharType(pref(), type) == 2) return kVoCmdResultRefused;
  if (_conversion.onEngine()) {
    // With a single clause there is nothing left for the engine to hold, so its conversion ends
    // and the stage and dictionary set are reset. With several, the others are still converted,
    // and the engine is only told the new spelling of this one.
    if (_composition.clauses().count() == 1) {
      engine().endConversion(context(), 0);
      _conversion.setStage(VoSessionConversionState::kNothing);
      _conversion.setDictionarySet(0);
    } else {
      voengine::setHyoki(engine(), context(), 0, static_cast<uint16_t>(_composition.clauses().focusIndex()), fc->_text);
    }
  }
  updateActiveInputArea(client);
  preprocessForRaw(client);
  return kVoCmdResultDone;
}

int VoSessionController::cmdCvtNothing(VoCommandCode, TextInputClient *client) {
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) return kVoCmdResultRefused;
  fc->convertNothing();
  updateActiveInputArea(client);
  return kVoCmdResultDone;
}

// One code always reverts with mode 1; the other follows the preference, or mode 0 without
// preferences, and modes above 3 are not handled.
int VoSessionController::cmdCvtRevert(VoCommandCode code, TextInputClient *client) {
  if (code == kVoCmdRevertClause2) return revert(1, client);
  if (code != kVoCmdRevertClause) return kVoCmdResultNotHandled;
  const _VoPrefRec *p = pref();
  const int mode = p ? p->sousaRevert : 0;
  if (mode > 3) return kVoCmdResultNotHandled;
  return revert(mode, client);
}

int VoSessionController::cmdCvtResize(VoCommandCode code, TextInputClient *client) {
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) return kVoCmdResultRefused;
  if (code != kVoCmdClauseShrink && code != kVoCmdClauseExtend) return kVoCmdResultNotHandled;
  // Read before the resize, so that the window is rebuilt only if it was open when the command
  // came.
  const bool visible = candWindowIsVisible();
  const uint32_t focus = _composition.clauses().focusIndex();
  // Runs from the focus clause to the end, because extending takes characters from the clauses
  // that follow.
  const std::u16string text = readingOf(focus, _composition.clauses().count() - focus + 1);
  const size_t n = fc->_yomi.count();
  const _VoPrefRec *p = pref();
  // Without preferences, resizing wraps.
  const bool noWrap = p && p->sousaResize != kVoPrefResizeWraps;
  size_t len = 0;
  if (code == kVoCmdClauseExtend) {
    // The last clause has nothing to its right. Wrapping starts again from position 0, so the
    // clause shrinks to its first composed character.
    if (focus == _composition.clauses().count()) {
      if (noWrap) return kVoCmdResultDone;
      if (!VoRightComposedCharacterPosition(VoUnits(text), text.size(), 0, &len)) return kVoCmdResultRefused;
    } else if (!VoRightComposedCharacterPosition(VoUnits(text), text.size(), n, &len)) {
      return kVoCmdResultRefused;
    }
  } else {
    // A clause of one unit can't shrink further, so wrapping gives it all the rest: lengths 1, 2
    // and 3 from the focus on give 6.
    if (n == 1) {
      if (noWrap) return kVoCmdResultDone;
      len = _composition.clauses().yomiLength(focus, _composition.clauses().count() - focus + 1);
    } else if (!VoLeftComposedCharacterPosition(VoUnits(text), text.size(), n, &len)) {
      return kVoCmdResultRefused;
    }
  }
  // An unchanged length needs no new conversion.
  if (len == n) return kVoCmdResultDone;
  int r = correctConversion(static_cast<uint32_t>(len), 256, client);
  if (r == kVoCmdResultDone && visible) {
    // The list still belongs to the old clause length, so it is made again for the present focus
    // in the same sort order.
    createCandList(nullptr, _candidates.list()->sortType(), static_cast<uint16_t>(_composition.clauses().focusIndex()), 1);
    resetCandWindow(client);
  }
  return r;
}

// Moves the boundary between the focus clause and the rest of the reading without converting.
// cmdCvtQel() later passes the chosen length to correctConversion().
int VoSessionController::cmdKugiri(VoCommandCode code, TextInputClient *client) {
  const VoFocusMode f = focusMode();
  if (f == kVoFocusIdle) return kVoCmdResultNone;
  if (inputMode().effectiveMode == kVoInputModeCode) return kVoCmdResultRefused;
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) return kVoCmdResultRefused;
  const uint32_t focus = _composition.clauses().focusIndex();
  const _VoPrefRec *p = pref();
  const bool noWrap = p && p->sousaResize != kVoPrefResizeWraps;
  if (code == kVoCmdBoundary3) {
    if (f != kVoFocusClauseBoundary) return kVoCmdResultRefused;
    _conversion.setEditingBoundaries(false);
    // Taken before the merge, which lengthens the clause. The caret then lands where the boundary
    // was, and the clause is fetched again rather than used through the old pointer.
    const uint32_t held = static_cast<uint32_t>(fc->_yomi.count());
    _composition.clauses().mergeAfter(focus);
    if (VoClause *c = _composition.clauses().focusClause()) c->setCaret(held);
    updateActiveInputArea(client);
    return kVoCmdResultDone;
  }
  if (code == kVoCmdBoundary4) return f == kVoFocusClauseBoundary ? kVoCmdResultDone : kVoCmdResultRefused;
  const bool left = code == kVoCmdClauseBoundary || code == kVoCmdBoundary1;
  const bool right = code == kVoCmdClauseBoundary2 || code == kVoCmdBoundary2;
  if (!left && !right) return kVoCmdResultNotHandled;
  if (f == kVoFocusConverted || f == kVoFocusCandidates) _candidates.clear();
  if (f == kVoFocusConverted || f == kVoFocusCandidates || f == kVoFocusRaw) _conversion.setEditingBoundaries(true);
  const std::u16string text = readingOf(focus, _composition.clauses().count() - focus + 1);
  const size_t n = fc->_yomi.count(), l = text.size();
  size_t len = n;
  // If no position is found, the length stays as it was. At the end of the text the boundary wraps
  // to the first composed character, unless the preference forbids it.
  if (right) {
    if (n < l) {
      if (!VoRightComposedCharacterPosition(VoUnits(text), l, n, &len)) len = n;
    } else if (!noWrap) {
      if (!VoRightComposedCharacterPosition(VoUnits(text), l, 0, &len)) len = n;
    }
  } else {
    if (n == 1) {
      len = noWrap ? 1 : l;
    } else if (!VoLeftComposedCharacterPosition(VoUnits(text), l, n, &len)) {
      ZvLog(ZvLogWarning, kTag, "VoLeftComposedCharacterPosition return false");
      len = n;
    } else if (len == 0) {
      // A single composed character can take several units, so n may be 2 and the step left still
      // reaches 0. An empty clause is not allowed, so this wraps like the one-unit case.
      len = noWrap ? n : l;
    }
  }
  // Joining everything from the focus on before splitting lets the boundary move either way:
  // clauses of 2 and 3 units with a new length of 3 become 3 and 2.
  mergeClause(focus, 256);
  splitClause(focus, static_cast<uint32_t>(len));
  updateActiveInputArea(client);
  return kVoCmdResultDone;
}
