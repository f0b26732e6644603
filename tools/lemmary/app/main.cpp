// Lemmary: the word register.
#include "LRWindow.h"
#include "ZvRunLoop.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  LRWindow window;
  window.controller().applicationDidFinishLaunching();
  window.refresh();
  window.show();
  window.initalizeFirstResponder();
  // The run loop (parameters from the connection, file presenters) is pumped from Qt's loop.
  QTimer pump;
  QObject::connect(&pump, &QTimer::timeout, &pump, [] { ZvRunLoop::main().runOnce(std::chrono::milliseconds(0)); });
  pump.start(20);
  int status = app.exec();
  window.controller().applicationWillTerminate();
  return status;
}
