// Settara: the preferences application.
#include "SAQtWindow.h"
#include "Settara/SARevealPane.h"
#include "ZvRunLoop.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

int main(int argc, char **argv) {
  std::optional<std::string> reveal = SARevealPaneArgument(argc, argv);
  // A running instance takes the request.
  if (reveal && SASendRevealPane(*reveal)) return 0;

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  SAInstallQtNibLoader();
  SARegisterPanelClasses();
  SAQtWindow window(SAWindowController::readPanelInfo());
  SARevealServer server([&](const std::string &name) {
    window.controller().revealPane(name);
    window.window()->raise();
    window.window()->activateWindow();
  });
  window.applicationWillFinishLaunching();
  if (reveal) window.controller().revealPane(*reveal);

  // The run loop (preference file watching, the reveal socket) is pumped from Qt's loop.
  QTimer pump;
  QObject::connect(&pump, &QTimer::timeout, &pump, [] { ZvRunLoop::main().runOnce(std::chrono::milliseconds(0)); });
  pump.start(20);
  return app.exec();
}
