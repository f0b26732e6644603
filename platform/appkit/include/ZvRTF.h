// RTF reading and writing for rich text: paragraphs, fonts by name, point sizes, bold,
// italic, underline, colours and glyph-information runs (a run of text that stands for one
// glyph of a character collection, named by its CID, with the run's text as base string).
//
// The writer emits 7-bit RTF: non-ASCII text as \uN with the fallback character "?"
// written \'3f (\uc1; readers that drop the text run after a \uN keep what follows), LF
// in the text as \par and LF, a font table of the names used and a colour table when
// colours are used. A glyph-information run is written as a group with Apple's words
// \glid (the CID) and \cg (the collection) around its base text, so readers that do not
// know them still show the base text.
//
// The reader takes RTF as word processors write it: \'xx bytes in the document's code page
// (\ansicpg, \ansi, \mac, \pc, \pca) or in the code page of the font's \fcharset (128:
// CP932, double-byte characters split over two \'xx), \uN with its \ucN fallback skipped,
// \*\ and the usual non-text destinations (font, colour, style tables, info, pictures,
// headers) passed over, \par, \line, \tab, \emdash-style symbols. It is bounded: group
// nesting deeper than kZvRTFMaxDepth and data without the "{\rtf" opening are refused;
// unbalanced groups at the end are closed.
//
// The values are plain data; a ZvRTFText may be read by several threads at once.
#ifndef ZV_APPKIT_ZVRTF_H
#define ZV_APPKIT_ZVRTF_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kZvRTFMaxDepth = 256;

struct ZvRTFColor {
  uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const ZvRTFColor &, const ZvRTFColor &) = default;
};

// A glyph of a character collection (3: Adobe-Japan1).
struct ZvRTFGlyph {
  uint16_t cid = 0;
  uint16_t collection = 0;
  friend bool operator==(const ZvRTFGlyph &, const ZvRTFGlyph &) = default;
};

struct ZvRTFAttributes {
  std::string fontName;  // as the font table names it (UTF-8); empty: no font
  double pointSize = 12.0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::optional<ZvRTFColor> color;  // none: the default (automatic) colour
  std::optional<ZvRTFGlyph> glyph;  // the run's text is the glyph's base string
  friend bool operator==(const ZvRTFAttributes &, const ZvRTFAttributes &) = default;
};

struct ZvRTFRun {
  std::u16string text;
  ZvRTFAttributes attributes;
};

class ZvRTFText {
 public:
  // Appends text; it joins the last run when the attributes are equal and neither has a
  // glyph (each glyph-information run stays its own run). Empty text adds nothing.
  void append(std::u16string_view text, const ZvRTFAttributes &attributes);
  void append(const ZvRTFText &other);
  // Appends text as a run of its own; extendLast adds to the last run.
  void appendRun(std::u16string_view text, const ZvRTFAttributes &attributes);
  void extendLast(std::u16string_view text);

  const std::vector<ZvRTFRun> &runs() const { return m_runs; }
  std::u16string string() const;
  size_t length() const;
  bool empty() const { return m_runs.empty(); }

 private:
  std::vector<ZvRTFRun> m_runs;
};

// RTF of the whole text with no document attributes.
std::string ZvRTFWrite(const ZvRTFText &text);

// The text of RTF data, or none when the data is not RTF or nests too deeply.
std::optional<ZvRTFText> ZvRTFRead(std::string_view data);

#endif
