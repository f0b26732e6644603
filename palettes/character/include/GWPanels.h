// The bases of the palette's panels: GWSearchController (the upper tabs, each with a
// character grid) and GWInfoController (the lower tabs). A panel's class names its view
// builder (nibFileName); the builder makes the panel's view and connects its outlets.
// Panel classes are registered by name, with their base, so that Panels.plist can name them.
//
// Main thread only.
#ifndef GW_PANELS_H
#define GW_PANELS_H

#include "GWCharacter.h"
#include "GWCharacterMatrixView.h"
#include "ZvAppKit.h"
#include "ZvRunLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class GlyphwellController;
class GWSearchController;
class GWInfoController;

// The palette's bundle: the bundle that registered the palette's classes, else the bundle
// of the data folder (Tilehost/PlugIns/Glyphwell.palette). Null when neither exists.
std::shared_ptr<class ZvBundle> GWPaletteBundle();

// The palette controller of a view's window (registered by the controller), or null.
GlyphwellController *GWGlyphwellControllerForView(const ZvView *view);
GlyphwellController *GWGlyphwellControllerForWindow(const ZvWindow *window);
void GWRegisterGlyphwellWindow(const ZvWindow *window, GlyphwellController *controller);
void GWUnregisterGlyphwellWindow(const ZvWindow *window);

// Panel classes by name.
struct GWPanelClass {
  enum class Base { Search, Info };
  Base base = Base::Search;
  // The class operation nibFileName: the view builder's name, empty for none.
  std::string nibFileName;
  std::function<std::unique_ptr<GWSearchController>(const std::string &identifier)> createSearch;
  std::function<std::unique_ptr<GWInfoController>(const std::string &identifier)> createInfo;
  bool isAvailable() const { return !nibFileName.empty(); }
};

class GWPanelClasses {
 public:
  static GWPanelClasses &shared();
  template <class T>
  void addSearch(const std::string &name) {
    GWPanelClass c;
    c.base = GWPanelClass::Base::Search;
    c.nibFileName = T::nibFileName();
    c.createSearch = [](const std::string &id) { return std::unique_ptr<GWSearchController>(new T(id)); };
    m_classes[name] = std::move(c);
  }
  template <class T>
  void addInfo(const std::string &name) {
    GWPanelClass c;
    c.base = GWPanelClass::Base::Info;
    c.nibFileName = T::nibFileName();
    c.createInfo = [](const std::string &id) { return std::unique_ptr<GWInfoController>(new T(id)); };
    m_classes[name] = std::move(c);
  }
  void remove(const std::string &name) { m_classes.erase(name); }
  const GWPanelClass *classNamed(const std::string &name) const {
    auto it = m_classes.find(name);
    return it == m_classes.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, GWPanelClass> m_classes;
};

// View builders by name. A builder makes the owner's views and sets its outlets; it answers
// false when it cannot make them.
class GWViewBuilders {
 public:
  using Builder = std::function<bool(void *owner)>;
  static GWViewBuilders &shared();
  void add(const std::string &name, Builder b) { m_builders[name] = std::move(b); }
  void remove(const std::string &name) { m_builders.erase(name); }
  const Builder *builderNamed(const std::string &name) const {
    auto it = m_builders.find(name);
    return it == m_builders.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Builder> m_builders;
};

// A panel base: identifier, view built once, minimum height, selection.
class GWPanelBase {
 public:
  explicit GWPanelBase(std::string identifier) : m_identifier(std::move(identifier)) {}
  virtual ~GWPanelBase();
  GWPanelBase(const GWPanelBase &) = delete;
  GWPanelBase &operator=(const GWPanelBase &) = delete;

  // The class operation, through the object.
  virtual std::string classNibFileName() const = 0;
  bool isLoaded() const { return m_view != nullptr; }
  bool loadPanel();
  const std::shared_ptr<ZvView> &view();
  const std::string &identifier() const { return m_identifier; }
  double minHeight() const { return m_minHeight; }
  bool isSelected() const { return m_isSelected; }
  int loadCount() const { return m_loads; }

  // Outlets the view builder sets.
  void setView(std::shared_ptr<ZvView> v) { m_view = std::move(v); }

  virtual std::string localizeTable() const { return std::string(); }
  std::string localizedStringForKey(const std::string &key, const std::string &value, const std::string &table) const;
  std::string localizedStringForKey(const std::string &key) const {
    return localizedStringForKey(key, std::string(), localizeTable());
  }

 protected:
  virtual void viewDidLoad();
  std::string m_identifier;
  std::shared_ptr<ZvView> m_view;
  double m_minHeight = 100.0;
  bool m_isSelected = false;
  int m_loads = 0;
};

class GWSearchController : public GWPanelBase, public GWCharacterMatrixDataSource, public GWCharacterMatrixDelegate {
 public:
  explicit GWSearchController(std::string identifier) : GWPanelBase(std::move(identifier)) {}
  ~GWSearchController() override;
  static std::string nibFileName() { return std::string(); }
  std::string classNibFileName() const override { return nibFileName(); }

  GlyphwellController *glyphwellController() const;
  void resignKeyWindow();
  GWCharacterMatrixView *resultMatrixView() const { return m_resultMatrixView.get(); }
  void setResultMatrixView(std::shared_ptr<GWCharacterMatrixView> v) { m_resultMatrixView = std::move(v); }

  // (From the bundle's default table, whatever the panel's own table is.)
  virtual std::string favoriteButtonName() const { return localizedStringForKey("Add to favorites", std::string(), std::string()); }
  virtual bool isSearchable() const { return false; }
  virtual std::string searchFieldPlaceholder() const { return localizedStringForKey("Not available", std::string(), std::string()); }
  virtual bool searchString(const std::u16string &) { return false; }
  // key: a string, or a dictionary {"string": …} standing for an attributed string.
  virtual bool searchForKey(const ZvPlistValue &) { return false; }
  virtual bool searchAndSelect(const ZvPlistValue &, GlyphwellController *) { return false; }
  virtual void addRemoveFavorite();
  virtual std::optional<GWCharacter> selectedCharacter() const;
  virtual void selectedCharacterDidChange(bool byUser);
  virtual void willSelect();
  virtual void didSelect();
  virtual void willUnselect() {}
  virtual void didUnselect() { m_isSelected = false; }
  virtual bool shouldUnselect() const { return true; }
  virtual void defaultFontDidChange();
  virtual void usesFontFallbackDidChange();
  void fontManagerDefaultFontDidChange() {
    if (m_isSelected) defaultFontDidChange();
  }
  void fontManagerUsesFontFallbackDidChange() {
    if (m_isSelected) usesFontFallbackDidChange();
  }

  // The grid's delegate.
  void characterMatrixViewSelectionDidChange(const ZvNotification &n) override;

  // No data-source answers in the base: an empty grid.
  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &) override { return 0; }
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &) override { return 0; }
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &, int64_t, int64_t) override {
    return std::nullopt;
  }

 protected:
  void viewDidLoad() override;
  // The panel's view as a list on the left (with an optional view below it) and the result
  // grid scrolled on the right; sets the view and the grid and answers the list.
  std::shared_ptr<GWTableView> buildListAndGrid(const std::string &listIdentifier, std::shared_ptr<ZvView> belowList = nullptr);
  std::shared_ptr<GWCharacterMatrixView> m_resultMatrixView;
};

class GWInfoController : public GWPanelBase {
 public:
  explicit GWInfoController(std::string identifier) : GWPanelBase(std::move(identifier)) {}
  ~GWInfoController() override;
  static std::string nibFileName() { return std::string(); }
  std::string classNibFileName() const override { return nibFileName(); }

  virtual void willSelect() {}
  virtual void willUnselect() {}
  virtual void didSelect();
  virtual void didUnselect() { m_isSelected = false; }
  virtual std::optional<GWCharacter> selectedCharacter() const { return std::nullopt; }
  // Refreshes the panel; the base clears the needs-update mark.
  virtual void updateInformation() { m_needsUpdate = false; }
  bool suppressUpdateInformation() const { return m_suppressUpdateInformation; }
  void setSuppressUpdateInformation(bool s) { m_suppressUpdateInformation = s; }
  bool needsUpdate() const { return m_needsUpdate; }
  void setNeedsUpdate(bool n) { m_needsUpdate = n; }
  void defaultFontDidChange();
  void usesFontFallbackDidChange();
  void selectedCharacterDidChange();

 protected:
  void viewDidLoad() override;
  bool m_suppressUpdateInformation = false;
  bool m_needsUpdate = true;
};

#endif
