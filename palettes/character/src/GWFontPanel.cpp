// The font chooser and its fontconfig catalogue.
#include "GWFontPanel.h"
#include "GWPanels.h"

#include "GWFontManager.h"
#include "ZvBundle.h"
#include "ZvSheet.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <set>

namespace {

// True when there is no selection or when the name is one of the two collections that
// descriptorsInCollection has no font list for. Testing !c first keeps *c from being read on an
// empty optional. Callers can dereference the collection once this has returned false.
bool IsNoCollection(const std::optional<std::string> &c) {
  return !c || *c == kGWFontCollectionFavorites || *c == kGWFontCollectionRecentlyUsed;
}

// Reads the first value (index 0) of one property. Fontconfig keeps ownership of the string behind
// s, which lives no longer than its pattern, so the text is copied into a std::string. A missing
// property comes back as an empty string.
std::string Get(FcPattern *p, const char *object) {
  FcChar8 *s = nullptr;
  if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || !s) return std::string();
  return reinterpret_cast<const char *>(s);
}

// Takes a pattern in fontconfig name syntax: ":" puts no condition on the fonts, ":lang=ja" asks
// for Japanese coverage. A pattern that can't be parsed gives an empty list, not an error.
std::vector<GWFontDescriptor> List(const char *pattern) {
  std::vector<GWFontDescriptor> out;
  FcPattern *pat = FcNameParse(reinterpret_cast<const FcChar8 *>(pattern));
  // The object set limits the listing to the three properties read below; the closing nullptr ends
  // the variadic argument list.
  FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, nullptr);
  FcFontSet *set = pat && os ? FcFontList(nullptr, pat, os) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      GWFontDescriptor d{Get(set->fonts[i], FC_FAMILY), Get(set->fonts[i], FC_STYLE), Get(set->fonts[i], FC_POSTSCRIPT_NAME)};
      // Family and PostScript name are the keys used for later lookups, so an entry lacking either
      // is dropped. An empty style is accepted.
      if (!d.family.empty() && !d.postScriptName.empty()) out.push_back(std::move(d));
    }
    // Destroying the set frees its patterns and their strings, which is harmless to out because
    // Get has already copied the text.
    FcFontSetDestroy(set);
  }
  if (os) FcObjectSetDestroy(os);
  if (pat) FcPatternDestroy(pat);
  // One order whatever the cache's: by family, then by PostScript name.
  std::sort(out.begin(), out.end(), [](const GWFontDescriptor &a, const GWFontDescriptor &b) {
    return a.family != b.family ? a.family < b.family : a.postScriptName < b.postScriptName;
  });
  return out;
}

}  // namespace

std::vector<std::string> GWFontCatalogue::allFontCollectionNames() {
  return {kGWFontCollectionAllFonts, kGWFontCollectionJapanese, kGWFontCollectionFavorites, kGWFontCollectionRecentlyUsed};
}

// Names other than these two, favorites and recently used among them, give an empty list.
std::vector<GWFontDescriptor> GWFontCatalogue::descriptorsInCollection(const std::string &collection) {
  if (collection == kGWFontCollectionAllFonts) return List(":");
  if (collection == kGWFontCollectionJapanese) return List(":lang=ja");
  return {};
}

// Lists the installed fonts anew on each call and scans them in order, so it costs a full
// fontconfig listing. Avoid calling it inside a loop.
std::optional<GWFontDescriptor> GWFontCatalogue::descriptorWithName(const std::string &postScriptName) {
  for (auto &d : List(":"))
    if (d.postScriptName == postScriptName) return d;
  return std::nullopt;
}

GWFontPanel::GWFontPanel(const ZvRect &contentRect, uint32_t styleMask) : VoInputPaletteWindow(contentRect, styleMask) {}
GWFontPanel::~GWFontPanel() = default;

GWFontManager &GWFontPanel::fontManager() const {
  return m_fontManager ? *m_fontManager : GWFontManager::sharedFontManager();
}

// The list number picks the column: 0 for collections, 1 for families, 2 for faces. Only the
// collection title is translated, and only for display; m_collections keeps the raw keys because
// the selection code compares those. A row past the end or another list number gives an empty
// string.
std::string GWFontPanel::objectValue(int list, size_t row) const {
  if (list == 0 && row < m_collections.size()) {
    auto b = GWPaletteBundle();
    return b ? b->localizedStringForKey(m_collections[row], std::string(), "FontPanel") : m_collections[row];
  }
  if (list == 1 && row < m_families.size()) return m_families[row];
  if (list == 2 && row < m_faces.size()) return m_faces[row];
  return std::string();
}

void GWFontPanel::updateCollections() {
  // The selection has to be noted by name before m_collections is replaced, since a row number
  // could mean another collection afterwards. If the name is gone, row 0 is used.
  std::optional<std::string> noted = selectedCollection();
  m_collections = GWFontCatalogue::allFontCollectionNames();
  m_collectionRow.reset();
  if (!m_collections.empty()) {
    m_collectionRow = 0;
    if (noted) {
      auto it = std::find(m_collections.begin(), m_collections.end(), *noted);
      if (it != m_collections.end()) m_collectionRow = static_cast<size_t>(it - m_collections.begin());
    }
  }
  updateFamilies();
}

// Rebuilds the family list for the selected collection, then tries to find the row of
// m_selectedFontName in it. The set removes duplicates, since a family has one descriptor per
// face.
void GWFontPanel::updateFamilies() {
  std::optional<std::string> collection = selectedCollection();
  m_families.clear();
  if (!IsNoCollection(collection)) {
    std::set<std::string> seen;
    for (const auto &d : GWFontCatalogue::descriptorsInCollection(*collection))
      if (seen.insert(d.family).second) m_families.push_back(d.family);
    std::sort(m_families.begin(), m_families.end());
  }
  // Clearing the row first makes selectFontInSelectedCollection see a change of family, so it
  // rebuilds the faces from the new collection even if the family lands on the same row number.
  m_familyRow.reset();
  bool selected = false;
  if (m_selectedFontName) selected = selectFontInSelectedCollection(GWFontCatalogue::descriptorWithName(*m_selectedFontName));
  // The search may have set a family row and then failed to find the face, so a failed attempt is
  // undone here.
  if (!selected) m_familyRow.reset();
}

// With keepFace, the style name of the current font carries over to the new family: coming from a
// "Bold" font, the row of "Bold" is chosen if the family has one, otherwise row 0. The old face
// must be read at the top because updateSelectedFontName at the end may replace
// m_selectedFontName.
void GWFontPanel::updateFaces(bool keepFace) {
  std::optional<std::string> family = selectedFamily();
  std::optional<std::string> convertedFace;
  if (m_selectedFontName)
    if (auto d = GWFontCatalogue::descriptorWithName(*m_selectedFontName)) convertedFace = d->face;
  m_faces.clear();
  std::optional<std::string> collection = selectedCollection();
  if (family && !IsNoCollection(collection)) {
    std::set<std::string> seen;
    // Faces keep the order of List, which is by PostScript name within a family, so "Foo-Bold"
    // comes before "Foo-Regular" and row 0 is not necessarily the regular face.
    for (const auto &d : GWFontCatalogue::descriptorsInCollection(*collection))
      if (d.family == *family && seen.insert(d.face).second) m_faces.push_back(d.face);
  }
  size_t row = 0;
  if (keepFace && convertedFace) {
    auto it = std::find(m_faces.begin(), m_faces.end(), *convertedFace);
    row = it == m_faces.end() ? 0 : static_cast<size_t>(it - m_faces.begin());
  }
  m_faceRow = m_faces.empty() ? std::nullopt : std::optional<size_t>(row);
  updateSelectedFontName();
}

// Turns the selected family and face back into a PostScript name. It searches all fonts whatever
// collection is showing, and leaves the earlier name in place when a row is missing or nothing
// matches.
void GWFontPanel::updateSelectedFontName() {
  auto family = selectedFamily(), face = selectedFace();
  if (!family || !face) return;
  for (const auto &d : GWFontCatalogue::descriptorsInCollection(kGWFontCollectionAllFonts))
    if (d.family == *family && d.face == *face) {
      m_selectedFontName = d.postScriptName;
      return;
    }
}

// Expects m_families to match the selected collection already. Faces are rebuilt only when the
// family row changes; an empty m_familyRow compares unequal to any index, so it counts as a
// change. Returns true only if both family and face were found.
bool GWFontPanel::selectFontInSelectedCollection(const std::optional<GWFontDescriptor> &descriptor) {
  if (!descriptor) return false;
  for (size_t i = 0; i < m_families.size(); ++i) {
    if (m_families[i] != descriptor->family) continue;
    if (m_familyRow != i) {
      m_familyRow = i;
      updateFaces(false);
    }
    auto it = std::find(m_faces.begin(), m_faces.end(), descriptor->face);
    if (it != m_faces.end()) {
      m_faceRow = static_cast<size_t>(it - m_faces.begin());
      return true;
    }
  }
  return false;
}

// Tries the collection that is showing first and falls back to row 0, which allFontCollectionNames
// fills with the all-fonts collection. If row 0 was already showing there is nowhere wider to
// look, so the family is just deselected.
void GWFontPanel::selectFontByName(const std::optional<std::string> &name) {
  m_selectedFontName.reset();
  std::optional<GWFontDescriptor> d;
  if (name) {
    m_selectedFontName = *name;
    d = GWFontCatalogue::descriptorWithName(*name);
  }
  if (selectFontInSelectedCollection(d)) return;
  if (m_collectionRow == size_t(0)) {
    m_familyRow.reset();
    return;
  }
  m_collectionRow = m_collections.empty() ? std::nullopt : std::optional<size_t>(0);
  updateFamilies();
  // The second attempt uses d, the font that was asked for, because updateFamilies can change
  // m_selectedFontName to the first face of the family on its way.
  if (!selectFontInSelectedCollection(d)) m_familyRow.reset();
}

void GWFontPanel::selectCollectionRow(size_t row) {
  if (row >= m_collections.size()) return;
  m_collectionRow = row;
  updateFamilies();
}

void GWFontPanel::selectFamilyRow(size_t row) {
  if (row >= m_families.size()) return;
  m_familyRow = row;
  // Passing true keeps the style when the user moves between families.
  updateFaces(true);
}

void GWFontPanel::selectFaceRow(size_t row) {
  if (row >= m_faces.size()) return;
  m_faceRow = row;
  updateSelectedFontName();
}

// The collections and families must be filled before selectFontByName, which searches those lists.
// An empty default name is passed on as no name, which leaves no family selected.
void GWFontPanel::beginSheetForWindow(ZvWindow *window) {
  updateCollections();
  std::string name = fontManager().defaultFontName();
  selectFontByName(name.empty() ? std::nullopt : std::optional<std::string>(name));
  m_fallbackCheck = fontManager().usesFontFallback();
  ZvSheets::shared().beginSheet(this, window);
}

void GWFontPanel::ok() {
  // The name is derived again from the rows, because selectFontInSelectedCollection can move the
  // face row without updating m_selectedFontName.
  updateSelectedFontName();
  if (m_selectedFontName) fontManager().setDefaultFontName(*m_selectedFontName);
  fontManager().setUsesFontFallback(allowsFallbackFont());
  ZvSheets::shared().endSheet(this, 1);
  close();
}

// Ends the sheet with 0 where ok() uses 1, and writes nothing to the font manager.
void GWFontPanel::cancel() {
  ZvSheets::shared().endSheet(this, 0);
  close();
}
