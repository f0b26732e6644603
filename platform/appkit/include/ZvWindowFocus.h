// What passes between the window layer and a backend about the keyboard focus: the key
// window's changes, posted as local notifications with the window as object by whoever keeps
// the key window, and windows that dispatch events through a sendEvent of their own (panels
// that keep the focus with another window). Main thread only.
#ifndef ZV_WINDOW_FOCUS_H
#define ZV_WINDOW_FOCUS_H

#include "ZvAppKit.h"

inline constexpr const char *kZvWindowDidBecomeKeyNotification = "ZvWindowDidBecomeKey";
inline constexpr const char *kZvWindowDidResignKeyNotification = "ZvWindowDidResignKey";

// A window whose events a backend hands to dispatchEvent instead of ZvWindow::sendEvent.
class ZvEventDispatching {
 public:
  virtual ~ZvEventDispatching() = default;
  virtual void dispatchEvent(const ZvEvent &e) = 0;
};

#endif
