// The document window's content on Qt widgets.
#include "LXRecordTableView.h"
#include "ZvQtText.h"

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "LXRuleEditorView.h"
#include "LXSupport.h"
#include "LXTableView.h"
#include "ZvQtControls.h"

namespace {

// Strip above the content that holds the search field, which sits at y 5 with height 22 and so
// ends at 27.
constexpr int kSearchBarHeight = 32;

// Lays out the right pane whenever the split view resizes it.
class ResizeWatcher : public QObject {
 public:
  // The watched widget becomes the parent, so the watcher is deleted with it and nobody has to
  // keep the pointer.
  ResizeWatcher(QWidget *watched, std::function<void()> resized) : QObject(watched), m_resized(std::move(resized)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Resize && m_resized) m_resized();
    // The event is only observed; returning true would keep it from the widget.
    return false;
  }

 private:
  std::function<void()> m_resized;
};

// The casts drop fractions: 10.9 becomes 10.
QRect qtRect(const LXTableRect &r) {
  return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
}

// Only the title of "hinshi" is looked up under another key; the identifier stays "hinshi", as
// showColumns() and headerClicked() compare identifiers.
std::vector<std::pair<std::string, std::string>> columnTitles(const std::vector<std::string> &ids) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto &id : ids) out.push_back({id, LXUTF8(LXLocalizedString(id == "hinshi" ? "actualHinshi" : id, "recordPredicates"))});
  return out;
}

}  // namespace

// The controller and host are held by reference and must outlive the view. Handlers pass the
// user's action to the controller and then call refresh(), which reads the result back.
LXRecordTableView::LXRecordTableView(LXRecordTable &table, LXRecordTableHost &host, QWidget *parent)
    : QWidget(parent), m_controller(table), m_host(host) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_split = new ZvQtSplitView(Qt::Horizontal, this);
  m_split->constrainPosition = [](double p, double total, double divider) {
    return LXRecordTable::constrainSplitPosition(p, total, divider);
  };
  m_split->keptPane = 0;
  layout->addWidget(m_split);

  m_outline = new ZvQtOutlineView(m_split);
  m_outline->setObjectName("filterOutline");
  m_right = new QWidget(m_split);
  m_split->addWidget(m_outline);
  m_split->addWidget(m_right);

  m_searchField = new QLineEdit(m_right);
  m_searchField->setObjectName("searchField");
  m_searchField->setClearButtonEnabled(true);
  m_content = new QWidget(m_right);

  m_table = new LXTableView(m_controller, columnTitles(m_controller.columns()), m_content);
  m_table->setObjectName("recordTable");
  m_panel = new QFrame(m_content);
  static_cast<QFrame *>(m_panel)->setFrameShape(QFrame::StyledPanel);
  m_popUp = new QComboBox(m_panel);
  m_label = new QLabel(m_panel);
  m_save = new QPushButton(ZvQtString(LXLocalizedString("kSTR_SaveSearchFilter", "recordPredicates")), m_panel);
  m_ruleView = new LXRuleEditorView(m_controller.searchRuleEditor(), m_panel);
  m_ruleView->addAction = [this](size_t) { m_controller.searchAddRule(false); };
  m_ruleView->rowsChanged = [this] { refresh(); };
  m_panel->hide();

  // refresh() empties and refills the outline, which changes its selection; the flag keeps that
  // from being taken for a click and starting another refresh. A negative row means that nothing
  // is selected.
  m_outline->selectionDidChange = [this](int row) {
    if (m_refreshing || row < 0) return;
    m_controller.selectOutlineRow(static_cast<size_t>(row));
    refresh();
  };
  QObject::connect(m_searchField, &QLineEdit::textEdited, m_searchField, [this](const QString &t) {
    m_controller.searchFieldAction(ZvU16String(t));
    refresh();
  });
  // activated comes only from a user's choice, so setCurrentIndex() in refresh() does not select a
  // filter again.
  QObject::connect(m_popUp, QOverload<int>::of(&QComboBox::activated), m_popUp, [this](int i) {
    if (i >= 0) m_controller.searchSelectFilter(static_cast<size_t>(i));
    refresh();
  });
  QObject::connect(m_save, &QPushButton::clicked, m_save, [this] { m_controller.searchSaveRule(); });
  m_controller.animate = nullptr;  // frames change at once
  // Moving the divider resizes the right pane without resizing this view, so the pane itself is
  // watched.
  new ResizeWatcher(m_right, [this] { layoutRight(); });
  m_table->installEventFilter(this);
  QObject::connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, m_table,
                   [this](int section) { headerClicked(section); });
}

// Offers the table's key presses to the controller first. Its answer decides: true consumes the
// key, false lets the table handle it. Keys outside the switch go straight to the table.
// Ctrl+Backspace, for example, arrives as Delete with the Command modifier.
bool LXRecordTableView::eventFilter(QObject *watched, QEvent *event) {
  if (watched != m_table || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto *key = static_cast<QKeyEvent *>(event);
  LXTableKey k = LXTableKey::Other;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: k = LXTableKey::Return; break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: k = LXTableKey::Delete; break;
    case Qt::Key_Up: k = LXTableKey::UpArrow; break;
    case Qt::Key_Down: k = LXTableKey::DownArrow; break;
    default: return false;
  }
  // The Control key stands for Command, Alt for Option, Meta for Control.
  const Qt::KeyboardModifiers m = key->modifiers() & ~Qt::KeypadModifier;
  unsigned modifiers = 0;
  if (m & Qt::ControlModifier) modifiers |= kLXModifierCommand;
  if (m & Qt::ShiftModifier) modifiers |= kLXModifierShift;
  if (m & Qt::AltModifier) modifiers |= kLXModifierOption;
  if (m & Qt::MetaModifier) modifiers |= kLXModifierControl;
  return m_controller.keyDown(k, modifiers);
}

// Keeps a list of sort keys, newest first. Clicking yomi, date, date gives yomi ascending; then
// time ascending, yomi ascending; then time descending, yomi ascending. Older clicks thus remain
// as tie-breakers.
void LXRecordTableView::headerClicked(int section) {
  const std::string id = m_table->identifierOfColumn(section);
  if (id.empty()) return;
  // The date column sorts by the record time key, not by its own identifier.
  const std::string key = id == "date" ? kLXRecordTimeKey : id;
  bool ascending = true;
  // The direction flips only if this key already leads the list, so it must be read before the key
  // is erased below. Coming back to an older column starts ascending again.
  if (!m_sortKeys.empty() && m_sortKeys.front().key == key) ascending = !m_sortKeys.front().ascending;
  std::erase_if(m_sortKeys, [&](const LXTableSortKey &k) { return k.key == key; });
  m_sortKeys.insert(m_sortKeys.begin(), {key, ascending});
  m_table->horizontalHeader()->setSortIndicatorShown(true);
  m_table->horizontalHeader()->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  m_controller.sortDescriptorsDidChange(m_sortKeys);
}

// The controller decides whether a search may start; when it refuses, the focus stays put.
void LXRecordTableView::focusSearchField() {
  if (m_controller.performFindPanelAction()) {
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    m_searchField->selectAll();
  }
}

void LXRecordTableView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Places the divider once, at the first resize with a real width; later resizes leave the user's
  // position alone.
  if (!m_dividerPlaced && width() > 0) {
    m_dividerPlaced = true;
    m_split->setDividerPosition(160);
  }
}

void LXRecordTableView::layoutRight() {
  int w = m_right->width(), h = m_right->height();
  // For a width of 500 the field starts at 292 and is 200 wide; for 150 it starts at 8 and shrinks
  // to 134. Both leave 8 pixels on the right.
  m_searchField->setGeometry(std::max(8, w - 208), 5, std::min(200, w - 16), 22);
  m_content->setGeometry(0, kSearchBarHeight, w, std::max(0, h - kSearchBarHeight));
  // The controller must know the new size before refresh(), which asks it for the panel and table
  // frames.
  m_controller.setContentSize(m_content->width(), m_content->height());
  refresh();
}

// Rebuilds all that is shown from the controller. The flag covers the whole rebuild and must be
// cleared on every way out, or outline clicks would be ignored.
void LXRecordTableView::refresh() {
  m_refreshing = true;
  // Outline.
  m_outline->clear();
  for (size_t r = 0; r < m_controller.numberOfOutlineRows(); ++r) {
    LXFilter item = m_controller.outlineItemAtRow(r);
    m_outline->addRow(LXUTF8(m_controller.outlineValue(item, kLXFilterName)), m_controller.isGroupItem(item));
  }
  // Selected again here because clearing the outline dropped its selection.
  if (auto sel = m_controller.selectedOutlineRow()) m_outline->selectRow(static_cast<int>(*sel));
  // Search field.
  m_searchField->setPlaceholderText(ZvQtString(m_controller.searchPlaceholder()));
  // Equal text is not written again, so the cursor stays in place while the user types.
  if (ZvU16String(m_searchField->text()) != m_controller.searchText()) m_searchField->setText(ZvQtString(m_controller.searchText()));
  // Search panel.
  if (m_controller.isSearchViewShown()) {
    QRect frame = qtRect(m_controller.searchViewFrame());
    m_panel->setGeometry(frame);
    m_popUp->clear();
    for (const auto &c : m_controller.filterPopUpItems()) m_popUp->addItem(ZvQtString(LXLocalizedString(c->value(), "recordPredicates")));
    m_popUp->setCurrentIndex(static_cast<int>(m_controller.filterPopUpSelection()));
    m_popUp->adjustSize();
    m_popUp->move(8, (static_cast<int>(LXRecordTable::kSearchChrome) - m_popUp->height()) / 2);
    m_label->setText(ZvQtString(m_controller.filterLabel()));
    m_label->adjustSize();
    // right() is the last pixel inside the pop-up, hence the 1; the 5 is the gap. A pop-up at x 8
    // with width 100 has right() 107, so the label starts at 113.
    m_label->move(m_popUp->geometry().right() + 1 + 5, m_popUp->y() + (m_popUp->height() - m_label->height()) / 2);
    m_save->adjustSize();
    m_save->move(frame.width() - m_save->width() - 8, (static_cast<int>(LXRecordTable::kSearchChrome) - m_save->height()) / 2);
    // The inset of one pixel at the left, right and bottom leaves the panel's frame line visible.
    m_ruleView->setGeometry(1, static_cast<int>(LXRecordTable::kSearchChrome), frame.width() - 2,
                            static_cast<int>(m_controller.ruleEditorScrollHeight()) - 1);
    m_ruleView->reload();
    m_panel->show();
  } else {
    m_panel->hide();
  }
  m_table->setGeometry(qtRect(m_controller.tableScrollFrame()));
  // This also scrolls the table to the top, so each refresh() does.
  reloadRecords();
  m_refreshing = false;
}

// Columns are hidden, not removed, so their section numbers stay fixed and a column can be shown
// again without rebuilding the table.
void LXRecordTableView::showColumns() {
  const std::vector<std::string> &shown = m_controller.columns();
  for (int c = 0; c < m_table->columnCount(); ++c)
    m_table->setColumnHidden(c, std::find(shown.begin(), shown.end(), m_table->identifierOfColumn(c)) == shown.end());
}

void LXRecordTableView::reloadRecords() {
  showColumns();
  // Like a table's reload, the rows stay (only the difference in their count is added or
  // removed), and so do the selected row indexes still in the table.
  m_table->recordModel()->setNumberOfRows(m_host.numberOfRows());
  m_table->scrollToTop();
}

// Adjusts only the row count; unlike reloadRecords() it keeps the scroll position and the columns
// as they are.
void LXRecordTableView::noteNumberOfRowsChanged() { m_table->recordModel()->setNumberOfRows(m_host.numberOfRows()); }
