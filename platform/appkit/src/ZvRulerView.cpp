/*
 * Lays out a scroll view's content beside optional rulers along two of its edges. The setters for
 * thickness, rulers, visibility and frame all end in tile(), which works out the ruler and content
 * frames afresh from the current size, so no earlier layout has to be undone.
 */
#include "ZvRulerView.h"

#include <algorithm>

ZvRulerView::ZvRulerView(ZvRulerScrollView *scrollView, ZvRulerOrientation orientation)
    : m_scrollView(scrollView), m_orientation(orientation) {}

void ZvRulerView::setRuleThickness(double t) {
  // A negative thickness counts as 0.
  m_ruleThickness = t < 0 ? 0 : t;
  if (m_scrollView) m_scrollView->tile();
}

void ZvRulerView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  canvas.fillRect(dirty, ZvColor::white(0.95));
  drawHashMarksAndLabelsInRect(canvas, dirty);
}

void ZvRulerScrollView::setHorizontalRulerView(std::shared_ptr<ZvRulerView> ruler) {
  // The old ruler leaves the view tree before its pointer is replaced. Passing null just removes
  // it.
  if (m_horizontal) m_horizontal->removeFromSuperview();
  m_horizontal = std::move(ruler);
  if (m_horizontal) {
    addSubview(m_horizontal);
    m_horizontal->setHidden(!m_rulersVisible);
  }
  tile();
}

void ZvRulerScrollView::setVerticalRulerView(std::shared_ptr<ZvRulerView> ruler) {
  if (m_vertical) m_vertical->removeFromSuperview();
  m_vertical = std::move(ruler);
  if (m_vertical) {
    addSubview(m_vertical);
    m_vertical->setHidden(!m_rulersVisible);
  }
  tile();
}

void ZvRulerScrollView::setRulersVisible(bool visible) {
  m_rulersVisible = visible;
  if (m_horizontal) m_horizontal->setHidden(!visible);
  if (m_vertical) m_vertical->setHidden(!visible);
  tile();
}

void ZvRulerScrollView::setFrame(const ZvRect &frame) {
  // The base class goes first, because tile() reads the size back through frame().
  ZvView::setFrame(frame);
  tile();
}

void ZvRulerScrollView::tile() {
  ZvSize size = frame().size;
  // A missing or hidden ruler takes no room. With a size of 300 x 200, top 16 and left 20, the
  // content gets (20, 16, 280, 184).
  double top = m_rulersVisible && m_horizontal ? m_horizontal->requiredThickness() : 0;
  double left = m_rulersVisible && m_vertical ? m_vertical->requiredThickness() : 0;
  if (m_horizontal) m_horizontal->setFrame(ZvRect(left, 0, std::max(0.0, size.width - left), top));
  if (m_vertical) m_vertical->setFrame(ZvRect(0, top, left, std::max(0.0, size.height - top)));
  contentView()->setFrame(ZvRect(left, top, std::max(0.0, size.width - left), std::max(0.0, size.height - top)));
}
