/*
 * Drives GLib's main context by hand through its prepare, query, check and dispatch steps, with
 * the poll between them done by ZvRunLoop, whose sources record the results for GLib. These steps
 * must keep this order within a turn, and the context stays acquired throughout.
 */
#include "ZvGLibRunLoop.h"

#include "ZvRunLoop.h"

#include <glib.h>

#include <vector>

namespace {
bool gStopped = false;
}

void ZvGLibRunLoop::runOnce(std::chrono::milliseconds limit) {
  GMainContext *context = g_main_context_default();
  // Fails when another thread owns the context; this turn then serves the loop alone.
  if (!g_main_context_acquire(context)) {
    ZvRunLoop::main().runOnce(limit);
    return;
  }
  gint priority = 0;
  const bool ready = g_main_context_prepare(context, &priority);
  std::vector<GPollFD> fds(8);
  gint timeout = -1;
  gint n = g_main_context_query(context, priority, &timeout, fds.data(), static_cast<gint>(fds.size()));
  // The query answers how many descriptors it needs, even when the array was too small, so a
  // second call fetches them all.
  if (n > static_cast<gint>(fds.size())) {
    fds.resize(static_cast<size_t>(n));
    n = g_main_context_query(context, priority, &timeout, fds.data(), n);
  }
  fds.resize(static_cast<size_t>(n));

  ZvRunLoop &loop = ZvRunLoop::main();
  std::vector<ZvRunLoop::Id> sources;
  sources.reserve(fds.size());
  for (size_t i = 0; i < fds.size(); ++i) {
    fds[i].revents = 0;
    short events = static_cast<short>(fds[i].events & (POLLIN | POLLOUT | POLLPRI));
    // Refers to the local fds, which must not be resized from here on; the sources are removed
    // before it goes out of scope.
    sources.push_back(loop.addSource(fds[i].fd, events ? events : POLLIN, [&fds, i](short revents) {
      fds[i].revents = static_cast<gushort>(revents);
    }));
  }
  std::chrono::milliseconds wait = limit;
  // A GLib source is already due, so the poll only looks and doesn't wait.
  if (ready) wait = std::chrono::milliseconds(0);
  else if (timeout >= 0 && std::chrono::milliseconds(timeout) < wait) wait = std::chrono::milliseconds(timeout);
  loop.runOnce(wait);
  for (ZvRunLoop::Id id : sources) loop.removeSource(id);

  if (g_main_context_check(context, priority, fds.data(), static_cast<gint>(fds.size())))
    g_main_context_dispatch(context);
  g_main_context_release(context);
}

bool ZvGLibRunLoop::runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return done();
    runOnce(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                     std::chrono::milliseconds(1000)));
  }
  return true;
}

void ZvGLibRunLoop::run() {
  gStopped = false;
  while (!gStopped) runOnce(std::chrono::milliseconds(1000));
}

// The wake-up ends a poll in progress. A stop made before run() is lost, since run() clears the
// flag.
void ZvGLibRunLoop::stop() {
  gStopped = true;
  g_main_context_wakeup(g_main_context_default());
}
