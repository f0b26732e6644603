/*
 * Shows the update program's window and passes the user's actions to the controller, which answers
 * through the view methods overridden here. A button press or a changed mark calls the controller;
 * the controller sets texts, progress and button states or has the table rebuilt from its entry
 * list. Selecting a row hands that entry to the release notes object, whose HTML appears below the
 * table. The two progress dialogs are made at first use, so calls that update them do nothing
 * until the matching show call has run.
 */
#include "ZupUpdateWindow.h"

#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

namespace {

// Release notes come from the network: they never read a local file (an image of
// "/dev/zero" would never end). An empty, not a null, answer: the document reads the file
// itself after a null one.
class ZupNotesBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  QVariant loadResource(int, const QUrl &) override { return QByteArray(); }
};

}  // namespace

// Splits at the first colon: "kSTR_NotFoundCommandToolFormat:installer" looks up the part before
// it with "installer" as the argument. Text with neither prefix comes back unchanged, so callers
// may pass a key or ready text, even text that contains colons.
QString ZupText(const std::string &keyAndArgument) {
  size_t colon = keyAndArgument.find(':');
  if (keyAndArgument.rfind("kSTR_", 0) == 0 && colon != std::string::npos) {
    std::string arg = keyAndArgument.substr(colon + 1);
    return QString::fromStdString(ZupLocalizedString(keyAndArgument.substr(0, colon), &arg));
  }
  if (keyAndArgument.rfind("kSTR_", 0) == 0 || keyAndArgument.rfind("kBTN_", 0) == 0)
    return QString::fromStdString(ZupLocalizedString(keyAndArgument));
  return QString::fromStdString(keyAndArgument);
}

// The controller receives this window as its view before the labels, buttons and table exist, so
// its constructor must not call view methods.
ZupUpdateWindow::ZupUpdateWindow()
    : m_controller(std::make_unique<ZupUpdateController>(this, ZupRestarter::logind())) {
  setWindowTitle(ZupText("kSTR_WindowTitle"));
  auto *layout = new QVBoxLayout(this);
  m_message = new QLabel(this);
  QFont bold = m_message->font();
  bold.setBold(true);
  m_message->setFont(bold);
  m_information = new QLabel(this);
  layout->addWidget(m_message);
  layout->addWidget(m_information);
  // The columns are the mark, name, version, size and restart sign; reloadTable() fills them by
  // these same indexes.
  m_table = new QTableWidget(0, 5, this);
  m_table->setHorizontalHeaderLabels({QString(), ZupText("kSTR_ColumnName"), ZupText("kSTR_ColumnVersion"),
                                      ZupText("kSTR_ColumnSize"), QString()});
  m_table->verticalHeader()->hide();
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  m_table->setColumnWidth(0, 28);
  m_table->setColumnWidth(4, 28);
  layout->addWidget(m_table, 2);
  m_notes = new ZupNotesBrowser(this);
  // With its own link handling off, the browser keeps showing the notes after a click, and
  // anchorClicked passes the address to the desktop.
  m_notes->setOpenLinks(false);
  QObject::connect(m_notes, &QTextBrowser::anchorClicked, m_notes, [](const QUrl &url) { QDesktopServices::openUrl(url); });
  layout->addWidget(m_notes, 1);
  // The callback writes to m_notes, so the release notes object must not outlive that widget.
  m_releaseNotes = std::make_unique<ZupReleaseNotes>([this](const std::string &html) {
    m_notes->setHtml(QString::fromStdString(html));
  });
  auto *buttons = new QHBoxLayout();
  m_help = new QPushButton(QStringLiteral("?"), this);
  m_help->setFixedWidth(28);
  QObject::connect(m_help, &QPushButton::clicked, this, [this] { m_controller->showHelp(); });
  buttons->addWidget(m_help);
  m_status = new QLabel(this);
  m_later = new QPushButton(ZupText("kBTN_AtLater"), this);
  m_install = new QPushButton(ZupText("kBTN_Install"), this);
  m_install->setDefault(true);
  buttons->addWidget(m_status, 1);
  buttons->addWidget(m_later);
  buttons->addWidget(m_install);
  layout->addLayout(buttons);
  // Holding Alt during the click becomes the controller's optionKey argument.
  QObject::connect(m_install, &QPushButton::clicked, this, [this] {
    m_controller->install(QApplication::keyboardModifiers() & Qt::AltModifier);
  });
  QObject::connect(m_later, &QPushButton::clicked, this, [this] { m_controller->atLater(); });
  // Keyboard moves change the current cell as clicks do, so both update the notes. The row is -1
  // when no cell is current, which showNotes() accepts.
  QObject::connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { showNotes(row); });
  resize(560, 420);
}

// Both objects call back into this window, so they go while its widgets still exist; Qt deletes
// the child widgets later, in the base class destructor.
ZupUpdateWindow::~ZupUpdateWindow() {
  m_releaseNotes.reset();
  m_controller.reset();
}

// A row outside the current entry list becomes a null entry, which gives an empty page.
void ZupUpdateWindow::showNotes(int row) {
  std::vector<ZupEntry::Ptr> entries = m_controller->entries();
  // Links in the notes open in the browser (anchorClicked).
  m_releaseNotes->show(row < 0 || row >= static_cast<int>(entries.size()) ? nullptr
                                                                           : entries[static_cast<size_t>(row)].get());
}

// Rebuilds the rows from the controller's entries, so row i shows entry i; showNotes() relies on
// that order. While m_reloading is set, check box signals are not taken for changes by the user.
void ZupUpdateWindow::reloadTable() {
  m_reloading = true;
  std::vector<ZupEntry::Ptr> entries = m_controller->entries();
  m_table->setRowCount(static_cast<int>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZupEntry::Ptr &e = entries[i];
    int row = static_cast<int>(i);
    // An entry with status 4 stays listed, but its box is disabled and its cells can't be
    // selected.
    bool enabled = e->status() != 4;
    auto *check = new QCheckBox(m_table);
    check->setChecked(e->shouldInstall());
    check->setEnabled(enabled);
    // The handler holds the entry itself rather than its row number, so the mark reaches the right
    // entry whatever its position. The entry is changed before markChanged(), because the
    // controller then works out the button state anew.
    QObject::connect(check, &QCheckBox::toggled, this, [this, e](bool on) {
      if (m_reloading) return;
      e->setShouldInstall(on);
      m_controller->markChanged();
    });
    m_table->setCellWidget(row, 0, check);
    auto item = [&](const std::string &text) {
      auto *cell = new QTableWidgetItem(QString::fromStdString(text));
      cell->setFlags(enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemFlags());
      return cell;
    };
    m_table->setItem(row, 1, item(e->name()));
    m_table->setItem(row, 2, item(e->displayVersionString()));
    m_table->setItem(row, 3, item(e->displayDownloadSizeString()));
    QTableWidgetItem *reboot = item(e->requireReboot() ? "\u21BB" : "");
    m_table->setItem(row, 4, reboot);
  }
  m_reloading = false;
}

// A range of 0 to 0 makes Qt draw a busy bar. Otherwise a maximum that is zero or negative is
// replaced by 100: max 0 with value 40 shows 40 of 100.
void ZupUpdateWindow::setCheckProgress(bool indeterminate, double max, double value) {
  if (!m_checkSheet) return;
  m_checkSheet->setRange(0, indeterminate ? 0 : static_cast<int>(max > 0 ? max : 100));
  m_checkSheet->setValue(static_cast<int>(value));
}

// The dialog is kept and reused for later checks, so its cancel connection is made just once.
void ZupUpdateWindow::showCheckSheet() {
  if (!m_checkSheet) {
    m_checkSheet = new QProgressDialog(ZupText("kSTR_CheckingUpdate"), ZupText("kBTN_Cancel"), 0, 0, this);
    m_checkSheet->setWindowTitle(windowTitle());
    m_checkSheet->setWindowModality(Qt::WindowModal);
    QObject::connect(m_checkSheet, &QProgressDialog::canceled, this, [this] { m_controller->cancelCheck(); });
  }
  m_checkSheet->show();
}

void ZupUpdateWindow::closeCheckSheet() {
  // reset() also stops the timer that would show the dialog again after its minimum duration.
  if (m_checkSheet) {
    m_checkSheet->hide();
    m_checkSheet->reset();
  }
}

void ZupUpdateWindow::setMessage(const std::string &key) { m_message->setText(ZupText(key)); }
void ZupUpdateWindow::setInformation(const std::string &text) { m_information->setText(ZupText(text)); }
void ZupUpdateWindow::setStatusText(const std::string &key) { m_status->setText(ZupText(key)); }
void ZupUpdateWindow::setInstallEnabled(bool enabled) { m_install->setEnabled(enabled); }

// Showing alone would leave an already visible window behind others; raising and activating bring
// it forward and ask for the focus.
void ZupUpdateWindow::showWindow() {
  show();
  raise();
  activateWindow();
}

// For Qt a duration of 0 keeps the alert going until the window becomes active; otherwise it ends
// after 3000 ms.
void ZupUpdateWindow::requestAttention(bool critical) { QApplication::alert(this, critical ? 0 : 3000); }

void ZupUpdateWindow::showInstallSheet() {
  if (!m_installSheet) {
    m_installSheet = new QProgressDialog(QString(), ZupText("kBTN_Cancel"), 0, 0, this);
    m_installSheet->setWindowTitle(windowTitle());
    m_installSheet->setWindowModality(Qt::WindowModal);
    // By default the dialog resets and hides itself on reaching its maximum. An install can report
    // 100 for one step while more work follows, so closing is left to closeInstallSheet().
    m_installSheet->setAutoClose(false);
    m_installSheet->setAutoReset(false);
    QObject::connect(m_installSheet, &QProgressDialog::canceled, this, [this] { m_controller->cancelInstall(); });
  }
  m_installSheet->show();
}

void ZupUpdateWindow::closeInstallSheet() {
  if (m_installSheet) m_installSheet->hide();
}

void ZupUpdateWindow::setInstallMessage(const std::string &text) {
  if (m_installSheet) m_installSheet->setLabelText(ZupText(text));
}

// The label's first line is the message from setInstallMessage() and the second is the status.
// Replacing "Installing A\nChecking" with status "Copying" gives "Installing A\nCopying". An empty
// status keeps the previous one.
void ZupUpdateWindow::setInstallStatus(const std::string &text) {
  if (m_installSheet && !text.empty()) m_installSheet->setLabelText(m_installSheet->labelText().section('\n', 0, 0) + "\n" + ZupText(text));
}

void ZupUpdateWindow::setInstallProgress(bool indeterminate, double max, double value) {
  if (!m_installSheet) return;
  m_installSheet->setRange(0, indeterminate ? 0 : static_cast<int>(max > 0 ? max : 100));
  m_installSheet->setValue(static_cast<int>(value));
}

bool ZupUpdateWindow::isActive() const { return isActiveWindow(); }

// Returns at once; done runs later, from the event loop, when a button is pressed. What it
// captures must therefore live until then.
void ZupUpdateWindow::showAlert(const ZupAlert &alert, std::function<void(int)> done) {
  // A hidden window can't carry a sheet, so the box then gets no parent and stands alone. It
  // deletes itself on closing.
  auto *box = new QMessageBox(isVisible() ? this : nullptr);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(windowTitle());
  box->setText(ZupText(alert.message));
  box->setInformativeText(ZupText(alert.informative));
  std::vector<QPushButton *> buttons;
  for (const std::string &title : alert.buttons) buttons.push_back(box->addButton(ZupText(title), QMessageBox::AcceptRole));
  if (isVisible()) box->setWindowModality(Qt::WindowModal);
  // All buttons have the same role and the platform may arrange them in its own order, so the
  // index is found by comparing pointers. It matches the position in alert.buttons: pressing the
  // second title gives 1.
  QObject::connect(box, &QMessageBox::buttonClicked, box, [buttons, done](QAbstractButton *pressed) {
    for (size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i] == pressed) done(static_cast<int>(i));
  });
  box->show();
}

void ZupUpdateWindow::openURL(const std::string &url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

void ZupUpdateWindow::quit() { QApplication::quit(); }

// While the controller's status is not 0, the close request is ignored and the window stays open.
void ZupUpdateWindow::closeEvent(QCloseEvent *event) {
  if (!m_controller->applicationShouldTerminate()) {
    event->ignore();
    return;
  }
  // Quitting is asked for explicitly, so it does not depend on this being the last open window; a
  // separate alert box may still be showing.
  event->accept();
  QApplication::quit();
}
