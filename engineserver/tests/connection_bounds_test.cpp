// Bounds of the port's connections over the scripted engine: a peer that takes none of its
// replies is closed after its time limit (each reply it takes starts the time again) while
// other clients are answered; an incomplete frame that gets no byte for its limit closes its
// connection, and the bytes of incomplete frames of all connections together are capped.
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/running_server.h"
#include "support/server_support.h"

#include "QELProtocolMessages.h"
#include "QELRPC.h"
#include "wire_bytes.h"
#include "ZvBytes.h"
#include "ZvIpc.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using wire::getU32;
using wire::putU16;

namespace {

using namespace std::chrono_literals;
using qel2server::QELRPCServer;
using qel2server::QELServer;
using qel2server::kQELMaxPartialFrameBytes;
using qel2server::kQELPartialFrameIdleLimit;
using qel2server::kQELReplyStallLimit;

class ConnectionBoundsTest : public FakeEngineServerTest {
 protected:
  ConnectionBoundsTest() : FakeEngineServerTest("bounds") {}
  void TearDown() override {
    ZvRunLoop::main().useFakeClock(false);
    FakeEngineServerTest::TearDown();
  }
  QELRPCServer &port() { return *_server->rpcServer(); }
};

// Whether the server has closed the connection (its end is seen, read or not).
bool ClosedByServer(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP)) != 0;
}

// Bytes sent on a blocking descriptor until all went or the peer closed; whether all went.
bool SendAll(int fd, const std::vector<uint8_t> &bytes) {
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// The first `length` bytes of a frame of a request whose body is `declared` bytes long.
std::vector<uint8_t> FrameStart(uint32_t declared, size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  ZvStoreBE32(bytes.data(), declared);
  ZvStoreBE32(bytes.data() + 4, kQELRPCMsgIdParam);
  return bytes;
}

// A clause information request of the largest size on a reference that names no context:
// answered 31 in a reply of 65,545 bytes.
std::vector<uint8_t> LargeReplyRequest() {
  auto q = Request(kQELRPCSelectorGetClauseInfo, 20, 0xDEAD);
  putU16(q.data(), 12, 1);
  putU16(q.data(), 16, 1);
  putU16(q.data(), 18, 0xFFFF);
  return q;
}

TEST_F(ConnectionBoundsTest, APeerThatTakesNoneOfItsRepliesIsClosedAfterItsLimitWhileOthersAreAnswered) {
  LogCapture log;
  ZvRunLoop &loop = ZvRunLoop::main();
  loop.useFakeClock(true);
  PortConnection silent;
  constexpr size_t kRequests = 16;
  constexpr size_t kReplyFrame = 8 + 65545;
  for (size_t i = 0; i < kRequests; ++i) ASSERT_TRUE(silent.send(LargeReplyRequest()));
  // Every reply is made: what its socket does not take waits in the server.
  auto inSocket = [&] {
    int n = 0;
    return ioctl(silent.fd, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
  };
  ASSERT_TRUE(serveUntil([&] { return inSocket() + port().unsentReplyBytes() == kRequests * kReplyFrame; }));
  ASSERT_GT(port().unsentReplyBytes(), 0u);
  // Another client goes on meanwhile.
  PortConnection other;
  const uint64_t ref = OnClient([&] { return other.create().first; });
  ASSERT_NE(ref, 0u);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(OnClient([&] { return other.exchange(Request(kQELRPCSelectorGoToClause, 14, ref)); }).size(), 8u);
  // Just short of the limit the peer is kept; a reply it takes starts its time again.
  loop.advanceFakeClock(kQELReplyStallLimit - 1ms);
  loop.runOnce(0ms);
  EXPECT_FALSE(ClosedByServer(silent.fd));
  uint32_t id = 0;
  std::vector<uint8_t> reply;
  ASSERT_TRUE(ZvIpcReceiveFrame(silent.fd, &id, &reply, 1000));
  EXPECT_EQ(getU32(reply.data(), 4), 31u);
  // (The socket is writable again once most of what it holds is read.)
  const size_t waiting = port().unsentReplyBytes();
  std::vector<uint8_t> rest(inSocket());
  ASSERT_EQ(recv(silent.fd, rest.data(), rest.size(), MSG_WAITALL), static_cast<ssize_t>(rest.size()));
  ASSERT_TRUE(serveUntil([&] { return port().unsentReplyBytes() < waiting; }));
  loop.advanceFakeClock(kQELReplyStallLimit - 1ms);
  loop.runOnce(0ms);
  EXPECT_FALSE(ClosedByServer(silent.fd));
  // Past it the peer is closed and logged, its replies dropped; the other goes on.
  loop.advanceFakeClock(2ms);
  EXPECT_TRUE(serveUntil([&] { return ClosedByServer(silent.fd); }));
  EXPECT_TRUE(log.containsPart(" closed: it took none of its replies for 10000 ms ("));
  EXPECT_EQ(port().unsentReplyBytes(), 0u);
  EXPECT_FALSE(ClosedByServer(other.fd));
  EXPECT_EQ(OnClient([&] { return other.exchange(Request(kQELRPCSelectorGoToClause, 14, ref)); }).size(), 8u);
}

TEST_F(ConnectionBoundsTest, AnIncompleteFrameThatGetsNoByteForItsLimitClosesItsConnection) {
  LogCapture log;
  ZvRunLoop &loop = ZvRunLoop::main();
  loop.useFakeClock(true);
  PortConnection slow, idle;
  // An idle connection holding nothing is kept whatever the time.
  const uint64_t ref = OnClient([&] { return idle.create().first; });
  ASSERT_NE(ref, 0u);
  const std::vector<uint8_t> start = FrameStart(1000, 100);
  ASSERT_TRUE(SendAll(slow.fd, start));
  ASSERT_TRUE(serveUntil([&] { return port().partialFrameBytes() == 100; }));
  loop.advanceFakeClock(kQELPartialFrameIdleLimit - 1ms);
  loop.runOnce(0ms);
  EXPECT_FALSE(ClosedByServer(slow.fd));
  // A byte more starts the time again.
  ASSERT_TRUE(SendAll(slow.fd, std::vector<uint8_t>(10, 0)));
  ASSERT_TRUE(serveUntil([&] { return port().partialFrameBytes() == 110; }));
  loop.advanceFakeClock(kQELPartialFrameIdleLimit - 1ms);
  loop.runOnce(0ms);
  EXPECT_FALSE(ClosedByServer(slow.fd));
  loop.advanceFakeClock(2ms);
  EXPECT_TRUE(serveUntil([&] { return ClosedByServer(slow.fd); }));
  EXPECT_TRUE(log.containsPart(" closed: its incomplete frame got no byte for 10000 ms"));
  EXPECT_EQ(port().partialFrameBytes(), 0u);
  EXPECT_FALSE(ClosedByServer(idle.fd));
  EXPECT_EQ(OnClient([&] { return idle.exchange(Request(kQELRPCSelectorGoToClause, 14, ref)); }).size(), 8u);
}

// A message on the object connection that comes in pieces holds no one up: the port is
// served meanwhile, the message is answered once whole, and one whose rest never comes is
// dropped after the idle limit.
TEST_F(ConnectionBoundsTest, AnObjectMessageInPiecesHoldsNoOneUp) {
  LogCapture log;
  ZvRunLoop &loop = ZvRunLoop::main();
  loop.useFakeClock(true);
  std::vector<uint8_t> body;
  ASSERT_TRUE(qelproto::Encode(qelproto::ObjectMessage{"noSuchSelector:", std::nullopt}, &body));
  std::vector<uint8_t> frame = FrameStart(static_cast<uint32_t>(body.size()), 8);
  ZvStoreBE32(frame.data() + 4, qelproto::kQELObjectMessageId);
  frame.insert(frame.end(), body.begin(), body.end());
  int fd = ZvIpcConnect(kQELRPCServerName, 2000);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, std::vector<uint8_t>(frame.begin(), frame.begin() + 6)));
  EXPECT_NE(OnClient([] { return PortConnection().create().first; }), 0u);
  EXPECT_FALSE(ClosedByServer(fd));
  // The rest: answered 42 (a selector the server does not serve).
  ASSERT_TRUE(SendAll(fd, std::vector<uint8_t>(frame.begin() + 6, frame.end())));
  std::vector<uint8_t> reply = OnClient([fd] {
    uint32_t id = 0;
    std::vector<uint8_t> r;
    return ZvIpcReceiveFrame(fd, &id, &r, 5000) ? r : std::vector<uint8_t>();
  });
  std::optional<qelproto::ObjectReply> answer = qelproto::DecodeObjectReply(reply.data(), reply.size());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 42);
  // A piece whose rest never comes.
  ASSERT_TRUE(SendAll(fd, std::vector<uint8_t>(frame.begin(), frame.begin() + 10)));
  loop.runOnce(10ms);  // (the bytes wait already: read in this turn)
  loop.advanceFakeClock(kQELPartialFrameIdleLimit - 1ms);
  EXPECT_FALSE(ClosedByServer(fd));
  loop.advanceFakeClock(2ms);
  EXPECT_TRUE(serveUntil([&] { return ClosedByServer(fd); }));
  EXPECT_TRUE(log.contains("object connection closed: its incomplete frame got no byte for 10000 ms"));
  close(fd);
}

// Twenty connections each send all of a 1 MiB frame but its last bytes: the server keeps
// no more than its cap of such bytes, closing the connections holding the most (here the
// ones that began first), and still answers others.
TEST_F(ConnectionBoundsTest, IncompleteFramesOfAllConnectionsAreCappedInBytes) {
  LogCapture log;
  constexpr size_t kClients = 20;
  const size_t held = kQELMaxPartialFrameBytes / kZvIpcMaxFrame;
  ASSERT_LT(held, kClients);
  std::vector<std::unique_ptr<PortConnection>> clients;
  for (size_t i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<PortConnection>());
    ASSERT_TRUE(clients.back()->isOpen());
  }
  const std::vector<uint8_t> partial = FrameStart(kZvIpcMaxFrame, kZvIpcMaxFrame);
  std::vector<bool> went(kClients, false);
  serveClient([&] {
    for (size_t i = 0; i < kClients; ++i) went[i] = SendAll(clients[i]->fd, partial);
  });
  auto closed = [&] {
    size_t n = 0;
    for (const auto &c : clients) n += ClosedByServer(c->fd);
    return n;
  };
  EXPECT_TRUE(serveUntil([&] { return port().partialFrameBytes() == held * kZvIpcMaxFrame; }));
  EXPECT_EQ(closed(), kClients - held);
  for (size_t i = 0; i < kClients - held; ++i) EXPECT_TRUE(ClosedByServer(clients[i]->fd)) << i;
  for (size_t i = kClients - held; i < kClients; ++i) EXPECT_TRUE(went[i]) << i;
  EXPECT_TRUE(log.containsPart(" closed: its incomplete frame holds 1048576 bytes, past the 16777216 all connections "
                           "may hold ("));
  EXPECT_NE(OnClient([] { return PortConnection().create().first; }), 0u);
}

}  // namespace
