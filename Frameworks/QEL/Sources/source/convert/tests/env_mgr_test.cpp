// Environment switches: defaults, properties, the environment file and its writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_dir.h"
#include "qelenv.h"
#include "qelfault.h"

namespace t_convert_env_mgr_test {

namespace fs = std::filesystem;

using TempDir = ZvTestTempDir;

// Binary mode keeps every CR and LF as stored, which the exact comparison of a saved file relies
// on. A file that cannot be opened reads as an empty string, so it shows up as a text mismatch.
std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller loads it.
void WriteText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Passes the length without the string's terminating zero, so a text such as "CODE=" really ends
// at its last character and the end-of-data cases are exercised.
int Load(QEnvMgr &env, const std::string &text) {
  return env.LoadData(reinterpret_cast<const uint8_t *>(text.data()), static_cast<uint32_t>(text.size()));
}

// Starts from 0xDEAD so that a call answering 0 without writing the value fails the comparison
// that follows. The check does not stop the test, as the function still has to return something.
uint16_t Get(const QEnvMgr &env, uint16_t id) {
  uint16_t v = 0xDEAD;
  EXPECT_EQ(env.GetProperty(id, &v, 2), 0) << "id " << id;
  return v;
}

// Rows stand in the order SaveFile writes the switches. The gaps matter: ids 11 to 13 are refused
// as properties, and 16 is the log path, which is no number. The key only labels a failure here.
struct Switch {
  uint16_t id;
  const char *key;
  uint16_t def;
} const kSwitches[] = {
    {1, "CODE", 4},        {2, "COSW", 1}, {3, "LISW", 1}, {4, "WLSW", 0x17F}, {5, "YRSW", 0x000F},
    {6, "OKRG", 1},        {7, "ATCM", 0x0FFF}, {8, "ATCT", 0}, {9, "GKNF", 0}, {10, "YRDS", 8},
    {14, "TRIC", 0},       {15, "RUSW", 1}, {17, "DCSW", 1}, {18, "RMSW", 0}, {19, "RASW", 0},
};

TEST(EnvMgr, DefaultsOfEverySwitch) {
  QEnvMgr env;
  EXPECT_EQ(env.GetStatus(), 0u);
  // Get reads the stored value, so id 7 gives 0x0FFF here although GetPropertyInt answers 0 for it
  // just below.
  for (const Switch &s : kSwitches) EXPECT_EQ(Get(env, s.id), s.def) << s.key;
  // ATCT 0 means no auto-correction: property 7 reads 0.
  EXPECT_EQ(env.GetPropertyInt(7), 0);
  EXPECT_EQ(env.GetPropertyInt(4), 0x17F);
  // GetPropertyInt has no way to report an error: ids without a number read 0, just like a switch
  // that is off. GetProperty tells the two apart by its status.
  for (uint16_t id : {0, 11, 12, 13, 16, 20}) EXPECT_EQ(env.GetPropertyInt(id), 0) << id;
  EXPECT_EQ(env.GetDicCount(), 0);
  EXPECT_EQ(env.GetLogPath(), nullptr);
}

// A wanted value equal to the default means the line had no effect, as with the CODE cases that
// want 4. The others want something else: RUSW starts at 1, so 0 proves that "x" was stored as
// zero, while "CODE=" with nothing after it leaves 4. Digits are hexadecimal, so YRDS=0020 is 32
// and is limited to 15.
TEST(EnvMgr, FileExamples) {
  struct FileCase {
    const char *name;
    std::string text;
    uint16_t id;
    uint16_t want;
  } cases[] = {
      {"lower-case hex digits", "GKNF=00a3\n", 9, 0xA3},
      {"upper-case hex digits", "WLSW=01FF\n", 4, 0x1FF},
      {"fewer digits", "CODE=5\r\n", 1, 5},
      {"at most four digits", "YRSW=123456\n", 5, 0x1234},
      {"no digits set 0", "RUSW=x\n", 15, 0},
      {"tabs, spaces and = skipped", "DCSW \t= =0\n", 17, 0},
      {"no separator", "TRIC0001\n", 14, 1},
      {"YRDS 0 becomes 1", "YRDS=0000\n", 10, 1},
      {"YRDS above 15 becomes 15", "YRDS=0020\n", 10, 15},
      {"last line without line break", "OKRG=0002", 6, 2},
      {"short line swallows the next key", "AB\nCODE=0001\n", 1, 4},
      {"file starting with a line break loses its first line", "\nCODE=0001\nCOSW=0000\n", 1, 4},
      {"...but the lines after it count", "\nCODE=0001\nCOSW=0000\n", 2, 0},
      {"CR and LF and both", "CODE=1\rCOSW=0\nLISW=0\r\nRASW=1", 19, 1},
      {"unknown key ignored", "XXXX=0001\nRMSW=0001\n", 18, 1},
      {"value cut by the end of the file is ignored", "CODE=", 1, 4},
  };
  for (const FileCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager for each case keeps one text's switches from leaking into the next, since
    // loading leaves unnamed switches alone.
    QEnvMgr env;
    EXPECT_EQ(Load(env, c.text), 0);
    EXPECT_EQ(Get(env, c.id), c.want);
  }
}

// ATCT 1 clears bits 8 to 11, ATCT 2 clears the low byte, 3 keeps everything and 0 gives nothing.
// For ATCM ABCD that is A0CD, AB00, ABCD and 0; the top four bits survive any setting but 0.
TEST(EnvMgr, AutoCorrectionTypeMasksTheKinds) {
  struct MaskCase {
    const char *text;
    uint16_t want;
  } cases[] = {
      {"ATCM=ABCD\nATCT=0000\n", 0},
      {"ATCM=ABCD\nATCT=0001\n", 0xABCD & 0xF0FF},
      {"ATCM=ABCD\nATCT=0002\n", 0xABCD & 0xFF00},
      {"ATCM=ABCD\nATCT=0003\n", 0xABCD},
      {"ATCT=0002\n", 0x0F00},  // default ATCM
  };
  for (const MaskCase &c : cases) {
    QEnvMgr env;
    Load(env, c.text);
    EXPECT_EQ(env.GetPropertyInt(7), c.want) << c.text;
  }
  QEnvMgr env;
  Load(env, "ATCM=ABCD\nATCT=0002\n");
  // The mask is applied when GetPropertyInt reads, not when the file is loaded, so the stored ABCD
  // is still there to be saved.
  EXPECT_EQ(Get(env, 7), 0xABCD) << "GetProperty gives the stored kinds";
}

// DICT, MDIC, UDIC and EDIC lines all feed one list in file order, limited to 16 entries.
TEST(EnvMgr, PathsAndLogPath) {
  QEnvMgr env;
  std::string text = "DICT=/d/main.dic\r\nMDIC = /d/b.dic\nUDIC=\nEDIC\t/d/e dic\nCLOG=/log/conv.log\n";
  // Four paths come before this loop and it adds twelve, 4 to 15, which fills the list exactly;
  // entry i is then "/d/i" from index 4 on.
  for (int i = 4; i < 16; ++i) text += "DICT=/d/" + std::to_string(i) + "\n";
  text += "DICT=/d/seventeen\nCODE=0002\n";
  EXPECT_EQ(Load(env, text), 0);
  ASSERT_EQ(env.GetDicCount(), 16);
  EXPECT_STREQ(env.GetDicPath(0), "/d/main.dic");
  EXPECT_STREQ(env.GetDicPath(1), "/d/b.dic");
  EXPECT_STREQ(env.GetDicPath(2), "") << "a DICT line without a path stores an empty path";
  EXPECT_STREQ(env.GetDicPath(3), "/d/e dic");
  EXPECT_STREQ(env.GetDicPath(15), "/d/15");
  EXPECT_EQ(env.GetDicPath(16), nullptr);
  EXPECT_EQ(Get(env, 1), 2) << "the file is read on after the refused seventeenth path";
  EXPECT_STREQ(env.GetLogPath(), "/log/conv.log");

  // Loading again replaces the paths, keeps the log path unless the file names one.
  Load(env, "DICT=/x\n");
  EXPECT_EQ(env.GetDicCount(), 1);
  EXPECT_STREQ(env.GetLogPath(), "/log/conv.log");
  // A path at the end of the file without a line break is taken whole.
  Load(env, "CLOG=/l2");
  EXPECT_STREQ(env.GetLogPath(), "/l2");
}

TEST(EnvMgr, LoadKeepsUnnamedSwitchesAndSetEnvResetsThem) {
  TempDir dir;
  const std::string path = dir.File("env");
  WriteText(path, "CODE=0005\nDICT=/a\n");
  QEnvMgr env;
  uint16_t v = 0;
  // The assignment yields v itself, so one expression sets the value and passes its address.
  env.SetProperty(4, &(v = 0x7), 2);
  env.SetLogPath("/log");
  EXPECT_EQ(env.LoadFile(path.c_str()), 0);
  EXPECT_EQ(Get(env, 1), 5);
  EXPECT_EQ(Get(env, 4), 0x7);
  // Appended after "/a" from the file, so the list holds two paths. The count of 1 after SetEnv
  // shows that the old list was dropped and not extended.
  env.SetDicPath("/b");
  EXPECT_EQ(env.SetEnv(path.c_str()), 0);
  EXPECT_EQ(Get(env, 4), 0x17F);
  EXPECT_EQ(Get(env, 1), 5);
  EXPECT_EQ(env.GetDicCount(), 1);
  EXPECT_EQ(env.GetLogPath(), nullptr);

  EXPECT_EQ(env.LoadFile(dir.File("missing").c_str()), QS_Failed);
  EXPECT_EQ(env.LoadFile(nullptr), QS_Failed);
  QEnvMgr fromFile(path.c_str());
  EXPECT_EQ(Get(fromFile, 1), 5);
  // Unlike LoadFile, the constructor does not report a missing file: the status stays 0 and the
  // defaults apply.
  QEnvMgr fromMissing(dir.File("missing").c_str());
  EXPECT_EQ(fromMissing.GetStatus(), 0u);
  EXPECT_EQ(Get(fromMissing, 1), 4);
}

TEST(EnvMgr, SaveFileWritesTheDocumentedLinesAndReadsBack) {
  TempDir dir;
  const std::string path = dir.File("env");
  QEnvMgr env;
  uint16_t v = 0xA3;
  // A value other than the default 0 makes the read-back below prove that the switch came from the
  // file.
  env.SetProperty(9, &v, 2);
  env.SetDicPath("/d/main.dic");
  env.SetDicPath("/d/user.dic");
  env.SetLogPath("/log/conv.log");
  ASSERT_EQ(env.SaveFile(path.c_str()), 0);
  // The format is fixed byte for byte: CR alone ends a line, values are four upper-case hex
  // digits, and the switches precede the paths and the log path.
  EXPECT_EQ(ReadText(path),
            "CODE=0004\rCOSW=0001\rLISW=0001\rWLSW=017F\rYRSW=000F\rOKRG=0001\rATCM=0FFF\rATCT=0000\r"
            "GKNF=00A3\rYRDS=0008\rTRIC=0000\rRUSW=0001\rDCSW=0001\rRMSW=0000\rRASW=0000\r"
            "DICT=/d/main.dic\rDICT=/d/user.dic\rCLOG=/log/conv.log\r");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  QEnvMgr back(path.c_str());
  for (const Switch &s : kSwitches) EXPECT_EQ(Get(back, s.id), Get(env, s.id)) << s.key;
  ASSERT_EQ(back.GetDicCount(), 2);
  EXPECT_STREQ(back.GetDicPath(1), "/d/user.dic");
  EXPECT_STREQ(back.GetLogPath(), "/log/conv.log");

  EXPECT_EQ(env.SaveFile(dir.File("no/folder/env").c_str()), QS_Failed);
}

TEST(EnvMgr, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("env");
  WriteText(path, "CODE=0001\n");
  QEnvMgr env;
  env.SetDicPath("/d/main.dic");
  // k picks the write that fails. A value past the save's last write would let the save succeed
  // and break the expectation, so these numbers depend on how SaveFile splits its output.
  for (uint32_t k : {1u, 10u, 16u, 18u}) {  // a switch line, a path line, the last line
    QFaultScope scope;
    QFaultArm(QFaultWrite, k, QFaultTorn);
    EXPECT_EQ(env.SaveFile(path.c_str()), QS_WriteError) << k;
    EXPECT_EQ(ReadText(path), "CODE=0001\n") << k;
    // The one entry is the old file itself: a failed save leaves no partial file beside it.
    EXPECT_EQ(dir.Count(), 1u) << k;
  }
  QFaultScope scope;
  // Here the writes go through and only the sync fails, yet the old text stays, so the new content
  // must not take its place before it is synced.
  QFaultArm(QFaultSync, 1);
  EXPECT_EQ(env.SaveFile(path.c_str()), QS_WriteError);
  EXPECT_EQ(ReadText(path), "CODE=0001\n");
}

TEST(EnvMgr, UnreadableFileChangesNothing) {
  TempDir dir;
  const std::string path = dir.File("env");
  WriteText(path, "CODE=0005\nDICT=/new\n");
  QEnvMgr env;
  env.SetDicPath("/old");
  {
    // The inner block ends the fault's scope before the folder is tried below, so that failure
    // comes from the folder itself.
    QFaultScope scope;
    QFaultArm(QFaultRead, 1);
    EXPECT_EQ(env.LoadFile(path.c_str()), QS_ReadError);
  }
  // The file would have set CODE to 5 and replaced "/old". Both are untouched, so the reading has
  // to succeed before any state is changed.
  EXPECT_EQ(Get(env, 1), 4);
  ASSERT_EQ(env.GetDicCount(), 1);
  EXPECT_STREQ(env.GetDicPath(0), "/old");
  fs::create_directory(dir.File("folder"));
  EXPECT_NE(env.LoadFile(dir.File("folder").c_str()), 0);
  EXPECT_STREQ(env.GetDicPath(0), "/old");
}

TEST(EnvMgr, Properties) {
  QEnvMgr env;
  uint16_t v = 0;
  // SetProperty limits id 10 to 1 to 15 just as loading does, and answers 0 rather than refusing
  // the value.
  EXPECT_EQ(env.SetProperty(10, &(v = 0), 2), 0);
  EXPECT_EQ(Get(env, 10), 1);
  EXPECT_EQ(env.SetProperty(10, &(v = 99), 2), 0);
  EXPECT_EQ(Get(env, 10), 15);
  EXPECT_EQ(env.SetProperty(19, &(v = 1), 2), 0);
  EXPECT_EQ(env.GetPropertyInt(19), 1);
  EXPECT_EQ(env.SetProperty(1, &v, 4), QS_Failed);
  EXPECT_EQ(env.SetProperty(1, nullptr, 2), QS_Failed);
  // Id 16 is left out because it takes a path, tested below.
  for (uint16_t id : {0, 11, 12, 13, 20}) EXPECT_EQ(env.SetProperty(id, &v, 2), QS_Failed) << id;
  EXPECT_EQ(env.GetProperty(1, &v, 4), QS_Failed);
  EXPECT_EQ(env.GetProperty(11, &v, 2), QS_Failed);
  EXPECT_EQ(env.GetProperty(1, nullptr, 2), QS_Failed);

  // Log path through id 16.
  char buf[16] = "x";
  EXPECT_EQ(env.GetProperty(16, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "") << "no log path: an empty string";
  // The size is the text's length without a terminator when setting, but the whole buffer when
  // getting: these 8 characters need a size of 9.
  EXPECT_EQ(env.SetProperty(16, "/tmp/log", 8), 0);
  EXPECT_EQ(env.GetProperty(16, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/tmp/log");
  EXPECT_EQ(env.GetProperty(16, buf, 8), QS_Failed) << "length must be below size";
  EXPECT_EQ(env.GetProperty(16, buf, 9), 0);
  EXPECT_EQ(env.GetProperty(16, nullptr, 9), QS_Failed);
  // A null path of length 0 removes the log path.
  EXPECT_EQ(env.SetProperty(16, nullptr, 0), 0);
  EXPECT_EQ(env.GetLogPath(), nullptr);

  // Dictionary paths.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(env.SetDicPath("/p"), 0);
  EXPECT_EQ(env.SetDicPath("/p"), QS_Failed);
  EXPECT_EQ(env.SetDicPath(nullptr), QS_Failed);
  env.ClearDicPath();
  // The length counts characters, so 3 keeps "/ab" and drops the rest.
  EXPECT_EQ(env.SetDicPath("/abcdef", 3), 0);
  EXPECT_STREQ(env.GetDicPath(0), "/ab");
  env.SetDefault();
  EXPECT_EQ(env.GetDicCount(), 1) << "SetDefault keeps the paths";
}

}  // namespace
