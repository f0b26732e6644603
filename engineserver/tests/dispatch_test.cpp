// The dispatcher and the handlers over a scripted engine: record lengths and statuses,
// context references, byte order, candidate records and their flags.
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/server_support.h"

#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "wire_bytes.h"

#include <byteswap.h>
#include <gtest/gtest.h>

using wire::getU16;
using wire::getU32;
using wire::getU64;
using wire::putU16;

namespace {

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    fake::reset();
    _server = std::make_unique<qel2server::QELServer>(fake::engine(), qel2server::QELServerPaths{});
  }
  void TearDown() override { _server.reset(); }

  std::optional<std::vector<uint8_t>> send(const std::vector<uint8_t> &record, uint32_t msgId = kQELRPCMsgIdParam) {
    return _server->rpcServer()->handleMessage(msgId, record.data(), record.size());
  }
  // The status of a reply that must be there.
  uint32_t status(const std::vector<uint8_t> &record) {
    auto reply = send(record);
    EXPECT_TRUE(reply.has_value());
    return reply && reply->size() >= 8 ? getU32(reply->data(), 4) : 0xFFFFFFFF;
  }
  uint64_t create() {
    auto reply = send(Request(kQELRPCSelectorCreateContext, 4));
    EXPECT_TRUE(reply && reply->size() == 16);
    return reply ? getU64(reply->data(), 4) : 0;
  }
  std::vector<uint8_t> candList(uint64_t ref, uint16_t clause = 1) {
    auto q = Request(kQELRPCSelectorGetCandList, 1040, ref);
    putU16(q.data(), 12, clause);
    return candidates(send(q));
  }
  std::vector<uint8_t> clauseConversion(uint64_t ref, uint16_t mode) {
    auto q = Request(kQELRPCSelectorClauseConversion, 418, ref);
    putU16(q.data(), 12, mode);
    PutText(q, 14, u"よみ");
    PutText(q, 216, u"読み");
    return candidates(send(q));
  }
  // A candidate list holds its candidates only: status at 4, count n at 8, n records of 12
  // bytes from 10, then exactly n NUL-terminated strings to the end.
  static std::vector<uint8_t> candidates(const std::optional<std::vector<uint8_t>> &reply) {
    EXPECT_TRUE(reply && reply->size() >= 10);
    if (!reply || reply->size() < 10) return std::vector<uint8_t>(10);
    size_t n = getU16(reply->data(), 8), nuls = 0;
    EXPECT_GE(reply->size(), 10 + n * 12);
    for (size_t at = 10 + n * 12; at + 2 <= reply->size(); at += 2) nuls += getU16(reply->data(), at) == 0;
    EXPECT_EQ(nuls, n);
    EXPECT_TRUE(n == 0 ? reply->size() == 10 : getU16(reply->data(), reply->size() - 2) == 0);
    return *reply;
  }
  static QELRPCCandInf inf(const std::vector<uint8_t> &reply, size_t i) {
    QELRPCCandInf r;
    std::memcpy(&r, reply.data() + 10 + i * 12, 12);
    return r;
  }

  std::unique_ptr<qel2server::QELServer> _server;
};

TEST_F(DispatchTest, CreateContextAnswersReferenceAndRefusesExtraBytes) {
  auto reply = send(Request(kQELRPCSelectorCreateContext, 4));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->size(), 16u);
  EXPECT_EQ(getU16(reply->data(), 2), 4);
  EXPECT_NE(getU64(reply->data(), 4), 0u);
  EXPECT_EQ(getU32(reply->data(), 12), 0u);
  EXPECT_EQ(fake::state().contexts, 1);

  reply = send(Request(kQELRPCSelectorCreateContext, 5));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), 16u);
  EXPECT_EQ(getU64(reply->data(), 4), 0u);
  EXPECT_EQ(getU32(reply->data(), 12), 42u);
  EXPECT_EQ(fake::state().contexts, 1);
}

TEST_F(DispatchTest, DestroyedReferenceIsNeverServedAgain) {
  uint64_t a = create();
  EXPECT_EQ(status(Request(kQELRPCSelectorDestroyContext, 16, a)), 0u);
  EXPECT_EQ(status(Request(kQELRPCSelectorDestroyContext, 16, a)), 42u);
  uint64_t b = create();
  EXPECT_NE(a, b);
  auto q = Request(kQELRPCSelectorTextConversion, 420, a);
  putU16(q.data(), 12, 1);
  PutText(q, 18, u"かな");
  EXPECT_EQ(status(q), 31u);
  wire::putU64(q.data(), 4, b);
  EXPECT_EQ(status(q), 0u);
  // A reference that was never handed out.
  EXPECT_EQ(status(Request(kQELRPCSelectorGoToClause, 14, b + 1000)), 31u);
  EXPECT_EQ(status(Request(kQELRPCSelectorDestroyContext, 16, 0)), 42u);
}

TEST_F(DispatchTest, UnservedMessagesGetNoReply) {
  for (uint16_t selector : {0, 1, 6, 7, 13, 17, 18, 23, 29, 36, 0xFFFF}) {
    auto q = Request(selector, 16, create());
    EXPECT_FALSE(send(q).has_value()) << selector;
  }
  EXPECT_FALSE(send(Request(kQELRPCSelectorCreateContext, 4), 12347).has_value());
  // Shorter than the header.
  EXPECT_FALSE(send(std::vector<uint8_t>{0xFF, 0xFE, 4}).has_value());
  EXPECT_FALSE(send(std::vector<uint8_t>{}).has_value());
  // Property lists that are not a served request.
  const std::string notDict = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
  std::vector<uint8_t> bytes(notDict.begin(), notDict.end());
  EXPECT_FALSE(send(bytes, kQELRPCMsgIdPlist).has_value());
  EXPECT_FALSE(send(std::vector<uint8_t>{1, 2, 3}, kQELRPCMsgIdPlist).has_value());
}

struct LengthCase {
  uint16_t selector;
  size_t request;
  size_t reply;
};

TEST_F(DispatchTest, WrongLengthsAnswerFortyTwoInTheFullReply) {
  const LengthCase cases[] = {
      {5, 16, 8},      {8, 420, 812},   {9, 420, 812},     {10, 418, 1214},  {11, 418, 1214}, {12, 416, 8},
      {14, 1040, 10},  {15, 1040, 10},  {16, 418, 10}, {19, 218, 8},  {20, 20, 14},    {21, 20, 14},
      {22, 16, 8},     {24, 16, 412},   {25, 16, 4304},    {26, 18, 8},      {27, 14, 8},     {28, 14, 8},
  };
  uint64_t ref = create();
  for (const LengthCase &c : cases) {
    for (size_t length : {c.request - 1, c.request + 1}) {
      auto reply = send(Request(c.selector, length, ref));
      ASSERT_TRUE(reply) << c.selector;
      EXPECT_EQ(reply->size(), c.reply) << c.selector;
      EXPECT_EQ(getU16(reply->data(), 2), c.selector);
      EXPECT_EQ(getU32(reply->data(), 4), 42u) << c.selector << " length " << length;
    }
    // The exact length with an unknown context: 31 (42 for DestroyContext), same layout.
    auto reply = send(Request(c.selector, c.request, ref + 77));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), c.reply) << c.selector;
    EXPECT_EQ(getU32(reply->data(), 4), c.selector == 5 ? 42u : 31u) << c.selector;
  }
}

TEST_F(DispatchTest, TextFieldWithoutNulAnswersFortyTwo) {
  uint64_t ref = create();
  auto q = Request(kQELRPCSelectorTextConversion, 420, ref);
  putU16(q.data(), 12, 1);
  PutText(q, 18, std::u16string(201, u'あ'));
  EXPECT_EQ(status(q), 42u);
  auto h = Request(kQELRPCSelectorSetHyoki, 218, ref);
  PutText(h, 16, std::u16string(101, u'亜'));
  EXPECT_EQ(status(h), 42u);
  auto p = Request(kQELRPCSelectorGetCandListExt, 1040, ref);
  std::memset(p.data() + 16, 'x', 1024);
  EXPECT_EQ(status(p), 42u);
}

TEST_F(DispatchTest, TextConversionAnswersNotationAndClauses) {
  uint64_t ref = create();
  auto q = Request(kQELRPCSelectorTextConversion, 420, ref);
  putU16(q.data(), 12, 5);
  q[14] = 2;  // first-clause hint
  PutText(q, 18, u"きょう");
  auto reply = send(q);
  ASSERT_TRUE(reply && reply->size() == 812);
  EXPECT_EQ(getU32(reply->data(), 4), 0u);
  EXPECT_EQ(TextAt(*reply, 8), u"きょう");
  EXPECT_EQ(getU16(reply->data(), 410), 1);
  EXPECT_EQ((*reply)[412], 3);
  EXPECT_EQ((*reply)[413], 3);
  EXPECT_EQ(fake::state().lastMode, 5);
}

TEST_F(DispatchTest, InfoRepliesCarryTheSize) {
  uint64_t ref = create();
  fake::state().cands = {{u"候補"}};
  for (auto [size, length] : {std::pair<uint16_t, size_t>{2, 14}, {4, 14}, {5, 15}, {100, 110}}) {
    auto q = Request(kQELRPCSelectorGetCandInfo, 20, ref);
    putU16(q.data(), 12, 1);
    putU16(q.data(), 14, 1);
    putU16(q.data(), 16, 16);
    putU16(q.data(), 18, size);
    auto reply = send(q);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), length);
    EXPECT_EQ(getU16(reply->data(), 8), size);
  }
  // Selector 20 leaves offset 8 at zero; an unknown context leaves it zero too.
  auto q = Request(kQELRPCSelectorGetClauseInfo, 20, ref);
  putU16(q.data(), 18, 2);
  auto reply = send(q);
  ASSERT_TRUE(reply && reply->size() == 14);
  EXPECT_EQ(getU16(reply->data(), 8), 0);
  EXPECT_EQ(getU16(reply->data(), 10), 0xCDCD);
  q = Request(kQELRPCSelectorGetCandInfo, 20, ref + 5);
  putU16(q.data(), 18, 2);
  reply = send(q);
  ASSERT_TRUE(reply && reply->size() == 14);
  EXPECT_EQ(getU32(reply->data(), 4), 31u);
  EXPECT_EQ(getU16(reply->data(), 8), 0);
}

TEST_F(DispatchTest, GoToClauseAnswersOneWhenTheEngineCannotMove) {
  uint64_t ref = create();
  fake::state().goToAnswer = 0;
  EXPECT_EQ(status(Request(kQELRPCSelectorGoToClause, 14, ref)), 1u);
  fake::state().goToAnswer = 3;
  EXPECT_EQ(status(Request(kQELRPCSelectorGoToClause, 14, ref)), 0u);
}

TEST_F(DispatchTest, TkwDataWithoutUsageOrCommentAnswersTheCommentStatus) {
  uint64_t ref = create();
  fake::state().cands = {{u"語"}};
  auto reply = send(Request(kQELRPCSelectorGetTkwData, 16, ref));
  ASSERT_TRUE(reply && reply->size() == 4304);
  EXPECT_EQ(getU32(reply->data(), 4), 42u);  // candidate 0: the comment's failure
  auto q = Request(kQELRPCSelectorGetTkwData, 16, ref);
  putU16(q.data(), 12, 1);
  putU16(q.data(), 14, 1);
  reply = send(q);
  EXPECT_EQ(getU32(reply->data(), 4), 45u);
  for (size_t offset : {8, 74, 2124, 4174}) EXPECT_EQ(TextAt(*reply, offset), u"");
  fake::state().cands[0].comment = u"注";
  reply = send(q);
  EXPECT_EQ(getU32(reply->data(), 4), 0u);
  EXPECT_EQ(TextAt(*reply, 4174), u"注");
}

TEST_F(DispatchTest, SwappedRecordIsAnsweredSwapped) {
  uint64_t ref = create();
  // A TextConversion written by a client of the other byte order, by hand.
  std::vector<uint8_t> q(420, 0);
  wire::putU16(q.data(), 0, 0xFFFE);
  wire::putU16(q.data(), 2, bswap_16(8));
  wire::putU64(q.data(), 4, bswap_64(ref));
  wire::putU16(q.data(), 12, bswap_16(1));
  const std::u16string reading = u"かな";
  for (size_t i = 0; i < reading.size(); ++i) wire::putU16(q.data(), 18 + i * 2, bswap_16(reading[i]));
  LogCapture log;
  auto reply = send(q);
  ASSERT_TRUE(reply && reply->size() == 812);
  EXPECT_TRUE(log.contains("swap parameter"));
  EXPECT_EQ(getU16(reply->data(), 0), 0xFFFE);
  EXPECT_EQ(getU16(reply->data(), 2), bswap_16(8));
  EXPECT_EQ(getU32(reply->data(), 4), 0u);
  EXPECT_EQ(getU16(reply->data(), 8), bswap_16(u'か'));
  EXPECT_EQ(getU16(reply->data(), 10), bswap_16(u'な'));
  EXPECT_EQ(getU16(reply->data(), 410), bswap_16(1));
  EXPECT_EQ((*reply)[412], 2);
  // The same record with a reference it does not know answers 31, swapped.
  wire::putU64(q.data(), 4, bswap_64(ref + 9));
  reply = send(q);
  ASSERT_TRUE(reply);
  EXPECT_EQ(getU32(reply->data(), 4), bswap_32(31));
  // CreateContext from the other byte order: the reference arrives in that order.
  std::vector<uint8_t> c = {0xFF, 0xFE, 0, 0};
  wire::putU16(c.data(), 0, 0xFFFE);
  wire::putU16(c.data(), 2, bswap_16(4));
  reply = send(c);
  ASSERT_TRUE(reply && reply->size() == 16);
  uint64_t swappedRef = bswap_64(getU64(reply->data(), 4));
  EXPECT_NE(_server->contextForRef(swappedRef), nullptr);
}

TEST_F(DispatchTest, CandidateFlagsFollowTheEngineAnswers) {
  uint64_t ref = create();
  const char16_t glyph[] = {0xDB80, 0xDC41, 0xDB70, 0xDC00, 0};
  const char16_t glyphAtEnd[] = {u'字', 0xDB80, 0xDC41, 0};
  fake::Cand full{u"\u3000"};
  full.width = 0x4000;
  fake::Cand space{u" "};
  fake::Cand half{u"a"};
  half.width = 0x0020;
  fake::Cand wide{u"ａ"};
  wide.width = 0x2000;
  fake::Cand digits{u"１"};
  digits.width = 0x1000;
  fake::Cand usage{u"使用"};
  usage.tkw = true;
  usage.comment = u"注";
  fake::Cand comment{u"注記"};
  comment.comment = u"注";
  fake::Cand outside{u"亜鈴"};
  outside.constraint = {1, 0};
  fake::Cand inside{u"亜鈴"};
  inside.constraint = {1, 1, 0};  // the zero lies past the candidate
  fake::Cand word{u"言葉", 7, 0x1234, 0xDEADBEEF};
  fake::state().cands = {full, space, half, wide, digits, usage, comment, outside, inside,
                         {glyph}, {glyphAtEnd}, word};
  auto reply = candList(ref);
  EXPECT_EQ(getU32(reply.data(), 4), 0u);
  ASSERT_EQ(getU16(reply.data(), 8), 12);
  const uint16_t expected[] = {0x0003, 0x0002, 0x4021, 0x0023, 0, 0x4000, 0x4000, 0x0400, 0, 0x0200, 0, 0};
  for (size_t i = 0; i < 12; ++i) {
    QELRPCCandInf r = inf(reply, i);
    EXPECT_EQ(r.flags, expected[i]) << i;
    EXPECT_EQ(r.source, 1) << i;
    EXPECT_EQ(r.len, fake::state().cands[i].text.size()) << i;
  }
  QELRPCCandInf w = inf(reply, 11);
  EXPECT_EQ(w.kind, 7);
  EXPECT_EQ(w.wordInfo, 0x1234);
  EXPECT_EQ(w.value, 0xDEADBEEFu);
  // The comment is asked only while 0x4000 is clear: not for the usage candidate nor for
  // the half-width letter (its width bits hold 0x4000).
  EXPECT_EQ(fake::state().infoCalls[15], 10);
  // The strings one after the other.
  EXPECT_EQ(TextAt(reply, 10 + 12 * 12), u"\u3000");
  EXPECT_EQ(TextAt(reply, 10 + 12 * 12 + 4), u" ");
}

TEST_F(DispatchTest, FullListAnswersSuccessAndOtherFailuresPassThrough) {
  uint64_t ref = create();
  fake::state().cands = {{u"一"}, {u"二"}};
  fake::state().listStatus = 106;
  auto reply = candList(ref);
  EXPECT_EQ(getU32(reply.data(), 4), 0u);
  EXPECT_EQ(getU16(reply.data(), 8), 2);
  fake::state().listStatus = 46;
  LogCapture log;
  reply = candList(ref, 3);
  EXPECT_EQ(getU32(reply.data(), 4), 46u);
  EXPECT_EQ(getU16(reply.data(), 8), 0);
  EXPECT_TRUE(log.contains("QELRPCGetCandList = 46, clause index = 3"));
}

TEST_F(DispatchTest, ClauseConversionFlagsAndPredictionProperty) {
  uint64_t ref = create();
  fake::Cand learnt{u"自動", 0x62};
  learnt.wordType = 0x0003;
  fake::Cand user{u"登録", 0x62};
  user.wordType = 0x0001;
  fake::state().cands = {{u"読み"}, learnt, user};
  fake::state().properties.clear();

  auto reply = clauseConversion(ref, 4);
  EXPECT_EQ(inf(reply, 0).flags, 0);
  EXPECT_EQ(inf(reply, 1).flags, 0x4001);
  EXPECT_EQ(inf(reply, 2).flags, 0x4001);
  EXPECT_TRUE(fake::state().properties.empty());

  reply = clauseConversion(ref, 5);
  EXPECT_EQ(getU32(reply.data(), 4), 0u);
  EXPECT_EQ(inf(reply, 0).flags, 0);
  EXPECT_EQ(inf(reply, 1).flags, 0x8000);
  EXPECT_EQ(inf(reply, 2).flags, 0);
  using P = std::vector<std::pair<uint16_t, uint16_t>>;
  EXPECT_EQ(fake::state().properties, (P{{15, 0}, {15, 1}}));

  // Bit 15 keeps the sources; a failing conversion still restores the property.
  fake::state().properties.clear();
  clauseConversion(ref, 0x8006);
  EXPECT_TRUE(fake::state().properties.empty());
  fake::state().clauseStatus = 45;
  reply = clauseConversion(ref, 6);
  EXPECT_EQ(getU32(reply.data(), 4), 45u);
  EXPECT_EQ(getU16(reply.data(), 8), 0);
  EXPECT_EQ(fake::state().properties, (P{{15, 0}, {15, 1}}));
}

TEST_F(DispatchTest, RequestsTheEngineDoesNotOfferAnswerFortySeven) {
  qel2server::QELEngineCalls partial = fake::engine();
  partial.getCandListSort = nullptr;
  partial.setHyoki = nullptr;
  _server.reset();
  qel2server::QELServer server(partial, qel2server::QELServerPaths{});
  auto reply = server.rpcServer()->handleMessage(kQELRPCMsgIdParam, Request(4, 4).data(), 4);
  ASSERT_TRUE(reply);
  uint64_t ref = getU64(reply->data(), 4);
  for (uint16_t selector : {kQELRPCSelectorGetCandList, kQELRPCSelectorSetHyoki}) {
    auto q = Request(selector, qelproto::RequestLength(selector), ref);
    reply = server.rpcServer()->handleMessage(kQELRPCMsgIdParam, q.data(), q.size());
    ASSERT_TRUE(reply);
    EXPECT_EQ(getU32(reply->data(), 4), 47u) << selector;
  }
}

}  // namespace
