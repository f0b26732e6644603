// The preferences window on Qt: source list, panel area and description pane around the
// screen-free window controller; the template sheets; help.
#ifndef SETTARA_SA_QT_WINDOW_H
#define SETTARA_SA_QT_WINDOW_H

#include "SAQtPanel.h"
#include "Settara/SATemplates.h"
#include "ZvQtControls.h"
#include "ZvQtPanels.h"

#include <QtCore/QPointer>
#include <QtWidgets/QTextEdit>

#include <memory>

class SAQtWindow {
 public:
  // infos: the "PanelInfo" dictionary.
  explicit SAQtWindow(ZvPlistValue infos, SAWindowController::LogFunction log = SAWindowController::LogFunction());
  ~SAQtWindow();

  // Loads the panels, sizes and shows the window.
  void applicationWillFinishLaunching(bool show = true);

  SAWindowController &controller() { return *m_controller; }
  ZvQtWindowHost *window() const { return m_window; }
  ZvQtOutlineView *categoryList() const { return m_categoryList; }
  ZvQtSplitView *splitView() const { return m_splitView; }
  ZvQtSplitView *splitView2() const { return m_splitView2; }
  QTextEdit *descriptionTextView() const { return m_descriptionTextView; }

  // Template actions.
  void exportTemplate();
  void importTemplate();
  void deleteTemplate();
  // Help: opens the page through the opener (the desktop's browser by default).
  void showHelp();
  std::function<bool(const std::string &path)> helpOpener;

  // The open sheets (tests answer them).
  ZvQtSheet *activeSheet() const { return m_sheet; }
  ZvQtTextField *sheetNameField() const { return m_nameField; }
  ZvQtRadioGroup *sheetDestinations() const { return m_destinations; }
  ZvQtTableView *chooserTable() const { return m_chooserTable; }
  QPushButton *sheetOKButton() const { return m_okButton; }

 private:
  void showPanel(SAPanelController *panel);
  void updateDescription();
  void attachTrackingAreas(SAPanelController *panel);
  void runChooser(bool forDelete);
  void closeSheet();

  std::unique_ptr<SAWindowController> m_controller;
  ZvQtWindowHost *m_window = nullptr;
  ZvQtOutlineView *m_categoryList = nullptr;
  ZvQtSplitView *m_splitView = nullptr, *m_splitView2 = nullptr;
  ZvQtScrollView *m_contentScrollView = nullptr;
  QWidget *m_panelView = nullptr;
  QTextEdit *m_descriptionTextView = nullptr;
  std::vector<QPointer<ZvQtTrackingArea>> m_tracking;  // owned by their widgets
  ZvQtSheet *m_sheet = nullptr;
  ZvQtTextField *m_nameField = nullptr;
  ZvQtRadioGroup *m_destinations = nullptr;
  ZvQtTableView *m_chooserTable = nullptr;
  QPushButton *m_okButton = nullptr;
  std::unique_ptr<SASavePanel> m_savePanel;
  std::vector<SATemplateRow> m_chooserRows;
};

#endif
