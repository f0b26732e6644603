// The engine-server client when its server goes away and another process takes the port:
// the server generation changes, and a request that names a context never reaches the new
// server (it would name another session's context there, or none).
#include "QELRPC.h"
#include "wire_bytes.h"
#include "ZvIpc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A stand-in server in a process of its own: answers every request with status 0 and
// writes the context reference each request names (0 for none) to a pipe.
class ChildServer {
 public:
  ChildServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    int ready[2];
    if (pipe(ready) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(fds[0]);
      close(ready[0]);
      serve(fds[1], ready[1]);
      _exit(0);
    }
    close(fds[1]);
    close(ready[1]);
    m_seen = fds[0];
    fcntl(m_seen, F_SETFL, O_NONBLOCK);
    char byte = 0;
    m_ok = read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
  }
  ~ChildServer() { stop(); }
  ChildServer(const ChildServer &) = delete;
  ChildServer &operator=(const ChildServer &) = delete;

  bool ok() const { return m_ok; }
  void stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
    if (m_seen >= 0) {
      close(m_seen);
      m_seen = -1;
    }
  }
  // The context references of the requests that arrived so far.
  std::vector<uint64_t> seen() {
    std::vector<uint64_t> out;
    uint64_t ref = 0;
    while (m_seen >= 0) {
      pollfd p{m_seen, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0 || read(m_seen, &ref, sizeof ref) != sizeof ref) break;
      out.push_back(ref);
    }
    return out;
  }

 private:
  static void serve(int out, int ready) {
    const int listener = ZvIpcListen(kQELRPCPortName);
    const char byte = listener >= 0 ? 'y' : 'n';
    (void)!write(ready, &byte, 1);
    close(ready);
    if (listener < 0) return;
    for (;;) {
      pollfd p{listener, POLLIN, -1};
      poll(&p, 1, -1);
      const int c = ZvIpcAccept(listener);
      if (c < 0) continue;
      uint32_t id = 0;
      std::vector<uint8_t> body;
      while (ZvIpcReceiveFrame(c, &id, &body, 60000)) {
        uint64_t ref = 0;
        const uint16_t selector = body.size() >= 4 ? wire::getU16(body.data(), 2) : 0;
        if (selector != kQELRPCSelectorDisableDictionary && body.size() >= 12) ref = wire::getU64(body.data(), 4);
        (void)!write(out, &ref, sizeof ref);
        std::vector<uint8_t> reply(8, 0);
        QELRPCInitParam(reply.data(), selector);
        ZvIpcSendFrame(c, id, reply.data(), reply.size(), 1000);
      }
      close(c);
    }
  }

  pid_t m_pid = -1;
  int m_seen = -1;
  bool m_ok = false;
};

class ServerGeneration : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvqelrpc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    chmod(m_folder.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(m_folder);
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::string m_folder;
};

TEST_F(ServerGeneration, ContextRequestsNeverReachTheServerThatTookThePort) {
  auto first = std::make_unique<ChildServer>();
  ASSERT_TRUE(first->ok());
  EXPECT_EQ(QELRPCSelectCand(7, 1, 1), 0);
  EXPECT_EQ(first->seen(), std::vector<uint64_t>{7});
  const uint64_t before = QELRPCServerGeneration();

  // The server dies unnoticed and another takes the port: the kept connection fails, and the
  // request is not sent again to the new server.
  first->stop();
  ChildServer second;
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(QELRPCSelectCand(7, 1, 1), kQELRPCStatusNoReply);
  EXPECT_NE(QELRPCServerGeneration(), before);
  EXPECT_TRUE(second.seen().empty());

  // A request without a context reaches it, and so do later requests (made for its contexts).
  EXPECT_EQ(QELRPCDisableDictionary("/tmp/zv-none.dic"), 0);
  const uint64_t now = QELRPCServerGeneration();
  EXPECT_EQ(QELRPCSelectCand(9, 1, 1), 0);
  EXPECT_EQ(second.seen(), (std::vector<uint64_t>{0, 9}));
  EXPECT_EQ(QELRPCServerGeneration(), now);
}

TEST_F(ServerGeneration, ChangesWhenNoServerAnswersAnyMore) {
  {
    ChildServer server;
    ASSERT_TRUE(server.ok());
    // (A connection kept from an earlier server is found broken on the way.)
    EXPECT_EQ(QELRPCDisableDictionary("/tmp/zv-none.dic"), 0);
    EXPECT_EQ(QELRPCSelectCand(3, 1, 1), 0);
  }
  const uint64_t before = QELRPCServerGeneration();
  EXPECT_EQ(QELRPCSelectCand(3, 1, 1), kQELRPCStatusNoReply);
  const uint64_t gone = QELRPCServerGeneration();
  EXPECT_NE(gone, before);
  // A server answering again after a loss: contexts of the old one stay unknown to it.
  ChildServer again;
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(QELRPCDisableDictionary("/tmp/zv-none.dic"), 0);
  EXPECT_NE(QELRPCServerGeneration(), before);
}

}  // namespace
