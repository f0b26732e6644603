#include "running_server.h"

#include "Votra/QELRPC.h"
#include "ZvIpc.h"

#include <unistd.h>

std::vector<uint8_t> ClientExchange(uint32_t msgId, const std::vector<uint8_t> &body) {
  std::vector<uint8_t> reply;
  int fd = ZvIpcConnect(kQELRPCPortName, 2000);
  if (fd < 0) return reply;
  uint32_t replyId = 0;
  if (!ZvIpcSendFrame(fd, msgId, body.data(), body.size(), 5000) || !ZvIpcReceiveFrame(fd, &replyId, &reply, 10000))
    reply.clear();
  close(fd);
  return reply;
}

std::optional<ZvPlistValue> ClientPlistRequest(const ZvPlistValue &request) {
  std::vector<uint8_t> bytes;
  if (!ZvPlistSerialize(request, ZvPlistFormat::XML, &bytes)) return std::nullopt;
  std::vector<uint8_t> reply = ClientExchange(kQELRPCMsgIdPlist, bytes);
  ZvPlistValue answer;
  if (reply.empty() || !ZvPlistParse(reply.data(), reply.size(), &answer)) return std::nullopt;
  return answer;
}
