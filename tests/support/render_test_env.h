// The environment of the drawing and window tests, included by one file of each such test
// program: the fonts pinned, Qt headless, and the user's folders in a private temporary
// home, so that no test reads or writes the real user's files. The home goes when the process
// that made it ends (not when a forked child exits).
#ifndef ZV_RENDER_TEST_ENV_H
#define ZV_RENDER_TEST_ENV_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {
struct ZvRenderTestEnvironment {
  ZvRenderTestEnvironment() {
    setenv("FONTCONFIG_FILE", ZV_SOURCE_PATH("/resources/fonts/test-fonts.conf"), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string home = (std::filesystem::temp_directory_path() / "zv-render-tests-XXXXXX").string();
    if (mkdtemp(home.data())) {
      owner = getpid();
      this->home = home;
      setenv("ZORIVANE2_HOME", home.c_str(), 1);
      setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
      std::string run = home + "/run";
      std::filesystem::create_directory(run);
      std::filesystem::permissions(run, std::filesystem::perms::owner_all);
      setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }
    setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_PATH("/share/zorivane2"), 1);
  }
  ~ZvRenderTestEnvironment() {
    if (owner != getpid()) return;
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  pid_t owner = 0;
  std::string home;
} zvRenderTestEnvironment;
}  // namespace

// fontconfig, pango and their font caches live as long as the process (pango fills them on
// a thread of its own, so they cannot be released safely at exit).
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libcairo\n";
}

#endif
