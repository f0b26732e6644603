/*
 * Runs real downloads against a loopback server and checks the order of delegate calls, the stored
 * file and the reported errors. A recorder collects the callbacks while the test turns the main
 * run loop, since they are posted there and arrive only while it runs. Each fixture test has its
 * own temporary folder and server. In each test the recorder is declared before the download, so
 * the download is destroyed, and its thread joined, while the recorder still exists.
 */
#include "ZvNet.h"
#include "ZvRunLoop.h"
#include "ZvTestHttpServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace net_test {

struct Recorder : ZvURLDownloadDelegate {
  std::vector<std::string> events;
  ZvURLResponse response;
  std::string path;
  uint64_t bytes = 0;
  ZvURLError error;
  // Set by both finish and fail, so run() returns after either outcome instead of waiting for its
  // time limit.
  bool done = false;
  void downloadDidBegin(ZvURLDownload *) override { events.push_back("begin"); }
  void downloadDidReceiveResponse(ZvURLDownload *, const ZvURLResponse &r) override {
    events.push_back("response");
    response = r;
  }
  void downloadDidCreateDestination(ZvURLDownload *, const std::string &p) override {
    events.push_back("destination");
    path = p;
  }
  // Data calls are only summed and not listed as events, because their number depends on how the
  // body is split on the way.
  void downloadDidReceiveData(ZvURLDownload *, uint64_t n) override { bytes += n; }
  void downloadDidFinish(ZvURLDownload *) override {
    events.push_back("finish");
    done = true;
  }
  void downloadDidFail(ZvURLDownload *, const ZvURLError &e) override {
    events.push_back("fail");
    error = e;
    done = true;
  }
};

std::string readAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array.
    char tmpl[] = "/tmp/zvnet-XXXXXX";
    folder = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(folder); }
  // Turns the main loop until the download has ended, for at most 20 seconds, so a hanging
  // transfer fails the test instead of blocking it.
  bool run(Recorder &r) {
    return ZvRunLoop::main().runUntil([&] { return r.done; }, std::chrono::seconds(20));
  }
  std::string folder;
  ZvTestHttpServer server;
};

TEST(NetAddress, OnlyHttpsOrLoopbackHttp) {
  struct Case {
    const char *url;
    bool allowed;
  } cases[] = {
      {"https://example.org/a.plist", true},   {"HTTPS://example.org:8443/x", true},
      {"http://127.0.0.1:8080/a", true},       {"http://127.3.4.5/a", true},
      {"http://localhost/a", true},            {"http://[::1]:80/a", true},
      {"http://example.org/a", false},         {"http://128.0.0.1/a", false},
      {"ftp://127.0.0.1/a", false},            {"file:///etc/passwd", false},
      {"https://user@example.org/", false},    {"https://example.org:99999/", false},
      {"not a url", false},
  };
  for (const auto &c : cases) EXPECT_EQ(ZvURLAllowed(c.url), c.allowed) << c.url;
  EXPECT_EQ(ZvURLSuggestedFilename("https://h/dir/Update%20Info.plist?x=1"), "Update%20Info.plist");
  EXPECT_EQ(ZvURLSuggestedFilename("https://h/dir/.."), "download");
  EXPECT_EQ(ZvURLSuggestedFilename("https://h"), "download");
}

TEST_F(NetTest, DownloadsToAFileWithoutOverwriting) {
  std::string body(100000, 'z');
  server.set("/pkg/file.zip", {200, "", body});
  // The temporary stream is closed at the end of the statement, so the old file is complete on
  // disk before the download looks for a free name.
  std::ofstream(folder + "/file.zip") << "old";
  Recorder r;
  ZvURLDownload d(server.url("/pkg/file.zip"), 60, &r);
  d.setDestinationFolder(folder, false);
  ASSERT_TRUE(d.start());
  ASSERT_TRUE(run(r));
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin", "response", "destination", "finish"}));
  EXPECT_EQ(r.response.statusCode, 200);
  EXPECT_EQ(r.response.expectedLength, 100000);
  // "file.zip" is taken, so the first numbered name is used, with the number placed before the
  // extension.
  EXPECT_EQ(r.path, folder + "/file-1.zip");
  EXPECT_EQ(r.bytes, 100000u);
  EXPECT_EQ(readAll(r.path), body);
  EXPECT_EQ(readAll(folder + "/file.zip"), "old");
}

TEST_F(NetTest, RedirectsFollowTheRule) {
  server.set("/moved", {302, "Location: /there/info.plist\r\n", ""});
  server.set("/gone", {301, "Location: /there/info.plist\r\n", ""});
  server.set("/away", {302, "Location: http://example.org/info.plist\r\n", ""});
  server.set("/there/info.plist", {200, "", "payload"});
  // Lets 302 through and refuses 301, so "/moved" and "/gone" differ only in status while sharing
  // one target.
  auto rule = [](long status, const std::string &) { return !(status >= 400 || status == 301 || status == 306); };
  // "/away" passes the rule with its 302 but is refused because its target is plain http to a host
  // that is not loopback; no connection to it is made.
  for (auto [path, ok] : {std::pair{"/moved", true}, {"/gone", false}, {"/away", false}}) {
    Recorder r;
    ZvURLDownload d(server.url(path), 60, &r);
    d.setDestinationFolder(folder, true);
    d.setDeletesFileUponFailure(true);
    d.setRedirectRule(rule);
    ASSERT_TRUE(d.start());
    ASSERT_TRUE(run(r));
    EXPECT_EQ(r.events.back(), ok ? "finish" : "fail") << path;
    if (ok) EXPECT_EQ(readAll(r.path), "payload");
    else EXPECT_EQ(r.error.domain, kZvURLErrorDomain);
  }
}

TEST_F(NetTest, RefusedAddressesAndConnectionFailures) {
  Recorder r0;
  ZvURLDownload plain("http://example.org/info.plist", 60, &r0);
  plain.setDestinationFolder(folder, true);
  // The refusal is immediate: no thread starts, so the loop need not be turned.
  EXPECT_FALSE(plain.start());

  // A port nobody listens on.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding to port 0 and closing the socket again yields a port number that was free a moment
  // ago, so a connection to it should be refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(fd);
  Recorder r;
  ZvURLDownload d("http://127.0.0.1:" + std::to_string(port) + "/x", 60, &r);
  d.setDestinationFolder(folder, true);
  ASSERT_TRUE(d.start());
  ASSERT_TRUE(run(r));
  // No answer ever came, so there is neither a response nor a destination between the two events.
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin", "fail"}));
  EXPECT_EQ(r.error.domain, kZvURLErrorDomain);
  EXPECT_EQ(r.error.code, kZvURLErrorCannotConnectToHost);

  EXPECT_FALSE(ZvNetHostReachable("127.0.0.1", port, 500));
  EXPECT_TRUE(ZvNetHostReachable("127.0.0.1", server.port(), 500));
}

TEST_F(NetTest, CancelledDownloadTellsNothing) {
  server.set("/big", {200, "", std::string(1 << 20, 'b')});
  Recorder r;
  {
    ZvURLDownload d(server.url("/big"), 60, &r);
    d.setDestinationFolder(folder, true);
    ASSERT_TRUE(d.start());
    // The loop has not been turned since start(), so a "begin" may already be queued; the
    // cancelled flag has to make it drop out.
    d.cancel();
  }
  // Gives callbacks left in the queue 200 ms to run after the download is gone. Without this the
  // check below would pass even if they still reached the delegate.
  ZvRunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(r.events.empty());
}

}  // namespace net_test
