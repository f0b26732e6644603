// The server program with the real engine and the shipped data, through the client
// functions and through raw frames: conversion as an in-process context does it, record
// lengths on the wire, takeover by a second server, SIGTERM, other users refused.
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/server_process.h"
#include "support/server_support.h"
#include "other_user.h"

#include "QELRPC.h"
#include "wire_bytes.h"
#include "Votra/VoFileDefaults.h"
#include "ZvIpc.h"

#include <algorithm>
#include <byteswap.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using wire::getU16;
using wire::getU32;
using wire::getU64;
using wire::putU16;

namespace {

using namespace std::chrono_literals;

class ServerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    if (std::string why = MissingShippedEngineData(); !why.empty()) GTEST_SKIP() << why;
    // No server of an earlier case may hold the port.
    qel2server::QELServerSendTerminate();
    ASSERT_TRUE(WaitFor([] { return !PortAnswers(); }, 10s));
  }
  void TearDown() override {
    qel2server::QELServerSendTerminate();
    WaitFor([] { return !PortAnswers(); }, 10s);
  }

  // One raw exchange on a new connection: the reply frame's body (empty: no reply).
  static std::vector<uint8_t> raw(const std::vector<uint8_t> &body, uint32_t msgId = kQELRPCMsgIdParam) {
    int fd = ZvIpcConnect(kQELRPCPortName, 1000);
    EXPECT_GE(fd, 0);
    std::vector<uint8_t> reply;
    uint32_t id = 0;
    EXPECT_TRUE(ZvIpcSendFrame(fd, msgId, body.data(), body.size(), 2000));
    EXPECT_TRUE(ZvIpcReceiveFrame(fd, &id, &reply, 10000));
    close(fd);
    return reply;
  }
};

TEST_F(ServerProcessTest, ClientFunctionsConvertAsAnInProcessContext) {
  setenv("ZV_QEL2SERVER", ZV_QEL2SERVER_PATH, 1);
  ASSERT_TRUE(QELRPCLaunchServer());
  QELRPCContextRef ref = QELRPCCreateContext();
  ASSERT_NE(ref, 0u);

  const std::u16string reading = u"きょうはいいてんきです";
  uint16_t result[201] = {};
  uint8_t clauses[400] = {};
  uint16_t count = 0;
  QELRPCStatus status = QELRPCTextConversion(ref, 1, reinterpret_cast<const uint16_t *>(reading.c_str()), result,
                                             201, reinterpret_cast<QELClsInf *>(clauses), 200, &count);
  ASSERT_EQ(status, 0);
  ASSERT_GT(count, 0);

  // The same request through an in-process server with the same start-up.
  {
    qel2server::QELServer local(qel2server::QELEngineCallsDefault(), qel2server::QELServerPaths::defaults());
    qel2server::QELContext *c = local.createContext();
    auto q = Request(kQELRPCSelectorTextConversion, 420, c->contextRef());
    putU16(q.data(), 12, 1);
    PutText(q, 18, reading);
    auto reply = local.rpcServer()->handleMessage(kQELRPCMsgIdParam, q.data(), q.size());
    ASSERT_TRUE(reply && reply->size() == 812);
    EXPECT_EQ(getU32(reply->data(), 4), 0u);
    EXPECT_EQ(TextAt(*reply, 8), std::u16string(reinterpret_cast<const char16_t *>(result)));
    ASSERT_EQ(getU16(reply->data(), 410), count);
    EXPECT_EQ(0, std::memcmp(reply->data() + 412, clauses, size_t{count} * 2));
  }

  // The candidates of the first clause, the first of them its notation.
  std::vector<uint16_t> cands(kQELRPCCandTextUnits);
  std::vector<QELRPCCandInf> infos(kQELRPCCandMax);
  uint16_t candCount = 0;
  ASSERT_EQ(QELRPCGetCandList(ref, 1, 0, cands.data(), kQELRPCCandTextUnits, infos.data(), kQELRPCCandMax,
                              &candCount),
            0);
  ASSERT_GT(candCount, 0);
  EXPECT_EQ(infos[0].source, 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(cands.data())),
            std::u16string(reinterpret_cast<const char16_t *>(result), clauses[1]));

  // Selectors without a reply, a short record, an unknown message id.
  for (uint16_t selector : {0, 13, 36}) EXPECT_TRUE(raw(Request(selector, 16, ref)).empty()) << selector;
  EXPECT_TRUE(raw(Request(kQELRPCSelectorCreateContext, 4), 12347).empty());
  EXPECT_TRUE(raw({0xFF}).empty());

  // A 419-byte TextConversion: 42 in the whole reply.
  auto short8 = raw(Request(kQELRPCSelectorTextConversion, 419, ref));
  ASSERT_EQ(short8.size(), 812u);
  EXPECT_EQ(getU32(short8.data(), 4), 42u);

  // Candidate lists answer their candidates only: count n at 8, n records from 10, then n
  // strings to the frame's end.
  for (uint16_t selector : {kQELRPCSelectorGetCandList, kQELRPCSelectorClauseConversion}) {
    auto q = Request(selector, qelproto::RequestLength(selector), ref);
    putU16(q.data(), 12, selector == kQELRPCSelectorClauseConversion ? 2 : 1);
    PutText(q, 14, u"き");
    auto reply = raw(q);
    ASSERT_GE(reply.size(), 10u) << selector;
    const size_t n = getU16(reply.data(), 8);
    EXPECT_GT(n, 0u) << selector;
    size_t nuls = 0;
    for (size_t at = 10 + n * 12; at + 2 <= reply.size(); at += 2) nuls += getU16(reply.data(), at) == 0;
    EXPECT_EQ(nuls, n) << selector;
    EXPECT_EQ(getU16(reply.data(), reply.size() - 2), 0) << selector;
  }
  for (auto [size, length] : {std::pair<uint16_t, size_t>{2, 14}, {100, 110}}) {
    auto q = Request(kQELRPCSelectorGetCandInfo, 20, ref);
    putU16(q.data(), 12, 1);
    putU16(q.data(), 14, 1);
    putU16(q.data(), 16, 4);
    putU16(q.data(), 18, size);
    auto reply = raw(q);
    ASSERT_EQ(reply.size(), length);
    EXPECT_EQ(getU16(reply.data(), 8), size);
  }

  // A record of the other byte order is answered in that order.
  std::vector<uint8_t> swapped(16, 0);
  putU16(swapped.data(), 0, 0xFFFE);
  putU16(swapped.data(), 2, bswap_16(kQELRPCSelectorGoToClause));
  wire::putU64(swapped.data(), 4, bswap_64(ref));
  swapped.resize(14);
  auto reply = raw(swapped);
  ASSERT_EQ(reply.size(), 8u);
  EXPECT_EQ(getU16(reply.data(), 0), 0xFFFE);

  // A destroyed reference answers 31, also once a new context exists.
  EXPECT_EQ(QELRPCDestroyContext(ref), 0);
  EXPECT_EQ(QELRPCDestroyContext(ref), 42);
  QELRPCContextRef other = QELRPCCreateContext();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, ref);
  EXPECT_EQ(QELRPCTextConversion(ref, 1, reinterpret_cast<const uint16_t *>(reading.c_str()), result, 201,
                                 reinterpret_cast<QELClsInf *>(clauses), 200, &count),
            31);
  EXPECT_EQ(QELRPCGoToClause(ref, 1), 31);
}

TEST_F(ServerProcessTest, SecondServerTakesOverAndSigtermWritesFiles) {
  ServerProcess first, second;
  ASSERT_TRUE(first.start(TestRoot() + "/first.log"));
  ASSERT_TRUE(WaitFor(PortAnswers, 10s));
  ASSERT_TRUE(second.start(TestRoot() + "/second.log"));
  EXPECT_EQ(first.wait(10s), 0);
  EXPECT_NE(first.text().find("terminate: from a newer server"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return second.text().find("QELRPC server is started.") != std::string::npos; }, 10s));
  QELRPCContextRef ref = QELRPCCreateContext();
  EXPECT_NE(ref, 0u);

  std::string history = VoFileDefaults::userDataPath() + "/jkrc";
  unlink(history.c_str());
  ASSERT_EQ(kill(second.pid, SIGTERM), 0);
  EXPECT_EQ(second.wait(10s), 0);
  EXPECT_NE(second.text().find("signal terminate : 15"), std::string::npos);
  struct stat st;
  EXPECT_EQ(stat(history.c_str(), &st), 0) << "history file written at quit";
  EXPECT_FALSE(PortAnswers());
}

// Ten clients send requests whose replies are more than their sockets take and never read:
// another client's requests are all answered while the ten are still connected, and the
// server closes the ten once they have taken none of their replies for its limit.
TEST_F(ServerProcessTest, ClientsThatNeverReadTheirRepliesHoldNoOtherClientUp) {
  ServerProcess server;
  ASSERT_TRUE(server.startAnswering(TestRoot() + "/silent.log"));
  // A clause information of the largest size on a reference that names no context: 31 in a
  // reply of 65,545 bytes.
  auto large = Request(kQELRPCSelectorGetClauseInfo, 20, 0xDEAD);
  putU16(large.data(), 12, 1);
  putU16(large.data(), 16, 1);
  putU16(large.data(), 18, 0xFFFF);
  std::vector<int> silent;
  for (int i = 0; i < 10; ++i) {
    int fd = ZvIpcConnect(kQELRPCPortName, 2000);
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
    for (int k = 0; k < 16; ++k) ASSERT_TRUE(ZvIpcSendFrame(fd, kQELRPCMsgIdParam, large.data(), large.size(), 2000));
  }
  auto closedByServer = [](int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP)) != 0;
  };
  // The other client types: a conversion of a key, then the clause it is on, over and over.
  int other = ZvIpcConnect(kQELRPCPortName, 2000);
  ASSERT_GE(other, 0);
  auto exchange = [other](const std::vector<uint8_t> &q) {
    std::vector<uint8_t> reply;
    uint32_t id = 0;
    if (!ZvIpcSendFrame(other, kQELRPCMsgIdParam, q.data(), q.size(), 30000) ||
        !ZvIpcReceiveFrame(other, &id, &reply, 30000))
      reply.clear();
    return reply;
  };
  auto created = exchange(Request(kQELRPCSelectorCreateContext, 4));
  ASSERT_EQ(created.size(), 16u);
  const uint64_t ref = getU64(created.data(), 4);
  std::vector<double> seconds;
  for (int i = 0; i < 100; ++i) {
    auto q = Request(i % 2 ? kQELRPCSelectorGoToClause : kQELRPCSelectorTextConversion, i % 2 ? 14 : 420, ref);
    if (i % 2 == 0) {
      putU16(q.data(), 12, 1);
      PutText(q, 18, u"か");
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(exchange(q).empty()) << i;
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("other client: %zu requests, p99 %.4f s, max %.4f s\n", seconds.size(),
              seconds[seconds.size() * 99 / 100], seconds.back());
  for (int fd : silent) EXPECT_FALSE(closedByServer(fd)) << "closed before the other client was done";
  // Then the server closes each of them.
  EXPECT_TRUE(WaitFor([&] { return std::all_of(silent.begin(), silent.end(), closedByServer); }, 60s));
  EXPECT_NE(server.text().find(" closed: it took none of its replies for 10000 ms"), std::string::npos);
  EXPECT_EQ(exchange(Request(kQELRPCSelectorGoToClause, 14, ref)).size(), 8u);
  for (int fd : silent) close(fd);
  close(other);
  kill(server.pid, SIGTERM);
  EXPECT_EQ(server.wait(20s), 0);
}

TEST_F(ServerProcessTest, AnotherUsersConnectionIsNotServed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the server as another user";
  passwd *nobody = getpwnam("nobody");
  if (nobody == nullptr || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no user nobody or setpriv";
  char tmpl[] = "/tmp/zvnobody-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  struct RemoveRoot {
    std::string path;
    ~RemoveRoot() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } removeRoot{root};
  chmod(root.c_str(), 0755);
  // The other user runs a copy of the program and of the build's libraries it loads: the
  // build tree may lie in a folder other users cannot enter.
  std::string program;
  if (std::string why = zvtest::CopyForAnotherUser(ZV_QEL2SERVER_PATH, ZV_BINARY_DIR, root, &program); !why.empty())
    GTEST_SKIP() << "cannot copy the server where another user reaches it: " << why;
  for (const char *folder : {"", "/data"}) {
    std::string path = root + folder;
    mkdir(path.c_str(), 0755);
    ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  zvtest::OtherUserSanitizerOptions sanitizerOptions;
  ServerProcess server;
  ASSERT_TRUE(server.start(root + "/server.log",
                           {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                            "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"},
                           {"XDG_RUNTIME_DIR=" + root, "ZORIVANE2_HOME=" + root, "ZORIVANE2_DATA_DIR=" + root + "/data",
                            "LD_LIBRARY_PATH=" + root + "/lib"},
                           program));
  std::string socketPath = root + "/Zorivane2/" + kQELRPCPortName;
  struct stat st;
  ASSERT_TRUE(WaitFor([&] { return stat(socketPath.c_str(), &st) == 0; }, 10s)) << server.text();

  // Root passes the folder's mode, but the server does not serve it.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  auto q = Request(kQELRPCSelectorCreateContext, 4);
  ZvIpcSendFrame(fd, kQELRPCMsgIdParam, q.data(), q.size(), 2000);
  uint32_t id = 0;
  std::vector<uint8_t> reply;
  errno = 0;
  EXPECT_FALSE(ZvIpcReceiveFrame(fd, &id, &reply, 5000));
  EXPECT_NE(errno, ETIMEDOUT) << "the connection is closed, not left waiting";
  close(fd);
  kill(server.pid, SIGTERM);
  EXPECT_EQ(server.wait(10s), 0);
}

}  // namespace
