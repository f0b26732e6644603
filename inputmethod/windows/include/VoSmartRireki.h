// The smart-history window: phrases from the conversion history that continue what is
// being typed, in a translucent panel with a title tab on the side away from the text line.
// Main thread only.
#ifndef VO_SMART_RIREKI_H
#define VO_SMART_RIREKI_H

#include "VoCandControls.h"
#include "VoCandWindows.h"
#include "ZvPlist.h"

#include <memory>
#include <optional>

// The title colours from the bundle's information ("SmartRirekiTitleBackColor": "red",
// "green", "blue" from 0 to 1), else the system's alternate selected-control colour.
ZvColor VoSmartRirekiTitleColor();
// The bundle's information dictionary (default: Info.plist of the standard data folder);
// tests replace it.
void VoSetBundleInfo(std::optional<ZvPlistValue> info);
ZvColor VoAlternateSelectedControlColor();

class VoSmartRirekiWindow : public VoCandWindow {
 public:
  explicit VoSmartRirekiWindow(const ZvRect &contentRect);
  uint8_t direction() const { return m_direction; }
  void setDirection(uint8_t d);
  double titleHeight() const;
  ZvColor titleColor() const { return VoSmartRirekiTitleColor(); }
  ZvColor titleTextColor() const { return ZvColor::white(1); }
  ZvFont labelFont() const;
  void invalidateShadow() { ++m_shadowUpdates; }
  int shadowUpdates() const { return m_shadowUpdates; }
  const std::u16string &title() const { return m_title; }
  void setTitle(const std::u16string &t) { m_title = t; }

 private:
  uint8_t m_direction = 0;
  int m_shadowUpdates = 0;
  std::u16string m_title;
};

class VoSmartRirekiContentView : public ZvView {
 public:
  using ZvView::ZvView;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  void drawTitleInRect(ZvCanvas &canvas, const ZvRect &rect, bool vertical);
};

// The title tab: coloured, its two outer corners rounded, white text, turned for vertical
// text. Direction: 0 below the candidates, 1 left of them, 2 above, 3 right.
class VoSmartRirekiLabel : public ZvView {
 public:
  explicit VoSmartRirekiLabel(const ZvRect &frame) : ZvView(frame) {}
  // Flipped, so that vertical titles can be set (the tab's corners follow).
  bool isFlipped() const override { return true; }
  void setDirection(uint8_t d) {
    m_direction = d;
    setNeedsDisplay();
  }
  uint8_t direction() const { return m_direction; }
  void setText(const std::u16string &t) {
    m_text = t;
    setNeedsDisplay();
  }
  const std::u16string &text() const { return m_text; }
  ZvColor backgroundColor() const { return VoSmartRirekiTitleColor(); }
  ZvRect titleRectForBounds(const ZvRect &b) const;
  ZvSize cellSize() const;
  ZvFont font() const;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  // Which corners the last drawing rounded, as sides: 0 the lower, 2 the upper, 1 the left, 3 the right.
  uint8_t roundedSide() const { return m_direction; }

 private:
  uint8_t m_direction = 0;
  std::u16string m_text;
};

class VoSmartRirekiController : public VoCandWindowController {
 public:
  VoSmartRirekiController();
  VoCandWindowType type() const override { return kVoCandWindowSmartRireki; }
  void setCandList(std::shared_ptr<VoCandList> list) override;
  ZvRect rectForCellAtIndex(uint16_t index) override;
  void candListDidChangeSelection() override;
  void calcList() override;
  void layoutH(ZvPoint p) override;
  void layoutV(ZvPoint p) override;
  void layout(ZvPoint p) override;
  void decideWindowPosition(ZvPoint p, double lineHeight) override;
  uint16_t startDisplayIndex() override { return m_candView->visibleStart(); }
  ZvRange visibleRange() override;
  void candViewChangedSelectedIndex(uint16_t index, bool byUser) override;
  void setLabel(const std::optional<std::u16string> &text);

  VoSmartRirekiWindow *smartWindow() const { return static_cast<VoSmartRirekiWindow *>(m_window.get()); }
  VoCandView *candView() const { return m_candView.get(); }
  VoCandScrollView *scrollView() const { return m_scrollView.get(); }
  VoSmartRirekiLabel *label() const { return m_label.get(); }
  // The side of the line the window went to at the last placement.
  uint8_t side() const { return m_label->direction(); }

 private:
  std::shared_ptr<VoCandView> m_candView;
  std::shared_ptr<VoCandScrollView> m_scrollView;
  std::shared_ptr<VoSmartRirekiLabel> m_label;
};

#endif
