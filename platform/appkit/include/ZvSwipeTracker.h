// Swipe tracking from scroll events: a horizontal scroll gesture (events with phases, as a
// trackpad's backend delivers them) turned into an amount between bounds, reported to a
// handler for each event and once more, complete, when the gesture ends (rounded to the
// bound it went past half of, or 0) or is cancelled.
//
// The view that started tracking hands the gesture's later scroll events to feed(). Main
// thread only.
#ifndef ZV_SWIPE_TRACKER_H
#define ZV_SWIPE_TRACKER_H

#include "ZvAppKit.h"

#include <cstdint>
#include <functional>
#include <memory>

// Gesture phases of scroll events (ZvEvent::phase).
enum : uint32_t {
  kZvEventPhaseNone = 0,
  kZvEventPhaseBegan = 0x1,
  kZvEventPhaseStationary = 0x2,
  kZvEventPhaseChanged = 0x4,
  kZvEventPhaseEnded = 0x8,
  kZvEventPhaseCancelled = 0x10,
  kZvEventPhaseMayBegin = 0x20,
};

// Options of track().
enum : uint32_t { kZvSwipeTrackingLockDirection = 0x1, kZvSwipeTrackingClampGestureAmount = 0x2 };

class ZvSwipeTracker {
 public:
  // amount, phase of the event, whether the gesture is over, and a flag the handler sets to
  // stop tracking.
  using Handler = std::function<void(double amount, uint32_t phase, bool isComplete, bool *stop)>;

  // The user's setting "swipe tracking from scroll events" (default on).
  static bool isSwipeTrackingFromScrollEventsEnabled();
  static void setSwipeTrackingFromScrollEventsEnabled(bool on);

  // Starts tracking at a scroll event: the amount is the scrolled distance over `width`
  // (positive to the right), clamped to [minAmount, maxAmount] with the clamp option.
  // A tracking already running is ended without a report.
  static void track(const ZvEvent &start, uint32_t options, double minAmount, double maxAmount, double width,
                    Handler handler);
  // Hands a later scroll event of the gesture over; true when a tracking took it.
  static bool feed(const ZvEvent &e);
  static bool isTracking();
};

#endif
