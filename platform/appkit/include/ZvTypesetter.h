// Line breaking of styled text with pango: a text with font runs is broken into lines at a
// wrapping width (explicit line breaks always end a line). Lines are reported as UTF-16
// ranges of the text with their extents; drawing is left to single-line layouts.
//
// Vertical text is broken on the advances of upright glyphs (CJK advances are the same
// both ways). Independent typesetters may be used on different threads.
#ifndef ZV_TYPESETTER_H
#define ZV_TYPESETTER_H

#include "ZvCanvas.h"

#include <memory>
#include <string>
#include <vector>

struct ZvTypesetLine {
  size_t location = 0, length = 0;  // UTF-16 units, the line break included
  double width = 0;                  // extent along the line
  double ascent = 0, descent = 0;    // above and below the baseline (descent positive)
  double leading = 0;
};

class ZvTypesetter {
 public:
  ZvTypesetter(const std::u16string &text, const ZvFont &font, bool vertical);
  ~ZvTypesetter();
  ZvTypesetter(const ZvTypesetter &) = delete;
  ZvTypesetter &operator=(const ZvTypesetter &) = delete;

  void setFont(const ZvFont &font, size_t start, size_t length);
  const std::u16string &text() const { return m_text; }
  bool isVertical() const { return m_vertical; }
  // The font in effect at a unit of the text.
  ZvFont fontAt(size_t index) const;

  // Breaks [location, location + length) into lines no longer than width (a width of
  // 2147483647 or more breaks only at explicit line breaks).
  std::vector<ZvTypesetLine> lines(size_t location, size_t length, double width) const;
  // A line as a one-line layout for drawing: its line break left out, fonts applied.
  std::unique_ptr<ZvTextLayout> layoutForLine(const ZvTypesetLine &line, const ZvColor &color) const;

 private:
  std::u16string m_text;
  ZvFont m_font;
  bool m_vertical;
  struct Run {
    size_t start, length;
    ZvFont font;
  };
  std::vector<Run> m_runs;
};

#endif
