/*
 * Keeps a QLineEdit, a QComboBox and a QTreeWidget in step with the window layer's text, pop-up
 * and table controls. A factory picks the peer by the control's dynamic type. From then on
 * update() carries the control's state into the Qt widget, and the widget's signals carry the
 * user's actions back through the control's userDid calls. Either end can vanish first, so the
 * control is held by a weak pointer and the widget by a QPointer, and both are checked before use.
 */
#include "ZvQtControlPeers.h"

#include "ZvQtControls.h"

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeWidget>

#include <tuple>
#include <vector>

namespace {

// The control as long as it lives.
template <class T>
T *Alive(const std::weak_ptr<ZvView> &view) {
  std::shared_ptr<ZvView> v = view.lock();
  return v ? dynamic_cast<T *>(v.get()) : nullptr;
}

class TextPeer : public ZvControlPeer {
 public:
  // The control must already be owned by a shared_ptr: otherwise weak_from_this is empty and the
  // peer cannot find its control later.
  explicit TextPeer(ZvTextInput &control) : m_control(control.weak_from_this()), m_edit(new QLineEdit) {
    m_edit->setClearButtonEnabled(true);
    m_edit->setFrame(true);
    // textEdited fires for typing but not for setText, so update() does not echo the control's own
    // value back to it.
    QObject::connect(m_edit, &QLineEdit::textEdited, [view = m_control](const QString &text) {
      if (auto *c = Alive<ZvTextInput>(view)) c->userDidEdit(ZvStd(text));
    });
    QObject::connect(m_edit, &QLineEdit::returnPressed, [view = m_control] {
      if (auto *c = Alive<ZvTextInput>(view)) c->userDidEnter();
    });
  }
  ~TextPeer() override {
    if (m_edit) {
      // deleteLater leaves the widget alive until the event loop runs, so its signals are cut
      // first. The QPointer is null when the widget was already destroyed, for instance along with
      // the Qt window it was embedded in.
      m_edit->disconnect();
      m_edit->deleteLater();
    }
  }
  QWidget *widget() const { return m_edit; }
  bool isRealized() const override { return !m_edit.isNull(); }
  void update() override {
    auto *c = Alive<ZvTextInput>(m_control);
    if (!c || !m_edit || c->changeCount() == m_seen) return;
    m_seen = c->changeCount();
    // setText moves the cursor to the end and drops the selection and undo history, so equal text
    // is left alone; otherwise an update during typing could throw the cursor out of the middle of
    // a word.
    if (ZvStd(m_edit->text()) != c->stringValue()) m_edit->setText(ZvQt(c->stringValue()));
    m_edit->setPlaceholderText(ZvQt(c->placeholderString()));
    m_edit->setEnabled(c->isEnabled());
    // The counter turns requests into a single setFocus: going from 3 to 5 between two updates
    // focuses once. It is looked at only when the change count moved as well.
    if (c->focusRequests() != m_focusRequests) {
      m_focusRequests = c->focusRequests();
      if (m_edit->focusPolicy() != Qt::NoFocus) m_edit->setFocus(Qt::OtherFocusReason);
    }
  }

 private:
  std::weak_ptr<ZvView> m_control;
  QPointer<QLineEdit> m_edit;
  uint64_t m_seen = 0, m_focusRequests = 0;
};

class PopUpPeer : public ZvControlPeer {
 public:
  explicit PopUpPeer(ZvPopUpButton &control) : m_control(control.weak_from_this()), m_combo(new QComboBox) {
    // activated: the user's choice only.
    QObject::connect(m_combo, &QComboBox::activated, [this](int index) {
      auto *c = Alive<ZvPopUpButton>(m_control);
      // The combo leaves hidden items out, so its positions differ from the control's; the item
      // data holds the control's index. With A, hidden B and C, choosing C is combo index 1 but
      // reports 2.
      if (c && m_combo && index >= 0) c->userDidChooseItemAtIndex(m_combo->itemData(index).toLongLong());
    });
  }
  ~PopUpPeer() override {
    if (m_combo) {
      // The slot captures this, so it must be cut before the peer goes, as the widget may live a
      // little longer.
      m_combo->disconnect();
      m_combo->deleteLater();
    }
  }
  QWidget *widget() const { return m_combo; }
  bool isRealized() const override { return !m_combo.isNull(); }
  void update() override {
    auto *c = Alive<ZvPopUpButton>(m_control);
    if (!c || !m_combo) return;
    // The items may have changed in place: compare them with what is shown.
    std::vector<std::tuple<std::string, bool>> items;
    for (const ZvPopUpButton::Item &i : c->items()) items.emplace_back(i.title, i.hidden);
    if (items != m_items) {
      m_items = items;
      m_combo->clear();
      for (size_t i = 0; i < c->items().size(); ++i)
        if (!c->items()[i].hidden) m_combo->addItem(ZvQt(c->items()[i].title), QVariant::fromValue(qlonglong(i)));
      // Refilling changes the combo's current item. -2 is neither an item index nor -1, so the
      // selection below is applied again.
      m_selected = -2;
    }
    if (c->indexOfSelectedItem() != m_selected) {
      m_selected = c->indexOfSelectedItem();
      // findData gives -1 for a hidden or missing item, which leaves the combo with nothing
      // selected.
      m_combo->setCurrentIndex(m_combo->findData(QVariant::fromValue(qlonglong(m_selected))));
    }
    m_combo->setEnabled(c->isEnabled());
  }

 private:
  std::weak_ptr<ZvView> m_control;
  QPointer<QComboBox> m_combo;
  std::vector<std::tuple<std::string, bool>> m_items;
  int64_t m_selected = -2;
};

class TablePeer : public ZvControlPeer {
 public:
  explicit TablePeer(ZvTableView &control) : m_control(control.weak_from_this()), m_tree(new QTreeWidget) {
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QObject::connect(m_tree, &QTreeWidget::itemSelectionChanged, [this] {
      auto *c = Alive<ZvTableView>(m_control);
      // Rebuilding and reselecting in update() raise this signal too; m_applying keeps them from
      // being reported as clicks.
      if (!c || m_applying || !m_tree) return;
      QList<QTreeWidgetItem *> selected = m_tree->selectedItems();
      if (!selected.isEmpty()) c->userDidClickRow(m_tree->indexOfTopLevelItem(selected.first()), 1);
    });
    QObject::connect(m_tree, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem *item, int) {
      auto *c = Alive<ZvTableView>(m_control);
      if (c && m_tree) c->userDidClickRow(m_tree->indexOfTopLevelItem(item), 2);
    });
  }
  ~TablePeer() override {
    if (m_tree) {
      m_tree->disconnect();
      m_tree->deleteLater();
    }
  }
  QWidget *widget() const { return m_tree; }
  bool isRealized() const override { return !m_tree.isNull(); }
  void update() override {
    auto *c = Alive<ZvTableView>(m_control);
    if (!c || !m_tree || c->changeCount() == m_seen) return;
    m_seen = c->changeCount();
    m_applying = true;
    if (c->reloadCount() != m_reloads) {
      m_reloads = c->reloadCount();
      reload(*c);
    }
    m_tree->setEnabled(c->isEnabled());
    m_tree->clearSelection();
    for (int64_t row : c->selectedRowIndexes())
      if (QTreeWidgetItem *item = m_tree->topLevelItem(static_cast<int>(row))) item->setSelected(true);
    // A row is scrolled to once, so later updates do not pull the user back after scrolling
    // elsewhere. reload() resets m_scrolled to -2 so that the same row is scrolled to again in the
    // new contents.
    if (c->scrolledToRow() >= 0 && c->scrolledToRow() != m_scrolled) {
      m_scrolled = c->scrolledToRow();
      if (QTreeWidgetItem *item = m_tree->topLevelItem(static_cast<int>(m_scrolled))) m_tree->scrollToItem(item);
    }
    m_applying = false;
  }

 private:
  void reload(const ZvTableView &c) {
    const std::vector<ZvTableView::Column> &columns = c.columns();
    m_tree->clear();
    m_tree->setColumnCount(static_cast<int>(columns.size()));
    QStringList titles;
    for (const ZvTableView::Column &col : columns) titles << ZvQt(col.title);
    m_tree->setHeaderLabels(titles);
    m_tree->setHeaderHidden(!c.headerVisible());
    // The last column gets no width because the tree's header stretches it over the remaining
    // space.
    for (size_t i = 0; i < columns.size(); ++i)
      if (i + 1 < columns.size()) m_tree->setColumnWidth(static_cast<int>(i), static_cast<int>(columns[i].width));
    QList<QTreeWidgetItem *> items;
    int64_t rows = c.numberOfRows();
    for (int64_t row = 0; row < rows; ++row) {
      auto *item = new QTreeWidgetItem;
      for (size_t i = 0; i < columns.size(); ++i)
        item->setText(static_cast<int>(i), ZvQt(c.objectValue(columns[i].identifier, row)));
      if (c.isGroupRow(row)) {
        item->setFlags(Qt::ItemIsEnabled);
        QFont bold = item->font(0);
        bold.setBold(true);
        for (size_t i = 0; i < columns.size(); ++i) item->setFont(static_cast<int>(i), bold);
        item->setBackground(0, m_tree->palette().alternateBase());
      }
      items << item;
    }
    // The tree owns the items from here. Spanning addresses rows of the tree, so it has to come
    // after this.
    m_tree->addTopLevelItems(items);
    // A group row's title spans the row.
    for (int64_t row = 0; row < rows; ++row)
      if (c.isGroupRow(row)) m_tree->setFirstColumnSpanned(static_cast<int>(row), QModelIndex(), true);
    m_scrolled = -2;
  }

  std::weak_ptr<ZvView> m_control;
  QPointer<QTreeWidget> m_tree;
  uint64_t m_seen = 0, m_reloads = 0;
  int64_t m_scrolled = -2;
  bool m_applying = false;
};

}  // namespace

// The first matching type wins. For other controls both the result and the widget are null.
std::unique_ptr<ZvControlPeer> ZvQtMakeControlPeer(ZvControl &control, QWidget **widget) {
  *widget = nullptr;
  if (auto *t = dynamic_cast<ZvTextInput *>(&control)) {
    auto peer = std::make_unique<TextPeer>(*t);
    *widget = peer->widget();
    return peer;
  }
  if (auto *p = dynamic_cast<ZvPopUpButton *>(&control)) {
    auto peer = std::make_unique<PopUpPeer>(*p);
    *widget = peer->widget();
    return peer;
  }
  if (auto *t = dynamic_cast<ZvTableView *>(&control)) {
    auto peer = std::make_unique<TablePeer>(*t);
    *widget = peer->widget();
    return peer;
  }
  return nullptr;
}
