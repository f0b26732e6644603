// The ink canvas: strokes from the mouse, drawn as ink, with the recognised strokes over it.
#include "VoHandWritingViews.h"
#include "ZvInk.h"

#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <cmath>

namespace {

// The inset of half a point keeps the one-point outline inside the rectangle and centred on
// pixels.
void FrameRect(ZvCanvas &canvas, const ZvRect &r, const ZvColor &c) {
  ZvRect f = r.insetBy(0.5, 0.5);
  canvas.strokePolygon({{f.minX(), f.minY()}, {f.maxX(), f.minY()}, {f.maxX(), f.maxY()}, {f.minX(), f.maxY()}}, 1, c);
}

// A stroke as ink, moved by (dx, dy); round dots at its points for round caps and joins.
void StrokePolyline(ZvCanvas &canvas, const RHStroke &s, double dx, double dy, double width, const ZvColor &c,
                    bool roundEnds) {
  // The points are shifted as they are read, so the stroke itself stays in its own coordinates.
  ZvStrokeInk(
      canvas, s.numberOfPoints(),
      [&](size_t i) {
        RHPoint p = s.pointAtIndex(i);
        return ZvPoint{p.x + dx, p.y + dy};
      },
      width, c, roundEnds);
}
}  // namespace

VoHandWritingView::VoHandWritingView(const ZvRect &frame) : ZvView(frame) { m_strokes.reserve(31); }

void VoHandWritingView::strokesDidChange() {
  // Recognised strokes belong to the ink before the change. They are cleared before the
  // notification, so an observer that sets new ones while handling it does not lose them.
  m_recognizedStrokes.clear();
  ZvNotificationCenter::defaultCenter().post(kVoHWStrokesDidChanngeNotification, this);
}

void VoHandWritingView::removeLastStroke() {
  // An empty canvas causes neither a redraw nor a notification, so observers hear only of real
  // changes.
  if (m_strokes.empty()) return;
  m_strokes.pop_back();
  setNeedsDisplay();
  strokesDidChange();
}

void VoHandWritingView::clearAllStrokes() {
  if (m_strokes.empty()) return;
  m_strokes.clear();
  setNeedsDisplay();
  strokesDidChange();
}

void VoHandWritingView::setRecognizedStrokes(const std::vector<RHStroke> &strokes) {
  m_recognizedStrokes = strokes;
  setNeedsDisplay();
}

bool VoHandWritingView::validateUserInterfaceItem(const std::string &action) const {
  // Enabled under the same condition in which the two methods do something: at least one stroke.
  if (action == "removeLastStroke:" || action == "clearAllStrokes:") return !m_strokes.empty();
  return false;  // no other action is answered here
}

std::shared_ptr<ZvMenu> VoHandWritingView::menuForEvent(const ZvEvent &e) {
  if (!superview()) return nullptr;
  // hitTest expects a point in the superview's coordinates, hence the conversion there and the
  // check for a superview above.
  ZvPoint p = superview()->convertFromWindow(e.locationInWindow);
  if (hitTest(p) != this) return nullptr;
  auto menu = std::make_shared<ZvMenu>();
  for (const char *action : {"removeLastStroke:", "clearAllStrokes:"}) {
    ZvMenuItem item;
    item.title = action;
    item.enabled = validateUserInterfaceItem(action);
    std::string a = action;
    // The action keeps its own copy of the name but a plain pointer to the view, so the view must
    // outlive the menu's use.
    item.action = [this, a](const ZvMenuItem &) {
      if (a == "removeLastStroke:")
        removeLastStroke();
      else
        clearAllStrokes();
    };
    menu->items.push_back(std::move(item));
  }
  return menu;
}

ZvView *VoHandWritingView::hitTest(ZvPoint pointInSuperview) {
  // If the base class finds nothing, a visible view still claims every point in its frame, so a
  // stroke can begin anywhere on it.
  if (ZvView *hit = ZvView::hitTest(pointInSuperview)) return hit;
  return !isHidden() && frame().contains(pointInSuperview) ? this : nullptr;
}

void VoHandWritingView::mouseDown(const ZvEvent &e) {
  ZvPoint start = convertFromWindow(e.locationInWindow);
  m_strokes.emplace_back(RHPoint{start.x, start.y});
  // This reference points into m_strokes and is used by the tracking callback. Nothing may add or
  // remove strokes until tracking returns, or it would dangle.
  RHStroke &stroke = m_strokes.back();
  ZvTrackInkStroke(*this, start, m_penSize, [&stroke](ZvPoint p) { stroke.addPoint(RHPoint{p.x, p.y}); });
  setNeedsDisplay();
  // Observers are told once per stroke, after its last point, and not for each point added.
  strokesDidChange();
}

void VoHandWritingView::drawBackground(ZvCanvas &canvas) {
  if (!m_drawsBackground) return;
  canvas.save();
  if (m_backgroundColor)
    canvas.fillRect(bounds(), *m_backgroundColor);
  else
    canvas.eraseRect(bounds(), VoHWColors::erase());
  FrameRect(canvas, bounds(), VoHWColors::lightGray());
  canvas.restore();
}

void VoHandWritingView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  drawBackground(canvas);
  canvas.save();
  // Rebuilt on each pass; afterwards it holds the indexes of the strokes that touched the dirty
  // area, in drawing order.
  m_lastDrawn.clear();
  ZvColor ink = m_penColor.value_or(ZvColor::black());
  double half = m_penSize / 2;
  for (size_t i = 0; i < m_strokes.size(); ++i) {
    const RHStroke &s = m_strokes[i];
    if (s.numberOfPoints() == 0) continue;
    RHRect b = s.bounds();
    // The bounds cover only the points, while the ink reaches half a pen width beyond them. A
    // level stroke of height 0 with a pen of 4 thus becomes 4 high and is not missed by the dirty
    // test.
    ZvRect grown(b.x - half, b.y - half, b.width + 2 * half, b.height + 2 * half);
    if (!grown.intersects(dirty)) continue;
    m_lastDrawn.push_back(i);
    StrokePolyline(canvas, s, 0, 0, m_penSize, ink, true);
  }
  if (m_drawsRecognizedStrokes) {
    ZvRect sub = subcanvasRect();
    FrameRect(canvas, sub, ink);
    for (const RHStroke &s : m_recognizedStrokes) {
      if (s.numberOfPoints() == 0) continue;
      // Recognised strokes are placed relative to the subcanvas, so its origin is added to each
      // point.
      StrokePolyline(canvas, s, sub.x(), sub.y(), 2, ZvColor{1, 0, 0, 1}, false);
    }
    // A second pass puts the point markers on top of all the red lines, even where strokes cross.
    // Each is a 2-point dot centred on its point.
    for (const RHStroke &s : m_recognizedStrokes)
      for (uint64_t i = 0; i < s.numberOfPoints(); ++i) {
        RHPoint p = s.pointAtIndex(i);
        canvas.fillRoundedRect(ZvRect(p.x + sub.x() - 1, p.y + sub.y() - 1, 2, 2), 1, ZvColor{0, 0, 1, 1});
      }
  }
  if (!m_notice.empty()) {
    ZvTextLayout layout(m_notice, ZvFont::boldSystemFont(18), false);
    layout.setColor(ZvColor::white(1));
    ZvSize s = layout.lineSize();
    // The text is centred across and starts a third of the way down, with 24 points of padding at
    // the sides and 18 above and below. Text 100 wide in a view 400 wide gives a box from 126, 148
    // wide.
    ZvRect box(bounds().minX() + (bounds().width() - s.width) / 2 - 24, bounds().minY() + bounds().height() / 3 - 18,
               s.width + 48, s.height + 36);
    canvas.fillRoundedRect(box, 10, ZvColor{0.55, 0.1, 0.1, 0.9});
    canvas.drawLayout(layout, ZvPoint{box.minX() + 24, box.minY() + 18});
  }
  canvas.restore();
}

void VoHandWritingView::setNotice(std::u16string notice) {
  // Setting the same text again costs no redraw. An empty notice takes the box away, as drawRect
  // skips it.
  if (notice == m_notice) return;
  m_notice = std::move(notice);
  setNeedsDisplay();
}
