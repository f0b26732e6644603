// Fuzz target of the 'Zapf' reader.
#include "FuzzSupport.h"
#include "VoFontZapfTable.h"

// Wraps the input as a Zapf table and asks for the related glyphs and characters of the font's
// glyphs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> templ = fuzz::zapfTemplate();
  fuzz::Picks picks{data, size};
  // Gives 1 to 8 glyphs; the loop below runs one further, to the first ID that is out of range.
  uint16_t glyphs = picks.next() % 8 + 1;
  auto font = fonttest::fontWithTables({{fonttest::tag("Zapf"), fuzz::table(data, size, templ)}}, glyphs);
  if (auto zapf = VoFontZapfTable::ZapfTableForFont(font.get())) {
    for (uint32_t g = 0; g <= glyphs; ++g) {
      zapf->alternatesForGlyph(g);
      zapf->charactersForGID(g);
    }
  }
  return 0;
}

zvfuzz::Seeds ZvFuzzSeeds() { return fuzz::tableSeeds(fonttest::tag("Zapf"), fuzz::zapfTemplate()); }
