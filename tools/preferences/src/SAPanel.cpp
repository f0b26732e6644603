/*
 * Runs a preferences window made of panels, from the panel list to the help text under the mouse.
 * SAWindowController::loadPanels() creates a controller for each usable entry through a registry
 * of factories and has it load its view through the shared nib loader. Selecting a row, naming a
 * pane or giving an index all lead to setCurrentPanel(), which takes the old panel down and brings
 * up the new one in a fixed order. A shown panel fills its view tree with tracking areas, and
 * mouse events on these send text back to the window controller.
 */
#include "Settara/SAPanel.h"

#include "Settara/SAStrings.h"
#include "ZvLog.h"

#include <algorithm>
#include <exception>

// The result points into the dictionary and must not outlive it. It is null when the key is
// missing or its value is not a string.
const std::string *SAStringIn(const ZvPlistValue &dictionary, const std::string &key) {
  const ZvPlistValue *v = dictionary.get(key);
  return v ? v->stringValue() : nullptr;
}

namespace {

// A one-line description of a property-list value, for log lines.
std::string describe(const ZvPlistValue &v) {
  if (const std::string *s = v.stringValue()) return *s;
  if (const ZvPlistValue::Dictionary *d = v.dictionaryValue()) {
    std::string out = "{";
    for (const auto &[k, value] : *d) out += k + " = " + describe(value) + "; ";
    // Drops the space after the last semicolon, so a dictionary prints as "{a = 1; b = 2;}" and an
    // empty one as "{}".
    if (out.size() > 1) out.pop_back();
    return out + "}";
  }
  if (const ZvPlistValue::Array *a = v.arrayValue()) {
    std::string out = "(";
    for (size_t i = 0; i < a->size(); ++i) out += (i ? ", " : "") + describe((*a)[i]);
    return out + ")";
  }
  double d = 0;
  if (v.type() == ZvPlistValue::Type::Boolean) return v.numberValue(&d) && d != 0 ? "1" : "0";
  int64_t i = 0;
  if (v.type() == ZvPlistValue::Type::Integer && v.integerValue(&i)) return std::to_string(i);
  if (v.numberValue(&d)) return std::to_string(d);
  return "<value>";
}

// A missing or non-numeric entry counts as false.
bool boolIn(const ZvPlistValue &dictionary, const std::string &key) {
  const ZvPlistValue *v = dictionary.get(key);
  double d = 0;
  return v && v->numberValue(&d) && d != 0;
}

std::map<std::string, SAWindowController::Factory> &panelClasses() {
  // Created on first use and never freed, so panel classes can be registered or removed during
  // static start-up and shutdown, whatever the order of the source files.
  static auto *m = new std::map<std::string, SAWindowController::Factory>();
  return *m;
}

SAPanelController::NibLoader &nibLoader() {
  static auto *l = new SAPanelController::NibLoader();
  return *l;
}

}  // namespace

// ---- views ----

SAViewNode *SAViewNode::addSubview(std::unique_ptr<SAViewNode> v) {
  v->superview = this;
  subviews.push_back(std::move(v));
  return subviews.back().get();
}

// Looks only at the views above this one; the caller tests the view's own flag.
bool SAViewNode::hasHiddenAncestor() const {
  for (const SAViewNode *v = superview; v; v = v->superview)
    if (v->hidden) return true;
  return false;
}

// A view counts as its own descendant.
bool SAViewNode::isDescendantOf(const SAViewNode *v) const {
  for (const SAViewNode *p = this; p; p = p->superview)
    if (p == v) return true;
  return false;
}

// Looks up the texts for view under "<identifier>.title" and "<identifier>.description" in the
// table. A button falls back to its own title, and a missing description to the tool tip up to its
// first blank line. Views that are hidden or have no identifier are skipped.
void SAViewNode::addDescriptionForView(SAViewNode *view, const void *owner, const std::string &table) {
  if (!view || view->hidden || view->hasHiddenAncestor() || view->identifier.empty()) return;
  std::string titleKey = view->identifier + ".title";
  std::string descriptionKey = view->identifier + ".description";
  std::optional<std::string> title = SAOptionalString(titleKey, table);
  if (!title && view->kind == Kind::Button) title = view->title;
  std::optional<std::string> description = SAOptionalString(descriptionKey, table);
  if (!description && !view->toolTip.empty()) description = view->toolTip.substr(0, view->toolTip.find("\n\n"));
  addDescriptionForView(view, owner ? owner : this, title, description);
}

void SAViewNode::addDescriptionForView(SAViewNode *view, const void *owner, const std::optional<std::string> &title,
                                       const std::optional<std::string> &description) {
  if (!view || (!title && !description)) return;
  auto area = std::make_unique<SATrackingArea>();
  // An area on the view itself uses its bounds; one for a deeper view needs that view's frame in
  // this view's coordinates.
  if (view == this) {
    area->rect = bounds();
    area->owner = owner ? owner : view;
  } else {
    if (!view->isDescendantOf(this)) return;
    area->rect = view->frame;
    // Adds the origin of each view in between, leaving out this one. A control at (5, 6) in a box
    // at (10, 20) gets an area at (15, 26).
    for (const SAViewNode *p = view->superview; p && p != this; p = p->superview) {
      area->rect.x += p->frame.x;
      area->rect.y += p->frame.y;
    }
    area->owner = owner ? owner : this;
  }
  area->title = title.value_or("");
  area->description = description.value_or("");
  area->view = view;
  trackingAreas.push_back(std::move(area));
}

// ---- panel controller ----

SAPanelController::SAPanelController(const ZvPlistValue &info) : m_info(info) {}
SAPanelController::~SAPanelController() = default;

void SAPanelController::setNibLoader(NibLoader loader) { nibLoader() = std::move(loader); }

bool SAPanelController::loadNibNamed(const std::string &name) {
  if (m_view) return true;
  // The loader has to do both: return true and hand over a view through setView(). awakeFromNib()
  // can then take the minimum size from that view's frame.
  if (!nibLoader() || !nibLoader()(this, name) || !m_view) return false;
  awakeFromNib();
  return true;
}

void SAPanelController::setView(std::unique_ptr<SAViewNode> view) {
  // Tracking areas belong to the view tree, so the pointer is cleared before the old tree is
  // destroyed.
  m_lastTrackingArea = nullptr;
  m_view = std::move(view);
}

void SAPanelController::awakeFromNib() {
  if (m_view) m_minSize = {m_view->frame.width, m_view->frame.height};
}

std::string SAPanelController::identifier() const {
  const std::string *s = SAStringIn(m_info, "Identifier");
  return s ? *s : std::string();
}
std::string SAPanelController::label() const {
  const std::string *s = SAStringIn(m_info, "Label");
  return s ? *s : std::string();
}
std::string SAPanelController::helpAnchor() const {
  const std::string *s = SAStringIn(m_info, "HelpAnchor");
  return s ? *s : std::string();
}
std::string SAPanelController::description() const {
  const std::string *s = SAStringIn(m_info, "Description");
  return s ? *s : std::string();
}

// Reloads the controls before the panel is shown, so it comes up with current values.
void SAPanelController::willSelect() { setupItems(); }

void SAPanelController::didSelect() {
  setupDescriptions();
  setDescription(description(), label());
}

void SAPanelController::willUnselect() {
  removeAllDescriptions();
  if (m_windowController && m_windowController->onTrackingAreasChanged) m_windowController->onTrackingAreasChanged(this);
}

std::string SAPanelController::localizedStringForKey(const std::string &key) const {
  return SALocalizedString(key, "", identifier());
}

std::string SAPanelController::localizedStringForKey(const std::string &key, const std::string &value) const {
  return SALocalizedString(key, value, identifier());
}

// The panel's own table is not used here, unlike in the two overloads above. Without a fallback
// value the result can be empty, which lets the caller tell a missing string from a blank one.
std::optional<std::string> SAPanelController::localizedStringForKey(const std::string &key,
                                                                    const std::optional<std::string> &value,
                                                                    const std::string &table) const {
  if (!value) return SAOptionalString(key, table);
  return SALocalizedString(key, *value, table);
}

void SAPanelController::setupDescriptions() {
  // Clearing first keeps a repeated call from adding every area twice.
  removeAllDescriptions();
  if (m_view) addDescriptionsForSubviews(m_view.get());
  if (m_windowController && m_windowController->onTrackingAreasChanged) m_windowController->onTrackingAreasChanged(this);
}

// Puts an area on each direct parent and walks down through containers. Controls get an area but
// are not entered, and a tab view is entered through its item views.
void SAPanelController::addDescriptionsForSubviews(SAViewNode *view) {
  if (!view) return;
  for (auto &owned : view->subviews) {
    SAViewNode *sub = owned.get();
    if (sub->kind == SAViewNode::Kind::TabView) {
      for (SAViewNode *item : sub->tabItemViews) addDescriptionsForSubviews(item);
    } else if (!sub->isControl()) {
      addDescriptionsForSubviews(sub);
    }
    view->addDescriptionForView(sub, this, identifier());
  }
}

// Null stands for the panel's whole view. The walk follows the same path as
// addDescriptionsForSubviews().
void SAPanelController::removeAllDescriptionsForView(SAViewNode *view) {
  if (!view) view = m_view.get();
  if (!view) return;
  // Without this, m_lastTrackingArea would be left pointing at an area that is about to be freed.
  for (const auto &area : view->trackingAreas)
    if (area.get() == m_lastTrackingArea) m_lastTrackingArea = nullptr;
  view->removeTrackingAreas();
  for (auto &sub : view->subviews) {
    if (sub->kind == SAViewNode::Kind::TabView) {
      for (SAViewNode *item : sub->tabItemViews) removeAllDescriptionsForView(item);
    } else if (!sub->isControl()) {
      removeAllDescriptionsForView(sub.get());
    }
  }
}

// Unlike addDescriptionsForSubviews(), this puts the area on the view itself, covering its bounds.
void SAPanelController::addDescriptionForView(SAViewNode *view, bool applySubviews) {
  if (!view) return;
  if (applySubviews)
    for (auto &sub : view->subviews) addDescriptionForView(sub.get(), true);
  view->addDescriptionForView(view, this, identifier());
}

void SAPanelController::tabViewDidSelectItem(SAViewNode *itemView) {
  if (!itemView) return;
  removeAllDescriptionsForView(itemView);
  addDescriptionForView(itemView, true);
}

void SAPanelController::mouseEntered(const SATrackingArea *area) {
  if (!area || !area->hasUserInfo) return;
  setDescription(area->description, area->title);
  // Kept so that mouseExited() can tell which area the shown text belongs to.
  m_lastTrackingArea = area;
}

void SAPanelController::mouseExited(const SATrackingArea *area) {
  // When the mouse moves between areas, the new one may report its entry before the old one
  // reports its exit. Such a late exit is ignored, or it would replace the new text with the
  // panel's general description.
  if (!area || area != m_lastTrackingArea) return;
  m_lastTrackingArea = nullptr;
  setDescription(description(), label());
}

void SAPanelController::setDescription(const std::string &description, const std::string &title) {
  if (m_windowController) m_windowController->setDescription(description, title);
}

// ---- window controller ----

void SAWindowController::registerPanelClass(const std::string &name, Factory factory) {
  panelClasses()[name] = std::move(factory);
}
void SAWindowController::unregisterPanelClass(const std::string &name) { panelClasses().erase(name); }

SAWindowController::SAWindowController(ZvPlistValue infos, LogFunction log)
    : m_infos(std::move(infos)), m_log(std::move(log)) {}

ZvPlistValue SAWindowController::readPanelInfo() {
  ZvPlistValue v;
  if (!ZvPlistReadFile(SAResourcesPath() + "/PanelInfo.plist", &v) || !v.dictionaryValue()) return {};
  return v;
}

void SAWindowController::log(const std::string &line) const {
  if (m_log)
    m_log(line);
  else
    ZvLog(ZvLogWarning, "Settara", "%s", line.c_str());
}

// Bad entries are logged and skipped, so one broken panel does not stop the rest. As group rows
// and failed entries make no panel, indices in m_panels differ from row numbers: with rows group,
// A, B, panel A is row 1 but index 0.
void SAWindowController::loadPanels() {
  double minWidth = 0;
  const ZvPlistValue *list = m_infos.get("Panels");
  const ZvPlistValue::Array *entries = list ? list->arrayValue() : nullptr;
  for (size_t i = 0; entries && i < entries->size(); ++i) {
    const ZvPlistValue &entry = (*entries)[i];
    const std::string *cls = SAStringIn(entry, "Class");
    const std::string *label = SAStringIn(entry, "Label");
    const std::string *identifier = SAStringIn(entry, "Identifier");
    const std::string *nib = SAStringIn(entry, "NibFile");
    if (!cls || !label || !identifier || !nib) {
      // A labelled group row is expected to lack the other keys, so it is skipped without a log
      // line.
      if (!(label && boolIn(entry, "isGroup"))) log("invalid panel info : " + describe(entry));
      continue;
    }
    auto found = panelClasses().find(*cls);
    if (found == panelClasses().end()) {
      log(*identifier + " : not found controller class (" + *cls + ")");
      continue;
    }
    std::unique_ptr<SAPanelController> panel = found->second(entry);
    if (!panel) {
      log(*identifier + " : could not create controller (" + *cls + ")");
      continue;
    }
    // Set before the nib loads, so that code run during loading can already reach the window
    // controller.
    panel->setWindowController(this);
    if (!panel->loadNibNamed(*nib)) {
      log(*identifier + " : could not load nib file (" + *nib + ")");
      continue;
    }
    minWidth = std::max(minWidth, panel->view()->frame.width);
    m_panels.push_back(std::move(panel));
  }
  m_minPanelSize = {minWidth, 250};
  // A row chosen before the panels existed could not be shown then, so its selection is repeated
  // now.
  if (m_selectedRow) selectionDidChange(*m_selectedRow);
}

SAPanelController *SAWindowController::panelAtIndex(size_t i) const {
  return i < m_panels.size() ? m_panels[i].get() : nullptr;
}

SAPanelController *SAWindowController::panelWithIdentifier(const std::string &identifier) const {
  for (const auto &p : m_panels)
    if (p->identifier() == identifier) return p.get();
  return nullptr;
}

// Order matters: the old panel drops its tracking areas, the new one loads its values, and only
// after onPanelShown does didSelect() set up descriptions. Null or the current panel is a no-op,
// which also stops a loop when the handler selects the same panel again.
void SAWindowController::setCurrentPanel(SAPanelController *panel) {
  if (!panel || panel == m_currentPanel) return;
  if (m_currentPanel) {
    m_currentPanel->willUnselect();
    m_currentPanel->didUnselect();
  }
  panel->willSelect();
  m_currentPanel = panel;
  if (onPanelShown) onPanelShown(panel);
  // Brings the list selection in line when the panel was reached by name or index. The identifier
  // is the link between rows and panels.
  for (size_t row = 0; row < numberOfRows(); ++row) {
    const std::string *id = SAStringIn(*entryAtRow(row), "Identifier");
    if (id && *id == panel->identifier()) {
      m_selectedRow = row;
      break;
    }
  }
  panel->didSelect();
}

void SAWindowController::setCurrentPanelAtIndex(size_t i) { setCurrentPanel(panelAtIndex(i)); }

void SAWindowController::displayPanelWithIdentifier(const std::string &identifier) {
  try {
    if (SAPanelController *p = panelWithIdentifier(identifier)) setCurrentPanel(p);
  } catch (const std::exception &e) {
    log(std::string("displayPanelWithIdentifier : ") + e.what());
  }
}

void SAWindowController::windowDidBecomeMain() {
  // Preferences may have changed while another window was in front, so the controls are read
  // again.
  if (m_currentPanel) m_currentPanel->setupItems();
}

size_t SAWindowController::numberOfRows() const {
  const ZvPlistValue *list = m_infos.get("Panels");
  return list && list->arrayValue() ? list->arrayValue()->size() : 0;
}

const ZvPlistValue *SAWindowController::entryAtRow(size_t row) const {
  const ZvPlistValue *list = m_infos.get("Panels");
  return list && list->arrayValue() && row < list->arrayValue()->size() ? &(*list->arrayValue())[row] : nullptr;
}

bool SAWindowController::isGroupRow(size_t row) const {
  const ZvPlistValue *e = entryAtRow(row);
  return e && boolIn(*e, "isGroup");
}

void SAWindowController::selectionDidChange(size_t row) {
  const ZvPlistValue *e = entryAtRow(row);
  if (!e || isGroupRow(row)) return;
  // Remembered even if no panel is found for the row; loadPanels() uses it later.
  m_selectedRow = row;
  const std::string *id = SAStringIn(*e, "Identifier");
  if (id) displayPanelWithIdentifier(*id);
}

// Leaves room for the widest panel, but never goes below 120. With a width of 800, a thickness of
// 1 and a panel width of 500 the divider stops at 299. In a narrow window the lower limit wins, as
// it is applied last.
double SAWindowController::constrainSourceListDivider(double proposed, double splitWidth, double thickness) const {
  double p = std::min(proposed, splitWidth - thickness - m_minPanelSize.width);
  return std::max(p, 120.0);
}

// Keeps 150 for the description below and the minimum panel height above. At a height of 600 and a
// thickness of 1 the divider stops at 449; at 300 the panel's 250 wins over 149.
double SAWindowController::constrainDescriptionDivider(double proposed, double splitHeight, double thickness) const {
  double p = std::min(proposed, splitHeight - thickness - 150.0);
  return std::max(p, m_minPanelSize.height);
}

void SAWindowController::setDescription(const std::string &description, const std::string &title) {
  // Both texts are stored before the callback runs, so it can read the new ones.
  m_descriptionTitle = title;
  m_descriptionText = description;
  if (onDescriptionChanged) onDescriptionChanged();
}

std::string SAWindowController::helpAnchor() const {
  std::string anchor = m_currentPanel ? m_currentPanel->helpAnchor() : std::string();
  return anchor.empty() ? "settara" : anchor;
}

std::string SAWindowController::helpBookName() const {
  return SALocalizedString("jp.pellavorni.inputmethod.Zorivane2.help", "");
}

std::string SAWindowController::helpPagePath() const {
  std::string anchor = helpAnchor();
  // The anchor becomes a single file name inside the help folder, so one with a slash or a bare
  // dot name is replaced by the general page.
  if (anchor.find('/') != std::string::npos || anchor == "." || anchor == "..") anchor = "settara";
  return SAResourcesPath() + "/help/" + anchor + ".html";
}

// Help is optional: an empty opener does nothing, and an exception from it goes no further.
void SAWindowController::showHelp(const HelpOpener &opener) const {
  try {
    if (opener) opener(helpPagePath());
  } catch (...) {
  }
}

// Matches the label or the identifier; a panel that matches on both is listed once.
std::vector<size_t> SAWindowController::indicesOfPanesNamed(const std::string &name) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < m_panels.size(); ++i)
    if (m_panels[i]->label() == name || m_panels[i]->identifier() == name) out.push_back(i);
  return out;
}

std::vector<size_t> SAWindowController::indicesOfPanesWithUniqueID(const std::string &uid) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < m_panels.size(); ++i)
    if (m_panels[i]->identifier() == uid) out.push_back(i);
  return out;
}

bool SAWindowController::revealPane(const std::string &name) {
  try {
    std::vector<size_t> found = indicesOfPanesNamed(name);
    // The name has to be unambiguous: two panels with the same label give false and leave the
    // current panel in place.
    if (found.size() != 1) return false;
    setCurrentPanel(m_panels[found[0]].get());
    return true;
  } catch (const std::exception &e) {
    log(std::string("[SAScriptCommand performDefaultImplementation]:") + e.what());
    return false;
  }
}
