// A private home, runtime, data and shared folder under one temporary root, and fresh
// preferences for every test.
#ifndef KANAFORM_HOME_H
#define KANAFORM_HOME_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Votra/VoPreferences.h"

// Points the environment variables for the program's folders into a new root under /tmp, then
// resets the preferences so that they start from those folders. TearDown() resets them again,
// deletes the root and unsets the variables instead of restoring earlier values.
class KanaformHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvkanaform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    setenv("ZORIVANE2_DATA_DIR", (root + "/data").c_str(), 1);
    setenv("ZORIVANE2_SHARED_DIR", (root + "/shared").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    unsetenv("ZORIVANE2_CLOUD_DIR");
    std::filesystem::create_directories(root + "/run");
    // Replaces the mode with 0700, as XDG requires of a runtime folder.
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    // The editor's strings, as the build ships them.
    std::filesystem::create_directories(root + "/data/kanaform");
    std::filesystem::copy_file(ZV_BINARY_PATH("/share/zorivane2/kanaform/Localizable.strings"),
                               root + "/data/kanaform/Localizable.strings");
    VoPreferences::resetForTesting();
  }
  void TearDown() override {
    VoPreferences::resetForTesting();
    std::error_code ec;
    // With an error code this does not throw on a failed removal; if mkdtemp() failed, root is
    // empty and nothing is removed.
    std::filesystem::remove_all(root, ec);
    for (const char *v : {"ZORIVANE2_HOME", "ZORIVANE2_DATA_DIR", "ZORIVANE2_SHARED_DIR", "XDG_RUNTIME_DIR",
                          "ZORIVANE2_CLOUD_DIR"})
      unsetenv(v);
  }
  static void Write(const std::string &path, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string root;
};

#endif
