// Word and history requests with the engine library and the shipped data, through the
// client functions and a running server: the user dictionary of the context, the removal
// of an automatic word, the history file and the history counts.
#include "QELServer.h"
#include "support/running_server.h"
#include "support/server_support.h"

#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace wordhistoryengine {

const uint16_t *U(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }

class WordHistoryEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    if (std::string why = MissingShippedEngineData(); !why.empty()) GTEST_SKIP() << why;
    static int n = 0;
    _history = TestRoot() + "/engine-jkrc-" + std::to_string(++n);
    qel2server::QELServerPaths paths;
    paths.history = _history;
    _server = std::make_unique<qel2server::QELServer>(qel2server::QELEngineCallsDefault(), paths);
    _server->applicationDidFinishLaunching();
    _ref = OnClient([] { return QELRPCCreateContext(); });
    ASSERT_NE(_ref, 0u);
  }
  void TearDown() override {
    if (!_server) return;
    _server->applicationWillTerminate();
    _server.reset();
  }
  bool HistoryFileExists() const {
    struct stat st;
    return stat(_history.c_str(), &st) == 0;
  }

  std::string _history;
  std::unique_ptr<qel2server::QELServer> _server;
  QELRPCContextRef _ref = 0;
};

TEST_F(WordHistoryEngineTest, WordsReachTheContextsUserDictionary) {
  const std::u16string reading = u"ぞりばね", notation = u"ゾリヴァネ", noun = u"名詞";
  EXPECT_EQ(OnClient([&] { return QELRPCRegisterWord(_ref, 1, U(reading), U(notation), U(noun), nullptr); }), 0);
  EXPECT_EQ(OnClient([&] { return QELRPCRegisterWord(_ref, 1, U(reading), U(notation), U(noun), nullptr); }), 222);
  EXPECT_EQ(OnClient([&] { return QELRPCUnregisterWord(_ref, 1, U(reading), U(notation), U(noun)); }), 0);
  EXPECT_NE(OnClient([&] { return QELRPCUnregisterWord(_ref, 1, U(reading), U(notation), U(noun)); }), 0);
  EXPECT_EQ(OnClient([&] { return QELRPCRegisterWord(_ref + 99, 1, U(reading), U(notation), U(noun), nullptr); }),
            31);

  // An automatic word (word type 4): DeleteRireki with flags 0 keeps it, with 0x0004 it goes.
  EXPECT_EQ(OnClient([&] { return QELRPCRegisterWord(_ref, 4, U(reading), U(notation), U(noun), nullptr); }), 0);
  OnClient([&] { return QELRPCDeleteRireki(_ref, U(reading), U(notation), 0); });
  EXPECT_EQ(OnClient([&] { return QELRPCRegisterWord(_ref, 4, U(reading), U(notation), U(noun), nullptr); }), 222);
  EXPECT_EQ(OnClient([&] { return QELRPCDeleteRireki(_ref, U(reading), U(notation), 0x0004); }), 0);
  EXPECT_EQ(OnClient([&] { return QELRPCRegisterWord(_ref, 4, U(reading), U(notation), U(noun), nullptr); }), 0);
}

TEST_F(WordHistoryEngineTest, HistoryScopesAndCounts) {
  std::ofstream(_history) << "old";
  EXPECT_EQ(OnClient([&] { return QELRPCClearRireki(_ref, 3); }), 44);
  OnClient([&] { return QELRPCClearRireki(_ref, 2); });
  EXPECT_TRUE(HistoryFileExists());
  OnClient([&] { return QELRPCClearRireki(_ref, 1); });
  EXPECT_FALSE(HistoryFileExists());

  // Scope 2 without a live context: the engine-wide counts, as scope 0 with one.
  uint16_t used = 0, capacity = 0, wideUsed = 0, wideCapacity = 0;
  EXPECT_EQ(OnClient([&] { return QELRPCCountRireki(_ref, 0, &wideUsed, &wideCapacity); }), 0);
  EXPECT_GT(wideCapacity, 0);
  EXPECT_EQ(OnClient([&] { return QELRPCCountRireki(_ref + 99, 2, &used, &capacity); }), 0);
  EXPECT_EQ(used, wideUsed);
  EXPECT_EQ(capacity, wideCapacity);

  // A reading whose conversion fails (empty): its status, and no conversion ended.
  if (qel2server::QELEngineCallsDefault().endConversion == nullptr) GTEST_SKIP() << "no end of conversion";
  EXPECT_EQ(OnClient([&] { return QELRPCLearnRireki(_ref, 0, U(u""), U(u"空")); }), 101);
  EXPECT_EQ(OnClient([&] { return QELRPCLearnRireki(_ref, 0, U(u"きょうと"), U(u"京都")); }), 0);
  EXPECT_EQ(OnClient([&] { return QELRPCCountRireki(_ref, 0, &used, &capacity); }), 0);
  EXPECT_GT(used, wideUsed);
}

}  // namespace wordhistoryengine
