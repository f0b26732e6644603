/*
 * Reads and moves the X keyboard focus over the display connection Qt already holds; without one,
 * both functions do nothing.
 */
#include "ZvQtX11.h"

#include <QtGui/QGuiApplication>

#include <X11/Xlib.h>

namespace {
Display *QtDisplay() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}
int IgnoreXError(Display *, XErrorEvent *) { return 0; }
}  // namespace

unsigned long ZvX11FocusWindow() {
  Display *d = QtDisplay();
  if (!d) return 0;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus == None || focus == PointerRoot ? 0 : focus;
}

void ZvX11GiveFocus(unsigned long window) {
  Display *d = QtDisplay();
  if (!d || window == 0) return;
  // The round trip lets errors of earlier requests reach the previous handler.
  XSync(d, False);
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(d, window, &attributes) && attributes.map_state == IsViewable)
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
  // X errors arrive late, so they are collected here, while they are still ignored.
  XSync(d, False);
  XSetErrorHandler(previous);
}
