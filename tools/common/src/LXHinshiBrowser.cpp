/*
 * Shows one two-level item model in two lists: its top-level items are the categories, and the
 * right list is rooted at the chosen one to show its children. When the user moves the current
 * item, the selection models' signals switch the right list and call the callbacks. setManager and
 * select raise m_selecting meanwhile, so changes made by the program are not reported. The model
 * has to be filled before select can find anything.
 */
#include "LXHinshiBrowser.h"
#include "ZvQtText.h"

#include "LXHinshiCell.h"
#include "Votra/VoHinshiManager.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListView>

LXHinshiBrowser::LXHinshiBrowser(QWidget *parent)
    : QWidget(parent), m_model(new QStandardItemModel(this)), m_empty(new QStandardItemModel(this)),
      m_categories(new QListView), m_rows(new QListView) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QListView *list : {m_categories, m_rows}) {
    list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is made its parent; the list
    // itself gets the browser as parent through the layout.
    list->setItemDelegate(new LXHinshiCell(list));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(list, 1);
  }
  m_categories->setObjectName("hinshiCategories");
  m_rows->setObjectName("hinshiRows");
  // Must follow setModel, which creates the selection model. The right column is switched before
  // the callback runs, so the callback already sees the new category's rows.
  QObject::connect(m_categories->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   [this](const QModelIndex &index) {
                     if (m_selecting || !index.isValid()) return;
                     showRowsOf(static_cast<size_t>(index.row()));
                     if (categoryChosen) categoryChosen(static_cast<size_t>(index.row()));
                   });
  showRowsOf(std::nullopt);
}

void LXHinshiBrowser::setManager(const VoHinshiManager &manager) {
  m_selecting = true;
  m_model->clear();
  for (const VoHinshiCategory &c : manager.categories()) {
    auto *category = new QStandardItem(ZvQtString(c.name));
    category->setEditable(false);
    for (const VoHinshi &h : c.entries) {
      auto *entry = new QStandardItem(ZvQtString(h.displayName));
      entry->setEditable(false);
      // Separators are disabled but keep their place, so a row number is also the position in
      // c.entries.
      LXHinshiCell::prepareItem(entry);
      category->appendRow(entry);
    }
    m_model->appendRow(category);
  }
  showRowsOf(std::nullopt);
  m_selecting = false;
}

void LXHinshiBrowser::showRowsOf(std::optional<size_t> category) {
  // An index outside the model comes back invalid and is treated like no category.
  const QModelIndex root = category ? m_model->index(static_cast<int>(*category), 0) : QModelIndex();
  // Without a category the right column is empty (not the categories again).
  m_rows->setModel(root.isValid() ? m_model : m_empty);
  // Has to come after setModel, which resets the root.
  m_rows->setRootIndex(root);
  // A new model brings a new selection model (the same model keeps it: connected once).
  QObject::disconnect(m_rows->selectionModel(), nullptr, this, nullptr);
  QObject::connect(m_rows->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   [this](const QModelIndex &index) {
                     // Only a part of speech has a parent, and that parent's row is the category's
                     // number.
                     if (m_selecting || !index.isValid() || !index.parent().isValid()) return;
                     if (rowChosen) rowChosen(static_cast<size_t>(index.parent().row()), static_cast<size_t>(index.row()));
                   });
}

// Without a category nothing changes.
void LXHinshiBrowser::select(std::optional<size_t> category, std::optional<size_t> row) {
  m_selecting = true;
  if (category) {
    const QModelIndex c = m_model->index(static_cast<int>(*category), 0);
    if (m_categories->currentIndex() != c) m_categories->setCurrentIndex(c);
    // The handler that would switch the right column is muted by m_selecting, so it is done here,
    // and only when another category is showing.
    if (m_rows->rootIndex() != c) showRowsOf(category);
    const QModelIndex r = row ? m_model->index(static_cast<int>(*row), 0, c) : QModelIndex();
    if (r.isValid()) {
      if (m_rows->currentIndex() != r) m_rows->setCurrentIndex(r);
      m_rows->scrollTo(r);
    } else {
      m_rows->clearSelection();
    }
  }
  m_selecting = false;
}

std::optional<size_t> LXHinshiBrowser::selectedCategory() const {
  const QModelIndex c = m_categories->currentIndex();
  return c.isValid() ? std::optional<size_t>(static_cast<size_t>(c.row())) : std::nullopt;
}

// A row counts only when it lies under a category.
std::optional<size_t> LXHinshiBrowser::selectedRow() const {
  const QModelIndex r = m_rows->currentIndex();
  return r.isValid() && r.parent().isValid() ? std::optional<size_t>(static_cast<size_t>(r.row())) : std::nullopt;
}
