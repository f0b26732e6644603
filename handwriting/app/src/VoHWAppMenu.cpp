/*
 * Builds a menu whose three actions call start, end and showHelp on the AppDelegate, and hangs it
 * on a tray icon where the desktop has a tray.
 */
#include "VoHWAppMenu.h"

#include "AppDelegate.h"
#include "VoHandWritingController.h"
#include "ZvQtControls.h"

#include <QtGui/QIcon>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

VoHWAppMenu::VoHWAppMenu(AppDelegate &delegate) : m_menu(std::make_unique<QMenu>()) {
  const VoHWStrings &strings = VoHWStrings::main();
  m_start = m_menu->addAction(ZvQt(strings.localized("kHandWriting_MenuStart")));
  m_end = m_menu->addAction(ZvQt(strings.localized("kHandWriting_MenuEnd")));
  m_menu->addSeparator();
  m_help = m_menu->addAction(ZvQt(strings.localized("kHandWriting_MenuHelp")));
  // The lambdas hold the delegate by reference, so it must outlive the menu; with m_menu as
  // context, the connections end with it.
  QObject::connect(m_start, &QAction::triggered, m_menu.get(), [&delegate] { delegate.start(); });
  QObject::connect(m_end, &QAction::triggered, m_menu.get(), [&delegate] { delegate.end(); });
  QObject::connect(m_help, &QAction::triggered, m_menu.get(), [&delegate] { delegate.showHelp(); });
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    m_tray = std::make_unique<QSystemTrayIcon>(QIcon::fromTheme("input-tablet"));
    m_tray->setToolTip(ZvQt(strings.localized("kHandWriting_MenuTitle")));
    // The tray icon does not take ownership of the menu, so m_menu keeps it alive.
    m_tray->setContextMenu(m_menu.get());
    m_tray->show();
  }
}

VoHWAppMenu::~VoHWAppMenu() {
  if (m_tray) m_tray->hide();
}
