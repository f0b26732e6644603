// The preferences window without a screen: panel controllers, the view tree that hover
// descriptions are attached to, and the window controller that loads the panels from
// "PanelInfo", selects them, clamps the split views and reveals panes by name.
//
// The window layer (Qt) mirrors its widgets into SAViewNode trees and forwards mouse
// entries and exits of tracking areas. Main thread only.
#ifndef SETTARA_SA_PANEL_H
#define SETTARA_SA_PANEL_H

#include "Votra/VoPreferences.h"
#include "ZvPlist.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SASize {
  double width = 0, height = 0;
  friend bool operator==(const SASize &, const SASize &) = default;
};
struct SARect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const SARect &, const SARect &) = default;
};

struct SAViewNode;

struct SATrackingArea {
  SARect rect;
  const void *owner = nullptr;
  bool hasUserInfo = true;
  std::string title, description;  // "Title", "Description"
  SAViewNode *view = nullptr;        // the control it describes
};

// One view of a panel: what hover descriptions need of it.
struct SAViewNode {
  enum class Kind { View, Control, Button, PopUpButton, TabView };
  Kind kind = Kind::View;
  std::string identifier;  // the user-interface identifier
  std::string title;       // a button's title
  std::string toolTip;
  bool hidden = false;
  SARect frame;  // in the superview's coordinates
  SAViewNode *superview = nullptr;
  std::vector<std::unique_ptr<SAViewNode>> subviews;
  std::vector<SAViewNode *> tabItemViews;  // a tab view's item views (among its subviews)
  std::vector<std::unique_ptr<SATrackingArea>> trackingAreas;
  void *backing = nullptr;  // the window layer's object

  SAViewNode *addSubview(std::unique_ptr<SAViewNode> v);
  bool isControl() const { return kind != Kind::View && kind != Kind::TabView; }
  bool hasHiddenAncestor() const;
  bool isDescendantOf(const SAViewNode *v) const;
  SARect bounds() const { return {0, 0, frame.width, frame.height}; }

  // The hover-description category.
  void addDescriptionForView(SAViewNode *view, const void *owner, const std::string &table);
  void addDescriptionForView(SAViewNode *view, const void *owner, const std::optional<std::string> &title,
                             const std::optional<std::string> &description);
  void removeTrackingAreas() { trackingAreas.clear(); }
};

class SAWindowController;

class SAPanelController {
 public:
  explicit SAPanelController(const ZvPlistValue &info);
  virtual ~SAPanelController();

  // Builds the view through the installed loader (the window layer, or a test's).
  using NibLoader = std::function<bool(SAPanelController *, const std::string &nibName)>;
  static void setNibLoader(NibLoader loader);
  bool loadNibNamed(const std::string &name);
  void setView(std::unique_ptr<SAViewNode> view);  // the loader's result; sets minSize
  void awakeFromNib();

  SAViewNode *view() const { return m_view.get(); }
  const ZvPlistValue &info() const { return m_info; }
  std::string identifier() const;
  std::string label() const;
  std::string helpAnchor() const;
  std::string description() const;
  SASize minSize() const { return m_minSize; }
  SAWindowController *windowController() const { return m_windowController; }
  void setWindowController(SAWindowController *w) { m_windowController = w; }

  // Selection protocol.
  virtual void willSelect();
  virtual void setupItems() {}
  virtual void didSelect();
  virtual void willUnselect();
  virtual void didUnselect() {}
  virtual void preferencesDidImport() {}

  VoPreferences &prefs() const { return *VoPreferences::sharedPreferences(); }

  std::string localizedStringForKey(const std::string &key) const;
  std::string localizedStringForKey(const std::string &key, const std::string &value) const;
  // Null when no default is given and the key has no translation.
  std::optional<std::string> localizedStringForKey(const std::string &key, const std::optional<std::string> &value,
                                                   const std::string &table) const;

  // Hover descriptions.
  void setupDescriptions();
  void addDescriptionsForSubviews(SAViewNode *view);
  void removeAllDescriptions() { removeAllDescriptionsForView(nullptr); }
  void removeAllDescriptionsForView(SAViewNode *view);
  void addDescriptionForView(SAViewNode *view, bool applySubviews);
  void tabViewDidSelectItem(SAViewNode *itemView);
  void mouseEntered(const SATrackingArea *area);
  void mouseExited(const SATrackingArea *area);
  void setDescription(const std::string &description, const std::string &title);
  const SATrackingArea *lastTrackingArea() const { return m_lastTrackingArea; }

 private:
  ZvPlistValue m_info;
  std::unique_ptr<SAViewNode> m_view;
  SASize m_minSize;
  const SATrackingArea *m_lastTrackingArea = nullptr;
  SAWindowController *m_windowController = nullptr;
};

class SAWindowController {
 public:
  using Factory = std::function<std::unique_ptr<SAPanelController>(const ZvPlistValue &entry)>;
  using LogFunction = std::function<void(const std::string &line)>;

  // The panel classes known by name.
  static void registerPanelClass(const std::string &name, Factory factory);
  static void unregisterPanelClass(const std::string &name);

  // infos: the "PanelInfo" dictionary (a null or non-dictionary value: no panels).
  explicit SAWindowController(ZvPlistValue infos, LogFunction log = LogFunction());
  // Reads "PanelInfo.plist" of the resources.
  static ZvPlistValue readPanelInfo();

  void loadPanels();
  const std::vector<std::unique_ptr<SAPanelController>> &panels() const { return m_panels; }
  SAPanelController *panelAtIndex(size_t i) const;
  SAPanelController *panelWithIdentifier(const std::string &identifier) const;
  SASize minPanelSize() const { return m_minPanelSize; }

  SAPanelController *currentPanel() const { return m_currentPanel; }
  void setCurrentPanel(SAPanelController *panel);
  void setCurrentPanelAtIndex(size_t i);
  void displayPanelWithIdentifier(const std::string &identifier);
  void windowDidBecomeMain();

  // Source list.
  size_t numberOfRows() const;
  const ZvPlistValue *entryAtRow(size_t row) const;
  bool isGroupRow(size_t row) const;
  std::optional<size_t> selectedRow() const { return m_selectedRow; }
  void selectionDidChange(size_t row);  // a click: group rows are not selectable

  // Split views: the first divider's position, clamped.
  double constrainSourceListDivider(double proposed, double splitWidth, double thickness) const;
  double constrainDescriptionDivider(double proposed, double splitHeight, double thickness) const;

  // Description pane: title (bold) and description, joined by a line break.
  void setDescription(const std::string &description, const std::string &title);
  const std::string &descriptionTitle() const { return m_descriptionTitle; }
  const std::string &descriptionText() const { return m_descriptionText; }

  // Help: the anchor of the current panel, "settara" without one, in the help book.
  std::string helpAnchor() const;
  std::string helpBookName() const;
  std::string helpPagePath() const;  // <resources>/help/<anchor>.html
  using HelpOpener = std::function<bool(const std::string &path)>;
  void showHelp(const HelpOpener &opener) const;

  // Scripting: the panes a name or unique ID names; reveal selects a single match.
  std::vector<size_t> indicesOfPanesNamed(const std::string &name) const;
  std::vector<size_t> indicesOfPanesWithUniqueID(const std::string &uid) const;
  bool revealPane(const std::string &nameOrIdentifier);

  // Called when the current panel changes (the window layer shows its view) and when
  // the description pane changes.
  std::function<void(SAPanelController *)> onPanelShown;
  std::function<void()> onDescriptionChanged;
  // A panel's tracking areas were rebuilt or removed.
  std::function<void(SAPanelController *)> onTrackingAreasChanged;

 private:
  void log(const std::string &line) const;
  ZvPlistValue m_infos;
  LogFunction m_log;
  std::vector<std::unique_ptr<SAPanelController>> m_panels;
  SAPanelController *m_currentPanel = nullptr;
  SASize m_minPanelSize;
  std::optional<size_t> m_selectedRow;
  std::string m_descriptionTitle, m_descriptionText;
};

// A string value of a dictionary, or null.
const std::string *SAStringIn(const ZvPlistValue &dictionary, const std::string &key);

#endif
