// The character palette, the postal palette and handwriting for a GTK 3 field (zenity's entry
// dialog through GTK's IBus module) on a private ibus-daemon, opened from the input menu and by
// their keys of the standard key table (Ctrl-Shift-F1, F2, F3). The test stands in for the
// desktop's panel: it owns the panel's bus name and activates the engine's menu items as a
// panel's menu does. From each a character or an address reaches the field; the dialog's OK
// prints what the field holds.
#include "ZvDesktopSession.h"
#include "handwriting_steps.h"
#include "ibus_bus_steps.h"

#include <gtest/gtest.h>
#include <ibus.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

class GtkMenuDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/zenity", X_OK) != 0) GTEST_SKIP() << "no zenity (a GTK 3 client)";
    // Run where the shipped data is, as the other IBus desktop tests.
    if (access((ZvDesktopSession::dataDir() + "/main.dic").c_str(), R_OK) != 0)
      GTEST_SKIP() << "no shipped main dictionary (build the target shipped_data)";
    ZV_OPEN_DESKTOP_SESSION(session);
    daemon = session->startIBus("zorivane2");
    ASSERT_GT(daemon, 0) << session->error();
    ASSERT_TRUE(ConnectIBus(*session, &bus));
    // The panel's name, so that property activations reach the focused field's engine.
    panel = ibus_panel_service_new(ibus_bus_get_connection(bus));
    ASSERT_EQ(ibus_bus_request_name(bus, IBUS_SERVICE_PANEL, 0), 1u);
    g_signal_connect(panel, "register-properties", G_CALLBACK(+[](IBusPanelService *, IBusPropList *, gpointer self) {
      static_cast<GtkMenuDesktop *>(self)->engineHasAField = true;
    }), this);
    dialog = session->start("zenity", {"--entry", "--title=GTK field", "--text=Field"},
                            {"GTK_IM_MODULE=ibus", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"});
    ASSERT_GT(dialog, 0);
    field = session->waitForWindow("GTK field");
    ASSERT_TRUE(field) << session->logOf(dialog);
    ASSERT_TRUE(focusField());
  }
  void TearDown() override {
    if (HasFailure() && session) screen("failed");
    // The bus may still hold the service and deliver its signals in the next test's pumps:
    // nothing may reach this fixture once it is gone.
    if (panel) {
      g_signal_handlers_disconnect_by_data(panel, this);
      ibus_object_destroy(IBUS_OBJECT(panel));
      g_object_unref(panel);
    }
    CloseIBus(&bus);
    session.reset();
  }
  bool pump(const std::function<bool()> &done, std::chrono::milliseconds limit = kZvDesktopWait) {
    return PumpIBusUntil(*session, done, limit);
  }
  // The dialog's window takes the keyboard back (its entry has the focus inside it), and the
  // engine has a focused field: the panel's focus-in of a context, and the engine's menu for
  // it (the engine registers it when it takes a field's focus: a key before that reaches no
  // engine).
  bool focusField() {
    session->activate(*field);
    return session->waitUntil([&] { return session->hasFocus(*field); }) &&
           pump([&] { return focusedContext() && engineHasAField; });
  }
  bool focusedContext() {
    gchar *name = ibus_bus_current_input_context(bus);
    bool any = name && *name;
    g_free(name);
    return any;
  }
  // The menu item of a command, as the panel's menu activates it.
  void activate(int command) {
    const std::string key = "menu." + std::to_string(command);
    ibus_panel_service_property_activate(panel, key.c_str(), PROP_STATE_CHECKED);
    pump([] { return true; }, std::chrono::milliseconds(200));
  }
  std::optional<ZvDesktopControl> view(const std::string &className, const std::string &text,
                                       std::chrono::milliseconds limit = kZvDesktopWait) {
    return PaletteView(*session, className, text, limit);
  }
  std::string shown() {
    std::string out;
    for (const ZvDesktopControl &c : session->controls())
      if (c.is('v') && !c.text.empty() && c.text.size() < 40) out += "[" + c.className + " " + c.text + " " + c.state + "] ";
    return out;
  }
  void screen(const std::string &name) {
    session->settle();
    session->captureScreen().writePNG(session->outputDir() + "/" + name + ".png");
  }
  std::optional<ZvDesktopControl> handwritingButton(const std::string &text, std::chrono::milliseconds limit = kZvDesktopWait) {
    return HandwritingButton(*session, text, limit);
  }

  // Opens each through `open` (0x1F12 postal palette, 0x1F11 character palette, 0x1F24
  // handwriting) and sends from it: the address of 100-0001, 😀, 十. The field then holds
  // all three, in that order. (The postal palette comes first: a palette shown later opens
  // where the character palette would cover its search field.)
  void sendFromEach(const std::function<void(int)> &open, const std::string &prefix) {
    open(0x1F12);
    ASSERT_TRUE(session->waitForControl("searchField")) << "no postal palette: " << shown();
    ASSERT_TRUE(FocusPostalSearchField(*session)) << "the search field did not take the keyboard";
    session->type("1000001");
    ASSERT_TRUE(session->waitForControl([](const ZvDesktopControl &c) { return c.name == "searchField" && c.text == "1000001"; }));
    session->key("Return");
    ASSERT_TRUE(session->waitForControl("東京都千代田区千代田")) << shown();
    auto input = session->waitForControl("入力");
    ASSERT_TRUE(input);
    screen(prefix + "postal-palette");
    session->click(*input);

    ASSERT_TRUE(focusField());
    open(0x1F11);
    ASSERT_TRUE(view("ZvTabView", "絵文字")) << "no character palette: " << shown();
    ASSERT_TRUE(SelectPaletteTab(*session, "絵文字")) << shown();
    auto cell = view("GWCharacterMatrixView", "😀");
    ASSERT_TRUE(cell) << shown();
    screen(prefix + "character-palette");
    session->doubleClick(cell->frame.centerX(), cell->frame.centerY());

    ASSERT_TRUE(focusField());
    open(0x1F24);
    auto ok = view("", "OK");
    ASSERT_TRUE(ok) << "no handwriting palette: " << shown();
    session->click(*ok);
    ASSERT_TRUE(view("", "全消去"));
    ASSERT_TRUE(WriteTenOnHandwritingPalette(*session)) << ::testing::PrintToString(HandwritingCandidates(*session));
    screen(prefix + "handwriting");
    // 入力 where its panel is now (the panel moves while the user writes), until the palette
    // hides: the character is sent.
    bool hidden = false;
    for (int attempt = 0; attempt < 3 && !hidden; ++attempt) {
      session->settle();
      auto send = handwritingButton("入力");
      ASSERT_TRUE(send);
      session->click(*send);
      hidden = session->waitUntil([&] { return !handwritingButton("入力", std::chrono::milliseconds(0)); },
                                  std::chrono::seconds(5));
    }
    ASSERT_TRUE(hidden) << "the handwriting palette stays";

    // The field has the focus again; the dialog's OK, bottom right, prints the field.
    ASSERT_TRUE(focusField());
    screen(prefix + "field");
    auto now = session->refresh(*field);
    ASSERT_TRUE(now);
    session->click(*now, now->frame.width - 50, now->frame.height - 28);
    ASSERT_TRUE(session->waitForExit(dialog)) << "the dialog did not end";
    const std::string printed = session->logOf(dialog);
    const size_t address = printed.find("東京都千代田区千代田"), emoji = printed.find("😀"), kanji = printed.find("十");
    EXPECT_NE(emoji, std::string::npos) << printed;
    EXPECT_NE(address, std::string::npos) << printed;
    EXPECT_NE(kanji, std::string::npos) << printed;
    EXPECT_TRUE(address < emoji && emoji < kanji) << printed;
  }

  // An entry of the shown shortcut menu (the engine's window, read through the probe).
  std::optional<ZvDesktopControl> menuEntry(const std::string &title, std::chrono::milliseconds limit = kZvDesktopWait) {
    return session->waitForControl([&](const ZvDesktopControl &c) {
      return c.kind == "view" && c.className == "VoShortCutMenuView" && c.text == title && !c.frame.isEmpty();
    }, 0, limit);
  }
  // Moves the shortcut menu's selection down (real keys) to the entry.
  bool selectMenuEntry(const std::string &title) {
    for (int step = 0; step < 20; ++step) {
      auto entry = menuEntry(title);
      if (!entry) return false;
      if (entry->is('s')) return true;
      auto selected = [&] {
        for (const ZvDesktopControl &c : session->controls())
          if (c.kind == "view" && c.className == "VoShortCutMenuView" && c.is('s')) return c.text;
        return std::string();
      };
      const std::string before = selected();
      session->key("Down");
      session->waitUntil([&] { return selected() != before; }, std::chrono::seconds(5));
    }
    return false;
  }
  // Whether a palette server (Tilehost) of this session's home runs.
  bool paletteServerRuns() {
    const std::string home = "ZORIVANE2_HOME=" + session->home();
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string cmd = ZvDesktopSession::readFile(e.path().string() + "/cmdline");
      if (cmd.find("Tilehost") == std::string::npos) continue;
      std::string env = ZvDesktopSession::readFile(e.path().string() + "/environ");
      for (char &c : env)
        if (c == '\0') c = '\n';
      if (("\n" + env).find("\n" + home + "\n") != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<ZvDesktopSession> session;
  pid_t daemon = -1, dialog = -1;
  std::optional<ZvDesktopWindow> field;
  IBusBus *bus = nullptr;
  IBusPanelService *panel = nullptr;
  bool engineHasAField = false;
};

TEST_F(GtkMenuDesktop, InputMenuOpensThePalettesAndHandwriting) {
  sendFromEach([&](int command) { activate(command); }, "menu-");
}

TEST_F(GtkMenuDesktop, KeysOpenThePalettesAndHandwriting) {
  sendFromEach([&](int command) {
    const char *key = command == 0x1F11 ? "F1" : command == 0x1F12 ? "F2" : "F3";
    session->key(key, kZvDesktopControl | kZvDesktopShift);
  }, "key-");
}

// The shortcut menu (its item of the input menu) lists the installed palettes under パレット
// before the palette server has run; choosing 文字パレット starts the server and opens the
// palette.
TEST_F(GtkMenuDesktop, ShortcutMenuListsThePalettesAndStartsTheirServer) {
  ASSERT_FALSE(paletteServerRuns());
  activate(0x1F23);
  ASSERT_TRUE(menuEntry("パレット")) << "no パレット in the shortcut menu: " << shown();
  session->settle();
  screen("shortcut-menu");
  // By the keyboard, as the menu is used: down to パレット, right into it, down to 文字パレット.
  ASSERT_TRUE(selectMenuEntry("パレット")) << shown();
  session->key("Right");
  ASSERT_TRUE(menuEntry("文字パレット")) << "the パレット submenu lists no 文字パレット: " << shown();
  EXPECT_TRUE(menuEntry("郵便番号パレット", std::chrono::milliseconds(0))) << shown();
  EXPECT_FALSE(paletteServerRuns()) << "the server ran before a palette was chosen";
  ASSERT_TRUE(selectMenuEntry("文字パレット")) << shown();
  screen("shortcut-menu-palettes");
  session->key("Return");
  // The palette server starts now: a cold start on a loaded machine gets twice the usual wait.
  ASSERT_TRUE(view("ZvTabView", "絵文字", 2 * kZvDesktopWait)) << "no character palette: " << shown();
  EXPECT_TRUE(paletteServerRuns());
  screen("shortcut-menu-character-palette");
}

}  // namespace
