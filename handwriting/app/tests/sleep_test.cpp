// The program closes its palette when logind says the machine goes to sleep: a stand-in
// logind on a private bus that the program takes for the system bus.
#include "AppDelegate.h"
#include "support/hwapp_support.h"

#include <gio/gio.h>

#include <atomic>
#include <future>
#include <thread>

namespace hwapp_sleep_test {

using namespace std::chrono_literals;

class FakeLogind {
 public:
  FakeLogind() {
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    address = g_test_dbus_get_bus_address(bus);
    std::promise<void> ready;
    thread = std::thread([this, &ready] {
      context = g_main_context_new();
      g_main_context_push_thread_default(context);
      service = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      if (service) {
        GVariant *r = g_dbus_connection_call_sync(service, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.login1", 4u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (r) g_variant_unref(r);
      }
      ready.set_value();
      while (!stop) g_main_context_iteration(context, TRUE);
      if (service) g_object_unref(service);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    ready.get_future().wait();
  }
  ~FakeLogind() {
    stop = true;
    g_main_context_wakeup(context);
    thread.join();
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }
  void prepareForSleep(bool sleeping) {
    g_dbus_connection_emit_signal(service, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", g_variant_new("(b)", sleeping), nullptr);
    g_dbus_connection_flush_sync(service, nullptr, nullptr);
  }

  GTestDBus *bus = nullptr;
  std::string address;
  GDBusConnection *service = nullptr;
  GMainContext *context = nullptr;
  std::thread thread;
  std::atomic<bool> stop{false};
};

std::optional<ZvPlistValue> waitForVisible(ZvIpcObjectClient &client, bool visible) {
  std::optional<ZvPlistValue> answer;
  for (int i = 0; i < 500; ++i) {
    answer = client.call("isVisible", {});
    if (answer == ZvPlistValue::boolean(visible)) break;
    std::this_thread::sleep_for(10ms);
  }
  return answer;
}

TEST(ProgramSleep, ThePaletteClosesWhenTheMachineGoesToSleep) {
  FakeLogind logind;
  ASSERT_TRUE(logind.service);
  const char *old = getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string saved = old ? old : "";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", logind.address.c_str(), 1);
  hwapp::Process app({ZV_HWAPP});
  if (old) setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ASSERT_GT(app.pid(), 0);

  ZvIpcObjectClient client;
  bool connected = false;
  for (int i = 0; i < 500 && !connected; ++i) {
    connected = client.connect(kVoHandWritingPalettePortName, kVoHandWritingPaletteProtocol, 500);
    if (!connected) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(connected);
  EXPECT_TRUE(client.send("showForPoint:", {ZvPlistValue::array({ZvPlistValue::real(0), ZvPlistValue::real(0)})}));
  ASSERT_EQ(waitForVisible(client, true), ZvPlistValue::boolean(true));

  // Waking changes nothing; going to sleep closes the palette.
  logind.prepareForSleep(false);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client.call("isVisible", {}), ZvPlistValue::boolean(true));
  logind.prepareForSleep(true);
  EXPECT_EQ(waitForVisible(client, false), ZvPlistValue::boolean(false));
}

}  // namespace hwapp_sleep_test
