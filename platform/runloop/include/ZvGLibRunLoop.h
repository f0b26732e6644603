// The process loop for programs that also run GLib sources (IBus, D-Bus through GIO): each
// turn prepares the default GLib main context, adds its file descriptors to the poll of
// ZvRunLoop::main() and its time-out as the wait, runs the loop's turn (timers, sources,
// posted blocks), then checks and dispatches the GLib sources that became ready. Both kinds
// of work thus run on the main thread from one wait.
//
// Main thread only (the thread that owns ZvRunLoop::main()).
#ifndef ZV_GLIB_RUN_LOOP_H
#define ZV_GLIB_RUN_LOOP_H

#include <chrono>
#include <functional>

class ZvGLibRunLoop {
 public:
  // One turn: waits at most limit (less when a GLib source falls due sooner).
  static void runOnce(std::chrono::milliseconds limit);
  static bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit);
  // Runs until stop().
  static void run();
  static void stop();
};

#endif
