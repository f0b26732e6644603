// Pins the fonts of the rendering tests and keeps the tests away from the user's files.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
struct TestEnvironment {
  TestEnvironment() {
    setenv("FONTCONFIG_FILE", ZV_SOURCE_DIR "/resources/fonts/test-fonts.conf", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string home = (std::filesystem::temp_directory_path() / "zv-shortcutmenu-tests-XXXXXX").string();
    if (mkdtemp(home.data())) {
      setenv("ZORIVANE2_HOME", home.c_str(), 1);
      setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
      std::string run = home + "/run";
      std::filesystem::create_directory(run);
      std::filesystem::permissions(run, std::filesystem::perms::owner_all);
      setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }
    setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_DIR "/share/zorivane2", 1);
  }
} environment;
}  // namespace

// fontconfig keeps its caches for the life of the process (pango fills them on a thread of
// its own, so they cannot be released safely at exit).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
