/*
 * Exercises the object calls end to end: the tests start a server and reach it over Unix sockets
 * in a runtime folder of their own, and some send raw frames or fork to reach cases the client
 * class cannot produce. Handlers run on the server's thread, so what they share with the test is
 * atomic or a promise. Those variables are declared before the server so that they outlive it.
 */
#include "ZvIpc.h"
#include "ZvIpcObject.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace {

// Points XDG_RUNTIME_DIR at a fresh folder, so that a name such as "test.port" cannot meet a
// socket of another run or of a real service.
class IpcObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zvipcobj-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    const char *old = std::getenv("XDG_RUNTIME_DIR");
    if (old) m_old = old;
    // Tells an unset variable from an empty one, so TearDown restores either exactly.
    m_hadOld = old != nullptr;
    setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
  }
  void TearDown() override {
    if (m_hadOld) setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  std::string m_root, m_old;
  bool m_hadOld = false;
};

ZvPlistValue Str(const char *s) { return ZvPlistValue::string(s); }

TEST_F(IpcObjectTest, AnsweredAndOneWayCallsReachTheHandler) {
  std::promise<std::string> oneway;
  std::atomic<int> peerPid{0};
  ZvIpcObjectServer server;
  ASSERT_TRUE(server.start("test.port", "Echo", [&](const std::string &sel, const ZvPlistValue::Array &args,
                                                  const ZvIpcPeer &peer) -> ZvPlistValue {
    peerPid = peer.pid;
    if (sel == "echo:") return args.at(0);
    if (sel == "note:") oneway.set_value(*args.at(0).stringValue());
    return ZvPlistValue();
  }));
  EXPECT_TRUE(server.isServing());

  ZvIpcObjectClient client;
  ASSERT_TRUE(client.connect("test.port", "Echo"));
  std::optional<ZvPlistValue> r = client.call("echo:", {Str("永")});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Str("永"));
  r = client.call("nothing", {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->isNull());  // nil result
  EXPECT_TRUE(client.send("note:", {Str("one-way")}));
  auto f = oneway.get_future();
  // send() returning true says only that the frame left, so the handler's run is awaited here. The
  // limit makes a lost message fail the test instead of hanging it.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), "one-way");
  EXPECT_EQ(peerPid.load(), getpid());
}

TEST_F(IpcObjectTest, ConnectRefusesWrongProtocolMissingServerAndTakenName) {
  ZvIpcObjectClient client;
  EXPECT_FALSE(client.connect("nobody.port", "Echo", 200));
  EXPECT_FALSE(client.isConnected());

  ZvIpcObjectServer server;
  ASSERT_TRUE(server.start("test.port", "Echo", nullptr));
  // The server has no handler, but it answers the protocol check itself: "Other" against "Echo"
  // gives false, and connect() closes the connection again.
  EXPECT_FALSE(client.connect("test.port", "Other"));
  EXPECT_FALSE(client.isConnected());
  EXPECT_FALSE(client.send("x"));

  ZvIpcObjectServer second;
  EXPECT_FALSE(second.start("test.port", "Echo", nullptr));  // held by the first
  server.stop();
  EXPECT_TRUE(second.start("test.port", "Echo", nullptr));  // released by stop
}

TEST_F(IpcObjectTest, HungOrRaisingHandlerAndStoppedServer) {
  std::atomic<bool> release{false};
  ZvIpcObjectServer server;
  ASSERT_TRUE(server.start("test.port", "P", [&](const std::string &sel, const ZvPlistValue::Array &,
                                               const ZvIpcPeer &) -> ZvPlistValue {
    // One thread serves all clients, so while "hang" spins nobody else is answered. release must
    // be set before stop(), whose join would otherwise wait forever.
    if (sel == "hang") {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return Str("late");
    }
    if (sel == "raise") throw std::runtime_error("boom");
    return Str("ok");
  }));
  ZvIpcObjectClient client;
  ASSERT_TRUE(client.connect("test.port", "P"));
  std::optional<ZvPlistValue> r = client.call("raise");
  ASSERT_TRUE(r);  // a raising handler answers nil and the server goes on
  EXPECT_TRUE(r->isNull());

  EXPECT_FALSE(client.call("hang", {}, 200));  // times out ...
  EXPECT_FALSE(client.isConnected());          // ... and the connection is dropped
  // The server now finishes the old call, finds that connection closed and goes on to other
  // clients.
  release = true;
  EXPECT_FALSE(client.call("ping"));  // no late answer is taken for a later call

  ASSERT_TRUE(client.connect("test.port", "P"));
  EXPECT_EQ(client.call("ping"), Str("ok"));
  server.stop();
  // stop() closed the server's end of this connection, so the call fails although the client still
  // held its descriptor.
  EXPECT_FALSE(client.call("ping", {}, 500));
}

TEST_F(IpcObjectTest, MalformedMessagesAnswerNilAndDecodeRefuses) {
  struct Case {
    const char *what;
    ZvPlistValue message;
  } cases[] = {
      {"no selector", ZvPlistValue::dictionary()},
      {"selector not text", [] {
         ZvPlistValue m = ZvPlistValue::dictionary();
         m.set("selector", ZvPlistValue::integer(3));
         return m;
       }()},
      {"arguments not an array", [] {
         ZvPlistValue m = ZvPlistValue::dictionary();
         m.set("selector", Str("x"));
         m.set("arguments", Str("y"));
         return m;
       }()},
      {"not a dictionary", ZvPlistValue::array()},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> body;
    ASSERT_TRUE(ZvPlistSerialize(c.message, ZvPlistFormat::Binary, &body));
    std::string sel;
    ZvPlistValue::Array args;
    EXPECT_FALSE(ZvIpcObjectDecodeCall(body.data(), body.size(), &sel, &args)) << c.what;
  }
  // Unlike the cases above, these bytes are no complete property list, so parsing itself fails.
  const uint8_t junk[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2};
  std::string sel;
  ZvPlistValue::Array args;
  EXPECT_FALSE(ZvIpcObjectDecodeCall(junk, sizeof junk, &sel, &args));

  std::atomic<int> calls{0};
  ZvIpcObjectServer server;
  ASSERT_TRUE(server.start("test.port", "P", [&](const std::string &, const ZvPlistValue::Array &,
                                               const ZvIpcPeer &) -> ZvPlistValue {
    ++calls;
    return Str("handled");
  }));
  // Connects below the client class, which sends only well-formed calls. The server does not
  // insist on a protocol check first.
  int fd = ZvIpcConnect("test.port", 1000);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(ZvIpcSendFrame(fd, kZvIpcObjectSync, junk, sizeof junk, 1000));
  uint32_t id = 0;
  std::vector<uint8_t> reply;
  ASSERT_TRUE(ZvIpcReceiveFrame(fd, &id, &reply, 2000));
  ZvPlistValue answer;
  ASSERT_TRUE(ZvPlistParse(reply.data(), reply.size(), &answer));
  // The reply is an empty dictionary, which a caller reads as nil; it is sent after decoding
  // failed, so calls is final by now.
  EXPECT_EQ(answer.get("result"), nullptr);
  EXPECT_EQ(calls.load(), 0);
  close(fd);
}

TEST_F(IpcObjectTest, AnotherUsersProcessIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::atomic<int> calls{0};
  ZvIpcObjectServer server;
  ASSERT_TRUE(server.start("test.port", "P", [&](const std::string &, const ZvPlistValue::Array &,
                                               const ZvIpcPeer &) -> ZvPlistValue {
    ++calls;
    return ZvPlistValue();
  }));
  std::string path = ZvIpcSocketPath("test.port");
  // Open the way to the socket so that only the peer check stands between.
  chmod(m_root.c_str(), 0755);
  chmod(std::filesystem::path(path).parent_path().c_str(), 0755);
  chmod(path.c_str(), 0777);
  // Only the forking thread lives on in the child, so the server keeps running in the parent
  // alone. The child leaves by _exit, past the destructors and the test framework: 0 means
  // refused, 1 answered, 2 no change of user, 3 no connection.
  pid_t child = fork();
  if (child == 0) {
    // Must come before connect(), when the kernel records the credentials the server will see.
    if (setuid(65534) != 0) _exit(2);
    // Straight to the socket's path: the runtime folder lookup would refuse a root folder.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // Connecting succeeds even for a refused user, as the kernel completes it before the server
    // accepts; the refusal shows only when no reply can be read.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) _exit(3);
    std::vector<uint8_t> body;
    ZvIpcObjectEncodeCall("x", {}, &body);
    ZvIpcSendFrame(fd, kZvIpcObjectSync, body.data(), body.size(), 500);
    uint32_t id;
    std::vector<uint8_t> reply;
    _exit(ZvIpcReceiveFrame(fd, &id, &reply, 1000) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
