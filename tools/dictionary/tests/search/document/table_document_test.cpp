// The record table over a dictionary document: the search narrows the document's shown
// records, re-sorting keeps the document window's selection, and the keys reach the
// document's view.
#include "LXDocument.h"
#include "LXRecordTableDocumentHost.h"
#include "LXSupport.h"
#include "search_fixture.h"

namespace lxsearch {
namespace {

class View : public LXDocumentView {
 public:
  std::vector<size_t> rows;
  std::optional<size_t> revealed;
  int beeps = 0;
  std::vector<size_t> selectedRows() const override { return rows; }
  void selectRows(const std::vector<size_t> &r) override { rows = r; }
  void scrollRowToVisible(size_t r) override { revealed = r; }
  void beep() override { ++beeps; }
};

TEST_F(SearchTest, TableOverADocument) {
  auto document = LXDocument::create();
  View view;
  document->setView(&view);
  document->addedRecords(fixtureRecords());
  LXRecordTableDocumentHost host(document);
  LXRecordTable table(host);
  table.setupItems();  // a document without a kind has no outline: base filter only
  EXPECT_EQ(document->numberOfRows(), 4u);
  table.searchFieldAction(u"か");
  std::vector<std::u16string> shown;
  for (const auto &r : document->filteredRecords()) shown.push_back(r.yomi());
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"かき", u"かく", u"すいか"}));

  view.rows = {2};  // すいか
  table.sortDescriptorsDidChange({{"hyoki", false}});
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(document->recordAtRow(view.rows[0])->yomi(), u"すいか");

  EXPECT_TRUE(table.keyDown(LXTableKey::DownArrow, kLXModifierCommand));
  EXPECT_EQ(view.rows, std::vector<size_t>{2});
  EXPECT_EQ(view.revealed, 2u);
  document->setView(nullptr);
}

std::vector<std::u16string> Shown(const LXDocument &document) {
  std::vector<std::u16string> out;
  for (const auto &r : document.filteredRecords()) out.push_back(r.yomi());
  return out;
}

// Typing narrows what is shown and clearing takes back the rows shown before the search;
// whatever the path, the rows are those a fresh filter shows, in reading order, also when
// records come and go during a search.
TEST_F(SearchTest, TypingAndClearingShowWhatAFreshFilterShows) {
  auto document = LXDocument::create();
  View view;
  document->setView(&view);
  document->addedRecords(fixtureRecords());
  LXRecordTableDocumentHost host(document);
  LXRecordTable table(host);
  table.setupItems();
  using Rows = std::vector<std::u16string>;
  const Rows all{u"かき", u"かく", u"すいか", u"はしる"};
  const struct {
    std::u16string text;
    Rows rows;
  } steps[] = {
      {u"か", {u"かき", u"かく", u"すいか"}},
      {u"かき", {u"かき"}},
      {u"", all},
      {u"き", {u"かき"}},
      {u"かき", {u"かき"}},        // contains the old text
      {u"か", {u"かき", u"かく", u"すいか"}},  // shorter: every record again
      {u"いか", {u"すいか"}},
      {u"", all},
      {u"", all},
  };
  for (const auto &step : steps) {
    table.searchFieldAction(step.text);
    EXPECT_EQ(Shown(*document), step.rows) << LXUTF8(step.text);
  }

  // A word added while a search is shown is there once the search is cleared.
  table.searchFieldAction(u"か");
  document->addedRecords({record(1, u"あか", u"赤", u"名詞", localTime(2026, 6, 1, 8))});
  table.searchFieldAction(u"かき");
  EXPECT_EQ(Shown(*document), (Rows{u"かき"}));
  table.searchFieldAction(u"");
  EXPECT_EQ(Shown(*document), (Rows{u"あか", u"かき", u"かく", u"すいか", u"はしる"}));

  // A longer text whose folded form does not hold the shorter one's (a jamo and the vowel
  // after it make one syllable) is searched afresh.
  document->addedRecords({record(1, u"が", u"\uAC00", u"名詞", localTime(2026, 6, 1, 8))});
  table.searchFieldAction(u"\u1100");
  EXPECT_EQ(Shown(*document), Rows{});
  table.searchFieldAction(u"\u1100\u1161");
  EXPECT_EQ(Shown(*document), Rows{u"が"});
  document->setView(nullptr);
}

// Removed records take one equal row each (equal as the document compares records: the
// time only for the kinds that keep one per use).
TEST_F(SearchTest, RemovedRecordsTakeOneEqualRowEach) {
  auto document = LXDocument::create();
  const LXRecord kaki = record(1, u"かき", u"柿", u"名詞", localTime(2026, 6, 15, 10)),
                 kakiLater = record(1, u"かき", u"柿", u"名詞", localTime(2026, 6, 16, 10)),
                 oyster = record(1, u"かき", u"牡蠣", u"名詞", localTime(2026, 6, 15, 10)),
                 early = record(0x40, u"かさ", u"傘", u"名詞", localTime(2026, 6, 1, 9)),
                 late = record(0x40, u"かさ", u"傘", u"名詞", localTime(2026, 6, 2, 9));
  document->addedRecords({kaki, oyster, kakiLater, early, late});
  document->removedRecords({kaki, late, late, record(1, u"かき", u"夏期", u"名詞", localTime(2026, 6, 1, 8))});
  std::vector<std::pair<std::u16string, std::optional<std::u16string>>> left;
  for (const auto &r : document->filteredRecords()) left.push_back({r.hyoki(), r.time()});
  EXPECT_EQ(left, (decltype(left){{u"牡蠣", oyster.time()}, {u"柿", kakiLater.time()}, {u"傘", early.time()}}));
}

}  // namespace
}  // namespace lxsearch
