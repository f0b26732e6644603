#include "GWHandwritingView.h"

#include "ZvCanvas.h"
#include "ZvLog.h"

#include <cmath>
#include <exception>

namespace {
constexpr const char *kTag = "Glyphwell";
}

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
    ZvRect grown(b.x - half, b.y - half, b.width + m_lineWidth, b.height + m_lineWidth);
    if (!grown.intersects(dirty)) continue;
    for (uint64_t i = 1; i < s.numberOfPoints(); ++i) {
      RHPoint a = s.pointAtIndex(i - 1), c = s.pointAtIndex(i);
      canvas.strokeLine(ZvPoint{a.x, a.y}, ZvPoint{c.x, c.y}, m_lineWidth, ZvColor::black());
    }
  }
  canvas.restore();
}

void GWHandwritingView::mouseDown(const ZvEvent &e) {
  ZvPoint start = convertFromWindow(e.locationInWindow);
  m_strokes.emplace_back(RHPoint{start.x, start.y});
  RHStroke &stroke = m_strokes.back();
  ZvPoint previous = start;
  try {
    auto &app = ZvApplication::shared();
    for (;;) {
      auto next = app.nextEvent(kZvLeftMouseDraggedMask | kZvLeftMouseUpMask, ZvApplication::Clock::time_point::max());
      if (!next) break;
      ZvPoint p = convertFromWindow(next->locationInWindow);
      if (next->type == ZvEventType::LeftMouseUp) {
        stroke.addPoint(RHPoint{p.x, p.y});
        break;
      }
      if (next->type != ZvEventType::LeftMouseDragged) continue;
      double half = m_lineWidth / 2;
      ZvRect r(std::min(previous.x, p.x) - half, std::min(previous.y, p.y) - half, std::fabs(p.x - previous.x) + m_lineWidth,
               std::fabs(p.y - previous.y) + m_lineWidth);
      stroke.addPoint(RHPoint{p.x, p.y});
      setNeedsDisplayInRect(r);
      previous = p;
    }
  } catch (const std::exception &ex) {
    ZvLog(ZvLogDebug, kTag, "mouse tracking ended: %s", ex.what());
  }
  setNeedsDisplay();
  noteStrokesDidChange();
}

void GWHandwritingView::noteStrokesDidChange() {
  if (m_delegate) m_delegate->handwritingViewStrokesDidChange(*this);
}

void GWHandwritingView::removeLastStroke() {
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
