/*
 * Shows the dictionary settings in Qt and passes the user's actions to the inherited
 * SADictionaryController, which keeps the rows, the selection and the user dictionary choice.
 * loadView builds the widgets, setupItems fills them, and the onReload and onUserChanged hooks
 * refill the table or the pop-up when the model reports a change. Table edits, selections and row
 * drags go back to the model by row index, so table rows must follow the model's order. m_filling
 * separates the program's own table changes from the user's. At the end, the panels' factories are
 * registered with the window controller.
 */
#include "SADictionarySetsView.h"

#include "SACloudView.h"
#include "ZvQtPanels.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidgetItem>
#include <QtWidgets/QVBoxLayout>

namespace {
// Each identifier names a table column, is the key of its localized title, and selects the value
// in objectValue. The first two columns hold text, the others check boxes.
const char *const kColumns[] = {"name", "typeName", "basic", "suisoku", "opt1", "opt2", "opt3", "opt4"};

// The table that drags its rows under the panel's pasteboard type and drops them between
// rows through the panel.
class SADictionaryTable : public ZvQtTableView {
 public:
  // Keeps a plain pointer to the panel, so the panel has to exist for as long as this table
  // handles drags.
  SADictionaryTable(SADictionaryController *panel, const std::vector<std::pair<std::string, std::string>> &columns,
                    QWidget *parent)
      : ZvQtTableView(columns, parent), m_panel(panel) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
  }

 protected:
  void startDrag(Qt::DropActions) override {
    std::vector<size_t> rows;
    for (int r : selectedRowIndexes()) rows.push_back(static_cast<size_t>(r));
    if (rows.empty()) return;
    // The panel encodes the rows and later decodes them in acceptDrop; the table treats the bytes
    // as opaque. QByteArray makes its own copy, so the vector may go away.
    std::vector<uint8_t> bytes = m_panel->writeRows(rows);
    auto *data = new QMimeData();
    data->setData(kSADictionaryPasteboardType, QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                                          static_cast<int>(bytes.size())));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
  }
  bool acceptable(QDropEvent *e) const {
    // True for every drop position except directly on a row, so the gap below a row and the free
    // area count as well.
    bool above = dropIndicatorPosition() != QAbstractItemView::OnItem;
    return m_panel->validateDrop(e->source() == this, above,
                                 e->mimeData()->hasFormat(kSADictionaryPasteboardType) ? kSADictionaryPasteboardType : "");
  }
  void dragEnterEvent(QDragEnterEvent *e) override {
    // No drop position is known yet on entering, so only the source and the type are tested; the
    // position is judged on each move.
    if (e->source() == this && e->mimeData()->hasFormat(kSADictionaryPasteboardType))
      e->acceptProposedAction();
    else
      e->ignore();
  }
  void dragMoveEvent(QDragMoveEvent *e) override {
    // The base class goes first because it updates the drop indicator position that acceptable
    // reads. Its own verdict on the event is then replaced by the one below.
    QTableWidget::dragMoveEvent(e);
    if (acceptable(e))
      e->acceptProposedAction();
    else
      e->ignore();
  }
  void dropEvent(QDropEvent *e) override {
    if (!acceptable(e)) {
      e->ignore();
      return;
    }
    QModelIndex at = indexAt(e->position().toPoint());
    // Computes the row to insert before: the gap above row 2 gives 2, the gap below it gives 3,
    // and a point outside the rows gives the row count.
    size_t row = at.isValid() ? static_cast<size_t>(at.row()) : static_cast<size_t>(rowCount());
    if (at.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem) ++row;
    QByteArray bytes = e->mimeData()->data(kSADictionaryPasteboardType);
    // The base dropEvent is not called, so Qt inserts no cells of its own; the change goes through
    // the panel alone.
    m_panel->acceptDrop(std::vector<uint8_t>(bytes.begin(), bytes.end()), row);
    e->setDropAction(Qt::IgnoreAction);  // the panel moved the row
    e->accept();
  }

 private:
  SADictionaryController *m_panel;
};
}

SADictionaryQtController::SADictionaryQtController(const ZvPlistValue &info) : SADictionaryController(info) {
  onAlert = [this](const std::string &, const std::string &, const std::string &title, const std::string &message,
                   const std::string &button) {
    ZvQtRunAlert({title, message, {button}, false}, qtView() ? qtView()->window() : nullptr, nullptr);
  };
  onBeep = [] { ZvQtBeep(); };
  // The hooks may fire before loadView; fillTable and fillUserPopUp return early while their
  // widget does not exist.
  onReload = [this] { fillTable(); };
  onUserChanged = [this] { fillUserPopUp(); };
}

QWidget *SADictionaryQtController::loadView(const std::string &nibName) {
  if (nibName != "Dictionary") return nullptr;
  auto *view = new QWidget();
  auto *layout = new QVBoxLayout(view);
  m_mainCheck = new ZvQtCheckBox(localizedStringForKey("mainCheck.title"), view);
  m_mainCheck->setObjectName("mainCheck");
  m_mainCheck->action = [this](bool on) { changeMain(on); };
  m_nlpCheck = new ZvQtCheckBox(localizedStringForKey("nlpCheck.title"), view);
  m_nlpCheck->setObjectName("nlpCheck");
  m_nlpCheck->action = [this](bool on) { changeNlp(on); };
  m_userPopUp = new ZvQtPopUpButton(view);
  m_userPopUp->setObjectName("userPopUp");
  m_userPopUp->action = [this](int index) { chooseUser(index); };
  layout->addWidget(m_mainCheck);
  layout->addWidget(m_nlpCheck);
  auto *userRow = new QHBoxLayout();
  userRow->addWidget(new QLabel(ZvQt(localizedStringForKey("userPopUp.title")), view));
  userRow->addWidget(m_userPopUp, 1);
  layout->addLayout(userRow);
  std::vector<std::pair<std::string, std::string>> columns;
  for (const char *c : kColumns) columns.emplace_back(c, localizedStringForKey(c));
  m_table = new SADictionaryTable(this, columns, view);
  m_table->setObjectName("expTable");
  m_table->setMinimumSize(460, 200);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->selectionDidChange = [this] {
    // Rows selected while the table is being filled come from the model and must not be sent back
    // to it.
    if (m_filling) return;
    std::vector<size_t> rows;
    for (int r : m_table->selectedRowIndexes()) rows.push_back(static_cast<size_t>(r));
    selectRows(rows);
    // The table is created before the remove button, so the button may still be null here.
    if (m_removeButton) m_removeButton->setEnabled(removeEnabled());
  };
  QObject::connect(m_table, &QTableWidget::itemChanged, m_table, [this](QTableWidgetItem *item) {
    // itemChanged also reports text and cells written by the program. The flag test lets through
    // only cells that really have a check box.
    if (m_filling || !(item->flags() & Qt::ItemIsUserCheckable)) return;
    setObjectValue(ZvPlistValue::boolean(item->checkState() == Qt::Checked), m_table->identifierOfColumn(item->column()),
                   static_cast<size_t>(item->row()));
  });
  layout->addWidget(m_table);
  auto *buttons = new QHBoxLayout();
  auto button = [&](const char *id, const char *title, std::function<void()> action) {
    auto *b = new QPushButton(ZvQt(title), view);
    b->setObjectName(id);
    QObject::connect(b, &QPushButton::clicked, b, std::move(action));
    buttons->addWidget(b);
    return b;
  };
  button("addButton", "+", [this] { add(); });
  m_removeButton = button("removeButton", "−", [this] { remove(); });
  button("upButton", "▲", [this] { up(); });
  button("downButton", "▼", [this] { down(); });
  buttons->addStretch();
  layout->addLayout(buttons);
  return view;
}

void SADictionaryQtController::setupItems() {
  // The base class sets up the model first; the widgets below are then filled from its values.
  SADictionaryController::setupItems();
  if (!m_mainCheck) return;
  m_mainCheck->setOn(mainOn());
  m_nlpCheck->setOn(nlpOn());
  fillUserPopUp();
  fillTable();
}

// Adds one entry per model item, separators included, so an entry's index equals its place in
// userItems. Both selectedUserItem and chooseUser depend on that.
void SADictionaryQtController::fillUserPopUp() {
  if (!m_userPopUp) return;
  m_userPopUp->removeAllItems();
  for (const SAMenuItem &item : userItems()) {
    if (item.separator)
      m_userPopUp->addSeparator();
    else
      m_userPopUp->addItem(item.title, item.tag, item.representedObject);
  }
  m_userPopUp->selectItemAtIndex(static_cast<int>(selectedUserItem()));
}

void SADictionaryQtController::chooseUser(int index) {
  if (index < 0) return;
  // The model answers true when the chosen entry needs a file to be picked; otherwise the choice
  // is complete.
  if (!changeUser(static_cast<size_t>(index))) return;
  ZvQtFilePanel panel;
  panel.prompt = localizedStringForKey("kSTR_Select");
  panel.title = localizedStringForKey("kSTR_SelectUserDictionary");
  panel.allowedExtensions = {"nudic"};
  panel.directory = userOpenPanelDirectory();
  panel.shouldEnable = &SADictionaryController::shouldEnableURL;
  ZvQtRunFilePanel(panel, qtView() ? qtView()->window() : nullptr, [this](const std::optional<std::string> &path) {
    userOpenPanelDidEnd(path);
    // Runs after a cancelled panel too, so the pop-up goes back from the entry just clicked to the
    // dictionary in use.
    fillUserPopUp();
  });
}

void SADictionaryQtController::add() {
  ZvQtFilePanel panel;
  panel.title = localizedStringForKey("kSTR_AddDictionary");
  panel.prompt = localizedStringForKey("kSTR_Select");
  panel.directory = addPanelDirectory();
  panel.allowedExtensions = addPanelExtensions();
  ZvQtRunFilePanel(panel, qtView() ? qtView()->window() : nullptr, [this](const std::optional<std::string> &path) {
    // No path means the panel was cancelled, and the list stays unchanged.
    if (path) addFiles({*path});
  });
}

void SADictionaryQtController::fillTable() {
  if (!m_table) return;
  // Filling emits itemChanged and selection signals. Without this flag their handlers would write
  // half-built table contents back into the model.
  m_filling = true;
  m_table->removeAllRows();
  for (size_t i = 0; i < rows().size(); ++i) {
    int r = m_table->addRow();
    for (const char *c : kColumns) {
      std::string id = c;
      int col = m_table->columnWithIdentifier(id);
      if (id == "name" || id == "typeName") {
        auto v = objectValue(id, i);
        // A missing value, or one that is not a string, leaves the cell blank.
        m_table->setText(r, id, v && v->stringValue() ? *v->stringValue() : "", false);
        continue;
      }
      auto *item = new QTableWidgetItem();
      // The flags are set explicitly because a new item is editable by default. A cell that draws
      // no box is also not checkable, so the itemChanged handler passes over it.
      if (drawsCheckBox(id, i)) {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        auto v = objectValue(id, i);
        double on = 0;
        // Any number other than 0 ticks the box; a missing or non-numeric value leaves it clear.
        item->setCheckState(v && v->numberValue(&on) && on != 0 ? Qt::Checked : Qt::Unchecked);
      } else {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      }
      m_table->setItem(r, col, item);
    }
  }
  // Removing the rows has lost the table's selection, so it is restored from the model while
  // m_filling is still set.
  for (size_t s : selection()) m_table->selectRow(static_cast<int>(s));
  if (m_removeButton) m_removeButton->setEnabled(removeEnabled());
  m_filling = false;
}

// Registers factories under the names of the model classes, so a panel entry with such a name gets
// the Qt subclass. This has to run before those panels are created.
void SARegisterDictionaryPanelClasses() {
  SAWindowController::registerPanelClass(
      "SADictionaryController", [](const ZvPlistValue &e) { return std::make_unique<SADictionaryQtController>(e); });
  SAWindowController::registerPanelClass(
      "SASyncController", [](const ZvPlistValue &e) { return std::make_unique<SASyncQtController>(e); });
}
