// Smart filters: stored lists per kind, the editor's name check and Overwrite, archived
// predicates and their date variables, and unknown names in archives.
#include "search_fixture.h"

namespace lxsearch {
namespace {

// Drives the smart filter code through its real entry points, with the shared editor panel
// answered by closures in place of a user. LXNewFilter and LXEditFilter open the one panel of the
// process, so a test calls scriptPanel first to install its runModal and askOverwrite, and
// TearDown clears them. The lists are shared per kind as well, so the persistence tests reset both
// the lists and the preferences before they read again. The later tests follow a predicate from
// rows to archive and back, and then apply it to the fixture's records.
class FilterTest : public SearchTest {
 protected:
  // Runs the shared panel: a simple "type is user word" row under the compound row, the
  // given name, OK; answers the duplicate alert with overwrite.
  void scriptPanel(const std::u16string &name, bool overwrite, int *alerts) {
    auto &panel = LXFilterPanelController::filterPanelController();
    // The closure copies the name and the pointer, so the counter behind alerts must outlive every
    // panel run of the test.
    panel.runModal = [=](LXFilterPanelController &p) {
      // A filter opened for editing brings its own subrow back. Adding a row regardless would give
      // it a second one and change its predicate.
      if (p.ruleDelegate().predicateRows().empty() || p.ruleDelegate().predicateRows()[0].subrows.empty())
        p.ruleEditor().addRow(0, 0);
      p.setName(name);
      // A failed ASSERT leaves just this closure: ok() is skipped and the test body runs on.
      ASSERT_TRUE(p.isOKEnabled());
      p.ok();
    };
    panel.askOverwrite = [=](const std::u16string &, std::function<void(bool)> answer) {
      ++*alerts;
      answer(overwrite);
    };
  }
  void TearDown() override {
    auto &panel = LXFilterPanelController::filterPanelController();
    // The closures point at a counter local to the finished test body, while the panel lives on
    // into the next test.
    panel.runModal = nullptr;
    panel.askOverwrite = nullptr;
    SearchTest::TearDown();
  }
  // Returns the names in list order, which the overwrite test relies on. Each filter must have a
  // string name, since the value is dereferenced unchecked.
  static std::vector<std::u16string> names(LXFilterList &list) {
    std::vector<std::u16string> out;
    for (const auto &f : list.list()) out.push_back(LXUTF16(*f->get(kLXFilterName)->stringValue()));
    return out;
  }
};

TEST_F(FilterTest, ListsPerKindInTheToolsDefaults) {
  EXPECT_EQ(LXFilterList::keyForDicType(2), "UserDicFilters");
  EXPECT_EQ(LXFilterList::keyForDicType(3), "ExptDicFilters");
  EXPECT_EQ(LXFilterList::keyForDicType(6), "ExptDicFilters");
  EXPECT_FALSE(LXFilterList::keyForDicType(1));
  EXPECT_FALSE(LXFilterList::sharedFilterListForDicType(1));
  // Kinds 3 and 6 share a key and therefore one list object: what is added through 6 below is read
  // back through 3.
  EXPECT_EQ(LXFilterList::sharedFilterListForDicType(3), LXFilterList::sharedFilterListForDicType(6));
  EXPECT_NE(LXFilterList::sharedFilterListForDicType(2), LXFilterList::sharedFilterListForDicType(3));

  LXFilterList::sharedFilterListForDicType(6)->addFilter(LXFilterList::filterWithName(u"専門"));
  LXFilterList::sharedFilterListForDicType(2)->addFilter(LXFilterList::filterWithName(u"ユーザ"));
  // Read back in a fresh process state.
  LXFilterList::resetForTesting();
  VoPreferences::resetForTesting();
  EXPECT_EQ(names(*LXFilterList::sharedFilterListForDicType(3)), std::vector<std::u16string>{u"専門"});
  EXPECT_EQ(names(*LXFilterList::sharedFilterListForDicType(2)), std::vector<std::u16string>{u"ユーザ"});
  const ZvPlistValue *stored =
      VoPreferences::defaultsForApplication(kLXApplicationIdentifier)->valueForKey("ExptDicFilters");
  ASSERT_TRUE(stored && stored->arrayValue());
  EXPECT_EQ(stored->arrayValue()->size(), 1u);

  // A stored value that is not a list is ignored.
  VoPreferences::defaultsForApplication(kLXApplicationIdentifier)->setValue("UserDicFilters", S("broken"));
  // The list in memory was loaded before the bad value was set, so it must be dropped for the
  // value to be read at all.
  LXFilterList::resetForTesting();
  EXPECT_EQ(LXFilterList::sharedFilterListForDicType(2)->count(), 0u);

  LXFilterList list;  // no save key: nothing is written
  list.addFilter(LXFilterList::filter());
  EXPECT_FALSE(list.write());
  // Index -1 appends: the list goes from one unnamed filter to unnamed, b. Replacing index 0 then
  // gives a, b.
  list.replaceFilterAtIndex(-1, LXFilterList::filterWithName(u"b"));
  list.replaceFilterAtIndex(0, LXFilterList::filterWithName(u"a"));
  EXPECT_EQ(names(list), (std::vector<std::u16string>{u"a", u"b"}));
  // The argument is a newly made filter, so the match is by content and not by address.
  EXPECT_EQ(list.indexOfFilter(*LXFilterList::filterWithName(u"b")), 1);
}

TEST_F(FilterTest, EditingWithoutRenamingNeverReportsADuplicate) {
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(2);
  int alerts = 0;
  scriptPanel(u"A", true, &alerts);
  ASSERT_TRUE(LXNewFilter(2));
  LXFilter a = list->list().back();
  // With overwrite set to false, a wrongly reported duplicate would show twice: in the counter and
  // as a refused edit.
  scriptPanel(u"A", false, &alerts);
  EXPECT_TRUE(LXEditFilter(2, a));
  EXPECT_EQ(alerts, 0);
  EXPECT_EQ(names(*list), std::vector<std::u16string>{u"A"});
  // Predefined filters and groups cannot be edited or deleted.
  auto predefined = std::make_shared<ZvPlistValue>(ZvPlistValue::dictionary());
  // This filter carries format text and no name or archive, and edit, delete and rename each
  // refuse it.
  predefined->set(kLXFilterPredicateFormat, S("type == 1"));
  EXPECT_FALSE(LXEditFilter(2, predefined));
  EXPECT_FALSE(LXDeleteFilter(2, predefined));
  EXPECT_FALSE(LXRenameFilter(2, predefined, u"x"));
}

TEST_F(FilterTest, OverwriteLeavesOneFilterOfThatNameAtTheEnd) {
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(2);
  list->addFilter(LXFilterList::filterWithName(u"A"));
  list->addFilter(LXFilterList::filterWithName(u"B"));
  int alerts = 0;
  scriptPanel(u"A", false, &alerts);  // Cancel in the alert: the panel stays, nothing saved
  EXPECT_FALSE(LXNewFilter(2));
  EXPECT_EQ(alerts, 1);
  scriptPanel(u"A", true, &alerts);
  int posted = 0;
  // Observing starts after the setup and the cancelled run, so the count covers the successful
  // save alone.
  auto id = ZvNotificationCenter::defaultCenter().addObserver(this, kLXFilterChangeNotification, nullptr,
                                                              [&](const ZvNotification &) { ++posted; });
  EXPECT_TRUE(LXNewFilter(2));
  // The callback holds a reference to the local counter and must be gone before the test returns.
  ZvNotificationCenter::defaultCenter().removeObserver(id);
  EXPECT_EQ(alerts, 2);
  EXPECT_EQ(posted, 1);
  // Overwriting removes the old A and appends the new one, so A, B becomes B, A. This still posts
  // one notification, not one per step.
  EXPECT_EQ(names(*list), (std::vector<std::u16string>{u"B", u"A"}));
  EXPECT_TRUE(list->list().back()->get(kLXFilterArchivedPredicate));
  // Stored as written.
  LXFilterList::resetForTesting();
  VoPreferences::resetForTesting();
  EXPECT_EQ(names(*LXFilterList::sharedFilterListForDicType(2)), (std::vector<std::u16string>{u"B", u"A"}));
}

TEST_F(FilterTest, OKNeedsAPredicateAndAName) {
  auto &panel = LXFilterPanelController::filterPanelController();
  // The panel keeps its state between tests, so kind and filter are set anew. A null filter starts
  // an empty one.
  panel.setDicType(2);
  panel.setFilter(nullptr);
  EXPECT_EQ(panel.name(), u"");
  ASSERT_EQ(panel.ruleDelegate().predicateRows().size(), 1u);  // one compound row
  EXPECT_EQ(panel.ruleDelegate().predicateRows()[0].rowType, 1);
  EXPECT_FALSE(panel.isOKEnabled());
  panel.setName(u"x");
  EXPECT_FALSE(panel.isOKEnabled());  // no predicate yet
  panel.ruleEditor().addRow(0, 0);
  EXPECT_TRUE(panel.isOKEnabled());
  panel.setName(u"");
  EXPECT_FALSE(panel.isOKEnabled());
  panel.cancel();
  EXPECT_EQ(panel.returnCode(), 0);
}

TEST_F(FilterTest, ArchivedDateRowsMeanTheDayTheyAreApplied) {
  // Saved yesterday: a compound row with "date is today".
  now = localTime(2026, 6, 14, 12);
  auto &panel = LXFilterPanelController::filterPanelController();
  panel.setDicType(2);
  ZvPlistValue compound = storedRow({S("All"), S("of the following are true")}, {S("All"), S("of the following are true")}, 1);
  ZvPlistValue::Array subs{storedRow({S("date"), I(601)}, {S("date"), S("is today")})};
  compound.set("subrows", ZvPlistValue::array(subs));
  auto filter = LXFilterList::filterWithName(u"今日");
  // The filter has rows but no archive yet; archiveFilter builds the predicate from them.
  filter->set(kLXFilterPredicateRows, ZvPlistValue::array({compound}));
  panel.setFilter(filter);
  panel.archiveFilter();
  LXFilter saved = panel.filter();
  auto stored = LXFilterList::predicateFromFilterDictionary(*saved);
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->format().find("$TODAY"), std::string::npos);  // unresolved in the archive
  // The editor restores the same rows from the stored form.
  panel.setFilter(saved);
  ASSERT_EQ(panel.ruleDelegate().predicateRows().size(), 1u);
  EXPECT_EQ(panel.ruleDelegate().predicateRows()[0].subrows.size(), 1u);

  // Applied today through the document's outline.
  now = kNow();
  LXFilterList::sharedFilterListForDicType(2)->addFilter(saved);
  LXRecordArrayHost host(2, fixtureRecords());
  LXRecordTable table(host);
  table.setupItems();
  // The filter just added is the last outline row. The check below guards this before the row is
  // selected.
  size_t row = table.numberOfOutlineRows() - 1;
  ASSERT_EQ(table.outlineItemAtRow(row), saved);
  table.selectOutlineRow(row);
  std::vector<std::u16string> shown;
  for (size_t i = 0; i < host.numberOfRows(); ++i) shown.push_back(host.recordAtRow(i)->yomi());
  // The filter was saved on 14 June and is applied on 15 June. A day fixed at saving would miss
  // かき.
  EXPECT_EQ(sorted(shown), std::vector<std::u16string>{u"かき"});  // かさ is hidden by the base filter
}

TEST_F(FilterTest, ArchiveNamingAnUnknownTargetMakesNothing) {
  auto p = ZvPredicateParse("date BETWEEN FUNCTION(CLASS(NSTask), 'launch:', 3) OR yomi == 'かき'");
  ASSERT_TRUE(p);
  ZvPlistValue filter = ZvPlistValue::dictionary();
  filter.set(kLXFilterArchivedPredicate, ZvPlistValue::data(ZvPredicateArchive(*p)));
  auto read = LXFilterList::predicateFromFilterDictionary(filter);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->subpredicates().size(), 2u);
  // The unknown class costs its own expression, not the whole archive: the comparison stays in
  // place with an empty right side and matches no record, which leaves the yomi half to decide.
  EXPECT_TRUE(read->subpredicates()[0].right().isNone());
  EXPECT_EQ(yomis(fixtureRecords(), read), std::vector<std::u16string>{u"かき"});
  // The known one is kept and computed.
  auto known = ZvPredicateParse("date BETWEEN FUNCTION(CLASS(LXFilterDate), 'within:unit:', 1, 'days')");
  // One day back from 15 June starts at midnight on 14 June, so はしる, dated 13 June, stays out.
  filter.set(kLXFilterArchivedPredicate, ZvPlistValue::data(ZvPredicateArchive(*known)));
  EXPECT_EQ(yomis(fixtureRecords(), LXFilterList::predicateFromFilterDictionary(filter)),
            sorted({u"かき", u"かさ", u"から"}));
  // A damaged archive falls back to the format text; nothing gives nothing.
  filter.set(kLXFilterArchivedPredicate, ZvPlistValue::data({1, 2, 3}));
  // Three stray bytes do not unarchive and no format text is set yet, so the result is null.
  EXPECT_FALSE(LXFilterList::predicateFromFilterDictionary(filter));
  filter.set(kLXFilterPredicateFormat, S("type == 4"));
  EXPECT_EQ(yomis(fixtureRecords(), LXFilterList::predicateFromFilterDictionary(filter)),
            std::vector<std::u16string>{u"はしる"});
}

}  // namespace
}  // namespace lxsearch
