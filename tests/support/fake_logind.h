// Tests: a stand-in logind on a private bus (GTestDBus) that a program takes for the system
// bus when DBUS_SYSTEM_BUS_ADDRESS is set to address: it owns org.freedesktop.login1,
// answers GetSessionByPID with one session, and the test emits its signals.
#ifndef ZV_TESTS_SUPPORT_FAKE_LOGIND_H
#define ZV_TESTS_SUPPORT_FAKE_LOGIND_H

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

class FakeLogind {
 public:
  static constexpr const char *kSessionPath = "/org/freedesktop/login1/session/_7";

  FakeLogind() {
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    keepRuntime();
    address = g_test_dbus_get_bus_address(bus);
    // The service answers on a thread of its own, so that a blocking call of the program
    // (or of the test) gets its reply.
    std::promise<void> ready;
    thread = std::thread([this, &ready] {
      context = g_main_context_new();
      g_main_context_push_thread_default(context);
      service = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      if (service) registerService();
      ready.set_value();
      while (!stop) g_main_context_iteration(context, TRUE);
      if (service) {
        if (registration) g_dbus_connection_unregister_object(service, registration);
        g_object_unref(service);
      }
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
    keepRuntime();
    g_object_unref(bus);
  }
  // The bus's start and end unset XDG_RUNTIME_DIR: the test's own folder stays, so that
  // nothing started from the test makes one in /tmp that outlives it.
  void keepRuntime() {
    if (!runtimeDir.empty()) setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
  }
  const std::string runtimeDir = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";

  FakeLogind(const FakeLogind &) = delete;
  FakeLogind &operator=(const FakeLogind &) = delete;

  void prepareForSleep(bool sleeping) {
    g_dbus_connection_emit_signal(service, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", g_variant_new("(b)", sleeping), nullptr);
    g_dbus_connection_flush_sync(service, nullptr, nullptr);
  }
  // A session's "Active" property changed (by default the one GetSessionByPID answers).
  void sessionActive(bool active, const char *path = kSessionPath) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "Active", g_variant_new_boolean(active));
    g_dbus_connection_emit_signal(service, nullptr, path, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, nullptr),
                                  nullptr);
    g_dbus_connection_flush_sync(service, nullptr, nullptr);
  }

  GTestDBus *bus = nullptr;
  std::string address;
  GDBusConnection *service = nullptr;

 private:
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

  GMainContext *context = nullptr;
  guint registration = 0;
  std::thread thread;
  std::atomic<bool> stop{false};
};

#endif
