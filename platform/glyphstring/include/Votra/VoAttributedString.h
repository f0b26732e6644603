// Attributed strings: UTF-16 text with font and glyph-information attributes over ranges,
// as handed to clients as marked text. A glyph-information attribute names one glyph by
// its CID in a character collection (3: Adobe-Japan1) with the base string it replaces.
//
// Flattening turns every Adobe-Japan1 glyph-information run back into the four-unit glyph
// character of its CID (U+F0000 + CID, then U+EC000), the form the session model keeps.
#ifndef VOTRA_VOATTRIBUTEDSTRING_H
#define VOTRA_VOATTRIBUTEDSTRING_H

#include "ZvCFUtil.h"
#include "ZvCoreText.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint16_t kVoCollectionAdobeJapan1 = 3;

// The highlight of a clause of marked text, as the session hands it to a client.
enum VoHighlightStyle : int {
  kVoHighlightNone = 0,
  kVoHighlightSelectedRawText = 3,        // the focused clause, not converted
  kVoHighlightConvertedText = 4,          // a clause without the focus
  kVoHighlightSelectedConvertedText = 5,  // the focused clause, converted
};

struct VoGlyphInfo {
  uint16_t cid = 0;
  uint16_t collection = 0;
  std::u16string baseString;
  friend bool operator==(const VoGlyphInfo &, const VoGlyphInfo &) = default;
};

class VoAttributedString {
 public:
  VoAttributedString() = default;
  explicit VoAttributedString(std::u16string text);

  const std::u16string &string() const { return m_text; }
  size_t length() const { return m_text.size(); }

  // Replaces a range (clamped) by a text that takes no attributes.
  void replaceCharacters(size_t location, size_t length, const std::u16string &text);
  // Sets the attribute over a range (clamped); a null font or no info removes it.
  void setFont(size_t location, size_t length, CTFontRef font);
  void setGlyphInfo(size_t location, size_t length, const std::optional<VoGlyphInfo> &info);

  // The attribute at an index and its run (the longest range around it with the same value).
  CTFontRef fontAtIndex(size_t index, size_t *runStart = nullptr, size_t *runLength = nullptr) const;
  const VoGlyphInfo *glyphInfoAtIndex(size_t index, size_t *runStart = nullptr, size_t *runLength = nullptr) const;

  std::u16string flattenGlyphInfoString() const;
  // The flattened text, and in *flattenedLocation the flattened place of a location of
  // this string (a location inside a glyph run maps to the run's start).
  std::u16string flattenGlyphInfoStringWithPosition(size_t location, size_t *flattenedLocation) const;

 private:
  template <class T>
  static void setRange(std::vector<int> &ids, std::vector<T> &values, size_t location, size_t length, const std::optional<T> &value);
  std::u16string m_text;
  std::vector<int> m_fontIds;   // per unit: index into m_fonts, -1 none
  std::vector<int> m_glyphIds;  // per unit: index into m_glyphs, -1 none
  std::vector<ZvCFRef<CTFontRef>> m_fonts;
  std::vector<VoGlyphInfo> m_glyphs;
};

#endif
