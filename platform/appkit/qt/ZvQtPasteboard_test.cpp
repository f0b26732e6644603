// The pasteboard, drag, tab, split and sheet additions of the window layer, with Qt's
// clipboard headless.
#include <gtest/gtest.h>

#include "ZvPasteboard.h"
#include "ZvQtBackend.h"
#include "ZvQtDrag.h"
#include "ZvQtPasteboard.h"
#include "ZvQtSheetPresenter.h"
#include "ZvSheet.h"
#include "ZvSplitView.h"
#include "ZvTabView.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QDrag>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Makes the one QApplication on first use; tests that touch widgets or the clipboard call it
// first. The arguments are static because QApplication keeps references to them, and both
// environment variables are set before it is constructed, as Qt reads the platform name at that
// point.
QApplication &App() {
  static int argc = 1;
  static char name[] = "zvqt-tests";
  static char *argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // mkdtemp replaces the X's in place and returns null on failure, in which case the path is left
  // empty.
  static std::string runtime = [] {
    std::string d = ::testing::TempDir() + "zvqt-run-XXXXXX";
    return mkdtemp(d.data()) ? d : std::string();
  }();
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // Never deleted, so it is not torn down among the other statics at exit.
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

// Checks the promise behind on-demand data: a provider is asked only for a type that has no data
// yet, and its result is kept for later reads.
TEST(ZvPasteboardLazy, ProviderRunsOnceOnFirstReadAndNotAfterANewDeclaration) {
  ZvPasteboard pb;
  int asked = 0;
  pb.declareTypes({"a", kZvPasteboardTypeString}, [&](ZvPasteboard &p, const std::string &t) {
    ++asked;
    p.setString("made", t);
  });
  // Data given directly fills "a", so reading it below leaves the count at 0; a type that was not
  // declared is refused.
  EXPECT_TRUE(pb.setString("now", "a"));
  EXPECT_FALSE(pb.setString("x", "undeclared"));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(pb.stringForType("a"), "now");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(pb.stringForType(kZvPasteboardTypeString), "made");
  // The second read is answered from what the provider stored, so the count stays at 1.
  EXPECT_EQ(pb.stringForType(kZvPasteboardTypeString), "made");
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(pb.dataForType("undeclared"));
  // A provider that declares anew gives nothing for the old read.
  pb.declareTypes({"b"}, [](ZvPasteboard &p, const std::string &) { p.declareTypes({"c"}, nullptr); });
  EXPECT_FALSE(pb.dataForType("b"));
  // The declaration made inside the provider stands, although the read that caused it got nothing.
  EXPECT_EQ(pb.types(), std::vector<std::string>{"c"});
}

// Follows data both ways: from the pasteboard to a clipboard receiver, then from the clipboard
// into the pasteboard.
TEST(ZvQtClipboard, ReceiversReadDataMadeOnDemand) {
  App();
  // Must exist before the declarations below, since its change handler is what puts them on the
  // clipboard.
  ZvQtPasteboard mirror;
  int asked = 0;
  ZvPasteboard::general().declareTypes({"jp.example.private", kZvPasteboardTypePDF}, [&](ZvPasteboard &p, const std::string &t) {
    ++asked;
    p.setString("%PDF-1.5", t);
  });
  ZvPasteboard::general().setString("secret", "jp.example.private");
  const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime);
  EXPECT_TRUE(mime->hasFormat("application/pdf"));
  EXPECT_TRUE(mime->hasFormat("application/x-zv-jp.example.private"));
  // No string type was declared, so neither plain text name is offered.
  EXPECT_FALSE(mime->hasFormat("text/plain"));
  // Looking at the formats must not set off the provider; only the data call below does.
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(mime->data("application/pdf").toStdString(), "%PDF-1.5");
  EXPECT_EQ(asked, 1);
  // A newer declaration makes the old offer empty.
  ZvPasteboard::general().declareTypes({kZvPasteboardTypeString}, nullptr);
  // The string arrives after the declaration was published, yet the receiver sees it, because the
  // offer reads the pasteboard at the time of the request.
  ZvPasteboard::general().setString("字", kZvPasteboardTypeString);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "字");
  // Text from another program comes in as declared types.
  QGuiApplication::clipboard()->setText(QStringLiteral("外"));
  EXPECT_TRUE(mirror.importFromClipboard());
  // This read runs the import's provider, which works only because importing left the clipboard's
  // contents in place.
  EXPECT_EQ(ZvPasteboard::general().stringForType(kZvPasteboardTypeString), "外");
}

// One type has its bytes ready and the other is promised, so the count shows which reads reach the
// provider.
TEST(ZvQtDragTest, DragCarriesTheSessionsPasteboardLazily) {
  App();
  ZvPasteboardItem item;
  item.types = {"jp.example.private", kZvPasteboardTypeRTF};
  item.data["jp.example.private"] = {1, 2, 3};
  int asked = 0;
  item.provider = [&](ZvPasteboard &p, const std::string &t) {
    ++asked;
    p.setString("{\\rtf1 x}", t);
  };
  auto session = ZvDragManager::shared().beginDraggingSession({ZvDraggingItem{item, ZvRect(0, 0, 10, 10), {}}}, ZvPoint{}, nullptr,
                                                              kZvDragOperationCopy);
  QWidget source;
  // Declared after the source widget and therefore destroyed before it.
  std::unique_ptr<QDrag> drag(ZvQtMakeDrag(*session, &source));
  ASSERT_TRUE(drag);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(drag->mimeData()->data("text/rtf").toStdString(), "{\\rtf1 x}");
  // The three bytes stored in the item are served as they are; the count of 1 comes from the RTF
  // read alone.
  EXPECT_EQ(drag->mimeData()->data("application/x-zv-jp.example.private").size(), 3);
  EXPECT_EQ(asked, 1);
  // The manager is shared by the whole process, so the session is cleared for whatever runs next.
  ZvDragManager::shared().reset();
}

TEST(ZvTabViewTest, SelectionTellsBeforeAndAfterAndShowsTheView) {
  ZvTabView tabs(ZvRect(0, 0, 300, 200));
  std::vector<std::string> calls;
  // The will callback runs while the old item is still selected, which is why "from a" is
  // expected; the did callback already sees the new one.
  tabs.setWillSelect([&](ZvTabView &t, ZvTabViewItem *i) {
    calls.push_back("will " + i->identifier + " from " + (t.selectedTabViewItem() ? t.selectedTabViewItem()->identifier : "-"));
  });
  tabs.setDidSelect([&](ZvTabView &t, ZvTabViewItem *i) { calls.push_back("did " + i->identifier + " " + t.selectedTabViewItem()->identifier); });
  tabs.addTabViewItem("a", u"A");
  tabs.addTabViewItem("b", u"B");
  // The first item added becomes selected without either callback, so the list checked below
  // starts with "b".
  EXPECT_EQ(tabs.selectedTabViewItem()->identifier, "a");
  auto view = std::make_shared<ZvView>();
  tabs.setView(tabs.tabViewItemAtIndex(1), view);
  tabs.selectTabViewItemWithIdentifier("b");
  // Selecting the current item again, or an unknown identifier, changes nothing and calls nothing.
  tabs.selectTabViewItemWithIdentifier("b");
  tabs.selectTabViewItemWithIdentifier("missing");
  EXPECT_EQ(calls, (std::vector<std::string>{"will b from a", "did b b"}));
  EXPECT_EQ(view->superview(), &tabs);
  // The view gets the area under the strip: it starts at kStripHeight and is shorter by the same
  // amount.
  EXPECT_EQ(view->frame(), ZvRect(0, ZvTabView::kStripHeight, 300, 200 - ZvTabView::kStripHeight));
  // Removing the selected tab detaches its view and falls back to "a", reported through the did
  // callback.
  tabs.removeTabViewItemAtIndex(1);
  EXPECT_EQ(view->superview(), nullptr);
  EXPECT_EQ(tabs.selectedTabViewItem()->identifier, "a");
  EXPECT_EQ(calls.back(), "did a a");
}

// A click on a tab's label in the strip selects it; a click on the strip beside the tabs or
// below the strip leaves the selection alone.
TEST(ZvTabViewTest, ClickOnATabSelectsIt) {
  ZvWindow window(ZvRect(0, 0, 300, 200), kZvWindowStyleTitled);
  auto tabs = std::make_shared<ZvTabView>(ZvRect(0, 0, 300, 200));
  window.setContentView(tabs);
  tabs->addTabViewItem("complex", u"総合");
  tabs->addTabViewItem("radical", u"部首");
  // The accessibility frames tell where the tabs lie, so the clicks need no fixed label widths.
  std::vector<ZvView::AccessibilityElement> parts = tabs->accessibilityElements();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].label, u"部首");
  EXPECT_TRUE(parts[0].selected);
  auto clickAt = [&](double x, double yFromTop) {
    ZvEvent e;
    e.type = ZvEventType::LeftMouseDown;
    e.window = &window;
    // Window coordinates grow upwards: 12 from the top of the 200 high window is y 188.
    e.locationInWindow = ZvPoint{x, 200 - yFromTop};
    window.sendEvent(e);
  };
  clickAt(parts[1].frame.minX() + parts[1].frame.width() / 2, parts[1].frame.minY() + parts[1].frame.height() / 2);
  EXPECT_EQ(tabs->selectedTabViewItem()->identifier, "radical");
  clickAt(295, 12);  // beside the tabs
  clickAt(parts[0].frame.minX() + 4, 100);  // below the strip
  EXPECT_EQ(tabs->selectedTabViewItem()->identifier, "radical");
  clickAt(parts[0].frame.minX() + 1, 12);
  EXPECT_EQ(tabs->selectedTabViewItem()->identifier, "complex");
  EXPECT_TRUE(tabs->accessibilityElements()[0].selected);
}

TEST(ZvSplitViewTest, PositionsCollapseAndDefaultResize) {
  auto top = std::make_shared<ZvView>(), bottom = std::make_shared<ZvView>();
  ZvSplitView split(ZvRect(0, 0, 200, 409), top, bottom);
  split.setDividerStyle(ZvSplitView::DividerStyle::Thick);
  split.setPosition(300);
  EXPECT_EQ(top->frame(), ZvRect(0, 0, 200, 300));
  // The thick divider takes 9: 300 + 9 + 100 fills the height of 409.
  EXPECT_EQ(bottom->frame(), ZvRect(0, 309, 200, 100));
  // Without a delegate that allows it the bottom pane does not collapse.
  split.setPosition(1000);
  EXPECT_FALSE(split.isSubviewCollapsed(bottom.get()));
  EXPECT_DOUBLE_EQ(bottom->frame().height(), 0);
  ZvSplitView::Delegate d;
  d.canCollapseSubview = [&](ZvSplitView &, ZvView *v) { return v == bottom.get(); };
  split.setDelegate(d);
  // Brings the bottom pane back to 100 first, so there is a height to keep when it collapses.
  split.setPosition(300);
  split.setPosition(split.maxPossiblePositionOfDivider());
  EXPECT_TRUE(split.isSubviewCollapsed(bottom.get()));
  EXPECT_TRUE(bottom->isHidden());
  EXPECT_DOUBLE_EQ(bottom->frame().height(), 100);  // kept for reopening
  // Leaves the 100 that the pane had before, which shows it again.
  split.setPosition(split.maxPossiblePositionOfDivider() - 100);
  EXPECT_FALSE(bottom->isHidden());
  // A resize without delegate hook gives the difference to the top pane.
  split.setFrame(ZvRect(0, 0, 200, 509));
  // The extra 100 goes on top: 509 - 9 - 100 = 400.
  EXPECT_DOUBLE_EQ(top->frame().height(), 400);
  EXPECT_DOUBLE_EQ(bottom->frame().height(), 100);
}

TEST(ZvSheetTest, OneSheetPerWindowEndedWithItsCode) {
  App();
  ZvQtBackend backend;
  // Must be in place before beginSheet, as it does the showing; it holds a reference to the
  // backend, which is therefore declared first.
  ZvQtSheetPresenter presenter(backend);
  ZvWindow parent(ZvRect(100, 100, 400, 300), kZvWindowStyleTitled), sheet(ZvRect(0, 0, 200, 100), kZvWindowStyleTitled),
      other(ZvRect(0, 0, 200, 100), kZvWindowStyleTitled);
  parent.orderFront();
  // Starts at a value the sheet is not ended with, so the later check proves that the completion
  // ran.
  long code = -1;
  EXPECT_TRUE(ZvSheets::shared().beginSheet(&sheet, &parent, [&](long c) { code = c; }));
  // A parent with a sheet attached refuses another, and the first stays attached.
  EXPECT_FALSE(ZvSheets::shared().beginSheet(&other, &parent));
  EXPECT_EQ(ZvSheets::shared().attachedSheet(&parent), &sheet);
  EXPECT_EQ(ZvSheets::shared().sheetParent(&sheet), &parent);
  ASSERT_TRUE(backend.widgetFor(&sheet));
  EXPECT_EQ(backend.widgetFor(&sheet)->windowModality(), Qt::WindowModal);
  // With y growing upwards, equal maxY means that the top edges meet.
  EXPECT_DOUBLE_EQ(sheet.frame().maxY(), parent.frame().maxY());
  EXPECT_TRUE(ZvSheets::shared().endSheet(&sheet, 1));
  // Ending twice is refused, since the sheet is no longer attached.
  EXPECT_FALSE(ZvSheets::shared().endSheet(&sheet, 1));
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(ZvSheets::shared().attachedSheet(&parent));
  // The widget is still there after the end, only hidden.
  EXPECT_FALSE(backend.widgetFor(&sheet)->isVisible());
  sheet.close();
  parent.close();
  other.close();
}

}  // namespace
