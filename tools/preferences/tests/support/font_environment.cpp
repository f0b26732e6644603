// The fonts of the panel tests are pinned before anything reads fontconfig: Noto CJK and
// DejaVu only (resources/fonts/test-fonts.conf).
#include <cstdlib>

namespace {
struct SettaraFontEnvironment {
  SettaraFontEnvironment() { setenv("FONTCONFIG_FILE", ZV_SOURCE_PATH("/resources/fonts/test-fonts.conf"), 1); }
} settaraFontEnvironment;
}  // namespace
