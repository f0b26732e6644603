/*
 * Exercises the registry against real files: the fixture builds a bundle with two input modes in a
 * fresh temporary folder, and the tests take it through registering, enabling, selecting and
 * removal. Most checks read the state back through the public queries, which load the file again,
 * so they cover saving and loading as well.
 */
#include "ZvTextInputSources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class TisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/tis-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_bundle = m_dir + "/Zorivane2.app";
    fs::create_directories(m_bundle);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a test reads it.
    std::ofstream(m_bundle + "/Info.plist") <<
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>jp.pellavorni.inputmethod.Zorivane2</string>
<key>ComponentInputModeDict</key><dict><key>tsInputModeListKey</key><dict>
<key>jp.pellavorni.inputmethod.Zorivane2.Japanese</key><dict/>
<key>jp.pellavorni.inputmethod.Zorivane2.Roman</key><dict/></dict></dict></dict></plist>)";
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string m_dir, m_bundle;
};

TEST_F(TisTest, RegisteredModesStartDisabledAndOnlyEnabledOnesSelect) {
  // The "reg" folder does not exist yet; the first save has to make it.
  ZvTisRegistry tis(m_dir + "/reg/InputSources.plist");
  ASSERT_EQ(tis.registerInputSource(m_bundle), 0);
  ASSERT_EQ(tis.registerInputSource(m_bundle), 0);  // again: no duplicates
  EXPECT_EQ(tis.list(true).size(), 3u);
  EXPECT_TRUE(tis.list(false).empty());

  const std::string japanese = "jp.pellavorni.inputmethod.Zorivane2.Japanese";
  EXPECT_EQ(tis.select(japanese), kZvTisNotFound);  // not enabled yet
  EXPECT_EQ(tis.enable(japanese), 0);
  EXPECT_EQ(tis.select(japanese), 0);
  EXPECT_EQ(ZvTisRegistry(tis.path()).selected(), japanese);
  ASSERT_EQ(tis.sourcesWithIdentifier(japanese, false).size(), 1u);
  EXPECT_TRUE(tis.sourcesWithIdentifier(japanese, false)[0].selected);

  EXPECT_EQ(tis.disable(japanese), 0);
  EXPECT_EQ(tis.selected(), "");
  EXPECT_TRUE(tis.list(false).empty());
}

TEST_F(TisTest, BadArgumentsAndMissingBundles) {
  ZvTisRegistry tis(m_dir + "/InputSources.plist");
  EXPECT_EQ(tis.enable(""), kZvTisParamErr);
  EXPECT_EQ(tis.select(""), kZvTisParamErr);
  EXPECT_EQ(tis.registerInputSource(m_dir + "/none.app"), kZvTisNotFound);
  // No registry file exists at this point, so this also covers loading a missing one.
  EXPECT_EQ(tis.enable("no.such.source"), kZvTisNotFound);
  ASSERT_EQ(tis.registerInputSource(m_bundle), 0);
  EXPECT_EQ(tis.unregisterBundle("jp.pellavorni.inputmethod.Zorivane2"), 0);
  EXPECT_TRUE(tis.list(true).empty());
}

}  // namespace
