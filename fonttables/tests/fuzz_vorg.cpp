// Fuzz target of the 'VORG' reader.
#include "FuzzSupport.h"
#include "VoFontZapfTable.h"

// Wraps the input as a VORG table and asks for the vertical origin of four glyphs picked from it
// over the full 16-bit range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> templ = fuzz::vorgTemplate();
  auto font = fonttest::fontWithTables({{fonttest::tag("VORG"), fuzz::table(data, size, templ)}});
  if (auto vorg = VoFontVORGTable::initWithFont(font.get())) {
    fuzz::Picks picks{data, size};
    for (int i = 0; i < 4; ++i) vorg->vertOriginYForGlyph(picks.next());
  }
  return 0;
}

zvfuzz::Seeds ZvFuzzSeeds() { return fuzz::tableSeeds(fonttest::tag("VORG"), fuzz::vorgTemplate()); }
