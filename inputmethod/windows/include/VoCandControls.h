// Small controls of the candidate windows and their side windows: menus with tags,
// submenus, hidden items and represented objects; the pop-up button that shows one; a
// clickable text field; and the scroll view with legacy scrollers whose size follows its
// content. Main thread only.
#ifndef VO_CAND_CONTROLS_H
#define VO_CAND_CONTROLS_H

#include "ZvAppKit.h"

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct VoMenuModel;

struct VoMenuModelItem {
  std::u16string title;
  int tag = 0;
  bool hidden = false, enabled = true, separator = false;
  std::any representedObject;
  std::shared_ptr<VoMenuModel> submenu;
  // The action, with the item as sender; none for items that only open a submenu.
  std::function<void(const VoMenuModelItem &)> action;
};

struct VoMenuModel {
  std::u16string title;
  std::vector<VoMenuModelItem> items;
  VoMenuModelItem *itemWithTag(int tag);
  void addSeparator() {
    VoMenuModelItem s;
    s.separator = true;
    items.push_back(std::move(s));
  }
};

class VoPopUpButton : public ZvView {
 public:
  explicit VoPopUpButton(const ZvRect &frame) : ZvView(frame) {}
  VoMenuModel &menu() { return m_menu; }
  const VoMenuModel &menu() const { return m_menu; }
  void removeAllItems();
  void addItemWithTitle(const std::u16string &title, std::any representedObject = {});
  size_t numberOfItems() const { return m_menu.items.size(); }
  // -1 for none.
  int indexOfSelectedItem() const { return m_selected; }
  const VoMenuModelItem *selectedItem() const;
  void selectItemAtIndex(int index);
  bool selectItemWithTitle(const std::u16string &title);
  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool on) {
    m_enabled = on;
    setNeedsDisplay();
  }
  std::u16string titleOfSelectedItem() const;
  // Width of the widest title plus the arrows.
  void sizeToFit();
  // Called after the user chose an item.
  void setAction(std::function<void(VoPopUpButton *)> action) { m_action = std::move(action); }
  void chooseItemAtIndex(int index);
  // A pull-down: the first item is the button's title, not a choice of its menu.
  void setPullsDown(bool on) { m_pullsDown = on; }
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  // A press shows the menu; a chosen item is chosen as by chooseItemAtIndex.
  void mouseDown(const ZvEvent &e) override;
  std::u16string accessibilityLabel() const override { return titleOfSelectedItem(); }

 private:
  VoMenuModel m_menu;
  int m_selected = -1;
  bool m_enabled = true, m_pullsDown = false;
  std::function<void(VoPopUpButton *)> m_action;
};

// A one-line text; with an action a press runs it at once.
class VoLabelField : public ZvView {
 public:
  VoLabelField(const ZvRect &frame, const ZvFont &font) : ZvView(frame), m_font(font) {}
  void setText(const std::u16string &text) {
    m_text = text;
    setNeedsDisplay();
  }
  const std::u16string &text() const { return m_text; }
  void setFont(const ZvFont &font) { m_font = font; }
  const ZvFont &font() const { return m_font; }
  void setTextColor(ZvColor c) { m_color = c; }
  void setAction(std::function<void(VoLabelField *)> action) { m_action = std::move(action); }
  bool hasAction() const { return static_cast<bool>(m_action); }
  void sizeToFit();
  void mouseDown(const ZvEvent &e) override;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  std::u16string accessibilityLabel() const override { return m_text; }

 private:
  ZvFont m_font;
  std::u16string m_text;
  ZvColor m_color = ZvColor::black();
  std::function<void(VoLabelField *)> m_action;
};

// A scroll view whose scrollers take room beside the clip view (legacy style).
class VoCandScrollView : public ZvScrollView {
 public:
  static constexpr double kScrollerWidth = 15, kSmallScrollerWidth = 11;
  explicit VoCandScrollView(const ZvRect &frame) : ZvScrollView(frame) {}
  void setHasVerticalScroller(bool on);
  void setHasHorizontalScroller(bool on);
  bool hasVerticalScroller() const { return m_vertical; }
  bool hasHorizontalScroller() const { return m_horizontal; }
  void setSmallScrollers(bool on) { m_small = on; }
  bool autohidesScrollers() const { return m_autohides; }
  void setAutohidesScrollers(bool on) { m_autohides = on; }
  double scrollerWidth() const { return m_small ? kSmallScrollerWidth : kScrollerWidth; }
  // The frame size that shows a content size with the given scrollers.
  static ZvSize frameSizeForContentSize(ZvSize content, bool horizontalScroller, bool verticalScroller, bool small);
  // Whether a scroller is shown (autohiding scrollers show only when the content is larger).
  bool showsVerticalScroller() const;
  bool showsHorizontalScroller() const;
  void setFrame(const ZvRect &frame) override;
  void tile();
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;

 private:
  bool m_vertical = false, m_horizontal = false, m_small = false, m_autohides = false;
};

#endif
