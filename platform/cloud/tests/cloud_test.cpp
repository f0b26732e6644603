// The cloud folder: availability, moving in, replacement folders, conflict versions.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ZvCloud.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a temporary folder of its own with a home and a cloud folder in it, and points
// the two environment variables there. The tests build their paths from root.
class Cloud : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvcloud-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    fs::create_directories(root + "/home");
    fs::create_directories(root + "/cloud");
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    setenv("ZORIVANE2_CLOUD_DIR", (root + "/cloud").c_str(), 1);
  }
  // Environment variables belong to the whole process, so they are unset here to keep one test's
  // folders from reaching the next.
  void TearDown() override {
    unsetenv("ZORIVANE2_HOME");
    unsetenv("ZORIVANE2_CLOUD_DIR");
    fs::remove_all(root);
  }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the caller goes on.
  static void Write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }
  static std::string Read(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string root;
};

TEST_F(Cloud, FolderFollowsTheSettingAndDownloadsDoNothing) {
  EXPECT_EQ(ZvCloudFolder(), root + "/cloud");
  EXPECT_TRUE(ZvCloudIsAvailable());
  EXPECT_TRUE(ZvCloudStartDownloading(root + "/cloud"));
  int error = 0;
  EXPECT_FALSE(ZvCloudStartDownloading(root + "/cloud/missing", &error));
  EXPECT_EQ(error, ENOENT);
  // The setting is changed in the middle of the test, so a folder remembered from the first calls
  // would fail the checks that follow.
  unsetenv("ZORIVANE2_CLOUD_DIR");
  EXPECT_EQ(ZvCloudFolder(), "");
  EXPECT_FALSE(ZvCloudIsAvailable());
  // A path that is not absolute must count as no cloud folder at all.
  setenv("ZORIVANE2_CLOUD_DIR", "relative/path", 1);
  EXPECT_FALSE(ZvCloudIsAvailable());
}

TEST_F(Cloud, MovingInIsARenameThatNeverOverwrites) {
  Write(root + "/home/a", "one");
  ASSERT_TRUE(ZvCloudSetUbiquitous(root + "/home/a", root + "/cloud/a"));
  EXPECT_FALSE(fs::exists(root + "/home/a"));
  EXPECT_EQ(Read(root + "/cloud/a"), "one");
  Write(root + "/home/b", "two");
  int error = 0;
  // The refusal must leave both sides as they were, so the old text in the cloud and the presence
  // of the source are checked as well as the error.
  EXPECT_FALSE(ZvCloudSetUbiquitous(root + "/home/b", root + "/cloud/a", &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(Read(root + "/cloud/a"), "one");
  EXPECT_TRUE(fs::exists(root + "/home/b"));
  EXPECT_FALSE(ZvCloudSetUbiquitous(root + "/home/none", root + "/cloud/c", &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(Cloud, ReplacementFolderIsPrivateOnTheDestinationFileSystemAndOutsideTheCloud) {
  std::string dest = root + "/cloud/Zorivane2/Dictionaries/user.nudic";  // folders not made yet
  std::string dir = ZvCloudItemReplacementDirectory(dest);
  ASSERT_FALSE(dir.empty());
  struct stat a, b;
  ASSERT_EQ(stat(dir.c_str(), &a), 0);
  ASSERT_EQ(stat((root + "/cloud").c_str(), &b), 0);
  // Equal device numbers are what allow the rename further down to work.
  EXPECT_EQ(a.st_dev, b.st_dev);
  EXPECT_EQ(a.st_mode & 0777, 0700u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: any
  // answer but 0 means the path does not begin with the cloud folder.
  EXPECT_NE(dir.rfind(root + "/cloud/", 0), 0u) << dir;
  EXPECT_NE(ZvCloudItemReplacementDirectory(dest), dir);  // unique
  // A replacement renamed over the original.
  fs::create_directories(root + "/cloud/Zorivane2/Dictionaries");
  Write(dest, "old");
  Write(dir + "/user.nudic", "new");
  ASSERT_TRUE(ZvCloudReplaceItem(dest, dir + "/user.nudic"));
  EXPECT_EQ(Read(dest), "new");
  // The file was moved and not copied, so its old name is gone.
  EXPECT_FALSE(fs::exists(dir + "/user.nudic"));
}

TEST_F(Cloud, ConflictNames) {
  // The refused names each break one part of the pattern: no number, a letter for the number,
  // another extension, another stem, or no conflict mark. The last three accepted ones cover a
  // stem with a dot, a name without extension and a leading dot.
  struct Case {
    const char *file, *candidate;
    bool conflict;
  } cases[] = {
      {"user.nudic", "user (conflict 1).nudic", true},
      {"user.nudic", "user (conflict 12).nudic", true},
      {"user.nudic", "user (conflict ).nudic", false},
      {"user.nudic", "user (conflict x).nudic", false},
      {"user.nudic", "user (conflict 1).nedic", false},
      {"user.nudic", "other (conflict 1).nudic", false},
      {"user.nudic", "user.nudic", false},
      {"a.b.nudic", "a.b (conflict 2).nudic", true},
      {"noext", "noext (conflict 3)", true},
      {".hidden", ".hidden (conflict 3)", true},
  };
  for (const Case &c : cases) EXPECT_EQ(ZvCloudIsConflictName(c.file, c.candidate), c.conflict) << c.candidate;
  EXPECT_EQ(ZvCloudConflictVersionPath("/x/user.nudic", 4), "/x/user (conflict 4).nudic");
}

TEST_F(Cloud, VersionsAreListedInNameOrderDatedAndResolvedByRemoval) {
  std::string file = root + "/cloud/user.nudic";
  Write(file, "f");
  std::string v1 = ZvCloudConflictVersionPath(file, 1), v2 = ZvCloudConflictVersionPath(file, 2);
  // The second version is written before the first, so a list in order of creation would not pass.
  Write(v2, "two");
  Write(v1, "one");
  Write(root + "/cloud/user (conflict 1).nedic", "other kind");
  fs::create_directories(ZvCloudConflictVersionPath(file, 3));  // a folder is no version
  // v2 older than v1.
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, v2.c_str(), times, 0);
  // The first entry is the access time and the second the modification time, so only the latter
  // moves, to 2000 seconds and 5 nanoseconds against 1000 seconds for the other version.
  times[1] = {2000, 5};
  utimensat(AT_FDCWD, v1.c_str(), times, 0);
  auto versions = ZvCloudConflictVersions(file);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].path, v1);
  EXPECT_EQ(versions[1].path, v2);
  EXPECT_EQ(versions[1].modified.tv_sec, 1000);
  ASSERT_NE(ZvCloudLatestVersion(versions), nullptr);
  EXPECT_EQ(ZvCloudLatestVersion(versions)->path, v1);
  EXPECT_EQ(ZvCloudLatestVersion({}), nullptr);
  EXPECT_TRUE(ZvCloudResolveVersion(versions[0]));
  EXPECT_FALSE(fs::exists(v1));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(ZvCloudConflictVersions(file).size(), 1u);
  int error = 0;
  // The list is a snapshot: its first entry still names the file just removed, so unlink now
  // reports that nothing is there.
  EXPECT_FALSE(ZvCloudResolveVersion(versions[0], &error));
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
