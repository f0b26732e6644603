// GWFontManager: the character palette's default font and its font-substitution switch.
//
// The chosen default font (a PostScript name, or a name of the original platform that the
// font map of the font-table library turns into an installed font) is kept under the key
// "Glyphwell.defaultFont" in the user defaults of the process that hosts the palette: the
// preference domain kGWFontManagerDefaultsDomain. The substitution switch starts YES at
// every start and is not stored. Changes are posted as local notifications whose object is
// the manager.
//
// __GWCharacterDrawingView draws one character off screen (PDF for pasteboards and drag
// images) through a GWCharacterCell.
//
// Main thread only.
#ifndef GW_FONT_MANAGER_H
#define GW_FONT_MANAGER_H

#include "GWCharacter.h"
#include "ZvGeometry.h"

#include <memory>
#include <string>
#include <vector>

class GWCharacterCell;

inline constexpr const char *kGWFontManagerDefaultsDomain = "jp.pellavorni.Zorivane2.Tilehost";
inline constexpr const char *kGWFontManagerDefaultFontKey = "Glyphwell.defaultFont";
inline constexpr const char *kGWFontManagerDefaultFontDidChangeNotification = "kGWFontManagerDefaultFontDidChange";
inline constexpr const char *kGWFontManagerUsesFontFallbackDidChangeNotification =
    "kGWFontManagerUsesFontFallbackDidChange";

class GWFontManager {
 public:
  static GWFontManager &sharedFontManager();
  // defaultFont() of the shared manager.
  static GWFont defaultFont();
  static double systemFontSize() { return 13; }

  // A manager whose defaults live in the property-list file at defaultsPath (read now).
  explicit GWFontManager(std::string defaultsPath);

  GWFont defaultFontOfSize(double size) const;
  GWFont defaultFontInstance() const { return defaultFontOfSize(systemFontSize()); }
  // The chosen name, else the first fallback name that names an installed font; empty for
  // none.
  std::string defaultFontName() const;
  // Empty clears the choice. Posts kGWFontManagerDefaultFontDidChangeNotification on a change.
  void setDefaultFontName(const std::string &name);

  bool usesFontFallback() const { return m_usesFontFallback; }
  void setUsesFontFallback(bool uses);

  static const std::vector<std::string> &fallbackFontNames();
  static bool isInvisibleFontName(const std::string &name);
  // A font whose PostScript name is "LastResort". Text that no installed font can show is
  // laid out with no font; the text functions report such runs as LastResort too.
  static bool isLastResortFont(CTFontRef font);

  // A font by name (through the font map) at a size; null when none is installed.
  static GWFont fontWithName(const std::string &name, double size);
  static GWFont systemFontOfSize(double size);
  static std::string postScriptName(CTFontRef font);
  static std::string familyName(CTFontRef font);
  // The same face at another size.
  static GWFont fontWithSize(CTFontRef font, double size);

 private:
  std::string m_defaultsPath;
  std::string m_defaultFontName;
  bool m_usesFontFallback = true;
};

// Draws one character off screen.
class __GWCharacterDrawingView {
 public:
  __GWCharacterDrawingView();
  ~__GWCharacterDrawingView();
  // The view becomes a square as tall as the cell needs for the character's font at the size.
  void setCharacter(const GWCharacter &character, double pointSize);
  const ZvRect &bounds() const { return m_bounds; }
  GWCharacterCell *cell() const { return m_cell.get(); }
  // PDF of the view's bounds; empty when nothing can be drawn.
  std::vector<uint8_t> PDFData() const;
  // The view drawn into a PNG image (for drag images and tests); empty on failure.
  std::vector<uint8_t> PNGData() const;

 private:
  std::unique_ptr<GWCharacterCell> m_cell;
  ZvRect m_bounds;
};

#endif
