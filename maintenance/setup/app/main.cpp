// Zorivane2 Setup: the setup assistant.
#include "STQtWindow.h"
#include "ZvRunLoop.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ZvRunLoop::main();
  STWindowController::registerBuiltInStepClasses();
  STQtWindow window(STWindowController::readPanelInfo());
  window.show();
  // The run loop (the applying thread's blocks, file watching) is pumped from Qt's loop.
  QTimer pump;
  QObject::connect(&pump, &QTimer::timeout, &pump, [] { ZvRunLoop::main().runOnce(std::chrono::milliseconds(0)); });
  pump.start(20);
  return app.exec();
}
