// The session controller: one per client connection. It turns key and mouse events into
// reading characters and commands, runs every command through processCmd, drives the
// conversion on the engine server, and answers in one output record (VoSessionOutput) that
// its front end shows: it never writes to a client itself.
//
// Its state is held by its parts: the composition (VoSessionComposition), the conversion
// driver's state (VoSessionConversionState) and the candidate control (VoSessionCandidates).
//
// Command handlers answer command results (VoCommandResult). Operations that belong to the
// candidate windows, reconversion, prediction, palettes, tools and the shortcut menu are
// virtual with neutral defaults until those are built.
//
// Main thread only. The input-mode record and its two flags are process-wide.
#ifndef VO_SESSION_CONTROLLER_H
#define VO_SESSION_CONTROLLER_H

#include "IMK/IMKClient.h"
#include "QELRPC.h"
#include "VoCandList.h"
#include "VoClauseArray.h"
#include "VoCommand.h"
#include "VoInputMethodDelegate.h"
#include "VoKeyAssign.h"
#include "VoKeys.h"
#include "VoPref.h"
#include "VoSessionCandWindow.h"
#include "VoSessionCandidates.h"
#include "VoSessionComposition.h"
#include "VoSessionCommandTable.h"
#include "VoSessionConversionState.h"
#include "VoSessionOutput.h"
#include "VoSessionShortCutMenu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A mouse event as the session sees it.
struct VoMouseEventRec {
  double when = 0;
  uint8_t type = 0;  // 5 left down, 6 left up, 7 left dragged, 8 right down, 9 right up, 10 right dragged
  uint8_t clickCount = 0;
  uint8_t flags = 0;
  uint8_t reserved = 0;
  IMKPoint location;  // y measured downward from the top of the main screen
};

// The object of an insertText: command: text, and for an attributed string its "50on"
// value and whether it carries "50im" on its first character.
struct VoInsertObject {
  std::u16string text;
  bool attributed = false;
  std::optional<uint32_t> attr50on;
  bool has50im = false;
};

inline constexpr uint32_t kVo50onConvert = 0x35636376;
inline constexpr uint32_t kVo50onCommit = 0x35636678;

// The process-wide input-mode record and its flags.
VoInputModeRec &VoSharedInputMode();
bool &VoNeedsOverwriteKeyboardLayout();
bool &VoNeedsDisplayInputMode();
// Back to the state at process start (tests).
void VoResetSharedInputMode();

class VoSessionEngine;

class VoSessionController : public VoSessionCandTarget {
 public:
  VoSessionController(IMHost *host, InputMethodDelegate *delegate, TextInputClient *client);
  virtual ~VoSessionController();
  VoSessionController(const VoSessionController &) = delete;
  VoSessionController &operator=(const VoSessionController &) = delete;

  // Lifecycle and client attributes.
  void activateServer(TextInputClient *client);
  void deactivateServer(TextInputClient *client);
  void becomeCurrentController();
  void resignCurrentController();
  void hidePalettes();
  // The delegate's input menu, each item's action set by the state; none (logged) when
  // setting them fails.
  std::vector<VoMenuItem> menu();
  uint32_t recognizedEvents(TextInputClient *) const { return 0x1402; }
  uint64_t context();
  // The engine server this controller asks.
  VoSessionEngine &engine() const { return *_engine; }
  InputMethodDelegate *inputMethodDelegate() const { return _delegate; }
  TextInputClient *targetClient() const { return _activeClient ? _activeClient : _client; }
  std::string clientIdentifier();
  // Names the client program (its bundle identifier) in place of what the client says.
  void setClientIdentifier(std::string identifier) { _clientIdentifier = std::move(identifier); }
  uint8_t keyboardType(TextInputClient *client);
  uint32_t deadKeyState(TextInputClient *) const { return _deadKeyState; }
  void updateSupports();
  bool supportsUnicode() const { return _supportsUnicode; }
  bool supportsGlyph() const { return _supportsGlyph; }
  bool notSupportSpaceKeyRecvt() const { return _notSupportSpaceKeyRecvt; }
  ZvCFRef<CTFontRef> fontAtIndex(uint32_t index, IMKPoint *position, bool *vertical, double *lineHeight,
                                 TextInputClient *client);
  uint32_t characterIndexForPosition(IMKPoint point, bool tracking, bool *inMarkedRange, TextInputClient *client);
  const _VoPrefRec *pref() const { return VoGetPref(); }
  bool isFullscreen() const { return false; }
  bool isActive() const { return _isActive; }
  bool isPrivate() const { return _isPrivate; }

  // Input modes.
  static VoInputModeRec &inputMode() { return VoSharedInputMode(); }
  void setValueForTag(const std::string &value, uint32_t tag, TextInputClient *client);
  void systemChangedInputMode(uint8_t mode, TextInputClient *client);
  bool setSystemInputMode(uint8_t mode, TextInputClient *client);
  void setTemporaryInputMode(uint8_t mode);
  void restoreTemporaryInputMode() { setupCurrentInputMode(false); }
  void setupCurrentInputMode(bool useTemporary);
  void setupInternalInputMode(const VoKeyEventRec &rec);
  bool updateCapslockState(TextInputClient *client);
  void setupInputMode(TextInputClient *client);
  void overwriteKeyboard(bool force);
  static void setNeedsOverwriteKeyboard() { VoNeedsOverwriteKeyboardLayout() = false; }
  void togglePrivateMode(TextInputClient *client);

  // Events.
  bool handleEvent(const IMKEvent *event, TextInputClient *client);
  bool didCommandBySelector(const std::string &selector, const VoInsertObject &object, TextInputClient *client);
  bool convertEventToKeyEvent(const IMKEvent &event, VoKeyEventRec *rec, TextInputClient *client);
  bool handleKeyEvent(VoKeyEventRec *rec, TextInputClient *client);
  bool convertEventToMouseEvent(const IMKEvent &event, VoMouseEventRec *rec, TextInputClient *client);
  bool handleMouseEvent(const VoMouseEventRec &rec, TextInputClient *client);
  bool keyDown(VoKeyEventRec *rec, TextInputClient *client);
  void flagsChanged(const VoKeyEventRec &rec, TextInputClient *client);
  bool doubleStroke(const VoKeyEventRec &rec, TextInputClient *client);
  void notHandledKeyEvent(const VoKeyEventRec &rec, TextInputClient *client);
  int cmdKeyEvent(VoKeyEventRec *rec, TextInputClient *client);
  VoCommandCode findCmd(const VoKeyAssign *table, const VoKeyEventRec &rec, VoFocusMode focus, int *direction,
                        TextInputClient *client);
  bool isVertical(int *direction, TextInputClient *client);
  bool inputEvent(VoKeyEventRec *rec, TextInputClient *client);
  // The letter a key typed as the platform gave it with the event (Caps Lock left out when
  // the options say so); false when it gave none the key layout should not work out.
  bool givenCharacter(const VoKeyEventRec &rec, uint32_t options, uint16_t *out) const;
  bool inputKey(const VoInputKey *key, VoInputModeRec *mode, const VoKeyEventRec *rec, TextInputClient *client);
  bool directInputKey(const VoInputKey &key, VoInputModeRec *mode, const VoKeyEventRec *rec, TextInputClient *client);
  bool directInputCharacters(const uint16_t *units, size_t length, bool setMarkedText, TextInputClient *client);

  // Dispatch. processCmd runs a command once more on a new engine server when the server went
  // away and that made the command fail.
  VoFocusMode focusMode();
  int processCmd(VoCommandCode code, TextInputClient *client);
  int processSmartRirekiCmd(VoCommandCode code, TextInputClient *client);
  // Handlers of table rows that take no code: done without effect, private mode on or off,
  // cancel the last commit.
  int cmdSwallow(VoCommandCode code, TextInputClient *client);
  int cmdPrivateMode(VoCommandCode code, TextInputClient *client);
  int cmdCancelLastFix(VoCommandCode code, TextInputClient *client);

  // Output. The front end shows each piece as it is made (the default writes to the client
  // given with the request); takeOutput answers the request's whole record and starts anew.
  void setFrontEnd(VoSessionFrontEnd *frontEnd) { _frontEnd = frontEnd ? frontEnd : &_clientFrontEnd; }
  VoSessionOutput takeOutput();
  // The preedit of the composition as it stands (no commit, no engine call).
  VoSessionPreedit update(IMKRange replacement, CTFontRef glyphFont = nullptr) const;
  // Commits the fixed clauses at the front (their character types learnt), ends the conversion
  // when they were all, else takes them off the engine's context and forgets the predictions;
  // false when all were fixed and nothing was committed (no preedit follows).
  bool commitFixedClauses(TextInputClient *client, ZvCFRef<CTFontRef> *glyphFont);
  // Commits the fixed clauses and shows the rest as the preedit.
  void showComposition(IMKRange replacement, TextInputClient *client);
  void updateActiveInputArea(TextInputClient *client) { showComposition(IMKNotFoundRange, client); }
  void adjustComposition(VoAttributedString *text) const;
  void fixAll(TextInputClient *client) { cmdFixAll(kVoCmdCommitAll, client); }
  void commitComposition(TextInputClient *client) { fixAll(client); }
  void endConversion(uint16_t flags);
  // A learning request's answer: a save that failed (a full disk) is told to the user.
  void learningAnswered(QELRPCStatus status);
  VoClause *switchFocus(uint32_t index);
  int correctConversion(uint32_t length, uint32_t count, TextInputClient *client);
  void insertText(const VoInsertObject &object);

  // Conversion commands.
  int cmdCvtQel(VoCommandCode code, TextInputClient *client);
  int cmdCvtCode(VoCommandCode code, TextInputClient *client);
  int cmdCvtCharType(VoCommandCode code, TextInputClient *client);
  int cmdCvtRaw(VoCommandCode code, TextInputClient *client);
  int cmdCvtNothing(VoCommandCode code, TextInputClient *client);
  int cmdCvtRevert(VoCommandCode code, TextInputClient *client);
  int cmdCvtResize(VoCommandCode code, TextInputClient *client);
  int cmdKugiri(VoCommandCode code, TextInputClient *client);

  // Raw editing, caret and input commands.
  int cmdInputMode(VoCommandCode code, TextInputClient *client);
  int cmdRawClear(VoCommandCode code, TextInputClient *client);
  int cmdRawBackspace(VoCommandCode code, TextInputClient *client);
  int cmdCaretMove(VoCommandCode code, TextInputClient *client);
  int cmdCursMove(VoCommandCode code, TextInputClient *client);
  int cmdCvtBackspace(VoCommandCode code, TextInputClient *client);
  int cmdDeleteAll(VoCommandCode code, TextInputClient *client);
  int cmdInput(VoCommandCode code, TextInputClient *client);
  int cmdNeglect(VoCommandCode code, TextInputClient *client);

  // Fixing, brackets, character-type learning.
  int cmdFixAll(VoCommandCode code, TextInputClient *client);
  int cmdFixPart(VoCommandCode code, TextInputClient *client);
  void learnChr(const VoClause &clause);

  // In idle: marks that the text around the caret must be sent again.
  void setNeedsPrefetch(bool needs);


  // Candidate lists and the candidate window.
  VoCandList *createCandList(VoCandList *list, const char *dicPath, uint16_t sortType, uint16_t clause,
                             uint16_t cand);
  bool createCandList(const char *dicPath, uint16_t sortType, uint16_t clause, uint16_t cand) {
    return createCandList(_candidates.list(), dicPath, sortType, clause, cand) && _candidates.list()->count() > 0;
  }
  int codesForClause(uint32_t clause, uint16_t *cands, size_t length, QELRPCCandInf *infs, size_t infLength,
                     uint16_t *count);
  virtual bool candWindowIsVisible();
  bool smartRirekiWindowIsVisible() {
    return candWindowIsVisible() && _candidates.windowType(pref()) == kVoCandWindowSmartRireki;
  }
  void showCandWindow(TextInputClient *client);
  bool resetCandWindow(TextInputClient *client);
  // The smart-history window's key hints (fix key as candidate 1's supplement in raw input).
  std::u16string smartRirekiLabel(TextInputClient *client);
  bool updateCandWindow(TextInputClient *client);
  int performSelectedCandCmd(TextInputClient *client);
  bool setupTkwInfo();
  VoSessionCandWindow *candWindow() const { return _candidates.window(); }
  // The window's callbacks.
  bool candWindowControllerSelectIndex(VoSessionCandWindow *window, VoCandList *list, uint16_t index) override;
  void candWindowControllerIsDoubleClicked(VoSessionCandWindow *window) override;
  int candWindowPerformCmd(uint32_t code) override { return performCmd(code); }
  int candWindowConvertRadical(uint16_t radical, int16_t keep, const std::u16string &original) override;
  int candWindowAddCandListFrom(const std::string &parameterisedPath) override;
  bool candWindowShortCutMenuIsVisible() override { return shortCutMenuIsVisible(); }
  // The additional-search entry and the dictionary choice.
  virtual int cmdSearchAdditionalCand(VoCommandCode code, TextInputClient *client);
  // Appends an entry per unmounted dictionary of a folder, or for the file itself.
  void addDictionariesAtPath(const std::string &path, VoCandList *list, const std::u16string &suffix);
  // Candidates from one additional dictionary (parameterised path); 1 or 3.
  virtual int addCandListFrom(const std::string &path, TextInputClient *client);

  // Choosing among candidates.
  int selectCand(uint16_t index, bool updateWindow, TextInputClient *client);
  virtual int cmdSelectCand(VoCommandCode code, TextInputClient *client);
  int cmdCandFix(VoCommandCode code, TextInputClient *client);
  virtual int cmdCandFixSel(VoCommandCode code, TextInputClient *client);
  int cmdCandFixFront(VoCommandCode code, TextInputClient *client);
  int cmdCandCancel(VoCommandCode code, TextInputClient *client);
  int cmdSortCand(VoCommandCode code, TextInputClient *client);
  int cmdCandDelete(VoCommandCode code, TextInputClient *client);
  int cmdCandInfo(VoCommandCode code, TextInputClient *client);
  int cmdCandNav(VoCommandCode code, TextInputClient *client);
  int rollbackCandList(TextInputClient *client);
  bool setupDictionarySearch(uint16_t index);
  // Smart history (prediction); with neutral defaults until built.
  // Takes a prediction into the clause: 1 done, 3 not.
  virtual int smartRireki(uint16_t index, uint16_t maxCount, TextInputClient *client);

  // Clause merging and splitting, auto-roman.
  virtual void mergeClause(uint32_t index, uint32_t count);
  virtual void splitClause(uint32_t index, uint32_t position);
  virtual void autoRoman(TextInputClient *client);
  // Reconversion and undo of a fix.
  virtual int reconvert(int mode, TextInputClient *client);
  // The word around the caret (reconvert mode 3 without a selection).
  int reconvertWordAtCaret(IMKRange selection, uint8_t keyboardType, TextInputClient *client);
  int reconvertExtra(const std::u16string &source, uint16_t engineMode, uint8_t keyboardType, uint16_t *yomi,
                     uint16_t *hyoki, QELClsInf *clsinf, uint16_t *count);
  virtual int codeReconvert(TextInputClient *client);
  virtual int revert(int mode, TextInputClient *client);
  virtual void cancelReconvert(TextInputClient *client);
  void cancelReconvertNoRestoreTarget();
  virtual int cancelLastFix(TextInputClient *client);
  virtual int replaceLastFixWithEnglish(TextInputClient *client);
  // Special conversions.
  virtual int cmdCvtHistory(VoCommandCode code, TextInputClient *client);
  virtual int cmdCvtAlternate(VoCommandCode code, TextInputClient *client);
  virtual int cmdCvtAddress(VoCommandCode code, TextInputClient *client);
  virtual int cmdCvtRuigigo(VoCommandCode code, TextInputClient *client);
  virtual int cmdCvtRadical(VoCommandCode code, TextInputClient *client);
  // step 1 next character, -1 previous, 0 the same.
  int convertAlternate(int16_t step, TextInputClient *client);
  // radical 0: the parts of the original; keep: keep the shown list's choices.
  int convertRadical(uint16_t radical, int16_t keep, const std::u16string &original, TextInputClient *client);
  // A radical item of the shortcut menu: a radical name or a decimal code.
  void performRadicalChoice(const std::u16string &choice, TextInputClient *client);
  // Smart history, pre-conversion, prediction, history learning.
  virtual int cmdReconvert(VoCommandCode code, TextInputClient *client);
  virtual int cmdSmartRireki(VoCommandCode code, TextInputClient *client);
  virtual void smartInline(TextInputClient *client);
  virtual bool preprocessForRaw(TextInputClient *client);
  virtual void learnRireki();
  // Tools, palettes, handwriting, shortcut menu, server loss.
  virtual int cmdTool(VoCommandCode code, TextInputClient *client);
  virtual int cmdPlugIns(VoCommandCode code, TextInputClient *client);
  virtual int cmdShortCutMenu(VoCommandCode code, TextInputClient *client);
  virtual int cmdHandWriting(VoCommandCode code, TextInputClient *client);
  // The word register: delivers the focused clause or the selection, starting it when needed.
  int launchLemmary(TextInputClient *client);
  bool isHandWriting() { return handWritingPaletteIsVisible(); }
  int64_t handWritingWindowLevel();
  virtual bool handleShortCutMenuKeyEvent(const VoKeyEventRec &event, TextInputClient *client);
  virtual void closeShortCutMenu();
  virtual void activateShortCutMenu() { closeShortCutMenu(); }
  virtual void deactivateShortCutMenu() { closeShortCutMenu(); }
  // The engine server's port became invalid: a context of a server that is gone is dropped,
  // the composition stays (the next command puts it on a new server).
  virtual void QELRPCServerInvalidation();
  // Starts a server when none answers and puts the composition on a new context when its
  // server went away; false when that cannot be done now (the composition stays as shown).
  bool recoverEngine();
  virtual bool handWritingPaletteIsVisible();
  virtual bool handWritingHandleKeyEvent(const IMKEvent &event);
  virtual void plugInClientActivate();
  virtual void plugInClientHidePalettes();
  virtual void handWritingClientActivate();
  virtual void handWritingClientDeactivate();
  virtual void handWritingClientHidePalettes();
  // The session interface of the remote programs: a command's result (a beep unless it is
  // 1), and text inserted at the client's insertion point (1, or 0 without a client).
  int performCmd(uint32_t code);
  int inputText(const VoAttributedString &text, bool attributed);

  // Command enabling, menu actions and the shortcut menu.
  bool cmdIsEnabled(uint32_t code, TextInputClient *client);
  std::u16string keyEquivalentForCmd(uint32_t, TextInputClient *) { return {}; }
  void performMenuAction(const VoMenuItem *item, TextInputClient *client);
  void performShortCut(const VoSessionMenuItem *item, TextInputClient *client);
  void performAdditionalSearch(const VoSessionMenuItem *item, TextInputClient *client);
  VoSessionMenu shortCutMenu();
  void shortCutMenuForIdle(VoSessionMenu *menu);
  void shortCutMenuForRaw(VoSessionMenu *menu);
  void shortCutMenuForCvt(VoSessionMenu *menu);
  void addDictionariesAtPath(const std::string &path, std::vector<VoSessionMenuItem> *menu,
                             const std::u16string &suffix, bool separator);
  bool shortCutMenuIsVisible();
  int openShortCutMenu(TextInputClient *client);
  // inheritedAction: the action of the nearest menu above the item.
  bool validateShortCutMenuItem(VoSessionMenuItem *item, const std::string &inheritedAction);
  void setKeyEquivalentToShortCutMenuItem(VoSessionMenuItem *item, TextInputClient *client);
  // The palettes the palette server offers (numbers 1 to 9) and their names; none without
  // the companion services (VoSessionServices).
  virtual bool paletteIsAvailable(int number);
  virtual std::u16string paletteName(int number);

  // The composition: its clauses and the record of what was committed.
  VoSessionComposition &composition() { return _composition; }
  const VoSessionComposition &composition() const { return _composition; }

  // The candidate control: the shown list, its stack and window, the smart history's state.
  VoSessionCandidates &candidates() { return _candidates; }
  const VoSessionCandidates &candidates() const { return _candidates; }

  // The conversion driver's state (tests set a stage through it).
  VoSessionConversionState &conversionState() { return _conversion; }
  const VoSessionConversionState &conversionState() const { return _conversion; }

  // The text a reconversion works on, while one is under way.
  const std::optional<VoAttributedString> &reconvertTarget() const { return _reconvertTarget; }
  // The character string of an Adobe-Japan1 CID, from a font that holds it; empty when
  // none does. Reconversion uses it for glyph characters the engine cannot keep.
  void setGlyphStringForCID(std::function<std::u16string(uint16_t cid)> lookup) {
    _glyphStringForCID = std::move(lookup);
  }

 protected:
  IMHost *host() const { return _host; }

 private:
  // Shared by the conversions: the reading of clauses by the trailing-n rule.
  std::u16string readingOf(uint32_t index, uint32_t count) const;
  // Puts clauses the engine lost back as unconverted text from index on.
  void restoreEngineClauses(uint32_t index, uint32_t count);
  void beep() { if (_host) _host->beep(); }
  // Hands a piece of output to the front end and adds it to the request's record.
  void present(VoSessionOutput piece, TextInputClient *client);
  void present(VoSessionCommit commit, TextInputClient *client);
  ZvCFRef<CTFontRef> reconvertFont() const;
  bool hasComposition() const { return !_composition.isEmpty(); }
  int dispatchCmd(VoCommandCode code, TextInputClient *client);
  // Forgets a context whose server is gone (never sent again: a new server may have given
  // the reference to another context).
  void dropStaleContext();
  // Puts a clause at index at into the engine's context after the clauses before it: its
  // reading as one clause, then what shown shows (its candidate, else its text).
  bool putClauseInEngine(uint64_t ctx, const VoClause &shown, uint16_t at);
  bool rebuildEngineComposition();
  int _cmdDepth = 0;
  bool _isActive = false;
  bool _isPrivate = false;
  TextInputClient *_activeClient = nullptr;
  bool _resignCodeMode = false;
  std::string _clientIdentifier;
  std::optional<VoAttributedString> _reconvertTarget;
  std::function<std::u16string(uint16_t cid)> _glyphStringForCID;
  VoKeyEventRec _currentKeyEvent{};
  VoKeyEventRec _lastKeyEvent{};
  uint32_t _deadKeyState = 0;
  bool _supportsGlyph = false;
  bool _supportsUnicode = false;
  bool _notSupportSpaceKeyRecvt = false;
  VoSessionConversionState _conversion;
  VoSessionComposition _composition;
  VoSessionCandidates _candidates{this};
  VoSessionOutput _output;
  VoSessionFrontEnd _clientFrontEnd;
  VoSessionFrontEnd *_frontEnd = &_clientFrontEnd;

  IMHost *_host;
  InputMethodDelegate *_delegate;
  VoSessionEngine *_engine;
  TextInputClient *_client;
};

#endif
