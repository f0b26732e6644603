// Pins the fonts of the rendering tests and keeps the tests away from the user's files.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
struct TestEnvironment {
  TestEnvironment() {
    setenv("FONTCONFIG_FILE", ZV_SOURCE_DIR "/resources/fonts/test-fonts.conf", 1);
    std::string home = (std::filesystem::temp_directory_path() / "zv-hwpalette-tests-XXXXXX").string();
    if (mkdtemp(home.data())) {
      setenv("ZORIVANE2_HOME", home.c_str(), 1);
      setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    }
    setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_DIR "/share/zorivane2", 1);
  }
} environment;
}  // namespace

// fontconfig keeps its caches for the life of the process (pango fills them on a thread of
// its own, so they cannot be released safely at exit).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
