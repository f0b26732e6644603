// The input method's remote-input session as its clients reach it: the server named
// kVoRemoteInputSessionServerPortName with the protocol kVoRemoteInputSessionServerProtocol
// (object messages, ZvIpcObject) takes one-way "inputText:" with a string or the attributed
// form of a text and enters it in the input method's current client. The server itself is
// the session's (VoRemoteInputServer.h); the palettes and the handwriting program are its
// clients.
#ifndef VO_REMOTE_INPUT_H
#define VO_REMOTE_INPUT_H

#include "Votra/VoAttributedString.h"
#include "ZvIpcObject.h"
#include "ZvPlist.h"

#include <string>
#include <utility>

inline constexpr const char *kVoRemoteInputSessionServerPortName = "jp.pellavorni.Zorivane2.RemoteInputSession.port";
inline constexpr const char *kVoRemoteInputSessionServerProtocol = "VoRemoteInputSessionServer";

// The wire form of a text: a plain text as a property-list string; an attributed one as
// {"string": text, "runs": [{"location", "length", "font" (PostScript name) and "size" when
// the run has a font, "cid" and "collection" when it has glyph information}]}, one run
// wherever the font or the glyph information changes.
ZvPlistValue VoRemoteInputTextPlist(const VoAttributedString &text, bool attributed);

// The palettes' and the handwriting program's client (of the server under the name). Main
// thread only.
class VoRemoteInputClient {
 public:
  explicit VoRemoteInputClient(std::string name = kVoRemoteInputSessionServerPortName) : m_name(std::move(name)) {}
  // False when no server answers.
  bool connect() { return m_client.connect(m_name, kVoRemoteInputSessionServerProtocol); }
  bool isConnected() const { return m_client.isConnected(); }
  // Sends the text; a server that restarted since the last text gets one new connection.
  bool inputText(const ZvPlistValue &text) {
    if (m_client.isConnected() && m_client.send("inputText:", {text})) return true;
    return connect() && m_client.send("inputText:", {text});
  }

 private:
  std::string m_name;
  ZvIpcObjectClient m_client;
};

#endif
