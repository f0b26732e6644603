// Shows the window layer's windows on a real screen through Qt 6 Widgets: one frameless tool
// window per ZvWindow, painting the window's canvas into a QImage and handing mouse events to
// the window (clicks) or the event queue (drags, releases).
//
// Focus: a window does not take the keyboard focus when shown or clicked. It takes it while
// the window layer says it is the key window (kZvWindowDidBecomeKeyNotification) and gives it
// up again when it resigns. Qt widgets embedded in a window (the standard controls) sit over
// a view of the window's tree that stands for them: clicks on them reach the window first, so
// the window decides about key status before the control sees the click. A window of another
// program that had the keyboard when one of ours became key gets it back when ours resigns
// and none of ours follows (a palette's field typed in gives the keyboard back to the field
// it works for).
//
// Qt's events are pumped from the run loop. Main thread only; needs a QApplication.
#ifndef ZV_QT_BACKEND_H
#define ZV_QT_BACKEND_H

#include "ZvAppKit.h"

#include <map>
#include <memory>

class QObject;
class QWidget;
class ZvQtWindow;

class ZvQtBackend : public ZvWindowBackend {
 public:
  // Installs itself as the default backend of new windows and takes the screens from Qt.
  ZvQtBackend();
  ~ZvQtBackend() override;
  ZvQtBackend(const ZvQtBackend &) = delete;
  ZvQtBackend &operator=(const ZvQtBackend &) = delete;

  // The backend installed last (null when none).
  static ZvQtBackend *current();

  void windowDidOrderFront(ZvWindow *w) override;
  void windowDidOrderOut(ZvWindow *w) override;
  void windowNeedsRepaint(ZvWindow *w) override;
  void windowDidClose(ZvWindow *w) override;

  // The Qt window that shows a ZvWindow (null when it has none yet).
  QWidget *widgetFor(ZvWindow *w) const;
  // The same, created (hidden) when missing.
  QWidget *ensureWidgetFor(ZvWindow *w);
  // Puts a Qt widget into the window over the proxy view, which gives its place (the view's
  // bounds in the window) and receives the window's events for it. The widget belongs to the
  // Qt window from then on; it follows the proxy's frame on every repaint and hides with it.
  void embed(ZvWindow *w, ZvView *proxy, QWidget *widget);
  // Whether the Qt window of w accepts the keyboard focus now.
  bool acceptsFocus(ZvWindow *w) const;
  // Reads the screens (bottom-left origin, the primary screen first).
  static void updateScreens();

 private:
  ZvQtWindow *ensure(ZvWindow *w);
  void placeAboveLowerLevels(ZvWindow *w, ZvQtWindow *q);
  void keyDidChange(ZvWindow *w, bool key);
  // The X window with the keyboard now when it is none of ours; giving it back.
  unsigned long foreignFocusWindow() const;
  void giveKeyboardBack();
  std::map<ZvWindow *, std::unique_ptr<ZvQtWindow>> m_windows;
  unsigned long m_keyboardOwner = 0;  // another program's window, kept while ours is key
  std::unique_ptr<QObject> m_filter;
  ZvWindow *m_key = nullptr;
  uint64_t m_pump = 0;
};

#endif
