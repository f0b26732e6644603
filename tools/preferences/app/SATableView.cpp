/*
 * Draws a table's rows through a delegate instead of the built-in grid. The table installs the
 * delegate, which asks it for each cell whether the row is a group row and paints accordingly.
 */
#include "SATableView.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>

namespace {
QColor GridColor(const QPalette &palette) { return palette.color(QPalette::Mid); }
}  // namespace

SATableView::SATableView(const std::vector<std::pair<std::string, std::string>> &columns, QWidget *parent)
    : ZvQtTableView(columns, parent) {
  setShowGrid(false);  // the row view draws the horizontal lines
  // Parenting to the table frees the delegate with it, since setItemDelegate takes no ownership.
  setItemDelegate(new SATableRowView(this));
}

int SATableView::selectFirstRow() {
  // Clearing first leaves nothing selected when the table is empty or holds only group rows.
  clearSelection();
  for (int row = 0; row < rowCount(); ++row)
    if (!isGroupRow(row)) {
      selectRow(row);
      return row;
    }
  return -1;
}

SATableRowView::SATableRowView(SATableView *table) : QStyledItemDelegate(table), m_table(table) {}

void SATableRowView::drawGroupBackground(QPainter *painter, const QRect &rect, const QPalette &palette, bool floating) {
  painter->save();
  QColor fill = palette.color(QPalette::Button);
  fill.setAlphaF(floating ? 0.8 : 1.0);
  painter->fillRect(rect, fill);
  painter->setPen(QPen(GridColor(palette), 1));
  if (!floating) painter->drawLine(rect.topLeft(), rect.topRight());
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());
  painter->restore();
}

// Qt calls this per cell, so the edge lines of neighbouring cells join into one across the row.
void SATableRowView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  if (m_table->isGroupRow(index.row())) {
    drawGroupBackground(painter, option.rect, option.palette, false);
    QStyleOptionViewItem text(option);
    initStyleOption(&text, index);
    text.backgroundBrush = Qt::NoBrush;
    // Otherwise the base would paint the selection highlight over the group background.
    text.state &= ~QStyle::State_Selected;
    text.rect.adjust(4, 0, 0, 0);
    QStyledItemDelegate::paint(painter, text, index);
    return;
  }
  QStyledItemDelegate::paint(painter, option, index);
  // Drawn after the base, whose cell background would cover the line.
  painter->save();
  painter->setPen(QPen(GridColor(option.palette), 1));
  painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
  painter->restore();
}
