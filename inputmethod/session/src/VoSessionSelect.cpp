// Choosing among candidates: selection, stepping and pages, sorting, fixing from the list,
// word information, cancelling, going back from further lists, deleting a candidate, and
// the dictionary-lookup keys of the candidates.
#include "VoSessionController.h"

#include "VoCandStrings.h"
#include "VoCharClass.h"
#include "VoSessionEngine.h"
#include "VoStringConvert.h"
#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"
#include "ZvLog.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <filesystem>
#include <utility>

#include "ZvUnicode.h"

namespace {
const char *const kTag = "Zorivane2";

// A length beyond the stored text is harmless here, because substr clamps it to what is there.
std::u16string ownText(const VoCand &c) { return c.text.substr(0, c.length); }

// Flags of every entry: no further-list bits, 0x2000 when the list is a further list.
void renewFlags(VoCandList *list, bool stacked) {
  for (uint16_t i = 1; i <= list->count(); ++i) {
    // Only the two further-list bits are cleared, so other bits such as kVoCandFlagAutoAdded,
    // which cmdCandDelete tests later, survive. Candidate indexes count from 1.
    uint16_t f = list->candAtIndex(i)->flags & ~(kVoCandFlagOpensList | kVoCandFlagInList);
    if (stacked) f |= kVoCandFlagInList;
    list->setCandFlags(f, i);
  }
}
}  // namespace

// Puts a candidate into a clause: a converted clause selects it, a raw one is converted to it.
static void putCandidate(VoClause *fc, const _VoPrefRec *pref, uint16_t original, const std::u16string &text) {
  if (fc->_state == kVoClauseConverted) fc->selectCand(original, VoUnits(text), text.size());
  else fc->convert(pref, kVoCvtEngine, VoUnits(text), text.size());
}

// Applies one list entry to the focus clause and keeps three things in step: the list's selection,
// the clause's text and, while the engine is in use, the engine's own clause. An index with no
// entry is refused before anything changes, which callers such as cmdCandFixSel rely on.
int VoSessionController::selectCand(uint16_t index, bool updateWindow, TextInputClient *client) {
  VoClause *fc = _composition.clauses().focusClause();
  if (focusMode() == kVoFocusIdle || !fc) return kVoCmdResultRefused;
  if (!client) client = targetClient();
  const VoCand *cp = _candidates.list()->candAtIndex(index);
  if (!cp) return kVoCmdResultRefused;
  // A copy is taken because the clause, the list and the window are updated below while the
  // entry's text, source and value are still needed.
  const VoCand c = *cp;
  // Only the low byte counts: 0x0103 gives 3. Zero marks an entry that has no number to select by,
  // and such entries are told apart by their source further down.
  const uint16_t original = _candidates.list()->originalIndexAtIndex(index) & 0xFF;
  const VoCandListType type = _candidates.list()->type();
  const uint64_t ctx = context();
  const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
  // Without the engine the change stays in the clause and the list. A smart history list is handed
  // over whole to smartRireki, and any answer other than done becomes a refusal.
  if (!_conversion.onEngine()) {
    if (type == kVoCandListSmartRireki)
      return smartRireki(index, 0, client) == kVoCmdResultDone ? kVoCmdResultDone : kVoCmdResultRefused;
    if (original != 0) putCandidate(fc, pref(), original, ownText(c));
    _candidates.list()->setSelIndex(index);
  } else {
    _candidates.list()->setSelIndex(index);
    if (original != 0) {
      putCandidate(fc, pref(), original, ownText(c));
      _composition.balanceBracket();
      if (type == kVoCandListEngine && !_candidates.list()->dicPath().empty()) {
        // The engine lists another dictionary's words only for the list's request, so it
        // cannot select them by number: it takes the text as it stands and learns nothing.
        voengine::setHyoki(engine(), ctx, 0, focus, ownText(c));
      } else if (type == kVoCandListEngine || type == kVoCandListHistory || type == kVoCandListSmartRireki) {
        engine().selectCand(ctx, focus, original);
      } else if (type == kVoCandListAlternate) {
        // A clause whose conversion type lies above kVoCvtEngine, other than an alternate one,
        // passes 0 to the engine; the rest hand over the text itself with mode 2.
        if (fc->_cvtType > kVoCvtEngine && fc->_cvtType != kVoCvtAlternate) engine().selectCand(ctx, focus, 0);
        else voengine::setHyoki(engine(), ctx, 2, focus, ownText(c));
      } else if (type == kVoCandListRadical) {
        voengine::setHyoki(engine(), ctx, 0, focus, ownText(c));
      } else {
        // For the remaining list types the number belongs to a list the engine is not asked to
        // select from, so it is given 0 instead of the original index.
        engine().selectCand(ctx, focus, 0);
      }
    } else if (c.source == kVoCandSourceCommand && c.value == kVoCmdItemMoreSmartHistory) {
      // The limit has to change before smartRireki runs again, since this entry asks for a longer
      // list. The early return also skips the counting and forgetPredictions at the end.
      _candidates.setPredictionLimit(0);
      if (updateWindow) updateCandWindow(client);
      smartRireki(index, 0, client);
      return kVoCmdResultDone;
    } else if (c.source == kVoCandSourceCommand) {
      // Standing on a command entry shows the clause's reading instead of the command's label, and
      // the engine receives the same text so that both sides agree.
      std::u16string reading;
      fc->yomiText(&reading, 0);
      fc->setDisplayText(VoUnits(reading), reading.size(), false);
      voengine::setHyoki(engine(), ctx, 0, focus, fc->_text);
    } else if (c.source == 6) {
      const std::u16string t = ownText(c);
      fc->setDisplayText(VoUnits(t), t.size(), false);
      voengine::setHyoki(engine(), ctx, 0, focus, fc->_text);
    }
  }
  // Selections are counted only while the window is hidden. cmdSelectCand compares this count with
  // candTrigger to decide when the window should open.
  if (!candWindowIsVisible()) _candidates.countSelection();
  updateActiveInputArea(client);
  // The lookup key of the new entry is set before the window is redrawn below.
  setupDictionarySearch(index);
  if (updateWindow) updateCandWindow(client);
  _candidates.forgetPredictions();
  return kVoCmdResultDone;
}

// Steps through the candidates of the focus clause in four stages: bring the clause to an engine
// conversion if needed, reuse or rebuild the list, work out the new index from the command, and
// pass it to selectCand. At either end of the list the command may turn into a clause resize
// instead.
int VoSessionController::cmdSelectCand(VoCommandCode code, TextInputClient *client) {
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc || fc->_state != kVoClauseConverted) return kVoCmdResultRefused;
  // A raw or character-type clause has no candidates to step through yet, so this key press
  // converts its reading and stops there.
  if (fc->_cvtType == kVoCvtRaw || fc->_cvtType == kVoCvtCharType) return cmdCvtQel(kVoCmdConvertReading, client);
  const bool special = fc->isSpcCvt();
  // Copied because cmdCvtQel below can change the clauses, after which fc is fetched again.
  const std::string dicPath = fc->_dicPath;
  bool rebuild = false;
  if (special && focusMode() == kVoFocusConverted) {
    rebuild = true;
    if (!_conversion.onEngine()) {
      int r = cmdCvtQel(kVoCmdConvertReading, client);
      if (r != kVoCmdResultDone) return r;
      fc = _composition.clauses().focusClause();
      if (!fc) return kVoCmdResultRefused;
    }
  }
  const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
  const _VoPrefRec *p = pref();
  bool reuse = _candidates.list()->count() > 0 && _candidates.list()->clauseIndex() == focus;
  // A list belongs to one clause. If the focus has moved since it was built, its entries describe
  // another clause and must not be applied to this one.
  if (reuse) {
    const VoCandListType t = _candidates.list()->type();
    // Special lists also depend on the conversion stage: a history list is kept only in the
    // special-list stage, and a smart history list only during prediction and when no rebuild is
    // wanted.
    if (t == kVoCandListHistory) reuse = _conversion.stage() == VoSessionConversionState::kSpecialList;
    else if (t == kVoCandListSmartRireki)
      reuse = _conversion.stage() == VoSessionConversionState::kPrediction && !rebuild;
    else reuse = !rebuild;
  }
  if (!reuse) {
    // The clause came from a dictionary of its own but no lists are stacked, so the levels a user
    // would have passed through are built first. From bottom to top they are the engine list, the
    // dictionary choice and that dictionary's words, which lets rollbackCandList go back one level
    // at a time.
    if (!dicPath.empty() && (_candidates.stacked() == 0)) {
      // The engine list with the additional-search entry, then the dictionary choice, go below.
      auto choice = std::make_unique<VoCandList>();
      if (!p || p->candAddCands != kVoPrefAddCandsOff) {
        choice->setType(kVoCandListDictionaries, 0, focus, nullptr, nullptr, 0, p);
        addDictionariesAtPath(VoFileDefaults::standardDictionaries(), choice.get(), u"");
        addDictionariesAtPath(VoFileDefaults::builtInEmojiDictionary(), choice.get(), u"");
        addDictionariesAtPath(VoFileDefaults::userDictionaries(), choice.get(),
                                  VoCandString("kCandStr_PersonalSuffix"));
        addDictionariesAtPath(VoFileDefaults::sharedDictionaries(), choice.get(),
                                  VoCandString("kCandStr_SharedSuffix"));
        const std::string icloud = VoFileDefaults::iCloudDriveDictionaries();
        if (!icloud.empty())
          addDictionariesAtPath(icloud, choice.get(), VoCandString("kCandStr_iCloudDriveSuffix"));
      }
      _candidates.list()->clearAll();
      _candidates.list()->setType(kVoCandListEngine, 0, focus, nullptr, nullptr, 0, p);
      if (choice->count() > 0) {
        // An entry may hold the path either as stored or with its parameters expanded, so both
        // forms are compared. Without a match the choice list simply has no entry preselected
        // here.
        const std::string full = VoFileDefaults::pathByExpandingParameter(dicPath);
        for (uint16_t i = 1; i <= choice->count(); ++i) {
          const std::any o = choice->representedObjectAtIndex(i);
          // The pointer form of any_cast gives null for an entry that holds something other than a
          // string, so such entries are passed over without an exception. It points into o, which
          // therefore has to stay a named local.
          const std::string *path = std::any_cast<std::string>(&o);
          if (path && (*path == dicPath || *path == full)) {
            choice->setSelIndex(i);
            break;
          }
        }
        VoSessionCandidates::addSearchEntry(_candidates.list(), pref());
        _candidates.list()->setSelIndex(1);
        // The order matters: the engine list is pushed first, the choice then takes its place as
        // the current list, and the second push leaves room for the words created below.
        _candidates.push();
        _candidates.replaceList(std::move(choice));
        _candidates.push();
      } else {
        _candidates.push(true);
      }
    }
    createCandList(_candidates.list(), dicPath.empty() ? nullptr : dicPath.c_str(), 0, focus, fc->_candIndex);
    // The clause already shows a candidate, so stepping must begin from that one; its index and
    // text are both given to find it in the new list.
    _candidates.list()->selectCandProposedIndex(fc->_candIndex, &fc->_text);
    renewFlags(_candidates.list(), !(_candidates.stacked() == 0));
  }
  const uint16_t count = _candidates.list()->count();
  if (count == 0) return kVoCmdResultRefused;
  // A selection of 0 means none, and the clause's own candidate index serves as the starting
  // point.
  const uint16_t start = _candidates.list()->selIndex() ? _candidates.list()->selIndex() : fc->_candIndex;
  const VoCandWindowType windowType = _candidates.windowType(pref());
  // What happens at the end of the list: 1 wraps round, 0 resizes the clause, and other values
  // stay on the last entry. With 5 entries and entry 5 selected, Next gives 1, a shrunken clause
  // or 5 again. The smart history window always wraps; otherwise a nonzero candTanten decides, and
  // without one only engine lists resize.
  int m;
  if (windowType == kVoCandWindowSmartRireki) m = 1;
  else if (p && p->candTanten != 0) m = p->candTanten;
  else m = _candidates.list()->type() != kVoCandListEngine ? 1 : 0;
  // With candTrigger 3 and two selections counted so far, 2 + 1 reaches 3, so this key press opens
  // the window.
  const bool trigger = (code == kVoCmdPreviousCandidate || code == kVoCmdNextCandidate) && p && p->candTrigger != 0 &&
                       _candidates.selectCount() + 1 >= p->candTrigger;
  // Command entries make sense only when the user can see them, so they are stepped over unless
  // the window is open or about to open.
  const bool skipping = !candWindowIsVisible() && !trigger;
  auto sourceAt = [&](uint16_t i) { return _candidates.list()->candAtIndex(i)->source; };
  uint16_t i = start;
  if (code == kVoCmdNextCandidate || code == kVoCmdNextCandidate2) {
    // Skipping can go round the whole list. Coming back to start ends the search, and guard ends
    // it when start was outside the list and can never be met, for instance 0.
    for (uint16_t guard = 0;; ++guard) {
      if (i == 0 || i > count) {
        i = 1;
      } else if (i < count) {
        ++i;
      } else if (m == 1) {
        i = 1;
      } else if (m == 0) {
        // Next on the last candidate shrinks the clause; Previous on the first one extends it, in
        // the loop below.
        return cmdCvtResize(kVoCmdClauseShrink, client);
      } else {
        if (skipping && sourceAt(i) == kVoCandSourceCommand) return kVoCmdResultRefused;
        break;
      }
      if (skipping && sourceAt(i) == kVoCandSourceCommand) {
        if (i == start || guard > count) return kVoCmdResultRefused;
        continue;
      }
      break;
    }
  } else if (code == kVoCmdPreviousCandidate || code == kVoCmdPreviousCandidate2) {
    for (uint16_t guard = 0;; ++guard) {
      if (i == 0 || i > count) {
        i = count;
      } else if (i > 1) {
        --i;
      } else if (m == 1) {
        i = count;
      } else if (m == 0) {
        return cmdCvtResize(kVoCmdClauseExtend, client);
      } else {
        if (skipping && sourceAt(i) >= 10) return kVoCmdResultRefused;
        break;
      }
      // Going backwards passes over source 10 as well as commands, while the forward loop skips
      // commands alone.
      if (skipping && (sourceAt(i) == 10 || sourceAt(i) == kVoCandSourceCommand)) {
        if (i == start || guard > count) return kVoCmdResultRefused;
        continue;
      }
      break;
    }
  } else if (code == kVoCmdCandFirst) {
    i = 1;
  } else if (code == kVoCmdCandLast) {
    i = count;
  } else if (code == kVoCmdCandPreviousPage || code == kVoCmdCandNextPage) {
    if (!candWindowIsVisible()) return kVoCmdResultRefused;
    const uint16_t sel = _candidates.list()->selIndex();
    const bool back = code == kVoCmdCandPreviousPage;
    // With nothing selected, paging back starts at the last entry and paging forward at the first.
    if (sel == 0) {
      i = back ? count : 1;
    } else if (windowType == kVoCandWindowHoriz && _candidates.window()) {
      // Pages of a horizontal window differ in length, so the window is asked for their ranges
      // instead of using a fixed step.
      const VoCandRange vis = _candidates.window()->visibleRange();
      const int off = sel >= vis.location ? sel - vis.location : 0;
      // Keeps the position within the page, cut to the page's last entry. With 6 to 9 visible and
      // 8 selected, off is 2; if the next page holds 10 and 11, min(12, 11) gives 11.
      auto samePlace = [&](VoCandRange page) {
        return static_cast<uint16_t>(std::min<int>(page.location + off, page.location + page.length - 1));
      };
      if (back) {
        // On the first page, paging back goes to entry 1, and from entry 1 it wraps to the start
        // of the last page.
        if (vis.location > 1) i = samePlace(_candidates.window()->rangeForIndex(vis.location - 1));
        else i = sel == 1 ? _candidates.window()->rangeForIndex(count).location : 1;
      } else {
        // The first index after the visible page. Past the end, paging forward goes to the last
        // entry, and from there it wraps to the first page.
        const int after = vis.location + vis.length;
        if (after <= count) i = samePlace(_candidates.window()->rangeForIndex(static_cast<uint16_t>(after)));
        else i = sel == count ? samePlace(_candidates.window()->rangeForIndex(1)) : count;
      }
      if (i == 0) i = sel;
    } else {
      // Other windows move ten entries and stop at the ends: with 23 entries, 18 goes forward to
      // 23 and 7 goes back to 1.
      i = back ? static_cast<uint16_t>(std::max(1, sel - 10)) : static_cast<uint16_t>(std::min<int>(count, sel + 10));
    }
  } else {
    return kVoCmdResultNotHandled;
  }
  // The clause still carries its special conversion, so it is taken back to its reading and
  // converted anew. The index worked out above is then replaced: the last entry for the Previous
  // commands, the first for the rest. The reading has to be fetched before revert changes the
  // clause.
  if (special && rebuild) {
    std::u16string reading;
    fc->yomiText(&reading, 0);
    fc->revert(p);
    fc->convert(p, kVoCvtEngine, VoUnits(reading), reading.size());
    i = (code == kVoCmdPreviousCandidate || code == kVoCmdPreviousCandidate2) ? count : 1;
  }
  selectCand(i, true, client);
  // Opening comes after selectCand, so the window appears with the new entry already selected.
  if (trigger && !candWindowIsVisible()) resetCandWindow(client);
  return kVoCmdResultDone;
}

// Rebuilds the engine list in another order without changing what the clause shows. Codes other
// than the two sort commands mean order 0, and asking for the current order succeeds without a
// rebuild.
int VoSessionController::cmdSortCand(VoCommandCode code, TextInputClient *client) {
  if (focusMode() != kVoFocusCandidates || _candidates.list()->type() != kVoCandListEngine) return kVoCmdResultRefused;
  const uint16_t sort = code == kVoCmdCandSort1 ? 1 : code == kVoCmdCandSort2 ? 2 : 0;
  if (_candidates.list()->sortType() == sort) return kVoCmdResultDone;
  VoClause *fc = _composition.clauses().focusClause();
  // The rebuild replaces the entries, so the selection is saved before it and restored after the
  // flags are renewed.
  _candidates.list()->saveSelection();
  createCandList(_candidates.list(), fc->_dicPath.empty() ? nullptr : fc->_dicPath.c_str(), sort,
                 static_cast<uint16_t>(_composition.clauses().focusIndex()), 1);
  renewFlags(_candidates.list(), !(_candidates.stacked() == 0));
  _candidates.list()->restoreSelection();
  // The selection is the candidate the clause shows, wherever the sort put it.
  const VoCand *sel = _candidates.list()->selectedCand();
  if (!sel || ownText(*sel) != fc->_text) _candidates.list()->selectCandProposedIndex(0, &fc->_text);
  resetCandWindow(client);
  return kVoCmdResultDone;
}

int VoSessionController::cmdCandFix(VoCommandCode code, TextInputClient *client) {
  if (focusMode() != kVoFocusCandidates || smartRirekiWindowIsVisible()) return kVoCmdResultRefused;
  const _VoPrefRec *p = pref();
  if (code == kVoCmdCandCommit) {
    // A nonzero answer means the selected entry was a command and has been dealt with; 0 lets the
    // fixing go on.
    if (int r = performSelectedCandCmd(client)) return r;
    if (p && p->candFix == kVoPrefCandFixPart) return cmdFixPart(kVoCmdCommitPart1, client);
    if (p && p->candFix == kVoPrefCandFixAll) return cmdFixAll(kVoCmdCommitAll, client);
    // When the preference names neither part nor all, the commit key behaves like
    // kVoCmdCandCommit3 and moves on to the next clause.
    code = kVoCmdCandCommit3;
  }
  const uint32_t focus = _composition.clauses().focusIndex();
  uint32_t target = focus;
  // With three clauses and focus on 2, this moves to 3. With focus already on 3 the target stays
  // equal to the focus, and the list is closed instead. The same holds for kVoCmdCandCommit2 at
  // clause 1.
  if (code == kVoCmdCandCommit3 && focus < _composition.clauses().count()) target = focus + 1;
  if (code == kVoCmdCandCommit2 && focus > 1) target = focus - 1;
  if (target == focus) {
    if (p && p->workaroundExcel && clientIdentifier() == "com.microsoft.Excel") updateActiveInputArea(client);
    _candidates.clear();
  } else {
    switchFocus(target);
    updateActiveInputArea(client);
  }
  return kVoCmdResultDone;
}

int VoSessionController::cmdCandFixSel(VoCommandCode code, TextInputClient *client) {
  if (focusMode() != kVoFocusCandidates || !candWindowIsVisible() || !_candidates.window()) return kVoCmdResultRefused;
  const _VoPrefRec *p = pref();
  if (p && p->candShortcutFix == kVoPrefShortcutOff) return kVoCmdResultNone;
  const uint16_t first = _candidates.window()->startDisplayIndex();
  if (first == 0) return kVoCmdResultRefused;
  // Labels count from the first entry on show: if that is 11, the third label gives 11 + 2 = 13. A
  // label past the end of the list is refused by selectCand.
  const uint16_t index = static_cast<uint16_t>(first + (code - kVoCmdCandCommitLabel1));
  int r = selectCand(index, true, client);
  if (r != kVoCmdResultDone) return r;
  // A command entry is carried out, never fixed as text, so this test has to come before the
  // fixing preferences.
  if (_candidates.list()->candIsCommandAtIndex(index)) return performSelectedCandCmd(client);
  if (p && p->candShortcutFix == kVoPrefShortcutFixAll) return cmdFixAll(kVoCmdCommitAll, client);
  if (p && p->candShortcutFix == kVoPrefShortcutFixPart) return cmdFixPart(kVoCmdCommitPart1, client);
  return cmdCandFix(kVoCmdCandCommit3, client);
}

int VoSessionController::cmdCandFixFront(VoCommandCode, TextInputClient *client) {
  if (focusMode() != kVoFocusCandidates || smartRirekiWindowIsVisible()) return kVoCmdResultRefused;
  cmdFixPart(kVoCmdCommitPart1, client);
  return kVoCmdResultDone;
}

int VoSessionController::cmdCandInfo(VoCommandCode, TextInputClient *) {
  if (focusMode() != kVoFocusCandidates || smartRirekiWindowIsVisible()) return kVoCmdResultRefused;
  const _VoPrefRec *p = pref();
  // Value 1 prepares the lookup key of the selected entry and 0 uses setupTkwInfo; any other value
  // only toggles the information display.
  const uint8_t infoDic = p ? p->infoDic : 0;
  bool ok = true;
  if (infoDic == 1) ok = setupDictionarySearch(_candidates.list()->selIndex());
  else if (infoDic == 0) ok = setupTkwInfo();
  if (!ok || !_candidates.window()) return kVoCmdResultRefused;
  _candidates.window()->toggleInfo();
  return kVoCmdResultDone;
}

// Closes the list and returns the clause to the first candidate, or to the text it had before a
// special conversion. Without a focus clause the window is still closed, though the command is
// refused.
int VoSessionController::cmdCandCancel(VoCommandCode, TextInputClient *client) {
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) {
    _candidates.closeWindow();
    return kVoCmdResultRefused;
  }
  if (!candWindowIsVisible()) return kVoCmdResultRefused;
  const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
  uint16_t index = 1;
  if (fc->isSpcCvt()) {
    _candidates.closeWindow();
    // With no earlier text to go back to, the whole clause is reverted instead.
    if (fc->_originalText.empty()) return revert(2, client);
    const std::u16string original = fc->_originalText;
    createCandList(_candidates.list(), nullptr, 0, focus, 1);
    // Looks for the earlier text among the engine's candidates so that it can be selected by
    // number. If it is not there, index stays 1.
    for (uint16_t i = 1; i <= _candidates.list()->count(); ++i) {
      if (ownText(*_candidates.list()->candAtIndex(i)) == original) {
        fc->convert(pref(), kVoCvtEngine, VoUnits(original), original.size());
        index = i;
        break;
      }
    }
  } else if (_candidates.list()->count() == 0 || _candidates.list()->sortType() != 0 || !_candidates.list()->dicPath().empty()) {
    // Entry 1 of a sorted or dictionary list is not the engine's first choice, so the list is
    // rebuilt in order 0 before index 1 is selected.
    createCandList(_candidates.list(), _candidates.list()->dicPath().empty() ? nullptr : "", 0, focus, 1);
  }
  if (fc->_state == kVoClauseConverted) selectCand(index, false, client);
  else updateActiveInputArea(client);
  _candidates.clear();
  return kVoCmdResultDone;
}

// Drops the current list and makes the one beneath it usable again. Address book and dictionary
// lists are shown as they were, engine and synonym lists are filled again by the engine, and other
// types, or an empty list, close everything through fail.
int VoSessionController::rollbackCandList(TextInputClient *client) {
  if ((_candidates.stacked() == 0)) {
    ZvLog(ZvLogWarning, kTag, "candList stack is empty");
    return kVoCmdResultRefused;
  }
  _candidates.pop();
  const VoCandListType type = _candidates.list()->type();
  auto fail = [&] {
    _candidates.clear();
    updateActiveInputArea(client);
    return kVoCmdResultRefused;
  };
  if (type == kVoCandListAddressBook || type == kVoCandListDictionaries) {
    if (selectCand(_candidates.list()->selIndex(), false, client) != kVoCmdResultDone) return kVoCmdResultRefused;
    resetCandWindow(client);
    return kVoCmdResultDone;
  }
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc || (type != kVoCandListEngine && type != kVoCandListSynonym) || _candidates.list()->count() == 0)
    return fail();
  const VoCand *s = _candidates.list()->selectedCand();
  // The entry is copied because the rebuild below replaces the list that s points into.
  const std::optional<VoCand> remembered = s ? std::optional<VoCand>(*s) : std::nullopt;
  const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
  if (type == kVoCandListEngine) {
    std::string path = _candidates.list()->dicPath();
    if (path.empty()) path = fc->_dicPath;
    _candidates.list()->saveSelection();
    createCandList(_candidates.list(), path.empty() ? nullptr : path.c_str(), _candidates.list()->sortType(), focus,
                   _candidates.list()->selIndex());
    if (_candidates.list()->count() == 0) return fail();
    // The search entry is not part of what createCandList was asked for, so it is put back before
    // the selection is restored, as the selection may be that entry.
    VoSessionCandidates::addSearchEntry(_candidates.list(), pref());
    _candidates.list()->restoreSelection();
    renewFlags(_candidates.list(), !(_candidates.stacked() == 0));
  } else {
    // Synonyms of the list's first entry, asked again.
    const _VoPrefRec *p = pref();
    // With kVoPrefTrailingNLongReading the flag is set only for readings longer than one unit:
    // length 1 gives 0, length 2 gives 1. Other settings except off set it for any length.
    uint8_t nFlag = 0;
    if (p && p->romajiNinCvt != kVoPrefTrailingNOff &&
        (p->romajiNinYomi != kVoPrefTrailingNLongReading || _composition.clauses().yomiLength(focus, 1) > 1))
      nFlag = 1;
    std::u16string reading;
    _composition.clauses().yomiText(focus, 1, &reading, nFlag);
    // Entry 1 exists because an empty list was refused above.
    const std::u16string first = ownText(*_candidates.list()->candAtIndex(1));
    // The buffer has one unit more than the room reported to the engine, and all of it starts at
    // zero, so a full answer still ends in a zero.
    std::vector<uint16_t> units(kQELRPCCandTextUnits + 1, 0);
    std::vector<QELRPCCandInf> infs(kQELRPCCandMax);
    uint16_t n = 0;
    if (engine().clauseConversion(context(), kQELRPCClauseSynonyms, reading, first,
                                  VoEngineRoom(units.data(), kQELRPCCandTextUnits), infs, &n) != 0 ||
        n == 0)
      return fail();
    const uint16_t sort = _candidates.list()->sortType();
    _candidates.list()->setType(kVoCandListSynonym, sort, focus, units.data(), infs.data(),
                                std::min<uint16_t>(n, kQELRPCCandMax), p);
    if (_candidates.list()->count() == 0) return fail();
    // Beyond nine stacked lists the entries stop offering further ones, which bounds the depth.
    // Entry 1 never offers one, since this list was asked for from that very word.
    const bool deep = _candidates.stacked() > 9;
    for (uint16_t i = 1; i <= _candidates.list()->count(); ++i) {
      uint16_t f = _candidates.list()->candAtIndex(i)->flags & ~(kVoCandFlagOpensList | kVoCandFlagInList);
      if (i > 1 && !deep) f |= kVoCandFlagOpensList;
      if (!(_candidates.stacked() == 0)) f |= kVoCandFlagInList;
      _candidates.list()->setCandFlags(f, i);
    }
  }
  uint16_t index = 0;
  // A selected command keeps its place. Otherwise the remembered entry is looked up by text and
  // source, because the fresh list may be ordered differently, and entry 1 is the last resort.
  if (_candidates.list()->candIsCommandAtIndex(_candidates.list()->selIndex())) index = _candidates.list()->selIndex();
  for (uint16_t i = 1; !index && remembered && i <= _candidates.list()->count(); ++i) {
    const VoCand *c = _candidates.list()->candAtIndex(i);
    if (c->text == remembered->text && c->source == remembered->source) index = i;
  }
  if (!index) index = 1;
  if (selectCand(index, true, client) != kVoCmdResultDone) return fail();
  resetCandWindow(client);
  return kVoCmdResultDone;
}

// Opens or leaves a further list. Alternate lists move through convertAlternate with 1 or -1 and
// do not use the stack; for the others, leaving means rollbackCandList, and opening needs
// kVoCandFlagOpensList on the selected entry.
int VoSessionController::cmdCandNav(VoCommandCode code, TextInputClient *client) {
  const VoCandListType type = _candidates.list()->type();
  if (code == kVoCmdFurtherListReturn)
    return type == kVoCandListAlternate ? convertAlternate(-1, client) : rollbackCandList(client);
  const VoCand *c = _candidates.list()->selectedCand();
  if (!c || !(c->flags & kVoCandFlagOpensList)) return kVoCmdResultRefused;
  if (type == kVoCandListAddressBook) return cmdCvtAddress(kVoCmdAddressBook, client);
  if (type == kVoCandListSynonym) return cmdCvtRuigigo(kVoCmdSynonymConvert, client);
  if (type == kVoCandListAlternate) return convertAlternate(1, client);
  if (c->source == kVoCandSourceCommand) return performSelectedCandCmd(client);
  return kVoCmdResultRefused;
}

int VoSessionController::cmdCandDelete(VoCommandCode, TextInputClient *client) {
  VoClause *fc = _composition.clauses().focusClause();
  if (!candWindowIsVisible() || !fc) return kVoCmdResultRefused;
  const VoCandListType type = _candidates.list()->type();
  const uint16_t sel = _candidates.list()->selIndex();
  const uint64_t ctx = context();
  const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
  if (type == kVoCandListHistory || type == kVoCandListSmartRireki) {
    const VoCand *c = _candidates.list()->selectedCand();
    if (!c) return kVoCmdResultDone;
    // Only history words can go: engine entries of kind 0x60, or of kind 0x62 when they were added
    // automatically.
    if (c->source != kVoCandSourceEngine ||
        !(c->kind == 0x60 || (c->kind == 0x62 && (c->flags & kVoCandFlagAutoAdded))))
      return kVoCmdResultRefused;
    std::u16string reading;
    fc->fixedYomiText(&reading);
    const std::u16string text = ownText(*c);
    if (engine().deleteRireki(ctx, reading, text, 1) != 0) return kVoCmdResultRefused;
    // The same list is requested again so that the deleted word disappears from it.
    if (type == kVoCandListSmartRireki) smartRireki(sel, 0, client);
    else cmdCvtHistory(kVoCmdHistoryConvertReading, client);
    return kVoCmdResultDone;
  }
  if (type != kVoCandListEngine) return kVoCmdResultRefused;
  const VoCand *cp = _candidates.list()->selectedCand();
  // Commands, entries of source 10 and kinds above 239 cannot be suppressed.
  if (!cp || cp->source == 10 || cp->source == kVoCandSourceCommand || cp->kind > 239) return kVoCmdResultRefused;
  const VoCand c = *cp;
  const uint16_t original = _candidates.list()->originalIndexAtIndex(sel);
  uint16_t info6 = 0, info7 = 0;
  // Both queries have to succeed before the word is registered, which is the first step that
  // changes anything.
  if (engine().getCandInfo(ctx, focus, original, 6, &info6, sizeof info6) != 0 ||
      engine().getCandInfo(ctx, focus, original, 7, &info7, sizeof info7) != 0)
    return kVoCmdResultRefused;
  const std::u16string reading = readingOf(focus, 1);
  // The word's reading field holds 63 units.
  const std::u16string_view yomi = std::u16string_view(reading).substr(0, 63);
  const std::u16string text = ownText(c);
  // The word is not erased but registered as a suppressed word. The clause is then removed and its
  // reading converted again, so the new candidates are made with that registration in place. Only
  // this call uses the shortened reading; the conversion uses all of it.
  if (engine().registerWord(ctx, 8, yomi, text, u"抑制語", {}) != 0) return kVoCmdResultRefused;
  // Results 0 and 222 count as success and the rest as a refusal, so the 45 passed below is
  // refused.
  auto answer = [](int s) { return s == 0 || s == 222 ? kVoCmdResultDone : kVoCmdResultRefused; };
  int s = engine().removeClause(ctx, 0, focus, 1);
  if (s != 0) return answer(s);
  voengine::Conversion out;
  // The length field is one byte, so a reading of 300 units is given as 255.
  out.clauses[0].nYomiLen = static_cast<uint8_t>(std::min<size_t>(reading.size(), 255));
  s = voengine::textConversion(engine(), ctx, voengine::kInsert, kQELRPCModeInsert | kQELRPCModeFirstLength, reading,
                               &out, 101);
  // One clause was taken out, so exactly one must come back; two clauses would shift the later
  // ones in the engine against the composition.
  if (s != 0 || !voengine::fits(out, reading.size()) || out.count != 1) {
    // The engine no longer holds the clause the composition shows: give it back as text.
    if (s == 0) engine().removeClause(ctx, 0, focus, out.count);
    restoreEngineClauses(focus, 1);
    return answer(s == 0 ? 45 : s);
  }
  _composition.clauses().convert(pref(), focus, out.result, out.clauses, out.count);
  _composition.clauses().setFocusIndex(focus);
  // Fetched again because the conversion has just rewritten this clause.
  fc = _composition.clauses().focusClause();
  const uint16_t oldSort = _candidates.list()->sortType();
  createCandList(_candidates.list(), fc && !fc->_dicPath.empty() ? fc->_dicPath.c_str() : nullptr, oldSort, focus, sel);
  // Keeps the user's place: with entry 9 deleted from a list that now has 8, entry 8 is chosen.
  // Kinds above 239 are passed over on the way, and the walk stops at 1.
  uint16_t i = sel;
  while (i > 1 && (i > _candidates.list()->count() || _candidates.list()->candAtIndex(i)->kind > 239)) --i;
  selectCand(i, false, client);
  resetCandWindow(client);
  return kVoCmdResultDone;
}

// Prepares lookup keys for one entry, or for the whole list when index is 0. Lists other than
// engine lists need no work and count as success.
bool VoSessionController::setupDictionarySearch(uint16_t index) {
  const auto start = std::chrono::steady_clock::now();
  if (_candidates.list()->type() != kVoCandListEngine) return true;
  const uint64_t ctx = context();
  const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
  auto endForm = [&](uint16_t i) {
    uint16_t r[101] = {}, n[101] = {};
    if (engine().getEndForm(ctx, focus, _candidates.list()->originalIndexAtIndex(i), VoEngineRoom(r, 101), VoEngineRoom(n, 101)) ==
        0) {
      // Ends both texts with a zero even when the engine filled all 101 units, leaving at most 100
      // for the text.
      r[100] = n[100] = 0;
      _candidates.list()->setDcsInfoKey(n, r, i);
    } else {
      _candidates.list()->setDcsInfoKey(nullptr, nullptr, i);
    }
  };
  auto skip = [&](uint16_t i) {
    const VoCand *c = _candidates.list()->candAtIndex(i);
    const VoDCSInfo *d = _candidates.list()->dcsInfoAtIndex(i);
    // Entries that already have a lookup status are left alone, so stepping back and forth does
    // not ask the engine again.
    return !c || c->kind > 239 || (d && d->status != kVoDCSNone);
  };
  if (index != 0) {
    if (!skip(index)) endForm(index);
  } else {
    std::u16string reading;
    if (const VoClause *fc = _composition.clauses().focusClause()) fc->yomiText(&reading, 0);
    for (uint16_t i = 1; i <= _candidates.list()->count(); ++i) {
      if (skip(i)) continue;
      const std::u16string t = ownText(*_candidates.list()->candAtIndex(i));
      const uint16_t *u = VoUnits(t);
      // A four-unit glyph notation is not a word to look up, so the entry gets empty keys.
      if (t.size() == 4 && VoIsGlyphCharacter(u, 4, 0)) {
        _candidates.list()->setDcsInfoKey(nullptr, nullptr, i);
      } else if (t.size() == 2 && ZvIsHighSurrogate(u[0]) && ZvIsLowSurrogate(u[1])) {
        _candidates.list()->setDcsInfoKey(u, VoUnits(reading), i);
      } else if (t.size() == 1) {
        // A character accepted by VoIsZenHira serves as its own reading; any other takes the
        // reading of the clause.
        _candidates.list()->setDcsInfoKey(u, VoIsZenHira(u[0]) ? u : VoUnits(reading), i);
      } else {
        // Longer words are looked up by the end form, which costs one engine call for each entry;
        // a long list can therefore reach the one-second warning below.
        endForm(i);
      }
    }
  }
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (spent > 1) ZvLog(ZvLogWarning, kTag, "setupDictionarySearch costed %f seconds", spent);
  return true;
}

// Shows one dictionary's words as a further list over the current one. It works on an
// engine-converted clause, or on an open engine or dictionary list, and undoes its changes when
// the dictionary yields nothing or an exception is thrown.
int VoSessionController::addCandListFrom(const std::string &path, TextInputClient *client) {
  const auto start = std::chrono::steady_clock::now();
  const std::string full = VoFileDefaults::pathByExpandingParameter(path);
  std::error_code ec;
  VoClause *fc = _composition.clauses().focusClause();
  // The error_code form of exists does not throw and gives false on an error, so an unreadable
  // path is refused like a missing one.
  if (full.empty() || !std::filesystem::exists(full, ec) || !fc) return kVoCmdResultRefused;
  const VoFocusMode f = focusMode();
  const VoCandListType type = _candidates.list()->type();
  if (!((f == kVoFocusConverted && fc->_cvtType == kVoCvtEngine) ||
        (f == kVoFocusCandidates && (type == kVoCandListEngine || type == kVoCandListDictionaries))))
    return kVoCmdResultRefused;
  if (!client) client = targetClient();
  int result = kVoCmdResultRefused;
  // The old path and stack depth are noted before the first change, as the failure branch at the
  // end needs both.
  const std::string oldPath = fc->_dicPath;
  const size_t stacked = _candidates.stacked();
  try {
    fc->setDicPath(nullptr);
    const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
    // The push comes before the list is created, so the current list is kept for going back.
    _candidates.push();
    createCandList(_candidates.list(), full.c_str(), 0, focus, 1);
    fc = _composition.clauses().focusClause();
    if (fc && _candidates.list()->count() > 0) {
      if (fc->isSpcCvt()) {
        // The text is copied before revert changes the clause. Converting it again makes this an
        // ordinary engine clause, which selectCand below can then work on.
        const std::u16string text = fc->_text;
        fc->revert(pref());
        fc->convert(pref(), kVoCvtEngine, VoUnits(text), text.size());
        fc->setDicPath(full.c_str());
      }
      renewFlags(_candidates.list(), !(_candidates.stacked() == 0));
      selectCand(_candidates.list()->selIndex() ? _candidates.list()->selIndex() : 1, false, client);
      resetCandWindow(client);
      result = kVoCmdResultDone;
    }
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "excp %s", e.what());
    result = kVoCmdResultRefused;
  }
  if (result != kVoCmdResultDone) {
    // Nothing from that dictionary: the list shown before comes back.
    if (_candidates.stacked() > stacked) _candidates.pop();
    if (VoClause *c = _composition.clauses().focusClause()) c->setDicPath(oldPath.empty() ? nullptr : oldPath.c_str());
  }
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (spent >= 1.0) ZvLog(ZvLogWarning, kTag, "over 1.0 second for addCandListFrom:client:");
  return result;
}
