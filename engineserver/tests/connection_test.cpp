// The port's connections over the scripted engine: a connection's contexts go with it, the
// contexts a client process and the server may hold are capped (a full server reclaims the
// least recently used context of the client holding the most), learning is saved shortly after
// the request that learned, and a port whose socket file is taken away is opened again.
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/running_server.h"
#include "support/server_support.h"

#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "wire_bytes.h"
#include "Votra/VoFileDefaults.h"
#include "ZvPlist.h"
#include "ZvIpc.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include <algorithm>
#include <functional>
#include <unistd.h>

using wire::getU32;
using wire::getU64;

namespace {

using namespace std::chrono_literals;

using Connection = PortConnection;

class ConnectionTest : public FakeEngineServerTest {
 protected:
  ConnectionTest() : FakeEngineServerTest("connections") {}
};

TEST_F(ConnectionTest, AConnectionsContextsGoWhenItCloses) {
  auto *a = new Connection, *b = new Connection;
  std::vector<uint64_t> refs = OnClient([&] {
    std::vector<uint64_t> r;
    for (int i = 0; i < 3; ++i) r.push_back(a->create().first);
    r.push_back(b->create().first);
    return r;
  });
  ASSERT_EQ(_server->contexts().size(), 4u);
  delete a;  // the client ends (or is killed)
  EXPECT_TRUE(serveUntil([&] { return _server->contexts().size() == 1; }));
  EXPECT_EQ(fake::state().contexts, 1);
  EXPECT_EQ(_server->contextForRef(refs[0]), nullptr);
  EXPECT_NE(_server->contextForRef(refs[3]), nullptr);
  // The other connection's context still converts, also through a third connection.
  auto q = Request(kQELRPCSelectorEndConversion, 14, refs[3]);
  EXPECT_EQ(getU32(OnClient([&] { return ClientExchange(kQELRPCMsgIdParam, q); }).data(), 4), 0u);
  delete b;
  EXPECT_TRUE(serveUntil([&] { return _server->contexts().empty(); }));
  EXPECT_EQ(fake::state().contexts, 0);
}

// A client process that asks for contexts over two connections, tells the statuses it got
// through a pipe, and keeps its contexts until the test lets it go.
struct ClientProcess {
  pid_t pid = -1;
  int report = -1, release = -1;
  std::vector<uint32_t> statuses;  // 0: a context made

  ClientProcess(size_t count) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(up[0]);
      close(down[1]);
      PortConnection first, second;
      std::vector<uint32_t> got;
      for (size_t i = 0; i < count; ++i) {
        auto [ref, status] = (i % 2 ? second : first).create();
        got.push_back(ref != 0 ? 0u : status);
      }
      size_t bytes = got.size() * sizeof(uint32_t);
      bool sent = write(up[1], got.data(), bytes) == static_cast<ssize_t>(bytes);
      close(up[1]);
      // Later clients hold copies of this pipe too: a byte, not its end, lets this one go.
      char c;
      while (read(down[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(sent ? 0 : 1);
    }
    close(up[1]);
    close(down[0]);
    report = up[0];
    release = down[1];
    statuses.resize(count, 0xFFFFFFFF);
  }
  // Waits, serving the port, for the client's statuses.
  bool finished(const std::function<bool(const std::function<bool()> &)> &serveUntil) {
    size_t bytes = statuses.size() * sizeof(uint32_t), got = 0;
    return serveUntil([&] {
      pollfd p{report, POLLIN, 0};
      while (got < bytes && poll(&p, 1, 0) == 1) {
        ssize_t n = read(report, reinterpret_cast<char *>(statuses.data()) + got, bytes - got);
        if (n <= 0) return true;
        got += static_cast<size_t>(n);
      }
      return got == bytes;
    }) && got == bytes;
  }
  size_t made() const { return static_cast<size_t>(std::count(statuses.begin(), statuses.end(), 0u)); }
  ~ClientProcess() {
    if (release >= 0 && write(release, "x", 1) != 1 && pid > 0) kill(pid, SIGKILL);
    if (release >= 0) close(release);
    if (report >= 0) close(report);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

// One process cannot take every context, whatever connections it opens: each has at most
// its share, a few greedy ones leave room for the first contexts of every other, and a
// full server gives a newcomer the least recently used context of the client holding the
// most, whose reference then answers as one that names no context.
TEST_F(ConnectionTest, ContextsAreCappedPerClientProcessAndInAll) {
  using namespace qel2server;
  LogCapture log;
  auto serve = [this](const std::function<bool()> &done) { return serveUntil(done); };
  std::vector<std::unique_ptr<ClientProcess>> clients;
  auto start = [&](size_t count) {
    clients.push_back(std::make_unique<ClientProcess>(count));
    EXPECT_TRUE(clients.back()->finished(serve));
    return clients.back().get();
  };
  auto refsOf = [&](pid_t pid) {
    std::vector<uint64_t> refs;
    for (const auto &c : _server->contexts())
      if (c->pid() == pid) refs.push_back(c->contextRef());
    return refs;
  };
  auto statusNaming = [](uint64_t ref) {
    std::vector<uint8_t> reply =
        OnClient([&] { return ClientExchange(kQELRPCMsgIdParam, Request(kQELRPCSelectorGoToClause, 14, ref)); });
    return reply.size() == 8 ? getU32(reply.data(), 4) : 0xFFFFFFFF;
  };
  // Past its share over two connections: no room for this client.
  ClientProcess *greedy = start(kQELMaxContextsPerProcess + 1);
  EXPECT_EQ(greedy->made(), kQELMaxContextsPerProcess);
  EXPECT_EQ(greedy->statuses.back(), 203u);
  EXPECT_TRUE(log.contains("too many contexts for process " + std::to_string(greedy->pid) +
                           ": it holds 32, its most; refused (32 in all)"));
  // Two more greedy ones reach the reserve: a newcomer gets its first contexts and no more.
  while (_server->contexts().size() < kQELMaxContexts - kQELReservedContexts)
    EXPECT_EQ(start(kQELMaxContextsPerProcess)->made(), kQELMaxContextsPerProcess);
  ClientProcess *second = clients[1].get();
  ClientProcess *late = start(kQELReservedPerProcess + 1);
  EXPECT_EQ(late->made(), kQELReservedPerProcess);
  EXPECT_EQ(late->statuses.back(), 203u);
  EXPECT_TRUE(log.contains("too many contexts for process " + std::to_string(late->pid) +
                           ": it holds 4, the 28 left are kept for other processes; refused"));
  // Small clients fill the rest.
  while (_server->contexts().size() < kQELMaxContexts) start(kQELReservedPerProcess);
  EXPECT_EQ(_server->contexts().size(), kQELMaxContexts);
  // The first greedy client's first context is used again: its second is now the least
  // recently used of the three holding the most, and goes to a newcomer.
  const std::vector<uint64_t> greedyRefs = refsOf(greedy->pid);
  ASSERT_EQ(greedyRefs.size(), kQELMaxContextsPerProcess);
  EXPECT_LE(statusNaming(greedyRefs[0]), 1u);  // the engine's answer (1: it did not move)
  ClientProcess *newcomer = start(1);
  EXPECT_EQ(newcomer->made(), 1u);
  EXPECT_EQ(_server->contexts().size(), kQELMaxContexts);
  EXPECT_EQ(_server->contextForRef(greedyRefs[1]), nullptr);
  EXPECT_TRUE(log.containsPart("too many contexts: 128 in all; context " + std::to_string(greedyRefs[1]) +
                               " of process " + std::to_string(greedy->pid) + " (connection "));
  EXPECT_TRUE(log.containsPart("), its least recently used, is reclaimed for process " +
                               std::to_string(newcomer->pid) + " holding 0"));
  // Its holder is told on its next use that the context is gone; its others live on.
  EXPECT_EQ(statusNaming(greedyRefs[1]), 31u);
  EXPECT_LE(statusNaming(greedyRefs[2]), 1u);
  // The next newcomer takes from a client that now holds more than the first greedy one.
  const uint64_t secondOldest = refsOf(second->pid).front();
  EXPECT_EQ(start(1)->made(), 1u);
  EXPECT_EQ(refsOf(greedy->pid).size(), kQELMaxContextsPerProcess - 1);
  EXPECT_EQ(refsOf(second->pid).size(), kQELMaxContextsPerProcess - 1);
  EXPECT_EQ(statusNaming(secondOldest), 31u);
  // Room again once a client has gone.
  const pid_t gone = greedy->pid;
  clients.erase(clients.begin());
  EXPECT_TRUE(serveUntil([&] { return _server->contexts().size() < kQELMaxContexts; }));
  for (const auto &c : _server->contexts()) EXPECT_NE(c->pid(), gone);
  EXPECT_EQ(start(1)->made(), 1u);
}

// A learning request is answered once its learning is written (the field file, then the
// history); other requests write nothing.
TEST_F(ConnectionTest, LearningIsSavedBeforeTheRequestThatLearnedIsAnswered) {
  auto *c = new Connection;
  uint64_t ref = OnClient([&] { return c->create().first; });
  OnClient([&] { return c->exchange(Request(kQELRPCSelectorGoToClause, 14, ref)); });
  EXPECT_TRUE(fake::state().written.empty());
  const std::vector<std::string> one = {"field:" + _paths.userBunya, "history:" + _paths.history};
  OnClient([&] { return c->exchange(Request(kQELRPCSelectorEndConversion, 14, ref)); });
  EXPECT_EQ(fake::state().written, one);
  OnClient([&] { return c->exchange(Request(kQELRPCSelectorEndConversion, 14, ref)); });
  EXPECT_EQ(fake::state().written.size(), 2 * one.size());
  delete c;
}

// The notice requests in the user's notification queue, as "+id" (shown) and "-id"
// (withdrawn).
std::vector<std::string> noticeRequests() {
  ZvPlistValue queue;
  std::vector<std::string> out;
  if (!ZvPlistReadFile(VoFileDefaults::userDataPath() + "/notificationQueue.plist", &queue)) return out;
  const ZvPlistValue *requests = queue.get("requests");
  if (requests == nullptr || requests->arrayValue() == nullptr) return out;
  for (const ZvPlistValue &r : *requests->arrayValue()) {
    const ZvPlistValue *id = r.get("note_id");
    if (id == nullptr || id->stringValue() == nullptr || *id->stringValue() != qel2server::kQELLearningNoticeId)
      continue;
    out.push_back((r.get("note_remove") != nullptr ? "-" : "+") + *id->stringValue());
  }
  return out;
}

std::string lastNotice() {
  std::vector<std::string> all = noticeRequests();
  return all.empty() ? std::string() : all.back();
}

// A save that fails (the files, or the user dictionaries' learning) is told to the user
// once, tried again by a timer while nothing else learns, and the notice withdrawn once the
// save succeeds.
TEST_F(ConnectionTest, AFailedLearningSaveIsToldAndTriedAgainUntilItSucceeds) {
  const std::string id = qel2server::kQELLearningNoticeId;
  setenv("ZORIVANE2_LEARNING_RETRY_MS", "50", 1);
  unlink((VoFileDefaults::userDataPath() + "/notificationQueue.plist").c_str());
  auto *c = new Connection;
  uint64_t ref = OnClient([&] { return c->create().first; });
  struct Case {
    QELStatus files, learning;
  } cases[] = {{26, 0}, {0, 26}, {23, 11}};
  for (const Case &k : cases) {
    fake::state().writeStatus = k.files;
    fake::state().learningStatus = k.learning;
    fake::state().written.clear();
    // The request is answered with the save's failure, not with success.
    std::vector<uint8_t> reply = OnClient([&] { return c->exchange(Request(kQELRPCSelectorEndConversion, 14, ref)); });
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(getU32(reply.data(), 4), static_cast<uint32_t>(k.files != 0 ? k.files : k.learning));
    EXPECT_TRUE(_server->learningUnsaved());
    EXPECT_EQ(lastNotice(), "+" + id);
    // Retries on the timer, without another request; the notice is not repeated.
    EXPECT_TRUE(serveUntil([] { return fake::state().written.size() >= 6; }));
    EXPECT_EQ(lastNotice(), "+" + id);
    fake::state().writeStatus = fake::state().learningStatus = 0;
    EXPECT_TRUE(serveUntil([&] { return !_server->learningUnsaved(); }));
    EXPECT_EQ(lastNotice(), "-" + id);
    reply = OnClient([&] { return c->exchange(Request(kQELRPCSelectorEndConversion, 14, ref)); });
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(getU32(reply.data(), 4), 0u);
  }
  EXPECT_EQ(noticeRequests().size(), 2 * std::size(cases));
  // 1 (no history or field object in the engine) is nothing to save.
  fake::state().writeStatus = 1;
  OnClient([&] { return c->exchange(Request(kQELRPCSelectorEndConversion, 14, ref)); });
  EXPECT_FALSE(_server->learningUnsaved());
  fake::state().writeStatus = 0;
  unsetenv("ZORIVANE2_LEARNING_RETRY_MS");
  delete c;
}

// The port's socket file removed under the server (a cleaner of temporary folders, say):
// the server says so, opens the port again, and clients reach it.
TEST_F(ConnectionTest, APortWhoseSocketFileIsGoneIsOpenedAgain) {
  LogCapture log;
  std::string path = ZvIpcSocketPath(kQELRPCPortName);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_TRUE(serveUntil([&] { return log.contains("QELRPCServer is invalidated."); }));
  EXPECT_TRUE(log.contains("stop QELRPC server"));
  EXPECT_TRUE(_server->rpcServer()->portIsValid());
  uint64_t ref = OnClient([] { return Connection().create().first; });
  EXPECT_NE(ref, 0u);
}

}  // namespace
