// Tilehost: the palette server program. The server bundle (Info.plist, Resources with the
// palette list "PlugInPalettes.plist", PlugIns) is the folder given with --bundle, else
// "Tilehost" in the built-in data folder. With a display the palettes are shown through Qt.
// --show <identifier> opens that palette at once (the desktop entries).
#include "ZvArgs.h"
#include "Tilehost.h"
#include "VoCharClass.h"
#include "ZvQtBackend.h"
#include "ZvFileCoordinator.h"
#include "Votra/VoFileDefaults.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <QtWidgets/QApplication>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Plug-ins resolve these against the program: make sure the program holds them.
__attribute__((used)) static bool (*const volatile kPlugInSupport[])(...) = {
    reinterpret_cast<bool (*)(...)>(&VoConvertDakuon),
    reinterpret_cast<bool (*)(...)>(&ZvFileCoordinator::addFilePresenter),
};

int main(int argc, char **argv) {
  std::string bundlePath = VoFileDefaults::standardDataPath() + "/Tilehost";
  std::string shown;
  std::vector<std::string> qtArguments;  // Qt reads its own from argv
  ZvArgs args("Tilehost");
  args.option("--bundle", &bundlePath, "<folder>").option("--show", &shown, "<identifier>").rest("<Qt option>", &qtArguments).keepUnknown();
  if (!args.parse(argc, argv)) ZvLog(ZvLogWarning, "Tilehost", "%s", args.error().c_str());
  ZvRunLoop &loop = ZvRunLoop::main();
  // Palette windows go to the screen through Qt when there is one to show them on.
  std::unique_ptr<QApplication> app;
  std::unique_ptr<ZvQtBackend> backend;
  if (getenv("DISPLAY") || getenv("WAYLAND_DISPLAY") || getenv("QT_QPA_PLATFORM")) {
    app = std::make_unique<QApplication>(argc, argv);
    backend = std::make_unique<ZvQtBackend>();
  }
  std::shared_ptr<ZvBundle> bundle = ZvBundle::bundleWithPath(bundlePath);
  if (!bundle) ZvLog(ZvLogWarning, "Tilehost", "no server bundle at %s", bundlePath.c_str());
  ZvBundle::setMainBundle(bundle);
  {
    Tilehost host;
    host.applicationDidFinishLaunching();
    if (!shown.empty()) {
      if (host.controllerWithIdentifier(shown)) host.displayForIdentifier(shown);
      else ZvLog(ZvLogWarning, "Tilehost", "no palette %s", shown.c_str());
    }
    loop.run();
    host.applicationWillTerminate();
  }
  return 0;
}
