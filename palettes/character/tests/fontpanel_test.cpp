/*
 * Exercises the font panel without a user: tests call its row selection, sheet and button methods
 * directly and compare the chosen collection, family and face with what the font manager holds. A
 * choice narrows from collection to family to face. The manager's default font is preselected when
 * the sheet begins; OK writes the choice back and Cancel leaves the manager as it was. Each test
 * uses a new preferences file, while the sheet registry is shared by the process.
 */
#include <gtest/gtest.h>

#include "GWFontManager.h"
#include "GWFontPanel.h"
#include "ZvSheet.h"

#include <algorithm>
#include <unistd.h>

namespace {

class FontPanelTest : public ::testing::Test {
 protected:
  std::string dir;
  // Declared before panel so that it is destroyed after it; the panel is given only a raw pointer.
  std::unique_ptr<GWFontManager> manager;
  std::unique_ptr<GWFontPanel> panel;
  ZvWindow parent{ZvRect(0, 0, 300, 300), kZvWindowStyleTitled};
  void SetUp() override {
    dir = ::testing::TempDir() + "fontpanel-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir.data()));
    manager = std::make_unique<GWFontManager>(dir + "/defaults.plist");
    panel = std::make_unique<GWFontPanel>(ZvRect(0, 0, 400, 300), kZvWindowStyleTitled);
    panel->setFontManager(manager.get());
  }
  static bool Has(const std::vector<std::string> &v, const std::string &s) { return std::find(v.begin(), v.end(), s) != v.end(); }
};

TEST_F(FontPanelTest, CollectionsAndTheirFamilies) {
  panel->awakeFromNib();
  EXPECT_EQ(panel->collections(), (std::vector<std::string>{"All Fonts", "Japanese", "Favorites", "Recently Used"}));
  EXPECT_EQ(panel->selectedCollection(), "All Fonts");
  EXPECT_TRUE(Has(panel->families(), "DejaVu Sans"));
  EXPECT_TRUE(Has(panel->families(), "Noto Sans CJK JP"));
  // The two iterators come from separate calls, so families() must keep returning a reference to
  // one vector.
  EXPECT_TRUE(std::is_sorted(panel->families().begin(), panel->families().end()));
  panel->selectCollectionRow(1);
  EXPECT_TRUE(Has(panel->families(), "Noto Serif CJK JP"));
  EXPECT_FALSE(Has(panel->families(), "DejaVu Sans"));
  // Both collections are empty with a new preferences file, so choosing either one also clears the
  // family.
  for (size_t row : {2u, 3u}) {
    panel->selectCollectionRow(row);
    EXPECT_TRUE(panel->families().empty());
    EXPECT_FALSE(panel->selectedFamily());
  }
  EXPECT_FALSE(panel->selectedCollection() == std::nullopt);
  panel->selectCollectionRow(9);  // no such row: nothing changes
  EXPECT_EQ(panel->selectedCollection(), "Recently Used");
}

TEST_F(FontPanelTest, ChoosingAnotherFamilyKeepsTheFace) {
  panel->awakeFromNib();
  panel->selectFontByName(std::string("NotoSansCJKjp-Bold"));
  EXPECT_EQ(panel->selectedFamily(), "Noto Sans CJK JP");
  EXPECT_EQ(panel->selectedFace(), "Bold");
  // Gives the index among the families now shown; a name not found gives the list size, one past
  // the last row.
  auto row = [&](const std::string &family) {
    return static_cast<size_t>(std::find(panel->families().begin(), panel->families().end(), family) - panel->families().begin());
  };
  panel->selectFamilyRow(row("DejaVu Serif"));
  EXPECT_EQ(panel->selectedFace(), "Bold");
  EXPECT_EQ(panel->selectedFontName(), "DejaVuSerif-Bold");
  panel->selectFamilyRow(row("DejaVu Math TeX Gyre"));  // no bold: the first face
  EXPECT_EQ(panel->selectedFace(), panel->faces().front());
  EXPECT_EQ(panel->selectedFontName(), "DejaVuMathTeXGyre-Regular");
}

TEST_F(FontPanelTest, DefaultFontOutsideTheCollectionFallsBackToTheFirstCollection) {
  manager->setDefaultFontName("DejaVuSans-Bold");
  panel->awakeFromNib();
  panel->selectCollectionRow(1);  // Japanese: no DejaVu
  panel->beginSheetForWindow(&parent);
  EXPECT_EQ(ZvSheets::shared().attachedSheet(&parent), panel.get());
  EXPECT_EQ(panel->selectedCollection(), "All Fonts");
  EXPECT_EQ(panel->selectedFamily(), "DejaVu Sans");
  EXPECT_EQ(panel->selectedFace(), "Bold");
  panel->cancel();
  // Cancel reports 0 where OK reports 1, and it detaches the sheet, so the same window can take it
  // again below.
  EXPECT_EQ(ZvSheets::shared().lastReturnCode(), 0);
  EXPECT_FALSE(ZvSheets::shared().attachedSheet(&parent));
  EXPECT_EQ(manager->defaultFontName(), "DejaVuSans-Bold");

  // A font that is nowhere: no family, and OK keeps the preselected name.
  manager->setDefaultFontName("NoSuchFont-Regular");
  panel->beginSheetForWindow(&parent);
  EXPECT_FALSE(panel->selectedFamily());
  panel->setAllowsFallbackFont(false);
  // No family is selected, so OK has no new name to write, but it still stores the fallback
  // setting.
  panel->ok();
  EXPECT_EQ(ZvSheets::shared().lastReturnCode(), 1);
  EXPECT_EQ(manager->defaultFontName(), "NoSuchFont-Regular");
  EXPECT_FALSE(manager->usesFontFallback());
}

TEST_F(FontPanelTest, OkWritesTheChosenFont) {
  // The sheet begins without awakeFromNib here, so the panel must be able to fill its lists by
  // itself.
  panel->beginSheetForWindow(&parent);
  panel->selectFontByName(std::string("NotoSerifCJKjp-Regular"));
  EXPECT_EQ(panel->selectedFamily(), "Noto Serif CJK JP");
  panel->ok();
  EXPECT_EQ(manager->defaultFontName(), "NotoSerifCJKjp-Regular");
  EXPECT_TRUE(manager->usesFontFallback());
}

}  // namespace
