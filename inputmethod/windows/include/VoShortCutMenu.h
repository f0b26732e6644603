// The shortcut menu's model: one entry (VoShortCutMenuItem) and one menu (VoShortCutMenu),
// an ordered list of entries with a selection, submenus, validation, key handling and the
// performing of the chosen entry.
//
// Ownership: a menu owns its entries (shared), an entry owns its submenu; the links back
// (an entry's menu, a submenu's supermenu, the selection, targets and delegates) are plain
// pointers that the owner clears when it goes. Each menu owns the views that show it
// (VoShortCutMenuView.h).
//
// Main thread only. The setters, the adding operations, selection and validation take the
// receiver's monitor (a recursive lock), a menu's before its entries', an entry's before
// its submenu's.
#ifndef VO_SHORT_CUT_MENU_H
#define VO_SHORT_CUT_MENU_H

#include "VoKeys.h"
#include "ZvAppKit.h"

#include <any>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TextInputClient;
class VoShortCutMenu;
class VoShortCutMenuItem;
class VoShortCutMenuView;
class VoShortCutMenuScrollView;

// A message name ("performShortCut:"); empty for none.
using VoSelector = std::string;

// Keys of the action dictionary.
inline constexpr const char kVoShortCutMenuItemKey[] = "VoShortCutItemKey";
inline constexpr const char kVoShortCutMenuClientKey[] = "VoShortCutClientKey";

// The single argument of an entry's action: the entry (kVoShortCutMenuItemKey) and the
// client (kVoShortCutMenuClientKey), which is absent (null) when there is no client.
struct VoShortCutMenuActionDict {
  std::shared_ptr<VoShortCutMenuItem> item;
  TextInputClient *client = nullptr;
  bool hasClient() const { return client != nullptr; }
};

// The receiver of entries' actions. An action is sent only when respondsToSelector admits
// it; validateShortCutMenuItem and validateUserInterfaceItem are asked only when
// respondsToSelector admits "validateShortCutMenuItem:" or "validateUserInterfaceItem:".
class VoShortCutMenuTarget {
 public:
  virtual ~VoShortCutMenuTarget() = default;
  virtual bool respondsToSelector(const VoSelector &selector) const = 0;
  virtual void performAction(const VoSelector &action, const VoShortCutMenuActionDict &dict) = 0;
  virtual bool validateShortCutMenuItem(VoShortCutMenuItem *) { return true; }
  virtual bool validateUserInterfaceItem(VoShortCutMenuItem *) { return true; }
};

// Navigation requests of a menu. A message is sent only when respondsTo admits it.
class VoShortCutMenuDelegate {
 public:
  enum Message { kOpenSubmenu, kBackToSupermenu, kClose, kPerformSelectedItem, kScrollWheel };
  virtual ~VoShortCutMenuDelegate() = default;
  virtual bool respondsTo(Message) const { return true; }
  virtual void openSubmenuOfShortCutMenu(VoShortCutMenu *, TextInputClient *) {}
  virtual void backToSupermenuOfShortCutMenu(VoShortCutMenu *, TextInputClient *) {}
  virtual void closeShortCutMenu(VoShortCutMenu *, TextInputClient *) {}
  virtual void performSelectedItemOfShortCutMenu(VoShortCutMenu *, TextInputClient *) {}
  // Horizontal scroll gestures the menu view passes on.
  virtual void scrollWheel(const ZvEvent &) {}
};

// Modifier bits of a key equivalent (key-event bits).
enum : uint16_t { kVoShortCutShiftMask = 0x2, kVoShortCutControlMask = 0x4, kVoShortCutOptionMask = 0x8 };

// The text shown for a key equivalent: named keys (space, return, tab, escape, delete,
// arrows, page keys, function keys) become their symbols, anything else is shown as it is.
std::u16string VoStringForKeyEquivalent(const std::u16string &key);

class VoShortCutMenuItem : public std::enable_shared_from_this<VoShortCutMenuItem> {
 public:
  struct _scmiflags {
    uint32_t enabled : 1;
    uint32_t highlighted : 1;
    uint32_t isSeparator : 1;
    uint32_t reserved : 29;
  };

  // An enabled entry whose title is the text of the key in the string table
  // "ShortCutMenuItem" (the key itself when the table has none); null without a title.
  static std::shared_ptr<VoShortCutMenuItem> shortCutMenuItemWithTitle(const std::optional<std::string> &titleKey,
                                                                       uint32_t command);
  static std::shared_ptr<VoShortCutMenuItem> separatorShortCutMenuItem();

  struct Token {};
  VoShortCutMenuItem(Token, bool separator);
  ~VoShortCutMenuItem();
  VoShortCutMenuItem(const VoShortCutMenuItem &) = delete;
  VoShortCutMenuItem &operator=(const VoShortCutMenuItem &) = delete;

  const std::u16string &title() const { return m_title; }
  void setTitle(const std::u16string &title);
  uint32_t command() const { return m_command; }
  void setCommand(uint32_t command);
  uint32_t tag() const { return m_command; }
  // The entry's own target; null: the nearest menu's. The raw form does not keep the target.
  VoShortCutMenuTarget *target() const { return m_target; }
  void setTarget(VoShortCutMenuTarget *target);
  void setTarget(std::shared_ptr<VoShortCutMenuTarget> target);
  const VoSelector &action() const { return m_action; }
  void setAction(const VoSelector &action);
  const std::any &representedObject() const { return m_represented; }
  void setRepresentedObject(std::any object);
  bool isEnabled() const { return m_flags.enabled; }
  void setEnabled(bool enabled);
  bool isHighlighted() const { return m_flags.highlighted; }
  void setHighlighted(bool highlighted);
  bool isSeparator() const { return m_flags.isSeparator; }
  _scmiflags flags() const { return m_flags; }

  const std::u16string &keyEquivalent() const { return m_keyEquivalent; }
  // A one-character text is stored upper-cased.
  void setKeyEquivalent(const std::u16string &key);
  uint16_t keyEquivalentModifierMask() const { return m_modifierMask; }
  void setKeyEquivalentModifierMask(uint16_t mask);
  // ⌃ (0x4), ⌥ (0x8), ⇧ (0x2) in this order; empty for none.
  std::u16string keyEquivalentModifiersString() const;
  // The modifier symbols and the key text; empty without a key equivalent.
  std::u16string userKeyEquivalent() const;

  VoShortCutMenu *menu() const { return m_menu; }
  void setMenu(VoShortCutMenu *menu);
  const std::shared_ptr<VoShortCutMenu> &submenu() const { return m_submenu; }
  bool hasSubmenu() const { return m_submenu != nullptr; }
  void setSubmenu(std::shared_ptr<VoShortCutMenu> submenu);

  // Recomputes and answers the enabled state.
  bool updateAutoEnabled();
  std::string description() const;

 private:
  friend class VoShortCutMenu;
  VoShortCutMenu *m_menu = nullptr;
  std::shared_ptr<VoShortCutMenu> m_submenu;
  std::u16string m_title;
  std::u16string m_keyEquivalent;
  uint16_t m_modifierMask = 0;
  std::any m_represented;
  VoShortCutMenuTarget *m_target = nullptr;
  std::shared_ptr<VoShortCutMenuTarget> m_heldTarget;
  VoSelector m_action;
  uint32_t m_command = 0;
  _scmiflags m_flags{};
  mutable std::recursive_mutex m_monitor;
};

class VoShortCutMenu : public std::enable_shared_from_this<VoShortCutMenu> {
 public:
  struct __scmFlags {
    uint32_t vertical : 1;
    uint32_t hidesDisableItem : 1;
    uint32_t usesInCalcFrame : 2;
    uint32_t reserved : 28;
  };

  // An empty menu with its views, hiding disabled entries, counted in width (usesInCalcFrame 1).
  VoShortCutMenu();
  explicit VoShortCutMenu(const std::string &title);
  ~VoShortCutMenu();
  VoShortCutMenu(const VoShortCutMenu &) = delete;
  VoShortCutMenu &operator=(const VoShortCutMenu &) = delete;

  // The title key; "" when unset.
  const std::string &title() const { return m_title; }
  void setTitle(const std::string &title);

  const std::vector<std::shared_ptr<VoShortCutMenuItem>> &items() const { return m_items; }
  size_t numberOfItems() const { return m_items.size(); }
  // The shown entries (cached until validation or removal).
  const std::vector<std::shared_ptr<VoShortCutMenuItem>> &availableItems() const;
  VoShortCutMenuItem *itemAtIndex(size_t index) const;
  VoShortCutMenuItem *firstItem() const;
  VoShortCutMenuItem *lastItem() const;
  VoShortCutMenuItem *itemWithSubmenu(const VoShortCutMenu *submenu) const;
  // Null (nothing added) without a title.
  VoShortCutMenuItem *appendItemWithTitle(const std::optional<std::string> &titleKey, uint32_t command);
  VoShortCutMenuItem *insertItemWithTitle(const std::optional<std::string> &titleKey, uint32_t command, size_t index);
  VoShortCutMenuItem *appendItem(std::shared_ptr<VoShortCutMenuItem> item);
  // An index past the end appends.
  VoShortCutMenuItem *insertItem(std::shared_ptr<VoShortCutMenuItem> item, size_t index);
  bool removeItemAtIndex(size_t index);
  bool removeItem(VoShortCutMenuItem *item);
  void removeAllItems();

  VoShortCutMenuTarget *target() const { return m_target; }
  void setTarget(VoShortCutMenuTarget *target);
  const VoSelector &action() const { return m_action; }
  void setAction(const VoSelector &action);
  VoShortCutMenu *supermenu() const { return m_supermenu; }
  void setSupermenu(VoShortCutMenu *supermenu);
  bool isVertical() const { return m_flags.vertical; }
  void setVertical(bool vertical);
  bool hidesDisableItem() const { return m_flags.hidesDisableItem; }
  void setHidesDisableItem(bool hides);
  // Bit 0: the width counts when the window is sized for the top menu; bit 1: the height.
  uint8_t usesInCalcFrame() const { return m_flags.usesInCalcFrame; }
  void setUsesInCalcFrame(uint8_t uses);
  VoShortCutMenuDelegate *delegate() const { return m_delegate; }
  void setDelegate(VoShortCutMenuDelegate *delegate) { m_delegate = delegate; }
  __scmFlags flags() const { return m_flags; }

  // The scroll view that shows the menu and its document view.
  VoShortCutMenuScrollView *view() const { return m_view.get(); }
  const std::shared_ptr<VoShortCutMenuScrollView> &viewHandle() const { return m_view; }
  VoShortCutMenuView *menuView() const { return m_menuView.get(); }
  bool isVisible() const;

  VoShortCutMenuItem *selectedItem() const { return m_selected; }
  void setSelectedItem(VoShortCutMenuItem *item);
  void selectItem(VoShortCutMenuItem *item) { setSelectedItem(item); }
  void selectItemAtIndex(size_t index);
  void selectFirstVisibleItem();

  // Validates every entry (submenus included); YES when any is enabled.
  bool validateItems();

  // Return, Enter, Delete, Escape and the arrows of a key-down or repeat record; YES when used.
  bool handleKeyEvent(const VoKeyEventRec &event, TextInputClient *client);
  void moveUp(TextInputClient *client);
  void moveDown(TextInputClient *client);
  void moveLeft(TextInputClient *client);
  void moveRight(TextInputClient *client);
  void insertNewline(TextInputClient *client);

  // The size the menu view needs for the shown entries; zero without a view.
  ZvSize menuSize() const;
  // The scroll view's frame size for a height limit (0: none).
  ZvSize calcFrameSizeForHeight(double height) const;
  void setup(ZvSize size);
  void setFrame(const ZvRect &frame);

  std::recursive_mutex &monitor() const { return m_monitor; }

 private:
  friend class VoShortCutMenuItem;
  void attach(VoShortCutMenuItem *item);
  void detach(size_t index);
  void close(TextInputClient *client);
  void closeWindow();
  // The entry's target and action, else the nearest menu's up the supermenu chain.
  VoShortCutMenuTarget *resolveTarget(const VoShortCutMenuItem *item) const;
  VoSelector resolveAction(const VoShortCutMenuItem *item) const;

  std::shared_ptr<VoShortCutMenuScrollView> m_view;
  std::shared_ptr<VoShortCutMenuView> m_menuView;
  std::string m_title;
  std::vector<std::shared_ptr<VoShortCutMenuItem>> m_items;
  mutable std::optional<std::vector<std::shared_ptr<VoShortCutMenuItem>>> m_available;
  VoShortCutMenuItem *m_selected = nullptr;
  VoShortCutMenuTarget *m_target = nullptr;
  VoSelector m_action;
  VoShortCutMenu *m_supermenu = nullptr;
  __scmFlags m_flags{};
  VoShortCutMenuDelegate *m_delegate = nullptr;
  mutable std::recursive_mutex m_monitor;
};

#endif
