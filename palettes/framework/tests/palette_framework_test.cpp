/*
 * Checks the palette controller and its window against small bundles written to a temporary
 * directory. Make writes a bundle, ties TestPalette to it and runs init; the first call of
 * window() then reaches windowFromNib, which builds the window and its two views in code. The
 * window list and TestPalette::plainWindow are shared between tests, so SetUp puts both back
 * first. Tests that track a window of their own forget it again before it goes out of scope.
 */
#include "VoInputPalette.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace {

// nameKeys is pasted unescaped into the plist's dictionary, so it must be whole key and string
// elements; "" gives a bundle with no name at all. The result is "" when the directory cannot be
// made.
std::string MakeBundle(const std::string &nameKeys) {
  std::string dir = ::testing::TempDir() + "paletteXXXXXX";
  // mkdtemp overwrites the six X's in the string's own buffer; the length stays the same, so dir
  // then holds the real path.
  if (!mkdtemp(dir.data())) return {};
  std::ofstream(dir + "/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>t.palette</string>"
         "<key>NSMainNibFile</key><string>Palette</string>"
      << nameKeys << "</dict></plist>";
  mkdir((dir + "/Resources").c_str(), 0700);
  // The directory must exist by now, because ofstream creates files but no directories.
  std::ofstream(dir + "/Resources/InfoPlist.strings") << "\"Plain\" = \"平文パレット\";";
  return dir;
}

struct Button : VoPaletteView {
  using VoPaletteView::VoPaletteView;
  // Counts mouse-downs that the window really handed to this view.
  int clicks = 0;
  void mouseDown(const ZvEvent &) override { ++clicks; }
};
struct SearchField : VoPaletteView {
  using VoPaletteView::VoPaletteView;
  bool needsPanelToBecomeKey() const override { return true; }
};

// A palette whose nib holds a palette window with a button and a search field, or a plain
// panel when plainWindow is set.
struct TestPalette : VoInputPaletteController {
  // Read when the window is built, so a test sets it before the first window() call of the palette
  // concerned.
  static inline bool plainWindow = false;
  std::shared_ptr<Button> button;
  std::shared_ptr<SearchField> field;
  std::string nibAsked;
  // The views are also kept in members so that tests can reach them. The button covers x 10 to 60
  // and the field x 100 to 180, both y 10 to 30; a click at (20, 15) therefore hits the button and
  // one at (120, 15) the field.
  std::unique_ptr<ZvWindow> windowFromNib(const std::string &nib) override {
    nibAsked = nib;
    std::unique_ptr<ZvWindow> w;
    if (plainWindow) w = std::make_unique<ZvPanel>(ZvRect(0, 0, 200, 100), kZvWindowStyleTitled);
    else w = std::make_unique<VoInputPaletteWindow>(ZvRect(0, 0, 200, 100), kZvWindowStyleTitled);
    w->setContentView(std::make_shared<ZvView>(ZvRect(0, 0, 200, 100)));
    button = std::make_shared<Button>(ZvRect(10, 10, 50, 20));
    field = std::make_shared<SearchField>(ZvRect(100, 10, 80, 20));
    w->contentView()->addSubview(button);
    w->contentView()->addSubview(field);
    return w;
  }
};

class PaletteFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    VoWindowList::shared().reset();
    TestPalette::plainWindow = false;
  }
  std::unique_ptr<TestPalette> Make(const std::string &nameKeys) {
    auto b = ZvBundle::bundleWithPath(MakeBundle(nameKeys));
    bundles.push_back(b);
    ZvBundleClassRegistry r;
    r.add<TestPalette>("TestPalette");
    // init takes no argument that names a bundle, so the class has to be registered before it
    // runs. A later Make ties the same class to its newer bundle.
    b->registerClasses(r);
    auto p = std::make_unique<TestPalette>();
    EXPECT_TRUE(p->init());
    return p;
  }
  std::vector<std::shared_ptr<ZvBundle>> bundles;
};

TEST_F(PaletteFramework, NameComesFromFirstKeyPresentAndIsLocalised) {
  auto p = Make("<key>CFBundleName</key><string>Plain</string>");
  EXPECT_EQ(p->identifier(), "t.palette");
  EXPECT_EQ(p->rawName(), "Plain");
  EXPECT_EQ(p->name(), "平文パレット");
  EXPECT_NE(p->description().find("identifier = t.palette, name = Plain"), std::string::npos);
  // The display name wins although it stands second in the plist, so the order of the keys in the
  // file does not matter. "Shown" has no entry in the strings file and comes back as it is.
  auto q = Make("<key>CFBundleName</key><string>Plain</string><key>PaletteDisplayName</key><string>Shown</string>");
  EXPECT_EQ(q->name(), "Shown");
  auto none = Make("");
  EXPECT_EQ(none->name(), "");
}

TEST_F(PaletteFramework, WindowLoadsFromNibWithPaletteSettings) {
  auto p = Make("<key>CFBundleName</key><string>Plain</string>");
  ZvWindow *w = p->window();
  ASSERT_TRUE(w);
  EXPECT_EQ(p->nibAsked, "Palette");
  // Masking and comparing with 0x90 demands both bits; a mask with only 0x80 set would fail.
  EXPECT_EQ(w->styleMask() & 0x90, 0x90u);
  EXPECT_EQ(w->level(), 19);
  EXPECT_EQ(VoWindowList::shared().title(w), "平文パレット");
  EXPECT_FALSE(p->isDisplay());

  // A plug-in window that is not a palette window still gets level 19 and stays on close.
  TestPalette::plainWindow = true;
  auto q = Make("<key>CFBundleName</key><string>Plain</string>");
  ZvWindow *pw = q->window();
  EXPECT_EQ(pw->level(), 19);
  q->display();
  q->close();
  EXPECT_EQ(q->window(), pw);
  EXPECT_FALSE(q->isDisplay());
}

TEST_F(PaletteFramework, SetBehaviorTogglesTheAllSpacesBitOnlyOnChange) {
  auto p = Make("");
  ZvWindow *w = p->window();
  VoWindowList &list = VoWindowList::shared();
  // 0x100 is a bit that setBehavior must leave alone, which shows that it changes bit 0 and does
  // not overwrite the whole value.
  list.setCollectionBehavior(w, 0x100);
  p->setBehavior(0);  // unchanged: nothing, not even the bit
  EXPECT_EQ(list.collectionBehavior(w), 0x100u);
  p->display();
  p->setBehavior(1);
  EXPECT_EQ(list.collectionBehavior(w), 0x101u);
  EXPECT_TRUE(w->isVisible());
  // 2 is not stored as bits: it clears bit 0, so 0x101 goes back to 0x100.
  p->setBehavior(2);
  EXPECT_EQ(list.collectionBehavior(w), 0x100u);
}

TEST_F(PaletteFramework, DisplayRestoresSavedFrameOnlyWhenHidden) {
  auto p = Make("");
  ZvWindow *w = p->window();
  VoWindowList::shared().saveFrame("t.palette", ZvRect(300, 200, 200, 100));
  p->display();
  EXPECT_EQ(w->frame().origin.x, 300);
  ZvWindow other(ZvRect(0, 0, 10, 10), kZvWindowStyleTitled);
  VoWindowList::shared().track(&other);
  other.orderFront();
  // If display() read the saved frame again while the window is visible, x would become 5 instead
  // of staying 300.
  VoWindowList::shared().saveFrame("t.palette", ZvRect(5, 5, 200, 100));
  p->display();  // visible: only ordered front
  EXPECT_EQ(w->frame().origin.x, 300);
  EXPECT_EQ(VoWindowList::shared().orderedWindows().front(), w);
  VoWindowList::shared().forget(&other);
}

TEST_F(PaletteFramework, ClicksKeepTheClientKeyUnlessTheViewTakesTyping) {
  auto p = Make("");
  // The cast holds because SetUp cleared plainWindow, so windowFromNib made a palette window.
  auto *w = static_cast<VoInputPaletteWindow *>(p->window());
  ZvWindow client(ZvRect(0, 0, 400, 300), kZvWindowStyleTitled);
  VoWindowList &list = VoWindowList::shared();
  list.track(&client);
  client.orderFront();
  // The client has to be key before the palette is shown, since it is the window expected to keep
  // or regain that status.
  list.makeKeyWindow(&client);
  p->display();

  int mouseUps = 0;
  ZvNotificationCenter::defaultCenter().addObserver(this, kVoInputPaletteEventLeftMouseUpNotification, w,
                                                    [&](const ZvNotification &) { ++mouseUps; });
  // Hands both events straight to the window, without the application's queue, at the same point.
  auto click = [&](ZvPoint at) {
    ZvEvent down;
    down.type = ZvEventType::LeftMouseDown;
    down.window = w;
    down.locationInWindow = at;
    w->sendEvent(down);
    ZvEvent up = down;
    up.type = ZvEventType::LeftMouseUp;
    w->sendEvent(up);
  };
  click(ZvPoint{20, 15});  // the button
  EXPECT_EQ(p->button->clicks, 1);
  EXPECT_EQ(list.keyWindow(), &client);
  EXPECT_EQ(mouseUps, 1);

  click(ZvPoint{120, 15});  // the search field
  EXPECT_EQ(list.keyWindow(), w);
  EXPECT_TRUE(w->hasInputFocus());
  EXPECT_EQ(mouseUps, 2);

  click(ZvPoint{20, 15});  // back to a button: key status goes back to the client
  EXPECT_EQ(list.keyWindow(), &client);
  EXPECT_EQ(mouseUps, 3);

  // A mouse-up never makes the panel key.
  ZvEvent up;
  up.type = ZvEventType::LeftMouseUp;
  // makeKeyWindow takes no event, so the mouse-up is made the application's current event
  // beforehand.
  ZvApplication::shared().setCurrentEvent(up);
  w->makeKeyWindow();
  EXPECT_EQ(list.keyWindow(), &client);
  // The observer's block refers to the local mouseUps, so it must be gone before the test returns.
  ZvNotificationCenter::defaultCenter().removeObserver(this);
  list.forget(&client);
}

TEST_F(PaletteFramework, ActivatePassesSessionPropertiesToClientSessionDidChange) {
  // No bundle, init or window is needed here: activate alone has to reach the override.
  struct Spy : TestPalette {
    ZvPlistValue seen;
    void clientSessionDidChange(const ZvPlistValue &v) override { seen = v; }
  } spy;
  ZvPlistValue props = ZvPlistValue::dictionary();
  props.set("SessionPropertySupportsUnicode", ZvPlistValue::boolean(true));
  spy.activate(props);
  EXPECT_EQ(spy.seen, props);
}

}  // namespace
