/*
 * Shows a session's menu description as a shortcut menu and passes the menu's callbacks on to the
 * session. setupForShortCutMenu copies the description, builds a matching menu with fill and hands
 * it to the controller. Menu items hold raw pointers into the copy, which validateShortCutMenuItem
 * and performAction follow back to the entry the session knows. The copy must therefore live as
 * long as the menu, and the two are replaced together.
 */
#include "VoShortCutMenuSessionHost.h"

#include "VoCandCell.h"
#include "VoSessionController.h"

VoShortCutMenuSessionHost::VoShortCutMenuSessionHost() : m_controller(std::make_unique<VoShortCutMenuController>()) {}

VoShortCutMenuSessionHost::~VoShortCutMenuSessionHost() {
  // The controller goes first, while the menu it was given and the entries in m_tree still exist;
  // m_tree is freed after this body has run.
  m_controller.reset();
  m_top.reset();
}

void VoShortCutMenuSessionHost::fill(VoShortCutMenu *menu, std::vector<VoSessionMenuItem> &items) {
  for (VoSessionMenuItem &source : items) {
    if (source.kind == VoSessionMenuItem::kSeparator) {
      menu->appendItem(VoShortCutMenuItem::separatorShortCutMenuItem());
      continue;
    }
    VoShortCutMenuItem *item = menu->appendItemWithTitle(source.titleKey, source.command);
    if (source.titleKey.empty()) item->setTitle(source.title);
    // The item keeps the address of the entry, so the vectors of the tree must not grow, shrink or
    // be reassigned while the menu is in use.
    item->setRepresentedObject(&source);
    if (!source.action.empty()) item->setAction(source.action);
    if (source.kind == VoSessionMenuItem::kSubmenu) {
      item->setCommand(0);
      auto sub = std::make_shared<VoShortCutMenu>(source.titleKey);
      sub->setUsesInCalcFrame(source.countsInSize ? 1 : 0);
      fill(sub.get(), source.items);
      item->setSubmenu(std::move(sub));
    }
  }
}

bool VoShortCutMenuSessionHost::setupForShortCutMenu(const VoSessionMenu &menu, VoSessionController *session) {
  if (!session) return false;
  // The copy lives on the heap, so moving the pointer into m_tree later leaves the addresses that
  // fill stored unchanged.
  auto tree = std::make_unique<VoSessionMenu>(menu);
  auto top = std::make_shared<VoShortCutMenu>();
  top->setTarget(this);
  top->setAction(tree->action);
  fill(top.get(), tree->items);
  // The former tree goes only after the controller has let go of it.
  m_session = session;
  // m_session is already set, so a validation during this call would reach the new session. A
  // false result still replaces the menu and the tree below.
  bool ok = m_controller->setupForShortCutMenu(top);
  m_top = std::move(top);
  m_tree = std::move(tree);
  return ok;
}

IMKPoint VoShortCutMenuSessionHost::menuSize() {
  ZvSize s = m_controller->window() ? m_controller->window()->frame().size : ZvSize();
  return IMKPoint{s.width, s.height};
}

bool VoShortCutMenuSessionHost::showAtPoint(IMKPoint point, uint16_t corner, int level) {
  return m_controller->showAtPoint(ZvPoint{point.x, point.y}, corner, level);
}

bool VoShortCutMenuSessionHost::isVisible() { return m_controller->isVisible(); }

bool VoShortCutMenuSessionHost::handleKeyEvent(const VoKeyEventRec &event, TextInputClient *client) {
  return m_controller->handleKeyEvent(event, client);
}

void VoShortCutMenuSessionHost::close() { m_controller->close(); }

std::optional<IMKRect> VoShortCutMenuSessionHost::visibleFrameOfScreenForPoint(IMKPoint point) {
  for (const ZvScreen &screen : ZvScreen::screens()) {
    // The screen is picked by its full frame, but the part returned is its visible frame; a point
    // on no screen gives nullopt.
    if (screen.frame.contains(ZvPoint{point.x, point.y})) {
      const ZvRect &v = screen.visibleFrame;
      return IMKRect{{v.x(), v.y()}, v.width(), v.height()};
    }
  }
  return std::nullopt;
}

bool VoShortCutMenuSessionHost::respondsToSelector(const VoSelector &selector) const {
  return selector == kVoPerformShortCut || selector == kVoPerformAdditionalSearch || selector == kVoPerformRadicalChoice ||
         selector == "validateShortCutMenuItem:";
}

namespace {
VoSessionMenuItem *sourceOf(const VoShortCutMenuItem *item) {
  if (!item) return nullptr;
  // The pointer form of any_cast yields null for an object of another type instead of throwing.
  auto *source = std::any_cast<VoSessionMenuItem *>(&item->representedObject());
  return source ? *source : nullptr;
}

// The action of the nearest menu above the entry.
VoSelector inheritedAction(const VoShortCutMenuItem *item) {
  // The item's own action is not consulted. In a submenu without an action the walk goes on up to
  // the top menu, whose action comes from the tree.
  for (VoShortCutMenu *m = item->menu(); m; m = m->supermenu())
    if (!m->action().empty()) return m->action();
  return VoSelector();
}
}  // namespace

bool VoShortCutMenuSessionHost::validateShortCutMenuItem(VoShortCutMenuItem *item) {
  VoSessionMenuItem *source = sourceOf(item);
  if (!source || !m_session) return false;
  bool enabled = m_session->validateShortCutMenuItem(source, inheritedAction(item));
  // Copied after the session was asked, so that a key it sets on the entry while validating
  // reaches the item.
  item->setKeyEquivalent(source->keyEquivalent);
  item->setKeyEquivalentModifierMask(source->modifierMask);
  return enabled;
}

void VoShortCutMenuSessionHost::performAction(const VoSelector &action, const VoShortCutMenuActionDict &dict) {
  VoSessionMenuItem *source = sourceOf(dict.item.get());
  VoSessionController *session = m_session;
  if (!source || !session) return;
  if (action == kVoPerformShortCut) session->performShortCut(source, dict.client);
  else if (action == kVoPerformAdditionalSearch) session->performAdditionalSearch(source, dict.client);
  else if (action == kVoPerformRadicalChoice) session->performRadicalChoice(source->represented, dict.client);
}
