#include "ZvHelperKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(HelperPaths, CleanAbsolutePaths) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"/a/b", "/a/b"}, {"/a/b/", "/a/b"}, {"/", "/"},     {"a/b", ""},   {"/a/../b", ""},
               {"/a/./b", ""},   {"/a//b", ""},     {"/..", ""},    {"", ""},      {"/a/b..c", "/a/b..c"}};
  for (const Case &c : cases) EXPECT_EQ(ZvCleanAbsolutePath(c.in), c.out) << c.in;
  EXPECT_TRUE(ZvPathIsInside("/a/b/c", "/a/b"));
  EXPECT_FALSE(ZvPathIsInside("/a/bc", "/a/b"));  // a sibling with a longer name
  EXPECT_FALSE(ZvPathIsInside("/a/b", "/a/b"));
}

TEST(HelperPaths, ProductIdentifiers) {
  EXPECT_TRUE(ZvIsProductIdentifier("jp.pellavorni.Zorivane2.Update"));
  for (const char *bad : {"jp.pellavorni.Zorivane2", "jp.pellavorni.Zorivane2X.a", "org.example.x",
                          "jp.pellavorni.Zorivane2.a/../b", "jp.pellavorni.Zorivane2.."})
    EXPECT_FALSE(ZvIsProductIdentifier(bad)) << bad;
}

class HelperFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hkit-XXXXXX";
    m_dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string m_dir;
};

TEST_F(HelperFiles, RemovalNeverFollowsLinks) {
  fs::create_directories(m_dir + "/keep");
  std::ofstream(m_dir + "/keep/file") << "x";
  fs::create_directories(m_dir + "/tree/sub");
  std::ofstream(m_dir + "/tree/sub/f") << "x";
  fs::create_directory_symlink(m_dir + "/keep", m_dir + "/tree/link");
  fs::create_directory_symlink(m_dir + "/keep", m_dir + "/alias");
  EXPECT_TRUE(ZvRemoveTreeNoFollow(m_dir + "/tree"));
  EXPECT_FALSE(fs::exists(m_dir + "/tree"));
  EXPECT_TRUE(fs::exists(m_dir + "/keep/file"));
  EXPECT_FALSE(ZvRemoveTreeNoFollow(m_dir + "/alias/file"));  // a link on the way
  EXPECT_TRUE(fs::exists(m_dir + "/keep/file"));
  EXPECT_TRUE(ZvRemoveTreeNoFollow(m_dir + "/missing"));
  EXPECT_TRUE(ZvRemoveTreeNoFollow(m_dir + "/alias"));  // the link itself
  EXPECT_TRUE(fs::exists(m_dir + "/keep/file"));
}

TEST_F(HelperFiles, AutostartInsertFirstKeepsOthersInOrder) {
  std::ofstream(m_dir + "/b.desktop") << "[Desktop Entry]\nExec=\"/opt/b prog\" --x\nX-Zorivane2-Order=-3\n";
  std::ofstream(m_dir + "/a.desktop") << "[Desktop Entry]\nExec=/opt/a --y\n";
  ASSERT_TRUE(ZvAutostartInsertFirst(m_dir, "jp.pellavorni.Zorivane2.Enabler", "/opt/enabler"));
  std::vector<ZvAutostartEntry> entries = ZvAutostartEntries(m_dir);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].program, "/opt/enabler");
  EXPECT_EQ(entries[1].program, "/opt/b prog");
  EXPECT_EQ(entries[2].program, "/opt/a");
}

TEST_F(HelperFiles, Sha256OfAKnownText) {
  std::ofstream(m_dir + "/abc") << "abc";
  EXPECT_EQ(ZvSha256File(m_dir + "/abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ZvSha256File(m_dir + "/none"), "");
}

TEST(HelperTrust, ExpectedHashByName) {
  ZvPlistValue entry = ZvPlistValue::dictionary();
  entry.set("downloadURL", ZvPlistValue::string("https://example.invalid/dl/Dict.zip"));
  entry.set("sha256", ZvPlistValue::string("d"));
  ZvPlistValue files = ZvPlistValue::dictionary();
  files.set("a.dic", ZvPlistValue::string("a"));
  entry.set("fileHashes", files);
  EXPECT_EQ(ZvEntryExpectedHash(entry, "a.dic"), "a");
  EXPECT_EQ(ZvEntryExpectedHash(entry, "Dict.zip"), "d");
  EXPECT_EQ(ZvEntryExpectedHash(entry, "ict.zip"), "");  // not the download's whole name
  EXPECT_EQ(ZvEntryExpectedHash(entry, "b.dic"), "");
}

}  // namespace
