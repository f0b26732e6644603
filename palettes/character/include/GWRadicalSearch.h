// GWRadicalSearch: the search panel that lists the kanji of one radical. A radical list
// (GWRadicalSource) stands beside the grid; the selected radical's kanji fill the grid in
// sections by the strokes besides the radical, eight to a row. The search field jumps to a
// kanji (its primary radical is selected) or filters the list by stroke count or name.
//
// Main thread only.
#ifndef GW_RADICAL_SEARCH_H
#define GW_RADICAL_SEARCH_H

#include "GWPanels.h"
#include "GWRadicalSource.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class GWTankanDictionary;

// Orders two single-kanji attribute dictionaries by "Strokes", then by "Character": −1, 0, 1.
int compareRadicalAttributes(const ZvPlistValue &a, const ZvPlistValue &b);

class GWRadicalSearch : public GWSearchController {
 public:
  struct Row {
    bool isGroup = false;
    std::u16string groupName;
    int64_t strokes = 0;
    std::vector<std::u16string> characters;
  };

  // dictionary: the single-kanji dictionary (the shared one when null).
  explicit GWRadicalSearch(const std::string &identifier, GWTankanDictionary *dictionary = nullptr);
  ~GWRadicalSearch() override;
  static std::string nibFileName() { return "Radical"; }
  std::string classNibFileName() const override { return nibFileName(); }
  // Registers the class "GWRadicalSearchController" and the view builder "Radical".
  static void registerClass();

  bool isSearchable() const override { return true; }
  std::string searchFieldPlaceholder() const override { return localizedStringForKey("Search radical"); }
  bool searchString(const std::u16string &text) override;
  void didSelect() override;

  // The radical table's delegate.
  bool tableViewIsGroupRow(int64_t row) const { return m_radicalSource->tableViewIsGroupRow(row); }
  bool tableViewShouldSelectRow(int64_t row) const { return m_radicalSource->tableViewShouldSelectRow(row); }
  void tableViewSelectionDidChange();

  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &) override {
    return static_cast<int64_t>(m_results.size());
  }
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &) override { return 8; }
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &, int64_t row, int64_t column) override;
  bool respondsToIsGroupRow() const override { return true; }
  bool characterMatrixViewIsGroupRow(GWCharacterMatrixView &, int64_t row) override;
  std::optional<std::u16string> characterMatrixViewGroupAtRow(GWCharacterMatrixView &, int64_t row) override;

  void updateResults();
  bool selectCharacter(const std::optional<GWCharacter> &character);

  const std::vector<Row> &results() const { return m_results; }
  GWRadicalSource &radicalSource() { return *m_radicalSource; }
  GWTableView *radicalTableView() const { return m_radicalTableView.get(); }
  // Outlets the view builder sets.
  void setRadicalTableView(std::shared_ptr<GWTableView> table);

 protected:
  void viewDidLoad() override;
  // The dictionary's answers (a test replaces them).
  virtual std::optional<std::vector<std::u16string>> charactersWithRadical(unsigned radical);
  virtual std::optional<ZvPlistValue> attributesWithString(const std::u16string &string, unsigned radical);

 private:
  std::shared_ptr<GWTableView> m_radicalTableView;
  std::unique_ptr<GWRadicalSource> m_radicalSource;
  std::vector<Row> m_results;
  int m_resultsRadical = -1;  // the radical m_results were made for
};

#endif
