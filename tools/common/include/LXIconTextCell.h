// A text cell with a small image in front of its text (the filter list's cell). Without an
// image it lays out, draws and edits like a plain text cell; with one, the image is a
// square as high as the title area at its origin and the text starts 2 points after it.
//
// Main thread only.
#ifndef LX_ICON_TEXT_CELL_H
#define LX_ICON_TEXT_CELL_H

#include <QtCore/QRectF>
#include <QtGui/QImage>
#include <QtWidgets/QStyledItemDelegate>

#include <optional>

class LXIconTextCell : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Copying shares the image.
  LXIconTextCell(const LXIconTextCell &other) : QStyledItemDelegate(other.parent()), m_image(other.m_image) {}

  const std::optional<QImage> &image() const { return m_image; }
  void setImage(const std::optional<QImage> &image);

  // The base cell's title area: the whole bounds.
  static QRectF baseTitleRectForBounds(const QRectF &bounds) { return bounds; }
  std::optional<QRectF> imageRectForBounds(const QRectF &bounds) const;
  QRectF titleRectForBounds(const QRectF &bounds) const;
  // The frame of the field editor.
  QRectF editFrameForFrame(const QRectF &frame) const;

  void drawInteriorWithFrame(QPainter *painter, const QRectF &frame, const QString &text,
                             const QFont &font = QFont()) const;
  void drawImageWithFrame(QPainter *painter, const QRectF &frame, bool flipped = true) const;
  // Expansion tool tips draw the text only.
  void drawWithExpansionFrame(QPainter *painter, const QRectF &frame, const QString &text,
                              const QFont &font = QFont()) const;

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

 private:
  std::optional<QImage> m_image;
};

#endif
