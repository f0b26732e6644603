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
