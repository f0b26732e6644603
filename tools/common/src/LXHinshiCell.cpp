/*
 * Delegate for a list in which separator entries appear as a thin grey line instead of text, while
 * other rows keep the stock drawing; prepareItem disables separators and empty entries so that
 * they cannot be chosen.
 */
#include "LXHinshiCell.h"

#include <QtGui/QPainter>
#include <QtGui/QStandardItem>

void LXHinshiCell::prepareItem(QStandardItem *item) {
  if (!item) return;
  QString text = item->text();
  if (isSeparator(text) || text.isEmpty()) item->setEnabled(false);
}

QRectF LXHinshiCell::separatorRect(const QRectF &frame) {
  // A frame of 100 by 20 at the origin gives (3, 10, 94, 1).
  return QRectF(frame.x() + 3, frame.y() + frame.height() / 2, frame.width() - 6, 1);
}

void LXHinshiCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  if (!isSeparator(index.data(Qt::DisplayRole).toString())) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  painter->save();
  painter->fillRect(separatorRect(option.rect), QColor(Qt::lightGray));
  painter->restore();
}
