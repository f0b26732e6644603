/*
 * Turns Qt's signals and drag events into callbacks that carry a text or an index, each tested
 * before it is called, so an unset one is skipped. Segments and cells are numbered in the order
 * they are added, and one bounds-checked lookup per control gives null for an index outside the
 * range, which the other methods rely on. A drop area takes text alone, and its callback's answer
 * decides whether the drop is accepted.
 */
#include "ZvQtPaletteControls.h"

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

// ---- search field

ZvQtSearchField::ZvQtSearchField(QWidget *parent) : QLineEdit(parent) {
  setClearButtonEnabled(true);
  QObject::connect(this, &QLineEdit::returnPressed, this, [this] {
    if (action) action(stringValue());
  });
  // Emptying the field reports at once, without Return, whether the user or the program did it.
  // Typing "ab" and deleting both letters calls action once, with an empty string.
  QObject::connect(this, &QLineEdit::textChanged, this, [this](const QString &t) {
    if (t.isEmpty() && action) action(std::string());
  });
}

// ---- segmented control

ZvQtSegmentedControl::ZvQtSegmentedControl(const std::vector<std::string> &labels, QWidget *parent) : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (size_t i = 0; i < labels.size(); ++i) {
    auto *b = new QToolButton(this);
    b->setText(ZvQt(labels[i]));
    // A click leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    int index = static_cast<int>(i);
    // The index is captured by value, so each button keeps its own number after the loop ends.
    QObject::connect(b, &QToolButton::clicked, this, [this, index] {
      if (action) action(index);
    });
    row->addWidget(b);
    m_segments.push_back(b);
  }
}

void ZvQtSegmentedControl::setEnabled(bool on, int segment) {
  if (QAbstractButton *b = this->segment(segment)) b->setEnabled(on);
}

bool ZvQtSegmentedControl::isEnabledForSegment(int segment) const {
  QAbstractButton *b = this->segment(segment);
  return b && b->isEnabled();
}

QAbstractButton *ZvQtSegmentedControl::segment(int index) const {
  return index >= 0 && index < segmentCount() ? m_segments[static_cast<size_t>(index)] : nullptr;
}

void ZvQtSegmentedControl::performClick(int segment) {
  // A disabled or missing segment does nothing; otherwise click() emits clicked, and action runs
  // as for the user's click.
  if (isEnabledForSegment(segment)) this->segment(segment)->click();
}

// ---- check-box matrix

ZvQtCheckBoxMatrix::ZvQtCheckBoxMatrix(int columns, QWidget *parent)
    : QWidget(parent), m_columns(columns > 0 ? columns : 1), m_grid(new QGridLayout(this)) {
  m_grid->setContentsMargins(0, 0, 0, 0);
  m_grid->setHorizontalSpacing(6);
  m_grid->setVerticalSpacing(2);
}

void ZvQtCheckBoxMatrix::addCell(const std::string &title) {
  auto *box = new QCheckBox(ZvQt(title), this);
  box->setFocusPolicy(Qt::NoFocus);
  // Read before the box is appended, so the first cell gets 0.
  int index = numberOfCells();
  // toggled also fires when the program changes a box; m_setting keeps those changes from reaching
  // action.
  QObject::connect(box, &QCheckBox::toggled, this, [this, index](bool) {
    if (!m_setting && action) action(index);
  });
  // Fills row by row: with 3 columns, cell 7 goes to row 2, column 1. The constructor raises a
  // column count below 1 to 1, so the division never meets zero.
  m_grid->addWidget(box, index / m_columns, index % m_columns);
  m_cells.push_back(box);
}

bool ZvQtCheckBoxMatrix::state(int cell) const {
  QAbstractButton *b = this->cell(cell);
  return b && b->isChecked();
}

void ZvQtCheckBoxMatrix::setState(int cell, bool on) {
  QAbstractButton *b = this->cell(cell);
  if (!b) return;
  // setChecked emits toggled before it returns, so the flag need only be up around this call.
  m_setting = true;
  b->setChecked(on);
  m_setting = false;
}

std::vector<bool> ZvQtCheckBoxMatrix::states() const {
  std::vector<bool> out;
  for (QAbstractButton *b : m_cells) out.push_back(b->isChecked());
  return out;
}

QAbstractButton *ZvQtCheckBoxMatrix::cell(int index) const {
  return index >= 0 && index < numberOfCells() ? m_cells[static_cast<size_t>(index)] : nullptr;
}

// ---- drop area

ZvQtDropArea::ZvQtDropArea(QWidget *parent) : QWidget(parent) { setAcceptDrops(true); }

bool ZvQtDropArea::dropText(const std::string &text) { return performDrop ? performDrop(text) : false; }

void ZvQtDropArea::dragEnterEvent(QDragEnterEvent *event) {
  // Called before the text check, so a drag that will be refused is announced too.
  if (draggingEntered) draggingEntered();
  if (event->mimeData()->hasText()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

// Qt asks again as the drag moves, so the test made on entering is repeated here.
void ZvQtDropArea::dragMoveEvent(QDragMoveEvent *event) {
  if (event->mimeData()->hasText()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void ZvQtDropArea::dropEvent(QDropEvent *event) {
  if (!event->mimeData()->hasText()) {
    event->ignore();
    return;
  }
  // Without a performDrop callback dropText returns false, and the drop is refused even though the
  // drag was accepted on entering.
  if (dropText(ZvStd(event->mimeData()->text()))) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}
