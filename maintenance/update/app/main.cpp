// Zorivane2 Update: checks for updates (interactively, or hidden with "-auto"), downloads
// and installs the marked ones through the update helper.
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvBundle.h"
#include "ZupUpdateWindow.h"
#include "ZvQtControls.h"
#include "ZvRunLoop.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ZvQtUseJapaneseTexts();
  QApplication::setQuitOnLastWindowClosed(true);
  ZvBundle::setMainBundle(ZvBundle::bundleWithPath(VoFileDefaults::standardDataPath() + "/update"));
  VoPreferences defaults("jp.pellavorni.Zorivane2.Update");
  ZupEntry::setUserDefaults(&defaults);
  ZupUpdateWindow window;
  std::vector<std::string> args(argv + 1, argv + argc);
  QTimer pump;
  QObject::connect(&pump, &QTimer::timeout, &pump, [] { ZvRunLoop::main().runOnce(std::chrono::milliseconds(0)); });
  pump.start(20);
  QTimer::singleShot(0, &window, [&] { window.controller().launch(args); });
  return app.exec();
}
