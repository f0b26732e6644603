// What a key typed in one client never waits for: another client's learning being saved
// (its syncs), and another client's request that holds the engine alone while sentences
// run. Each case holds the other client's work until the key is answered (or 5 s pass), so
// a key that waited shows as that work having ended unanswered.
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/running_server.h"
#include "support/server_process.h"
#include "support/server_support.h"

#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "wire_bytes.h"
#include "ZvIpc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace key_waits_test {

using namespace std::chrono_literals;

constexpr char16_t kSentence[] = u"あいうえおかきくけこ";  // 10 units: a worker's
constexpr char16_t kKey[] = u"な";

std::vector<uint8_t> NextReply(const PortConnection &c) {
  uint32_t id = 0;
  std::vector<uint8_t> reply;
  if (!ZvIpcReceiveFrame(c.fd, &id, &reply, 8000)) return {};
  return reply;
}

// Waits up to 5 s for flag; whether it came.
bool WaitFor(const std::atomic<bool> &flag) {
  return ::WaitFor([&] { return flag.load(); }, 5s);
}

class KeyWaitsTest : public FakeEngineServerTest {
 protected:
  KeyWaitsTest() : FakeEngineServerTest("keywaits") {}
  void TearDown() override {
    fake::state().saving = nullptr;
    fake::state().converting = nullptr;
    FakeEngineServerTest::TearDown();
  }
};

// The committing client's answer comes once its learning is saved; meanwhile a key of
// another client is converted and answered.
TEST_F(KeyWaitsTest, AKeyIsAnsweredWhileAnotherClientsLearningIsSaved) {
  ASSERT_GE(_server->rpcServer()->workers(), 1);
  PortConnection a, b;
  const auto refs = OnClient([&] { return std::make_pair(a.create().first, b.create().first); });
  std::atomic<bool> saveStarted{false}, keyAnswered{false}, savedAfterKey{false}, saveEnded{false};
  fake::state().saving = [&] {
    if (saveStarted.exchange(true)) return;  // the first save is held
    savedAfterKey = WaitFor(keyAnswered);
    saveEnded = true;
  };
  std::vector<uint8_t> key, commit;
  bool commitAfterSave = false;
  serveClient([&] {
    if (a.send(Request(kQELRPCSelectorEndConversion, 14, refs.first)) && WaitFor(saveStarted) &&
        b.send(ConversionRequest(refs.second, kKey))) {
      key = NextReply(b);
      keyAnswered = true;
      commit = NextReply(a);
      commitAfterSave = saveEnded.load();
    }
  });
  EXPECT_TRUE(savedAfterKey);
  EXPECT_EQ(key.size(), 812);
  EXPECT_EQ(commit.size(), 8);
  EXPECT_TRUE(commitAfterSave);
}

// A request holding the engine alone (here the history count) waits for a running sentence
// without holding up a key sent after it; it is answered once the sentence is done.
TEST_F(KeyWaitsTest, ARequestHoldingTheEngineAloneWaitsForTheSentenceWithoutHoldingUpKeys) {
  ASSERT_GE(_server->rpcServer()->workers(), 1);
  PortConnection a, c, k;
  const auto refs =
      OnClient([&] { return std::vector<uint64_t>{a.create().first, c.create().first, k.create().first}; });
  std::atomic<bool> sentenceStarted{false}, keyAnswered{false}, sentenceWaited{false};
  fake::state().converting = [&](const std::u16string &reading) {
    if (reading != kSentence) return;
    sentenceStarted = true;
    sentenceWaited = WaitFor(keyAnswered);
  };
  std::vector<uint8_t> key, sentence, count;
  serveClient([&] {
    if (a.send(ConversionRequest(refs[0], kSentence)) && WaitFor(sentenceStarted) &&
        c.send(Request(kQELRPCSelectorCountRireki, 14, refs[1]))) {
      std::this_thread::yield();
      if (k.send(ConversionRequest(refs[2], kKey))) key = NextReply(k);
      keyAnswered = true;
      sentence = NextReply(a);
      count = NextReply(c);
    }
  });
  EXPECT_TRUE(sentenceWaited);
  EXPECT_EQ(key.size(), 812);
  EXPECT_EQ(sentence.size(), 812);
  EXPECT_FALSE(count.empty());
}

}  // namespace key_waits_test
