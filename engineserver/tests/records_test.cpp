// The client's record helpers (header, swapping by layout, text copy) and the client's
// behaviour without a server and when the server goes away.
#include "QELServer.h"
#include "support/server_support.h"

#include "QELRPC.h"
#include "wire_bytes.h"
#include "ZvIpc.h"
#include "ZvRunLoop.h"

#include <byteswap.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using wire::getU16;
using wire::getU32;
using wire::getU64;

namespace {

// Offsets of the multi-byte fields of a layout, written from the record tables.
struct Layout {
  const char *name;
  uint16_t selector;
  bool reply;
  size_t length;
  std::vector<size_t> u16;   // single u16 fields
  std::vector<std::pair<size_t, size_t>> texts;  // (offset, units)
  std::vector<size_t> u32, u64;
  std::vector<size_t> bytes;  // single bytes that stay
};

const Layout kLayouts[] = {
    {"TextConversion", 8, false, 420, {12, 16}, {{18, 201}}, {}, {4}, {14, 15}},
    {"TextReconversion", 11, false, 418, {12}, {{16, 201}}, {}, {4}, {14}},
    {"Fetch", 12, false, 416, {}, {{12, 101}, {214, 101}}, {}, {4}, {}},
    {"GetCandListExt", 15, false, 1040, {12, 14}, {}, {}, {4}, {16, 17, 1039}},
    {"ClauseConversion", 16, false, 418, {12}, {{14, 101}, {216, 101}}, {}, {4}, {}},
    {"SetHyoki", 19, false, 218, {12, 14}, {{16, 101}}, {}, {4}, {}},
    {"GetCandInfo", 21, false, 20, {12, 14, 16, 18}, {}, {}, {4}, {}},
    {"RemoveClause", 26, false, 18, {12, 14, 16}, {}, {}, {4}, {}},
    {"RegisterWord", 30, false, 422, {12}, {{14, 65}, {144, 65}, {274, 9}, {292, 65}}, {}, {4}, {}},
    {"DisableDictionary", 3, false, 20, {}, {}, {4, 8}, {}, {12, 19}},
    {"CreateContextReply", 4, true, 16, {}, {}, {12}, {4}, {}},
    {"ConversionReply", 9, true, 812, {410}, {{8, 201}}, {4}, {}, {412, 811}},
    {"ReconversionReply", 10, true, 1214, {812}, {{8, 201}, {410, 201}}, {4}, {}, {814}},
    {"EndFormReply", 24, true, 412, {}, {{8, 101}, {210, 101}}, {4}, {}, {}},
    {"TkwDataReply", 25, true, 4304, {}, {{8, 33}, {74, 1025}, {2124, 1025}, {4174, 65}}, {4}, {}, {}},
    {"CountRirekiReply", 34, true, 8, {4, 6}, {}, {}, {}, {}},
    {"StatusReply", 28, true, 8, {}, {}, {4}, {}, {}},
};

TEST(QELRPCRecords, SwapConvertsEveryFieldOfTheLayout) {
  for (const Layout &l : kLayouts) {
    std::vector<uint8_t> r(l.length);
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 31 + 7);
    QELRPCInitParam(r.data(), l.selector);
    const std::vector<uint8_t> before = r;
    uint16_t asRead = bswap_16(l.selector);  // as the other byte order's reader sees it
    if (l.reply) {
      QELRPCSwapOutParamForSelector(asRead, r.data(), r.size());
    } else {
      QELRPCSwapInParamForSelector(asRead, r.data(), r.size());
    }
    EXPECT_EQ(getU16(r.data(), 0), bswap_16(getU16(before.data(), 0))) << l.name;
    EXPECT_EQ(getU16(r.data(), 2), asRead) << l.name;
    for (size_t o : l.u16) EXPECT_EQ(getU16(r.data(), o), bswap_16(getU16(before.data(), o))) << l.name << " " << o;
    for (size_t o : l.u32) EXPECT_EQ(getU32(r.data(), o), bswap_32(getU32(before.data(), o))) << l.name << " " << o;
    for (size_t o : l.u64) EXPECT_EQ(getU64(r.data(), o), bswap_64(getU64(before.data(), o))) << l.name << " " << o;
    for (auto [o, units] : l.texts)
      for (size_t u = 0; u < units; ++u)
        ASSERT_EQ(getU16(r.data(), o + u * 2), bswap_16(getU16(before.data(), o + u * 2))) << l.name << " " << o;
    for (size_t o : l.bytes) EXPECT_EQ(r[o], before[o]) << l.name << " byte " << o;
  }
}

TEST(QELRPCRecords, CandidateReplyRecordsAndShortRecords) {
  // Status, count 1, one record, one string: 10 + 12 + 4 bytes.
  std::vector<uint8_t> r(26, 0);
  QELRPCInitParam(r.data(), 14);
  QELRPCCandInf inf{5, 0x62, 0x1234, 1, 0x4021, 0x01020304};
  std::memcpy(r.data() + 10, &inf, 12);
  wire::putU16(r.data(), 8, 1);
  wire::putU16(r.data(), 22, 0x3042);
  QELRPCSwapOutParamForSelector(bswap_16(14), r.data(), r.size());
  QELRPCCandInf out;
  std::memcpy(&out, r.data() + 10, 12);
  EXPECT_EQ(out.len, 5);
  EXPECT_EQ(out.kind, 0x62);
  EXPECT_EQ(out.wordInfo, bswap_16(0x1234));
  EXPECT_EQ(out.source, bswap_16(1));
  EXPECT_EQ(out.flags, bswap_16(0x4021));
  EXPECT_EQ(out.value, bswap_32(0x01020304));
  EXPECT_EQ(getU16(r.data(), 8), bswap_16(1));
  EXPECT_EQ(getU16(r.data(), 22), bswap_16(0x3042));

  // GetCandInfo's information is a number when the size says 2 or 4.
  std::vector<uint8_t> info(14, 0);
  wire::putU16(info.data(), 8, 2);
  wire::putU16(info.data(), 10, 0x0102);
  QELRPCSwapOutParamForSelector(bswap_16(21), info.data(), info.size());
  EXPECT_EQ(getU16(info.data(), 10), 0x0201);

  // A record shorter than its layout has its header converted alone.
  std::vector<uint8_t> cut(13, 0xAB);
  QELRPCInitParam(cut.data(), 8);
  cut.push_back(0x77);  // guard byte past the cut length
  QELRPCSwapInParamForSelector(bswap_16(8), cut.data(), 13);
  EXPECT_EQ(getU64(cut.data(), 4), 0xABABABABABABABABull);
  EXPECT_EQ(cut[12], 0xAB);
  EXPECT_EQ(cut[13], 0x77);
}

TEST(QELRPCRecords, HeaderAndTextCopy) {
  uint8_t r[4];
  QELRPCInitParam(r, 27);
  EXPECT_FALSE(QELRPCParamIsSwapped(r));
  EXPECT_EQ(getU16(r, 2), 27);
  std::swap(r[0], r[1]);
  EXPECT_TRUE(QELRPCParamIsSwapped(r));

  const std::u16string source = u"あいうえお";
  uint16_t dest[8];
  std::fill(std::begin(dest), std::end(dest), 0xFFFF);
  QELRPCCopyUniStr(dest, reinterpret_cast<const uint16_t *>(source.c_str()), 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(dest)), u"あいう");
  EXPECT_EQ(dest[4], 0xFFFF);
  QELRPCCopyUniStr(dest, nullptr, 3);
  EXPECT_EQ(dest[0], 0);
  QELRPCCopyUniStr(dest, reinterpret_cast<const uint16_t *>(source.c_str()), 7);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(dest)), source);
}

// A stand-in server on the port: answers each request with its reply bytes, or ends the
// connection at the first request.
class StubServer {
 public:
  explicit StubServer(std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)> answer, bool hangUp = false)
      : _fd(ZvIpcListen(kQELRPCPortName)) {
    _thread = std::thread([this, answer, hangUp] {
      while (!_stop) {
        int c = ZvIpcAccept(_fd);
        if (c < 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        uint32_t id = 0;
        std::vector<uint8_t> body;
        while (!_stop && ZvIpcReceiveFrame(c, &id, &body, 200)) {
          if (hangUp) break;
          std::vector<uint8_t> reply = answer(body);
          ZvIpcSendFrame(c, id, reply.data(), reply.size(), 1000);
        }
        close(c);
      }
    });
  }
  ~StubServer() {
    _stop = true;
    _thread.join();
    ZvIpcCloseListener(_fd, kQELRPCPortName);
  }
  bool ok() const { return _fd >= 0; }

 private:
  int _fd;
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    qel2server::QELServerSendTerminate();
  }
  // The client's first request to another server process than its last one must name no
  // context (a context of the old server never reaches a new one).
  static void reach() { QELRPCDisableDictionary("/nonexistent"); }
};

TEST_F(ClientTest, NoServerAnswersNoReply) {
  EXPECT_EQ(QELRPCCreateContext(), 0u);
  EXPECT_EQ(QELRPCGoToClause(1, 1), kQELRPCStatusNoReply);
  uint16_t count = 9;
  EXPECT_EQ(QELRPCGetCandList(1, 1, 0, nullptr, 0, nullptr, 0, &count), kQELRPCStatusNoReply);
  EXPECT_EQ(count, 0);
}

TEST_F(ClientTest, CandidateListIsCutToTheCallersBuffers) {
  // Three candidates "ab", "c", "def" and their records.
  StubServer stub([](const std::vector<uint8_t> &request) {
    // Status, count 3 at 8, three records from 10, the strings from 46 to the end.
    std::vector<uint8_t> r(46 + 9 * 2, 0);
    QELRPCInitParam(r.data(), getU16(request.data(), 2));
    const std::u16string texts[] = {u"ab", u"c", u"def"};
    size_t at = 46;
    for (size_t i = 0; i < 3; ++i) {
      for (char16_t u : texts[i]) {
        wire::putU16(r.data(), at, u);
        at += 2;
      }
      at += 2;
      QELRPCCandInf inf{static_cast<uint8_t>(texts[i].size()), 0, 0, 1, static_cast<uint16_t>(i), 0};
      std::memcpy(r.data() + 10 + i * 12, &inf, 12);
    }
    wire::putU16(r.data(), 8, 3);
    return r;
  });
  ASSERT_TRUE(stub.ok());
  reach();
  uint16_t text[6];
  QELRPCCandInf infos[3];
  uint16_t count = 0;
  // Room for "ab", "c" and their NULs, not for "def".
  EXPECT_EQ(QELRPCGetCandList(1, 1, 0, text, 6, infos, 3, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(text)), u"ab");
  EXPECT_EQ(text[3], u'c');
  EXPECT_EQ(infos[1].flags, 1);
  // Room for one record only.
  uint16_t big[64];
  EXPECT_EQ(QELRPCGetCandList(1, 1, 0, big, 64, infos, 1, &count), 0);
  EXPECT_EQ(count, 1);
}

TEST_F(ClientTest, ShortOrForeignRepliesAreNoReply) {
  StubServer stub([](const std::vector<uint8_t> &request) {
    std::vector<uint8_t> r(8, 0);
    QELRPCInitParam(r.data(), static_cast<uint16_t>(getU16(request.data(), 2) + 1));  // another selector
    return r;
  });
  ASSERT_TRUE(stub.ok());
  EXPECT_EQ(QELRPCEndConversion(1, 0), kQELRPCStatusNoReply);
  uint16_t result[201];
  uint8_t clauses[400];
  uint16_t count = 5;
  EXPECT_EQ(QELRPCTextConversion(1, 1, nullptr, result, 201, reinterpret_cast<QELClsInf *>(clauses), 200, &count),
            kQELRPCStatusNoReply);
  EXPECT_EQ(count, 0);
}

TEST_F(ClientTest, LostServerPostsInvalidation) {
  // Notices that earlier tests' connections left on the main loop go first.
  while (ZvRunLoop::main().runOnce(std::chrono::milliseconds(0))) {
  }
  int posted = 0;
  ZvNotificationCenter::defaultCenter().addObserver(this, kQELRPCInvalidationNotification, nullptr,
                                                    [&](const ZvNotification &) { ++posted; });
  {
    StubServer stub([](const std::vector<uint8_t> &request) {
      std::vector<uint8_t> r(8, 0);
      QELRPCInitParam(r.data(), getU16(request.data(), 2));
      return r;
    });
    ASSERT_TRUE(stub.ok());
    reach();
    EXPECT_EQ(QELRPCSelectCand(1, 1, 1), 0);  // connected and watched
  }
  // The stub is gone: its end of the connection closed.
  ZvRunLoop::main().runUntil([&] { return posted > 0; }, std::chrono::milliseconds(5000));
  EXPECT_EQ(posted, 1);
  {
    StubServer stub([](const std::vector<uint8_t> &) { return std::vector<uint8_t>(); }, true);
    ASSERT_TRUE(stub.ok());
    EXPECT_EQ(QELRPCSelectCand(1, 1, 1), kQELRPCStatusNoReply);
  }
  // Posted through the main loop, never from inside the failed request.
  EXPECT_EQ(posted, 1);
  ZvRunLoop::main().runUntil([&] { return posted >= 2; }, std::chrono::milliseconds(5000));
  EXPECT_GE(posted, 2);
  ZvNotificationCenter::defaultCenter().removeObserver(this);
}

}  // namespace
