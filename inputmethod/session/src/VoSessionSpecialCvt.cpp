// Special conversions: history, synonyms, Japanese to English, address-book entries,
// alternate glyphs and radicals, each filling the candidate list with a list of its own.
#include "VoSessionController.h"

#include "VoAddressBook.h"
#include "VoAlternate.h"
#include "VoCandStrings.h"
#include "VoSessionEngine.h"
#include "VoStringConvert.h"
#include "VoTankan.h"
#include "QELRPC.h"
#include "ZvLog.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "ZvUnicode.h"

namespace {

// Replaces the focused clause with the first or a kept entry of a special candidate list, built
// from the engine, the address book, or the glyph and radical tables. The commands follow one
// path: check the focus mode, sometimes reconvert the client's text first, fill a
// SpecialCandBuffer, hand it to the shared candidate list, convert the clause and select the
// entry. The list also holds the state between calls: repeating a command reads its type,
// selection and stored extras to open an entry, step on or wrap round. Queries therefore have to
// finish before the old list is cleared or pushed.
const char *const kTag = "Zorivane2";

// A candidate buffer of the engine's size.
struct SpecialCandBuffer {
  // Callees are told the room is kQELRPCCandTextUnits, so the extra unit stays zero and ends the
  // last text even when the buffer is full.
  std::vector<uint16_t> units = std::vector<uint16_t>(kQELRPCCandTextUnits + 1, 0);
  std::vector<QELRPCCandInf> infs = std::vector<QELRPCCandInf>(kQELRPCCandMax);
  uint16_t count = 0;
  // The own text of candidate i (0-based).
  std::u16string text(uint16_t i) const {
    size_t at = 0;
    for (uint16_t k = 0; k < i; ++k) {
      while (at < units.size() && units[at]) ++at;
      ++at;
    }
    std::u16string s;
    for (size_t k = 0; k < infs[i].len && at + k < units.size(); ++k) s += static_cast<char16_t>(units[at + k]);
    return s;
  }
};

// Only the first "%@" is replaced, and a format without one comes back unchanged. With format
// "A%@B" and argument "x" the result is "AxB".
std::u16string Format(const std::string &key, const std::u16string &argument) {
  std::u16string format = VoCandString(key);
  const size_t at = format.find(u"%@");
  if (at != std::u16string::npos) format.replace(at, 2, argument);
  return format;
}

// A candidate's text can be longer than its own part, so only the first length units go into the
// clause. The min keeps a length beyond the stored text from counting.
std::u16string OwnText(const VoCand &c) { return c.text.substr(0, std::min<size_t>(c.length, c.text.size())); }

// Radical choices are kept in the list as decimal codes ("0" the parts of the original).
std::vector<std::u16string> ChoiceStrings(const std::vector<uint16_t> &codes) {
  // VoRadicalChoiceCode reads these strings back, so the two must agree on plain decimal: {0, 18}
  // becomes {"0", "18"}.
  std::vector<std::u16string> out;
  for (uint16_t c : codes) {
    const std::string s = std::to_string(c);
    out.emplace_back(s.begin(), s.end());
  }
  return out;
}

}  // namespace

// Returns nullopt for anything but one to five ASCII digits, which is how callers tell a code from
// a radical name and fall back to radicalCodeForName. "0" gives a real code 0, not nullopt.
std::optional<uint16_t> VoRadicalChoiceCode(const std::u16string &choice) {
  // Five digits reach 99999 at most, so v cannot overflow 32 bits; the later test then drops
  // values above 65535, such as "70000".
  if (choice.empty() || choice.size() > 5) return std::nullopt;
  uint32_t v = 0;
  for (char16_t c : choice) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - u'0');
  }
  if (v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// Lists history entries for a composition of exactly one clause. It works from raw or idle focus,
// or again on a list that an earlier call marked kSpecialList; then the selected position is
// carried over to the new list.
int VoSessionController::cmdCvtHistory(VoCommandCode code, TextInputClient *client) {
  if (code != kVoCmdHistoryConvert && code != kVoCmdHistoryConvertReading) return kVoCmdResultNotHandled;
  const VoFocusMode f = focusMode();
  uint16_t start = 1;
  if (f != kVoFocusRaw && f != kVoFocusIdle) {
    if (_conversion.stage() != VoSessionConversionState::kSpecialList) return kVoCmdResultRefused;
    start = _candidates.list()->selIndex();
  }
  VoClause *fc = _composition.clauses().focusClause();
  if (_composition.clauses().count() != 1 || !fc) return kVoCmdResultRefused;
  const uint64_t ctx = context();
  // The clause goes back to its unconverted state, and the engine lets go of it, before reading
  // and notation are taken. Otherwise the query would use the candidate chosen last time as its
  // notation.
  if (fc->_state == kVoClauseConverted) fc->revert(pref());
  if (_conversion.onEngine()) engine().removeClause(ctx, 0, 1, 1);
  const std::u16string reading = readingOf(1, 1);
  const std::u16string notation = fc->_text;
  SpecialCandBuffer b;
  const int s = engine().clauseConversion(ctx, kQELRPCClauseHistory, reading, notation,
                                          VoEngineRoom(b.units.data(), kQELRPCCandTextUnits),
                                          {b.infs.data(), kQELRPCCandMax}, &b.count);
  // The clause may already have been reverted above, so when a list was showing the whole step
  // back is left to revert; from the other modes a refusal is enough.
  if (s != 0) {
    if (f == kVoFocusIdle || f == kVoFocusRaw || f == kVoFocusClauseBoundary) return kVoCmdResultRefused;
    return revert(1, client);
  }
  if (b.count == 0) return kVoCmdResultRefused;
  // A history list being refilled is not cleared first; a list of another type is.
  if (_candidates.list()->type() != kVoCandListHistory) _candidates.clear();
  const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
  _candidates.list()->setType(kVoCandListHistory, 0, focus, b.units.data(), b.infs.data(), b.count, pref());
  if (_candidates.list()->count() == 0) return kVoCmdResultRefused;
  // Keeps the carried position inside the new list: position 4 with two entries becomes 2, and 0
  // becomes 1. The count was checked just before, so the upper bound is at least 1.
  const uint16_t sel = std::max<uint16_t>(1, std::min<uint16_t>(start, _candidates.list()->count()));
  const std::u16string text = OwnText(*_candidates.list()->candAtIndex(sel));
  fc->convert(pref(), kVoCvtHistory, VoUnits(text), text.size());
  // This stage is what lets the next history command through while candidates are showing.
  _conversion.setStage(VoSessionConversionState::kSpecialList);
  selectCand(sel, false, client);
  updateActiveInputArea(client);
  resetCandWindow(client);
  return kVoCmdResultDone;
}

// Handles synonyms and Japanese to English with one body. On a converted clause it looks up the
// clause; on its own visible list, an entry flagged kVoCandFlagOpensList is opened in turn.
// Synonym lists are stacked as they open, English ones are replaced.
int VoSessionController::cmdCvtRuigigo(VoCommandCode code, TextInputClient *client) {
  uint16_t mode;
  VoCandListType listType;
  VoCvtType cvtType;
  if (code == kVoCmdSynonymConvert) {
    mode = kQELRPCClauseSynonyms, listType = kVoCandListSynonym, cvtType = kVoCvtSynonym;
  } else if (code == kVoCmdJapaneseToEnglish) {
    mode = kQELRPCClauseEnglish, listType = kVoCandListEnglish, cvtType = kVoCvtEnglish;
  } else {
    return kVoCmdResultNotHandled;
  }
  const auto started = std::chrono::steady_clock::now();
  const bool synonyms = code == kVoCmdSynonymConvert;
  bool reconverted = false;
  if (focusMode() == kVoFocusIdle) {
    const int r = reconvert(4, client);
    if (r != kVoCmdResultDone) return r;
    reconverted = true;
  }
  // A reconversion begun by this call is undone on failure; one that was there before is left
  // alone.
  auto fail = [&] {
    if (reconverted) cancelReconvertNoRestoreTarget();
    return kVoCmdResultRefused;
  };
  try {
    const VoFocusMode f = focusMode();
    // There is no converted text to look up yet, so the key does an ordinary conversion and the
    // list comes with a later press.
    if (f == kVoFocusRaw || f == kVoFocusClauseBoundary) return cmdCvtQel(kVoCmdConvertReading, client);
    bool expand = false, push = false;
    if (f == kVoFocusCandidates) {
      if (_candidates.list()->type() == listType && candWindowIsVisible()) {
        // Synonym lists nest ten deep at most; at that depth the command is refused before the
        // engine is asked.
        if (synonyms && _candidates.stacked() >= 10) return fail();
        const VoCand *sel = _candidates.list()->selectedCand();
        if (sel && (sel->flags & kVoCandFlagOpensList)) {
          expand = true;
          push = synonyms;
        }
      }
    } else if (f != kVoFocusConverted) {
      return fail();
    }
    VoClause *fc = _composition.clauses().focusClause();
    if (!fc) return fail();
    const uint32_t focus = _composition.clauses().focusIndex();
    const std::u16string reading = readingOf(focus, 1);
    const std::u16string notation = fc->_text;
    SpecialCandBuffer b;
    const int s = engine().clauseConversion(context(), mode, reading, notation,
                                            VoEngineRoom(b.units.data(), kQELRPCCandTextUnits),
                                            {b.infs.data(), kQELRPCCandMax}, &b.count);
    // Status 45 counts as a result only while an entry is being opened; in a first lookup it is an
    // error like the others.
    if (s == 45 && expand) {
      // Nothing further: the entry itself, alone.
      std::fill(b.units.begin(), b.units.end(), 0);
      std::copy(notation.begin(), notation.end(), b.units.begin());
      // The length field has eight bits, so the notation's size is capped at 255 instead of
      // wrapping.
      b.infs[0] = QELRPCCandInf{static_cast<uint8_t>(std::min<size_t>(notation.size(), 0xFF)), 0x40, 0, 0, 0, 0};
      b.count = 1;
    } else if (s != 0) {
      ZvLog(ZvLogWarning, kTag, "QELRPCClauseConversion error = %d", s);
      return fail();
    }
    if (b.count == 0) return fail();
    // Done only after the engine has answered with entries, so a failed lookup leaves the old list
    // as it was.
    if (push) _candidates.push();
    else _candidates.clear();
    // Taken after the push or clear, so it is the depth of the list being filled, not of the one
    // it came from.
    const size_t stacked = _candidates.stacked();
    for (uint16_t i = 0; i < b.count; ++i) {
      // The first entry and a sole result never gain the flag here, nor does any entry at depth
      // ten. With three results at depth 2, entries 2 and 3 get kVoCandFlagOpensList and all three
      // get kVoCandFlagInList.
      if (synonyms && b.count > 1 && stacked < 10 && i > 0) b.infs[i].flags |= kVoCandFlagOpensList;
      if (stacked > 0) b.infs[i].flags |= kVoCandFlagInList;
    }
    _candidates.list()->setType(listType, 0, static_cast<uint16_t>(focus), b.units.data(), b.infs.data(), b.count, pref());
    if (_candidates.list()->count() == 0) return fail();
    _candidates.list()->setSelIndex(1);
    const std::u16string text = OwnText(*_candidates.list()->candAtIndex(1));
    fc->convert(pref(), cvtType, VoUnits(text), text.size());
    const _VoPrefRec *p = pref();
    if (p && p->infoMode == kVoPrefInfoShown && p->infoDic == kVoPrefInfoTkw) setupTkwInfo();
    selectCand(1, false, client);
    updateActiveInputArea(client);
    resetCandWindow(client);
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (spent >= 1.0) ZvLog(ZvLogWarning, kTag, "over 1.0 second for cmdCvtRuigigo:client:");
    return kVoCmdResultDone;
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "excep = %s", e.what());
    // The exception may have come after a push or a partly filled list, so the list is emptied
    // before the refusal.
    _candidates.clear();
    return fail();
  }
}

// Works in two levels. The first call searches people by the clause's text; a second call on the
// visible list replaces the selected person by that person's properties, with the list of people
// pushed underneath.
int VoSessionController::cmdCvtAddress(VoCommandCode code, TextInputClient *client) {
  if (code != kVoCmdAddressBook) return kVoCmdResultNotHandled;
  VoAddressBook &book = VoAddressBook::sharedAddressBook();
  book.setServer(&engine());
  bool reconverted = false;
  if (focusMode() == kVoFocusIdle) {
    const int r = reconvert(4, client);
    if (r != kVoCmdResultDone) return r;
    reconverted = true;
    // Reconversion can succeed and still leave nothing to search for, so it is undone here.
    if (!_composition.clauses().focusClause() || _composition.clauses().focusClause()->_text.empty()) {
      cancelReconvertNoRestoreTarget();
      return kVoCmdResultRefused;
    }
  }
  auto fail = [&] {
    if (reconverted) cancelReconvertNoRestoreTarget();
    return kVoCmdResultRefused;
  };
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) return fail();
  SpecialCandBuffer b;
  bool properties = false;
  std::vector<std::any> ids;
  if (focusMode() == kVoFocusCandidates && _candidates.list()->type() == kVoCandListAddressBook &&
      candWindowIsVisible()) {
    const VoCand *sel = _candidates.list()->selectedCand();
    if (!sel) return fail();
    // The value tells the two levels apart: a person is kVoABPersonValue plus an index, and values
    // from kVoABPropertyValue up are properties, which open nothing further. The third person has
    // kVoABPersonValue + 2, giving index 2 into the unique ids.
    if (sel->value >= kVoABPropertyValue) return fail();
    if (sel->value < kVoABPersonValue) return fail();
    const uint32_t person = sel->value - kVoABPersonValue;
    const std::optional<std::u16string> uid = _candidates.list()->uniqueIdAtIndex(person);
    if (!uid) {
      ZvLog(ZvLogWarning, kTag, "no uniqueId");
      return fail();
    }
    b.count = book.getPropertiesForUniqueId(&*uid, person, b.units.data(), kQELRPCCandTextUnits, b.infs.data(),
                                            kQELRPCCandMax);
    if (b.count == 0) return fail();
    // Pushed only once there are properties to show, and after the unique id has been read from
    // the list of people.
    _candidates.push();
    properties = true;
  } else {
    // The search has to come first: getResultsAsCands takes no key and gives what the book found
    // last.
    for (const std::u16string &id : book.searchUniqueIdsForKey(fc->_text)) ids.emplace_back(id);
    b.count = book.getResultsAsCands(b.units.data(), kQELRPCCandTextUnits, b.infs.data(), kQELRPCCandMax);
    if (b.count == 0) return fail();
    _candidates.clear();
  }
  const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
  _candidates.list()->setType(kVoCandListAddressBook, 0, focus, b.units.data(), b.infs.data(), b.count, pref());
  // The ids are kept in search order, since a later call finds the person by index. A property
  // list gets none, because its entries do not open.
  if (!properties) _candidates.list()->setPersonUniqueIds(&ids);
  if (_candidates.list()->count() == 0) return fail();
  const std::u16string text = OwnText(*_candidates.list()->candAtIndex(1));
  fc->convert(pref(), kVoCvtAddressBook, VoUnits(text), text.size());
  _conversion.setEditingBoundaries(false);
  selectCand(1, false, client);
  updateActiveInputArea(client);
  resetCandWindow(client);
  return kVoCmdResultDone;
}

int VoSessionController::cmdCvtAlternate(VoCommandCode code, TextInputClient *client) {
  if (code != kVoCmdAlternateGlyph) return kVoCmdResultNotHandled;
  return convertAlternate(1, client);
}

// Shows the alternates of one character of the clause at a time. A first call starts at character
// 0; while the list for this clause is visible, step moves to the next (positive), the previous
// (negative) or the same (0) character.
int VoSessionController::convertAlternate(int16_t step, TextInputClient *client) {
  const auto started = std::chrono::steady_clock::now();
  VoFocusMode f = focusMode();
  if (f == kVoFocusRaw || f == kVoFocusClauseBoundary) return cmdCvtQel(kVoCmdConvertReading, client);
  if (f == kVoFocusIdle) {
    const int r = reconvert(2, client);
    if (r != kVoCmdResultDone) return r;
    // Reconversion changes the focus, so the mode read above no longer holds.
    f = focusMode();
    if (f == kVoFocusIdle) return kVoCmdResultRefused;
  }
  if (f != kVoFocusConverted && f != kVoFocusCandidates) return kVoCmdResultRefused;
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) return kVoCmdResultRefused;
  const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
  const std::u16string text = fc->_text;
  const size_t n = VoGetCharacterCount(VoUnits(text), text.size());
  size_t index = 0;
  // The clause index is compared too, so a list left from another clause does not set the starting
  // character.
  if (candWindowIsVisible() && _candidates.list()->type() == kVoCandListAlternate &&
      _candidates.list()->clauseIndex() == focus) {
    const VoCand *sel = _candidates.list()->selectedCand();
    if (sel && sel->source == kVoCandSourceAlternate) {
      const size_t v = sel->value;
      // Wraps at both ends. With n = 3, character 2 steps forward to 0, and character 0 steps back
      // to 2.
      if (step > 0) index = v + 1 < n ? v + 1 : 0;
      else if (step < 0) index = v == 0 ? (n ? n - 1 : 0) : v - 1;
      else index = v;
    }
  }
  // Also catches an empty clause, where n is 0, and a stored position past the end of a text that
  // has become shorter.
  if (index >= n) return kVoCmdResultRefused;
  SpecialCandBuffer b;
  // VoAlternateConvert is given no length, so it needs a copy that ends in a zero unit.
  std::vector<uint16_t> source(text.begin(), text.end());
  source.push_back(0);
  const int s = VoAlternateConvert(source.data(), static_cast<uint32_t>(index), b.units.data(), kQELRPCCandTextUnits,
                                   b.infs.data(), kQELRPCCandMax, &b.count);
  if (s == 42 || b.count == 0) return kVoCmdResultRefused;
  _candidates.clear();
  _candidates.list()->setType(kVoCandListAlternate, 0, focus, b.units.data(), b.infs.data(), b.count, pref());
  if (_candidates.list()->count() == 0) return kVoCmdResultRefused;
  const std::u16string first = OwnText(*_candidates.list()->candAtIndex(1));
  fc->convert(pref(), kVoCvtAlternate, VoUnits(first), first.size());
  selectCand(1, false, client);
  showCandWindow(client);
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (spent >= 1.0) ZvLog(ZvLogWarning, kTag, "over 1.0 second for convertAlternate:client:");
  return kVoCmdResultDone;
}

// Finds kanji by radical or by shared parts. A first call starts from the clause's text; repeating
// it on the visible radical list moves to the next stored choice, wrapping after the last.
int VoSessionController::cmdCvtRadical(VoCommandCode code, TextInputClient *client) {
  if (code != kVoCmdRadical) return kVoCmdResultNotHandled;
  bool reconverted = false;
  if (focusMode() == kVoFocusIdle) {
    const int r = reconvert(4, client);
    if (r != kVoCmdResultDone) return r;
    reconverted = true;
    if (focusMode() == kVoFocusIdle) {
      cancelReconvertNoRestoreTarget();
      return kVoCmdResultRefused;
    }
  }
  auto fail = [&] {
    if (reconverted) cancelReconvertNoRestoreTarget();
    return kVoCmdResultRefused;
  };
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) return fail();
  VoTankan &tankan = VoTankan::sharedInstance();
  std::u16string original = fc->_text;
  // The text may itself name a radical. Code 0 makes convertRadical look the characters up
  // instead.
  uint16_t radical = tankan.radicalCodeForName(original);
  int16_t keep = 0;
  if (candWindowIsVisible() && focusMode() != kVoFocusRaw) {
    if (_candidates.list()->type() == kVoCandListRadical) {
      const std::vector<std::u16string> choices = _candidates.list()->radicalChoices();
      // With a single choice there is nothing to move on to.
      if (choices.size() < 2) return fail();
      const uint16_t selected = _candidates.list()->selectedRadical();
      size_t at = choices.size();
      for (size_t i = 0; i < choices.size(); ++i) {
        // A choice can be a decimal code or a radical name, so both forms are brought to a code
        // before comparing.
        std::optional<uint16_t> c = VoRadicalChoiceCode(choices[i]);
        if (!c) c = tankan.radicalCodeForName(choices[i]);
        if (*c == selected) {
          at = i;
          break;
        }
      }
      if (at == choices.size()) {
        ZvLog(ZvLogWarning, kTag, "no selected");
        return fail();
      }
      // With choices {"0", "18", "33"} and 33 selected, at is 2 and (2 + 1) % 3 gives "0", the
      // search by parts again.
      const std::u16string &next = choices[(at + 1) % choices.size()];
      const std::optional<uint16_t> c = VoRadicalChoiceCode(next);
      radical = c ? *c : tankan.radicalCodeForName(next);
      // The clause now holds a candidate from the list, so the text the search began with is taken
      // from the list.
      original = _candidates.list()->radicalOriginal();
      if (original.empty()) return fail();
      keep = 1;
    } else if (_candidates.list()->type() != kVoCandListEngine) {
      return fail();
    }
  }
  const int r = convertRadical(radical, keep, original, client);
  if (r != kVoCmdResultDone && reconverted) cancelReconvertNoRestoreTarget();
  return r;
}

// Fills the radical list for a given code, or for the characters of original when radical is 0. A
// nonzero keep carries the present choices over, provided they belong to the same original.
// Returns kVoCmdResultDone only when the clause has been converted.
int VoSessionController::convertRadical(uint16_t radical, int16_t keep, const std::u16string &original,
                                        TextInputClient *client) {
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) {
    ZvLog(ZvLogWarning, kTag, "no clause");
    return kVoCmdResultRefused;
  }
  std::u16string reading;
  // The reading is needed only as a condition: a clause without one is refused.
  fc->yomiText(&reading, 0);
  if (reading.empty()) {
    ZvLog(ZvLogWarning, kTag, "no yomi");
    return kVoCmdResultRefused;
  }
  if (original.empty()) {
    ZvLog(ZvLogWarning, kTag, "no original");
    return kVoCmdResultRefused;
  }
  VoTankan &tankan = VoTankan::sharedInstance();
  SpecialCandBuffer b;
  std::vector<std::u16string> choices;
  std::u16string label;
  auto nameOf = [&tankan](uint16_t code) { return tankan.radicalNameForCode(code).value_or(u""); };
  if (radical != 0) {
    b.count = tankan.candidatesForRadicalCode(radical, &original, b.units.data(), kQELRPCCandTextUnits,
                                              b.infs.data(), kQELRPCCandMax);
    if (b.count == 0) {
      ZvLog(ZvLogWarning, kTag, "not found");
      return kVoCmdResultRefused;
    }
    // Copied now, because the list is cleared further down. Choices made for another original
    // would offer the wrong radicals, so they are dropped and a label is used instead.
    if (keep && _candidates.list()->radicalOriginal() == original) choices = _candidates.list()->radicalChoices();
    const std::u16string name = nameOf(radical);
    label = name == original ? original : Format("kCandStr_RadicalFormat", name);
  } else {
    const std::u16string known = tankan.distillTargetCharacters(original);
    if (known.empty()) {
      ZvLog(ZvLogWarning, kTag, "not found");
      return kVoCmdResultRefused;
    }
    // One character is one UTF-16 unit or a surrogate pair: U+20B9F is stored as D842 DF9F, so
    // size 2 still counts as one.
    const bool one = known.size() == 1 || (known.size() == 2 && ZvIsHighSurrogate(known[0]));
    std::vector<uint16_t> codes;
    if (one) {
      const uint32_t c = known.size() == 1 ? known[0] : ZvSurrogatePair(known[0], known[1]);
      codes = tankan.radicals(kVoRadicalPrimary, c);
      b.count = tankan.candidatesForCharacter(c, b.units.data(), kQELRPCCandTextUnits, b.infs.data(), kQELRPCCandMax);
      // One candidate or none is too little for a list by parts, so the character's first radical
      // is searched instead.
      if (b.count <= 1 && !codes.empty()) {
        radical = codes.front();
        if (radical & 0xF) {
          // Codes differing only in the low four bits can share a name; then the base is searched.
          // For instance 0x123 becomes 0x120 if both have the same name.
          const uint16_t base = static_cast<uint16_t>(radical & ~0xF);
          if (nameOf(radical) == nameOf(base)) radical = base;
        }
        b.count = tankan.candidatesForRadicalCode(radical, &original, b.units.data(), kQELRPCCandTextUnits,
                                                  b.infs.data(), kQELRPCCandMax);
      }
    } else {
      b.count = tankan.candidatesForRadicalsInString(original, b.units.data(), kQELRPCCandTextUnits, b.infs.data(),
                                                     kQELRPCCandMax);
    }
    if (b.count == 0) {
      ZvLog(ZvLogWarning, kTag, "not found");
      return kVoCmdResultRefused;
    }
    if (radical == 0) {
      // Code 0 goes in front as the choice now showing: {18, 33} becomes {0, 18, 33}, and the next
      // press moves to 18. For several characters codes is empty, so "0" is the only choice.
      codes.insert(codes.begin(), 0);
      label = Format("kCandStr_PartsFormat", original);
    } else {
      label = Format("kCandStr_RadicalFormat", nameOf(radical));
    }
    choices = ChoiceStrings(codes);
  }
  _candidates.clear();
  const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
  _candidates.list()->setType(kVoCandListRadical, 0, focus, b.units.data(), b.infs.data(), b.count, pref());
  if (!choices.empty()) _candidates.list()->setRadicalChoices(choices, original);
  else _candidates.list()->setRadicalLabel(label, original);
  // Stores the radical actually used, which may differ from the argument after the fallback above;
  // cmdCvtRadical looks for it to find the next choice.
  _candidates.list()->setSelectedRadical(radical);
  const VoCand *first = _candidates.list()->candAtIndex(1);
  if (!first) {
    ZvLog(ZvLogWarning, kTag, "cand is not");
    return kVoCmdResultRefused;
  }
  const std::u16string text = OwnText(*first);
  fc->convert(pref(), kVoCvtRadical, VoUnits(text), text.size());
  selectCand(1, false, client);
  showCandWindow(client);
  return kVoCmdResultDone;
}

// Applies a choice picked by its string, a code or a name. With no client given, the session's
// target client is used; every failure ends in a beep, as there is no result to return.
void VoSessionController::performRadicalChoice(const std::u16string &choice, TextInputClient *client) {
  TextInputClient *k = client ? client : targetClient();
  if (!k) {
    beep();
    return;
  }
  const std::optional<uint16_t> number = VoRadicalChoiceCode(choice);
  const uint16_t code = number ? *number : VoTankan::sharedInstance().radicalCodeForName(choice);
  const std::u16string original = _candidates.list()->radicalOriginal();
  // The order matters: convertRadical runs only when a radical list with a stored original is
  // visible, since keep = 1 relies on that list.
  if (!candWindowIsVisible() || _candidates.list()->type() != kVoCandListRadical || original.empty() ||
      convertRadical(code, 1, original, k) != kVoCmdResultDone)
    beep();
}
