// The record table on Qt: a table view over a model that asks the table controller for a
// cell's text only when the view draws or reads it, so that a table of any size costs what
// its rows in view cost. The model knows the number of rows it last told the view; a reload
// tells the view the new count (only the difference in rows is added or removed, so the
// selected row indexes that still exist stay) and that every cell may have changed. No
// editing in place; a double click on a row calls doubleAction. Main thread; no moc.
#ifndef LX_TABLE_VIEW_H
#define LX_TABLE_VIEW_H

#include <QtCore/QAbstractTableModel>
#include <QtWidgets/QTableView>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class LXRecordTable;

class LXRecordTableModel : public QAbstractTableModel {
 public:
  // columns: (identifier, title) of every column the table may show.
  LXRecordTableModel(const LXRecordTable &controller, std::vector<std::pair<std::string, std::string>> columns,
                     QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

  // The controller now has rows rows: the view is told the change of count and that every
  // cell may show another text.
  void setNumberOfRows(size_t rows);
  const std::string &identifierOfColumn(int column) const;
  int columnWithIdentifier(const std::string &identifier) const;

 private:
  const LXRecordTable &m_controller;
  std::vector<std::pair<std::string, std::string>> m_columns;
  int m_rows = 0;
};

class LXTableView : public QTableView {
 public:
  LXTableView(const LXRecordTable &controller, std::vector<std::pair<std::string, std::string>> columns,
              QWidget *parent = nullptr);

  LXRecordTableModel *recordModel() const { return m_model; }
  int rowCount() const { return m_model->rowCount(); }
  int columnCount() const { return m_model->columnCount(); }
  std::string identifierOfColumn(int column) const { return m_model->identifierOfColumn(column); }
  int columnWithIdentifier(const std::string &identifier) const { return m_model->columnWithIdentifier(identifier); }
  // The text the cell shows (UTF-8; empty for a cell out of the table).
  std::string text(int row, const std::string &identifier) const;
  // The rows of the selection, ascending.
  std::vector<int> selectedRowIndexes() const;
  // A double click on a row.
  std::function<void(int row)> doubleAction;

 private:
  LXRecordTableModel *m_model;
};

#endif
