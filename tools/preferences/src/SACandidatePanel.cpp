/*
 * Runs the candidate settings form and fills its font menu from a worker thread. setupFontPopUp
 * starts a detached worker that filters the entries of the font source; the result comes back
 * through the main run loop to fill(), which builds the menu and looks for the stored font. A
 * generation number and a building flag, shared by panel and worker, tell whether a result is
 * still wanted. The other controls, and the display panel at the end, are tables of control,
 * preference key and write mode handed to SAFormPanel.
 */
#include "Settara/SACandidatePanel.h"
#include "Votra/VoPreferenceKeys.h"

#include "Settara/SAStrings.h"
#include "ZvRunLoop.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <thread>

// Held by the panel, the worker and the posted block together, so a worker that outlasts the panel
// still reads valid memory.
struct SACandidatePanel::Shared {
  std::atomic<uint64_t> generation{0};
  std::atomic<bool> building{false};
  SACandidatePanel *panel = nullptr;  // main thread only
};

std::vector<SAFontEntry> SAJapaneseFonts() {
  std::vector<SAFontEntry> out;
  FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(":lang=ja"));
  FcObjectSet *objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FAMILY, nullptr);
  FcFontSet *set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8 *ps = nullptr, *full = nullptr;
    // A font without a PostScript name is left out, since that name is what the preference stores.
    // The full name is shown if there is one, else the family name.
    if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &ps) != FcResultMatch) continue;
    if (FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &full) != FcResultMatch &&
        FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &full) != FcResultMatch)
      continue;
    out.push_back({reinterpret_cast<const char *>(ps), reinterpret_cast<const char *>(full)});
  }
  // ps and full point into the set, so the entries need their own copies of the text before it is
  // destroyed.
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return out;
}

SACandidatePanel::SACandidatePanel(FontSource source)
    : SAFormPanel({{"_triggerPopUp", kVoPrefKeyCandTrigger, SAWriteAs::Tag, 1, {}},
                   {"_fontSizePopUp", kVoPrefKeyCandFontSize, SAWriteAs::Tag, 24, {}},
                   {"_fixPopUp", kVoPrefKeyCandFix, SAWriteAs::Tag, 0, {}},
                   {"_shortcutPopUp", kVoPrefKeyCandShortcut, SAWriteAs::Tag, 0, {}},
                   {"_shortcutFixPopUp", kVoPrefKeyCandShortcutFix, SAWriteAs::Tag, 0, {}},
                   {"_tantenPopUp", kVoPrefKeyCandTanten, SAWriteAs::Tag, 1, {}},
                   {"_scrollPopUp", kVoPrefKeyCandScroll, SAWriteAs::Tag, 0, {}},
                   {"_typePopUp", kVoPrefKeyCandType, SAWriteAs::Tag, 0, {}},
                   {"_addCandsPopUp", kVoPrefKeyCandAddCands, SAWriteAs::Tag, 0, {}}}),
      m_source(std::move(source)),
      m_shared(std::make_shared<Shared>()) {
  m_shared->panel = this;
}

SACandidatePanel::~SACandidatePanel() {
  // Clearing panel keeps a block already posted from calling into the destroyed object; clearing
  // building ends the worker's loop at its next font.
  m_shared->panel = nullptr;
  m_shared->building = false;
}

bool SACandidatePanel::buildingFonts() const { return m_shared->building; }

void SACandidatePanel::setupItems() {
  setupFontPopUp();
  SAFormPanel::setupItems();
}

// Abandons a listing under way: its result is dropped, and the menu stays unfilled until
// setupFontPopUp runs again.
void SACandidatePanel::willUnselect() { m_shared->building = false; }

void SACandidatePanel::setupFontPopUp() {
  // The new number makes an earlier worker stop. The flag alone would not do, as it becomes true
  // again here while the old worker may still be looping.
  const uint64_t generation = ++m_shared->generation;
  m_shared->building = true;
  m_fonts.clear();
  m_filled = false;
  m_selectedFont.reset();
  std::thread([shared = m_shared, source = m_source, generation] {
    std::vector<SAFontEntry> kept;
    if (source)
      for (auto &f : source()) {
        if (!shared->building || shared->generation != generation) return;
        const std::string &n = f.displayName;
        if (n.empty() || n[0] == '.' || n[0] == '%' || n == "LastResort" || f.postScriptName.empty()) continue;
        // The first entry of a PostScript name wins; a second one would store the same preference
        // value.
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const SAFontEntry &k) { return k.postScriptName == f.postScriptName; }))
          kept.push_back(std::move(f));
      }
    ZvRunLoop::main().post([shared, generation, kept = std::move(kept)]() mutable {
      // Tested again on the main thread, since the panel can be left, destroyed or set up anew
      // between the post and this call.
      if (!shared->panel || !shared->building || shared->generation != generation) return;
      shared->panel->fill(std::move(kept));
    });
  }).detach();
}

void SACandidatePanel::fill(std::vector<SAFontEntry> fonts) {
  std::stable_sort(fonts.begin(), fonts.end(),
                   [](const SAFontEntry &a, const SAFontEntry &b) { return a.displayName < b.displayName; });
  m_fonts.clear();
  m_fonts.push_back({std::string(), SALocalizedString("Application Font")});
  m_fonts.insert(m_fonts.end(), fonts.begin(), fonts.end());
  m_filled = true;
  // Item 0, the application font, stands for an absent preference. A stored font that is not in
  // the list also shows as item 0, but its preference stays.
  m_selectedFont = 0;
  const ZvPlistValue *stored = prefs().valueForKey(kVoPrefKeyCandFontName);
  if (stored && stored->stringValue())
    for (size_t i = 1; i < m_fonts.size(); ++i)
      if (m_fonts[i].postScriptName == *stored->stringValue()) {
        m_selectedFont = i;
        break;
      }
  // Cleared before the callback, so a handler that asks buildingFonts() gets false.
  m_shared->building = false;
  if (fontMenuDidChange) fontMenuDidChange();
}

void SACandidatePanel::changeFontName(size_t item) {
  if (item >= m_fonts.size()) return;
  m_selectedFont = item;
  if (m_fonts[item].postScriptName.empty())
    prefs().removeValueForKey(kVoPrefKeyCandFontName);
  else
    prefs().setValue(kVoPrefKeyCandFontName, ZvPlistValue::string(m_fonts[item].postScriptName));
}

SADisplayPanel::SADisplayPanel()
    : SAFormPanel({{"_indicateInputModePopUp", kVoPrefKeyDisplayIndicateInputMode, SAWriteAs::Tag, 0, {}},
                   {"_shortCutMenuPopUp", kVoPrefKeyDisplayShortCutMenu, SAWriteAs::Tag, 1, {}},
                   {"_infoDicPopUp", kVoPrefKeyDisplayInfoDic, SAWriteAs::Tag, 0, {}},
                   {"_infoModePopUp", kVoPrefKeyDisplayInfoMode, SAWriteAs::Tag, 1, {}},
                   {"_paletteShowAllSpacesCheck", "palette_paletteBehavior", SAWriteAs::Integer01, 0, {}}}) {}
