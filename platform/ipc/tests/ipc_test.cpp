#include "ZvIpc.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class IpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zvipc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    _root = tmpl;
    const char *old = std::getenv("XDG_RUNTIME_DIR");
    _hadOld = old != nullptr;
    if (_hadOld) _old = old;
    setenv("XDG_RUNTIME_DIR", _root.c_str(), 1);
  }
  void TearDown() override {
    if (_hadOld) {
      setenv("XDG_RUNTIME_DIR", _old.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ec;
    fs::permissions(_root, fs::perms::owner_all, ec);
    fs::remove_all(_root, ec);
  }
  std::string _root;
  std::string _old;
  bool _hadOld = false;
};

TEST_F(IpcTest, RuntimeDirIsCreatedPrivate) {
  std::string dir = ZvRuntimeDir();
  ASSERT_EQ(dir, _root + "/Zorivane2");
  struct stat st;
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ZvRuntimeDir(), dir);  // the existing folder is accepted
}

TEST_F(IpcTest, RuntimeDirRefusesOpenFolderAndLink) {
  std::string dir = _root + "/Zorivane2";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(ZvRuntimeDir(), "");
  rmdir(dir.c_str());
  std::string elsewhere = _root + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), dir.c_str()), 0);
  EXPECT_EQ(ZvRuntimeDir(), "");
}

TEST_F(IpcTest, RuntimeDirWithoutXdgIsPerUserTmp) {
  unsetenv("XDG_RUNTIME_DIR");
  std::string dir = ZvRuntimeDir();
  EXPECT_EQ(dir, "/tmp/Zorivane2-" + std::to_string(geteuid()));
}

TEST_F(IpcTest, SocketPathRefusesBadNames) {
  for (const char *bad : {"", ".", "..", "a/b", "../x"}) EXPECT_EQ(ZvIpcSocketPath(bad), "") << bad;
  EXPECT_EQ(ZvIpcSocketPath(std::string(200, 'x')), "");
  EXPECT_EQ(ZvIpcSocketPath("port"), _root + "/Zorivane2/port");
}

TEST_F(IpcTest, ListenOwnsNameUntilClosed) {
  int a = ZvIpcListen("svc");
  ASSERT_GE(a, 0);
  errno = 0;
  EXPECT_EQ(ZvIpcListen("svc"), -1);
  EXPECT_EQ(errno, EADDRINUSE);
  ZvIpcCloseListener(a, "svc");
  EXPECT_EQ(ZvIpcConnect("svc", 100), -1);
  int b = ZvIpcListen("svc");
  EXPECT_GE(b, 0);
  ZvIpcCloseListener(b, "svc");
}

TEST_F(IpcTest, LeftOverSocketFileIsReplaced) {
  // A socket file nobody listens on, as a process that was killed leaves it.
  std::string path = ZvIpcSocketPath("stale");
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  close(s);
  EXPECT_EQ(ZvIpcConnect("stale", 100), -1);
  int l = ZvIpcListen("stale");
  ASSERT_GE(l, 0);
  int c = ZvIpcConnect("stale", 100);
  EXPECT_GE(c, 0);
  close(c);
  ZvIpcCloseListener(l, "stale");
}

TEST_F(IpcTest, FramesRoundTripWithEmptyAndLargeBodies) {
  int l = ZvIpcListen("echo");
  ASSERT_GE(l, 0);
  std::thread server([l] {
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0; ++i) {
      fd = ZvIpcAccept(l);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(fd, 0);
    uint32_t id;
    std::vector<uint8_t> body;
    while (ZvIpcReceiveFrame(fd, &id, &body, 2000)) ZvIpcSendFrame(fd, id + 1, body.data(), body.size(), 2000);
    close(fd);
  });
  int c = ZvIpcConnect("echo", 1000);
  ASSERT_GE(c, 0);
  for (size_t n : {size_t{0}, size_t{1}, size_t{54582}, size_t{300000}}) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(ZvIpcSendFrame(c, 12345, out.data(), out.size(), 2000));
    uint32_t id = 0;
    std::vector<uint8_t> in;
    ASSERT_TRUE(ZvIpcReceiveFrame(c, &id, &in, 2000));
    EXPECT_EQ(id, 12346u);
    EXPECT_EQ(in, out);
  }
  close(c);
  server.join();
  ZvIpcCloseListener(l, "echo");
}

TEST_F(IpcTest, ReceiveTimesOutAndRefusesOversizedFrames) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  uint32_t id;
  std::vector<uint8_t> body;
  errno = 0;
  EXPECT_FALSE(ZvIpcReceiveFrame(fds[0], &id, &body, 20));
  EXPECT_EQ(errno, ETIMEDOUT);
  const uint8_t huge[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0x30, 0x39};
  ASSERT_EQ(write(fds[1], huge, sizeof huge), 8);
  EXPECT_FALSE(ZvIpcReceiveFrame(fds[0], &id, &body, 20));
  EXPECT_EQ(errno, EMSGSIZE);
  // A frame cut short by the peer's close.
  const uint8_t cut[10] = {0, 0, 0, 9, 0, 0, 0x30, 0x39, 1, 2};
  ASSERT_EQ(write(fds[1], cut, sizeof cut), 10);
  close(fds[1]);
  ZvIpcFrameReader reader;
  EXPECT_EQ(reader.feed(fds[0]), ZvIpcFrameReader::kClosed);
  EXPECT_FALSE(reader.next(&id, &body));
  close(fds[0]);
}

TEST(IpcFrameReader, SplitsFramesFedInPieces) {
  const uint8_t bytes[] = {0, 0, 0, 2, 0, 0, 0x30, 0x39, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0, 7};
  ZvIpcFrameReader reader;
  uint32_t id = 0;
  std::vector<uint8_t> body;
  for (uint8_t b : bytes) ASSERT_TRUE(reader.append(&b, 1));
  ASSERT_TRUE(reader.next(&id, &body));
  EXPECT_EQ(id, 12345u);
  EXPECT_EQ(body, (std::vector<uint8_t>{0xAA, 0xBB}));
  ASSERT_TRUE(reader.next(&id, &body));
  EXPECT_EQ(id, 7u);
  EXPECT_TRUE(body.empty());
  EXPECT_FALSE(reader.next(&id, &body));
  ZvIpcFrameReader small(16);
  const uint8_t big[] = {0, 0, 0, 17};
  EXPECT_FALSE(small.append(big, 4));
}

TEST(IpcPeerTest, PeerPidAndProcessDescriptor) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(ZvIpcPeerPid(pair[0]), getpid());
  close(pair[0]);
  close(pair[1]);
  EXPECT_EQ(ZvIpcPeerPid(-1), -1);
  EXPECT_EQ(ZvIpcOpenProcessFd(0), -1);

  pid_t child = fork();
  if (child == 0) _exit(0);
  int fd = ZvIpcOpenProcessFd(child);
  if (fd < 0) GTEST_SKIP() << "no pidfd_open";
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 5000), 1);  // readable once the child has ended
  waitpid(child, nullptr, 0);
  close(fd);
}

}  // namespace
