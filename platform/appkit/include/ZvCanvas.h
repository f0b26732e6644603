// Drawing of the window layer: colours, fonts, images, text layouts and the canvas every
// custom view draws through (cairo + pango). Measuring uses the same layout code as drawing.
//
// Fonts are named as the windows name them (PostScript or family names, the platform's
// names such as "HiraKakuProN-W3" included); a font map turns such names into installed
// families. Text runs horizontally or, for vertical text, top to bottom with upright CJK
// and vertical forms (pango's east gravity).
//
// A canvas draws into an ARGB image whose origin is its top-left corner. While a view draws,
// the canvas takes the view's coordinates (flipped or not): rectangles and points passed to
// it are in those coordinates. Main thread only, except that independent canvases, layouts
// and images may be used on different threads.
#ifndef ZV_CANVAS_H
#define ZV_CANVAS_H

#include "ZvGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

struct ZvColor {
  double r = 0, g = 0, b = 0, a = 1;
  static ZvColor white(double w, double a = 1) { return ZvColor{w, w, w, a}; }
  static ZvColor black() { return ZvColor{0, 0, 0, 1}; }
  static ZvColor clear() { return ZvColor{0, 0, 0, 0}; }
  // The selected-text background of the system.
  static ZvColor selectedTextBackground() { return ZvColor{0.70, 0.84, 1.0, 1}; }
  bool operator==(const ZvColor &) const = default;
};

class ZvFont {
 public:
  // The font of that name at that size; none when no installed face answers the name.
  static std::optional<ZvFont> named(const std::string &name, double size);
  static ZvFont systemFont(double size);
  static ZvFont boldSystemFont(double size);
  static double systemFontSize() { return 13; }
  static double smallSystemFontSize() { return 11; }

  const std::string &name() const { return m_name; }
  // The installed family drawn with.
  const std::string &family() const { return m_family; }
  double pointSize() const { return m_size; }
  bool isBold() const { return m_bold; }
  ZvFont withSize(double size) const;
  // Ascender and descender (descender negative), in points.
  double ascender() const;
  double descender() const;
  // Whether the face covers Japanese (kana and common kanji).
  bool isJapanese() const;
  // Whether the family is among those of the Japanese-locale collection (the installed
  // fonts fontconfig lists for "ja").
  bool inJapaneseCollection() const;
  bool operator==(const ZvFont &o) const {
    return m_name == o.m_name && m_family == o.m_family && m_size == o.m_size && m_bold == o.m_bold;
  }

 private:
  std::string m_name, m_family;
  double m_size = 12;
  bool m_bold = false;
};

// Loads the font map: lines "Name = Family, Family" under [names] (later files replace
// earlier entries). The built-in map covers the Hiragino faces and the system font.
void ZvFontLoadMap(const std::string &path);

class ZvImage {
 public:
  ZvImage() = default;
  // A PNG or SVG file; an empty image when it cannot be read.
  static ZvImage fromFile(const std::string &path);
  // An image of the window resources ("info", "right_tri", "caution", ...): <name>.svg or
  // <name>.png in the resource folder; empty when missing.
  static ZvImage named(const std::string &name);
  // The folder searched by named() (default: <standard data>/windows/images).
  static void setResourceFolder(const std::string &folder);

  bool isValid() const { return static_cast<bool>(m); }
  ZvSize size() const;

 private:
  friend class ZvCanvas;
  struct Impl;
  std::shared_ptr<Impl> m;
};

// A run of one font in a laid-out line: its first UTF-16 unit, its font, and the offset of
// its first glyph's baseline across the line from the line's leading side (the centre line
// of upright glyphs in vertical text).
struct ZvTextRun {
  size_t start = 0;
  ZvFont font;
  double location = 0;
};

// One line of text with runs of colour and font.
class ZvTextLayout {
 public:
  ZvTextLayout(const std::u16string &text, const ZvFont &font, bool vertical);
  ~ZvTextLayout();
  ZvTextLayout(const ZvTextLayout &) = delete;
  ZvTextLayout &operator=(const ZvTextLayout &) = delete;

  // Ranges are UTF-16 units of the text.
  void setColor(const ZvColor &color, size_t start = 0, size_t length = SIZE_MAX);
  void setFont(const ZvFont &font, size_t start, size_t length);
  const std::u16string &text() const { return m_text; }
  bool isVertical() const { return m_vertical; }

  // Logical extents of the line: width along the text, height across it.
  ZvSize lineSize() const;
  // Offset of the baseline from the line's leading side across the text (its top for
  // horizontal text, its right edge for vertical text).
  double baseline() const;
  // Offset across the text of the first glyph's centre line from the line's leading side.
  double firstGlyphCentre() const;
  // The runs of one font in text order, with the move below in their locations.
  std::vector<ZvTextRun> fontRuns() const;
  // Moves every glyph across the line by `shift` towards the line's leading side; the
  // line's logical extents stay. Drawing and the offsets above follow.
  void moveGlyphsAcross(double shift) { m_shift = shift; }

 private:
  friend class ZvCanvas;
  void applyAttributes() const;
  std::u16string m_text;
  bool m_vertical;
  double m_shift = 0;
  struct Impl;
  std::unique_ptr<Impl> m;
};

class ZvCanvas {
 public:
  // An image of width × height pixels at one pixel per point, filled with clear.
  ZvCanvas(int width, int height);
  ~ZvCanvas();
  ZvCanvas(const ZvCanvas &) = delete;
  ZvCanvas &operator=(const ZvCanvas &) = delete;

  int width() const;
  int height() const;
  cairo_surface_t *surface() const { return m_surface; }
  // Premultiplied ARGB32 pixels, rows of stride() bytes.
  const unsigned char *pixels() const;
  int stride() const;
  bool writePNG(const std::string &path) const;
  // A canvas holding the picture of a PNG file; null when it cannot be read.
  static std::unique_ptr<ZvCanvas> readPNG(const std::string &path);

  // The coordinates of a view: origin offset in canvas pixels of the view's bounds origin
  // corner (top-left when flipped, bottom-left otherwise) and whether it is flipped.
  void beginView(double deviceX, double deviceY, const ZvRect &bounds, bool flipped, const ZvRect &deviceClip);
  void endView();

  void save();
  void restore();
  void clip(const ZvRect &r);
  // Turns the drawing coordinates about a point (radians, clockwise on the screen); only
  // inside flipped views.
  void translate(double dx, double dy);
  void rotate(double radians);
  // Draws what follows at an opacity, until popGroup().
  void pushGroup();
  void popGroup(double alpha);

  void fillRect(const ZvRect &r, const ZvColor &c);
  // Replaces the pixels of the rectangle by the colour (no blending).
  void eraseRect(const ZvRect &r, const ZvColor &c = ZvColor::white(1));
  void fillRoundedRect(const ZvRect &r, double radius, const ZvColor &c);
  void strokeLine(ZvPoint a, ZvPoint b, double width, const ZvColor &c);
  // The image scaled into the rectangle, at the given opacity.
  void drawImage(const ZvImage &image, const ZvRect &r, double alpha = 1);
  // Horizontal layout: the line's logical rectangle with its top-left corner at the point's
  // visual top-left. Vertical layout: the line runs down from the point, its leading side
  // (right) at the point's x.
  void drawLayout(const ZvTextLayout &layout, ZvPoint topLeading);
  // Paths (ZvCanvasShapes.cpp): a closed polygon filled or stroked, a rounded rectangle
  // stroked (the line centred on its edge).
  void fillPolygon(const std::vector<ZvPoint> &points, const ZvColor &c);
  void strokePolygon(const std::vector<ZvPoint> &points, double width, const ZvColor &c);
  void strokeRoundedRect(const ZvRect &r, double radius, double width, const ZvColor &c);

 private:
  ZvRect toDevice(const ZvRect &r) const;
  ZvPoint toDevice(ZvPoint p) const;
  cairo_surface_t *m_surface = nullptr;
  cairo_t *m_cr = nullptr;
  struct ViewState {
    double dx, dy;
    ZvRect bounds;
    bool flipped;
  };
  std::vector<ViewState> m_views;
};

// The largest advance width of the font's glyphs (ZvCanvasShapes.cpp).
double ZvFontMaxAdvancement(const ZvFont &font);

#endif
