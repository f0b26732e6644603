// QFStream: open and close, temporary closing and reopening, paths, times, failures.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_testdir.h"
#include "qelfault.h"
#include "qelfile.h"

namespace t_base_file_stream_test {

// Tests the file stream against real files in a temporary folder. Most tests open a stream, close
// it temporarily or make a call fail, then check the returned code, the stored status and the
// position together. Failures come from removed files, changed permissions, a full device or armed
// faults. The two helpers turn a narrow path into the UTF-16 form; widening goes byte by byte, so
// it suits ASCII paths only.
std::u16string U16(const std::string &s) { return std::u16string(s.begin(), s.end()); }
// The pointer refers into s, which must outlive its use; a temporary lasts to the end of the full
// expression.
const QELUniChar *W(const std::u16string &s) { return reinterpret_cast<const QELUniChar *>(s.c_str()); }

TEST(QFStreamTest, TempClosedStreamReopensWithDataAndPosition) {
  TestDir dir;
  std::string path = dir.Path("s.dic");
  QFStream s(path.c_str(), 3);
  ASSERT_EQ(s.GetStatus(), 0u);
  ASSERT_EQ(s.Write("hello world", 11), QS_Success);
  ASSERT_EQ(s.Seek(5, 0), QS_Success);
  EXPECT_EQ(s.TempClose(), QS_Success);
  EXPECT_EQ(s.GetStatus(), static_cast<uint32_t>(QS_TempClosed));
  EXPECT_EQ(s.GetMode(), 2);  // reopening must not truncate
  EXPECT_FALSE(s.IsOpen());
  // Six bytes remain after position 5, and the zeroed seventh ends the string.
  char buf[7] = {};
  EXPECT_EQ(s.Read(buf, 6), QS_Success);
  EXPECT_STREQ(buf, " world");
  EXPECT_EQ(s.GetStatus(), 0u);
  EXPECT_EQ(ReadAll(path).size(), 11u);
}

// Every positioning, reading or writing call reopens a temporarily closed stream.
TEST(QFStreamTest, EveryAccessReopens) {
  TestDir dir;
  std::string path = dir.Path("r.dic");
  WriteAll(path, Pattern(100));
  char buf[4];
  struct Case {
    const char *name;
    std::function<QELStatus(QFStream &)> call;
    // Every case starts at position 40, so Seek by 2 gives 42 and a 4-byte Read gives 44.
    uint32_t posAfter;
  } cases[] = {
      {"Seek", [](QFStream &s) { return s.Seek(2, 1); }, 42},
      {"SetFilePos", [](QFStream &s) { return s.SetFilePos(7); }, 7},
      {"GetFilePos", [](QFStream &s) { return s.GetFilePos() == 40 ? QS_Success : QS_Failed; }, 40},
      {"Read", [&](QFStream &s) { return s.Read(buf, 4); }, 44},
      {"Write", [](QFStream &s) { return s.Write("ab", 2); }, 42},
      {"Flush", [](QFStream &s) { return s.Flush(); }, 40},
      {"Sync", [](QFStream &s) { return s.Sync(); }, 40},
      {"Truncate", [](QFStream &s) { return s.Truncate(100); }, 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one file of 100 bytes, and none changes its length: Write stays inside it
    // and Truncate names the same size.
    QFStream s(path.c_str(), 2);
    ASSERT_EQ(s.SetFilePos(40), QS_Success);
    ASSERT_EQ(s.TempClose(), QS_Success);
    EXPECT_EQ(c.call(s), QS_Success);
    // Checked before GetFilePos, which would itself reopen the stream and hide a failure.
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.GetStatus(), 0u);
    EXPECT_EQ(s.GetFilePos(), c.posAfter);
  }
}

TEST(QFStreamTest, FailedReopenAnswers23UntilClosed) {
  TestDir dir;
  std::string path = dir.Path("gone.dic");
  WriteAll(path, {1, 2, 3});
  QFStream s(path.c_str(), 1);
  ASSERT_EQ(s.TempClose(), QS_Success);
  // Reopening goes by path, so with the file gone the next access must fail.
  std::filesystem::remove(path);
  char c;
  EXPECT_EQ(s.Read(&c, 1), QS_CannotOpen);
  EXPECT_EQ(s.GetStatus(), static_cast<uint32_t>(QS_CannotOpen));
  EXPECT_EQ(s.Seek(0, 0), QS_CannotOpen);
  WriteAll(path, {1, 2, 3});
  EXPECT_EQ(s.ReOpen(), QS_Success);  // an explicit reopen may retry
  EXPECT_EQ(s.Read(&c, 1), QS_Success);
  EXPECT_EQ(s.TempClose(), QS_Success);
  EXPECT_EQ(s.Close(), QS_Success);  // final even while temporarily closed
  EXPECT_EQ(s.Read(&c, 1), QS_CannotOpen);
  // After a final Close there is nothing left to reopen, and a second Close fails too.
  EXPECT_EQ(s.ReOpen(), QS_Failed);
  EXPECT_EQ(s.Close(), QS_Failed);
}

TEST(QFStreamTest, ClosedAndFailedStreamsAnswerCodes) {
  TestDir dir;
  QFStream missing(dir.Path("missing.dic").c_str(), 1);
  EXPECT_EQ(missing.GetStatus(), static_cast<uint32_t>(QS_CannotOpen));
  QFStream badMode(dir.Path("x.dic").c_str(), 7);
  EXPECT_EQ(badMode.GetStatus(), static_cast<uint32_t>(QS_CannotOpen));
  // A stream never opened has status 0, yet data calls answer QS_CannotOpen and Close, TempClose
  // and ReOpen answer QS_Failed.
  QFStream s;
  EXPECT_EQ(s.GetStatus(), 0u);
  EXPECT_EQ(s.Open(static_cast<const char *>(nullptr), 1), QS_Failed);
  char c;
  EXPECT_EQ(s.Read(&c, 1), QS_CannotOpen);
  EXPECT_EQ(s.Write(&c, 1), QS_CannotOpen);
  EXPECT_EQ(s.Seek(0, 0), QS_CannotOpen);
  EXPECT_EQ(s.Truncate(0), QS_CannotOpen);
  // The position and the file time are returned as plain values, so 0 stands for no open file.
  EXPECT_EQ(s.GetFilePos(), 0u);
  EXPECT_EQ(s.Close(), QS_Failed);
  EXPECT_EQ(s.TempClose(), QS_Failed);
  EXPECT_EQ(s.ReOpen(), QS_Failed);
  EXPECT_EQ(s.Lock(0, 1), QS_CannotOpen);
  EXPECT_EQ(s.Unlock(0, 1), QS_CannotOpen);
  EXPECT_EQ(s.SetFileInfo(1, &c), QS_CannotOpen);
  EXPECT_EQ(s.GetFileTime(), 0u);
  EXPECT_EQ(s.IsModified(), 0);
}

TEST(QFStreamTest, OverLongPathsAreRefusedNotCut) {
  TestDir dir;
  // Paths of 1,023 bytes or units are taken (the file is simply missing here).
  struct Case {
    std::u16string path;
    QELStatus expect;
  } cases[] = {
      {std::u16string(1023, u'a'), QS_CannotOpen},
      {std::u16string(1024, u'a'), QS_BadArgument},
      {std::u16string(341, u'\u3042'), QS_CannotOpen},  // 1,023 UTF-8 bytes
      {std::u16string(342, u'\u3042'), QS_BadArgument},  // 1,026 UTF-8 bytes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path.size());
    // The limit counts UTF-8 bytes, not units: 341 characters of 3 bytes make 1,023 and pass, 342
    // make 1,026 and are refused.
    QFStream w(W(c.path), 1);
    EXPECT_EQ(w.GetStatus(), static_cast<uint32_t>(c.expect));
  }
  for (size_t n : {1023u, 1024u, 5000u}) {
    std::string p(n, 'a');
    QFStream a(p.c_str(), 3);
    // Mode 3 can create files, but a single name of 1,023 characters is longer than common file
    // systems take, so that open fails in the system and not in the length check.
    EXPECT_EQ(a.GetStatus(), static_cast<uint32_t>(n > 1023 ? QS_BadArgument : QS_CannotOpen))
        << n;
  }
  // A refused path does not disturb a stream that is open.
  std::string ok = dir.Path("ok.dic");
  QFStream s(ok.c_str(), 3);
  std::string huge(2000, 'b');
  // The length has to be checked before the open file is given up.
  EXPECT_EQ(s.Open(huge.c_str(), 1), QS_BadArgument);
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(s.CmpPath(ok.c_str()), 1);
}

TEST(QFStreamTest, PathsAreKeptPerForm) {
  TestDir dir;
  std::string path = dir.Path("p.dic");
  std::u16string wpath = U16(path);
  // This stream creates the file in mode 3; the next opens the same file by its UTF-16 path.
  QFStream a(path.c_str(), 3);
  QFStream w(W(wpath), 2);
  ASSERT_EQ(a.GetStatus(), 0u);
  ASSERT_EQ(w.GetStatus(), 0u);
  char buf[1024];
  QELUniChar wbuf[1024];
  EXPECT_EQ(a.GetPath(buf, sizeof buf), QS_Success);
  EXPECT_EQ(path, buf);
  EXPECT_EQ(a.GetPath(wbuf, 1024), QS_Failed);
  // A buffer of exactly the path's length has no room for the terminator.
  EXPECT_EQ(a.GetPath(buf, static_cast<int>(path.size())), QS_BufferTooSmall);
  EXPECT_EQ(a.CmpPath(path.c_str()), 1);
  EXPECT_EQ(a.CmpPath((path + "x").c_str()), 0);
  // With the longer path above, this shows that the whole path is compared and not just a common
  // prefix.
  EXPECT_EQ(a.CmpPath(path.substr(0, path.size() - 1).c_str()), 0);
  // The same path in the other form does not match, as only the form used for opening is kept.
  EXPECT_EQ(a.CmpPath(W(wpath)), 0);
  EXPECT_EQ(w.GetPath(wbuf, 1024), QS_Success);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wbuf)), wpath);
  EXPECT_EQ(w.GetPath(buf, sizeof buf), QS_Failed);
  EXPECT_EQ(w.CmpPath(W(wpath)), 1);
  EXPECT_EQ(w.CmpPath(W(wpath.substr(1))), 0);
  // The UTF-16 stream reopens by its own path.
  ASSERT_EQ(w.Write("abc", 3), QS_Success);
  ASSERT_EQ(w.TempClose(), QS_Success);
  // Going back 3 succeeds only if the reopened stream stands at 3 again, behind "abc".
  EXPECT_EQ(w.Seek(-3, 1), QS_Success);
  char got[4] = {};
  EXPECT_EQ(w.Read(got, 3), QS_Success);
  EXPECT_STREQ(got, "abc");
  EXPECT_EQ(a.Close(), QS_Success);
  EXPECT_EQ(a.GetPath(buf, sizeof buf), QS_Failed);
}

TEST(QFStreamTest, ModificationTime) {
  TestDir dir;
  std::string path = dir.Path("t.dic");
  WriteAll(path, {1});
  // The times are ordered t0, t1, t2, so each change below is clearly earlier or later.
  struct utimbuf t1 {5000000, 5000000}, t2 {5000100, 5000100}, t0 {4000000, 4000000};
  ::utime(path.c_str(), &t1);
  QFStream s(path.c_str(), 1);
  EXPECT_EQ(s.IsModified(), 0);  // nothing remembered yet
  ::utime(path.c_str(), &t2);
  EXPECT_EQ(s.IsModified(), 0);
  // GetFileTime also remembers the time it returns, and IsModified compares against that.
  EXPECT_EQ(s.GetFileTime(), 5000100u);
  EXPECT_EQ(s.IsModified(), 0);
  ::utime(path.c_str(), &t0);
  EXPECT_EQ(s.IsModified(), 0);  // only a later time counts
  ::utime(path.c_str(), &t1);
  // Remembers the earlier t1, so that setting t2 next counts as a change.
  EXPECT_EQ(s.GetFileTime(), 5000000u);
  ::utime(path.c_str(), &t2);
  EXPECT_EQ(s.IsModified(), 1);
  std::filesystem::remove(path);
  // A file that is gone has no time to compare and counts as unmodified.
  EXPECT_EQ(s.IsModified(), 0);
}

TEST(QFStreamTest, FailuresAreStoredAndTheStreamStaysUsable) {
  TestDir dir;
  std::string path = dir.Path("f.dic");
  QFStream s(path.c_str(), 3);
  ASSERT_EQ(s.Write("0123456789", 10), QS_Success);
  QFaultScope faults;
  struct Case {
    const char *name;
    QFaultOp op;
    std::function<QELStatus()> call;
    QELStatus expect;
  } cases[] = {
      {"write", QFaultWrite, [&] { return s.Write("x", 1); }, QS_WriteError},
      {"seek", QFaultSeek, [&] { return s.Seek(0, 0); }, QS_SeekError},
      {"setpos", QFaultSeek, [&] { return s.SetFilePos(0); }, QS_SeekError},
      {"read", QFaultRead, [&] { char c; return s.Read(&c, 1); }, QS_ReadError},
      {"flush", QFaultSync, [&] { return s.Flush(); }, QS_Failed},
      {"sync", QFaultSync, [&] { return s.Sync(); }, QS_Failed},
      {"truncate", QFaultTruncate, [&] { return s.Truncate(5); }, QS_WriteError},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before arming: SetFilePos seeks, and would use up an armed seek fault.
    ASSERT_EQ(s.SetFilePos(0), QS_Success);
    // Faults are armed by call number, so the count so far plus 1 hits the very next call.
    QFaultArm(c.op, QFaultCalls(c.op) + 1);
    EXPECT_EQ(c.call(), c.expect);
    EXPECT_EQ(s.GetStatus(), static_cast<uint32_t>(c.expect));
    // The fault strikes once; the same call then succeeds and clears the stored status.
    EXPECT_EQ(c.call(), QS_Success);
    EXPECT_EQ(s.GetStatus(), 0u);
  }
  EXPECT_EQ(s.Seek(-1, 0), QS_SeekError);
  // Without a count a read must deliver every byte asked for.
  char buf[16];
  ASSERT_EQ(s.SetFilePos(2), QS_Success);
  EXPECT_EQ(s.Read(buf, 16), QS_EndOfFile);
  uint32_t count = 0;
  ASSERT_EQ(s.SetFilePos(2), QS_Success);
  EXPECT_EQ(s.Read(buf, 16, &count), QS_Success);
  // The truncate case left 5 bytes, so 3 remain from position 2.
  EXPECT_EQ(count, 3u);
  QFaultArm(QFaultClose, QFaultCalls(QFaultClose) + 1);
  // A failing close is reported, but the stream still ends up closed.
  EXPECT_EQ(s.Close(), QS_Failed);
  EXPECT_FALSE(s.IsOpen());
}

TEST(QFStreamTest, FullDeviceWriteIsReportedAndStored) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  QFStream s("/dev/full", 2);
  ASSERT_EQ(s.GetStatus(), 0u);
  // Starts at 9 so that the 0 below proves the failed write set the count.
  uint32_t count = 9;
  EXPECT_EQ(s.Write("data", 4, &count), QS_WriteError);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(s.GetStatus(), static_cast<uint32_t>(QS_WriteError));
  EXPECT_EQ(s.Close(), QS_Success);
}

TEST(QFStreamTest, ReadOnlyFileCannotBeReopenedForWriting) {
  if (IsRoot()) GTEST_SKIP() << "permissions do not bind root";
  TestDir dir;
  std::string path = dir.Path("ro.dic");
  QFStream s(path.c_str(), 3);
  ASSERT_EQ(s.Write("abc", 3), QS_Success);
  ASSERT_EQ(s.TempClose(), QS_Success);
  // Permissions are checked when a file is opened, so the change only bites because the stream is
  // temporarily closed and must reopen for writing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  EXPECT_EQ(s.Seek(0, 0), QS_CannotOpen);
}

}  // namespace
