// The record table over a dictionary document: the search narrows the document's shown
// records, re-sorting keeps the document window's selection, and the keys reach the
// document's view.
#include "LXDocument.h"
#include "LXRecordTableDocumentHost.h"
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

}  // namespace
}  // namespace lxsearch
