// Rulers of a scroll view: a horizontal ruler above the content and a vertical one to its
// left, each labelling its client view (usually the document view). ZvRulerScrollView
// places the rulers it has and shows or hides them together; a ruler draws its background
// and then whatever drawHashMarksAndLabelsInRect draws (nothing here). Main thread only.
#ifndef ZV_RULER_VIEW_H
#define ZV_RULER_VIEW_H

#include "ZvAppKit.h"

#include <memory>

enum class ZvRulerOrientation { Horizontal, Vertical };

class ZvRulerScrollView;

class ZvRulerView : public ZvView {
 public:
  ZvRulerView(ZvRulerScrollView *scrollView, ZvRulerOrientation orientation);
  ZvRulerOrientation orientation() const { return m_orientation; }
  ZvRulerScrollView *scrollView() const { return m_scrollView; }
  double ruleThickness() const { return m_ruleThickness; }
  void setRuleThickness(double t);
  // The thickness the scroll view gives the ruler: the rule plus room for hash marks.
  virtual double requiredThickness() const { return m_ruleThickness + 8.0; }
  ZvView *clientView() const { return m_clientView; }
  void setClientView(ZvView *view) {
    m_clientView = view;
    setNeedsDisplay();
  }
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  virtual void drawHashMarksAndLabelsInRect(ZvCanvas &, const ZvRect &) {}

 private:
  ZvRulerScrollView *m_scrollView;
  ZvRulerOrientation m_orientation;
  double m_ruleThickness = 16.0;
  ZvView *m_clientView = nullptr;
};

// A scroll view (flipped: top-left origin) with rulers above and left of its content.
class ZvRulerScrollView : public ZvScrollView {
 public:
  using ZvScrollView::ZvScrollView;
  bool isFlipped() const override { return true; }
  ZvRulerView *horizontalRulerView() const { return m_horizontal.get(); }
  ZvRulerView *verticalRulerView() const { return m_vertical.get(); }
  void setHorizontalRulerView(std::shared_ptr<ZvRulerView> ruler);
  void setVerticalRulerView(std::shared_ptr<ZvRulerView> ruler);
  bool rulersVisible() const { return m_rulersVisible; }
  void setRulersVisible(bool visible);
  void setFrame(const ZvRect &frame) override;
  // Lays out the rulers and the clip view.
  void tile();

 private:
  std::shared_ptr<ZvRulerView> m_horizontal, m_vertical;
  bool m_rulersVisible = false;
};

#endif
