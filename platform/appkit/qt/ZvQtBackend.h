// Shows the window layer's windows on a real screen through Qt 6 Widgets: one frameless tool
// window per ZvWindow that never takes the focus, painting the window's canvas into a QImage
// and handing mouse events to the window (clicks) or the event queue (drags, releases).
// Qt's events are pumped from the run loop. Main thread only; needs a QApplication.
#ifndef ZV_QT_BACKEND_H
#define ZV_QT_BACKEND_H

#include "ZvAppKit.h"

#include <map>
#include <memory>

class QWidget;
class ZvQtWindow;

class ZvQtBackend : public ZvWindowBackend {
 public:
  // Installs itself as the default backend of new windows and takes the screens from Qt.
  ZvQtBackend();
  ~ZvQtBackend() override;

  void windowDidOrderFront(ZvWindow *w) override;
  void windowDidOrderOut(ZvWindow *w) override;
  void windowNeedsRepaint(ZvWindow *w) override;
  void windowDidClose(ZvWindow *w) override;

  // The Qt window that shows a ZvWindow (null when it has none yet).
  QWidget *widgetFor(ZvWindow *w) const;
  // Reads the screens (bottom-left origin, the primary screen first).
  static void updateScreens();

 private:
  ZvQtWindow *ensure(ZvWindow *w);
  std::map<ZvWindow *, std::unique_ptr<ZvQtWindow>> m_windows;
  uint64_t m_pump = 0;
};

#endif
