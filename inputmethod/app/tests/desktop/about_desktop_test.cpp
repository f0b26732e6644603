// The about window through the real input-method program: an IBus client on a private
// ibus-daemon chooses the engine and activates its menu's About item; the window shows the
// product's name, version and copyright, and a click closes it.
#include "ZvDesktopSession.h"

#include <gtest/gtest.h>
#include <ibus.h>

#include <chrono>
#include <functional>

namespace {

bool RunUntil(ZvDesktopSession &session, const std::function<bool()> &done) {
  return session.waitUntil([&] {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    return done();
  });
}

TEST(AboutDesktop, MenuItemShowsTheProductsNameAndAClickCloses) {
  ZvDesktopSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  pid_t daemon = session.startIBus();
  ASSERT_GT(daemon, 0);
  ibus_init();
  IBusBus *bus = nullptr;
  ASSERT_TRUE(session.waitUntil([&] {
    if (bus) g_object_unref(bus);
    bus = ibus_bus_new();
    return ibus_bus_is_connected(bus);
  })) << session.logOf(daemon);
  IBusInputContext *context = ibus_bus_create_input_context(bus, "zv-about");
  ASSERT_NE(context, nullptr);
  ibus_input_context_set_capabilities(context, IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_FOCUS | IBUS_CAP_PROPERTY);
  ibus_input_context_focus_in(context);
  ibus_input_context_set_engine(context, "zorivane2");
  ASSERT_TRUE(RunUntil(session, [&] {
    IBusEngineDesc *desc = ibus_input_context_get_engine(context);
    return desc && g_strcmp0(ibus_engine_desc_get_name(desc), "zorivane2") == 0;
  }));

  // The menu's About item (its command 0x1F0A); the engine may still be starting.
  std::optional<ZvDesktopControl> name;
  for (int attempt = 0; attempt < 10 && !name; ++attempt) {
    ibus_input_context_property_activate(context, "menu.7946", PROP_STATE_CHECKED);
    RunUntil(session, [] { return true; });
    name = session.waitForControl([](const ZvDesktopControl &c) { return c.name == "name" && c.text == "Zorivane2"; }, 0,
                                  std::chrono::seconds(6));
  }
  ASSERT_TRUE(name) << "no about window with the product's name";
  auto version = session.waitForControl("2.0 (1)");
  auto copyright = session.waitForControl("© Zorivane2 developers");
  ASSERT_TRUE(version && copyright);
  auto window = session.waitForWindow([&](const ZvDesktopWindow &w) { return w.id == name->window; });
  ASSERT_TRUE(window);
  EXPECT_EQ(window->frame.width, 320);
  EXPECT_EQ(window->frame.height, 200);

  session.settle();
  ZvDesktopImage shot = session.screenshot(*window, "about");
  EXPECT_GT(shot.distinctColors(), 16u);
  uint32_t background = shot.pixel(shot.width() - 20, 20);
  for (const ZvDesktopControl *c : {&*name, &*version, &*copyright}) {
    ZvDesktopRect r{c->frame.x - window->frame.x, c->frame.y - window->frame.y, c->frame.width, c->frame.height};
    EXPECT_GT(shot.inkFraction(r, background), 0.05) << c->text;
  }

  // A click anywhere closes it.
  session.click(*window, 40, 160);
  EXPECT_TRUE(session.waitForWindowGone(window->id));

  g_object_unref(context);
  g_object_unref(bus);
}

}  // namespace
