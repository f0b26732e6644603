/*
 * Checks that GLib sources and the loop's own work are served by the same turns, and that run()
 * ends from within a GLib callback.
 */
#include "ZvGLibRunLoop.h"
#include "ZvRunLoop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

// GLib timeouts, GLib fd watches and the loop's own timers all run from one wait.
TEST(GLibRunLoop, RunsGLibSourcesAndLoopTimersTogether) {
  bool glibTimer = false, loopTimer = false, fdRead = false;
  g_timeout_add(20, [](gpointer p) -> gboolean { *static_cast<bool *>(p) = true; return G_SOURCE_REMOVE; }, &glibTimer);
  ZvRunLoop::main().addTimer(30ms, 0ms, [&] { loopTimer = true; });

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  GIOChannel *channel = g_io_channel_unix_new(fds[0]);
  g_io_add_watch(channel, G_IO_IN, [](GIOChannel *, GIOCondition, gpointer p) -> gboolean {
    *static_cast<bool *>(p) = true;
    return G_SOURCE_REMOVE;
  }, &fdRead);
  // Runs at the start of the first turn, before the poll, which can then already find the pipe
  // readable.
  ZvRunLoop::main().post([&] { ASSERT_EQ(write(fds[1], "x", 1), 1); });

  EXPECT_TRUE(ZvGLibRunLoop::runUntil([&] { return glibTimer && loopTimer && fdRead; }, 5s));
  // Dropping the channel doesn't close the descriptor by default, so the test closes both ends
  // itself.
  g_io_channel_unref(channel);
  close(fds[0]);
  close(fds[1]);
}

TEST(GLibRunLoop, StopEndsRun) {
  // The idle source is ready at once, so the first turn doesn't wait and its dispatch sets the
  // stop flag.
  g_idle_add([](gpointer) -> gboolean { ZvGLibRunLoop::stop(); return G_SOURCE_REMOVE; }, nullptr);
  ZvGLibRunLoop::run();  // returns once the idle source ran
  SUCCEED();
}
