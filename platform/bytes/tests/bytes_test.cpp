// The bounds-checked byte view.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "ZvBytes.h"

namespace {

constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();

TEST(ZvBytesTest, FieldsInsideTheViewInBothByteOrders) {
  const uint8_t d[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x80};
  ZvBytes b(d, sizeof d);
  EXPECT_EQ(b.u8(8), 0x80);
  EXPECT_EQ(b.u16(7), 0xF080);
  EXPECT_EQ(b.s16(7), -3968);
  EXPECT_EQ(b.u24(6), 0xDEF080u);
  EXPECT_EQ(b.u32(5), 0xBCDEF080u);
  EXPECT_EQ(b.u64(1), 0x3456789ABCDEF080u);
  EXPECT_EQ(b.u16le(7), 0x80F0);
  EXPECT_EQ(b.s16le(6), -3874);  // 0xF0DE
  EXPECT_EQ(b.u32le(0), 0x78563412u);
  EXPECT_EQ(b.uN(2, 3), 0x56789Au);
  EXPECT_EQ(b.uN(0, 1), 0x12u);

  uint8_t c = 0;
  uint16_t w = 0;
  uint32_t v = 0;
  EXPECT_TRUE(b.u8(8, &c));
  EXPECT_EQ(c, 0x80);
  EXPECT_TRUE(b.u16(7, &w));
  EXPECT_EQ(w, 0xF080);
  EXPECT_TRUE(b.u24(6, &v));
  EXPECT_EQ(v, 0xDEF080u);
  EXPECT_TRUE(b.u32(5, &v));
  EXPECT_EQ(v, 0xBCDEF080u);
}

// Each field whose last byte lies one past the view, and offsets whose sums would wrap.
TEST(ZvBytesTest, FieldsPastTheEndAnswerZeroOrFalseAndWriteNothing) {
  // The bytes live on the heap, so that a read past them is caught by the address checker.
  std::unique_ptr<uint8_t[]> heap(new uint8_t[5]{0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ZvBytes b(heap.get(), 5);
  for (uint64_t offset : {uint64_t{5}, uint64_t{6}, kHuge - 1, kHuge}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(b.u8(offset), 0);
    EXPECT_EQ(b.u16le(offset), 0);
  }
  EXPECT_EQ(b.u16(4), 0);
  EXPECT_EQ(b.s16(4), 0);
  EXPECT_EQ(b.u24(3), 0u);
  EXPECT_EQ(b.u32(2), 0u);
  EXPECT_EQ(b.u32le(2), 0u);
  EXPECT_EQ(b.u64(0), 0u);
  EXPECT_EQ(b.uN(2, 4), 0u);
  EXPECT_EQ(b.uN(0, 5), 0u);  // wider than four bytes
  EXPECT_EQ(b.uN(0, 0), 0u);

  uint8_t c = 7;
  uint16_t w = 0xEEEE;
  uint32_t v = 0xEEEEEEEE;
  EXPECT_FALSE(b.u8(5, &c));
  EXPECT_FALSE(b.u16(4, &w));
  EXPECT_FALSE(b.u24(3, &v));
  EXPECT_FALSE(b.u32(2, &v));
  EXPECT_FALSE(b.u32(kHuge - 1, &v));
  EXPECT_EQ(c, 7);
  EXPECT_EQ(w, 0xEEEE);
  EXPECT_EQ(v, 0xEEEEEEEEu);

  EXPECT_TRUE(b.contains(5, 0));  // an empty span at the end
  EXPECT_FALSE(b.contains(6, 0));
  EXPECT_FALSE(b.contains(1, kHuge));
  EXPECT_FALSE(b.contains(kHuge, 2));
}

TEST(ZvBytesTest, PartsOfTheViewStayInsideIt) {
  const uint8_t d[] = {1, 2, 3, 4, 5, 6};
  ZvBytes b(d, sizeof d);

  ZvBytes sub;
  ASSERT_TRUE(b.sub(2, 3, &sub));
  EXPECT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub.u8(2), 5);
  EXPECT_EQ(sub.u8(3), 0);  // 6 lies in the parent, not in the part
  EXPECT_FALSE(b.sub(4, 3, &sub));
  EXPECT_FALSE(b.sub(1, kHuge, &sub));

  EXPECT_EQ(b.slice(4, 10).size(), 2u);  // cut at the end
  EXPECT_EQ(b.slice(4, 10).u8(1), 6);
  EXPECT_TRUE(b.slice(6, 1).empty());
  EXPECT_TRUE(b.slice(kHuge, 1).empty());
  EXPECT_EQ(b.from(1).size(), 5u);
  EXPECT_TRUE(b.from(9).empty());

  const uint8_t *p = nullptr;
  EXPECT_TRUE(b.bytes(1, 2, &p));
  EXPECT_EQ(p, d + 1);
  EXPECT_FALSE(b.bytes(5, 2, &p));

  uint8_t out[3] = {9, 9, 9};
  EXPECT_FALSE(b.copy(out, 4, 3));
  EXPECT_EQ(out[0], 9);  // nothing copied
  EXPECT_TRUE(b.copy(out, 3, 3));
  EXPECT_EQ(out[2], 6);

  // Records of a count read from the bytes: only those present.
  EXPECT_EQ(b.fit(0, 4, 100), 1u);
  EXPECT_EQ(b.fit(2, 2, 100), 2u);
  EXPECT_EQ(b.fit(2, 2, 1), 1u);
  EXPECT_EQ(b.fit(7, 1, 1), 0u);
  EXPECT_EQ(b.fit(0, 0, 5), 5u);
}

TEST(ZvBytesTest, EmptyAndNullViewsHoldNothing) {
  const uint8_t d[] = {1};
  for (ZvBytes b : {ZvBytes(), ZvBytes(nullptr, 10), ZvBytes(d, 0)}) {
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.u8(0), 0);
    EXPECT_TRUE(b.contains(0, 0));
    EXPECT_FALSE(b.contains(0, 1));
  }
}

TEST(ZvBytesTest, BareLoads) {
  const uint8_t d[] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  EXPECT_EQ(ZvLoadBE16(d), 0xFEDC);
  EXPECT_EQ(ZvLoadBE24(d), 0xFEDCBAu);
  EXPECT_EQ(ZvLoadBE32(d), 0xFEDCBA98u);
  EXPECT_EQ(ZvLoadBE64(d), 0xFEDCBA9876543210u);
  EXPECT_EQ(ZvLoadLE16(d), 0xDCFE);
  EXPECT_EQ(ZvLoadLE32(d), 0x98BADCFEu);
}

// Stores write the field's bytes and nothing beside them.
TEST(ZvBytesTest, BareStores) {
  uint8_t d[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  ZvStoreBE16(d + 1, 0x1234);
  EXPECT_EQ((std::vector<uint8_t>(d, d + 6)), (std::vector<uint8_t>{0xAA, 0x12, 0x34, 0xAA, 0xAA, 0xAA}));
  ZvStoreBE24(d + 1, 0xFEDCBA);
  EXPECT_EQ((std::vector<uint8_t>(d, d + 6)), (std::vector<uint8_t>{0xAA, 0xFE, 0xDC, 0xBA, 0xAA, 0xAA}));
  ZvStoreBE32(d + 1, 0x01020304);
  EXPECT_EQ((std::vector<uint8_t>(d, d + 6)), (std::vector<uint8_t>{0xAA, 0x01, 0x02, 0x03, 0x04, 0xAA}));
  ZvStoreBE16(d, 0x12345);  // the low 16 bits
  EXPECT_EQ(d[0], 0x23);
  EXPECT_EQ(d[1], 0x45);
}

}  // namespace
