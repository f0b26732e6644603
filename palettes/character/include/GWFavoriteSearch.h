// GWFavoriteSearch: the category panel over Favorites.plist, whose two categories show the
// controller's favourites and recents. While shown it follows the controller's change
// notices; its favourite button removes the current character while the favourites are
// shown, and its all-clear button empties the shown list.
//
// Main thread only.
#ifndef GW_FAVORITE_SEARCH_H
#define GW_FAVORITE_SEARCH_H

#include "GWCategorySearch.h"
#include "GWControls.h"

inline constexpr const char *kGWFavoriteCategoryFavorites = "Favorites";
inline constexpr const char *kGWFavoriteCategoryRecents = "Recents";

class GWFavoriteSearch : public GWCategorySearch {
 public:
  explicit GWFavoriteSearch(const std::string &identifier);
  ~GWFavoriteSearch() override;
  static std::string nibFileName() { return "Favorite"; }
  std::string classNibFileName() const override { return nibFileName(); }
  // Registers the class "GWFavoritesSearchController" and the view builder "Favorite".
  static void registerClass();

  void didSelect() override;
  void willUnselect() override;
  bool isSearchable() const override { return false; }
  std::string searchFieldPlaceholder() const override { return localizedStringForKey("Not available"); }
  std::string categoryListPath() const override;
  std::string favoriteButtonName() const override;
  void updateResults() override;
  void addRemoveFavorite() override;
  std::string selectedCategoryKey() const;
  void favoritesDidChange();
  void recentsDidChange();
  void allClear();

  GWButton *allClearButton() const { return m_allClearButton.get(); }
  void setAllClearButton(std::shared_ptr<GWButton> b);

 private:
  void stopObserving();
  std::shared_ptr<GWButton> m_allClearButton;
  bool m_observing = false;
};

#endif
