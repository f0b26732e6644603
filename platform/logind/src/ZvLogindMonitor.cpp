/*
 * Subscribes to logind's D-Bus signals and turns them into four handler calls. start() does this
 * on the calling thread's GLib context; startOnThread() creates a private context and thread,
 * where an inner monitor runs start() with handlers that post to the main run loop. onSignal()
 * serves both subscriptions and drops repeated Active values. stop() undoes either form, and both
 * start functions call it first, so a monitor can be started again.
 */
#include "ZvLogindMonitor.h"

#include "ZvRunLoop.h"

#include <gio/gio.h>
#include <unistd.h>

#include <future>

namespace {
constexpr const char *kLogin1 = "org.freedesktop.login1";
constexpr const char *kManagerPath = "/org/freedesktop/login1";
constexpr const char *kManager = "org.freedesktop.login1.Manager";
constexpr const char *kSession = "org.freedesktop.login1.Session";

// A handler that runs on the main run loop while the monitor still wants it.
std::function<void()> onMainLoop(std::function<void()> handler, const std::shared_ptr<std::atomic<bool>> &alive) {
  // An empty handler stays empty, so onSignal() has nothing to call and nothing is posted.
  if (!handler) return nullptr;
  return [handler = std::move(handler), alive] {
    ZvRunLoop::main().post([handler, alive] {
      // Checked when the task runs, not when it is posted, so a task still queued at stop() does
      // nothing. The captured shared_ptr keeps the flag valid after the monitor drops its own.
      if (alive->load()) handler();
    });
  };
}
}  // namespace

ZvLogindMonitor::~ZvLogindMonitor() { stop(); }

bool ZvLogindMonitor::start(GDBusConnection *connection, Handlers handlers) {
  stop();
  m_handlers = std::move(handlers);
  if (connection) {
    // Takes a reference of its own, as g_bus_get_sync does below, so stop() can release either one
    // the same way.
    m_connection = static_cast<GDBusConnection *>(g_object_ref(connection));
  } else {
    m_connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!m_connection) return false;
  }
  // Kept even when the session lookup below fails, so sleep and wake do not depend on having a
  // session.
  m_sleepSubscription = g_dbus_connection_signal_subscribe(m_connection, kLogin1, kManager, "PrepareForSleep",
                                                           kManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &ZvLogindMonitor::onSignal, this, nullptr);
  // This process's session; none when logind does not know it.
  GVariant *reply = g_dbus_connection_call_sync(m_connection, kLogin1, kManagerPath, kManager, "GetSessionByPID",
                                                g_variant_new("(u)", static_cast<guint32>(getpid())),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply) {
    const char *path = nullptr;
    // "&o" borrows the string from reply, so it must be copied before the unref.
    g_variant_get(reply, "(&o)", &path);
    m_sessionPath = path ? path : "";
    g_variant_unref(reply);
  }
  if (!m_sessionPath.empty()) {
    // The kSession argument matches the signal's first argument, which limits delivery to changes
    // of the Session interface.
    m_sessionSubscription = g_dbus_connection_signal_subscribe(
        m_connection, kLogin1, "org.freedesktop.DBus.Properties", "PropertiesChanged", m_sessionPath.c_str(), kSession,
        G_DBUS_SIGNAL_FLAGS_NONE, &ZvLogindMonitor::onSignal, this, nullptr);
    // The bus installs the subscription's match rule when it reads it; a call answered after
    // it (the bus reads one connection in order) makes sure no change after start() is missed.
    if (GVariant *id = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                   G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr))
      g_variant_unref(id);
  }
  return true;
}

bool ZvLogindMonitor::startOnThread(const std::string &busAddress, Handlers handlers) {
  stop();
  // A new flag for each start: tasks left from an earlier run hold the old one, which stays false.
  m_alive = std::make_shared<std::atomic<bool>>(true);
  Handlers posted{onMainLoop(std::move(handlers.willSleep), m_alive), onMainLoop(std::move(handlers.didWake), m_alive),
                  onMainLoop(std::move(handlers.becameActive), m_alive),
                  onMainLoop(std::move(handlers.resignedActive), m_alive)};
  GMainContext *context = g_main_context_new();
  m_loop = g_main_loop_new(context, FALSE);
  // Carries the outcome back; result.get() below blocks until the thread has subscribed or failed.
  std::promise<std::pair<bool, std::string>> started;
  std::future<std::pair<bool, std::string>> result = started.get_future();
  GMainLoop *loop = m_loop;
  m_thread = std::thread([loop, context, busAddress, posted = std::move(posted), &started]() mutable {
    // Signals are delivered on the context that is the thread's default when subscribing.
    g_main_context_push_thread_default(context);
    GDBusConnection *connection = nullptr;
    if (!busAddress.empty()) {
      connection = g_dbus_connection_new_for_address_sync(
          busAddress.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
    }
    ZvLogindMonitor inner;
    // A failed connection to a given address must stop here, because start() would take the null
    // as a request for the system bus.
    bool ok = (busAddress.empty() || connection) && inner.start(connection, std::move(posted));
    if (connection) g_object_unref(connection);
    started.set_value({ok, inner.sessionPath()});
    // After a failure the loop is never entered, and the thread runs through to its end.
    if (ok) g_main_loop_run(loop);
    inner.stop();
    // Let the connection's pending clean-ups run on this context before it goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  });
  g_main_context_unref(context);  // the loop keeps it
  auto [ok, path] = result.get();
  m_sessionPath = path;
  // Joins the finished thread and frees the loop, leaving the monitor as before the call.
  if (!ok) stop();
  return ok;
}

void ZvLogindMonitor::stop() {
  // Cleared before the join, so handlers already queued on the main run loop are disabled first.
  if (m_alive) m_alive->store(false);
  if (m_thread.joinable()) {
    // Quit from inside the loop: a quit before the loop runs would be lost.
    GSource *quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop *>(loop));
          return G_SOURCE_REMOVE;
        },
        m_loop, nullptr);
    g_source_attach(quit, g_main_loop_get_context(m_loop));
    g_source_unref(quit);
    // The loop must outlive the thread that runs it, so the join precedes the unref below.
    m_thread.join();
  }
  if (m_loop) {
    g_main_loop_unref(m_loop);
    m_loop = nullptr;
  }
  m_alive.reset();
  m_sessionPath.clear();
  // After startOnThread() the connection and subscriptions belong to the inner monitor, so this
  // one has none to release.
  if (!m_connection) return;
  if (m_sleepSubscription) g_dbus_connection_signal_unsubscribe(m_connection, m_sleepSubscription);
  if (m_sessionSubscription) g_dbus_connection_signal_unsubscribe(m_connection, m_sessionSubscription);
  m_sleepSubscription = m_sessionSubscription = 0;
  g_object_unref(m_connection);
  m_connection = nullptr;
  m_active = -1;
}

void ZvLogindMonitor::onSignal(GDBusConnection *, const char *, const char *, const char *interface,
                               const char *signal, GVariant *params, void *data) {
  auto *self = static_cast<ZvLogindMonitor *>(data);
  // g_variant_get requires a matching type, so the signature is checked first.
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
  // Child 1 of (sa{sv}as) holds the changed properties with their values.
  GVariant *changed = g_variant_get_child_value(params, 1);
  gboolean active = FALSE;
  const bool has = g_variant_lookup(changed, "Active", "b", &active);
  g_variant_unref(changed);
  // m_active starts at -1, so the first Active value is reported whichever it is; after that only
  // a change gets through.
  if (!has || self->m_active == (active ? 1 : 0)) return;
  self->m_active = active ? 1 : 0;
  auto &h = active ? self->m_handlers.becameActive : self->m_handlers.resignedActive;
  if (h) h();
}
