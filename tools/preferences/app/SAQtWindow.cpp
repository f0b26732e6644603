/*
 * Builds the preferences window and connects it to the window controller, which decides what is
 * selected, shown and described. A pick in the category list goes to the controller, which calls
 * back to showPanel, updateDescription and attachTrackingAreas. Panel views are built once and
 * moved in and out of the scroll view, so a view off show has no parent and needs separate
 * deletion. Template export, import and deletion share one sheet slot, m_sheet, so one sheet at a
 * time is open.
 */
#include "SAQtWindow.h"

#include "Settara/SAPreferenceKeys.h"
#include "Settara/SAStrings.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoSpawn.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QKeySequence>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cerrno>
#include <cstring>

SAQtWindow::SAQtWindow(ZvPlistValue infos, SAWindowController::LogFunction log)
    : m_controller(std::make_unique<SAWindowController>(std::move(infos), std::move(log))) {
  m_window = new ZvQtWindowHost("Settara");
  m_splitView = new ZvQtSplitView(Qt::Horizontal);
  m_categoryList = new ZvQtOutlineView();
  m_splitView2 = new ZvQtSplitView(Qt::Vertical);
  m_contentScrollView = new ZvQtScrollView();
  m_panelView = new QWidget();
  new QVBoxLayout(m_panelView);
  m_panelView->layout()->setContentsMargins(0, 0, 0, 0);
  m_contentScrollView->setWidget(m_panelView);
  m_descriptionTextView = new QTextEdit();
  m_descriptionTextView->setReadOnly(true);
  m_descriptionTextView->document()->setDocumentMargin(4);
  m_splitView2->addWidget(m_contentScrollView);
  m_splitView2->addWidget(m_descriptionTextView);
  m_splitView2->keptPane = 1;  // the description pane keeps its height
  m_splitView->addWidget(m_categoryList);
  m_splitView->addWidget(m_splitView2);
  m_splitView->keptPane = 0;  // the source list keeps its width
  m_window->setContentWidget(m_splitView);

  // The callbacks hold the bare controller pointer. That works because the destructor deletes the
  // window in its body, while m_controller still exists.
  SAWindowController *c = m_controller.get();
  m_splitView->constrainPosition = [c](double p, double w, double t) { return c->constrainSourceListDivider(p, w, t); };
  m_splitView2->constrainPosition = [c](double p, double h, double t) { return c->constrainDescriptionDivider(p, h, t); };
  c->onPanelShown = [this](SAPanelController *p) { showPanel(p); };
  c->onDescriptionChanged = [this] { updateDescription(); };
  c->onTrackingAreasChanged = [this](SAPanelController *p) { attachTrackingAreas(p); };
  m_categoryList->selectionDidChange = [c](int row) { c->selectionDidChange(static_cast<size_t>(row)); };
  m_window->windowDidBecomeMain = [c] { c->windowDidBecomeMain(); };

  QMenu *file = m_window->menuBar()->addMenu("Settara");
  // Open…: an open panel whose result is not used.
  QObject::connect(file->addAction(ZvQt(SALocalizedString("kMITEM_Open"))), &QAction::triggered, m_window, [this] {
    ZvQtFilePanel panel;
    panel.directory = VoFileDefaults::homePath();
    ZvQtRunFilePanel(panel, m_window, nullptr);
  });
  QObject::connect(file->addAction(ZvQt(SALocalizedString("kMITEM_Export"))), &QAction::triggered, m_window,
                   [this] { exportTemplate(); });
  QObject::connect(file->addAction(ZvQt(SALocalizedString("kMITEM_Import"))), &QAction::triggered, m_window,
                   [this] { importTemplate(); });
  QObject::connect(file->addAction(ZvQt(SALocalizedString("kMITEM_Delete"))), &QAction::triggered, m_window,
                   [this] { deleteTemplate(); });
  QObject::connect(file->addAction(ZvQt(SALocalizedString("kMITEM_Help"))), &QAction::triggered, m_window,
                   [this] { showHelp(); });
  file->addSeparator();
  QAction *quit = file->addAction(ZvQt(SALocalizedString("kMITEM_Quit")));
  quit->setShortcut(QKeySequence::Quit);
  QObject::connect(quit, &QAction::triggered, m_window, [this] { m_window->close(); });
  // The page through the desktop's opener; when none opens it, the user is told where it is.
  helpOpener = [window = QPointer<QWidget>(m_window)](const std::string &path) {
    // The path goes out as an encoded file URL, so a space in it becomes %20.
    const std::string url = QUrl::fromLocalFile(ZvQt(path)).toString(QUrl::FullyEncoded).toStdString();
    return VoSpawnWatched("xdg-open", url.c_str(), [window, path](bool opened) {
      if (opened) return;
      // Queued on qApp, so the alert runs from the application's event loop and not inside the
      // watcher's callback. The QPointer reads null if the window has gone by then.
      QMetaObject::invokeMethod(
          qApp,
          [window, path] {
            std::string message = SALocalizedString("kSTR_HelpPageAt");
            // A translation without the placeholder is shown unchanged.
            if (size_t at = message.find("%@"); at != std::string::npos) message.replace(at, 2, path);
            ZvQtRunAlert({SALocalizedString("kSTR_HelpNotOpened"), message, {SALocalizedString("kBTN_OK")}, false},
                         window, [](int) {});
          },
          Qt::QueuedConnection);
    });
  };
}

// The callbacks are cleared first so that the controller cannot reach widgets being destroyed. The
// view on show is a child of m_panelView and goes with m_window; the others have no parent and are
// deleted here. Each panel's pointer is then reset, since the controller and its panels outlive
// this body.
SAQtWindow::~SAQtWindow() {
  m_controller->onPanelShown = nullptr;
  m_controller->onDescriptionChanged = nullptr;
  m_controller->onTrackingAreasChanged = nullptr;
  for (const auto &p : m_controller->panels()) {
    auto *q = dynamic_cast<SAQtPanel *>(p.get());
    if (!q || !q->qtView()) continue;
    if (!q->qtView()->parent()) delete q->qtView();  // a panel not on show
    q->setQtView(nullptr);
  }
  delete m_window;
}

// Loads the panels first, because the list rows and the window size come from them. With show
// false, everything is still set up and a panel selected.
void SAQtWindow::applicationWillFinishLaunching(bool show) {
  SAWindowController &c = *m_controller;
  c.loadPanels();
  for (size_t row = 0; row < c.numberOfRows(); ++row) {
    const ZvPlistValue *e = c.entryAtRow(row);
    const std::string *label = SAStringIn(*e, "Label");
    const std::string *icon = SAStringIn(*e, "icon");
    m_categoryList->addRow(label ? *label : std::string(), c.isGroupRow(row),
                           icon ? SAResourcesPath() + "/icons/" + *icon + ".png" : std::string());
  }
  // The window is wide enough for the widest panel, and that wide only.
  SASize min = c.minPanelSize();
  const int listWidth = 180;
  // A smallest panel size of 500 by 400 gives a content width of 524, a window of 704 by 710 and a
  // description divider at 520. For a panel 400 wide, the floor of 480 applies and the window is
  // 660 wide.
  int contentWidth = std::max(480, static_cast<int>(min.width) + 24);
  m_window->resize(listWidth + contentWidth, static_cast<int>(min.height) + 150 + 160);
  m_window->setFixedWidth(m_window->width());
  // Changing a window flag hides the window in Qt, so this has to come before show().
  m_window->setWindowFlag(Qt::WindowFullscreenButtonHint, false);
  m_splitView->setDividerPosition(listWidth);
  m_splitView2->setDividerPosition(m_window->height() - 150 - 40);
  if (show) m_window->show();
  for (size_t row = 0; row < c.numberOfRows(); ++row) {
    // Tries rows in order until one yields a panel. Group rows and entries without a class are
    // passed over, and so is a row whose selection leaves no current panel.
    if (!c.isGroupRow(row) && c.entryAtRow(row)->get("Class")) {
      c.selectionDidChange(row);
      if (c.currentPanel()) break;
    }
  }
}

// Swaps the panel in the scroll view. A panel without a Qt view leaves the area empty.
void SAQtWindow::showPanel(SAPanelController *panel) {
  auto *qp = dynamic_cast<SAQtPanel *>(panel);
  QLayout *layout = m_panelView->layout();
  while (QLayoutItem *item = layout->takeAt(0)) {
    // Detaching keeps the old panel's widget alive for the next time it is shown; only the layout
    // item is deleted.
    if (item->widget()) item->widget()->setParent(nullptr);
    delete item;
  }
  for (const auto &p : m_controller->panels())
    if (auto *other = dynamic_cast<SAQtPanel *>(p.get()); other && other->qtView()) other->qtView()->hide();
  if (!qp || !qp->qtView()) return;
  QWidget *view = qp->qtView();
  view->setParent(m_panelView);
  layout->addWidget(view);
  // setParent hides a widget, so it has to be shown again explicitly.
  view->show();
  m_panelView->setMinimumHeight(static_cast<int>(panel->minSize().height));
  m_panelView->adjustSize();
  // Forces the layout now. Otherwise the mirror made below could record frames from before the
  // widgets were placed.
  layout->activate();
  m_contentScrollView->ensureVisible(0, 0);
  // The hover descriptions see the laid-out widgets.
  panel->setView(SAMirrorWidget(view));
  // Brings the list's selection into line when the panel was chosen by something other than a
  // click in the list.
  for (size_t row = 0; row < m_controller->numberOfRows(); ++row) {
    const std::string *id = SAStringIn(*m_controller->entryAtRow(row), "Identifier");
    if (id && *id == panel->identifier()) m_categoryList->selectRow(static_cast<int>(row));
  }
}

// Redraws the pane from the controller's current title and text; with both empty it is left blank.
// Each insert names its format, so the body does not take on the title's bold.
void SAQtWindow::updateDescription() {
  const SAWindowController &c = *m_controller;
  m_descriptionTextView->clear();
  QTextCursor cursor(m_descriptionTextView->document());
  QTextCharFormat bold, plain;
  bold.setFontWeight(QFont::Bold);
  if (!c.descriptionTitle().empty()) {
    cursor.insertText(ZvQt(c.descriptionTitle()), bold);
    cursor.insertText("\n", plain);
  }
  if (!c.descriptionText().empty()) cursor.insertText(ZvQt(c.descriptionText()), plain);
}

void SAQtWindow::attachTrackingAreas(SAPanelController *panel) {
  // The old areas go first, because their callbacks hold pointers into the panel and tree they
  // were made for. A QPointer is null for an area that Qt has already destroyed, and deleting null
  // does nothing.
  for (const QPointer<ZvQtTrackingArea> &t : m_tracking) delete t.data();
  m_tracking.clear();
  if (!panel->view()) return;
  std::function<void(SAViewNode *)> walk = [&](SAViewNode *v) {
    for (const auto &area : v->trackingAreas) {
      // backing holds the QWidget pointer stored by SAMirrorWidget. Areas without a widget behind
      // them are skipped.
      auto *w = static_cast<QWidget *>(area->view ? area->view->backing : nullptr);
      if (!w) continue;
      const SATrackingArea *a = area.get();
      m_tracking.push_back(new ZvQtTrackingArea(w, [panel, a] { panel->mouseEntered(a); },
                                                [panel, a] { panel->mouseExited(a); }));
    }
    for (const auto &s : v->subviews) walk(s.get());
  };
  walk(panel->view());
}

// ---- templates ----

void SAQtWindow::closeSheet() {
  if (m_sheet) m_sheet->deleteLater();
  m_sheet = nullptr;
  m_nameField = nullptr;
  m_destinations = nullptr;
  m_chooserTable = nullptr;
  m_okButton = nullptr;
}

// Asks for a name and a destination, then writes the current preferences there. Does nothing while
// another sheet is open.
void SAQtWindow::exportTemplate() {
  if (m_sheet) return;
  m_savePanel = std::make_unique<SASavePanel>();
  m_savePanel->beginSheet();
  m_sheet = new ZvQtSheet(m_window);
  auto *layout = new QVBoxLayout(m_sheet);
  layout->addWidget(new QLabel(ZvQt(SALocalizedString("kSTR_TemplateName")), m_sheet));
  m_nameField = new ZvQtTextField(m_sheet);
  layout->addWidget(m_nameField);
  m_destinations = new ZvQtRadioGroup(m_sheet);
  for (const SASaveDestination &d : m_savePanel->destinations()) {
    m_destinations->addCell(d.title, d.tag);
    // A hidden destination still gets its cell; it is only kept out of sight.
    if (d.hidden) m_destinations->cellWithTag(d.tag)->hide();
  }
  m_destinations->selectCellWithTag(0);
  layout->addWidget(m_destinations);
  auto *buttons = new QHBoxLayout();
  auto *cancel = new QPushButton(ZvQt(SALocalizedString("kBTN_Cancel")), m_sheet);
  m_okButton = new QPushButton(ZvQt(SALocalizedString("kBTN_OK", "OK")), m_sheet);
  m_okButton->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(m_okButton);
  layout->addLayout(buttons);
  m_nameField->setFocus();
  QObject::connect(cancel, &QPushButton::clicked, m_sheet, [this] { m_sheet->endSheet(kZvModalResponseCancel); });
  QObject::connect(m_okButton, &QPushButton::clicked, m_sheet, [this] {
    m_savePanel->name = m_nameField->stringValue();
    m_savePanel->selectedTag = m_destinations->selectedTag();
    bool beep = false;
    // ok() may ask about replacing an existing file through the function passed in. When it
    // returns no code the sheet stays open, so the user can change the name.
    std::optional<int> code = m_savePanel->ok(
        [](const std::string &path) {
          int response = 0;
          std::string message = SALocalizedString("kSTR_ReplaceMessage");
          size_t at = message.find("%@");
          if (at != std::string::npos) message.replace(at, 2, path);
          // The answer is read straight after this call, so the alert has to have called back by
          // the time it returns. It is given no parent window, unlike the other alerts here.
          ZvQtRunAlert({SALocalizedString("kSTR_Save"), message,
                        {SALocalizedString("kBTN_Replace"), SALocalizedString("kBTN_Cancel")}, true},
                       nullptr, [&](int r) { response = r; });
          return response == kZvAlertFirstButtonReturn;
        },
        &beep);
    if (beep) ZvQtBeep();
    if (code) m_sheet->endSheet(*code);
  });
  m_sheet->beginSheet([this](int code) {
    // The URL is taken only on OK, so a cancelled sheet ends with an empty string and nothing is
    // written.
    std::string url = code == kZvModalResponseOK ? m_savePanel->URL() : std::string();
    closeSheet();
    if (url.empty()) return;
    if (!SAExportTemplate(*VoPreferences::sharedPreferences(), url))
      ZvQtRunAlert({SALocalizedString("Could not save preference template."), "", {"OK"}, true}, m_window, nullptr);
  });
}

// One sheet serves both import and deletion; forDelete picks the rows, the texts and the action.
void SAQtWindow::runChooser(bool forDelete) {
  if (m_sheet) return;
  m_chooserRows = forDelete ? SADeleteTemplateRows() : SAImportTemplateRows();
  m_sheet = new ZvQtSheet(m_window);
  auto *layout = new QVBoxLayout(m_sheet);
  layout->addWidget(new QLabel(ZvQt(SALocalizedString(forDelete ? "kSTR_DeletePrompt" : "kSTR_ImportPrompt")), m_sheet));
  m_chooserTable = new ZvQtTableView({{"name", ""}}, m_sheet);
  m_chooserTable->horizontalHeader()->setVisible(false);
  m_chooserTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_chooserTable->setSelectionMode(QAbstractItemView::SingleSelection);
  // Headings take a table row too, so table row n is m_chooserRows[n]. With a heading at 0 and
  // templates at 1 and 2, picking the second template gives row 2, and the lookup in the end
  // callback needs no correction.
  for (const SATemplateRow &r : m_chooserRows) {
    if (r.heading) {
      m_chooserTable->addGroupRow(r.title);
    } else {
      int row = m_chooserTable->addRow();
      m_chooserTable->setText(row, "name", r.title, false);
    }
  }
  m_chooserTable->clearSelection();
  layout->addWidget(m_chooserTable);
  auto *buttons = new QHBoxLayout();
  auto *cancel = new QPushButton(ZvQt(SALocalizedString("kBTN_Cancel")), m_sheet);
  m_okButton = new QPushButton(ZvQt(SALocalizedString(forDelete ? "kBTN_Delete" : "kBTN_Import")), m_sheet);
  // Starts disabled because nothing is selected; the selection callback below enables it.
  m_okButton->setEnabled(false);
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(m_okButton);
  layout->addLayout(buttons);
  m_chooserTable->selectionDidChange = [this] { m_okButton->setEnabled(!m_chooserTable->selectedRowIndexes().empty()); };
  // Ends the sheet without looking at the row it is given: the end callback uses the selection,
  // and an empty one does nothing.
  m_chooserTable->doubleAction = [this](int) { m_sheet->endSheet(kZvModalResponseOK); };
  QObject::connect(cancel, &QPushButton::clicked, m_sheet, [this] { m_sheet->endSheet(kZvModalResponseCancel); });
  QObject::connect(m_okButton, &QPushButton::clicked, m_sheet, [this] { m_sheet->endSheet(kZvModalResponseOK); });
  m_sheet->beginSheet([this, forDelete](int code) {
    // The selection has to be read before closeSheet, which clears m_chooserTable. The path stays
    // empty on cancel, without a selection, or for a row that has no path.
    std::vector<int> rows = m_chooserTable->selectedRowIndexes();
    std::string path;
    if (code == kZvModalResponseOK && !rows.empty() && static_cast<size_t>(rows[0]) < m_chooserRows.size())
      path = m_chooserRows[static_cast<size_t>(rows[0])].path;
    closeSheet();
    if (path.empty()) return;
    if (forDelete) {
      if (!SADeleteTemplate(path))
        ZvQtRunAlert({std::strerror(errno), path, {"OK"}, true}, m_window, nullptr);
    } else if (!SAImportTemplate(*VoPreferences::sharedPreferences(), path, m_controller.get())) {
      ZvQtBeep();
    }
  });
}

void SAQtWindow::importTemplate() { runChooser(false); }
void SAQtWindow::deleteTemplate() { runChooser(true); }

// The controller picks the page and helpOpener opens it, so the way of opening can be replaced
// from outside.
void SAQtWindow::showHelp() { m_controller->showHelp(helpOpener); }
