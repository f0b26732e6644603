// Settara's tables: solid horizontal grid lines only, group rows drawn by the row view
// (control background, a grid-coloured line along the top and bottom edges), and the
// selection of the first row the table allows.
#ifndef SETTARA_SA_TABLE_VIEW_H
#define SETTARA_SA_TABLE_VIEW_H

#include <QtWidgets/QStyledItemDelegate>

#include "ZvQtControls.h"

class SATableView : public ZvQtTableView {
 public:
  explicit SATableView(const std::vector<std::pair<std::string, std::string>> &columns, QWidget *parent = nullptr);
  // Deselects all, then selects the first row that is not a group row; that row or -1.
  int selectFirstRow();
};

// Draws one row of an SATableView: group rows itself, other rows as the base does, both
// with the horizontal grid line along the bottom.
class SATableRowView : public QStyledItemDelegate {
 public:
  explicit SATableRowView(SATableView *table);
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  // The group-row background: fill at the opacity (0.8 while floating, else 1.0), then the
  // top edge (omitted while floating) and the bottom edge in the grid colour.
  static void drawGroupBackground(QPainter *painter, const QRect &rect, const QPalette &palette, bool floating);

 private:
  SATableView *m_table;
};

#endif
