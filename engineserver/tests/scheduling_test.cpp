// Order of answers over several connections: a keystroke-sized request of one client is
// answered before the long conversions another client has waiting (and while one runs),
// each client's requests are answered in its own order, and a client that sends and closes
// has its requests run.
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
#include "ZvRunLoop.h"

#include <byteswap.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace scheduling_test {

using namespace std::chrono_literals;

constexpr char16_t kLong1[] = u"あいうえおかきくけこ";  // 10 units
constexpr char16_t kLong2[] = u"さしすせそたちつてと";
constexpr char16_t kShortA[] = u"な";
constexpr char16_t kShortB[] = u"はひ";

// The notation of the next reply on the connection (the scripted engine echoes the reading).
std::u16string NextNotation(const PortConnection &c) {
  uint32_t id = 0;
  std::vector<uint8_t> reply;
  if (!ZvIpcReceiveFrame(c.fd, &id, &reply, 5000) || reply.size() != 812) return u"(none)";
  return TextAt(reply, 8);
}

class SchedulingTest : public FakeEngineServerTest {
 protected:
  SchedulingTest() : FakeEngineServerTest("scheduling") {}
};

// Everything is sent before the server's loop turns, so all of it is waiting at once; on
// the main thread alone the order over all clients is the rule's.
TEST_F(SchedulingTest, AShortRequestGoesBeforeAnotherClientsLongOnesAndEachClientKeepsItsOrder) {
  _server->rpcServer()->setWorkers(0);
  PortConnection a, b;
  auto [refA, refB] = OnClient([&] { return std::make_pair(a.create().first, b.create().first); });
  ASSERT_NE(refA, 0u);
  ASSERT_NE(refB, 0u);
  ASSERT_TRUE(a.send(ConversionRequest(refA, kLong1)));
  ASSERT_TRUE(a.send(ConversionRequest(refA, kShortA)));  // short, but behind its own client's long one
  ASSERT_TRUE(a.send(ConversionRequest(refA, kLong2)));
  ASSERT_TRUE(b.send(ConversionRequest(refB, kShortB)));
  ASSERT_TRUE(serveUntil([] { return fake::state().converted.size() == 4; }));
  EXPECT_EQ(fake::state().converted,
            (std::vector<std::u16string>{kShortB, kLong1, kShortA, kLong2}));
  // Each client gets its own answers, in the order it asked.
  EXPECT_EQ(NextNotation(b), kShortB);
  EXPECT_EQ(NextNotation(a), kLong1);
  EXPECT_EQ(NextNotation(a), kShortA);
  EXPECT_EQ(NextNotation(a), kLong2);
}

// A client that keeps short requests waiting lets another's long conversion go after 8 of
// them, not after all.
TEST_F(SchedulingTest, ALongRequestWaitsBehindAtMostEightShortOnes) {
  _server->rpcServer()->setWorkers(0);
  PortConnection a, b;
  auto [refA, refB] = OnClient([&] { return std::make_pair(a.create().first, b.create().first); });
  ASSERT_TRUE(a.send(ConversionRequest(refA, kLong1)));
  std::vector<std::u16string> shorts;
  for (int i = 0; i < 12; ++i) {
    shorts.push_back(std::u16string(1, char16_t(u'ア' + i)));
    ASSERT_TRUE(b.send(ConversionRequest(refB, shorts.back())));
  }
  ASSERT_TRUE(serveUntil([] { return fake::state().converted.size() == 13; }));
  std::vector<std::u16string> expected(shorts.begin(), shorts.begin() + 8);
  expected.push_back(kLong1);
  expected.insert(expected.end(), shorts.begin() + 8, shorts.end());
  EXPECT_EQ(fake::state().converted, expected);
}

// More requests than a connection may have queued: the rest wait in the socket and are
// still answered, in order.
TEST_F(SchedulingTest, ManyPipelinedRequestsAreAllAnsweredInOrder) {
  PortConnection a;
  uint64_t ref = OnClient([&] { return a.create().first; });
  ASSERT_NE(ref, 0u);
  std::vector<std::u16string> sent;
  for (int i = 0; i < 40; ++i) {
    sent.push_back(i % 3 == 0 ? std::u16string(kLong1) + char16_t(u'ア' + i) : std::u16string(1, char16_t(u'ア' + i)));
    ASSERT_TRUE(a.send(ConversionRequest(ref, sent.back())));
  }
  ASSERT_TRUE(serveUntil([] { return fake::convertedSoFar().size() == 40; }));
  EXPECT_EQ(fake::convertedSoFar(), sent);
  for (const auto &reading : sent) EXPECT_EQ(NextNotation(a), reading);
}

TEST_F(SchedulingTest, RequestsSentBeforeTheClientClosedAreRun) {
  auto *a = new PortConnection;
  uint64_t ref = OnClient([&] { return a->create().first; });
  ASSERT_NE(ref, 0u);
  ASSERT_TRUE(a->send(ConversionRequest(ref, kLong1)));
  ASSERT_TRUE(a->send(ConversionRequest(ref, kShortA)));
  delete a;
  ASSERT_TRUE(serveUntil([&] { return _server->contexts().empty(); }));
  EXPECT_EQ(fake::convertedSoFar(), (std::vector<std::u16string>{kLong1, kShortA}));
}

// With workers, a key typed in one client is converted and answered while another client's
// sentence is being converted: the sentence here waits until the key's answer is in.
TEST_F(SchedulingTest, AKeystrokeIsAnsweredWhileAnotherClientsSentenceRuns) {
  ASSERT_GE(_server->rpcServer()->workers(), 1);
  PortConnection a, b;
  const auto refs = OnClient([&] { return std::make_pair(a.create().first, b.create().first); });
  const auto refA = refs.first, refB = refs.second;
  std::atomic<bool> sentenceStarted{false}, keyAnswered{false}, sentenceWaited{false};
  fake::state().converting = [&](const std::u16string &reading) {
    if (reading != kLong1) return;
    sentenceStarted = true;
    sentenceWaited = WaitFor([&] { return keyAnswered.load(); }, 30s);
  };
  std::u16string key, sentence;
  serveClient([&] {
    if (a.send(ConversionRequest(refA, kLong1))) {
      WaitFor([&] { return sentenceStarted.load(); }, 30s);
      if (b.send(ConversionRequest(refB, kShortB))) key = NextNotation(b);
      keyAnswered = true;
      sentence = NextNotation(a);
    }
  });
  fake::state().converting = nullptr;
  EXPECT_EQ(key, kShortB);
  EXPECT_EQ(sentence, kLong1);
  EXPECT_TRUE(sentenceWaited);
}

// Workers are started as conversions wait for them: after one sentence alone (one worker,
// idle again), three sentences of three clients run at once on three workers.
TEST_F(SchedulingTest, SentencesOfSeveralClientsRunAtOnceUpToTheWorkers) {
  _server->rpcServer()->setWorkers(3);
  PortConnection c[3];
  std::vector<uint64_t> refs = OnClient([&] {
    std::vector<uint64_t> r;
    for (PortConnection &p : c) r.push_back(p.create().first);
    return r;
  });
  std::atomic<int> started{0}, together{0};
  std::u16string alone = OnClient([&] {
    c[0].send(ConversionRequest(refs[0], kLong2));
    return NextNotation(c[0]);
  });
  EXPECT_EQ(alone, kLong2);
  fake::state().converting = [&](const std::u16string &) {
    ++started;
    if (WaitFor([&] { return started == 3; }, 30s)) ++together;
  };
  std::vector<std::u16string> answers;
  serveClient([&] {
    for (int i = 0; i < 3; ++i) c[i].send(ConversionRequest(refs[size_t(i)], std::u16string(kLong1) + char16_t(u'ア' + i)));
    for (PortConnection &p : c) answers.push_back(NextNotation(p));
  });
  fake::state().converting = nullptr;
  EXPECT_EQ(together.load(), 3);
  ASSERT_EQ(answers.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answers[size_t(i)], std::u16string(kLong1) + char16_t(u'ア' + i));
}

// While the oldest waiting request is a sentence that waits for a busy worker, keystrokes
// go, however many: it waits for the worker, not for them.
TEST_F(SchedulingTest, KeystrokesGoWhileTheOldestSentenceWaitsForAWorker) {
  _server->rpcServer()->setWorkers(1);
  PortConnection a, b, k;
  const auto refs = OnClient([&] { return std::vector<uint64_t>{a.create().first, b.create().first, k.create().first}; });
  std::atomic<bool> sentenceStarted{false}, keysAnswered{false}, sentenceWaited{false};
  fake::state().converting = [&](const std::u16string &reading) {
    if (reading != kLong1) return;
    sentenceStarted = true;
    sentenceWaited = WaitFor([&] { return keysAnswered.load(); }, 30s);
  };
  std::vector<std::u16string> keys, sent;
  std::u16string first, second;
  serveClient([&] {
    if (a.send(ConversionRequest(refs[0], kLong1))) {
      WaitFor([&] { return sentenceStarted.load(); }, 30s);
      b.send(ConversionRequest(refs[1], kLong2));  // waits for the worker
      for (int i = 0; i < 12; ++i) {
        sent.push_back(std::u16string(1, char16_t(u'ア' + i)));
        k.send(ConversionRequest(refs[2], sent.back()));
      }
      for (int i = 0; i < 12; ++i) keys.push_back(NextNotation(k));
      keysAnswered = true;
      first = NextNotation(a);
      second = NextNotation(b);
    }
  });
  fake::state().converting = nullptr;
  EXPECT_TRUE(sentenceWaited);
  EXPECT_EQ(keys, sent);
  EXPECT_EQ(first, kLong1);
  EXPECT_EQ(second, kLong2);
}

// A record with its 16-bit fields in the other byte order, as a client of the other
// order sends it.
std::vector<uint8_t> Swapped(std::vector<uint8_t> r, size_t textAt) {
  auto swap = [&](size_t at) { wire::putU16(r.data(), at, bswap_16(wire::getU16(r.data(), at))); };
  swap(0);
  swap(2);
  for (size_t at = textAt; at + 2 <= r.size(); at += 2) swap(at);
  return r;
}

TEST(SchedulingRule, KeystrokeSizedRequests) {
  auto conversion = [](uint16_t selector, size_t units) {
    std::vector<uint8_t> r = Request(selector, 420, 1);
    PutText(r, 18, std::u16string(units, u'か'));
    return r;
  };
  auto reconversion = [](size_t units) {
    std::vector<uint8_t> r = Request(kQELRPCSelectorTextReconversion, 418, 1);
    PutText(r, 16, std::u16string(units, u'漢'));
    return r;
  };
  struct Case {
    const char *what;
    uint32_t msgId;
    std::vector<uint8_t> body;
    bool isShort;
  } cases[] = {
      {"one kana", kQELRPCMsgIdParam, conversion(kQELRPCSelectorTextConversion, 1), true},
      {"eight units", kQELRPCMsgIdParam, conversion(kQELRPCSelectorTextConversion, 8), true},
      {"nine units", kQELRPCMsgIdParam, conversion(kQELRPCSelectorTextConversion, 9), false},
      {"extended, nine units", kQELRPCMsgIdParam, conversion(kQELRPCSelectorTextConversionExt, 9), false},
      {"other byte order, eight units", kQELRPCMsgIdParam,
       Swapped(conversion(kQELRPCSelectorTextConversion, 8), 18), true},
      {"other byte order, nine units", kQELRPCMsgIdParam,
       Swapped(conversion(kQELRPCSelectorTextConversion, 9), 18), false},
      {"reconversion, eight units", kQELRPCMsgIdParam, reconversion(8), true},
      {"reconversion, forty units", kQELRPCMsgIdParam, reconversion(40), false},
      {"a text filling the record", kQELRPCMsgIdParam,
       conversion(kQELRPCSelectorTextConversion, (420 - 18) / 2), false},
      {"candidate list", kQELRPCMsgIdParam, Request(kQELRPCSelectorGetCandList, 1040, 1), true},
      {"end of conversion", kQELRPCMsgIdParam, Request(kQELRPCSelectorEndConversion, 14, 1), true},
      {"context creation", kQELRPCMsgIdParam, Request(kQELRPCSelectorCreateContext, 4), false},
      {"property list", kQELRPCMsgIdPlist, std::vector<uint8_t>(40, 'x'), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qel2server::QELRPCRequestIsShort(c.msgId, c.body.data(), c.body.size()), c.isShort) << c.what;
}

}  // namespace scheduling_test
