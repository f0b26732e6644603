// Sleep, wake and the login session becoming active or not, from logind
// (org.freedesktop.login1) over D-Bus: the manager's PrepareForSleep signal and the Active
// property of this process's session. Runs on the GLib main context. Main thread only.
#ifndef ZV_LOGIND_MONITOR_H
#define ZV_LOGIND_MONITOR_H

#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

class ZvLogindMonitor {
 public:
  struct Handlers {
    std::function<void()> willSleep, didWake, becameActive, resignedActive;
  };
  ~ZvLogindMonitor();
  // connection: the bus logind is on (null: the system bus). False when there is no bus;
  // without logind nothing is ever reported.
  bool start(GDBusConnection *connection, Handlers handlers);
  void stop();
  // The session object followed ("" before start or without logind).
  const std::string &sessionPath() const { return m_sessionPath; }

 private:
  static void onSignal(GDBusConnection *, const char *, const char *, const char *, const char *, GVariant *, void *);
  GDBusConnection *m_connection = nullptr;
  Handlers m_handlers;
  unsigned m_sleepSubscription = 0, m_sessionSubscription = 0;
  std::string m_sessionPath;
  int m_active = -1;  // last known Active (-1 unknown)
};

#endif
