// Scripted events, PNG references and pixel probes of the palette view tests.
#pragma once

#include "VoHandWritingViews.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include "../../../../tests/support/canvas_reference.h"

namespace hwtest {

inline ZvEvent Mouse(ZvWindow &w, ZvEventType type, ZvPoint windowPoint, int clicks = 1) {
  ZvEvent e;
  e.type = type;
  e.window = &w;
  e.locationInWindow = windowPoint;
  e.clickCount = clicks;
  return e;
}

// A press at a point of the view, drags through the others, release at the last (or at the
// press point); the window dispatches the press and the view's loop takes the rest.
inline void Drag(ZvWindow &w, ZvView &view, std::vector<ZvPoint> points, int clicks = 1) {
  auto &app = ZvApplication::shared();
  for (size_t i = 1; i < points.size(); ++i)
    app.postEvent(Mouse(w, ZvEventType::LeftMouseDragged, view.convertToWindow(points[i])));
  app.postEvent(Mouse(w, ZvEventType::LeftMouseUp, view.convertToWindow(points.back())));
  w.sendEvent(Mouse(w, ZvEventType::LeftMouseDown, view.convertToWindow(points.front()), clicks));
}

inline ::testing::AssertionResult MatchesReference(const ZvCanvas &canvas, const std::string &name) {
  return ZvCanvasMatchesReference(canvas, "handwriting/views/tests/data", name);
}

struct Pixel {
  int a, r, g, b;
};
inline Pixel At(const ZvCanvas &c, int x, int y) {
  const unsigned char *p = c.pixels() + y * c.stride() + x * 4;
  return Pixel{p[3], p[2], p[1], p[0]};
}
// Pixels of the region (canvas coordinates) passing the test.
template <typename F>
int Count(const ZvCanvas &c, const ZvRect &r, F test) {
  int n = 0;
  for (int y = int(r.minY()); y < int(r.maxY()); ++y)
    for (int x = int(r.minX()); x < int(r.maxX()); ++x)
      if (x >= 0 && y >= 0 && x < c.width() && y < c.height() && test(At(c, x, y))) ++n;
  return n;
}

}  // namespace hwtest
