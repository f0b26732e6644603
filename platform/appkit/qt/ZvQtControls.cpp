/*
 * Wraps Qt widgets so that callers deal in UTF-8 strings, tags and plain callbacks, and sets up a
 * Japanese font and Qt's Japanese texts as the application object is made. User actions arrive as
 * Qt signals in lambdas connected by the constructors, which call the matching callback when one
 * is set. Selecting a row by code is silent in the outline but reported by the table. Group rows
 * in both are marked by an item data role and cannot be selected.
 */
#include "ZvQtControls.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QLibraryInfo>
#include <QtCore/QTranslator>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QInputMethodQueryEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

QString ZvQt(const std::string &utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

std::string ZvStd(const QString &s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QString ZvQtUseJapaneseFace() {
  static bool done = false;
  static QString chosen;
  // Before a QGuiApplication exists nothing is recorded as done, so a later call can still find
  // the face. After that the first result is kept, even when no face was found.
  if (done || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return chosen;
  done = true;
  // Gothic faces first: a mincho would make labels look thin and uneven.
  const QStringList preferred = {"Noto Sans CJK JP", "Noto Sans JP", "Source Han Sans JP", "Hiragino Sans",
                                 "IPAexGothic", "IPAGothic", "TakaoGothic", "VL Gothic", "Noto Serif CJK JP"};
  const QStringList installed = QFontDatabase::families(QFontDatabase::Japanese);
  for (const QString &f : preferred)
    if (installed.contains(f)) {
      chosen = f;
      break;
    }
  if (chosen.isEmpty() && !installed.isEmpty()) chosen = installed.first();
  if (chosen.isEmpty()) return chosen;
  QFont font = QGuiApplication::font();
  QStringList families = font.families();
  if (families.isEmpty()) families << font.family();
  // The face goes to the end as a fallback: with DejaVu Sans as the application font the list
  // becomes DejaVu Sans, Noto Sans CJK JP, so Latin text keeps its look and missing glyphs come
  // from the second.
  if (!families.contains(chosen)) families << chosen;
  font.setFamilies(families);
  QGuiApplication::setFont(font);
  return chosen;
}

bool ZvQtUseJapaneseTexts() {
  static bool done = false, installed = false;
  QCoreApplication *app = QCoreApplication::instance();
  if (done || !app) return installed;
  done = true;
  // Owned by the application; the language is fixed, not the locale's.
  auto *translator = new QTranslator(app);
  // The translator is installed only after a successful load. It must live as long as it is
  // installed, which its parent, the application, sees to; a failed one is deleted at once.
  installed = translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
              QCoreApplication::installTranslator(translator);
  if (!installed) delete translator;
  return installed;
}

namespace {
// The set-up every Qt program of ours shares, as its application object is made.
void SetUpApplicationAtStart() {
  ZvQtUseJapaneseFace();
  ZvQtUseJapaneseTexts();
}
}  // namespace
// Qt runs this while the application object is being constructed. Under a plain QCoreApplication
// the face is skipped and only the translator is tried.
Q_COREAPP_STARTUP_FUNCTION(SetUpApplicationAtStart)

namespace {
// Qt::UserRole itself is left free, since QComboBox keeps an item's ordinary user data there.
constexpr int kTagRole = Qt::UserRole + 1;
constexpr int kRepresentedRole = Qt::UserRole + 2;
constexpr int kGroupRole = Qt::UserRole + 3;
}  // namespace

// ---- pop-up ----

ZvQtPopUpButton::ZvQtPopUpButton(QWidget *parent) : QComboBox(parent) {
  // activated is raised by the user's choice, not by setCurrentIndex, so code can select items
  // without running the action.
  QObject::connect(this, &QComboBox::activated, this, [this](int index) {
    if (action) action(index);
  });
}

void ZvQtPopUpButton::removeAllItems() { clear(); }

void ZvQtPopUpButton::addItem(const std::string &title, int tag, const std::optional<std::string> &represented) {
  QComboBox::addItem(ZvQt(title));
  int i = count() - 1;
  setItemData(i, tag, kTagRole);
  if (represented) setItemData(i, ZvQt(*represented), kRepresentedRole);
}

void ZvQtPopUpButton::addSeparator() { insertSeparator(count()); }

int ZvQtPopUpButton::tagAt(int index) const {
  QVariant v = itemData(index, kTagRole);
  return v.isValid() ? v.toInt() : 0;
}

std::optional<std::string> ZvQtPopUpButton::representedObjectAt(int index) const {
  QVariant v = itemData(index, kRepresentedRole);
  if (!v.isValid()) return std::nullopt;
  return ZvStd(v.toString());
}

bool ZvQtPopUpButton::isSeparatorAt(int index) const {
  // insertSeparator marks its row with this text in the accessible description.
  return index >= 0 && index < count() && itemData(index, Qt::AccessibleDescriptionRole).toString() == "separator";
}

void ZvQtPopUpButton::selectItemAtIndex(int index) { setCurrentIndex(index < count() ? index : -1); }

bool ZvQtPopUpButton::selectItemWithTag(int tag) {
  for (int i = 0; i < count(); ++i) {
    // Separators have no tag and read as 0, so they must be skipped: with tag 5, a separator and
    // tag 0 in that order, asking for 0 selects index 2, not 1. Among duplicate tags the first
    // wins.
    if (!isSeparatorAt(i) && tagAt(i) == tag) {
      setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

// Does in code what a user's choice does. setCurrentIndex does not raise activated, so the action
// is called here, once, even when the item was already selected.
void ZvQtPopUpButton::performSelect(int index) {
  if (index < 0 || index >= count() || isSeparatorAt(index)) return;
  setCurrentIndex(index);
  if (action) action(index);
}

// ---- check box, radio group, text field ----

ZvQtCheckBox::ZvQtCheckBox(const std::string &title, QWidget *parent) : QCheckBox(ZvQt(title), parent) {
  QObject::connect(this, &QCheckBox::clicked, this, [this](bool on) {
    if (action) action(on);
  });
}

void ZvQtCheckBox::setOn(bool on) {
  QSignalBlocker block(this);
  setChecked(on);
}

ZvQtRadioGroup::ZvQtRadioGroup(QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this)), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_group->setExclusive(true);
  QObject::connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
    if (action) action(id);
  });
}

void ZvQtRadioGroup::addCell(const std::string &title, int tag) {
  auto *b = new QRadioButton(ZvQt(title), this);
  // The tag is the button's id in the group. It should not be -1: Qt then picks an id of its own,
  // and checkedId uses -1 for nothing checked.
  m_group->addButton(b, tag);
  m_layout->addWidget(b);
}

void ZvQtRadioGroup::selectCellWithTag(int tag) {
  if (QAbstractButton *b = m_group->button(tag)) b->setChecked(true);
}

int ZvQtRadioGroup::selectedTag() const { return m_group->checkedId(); }

QWidget *ZvQtRadioGroup::cellWithTag(int tag) const { return m_group->button(tag); }

ZvQtTextField::ZvQtTextField(QWidget *parent) : QLineEdit(parent) {
  QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString &t) {
    if (textDidChange) textDidChange(ZvStd(t));
  });
}

namespace {
// Answers a field's input-method queries as the field does, except that it takes no input
// method (a line edit answers that from its own state, whatever its attribute says).
class ZvQtNoInputMethod : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *field = qobject_cast<QWidget *>(watched);
    if (!field || event->type() != QEvent::InputMethodQuery) return false;
    auto *query = static_cast<QInputMethodQueryEvent *>(event);
    // One event can ask several things, one per bit. For queries 0x3, bit 0 (ImEnabled) is
    // answered false and bit 1 (ImCursorRectangle) is passed to the field.
    for (uint bit = 0; bit < 32; ++bit) {
      const auto q = static_cast<Qt::InputMethodQuery>(int(query->queries() & (1u << bit)));
      if (q) query->setValue(q, q == Qt::ImEnabled ? QVariant(false) : field->inputMethodQuery(q));
    }
    query->accept();
    // Returning true keeps the event from the field, whose own handler would answer ImEnabled
    // again.
    return true;
  }
};
}  // namespace

// Can be called again on the same field: the hints are replaced as a whole, so secret can change,
// and the named child shows that the filter is already in place. The field owns the filter.
void ZvQtSetPlainLetters(QWidget *field, bool secret) {
  if (!field) return;
  Qt::InputMethodHints hints = Qt::ImhLatinOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
  if (secret) hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData;
  field->setInputMethodHints(hints);
  field->setAttribute(Qt::WA_InputMethodEnabled, false);
  const QString marker = QStringLiteral("zvNoInputMethod");
  if (field->findChild<QObject *>(marker, Qt::FindDirectChildrenOnly)) return;
  auto *filter = new ZvQtNoInputMethod(field);
  filter->setObjectName(marker);
  field->installEventFilter(filter);
}

// ---- outline ----

ZvQtOutlineView::ZvQtOutlineView(QWidget *parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setRootIsDecorated(false);  // one level, no indentation marker
  setIndentation(0);
  setSelectionMode(QAbstractItemView::SingleSelection);
  QObject::connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
    // selectRow raises this signal before it returns, so the flag mutes the callback for just that
    // long.
    if (m_programmatic) return;
    int row = selectedRow();
    if (row >= 0 && selectionDidChange) selectionDidChange(row);
  });
}

void ZvQtOutlineView::addRow(const std::string &title, bool group, const std::string &iconPath) {
  auto *item = new QTreeWidgetItem(this, QStringList(ZvQt(title)));
  item->setData(0, kGroupRole, group);
  if (group) {
    item->setFlags(Qt::ItemIsEnabled);  // not selectable
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    f.setBold(true);
    item->setFont(0, f);
  } else if (!iconPath.empty()) {
    item->setIcon(0, QIcon(ZvQt(iconPath)));
  }
}

bool ZvQtOutlineView::isGroupRow(int row) const {
  QTreeWidgetItem *item = topLevelItem(row);
  return item && item->data(0, kGroupRole).toBool();
}

void ZvQtOutlineView::selectRow(int row) {
  m_programmatic = true;
  QTreeWidgetItem *item = topLevelItem(row);
  // A group row or a row out of range leaves the selection as it is.
  if (item && !isGroupRow(row)) setCurrentItem(item);
  m_programmatic = false;
}

int ZvQtOutlineView::selectedRow() const {
  QList<QTreeWidgetItem *> items = selectedItems();
  return items.isEmpty() ? -1 : indexOfTopLevelItem(items.first());
}

// ---- table ----

ZvQtTableView::ZvQtTableView(const std::vector<std::pair<std::string, std::string>> &columns, QWidget *parent)
    : QTableWidget(0, static_cast<int>(columns.size()), parent) {
  QStringList titles;
  for (const auto &[id, title] : columns) {
    m_identifiers.push_back(id);
    titles << ZvQt(title);
  }
  setHorizontalHeaderLabels(titles);
  verticalHeader()->setVisible(false);
  horizontalHeader()->setStretchLastSection(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  QObject::connect(this, &QTableWidget::itemSelectionChanged, this, [this] {
    if (selectionDidChange) selectionDidChange();
  });
  QObject::connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    if (!isGroupRow(row) && doubleAction) doubleAction(row);
  });
  QObject::connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    // itemChanged also fires when code fills cells, and m_loading holds those back. The table
    // already shows the new text when cellDidCommit runs, and a setText from inside it does not
    // call back again.
    if (m_loading || !cellDidCommit) return;
    cellDidCommit(item->row(), identifierOfColumn(item->column()), ZvStd(item->text()));
  });
}

int ZvQtTableView::columnWithIdentifier(const std::string &identifier) const {
  for (size_t i = 0; i < m_identifiers.size(); ++i)
    if (m_identifiers[i] == identifier) return static_cast<int>(i);
  return -1;
}

std::string ZvQtTableView::identifierOfColumn(int column) const {
  return column >= 0 && static_cast<size_t>(column) < m_identifiers.size() ? m_identifiers[static_cast<size_t>(column)]
                                                                            : std::string();
}

void ZvQtTableView::removeAllRows() { setRowCount(0); }

int ZvQtTableView::addRow() {
  int row = rowCount();
  insertRow(row);
  return row;
}

void ZvQtTableView::addGroupRow(const std::string &title) {
  m_loading = true;
  int row = addRow();
  auto *item = new QTableWidgetItem(ZvQt(title));
  item->setFlags(Qt::ItemIsEnabled);
  item->setData(kGroupRole, true);
  QFont f = font();
  f.setBold(true);
  item->setFont(f);
  setItem(row, 0, item);
  // Qt refuses a span of a single cell with a warning, hence the check.
  if (columnCount() > 1) setSpan(row, 0, 1, columnCount());
  m_loading = false;
}

bool ZvQtTableView::isGroupRow(int row) const {
  QTableWidgetItem *i = item(row, 0);
  return i && i->data(kGroupRole).toBool();
}

// The row must exist already. A new item goes into the cell and the table deletes the old one; an
// unknown identifier is ignored.
void ZvQtTableView::setText(int row, const std::string &identifier, const std::string &text, bool editable) {
  int column = columnWithIdentifier(identifier);
  if (column < 0) return;
  m_loading = true;
  auto *item = new QTableWidgetItem(ZvQt(text));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (editable ? Qt::ItemIsEditable : Qt::NoItemFlags));
  setItem(row, column, item);
  m_loading = false;
}

std::string ZvQtTableView::text(int row, const std::string &identifier) const {
  // An unknown identifier gives column -1, for which item() is null, as it is for a cell not yet
  // filled; both read as an empty string.
  QTableWidgetItem *i = item(row, columnWithIdentifier(identifier));
  return i ? ZvStd(i->text()) : std::string();
}

std::vector<int> ZvQtTableView::selectedRowIndexes() const {
  std::vector<int> rows;
  for (const QModelIndex &index : selectionModel()->selectedRows())
    if (!isGroupRow(index.row())) rows.push_back(index.row());
  // selectedRows does not promise row order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void ZvQtTableView::selectRow(int row) {
  // Unlike in the outline, a group row or a row out of range clears the selection.
  if (row < 0 || row >= rowCount() || isGroupRow(row)) {
    clearSelection();
    return;
  }
  QTableWidget::selectRow(row);
}

// ---- split and scroll views ----

ZvQtSplitView::ZvQtSplitView(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent) {
  setChildrenCollapsible(false);
  QObject::connect(this, &QSplitter::splitterMoved, this, [this](int pos, int index) {
    // Index 1 is the handle between the first two panes, the one constrainPosition governs.
    // setSizes does not raise splitterMoved, so moving the divider back does not re-enter here.
    if (index != 1 || !constrainPosition) return;
    int clamped = static_cast<int>(constrainPosition(pos, this->orientation() == Qt::Horizontal ? width() : height(),
                                                     handleWidth()));
    if (clamped != pos) setDividerPosition(clamped);
  });
}

void ZvQtSplitView::setDividerPosition(int position) {
  if (count() < 2) return;
  int extent = orientation() == Qt::Horizontal ? width() : height();
  if (constrainPosition) position = static_cast<int>(constrainPosition(position, extent, handleWidth()));
  QList<int> sizes;
  // The second pane takes what is left: extent 600, handle 5 and position 200 give 200 and 395.
  sizes << position << std::max(0, extent - position - handleWidth());
  for (int i = 2; i < count(); ++i) sizes << 0;
  setSizes(sizes);
}

int ZvQtSplitView::dividerPosition() const {
  QList<int> s = sizes();
  return s.isEmpty() ? 0 : s.first();
}

void ZvQtSplitView::resizeEvent(QResizeEvent *event) {
  // The sizes must be read before the base class shares out the new space. Take 200 and 395 with a
  // handle of 5, grown from 600 to 800: keptPane 0 holds the first at 200; otherwise the divider
  // goes to 800 - 5 - 395 = 400 and the second stays at 395. constrainPosition can still shift the
  // result.
  QList<int> old = sizes();
  QSplitter::resizeEvent(event);
  // Both zero means there is no laid-out size to keep yet.
  if (old.size() < 2 || (old[0] == 0 && old[1] == 0)) return;
  int extent = orientation() == Qt::Horizontal ? width() : height();
  setDividerPosition(keptPane == 0 ? old[0] : extent - handleWidth() - old[1]);
}

ZvQtScrollView::ZvQtScrollView(QWidget *parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
}

// ---- tracking areas ----

ZvQtTrackingArea::ZvQtTrackingArea(QWidget *widget, std::function<void()> entered, std::function<void()> exited)
    : QObject(widget), m_widget(widget), m_entered(std::move(entered)), m_exited(std::move(exited)) {
  widget->setAttribute(Qt::WA_Hover, true);
  // The filter is the widget's child and goes away with it; the widget must not be null.
  widget->installEventFilter(this);
}

bool ZvQtTrackingArea::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_widget) {
    if (event->type() == QEvent::Enter && m_entered) m_entered();
    if (event->type() == QEvent::Leave && m_exited) m_exited();
  }
  // The event is only watched: the widget still gets it, after the callback has run.
  return false;
}
