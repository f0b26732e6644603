/*
 * Forwards the session's requests to the tool launcher, the palette-server client and the
 * handwriting client, and hands their answers back unchanged. It keeps no state here: the palette
 * calls go to one shared VoPlugInClient, created on first use, so every instance of this class
 * acts on the same connection and the same waiting request.
 */
#include "VoSessionServicesImpl.h"

#include "VoHandWritingClient.h"
#include "VoPlugInClient.h"
#include "VoToolLauncher.h"

// Returns 0 when the tool was started and 1 when it was not.
int VoSessionServicesImpl::launchTool(const std::string &id, const _VoPrefRec *pref) {
  return VoToolLauncher::launchTool(id, pref);
}
// The client remembers both flags, so calling this before the server runs still has an effect.
void VoSessionServicesImpl::paletteActivate(bool u, bool g) { VoPlugInClient::sharedClient()->activate(u, g); }
void VoSessionServicesImpl::paletteHidePalettes() { VoPlugInClient::sharedClient()->hidePalettes(); }
bool VoSessionServicesImpl::paletteAvailable(uint16_t n) { return VoPlugInClient::sharedClient()->availableForNumber(n); }
std::optional<std::string> VoSessionServicesImpl::paletteName(uint16_t n) {
  // Can answer before the server runs, from the installed bundles.
  return VoPlugInClient::sharedClient()->nameForNumber(n);
}
void VoSessionServicesImpl::paletteDisplayAndSearch(const std::optional<VoRemoteText> &key, uint16_t n) {
  // May launch the server; the palette then appears after its start.
  VoPlugInClient::sharedClient()->displayAndSearch(key, n);
}
void VoSessionServicesImpl::paletteClose(uint16_t n) { VoPlugInClient::sharedClient()->closeForNumber(n); }
bool VoSessionServicesImpl::palettePerformCommand(const std::string &selector, uint16_t n) {
  return VoPlugInClient::sharedClient()->performCommand(selector, n);
}
void VoSessionServicesImpl::handWritingActivate() { VoHandWritingClient::sharedClient()->activate(); }
void VoSessionServicesImpl::handWritingDeactivate() { VoHandWritingClient::sharedClient()->deactivate(); }
void VoSessionServicesImpl::handWritingHidePalettes() { VoHandWritingClient::sharedClient()->hidePalettes(); }
void VoSessionServicesImpl::handWritingShowForPoint(IMKPoint p) { VoHandWritingClient::sharedClient()->showForPoint(p); }
bool VoSessionServicesImpl::handWritingIsVisible() { return VoHandWritingClient::sharedClient()->isVisible(); }
int64_t VoSessionServicesImpl::handWritingWindowLevel() {
  return VoHandWritingClient::sharedClient()->handWritingWindowLevel();
}
bool VoSessionServicesImpl::handWritingHandleKeyEvent(const IMKEvent &e) {
  return VoHandWritingClient::sharedClient()->handleKeyEvent(e);
}
