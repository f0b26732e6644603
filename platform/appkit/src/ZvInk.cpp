/*
 * Follows a pen stroke with the mouse and paints strokes from stored points. Tracking runs its own
 * event loop until the button is released, passing each point in view coordinates to the caller's
 * callback and marking the area around the new segment for redraw. Painting fetches points by
 * index, so the caller keeps them in whatever form it likes.
 */
#include "ZvInk.h"

#include "ZvLog.h"

#include <algorithm>
#include <cmath>
#include <exception>

void ZvTrackInkStroke(ZvView &view, ZvPoint start, double penWidth, const std::function<void(ZvPoint)> &addPoint) {
  ZvPoint previous = start;
  const double half = penWidth / 2;
  try {
    auto &app = ZvApplication::shared();
    for (;;) {
      auto next = app.nextEvent(kZvLeftMouseDraggedMask | kZvLeftMouseUpMask, ZvApplication::Clock::time_point::max());
      if (!next) break;
      ZvPoint p = view.convertFromWindow(next->locationInWindow);
      addPoint(p);
      if (next->type == ZvEventType::LeftMouseUp) break;
      // The box around the segment is widened by half the pen on each side: from x 10 to 14 with
      // width 2 it spans 9 to 15.
      view.setNeedsDisplayInRect(ZvRect(std::min(previous.x, p.x) - half, std::min(previous.y, p.y) - half,
                                        std::fabs(p.x - previous.x) + penWidth, std::fabs(p.y - previous.y) + penWidth));
      previous = p;
    }
  } catch (const std::exception &ex) {
    ZvLog(ZvLogWarning, "appkit", "mouse tracking of a stroke ended: %s", ex.what());
  }
}

void ZvStrokeInk(ZvCanvas &canvas, size_t count, const std::function<ZvPoint(size_t)> &pointAt, double width,
                 const ZvColor &color, bool roundDots) {
  ZvPoint previous{};
  for (size_t i = 0; i < count; ++i) {
    ZvPoint p = pointAt(i);
    if (i > 0) canvas.strokeLine(previous, p, width, color);
    // The dots round off joints and ends, and make a stroke of one point visible, since that has
    // no segment.
    if (roundDots) canvas.fillRoundedRect(ZvRect(p.x - width / 2, p.y - width / 2, width, width), width / 2, color);
    previous = p;
  }
}
