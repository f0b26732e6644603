// Bounds-checked reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "qelreader.h"

namespace t_base_qelreader_test {

// Reads big-endian fields, sub-spans, variable-length numbers and text numbers from small arrays
// through QByteReader. Every read names its own offset, returns whether it fitted and delivers the
// value through a pointer. The tests read in any order, and where one number follows another, the
// next offset comes back through an optional output. Most checks sit right at the end of the span,
// where one more byte would be outside.
TEST(QByteReaderTest, FieldsInsideAndPastTheEnd) {
  const uint8_t d[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  QByteReader r(d, sizeof d);
  uint8_t b = 0;
  uint16_t w = 0;
  uint32_t v = 0;
  EXPECT_TRUE(r.U8(4, &b));
  EXPECT_EQ(b, 0x9A);
  EXPECT_TRUE(r.U16(3, &w));
  EXPECT_EQ(w, 0x789A);
  EXPECT_TRUE(r.U24(2, &v));
  EXPECT_EQ(v, 0x56789Au);
  EXPECT_TRUE(r.U32(1, &v));
  EXPECT_EQ(v, 0x3456789Au);

  // Fresh marker values, so that a failed read that still writes would be noticed.
  w = 0xEEEE;
  v = 0xEEEEEEEE;
  EXPECT_FALSE(r.U8(5, &b));
  EXPECT_FALSE(r.U16(4, &w));
  EXPECT_FALSE(r.U24(3, &v));
  EXPECT_FALSE(r.U32(2, &v));
  // Adding the four bytes to this offset would wrap to 2, which looks as if it were inside the
  // span.
  EXPECT_FALSE(r.U32(std::numeric_limits<size_t>::max() - 1, &v));  // no wrap-around
  EXPECT_EQ(w, 0xEEEE);  // nothing written on failure
  EXPECT_EQ(v, 0xEEEEEEEEu);

  const uint8_t *p = nullptr;
  EXPECT_TRUE(r.Bytes(5, 0, &p));  // an empty span at the end
  EXPECT_FALSE(r.Bytes(2, 4, &p));
  EXPECT_FALSE(r.Bytes(1, std::numeric_limits<size_t>::max(), &p));

  QByteReader empty;
  EXPECT_FALSE(empty.U8(0, &b));
  EXPECT_TRUE(empty.Has(0, 0));
}

TEST(QByteReaderTest, SubSpanIsBoundedByItsOwnLength) {
  const uint8_t d[] = {1, 2, 3, 4, 5, 6};
  QByteReader r(d, sizeof d);
  QByteReader sub;
  ASSERT_TRUE(r.Sub(2, 3, &sub));
  uint8_t b = 0;
  // Offsets in the sub-span count from its own start, so 0 here is offset 2 of the parent.
  EXPECT_TRUE(sub.U8(0, &b));
  EXPECT_EQ(b, 3);
  EXPECT_TRUE(sub.U8(2, &b));
  EXPECT_EQ(b, 5);
  EXPECT_FALSE(sub.U8(3, &b));  // 6 lies in the parent, not in the sub-span
  // 4 + 3 is 7, one past the six bytes.
  EXPECT_FALSE(r.Sub(4, 3, &sub));
}

TEST(QByteReaderTest, VariableLengthNumbersStopAtTheEnd) {
  const uint8_t d[] = {0x81, 0x00, 0x83, 0xFF, 0x7F, 0x81, 0x80};
  QByteReader r(d, sizeof d);
  uint16_t w = 0;
  size_t next = 0;
  // Each byte carries seven bits, highest first, and a set top bit means that another byte
  // follows: 0x81 0x00 is 1 << 7, or 0x80.
  EXPECT_TRUE(r.GetV16(0, &w, &next));
  EXPECT_EQ(w, 0x80);
  EXPECT_EQ(next, 2u);
  // Three bytes give the largest 16-bit value: 3 << 14, 0x7F << 7 and 0x7F add up to 0xFFFF.
  EXPECT_TRUE(r.GetV16(2, &w, &next));
  EXPECT_EQ(w, 0xFFFF);
  EXPECT_EQ(next, 5u);
  EXPECT_FALSE(r.GetV16(5, &w));  // runs off the end
  EXPECT_FALSE(r.GetV16(7, &w));
  // The second argument limits the bytes read. After one byte the value is 1, even though the top
  // bit of 0x81 asks for more.
  EXPECT_TRUE(r.GetV16N(5, 1, &w, &next));  // cut off by the limit, inside the span
  EXPECT_EQ(w, 1);
  EXPECT_EQ(next, 6u);
  EXPECT_FALSE(r.GetV16N(5, 3, &w));  // the third byte would lie outside

  const uint8_t tooLong[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  QByteReader l(tooLong, sizeof tooLong);
  uint32_t v = 0;
  EXPECT_FALSE(l.GetV16(0, &w));  // longer than any 16-bit number
  // A 32-bit number has at most five bytes, and the first five here all ask for another. Starting
  // at 1, the fifth byte is 0x01 and ends the number.
  EXPECT_FALSE(l.GetV32(0, &v));
  EXPECT_TRUE(l.GetV32(1, &v, &next));
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(next, 6u);
}

TEST(QByteReaderTest, TextNumbersNeverReadPastTheSpan) {
  const char text[] = "0x1Fz123456789012";
  // 17 leaves out the terminating zero of the literal, so only the span's length can stop a read.
  QByteReader r(reinterpret_cast<const uint8_t *>(text), 17);
  uint32_t v = 0;
  size_t next = 0;
  // Base 0 takes the base from the prefix, here hexadecimal, and the next offset counts the prefix
  // too.
  EXPECT_TRUE(r.ReadUL(0, 0, &v, &next));
  EXPECT_EQ(v, 0x1Fu);
  EXPECT_EQ(next, 4u);
  EXPECT_FALSE(r.ReadUL(4, 10, &v));  // 'z' is no digit
  EXPECT_TRUE(r.ReadUL(5, 10, &v, &next));
  EXPECT_EQ(v, 1234567890u);  // ten digits at most
  EXPECT_EQ(next, 15u);
  // More digits follow in memory behind these three, so a result of 123 shows that the span ended
  // the number.
  QByteReader cut(reinterpret_cast<const uint8_t *>(text) + 5, 3);
  EXPECT_TRUE(cut.ReadUL(0, 10, &v, &next));
  EXPECT_EQ(v, 123u);
  EXPECT_EQ(next, 3u);
  EXPECT_FALSE(cut.ReadUL(3, 10, &v));
  // The digit 1 would be valid in base 7, so it is the base itself that is refused.
  EXPECT_FALSE(cut.ReadUL(0, 7, &v));
}

}  // namespace
