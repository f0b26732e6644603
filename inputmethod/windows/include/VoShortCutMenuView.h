// The shortcut menu's window and views: the borderless panel, its rounded dark frame view
// with an optional title strip, the separator line view, the light scroller, the scroll
// view of one menu and the view that lays out, draws and hit-tests that menu's entries.
//
// Main thread only. calcSize, setAttributes and the frame view's setDrawsTitle take the
// receiver's monitor.
#ifndef VO_SHORT_CUT_MENU_VIEW_H
#define VO_SHORT_CUT_MENU_VIEW_H

#include "VoShortCutMenu.h"
#include "ZvAppKit.h"

#include <memory>
#include <mutex>
#include <optional>

// Text attributes of the entries (a field left unset takes the default when merged).
struct VoShortCutMenuTextAttributes {
  std::optional<ZvFont> font;
  std::optional<ZvColor> foreground;
  // Line breaks truncate in the middle.
  std::optional<bool> truncatesMiddle;
};

// Scroller knob styles.
enum : int { kVoScrollerKnobStyleDefault = 0, kVoScrollerKnobStyleDark = 1, kVoScrollerKnobStyleLight = 2 };

// The vertical scroller of a menu: a rounded light knob, no slot. It lies over the right edge
// of the content (overlay style) and hides itself while the document fits.
class VoShortCutMenuScroller : public ZvView {
 public:
  static constexpr double kWidth = 11;
  using ZvView::ZvView;
  static bool isCompatibleWithOverlayScrollers(bool isThisClass = true) { return isThisClass; }
  int knobStyle() const { return m_knobStyle; }
  void setKnobStyle(int style) { m_knobStyle = style; setNeedsDisplay(); }
  // Proportion of the document shown (0..1) and scroll position (0..1).
  void setKnob(double proportion, double value);
  double knobProportion() const { return m_proportion; }
  double knobValue() const { return m_value; }
  ZvRect rectForKnob() const;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  virtual void drawKnob(ZvCanvas &canvas);
  virtual void drawKnobSlotInRect(ZvCanvas &, const ZvRect &, bool) {}

 private:
  int m_knobStyle = kVoScrollerKnobStyleDefault;
  double m_proportion = 1, m_value = 0;
};

// The scroll view of one menu: no border, no background, no horizontal scroller, an
// auto-hiding vertical VoShortCutMenuScroller with the light knob.
class VoShortCutMenuScrollView : public ZvScrollView {
 public:
  explicit VoShortCutMenuScrollView(const ZvRect &frame);
  // The frame size for a content size (overlay scrollers take no room, no border).
  static ZvSize frameSizeForContentSize(ZvSize content, bool hasVerticalScroller);
  VoShortCutMenuScroller *verticalScroller() const { return m_scroller.get(); }
  bool hasVerticalScroller() const { return m_hasScroller; }
  void setHasVerticalScroller(bool has);
  void setFrame(const ZvRect &frame) override;
  void scrollWheel(const ZvEvent &e) override;
  // Places the scroller's knob after the document or the scroll position changed.
  void tile();

 private:
  std::shared_ptr<VoShortCutMenuScroller> m_scroller;
  bool m_hasScroller = true;
};

class VoShortCutMenuView : public ZvView {
 public:
  explicit VoShortCutMenuView(const ZvRect &frame = ZvRect(0, 0, 120, 20));
  bool isFlipped() const override { return true; }

  VoShortCutMenu *sc_menu() const { return m_menu; }
  void setSc_menu(VoShortCutMenu *menu) { m_menu = menu; }
  const VoShortCutMenuTextAttributes &attributes() const { return m_attributes; }
  const VoShortCutMenuTextAttributes &keyEquivalentAttrs() const { return m_keyAttributes; }
  // Resets to the defaults, merges the given fields, derives the key attributes again.
  void setAttributes(const std::optional<VoShortCutMenuTextAttributes> &attributes);
  static VoShortCutMenuTextAttributes _defaultAttributes();
  void updateKeyEquivalentAttrs();
  VoShortCutMenuItem *highlightedItem() const { return m_highlighted.get(); }
  void setHighlightedItem(VoShortCutMenuItem *item);
  ZvSize fitSize() const;
  double keyEquivalentWidth() const { return m_keyWidth; }
  double keyEquivalentModifiresWidth() const { return m_modifiersWidth; }

  ZvSize sizeForItem(const VoShortCutMenuItem *item) const;
  ZvSize calcSize();
  ZvRect rectForItem(const VoShortCutMenuItem *item) const;
  VoShortCutMenuItem *itemAtPoint(ZvPoint p, ZvRect *rect = nullptr) const;
  VoShortCutMenuItem *itemAtIndex(size_t index) const;
  uint64_t indexOfItem(const VoShortCutMenuItem *item) const;
  uint64_t numberOfItems() const;

  // The title as drawn in an entry's inner rectangle: cut in the middle to the width left
  // beside the key column.
  std::u16string titleToDraw(const VoShortCutMenuItem *item, const ZvRect &inner) const;
  double availableTitleWidth(const VoShortCutMenuItem *item, const ZvRect &inner) const;

  // Each titled entry with its row; selected: the menu's selected entry.
  std::vector<AccessibilityElement> accessibilityElements() const override;

  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  void drawItem(ZvCanvas &canvas, const VoShortCutMenuItem *item, const ZvRect &rect);
  void drawItemBackground(ZvCanvas &canvas, const VoShortCutMenuItem *item, const ZvRect &rect);
  void drawItemSubmenuSymbol(ZvCanvas &canvas, const VoShortCutMenuItem *item, const ZvRect &rect);
  void drawItemTitle(ZvCanvas &canvas, const VoShortCutMenuItem *item, const ZvRect &rect);
  void drawItemKeyEquivalent(ZvCanvas &canvas, const VoShortCutMenuItem *item, const ZvRect &rect);
  void drawSeparatorItem(ZvCanvas &canvas, const VoShortCutMenuItem *item, const ZvRect &rect);

  void mouseDown(const ZvEvent &e) override;
  void swipeWithEvent(const ZvEvent &e);
  void scrollWheel(const ZvEvent &e) override;
  // Vertical axis (2) only.
  bool wantsScrollEventsForSwipeTrackingOnAxis(int axis) const { return axis == 2; }
  void resizeWithOldSuperviewSize(ZvSize old);

 private:
  VoShortCutMenu *m_menu = nullptr;
  VoShortCutMenuTextAttributes m_attributes, m_keyAttributes;
  double m_keyWidth = 0, m_modifiersWidth = 0;
  std::shared_ptr<VoShortCutMenuItem> m_highlighted;
  ZvSize m_fitSize;
  mutable std::recursive_mutex m_monitor;
};

// The panel's content view: a rounded dark background, an optional title strip of 32
// points at the top, and the content view (the menus' slide area) below it.
class VoShortCutMenuFrameView : public ZvView {
 public:
  static constexpr double kTitleHeight = 32;
  explicit VoShortCutMenuFrameView(const ZvRect &frame);
  ZvView *contentView() const { return m_contentView.get(); }
  void setContentView(std::shared_ptr<ZvView> view);
  bool drawsTitle() const { return m_flags.drawsTitle; }
  void setDrawsTitle(bool draws);
  ZvRect titleRect() const;
  ZvRect contentRect() const;
  void setFrame(const ZvRect &frame) override;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  const std::u16string &title() const { return m_title; }
  void setTitle(const std::u16string &title) { m_title = title; setNeedsDisplay(); }

 private:
  struct __flags {
    uint32_t drawsTitle : 1;
  } m_flags{};
  std::shared_ptr<ZvView> m_contentView;
  std::u16string m_title;
  std::recursive_mutex m_monitor;
};

// A one-point line across the middle, white at 50 %.
class VoShortCutMenuSeparator : public ZvView {
 public:
  using ZvView::ZvView;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
};

// The floating, non-activating panel without title bar or shadow.
class VoShortCutMenuWindow : public ZvPanel {
 public:
  VoShortCutMenuWindow(const ZvRect &contentRect, uint32_t styleMask);
  void awakeFromNib();
  bool canBecomeKeyWindow() const override { return false; }
  bool canBecomeMainWindow() const override { return false; }
  bool isRestorable() const { return false; }
  bool isFloatingPanel() const { return true; }
  bool acceptsMouseMovedEvents() const { return true; }
  int animationBehavior() const { return m_animationBehavior; }
  VoShortCutMenuFrameView *frameView() const;
  bool drawsTitle() const;
  void setDrawsTitle(bool draws);
  // The content rectangle grown by the title strip when it is shown.
  ZvRect frameRectForContentRect(const ZvRect &content) const;

 private:
  int m_animationBehavior = 0;
};

#endif
