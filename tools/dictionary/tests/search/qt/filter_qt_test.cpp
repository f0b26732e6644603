// The smart-filter editor's window: a new filter made through the window, OK enabled by a
// name and a row, and the duplicate-name alert answered with Overwrite.
#include <QtCore/QTimer>
#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "LXFilterPanel.h"
#include "LXRuleEditorView.h"
#include "search_fixture.h"

namespace lxsearch {
namespace {

QApplication &FilterApp() {
  static int argc = 1;
  static char name[] = "lxsearchqt_tests";
  static char *argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);  // one for the whole program
  return *static_cast<QApplication *>(qApp);
}

class FilterPanelQtTest : public SearchTest {
 protected:
  void SetUp() override {
    FilterApp();
    SearchTest::SetUp();
  }
};

TEST_F(FilterPanelQtTest, NewFilterThroughTheWindowOverwritesTheSameName) {
  auto &controller = LXFilterPanelController::filterPanelController();
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(2);
  list->addFilter(LXFilterList::filterWithName(u"A"));
  {
    LXFilterPanel panel(controller);
    int alerts = 0;
    panel.overwriteAlert = [&](const std::u16string &message) {
      EXPECT_EQ(message, LXFilterLocalizedString("kSTR_DuplicatedNameFilter"));
      ++alerts;
      return true;
    };
    bool acted = false;
    QTimer::singleShot(0, &panel, [&] {
      acted = true;
      EXPECT_EQ(panel.windowTitle().toStdString(), LXUTF8(LXFilterLocalizedString("kSTR_NewFilter")));
      EXPECT_EQ(panel.nameField()->text().toStdString(), LXUTF8(LXFilterLocalizedString("kSTR_UntitledFilter")));
      EXPECT_FALSE(panel.okButton()->isEnabled());  // a compound row without rows makes no predicate
      QTest::mouseClick(panel.ruleEditorView()->addButton(0), Qt::LeftButton);  // a row in the compound row
      EXPECT_TRUE(panel.okButton()->isEnabled());
      panel.nameField()->selectAll();
      QTest::keyClick(panel.nameField(), Qt::Key_Backspace);  // the user empties the name
      EXPECT_FALSE(panel.okButton()->isEnabled());
      QInputMethodEvent commit;
      commit.setCommitString(QStringLiteral("A"));
      QCoreApplication::sendEvent(panel.nameField(), &commit);
      EXPECT_TRUE(panel.okButton()->isEnabled());
      QTest::mouseClick(panel.okButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(LXNewFilter(2));
    EXPECT_TRUE(acted);
    EXPECT_EQ(alerts, 1);
  }
  ASSERT_EQ(list->count(), 1u);
  EXPECT_TRUE(list->list().front()->get(kLXFilterArchivedPredicate));
  EXPECT_EQ(LXFilterList::predicateFromFilterDictionary(*list->list().front())->format(), "type == 1");
}

}  // namespace
}  // namespace lxsearch
