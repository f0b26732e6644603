// The record table: predicates combined from the base filter, the outline, the search field
// and the search panel; sorting with the selection; keys; the outline; saving a search.
#include "search_fixture.h"

namespace lxsearch {
namespace {

// Runs a record table over a host that holds the six fixture records. Tests act on the table
// (outline, search field, search panel, keys, saving) and read the outcome back from the host,
// whose rows are the records that passed the combined predicates. Saved filters live in a list
// shared by the process and reach the outline once the change notification is posted. The base
// fixture therefore has to reset that state before the table is built and after it is gone. Two
// further tests need no table: one checks split view arithmetic, the other compares compiled
// record filters with the predicates they come from.
class TableTest : public SearchTest {
 protected:
  void SetUp() override {
    // The base set-up goes first: it clears the shared filter list and the table's static state
    // and installs the test clock, so the table starts from defaults and not from what an earlier
    // test left.
    SearchTest::SetUp();
    // The 2 is the dictionary type, the same number with which the tests fetch the shared filter
    // list. A filter added to another type's list would not be expected in this table.
    host = std::make_unique<LXRecordArrayHost>(2, fixtureRecords());
    table = std::make_unique<LXRecordTable>(*host);
    table->setupItems();
  }
  void TearDown() override {
    // The table goes while its host still exists and before the base class resets the shared
    // state.
    table.reset();
    SearchTest::TearDown();
  }
  // Readings in the order the host displays them. Tests about filtering sort both sides; tests
  // about sorting compare this order directly.
  std::vector<std::u16string> shown() const {
    std::vector<std::u16string> out;
    for (size_t i = 0; i < host->numberOfRows(); ++i) out.push_back(host->recordAtRow(i)->yomi());
    return out;
  }
  // Gives the first row with that name. Of two items with the same name, the later one has to be
  // reached by an offset from this row.
  std::optional<size_t> rowOf(const std::u16string &name) const {
    for (size_t r = 0; r < table->numberOfOutlineRows(); ++r)
      if (table->outlineValue(table->outlineItemAtRow(r), "name") == name) return r;
    return std::nullopt;
  }

  // Declared before the table, which is built on it: members are destroyed in reverse order, so
  // the host outlives the table.
  std::unique_ptr<LXRecordArrayHost> host;
  std::unique_ptr<LXRecordTable> table;
};

TEST_F(TableTest, OptionShowsTheEngineEntries) {
  // The default filter (all words) is selected; the base filter hides types 0x10-0x80.
  ASSERT_TRUE(table->selectedOutlineRow());
  // Four of six remain: かさ has type 0x40 and から type 0x10, both in the hidden range.
  EXPECT_EQ(sorted(shown()), sorted({u"かき", u"すいか", u"はしる", u"かく"}));
  host->optionKey = true;
  // Selecting the same row again makes the table work out its predicates with the option key down,
  // which lets かさ and から in.
  table->selectOutlineRow(*table->selectedOutlineRow());
  EXPECT_EQ(sorted(shown()), sorted({u"かき", u"すいか", u"はしる", u"かく", u"かさ", u"から"}));
  host->optionKey = false;
  table->applyFitlerPredicates();
  EXPECT_EQ(shown().size(), 4u);
  // A record without a type is rejected by the base filter.
  LXRecord untyped;
  untyped.setYomi(u"な");
  EXPECT_FALSE(LXRecordTable::baseFilter().evaluate(LXRecordPredicateObject(untyped)));
  // A type text that does not read as a number is rejected like a missing one, while 512, above
  // the hidden range, passes.
  untyped.setValueForKey(kLXRecordTypeKey, std::u16string(u"x1"));
  EXPECT_FALSE(LXRecordTable::baseFilter().evaluate(LXRecordPredicateObject(untyped)));
  untyped.setValueForKey(kLXRecordTypeKey, std::u16string(u"512"));
  EXPECT_TRUE(LXRecordTable::baseFilter().evaluate(LXRecordPredicateObject(untyped)));
}

TEST_F(TableTest, SearchFieldAddsAPredicateOnlyWithText) {
  // The count without a search, four records, which an empty search text must leave unchanged.
  size_t base = shown().size();
  const auto &menu = table->searchMenu();
  ASSERT_GE(menu.size(), 3u);
  EXPECT_EQ(table->searchPlaceholder(), menu[0].title);
  for (size_t i = 0; i < menu.size(); ++i) {
    // Choosing a search key alone must not filter; with empty text the predicate has to be absent
    // for whichever menu entry is chosen.
    table->searchKeyAction(i);
    table->searchFieldAction(u"");
    EXPECT_FALSE(table->searchFieldPredicate()) << i;
    EXPECT_EQ(shown().size(), base) << i;
  }
  table->searchKeyAction(0);  // any text
  table->searchFieldAction(u"カ");  // katakana is not hiragana: only the part of speech カ行五段 matches
  EXPECT_EQ(shown(), std::vector<std::u16string>{u"かく"});
  table->searchFieldAction(u"走");
  EXPECT_EQ(shown(), std::vector<std::u16string>{u"はしる"});
  table->searchFieldAction(u"が");  // diacritic-insensitive: が finds か
  // かさ and から contain か too, but the base filter still applies beside the search field and keeps
  // them out.
  EXPECT_EQ(sorted(shown()), sorted({u"かき", u"すいか", u"かく"}));
  EXPECT_TRUE(table->performFindPanelAction());
}

TEST_F(TableTest, SearchPanelRowsAndClosing) {
  // The text is typed before the panel opens, so that the panel has something to take over into
  // its first row.
  table->searchFieldAction(u"か");
  table->showSearchView();
  ASSERT_TRUE(table->isSearchViewShown());
  EXPECT_TRUE(table->searchText().empty());  // the field is emptied, its text goes to the row
  auto rows = table->searchViewPreidcateRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].criteria.size(), 2u);
  // This row has two criteria, and the text control is the second display value, at index 1.
  EXPECT_EQ(rows[0].displayValues[1].control->text, u"か");
  EXPECT_EQ(sorted(shown()), sorted({u"かき", u"すいか", u"かく"}));
  // The panel sits on top; the table ends at its lower edge.
  EXPECT_EQ(table->searchViewFrame().y, 0);
  EXPECT_EQ(table->tableScrollFrame().y, table->searchViewFrame().maxY());
  // Kept as the height of a one-row panel, to show below that a second row adds exactly one row
  // height.
  double oneRow = table->searchViewFrame().height;

  // A second row ("type is user word"), joined by "All".
  table->searchAddRule(false);
  EXPECT_EQ(table->searchViewFrame().height, oneRow + table->searchRuleEditor().rowHeight());
  // With "All", both rows must hold: かく contains か but has type 2, so only the type 1 words かき and
  // すいか stay.
  EXPECT_EQ(sorted(shown()), sorted({u"かき", u"すいか"}));
  table->searchSelectFilter(1);  // "Any"
  EXPECT_EQ(table->searchDelegate().compoundType(), 2u);
  // With "Any", かく comes back through its か, although it is no user word.
  EXPECT_EQ(sorted(shown()), sorted({u"かき", u"すいか", u"かく"}));

  // Typing in the row's field filters at once.
  table->searchDelegate().predicateRows()[0].displayValues[1].control->setText(u"はし");
  table->searchSelectFilter(0);
  // はし matches only はしる, whose type is 4, not user word. Under "All" the two rows therefore have
  // no record in common.
  EXPECT_TRUE(shown().empty());

  // Removing the rows: the last one closes the panel.
  ASSERT_TRUE(table->searchRuleEditor().removeRowAtIndex(1));
  EXPECT_TRUE(table->isSearchViewShown());
  // With the type row gone, the text row alone decides and はしる appears.
  EXPECT_EQ(shown(), std::vector<std::u16string>{u"はしる"});
  ASSERT_TRUE(table->searchRuleEditor().removeRowAtIndex(0));
  EXPECT_FALSE(table->isSearchViewShown());
  // Once the panel is closed the table takes the whole 600 by 400 area from the origin, and its
  // rows no longer narrow the records.
  EXPECT_EQ(table->tableScrollFrame(), (LXTableRect{0, 0, 600, 400}));
  EXPECT_EQ(shown().size(), 4u);
}

TEST_F(TableTest, ChoosingAnOutlineFilterHidesThePanel) {
  table->showSearchView();
  auto row = rowOf(u"自動登録単語");
  ASSERT_TRUE(row);
  table->selectOutlineRow(*row);
  EXPECT_FALSE(table->isSearchViewShown());
  // はしる is the only fixture record of type 4, the one this predefined filter selects.
  EXPECT_EQ(shown(), std::vector<std::u16string>{u"はしる"});
}

TEST_F(TableTest, ResortingKeepsTheSelectedRecords) {
  table->sortDescriptorsDidChange({{"hyoki", true}});
  auto rows = shown();
  // Turns a reading into its row number in the last snapshot of the display. The lambda refers to
  // the variable, so the snapshot must be current when it is called; an unknown reading gives the
  // row count, which is no valid row.
  auto at = [&](const std::u16string &y) {
    return static_cast<size_t>(std::find(rows.begin(), rows.end(), y) - rows.begin());
  };
  host->selectRows({at(u"すいか"), at(u"かく")});
  // Reversing the order gives the records new row numbers. A selection kept by number would now
  // point at other words, hence the comparison by reading.
  table->sortDescriptorsDidChange({{"hyoki", false}});
  rows = shown();
  std::vector<std::u16string> selected;
  for (size_t r : host->selectedRows()) selected.push_back(host->recordAtRow(r)->yomi());
  EXPECT_EQ(sorted(selected), sorted({u"すいか", u"かく"}));
  table->sortDescriptorsDidChange({{"date", true}});
  // By registration time: かく 5 June, すいか 10 June, はしる 13 June, かき 15 June.
  EXPECT_EQ(shown(), (std::vector<std::u16string>{u"かく", u"すいか", u"はしる", u"かき"}));
}

TEST_F(TableTest, Keys) {
  EXPECT_TRUE(table->keyDown(LXTableKey::Return, 0));
  EXPECT_EQ(host->editCount, 1);
  EXPECT_TRUE(table->keyDown(LXTableKey::Delete, 0));
  EXPECT_EQ(host->deleteCount, 1);
  // False means the table did not take the key. Return is handled without modifiers, not with
  // Shift.
  EXPECT_FALSE(table->keyDown(LXTableKey::Return, kLXModifierShift));
  EXPECT_TRUE(table->keyDown(LXTableKey::DownArrow, kLXModifierCommand));
  // Command with an arrow jumps to the end of the list: the last row becomes the sole selection
  // and is scrolled into view.
  EXPECT_EQ(host->selectedRows(), std::vector<size_t>{host->numberOfRows() - 1});
  EXPECT_EQ(host->lastRevealedRow, host->numberOfRows() - 1);
  EXPECT_TRUE(table->keyDown(LXTableKey::UpArrow, kLXModifierCommand));
  EXPECT_EQ(host->selectedRows(), std::vector<size_t>{0});
  // The modifiers must match exactly; Option added to Command makes it a key the table leaves
  // alone.
  EXPECT_FALSE(table->keyDown(LXTableKey::UpArrow, kLXModifierCommand | kLXModifierOption));
  EXPECT_FALSE(table->keyDown(LXTableKey::DownArrow, 0));
  EXPECT_FALSE(table->keyDown(LXTableKey::Other, 0));
  // A search without hits empties the table, so there is no last row to jump to and the key is
  // declined.
  table->searchFieldAction(u"ない言葉");
  EXPECT_FALSE(table->keyDown(LXTableKey::DownArrow, kLXModifierCommand));  // no rows
}

TEST_F(TableTest, OutlineGroupsAndItems) {
  ASSERT_GE(table->numberOfOutlineRows(), 3u);
  std::vector<size_t> all;
  for (size_t r = 0; r < table->numberOfOutlineRows(); ++r) {
    LXFilter item = table->outlineItemAtRow(r);
    // The groups stay open: no row may be collapsed, and none shows a control for it.
    EXPECT_FALSE(table->shouldCollapseItem(item));
    EXPECT_FALSE(table->shouldShowOutlineCellForItem(item));
    all.push_back(r);
  }
  LXFilter first = table->outlineItemAtRow(0);
  EXPECT_TRUE(table->isGroupItem(first));
  EXPECT_TRUE(table->isItemExpandable(first));
  EXPECT_EQ(table->outlineValue(first, "name"), LXFilterLocalizedString("kSTR_RecordType"));
  EXPECT_EQ(table->iconNameForItem(first), "");
  EXPECT_EQ(table->iconNameForItem(table->outlineItemAtRow(1)), "NSFolder");
  // Proposing the whole outline must drop row 0, since a group heading cannot be selected.
  auto selectable = table->selectionIndexesForProposedSelection(all);
  EXPECT_EQ(std::count(selectable.begin(), selectable.end(), 0u), 0);
  size_t before = *table->selectedOutlineRow();
  // Selecting the heading directly is ignored as well, and the previous selection stays.
  table->selectOutlineRow(0);
  EXPECT_EQ(*table->selectedOutlineRow(), before);

  // Predefined filters and groups are neither renamed nor edited nor deleted.
  EXPECT_FALSE(table->shouldEditItem(first));
  EXPECT_FALSE(table->shouldEditItem(table->outlineItemAtRow(1)));
  table->editFilter(1);
  table->deleteFilter(0);
  // One beep for the refused edit of row 1 and one for the refused deletion of row 0.
  EXPECT_EQ(host->beepCount, 2);

  // A saved filter is renamed in place and the list written.
  auto filter = LXFilterList::filterWithName(u"旧");
  filter->set(kLXFilterPredefinedFilter, S("自動登録単語"));  // narrows a record-type filter
  LXFilterList::sharedFilterListForDicType(2)->addFilter(filter);
  // The filter was put straight into the shared list; the notification makes the table rebuild its
  // outline, so that the new row can be found.
  ZvNotificationCenter::defaultCenter().post(kLXFilterChangeNotification, nullptr);
  auto row = rowOf(u"旧");
  ASSERT_TRUE(row);
  EXPECT_EQ(table->iconNameForItem(filter), "NSSmartFolder");
  EXPECT_TRUE(table->shouldEditItem(filter));
  table->setOutlineValue(filter, "name", u"新");
  // Dropping the list and the preferences held in memory forces the next access to load from
  // storage. The new name can then come only from what the rename wrote.
  LXFilterList::resetForTesting();
  VoPreferences::resetForTesting();
  EXPECT_EQ(*LXFilterList::sharedFilterListForDicType(2)->list().front()->get(kLXFilterName), S("新"));
  LXFilterList::resetForTesting();
  LXFilterList::sharedFilterListForDicType(2);
  LXRecordTable::resetForTesting();
}

TEST_F(TableTest, SavedFilterNarrowingARecordTypeFilter) {
  auto filter = LXFilterList::filterWithName(u"自動");
  // The saved filter has no rows of its own, only the name of a predefined filter, so it must show
  // the same records as that one.
  filter->set(kLXFilterPredefinedFilter, S("自動登録単語"));
  LXFilterList::sharedFilterListForDicType(2)->addFilter(filter);
  ZvNotificationCenter::defaultCenter().post(kLXFilterChangeNotification, nullptr);
  auto row = rowOf(u"自動");
  ASSERT_TRUE(row);
  table->selectOutlineRow(*row);
  EXPECT_EQ(shown(), std::vector<std::u16string>{u"はしる"});
  // Deleting the selected filter moves the selection to row 1.
  table->deleteFilter(std::nullopt);
  EXPECT_EQ(table->selectedOutlineRow(), 1u);
  // Deletion takes the filter out of the shared list, not just out of the outline.
  EXPECT_EQ(LXFilterList::sharedFilterListForDicType(2)->count(), 0u);
  EXPECT_FALSE(rowOf(u"自動"));
}

TEST_F(TableTest, EditingTheSelectedSavedFilterKeepsItSelected) {
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(2);
  auto a = LXFilterList::filterWithName(u"A");
  a->set(kLXFilterPredefinedFilter, S("ユーザ単語"));
  list->addFilter(a);
  list->addFilter(LXFilterList::filterWithName(u"B"));
  ZvNotificationCenter::defaultCenter().post(kLXFilterChangeNotification, nullptr);
  table->selectOutlineRow(*rowOf(u"A"));
  // A shows the type 1 records; かく has type 2 and はしる type 4.
  EXPECT_EQ(sorted(shown()), sorted({u"かき", u"すいか"}));

  // Renamed to "B" with a row "yomi contains すい"; Overwrite drops the other "B".
  auto &panel = LXFilterPanelController::filterPanelController();
  int alerts = 0;
  // Plays the user's part: the callback runs inside editFilter, fills the panel and confirms it.
  panel.runModal = [&](LXFilterPanelController &p) {
    ASSERT_EQ(p.ruleDelegate().predicateRows().size(), 1u);  // one compound row made for a filter without rows
    // Adds a row beneath the compound row 0. In the editor's flat numbering it becomes row 1,
    // which the next call addresses.
    p.ruleEditor().addRow(0, 0);
    ASSERT_TRUE(p.ruleEditor().selectCriterion(1, 0, 1));  // yomi contains
    // The text is the third display value here, at index 2, not at index 1 as in the search
    // panel's text row.
    p.ruleDelegate().predicateRows()[0].subrows[0].displayValues[2].control->setText(u"すい");
    p.setName(u"B");
    p.ok();
  };
  // The new name B is taken by another filter, so the panel asks; answering true replaces that
  // filter.
  panel.askOverwrite = [&](const std::u16string &, std::function<void(bool)> answer) {
    ++alerts;
    answer(true);
  };
  // Without a row number the edit applies to the selected item, here A.
  table->editFilter(std::nullopt);
  // The panel controller is shared and the callbacks refer to local variables, so they are cleared
  // before those go out of scope.
  panel.runModal = nullptr;
  panel.askOverwrite = nullptr;
  EXPECT_EQ(alerts, 1);
  // Two filters less the overwritten B leave the edited one.
  ASSERT_EQ(list->count(), 1u);
  LXFilter edited = list->list().front();
  EXPECT_EQ(table->selectedFilter(), edited);
  EXPECT_EQ(shown(), std::vector<std::u16string>{u"すいか"});  // its rows and its record-type filter
  // An item that is not selected is edited in place without changing the shown records.
  table->selectOutlineRow(1);
  panel.runModal = [&](LXFilterPanelController &p) { p.cancel(); };
  table->editFilter(*rowOf(u"B"));
  panel.runModal = nullptr;
  EXPECT_EQ(list->count(), 1u);
  EXPECT_EQ(table->selectedOutlineRow(), 1u);
}

TEST_F(TableTest, SavingASearchAddsAFilterWithTodaysDates) {
  table->showSearchView();
  // Second row: date is today.
  table->searchAddRule(false);
  auto &editor = table->searchRuleEditor();
  ASSERT_TRUE(editor.selectCriterion(1, 0, 5));  // "date"
  // The test relies on "is today" being the comparison a fresh date row starts with.
  ASSERT_EQ(table->searchDelegate().predicateRows()[1].criteria[1]->value(), "is today");
  editor.removeRowAtIndex(0);
  // かさ is from today as well, but its type 0x40 keeps it hidden.
  EXPECT_EQ(sorted(shown()), std::vector<std::u16string>{u"かき"});

  table->searchSaveRule();
  EXPECT_TRUE(table->isSaveSheetShown());
  // A search cannot be saved without a name; OK becomes available once text is entered.
  EXPECT_FALSE(table->isSaveOKEnabled());
  table->controlTextDidChange(u"今日の単語");
  EXPECT_TRUE(table->isSaveOKEnabled());
  // A filter of the same name is there beforehand, to show that saving a search adds a second one
  // and, unlike the filter panel, asks nothing and replaces nothing.
  auto existing = LXFilterList::filterWithName(u"今日の単語");
  LXFilterList::sharedFilterListForDicType(2)->addFilter(existing);
  table->okSaveSearchFilter();
  EXPECT_FALSE(table->isSaveSheetShown());
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(2);
  ASSERT_EQ(list->count(), 2u);  // same-named filters stay
  LXFilter saved = list->list().back();
  const ZvPlistValue *rows = saved->get(kLXFilterPredicateRows);
  ASSERT_TRUE(rows && rows->arrayValue() && rows->arrayValue()->size() == 1);
  const ZvPlistValue &compound = rows->arrayValue()->front();
  // The panel's single date row is stored inside a compound row of type 1, as its only subrow.
  EXPECT_EQ(*compound.get("rowType"), I(1));
  EXPECT_EQ(*compound.get("criteria"), ZvPlistValue::array({S("All"), S("of the following are true")}));
  EXPECT_EQ(compound.get("subrows")->arrayValue()->size(), 1u);
  auto p = LXFilterList::predicateFromFilterDictionary(*saved);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->format().find("$TODAY"), std::string::npos);  // dates fixed at saving
  // Tomorrow the saved search still means the day it was saved.
  now += 86400;
  // The lookup finds the older filter of this name; the saved one was appended after it, hence one
  // row further down.
  table->selectOutlineRow(*rowOf(u"今日の単語") + 1);
  EXPECT_EQ(table->selectedFilter(), saved);
  // The clock now reads 16 June, yet かき of 15 June is still found. A predicate that followed the
  // clock would find nothing.
  EXPECT_EQ(shown(), std::vector<std::u16string>{u"かき"});
  // Cancel saves nothing.
  table->searchSaveRule();
  table->cancelSaveSearchFilter();
  EXPECT_EQ(list->count(), 2u);
}

TEST_F(TableTest, ColumnsAndCells) {
  EXPECT_EQ(*table->objectValue("yomi", 0), host->recordAtRow(0)->yomi());
  // A row past the end gives no value.
  EXPECT_FALSE(table->objectValue("yomi", 99));
  EXPECT_TRUE(table->toggleComment());
  // The column was visible by default, so one toggle removes it.
  EXPECT_EQ(std::count(table->columns().begin(), table->columns().end(), "comment"), 0);
  EXPECT_TRUE(table->toggleDate());
  EXPECT_EQ(std::count(table->columns().begin(), table->columns().end(), "date"), 0);
  LXRecordArrayHost expert(3, fixtureRecords());
  LXRecordTable expertTable(expert);
  expertTable.setupItems();
  EXPECT_EQ(std::count(expertTable.columns().begin(), expertTable.columns().end(), "date"), 0);
  // In a table of dictionary type 3 the date column is absent from the start and cannot be
  // switched on.
  EXPECT_FALSE(expertTable.toggleDate());
}

TEST(TableSplitView, DividerLimitsAndResizing) {
  EXPECT_EQ(LXRecordTable::constrainSplitPosition(10, 500, 1), 80);
  // Both sides keep at least 80 and the divider takes 1: the highest position is 500 - 80 - 1 =
  // 419, the lowest 80.
  EXPECT_EQ(LXRecordTable::constrainSplitPosition(480, 500, 1), 419);
  EXPECT_EQ(LXRecordTable::constrainSplitPosition(200, 500, 1), 200);
  // The left part keeps its width and the right one takes the rest: 600 - 150 - 1 = 449.
  EXPECT_EQ(LXRecordTable::resizeSubviews({150, 349}, 600, 1), (std::vector<double>{150, 449}));
  // When the space is too small, the right part shrinks to 0 and the left gives way: 101 - 1 =
  // 100.
  EXPECT_EQ(LXRecordTable::resizeSubviews({150, 49}, 101, 1), (std::vector<double>{100, 0}));
}

}  // namespace
}  // namespace lxsearch

// A filter made from a predicate selects what the predicate itself selects: the search
// field's forms over folded keys (case, diacritics and voicing marks ignored), and others.
TEST(RecordFilter, SelectsWhatThePredicateSelects) {
  std::vector<LXRecord> records = {
      LXRecord(1, u"がっこう", u"学校", u"名詞"), LXRecord(2, u"かく", u"書く", u"カ行五段"),
      LXRecord(8, u"カキ", u"Kaki", u"名詞"),    LXRecord(4, u"たて", u"Café", u"【自動】"),
      LXRecord(1, u"くも", u"雲", u""),          LXRecord()};
  records[0].setComment(u"ＡＢＣ memo");
  records[4].setComment(u"");
  // This record has an empty comment but no notation at all; the compiled filter must treat empty
  // and absent values just as the predicate does.
  records[4].setValueForKey("hyoki", std::nullopt);
  const char *formats[] = {
      "ANY userSearchKeys CONTAINS[cd] 'か'",  "ANY userSearchKeys CONTAINS[cd] 'kak'",
      "ANY userSearchKeys CONTAINS[cd] 'cafe'", "ANY userSearchKeys CONTAINS[cd] '抑制語'",
      "ANY userSearchKeys CONTAINS[cd] '自動'", "ANY userSearchKeys CONTAINS[cd] ''",
      "ANY hinshiSearchKeys CONTAINS[cd] '名詞'", "ANY hinshiSearchKeys CONTAINS[cd] 'か'",
      "yomi CONTAINS[cd] 'か'",                 "hyoki CONTAINS[cd] 'KAKI'",
      "hyoki CONTAINS[cd] ''",                   "comment CONTAINS[cd] 'memo'",
      "comment CONTAINS[cd] ''",                 "yomi CONTAINS 'か'",
      "ANY userSearchKeys CONTAINS[c] 'café'",  "ALL userSearchKeys CONTAINS[cd] 'か'",
      "NOT (yomi CONTAINS[cd] 'か')",           "yomi CONTAINS[cd] 'か' OR comment CONTAINS[cd] 'abc'",
      "type == 1 AND ANY userSearchKeys CONTAINS[cd] 'く'",
  };
  // The base filter too, over types it accepts, rejects and cannot read.
  for (const char16_t *type : {u"1", u"16", u"0x10", u"1024", u"abc", u""}) {
    // Built with a valid type, which is then replaced by text, because the constructor takes only
    // numbers.
    records.emplace_back(1, u"あ", u"亜", u"名詞");
    records.back().setValueForKey("type", std::u16string(type));
  }
  records.emplace_back(1, u"い", u"井", u"名詞");
  records.back().setValueForKey("type", std::nullopt);
  const ZvPredicate base = LXRecordTable::baseFilter();
  LXRecordFilter baseFilter = LXRecordFilterForPredicate(base);
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(baseFilter(records[i]), base.evaluate(LXRecordPredicateObject(records[i]))) << "record " << i;
  for (const char *format : formats) {
    std::optional<ZvPredicate> p = ZvPredicateParse(format);
    ASSERT_TRUE(p) << format;
    LXRecordFilter filter = LXRecordFilterForPredicate(p);
    for (size_t i = 0; i < records.size(); ++i) {
      // No result is written down by hand: evaluating the predicate on the record is the
      // reference, and the compiled filter has to agree for each pair of format and record.
      const bool expected = p->evaluate(LXRecordPredicateObject(records[i]), &LXPredicateFunctions());
      EXPECT_EQ(filter(records[i]), expected) << format << " record " << i;
    }
  }
}
