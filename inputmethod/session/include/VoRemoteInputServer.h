// The remote-input server: palettes and the handwriting program insert text into the
// current session through it. Served under kVoRemoteInputSessionServerPortName with the
// protocol kVoRemoteInputSessionServerProtocol (VoRemoteInput.h): answered calls
// "clientIdentifier", "supportsUnicode", "supportsGlyph"; one-way "inputText:" (a string, or
// {"string": text, "runs": [{"location", "length", "font", "size", "cid", "collection"}]} for
// an attributed string) and "sendMessage:arguments:". Only processes of the same user are
// served.
//
// Threads: the connection is served on a thread of its own; every call acts on the main
// thread (an answered call waits for it at most kZvIpcObjectTimeoutMs, then answers empty).
#ifndef VO_REMOTE_INPUT_SERVER_H
#define VO_REMOTE_INPUT_SERVER_H

#include "VoRemoteInput.h"
#include "Votra/VoAttributedString.h"
#include "ZvIpcObject.h"
#include "ZvPlist.h"

#include <functional>
#include <memory>
#include <string>

class VoSessionController;

// A remote text: its attributed form and whether it came as an attributed string.
struct VoRemoteText {
  VoAttributedString text;
  bool attributed = false;
};
// Reads the wire form; false for anything but a string or a well-formed dictionary.
bool VoRemoteTextFromPlist(const ZvPlistValue &value, VoRemoteText *out);
ZvPlistValue VoRemoteTextToPlist(const VoRemoteText &text);

class VoRemoteInputServer {
 public:
  // The session the calls act on (the application's current controller), or null.
  using ControllerProvider = std::function<VoSessionController *()>;

  VoRemoteInputServer() = default;
  ~VoRemoteInputServer() { stop(); }
  VoRemoteInputServer(const VoRemoteInputServer &) = delete;
  VoRemoteInputServer &operator=(const VoRemoteInputServer &) = delete;

  // Main thread. False when the name is taken.
  bool start(ControllerProvider provider, const std::string &name = kVoRemoteInputSessionServerPortName);
  void stop();
  bool isServing() const { return m_server.isServing(); }

 private:
  ZvPlistValue handle(const std::string &selector, const ZvPlistValue::Array &args);
  std::shared_ptr<ControllerProvider> m_provider;
  ZvIpcObjectServer m_server;
};

#endif
