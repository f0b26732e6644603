// The part-of-speech browser's cell (a column view's delegate) of the dictionary tool and
// the word register: a row whose text is "-" is a separator, drawn as a light grey line one
// point high from 3 points inside the left edge to 3 points inside the right edge at half
// the row's height; separators and rows with an empty text cannot be chosen.
//
// Main thread only.
#ifndef LX_HINSHI_CELL_H
#define LX_HINSHI_CELL_H

#include <QtWidgets/QStyledItemDelegate>

class QStandardItem;

class LXHinshiCell : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static bool isSeparator(const QString &text) { return text == QStringLiteral("-"); }
  // Disables separators and empty rows; call for every item the browser shows.
  static void prepareItem(QStandardItem *item);
  // The separator line of a cell frame.
  static QRectF separatorRect(const QRectF &frame);
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The word register's name for the same cell.
using LRHinshiBrowserCell = LXHinshiCell;

#endif
