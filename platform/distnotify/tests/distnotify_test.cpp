// The distributed notification fan-out between processes of one user.
#include "ZvDistributedNotification.h"
#include "ZvIpc.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Gives the test a runtime folder of its own, so that it neither reaches nor hears the sockets of
// the user's running programs.
struct RuntimeFolder : ::testing::Test {
  void SetUp() override {
    std::string dir = (std::filesystem::temp_directory_path() / "zv-distnotify-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the name is copied to m_dir only afterwards.
    ASSERT_TRUE(mkdtemp(dir.data()));
    m_dir = dir;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

TEST_F(RuntimeFolder, ReachesObserversOfTheNameInThisAndAnotherProcess) {
  auto &center = ZvDistributedNotificationCenter::defaultCenter();
  std::vector<int64_t> statuses;
  int others = 0;
  auto id = center.addObserver("QELRPCDictionaryStatusDidChange", [&](const std::string &, const ZvPlistValue &info) {
    // Stays -1 when the key is missing or no integer, which the comparison of statuses would then
    // show.
    int64_t v = -1;
    const ZvPlistValue *s = info.get("dictionaryStatus");
    if (s) s->integerValue(&v);
    statuses.push_back(v);
  });
  ASSERT_NE(id, 0u);
  auto other = center.addObserver("other", [&](const std::string &, const ZvPlistValue &) { ++others; });

  // A socket left by an ended process is cleared by the next post.
  std::string stale = ZvDistributedNotificationCenter::folder() + "/1-dead.sock";
  {
    // Closing a bound Unix socket leaves its file behind, so a later send to it fails with
    // ECONNREFUSED, the case in which post() unlinks the file.
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, stale.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);
  }

  pid_t child = fork();
  if (child == 0) {
    ZvPlistValue info = ZvPlistValue::dictionary();
    info.set("dictionaryStatus", ZvPlistValue::integer(4));
    // _exit skips the test framework's cleanup and exit handlers, which belong to the parent.
    _exit(ZvDistributedNotificationCenter::defaultCenter().post("QELRPCDictionaryStatusDidChange", info) ? 0 : 1);
  }
  int status = 0;
  // Waiting for the child puts its datagram in the queue before the parent's, which fixes the
  // expected order as 4, then 1.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ZvPlistValue info = ZvPlistValue::dictionary();
  info.set("dictionaryStatus", ZvPlistValue::integer(1));
  EXPECT_TRUE(center.post("QELRPCDictionaryStatusDidChange", info));
  // Both messages wait in the socket until the main loop runs; no handler has been called before
  // this.
  EXPECT_TRUE(ZvRunLoop::main().runUntil([&] { return statuses.size() == 2; }, 3000ms));
  EXPECT_EQ(statuses, (std::vector<int64_t>{4, 1}));
  EXPECT_EQ(others, 0);
  EXPECT_FALSE(std::filesystem::exists(stale));

  center.removeObserver(id);
  center.removeObserver(other);
  // Both observers share one socket, whose file goes only with the second removal; an empty folder
  // shows that it and the stale one are gone.
  EXPECT_TRUE(std::filesystem::is_empty(ZvDistributedNotificationCenter::folder()));
}

}  // namespace
