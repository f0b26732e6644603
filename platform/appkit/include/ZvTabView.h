// A tab view without a screen: items with an identifier, a label and a view; a strip of
// labels along the top and the selected item's view in the content rectangle below it.
// The delegate is told before and after the selection changes. Flipped. Main thread only.
#ifndef ZV_TAB_VIEW_H
#define ZV_TAB_VIEW_H

#include "ZvAppKit.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Keeps a list of labelled items, draws their labels as a strip of tabs and has at most one item's
// view as its subview. A click goes from mouseDown through indexOfTabAtPoint to
// selectTabViewItemAtIndex, which swaps the views and calls the two hooks. Drawing, hit testing
// and accessibility share the geometry of tabRects, so a tab is clicked where it is painted. Items
// are added first and get their views afterwards through setView.
class ZvTabView;

struct ZvTabViewItem {
  std::string identifier;
  std::u16string label;
  std::shared_ptr<ZvView> view;
};

class ZvTabView : public ZvView {
 public:
  static constexpr double kStripHeight = 24;
  using Hook = std::function<void(ZvTabView &tabView, ZvTabViewItem *item)>;

  using ZvView::ZvView;
  bool isFlipped() const override { return true; }

  void setWillSelect(Hook hook) { m_willSelect = std::move(hook); }
  void setDidSelect(Hook hook) { m_didSelect = std::move(hook); }

  size_t numberOfTabViewItems() const { return m_items.size(); }
  ZvTabViewItem *tabViewItemAtIndex(size_t i) { return i < m_items.size() ? m_items[i].get() : nullptr; }
  // Searches in item order, so the first of several items with the same identifier wins.
  long indexOfTabViewItemWithIdentifier(const std::string &identifier) const {
    for (size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i]->identifier == identifier) return static_cast<long>(i);
    return -1;
  }
  // Adding to an empty tab view selects the item (without telling the delegate).
  void addTabViewItem(const std::string &identifier, const std::u16string &label) {
    auto item = std::make_shared<ZvTabViewItem>();
    item->identifier = identifier;
    item->label = label;
    m_items.push_back(item);
    // The new item has no view yet, so there is nothing to add as a subview here; setView does
    // that for the selected item.
    if (!m_selected) m_selected = item.get();
    setNeedsDisplay();
  }
  void removeTabViewItemAtIndex(size_t i) {
    if (i >= m_items.size()) return;
    ZvTabViewItem *gone = m_items[i].get();
    if (gone->view) gone->view->removeFromSuperview();
    m_items.erase(m_items.begin() + static_cast<long>(i));
    if (m_selected == gone) {
      // Cleared first because the erased item may already be destroyed: selectTabViewItemAtIndex
      // would otherwise read its view. Unlike adding, this reselection runs both hooks, for the
      // item now at index 0.
      m_selected = nullptr;
      if (!m_items.empty()) selectTabViewItemAtIndex(0);
    }
    setNeedsDisplay();
  }
  ZvTabViewItem *selectedTabViewItem() const { return m_selected; }
  long indexOfSelectedTabViewItem() const {
    for (size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i].get() == m_selected) return static_cast<long>(i);
    return -1;
  }
  void selectTabViewItemAtIndex(size_t i) {
    if (i >= m_items.size() || m_items[i].get() == m_selected) return;
    ZvTabViewItem *item = m_items[i].get();
    // Runs while selectedTabViewItem() still returns the old selection, or null after the selected
    // item was removed.
    if (m_willSelect) m_willSelect(*this, item);
    if (m_selected && m_selected->view) m_selected->view->removeFromSuperview();
    m_selected = item;
    if (item->view) {
      item->view->setFrame(contentRect());
      addSubview(item->view);
    }
    if (m_didSelect) m_didSelect(*this, item);
    setNeedsDisplay();
  }
  void selectTabViewItemWithIdentifier(const std::string &identifier) {
    long i = indexOfTabViewItemWithIdentifier(identifier);
    if (i >= 0) selectTabViewItemAtIndex(static_cast<size_t>(i));
  }
  // The view of an item; the selected item's view is shown at once.
  void setView(ZvTabViewItem *item, std::shared_ptr<ZvView> view) {
    if (!item) return;
    // The old view must leave the view tree before the pointer to it is replaced, or it would stay
    // on show beside the new one.
    if (item->view && item == m_selected) item->view->removeFromSuperview();
    item->view = std::move(view);
    if (item == m_selected && item->view) addSubview(item->view);
  }
  // With bounds 100 high this starts 24 below the top and is 76 high; bounds lower than the strip
  // give height 0, not a negative one.
  ZvRect contentRect() const {
    return ZvRect(bounds().minX(), bounds().minY() + kStripHeight, bounds().width(),
                  std::max(0.0, bounds().height() - kStripHeight));
  }
  // The floor of 40 matters only without items: three items ask for 180. The height covers the
  // strip alone, no content.
  ZvSize minimumSize() const { return ZvSize{std::max(40.0, 60.0 * static_cast<double>(m_items.size())), kStripHeight}; }

  void setFrame(const ZvRect &frame) override {
    ZvView::setFrame(frame);
    // Views of unselected items are left alone; they get the current content rectangle when
    // selected.
    if (m_selected && m_selected->view) m_selected->view->setFrame(contentRect());
  }

  // The tabs' rectangles in the strip, in item order.
  std::vector<ZvRect> tabRects() const {
    std::vector<ZvRect> rects;
    double x = bounds().minX() + 8;
    ZvFont font = ZvFont::systemFont(ZvFont::smallSystemFontSize());
    for (const auto &item : m_items) {
      ZvSize s = ZvTextLayout(item->label, font, false).lineSize();
      // x is where the text starts, and the tab reaches 6 past the text on both sides. Labels 30
      // and 40 wide, with bounds starting at 0, give tabs from 2 to 44 and from 50 to 102, so 6
      // stays free between them.
      rects.push_back(ZvRect(x - 6, bounds().minY() + 3, s.width + 12, kStripHeight - 6));
      x += s.width + 18;
    }
    return rects;
  }
  // The item whose tab holds the point (view coordinates), or -1.
  long indexOfTabAtPoint(ZvPoint p) const {
    std::vector<ZvRect> rects = tabRects();
    for (size_t i = 0; i < rects.size(); ++i)
      if (p.x >= rects[i].minX() && p.x < rects[i].maxX() && p.y >= bounds().minY() && p.y < bounds().minY() + kStripHeight)
        return static_cast<long>(i);
    return -1;
  }
  // A click on a tab selects it.
  void mouseDown(const ZvEvent &e) override {
    long i = indexOfTabAtPoint(convertFromWindow(e.locationInWindow));
    if (i >= 0) selectTabViewItemAtIndex(static_cast<size_t>(i));
  }
  std::vector<AccessibilityElement> accessibilityElements() const override {
    std::vector<AccessibilityElement> out;
    std::vector<ZvRect> rects = tabRects();
    for (size_t i = 0; i < rects.size(); ++i)
      out.push_back(AccessibilityElement{m_items[i]->label, rects[i], m_items[i].get() == m_selected});
    return out;
  }

  void drawRect(ZvCanvas &canvas, const ZvRect &) override {
    ZvRect strip(bounds().minX(), bounds().minY(), bounds().width(), kStripHeight);
    canvas.fillRect(strip, ZvColor::white(0.88));
    ZvFont font = ZvFont::systemFont(ZvFont::smallSystemFontSize());
    std::vector<ZvRect> rects = tabRects();
    for (size_t i = 0; i < m_items.size(); ++i) {
      // Must use the same font as tabRects, whose widths were measured with it.
      ZvTextLayout layout(m_items[i]->label, font, false);
      ZvSize s = layout.lineSize();
      if (m_items[i].get() == m_selected) canvas.fillRoundedRect(rects[i], 4, ZvColor::white(1));
      canvas.drawLayout(layout, ZvPoint{rects[i].minX() + 6, strip.minY() + (kStripHeight - s.height) / 2});
    }
    // Half a unit up, the line of width 1 fills the strip's last unit, 23 to 24, and stays out of
    // the content.
    canvas.strokeLine(ZvPoint{strip.minX(), strip.maxY() - 0.5}, ZvPoint{strip.maxX(), strip.maxY() - 0.5}, 1,
                      ZvColor::white(0.7));
  }

 private:
  // Shared pointers keep each item at a fixed address while the vector grows, so item pointers
  // given out stay valid until the item is removed.
  std::vector<std::shared_ptr<ZvTabViewItem>> m_items;
  // Not owned: points to an item held in m_items, or is null.
  ZvTabViewItem *m_selected = nullptr;
  Hook m_willSelect, m_didSelect;
};

#endif
