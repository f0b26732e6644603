// The port's connections over the scripted engine: a connection's contexts go with it, the
// contexts a connection and the server may hold are capped, learning is saved shortly after
// the request that learned, and a port whose socket file is taken away is opened again.
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/running_server.h"
#include "support/server_support.h"

#include "QELRPC.h"
#include "QELRPCParam.h"
#include "Votra/VoFileDefaults.h"
#include "ZvPlist.h"
#include "ZvIpc.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using qelrpc::getU32;
using qelrpc::getU64;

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

TEST_F(ConnectionTest, ContextsAreCappedPerConnectionAndInAll) {
  LogCapture log;
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<std::pair<uint64_t, uint32_t>> last = OnClient([&] {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    connections.push_back(std::make_unique<Connection>());
    for (size_t i = 0; i < qel2server::kQELMaxContextsPerConnection; ++i) connections[0]->create();
    out.push_back(connections[0]->create());  // one too many for this connection
    // Further connections up to the server's limit, then one more.
    while (connections.size() * qel2server::kQELMaxContextsPerConnection < qel2server::kQELMaxContexts) {
      connections.push_back(std::make_unique<Connection>());
      for (size_t i = 0; i < qel2server::kQELMaxContextsPerConnection; ++i) connections.back()->create();
    }
    connections.push_back(std::make_unique<Connection>());
    out.push_back(connections.back()->create());
    return out;
  });
  for (const auto &[ref, status] : last) {
    EXPECT_EQ(ref, 0u);
    EXPECT_EQ(status, 11u);  // no memory
  }
  EXPECT_EQ(_server->contexts().size(), qel2server::kQELMaxContexts);
  EXPECT_TRUE(log.contains("too many contexts: 32 of this connection, 32 in all"));
  // Room again once one connection has gone.
  connections[0].reset();
  EXPECT_TRUE(serveUntil([&] { return _server->contexts().size() < qel2server::kQELMaxContexts; }));
  EXPECT_NE(OnClient([&] { return connections.back()->create(); }).first, 0u);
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
    OnClient([&] { return c->exchange(Request(kQELRPCSelectorEndConversion, 14, ref)); });
    EXPECT_TRUE(_server->learningUnsaved());
    EXPECT_EQ(lastNotice(), "+" + id);
    // Retries on the timer, without another request; the notice is not repeated.
    EXPECT_TRUE(serveUntil([] { return fake::state().written.size() >= 6; }));
    EXPECT_EQ(lastNotice(), "+" + id);
    fake::state().writeStatus = fake::state().learningStatus = 0;
    EXPECT_TRUE(serveUntil([&] { return !_server->learningUnsaved(); }));
    EXPECT_EQ(lastNotice(), "-" + id);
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
