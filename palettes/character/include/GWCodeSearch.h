// GWCodeSearch: the search panel of the code charts. A pop-up chooses the chart (Unicode,
// JIS X 0213, MacJapanese, Adobe-Japan1 or glyphs); the Unicode chart's blocks are listed
// beside the grid; rulers label the grid's rows and columns. The palette's search field
// finds a block by a fragment of its name, or a character by its code or by itself. The
// panel forwards the grid's questions to the current chart (GWCodeSource.h).
//
// Main thread only.
#ifndef GW_CODE_SEARCH_H
#define GW_CODE_SEARCH_H

#include "GWCharacterMatrixRulerView.h"
#include "GWCodeSource.h"
#include "GWPanels.h"
#include "ZvControls.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum GWCodeType : int64_t {
  kGWCodeTypeUnicode = 0,
  kGWCodeTypeJISX0213 = 1,
  kGWCodeTypeMacJapanese = 2,
  kGWCodeTypeAdobeJapan1 = 3,
  kGWCodeTypeGlyph = 4,
};

// The palette's pop-up button (the window layer's).
using GWPopUpButton = ZvPopUpButton;

class GWCodeSearch : public GWSearchController {
 public:
  explicit GWCodeSearch(const std::string &identifier);
  ~GWCodeSearch() override;
  static std::string nibFileName() { return "Code"; }
  std::string classNibFileName() const override { return nibFileName(); }
  // Registers the class "GWCodeSearchController" and the view builder "Code".
  static void registerClass();

  std::string localizeTable() const override { return "Code"; }
  bool isSearchable() const override { return true; }
  std::string searchFieldPlaceholder() const override { return localized("Search by character or code"); }
  // A text of the palette bundle's strings table "Code".
  static std::string localized(const std::string &key);
  bool searchString(const std::u16string &text) override;
  bool searchForKey(const ZvPlistValue &key) override;
  void didSelect() override;
  void defaultFontDidChange() override;
  void usesFontFallbackDidChange() override;
  void characterMatrixViewSelectionDidChange(const ZvNotification &n) override;

  // Grid data source and ruler labels.
  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &view) override;
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &view) override;
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &view, int64_t row, int64_t column) override;
  bool respondsToIsGroupRow() const override { return true; }
  bool characterMatrixViewIsGroupRow(GWCharacterMatrixView &view, int64_t row) override;
  std::optional<std::u16string> characterMatrixViewGroupAtRow(GWCharacterMatrixView &view, int64_t row) override;
  std::optional<std::string> labelForRow(int64_t row) override;
  std::optional<std::string> labelForColumn(int64_t column) override;

  // Block list.
  int64_t numberOfRowsInTableView() const;
  std::optional<std::string> tableViewObjectValue(const std::string &column, int64_t row) const;
  void tableViewSelectionDidChange();
  void splitViewResizeSubviewsWithOldSize(ZvSize oldSize);

  GWCodeSource *currentCodeSource() const { return m_currentCodeSource; }
  GWCodeSource *codeSourceForType(int64_t type);
  void setupCodeTypePopUp();
  void selectCodeSourceForType(int64_t type);
  void updateResults();
  bool selectCharacter(const std::optional<GWCharacter> &character);
  void codeSourceDidChangeCharacters(const ZvNotification &n);
  void changeCodeType();

  // Outlets the view builder sets.
  GWPopUpButton *typePopUp() const { return m_typePopUp.get(); }
  GWTableView *blockTableView() const { return m_blockTableView.get(); }
  ZvView *splitView() const { return m_splitView.get(); }
  ZvView *blockPane() const { return m_blockPane.get(); }
  ZvRulerScrollView *gridScrollView() const { return m_scrollView.get(); }
  GWCharacterMatrixRulerView *horizontalRuler() const { return m_horizontalRuler.get(); }
  GWCharacterMatrixRulerView *verticalRuler() const { return m_verticalRuler.get(); }
  double dividerPosition() const { return m_dividerPosition; }
  void setOutlets(std::shared_ptr<GWPopUpButton> popUp, std::shared_ptr<GWTableView> blocks, std::shared_ptr<ZvView> split,
                  std::shared_ptr<ZvView> blockPane, std::shared_ptr<ZvRulerScrollView> scroll) {
    m_typePopUp = std::move(popUp);
    m_blockTableView = std::move(blocks);
    m_splitView = std::move(split);
    m_blockPane = std::move(blockPane);
    m_scrollView = std::move(scroll);
  }

 protected:
  void viewDidLoad() override;

 private:
  bool chartHasBlocks() const { return m_currentCodeSource && m_currentCodeSource->blocks().has_value(); }
  void reloadBlockList();
  void selectListRow(int64_t row);
  void clearNameFilter();
  void finishSearch();
  static constexpr double kDividerThickness = 9.0;

  GWCodeSource *m_currentCodeSource = nullptr;
  std::array<std::unique_ptr<GWCodeSource>, 5> m_codeSources;
  std::shared_ptr<GWTableView> m_blockTableView;
  std::shared_ptr<ZvView> m_splitView, m_blockPane;
  std::shared_ptr<ZvRulerScrollView> m_scrollView;
  std::shared_ptr<GWCharacterMatrixRulerView> m_horizontalRuler, m_verticalRuler;
  double m_dividerPosition = 0;
  bool m_splitDelegate = false;
  bool m_listDelegate = true;
  std::shared_ptr<GWPopUpButton> m_typePopUp;
};

#endif
