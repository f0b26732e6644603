/*
 * Hands the chosen text to a remote input server through one client shared by the provider and its
 * sessions, connecting when a session is asked for and no connection stands.
 */
#include "VoHWRemoteInput.h"


ZvPlistValue VoHWTextToPlist(const VoHWText &text) { return VoRemoteInputTextPlist(text.value, text.attributed); }

namespace {
class IpcSession : public VoHWRemoteInputSession {
 public:
  explicit IpcSession(std::shared_ptr<VoRemoteInputClient> client) : m_client(std::move(client)) {}
  // A server that restarted since the last text gets one new connection.
  bool inputText(const VoHWText &text) override { return m_client->inputText(VoHWTextToPlist(text)); }

 private:
  std::shared_ptr<VoRemoteInputClient> m_client;
};
}  // namespace

VoHWRemoteInputProvider VoHWStandardRemoteInput(const std::string &name) {
  auto client = std::make_shared<VoRemoteInputClient>(name);
  return [client]() -> std::shared_ptr<VoHWRemoteInputSession> {
    // A failed connection gives null, which sendString() takes as a reason to stop.
    if (!client->isConnected() && !client->connect()) return nullptr;
    return std::make_shared<IpcSession>(client);
  };
}
