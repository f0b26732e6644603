/*
 * Exercises the helper kit with GoogleTest, from path, version and hash checks on fixed inputs up
 * to a live server on a Unix socket. Tests that touch the disk share a fixture that gives each one
 * its own temporary folder. The server tests extend it: serve() must come first, and it runs the
 * server on a second thread while the test acts as one or more clients. Authorization there goes
 * through a gate built on a pipe, so the test decides when a pending check gets its answer.
 * Counters and flags that both threads touch are atomic.
 */
#include "ZvHelperKit.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// An empty result means the path was refused: relative, empty, or holding a ".", ".." or empty
// part. A single trailing slash is only trimmed, and "/a/b..c" passes because its dots belong to a
// longer name.
TEST(HelperPaths, CleanAbsolutePaths) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"/a/b", "/a/b"}, {"/a/b/", "/a/b"}, {"/", "/"},     {"a/b", ""},   {"/a/../b", ""},
               {"/a/./b", ""},   {"/a//b", ""},     {"/..", ""},    {"", ""},      {"/a/b..c", "/a/b..c"}};
  for (const Case &c : cases) EXPECT_EQ(ZvCleanAbsolutePath(c.in), c.out) << c.in;
  EXPECT_TRUE(ZvPathIsInside("/a/b/c", "/a/b"));
  EXPECT_FALSE(ZvPathIsInside("/a/bc", "/a/b"));  // a sibling with a longer name
  // Inside is strict: a folder does not count as lying within itself.
  EXPECT_FALSE(ZvPathIsInside("/a/b", "/a/b"));
}

// The product prefix must be followed by a dot and a further part, so "Zorivane2X.a" fails
// although it begins with the same characters.
TEST(HelperPaths, ProductIdentifiers) {
  EXPECT_TRUE(ZvIsProductIdentifier("jp.pellavorni.Zorivane2.Update"));
  for (const char *bad : {"jp.pellavorni.Zorivane2", "jp.pellavorni.Zorivane2X.a", "org.example.x",
                          "jp.pellavorni.Zorivane2.a/../b", "jp.pellavorni.Zorivane2.."})
    EXPECT_FALSE(ZvIsProductIdentifier(bad)) << bad;
}

class HelperFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hkit-XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why the template is a writable
    // array and not a string literal.
    m_dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string m_dir;
};

TEST_F(HelperFiles, RemovalNeverFollowsLinks) {
  fs::create_directories(m_dir + "/keep");
  std::ofstream(m_dir + "/keep/file") << "x";
  fs::create_directories(m_dir + "/tree/sub");
  std::ofstream(m_dir + "/tree/sub/f") << "x";
  // Two links lead to the kept folder: one inside the tree, which removal must unlink without
  // descending, and one outside, used below both as a parent folder and as the target itself.
  fs::create_directory_symlink(m_dir + "/keep", m_dir + "/tree/link");
  fs::create_directory_symlink(m_dir + "/keep", m_dir + "/alias");
  EXPECT_TRUE(ZvRemoveTreeNoFollow(m_dir + "/tree"));
  EXPECT_FALSE(fs::exists(m_dir + "/tree"));
  EXPECT_TRUE(fs::exists(m_dir + "/keep/file"));
  EXPECT_FALSE(ZvRemoveTreeNoFollow(m_dir + "/alias/file"));  // a link on the way
  EXPECT_TRUE(fs::exists(m_dir + "/keep/file"));
  // A path that is already gone counts as removed.
  EXPECT_TRUE(ZvRemoveTreeNoFollow(m_dir + "/missing"));
  EXPECT_TRUE(ZvRemoveTreeNoFollow(m_dir + "/alias"));  // the link itself
  EXPECT_TRUE(fs::exists(m_dir + "/keep/file"));
}

TEST_F(HelperFiles, AutostartInsertFirstKeepsOthersInOrder) {
  std::ofstream(m_dir + "/b.desktop") << "[Desktop Entry]\nExec=\"/opt/b prog\" --x\nX-Zorivane2-Order=-3\n";
  std::ofstream(m_dir + "/a.desktop") << "[Desktop Entry]\nExec=/opt/a --y\n";
  // The new entry has to sort ahead of the -3 that b.desktop already carries, and a.desktop, which
  // has no order line, must stay behind both.
  ASSERT_TRUE(ZvAutostartInsertFirst(m_dir, "jp.pellavorni.Zorivane2.Enabler", "/opt/enabler"));
  std::vector<ZvAutostartEntry> entries = ZvAutostartEntries(m_dir);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].program, "/opt/enabler");
  // The quotes and the arguments are stripped from Exec, while the space within the quoted path
  // survives.
  EXPECT_EQ(entries[1].program, "/opt/b prog");
  EXPECT_EQ(entries[2].program, "/opt/a");
}

TEST_F(HelperFiles, Sha256OfAKnownText) {
  // The temporary stream is destroyed at the end of the statement, so the bytes are flushed before
  // the file is hashed.
  std::ofstream(m_dir + "/abc") << "abc";
  EXPECT_EQ(ZvSha256File(m_dir + "/abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ZvSha256File(m_dir + "/none"), "");
}

TEST(HelperTrust, ExpectedHashByName) {
  ZvPlistValue entry = ZvPlistValue::dictionary();
  entry.set("downloadURL", ZvPlistValue::string("https://example.invalid/dl/Dict.zip"));
  entry.set("sha256", ZvPlistValue::string("d"));
  ZvPlistValue files = ZvPlistValue::dictionary();
  files.set("a.dic", ZvPlistValue::string("a"));
  entry.set("fileHashes", files);
  EXPECT_EQ(ZvEntryExpectedHash(entry, "a.dic"), "a");
  // "Dict.zip" is not in fileHashes but is the last part of downloadURL, so it gets the entry's
  // own sha256.
  EXPECT_EQ(ZvEntryExpectedHash(entry, "Dict.zip"), "d");
  EXPECT_EQ(ZvEntryExpectedHash(entry, "ict.zip"), "");  // not the download's whole name
  EXPECT_EQ(ZvEntryExpectedHash(entry, "b.dic"), "");
}

// As text "1.10" would sort before "1.9"; as numbers 10 beats 9. Missing parts count as zero, so
// "2" equals "2.0" and an empty version equals "0".
TEST(HelperVersions, ComparedPartByPartAsNumbers) {
  struct Case {
    const char *a, *b;
    int expected;
  } cases[] = {{"1.10", "1.9", 1}, {"2.0", "2", 0}, {"1.2.3", "1.2.10", -1}, {"20240101", "20231231", 1}, {"", "0", 0}};
  for (const Case &c : cases) EXPECT_EQ(ZvCompareVersions(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// Checks that the test answers: each waits until open() is called.
class GateAuthorizer : public ZvAuthorizer {
 public:
  GateAuthorizer() { EXPECT_EQ(pipe(m_pipe), 0); }
  ~GateAuthorizer() override {
    close(m_pipe[0]);
    close(m_pipe[1]);
  }
  // Always refuses, so a grant can only come by way of begin().
  bool authorize(const ZvIpcPeer &, const std::string &) override { return false; }
  std::unique_ptr<ZvAuthorizationCheck> begin(const ZvIpcPeer &, const std::string &) override {
    // Lets the test see from its own thread that the server has reached the check.
    ++begun;
    return std::make_unique<Check>(this);
  }
  void open(bool grant) {
    // Stored before the byte is written, so a check that finds the pipe readable also finds the
    // decision. The byte is never read: once opened, the gate answers later checks at once.
    m_grant = grant;
    EXPECT_EQ(write(m_pipe[1], "x", 1), 1);
  }
  std::atomic<int> begun{0};

 private:
  struct Check : ZvAuthorizationCheck {
    explicit Check(GateAuthorizer *gate) : gate(gate) {}
    int fd() const override { return gate->m_pipe[0]; }
    std::optional<bool> result() override {
      pollfd p{gate->m_pipe[0], POLLIN, 0};
      // A zero timeout makes this a mere look; nullopt means undecided, which differs from a
      // refusal.
      if (poll(&p, 1, 0) != 1) return std::nullopt;
      return gate->m_grant.load();
    }
    GateAuthorizer *gate;
  };
  int m_pipe[2];
  std::atomic<bool> m_grant{false};
};

class HelperServing : public HelperFiles {
 protected:
  void serve(ZvHelperLimits limits = {}) {
    m_socket = m_dir + "/helper.socket";
    m_listen = ZvHelperListenAt(m_socket);
    ASSERT_GE(m_listen, 0);
    m_server = std::make_unique<ZvHelperServer>(
        m_listen, "Test",
        [](const std::string &selector, const ZvPlistValue::Array &, const ZvHelperPeer &peer) {
          if (selector == "ping") return ZvPlistValue::string("pong");
          if (selector == "blob") return ZvPlistValue::data(ZvPlistValue::Data(256 * 1024, 'b'));
          // Any other selector reports whether its caller is authorized, so "start" yields true
          // after a grant.
          return ZvPlistValue::boolean(peer.authorized);
        },
        limits);
    // Set up before the thread starts, while only the test's thread uses the server.
    m_server->requireAuthorization("start", "act", &m_gate);
    m_thread = std::thread([this] {
      while (!m_stop) m_server->runFor(20);
    });
  }
  void TearDown() override {
    // The order matters: the loop sees the flag between two runFor turns, the join ends all use of
    // the server, and only then are the server, its listening socket and the folder holding the
    // socket file taken down.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
    if (m_listen >= 0) close(m_listen);
    HelperFiles::TearDown();
  }
  GateAuthorizer m_gate;
  std::string m_socket;
  int m_listen = -1;
  std::unique_ptr<ZvHelperServer> m_server;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

// One caller's authorization may wait for a person to type a password: meanwhile the
// others are answered, and the waiting call gets its answer when the check has one.
TEST_F(HelperServing, AnAuthorizationThatWaitsHoldsUpNoOtherCaller) {
  serve();
  ZvHelperClient waiting, other;
  ASSERT_TRUE(waiting.connect(m_socket, "Test"));
  ASSERT_TRUE(other.connect(m_socket, "Test"));
  std::optional<ZvPlistValue> answer;
  // Runs on its own thread because the call blocks until the gate opens.
  std::thread call([&] { answer = waiting.call("start", {}, 20000); });
  for (int i = 0; i < 3000 && m_gate.begun == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(m_gate.begun, 1);
  EXPECT_EQ(other.call("ping", {}, 5000), ZvPlistValue::string("pong"));
  EXPECT_FALSE(answer.has_value());
  m_gate.open(true);
  // Joined first, so that the thread's write to answer is complete before it is read.
  call.join();
  EXPECT_EQ(answer, ZvPlistValue::boolean(true));
}

TEST_F(HelperServing, ConnectionsAreCappedAndUnauthorizedOnesClosedWhenIdle) {
  ZvHelperLimits limits;
  limits.maxConnectionsPerUser = 2;
  limits.idleUnauthorizedMs = 300;
  serve(limits);
  ZvHelperClient a, b, c;
  ASSERT_TRUE(a.connect(m_socket, "Test"));
  ASSERT_TRUE(b.connect(m_socket, "Test"));
  EXPECT_FALSE(c.connect(m_socket, "Test"));  // a third of the same user
  // Both stay silent: once they are closed for it, a third gets in.
  bool in = false;
  // Retries for up to about 30 s against an idle limit of 300 ms, which leaves room for a loaded
  // machine.
  for (int i = 0; i < 300 && !in; ++i) {
    in = c.connect(m_socket, "Test");
    if (!in) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(in);
  EXPECT_FALSE(a.call("ping").has_value());  // closed for its silence
  EXPECT_EQ(c.call("ping"), ZvPlistValue::string("pong"));
}

// A caller that sends calls and never reads the replies holds nobody up: the others are
// answered at once, and it is dropped once it has taken no reply for a while.
TEST_F(HelperServing, ACallerThatNeverReadsIsDroppedWithoutHoldingUpOthers) {
  ZvHelperLimits limits;
  limits.stalledReplyMs = 10000;  // longer than the other caller's call takes, even when loaded
  serve(limits);
  // A bare socket, so that the test can send calls without ever reading a reply; 20 blobs of 256
  // KiB make 5 MiB owed to it.
  int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_socket.c_str());
  ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  std::vector<uint8_t> body;
  ASSERT_TRUE(ZvIpcObjectEncodeCall("blob", {}, &body));
  // Far more reply bytes than a socket holds; a blocking server would wait 2 s on each.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(ZvIpcSendFrame(silent, kZvIpcObjectSync, body.data(), body.size(), 5000));
  ZvHelperClient other;
  ASSERT_TRUE(other.connect(m_socket, "Test", 5000));
  EXPECT_EQ(other.call("ping", {}, 5000), ZvPlistValue::string("pong"));
  // It was answered while the silent caller was still connected, not after the helper gave
  // up on it; that one is closed later (seen without reading).
  pollfd p{silent, 0, 0};
  // With no events requested, poll reports only hang-ups and errors, so the unread replies do not
  // wake it. Zero here means still connected.
  EXPECT_EQ(poll(&p, 1, 0), 0) << "dropped before the other caller was served";
  EXPECT_EQ(poll(&p, 1, 60000), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
  close(silent);
  EXPECT_EQ(other.call("ping", {}, 5000), ZvPlistValue::string("pong"));
}

// Before any authorization a message may not be larger than the limit; after one, it may.
TEST_F(HelperServing, LargeMessagesOnlyAfterAnAuthorization) {
  ZvHelperLimits limits;
  limits.maxUnauthorizedFrame = 4096;
  serve(limits);
  // The 8192 bytes of data alone exceed the 4096 limit, whatever the encoding adds.
  ZvPlistValue::Array big{ZvPlistValue::data(ZvPlistValue::Data(8192))};
  ZvHelperClient a;
  ASSERT_TRUE(a.connect(m_socket, "Test"));
  EXPECT_FALSE(a.call("ping", big).has_value());
  ASSERT_TRUE(a.connect(m_socket, "Test"));
  // Opened ahead of the call, so the check has its answer as soon as it begins and no second
  // thread is needed.
  m_gate.open(true);
  EXPECT_EQ(a.call("start", {}, 5000), ZvPlistValue::boolean(true));
  // The same array that was refused above now passes, on the connection that was granted.
  EXPECT_EQ(a.call("ping", big), ZvPlistValue::string("pong"));
}

TEST_F(HelperFiles, SealedCopiesKeepTheBytesTheyWereMadeOf) {
  std::ofstream(m_dir + "/pkg") << "first";
  int fd = ZvSealedCopyOfFile(m_dir + "/pkg");
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(ZvIsSealed(fd));
  // Rewrites the source in place; the hash below must still be that of the earlier bytes.
  std::ofstream(m_dir + "/pkg", std::ios::trunc) << "second, longer";
  EXPECT_EQ(ZvSha256Fd(fd), "a7937b64b8caa58f03721bb6bacf5c78cb235febe0e70b1b84cd99541461a08e");  // "first"
  EXPECT_EQ(write(fd, "x", 1), -1);
  close(fd);
  ASSERT_EQ(mkfifo((m_dir + "/fifo").c_str(), 0600), 0);
  fs::create_symlink(m_dir + "/pkg", m_dir + "/link");
  // A fifo, a symbolic link and a missing file are each refused, the link even though it points to
  // a regular file.
  for (const char *bad : {"/fifo", "/link", "/none"}) EXPECT_EQ(ZvSealedCopyOfFile(m_dir + bad), -1) << bad;
}

}  // namespace
