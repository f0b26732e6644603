// The candidate and display panels without a screen. The candidate panel's font menu is
// gathered on a background thread (Japanese fonts from fontconfig) and filled on the main
// run loop unless the panel was left meanwhile (a generation counter). Main thread only,
// except the font source, which runs on the gathering thread.
#ifndef SETTARA_SA_CANDIDATE_PANEL_H
#define SETTARA_SA_CANDIDATE_PANEL_H

#include "Settara/SAFormPanels.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SAFontEntry {
  std::string postScriptName, displayName;
  friend bool operator==(const SAFontEntry &, const SAFontEntry &) = default;
};

// Fonts that can show Japanese (fontconfig ":lang=ja").
std::vector<SAFontEntry> SAJapaneseFonts();

class SACandidatePanel : public SAFormPanel {
 public:
  using FontSource = std::function<std::vector<SAFontEntry>()>;
  explicit SACandidatePanel(FontSource source = SAJapaneseFonts);
  ~SACandidatePanel() override;

  void setupItems() override;
  void willUnselect();
  void setupFontPopUp();
  bool buildingFonts() const;

  // The font menu: empty while gathering; else "Application Font" (no font), then fonts.
  const std::vector<SAFontEntry> &fontMenu() const { return m_fonts; }
  bool fontMenuFilled() const { return m_filled; }
  std::optional<size_t> selectedFont() const { return m_selectedFont; }  // 0: Application Font
  void changeFontName(size_t item);
  // Called on the main thread when a gathering has filled the menu.
  std::function<void()> fontMenuDidChange;

 private:
  struct Shared;
  void fill(std::vector<SAFontEntry> fonts);
  FontSource m_source;
  std::shared_ptr<Shared> m_shared;
  std::vector<SAFontEntry> m_fonts;
  bool m_filled = false;
  std::optional<size_t> m_selectedFont;
};

class SADisplayPanel : public SAFormPanel {
 public:
  SADisplayPanel();
};

#endif
