/*
 * Runs the panel for favorites and recently used characters. The key of the selected category
 * decides what the buttons do and which changes matter. The lists are changed through the
 * controller; while the panel is selected it observes the add and remove notifications and
 * rebuilds its results from them. didSelect and willUnselect start and stop this observing.
 */
#include "GWFavoriteSearch.h"

#include "GlyphwellController.h"
#include "ZvBundle.h"

GWFavoriteSearch::GWFavoriteSearch(const std::string &identifier) : GWCategorySearch(identifier) {}

// The notification handlers hold a bare this, so they must be gone before the object is.
GWFavoriteSearch::~GWFavoriteSearch() { stopObserving(); }

void GWFavoriteSearch::registerClass() {
  GWPanelClasses::shared().addSearch<GWFavoriteSearch>("GWFavoritesSearchController");
  GWViewBuilders::shared().add(nibFileName(), [](void *owner) {
    // The owner arrives as void*, so it must have been passed as a GWPanelBase pointer; a panel of
    // another class is turned down with false.
    auto *panel = dynamic_cast<GWFavoriteSearch *>(static_cast<GWPanelBase *>(owner));
    if (!panel) return false;
    auto clear = std::make_shared<GWButton>(ZvRect(0, 0, 100, 22));
    panel->buildView(clear);
    panel->setAllClearButton(clear);
    return true;
  });
}

void GWFavoriteSearch::setAllClearButton(std::shared_ptr<GWButton> b) {
  m_allClearButton = std::move(b);
  if (m_allClearButton) {
    m_allClearButton->setTitle(localizedStringForKey("All Clear"));
    m_allClearButton->setAction([this] { allClear(); });
  }
}

std::string GWFavoriteSearch::categoryListPath() const {
  std::shared_ptr<ZvBundle> b = GWPaletteBundle();
  return b ? b->pathForResource("Favorites", "plist") : std::string();
}

// Returns an empty string if no category is selected or it has no string under "Key"; this matches
// neither favorites nor recents. The const_cast is there because selectedCategory() is not const.
std::string GWFavoriteSearch::selectedCategoryKey() const {
  auto *self = const_cast<GWFavoriteSearch *>(this);
  const ZvPlistValue *c = self->selectedCategory();
  const ZvPlistValue *key = c ? c->get("Key") : nullptr;
  return key && key->stringValue() ? *key->stringValue() : std::string();
}

std::string GWFavoriteSearch::favoriteButtonName() const {
  return localizedStringForKey(selectedCategoryKey() == kGWFavoriteCategoryFavorites ? "Remove from favorites" : "Add to favorites");
}

// Removes while the favorites are shown and adds in any other category. The list is not refreshed
// here; that is left to the notification handlers. A refused change beeps.
void GWFavoriteSearch::addRemoveFavorite() {
  GlyphwellController *c = glyphwellController();
  if (!c) return;
  std::optional<GWCharacter> current = c->currentCharacter();
  bool ok = selectedCategoryKey() == kGWFavoriteCategoryFavorites ? c->removeFavorite(current) : c->addFavorite(current);
  if (!ok) ZvApplication::shared().beep();
}

// Selects the first character if the new results leave none selected, then hands the selection to
// the controller, so that the information panel follows the list. This must come after the base
// class has rebuilt the results.
void GWFavoriteSearch::updateResults() {
  GWCategorySearch::updateResults();
  if (m_resultMatrixView && !m_resultMatrixView->selectedCharacter()) m_resultMatrixView->selectFirstCharacter();
  if (m_allClearButton) m_allClearButton->setEnabled(!m_results.empty());
  if (GlyphwellController *c = glyphwellController()) {
    c->setSelectedCharacter(m_resultMatrixView ? m_resultMatrixView->selectedCharacter() : std::nullopt);
    c->updateInformation();
  }
}

void GWFavoriteSearch::favoritesDidChange() {
  if (selectedCategoryKey() == kGWFavoriteCategoryFavorites) updateResults();
}

void GWFavoriteSearch::recentsDidChange() {
  if (selectedCategoryKey() == kGWFavoriteCategoryRecents) updateResults();
}

// Without a controller, or in a category that is neither favorites nor recents, ok stays false and
// the user hears a beep.
void GWFavoriteSearch::allClear() {
  GlyphwellController *c = glyphwellController();
  std::string key = selectedCategoryKey();
  bool ok = false;
  if (c && key == kGWFavoriteCategoryFavorites) ok = c->clearFavorites();
  else if (c && key == kGWFavoriteCategoryRecents) ok = c->clearRecents();
  if (!ok) ZvApplication::shared().beep();
}

void GWFavoriteSearch::didSelect() {
  GWCategorySearch::didSelect();
  // Changes made while the panel was not selected were not observed, so the results are rebuilt on
  // every selection, even if the observers are already in place.
  updateResults();
  // Keeps a second didSelect from registering the handlers twice, which would rebuild the list
  // twice per change.
  if (m_observing) return;
  m_observing = true;
  auto &center = ZvNotificationCenter::defaultCenter();
  for (const char *name : {kGWGlyphwellDidAddFavoriteNotification, kGWGlyphwellDidRemoveFavoriteNotification})
    center.addObserver(this, name, nullptr, [this](const ZvNotification &) { favoritesDidChange(); });
  for (const char *name : {kGWGlyphwellDidAddRecentNotification, kGWGlyphwellDidRemoveRecentNotification})
    center.addObserver(this, name, nullptr, [this](const ZvNotification &) { recentsDidChange(); });
}

void GWFavoriteSearch::willUnselect() {
  GWCategorySearch::willUnselect();
  stopObserving();
}

// May be called repeatedly, as both willUnselect and the destructor do. The four names must match
// those registered in didSelect, or a handler would stay behind.
void GWFavoriteSearch::stopObserving() {
  if (!m_observing) return;
  m_observing = false;
  auto &center = ZvNotificationCenter::defaultCenter();
  for (const char *name : {kGWGlyphwellDidAddFavoriteNotification, kGWGlyphwellDidRemoveFavoriteNotification,
                           kGWGlyphwellDidAddRecentNotification, kGWGlyphwellDidRemoveRecentNotification})
    center.removeObserver(this, name);
}
