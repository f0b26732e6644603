// A split view without a screen: two panes stacked top and bottom with one horizontal
// divider (index 0). The divider's position is the top pane's height. The bottom pane may
// collapse: it is then hidden and keeps its last frame height, and the divider sits at the
// largest position. A delegate may constrain the divider and lay the panes out on a resize.
// Flipped. Main thread only.
#ifndef ZV_SPLIT_VIEW_H
#define ZV_SPLIT_VIEW_H

#include "ZvAppKit.h"

#include <algorithm>
#include <functional>
#include <memory>

class ZvSplitView : public ZvView {
 public:
  enum class DividerStyle { Thick = 1, Thin = 2, PaneSplitter = 3 };

  struct Delegate {
    std::function<bool(ZvSplitView &, ZvView *subview)> canCollapseSubview;
    std::function<double(ZvSplitView &, double proposed, long divider)> constrainMaxCoordinate;
    std::function<double(ZvSplitView &, double proposed, long divider)> constrainSplitPosition;
    std::function<void(ZvSplitView &, ZvSize oldSize)> resizeSubviewsWithOldSize;
    std::function<void(ZvSplitView &)> didResizeSubviews;
  };

  ZvSplitView(const ZvRect &frame, std::shared_ptr<ZvView> top, std::shared_ptr<ZvView> bottom) : ZvView(frame) {
    addSubview(top);
    addSubview(bottom);
    double t = dividerThickness();
    double h = std::max(0.0, frame.height() - t) / 2;
    top->setFrame(ZvRect(0, 0, frame.width(), h));
    bottom->setFrame(ZvRect(0, h + t, frame.width(), frame.height() - h - t));
  }
  bool isFlipped() const override { return true; }

  ZvView *topPane() const { return subviews().size() > 0 ? subviews()[0].get() : nullptr; }
  ZvView *bottomPane() const { return subviews().size() > 1 ? subviews()[1].get() : nullptr; }
  void setDelegate(Delegate d) { m_delegate = std::move(d); }

  DividerStyle dividerStyle() const { return m_style; }
  void setDividerStyle(DividerStyle s) { m_style = s; }
  double dividerThickness() const { return m_style == DividerStyle::Thin ? 1 : 9; }

  double minPossiblePositionOfDivider() const { return 0; }
  double maxPossiblePositionOfDivider() const { return std::max(0.0, bounds().height() - dividerThickness()); }
  bool isSubviewCollapsed(const ZvView *v) const { return v == bottomPane() && m_collapsed; }
  double dividerPosition() const { return topPane()->frame().height(); }

  // Places the divider: the top pane gets the position as its height, the bottom pane the
  // rest; a position at the largest one collapses a bottom pane that may collapse.
  void setPosition(double position) {
    double t = dividerThickness(), H = bounds().height(), W = bounds().width();
    position = std::clamp(position, 0.0, maxPossiblePositionOfDivider());
    ZvView *top = topPane(), *bottom = bottomPane();
    bool collapse = position >= maxPossiblePositionOfDivider() && canCollapse(bottom);
    if (collapse) {
      top->setFrame(ZvRect(0, 0, W, std::max(0.0, H - t)));
      bottom->setFrame(ZvRect(0, H, W, bottom->frame().height()));
      bottom->setHidden(true);
      m_collapsed = true;
    } else {
      top->setFrame(ZvRect(0, 0, W, position));
      bottom->setFrame(ZvRect(0, position + t, W, H - position - t));
      bottom->setHidden(false);
      m_collapsed = false;
    }
    if (m_delegate.didResizeSubviews) m_delegate.didResizeSubviews(*this);
    setNeedsDisplay();
  }
  // A drag of the divider to the proposed position, through the delegate's constraints.
  void dragDividerTo(double proposed) {
    double p = proposed;
    if (m_delegate.constrainMaxCoordinate) p = std::min(p, m_delegate.constrainMaxCoordinate(*this, maxPossiblePositionOfDivider(), 0));
    if (m_delegate.constrainSplitPosition) p = m_delegate.constrainSplitPosition(*this, p, 0);
    bool collapsing = proposed >= maxPossiblePositionOfDivider() && canCollapse(bottomPane());
    setPosition(collapsing ? maxPossiblePositionOfDivider() : p);
  }
  // Used by the delegate's resize hook: the panes' frames as laid out there; the collapsed
  // state follows the bottom pane's visibility.
  void setCollapsedForLayout(bool collapsed) { m_collapsed = collapsed; }

  void setFrame(const ZvRect &frame) override {
    ZvSize old = this->frame().size;
    ZvView::setFrame(frame);
    if (old == frame.size) return;
    if (m_delegate.resizeSubviewsWithOldSize) {
      m_delegate.resizeSubviewsWithOldSize(*this, old);
    } else {
      ZvView *top = topPane(), *bottom = bottomPane();
      double d = frame.height() - old.height;
      top->setFrame(ZvRect(0, 0, frame.width(), std::max(0.0, top->frame().height() + d)));
      bottom->setFrame(ZvRect(0, top->frame().maxY() + dividerThickness(), frame.width(), bottom->frame().height()));
    }
    if (m_delegate.didResizeSubviews) m_delegate.didResizeSubviews(*this);
  }

  void drawRect(ZvCanvas &canvas, const ZvRect &) override {
    double y = topPane()->frame().maxY();
    canvas.fillRect(ZvRect(bounds().minX(), y, bounds().width(), dividerThickness()), ZvColor::white(0.85));
  }

 private:
  bool canCollapse(ZvView *v) { return m_delegate.canCollapseSubview && m_delegate.canCollapseSubview(*this, v); }
  Delegate m_delegate;
  DividerStyle m_style = DividerStyle::Thin;
  bool m_collapsed = false;
};

#endif
