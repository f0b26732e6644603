// View animations on the run loop's timers: frames of views and windows moved, windows
// faded in or out, from a start progress to the end over a duration (linear, ease-in-out
// curve). With instant animations on (tests), start() jumps to the end at once and tells the
// delegate; with the run loop's fake clock the steps follow advanceFakeClock().
//
// Main thread only.
#ifndef ZV_ANIMATION_H
#define ZV_ANIMATION_H

#include "ZvAppKit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ZvViewAnimation;

class ZvAnimationDelegate {
 public:
  virtual ~ZvAnimationDelegate() = default;
  // The animation reached its end.
  virtual void animationDidEnd(ZvViewAnimation *) {}
  // The animation was stopped before its end.
  virtual void animationDidStop(ZvViewAnimation *) {}
};

enum class ZvAnimationEffect { None, FadeIn, FadeOut };

// One target of a view animation: a view or a window, a start and an end frame (either may
// be left out: the target's frame then), an effect on the window's opacity.
struct ZvViewAnimationTarget {
  std::shared_ptr<ZvView> view;
  ZvWindow *window = nullptr;
  std::optional<ZvRect> startFrame;
  std::optional<ZvRect> endFrame;
  ZvAnimationEffect effect = ZvAnimationEffect::None;
};

class ZvViewAnimation {
 public:
  explicit ZvViewAnimation(std::vector<ZvViewAnimationTarget> targets = {});
  ~ZvViewAnimation();
  ZvViewAnimation(const ZvViewAnimation &) = delete;
  ZvViewAnimation &operator=(const ZvViewAnimation &) = delete;

  // Process-wide: every animation started from now on ends at once.
  static void setInstant(bool instant);
  static bool isInstant();
  // Time between two steps (default 1/60 s).
  static constexpr int kStepMilliseconds = 16;

  const std::vector<ZvViewAnimationTarget> &viewAnimations() const { return m_targets; }
  void setViewAnimations(std::vector<ZvViewAnimationTarget> targets);
  double duration() const { return m_duration; }
  void setDuration(double seconds) { m_duration = seconds; }
  ZvAnimationDelegate *delegate() const { return m_delegate; }
  void setDelegate(ZvAnimationDelegate *delegate) { m_delegate = delegate; }
  // 0 at the start, 1 at the end; setting it while running moves the targets.
  double currentProgress() const { return m_progress; }
  void setCurrentProgress(double progress);

  void startAnimation();
  // Stops where it is and tells the delegate animationDidStop (when it was running).
  void stopAnimation();
  bool isAnimating() const { return m_timer != 0; }

 private:
  void apply();
  void step();
  std::vector<ZvViewAnimationTarget> m_targets;
  std::vector<ZvRect> m_from, m_to;
  double m_duration = 0.5;
  double m_progress = 0;
  double m_startProgress = 0;
  ZvApplication::Clock::time_point m_startTime;
  ZvAnimationDelegate *m_delegate = nullptr;
  uint64_t m_timer = 0;
};

#endif
