// Lines and glyphs through pango, cairo and fontconfig.
#include "GWTextLine.h"

#include "GWFontManager.h"
#include "ZvUnicode.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>

namespace {

// One context serves all lines and glyph fonts. At 72 dots per inch a point is one unit of cairo's
// space, and with hinting off the widths are not rounded to whole pixels, so measurements grow
// evenly with the size.
PangoContext *Context() {
  static PangoContext *context = [] {
    PangoFontMap *map = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
    PangoContext *c = pango_font_map_create_context(map);
    // The context holds its own reference to the font map, so this one can be given up.
    g_object_unref(map);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    return c;
  }();
  return context;
}

// The description of a face: from the face's own fontconfig pattern, else its family.
PangoFontDescription *Describe(CTFontRef font, double size) {
  // The caller owns the description that is returned and must free it.
  PangoFontDescription *desc = nullptr;
  CFIndex index = 0;
  ZvCFRef<CFStringRef> path(font ? ZvCTFontCopyFilePath(font, &index) : nullptr);
  // Asking fontconfig about the very file and face index keeps faces of one family apart, which a
  // family name alone could not do.
  if (path) {
    std::string file = ZvCFStringGetUTF8(path.get());
    int count = 0;
    FcPattern *pattern =
        FcFreeTypeQuery(reinterpret_cast<const FcChar8 *>(file.c_str()), static_cast<unsigned>(index), nullptr, &count);
    if (pattern) {
      desc = pango_fc_font_description_from_pattern(pattern, FALSE);
      FcPatternDestroy(pattern);
    }
  }
  if (!desc) {
    desc = pango_font_description_new();
    std::string family = font ? GWFontManager::familyName(font) : std::string();
    pango_font_description_set_family(desc, family.empty() ? "sans-serif" : family.c_str());
  }
  // Written this way the test also catches a size that is not a number. Without a font the size is
  // 13.
  if (!(size > 0)) size = font ? CTFontGetSize(font) : 13;
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  return desc;
}

// The pattern and the name belong to the font, so nothing is freed here and the name is copied
// into the result.
std::string PostScriptNameOf(PangoFont *font) {
  if (!font || !PANGO_IS_FC_FONT(font)) return {};
  FcPattern *pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
  FcChar8 *name = nullptr;
  if (pattern && FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch && name)
    return reinterpret_cast<const char *>(name);
  return {};
}

void SetColor(cairo_t *cr, const ZvColor &c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

}  // namespace

std::string GWUtf8(const std::u16string &text, std::vector<size_t> *byteOfUnit) { return ZvUTF8(text, byteOfUnit); }

// Lays the text out once and copies the runs and measures into members, so the getters need no
// pango call. Empty text leaves no layout, no runs and all measures at 0, and draw then does
// nothing.
GWTextLine::GWTextLine(const std::u16string &text, CTFontRef font, double size) {
  if (text.empty()) return;
  m_layout = pango_layout_new(Context());
  PangoFontDescription *desc = Describe(font, size);
  pango_layout_set_font_description(m_layout, desc);
  pango_font_description_free(desc);
  std::string utf8 = GWUtf8(text);
  pango_layout_set_text(m_layout, utf8.c_str(), static_cast<int>(utf8.size()));
  // Only the first line is kept; text behind a line break is neither measured nor drawn.
  PangoLayoutLine *line = pango_layout_get_line_readonly(m_layout, 0);
  if (!line) {
    g_object_unref(m_layout);
    m_layout = nullptr;
    return;
  }
  for (GSList *l = line->runs; l; l = l->next) {
    auto *run = static_cast<PangoGlyphItem *>(l->data);
    GWLineRun r;
    r.postScriptName = PostScriptNameOf(run->item->analysis.font);
    // Odd embedding levels run from right to left in the bidirectional algorithm.
    r.rightToLeft = run->item->analysis.level % 2 == 1;
    bool anyKnown = false;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      PangoGlyph g = run->glyphs->glyphs[i].glyph;
      // Must come before the test for the unknown flag: the empty glyph does not carry that flag
      // and would otherwise be recorded as a glyph the face has.
      if (g == PANGO_GLYPH_EMPTY) continue;
      if (g & PANGO_GLYPH_UNKNOWN_FLAG) {
        r.glyphs.push_back(0);
      } else {
        r.glyphs.push_back(g);
        anyKnown = true;
      }
    }
    // Glyphs 0, 0 make the run a last resort; 0, 57 do not, and neither does a run with only empty
    // glyphs.
    r.lastResort = !anyKnown && !r.glyphs.empty();
    m_runs.push_back(std::move(r));
  }
  PangoRectangle ink, logical;
  pango_layout_line_get_extents(line, &ink, &logical);
  m_width = static_cast<double>(logical.width) / PANGO_SCALE;
  // Pango measures downwards from the baseline, so the top of the line is negative: y = -12 with
  // height 16 gives ascent 12 and descent 4.
  m_ascent = -static_cast<double>(logical.y) / PANGO_SCALE;
  m_descent = static_cast<double>(logical.height + logical.y) / PANGO_SCALE;
  int x = 0;
  // Asks for the leading edge of byte 0. In right-to-left text that edge lies at the right, so the
  // offset is then not 0.
  pango_layout_line_index_to_x(line, 0, FALSE, &x);
  m_offset0 = static_cast<double>(x) / PANGO_SCALE;
}

GWTextLine::~GWTextLine() {
  if (m_layout) g_object_unref(m_layout);
}

void GWTextLine::draw(cairo_t *cr, double x, double baseline, const ZvColor &color) const {
  if (!m_layout) return;
  PangoLayoutLine *line = pango_layout_get_line_readonly(m_layout, 0);
  if (!line) return;
  cairo_save(cr);
  SetColor(cr, color);
  cairo_move_to(cr, x, baseline);
  pango_cairo_show_layout_line(cr, line);
  cairo_restore(cr);
}

// Turns the font into numbers that can be read without pango. The descent is stored with its sign
// changed, so 3 units below the baseline become -3. If no font loads, both values stay 0.
GWGlyphFont::GWGlyphFont(CTFontRef font, double size) {
  PangoFontDescription *desc = Describe(font, size);
  m_font = pango_context_load_font(Context(), desc);
  pango_font_description_free(desc);
  if (!m_font) return;
  PangoFontMetrics *metrics = pango_font_get_metrics(m_font, nullptr);
  m_ascender = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
  m_descender = -static_cast<double>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
  pango_font_metrics_unref(metrics);
}

GWGlyphFont::~GWGlyphFont() {
  if (m_font) g_object_unref(m_font);
}

// Taken from the logical box, not the ink, so a blank glyph still has its width.
double GWGlyphFont::advance(uint32_t glyph) const {
  if (!m_font) return 0;
  PangoRectangle ink, logical;
  pango_font_get_glyph_extents(m_font, glyph, &ink, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

void GWGlyphFont::showGlyph(cairo_t *cr, uint32_t glyph, double x, double baseline, const ZvColor &color) const {
  if (!m_font) return;
  PangoGlyphString *glyphs = pango_glyph_string_new();
  // A string of one glyph is filled in by hand, without shaping, because the caller already has a
  // glyph number and not a character. The width goes back to pango units, and the single cluster
  // starts at byte 0.
  pango_glyph_string_set_size(glyphs, 1);
  glyphs->glyphs[0].glyph = glyph;
  glyphs->glyphs[0].geometry = PangoGlyphGeometry{static_cast<int>(std::lround(advance(glyph) * PANGO_SCALE)), 0, 0};
  glyphs->glyphs[0].attr.is_cluster_start = 1;
  glyphs->log_clusters[0] = 0;
  cairo_save(cr);
  SetColor(cr, color);
  cairo_move_to(cr, x, baseline);
  pango_cairo_show_glyph_string(cr, m_font, glyphs);
  cairo_restore(cr);
  pango_glyph_string_free(glyphs);
}
