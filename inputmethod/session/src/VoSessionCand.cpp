// Candidate lists from the engine or from character codes, the list stack, the candidate
// window and its callbacks, command items, word information.
#include "VoSessionController.h"
#include "Votra/VoPreferenceKeys.h"
#include "VoSessionEngine.h"

#include "VoCandStrings.h"
#include "VoStringConvert.h"
#include "QELRPC.h"
#include "Votra/VoCodeConvert.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoKeylayout.h"
#include "Votra/VoPreferences.h"
#include "VoCharClass.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"
#include "ZvPlist.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "ZvUnicode.h"

namespace {
const char *const kTag = "Zorivane2";

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
std::u16string FormatWith(std::u16string format, const std::u16string &arg) {
  // Only the first placeholder is filled: "%@ から探す" with "A" gives "A から探す". A format without one
  // gets the argument at its end.
  const size_t at = format.find(u"%@");
  if (at == std::u16string::npos) return format + arg;
  return format.replace(at, 2, arg);
}

// The engine may offer one notation twice (a learned word and the reading's katakana form):
// the list keeps its first, so that each candidate shows once.
// Whether it removed any.
bool removeRepeatedCands(VoCandList *list) {
  std::set<std::u16string> seen;
  bool removed = false;
  // Indexes start at 1. After a removal the next candidate slides into place i, so i advances only
  // when nothing was removed, and the count is read again each time.
  for (uint16_t i = 1; i <= list->count();) {
    const VoCand *c = list->candAtIndex(i);
    // Only candidates from the engine are compared and remembered; entries from other sources stay
    // even if their text repeats.
    if (c && c->source == kVoCandSourceEngine && !seen.insert(c->text.substr(0, c->length)).second) {
      list->removeCandAtIndex(i);
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

}  // namespace

// Refills list for one clause and returns it; null comes back only for a null list. Clause 0, an
// unknown clause or a failed request leaves the list empty, so callers should look at its count.
// The source is the character code table in code mode, one dictionary when dicPath is given, and
// otherwise the engine's normal conversion.
VoCandList *VoSessionController::createCandList(VoCandList *list, const char *dicPath, uint16_t sortType,
                                                uint16_t clause, uint16_t cand) {
  if (!list) return nullptr;
  // Saved selections stay: a rebuild between saveSelection and restoreSelection keeps its choice.
  list->clear();
  const _VoPrefRec *p = pref();
  VoClause *c = clause ? _composition.clauses().clauseAtIndex(clause) : nullptr;
  if (c) {
    // One unit more than the engine is told about, kept for the terminator written after the call.
    std::vector<uint16_t> cands(kQELRPCCandTextUnits + 1, 0);
    std::vector<QELRPCCandInf> infs(kQELRPCCandMax);
    uint16_t count = 0;
    VoCandListType type = kVoCandListEngine;
    int s;
    if (inputMode().effectiveMode == kVoInputModeCode) {
      type = kVoCandListCode;
      s = codesForClause(clause, cands.data(), kQELRPCCandTextUnits, infs.data(), kQELRPCCandMax, &count);
    } else if (dicPath && *dicPath) {
      s = engine().getCandListExt(context(), clause, dicPath, VoEngineRoom(cands.data(), kQELRPCCandTextUnits),
                                  {infs.data(), kQELRPCCandMax}, &count);
    } else {
      s = engine().getCandList(context(), clause, sortType, VoEngineRoom(cands.data(), kQELRPCCandTextUnits),
                               {infs.data(), kQELRPCCandMax}, &count);
    }
    cands[kQELRPCCandTextUnits] = 0;
    if (s == 0) {
      // The reported count is held to the size of infs, which setType reads up to that count.
      if (count > kQELRPCCandMax) count = kQELRPCCandMax;
      list->setType(type, sortType, clause, cands.data(), infs.data(), count, p);
      if (type == kVoCandListCode) {
        c->setDicPath(nullptr);
        list->setDicPath(nullptr);
      } else {
        // After a removal the engine's number of the candidate finds its place.
        if (removeRepeatedCands(list) && cand) cand = std::max<uint16_t>(list->indexForOriginalIndex(cand), 1);
        if (!c->_suppliedText.empty()) {
          const VoCand *first = list->candAtIndex(1);
          VoCand sup;
          // The length field below has 8 bits, so the supplied text is cut to 255 units to keep
          // length and text in agreement.
          sup.text = c->_suppliedText.substr(0, 255);
          sup.length = static_cast<uint8_t>(sup.text.size());
          // The supplied text borrows the word information of the engine's first candidate, or 0
          // if the engine gave none. It has to be looked up before the insertion makes the
          // supplied text number 1.
          sup.wordInfo = first ? first->wordInfo : 0;
          sup.source = 6;
          list->insertCand(&sup, 1);
        }
        c->setDicPath(dicPath && *dicPath ? dicPath : nullptr);
        // The clause's copy is used from here on, so list and clause hold the same path. An empty
        // one means the normal conversion, which keeps the engine's order and skips the sorting
        // below.
        list->setDicPath(c->_dicPath.c_str());
        if (!c->_dicPath.empty()) {
          if (sortType == 2) list->sort(2, VoCandCompareForAdditionalCodeLast);
          else if (sortType == 1) list->sort(1, VoCandCompareForAdditionalCodeFirst);
          else list->sort(0, VoCandCompareForAdditional);
        }
        if (list == _candidates.list()) setupDictionarySearch(0);
      }
      // Selected last, because removing, inserting and sorting all happen on the filled list
      // before this.
      list->setSelIndex(cand);
    }
  }
  // Word information is fetched just for the list the candidate window uses, not for other lists
  // passed in.
  if (p && p->infoMode == kVoPrefInfoShown && p->infoDic == kVoPrefInfoTkw && list == _candidates.list())
    setupTkwInfo();
  return list;
}

// Lists characters by consecutive codes, starting from the clause's first character, in the same
// buffer form as the engine's candidates. Answers 0 on success, 1 when there is no usable starting
// character and 42 when the buffer is too small. The count is zeroed before any of these checks.
int VoSessionController::codesForClause(uint32_t clause, uint16_t *cands, size_t length, QELRPCCandInf *infs,
                                        size_t infLength, uint16_t *count) {
  *count = 0;
  const VoClause *c = _composition.clauses().clauseAtIndex(clause);
  if (!c || c->_text.empty() || c->_text[0] == 0) return 1;
  if (length < 4) return 42;
  const _VoPrefRec *p = pref();
  const uint16_t ch = c->_text[0];
  size_t at = 0;
  uint16_t n = 0;
  // Texts lie one after another, each closed by a zero, with its length and code in infs. Two
  // single characters thus take four units: A, 0, B, 0. The loops check for room before calling,
  // as this does not.
  auto add = [&](const uint16_t *units, size_t len, uint32_t value) {
    std::memcpy(cands + at, units, len * 2);
    cands[at + len] = 0;
    infs[n] = QELRPCCandInf{static_cast<uint8_t>(len), 0, 0, 2, 0, value};
    at += len + 1;
    ++n;
  };
  // Without preferences the Shift-JIS branch is taken.
  if (p && p->inputCodeSystem != kVoPrefCodeShiftJIS) {
    // Each candidate in this branch is a single unit, and half of a surrogate pair is not a
    // character.
    if (ZvIsSurrogate(ch)) return 1;
    // Three free units are needed: the character, its terminator and the final zero after the
    // loop. The counter is 32 bits wide and stops before 0xFFFD.
    for (uint32_t code = ch; n < infLength && n < kQELRPCCandMax && code < 0xFFFD && length - at >= 3; ++code) {
      const uint16_t u = static_cast<uint16_t>(code);
      add(&u, 1, code);
    }
  } else {
    uint16_t code = VoCodeConvertUnicodeToSJIS(VoUnits(c->_text), c->_text.size(), kVoCodeConvertSJIS, nullptr);
    if (code == 0) return 1;
    // Skipped codes use up steps as well, so gaps in the table make the list shorter than 255.
    for (int step = 0; step < 255 && n < infLength && length - at >= 3; ++step, ++code) {
      if (code > 0xFF) {
        const uint8_t lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
        // A lead byte outside the two double-byte ranges ends the list, while a bad trail byte is
        // just stepped over. From 0x817E the next code 0x817F has no valid trail, so 0x8180
        // follows.
        if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC))) break;
        if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))) {
          if (code == 0xFFFE) break;
          continue;
        }
      }
      uint16_t units[16];
      size_t len = VoCodeConvertSJISToUnicode(code, units, 16);
      // A code can give several units, so room is checked again with its real length, keeping one
      // unit back for the final zero.
      if (len == 0 || at + len + 1 > length - 1) break;
      // Control characters end the list instead of being offered.
      if (units[0] < 0x20 || (units[0] >= 0x7F && units[0] <= 0x9A)) break;
      add(units, len, code);
      if (code == 0xFFFE) break;
    }
  }
  // An empty text after the last entry closes the buffer; the room checks above kept this unit
  // free.
  cands[at] = 0;
  *count = n;
  return 0;
}

bool VoSessionController::candWindowIsVisible() { return _candidates.windowIsVisible(); }

void VoSessionController::showCandWindow(TextInputClient *client) {
  // A visible window that already serves this controller is refreshed in place; otherwise it is
  // set up from the beginning.
  if (!updateCandWindow(client)) resetCandWindow(client);
}

bool VoSessionController::updateCandWindow(TextInputClient *) {
  if (!candWindowIsVisible()) return false;
  // The window may be serving another controller. It is then closed, and false tells
  // showCandWindow to set it up again for this one.
  if (_candidates.window()->target() == this) {
    _candidates.window()->candListDidChangeSelection();
    return true;
  }
  _candidates.closeWindow();
  return false;
}

// Builds the label that tells which key selects from the history list. It also has a side effect:
// while the focus clause is unconverted, the first candidate gets a supplement naming the key that
// fixes it. Missing preferences, key assignment or layout give an empty label and no supplement.
std::u16string VoSessionController::smartRirekiLabel(TextInputClient *client) {
  const _VoPrefRec *p = pref();
  if (!p || !p->sousaKeyAssign || !p->inputKeyboardLayout) return {};
  std::shared_ptr<VoKeylayout> layout =
      VoKeylayout::keylayoutWithIdentifier(ZvCFStringGetUTF8(p->inputKeyboardLayout.get()));
  if (!layout) return {};
  const uint32_t keyboard = client ? keyboardType(client) : 0;
  // The readable name of the first key bound to a command, with its modifier words.
  auto keyName = [&](VoCommandCode command) -> std::optional<std::u16string> {
    uint16_t key = 0;
    uint8_t modifiers = 0;
    // Only binding 0 is asked for, so further keys assigned to the command are not mentioned.
    if (!p->sousaKeyAssign->findForCommand(command, 2, 0, &key, &modifiers)) return std::nullopt;
    std::u16string name = layout->readableKeyEquivalentForKeyCode(key, keyboard);
    // A single small letter is shown as on the key cap: 0x61 - 0x20 = 0x41 turns a into A.
    if (name.size() == 1 && name[0] >= u'a' && name[0] <= u'z') name[0] = static_cast<char16_t>(name[0] - 0x20);
    // The key's name doubles as the table key and the fallback, so a name without a translation is
    // shown unchanged.
    name = VoCandString(ZvPlistUTF8(name), name);
    if (std::optional<std::u16string> m = VoKeyEquivalentModifiersString(modifiers, 0)) name = *m + name;
    return name;
  };
  std::vector<std::u16string> lines;
  if (focusMode() == kVoFocusRaw) {
    if (std::optional<std::u16string> fix = keyName(kVoCmdSmartHistoryChoose))
      _candidates.list()->setSupplement(FormatWith(VoCandString("kSmartRireki_FixFormat"), *fix), 1);
  }
  if (std::optional<std::u16string> select = keyName(kVoCmdSmartHistoryNext))
    lines.push_back(FormatWith(VoCandString("kSmartRireki_SelectFormat"), *select));
  std::u16string label;
  for (const std::u16string &line : lines) {
    if (!label.empty()) label += u"\n";
    label += line;
  }
  return label;
}

// Places the candidate window at the start of the focus clause and hands it the current list.
// False means that nothing is shown because the list is empty or there is no client or window, or
// that showAt itself said no. The time checks only write to the log.
bool VoSessionController::resetCandWindow(TextInputClient *client) {
  const auto start = std::chrono::steady_clock::now();
  if (!client) client = targetClient();
  if (_candidates.list()->count() == 0 || !client) return false;
  const _VoPrefRec *p = pref();
  // Where the focus clause begins.
  const uint32_t focus = _composition.clauses().focusIndex();
  std::u16string before;
  // The length of the text before the focus clause is the character index to ask the client about.
  // With clause 1 in focus, or none, the index stays 0.
  if (focus > 1) _composition.clauses().displayText(1, focus - 1, &before);
  IMKRect rect;
  std::optional<IMKTextAttributes> attrs = client->attributesForCharacterIndex(before.size(), &rect);
  bool vertical = false;
  IMKPoint anchor = rect.origin;
  if (attrs && attrs->orientation) {
    if (*attrs->orientation == 0) {
      // Orientation 0 stands for vertical text here, and the anchor moves by the height of the
      // rectangle to its other edge.
      vertical = true;
      anchor.y = rect.origin.y + rect.height;
    }
  } else if (rect.height == 1.0 && rect.width > 1.0) {
    // A client that reports no orientation is judged by its rectangle: one that is 1 high and
    // wider than 1, say 16 by 1, is taken as a vertical line.
    vertical = true;
    anchor.y = rect.origin.y + 1;
  }
  InputMethodDelegate *d = inputMethodDelegate();
  VoSessionCandWindow *w = d ? d->candControllerForCandType(
                                   _candidates.list()->type(),
                                   p && p->candType == kVoPrefCandOneLine ? kVoCandWindowHoriz : kVoCandWindowScroll)
                             : nullptr;
  if (!w) return false;
  // The window must be taken before it is filled, since its callbacks are refused unless they come
  // from the window held in _candidates.
  _candidates.takeWindow(w);
  if (w->type() == kVoCandWindowSmartRireki) w->setLabel(smartRirekiLabel(client));
  if (secondsSince(start) > 1) ZvLog(ZvLogWarning, kTag, "resetCandWindow cost over 1 second in preparing");
  if (w->type() == kVoCandWindowScroll) {
    // The search entry belongs in the list before setCandList passes it on, and only the scrolling
    // window gets one.
    VoSessionCandidates::addSearchEntry(_candidates.list(), pref());
    if (secondsSince(start) > 1) ZvLog(ZvLogWarning, kTag, "resetCandWindow cost over 1 second in search add cand item");
  }
  w->setTarget(this);
  w->setup(p, attrs ? attrs->font.get() : nullptr);
  w->setCandList(_candidates.list());
  w->setKeyboardType(_currentKeyEvent.keyboard);
  w->setSupportsGlyph(_supportsGlyph);
  if (secondsSince(start) > 1)
    ZvLog(ZvLogWarning, kTag, "resetCandWindow cost over 1 second in setting cand list to cand window");
  // The extent across the line is passed along: the width for vertical text, the height for
  // horizontal.
  const bool shown = w->showAt(anchor, vertical, vertical ? rect.width : rect.height, 1);
  _candidates.resetSelectCount();
  if (secondsSince(start) > 1) ZvLog(ZvLogWarning, kTag, "resetCandWindow cost over 1 second in showing cand window");
  return shown;
}

bool VoSessionController::candWindowControllerSelectIndex(VoSessionCandWindow *window, VoCandList *list,
                                                          uint16_t index) {
  // Callbacks from a window or list that is no longer the current one are refused, because the
  // index would refer to other candidates.
  if (window != _candidates.window() || list != _candidates.list() || !_composition.clauses().focusClause()) return false;
  return selectCand(index, false, targetClient()) == kVoCmdResultDone;
}

int VoSessionController::candWindowConvertRadical(uint16_t radical, int16_t keep, const std::u16string &original) {
  return convertRadical(radical, keep, original, targetClient());
}

int VoSessionController::candWindowAddCandListFrom(const std::string &parameterisedPath) {
  return addCandListFrom(parameterisedPath, targetClient());
}

void VoSessionController::candWindowControllerIsDoubleClicked(VoSessionCandWindow *window) {
  // A double click on an ordinary candidate just closes the window; the candidate was already
  // selected. Command entries are carried out instead and leave the window to the command.
  if (window != _candidates.window()) return;
  const VoCand *c = _candidates.list()->selectedCand();
  if (c && c->source == kVoCandSourceCommand) {
    if (c->value == kVoCmdItemAdditionalDictionaries || c->value == kVoCmdItemAdditionalDictionary) {
      if (cmdSearchAdditionalCand(c->value, targetClient()) != kVoCmdResultDone) beep();
    } else if (c->value == 0 && _candidates.list()->type() == kVoCandListDictionaries) {
      // The no-dictionary entry does nothing.
    } else {
      beep();
    }
    return;
  }
  _candidates.closeWindow();
}

// Fetches word information for the candidates flagged as having some, and answers whether there is
// anything to show. Candidates whose heading is already filled are not requested again, so
// repeated calls cost little.
bool VoSessionController::setupTkwInfo() {
  const VoCandListType type = _candidates.list()->type();
  if ((type != kVoCandListEngine && type != kVoCandListEnglish) || _candidates.list()->count() == 0) return false;
  const _VoPrefRec *p = pref();
  const uint8_t tkwType = p ? p->tkwType : 0;
  const std::u16string hint = u"半角化連続変換（標準では [F8] キー）を使って大文字／小文字に変換できます";
  bool any = false;
  const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
  for (uint16_t i = 1; i <= _candidates.list()->count(); ++i) {
    const VoCand *c = _candidates.list()->candAtIndex(i);
    const VoTkw *have = _candidates.list()->tkwAtIndex(i);
    if (!c || !(c->flags & kVoCandFlagHasTkw)) continue;
    if (have && !have->midashi.empty()) {
      any = true;
      continue;
    }
    // Hinted candidates get the case conversion hint when the engine has no explanation for them
    // or the request fails.
    const bool hinted = c->flags & 0x0100;
    const std::u16string own = c->text.substr(0, c->length);
    char16_t h[33] = {}, e[1025] = {}, x[1025] = {}, m[65] = {};
    VoTkw t;
    // The engine is asked by its own number, since removal, insertion and sorting may have moved
    // the candidate in the list.
    if (engine().getTkwData(context(), focus, _candidates.list()->originalIndexAtIndex(i), h, e, x, m) == 0) {
      // Closes each buffer at its last unit, so the assignments below stop within it even if the
      // engine filled it completely.
      h[32] = e[1024] = x[1024] = m[64] = 0;
      t.midashi = h;
      t.explanation = e;
      t.example = x;
      t.comment = m;
      if (hinted && t.explanation.empty()) {
        t.explanation = hint;
        if (tkwType == 0) t.midashi = u"【ヒント】";
      }
    } else if (hinted) {
      t.explanation = hint;
      t.midashi = tkwType == 0 ? u"【ヒント】" : own;
    } else {
      ZvLog(ZvLogWarning, kTag, "Tkw data or comment is invalid");
    }
    if (!t.midashi.empty() || !t.explanation.empty()) any = true;
    _candidates.list()->setTkw(&t, i);
  }
  return any;
}

int VoSessionController::performSelectedCandCmd(TextInputClient *client) {
  if (!candWindowIsVisible()) return 0;
  const uint16_t sel = _candidates.list()->selIndex();
  // An answer of 0 means that no command was selected and nothing was done.
  if (!_candidates.list()->candIsCommandAtIndex(sel)) return 0;
  const uint32_t code = _candidates.list()->commandAtIndex(sel);
  ZvLog(ZvLogInfo, kTag, "performSelectedCandCmd = %X", code);
  // The two dictionary items are handled by the session itself and must be picked out before the
  // general limit on command codes below.
  if (code == kVoCmdItemAdditionalDictionaries || code == kVoCmdItemAdditionalDictionary)
    return cmdSearchAdditionalCand(code, client);
  // Larger values are not passed on as command codes.
  if (code > 0xFFFFFFF) return kVoCmdResultNotHandled;
  return processCmd(code, client);
}

// ---- Additional dictionaries

namespace {

// Paths of the dictionaries the engine has mounted (never offered as additional ones).
std::set<std::string> MountedDictionaries(uint16_t dset) {
  std::set<std::string> mounted;
  VoPreferences *p = VoPreferences::sharedPreferences();
  if (!p) return mounted;
  const ZvPlistValue *mounts = p->valueForKey(kVoPrefKeyDictionaryMount);
  if (mounts && mounts->arrayValue())
    for (const ZvPlistValue &v : *mounts->arrayValue())
      if (v.stringValue()) mounted.insert(*v.stringValue());
  // Only sets 1 to 4 have an optional dictionary of their own; with any other number just the
  // general mounts count.
  if (dset >= 1 && dset <= 4) {
    const ZvPlistValue *v = p->valueForKey(VoPrefKeyDictionaryOption(dset));
    if (v && v->stringValue()) mounted.insert(*v->stringValue());
  }
  return mounted;
}

// Voiced marks after the first character merged into the character before them.
std::u16string ComposeVoicedMarks(const std::u16string &s) {
  std::u16string out;
  for (char16_t u : s) {
    // File names may hold a kana and its voicing mark as two characters: U+304B followed by U+3099
    // becomes U+304C. A mark at the very start, or one that does not combine, is kept as it is.
    if ((u == 0x3099 || u == 0x309A) && !out.empty()) {
      VoUniChar combined = 0;
      const bool ok = u == 0x3099 ? VoConvertDakuon(out.back(), &combined) : VoConvertHandakuon(out.back(), &combined);
      if (ok) {
        out.back() = static_cast<char16_t>(combined);
        continue;
      }
    }
    out.push_back(u);
  }
  return out;
}


}  // namespace

void VoSessionController::addDictionariesAtPath(const std::string &path, VoCandList *list,
                                                const std::u16string &suffix) {
  const auto start = std::chrono::steady_clock::now();
  std::error_code ec;
  // A missing path adds nothing, so the caller can name every possible place without testing it.
  // The path may be a folder or a single dictionary file.
  if (!list || path.empty() || !std::filesystem::exists(path, ec)) return;
  const std::set<std::string> mounted = MountedDictionaries(_conversion.dictionarySet());
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(path, ec)) {
    for (const auto &e : std::filesystem::directory_iterator(path, ec)) files.push_back(e.path());
    // Directory iteration has no fixed order; sorting keeps the menu the same from one opening to
    // the next.
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  const std::u16string format = VoCandString("kCandStr_SearchDictionary");
  for (const std::filesystem::path &f : files) {
    const std::string ext = f.extension().string();
    if (ext != ".nedic" && ext != ".nndic") continue;
    // Mounted dictionaries are looked up by their parameterised path, so the file's path has to be
    // put into that form before the comparison.
    if (mounted.count(VoFileDefaults::pathByParameterizing(f.string()))) continue;
    std::u16string name = ZvPlistUTF16(f.stem().string());
    name += suffix;
    const std::u16string text = ComposeVoicedMarks(FormatWith(format, name));
    if (!list->insertCommand(kVoCmdItemAdditionalDictionary, text, kVoCandIndexAfterLast)) continue;
    // Indexes start at 1 and the entry was added at the end, so the count is its index.
    const uint16_t index = list->count();
    list->setCandFlags(kVoCandFlagOpensList | kVoCandFlagInList, index);
    list->setDcsInfoStatus(kVoDCSNotFound, index);
    // Stored as a std::string, and cmdSearchAdditionalCand asks for exactly that type; any other
    // type would make it refuse the entry.
    list->setRepresentedObject(f.string(), index);
  }
  if (secondsSince(start) > 1)
    ZvLog(ZvLogWarning, kTag, "over 1.0 second for addDictionariesToCandList:atPath:suffix:");
}

// Handles both steps of the dictionary search. The first command opens a list of dictionaries that
// are not mounted; the second, given from that list, adds candidates from the selected one.
int VoSessionController::cmdSearchAdditionalCand(VoCommandCode code, TextInputClient *client) {
  const auto start = std::chrono::steady_clock::now();
  if (code == kVoCmdItemAdditionalDictionaries) {
    const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
    // The present list goes onto the stack before the new one is cleared, so it is not lost.
    _candidates.push();
    _candidates.list()->clearAll();
    _candidates.list()->setType(kVoCandListDictionaries, 0, focus, nullptr, nullptr, 0, pref());
    addDictionariesAtPath(VoFileDefaults::standardDictionaries(), _candidates.list(), u"");
    addDictionariesAtPath(VoFileDefaults::builtInEmojiDictionary(), _candidates.list(), u"");
    addDictionariesAtPath(VoFileDefaults::userDictionaries(), _candidates.list(),
                              VoCandString("kCandStr_PersonalSuffix"));
    addDictionariesAtPath(VoFileDefaults::sharedDictionaries(), _candidates.list(),
                              VoCandString("kCandStr_SharedSuffix"));
    const std::string icloud = VoFileDefaults::iCloudDriveDictionaries();
    if (!icloud.empty())
      addDictionariesAtPath(icloud, _candidates.list(), VoCandString("kCandStr_iCloudDriveSuffix"));
    // With no dictionary found, a single entry with command 0 says so, and
    // candWindowControllerIsDoubleClicked lets it do nothing.
    if (_candidates.list()->count() == 0 &&
        _candidates.list()->insertCommand(0, VoCandString("kCandStr_NoAdditionalSearchDictionary"), kVoCandIndexAfterLast)) {
      _candidates.list()->setCandFlags(kVoCandFlagInList, 1);
      _candidates.list()->setDcsInfoStatus(kVoDCSNotFound, 1);
    }
    _candidates.list()->setSelIndex(1);
    resetCandWindow(client);
    if (secondsSince(start) >= 1) ZvLog(ZvLogWarning, kTag, "over 1.0 second for cmdSearchAdditionalCand:client:");
    return kVoCmdResultDone;
  }
  if (code == kVoCmdItemAdditionalDictionary) {
    // The selected entry carries a path only in the list of dictionaries, so the command is
    // refused elsewhere.
    if (_candidates.list()->type() != kVoCandListDictionaries) return kVoCmdResultRefused;
    // The object is copied into a local, which keeps the path valid while addCandListFrom changes
    // the lists it came from.
    const std::any object = _candidates.list()->representedObjectAtIndex(_candidates.list()->selIndex());
    const std::string *path = std::any_cast<std::string>(&object);
    if (!path || path->empty()) return kVoCmdResultRefused;
    return addCandListFrom(*path, client);
  }
  return kVoCmdResultNotHandled;
}
