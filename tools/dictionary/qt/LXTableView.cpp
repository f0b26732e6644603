// The record table's model and view on Qt.
#include "LXTableView.h"

#include <QtWidgets/QHeaderView>

#include <algorithm>

#include "LXRecordTable.h"
#include "ZvQtText.h"

// The model answers the view's questions about cells by asking the controller at that moment, and
// stores only the columns and a row count. That count changes in setNumberOfRows alone, which must
// be called after the controller's rows change, so that the view learns of it. LXTableView owns
// the model, sets up selection by whole rows and reads texts back through the model, as the user
// sees them.
LXRecordTableModel::LXRecordTableModel(const LXRecordTable &controller,
                                       std::vector<std::pair<std::string, std::string>> columns, QObject *parent)
    : QAbstractTableModel(parent), m_controller(controller), m_columns(std::move(columns)) {}

// A valid parent is a cell, and cells of a flat table have no children.
int LXRecordTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int LXRecordTableModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant LXRecordTableModel::data(const QModelIndex &index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  if (!index.isValid() || index.row() >= m_rows || index.column() >= columnCount()) return {};
  const auto value = m_controller.objectValue(m_columns[static_cast<size_t>(index.column())].first,
                                              static_cast<size_t>(index.row()));
  // A missing value shows as an empty text.
  return value ? ZvQtString(*value) : QString();
}

QVariant LXRecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (section < 0 || section >= columnCount()) return {};
  return QString::fromStdString(m_columns[static_cast<size_t>(section)].second);
}

Qt::ItemFlags LXRecordTableModel::flags(const QModelIndex &index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Qt needs the begin and end calls around the change of m_rows. Going from 10 rows to 7 removes
// rows 7 to 9; going from 10 to 12 inserts rows 10 and 11. Larger counts stop at INT32_MAX, as
// Qt's rows are int.
void LXRecordTableModel::setNumberOfRows(size_t count) {
  const int rows = static_cast<int>(std::min<size_t>(count, static_cast<size_t>(INT32_MAX)));
  if (rows > m_rows) {
    beginInsertRows(QModelIndex(), m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
  } else if (rows < m_rows) {
    beginRemoveRows(QModelIndex(), rows, m_rows - 1);
    m_rows = rows;
    endRemoveRows();
  }
  // Rows that were kept may now stand for other records, so the view must read them again.
  if (m_rows > 0 && columnCount() > 0) Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
}

const std::string &LXRecordTableModel::identifierOfColumn(int column) const {
  // Static, because the caller gets a reference that must outlive the call.
  static const std::string none;
  return column >= 0 && column < columnCount() ? m_columns[static_cast<size_t>(column)].first : none;
}

int LXRecordTableModel::columnWithIdentifier(const std::string &identifier) const {
  for (size_t i = 0; i < m_columns.size(); ++i)
    if (m_columns[i].first == identifier) return static_cast<int>(i);
  return -1;
}

LXTableView::LXTableView(const LXRecordTable &controller, std::vector<std::pair<std::string, std::string>> columns,
                         QWidget *parent)
    : QTableView(parent), m_model(new LXRecordTableModel(controller, std::move(columns), this)) {
  setModel(m_model);
  verticalHeader()->setVisible(false);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setSectionsClickable(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  QObject::connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
    if (index.isValid() && doubleAction) doubleAction(index.row());
  });
}

std::string LXTableView::text(int row, const std::string &identifier) const {
  const int column = columnWithIdentifier(identifier);
  if (row < 0 || row >= rowCount() || column < 0) return {};
  return m_model->index(row, column).data().toString().toStdString();
}

std::vector<int> LXTableView::selectedRowIndexes() const {
  std::vector<int> rows;
  for (const QModelIndex &index : selectionModel()->selectedRows()) rows.push_back(index.row());
  // Qt does not promise the selected rows in ascending order.
  std::sort(rows.begin(), rows.end());
  return rows;
}
