// One line of text laid out by pango over fontconfig in a given face, with pango's font
// fallback: the runs with their faces and glyphs, the line's typographic extents, and
// drawing through cairo. A run that no installed font could supply (every glyph unknown)
// stands for the LastResort font. Main thread only.
#pragma once

#include "GWCharacter.h"
#include "ZvCanvas.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFont PangoFont;

struct GWLineRun {
  std::string postScriptName;  // of the run's face; empty when it has none
  bool lastResort = false;
  bool rightToLeft = false;
  std::vector<uint32_t> glyphs;  // 0 for a glyph the face does not have
};

class GWTextLine {
 public:
  // size 0: the font's own size.
  GWTextLine(const std::u16string &text, CTFontRef font, double size = 0);
  ~GWTextLine();
  GWTextLine(const GWTextLine &) = delete;
  GWTextLine &operator=(const GWTextLine &) = delete;

  bool isValid() const { return m_layout != nullptr; }
  const std::vector<GWLineRun> &runs() const { return m_runs; }
  double width() const { return m_width; }
  double ascent() const { return m_ascent; }
  double descent() const { return m_descent; }
  // Offset of string index 0 from the line's start.
  double offsetForIndexZero() const { return m_offset0; }
  // Draws with the baseline's left end at (x, baseline) in cairo's (top-down) coordinates.
  void draw(cairo_t *cr, double x, double baseline, const ZvColor &color) const;

 private:
  PangoLayout *m_layout = nullptr;
  std::vector<GWLineRun> m_runs;
  double m_width = 0, m_ascent = 0, m_descent = 0, m_offset0 = 0;
};

// The face of a font at a size, for showing single glyphs (the empty-glyph box).
class GWGlyphFont {
 public:
  GWGlyphFont(CTFontRef font, double size);
  ~GWGlyphFont();
  GWGlyphFont(const GWGlyphFont &) = delete;
  GWGlyphFont &operator=(const GWGlyphFont &) = delete;
  bool isValid() const { return m_font != nullptr; }
  double ascender() const { return m_ascender; }
  double descender() const { return m_descender; }  // negative below the baseline
  double advance(uint32_t glyph) const;
  void showGlyph(cairo_t *cr, uint32_t glyph, double x, double baseline, const ZvColor &color) const;

 private:
  PangoFont *m_font = nullptr;
  double m_ascender = 0, m_descender = 0;
};
