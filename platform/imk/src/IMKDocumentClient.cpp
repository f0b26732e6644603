/*
 * Keeps a copy of the text around the caret together with the marked text, and answers text
 * queries from the two as one document in which the marked text stands in place of the selection.
 * setMarkedText and insertText first remove a requested replacement range, then tell the sink what
 * to show, delete or commit. Replacement ranges are ignored while the text is unknown, which lasts
 * until setSurroundingText brings it or, for a client that keeps its own text, does not occur
 * after a clear.
 */
#include "IMK/IMKDocumentClient.h"

#include <algorithm>

void IMKDocumentClient::setSurroundingText(const std::u16string &text, uint64_t caret, uint64_t anchor) {
  m_text = text;
  // Positions past the end are clamped, so later substr and erase calls start inside the text.
  m_caret = std::min<uint64_t>(caret, text.size());
  m_anchor = std::min<uint64_t>(anchor, text.size());
  m_textKnown = true;
}

void IMKDocumentClient::clearSurroundingText() {
  m_text.clear();
  m_caret = m_anchor = 0;
  m_textKnown = m_keepsText;
}

void IMKDocumentClient::dropMarkedText() {
  m_marked.clear();
  m_marks.clear();
  m_markedSelection = {0, 0};
}

std::u16string IMKDocumentClient::document() const {
  if (m_marked.empty()) return m_text;
  return m_text.substr(0, selectionStart()) + m_marked + m_text.substr(selectionEnd());
}

void IMKDocumentClient::removeFromText(uint64_t location, uint64_t length) {
  // Example: selection 2 to 4 with five marked units. Document position 8 lies behind the marked
  // text and maps to 8 - 5 + 2 = 5 in m_text.
  const uint64_t s = selectionStart(), e = selectionEnd();
  const uint64_t markedLength = m_marked.size();
  // Document positions to text positions; the marked text stands for the selection.
  auto toText = [&](uint64_t pos, bool end) -> uint64_t {
    if (markedLength == 0) return std::min<uint64_t>(pos, m_text.size());
    if (pos <= s) return pos;
    if (pos < s + markedLength) return end ? e : s;
    return std::min<uint64_t>(pos - markedLength + (e - s), m_text.size());
  };
  uint64_t from = toText(location, false);
  // The length is capped so that location + length cannot wrap around.
  uint64_t to = toText(location + std::min<uint64_t>(length, kIMKNotFound - location), true);
  if (markedLength != 0 && from < s && to > s) to = s;  // the marked text itself is replaced anyway
  if (to <= from) return;
  if (markedLength != 0 && from >= s && to <= e) return;
  const uint64_t reference = s;
  // The sink hears of the deletion before m_text changes, because the IBus engine counts
  // characters in this client's old text and caret.
  m_sink->deleteSurrounding(static_cast<int64_t>(from) - static_cast<int64_t>(reference), to - from);
  m_text.erase(from, to - from);
  // A position behind the cut moves back by its length and one inside falls to its start: after
  // cutting 2 to 4, 5 becomes 3 and 3 becomes 2.
  auto shift = [&](uint64_t p) { return p >= to ? p - (to - from) : (p > from ? from : p); };
  m_caret = shift(m_caret);
  m_anchor = shift(m_anchor);
}

void IMKDocumentClient::setMarkedText(const VoAttributedString &text, const std::vector<IMKClauseMark> &marks,
                                      IMKRange selection, IMKRange replacement) {
  // This must come before m_marked changes, since the replacement range is measured against the
  // document with the old marked text.
  if (m_textKnown && replacement.location != kIMKNotFound) removeFromText(replacement.location, replacement.length);
  m_marked = text.string();
  m_marks = marks;
  m_markedSelection = selection;
  uint64_t caret = m_marked.size();
  if (selection.location != kIMKNotFound) caret = std::min<uint64_t>(selection.location, m_marked.size());
  if (m_marked.empty()) m_marks.clear();
  m_sink->preeditChanged(m_marked, m_marks, caret);
}

void IMKDocumentClient::insertText(const VoAttributedString &text, IMKRange replacement) {
  if (m_textKnown && replacement.location != kIMKNotFound) removeFromText(replacement.location, replacement.length);
  const std::u16string t = text.string();
  // The preedit is emptied before the commit, so the client does not hold both at once.
  if (!m_marked.empty()) {
    dropMarkedText();
    m_sink->preeditChanged(std::u16string(), {}, 0);
  }
  if (!t.empty()) m_sink->commit(t);
  if (m_textKnown) {
    const uint64_t s = selectionStart(), e = selectionEnd();
    // The copy is updated without waiting for the client. Inserting "XY" over 1 to 3 of "abcd"
    // gives "aXYd" with the caret at 3.
    m_text = m_text.substr(0, s) + t + m_text.substr(e);
    m_caret = m_anchor = s + t.size();
  }
}

IMKRange IMKDocumentClient::selectedRange() {
  if (!m_marked.empty()) {
    uint64_t loc = m_markedSelection.location == kIMKNotFound ? m_marked.size() : m_markedSelection.location;
    return {selectionStart() + std::min<uint64_t>(loc, m_marked.size()), m_markedSelection.length};
  }
  return {selectionStart(), selectionEnd() - selectionStart()};
}

IMKRange IMKDocumentClient::markedRange() {
  if (m_marked.empty()) return {kIMKNotFound, 0};
  return {selectionStart(), m_marked.size()};
}

std::optional<std::u16string> IMKDocumentClient::stringFromRange(IMKRange range, IMKRange *actualRange) {
  const std::u16string all = document();
  // A location equal to the size is valid and gives an empty string. A length that runs past the
  // end is cut, and actualRange tells the length really given.
  if (range.location == kIMKNotFound || range.location > all.size()) return std::nullopt;
  const std::u16string part = all.substr(range.location, range.length);
  if (actualRange) *actualRange = IMKRange{range.location, part.size()};
  return part;
}

std::optional<VoAttributedString> IMKDocumentClient::attributedSubstringFromRange(IMKRange range) {
  auto part = stringFromRange(range, nullptr);
  if (!part) return std::nullopt;
  return VoAttributedString(*part);
}

uint64_t IMKDocumentClient::length() { return document().size(); }

std::optional<IMKTextAttributes> IMKDocumentClient::attributesForCharacterIndex(uint64_t, IMKRect *lineRect) {
  // The index plays no part: the one stored caret rectangle serves for every character.
  if (lineRect) *lineRect = m_caretRect;
  IMKTextAttributes a;
  a.orientation = 1;
  return a;
}

uint64_t IMKDocumentClient::characterIndexForPoint(IMKPoint, int, bool *inMarkedRange) {
  if (inMarkedRange) *inMarkedRange = false;
  return kIMKNotFound;
}
