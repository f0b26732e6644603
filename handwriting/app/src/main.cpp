// Zorivane2 HandWriting: the handwriting palette application. Started by the input method;
// it idles until the input method calls it and runs until it is terminated. --show opens its
// window at once (the desktop entry).
#include "AppDelegate.h"
#include "VoHWAppMenu.h"
#include "VoHandWritingController.h"
#include "ZvArgs.h"
#include "ZvLog.h"
#include "ZvLogindMonitor.h"
#include "ZvQtBackend.h"
#include "ZvRunLoop.h"

#include <QtWidgets/QApplication>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace {
std::atomic<bool> g_stop{false};
void Stop(int) { g_stop = true; }
}  // namespace

int main(int argc, char **argv) {
  ZvRunLoop::main();
  bool show = false;
  std::vector<std::string> qtArguments;  // Qt reads its own from argv
  ZvArgs args("zv-handwriting");
  args.flag("--show", &show).rest("<Qt option>", &qtArguments).keepUnknown();
  if (!args.parse(argc, argv)) ZvLog(ZvLogWarning, "HandWriting", "%s", args.error().c_str());
  QApplication app(argc, argv);
  ZvQtBackend backend;
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  AppDelegate delegate;
  delegate.applicationDidFinishLaunching();
  if (show) delegate.start();
  VoHWAppMenu menu(delegate);
  // The machine going to sleep, as the workspace notice the controller observes.
  ZvLogindMonitor logind;
  auto willSleep = [] { ZvNotificationCenter::defaultCenter().post(kVoHWWorkspaceWillSleepNotification, nullptr); };
  logind.startOnThread("", {willSleep, nullptr, nullptr, nullptr});
  ZvRunLoop::main().addTimer(std::chrono::milliseconds(200), std::chrono::milliseconds(200), [] {
    if (g_stop) ZvRunLoop::main().stop();
  });
  ZvRunLoop::main().run();
  logind.stop();
  delegate.applicationWillTerminate();
  return 0;
}
