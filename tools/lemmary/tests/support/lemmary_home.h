// A private home, runtime and shared folder under one temporary root, the dictionary
// resources of the build, fresh preferences, the engine started, and user dictionaries made
// with the engine.
#ifndef LEMMARY_HOME_H
#define LEMMARY_HOME_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "LXEngine.h"
#include "QELDicMgr.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"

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
    std::filesystem::create_directories(root + "/run");
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    VoPreferences::resetForTesting();
    LXEngineStartup();
  }
  void TearDown() override {
    VoPreferences::resetForTesting();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    for (const char *v : {"ZORIVANE2_HOME", "ZORIVANE2_SHARED_DIR", "XDG_RUNTIME_DIR"}) unsetenv(v);
  }
  // A new empty user dictionary.
  static std::string MakeUserDictionary(const std::string &path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QDictionary *d = QDMCreateDictionary(path.c_str(), 2);
    EXPECT_NE(d, nullptr) << path;
    if (d) QDMCloseDictionary(d);
    return path;
  }
  static std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string root;
};

#endif
