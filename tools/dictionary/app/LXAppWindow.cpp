// The dictionary tool's windows on Qt.
#include "LXAppWindow.h"

#include <algorithm>
#include <cstring>

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

#include "LXDocumentController.h"
#include "LXExpertCreator.h"
#include "LXImportSheet.h"
#include "LXImportSheetView.h"
#include "LXSupport.h"
#include "ZvCanvas.h"
#include "ZvRunLoop.h"

namespace {
QString Q(const std::u16string &s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString &s) { return s.toStdString(); }

void ShowAppAlert(QWidget *parent, const LXAppAlert &alert) {
  QMessageBox box(QMessageBox::Warning, Q(alert.title), Q(alert.message), QMessageBox::Ok, parent);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
}

std::string TypeNameForPath(const std::string &path) {
  const std::string ext = path.substr(path.find_last_of('.') + 1);
  if (ext == "nedic" || ext == "ywkedic") return kLXDocumentTypeExpertDic;
  if (ext == "nnlpe" || ext == "ywknlpe") return kLXDocumentTypeExpertNlp;
  return kLXDocumentTypeUserDic;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Import sheet

LXImportSheetWidget::LXImportSheetWidget(std::shared_ptr<LXImporter> importer, QWidget *parent)
    : QDialog(parent), m_importer(std::move(importer)) {
  setWindowModality(Qt::WindowModal);
  setFixedSize(LXImportSheetView::kWidth, LXImportSheetView::kHeight);
  setAttribute(Qt::WA_DeleteOnClose);
  m_importer->setRefreshHandler([this] { refresh(); });
  m_importer->setFinishHandler([this] { refresh(); });
}

void LXImportSheetWidget::refresh() { update(); }

void LXImportSheetWidget::paintEvent(QPaintEvent *) {
  ZvCanvas canvas(LXImportSheetView::kWidth, LXImportSheetView::kHeight);
  LXImportSheetView::draw(canvas, *m_importer);
  QImage image(canvas.pixels(), canvas.width(), canvas.height(), canvas.stride(), QImage::Format_ARGB32_Premultiplied);
  QPainter p(this);
  p.drawImage(0, 0, image);
}

void LXImportSheetWidget::mousePressEvent(QMouseEvent *event) {
  const QPointF at = event->position();
  const double by = LXImportSheetView::kHeight - 48;
  auto inside = [&](double x, double w) { return at.x() >= x && at.x() <= x + w && at.y() >= by && at.y() <= by + 28; };
  const LXImporter::Sheet &sheet = m_importer->sheet();
  if (inside(20, 90) && sheet.stopEnabled) {
    m_importer->stop();
  } else if (inside(LXImportSheetView::kWidth - 250, 120) && !sheet.saveErrorsHidden) {
    const QString path = QFileDialog::getSaveFileName(this, Q(LXAppString("Save import errors")), QString(), "RTF (*.rtf)");
    if (!path.isEmpty()) {
      int error = 0;
      if (!m_importer->saveErrorsToPath(S(path), &error))
        ShowAppAlert(this, {LXAppString("kSTR_Error"), LXUTF16(std::strerror(error))});
    }
  } else if (inside(LXImportSheetView::kWidth - 110, 90) && sheet.closeEnabled) {
    m_importer->setRefreshHandler(nullptr);
    m_importer->setFinishHandler(nullptr);
    m_importer->close();
    close();
  }
}

// ---------------------------------------------------------------------------------------
// Document window

LXDocumentWindow::LXDocumentWindow(std::shared_ptr<LXDocument> document)
    : m_document(std::move(document)), m_adapter(std::make_shared<LXImportDocumentAdapter>(m_document)),
      m_table(new QTableWidget(this)) {
  setWindowTitle(Q(m_document->displayName()));
  setAcceptDrops(true);
  m_table->setColumnCount(4);
  m_table->setHorizontalHeaderLabels({Q(LXAppString("kSTR_ColumnYomi")), Q(LXAppString("kSTR_ColumnHyoki")),
                                      Q(LXAppString("kSTR_ColumnHinshi")), "Comment"});
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  setCentralWidget(m_table);
  QMenu *file = menuBar()->addMenu("File");
  file->addAction("Import…", [this] { importFile(); });
  file->addAction("Export…", [this] { exportFile(); });
  QMenu *edit = menuBar()->addMenu("Edit");
  edit->addAction("Copy", QKeySequence::Copy, [this] { m_document->copy(); });
  edit->addAction("Paste", QKeySequence::Paste, [this] { m_document->paste(); });
  resize(640, 420);
  m_document->windowControllerDidLoadNib(this);
}

LXDocumentWindow::~LXDocumentWindow() {
  m_document->close();
  m_document->setView(nullptr);
}

void LXDocumentWindow::reloadTable() {
  const auto &rows = m_document->filteredRecords();
  m_table->setRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const LXRecord &r = rows[i];
    const std::u16string cells[] = {r.yomi(), r.hyoki(), r.displayHinshi().value_or(u""), r.comment().value_or(u"")};
    for (int c = 0; c < 4; ++c) m_table->setItem(static_cast<int>(i), c, new QTableWidgetItem(Q(cells[c])));
  }
}

void LXDocumentWindow::setStatusText(const std::u16string &text) { statusBar()->showMessage(Q(text)); }

std::vector<size_t> LXDocumentWindow::selectedRows() const {
  std::vector<size_t> rows;
  for (const QModelIndex &i : m_table->selectionModel()->selectedRows()) rows.push_back(static_cast<size_t>(i.row()));
  std::sort(rows.begin(), rows.end());
  return rows;
}

void LXDocumentWindow::beep() { QApplication::beep(); }

void LXDocumentWindow::bringToFront() {
  show();
  raise();
  activateWindow();
}

void LXDocumentWindow::beginAlertSheet(const LXAlert &alert, std::function<void(long)> completion) {
  QMessageBox box(QMessageBox::Warning, Q(alert.title), Q(alert.message), QMessageBox::NoButton, this);
  box.setWindowModality(Qt::WindowModal);
  if (!alert.informativeText.empty()) box.setInformativeText(Q(alert.informativeText));
  std::vector<std::pair<QAbstractButton *, long>> buttons;
  for (const LXAlertButton &b : alert.buttons) buttons.push_back({box.addButton(Q(b.title), QMessageBox::AcceptRole), b.returnCode});
  if (buttons.empty()) box.addButton(QMessageBox::Ok);
  box.exec();
  long code = buttons.empty() ? 1 : buttons.front().second;
  for (const auto &[button, c] : buttons)
    if (box.clickedButton() == button) code = c;
  if (completion) completion(code);
}

void LXDocumentWindow::showImporter(const std::shared_ptr<LXImporter> &importer) {
  importer->setDocumentOwner(m_adapter);
  auto *sheet = new LXImportSheetWidget(importer, this);
  sheet->show();
}

void LXDocumentWindow::importFile() {
  LXImportSheet panel;
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto *encodings = new QComboBox(&dialog);
  for (const LXEncodingItem &e : panel.encodingItems()) encodings->addItem(Q(e.title), QVariant::fromValue<qulonglong>(e.tag));
  encodings->setCurrentIndex(static_cast<int>(panel.selectedEncodingIndex()));
  if (auto *layout = dialog.layout()) layout->addWidget(encodings);
  const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  panel.selectEncodingIndex(static_cast<size_t>(std::max(0, encodings->currentIndex())));
  std::optional<LXAppAlert> alert;
  auto importer = panel.didEnd(ok, ok ? S(dialog.selectedFiles().front()) : std::string(), *m_adapter, &alert);
  if (alert) ShowAppAlert(this, *alert);
  if (importer) showImporter(importer);
}

void LXDocumentWindow::exportFile() {
  const int kind = m_document->dicType();
  LXExportSheet sheet(m_document->filterPredicate(), LXExportSmartFilters(kind), m_document->displayName());
  QFileDialog dialog(this, "Export");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto *types = new QComboBox(&dialog);
  for (int tag = 0; tag <= 4; ++tag) types->addItem(QString::fromLatin1(LXExportTypeForTag(tag).extension), tag);
  auto *filters = new QComboBox(&dialog);
  for (const LXExportFilterItem &item : sheet.filterItems()) {
    if (item.kind == LXExportFilterItem::Kind::Separator) filters->insertSeparator(filters->count());
    else filters->addItem(QString(item.indentation * 2, ' ') + Q(item.title));
  }
  if (auto *layout = dialog.layout()) {
    layout->addWidget(types);
    layout->addWidget(filters);
  }
  dialog.selectFile(Q(m_document->displayName()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  sheet.changeExportType(types->currentData().toInt());
  int item = 0;
  for (size_t i = 0; i < sheet.filterItems().size(); ++i) {
    if (sheet.filterItems()[i].kind == LXExportFilterItem::Kind::Separator) continue;
    if (item++ == filters->currentIndex()) sheet.selectFilterIndex(i);
  }
  LXExportResult result = sheet.exportRecords(m_document->recordsSnapshot(), S(dialog.selectedFiles().front()));
  if (!result.alertTitle.empty()) ShowAppAlert(this, {result.alertTitle, result.alertMessage});
}

void LXDocumentWindow::closeEvent(QCloseEvent *event) {
  m_document->close();
  QMainWindow::closeEvent(event);
}

void LXDocumentWindow::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) event->acceptProposedAction();
}

void LXDocumentWindow::dropEvent(QDropEvent *event) {
  LXPasteboard pb;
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
// Launcher

LXLauncherWindow::LXLauncherWindow() {
  setWindowTitle("Lexwright");
  auto *central = new QWidget(this);
  auto *layout = new QVBoxLayout(central);
  auto *create = new QPushButton(Q(LXAppString("kSTR_CreateUserDictionary")), central);
  auto *open = new QPushButton("Open…", central);
  auto *expert = new QPushButton("New Expert Dictionary…", central);
  layout->addWidget(create);
  layout->addWidget(open);
  layout->addWidget(expert);
  setCentralWidget(central);
  QObject::connect(create, &QPushButton::clicked, [this] { newDocument(); });
  QObject::connect(open, &QPushButton::clicked, [this] { openDocument(); });
  QObject::connect(expert, &QPushButton::clicked, [this] { newExpertDictionary(); });
  LXDocumentController::Hooks hooks;
  hooks.isDocumentOpen = [this](const std::string &path) {
    for (const auto &w : m_windows)
      if (!w->document()->isClosed() && w->document()->fileURL() == path) return true;
    return false;
  };
  hooks.bringDocumentToFront = [this](const std::string &path) {
    for (const auto &w : m_windows)
      if (w->document()->fileURL() == path) w->bringToFront();
  };
  hooks.openDocument = [this](const std::string &path) -> std::optional<std::u16string> {
    if (!openPath(path)) return LXUTF16(path);
    return std::nullopt;
  };
  LXDocumentController::shared().setHooks(hooks);
}

void LXLauncherWindow::newDocument() {
  auto &controller = LXDocumentController::shared();
  const auto panel = controller.newDocumentPanel();
  QFileDialog dialog(this, Q(panel.title), QString::fromStdString(panel.directory), "*.nudic");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setLabelText(QFileDialog::FileName, Q(panel.nameFieldLabel));
  dialog.setLabelText(QFileDialog::Accept, Q(panel.prompt));
  dialog.setDefaultSuffix("nudic");
  dialog.selectFile(Q(panel.proposedName));
  LXFolderChooser chooser;
  chooser.setup();
  auto *folders = new QComboBox(&dialog);
  for (int tag : chooser.visibleTags())
    folders->addItem(Q(LXAppString(tag == 0 ? "kMITEM_UserDictionaries"
                                            : tag == 1 ? "kMITEM_SharedDictionaries" : "kMITEM_ICloudDriveDictionaries")),
                     tag);
  auto *move = new QPushButton(Q(LXAppString("kBTN_Move")), &dialog);
  QObject::connect(move, &QPushButton::clicked, [&] {
    chooser.changeTargetFolder(folders->currentData().toInt(), S(dialog.directory().absolutePath()));
    if (auto folder = chooser.moveToFolder()) dialog.setDirectory(QString::fromStdString(*folder));
    else QApplication::beep();
  });
  if (auto *layout = dialog.layout()) {
    layout->addWidget(folders);
    layout->addWidget(move);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  std::optional<LXAppAlert> alert;
  controller.createNewUserDictionary(S(dialog.selectedFiles().front()), true, &alert);
  if (alert) ShowAppAlert(this, *alert);
}

void LXLauncherWindow::openDocument() {
  const QString path = QFileDialog::getOpenFileName(this, "Open", QString::fromStdString(LXFolderChooser::folderForTag(0)),
                                                    "Dictionaries (*.nudic *.nedic *.nnlpe *.ywkudic *.ywkedic *.ywknlpe)");
  if (!path.isEmpty()) openPath(S(path));
}

bool LXLauncherWindow::openPath(const std::string &path) {
  auto document = LXDocument::create();
  std::optional<LXDocumentError> error;
  if (!document->readFromURL(path, TypeNameForPath(path), &error)) {
    ShowAppAlert(this, {LXAppString("kSTR_Error"), error ? error->localizedDescription : LXUTF16(path)});
    return false;
  }
  auto window = std::make_unique<LXDocumentWindow>(document);
  window->show();
  m_windows.push_back(std::move(window));
  return true;
}

void LXLauncherWindow::newExpertDictionary() {
  LXExpertSetup &setup = LXDocumentController::shared().expertSetup();
  QDialog dialog(this);
  auto *form = new QFormLayout(&dialog);
  auto *source = new QLineEdit(&dialog), *expert = new QLineEdit(&dialog), *nlp = new QLineEdit(&dialog);
  auto *encodings = new QComboBox(&dialog);
  setup.windowDidBecomeMain();
  for (const LXEncodingItem &e : setup.encodingItems()) encodings->addItem(Q(e.title));
  encodings->setCurrentIndex(static_cast<int>(setup.selectedEncodingIndex()));
  form->addRow("Source", source);
  form->addRow("Encoding", encodings);
  form->addRow(Q(LXAppString("kSTR_ExpertDictionaryName")), expert);
  form->addRow(Q(LXAppString("kSTR_NlpExpertDictionaryName")), nlp);
  auto *create = new QPushButton(Q(LXAppString("kSTR_Create")), &dialog);
  form->addRow(create);
  QObject::connect(create, &QPushButton::clicked, [&] {
    setup.setSourcePath(S(source->text()));
    setup.setExpertPath(S(expert->text()));
    setup.setNlpPath(S(nlp->text()));
    setup.selectSourceEncoding(static_cast<size_t>(std::max(0, encodings->currentIndex())));
    if (!setup.create()) {
      QApplication::beep();
      return;
    }
    setup.creator().waitUntilFinished();
    const auto &report = setup.creator().report();
    QMessageBox::information(&dialog, Q(report.status), Q(report.message));
    setup.creator().closeReport();
    if (!setup.isVisible()) dialog.accept();
  });
  dialog.exec();
}
