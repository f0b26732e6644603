// The focus mode and the one road of every command.
#include "VoSessionController.h"

#include "ZvLog.h"

namespace {
const char *const kTag = "Zorivane2";
bool in(VoCommandCode c, VoCommandCode lo, VoCommandCode hi) { return c >= lo && c <= hi; }
}  // namespace

VoFocusMode VoSessionController::focusMode() {
  if (_spcMode == 2) return kVoFocusClauseBoundary;
  const VoClause *c = _clauses.focusClause();
  if (!c) return kVoFocusIdle;
  if (c->_state == kVoClauseConverted) {
    if (candWindowIsVisible()) return smartRirekiWindowIsVisible() ? kVoFocusConverted : kVoFocusCandidates;
    return kVoFocusConverted;
  }
  if (c->_state != kVoClauseRaw) return kVoFocusIdle;
  return c->_text.empty() ? kVoFocusIdle : kVoFocusRaw;
}

int VoSessionController::dispatchCmd(VoCommandCode c, TextInputClient *client) {
  const VoFocusMode focus = focusMode();
  int r = cmdNeglect(c, client);
  if (r == kVoCmdResultDone) {
    ZvLog(ZvLogInfo, kTag, "neglect");
    return kVoCmdResultDone;
  }
  const VoCommandCode mask = VoKeyAssign::maskForCommand(c);
  if (smartRirekiWindowIsVisible()) {
    r = processSmartRirekiCmd(c, client);
    if (r != kVoCmdResultNone && r != kVoCmdResultNotHandled) return r;
  }
  bool grouped = true;
  if (mask & 0x300) r = processIdleCmd(c, client);
  else if (mask & 0x2400) r = processRawCmd(c, client);
  else if (mask & 0x800) r = processCvtCmd(c, client);
  else if (mask & 0x11000) r = processCandCmd(c, client);
  else grouped = false;
  if (grouped && r != kVoCmdResultNotHandled) return r;
  if (!grouped && r != kVoCmdResultNotHandled) return r;
  r = cmdTool(c, client);
  if (r == kVoCmdResultNotHandled) r = cmdPlugIns(c, client);
  if (r == kVoCmdResultNotHandled) r = cmdShortCutMenu(c, client);
  if (r == kVoCmdResultNotHandled) r = cmdHandWriting(c, client);
  if (r == kVoCmdResultNotHandled && _delegate) r = _delegate->processCmd(c, this, client);
  if (r != kVoCmdResultNotHandled) return r;
  ZvLog(ZvLogInfo, kTag, "not implemented command (%X) for focus (%d)", c, focus);
  return kVoCmdResultNotHandled;
}

int VoSessionController::processIdleCmd(VoCommandCode c, TextInputClient *k) {
  if (in(c, 0x1F01, 0x1F09)) return cmdInputMode(c, k);
  if (c == 0x201 || c == 0x308 || c == 0x509) return cmdReconvert(c, k);
  if (c == 0x101 || c == 0x102 || c == 0x301 || c == 0x302) return cmdInput(c, k);
  if (in(c, 0x1E0B, 0x1E10)) return cmdCvtRaw(c, k);
  if (in(c, 0x1E03, 0x1E0A)) return cmdCvtCharType(c, k);
  if (c == 0x701) return cmdCvtHistory(c, k);
  if (c == 0x1E11) return cmdCvtAlternate(c, k);
  if (c == 0x1E12) return cmdCvtAddress(c, k);
  if (c == 0x1F1D) {
    togglePrivateMode(k);
    return kVoCmdResultDone;
  }
  if (c == 0x1E01 || c == 0x1E02) return cmdCvtRuigigo(c, k);
  if (c == 0x104) return cancelLastFix(k);
  if (c == 0x1E13) return cmdCvtRadical(c, k);
  return kVoCmdResultNotHandled;
}

int VoSessionController::processRawCmd(VoCommandCode c, TextInputClient *k) {
  if (c == 0x40C || c == 0x40D) return cmdRawBackspace(c, k);
  if (c == 0x40B) return cmdRawClear(c, k);
  if (in(c, 0x407, 0x40A)) return cmdCaretMove(c, k);
  if (c == 0x401 || in(c, 0x403, 0x406) || c == 0x2401) return cmdCvtQel(c, k);
  if (in(c, 0x2001, 0x2004)) return cmdKugiri(c, k);
  if (c == 0xC01 || c == 0xC02 || c == 0x2C02 || c == 0x2C03) return cmdFixPart(c, k);
  if (c == 0x2C01 || c == 0x2C04) return cmdFixAll(c, k);
  if (in(c, 0x1C01, 0x1C03)) return cmdInput(c, k);
  if (c == 0x402) return cmdCvtNothing(c, k);
  if (c == 0x3C01) return cmdDeleteAll(c, k);
  if (c == 0x40F) return cmdCvtHistory(c, k);
  return kVoCmdResultNotHandled;
}

int VoSessionController::processCvtCmd(VoCommandCode c, TextInputClient *k) {
  if (in(c, 0x801, 0x804)) return cmdCursMove(c, k);
  if (c == 0x1801 || c == 0x1802) return cmdCvtResize(c, k);
  if (c == 0x1803 || c == 0x1804) return cmdKugiri(c, k);
  if (in(c, 0x1805, 0x1808)) return cmdSelectCand(c, k);
  if (c == 0x805 || c == 0x806) return cmdCvtRevert(c, k);
  if (in(c, 0x807, 0x80A)) return cmdCvtBackspace(c, k);
  return kVoCmdResultNotHandled;
}

int VoSessionController::processCandCmd(VoCommandCode c, TextInputClient *k) {
  if (c == 0x1005 || c == 0x1010 || c == 0x1011) return cmdCandFix(c, k);
  if (in(c, 0x1006, 0x100F)) return cmdCandFixSel(c, k);
  if (c == 0x1012) return cmdCandFixFront(c, k);
  if (in(c, 0x1001, 0x1004)) return cmdSelectCand(c, k);
  if (c == 0x1018) return kVoCmdResultDone;
  if (c == 0x1013) return cmdCandCancel(c, k);
  if (in(c, 0x1015, 0x1017)) return cmdSortCand(c, k);
  if (c == 0x5001) return cmdCandDelete(c, k);
  if (c == 0x1014) return cmdCandInfo(c, k);
  if (c == 0x10001 || c == 0x10002) return cmdCandNav(c, k);
  return kVoCmdResultNotHandled;
}

int VoSessionController::processSmartRirekiCmd(VoCommandCode c, TextInputClient *k) {
  if (c == 0x1807 || c == 0x1808) return cmdSmartRireki(0x4002, k);
  if (c == 0x1805 || c == 0x1806) return cmdSmartRireki(0x4001, k);
  if (c == 0x4001 || c == 0x4002 || c == 0x4004) return cmdSmartRireki(c, k);
  if (c == 0x5001) return cmdCandDelete(0x5001, k);
  return kVoCmdResultNotHandled;
}

int VoSessionController::cmdNeglect(VoCommandCode c, TextInputClient *client) {
  const VoFocusMode f = focusMode();
  switch (c) {
    case 0x103:
      return f == kVoFocusIdle ? kVoCmdResultDone : kVoCmdResultNotHandled;
    case 0x202: {
      if (f != kVoFocusIdle) return kVoCmdResultNotHandled;
      TextInputClient *k = client ? client : targetClient();
      if (!k) return kVoCmdResultNone;
      IMKRange r = k->selectedRange();
      return r.location != kIMKNotFound && r.length != 0 ? kVoCmdResultDone : kVoCmdResultNone;
    }
    case 0x40E: return f == kVoFocusRaw ? kVoCmdResultDone : kVoCmdResultNone;
    case 0x80B: return f == kVoFocusConverted ? kVoCmdResultDone : kVoCmdResultNone;
    case 0x1018: return f == kVoFocusCandidates ? kVoCmdResultDone : kVoCmdResultNone;
    case 0x2004: return f == kVoFocusClauseBoundary ? kVoCmdResultDone : kVoCmdResultNone;
    default: return kVoCmdResultNotHandled;
  }
}
