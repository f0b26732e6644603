#include "ZvIpc.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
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

// Without XDG_RUNTIME_DIR a fixed name in /tmp can be made by anyone first; the login
// manager's per-user folder cannot, so it is taken when there is one, else a folder of a
// random name recorded under the home.
TEST_F(IpcTest, RuntimeDirFallbackIsAFolderNoOtherUserCanTake) {
  const std::string uid = std::to_string(geteuid());
  const std::string runUser = _root + "/run-user", tmp = _root + "/tmp", home = _root + "/home";
  ASSERT_EQ(mkdir(runUser.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  const std::string record = home + "/.local/state/Zorivane2/runtime-folder";
  auto recorded = [&] {
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    return line;
  };
  // Another user's folder under the old fixed name changes nothing.
  ASSERT_EQ(mkdir((tmp + "/Zorivane2-" + uid).c_str(), 0777), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((tmp + "/Zorivane2-" + uid).c_str(), 65534, 65534), 0);
  }

  // Processes starting together agree on one folder.
  std::vector<std::pair<pid_t, int>> children;
  for (int i = 0; i < 6; ++i) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      std::string dir = ZvRuntimeDirFrom(nullptr, runUser, tmp, home);
      _exit(write(fds[1], dir.data(), dir.size()) == static_cast<ssize_t>(dir.size()) ? 0 : 1);
    }
    close(fds[1]);
    children.emplace_back(pid, fds[0]);
  }
  std::set<std::string> answers;
  for (auto [pid, fd] : children) {
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    answers.insert(n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string());
  }
  ASSERT_EQ(answers.size(), 1u);
  const std::string dir = *answers.begin();
  EXPECT_EQ(dir.rfind(tmp + "/Zorivane2-" + uid + "-", 0), 0u) << dir;
  EXPECT_EQ(recorded(), dir);
  struct stat st;
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  size_t made = 0;
  for (const auto &e : fs::directory_iterator(tmp)) made += e.path().string() != tmp + "/Zorivane2-" + uid;
  EXPECT_EQ(made, 1u);
  EXPECT_EQ(ZvRuntimeDirFrom(nullptr, runUser, tmp, home), dir);

  // The recorded folder is gone (a restart emptied /tmp): a new one is made and recorded.
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  const std::string second = ZvRuntimeDirFrom(nullptr, runUser, tmp, home);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(recorded(), second);
  if (geteuid() == 0) {
    // Another user took the recorded name: not used, a new one is made.
    ASSERT_EQ(rmdir(second.c_str()), 0);
    ASSERT_EQ(mkdir(second.c_str(), 0700), 0);
    ASSERT_EQ(chown(second.c_str(), 65534, 65534), 0);
    const std::string third = ZvRuntimeDirFrom(nullptr, runUser, tmp, home);
    EXPECT_FALSE(third.empty());
    EXPECT_NE(third, second);
    EXPECT_EQ(recorded(), third);
  }
  // An open record folder (anyone could rewrite the record) is refused.
  ASSERT_EQ(chmod((home + "/.local/state/Zorivane2").c_str(), 0777), 0);
  EXPECT_EQ(ZvRuntimeDirFrom(nullptr, runUser, tmp, home), "");
  ASSERT_EQ(chmod((home + "/.local/state/Zorivane2").c_str(), 0700), 0);
  // A relative XDG_RUNTIME_DIR is refused, an empty one counts as unset.
  EXPECT_EQ(ZvRuntimeDirFrom("run", runUser, tmp, home), "");
  EXPECT_EQ(ZvRuntimeDirFrom("", runUser, tmp, home), recorded());
}

TEST_F(IpcTest, RuntimeDirPrefersThePerUserFolderAndXdgRuntimeDir) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
  const std::string uid = std::to_string(geteuid());
  const std::string runUser = _root + "/run-user", tmp = _root + "/tmp", home = _root + "/home";
  ASSERT_EQ(mkdir(runUser.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
  // A per-user folder that is ours and private is taken.
  ASSERT_EQ(mkdir((runUser + "/" + uid).c_str(), 0700), 0);
  EXPECT_EQ(ZvRuntimeDirFrom(nullptr, runUser, tmp, home), runUser + "/" + uid + "/Zorivane2");
  // One open to others or of another user is not: the recorded folder instead.
  for (bool foreign : {false, true}) {
    ASSERT_EQ(chmod((runUser + "/" + uid).c_str(), foreign ? 0700 : 0755), 0);
    if (foreign) {
      ASSERT_EQ(chown((runUser + "/" + uid).c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(ZvRuntimeDirFrom(nullptr, runUser, tmp, home).rfind(tmp + "/Zorivane2-" + uid + "-", 0), 0u);
  }
  // XDG_RUNTIME_DIR still comes first.
  EXPECT_EQ(ZvRuntimeDirFrom(_root.c_str(), runUser, tmp, home), _root + "/Zorivane2");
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

// A helper's socket lies outside the runtime folder: listened on and reached by its path.
TEST_F(IpcTest, SocketsAtAPathOfTheirOwn) {
  const std::string path = _root + "/helper.socket";
  sockaddr_un addr;
  EXPECT_FALSE(ZvIpcSocketAddress("", &addr));
  EXPECT_FALSE(ZvIpcSocketAddress(std::string(sizeof addr.sun_path, 'x'), &addr));
  EXPECT_FALSE(ZvIpcSocketAddress(path + std::string(1, '\0') + "x", &addr));
  EXPECT_EQ(ZvIpcListenAtPath(_root + "/" + std::string(sizeof addr.sun_path, 'x')), -1);
  EXPECT_EQ(ZvIpcConnectPath(path, 100), -1);
  int l = ZvIpcListenAtPath(path);
  ASSERT_GE(l, 0);
  int c = ZvIpcConnectPath(path, 100);
  ASSERT_GE(c, 0);
  EXPECT_TRUE(ZvIpcSendFrame(c, 7, "hi", 2, 1000));
  pollfd pfd{l, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 1000), 1);
  int s = ZvIpcAccept(l);
  ASSERT_GE(s, 0);
  uint32_t id = 0;
  std::vector<uint8_t> body;
  ASSERT_TRUE(ZvIpcReceiveFrame(s, &id, &body, 1000));
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(std::string(body.begin(), body.end()), "hi");
  close(s);
  close(c);
  close(l);
}

TEST_F(IpcTest, FramesRoundTripWithEmptyAndLargeBodies) {
  int l = ZvIpcListen("echo");
  ASSERT_GE(l, 0);
  std::thread server([l] {
    pollfd p{l, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    int fd = ZvIpcAccept(l);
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

// 16 MiB of small frames taken as they come: each byte is moved to the front of the buffer
// at most about once, where taking frames off the front one by one moved the rest of the
// buffer for every frame.
TEST(IpcFrameReader, TakingManySmallFramesMovesEachByteAtMostOnce) {
  std::vector<uint8_t> stream;
  for (uint32_t id = 0; stream.size() < (16u << 20); ++id) {
    const uint8_t frame[12] = {0, 0, 0, 4, 0, 0, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 1, 2, 3, 4};
    stream.insert(stream.end(), frame, frame + sizeof frame);
  }
  for (size_t chunk : {size_t{16384}, stream.size()}) {
    ZvIpcFrameReader reader;
    uint32_t id = 0, frames = 0;
    std::vector<uint8_t> body;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      ASSERT_TRUE(reader.append(stream.data() + at, std::min(chunk, stream.size() - at)));
      // Half the frames waiting are taken before the next piece comes.
      for (size_t n = reader.buffered() / 24; n > 0 && reader.next(&id, &body); --n) ++frames;
    }
    while (reader.next(&id, &body)) {
      ASSERT_EQ(body, (std::vector<uint8_t>{1, 2, 3, 4}));
      ++frames;
    }
    EXPECT_EQ(frames, stream.size() / 12) << chunk;
    EXPECT_EQ(reader.buffered(), 0u);
    EXPECT_LE(reader.movedBytes(), stream.size()) << chunk;
  }
}

// A peer that writes faster than frames are taken is read no further than one whole frame:
// the reader does not keep what the socket holds.
TEST(IpcFrameReader, FeedStopsOnceAWholeFrameWaitsAndRefusesALaterOversizedOne) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  int size = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  std::vector<uint8_t> frame(8 + 100, 7);
  frame[0] = frame[1] = frame[2] = 0;
  frame[3] = 100;
  size_t sent = 0;
  for (int i = 0; i < 2000; ++i) {
    ssize_t n = send(fds[1], frame.data(), frame.size(), MSG_NOSIGNAL);
    if (n != static_cast<ssize_t>(frame.size())) break;
    sent += frame.size();
  }
  ASSERT_GT(sent, 64u * 1024);
  ZvIpcFrameReader reader(4096);
  EXPECT_EQ(reader.feed(fds[0]), ZvIpcFrameReader::kNeedMore);
  EXPECT_LE(reader.buffered(), 16384u + frame.size());
  uint32_t id = 0;
  std::vector<uint8_t> body;
  size_t taken = 0;
  for (;;) {
    while (reader.next(&id, &body)) taken += 8 + body.size();
    if (reader.buffered() == 0 && taken == sent) break;
    ASSERT_EQ(reader.feed(fds[0]), ZvIpcFrameReader::kNeedMore);
    ASSERT_LE(reader.buffered(), 16384u + frame.size());
  }
  // A frame announced above the limit ends the reading, also behind frames already taken.
  const uint8_t ok[9] = {0, 0, 0, 1, 0, 0, 0, 1, 9};
  const uint8_t big[8] = {0, 0, 0x10, 1, 0, 0, 0, 2};  // 4097 bytes
  ASSERT_EQ(send(fds[1], ok, sizeof ok, 0), 9);
  ASSERT_EQ(send(fds[1], big, sizeof big, 0), 8);
  EXPECT_EQ(reader.feed(fds[0]), ZvIpcFrameReader::kNeedMore);
  EXPECT_TRUE(reader.next(&id, &body));
  EXPECT_EQ(reader.feed(fds[0]), ZvIpcFrameReader::kError);
  EXPECT_FALSE(reader.next(&id, &body));
  close(fds[0]);
  close(fds[1]);
}

// A send queue never waits: what the socket does not take stays queued up to its bound,
// goes once the peer reads, arrives whole and in order; a peer that is gone is told.
TEST(IpcFrameWriter, QueuesWhatTheSocketDoesNotTakeUpToItsBound) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  constexpr size_t kBody = 60000;
  ZvIpcFrameWriter writer(4 * (8 + kBody));
  std::vector<uint8_t> body(kBody);
  size_t frames = 0;
  ZvIpcFrameWriter::Result r = ZvIpcFrameWriter::kSent;
  // Frames until the socket is full and the queue holds some.
  while (r == ZvIpcFrameWriter::kSent) {
    body.assign(kBody, static_cast<uint8_t>(frames));
    ASSERT_TRUE(writer.queue(static_cast<uint32_t>(frames), body.data(), body.size()));
    ++frames;
    r = writer.flush(fds[1]);
    ASSERT_LT(frames, 100u);
  }
  ASSERT_EQ(r, ZvIpcFrameWriter::kPending);
  while (writer.queued() + 8 + kBody <= 4 * (8 + kBody))
    ASSERT_TRUE(writer.queue(static_cast<uint32_t>(frames++), body.data(), 0));
  const size_t held = writer.queued();
  errno = 0;
  EXPECT_FALSE(writer.queue(0, body.data(), body.size()));
  EXPECT_EQ(errno, ENOBUFS);
  EXPECT_EQ(writer.queued(), held);
  // The peer reads: the rest goes, frame by frame as it was queued.
  ZvIpcFrameReader reader;
  uint32_t id = 0;
  size_t got = 0;
  while (got < frames) {
    pollfd p{fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    ASSERT_EQ(reader.feed(fds[0]), ZvIpcFrameReader::kNeedMore);
    while (reader.next(&id, &body)) {
      ASSERT_EQ(id, got);
      if (!body.empty()) {
        ASSERT_EQ(body.size(), kBody);
        EXPECT_EQ(body.front(), static_cast<uint8_t>(got));
      }
      ++got;
    }
    if (writer.queued() > 0) writer.flush(fds[1]);
  }
  EXPECT_EQ(writer.queued(), 0u);
  // A peer gone: an error, and what was queued is dropped by clear().
  close(fds[0]);
  const uint8_t ten[10] = {};
  ASSERT_TRUE(writer.queue(1, ten, sizeof ten));
  EXPECT_EQ(writer.flush(fds[1]), ZvIpcFrameWriter::kError);
  writer.clear();
  EXPECT_EQ(writer.queued(), 0u);
  close(fds[1]);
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
