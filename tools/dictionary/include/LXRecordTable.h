// The document window's record table and search: the filter outline (record-type filters
// and saved smart filters), the predicates combined into the table's filter (base filter,
// outline filter, search field, search panel), the search field with its menu, the search
// panel (a rule editor that slides in above the table) and saving a search as a filter.
//
// LXRecordTable is the window's controller without the screen: a window (Qt) or a test
// drives it and draws what it answers. Main thread only; the record array is read under the
// host's monitor.
#ifndef LX_RECORD_TABLE_H
#define LX_RECORD_TABLE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LXFilter.h"
#include "LXRecord.h"
#include "LXRule.h"
#include "ZvPredicate.h"

using LXRecordFilter = std::function<bool(const LXRecord &)>;

// One sort key of the table: a record key and its direction.
struct LXTableSortKey {
  std::string key;
  bool ascending = true;
};
// -1, 0, 1 by the keys ("yomi" in the engine's reading order, "date" and "type" as numbers,
// others as text; absent first).
int LXCompareRecordsByKeys(const LXRecord &a, const LXRecord &b, const std::vector<LXTableSortKey> &keys);

// A predicate as a record filter (functions through the fixed table).
LXRecordFilter LXRecordFilterForPredicate(const std::optional<ZvPredicate> &predicate);

// The document side of the table.
class LXRecordTableHost {
 public:
  virtual ~LXRecordTableHost() = default;
  virtual int dicType() const = 0;
  virtual bool isClosed() const { return false; }
  // Filters the records by the predicate (empty: all) under the document's monitor, sorts
  // them by the current sort keys, reloads the table and updates the status.
  virtual void setFilterPredicate(LXRecordFilter predicate) = 0;
  // The same, told how the new filter relates to the one in force (a host may then test
  // only the shown records, or take back the rows shown before a search).
  virtual void updateFilterPredicate(LXRecordFilter predicate, LXFilterChange change) {
    (void)change;
    setFilterPredicate(std::move(predicate));
  }
  // Re-sorts the shown records keeping the same records selected.
  virtual void setSortKeys(const std::vector<LXTableSortKey> &keys) = 0;
  virtual size_t numberOfRows() const = 0;
  virtual const LXRecord *recordAtRow(size_t row) const = 0;
  virtual std::vector<size_t> selectedRows() const = 0;
  virtual void selectRows(const std::vector<size_t> &rows) = 0;
  virtual void scrollRowToVisible(size_t) {}
  virtual bool optionKeyDown() const { return false; }
  virtual void editRecord() {}
  virtual void deleteRecords() {}
  virtual void beep() {}
};

// A host over a record array: the filtering, sorting and selection the document does with
// its arrays (tests and windows without a document).
class LXRecordArrayHost : public LXRecordTableHost {
 public:
  LXRecordArrayHost(int dicType, std::vector<LXRecord> records) : m_dicType(dicType), m_records(std::move(records)) {}
  int dicType() const override { return m_dicType; }
  void setFilterPredicate(LXRecordFilter predicate) override;
  void setSortKeys(const std::vector<LXTableSortKey> &keys) override;
  size_t numberOfRows() const override { return m_filtered.size(); }
  const LXRecord *recordAtRow(size_t row) const override;
  std::vector<size_t> selectedRows() const override;
  void selectRows(const std::vector<size_t> &rows) override;
  void scrollRowToVisible(size_t row) override { lastRevealedRow = row; }
  bool optionKeyDown() const override { return optionKey; }
  void editRecord() override { ++editCount; }
  void deleteRecords() override { ++deleteCount; }
  void beep() override { ++beepCount; }

  std::recursive_mutex &monitor() { return m_monitor; }
  std::vector<LXRecord> &records() { return m_records; }
  const std::vector<LXTableSortKey> &sortKeys() const { return m_keys; }
  int reloadCount = 0, editCount = 0, deleteCount = 0, beepCount = 0;
  bool optionKey = false;
  std::optional<size_t> lastRevealedRow;

 private:
  struct Shown {
    std::shared_ptr<const LXRecord> record;
    bool selected = false;
  };
  void sortShown();

  int m_dicType;
  std::vector<LXRecord> m_records;
  std::vector<Shown> m_filtered;
  std::vector<LXTableSortKey> m_keys{{kLXRecordYomiKey, true}};
  LXRecordFilter m_filter;
  std::recursive_mutex m_monitor;
};

// Screen rectangles, top-left origin.
struct LXTableRect {
  double x = 0, y = 0, width = 0, height = 0;
  double maxY() const { return y + height; }
  friend bool operator==(const LXTableRect &a, const LXTableRect &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  }
};

// Keys of the record table.
enum class LXTableKey { Return, Delete, UpArrow, DownArrow, Other };
enum : unsigned { kLXModifierCommand = 1, kLXModifierShift = 2, kLXModifierControl = 4, kLXModifierOption = 8 };

class LXRecordTable {
 public:
  explicit LXRecordTable(LXRecordTableHost &host);
  ~LXRecordTable();
  LXRecordTable(const LXRecordTable &) = delete;
  LXRecordTable &operator=(const LXRecordTable &) = delete;

  // Window set-up: search menu, outline (default filter selected), search panel hidden.
  void setupItems();
  void windowWillClose();

  // ---- filters
  // The process-wide outline roots ("UserDic", "ExptDic"); a document uses "UserDic" for
  // kind 2 and "ExptDic" otherwise. Forgotten by resetForTesting.
  struct FilterRoot {
    LXFilter recordTypeGroup;
    std::vector<LXFilter> recordTypes;
    LXFilter filtersGroup;  // none without a filter list
    int dicType = 0;
  };
  static FilterRoot *filterRootForDicType(int dicType);
  static void resetForTesting();

  std::optional<ZvPredicate> predicateForFilter(const ZvPlistValue &item) const;
  std::optional<ZvPredicate> predicateForFilterName(const std::u16string &name, const std::u16string &group) const;
  static ZvPredicate baseFilter();
  std::optional<ZvPredicate> filterPredicate() const { return m_filterPredicate; }
  void applyFitlerPredicates();
  void filterDidChange(const ZvPlistValue *object);

  // ---- outline (always expanded; groups are rows of their own)
  void reloadOutline();
  size_t numberOfOutlineRows() const { return m_outlineRows.size(); }
  LXFilter outlineItemAtRow(size_t row) const;
  bool isGroupItem(const LXFilter &item) const;
  bool shouldSelectItem(const LXFilter &item) const { return !isGroupItem(item); }
  bool shouldCollapseItem(const LXFilter &) const { return false; }
  bool shouldShowOutlineCellForItem(const LXFilter &) const { return false; }
  bool isItemExpandable(const LXFilter &item) const;
  std::u16string outlineValue(const LXFilter &item, const std::string &column) const;
  // "image" of the item, "" for groups, "NSSmartFolder" for saved filters, "NSFolder" else.
  std::string iconNameForItem(const LXFilter &item) const;
  bool shouldEditItem(const LXFilter &item) const;
  void setOutlineValue(const LXFilter &item, const std::string &column, const std::u16string &value);
  // The proposed selection keeps only rows that may be selected.
  std::vector<size_t> selectionIndexesForProposedSelection(const std::vector<size_t> &rows) const;
  void selectOutlineRow(size_t row);
  std::optional<size_t> selectedOutlineRow() const { return m_outlineSelection; }
  LXFilter selectedFilter() const;
  void editFilter(std::optional<size_t> clickedRow);
  void deleteFilter(std::optional<size_t> clickedRow);

  // ---- record table
  size_t numberOfRowsInTableView() const { return m_host.numberOfRows(); }
  std::optional<std::u16string> objectValue(const std::string &column, size_t row) const;
  void sortDescriptorsDidChange(const std::vector<LXTableSortKey> &keys);
  bool keyDown(LXTableKey key, unsigned modifiers);
  bool toggleComment();
  bool toggleDate();
  const std::vector<std::string> &columns() const { return m_columns; }

  // ---- search field
  struct SearchMenuItem {
    bool separator = false;
    std::u16string title;
    std::optional<ZvPredicate> predicate;
    std::string action = "searchKeyAction:";
    int tag = 1;
  };
  const std::vector<SearchMenuItem> &searchMenu() const { return m_searchMenu; }
  const std::u16string &searchPlaceholder() const { return m_placeholder; }
  const std::u16string &searchText() const { return m_searchText; }
  void searchFieldAction(const std::u16string &text);  // typing or Return
  void searchKeyAction(size_t menuIndex);
  std::map<std::string, ZvPValue> predicateVariables() const;
  std::optional<ZvPredicate> searchFieldPredicate() const;
  LXFilter searchFieldFilter() const { return nullptr; }  // always none
  bool performFindPanelAction();  // focuses the search field
  bool searchFieldFocused() const { return m_searchFocused; }

  // ---- search panel
  bool isSearchViewShown() const { return m_searchShown; }
  void showSearchView();
  void hideSearchView();
  void animationDidEnd();
  void setupSearchView();
  LXTableRect calcSearchViewFrame();
  void adjustSearchViewFrame();
  std::optional<ZvPredicate> searchViewPredicate();
  std::vector<LXRuleRow> searchViewPreidcateRows();
  void searchSelectFilter(size_t popUpIndex);
  void searchAddRule(bool optionKey);
  void ruleEditorRowsDidChange();
  LXRuleEditorDelegate &searchDelegate() { return m_searchDelegate; }
  LXRuleEditor &searchRuleEditor() { return m_searchEditor; }
  const std::vector<LXRulePtr> &filterPopUpItems() const { return m_popUpItems; }
  size_t filterPopUpSelection() const { return m_popUpSelection; }
  const std::u16string &filterLabel() const { return m_filterLabel; }

  // Saving the search: the sheet opens (name empty, OK disabled); the name field changes;
  // OK ends with 1, Cancel with 0.
  void searchSaveRule();
  bool isSaveSheetShown() const { return m_saveSheetShown; }
  void controlTextDidChange(const std::u16string &name);
  bool isSaveOKEnabled() const { return m_saveOK; }
  void okSaveSearchFilter();
  void cancelSaveSearchFilter();
  void didEndSaveSearchFilter(long returnCode);
  LXFilter createSearchFilter();

  // ---- geometry: the search panel's superview, the panel's chrome above its rule editor.
  void setContentSize(double width, double height);
  const LXTableRect &searchViewFrame() const { return m_searchFrame; }
  const LXTableRect &tableScrollFrame() const { return m_tableFrame; }
  double ruleEditorScrollHeight() const { return m_searchFrame.height - kSearchChrome; }
  static constexpr double kSearchChrome = 30;  // the filter pop-up line
  // Animations: by default they end at once; a window may run them and call animationDidEnd.
  std::function<void(const LXTableRect &panel, const LXTableRect &table, double duration, bool hiding)> animate;
  // Split view: the divider's allowed range for a proposed position, resizing.
  static double constrainSplitPosition(double proposed, double totalWidth, double dividerThickness);
  static std::vector<double> resizeSubviews(const std::vector<double> &widths, double newTotal, double dividerThickness);

 private:
  void updateFilterPopUp(size_t index);

  LXRecordTableHost &m_host;
  std::vector<std::string> m_columns{"yomi", "hyoki", "hinshi", "comment", "date"};
  bool m_hasDateColumn = true;
  std::vector<std::string> m_hiddenColumns;

  FilterRoot *m_root = nullptr;
  std::vector<LXFilter> m_outlineRows;
  std::optional<size_t> m_outlineSelection;
  std::optional<ZvPredicate> m_filterPredicate;

  std::vector<SearchMenuItem> m_searchMenu;
  std::optional<ZvPredicate> m_searchTemplate;
  // The filter last given to the host: its parts other than the search field, and the
  // search field's template and text.
  struct AppliedFilter {
    std::vector<ZvPredicate> others;
    std::optional<ZvPredicate> searchTemplate;
    std::u16string searchText;
  };
  std::optional<AppliedFilter> m_applied;
  LXFilterChange filterChangeTo(const AppliedFilter &next) const;
  std::u16string m_placeholder, m_searchText;
  bool m_searchFocused = false;

  bool m_searchShown = false, m_animatingHide = false;
  LXRuleEditorDelegate m_searchDelegate;
  LXRuleEditor m_searchEditor;
  std::vector<LXRulePtr> m_popUpItems;
  size_t m_popUpSelection = 0;
  std::u16string m_filterLabel;
  bool m_saveSheetShown = false, m_saveOK = false;
  std::u16string m_saveName;

  LXTableRect m_content{0, 0, 600, 400}, m_searchFrame, m_tableFrame;
  bool m_observing = false;
};

#endif
