// Prediction from the history (smart history), pre-conversion, the text around the caret
// for the engine (inline prediction), learning unconverted commits, double strokes.
#include "VoSessionController.h"

#include "VoCandStrings.h"
#include "VoCharClass.h"
#include "VoSessionEngine.h"
#include "VoStringConvert.h"
#include "QELRPC.h"
#include "ZvLog.h"

#include <chrono>
#include <regex>

namespace {
const char *const kTag = "Zorivane2";

// Besides CR and LF this takes the Unicode line and paragraph separators and NEL, so text from a
// client that uses those also ends at its own line.
bool isPredictionLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85; }
bool isPredictionWhite(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000 || c == 0xA0; }

// Receives one engine answer. The text vector has one zeroed unit more than the capacity the calls
// pass to the engine, so the text stays terminated even when the engine fills all of that room,
// and count stays 0 if nothing is written.
struct CandBuffer {
  std::vector<uint16_t> cands = std::vector<uint16_t>(kQELRPCCandTextUnits + 1, 0);
  std::vector<QELRPCCandInf> infs = std::vector<QELRPCCandInf>(kQELRPCCandMax);
  uint16_t count = 0;
};
}  // namespace

// Runs either the history prediction or the pre-conversion on the reading being typed, not both.
// Returns false when it doesn't apply: focus is not raw, there is not exactly one clause, or a
// conversion is already on the engine. True only means the reading was looked at, even if no
// candidate came out.
bool VoSessionController::preprocessForRaw(TextInputClient *client) {
  const auto start = std::chrono::steady_clock::now();
  if (focusMode() != kVoFocusRaw) {
    if (smartRirekiWindowIsVisible()) _candidates.closeWindow();
    return false;
  }
  VoClause *fc = _composition.clauses().focusClause();
  if (_composition.clauses().count() != 1 || !fc || _conversion.onEngine()) return false;
  const _VoPrefRec *p = pref();
  std::u16string reading;
  fc->fixedYomiText(&reading);
  const size_t n = reading.size();
  bool predict = p && p->smartRireki && n <= 100;
  // The unpredicted reading is the last one the engine had no candidates for. While the current
  // reading still begins with it, asking again is skipped: after "abc" fails, "abcd" isn't
  // queried, but going back to "ab" clears the mark and predicts again.
  if (!_candidates.unpredicted().empty()) {
    if (reading.compare(0, _candidates.unpredicted().size(), _candidates.unpredicted()) == 0) predict = false;
    else _candidates.setUnpredicted({});
  }
  if (predict) {
    // Three cases: a reading that is too short closes the window, a reading equal to the last
    // predicted one leaves the list as it is, and only a new reading costs an engine call.
    if (n < p->smartRirekiStart) {
      _candidates.closeWindow();
    } else if (reading != _candidates.lastPrediction()) {
      CandBuffer b;
      int s = engine().clauseConversion(context(), kQELRPCClauseKeepPrediction | kQELRPCClausePrediction, reading,
                                        fc->_text, VoEngineRoom(b.cands.data(), kQELRPCCandTextUnits),
                                        {b.infs.data(), kQELRPCCandMax}, &b.count);
      _candidates.setUnpredicted({});
      // An engine error and an empty answer are treated alike: the window closes and the reading
      // is remembered, so longer readings built on it don't query again.
      if (s != 0 || b.count == 0) {
        _candidates.closeWindow();
        _candidates.setUnpredicted(reading);
      } else {
        uint16_t count = std::min<uint16_t>(b.count, kQELRPCCandMax);
        // A limit of 0 means no limit. With limit 3 and 10 candidates, 3 are listed, followed by
        // the command for more; with exactly 3 candidates the command is left out.
        const bool more = _candidates.predictionLimit() != 0 && _candidates.predictionLimit() < count;
        if (more) count = _candidates.predictionLimit();
        _candidates.setLastPrediction(reading);
        _candidates.list()->clearAll();
        _candidates.list()->setType(kVoCandListSmartRireki, 0, 1, b.cands.data(), b.infs.data(), count, p);
        // Index 0 means nothing is selected yet, since candidates count from 1.
        _candidates.list()->setSelIndex(0);
        if (more) _candidates.list()->insertCommand(kVoCmdItemMoreSmartHistory, VoCandString("kSmartRireki_MoreEntries"),
                                           kVoCandIndexAfterLast);
        resetCandWindow(client);
      }
    }
  } else {
    _candidates.closeWindow();
    const uint32_t caret = fc->_caret;
    // Pre-conversion runs only when the element before the caret is resolved, the reading doesn't
    // start with a number, and its length is 6, 9, 12 and so on, so not every keystroke reaches
    // the engine.
    if (caret > 0 && caret <= fc->_yomi.count() && fc->_yomi[caret - 1].state == kVoYomiResolved && n % 3 == 0 &&
        n >= 6 && !VoIsNumber(reading[0])) {
      voengine::Conversion out;
      int s = engine().textConversion(context(), kQELRPCModeIncremental, reading, {}, {}, &out.count);
      // Only the status is used here; the converted text isn't applied to the clause. Success just
      // moves the stage on.
      if (s != 0) ZvLog(ZvLogWarning, kTag, "pre conversion error : %ld", static_cast<long>(s));
      else _conversion.setStage(VoSessionConversionState::kPreConverted);
    }
  }
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (spent >= 2) ZvLog(ZvLogWarning, kTag, "preprocessForRaw: costed %f seconds", spent);
  return true;
}

// Turns the offered predictions into a real conversion: it asks the engine again with the history
// flag, rebuilds the list, and converts the only clause to the selected candidate. maxCount 0
// lists everything. If the engine fails or nothing can be selected, the session is reverted and
// the command refused.
int VoSessionController::smartRireki(uint16_t index, uint16_t maxCount, TextInputClient *client) {
  VoClause *fc = _composition.clauses().focusClause();
  if (_composition.clauses().count() != 1 || !fc) return kVoCmdResultRefused;
  _candidates.forgetPredictions();
  const _VoPrefRec *p = pref();
  // A clause that is already converted goes back to its typed form before the reading is taken
  // from it.
  if (fc->_state == kVoClauseConverted) fc->revert(p);
  std::u16string reading;
  fc->fixedYomiText(&reading);
  const uint64_t ctx = context();
  engine().removeClause(ctx, 0, 1, 1);
  CandBuffer b;
  int s = engine().clauseConversion(ctx, kQELRPCClauseKeepPrediction | kQELRPCClauseHistory, reading, {},
                                    VoEngineRoom(b.cands.data(), kQELRPCCandTextUnits), {b.infs.data(), kQELRPCCandMax},
                                    &b.count);
  if (s != 0) {
    revert(1, client);
    return kVoCmdResultRefused;
  }
  uint16_t count = std::min<uint16_t>(b.count, kQELRPCCandMax);
  const bool more = maxCount != 0 && maxCount < count;
  if (more) count = maxCount;
  _candidates.list()->clearAll();
  _candidates.list()->setType(kVoCandListSmartRireki, 0, 1, b.cands.data(), b.infs.data(), count, p);
  // Clamps the wanted index to 1..count: with 5 candidates, 0 selects 1 and 9 selects 5. With no
  // candidates nothing is selected, which the check on selectedCand below handles.
  if (count > 0) _candidates.list()->setSelIndex(std::min<uint16_t>(std::max<uint16_t>(index, 1), count));
  if (more)
    _candidates.list()->insertCommand(kVoCmdItemMoreSmartHistory, VoCandString("kSmartRireki_MoreEntries"),
        kVoCandIndexAfterLast);
  _conversion.setStage(VoSessionConversionState::kPrediction);
  const VoCand *c = _candidates.list()->selectedCand();
  if (!c) {
    revert(1, client);
    return kVoCmdResultRefused;
  }
  const std::u16string text = c->text.substr(0, c->length);
  fc->convert(p, kVoCvtHistory, VoUnits(text), text.size());
  // Stores the candidate's original index, not its position in the list.
  fc->_candIndex = _candidates.list()->originalIndexAtIndex(_candidates.list()->selIndex());
  updateActiveInputArea(client);
  resetCandWindow(client);
  return kVoCmdResultDone;
}

// Works in two phases. The first command while the window shows predictions enters the prediction
// stage through smartRireki; later ones move the selection, and stepping past either end reverts
// to the typed reading.
int VoSessionController::cmdSmartRireki(VoCommandCode code, TextInputClient *client) {
  if (!smartRirekiWindowIsVisible()) return kVoCmdResultRefused;
  if (_conversion.stage() != VoSessionConversionState::kPrediction) {
    // Previous enters from the end of the list, any other command from the first candidate.
    const uint16_t index = code == kVoCmdSmartHistoryPrevious ? kVoCandIndexAfterLast : 1;
    if (smartRireki(index, _candidates.predictionLimit(), client) != kVoCmdResultDone) return kVoCmdResultRefused;
    // Choosing straight from the window converts to the first candidate and commits in one go.
    return code == kVoCmdSmartHistoryChoose ? cmdFixAll(kVoCmdCommitAll, client) : kVoCmdResultDone;
  }
  const uint16_t sel = _candidates.list()->selIndex(), count = _candidates.list()->count();
  uint16_t index;
  if (code == kVoCmdSmartHistoryPrevious) {
    if (sel == 1) {
      revert(1, client);
      return kVoCmdResultDone;
    }
    // With nothing selected, going back starts at the last entry.
    index = sel > 1 ? sel - 1 : count;
  } else if (code == kVoCmdSmartHistoryNext) {
    // With 3 entries, Next goes 1, 2, 3 and then reverts; it doesn't wrap.
    if (sel != 0 && sel >= count) {
      revert(1, client);
      return kVoCmdResultDone;
    }
    index = sel == 0 ? 1 : sel + 1;
  } else if (code == kVoCmdSmartHistoryChoose) {
    return kVoCmdResultNone;
  } else {
    return kVoCmdResultNotHandled;
  }
  selectCand(index, true, client);
  return kVoCmdResultDone;
}

// Sends the engine the text around the caret, once per request. The prefetch flag is cleared only
// after the fetch call, so any earlier return or a caught exception leaves it set and a later call
// tries again.
void VoSessionController::smartInline(TextInputClient *client) {
  const _VoPrefRec *p = pref();
  if (focusMode() != kVoFocusIdle || !_conversion.needsPrefetch() || !p || !p->convertSmartInline) return;
  TextInputClient *k = client ? client : targetClient();
  if (!k) return;
  try {
    const IMKRange sel = k->selectedRange();
    if (sel.location == kIMKNotFound) {
      ZvLog(ZvLogInfo, kTag, "smart-inline is no available");
      return;
    }
    std::u16string before, after;
    // Reads at most 32 units before the selection. At location 10 this gives start 0 and length
    // 10, so the unsigned subtraction can't wrap.
    const uint64_t from = sel.location > 32 ? sel.location - 32 : 0;
    if (auto a = k->attributedSubstringFromRange(IMKRange{from, sel.location - from})) {
      std::u16string t = a->flattenGlyphInfoString();
      size_t startAt = 0;
      // Searches backwards, so only the text after the last line break is kept.
      for (size_t i = t.size(); i > 0; --i)
        if (isPredictionLineBreak(t[i - 1])) {
          startAt = i;
          break;
        }
      // Drops everything up to and including the first blank: "foo bar baz" becomes "bar baz".
      // Text without a blank is kept whole.
      for (size_t i = startAt; i < t.size(); ++i)
        if (isPredictionWhite(t[i])) {
          startAt = i + 1;
          break;
        }
      t = t.substr(startAt);
      static const std::regex attributeWords("([.]?@[a-zA-Z_]+,?[ ]?){1,}");
      const std::string t8(t.begin(), t.end());
      // The narrowing above keeps only the low byte, so U+0140 would turn into "@". The pattern
      // therefore counts only when every unit is ASCII.
      const bool ascii = std::all_of(t.begin(), t.end(), [](char16_t c) { return c < 0x80; });
      if (t == u"d " || (ascii && !t.empty() && std::regex_match(t8, attributeWords))) {
        t.clear();
      } else if (!t.empty() && t.back() == u' ') {
        // Otherwise a single trailing space is removed, so "bar " is sent as "bar".
        t.pop_back();
      }
      before = t;
    }
    if (p->convertSmartInlineOption == kVoPrefInlineFromSelection) {
      // Starts behind the selection, so the selected text itself is in neither part.
      const uint64_t at = sel.location + sel.length;
      if (auto a = k->attributedSubstringFromRange(IMKRange{at, 32})) {
        std::u16string t = a->flattenGlyphInfoString();
        for (size_t i = 0; i < t.size(); ++i)
          if (isPredictionLineBreak(t[i])) {
            t.resize(i);
            break;
          }
        if (!t.empty() && (isPredictionWhite(t[0]) || isPredictionLineBreak(t[0]))) t.erase(0, 1);
        after = t;
      }
    }
    if (before.empty() && after.empty()) return;
    // The zeroed extra unit keeps both strings terminated when 128 units are copied.
    char16_t b[129] = {}, a[129] = {};
    std::copy_n(before.begin(), std::min<size_t>(before.size(), 128), b);
    std::copy_n(after.begin(), std::min<size_t>(after.size(), 128), a);
    engine().textReconversionFetch(context(), b, a);
    _conversion.setNeedsPrefetch(false);
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "smart-inline caught exception : %s", e.what());
  }
}

// Teaches the engine a reading and text pair from a composition of exactly one clause whose text
// has 3 to 64 units, and only if the learn mode includes history.
void VoSessionController::learnRireki() {
  if (!(_conversion.learnMode() & kQELRPCLearnHistory) || _composition.clauses().count() != 1) return;
  const VoClause *c = _composition.clauses().clauseAtIndex(1);
  if (!c || c->_yomi.count() == 0 || c->_text.size() < 3 || c->_text.size() > 64) return;
  const uint8_t mode = c->_yomi.orignalInputMode();
  if (mode == 255 || c->_cvtType == kVoCvtAlternate) return;
  const _VoPrefRec *p = pref();
  // Works on a copy, because the character type changes below must not alter the clause itself.
  VoYomi copy = c->_yomi;
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(copy.count(), 100));
  uint16_t flags = 0x20;
  if (c->_cvtType == kVoCvtRaw) {
    if (mode == 0) return;
  } else if (mode == 0) {
    // This is the only path that changes the flags; a clause converted by character type keeps its
    // reading and the default flags.
    if (c->_cvtType != kVoCvtCharType) {
      copy.cvtChrType(p, 1, n);
      flags = 0x22;
    }
  } else if (mode == 2) {
    copy.cvtChrType(p, 3, n);
  } else if (mode == 4) {
    copy.cvtChrType(p, 5, n);
  }
  std::u16string reading;
  copy.yomiText(&reading, 0);
  learningAnswered(engine().learnRireki(context(), flags, reading, c->_text));
}

int VoSessionController::cmdReconvert(VoCommandCode code, TextInputClient *client) {
  const VoFocusMode f = focusMode();
  if (code == kVoCmdReconvertSelection) return f == kVoFocusIdle ? reconvert(0, client) : kVoCmdResultNotHandled;
  if (code == kVoCmdKanaDoubleStroke) {
    if (f != kVoFocusIdle) return kVoCmdResultRefused;
    // Undoing the last commit comes first; reconversion is only tried when that isn't done.
    if (cancelLastFix(client) == kVoCmdResultDone) return kVoCmdResultDone;
    return reconvert(3, client);
  }
  if (code == kVoCmdEisuDoubleStroke) {
    if (f == kVoFocusIdle) return replaceLastFixWithEnglish(client);
    if (f != kVoFocusRaw && f != kVoFocusConverted && f != kVoFocusCandidates) return kVoCmdResultNotHandled;
    // During a composition all clauses become one, the engine conversion ends and the state is
    // reset before the merged clause is reverted to raw characters and committed. Without a merged
    // clause, fixAll still runs.
    _candidates.clear();
    VoClause *c = _composition.clauses().mergeAll();
    engine().endConversion(context(), 0);
    _conversion.setStage(VoSessionConversionState::kNothing);
    _conversion.setDictionarySet(0);
    if (c) {
      c->revert(pref());
      c->cvtRawCharType(pref(), 5);
    }
    fixAll(client);
    return kVoCmdResultDone;
  }
  return kVoCmdResultNotHandled;
}

// Acts only while idle and only on a real change, so repeated calls with the same value don't drop
// the context again.
void VoSessionController::setNeedsPrefetch(bool needs) {
  if (focusMode() != kVoFocusIdle || needs == _conversion.needsPrefetch()) return;
  _conversion.setNeedsPrefetch(needs);
  // Drops what the engine keeps of the text written so far.
  dropStaleContext();
  // Asked after the stale context is dropped; a context of 0 has no conversion to end.
  if (needs && _conversion.context() != 0) engine().endConversion(_conversion.context(), kQELRPCLearnClearResults);
}
