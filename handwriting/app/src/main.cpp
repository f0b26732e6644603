// Zorivane2 HandWriting: the handwriting palette application. Started by the input method;
// it idles until the input method calls it and runs until it is terminated.
#include "AppDelegate.h"
#include "VoHWAppMenu.h"
#include "VoHandWritingController.h"
#include "ZvLogindMonitor.h"
#include "ZvQtBackend.h"
#include "ZvRunLoop.h"

#include <QtWidgets/QApplication>

#include <atomic>
#include <chrono>
#include <csignal>

namespace {
std::atomic<bool> g_stop{false};
void Stop(int) { g_stop = true; }
}  // namespace

int main(int argc, char **argv) {
  ZvRunLoop::main();
  QApplication app(argc, argv);
  ZvQtBackend backend;
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  AppDelegate delegate;
  delegate.applicationDidFinishLaunching();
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
