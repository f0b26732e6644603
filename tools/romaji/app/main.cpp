// Kanaform: the romaji-table editor. Files named on the command line open (built-in and
// standard tables as copies); no empty document opens at launch.
#include "KFQtWindow.h"
#include "ZvRunLoop.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  int opened = 0;
  for (int i = 1; i < argc; ++i)
    if (KFQtWindow *w = KFOpenInWindow(argv[i])) {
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
