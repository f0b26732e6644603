// Lexwright: the dictionary tool.
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "LXAppWindow.h"
#include "LXDocumentController.h"
#include "LXDocumentWindow.h"
#include "LXExpertCreator.h"
#include "LXFilterPanel.h"
#include "LXImportAdapter.h"
#include "Votra/VoFileDefaults.h"
#include "ZvQtPasteboard.h"
#include "ZvRunLoop.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  ZvRunLoop::main();
  // What expert-dictionary builds interrupted by a crash left in the dictionary folders.
  for (const std::string &folder : {VoFileDefaults::userDictionaries(), VoFileDefaults::sharedDictionaries(),
                                    VoFileDefaults::iCloudDriveDictionaries()})
    if (!folder.empty()) LXExpertRecoverFolder(folder);
  LXDocumentController &controller = LXDocumentController::shared();
  controller.applicationWillFinishLaunching();
  ZvQtPasteboard clipboard;
  LXInstallDocumentHooks();
  LXLauncherWindow launcher;
  // The smart-filter editor of the New Filter command and of the outline.
  LXFilterPanel filterPanel(LXFilterPanelController::filterPanelController(), &launcher);
  // Paste and drops on the table import with the import sheet on the document's window.
  LXDocumentHooks &hooks = LXDocument::hooks();
  hooks.importFromPasteboard = [start = hooks.importFromPasteboard, &clipboard](std::shared_ptr<LXDocument> document,
                                                                                ZvPasteboard &pasteboard) {
    clipboard.importFromClipboard();
    if (!start || !start(document, pasteboard)) return false;
    const auto &importers = LXRunningSheets::shared().importers;
    if (auto *view = dynamic_cast<LXDocumentWindow *>(document->view()); view && !importers.empty())
      if (auto *window = dynamic_cast<LXDocumentMainWindow *>(view->window())) window->showImporter(importers.back());
    return true;
  };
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
