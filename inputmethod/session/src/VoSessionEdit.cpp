// Raw editing, caret and focus moves, deletions, mode commands and typed input.
#include "VoSessionController.h"

#include "VoHosei.h"
#include "VoSessionEngine.h"
#include "VoStringConvert.h"

// The code is first turned into a target mode, then one of three things happens: the mode is
// already set, the system accepts the switch, or the cycle looks for another mode.
// kVoInputModeRec's systemMode is compared, not its temporary or effective mode.
int VoSessionController::cmdInputMode(VoCommandCode code, TextInputClient *client) {
  VoInputModeRec &rec = inputMode();
  const uint8_t s = rec.systemMode;
  static const uint8_t kCycle[7] = {1, 3, 4, 2, 0, 0, 0};  // next mode of kVoCmdModeNext by mode
  // The table walks 0, 1, 3, 4, 2 and back to 0. Modes 5 and 6 lead into that ring but are not
  // part of it, and a value of 7 or more is treated as mode 0 to stay inside the table.
  uint8_t target;
  // The subtraction needs the command codes from kVoCmdModeHiragana to kVoCmdModeDirect to be
  // consecutive and in the order of the mode values.
  if (code >= kVoCmdModeHiragana && code <= kVoCmdModeDirect) target = static_cast<uint8_t>(code - kVoCmdModeHiragana);
  else if (code == kVoCmdModeNext) target = kCycle[s < 7 ? s : 0];
  else if (code == kVoCmdModeHiraganaOrDirect) target = s == 0 ? kVoInputModeDirect : kVoInputModeHiragana;
  else if (code == kVoCmdModeCode) target = s == kVoInputModeCode ? kVoInputModeHiragana : kVoInputModeCode;
  else return kVoCmdResultNotHandled;
  // No system switch is requested here, but a temporary mode is dropped. On the second stroke of a
  // double key press, with convertDoubleStroke set, the kana and direct commands also reconvert
  // the text.
  if (target == s) {
    rec.temporaryMode = rec.effectiveMode = target;
    const _VoPrefRec *p = pref();
    if (p && p->convertDoubleStroke && _currentKeyEvent.type == kVoKeyDown && _currentKeyEvent.strokeCount == 2) {
      if (code == kVoCmdModeHiragana) cmdReconvert(kVoCmdKanaDoubleStroke, client);
      else if (code == kVoCmdModeDirect) cmdReconvert(kVoCmdEisuDoubleStroke, client);
    }
    return kVoCmdResultDone;
  }
  if (setSystemInputMode(target, client)) return kVoCmdResultDone;
  // A mode asked for by name reports Done even when the switch was not accepted; kVoCmdModeNext
  // goes on to the following modes.
  if (code != kVoCmdModeNext) return kVoCmdResultDone;
  // From mode 0 with 1 not accepted, this tries 3, 4 and 2, then meets 0 again and stays there.
  // From mode 5 the first target is 0; after 1, 3, 4 and 2 the walk is back at 0 without meeting
  // 5, so the target test is what ends the loop.
  for (uint8_t m = kCycle[target];; m = kCycle[m]) {
    if (m == target) return kVoCmdResultRefused;
    if (m == s) {
      rec.temporaryMode = rec.effectiveMode = m;
      return kVoCmdResultDone;
    }
    if (setSystemInputMode(m, client)) return kVoCmdResultDone;
  }
}

int VoSessionController::cmdRawClear(VoCommandCode, TextInputClient *client) {
  // A lone raw clause has nothing else to keep, so it takes the full delete path, which also
  // handles a reconversion in progress and code mode.
  if (focusMode() == kVoFocusRaw && _composition.clauses().count() == 1) return cmdDeleteAll(kVoCmdDeleteAll, client);
  const _VoPrefRec *p = pref();
  return revert(p && p->sousaRevert ? 1 : 0, client);
}

int VoSessionController::cmdRawBackspace(VoCommandCode code, TextInputClient *client) {
  if (focusMode() != kVoFocusRaw) return kVoCmdResultNone;
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) return kVoCmdResultRefused;
  // Other codes get the raw preparation and then NotHandled, which leaves dispatchCmd free to
  // offer them to its later steps.
  if (code != kVoCmdDeleteBefore && code != kVoCmdDeleteAfter) {
    preprocessForRaw(client);
    return kVoCmdResultNotHandled;
  }
  const bool backspace = code == kVoCmdDeleteBefore;
  const uint32_t focus = _composition.clauses().focusIndex();
  // The answer steers the focus: 2 moves it to the previous clause, 3 to the next, 4 removes the
  // clause, and 1 leaves without updating the input area.
  switch (fc->rawBackspace(pref(), !backspace)) {
    case 1:
      preprocessForRaw(client);
      return kVoCmdResultNone;
    case 3:
      if (focus < _composition.clauses().count()) switchFocus(focus + 1);
      break;
    case 4:
      // The last remaining clause is not erased from the array. The engine is told in either case,
      // with the index the clause had before removal, so both sides keep the same numbering.
      if (_composition.clauses().count() > 1) _composition.clauses().erase(focus, 1);
      if (_conversion.onEngine()) engine().removeClause(context(), 0, static_cast<uint16_t>(focus), 1);
      // Backspace goes on in the clause before. Forward delete keeps the index, which now names
      // the following clause; deleting clause 3 of 3 gives min(3, 2) = 2.
      if (backspace && focus > 1) switchFocus(focus - 1);
      else _composition.clauses().setFocusIndex(std::min(focus, _composition.clauses().count()));
      break;
    case 2:
      if (focus > 1) switchFocus(focus - 1);
      break;
    default:
      break;
  }
  updateActiveInputArea(client);
  _candidates.setPredictionLimit(VoSessionCandidates::kPredictionLimit);
  preprocessForRaw(client);
  return kVoCmdResultDone;
}

// rawMoveCaret answers 0 for a move inside the clause, 2 when the head and 3 when the tail stops
// it. Crossing into another clause sets moved to 0, so that the input area is updated at the end.
int VoSessionController::cmdCaretMove(VoCommandCode code, TextInputClient *client) {
  VoClause *fc = _composition.clauses().focusClause();
  if (focusMode() != kVoFocusRaw || !fc) return kVoCmdResultRefused;
  const _VoPrefRec *p = pref();
  const uint8_t tanten = p ? p->sousaCaretTanten : 0;
  const uint32_t focus = _composition.clauses().focusIndex(), count = _composition.clauses().count();
  // A caret position is set in raw clauses alone; a clause in another state just takes the focus.
  auto placeIn = [&](uint32_t index, bool atTail) {
    VoClause *c = switchFocus(index);
    if (c && c->_state == kVoClauseRaw) {
      if (atTail) c->moveCaretToTail();
      else c->setCaret(0);
    }
  };
  int moved = 1;
  switch (code) {
    case kVoCmdCaretNext:
      moved = fc->rawMoveCaret(p, kVoCaretRight);
      if (moved == 3) {
        if (focus < count) placeIn(focus + 1, false);
        else if (tanten == 2) {
          fixAll(client);
          return kVoCmdResultDone;
        } else if (tanten == 1) return kVoCmdResultDone;
        else placeIn(1, false);
        moved = 0;
      }
      break;
    case kVoCmdCaretPrevious:
      moved = fc->rawMoveCaret(p, kVoCaretLeft);
      if (moved == 2) {
        if (focus > 1) placeIn(focus - 1, true);
        else if (tanten != 0) return kVoCmdResultDone;
        else placeIn(count, true);
        moved = 0;
      }
      break;
    case kVoCmdCaretStart:
      moved = fc->rawMoveCaret(p, kVoCaretHead);
      // The move to the first clause happens when the caret could not go further left in its own
      // clause, so from the middle of clause 3 a first press stops at that clause's head.
      if (moved == 2 && focus != 1) {
        placeIn(1, false);
        moved = 0;
      }
      break;
    case kVoCmdCaretEnd:
      moved = fc->rawMoveCaret(p, kVoCaretTail);
      if (moved == 3 && focus != count) {
        placeIn(count, true);
        moved = 0;
      }
      break;
    default:
      return kVoCmdResultNotHandled;
  }
  if (moved == 0) updateActiveInputArea(client);
  return kVoCmdResultDone;
}

// Moves by whole clauses, with the same edge choices as cmdCaretMove but taken from
// sousaClauseTanten. Moving back puts the caret at the tail of a raw clause, the other moves at
// its head.
int VoSessionController::cmdCursMove(VoCommandCode code, TextInputClient *client) {
  if (!_composition.clauses().focusClause()) return kVoCmdResultRefused;
  const _VoPrefRec *p = pref();
  const uint8_t tanten = p ? p->sousaClauseTanten : 0;
  const uint32_t focus = _composition.clauses().focusIndex(), count = _composition.clauses().count();
  uint32_t to = focus;
  bool atTail = false;
  switch (code) {
    case kVoCmdClauseNext:
      if (focus < count) to = focus + 1;
      else if (tanten == 2) {
        fixAll(client);
        return kVoCmdResultDone;
      } else if (tanten == 1) return kVoCmdResultDone;
      else to = 1;
      break;
    case kVoCmdClausePrevious:
      atTail = true;
      if (focus > 1) to = focus - 1;
      else if (tanten != 0) return kVoCmdResultDone;
      else to = count;
      break;
    case kVoCmdClauseFirst: to = 1; break;
    case kVoCmdClauseLast: to = count; break;
    default: return kVoCmdResultNotHandled;
  }
  // Wrapping with a single clause ends here, as do first and last when already there, so the caret
  // is left where it was.
  if (to == focus) return kVoCmdResultDone;
  VoClause *c = switchFocus(to);
  if (c && c->_state == kVoClauseRaw) {
    if (atTail) c->moveCaretToTail();
    else c->setCaret(0);
  }
  updateActiveInputArea(client);
  return kVoCmdResultDone;
}

int VoSessionController::cmdCvtBackspace(VoCommandCode code, TextInputClient *client) {
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) return kVoCmdResultRefused;
  const _VoPrefRec *p = pref();
  bool emptied = false;
  if (code == kVoCmdBackspaceConverted) {
    const uint8_t d = p ? p->sousaDelete : 0;
    // Settings 1 to 4 become revert levels 0 to 3. Setting 0 deletes backward in the focused
    // clause, 5 shortens the last clause and commits, and higher values are refused.
    if (d >= 1 && d <= 4) return revert(d - 1, client);
    if (d == 5) {
      const uint32_t last = _composition.clauses().count();
      VoClause *c = switchFocus(last);
      int r;
      if (c->_state == kVoClauseRaw) {
        c->moveCaretToTail();
        r = c->rawBackspace(p, false);
      } else {
        r = c->cvtBackspace(p, false);
      }
      // Answers 0 and 4 are taken as a deletion. Anything else is refused, though the focus has
      // already moved to the last clause.
      if (r != 0 && r != 4) return kVoCmdResultRefused;
      if (c->_text.empty()) {
        if (_composition.clauses().count() > 1) {
          _composition.clauses().erase(last, 1);
          if (_conversion.onEngine()) engine().removeClause(context(), 0, static_cast<uint16_t>(last), 1);
          _composition.clauses().setFocusIndex(_composition.clauses().count());
        } else {
          emptied = true;
        }
        // If clauses remain they are committed without learning. With the sole clause emptied
        // there is nothing to commit, so the code becomes a clause deletion and the shared removal
        // below finishes the work.
        if (!_composition.clauses().isEmpty()) return cmdFixAll(kVoCmdCommitAllNoLearning, client);
        code = kVoCmdDeleteClause;
      } else {
        // The shortened notation goes to the engine before the commit; otherwise the engine would
        // still hold the longer text for this clause.
        if (_conversion.onEngine() && c->_state != kVoClauseRaw)
          voengine::setHyoki(engine(), context(), 0, static_cast<uint16_t>(last), c->_text);
        return cmdFixAll(kVoCmdCommitAllNoLearning, client);
      }
    } else if (d != 0) {
      return kVoCmdResultRefused;
    } else {
      code = kVoCmdDeleteBackwardConverted;
    }
  }
  // Fetched again because the branch above may have moved the focus, and the pointer must match
  // the index read next.
  fc = _composition.clauses().focusClause();
  const uint32_t focus = _composition.clauses().focusIndex();
  if (!emptied && (code == kVoCmdDeleteBackwardConverted || code == kVoCmdDeleteForwardConverted)) {
    if (fc->cvtBackspace(p, code == kVoCmdDeleteForwardConverted) == 1) return kVoCmdResultRefused;
    if (fc->_text.empty()) emptied = true;
    else if (_conversion.onEngine()) voengine::setHyoki(engine(), context(), 0, static_cast<uint16_t>(focus),
        fc->_text);
  } else if (code == kVoCmdDeleteClause) {
    fc->erase();
    emptied = true;
  } else if (!emptied) {
    return kVoCmdResultNotHandled;
  }
  if (emptied) {
    // Array and engine drop the same index. The last remaining clause is blanked instead of
    // erased, which leaves the composition empty for the test at the end.
    if (_composition.clauses().count() > 1) _composition.clauses().erase(focus, 1);
    else fc->erase();
    if (_conversion.onEngine()) engine().removeClause(context(), 0, static_cast<uint16_t>(focus), 1);
    // Only a backward deletion steps to the previous clause. Emptying clause 2 of 3 that way
    // focuses 1, while kVoCmdDeleteClause stays at 2, the former third clause.
    if (code == kVoCmdDeleteBackwardConverted && focus > 1) _composition.clauses().setFocusIndex(focus - 1);
    else _composition.clauses().setFocusIndex(std::min(focus, _composition.clauses().count()));
  }
  _candidates.closeWindow();
  updateActiveInputArea(client);
  // The engine conversion is closed once no text is left; while other clauses remain it must stay
  // open for them.
  if (_conversion.onEngine() && _composition.clauses().isEmpty()) endConversion(0);
  return kVoCmdResultDone;
}

int VoSessionController::cmdDeleteAll(VoCommandCode, TextInputClient *client) {
  if (focusMode() == kVoFocusIdle) return kVoCmdResultNotHandled;
  _candidates.closeWindow();
  // A reconversion is cancelled as a whole instead of erasing the clauses here, since its text
  // came from the client.
  if (_reconvertTarget) {
    cancelReconvert(client);
  } else {
    _composition.clauses().eraseAll();
    endConversion(0);
    updateActiveInputArea(client);
  }
  // With _resignCodeMode set, deleting everything also leaves code mode, whether it was the system
  // mode or just the effective one.
  const VoInputModeRec &m = inputMode();
  if ((m.effectiveMode == kVoInputModeCode || m.systemMode == kVoInputModeCode) && _resignCodeMode)
    setSystemInputMode(kVoInputModeHiragana, client);
  return kVoCmdResultDone;
}

int VoSessionController::cmdInput(VoCommandCode code, TextInputClient *client) {
  const VoFocusMode f = focusMode();
  VoInputModeRec &mode = inputMode();
  const bool ctrl = (_currentKeyEvent.modifiers & kVoModControl) != 0;
  switch (code) {
    case kVoCmdIdleSpace:
    case kVoCmdIdleSpaceOtherWidth: {
      if (f != kVoFocusIdle) return kVoCmdResultRefused;
      uint16_t c = VoHoseiSpace(pref(), &mode, u' ', kVoKeySpace, 0, code == kVoCmdIdleSpaceOtherWidth);
      // When the adjusted space equals the character of the key event, the client can type it
      // itself. A different width has to be inserted here, and the key is passed on if that
      // insertion fails.
      if (c == _currentKeyEvent.chr) return kVoCmdResultPassToClient;
      return directInputCharacters(&c, 1, ctrl, client) ? kVoCmdResultDone : kVoCmdResultPassToClient;
    }
    case kVoCmdRawSpace:
    case kVoCmdRawSpaceOtherWidth: {
      if (f == kVoFocusClauseBoundary) return kVoCmdResultRefused;
      VoInputKey key{keyboardType(client), 0, kVoKeySpace, static_cast<uint8_t>(code == kVoCmdRawSpaceOtherWidth),
                     u' ', u' '};
      if (inputKey(&key, &mode, nullptr, client)) return kVoCmdResultDone;
      // A space that inputKey did not take goes to the client in idle direct mode; in other cases
      // the command is refused.
      return f == kVoFocusIdle && mode.effectiveMode == kVoInputModeDirect ? kVoCmdResultPassToClient
                                                                          : kVoCmdResultRefused;
    }
    case kVoCmdReinput:
      if (f != kVoFocusIdle || _composition.committedText().empty()) return kVoCmdResultRefused;
      {
        // The local copy keeps the units valid during the call, even if direct input changes the
        // committed text.
        std::u16string text = _composition.committedText();
        directInputCharacters(VoUnits(text), text.size(), ctrl, client);
      }
      return kVoCmdResultDone;
    case kVoCmdPassKey:
      return kVoCmdResultPassToClient;
    default:
      return kVoCmdResultNotHandled;
  }
}
