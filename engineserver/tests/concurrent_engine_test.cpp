// Conversions of several clients on the server's workers with the engine library and the
// shipped data, with learning between them: every client gets the answers it gets when the
// same requests run one by one on the main thread. Then clients convert and learn freely at
// once, each answer well formed (this part is for the thread sanitizer's eyes).
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/running_server.h"
#include "support/server_support.h"

#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "wire_bytes.h"
#include "Votra/VoFileDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <functional>
#include <thread>

namespace concurrentengine {

using namespace std::chrono_literals;
using Replies = std::vector<std::vector<uint8_t>>;

constexpr int kClients = 4;
constexpr int kRounds = 4;

const std::vector<std::u16string> kSentences = {
    u"きょうはいいてんきなのでこうえんまでさんぽにいきました",
    u"あしたのかいぎはじゅうじからだいにかいぎしつでおこないます",
    u"でんしゃがおくれているのでかいしゃにれんらくしておきます",
    u"せつめいしょをよんでもつかいかたがよくわかりませんでした",
    u"このほんはとてもおもしろかったのでともだちにもすすめたい",
};
const std::vector<std::u16string> kKeys = {u"き", u"きょう", u"かい", u"かいぎ", u"せつめ", u"でんわ"};

std::vector<uint8_t> Info(uint16_t selector, uint64_t ref, uint16_t kind, uint16_t size) {
  std::vector<uint8_t> r = Request(selector, 20, ref);
  wire::putU16(r.data(), 12, 1);
  wire::putU16(r.data(), 14, 1);
  wire::putU16(r.data(), 16, kind);
  wire::putU16(r.data(), 18, size);
  return r;
}

// EndConversion learning the chosen words, the clause boundaries and the history.
std::vector<uint8_t> End(uint64_t ref) {
  std::vector<uint8_t> r = Request(kQELRPCSelectorEndConversion, 14, ref);
  wire::putU16(r.data(), 12, 0x25);
  return r;
}

// One client's requests of a round: converting (with the others at once) and learning (in
// turn, so that what the conversions of the next step see does not depend on timing).
std::vector<std::vector<uint8_t>> Converting(int client, int round, uint64_t ref, int step) {
  std::vector<std::vector<uint8_t>> out;
  if (step == 0) {
    out.push_back(ConversionRequest(ref, kSentences[size_t(client + round) % kSentences.size()]));
    out.push_back(Info(kQELRPCSelectorGetClauseInfo, ref, 1, 64));
    out.push_back(Info(kQELRPCSelectorGetCandInfo, ref, 4, 4));
  } else {
    for (int k = 0; k < 3; ++k) out.push_back(ConversionRequest(ref, kKeys[size_t(client + round + k) % kKeys.size()]));
  }
  return out;
}

class ConcurrentEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    if (std::string why = MissingShippedEngineData(); !why.empty()) GTEST_SKIP() << why;
  }

  // A server on fresh user files with the clients' connections and contexts.
  void Start(int workers) {
    static int n = 0;
    std::error_code ec;
    std::filesystem::remove_all(VoFileDefaults::userDataPath(), ec);  // the same user dictionary each time
    qel2server::QELServerPaths paths;
    paths.history = TestRoot() + "/concurrent-jkrc-" + std::to_string(++n);
    _server = std::make_unique<qel2server::QELServer>(qel2server::QELEngineCallsDefault(), paths);
    _server->rpcServer()->setWorkers(workers);
    _server->applicationDidFinishLaunching();
    _connections.clear();
    _refs.clear();
    for (int c = 0; c < kClients; ++c) _connections.push_back(std::make_unique<PortConnection>());
    OnClient([&] {
      for (auto &c : _connections) _refs.push_back(c->create().first);
      return 0;
    });
  }
  void Stop() {
    _connections.clear();
    _server->applicationWillTerminate();
    _server.reset();
  }
  // Runs the clients' blocks on threads while the main loop serves.
  void RunClients(const std::function<void(int)> &block) {
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c)
      threads.emplace_back([&, c] {
        block(c);
        ++done;
      });
    ZvRunLoop::main().runUntil([&] { return done == kClients; }, std::chrono::seconds(120));
    for (std::thread &t : threads) t.join();
  }

  std::unique_ptr<qel2server::QELServer> _server;
  std::vector<std::unique_ptr<PortConnection>> _connections;
  std::vector<uint64_t> _refs;
};

TEST_F(ConcurrentEngineTest, ConversionsAtOnceAnswerAsOneByOne) {
  // One by one on the main thread: round by round, client by client.
  Start(0);
  std::vector<Replies> want(kClients);
  OnClient([&] {
    for (int round = 0; round < kRounds; ++round)
      for (int step = 0; step < 2; ++step) {
        for (int c = 0; c < kClients; ++c)
          for (const auto &q : Converting(c, round, _refs[size_t(c)], step))
            want[size_t(c)].push_back(_connections[size_t(c)]->exchange(q));
        for (int c = 0; c < kClients; ++c) want[size_t(c)].push_back(_connections[size_t(c)]->exchange(End(_refs[size_t(c)])));
      }
    return 0;
  });
  Stop();
  for (const Replies &r : want) ASSERT_EQ(wire::getU32(r.front().data(), 4), 0u);  // it converted

  // At once on the workers; the learning still in client order between the steps.
  Start(3);
  std::vector<Replies> got(kClients);
  std::barrier sync(kClients);
  std::atomic<int> turn{0};
  RunClients([&](int c) {
    PortConnection &pc = *_connections[size_t(c)];
    for (int round = 0; round < kRounds; ++round)
      for (int step = 0; step < 2; ++step) {
        for (const auto &q : Converting(c, round, _refs[size_t(c)], step)) got[size_t(c)].push_back(pc.exchange(q));
        sync.arrive_and_wait();
        const int mine = (round * 2 + step) * kClients + c;
        while (turn.load() != mine) std::this_thread::sleep_for(50us);
        got[size_t(c)].push_back(pc.exchange(End(_refs[size_t(c)])));
        ++turn;
        sync.arrive_and_wait();
      }
  });
  Stop();
  for (int c = 0; c < kClients; ++c) {
    ASSERT_EQ(got[size_t(c)].size(), want[size_t(c)].size()) << "client " << c;
    for (size_t i = 0; i < want[size_t(c)].size(); ++i)
      EXPECT_EQ(got[size_t(c)][i], want[size_t(c)][i]) << "client " << c << " reply " << i;
  }
}

TEST_F(ConcurrentEngineTest, ClientsConvertAndLearnFreelyAtOnce) {
  Start(3);
  std::atomic<int> bad{0};
  RunClients([&](int c) {
    PortConnection &pc = *_connections[size_t(c)];
    const uint64_t ref = _refs[size_t(c)];
    for (int i = 0; i < 12; ++i) {
      for (const auto &q : Converting(c, i, ref, i % 2)) {
        std::vector<uint8_t> reply = pc.exchange(q);
        if (reply.size() < 8) ++bad;
      }
      std::vector<uint8_t> end = pc.exchange(End(ref));
      if (end.size() != 8 || wire::getU32(end.data(), 4) != 0) ++bad;
    }
  });
  Stop();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace concurrentengine
