// The setup window on Qt: the step list (drawn step cells), the label above the page, the
// box with the current step's page, and the previous, next and cancel buttons. The pages
// are built in code by the page loader it installs.
#ifndef SETUP_ST_QT_WINDOW_H
#define SETUP_ST_QT_WINDOW_H

#include "Setup/STSetup.h"
#include "Setup/STUserData.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class ZvQtWindowHost;

class STQtWindow {
 public:
  explicit STQtWindow(ZvPlistValue panelInfo);
  ~STQtWindow();
  STWindowController &controller() { return *m_controller; }
  ZvQtWindowHost *window() const { return m_window; }
  void show();
  // Renders the window into a PNG file.
  bool grabToPNG(const std::string &path);

 private:
  void refresh();
  QWidget *buildPage(STViewController *step, const std::string &nibName);
  std::unique_ptr<STWindowController> m_controller;
  ZvQtWindowHost *m_window = nullptr;
  QWidget *m_steps = nullptr;
  QLabel *m_label = nullptr;
  QStackedWidget *m_box = nullptr;
  QPushButton *m_next = nullptr, *m_prev = nullptr, *m_cancel = nullptr;
  std::map<STViewController *, QWidget *> m_pages;
  std::map<STViewController *, std::function<void()>> m_refreshers;
  bool m_refreshing = false, m_stopAlertUp = false;
};

#endif
