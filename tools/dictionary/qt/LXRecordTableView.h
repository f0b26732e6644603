// The document window's content on Qt: the filter outline left of a split view; on the
// right the search field, the search panel (filter pop-up, its label, the rule editor and
// the save button) above the record table. It shows an LXRecordTable and sends it the
// user's actions; animations end at once. The record table (LXTableView) asks for the texts
// of the rows in view only, and a reload keeps the table's rows (only the difference in
// their count is added or removed), so that a large dictionary opens and searches without
// anything made per record. The table's keys (Return, Delete, Control with an arrow)
// go to the controller; a click on a column header sorts by that column (again:
// the other way). Main thread; no moc.
#ifndef LX_RECORD_TABLE_VIEW_H
#define LX_RECORD_TABLE_VIEW_H

#include <QtWidgets/QWidget>

#include "LXRecordTable.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ZvQtOutlineView;
class LXTableView;
class ZvQtSplitView;
class LXRuleEditorView;

class LXRecordTableView : public QWidget {
 public:
  LXRecordTableView(LXRecordTable &table, LXRecordTableHost &host, QWidget *parent = nullptr);

  // Shows the controller's state: outline, search field, panel and its frame, table rows.
  void refresh();
  // Shows the host's rows again (the outline and the panel unchanged), from the top.
  void reloadRecords();
  // The host's count of rows changed (rows were added or removed at the end): the table
  // keeps its place.
  void noteNumberOfRowsChanged();
  // The Find command: the search field takes the focus.
  void focusSearchField();

  ZvQtOutlineView *outline() const { return m_outline; }
  QLineEdit *searchField() const { return m_searchField; }
  QWidget *searchPanel() const { return m_panel; }
  QComboBox *filterPopUp() const { return m_popUp; }
  QLabel *filterLabel() const { return m_label; }
  LXRuleEditorView *ruleEditorView() const { return m_ruleView; }
  LXTableView *recordTable() const { return m_table; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void layoutRight();
  void headerClicked(int section);
  void showColumns();

  LXRecordTable &m_controller;
  LXRecordTableHost &m_host;
  ZvQtSplitView *m_split = nullptr;
  ZvQtOutlineView *m_outline = nullptr;
  QWidget *m_right = nullptr, *m_content = nullptr, *m_panel = nullptr;
  QLineEdit *m_searchField = nullptr;
  QComboBox *m_popUp = nullptr;
  QLabel *m_label = nullptr;
  QPushButton *m_save = nullptr;
  LXRuleEditorView *m_ruleView = nullptr;
  LXTableView *m_table = nullptr;
  bool m_refreshing = false, m_dividerPlaced = false;
  std::vector<LXTableSortKey> m_sortKeys;
};

#endif
