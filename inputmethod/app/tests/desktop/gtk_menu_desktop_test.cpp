// The input menu's palette and handwriting items for a GTK 3 field (zenity's entry dialog
// through GTK's IBus module) on a private ibus-daemon. The test stands in for the desktop's
// panel: it owns the panel's bus name and activates the engine's menu items as a panel's menu
// does. A character chosen in the character palette reaches the field; the dialog's OK prints
// what the field holds.
#include "ZvDesktopSession.h"

#include <gtest/gtest.h>
#include <ibus.h>

#include <chrono>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

class GtkMenuDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ZvDesktopSession::available(&why)) GTEST_SKIP() << why;
    if (access("/usr/bin/zenity", X_OK) != 0) GTEST_SKIP() << "no zenity (a GTK 3 client)";
    // Run where the shipped data is, as the other IBus desktop tests (a sanitizer build has none).
    if (access((ZvDesktopSession::dataDir() + "/main.dic").c_str(), R_OK) != 0)
      GTEST_SKIP() << "no shipped main dictionary (build the target shipped_data)";
    session = std::make_unique<ZvDesktopSession>();
    ASSERT_TRUE(session->ok()) << session->error();
    daemon = session->startIBus("zorivane2");
    ASSERT_GT(daemon, 0) << session->error();
    // The panel's name, so that property activations reach the focused field's engine.
    ibus_init();
    ASSERT_TRUE(pump([&] {
      if (bus) g_object_unref(bus);
      bus = ibus_bus_new();
      return ibus_bus_is_connected(bus);
    }));
    panel = ibus_panel_service_new(ibus_bus_get_connection(bus));
    ASSERT_EQ(ibus_bus_request_name(bus, IBUS_SERVICE_PANEL, 0), 1u);
    dialog = session->start("zenity", {"--entry", "--title=GTK field", "--text=Field"},
                            {"GTK_IM_MODULE=ibus", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"});
    ASSERT_GT(dialog, 0);
    ASSERT_TRUE(session->waitForWindow("GTK field")) << session->logOf(dialog);
    session->settle();
  }
  void TearDown() override {
    if (panel) g_object_unref(panel);
    if (bus) g_object_unref(bus);
    session.reset();
  }
  bool pump(const std::function<bool()> &done, std::chrono::milliseconds limit = kZvDesktopWait) {
    return session->waitUntil([&] {
      while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
      return done();
    }, limit);
  }
  // The menu item of a command, as the panel's menu activates it.
  void activate(int command) {
    const std::string key = "menu." + std::to_string(command);
    ibus_panel_service_property_activate(panel, key.c_str(), PROP_STATE_CHECKED);
    pump([] { return true; }, std::chrono::milliseconds(200));
  }
  std::optional<ZvDesktopControl> view(const std::string &className, const std::string &text,
                                       std::chrono::milliseconds limit = kZvDesktopWait) {
    return session->waitForControl([&](const ZvDesktopControl &c) {
      return c.kind == "view" && (className.empty() || c.className == className) && c.text == text && !c.frame.isEmpty();
    }, 0, limit);
  }
  void screen(const std::string &name) {
    session->settle();
    session->captureScreen().writePNG(session->outputDir() + "/" + name + ".png");
  }

  std::unique_ptr<ZvDesktopSession> session;
  pid_t daemon = -1, dialog = -1;
  IBusBus *bus = nullptr;
  IBusPanelService *panel = nullptr;
};

TEST_F(GtkMenuDesktop, InputMenuOpensThePalettesAndHandwriting) {
  // 文字パレット (its item's command 0x1F11): the palette server starts; 😀 double-clicked.
  std::optional<ZvDesktopControl> tab;
  for (int attempt = 0; attempt < 5 && !tab; ++attempt) {
    activate(0x1F11);
    tab = view("ZvTabView", "絵文字", std::chrono::seconds(10));
  }
  ASSERT_TRUE(tab) << "the menu item opened no character palette";
  session->click(*tab);
  auto cell = view("GWCharacterMatrixView", "😀");
  ASSERT_TRUE(cell);
  screen("menu-character-palette");
  session->doubleClick(cell->frame.centerX(), cell->frame.centerY());
  session->settle();
  // The dialog's OK prints the field: the palette's character reached it.
  session->key("Return");
  ASSERT_TRUE(session->waitForExit(dialog)) << "the dialog did not end";
  EXPECT_NE(session->logOf(dialog).find("😀"), std::string::npos) << session->logOf(dialog);

  // A new field; 郵便番号パレット (0x1F12): its search field shows.
  dialog = session->start("zenity", {"--entry", "--title=GTK field 2", "--text=Field"},
                          {"GTK_IM_MODULE=ibus", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"});
  ASSERT_TRUE(session->waitForWindow("GTK field 2"));
  session->settle();
  activate(0x1F12);
  EXPECT_TRUE(session->waitForControl("searchField")) << "the menu item opened no postal palette";
  screen("menu-postal-palette");

  // 手書き入力 (0x1F24): the handwriting palette's start message shows.
  activate(0x1F24);
  EXPECT_TRUE(view("", "OK")) << "the menu item opened no handwriting palette";
  screen("menu-handwriting");
}

}  // namespace
