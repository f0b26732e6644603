// A private home, runtime and shared folder under one temporary root, the dictionary
// resources of the build, fresh preferences, user dictionaries made with the engine's
// dictionary manager, and a private engine server on demand (none is started otherwise).
#ifndef LEMMARY_HOME_H
#define LEMMARY_HOME_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "QELDicMgr.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "engine_server_process.h"

class LemmaryHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvlemmary-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_PATH("/share/zorivane2"), 1);
    setenv("ZORIVANE2_SHARED_DIR", (root + "/shared").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    unsetenv("ZORIVANE2_CLOUD_DIR");
    setenv("ZV_QEL2SERVER", (root + "/no-server").c_str(), 1);  // a test starts its own server
    std::filesystem::create_directories(root + "/run");
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    VoPreferences::resetForTesting();
  }
  void TearDown() override {
    VoPreferences::resetForTesting();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    for (const char *v : {"ZORIVANE2_HOME", "ZORIVANE2_SHARED_DIR", "XDG_RUNTIME_DIR", "ZV_QEL2SERVER"}) unsetenv(v);
  }
  // A new empty user dictionary.
  static std::string MakeUserDictionary(const std::string &path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QDictionary *d = QDMCreateDictionary(path.c_str(), 2);
    EXPECT_NE(d, nullptr) << path;
    if (d) QDMCloseDictionary(d);
    return path;
  }
  // The private engine server, started with path as its user dictionary and waited for
  // until it has mounted it.
  bool ServeUserDictionary(const std::string &path) {
    VoPreferences::sharedPreferences()->setValue("dictionary_User",
                                                 ZvPlistValue::string(VoFileDefaults::pathByParameterizing(path)));
    std::string log = root + "/server.log";
    bool ok = server.start(ZV_QEL2SERVER_PATH, log) &&
              ZvRunLoop::main().runUntil([&] { return EngineServerProcess::dictionaryStatus(path) == 1; },
                                         std::chrono::milliseconds(5000));
    EXPECT_TRUE(ok) << EngineServerProcess::dictionaryStatus(path) << Read(log);
    return ok;
  }
  static std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string root;
  EngineServerProcess server;
};

#endif
