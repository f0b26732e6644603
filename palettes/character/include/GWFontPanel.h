// GWFontPanel: the palette's font chooser, a sheet on the palette window with three lists
// (font collection, family, face) and the check box that allows font substitution, over a
// font catalogue from fontconfig. Collections: "All Fonts", "Japanese" (fonts covering
// Japanese) and the empty "Favorites" and "Recently Used", which count as no collection.
// Main thread only.
#ifndef GW_FONT_PANEL_H
#define GW_FONT_PANEL_H

#include "VoInputPalette.h"

#include <optional>
#include <string>
#include <vector>

class GWFontManager;

inline constexpr const char *kGWFontCollectionAllFonts = "All Fonts";
inline constexpr const char *kGWFontCollectionJapanese = "Japanese";
inline constexpr const char *kGWFontCollectionFavorites = "Favorites";
inline constexpr const char *kGWFontCollectionRecentlyUsed = "Recently Used";

struct GWFontDescriptor {
  std::string family;
  std::string face;
  std::string postScriptName;
};

// The system's fonts by collection (fontconfig).
class GWFontCatalogue {
 public:
  static std::vector<std::string> allFontCollectionNames();
  // The descriptors of a collection, in fontconfig's order; none for an unknown one.
  static std::vector<GWFontDescriptor> descriptorsInCollection(const std::string &collection);
  // The descriptor of a PostScript name; nothing when no such font is installed.
  static std::optional<GWFontDescriptor> descriptorWithName(const std::string &postScriptName);
};

class GWFontPanel : public VoInputPaletteWindow {
 public:
  GWFontPanel(const ZvRect &contentRect, uint32_t styleMask);
  ~GWFontPanel() override;
  bool canBecomeKeyWindow() const override { return false; }
  // The manager the panel reads and writes (the shared one unless set).
  void setFontManager(GWFontManager *manager) { m_fontManager = manager; }
  GWFontManager &fontManager() const;

  void awakeFromNib() { updateCollections(); }
  const std::vector<std::string> &collections() const { return m_collections; }
  const std::vector<std::string> &families() const { return m_families; }
  const std::vector<std::string> &faces() const { return m_faces; }
  std::optional<std::string> selectedCollection() const { return Entry(m_collections, m_collectionRow); }
  std::optional<std::string> selectedFamily() const { return Entry(m_families, m_familyRow); }
  std::optional<std::string> selectedFace() const { return Entry(m_faces, m_faceRow); }
  bool allowsFallbackFont() const { return m_fallbackCheck; }
  void setAllowsFallbackFont(bool on) { m_fallbackCheck = on; }
  void selectFontByName(const std::optional<std::string> &name);
  const std::optional<std::string> &selectedFontName() const { return m_selectedFontName; }

  void beginSheetForWindow(ZvWindow *window);
  void ok();
  void cancel();

  // The lists' rows, as the user selects them (tableViewSelectionDidChange:).
  void selectCollectionRow(size_t row);
  void selectFamilyRow(size_t row);
  void selectFaceRow(size_t row);
  // The shown text of a row of a list (0 collections, 1 families, 2 faces).
  std::string objectValue(int list, size_t row) const;

  void updateCollections();
  void updateFamilies();
  void updateFaces(bool keepFace);
  void updateSelectedFontName();
  bool selectFontInSelectedCollection(const std::optional<GWFontDescriptor> &descriptor);

 private:
  static std::optional<std::string> Entry(const std::vector<std::string> &list, const std::optional<size_t> &row) {
    if (!row || *row >= list.size()) return std::nullopt;
    return list[*row];
  }
  std::vector<std::string> m_collections, m_families, m_faces;
  std::optional<size_t> m_collectionRow, m_familyRow, m_faceRow;
  bool m_fallbackCheck = true;
  std::optional<std::string> m_selectedFontName;
  GWFontManager *m_fontManager = nullptr;
};

#endif
