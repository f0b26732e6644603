#include "VoShortCutMenu.h"

#include "VoCandCell.h"
#include "VoShortCutMenuView.h"

#include <algorithm>
#include <cstdio>

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

std::u16string keyName(char16_t c) {
  switch (c) {
    case u' ': return u"Space";
    case u'\r': case u'\n': return u"\u21A9";
    case u'\x03': return u"\u2324";
    case u'\t': return u"\u21E5";
    case u'\x19': return u"\u21E4";
    case u'\x1B': return u"\u238B";
    case u'\x08': case u'\x7F': return u"\u232B";
    case u'\uF728': return u"\u2326";
    case u'\uF700': return u"\u2191";
    case u'\uF701': return u"\u2193";
    case u'\uF702': return u"\u2190";
    case u'\uF703': return u"\u2192";
    case u'\uF72C': return u"\u21DE";
    case u'\uF72D': return u"\u21DF";
    case u'\uF729': return u"\u2196";
    case u'\uF72B': return u"\u2198";
    default: break;
  }
  if (c >= 0xF704 && c <= 0xF71F) {  // F1 ... F28
    std::string s = "F" + std::to_string(c - 0xF704 + 1);
    return std::u16string(s.begin(), s.end());
  }
  return std::u16string();
}
// Upper case of the letters keyboard layouts type (ASCII and Latin-1).
char16_t upperCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}
}  // namespace

std::u16string VoStringForKeyEquivalent(const std::u16string &key) {
  if (key.size() == 1) {
    std::u16string named = keyName(key[0]);
    if (!named.empty()) return named;
  }
  return key;
}

// ---- entries

VoShortCutMenuItem::VoShortCutMenuItem(Token, bool separator) {
  m_flags.enabled = separator ? 0 : 1;
  m_flags.isSeparator = separator ? 1 : 0;
}

VoShortCutMenuItem::~VoShortCutMenuItem() {
  if (m_submenu && m_submenu->supermenu() == m_menu) m_submenu->setSupermenu(nullptr);
}

std::shared_ptr<VoShortCutMenuItem> VoShortCutMenuItem::shortCutMenuItemWithTitle(const std::optional<std::string> &titleKey,
                                                                                  uint32_t command) {
  if (!titleKey) return nullptr;
  auto item = std::make_shared<VoShortCutMenuItem>(Token{}, false);
  item->m_title = VoLocalizedString("ShortCutMenuItem", *titleKey);
  item->m_command = command;
  return item;
}

std::shared_ptr<VoShortCutMenuItem> VoShortCutMenuItem::separatorShortCutMenuItem() {
  return std::make_shared<VoShortCutMenuItem>(Token{}, true);
}

void VoShortCutMenuItem::setTitle(const std::u16string &title) {
  Lock g(m_monitor);
  m_title = title;
}

void VoShortCutMenuItem::setCommand(uint32_t command) {
  Lock g(m_monitor);
  m_command = command;
}

void VoShortCutMenuItem::setTarget(VoShortCutMenuTarget *target) {
  Lock g(m_monitor);
  m_heldTarget.reset();
  m_target = target;
}

void VoShortCutMenuItem::setTarget(std::shared_ptr<VoShortCutMenuTarget> target) {
  Lock g(m_monitor);
  m_target = target.get();
  m_heldTarget = std::move(target);
}

void VoShortCutMenuItem::setAction(const VoSelector &action) {
  Lock g(m_monitor);
  m_action = action;
}

void VoShortCutMenuItem::setRepresentedObject(std::any object) {
  Lock g(m_monitor);
  m_represented = std::move(object);
}

void VoShortCutMenuItem::setEnabled(bool enabled) {
  Lock g(m_monitor);
  m_flags.enabled = enabled ? 1 : 0;
}

void VoShortCutMenuItem::setHighlighted(bool highlighted) {
  Lock g(m_monitor);
  m_flags.highlighted = highlighted ? 1 : 0;
}

void VoShortCutMenuItem::setKeyEquivalent(const std::u16string &key) {
  Lock g(m_monitor);
  m_keyEquivalent = key;
  if (key.size() == 1) m_keyEquivalent[0] = upperCase(key[0]);
}

void VoShortCutMenuItem::setKeyEquivalentModifierMask(uint16_t mask) {
  Lock g(m_monitor);
  m_modifierMask = mask;
}

std::u16string VoShortCutMenuItem::keyEquivalentModifiersString() const {
  std::u16string s;
  if (m_modifierMask & kVoShortCutControlMask) s += u'\u2303';
  if (m_modifierMask & kVoShortCutOptionMask) s += u'\u2325';
  if (m_modifierMask & kVoShortCutShiftMask) s += u'\u21E7';
  return s;
}

std::u16string VoShortCutMenuItem::userKeyEquivalent() const {
  if (m_keyEquivalent.empty()) return std::u16string();
  return keyEquivalentModifiersString() + m_keyEquivalent;
}

void VoShortCutMenuItem::setMenu(VoShortCutMenu *menu) {
  auto keep = weak_from_this().lock();
  Lock g(m_monitor);
  if (menu != m_menu) {
    if (VoShortCutMenu *old = m_menu) {
      auto it = std::find_if(old->m_items.begin(), old->m_items.end(), [this](const auto &i) { return i.get() == this; });
      if (it != old->m_items.end()) old->detach(static_cast<size_t>(it - old->m_items.begin()));
    }
  }
  m_menu = menu;
  if (m_submenu) m_submenu->setSupermenu(menu);
}

void VoShortCutMenuItem::setSubmenu(std::shared_ptr<VoShortCutMenu> submenu) {
  Lock g(m_monitor);
  if (m_flags.isSeparator || submenu == m_submenu) return;
  if (m_submenu && m_submenu->supermenu() == m_menu) m_submenu->setSupermenu(nullptr);
  m_submenu = std::move(submenu);
  if (m_submenu) m_submenu->setSupermenu(m_menu);
}

bool VoShortCutMenuItem::updateAutoEnabled() {
  Lock g(m_monitor);
  if (m_submenu) {
    m_flags.enabled = m_submenu->validateItems() ? 1 : 0;
    VoShortCutMenuItem *sel = m_submenu->selectedItem();
    if (!sel || !sel->isEnabled()) m_submenu->selectFirstVisibleItem();
    return m_flags.enabled;
  }
  if (m_flags.isSeparator) return m_flags.enabled;
  VoShortCutMenuTarget *target = m_target;
  VoSelector action = m_action;
  for (VoShortCutMenu *m = m_menu; m && (!target || action.empty()); m = m->supermenu()) {
    if (!target) target = m->target();
    if (action.empty()) action = m->action();
  }
  bool enabled = false;
  if (target && !action.empty()) {
    if (target->respondsToSelector("validateShortCutMenuItem:")) enabled = target->validateShortCutMenuItem(this);
    else if (target->respondsToSelector("validateUserInterfaceItem:")) enabled = target->validateUserInterfaceItem(this);
    else enabled = target->respondsToSelector(action);
  }
  m_flags.enabled = enabled ? 1 : 0;
  return enabled;
}

std::string VoShortCutMenuItem::description() const {
  char head[64];
  std::snprintf(head, sizeof head, "VoShortCutMenuItem<%lX>", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  if (m_flags.isSeparator) return std::string(head) + " = separator";
  char tail[64];
  std::snprintf(tail, sizeof tail, ", submenu = %d, command = %08X", m_submenu ? 1 : 0, static_cast<unsigned>(m_command));
  return std::string(head) + "title = " + VoUTF8(m_title) + tail;
}

// ---- menus

VoShortCutMenu::VoShortCutMenu() {
  m_flags.hidesDisableItem = 1;
  m_flags.usesInCalcFrame = 1;
  m_menuView = std::make_shared<VoShortCutMenuView>(ZvRect(0, 0, 120, 20));
  m_menuView->setSc_menu(this);
  ZvSize frame = VoShortCutMenuScrollView::frameSizeForContentSize(ZvSize{120, 20}, true);
  m_view = std::make_shared<VoShortCutMenuScrollView>(ZvRect(ZvPoint{}, frame));
  m_view->setDocumentView(m_menuView);
}

VoShortCutMenu::VoShortCutMenu(const std::string &title) : VoShortCutMenu() { m_title = title; }

VoShortCutMenu::~VoShortCutMenu() {
  for (auto &item : m_items) {
    if (item->m_menu == this) item->m_menu = nullptr;
    if (item->m_submenu && item->m_submenu->m_supermenu == this) item->m_submenu->m_supermenu = nullptr;
  }
  m_menuView->setSc_menu(nullptr);
  m_menuView->setHighlightedItem(nullptr);
  m_view->removeFromSuperview();
}

void VoShortCutMenu::setTitle(const std::string &title) {
  Lock g(m_monitor);
  m_title = title;
}

const std::vector<std::shared_ptr<VoShortCutMenuItem>> &VoShortCutMenu::availableItems() const {
  if (m_available) return *m_available;
  std::vector<std::shared_ptr<VoShortCutMenuItem>> shown;
  if (!m_flags.hidesDisableItem) {
    shown = m_items;
  } else {
    std::shared_ptr<VoShortCutMenuItem> pending;
    for (const auto &item : m_items) {
      if (item->isSeparator()) {
        if (!shown.empty()) pending = item;
      } else if (item->isEnabled()) {
        if (pending) shown.push_back(std::move(pending));
        pending.reset();
        shown.push_back(item);
      }
    }
  }
  m_available = std::move(shown);
  return *m_available;
}

VoShortCutMenuItem *VoShortCutMenu::itemAtIndex(size_t index) const {
  return index < m_items.size() ? m_items[index].get() : nullptr;
}

VoShortCutMenuItem *VoShortCutMenu::firstItem() const { return m_items.empty() ? nullptr : m_items.front().get(); }
VoShortCutMenuItem *VoShortCutMenu::lastItem() const { return m_items.empty() ? nullptr : m_items.back().get(); }

VoShortCutMenuItem *VoShortCutMenu::itemWithSubmenu(const VoShortCutMenu *submenu) const {
  if (!submenu) return nullptr;
  for (const auto &item : m_items)
    if (item->submenu().get() == submenu) return item.get();
  return nullptr;
}

VoShortCutMenuItem *VoShortCutMenu::appendItemWithTitle(const std::optional<std::string> &titleKey, uint32_t command) {
  return insertItemWithTitle(titleKey, command, m_items.size());
}

VoShortCutMenuItem *VoShortCutMenu::insertItemWithTitle(const std::optional<std::string> &titleKey, uint32_t command,
                                                        size_t index) {
  auto item = VoShortCutMenuItem::shortCutMenuItemWithTitle(titleKey, command);
  if (!item) return nullptr;
  return insertItem(std::move(item), index);
}

VoShortCutMenuItem *VoShortCutMenu::appendItem(std::shared_ptr<VoShortCutMenuItem> item) {
  return insertItem(std::move(item), m_items.size());
}

VoShortCutMenuItem *VoShortCutMenu::insertItem(std::shared_ptr<VoShortCutMenuItem> item, size_t index) {
  if (!item) return nullptr;
  Lock g(m_monitor);
  VoShortCutMenuItem *raw = item.get();
  if (raw->menu() == this) return raw;  // an entry lies in one place only
  // Taken out of its former menu first, so that the index counts this menu's entries.
  if (raw->menu()) raw->setMenu(nullptr);
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_items.size())), std::move(item));
  // A cache made before would leave the new entry out.
  m_available.reset();
  raw->setMenu(this);
  if (!m_selected) {
    const auto &shown = availableItems();
    if (!shown.empty()) setSelectedItem(shown.front().get());
  }
  return raw;
}

void VoShortCutMenu::detach(size_t index) {
  std::shared_ptr<VoShortCutMenuItem> item = m_items[index];
  if (m_selected == item.get()) setSelectedItem(nullptr);
  if (m_menuView->highlightedItem() == item.get()) m_menuView->setHighlightedItem(nullptr);
  if (item->m_menu == this) item->m_menu = nullptr;
  if (m_available) std::erase(*m_available, item);
  m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
  m_menuView->setNeedsDisplay();
}

bool VoShortCutMenu::removeItemAtIndex(size_t index) {
  Lock g(m_monitor);
  if (index >= m_items.size()) return false;
  detach(index);
  return true;
}

bool VoShortCutMenu::removeItem(VoShortCutMenuItem *item) {
  Lock g(m_monitor);
  auto it = std::find_if(m_items.begin(), m_items.end(), [item](const auto &i) { return i.get() == item; });
  if (it == m_items.end()) return false;
  detach(static_cast<size_t>(it - m_items.begin()));
  return true;
}

void VoShortCutMenu::removeAllItems() {
  Lock g(m_monitor);
  m_selected = nullptr;
  m_menuView->setHighlightedItem(nullptr);
  m_available.reset();
  m_menuView->setNeedsDisplay();
  for (auto &item : m_items)
    if (item->m_menu == this) item->m_menu = nullptr;
  m_items.clear();
}

void VoShortCutMenu::setTarget(VoShortCutMenuTarget *target) {
  Lock g(m_monitor);
  m_target = target;
}

void VoShortCutMenu::setAction(const VoSelector &action) {
  Lock g(m_monitor);
  m_action = action;
}

void VoShortCutMenu::setSupermenu(VoShortCutMenu *supermenu) {
  Lock g(m_monitor);
  m_supermenu = supermenu;
}

void VoShortCutMenu::setVertical(bool vertical) {
  Lock g(m_monitor);
  m_flags.vertical = vertical ? 1 : 0;
}

void VoShortCutMenu::setHidesDisableItem(bool hides) {
  Lock g(m_monitor);
  m_flags.hidesDisableItem = hides ? 1 : 0;
  m_available.reset();
}

void VoShortCutMenu::setUsesInCalcFrame(uint8_t uses) {
  Lock g(m_monitor);
  m_flags.usesInCalcFrame = uses & 3;
}

bool VoShortCutMenu::isVisible() const {
  ZvWindow *w = m_view->window();
  return w && w->isVisible();
}

void VoShortCutMenu::setSelectedItem(VoShortCutMenuItem *item) {
  Lock g(m_monitor);
  if (m_selected) {
    ZvRect old = m_menuView->rectForItem(m_selected);
    if (!old.isEmpty()) m_menuView->setNeedsDisplayInRect(old);
  }
  m_selected = item;
  m_menuView->setHighlightedItem(item);
  ZvRect row = m_menuView->rectForItem(item);
  if (!row.isEmpty()) {
    m_menuView->setNeedsDisplayInRect(row);
    m_menuView->scrollRectToVisible(row);
    m_view->tile();
  }
}

void VoShortCutMenu::selectItemAtIndex(size_t index) { setSelectedItem(itemAtIndex(index)); }

void VoShortCutMenu::selectFirstVisibleItem() {
  for (const auto &item : availableItems()) {
    if (item->isEnabled()) {
      setSelectedItem(item.get());
      return;
    }
  }
  setSelectedItem(nullptr);
}

bool VoShortCutMenu::validateItems() {
  Lock g(m_monitor);
  m_available.reset();
  bool any = false;
  for (const auto &item : std::vector<std::shared_ptr<VoShortCutMenuItem>>(m_items))
    if (item->updateAutoEnabled()) any = true;
  return any;
}

bool VoShortCutMenu::handleKeyEvent(const VoKeyEventRec &event, TextInputClient *client) {
  if (event.type != kVoKeyDown && event.type != kVoKeyAutoRepeat) return false;
  switch (event.key) {
    case kVoKeyReturn:
    case kVoKeyPadEnter: insertNewline(client); return true;
    case kVoKeyDelete:
    case kVoKeyEscape: close(client); return true;
    case kVoKeyArrowLeft: moveLeft(client); return true;
    case kVoKeyArrowRight: moveRight(client); return true;
    case kVoKeyArrowDown: moveDown(client); return true;
    case kVoKeyArrowUp: moveUp(client); return true;
    default: return false;
  }
}

void VoShortCutMenu::close(TextInputClient *client) {
  if (m_delegate && m_delegate->respondsTo(VoShortCutMenuDelegate::kClose)) m_delegate->closeShortCutMenu(this, client);
  else closeWindow();
}

void VoShortCutMenu::closeWindow() {
  if (ZvWindow *w = m_view->window()) w->close();
}

void VoShortCutMenu::moveDown(TextInputClient *) {
  size_t n = m_items.size();
  if (n == 0) return;
  size_t start = 0;
  auto it = std::find_if(m_items.begin(), m_items.end(), [this](const auto &i) { return i.get() == m_selected; });
  if (m_selected && it != m_items.end()) start = (static_cast<size_t>(it - m_items.begin()) + 1) % n;
  for (size_t k = 0; k < n; ++k) {
    VoShortCutMenuItem *item = m_items[(start + k) % n].get();
    if (item->isEnabled()) {
      setSelectedItem(item);
      return;
    }
  }
}

void VoShortCutMenu::moveUp(TextInputClient *) {
  size_t n = m_items.size();
  if (n == 0) return;
  size_t start = n - 1;
  auto it = std::find_if(m_items.begin(), m_items.end(), [this](const auto &i) { return i.get() == m_selected; });
  if (m_selected && it != m_items.end()) start = (static_cast<size_t>(it - m_items.begin()) + n - 1) % n;
  for (size_t k = 0; k < n; ++k) {
    VoShortCutMenuItem *item = m_items[(start + n - k) % n].get();
    if (item->isEnabled()) {
      setSelectedItem(item);
      return;
    }
  }
}

void VoShortCutMenu::moveRight(TextInputClient *client) {
  if (!m_selected) return;
  auto it = std::find_if(m_items.begin(), m_items.end(), [this](const auto &i) { return i.get() == m_selected; });
  if (it == m_items.end()) {
    ZvApplication::shared().beep();
    return;
  }
  if (m_delegate && m_delegate->respondsTo(VoShortCutMenuDelegate::kOpenSubmenu))
    m_delegate->openSubmenuOfShortCutMenu(this, client);
}

void VoShortCutMenu::moveLeft(TextInputClient *client) {
  if (m_delegate && m_delegate->respondsTo(VoShortCutMenuDelegate::kBackToSupermenu))
    m_delegate->backToSupermenuOfShortCutMenu(this, client);
}

VoShortCutMenuTarget *VoShortCutMenu::resolveTarget(const VoShortCutMenuItem *item) const {
  if (item->target()) return item->target();
  for (const VoShortCutMenu *m = this; m; m = m->supermenu())
    if (m->target()) return m->target();
  return nullptr;
}

VoSelector VoShortCutMenu::resolveAction(const VoShortCutMenuItem *item) const {
  if (!item->action().empty()) return item->action();
  for (const VoShortCutMenu *m = this; m; m = m->supermenu())
    if (!m->action().empty()) return m->action();
  return VoSelector();
}

void VoShortCutMenu::insertNewline(TextInputClient *client) {
  if (m_delegate && m_delegate->respondsTo(VoShortCutMenuDelegate::kPerformSelectedItem)) {
    m_delegate->performSelectedItemOfShortCutMenu(this, client);
    return;
  }
  if (!m_selected) return;
  if (m_selected->hasSubmenu()) {
    moveRight(client);
    return;
  }
  VoShortCutMenuTarget *target = resolveTarget(m_selected);
  VoSelector action = resolveAction(m_selected);
  // A target that does not answer the action counts as missing.
  if (!target || action.empty() || !target->respondsToSelector(action)) {
    ZvApplication::shared().beep();
    return;
  }
  auto self = weak_from_this().lock();  // the action may drop the menu tree
  auto item = m_selected->shared_from_this();
  target->performAction(action, VoShortCutMenuActionDict{item, client});
  closeWindow();
}

ZvSize VoShortCutMenu::menuSize() const { return m_menuView ? m_menuView->calcSize() : ZvSize(); }

ZvSize VoShortCutMenu::calcFrameSizeForHeight(double height) const {
  ZvSize s = menuSize();
  if (height > 0 && height < s.height) return VoShortCutMenuScrollView::frameSizeForContentSize(ZvSize{s.width, height}, true);
  return VoShortCutMenuScrollView::frameSizeForContentSize(s, false);
}

void VoShortCutMenu::setup(ZvSize size) {
  m_menuView->setFrameSize(menuSize());
  m_view->setFrame(ZvRect(m_view->frame().origin, size));
  m_menuView->scrollPoint(ZvPoint{0, 0});
  m_view->tile();
}

void VoShortCutMenu::setFrame(const ZvRect &frame) {
  m_view->setFrame(frame);
  if (m_selected) m_menuView->scrollRectToVisible(m_menuView->rectForItem(m_selected));
  else m_menuView->scrollPoint(ZvPoint{0, 0});
  m_view->tile();
  m_menuView->setNeedsDisplay();
}
