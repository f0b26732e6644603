// The notifiers: in memory, and org.freedesktop.Notifications over GDBus.
#include "VoNotifier.h"

#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr const char *kTag = "VoNotifier";
// Setting a notifier only stores the pointer and deletes nothing, so the caller must keep the
// object alive while it is set. Null means there is none, which VoUpdateChecker tests before it
// asks for a notice.
VoNotifier *g_notifier = nullptr;

// Whole seconds since the start of 2001 in UTC, the scale deliveryDate is compared on: Unix time
// 978307260 gives 60.
double now2001() { return static_cast<double>(std::time(nullptr)) - 978307200.0; }

}  // namespace

VoNotifier *VoNotifier::defaultNotifier() { return g_notifier; }
void VoNotifier::setDefaultNotifier(VoNotifier *notifier) { g_notifier = notifier; }

// ---- fake

void VoFakeNotifier::deliverNotification(VoUserNotification n) {
  n.identifier = m_next++;
  // Only a date strictly later than now defers the notice: with now at 100, a date of 100 is
  // delivered at once and 101 is scheduled. The identifier is already set, so a scheduled notice
  // can be removed by it.
  if (n.deliveryDate && *n.deliveryDate > now) {
    m_scheduled.push_back(std::move(n));
    return;
  }
  // A refusal by the delegate only keeps the notice out of the presented count; it is listed as
  // delivered either way. With no delegate the notice counts as presented.
  if (!m_delegate || m_delegate->shouldPresentNotification(n)) ++presented;
  m_delivered.push_back(std::move(n));
}

void VoFakeNotifier::removeDeliveredNotification(uint64_t id) {
  m_delivered.erase(std::remove_if(m_delivered.begin(), m_delivered.end(),
                                   [id](const VoUserNotification &n) { return n.identifier == id; }),
                    m_delivered.end());
}

void VoFakeNotifier::removeScheduledNotification(uint64_t id) {
  m_scheduled.erase(std::remove_if(m_scheduled.begin(), m_scheduled.end(),
                                   [id](const VoUserNotification &n) { return n.identifier == id; }),
                    m_scheduled.end());
}

void VoFakeNotifier::activate(uint64_t id, int type) {
  for (const VoUserNotification &n : m_delivered)
    if (n.identifier == id) {
      // The delegate gets a copy because it may remove this very notice from m_delivered, which
      // would leave n dangling. For the same reason the loop returns right after the call.
      VoUserNotification copy = n;
      if (m_delegate) m_delegate->didActivateNotification(copy, type);
      return;
    }
}

void VoFakeNotifier::deliverScheduled() {
  // Due notices are first moved out of m_scheduled and only then shown to the delegate, so a
  // delegate that schedules or removes notices cannot invalidate the iterator of the first loop.
  std::vector<VoUserNotification> due;
  for (auto it = m_scheduled.begin(); it != m_scheduled.end();) {
    if (!it->deliveryDate || *it->deliveryDate <= now) {
      due.push_back(*it);
      it = m_scheduled.erase(it);
    } else {
      ++it;
    }
  }
  for (VoUserNotification &n : due) {
    if (!m_delegate || m_delegate->shouldPresentNotification(n)) ++presented;
    m_delivered.push_back(std::move(n));
  }
}

// ---- freedesktop

struct VoFreedesktopNotifier::Impl {
  // Guards the delivered map and nothing else; the scheduled list and owner are used without it.
  std::mutex lock;
  GDBusConnection *bus = nullptr;
  GMainContext *context = nullptr;
  GMainLoop *loop = nullptr;
  std::thread thread;
  guint actionSignal = 0, closedSignal = 0;
  std::map<uint32_t, VoUserNotification> delivered;  // by the server's id
  std::vector<std::pair<VoUserNotification, uint64_t>> scheduled;  // with its timer
  uint64_t nextScheduled = 1ull << 40;                              // ids apart from the server's
  VoFreedesktopNotifier *owner = nullptr;                           // main thread only
  bool available = false;
  std::weak_ptr<Impl> *signalData = nullptr;  // the signal handlers' data, freed after them

  // Runs on the notifier's own thread. It only unpacks the signal and posts the rest to the main
  // run loop, where the delegate is called and owner may be read.
  static void onSignal(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *signal,
                       GVariant *parameters, gpointer data) {
    auto *weak = static_cast<std::weak_ptr<Impl> *>(data);
    guint32 id = 0;
    std::string action;
    guint32 reason = 0;
    if (g_strcmp0(signal, "ActionInvoked") == 0) {
      const gchar *key = nullptr;
      // The "&s" format borrows the string from parameters, so it is copied into action before the
      // signal's data goes away.
      g_variant_get(parameters, "(u&s)", &id, &key);
      action = key ? key : "";
    } else {
      g_variant_get(parameters, "(uu)", &id, &reason);
    }
    // The posted task carries its own weak pointer, because the destructor may free the signal
    // data before the task runs.
    std::weak_ptr<Impl> w = *weak;
    ZvRunLoop::main().post([w, id, action, reason] {
      std::shared_ptr<Impl> m = w.lock();
      // The task does nothing once the Impl is gone or the destructor has cleared owner.
      if (!m || !m->owner) return;
      if (!action.empty() || reason == 0) {
        // The notice is copied out and the lock released before the delegate is called. The mutex
        // is not recursive, so a delegate that calls removeDeliveredNotification() would otherwise
        // deadlock.
        std::optional<VoUserNotification> n;
        {
          std::lock_guard<std::mutex> l(m->lock);
          auto it = m->delivered.find(id);
          if (it != m->delivered.end()) n = it->second;
        }
        // These are the action keys that deliverNotification() sends. Another key is still
        // reported, as kVoActivationNone.
        int type = action == "default" ? kVoActivationContentsClicked
                   : action == "action" ? kVoActivationActionButtonClicked
                                        : kVoActivationNone;
        if (n && m->owner->delegate()) m->owner->delegate()->didActivateNotification(*n, type);
      } else if (reason == 2 || reason == 3) {
        // Dismissed by the user or closed: no longer listed. An expired notice stays listed.
        std::lock_guard<std::mutex> l(m->lock);
        m->delivered.erase(id);
      }
    });
  }
};

// Starts the thread that connects to the session bus, subscribes to the two signals and asks
// whether a notification server answers. The constructor waits for all that, so bus and available
// no longer change once it returns.
VoFreedesktopNotifier::VoFreedesktopNotifier() : m(std::make_shared<Impl>()) {
  m->owner = this;
  m->context = g_main_context_new();
  m->loop = g_main_loop_new(m->context, FALSE);
  std::promise<void> ready;
  auto started = ready.get_future();
  // A weak pointer, so that the subscriptions do not keep the Impl alive. It sits on the heap
  // because GDBus takes a plain data pointer.
  auto *weak = new std::weak_ptr<Impl>(m);
  m->signalData = weak;
  // A plain pointer is enough for the thread, since the destructor joins it before releasing m.
  Impl *impl = m.get();
  m->thread = std::thread([impl, weak, &ready] {
    // GDBus delivers signals to the context that is the thread's default at the time of
    // subscribing. Without this push before the subscriptions, they would not reach the loop run
    // below.
    g_main_context_push_thread_default(impl->context);
    GError *error = nullptr;
    impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (impl->bus) {
      for (const char *signal : {"ActionInvoked", "NotificationClosed"}) {
        guint id = g_dbus_connection_signal_subscribe(
            impl->bus, nullptr, "org.freedesktop.Notifications", signal, "/org/freedesktop/Notifications", nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onSignal, weak, nullptr);
        (std::string(signal) == "ActionInvoked" ? impl->actionSignal : impl->closedSignal) = id;
      }
      GVariant *r = g_dbus_connection_call_sync(impl->bus, "org.freedesktop.Notifications",
                                                "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                "GetServerInformation", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                                nullptr, nullptr);
      // No answer within two seconds leaves available false but keeps the bus, and
      // deliverNotification() tests only the bus.
      impl->available = r != nullptr;
      if (r) g_variant_unref(r);
    } else {
      ZvLog(ZvLogWarning, kTag, "no session bus: %s", error ? error->message : "");
      if (error) g_error_free(error);
    }
    // Reached with or without a bus; if it were skipped, the constructor would wait forever.
    ready.set_value();
    g_main_loop_run(impl->loop);
    g_main_context_pop_thread_default(impl->context);
  });
  started.wait();
}

VoFreedesktopNotifier::~VoFreedesktopNotifier() {
  // Cleared first, so that tasks already posted to the main run loop stop at their owner test
  // instead of using a half-destroyed notifier.
  m->owner = nullptr;
  for (auto &s : m->scheduled) ZvRunLoop::main().removeTimer(s.second);
  // Quit from inside the loop: a quit before the thread reaches g_main_loop_run would be lost.
  GSource *quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop *>(loop));
        return G_SOURCE_REMOVE;
      },
      m->loop, nullptr);
  g_source_attach(quit, m->context);
  g_source_unref(quit);
  // After the join nothing runs on the private context, so onSignal can no longer be entered while
  // the subscriptions and their data are taken down.
  if (m->thread.joinable()) m->thread.join();
  if (m->bus) {
    if (m->actionSignal) g_dbus_connection_signal_unsubscribe(m->bus, m->actionSignal);
    if (m->closedSignal) g_dbus_connection_signal_unsubscribe(m->bus, m->closedSignal);
    g_object_unref(m->bus);
  }
  g_main_loop_unref(m->loop);
  g_main_context_unref(m->context);
  delete m->signalData;
  m->signalData = nullptr;
}

// Gives the result of the constructor's one query; the server is not asked again.
bool VoFreedesktopNotifier::isAvailable() const { return m->available; }

std::vector<VoUserNotification> VoFreedesktopNotifier::deliveredNotifications() {
  std::lock_guard<std::mutex> l(m->lock);
  std::vector<VoUserNotification> out;
  for (const auto &[id, n] : m->delivered) out.push_back(n);
  return out;
}

std::vector<VoUserNotification> VoFreedesktopNotifier::scheduledNotifications() {
  std::vector<VoUserNotification> out;
  // These entries keep their deliveryDate, unlike the copy held by the timer.
  for (const auto &s : m->scheduled) out.push_back(s.first);
  return out;
}

// A notice with a future date is parked behind a one-shot timer that calls this method again; any
// other is sent to the server, and the caller waits up to two seconds for the reply. Without a
// bus, or when Notify fails, the notice is not listed.
void VoFreedesktopNotifier::deliverNotification(VoUserNotification n) {
  if (!m->bus) return;
  double wait = n.deliveryDate ? *n.deliveryDate - now2001() : 0;
  if (wait > 0) {
    // A provisional identifier. It starts at 2 to the power 40, beyond the server's 32-bit ids,
    // and is replaced by the server's id once the notice is shown.
    uint64_t id = m->nextScheduled++;
    n.identifier = id;
    VoUserNotification later = n;
    // Without a date the second pass gets a wait of 0 and sends at once. Had the date stayed, a
    // timer firing slightly early would only schedule the notice again.
    later.deliveryDate.reset();
    std::weak_ptr<Impl> w = m;
    uint64_t timer = ZvRunLoop::main().addTimer(
        std::chrono::milliseconds(static_cast<int64_t>(wait * 1000)), std::chrono::milliseconds(0), [w, id, later] {
          std::shared_ptr<Impl> m = w.lock();
          if (!m || !m->owner) return;
          // The entry leaves the list before the notice is sent, so it is never listed as both
          // scheduled and delivered.
          m->scheduled.erase(std::remove_if(m->scheduled.begin(), m->scheduled.end(),
                                            [id](const auto &s) { return s.first.identifier == id; }),
                             m->scheduled.end());
          m->owner->deliverNotification(later);
        });
    m->scheduled.emplace_back(std::move(n), timer);
    return;
  }
  // With title A, subtitle B and text C the summary is A and the body is B and C on two lines.
  // Without a title, B becomes the summary and the body is just C.
  std::string summary = n.title.value_or(n.subtitle.value_or(""));
  std::string body;
  if (n.title && n.subtitle) body = *n.subtitle;
  if (n.informativeText) body += (body.empty() ? "" : "\n") + *n.informativeText;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions are a flat list of key and label pairs, so two strings must be added for each. The
  // "default" key stands for a click on the notice itself.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "");
  if (n.hasActionButton) {
    g_variant_builder_add(&actions, "s", "action");
    g_variant_builder_add(&actions, "s", n.actionButtonTitle.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!n.soundName) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  GError *error = nullptr;
  GVariant *r = g_dbus_connection_call_sync(
      m->bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", "Zorivane2", 0u, "", summary.c_str(), body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!r) {
    ZvLog(ZvLogError, kTag, "Notify failed: %s", error ? error->message : "");
    if (error) g_error_free(error);
    return;
  }
  guint32 id = 0;
  g_variant_get(r, "(u)", &id);
  g_variant_unref(r);
  n.identifier = id;
  // The delegate sees the notice with the server's id, and is called before the lock is taken so
  // that it may call back into this class.
  if (m_delegate) m_delegate->shouldPresentNotification(n);
  std::lock_guard<std::mutex> l(m->lock);
  m->delivered[id] = std::move(n);
}

void VoFreedesktopNotifier::removeDeliveredNotification(uint64_t identifier) {
  {
    // The lock covers only the map and is released before the blocking bus call. An identifier
    // that is not listed sends nothing. The close signal that follows finds the entry already
    // gone.
    std::lock_guard<std::mutex> l(m->lock);
    if (!m->delivered.erase(static_cast<uint32_t>(identifier))) return;
  }
  if (!m->bus) return;
  GVariant *r = g_dbus_connection_call_sync(m->bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                            "org.freedesktop.Notifications", "CloseNotification",
                                            g_variant_new("(u)", static_cast<guint32>(identifier)), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (r) g_variant_unref(r);
}

void VoFreedesktopNotifier::removeScheduledNotification(uint64_t identifier) {
  for (auto it = m->scheduled.begin(); it != m->scheduled.end(); ++it)
    if (it->first.identifier == identifier) {
      // The timer goes first; it would otherwise still fire and show the removed notice.
      ZvRunLoop::main().removeTimer(it->second);
      m->scheduled.erase(it);
      return;
    }
}
