// The shortcut-menu window as the sessions see it: turns a session's menu tree into
// VoShortCutMenu objects shown by the process's VoShortCutMenuController, asks the session to
// validate the entries (which also gives them their key equivalents) and sends the chosen
// entry back to the session's action. Main thread only.
#ifndef VO_SHORT_CUT_MENU_SESSION_HOST_H
#define VO_SHORT_CUT_MENU_SESSION_HOST_H

#include "VoSessionShortCutMenu.h"
#include "VoShortCutMenuController.h"

#include <memory>

class VoShortCutMenuSessionHost : public VoSessionShortCutMenuHost, public VoShortCutMenuTarget {
 public:
  VoShortCutMenuSessionHost();
  ~VoShortCutMenuSessionHost() override;

  VoShortCutMenuController *controller() const { return m_controller.get(); }
  // The tree last set up (null before the first).
  const std::shared_ptr<VoShortCutMenu> &topMenu() const { return m_top; }

  // The sessions' side.
  bool setupForShortCutMenu(const VoSessionMenu &menu, VoSessionController *session) override;
  IMKPoint menuSize() override;
  bool showAtPoint(IMKPoint point, uint16_t corner, int level) override;
  bool isVisible() override;
  bool handleKeyEvent(const VoKeyEventRec &event, TextInputClient *client) override;
  void close() override;
  std::optional<IMKRect> visibleFrameOfScreenForPoint(IMKPoint point) override;

  // The menus' side: the session is the target of every entry.
  bool respondsToSelector(const VoSelector &selector) const override;
  void performAction(const VoSelector &action, const VoShortCutMenuActionDict &dict) override;
  bool validateShortCutMenuItem(VoShortCutMenuItem *item) override;

 private:
  void fill(VoShortCutMenu *menu, std::vector<VoSessionMenuItem> &items);
  std::unique_ptr<VoShortCutMenuController> m_controller;
  std::shared_ptr<VoShortCutMenu> m_top;
  // The session's tree the entries point into, kept while the menus live.
  std::unique_ptr<VoSessionMenu> m_tree;
  VoSessionController *m_session = nullptr;
};

#endif
