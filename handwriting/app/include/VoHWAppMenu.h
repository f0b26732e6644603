// The application's menu: start, end and help, wired to the delegate's start(), end() and
// showHelp(). On the desktop it is the menu of a status-area (system tray) icon; without a
// tray the menu is still built and its actions work. Main thread only; needs a QApplication.
#ifndef VO_HW_APP_MENU_H
#define VO_HW_APP_MENU_H

#include <memory>

class AppDelegate;
class QAction;
class QMenu;
class QSystemTrayIcon;

class VoHWAppMenu {
 public:
  explicit VoHWAppMenu(AppDelegate &delegate);
  ~VoHWAppMenu();
  VoHWAppMenu(const VoHWAppMenu &) = delete;
  VoHWAppMenu &operator=(const VoHWAppMenu &) = delete;

  QMenu *menu() const { return m_menu.get(); }
  QAction *startAction() const { return m_start; }
  QAction *endAction() const { return m_end; }
  QAction *helpAction() const { return m_help; }
  // The tray icon (null when the desktop has no status area).
  QSystemTrayIcon *trayIcon() const { return m_tray.get(); }

 private:
  std::unique_ptr<QMenu> m_menu;
  std::unique_ptr<QSystemTrayIcon> m_tray;
  QAction *m_start, *m_end, *m_help;
};

#endif
