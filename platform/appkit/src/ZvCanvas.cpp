/*
 * Draws text, images and shapes with cairo, pango and librsvg, and finds the fonts for it through
 * fontconfig. Font names pass through a map, built in and extended by files, to an installed
 * family; layouts and metrics are then made from that family. A canvas keeps a stack of views, so
 * that callers draw in view coordinates while cairo works with y growing downwards. Each beginView
 * needs its endView, and drawing in between is clipped to that view. The font map and the lookup
 * caches are process-wide and guarded by mutexes.
 */
#include "ZvCanvas.h"

#include "ZvLog.h"
#include "Votra/VoFileDefaults.h"
#include "ZvUnicode.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>

namespace {

// Guards the font map, the cache of installed families and the load-once flag. The helpers that
// use them do not lock themselves: the caller holds this lock, and as it is not recursive it must
// not be taken twice.
std::mutex &fontLock() {
  static std::mutex lock;
  return lock;
}

struct MapEntry {
  // Candidates in order of preference; the first one installed is used.
  std::vector<std::string> families;
  bool bold = false;
};

// Starts with these entries. A map file read later replaces an entry of the same name.
std::map<std::string, MapEntry> &fontMap() {
  static std::map<std::string, MapEntry> map = {
      {"HiraKakuProN-W3", {{"Noto Sans CJK JP"}, false}},  {"HiraKakuPro-W3", {{"Noto Sans CJK JP"}, false}},
      {"HiraKakuStd-W3", {{"Noto Sans CJK JP"}, false}},   {"HiraginoSans-W3", {{"Noto Sans CJK JP"}, false}},
      {"HiraKakuProN-W6", {{"Noto Sans CJK JP"}, true}},   {"HiraMinProN-W3", {{"Noto Serif CJK JP"}, false}},
      {"HiraMinPro-W3", {{"Noto Serif CJK JP"}, false}},   {".SystemFont", {{"DejaVu Sans"}, false}},
      {".BoldSystemFont", {{"DejaVu Sans"}, true}},
  };
  return map;
}

std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The family of an installed face whose family, PostScript name or full name is name, and
// whether that face is bold.
struct Installed {
  std::string family;
  bool bold = false;
};
// Tries the name as a family first, then as a PostScript name, then as a full name. Misses are
// cached as well, so an absent font is searched for only once.
std::optional<Installed> installedFamily(const std::string &name) {
  static std::map<std::string, std::optional<Installed>> cache;
  auto hit = cache.find(name);
  if (hit != cache.end()) return hit->second;
  std::optional<Installed> found;
  FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, nullptr);
  for (const char *key : {FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FULLNAME}) {
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, key, reinterpret_cast<const FcChar8 *>(name.c_str()));
    FcFontSet *set = FcFontList(nullptr, pat, os);
    FcPatternDestroy(pat);
    if (set && set->nfont > 0) {
      FcChar8 *family = nullptr;
      if (FcPatternGetString(set->fonts[0], FC_FAMILY, 0, &family) == FcResultMatch) {
        Installed in;
        // A font can carry several family names and list another one first, so a family match
        // keeps the name that was asked for. The string from fontconfig belongs to the set and is
        // copied before the set is destroyed.
        in.family = key == std::string(FC_FAMILY) ? name : std::string(reinterpret_cast<const char *>(family));
        int weight = FC_WEIGHT_REGULAR;
        // A family may contain many weights, so only a match on a single face says whether it is
        // bold.
        if (key != std::string(FC_FAMILY) && FcPatternGetInteger(set->fonts[0], FC_WEIGHT, 0, &weight) == FcResultMatch)
          in.bold = weight >= FC_WEIGHT_BOLD;
        found = in;
      }
    }
    if (set) FcFontSetDestroy(set);
    if (found) break;
  }
  FcObjectSetDestroy(os);
  cache[name] = found;
  return found;
}

void loadMapFile(const std::string &path);

// The font maps of the data folder and of the user, read once.
void loadMapsOnce() {
  static bool loaded = false;
  if (loaded) return;
  // The user's file is read after the one of the data folder, so its entries win.
  loaded = true;
  loadMapFile(VoFileDefaults::standardDataPath() + "/fontmap.txt");
  loadMapFile(VoFileDefaults::configHome() + "/Zorivane2/fontmap.txt");
}

std::string utf8(const std::u16string &s, std::vector<size_t> *offsets) { return ZvUTF8(s, offsets); }

// The size is absolute, which keeps the screen resolution out of it: 12 becomes 12 * 1024 pango
// units. The caller frees the description.
PangoFontDescription *describe(const ZvFont &font) {
  PangoFontDescription *d = pango_font_description_new();
  pango_font_description_set_family(d, font.family().c_str());
  pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
  pango_font_description_set_weight(d, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return d;
}

// Without hinting, glyph widths and heights are not rounded to whole pixels. Layouts and metrics
// both use these options, so that their measurements agree.
void setOptions(PangoContext *ctx) {
  cairo_font_options_t *o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(ctx, o);
  cairo_font_options_destroy(o);
}

std::string &resourceFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

// ---- fonts

void ZvFontLoadMap(const std::string &path) {
  std::lock_guard<std::mutex> g(fontLock());
  // The standard files go first, so that the entries of the given file replace theirs.
  loadMapsOnce();
  loadMapFile(path);
}

namespace {
// Reads lines of the form name = family, family under the [names] heading and skips comments,
// other sections and lines without an equals sign. A line "A = B, , C" gives the families B and C.
// A line without any family changes nothing, and a file that cannot be opened is passed over.
void loadMapFile(const std::string &path) {
  std::ifstream in(path);
  if (!in) return;
  std::string line;
  bool names = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      names = line == "[names]";
      continue;
    }
    size_t eq = line.find('=');
    if (!names || eq == std::string::npos) continue;
    MapEntry e;
    std::stringstream list(line.substr(eq + 1));
    std::string item;
    while (std::getline(list, item, ','))
      if (!trim(item).empty()) e.families.push_back(trim(item));
    if (!e.families.empty()) fontMap()[trim(line.substr(0, eq))] = e;
  }
}
}  // namespace

// A name in the map is resolved only through its families: if none is installed the result is
// empty, even if a font of that very name exists. Other names are looked up directly. The font
// keeps the name asked for beside the family found, and a size of zero or less becomes 12.
std::optional<ZvFont> ZvFont::named(const std::string &name, double size) {
  if (name.empty()) return std::nullopt;
  std::lock_guard<std::mutex> g(fontLock());
  loadMapsOnce();
  ZvFont f;
  f.m_name = name;
  f.m_size = size > 0 ? size : 12;
  auto it = fontMap().find(name);
  if (it != fontMap().end()) {
    for (const std::string &candidate : it->second.families) {
      if (auto in = installedFamily(candidate)) {
        f.m_family = in->family;
        f.m_bold = it->second.bold || in->bold;
        return f;
      }
    }
    return std::nullopt;
  }
  auto in = installedFamily(name);
  if (!in) return std::nullopt;
  f.m_family = in->family;
  f.m_bold = in->bold;
  return f;
}

ZvFont ZvFont::systemFont(double size) {
  if (auto f = named(".SystemFont", size)) return *f;
  ZvFont f;
  f.m_name = ".SystemFont";
  // Sans is a generic fontconfig name, so text can still be shown when the mapped system font is
  // not installed.
  f.m_family = "Sans";
  f.m_size = size;
  return f;
}

ZvFont ZvFont::boldSystemFont(double size) {
  ZvFont f = systemFont(size);
  f.m_bold = true;
  return f;
}

ZvFont ZvFont::withSize(double size) const {
  ZvFont f = *this;
  f.m_size = size > 0 ? size : 12;
  return f;
}

namespace {
struct Metrics {
  double ascent, descent;
  bool japanese;
};
Metrics loadMetrics(const ZvFont &font);
Metrics metricsOf(const ZvFont &font) {
  static std::mutex lock;
  static std::map<std::tuple<std::string, double, bool>, Metrics> cache;
  // The key holds exactly what describe uses, so fonts with different names but the same family,
  // size and weight share an entry.
  auto key = std::make_tuple(font.family(), font.pointSize(), font.isBold());
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  // Loading runs without the lock. Two threads may load the same font at once, but emplace keeps
  // the first entry and the results are equal.
  Metrics m = loadMetrics(font);
  std::lock_guard<std::mutex> g(lock);
  cache.emplace(key, m);
  return m;
}
Metrics loadMetrics(const ZvFont &font) {
  PangoFontMap *map = pango_cairo_font_map_get_default();
  PangoContext *ctx = pango_font_map_create_context(map);
  setOptions(ctx);
  PangoFontDescription *d = describe(font);
  PangoFont *pf = pango_font_map_load_font(map, ctx, d);
  // Stands when pango finds no font: size 10 then gives an ascent of 8.8 and a descent of 1.2.
  Metrics m{font.pointSize() * 0.88, font.pointSize() * 0.12, false};
  if (pf) {
    PangoFontMetrics *fm = pango_font_get_metrics(pf, pango_language_from_string("ja"));
    m.ascent = pango_font_metrics_get_ascent(fm) / double(PANGO_SCALE);
    m.descent = pango_font_metrics_get_descent(fm) / double(PANGO_SCALE);
    pango_font_metrics_unref(fm);
    PangoCoverage *cov = pango_font_get_coverage(pf, pango_language_from_string("ja"));
    // Both sample characters must be in the font itself, so a face that covers just one of them
    // does not count.
    m.japanese = pango_coverage_get(cov, 0x3042) == PANGO_COVERAGE_EXACT &&
                 pango_coverage_get(cov, 0x6F22) == PANGO_COVERAGE_EXACT;
    g_object_unref(cov);
    g_object_unref(pf);
  }
  pango_font_description_free(d);
  g_object_unref(ctx);
  return m;
}
}  // namespace

double ZvFont::ascender() const { return metricsOf(*this).ascent; }
// Negative, because it is measured upwards from the baseline.
double ZvFont::descender() const { return -metricsOf(*this).descent; }
bool ZvFont::isJapanese() const { return metricsOf(*this).japanese; }

bool ZvFont::inJapaneseCollection() const {
  // Built on the first call and kept for the life of the process, so fonts installed later are not
  // seen.
  static const std::set<std::string> families = [] {
    std::set<std::string> out;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(":lang=ja"));
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *set = pattern && os ? FcFontList(nullptr, pattern, os) : nullptr;
    for (int i = 0; set && i < set->nfont; ++i) {
      FcChar8 *family = nullptr;
      // Collects each family name a font lists, since m_family may hold any of them.
      for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k)
        out.insert(reinterpret_cast<const char *>(family));
    }
    if (set) FcFontSetDestroy(set);
    if (os) FcObjectSetDestroy(os);
    if (pattern) FcPatternDestroy(pattern);
    return out;
  }();
  return families.count(m_family) > 0;
}

// ---- images

struct ZvImage::Impl {
  cairo_surface_t *png = nullptr;
  RsvgHandle *svg = nullptr;
  ZvSize size;
  ~Impl() {
    if (png) cairo_surface_destroy(png);
    if (svg) g_object_unref(svg);
  }
};

ZvImage ZvImage::fromFile(const std::string &path) {
  ZvImage image;
  auto impl = std::make_shared<Impl>();
  // Only the lower-case ending counts as SVG; any other path is read as PNG.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".svg") == 0) {
    GError *error = nullptr;
    impl->svg = rsvg_handle_new_from_file(path.c_str(), &error);
    if (!impl->svg) {
      if (error) g_error_free(error);
      return image;
    }
    gdouble w = 0, h = 0;
    // An SVG without a size in pixels is measured by laying it out in a 16 by 16 viewport. If that
    // fails as well, the size stays zero.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(impl->svg, &w, &h)) {
      RsvgRectangle viewport{0, 0, 16, 16}, ink, logical;
      if (rsvg_handle_get_geometry_for_layer(impl->svg, nullptr, &viewport, &ink, &logical, nullptr)) {
        w = logical.width;
        h = logical.height;
      }
    }
    impl->size = ZvSize{w, h};
  } else {
    impl->png = cairo_image_surface_create_from_png(path.c_str());
    // Cairo returns an error surface rather than null, and the destructor of Impl releases it on
    // this early return.
    if (cairo_surface_status(impl->png) != CAIRO_STATUS_SUCCESS) return image;
    impl->size = ZvSize{double(cairo_image_surface_get_width(impl->png)), double(cairo_image_surface_get_height(impl->png))};
  }
  image.m = impl;
  return image;
}

void ZvImage::setResourceFolder(const std::string &folder) { resourceFolder() = folder; }

// Looks for the name in the resource folder, or in the data folder when none is set, and prefers
// SVG to PNG. Names with a slash give an empty image. The cache goes by path, so a changed folder
// gets its own entries. Failed loads are not cached and are tried again on the next call.
ZvImage ZvImage::named(const std::string &name) {
  if (name.empty() || name.find('/') != std::string::npos) return ZvImage();
  static std::mutex lock;
  static std::map<std::string, ZvImage> cache;  // by path; images are immutable
  std::string folder = resourceFolder();
  if (folder.empty()) folder = VoFileDefaults::standardDataPath() + "/windows/images";
  std::lock_guard<std::mutex> g(lock);
  for (const char *ext : {".svg", ".png"}) {
    std::string path = folder + "/" + name + ext;
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    ZvImage image = fromFile(path);
    if (image.isValid()) {
      cache.emplace(path, image);
      return image;
    }
  }
  return ZvImage();
}

ZvSize ZvImage::size() const { return m ? m->size : ZvSize(); }

// ---- text layouts

struct ZvTextLayout::Impl {
  PangoContext *ctx = nullptr;
  PangoLayout *layout = nullptr;
  PangoAttrList *attrs = nullptr;
  // The UTF-8 byte offset of each UTF-16 position, with one more for the end. Pango counts bytes
  // while callers count UTF-16 units: for a three-byte kana followed by a Latin letter this is 0,
  // 3, 4.
  std::vector<size_t> offsets;
  ~Impl() {
    if (attrs) pango_attr_list_unref(attrs);
    if (layout) g_object_unref(layout);
    if (ctx) g_object_unref(ctx);
  }
};

ZvTextLayout::ZvTextLayout(const std::u16string &text, const ZvFont &font, bool vertical)
    : m_text(text), m_vertical(vertical), m(std::make_unique<Impl>()) {
  m->ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
  setOptions(m->ctx);
  pango_context_set_language(m->ctx, pango_language_from_string("ja"));
  // Vertical text is a horizontal line turned clockwise, with east gravity to keep upright scripts
  // upright. Pango counts angles anticlockwise, so -90 here matches the quarter turn that
  // drawLayout gives cairo.
  if (vertical) {
    pango_context_set_base_gravity(m->ctx, PANGO_GRAVITY_EAST);
    pango_context_set_gravity_hint(m->ctx, PANGO_GRAVITY_HINT_NATURAL);
    PangoMatrix matrix = PANGO_MATRIX_INIT;
    pango_matrix_rotate(&matrix, -90);
    pango_context_set_matrix(m->ctx, &matrix);
  }
  m->layout = pango_layout_new(m->ctx);
  std::string s = utf8(text, &m->offsets);
  pango_layout_set_text(m->layout, s.c_str(), static_cast<int>(s.size()));
  // Line breaks in the text do not start a new paragraph, so the layout stays one line.
  pango_layout_set_single_paragraph_mode(m->layout, TRUE);
  PangoFontDescription *d = describe(font);
  pango_layout_set_font_description(m->layout, d);
  pango_font_description_free(d);
  m->attrs = pango_attr_list_new();
  setColor(ZvColor::black());
}

ZvTextLayout::~ZvTextLayout() = default;

// Colours a range counted in UTF-16 units. A start past the end is ignored, and a length that is
// too long stops at the end of the text.
void ZvTextLayout::setColor(const ZvColor &color, size_t start, size_t length) {
  if (start > m_text.size()) return;
  // Comparing with the rest of the text avoids start + length, which could wrap round for a huge
  // length.
  size_t end = length > m_text.size() - start ? m_text.size() : start + length;
  auto c16 = [](double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); };
  PangoAttribute *fg = pango_attr_foreground_new(c16(color.r), c16(color.g), c16(color.b));
  // Pango takes an alpha of 0 as not set and would draw opaque, so full transparency becomes 1 of
  // 65535.
  PangoAttribute *alpha = pango_attr_foreground_alpha_new(c16(color.a) ? c16(color.a) : 1);
  for (PangoAttribute *a : {fg, alpha}) {
    a->start_index = static_cast<guint>(m->offsets[start]);
    a->end_index = static_cast<guint>(m->offsets[end]);
    // The list takes ownership of the attribute and replaces older ones of the same kind within
    // the range.
    pango_attr_list_change(m->attrs, a);
  }
  applyAttributes();
}

void ZvTextLayout::setFont(const ZvFont &font, size_t start, size_t length) {
  if (start > m_text.size()) return;
  size_t end = length > m_text.size() - start ? m_text.size() : start + length;
  PangoFontDescription *d = describe(font);
  PangoAttribute *a = pango_attr_font_desc_new(d);
  // The attribute holds its own copy of the description.
  pango_font_description_free(d);
  a->start_index = static_cast<guint>(m->offsets[start]);
  a->end_index = static_cast<guint>(m->offsets[end]);
  pango_attr_list_change(m->attrs, a);
  applyAttributes();
}

void ZvTextLayout::applyAttributes() const { pango_layout_set_attributes(m->layout, m->attrs); }

// The width runs along the line, so for vertical text it is the extent down the page.
ZvSize ZvTextLayout::lineSize() const {
  if (m_text.empty()) return ZvSize();
  PangoRectangle logical;
  pango_layout_get_extents(m->layout, nullptr, &logical);
  return ZvSize{logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

double ZvTextLayout::baseline() const {
  // Less m_shift, because drawLayout raises the whole layout by that amount.
  return pango_layout_get_baseline(m->layout) / double(PANGO_SCALE) - m_shift;
}

double ZvTextLayout::firstGlyphCentre() const {
  // With east gravity pango sets vertical text on a central baseline.
  return baseline();
}

// Lists the stretches that pango set in one font, including fonts it substituted for missing
// characters. Runs whose family ZvFont cannot find are left out.
std::vector<ZvTextRun> ZvTextLayout::fontRuns() const {
  std::vector<ZvTextRun> out;
  if (m_text.empty()) return out;
  PangoLayoutIter *it = pango_layout_get_iter(m->layout);
  do {
    PangoLayoutRun *run = pango_layout_iter_get_run_readonly(it);
    // A null run marks the end of a line. The continue goes to the loop condition, which moves the
    // iterator on.
    if (!run || !run->item->analysis.font) continue;
    PangoFontDescription *d = pango_font_describe_with_absolute_size(run->item->analysis.font);
    const char *family = pango_font_description_get_family(d);
    double size = pango_font_description_get_size(d) / double(PANGO_SCALE);
    std::optional<ZvFont> font = family ? ZvFont::named(family, size) : std::nullopt;
    pango_font_description_free(d);
    if (!font) continue;
    // Turns the run's byte offset back into a UTF-16 index; the offsets ascend, so a binary search
    // works. With offsets 0, 3, 6, 7 a run at byte 6 starts at index 2.
    size_t start = std::lower_bound(m->offsets.begin(), m->offsets.end(), size_t(run->item->offset)) - m->offsets.begin();
    double location = pango_layout_iter_get_run_baseline(it) / double(PANGO_SCALE) - m_shift;
    out.push_back(ZvTextRun{start, *font, location});
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  return out;
}

// ---- canvas

ZvCanvas::ZvCanvas(int width, int height) {
  // At least one pixel each way, so an empty window still gets a usable surface. It starts out
  // transparent.
  m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1));
  m_cr = cairo_create(m_surface);
}

ZvCanvas::~ZvCanvas() {
  cairo_destroy(m_cr);
  cairo_surface_destroy(m_surface);
}

int ZvCanvas::width() const { return cairo_image_surface_get_width(m_surface); }
int ZvCanvas::height() const { return cairo_image_surface_get_height(m_surface); }
const unsigned char *ZvCanvas::pixels() const {
  // Cairo may hold back drawing, so it is flushed before the memory is read. Rows are stride()
  // bytes apart, which can be more than the width needs.
  cairo_surface_flush(m_surface);
  return cairo_image_surface_get_data(m_surface);
}
int ZvCanvas::stride() const { return cairo_image_surface_get_stride(m_surface); }

bool ZvCanvas::writePNG(const std::string &path) const {
  cairo_surface_flush(m_surface);
  return cairo_surface_write_to_png(m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::unique_ptr<ZvCanvas> ZvCanvas::readPNG(const std::string &path) {
  cairo_surface_t *png = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    return nullptr;
  }
  auto canvas = std::make_unique<ZvCanvas>(cairo_image_surface_get_width(png), cairo_image_surface_get_height(png));
  // The source operator copies the pixels with their alpha instead of blending them; the usual
  // operator is put back for later drawing.
  cairo_set_operator(canvas->m_cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(canvas->m_cr, png, 0, 0);
  cairo_paint(canvas->m_cr);
  cairo_set_operator(canvas->m_cr, CAIRO_OPERATOR_OVER);
  cairo_surface_destroy(png);
  return canvas;
}

void ZvCanvas::beginView(double deviceX, double deviceY, const ZvRect &bounds, bool flipped, const ZvRect &deviceClip) {
  cairo_save(m_cr);
  // The clip is given in device coordinates, so it is set under the identity matrix, before the
  // view's own shift.
  cairo_identity_matrix(m_cr);
  cairo_rectangle(m_cr, deviceClip.x(), deviceClip.y(), deviceClip.width(), deviceClip.height());
  cairo_clip(m_cr);
  // A flipped view needs only a shift: with bounds y 100 at device y 20 it is -80, so y 100 lands
  // on 20. For an unflipped view the origin goes to its top left corner and toDevice does the
  // rest.
  if (flipped) cairo_translate(m_cr, deviceX - bounds.x(), deviceY - bounds.y());
  else cairo_translate(m_cr, deviceX, deviceY);
  m_views.push_back(ViewState{deviceX, deviceY, bounds, flipped});
}

void ZvCanvas::endView() {
  // A call without an open view is ignored, as a restore without its save would put cairo into an
  // error state.
  if (m_views.empty()) return;
  m_views.pop_back();
  cairo_restore(m_cr);
}

// Gives coordinates relative to the shift made by beginView. An unflipped view is mirrored in its
// bounds: at height 100, a rectangle at y 10 with height 20 goes to 100 - 30 = 70. Flipped views
// and drawing outside a view pass unchanged.
ZvRect ZvCanvas::toDevice(const ZvRect &r) const {
  if (m_views.empty() || m_views.back().flipped) return r;
  const ZvRect &b = m_views.back().bounds;
  return ZvRect(r.x() - b.x(), b.maxY() - r.maxY(), r.width(), r.height());
}

ZvPoint ZvCanvas::toDevice(ZvPoint p) const {
  if (m_views.empty() || m_views.back().flipped) return p;
  const ZvRect &b = m_views.back().bounds;
  return ZvPoint{p.x - b.x(), b.maxY() - p.y};
}

void ZvCanvas::save() { cairo_save(m_cr); }
void ZvCanvas::restore() { cairo_restore(m_cr); }

void ZvCanvas::clip(const ZvRect &r) {
  ZvRect d = toDevice(r);
  cairo_rectangle(m_cr, d.x(), d.y(), d.width(), d.height());
  cairo_clip(m_cr);
}

// Goes straight to cairo, so positive dy moves down whether or not the view is flipped.
void ZvCanvas::translate(double dx, double dy) { cairo_translate(m_cr, dx, dy); }
void ZvCanvas::rotate(double radians) { cairo_rotate(m_cr, radians); }

// Drawing goes to a separate layer until popGroup, so that overlapping shapes fade together as one
// picture.
void ZvCanvas::pushGroup() { cairo_push_group(m_cr); }

void ZvCanvas::popGroup(double alpha) {
  cairo_pop_group_to_source(m_cr);
  cairo_paint_with_alpha(m_cr, alpha);
}

void ZvCanvas::fillRect(const ZvRect &r, const ZvColor &c) {
  if (r.isEmpty()) return;
  ZvRect d = toDevice(r);
  cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
  cairo_rectangle(m_cr, d.x(), d.y(), d.width(), d.height());
  cairo_fill(m_cr);
}

void ZvCanvas::eraseRect(const ZvRect &r, const ZvColor &c) {
  if (r.isEmpty()) return;
  cairo_save(m_cr);
  // Replaces the pixels instead of blending, so a transparent colour really clears them. The
  // restore brings back the earlier operator.
  cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
  fillRect(r, c);
  cairo_restore(m_cr);
}

void ZvCanvas::fillRoundedRect(const ZvRect &r, double radius, const ZvColor &c) {
  if (r.isEmpty()) return;
  ZvRect d = toDevice(r);
  // Half the shorter side is the most that fits: a rectangle of 40 by 10 with radius 8 gets 5, so
  // the corner arcs cannot overlap.
  radius = std::min({radius, d.width() / 2, d.height() / 2});
  double x0 = d.minX(), y0 = d.minY(), x1 = d.maxX(), y1 = d.maxY();
  // Keeps cairo from joining a current point to the first arc. The arcs then run clockwise from
  // the top right corner, and cairo draws the straight sides between them.
  cairo_new_sub_path(m_cr);
  cairo_arc(m_cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
  cairo_arc(m_cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
  cairo_arc(m_cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
  cairo_arc(m_cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(m_cr);
  cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
  cairo_fill(m_cr);
}

// Cairo centres the stroke on the line, so a line of width 1 along a whole coordinate covers half
// a pixel on each side.
void ZvCanvas::strokeLine(ZvPoint a, ZvPoint b, double width, const ZvColor &c) {
  ZvPoint da = toDevice(a), db = toDevice(b);
  cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
  cairo_set_line_width(m_cr, width);
  cairo_move_to(m_cr, da.x, da.y);
  cairo_line_to(m_cr, db.x, db.y);
  cairo_stroke(m_cr);
}

void ZvCanvas::drawImage(const ZvImage &image, const ZvRect &r, double alpha) {
  if (!image.isValid() || r.isEmpty()) return;
  ZvRect d = toDevice(r);
  ZvSize s = image.size();
  cairo_save(m_cr);
  if (image.m->svg) {
    // The SVG renderer takes no alpha, so the drawing goes to a layer first and is painted from
    // there.
    cairo_push_group(m_cr);
    RsvgRectangle viewport{d.x(), d.y(), d.width(), d.height()};
    rsvg_handle_render_document(image.m->svg, m_cr, &viewport, nullptr);
    cairo_pop_group_to_source(m_cr);
    cairo_paint_with_alpha(m_cr, alpha);
  } else if (s.width > 0 && s.height > 0) {
    cairo_rectangle(m_cr, d.x(), d.y(), d.width(), d.height());
    cairo_clip(m_cr);
    cairo_translate(m_cr, d.x(), d.y());
    cairo_scale(m_cr, d.width() / s.width, d.height() / s.height);
    cairo_set_source_surface(m_cr, image.m->png, 0, 0);
    cairo_paint_with_alpha(m_cr, alpha);
  }
  cairo_restore(m_cr);
}

// Places a corner of the text's logical box at the point. Horizontal text extends to the right and
// down from it; vertical text is turned about it, so the line runs down and the box lies to the
// left.
void ZvCanvas::drawLayout(const ZvTextLayout &layout, ZvPoint topLeading) {
  if (layout.text().empty()) return;
  ZvPoint d = toDevice(topLeading);
  cairo_save(m_cr);
  cairo_translate(m_cr, d.x, d.y);
  if (layout.isVertical()) cairo_rotate(m_cr, M_PI / 2);
  // The context has to take over the canvas's present matrix, and the layout must be told of it,
  // before the extents are measured.
  pango_cairo_update_context(m_cr, layout.m->ctx);
  pango_layout_context_changed(layout.m->layout);
  PangoRectangle logical;
  pango_layout_get_extents(layout.m->layout, nullptr, &logical);
  // The logical box need not begin at zero, so its offset is taken off, and m_shift then raises
  // the line.
  cairo_move_to(m_cr, -logical.x / double(PANGO_SCALE), -logical.y / double(PANGO_SCALE) - layout.m_shift);
  pango_cairo_show_layout(m_cr, layout.m->layout);
  cairo_restore(m_cr);
}
