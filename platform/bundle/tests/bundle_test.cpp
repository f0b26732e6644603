/*
 * Tests the strings-table parser on text in memory, and bundles on real folders written under the
 * test's temporary directory. The bundle tests write an Info.plist first, since a folder without
 * one gives no bundle, and then follow a bundle through lookup, loading and class registration.
 */
#include "ZvBundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace {

std::string MakeTemp() {
  // mkdtemp replaces the X's in place, so t then holds the name of the new folder.
  std::string t = ::testing::TempDir() + "bundleXXXXXX";
  return mkdtemp(t.data()) ? t : std::string();
}

void Write(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Names a principal class but no executable; the load test splices an executable in.
const char *kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>t.bundle</string>
<key>CFBundleName</key><string>Plain</string>
<key>NSPrincipalClass</key><string>TObject</string>
</dict></plist>)";

struct TObject : ZvBundleObject {};

TEST(StringsTable, ParsesPairsCommentsAndEscapes) {
  std::map<std::string, std::string> t;
  // The doubled backslashes leave single ones for the parser to decode.
  ASSERT_TRUE(ZvParseStringsTable("/* c */ \"a\" = \"x\\ty\";\n// line\n\"b\"=\"\\\"q\\\"\\n\";\"\\U3012\" = \"m\";", &t));
  EXPECT_EQ(t["a"], "x\ty");
  EXPECT_EQ(t["b"], "\"q\"\n");
  EXPECT_EQ(t["\xE3\x80\x92"], "m");
}

TEST(StringsTable, RejectsBrokenTextKeepingEarlierPairs) {
  // The cases lack a semicolon, a value, a closing quote, a comment end, and two hex digits. In
  // the last, the quote after "12" is read as a digit and refused.
  for (const char *bad : {"\"a\" = \"b\"", "\"a\" = ;", "\"a\" = \"b", "/* open", "\"a\" = \"\\U12\";"}) {
    std::map<std::string, std::string> t;
    EXPECT_FALSE(ZvParseStringsTable(std::string("\"k\" = \"v\";") + bad, &t)) << bad;
    EXPECT_EQ(t["k"], "v") << bad;
  }
}

TEST(Bundle, InfoResourcesAndLocalisedStrings) {
  std::string dir = MakeTemp();
  Write(dir + "/Info.plist", kInfo);
  mkdir((dir + "/Resources").c_str(), 0700);
  mkdir((dir + "/Resources/ja.lproj").c_str(), 0700);
  Write(dir + "/Resources/ja.lproj/InfoPlist.strings", "\"Plain\" = \"平文\";");
  Write(dir + "/Resources/List.plist", "x");

  auto b = ZvBundle::bundleWithPath(dir);
  ASSERT_TRUE(b);
  // b still owns the bundle here, so the second lookup must answer the same object and not a new
  // one.
  EXPECT_EQ(b, ZvBundle::bundleWithPath(dir));
  EXPECT_EQ(b->bundleIdentifier(), "t.bundle");
  EXPECT_EQ(b->pathForResource("List", "plist"), dir + "/Resources/List.plist");
  EXPECT_EQ(b->pathForResource("Missing", "plist"), "");
  EXPECT_EQ(b->pathForResource("../Info", "plist"), "");
  EXPECT_EQ(b->localizedStringForKey("Plain", "", "InfoPlist"), "平文");
  EXPECT_EQ(b->localizedStringForKey("Other", "", "InfoPlist"), "Other");
  EXPECT_EQ(b->localizedStringForKey("Other", "dflt", "InfoPlist"), "dflt");
  EXPECT_EQ(b->localizedStringForKey("", "", "InfoPlist"), "");

  EXPECT_TRUE(b->load(nullptr));  // no executable: a resource bundle
  // Loaded, yet no class is registered, so the name in Info.plist finds nothing.
  EXPECT_EQ(b->principalClass(), nullptr);
  ZvBundleClassRegistry r;
  r.add<TObject>("TObject");
  b->registerClasses(r);
  ASSERT_NE(b->principalClass(), nullptr);
  auto obj = b->principalClass()->create();
  // typeid on a reference to a polymorphic base gives the dynamic type, TObject, which is the key
  // add<TObject>() recorded.
  ZvBundleObject &ref = *obj;
  EXPECT_EQ(ZvBundle::bundleForClass(typeid(ref)), b);

  EXPECT_EQ(ZvBundle::bundleWithPath(dir + "/nothing"), nullptr);
}

TEST(Bundle, LoadFailsForMissingOrUnsafeExecutable) {
  // "missing.so" passes the name check and fails in dlopen; "../x.so" is refused for its slash.
  for (const char *exe : {"missing.so", "../x.so"}) {
    std::string dir = MakeTemp();
    std::string info = kInfo;
    // 7 is the length of "</dict>", so the new key goes in just before the dictionary closes.
    info.replace(info.find("</dict>"), 7, std::string("<key>CFBundleExecutable</key><string>") + exe + "</string></dict>");
    Write(dir + "/Info.plist", info);
    auto b = ZvBundle::bundleWithPath(dir);
    ASSERT_TRUE(b);
    std::string error;
    EXPECT_FALSE(b->load(&error)) << exe;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(b->isLoaded());
  }
}

}  // namespace
