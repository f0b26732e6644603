// The shortcut menu's views, content view and controller: sizes, rows, drawing, placing,
// slides and bounce, keys through the window, gestures, performing, and the picture of the
// converted-state menu.
#include <gtest/gtest.h>

#include "VoCandCell.h"
#include "VoShortCutMenuController.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"
#include "ZvSwipeTracker.h"

#include <cmath>
#include <set>

namespace {

// Plays the receiver of the menu's actions. A test puts command numbers in `disabled` to make
// validation refuse those entries, and reads `performed` to see what was carried out, in order and
// with the client passed along.
struct WindowTarget : VoShortCutMenuTarget {
  std::set<uint32_t> disabled;
  std::vector<VoShortCutMenuActionDict> performed;
  // Answers only for the action the tests set on their menus and for the validation call; any
  // other selector counts as not implemented.
  bool respondsToSelector(const VoSelector &s) const override {
    return s == "performShortCut:" || s == "validateShortCutMenuItem:";
  }
  void performAction(const VoSelector &, const VoShortCutMenuActionDict &dict) override { performed.push_back(dict); }
  // The set is read at the moment of the call, so a change to `disabled` shows in a menu only
  // after the next validateItems() or setupForShortCutMenu().
  bool validateShortCutMenuItem(VoShortCutMenuItem *item) override { return !disabled.count(item->command()); }
};

// The list lives inside the function so that it is built on first use. It is shared by all tests
// of the process, which is why SetUp() empties it.
std::vector<std::string> &LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
// A plain function rather than a capturing lambda, since it has no state of its own: the lines go
// to the shared list and the first two arguments are dropped.
void Sink(int, const char *, const char *line) { LogLines().push_back(line); }

VoKeyEventRec Key(uint8_t key) {
  VoKeyEventRec rec{};
  rec.type = kVoKeyDown;
  rec.key = key;
  return rec;
}

// The entry is appended with an empty title and gets its UTF-16 title afterwards. The returned
// pointer lets the caller go on to set a submenu or a key equivalent.
VoShortCutMenuItem *Add(VoShortCutMenu &menu, const std::u16string &title, uint32_t command) {
  VoShortCutMenuItem *item = menu.appendItemWithTitle("", command);
  item->setTitle(title);
  return item;
}

ZvSize TextSize(const std::u16string &text, const ZvFont &font) { return ZvTextLayout(text, font, false).lineSize(); }
// Falls back to the system font at the same size when the named font is not found. Expected sizes
// are measured with this font instead of being written as fixed numbers.
ZvFont TitleFont() { return ZvFont::named("HiraKakuProN-W3", 18).value_or(ZvFont::systemFont(18)); }
double RowHeight(const std::u16string &title) { return TextSize(title, TitleFont()).height + 4; }

struct MenuFixture : ::testing::Test {
  // Instant animation, swipe tracking and the beep count are settings of the whole process, so
  // each test starts by putting them back. A test may leave swipe tracking off, as the gesture
  // test does, because the next one turns it on here.
  void SetUp() override {
    ZvViewAnimation::setInstant(true);
    ZvSwipeTracker::setSwipeTrackingFromScrollEventsEnabled(true);
    ZvApplication::shared().resetBeepCount();
    LogLines().clear();
  }
  // Runs also when an ASSERT ends a test early, so a log sink, a running animation mode or a fake
  // clock does not reach the next test.
  void TearDown() override {
    ZvLogSetSink(nullptr);
    ZvViewAnimation::setInstant(true);
    ZvRunLoop::main().useFakeClock(false);
  }

  // Top: Alpha, Beta, Sub ▸ (One, Two, Three), Gamma.
  std::shared_ptr<VoShortCutMenu> MakeTree() {
    // Only the top menu gets a target and an action; entries of the submenu are performed through
    // them. The holder has command 0 and is told apart by its submenu. Each call replaces `holder`
    // and `sub`, so they belong to the tree made last.
    auto top = std::make_shared<VoShortCutMenu>();
    top->setTarget(&target);
    top->setAction("performShortCut:");
    Add(*top, u"Alpha", 0x101);
    Add(*top, u"Beta", 0x102);
    holder = Add(*top, u"Sub", 0);
    sub = std::make_shared<VoShortCutMenu>("Sub");
    Add(*sub, u"One", 0x201);
    Add(*sub, u"Two", 0x202);
    Add(*sub, u"Three", 0x203);
    holder->setSubmenu(sub);
    Add(*top, u"Gamma", 0x104);
    return top;
  }

  // Sets up and shows the tree with the submenu's holder selected.
  std::shared_ptr<VoShortCutMenu> ShowTree() {
    // EXPECT is used because ASSERT can only stand in a function returning void. The holder is
    // selected last, since setting up selects the first entry, Alpha, and the right arrow needs
    // the holder selected to open the submenu.
    auto top = MakeTree();
    EXPECT_TRUE(controller.setupForShortCutMenu(top));
    EXPECT_TRUE(controller.showAtPoint(ZvPoint{100, 500}, 0, 3));
    top->setSelectedItem(holder);
    return top;
  }

  // Declared before the controller and therefore destroyed after it, so the target is still there
  // while the controller goes away.
  WindowTarget target;
  VoShortCutMenuController controller;
  VoShortCutMenuItem *holder = nullptr;
  std::shared_ptr<VoShortCutMenu> sub;
};

TEST_F(MenuFixture, RowsAndWidths) {
  VoShortCutMenu menu;
  menu.setTarget(&target);
  menu.setAction("performShortCut:");
  Add(menu, u"Copy", 1);
  menu.appendItem(VoShortCutMenuItem::separatorShortCutMenuItem());
  Add(menu, u"Cut", 2);
  Add(menu, u"Paste", 3);
  // Validation has to come before measuring: it decides which entries are shown, and only those
  // count in the size.
  menu.validateItems();
  // Three short entries: the minimum width; rows stacked from the top, a separator 5 high.
  ZvSize size = menu.menuSize();
  EXPECT_EQ(size.width, 200);
  EXPECT_DOUBLE_EQ(size.height, RowHeight(u"Copy") + 5 + RowHeight(u"Cut") + RowHeight(u"Paste"));
  menu.setup(size);
  VoShortCutMenuView *view = menu.menuView();
  EXPECT_EQ(view->frame().size, size);
  ZvRect sep = view->rectForItem(menu.itemAtIndex(1));
  // The separator begins where the first row ends, so y grows downwards from the top of the menu.
  // Its row takes the full width of 200.
  EXPECT_EQ(sep, ZvRect(0, RowHeight(u"Copy"), 200, 5));
  EXPECT_EQ(view->itemAtPoint(ZvPoint{10, sep.y() + 2}), menu.itemAtIndex(1));
  EXPECT_EQ(view->itemAtPoint(ZvPoint{10, size.height + 1}), nullptr);
  // Separators count in the indexes: Copy is 0, the separator 1, Cut 2 and Paste 3.
  EXPECT_EQ(view->indexOfItem(menu.itemAtIndex(3)), 3u);
  EXPECT_EQ(view->numberOfItems(), 4u);
  // An index one past the end gives null rather than failing.
  EXPECT_EQ(view->itemAtIndex(4), nullptr);
  // A hidden entry has no row.
  target.disabled.insert(2);
  menu.validateItems();
  // A hidden entry stays in the menu's own list, as itemAtIndex(2) shows, but the view gives it an
  // empty rectangle and no index.
  EXPECT_EQ(view->rectForItem(menu.itemAtIndex(2)), ZvRect());
  EXPECT_EQ(view->indexOfItem(menu.itemAtIndex(2)), kZvNotFound);

  // A submenu adds 16 to its entry's width; a key equivalent adds the key column.
  std::u16string wide = u"A rather long entry title";
  VoShortCutMenuItem *holderItem = Add(menu, wide, 0);
  holderItem->setSubmenu(std::make_shared<VoShortCutMenu>());
  // A holder whose submenu has nothing enabled is hidden itself, so the submenu needs an entry
  // before the holder's width can count.
  Add(*holderItem->submenu(), u"x", 9);
  menu.validateItems();
  // The 10 points are the side margins of 5 each.
  double wideWidth = TextSize(wide, TitleFont()).width + 10;
  EXPECT_DOUBLE_EQ(menu.menuSize().width, std::max(200.0, wideWidth + 16));
  VoShortCutMenuItem *keyed = Add(menu, wide, 4);
  keyed->setKeyEquivalent(u"k");
  // Mask 0x4 is measured as the sign U+2303 below, and the key as a capital K although it is set
  // in lower case.
  keyed->setKeyEquivalentModifierMask(0x4);
  menu.validateItems();
  ZvFont keyFont = ZvFont::boldSystemFont(14);
  double keyWidth = TextSize(u"K", keyFont).width, modWidth = TextSize(u"\u2303", keyFont).width;
  // The widest of three candidates wins, and the gap before the key column is added once on top.
  // With a title row of 220, a key of 12, a modifier of 13 and a gap of 20, the candidates are
  // 200, 236 and 245, and the result is 265.
  EXPECT_DOUBLE_EQ(view->calcSize().width,
                   std::max({200.0, wideWidth + 16, wideWidth + keyWidth + modWidth}) + ZvFontMaxAdvancement(ZvFont::systemFont(12)));
  EXPECT_DOUBLE_EQ(view->keyEquivalentWidth(), keyWidth);
  EXPECT_DOUBLE_EQ(view->keyEquivalentModifiresWidth(), modWidth);
}

TEST_F(MenuFixture, ClickOnASeparatorClearsTheSelection) {
  VoShortCutMenu menu;
  menu.setTarget(&target);
  menu.setAction("performShortCut:");
  Add(menu, u"Copy", 1);
  menu.appendItem(VoShortCutMenuItem::separatorShortCutMenuItem());
  Add(menu, u"Paste", 3);
  menu.validateItems();
  menu.setup(menu.menuSize());
  ZvWindow window(ZvRect(0, 0, 200, 100), kZvWindowStyleBorderless);
  // The view must sit in a window for the click to reach it and for convertToWindow() to give a
  // usable point.
  window.contentView()->addSubview(menu.viewHandle());
  // The starting point matters: the first entry is already selected, so the null checked at the
  // end is really the work of the click.
  ASSERT_EQ(menu.selectedItem(), menu.itemAtIndex(0));
  ZvRect sep = menu.menuView()->rectForItem(menu.itemAtIndex(1));
  ZvEvent e;
  e.type = ZvEventType::LeftMouseDown;
  e.window = &window;
  e.locationInWindow = menu.menuView()->convertToWindow(ZvPoint{50, sep.y() + 2});
  // Pressing the button starts a tracking loop that waits for more events. The script answers that
  // none will come, which ends the loop. It belongs to the shared application object, so it is
  // taken off again after the click.
  ZvApplication::shared().setEventScript([] { return false; });
  window.sendEvent(e);
  ZvApplication::shared().setEventScript(nullptr);
  EXPECT_EQ(menu.selectedItem(), nullptr);
  EXPECT_EQ(menu.menuView()->highlightedItem(), nullptr);
}

TEST_F(MenuFixture, LongTitleIsCutInTheMiddleBeforeTheKeyColumn) {
  VoShortCutMenu menu;
  menu.setTarget(&target);
  menu.setAction("performShortCut:");
  Add(menu, u"Short", 1);
  // Distinct ends around 40 equal wide characters make it visible where the title is cut: both
  // ends must survive and the ellipsis must fall between them.
  std::u16string longTitle = u"BEGIN" + std::u16string(40, u'\u3042') + u"END";
  VoShortCutMenuItem *item = Add(menu, longTitle, 2);
  item->setKeyEquivalent(u"q");
  item->setKeyEquivalentModifierMask(0x2);
  menu.validateItems();
  menu.setSelectedItem(nullptr);
  // The width is forced to 240, well below what the title needs; menuSize() would have made room
  // for it.
  menu.setup(ZvSize{240, 200});
  VoShortCutMenuView *view = menu.menuView();
  ZvRect row = view->rectForItem(item);
  ZvRect inner = row.insetBy(5, 2);
  // What is left for the title once the key, the modifiers and the gap are taken from the inner
  // width. The inner width is 240 - 10 = 230, so columns of 12 and 13 and a gap of 20 would leave
  // 185.
  double available = inner.width() - view->keyEquivalentWidth() - view->keyEquivalentModifiresWidth() -
                     ZvFontMaxAdvancement(ZvFont::systemFont(12));
  EXPECT_DOUBLE_EQ(view->availableTitleWidth(item, inner), available);
  std::u16string shown = view->titleToDraw(item, inner);
  EXPECT_EQ(shown.substr(0, 5), u"BEGIN");
  EXPECT_EQ(shown.substr(shown.size() - 3), u"END");
  EXPECT_NE(shown.find(u'\u2026'), std::u16string::npos);
  EXPECT_LE(TextSize(shown, TitleFont()).width, available);
  // Guards against cutting too much: with one more character the text must come within 20 points
  // of the room or go beyond it.
  EXPECT_GT(TextSize(shown + u"\u3042", TitleFont()).width, available - 20);

  // Drawn: nothing between the title's room and the modifier column.
  ZvWindow window(ZvRect(0, 0, 240, 200), kZvWindowStyleBorderless);
  // The background has to stay transparent, or each pixel of the gap would count as drawn.
  window.setOpaque(false);
  window.contentView()->addSubview(menu.viewHandle());
  auto canvas = window.snapshot();
  const unsigned char *px = canvas->pixels();
  // Rounded inwards and moved by one more pixel at both ends, so that the soft edges of the glyphs
  // on either side do not count as ink in the gap.
  int gapFrom = static_cast<int>(std::ceil(std::ceil(inner.x()) + available)) + 1;
  int gapTo = static_cast<int>(std::floor(inner.maxX() - view->keyEquivalentWidth() - view->keyEquivalentModifiresWidth())) - 1;
  // With an empty range the loop would count nothing and the check for 0 would pass without having
  // looked at a pixel.
  ASSERT_LT(gapFrom, gapTo);
  int lit = 0, titleLit = 0;
  for (int y = static_cast<int>(row.minY()); y < static_cast<int>(row.maxY()); ++y) {
    for (int x = gapFrom; x < gapTo; ++x) lit += px[y * canvas->stride() + x * 4 + 3] > 0;
    for (int x = static_cast<int>(inner.x()); x < gapFrom; ++x) titleLit += px[y * canvas->stride() + x * 4 + 3] > 0;
  }
  EXPECT_EQ(lit, 0);
  // Shows that the title was drawn at all; on a blank picture the gap would be empty too.
  EXPECT_GT(titleLit, 0);
}

TEST_F(MenuFixture, SetupSizesTheWindowForTheTree) {
  auto top = MakeTree();
  ASSERT_TRUE(controller.setupForShortCutMenu(top));
  double topHeight = 4 * RowHeight(u"Alpha");
  // The expected height is four times the row of Alpha, which holds only if titles with other
  // letters give the same line height.
  ASSERT_DOUBLE_EQ(RowHeight(u"Alpha"), RowHeight(u"Gamma"));
  EXPECT_EQ(controller.window()->frame().size, (ZvSize{200, topHeight}));
  EXPECT_EQ(controller.menuContentView()->frame().size, (ZvSize{200, topHeight}));
  EXPECT_EQ(controller.menuContentView()->currentMenu(), top.get());
  EXPECT_EQ(top->view()->frame(), ZvRect(0, 0, 200, topHeight));
  EXPECT_EQ(top->delegate(), controller.menuContentView());
  // Setting up selects the first entry without the test asking for it.
  EXPECT_EQ(VoUTF8(top->selectedItem()->title()), "Alpha");

  // A wider submenu widens the window; with flag 0 it does not; a taller one scrolls.
  std::u16string wide = u"A submenu entry wider than the minimum";
  double wideWidth = TextSize(wide, TitleFont()).width + 10;
  // The title must pass the minimum width in the font found here, or the wider window below would
  // prove nothing.
  ASSERT_GT(wideWidth, 200);
  Add(*sub, wide, 0x204);
  // Brings the submenu to eight rows against four in the top menu, so it cannot fit the window's
  // height and has to scroll.
  for (int i = 0; i < 4; ++i) Add(*sub, u"More", 0x210 + i);
  ASSERT_TRUE(controller.setupForShortCutMenu(top));
  EXPECT_DOUBLE_EQ(controller.window()->frame().width(), wideWidth);
  EXPECT_DOUBLE_EQ(controller.window()->frame().height(), topHeight);
  // The outer view is held to the window's height while the menu view inside keeps its full
  // height. The difference is what the scroller moves through.
  EXPECT_DOUBLE_EQ(sub->view()->frame().height(), topHeight);
  EXPECT_GT(sub->menuView()->frame().height(), topHeight);
  EXPECT_FALSE(sub->view()->verticalScroller()->isHidden());
  EXPECT_TRUE(top->view()->verticalScroller()->isHidden());
  sub->setUsesInCalcFrame(0);
  ASSERT_TRUE(controller.setupForShortCutMenu(top));
  EXPECT_EQ(controller.window()->frame().size, (ZvSize{200, topHeight}));
  // Bit 1 alone: the width does not count, and the height is that of the top menu
  sub->setUsesInCalcFrame(2);
  ASSERT_TRUE(controller.setupForShortCutMenu(top));
  // (it is measured within the top menu's height, so it never is taller)
  EXPECT_EQ(controller.window()->frame().size, (ZvSize{200, topHeight}));

  // Nothing enabled: nothing to show.
  target.disabled = {0x101, 0x102, 0x104, 0x201, 0x202, 0x203, 0x204, 0x210, 0x211, 0x212, 0x213};
  // The holder's command 0 is not in the set, yet it does not keep the menu open: all entries of
  // its submenu are disabled, so it is hidden with the rest.
  EXPECT_FALSE(controller.setupForShortCutMenu(top));
}

// Passes the tag that makes the base class build no content view, the one way used here to reach
// that state.
struct NoContentController : VoShortCutMenuController {
  NoContentController() : VoShortCutMenuController(NoContentView{}) {}
};

TEST_F(MenuFixture, WithoutContentViewNothingOpens) {
  // Set before the controller is built, so that lines logged from its construction on are caught
  // too.
  ZvLogSetSink(Sink);
  NoContentController bare;
  EXPECT_FALSE(bare.setupForShortCutMenu(MakeTree()));
  EXPECT_FALSE(bare.handleKeyEvent(Key(kVoKeyArrowDown), nullptr));
  // Must stop the test if the list is empty, because back() on an empty vector is undefined.
  ASSERT_FALSE(LogLines().empty());
  EXPECT_NE(LogLines().back().find("_menuContentView is NULL"), std::string::npos);
}

TEST_F(MenuFixture, CornersPlaceTheWindow) {
  ASSERT_TRUE(controller.setupForShortCutMenu(MakeTree()));
  // A fixed size of 220 by 160 replaces the measured one, so the expected origins do not depend on
  // fonts.
  controller.window()->setFrame(ZvRect(0, 0, 220, 160), false);
  // Screen y grows upwards and the origin is the bottom left corner. Corner 0 hangs the window
  // below and right of the point: 300 - 160 = 140. Corner 1 also moves it left: 500 - 220 = 280.
  // Corners 2 and 3 stand it above the point, with the same two x values. Other values, such as 4
  // and 0xFFFF, act like 2.
  struct Case {
    uint16_t corner;
    ZvPoint origin;
  } cases[] = {{0, {500, 140}}, {1, {280, 140}}, {2, {500, 300}}, {3, {280, 300}}, {4, {500, 300}}, {0xFFFF, {500, 300}}};
  for (const Case &c : cases) {
    // Closing first makes each case open a hidden window instead of moving one already on screen.
    controller.close();
    EXPECT_TRUE(controller.showAtPoint(ZvPoint{500, 300}, c.corner, 25));
    EXPECT_EQ(controller.window()->frame().origin, c.origin) << c.corner;
    EXPECT_EQ(controller.window()->level(), 25);
    EXPECT_TRUE(controller.isVisible());
    EXPECT_EQ(controller.window()->alphaValue(), 1);
  }
}

TEST_F(MenuFixture, FadesInOnceAndMovesWhileVisible) {
  ZvViewAnimation::setInstant(false);
  // The fake clock advances only when the test says so, which makes the states halfway through the
  // fade repeatable.
  ZvRunLoop::main().useFakeClock(true);
  ASSERT_TRUE(controller.setupForShortCutMenu(MakeTree()));
  ASSERT_TRUE(controller.showAtPoint(ZvPoint{100, 400}, 2, 3));
  EXPECT_EQ(controller.window()->alphaValue(), 0);
  ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(100));
  EXPECT_GT(controller.window()->alphaValue(), 0);
  EXPECT_LT(controller.window()->alphaValue(), 1);
  // Together 250 ms have passed. The fade is thus still running at 100 ms and over by 250 ms.
  ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(150));
  EXPECT_EQ(controller.window()->alphaValue(), 1);
  EXPECT_FALSE(controller.fadeAnimation()->isAnimating());
  // A window already on screen is moved at once and stays opaque; starting the fade again would
  // make it flicker. With corner 2 the origin is the point itself.
  ASSERT_TRUE(controller.showAtPoint(ZvPoint{300, 200}, 2, 3));
  EXPECT_EQ(controller.window()->frame().origin, (ZvPoint{300, 200}));
  EXPECT_EQ(controller.window()->alphaValue(), 1);
  EXPECT_FALSE(controller.fadeAnimation()->isAnimating());
}

TEST_F(MenuFixture, EscapeInASubmenuClosesEverything) {
  auto top = ShowTree();
  // Animations are instant here, so the slide is complete when the call returns and the views can
  // be checked directly.
  EXPECT_TRUE(controller.handleKeyEvent(Key(kVoKeyArrowRight), nullptr));
  VoShortCutMenuContentView *content = controller.menuContentView();
  EXPECT_EQ(content->currentMenu(), sub.get());
  EXPECT_EQ(sub->delegate(), content);
  // The content view is the delegate of the current menu only; the link moves to the submenu as it
  // opens.
  EXPECT_EQ(top->delegate(), nullptr);
  EXPECT_EQ(sub->view()->frame(), content->bounds());
  EXPECT_EQ(top->view()->superview(), nullptr);  // slid out and removed
  // Escape does not go back one level as the left arrow does; it closes the whole window from any
  // depth tried here.
  EXPECT_TRUE(controller.handleKeyEvent(Key(kVoKeyEscape), nullptr));
  EXPECT_FALSE(controller.isVisible());
  // Keys the menu does not use answer NO.
  EXPECT_FALSE(controller.handleKeyEvent(Key(kVoKeySpace), nullptr));
}

TEST_F(MenuFixture, LeftInTheTopMenuBounces) {
  auto top = ShowTree();
  // Switched only after the tree is shown, so the window's own fade is already over and only the
  // bounce runs on the fake clock.
  ZvViewAnimation::setInstant(false);
  ZvRunLoop::main().useFakeClock(true);
  VoShortCutMenuContentView *content = controller.menuContentView();
  EXPECT_TRUE(controller.handleKeyEvent(Key(kVoKeyArrowLeft), nullptr));
  EXPECT_EQ(content->currentMenu(), top.get());
  EXPECT_TRUE(content->isAnimating());
  // The bounce moves the view 20 points to the right at once and lets it run back to 0. No other
  // menu takes part, so oldMenu() stays null.
  EXPECT_EQ(top->view()->frame().x(), 20);
  EXPECT_EQ(content->oldMenu(), nullptr);
  // A second left during the bounce does not start another.
  ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(48));
  double x = top->view()->frame().x();
  EXPECT_LT(x, 20);
  controller.handleKeyEvent(Key(kVoKeyArrowLeft), nullptr);
  // The clock has not moved between the two readings, so a new bounce would show as a jump back to
  // 20.
  EXPECT_EQ(top->view()->frame().x(), x);
  ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(200));
  EXPECT_FALSE(content->isAnimating());
  EXPECT_EQ(top->view()->frame(), content->bounds());
  EXPECT_TRUE(controller.isVisible());
}

TEST_F(MenuFixture, AReversedSlideStartsWhereTheViewIs) {
  auto top = ShowTree();
  ZvViewAnimation::setInstant(false);
  ZvRunLoop::main().useFakeClock(true);
  VoShortCutMenuContentView *content = controller.menuContentView();
  ZvRect b = content->bounds();
  controller.handleKeyEvent(Key(kVoKeyArrowRight), nullptr);
  EXPECT_EQ(content->currentMenu(), sub.get());
  EXPECT_EQ(content->oldMenu(), top.get());
  // The submenu starts just outside the right edge and pushes the top menu out to the left; both
  // views are in place while the slide runs.
  EXPECT_EQ(sub->view()->frame().x(), b.maxX());  // enters from the right
  ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(64));
  ZvRect topNow = top->view()->frame(), subNow = sub->view()->frame();
  EXPECT_LT(topNow.x(), 0);
  EXPECT_GT(topNow.x(), -b.width());
  double progress = content->animation()->currentProgress();
  // Both bounds are needed: at 0 or 1 there would be no position in between for the reversed slide
  // to take over.
  ASSERT_GT(progress, 0);
  ASSERT_LT(progress, 1);

  controller.handleKeyEvent(Key(kVoKeyArrowLeft), nullptr);
  EXPECT_EQ(content->currentMenu(), top.get());
  EXPECT_EQ(content->oldMenu(), sub.get());
  EXPECT_EQ(top->view()->frame(), topNow);  // no jump
  EXPECT_EQ(sub->view()->frame(), subNow);
  // The new slide starts partly done, so that both views stay where they are. On a width of 200
  // and a progress of 0.3, the top menu stands at -60; going from -200 back to 0, that place is
  // reached at 0.7, which is 1 - 0.3.
  EXPECT_DOUBLE_EQ(content->animation()->currentProgress(), 1 - progress);
  ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(16));
  EXPECT_GT(top->view()->frame().x(), topNow.x());  // moving back right
  ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(200));
  EXPECT_FALSE(content->isAnimating());
  EXPECT_EQ(top->view()->frame(), b);
  EXPECT_EQ(sub->view()->superview(), nullptr);
  EXPECT_EQ(content->oldMenu(), nullptr);
}

TEST_F(MenuFixture, SubmenuWithNothingShownDoesNotOpen) {
  auto top = MakeTree();
  ASSERT_TRUE(controller.setupForShortCutMenu(top));
  target.disabled = {0x201, 0x202, 0x203};
  // Sets up the same tree again so that the entries are validated against the changed set; the
  // holder is then found to have nothing behind it.
  ASSERT_TRUE(controller.setupForShortCutMenu(top));
  EXPECT_FALSE(holder->isEnabled());
  // The holder is hidden; even selected by hand it opens nothing.
  top->setSelectedItem(holder);
  controller.handleKeyEvent(Key(kVoKeyArrowRight), nullptr);
  EXPECT_EQ(controller.menuContentView()->currentMenu(), top.get());
}

TEST_F(MenuFixture, ScrollWithoutPhaseStepsByTwentyPoints) {
  // A plain scroll needs at least 20 points: 19.5 does nothing, 20 goes back. With 25 across and
  // 30 down the vertical part is larger, so the menu stays. A delta of -20 asks for a deeper
  // level, which the submenu does not have.
  struct Case {
    double dx, dy;
    const char *after;  // "top" or "sub"
  } cases[] = {{5, 0, "sub"}, {-5, 0, "sub"}, {19.5, 0, "sub"}, {20, 0, "top"}, {25, 30, "sub"}, {-20, 0, "sub"}};
  for (const Case &c : cases) {
    // A fresh tree for each case, since a case that goes back would leave the next one in the top
    // menu.
    auto top = ShowTree();
    controller.handleKeyEvent(Key(kVoKeyArrowRight), nullptr);
    ASSERT_EQ(controller.menuContentView()->currentMenu(), sub.get());
    ZvEvent e;
    e.type = ZvEventType::ScrollWheel;
    e.deltaX = c.dx;
    e.deltaY = c.dy;
    controller.menuContentView()->scrollWheel(e);
    EXPECT_EQ(controller.menuContentView()->currentMenu(), std::string(c.after) == "top" ? top.get() : sub.get()) << c.dx;
  }
  // From the top menu, dx -20 opens the submenu of the selected entry.
  auto top = ShowTree();
  ZvEvent e;
  e.type = ZvEventType::ScrollWheel;
  e.deltaX = -20;
  controller.menuContentView()->scrollWheel(e);
  EXPECT_EQ(controller.menuContentView()->currentMenu(), sub.get());
}

TEST_F(MenuFixture, HorizontalGestureSlidesBetweenLevels) {
  auto top = ShowTree();
  VoShortCutMenuContentView *content = controller.menuContentView();
  ZvRect b = content->bounds();
  // One call is one event of a gesture, and the content view adds up the deltas from the beginning
  // to the end. The receiver is looked up on each call, because the current menu changes when a
  // swipe succeeds.
  auto scroll = [&](double dx, uint32_t phase) {
    ZvEvent e;
    e.type = ZvEventType::ScrollWheel;
    e.window = controller.window();
    e.deltaX = dx;
    e.phase = phase;
    // Through the menu view, as the window hands it on.
    content->currentMenu()->menuView()->scrollWheel(e);
  };
  // Swiping left by more than half the width opens the submenu.
  scroll(-10, kZvEventPhaseBegan);
  EXPECT_EQ(sub->view()->superview(), content);
  // With the width of 200 this is -10 + 200 = 190: the submenu's view follows the fingers in from
  // the right edge. Written out in full so that rounding matches the slide's own arithmetic.
  EXPECT_EQ(sub->view()->frame().x(), std::floor(b.width() * -10 / b.width() + b.width()));
  scroll(-100, kZvEventPhaseChanged);
  EXPECT_EQ(top->view()->frame().x(), std::floor(b.width() * -110 / b.width()));
  // The total is -120, past half the width of 200, so the submenu becomes current when the gesture
  // ends, not before.
  scroll(-10, kZvEventPhaseEnded);
  EXPECT_EQ(content->currentMenu(), sub.get());
  EXPECT_EQ(sub->delegate(), content);
  EXPECT_EQ(top->delegate(), nullptr);
  EXPECT_EQ(sub->view()->frame(), b);
  // The submenu has no submenu: swiping left is clamped at 0 and keeps it.
  scroll(-10, kZvEventPhaseBegan);
  scroll(-300, kZvEventPhaseChanged);
  EXPECT_EQ(sub->view()->frame().x(), 0);
  scroll(0, kZvEventPhaseEnded);
  EXPECT_EQ(content->currentMenu(), sub.get());
  // A cancelled swipe back keeps the submenu and takes the top menu's view away.
  scroll(10, kZvEventPhaseBegan);
  scroll(150, kZvEventPhaseChanged);
  EXPECT_EQ(top->view()->superview(), content);
  // The total of 160 would have been enough to go back, but a cancelled gesture drops it, and the
  // top menu's view, put in place for the swipe, is removed.
  scroll(0, kZvEventPhaseCancelled);
  EXPECT_EQ(content->currentMenu(), sub.get());
  EXPECT_EQ(top->view()->superview(), nullptr);
  EXPECT_EQ(sub->view()->frame(), b);
  // A short swipe back springs back; a long one goes back.
  scroll(10, kZvEventPhaseBegan);
  scroll(60, kZvEventPhaseChanged);
  // 10 + 60 = 70 stays below the half width of 100, so the submenu springs back. The next swipe
  // adds up to 130 and goes back to the top menu.
  scroll(0, kZvEventPhaseEnded);
  EXPECT_EQ(content->currentMenu(), sub.get());
  scroll(10, kZvEventPhaseBegan);
  scroll(120, kZvEventPhaseChanged);
  scroll(0, kZvEventPhaseEnded);
  EXPECT_EQ(content->currentMenu(), top.get());
  EXPECT_EQ(top->view()->frame(), b);
  // With the setting off, phased scrolls step like plain ones.
  ZvSwipeTracker::setSwipeTrackingFromScrollEventsEnabled(false);
  // The very first event opens the submenu, as its 25 points pass the step of 20. With tracking
  // on, it would only have begun a slide.
  scroll(-25, kZvEventPhaseBegan);
  EXPECT_EQ(content->currentMenu(), sub.get());
  // Vertical scrolls over the entries change nothing.
  ZvEvent v;
  v.type = ZvEventType::ScrollWheel;
  v.deltaY = -40;
  v.phase = kZvEventPhaseChanged;
  sub->menuView()->scrollWheel(v);
  EXPECT_EQ(sub->view()->contentView()->bounds().origin, (ZvPoint{0, 0}));
}

TEST_F(MenuFixture, ReturnPerformsTheSelectionAndClosesTheWindow) {
  ZvLogSetSink(Sink);
  // A made-up address, never dereferenced in this test. It only has to come back unchanged in the
  // performed action.
  auto *client = reinterpret_cast<TextInputClient *>(0x5678);
  auto top = ShowTree();
  // Return on the holder opens the submenu; on an entry of it performs through the top menu's target.
  EXPECT_TRUE(controller.handleKeyEvent(Key(kVoKeyReturn), client));
  ASSERT_EQ(controller.menuContentView()->currentMenu(), sub.get());
  // Opening the submenu selects its first entry, so one step down reaches Two, command 0x202.
  EXPECT_TRUE(controller.handleKeyEvent(Key(kVoKeyArrowDown), client));
  EXPECT_TRUE(controller.handleKeyEvent(Key(kVoKeyPadEnter), client));
  ASSERT_EQ(target.performed.size(), 1u);
  EXPECT_EQ(target.performed[0].item->command(), 0x202u);
  EXPECT_EQ(target.performed[0].client, client);
  EXPECT_FALSE(controller.isVisible());

  // Without a selection: a log line and a beep, the window stays.
  top = ShowTree();
  top->setSelectedItem(nullptr);
  EXPECT_TRUE(controller.handleKeyEvent(Key(kVoKeyReturn), client));
  // The first part of the test performed without a beep, so the count is 1 here and 2 after the
  // missing target below.
  EXPECT_EQ(ZvApplication::shared().beepCount(), 1);
  EXPECT_TRUE(controller.isVisible());
  // Without target: logged with the title.
  top->setTarget(nullptr);
  top->setSelectedItem(top->itemAtIndex(1));
  EXPECT_TRUE(controller.handleKeyEvent(Key(kVoKeyReturn), client));
  EXPECT_EQ(ZvApplication::shared().beepCount(), 2);
  EXPECT_EQ(target.performed.size(), 1u);
  EXPECT_NE(LogLines().back().find("Beta : target or selector is NULL"), std::string::npos) << LogLines().back();
  // Delete closes.
  EXPECT_TRUE(controller.handleKeyEvent(Key(kVoKeyDelete), client));
  EXPECT_FALSE(controller.isVisible());
}

TEST_F(MenuFixture, PointerSelectsTheEntryUnderIt) {
  auto top = ShowTree();
  VoShortCutMenuView *view = top->menuView();
  ZvWindow *w = controller.window();
  // Gives the middle of an entry's row in window coordinates, which is what events carry;
  // rectForItem() answers in the view's own.
  auto at = [&](VoShortCutMenuItem *item) {
    ZvRect r = view->rectForItem(item);
    return view->convertToWindow(ZvPoint{r.x() + r.width() / 2, r.y() + r.height() / 2});
  };
  auto event = [&](ZvEventType type, ZvPoint p, int clicks = 1) {
    ZvEvent e;
    e.type = type;
    e.window = w;
    e.locationInWindow = p;
    e.clickCount = clicks;
    return e;
  };
  ZvApplication &app = ZvApplication::shared();
  app.setEventScript([] { return false; });  // an empty queue ends the tracking
  // Press on Alpha, drag to Gamma, release: Gamma is selected.
  app.postEvent(event(ZvEventType::LeftMouseDragged, at(top->itemAtIndex(3))));
  app.postEvent(event(ZvEventType::LeftMouseUp, at(top->itemAtIndex(3))));
  w->sendEvent(event(ZvEventType::LeftMouseDown, at(top->itemAtIndex(0))));
  EXPECT_EQ(top->selectedItem(), top->itemAtIndex(3));
  // Dragging off the menu keeps the last highlighted entry.
  app.postEvent(event(ZvEventType::LeftMouseDragged, ZvPoint{-50, -50}));
  app.postEvent(event(ZvEventType::LeftMouseUp, ZvPoint{-50, -50}));
  w->sendEvent(event(ZvEventType::LeftMouseDown, at(top->itemAtIndex(1))));
  // Beta was highlighted by the press itself; moving outside leaves it selected instead of
  // clearing it as a separator does.
  EXPECT_EQ(top->selectedItem(), top->itemAtIndex(1));
  // The timer events used while tracking must be stopped when it ends.
  EXPECT_FALSE(app.periodicEventsRunning());
  // A double click performs.
  w->sendEvent(event(ZvEventType::LeftMouseDown, at(top->itemAtIndex(0)), 2));
  ASSERT_EQ(target.performed.size(), 1u);
  EXPECT_EQ(target.performed[0].item->command(), 0x101u);
  // A click comes from the pointer and not through handleKeyEvent(), so there is no client to hand
  // on.
  EXPECT_FALSE(target.performed[0].hasClient());
  app.setEventScript(nullptr);
}

TEST_F(MenuFixture, PanelFrameViewAndScroller) {
  VoShortCutMenuWindow *w = controller.window();
  // Titled, closable, miniaturizable, resizable bits off; utility and non-activating on.
  VoShortCutMenuWindow styled(ZvRect(0, 0, 100, 100), 0x0F | 0x100);
  // The low four bits, 0x0F, are cleared, 0x100 is kept and 0x90 is added, giving 0x190.
  EXPECT_EQ(styled.styleMask(), 0x100u | 0x90u);
  EXPECT_EQ(w->styleMask(), 0x90u);
  EXPECT_FALSE(w->canBecomeKeyWindow());
  EXPECT_FALSE(w->hasShadow());
  EXPECT_FALSE(w->isOpaque());
  EXPECT_EQ(w->level(), kZvFloatingWindowLevel);
  EXPECT_EQ(w->animationBehavior(), 2);

  VoShortCutMenuFrameView frame(ZvRect(0, 0, 200, 100));
  auto content = std::make_shared<ZvView>();
  frame.setContentView(content);
  EXPECT_EQ(frame.titleRect(), ZvRect());
  EXPECT_EQ(content->frame(), ZvRect(0, 0, 200, 100));
  frame.setDrawsTitle(true);
  // The strip is 32 high at the top of the frame and inset by 3 at each side: y is 100 - 32 = 68
  // and the width 200 - 6 = 194. The content keeps the 68 points below.
  EXPECT_EQ(frame.titleRect(), ZvRect(3, 68, 194, 32));
  EXPECT_EQ(content->frame(), ZvRect(0, 0, 200, 68));
  frame.setFrameSize(ZvSize{4, 20});
  // A frame too small for the strip: the width 4 - 6 is held at 0 with x in the middle, at 2,
  // while y may go negative, 20 - 32 = -12. The content's height stops at 0.
  EXPECT_EQ(frame.titleRect(), ZvRect(2, -12, 0, 32));
  EXPECT_EQ(content->frame(), ZvRect(0, 0, 4, 0));
  // The window grows by the title strip when it is shown.
  EXPECT_EQ(w->frameRectForContentRect(ZvRect(0, 0, 50, 50)), ZvRect(0, 0, 50, 50));
  w->setDrawsTitle(true);
  EXPECT_TRUE(w->drawsTitle());
  EXPECT_EQ(w->frameRectForContentRect(ZvRect(0, 0, 50, 50)), ZvRect(0, 0, 50, 82));
  w->setDrawsTitle(false);

  EXPECT_TRUE(VoShortCutMenuScroller::isCompatibleWithOverlayScrollers());
  EXPECT_FALSE(VoShortCutMenuScroller::isCompatibleWithOverlayScrollers(false));
  // The knob: the shown share of the document, placed by the scroll position (from the top).
  VoShortCutMenuScroller scroller(ZvRect(0, 0, 11, 100));
  scroller.setKnob(0.25, 1);
  // A share of 0.25 on a track of 100 gives a knob of 25, and position 1 puts it at the top.
  // Position 0 puts the knob of 50 at the other end, at y = 100 - 50.
  EXPECT_EQ(scroller.rectForKnob(), ZvRect(0, 0, 11, 25));
  scroller.setKnob(0.5, 0);
  EXPECT_EQ(scroller.rectForKnob(), ZvRect(0, 50, 11, 50));
}

TEST_F(MenuFixture, AttributesResetToTheDefaults) {
  VoShortCutMenuView view;
  EXPECT_EQ(view.frame(), ZvRect(0, 0, 120, 20));
  EXPECT_EQ(view.attributes().font->pointSize(), 18);
  EXPECT_EQ(*view.attributes().foreground, ZvColor::white(1));
  EXPECT_TRUE(view.keyEquivalentAttrs().font->isBold());
  EXPECT_EQ(view.keyEquivalentAttrs().font->pointSize(), 14);
  // Only the font is set. The fields left empty take their default values, so the white foreground
  // stays.
  VoShortCutMenuTextAttributes small;
  small.font = ZvFont::systemFont(11);
  view.setAttributes(small);
  EXPECT_EQ(view.attributes().font->pointSize(), 11);
  EXPECT_EQ(*view.attributes().foreground, ZvColor::white(1));  // defaults kept
  // The key font is 14 or the title size, whichever is smaller: with a title of 18 it is 14, with
  // 11 it is 11.
  EXPECT_EQ(view.keyEquivalentAttrs().font->pointSize(), 11);  // at most the title size
  view.setAttributes(std::nullopt);
  EXPECT_EQ(view.attributes().font->pointSize(), 18);
  // Without a menu: nothing to measure, hit or index.
  EXPECT_EQ(view.calcSize(), ZvSize());
  EXPECT_EQ(view.itemAtPoint(ZvPoint{1, 1}), nullptr);
  // Without a menu the count is the not-found value and not 0, so a caller must not use it as a
  // loop limit unchecked.
  EXPECT_EQ(view.numberOfItems(), kZvNotFound);
}

// Compares a canvas with the reviewed picture tests/VoShortCutMenu/data/<name>.png: one size,
// and at most `fraction` of the pixels differing by more than `tolerance` in a channel. The
// rendering is written to <build>/tests/<name>.png for review.
::testing::AssertionResult MatchesReference(const ZvCanvas &canvas, const std::string &name, int tolerance = 48,
                                            double fraction = 0.01) {
  // Written before any comparison, so the picture is there also when the reference is missing or
  // has another size.
  canvas.writePNG(std::string(ZV_BINARY_DIR) + "/tests/" + name + ".png");
  std::string path = std::string(ZV_SOURCE_DIR) + "/inputmethod/windows/tests/VoShortCutMenu/data/" + name + ".png";
  auto ref = ZvCanvas::readPNG(path);
  if (!ref) return ::testing::AssertionFailure() << "no reference " << path;
  int w = ref->width(), h = ref->height();
  // Must come before the pixel loop, which uses the reference's width and height to read both
  // buffers.
  if (w != canvas.width() || h != canvas.height())
    return ::testing::AssertionFailure() << "size " << canvas.width() << "x" << canvas.height() << ", reference " << w << "x" << h;
  const unsigned char *a = canvas.pixels(), *b = ref->pixels();
  long differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        if (std::abs(int(a[y * canvas.stride() + x * 4 + c]) - int(b[y * ref->stride() + x * 4 + c])) > tolerance) {
          ++differing;
          // Leaves only the loop over the channels, so a pixel counts once even when several of
          // its channels differ.
          break;
        }
  // At the default of 0.01, a picture of 200 by 100 may have 200 differing pixels; 201 fail.
  if (differing > fraction * w * h) return ::testing::AssertionFailure() << differing << " pixels differ";
  return ::testing::AssertionSuccess();
}

// The menu of the converted state with its key equivalents, and its character-type submenu open.
TEST_F(MenuFixture, ConvertedMenuPicture) {
  auto top = std::make_shared<VoShortCutMenu>();
  top->setTarget(&target);
  top->setAction("performShortCut:");
  // Returns nothing and works on the entry Add() has just made, so an entry with a key still fits
  // on one line.
  auto keyed = [](VoShortCutMenuItem *item, const std::u16string &key, uint16_t mask) {
    item->setKeyEquivalent(key);
    item->setKeyEquivalentModifierMask(mask);
  };
  VoShortCutMenuItem *sortHolder = Add(*top, u"並べ替え", 0);
  auto sort = std::make_shared<VoShortCutMenu>("kShortCut_CandSort");
  Add(*sort, u"並べ替えを取り消す", 0x1017);
  Add(*sort, u"先頭の文字で並べ替え", 0x1015);
  Add(*sort, u"末尾の文字で並べ替え", 0x1016);
  sortHolder->setSubmenu(sort);
  keyed(Add(*top, u"候補を削除", 0x5001), u"\x7F", 0x4);
  top->appendItem(VoShortCutMenuItem::separatorShortCutMenuItem());
  keyed(Add(*top, u"類義語", 0x1E01), u"r", 0x4);
  keyed(Add(*top, u"和英", 0x1E02), u"e", 0x6);
  Add(*top, u"異体字", 0x1E11);
  keyed(Add(*top, u"部首", 0x1E13), u"b", 0x8);
  VoShortCutMenuItem *typeHolder = Add(*top, u"文字種変換", 0);
  auto types = std::make_shared<VoShortCutMenu>("kShortCut_CvtCharType");
  keyed(Add(*types, u"ひらがな", 0x1E03), u"j", 0x4);
  keyed(Add(*types, u"カタカナ", 0x1E04), u"k", 0x4);
  keyed(Add(*types, u"全角英字", 0x1E05), u"l", 0x4);
  Add(*types, u"半角カタカナ", 0x1E06);
  keyed(Add(*types, u"半角英字", 0x1E07), u";", 0x4);
  keyed(Add(*types, u"文字コード", 0x1E09), u"\uF70B", 0);
  typeHolder->setSubmenu(types);
  keyed(Add(*top, u"学習しないで確定", 0x2C04), u"\r", 0xA);
  top->appendItem(VoShortCutMenuItem::separatorShortCutMenuItem());
  Add(*top, u"学習しない", 0x1F30);
  // Hides one entry in the middle of the list, so the picture also covers that the rows below
  // close up over it.
  target.disabled = {0x1E11};

  ASSERT_TRUE(controller.setupForShortCutMenu(top));
  ASSERT_TRUE(controller.showAtPoint(ZvPoint{0, 600}, 0, 3));
  // The selected holder appears in the first picture and is also what lets the right arrow open
  // its submenu.
  top->setSelectedItem(typeHolder);
  EXPECT_TRUE(MatchesReference(*controller.window()->snapshot(), "shortcutmenu_converted"));
  controller.handleKeyEvent(Key(kVoKeyArrowRight), nullptr);
  // Moves from the first entry to the second, so the second picture shows a selection that opening
  // alone would not give.
  controller.handleKeyEvent(Key(kVoKeyArrowDown), nullptr);
  ASSERT_EQ(controller.menuContentView()->currentMenu(), types.get());
  EXPECT_TRUE(MatchesReference(*controller.window()->snapshot(), "shortcutmenu_converted_submenu"));
}

}  // namespace
