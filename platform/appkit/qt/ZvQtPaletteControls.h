// More standard controls on Qt 6 Widgets, for the palettes: a search field, a segmented
// control whose segments are enabled one by one, a matrix of check boxes addressed by cell
// index, and an area that takes dropped text. No moc: callbacks are std::functions. Main
// thread only; needs a QApplication.
#ifndef ZV_QT_PALETTE_CONTROLS_H
#define ZV_QT_PALETTE_CONTROLS_H

#include "ZvQtControls.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QGridLayout;
class QHBoxLayout;

// A search field: a clear button; the action runs on Return and when the field is cleared.
class ZvQtSearchField : public QLineEdit {
 public:
  explicit ZvQtSearchField(QWidget *parent = nullptr);
  std::string stringValue() const { return ZvStd(text()); }
  void setStringValue(const std::string &s) { setText(ZvQt(s)); }
  std::function<void(const std::string &)> action;
};

// Segments side by side, each with a label and an enabled state; a click runs the action
// with the segment's index.
class ZvQtSegmentedControl : public QWidget {
 public:
  explicit ZvQtSegmentedControl(const std::vector<std::string> &labels, QWidget *parent = nullptr);
  int segmentCount() const { return static_cast<int>(m_segments.size()); }
  void setEnabled(bool on, int segment);
  bool isEnabledForSegment(int segment) const;
  QAbstractButton *segment(int index) const;
  // As a click on the segment; nothing when it is disabled.
  void performClick(int segment);
  std::function<void(int segment)> action;

 private:
  std::vector<QAbstractButton *> m_segments;
};

// Check boxes in rows of a given number of columns; cell i is the i-th added.
class ZvQtCheckBoxMatrix : public QWidget {
 public:
  ZvQtCheckBoxMatrix(int columns, QWidget *parent = nullptr);
  void addCell(const std::string &title);
  int numberOfCells() const { return static_cast<int>(m_cells.size()); }
  bool state(int cell) const;
  // Without running the action.
  void setState(int cell, bool on);
  std::vector<bool> states() const;
  QAbstractButton *cell(int index) const;
  // Runs with the cell the user changed.
  std::function<void(int cell)> action;

 private:
  int m_columns;
  QGridLayout *m_grid;
  std::vector<QAbstractButton *> m_cells;
  bool m_setting = false;
};

// A container that accepts dropped plain text (a copy).
class ZvQtDropArea : public QWidget {
 public:
  explicit ZvQtDropArea(QWidget *parent = nullptr);
  // Called when a drag enters; the drag is accepted when it carries text.
  std::function<void()> draggingEntered;
  // The dropped text; answers whether the drop was taken.
  std::function<bool(const std::string &)> performDrop;
  // What a drop of this text does (tests and the drop event).
  bool dropText(const std::string &text);

 protected:
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
};

#endif
