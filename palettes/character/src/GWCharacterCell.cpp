// Drawing of one character into a cell.
#include "GWCharacterCell.h"

#include "GWFontManager.h"
#include "GWTextLine.h"
#include "VoFont.h"
#include "VoFontPlatform.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace {

// Full height of a font in ems from its integer metrics; 0 when no such font exists.
double FullHeight(const std::string &name) {
  // The size of 12 does not affect the result, which is a ratio of font units to units per em.
  GWFont font = GWFontManager::fontWithName(name, 12);
  int unitsPerEm = 0, ascent = 0, descent = 0;
  if (!font || !vofont::graphicsFontMetrics(font.get(), unitsPerEm, ascent, descent) || unitsPerEm <= 0) return 0;
  // The absolute value accepts a descent of either sign: 880 and -120 in a 1000-unit em give 1.0.
  double h = (ascent + std::abs(descent)) / static_cast<double>(unitsPerEm);
  return h > 0 ? h : 0;
}

void SetColor(cairo_t *cr, const ZvColor &c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Only adds a segment to the path; nothing shows until the caller strokes, so several lines can
// share one stroke.
void Hairline(cairo_t *cr, double x0, double y0, double x1, double y1) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
}

}  // namespace

GWCharacterCell::GWCharacterCell() : m_font(GWFontManager::systemFontOfSize(GWFontManager::systemFontSize())) {}

// The lower limit of 0.5 keeps the division in requiredHeightForFontName away from zero.
void GWCharacterCell::setFontSizeFactor(double factor) { m_fontSizeFactor = std::max(factor, 0.5); }

// Cell height needed for a font size, rounded up with 2 units of room. With a factor of 1 and a
// font 1.2 em high, size 24 needs 28.8 + 2, so 31. Without metrics the font counts as one em high
// and the extra room is left out.
double GWCharacterCell::requiredHeightForFontName(const std::string &fontName, double size) const {
  std::string name = fontName.empty() ? GWFontManager::postScriptName(m_font.get()) : fontName;
  double h = FullHeight(name);
  if (h <= 0) return std::ceil(size / m_fontSizeFactor);
  return std::ceil(h * size / m_fontSizeFactor + 2);
}

// Largest whole font size for a cell height. With a factor of 1 and a font 1.2 em high, 31 gives
// 29 / 1.2, so 24. Very low cells can give zero or less, which drawCharacterWithFrame rejects.
double GWCharacterCell::fontSizeForFontName(const std::string &fontName, double cellHeight) const {
  std::string name = fontName.empty() ? GWFontManager::postScriptName(m_font.get()) : fontName;
  double h = FullHeight(name);
  if (h <= 0) return std::floor(m_fontSizeFactor * cellHeight);
  return std::floor((m_fontSizeFactor * cellHeight - 2) / h);
}

void GWCharacterCell::drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame) {
  // A fresh context starts with default state, so a transform or clip set in another context on
  // this surface does not apply to the frame.
  cairo_t *cr = cairo_create(canvas.surface());
  drawInteriorWithFrame(cr, frame);
  cairo_destroy(cr);
  cairo_surface_mark_dirty(canvas.surface());
}

void GWCharacterCell::drawInteriorWithFrame(cairo_t *cr, const ZvRect &frame) {
  drawBackgroundWithFrame(cr, frame);
  drawCharacterWithFrame(cr, frame);
}

void GWCharacterCell::drawBackgroundWithFrame(cairo_t *cr, const ZvRect &frame) {
  if (!m_drawsBackground || !m_highlighted || frame.isEmpty()) return;
  // Corner radius is 15% of the shorter side: a 40 by 30 frame gets 4.5.
  double r = 0.15 * std::min(frame.width(), frame.height());
  cairo_save(cr);
  // Drops the current point; otherwise cairo would join the first arc to wherever the path last
  // ended.
  cairo_new_sub_path(cr);
  // The arcs run clockwise from the upper right corner, and cairo links each one to the end of the
  // one before, which forms the straight sides.
  cairo_arc(cr, frame.maxX() - r, frame.minY() + r, r, -M_PI / 2, 0);
  cairo_arc(cr, frame.maxX() - r, frame.maxY() - r, r, 0, M_PI / 2);
  cairo_arc(cr, frame.minX() + r, frame.maxY() - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, frame.minX() + r, frame.minY() + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  SetColor(cr, highlightColorWithFrame());
  cairo_fill(cr);
  cairo_restore(cr);
}

void GWCharacterCell::drawCharacterWithFrame(cairo_t *cr, const ZvRect &frame) {
  // Reset before any early return, so m_last never describes a character drawn earlier.
  m_last = LastDraw{};
  const GWCharacter *character = this->character();
  if (!character) return;

  // The glyph colour takes precedence even in a highlighted cell. The alternate text colour is
  // used only when the highlight is the alternate selection colour, and a fallback font can still
  // change the result during layout.
  ZvColor color = textColor();
  if (character->isGlyphCharacter() && m_glyphInfoColor) color = *m_glyphInfoColor;
  else if (m_highlighted && highlightColorWithFrame() == alternateSelectedControlColor())
    color = alternateSelectedControlTextColor();

  GWFont base = character->font();
  if (!base) base = m_font;
  if (!base) base = GWFontManager::defaultFont();
  double size = fontSizeForFontName(GWFontManager::postScriptName(base.get()), frame.height());
  // At 4 or below nothing is drawn, not even the metrics, and m_last stays in its reset state.
  if (size <= 4) return;
  GWFont font = GWFontManager::fontWithSize(base.get(), size);
  std::string fontName = GWFontManager::postScriptName(font.get());

  bool drawable = true;
  double width = 0, ascent = 0, descent = 0, startOffset = 0;
  std::unique_ptr<GWTextLine> line;
  std::unique_ptr<GWGlyphFont> glyphFont;
  uint32_t glyph = 0;
  // Measures the character with the current font and size, filling the variables above by
  // reference. It is a lambda because it must run again if the font is reduced.
  auto layOut = [&] {
    if (character->isGlyphCharacter()) {
      // A glyph addressed by number or CID is shown as that glyph of the font.
      glyph = character->collection() == 0
                  ? static_cast<uint32_t>(character->characterIdentifier())
                  : VoCTFontGetGIDFromCID(font.get(), static_cast<uint16_t>(character->characterIdentifier()));
      drawable = character->canDraw(false) && glyph != 0 && glyph != 0xFFFF;
      glyphFont = std::make_unique<GWGlyphFont>(font.get(), size);
      width = glyphFont->advance(glyph);
      ascent = glyphFont->ascender();
      // The descender is measured downward as a negative number, so -3 becomes a depth of 3 that
      // can be added to the ascent.
      descent = -glyphFont->descender();
      return;
    }
    line = std::make_unique<GWTextLine>(character->string(), font.get(), size);
    if (!line->isValid()) {
      drawable = false;
      return;
    }
    // A run in another font means the requested one lacked the character. Without fallback that
    // makes the text undrawable; with it, a single such run recolours the whole text if a fallback
    // colour is set.
    for (const GWLineRun &run : line->runs()) {
      if (run.lastResort) {
        drawable = false;
      } else if (run.postScriptName != fontName) {
        if (!m_usesFontFallback) drawable = false;
        else if (m_fallbackColor) color = *m_fallbackColor;
      }
    }
    width = line->width();
    ascent = line->ascent();
    descent = line->descent();
    startOffset = !line->runs().empty() && line->runs().front().rightToLeft ? 0 : line->offsetForIndexZero();
  };
  layOut();

  ZvRect box;
  if (!drawable) {
    GWGlyphFont empty(font.get(), size);
    double a = empty.ascender(), d = -empty.descender();
    double advance = empty.advance(0);
    // Baseline that centres the glyph vertically: in a frame 40 high, an ascent of 20 and a
    // descent of 6 put it 7 + 20 = 27 below the top.
    double y = frame.minY() + (frame.height() - (a + d)) / 2 + a;
    double x = frame.minX() + (frame.width() - advance) / 2;
    if (m_drawsNullGlyph) {
      ZvColor c = m_highlighted ? color : lightGrayColor();
      empty.showGlyph(cr, 0, x, y, c);
      m_last.drawn = Drawn::NullGlyph;
      m_last.color = c;
    } else {
      m_last.drawn = Drawn::Hidden;
    }
    // Set even when the glyph is hidden, so the metrics lines and m_last then describe glyph 0 and
    // not the failed layout.
    box = ZvRect(x, y - a, advance, a + d);
    ascent = a;
    descent = d;
    startOffset = 0;
  } else {
    if (ascent + descent > frame.height()) {
      // Shrinks in proportion to the measured height: size 24 measuring 36 in a frame of 30
      // becomes 20.
      size = std::floor(size * frame.height() / (ascent + descent));
      font = GWFontManager::fontWithSize(base.get(), size);
      fontName = GWFontManager::postScriptName(font.get());
      // The widths, the line and the font name compared with the runs belong to the old size, so
      // all must be worked out again.
      layOut();
    }
    ZvPoint g{frame.minX() + (frame.width() - width) / 2, frame.minY() + (frame.height() - (ascent + descent)) / 2};
    box = ZvRect(std::floor(g.x), std::floor(g.y), std::ceil(width), std::ceil(ascent + descent));
    auto show = [&](double dx, double dy, const ZvColor &c) {
      if (glyphFont) glyphFont->showGlyph(cr, glyph, g.x + dx, g.y + ascent + dy, c);
      else line->draw(cr, g.x + dx, g.y + ascent + dy, c);
    };
    // The shadow goes first, 3 units lower, so that the character covers it.
    if (m_hasShadow) show(0, 3, ZvColor{0, 0, 0, 1.0 / 3.0});
    show(0, 0, color);
    m_last.drawn = Drawn::Text;
    m_last.color = color;
  }
  m_last.fontSize = size;
  m_last.metricsBox = box;

  if (m_drawsMetics) {
    ZvColor c = m_highlighted && highlightColorWithFrame() == alternateSelectedControlColor()
                    ? ZvColor::white(1)
                    : ZvColor{56 / 255.0, 117 / 255.0, 215 / 255.0, 1};
    // The box of drawn text lies on whole numbers, so the half-unit shift makes a line of width 1
    // fill one row of pixels instead of straddling two.
    ZvRect b = box.offsetBy(-0.5, -0.5);
    ZvRect o = b.insetBy(-0.5, -0.5);
    cairo_save(cr);
    SetColor(cr, c);
    cairo_set_line_width(cr, 1);
    Hairline(cr, b.minX() + std::ceil(startOffset), b.minY(), b.minX() + std::ceil(startOffset), b.maxY());
    Hairline(cr, b.maxX(), b.minY(), b.maxX(), b.maxY());
    Hairline(cr, b.minX(), b.minY(), b.maxX(), b.minY());
    Hairline(cr, b.minX(), b.maxY(), b.maxX(), b.maxY());
    // Rounded down and moved to a pixel centre for the same reason. With the box top at 10 and an
    // ascent of 20.4, o starts at 9 and the line falls at 29.5.
    double baseline = std::floor(o.minY() + ascent) + 0.5;
    Hairline(cr, o.minX(), baseline, o.maxX(), baseline);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}
