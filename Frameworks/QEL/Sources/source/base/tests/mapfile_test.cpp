// Read-only whole-file maps: every byte as written, nothing past the end, the file layer's
// injected faults on positioned fetches.
#include <gtest/gtest.h>

#include "file_testdir.h"
#include "qelfault.h"
#include "qelmapfile.h"

namespace t_base_mapfile_test {

// Writes files of known bytes into a TestDir, maps them with QMappedFile and compares Size, Data,
// Read and Fetch with what was written. Read copies into a buffer and answers true or false, while
// Fetch hands out a pointer and a status code, so both are held to the same bounds. The last test
// arms seek and read faults to show that Fetch passes through both stages even on a mapped file.
void Write(const std::string &path, const std::vector<uint8_t> &bytes) { WriteAll(path, bytes); }

TEST(MappedFile, MapsEveryByteAndNothingPastTheEnd) {
  TestDir dir;
  const std::vector<uint8_t> bytes = Pattern(10000);
  Write(dir.Path("a"), bytes);
  QMappedFile m;
  ASSERT_TRUE(m.MapPath(dir.Path("a").c_str()));
  ASSERT_EQ(m.Size(), bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(m.Data(), m.Data() + m.Size()), bytes);
  // A range is good while pos + n stays within 10000, so an empty range at 10000 passes and one at
  // 10001 does not. In the last two cases a plain sum would wrap: 1 + SIZE_MAX is 0.
  struct Case {
    uint64_t pos;
    size_t n;
    bool ok;
  } cases[] = {{0, 10000, true}, {9999, 1, true}, {10000, 0, true}, {9999, 2, false},
               {10001, 0, false}, {0xFFFFFFFFFFFFFFFFull, 1, false}, {1, SIZE_MAX, false}};
  for (const Case &c : cases) {
    // Refused cases get a one-byte buffer whatever their length, so Read must refuse before it
    // copies anything.
    std::vector<uint8_t> buf(c.ok && c.n ? c.n : 1);
    EXPECT_EQ(m.Read(c.pos, buf.data(), c.n), c.ok) << c.pos << "+" << c.n;
    if (c.ok && c.n) {
      EXPECT_EQ(buf[0], bytes[c.pos]);
    }
    const uint8_t *p = nullptr;
    EXPECT_EQ(m.Fetch(c.pos, c.n, &p), c.ok ? QS_Success : QS_ReadError) << c.pos << "+" << c.n;
  }
  m.Unmap();
  EXPECT_FALSE(m.IsMapped());
  uint8_t b;
  EXPECT_FALSE(m.Read(0, &b, 1));
}

TEST(MappedFile, EmptyMissingAndNonRegularFiles) {
  TestDir dir;
  Write(dir.Path("empty"), {});
  QMappedFile m;
  ASSERT_TRUE(m.MapPath(dir.Path("empty").c_str()));
  // An empty file counts as mapped, so a size of zero does not tell a mapped file from an unmapped
  // one.
  EXPECT_TRUE(m.IsMapped());
  EXPECT_EQ(m.Size(), 0u);
  uint8_t b;
  EXPECT_FALSE(m.Read(0, &b, 1));
  EXPECT_FALSE(m.MapPath(dir.Path("missing").c_str()));
  // The failed call has also dropped the earlier map of the empty file.
  EXPECT_FALSE(m.IsMapped());
  EXPECT_FALSE(m.MapPath(dir.Root().c_str()));  // a folder
  EXPECT_FALSE(m.MapPath(nullptr));
}

TEST(MappedFile, FetchesFailAsInjected) {
  TestDir dir;
  Write(dir.Path("a"), Pattern(64));
  QMappedFile m;
  ASSERT_TRUE(m.MapPath(dir.Path("a").c_str()));
  const uint8_t *p = nullptr;
  QFaultScope scope;
  QFaultArm(QFaultSeek, 1);
  EXPECT_EQ(m.Fetch(0, 8, &p), QS_SeekError);
  QFaultArm(QFaultRead, 1);  // the first read counted: the seek failed before it
  EXPECT_EQ(m.Fetch(0, 8, &p), QS_ReadError);
  // Each armed fault fired once, so the same map serves fetches again.
  EXPECT_EQ(m.Fetch(8, 8, &p), QS_Success);
  EXPECT_EQ(p, m.Data() + 8);
}

}  // namespace
