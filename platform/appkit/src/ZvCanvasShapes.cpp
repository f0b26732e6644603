// Paths of the canvas and font metrics that need the cairo context.
#include "ZvCanvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace {
// Adds a rounded rectangle to the path as four quarter arcs; cairo joins the end of one arc to the
// start of the next with a straight edge. The radius is held between 0 and half the shorter side
// so that the arcs cannot overlap: a 40 by 10 box asked for radius 8 gets 5.
void roundedPath(cairo_t *cr, const ZvRect &d, double radius) {
  radius = std::max(0.0, std::min({radius, d.width() / 2, d.height() / 2}));
  double x0 = d.minX(), y0 = d.minY(), x1 = d.maxX(), y1 = d.maxY();
  // Without a new sub-path, cairo would draw a line from the current point to the start of the
  // first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}
}  // namespace

void ZvCanvas::fillPolygon(const std::vector<ZvPoint> &points, const ZvColor &c) {
  if (points.size() < 3) return;
  cairo_new_path(m_cr);
  // The path was just cleared, so the first cairo_line_to has no current point and acts as a move.
  for (const ZvPoint &p : points) {
    ZvPoint d = toDevice(p);
    cairo_line_to(m_cr, d.x, d.y);
  }
  cairo_close_path(m_cr);
  cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
  cairo_fill(m_cr);
}

void ZvCanvas::strokePolygon(const std::vector<ZvPoint> &points, double width, const ZvColor &c) {
  if (points.size() < 2) return;
  cairo_new_path(m_cr);
  for (const ZvPoint &p : points) {
    ZvPoint d = toDevice(p);
    cairo_line_to(m_cr, d.x, d.y);
  }
  cairo_close_path(m_cr);
  cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
  cairo_set_line_width(m_cr, width);
  cairo_stroke(m_cr);
}

void ZvCanvas::strokeRoundedRect(const ZvRect &r, double radius, double width, const ZvColor &c) {
  if (r.isEmpty()) return;
  cairo_new_path(m_cr);
  roundedPath(m_cr, toDevice(r), radius);
  cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
  cairo_set_line_width(m_cr, width);
  cairo_stroke(m_cr);
}

// Returns the widest horizontal advance in the font, or 0 when Pango finds no font to load. The
// default font map belongs to Pango and is not released; the context, description and font are.
double ZvFontMaxAdvancement(const ZvFont &font) {
  PangoFontMap *map = pango_cairo_font_map_get_default();
  PangoContext *ctx = pango_font_map_create_context(map);
  PangoFontDescription *d = pango_font_description_new();
  pango_font_description_set_family(d, font.family().c_str());
  pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
  pango_font_description_set_weight(d, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  double advance = 0;
  if (PangoFont *f = pango_font_map_load_font(map, ctx, d)) {
    // The scaled font belongs to the PangoFont, so its extents are read before f is released.
    if (cairo_scaled_font_t *scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(f))) {
      cairo_font_extents_t extents;
      cairo_scaled_font_extents(scaled, &extents);
      advance = extents.max_x_advance;
    }
    g_object_unref(f);
  }
  pango_font_description_free(d);
  g_object_unref(ctx);
  return advance;
}
