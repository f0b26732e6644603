// GWCharacterCell: draws one GWCharacter into a rectangle. The font is sized to the
// rectangle from its own vertical metrics and the text centred; a character its font cannot
// show is drawn in the fallback colour (substitution allowed) or as the font's empty-glyph
// box; the glyph's metrics can be overlaid.
//
// One cell draws a whole grid: it keeps no drawing state between draws besides its
// properties. Main thread only.
#ifndef GW_CHARACTER_CELL_H
#define GW_CHARACTER_CELL_H

#include "GWCharacter.h"
#include "ZvCanvas.h"

#include <any>
#include <optional>
#include <string>

class GWCharacterCell {
 public:
  // Colours of the system's controls.
  static ZvColor alternateSelectedControlColor() { return ZvColor{0.0196, 0.3882, 0.8784, 1}; }
  static ZvColor secondarySelectedControlColor() { return ZvColor{0.8627, 0.8627, 0.8627, 1}; }
  static ZvColor alternateSelectedControlTextColor() { return ZvColor::white(1); }
  static ZvColor textColor() { return ZvColor::black(); }
  static ZvColor lightGrayColor() { return ZvColor::white(2.0 / 3.0); }

  GWCharacterCell();
  virtual ~GWCharacterCell() = default;
  // The size a cell needs for a character box of the size (the box itself here).
  virtual ZvSize cellSizeForSize(ZvSize size) const { return size; }

  // Any value but a GWCharacter draws nothing.
  void setObjectValue(std::any value) { m_objectValue = std::move(value); }
  const GWCharacter *character() const { return std::any_cast<GWCharacter>(&m_objectValue); }
  // The cell font: the system font at the standard size unless set.
  void setFont(GWFont font) { m_font = std::move(font); }
  const GWFont &font() const { return m_font; }

  bool isHighlighted() const { return m_highlighted; }
  void setHighlighted(bool h) { m_highlighted = h; }
  // The highlight colour of the view drawn into (the alternate selected-control colour of a
  // focused grid).
  void setHighlightColor(const ZvColor &c) { m_highlightColor = c; }
  ZvColor highlightColorWithFrame() const { return m_highlightColor; }

  bool drawsBackground() const { return m_drawsBackground; }
  void setDrawsBackground(bool v) { m_drawsBackground = v; }
  bool hasShadow() const { return m_hasShadow; }
  void setHasShadow(bool v) { m_hasShadow = v; }
  bool drawsMetrics() const { return m_drawsMetics; }
  void setDrawsMetrics(bool v) { m_drawsMetics = v; }
  bool drawsNullGlyph() const { return m_drawsNullGlyph; }
  void setDrawsNullGlyph(bool v) { m_drawsNullGlyph = v; }
  bool usesFontFallback() const { return m_usesFontFallback; }
  void setUsesFontFallback(bool v) { m_usesFontFallback = v; }
  const std::optional<ZvColor> &fallbackColor() const { return m_fallbackColor; }
  void setFallbackColor(std::optional<ZvColor> c) { m_fallbackColor = c; }
  const std::optional<ZvColor> &glyphInfoColor() const { return m_glyphInfoColor; }
  void setGlyphInfoColor(std::optional<ZvColor> c) { m_glyphInfoColor = c; }
  double fontSizeFactor() const { return m_fontSizeFactor; }
  // Stores max(factor, 0.5).
  void setFontSizeFactor(double factor);

  // Drawing into cairo in top-down (flipped) coordinates; the canvas forms draw in the
  // canvas's pixel coordinates.
  virtual void drawInteriorWithFrame(cairo_t *cr, const ZvRect &frame);
  void drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame);
  virtual void drawBackgroundWithFrame(cairo_t *cr, const ZvRect &frame);
  void drawCharacterWithFrame(cairo_t *cr, const ZvRect &frame);

  double requiredHeightForFontName(const std::string &fontName, double size) const;
  double fontSizeForFontName(const std::string &fontName, double cellHeight) const;

  // What the last draw did (for tests and drag images).
  enum class Drawn { Nothing, Text, NullGlyph, Hidden };
  struct LastDraw {
    Drawn drawn = Drawn::Nothing;
    ZvColor color;
    double fontSize = 0;
    ZvRect metricsBox;
  };
  const LastDraw &lastDraw() const { return m_last; }

 private:
  std::any m_objectValue;
  GWFont m_font;
  bool m_highlighted = false;
  ZvColor m_highlightColor = alternateSelectedControlColor();
  bool m_drawsBackground = true;
  bool m_hasShadow = false;
  bool m_drawsMetics = false;
  bool m_drawsNullGlyph = true;
  bool m_usesFontFallback = true;
  std::optional<ZvColor> m_fallbackColor;
  std::optional<ZvColor> m_glyphInfoColor;
  double m_fontSizeFactor = 0.8;
  LastDraw m_last;
};

#endif
