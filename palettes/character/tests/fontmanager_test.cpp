/*
 * Checks how the font manager stores, reads back and announces the default font and the fallback
 * switch, and how names and cell sizes are derived from fonts. Each fixture test has its own
 * preferences file in a temporary folder, so a second manager on the same path shows what was
 * really written. Notices are counted per name by observers tied to one manager. The tests outside
 * the fixture need no file and use static functions or a drawing view directly.
 */
#include <gtest/gtest.h>

#include "GWCharacterCell.h"
#include "GWFontManager.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"
#include "support/fonts.h"

#include <filesystem>
#include <unistd.h>

namespace {

class FontManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = (std::filesystem::temp_directory_path() / "gw-fonts-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(folder.data()));
    path = folder + "/defaults.plist";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // Counts only the notices sent by m. The lambda keeps the name pointer rather than a copy, so
  // the name must outlive the observer.
  int observe(GWFontManager &m, const char *name) {
    counts[name] = 0;
    ZvNotificationCenter::defaultCenter().addObserver(this, name, &m, [this, name](const ZvNotification &) { ++counts[name]; });
    return 0;
  }
  std::string folder, path;
  std::map<std::string, int> counts;
  // The observers write to counts through this, so they are removed while counts still exists.
  ~FontManagerFixture() override { ZvNotificationCenter::defaultCenter().removeObserver(this); }
};

TEST_F(FontManagerFixture, WithNothingStoredTheFirstInstalledFallbackIsTheDefault) {
  GWFontManager m(path);
  // HiraginoSans-W3 stands for Noto Sans CJK JP in the font map.
  EXPECT_EQ(m.defaultFontName(), "HiraginoSans-W3");
  EXPECT_EQ(GWFontManager::postScriptName(m.defaultFontOfSize(20).get()), "NotoSansCJKjp-Regular");
  EXPECT_EQ(CTFontGetSize(m.defaultFontOfSize(20).get()), 20);
  // Reading the default must not create the preferences file.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(FontManagerFixture, AStoredFontThatIsNotInstalledFallsBack) {
  {
    GWFontManager m(path);
    observe(m, kGWFontManagerDefaultFontDidChangeNotification);
    m.setDefaultFontName("NoSuchFont-W3");
    m.setDefaultFontName("NoSuchFont-W3");
    // Setting the same name twice gives one notice, because the second call changes nothing.
    EXPECT_EQ(counts[kGWFontManagerDefaultFontDidChangeNotification], 1);
    // The stored name is kept as given, even though the font made from it on the next line is the
    // fallback.
    EXPECT_EQ(m.defaultFontName(), "NoSuchFont-W3");
    EXPECT_EQ(GWFontManager::postScriptName(m.defaultFontOfSize(13).get()), "NotoSansCJKjp-Regular");
  }
  GWFontManager again(path);  // read back at start
  EXPECT_EQ(again.defaultFontName(), "NoSuchFont-W3");
  again.setDefaultFontName("DejaVuSans");
  EXPECT_EQ(GWFontManager::postScriptName(again.defaultFontOfSize(13).get()), "DejaVuSans");
  again.setDefaultFontName("");
  EXPECT_EQ(GWFontManager(path).defaultFontName(), "HiraginoSans-W3");
  ZvPlistValue stored;
  ASSERT_TRUE(ZvPlistReadFile(path, &stored));
  EXPECT_FALSE(stored.get(kGWFontManagerDefaultFontKey));
}

TEST_F(FontManagerFixture, TheFallbackSwitchStartsOnAndPostsChanges) {
  GWFontManager m(path);
  observe(m, kGWFontManagerUsesFontFallbackDidChangeNotification);
  EXPECT_TRUE(m.usesFontFallback());
  m.setUsesFontFallback(true);
  m.setUsesFontFallback(false);
  m.setUsesFontFallback(false);
  // The switch starts on, so of the three calls only the first one with false is a change.
  EXPECT_EQ(counts[kGWFontManagerUsesFontFallbackDidChangeNotification], 1);
  EXPECT_FALSE(m.usesFontFallback());
}

TEST(GWFontManagerNames, InvisibleNames) {
  EXPECT_TRUE(GWFontManager::isInvisibleFontName(".SFNS-Regular"));
  EXPECT_TRUE(GWFontManager::isInvisibleFontName("%Private"));
  EXPECT_TRUE(GWFontManager::isInvisibleFontName("LastResort"));
  EXPECT_FALSE(GWFontManager::isInvisibleFontName("HiraMinProN-W3"));
  EXPECT_FALSE(GWFontManager::isInvisibleFontName(""));
  EXPECT_EQ(GWFontManager::fallbackFontNames().size(), 7u);
  EXPECT_FALSE(GWFontManager::isLastResortFont(NotoSans().get()));
  EXPECT_FALSE(GWFontManager::isLastResortFont(nullptr));
}

TEST(GWCharacterDrawingViewTest, TheViewIsASquareOfTheCellsRequiredHeight) {
  __GWCharacterDrawingView view;
  EXPECT_TRUE(view.bounds().isEmpty());
  EXPECT_TRUE(view.PDFData().empty());
  GWCharacter c = GWCharacter::characterWithString(u"あ", NotoSans().get(), false);
  view.setCharacter(c, 64);
  // Noto Sans CJK: ascent 1160 + descent 288 per 1000 units (hhea) gives 1.448 em.
  double expected = std::ceil(1.448 * 64 / 0.8 + 2);
  // 1.448 * 64 is 92.672, divided by 0.8 gives 115.84, plus 2 gives 117.84, rounded up to 118 for
  // each side.
  EXPECT_EQ(view.bounds(), ZvRect(0, 0, expected, expected));
  EXPECT_EQ(view.cell()->requiredHeightForFontName("NotoSansCJKjp-Regular", 64), expected);
  EXPECT_FALSE(view.PNGData().empty());
}

}  // namespace
