/*
 * Finds the build tree and the checkout of the running program. The first question climbs from the
 * executable to the nearest folder with a CMakeCache.txt and reads the checkout's path from it;
 * later ones reuse that answer. A failed search aborts the program, so callers have no error to
 * test for.
 */
#include "test_paths.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TestPaths {
  std::string binary, source;
};

[[noreturn]] void Fail(const std::string &what) {
  std::fprintf(stderr, "test paths: %s\n", what.c_str());
  std::abort();
}

TestPaths Find() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) Fail("cannot read /proc/self/exe");
  std::string folder(exe, static_cast<size_t>(n));
  struct stat st;
  while (true) {
    // Drops one path component a turn: /w/build/tests/t tries /w/build/tests, then /w/build.
    size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) Fail(std::string("no build tree above ") + exe);
    folder.resize(slash);
    if (stat((folder + "/CMakeCache.txt").c_str(), &st) == 0) break;
  }
  std::ifstream cache(folder + "/CMakeCache.txt");
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(cache, line);)
    if (line.compare(0, key.size(), key) == 0) return {folder, line.substr(key.size())};
  Fail("no CMAKE_HOME_DIRECTORY in " + folder + "/CMakeCache.txt");
}

const TestPaths &Paths() {
  // Never deleted, so the pointers handed out stay valid even while the process exits.
  static const TestPaths *paths = new TestPaths(Find());
  return *paths;
}

}  // namespace

const char *ZvTestSourceDir(void) { return Paths().source.c_str(); }
const char *ZvTestBinaryDir(void) { return Paths().binary.c_str(); }

const char *ZvTestPath(const char *base, const char *rest) {
  static std::mutex lock;
  // A set's elements do not move when others are added, so earlier results stay valid; equal paths
  // share one text.
  static auto *paths = new std::set<std::string>();
  std::lock_guard<std::mutex> g(lock);
  return paths->insert(std::string(base) + rest).first->c_str();
}
