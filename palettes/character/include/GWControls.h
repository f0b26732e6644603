// The palette window's simple controls, drawn through the canvas: a text field, a button,
// a search field and a view that lays its subviews out when its frame changes.
// Main thread only.
#ifndef GW_CONTROLS_H
#define GW_CONTROLS_H

#include "VoInputPalette.h"
#include "ZvAppKit.h"
#include "ZvControls.h"
#include "ZvPlist.h"

#include <functional>
#include <string>

class GWTextField : public ZvView {
 public:
  using ZvView::ZvView;
  bool isFlipped() const override { return true; }
  const std::string &stringValue() const { return m_text; }
  void setStringValue(const std::string &s) {
    m_text = s;
    setNeedsDisplay();
  }
  void setFontSize(double s) { m_fontSize = s; }
  std::u16string accessibilityLabel() const override { return ZvPlistUTF16(m_text); }
  void drawRect(ZvCanvas &canvas, const ZvRect &) override {
    if (m_text.empty()) return;
    ZvTextLayout layout(ZvPlistUTF16(m_text), ZvFont::systemFont(m_fontSize), false);
    layout.setColor(ZvColor::black());
    canvas.save();
    canvas.clip(bounds());
    canvas.drawLayout(layout, ZvPoint{bounds().minX() + 2, bounds().minY() + (bounds().height() - layout.lineSize().height) / 2});
    canvas.restore();
  }

 private:
  std::string m_text;
  double m_fontSize = ZvFont::smallSystemFontSize();
};

class GWButton : public VoPaletteView {
 public:
  using VoPaletteView::VoPaletteView;
  bool isFlipped() const override { return true; }
  const std::string &title() const { return m_title; }
  void setTitle(const std::string &t) {
    m_title = t;
    setNeedsDisplay();
  }
  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool e) {
    m_enabled = e;
    setNeedsDisplay();
  }
  void setAction(std::function<void()> a) { m_action = std::move(a); }
  std::u16string accessibilityLabel() const override { return ZvPlistUTF16(m_title); }
  // Sends the action as a click would (only when enabled).
  void performClick() {
    if (m_enabled && m_action) m_action();
  }
  void mouseDown(const ZvEvent &) override { performClick(); }
  void drawRect(ZvCanvas &canvas, const ZvRect &) override {
    canvas.fillRoundedRect(bounds().insetBy(0.5, 0.5), 5, ZvColor::white(m_enabled ? 1 : 0.9));
    canvas.strokeRoundedRect(bounds().insetBy(0.5, 0.5), 5, 1, ZvColor::white(0.7));
    ZvTextLayout layout(ZvPlistUTF16(m_title), ZvFont::systemFont(ZvFont::smallSystemFontSize()), false);
    layout.setColor(m_enabled ? ZvColor::black() : ZvColor::white(0.6));
    ZvSize s = layout.lineSize();
    canvas.drawLayout(layout, ZvPoint{bounds().minX() + (bounds().width() - s.width) / 2, bounds().minY() + (bounds().height() - s.height) / 2});
  }

 private:
  std::string m_title;
  bool m_enabled = true;
  std::function<void()> m_action;
};

// The palette's search field: an editable text field (a real one over it on the screen).
class GWSearchField : public ZvTextInput {
 public:
  using ZvTextInput::ZvTextInput;
  bool sendsSearchStringImmediately() const { return m_immediately; }
  void setSendsSearchStringImmediately(bool i) { m_immediately = i; }
  int layoutCount() const { return m_layouts; }
  void needsLayout() { ++m_layouts; }

 private:
  bool m_immediately = true;
  int m_layouts = 0;
};

// Calls its layout block whenever its frame changes.
class GWLayoutView : public ZvView {
 public:
  using ZvView::ZvView;
  bool isFlipped() const override { return true; }
  void setLayout(std::function<void(GWLayoutView &)> layout) { m_layout = std::move(layout); }
  void setFrame(const ZvRect &frame) override {
    ZvView::setFrame(frame);
    if (m_layout) m_layout(*this);
  }

 private:
  std::function<void(GWLayoutView &)> m_layout;
};

#endif
