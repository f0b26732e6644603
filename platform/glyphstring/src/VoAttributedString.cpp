// Attributed strings with font and glyph-information runs.
#include "Votra/VoAttributedString.h"

#include <algorithm>

#include "ZvUnicode.h"

namespace {

// CID 1 gives DB80 DC01 DB70 DC00. Even CID 0xFFFF stays within plane 15, so the length is always
// four units.
std::u16string glyphCharacter(uint16_t cid) {
  return {ZvHighSurrogate(0xF0000u + cid), ZvLowSurrogate(0xF0000u + cid), u'\xDB70', u'\xDC00'};
}

// Compares ids, not values. Each setRange call with a value makes a new id, so equal glyphs set by
// separate calls remain separate runs, and flattening gives one glyph character for each. The
// index must be inside ids.
void runOf(const std::vector<int> &ids, size_t index, size_t *start, size_t *length) {
  size_t s = index, e = index + 1;
  while (s > 0 && ids[s - 1] == ids[index]) --s;
  while (e < ids.size() && ids[e] == ids[index]) ++e;
  if (start) *start = s;
  if (length) *length = e - s;
}

}  // namespace

// The sizes come from m_text, which is declared first and so is already filled; the parameter has
// been moved from by then.
VoAttributedString::VoAttributedString(std::u16string text)
    : m_text(std::move(text)), m_fontIds(m_text.size(), -1), m_glyphIds(m_text.size(), -1) {}

void VoAttributedString::replaceCharacters(size_t location, size_t length, const std::u16string &text) {
  location = std::min(location, m_text.size());
  // With the location clamped first, this subtraction cannot wrap.
  length = std::min(length, m_text.size() - location);
  m_text.replace(location, length, text);
  auto at = static_cast<long>(location);
  m_fontIds.erase(m_fontIds.begin() + at, m_fontIds.begin() + at + static_cast<long>(length));
  m_glyphIds.erase(m_glyphIds.begin() + at, m_glyphIds.begin() + at + static_cast<long>(length));
  // Both id vectors must keep exactly one entry per unit of m_text, as lookups index them without
  // a further check.
  m_fontIds.insert(m_fontIds.begin() + at, text.size(), -1);
  m_glyphIds.insert(m_glyphIds.begin() + at, text.size(), -1);
}

template <class T>
void VoAttributedString::setRange(std::vector<int> &ids, std::vector<T> &values, size_t location, size_t length,
                                  const std::optional<T> &value) {
  location = std::min(location, ids.size());
  length = std::min(length, ids.size() - location);
  int id = -1;
  if (value) {
    // Values are only appended, never removed, so ids stored elsewhere keep their meaning.
    values.push_back(*value);
    id = static_cast<int>(values.size() - 1);
  }
  std::fill(ids.begin() + static_cast<long>(location), ids.begin() + static_cast<long>(location + length), id);
}

void VoAttributedString::setFont(size_t location, size_t length, CTFontRef font) {
  std::optional<ZvCFRef<CTFontRef>> value;
  if (font) value = ZvCFRef<CTFontRef>::retain(font);
  setRange(m_fontIds, m_fonts, location, length, value);
}

void VoAttributedString::setGlyphInfo(size_t location, size_t length, const std::optional<VoGlyphInfo> &info) {
  setRange(m_glyphIds, m_glyphs, location, length, info);
}

CTFontRef VoAttributedString::fontAtIndex(size_t index, size_t *runStart, size_t *runLength) const {
  if (index >= m_text.size()) return nullptr;
  runOf(m_fontIds, index, runStart, runLength);
  return m_fontIds[index] < 0 ? nullptr : m_fonts[static_cast<size_t>(m_fontIds[index])].get();
}

// The pointer refers into m_glyphs, so a later setGlyphInfo may invalidate it.
const VoGlyphInfo *VoAttributedString::glyphInfoAtIndex(size_t index, size_t *runStart, size_t *runLength) const {
  if (index >= m_text.size()) return nullptr;
  runOf(m_glyphIds, index, runStart, runLength);
  return m_glyphIds[index] < 0 ? nullptr : &m_glyphs[static_cast<size_t>(m_glyphIds[index])];
}

std::u16string VoAttributedString::flattenGlyphInfoString() const {
  size_t ignored = 0;
  return flattenGlyphInfoStringWithPosition(0, &ignored);
}

// Walks the text once, noting the output size when the location is reached. With a two-unit glyph
// run at index 1, location 2 lies inside it and maps to 1, while location 3 maps to 5, after the
// four glyph units.
std::u16string VoAttributedString::flattenGlyphInfoStringWithPosition(size_t location, size_t *flattenedLocation) const {
  std::u16string out;
  *flattenedLocation = 0;
  bool placed = false;
  for (size_t i = 0; i < m_text.size();) {
    size_t start = i, length = 1;
    const VoGlyphInfo *g = glyphInfoAtIndex(i, &start, &length);
    length -= i - start;
    if (!placed && location <= i) {
      *flattenedLocation = out.size();
      placed = true;
    }
    // A glyph character has no room for a collection, so runs of other collections keep their base
    // text.
    if (g && g->collection == kVoCollectionAdobeJapan1) {
      if (!placed && location < i + length) {
        *flattenedLocation = out.size();
        placed = true;
      }
      out += glyphCharacter(g->cid);
      i += length;
    } else {
      out.push_back(m_text[i]);
      ++i;
    }
  }
  // A location at or past the end maps to the end.
  if (!placed) *flattenedLocation = out.size();
  return out;
}
