// The panel bases: loading through view builders, selection, font settings, refreshes.
#include "GWPanels.h"

#include "GWControls.h"
#include "GWFontManager.h"
#include "GlyphwellController.h"
#include "ZvBundle.h"
#include "ZvLog.h"

#include <exception>
#include <map>

namespace {
constexpr const char *kTag = "Glyphwell";

// The map is built on first use, so it works no matter when registration happens. It owns neither
// windows nor controllers; an entry must be unregistered before its controller goes away, or
// lookups would return a dangling pointer.
std::map<const ZvWindow *, GlyphwellController *> &Windows() {
  static std::map<const ZvWindow *, GlyphwellController *> windows;
  return windows;
}
}  // namespace

GlyphwellController *GWGlyphwellControllerForWindow(const ZvWindow *window) {
  // Uses find because operator[] would add a null entry for each unknown window.
  auto it = Windows().find(window);
  return it == Windows().end() ? nullptr : it->second;
}
GlyphwellController *GWGlyphwellControllerForView(const ZvView *view) {
  return view ? GWGlyphwellControllerForWindow(view->window()) : nullptr;
}
// Registering a window again replaces its controller.
void GWRegisterGlyphwellWindow(const ZvWindow *window, GlyphwellController *controller) { Windows()[window] = controller; }
void GWUnregisterGlyphwellWindow(const ZvWindow *window) { Windows().erase(window); }

GWPanelClasses &GWPanelClasses::shared() {
  static GWPanelClasses classes;
  return classes;
}

GWViewBuilders &GWViewBuilders::shared() {
  static GWViewBuilders builders;
  return builders;
}

// ---- base

GWPanelBase::~GWPanelBase() { ZvNotificationCenter::defaultCenter().removeObserver(this); }

// Loads the view at most once: a set m_view means success. The builder sets the view and outlets,
// and viewDidLoad runs only after that because it wires those outlets. Failures and exceptions are
// logged and return false, and a partly built view is dropped so that a later call can try again.
bool GWPanelBase::loadPanel() {
  if (m_view) return true;
  std::string nib = classNibFileName();
  if (nib.empty()) {
    ZvLog(ZvLogError, kTag, "Error !!! nib file name is unspecified !!! : %s", m_identifier.c_str());
    return false;
  }
  try {
    const GWViewBuilders::Builder *builder = GWViewBuilders::shared().builderNamed(nib);
    if (!builder) {
      ZvLog(ZvLogError, kTag, "Error !!! failed to read nib file !!! : %s", m_identifier.c_str());
      return false;
    }
    // Counts runs of the builder, including those that then fail.
    ++m_loads;
    // Here this is a GWPanelBase pointer when it becomes void, and the builders must cast it back
    // to that same type before narrowing it.
    if (!(*builder)(this)) {
      ZvLog(ZvLogError, kTag, "Error !!! failed to instantiate nib resources !!! : %s", m_identifier.c_str());
      m_view.reset();
      return false;
    }
    viewDidLoad();
    return true;
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "Error !!! failed to load panel because : %s", e.what());
    m_view.reset();
    return false;
  }
}

// Loads on first access. The result is still null if loading failed, and the next call tries
// again, so callers must check it.
const std::shared_ptr<ZvView> &GWPanelBase::view() {
  if (!m_view) loadPanel();
  return m_view;
}

// The height the builder gave the view becomes the panel's minimum, which the window layout relies
// on. It must be read before the view is resized to fit a pane.
void GWPanelBase::viewDidLoad() { m_minHeight = m_view ? m_view->frame().height() : 0; }

std::string GWPanelBase::localizedStringForKey(const std::string &key, const std::string &value, const std::string &table) const {
  std::shared_ptr<ZvBundle> b = GWPaletteBundle();
  // Without a bundle the text falls back to value, or to the key itself when value is empty.
  return b ? b->localizedStringForKey(key, value, table) : (value.empty() ? key : value);
}

// ---- search panels

std::shared_ptr<GWTableView> GWSearchController::buildListAndGrid(const std::string &listIdentifier,
                                                                 std::shared_ptr<ZvView> belowList) {
  // Width of the list column. With a gap of 4, the grid gets 440 - 168 - 4 = 268 of the initial
  // width; later width changes go to the grid while the list keeps its size.
  constexpr double kTable = 168;
  auto view = std::make_shared<GWLayoutView>(ZvRect(0, 0, 440, 240));
  auto table = std::make_shared<GWTableView>(ZvRect(0, 0, kTable, 240));
  table->setIdentifier(listIdentifier);
  auto scroll = std::make_shared<ZvScrollView>(ZvRect(kTable + 4, 0, 440 - kTable - 4, 240));
  auto grid = std::make_shared<GWCharacterMatrixView>(ZvRect(0, 0, 440 - kTable - 4, 0));
  scroll->setDocumentView(grid);
  view->addSubview(table);
  view->addSubview(scroll);
  if (belowList) view->addSubview(belowList);
  // The closure holds raw pointers, so it keeps none of these views alive itself. For a height of
  // 240 and a lower view of 20, extra is 28: the list gets 212 and the lower view sits from 216 to
  // 236, with 4 units free on both sides.
  view->setLayout([table = table.get(), scroll = scroll.get(), grid = grid.get(), below = belowList.get()](GWLayoutView &v) {
    double h = v.bounds().height(), w = std::max(0.0, v.bounds().width() - kTable - 4);
    double extra = below ? below->frame().height() + 8 : 0;
    table->setFrame(ZvRect(0, 0, kTable, std::max(0.0, h - extra)));
    if (below) below->setFrame(ZvRect(4, h - extra + 4, kTable - 8, below->frame().height()));
    scroll->setFrame(ZvRect(kTable + 4, 0, w, h));
    grid->setFrame(ZvRect(grid->frame().origin, ZvSize{w, 0}));
  });
  setView(view);
  setResultMatrixView(grid);
  return table;
}

// The grid is shared and may outlive the panel, so the data source, delegate and double-click
// action, all of which lead back to this object, are cleared here.
GWSearchController::~GWSearchController() {
  if (m_resultMatrixView) {
    m_resultMatrixView->setDataSource(nullptr);
    m_resultMatrixView->setDelegate(nullptr);
    m_resultMatrixView->setDoubleAction(nullptr);
  }
}

// The controller is found through the window that holds the grid, so it is null until the grid is
// in a registered window. Callers therefore check it each time.
GlyphwellController *GWSearchController::glyphwellController() const {
  return GWGlyphwellControllerForView(m_resultMatrixView.get());
}

void GWSearchController::resignKeyWindow() {
  if (!m_view) return;
  if (auto *w = dynamic_cast<VoInputPaletteWindow *>(m_view->window()); w && w->isKeyWindow()) w->resignKeyWindow();
}

// Connects the grid, lets the base record the minimum height, then listens to the shared font
// manager only. The closures capture this; the base destructor removes the observers.
void GWSearchController::viewDidLoad() {
  if (m_resultMatrixView) {
    m_resultMatrixView->setDelegate(this);
    m_resultMatrixView->setDataSource(this);
    GWSearchController *self = this;
    m_resultMatrixView->setDoubleAction([self](GWCharacterMatrixView *) {
      if (GlyphwellController *c = self->glyphwellController()) c->send();
    });
  }
  GWPanelBase::viewDidLoad();
  auto &center = ZvNotificationCenter::defaultCenter();
  GWFontManager *fm = &GWFontManager::sharedFontManager();
  center.addObserver(this, kGWFontManagerDefaultFontDidChangeNotification, fm,
                     [this](const ZvNotification &) { fontManagerDefaultFontDidChange(); });
  center.addObserver(this, kGWFontManagerUsesFontFallbackDidChangeNotification, fm,
                     [this](const ZvNotification &) { fontManagerUsesFontFallbackDidChange(); });
}

// Passes the controller's current character to addFavorite and beeps if that returns false.
void GWSearchController::addRemoveFavorite() {
  GlyphwellController *c = glyphwellController();
  if (!c) return;
  if (!c->addFavorite(c->currentCharacter())) ZvApplication::shared().beep();
}

std::optional<GWCharacter> GWSearchController::selectedCharacter() const {
  return m_resultMatrixView ? m_resultMatrixView->selectedCharacter() : std::nullopt;
}

// The flag chooses how the controller hears of the selection: a change made in the grid goes to
// setSelectedCharacter, while a refresh after new results, a font change or a panel switch goes to
// setCurrentCharacter.
void GWSearchController::selectedCharacterDidChange(bool byUser) {
  GlyphwellController *c = glyphwellController();
  if (!c) return;
  if (byUser) c->setSelectedCharacter(selectedCharacter());
  else c->setCurrentCharacter(selectedCharacter());
}

// Brings the grid up to date with the font settings before the panel is selected.
void GWSearchController::willSelect() {
  if (!m_resultMatrixView) return;
  m_resultMatrixView->setFont(GWFontManager::defaultFont());
  m_resultMatrixView->setUsesFontFallback(GWFontManager::sharedFontManager().usesFontFallback());
}

void GWSearchController::didSelect() {
  m_isSelected = true;
  selectedCharacterDidChange(false);
}

void GWSearchController::defaultFontDidChange() {
  if (m_resultMatrixView) m_resultMatrixView->setFont(GWFontManager::defaultFont());
  selectedCharacterDidChange(false);
}

void GWSearchController::usesFontFallbackDidChange() {
  if (m_resultMatrixView) m_resultMatrixView->setUsesFontFallback(GWFontManager::sharedFontManager().usesFontFallback());
}

// Compares the sender so that a notification from another panel's grid is not taken for a
// selection here.
void GWSearchController::characterMatrixViewSelectionDidChange(const ZvNotification &n) {
  if (m_resultMatrixView && n.object == m_resultMatrixView.get()) selectedCharacterDidChange(true);
}

// ---- information panels

GWInfoController::~GWInfoController() = default;

// Unlike the search panels, these observers pass no sender, so notifications are accepted from
// whichever object posts them.
void GWInfoController::viewDidLoad() {
  GWPanelBase::viewDidLoad();
  auto &center = ZvNotificationCenter::defaultCenter();
  center.addObserver(this, kGWFontManagerDefaultFontDidChangeNotification, nullptr,
                     [this](const ZvNotification &) { defaultFontDidChange(); });
  center.addObserver(this, kGWFontManagerUsesFontFallbackDidChangeNotification, nullptr,
                     [this](const ZvNotification &) { usesFontFallbackDidChange(); });
  center.addObserver(this, kGWGlyphwellSelectedCharacterDidChangeNotification, nullptr,
                     [this](const ZvNotification &) { selectedCharacterDidChange(); });
}

void GWInfoController::didSelect() {
  m_isSelected = true;
  // Catches up on a character change that arrived while the panel was not selected.
  if (m_needsUpdate && !m_suppressUpdateInformation) updateInformation();
}

void GWInfoController::defaultFontDidChange() {
  if (!m_suppressUpdateInformation && m_isSelected) updateInformation();
}

void GWInfoController::usesFontFallbackDidChange() {
  if (!m_suppressUpdateInformation && m_isSelected) updateInformation();
}

// Only the selected panel does the work at once. Others set m_needsUpdate and leave the refresh to
// didSelect, so several changes in a row cost a hidden panel nothing.
void GWInfoController::selectedCharacterDidChange() {
  if (m_suppressUpdateInformation) return;
  if (m_isSelected) updateInformation();
  else m_needsUpdate = true;
}
