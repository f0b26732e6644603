#include "LXDocumentWindow.h"

#include "LXMaintenance.h"
#include "LXRecordEditor.h"
#include "LXRecordEditorPanel.h"
#include "LXSupport.h"
#include "ZvQtPanels.h"

#include <QtCore/QAbstractTableModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

namespace {
QString Q(const std::u16string &s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

// The shown records, one column per record key.
class LXDocumentTableModel : public QAbstractTableModel {
 public:
  explicit LXDocumentTableModel(std::weak_ptr<LXDocument> document) : m_document(std::move(document)) {}
  static const std::vector<const char *> &keys() {
    static const std::vector<const char *> k = {kLXRecordYomiKey, kLXRecordHyokiKey, kLXRecordHinshiKey,
                                                kLXRecordCommentKey, kLXRecordTimeKey};
    return k;
  }
  int rowCount(const QModelIndex &parent) const override {
    auto d = m_document.lock();
    return parent.isValid() || !d ? 0 : static_cast<int>(d->numberOfRows());
  }
  int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : static_cast<int>(keys().size()); }
  QVariant data(const QModelIndex &index, int role) const override {
    auto d = m_document.lock();
    if (!d || role != Qt::DisplayRole) return {};
    const LXRecord *r = d->recordAtRow(static_cast<size_t>(index.row()));
    if (!r) return {};
    auto value = r->valueForKey(keys()[static_cast<size_t>(index.column())]);
    if (!value) return {};
    if (index.column() == 4) return Q(LXDateTransformer(*value));
    return Q(*value);
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= static_cast<int>(keys().size()))
      return {};
    return QString::fromLatin1(keys()[static_cast<size_t>(section)]);
  }
  void reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  std::weak_ptr<LXDocument> m_document;
};

LXDocumentWindow::LXDocumentWindow(std::shared_ptr<LXDocument> document, QWidget *parent)
    : QWidget(parent), m_document(document) {
  m_model = new LXDocumentTableModel(document);
  m_model->setParent(this);
  m_table = new QTableView;
  m_table->setModel(m_model);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_status = new QLabel;
  m_progress = new QProgressBar;
  m_progress->setRange(0, 0);
  m_progress->setMaximumWidth(80);
  m_progress->hide();
  auto *bar = new QHBoxLayout;
  bar->addWidget(m_progress);
  bar->addWidget(m_status, 1);
  auto *column = new QVBoxLayout(this);
  column->addWidget(m_table, 1);
  column->addLayout(bar);
  QObject::connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
    if (auto d = m_document.lock()) d->doubleAction(index.row());
  });
}

LXDocumentWindow::~LXDocumentWindow() {
  if (auto d = m_document.lock())
    if (d->view() == this) d->setView(nullptr);
}

void LXDocumentWindow::reloadTable() { m_model->reset(); }
void LXDocumentWindow::noteNumberOfRowsChanged() { m_model->reset(); }
void LXDocumentWindow::setStatusText(const std::u16string &text) { m_status->setText(Q(text)); }
void LXDocumentWindow::startProgress() { m_progress->show(); }
void LXDocumentWindow::stopProgress() { m_progress->hide(); }

std::vector<size_t> LXDocumentWindow::selectedRows() const {
  std::vector<size_t> rows;
  if (!m_table->selectionModel()) return rows;
  for (const QModelIndex &i : m_table->selectionModel()->selectedRows()) rows.push_back(static_cast<size_t>(i.row()));
  std::sort(rows.begin(), rows.end());
  return rows;
}

void LXDocumentWindow::selectRows(const std::vector<size_t> &rows) {
  m_table->clearSelection();
  for (size_t r : rows)
    m_table->selectionModel()->select(m_model->index(static_cast<int>(r), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void LXDocumentWindow::scrollRowToVisible(size_t row) { m_table->scrollTo(m_model->index(static_cast<int>(row), 0)); }
void LXDocumentWindow::deselectAll() { m_table->clearSelection(); }
bool LXDocumentWindow::recordTableIsFirstResponder() const { return m_table->hasFocus() || !QApplication::focusWidget(); }
bool LXDocumentWindow::isMainWindow() const { return isActiveWindow() || !QApplication::activeWindow(); }
bool LXDocumentWindow::hasAttachedSheet() const { return m_sheet && m_sheet->isSheetActive(); }
void LXDocumentWindow::updateControls() { update(); }

void LXDocumentWindow::bringToFront() {
  raise();
  activateWindow();
}

void LXDocumentWindow::removeDateColumn() {
  m_table->setColumnHidden(4, true);
  m_dateColumnShown = false;
}

void LXDocumentWindow::beep() { ZvQtBeep(); }

void LXDocumentWindow::beginAlertSheet(const LXAlert &alert, std::function<void(long)> completion) {
  ZvQtAlert a;
  a.messageText = LXUTF8(alert.title.empty() ? alert.message : alert.title);
  a.informativeText = LXUTF8(alert.title.empty() ? alert.informativeText : alert.message);
  std::vector<long> codes;
  for (const LXAlertButton &b : alert.buttons) {
    a.buttons.push_back(LXUTF8(b.title));
    codes.push_back(b.returnCode);
  }
  ZvQtRunAlert(a, this, [codes, completion](int response) {
    size_t i = static_cast<size_t>(response - kZvAlertFirstButtonReturn);
    if (completion) completion(i < codes.size() ? codes[i] : 0);
  });
}

void LXDocumentWindow::beginRecordEditorSheet(LXRecordEditor &editor) {
  delete m_sheet;
  m_sheet = new ZvQtSheet(this);
  auto *layout = new QVBoxLayout(m_sheet);
  layout->addWidget(new LXRecordEditorPanel(editor));
  LXRecordEditor *e = &editor;
  m_sheet->beginSheet([e](int code) {
    if (code == 0 && e->isShown()) e->cancel();  // Escape
  });
}

void LXDocumentWindow::endRecordEditorSheet(LXRecordEditor &) {
  if (!m_sheet) return;
  ZvQtSheet *sheet = m_sheet;
  m_sheet = nullptr;
  if (sheet->isSheetActive()) sheet->endSheet(1);
  sheet->hide();
  sheet->deleteLater();
}

void LXDocumentWindow::beginReorganizePanel(uint16_t clearType, std::function<void(long, uint16_t)> completion) {
  delete m_sheet;
  m_sheet = new ZvQtSheet(this);
  auto panel = std::make_shared<LXReorganizePanel>();
  panel->setClearType(clearType);
  auto *layout = new QVBoxLayout(m_sheet);
  static const char *const kLabels[] = {"kSTR_ClearLikelihood", "kSTR_ClearUsage", "kSTR_ClearKugiri",
                                        "kSTR_ClearLearning"};
  std::vector<QCheckBox *> boxes;
  for (size_t i = 0; i < panel->numberOfCells(); ++i) {
    auto *box = new QCheckBox(Q(LXLocalizedString(kLabels[i % 4])));
    box->setChecked(panel->stateAt(i) == LXReorganizePanel::CellState::On);
    layout->addWidget(box);
    boxes.push_back(box);
  }
  auto *ok = new QPushButton(Q(LXLocalizedString("kBTN_OK")));
  auto *cancel = new QPushButton(Q(LXLocalizedString("kBTN_Cancel")));
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  ZvQtSheet *sheet = m_sheet;
  QObject::connect(ok, &QPushButton::clicked, sheet, [sheet] { sheet->endSheet(1); });
  QObject::connect(cancel, &QPushButton::clicked, sheet, [sheet] { sheet->endSheet(0); });
  sheet->beginSheet([this, sheet, panel, boxes, completion](int code) {
    for (size_t i = 0; i < boxes.size(); ++i)
      panel->setStateAt(i, boxes[i]->isChecked() ? LXReorganizePanel::CellState::On : LXReorganizePanel::CellState::Off);
    uint16_t chosen = panel->clearType();
    if (m_sheet == sheet) m_sheet = nullptr;
    sheet->hide();
    sheet->deleteLater();
    if (completion) completion(code, chosen);
  });
}

void LXDocumentWindow::detach() {
  QObject::disconnect(m_table, nullptr, this, nullptr);
  m_document.reset();
  m_model->reset();
}
