#include "VoHWRemoteInput.h"

#include "ZvIpcObject.h"

ZvPlistValue VoHWTextToPlist(const VoHWText &text) { return VoRemoteInputTextPlist(text.value, text.attributed); }

namespace {
class IpcSession : public VoHWRemoteInputSession {
 public:
  explicit IpcSession(std::shared_ptr<ZvIpcObjectClient> client) : m_client(std::move(client)) {}
  bool inputText(const VoHWText &text) override { return m_client->send("inputText:", {VoHWTextToPlist(text)}); }

 private:
  std::shared_ptr<ZvIpcObjectClient> m_client;
};
}  // namespace

VoHWRemoteInputProvider VoHWStandardRemoteInput(const std::string &name) {
  auto client = std::make_shared<ZvIpcObjectClient>();
  return [client, name]() -> std::shared_ptr<VoHWRemoteInputSession> {
    if (!client->isConnected() && !client->connect(name, kVoRemoteInputSessionServerProtocol)) return nullptr;
    return std::make_shared<IpcSession>(client);
  };
}
