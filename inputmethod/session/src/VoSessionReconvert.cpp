// Taking text back into the composition: reverting clauses to their reading, reconverting
// the client's selection, reading a selected character code, and putting a reconverted
// text back.
#include "VoSessionController.h"

#include "VoAlternate.h"
#include "VoCharClass.h"
#include "VoStringConvert.h"
#include "QELRPC.h"
#include "Votra/VoCodeConvert.h"
#include "VoFont.h"
#include "VoSessionEngine.h"
#include "ZvLog.h"

#include <algorithm>
#include <vector>

#include "ZvUnicode.h"

namespace {
const char *const kTag = "Zorivane2";

// Control and format characters (ideographic variation selectors are not among them).
bool isControl(uint32_t c) {
  static const std::pair<uint32_t, uint32_t> ranges[] = {
      {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
      {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},
      {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
      {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0001, 0xE0001}, {0xE0020, 0xE007F}};
  for (auto [lo, hi] : ranges)
    if (c >= lo && c <= hi) return true;
  return false;
}

// Index of the first control character, or npos.
size_t firstControl(const std::u16string &t) {
  // Walks by code point, because some of the ranges lie above 0xFFFF. The index returned counts
  // UTF-16 units, and an unpaired surrogate is tested by its own value.
  for (size_t i = 0; i < t.size();) {
    uint32_t c = t[i];
    size_t n = 1;
    if (ZvIsHighSurrogate(c) && i + 1 < t.size() && ZvIsLowSurrogate(t[i + 1])) {
      c = ZvSurrogatePair(c, t[i + 1]);
      n = 2;
    }
    if (isControl(c)) return i;
    i += n;
  }
  return std::u16string::npos;
}

bool hexValue(const std::u16string &digits, uint32_t *out) {
  // Six digits are at most 24 bits, so the value cannot overflow. On failure out keeps its old
  // value.
  if (digits.empty() || digits.size() > 6) return false;
  uint32_t v = 0;
  for (char16_t c : digits) {
    int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

bool isLineBreak(char16_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Kept apart from line breaks because reconvertWordAtCaret may take a single white space as its
// target, but not a line break.
bool isWhiteSpace(char16_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool isSeparator(char16_t c) { return isWhiteSpace(c) || isLineBreak(c); }

std::u16string fromCodePoint(uint32_t c) {
  if (c <= 0xFFFF) return std::u16string(1, static_cast<char16_t>(c));
  return {ZvHighSurrogate(c), ZvLowSurrogate(c)};
}
}  // namespace

// Turns clauses back into their reading. Modes 0 and 1 join everything into the first clause, with
// the caret kept or put at the end. Mode 2 reverts the focus clause alone, and mode 3 joins it
// with the clauses after it.
int VoSessionController::revert(int mode, TextInputClient *client) {
  const uint32_t e = _composition.clauses().focusIndex();
  VoClause *ce = _composition.clauses().clauseAtIndex(e);
  uint32_t start = e;
  size_t caret = 0;
  if (mode == 0) {
    if (!ce) return kVoCmdResultRefused;
    // The caret is worked out as a position in the whole reading before the merge does away with
    // the clauses. With readings of 3 and 4 and the caret at 2 in the raw second clause it is 3 +
    // 2 = 5; a converted clause gives its end.
    caret = ce->_state == kVoClauseRaw ? _composition.clauses().yomiLength(1, e - 1) + ce->_caret : _composition.clauses().yomiLength(1, e);
  }
  if (mode == 0 || mode == 1) {
    switchFocus(1);
    start = 1;
  }
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) return kVoCmdResultRefused;
  uint32_t merged = 0;
  // With no clause after the start there is nothing to join, so the clause is reverted in place.
  if (mode == 2 || start == _composition.clauses().count()) {
    fc->revert(pref());
  } else {
    // Counted before the merge lowers count(). With 5 clauses and start 2, 3 clauses disappear
    // into the second, and the engine has to lose the same 3 below.
    merged = _composition.clauses().count() - start;
    fc = _composition.clauses().merge(start, _composition.clauses().count() - start + 1);
    _composition.clauses().setFocusIndex(start);
    fc = _composition.clauses().focusClause();
    if (!fc) return kVoCmdResultRefused;
  }
  if (mode == 0) fc->setCaret(static_cast<uint32_t>(caret));
  else if (mode == 1) fc->moveCaretToTail();
  // The engine must follow the clauses. If one clause is left its conversion is ended; otherwise
  // it receives the reverted text, and in mode 3 the joined clauses are removed so that the
  // numbers agree.
  if (_conversion.onEngine()) {
    const uint64_t ctx = context();
    if (_composition.clauses().count() == 1) {
      engine().endConversion(ctx, 0);
      _conversion.setStage(VoSessionConversionState::kNothing);
      _conversion.setDictionarySet(0);
      preprocessForRaw(client);
    } else {
      const uint16_t focus = static_cast<uint16_t>(_composition.clauses().focusIndex());
      voengine::setHyoki(engine(), ctx, 0, focus, fc->_text);
      if (mode == 3 && merged > 0) engine().removeClause(ctx, 0, static_cast<uint16_t>(focus + 1), static_cast<uint16_t>(merged));
    }
  }
  _candidates.closeWindow();
  updateActiveInputArea(client);
  return kVoCmdResultDone;
}

// Takes the client's selection back into the composition. The text is checked, given to the
// engine, built into clauses by reconvertExtra and shown, while the original is kept in
// _reconvertTarget for cancelReconvert.
int VoSessionController::reconvert(int mode, TextInputClient *client) {
  if (focusMode() != kVoFocusIdle) return kVoCmdResultRefused;
  TextInputClient *k = client ? client : targetClient();
  if (!k) return kVoCmdResultRefused;
  // Called without a key event, the record has no keyboard, so the client's keyboard type is used.
  const uint8_t kb = _currentKeyEvent.keyboard ? _currentKeyEvent.keyboard : keyboardType(k);
  const IMKRange sel = k->selectedRange();
  std::optional<VoAttributedString> attr;
  std::u16string text;
  if (sel.location != kIMKNotFound && sel.length > 0) {
    attr = k->attributedSubstringFromRange(sel);
    if (attr && attr->length() > 0) {
      text = attr->flattenGlyphInfoString();
    } else {
      // Plain text will do for the conversion, but with attr empty cancelReconvert later has
      // nothing to put back.
      attr.reset();
      IMKRange actual = sel;
      if (std::optional<std::u16string> plain = k->stringFromRange(sel, &actual)) text = *plain;
    }
  }
  if (text.empty()) {
    // Only mode 3 goes on without a selection, looking for a word at the caret.
    if (mode != 3) return kVoCmdResultNothingToWorkOn;
    return reconvertWordAtCaret(sel, kb, k);
  }
  // The buffers hold 200 units and a closing zero, and they are zeroed beforehand, so the copied
  // text is terminated.
  if (text.size() > 199) return kVoCmdResultRefused;
  if (size_t at = firstControl(text); at != std::u16string::npos) {
    ZvLog(ZvLogWarning, kTag, "control code is found : range = {%zu, 1}", at);
    return kVoCmdResultRefused;
  }
  bool allLetters = true;
  for (char16_t c : text)
    if (!VoIsHanEnglish(c) || c == u'/') allLetters = false;
  // In mode 3 a selection made up of half-width letters without a slash is treated as typed romaji
  // and turned into hiragana.
  const bool hiragana = mode == 3 && allLetters;
  const uint64_t ctx = context();
  char16_t source[201] = {};
  uint16_t yomi[201] = {}, hyoki[201] = {};
  QELClsInf records[200] = {};
  uint16_t count = 0;
  std::copy(text.begin(), text.end(), source);
  int s;
  // In these cases the first record carries the length of the whole text to the engine as the
  // first clause's.
  if (mode == 2 || mode == 4 || hiragana) {
    records[0].nYomiLen = static_cast<uint8_t>(text.size());
    s = engine().textReconversion2(ctx, kQELRPCModeFirstLength, 0, source, VoEngineRoom(yomi, 201),
                                   VoEngineRoom(hyoki, 201), records, &count);
  } else {
    setNeedsPrefetch(true);
    smartInline(k);
    s = engine().textReconversion(ctx, kQELRPCModeNormal, source, VoEngineRoom(yomi, 201), VoEngineRoom(hyoki, 201),
                                  records, &count);
  }
  if (s != 0) {
    ZvLog(ZvLogWarning, kTag, "failed to reconvert : status = %d", s);
    return kVoCmdResultRefused;
  }
  // On failure reconvertExtra has already cleared clauses and conversion, so its result can be
  // returned as it is.
  int r = reconvertExtra(text, 1, kb, yomi, hyoki, records, &count);
  if (r != kVoCmdResultDone) return r;
  _reconvertTarget = attr;
  _conversion.setStage(VoSessionConversionState::kConverted);
  _conversion.setEditingBoundaries(false);
  _conversion.setDictionarySet(0);
  const _VoPrefRec *p = pref();
  switchFocus(p && p->sousaCursorPosition == kVoPrefCaretLastClause ? _composition.clauses().count() : 1);
  if (hiragana) {
    // If the letters cannot become hiragana, the composition just built is deleted and the failure
    // is returned.
    r = cmdCvtRaw(kVoCmdRawCharType1, k);
    if (r == kVoCmdResultDone) return r;
    cmdDeleteAll(kVoCmdDeleteAll, k);
    return r;
  }
  // Mode 4 returns before the input area is updated, so the new composition is not shown from
  // here.
  if (mode == 4) return kVoCmdResultDone;
  updateActiveInputArea(k);
  return kVoCmdResultDone;
}

namespace {
// Through the font library's own Core Foundation functions only: the objects it answers
// belong to it.
std::u16string fontGlyphString(uint16_t cid) {
  CTFontRef font = VoCTFontCopyForCharacterIdentifier(nullptr, cid, kCTCharacterCollectionAdobeJapan1);
  if (!font) return {};
  std::u16string out;
  const CGGlyph glyph = VoCTFontGetGIDFromCID(font, cid);
  // Glyph 0 is the font's missing glyph and 0xFFFF is no glyph at all; neither has a string.
  if (glyph != 0 && glyph != 0xFFFF) {
    if (CFStringRef s = VoCTFontCopyStringForGlyph(font, glyph, 0)) {
      const CFIndex n = CFStringGetLength(s);
      if (n > 0) {
        out.resize(static_cast<size_t>(n));
        CFStringGetCharacters(s, CFRangeMake(0, n), reinterpret_cast<UniChar *>(out.data()));
      }
      CFRelease(s);
    }
  }
  CFRelease(font);
  return out;
}
}  // namespace

// Builds clauses from the engine's answer. On success yomi, hyoki, clsinf and count describe the
// clauses built, which reconvertWordAtCaret relies on; on failure both the clauses and the
// engine's conversion are gone.
int VoSessionController::reconvertExtra(const std::u16string &source, uint16_t engineMode, uint8_t keyboardType,
                                        uint16_t *yomi, uint16_t *hyoki, QELClsInf *clsinf, uint16_t *count) {
  const _VoPrefRec *p = pref();
  const uint64_t ctx = context();
  // The count is capped at the 200 records there are, and both texts are ended at the last unit
  // before they are read.
  auto rebuild = [&]() {
    if (*count > 200) *count = 200;
    yomi[200] = hyoki[200] = 0;
    return _composition.clauses().reconvert(p, p ? p->inputMethod : 0, keyboardType, yomi, hyoki, clsinf, *count, 0) != 0;
  };
  auto fail = [&]() {
    engine().endConversion(ctx, 0);
    _composition.clauses().eraseAll();
    return kVoCmdResultRefused;
  };
  if (!rebuild()) return fail();
  std::u16string n(reinterpret_cast<const char16_t *>(hyoki));
  // A text that differs from the source is accepted as it stands. The search below needs the
  // unchanged text, because its positions are counted in it.
  if (n != source) return kVoCmdResultDone;

  // Characters the engine cannot keep (a variation selector opening a clause, a glyph
  // character) are replaced, the text reconverted, and the characters put back afterwards.
  struct Replaced {
    size_t position;
    size_t length;  // of the replacement
    std::u16string units;
  };
  std::vector<Replaced> replaced;
  auto surrogatePair = [](const std::u16string &t, size_t i) {
    return i + 1 < t.size() && ZvIsHighSurrogate(t[i]) && ZvIsLowSurrogate(t[i + 1]);
  };
  // Each pass replaces one character and asks the engine again, since the clauses may be divided
  // differently afterwards. The limit of 200 passes ends the search in any case.
  for (size_t guard = 0; guard < 200; ++guard) {
    bool hit = false;
    size_t at = 0, cut = 0;
    std::u16string replacement;
    for (uint32_t j = 1; j <= _composition.clauses().count() && !hit; ++j) {
      const VoClause *c = _composition.clauses().clauseAtIndex(j);
      // A selector at the very start has no character before it to belong to and is left alone.
      // The others are cut out, as two units for a surrogate pair and one otherwise, with nothing
      // in their place.
      if (at > 0 && c->isVariationSelector(1)) {
        hit = true;
        cut = surrogatePair(c->_text, 0) ? 2 : 1;
      } else if (c->isDirectCharacter()) {
        const uint16_t cid = VoGlyphCharacterCID(VoUnits(c->_text));
        const std::u16string s = _glyphStringForCID ? _glyphStringForCID(cid) : fontGlyphString(cid);
        // A glyph character is replaced by the first character of its glyph string; without such a
        // string it stays as it is.
        if (!s.empty()) {
          hit = true;
          replacement = s.substr(0, surrogatePair(s, 0) ? 2 : 1);
          cut = c->_text.size();
        }
      }
      if (!hit) at += c->_text.size();
    }
    if (!hit) break;
    if (at + cut > n.size()) return fail();
    // The position refers to the text as it is in this pass, with the earlier replacements already
    // made.
    replaced.push_back({at, replacement.size(), n.substr(at, cut)});
    n.replace(at, cut, replacement);
    if (n.size() > 200) return fail();
    // The clauses of the previous answer have to go before the engine is asked again, or they
    // would stand beside the new ones.
    if (engine().removeClause(ctx, 0, 1, *count) != 0) return fail();
    clsinf[0] = QELClsInf{};
    char16_t text[201] = {};
    std::copy(n.begin(), n.end(), text);
    if (engine().textReconversion2(ctx, engineMode, 0, text, VoEngineRoom(yomi, 201), VoEngineRoom(hyoki, 201),
                                   {clsinf, 200}, count) != 0 ||
        !rebuild())
      return fail();
    n.assign(reinterpret_cast<const char16_t *>(hyoki));
  }
  if (replaced.empty()) return kVoCmdResultDone;

  // Undone from last to first: each position was measured after the replacements before it, so it
  // is right again once the later ones are undone.
  for (auto r = replaced.rbegin(); r != replaced.rend(); ++r) {
    size_t q = 0;
    for (uint32_t j = 1; j <= _composition.clauses().count(); ++j) {
      VoClause *c = _composition.clauses().clauseAtIndex(j);
      const size_t d = c->_text.size();
      std::u16string t = c->_text;
      bool done = false;
      // A replaced character must lie within one clause, because its units cannot be shared
      // between two.
      if (r->length > 0 && q <= r->position && r->position < q + d) {
        if (r->position + r->length > q + d) {
          ZvLog(ZvLogWarning, kTag, "glyph character range error.");
          return fail();
        }
        t.replace(r->position - q, r->length, r->units);
        done = true;
      } else if (r->length == 0 && q < r->position && r->position <= q + d) {
        // A removed selector goes to the clause that ends at or after its position, behind the
        // character it belongs to. With clauses of 2 and 3 units, position 2 is the end of the
        // first and not the start of the second.
        t.insert(r->position - q, r->units);
        done = true;
      }
      if (done) {
        c->setDisplayText(VoUnits(t), t.size(), true);
        if (j <= 200) {
          // The record's length follows the text: 3 units with 1 replaced by 4 gives 6. It is held
          // within 0 to 255 because the field is one byte.
          const int len = clsinf[j - 1].nHyokiLen + static_cast<int>(r->units.size()) - static_cast<int>(r->length);
          clsinf[j - 1].nHyokiLen = static_cast<uint8_t>(std::clamp(len, 0, 255));
        }
        voengine::setHyoki(engine(), ctx, 0, static_cast<uint16_t>(j), t);
        break;
      }
      q += d;
    }
  }
  ZvLog(ZvLogInfo, kTag, "variation selector or glyph character is found in reconversion text");
  // The caller's hyoki is written anew from the clauses, so that it contains the restored
  // characters.
  std::u16string all;
  _composition.clauses().displayText(1, 256, &all);
  const size_t m = std::min<size_t>(all.size(), 200);
  std::copy(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(m), hyoki);
  hyoki[m] = 0;
  return kVoCmdResultDone;
}

// Reads the selection as a character code and puts the character into the composition. Text that
// is no valid code is entered as it stands, so a selection of up to 63 units still gives a
// composition.
int VoSessionController::codeReconvert(TextInputClient *client) {
  if (focusMode() != kVoFocusIdle) return kVoCmdResultRefused;
  TextInputClient *k = client ? client : targetClient();
  if (!k) return kVoCmdResultRefused;
  const IMKRange sel = k->selectedRange();
  if (sel.location == kIMKNotFound || sel.length == 0) return kVoCmdResultNothingToWorkOn;
  std::optional<VoAttributedString> attr = k->attributedSubstringFromRange(sel);
  if (!attr || attr->length() == 0) return kVoCmdResultRefused;
  const std::u16string t = attr->flattenGlyphInfoString();
  if (t.empty() || t.size() > 63) return kVoCmdResultRefused;
  // Comes after the checks on the client's text, and leaves an empty focus clause to take the
  // input.
  _composition.clauses().eraseAll();
  VoClause *fc = _composition.clauses().focusClause();
  if (!fc) return kVoCmdResultRefused;
  const _VoPrefRec *p = pref();
  const size_t d = t.size();
  std::u16string decoded;
  bool found = false;
  auto scan = [&](bool sjis) {
    size_t skipped = 0;
    std::u16string out;
    // A scan counts only if it used the whole text and skipped nothing; a code with other text
    // around it is not accepted.
    if (VoCodeConvertScan(VoUnits(t), d, sjis, &skipped, &out) == d && !out.empty() && skipped == 0) {
      decoded = out;
      found = true;
    }
  };
  const uint8_t system = p ? p->inputCodeSystem : 0;
  if (system == 0) {
    if (d == 4 || d == 5) scan(true);
  } else if (system == 1) {
    uint32_t v = 0;
    // U+3042 has 6 units, and the digits after the prefix give 0x3042, which is あ. The form
    // &#x3042; has 8, of which the d - 4 = 4 units from index 3 are the digits. Values from
    // 0x30000 up are not taken.
    if ((d == 6 || d == 7) && t.compare(0, 2, u"U+") == 0 && hexValue(t.substr(2), &v) && v < 0x30000) {
      decoded = fromCodePoint(v);
      found = true;
    } else if ((d == 8 || d == 9) && t.compare(0, 3, u"&#x") == 0 && t.back() == u';' &&
               hexValue(t.substr(3, d - 4), &v) && v <= 0x2FFFF) {
      decoded = fromCodePoint(v);
      found = true;
    } else if (d >= 5 && d <= 7) {
      scan(false);
    }
  }
  const uint8_t kb = _currentKeyEvent.keyboard ? _currentKeyEvent.keyboard : keyboardType(k);
  if (found) {
    fc->inputYomi(p, inputMode().kanaKeyboard, kb, VoUnits(decoded), decoded.size());
  } else {
    fc->inputYomi(p, inputMode().kanaKeyboard, kb, VoUnits(t), t.size());
    fc->cvtCharType(p, 7);
  }
  switchFocus(p && p->sousaCursorPosition == kVoPrefCaretLastClause ? _composition.clauses().count() : 1);
  _reconvertTarget = attr;
  updateActiveInputArea(k);
  return kVoCmdResultDone;
}

// Gives the client its original text back, if reconvert could keep it, and ends the conversion.
// The target is then dropped, so a second cancel inserts nothing.
void VoSessionController::cancelReconvert(TextInputClient *client) {
  _candidates.clear();
  TextInputClient *k = client ? client : targetClient();
  if (k && _reconvertTarget && _reconvertTarget->length() > 0)
    present(VoSessionCommit{*_reconvertTarget, IMKNotFoundRange, true}, k);
  endConversion(0);
  _reconvertTarget.reset();
}

void VoSessionController::cancelReconvertNoRestoreTarget() {
  _candidates.clear();
  endConversion(0);
  _reconvertTarget.reset();
}

// Takes the last commit back into the composition. It first makes sure that the committed text
// still stands right before the caret, then rebuilds the clauses one by one in composition and
// engine, and finally shows them in place of that text.
int VoSessionController::cancelLastFix(TextInputClient *client) {
  TextInputClient *k = client ? client : targetClient();
  if (_composition.lastFixed().empty() || focusMode() != kVoFocusIdle || !k) return kVoCmdResultRefused;
  const IMKRange sel = k->selectedRange();
  if (sel.location == kIMKNotFound || sel.length != 0) return kVoCmdResultRefused;
  std::u16string shown;
  bool glyphs = false;
  for (const VoClause &c : _composition.lastFixed()) {
    shown += c._text;
    glyphs = glyphs || c.hasGlyphChar() || c.hasVariationSelector();
  }
  // A glyph character is four units in shown but a single one in committed text, so the length is
  // mapped before it is used on the client's text.
  const size_t length = VoAlternateGetPosition(nullptr, VoUnits(shown), shown.size(), shown.size());
  if (sel.location < length) return kVoCmdResultRefused;
  // With the caret at 10 and a length of 3 the range is {7, 3}.
  const IMKRange range{sel.location - length, length};
  std::optional<VoAttributedString> there = k->attributedSubstringFromRange(range);
  if (!there) return kVoCmdResultRefused;
  bool same = there->flattenGlyphInfoString() == shown;
  // Clauses with glyph characters or selectors may read back differently, so their plain text is
  // compared as a second try, made with the font found in the client's text.
  if (!same && glyphs) {
    CTFontRef font = there->fontAtIndex(0);
    std::u16string plain;
    for (const VoClause &c : _composition.lastFixed()) plain += c.copyAttributedString(font).string();
    same = plain == there->string();
  }
  if (!same) return kVoCmdResultRefused;

  endConversion(kQELRPCLearnClearResults);
  // Copied, because the loop below changes the composition that holds the original.
  const std::vector<VoClause> fixed = _composition.lastFixed();
  const uint64_t ctx = context();
  // A failure halfway drops the clauses rebuilt so far, so no partial composition is left.
  auto fail = [&] {
    _composition.clauses().eraseAll();
    _conversion.setStage(VoSessionConversionState::kNothing);
    _conversion.setDictionarySet(0);
    updateActiveInputArea(k);
    return kVoCmdResultRefused;
  };
  for (size_t i = 0; i < fixed.size(); ++i) {
    const VoClause &c = fixed[i];
    std::u16string reading;
    c.yomiText(&reading, 1);
    if (reading.empty() || reading.size() > 255) return fail();
    // The first reading is converted with the dictionary set of the last conversion. Its clauses
    // are removed at once, since the remembered ones take their place.
    if (i == 0 && _conversion.lastDictionarySet() != 0) {
      voengine::Conversion out;
      if (voengine::textConversion(engine(), ctx, voengine::kSelDic, _conversion.lastDictionarySet(), reading, &out) !=
          0)
        return fail();
      if (out.count) engine().removeClause(ctx, 0, 1, out.count);
    }
    VoClause copy = c;
    // Clauses that had been converted come back as converted with candidate index 0. The engine is
    // given the remembered clause c and not this copy.
    copy._state = c._cvtType != kVoCvtRaw ? kVoClauseConverted : kVoClauseRaw;
    if (c._cvtType != kVoCvtRaw) copy._candIndex = 0;
    // Index 256 appends the clause, so its number is the new count().
    if (!_composition.clauses().insert(256, copy)) return fail();
    const uint16_t at = static_cast<uint16_t>(_composition.clauses().count());
    if (!putClauseInEngine(ctx, c, at)) return fail();
    // The clause goes to the engine first and is then reverted, so a raw clause shows its reading
    // again.
    if (c._cvtType == kVoCvtRaw) _composition.clauses().clauseAtIndex(at)->revert(pref());
  }
  if (focusMode() == kVoFocusRaw) {
    _conversion.setStage(VoSessionConversionState::kNothing);
    _conversion.setDictionarySet(0);
  } else {
    _conversion.setStage(VoSessionConversionState::kConverted);
    _conversion.setDictionarySet(_conversion.lastDictionarySet());
  }
  const _VoPrefRec *p = pref();
  const uint32_t focus = p && p->sousaCursorPosition ? _composition.clauses().count() : 1;
  switchFocus(focus);
  engine().goToClause(ctx, static_cast<uint16_t>(focus));
  // Passing the range makes the marked text replace the committed text instead of appearing beside
  // it.
  showComposition(range, k);
  return kVoCmdResultDone;
}

// Replaces the last commit with the letters it was typed with, under the same conditions as
// cancelLastFix. The letters are committed straight over the old text, without a composition.
int VoSessionController::replaceLastFixWithEnglish(TextInputClient *client) {
  TextInputClient *k = client ? client : targetClient();
  if (_composition.lastFixed().empty() || focusMode() != kVoFocusIdle || !k) return kVoCmdResultRefused;
  const IMKRange sel = k->selectedRange();
  if (sel.location == kIMKNotFound || sel.length != 0) return kVoCmdResultRefused;
  std::u16string shown, letters;
  for (const VoClause &c : _composition.lastFixed()) {
    shown += c._text;
    std::u16string a;
    c.alphaText(&a);
    letters += a;
  }
  const size_t length = VoAlternateGetPosition(nullptr, VoUnits(shown), shown.size(), shown.size());
  if (sel.location < length) return kVoCmdResultRefused;
  const IMKRange range{sel.location - length, length};
  std::optional<VoAttributedString> there = k->attributedSubstringFromRange(range);
  if (!there || there->flattenGlyphInfoString() != shown || letters.empty()) return kVoCmdResultRefused;
  present(VoSessionCommit{VoAttributedString(letters), range}, k);
  return kVoCmdResultDone;
}

// Reconverts the word at the caret when nothing is selected. It reads a window of text, narrows it
// to a word or a run of letters, converts that, and keeps only the clause holding the caret.
int VoSessionController::reconvertWordAtCaret(IMKRange sel, uint8_t kb, TextInputClient *k) {
  if (sel.location == kIMKNotFound || sel.length != 0) {
    ZvLog(ZvLogWarning, kTag, "-selectedRange is not supported");
    return kVoCmdResultRefused;
  }
  ZvLog(ZvLogInfo, kTag, "reconvert without selected range");
  const uint64_t caret = sel.location;
  const uint64_t total = k->length();
  // The window reaches up to 32 units before the caret: caret 100 gives {68, 64}, caret 10 gives
  // {0, 64}. It is then cut to the length of the text.
  IMKRange window{caret > 32 ? caret - 32 : 0, 64};
  if (window.location > total) {
    ZvLog(ZvLogWarning, kTag, "range.location > length");
    return kVoCmdResultRefused;
  }
  window.length = std::min<uint64_t>(window.length, total - window.location);
  if (window.length == 0) {
    ZvLog(ZvLogInfo, kTag, "range = {%llu, %llu}, length = %llu", static_cast<unsigned long long>(window.location),
          static_cast<unsigned long long>(window.length), static_cast<unsigned long long>(total));
    return kVoCmdResultNothingToWorkOn;
  }
  std::optional<VoAttributedString> attr = k->attributedSubstringFromRange(window);
  // A different length or a leading high surrogate suggests that the window does not match the
  // client's characters. The client is then asked for the range it really answers, and window
  // takes it over because the later positions count from window.location.
  if (!attr || attr->length() != window.length || (attr->length() > 0 && ZvIsHighSurrogate(attr->string()[0]))) {
    IMKRange actual = window;
    if (std::optional<std::u16string> plain = k->stringFromRange(window, &actual)) {
      window = actual;
      attr = k->attributedSubstringFromRange(window);
      if (!attr) attr = VoAttributedString(*plain);
    }
  }
  if (!attr || attr->length() == 0) {
    ZvLog(ZvLogWarning, kTag, "no characters for range = {%llu, %llu}", static_cast<unsigned long long>(window.location),
          static_cast<unsigned long long>(window.length));
    return kVoCmdResultRefused;
  }
  const size_t offset = caret < window.location ? 0 : std::min<uint64_t>(caret - window.location, attr->length());
  size_t c = 0;
  // A glyph character is longer in the flat text, so the caret position is converted along with
  // it.
  const std::u16string flat = attr->flattenGlyphInfoStringWithPosition(offset, &c);
  const size_t n = flat.size();
  c = std::min(c, n);
  // The word: between the separators around the caret.
  size_t end = n, start = 0;
  // In "ab cd ef" with the caret at 4, the search forward stops at 5 and the one backward at 3,
  // which leaves "cd".
  if (c > 0 && c < n)
    for (size_t i = c; i < n; ++i)
      if (isSeparator(flat[i])) {
        end = i;
        break;
      }
  if (c > 0)
    for (size_t i = c; i > 0; --i)
      if (isSeparator(flat[i - 1])) {
        start = i;
        break;
      }
  // With separators on both sides the word is empty. One white space is taken instead, the one
  // after the caret before the one in front of it; at a line break there is no target.
  if (start >= end) {
    if (start < n && isWhiteSpace(flat[start])) {
      end = start + 1;
    } else if (start > 0 && isWhiteSpace(flat[start - 1])) {
      end = start--;
    } else {
      ZvLog(ZvLogInfo, kTag, "no reconvert target");
      return kVoCmdResultNone;
    }
  }
  // Half-width letters around the caret are taken alone, as typed romaji.
  auto letter = [](char16_t u) { return VoIsHanEnglish(u) || u == u'/'; };
  const size_t at = std::clamp(c, start, end);
  size_t rs = at, re = at;
  while (rs > start && letter(flat[rs - 1])) --rs;
  while (re < end && letter(flat[re])) ++re;
  // A single letter next to the caret is enough for the letters to be taken alone and turned into
  // hiragana.
  const bool hiragana = re > rs;
  const size_t sentStart = hiragana ? rs : start;
  const std::u16string text = hiragana ? flat.substr(rs, re - rs) : flat.substr(start, end - start);
  const size_t caretInText = std::min(at - sentStart, text.size());
  const uint16_t engineMode = hiragana ? kQELRPCModeFirstLength : kQELRPCModeNormal;
  const uint64_t ctx = context();
  char16_t source[201] = {};
  uint16_t yomi[201] = {}, hyoki[201] = {};
  QELClsInf records[200] = {};
  uint16_t count = 0;
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(text.size(), 200)), source);
  int s;
  if (hiragana) {
    records[0].nYomiLen = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
    s = engine().textReconversion2(ctx, kQELRPCModeFirstLength, 0, source, VoEngineRoom(yomi, 201),
                                   VoEngineRoom(hyoki, 201), records, &count);
  } else {
    s = engine().textReconversion(ctx, kQELRPCModeNormal, source, VoEngineRoom(yomi, 201), VoEngineRoom(hyoki, 201),
                                  records, &count);
  }
  // Any value but 0 will do here, since reconvertExtra has already cleaned up after itself.
  if (s == 0 && reconvertExtra(text, engineMode, kb, yomi, hyoki, records, &count) != kVoCmdResultDone) s = 3;
  if (s != 0) {
    ZvLog(ZvLogWarning, kTag, "failed to reconvert : status = %d", s);
    return kVoCmdResultRefused;
  }
  // The clause holding the caret.
  const bool byReading = std::u16string(reinterpret_cast<const char16_t *>(yomi)) == text;
  size_t before = 0;
  uint32_t j = 0;
  // Lengths are those of the readings if the engine's reading equals the text, otherwise those of
  // the written forms. With lengths 3 and 2, caret 4 gives clause 2, while caret 3, on the
  // boundary, stays with clause 1. An empty clause at the caret leaves j at 0.
  for (uint16_t i = 0; i < count; ++i) {
    const size_t len = byReading ? records[i].nYomiLen : records[i].nHyokiLen;
    if (before + len >= caretInText) {
      if (len != 0) j = i + 1u;
      break;
    }
    before += len;
  }
  if (j == 0 || j > _composition.clauses().count()) {
    _composition.clauses().eraseAll();
    engine().removeClause(ctx, 0, 1, count);
    engine().endConversion(ctx, 0);
    return kVoCmdResultRefused;
  }
  const size_t len = byReading ? records[j - 1].nYomiLen : records[j - 1].nHyokiLen;
  // The clauses after j go first, because removing the ones before it would shift the numbers.
  // Engine and composition lose the same clauses, and the one left becomes number 1.
  if (j < count) {
    engine().removeClause(ctx, 0, static_cast<uint16_t>(j + 1), static_cast<uint16_t>(count - j));
    _composition.clauses().erase(j + 1, count - j);
  }
  if (j > 1) {
    engine().removeClause(ctx, 0, 1, static_cast<uint16_t>(j - 1));
    _composition.clauses().erase(1, j - 1);
  }
  _conversion.setStage(VoSessionConversionState::kConverted);
  _conversion.setEditingBoundaries(false);
  _conversion.setDictionarySet(0);
  // Where the clause lies in the client's text.
  const size_t from = VoGetFlattenLocationInAttributedString(*attr, sentStart + before);
  const size_t to = VoGetFlattenLocationInAttributedString(*attr, std::min(sentStart + before + len, n));
  // Positions in the flat text were mapped back to the client's, and the window start is added:
  // window 68 with from 5 and to 8 gives {73, 3}.
  const IMKRange target{window.location + from, to > from ? to - from : 0};
  _reconvertTarget = k->attributedSubstringFromRange(target);
  switchFocus(1);
  // For letters the engine merely served to find the clause. Its conversion is ended and the
  // clause becomes a raw hiragana reading; the result 2 means that this failed, so everything is
  // dropped.
  if (hiragana) {
    _conversion.setStage(VoSessionConversionState::kNothing);
    engine().endConversion(ctx, 0);
    VoClause *fc = _composition.clauses().focusClause();
    if (!fc || fc->cvtRawCharType(pref(), kVoCharZenHira) == 2) {
      _composition.clauses().eraseAll();
      _reconvertTarget.reset();
      return kVoCmdResultRefused;
    }
  }
  showComposition(target, k);
  // A raw clause has no conversion yet, so it is prepared as if it had just been typed.
  if (focusMode() == kVoFocusRaw) preprocessForRaw(k);
  return kVoCmdResultDone;
}
