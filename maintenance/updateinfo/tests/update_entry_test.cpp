/*
 * Checks update entries from parsing to download with GoogleTest. Property-list dictionaries built
 * by two helpers go through the list parser or straight into an entry, and the tests read back
 * validity, converted fields, size text, version order and system range. The download tests run
 * against a local HTTP server and turn the main run loop until a recording delegate sees the end.
 * Saved downloads are remembered in shared preferences under the entry's identifier, so those
 * tests set up a test home before anything else. The system version override is static too, and
 * has to be cleared after use.
 */
#include "UpdateTestHome.h"
#include "ZupEntry.h"
#include "ZvRunLoop.h"
#include "ZvTestHttpServer.h"

#include "Votra/VoPreferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace entry_test {

using V = ZvPlistValue;

// Gives a dictionary that passes validation as it stands, with a package path as its install
// target. Tests then change or remove single keys, so a dropped entry can be traced to that one
// key.
V entryDict(const std::string &id, const std::string &version, const char *date = "2024/03/05") {
  V d = V::dictionary();
  d.set("identifier", V::string(id));
  d.set("name", V::string("Item " + id));
  d.set("displayVersion", V::string(version));
  d.set("version", V::string(version));
  d.set("downloadURL", V::string("https://example.org/" + id + ".zip"));
  d.set("date", V::string(date));
  d.set("packagePath", V::string("pkg/Item.pkg"));
  return d;
}

// The default format and identifier are the accepted pair; a test overrides one at a time to see
// the whole list refused.
V info(V::Array entries, int64_t format = 1, const char *ident = "zorivane_software_update") {
  V d = V::dictionary();
  d.set("zup_identifier", V::string(ident));
  d.set("zup_format", V::integer(format));
  d.set("zup_entries", V::array(std::move(entries)));
  return d;
}

// A refused list gives an empty optional, while a valid list without entries gives an engaged
// optional holding an empty vector. Callers can therefore tell malformed information from having
// no updates.
TEST(UpdateInformation, MalformedInformationGivesNoEntriesAtAll) {
  EXPECT_FALSE(ZupEntry::entriesFromUpdateDictionary(info({entryDict("a", "1")}, 2)));
  EXPECT_FALSE(ZupEntry::entriesFromUpdateDictionary(info({entryDict("a", "1")}, 1, "other")));
  V notArray = info({});
  notArray.set("zup_entries", V::dictionary());
  EXPECT_FALSE(ZupEntry::entriesFromUpdateDictionary(notArray));
  auto empty = ZupEntry::entriesFromUpdateDictionary(info({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Of the ten values passed in, four survive in their original order. A bad item is dropped alone
// and does not spoil its neighbours.
TEST(UpdateInformation, KeepsValidDictionariesInOrder) {
  V copy = entryDict("copy", "1");
  copy.remove("packagePath");
  copy.set("installPath", V::string("~/Library/Dictionaries"));
  V copyNames = copy;
  copyNames.set("filenames", V::array({V::string("a.dic"), V::string("b.dic")}));
  V copyString = copy;
  copyString.set("filenames", V::string("a.dic"));
  V copyEscape = copy;
  // One name that climbs out of the install folder rejects the whole entry, even though a.dic
  // beside it is acceptable; the bad name is not merely filtered out.
  copyEscape.set("filenames", V::array({V::string("a.dic"), V::string("../../.bashrc")}));
  V copyDots = copy;
  copyDots.set("filenames", V::array({V::string("..")}));
  V noTarget = entryDict("none", "1");
  // With neither a package path nor an install path left, the entry has nothing to install and is
  // dropped.
  noTarget.remove("packagePath");
  V noDate = entryDict("nodate", "1");
  // A missing date key drops the entry, unlike a date string that is present but cannot be read.
  noDate.remove("date");
  V hyphen = entryDict("hyphen", "1", "2024-03-05");

  auto entries = ZupEntry::entriesFromUpdateDictionary(
      info({entryDict("pkg", "1"), V::string("not a dictionary"), copy, copyNames, copyString, copyEscape, copyDots,
            noTarget, noDate, hyphen}));
  ASSERT_TRUE(entries);
  std::vector<std::string> ids;
  // Several inputs share the identifier "copy", so the suffix shows which of them came through.
  for (auto &e : *entries) ids.push_back(e->identifier() + (e->filenames() ? "+names" : ""));
  EXPECT_EQ(ids, (std::vector<std::string>{"pkg", "copy", "copy+names", "hyphen"}));
  // A hyphenated date reads as none, though the entry stays valid.
  EXPECT_FALSE(entries->back()->date());
  EXPECT_TRUE(entries->front()->date());
}

TEST(UpdateEntry, FieldsAndTheirConversions) {
  UpdateTestHome home;
  V d = entryDict("x", "2.0", "2024/3/5");
  d.set("installPath", V::string("~/Dictionaries"));
  d.set("targetPath", V::string("~/Item.app"));
  d.set("installDefault", V::boolean(true));
  d.set("maximumVersion", V::string("1.0"));
  d.set("updaterType", V::integer(1));
  ZupEntry e(d);
  // The tilde is expanded against the test home for the install path only; the target path keeps
  // it as written.
  EXPECT_EQ(e.installPath(), home.path + "/Dictionaries");
  EXPECT_EQ(e.targetPath(), "~/Item.app");
  EXPECT_TRUE(e.shouldInstall());
  EXPECT_FALSE(e.updateOnly());
  EXPECT_EQ(e.maximumVersion(), "");  // only "maxmumVersion" bounds the installed version
  EXPECT_EQ(e.updaterType(), 1);
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024, and -1 lets mktime
  // work out daylight saving. The expected value is local midnight, moved from the 1970 epoch to
  // seconds since the start of 2001 UTC.
  tm.tm_year = 124, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_isdst = -1;
  EXPECT_EQ(*e.date(), static_cast<double>(mktime(&tm)) - 978307200.0);
  V asDate = entryDict("y", "1");
  asDate.set("date", V::date(1234.5));
  EXPECT_EQ(*ZupEntry(asDate).date(), 1234.5);
}

// Units step by 1000, and a value stays in the smaller unit a little past the step: 1100 is still
// bytes, 1101 becomes 1.10 KB. Decimals shrink as the number grows: 9999 rounds to 10.00 KB, 10000
// shows 10.0 KB, and 999999 is cut to 999 KB. GB is the largest unit. Strings count by their
// leading digits; missing or negative sizes show 0 B.
TEST(UpdateEntry, SizeText) {
  struct Case {
    V size;
    const char *text;
  } cases[] = {
      {V::integer(1100), "1100 B"},        {V::integer(1101), "1.10 KB"},     {V::integer(9999), "10.00 KB"},
      {V::integer(10000), "10.0 KB"},      {V::integer(25000), "25.0 KB"},   {V::integer(999999), "999 KB"},
      {V::integer(1000000), "1000 KB"},    {V::integer(5000000000), "5.00 GB"},
      {V::string("5000000000"), "5.00 GB"}, {V::string("12abc"), "12 B"},    {V(), "0 B"},
      {V::integer(-5), "0 B"},             {V::integer(7000000000000000), "7000000 GB"},
  };
  for (const auto &c : cases) {
    V d = entryDict("s", "1");
    // A null size stands for a dictionary without the key.
    if (!c.size.isNull()) d.set("size", c.size);
    EXPECT_EQ(ZupEntry(d).displayDownloadSizeString(), c.text) << c.text;
  }
}

// Versions compare character by character here, so "1.9" is newer than "1.10" because '9' sorts
// after '1'. Dates decide only between equal versions, and any entry is newer than null.
TEST(UpdateEntry, NewerComparesPlainStringsThenDates) {
  ZupEntry v110(entryDict("a", "1.10")), v19(entryDict("a", "1.9"));
  EXPECT_TRUE(v19.isNewer(&v110));
  EXPECT_FALSE(v110.isNewer(&v19));
  EXPECT_TRUE(v110.isNewer(nullptr));
  ZupEntry early(entryDict("a", "2", "2024/01/01")), late(entryDict("a", "2", "2024/01/02"));
  EXPECT_TRUE(late.isNewer(&early));
  EXPECT_FALSE(early.isNewer(&late));
  EXPECT_FALSE(late.isNewer(&late));
  EXPECT_TRUE(late.isEqual(&late));
  EXPECT_FALSE(late.isEqual(&early));
}

// Digit runs compare as numbers, unlike in isNewer: 10 beats 9 in "1.10" against "1.9", and "1.01"
// equals "1.1". The result must be exactly -1, 0 or 1.
TEST(UpdateEntry, NumericComparison) {
  struct Case {
    const char *a, *b;
    int order;
  } cases[] = {{"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"2.0", "2.0", 0}, {"2.0.1", "2.0", 1},
               {"10", "9", 1},     {"1.01", "1.1", 0},  {"1.0a", "1.0b", -1}, {"", "1", -1}};
  for (const auto &c : cases) EXPECT_EQ(ZupCompareNumeric(c.a, c.b), c.order) << c.a << " " << c.b;
}

// Bounds compare numerically: 10.10.0 satisfies a minimum of 10.9 and exceeds a maximum of 10.9.9.
TEST(UpdateEntry, SystemRange) {
  struct Case {
    const char *min, *max, *system;
    bool applies;
  } cases[] = {{nullptr, nullptr, "", true},   {"10.9", nullptr, "10.10.0", true}, {"10.11", nullptr, "10.10.0", false},
               {nullptr, "10.9.9", "10.10.0", false}, {"6.1", "6.9", "6.1.0", true}, {"1", nullptr, "", false}};
  for (const auto &c : cases) {
    ZupEntry::setSystemVersionForTesting(std::string(c.system));
    V d = entryDict("os", "1");
    if (c.min) d.set("minimumSystemVersion", V::string(c.min));
    if (c.max) d.set("maximumSystemVersion", V::string(c.max));
    EXPECT_EQ(ZupEntry(d).validateCurrentSystem(), c.applies) << (c.min ? c.min : "-") << " " << c.system;
  }
  // The override outlives the loop, so it is cleared for later tests. The loop uses EXPECT, not
  // ASSERT, so a failed case still reaches this line.
  ZupEntry::setSystemVersionForTesting(std::nullopt);
}

// Records the order of callbacks. Both endings set the flag, so a wait on it also stops when the
// download fails.
struct Watcher : ZupEntryDownloadDelegate {
  std::vector<std::string> calls;
  bool done = false;
  void entryDidBeginDownloading(ZupEntry *) override { calls.push_back("begin"); }
  void entryDidReceiveDownloadResponse(ZupEntry *) override { calls.push_back("response"); }
  void entryDidFinishDownloading(ZupEntry *) override {
    calls.push_back("finish");
    done = true;
  }
  void entryDidFailToDownload(ZupEntry *) override {
    calls.push_back("fail");
    done = true;
  }
};

TEST(UpdateEntry, DownloadIsSavedAndReusedWhileTheEntryIsUnchanged) {
  UpdateTestHome home;
  ZvTestHttpServer server;
  server.set("/files/Item.zip", {200, "", "zipped bytes"});
  V d = entryDict("jp.example.item", "1.0");
  d.set("downloadURL", V::string(server.url("/files/Item.zip")));

  auto entry = ZupEntry::initWithDictionary(&d);
  Watcher w;
  EXPECT_FALSE(entry->startDownload(&w, false));  // not chosen, not forced
  EXPECT_EQ(entry->status(), 0);
  EXPECT_FALSE(entry->error());
  ASSERT_TRUE(entry->startDownload(&w, true));
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return w.done; }, std::chrono::seconds(20)));
  EXPECT_EQ(w.calls, (std::vector<std::string>{"begin", "response", "finish"}));
  EXPECT_EQ(entry->status(), 2);
  // The body "zipped bytes" is 12 bytes long.
  EXPECT_EQ(entry->downloadedSize(), 12);
  EXPECT_EQ(entry->totalSize(), 12);
  std::string path = entry->downloadPath();
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(ZupDownloadFolder()));
  EXPECT_FALSE(entry->startDownload(&w, true));  // only from status 0

  // A later run with the same entry takes the file; a changed entry does not.
  EXPECT_EQ(ZupEntry(d).status(), 2);
  EXPECT_EQ(ZupEntry(d).downloadPath(), path);
  V changed = d;
  // The identifier is unchanged, so the same saved record is found, but its stored information no
  // longer matches.
  changed.set("version", V::string("1.1"));
  EXPECT_EQ(ZupEntry(changed).status(), 0);
  // Looking up the changed entry must not discard the record or the file of the original.
  EXPECT_EQ(ZupEntry(d).status(), 2);
  EXPECT_TRUE(fs::exists(path));
  entry->deleteDownloadFiles();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(entry->status(), 0);

  // A saved path outside the download folder is neither taken nor removed.
  std::string outside = home.path + "/precious.txt";
  std::ofstream(outside) << "keep";
  // Builds the saved record by hand. Its information equals the entry's own, so only the path's
  // location can cause the refusal.
  V saved = V::dictionary();
  saved.set("downloadPath", V::string(outside));
  saved.set("info", d);
  VoPreferences::sharedPreferences()->setValue("jp.example.item", saved);
  ZupEntry tampered(d);
  EXPECT_EQ(tampered.status(), 0);
  tampered.deleteDownloadFiles();
  EXPECT_TRUE(fs::exists(outside));
}

// Downloads go under the user's own home, never to a fixed name another user could make.
TEST(UpdateEntry, DownloadFolderIsPrivateUnderTheHome) {
  UpdateTestHome home;
  const std::string folder = home.path + "/.cache/Zorivane2/Updates";
  fs::create_directories(folder);
  // Starts with the folder open to everyone, so the later check proves that asking for the folder
  // narrows its permissions.
  fs::permissions(folder, fs::perms::all);
  EXPECT_EQ(ZupDownloadFolder(), folder);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);  // made private
  // A link in its place is refused, not followed.
  fs::remove(folder);
  // The link's target exists, so the refusal comes from the link itself and not from a dangling
  // path.
  fs::create_directories(home.path + "/elsewhere");
  fs::create_directory_symlink(home.path + "/elsewhere", folder);
  EXPECT_EQ(ZupDownloadFolder(), "");
}

// Covers two kinds of failure: a redirect, which fails through the delegate after the start
// succeeded, and a plain http address, which is refused by the start call itself.
TEST(UpdateEntry, FailedDownloadKeepsTheError) {
  UpdateTestHome home;
  ZvTestHttpServer server;
  server.set("/moved", {301, "Location: /files/Item.zip\r\n", ""});
  V d = entryDict("jp.example.item", "1.0");
  d.set("downloadURL", V::string(server.url("/moved")));
  ZupEntry entry(d);
  Watcher w;
  ASSERT_TRUE(entry.startDownload(&w, true));
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return w.done; }, std::chrono::seconds(20)));
  EXPECT_EQ(w.calls.back(), "fail");
  EXPECT_EQ(entry.status(), 0);
  ASSERT_TRUE(entry.error());
  EXPECT_EQ(entry.error()->domain, kZvURLErrorDomain);
  EXPECT_EQ(entry.downloadPath(), "");
  // No request for the redirect's destination shows that the redirect was not followed.
  EXPECT_EQ(server.hits("/files/Item.zip"), 0);

  V plain = entryDict("jp.example.plain", "1.0");
  plain.set("downloadURL", V::string("http://example.org/Item.zip"));
  ZupEntry refused(plain);
  // The watcher's flag is still set from the first download, so it could not be waited on again;
  // the refusal is read from the return value and the error.
  EXPECT_FALSE(refused.startDownload(&w, true));
  ASSERT_TRUE(refused.error());
  EXPECT_EQ(refused.error()->domain, kZupEntryErrorDomain);
  EXPECT_EQ(refused.error()->code, -1);
}

}  // namespace entry_test
