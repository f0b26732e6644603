// The test fixture of the panels: a private home, runtime folder and (when asked) data
// folder under one temporary root, and fresh preferences for every test.
#ifndef SETTARA_HOME_H
#define SETTARA_HOME_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Votra/VoPreferences.h"

class SettaraHome : public ::testing::Test {
 protected:
  explicit SettaraHome(bool ownData = true) : m_ownData(ownData) {}
  void SetUp() override {
    char pattern[] = "/tmp/zvsettara-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    if (m_ownData) setenv("ZORIVANE2_DATA_DIR", (root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    std::filesystem::create_directories(root + "/run");
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    VoPreferences::resetForTesting();
  }
  void TearDown() override {
    VoPreferences::resetForTesting();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    for (const char *v : {"ZORIVANE2_HOME", "ZORIVANE2_DATA_DIR", "XDG_RUNTIME_DIR"}) unsetenv(v);
  }
  static VoPreferences &prefs() { return *VoPreferences::sharedPreferences(); }

  std::string root;

 private:
  bool m_ownData;
};

#endif
