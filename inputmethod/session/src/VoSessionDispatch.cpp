// The focus mode and the one road of every command.
#include "VoSessionController.h"

#include "VoSessionCommandTable.h"

#include "ZvLog.h"

namespace {
const char *const kTag = "Zorivane2";
}  // namespace

// Boundary editing outranks the clauses; after that the focused clause decides. A raw clause
// without text counts as idle, so an empty composition and a missing clause look the same to the
// commands.
VoFocusMode VoSessionController::focusMode() {
  if (_conversion.editingBoundaries()) return kVoFocusClauseBoundary;
  const VoClause *c = _composition.clauses().focusClause();
  if (!c) return kVoFocusIdle;
  if (c->_state == kVoClauseConverted) {
    // The smartRireki window does not count as candidate mode: while it is visible the clause
    // stays kVoFocusConverted.
    if (candWindowIsVisible()) return smartRirekiWindowIsVisible() ? kVoFocusConverted : kVoFocusCandidates;
    return kVoFocusConverted;
  }
  if (c->_state != kVoClauseRaw) return kVoFocusIdle;
  return c->_text.empty() ? kVoFocusIdle : kVoFocusRaw;
}

namespace {
int RunHandler(VoSessionController *s, VoCommandHandler h, VoCommandCode c, TextInputClient *k) {
  return h ? (s->*h)(c, k) : kVoCmdResultNotHandled;
}
}  // namespace

int VoSessionController::dispatchCmd(VoCommandCode c, TextInputClient *client) {
  // Taken before any handler runs, so the log line at the end reports the focus the command met
  // and not one a handler left behind.
  const VoFocusMode focus = focusMode();
  const VoCommandRow *row = VoFindCommandRow(c);
  int r = cmdNeglect(c, client);
  if (r == kVoCmdResultDone) {
    ZvLog(ZvLogInfo, kTag, "neglect");
    return kVoCmdResultDone;
  }
  if (smartRirekiWindowIsVisible()) {
    r = processSmartRirekiCmd(c, client);
    if (r != kVoCmdResultNone && r != kVoCmdResultNotHandled) return r;
  }
  // Only the first state group the code's bits meet is asked.
  VoCommandRoad group;
  // When the code meets a group, the group's answer replaces r. Without one, r keeps what the
  // earlier steps left, so a kVoCmdResultNone from them returns just below and reaches neither the
  // switch nor the delegate.
  if (VoCommandGroupRoad(c, &group))
    r = row && row->road == group ? RunHandler(this, row->handler, c, client) : kVoCmdResultNotHandled;
  if (r != kVoCmdResultNotHandled) return r;
  if (row) {
    switch (row->road) {
      case VoCommandRoad::kTools:
      case VoCommandRoad::kPalettes:
      case VoCommandRoad::kShortcutMenu:
      case VoCommandRoad::kHandwriting: r = RunHandler(this, row->handler, c, client); break;
      default: break;
    }
  }
  if (r == kVoCmdResultNotHandled && _delegate) r = _delegate->processCmd(c, this, client);
  if (r != kVoCmdResultNotHandled) return r;
  ZvLog(ZvLogInfo, kTag, "not implemented command (%X) for focus (%d)", c, focus);
  return kVoCmdResultNotHandled;
}

// The handler receives key.passed instead of c, so it can act on a different code from the one
// that was looked up.
int VoSessionController::processSmartRirekiCmd(VoCommandCode c, TextInputClient *k) {
  for (const VoSmartHistoryKey &key : VoSmartHistoryKeys())
    if (key.code == c) return RunHandler(this, key.handler, key.passed, k);
  return kVoCmdResultNotHandled;
}

// kVoCmdResultDone tells dispatchCmd to drop the command. For kVoFocusIdleSelection that takes an
// idle session and a client with a non-empty selection; a bare insertion point (length 0) gives
// kVoCmdResultNone.
int VoSessionController::cmdNeglect(VoCommandCode c, TextInputClient *client) {
  const VoCommandRow *row = VoFindCommandRow(c);
  if (!row || row->neglectIn == kVoFocusNever) return kVoCmdResultNotHandled;
  const VoFocusMode f = focusMode();
  if (row->neglectIn == kVoFocusIdleSelection) {
    if (f != kVoFocusIdle) return kVoCmdResultNotHandled;
    TextInputClient *k = client ? client : targetClient();
    if (!k) return kVoCmdResultNone;
    IMKRange r = k->selectedRange();
    return r.location != kIMKNotFound && r.length != 0 ? kVoCmdResultDone : kVoCmdResultNone;
  }
  if (row->neglectIn == kVoFocusIdle) return f == kVoFocusIdle ? kVoCmdResultDone : kVoCmdResultNotHandled;
  return f == row->neglectIn ? kVoCmdResultDone : kVoCmdResultNone;
}

int VoSessionController::cmdSwallow(VoCommandCode, TextInputClient *) { return kVoCmdResultDone; }

int VoSessionController::cmdPrivateMode(VoCommandCode, TextInputClient *client) {
  togglePrivateMode(client);
  return kVoCmdResultDone;
}

int VoSessionController::cmdCancelLastFix(VoCommandCode, TextInputClient *client) { return cancelLastFix(client); }
