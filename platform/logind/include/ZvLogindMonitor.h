// Sleep, wake and the login session becoming active or not, from logind
// (org.freedesktop.login1) over D-Bus: the manager's PrepareForSleep signal and the Active
// property of this process's session.
//
// Two ways to run: start() subscribes on the GLib main context of the calling thread (for a
// program whose loop iterates it); startOnThread() runs the subscription on a thread of its
// own and calls the handlers on the main run loop (for a program on the poll loop).
// start, startOnThread and stop are called on one thread (the main thread).
#ifndef ZV_LOGIND_MONITOR_H
#define ZV_LOGIND_MONITOR_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GMainLoop GMainLoop;

class ZvLogindMonitor {
 public:
  struct Handlers {
    std::function<void()> willSleep, didWake, becameActive, resignedActive;
  };
  ZvLogindMonitor() = default;
  ZvLogindMonitor(const ZvLogindMonitor &) = delete;
  ZvLogindMonitor &operator=(const ZvLogindMonitor &) = delete;
  ~ZvLogindMonitor();
  // connection: the bus logind is on (null: the system bus). False when there is no bus;
  // without logind nothing is ever reported.
  bool start(GDBusConnection *connection, Handlers handlers);
  // busAddress: the bus logind is on ("": the system bus). The handlers run on the main run
  // loop, never after stop().
  bool startOnThread(const std::string &busAddress, Handlers handlers);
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
  // startOnThread: the thread, its loop, and whether posted handlers may still run.
  std::thread m_thread;
  GMainLoop *m_loop = nullptr;
  std::shared_ptr<std::atomic<bool>> m_alive;
};

#endif
