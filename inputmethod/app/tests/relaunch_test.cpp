// The engine server's port reported invalid, so that the program starts a new server: also
// when the end of the old one was noticed too early for the relaunch to see it gone.
#include "QELRPC.h"
#include "ZvIpc.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace relaunch_test {

class PortInvalidation : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvrelaunch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    chmod(folder.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    ZvNotificationCenter::defaultCenter().addObserver(this, kQELRPCInvalidationNotification, nullptr,
                                                      [this](const ZvNotification &) { ++invalidations; });
  }
  void TearDown() override {
    ZvNotificationCenter::defaultCenter().removeObserver(this);
    std::filesystem::remove_all(folder);
    unsetenv("XDG_RUNTIME_DIR");
  }
  void turns(int n) {
    for (int i = 0; i < n; ++i) ZvRunLoop::main().runOnce(std::chrono::milliseconds(10));
  }

  std::string folder;
  int invalidations = 0;
};

TEST_F(PortInvalidation, ReportedAgainWhileNoServerAnswers) {
  // A server that answers one request (with a record the client does not take), then ends.
  int listener = ZvIpcListen(kQELRPCPortName);
  ASSERT_GE(listener, 0);
  std::thread server([listener] {
    int fd = ZvIpcAccept(listener);
    uint32_t id = 0;
    std::vector<uint8_t> body;
    if (fd >= 0 && ZvIpcReceiveFrame(fd, &id, &body, 5000)) {
      const uint8_t reply[8] = {};
      ZvIpcSendFrame(fd, id, reply, sizeof reply, 5000);
    }
    if (fd >= 0) close(fd);
  });
  EXPECT_EQ(QELRPCCreateContext(), 0u);
  server.join();
  ZvIpcCloseListener(listener, kQELRPCPortName);

  // Its end is noticed between requests.
  for (int i = 0; i < 100 && invalidations == 0; ++i) turns(1);
  EXPECT_EQ(invalidations, 1);

  // Nobody started another: each later request says so again, once per delivery.
  EXPECT_EQ(QELRPCCreateContext(), 0u);
  EXPECT_EQ(QELRPCCreateContext(), 0u);
  turns(3);
  EXPECT_EQ(invalidations, 2);
  EXPECT_EQ(QELRPCCreateContext(), 0u);
  turns(3);
  EXPECT_EQ(invalidations, 3);
}

}  // namespace relaunch_test
