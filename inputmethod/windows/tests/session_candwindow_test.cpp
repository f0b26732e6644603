// The real session driving the real one-line window through the palette's adapters.
#include "FakeCandWindow.h"
#include "SessionTestSupport.h"
#include "VoSessionCandWindows.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace sessiontest {
namespace {

// The window tests' environment (data folder, home) outlives each session test's own.
class SavedEnv {
 public:
  explicit SavedEnv(const char *name) : m_name(name) {
    if (const char *v = getenv(name)) m_value = v;
  }
  ~SavedEnv() {
    if (m_value) setenv(m_name, m_value->c_str(), 1);
  }

 private:
  const char *m_name;
  std::optional<std::string> m_value;
};

class PaletteSession : public Session {
 protected:
  void SetUp() override {
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 800, 600), ZvRect(0, 0, 800, 580)}});
    Session::SetUp();
    pref->candType = 1;
    engine().script(u"かな", {{2, u"仮名"}});
    engine().candidates[u"かな"] = {u"仮名", u"家内", u"叶", u"カナ"};
    client.lineRect = IMKRect{{300, 400}, 1, 16};
    // The session asks the application delegate; this one forwards to the palette hook.
    session.reset();
    session = std::make_unique<Controller>(&host, &hook, &client);
    session->activateServer(&client);
    session->realSelects = true;
  }
  void TearDown() override {
    session.reset();
    Session::TearDown();
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 0, 1440, 875)}});
  }
  void spaceSpace() {
    type("kana");
    ASSERT_TRUE(space());
    ASSERT_TRUE(space());
  }
  std::u16string focusText() { return session->composition().clauses().focusClause()->_text; }
  VoHorizCandController *horiz() { return palette.horizCandController(); }

  SavedEnv dataDir{"ZORIVANE2_DATA_DIR"}, home{"ZORIVANE2_HOME"};
  VoCandPalette palette;
  VoCandPaletteDelegate hook{&palette};
};

TEST_F(PaletteSession, SpaceSpaceOpensTheOneLineWindowAtTheCaret) {
  spaceSpace();
  ZvWindow *w = horiz()->window();
  ASSERT_TRUE(w->isVisible());
  EXPECT_EQ(session->candidates().windowType(VoGetPref()), kVoCandWindowHoriz);
  // The controller shows the session's own list, selection on the second candidate.
  ASSERT_NE(horiz()->candList(), nullptr);
  EXPECT_EQ(horiz()->candList(), session->candidates().list());
  EXPECT_EQ(horiz()->candList()->count(), 4);
  EXPECT_EQ(horiz()->candView()->selectedIndex(), 2);
  EXPECT_EQ(focusText(), u"家内");
  // Horizontal text: the strip's top edge 3 points below the caret line's origin, centred on
  // the visible frame.
  ZvRect f = w->frame();
  EXPECT_DOUBLE_EQ(f.maxY(), 400 - 3);
  EXPECT_DOUBLE_EQ(f.x() + f.width() / 2, 400);
  EXPECT_EQ(horiz()->label()->text(), VoLocalizedString("Candidate", "kCandStr_HorizDouongo") + u"2/4");
}

TEST_F(PaletteSession, VerticalClientAndCaretNearTheBottom) {
  // Horizontal caret 10 points above the visible bottom: the strip goes above the line.
  client.lineRect = IMKRect{{300, 30}, 1, 16};
  spaceSpace();
  ZvRect f = horiz()->window()->frame();
  EXPECT_DOUBLE_EQ(f.y(), 30 + 16 + 7);
  ASSERT_TRUE(enter());
  EXPECT_FALSE(horiz()->window()->isVisible());

  // A vertical line: the strip stands left of the caret.
  client.lineRect = IMKRect{{500, 300}, 16, 1};
  client.orientation = 0;
  spaceSpace();
  ASSERT_TRUE(horiz()->window()->isVisible());
  EXPECT_TRUE(horiz()->isVertical());
  f = horiz()->window()->frame();
  EXPECT_DOUBLE_EQ(f.maxX(), 500 - 3);
}

TEST_F(PaletteSession, ClicksInTheWindowReachTheSession) {
  spaceSpace();
  // A click on the third cell selects it in the session; a double click closes the window.
  horiz()->candViewChangedSelectedIndex(3, true);
  EXPECT_EQ(focusText(), u"叶");
  EXPECT_EQ(session->candidates().list()->selIndex(), 3);
  horiz()->candViewDidDoubleClicked();
  EXPECT_FALSE(horiz()->window()->isVisible());
  EXPECT_EQ(horiz()->target(), nullptr);
  EXPECT_EQ(horiz()->candList(), nullptr);
  // A stale click after closing reaches nobody.
  horiz()->candViewChangedSelectedIndex(1, true);
  EXPECT_EQ(focusText(), u"叶");
}

TEST_F(PaletteSession, CancelClosesAndForgetsTheList) {
  spaceSpace();
  ASSERT_TRUE(horiz()->window()->isVisible());
  ASSERT_TRUE(press(0x35, 0x1B));  // Escape
  EXPECT_FALSE(horiz()->window()->isVisible());
  // The session's list may go; the controller holds no pointer to it.
  session.reset();
  EXPECT_EQ(horiz()->candList(), nullptr);
}

TEST_F(PaletteSession, NoControllerForTheTypeLeavesTheWindowClosed) {
  // The scrolling window is not registered in this palette.
  pref->candType = 0;
  spaceSpace();
  EXPECT_FALSE(horiz()->window()->isVisible());
  EXPECT_FALSE(session->candWindowIsVisible());
  EXPECT_EQ(focusText(), u"家内");

  // A registered one is handed out through the same hook.
  VoCandPalette other;
  VoSessionCandWindows windows(&other);
  EXPECT_EQ(windows.candControllerForCandType(kVoCandListHistory, kVoCandWindowScroll), nullptr);
  VoSessionCandWindow *a = windows.candControllerForCandType(kVoCandListHistory, kVoCandWindowHoriz);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->type(), kVoCandWindowHoriz);
  EXPECT_EQ(windows.candControllerForCandType(kVoCandListEnglish, kVoCandWindowHoriz), a);
}

TEST_F(PaletteSession, ShortCutMenuOpensBesideTheOneLineWindow) {
  pref->shortCutMenuMode = 1;
  spaceSpace();
  ZvWindow *w = horiz()->window();
  ASSERT_TRUE(w->isVisible());
  // The session sees the real window's geometry.
  VoSessionCandWindow *a = session->candWindow();
  ASSERT_NE(a, nullptr);
  const ZvRect f = w->frame();
  EXPECT_DOUBLE_EQ(a->frame().origin.x, f.x());
  EXPECT_DOUBLE_EQ(a->frame().origin.y, f.y());
  EXPECT_DOUBLE_EQ(a->frame().width, f.width());
  EXPECT_DOUBLE_EQ(a->screenVisibleFrame().height, 580);
  EXPECT_EQ(a->windowLevel(), w->level());
  const IMKRect cell = a->selectedCellFrame();
  ASSERT_FALSE(cell.isEmpty());
  EXPECT_GE(cell.origin.x, f.x());
  EXPECT_LE(cell.origin.x + cell.width, f.maxX());

  // The shortcut menu opens through the hook's host, its top-left corner under the selected
  // cell 2 points below the window.
  ASSERT_NE(hook.shortCutMenuHost(), nullptr);
  EXPECT_EQ(hook.shortCutMenuHost(), hook.shortCutMenuHost());
  ASSERT_EQ(session->openShortCutMenu(&client), kVoCmdResultDone);
  EXPECT_TRUE(session->shortCutMenuIsVisible());
  auto *host = static_cast<VoShortCutMenuSessionHost *>(hook.shortCutMenuHost());
  const ZvRect m = host->controller()->window()->frame();
  EXPECT_DOUBLE_EQ(m.x(), cell.origin.x);
  EXPECT_DOUBLE_EQ(m.maxY(), f.y() - 2);
  EXPECT_GE(host->controller()->window()->level(), w->level());
  session->closeShortCutMenu();
  EXPECT_FALSE(session->shortCutMenuIsVisible());
}

}  // namespace
}  // namespace sessiontest
