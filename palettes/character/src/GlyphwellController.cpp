// The character palette's controller: window, tabs, current character, sending,
// favourites and recents.
#include "GlyphwellController.h"

#include "GWCodeSearch.h"
#include "GWFontManager.h"
#include "GWFontPanel.h"
#include "VoCharClass.h"
#include "VoRemoteInput.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvIpcObject.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"
#include "ZvSheet.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

constexpr const char *kTag = "Glyphwell";
constexpr const char *kSearchTabKey = "Glyphwell.SearchTab";
constexpr const char *kInfoTabKey = "Glyphwell.InfoTab";
constexpr const char *kInfoTabHeightKey = "Glyphwell.InfoTabHeight";
constexpr const char *kInfoTabCollapsedKey = "Glyphwell.InfoTabCollapsed";
constexpr const char *kFavoritesKey = "Glyphwell.Favorites";
constexpr const char *kRecentsKey = "Glyphwell.Recents";
// Height of the strip above the split view. The split view starts at this y and is this much
// shorter than the content view, both when the window is built and on later layouts.
constexpr double kSearchBarHeight = 30;

// Addresses of the live controllers, added in the constructor and erased in the destructor.
// controllerFromObject() looks pointers up here before it casts them. The set is a function-local
// static, so it exists as soon as the first caller needs it.
std::set<const void *> &Controllers() {
  static std::set<const void *> live;
  return live;
}

// Missing and non-string values both become the empty string. The panel lookups rely on this: they
// refuse an empty identifier first, so an entry without "Identifier" can never match.
std::string Str(const ZvPlistValue *v) { return v && v->stringValue() ? *v->stringValue() : std::string(); }

}  // namespace

// ---- remote input

namespace {

// Holds the replacement session factory. While it is empty, remoteInputSession() connects over
// IPC.
std::function<std::shared_ptr<GWRemoteInputSession>()> &Provider() {
  static std::function<std::shared_ptr<GWRemoteInputSession>()> p;
  return p;
}

class GWIpcRemoteInputSession : public GWRemoteInputSession {
 public:
  bool connect() { return m_client.connect(); }
  bool inputText(const VoAttributedString &text, bool plain) override { return m_client.inputText(GWTextToPlist(text, plain)); }

 private:
  VoRemoteInputClient m_client;
};

}  // namespace

// A provider's answer is returned as it stands, null included, with no fall-back to IPC. Without a
// provider, null means that the connection failed, so callers must test the result before sending.
std::shared_ptr<GWRemoteInputSession> GWRemoteInputSession::remoteInputSession() {
  if (Provider()) return Provider()();
  // A new connection each time: one-way messages cannot tell that a kept one went dead.
  auto s = std::make_shared<GWIpcRemoteInputSession>();
  if (!s->connect()) return nullptr;
  return s;
}

// Passing an empty function brings back the IPC session, because remoteInputSession() tests the
// stored function before it calls it.
void GWRemoteInputSession::setProvider(std::function<std::shared_ptr<GWRemoteInputSession>()> provider) {
  Provider() = std::move(provider);
}

// The flag changes sense here: callers say whether the text is plain, while
// VoRemoteInputTextPlist() takes the opposite. Plain text (true) is handed on as false.
ZvPlistValue GWTextToPlist(const VoAttributedString &text, bool plain) { return VoRemoteInputTextPlist(text, !plain); }

// ---- defaults

GWUserDefaults &GWUserDefaults::standard() {
  // Allocated once and never deleted, so the object can still be used while other statics are
  // being destroyed at exit.
  static GWUserDefaults *d = new GWUserDefaults(VoFileDefaults::preferencesFileForDomain(kGWFontManagerDefaultsDomain));
  return *d;
}

// Reads the whole file again on each call and keeps no cache, so a value written by another
// process is seen the next time. An unreadable file and a missing key both give a null value.
ZvPlistValue GWUserDefaults::objectForKey(const std::string &key) const {
  ZvPlistValue all;
  if (!ZvPlistReadFile(m_path, &all)) return ZvPlistValue();
  const ZvPlistValue *v = all.get(key);
  return v ? *v : ZvPlistValue();
}

// Read, change and write back of the whole file: the other keys survive because they are read
// first. A null value removes the key, which is how removeObject() works. If the file cannot be
// read or is not a dictionary, a new dictionary is started.
void GWUserDefaults::setObject(const std::string &key, const ZvPlistValue &value) {
  ZvPlistValue all;
  if (!ZvPlistReadFile(m_path, &all) || all.type() != ZvPlistValue::Type::Dictionary) all = ZvPlistValue::dictionary();
  if (value.isNull()) all.remove(key);
  else all.set(key, value);
  // The preferences folder may not exist yet.
  std::error_code ec;
  // The error_code form does not throw on a file system error. If the folder could not be made,
  // the write below fails and is logged.
  std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), ec);
  // The outcome is kept in m_lastWrite, since the method itself returns nothing.
  m_lastWrite = ZvPlistWriteFile(m_path, all, ZvPlistFormat::XML);
  if (!m_lastWrite) ZvLog(ZvLogError, kTag, "could not write %s", m_path.c_str());
}

void GWUserDefaults::removeObject(const std::string &key) { setObject(key, ZvPlistValue()); }

// ---- controller

GlyphwellController::GlyphwellController() { Controllers().insert(this); }

// Takes back what the constructor and windowDidLoad() registered, so that neither a lookup nor a
// notification reaches a controller that is going away.
GlyphwellController::~GlyphwellController() {
  Controllers().erase(this);
  ZvNotificationCenter::defaultCenter().removeObserver(this);
  if (isWindowLoaded()) GWUnregisterGlyphwellWindow(window());
  // Panels go before the views that point at them.
  for (auto *tabs : {m_searchTabView.get(), m_infoTabView.get()}) {
    if (!tabs) continue;
    // The handlers capture this and look panels up in the maps cleared below. They are removed
    // first, so that no selection change during teardown can run them and create panels again.
    tabs->setWillSelect(nullptr);
    tabs->setDidSelect(nullptr);
  }
  m_searchControllers.clear();
  m_infoControllers.clear();
}

// Turns an untyped pointer, such as the object of the selection notification, back into a
// controller. Membership is tested before the cast and the pointer is not dereferenced, so an
// unknown or already destroyed object gives null. The address must be that of the
// GlyphwellController itself, as stored by the constructor.
GlyphwellController *GlyphwellController::controllerFromObject(const void *object) {
  if (!object || !Controllers().count(object)) return nullptr;
  return static_cast<GlyphwellController *>(const_cast<void *>(object));
}

// Until clientSessionDidChange() reports something else, the client is taken to accept Unicode
// text but no glyphs. updateInformation() reads both flags to choose the notice and the state of
// the send button.
bool GlyphwellController::initWithWindow(std::unique_ptr<ZvWindow> window) {
  m_supportsUnicode = true;
  m_supportsGlyph = false;
  return VoInputPaletteController::initWithWindow(std::move(window));
}

std::string GlyphwellController::L(const std::string &key, const std::string &value) const {
  return localizedStringForKey(key, value, std::string());
}

// Builds the window in code; the nib name is ignored. Handlers and panels are not attached here
// but in windowDidLoad(), so the two starting tabs are added without any panel being loaded.
std::unique_ptr<ZvWindow> GlyphwellController::windowFromNib(const std::string &) {
  const double W = 440, H = 560;
  auto window = std::make_unique<VoInputPaletteWindow>(ZvRect(100, 100, W, H),
                                                       kZvWindowStyleTitled | kZvWindowStyleClosable | kZvWindowStyleResizable);
  m_content = std::make_shared<GWLayoutView>(ZvRect(0, 0, W, H));
  m_searchField = std::make_shared<GWSearchField>(ZvRect(8, 4, W - 16, 22));
  m_searchSubview = std::make_shared<GWLayoutView>(ZvRect(0, 0, W, 300));
  // The start sizes add up to the split view: 300 for the search pane, 1 for the divider and 560 -
  // 30 - 301 = 229 for the info pane make 530, which is 560 less the search bar.
  m_infoSubview = std::make_shared<GWLayoutView>(ZvRect(0, 301, W, H - kSearchBarHeight - 301));
  m_searchTabView = std::make_shared<ZvTabView>(ZvRect(0, 0, W, 300));
  m_infoTabView = std::make_shared<ZvTabView>(ZvRect(128, 0, W - 136, 100));
  m_characterView = std::make_shared<GWCharacterView>(ZvRect(8, 8, 112, 112));
  m_fontNameField = std::make_shared<GWTextField>(ZvRect(8, 122, 112, 18));
  m_fontCautionBadge = std::make_shared<ZvColorView>(ZvRect(106, 124, 12, 12), ZvColor{1, 0.6, 0, 1});
  m_infoLabel = std::make_shared<GWTextField>(ZvRect(8, 142, 112, 18));
  m_sendButton = std::make_shared<GWButton>(ZvRect(W - 132, 0, 124, 24));
  m_favoriteButton = std::make_shared<GWButton>(ZvRect(W - 270, 0, 134, 24));
  m_statusField = std::make_shared<GWTextField>(ZvRect(28, 0, 200, 22));
  m_statusIcon = std::make_shared<ZvColorView>(ZvRect(8, 0, 16, 16), ZvColor{1, 0.8, 0, 1});

  m_searchSubview->addSubview(m_searchTabView);
  m_searchSubview->setLayout([this](GWLayoutView &v) { m_searchTabView->setFrame(v.bounds()); });
  for (auto view : std::initializer_list<std::shared_ptr<ZvView>>{m_characterView, m_fontNameField, m_fontCautionBadge, m_infoLabel,
                                                                  m_infoTabView, m_statusIcon, m_statusField, m_favoriteButton,
                                                                  m_sendButton})
    m_infoSubview->addSubview(view);
  m_infoSubview->setLayout([this](GWLayoutView &) { layoutInfoPane(); });
  m_splitView = std::make_shared<ZvSplitView>(ZvRect(0, kSearchBarHeight, W, H - kSearchBarHeight), m_searchSubview, m_infoSubview);
  m_content->addSubview(m_searchField);
  m_content->addSubview(m_splitView);
  m_content->setLayout([this](GWLayoutView &v) {
    m_searchField->setFrame(ZvRect(8, 4, v.bounds().width() - 16, 22));
    // A window lower than the search bar would give a negative height, so it is cut off at 0.
    m_splitView->setFrame(ZvRect(0, kSearchBarHeight, v.bounds().width(), std::max(0.0, v.bounds().height() - kSearchBarHeight)));
  });
  window->setContentView(m_content);
  // The layout's own first tabs: a placeholder above, an empty page below.
  m_searchTabView->addTabViewItem("placeholder", u"");
  m_infoTabView->addTabViewItem("empty", u"");
  return window;
}

// Places the parts that depend on the pane's size; the character view and the fields beneath it
// keep the frames from windowFromNib(). With w = 440 the status field spans 28 to 162, the
// favourite button 170 to 304 and the send button 308 to 432, which leaves a margin of 8.
void GlyphwellController::layoutInfoPane() {
  ZvRect b = m_infoSubview->bounds();
  double w = b.width(), h = b.height();
  // The 34 taken off the height keep the bottom row free: the buttons start at h - 30, so a gap of
  // 4 remains. In a very small pane the size stops at 0 instead of turning negative.
  m_infoTabView->setFrame(ZvRect(128, 0, std::max(0.0, w - 136), std::max(0.0, h - 34)));
  m_statusIcon->setFrame(ZvRect(8, h - 26, 16, 16));
  m_statusField->setFrame(ZvRect(28, h - 29, std::max(0.0, w - 306), 22));
  m_favoriteButton->setFrame(ZvRect(w - 270, h - 30, 134, 24));
  m_sendButton->setFrame(ZvRect(w - 132, h - 30, 124, 24));
}

// The order matters: the delegate and the tab handlers have to be in place before setupPanels(),
// because it is the selection made there that loads the panels through those handlers.
void GlyphwellController::windowDidLoad() {
  VoInputPaletteController::windowDidLoad();
  ZvWindow *w = window();
  if (!w) return;
  GWRegisterGlyphwellWindow(w, this);
  m_splitView->setDividerStyle(ZvSplitView::DividerStyle::Thick);
  ZvSplitView::Delegate d;
  // The info pane may be collapsed, the search pane may not.
  d.canCollapseSubview = [this](ZvSplitView &, ZvView *v) { return v == m_infoSubview.get(); };
  d.constrainMaxCoordinate = [this](ZvSplitView &, double p, long i) { return constrainMaxCoordinate(p, i); };
  d.constrainSplitPosition = [this](ZvSplitView &, double p, long i) { return constrainSplitPosition(p, i); };
  d.resizeSubviewsWithOldSize = [this](ZvSplitView &, ZvSize old) { splitViewResizeSubviewsWithOldSize(old); };
  d.didResizeSubviews = [this](ZvSplitView &) { splitViewDidResizeSubviews(); };
  m_splitView->setDelegate(std::move(d));
  m_searchTabView->setWillSelect([this](ZvTabView &, ZvTabViewItem *item) { searchTabViewWillSelect(item); });
  m_searchTabView->setDidSelect([this](ZvTabView &, ZvTabViewItem *item) { searchTabViewDidSelect(item); });
  m_infoTabView->setWillSelect([this](ZvTabView &, ZvTabViewItem *item) { infoTabViewWillSelect(item); });
  m_infoTabView->setDidSelect([this](ZvTabView &, ZvTabViewItem *item) { infoTabViewDidSelect(item); });
  layoutInfoPane();
  m_searchField->action = [this] { searchString(); };
  // Typing starts a search only while the field's immediate flag is on; searchTabViewDidSelect()
  // turns it off at each tab change. Otherwise the search waits for the field's action.
  m_searchField->textDidChange = [this] {
    if (m_searchField->sendsSearchStringImmediately()) searchString();
  };
  m_searchField->setIdentifier("searchField");
  m_sendButton->setAction([this] { send(); });
  m_favoriteButton->setAction([this] { addRemoveFavorite(); });
  setupPanels();
  updateInformation();
  // Limited to this window's own character view, so a drop on the view of another palette is not
  // handled here. The destructor removes the observer.
  ZvNotificationCenter::defaultCenter().addObserver(this, kGWCharacterViewDidAcceptDropNotification, m_characterView.get(),
                                                    [this](const ZvNotification &) { characterViewDidAcceptDrop(); });
  m_characterView->setAction([this] { send(); });
}

// ---- panels

bool GlyphwellController::loadPanelInfos() {
  if (m_panelInfos) return true;
  std::string path = m_panelInfosPath;
  if (path.empty()) {
    auto b = bundle();
    if (b) path = b->pathForResource("Panels", "plist");
  }
  ZvPlistValue v;
  if (path.empty() || !ZvPlistReadFile(path, &v) || !v.arrayValue()) return false;
  m_panelInfos = std::move(v);
  return true;
}

namespace {

// The root array holds one list per tab view: index 0 the search panels, index 1 the info panels.
// A root that is too short or an element that is not an array gives null, which callers treat as
// no panels.
const ZvPlistValue::Array *PanelList(const std::optional<ZvPlistValue> &infos, size_t which) {
  if (!infos || !infos->arrayValue() || infos->arrayValue()->size() <= which) return nullptr;
  return (*infos->arrayValue())[which].arrayValue();
}

}  // namespace

// Fills both tab views from the panel list and then restores the saved tabs and divider. A bad
// entry is logged and skipped, so it does not keep the others from appearing. Adding a tab does
// not create its panel; that happens when the tab is selected or the panel is looked up.
void GlyphwellController::setupPanels() {
  if (!isWindowLoaded()) {
    ZvLog(ZvLogWarning, kTag, "[%s %s] : %s", "GlyphwellController", "setupPanels", "window is not loaded yet.");
    return;
  }
  if (!loadPanelInfos()) return;
  m_settingUp = true;
  GWUserDefaults &defaults = GWUserDefaults::standard();
  // The saved tabs must be read before any tab is touched. Removing the placeholder selects the
  // first real tab, and searchTabViewDidSelect() then stores that tab under the same key, which
  // would overwrite the user's last choice.
  ZvPlistValue searchTabValue = defaults.objectForKey(kSearchTabKey);
  std::string searchTab = Str(&searchTabValue);
  ZvPlistValue infoTabValue = defaults.objectForKey(kInfoTabKey);
  std::string infoTab = Str(&infoTabValue);
  double infoHeight = 0;
  defaults.objectForKey(kInfoTabHeightKey).numberValue(&infoHeight);
  double collapsedNumber = 0;
  // A missing or non-numeric value counts as not collapsed, and so does 0.
  bool collapsed = defaults.objectForKey(kInfoTabCollapsedKey).numberValue(&collapsedNumber) && collapsedNumber != 0;

  for (size_t which = 0; which < 2; ++which) {
    const ZvPlistValue::Array *list = PanelList(m_panelInfos, which);
    if (!list) continue;
    ZvTabView &tabs = which == 0 ? *m_searchTabView : *m_infoTabView;
    for (const ZvPlistValue &entry : *list) {
      const ZvPlistValue *id = entry.get("Identifier"), *label = entry.get("Label"), *cls = entry.get("ControlClass");
      if (!id || !id->stringValue() || !label || !label->stringValue() || !cls || !cls->stringValue()) {
        ZvLog(ZvLogWarning, kTag, "no required info : %s, %s, %s", Str(id).c_str(), Str(label).c_str(), Str(cls).c_str());
        continue;
      }
      const GWPanelClass *c = GWPanelClasses::shared().classNamed(*cls->stringValue());
      // The class has to match the list it stands in: an info class in the search list is refused,
      // since searchControllerForIdentifier() could not create it.
      GWPanelClass::Base base = which == 0 ? GWPanelClass::Base::Search : GWPanelClass::Base::Info;
      if (!c || c->base != base) {
        ZvLog(ZvLogWarning, kTag, "class \"%s\" is invalid for %s", cls->stringValue()->c_str(), id->stringValue()->c_str());
        continue;
      }
      // Availability is asked of search classes; info classes get their tab without this test.
      if (which == 0 && !c->isAvailable()) {
        ZvLog(ZvLogWarning, kTag, "%s is not available", cls->stringValue()->c_str());
        continue;
      }
      tabs.addTabViewItem(*id->stringValue(), ZvPlistUTF16(L(*label->stringValue())));
    }
  }
  // The placeholder of the layout goes; selecting the next tab loads its panel.
  m_searchTabView->removeTabViewItemAtIndex(0);
  // Taken once the placeholder is gone, so that the selected tab can stand for a real panel.
  m_windowMinSize = windowMinSizeForSearchController(selectedSearchController());
  if (!searchTab.empty()) {
    ZvLog(ZvLogInfo, kTag, "search = %s", searchTab.c_str());
    m_searchTabView->selectTabViewItemWithIdentifier(searchTab);
  }
  if (!infoTab.empty()) {
    ZvLog(ZvLogInfo, kTag, "info = %s", infoTab.c_str());
    m_infoTabView->selectTabViewItemWithIdentifier(infoTab);
  } else if (m_infoTabView->numberOfTabViewItems() > 1) {
    m_infoTabView->selectTabViewItemAtIndex(1);
  }
  // Selecting tabs above runs the resizeFor... methods, so the frame is recorded after them.
  if (ZvWindow *w = window()) VoWindowList::shared().saveFrame(identifier(), w->frame());
  m_settingUp = false;
  // The height is stored as the distance from the divider's lowest position: with a maximum of 500
  // and a saved height of 180 the divider goes to 320. The collapsed state is applied afterwards
  // and wins, as it moves the divider to the maximum itself.
  if (infoHeight > 0) m_splitView->setPosition(m_splitView->maxPossiblePositionOfDivider() - infoHeight);
  if (collapsed) m_splitView->setPosition(m_splitView->maxPossiblePositionOfDivider());
}

// Creates a search panel on first demand and returns the same one afterwards. The map owns it, so
// the pointer stays good until the destructor clears the map. Null means an unknown identifier, a
// missing list or an unsuitable class. Creating is not loading: callers check isLoaded() before
// they use a panel that was not selected through its tab.
GWSearchController *GlyphwellController::searchControllerForIdentifier(const std::string &identifier) {
  if (identifier.empty()) return nullptr;
  auto it = m_searchControllers.find(identifier);
  if (it != m_searchControllers.end()) return it->second.get();
  if (!loadPanelInfos()) return nullptr;
  const ZvPlistValue::Array *list = PanelList(m_panelInfos, 0);
  if (!list) return nullptr;
  for (const ZvPlistValue &entry : *list) {
    if (Str(entry.get("Identifier")) != identifier) continue;
    const GWPanelClass *c = GWPanelClasses::shared().classNamed(Str(entry.get("ControlClass")));
    // The first entry with the identifier decides. If its class cannot be used the search ends
    // here, and a later duplicate is not tried.
    if (!c || c->base != GWPanelClass::Base::Search || !c->createSearch) return nullptr;
    auto panel = c->createSearch(identifier);
    GWSearchController *p = panel.get();
    m_searchControllers[identifier] = std::move(panel);
    return p;
  }
  return nullptr;
}

// Works like searchControllerForIdentifier(), but on the second list of the panel file and with
// its own map, so the same identifier may occur once in each list.
GWInfoController *GlyphwellController::infoControllerForIdentifier(const std::string &identifier) {
  if (identifier.empty()) return nullptr;
  auto it = m_infoControllers.find(identifier);
  if (it != m_infoControllers.end()) return it->second.get();
  if (!loadPanelInfos()) return nullptr;
  const ZvPlistValue::Array *list = PanelList(m_panelInfos, 1);
  if (!list) return nullptr;
  for (const ZvPlistValue &entry : *list) {
    if (Str(entry.get("Identifier")) != identifier) continue;
    const GWPanelClass *c = GWPanelClasses::shared().classNamed(Str(entry.get("ControlClass")));
    if (!c || c->base != GWPanelClass::Base::Info || !c->createInfo) return nullptr;
    auto panel = c->createInfo(identifier);
    GWInfoController *p = panel.get();
    m_infoControllers[identifier] = std::move(panel);
    return p;
  }
  return nullptr;
}

// May create the panel as a side effect. Null is normal: it is the answer before the window is
// built and while the placeholder is selected, as long as no panel has that identifier.
GWSearchController *GlyphwellController::selectedSearchController() {
  ZvTabViewItem *item = m_searchTabView ? m_searchTabView->selectedTabViewItem() : nullptr;
  return item ? searchControllerForIdentifier(item->identifier) : nullptr;
}

GWInfoController *GlyphwellController::selectedInfoController() {
  ZvTabViewItem *item = m_infoTabView ? m_infoTabView->selectedTabViewItem() : nullptr;
  return item ? infoControllerForIdentifier(item->identifier) : nullptr;
}

bool GlyphwellController::selectSearchControllerWithIdentifier(const std::string &identifier) {
  if (identifier.empty() || !m_searchTabView) return false;
  ZvTabViewItem *item = m_searchTabView->selectedTabViewItem();
  // The tab is already in front, so it is not selected again and the panel gets no new round of
  // select calls.
  if (item && item->identifier == identifier && searchControllerForIdentifier(identifier)) return true;
  GWSearchController *panel = searchControllerForIdentifier(identifier);
  if (!panel) return false;
  m_searchTabView->selectTabViewItemWithIdentifier(identifier);
  // The panel is asked rather than success assumed. A class that is not available gets no tab in
  // setupPanels(), yet its panel can still be created by the lookup above, so selecting its tab
  // may lead nowhere.
  return panel->isSelected();
}

// Runs before the switch, while the tab view still reports the old tab; that is how the panel
// being left is found. It is told of its unselection before the new one is loaded, sized and told
// that it will be selected. The view is attached in searchTabViewDidSelect().
void GlyphwellController::searchTabViewWillSelect(ZvTabViewItem *item) {
  if (GWSearchController *old = selectedSearchController()) {
    old->willUnselect();
    old->didUnselect();
  }
  GWSearchController *panel = item ? searchControllerForIdentifier(item->identifier) : nullptr;
  if (!panel) return;
  if (!panel->isLoaded()) panel->loadPanel();
  resizeForSearchController(panel);
  panel->willSelect();
}

// Second half of the switch: attaches the panel's view, then takes over its character, placeholder
// and button title. Items without a panel change nothing and are not saved.
void GlyphwellController::searchTabViewDidSelect(ZvTabViewItem *item) {
  GWSearchController *panel = item ? searchControllerForIdentifier(item->identifier) : nullptr;
  if (!panel) return;
  if (auto view = panel->view()) {
    view->setFrame(m_searchTabView->contentRect());
    m_searchTabView->setView(item, view);
  } else {
    ZvLog(ZvLogWarning, kTag, "no view");
  }
  panel->didSelect();
  // Asked after didSelect(), so the panel can settle its selection first. This changes the current
  // character but leaves m_selectedCharacter as it was.
  setCurrentCharacter(panel->selectedCharacter());
  m_searchField->setPlaceholderString(panel->searchFieldPlaceholder());
  m_searchField->setSendsSearchStringImmediately(false);
  m_searchField->setEnabled(panel->isSearchable());
  m_searchField->needsLayout();
  m_favoriteButton->setTitle(panel->favoriteButtonName());
  // Called in addition to setCurrentCharacter(), which returns early when the new panel has the
  // same character as the old one.
  updateInformation();
  if (auto *w = dynamic_cast<VoInputPaletteWindow *>(window()); w && w->isKeyWindow()) w->resignKeyWindow();
  GWUserDefaults::standard().setObject(kSearchTabKey, ZvPlistValue::string(item->identifier));
}

// The info counterpart of searchTabViewWillSelect(): again the old panel is looked up while its
// tab is still the selected one.
void GlyphwellController::infoTabViewWillSelect(ZvTabViewItem *item) {
  if (GWInfoController *old = selectedInfoController()) {
    old->willUnselect();
    old->didUnselect();
  }
  GWInfoController *panel = item ? infoControllerForIdentifier(item->identifier) : nullptr;
  if (!panel) return;
  if (!panel->isLoaded()) panel->loadPanel();
  resizeForInfoController(panel);
  panel->willSelect();
}

void GlyphwellController::infoTabViewDidSelect(ZvTabViewItem *item) {
  GWInfoController *panel = item ? infoControllerForIdentifier(item->identifier) : nullptr;
  // The empty page has no panel: the label is cleared, and the saved tab is kept because the
  // method returns before storing.
  if (!panel) {
    m_infoLabel->setStringValue(std::string());
    return;
  }
  if (auto view = panel->view()) {
    view->setFrame(m_infoTabView->contentRect());
    m_infoTabView->setView(item, view);
  }
  m_infoLabel->setStringValue(ZvPlistUTF8(item->label));
  panel->didSelect();
  GWUserDefaults::standard().setObject(kInfoTabKey, ZvPlistValue::string(item->identifier));
}

// ---- characters

void GlyphwellController::setCurrentCharacter(const std::optional<GWCharacter> &c) {
  bool same = c.has_value() == m_currentCharacter.has_value() && (!c || c->isEqual(*m_currentCharacter));
  if (same) return;
  m_currentCharacter = c;
  updateInformation();
  ZvNotificationCenter::defaultCenter().post(kGWGlyphwellSelectedCharacterDidChangeNotification, this);
}

// Records the character picked by the user and makes it current as well. m_selectedCharacter is
// compared first; when it is unchanged, the display is refreshed but no notification goes out.
void GlyphwellController::setSelectedCharacter(const std::optional<GWCharacter> &c) {
  bool same = c.has_value() == m_selectedCharacter.has_value() && (!c || c->isEqual(*m_selectedCharacter));
  if (same) {
    ZvLog(ZvLogDebug, kTag, "did not change");
    updateInformation();
    return;
  }
  m_selectedCharacter = c;
  setCurrentCharacter(c);
}

// After a search, adopts the current character as the selected one. An empty current character
// leaves the old selection, and nothing is posted, as the current character itself does not
// change.
void GlyphwellController::updateSelectedCharacter() {
  if (m_currentCharacter && !(m_selectedCharacter && m_selectedCharacter->isEqual(*m_currentCharacter)))
    m_selectedCharacter = m_currentCharacter;
}

// Brings the character's font, notice and buttons in line with m_currentCharacter, the client's
// abilities and the selected search panel. It has to be called after a change to any of these. The
// enabled state set here also decides what insertNewline() does.
void GlyphwellController::updateInformation() {
  // There are no views before windowFromNib() has run, but the client session can already change
  // then.
  if (!m_sendButton) return;
  m_fontNameField->setStringValue(std::string());
  m_fontCautionBadge->setHidden(true);
  GWSearchController *panel = selectedSearchController();
  m_favoriteButton->setTitle(panel ? panel->favoriteButtonName() : L("Add to favorites"));
  auto hideNotice = [this] {
    m_statusField->setStringValue(std::string());
    m_statusField->setHidden(true);
    m_statusIcon->setHidden(true);
  };
  if (!m_currentCharacter) {
    m_sendButton->setTitle(L("Input"));
    m_sendButton->setEnabled(false);
    m_favoriteButton->setEnabled(false);
    hideNotice();
    return;
  }
  const GWCharacter &c = *m_currentCharacter;
  GWFontManager &fm = GWFontManager::sharedFontManager();
  if (GWFont font = c.displayFont(fm.usesFontFallback())) {
    std::string ps = GWFontManager::postScriptName(font.get());
    std::string display = GWFontManager::familyName(font.get());
    // The family name is shown unless it is empty or that of the last-resort font, which would
    // tell the user nothing; then the PostScript name takes its place.
    m_fontNameField->setStringValue(display == ".LastResort" || display.empty() ? ps : display);
    // The badge appears when the font used for display is not the default font.
    m_fontCautionBadge->setHidden(ps == fm.defaultFontName());
  }
  // Without a font of its own, a character that is not a glyph goes out as plain input; anything
  // else is announced as input with font.
  bool plainFree = !c.isGlyphCharacter() && c.isArbitrarilyFont();
  m_sendButton->setTitle(plainFree ? L("Input") : L("Input with font"));
  if (c.isGlyphCharacter() && !m_supportsGlyph) {
    // For a client without glyph support there are two cases. A glyph character with a variation
    // selector can still be sent, with a notice; one without a selector gets another notice and a
    // disabled send button.
    bool vs = c.varSelector() != 0;
    m_statusField->setStringValue(L(vs ? "kSTR_IVSNotice" : "kSTR_NotGlyphCapable", ""));
    m_statusField->setHidden(false);
    m_statusIcon->setHidden(false);
    m_sendButton->setEnabled(vs);
  } else {
    hideNotice();
    m_sendButton->setEnabled(true);
  }
  m_favoriteButton->setEnabled(true);
}

// Both abilities are reset first, so a property that is missing or not a number means unsupported
// and nothing is carried over from the previous client.
void GlyphwellController::clientSessionDidChange(const ZvPlistValue &properties) {
  m_supportsUnicode = false;
  m_supportsGlyph = false;
  double n = 0;
  if (const ZvPlistValue *v = properties.get("SessionPropertySupportsUnicode"); v && v->numberValue(&n)) m_supportsUnicode = n != 0;
  if (const ZvPlistValue *v = properties.get("SessionPropertySupportsGlyph"); v && v->numberValue(&n)) m_supportsGlyph = n != 0;
  updateInformation();
}

// Accepts a string or a dictionary with the text under "string"; other types and empty text are
// ignored before the selection is cleared. The emoji panel is tried first, then the complex search
// for readings, and the code chart last. The first one that finds something ends the search.
void GlyphwellController::searchForKey(const ZvPlistValue &key) {
  if (!window()) return;
  std::string text;
  if (const std::string *s = key.stringValue()) text = *s;
  else if (key.dictionaryValue()) text = Str(key.get("string"));
  else return;
  if (text.empty()) return;
  clearSelectedCharacter();
  if (GWSearchController *emoji = searchControllerForIdentifier("EmojiSearch")) {
    // The emoji panel is asked without its tab being selected, so the loading that
    // searchTabViewWillSelect() would do has to happen here.
    if (!emoji->isLoaded()) emoji->loadPanel();
    if (emoji->searchForKey(key)) {
      updateSelectedCharacter();
      return;
    }
  }
  // A reading (kana only, more than one character) finds the kanji read so in the complex
  // search; a reading no kanji has, and every other key, goes to the code chart.
  std::u16string units = ZvPlistUTF16(text);
  // Every UTF-16 unit must be kana: かな has two and counts as a reading, while か alone and 漢字 do
  // not and go on to the code chart.
  bool reading = units.size() > 1 && std::all_of(units.begin(), units.end(), [](char16_t u) {
    return VoIsZenHira(u) || VoIsZenKata(u) || VoIsHanKata(u);
  });
  if (reading && searchControllerForIdentifier(kComplexSearchIdentifier) &&
      selectSearchControllerWithIdentifier(kComplexSearchIdentifier)) {
    GWSearchController *complex = selectedSearchController();
    if (complex && complex->searchString(units)) {
      m_searchField->setStringValue(text);
      updateSelectedCharacter();
      return;
    }
  }
  selectSearchControllerWithIdentifier("CodeSearch");
  GWSearchController *code = selectedSearchController();
  // The selection may have failed, which would leave another panel in front. That panel must not
  // receive a key meant for the chart.
  if (!code || code->identifier() != "CodeSearch") return;
  if (code->searchForKey(key)) updateSelectedCharacter();
  // The search field shows the text only when the chart's current source has a group predicate;
  // otherwise it is left as it is.
  auto *chart = dynamic_cast<GWCodeSearch *>(code);
  if (chart && chart->currentCodeSource() && chart->currentCodeSource()->groupPredicate()) m_searchField->setStringValue(text);
}

// ---- commands

bool GlyphwellController::respondsToCommand(const std::string &selector) const {
  return selector == "moveLeft:" || selector == "moveRight:" || selector == "moveUp:" || selector == "moveDown:" ||
         selector == "insertNewline:";
}

// The four move commands are passed on when a character grid has the focus and are dropped
// otherwise. The newline command is handled first, as it does not depend on the focus.
void GlyphwellController::performCommand(const std::string &selector) {
  if (selector == "insertNewline:") {
    insertNewline();
    return;
  }
  ZvWindow *w = window();
  if (!w) return;
  if (auto *grid = dynamic_cast<GWCharacterMatrixView *>(w->firstResponder())) grid->performKeyAction(selector);
}

// Goes through the button instead of calling send(), so a character that updateInformation() has
// marked as not sendable gives a beep.
void GlyphwellController::insertNewline() {
  if (m_sendButton && m_sendButton->isEnabled()) m_sendButton->performClick();
  else ZvApplication::shared().beep();
}

// An attached sheet is ended and closed before its parent window, so that it is not left without
// one. windowWillClose() does the same for a closing that does not come through close().
void GlyphwellController::close() {
  if (ZvWindow *w = isWindowLoaded() ? window() : nullptr)
    if (ZvWindow *sheet = ZvSheets::shared().attachedSheet(w)) {
      ZvSheets::shared().endSheet(sheet, 0);
      sheet->close();
    }
  VoInputPaletteController::close();
}

void GlyphwellController::windowWillClose() {
  if (ZvWindow *w = isWindowLoaded() ? window() : nullptr)
    if (ZvWindow *sheet = ZvSheets::shared().attachedSheet(w)) {
      ZvSheets::shared().endSheet(sheet, 0);
      sheet->close();
    }
}

// ---- actions

void GlyphwellController::send() {
  // The connection is tried first, so a failure beeps even when there is no character to send.
  auto session = GWRemoteInputSession::remoteInputSession();
  if (!session) {
    ZvApplication::shared().beep();
    return;
  }
  if (!m_currentCharacter) return;
  if (auto *w = dynamic_cast<VoInputPaletteWindow *>(window()); w && w->isKeyWindow()) w->resignKeyWindow();
  bool plain = false;
  // stringForSend() also reports through plain whether the text goes without its font; the flag
  // must travel with the text.
  VoAttributedString text = m_currentCharacter->stringForSend(&plain);
  session->inputText(text, plain);
  addRecent(m_currentCharacter);
}

// A search that finds something makes the result the selected character. An empty field without a
// result stays silent; other text without one beeps.
void GlyphwellController::searchString() {
  GWSearchController *panel = selectedSearchController();
  if (!panel) return;
  std::u16string text = ZvPlistUTF16(m_searchField->stringValue());
  if (panel->searchString(text)) updateSelectedCharacter();
  else if (!text.empty()) ZvApplication::shared().beep();
  // The focus moves to the results only if the palette has the keyboard.
  if (auto *w = dynamic_cast<VoInputPaletteWindow *>(window()); w && w->isKeyWindow())
    if (auto v = panel->resultMatrixView()) w->makeFirstResponder(v);
}

void GlyphwellController::addRemoveFavorite() {
  if (GWSearchController *panel = selectedSearchController()) panel->addRemoveFavorite();
}

void GlyphwellController::characterViewDidAcceptDrop() {
  // The dropped key is fetched from the view, which keeps the data of its last drop; the
  // notification's own argument is not used.
  const ZvPlistValue *key = m_characterView->lastDropUserInfo().get(kGWCharacterViewSearchKeyKey);
  if (key) searchForKey(*key);
}

// ---- favourites and recents

std::vector<GWCharacter> GlyphwellController::loadCharacters(const char *key) {
  std::vector<GWCharacter> out;
  ZvPlistValue v = GWUserDefaults::standard().objectForKey(key);
  const ZvPlistValue::Data *d = v.dataValue();
  ZvPlistValue list;
  if (!d || !ZvPlistParse(d->data(), d->size(), &list) || !list.arrayValue()) return out;
  for (const ZvPlistValue &item : *list.arrayValue()) {
    const ZvPlistValue::Data *bytes = item.dataValue();
    if (!bytes) continue;
    // Every element goes through the checked archive; a damaged one is left out.
    if (auto c = GWCharacter::characterWithArchivedData(bytes->data(), bytes->size())) out.push_back(*c);
  }
  return out;
}

// Writes the form that loadCharacters() reads: each character archived, the array serialized as a
// binary plist and stored as one data value. If serializing fails, the stored list is left
// untouched.
void GlyphwellController::storeCharacters(const char *key, const std::vector<GWCharacter> &list) {
  ZvPlistValue::Array items;
  for (const GWCharacter &c : list) {
    std::vector<uint8_t> a = c.archivedData();
    items.push_back(ZvPlistValue::data(ZvPlistValue::Data(a.begin(), a.end())));
  }
  std::vector<uint8_t> bytes;
  if (!ZvPlistSerialize(ZvPlistValue::array(std::move(items)), ZvPlistFormat::Binary, &bytes)) return;
  GWUserDefaults::standard().setObject(key, ZvPlistValue::data(std::move(bytes)));
}

// Announces a change to the favourites or recents. The notification itself carries no data, so the
// details are stored under its name before posting; observers fetch them with lastUserInfo(). A
// null character stores a null value, which is how the clear methods say that the whole list went.
// Just the latest details are kept for each name.
void GlyphwellController::post(const char *name, const GWCharacter *c, long index) {
  ZvPlistValue info;
  if (c) {
    info = ZvPlistValue::dictionary();
    std::vector<uint8_t> a = c->archivedData();
    info.set(kGWGlyphwellCharacterObject, ZvPlistValue::data(ZvPlistValue::Data(a.begin(), a.end())));
    info.set(kGWGlyphwellIndex, ZvPlistValue::integer(static_cast<int32_t>(index)));
  }
  m_lastUserInfo[name] = info;
  ZvNotificationCenter::defaultCenter().post(name, nullptr);
}

ZvPlistValue GlyphwellController::lastUserInfo(const std::string &name) const {
  auto it = m_lastUserInfo.find(name);
  return it == m_lastUserInfo.end() ? ZvPlistValue() : it->second;
}

const std::vector<GWCharacter> &GlyphwellController::favorites() {
  // The optional tells a list not yet loaded from an empty one, so an empty list is not read
  // again. The returned reference is to the live list, which later additions and removals change.
  if (!m_favorites) m_favorites = loadCharacters(kFavoritesKey);
  return *m_favorites;
}

// Favourites keep the order in which they were added, without duplicates. The posted index is the
// position of the new entry: the third favourite is announced with 2. False means nothing to add
// or already present.
bool GlyphwellController::addFavorite(const std::optional<GWCharacter> &c) {
  if (!c) return false;
  // Called for its effect: it fills m_favorites, which is dereferenced below.
  favorites();
  for (const auto &f : *m_favorites)
    if (f.isEqual(*c)) return false;
  m_favorites->push_back(*c);
  storeCharacters(kFavoritesKey, *m_favorites);
  post(kGWGlyphwellDidAddFavoriteNotification, &*c, static_cast<long>(m_favorites->size()) - 1);
  return true;
}

bool GlyphwellController::removeFavorite(const std::optional<GWCharacter> &c) {
  if (!c) return false;
  favorites();
  auto it = std::find_if(m_favorites->begin(), m_favorites->end(), [&](const GWCharacter &f) { return f.isEqual(*c); });
  if (it == m_favorites->end()) return false;
  long index = it - m_favorites->begin();
  // Copied with its index before the erase, because the iterator is no longer valid afterwards and
  // the notification needs both.
  GWCharacter gone = *it;
  m_favorites->erase(it);
  storeCharacters(kFavoritesKey, *m_favorites);
  post(kGWGlyphwellDidRemoveFavoriteNotification, &gone, index);
  return true;
}

bool GlyphwellController::clearFavorites() {
  if (favorites().empty()) return false;
  m_favorites->clear();
  // The key is removed rather than an empty list stored; both load as an empty list. An already
  // empty list returns false without a notification.
  GWUserDefaults::standard().removeObject(kFavoritesKey);
  post(kGWGlyphwellDidRemoveFavoriteNotification, nullptr, 0);
  return true;
}

const std::vector<GWCharacter> &GlyphwellController::recents() {
  if (!m_recents) m_recents = loadCharacters(kRecentsKey);
  return *m_recents;
}

// The setting belongs to the input method's own preferences domain, not to the palette's. It is
// read anew each time, so a change takes effect with the next character sent. A missing file or
// value means off.
bool GlyphwellController::privateMode() const {
  ZvPlistValue all;
  if (!ZvPlistReadFile(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain), &all)) return false;
  double n = 0;
  const ZvPlistValue *v = all.get("PrivateMode");
  return v && v->numberValue(&n) && n != 0;
}

// Puts the character at the front, moving it if it is already listed. The index posted is its old
// position, or -1 for a new one: with A, B, C, sending C gives C, A, B and index 2, while sending
// D gives D, A, B, C and -1. In private mode nothing is recorded.
bool GlyphwellController::addRecent(const std::optional<GWCharacter> &c) {
  if (privateMode()) return false;
  if (!c) return false;
  recents();
  long before = -1;
  auto it = std::find_if(m_recents->begin(), m_recents->end(), [&](const GWCharacter &r) { return r.isEqual(*c); });
  if (it != m_recents->end()) {
    before = it - m_recents->begin();
    m_recents->erase(it);
  }
  m_recents->insert(m_recents->begin(), *c);
  // The newest entries are at the front, so cutting the end drops the oldest.
  if (m_recents->size() > kGWGlyphwellMaxRecents) m_recents->resize(kGWGlyphwellMaxRecents);
  storeCharacters(kRecentsKey, *m_recents);
  post(kGWGlyphwellDidAddRecentNotification, &*c, before);
  return true;
}

// Works like removeFavorite(): the entry and its index are saved before the erase and posted once
// the shorter list is stored.
bool GlyphwellController::removeRecent(const std::optional<GWCharacter> &c) {
  if (!c) return false;
  recents();
  auto it = std::find_if(m_recents->begin(), m_recents->end(), [&](const GWCharacter &r) { return r.isEqual(*c); });
  if (it == m_recents->end()) return false;
  long index = it - m_recents->begin();
  GWCharacter gone = *it;
  m_recents->erase(it);
  storeCharacters(kRecentsKey, *m_recents);
  post(kGWGlyphwellDidRemoveRecentNotification, &gone, index);
  return true;
}

bool GlyphwellController::clearRecents() {
  if (recents().empty()) return false;
  m_recents->clear();
  GWUserDefaults::standard().removeObject(kRecentsKey);
  // A null character tells observers that the whole list was cleared, as opposed to a single
  // removal.
  post(kGWGlyphwellDidRemoveRecentNotification, nullptr, 0);
  return true;
}
