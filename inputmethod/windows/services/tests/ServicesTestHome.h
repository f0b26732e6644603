// A private home for the services' tests: ZORIVANE2_HOME, the XDG folders, TMPDIR and the
// runtime folder under one temporary folder, removed afterwards.
#ifndef SERVICES_TEST_HOME_H
#define SERVICES_TEST_HOME_H

#include "Votra/VoPreferences.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

struct ServicesTestHome {
  std::string path;
  ServicesTestHome() {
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
  ~ServicesTestHome() {
    VoPreferences::resetForTesting();
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ServicesTestHome(const ServicesTestHome &) = delete;
  ServicesTestHome &operator=(const ServicesTestHome &) = delete;
};

#endif
