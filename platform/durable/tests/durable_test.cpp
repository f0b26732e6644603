#include "ZvDurable.h"

#include "crash_points.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(Durable, FolderAndNameOfAPath) {
  struct {
    const char *path, *folder, *name;
  } cases[] = {{"/a/b/c.dic", "/a/b", "c.dic"}, {"/c.dic", "/", "c.dic"}, {"c.dic", ".", "c.dic"}, {"a/", "a", ""}};
  for (const auto &c : cases) {
    EXPECT_EQ(c.folder, ZvFolderOf(c.path)) << c.path;
    EXPECT_EQ(c.name, ZvNameOf(c.path)) << c.path;
  }
}

TEST(Durable, MkstempNames) {
  struct {
    const char *name, *prefix;
    bool match;
  } cases[] = {{"user.dic.Ab12Z9", "user.dic", true},  {".prefs.plist.000000", ".prefs.plist", true},
               {"user.dic.Ab12Z", "user.dic", false},  {"user.dic.Ab12Z90", "user.dic", false},
               {"user.dic.Ab-2Z9", "user.dic", false}, {"user.dicxAb12Z9", "user.dic", false},
               {"user.dic.bak", "user.dic", false},    {"other.dic.Ab12Z9", "user.dic", false},
               {".Ab12Z9", "", false}};
  for (const auto &c : cases) EXPECT_EQ(c.match, ZvIsMkstempName(c.name, c.prefix)) << c.name << " / " << c.prefix;
}

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "zvdurable-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  void write(const std::string &name, bool old) {
    std::ofstream(path(name)) << "x";
    if (old) age(name);
  }
  void age(const std::string &name) {
    const timespec t[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path(name).c_str(), t, AT_SYMLINK_NOFOLLOW));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto &e : fs::directory_iterator(dir_)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string dir_;
};

std::vector<std::string> gRemoved;

// Only old regular files named after a prefix go: not a save under way, not a link or a
// folder, not another file's leftovers.
TEST_F(Folder, RemovesOnlyTheLeftoversOfCrashedSaves) {
  write("user.dic", true);
  write("user.dic.Ab12Z9", true);   // crashed save
  write("@body.q1W2e3", true);      // crashed build
  write("user.dic.Zz0000", false);  // a save that began after this process
  write("user.dic.bak", true);
  write("main.dic.Ab12Z9", true);
  ASSERT_EQ(0, symlink("user.dic", path("user.dic.LINK01").c_str()));
  age("user.dic.LINK01");
  fs::create_directory(path("user.dic.DIR001"));
  gRemoved.clear();
  EXPECT_EQ(2, ZvRemoveLeftovers(path("user.dic"), {"user.dic", "@body", "@owt"},
                                 [](const std::string &folder, const char *name) {
                                   gRemoved.push_back(folder + "|" + name);
                                 }));
  std::sort(gRemoved.begin(), gRemoved.end());
  EXPECT_EQ((std::vector<std::string>{dir_ + "|@body.q1W2e3", dir_ + "|user.dic.Ab12Z9"}), gRemoved);
  EXPECT_EQ((std::vector<std::string>{"main.dic.Ab12Z9", "user.dic", "user.dic.DIR001", "user.dic.LINK01",
                                      "user.dic.Zz0000", "user.dic.bak"}),
            names());
}

TEST_F(Folder, MissingFoldersAreNoError) {
  EXPECT_EQ(0, ZvRemoveLeftovers(path("none/user.dic"), {"user.dic"}));
  EXPECT_EQ(0, ZvRemoveLeftovers(dir_ + "/", {"user.dic"}));
  EXPECT_FALSE(ZvSyncFolder(path("none")));
  EXPECT_TRUE(ZvSyncFolderOf(path("user.dic")));
}

// The folders a save makes are the user's alone; one in place is left as it is.
TEST_F(Folder, MakesMissingFoldersPrivate) {
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_TRUE(ZvMakeFolders(path("a/b/c")));
  EXPECT_TRUE(ZvMakeFolders(path("a/b/c")));
  for (const char *made : {"a", "a/b", "a/b/c"})
    EXPECT_EQ(fs::perms::owner_all, fs::status(path(made)).permissions() & fs::perms::all) << made;
  EXPECT_EQ(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
            fs::status(dir_).permissions() & fs::perms::all);
  write("file", false);
  EXPECT_FALSE(ZvMakeFolders(path("file/sub")));
  EXPECT_FALSE(ZvMakeFolders(path("file")));
  EXPECT_FALSE(ZvMakeFolders(""));
}

// The program side of the next test: run by it in a process of its own (this test program
// again), the folders ZV_MAKE_FOLDERS made.
TEST(MakeFoldersChild, Makes) {
  const char *folder = std::getenv("ZV_MAKE_FOLDERS");
  if (!folder) GTEST_SKIP() << "run by the crash-point test";
  ASSERT_TRUE(ZvMakeFolders(folder));
}

// Each folder made is synced into its parent before the next is made in it, so that after a
// power cut a file saved (and synced) in the last is found by its path.
TEST_F(Folder, EachFolderMadeIsSyncedIntoItsParent) {
  if (!ZvCrashPointsAvailable()) GTEST_SKIP() << "no crash points on this machine";
  dir_ = fs::canonical(dir_).string();  // as the traced program's descriptors name it
  ZvCrashPlan plan;
  plan.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=MakeFoldersChild.*"};
  plan.env = {"ZV_MAKE_FOLDERS=" + path("a/b")};
  plan.watched = {path("a")};
  plan.exact = {dir_};
  ZvCrashResult run = ZvRunWithCrashPoint(plan);
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.seen, (std::vector<std::string>{"mkdir " + path("a"), "fsync " + dir_, "mkdir " + path("a/b"),
                                                "fsync " + path("a")}));
  // Nothing is written where nothing is missing.
  run = ZvRunWithCrashPoint(plan);
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.seen.empty());
}

// A replaced file keeps its mode, a new one is the user's alone; a folder that is not there
// is a failure that leaves nothing behind.
TEST_F(Folder, ReplacesAFileWhole) {
  write("prefs.plist", false);
  fs::permissions(path("prefs.plist"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(ZvReplaceFile(path("prefs.plist"), "new bytes", 9));
  ASSERT_TRUE(ZvReplaceFile(path("fresh"), "", 0));
  std::ifstream in(path("prefs.plist"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "new bytes");
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
            fs::status(path("prefs.plist")).permissions() & fs::perms::all);
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(path("fresh")).permissions() & fs::perms::all);
  EXPECT_EQ(0u, fs::file_size(path("fresh")));
  EXPECT_FALSE(ZvReplaceFile(path("none/prefs.plist"), "x", 1));
  EXPECT_FALSE(ZvReplaceFile(dir_ + "/", "x", 1));
  EXPECT_EQ((std::vector<std::string>{"fresh", "prefs.plist"}), names());
}

// A damaged file goes aside under a dated name, never over an earlier copy; a file that is
// not there changes nothing.
TEST_F(Folder, KeepsADamagedFileAsideUnderADatedName) {
  std::vector<std::string> copies;
  for (int i = 0; i < 3; ++i) {
    std::ofstream(path("jkrc")) << "damaged " << i;
    const std::string copy = ZvKeepDamaged(path("jkrc"));
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(ZvFolderOf(copy), dir_);
    const std::string name = ZvNameOf(copy);
    // jkrc.damaged-YYYYMMDD-HHMMSS, then -2, -3 within one second
    ASSERT_GE(name.size(), 28u) << name;
    EXPECT_EQ(name.substr(0, 13), "jkrc.damaged-");
    for (size_t k : {13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 22u, 23u, 24u, 25u, 26u, 27u})
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[k]))) << name;
    EXPECT_EQ(name[21], '-');
    std::ifstream in(copy);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "damaged " + std::to_string(i));
    copies.push_back(copy);
  }
  EXPECT_FALSE(fs::exists(path("jkrc")));
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(std::unique(copies.begin(), copies.end()), copies.end());
  EXPECT_TRUE(ZvKeepDamaged(path("jkrc")).empty());
  EXPECT_EQ(names().size(), 3u);
}

}  // namespace
