// Shared test support: a temporary home folder with the build's data folder, captured
// log lines, and small helpers for files and UTF-16 text.
#ifndef MODEL_TEST_SUPPORT_H
#define MODEL_TEST_SUPPORT_H

#include "Votra/VoPreferences.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace modeltest {

inline std::vector<std::string> &logLines() {
  static std::vector<std::string> lines;
  return lines;
}

inline void captureLog(int, const char *, const char *line) { logLines().push_back(line); }

inline bool logged(const std::string &line) {
  for (const std::string &l : logLines())
    if (l == line) return true;
  return false;
}

// ZORIVANE2_HOME in a fresh temporary folder, the standard data from the build tree, the
// log captured; everything restored afterwards.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvmodel-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    setenv("ZORIVANE2_HOME", home.c_str(), 1);
    setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_PATH("/share/zorivane2"), 1);
    VoPreferences::resetForTesting();
    logLines().clear();
    ZvLogSetSink(&captureLog);
  }
  void TearDown() override {
    ZvLogSetSink(nullptr);
    VoPreferences::resetForTesting();
    // Let posted blocks of watchers that are gone run (they find nothing to do).
    ZvRunLoop::main().runOnce(std::chrono::milliseconds(0));
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    unsetenv("ZORIVANE2_HOME");
    unsetenv("ZORIVANE2_DATA_DIR");
  }

  std::string path(const std::string &name) const { return home + "/" + name; }

  std::string home;
};

inline void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::string &path, const std::string &text) {
  writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Sets a file's modification time (seconds since the epoch).
inline void setMTime(const std::string &path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Runs the event loop until the condition holds (or two seconds pass).
template <class F>
bool runUntil(F done, int ms = 2000) {
  return ZvRunLoop::main().runUntil(done, std::chrono::milliseconds(ms));
}

// Runs the event loop for a while (to show that nothing happens).
inline void runFor(int ms) {
  ZvRunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// A property-list dictionary of strings, in the given order.
inline ZvPlistValue stringTable(const std::vector<std::pair<std::string, std::string>> &entries) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  for (const auto &[k, v] : entries) d.set(k, ZvPlistValue::string(v));
  return d;
}

inline std::string utf8(const std::u16string &s) { return ZvPlistUTF8(s); }
inline std::u16string utf16(const std::string &s) { return ZvPlistUTF16(s); }

}  // namespace modeltest

#endif
