// The server's dictionary set over the scripted engine: the start-up set, per-key rebuilds,
// holds through the requests, owners that quit, status bits and their notification, the
// file presenter (coordinated access, deletions, conflict versions), default dictionaries.
#include "QELAddressBook.h"
#include "QELAddressMe.h"
#include "QELDictionaryManager.h"
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/server_support.h"

#include "QELDicMgr.h"
#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "wire_bytes.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvDistributedNotification.h"
#include "ZvIpc.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qel2server::QELDictionaryManager;
using qel2server::QELServer;

// Writes the file anew and creates its parent folders first. The stream is a temporary that closes
// at the end of its statement, so the text is on disk when this returns. A later call on the same
// path truncates the file and writes in place, which is not the same event as a rename onto the
// path.
void Touch(const std::string &path, const std::string &text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// Sets access and modification time alike, in whole seconds. Call it after Touch, because writing
// the file gives it the current time again.
void SetModified(const std::string &path, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The built-in emoji dictionaries' file names.
const char kEmoji[] = "\xE7\xB5\xB5\xE6\x96\x87\xE5\xAD\x97.nndic";
const char kNlpEmoji[] = "\xE7\xB5\xB5\xE6\x96\x87\xE5\xAD\x97.nnlpn";

// Runs a server inside the test process on a scripted engine, with its own data folder, user data
// and preferences for each test. Tests create the dictionary files first and the server after
// them, since the server takes its start-up set from what is on disk by then.
class DictionarySetTest : public ::testing::Test {
 protected:
  // The order matters: the environment variable, the emptied folders and the preferences must be
  // in place before a test constructs its server. The static counter gives each test of the
  // process a data folder of its own, such as std1 and then std2, so no built-in file is carried
  // over.
  void SetUp() override {
    TestRoot();
    fake::reset();
    static int n = 0;
    _data = TestRoot() + "/std" + std::to_string(++n);
    fs::create_directories(_data);
    setenv("ZORIVANE2_DATA_DIR", _data.c_str(), 1);
    std::error_code ec;
    fs::remove_all(VoFileDefaults::userDataPath(), ec);
    fs::remove_all(VoFileDefaults::sharedDataPath(), ec);
    StorePreferences(ZvPlistValue::dictionary());
    // The callback holds this fixture's address, so TearDown has to remove the observer before the
    // fixture is destroyed. A notification without an integer status is recorded as -1, which
    // keeps it visible in the expected lists instead of dropping it.
    _statusObserver = ZvDistributedNotificationCenter::defaultCenter().addObserver(
        kQELRPCDictionaryStatusDidChangeNotification, [this](const std::string &, const ZvPlistValue &info) {
          int64_t v = -1;
          if (const ZvPlistValue *s = info.get("dictionaryStatus")) s->integerValue(&v);
          _statuses.push_back(static_cast<int>(v));
        });
  }
  void TearDown() override {
    ZvDistributedNotificationCenter::defaultCenter().removeObserver(_statusObserver);
    StorePreferences(ZvPlistValue());
    unsetenv("ZORIVANE2_DATA_DIR");
  }
  // A dictionary, even an empty one, is written as the domain's file, while a value that is no
  // dictionary removes the file. SetUp uses the first form and TearDown the second. The reset
  // comes last, once the file has its new state.
  static void StorePreferences(const ZvPlistValue &prefs) {
    std::string file = VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain);
    fs::create_directories(VoFileDefaults::configHome());
    if (prefs.dictionaryValue() != nullptr)
      ASSERT_TRUE(ZvPlistWriteFile(file, prefs, ZvPlistFormat::XML));
    else
      unlink(file.c_str());
    VoPreferences::resetForTesting();
  }
  // Puts a one-byte file into the test's data folder and returns its path. The scripted engine
  // mounts it by name, so the contents need not be a real dictionary. Call it before constructing
  // the server if the start-up set is to contain it.
  std::string Builtin(const char *name) {
    std::string p = _data + "/" + name;
    Touch(p);
    return p;
  }
  // What the scripted engine has mounted in one context, in mount order. The list is a copy, so
  // one taken earlier does not change with later mounts.
  static std::vector<std::string> Mounted(qel2server::QELContext *c) { return fake::state().mounted[c->context()]; }
  // The manager's own entries as pairs of mount type and path, in order. This differs from
  // Mounted: an entry can stay in the set while its file is mounted in no context, as after a
  // deletion.
  static std::vector<std::pair<uint32_t, std::string>> Set(QELServer &s) {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const auto &d : s.dictionaryManager()->dictionaries()) out.emplace_back(d->mountType(), d->path());
    return out;
  }
  // The status notifications that arrive within a short time.
  std::vector<int> Statuses(size_t atLeast) {
    // Waits up to two seconds for the expected number, then serves one more turn so that a surplus
    // notification shows up too. The result may thus be shorter or longer than asked, and
    // comparing the whole list catches both. With 0 the wait ends at once and the extra turn is
    // what remains.
    ZvRunLoop::main().runUntil([&] { return _statuses.size() >= atLeast; }, 2000ms);
    ZvRunLoop::main().runOnce(20ms);
    std::vector<int> out = std::move(_statuses);
    // Clearing makes the moved-from vector surely empty, so each call returns the notifications
    // since the one before.
    _statuses.clear();
    return out;
  }
  // Builds a hold record and dispatches it directly, without a socket. The owner's high word is at
  // byte 4, its low word at 8, and the path with its NUL from 12, so a path of 4 bytes gives a
  // record of 17. The peer is the process the request is said to come from, by default this one.
  static std::optional<std::vector<uint8_t>> Hold(QELServer &s, uint16_t selector, const std::string &path,
                                                  uint32_t low, int peer = getpid()) {
    std::vector<uint8_t> r = Request(selector, 12 + path.size() + 1);
    uint32_t high = 0;
    std::memcpy(r.data() + 4, &high, 4);
    std::memcpy(r.data() + 8, &low, 4);
    std::memcpy(r.data() + 12, path.c_str(), path.size() + 1);
    return qel2server::QELRPCDispatch(s, r.data(), r.size(), peer);
  }
  // No reply, or one under 8 bytes, gives 0xFFFFFFFF, so it cannot pass for the success status 0
  // or for one of the refusals the tests expect.
  static uint32_t StatusOf(const std::optional<std::vector<uint8_t>> &reply) {
    uint32_t v = 0xFFFFFFFF;
    if (reply && reply->size() >= 8) std::memcpy(&v, reply->data() + 4, 4);
    return v;
  }

  std::string _data;
  uint64_t _statusObserver = 0;
  // Filled by the observer while the main loop runs and emptied by Statuses.
  std::vector<int> _statuses;
};

TEST_F(DictionarySetTest, StartUpSetFollowsThePartOrderWithoutEmoji) {
  std::string tkw = Builtin("tkw.dic"), waei = Builtin("waei.dic"), main = Builtin("main.dic");
  Builtin(kEmoji);
  Builtin(kNlpEmoji);
  QELServer server(fake::engine(), qel2server::QELServerPaths{});
  std::string user = VoFileDefaults::userDictionaries() + "/user.nudic";
  using S = std::vector<std::pair<uint32_t, std::string>>;
  // The order is that of the parts and not of the mount types: 10 stands before 2. The user
  // dictionary is in the set although the test made no such file, because the server creates it.
  EXPECT_EQ(Set(server), (S{{1, main}, {10, waei}, {2, user}, {13, tkw}}));
  qel2server::QELContext *c = server.createContext();
  EXPECT_EQ(Mounted(c), (std::vector<std::string>{main, waei, user, tkw}));
  EXPECT_EQ(Statuses(1), std::vector<int>{1});
  // The kanji rules follow the main dictionary's mount.
  EXPECT_EQ(fake::state().kanjiRules.size(), 4u);
  // Both default user dictionaries exist; the shared one's name is decomposed.
  struct stat st;
  EXPECT_EQ(stat(user.c_str(), &st), 0);
  std::string shared = VoFileDefaults::sharedDictionaries() +
                       "/\xE5\x85\xB1\xE6\x9C\x89\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB5\xE3\x82\x99\xE8\xBE\x9E\xE6\x9B\xB8.nudic";
  // The shared dictionary is created on disk although it has no entry in the set checked above.
  EXPECT_EQ(stat(shared.c_str(), &st), 0);
}

TEST_F(DictionarySetTest, MountListKeepsExistingPathsAndLogsTheMissingOne) {
  std::string a = TestRoot() + "/m/a.dic", b = TestRoot() + "/m/b.dic", c = TestRoot() + "/m/c.dic";
  Touch(a), Touch(b), Touch(c);
  std::string missing = TestRoot() + "/m/missing.dic";
  ZvPlistValue prefs = ZvPlistValue::dictionary();
  // The six entries cover the cases of a list: three good paths, one that does not exist, one that
  // is not a string, and a repeat of the first. Three entries of type 3 are left.
  prefs.set("dictionary_Mount", ZvPlistValue::array({ZvPlistValue::string(a), ZvPlistValue::string(missing),
                                                     ZvPlistValue::string(b), ZvPlistValue::integer(1),
                                                     ZvPlistValue::string(c), ZvPlistValue::string(a)}));
  // A single string is taken like a list of one. The path is also in the mount list, yet it gets
  // an entry here as well: repeats are dropped within a mount type, not across types.
  prefs.set("dictionary_Suisoku", ZvPlistValue::string(a));
  StorePreferences(prefs);
  LogCapture log;
  QELServer server(fake::engine(), qel2server::QELServerPaths{});
  std::string user = VoFileDefaults::userDictionaries() + "/user.nudic";
  using S = std::vector<std::pair<uint32_t, std::string>>;
  EXPECT_EQ(Set(server), (S{{2, user}, {3, a}, {3, b}, {3, c}, {0xFF0003, a}}));
  EXPECT_TRUE(log.contains("file not found (type = 3.0): " + missing));
  qel2server::QELContext *ctx = server.createContext();
  // The same file is mounted twice in the context, once plainly and once for prediction. The
  // suffix 255 matches the upper half of the mount type, 0xFF0003 >> 16 = 0xFF.
  EXPECT_EQ(Mounted(ctx), (std::vector<std::string>{user, a, b, c, a + "@255"}));
  // One mount type in one context: only the first matching entry.
  server.dictionaryManager()->unmountDictForMountType(0xFF0003, ctx);
  EXPECT_EQ(Mounted(ctx).size(), 4u);
}

// History prediction runs without the prediction set (only its first entry), unless bit 15
// keeps it; the set is back afterwards, also when the engine fails.
TEST_F(DictionarySetTest, HistoryPredictionRunsWithoutThePredictionSet) {
  std::string a = TestRoot() + "/p/a.dic", b = TestRoot() + "/p/b.dic";
  Touch(a), Touch(b);
  ZvPlistValue prefs = ZvPlistValue::dictionary();
  prefs.set("dictionary_Suisoku", ZvPlistValue::array({ZvPlistValue::string(a), ZvPlistValue::string(b)}));
  StorePreferences(prefs);
  QELServer server(fake::engine(), qel2server::QELServerPaths{});
  qel2server::QELContext *ctx = server.createContext();
  const std::vector<std::string> all = Mounted(ctx);
  // Makes sure the first prediction entry is mounted to begin with. Otherwise its absence during
  // the conversion would prove nothing.
  ASSERT_NE(std::find(all.begin(), all.end(), a + "@255"), all.end());
  auto has = [](const std::vector<std::string> &list, const std::string &name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  const struct {
    uint16_t mode;
    QELStatus engine;
    bool firstMounted;
  } cases[] = {{5, 0, false}, {6, 45, false}, {0x8005, 0, true}, {0x8006, 0, true}, {2, 0, true}};
  // Modes 5 and 6 take the first prediction entry out for the length of the conversion, and the
  // second stays in. 0x8005 is 5 with bit 15 set, so both stay, and mode 2 is not a history
  // prediction. The case with engine status 45 shows that the entry is put back after a failure
  // too.
  for (const auto &c : cases) {
    fake::state().clauseStatus = c.engine;
    // Emptied for each case so that the list recorded by the previous conversion cannot satisfy
    // the checks.
    fake::state().mountedWhileClauseConverting.clear();
    auto q = Request(kQELRPCSelectorClauseConversion, 418, ctx->contextRef());
    wire::putU16(q.data(), 12, c.mode);
    PutText(q, 14, u"よみ");
    ASSERT_TRUE(server.rpcServer()->handleMessage(kQELRPCMsgIdParam, q.data(), q.size()));
    const std::vector<std::string> &during = fake::state().mountedWhileClauseConverting;
    EXPECT_EQ(has(during, a + "@255"), c.firstMounted) << c.mode;
    EXPECT_TRUE(has(during, b + "@255")) << c.mode;
    std::vector<std::string> after = Mounted(ctx);
    EXPECT_TRUE(has(after, a + "@255") && has(after, b + "@255")) << c.mode;
  }
}

TEST_F(DictionarySetTest, KeyChangesRebuildOnlyTheirMountType) {
  std::string emoji = Builtin(kEmoji), main = Builtin("main.dic");
  QELServer server(fake::engine(), qel2server::QELServerPaths{});
  qel2server::QELContext *c = server.createContext();
  QELDictionaryManager &m = *server.dictionaryManager();
  size_t before = m.dictionaries().size();
  // Kept to compare addresses: the same object at the front shows that its entry was not built
  // again, which equal paths alone would not show.
  const qel2server::QELDictionary *first = m.dictionaries().front().get();

  // A key that names no dictionary leaves the set as it is, down to the same objects.
  std::string key = "learn_history";
  m.preferencesDidChange(&key);
  EXPECT_EQ(m.dictionaries().size(), before);
  EXPECT_EQ(m.dictionaries().front().get(), first);

  // The emoji file was there at start-up but left out of the set. Handling its own key adds it at
  // the end, with mount type 258, and mounts it in the context that already exists.
  key = "dictionary_Emoji";
  m.preferencesDidChange(&key);
  ASSERT_EQ(m.dictionaries().size(), before + 1);
  EXPECT_EQ(m.dictionaries().back()->mountType(), 258u);
  EXPECT_EQ(Mounted(c).back(), emoji);

  // A null key rebuilds the whole set by the start-up rule, which leaves the emoji dictionary out
  // again.
  m.preferencesDidChange(nullptr);
  EXPECT_EQ(m.dictionaries().size(), before);
  for (const auto &d : m.dictionaries()) EXPECT_NE(d->mountType(), 258u);
}

// A rewrite of the preference domain hands each changed dictionary key on by itself.
TEST_F(DictionarySetTest, ChangedDictionaryKeyOfTheDomainFileIsRebuilt) {
  std::string emoji = Builtin(kEmoji), main = Builtin("main.dic");
  QELServer server(fake::engine(), qel2server::QELServerPaths{});
  server.applicationDidFinishLaunching();
  const qel2server::QELDictionary *first = server.dictionaryManager()->dictionaries().front().get();
  ZvPlistValue prefs = ZvPlistValue::dictionary();
  prefs.set("dictionary_Emoji", ZvPlistValue::string(emoji));
  prefs.set("learn_history", ZvPlistValue::integer(1));
  // Written directly rather than through StorePreferences, so nothing in the test resets the
  // preferences. The server has to notice the changed file itself while the main loop runs.
  ASSERT_TRUE(ZvPlistWriteFile(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain), prefs, ZvPlistFormat::XML));
  EXPECT_TRUE(ZvRunLoop::main().runUntil(
      [&] { return server.dictionaryManager()->dictionaries().back()->mountType() == 258; }, 3000ms));
  EXPECT_EQ(server.dictionaryManager()->dictionaries().front().get(), first);  // the rest untouched
  server.applicationWillTerminate();
}

TEST_F(DictionarySetTest, HoldRequestsAnswerInTurnAndOnlyTheOwnerReleases) {
  std::string main = Builtin("main.dic"), tkw = Builtin("tkw.dic");
  QELServer server(fake::engine(), qel2server::QELServerPaths{});
  qel2server::QELContext *first = server.createContext();
  uint32_t me = static_cast<uint32_t>(getpid());
  // Disable takes the hold, which unmounts the file for its owner's use, and enable gives it up,
  // which mounts the file again.
  const uint16_t kEnable = kQELRPCSelectorEnableDictionary, kDisable = kQELRPCSelectorDisableDictionary;

  EXPECT_EQ(StatusOf(Hold(server, kDisable, main, me)), 0u);
  // A second hold on the same file is refused with 22, even for the process that already has it.
  EXPECT_EQ(StatusOf(Hold(server, kDisable, main, me)), 22u);
  EXPECT_EQ(Mounted(first).front(), VoFileDefaults::userDictionaries() + "/user.nudic");
  // A context made during the hold must start without the file and still receive it on release, as
  // the check on both contexts further down shows.
  qel2server::QELContext *second = server.createContext();
  for (const std::string &p : Mounted(second)) EXPECT_NE(p, main);

  // Low word 2 (the current process), 0, another process than the requester: refused.
  EXPECT_EQ(StatusOf(Hold(server, kEnable, main, 2, 2)), 42u);
  EXPECT_EQ(StatusOf(Hold(server, kEnable, main, 0)), 42u);
  EXPECT_EQ(StatusOf(Hold(server, kEnable, main, me + 1)), 42u);
  // Another process naming itself is not the owner.
  EXPECT_EQ(StatusOf(Hold(server, kEnable, main, me + 1, static_cast<int>(me + 1))), 22u);
  // A short record and a path without its NUL.
  std::vector<uint8_t> shortRecord = Request(kEnable, 14);
  EXPECT_EQ(StatusOf(qel2server::QELRPCDispatch(server, shortRecord.data(), shortRecord.size(), getpid())), 42u);
  // Sixteen bytes are the 12 of the header and the 4 of the path, so the record ends on the path's
  // last letter with no room for a NUL.
  std::vector<uint8_t> noNul = Request(kEnable, 16);
  std::memcpy(noNul.data() + 8, &me, 4);
  std::memcpy(noNul.data() + 12, "/abc", 4);
  EXPECT_EQ(StatusOf(qel2server::QELRPCDispatch(server, noNul.data(), noNul.size(), getpid())), 42u);
  // The byte 0xFF cannot occur in UTF-8, so this path is refused although its record is well
  // formed.
  std::string bad = "/\xFF.dic";
  EXPECT_EQ(StatusOf(Hold(server, kEnable, bad, me)), 42u);

  EXPECT_EQ(StatusOf(Hold(server, kEnable, main, me)), 0u);
  EXPECT_EQ(StatusOf(Hold(server, kEnable, main, me)), 22u);
  // The file comes back at the end of the mount order, not at the front where it was before the
  // hold.
  EXPECT_EQ(Mounted(first).back(), main);
  EXPECT_EQ(Mounted(second).back(), main);
  // A hold lends the file as a coordinated write does: let go (3), then back (1).
  EXPECT_EQ(Statuses(3), (std::vector<int>{1, 3, 1}));
  // The status of a path outside the set is 0, also while it is held.
  std::string outside = TestRoot() + "/outside.dic";
  EXPECT_EQ(StatusOf(Hold(server, kDisable, outside, me)), 0u);
  EXPECT_EQ(server.dictionaryStatusAtPath(&outside), 0);
}

TEST_F(DictionarySetTest, AnOwnerThatQuitsGetsBothFilesBack) {
  std::string main = Builtin("main.dic"), tkw = Builtin("tkw.dic");
  QELServer server(fake::engine(), qel2server::QELServerPaths{});
  qel2server::QELContext *c = server.createContext();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The child only waits on the pipe. It closes its own copy of the writing end first, since read
  // would otherwise never see the end of the pipe. It leaves by _exit so that it runs neither the
  // test framework nor the destructors of the copied server.
  pid_t child = fork();
  if (child == 0) {
    char byte;
    close(pipeFds[1]);
    ssize_t got = read(pipeFds[0], &byte, 1);
    _exit(got < 0 ? 1 : 0);
  }
  close(pipeFds[0]);
  QELDictionaryManager &m = *server.dictionaryManager();
  ASSERT_TRUE(m.holdDictionaryAtPath(main, 0, static_cast<uint32_t>(child)));
  ASSERT_TRUE(m.holdDictionaryAtPath(tkw, 0, static_cast<uint32_t>(child)));
  // Both built-in files are held, so just the user dictionary is left.
  EXPECT_EQ(Mounted(c).size(), 1u);
  close(pipeFds[1]);  // the child quits
  int st = 0;
  waitpid(child, &st, 0);
  // The child has already been reaped here, so the holds must end because the server notices that
  // the owner is gone. No enable request is sent.
  EXPECT_TRUE(ZvRunLoop::main().runUntil([&] { return m.disables().empty(); }, 3000ms));
  std::vector<std::string> mounted = Mounted(c);
  EXPECT_NE(std::find(mounted.begin(), mounted.end(), main), mounted.end());
  EXPECT_NE(std::find(mounted.begin(), mounted.end(), tkw), mounted.end());
}

TEST_F(DictionarySetTest, StatusBitsReachTheNotification) {
  std::string main = Builtin("main.dic"), tkw = Builtin("tkw.dic");
  QELServer server(fake::engine(), qel2server::QELServerPaths{});
  qel2server::QELContext *c = server.createContext();
  QELDictionaryManager &m = *server.dictionaryManager();
  EXPECT_EQ(Statuses(1), std::vector<int>{1});

  // Begins a writing access, which unmounts the file until the returned entries are passed to
  // endCoordinatedAccess. They are kept across the sync steps below so that two conditions
  // overlap.
  auto entries = m.beginCoordinatedAccess(main, true);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Statuses(1), std::vector<int>{3});
  EXPECT_EQ(Mounted(c).front(), VoFileDefaults::userDictionaries() + "/user.nudic");

  ZvPlistValue info = ZvPlistValue::dictionary();
  info.set("object", ZvPlistValue::string(tkw));
  ZvDistributedNotificationCenter::defaultCenter().post(qel2server::kQELSyncDidBegin, info);
  EXPECT_EQ(Statuses(1), std::vector<int>{7});
  // The status without a path combines those of all files: bit 1 for a file in the set, 2 while it
  // is being written, 4 while it is syncing. Here main.dic has 1 + 2 = 3 and tkw.dic has 1 + 4 =
  // 5, which together give 7.
  EXPECT_EQ(m.dictionaryStatusAtPath(nullptr), 7);
  EXPECT_EQ(m.dictionaryStatusAtPath(&main), 3);
  EXPECT_EQ(m.dictionaryStatusAtPath(&tkw), 5);

  // A reader leaves the syncing flag; the writer's end clears it.
  std::string tkwPath = tkw;
  auto reading = m.beginCoordinatedAccess(tkwPath, false);
  m.endCoordinatedAccess(reading, false);
  EXPECT_EQ(m.dictionaryStatusAtPath(&tkw), 5);
  auto writing = m.beginCoordinatedAccess(tkwPath, true);
  m.endCoordinatedAccess(writing, true);
  EXPECT_EQ(m.dictionaryStatusAtPath(&tkw), 1);
  // Discards the notifications of the reading and writing accesses, so that the next check sees
  // just the one for main.dic.
  Statuses(4);

  m.endCoordinatedAccess(entries, true);
  EXPECT_EQ(Statuses(1), std::vector<int>{1});
  EXPECT_EQ(Mounted(c).back(), main);
  ZvDistributedNotificationCenter::defaultCenter().post(qel2server::kQELSyncDidEnd, ZvPlistValue::dictionary());
  EXPECT_TRUE(Statuses(0).empty());  // no path: logged and ignored
}

TEST_F(DictionarySetTest, DeletedFileStaysUnmountedAndAMoveOntoThePathRemounts) {
  std::string main = Builtin("main.dic");
  QELServer server(fake::engine(), qel2server::QELServerPaths{});
  qel2server::QELContext *c = server.createContext();
  auto has = [&] {
    std::vector<std::string> v = Mounted(c);
    return std::find(v.begin(), v.end(), main) != v.end();
  };
  ASSERT_TRUE(has());
  unlink(main.c_str());
  EXPECT_TRUE(ZvRunLoop::main().runUntil([&] { return !has(); }, 2000ms));
  // The entry stays in the set after the deletion, which is what allows a later move onto the path
  // to mount it again.
  EXPECT_EQ(server.dictionaryManager()->dictionaries().front()->path(), main);
  Touch(main);
  // The condition is never true, so the loop serves the whole 200 ms. That gives a wrong remount,
  // caused by writing the file anew in place, time to appear.
  ZvRunLoop::main().runUntil([] { return false; }, 200ms);
  EXPECT_FALSE(has());
  // Made in the same folder because rename works within one file system.
  std::string fresh = _data + "/fresh.dic";
  Touch(fresh);
  ASSERT_EQ(rename(fresh.c_str(), main.c_str()), 0);
  EXPECT_TRUE(ZvRunLoop::main().runUntil(has, 2000ms));
}

TEST_F(DictionarySetTest, ConflictVersionsOfUserAndOtherDictionaries) {
  std::string main = Builtin("main.dic");
  SetModified(main, 1700000000);
  // For a dictionary that is not the user's, the newest version wins: the one dated 500 seconds
  // after main.dic replaces it, the older one loses, and both conflict files are removed.
  std::string newer = _data + "/main (conflict 1).dic", older = _data + "/main (conflict 2).dic";
  Touch(newer, "newer");
  SetModified(newer, 1700000500);
  Touch(older, "older");
  SetModified(older, 1600000000);
  std::string userFolder = VoFileDefaults::userDictionaries();
  std::string user = userFolder + "/user.dic";
  Touch(user);
  std::string u1 = userFolder + "/user (conflict 1).dic", u2 = userFolder + "/user (conflict 2).dic";
  Touch(u1);
  SetModified(u1, 1700000900);
  Touch(u2);
  SetModified(u2, 1700000100);
  // The server's own bundle, as the build installs it: the notice's title comes from it.
  fs::create_directories(_data + "/QEL2Server/Resources");
  fs::copy_file(std::string(ZV_SOURCE_DIR) + "/resources/engineserver/Info.plist", _data + "/QEL2Server/Info.plist");
  fs::copy_file(std::string(ZV_SOURCE_DIR) + "/resources/engineserver/Resources/Localizable.strings",
                _data + "/QEL2Server/Resources/Localizable.strings");

  // The constructor alone settles the versions: the checks follow without a turn of the main loop.
  QELServer server(fake::engine(), qel2server::QELServerPaths{});
  std::ifstream in(main);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "newer");
  struct stat st;
  EXPECT_NE(stat(newer.c_str(), &st), 0);
  EXPECT_NE(stat(older.c_str(), &st), 0);

  // One queued notification, for the later user-dictionary version; the versions stay.
  ZvPlistValue queue;
  ASSERT_TRUE(ZvPlistReadFile(QELDictionaryManager::notificationQueuePath(), &queue));
  const ZvPlistValue *requests = queue.get("requests");
  ASSERT_NE(requests, nullptr);
  ASSERT_NE(requests->arrayValue(), nullptr);
  ASSERT_EQ(requests->arrayValue()->size(), 1u);
  const ZvPlistValue &request = (*requests->arrayValue())[0];
  // A request with this key would withdraw a notice, so its absence means that this one is to be
  // shown.
  EXPECT_EQ(request.get("note_remove"), nullptr);
  EXPECT_EQ(*request.get("note_source")->stringValue(), "jp.pellavorni.Zorivane2.QEL2Server");
  ASSERT_NE(request.get("notification"), nullptr);
  EXPECT_EQ(*request.get("notification")->get("title")->stringValue(), "ユーザ辞書に競合するバージョンがあります");
  const ZvPlistValue *info = request.get("notification")->get("userInfo");
  ASSERT_NE(info, nullptr);
  // The version is named by its modification time, less a constant, as decimal text: 1700000900 -
  // 978307200 = 721693700. The earlier version would have given 721692900.
  EXPECT_EQ(*info->get("note_vers")->stringValue(), std::to_string(1700000900LL - 978307200LL));
  EXPECT_EQ(*info->get("applicationBundleIdentifierByContentsClicked")->stringValue(),
            "jp.pellavorni.Zorivane2.Lexwright");
  EXPECT_EQ(stat(u1.c_str(), &st), 0);
  EXPECT_EQ(stat(u2.c_str(), &st), 0);
}

// Stores the server's two callbacks so that a test can switch the session by calling them. It must
// outlive the server, which is why the test declares it outside the server's block.
class FakeSessions : public qel2server::QELWorkspaceSessions {
 public:
  void observe(std::function<void()> becameActive, std::function<void()> resignedActive) override {
    this->becameActive = std::move(becameActive);
    this->resignedActive = std::move(resignedActive);
  }
  std::function<void()> becameActive, resignedActive;
};

TEST_F(DictionarySetTest, SessionSwitchSuspendsDictionariesOutsideHome) {
  std::string inside = Builtin("main.dic");  // the test's home folder holds the data folder
  // The process number in the name keeps test runs at the same time from sharing the file.
  std::string outside = "/tmp/zv-outside-" + std::to_string(getpid()) + ".dic";
  Touch(outside);
  ZvPlistValue prefs = ZvPlistValue::dictionary();
  prefs.set("dictionary_Mount", ZvPlistValue::string(outside));
  StorePreferences(prefs);
  FakeSessions sessions;
  {
    QELServer server(fake::engine(), qel2server::QELServerPaths{}, nullptr, &sessions);
    qel2server::QELContext *before = server.createContext();
    ASSERT_TRUE(sessions.resignedActive);
    // Contexts that already exist lose the file at once. Those made while the session is inactive
    // start without it, and the log names the suspended file.
    sessions.resignedActive();
    // The outside one left; those inside the home folder stayed.
    EXPECT_EQ(Mounted(before), (std::vector<std::string>{inside, VoFileDefaults::userDictionaries() + "/user.nudic"}));
    LogCapture log;
    qel2server::QELContext *c = server.createContext();
    for (const std::string &p : Mounted(c)) EXPECT_NE(p, outside);
    EXPECT_TRUE(log.contains(outside + " is suspended"));
    sessions.becameActive();
    EXPECT_EQ(Mounted(c).back(), outside);
    EXPECT_EQ(Mounted(before).back(), outside);
  }
  // The server must have withdrawn its callbacks when it was destroyed, or a later session switch
  // would call into a dead object.
  EXPECT_FALSE(sessions.becameActive);
  unlink(outside.c_str());
}

// The words of a dictionary as "reading notation label".
std::vector<std::string> WordsOf(const std::string &path) {
  // Reads a dictionary back through the dictionary library, not through the scripted engine. A
  // file that cannot be opened gives an empty list, the same as one without words.
  std::vector<std::string> out;
  QDictionary *dic = QDMOpenDictionary(path.c_str());
  if (dic == nullptr) return out;
  QELUniChar key[65] = {};
  for (QRecList *list = QDMFindWordW(dic, 0x7FF, key); list != nullptr; list = QDMNextWordW(dic, 0x7FF, key)) {
    uint16_t count = QDMGetWordCount(list);
    // Words count from 1 up to and including the count. The counter is wider than the 16-bit
    // count, so it cannot wrap around at 65535 and loop forever.
    for (uint32_t w = 1; w <= count; ++w) {
      QELUniChar reading[65] = {}, notation[65] = {}, label[16] = {};
      if (QDMGetWordData(list, w, reading, 65, notation, 65, label, 16, nullptr, 0) != 0) continue;
      auto text = [](const QELUniChar *s) {
        std::u16string u;
        while (*s != 0) u.push_back(*s++);
        return ZvPlistUTF8(u);
      };
      out.push_back(text(reading) + " " + text(notation) + " " + text(label));
    }
    bool empty = count == 0;
    // Each found record is released before the next is asked for. One without words ends the
    // search.
    QDMReleaseFoundRecord(list);
    if (empty) break;
  }
  QDMCloseDictionary(dic);
  // Sorted by bytes, so the expected lists do not depend on the dictionary's own order. A space
  // sorts before kana, which puts a short reading before a longer one that begins with it.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(DictionarySetTest, OwnerCardNamesGoIntoTheNewUserDictionary) {
  const struct {
    std::string phoneticFirst;
    std::vector<std::string> words;
    bool unavailable = false;  // the address book cannot be opened
  } cases[] = {
      {"はなこ", {"はなこ 花子 名", "やまだ 山田 姓", "やまだはなこ 山田花子 人名"}},
      {std::string(), {"やまだ 山田 姓"}},  // filled below: 70 units
      {"はなこ", {}, true},
  };
  for (const auto &c : cases) {
    // Its opening function returns no book, so its status ends at 3. The loop has to wait for
    // that, because the status is not final when the constructor returns. It is installed for the
    // last case alone.
    qel2server::QELAddressBook closed([] { return std::shared_ptr<qel2server::QELABAddressBook>(); });
    if (c.unavailable) {
      while (closed.status() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(closed.status(), 3);
      qel2server::QELAddressBook::setSharedAddressBookForTesting(&closed);
    }
    // Each case needs a user dictionary that the server creates anew. Names left by the case
    // before would otherwise show up in the next, and the last one expects none.
    std::error_code ec;
    fs::remove_all(VoFileDefaults::userDataPath(), ec);
    std::string first = c.phoneticFirst;
    // Seventy characters are too long for a reading. Both the given name and the full name, which
    // contains it, are then left out, and the family name still goes in.
    if (first.empty())
      for (int i = 0; i < 70; ++i) first += "あ";
    std::string folder = VoFileDefaults::userDataPath() + "/AddressBook";
    // A card without the owner mark, whose names must not appear among the words. It ends its
    // lines with LF, the owner's card with CR LF.
    Touch(folder + "/other.vcf", "BEGIN:VCARD\nN:他;人\nX-PHONETIC-LAST-NAME:ほか\nEND:VCARD\n");
    Touch(folder + "/me.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:山田;花子;;;\r\nX-PHONETIC-LAST-NAME:やまだ\r\n"
                              "X-PHONETIC-FIRST-NAME:" + first + "\r\nX-ZORIVANE2-ME:1\r\nEND:VCARD\r\n");
    {
      QELServer server(fake::engine(), qel2server::QELServerPaths{});
      server.createContext();
    }
    // Undone in the same pass of the loop, before the local book whose address was installed goes
    // out of scope.
    qel2server::QELAddressBook::setSharedAddressBookForTesting(nullptr);
    EXPECT_EQ(WordsOf(VoFileDefaults::userDictionaries() + "/user.nudic"), c.words) << c.phoneticFirst;
  }
}

TEST(OwnerCardTest, OnlyTheMarkedCardIsTheOwner) {
  EXPECT_FALSE(qel2server::QELParseOwnerCard("BEGIN:VCARD\nN:a;b\nEND:VCARD\n").has_value());
  // An escaped semicolon belongs to the name and does not split it. A line that begins with a
  // space continues the one before without that space, so "lo" and "ng" give "long". The mark may
  // stand anywhere in the card: the field after it is still read.
  auto card = qel2server::QELParseOwnerCard("BEGIN:VCARD\nN:a\\;x;b\nX-ZORIVANE2-ME:1\nX-PHONETIC-LAST-NAME:lo\n ng\nEND:VCARD\n");
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(*card->lastName, u"a;x");
  EXPECT_EQ(*card->firstName, u"b");
  EXPECT_EQ(*card->phoneticLastName, u"long");
  // A field the card does not have stays unset, which differs from one that is present and empty.
  EXPECT_FALSE(card->phoneticFirstName.has_value());
}

}  // namespace
