/*
 * Plays the client side of the engine server's port: a request frame goes out, a reply frame comes
 * back, and an empty body stands for a failure at either step. PortConnection holds one socket for
 * its lifetime, so several requests can share it, while ClientExchange opens and closes a socket
 * for one request. ClientPlistRequest puts property lists on top of ClientExchange.
 */
#include "running_server.h"

#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "wire_bytes.h"
#include "ZvIpc.h"
#include "server_support.h"

#include <unistd.h>

PortConnection::PortConnection() : fd(ZvIpcConnect(kQELRPCPortName, 2000)) {}

PortConnection::~PortConnection() {
  if (fd >= 0) close(fd);
}

std::vector<uint8_t> PortConnection::exchange(const std::vector<uint8_t> &record) {
  std::vector<uint8_t> reply;
  uint32_t id = 0;
  if (fd < 0 || !ZvIpcSendFrame(fd, kQELRPCMsgIdParam, record.data(), record.size(), 5000) ||
      !ZvIpcReceiveFrame(fd, &id, &reply, 30000))
    reply.clear();
  return reply;
}

bool PortConnection::send(const std::vector<uint8_t> &record) const {
  return fd >= 0 && ZvIpcSendFrame(fd, kQELRPCMsgIdParam, record.data(), record.size(), 2000);
}

std::pair<uint64_t, uint32_t> PortConnection::create() {
  std::vector<uint8_t> reply = exchange(Request(kQELRPCSelectorCreateContext, 4));
  // A full reply has 16 bytes, the reference at 4 and the status at 12. Another size, such as an
  // 8-byte error reply, counts as no reply.
  if (reply.size() != 16) return {0, 0xFFFFFFFF};
  return {wire::getU64(reply.data(), 4), wire::getU32(reply.data(), 12)};
}

// Contexts last only as long as their connection, so requests that share a context need a
// PortConnection instead.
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
