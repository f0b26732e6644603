// The candidate panel's font menu: gathered off the main thread, abandoned when the panel
// is left, filtered, sorted; "Application Font" removes the key.
#include "Settara/SACandidatePanel.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>

#include "support/settara_home.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class CandidatePanel : public SettaraHome {
 protected:
  CandidatePanel() : SettaraHome(false) {}
};

// A font source that waits until released; the flags outlive the panel's thread.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> done{0};
};

SACandidatePanel::FontSource GatedSource(std::shared_ptr<Gate> gate) {
  return [gate] {
    while (!gate->open) std::this_thread::sleep_for(1ms);
    std::vector<SAFontEntry> fonts = {{"Zeta-W3", "Zeta W3"},   {".Hidden", ".Hidden"}, {"Pct", "%Private"},
                                      {"LastResort", "LastResort"}, {"Alpha-R", "Alpha Regular"},
                                      {"Zeta-W3", "Zeta W3"}};
    ++gate->done;
    return fonts;
  };
}

TEST_F(CandidatePanel, LeavingBeforeTheFontsArriveLeavesTheMenuEmpty) {
  auto gate = std::make_shared<Gate>();
  SACandidatePanel p(GatedSource(gate));
  p.setupItems();
  EXPECT_TRUE(p.buildingFonts());
  p.willUnselect();
  gate->open = true;
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return gate->done > 0; }, 3000ms));
  ZvRunLoop::main().runUntil([] { return false; }, 100ms);
  EXPECT_FALSE(p.fontMenuFilled());
  EXPECT_TRUE(p.fontMenu().empty());

  // Selected again: a new gathering fills the menu.
  p.setupItems();
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return p.fontMenuFilled(); }, 3000ms));
  std::vector<std::string> names;
  for (const auto &f : p.fontMenu()) names.push_back(f.displayName);
  EXPECT_EQ(names, (std::vector<std::string>{"標準のフォント", "Alpha Regular", "Zeta W3"}));
  EXPECT_EQ(p.selectedFont(), 0u);
}

TEST_F(CandidatePanel, StoredFontAndApplicationFont) {
  auto gate = std::make_shared<Gate>();
  gate->open = true;
  prefs().setValue("cand_fontName", ZvPlistValue::string("Gone-Font"));
  SACandidatePanel p(GatedSource(gate));
  p.setupItems();
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return p.fontMenuFilled(); }, 3000ms));
  EXPECT_EQ(p.selectedFont(), 0u);
  EXPECT_NE(prefs().valueForKey("cand_fontName"), nullptr);  // kept until the user chooses
  p.changeFontName(2);
  EXPECT_EQ(prefs().valueForKey("cand_fontName", {}), ZvPlistValue::string("Zeta-W3"));
  p.setupItems();
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return p.fontMenuFilled(); }, 3000ms));
  EXPECT_EQ(p.selectedFont(), 2u);
  p.changeFontName(0);
  EXPECT_EQ(prefs().valueForKey("cand_fontName"), nullptr);
  EXPECT_EQ(p.value("_fontSizePopUp"), 24);
}

TEST_F(CandidatePanel, FontconfigJapaneseFonts) {
  // The tests' fonts are pinned to Noto CJK and DejaVu: only the CJK faces can show Japanese.
  const auto fonts = SAJapaneseFonts();
  bool notoJP = false;
  for (const auto &f : fonts) {
    EXPECT_FALSE(f.postScriptName.empty());
    EXPECT_FALSE(f.displayName.empty());
    EXPECT_EQ(f.postScriptName.find("DejaVu"), std::string::npos) << f.postScriptName;
    notoJP = notoJP || f.postScriptName == "NotoSansCJKjp-Regular";
  }
  EXPECT_TRUE(notoJP);
}

TEST_F(CandidatePanel, DisplayPaletteCheckIsAnInteger) {
  prefs().setInt("palette_paletteBehavior", 2);
  SADisplayPanel d;
  d.setupItems();
  EXPECT_EQ(d.value("_paletteShowAllSpacesCheck"), 0);
  d.change("_paletteShowAllSpacesCheck", 1);
  EXPECT_EQ(prefs().valueForKey("palette_paletteBehavior", {}), ZvPlistValue::integer(1));
  EXPECT_EQ(d.value("_shortCutMenuPopUp"), 1);
}

}  // namespace
