// The shortcut menu's one window for the process: the controller that sets it up for a menu
// tree, places it by a corner and fades it in, and the content view that holds the top and
// the current menu, slides between levels, turns horizontal gestures into navigation, sizes
// the window for the whole tree and performs the chosen entry (it is the delegate of the
// menu shown).
//
// Main thread only; setTopMenu and setCurrentMenu take the content view's monitor.
#ifndef VO_SHORT_CUT_MENU_CONTROLLER_H
#define VO_SHORT_CUT_MENU_CONTROLLER_H

#include "VoShortCutMenu.h"
#include "VoShortCutMenuView.h"
#include "ZvAnimation.h"

#include <memory>
#include <mutex>

class VoShortCutMenuContentView : public ZvView, public VoShortCutMenuDelegate, public ZvAnimationDelegate {
 public:
  explicit VoShortCutMenuContentView(const ZvRect &frame);
  ~VoShortCutMenuContentView() override;

  VoShortCutMenu *topMenu() const { return m_topMenu.get(); }
  void setTopMenu(std::shared_ptr<VoShortCutMenu> menu);
  VoShortCutMenu *currentMenu() const { return m_currentMenu.get(); }
  void setCurrentMenu(std::shared_ptr<VoShortCutMenu> menu);
  VoShortCutMenu *oldMenu() const { return m_oldMenu.get(); }
  ZvViewAnimation *animation() const { return m_animation.get(); }
  bool isAnimating() const { return m_animation->isAnimating(); }
  double swipTracking() const { return m_swipTracking; }

  // The shown menu follows the view's size.
  void setFrame(const ZvRect &frame) override;

  // Sizes every menu of the tree; answers the size the window content needs.
  ZvSize setup();
  ZvSize calcSizeForMenu(VoShortCutMenu *menu, double height);
  void setupForMenu(VoShortCutMenu *menu, ZvSize size);
  VoShortCutMenu *moveToSubmenu(TextInputClient *client);
  VoShortCutMenu *moveToSupermenu(TextInputClient *client);
  bool handleKeyEvent(const VoKeyEventRec &event, TextInputClient *client);

  // Delegate of the menu shown.
  void openSubmenuOfShortCutMenu(VoShortCutMenu *menu, TextInputClient *client) override;
  void backToSupermenuOfShortCutMenu(VoShortCutMenu *menu, TextInputClient *client) override;
  void closeShortCutMenu(VoShortCutMenu *menu, TextInputClient *client) override;
  void performSelectedItemOfShortCutMenu(VoShortCutMenu *menu, TextInputClient *client) override;
  void scrollWheel(const ZvEvent &e) override;

  void animationDidEnd(ZvViewAnimation *animation) override;
  void animationDidStop(ZvViewAnimation *animation) override;

 private:
  std::shared_ptr<VoShortCutMenu> shared(VoShortCutMenu *menu) const;
  void adopt(std::shared_ptr<VoShortCutMenu> menu);
  void dropOldMenu();
  void closeWindow();

  std::shared_ptr<VoShortCutMenu> m_topMenu, m_currentMenu, m_oldMenu;
  double m_swipTracking = 0;
  std::unique_ptr<ZvViewAnimation> m_animation;
  std::recursive_mutex m_monitor;
};

class VoShortCutMenuController {
 public:
  // Loads the window of the interface "ShortCutMenu".
  VoShortCutMenuController();
  ~VoShortCutMenuController();
  VoShortCutMenuController(const VoShortCutMenuController &) = delete;
  VoShortCutMenuController &operator=(const VoShortCutMenuController &) = delete;

  VoShortCutMenuWindow *window() const { return m_window.get(); }
  VoShortCutMenuContentView *menuContentView() const { return m_contentView.get(); }
  ZvPoint position() const { return m_position; }
  uint16_t corner() const { return m_corner; }

  // Prepares the window for a top menu; NO when there is nothing to show.
  bool setupForShortCutMenu(std::shared_ptr<VoShortCutMenu> menu);
  // Places the window (screen point, corner 0 top-left, 1 top-right, 2 bottom-left,
  // 3 bottom-right), sets its level and fades it in; NO without a window.
  bool showAtPoint(ZvPoint point, uint16_t corner, int level);
  bool handleKeyEvent(const VoKeyEventRec &event, TextInputClient *client);
  void close();
  bool isVisible() const { return m_window && m_window->isVisible(); }
  ZvViewAnimation *fadeAnimation() const { return m_fade.get(); }

 protected:
  // For tests: a window without content view.
  struct NoContentView {};
  explicit VoShortCutMenuController(NoContentView);

 private:
  std::unique_ptr<VoShortCutMenuWindow> m_window;
  std::shared_ptr<VoShortCutMenuContentView> m_contentView;
  std::unique_ptr<ZvViewAnimation> m_fade;
  ZvPoint m_position;
  uint16_t m_corner = 0;
};

#endif
