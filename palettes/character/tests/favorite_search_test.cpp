/*
 * Drives the favourites search panel through a real controller and checks that its grid follows
 * the favourites and recents lists. Each test starts with the stored preferences removed and a new
 * temporary folder that holds the category list and a panel description, from which the controller
 * makes the search object by class name. Tests then pick a category, change a list through the
 * controller or the panel, and read the grid back as strings. The search class must be registered
 * and the files written before the controller opens its window.
 */
#include <gtest/gtest.h>

#include "GWFavoriteSearch.h"
#include "GlyphwellController.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "support/fonts.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace favorite_search_test {

// Global because the controller, not the test, creates the search object, so the folder cannot be
// handed to it directly.
std::string g_dir;

class TFavorites : public GWFavoriteSearch {
 public:
  using GWFavoriteSearch::GWFavoriteSearch;
  std::string categoryListPath() const override { return g_dir + "/Favorites.plist"; }
};

class FavoritesPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    GWFavoriteSearch::registerClass();
    GWPanelClasses::shared().addSearch<TFavorites>("TFavorites");
    // Lists stored by an earlier run would show up in the grid, and the tests count on starting
    // with none.
    std::filesystem::remove(GWUserDefaults::standard().path());
    std::filesystem::remove(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain));
    g_dir = ::testing::TempDir() + "gwfavorites-XXXXXX";
    // mkdtemp replaces the X characters in place, so from here on g_dir holds the real folder
    // name.
    ASSERT_TRUE(mkdtemp(g_dir.data()));
    // The shipped list, as the panel reads it.
    std::filesystem::copy_file(std::string(ZV_SOURCE_DIR) + "/resources/palettes/character/Resources/Favorites.plist",
                               g_dir + "/Favorites.plist");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the controller reads it.
    std::ofstream(g_dir + "/Panels.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><array>"
        << "<dict><key>Identifier</key><string>FavoritesSearch</string><key>Label</key><string>Favorites</string>"
        << "<key>ControlClass</key><string>TFavorites</string></dict></array><array></array></array></plist>";
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 40, 1440, 836)}});
    controller = std::make_unique<GlyphwellController>();
    ASSERT_TRUE(controller->init());
    controller->setPanelInfosPath(g_dir + "/Panels.plist");
    ASSERT_TRUE(controller->window());
    // A borrowed pointer, not to be used once TearDown has reset the controller. The cast gives
    // null if another class was selected.
    panel = dynamic_cast<TFavorites *>(controller->selectedSearchController());
    ASSERT_TRUE(panel);
  }
  void TearDown() override { controller.reset(); }
  void Show(const char *key) {
    for (int64_t i = 0; i < panel->numberOfRowsInTableView(); ++i)
      if (*panel->tableViewObjectValue(i)->get("Key")->stringValue() == key) {
        panel->categoryTableView()->selectRowIndexes({i});
        panel->tableViewSelectionDidChange();
      }
    ASSERT_EQ(panel->selectedCategoryKey(), key);
  }
  // Reads the cells row by row and skips those without a character, so the result is the list
  // order whatever the column count.
  std::vector<std::u16string> Grid() {
    std::vector<std::u16string> out;
    GWCharacterMatrixView &g = *panel->resultMatrixView();
    for (int64_t r = 0; r < g.numberOfRows(); ++r)
      for (int64_t c = 0; c < g.numberOfColumns(); ++c)
        if (auto ch = panel->characterMatrixViewCharacterValue(g, r, c)) out.push_back(ch->string());
    return out;
  }
  static GWCharacter K(char16_t c) { return GWCharacter::characterWithString(std::u16string(1, c), NotoSans().get(), true); }
  std::unique_ptr<GlyphwellController> controller;
  TFavorites *panel = nullptr;
};

TEST_F(FavoritesPanel, FavouritesShownRemoveAtOnce) {
  ASSERT_EQ(panel->numberOfRowsInTableView(), 2);
  Show(kGWFavoriteCategoryFavorites);
  EXPECT_FALSE(panel->allClearButton()->isEnabled());  // empty list
  ASSERT_TRUE(controller->addFavorite(K(u'亜')));
  ASSERT_TRUE(controller->addFavorite(K(u'唖')));
  // Favourites keep the order in which they were added; recents run the other way, newest first.
  EXPECT_EQ(Grid(), (std::vector<std::u16string>{u"亜", u"唖"}));
  EXPECT_TRUE(panel->allClearButton()->isEnabled());
  std::string name = panel->favoriteButtonName();
  EXPECT_TRUE(name == "Remove from favorites" || name == "よく使う文字から削除") << name;
  controller->setCurrentCharacter(K(u'亜'));
  panel->addRemoveFavorite();
  EXPECT_EQ(Grid(), (std::vector<std::u16string>{u"唖"}));
  panel->allClearButton()->performClick();
  EXPECT_TRUE(Grid().empty());
  EXPECT_TRUE(controller->favorites().empty());
  EXPECT_FALSE(panel->allClearButton()->isEnabled());
}

TEST_F(FavoritesPanel, RecentsFollowTheControllerWhileShown) {
  Show(kGWFavoriteCategoryRecents);
  std::string name = panel->favoriteButtonName();
  EXPECT_TRUE(name == "Add to favorites" || name == "よく使う文字に追加") << name;
  controller->addRecent(K(u'あ'));
  controller->addRecent(K(u'い'));
  EXPECT_EQ(Grid(), (std::vector<std::u16string>{u"い", u"あ"}));
  controller->addRecent(K(u'あ'));  // sent again: to the front
  EXPECT_EQ(Grid(), (std::vector<std::u16string>{u"あ", u"い"}));
  // A change of the list not shown leaves the grid alone; not selected, no notices are followed.
  controller->addFavorite(K(u'字'));
  EXPECT_EQ(Grid(), (std::vector<std::u16string>{u"あ", u"い"}));
  panel->willUnselect();
  controller->addRecent(K(u'う'));
  EXPECT_EQ(Grid(), (std::vector<std::u16string>{u"あ", u"い"}));
  // Selecting again catches up with う, which was added while the panel was not following.
  panel->didSelect();
  EXPECT_EQ(Grid(), (std::vector<std::u16string>{u"う", u"あ", u"い"}));
}

}  // namespace favorite_search_test
