// The information panels in a palette window: details, related glyphs, glyph variants.
#include <gtest/gtest.h>

#include "GWCharacterAttributes.h"
#include "GWCodeSearch.h"
#include "GWInfoPanels.h"
#include "GWTankanDictionary.h"
#include "VoFont.h"
#include "ZvRunLoop.h"
#include "support/fonts.h"
#include "support/palette.h"

#include <fstream>

namespace info_panels_test {

using gwtest::PanelEntry;
using namespace std::chrono_literals;

std::string Info() {
  return PanelEntry("VariationInfo", "Variants", "GWVariationInfoController") +
         PanelEntry("DetailInfo", "Detail", "GWDetailInfoController") +
         PanelEntry("RelationInfo", "Relations", "GWRelationInfoController");
}

// Opening the palette is left to the tests and derived fixtures rather than done in SetUp here, so
// that fonts, a fake clock or a reading server can be in place first.
class InfoPanels : public ::testing::Test {
 protected:
  void open(const std::string &search = PanelEntry("CodeSearch", "Code", "GWCodeSearchController") +
                                        PanelEntry("EmojiSearch", "Emoji", "GWEmojiSearchController")) {
    ASSERT_TRUE(palette.open(search, Info()));
  }
  GlyphwellController &c() { return *palette.controller; }
  template <class T>
  T *panel(const char *id) {
    // The panel is switched to before it is looked up, so a side effect of this call is that the
    // named panel becomes the current one. The cast gives null when the controller is of another
    // class.
    c().changeInformation(id);
    return dynamic_cast<T *>(c().infoControllerForIdentifier(id));
  }
  gwtest::PaletteHarness palette;
};

// ---- details

// The value of each place: the text after the tab of each line.
std::vector<std::string> Places(const GWDetailInfo &detail) {
  // Lines without a tab are dropped, so an index counts only lines that have a value.
  // "Code\tU+0041" gives "U+0041", and a tab with nothing after it gives an empty string. A last
  // line without a newline is still read, because its end is set to the text's size.
  std::vector<std::string> out;
  std::string text = ZvPlistUTF8(detail.infoTextView()->text().string());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t tab = line.find('\t');
    if (tab != std::string::npos) out.push_back(line.substr(tab + 1));
    start = end + 1;
  }
  return out;
}

class Detail : public InfoPanels {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests below can rely on the
    // font being there.
    if (!gwtest::AddFixtureFont("GlyphwellMacJ.otf")) GTEST_SKIP() << "test fonts are not built";
    font = GWFontManager::fontWithName("GlyphwellMacJFixture", 13);
    ASSERT_TRUE(font);
  }
  GWFont font;
};

TEST_F(Detail, SixteenPlacesForAKanjiWithReadingsFromTheServer) {
  // The server is started before the palette opens and lives to the end of the test. Its two
  // readings come back joined by a comma and a space in place 6.
  gwtest::FakeEngineServer server({{"葛", {"かつ", "くず"}}});
  ASSERT_TRUE(server.start());
  open();
  auto *detail = panel<GWDetailInfo>("DetailInfo");
  ASSERT_TRUE(detail);
  c().setCurrentCharacter(GWCharacter::characterWithString(u"葛", font.get(), false));
  std::vector<std::string> p = Places(*detail);
  ASSERT_EQ(p.size(), 16u);
  EXPECT_EQ(p[0], "CJK UNIFIED IDEOGRAPH-845B");
  EXPECT_EQ(p[1], "U+845B");
  // The UTF-8 form of U+845B: its bits split 4, 6 and 6 into 1000, 010001 and 011011, which gives
  // E8, 91 and 9B.
  EXPECT_EQ(p[2], "E8 91 9B");
  EXPECT_EQ(p[3], "8A8B");  // the font has a Mac Japanese cmap
  // Plane 1, row 19, cell 75. It agrees with the Shift-JIS code above: the lead byte is 0x81 + (19
  // - 1) / 2 = 0x8A, and the trail byte for an odd row and a cell past 63 is 0x40 + 75 = 0x8B.
  EXPECT_EQ(p[4], "1-19-75");
  EXPECT_EQ(p[5], "-");  // not an Adobe-Japan1 font
  EXPECT_EQ(p[6], "かつ, くず");
  ZvPlistValue attributes = CharacterAttributes::attributes(GWCharacter::characterWithString(u"葛", font.get(), false));
  // The places from 7 on need the dictionary's data. Leaving here keeps the checks already made,
  // but the Latin letter below is not tried either.
  if (!attributes.get(kGWTankanOnYomiKey)) GTEST_SKIP() << "no single-kanji dictionary";
  EXPECT_NE(p[7].find("カツ"), std::string::npos) << p[7];
  EXPECT_NE(p[8].find("クズ"), std::string::npos) << p[8];
  EXPECT_NE(p[10], "-");
  EXPECT_NE(p[11], "-");
  EXPECT_NE(p[12], "-");
  EXPECT_EQ(p[14], "常用漢字");
  EXPECT_EQ(p[15], "人名に使用可");
  // A Latin letter: code places, "-" for the kanji facts.
  c().setCurrentCharacter(GWCharacter::characterWithString(u"A", font.get(), false));
  p = Places(*detail);
  ASSERT_EQ(p.size(), 16u);
  EXPECT_EQ(p[1], "U+0041");
  for (size_t i = 7; i < 16; ++i) EXPECT_EQ(p[i], "-") << i;
}

TEST_F(Detail, TheEmojiPanelShowsTheEmojiNameFirst) {
  open();
  // (The panel reads the shipped names when it is first shown; the test's table comes after.)
  ASSERT_TRUE(c().selectSearchControllerWithIdentifier("EmojiSearch"));
  CharacterAttributes::setEmojiNameTable({{u"葛", "kudzu vine"}});
  auto *detail = panel<GWDetailInfo>("DetailInfo");
  c().setCurrentCharacter(GWCharacter::characterWithString(u"葛", font.get(), false));
  EXPECT_EQ(Places(*detail)[0], "kudzu vine");
  // Away from the emoji panel the first place goes back to the Unicode name, even though the emoji
  // table is still set.
  ASSERT_TRUE(c().selectSearchControllerWithIdentifier("CodeSearch"));
  c().setCurrentCharacter(GWCharacter::characterWithString(u"一", font.get(), false));
  EXPECT_EQ(Places(*detail)[0], "CJK UNIFIED IDEOGRAPH-4E00");
  // The table is static and would otherwise stay filled for later tests in the same process.
  CharacterAttributes::setEmojiNameTable({});
}

TEST_F(Detail, ReadingsOnlyForOneComposedCharacterAndOnlyWhenTheServerAnswers) {
  {
    // The inner block ends the server's life while the palette stays open, which sets up the case
    // without a server below. The two entries differ only by the variation selector U+E0100, so
    // the answer くず shows that the selector was sent along with the character.
    gwtest::FakeEngineServer server({{"葛", {"かつ"}}, {"葛\U000E0100", {"くず"}}});
    ASSERT_TRUE(server.start());
    open();
    auto *detail = panel<GWDetailInfo>("DetailInfo");
    EXPECT_FALSE(detail->reconvertedYomiForCharacter(GWCharacter::characterWithString(u"葛葛", font.get(), false)));
    // Two characters are turned down before the server is asked, so the request count stays at
    // zero.
    EXPECT_EQ(server.requests.load(), 0);
    EXPECT_EQ(*detail->reconvertedYomiForCharacter(GWCharacter::characterWithString(u"葛\U000E0100", font.get(), false)), u"くず");
    EXPECT_FALSE(detail->reconvertedYomiForCharacter(GWCharacter::characterWithString(u"一", font.get(), false)));  // no readings
  }
  // No server: no readings, "-" in their place.
  auto *detail = panel<GWDetailInfo>("DetailInfo");
  c().setCurrentCharacter(GWCharacter::characterWithString(u"葛", font.get(), false));
  EXPECT_EQ(Places(*detail)[6], "-");
}

// ---- related glyphs

class Relations : public InfoPanels {
 protected:
  void SetUp() override {
    open();
    relation = panel<GWRelationInfo>("RelationInfo");
    ASSERT_TRUE(relation);
  }
  // Writes a glyph entry as "g", its glyph number, a colon and its string, and a plain entry as
  // the string alone, so one comparison covers both the kind and the content.
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (const GWCharacter &e : relation->relations())
      out.push_back(e.isGlyphCharacter() ? "g" + std::to_string(e.characterIdentifier()) + ":" + U8(e.string()) : U8(e.string()));
    return out;
  }
  GWRelationInfo *relation = nullptr;
};

TEST_F(Relations, WithoutAZapfFontTheGSUBAlternatesAndTheVariationSequences) {
  c().setCurrentCharacter(GWCharacter::characterWithString(u"葛", NotoSans().get(), false));
  std::vector<std::string> e = Entries();
  ASSERT_GE(e.size(), 3u);
  auto plain = std::find(e.begin(), e.end(), "葛");
  ASSERT_NE(plain, e.end());
  // The entry after the plain one is read next, so the plain one must not be the last.
  ASSERT_NE(plain + 1, e.end());
  EXPECT_EQ(*(plain + 1), "g62001:葛\U000E0100");
  EXPECT_EQ(std::count(e.begin(), e.end(), "葛"), 1);
  EXPECT_EQ(std::count(e.begin(), e.end(), "g62001:葛\U000E0100"), 1);
  // All entries but one are glyph entries, so the plain character is the only one without a glyph
  // number.
  EXPECT_EQ(std::count_if(e.begin(), e.end(), [](const std::string &s) { return s[0] == 'g'; }), static_cast<long>(e.size()) - 1);
  GWCharacterMatrixView *grid = relation->matrixView();
  grid->setFrame(ZvRect(0, 0, 200, grid->frame().height()));
  EXPECT_EQ(relation->numberOfColumnsInCharacterMatrixView(*grid), 4);
  // Adding 3 before dividing by 4 rounds up: 5 entries need 8 / 4 = 2 rows, and 4 entries need 7 /
  // 4 = 1.
  EXPECT_EQ(relation->numberOfRowsInCharacterMatrixView(*grid), static_cast<int64_t>((e.size() + 3) / 4));
}

TEST_F(Relations, ASelectedEntryStaysSelectedAfterARefresh) {
  c().setCurrentCharacter(GWCharacter::characterWithString(u"葛", NotoSans().get(), false));
  ASSERT_GE(relation->relations().size(), 2u);
  // Taken by value, since the refresh may replace the list that a reference would point into.
  GWCharacter second = relation->relations()[1];
  c().setSelectedCharacter(second);
  relation->updateInformation();
  ASSERT_TRUE(relation->selectedCharacter());
  EXPECT_TRUE(relation->selectedCharacter()->isEqual(second));
  EXPECT_TRUE(c().currentCharacter()->isEqual(second));
}

TEST(RelationsZapf, AZapfFontGivesItsRelatedGlyphs) {
  // The reference faces are found through the user's font map (the font-table library's
  // under the private home, the drawing layer's under the configuration folder).
  for (std::string folder : {std::string(std::getenv("ZORIVANE2_HOME")) + "/.config", std::string(std::getenv("XDG_CONFIG_HOME"))}) {
    std::filesystem::create_directories(folder + "/Zorivane2");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before any font is looked up below.
    std::ofstream(folder + "/Zorivane2/fontmap.txt") << "[names]\nHiraMinPro-W3 = GlyphwellZapfFixture\n";
  }
  if (!gwtest::AddFixtureFont("GlyphwellZapf.otf")) GTEST_SKIP() << "test fonts are not built";
  ASSERT_TRUE(GWFontManager::fontWithName("GlyphwellZapfFixture", 12));
  ZvCFRef<CFStringRef> name(ZvCFStringCreateWithUTF8("GlyphwellZapfFixture"));
  // Asking by name first proves that the fixture itself is usable. The null name afterwards
  // depends on the font map having been read in time, so a failure there only skips the test.
  ZvCFRef<CTFontRef> named(VoCTFontCreateFontForRelations(name.get(), 0));
  ASSERT_TRUE(named) << "the fixture's 'Zapf' table is not found";
  ZvCFRef<CTFontRef> zapf(VoCTFontCreateFontForRelations(nullptr, 0));
  if (!zapf) GTEST_SKIP() << "the font map came too late for this process";
  gwtest::PaletteHarness palette;
  ASSERT_TRUE(palette.open(PanelEntry("CodeSearch", "Code", "GWCodeSearchController"), Info()));
  palette.controller->changeInformation("RelationInfo");
  auto *relation = dynamic_cast<GWRelationInfo *>(palette.controller->infoControllerForIdentifier("RelationInfo"));
  ASSERT_TRUE(relation);
  palette.controller->setCurrentCharacter(GWCharacter::characterWithString(u"葛", NotoSans().get(), false));
  // Glyph entries are filtered out here, because the variation sequences stand between the related
  // characters and would hide their order.
  std::vector<std::u16string> plain;
  for (const GWCharacter &e : relation->relations())
    if (!e.isGlyphCharacter()) plain.push_back(e.string());
  EXPECT_EQ(plain, (std::vector<std::u16string>{u"葛", u"曷", u"喝"}));
  // Every plain entry is followed by the variation sequences of its font.
  const auto &all = relation->relations();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].string(), u"葛");
  EXPECT_EQ(all[1].string(), u"葛\U000E0100");
}

// ---- variants

class Variants : public InfoPanels {
 protected:
  // The two fixture fonts are optional: the flags remember whether each was added, and the tests
  // look for them only then. The fake clock is set before the palette opens, so that no slice runs
  // until a test moves time on.
  void SetUp() override {
    hidden = gwtest::AddFixtureFont("GlyphwellHidden.otf");
    blank = gwtest::AddFixtureFont("GlyphwellBlank.otf");
    ZvRunLoop::main().useFakeClock(true);
    open();
    variation = panel<GWVariationInfo>("VariationInfo");
    ASSERT_TRUE(variation);
  }
  void TearDown() override { ZvRunLoop::main().useFakeClock(false); }
  void RunSlices() {
    // Each turn moves the clock by 101 ms until the update ends. The limit of 100 turns, about 10
    // seconds of fake time, keeps an update that never finishes from hanging the test.
    for (int i = 0; i < 100 && variation->isUpdating(); ++i) ZvRunLoop::main().advanceFakeClock(101ms);
  }
  std::vector<std::string> Fonts() {
    std::vector<std::string> out;
    for (const GWCharacter &v : variation->variations()) out.push_back(v.fontName());
    return out;
  }
  GWVariationInfo *variation = nullptr;
  bool hidden = false, blank = false;
};

TEST_F(Variants, JustTheFontsThatHoldTheCharacterInNameOrder) {
  // U+1D400 is the mathematical bold capital A. It lies outside the 16-bit range and few fonts
  // hold it, which keeps the expected list short.
  c().setCurrentCharacter(GWCharacter::characterWithUTF32(0x1D400, DejaVu().get(), false));
  EXPECT_TRUE(variation->isUpdating());
  EXPECT_TRUE(variation->variations().empty());  // nothing before the first slice
  RunSlices();
  EXPECT_EQ(Fonts(), (std::vector<std::string>{"DejaVuMathTeXGyre-Regular", "DejaVuSerif-Bold", "DejaVuSerifCondensed-Bold"}));
  // A font that maps the character to a blank glyph is installed, and not listed.
  if (blank) {
    // Finding the font among the installed ones shows that it is missing from the list above by
    // choice, not because it was never added.
    std::vector<std::string> all = GWFontCollections::shared().availableFonts();
    EXPECT_NE(std::find(all.begin(), all.end(), "GlyphwellBlank-Regular"), all.end());
  }
  // The font with an invisible name holds the character too, and is installed.
  if (hidden) {
    std::vector<std::string> all = GWFontCollections::shared().availableFonts();
    EXPECT_NE(std::find(all.begin(), all.end(), ".GlyphwellHidden"), all.end());
  }
  GWCharacterMatrixView *grid = variation->matrixView();
  grid->setFrame(ZvRect(0, 0, 200, grid->frame().height()));
  EXPECT_EQ(variation->numberOfColumnsInCharacterMatrixView(*grid), 3);
  EXPECT_EQ(variation->numberOfRowsInCharacterMatrixView(*grid), 1);
}

TEST_F(Variants, ATabSwitchStopsTheSlices) {
  c().setCurrentCharacter(GWCharacter::characterWithUTF32(0x1D400, DejaVu().get(), false));
  ASSERT_TRUE(variation->isUpdating());
  c().changeInformation("DetailInfo");
  EXPECT_FALSE(variation->isUpdating());
  // Half a second is more than four of the steps RunSlices takes, so a timer left running would
  // have had time to add fonts.
  ZvRunLoop::main().advanceFakeClock(500ms);
  EXPECT_TRUE(variation->variations().empty());
}

TEST_F(Variants, AFontThatAlwaysRaisesIsPassedOver) {
  // The hook returns false for one font. The fonts before and after it must still be listed, and
  // the update must still come to an end.
  variation->setExamineHook([](const std::string &name) { return name != "DejaVuSerif-Bold"; });
  c().setCurrentCharacter(GWCharacter::characterWithUTF32(0x1D400, DejaVu().get(), false));
  RunSlices();
  EXPECT_FALSE(variation->isUpdating());
  EXPECT_EQ(Fonts(), (std::vector<std::string>{"DejaVuMathTeXGyre-Regular", "DejaVuSerifCondensed-Bold"}));
}

TEST_F(Variants, ACollectionLimitsTheFonts) {
  // The repeated name checks that a font listed twice in a collection appears once in the result.
  GWFontCollections::shared().setCollection("Serif", {"DejaVuSerif-Bold", "NotoSerifCJKjp-Regular", "DejaVuSerif-Bold"});
  // The menu is rebuilt by hand to pick up the new collection as its second item. The rename and
  // the hiding further down change the menu with no such call.
  variation->setupCollectionPopUp();
  auto &items = variation->collectionPopUp()->items();
  ASSERT_EQ(items.size(), 2u);
  variation->collectionPopUp()->selectItemAtIndex(1);
  c().setCurrentCharacter(GWCharacter::characterWithUTF32(0x1D400, DejaVu().get(), false));
  RunSlices();
  EXPECT_EQ(Fonts(), (std::vector<std::string>{"DejaVuSerif-Bold"}));
  // Renaming it keeps it chosen under its new name.
  GWFontCollections::shared().renameCollection("Serif", "Serifs");
  ASSERT_EQ(variation->collectionPopUp()->items().size(), 2u);
  EXPECT_EQ(variation->collectionPopUp()->selectedItem()->representedObject, "Serifs");
  // RunSlices returns at once when nothing is updating, so this check holds whether or not the
  // rename started a new search.
  RunSlices();
  EXPECT_EQ(Fonts(), (std::vector<std::string>{"DejaVuSerif-Bold"}));
  // Hiding the chosen collection goes back to the first and rebuilds.
  GWFontCollections::shared().hideCollection("Serifs");
  EXPECT_EQ(variation->collectionPopUp()->items().size(), 1u);
  EXPECT_EQ(variation->collectionPopUp()->indexOfSelectedItem(), 0);
  RunSlices();
  // With no collection chosen the search covers the same three fonts as in the name order test.
  EXPECT_EQ(Fonts().size(), 3u);
}

}  // namespace info_panels_test
