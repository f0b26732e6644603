// The server's lifecycle over the scripted engine: the history option at quit and at sleep,
// properties of new contexts, the order of a preference change, contexts whose engine handle
// could not be made, the setup user's launch.
#include "QELAddressBook.h"
#include "QELServer.h"
#include "support/server_support.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs a QELServer over the scripted engine and reads back from fake::state() what the server
// asked of it. The tests share that state, the preferences file and the cached VoPreferences, so
// each one resets or rewrites them before it makes a server. Most tests then walk the server
// through launch, new contexts, an event such as sleep or a preference change, and termination.
// The sleep source here only keeps the two callbacks, so a test can fire them by hand and see when
// the server takes them back.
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
  // Removes the preferences file, so an option set by one test does not reach the next.
  void TearDown() override { setHistoryOption(std::nullopt); }

  // Puts the option on disk, or deletes the file for nullopt, and resets VoPreferences last so
  // that a server made afterwards reads the new state. A server that is already running is not
  // told.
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
    // The file exists before the server does, so its absence afterwards proves a removal. With
    // option 0 it would exist anyway, and there the recorded "history:" write is the proof.
    std::ofstream(_paths.history) << "old";
    fake::reset();
    {
      // The quit under test is the destructor at the end of this scope; applicationWillTerminate()
      // is not called. The writes can be read only after the scope closes.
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
      // Options 1 to 3 still write the user file, so exactly one write remains and the history
      // write is the one left out.
      EXPECT_EQ(written.size(), 1u) << option;
      EXPECT_FALSE(historyExists()) << option;
    }
  }
}

TEST_F(LifecycleTest, SleepClearsTheHistoryOnlyWithOptionTwo) {
  for (int option : {0, 1, 2}) {
    setHistoryOption(option);
    fake::reset();
    // Declared before the server, so it is destroyed after it and the server's pointer stays valid
    // throughout.
    FakeSleep sleep;
    qel2server::QELServer server(fake::engine(), _paths, &sleep);
    server.applicationDidFinishLaunching();
    // Launching is what registers the callbacks. Calling an empty std::function would throw, hence
    // the assertion first.
    ASSERT_TRUE(sleep.willSleep);
    sleep.willSleep();
    EXPECT_EQ(fake::state().historyClears, option == 2 ? 1 : 0) << option;
    server.applicationWillTerminate();
    // Terminating hands the source empty callbacks, so a later sleep cannot call into a server
    // that has stopped.
    EXPECT_FALSE(sleep.willSleep);
  }
}

TEST_F(LifecycleTest, NewContextsGetTheDefaultPropertiesInOrder) {
  qel2server::QELServer server(fake::engine(), qel2server::QELServerPaths{});
  server.createContext();
  using P = std::vector<std::pair<uint16_t, uint16_t>>;
  // Pairs of property id and value. Comparing whole vectors also fixes the order and the count of
  // thirteen, which the next test relies on for its 26.
  EXPECT_EQ(fake::state().properties, (P{{7, 0x0737}, {8, 1}, {6, 1}, {14, 1}, {2, 1}, {3, 1}, {5, 15}, {9, 0x0300},
                                         {4, 0x017F}, {15, 1}, {19, 1}, {17, 1}, {16, 0}}));
  EXPECT_EQ(server.rirekiAddUdic(), 1);
}

TEST_F(LifecycleTest, PreferenceChangeReappliesPropertiesToEveryContext) {
  qel2server::QELServer server(fake::engine(), qel2server::QELServerPaths{});
  server.applicationDidFinishLaunching();
  server.createContext();
  server.createContext();
  // Drops what creating the two contexts recorded, so that the count below comes from the
  // notification alone.
  fake::state().properties.clear();
  ZvNotificationCenter::defaultCenter().post(kVoPreferencesDidChangeNotification, nullptr);
  EXPECT_EQ(fake::state().properties.size(), 26u);  // thirteen properties (the log's last), two contexts
  server.applicationWillTerminate();
  fake::state().properties.clear();
  // The same notification after termination must set nothing, which shows that the server no
  // longer observes it.
  ZvNotificationCenter::defaultCenter().post(kVoPreferencesDidChangeNotification, nullptr);
  EXPECT_TRUE(fake::state().properties.empty());
}

// The scripted engine's mounts and properties, recorded in one list in the order made.
std::vector<std::string> gOrderCalls;
// Logs a property as "property 5=15" and passes it on to the scripted engine. Only two-byte values
// are decoded; one of another size is logged as 0.
QELStatus OrderSetProperty(QELContext c, uint16_t id, const void *value, uint16_t size) {
  uint16_t v = 0;
  if (size == 2) std::memcpy(&v, value, 2);
  gOrderCalls.push_back("property " + std::to_string(id) + "=" + std::to_string(v));
  return fake::engine().setProperty(c, id, value, size);
}
QELStatus OrderMount(QELContext c, const char *path) {
  gOrderCalls.push_back(std::string("mount ") + path);
  return fake::engine().mountDictionary(c, path);
}
// Logs the same text as the mount without a selector, so the expected list does not depend on
// which of the two calls the manager picks.
QELStatus OrderMountSel(QELContext c, const char *path, uint16_t selector) {
  gOrderCalls.push_back(std::string("mount ") + path);
  return fake::engine().mountDictionarySel(c, path, selector);
}
QELStatus OrderUnmount(QELContext c, const char *path) {
  gOrderCalls.push_back(std::string("unmount ") + path);
  return fake::engine().unmountDictionary(c, path);
}
QELStatus OrderUnmountSel(QELContext c, const char *path, uint16_t selector) {
  gOrderCalls.push_back(std::string("unmount ") + path);
  return fake::engine().unmountDictionarySel(c, path, selector);
}

// The dictionary manager is told first, then the property manager reads the preferences
// again, then every context gets the properties read.
TEST_F(LifecycleTest, PreferenceChangeTellsDictionariesThenPropertiesThenContexts) {
  const std::string emoji = _folder + "/emoji.nndic";
  std::ofstream(emoji) << "x";
  qel2server::QELEngineCalls calls = fake::engine();
  calls.setProperty = OrderSetProperty;
  calls.mountDictionary = OrderMount;
  calls.mountDictionarySel = OrderMountSel;
  calls.unmountDictionary = OrderUnmount;
  calls.unmountDictionarySel = OrderUnmountSel;
  qel2server::QELServer server(calls, qel2server::QELServerPaths{});
  server.applicationDidFinishLaunching();
  server.createContext();
  server.createContext();
  // Forgets the mounts and properties of launch and context creation; only the calls caused by the
  // change remain.
  gOrderCalls.clear();

  ZvPlistValue prefs = ZvPlistValue::dictionary();
  prefs.set("dictionary_Emoji", ZvPlistValue::string(emoji));
  // This turns property 5 from its default 15 into 0, which tells freshly read preferences from
  // old ones.
  prefs.set("convert_analyzeAI", ZvPlistValue::boolean(false));
  mkdir(VoFileDefaults::configHome().c_str(), 0700);
  ASSERT_TRUE(ZvPlistWriteFile(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain), prefs,
                               ZvPlistFormat::XML));
  VoPreferences::resetForTesting();
  server.preferencesDidChange();

  auto isProperty = [](const std::string &call) { return call.rfind("property ", 0) == 0; };
  const auto firstProperty = std::find_if(gOrderCalls.begin(), gOrderCalls.end(), isProperty);
  // Everything before the first property call. If no property had been set, this would hold the
  // whole list.
  const std::vector<std::string> dictionaryCalls(gOrderCalls.begin(), firstProperty);
  EXPECT_EQ(dictionaryCalls, (std::vector<std::string>{"mount " + emoji, "mount " + emoji}));
  // No mount or unmount may follow the first property. An empty range would pass here, but the
  // count of two below rules that out.
  EXPECT_TRUE(std::all_of(firstProperty, gOrderCalls.end(), isProperty));
  // Property 5 (the analysis) as the changed preference gives it, once for each context.
  EXPECT_EQ(std::count(firstProperty, gOrderCalls.end(), "property 5=0"), 2);
  // A 15 here would mean that a context got its properties before the preferences were read again.
  EXPECT_EQ(std::count(firstProperty, gOrderCalls.end(), "property 5=15"), 0);
  server.applicationWillTerminate();
}

QELContext noContext() { return nullptr; }

// A context whose handle is null is still returned and listed, but looking up its reference finds
// nothing. Destroying it answers 42 and yet removes it from the list.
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

// Under the system's setup user the launched server never makes the address book; under
// any other user it starts preparing it. Each launch runs in a fresh process of its own.
void LaunchAs(const char *user) {
  qel2server::QELAddressBook::setLoginNameForTesting(user);
  {
    qel2server::QELServer server(fake::engine(), qel2server::QELServerPaths{});
    server.applicationDidFinishLaunching();
    server.applicationWillTerminate();
  }
  std::_Exit(qel2server::QELAddressBook::sharedAddressBookIsMade() ? 1 : 0);
}

TEST_F(LifecycleTest, SetupUserLaunchesWithoutTouchingTheAddressBook) {
  // This style runs the test binary anew for each child instead of only forking, so an address
  // book made earlier in this process cannot affect the result.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LaunchAs("_mbsetupuser"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(LaunchAs("someone"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
