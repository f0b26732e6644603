// Events: keys from the service to commands or reading characters, mouse clicks on the
// marked text, direct input, attributed insert commands.
#include "VoSessionController.h"

#include "VoHosei.h"
#include "VoSessionEngine.h"
#include "VoStringConvert.h"
#include "VoCharClass.h"
#include "ZvLog.h"

#include <chrono>
#include <exception>

namespace {
const char *const kTag = "Zorivane2";

// The steady clock keeps the measured time right even if the system time is changed meanwhile.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

// Entry point for events. Keys are turned into _currentKeyEvent, which the commands further down
// read, and mouse events into a local record. The answer true means the event is consumed; an
// exception also answers true, so the client does not act on a key that was half processed here.
bool VoSessionController::handleEvent(const IMKEvent *event, TextInputClient *client) {
  // The record answers this event (what came before and was not taken is dropped).
  _output = {};
  try {
    if (!_isActive) ZvLog(ZvLogInfo, kTag, "not active");
    if (!event) return false;
    if (event->type == kIMKKeyDown || event->type == kIMKKeyUp || event->type == kIMKFlagsChanged) {
      convertEventToKeyEvent(*event, &_currentKeyEvent, client);
      bool r;
      // A visible handwriting palette gets the key first; handleKeyEvent sees it only if the
      // palette declines it.
      if (handWritingPaletteIsVisible() && handWritingHandleKeyEvent(*event)) r = true;
      else r = handleKeyEvent(&_currentKeyEvent, client);
      // Key-down events alone become _lastKeyEvent. The key-up between two strokes therefore does
      // not disturb the double stroke test in convertEventToKeyEvent.
      if (event->type == kIMKKeyDown) {
        _lastKeyEvent = _currentKeyEvent;
        VoKeyEventClear(&_currentKeyEvent);
      }
      return r;
    }
    // An event other than a key forgets the last key, so a click between two strokes keeps them
    // from counting as a double stroke.
    VoKeyEventClear(&_lastKeyEvent);
    VoMouseEventRec mouse;
    if (convertEventToMouseEvent(*event, &mouse, client)) return handleMouseEvent(mouse, client);
    ZvLog(ZvLogInfo, kTag, "not handled : event type %u", event->type);
    updateActiveInputArea(client);
    return false;
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "handleEvent caught an exception : %s", e.what());
    return true;
  }
}

// Fills rec from the platform event and answers false for events that are not keys, leaving rec
// cleared. Auto-repeat gets a type of its own, so a held key cannot pass for a double stroke.
bool VoSessionController::convertEventToKeyEvent(const IMKEvent &event, VoKeyEventRec *rec, TextInputClient *client) {
  VoKeyEventClear(rec);
  uint8_t type;
  switch (event.type) {
    case kIMKKeyDown: type = event.isARepeat ? kVoKeyAutoRepeat : kVoKeyDown; break;
    case kIMKKeyUp: type = kVoKeyUp; break;
    case kIMKFlagsChanged: type = kVoKeyFlagsChanged; break;
    default: return false;
  }
  // An event without a timestamp takes the host's current event time, or 0 without a host.
  rec->when = event.timestamp != 0 ? event.timestamp : (_host ? _host->currentEventTime() : 0);
  rec->type = type;
  rec->keyboard = keyboardType(client);
  rec->key = static_cast<uint8_t>(event.keyCode);
  // Bits 16 to 23 of the flags are kept as one byte: 0x20000 becomes 0x02.
  rec->modifiers = static_cast<uint8_t>(event.modifierFlags >> 16);
  rec->strokeCount = 1;
  // The first UTF-16 unit is kept, and 0 stands for no character.
  rec->chr = type != kVoKeyFlagsChanged && !event.characters.empty() ? event.characters[0] : 0;
  if (type == kVoKeyDown) {
    double interval = _host ? _host->doubleClickInterval() : 0;
    // An interval of 0, from the host or for want of one, is replaced by one second.
    if (interval == 0) interval = 1.0;
    const VoKeyEventRec &l = _lastKeyEvent;
    // The previous stroke must itself count as 1, so three quick presses give 1, 2, 1 and the
    // third starts a new pair. Keyboard, key and modifiers must all match.
    if (l.keyboard == rec->keyboard && l.type == kVoKeyDown && l.key == rec->key && l.modifiers == rec->modifiers &&
        l.strokeCount == 1 && rec->when - l.when <= interval)
      rec->strokeCount = 2;
  }
  return true;
}

// Key downs and repeats without Command go to keyDown. Key ups, Command combinations and modifier
// changes stay unhandled and reach notHandledKeyEvent, with false as the answer.
bool VoSessionController::handleKeyEvent(VoKeyEventRec *rec, TextInputClient *client) {
  const auto start = std::chrono::steady_clock::now();
  bool r = false;
  if ((rec->type == kVoKeyDown || rec->type == kVoKeyAutoRepeat) && !(rec->modifiers & kVoModCommand))
    r = keyDown(rec, client);
  else if (rec->type == kVoKeyFlagsChanged)
    flagsChanged(*rec, client);
  if (!r) notHandledKeyEvent(*rec, client);
  double t = secondsSince(start);
  if (t >= 2.0) ZvLog(ZvLogWarning, kTag, "handleKeyEvent: costed %f seconds", t);
  return r;
}

// Maps the six left and right button events to types 5 to 10, of which handleMouseEvent acts on 5,
// the left button going down. Other events answer false and leave rec untouched.
bool VoSessionController::convertEventToMouseEvent(const IMKEvent &event, VoMouseEventRec *rec, TextInputClient *) {
  uint8_t type;
  switch (event.type) {
    case kIMKLeftMouseDown: type = 5; break;
    case kIMKLeftMouseUp: type = 6; break;
    case kIMKLeftMouseDragged: type = 7; break;
    case kIMKRightMouseDown: type = 8; break;
    case kIMKRightMouseUp: type = 9; break;
    case kIMKRightMouseDragged: type = 10; break;
    default: return false;
  }
  *rec = VoMouseEventRec{};
  rec->when = event.timestamp != 0 ? event.timestamp : (_host ? _host->currentEventTime() : 0);
  rec->type = type;
  rec->clickCount = static_cast<uint8_t>(event.clickCount);
  rec->flags = static_cast<uint8_t>(event.modifierFlags >> 16);
  IMKRect screen = _host ? _host->mainScreenFrame() : IMKRect{};
  rec->location.x = event.location.x;
  // Turns the vertical axis over: on a screen with origin 0 and height 900, a y of 100 becomes
  // 800.
  rec->location.y = screen.origin.y + screen.height - event.location.y;
  return true;
}

// Tries the key as a command first and as a character second. Refused and unhandled commands beep
// and consume the key; a pass-to-client result skips inputEvent.
bool VoSessionController::keyDown(VoKeyEventRec *rec, TextInputClient *client) {
  setupCurrentInputMode(true);
  int r = cmdKeyEvent(rec, client);
  if (r == kVoCmdResultDone) return true;
  if (r == kVoCmdResultRefused || r == kVoCmdResultNotHandled) {
    beep();
    return true;
  }
  if (r != kVoCmdResultPassToClient && inputEvent(rec, client)) return true;
  // While a composition exists, a key nobody took is consumed with a beep, since the client must
  // not edit around the marked text.
  if (hasComposition()) {
    beep();
    return true;
  }
  return false;
}

// The modes are set up again only when Caps Lock itself changes; pressing Shift or Control leaves
// them alone.
void VoSessionController::flagsChanged(const VoKeyEventRec &rec, TextInputClient *client) {
  VoInputModeRec &m = inputMode();
  uint8_t on = (rec.modifiers & kVoModCapsLock) ? 1 : 0;
  if (on != m.capsLockOn) {
    m.capsLockOn = on;
    setupInputMode(client);
  }
}

// A second stroke of the kana or eisu key, without Shift, Control or Option, asks for a
// reconversion. If that is not done, the answer is false and the key goes on to the key tables.
bool VoSessionController::doubleStroke(const VoKeyEventRec &rec, TextInputClient *client) {
  if (rec.strokeCount != 2 || (rec.modifiers & (kVoModShift | kVoModControl | kVoModOption))) return false;
  const _VoPrefRec *p = pref();
  if (!p || p->convertDoubleStroke == 0) return false;
  VoCommandCode c = 0;
  if (rec.key == kVoKeyKana) c = kVoCmdKanaDoubleStroke;
  else if (rec.key == kVoKeyEisu) c = kVoCmdEisuDoubleStroke;
  if (!c) return false;
  return cmdReconvert(c, client) == kVoCmdResultDone;
}

// An idle key down that was left to the client may change the text before the caret, so the
// context must be fetched anew and the last fixed clauses can no longer be taken back.
void VoSessionController::notHandledKeyEvent(const VoKeyEventRec &rec, TextInputClient *) {
  if (rec.type == kVoKeyDown && focusMode() == kVoFocusIdle) {
    setNeedsPrefetch(true);
    _composition.forgetLastFixed();
  }
}

// Looks the key up in order of precedence: shortcut menu, double stroke, the space setting, then
// the key tables from the most special focus to the current one. The result of an earlier table is
// returned only when the table for the current focus has no command.
int VoSessionController::cmdKeyEvent(VoKeyEventRec *rec, TextInputClient *client) {
  const VoFocusMode f = focusMode();
  const _VoPrefRec *p = pref();
  const VoKeyAssign *table = p ? p->sousaKeyAssign : nullptr;
  const uint8_t e = inputMode().effectiveMode;
  const bool plain = !(rec->modifiers & (kVoModShift | kVoModControl | kVoModOption));
  int dir = 0;
  if (handleShortCutMenuKeyEvent(*rec, client)) return kVoCmdResultDone;
  if (doubleStroke(*rec, client)) return kVoCmdResultDone;
  // With inputSpaceKey at 1, a plain space in the alphanumeric and direct modes runs its own
  // command instead of the table's. When idle, a command that is not done passes the key on, so
  // the client types the space.
  if (p && f <= kVoFocusRaw && rec->key == kVoKeySpace && p->inputSpaceKey == 1 &&
      (e == kVoInputModeFullAlnum || e == kVoInputModeHalfAlnum || e == kVoInputModeDirect) && plain) {
    int r = processCmd(f < 2 ? kVoCmdIdleSpace : kVoCmdRawSpace, client);
    if (f == kVoFocusIdle) return r == kVoCmdResultDone ? kVoCmdResultDone : kVoCmdResultPassToClient;
    return r;
  }
  // With inputOptionKey at 1, an Option combination in idle direct mode skips the tables and goes
  // on to inputEvent as a character. Control and function keys still reach the tables, so
  // shortcuts keep working.
  if (f == kVoFocusIdle && e == kVoInputModeDirect && (rec->modifiers & kVoModOption)) {
    if (VoIsControlKey(rec->key) || VoIsFunctionKey(rec->key))
      ZvLog(ZvLogInfo, kTag, "prefer shortcut : key = %02X, char = %04X", rec->key, rec->chr);
    else if (p && p->inputOptionKey == 1)
      return kVoCmdResultNone;
  }
  int r = kVoCmdResultNone;
  if (f == kVoFocusIdle) {
    if (candWindowIsVisible() && !smartRirekiWindowIsVisible())
      ZvLog(ZvLogWarning, kTag, "why come here, cand window is display in irregular case.");
    if (VoCommandCode c = findCmd(table, *rec, kVoFocusIdleSelection, &dir, client)) r = processCmd(c, client);
  }
  // These results leave the key open to the smart history and further list tables.
  auto open = [](int v) { return v == kVoCmdResultNone || v == kVoCmdResultNotHandled || v == kVoCmdResultNothingToWorkOn; };
  if (open(r) && smartRirekiWindowIsVisible()) {
    if (VoCommandCode c = findCmd(table, *rec, kVoFocusSmartHistory, &dir, client)) r = processCmd(c, client);
  }
  // In a scrolling candidate window, a selected candidate that opens a list or lies in one gives
  // the further list table precedence over the ordinary candidate table.
  if (open(r) && f == kVoFocusCandidates && _candidates.list()->count() > 0 &&
      _candidates.windowType(pref()) == kVoCandWindowScroll) {
    const VoCand *sel = _candidates.list()->selectedCand();
    if (sel && (sel->flags & (kVoCandFlagOpensList | kVoCandFlagInList))) {
      if (VoCommandCode c = findCmd(table, *rec, kVoFocusFurtherList, &dir, client)) return processCmd(c, client);
    }
  }
  if (VoCommandCode c = findCmd(table, *rec, f, &dir, client)) return processCmd(c, client);
  return r;
}

// Answers the command bound to the key, or 0. A horizontal candidate window has its own bindings,
// with the general ones as the fallback. The caller passes the same direction to each lookup of a
// key, so the client is asked for the writing direction once at most.
VoCommandCode VoSessionController::findCmd(const VoKeyAssign *table, const VoKeyEventRec &rec, VoFocusMode focus,
                                           int *direction, TextInputClient *client) {
  VoKeyCommand kc{0, 0};
  bool found = false;
  if (table) {
    if (focus == kVoFocusCandidates && _candidates.windowType(pref()) == kVoCandWindowHoriz)
      found = table->findForKeyHorizCand(rec.key, rec.modifiers, focus, &kc);
    if (!found) found = table->findForKey(rec.key, rec.modifiers, focus, &kc);
  }
  VoCommandCode cmd = 0;
  // The writing direction matters only if the two bindings differ; otherwise the client is not
  // asked.
  if (found) cmd = kc.hCmd == kc.vCmd ? kc.hCmd : (isVertical(direction, client) ? kc.vCmd : kc.hCmd);
  const _VoPrefRec *p = pref();
  // Label shortcuts come after the table, so an assigned key keeps its command.
  if (!cmd && focus == kVoFocusCandidates && _candidates.windowType(pref()) != kVoCandWindowSmartRireki && p &&
      p->candShortcutFix != kVoPrefShortcutOff) {
    // The digits follow the labels: 1 gives kVoCmdCandCommitLabel1 + 0, 9 gives + 8, and 0 stands
    // for the tenth label.
    if (p->candShortcut == kVoPrefShortcutDigits) {
      if (rec.chr >= u'1' && rec.chr <= u'9') cmd = kVoCmdCandCommitLabel1 + (rec.chr - u'1');
      else if (rec.chr == u'0') cmd = kVoCmdCandCommitLabel10;
    } else if (p->candShortcut == kVoPrefShortcutHomeRow) {
      // These are key codes, not characters, and their order is the label order: the entry at
      // index 3 gives kVoCmdCandCommitLabel1 + 3.
      static const uint8_t kHome[10] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x04, 0x26, 0x28, 0x25, 0x29};
      for (int i = 0; i < 10; ++i)
        if (rec.key == kHome[i]) cmd = kVoCmdCandCommitLabel1 + i;
    }
  }
  // If notSupportSpaceKeyRecvt() holds, a plain space loses its reconversion command and is
  // handled as an ordinary key.
  if (cmd == kVoCmdReconvertSelection && rec.key == kVoKeySpace &&
      !(rec.modifiers & (kVoModShift | kVoModControl | kVoModOption)) && notSupportSpaceKeyRecvt())
    cmd = 0;
  return cmd;
}

// Tells whether the text at the caret is vertical. A non-zero direction is the answer of an
// earlier call, -1 for vertical and 1 for horizontal; 0 means the client has yet to be asked.
bool VoSessionController::isVertical(int *direction, TextInputClient *client) {
  if (direction && *direction != 0) return *direction < 0;
  if (!client) client = targetClient();
  // The index asked about is the length of the text shown before the focus clause plus, in a raw
  // clause, the caret's display position.
  uint64_t index = 0;
  if (_composition.clauses().focusClause()) {
    std::u16string before;
    if (_composition.clauses().focusIndex() > 1) _composition.clauses().displayText(1, _composition.clauses().focusIndex() - 1, &before);
    index = before.size();
    const VoClause *fc = _composition.clauses().focusClause();
    if (fc->_state == kVoClauseRaw) index += fc->actualDisplayTextPosition(fc->_caret);
  }
  // An orientation of 0 means vertical. Without one, the shape of the rectangle decides: a height
  // of 1 and a greater width is a caret lying across a vertical line. No attributes count as
  // horizontal.
  auto test = [&](uint64_t i, bool *empty) {
    IMKRect rect;
    std::optional<IMKTextAttributes> a = client ? client->attributesForCharacterIndex(i, &rect) : std::nullopt;
    *empty = !a || rect.isEmpty();
    if (!a) return false;
    if (a->orientation) return *a->orientation == 0;
    return rect.height == 1.0 && rect.width > 1.0;
  };
  bool empty = false;
  bool v = test(index, &empty);
  // At the end of the text the client may have no attributes or just an empty rectangle, so the
  // character before is tried too.
  if (!v && index != 0 && empty) v = test(index - 1, &empty);
  if (direction) *direction = v ? -1 : 1;
  return v;
}

namespace {
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
}  // namespace

// Answers false when the event's character cannot be used, which sends inputEvent to
// VoKeyTranslate. out is written only on success.
bool VoSessionController::givenCharacter(const VoKeyEventRec &rec, uint32_t options, uint16_t *out) const {
  const char16_t c = rec.chr;
  // None given, control characters, the function keys' private-use characters and halves
  // of a pair are not typed letters.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xF700 && c <= 0xF8FF))
    return false;
  // Option combinations and a pending dead key are the key layout's.
  if ((rec.modifiers & kVoModOption) || _deadKeyState != 0) return false;
  char16_t typed = c;
  // Caps Lock left out: the letter in the case Shift alone gives.
  if ((options & kVoKeyTranslateNoCapsLock) && (rec.modifiers & kVoModCapsLock) && IsAsciiLetter(c)) {
    // Bit 0x20 is the case of an ASCII letter: A (0x41) becomes a (0x61), and with Shift it is
    // turned back to A.
    const char16_t lower = c | 0x20;
    typed = (rec.modifiers & kVoModShift) ? static_cast<char16_t>(lower & ~0x20) : lower;
  }
  *out = typed;
  return true;
}

// Turns a key without a command into a character and hands it to inputKey. The answer true
// consumes the key; false lets keyDown pass it to the client or, during a composition, beep.
bool VoSessionController::inputEvent(VoKeyEventRec *rec, TextInputClient *client) {
  if (!_composition.clauses().focusClause()) {
    ZvLog(ZvLogWarning, kTag, "clause is NULL");
    return false;
  }
  const bool idle = focusMode() == kVoFocusIdle;
  if (VoIsControlKey(rec->key) || VoIsFunctionKey(rec->key)) {
    // The kana and eisu keys never produce text, so they are consumed even when idle.
    if (rec->key == kVoKeyKana || rec->key == kVoKeyEisu) return true;
    if (hasComposition()) return true;
    if (idle) setNeedsPrefetch(true);
    return false;
  }
  const _VoPrefRec *p = pref();
  if (!p) return false;
  VoInputModeRec &mode = inputMode();
  mode.kanaKeyboard = p->inputMethod;
  // Idle Control combinations are the client's shortcuts, except in kana input with
  // kanaInputAlphaNum at 1, where they type.
  if (idle && (rec->modifiers & kVoModControl) && !(p->inputMethod == kVoPrefKanaInput && p->kanaInputAlphaNum == 1))
    return false;
  // This may change the effective mode for the key at hand, so the mode is read after it.
  setupInternalInputMode(*rec);
  const uint8_t e = mode.effectiveMode;
  uint32_t options = 0;
  if (e != kVoInputModeHalfAlnum && e != kVoInputModeDirect) {
    options = kVoKeyTranslateNoOption;
    if (!mode.kanaKeyboard) options |= kVoKeyTranslateSubstitute;
  }
  if (p->inputCapslock != kVoPrefCapsLockNone && p->inputCapslock != kVoPrefCapsLockSwapKana)
    options |= kVoKeyTranslateNoCapsLock;
  uint16_t layoutChr = 0;
  // In these modes the character comes from the kana layout; layoutChr is still worked out for
  // direct input.
  const bool kanaModes = mode.kanaKeyboard && (e == 0 || e == 1 || e == 3);
  // The character the platform gave with the key is the typed letter; the key layout works
  // it out only for keys that came without one.
  bool translated = givenCharacter(*rec, options, &layoutChr) ||
                    VoKeyTranslate(VoGetCurrentKeyLayoutData(), rec, options, &_deadKeyState, &layoutChr);
  // Control with a letter types the control character, as the platform's layouts do.
  if (translated && (rec->modifiers & kVoModControl) &&
      !(p->inputMethod == kVoPrefKanaInput && p->kanaInputAlphaNum == 1) &&
      ((layoutChr >= u'@' && layoutChr <= u'_') || (layoutChr >= u'a' && layoutChr <= u'z')))
    layoutChr &= 0x1F;
  if (!translated) {
    ZvLog(ZvLogInfo, kTag, "keytranslate failed");
    if (!_supportsUnicode && !(idle && e == kVoInputModeDirect)) _deadKeyState = 0;
    // The kana modes go on without a layout character because they look up their own below.
    // Otherwise the key is consumed only during a composition.
    if (!kanaModes) return hasComposition();
  } else if (layoutChr < 0x20 || (layoutChr >= 0x7F && layoutChr <= 0x9F)) {
    // Control with m arrives here as 0x6D & 0x1F = 0x0D. It must not enter the reading, so it is
    // consumed during a composition and left to the client otherwise.
    ZvLog(ZvLogInfo, kTag, "control character : %02X (event->chr = %02X)", layoutChr, rec->chr);
    if (hasComposition()) return true;
    setNeedsPrefetch(true);
    return false;
  }
  uint16_t inputChr = layoutChr;
  if (kanaModes) {
    // The kana lookup gets a dead key state of its own, so it cannot disturb a pending
    // _deadKeyState.
    uint32_t dead = 0;
    uint16_t kana = 0;
    if (!VoKeyTranslate(VoGetKanaKeyLayoutData(), rec, options | kVoKeyTranslateNoCapsLock, &dead, &kana)) return true;
    inputChr = kana;
  } else if (!mode.kanaKeyboard) {
    // With this setting a shifted capital starts alphanumeric typing: the temporary mode is set
    // before inputKey, so this very letter is already taken in that mode. Modes 4, 5 and 6 are
    // left as they are.
    if (p->romajiShift == kVoPrefShiftAlphanumeric && e != 4 && e != 5 && e != 6 && layoutChr >= u'A' &&
        layoutChr <= u'Z' && (rec->modifiers & kVoModShift))
      setTemporaryInputMode(kVoInputModeHalfAlnum);
  }
  VoInputKey key{rec->keyboard, rec->modifiers, rec->key, 0, inputChr, layoutChr};
  bool r = inputKey(&key, &mode, rec, client);
  // idle was read before the key was entered. New text now follows the last fixed clauses, so they
  // can no longer be taken back.
  if (idle) _composition.forgetLastFixed();
  return r;
}

// Enters one character, either straight into the client or into the reading of the focus clause.
// Apart from direct input and missing parameters or clauses, the key counts as consumed.
bool VoSessionController::inputKey(const VoInputKey *key, VoInputModeRec *mode, const VoKeyEventRec *rec,
                                   TextInputClient *client) {
  const auto start = std::chrono::steady_clock::now();
  if (!key || !mode) {
    ZvLog(ZvLogWarning, kTag, "inputKey error : invalid parameter.");
    return false;
  }
  VoFocusMode f = focusMode();
  // While clause boundaries are being edited, characters are swallowed so that the clauses stay as
  // they are.
  if (f == kVoFocusClauseBoundary) {
    ZvLog(ZvLogInfo, kTag, "in kugiri");
    return true;
  }
  // Typing over converted text commits it first. The focus mode is then read again, so the new
  // character is judged as the first of a fresh composition.
  if (f == kVoFocusConverted || f == kVoFocusCandidates) {
    fixAll(client);
    f = focusMode();
  }
  const _VoPrefRec *p = pref();
  const uint16_t c = key->inputChr ? key->inputChr : key->layoutChr;
  const uint8_t e = mode->effectiveMode;
  bool kigouCheck = false;
  // Direct input is considered only for the first character, since inside a composition it would
  // land out of order. Keys of the numeric pad follow inputTenkey alone, whatever the symbol and
  // numeral settings say.
  if (f == kVoFocusIdle && e != kVoInputModeCode && p) {
    bool direct = false;
    if (e == kVoInputModeDirect) direct = true;
    else if (VoIsNumericPadKey(key->key) || (key->modifiers & kVoModNumericPad))
      direct = p->inputTenkey == kVoPrefWidthHalfDirect;
    else {
      if (p->inputKigou == kVoPrefWidthHalfDirect && VoIsHanEnglishSymbol(c)) direct = true;
      if (p->inputKigou == kVoPrefWidthHalfListed) kigouCheck = true;
      // Both half-width digits and their full-width forms, 0xFF10 to 0xFF19, count as numerals.
      if (p->inputNumeral == kVoPrefWidthHalfDirect && ((c >= u'0' && c <= u'9') || (c >= 0xFF10 && c <= 0xFF19)))
        direct = true;
    }
    if (direct) return directInputKey(*key, mode, rec, client);
  }
  VoClause *clause = _composition.clauses().focusClause();
  if (!clause) {
    ZvLog(ZvLogWarning, kTag, "inputKey error : no clause.");
    return false;
  }
  if (e != kVoInputModeCode) smartInline(client);
  // The result 0 means entered, 2 means full, and 4 means entered with a conversion to follow at
  // once.
  int r = clause->inputKey(p, *key, mode);
  // The reading is full: the key is refused audibly, the reading stays as shown.
  if (r == 2) beep();
  bool erased = false;
  if (r == 0 || r == 4) {
    autoRoman(client);
    clause = _composition.clauses().focusClause();
    // A listed symbol goes through the reading first, so the list is compared with the character
    // as the clause shows it. If it is the only character, it is sent to the client and taken out
    // of the clause again.
    if (kigouCheck && clause && clause->_text.size() == 1 && p->inputHalfDirectKigou &&
        p->inputHalfDirectKigou->contains(clause->_text[0])) {
      uint16_t ch = clause->_text[0];
      if (directInputCharacters(&ch, 1, rec && (rec->modifiers & kVoModShift), client)) {
        clause->erase();
        erased = true;
      }
    }
  }
  if (!erased) {
    if (r == 4) r = cmdCvtQel(kVoCmdConvertReading, client);
    if (r == 0) {
      updateActiveInputArea(client);
      _candidates.setPredictionLimit(VoSessionCandidates::kPredictionLimit);
    }
  }
  preprocessForRaw(client);
  double t = secondsSince(start);
  if (t >= 2.0) ZvLog(ZvLogWarning, kTag, "inputKey: costed %f seconds", t);
  return true;
}

// Commits what is pending, adjusts the character to the settings and inserts it without a
// composition.
bool VoSessionController::directInputKey(const VoInputKey &key, VoInputModeRec *mode, const VoKeyEventRec *rec,
                                         TextInputClient *client) {
  fixAll(client);
  const _VoPrefRec *p = pref();
  uint16_t c = key.layoutChr;
  if (VoKBGetLayoutType(key.keyboard) == kVoKeyboardJIS)
    c = VoHoseiJISKeyCharacter(p, c, key.key, key.modifiers);
  if (c == u' ') c = VoHoseiSpace(p, mode, c, key.key, key.modifiers, key.swapSpaceWidth == 1);
  else if (key.key != kVoKeyJISYen) c = VoAlphaHoseiCharacter(p, mode, c, key.key, key.modifiers);
  // If the adjusted character is the one the key types anyway, false lets the client insert it
  // itself. With Control the client would see a shortcut, so the text is inserted from here.
  if (rec && c == rec->chr && !(rec->modifiers & kVoModControl)) return false;
  return directInputCharacters(&c, 1, rec && (rec->modifiers & kVoModControl), client);
}

// Commits text past the clauses. Because the client's text changes, the context is marked for
// fetching and the last fixed clauses are forgotten.
bool VoSessionController::directInputCharacters(const uint16_t *units, size_t length, bool setMarked,
                                                TextInputClient *client) {
  if (!units || length == 0 || !client) return false;
  std::u16string text(reinterpret_cast<const char16_t *>(units), length);
  VoAttributedString s(text);
  bool glyph = false;
  for (size_t i = 0; i < length; ++i)
    if (VoIsGlyphCharacter(units, length, i)) glyph = true;
  if (glyph) {
    // Each glyph character becomes a run with its glyph information.
    ZvCFRef<CTFontRef> font = fontAtIndex(0, nullptr, nullptr, nullptr, client);
    std::u16string plain;
    std::vector<std::pair<size_t, uint16_t>> runs;
    for (size_t i = 0; i < length;) {
      if (VoIsGlyphCharacter(units, length, i)) {
        // The run position is counted in the new text, where a glyph character is a single space.
        // A, glyph, B is six units in the source and becomes three, with the glyph run at 1.
        runs.emplace_back(plain.size(), VoGlyphCharacterCID(units + i));
        plain += u' ';
        // A glyph character takes four UTF-16 units.
        i += 4;
      } else {
        plain += static_cast<char16_t>(units[i++]);
      }
    }
    s = VoAttributedString(plain);
    for (auto [at, cid] : runs) s.setGlyphInfo(at, 1, VoGlyphInfo{cid, kVoCollectionAdobeJapan1, u" "});
    if (font) s.setFont(0, plain.size(), font.get());
  }
  present(VoSessionCommit{s, IMKNotFoundRange, setMarked}, client);
  setNeedsPrefetch(true);
  _composition.forgetLastFixed();
  return true;
}

// Handles clicks. When idle the click stays the client's; during a composition a click on the
// marked text moves focus and caret, and one outside it commits.
bool VoSessionController::handleMouseEvent(const VoMouseEventRec &rec, TextInputClient *client) {
  closeShortCutMenu();
  const VoFocusMode f = focusMode();
  if (f == kVoFocusClauseBoundary) return true;
  if (f == kVoFocusIdle) {
    // The click may move the caret, so the context gathered for the old place is closed and marked
    // for fetching anew.
    if (rec.type == 5) {
      _composition.forgetLastFixed();
      dropStaleContext();
      if (_conversion.context() != 0 && !_conversion.needsPrefetch())
        engine().endConversion(_conversion.context(), kQELRPCLearnClearResults);
      _conversion.setNeedsPrefetch(true);
    }
    return false;
  }
  // During a composition, button releases, drags and right clicks are consumed without effect.
  if (rec.type != 5) return true;
  bool inMarked = false;
  uint32_t index = characterIndexForPosition(rec.location, false, &inMarked, client);
  if (client && index != 0xFFFFFFFF) {
    IMKRect rect;
    std::optional<IMKTextAttributes> a = client->attributesForCharacterIndex(index, &rect);
    // The client may answer the character after the click. If that character begins beyond the
    // click, the one before is meant: a click at x 95 with the character's origin at 100 lowers
    // the index by one.
    if (a && index > 0) {
      bool before;
      bool horizontal = a->orientation ? *a->orientation != 0 : rect.width == 1.0;
      if (horizontal) before = rect.origin.x > rec.location.x;
      else before = rec.location.y > rect.origin.y;
      if (before) --index;
    }
  }
  // Answering false after the commit lets the client place its caret where the click was.
  if (!inMarked) {
    fixAll(client);
    return false;
  }
  IMKRange marked = client ? client->markedRange() : IMKRange{};
  // The index is made relative to the marked text. Without a marked range, or with an index before
  // it, the index is taken as relative already.
  uint64_t offset = marked.location != kIMKNotFound && index >= marked.location ? index - marked.location : index;
  if (_composition.clauses().count() == 0) return true;
  uint32_t at = 0;
  uint64_t start = 0;
  // Finds the clause holding the offset. With clauses of 3 and 2 characters, offset 3 falls into
  // the second with start at 3; offset 5, the very end, still belongs to the last.
  for (uint32_t i = 1; i <= _composition.clauses().count(); ++i) {
    std::u16string d;
    _composition.clauses().displayText(i, 1, &d);
    if (offset < start + d.size() || (i == _composition.clauses().count() && offset == start + d.size())) {
      at = i;
      break;
    }
    start += d.size();
  }
  if (at == 0) return true;
  VoCommandCode cmd = 0;
  // A click on another clause just moves the focus. A double click on the focused clause converts
  // a reading or goes to the next candidate.
  if (at != _composition.clauses().focusIndex()) {
    switchFocus(at);
  } else if (rec.clickCount == 2) {
    cmd = _composition.clauses().focusClause()->_state == kVoClauseRaw ? kVoCmdConvertReading : kVoCmdNextCandidate;
  }
  VoClause *c = _composition.clauses().focusClause();
  if (c && c->_state == kVoClauseRaw) {
    // The click's display position back to a caret position.
    uint32_t want = static_cast<uint32_t>(offset - start), caret = 0;
    while (caret < c->_text.size() && c->actualDisplayTextPosition(caret) < want) ++caret;
    c->setCaret(caret);
  }
  _candidates.clear();
  updateActiveInputArea(client);
  if (cmd && processCmd(cmd, client) != kVoCmdResultDone) beep();
  return true;
}

// Handles insertText: only. Attributed text can carry a request to convert or commit, which is
// done here and consumed. Any other text first commits the composition and then answers false, so
// the client's own insertion comes after it.
bool VoSessionController::didCommandBySelector(const std::string &selector, const VoInsertObject &object,
                                               TextInputClient *client) {
  if (selector != "insertText:") return false;
  if (object.attributed && object.attr50on && object.has50im) {
    if (*object.attr50on == kVo50onConvert) {
      if (processCmd(kVoCmdConvertReading, targetClient()) == kVoCmdResultRefused) beep();
      return true;
    }
    if (*object.attr50on == kVo50onCommit) {
      commitComposition(targetClient());
      return true;
    }
    insertText(object);
    return true;
  }
  (void)client;
  commitComposition(targetClient());
  return false;
}
