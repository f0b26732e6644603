// The document window's table and search panel on Qt: typing in a rule row filters the
// table, the last row's remove button closes the panel, and the window with the panel open
// on two rows matches its reference picture.
#include "render_test_env.h"

#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <set>

#include "LXRecordTableView.h"
#include "LXRuleEditorView.h"
#include "LXTableView.h"
#include "ZvCanvas.h"
#include "ZvQtControls.h"
#include "canvas_reference.h"
#include "search_fixture.h"

namespace lxsearch {
namespace {

QApplication &App() {
  static int argc = 1;
  static char name[] = "lxsearchqt_tests";
  static char *argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);  // one for the whole program
  return *static_cast<QApplication *>(qApp);
}

// Japanese text arrives committed by the input method.
void Type(QWidget *w, const char *utf8) {
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8(utf8));
  QCoreApplication::sendEvent(w, &commit);
}

class TableQtTest : public SearchTest {
 protected:
  void SetUp() override {
    App();
    SearchTest::SetUp();
    host = std::make_unique<LXRecordArrayHost>(2, fixtureRecords());
    table = std::make_unique<LXRecordTable>(*host);
    table->setupItems();
    view = std::make_unique<LXRecordTableView>(*table, *host);
    view->resize(720, 400);
    view->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    view.reset();
    table.reset();
    QApplication::processEvents();
    SearchTest::TearDown();
  }
  std::vector<std::string> column(const std::string &id) const {
    std::vector<std::string> out;
    for (int r = 0; r < view->recordTable()->rowCount(); ++r) out.push_back(view->recordTable()->text(r, id));
    return out;
  }

  std::unique_ptr<LXRecordArrayHost> host;
  std::unique_ptr<LXRecordTable> table;
  std::unique_ptr<LXRecordTableView> view;
};

TEST_F(TableQtTest, TypingInARowFiltersAndRemovingTheLastRowCloses) {
  EXPECT_EQ(view->recordTable()->rowCount(), 4);
  table->showSearchView();
  view->refresh();
  QApplication::processEvents();
  ASSERT_TRUE(view->searchPanel()->isVisible());
  auto *field = dynamic_cast<QLineEdit *>(view->ruleEditorView()->widgetAt(0, 1));
  ASSERT_TRUE(field);
  Type(field, "はし");
  QApplication::processEvents();
  EXPECT_EQ(column("yomi"), std::vector<std::string>{"はしる"});
  // The panel's first line: the filter pop-up and its label to its right.
  EXPECT_EQ(view->filterPopUp()->count(), 2);
  EXPECT_GT(view->filterLabel()->x(), view->filterPopUp()->geometry().right());

  QTest::mouseClick(view->ruleEditorView()->removeButton(0), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(table->isSearchViewShown());
  EXPECT_FALSE(view->searchPanel()->isVisible());
  EXPECT_EQ(view->recordTable()->rowCount(), 4);
}

// A host that notes the rows whose records the table asked for.
class NotingHost : public LXRecordArrayHost {
 public:
  using LXRecordArrayHost::LXRecordArrayHost;
  const LXRecord *recordAtRow(size_t row) const override {
    asked.insert(row);
    return LXRecordArrayHost::recordAtRow(row);
  }
  mutable std::set<size_t> asked;
};

// Row i of a large table: a reading made of its row number, three kana.
std::u16string BigYomi(int i, char16_t first = u'あ') {
  return {first, char16_t(u'あ' + i / 60), char16_t(u'あ' + i % 60)};
}

// A large table asks for the records of the rows in view only, and for those of the rows
// scrolled to.
TEST_F(TableQtTest, OnlyTheRowsInViewAreAskedFor) {
  std::vector<LXRecord> many;
  for (int i = 0; i < 3000; ++i) many.push_back(record(1, BigYomi(i), u"語", u"名詞", localTime(2026, 6, 1, 8)));
  NotingHost bigHost(2, many);
  LXRecordTable bigTable(bigHost);
  bigTable.setupItems();
  LXRecordTableView bigView(bigTable, bigHost);
  bigView.resize(720, 400);
  bigView.show();
  QApplication::processEvents();
  LXTableView *cells = bigView.recordTable();
  ASSERT_EQ(cells->rowCount(), 3000);
  EXPECT_EQ(cells->text(0, "yomi"), "あああ");
  ASSERT_FALSE(bigHost.asked.empty());
  EXPECT_LT(*bigHost.asked.rbegin(), 100u) << "a row far out of view was asked for";
  cells->scrollToBottom();
  QApplication::processEvents();
  EXPECT_EQ(bigHost.asked.count(2999), 1u);
  // The last row shows its own record: 2999 = 49 * 60 + 59.
  EXPECT_EQ(cells->text(2999, "yomi"), LXUTF8(std::u16string{u'あ', char16_t(u'あ' + 49), char16_t(u'あ' + 59)}));
  EXPECT_LT(bigHost.asked.size(), 300u);
}

// A search and its clearing: the table has the rows of the records shown, from the top, and
// the rows in view show their own records.
TEST_F(TableQtTest, ReloadsShowTheRecordsOfTheirRows) {
  std::vector<LXRecord> many;
  for (int i = 0; i < 600; ++i) many.push_back(record(1, BigYomi(i, i % 3 ? u'あ' : u'ん'), u"語", u"名詞", localTime(2026, 6, 1, 8)));
  LXRecordArrayHost bigHost(2, many);
  LXRecordTable bigTable(bigHost);
  bigTable.setupItems();
  LXRecordTableView bigView(bigTable, bigHost);
  bigView.resize(720, 400);
  bigView.show();
  QApplication::processEvents();
  LXTableView *cells = bigView.recordTable();
  cells->scrollToBottom();
  QApplication::processEvents();
  auto search = [&](const char *text) {
    bigView.searchField()->setText(QString::fromUtf8(text));
    Q_EMIT bigView.searchField()->textEdited(bigView.searchField()->text());
    QApplication::processEvents();
  };
  auto check = [&](int rows, const char *firstYomi) {
    ASSERT_EQ(cells->rowCount(), rows);
    EXPECT_EQ(cells->rowAt(0), 0) << "the table is shown from its first row";
    EXPECT_EQ(cells->text(0, "yomi"), firstYomi);
    const int last = cells->rowAt(cells->viewport()->height() - 1);
    for (int r = 0; r <= (last < 0 ? rows - 1 : last); ++r)
      EXPECT_EQ(cells->text(r, "yomi"), LXUTF8(bigHost.recordAtRow(static_cast<size_t>(r))->yomi())) << r;
  };
  search("ん");  // every third record, sorted by reading after the others
  check(200, "んああ");
  EXPECT_EQ(cells->text(199, "yomi"), "んかほ");  // record 597 = 9 * 60 + 57
  search("");
  check(600, "ああぃ");  // record 1: record 0 starts with ん
  EXPECT_EQ(cells->text(599, "yomi"), "んかほ");
  EXPECT_EQ(cells->text(600, "yomi"), "");
}

TEST_F(TableQtTest, WindowWithTheSearchPanelOnTwoRows) {
  table->showSearchView();
  table->searchAddRule(false);
  view->refresh();
  QApplication::processEvents();
  auto *field = dynamic_cast<QLineEdit *>(view->ruleEditorView()->widgetAt(0, 1));
  ASSERT_TRUE(field);
  Type(field, "か");
  field->clearFocus();
  view->refresh();
  QApplication::processEvents();
  EXPECT_EQ(column("yomi"), (std::vector<std::string>{"かき", "すいか"}));

  std::string png = home.path("window.png");
  ASSERT_TRUE(view->grab().toImage().save(QString::fromStdString(png), "PNG"));
  ZvImage image = ZvImage::fromFile(png);
  ASSERT_TRUE(image.isValid());
  ZvCanvas canvas(static_cast<int>(image.size().width), static_cast<int>(image.size().height));
  canvas.drawImage(image, ZvRect(0, 0, image.size().width, image.size().height));
  EXPECT_TRUE(ZvCanvasMatchesReference(canvas, "tools/dictionary/tests/search/qt/data", "search_panel_two_rows"));
}

}  // namespace
}  // namespace lxsearch
