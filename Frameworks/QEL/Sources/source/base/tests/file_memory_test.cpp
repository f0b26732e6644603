// QMStream, QMBlock and Pool.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "file_testdir.h"
#include "qelmstream.h"

namespace t_base_file_memory_test {

// Tests the in-memory stream and the fixed-cell allocator through their public calls. The stream
// tests write and read back generated byte patterns, so that growth over block borders, the size
// limit and the position rules show up as wrong bytes, codes or sizes. The allocator test drains a
// pool, returns one cell and checks which requests are then met. Within a test the steps build on
// each other, since they share one stream or pool.
TEST(QMStreamTest, SizeLimitAtConstruction) {
  struct Case {
    uint32_t size;
    uint32_t status;
  } cases[] = {{0, 0}, {2048, 0}, {QMStream::QMStreamMax, 0}, {QMStream::QMStreamMax + 1, 31},
               {9000000, 31}};
  for (const Case &c : cases) {
    QMStream m(c.size);
    EXPECT_EQ(m.GetStatus(), c.status) << c.size;
    if (c.status == 0) {
      EXPECT_EQ(m.Open(), QS_Success);
      EXPECT_EQ(m.GetSize(), c.size);
      // A second Open on a stream that is already open is refused.
      EXPECT_EQ(m.Open(), QS_CannotOpen);
    } else {
      EXPECT_EQ(m.Open(), QS_NotReady);  // a failed stream does nothing
      char b;
      EXPECT_EQ(m.Write(&b, 1), QS_NotReady);
    }
  }
  QMStream d;
  EXPECT_EQ(d.GetStatus(), 0u);
  EXPECT_EQ(d.GetSize(), 2048u);
  // A block caps its size: 40,000 bytes asked for become 32,768.
  EXPECT_EQ(QMBlock(40000, nullptr).GetSize(), 32768u);
}

TEST(QMStreamTest, GrowsAcrossBlocksUpToTheLimit) {
  QMStream m;
  ASSERT_EQ(m.Open(), QS_Success);
  auto data = Pattern(QMStream::QMStreamMax);
  // Odd-sized writes cross block boundaries at every possible offset pattern.
  size_t done = 0;
  // 100,003 is 3 * 32,768 + 1,699, so each write starts 1,699 bytes further into a block than the
  // one before.
  const size_t chunk = 100003;
  while (done < data.size()) {
    size_t n = std::min(chunk, data.size() - done);
    ASSERT_EQ(m.Write(data.data() + done, static_cast<uint32_t>(n)), QS_Success) << done;
    done += n;
  }
  EXPECT_EQ(m.GetSize(), QMStream::QMStreamMax);
  EXPECT_EQ(m.GetAllocated(), QMStream::QMStreamMax);
  uint8_t extra = 1;
  EXPECT_EQ(m.Write(&extra, 1), QS_WriteError);
  // From 10 bytes before the limit, 11 bytes must be refused whole. The 10-byte write after it
  // fits only if the refused one left the position alone.
  ASSERT_EQ(m.Seek(-10, 2), QS_Success);
  EXPECT_EQ(m.Write(data.data(), 11), QS_WriteError);  // would pass the limit
  EXPECT_EQ(m.GetSize(), QMStream::QMStreamMax);
  EXPECT_EQ(m.Write(data.data(), 10), QS_Success);     // up to the limit is fine

  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(m.Seek(0, 0), QS_Success);
  uint32_t count = 0;
  // Asks for 5 bytes more than the stream holds; with a count passed, the short read is still a
  // success.
  ASSERT_EQ(m.Read(back.data(), static_cast<uint32_t>(back.size()) + 5, &count), QS_Success);
  EXPECT_EQ(count, QMStream::QMStreamMax);
  // The stream's last 10 bytes were overwritten with the first 10 of the pattern, so the expected
  // data gets the same change.
  std::memcpy(data.data() + data.size() - 10, data.data(), 10);
  EXPECT_TRUE(back == data);
}

TEST(QMStreamTest, SmallStreamsGrowFromPartialBlocks) {
  // The start sizes lie below, on and above one 32,768-byte block, and include an empty stream.
  for (uint32_t initial : {0u, 100u, 2048u, 32768u, 40000u}) {
    SCOPED_TRACE(initial);
    QMStream m(initial);
    ASSERT_EQ(m.Open(), QS_Success);
    EXPECT_EQ(m.GetAllocated(), initial);
    auto data = Pattern(initial + 70000, initial);
    // The short first write makes the long one start inside a block, or past the end of an empty
    // stream's initial space.
    ASSERT_EQ(m.Write(data.data(), 10), QS_Success);
    ASSERT_EQ(m.Write(data.data() + 10, static_cast<uint32_t>(data.size() - 10)), QS_Success);
    EXPECT_EQ(m.GetSize(), data.size());
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(m.Seek(0, 0), QS_Success);
    ASSERT_EQ(m.Read(back.data(), static_cast<uint32_t>(back.size())), QS_Success);
    EXPECT_TRUE(back == data);
  }
}

TEST(QMStreamTest, SeekBounds) {
  QMStream m(1000);
  ASSERT_EQ(m.Open(), QS_Success);
  struct Case {
    int32_t offset;
    short whence;
    QELStatus expect;
    // The cases run in order on one stream, so this is also the start of the next case: from 500,
    // an offset of 501 gives 1,001, past the end, and the position stays 500.
    uint32_t posAfter;
  } cases[] = {
      {0, 0, QS_Success, 0},       {1000, 0, QS_Success, 1000}, {1001, 0, QS_SeekError, 1000},
      {-1, 0, QS_SeekError, 1000}, {-500, 1, QS_Success, 500},  {501, 1, QS_SeekError, 500},
      {-501, 1, QS_SeekError, 500}, {0, 2, QS_Success, 1000},   {-1000, 2, QS_Success, 0},
      {1, 2, QS_SeekError, 0},     {-1001, 2, QS_SeekError, 0}, {0, 3, QS_SeekError, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(m.Seek(c.offset, c.whence), c.expect) << c.offset << "/" << c.whence;
    EXPECT_EQ(m.GetPos(), c.posAfter);
  }
}

TEST(QMStreamTest, BytesConstructorAndLifecycle) {
  auto data = Pattern(50000);
  // A stream built from bytes can be read at once, without Open.
  QMStream m(data.data(), static_cast<uint32_t>(data.size()));
  ASSERT_EQ(m.GetStatus(), 0u);
  EXPECT_EQ(m.GetPos(), 0u);
  std::vector<uint8_t> back(data.size());
  uint32_t count = 0;
  ASSERT_EQ(m.Read(back.data(), static_cast<uint32_t>(back.size()), &count), QS_Success);
  EXPECT_TRUE(back == data);
  EXPECT_EQ(m.Read(back.data(), 10, &count), QS_Success);  // at the end: nothing, no error
  EXPECT_EQ(count, 0u);

  EXPECT_EQ(m.SetSize(100), QS_Success);
  EXPECT_EQ(m.GetSize(), 100u);
  EXPECT_EQ(m.SetSize(QMStream::QMStreamMax + 1), QS_BadArgument);
  // Close drops the contents, so the size falls to 0.
  EXPECT_EQ(m.Close(), QS_Success);
  EXPECT_EQ(m.GetSize(), 0u);
  EXPECT_EQ(m.Read(back.data(), 1, &count), QS_ReadError);  // closed
  EXPECT_EQ(m.Write(back.data(), 1), QS_WriteError);

  // The length exceeds the 50,000 bytes really held, so it has to be refused before copying.
  QMStream big(data.data(), QMStream::QMStreamMax + 1);
  EXPECT_EQ(big.GetStatus(), 31u);
  QMStream none(nullptr, 0);
  EXPECT_EQ(none.GetStatus(), 0u);
  EXPECT_EQ(none.GetSize(), 0u);
}

TEST(PoolTest, CellsComeFromTheFreeListFrontFirst) {
  Pool pool(20, 3);
  std::set<void *> cells;
  for (int i = 0; i < 3; ++i) {
    void *p = pool.alloc(20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    // Fills the whole cell, so that overlapping cells or a damaged free list would upset the later
    // calls.
    std::memset(p, 0xAB, 20);
    cells.insert(p);
  }
  EXPECT_EQ(cells.size(), 3u);
  EXPECT_EQ(pool.alloc(1), nullptr);  // exhausted
  void *first = *cells.begin();
  pool.free(first);
  // One cell is free here, so these two refusals come from the size and not from exhaustion.
  EXPECT_EQ(pool.alloc(0), nullptr);
  EXPECT_EQ(pool.alloc(25), nullptr);  // larger than a cell
  EXPECT_EQ(pool.alloc(8), first);     // the cell freed last comes back first
  int local;
  pool.free(&local);  // not a cell of this pool: ignored
  pool.free(nullptr);
  // Still exhausted: the two ignored pointers did not add a cell.
  EXPECT_EQ(pool.alloc(1), nullptr);

  // Address order at the start.
  Pool ordered(8, 4);
  uint8_t *a = static_cast<uint8_t *>(ordered.alloc(8));
  uint8_t *b = static_cast<uint8_t *>(ordered.alloc(8));
  // Cells for 8 bytes lie 16 apart, so 8 bytes per cell are not payload.
  EXPECT_EQ(b - a, 16);

  Pool empty1(0, 5), empty2(16, 0);
  EXPECT_EQ(empty1.alloc(1), nullptr);
  EXPECT_EQ(empty2.alloc(1), nullptr);
}

}  // namespace
