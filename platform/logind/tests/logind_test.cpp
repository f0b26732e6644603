/*
 * Runs ZvLogindMonitor against a fake logind and checks which events reach the handlers, and in
 * what order. Tests send signals through the fake and then turn the loop that delivers them: the
 * default GLib context for start(), the main run loop for startOnThread(). The handlers append to
 * the fixture's events list, which is compared with the expected sequence.
 */
#include "ZvLogindMonitor.h"
#include "fake_logind.h"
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

constexpr const char *kSessionPath = FakeLogind::kSessionPath;

// Turns the default GLib context until done() holds or 60 seconds pass. The final done() makes a
// timeout show up as a false result.
bool iterateUntil(const std::function<bool()> &done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  return done();
}

class LogindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = g_dbus_connection_new_for_address_sync(
        logind.address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(logind.service && client);
  }
  void TearDown() override {
    // The handlers write to events, which is declared after monitor and so destroyed before it;
    // stopping here keeps them from running in between.
    monitor.stop();
    // TearDown also runs after a failed assertion in SetUp, when client may be null.
    if (client) g_object_unref(client);
  }
  void sleepSignal(bool sleeping) { logind.prepareForSleep(sleeping); }
  void activeSignal(const char *path, bool active) { logind.sessionActive(active, path); }

  FakeLogind logind;
  GDBusConnection *client = nullptr;
  ZvLogindMonitor monitor;
  std::vector<std::string> events;
};

TEST_F(LogindTest, ReportsSleepWakeAndSessionActivity) {
  ASSERT_TRUE(monitor.start(client, {[&] { events.push_back("sleep"); }, [&] { events.push_back("wake"); },
                                     [&] { events.push_back("active"); }, [&] { events.push_back("inactive"); }}));
  EXPECT_EQ(monitor.sessionPath(), kSessionPath);

  sleepSignal(true);
  sleepSignal(false);
  // Reported although no active state came before it, because the monitor starts with the state
  // unknown.
  activeSignal(kSessionPath, false);
  activeSignal(kSessionPath, false);  // no change, no report
  activeSignal("/org/freedesktop/login1/session/_8", true);  // another session
  activeSignal(kSessionPath, true);
  const std::vector<std::string> expected{"sleep", "wake", "inactive", "active"};
  EXPECT_TRUE(iterateUntil([&] { return events.size() >= expected.size(); }));
  // One more turn gives a surplus event the chance to appear before the exact comparison.
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(events, expected);
}

TEST_F(LogindTest, OnItsOwnThreadReportsOnTheMainLoop) {
  const std::thread::id mainThread = std::this_thread::get_id();
  bool offMain = false;
  auto record = [&](const char *what) {
    return [&, what] {
      // The |= keeps a single call on a wrong thread visible to the check at the end.
      offMain |= std::this_thread::get_id() != mainThread;
      events.push_back(what);
    };
  };
  ASSERT_TRUE(monitor.startOnThread(logind.address,
                                    {record("sleep"), record("wake"), record("active"), record("inactive")}));
  EXPECT_EQ(monitor.sessionPath(), kSessionPath);
  sleepSignal(true);
  activeSignal(kSessionPath, false);
  sleepSignal(false);
  const std::vector<std::string> expected{"sleep", "inactive", "wake"};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The handlers run only inside runOnce(), on this thread.
  while (events.size() < expected.size() && std::chrono::steady_clock::now() < end)
    ZvRunLoop::main().runOnce(std::chrono::milliseconds(10));
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(offMain);

  // After stop nothing more arrives, also what was already on its way.
  sleepSignal(true);
  // The main loop does not turn during this pause, so the signal can get as far as a queued task,
  // which stop() must then disable.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  monitor.stop();
  // Gives such a leftover task its turn; events must stay unchanged.
  for (int i = 0; i < 20; ++i) ZvRunLoop::main().runOnce(std::chrono::milliseconds(5));
  EXPECT_EQ(events, expected);
  EXPECT_EQ(monitor.sessionPath(), "");
}

TEST_F(LogindTest, OnItsOwnThreadWithoutABusFails) {
  // An unreachable address must fail instead of falling back to the system bus.
  EXPECT_FALSE(monitor.startOnThread("unix:path=/nonexistent/bus", {}));
  // stop() must also cope with a monitor whose start failed.
  monitor.stop();
}

TEST_F(LogindTest, WithoutLogindNothingIsReported) {
  // Sent on the service's own connection, since only the owner of a bus name can release it.
  GVariant *r = g_dbus_connection_call_sync(logind.service, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ReleaseName",
                                            g_variant_new("(s)", "org.freedesktop.login1"), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (r) g_variant_unref(r);
  // start() still succeeds, as the bus is there; only the session lookup fails and leaves the path
  // empty.
  ASSERT_TRUE(monitor.start(client, {[&] { events.push_back("sleep"); }, nullptr, nullptr, nullptr}));
  EXPECT_EQ(monitor.sessionPath(), "");
}

}  // namespace logind_test
