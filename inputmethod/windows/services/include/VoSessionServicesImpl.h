// The session's companion services on the real clients: the tool launcher, the palette
// server's client and the handwriting client. The application sets one with
// VoSessionServices::setShared. Main thread only.
#ifndef VO_SESSION_SERVICES_IMPL_H
#define VO_SESSION_SERVICES_IMPL_H

#include "VoSessionTools.h"

class VoSessionServicesImpl : public VoSessionServices {
 public:
  int launchTool(const std::string &bundleIdentifier, const _VoPrefRec *pref) override;
  void paletteActivate(bool supportsUnicode, bool supportsGlyph) override;
  void paletteHidePalettes() override;
  bool paletteAvailable(uint16_t number) override;
  std::optional<std::string> paletteName(uint16_t number) override;
  void paletteDisplayAndSearch(const std::optional<VoRemoteText> &key, uint16_t number) override;
  void paletteClose(uint16_t number) override;
  bool palettePerformCommand(const std::string &selector, uint16_t number) override;
  void handWritingActivate() override;
  void handWritingDeactivate() override;
  void handWritingHidePalettes() override;
  void handWritingShowForPoint(IMKPoint point) override;
  bool handWritingIsVisible() override;
  int64_t handWritingWindowLevel() override;
  bool handWritingHandleKeyEvent(const IMKEvent &event) override;
};

#endif
