// Marked text, commit, the end of a conversion, reconverting from the focus clause, text
// from outside; clause merging and splitting kept in step with the engine.
#include "VoSessionController.h"

#include "VoSessionEngine.h"
#include "VoStringConvert.h"
#include "ZvLog.h"
#include "ZvTextEncoding.h"

#include <chrono>
#include <exception>

#include "ZvUnicode.h"

namespace {
const char *const kTag = "Zorivane2";

double composeSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CR LF, CR and LF each shown as one U+21B5; *position (an offset into text) follows.
std::u16string showLineBreaks(const std::u16string &text, size_t *position) {
  std::u16string out;
  size_t mapped = position ? *position : 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      if (position && i + 1 < *position) --mapped;
      out += u'\u21B5';
      ++i;
    } else if (c == u'\r' || c == u'\n') {
      out += u'\u21B5';
    } else {
      out += c;
    }
  }
  if (position) *position = mapped;
  return out;
}

bool hasLineBreak(const std::u16string &t) { return t.find_first_of(u"\r\n") != std::u16string::npos; }

// Chrome or Chromium: IBus names a client of the GTK input modules "gtk3-im:<program>" (also
// gtk-im, gtk4-im); other hosts give the bundle identifier.
bool isChromeClient(const std::string &id) {
  if (id == "com.google.Chrome") return true;
  const size_t colon = id.find(':');
  if (colon == std::string::npos || id.compare(0, 3, "gtk") != 0 || id.compare(colon - 3, 3, "-im") != 0) return false;
  const std::string program = id.substr(colon + 1);
  for (const char *name : {"chrome", "google-chrome", "chromium", "chromium-browser"})
    if (program == name) return true;
  return false;
}
}  // namespace

// The flag passed to yomiText follows the romajiNinCvt preference: 0 when it is off, 1 only for
// readings longer than one unit under the long-reading setting, and 1 otherwise. Without
// preferences it stays 0.
std::u16string VoSessionController::readingOf(uint32_t index, uint32_t count) const {
  std::u16string r;
  const _VoPrefRec *p = pref();
  uint8_t flag = 0;
  if (p) {
    size_t n = _composition.clauses().yomiLength(index, count);
    flag = p->romajiNinCvt == kVoPrefTrailingNOff
               ? 0
               : (p->romajiNinCvt == kVoPrefTrailingNLongReading ? (n > 1 ? 1 : 0) : 1);
  }
  _composition.clauses().yomiText(index, count, &r, flag);
  return r;
}

// Gives the font at the start of the text being reconverted, or an empty reference when there is
// no such text or it has no font. The font is retained, so it outlives changes to
// _reconvertTarget.
ZvCFRef<CTFontRef> VoSessionController::reconvertFont() const {
  ZvCFRef<CTFontRef> font;
  if (_reconvertTarget && _reconvertTarget->length() > 0) {
    if (CTFontRef f = _reconvertTarget->fontAtIndex(0)) font = ZvCFRef<CTFontRef>::retain(f);
  }
  return font;
}

// Gathers the leading run of fixed clauses into one commit and drops them from the composition and
// the engine. Returns false only when every clause was fixed and they produced no text, which
// tells showComposition to draw nothing; having no fixed clauses at all still returns true. The
// font found here goes back to the caller, which uses it again for the marked text.
bool VoSessionController::commitFixedClauses(TextInputClient *client, ZvCFRef<CTFontRef> *glyphFontOut) {
  const auto start = std::chrono::steady_clock::now();
  const _VoPrefRec *p = pref();
  VoAttributedString work;
  ZvCFRef<CTFontRef> &glyphFont = *glyphFontOut;
  uint32_t fixed = 0;
  for (uint32_t i = 1; i <= _composition.clauses().count(); ++i) {
    VoClause *c = _composition.clauses().clauseAtIndex(i);
    // Only an unbroken run from clause 1 may be committed. With fixed, fixed, raw, fixed, the
    // first two go out and the last one waits, because committing it now would put it ahead of the
    // raw text.
    if (c->_state != kVoClauseFixed) break;
    std::u16string d;
    _composition.clauses().displayText(i, 1, &d);
    _composition.keepCommitted(c, d);
    // The font lookup through the client is made at most once, and only if a clause needs it; a
    // font handed in by the caller is kept.
    if (!glyphFont && (c->hasGlyphChar() || c->hasVariationSelector()))
      glyphFont = fontAtIndex(0, nullptr, nullptr, nullptr, client);
    VoAttributedString a = c->copyAttributedString(glyphFont.get());
    size_t at = work.length();
    work.replaceCharacters(at, 0, a.string());
    // Fonts and glyph info are copied unit by unit, because replaceCharacters is given only the
    // plain string. The offset "at" is the length of work before this clause was appended.
    for (size_t u = 0; u < a.length(); ++u) {
      if (CTFontRef f = a.fontAtIndex(u)) work.setFont(at + u, 1, f);
      if (const VoGlyphInfo *g = a.glyphInfoAtIndex(u)) work.setGlyphInfo(at + u, 1, *g);
    }
    learnChr(*c);
    ++fixed;
  }
  const double t = composeSecondsSince(start);
  if (t >= 3.0) ZvLog(ZvLogWarning, kTag, "commitFixedClauses: cost %f seconds", t);

  if (work.length() > 0 && client) {
    adjustComposition(&work);
    VoSessionCommit commit{work, IMKNotFoundRange, false};
    commit.markFirst = p && p->workaroundChrome && isChromeClient(client->bundleIdentifier());
    present(std::move(commit), client);
    _conversion.keepDictionarySet();
  }
  // When nothing but fixed clauses was left, the whole conversion ends. This comes after present,
  // since endConversion erases the clauses and resets the session state.
  if (fixed > 0 && fixed == _composition.clauses().count()) {
    endConversion(_conversion.learnMode());
    if (client) client->selectedRange();
    return work.length() > 0;
  }
  if (fixed > 0) {
    // The engine numbers clauses from 1 as the composition does, so the same run is removed on
    // both sides. If only one side dropped it, later calls by index would reach the wrong clause.
    if (_conversion.onEngine()) engine().removeClause(context(), _conversion.learnMode(), 1, static_cast<uint16_t>(fixed));
    _composition.clauses().eraseFixed();
    _candidates.forgetPredictions();
    _candidates.clear();
  }
  return true;
}

// Joins the clauses' display text into one marked string, with a highlight segment for each
// non-empty clause. A focused raw clause gives an insertion point inside its text, while any other
// focused clause is selected whole: after a clause of 3 units, a focused converted clause of 2
// gives the range {3, 2}.
VoSessionPreedit VoSessionController::update(IMKRange replacement, CTFontRef glyphFont) const {
  VoSessionPreedit preedit;
  preedit.replacement = replacement;
  VoAttributedString &marked = preedit.text;
  bool haveSelection = false;
  const uint32_t focus = _composition.clauses().focusIndex();
  for (uint32_t i = 1; i <= _composition.clauses().count(); ++i) {
    const VoClause *c = _composition.clauses().clauseAtIndex(i);
    VoAttributedString a = c->copyAttributedString(glyphFont);
    // The caret is kept in reading terms, so it is first mapped to the displayed text, and then
    // mapped again if line breaks are replaced below.
    size_t caret = c->_state == kVoClauseRaw ? c->actualDisplayTextPosition(c->_caret) : 0;
    std::u16string shown = a.string();
    if (hasLineBreak(shown)) {
      shown = showLineBreaks(shown, &caret);
      // The attributed string is rebuilt from the plain text, since replacing CR LF by one symbol
      // can shift later offsets and the old fonts and glyph info would no longer line up. Such a
      // clause is therefore shown without them.
      a = VoAttributedString(shown);
    }
    const size_t pos = marked.length(), n = a.length();
    marked.replaceCharacters(pos, 0, shown);
    for (size_t u = 0; u < n; ++u) {
      if (CTFontRef f = a.fontAtIndex(u)) marked.setFont(pos + u, 1, f);
      if (const VoGlyphInfo *g = a.glyphInfoAtIndex(u)) marked.setGlyphInfo(pos + u, 1, *g);
    }
    const bool focused = i == focus;
    if (n > 0) preedit.segments.push_back({c->TSMHiliteStyle(focused), pos, n});
    if (focused) {
      haveSelection = true;
      preedit.caret = c->_state == kVoClauseRaw ? IMKRange{pos + caret, 0} : IMKRange{pos, n};
    }
  }
  // With no focused clause the caret goes to the end of the marked text.
  if (!haveSelection) preedit.caret = IMKRange{marked.length(), 0};
  adjustComposition(&marked);
  return preedit;
}

// Fixed clauses are committed before the preedit is built, so the marked text holds only what is
// still being composed. An empty preedit means the composition is over, and a temporary input mode
// is then put back. Exceptions are logged here and don't reach the caller.
void VoSessionController::showComposition(IMKRange replacement, TextInputClient *client) {
  const auto start = std::chrono::steady_clock::now();
  try {
    ZvCFRef<CTFontRef> glyphFont = reconvertFont();
    if (!commitFixedClauses(client, &glyphFont)) return;
    VoSessionOutput piece;
    piece.preedit = update(replacement, glyphFont.get());
    const bool ended = piece.preedit->text.length() == 0;
    present(std::move(piece), client);
    if (client && ended) restoreTemporaryInputMode();
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "caught exception in showComposition : %s", e.what());
  }
  double t = composeSecondsSince(start);
  if (t >= 3.0) ZvLog(ZvLogWarning, kTag, "showComposition: cost %f seconds", t);
}

// The front end sees the piece first, because the next lines move its contents into _output.
// Commits pile up there in order, while a newer preedit replaces the older one. Without a client
// nothing is applied or recorded.
void VoSessionController::present(VoSessionOutput piece, TextInputClient *client) {
  if (!client) return;
  _frontEnd->apply(piece, client);
  for (VoSessionCommit &c : piece.commits) _output.commits.push_back(std::move(c));
  if (piece.preedit) _output.preedit = std::move(piece.preedit);
}

void VoSessionController::present(VoSessionCommit commit, TextInputClient *client) {
  VoSessionOutput piece;
  piece.commits.push_back(std::move(commit));
  present(std::move(piece), client);
}

VoSessionOutput VoSessionController::takeOutput() {
  VoSessionOutput out = std::move(_output);
  // A moved-from object has no dependable contents, so _output is reset explicitly and the next
  // round starts with no old commits. Mode and candidates are read at this moment, not collected
  // along the way.
  _output = {};
  out.mode = inputMode().systemMode;
  out.candidates = _candidates.panel();
  return out;
}

void VoSessionController::adjustComposition(VoAttributedString *text) const {
  const auto start = std::chrono::steady_clock::now();
  // The encoder serves only as a test: its bytes are thrown away, and the count of units read
  // tells how far the text can be represented. If it stops at the emoji in "a😀b", the result is
  // "a?b".
  if (!_supportsUnicode) {
    std::u16string s = text->string();
    const uint16_t *u = VoUnits(s);
    // Walk the text 256 bytes at a time; the character at each stop is replaced.
    uint8_t bytes[256];
    size_t read = 0, written = 0;
    ZvTECStatus st;
    std::u16string out;
    size_t pos = 0;
    bool changed = false;
    while (pos < s.size()) {
      read = written = 0;
      st = ZvConvertUnicodeToMacJapanese(ZvMacJapaneseStandardVariant, u + pos, s.size() - pos, bytes, sizeof bytes,
                                         &read, &written);
      out.append(s, pos, read);
      pos += read;
      if (st == ZvTECNoErr) break;
      // A full buffer just means another round from the new position. If nothing was read, control
      // falls through to the replacement, so each round moves pos forward and the loop ends.
      if (st == ZvTECOutputBufferFull && read > 0) continue;
      // The character at the stop (a surrogate pair is one) becomes "?".
      size_t step = (pos + 1 < s.size() && ZvIsHighSurrogate(s[pos]) && ZvIsLowSurrogate(s[pos + 1])) ? 2 : 1;
      out += u'?';
      pos += step;
      changed = true;
    }
    if (changed) *text = VoAttributedString(out);
    text->setGlyphInfo(0, text->length(), std::nullopt);
    text->setFont(0, text->length(), nullptr);
  } else if (!_supportsGlyph) {
    text->setGlyphInfo(0, text->length(), std::nullopt);
    text->setFont(0, text->length(), nullptr);
  }
  double t = composeSecondsSince(start);
  if (t >= 3.0) ZvLog(ZvLogWarning, kTag, "adjustComposition:encoding: cost %f seconds", t);
}

void VoSessionController::learningAnswered(QELRPCStatus status) {
  // The server keeps what it could not write and tries again: 23 and 26 tell a failed save.
  const bool notSaved = status == 23 || status == 26;
  if (_delegate && (notSaved || status == 0)) _delegate->learningNotSaved(notSaved);
}

// Learning and the engine call come first because they read the clauses that eraseAll removes at
// the end. Off the engine, f is not passed on: a non-empty reading is learned through learnRireki
// and the results are cleared, and an empty one ends with no flags.
void VoSessionController::endConversion(uint16_t f) {
  const _VoPrefRec *p = pref();
  if (p && p->learnRireki == kVoPrefHistoryNone) f &= ~kQELRPCLearnHistory;
  if (!_conversion.onEngine()) {
    if (_composition.clauses().yomiLength(1, _composition.clauses().count()) != 0) {
      learnRireki();
      learningAnswered(engine().endConversion(context(), kQELRPCLearnClearResults));
      _conversion.setNeedsPrefetch(true);
    } else {
      learningAnswered(engine().endConversion(context(), 0));
    }
  } else {
    if (f & kQELRPCLearnHistory) {
      // One clause that can't be recorded turns off history learning for the whole conversion, not
      // just for itself.
      for (uint32_t i = 1; i <= _composition.clauses().count(); ++i)
        if (!_composition.clauses().clauseAtIndex(i)->isHistoryRecordable()) f &= ~kQELRPCLearnHistory;
    }
    learningAnswered(engine().endConversion(context(), f));
    if (f & kQELRPCLearnUsageData) _conversion.setNeedsPrefetch(false);
    // This comes after the usage-data test on purpose of order: when both flags are set, the
    // prefetch is marked as needed.
    if (f & kQELRPCLearnClearResults) _conversion.setNeedsPrefetch(true);
  }
  _conversion.setStage(VoSessionConversionState::kNothing);
  _conversion.setEditingBoundaries(false);
  _conversion.setDictionarySet(0);
  _candidates.forgetPredictions();
  _composition.clauses().eraseAll();
  _candidates.clear();
  restoreTemporaryInputMode();
}

// Candidates belong to the focused clause, so they are cleared when the focus really moves;
// setting the same index again keeps them.
VoClause *VoSessionController::switchFocus(uint32_t index) {
  if (index != _composition.clauses().focusIndex()) {
    _composition.clauses().setFocusIndex(index);
    _candidates.clear();
  }
  return _composition.clauses().focusClause();
}

// Puts clauses back into the engine from the text the composition still shows. The first insert
// goes where the engine stands after the caller's removeClause, and later ones move there first:
// for index 2 and count 2 it inserts clause 2, goes to 3 and inserts clause 3.
void VoSessionController::restoreEngineClauses(uint32_t index, uint32_t count) {
  const uint64_t ctx = context();
  for (uint32_t k = 0; k < count && index + k <= _composition.clauses().count(); ++k) {
    if (k > 0) engine().goToClause(ctx, static_cast<uint16_t>(index + k));
    std::u16string d;
    _composition.clauses().displayText(index + k, 1, &d);
    voengine::Conversion out;
    voengine::textConversion(engine(), ctx, voengine::kInsert, kQELRPCModeInsert | kQELRPCModeWhole, d, &out);
  }
}

// Converts the reading from the focus clause again with the first clause set to the given length.
// The checks run before the engine is touched, and the composition is changed only after the
// engine has answered with a result that fits.
int VoSessionController::correctConversion(uint32_t length, uint32_t count, TextInputClient *client) {
  const uint32_t focus = _composition.clauses().focusIndex();
  const uint8_t stage = _conversion.stage();
  if (length > 64 || inputMode().effectiveMode == kVoInputModeCode || stage == VoSessionConversionState::kSpecialList ||
      stage == VoSessionConversionState::kPrediction || !_composition.clauses().focusClause())
    return kVoCmdResultRefused;
  // Cuts count to the clauses that exist: focus 2 of 5 leaves at most 4. The focus clause was
  // checked above, so the unsigned subtraction starts from a valid index.
  count = std::min(count, _composition.clauses().count() - focus + 1);
  std::u16string reading = readingOf(focus, count);
  if (reading.empty()) return kVoCmdResultRefused;
  voengine::Conversion out;
  // The requested length travels in through the output structure. The limit of 64 above keeps the
  // cast to 8 bits lossless.
  out.clauses[0].nYomiLen = static_cast<uint8_t>(length);
  int s;
  if (!_conversion.onEngine()) {
    s = voengine::textConversion(engine(), context(), voengine::kPlain, kQELRPCModeFirstLength, reading, &out);
  } else {
    if (engine().removeClause(context(), 0, static_cast<uint16_t>(focus), static_cast<uint16_t>(count)) != 0)
      return kVoCmdResultRefused;
    s = voengine::textConversion(engine(), context(), voengine::kInsert, kQELRPCModeFirstLength, reading, &out);
    if (s != 0) {
      // The second attempt gives up the requested length and converts the reading whole. The
      // structure is cleared first so that no length or partial result from the failed try
      // remains.
      out = voengine::Conversion{};
      s = voengine::textConversion(engine(), context(), voengine::kInsert, kQELRPCModeWhole, reading, &out);
    }
    if (s != 0) {
      // The engine dropped the clauses the composition still shows.
      restoreEngineClauses(focus, count);
      return kVoCmdResultRefused;
    }
  }
  if (s != 0) return kVoCmdResultRefused;
  if (!voengine::fits(out, reading.size())) return kVoCmdResultRefused;
  _candidates.clear();
  _conversion.setStage(VoSessionConversionState::kConverted);
  _conversion.setEditingBoundaries(false);
  _composition.clauses().mergeAfter(focus);
  uint32_t n = _composition.clauses().convert(pref(), focus, out.result, out.clauses, out.count);
  if (n == 0) return kVoCmdResultRefused;
  _composition.balanceBrackets(focus);
  updateActiveInputArea(client);
  return kVoCmdResultDone;
}

void VoSessionController::insertText(const VoInsertObject &object) {
  try {
    if (object.text.empty()) return;
    TextInputClient *k = targetClient();
    if (object.attributed && object.attr50on && object.has50im) {
      // Text with these marks is typed into the composition as a reading instead of being
      // committed. A conversion already on show is fixed first, so the new reading doesn't run
      // into converted text.
      VoFocusMode f = focusMode();
      if (f == kVoFocusConverted || f == kVoFocusCandidates) fixAll(k);
      if (VoClause *c = _composition.clauses().focusClause())
        c->inputYomi(pref(), VoUnits(object.text), object.text.size(), keyboardType(k), &inputMode());
      updateActiveInputArea(k);
      return;
    }
    // The open composition is committed before the new text, which keeps the two in the order they
    // were entered.
    if (hasComposition()) fixAll(k);
    present(VoSessionCommit{VoAttributedString(object.text)}, k);
    setNeedsPrefetch(true);
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "-insertText: caught an exception. : %s", e.what());
  }
}

// Indexes start at 1, and count is cut to the end of the list. To keep in step, the engine drops
// the same run and gets the merged text as one clause; merging 2 to 4 removes three and inserts
// one. The conversion result is not used, because the composition already holds its text.
void VoSessionController::mergeClause(uint32_t index, uint32_t count) {
  if (index == 0 || index > _composition.clauses().count()) return;
  count = std::min(count, _composition.clauses().count() - index + 1);
  VoClause *merged = _composition.clauses().merge(index, count);
  if (_conversion.onEngine() && merged) {
    const uint64_t ctx = context();
    engine().removeClause(ctx, 0, static_cast<uint16_t>(index), static_cast<uint16_t>(count));
    voengine::Conversion out;
    voengine::textConversion(engine(), ctx, voengine::kInsert, kQELRPCModeInsert | kQELRPCModeWhole, merged->_text,
                             &out);
  }
}

void VoSessionController::splitClause(uint32_t index, uint32_t position) {
  VoClause *c = _composition.clauses().clauseAtIndex(index);
  // A position at or past the end of the reading would leave the second part empty, so the split
  // is refused.
  if (!c || position >= c->_yomi.count()) return;
  _composition.clauses().split(index, position);
  if (_conversion.onEngine()) {
    const uint64_t ctx = context();
    engine().removeClause(ctx, 0, static_cast<uint16_t>(index), 1);
    voengine::Conversion out;
    voengine::textConversion(engine(), ctx, voengine::kInsert, kQELRPCModeInsert | kQELRPCModeWhole,
                             _composition.clauses().clauseAtIndex(index)->_text, &out);
    // The engine must stand at the next index before the second part goes in, so the two parts end
    // up at index and index + 1 as in the composition.
    engine().goToClause(ctx, static_cast<uint16_t>(index + 1));
    out = voengine::Conversion{};
    voengine::textConversion(engine(), ctx, voengine::kInsert, kQELRPCModeInsert | kQELRPCModeWhole,
                             _composition.clauses().clauseAtIndex(index + 1)->_text, &out);
  }
}
