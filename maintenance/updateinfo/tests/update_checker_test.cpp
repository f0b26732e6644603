/*
 * Tests the update check at two levels. The applicability tests build entries as property lists
 * and ask checkEntry() about bundles and dictionaries made in a temporary home. The checker tests
 * serve such lists from a local HTTP server and turn the main run loop until the listener has seen
 * the check end. Each test has its own home, which must exist before files are made in it or a
 * download is started.
 */
#include "QELDicMgr.h"
#include "UpdateTestHome.h"
#include "ZupUpdateChecker.h"
#include "ZvRunLoop.h"
#include "ZvTestHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace checker_test {

using V = ZvPlistValue;

// The fields that both kinds of entry share; package() and copyFiles() add what their rule needs.
V entryDict(const std::string &id, const std::string &version) {
  V d = V::dictionary();
  d.set("identifier", V::string(id));
  d.set("name", V::string(id));
  d.set("displayVersion", V::string(version));
  d.set("version", V::string(version));
  d.set("downloadURL", V::string("https://example.org/x.zip"));
  d.set("date", V::string("2024/01/01"));
  return d;
}

// Sets no updaterType: the expectations below rely on such an entry being handled by the package
// rule.
V package(const std::string &id, const std::string &version, const std::string &target) {
  V d = entryDict(id, version);
  d.set("packagePath", V::string("Item.pkg"));
  d.set("targetPath", V::string(target));
  return d;
}

V copyFiles(const std::string &id, const std::string &version, const std::string &folder, V::Array names) {
  V d = entryDict(id, version);
  d.set("updaterType", V::integer(1));
  d.set("installPath", V::string(folder));
  d.set("filenames", V::array(std::move(names)));
  return d;
}

void makeBundle(const std::string &path, const std::string &id, const std::string &version) {
  fs::create_directories(path);
  V info = V::dictionary();
  info.set("CFBundleIdentifier", V::string(id));
  info.set("CFBundleVersion", V::string(version));
  // A fatal assertion leaves only this helper, not the calling test, and needs a function
  // returning void.
  ASSERT_TRUE(ZvPlistWriteFile(path + "/Info.plist", info, ZvPlistFormat::XML));
}

// A local day days away from today, written "yyyyMMdd".
std::string day(int days) {
  time_t now = time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // mktime carries days beyond the month's end, so 31 January plus 1 becomes 1 February. Noon
  // keeps a clock change of an hour from moving the result to another day.
  tm.tm_mday += days;
  tm.tm_hour = 12;
  mktime(&tm);
  char text[16];
  strftime(text, sizeof text, "%Y%m%d", &tm);
  return text;
}

// A user dictionary: the engine writes the day it was made into its header.
void makeDictionary(const std::string &path) {
  QDictionary *dic = QDMCreateDictionary(path.c_str(), 2);
  ASSERT_NE(dic, nullptr);
  ASSERT_EQ(QDMCloseDictionary(dic), QS_Success);
}

// Goes through checkEntry(), so the system check and the choice by updaterType are tested too.
bool applies(const V &d) { return ZupUpdateChecker::checkEntry(ZupEntry(d)); }

TEST(UpdateApplicability, InstalledBundlesCompareNumerically) {
  UpdateTestHome home;
  std::string app = home.path + "/Apps/Item.app";
  makeBundle(app, "jp.example.item", "1.10");
  // As text, 1.9 would sort above 1.10; these three lines hold only if the parts compare as
  // numbers and an equal version doesn't apply.
  EXPECT_FALSE(applies(package("jp.example.item", "1.9", app)));
  EXPECT_TRUE(applies(package("jp.example.item", "1.11", app)));
  EXPECT_FALSE(applies(package("jp.example.item", "1.10", app)));
  // The version is higher, but the bundle at the target has another identifier.
  EXPECT_FALSE(applies(package("jp.example.other", "2.0", app)));
  V bounded = package("jp.example.item", "2.0", app);
  bounded.set("minimumVersion", V::string("1.2"));
  EXPECT_TRUE(applies(bounded));
  // The maximum limits the installed 1.10, not the offered 2.0, and 10 is above 9. The key has to
  // keep this spelling, or the bound is not seen and the entry still applies.
  bounded.set("maxmumVersion", V::string("1.9"));
  EXPECT_FALSE(applies(bounded));

  // Copy-files: the same bundle in the install folder.
  EXPECT_FALSE(applies(copyFiles("jp.example.item", "1.9", home.path + "/Apps", {V::string("Item.app")})));
  EXPECT_TRUE(applies(copyFiles("jp.example.item", "1.11", home.path + "/Apps", {V::string("Item.app")})));

  // Nothing at the target: applies unless it only updates.
  V missing = package("jp.example.item", "2.0", home.path + "/nothing");
  EXPECT_TRUE(applies(missing));
  missing.set("updateOnly", V::boolean(true));
  EXPECT_FALSE(applies(missing));
  // Another updater type never applies.
  V other = package("jp.example.item", "2.0", home.path + "/nothing");
  other.set("updaterType", V::integer(7));
  EXPECT_FALSE(applies(other));
}

TEST(UpdateApplicability, DictionaryDates) {
  UpdateTestHome home;
  std::string dic = home.path + "/User.dic";
  makeDictionary(dic);
  // Fatal, because the next line dereferences the optional.
  ASSERT_TRUE(ZupUpdateChecker::dateOfDictionaryAtPath(dic));
  EXPECT_EQ(*ZupUpdateChecker::dateOfDictionaryAtPath(dic), *ZupDateFromCompactString(day(0)));
  fs::create_symlink(dic, home.path + "/link.dic");
  // The date comes from the file behind the link.
  EXPECT_EQ(ZupUpdateChecker::dateOfDictionaryAtPath(home.path + "/link.dic"),
            ZupUpdateChecker::dateOfDictionaryAtPath(dic));
  std::ofstream(home.path + "/junk.dic") << "not a dictionary at all";
  EXPECT_FALSE(ZupUpdateChecker::dateOfDictionaryAtPath(home.path + "/junk.dic"));

  // The dictionary is dated today, day(0), so only a later version can apply. A minimum of
  // tomorrow or a maximum of yesterday then refuses it. The bound 2013 has four characters and is
  // ignored; if it counted as a maximum, the last case would be false.
  struct Case {
    std::string version, min, max;
    bool applies;
  } cases[] = {
      {day(1), "", "", true},          {day(0), "", "", false},
      {day(-1), "", "", false},        {day(30), "2013", "", true},
      {day(30), day(1), "", false},    {day(30), "", day(-1), false},
      {day(30), day(-1), day(1), true}, {day(30), "", "2013", true},
  };
  for (const auto &c : cases) {
    V d = package("jp.example.dic", c.version, dic);
    if (!c.min.empty()) d.set("minimumVersion", V::string(c.min));
    if (!c.max.empty()) d.set("maxmumVersion", V::string(c.max));
    EXPECT_EQ(applies(d), c.applies) << c.version << " " << c.min << " " << c.max;
  }
  // An unreadable date applies.
  EXPECT_TRUE(applies(package("jp.example.dic", "20200101", home.path + "/junk.dic")));

  // Copy-files: the first name present and current, the second missing.
  V two = copyFiles("jp.example.dic", day(0), home.path, {V::string("User.dic"), V::string("Absent.dic")});
  // User.dic is dated today and so not older than the entry; the missing Absent.dic alone makes it
  // apply. With updateOnly missing names are skipped, and nothing is left to qualify.
  EXPECT_TRUE(applies(two));
  two.set("updateOnly", V::boolean(true));
  EXPECT_FALSE(applies(two));
}

// Records the start and end calls in order and leaves out progress, so the expected lists stay
// short. Either way of ending sets done, which is what the run loop waits for.
struct Listener : ZupUpdateCheckerDelegate {
  std::vector<std::string> calls;
  std::optional<ZupError> error;
  bool done = false;
  void updateCheckerDidStartChecking(ZupUpdateChecker *) override { calls.push_back("start"); }
  void updateCheckerDidFinishChecking(ZupUpdateChecker *) override {
    calls.push_back("finish");
    done = true;
  }
  void updateCheckerDidFailWithError(ZupUpdateChecker *, const ZupError &e) override {
    calls.push_back("fail");
    error = e;
    done = true;
  }
};

std::string serialised(const V &v) {
  std::vector<uint8_t> out;
  ZvPlistSerialize(v, ZvPlistFormat::XML, &out);
  return std::string(out.begin(), out.end());
}

// The format can be set so that a test can offer a list the reader must refuse.
V info(V::Array entries, int64_t format = 1) {
  V d = V::dictionary();
  d.set("zup_identifier", V::string("zorivane_software_update"));
  d.set("zup_format", V::integer(format));
  d.set("zup_entries", V::array(std::move(entries)));
  return d;
}

// Members are built in this order and destroyed in reverse, so home sets the environment before
// the checker exists and removes its folder after checker and server are gone.
class CheckerTest : public ::testing::Test {
 protected:
  // Starts with a fresh listener, so the calls belong to this check alone. False means that the
  // start was refused or that no end came within 20 seconds.
  bool check(const std::string &path) {
    l = Listener();
    checker.setDelegate(&l);
    if (!checker.startCheck(server.url(path))) return false;
    return ZvRunLoop::main().runUntil([&] { return l.done; }, std::chrono::seconds(20));
  }
  UpdateTestHome home;
  ZvTestHttpServer server;
  ZupUpdateChecker checker;
  Listener l;
};

TEST_F(CheckerTest, KeepsTheNewestApplicableEntryPerItem) {
  std::string none = home.path + "/none";
  // Nothing exists at the target, so all four apply and only the choice per identifier decides:
  // 2.1 replaces 2.0 and goes behind b, and 1.5 is dropped.
  server.set("/info.plist", {200, "", serialised(info({package("a", "2.0", none), package("b", "1.0", none),
                                                       package("a", "2.1", none), package("a", "1.5", none)}))});
  ASSERT_TRUE(check("/info.plist"));
  EXPECT_EQ(l.calls, (std::vector<std::string>{"start", "finish"}));
  std::vector<std::string> found;
  for (auto &e : checker.foundEntries()) found.push_back(e->identifier() + " " + e->version());
  EXPECT_EQ(found, (std::vector<std::string>{"b 1.0", "a 2.1"}));
  EXPECT_FALSE(checker.isInChecking());
}

TEST_F(CheckerTest, MalformedInformationFinishesWithNothing) {
  server.set("/format2", {200, "", serialised(info({package("a", "2.0", home.path + "/none")}, 2))});
  server.set("/junk", {200, "", "<html>not a property list</html>"});
  // An unsupported format, a body that is no property list and a path never set on the server:
  // each ends as a normal finish without entries.
  for (const char *path : {"/format2", "/junk", "/missing"}) {
    ASSERT_TRUE(check(path)) << path;
    EXPECT_EQ(l.calls.back(), "finish") << path;
    EXPECT_TRUE(checker.foundEntries().empty()) << path;
  }
}

TEST_F(CheckerTest, StartingTwiceAndFailures) {
  server.set("/info.plist", {200, "", serialised(info({}))});
  Listener first;
  checker.setDelegate(&first);
  ASSERT_TRUE(checker.startCheck(server.url("/info.plist")));
  // Refused because the first check is still running; the hit count of 1 below shows that no
  // second request went out.
  EXPECT_FALSE(checker.startCheck(server.url("/info.plist")));
  EXPECT_FALSE(ZupUpdateChecker().startCheck(""));
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return first.done; }, std::chrono::seconds(20)));
  EXPECT_EQ(first.calls.back(), "finish");
  EXPECT_EQ(server.hits("/info.plist"), 1);

  EXPECT_FALSE(checker.startCheck("http://example.org/info.plist"));  // plain http elsewhere
  ASSERT_TRUE(checker.startCheck("http://127.0.0.1:1/info.plist"));
  // The listener is changed after the start and still gets the failure, because it is reported
  // while the run loop turns.
  l = Listener();
  checker.setDelegate(&l);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return l.done; }, std::chrono::seconds(20)));
  ASSERT_TRUE(l.error);
  EXPECT_EQ(l.error->domain, kZvURLErrorDomain);
  EXPECT_FALSE(checker.isInChecking());

  // Cancelling ends the check; the next one may start.
  server.set("/big", {200, "", std::string(1 << 20, ' ')});
  ASSERT_TRUE(checker.startCheck(server.url("/big")));
  // The run loop hasn't turned since the start, so the download is still held and cancel() ends
  // the check itself, without waiting for a callback.
  checker.cancel();
  EXPECT_TRUE(checker.isCancelled());
  // A new start clears the cancelled flag; otherwise analyse() would report a cancellation.
  EXPECT_TRUE(check("/info.plist"));
}

}  // namespace checker_test
