// GWCategorySearch: the search panel that shows characters by category. A list of the
// categories of a property list (Category.plist) stands beside the grid; the selected
// category's members fill the grid in rows of the category's width, in titled sections
// where the list has groups. The search field finds categories by name or by member.
// The favourites and emoji panels are category panels over other lists.
//
// Main thread only.
#ifndef GW_CATEGORY_SEARCH_H
#define GW_CATEGORY_SEARCH_H

#include "GWCategoryCell.h"
#include "GWPanels.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One item of a member list: a property-list value or a character (favourites, recents).
using GWCategoryItem = std::variant<ZvPlistValue, GWCharacter>;
// One cell of a grid row.
using GWCategoryCellValue = std::variant<std::u16string, GWCharacter>;

class GWCategorySearch : public GWSearchController {
 public:
  struct Row {
    bool isTitle = false;
    std::u16string title;
    std::vector<GWCategoryCellValue> cells;
  };

  explicit GWCategorySearch(const std::string &identifier);
  ~GWCategorySearch() override;
  static std::string nibFileName() { return "Category"; }
  std::string classNibFileName() const override { return nibFileName(); }
  // Registers the class "GWCategorySearchController" and the view builder "Category".
  static void registerClass();

  bool isSearchable() const override { return true; }
  std::string searchFieldPlaceholder() const override { return localizedStringForKey("Search category"); }
  bool searchString(const std::u16string &text) override;

  // The category table.
  GWTableView *categoryTableView() const { return m_categoryTableView.get(); }
  // Makes the panel the table's data source (the symbol and first name of each category) and
  // the receiver of its selection.
  void setCategoryTableView(std::shared_ptr<GWTableView> t);
  // The builder of the panel's view: the category table on the left (above the extra view,
  // when one is given), the grid on the right.
  void buildView(std::shared_ptr<ZvView> belowTable = nullptr);
  int64_t numberOfRowsInTableView() { return static_cast<int64_t>(categories().size()); }
  const ZvPlistValue *tableViewObjectValue(int64_t row);
  void tableViewSelectionDidChange();

  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &) override {
    return static_cast<int64_t>(m_results.size());
  }
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &) override;
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &, int64_t row, int64_t column) override;
  bool respondsToIsGroupRow() const override { return true; }
  bool characterMatrixViewIsGroupRow(GWCharacterMatrixView &, int64_t row) override;
  std::optional<std::u16string> characterMatrixViewGroupAtRow(GWCharacterMatrixView &, int64_t row) override;

  // The list file's categories (nothing when the file is missing or unreadable).
  const std::vector<ZvPlistValue> &allCategories();
  std::vector<ZvPlistValue> &categories();
  const ZvPlistValue *selectedCategory();
  void addResultsCharacters(const std::vector<GWCategoryItem> &items, const GWFont &font, int64_t columns);
  virtual void updateResults();
  std::vector<ZvPlistValue> searchCategoriesByName(const std::u16string &text);
  std::optional<std::vector<ZvPlistValue>> searchCategoriesByMember(const std::u16string &text);
  bool searchStringInResults(const std::u16string &text, int64_t *row, int64_t *column);
  virtual std::string categoryListPath() const;
  virtual std::vector<GWCategoryItem> childrenOfCategory(const ZvPlistValue &category);

  const std::vector<Row> &results() const { return m_results; }
  // The data cell of the category table's first column (made when the view loads).
  GWCategoryCell *categoryCell() const { return m_categoryCell.get(); }
  // The font a category names ("FontName" at 12 points), or none.
  static GWFont fontOfCategory(const ZvPlistValue &category);

 protected:
  void viewDidLoad() override;
  // Told once, right after the list file was read.
  virtual void categoriesDidLoad() {}
  std::shared_ptr<GWTableView> m_categoryTableView;
  std::unique_ptr<GWCategoryCell> m_categoryCell;
  std::optional<std::vector<ZvPlistValue>> m_allCategories;
  std::optional<std::vector<ZvPlistValue>> m_categories;
  std::vector<Row> m_results;
  bool m_loadedList = false;
};

// Composed character sequences (grapheme clusters) of a text.
std::vector<std::u16string> GWComposedCharacters(const std::u16string &text);

#endif
