// The engine server lost under a session: its context goes with the server that made it (a
// new server may hand the same reference to another context), the composition stays, and
// the next command starts a new server when needed, puts the composition on it and runs
// once more when the loss made it fail.
#include "VoSessionController.h"

#include "VoSessionEngine.h"
#include "ZvLog.h"

namespace {
const char *const kTag = "Zorivane2";
}  // namespace

void VoSessionController::dropStaleContext() {
  if (_conversion.context() == 0 || engine().serverGeneration() == _conversion.contextGeneration()) return;
  _conversion.dropContext();
  _conversion.setNeedsPrefetch(true);
  if (_conversion.stage() == VoSessionConversionState::kPreConverted)
    _conversion.setStage(VoSessionConversionState::kNothing);
  else if (_conversion.onEngine() && hasComposition()) _conversion.setEngineLost(true);
}

void VoSessionController::QELRPCServerInvalidation() { dropStaleContext(); }

bool VoSessionController::putClauseInEngine(uint64_t ctx, const VoClause &shown, uint16_t at) {
  VoClause *clause = _composition.clauses().clauseAtIndex(at);
  std::u16string reading;
  shown.yomiText(&reading, 1);
  if (!clause || reading.empty() || reading.size() > 255) return false;
  voengine::Conversion out;
  out.clauses[0].nYomiLen = static_cast<uint8_t>(reading.size());
  const bool asText = shown._cvtType == kVoCvtRaw || shown._cvtType == kVoCvtCharType;
  const uint16_t mode = kQELRPCModeInsert | (asText ? kQELRPCModeWhole : kQELRPCModeFirstLength);
  if (voengine::textConversion(engine(), ctx, voengine::kPlain, mode, reading, &out) != 0 || out.count != 1)
    return false;
  switch (shown._cvtType) {
    case kVoCvtEngine: {
      VoCandList list;
      uint16_t chosen = 0;
      if (createCandList(&list, nullptr, 0, at, 0)) {
        for (uint16_t j = 1; j <= list.count() && !chosen; ++j) {
          const VoCand *cand = list.candAtIndex(j);
          const uint16_t original = list.originalIndexAtIndex(j);
          if (cand && original && cand->text == shown._text) chosen = original;
        }
      }
      if (chosen && engine().selectCand(ctx, at, chosen) == 0) clause->_candIndex = chosen;
      else voengine::setHyoki(engine(), ctx, 1, at, shown._text);
      break;
    }
    case kVoCvtCharType:
      voengine::setHyoki(engine(), ctx, 1, at, shown._text);
      break;
    case kVoCvtAlternate:
      voengine::setHyoki(engine(), ctx, 2, at, shown._text);
      break;
    case kVoCvtRaw:
      voengine::setHyoki(engine(), ctx, 0, at, shown._text);
      break;
    default:
      engine().selectCand(ctx, at, 0);
      break;
  }
  engine().goToClause(ctx, static_cast<uint16_t>(at + 1));
  return true;
}

bool VoSessionController::rebuildEngineComposition() {
  const uint64_t ctx = context();
  if (ctx == 0) return false;
  for (uint32_t i = 1; i <= _composition.clauses().count(); ++i) {
    const VoClause shown = *_composition.clauses().clauseAtIndex(i);
    if (!putClauseInEngine(ctx, shown, static_cast<uint16_t>(i))) return false;
  }
  const uint32_t focus = _composition.clauses().focusIndex();
  engine().goToClause(ctx, static_cast<uint16_t>(focus));
  // History and prediction lists came from the old server; the clauses are plain ones now.
  if (_conversion.stage() > VoSessionConversionState::kConverted)
    _conversion.setStage(VoSessionConversionState::kConverted);
  // An open list of the engine's candidates stays as shown; asking the new server for the
  // focused clause's candidates makes that clause its candidate clause again, so that a
  // choice from the list reaches it.
  if (_candidates.list()->count() > 0 && _candidates.list()->type() == kVoCandListEngine &&
      _candidates.list()->clauseIndex() == focus) {
    VoCandList fresh;
    createCandList(&fresh, nullptr, _candidates.list()->sortType(), static_cast<uint16_t>(focus), 0);
    for (uint16_t j = 1; j <= _candidates.list()->count(); ++j) {
      const VoCand *shownCand = _candidates.list()->candAtIndex(j);
      const uint16_t original = _candidates.list()->originalIndexAtIndex(j);
      if (!shownCand || shownCand->source != kVoCandSourceEngine || original == 0) continue;
      const VoCand *now = fresh.candAtIndex(fresh.indexForOriginalIndex(original));
      if (!now || now->text != shownCand->text) {
        ZvLog(ZvLogWarning, kTag, "the new engine server orders the candidates of clause %u otherwise", focus);
        break;
      }
    }
  }
  return true;
}

bool VoSessionController::recoverEngine() {
  dropStaleContext();
  if (_delegate) _delegate->launchQELServer();
  if (context() == 0) return false;
  if (!_conversion.engineLost()) return true;
  if (!rebuildEngineComposition()) {
    ZvLog(ZvLogWarning, kTag, "the composition could not be put on the engine server again");
    _conversion.dropContext();
    return false;
  }
  _conversion.setEngineLost(false);
  ZvLog(ZvLogInfo, kTag, "composition put on the engine server again");
  return true;
}

int VoSessionController::processCmd(VoCommandCode c, TextInputClient *client) {
  if (_cmdDepth > 0) return dispatchCmd(c, client);
  struct Depth {
    int &d;
    explicit Depth(int &v) : d(v) { ++d; }
    ~Depth() { --d; }
  } depth(_cmdDepth);
  dropStaleContext();
  if (_conversion.engineLost()) recoverEngine();
  const uint64_t generation = engine().serverGeneration();
  int r = dispatchCmd(c, client);
  if (engine().serverGeneration() != generation || _conversion.engineLost()) {
    // The server went away during the command: once more on a new one, when the loss made
    // the command fail.
    const bool failed = r == kVoCmdResultRefused || r == kVoCmdResultNotHandled;
    if (recoverEngine() && failed) r = dispatchCmd(c, client);
  }
  return r;
}
