// The handwriting application's delegate: creates the window controller at the end of
// launching and serves the palette protocol VoHandWritingPalette under
// "jp.pellavorni.Zorivane2.HandWriting.port" on a thread of its own. Requests that change
// windows are posted to the main run loop in arrival order; isVisible and
// handWritingWindowLevel are answered on the connection's thread from the controller's
// state snapshot, so the window is never created off the main thread.
//
// Wire form of the arguments: showForPoint: takes an array of two numbers (x, y; global
// screen coordinates, origin bottom left); handleKeyEvent: a dictionary with "type" (10
// key-down), "characters" (string), "modifierFlags" and "keyCode" (numbers).
//
// Public methods: main thread. The protocol handler runs on the connection's thread.
#ifndef VO_HW_APP_DELEGATE_H
#define VO_HW_APP_DELEGATE_H

#include "VoHandWritingController.h"
#include "ZvIpcObject.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

inline constexpr const char *kVoHandWritingPalettePortName = "jp.pellavorni.Zorivane2.HandWriting.port";
inline constexpr const char *kVoHandWritingPaletteProtocol = "VoHandWritingPalette";
inline constexpr int kVoHWLevelWithoutController = 19;

class AppDelegate {
 public:
  explicit AppDelegate(VoHWResources resources = VoHWResources::standard());
  ~AppDelegate();

  void applicationDidFinishLaunching();
  void makeConnection();
  void applicationWillTerminate();

  VoHandWritingController *controller() const { return m_controller.get(); }
  bool isServing() const { return m_connection && m_connection->isServing(); }
  // The protocol as the connection's thread answers it.
  ZvPlistValue handle(const std::string &selector, const ZvPlistValue::Array &args);

  // Menu actions.
  void start();
  void end();
  void showHelp();
  // Opens a URL with the desktop's opener (xdg-open); tests replace it.
  std::function<bool(const std::string &url)> urlOpener;
  // The remote-input provider handed to the controller (before launching).
  VoHWRemoteInputProvider remoteInput;

 private:
  bool isVisible() const;
  int64_t handWritingWindowLevel() const;
  bool handleKeyEvent(const ZvPlistValue &event);
  void onMain(std::function<void(VoHandWritingController &)> block);

  VoHWResources m_resources;
  std::unique_ptr<VoHandWritingController> m_controller;
  std::atomic<VoHWStateSnapshot *> m_snapshot{nullptr};
  std::unique_ptr<ZvIpcObjectServer> m_connection;
  // Blocks posted to the main loop run only while the delegate lives.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

#endif
