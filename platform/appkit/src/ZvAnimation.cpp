/*
 * Moves and fades views and windows over time from a run loop timer. startAnimation fixes the
 * start and end frames, then each timer step turns elapsed time into a progress and apply sets
 * frames and alpha from it. A process-wide instant flag makes a start jump straight to the end
 * state. The delegate hears of an end at progress 1, or of a stop when a running timer is cut
 * short.
 */
#include "ZvAnimation.h"

#include "ZvRunLoop.h"

#include <algorithm>
#include <cmath>

namespace {
bool &instantFlag() {
  static bool instant = false;
  return instant;
}

ZvRect lerp(const ZvRect &a, const ZvRect &b, double t) {
  auto mix = [t](double x, double y) { return x + (y - x) * t; };
  return ZvRect(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
}

ZvRect frameOf(const ZvViewAnimationTarget &t) {
  if (t.view) return t.view->frame();
  if (t.window) return t.window->frame();
  return ZvRect();
}
}  // namespace

void ZvViewAnimation::setInstant(bool instant) { instantFlag() = instant; }
bool ZvViewAnimation::isInstant() { return instantFlag(); }

ZvViewAnimation::ZvViewAnimation(std::vector<ZvViewAnimationTarget> targets) : m_targets(std::move(targets)) {}

ZvViewAnimation::~ZvViewAnimation() {
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
}

void ZvViewAnimation::setViewAnimations(std::vector<ZvViewAnimationTarget> targets) { m_targets = std::move(targets); }

void ZvViewAnimation::setCurrentProgress(double progress) {
  m_progress = std::clamp(progress, 0.0, 1.0);
  if (isAnimating()) apply();
}

// Targets move from their start frames at the start progress to their end frames at 1, on
// an ease-in-out curve; a run that starts part-way takes only the rest of the duration.
void ZvViewAnimation::apply() {
  double span = 1 - m_startProgress;
  double t = span > 0 ? std::clamp((m_progress - m_startProgress) / span, 0.0, 1.0) : 1;
  // The curve is slow at both ends: t 0.25 gives about 0.16, while t 0.5 gives 0.5.
  double eased = t * t * (3 - 2 * t);
  for (size_t i = 0; i < m_targets.size(); ++i) {
    ZvViewAnimationTarget &target = m_targets[i];
    bool moves = target.startFrame || target.endFrame;
    if (moves) {
      ZvRect r = lerp(m_from[i], m_to[i], eased);
      if (target.view) target.view->setFrame(r);
      else if (target.window) target.window->setFrame(r, true);
    }
    // Only windows fade, and a fade alone leaves the frame untouched.
    if (target.window && target.effect != ZvAnimationEffect::None)
      target.window->setAlphaValue(target.effect == ZvAnimationEffect::FadeIn ? eased : 1 - eased);
  }
}

void ZvViewAnimation::startAnimation() {
  if (m_timer) {
    ZvRunLoop::main().removeTimer(m_timer);
    m_timer = 0;
  }
  m_from.clear();
  m_to.clear();
  // Fills m_from and m_to index for index with m_targets, since apply reads the three side by
  // side. A missing start or end frame takes the present one.
  for (const ZvViewAnimationTarget &t : m_targets) {
    ZvRect now = frameOf(t);
    m_from.push_back(t.startFrame.value_or(now));
    m_to.push_back(t.endFrame.value_or(now));
  }
  // A finished run starts over, while a part-way progress is kept: from 0.25 with a duration of 2
  // s, the run takes 1.5 s.
  if (m_progress >= 1) m_progress = 0;
  m_startProgress = m_progress;
  if (instantFlag() || m_duration <= 0) {
    m_progress = 1;
    apply();
    if (m_delegate) m_delegate->animationDidEnd(this);
    return;
  }
  m_startTime = ZvRunLoop::main().now();
  m_timer = ZvRunLoop::main().addTimer(std::chrono::milliseconds(kStepMilliseconds),
                                       std::chrono::milliseconds(kStepMilliseconds), [this] { step(); });
  apply();
}

void ZvViewAnimation::step() {
  double elapsed = std::chrono::duration<double>(ZvRunLoop::main().now() - m_startTime).count();
  m_progress = std::min(1.0, m_startProgress + elapsed / m_duration);
  apply();
  if (m_progress < 1) return;
  // The timer is cleared before the delegate is told, so the delegate can start a new run from its
  // callback.
  ZvRunLoop::main().removeTimer(m_timer);
  m_timer = 0;
  if (m_delegate) m_delegate->animationDidEnd(this);
}

void ZvViewAnimation::stopAnimation() {
  if (!m_timer) return;
  ZvRunLoop::main().removeTimer(m_timer);
  m_timer = 0;
  if (m_delegate) m_delegate->animationDidStop(this);
}
