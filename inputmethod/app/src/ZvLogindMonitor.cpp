/*
 * Subscribes to two logind signals and turns them into plain callbacks. start() takes a bus,
 * follows the manager's sleep signal, then asks for this process's session and follows its
 * properties if there is one. onSignal() receives both subscriptions and tells them apart by
 * signal name and parameter type. stop() undoes it all; start() and the destructor go through it,
 * so a restart does not subscribe twice.
 */
#include "ZvLogindMonitor.h"

#include <gio/gio.h>
#include <unistd.h>

namespace {
constexpr const char *kLogin1 = "org.freedesktop.login1";
constexpr const char *kManagerPath = "/org/freedesktop/login1";
constexpr const char *kManager = "org.freedesktop.login1.Manager";
constexpr const char *kSession = "org.freedesktop.login1.Session";
}  // namespace

ZvLogindMonitor::~ZvLogindMonitor() { stop(); }

bool ZvLogindMonitor::start(GDBusConnection *connection, Handlers handlers) {
  stop();
  m_handlers = std::move(handlers);
  if (connection) {
    // Takes a reference of its own, so that stop() can release the connection the same way whether
    // it was passed in or came from g_bus_get_sync.
    m_connection = static_cast<GDBusConnection *>(g_object_ref(connection));
  } else {
    m_connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!m_connection) return false;
  }
  m_sleepSubscription = g_dbus_connection_signal_subscribe(m_connection, kLogin1, kManager, "PrepareForSleep",
                                                           kManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &ZvLogindMonitor::onSignal, this, nullptr);
  // This process's session; none when logind does not know it.
  GVariant *reply = g_dbus_connection_call_sync(m_connection, kLogin1, kManagerPath, kManager, "GetSessionByPID",
                                                g_variant_new("(u)", static_cast<guint32>(getpid())),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  // A failed call, or one that takes over 2 seconds, gives null: start() still succeeds, following
  // sleep and wake but no session.
  if (reply) {
    const char *path = nullptr;
    // "&o" borrows the string from reply, so it is copied before the unref.
    g_variant_get(reply, "(&o)", &path);
    m_sessionPath = path ? path : "";
    g_variant_unref(reply);
  }
  if (!m_sessionPath.empty()) {
    // kSession is matched against the signal's first argument, so property changes of other
    // interfaces on the session object are filtered out.
    m_sessionSubscription = g_dbus_connection_signal_subscribe(
        m_connection, kLogin1, "org.freedesktop.DBus.Properties", "PropertiesChanged", m_sessionPath.c_str(), kSession,
        G_DBUS_SIGNAL_FLAGS_NONE, &ZvLogindMonitor::onSignal, this, nullptr);
  }
  return true;
}

void ZvLogindMonitor::stop() {
  if (!m_connection) return;
  if (m_sleepSubscription) g_dbus_connection_signal_unsubscribe(m_connection, m_sleepSubscription);
  if (m_sessionSubscription) g_dbus_connection_signal_unsubscribe(m_connection, m_sessionSubscription);
  m_sleepSubscription = m_sessionSubscription = 0;
  g_object_unref(m_connection);
  m_connection = nullptr;
  m_sessionPath.clear();
  // Unknown again, so that after a restart the first Active is reported whatever its value.
  m_active = -1;
}

void ZvLogindMonitor::onSignal(GDBusConnection *, const char *, const char *, const char *interface,
                               const char *signal, GVariant *params, void *data) {
  auto *self = static_cast<ZvLogindMonitor *>(data);
  if (g_strcmp0(signal, "PrepareForSleep") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) {
    gboolean sleeping = FALSE;
    g_variant_get(params, "(b)", &sleeping);
    auto &h = sleeping ? self->m_handlers.willSleep : self->m_handlers.didWake;
    if (h) h();
    return;
  }
  if (g_strcmp0(signal, "PropertiesChanged") != 0 || g_strcmp0(interface, "org.freedesktop.DBus.Properties") != 0 ||
      !g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)")))
    return;
  GVariant *changed = g_variant_get_child_value(params, 1);
  gboolean active = FALSE;
  const bool has = g_variant_lookup(changed, "Active", "b", &active);
  g_variant_unref(changed);
  // Changes without Active, or repeating the last value, end here: true, true, false calls
  // becameActive once, then resignedActive once.
  if (!has || self->m_active == (active ? 1 : 0)) return;
  self->m_active = active ? 1 : 0;
  auto &h = active ? self->m_handlers.becameActive : self->m_handlers.resignedActive;
  if (h) h();
}
