// The server's lifecycle over the scripted engine: the history option at quit and at sleep,
// properties of new contexts, contexts whose engine handle could not be made.
#include "QELServer.h"
#include "support/server_support.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class FakeSleep : public qel2server::QELSleepSource {
 public:
  void observe(std::function<void()> willSleep, std::function<void()> didWake) override {
    this->willSleep = std::move(willSleep);
    this->didWake = std::move(didWake);
  }
  std::function<void()> willSleep, didWake;
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    fake::reset();
    _folder = TestRoot() + "/lifecycle";
    mkdir(_folder.c_str(), 0700);
    _paths.history = _folder + "/jkrc";
    _paths.userBunya = _folder + "/bunya.dat";
  }
  void TearDown() override { setHistoryOption(std::nullopt); }

  static void setHistoryOption(std::optional<int> value) {
    std::string file = VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain);
    if (value) {
      mkdir(VoFileDefaults::configHome().c_str(), 0700);
      ZvPlistValue prefs = ZvPlistValue::dictionary();
      prefs.set("learn_history", ZvPlistValue::integer(*value));
      ASSERT_TRUE(ZvPlistWriteFile(file, prefs, ZvPlistFormat::XML));
    } else {
      unlink(file.c_str());
    }
    VoPreferences::resetForTesting();
  }
  bool historyExists() const {
    struct stat st;
    return stat(_paths.history.c_str(), &st) == 0;
  }

  std::string _folder;
  qel2server::QELServerPaths _paths;
};

TEST_F(LifecycleTest, HistoryOptionDecidesWhatQuitDoesWithTheHistoryFile) {
  for (int option : {0, 1, 2, 3}) {
    setHistoryOption(option);
    std::ofstream(_paths.history) << "old";
    fake::reset();
    {
      qel2server::QELServer server(fake::engine(), _paths);
      EXPECT_EQ(server.historyOption(), option);
    }
    const std::vector<std::string> written = fake::state().written;
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), "field:" + _paths.userBunya) << option;
    if (option == 0) {
      EXPECT_EQ(written, (std::vector<std::string>{"field:" + _paths.userBunya, "history:" + _paths.history}));
      EXPECT_TRUE(historyExists());
    } else {
      EXPECT_EQ(written.size(), 1u) << option;
      EXPECT_FALSE(historyExists()) << option;
    }
  }
}

TEST_F(LifecycleTest, SleepClearsTheHistoryOnlyWithOptionTwo) {
  for (int option : {0, 1, 2}) {
    setHistoryOption(option);
    fake::reset();
    FakeSleep sleep;
    qel2server::QELServer server(fake::engine(), _paths, &sleep);
    server.applicationDidFinishLaunching();
    ASSERT_TRUE(sleep.willSleep);
    sleep.willSleep();
    EXPECT_EQ(fake::state().historyClears, option == 2 ? 1 : 0) << option;
    server.applicationWillTerminate();
    EXPECT_FALSE(sleep.willSleep);
  }
}

TEST_F(LifecycleTest, NewContextsGetTheDefaultPropertiesInOrder) {
  qel2server::QELServer server(fake::engine(), qel2server::QELServerPaths{});
  server.createContext();
  using P = std::vector<std::pair<uint16_t, uint16_t>>;
  EXPECT_EQ(fake::state().properties, (P{{7, 0x0737}, {8, 1}, {6, 1}, {14, 1}, {2, 1}, {3, 1}, {5, 15}, {9, 0x0300},
                                         {4, 0x017F}, {15, 1}, {19, 1}, {17, 1}, {16, 0}}));
  EXPECT_EQ(server.rirekiAddUdic(), 1);
}

TEST_F(LifecycleTest, PreferenceChangeReappliesPropertiesToEveryContext) {
  qel2server::QELServer server(fake::engine(), qel2server::QELServerPaths{});
  server.applicationDidFinishLaunching();
  server.createContext();
  server.createContext();
  fake::state().properties.clear();
  ZvNotificationCenter::defaultCenter().post(kVoPreferencesDidChangeNotification, nullptr);
  EXPECT_EQ(fake::state().properties.size(), 26u);  // thirteen properties (the log's last), two contexts
  server.applicationWillTerminate();
  fake::state().properties.clear();
  ZvNotificationCenter::defaultCenter().post(kVoPreferencesDidChangeNotification, nullptr);
  EXPECT_TRUE(fake::state().properties.empty());
}

QELContext noContext() { return nullptr; }

TEST_F(LifecycleTest, ContextWithoutEngineHandleIsNeverLive) {
  qel2server::QELEngineCalls calls = fake::engine();
  calls.createContext = noContext;
  qel2server::QELServer server(calls, qel2server::QELServerPaths{});
  qel2server::QELContext *c = server.createContext();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(server.contexts().size(), 1u);
  EXPECT_EQ(server.contextForRef(c->contextRef()), nullptr);
  EXPECT_EQ(server.destroyContext(c), 42);
  EXPECT_TRUE(server.contexts().empty());
}

}  // namespace
