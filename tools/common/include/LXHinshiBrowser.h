// The two-column part-of-speech browser of the record editor and the word register: the
// categories on the left, the parts of speech of the chosen category on the right, drawn
// by LXHinshiCell (separator rows, rows that cannot be chosen). Both columns always show:
// nothing scrolls them away (a column view scrolls to an empty preview column).
//
// Main thread only.
#ifndef LX_HINSHI_BROWSER_H
#define LX_HINSHI_BROWSER_H

#include <QtWidgets/QWidget>

#include <cstddef>
#include <functional>
#include <optional>

class QListView;
class QStandardItemModel;
class VoHinshiManager;

class LXHinshiBrowser : public QWidget {
 public:
  explicit LXHinshiBrowser(QWidget *parent = nullptr);
  // Fills the columns from the manager's categories and their display names.
  void setManager(const VoHinshiManager &manager);
  // Shows a category and a row of it as chosen (no callback).
  void select(std::optional<size_t> category, std::optional<size_t> row);
  std::optional<size_t> selectedCategory() const;
  std::optional<size_t> selectedRow() const;
  // The user chose a category, or a row of the shown category.
  std::function<void(size_t category)> categoryChosen;
  std::function<void(size_t category, size_t row)> rowChosen;

  QListView *categoryList() const { return m_categories; }
  QListView *rowList() const { return m_rows; }

 private:
  void showRowsOf(std::optional<size_t> category);
  QStandardItemModel *m_model, *m_empty;
  QListView *m_categories, *m_rows;
  bool m_selecting = false;
};

#endif
