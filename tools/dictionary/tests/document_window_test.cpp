// The document's Qt window: the table shows the read records, the status line follows them,
// and the delete alert's first button removes the selected record.
#include "document_home.h"

#include "LXDocumentWindow.h"
#include "LXSupport.h"
#include "ZvQtPanels.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableView>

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

TEST_F(DocumentWindow, ShowsTheRecordsAndRemovesThroughTheAlert) {
  WindowApp();
  std::string path = MakeUserDictionary(root + "/dics/user.nudic", {Word(1, u"\u3044", u"\u4F0A", kMeishi),
                                                                    Word(1, u"\u3042", u"\u4E9C", kMeishi)});
  auto doc = LXDocument::create();
  std::optional<LXDocumentError> error;
  ASSERT_TRUE(doc->readFromURL(path, "UserDic", &error));
  LXDocumentWindow window(doc);
  window.resize(400, 300);
  window.show();
  doc->windowControllerDidLoadNib(&window);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->finishReadCount() == 1 && !doc->isBusy(); }, 20000ms));
  QApplication::processEvents();
  ASSERT_EQ(window.recordTable()->model()->rowCount(), 2);
  EXPECT_EQ(window.recordTable()->model()->index(0, 1).data().toString(), QString::fromUtf16(u"\u4E9C"));
  EXPECT_EQ(window.statusField()->text().toStdU16String(), LXFormatCount(LXLocalizedString("kSTR_RecordStatus"), 2));

  std::vector<std::string> shown;
  ZvQtResponder responder;
  responder.alert = [&](const ZvQtAlert &a) {
    shown.push_back(a.messageText);
    return kZvAlertFirstButtonReturn;  // the remove button
  };
  ZvQtSetResponder(&responder);
  window.selectRows({0});
  EXPECT_EQ(doc->selectedRecords().size(), 1u);
  doc->deleteAction();
  ZvQtSetResponder(nullptr);
  ASSERT_EQ(shown, std::vector<std::string>{LXUTF8(LXLocalizedString("kSTR_RemoveAlertTitle"))});
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->numberOfRows() == 1 && !doc->isBusy(); }, 10000ms));
  QApplication::processEvents();
  EXPECT_EQ(window.recordTable()->model()->rowCount(), 1);
  EXPECT_EQ(window.recordTable()->model()->index(0, 1).data().toString(), QString::fromUtf16(u"\u4F0A"));
  doc->close();
}

}  // namespace
}  // namespace lxdoc
