// The dictionary set's entries as file presenters of ZvFileCoordinator: another process's
// coordinated write or read of a dictionary unmounts it for the span of the access and
// mounts it again afterwards; a tool's hold lends the file the same way, and whoever took
// it first gives it back.
#include "QELDictionaryManager.h"
#include "QELServer.h"
#include "support/server_support.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvFileCoordinator.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>
#include <poll.h>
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
  bool AccessFromAnotherProcess(qel2server::QELContext *c, bool writer) {
    std::string file = _main;
    int seen[2];
    EXPECT_EQ(pipe(seen), 0);
    pid_t child = fork();
    if (child == 0) {
      close(seen[1]);
      auto accessor = [&](const std::string &path) {
        if (FILE *f = fopen(path.c_str(), "r")) fclose(f);
        pollfd p{seen[0], POLLIN, 0};
        poll(&p, 1, 10000);
      };
      bool ok = writer ? ZvFileCoordinator().coordinateWriting(file, accessor)
                       : ZvFileCoordinator().coordinateReading(file, accessor);
      _exit(ok ? 0 : 1);
    }
    EXPECT_GT(child, 0);
    close(seen[0]);
    bool sawUnmounted = false;
    int status = -1;
    ZvRunLoop::main().runUntil(
        [&] {
          if (!sawUnmounted && !Has(c, _main)) {
            sawUnmounted = true;
            EXPECT_EQ(write(seen[1], "x", 1), 1);
          }
          return waitpid(child, &status, WNOHANG) == child;
        },
        60s);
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
