// The rule editor's lines on Qt widgets.
#include "LXRuleEditorView.h"
#include "ZvQtText.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "LXSupport.h"

namespace {

// Builds one line of child widgets for each row of an LXRuleEditor and carries the user's edits
// back to it. reload compares the rows' signature with that of the last build and, if they differ,
// discards the widgets and makes new ones. The widgets' handlers write to the editor or to a row's
// control, then call changed, which leads to rowsChanged or back to reload. Handlers keep the row
// index they were built with, so a change in the rows calls for a reload. Dates are shifted by
// kReferenceOffset between the control's seconds and Qt's.
constexpr double kReferenceOffset = 978307200.0;

// A choice as the user reads it: the value through the formatting strings.
QString title(const LXRulePtr &rule) {
  return ZvQtString(LXLocalizedString(rule->value(), "recordPredicates"));
}

// Counts the steps up to a row without a parent (negative index). With parents 3 -> 1 -> 0 the
// depth of row 3 is 2, which indents it to 6 + 18 * 2 = 42. The limit of 32 ends the walk even if
// the parents form a circle.
int depthOf(LXRuleEditor &editor, long row) {
  int depth = 0;
  for (long p = editor.parentRowForRow(row); p >= 0 && depth < 32; p = editor.parentRowForRow(p)) ++depth;
  return depth;
}

}  // namespace

LXRuleEditorView::LXRuleEditorView(LXRuleEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF4));
  setPalette(pal);
}

// The null before each row marks where it starts: criteria {a, b}, {c} and {a}, {b, c} would
// otherwise look alike. Typing changes a control's text but not its address, so the field in use
// is not rebuilt.
std::vector<const void *> LXRuleEditorView::signature() {
  std::vector<const void *> sig;
  for (size_t i = 0; i < m_editor.numberOfRows(); ++i) {
    LXRuleRow *row = m_editor.rowAtIndex(static_cast<long>(i));
    sig.push_back(nullptr);
    for (const auto &c : row->criteria) sig.push_back(c.get());
    for (const auto &d : row->displayValues) sig.push_back(d.control.get());
  }
  return sig;
}

void LXRuleEditorView::reload() {
  auto sig = signature();
  if (sig == m_signature && m_lines.size() == m_editor.numberOfRows()) return;
  m_signature = sig;
  // deleteLater, because reload can run inside a signal of one of these very widgets, which must
  // outlive its own handler.
  for (auto &line : m_lines)
    for (QWidget *w : line) w->deleteLater();
  for (auto &[minus, plus] : m_buttons) {
    minus->deleteLater();
    plus->deleteLater();
  }
  m_lines.clear();
  m_buttons.clear();
  const int h = static_cast<int>(m_editor.rowHeight());
  LXRuleEditorDataSource *source = m_editor.delegate();
  for (size_t i = 0; i < m_editor.numberOfRows(); ++i) {
    long index = static_cast<long>(i);
    LXRuleRow *row = m_editor.rowAtIndex(index);
    int x = 6 + 18 * depthOf(m_editor, index);
    int y = static_cast<int>(i) * h;
    std::vector<QWidget *> line;
    for (size_t c = 0; c < row->criteria.size(); ++c) {
      const LXRuleDisplayValue &dv = c < row->displayValues.size() ? row->displayValues[c] : LXRuleDisplayValue();
      QWidget *w = nullptr;
      if (dv.kind == LXRuleDisplayValue::Kind::TextField && dv.control) {
        auto *field = new QLineEdit(this);
        field->setText(ZvQtString(dv.control->text));
        field->setFixedWidth(static_cast<int>(dv.control->width));
        auto control = dv.control;
        // textEdited comes from the user's typing only, so the setText above does not write back.
        // The handler holds its own reference to the control.
        QObject::connect(field, &QLineEdit::textEdited, field, [this, control](const QString &t) {
          control->setText(ZvU16String(t));
          changed();
        });
        w = field;
      } else if (dv.kind == LXRuleDisplayValue::Kind::DatePicker && dv.control) {
        auto *picker = new QDateEdit(this);
        picker->setDisplayFormat("yyyy/MM/dd");
        picker->setDate(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(dv.control->date + kReferenceOffset)).date());
        auto control = dv.control;
        // Connected after setDate, so showing the stored date does not count as a change. A picked
        // date is stored as the start of that local day.
        QObject::connect(picker, &QDateEdit::dateChanged, picker, [this, control](const QDate &d) {
          control->setDate(static_cast<double>(d.startOfDay().toSecsSinceEpoch()) - kReferenceOffset);
          changed();
        });
        w = picker;
      } else if (source) {
        // A pop-up of the choices at this place of the row.
        auto *popUp = new QComboBox(this);
        LXRulePtr parent = c == 0 ? nullptr : row->criteria[c - 1];
        size_t n = source->numberOfChildrenForCriterion(parent, row->rowType);
        int current = -1;
        // Maps a pop-up item to the delegate's child index, as missing choices are skipped.
        // Children A, null, "-", B give {0, SIZE_MAX, 3}: item 2 selects child 3, and the
        // separator selects nothing.
        std::vector<size_t> indexes;
        for (size_t k = 0; k < n; ++k) {
          LXRulePtr choice = source->childForCriterion(parent, k, row->rowType);
          if (!choice) continue;
          if (choice->type() == kLXRuleTypeMenuItem && choice->value() == "-") {
            popUp->insertSeparator(popUp->count());
            indexes.push_back(SIZE_MAX);
            continue;
          }
          if (choice == row->criteria[c]) current = popUp->count();
          popUp->addItem(title(choice));
          indexes.push_back(k);
        }
        // Qt selects the first item added by itself; -1 clears that when the row's criterion is
        // not among the choices.
        popUp->setCurrentIndex(current);
        popUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        QObject::connect(popUp, QOverload<int>::of(&QComboBox::activated), popUp, [this, index, c, indexes](int item) {
          if (item >= 0 && static_cast<size_t>(item) < indexes.size() && indexes[static_cast<size_t>(item)] != SIZE_MAX) {
            m_editor.selectCriterion(index, c, indexes[static_cast<size_t>(item)]);
            changed();
          }
        });
        w = popUp;
      }
      if (!w) continue;
      w->adjustSize();
      w->setGeometry(x, y + (h - 22) / 2, w->width(), 22);
      // Children added to a parent that is already visible stay hidden until shown.
      w->show();
      x += w->width() + 4;
      line.push_back(w);
    }
    auto *minus = new QPushButton(QString::fromUtf8("−"), this);
    auto *plus = new QPushButton("+", this);
    minus->setGeometry(width() - 52, y + (h - 20) / 2, 22, 20);
    plus->setGeometry(width() - 26, y + (h - 20) / 2, 22, 20);
    QObject::connect(minus, &QPushButton::clicked, this, [this, index] {
      m_editor.removeRowAtIndex(index);
      changed();
    });
    QObject::connect(plus, &QPushButton::clicked, this, [this, i] {
      if (addAction) addAction(i);
      else m_editor.addRow(0);
      changed();
    });
    minus->show();
    plus->show();
    m_buttons.push_back({minus, plus});
    m_lines.push_back(std::move(line));
  }
}

// An owner that sets rowsChanged takes over the duty to call reload.
void LXRuleEditorView::changed() {
  if (rowsChanged) rowsChanged();
  else reload();
}

QWidget *LXRuleEditorView::widgetAt(size_t row, size_t column) const {
  return row < m_lines.size() && column < m_lines[row].size() ? m_lines[row][column] : nullptr;
}

QWidget *LXRuleEditorView::removeButton(size_t row) const { return row < m_buttons.size() ? m_buttons[row].first : nullptr; }
QWidget *LXRuleEditorView::addButton(size_t row) const { return row < m_buttons.size() ? m_buttons[row].second : nullptr; }
