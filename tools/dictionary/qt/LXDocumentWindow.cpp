/*
 * Builds the window around the record table and carries traffic both ways between the document and
 * the widgets. A menu choice, shortcut or double click ends in a call on the document or on the
 * table controller, and the document answers through the LXDocumentView overrides, which drive the
 * widgets. The document is held weakly, so code that needs it locks it first and does nothing, or
 * disables its actions, once it is gone. The record editor and the reorganize panel share one
 * sheet pointer, and opening either deletes the sheet still stored there.
 */
#include "LXDocumentWindow.h"
#include "ZvQtText.h"

#include "LXMaintenance.h"
#include "LXRecordEditor.h"
#include "LXRecordEditorPanel.h"
#include "LXRecordTable.h"
#include "LXRecordTableDocumentHost.h"
#include "LXRecordTableView.h"
#include "LXSupport.h"
#include "LXTableView.h"
#include "ZvQtControls.h"
#include "ZvQtPanels.h"

#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

struct CommandInfo {
  const char *title;     // key of the tool's strings
  const char *selector;  // the document's validation name ("" for none)
  QKeySequence shortcut;
};

// The single table behind titles, validation and shortcuts, so a new command needs a case here as
// well as in perform(). The standard keys (Cut, Copy, Paste, Find) take the platform's own
// binding.
CommandInfo InfoOf(LXDocumentCommand c) {
  switch (c) {
    case LXDocumentCommand::NewRecord: return {"kMITEM_NewRecord", "newRecord:", QKeySequence(Qt::CTRL | Qt::Key_N)};
    case LXDocumentCommand::EditRecord: return {"kMITEM_EditRecord", "editRecord:", QKeySequence()};
    case LXDocumentCommand::RemoveRecord: return {"kMITEM_RemoveRecord", "removeRecord:", QKeySequence()};
    case LXDocumentCommand::Cut: return {"kMITEM_Cut", "cut:", QKeySequence::Cut};
    case LXDocumentCommand::Copy: return {"kMITEM_Copy", "copy:", QKeySequence::Copy};
    case LXDocumentCommand::Paste: return {"kMITEM_Paste", "paste:", QKeySequence::Paste};
    case LXDocumentCommand::Find: return {"kMITEM_Find", "performFindPanelAction:", QKeySequence::Find};
    case LXDocumentCommand::ShowSearchPanel:
      return {"kMITEM_ShowSearchPanel", "showSearchView:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)};
    case LXDocumentCommand::ToggleComment: return {"kMITEM_ShowComment", "toggleComment:", QKeySequence()};
    case LXDocumentCommand::ToggleDate: return {"kMITEM_ShowDate", "toggleDate:", QKeySequence()};
    case LXDocumentCommand::Maintenance: return {"kMITEM_Maintenance", "maintenance:", QKeySequence()};
  }
  // Reached only by a value outside the enumerators, since each named command returns above.
  return {"", "", QKeySequence()};
}

// The check marks of the column commands come from the controller's column list itself, so no
// separate flag can drift from what the table shows.
bool Showing(const LXRecordTable &table, const char *column) {
  const auto &c = table.columns();
  return std::find(c.begin(), c.end(), column) != c.end();
}
}  // namespace

// An empty title moves the texts up one place: with title "" the message becomes the headline and
// informativeText the detail; with title "T" the headline is "T", the detail is the message, and
// informativeText is not used.
void LXRunAlert(const LXAlert &alert, QWidget *parent, std::function<void(long)> completion) {
  ZvQtAlert a;
  a.messageText = LXUTF8(alert.title.empty() ? alert.message : alert.title);
  a.informativeText = LXUTF8(alert.title.empty() ? alert.informativeText : alert.message);
  // Return codes stay parallel to the buttons, because the alert reports a button's position and
  // not its code.
  std::vector<long> codes;
  for (const LXAlertButton &b : alert.buttons) {
    a.buttons.push_back(LXUTF8(b.title));
    codes.push_back(b.returnCode);
  }
  // The codes and the completion are captured by value, since a sheet can answer after this
  // function has returned.
  ZvQtRunAlert(a, parent, [codes, completion](int response) {
    // With codes {10, 20}, a response of kZvAlertFirstButtonReturn + 1 gives index 1 and so 20. A
    // response below the first button wraps to a huge index and, like one past the end, yields 0.
    const size_t i = static_cast<size_t>(response - kZvAlertFirstButtonReturn);
    if (completion) completion(i < codes.size() ? codes[i] : 0);
  });
}

// Construction order matters: the controller refers to the host, and the view to both, so they are
// made in the order host, controller, view.
LXDocumentWindow::LXDocumentWindow(std::shared_ptr<LXDocument> document, QWidget *parent)
    : QWidget(parent), m_document(document) {
  m_host = std::make_unique<LXRecordTableDocumentHost>(document);
  // Asks the window system for the keys held at this moment; keyboardModifiers() would give the
  // state as of the last event received.
  m_host->optionKey = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); };
  m_tableController = std::make_unique<LXRecordTable>(*m_host);
  m_tableView = new LXRecordTableView(*m_tableController, *m_host);
  m_status = new QLabel;
  m_status->setObjectName("statusField");
  m_progress = new QProgressBar;
  // An empty range turns the bar into a busy indicator, so no amount of work has to be reported.
  m_progress->setRange(0, 0);
  m_progress->setMaximumWidth(80);
  QSizePolicy keep = m_progress->sizePolicy();
  keep.setRetainSizeWhenHidden(true);  // the table keeps its frame when work starts
  m_progress->setSizePolicy(keep);
  m_progress->hide();
  auto *bar = new QHBoxLayout;
  bar->setContentsMargins(8, 0, 8, 4);
  bar->addWidget(m_status, 1);
  bar->addWidget(m_progress);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_tableView, 1);
  column->addLayout(bar);

  LXTableView *table = recordTable();
  table->doubleAction = [this](int row) {
    if (auto d = m_document.lock()) d->doubleAction(row);
  };
  // With this policy Qt emits customContextMenuRequested in place of its own menu handling.
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(table, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { showContextMenu(at); });
  m_tableController->setupItems();
  m_tableView->refresh();
}

// The document's view pointer is cleared only if it still names this window, so a view installed
// since then is kept. The table view is deleted by hand because ~QWidget would delete it only
// after the members it uses were destroyed.
LXDocumentWindow::~LXDocumentWindow() {
  if (auto d = m_document.lock())
    if (d->view() == this) d->setView(nullptr);
  m_tableController->windowWillClose();
  delete m_tableView;  // it refers to the controller and the host
  m_tableView = nullptr;
}

LXTableView *LXDocumentWindow::recordTable() const { return m_tableView->recordTable(); }

// Each command has one action, made on first request and reused, so a menu bar and the context
// menu share its enabled and checked state.
QAction *LXDocumentWindow::commandAction(LXDocumentCommand command) {
  auto it = m_actions.find(command);
  if (it != m_actions.end()) return it->second;
  const CommandInfo info = InfoOf(command);
  auto *action = new QAction(ZvQtString(LXLocalizedString(info.title)), this);
  if (!info.shortcut.isEmpty()) {
    action->setShortcut(info.shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
  }
  // Qt flips a checkable action when it is triggered; validateCommands() later sets the mark from
  // the columns really shown.
  if (command == LXDocumentCommand::ToggleComment || command == LXDocumentCommand::ToggleDate)
    action->setCheckable(true);
  QObject::connect(action, &QAction::triggered, this, [this, command] { perform(command); });
  // Adding the action to the window lets its shortcut work even when no menu contains it.
  addAction(action);
  m_actions.emplace(command, action);
  return action;
}

// Touches only actions already made by commandAction(), so a menu must be filled before this is
// called. Without a document each of them is disabled.
void LXDocumentWindow::validateCommands() {
  auto d = m_document.lock();
  for (auto &[command, action] : m_actions) {
    const CommandInfo info = InfoOf(command);
    action->setEnabled(d && d->validateUserInterfaceItem(info.selector));
    if (command == LXDocumentCommand::ToggleComment) action->setChecked(Showing(*m_tableController, "comment"));
    if (command == LXDocumentCommand::ToggleDate) {
      action->setChecked(Showing(*m_tableController, "date"));
      // The date command is offered only when dicType() is 2; in other documents it is hidden, not
      // just disabled.
      action->setVisible(d && d->dicType() == 2);
    }
  }
}

// Every triggered action ends here. Validation is repeated at this point, so a stale enabled state
// cannot start a command that the document refuses now.
void LXDocumentWindow::perform(LXDocumentCommand command) {
  auto d = m_document.lock();
  if (!d) return;
  // A shortcut reaches a disabled action only when its menu was not opened: ask now.
  if (!d->validateUserInterfaceItem(InfoOf(command).selector)) {
    beep();
    return;
  }
  switch (command) {
    case LXDocumentCommand::NewRecord: d->newRecordAction(); break;
    case LXDocumentCommand::EditRecord: d->editRecord(); break;
    case LXDocumentCommand::RemoveRecord: d->removeRecord(); break;
    case LXDocumentCommand::Cut: d->cut(); break;
    case LXDocumentCommand::Copy: d->copy(); break;
    case LXDocumentCommand::Paste: d->paste(); break;
    case LXDocumentCommand::Find: m_tableView->focusSearchField(); break;
    // The search panel takes part of the content area, so a full refresh() is needed to place the
    // panel and the table again.
    case LXDocumentCommand::ShowSearchPanel:
      m_tableController->showSearchView();
      m_tableView->refresh();
      break;
    case LXDocumentCommand::ToggleComment:
      // The controller only changes its column list; reloadRecords() then applies it to the
      // widget. The date toggle works the same way.
      m_tableController->toggleComment();
      m_tableView->reloadRecords();
      break;
    case LXDocumentCommand::ToggleDate:
      m_tableController->toggleDate();
      m_tableView->reloadRecords();
      break;
    case LXDocumentCommand::Maintenance: d->maintenance(); break;
  }
}

// Built once and kept, owned by the window. Its actions come from commandAction(), so building it
// also registers them for validateCommands().
QMenu *LXDocumentWindow::contextMenu() {
  if (m_contextMenu) return m_contextMenu;
  m_contextMenu = new QMenu(this);
  for (LXDocumentCommand c : {LXDocumentCommand::NewRecord, LXDocumentCommand::EditRecord, LXDocumentCommand::RemoveRecord})
    m_contextMenu->addAction(commandAction(c));
  m_contextMenu->addSeparator();
  for (LXDocumentCommand c : {LXDocumentCommand::Cut, LXDocumentCommand::Copy, LXDocumentCommand::Paste})
    m_contextMenu->addAction(commandAction(c));
  return m_contextMenu;
}

void LXDocumentWindow::showContextMenu(const QPoint &at) {
  LXTableView *table = recordTable();
  // A right click on a row outside the selection selects that row first.
  const int row = table->rowAt(at.y());
  std::vector<size_t> rows = selectedRows();
  // With rows 2 and 3 selected, a right click on row 3 keeps both, while one on row 5 leaves only
  // row 5 selected. Below the last row rowAt() gives -1 and the selection stays.
  if (row >= 0 && std::find(rows.begin(), rows.end(), static_cast<size_t>(row)) == rows.end())
    selectRows({static_cast<size_t>(row)});
  // Focus moves before validation, because recordTableIsFirstResponder() answers from the focus
  // widget and the document can ask it while validating.
  table->setFocus(Qt::MouseFocusReason);
  QMenu *menu = contextMenu();
  // Must follow contextMenu(): on the first right click the actions do not exist before that call.
  validateCommands();
  // A scroll area reports the click in viewport coordinates, so the viewport does the mapping.
  // popup() returns at once, without waiting for a choice.
  menu->popup(table->viewport()->mapToGlobal(at));
}

void LXDocumentWindow::reloadTable() { m_tableView->reloadRecords(); }
void LXDocumentWindow::noteNumberOfRowsChanged() { m_tableView->noteNumberOfRowsChanged(); }
void LXDocumentWindow::setStatusText(const std::u16string &text) { m_status->setText(ZvQtString(text)); }
// Calls do not nest: one stopProgress() hides the bar however many starts came before it.
void LXDocumentWindow::startProgress() { m_progress->show(); }
void LXDocumentWindow::stopProgress() { m_progress->hide(); }

std::vector<size_t> LXDocumentWindow::selectedRows() const {
  std::vector<size_t> rows;
  for (int r : recordTable()->selectedRowIndexes()) rows.push_back(static_cast<size_t>(r));
  return rows;
}

// Replaces the selection, so an empty list clears it. Rows at or past the row count are skipped,
// which tolerates indexes from before the table shrank.
void LXDocumentWindow::selectRows(const std::vector<size_t> &rows) {
  LXTableView *table = recordTable();
  table->clearSelection();
  for (size_t r : rows)
    if (r < static_cast<size_t>(table->rowCount()))
      table->selectionModel()->select(table->model()->index(static_cast<int>(r), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void LXDocumentWindow::scrollRowToVisible(size_t row) {
  LXTableView *table = recordTable();
  if (row < static_cast<size_t>(table->rowCount())) table->scrollTo(table->model()->index(static_cast<int>(row), 0));
}

void LXDocumentWindow::deselectAll() { recordTable()->clearSelection(); }

// True also when no widget has the focus, and when a child of the table has it. Focus in the
// search field gives false, as that field lies outside the table.
bool LXDocumentWindow::recordTableIsFirstResponder() const {
  QWidget *focus = QApplication::focusWidget();
  return !focus || focus == recordTable() || recordTable()->isAncestorOf(focus);
}

// When no window of the application is active, for instance while another program is in front,
// this window still counts as main.
bool LXDocumentWindow::isMainWindow() const { return isActiveWindow() || !QApplication::activeWindow(); }
// Knows only the sheets kept in m_sheet; alerts run through LXRunAlert() are not stored there.
bool LXDocumentWindow::hasAttachedSheet() const { return m_sheet && m_sheet->isSheetActive(); }
void LXDocumentWindow::updateControls() { validateCommands(); }

void LXDocumentWindow::bringToFront() {
  window()->show();
  window()->raise();
  window()->activateWindow();
}

// The reload hides each column missing from the controller's list, so the date column disappears
// once the controller has dropped it.
void LXDocumentWindow::removeDateColumn() { m_tableView->reloadRecords(); }

void LXDocumentWindow::beep() { ZvQtBeep(); }

void LXDocumentWindow::beginAlertSheet(const LXAlert &alert, std::function<void(long)> completion) {
  LXRunAlert(alert, this, std::move(completion));
}

// The editor is kept by reference and pointer, not owned, so it must outlive the sheet.
void LXDocumentWindow::beginRecordEditorSheet(LXRecordEditor &editor) {
  delete m_sheet;
  m_sheet = new ZvQtSheet(this);
  m_sheet->setObjectName("LXRecordEditorSheet");
  m_sheet->setWindowTitle(ZvQtString(LXLocalizedString(editor.mode() == 0 ? "kSTR_NewRecordTitle" : "kSTR_EditRecordTitle")));
  auto *layout = new QVBoxLayout(m_sheet);
  layout->addWidget(new LXRecordEditorPanel(editor));
  m_sheet->resize(380, 440);  // the browser's two columns and no more
  LXRecordEditor *e = &editor;
  // endRecordEditorSheet() closes with code 1, which this callback ignores. Only a dismissal with
  // 0 while the editor is still shown is turned into a cancel.
  m_sheet->beginSheet([e](int code) {
    if (code == 0 && e->isShown()) e->cancel();  // Escape
  });
}

void LXDocumentWindow::endRecordEditorSheet(LXRecordEditor &) {
  if (!m_sheet) return;
  // The member is cleared first, so code run by endSheet() already sees no sheet. Deletion is
  // deferred because the call can come from a click handler of a button inside the sheet.
  ZvQtSheet *sheet = m_sheet;
  m_sheet = nullptr;
  if (sheet->isSheetActive()) sheet->endSheet(1);
  sheet->hide();
  sheet->deleteLater();
}

// The completion gets 1 for OK or 0 for Cancel, and the clear type built from the boxes in both
// cases, so the caller must look at the code before using the type.
void LXDocumentWindow::beginReorganizePanel(uint16_t clearType, std::function<void(long, uint16_t)> completion) {
  delete m_sheet;
  m_sheet = new ZvQtSheet(this);
  auto panel = std::make_shared<LXReorganizePanel>();
  panel->setClearType(clearType);
  auto *layout = new QVBoxLayout(m_sheet);
  static const char *const kLabels[] = {"kSTR_ClearLikelihood", "kSTR_ClearUsage", "kSTR_ClearKugiri",
                                        "kSTR_ClearLearning"};
  std::vector<QCheckBox *> boxes;
  // One check box per panel cell; the modulo keeps the label index within the four titles.
  for (size_t i = 0; i < panel->numberOfCells(); ++i) {
    auto *box = new QCheckBox(ZvQtString(LXLocalizedString(kLabels[i % 4])));
    box->setChecked(panel->stateAt(i) == LXReorganizePanel::CellState::On);
    layout->addWidget(box);
    boxes.push_back(box);
  }
  auto *ok = new QPushButton(ZvQtString(LXLocalizedString("kBTN_OK")));
  auto *cancel = new QPushButton(ZvQtString(LXLocalizedString("kBTN_Cancel")));
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  ZvQtSheet *sheet = m_sheet;
  QObject::connect(ok, &QPushButton::clicked, sheet, [sheet] { sheet->endSheet(1); });
  QObject::connect(cancel, &QPushButton::clicked, sheet, [sheet] { sheet->endSheet(0); });
  // The shared panel lives as long as this callback. The box states are read first, while the
  // sheet that owns the boxes still exists.
  sheet->beginSheet([this, sheet, panel, boxes, completion](int code) {
    for (size_t i = 0; i < boxes.size(); ++i)
      panel->setStateAt(i, boxes[i]->isChecked() ? LXReorganizePanel::CellState::On : LXReorganizePanel::CellState::Off);
    uint16_t chosen = panel->clearType();
    // A newer sheet in m_sheet is left alone. Clearing it before the completion runs lets that
    // completion open another sheet.
    if (m_sheet == sheet) m_sheet = nullptr;
    sheet->hide();
    sheet->deleteLater();
    if (completion) completion(code, chosen);
  });
}

// Cuts the table's signals and the double-click callback and drops the document. The widgets stay,
// but perform() then returns at once and validateCommands() disables every action.
void LXDocumentWindow::detach() {
  QObject::disconnect(recordTable(), nullptr, this, nullptr);
  recordTable()->doubleAction = nullptr;
  m_document.reset();
}
