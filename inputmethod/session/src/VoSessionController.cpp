// Lifecycle, client attributes and input modes.
#include "VoSessionController.h"

#include "VoCandStrings.h"
#include "VoSessionEngine.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"
#include "ZvCFUtil.h"
#include "ZvPlist.h"
#include "VoStringConvert.h"

#include <chrono>
#include <exception>

namespace {
const char *const kTag = "Zorivane2";
const char *const kPaletteServerId = "jp.pellavorni.Zorivane2.Tilehost";
const char *const kHandWritingId = "jp.pellavorni.Zorivane2.HandWriting";

// One record and two flags serve the whole process, so a mode or caps lock change made through one
// controller is seen by the others. Code outside this unnamed namespace reaches them through the
// accessors below.
VoInputModeRec gInputMode{};
bool gNeedsOverwriteKeyboardLayout = false;
bool gNeedsDisplayInputMode = false;

double controllerSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string utf8(const std::u16string &s) { return ZvPlistUTF8(s); }
}  // namespace

VoInputModeRec &VoSharedInputMode() { return gInputMode; }
bool &VoNeedsOverwriteKeyboardLayout() { return gNeedsOverwriteKeyboardLayout; }
bool &VoNeedsDisplayInputMode() { return gNeedsDisplayInputMode; }
void VoResetSharedInputMode() {
  gInputMode = VoInputModeRec{};
  gNeedsOverwriteKeyboardLayout = false;
  gNeedsDisplayInputMode = false;
}

VoSessionController::VoSessionController(IMHost *host, InputMethodDelegate *delegate, TextInputClient *client)
    : _host(host), _delegate(delegate), _engine(&VoSessionEngine::shared()), _client(client) {
  // Kept once at construction. clientIdentifier() prefers this copy and asks the live client only
  // when it is empty.
  if (client) _clientIdentifier = client->bundleIdentifier();
  // The smart-history supplements that the candidate lists append, from the "Candidate" table.
  VoCandSetStringTable({{"kSmartRireki_SuisokuCand", VoCandString("kSmartRireki_SuisokuCand")},
                        {"kSmartRireki_UserAdd", VoCandString("kSmartRireki_UserAdd")},
                        {"kSmartRireki_AutoAdd", VoCandString("kSmartRireki_AutoAdd")}});
  // The callback captures this, so the registration must not outlive the controller; the
  // destructor removes it.
  ZvNotificationCenter::defaultCenter().addObserver(this, kQELRPCInvalidationNotification, nullptr,
                                                    [this](const ZvNotification &) { QELRPCServerInvalidation(); });
}

// Teardown takes the window, the delegate and the menu off this controller before its own state
// goes. dropStaleContext() runs before the context is tested, as in context(), so the id handed to
// destroyContext() is one that passed that check. The observer is removed last.
VoSessionController::~VoSessionController() {
  if (candWindowIsVisible()) _candidates.closeWindow();
  if (_delegate) _delegate->invalidateController(this);
  deactivateShortCutMenu();
  _candidates.clearStack();
  _activeClient = nullptr;
  _reconvertTarget.reset();
  dropStaleContext();
  if (_conversion.context()) engine().destroyContext(_conversion.context());
  _conversion.dropContext();
  ZvNotificationCenter::defaultCenter().removeObserver(this);
}

// The order matters: _activeClient is set before updateSupports() and overwriteKeyboard(), which
// take no client and ask targetClient(), and _isPrivate is read before the learn mode that follows
// from it.
void VoSessionController::activateServer(TextInputClient *client) {
  const auto start = std::chrono::steady_clock::now();
  _isActive = true;
  _isPrivate = _host && _host->boolDefault("PrivateMode");
  _activeClient = client;
  _resignCodeMode = false;
  updateSupports();
  _conversion.setLearnMode(_isPrivate ? kVoLearnPrivate : kVoLearnAll);
  if (_delegate) _delegate->activateController(this);
  updateCapslockState(client);
  // Forced, because the shared flag may still be set from an earlier client, and an unforced call
  // would then return without giving this client its layout.
  overwriteKeyboard(true);
  if (_candidates.list()->count() > 0) showCandWindow(client);
  double t = controllerSecondsSince(start);
  if (t > 2.0) ZvLog(ZvLogWarning, kTag, "activate costed %f seconds : %s", t, clientIdentifier().c_str());
}

// The context goes only when nothing is being composed. In that case prefetch is marked as needed
// again, and context() creates a new context on the next request.
void VoSessionController::deactivateServer(TextInputClient *) {
  const auto start = std::chrono::steady_clock::now();
  _isActive = false;
  if (candWindowIsVisible()) _candidates.closeWindow();
  else _candidates.list()->clear();
  _candidates.setUnpredicted({});
  if (_delegate) _delegate->deactivateController(this);
  // A composition keeps its context, so that it survives the focus change.
  dropStaleContext();
  if (_conversion.context() != 0 && focusMode() == kVoFocusIdle) {
    engine().destroyContext(_conversion.context());
    _conversion.dropContext();
    _conversion.setNeedsPrefetch(true);
  }
  // Copied before _activeClient is cleared, since clientIdentifier() may have to ask the target
  // client, and the slow-call warning below still needs the name.
  std::string id = clientIdentifier();
  _activeClient = nullptr;
  double t = controllerSecondsSince(start);
  if (t > 2.0) ZvLog(ZvLogWarning, kTag, "deactivate costed %f seconds : %s", t, id.c_str());
}

void VoSessionController::becomeCurrentController() {
  activateShortCutMenu();
  std::string id = clientIdentifier();
  // Each helper is left out of its own activation only: the hand-writing client still gets the
  // plug-in activation, and the palette server still gets the hand-writing one.
  if (id != kPaletteServerId) plugInClientActivate();
  if (id != kHandWritingId) handWritingClientActivate();
}

void VoSessionController::resignCurrentController() {
  deactivateShortCutMenu();
  if (clientIdentifier() != kHandWritingId) handWritingClientDeactivate();
}

void VoSessionController::hidePalettes() {
  fixAll(targetClient());
  // With the flag cleared, the next unforced overwriteKeyboard() sends the layout again instead of
  // returning early.
  VoNeedsOverwriteKeyboardLayout() = false;
  VoNeedsDisplayInputMode() = false;
  plugInClientHidePalettes();
  handWritingClientHidePalettes();
}

// A failure while the items are set (the client asked for its selection, say) gives no menu.
std::vector<VoMenuItem> VoSessionController::menu() {
  if (!_delegate) return {};
  try {
    std::vector<VoMenuItem> items = _delegate->inputMenu();
    const VoFocusMode f = focusMode();
    bool selection = false;
    // The client is asked for its selection only when idle, the one mode in which the answer is
    // used below.
    if (f == kVoFocusIdle && targetClient()) {
      IMKRange r = targetClient()->selectedRange();
      // A location of kIMKNotFound counts as a selection, so a client that can't report one still
      // gets the items that need it.
      selection = r.length != 0 || r.location == kIMKNotFound;
    }
    const _VoPrefRec *p = pref();
    for (VoMenuItem &item : items) {
      const VoCommandCode t = item.tag;
      if (t == kVoCmdPrivateMode) item.ticked = _isPrivate;
      // The command code doubles as a bit set of the focus modes in which it is valid.
      // Clause-boundary editing matches none of these tests, so in that mode the items get no
      // action.
      bool on = ((t & kVoCmdValidIdle) && f == kVoFocusIdle) ||
                ((t & kVoCmdValidIdleSelection) && f == kVoFocusIdle && selection) ||
                ((t & kVoCmdValidRaw) && f == kVoFocusRaw) || ((t & kVoCmdValidConverted) && f == kVoFocusConverted) ||
                ((t & kVoCmdValidCandidates) && f == kVoFocusCandidates);
      if (t == kVoCmdShortcutMenu && (!p || p->shortCutMenuMode == kVoPrefShortCutMenuOff)) on = false;
      item.hasAction = on;
    }
    return items;
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "-menu caught an exception. :%s", e.what());
    return {};
  }
}

// Creates the engine context on first need and stores the server generation with it. The result
// can still be 0 when creation gives none, so callers that depend on it must test for that, as
// cmdCvtQel() does.
uint64_t VoSessionController::context() {
  dropStaleContext();
  if (_conversion.context() == 0) {
    _conversion.setContext(engine().createContext(), engine().serverGeneration());
  }
  return _conversion.context();
}

std::string VoSessionController::clientIdentifier() {
  if (!_clientIdentifier.empty()) return _clientIdentifier;
  TextInputClient *k = targetClient();
  return k ? k->bundleIdentifier() : std::string();
}

uint8_t VoSessionController::keyboardType(TextInputClient *client) {
  if (client) {
    // A type of 0 is treated as no answer and falls through to the host's keyboard, or to the
    // default when there is no host.
    uint32_t t = client->keyboardType();
    if (t != 0) return static_cast<uint8_t>(t);
  }
  return _host ? _host->systemKeyboardType() : kVoDefaultKeyboardType;
}

void VoSessionController::updateSupports() {
  // Cleared first, so that without a client nothing remains from the previous one.
  _supportsGlyph = _supportsUnicode = _notSupportSpaceKeyRecvt = false;
  TextInputClient *k = targetClient();
  if (!k) return;
  _supportsUnicode = k->supportsUnicode();
  // Glyph information is the client's own answer here: our hosts carry it as data.
  if (std::optional<bool> g = k->supportsProperty(kIMKGlyphInfoProperty)) {
    _supportsGlyph = *g;
  } else {
    // Reached only when the client gives no answer for the property. An explicit false is kept and
    // the attribute list is not consulted.
    for (const std::string &a : k->validAttributesForMarkedText())
      if (a == kIMKGlyphInfoAttributeName) _supportsGlyph = true;
  }
  const _VoPrefRec *p = pref();
  if (clientIdentifier() == "com.github.atom" && p && p->workaroundAtom) _notSupportSpaceKeyRecvt = true;
}

// The output pointers may each be null. They are written only after the client has returned
// attributes, so on an empty result from the early returns they keep the caller's values.
ZvCFRef<CTFontRef> VoSessionController::fontAtIndex(uint32_t index, IMKPoint *position, bool *vertical,
                                                    double *lineHeight, TextInputClient *client) {
  if (!client) client = targetClient();
  if (!client) return {};
  IMKRect rect;
  std::optional<IMKTextAttributes> a = client->attributesForCharacterIndex(index, &rect);
  if (!a) return {};
  // An orientation of 0 means vertical. Without one, the shape decides: a rectangle 16 wide and
  // exactly 1 high is taken as vertical, and its line height is then the width, 16.
  bool v = a->orientation ? *a->orientation == 0 : (rect.height == 1.0 && rect.width > 1.0);
  if (vertical) *vertical = v;
  if (lineHeight) *lineHeight = v ? rect.width : rect.height;
  if (position) {
    *position = rect.origin;
    // For vertical text the point moves by the rectangle's height: an origin y of 100 with height
    // 1 gives 101.
    if (v) position->y += rect.height;
  }
  return a->font;
}

uint32_t VoSessionController::characterIndexForPosition(IMKPoint point, bool tracking, bool *inMarkedRange,
                                                        TextInputClient *client) {
  if (!client) client = targetClient();
  if (!client) return 0xFFFFFFFF;
  uint64_t i = client->characterIndexForPoint(point, tracking ? 1 : 2, inMarkedRange);
  // Clamped rather than cut, since a plain cast would turn 0x100000005 into the believable index
  // 5. The clamped value is also what the missing-client case returns.
  return i > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<uint32_t>(i);
}

// Input modes.

void VoSessionController::setValueForTag(const std::string &value, uint32_t tag, TextInputClient *client) {
  if (tag == 0x696D696D) {
    // 255 is the answer for a name with no matching mode; it must not reach the shared record.
    uint8_t m = TSMInputModeToVoInputMode(value);
    if (m == 255) ZvLog(ZvLogWarning, kTag, "invalid input mode : %s", value.c_str());
    else systemChangedInputMode(m, client);
  } else {
    // The tag is printed as four characters, highest byte first.
    ZvLog(ZvLogWarning, kTag, "unknown tag:%c%c%c%c (value = %s) in [%s setValue:forTag:client:]",
          static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
          static_cast<char>(tag), value.c_str(), "VoSessionController");
  }
}

void VoSessionController::systemChangedInputMode(uint8_t m, TextInputClient *client) {
  VoInputModeRec &rec = inputMode();
  const _VoPrefRec *p = pref();
  // Must come before the test of capsLockSwitched, because a change of the caps lock state clears
  // that flag.
  updateCapslockState(client);
  // While caps lock holds the mode, a different mode from the system is not stored; the client is
  // told to select the held one again.
  if (rec.capsLockSwitched) {
    if (m != rec.systemMode) {
      if (TextInputClient *k = client ? client : targetClient()) k->selectInputMode(VoInputModeToTSMInputMode(rec.systemMode));
      VoNeedsOverwriteKeyboardLayout() = false;
    }
  } else {
    if (m != rec.systemMode) {
      VoNeedsOverwriteKeyboardLayout() = false;
      VoNeedsDisplayInputMode() = false;
    }
    // Entering or leaving code mode ends the current composition through fixAll(). _resignCodeMode
    // is lowered for that call only and then put back.
    if ((m == kVoInputModeCode) != (rec.systemMode == kVoInputModeCode)) {
      bool saved = _resignCodeMode;
      _resignCodeMode = false;
      fixAll(client);
      _resignCodeMode = saved;
    }
    // A mode chosen through the system overrides a temporary one, so all three fields take it.
    rec.systemMode = rec.temporaryMode = rec.effectiveMode = m;
    if (p && p->inputCapslockMode == kVoPrefCapsLockBySystem && p->inputCapslockOption == 1) {
      int target = -1;
      // The preference stores the mode plus one: a value of 3 with caps lock on asks for mode 2.
      if (rec.capsLockOn && p->inputCapslock >= kVoPrefCapsLockFirstMode && p->inputCapslock <= kVoPrefCapsLockLastMode)
        target = p->inputCapslock - 1;
      else if (!rec.capsLockOn && p->inputCapslock == kVoPrefCapsLockDirectWhenOff) target = kVoInputModeDirect;
      // Once the system has arrived at the mode caps lock asks for, the flag makes later calls
      // defend it. Until then the mode is requested from the client.
      if (target == m) rec.capsLockSwitched = 1;
      else if (target >= 0) setSystemInputMode(static_cast<uint8_t>(target), client);
    } else {
      setupCurrentInputMode(false);
    }
  }
  overwriteKeyboard(true);
  // The flag is raised when the delegate reports a display, which stops repeats until a mode
  // change clears it.
  if (!VoNeedsDisplayInputMode() && _delegate &&
      _delegate->displayInputMode(rec.systemMode, handWritingPaletteIsVisible(), p))
    VoNeedsDisplayInputMode() = true;
  if (_delegate) {
    _delegate->updateModes(p);
    _delegate->updateMenu(p);
  }
}

// True means only that the client was asked. The shared record is not written here;
// systemChangedInputMode() does that when the change is reported.
bool VoSessionController::setSystemInputMode(uint8_t mode, TextInputClient *client) {
  if (mode > kVoInputModeCode) return false;
  std::string name = VoInputModeToTSMInputMode(mode);
  if (_host && !_host->isInputModeEnabled(name)) return false;
  TextInputClient *k = client ? client : targetClient();
  if (!k) return false;
  k->selectInputMode(name);
  return true;
}

void VoSessionController::setTemporaryInputMode(uint8_t mode) {
  VoInputModeRec &rec = inputMode();
  // With an unchanged temporary mode nothing is written, so an effective mode that
  // setupInternalInputMode() altered stays as it is.
  if (mode != rec.temporaryMode) rec.temporaryMode = rec.effectiveMode = mode;
}

void VoSessionController::setupCurrentInputMode(bool useTemporary) {
  VoInputModeRec &rec = inputMode();
  // A temporary mode counts only while it differs from the system mode; otherwise the effective
  // mode is worked out again from the system mode and caps lock.
  if (useTemporary && rec.temporaryMode != rec.systemMode) {
    rec.effectiveMode = rec.temporaryMode;
    return;
  }
  uint8_t s = rec.systemMode;
  const _VoPrefRec *p = pref();
  if (p) {
    const uint8_t c = p->inputCapslock;
    // This setting makes caps lock swap hiragana and katakana. Half-width katakana also goes to
    // hiragana, and other modes are left alone.
    if (c == 8) {
      if (rec.capsLockOn) {
        if (s == kVoInputModeHiragana) s = kVoInputModeKatakana;
        else if (s == kVoInputModeKatakana || s == kVoInputModeHalfKatakana) s = kVoInputModeHiragana;
      }
    } else if (c >= 1 && c <= 6) {
      // Applied here only when the session handles caps lock. Under system handling,
      // setupInputMode() has the client select the mode instead.
      if (p->inputCapslockMode == kVoPrefCapsLockBySession && rec.capsLockOn) s = c - 1;
    } else if (c == 7) {
      if (p->inputCapslockMode == kVoPrefCapsLockBySession && !rec.capsLockOn) s = kVoInputModeDirect;
    }
  }
  rec.temporaryMode = rec.effectiveMode = s;
}

void VoSessionController::setupInternalInputMode(const VoKeyEventRec &ev) {
  VoInputModeRec &rec = inputMode();
  const _VoPrefRec *p = pref();
  if (!p) return;
  // A reference into the shared record: the assignments below change the effective mode but not
  // the temporary one, so setupCurrentInputMode() can undo them.
  uint8_t &e = rec.effectiveMode;
  if (p->inputMethod == kVoPrefKanaInput) {
    if ((ev.modifiers & kVoModControl) && p->kanaInputAlphaNum == 1) {
      if (e == 0 || e == 1) e = 2;
      else if (e == 3) e = 4;
    }
  } else if (p->inputMethod == kVoPrefRomajiInput && (ev.modifiers & kVoModShift)) {
    switch (p->romajiShift) {
      case 1:
        // The else matters: mode 0 becomes 1 and must not be turned straight back to 0.
        if (e == 0) e = 1;
        else if (e == 1 || e == 3) e = 0;
        break;
      case 2:
        if (e == 0 || e == 1 || e == 3) e = 2;
        break;
      case 3:
        if (e == 0 || e == 1 || e == 3) e = 4;
        break;
      case 5:
        // Unlike the other cases this sets the temporary mode as well, so it lasts beyond the
        // present key.
        if (e != 4 && e != 5 && e != 6) setTemporaryInputMode(4);
        break;
      default:
        break;
    }
  }
}

// Returns whether the state changed. A change also ends the hold that caps lock had on the mode;
// without a host, caps lock reads as off.
bool VoSessionController::updateCapslockState(TextInputClient *) {
  VoInputModeRec &rec = inputMode();
  uint8_t on = _host && _host->capsLockIsOn() ? 1 : 0;
  if (on == rec.capsLockOn) return false;
  rec.capsLockOn = on;
  rec.capsLockSwitched = 0;
  return true;
}

void VoSessionController::setupInputMode(TextInputClient *client) {
  VoInputModeRec &rec = inputMode();
  const _VoPrefRec *p = pref();
  if (!p) return;
  uint8_t s = rec.systemMode;
  const uint8_t c = p->inputCapslock;
  const bool systemPath = c != 0 && c != 8 && p->inputCapslockMode == kVoPrefCapsLockBySystem;
  int target = -1;
  bool restore = false;
  if (c != 0 && c != 8) {
    // Each setting has one caps lock state that picks a mode and one that restores. Values 1 to 6
    // pick when it is on; 7 picks direct input when it is off.
    if (rec.capsLockOn) {
      if (c >= 1 && c <= 6) target = c - 1;
      else if (c == 7) restore = true;
    } else {
      if (c == 7) target = kVoInputModeDirect;
      else restore = true;
    }
  }
  // While the mode is caps lock's own, the one to return to is the saved one. Taking systemMode
  // here would save caps lock's mode over it.
  if (rec.capsLockSwitched) {
    rec.capsLockSwitched = 0;
    s = rec.savedMode;
  }
  if (systemPath) {
    if (target >= 0) {
      // With setting 3 and system mode 0, caps lock on saves 0 and requests mode 2; caps lock off
      // then takes the restore branch and requests 0.
      rec.savedMode = s;
      setSystemInputMode(static_cast<uint8_t>(target), client);
    } else if (restore) {
      setSystemInputMode(rec.savedMode, client);
    } else {
      setupCurrentInputMode(false);
    }
    return;
  }
  // If caps lock picks a mode while code input is active, the composition is ended first, as in
  // systemChangedInputMode().
  if (target >= 0 && rec.systemMode == kVoInputModeCode) {
    bool saved = _resignCodeMode;
    _resignCodeMode = false;
    fixAll(client);
    _resignCodeMode = saved;
  }
  setupCurrentInputMode(false);
  if (_delegate) _delegate->updateMenu(p);
  if (p->inputOptionKey == 1) setSystemInputMode(rec.systemMode, client);
}

void VoSessionController::overwriteKeyboard(bool force) {
  if (!force && VoNeedsOverwriteKeyboardLayout()) return;
  // Set even if no client is found below; activateServer() forces the call, so a client that
  // arrives later still gets its layout.
  VoNeedsOverwriteKeyboardLayout() = true;
  TextInputClient *k = targetClient();
  if (!k) return;
  const _VoPrefRec *p = pref();
  // Used when there is no preference or its text is empty.
  std::string layout = "com.apple.keylayout.US";
  if (p && p->inputKeyboardLayout) {
    std::u16string u;
    VoStringGetVoText(p->inputKeyboardLayout.get(), &u);
    if (!u.empty()) layout = utf8(u);
  }
  k->overrideKeyboardWithKeyboardNamed(layout);
}

void VoSessionController::togglePrivateMode(TextInputClient *client) {
  _isPrivate = !_isPrivate;
  _conversion.setLearnMode(_isPrivate ? kVoLearnPrivate : kVoLearnAll);
  // The screen of character 0 (one screen here: the main one).
  IMKRect rect;
  TextInputClient *k = client ? client : targetClient();
  // The rectangle matters only without a host, and is zeroed if the client has no attributes to
  // give.
  if (k && !k->attributesForCharacterIndex(0, &rect)) rect = IMKRect{};
  if (_delegate) _delegate->displayPrivateMode(_isPrivate, pref(), _host ? _host->mainScreenFrame() : rect);
  // Stored so that the next activateServer(), which reads this default, keeps the choice.
  if (_host) _host->setBoolDefault("PrivateMode", _isPrivate);
}
