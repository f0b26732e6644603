// The dictionary tool's windows on Qt.
#include "LXAppWindow.h"
#include "ZvQtControls.h"
#include "ZvQtPanels.h"
#include "ZvQtText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "LXDocumentController.h"
#include "LXDocumentWindow.h"
#include "LXExpertCreator.h"
#include "LXImportSheet.h"
#include "LXImportSupport.h"
#include "LXImportSheetView.h"
#include "LXSupport.h"
#include "Votra/VoHelp.h"
#include "ZvCanvas.h"
#include "ZvRunLoop.h"

namespace {
// T looks up a text of the tool's string table by key, and S gives a UTF-8 string for the model's
// interfaces.
QString T(const char *key) { return ZvQtString(LXAppString(key)); }
std::string S(const QString &s) { return s.toStdString(); }

// An alert of the application: a warning, or information for a command that succeeded.
void ShowAppAlert(QWidget *parent, const LXAppAlert &alert, bool warning = true) {
  // No standard button is requested, because Qt would label it itself; the one button added below
  // takes its label from the tool's own strings.
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, QString(), ZvQtString(alert.title),
                  QMessageBox::NoButton, parent);
  if (!alert.message.empty()) box.setInformativeText(ZvQtString(alert.message));
  box.addButton(T("kBTN_OK"), QMessageBox::AcceptRole);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
}

// Whether to replace an existing file.
bool ConfirmReplace(QWidget *parent, const std::string &path) {
  QMessageBox box(QMessageBox::Warning, QString(), ZvQtString(LXAppFormat("kSTR_FileAlreadyExists", {LXUTF16(path)})),
                  QMessageBox::NoButton, parent);
  QPushButton *replace = box.addButton(T("kBTN_Replace"), QMessageBox::DestructiveRole);
  QPushButton *cancel = box.addButton(T("kBTN_Cancel"), QMessageBox::RejectRole);
  // Cancel is the default, so pressing Return by habit does not overwrite a file. Closing the box
  // without choosing Replace also counts as a refusal.
  box.setDefaultButton(cancel);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
  return box.clickedButton() == replace;
}

// The file panels speak the tool's language.
void Localize(QFileDialog &dialog, const char *acceptKey) {
  // The rest depends on Qt's own dialog: a native panel has no fileNameEdit child to find, and
  // AddAccessory needs a widget layout to extend.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  ZvQtSetPlainLetters(dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")));
  dialog.setLabelText(QFileDialog::LookIn, T("kSTR_LookIn"));
  dialog.setLabelText(QFileDialog::FileName, T("kSTR_FileName"));
  dialog.setLabelText(QFileDialog::FileType, T("kSTR_FileType"));
  dialog.setLabelText(QFileDialog::Accept, T(acceptKey));
  dialog.setLabelText(QFileDialog::Reject, T("kBTN_Cancel"));
  // A plain list and the user's own places: no column titles or places in another language.
  dialog.setViewMode(QFileDialog::List);
  // Home comes first, followed by those of the chooser's folders, tags 0 to 2, that exist on this
  // machine.
  QList<QUrl> places{QUrl::fromLocalFile(QDir::homePath())};
  for (int tag = 0; tag <= 2; ++tag) {
    const std::string folder = LXFolderChooser::folderForTag(tag);
    if (!folder.empty() && QDir(QString::fromStdString(folder)).exists()) places << QUrl::fromLocalFile(QString::fromStdString(folder));
  }
  dialog.setSidebarUrls(places);
  // The panel titles its cancel button itself as it shows: titled again once it is up.
  QTimer::singleShot(0, &dialog, [&dialog] {
    for (auto *box : dialog.findChildren<QDialogButtonBox *>())
      if (QPushButton *cancel = box->button(QDialogButtonBox::Cancel)) cancel->setText(T("kBTN_Cancel"));
  });
}

// Puts a row of accessory controls under the panel's own.
void AddAccessory(QFileDialog &dialog, QWidget *accessory) {
  // The new row goes below the last one, and the column span of -1 stretches it to the right edge
  // of the grid.
  if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) grid->addWidget(accessory, grid->rowCount(), 0, 1, -1);
  else if (dialog.layout()) dialog.layout()->addWidget(accessory);
}

const char *const kDictionaryPatterns = "*.nudic *.dic *.nedic *.nnlpe *.ywkudic *.ywkedic *.ywknlpe";

// The documents folder may be configured but absent, in which case exports start in the home
// folder.
QString StartingFolderForExports() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QDir(documents).exists() ? documents : QDir::homePath();
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Import sheet

LXImportSheetWidget::LXImportSheetWidget(std::shared_ptr<LXImporter> importer, QWidget *parent)
    : QDialog(parent), m_importer(std::move(importer)) {
  setWindowTitle(T("kSTR_ImportSheetTitle"));
  setWindowModality(Qt::WindowModal);
  setFixedSize(LXImportSheetView::kWidth, LXImportSheetView::kHeight);
  // The sheet is shown without exec() and nobody keeps a pointer to it, so it deletes itself when
  // closed.
  setAttribute(Qt::WA_DeleteOnClose);
  // Both handlers merely request a repaint. The importer's sheet state is read afresh in
  // paintEvent, so this widget has no copy of it to keep up to date.
  m_importer->setRefreshHandler([this] { refresh(); });
  m_importer->setFinishHandler([this] { refresh(); });
}

void LXImportSheetWidget::refresh() { update(); }

void LXImportSheetWidget::paintEvent(QPaintEvent *) {
  ZvCanvas canvas(LXImportSheetView::kWidth, LXImportSheetView::kHeight);
  LXImportSheetView::draw(canvas, *m_importer);
  // This QImage wraps the canvas's pixels without copying them, so the canvas must live until
  // drawImage has finished.
  QImage image(canvas.pixels(), canvas.width(), canvas.height(), canvas.stride(), QImage::Format_ARGB32_Premultiplied);
  QPainter p(this);
  p.drawImage(0, 0, image);
}

// The buttons are painted, not widgets, so clicks are matched against their rectangles here.
// Position and size must agree with what LXImportSheetView::draw paints; change both together.
void LXImportSheetWidget::mousePressEvent(QMouseEvent *event) {
  const QPointF at = event->position();
  const double by = LXImportSheetView::kHeight - 48;
  // The button row is 28 high and starts 48 above the bottom edge. The stop button, inside(20,
  // 90), takes x from 20 to 110, edges included.
  auto inside = [&](double x, double w) { return at.x() >= x && at.x() <= x + w && at.y() >= by && at.y() <= by + 28; };
  const LXImporter::Sheet &sheet = m_importer->sheet();
  // The sheet's flags decide as well as the position, so a click on a button that is disabled or
  // hidden at the moment does nothing.
  if (inside(20, 90) && sheet.stopEnabled) {
    m_importer->stop();
  } else if (inside(LXImportSheetView::kWidth - 250, 120) && !sheet.saveErrorsHidden) {
    QFileDialog dialog(this, T("Save import errors"));
    Localize(dialog, "kBTN_Save");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter("RTF (*.rtf)");
    dialog.setDefaultSuffix("rtf");
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      int error = 0;
      // The error number is the one saveErrorsToPath filled in, turned into the system's text for
      // the alert.
      if (!m_importer->saveErrorsToPath(S(dialog.selectedFiles().front()), &error))
        ShowAppAlert(this, {LXAppString("kSTR_Error"), LXUTF16(std::strerror(error))});
    }
  } else if (inside(LXImportSheetView::kWidth - 110, 90) && sheet.closeEnabled) {
    // The handlers capture this widget, which close() deletes. They are removed first so that an
    // importer still held elsewhere cannot call into a deleted sheet.
    m_importer->setRefreshHandler(nullptr);
    m_importer->setFinishHandler(nullptr);
    m_importer->close();
    close();
  }
}

// ---------------------------------------------------------------------------------------
// Dictionary window

LXDocumentMainWindow::LXDocumentMainWindow(std::shared_ptr<LXDocument> document, LXLauncherWindow &application)
    : m_document(std::move(document)), m_adapter(std::make_shared<LXImportDocumentAdapter>(m_document)),
      m_application(application), m_content(new LXDocumentWindow(m_document, this)) {
  // The content view already exists at this point, which buildMenus needs because many menu
  // entries are actions owned by it. The document is connected to the view last, when the window
  // is complete.
  setWindowTitle(ZvQtString(m_document->displayName()));
  setObjectName("LXDocumentMainWindow");
  setAcceptDrops(true);
  setCentralWidget(m_content);
  buildMenus();
  resize(760, 480);
  m_document->windowControllerDidLoadNib(m_content);
}

LXDocumentMainWindow::~LXDocumentMainWindow() {
  // Covers a window that is deleted without a closeEvent, as the launcher's destructor does. The
  // document is shared and may outlive the window, so it lets go of the view while m_content still
  // exists; Qt deletes child widgets after this body.
  m_document->close();
  m_document->setView(nullptr);
}

void LXDocumentMainWindow::buildMenus() {
  QMenu *file = menuBar()->addMenu(T("kMITEM_FileMenu"));
  // New and Open act on the launcher, so every dictionary window offers the same commands.
  m_application.addApplicationCommands(file);
  file->addAction(T("kMITEM_Close"), QKeySequence::Close, this, [this] { close(); });
  QAction *save = file->addAction(T("kMITEM_Save"), QKeySequence::Save, this, [this] { saveDocument(nullptr); });
  file->addSeparator();
  file->addAction(T("kMITEM_Import"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), this, [this] { importFile(); });
  QAction *exportAction =
      file->addAction(T("kMITEM_Export"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), this, [this] { exportFile(); });
  file->addSeparator();
  // Quitting closes the windows one by one, so each closeEvent can still ask about unsaved
  // changes.
  file->addAction(T("kMITEM_Quit"), QKeySequence::Quit, qApp, [] { QApplication::closeAllWindows(); });
  // Save and Export get their state each time the menu opens: Save needs unsaved changes and an
  // idle document, Export just an idle one.
  QObject::connect(file, &QMenu::aboutToShow, this, [this, save, exportAction] {
    save->setEnabled(m_document->isDocumentEdited() && !m_document->isBusy());
    exportAction->setEnabled(!m_document->isBusy());
  });

  QMenu *edit = menuBar()->addMenu(T("kMITEM_EditMenu"));
  // These actions belong to the content view, which also carries them out; the menus just show
  // them.
  for (LXDocumentCommand c : {LXDocumentCommand::NewRecord, LXDocumentCommand::EditRecord, LXDocumentCommand::RemoveRecord})
    edit->addAction(m_content->commandAction(c));
  edit->addSeparator();
  for (LXDocumentCommand c : {LXDocumentCommand::Cut, LXDocumentCommand::Copy, LXDocumentCommand::Paste})
    edit->addAction(m_content->commandAction(c));
  edit->addSeparator();
  for (LXDocumentCommand c : {LXDocumentCommand::Find, LXDocumentCommand::ShowSearchPanel})
    edit->addAction(m_content->commandAction(c));

  QMenu *view = menuBar()->addMenu(T("kMITEM_ViewMenu"));
  for (LXDocumentCommand c : {LXDocumentCommand::ToggleComment, LXDocumentCommand::ToggleDate})
    view->addAction(m_content->commandAction(c));

  QMenu *dictionary = menuBar()->addMenu(T("kMITEM_DictionaryMenu"));
  dictionary->addAction(m_content->commandAction(LXDocumentCommand::Maintenance));
  dictionary->addAction(T("kMITEM_NewFilter"), this, [this] {
    if (!LXDocumentController::shared().newFilter()) m_content->beep();
  });

  QMenu *help = menuBar()->addMenu(T("kMITEM_HelpMenu"));
  help->addAction(T("kMITEM_Help"), QKeySequence::HelpContents, this, [] { LXLauncherWindow::showHelp(); });

  // The view's commands depend on its current state, so they are validated whenever one of these
  // menus is about to open. The File menu has its own handler above.
  for (QMenu *m : {edit, view, dictionary})
    QObject::connect(m, &QMenu::aboutToShow, this, [this] { m_content->validateCommands(); });
}

// The importer gets its document before the sheet appears. The sheet then shares ownership of the
// importer and frees itself on closing.
void LXDocumentMainWindow::showImporter(const std::shared_ptr<LXImporter> &importer) {
  importer->setDocumentOwner(m_adapter);
  auto *sheet = new LXImportSheetWidget(importer, this);
  sheet->show();
}

void LXDocumentMainWindow::importFile() {
  // An import must not start while the document is occupied with another operation; the user just
  // hears a beep.
  if (m_document->isBusy()) return m_content->beep();
  LXImportSheet panel;
  QFileDialog dialog(this, T("kSTR_ImportSheetTitle"));
  Localize(dialog, "kBTN_Import");
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Hidden files are listed too, in addition to what the dialog shows by default.
  dialog.setFilter(dialog.filter() | QDir::Hidden);
  // The files it reads first; every file (a dictionary of another product) after, in its words.
  QString patterns;
  // Each pattern is added with a leading space; trimmed() below removes the first one.
  for (const std::string &type : LXImportableFileTypes()) patterns += QStringLiteral(" *.") + QString::fromStdString(type);
  dialog.setNameFilters({T("kSTR_ImportableFiles") + " (" + patterns.trimmed() + " " + kDictionaryPatterns + ")",
                         T("kSTR_AllFiles") + " (*)"});
  auto *accessory = new QWidget(&dialog);
  auto *form = new QFormLayout(accessory);
  auto *encodings = new QComboBox(accessory);
  // Rows are added in the order of encodingItems, so the row number of the pop-up can be passed
  // back as an encoding index.
  for (const LXEncodingItem &e : panel.encodingItems()) encodings->addItem(ZvQtString(e.title), QVariant::fromValue<qulonglong>(e.tag));
  encodings->setCurrentIndex(static_cast<int>(panel.selectedEncodingIndex()));
  form->addRow(T("kSTR_Encoding"), encodings);
  AddAccessory(dialog, accessory);
  const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  // An empty pop-up reports -1, which as a size_t would become a huge index; it is raised to 0
  // first.
  panel.selectEncodingIndex(static_cast<size_t>(std::max(0, encodings->currentIndex())));
  std::optional<LXAppAlert> alert;
  // The panel is told of a cancelled dialog too, with an empty path. It hands back an importer, an
  // alert, both or neither, so the two are checked separately.
  auto importer = panel.didEnd(ok, ok ? S(dialog.selectedFiles().front()) : std::string(), *m_adapter, &alert);
  if (alert) ShowAppAlert(this, *alert);
  if (importer) showImporter(importer);
}

// The sheet object holds the rules for names, filters and refusals; this method fills the dialog
// from it and passes the choices back. Nothing is written until a path has passed every check in
// the loop at the end.
void LXDocumentMainWindow::exportFile() {
  if (m_document->isBusy()) return m_content->beep();
  const int kind = m_document->dicType();
  LXExportSheet sheet(m_document->filterPredicate(), LXExportSmartFilters(kind), m_document->displayName());
  QFileDialog dialog(this, T("kSTR_Export"));
  Localize(dialog, "kBTN_Export");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);  // asked below, in the tool's words
  dialog.setDirectory(StartingFolderForExports());
  auto *accessory = new QWidget(&dialog);
  auto *form = new QFormLayout(accessory);
  auto *types = new QComboBox(accessory);
  types->setObjectName("exportTypePopUp");
  for (int tag = 0; tag <= 4; ++tag) types->addItem(T(LXExportTypeForTag(tag).titleKey), tag);
  auto *message = new QLabel(accessory);
  message->setWordWrap(true);
  auto *filters = new QComboBox(accessory);
  filters->setObjectName("exportFilterPopUp");
  // Separators take up a row of the pop-up as well, so they are recorded too; an item, a separator
  // and an item give 0, 1, 2.
  std::vector<size_t> itemOfRow;  // pop-up row -> sheet item
  for (size_t i = 0; i < sheet.filterItems().size(); ++i) {
    const LXExportFilterItem &item = sheet.filterItems()[i];
    if (item.kind == LXExportFilterItem::Kind::Separator) {
      filters->insertSeparator(filters->count());
      itemOfRow.push_back(i);
      continue;
    }
    // Two spaces per level stand in for the hierarchy, which a combo box cannot show.
    filters->addItem(QString(item.indentation * 2, ' ') + ZvQtString(item.title));
    itemOfRow.push_back(i);
  }
  form->addRow(T("kSTR_ExportType"), types);
  form->addRow(QString(), message);
  form->addRow(T("kSTR_ExportRecords"), filters);
  AddAccessory(dialog, accessory);
  // Brings the whole dialog in line with the chosen type: explanation, name filter, suffix and
  // proposed name. The sheet is changed first, because the message and the name are read from it.
  auto changeType = [&](int row) {
    const int tag = types->itemData(row).toInt();
    sheet.changeExportType(tag);
    message->setText(ZvQtString(sheet.message()));
    const QString ext = QString::fromLatin1(LXExportTypeForTag(tag).extension);
    dialog.setNameFilter(types->itemText(row) + " (*." + ext + ")");
    dialog.setDefaultSuffix(ext);
    dialog.selectFile(ZvQtString(sheet.proposedFileName()));
  };
  QObject::connect(types, QOverload<int>::of(&QComboBox::currentIndexChanged), &dialog, changeType);
  // The first row was selected before the signal was connected, so the first update is made by
  // hand.
  changeType(0);
  // A refused path or a declined replacement shows the same dialog again with the user's choices
  // intact. Cancelling leaves, and so does one export attempt, whether or not it succeeded.
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The extension is settled before the checks, so that they examine the very file that will be
    // written: a typed name without its extension could otherwise hide an existing file.
    const std::string path = sheet.pathWithRequiredExtension(S(dialog.selectedFiles().front()));
    // A dictionary that is open in a window is known to the launcher; its list of open files goes
    // into the check.
    if (auto refusal = LXExportSheet::refusalForPath(path, m_application.openFiles())) {
      ShowAppAlert(this, *refusal);
      continue;
    }
    struct stat st;
    // A successful stat means that something exists at the path already.
    if (stat(path.c_str(), &st) == 0 && !ConfirmReplace(this, path)) continue;
    const int row = filters->currentIndex();
    if (row >= 0 && static_cast<size_t>(row) < itemOfRow.size()) sheet.selectFilterIndex(itemOfRow[static_cast<size_t>(row)]);
    const LXExportResult result = sheet.exportRecords(m_document->recordsSnapshot(), path);
    // An empty title means there is nothing to report. The alert is informational if the file was
    // written with error 0, and a warning in every other case.
    if (!result.alertTitle.empty())
      ShowAppAlert(this, {result.alertTitle, result.alertMessage}, !(result.fileWritten && result.writeError == 0));
    return;
  }
}

// Calls done with the outcome, which may be after this method has returned. An unchanged document
// counts as saved and reports true at once. An empty done, as the Save command passes, is allowed.
void LXDocumentMainWindow::saveDocument(std::function<void(bool)> done) {
  if (!m_document->isDocumentEdited()) {
    if (done) done(true);
    return;
  }
  m_document->saveToURL(m_document->fileURL(), m_document->fileType(), [done](bool success) {
    if (done) done(success);
  });
}

void LXDocumentMainWindow::closeEvent(QCloseEvent *event) {
  const int kind = m_document->dicType();
  // Dictionaries of kinds 3 and 6 are asked about; others close directly. m_closing marks the
  // second close() after a successful save, so the question is not repeated.
  if (!m_closing && (kind == 3 || kind == 6) && m_document->isDocumentEdited()) {
    // An expert dictionary edited in memory: its changes are kept only by saving.
    const ZvSaveChangesAnswer answer = ZvQtAskToSaveChanges(
        this, windowTitle(), ZvQtString(LXAppFormat("kSTR_SaveChangesFormat", {m_document->displayName()})),
        T("kSTR_SaveChangesMessage"), T("kBTN_Save"), T("kBTN_DontSave"), T("kBTN_Cancel"));
    if (answer == ZvSaveChangesAnswer::Save) {
      // Saving finishes through a callback, so this close is refused for now and started again
      // from there. If saving fails, the window stays open with its changes.
      event->ignore();
      // The window may be gone by the time the callback runs; the QPointer is then null and
      // nothing is touched.
      QPointer<LXDocumentMainWindow> self(this);
      saveDocument([self](bool saved) {
        if (!self || !saved) return;
        self->m_closing = true;
        self->close();
      });
      return;
    }
    if (answer == ZvSaveChangesAnswer::Cancel) {
      event->ignore();
      return;
    }
  }
  // Reached for unedited documents, for kinds that do not ask, after a completed save and when the
  // user discards the changes. The launcher is told last, because it schedules this window's
  // deletion.
  m_document->close();
  QMainWindow::closeEvent(event);
  m_application.windowDidClose(this);
}

void LXDocumentMainWindow::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) event->acceptProposedAction();
}

void LXDocumentMainWindow::dropEvent(QDropEvent *event) {
  LXPasteboard pb;
  // Local files win. Dropped text is used when no local file came with it, so a web link that also
  // offers text is treated as that text.
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile()) pb.filePaths.push_back(S(url.toLocalFile()));
  if (pb.filePaths.empty() && event->mimeData()->hasText()) pb.string = event->mimeData()->text().toStdU16String();
  std::optional<LXAppAlert> alert;
  auto importer = LXImportFromPasteboard(*m_adapter, pb, &alert);
  if (alert) ShowAppAlert(this, *alert);
  if (importer) showImporter(importer);
  event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------
// Application window

LXLauncherWindow::LXLauncherWindow() {
  setWindowTitle("Lexwright");
  setObjectName("LXLauncherWindow");
  auto *central = new QWidget(this);
  auto *layout = new QVBoxLayout(central);
  auto *create = new QPushButton(T("kMITEM_NewDictionary"), central);
  auto *open = new QPushButton(T("kMITEM_Open"), central);
  auto *expert = new QPushButton(T("kMITEM_NewExpertDictionary"), central);
  auto *help = new QPushButton(T("kMITEM_Help"), central);
  for (QPushButton *b : {create, open, expert, help}) layout->addWidget(b);
  setCentralWidget(central);
  QObject::connect(create, &QPushButton::clicked, this, [this] { newDocument(); });
  QObject::connect(open, &QPushButton::clicked, this, [this] { openDocument(); });
  QObject::connect(expert, &QPushButton::clicked, this, [this] { newExpertDictionary(); });
  QObject::connect(help, &QPushButton::clicked, this, [] { showHelp(); });
  QMenu *file = menuBar()->addMenu(T("kMITEM_FileMenu"));
  addApplicationCommands(file);
  file->addSeparator();
  file->addAction(T("kMITEM_Quit"), QKeySequence::Quit, qApp, [] { QApplication::closeAllWindows(); });
  QMenu *helpMenu = menuBar()->addMenu(T("kMITEM_HelpMenu"));
  helpMenu->addAction(T("kMITEM_Help"), QKeySequence::HelpContents, this, [] { showHelp(); });

  // The shared controller knows no windows; these hooks let it find, raise and open documents
  // through the launcher's list.
  LXDocumentController::Hooks hooks;
  hooks.isDocumentOpen = [this](const std::string &path) {
    for (const auto *w : m_windows)
      if (!w->document()->isClosed() && w->document()->fileURL() == path) return true;
    return false;
  };
  hooks.bringDocumentToFront = [this](const std::string &path) {
    for (auto *w : m_windows)
      if (w->document()->fileURL() == path) w->content()->bringToFront();
  };
  hooks.openDocument = [this](const std::string &path) -> std::optional<std::u16string> {
    // A returned path tells the controller that opening failed; nullopt means success, including
    // when the file was open already.
    if (!openPath(path)) return LXUTF16(path);
    return std::nullopt;
  };
  hooks.currentDocumentKind = [this]() -> std::optional<uint16_t> {
    // When the active window is the launcher or a dialog, no dictionary is current and the result
    // is empty.
    for (auto *w : m_windows)
      if (w->isActiveWindow()) return static_cast<uint16_t>(w->document()->dicType());
    return std::nullopt;
  };
  LXDocumentController::shared().setHooks(hooks);
}

LXLauncherWindow::~LXLauncherWindow() {
  std::vector<LXDocumentMainWindow *> windows;
  // Emptying the list first means that code running during the deletions finds no half-destroyed
  // window in it. The windows must go now because each holds a reference to this launcher.
  windows.swap(m_windows);
  for (auto *w : windows) delete w;
}

// Shared by the launcher's own File menu and that of every dictionary window. The launcher is the
// receiver in both cases, so the commands work the same from either.
void LXLauncherWindow::addApplicationCommands(QMenu *file) {
  file->addAction(T("kMITEM_NewDictionary"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this,
                  [this] { newDocument(); });
  file->addAction(T("kMITEM_Open"), QKeySequence::Open, this, [this] { openDocument(); });
  file->addAction(T("kMITEM_NewExpertDictionary"), this, [this] { newExpertDictionary(); });
  file->addSeparator();
}

// The help page; when no browser opens it, the user is told where it is.
void LXLauncherWindow::showHelp() {
  VoShowHelp("dictionary/help/lexwright.html", "lexwright", [](const std::string &path) {
    // Posted to the application object so that the alert opens from the GUI thread's event loop,
    // whichever thread reports the failure. The path is captured by value because the callback has
    // returned by then.
    QMetaObject::invokeMethod(
        qApp,
        [path] {
          ShowAppAlert(QApplication::activeWindow(),
                       LXAppAlert{LXAppString("kSTR_HelpNotOpened"), LXAppFormat("kSTR_HelpPageAt", {LXUTF16(path)})},
                       false);
        },
        Qt::QueuedConnection);
  });
}

// Paths of the documents still open, which exportFile uses to refuse overwriting one of them.
std::vector<std::string> LXLauncherWindow::openFiles() const {
  std::vector<std::string> files;
  for (const auto *w : m_windows)
    if (!w->document()->isClosed()) files.push_back(w->document()->fileURL());
  return files;
}

void LXLauncherWindow::windowDidClose(LXDocumentMainWindow *window) {
  auto it = std::find(m_windows.begin(), m_windows.end(), window);
  // A window that is no longer listed has been handled before, so its deletion is not scheduled
  // twice.
  if (it == m_windows.end()) return;
  m_windows.erase(it);
  // Freed once its events are done: the document then hands its file back to the server.
  window->deleteLater();
}

void LXLauncherWindow::newDocument() {
  auto &controller = LXDocumentController::shared();
  const auto panel = controller.newDocumentPanel();
  QFileDialog dialog(this, ZvQtString(panel.title), QString::fromStdString(panel.directory),
                     T("kSTR_UserDictionaryFiles") + " (*.nudic)");
  Localize(dialog, "kSTR_Create");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);  // the controller's own rules decide
  // Set after Localize, which has just put its general texts on the same two labels.
  dialog.setLabelText(QFileDialog::FileName, ZvQtString(panel.nameFieldLabel));
  dialog.setLabelText(QFileDialog::Accept, ZvQtString(panel.prompt));
  dialog.setDefaultSuffix("nudic");
  dialog.setFilter(dialog.filter() | QDir::Hidden);
  dialog.selectFile(ZvQtString(panel.proposedName));
  LXFolderChooser chooser;
  chooser.setup();
  auto *accessory = new QWidget(&dialog);
  auto *row = new QHBoxLayout(accessory);
  auto *folders = new QComboBox(accessory);
  // The tag travels as item data, because hidden folders are left out and the row number need not
  // equal the tag.
  for (int tag : chooser.visibleTags())
    folders->addItem(T(tag == 0   ? "kMITEM_UserDictionaries"
                       : tag == 1 ? "kMITEM_SharedDictionaries"
                                  : "kMITEM_ICloudDriveDictionaries"),
                     tag);
  auto *message = new QLabel(accessory);
  auto *move = new QPushButton(T("kBTN_Move"), accessory);
  row->addWidget(folders);
  row->addWidget(message, 1);
  row->addWidget(move);
  // Tells the chooser which folder is selected and where the dialog stands, then shows its verdict
  // in the message and the Move button. It runs on a new choice, on entering a directory and after
  // a move.
  auto update = [&] {
    chooser.changeTargetFolder(folders->currentData().toInt(), S(dialog.directory().absolutePath()));
    message->setText(ZvQtString(chooser.message()));
    move->setEnabled(chooser.moveEnabled());
  };
  QObject::connect(folders, QOverload<int>::of(&QComboBox::currentIndexChanged), &dialog, [&](int) { update(); });
  QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&](const QString &) { update(); });
  // The chooser names the folder to go to; if it has none the user hears a beep. Either way the
  // message and button are brought up to date.
  QObject::connect(move, &QPushButton::clicked, &dialog, [&] {
    if (auto folder = chooser.moveToFolder()) dialog.setDirectory(QString::fromStdString(*folder));
    else QApplication::beep();
    update();
  });
  AddAccessory(dialog, accessory);
  // Sets the message and the Move button before the dialog first appears.
  update();
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  std::optional<LXAppAlert> alert;
  controller.createNewUserDictionary(S(dialog.selectedFiles().front()), true, &alert);
  if (alert) ShowAppAlert(this, *alert);
}

void LXLauncherWindow::openDocument() {
  // Starts in the folder with tag 0, the user dictionaries.
  QFileDialog dialog(this, T("kSTR_OpenDictionary"), QString::fromStdString(LXFolderChooser::folderForTag(0)));
  Localize(dialog, "kBTN_Open");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({T("kSTR_DictionaryFiles") + " (" + kDictionaryPatterns + ")", T("kSTR_AllFiles") + " (*)"});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  openPath(S(dialog.selectedFiles().front()));
}

// Opens a dictionary, or raises the window that already shows it, so one file does not get two
// editors. Returns false after showing an alert when the file cannot be read.
bool LXLauncherWindow::openPath(const std::string &path) {
  for (auto *w : m_windows)
    if (w->document()->fileURL() == path && !w->document()->isClosed()) {
      w->content()->bringToFront();
      return true;
    }
  auto document = LXDocument::create();
  std::optional<LXDocumentError> error;
  // The document is read before a window is made, so a failure leaves no empty window behind.
  if (!document->readFromURL(path, LXDocument::typeNameForPath(path), &error)) {
    ShowAppAlert(this, LXDocumentOpenAlert(path, error));
    return false;
  }
  auto *window = new LXDocumentMainWindow(document, *this);
  // The list holds the bare pointer that owns the window; windowDidClose or the launcher's
  // destructor frees it.
  m_windows.push_back(window);
  window->show();
  return true;
}

void LXLauncherWindow::newExpertDictionary() {
  // The setup belongs to the shared controller and outlives this dialog, which just edits and runs
  // it.
  LXExpertSetup &setup = LXDocumentController::shared().expertSetup();
  QDialog dialog(this);
  dialog.setWindowTitle(T("kMITEM_NewExpertDictionary"));
  auto *form = new QFormLayout(&dialog);
  auto *source = new QLineEdit(&dialog), *expert = new QLineEdit(&dialog), *nlp = new QLineEdit(&dialog);
  auto *encodings = new QComboBox(&dialog);
  setup.windowDidBecomeMain();
  for (const LXEncodingItem &e : setup.encodingItems()) encodings->addItem(ZvQtString(e.title));
  encodings->setCurrentIndex(static_cast<int>(setup.selectedEncodingIndex()));
  form->addRow(T("kSTR_SourceFile"), source);
  form->addRow(T("kSTR_Encoding"), encodings);
  form->addRow(T("kSTR_ExpertDictionaryName"), expert);
  form->addRow(T("kSTR_NlpExpertDictionaryName"), nlp);
  auto *create = new QPushButton(T("kSTR_Create"), &dialog);
  form->addRow(create);
  QObject::connect(create, &QPushButton::clicked, &dialog, [&] {
    // The fields are handed over on the click, so a user who corrects a path after a failed
    // attempt can simply press the button again.
    setup.setSourcePath(S(source->text()));
    setup.setExpertPath(S(expert->text()));
    setup.setNlpPath(S(nlp->text()));
    setup.selectSourceEncoding(static_cast<size_t>(std::max(0, encodings->currentIndex())));
    // A refused setup leaves the dialog open with the entries as they were.
    if (!setup.create()) {
      QApplication::beep();
      return;
    }
    // Blocks until the creator has finished, since the report shown next is its result.
    setup.creator().waitUntilFinished();
    const auto &report = setup.creator().report();
    QMessageBox::information(&dialog, ZvQtString(report.status), ZvQtString(report.message));
    setup.creator().closeReport();
    // Whether the dialog closes is left to the setup: it stays up as long as the setup still
    // counts itself visible after the report.
    if (!setup.isVisible()) dialog.accept();
  });
  dialog.exec();
}
