// The real session opening the real shortcut-menu window through its host.
#include "SessionTestSupport.h"
#include "VoCandCell.h"
#include "VoShortCutMenuSessionHost.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace sessiontest {
namespace {

// Runs a real session against the real shortcut-menu window: text is typed and converted, command
// 0x1F23 opens the menu, and keys then go straight to the session's menu key handler. The delegate
// lends the session a host owned by the fixture, so a test can look into the same window that the
// session drives. SetUp builds its own session around this delegate once the base fixture is set
// up.
struct MenuDelegate : Delegate {
  VoSessionShortCutMenuHost *shortCutMenuHost() override { return menuHost; }
  VoSessionShortCutMenuHost *menuHost = nullptr;
};

class MenuSession : public Session {
 protected:
  void SetUp() override {
    ZvViewAnimation::setInstant(true);
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 800, 600), ZvRect(0, 0, 800, 580)}});
    // Read before the base SetUp and written back after its TearDown, so changes in between do not
    // last. Variables that are not set are skipped, since a string cannot be built from the null
    // that getenv returns for them.
    for (const char *name : {"ZORIVANE2_DATA_DIR", "ZORIVANE2_HOME"})
      if (const char *v = getenv(name)) saved.emplace_back(name, v);
    Session::SetUp();
    pref->shortCutMenuMode = 1;
    engine().script(u"かな", {{2, u"仮名"}});
    client.lineRect = IMKRect{{300, 400}, 1, 16};
    session.reset();
    menuDelegate.menuHost = &menuHost;
    session = std::make_unique<Controller>(&host, &menuDelegate, &client);
    session->activateServer(&client);
  }
  void TearDown() override {
    // The session points to menuHost and menuDelegate, which as members of the derived class are
    // destroyed before those of the base. It has to go while both still exist.
    session.reset();
    Session::TearDown();
    for (auto &[name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 0, 1440, 875)}});
  }
  bool menuKey(uint8_t key) {
    VoKeyEventRec rec{};
    rec.type = kVoKeyDown;
    rec.key = key;
    return session->handleShortCutMenuKeyEvent(rec, &client);
  }

  std::vector<std::pair<std::string, std::string>> saved;
  VoShortCutMenuSessionHost menuHost;
  MenuDelegate menuDelegate;
};

TEST_F(MenuSession, ConvertedMenuOpensAndRunsAnEntryOfASubmenu) {
  type("kana");
  ASSERT_TRUE(space());
  ASSERT_EQ(clauses(), std::vector<std::u16string>{u"仮名"});
  EXPECT_EQ(session->processCmd(0x1F23, &client), kVoCmdResultDone);
  ASSERT_TRUE(menuHost.isVisible());
  VoShortCutMenu *top = menuHost.topMenu().get();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(menuHost.controller()->menuContentView()->currentMenu(), top);
  // The session's menu: the character-type submenu holder, titled from the string table.
  VoShortCutMenuItem *holder = nullptr;
  for (const auto &item : top->availableItems())
    if (item->submenu() && item->submenu()->title() == "kShortCut_CvtCharType") holder = item.get();
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->title(), VoLocalizedString("ShortCutMenuItem", "kShortCut_CvtCharType"));
  IMKPoint size = menuHost.menuSize();
  EXPECT_EQ(menuHost.controller()->window()->frame().size, (ZvSize{size.x, size.y}));

  top->setSelectedItem(holder);
  EXPECT_TRUE(menuKey(kVoKeyArrowRight));
  VoShortCutMenu *sub = holder->submenu().get();
  ASSERT_EQ(menuHost.controller()->menuContentView()->currentMenu(), sub);
  // Steps down to the entry with command 0x1E04. Coming round to the first entry ends the loop, so
  // a menu without that command fails the assertion below and does not loop forever.
  while (sub->selectedItem() && sub->selectedItem()->command() != 0x1E04 && menuKey(kVoKeyArrowDown)) {
    if (sub->selectedItem() == sub->availableItems().front().get()) break;
  }
  ASSERT_NE(sub->selectedItem(), nullptr);
  ASSERT_EQ(sub->selectedItem()->command(), 0x1E04u);
  EXPECT_TRUE(menuKey(kVoKeyReturn));
  EXPECT_FALSE(menuHost.isVisible());
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"カナ"});
}

TEST_F(MenuSession, AKeyTheMenuDoesNotUseClosesIt) {
  type("kana");
  ASSERT_TRUE(space());
  ASSERT_EQ(session->processCmd(0x1F23, &client), kVoCmdResultDone);
  ASSERT_TRUE(menuHost.isVisible());
  // An unused key closes the menu but comes back as not handled, while Escape below closes it and
  // is handled. Neither changes the converted clause.
  EXPECT_FALSE(menuKey(kVoKeySpace));
  EXPECT_FALSE(menuHost.isVisible());
  ASSERT_EQ(session->processCmd(0x1F23, &client), kVoCmdResultDone);
  EXPECT_TRUE(menuKey(kVoKeyEscape));
  EXPECT_FALSE(menuHost.isVisible());
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"仮名"});
}

}  // namespace
}  // namespace sessiontest
