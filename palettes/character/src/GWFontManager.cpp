// The default font of the palette, its substitution switch, and the off-screen view.
#include "GWFontManager.h"

#include "GWCharacterCell.h"
#include "Votra/VoFileDefaults.h"
#include "VoFontPlatform.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <cairo-pdf.h>
#include <cairo.h>

namespace {

// Loaded on first use and then kept for the life of the process, so fonts installed later are not
// noticed through this map.
const vofont::FontMap &FontMap() {
  static const vofont::FontMap map = vofont::loadFontMap();
  return map;
}

// Cairo calls this for each piece of output, so the data is appended; closure must point to a byte
// vector.
cairo_status_t Append(void *closure, const unsigned char *data, unsigned int length) {
  auto *out = static_cast<std::vector<uint8_t> *>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

GWFontManager &GWFontManager::sharedFontManager() {
  // Never deleted, so it remains usable for code that runs while the process shuts down.
  static GWFontManager *shared = new GWFontManager(VoFileDefaults::preferencesFileForDomain(kGWFontManagerDefaultsDomain));
  return *shared;
}

GWFont GWFontManager::defaultFont() { return sharedFontManager().defaultFontInstance(); }

// A missing file, a missing key or a value that is no string leaves the name empty, which means
// "no choice made".
GWFontManager::GWFontManager(std::string defaultsPath) : m_defaultsPath(std::move(defaultsPath)) {
  ZvPlistValue defaults;
  if (!m_defaultsPath.empty() && ZvPlistReadFile(m_defaultsPath, &defaults))
    if (const ZvPlistValue *v = defaults.get(kGWFontManagerDefaultFontKey))
      if (const std::string *name = v->stringValue()) m_defaultFontName = *name;
}

// In order of preference: the first one that can be loaded is used.
const std::vector<std::string> &GWFontManager::fallbackFontNames() {
  static const std::vector<std::string> names = {"HiraginoSans-W3", "HiraKakuProN-W3", "HiraKakuPro-W3",
                                                 "HiraMinProN-W3",  "HiraMinPro-W3",   "HiraMaruProN-W4",
                                                 "HiraMaruPro-W4"};
  return names;
}

// Tries the default name, then each fallback, then the system font. The fallbacks are needed even
// when a name is set, because defaultFontName returns a stored name without checking that the font
// exists.
GWFont GWFontManager::defaultFontOfSize(double size) const {
  std::string name = defaultFontName();
  if (!name.empty())
    if (GWFont f = fontWithName(name, size)) return f;
  for (const std::string &fallback : fallbackFontNames())
    if (GWFont f = fontWithName(fallback, size)) return f;
  return systemFontOfSize(size);
}

std::string GWFontManager::defaultFontName() const {
  if (!m_defaultFontName.empty()) return m_defaultFontName;
  for (const std::string &fallback : fallbackFontNames())
    if (fontWithName(fallback, systemFontSize())) return fallback;
  return {};
}

// An empty name removes the stored choice and brings the fallbacks back.
void GWFontManager::setDefaultFontName(const std::string &name) {
  if (name == m_defaultFontName) return;
  m_defaultFontName = name;
  if (!m_defaultsPath.empty()) {
    ZvPlistValue defaults;
    // The file is read again before writing, so that other keys in it survive. Something other
    // than a dictionary is replaced by a new one.
    if (!ZvPlistReadFile(m_defaultsPath, &defaults) || defaults.type() != ZvPlistValue::Type::Dictionary)
      defaults = ZvPlistValue::dictionary();
    if (name.empty()) defaults.remove(kGWFontManagerDefaultFontKey);
    else defaults.set(kGWFontManagerDefaultFontKey, ZvPlistValue::string(name));
    ZvPlistWriteFile(m_defaultsPath, defaults, ZvPlistFormat::XML);
  }
  // Posted last, so observers that ask for the font already get the new name.
  ZvNotificationCenter::defaultCenter().post(kGWFontManagerDefaultFontDidChangeNotification, this);
}

void GWFontManager::setUsesFontFallback(bool uses) {
  if (uses == m_usesFontFallback) return;
  m_usesFontFallback = uses;
  ZvNotificationCenter::defaultCenter().post(kGWFontManagerUsesFontFallbackDidChangeNotification, this);
}

// Covers names beginning with "." or "%" and the last-resort font; an empty name does not count as
// invisible.
bool GWFontManager::isInvisibleFontName(const std::string &name) {
  return (!name.empty() && (name[0] == '.' || name[0] == '%')) || name == "LastResort";
}

bool GWFontManager::isLastResortFont(CTFontRef font) { return font && postScriptName(font) == "LastResort"; }

GWFont GWFontManager::fontWithName(const std::string &name, double size) {
  return vofont::fontWithName(FontMap(), name, size);
}

GWFont GWFontManager::systemFontOfSize(double size) { return vofont::systemFont(FontMap(), size); }

std::string GWFontManager::postScriptName(CTFontRef font) { return vofont::postScriptName(font); }

std::string GWFontManager::familyName(CTFontRef font) { return vofont::familyName(font); }

GWFont GWFontManager::fontWithSize(CTFontRef font, double size) {
  if (!font) return {};
  return GWFont(CTFontCreateCopyWithAttributes(font, size, nullptr, nullptr));
}

// ---- off-screen view

__GWCharacterDrawingView::__GWCharacterDrawingView() = default;
__GWCharacterDrawingView::~__GWCharacterDrawingView() = default;

// Must be called before PDFData or PNGData, which return nothing without a cell. The view becomes
// a square whose side is the height the cell needs for this font and size.
void __GWCharacterDrawingView::setCharacter(const GWCharacter &character, double pointSize) {
  if (!m_cell) m_cell = std::make_unique<GWCharacterCell>();
  m_cell->setObjectValue(character);
  double side = m_cell->requiredHeightForFontName(character.fontName(), pointSize);
  m_bounds = ZvRect(0, 0, side, side);
}

std::vector<uint8_t> __GWCharacterDrawingView::PDFData() const {
  std::vector<uint8_t> out;
  if (!m_cell || m_bounds.isEmpty()) return out;
  cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(Append, &out, m_bounds.width(), m_bounds.height());
  // By default cairo writes the current time here; a fixed date keeps the time of the export out
  // of the data.
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "2001-01-01T00:00:00Z");
  cairo_t *cr = cairo_create(surface);
  m_cell->setHighlighted(false);
  m_cell->drawInteriorWithFrame(cr, m_bounds);
  cairo_destroy(cr);
  // The end of the PDF is written only on finish, so the status is tested after it, and out is
  // complete only then. A failure empties out, so callers never get half a file.
  cairo_surface_finish(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) out.clear();
  return out;
}

std::vector<uint8_t> __GWCharacterDrawingView::PNGData() const {
  std::vector<uint8_t> out;
  if (!m_cell || m_bounds.isEmpty()) return out;
  // The size is cut to whole pixels: a side of 36.7 gives an image of 36 by 36. A new ARGB32
  // surface is transparent, so only what the cell draws is opaque.
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(m_bounds.width()),
                                                        static_cast<int>(m_bounds.height()));
  cairo_t *cr = cairo_create(surface);
  m_cell->setHighlighted(false);
  m_cell->drawInteriorWithFrame(cr, m_bounds);
  cairo_destroy(cr);
  if (cairo_surface_write_to_png_stream(surface, Append, &out) != CAIRO_STATUS_SUCCESS) out.clear();
  cairo_surface_destroy(surface);
  return out;
}
