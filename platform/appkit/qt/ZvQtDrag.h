// Drag sessions on Qt: a session begun through ZvDragManager becomes a QDrag from the
// source window's widget, its pasteboard read on demand and its image as the pixmap.
// Main thread only; needs a QApplication and the Qt window backend.
#ifndef ZV_QT_DRAG_H
#define ZV_QT_DRAG_H

#include "ZvPasteboard.h"

#include <functional>
#include <memory>

class QDrag;
class QWidget;

// A QDrag of the session (not yet started); null without items.
QDrag *ZvQtMakeDrag(const ZvDraggingSession &session, QWidget *source);

class ZvQtDragBackend {
 public:
  // Installs itself as ZvDragManager's backend; sourceWidget finds the widget a session
  // starts from (null: the session is recorded only).
  explicit ZvQtDragBackend(std::function<QWidget *(const ZvDraggingSession &)> sourceWidget);
  ~ZvQtDragBackend();
  ZvQtDragBackend(const ZvQtDragBackend &) = delete;
  ZvQtDragBackend &operator=(const ZvQtDragBackend &) = delete;
};

#endif
