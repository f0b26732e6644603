#include "ZvLogindMonitor.h"
#include "ZvRunLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <string>
#include <vector>

namespace logind_test {

constexpr const char *kSessionPath = "/org/freedesktop/login1/session/_7";

bool iterateUntil(const std::function<bool()> &done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  return done();
}

// A stand-in logind on a private bus: the manager answers GetSessionByPID and the test
// emits its signals.
class LogindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    const char *address = g_test_dbus_get_bus_address(bus);
    client = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // The service answers on a thread of its own, so that the monitor's blocking call gets
    // its reply.
    std::promise<void> ready;
    serviceThread = std::thread([this, address = std::string(address), &ready] {
      serviceContext = g_main_context_new();
      g_main_context_push_thread_default(serviceContext);
      service = g_dbus_connection_new_for_address_sync(
          address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      if (service) registerService();
      ready.set_value();
      while (!stopService) g_main_context_iteration(serviceContext, TRUE);
      if (service) {
        g_dbus_connection_unregister_object(service, registration);
        g_object_unref(service);
      }
      g_main_context_pop_thread_default(serviceContext);
      g_main_context_unref(serviceContext);
    });
    ready.get_future().wait();
    ASSERT_TRUE(service && client);
  }
  void registerService() {
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.login1.Manager'>"
        "<method name='GetSessionByPID'><arg type='u' direction='in'/><arg type='o' direction='out'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *,
           GDBusMethodInvocation *invocation, gpointer) {
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
        },
        nullptr, nullptr, {}};
    registration = g_dbus_connection_register_object(service, "/org/freedesktop/login1", node->interfaces[0],
                                                     &vtable, nullptr, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant *r = g_dbus_connection_call_sync(service, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.login1", 4u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }
  void TearDown() override {
    monitor.stop();
    stopService = true;
    if (serviceContext) g_main_context_wakeup(serviceContext);
    if (serviceThread.joinable()) serviceThread.join();
    if (client) g_object_unref(client);
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }
  void sleepSignal(bool sleeping) {
    g_dbus_connection_emit_signal(service, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", g_variant_new("(b)", sleeping), nullptr);
  }
  void activeSignal(const char *path, bool active) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "Active", g_variant_new_boolean(active));
    g_dbus_connection_emit_signal(service, nullptr, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, nullptr),
                                  nullptr);
  }

  GTestDBus *bus = nullptr;
  GDBusConnection *service = nullptr, *client = nullptr;
  guint registration = 0;
  GMainContext *serviceContext = nullptr;
  std::thread serviceThread;
  std::atomic<bool> stopService{false};
  ZvLogindMonitor monitor;
  std::vector<std::string> events;
};

TEST_F(LogindTest, ReportsSleepWakeAndSessionActivity) {
  ASSERT_TRUE(monitor.start(client, {[&] { events.push_back("sleep"); }, [&] { events.push_back("wake"); },
                                     [&] { events.push_back("active"); }, [&] { events.push_back("inactive"); }}));
  EXPECT_EQ(monitor.sessionPath(), kSessionPath);

  sleepSignal(true);
  sleepSignal(false);
  activeSignal(kSessionPath, false);
  activeSignal(kSessionPath, false);  // no change, no report
  activeSignal("/org/freedesktop/login1/session/_8", true);  // another session
  activeSignal(kSessionPath, true);
  const std::vector<std::string> expected{"sleep", "wake", "inactive", "active"};
  EXPECT_TRUE(iterateUntil([&] { return events.size() >= expected.size(); }));
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(events, expected);
}

TEST_F(LogindTest, OnItsOwnThreadReportsOnTheMainLoop) {
  const std::thread::id mainThread = std::this_thread::get_id();
  bool offMain = false;
  auto record = [&](const char *what) {
    return [&, what] {
      offMain |= std::this_thread::get_id() != mainThread;
      events.push_back(what);
    };
  };
  ASSERT_TRUE(monitor.startOnThread(g_test_dbus_get_bus_address(bus),
                                    {record("sleep"), record("wake"), record("active"), record("inactive")}));
  EXPECT_EQ(monitor.sessionPath(), kSessionPath);
  sleepSignal(true);
  activeSignal(kSessionPath, false);
  sleepSignal(false);
  const std::vector<std::string> expected{"sleep", "inactive", "wake"};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (events.size() < expected.size() && std::chrono::steady_clock::now() < end)
    ZvRunLoop::main().runOnce(std::chrono::milliseconds(10));
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(offMain);

  // After stop nothing more arrives, also what was already on its way.
  sleepSignal(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  monitor.stop();
  for (int i = 0; i < 20; ++i) ZvRunLoop::main().runOnce(std::chrono::milliseconds(5));
  EXPECT_EQ(events, expected);
  EXPECT_EQ(monitor.sessionPath(), "");
}

TEST_F(LogindTest, OnItsOwnThreadWithoutABusFails) {
  EXPECT_FALSE(monitor.startOnThread("unix:path=/nonexistent/bus", {}));
  monitor.stop();
}

TEST_F(LogindTest, WithoutLogindNothingIsReported) {
  GVariant *r = g_dbus_connection_call_sync(service, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ReleaseName",
                                            g_variant_new("(s)", "org.freedesktop.login1"), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (r) g_variant_unref(r);
  ASSERT_TRUE(monitor.start(client, {[&] { events.push_back("sleep"); }, nullptr, nullptr, nullptr}));
  EXPECT_EQ(monitor.sessionPath(), "");
}

}  // namespace logind_test
