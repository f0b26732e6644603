// The history panel against the engine server program in a temporary home: the Clear
// button follows the server's history count, and Clear empties it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "SAFormQtPanels.h"
#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"
#include "ZvIpc.h"
#include "ZvRunLoop.h"
#include "support/settara_home.h"
#include "support/settara_qt.h"

#ifdef ZV_QEL2SERVER_PATH
namespace {

using namespace std::chrono_literals;

// The RPC calls take uint16_t units. char16_t has the same size, so the literal is passed without
// conversion.
const uint16_t *U16(const char16_t *s) { return reinterpret_cast<const uint16_t *>(s); }

// Starts the real server as a child process for each test, waits until its port answers, and stops
// it again afterwards. The panel and the direct RPC calls then talk to the same server.
class EngineHistory : public SettaraHome {
 protected:
  EngineHistory() : SettaraHome(false) {}
  void SetUp() override {
    SettaraHome::SetUp();
    SettaraTestApplication();
    setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_PATH("/share/zorivane2"), 1);
    const std::string data = VoFileDefaults::standardDataPath();
    struct stat st;
    // The skip comes before the fork, so m_pid stays -1 and TearDown has no process to stop.
    if (stat((data + "/grammar.gdic").c_str(), &st) != 0 || stat((data + "/main.dic").c_str(), &st) != 0)
      GTEST_SKIP() << "no shipped grammar and main dictionary in " << data;
    m_pid = fork();
    if (m_pid == 0) {
      int fd = open((root + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) dup2(fd, 2);
      execl(ZV_QEL2SERVER_PATH, ZV_QEL2SERVER_PATH, static_cast<char *>(nullptr));
      // Reached only if execl fails. _exit ends the child without running the exit handlers it
      // inherited from the test program.
      _exit(127);
    }
    ASSERT_GT(m_pid, 0);
    // Connecting is only a probe: the descriptor is closed at once and the attempt repeated for up
    // to ten seconds.
    ASSERT_TRUE(ZvRunLoop::main().runUntil(
        [] {
          int fd = ZvIpcConnect(kQELRPCPortName, 100);
          if (fd >= 0) close(fd);
          return fd >= 0;
        },
        10000ms));
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      // Waiting reaps the child and makes sure it has ended before the home is torn down.
      waitpid(m_pid, &status, 0);
    }
    unsetenv("ZORIVANE2_DATA_DIR");
    SettaraHome::TearDown();
  }
  pid_t m_pid = -1;
};

TEST_F(EngineHistory, ClearFollowsTheServersHistory) {
  ZvPlistValue info = ZvPlistValue::dictionary();
  info.set("Identifier", ZvPlistValue::string("History"));
  SAInstallQtNibLoader();
  SAHistoryController history(info);
  ASSERT_TRUE(history.loadNibNamed("History"));
  history.setupItems();
  EXPECT_FALSE(history.clearButton()->isEnabled());  // an empty history

  const QELRPCContextRef context = QELRPCCreateContext();
  ASSERT_NE(context, 0u);
  // The entry is learned behind the panel's back, so the button changes only when setupItems asks
  // for the count again.
  ASSERT_EQ(QELRPCLearnRireki(context, 0, U16(u"きょうと"), U16(u"京都")), 0);
  history.setupItems();
  ASSERT_TRUE(history.clearButton()->isEnabled());

  history.clearButton()->click();
  EXPECT_FALSE(history.clearButton()->isEnabled());
  // Starting from 99 shows that the zero below was written by the call.
  uint16_t inUse = 99, capacity = 0;
  EXPECT_EQ(QELRPCCountRireki(0, 0, &inUse, &capacity), 0);
  EXPECT_EQ(inUse, 0);
}

}  // namespace
#endif
