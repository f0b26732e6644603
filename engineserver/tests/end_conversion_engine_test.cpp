// The end of a conversion, clause removal and the fetch reconversion with the engine library
// and the shipped data, through a running server: the raw records in their full layouts
// (16-byte header, 8-byte status reply) and the client functions.
#include "QELServer.h"
#include "support/running_server.h"
#include "support/server_support.h"

#include "QELRPC.h"
#include "wire_bytes.h"
#include "Votra/VoFileDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace endconversionengine {

using wire::getU16;
using wire::getU32;
using wire::putU16;

const uint16_t *U(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }

class EndConversionEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    if (std::string why = MissingShippedEngineData(); !why.empty()) GTEST_SKIP() << why;
    static int n = 0;
    qel2server::QELServerPaths paths;
    paths.history = TestRoot() + "/end-jkrc-" + std::to_string(++n);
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

  uint16_t Convert(const std::u16string &reading) {
    uint16_t result[201] = {}, count = 0;
    QELClsInf clauses[200] = {};
    EXPECT_EQ(OnClient([&] { return QELRPCTextConversion(_ref, 1, U(reading), result, 201, clauses, 200, &count); }),
              0);
    return count;
  }
  // A raw record through the port: the reply's selector and status; its size must be 8.
  uint32_t Raw(const std::vector<uint8_t> &record) {
    auto reply = OnClient([&] { return ClientExchange(kQELRPCMsgIdParam, record); });
    EXPECT_EQ(reply.size(), 8u);
    if (reply.size() < 8) return 0xFFFFFFFF;
    EXPECT_EQ(getU16(reply.data(), 2), getU16(record.data(), 2));
    return getU32(reply.data(), 4);
  }

  std::unique_ptr<qel2server::QELServer> _server;
  QELRPCContextRef _ref = 0;
};

TEST_F(EndConversionEngineTest, RemoveClauseAndEndConversionRecords) {
  const uint16_t n = Convert(u"きょうはいいてんきです");
  ASSERT_GE(n, 2);
  // RemoveClause (18 bytes): flags, clause, count at 12, 14, 16.
  auto q = Request(kQELRPCSelectorRemoveClause, 18, _ref);
  putU16(q.data(), 12, 0);
  putU16(q.data(), 14, n);
  putU16(q.data(), 16, 1);
  EXPECT_EQ(Raw(q), 0u);
  // The last clause is gone: removing it again fails.
  EXPECT_EQ(Raw(q), 1u);
  EXPECT_EQ(OnClient([&] { return QELRPCRemoveClause(_ref, 0, 1, 1); }), 0);

  // EndConversion (14 bytes): flags at 12. Nothing is left to remove afterwards.
  auto e = Request(kQELRPCSelectorEndConversion, 14, _ref);
  putU16(e.data(), 12, 0x3F);
  EXPECT_EQ(Raw(e), 0u);
  EXPECT_EQ(OnClient([&] { return QELRPCRemoveClause(_ref, 0, 1, 1); }), 1);
  Convert(u"てんき");
  EXPECT_EQ(OnClient([&] { return QELRPCEndConversion(_ref, 0); }), 0);
  EXPECT_EQ(OnClient([&] { return QELRPCRemoveClause(_ref, 0, 1, 1); }), 1);
  // An unknown reference.
  EXPECT_EQ(OnClient([&] { return QELRPCEndConversion(_ref + 99, 0); }), 31);
}

TEST_F(EndConversionEngineTest, FetchRecord) {
  // TextReconversionFetch (416 bytes): two texts of 101 units at 12 and 214.
  Convert(u"てんき");
  auto q = Request(kQELRPCSelectorTextReconversionFetch, 416, _ref);
  EXPECT_EQ(Raw(q), 0u);  // both empty: the conversion is ended with 0x2000
  EXPECT_EQ(OnClient([&] { return QELRPCRemoveClause(_ref, 0, 1, 1); }), 1);
  PutText(q, 12, u"天気");
  PutText(q, 214, u"今日");
  EXPECT_EQ(Raw(q), 0u);
  EXPECT_EQ(OnClient([&] { return QELRPCTextReconversionFetch(_ref, U(u"天気"), U(u"")); }), 0);
  EXPECT_EQ(OnClient([&] { return QELRPCRemoveClause(_ref, 0, 1, 1); }), 1);
}

}  // namespace endconversionengine
