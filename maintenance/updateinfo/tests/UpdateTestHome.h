// A private home for the update information's tests: ZORIVANE2_HOME, the XDG folders,
// TMPDIR and the runtime folder under one temporary folder, removed afterwards.
#ifndef UPDATE_TEST_HOME_H
#define UPDATE_TEST_HOME_H

#include "Votra/VoPreferences.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

struct UpdateTestHome {
  std::string path;
  UpdateTestHome() {
    char tmpl[] = "/tmp/zvsvcXXXXXX";
    path = mkdtemp(tmpl);
    setenv("ZORIVANE2_HOME", path.c_str(), 1);
    std::filesystem::create_directories(path + "/tmp");
    std::filesystem::create_directories(path + "/run");
    ::chmod((path + "/run").c_str(), 0700);
    setenv("TMPDIR", (path + "/tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (path + "/run").c_str(), 1);
    VoPreferences::resetForTesting();
  }
  ~UpdateTestHome() {
    VoPreferences::resetForTesting();
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  UpdateTestHome(const UpdateTestHome &) = delete;
  UpdateTestHome &operator=(const UpdateTestHome &) = delete;
};

#endif
