// Lexwright: the dictionary tool.
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "LXAppWindow.h"
#include "LXDocumentController.h"
#include "LXImportAdapter.h"
#include "ZvRunLoop.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  ZvRunLoop::main();
  LXDocumentController &controller = LXDocumentController::shared();
  controller.applicationWillFinishLaunching();
  LXInstallDocumentHooks();
  LXLauncherWindow launcher;
  launcher.show();
  for (int i = 1; i < argc; ++i) launcher.openPath(argv[i]);
  // The run loop (results of background work, file presenters) is pumped from Qt's loop.
  QTimer pump;
  QObject::connect(&pump, &QTimer::timeout, &pump, [] { ZvRunLoop::main().runOnce(std::chrono::milliseconds(0)); });
  pump.start(20);
  const int status = app.exec();
  controller.applicationWillTerminate();
  return status;
}
