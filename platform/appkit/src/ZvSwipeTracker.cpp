/*
 * Turns a series of scroll wheel events into progress reports for one swipe. track() fills the
 * single shared Tracking and reports the beginning; feed() then adds up the horizontal deltas and
 * reports until the gesture ends, is cancelled or the handler stops it. A second track() replaces
 * a running one without a closing report to its handler.
 */
#include "ZvSwipeTracker.h"

#include <algorithm>
#include <cmath>

namespace {
struct Tracking {
  bool active = false;
  uint32_t options = 0;
  double minAmount = 0, maxAmount = 0, width = 1, distance = 0;
  ZvSwipeTracker::Handler handler;

  double amount() const {
    double a = distance / width;
    if (options & kZvSwipeTrackingClampGestureAmount) a = std::clamp(a, minAmount, maxAmount);
    return a;
  }
  // Reports once; a handler that asks to stop ends the tracking.
  void report(double a, uint32_t phase, bool complete) {
    bool stop = false;
    auto h = handler;  // the handler may start another tracking
    // Cleared before the call, so a tracking that the handler starts from the final report stays
    // active.
    if (complete) active = false;
    if (h) h(a, phase, complete, &stop);
    if (stop && !complete) active = false;
  }
};

Tracking &tracking() {
  static Tracking t;
  return t;
}

bool &swipeSetting() {
  static bool on = true;
  return on;
}
}  // namespace

bool ZvSwipeTracker::isSwipeTrackingFromScrollEventsEnabled() { return swipeSetting(); }
void ZvSwipeTracker::setSwipeTrackingFromScrollEventsEnabled(bool on) { swipeSetting() = on; }

void ZvSwipeTracker::track(const ZvEvent &start, uint32_t options, double minAmount, double maxAmount, double width,
                           Handler handler) {
  Tracking &t = tracking();
  t.active = true;
  t.options = options;
  // The bounds may come in either order, but std::clamp needs the lower one first.
  t.minAmount = std::min(minAmount, maxAmount);
  t.maxAmount = std::max(minAmount, maxAmount);
  t.width = width > 0 ? width : 1;
  t.distance = start.deltaX;
  t.handler = std::move(handler);
  t.report(t.amount(), kZvEventPhaseBegan, false);
}

bool ZvSwipeTracker::feed(const ZvEvent &e) {
  Tracking &t = tracking();
  if (!t.active || e.type != ZvEventType::ScrollWheel) return false;
  if (e.phase & kZvEventPhaseCancelled) {
    // A cancelled gesture reports the amount reached so far, neither snapped nor moved by this
    // event's delta.
    t.report(t.amount(), kZvEventPhaseCancelled, true);
  } else if (e.phase & kZvEventPhaseEnded) {
    t.distance += e.deltaX;
    double a = t.amount();
    // Snaps to a whole step: -0.7 ends at -1 and 0.4 at 0. Clamping again keeps the step within
    // bounds, so a maximum of 0.6 ends at 0.6.
    double end = a >= 0.5 ? 1 : a <= -0.5 ? -1 : 0;
    if (t.options & kZvSwipeTrackingClampGestureAmount) end = std::clamp(end, t.minAmount, t.maxAmount);
    t.report(end, kZvEventPhaseEnded, true);
  } else if (e.phase & (kZvEventPhaseChanged | kZvEventPhaseStationary)) {
    t.distance += e.deltaX;
    t.report(t.amount(), kZvEventPhaseChanged, false);
  } else if (e.phase == kZvEventPhaseNone) {
    return false;
  }
  return true;
}

bool ZvSwipeTracker::isTracking() { return tracking().active; }
