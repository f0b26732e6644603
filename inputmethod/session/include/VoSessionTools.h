// What the session asks of the companion programs: the tool launcher, the palette server's
// client and the handwriting client. The application sets one implementation for the
// process (the services of the window layer); without one the tool, palette and
// handwriting commands are not handled here and the palettes and handwriting palette count
// as absent.
//
// The word register is reached directly over its connection (kVoLemmaryConnectionName):
// VoSessionController::launchLemmary delivers {"Yomi", "Hyoki"} or starts the register and
// retries every 0.2 s until it has registered.
//
// Main thread only.
#ifndef VO_SESSION_TOOLS_H
#define VO_SESSION_TOOLS_H

#include "IMK/IMKClient.h"
#include "VoRemoteInputServer.h"
#include "ZvPlist.h"

#include <cstdint>
#include <optional>
#include <string>

struct _VoPrefRec;

inline constexpr const char *kVoLemmaryIdentifier = "jp.pellavorni.Zorivane2.Lemmary";
inline constexpr const char *kVoLemmaryConnectionName = "jp.pellavorni.Zorivane2.Lemmary";
inline constexpr const char *kVoLemmaryProtocol = "LRWordRegister";
inline constexpr const char *kVoSettaraIdentifier = "jp.pellavorni.Zorivane2.Settara";
inline constexpr const char *kVoLexwrightIdentifier = "jp.pellavorni.Zorivane2.Lexwright";
inline constexpr const char *kVoKanaformIdentifier = "jp.pellavorni.Zorivane2.Kanaform";
inline constexpr const char *kVoBindoraIdentifier = "jp.pellavorni.Zorivane2.Bindora";
inline constexpr const char *kVoTilehostIdentifier = "jp.pellavorni.Zorivane2.Tilehost";
inline constexpr const char *kVoHandWritingIdentifier = "jp.pellavorni.Zorivane2.HandWriting";

class VoSessionServices {
 public:
  virtual ~VoSessionServices() = default;

  static VoSessionServices *shared();
  static void setShared(VoSessionServices *services);

  // Starts a tool by bundle identifier with the document the preferences name; 0 when it
  // started (or is starting), else a failure.
  virtual int launchTool(const std::string &bundleIdentifier, const _VoPrefRec *pref) = 0;

  // The palette server.
  virtual void paletteActivate(bool supportsUnicode, bool supportsGlyph) = 0;
  virtual void paletteHidePalettes() = 0;
  virtual bool paletteAvailable(uint16_t number) = 0;
  virtual std::optional<std::string> paletteName(uint16_t number) = 0;
  virtual void paletteDisplayAndSearch(const std::optional<VoRemoteText> &key, uint16_t number) = 0;
  virtual void paletteClose(uint16_t number) = 0;
  virtual bool palettePerformCommand(const std::string &selector, uint16_t number) = 0;

  // The handwriting palette.
  virtual void handWritingActivate() = 0;
  virtual void handWritingDeactivate() = 0;
  virtual void handWritingHidePalettes() = 0;
  virtual void handWritingShowForPoint(IMKPoint point) = 0;
  virtual bool handWritingIsVisible() = 0;
  virtual int64_t handWritingWindowLevel() = 0;
  virtual bool handWritingHandleKeyEvent(const IMKEvent &event) = 0;
};

// Hands the parameters to the word register; false when it is not reachable.
bool VoSendLemmaryParameter(const ZvPlistValue &parameter);

#endif
