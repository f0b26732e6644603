// QBufferingObject: a window onto one region of a stream, with and without a memory copy.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_testdir.h"
#include "qelfault.h"
#include "qelfile.h"

namespace t_base_file_window_test {

constexpr uint32_t kStart = 4096;
constexpr int32_t kSize = 4096;
constexpr size_t kFileSize = 16384;

// One test body for both modes: 0 direct access, 1 memory copy.
class WindowTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    m_path = m_dir.Path("w.dic");
    m_bytes = Pattern(kFileSize);
    WriteAll(m_path, m_bytes);
    m_stream = std::make_unique<QFStream>(m_path.c_str(), 2);
    ASSERT_EQ(m_stream->GetStatus(), 0u);
  }
  std::vector<uint8_t> Region(uint32_t offset, size_t n) const {
    return std::vector<uint8_t>(m_bytes.begin() + kStart + offset,
                                m_bytes.begin() + kStart + offset + n);
  }

  TestDir m_dir;
  std::string m_path;
  std::vector<uint8_t> m_bytes;
  std::unique_ptr<QFStream> m_stream;
};

TEST_P(WindowTest, SeekStaysInsideTheRegion) {
  QBufferingObject w(*m_stream, GetParam(), kStart, kSize);
  ASSERT_EQ(w.GetStatus(), 0u);
  EXPECT_EQ(w.GetMode(), GetParam());
  ASSERT_EQ(w.Seek(10, 0), QS_Success);
  EXPECT_EQ(m_stream->GetFilePos(), kStart + 10);
  struct Case {
    int offset;
    short whence;
    QELStatus expect;
    uint32_t posAfter;
  } cases[] = {
      {100, 0, QS_Success, 100},     {kSize, 0, QS_Success, kSize},
      {kSize + 1, 0, QS_SeekError, kSize}, {-1, 0, QS_SeekError, kSize},
      {-96, 1, QS_Success, kSize - 96},  {97, 1, QS_SeekError, kSize - 96},
      {-kSize, 1, QS_SeekError, kSize - 96}, {0, 2, QS_Success, kSize},
      {-kSize, 2, QS_Success, 0},    {1, 2, QS_SeekError, 0},
      {-kSize - 1, 2, QS_SeekError, 0}, {0, 3, QS_SeekError, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(w.Seek(c.offset, c.whence), c.expect) << c.offset << "/" << c.whence;
    EXPECT_EQ(w.GetPos(), c.posAfter);
    EXPECT_EQ(m_stream->GetFilePos(), kStart + c.posAfter);
  }
}

TEST_P(WindowTest, ReadsAndWritesStayInsideTheRegion) {
  QBufferingObject w(*m_stream, GetParam(), kStart, kSize);
  ASSERT_EQ(w.GetStatus(), 0u);
  std::vector<uint8_t> buf(64);
  ASSERT_EQ(w.Seek(100, 0), QS_Success);
  EXPECT_EQ(w.Read(buf.data(), 64), QS_Success);
  EXPECT_EQ(buf, Region(100, 64));
  EXPECT_EQ(w.GetPos(), 164u);

  // A read that reaches the region end stops there.
  ASSERT_EQ(w.Seek(kSize - 10, 0), QS_Success);
  std::vector<uint8_t> tail(64, 0xEE);
  EXPECT_EQ(w.Read(tail.data(), 64), QS_EndOfFile);
  EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 10), Region(kSize - 10, 10));
  EXPECT_EQ(tail[10], 0xEE);
  EXPECT_EQ(w.GetPos(), static_cast<uint32_t>(kSize));
  EXPECT_EQ(w.Read(tail.data(), 1), QS_EndOfFile);

  // Writes go to the file (and the copy) at the window position.
  const uint8_t data[5] = {'d', 'a', 't', 'a', '!'};
  ASSERT_EQ(w.Seek(200, 0), QS_Success);
  EXPECT_EQ(w.Write(data, 5), QS_Success);
  EXPECT_EQ(w.GetPos(), 205u);
  ASSERT_EQ(w.Seek(200, 0), QS_Success);
  EXPECT_EQ(w.Read(buf.data(), 5), QS_Success);
  EXPECT_EQ(0, std::memcmp(buf.data(), data, 5));
  auto file = ReadAll(m_path);
  EXPECT_EQ(0, std::memcmp(file.data() + kStart + 200, data, 5));

  // A write that would cross the region end changes nothing.
  ASSERT_EQ(w.Seek(kSize - 3, 0), QS_Success);
  EXPECT_EQ(w.Write(data, 5), QS_SeekError);
  EXPECT_EQ(w.Write(data, 0), QS_WriteError);
  EXPECT_EQ(w.Write(data, -1), QS_WriteError);
  EXPECT_EQ(w.GetPos(), static_cast<uint32_t>(kSize - 3));
  file = ReadAll(m_path);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + kStart + kSize - 3, file.end()),
            std::vector<uint8_t>(m_bytes.begin() + kStart + kSize - 3, m_bytes.end()));
}

// Several windows share one stream: each reads and writes at its own position.
TEST_P(WindowTest, WindowsSharingAStreamKeepTheirOwnPositions) {
  QBufferingObject a(*m_stream, GetParam(), kStart, kSize);
  QBufferingObject b(*m_stream, 0, 0, kStart);
  ASSERT_EQ(a.Seek(50, 0), QS_Success);
  ASSERT_EQ(b.Seek(7, 0), QS_Success);
  uint8_t x[8], y[8];
  ASSERT_EQ(a.Read(x, 8), QS_Success);
  EXPECT_EQ(std::vector<uint8_t>(x, x + 8), Region(50, 8));
  ASSERT_EQ(b.Read(y, 8), QS_Success);
  EXPECT_EQ(0, std::memcmp(y, m_bytes.data() + 7, 8));
  // After a read, a write goes right behind what was read, in the file as in the copy.
  ASSERT_EQ(a.Write("zz", 2), QS_Success);
  auto file = ReadAll(m_path);
  EXPECT_EQ(file[kStart + 58], 'z');
  EXPECT_EQ(file[kStart + 59], 'z');
  ASSERT_EQ(a.Seek(58, 0), QS_Success);
  ASSERT_EQ(a.Read(x, 2), QS_Success);
  EXPECT_EQ(x[0], 'z');
  // A temporarily closed stream reopens under the window.
  ASSERT_EQ(m_stream->TempClose(), QS_Success);
  ASSERT_EQ(a.Read(x, 8), QS_Success);
  EXPECT_EQ(std::vector<uint8_t>(x, x + 8), Region(60, 8));
}

TEST_P(WindowTest, FileFailuresPassThrough) {
  QBufferingObject w(*m_stream, GetParam(), kStart, kSize);
  QFaultScope faults;
  QFaultArm(QFaultWrite, 1);
  EXPECT_EQ(w.Write("abc", 3), QS_WriteError);
  QFaultArm(QFaultSeek, QFaultCalls(QFaultSeek) + 1);
  EXPECT_EQ(w.Seek(20, 0), QS_SeekError);
  EXPECT_EQ(w.GetPos(), 0u);
  if (GetParam() == 0) {
    QFaultArm(QFaultRead, QFaultCalls(QFaultRead) + 1);
    char c;
    EXPECT_EQ(w.Read(&c, 1), QS_ReadError);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &i) {
                           return i.param == 1 ? std::string("MemoryCopy") : std::string("Direct");
                         });

TEST(QBufferingObjectTest, MemoryCopyFallsBackOrFails) {
  TestDir dir;
  std::string path = dir.Path("m.dic");
  WriteAll(path, Pattern(10000));
  QFStream s(path.c_str(), 2);
  struct Case {
    uint32_t start;
    int32_t size;
    uint32_t status;
    int mode;
  } cases[] = {
      {0, 0, 0, 0},               // nothing to copy: direct access
      {0, -5, 0, 0},
      {0, 9000000, 0, 0},         // too large for a memory copy: direct access
      {0, 10000, 0, 1},
      {9000, 2000, QS_NotReady, 1},  // the region runs past the end of the file
  };
  for (const Case &c : cases) {
    QBufferingObject w(s, 1, c.start, c.size);
    EXPECT_EQ(w.GetStatus(), c.status) << c.size;
    EXPECT_EQ(w.GetMode(), c.mode) << c.size;
  }
  QFStream closed;
  QBufferingObject w(closed, 1, 0, 100);
  EXPECT_EQ(w.GetStatus(), static_cast<uint32_t>(QS_NotReady));
}

}  // namespace
