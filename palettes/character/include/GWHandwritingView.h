// GWHandwritingView: the ink view of the handwriting search panel. Collects pen strokes from
// the mouse, draws them over a framed cross, and tells its delegate of every change.
// Main thread only.
#ifndef GW_HANDWRITING_VIEW_H
#define GW_HANDWRITING_VIEW_H

#include "RHStroke.h"
#include "ZvAppKit.h"

#include <vector>

class GWHandwritingView;

class GWHandwritingViewDelegate {
 public:
  virtual ~GWHandwritingViewDelegate() = default;
  virtual void handwritingViewStrokesDidChange(GWHandwritingView &) {}
};

class GWHandwritingView : public ZvView {
 public:
  explicit GWHandwritingView(const ZvRect &frame = ZvRect());
  bool isFlipped() const override { return true; }
  bool acceptsFirstMouse() const { return true; }
  // The rounded rectangle of the bounds (each of x, y, width, height rounded down), radius 10.
  ZvRect framePathRect() const;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  void mouseDown(const ZvEvent &e) override;
  size_t numberOfStrokes() const { return m_strokes.size(); }
  void drawBackground(ZvCanvas &canvas);
  void noteStrokesDidChange();
  void removeLastStroke();
  void clear();
  double lineWidth() const { return m_lineWidth; }
  void setLineWidth(double w) { m_lineWidth = w; }
  GWHandwritingViewDelegate *delegate() const { return m_delegate; }
  void setDelegate(GWHandwritingViewDelegate *d) { m_delegate = d; }
  const std::vector<RHStroke> &strokes() const { return m_strokes; }

 private:
  std::vector<RHStroke> m_strokes;
  double m_lineWidth = 2.0;
  GWHandwritingViewDelegate *m_delegate = nullptr;
};

#endif
