// The dictionary set's entries as file presenters of ZvFileCoordinator: another process's
// coordinated write or read of a dictionary unmounts it for the span of the access and
// mounts it again afterwards; a tool's hold lends the file the same way, and whoever took
// it first gives it back.
#include "QELDictionaryManager.h"
#include "QELRPC.h"
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/server_support.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvFileCoordinator.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"
#include "wire_bytes.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FilePresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    fake::reset();
    static int n = 0;
    _data = TestRoot() + "/presenter" + std::to_string(++n);
    fs::create_directories(_data);
    setenv("ZORIVANE2_DATA_DIR", _data.c_str(), 1);
    std::error_code ec;
    fs::remove_all(VoFileDefaults::userDataPath(), ec);
    std::string prefs = VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain);
    fs::create_directories(VoFileDefaults::configHome());
    ASSERT_TRUE(ZvPlistWriteFile(prefs, ZvPlistValue::dictionary(), ZvPlistFormat::XML));
    VoPreferences::resetForTesting();
    _main = _data + "/main.dic";
    std::ofstream(_main) << "x";
  }
  void TearDown() override {
    unlink(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain).c_str());
    VoPreferences::resetForTesting();
    unsetenv("ZORIVANE2_DATA_DIR");
  }
  static bool Has(qel2server::QELContext *c, const std::string &path) {
    const std::vector<std::string> &v = fake::state().mounted[c->context()];
    return std::find(v.begin(), v.end(), path) != v.end();
  }
  // A second process coordinates an access to the file: the parent's loop answers the
  // presenter messages while it runs. Whether the file was seen unmounted meanwhile: the
  // access lasts until the parent has seen it unmounted (or 10 s have passed), so a slow turn
  // of the parent's loop cannot miss it.
  // replaceWhole: the access saves a new file onto the path (a rename) once the file is
  // unmounted, and ends only once this process has heard of the move.
  bool AccessFromAnotherProcess(qel2server::QELContext *c, bool writer, bool replaceWhole = false) {
    std::string file = _main;
    int seen[2];
    EXPECT_EQ(pipe(seen), 0);
    pid_t child = fork();
    if (child == 0) {
      close(seen[1]);
      auto accessor = [&](const std::string &path) {
        if (FILE *f = fopen(path.c_str(), "r")) fclose(f);
        char byte;
        pollfd p{seen[0], POLLIN, 0};
        if (poll(&p, 1, 10000) == 1 && read(seen[0], &byte, 1) == 1 && replaceWhole) {
          std::ofstream(path + ".new") << "y";
          if (rename((path + ".new").c_str(), path.c_str()) != 0) _exit(2);
          poll(&p, 1, 10000);
        }
      };
      bool ok = writer ? ZvFileCoordinator().coordinateWriting(file, accessor)
                       : ZvFileCoordinator().coordinateReading(file, accessor);
      _exit(ok ? 0 : 1);
    }
    EXPECT_GT(child, 0);
    close(seen[0]);
    bool sawUnmounted = false, moved = false, toldMoved = false;
    // The monitor tells its watchers of an event in one turn: the server's entry heard of the
    // move with this watch.
    ZvFileMonitor::Id watch = ZvFileMonitor::shared().watchFolder(fs::path(_main).parent_path().string(),
                                                                  [&](const std::string &name, uint32_t mask) {
                                                                    if (name == "main.dic" && (mask & IN_MOVED_TO)) moved = true;
                                                                  });
    int status = -1;
    ZvRunLoop::main().runUntil(
        [&] {
          if (!sawUnmounted && !Has(c, _main)) {
            sawUnmounted = true;
            EXPECT_EQ(write(seen[1], "x", 1), 1);
          }
          if (moved && !toldMoved) {
            toldMoved = true;
            EXPECT_EQ(write(seen[1], "y", 1), 1);
          }
          return waitpid(child, &status, WNOHANG) == child;
        },
        60s);
    ZvFileMonitor::shared().unwatch(watch);
    close(seen[1]);
    if (status == -1 && waitpid(child, &status, WNOHANG) != child) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return sawUnmounted;
  }
  std::string _data, _main;
};

TEST_F(FilePresenterTest, AnotherProcessReadingOrWritingUnmountsForTheAccess) {
  qel2server::QELServer server(fake::engine(), qel2server::QELServerPaths{});
  qel2server::QELContext *c = server.createContext();
  qel2server::QELDictionaryManager &m = *server.dictionaryManager();
  ASSERT_TRUE(Has(c, _main));
  for (bool writer : {true, false}) {
    SCOPED_TRACE(writer ? "writer" : "reader");
    EXPECT_TRUE(AccessFromAnotherProcess(c, writer));
    EXPECT_TRUE(ZvRunLoop::main().runUntil([&] { return Has(c, _main); }, 5s));
    EXPECT_EQ(m.dictionaryStatusAtPath(&_main), 1);
  }
}

// A hold and another process's access share the one lending: neither hands back the file
// while the other still has it.
// A tool's write that saves the file whole (a new file renamed onto the path) while the server
// has lent it: the file at the path is mounted again when the write ends.
TEST_F(FilePresenterTest, AFileSavedWholeDuringAnotherProcesssWriteIsMountedAfterIt) {
  qel2server::QELServer server(fake::engine(), qel2server::QELServerPaths{});
  qel2server::QELContext *c = server.createContext();
  qel2server::QELDictionaryManager &m = *server.dictionaryManager();
  ASSERT_TRUE(Has(c, _main));
  EXPECT_TRUE(AccessFromAnotherProcess(c, true, true));
  EXPECT_TRUE(ZvRunLoop::main().runUntil([&] { return Has(c, _main); }, 5s)) << "not mounted again";
  EXPECT_EQ(m.dictionaryStatusAtPath(&_main), 1);
  std::string now;
  std::ifstream(_main) >> now;
  EXPECT_EQ(now, "y");  // the new file
}

TEST_F(FilePresenterTest, AHoldAndAnotherProcesssAccessLendTheFileOneAfterTheOther) {
  qel2server::QELServer server(fake::engine(), qel2server::QELServerPaths{});
  qel2server::QELContext *c = server.createContext();
  qel2server::QELDictionaryManager &m = *server.dictionaryManager();
  uint32_t me = static_cast<uint32_t>(getpid());
  ASSERT_TRUE(m.holdDictionaryAtPath(_main, 0, me));
  ASSERT_FALSE(Has(c, _main));
  EXPECT_EQ(m.dictionaryStatusAtPath(&_main), 3);
  EXPECT_TRUE(AccessFromAnotherProcess(c, true));
  ZvRunLoop::main().runOnce(50ms);
  EXPECT_FALSE(Has(c, _main));  // the access ended, the hold still has the file
  ASSERT_TRUE(m.unholdDictionaryAtPath(_main, 0, me));
  EXPECT_TRUE(Has(c, _main));
  EXPECT_EQ(m.dictionaryStatusAtPath(&_main), 1);

  // The other way round: a hold placed while another process writes the file keeps it
  // unmounted after that write, until the hold is released.
  auto writing = m.beginCoordinatedAccess(_main, true);
  ASSERT_EQ(writing.size(), 1u);
  ASSERT_TRUE(m.holdDictionaryAtPath(_main, 0, me));
  m.endCoordinatedAccess(writing, true);
  EXPECT_FALSE(Has(c, _main));
  ASSERT_TRUE(m.unholdDictionaryAtPath(_main, 0, me));
  EXPECT_TRUE(Has(c, _main));
  EXPECT_EQ(std::count(fake::state().mounted[c->context()].begin(), fake::state().mounted[c->context()].end(), _main),
            1);  // mounted once
}

// A word request while the user dictionary is lent to a tool's access finds no dictionary in
// the engine (205): the answer says it is closed for a moment (206), the real reason. Once
// the file is back the engine's own answers go through.
TEST_F(FilePresenterTest, AWordRequestWhileTheUserDictionaryIsLentSaysItIsClosedForAMoment) {
  qel2server::QELEngineCalls calls = fake::engine();
  calls.registerWord2 = [](::QELContext, uint16_t, const QELUniChar *, const QELUniChar *, const QELUniChar *,
                           const QELUniChar *) { return QELStatus(QS_NoDictionary); };
  calls.unregisterWord = [](::QELContext, uint16_t, const QELUniChar *, const QELUniChar *, const QELUniChar *) {
    return QELStatus(QS_NoDictionary);
  };
  qel2server::QELServer server(calls, qel2server::QELServerPaths{});
  qel2server::QELDictionaryManager &m = *server.dictionaryManager();
  const std::string user = qel2server::QELDictionaryManager::defaultUserDictionary();
  ASSERT_TRUE(fs::exists(user));
  auto send = [&](const std::vector<uint8_t> &q) {
    auto reply = server.rpcServer()->handleMessage(kQELRPCMsgIdParam, q.data(), q.size());
    return reply && reply->size() >= 8 ? wire::getU32(reply->data(), 4) : 0xFFFFFFFFu;
  };
  auto created = server.rpcServer()->handleMessage(kQELRPCMsgIdParam, Request(kQELRPCSelectorCreateContext, 4).data(), 4);
  ASSERT_TRUE(created && created->size() == 16);
  const uint64_t ref = wire::getU64(created->data(), 4);
  auto word = [&](uint16_t selector, size_t length) {
    auto q = Request(selector, length, ref);
    wire::putU16(q.data(), 12, 1);
    PutText(q, 14, u"よみ");
    PutText(q, 144, u"読み");
    PutText(q, 274, u"名詞");
    return send(q);
  };
  EXPECT_EQ(word(kQELRPCSelectorRegisterWord, 422), uint32_t{QS_NoDictionary});
  const uint32_t me = static_cast<uint32_t>(getpid());
  ASSERT_TRUE(m.holdDictionaryAtPath(user, 0, me));
  EXPECT_TRUE(m.userDictionaryIsLent());
  EXPECT_EQ(word(kQELRPCSelectorRegisterWord, 422), uint32_t{QS_TempClosed});
  EXPECT_EQ(word(kQELRPCSelectorUnregisterWord, 292), uint32_t{QS_TempClosed});
  ASSERT_TRUE(m.unholdDictionaryAtPath(user, 0, me));
  EXPECT_FALSE(m.userDictionaryIsLent());
  EXPECT_EQ(word(kQELRPCSelectorRegisterWord, 422), uint32_t{QS_NoDictionary});
}

TEST_F(FilePresenterTest, AnEntryLeavingTheSetNoLongerPresents) {
  std::string file;
  {
    qel2server::QELDictionary entry(_main, 1);
    file = entry.presentedItemURL();
    EXPECT_EQ(file, fs::canonical(_main).string());
  }
  // Nobody is asked to let go: the access runs at once.
  bool ran = false;
  EXPECT_TRUE(ZvFileCoordinator().coordinateWriting(_main, [&](const std::string &) { ran = true; }));
  EXPECT_TRUE(ran);
}

}  // namespace
