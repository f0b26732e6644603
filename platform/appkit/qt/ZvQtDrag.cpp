// Drag sessions as QDrags.
#include "ZvQtDrag.h"

#include "ZvQtPasteboard.h"

#include <QtGui/QDrag>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

// Both checks run before the QDrag is allocated, so a null return leaves nothing to delete; source
// becomes the drag's parent.
QDrag *ZvQtMakeDrag(const ZvDraggingSession &session, QWidget *source) {
  if (session.items.empty() || !session.pasteboard) return nullptr;
  auto *drag = new QDrag(source);
  drag->setMimeData(ZvQtMakeLazyMimeData(session.pasteboard));
  const auto &png = session.items.front().imagePNG;
  QPixmap pixmap;
  // Just the first item's image is shown. With no PNG data, or data that fails to decode, the drag
  // goes on without a pixmap.
  if (!png.empty() && pixmap.loadFromData(png.data(), static_cast<uint>(png.size()), "PNG")) drag->setPixmap(pixmap);
  return drag;
}

ZvQtDragBackend::ZvQtDragBackend(std::function<QWidget *(const ZvDraggingSession &)> sourceWidget) {
  ZvDragManager::shared().setBackend([sourceWidget](std::shared_ptr<ZvDraggingSession> session) {
    QWidget *source = sourceWidget ? sourceWidget(*session) : nullptr;
    if (!source) return;
    QDrag *drag = ZvQtMakeDrag(*session, source);
    if (!drag) return;
    // Starts from no action and adds one Qt flag per mask bit: copy and link set gives CopyAction
    // | LinkAction. CopyAction is the default proposed to exec, which returns when the drag ends.
    Qt::DropActions actions = Qt::IgnoreAction;
    if (session->sourceOperationMask & kZvDragOperationCopy) actions |= Qt::CopyAction;
    if (session->sourceOperationMask & kZvDragOperationMove) actions |= Qt::MoveAction;
    if (session->sourceOperationMask & kZvDragOperationLink) actions |= Qt::LinkAction;
    drag->exec(actions, Qt::CopyAction);
  });
}

ZvQtDragBackend::~ZvQtDragBackend() { ZvDragManager::shared().setBackend(nullptr); }
