// File functions: open modes, reads, writes and their failures, stubs, paths, copying.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_testdir.h"
#include "qelfault.h"
#include "qelfile.h"

namespace t_base_file_functions_test {

// Drives the file layer against real files in a folder made for each test, and checks status
// codes, byte counts, file positions and what is left on disk. Most tests prepare a file with
// WriteAll, call the functions on a handle or path, then look at the result with ReadAll or
// std::filesystem. Failures are provoked by arming the nth call of one kind of operation inside a
// QFaultScope. Those numbers count calls from the start of the scope, so adding or reordering
// calls in a test shifts which one fails.
std::u16string U16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }
// The pointer aims into s, so it holds only while s lives unchanged. A temporary, as in
// W(U16("/")), lasts to the end of the full expression and so covers the call.
const QELUniChar *W(const std::u16string &s) { return reinterpret_cast<const QELUniChar *>(s.c_str()); }

mode_t FileMode(const std::string &path) {
  // Zeroed because the result of stat is ignored: a missing file then yields mode 0, which fails a
  // comparison with 0600, rather than leftover stack bytes.
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
  return st.st_mode & 0777;
}

// Modes 0, 5 and -1 are refused even when the file exists. Modes 1 and 2 need an existing file and
// keep its 5 bytes, while 3 and 4 create a missing file or cut an existing one to 0.
TEST(QELFileTest, OpenModesCreateTruncateOrRefuse) {
  TestDir dir;
  std::string path = dir.Path("f.bin");
  struct Case {
    short mode;
    bool exists;       // file present before the open
    bool opens;
    size_t sizeAfter;  // bytes left in the file after opening
  } cases[] = {
      {0, true, false, 5}, {5, true, false, 5}, {-1, true, false, 5},
      {1, true, true, 5},  {2, true, true, 5},  {3, true, true, 0}, {4, true, true, 0},
      {1, false, false, 0}, {2, false, false, 0}, {3, false, true, 0}, {4, false, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " exists " << c.exists);
    // An earlier row may have left a file behind, so each row starts without one; removing a
    // missing path is no error.
    std::filesystem::remove(path);
    if (c.exists) WriteAll(path, {1, 2, 3, 4, 5});
    FILE *f = QELOpenFileA(path.c_str(), c.mode);
    EXPECT_EQ(f != nullptr, c.opens);
    if (f) {
      EXPECT_EQ(QELCloseFile(f), QS_Success);
    }
    if (c.exists || c.opens) {
      EXPECT_EQ(ReadAll(path).size(), c.sizeAfter);
    } else {
      // A refused open must not leave an empty file behind either.
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

TEST(QELFileTest, CreatedFilesArePrivateAndFoldersDoNotOpen) {
  TestDir dir;
  std::string path = dir.Path("new.dic");
  // With the mask at 0, the 0600 checked below must come from the open itself and not from the
  // caller's umask. The mask belongs to the whole process, so it is put back before the assertion
  // that can leave the test early.
  mode_t old = ::umask(0);
  FILE *f = QELOpenFileA(path.c_str(), 3);
  ::umask(old);
  ASSERT_NE(f, nullptr);
  QELCloseFile(f);
  EXPECT_EQ(FileMode(path), 0600u);
  EXPECT_EQ(QELOpenFileA(dir.Root().c_str(), 1), nullptr);
  EXPECT_EQ(QELOpenFileA(nullptr, 1), nullptr);
}

TEST(QELFileTest, ShortReadIsNoErrorThenEndOfFile) {
  TestDir dir;
  std::string path = dir.Path("r.bin");
  auto bytes = Pattern(140);
  WriteAll(path, bytes);
  FILE *f = QELOpenFileA(path.c_str(), 1);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(QELSetFilePos(f, 100), QS_Success);
  uint8_t buf[100];
  // A value no read here can give, so a count the function failed to set would show. From position
  // 100 of 140 bytes only 40 remain.
  uint32_t count = 999;
  EXPECT_EQ(QELReadFile2(f, buf, 100, &count), QS_Success);
  EXPECT_EQ(count, 40u);
  EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 100, 40));
  EXPECT_EQ(QELReadFile2(f, buf, 100, &count), QS_EndOfFile);
  EXPECT_EQ(count, 0u);
  // Asking for nothing succeeds even at the end of the file, where a read of 100 bytes answers
  // QS_EndOfFile.
  EXPECT_EQ(QELReadFile(f, buf, 0), QS_Success);
  EXPECT_EQ(QELGetFileSize(f), 140u);
  EXPECT_EQ(QELGetFilePos(f), 140u);  // the size leaves the position alone
  {
    QFaultScope faults;
    QFaultArm(QFaultRead, 1);
    ASSERT_EQ(QELSetFilePos(f, 0), QS_Success);
    EXPECT_EQ(QELReadFile2(f, buf, 10, &count), QS_ReadError);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(QELReadFile2(f, buf, 10, &count), QS_Success);  // the next read works
  }
  QELCloseFile(f);
}

TEST(QELFileTest, WriteFailuresAreReported) {
  TestDir dir;
  std::string path = dir.Path("w.bin");
  auto data = Pattern(1000);
  // expectCount is how much of the 1000-byte write arrives: nothing when the fault is injected,
  // half of it when torn.
  struct Case {
    const char *name;
    uint32_t flags;
    size_t expectCount;
  } cases[] = {{"injected", QFaultOnce, 0}, {"torn", QFaultTorn, 500}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QFaultScope faults;
    FILE *f = QELOpenFileA(path.c_str(), 3);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(QELWriteFile(f, "head", 4), QS_Success);
    // "head" was write call 1, so the large write is call 2 and "!" is call 3.
    QFaultArm(QFaultWrite, 2, c.flags);
    uint32_t count = 12345;
    EXPECT_EQ(QELWriteFile2(f, data.data(), 1000, &count), QS_WriteError);
    EXPECT_EQ(count, c.expectCount);
    // The position follows the bytes that really went out: 4 after the injected failure, 504 after
    // the torn one. The final "!" then makes the file 5 or 505 bytes long.
    EXPECT_EQ(QELGetFilePos(f), 4 + c.expectCount);
    EXPECT_EQ(QELWriteFile(f, "!", 1), QS_Success);  // only the armed write fails
    EXPECT_EQ(QFaultCalls(QFaultWrite), 3u);
    EXPECT_EQ(QFaultFailures(QFaultWrite), 1u);
    EXPECT_EQ(QELCloseFile(f), QS_Success);
    EXPECT_EQ(ReadAll(path).size(), 4 + c.expectCount + 1);
  }
  {
    QFaultScope faults;
    FILE *f = QELOpenFileA(path.c_str(), 3);
    // A sticky fault keeps failing from the armed call on: call 1 passes, calls 2 and 3 both fail.
    QFaultArm(QFaultWrite, 2, QFaultSticky);
    EXPECT_EQ(QELWriteFile(f, "a", 1), QS_Success);
    EXPECT_EQ(QELWriteFile(f, "b", 1), QS_WriteError);
    EXPECT_EQ(QELWriteFile(f, "c", 1), QS_WriteError);
    QELCloseFile(f);
  }
  FILE *ro = QELOpenFileA(path.c_str(), 1);
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(QELWriteFile(ro, "x", 1), QS_WriteError);  // read-only handle
  QELCloseFile(ro);
}

TEST(QELFileTest, FullDeviceGivesShortWrite) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  FILE *f = QELOpenFileA("/dev/full", 2);
  ASSERT_NE(f, nullptr);
  auto data = Pattern(10000);
  // The short lengths would fit in a stdio buffer and seem to succeed, so the expected error means
  // the data must reach the device within the call itself.
  for (uint32_t length : {1u, 100u, 10000u}) {
    uint32_t count = 77;
    EXPECT_EQ(QELWriteFile2(f, data.data(), length, &count), QS_WriteError) << length;
    EXPECT_EQ(count, 0u);
  }
  EXPECT_EQ(QELFlushFile(f), QS_Success);  // nothing is left pending
  EXPECT_EQ(QELCloseFile(f), QS_Success);
}

TEST(QELFileTest, SeekAndControlFailures) {
  TestDir dir;
  std::string path = dir.Path("s.bin");
  WriteAll(path, Pattern(64));
  FILE *f = QELOpenFileA(path.c_str(), 2);
  ASSERT_NE(f, nullptr);
  QFaultScope faults;
  // The rows share one handle and each starts where the previous one left it: 10, then 10 + 5 =
  // 15, then 64 - 4 = 60. The refused seeks must leave 60 in place; -100 from there would land at
  // -40. Reordering rows changes the expected positions.
  struct Case {
    int32_t offset;
    short whence;
    QELStatus expect;
    uint32_t posAfter;
  } cases[] = {
      {10, 0, QS_Success, 10}, {5, 1, QS_Success, 15},  {-4, 2, QS_Success, 60},
      {-1, 0, QS_SeekError, 60}, {-100, 1, QS_SeekError, 60}, {0, 3, QS_Failed, 60},
      {100, 0, QS_Success, 100},  // past the end is a position, not an error
  };
  for (const Case &c : cases) {
    EXPECT_EQ(QELSeekFile(f, c.offset, c.whence), c.expect) << c.offset << "/" << c.whence;
    EXPECT_EQ(QELGetFilePos(f), c.posAfter);
  }
  // The table has already used up seek calls, so the next one is armed relative to the current
  // count.
  QFaultArm(QFaultSeek, QFaultCalls(QFaultSeek) + 1);
  EXPECT_EQ(QELSeekFile(f, 0, 0), QS_SeekError);
  QFaultArm(QFaultSeek, QFaultCalls(QFaultSeek) + 1);
  EXPECT_EQ(QELSetFilePos(f, 0), QS_SeekError);
  QFaultArm(QFaultSync, 1);
  EXPECT_EQ(QELFlushFile(f), QS_Failed);
  // The failed flush above was sync call 1, so this call is number 2 and the repeat after it,
  // number 3, succeeds.
  QFaultArm(QFaultSync, 2);
  EXPECT_EQ(QELSyncFile(f), QS_Failed);
  EXPECT_EQ(QELSyncFile(f), QS_Success);
  QFaultArm(QFaultTruncate, 1);
  EXPECT_EQ(QELTruncateFile(f, 0), QS_WriteError);
  EXPECT_EQ(QELTruncateFile(f, 20), QS_Success);
  EXPECT_EQ(QELGetFileSize(f), 20u);
  QFaultArm(QFaultClose, 1);
  EXPECT_EQ(QELCloseFile(f), QS_Failed);  // released all the same

  FILE *ro = QELOpenFileA(path.c_str(), 1);
  EXPECT_EQ(QELTruncateFile(ro, 0), QS_WriteError);
  QELCloseFile(ro);
  EXPECT_EQ(ReadAll(path).size(), 20u);

  // The code for a null handle differs by function: bad argument, failed or cannot open, and a
  // size of 0.
  EXPECT_EQ(QELCloseFile(nullptr), QS_BadArgument);
  EXPECT_EQ(QELFlushFile(nullptr), QS_Failed);
  EXPECT_EQ(QELSyncFile(nullptr), QS_Failed);
  EXPECT_EQ(QELTruncateFile(nullptr, 0), QS_CannotOpen);
  EXPECT_EQ(QELSeekFile(nullptr, 0, 0), QS_BadArgument);
  EXPECT_EQ(QELReadFile(nullptr, nullptr, 0), QS_BadArgument);
  EXPECT_EQ(QELWriteFile(nullptr, "x", 1), QS_BadArgument);
  EXPECT_EQ(QELGetFileSize(nullptr), 0u);
}

TEST(QELFileTest, UnimplementedFunctionsAnswerTheirCodes) {
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // Any non-null value will do to get past the null checks; it points to nothing and must not be
  // dereferenced.
  QELFindHandle h = reinterpret_cast<QELFindHandle>(1);
  char name[8];
  QELUniChar wname[8];
  // The calls run while the table is being initialised, so the loop below only compares stored
  // answers. Bad arguments have their own codes, which take precedence over QS_NotImplemented.
  struct Case {
    const char *what;
    QELStatus got, expect;
  } cases[] = {
      {"lock", QELLockFile(f, 0, 10), QS_NotImplemented},
      {"lock -1", QELLockFile(f, -1, 10), QS_Failed},
      {"lock 0", QELLockFile(f, 0, 0), QS_Failed},
      {"lock null", QELLockFile(nullptr, 0, 10), QS_Failed},
      {"unlock", QELUnlockFile(f, 0, 10), QS_NotImplemented},
      {"unlock 0", QELUnlockFile(f, 0, 0), QS_BadArgument},
      {"info", QELSetFileInfo(f, 1, name), QS_NotImplemented},
      {"info 0", QELSetFileInfo(f, 0, name), QS_BadArgument},
      {"next A", QELFindNextFileA(h, name, 8), QS_NotImplemented},
      {"next A cap 0", QELFindNextFileA(h, name, 0), QS_BadArgument},
      {"next A null", QELFindNextFileA(nullptr, name, 8), QS_BadArgument},
      {"next W", QELFindNextFileW(h, wname, 0), QS_NotImplemented},
      {"next W null", QELFindNextFileW(nullptr, wname, 8), QS_BadArgument},
      {"close", QELFindClose(h), QS_NotImplemented},
      {"close null", QELFindClose(nullptr), QS_BadArgument},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.expect) << c.what;
  EXPECT_EQ(QELFindFirstFileA("/", name, 8), nullptr);
  EXPECT_EQ(QELFindFirstFileW(W(U16("/")), wname, 8), nullptr);
  std::fclose(f);
}

// The name replaces whatever follows the last slash of the path: "/a/b/dic" gives "/a/b/user.dic",
// "/a/b/" keeps its whole text, and a path without a slash leaves the name alone.
TEST(QELFileTest, MakePathJoinsFolderAndName) {
  struct Case {
    const char *path, *name;
    // Counted in characters including the terminator, for both the narrow and the wide form:
    // "/a/b/user.dic" has 13 characters and needs 14.
    int capacity;
    QELStatus expect;
    const char *out;
  } cases[] = {
      {"/a/b/dic", "user.dic", 64, QS_Success, "/a/b/user.dic"},
      {"dic", "user.dic", 64, QS_Success, "user.dic"},
      {"/dic", "user.dic", 64, QS_Success, "/user.dic"},
      {"/a/b/", "x", 64, QS_Success, "/a/b/x"},
      {"/a/b/dic", "user.dic", 14, QS_Success, "/a/b/user.dic"},  // exactly fits
      {"/a/b/dic", "user.dic", 13, QS_BufferTooSmall, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    char out[64];
    // The filler proves that the function writes the result itself, including the empty string
    // expected when the buffer is too small.
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(QELMakePathA(c.path, c.name, out, c.capacity), c.expect);
    EXPECT_STREQ(out, c.out);
    std::u16string wp = U16(c.path), wn = U16(c.name);
    QELUniChar wout[64];
    EXPECT_EQ(QELMakePathW(W(wp), W(wn), wout, c.capacity), c.expect);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wout)), U16(c.out));
  }
  char out[8];
  EXPECT_EQ(QELMakePathA(nullptr, "x", out, 8), QS_BadArgument);
}

TEST(QELFileTest, CopyReplacesTheTargetWholeOrNotAtAll) {
  TestDir dir;
  std::string from = dir.Path("from.dic"), to = dir.Path("to.dic");
  for (size_t size : {0u, 1024u, 2500u}) {
    auto bytes = Pattern(size, static_cast<uint32_t>(size));
    WriteAll(from, bytes);
    EXPECT_EQ(QELCopyFileA(from.c_str(), to.c_str()), QS_Success) << size;
    EXPECT_EQ(ReadAll(to), bytes) << size;
    EXPECT_EQ(FileMode(to), 0600u);
  }
  // Every write of a copy failing in turn leaves the old target and no temporary file.
  auto old = ReadAll(to);
  WriteAll(from, Pattern(3000, 9));
  // The source now differs from the target, so a partial replacement would show. All three rounds
  // must fail, which needs a copy of 3000 bytes to make at least three writes.
  for (uint32_t k = 1; k <= 3; ++k) {
    QFaultScope faults;
    QFaultArm(QFaultWrite, k);
    EXPECT_EQ(QELCopyFileA(from.c_str(), to.c_str()), QS_WriteError) << k;
    EXPECT_EQ(ReadAll(to), old);
  }
  {
    QFaultScope faults;
    // Failing the second read stops the copy after a first read has already gone through.
    QFaultArm(QFaultRead, 2);
    EXPECT_EQ(QELCopyFileA(from.c_str(), to.c_str()), QS_ReadError);
  }
  // Only from.dic and to.dic may remain; a leftover temporary file would make the count 3.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()),
                          std::filesystem::directory_iterator()),
            2);
  EXPECT_EQ(QELCopyFileA(dir.Path("missing").c_str(), to.c_str()), QS_CannotOpen);
  EXPECT_EQ(QELCopyFileA(from.c_str(), dir.Path("no/such/folder").c_str()), QS_CannotOpen);
  // Copying a file onto itself keeps it.
  EXPECT_EQ(QELCopyFileA(from.c_str(), from.c_str()), QS_Success);
  EXPECT_EQ(ReadAll(from), Pattern(3000, 9));
}

TEST(QELFileTest, DeleteRenameAndTimesByBothPathForms) {
  TestDir dir;
  std::string a = dir.Path("a.dic");
  // A UTF-16 path with kana reaches the file system as UTF-8.
  std::u16string wb = U16(dir.Path("")) + u"\u8F9E\u66F8.dic";
  // The UTF-8 bytes of the two characters in wb, so b and wb name the same file.
  std::string b = dir.Path("\xE8\xBE\x9E\xE6\x9B\xB8.dic");
  WriteAll(a, {1});
  struct utimbuf times {1000000, 1000000};
  ::utime(a.c_str(), &times);
  EXPECT_EQ(QELGetFileTimeA(a.c_str()), 1000000u);
  EXPECT_EQ(QELGetFileTimeA(dir.Path("missing").c_str()), 0u);
  EXPECT_EQ(QELCmpFileTime(1, 2), -1);
  // Taken as signed, 0x80000000 would be negative and compare as the smaller.
  EXPECT_EQ(QELCmpFileTime(0x80000000u, 1), 1);  // unsigned
  EXPECT_EQ(QELCmpFileTime(7, 7), 0);

  std::u16string wa = U16(a);
  EXPECT_EQ(QELRenameFileW(W(wa), W(wb)), QS_Success);
  EXPECT_TRUE(std::filesystem::exists(b));
  EXPECT_EQ(QELGetFileTimeW(W(wb)), 1000000u);
  EXPECT_EQ(QELCopyFileW(W(wb), W(wa)), QS_Success);
  EXPECT_EQ(ReadAll(a), std::vector<uint8_t>{1});
  std::u16string wc = U16(dir.Path("")) + u"\U0001F600.dic";  // a surrogate pair
  EXPECT_EQ(QELCopyFileW(W(wb), W(wc)), QS_Success);
  // The pair must be joined into one code point and written as a single four-byte sequence, not as
  // two encoded halves.
  EXPECT_TRUE(std::filesystem::exists(dir.Path("\xF0\x9F\x98\x80.dic")));
  FILE *f = QELOpenFileW(W(wb), 1);
  EXPECT_NE(f, nullptr);
  if (f) QELCloseFile(f);
  EXPECT_EQ(QELDeleteFileW(W(wb)), QS_Success);
  EXPECT_EQ(QELDeleteFileW(W(wb)), QS_Failed);
  // b is already deleted, so the rename has no source; the delete that follows shows that a
  // survived the failed attempt.
  EXPECT_EQ(QELRenameFileA(b.c_str(), a.c_str()), QS_Failed);
  EXPECT_EQ(QELDeleteFileA(a.c_str()), QS_Success);

  std::u16string tooLong(1024, u'a');
  // Mode 3 creates missing files, so the null cannot be put down to the file's absence.
  EXPECT_EQ(QELOpenFileW(W(tooLong), 3), nullptr);
  EXPECT_EQ(QELGetFileTimeW(W(tooLong)), 0u);
}

TEST(QELFileTest, UnreadableFileDoesNotOpen) {
  // Root passes the permission checks, so the opens expected to fail below would succeed.
  if (IsRoot()) GTEST_SKIP() << "permissions do not bind root";
  TestDir dir;
  std::string path = dir.Path("locked.dic");
  WriteAll(path, {1, 2, 3});
  ::chmod(path.c_str(), 0400);
  // Mode 2 also needs write permission, which 0400 withholds, while mode 1 gets by with reading.
  EXPECT_EQ(QELOpenFileA(path.c_str(), 2), nullptr);
  FILE *f = QELOpenFileA(path.c_str(), 1);
  EXPECT_NE(f, nullptr);
  if (f) QELCloseFile(f);
  ::chmod(path.c_str(), 0);
  EXPECT_EQ(QELOpenFileA(path.c_str(), 1), nullptr);
}

}  // namespace
