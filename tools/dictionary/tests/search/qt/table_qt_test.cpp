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

#include "LXRecordTableView.h"
#include "LXRuleEditorView.h"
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

// A large table makes the cells of the rows in view, and those of the rows scrolled to.
TEST_F(TableQtTest, CellsAreMadeForTheRowsInView) {
  std::vector<LXRecord> many;
  for (int i = 0; i < 3000; ++i) {
    char16_t yomi[] = {u'あ', char16_t(u'あ' + i / 60), char16_t(u'あ' + i % 60), 0};
    many.push_back(record(1, yomi, u"語", u"名詞", localTime(2026, 6, 1, 8)));
  }
  LXRecordArrayHost bigHost(2, many);
  LXRecordTable bigTable(bigHost);
  bigTable.setupItems();
  LXRecordTableView bigView(bigTable, bigHost);
  bigView.resize(720, 400);
  bigView.show();
  QApplication::processEvents();
  ZvQtTableView *cells = bigView.recordTable();
  ASSERT_EQ(cells->rowCount(), 3000);
  EXPECT_EQ(cells->text(0, "yomi"), "あああ");
  EXPECT_EQ(cells->item(2999, 0), nullptr);  // far out of view: no cell yet
  cells->scrollToBottom();
  QApplication::processEvents();
  // The last row: its reading from the row number, 2999 = 49 * 60 + 59.
  EXPECT_EQ(cells->text(2999, "yomi"), LXUTF8(std::u16string{u'あ', char16_t(u'あ' + 49), char16_t(u'あ' + 59)}));
  int made = 0;
  for (int r = 0; r < cells->rowCount(); ++r) made += cells->item(r, 0) != nullptr;
  EXPECT_LT(made, 1000);
}

// A search and its clearing keep the table's rows: the rows in view show their own records
// and no row keeps a cell of the record it showed before.
TEST_F(TableQtTest, ReloadsShowNoCellOfAnotherRecord) {
  std::vector<LXRecord> many;
  for (int i = 0; i < 600; ++i) {
    char16_t yomi[] = {i % 3 ? u'あ' : u'ん', char16_t(u'あ' + i / 60), char16_t(u'あ' + i % 60), 0};
    many.push_back(record(1, yomi, u"語", u"名詞", localTime(2026, 6, 1, 8)));
  }
  LXRecordArrayHost bigHost(2, many);
  LXRecordTable bigTable(bigHost);
  bigTable.setupItems();
  LXRecordTableView bigView(bigTable, bigHost);
  bigView.resize(720, 400);
  bigView.show();
  QApplication::processEvents();
  ZvQtTableView *cells = bigView.recordTable();
  cells->scrollToBottom();
  QApplication::processEvents();
  auto check = [&](size_t rows) {
    ASSERT_EQ(cells->rowCount(), static_cast<int>(rows));
    for (int r = 0; r < cells->rowCount(); ++r) {
      if (!cells->item(r, 0)) continue;
      EXPECT_EQ(cells->text(r, "yomi"), LXUTF8(bigHost.recordAtRow(static_cast<size_t>(r))->yomi())) << r;
    }
    EXPECT_NE(cells->item(0, 0), nullptr);  // the first rows are in view again
  };
  bigView.searchField()->setText("ん");
  Q_EMIT bigView.searchField()->textEdited(bigView.searchField()->text());
  QApplication::processEvents();
  check(200);
  EXPECT_EQ(cells->item(199, 0), nullptr);  // out of view: no cell, not an old one
  bigView.searchField()->setText("");
  Q_EMIT bigView.searchField()->textEdited(bigView.searchField()->text());
  QApplication::processEvents();
  check(600);
  EXPECT_EQ(cells->item(599, 0), nullptr);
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
