// The document's Qt window: the table shows the read records and keeps its selection when
// the document reloads it, the status line follows the records, a double click edits the
// clicked record, the record commands follow the selection, and the delete alert's first
// button removes the selected record.
#include "document_home.h"

#include "LXDocumentWindow.h"
#include "LXRecordTableView.h"
#include "LXSupport.h"
#include "LXTableView.h"
#include "ZvQtPanels.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace lxdoc {
namespace {

QApplication &WindowApp() {
  static int argc = 1;
  static char name[] = "lxdictionary_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = QApplication::instance() ? static_cast<QApplication *>(QApplication::instance())
                                                      : new QApplication(argc, argv);
  return *app;
}

class DocumentWindow : public DocumentHome {};

QString Cell(LXTableView *table, int row, int column) { return table->model()->index(row, column).data().toString(); }

TEST_F(DocumentWindow, ShowsEditsAndRemovesThroughTheWindow) {
  WindowApp();
  std::string path = MakeUserDictionary(root + "/dics/user.nudic", {Word(1, u"\u3044", u"\u4F0A", kMeishi),
                                                                    Word(1, u"\u3042", u"\u4E9C", kMeishi)});
  auto doc = LXDocument::create();
  std::optional<LXDocumentError> error;
  ASSERT_TRUE(doc->readFromURL(path, "UserDic", &error));
  LXDocumentWindow window(doc);
  window.resize(600, 300);
  window.show();
  doc->windowControllerDidLoadNib(&window);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->finishReadCount() == 1 && !doc->isBusy(); }, 20000ms));
  QApplication::processEvents();
  LXTableView *table = window.recordTable();
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(Cell(table, 0, 0), QString::fromUtf16(u"\u3042"));  // sorted by reading: あ, い
  EXPECT_EQ(Cell(table, 0, 1), QString::fromUtf16(u"\u4E9C"));
  EXPECT_EQ(window.statusField()->text().toStdU16String(), u"2 \u8A9E");  // "2 語"

  // The commands follow the selection; a reload (as when work starts) keeps it.
  QAction *edit = window.commandAction(LXDocumentCommand::EditRecord);
  QAction *remove = window.commandAction(LXDocumentCommand::RemoveRecord);
  window.validateCommands();
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(remove->isEnabled());
  window.selectRows({1});
  window.reloadTable();
  EXPECT_EQ(window.selectedRows(), std::vector<size_t>{1});
  // Records handed over while reading add rows at the end; the selection stays.
  doc->addedRecords({Word(1, u"\u3046", u"\u5B87", kMeishi)});
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(Cell(table, 2, 1), QString::fromUtf16(u"\u5B87"));
  EXPECT_EQ(window.selectedRows(), std::vector<size_t>{1});
  doc->startRead();
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->finishReadCount() == 2 && !doc->isBusy(); }, 20000ms));
  QApplication::processEvents();
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(window.statusField()->text().toStdU16String(), u"2 \u8A9E");
  window.selectRows({1});
  window.validateCommands();
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(remove->isEnabled());
  EXPECT_TRUE(window.commandAction(LXDocumentCommand::NewRecord)->isEnabled());

  // A double click on a row edits its record.
  const QRect cell = table->visualRect(table->model()->index(1, 0));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  QApplication::processEvents();
  ASSERT_TRUE(doc->recordEditor() && doc->recordEditor()->isShown());
  EXPECT_EQ(doc->recordEditor()->yomiText(), u"\u3044");
  doc->recordEditor()->cancel();

  // Typing in the search field narrows the table.
  window.tableView()->searchField()->setText(QString::fromUtf16(u"\u4E9C"));
  Q_EMIT window.tableView()->searchField()->textEdited(window.tableView()->searchField()->text());
  QApplication::processEvents();
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(Cell(table, 0, 1), QString::fromUtf16(u"\u4E9C"));
  window.tableView()->searchField()->clear();
  Q_EMIT window.tableView()->searchField()->textEdited(QString());
  QApplication::processEvents();
  ASSERT_EQ(table->rowCount(), 2);

  std::vector<std::string> shown;
  ZvQtResponder responder;
  responder.alert = [&](const ZvQtAlert &a) {
    shown.push_back(a.messageText);
    return kZvAlertFirstButtonReturn;  // the remove button
  };
  ZvQtSetResponder(&responder);
  window.selectRows({0});
  EXPECT_EQ(doc->selectedRecords().size(), 1u);
  remove->trigger();
  ZvQtSetResponder(nullptr);
  ASSERT_EQ(shown, std::vector<std::string>{"\u9078\u629E\u3057\u305F\u5358\u8A9E\u3092\u524A\u9664\u3057\u307E\u3059\u304B\uFF1F"});
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->numberOfRows() == 1 && !doc->isBusy(); }, 10000ms));
  QApplication::processEvents();
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(Cell(table, 0, 1), QString::fromUtf16(u"\u4F0A"));
  doc->close();
}

}  // namespace
}  // namespace lxdoc
