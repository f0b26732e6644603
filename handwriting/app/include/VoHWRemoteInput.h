// The remote-input session through which the palette's text reaches the input method's
// current text session: the server named kVoRemoteInputSessionServerPortName, protocol
// kVoRemoteInputSessionServerProtocol, one-way "inputText:" with the text in the wire form
// of VoRemoteInputTextPlist (VoRemoteInput.h).
//
// Main thread only.
#ifndef VO_HW_REMOTE_INPUT_H
#define VO_HW_REMOTE_INPUT_H

#include "VoHWText.h"
#include "VoRemoteInput.h"
#include "ZvPlist.h"

#include <functional>
#include <memory>
#include <string>


class VoHWRemoteInputSession {
 public:
  virtual ~VoHWRemoteInputSession() = default;
  // Hands the text to the input method; false when it could not be sent.
  virtual bool inputText(const VoHWText &text) = 0;
};

// The session of the input method's current client session, or null.
using VoHWRemoteInputProvider = std::function<std::shared_ptr<VoHWRemoteInputSession>()>;

// The wire form of a text.
ZvPlistValue VoHWTextToPlist(const VoHWText &text);

// The standard provider: connects to the server under the name (one connection, made again
// when it was lost, also for a text sent to a server that has restarted since).
VoHWRemoteInputProvider VoHWStandardRemoteInput(const std::string &name = kVoRemoteInputSessionServerPortName);

#endif
