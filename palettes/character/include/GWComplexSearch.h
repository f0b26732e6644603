// GWComplexSearch: the search panel that finds kanji by up to two readings, up to four
// radicals and a stroke range, combined. The results fill the grid in the dictionary's
// order (ascending code points), eight to a row. Radicals are chosen in a sheet over the
// radical list; the search field takes a kana text as the first reading and any other text
// as the radicals of its character.
//
// Main thread only; the radical sheet is window-modal.
#ifndef GW_COMPLEX_SEARCH_H
#define GW_COMPLEX_SEARCH_H

#include "GWControls.h"
#include "GWPanels.h"
#include "GWRadicalSource.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class GWTankanDictionary;

// A radical slot: its title is the radical's face, its tag the radical id (0 when empty).
class GWRadicalSlotButton : public GWButton {
 public:
  using GWButton::GWButton;
  int tag() const { return m_tag; }
  void setTag(int t) { m_tag = t; }
  bool isEmptySlot() const { return title().empty(); }

 private:
  int m_tag = 0;
};

// A pop-up of stroke counts: item n stands for n strokes, item 0 for no limit.
using GWStrokePopUp = ZvPopUpButton;
inline constexpr int kGWMaxStrokeItem = 30;

class GWComplexSearch : public GWSearchController {
 public:
  explicit GWComplexSearch(const std::string &identifier, GWTankanDictionary *dictionary = nullptr);
  ~GWComplexSearch() override;
  static std::string nibFileName() { return "Complex"; }
  std::string classNibFileName() const override { return nibFileName(); }
  // Registers the class "GWComplexSearchController" and the view builder "Complex".
  static void registerClass();
  // The view builder: makes the panel's view and places its controls in it.
  void buildView();

  bool isSearchable() const override { return true; }
  std::string searchFieldPlaceholder() const override { return localizedStringForKey("Search by yomi or radical"); }
  bool searchString(const std::u16string &text) override;

  const std::vector<std::u16string> &results() const { return m_results; }
  void clearResults();
  void addResultCharacter(const std::u16string &c);

  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &) override {
    return (static_cast<int64_t>(m_results.size()) + 7) / 8;
  }
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &) override { return 8; }
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &, int64_t row, int64_t column) override;

  // Actions.
  void search();
  void clear();
  void showRadical(GWRadicalSlotButton &slot);
  void assignRadical() { radicalDidEnd(1); }
  void cancelRadical() { radicalDidEnd(0); }
  void doubleAction(int64_t clickedRow);
  void radicalDidEnd(long returnCode);
  // The slot the open sheet was opened for; null while no sheet is open.
  GWRadicalSlotButton *sheetContext() const { return m_sheetContext; }
  GWTableView &radicalTable() { return *m_radicalTable; }

  // Controls.
  ZvTextInput &yomiText1() { return *m_yomiText1; }
  ZvTextInput &yomiText2() { return *m_yomiText2; }
  GWStrokePopUp &strokePopUpFrom() { return *m_strokePopUpFrom; }
  GWStrokePopUp &strokePopUpTo() { return *m_strokePopUpTo; }
  GWRadicalSlotButton &radicalButton(int i) { return *m_radicalButtons.at(static_cast<size_t>(i)); }
  GWRadicalSource &radicalSource() { return *m_radicalSource; }
  // The query search() sends to the dictionary (built from the controls).
  ZvPlistValue queryAttributes() const;

 protected:
  void viewDidLoad() override;
  // The dictionary's answer (a test replaces it).
  virtual std::optional<std::vector<std::u16string>> searchWithAttributes(const ZvPlistValue &attributes);

 private:
  GWTankanDictionary *m_dictionary;
  std::shared_ptr<ZvTextInput> m_yomiText1, m_yomiText2;
  std::shared_ptr<GWStrokePopUp> m_strokePopUpFrom, m_strokePopUpTo;
  std::array<std::shared_ptr<GWRadicalSlotButton>, 4> m_radicalButtons;
  std::unique_ptr<GWRadicalSource> m_radicalSource;
  std::shared_ptr<GWTableView> m_radicalTable;
  // The radical sheet: the table with its two buttons over the grid while it is open.
  std::shared_ptr<ZvView> m_radicalSheet;
  GWRadicalSlotButton *m_sheetContext = nullptr;
  std::vector<std::u16string> m_results;
};

#endif
