/*
 * Draws an optional square image in front of an item's text and keeps the inline editor clear of
 * it. The geometry methods all start from the base title rectangle or the frame, and the drawing
 * and editor code ask them for positions. Without an image, painting and editor placement fall
 * back to the stock delegate.
 */
#include "LXIconTextCell.h"

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

void LXIconTextCell::setImage(const std::optional<QImage> &image) {
  // Equal cache keys mean the same image data, so setting the image again changes nothing. An
  // empty optional gets past this test and removes the image.
  if (image && m_image && image->cacheKey() == m_image->cacheKey()) return;
  m_image = image;
}

std::optional<QRectF> LXIconTextCell::imageRectForBounds(const QRectF &bounds) const {
  if (!m_image) return std::nullopt;
  QRectF title = baseTitleRectForBounds(bounds);
  // The side of the square is the title's height, whatever the image's own proportions, so
  // drawImage scales the picture to fit.
  return QRectF(title.topLeft(), QSizeF(title.height(), title.height()));
}

QRectF LXIconTextCell::titleRectForBounds(const QRectF &bounds) const {
  QRectF title = baseTitleRectForBounds(bounds);
  if (m_image) {
    // The 2 is the gap after the image: a title at x 10, 100 wide and 16 high, moves to x 28 and
    // becomes 82 wide.
    double shift = title.height() + 2;
    title.setX(title.x() + shift);  // moves the left edge, narrowing the rectangle
  }
  return title;
}

QRectF LXIconTextCell::editFrameForFrame(const QRectF &frame) const {
  std::optional<QRectF> image = imageRectForBounds(frame);
  if (!image) return frame;
  QRectF edit = frame;
  edit.setX(image->x() + image->width() + 2);
  return edit;
}

void LXIconTextCell::drawImageWithFrame(QPainter *painter, const QRectF &frame, bool flipped) const {
  std::optional<QRectF> rect = imageRectForBounds(frame);
  if (!rect || !m_image) return;
  painter->save();
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter->setOpacity(1.0);
  if (!flipped) {
    // Together the two calls map y to 2 * top + height - y, a mirror about the middle of the
    // rectangle. With top 4 and height 16, 4 becomes 20 and 20 becomes 4, so the image turns over
    // but stays in its place.
    painter->translate(0, rect->y() * 2 + rect->height());
    painter->scale(1, -1);
  }
  painter->drawImage(*rect, *m_image);
  painter->restore();
}

void LXIconTextCell::drawInteriorWithFrame(QPainter *painter, const QRectF &frame, const QString &text,
                                           const QFont &font) const {
  if (m_image) drawImageWithFrame(painter, frame);
  painter->save();
  painter->setFont(font);
  painter->drawText(titleRectForBounds(frame), Qt::AlignLeft | Qt::AlignVCenter, text);
  painter->restore();
}

void LXIconTextCell::drawWithExpansionFrame(QPainter *painter, const QRectF &frame, const QString &text,
                                            const QFont &font) const {
  painter->save();
  painter->setFont(font);
  painter->drawText(frame, Qt::AlignLeft | Qt::AlignVCenter, text);
  painter->restore();
}

void LXIconTextCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  if (!m_image) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  drawInteriorWithFrame(painter, option.rect, index.data(Qt::DisplayRole).toString(), option.font);
}

void LXIconTextCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const {
  if (!m_image) {
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    return;
  }
  editor->setGeometry(editFrameForFrame(option.rect).toRect());
}
