// Pins the fonts of the palette tests and keeps them away from the user's files.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
struct TestEnvironment {
  TestEnvironment() {
    setenv("FONTCONFIG_FILE", ZV_SOURCE_DIR "/resources/fonts/test-fonts.conf", 1);
    std::string home = (std::filesystem::temp_directory_path() / "zv-charpalette-tests-XXXXXX").string();
    if (mkdtemp(home.data())) {
      setenv("ZORIVANE2_HOME", home.c_str(), 1);
      setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    }
    setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_DIR "/share/zorivane2", 1);
  }
} environment;
}  // namespace

// fontconfig and pango keep their caches for the life of the process.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libcairo\n";
}
