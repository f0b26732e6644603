// Fixing clauses and character-type learning.
#include "VoSessionController.h"

#include "VoConstrain.h"
#include "VoSessionEngine.h"
#include "VoStringConvert.h"

// Commits the whole composition and brings the session back to idle. Focus modes below kVoFocusRaw
// are refused. kVoCmdCommitAllNoLearning switches the learning mode to private just for this call:
// the saved mode is put back once the clauses are fixed, so later commits learn as before.
int VoSessionController::cmdFixAll(VoCommandCode code, TextInputClient *client) {
  if (focusMode() < kVoFocusRaw) return kVoCmdResultRefused;
  const uint16_t saved = _conversion.learnMode();
  if (code == kVoCmdCommitAllNoLearning) _conversion.setLearnMode(kVoLearnPrivate);
  _composition.clauses().fixAll(pref());
  _conversion.setEditingBoundaries(false);
  _composition.forgetCommitted();
  updateActiveInputArea(client);
  _conversion.setStage(VoSessionConversionState::kNothing);
  _conversion.setDictionarySet(0);
  _conversion.setLearnMode(saved);
  _reconvertTarget.reset();
  _composition.startNewRecord();
  const VoInputModeRec &m = inputMode();
  // Either the effective or the system mode being code is enough here, but code mode gives way to
  // hiragana only when _resignCodeMode is set.
  if ((m.effectiveMode == kVoInputModeCode || m.systemMode == kVoInputModeCode) && _resignCodeMode)
    setSystemInputMode(kVoInputModeHiragana, client);
  return kVoCmdResultDone;
}

// Commits a part of the composition. Each branch fixes its part and keeps engine and clauses in
// step; the shared end then tidies up by what is left over.
int VoSessionController::cmdFixPart(VoCommandCode code, TextInputClient *client) {
  const VoFocusMode f = focusMode();
  if (f == kVoFocusIdle) return kVoCmdResultRefused;
  const bool editing = f == kVoFocusRaw || f == kVoFocusClauseBoundary || f == kVoFocusConverted;
  const _VoPrefRec *p = pref();
  // Control or Function held with the current key makes directInputCharacters mark the text before
  // it is inserted.
  const bool marked = (_currentKeyEvent.modifiers & (kVoModControl | kVoModFunction)) != 0;
  VoClause *fc = _composition.clauses().focusClause();
  if (code == kVoCmdCommitHead || code == kVoCmdCommitTail) {
    if (!editing || !fc) return kVoCmdResultRefused;
    std::u16string taken;
    // fixOne hands the chosen text over in taken. The clauses are then erased, so nothing but
    // taken reaches the client.
    if (!fc->fixOne(p, code == kVoCmdCommitHead, &taken)) return kVoCmdResultRefused;
    _composition.clauses().eraseAll();
    endConversion(0);
    _reconvertTarget.reset();
    directInputCharacters(VoUnits(taken), taken.size(), marked, client);
    _composition.forgetLastFixed();
  } else if (code == kVoCmdCommitPart2) {
    // This branch works on the first clause alone, because the engine calls below address clause 1
    // by number.
    if (!editing || _composition.clauses().focusIndex() != 1 || !fc || fc->_text.empty()) return kVoCmdResultRefused;
    std::u16string taken;
    if (!fc->fixOne(p, true, &taken)) return kVoCmdResultRefused;
    directInputCharacters(VoUnits(taken), taken.size(), marked, client);
    fc = _composition.clauses().clauseAtIndex(1);
    // Text left in the clause is written back to the engine. A used-up clause is removed from both
    // engine and composition so that their numbering agrees; a sole clause is emptied in place,
    // leaving a clause 1 to take the focus.
    if (!fc->_text.empty()) {
      if (_conversion.onEngine()) voengine::setHyoki(engine(), context(), 0, 1, fc->_text);
    } else {
      if (f == kVoFocusClauseBoundary) _conversion.setEditingBoundaries(false);
      if (_conversion.onEngine()) engine().removeClause(context(), 0, 1, 1);
      if (_composition.clauses().count() > 1) _composition.clauses().erase(1, 1);
      else fc->erase();
      _composition.clauses().setFocusIndex(1);
    }
    _composition.keepCommitted(nullptr, taken);
    updateActiveInputArea(client);
  } else if (code == kVoCmdCommitPart1) {
    // With the focus on the last clause, fixing up to it means fixing everything, so cmdFixAll
    // does it together with its resets.
    if (_composition.clauses().focusIndex() == _composition.clauses().count()) return cmdFixAll(kVoCmdCommitAll, client);
    _composition.clauses().fix(p, _composition.clauses().focusIndex());
    if (f == kVoFocusClauseBoundary) _conversion.setEditingBoundaries(false);
    updateActiveInputArea(client);
  } else {
    return kVoCmdResultNotHandled;
  }
  _candidates.setPredictionLimit(VoSessionCandidates::kPredictionLimit);
  // One clause with text goes on as a raw reading, one empty clause ends the composition as
  // cmdFixAll does, and several clauses merely close the candidate window.
  if (_composition.clauses().count() == 1) {
    if (!_composition.clauses().isEmpty()) {
      preprocessForRaw(client);
    } else {
      _reconvertTarget.reset();
      _conversion.setEditingBoundaries(false);
      _conversion.setStage(VoSessionConversionState::kNothing);
      _conversion.setDictionarySet(0);
      const VoInputModeRec &m = inputMode();
      if ((m.effectiveMode == kVoInputModeCode || m.systemMode == kVoInputModeCode) && _resignCodeMode)
        setSystemInputMode(kVoInputModeHiragana, client);
      _candidates.closeWindow();
    }
  } else {
    _candidates.closeWindow();
  }
  return kVoCmdResultDone;
}

// Walks the reading in runs of equal charType and registers each katakana run as a noun under its
// hiragana reading. For example, カメラ typed as full-width katakana is registered as かめら to カメラ.
// Characters of type 0 separate runs and are skipped.
void VoSessionController::learnChr(const VoClause &clause) {
  const _VoPrefRec *p = pref();
  if (!p || !p->learnMojisyu || !(_conversion.learnMode() & kQELRPCLearnRegisterWord)) return;
  const VoYomi &y = clause._yomi;
  size_t i = 0;
  while (i < y.count()) {
    const VoCharType t = y[i].charType;
    if (t == 0) {
      ++i;
      continue;
    }
    std::u16string run;
    while (i < y.count() && y[i].charType == t) run += static_cast<char16_t>(y[i++].chr);
    if (t != kVoCharZenKata && t != kVoCharHanKata) continue;
    uint32_t counter = 0;
    std::u16string hira;
    // A run that does not convert to hiragana with result 1 is not registered.
    if (VoConvertToZenHira(run, &counter, &hira) == 1)
      voengine::registerWord(engine(), context(), 4, hira, run, u"名詞");
  }
}
