// The Qt side of a panel: its view is built in code from the panel's interface name, then
// mirrored into the view tree that hover descriptions use.
#ifndef SETTARA_SA_QT_PANEL_H
#define SETTARA_SA_QT_PANEL_H

#include "Settara/SAPanel.h"

#include <QtWidgets/QWidget>

#include <memory>

class SAQtPanel {
 public:
  virtual ~SAQtPanel() = default;
  // Builds the panel's widgets for an interface name; null when it has none by that name.
  virtual QWidget *loadView(const std::string &nibName) = 0;
  QWidget *qtView() const { return m_qtView; }
  void setQtView(QWidget *w) { m_qtView = w; }

 private:
  QWidget *m_qtView = nullptr;
};

// The view tree of a widget: identifiers from object names, kinds from widget types.
std::unique_ptr<SAViewNode> SAMirrorWidget(QWidget *widget);
// Installs the loader that builds Qt panels.
void SAInstallQtNibLoader();
// Registers the panel classes this program has.
void SARegisterPanelClasses();

#endif
