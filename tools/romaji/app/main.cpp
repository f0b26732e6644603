// Kanaform: the romaji-table editor. Files named on the command line open (built-in and
// standard tables as copies); without one, the table the input method uses opens, so that
// the input menu's romaji settings show that table. No empty document opens at launch.
#include "KFQtWindow.h"
#include "ZvRunLoop.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <string>
#include <vector>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    const std::string inUse = KFDocumentController::tableInUse();
    if (!inUse.empty()) paths.push_back(inUse);
  }
  int opened = 0;
  for (const std::string &path : paths)
    if (KFQtWindow *w = KFOpenInWindow(path)) {
      w->setAttribute(Qt::WA_DeleteOnClose);
      w->show();
      ++opened;
    }
  if (opened == 0) {
    // The menus live on a window; an empty one stands for the application.
    auto *w = new KFQtWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
  }
  QTimer pump;
  QObject::connect(&pump, &QTimer::timeout, &pump, [] { ZvRunLoop::main().runOnce(std::chrono::milliseconds(0)); });
  pump.start(20);
  return app.exec();
}
