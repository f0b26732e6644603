// The input method's one connection to the handwriting program (protocol
// VoHandWritingPalette under "jp.pellavorni.Zorivane2.HandWriting.port"). Connects lazily;
// showing while the program is not reachable starts it and tries to show again every 0.5 s
// until it answers or the session is deactivated. Answered requests wait kVoHelperTimeoutMs
// at most; a program that let one time out is not asked again for kVoHelperPauseMs.
//
// Main thread only.
#ifndef VO_HANDWRITING_CLIENT_H
#define VO_HANDWRITING_CLIENT_H

#include "IMK/IMKClient.h"
#include "VoPlugInClient.h"

#include <cstdint>
#include <functional>

inline constexpr const char *kVoHandWritingConnectionName = "jp.pellavorni.Zorivane2.HandWriting.port";
inline constexpr const char *kVoHandWritingProtocolName = "VoHandWritingPalette";
inline constexpr const char *kVoHandWritingBundleIdentifier = "jp.pellavorni.Zorivane2.HandWriting";

class VoHandWritingClient {
 public:
  static VoHandWritingClient *sharedClient();
  static void destroySharedClient();
  ~VoHandWritingClient();

  void activate();
  void deactivate();
  void showForPoint(IMKPoint point);
  void hidePalettes();
  void close();
  bool isVisible();
  int64_t handWritingWindowLevel();
  bool handleKeyEvent(const IMKEvent &event);

  bool connect();
  bool launch();
  // The system beep (the application sets it).
  static void setBeep(std::function<void()> beep);
  bool hasPendingShow() const { return m_timer != 0; }

 private:
  VoHandWritingClient() = default;
  void scheduleShowForPoint(IMKPoint point);
  void deferredShowForPoint();
  void cancelPendingShow();

  VoHelperConnection m_connection{kVoHandWritingConnectionName, kVoHandWritingProtocolName};
  uint64_t m_timer = 0;
  IMKPoint m_location;
};

#endif
