#include <gtest/gtest.h>

#include "GWCharacterPasteboard.h"
#include "GWFontManager.h"
#include "GWFontPanel.h"
#include "GlyphwellController.h"
#include "VoRemoteInput.h"
#include "ZvSheet.h"
#include "Tilehost.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvIpcObject.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"
#include "support/fonts.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include "../../../tests/support/canvas_reference.h"

using namespace std::chrono_literals;

// The plug-in module carries its own copy of the palette's classes; loaded into this program,
// which has them too, the program's copies win. The sanitizer's ODR check would report that
// doubling, which is the plug-in arrangement and not a fault.
extern "C" const char *__asan_default_options() { return "detect_odr_violation=0"; }

namespace {

std::mutex g_ctlLogLock;
std::vector<std::string> g_ctlLog;
void CtlSink(int, const char *, const char *line) {
  std::lock_guard<std::mutex> g(g_ctlLogLock);
  g_ctlLog.push_back(line);
}
bool Logged(const std::string &part) {
  std::lock_guard<std::mutex> g(g_ctlLogLock);
  for (const auto &l : g_ctlLog)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

std::string KeyText(const ZvPlistValue &key) {
  if (const std::string *s = key.stringValue()) return *s;
  const ZvPlistValue *s = key.get("string");
  return s && s->stringValue() ? *s->stringValue() : std::string();
}

// A search panel over one row of four characters; its view builder gives it a view of
// `height` points.
class TSearch : public GWSearchController {
 public:
  using GWSearchController::GWSearchController;
  static std::string nibFileName() { return "TSearchView"; }
  std::string classNibFileName() const override { return nibFileName(); }
  std::vector<std::string> keys;
  bool answer = false;
  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &) override { return 1; }
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &) override { return 4; }
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &, int64_t r, int64_t c) override {
    if (r != 0 || c < 0 || c >= 4) return std::nullopt;
    return GWCharacter::characterWithUTF32(0x3042 + static_cast<uint32_t>(c) * 2, NotoSans().get(), true);
  }
  bool searchForKey(const ZvPlistValue &key) override {
    keys.push_back(KeyText(key));
    return answer;
  }

 protected:
  void viewDidLoad() override {
    GWSearchController::viewDidLoad();
    if (resultMatrixView()) resultMatrixView()->reloadData();
  }
};
class TEmoji : public TSearch {
 public:
  using TSearch::TSearch;
};
class TCode : public TSearch {
 public:
  using TSearch::TSearch;
};
class TTall : public TSearch {
 public:
  using TSearch::TSearch;
  static std::string nibFileName() { return "TTallView"; }
  std::string classNibFileName() const override { return nibFileName(); }
};
// Sections of eight kana under titles, the headers floating.
class TGroups : public TSearch {
 public:
  using TSearch::TSearch;
  static std::string nibFileName() { return "TGroupsView"; }
  std::string classNibFileName() const override { return nibFileName(); }
  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &) override { return 9; }
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &) override { return 8; }
  bool respondsToIsGroupRow() const override { return true; }
  bool characterMatrixViewIsGroupRow(GWCharacterMatrixView &, int64_t r) override { return r == 0 || r == 3 || r == 6; }
  std::optional<std::u16string> characterMatrixViewGroupAtRow(GWCharacterMatrixView &, int64_t r) override {
    return r == 0 ? u"Hiragana" : r == 3 ? u"Katakana" : u"Kanji";
  }
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &v, int64_t r, int64_t c) override {
    if (r < 0 || r >= 9 || c < 0 || c >= 8 || characterMatrixViewIsGroupRow(v, r)) return std::nullopt;
    uint32_t base = r < 3 ? 0x3042 : r < 6 ? 0x30A2 : 0x4E00;
    return GWCharacter::characterWithUTF32(base + static_cast<uint32_t>((r % 3 - 1) * 8 + c) * 2, NotoSans().get(), true);
  }
};

class TNoView : public GWSearchController {
 public:
  using GWSearchController::GWSearchController;
};
class TInfo : public GWInfoController {
 public:
  using GWInfoController::GWInfoController;
  static std::string nibFileName() { return "TInfoView"; }
  std::string classNibFileName() const override { return nibFileName(); }
  int refreshes = 0;
  void updateInformation() override {
    ++refreshes;
    GWInfoController::updateInformation();
  }
};

bool BuildSearch(void *owner, double height) {
  auto *panel = dynamic_cast<GWSearchController *>(static_cast<GWPanelBase *>(owner));
  if (!panel) return false;
  auto view = std::make_shared<ZvView>(ZvRect(0, 0, 400, height));
  auto scroll = std::make_shared<ZvScrollView>(ZvRect(0, 0, 400, height));
  auto grid = std::make_shared<GWCharacterMatrixView>(ZvRect(0, 0, 400, 0));
  scroll->setDocumentView(grid);
  view->addSubview(scroll);
  panel->setView(view);
  panel->setResultMatrixView(grid);
  return true;
}

void RegisterTestPanels() {
  auto &classes = GWPanelClasses::shared();
  classes.addSearch<TSearch>("TSearch");
  classes.addSearch<TEmoji>("TEmoji");
  classes.addSearch<TCode>("TCode");
  classes.addSearch<TTall>("TTall");
  classes.addSearch<TNoView>("TNoView");
  classes.addSearch<TGroups>("TGroups");
  classes.addInfo<TInfo>("TInfo");
  auto &builders = GWViewBuilders::shared();
  builders.add("TSearchView", [](void *o) { return BuildSearch(o, 150); });
  builders.add("TTallView", [](void *o) { return BuildSearch(o, 600); });
  builders.add("TGroupsView", [](void *o) { return BuildSearch(o, 230); });
  builders.add("TInfoView", [](void *o) {
    static_cast<GWPanelBase *>(o)->setView(std::make_shared<ZvView>(ZvRect(0, 0, 200, 60)));
    return true;
  });
}

std::string Entry(const char *id, const char *label, const char *cls) {
  std::string s = "<dict><key>Identifier</key><string>" + std::string(id) + "</string>";
  if (label) s += "<key>Label</key><string>" + std::string(label) + "</string>";
  return s + "<key>ControlClass</key><string>" + cls + "</string></dict>";
}

// The input method's remote-input server, played by this process.
class FakeRemoteInput {
 public:
  bool start() {
    return server.start(kVoRemoteInputSessionServerPortName, kVoRemoteInputSessionServerProtocol,
                        [this](const std::string &sel, const ZvPlistValue::Array &args, const ZvIpcPeer &) {
                          std::lock_guard<std::mutex> g(lock);
                          if (sel == "inputText:" && !args.empty()) texts.push_back(args[0]);
                          return ZvPlistValue();
                        });
  }
  // Waits for the n-th text (30 s at most: the sending runs on other threads).
  std::optional<ZvPlistValue> text(size_t n) {
    auto end = std::chrono::steady_clock::now() + 30s;
    do {
      {
        std::lock_guard<std::mutex> g(lock);
        if (texts.size() > n) return texts[n];
      }
      std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  }
  ZvIpcObjectServer server;
  std::mutex lock;
  std::vector<ZvPlistValue> texts;
};

class Palette : public ::testing::Test {
 protected:
  std::string dir;
  std::unique_ptr<GlyphwellController> controller;

  void SetUp() override {
    RegisterTestPanels();
    ZvLogSetSink(CtlSink);
    g_ctlLog.clear();
    std::filesystem::remove(GWUserDefaults::standard().path());
    std::filesystem::remove(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain));
    dir = ::testing::TempDir() + "glyphwell-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir.data()));
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 40, 1440, 836)}});
  }
  void TearDown() override {
    controller.reset();
    ZvLogSetSink(nullptr);
    ZvApplication::shared().setEventScript(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void Write(const std::string &search, const std::string &info) {
    std::ofstream(dir + "/Panels.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><array>"
                                         << search << "</array><array>" << info << "</array></array></plist>";
  }
  void Open() {
    controller = std::make_unique<GlyphwellController>();
    ASSERT_TRUE(controller->init());
    controller->setPanelInfosPath(dir + "/Panels.plist");
    ASSERT_TRUE(controller->window());
  }
  void Standard() {
    Write(Entry("S1", "Complex", "TSearch") + Entry("Gone", "Gone", "GWNoSuchSearch") + Entry("NoView", "NoView", "TNoView") +
              Entry("Half", nullptr, "TSearch") + Entry("EmojiSearch", "Emoji", "TEmoji") + Entry("CodeSearch", "Code", "TCode") +
              Entry("Tall", "Tall", "TTall") + Entry("WrongBase", "Wrong", "TInfo"),
          Entry("I1", "Variants", "TInfo") + Entry("I2", "Detail", "TInfo"));
    Open();
  }
  std::vector<std::string> TabIds(ZvTabView *tabs) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < tabs->numberOfTabViewItems(); ++i) ids.push_back(tabs->tabViewItemAtIndex(i)->identifier);
    return ids;
  }
  TInfo *Info(const char *id) { return dynamic_cast<TInfo *>(controller->infoControllerForIdentifier(id)); }
  static GWCharacter Kanji(uint32_t cp) { return GWCharacter::characterWithUTF32(cp, NotoSans().get(), true); }
};

TEST_F(Palette, TabsSkipBadEntriesWithLogLinesAndSelectTheFirstInformationPanel) {
  Standard();
  EXPECT_TRUE(Logged("class \"GWNoSuchSearch\" is invalid for Gone"));
  EXPECT_TRUE(Logged("class \"TInfo\" is invalid for WrongBase"));
  EXPECT_TRUE(Logged("TNoView is not available"));  // a class without a view builder
  EXPECT_TRUE(Logged("no required info : Half, , TSearch"));
  EXPECT_EQ(TabIds(controller->searchTabView()), (std::vector<std::string>{"S1", "EmojiSearch", "CodeSearch", "Tall"}));
  // The layout's own page stays ahead of the panels; the first panel is selected.
  EXPECT_EQ(TabIds(controller->infoTabView()), (std::vector<std::string>{"empty", "I1", "I2"}));
  EXPECT_EQ(controller->infoTabView()->selectedTabViewItem()->identifier, "I1");
  EXPECT_EQ(controller->infoLabel()->stringValue(), "Variants");
  EXPECT_EQ(controller->searchTabView()->selectedTabViewItem()->identifier, "S1");
  auto *s1 = controller->selectedSearchController();
  ASSERT_TRUE(s1);
  EXPECT_TRUE(s1->isSelected());
  EXPECT_DOUBLE_EQ(s1->minHeight(), 150);
  EXPECT_FALSE(controller->searchControllerForIdentifier("Gone"));
  EXPECT_FALSE(controller->selectSearchControllerWithIdentifier(""));
  EXPECT_TRUE(controller->selectSearchControllerWithIdentifier("S1"));
  EXPECT_EQ(controller->searchField()->placeholderString(), "検索できません");
  EXPECT_FALSE(controller->searchField()->isEnabled());
}

TEST_F(Palette, RememberedTabsAreSelectedAgain) {
  Standard();
  controller->selectSearchControllerWithIdentifier("CodeSearch");
  controller->changeInformation("I2");
  controller.reset();
  Open();
  EXPECT_EQ(controller->searchTabView()->selectedTabViewItem()->identifier, "CodeSearch");
  EXPECT_EQ(controller->infoTabView()->selectedTabViewItem()->identifier, "I2");
}

TEST_F(Palette, PanelLoadFailuresAreLogged) {
  Standard();
  struct Case {
    const char *builder;
    GWViewBuilders::Builder b;
    const char *line;
  } cases[] = {
      {"TInfoView", nullptr, "failed to read nib file !!! : I9"},
      {"TInfoView", [](void *) { return false; }, "failed to instantiate nib resources !!! : I9"},
      {"TInfoView", [](void *) -> bool { throw std::runtime_error("broken"); }, "failed to load panel because : broken"},
  };
  for (auto &c : cases) {
    if (c.b) GWViewBuilders::shared().add(c.builder, c.b);
    else GWViewBuilders::shared().remove(c.builder);
    TInfo panel("I9");
    EXPECT_FALSE(panel.loadPanel());
    EXPECT_FALSE(panel.view());
    EXPECT_TRUE(Logged(c.line)) << c.line;
  }
  RegisterTestPanels();
  TNoView bare("N");
  EXPECT_FALSE(bare.loadPanel());
  EXPECT_TRUE(Logged("nib file name is unspecified !!! : N"));
  // Loading happens once.
  TInfo panel("I8");
  EXPECT_TRUE(panel.view());
  EXPECT_TRUE(panel.loadPanel());
  EXPECT_EQ(panel.loadCount(), 1);
  EXPECT_DOUBLE_EQ(panel.minHeight(), 60);
}

TEST_F(Palette, HiddenInformationPanelRefreshesOnceAndNotForItsOwnChange) {
  Standard();
  TInfo *i1 = Info("I1");
  EXPECT_EQ(i1->refreshes, 1);  // new: refreshed when first shown
  controller->setCurrentCharacter(Kanji(0x4E00));
  EXPECT_EQ(i1->refreshes, 2);
  TInfo *i2 = Info("I2");
  i2->loadPanel();  // loaded but hidden
  controller->setCurrentCharacter(Kanji(0x4E01));
  controller->setCurrentCharacter(Kanji(0x4E02));
  EXPECT_EQ(i2->refreshes, 0);
  controller->changeInformation("I2");
  EXPECT_EQ(i2->refreshes, 1);
  controller->changeInformation("I2");  // the same tab: toggles the area, no refresh
  EXPECT_EQ(i2->refreshes, 1);
  // A change that the panel itself caused.
  i2->setSuppressUpdateInformation(true);
  controller->setCurrentCharacter(Kanji(0x4E03));
  i2->setSuppressUpdateInformation(false);
  EXPECT_EQ(i2->refreshes, 1);
  EXPECT_TRUE(i1->needsUpdate());
}

TEST_F(Palette, UserSelectionIsSelectedCharacterPanelSelectionOnlyCurrent) {
  Standard();
  auto *s1 = controller->selectedSearchController();
  GWCharacterMatrixView *grid = s1->resultMatrixView();
  ASSERT_TRUE(grid);
  grid->selectRow(0, 1);
  s1->selectedCharacterDidChange(false);
  EXPECT_FALSE(controller->selectedCharacter());
  ASSERT_TRUE(controller->currentCharacter());
  grid->moveRight();  // by the user
  ASSERT_TRUE(controller->selectedCharacter());
  EXPECT_EQ(controller->selectedCharacter()->utf32(), 0x3042u + 4);
  EXPECT_TRUE(controller->currentCharacter()->isEqual(*controller->selectedCharacter()));
  EXPECT_EQ(controller->characterView()->character()->utf32(), 0x3042u + 4);
  // Arrow commands from the input method go to the first responder.
  controller->window()->makeFirstResponder(grid);
  controller->performCommand("moveLeft:");
  EXPECT_EQ(grid->selectedColumn(), 1);
  EXPECT_EQ(controller->selectedCharacter()->utf32(), 0x3042u + 2);
  // The favourite button asks the panel; a second time it beeps.
  auto &app = ZvApplication::shared();
  app.resetBeepCount();
  controller->addRemoveFavorite();
  controller->addRemoveFavorite();
  EXPECT_EQ(controller->favorites().size(), 1u);
  EXPECT_EQ(app.beepCount(), 1);
}

TEST_F(Palette, FavouritesAndRecents) {
  FakeRemoteInput server;
  ASSERT_TRUE(server.start());
  Standard();
  int favouriteNotes = 0, recentNotes = 0;
  auto &center = ZvNotificationCenter::defaultCenter();
  center.addObserver(this, kGWGlyphwellDidAddFavoriteNotification, nullptr, [&](const ZvNotification &) { ++favouriteNotes; });
  center.addObserver(this, kGWGlyphwellDidAddRecentNotification, nullptr, [&](const ZvNotification &) { ++recentNotes; });

  EXPECT_TRUE(controller->addFavorite(Kanji(0x6F22)));
  EXPECT_FALSE(controller->addFavorite(Kanji(0x6F22)));
  EXPECT_FALSE(controller->addFavorite(std::nullopt));
  EXPECT_EQ(favouriteNotes, 1);
  ZvPlistValue info = controller->lastUserInfo(kGWGlyphwellDidAddFavoriteNotification);
  int64_t index = -1;
  ASSERT_TRUE(info.get(kGWGlyphwellIndex) && info.get(kGWGlyphwellIndex)->integerValue(&index));
  EXPECT_EQ(index, 0);

  // One character sent twice is one entry, at the front.
  controller->setCurrentCharacter(Kanji(0x5B57));
  controller->send();
  controller->setCurrentCharacter(Kanji(0x6F22));
  controller->send();
  controller->setCurrentCharacter(Kanji(0x5B57));
  controller->send();
  auto third = server.text(2);
  ASSERT_TRUE(third);
  EXPECT_EQ(KeyText(*third), "字");
  ASSERT_EQ(controller->recents().size(), 2u);
  EXPECT_EQ(controller->recents()[0].utf32(), 0x5B57u);
  EXPECT_EQ(controller->recents()[1].utf32(), 0x6F22u);
  info = controller->lastUserInfo(kGWGlyphwellDidAddRecentNotification);
  ASSERT_TRUE(info.get(kGWGlyphwellIndex)->integerValue(&index));
  EXPECT_EQ(index, 1);  // where it was before

  // Private mode: the text arrives, nothing is recorded or posted.
  ZvPlistValue prefs = ZvPlistValue::dictionary();
  prefs.set("PrivateMode", ZvPlistValue::boolean(true));
  std::filesystem::create_directories(
      std::filesystem::path(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain)).parent_path());
  ASSERT_TRUE(ZvPlistWriteFile(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain), prefs, ZvPlistFormat::XML));
  int before = recentNotes;
  controller->setCurrentCharacter(Kanji(0x9AD8));
  controller->send();
  auto fourth = server.text(3);
  ASSERT_TRUE(fourth);
  EXPECT_EQ(KeyText(*fourth), "高");
  EXPECT_EQ(controller->recents().size(), 2u);
  EXPECT_EQ(recentNotes, before);
  std::filesystem::remove(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain));

  // Both lists survive a restart.
  controller.reset();
  Open();
  ASSERT_EQ(controller->recents().size(), 2u);
  EXPECT_EQ(controller->recents()[0].utf32(), 0x5B57u);
  ASSERT_EQ(controller->favorites().size(), 1u);
  EXPECT_EQ(controller->favorites()[0].utf32(), 0x6F22u);
  EXPECT_TRUE(controller->clearFavorites());
  EXPECT_FALSE(controller->clearFavorites());
  center.removeObserver(this);
}

TEST_F(Palette, RecentsKeepThe256Newest) {
  Standard();
  for (uint32_t i = 0; i < 257; ++i) ASSERT_TRUE(controller->addRecent(Kanji(0x4E00 + i)));
  ASSERT_EQ(controller->recents().size(), 256u);
  EXPECT_EQ(controller->recents().front().utf32(), 0x4E00u + 256);
  EXPECT_EQ(controller->recents().back().utf32(), 0x4E01u);
}

TEST_F(Palette, SendWithoutSessionBeepsAndRecordsNothing) {
  Standard();
  auto &app = ZvApplication::shared();
  app.resetBeepCount();
  controller->setCurrentCharacter(Kanji(0x5B57));
  controller->send();
  EXPECT_EQ(app.beepCount(), 1);
  EXPECT_TRUE(controller->recents().empty());
}

TEST_F(Palette, GlyphCharactersInASessionWithoutGlyphSupport) {
  Standard();
  auto &app = ZvApplication::shared();
  controller->clientSessionDidChange(ZvPlistValue::dictionary());
  EXPECT_FALSE(controller->supportsGlyph());
  struct Case {
    std::u16string base;
    const char *notice;
    bool enabled;
  } cases[] = {{u"\u845B\U000E0100", "kSTR_IVSNotice", true}, {u"\u845B", "kSTR_NotGlyphCapable", false}};
  for (const auto &c : cases) {
    controller->setCurrentCharacter(GWCharacter::characterWithGlyph(1234, c.base, NotoSans().get()));
    EXPECT_EQ(controller->statusField()->stringValue(), c.notice);
    EXPECT_FALSE(controller->statusField()->isHidden());
    EXPECT_FALSE(controller->statusIcon()->isHidden());
    EXPECT_EQ(controller->sendButton()->isEnabled(), c.enabled);
    EXPECT_EQ(controller->sendButton()->title(), "Input with font");
  }
  app.resetBeepCount();
  controller->performCommand("insertNewline:");
  EXPECT_EQ(app.beepCount(), 1);
  // A session that takes glyphs: no notice.
  ZvPlistValue props = ZvPlistValue::dictionary();
  props.set("SessionPropertySupportsGlyph", ZvPlistValue::boolean(true));
  controller->clientSessionDidChange(props);
  EXPECT_TRUE(controller->statusField()->isHidden());
  EXPECT_TRUE(controller->sendButton()->isEnabled());
  // Nothing current: "Input", disabled.
  controller->setCurrentCharacter(std::nullopt);
  EXPECT_EQ(controller->sendButton()->title(), "Input");
  EXPECT_FALSE(controller->sendButton()->isEnabled());
  EXPECT_FALSE(controller->favoriteButton()->isEnabled());
}

TEST_F(Palette, SearchKeysGoToEmojiThenCode) {
  Standard();
  auto *emoji = dynamic_cast<TEmoji *>(controller->searchControllerForIdentifier("EmojiSearch"));
  auto *code = dynamic_cast<TCode *>(controller->searchControllerForIdentifier("CodeSearch"));
  controller->searchForKey(ZvPlistValue::string(""));
  controller->searchForKey(ZvPlistValue::integer(3));
  EXPECT_TRUE(emoji->keys.empty());
  ZvPlistValue attributed = ZvPlistValue::dictionary();
  attributed.set("string", ZvPlistValue::string("U+6F22"));
  controller->searchForKey(attributed);
  EXPECT_EQ(emoji->keys, std::vector<std::string>{"U+6F22"});
  EXPECT_EQ(code->keys, std::vector<std::string>{"U+6F22"});
  EXPECT_EQ(controller->searchTabView()->selectedTabViewItem()->identifier, "CodeSearch");
  // An answer from the emoji panel stops there.
  emoji->answer = true;
  controller->searchForKey(ZvPlistValue::string("smile"));
  EXPECT_EQ(code->keys.size(), 1u);

  // Plain text of several letters dropped on the preview searches its first letter.
  ZvPasteboardItem item;
  item.types = {kZvPasteboardTypeString};
  item.data[kZvPasteboardTypeString] = {0xE6, 0xBC, 0xA2, 0xE5, 0xAD, 0x97};  // 漢字
  ZvDraggingInfo drop{ZvDraggingSession::pasteboardFor(item), nullptr, kZvDragOperationCopy};
  EXPECT_EQ(controller->characterView()->draggingEntered(drop), kZvDragOperationCopy);
  EXPECT_TRUE(controller->characterView()->isHighlighted());
  EXPECT_TRUE(controller->characterView()->performDragOperation(drop));
  EXPECT_FALSE(controller->characterView()->isHighlighted());
  EXPECT_EQ(emoji->keys.back(), "漢");
}

TEST_F(Palette, LargeViewDragsAndRefusesItsOwnDrag) {
  Standard();
  GWCharacterView *view = controller->characterView();
  controller->setCurrentCharacter(Kanji(0x6F22));
  EXPECT_EQ(view->character()->utf32(), 0x6F22u);
  ZvDragManager::shared().reset();
  ZvEvent edge;
  edge.window = controller->window();
  edge.locationInWindow = view->convertToWindow(ZvPoint{4, 4});
  EXPECT_FALSE(view->startDragging(edge));
  ZvEvent inside = edge;
  inside.locationInWindow = view->convertToWindow(ZvPoint{50, 50});
  ASSERT_TRUE(view->startDragging(inside));
  auto session = ZvDragManager::shared().lastSession();
  EXPECT_EQ(session->items[0].draggingFrame, view->bounds().insetBy(10, 10));
  ZvDraggingInfo own = session->draggingInfo();
  EXPECT_EQ(view->draggingEntered(own), kZvDragOperationNone);
  EXPECT_FALSE(view->isHighlighted());
  EXPECT_FALSE(view->performDragOperation(own));
  // Dropped elsewhere, the grid character arrives as RTF at 12 points and as its whole text.
  auto rtf = session->pasteboard->stringForType(kZvPasteboardTypeRTF);
  ASSERT_TRUE(rtf);
  EXPECT_NE(rtf->find("\\fs24"), std::string::npos);
  ZvDraggingInfo other{session->pasteboard, nullptr, kZvDragOperationCopy};
  auto *emoji = dynamic_cast<TEmoji *>(controller->searchControllerForIdentifier("EmojiSearch"));
  EXPECT_TRUE(view->performDragOperation(other));
  EXPECT_EQ(emoji->keys.back(), "漢");
  // A source that allows neither copy nor generic operations.
  EXPECT_EQ(view->draggingEntered(ZvDraggingInfo{session->pasteboard, nullptr, kZvDragOperationMove}), kZvDragOperationNone);
  ZvDragManager::shared().reset();
}

TEST_F(Palette, ClickOnThePreviewSendsEvenWithoutCharacter) {
  Standard();
  GWCharacterView *view = controller->characterView();
  ASSERT_FALSE(view->character());
  int clicks = 0;
  view->setAction([&] { ++clicks; });
  ZvEvent up;
  up.type = ZvEventType::LeftMouseUp;
  up.window = controller->window();
  ZvApplication::shared().postEvent(up);
  ZvEvent down = up;
  down.type = ZvEventType::LeftMouseDown;
  view->mouseDown(down);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(view->isHighlighted());
  // An action that raises is swallowed.
  view->setAction([] { throw std::runtime_error("no"); });
  ZvApplication::shared().postEvent(up);
  EXPECT_NO_THROW(view->mouseDown(down));
}

TEST_F(Palette, FontPanelIsASheetEndedWhenThePaletteCloses) {
  Standard();
  controller->showFontPanel();
  EXPECT_EQ(ZvSheets::shared().attachedSheet(controller->window()), controller->fontPanel());
  EXPECT_FALSE(controller->fontPanel()->canBecomeKeyWindow());
  controller->close();
  EXPECT_FALSE(ZvSheets::shared().attachedSheet(controller->window()));
  EXPECT_EQ(ZvSheets::shared().lastReturnCode(), 0);
}

TEST_F(Palette, HiddenSearchPanelTakesTheNewDefaultFontWhenSelected) {
  Standard();
  auto *code = controller->searchControllerForIdentifier("CodeSearch");
  code->loadPanel();
  GWFontManager &fm = GWFontManager::sharedFontManager();
  std::string before = fm.defaultFontName();
  fm.setDefaultFontName("NotoSerifCJKjp-Regular");
  EXPECT_NE(GWFontManager::postScriptName(code->resultMatrixView()->characterCell()->font().get()), "NotoSerifCJKjp-Regular");
  controller->selectSearchControllerWithIdentifier("CodeSearch");
  EXPECT_EQ(GWFontManager::postScriptName(code->resultMatrixView()->characterCell()->font().get()), "NotoSerifCJKjp-Regular");
  // The shown panel follows at once.
  fm.setDefaultFontName("NotoSansCJKjp-Regular");
  EXPECT_EQ(GWFontManager::postScriptName(code->resultMatrixView()->characterCell()->font().get()), "NotoSansCJKjp-Regular");
  fm.setDefaultFontName(before);
}

// ---- layout

class Layout : public Palette {
 protected:
  ZvView *upper() { return controller->searchSubview(); }
  ZvView *lower() { return controller->infoSubview(); }
  double A() { return controller->appropriateHeightForInfoController(controller->selectedInfoController()); }
  void Resize(double dh) {
    ZvRect f = controller->window()->frame();
    controller->setWindowFrame(ZvRect(f.x(), f.y() - dh, f.width(), f.height() + dh));
  }
};

TEST_F(Layout, TallerFeedsTheInformationAreaFirstShorterTakesFromItFirst) {
  Standard();
  double t = controller->splitView()->dividerThickness();
  double H = controller->splitView()->frame().height();
  EXPECT_DOUBLE_EQ(A(), 140);  // the preview and the font name
  controller->splitView()->setPosition(H - t - 100);
  ASSERT_DOUBLE_EQ(lower()->frame().height(), 100);
  double upperBefore = upper()->frame().height();
  Resize(100);
  EXPECT_DOUBLE_EQ(lower()->frame().height(), 140);
  EXPECT_DOUBLE_EQ(upper()->frame().height(), upperBefore + 60);
  // Shorter: down to the appropriate height, then from the search area.
  controller->splitView()->setPosition(controller->splitView()->frame().height() - t - 200);
  upperBefore = upper()->frame().height();
  Resize(-100);
  EXPECT_DOUBLE_EQ(lower()->frame().height(), 140);
  EXPECT_DOUBLE_EQ(upper()->frame().height(), upperBefore - 40);
  // Past the search area's minimum the information area gives way.
  double M = controller->minHeightForSearchController(controller->selectedSearchController());
  EXPECT_DOUBLE_EQ(M, ZvTabView::kStripHeight + 150);
  ZvSize old = controller->splitView()->frame().size;
  controller->splitView()->setFrame(ZvRect(0, 30, old.width, M + t + 20));
  EXPECT_DOUBLE_EQ(upper()->frame().height(), M);
  EXPECT_DOUBLE_EQ(lower()->frame().height(), 20);
  controller->splitView()->setFrame(ZvRect(0, 30, old.width, M - 30));
  EXPECT_DOUBLE_EQ(lower()->frame().height(), 0);
  EXPECT_DOUBLE_EQ(upper()->frame().height(), M - 30 - t);
  // The window is never smaller than its panels need, nor narrower than 350.
  controller->setWindowFrame(ZvRect(100, 100, 100, 100));
  EXPECT_GE(controller->window()->frame().width(), 350);
  EXPECT_DOUBLE_EQ(controller->window()->frame().height(), controller->windowMinSize().height);
}

TEST_F(Layout, DividerConstraintsCollapseAndPersistence) {
  Standard();
  ZvSplitView *split = controller->splitView();
  double M = controller->minHeightForSearchController(controller->selectedSearchController());
  split->dragDividerTo(10);
  EXPECT_DOUBLE_EQ(split->dividerPosition(), M);
  split->dragDividerTo(split->maxPossiblePositionOfDivider() - 5);
  EXPECT_DOUBLE_EQ(lower()->frame().height(), 60);  // the information panel's minimum
  EXPECT_TRUE(controller->shouldCollapseInfoForDoubleClick(0));
  split->setPosition(split->maxPossiblePositionOfDivider() - 150);
  // Toggling from the information controls: collapse, then reopen at the former height.
  controller->changeInformation("I1");
  EXPECT_TRUE(split->isSubviewCollapsed(lower()));
  EXPECT_FALSE(controller->shouldCollapseInfoForDoubleClick(0));
  controller->changeInformation("I1");
  EXPECT_FALSE(split->isSubviewCollapsed(lower()));
  EXPECT_DOUBLE_EQ(lower()->frame().height(), 150);
  controller.reset();
  Open();
  EXPECT_DOUBLE_EQ(controller->infoSubview()->frame().height(), 150);
  controller->changeInformation("I1");
  controller.reset();
  Open();
  EXPECT_TRUE(controller->splitView()->isSubviewCollapsed(controller->infoSubview()));
}

TEST_F(Layout, LargerSearchPanelNearTheScreenBottomGrowsOnlyWithinTheVisibleFrame) {
  Standard();
  controller->window()->setFrame(ZvRect(100, 60, 440, 560), false);
  controller->selectSearchControllerWithIdentifier("Tall");
  ZvRect f = controller->window()->frame();
  ZvRect visible(0, 40, 1440, 836);
  EXPECT_GT(f.height(), 560);
  EXPECT_LE(f.height(), visible.height());
  EXPECT_GE(f.minY(), visible.minY());
  EXPECT_LE(f.maxY(), visible.maxY());
  EXPECT_DOUBLE_EQ(f.x(), 100);
  EXPECT_DOUBLE_EQ(controller->windowMinSize().width, 350);
}

::testing::AssertionResult MatchesPaletteReference(const ZvCanvas &canvas, const std::string &name) {
  return ZvCanvasMatchesReference(canvas, "palettes/character/tests/data", name);
}

// The plug-in bundle in the palette server, with a Panels.plist of its own.
TEST_F(Palette, GlyphwellInTilehost) {
  Write(Entry("S1", "Complex", "TSearch") + Entry("Gone", "Gone", "GWNoSuchSearch") + Entry("CodeSearch", "Code", "TCode"),
        Entry("I1", "Variants", "TInfo") + Entry("I2", "Detail", "TInfo"));
  std::string bundle = dir + "/Glyphwell.palette";
  std::filesystem::create_directories(bundle + "/Resources");
  std::filesystem::copy_file(std::string(ZV_SOURCE_DIR) + "/resources/palettes/character/Info.plist", bundle + "/Info.plist");
  std::filesystem::copy_file(dir + "/Panels.plist", bundle + "/Resources/Panels.plist");
  std::filesystem::create_symlink(ZV_GLYPHWELL_MODULE, bundle + "/Glyphwell.so");
  auto load = [&](Tilehost &host) -> GlyphwellController * {
    if (!host.loadPlugInPalette(ZvBundle::bundleWithPath(bundle), 1)) return nullptr;
    return dynamic_cast<GlyphwellController *>(host.controllerForNumber(1));
  };
  {
    Tilehost host;
    GlyphwellController *c = load(host);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->identifier(), "jp.pellavorni.Zorivane2.Glyphwell");
    ASSERT_TRUE(c->window());
    EXPECT_TRUE(Logged("class \"GWNoSuchSearch\" is invalid for Gone"));
    EXPECT_EQ(TabIds(c->searchTabView()), (std::vector<std::string>{"S1", "CodeSearch"}));
    EXPECT_EQ(c->infoTabView()->selectedTabViewItem()->identifier, "I1");
    EXPECT_TRUE(c->addFavorite(Kanji(0x6F22)));
    EXPECT_TRUE(c->addRecent(Kanji(0x5B57)));
    host.terminatePlugIns();
  }
  Tilehost again;
  GlyphwellController *c = load(again);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->favorites().size(), 1u);
  EXPECT_EQ(c->favorites()[0].utf32(), 0x6F22u);
  ASSERT_EQ(c->recents().size(), 1u);
  EXPECT_EQ(c->recents()[0].utf32(), 0x5B57u);
  again.terminatePlugIns();
}

TEST_F(Palette, WindowPicture) {
  Write(Entry("G", "Kana", "TGroups") + Entry("S1", "Complex", "TSearch"), Entry("I1", "Variants", "TInfo") + Entry("I2", "Detail", "TInfo"));
  Open();
  auto *panel = controller->selectedSearchController();
  ASSERT_EQ(panel->identifier(), "G");
  GWCharacterMatrixView *grid = panel->resultMatrixView();
  grid->setFloatsGroupRows(true);
  grid->reloadData();
  // The second section's header floats over its first row.
  ZvClipView *clip = grid->enclosingClipView();
  clip->scrollToPoint(ZvPoint{0, grid->groups()[1]->position() + 6});
  ASSERT_EQ(grid->floatingGroupRow(), 3);
  grid->selectRow(4, 2);
  panel->selectedCharacterDidChange(true);
  ASSERT_TRUE(controller->currentCharacter());
  auto canvas = controller->window()->snapshot();
  EXPECT_TRUE(MatchesPaletteReference(*canvas, "palette_window"));
}

}  // namespace
