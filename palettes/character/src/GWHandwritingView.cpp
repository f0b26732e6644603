/*
 * Records mouse drags as strokes and draws them as ink inside a rounded frame with a centre cross.
 * A mouse press adds a stroke to m_strokes and tracking appends its points; drawing, undo and
 * clear all work on that same list. The delegate is told after a stroke is finished and after
 * strokes are removed.
 */
#include "GWHandwritingView.h"

#include "ZvCanvas.h"
#include "ZvInk.h"

#include <cmath>

GWHandwritingView::GWHandwritingView(const ZvRect &frame) : ZvView(frame) { m_strokes.reserve(31); }

ZvRect GWHandwritingView::framePathRect() const {
  ZvRect b = bounds();
  return ZvRect(std::floor(b.x()), std::floor(b.y()), std::floor(b.width()), std::floor(b.height()));
}

void GWHandwritingView::drawBackground(ZvCanvas &canvas) {
  canvas.save();
  ZvRect p = framePathRect();
  canvas.fillRoundedRect(p, 10, ZvColor::white(1));
  canvas.strokeRoundedRect(p, 10, 1, ZvColor::white(0.8));
  // The half unit centres a 1-unit line on a pixel row: a height of 200 from y 0 gives 100.5, so
  // the line covers 100 to 101.
  double y = std::floor(p.height() / 2 + p.y()) + 0.5, x = std::floor(p.width() / 2 + p.x()) + 0.5;
  canvas.strokeLine(ZvPoint{p.x(), y}, ZvPoint{p.x() + p.width(), y}, 1, ZvColor::white(2.0 / 3.0));
  canvas.strokeLine(ZvPoint{x, p.y()}, ZvPoint{x, p.y() + p.height()}, 1, ZvColor::white(2.0 / 3.0));
  canvas.restore();
}

void GWHandwritingView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  canvas.save();
  canvas.clip(framePathRect());
  drawBackground(canvas);
  double half = m_lineWidth / 2;
  for (const RHStroke &s : m_strokes) {
    if (s.numberOfPoints() == 0) continue;
    RHRect b = s.bounds();
    // The bounds follow the points, while the ink reaches half a line width further. For a line
    // width of 4, a stroke from x 10 to 30 is tested as 8 to 32.
    ZvRect grown(b.x - half, b.y - half, b.width + m_lineWidth, b.height + m_lineWidth);
    if (!grown.intersects(dirty)) continue;
    ZvStrokeInk(
        canvas, s.numberOfPoints(),
        [&s](size_t i) {
          RHPoint p = s.pointAtIndex(i);
          return ZvPoint{p.x, p.y};
        },
        m_lineWidth, ZvColor::black(), false);
  }
  canvas.restore();
}

void GWHandwritingView::mouseDown(const ZvEvent &e) {
  ZvPoint start = convertFromWindow(e.locationInWindow);
  m_strokes.emplace_back(RHPoint{start.x, start.y});
  // The reference is valid only while m_strokes neither grows nor shrinks, so nothing may add or
  // remove strokes during tracking.
  RHStroke &stroke = m_strokes.back();
  ZvTrackInkStroke(*this, start, m_lineWidth, [&stroke](ZvPoint p) { stroke.addPoint(RHPoint{p.x, p.y}); });
  setNeedsDisplay();
  noteStrokesDidChange();
}

void GWHandwritingView::noteStrokesDidChange() {
  if (m_delegate) m_delegate->handwritingViewStrokesDidChange(*this);
}

void GWHandwritingView::removeLastStroke() {
  // With nothing to remove, the delegate isn't called and no redraw is requested.
  if (m_strokes.empty()) return;
  m_strokes.pop_back();
  noteStrokesDidChange();
  setNeedsDisplay();
}

void GWHandwritingView::clear() {
  if (m_strokes.empty()) return;
  m_strokes.clear();
  noteStrokesDidChange();
  setNeedsDisplay();
}
