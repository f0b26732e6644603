// Fuzz target: character archives as favourites, recents and pasteboards hold them (any
// program may have written them). A read that succeeds gives a character whose fields are
// in range and that archives again to the same character.
#include "GWCharacter.h"
#include "GWFontManager.h"
#include "ZvLog.h"
#include "fuzz_seeds.h"

#include <cstdlib>

namespace {
void quiet(int, const char *, const char *) {}
}  // namespace

void ZvFuzzSetUp() {
  ZvLogSetSink(&quiet);
  setenv("FONTCONFIG_FILE", ZV_SOURCE_PATH("/resources/fonts/test-fonts.conf"), 1);
}

zvfuzz::Seeds ZvFuzzSeeds() {
  GWFont font = GWFontManager::fontWithName("NotoSansCJKjp-Regular", 13);
  return {
      {"plain", GWCharacter::characterWithString(u"あ", font.get(), true).archivedData()},
      {"sequence", GWCharacter::characterWithString(u"\u845B\U000E0100", font.get(), false).archivedData()},
      {"glyph", GWCharacter::characterWithGlyph(1234, u"", font.get()).archivedData()},
      {"cid", GWCharacter::characterWithCharacterIdentifier(8800, 3, u"葛", font.get()).archivedData()},
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto c = GWCharacter::characterWithArchivedData(data, size);
  if (!c) return 0;
  if (c->string().empty() || c->characterIdentifier() > 0xFFFF || c->collection() > 5) abort();
  if (!c->isGlyphCharacter() && c->collection() != 0) abort();
  std::vector<uint8_t> again = c->archivedData();
  auto back = GWCharacter::characterWithArchivedData(again.data(), again.size());
  if (!back || !back->isEqual(*c)) abort();
  return 0;
}
