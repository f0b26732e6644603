// Fuzz target of the GSUB reader: every walk, the reverse look-ups and coverage tables.
#include "FuzzSupport.h"
#include "VoFontGSUBTable.h"

// Wraps the input as a GSUB table and runs the glyph walks, the reverse look-ups and the direct
// coverage and subtable calls on it. Glyphs stay below 40, and two rounds keep a run short.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> templ = fuzz::gsubTemplate();
  fuzz::Picks picks{data, size};
  auto font = fonttest::fontWithTables({{fonttest::tag("GSUB"), fuzz::table(data, size, templ)}});
  auto gsub = VoFontGSUBTable::GSUBTableForFont(font.get());
  if (!gsub) return 0;
  for (int i = 0; i < 2; ++i) {
    uint16_t v = picks.next();
    uint32_t glyph = v % 40;
    gsub->alternatesAndSinglesForGlyph(glyph);
    gsub->singlesForGlyph(glyph);
    gsub->alternatesForGlyph(glyph);
    gsub->verticalGlyph(glyph);
    gsub->multipleForGlyph(glyph);
    gsub->decomposeLigatureForGlyph(glyph);
    // The first round asks for 'vert', the second for 'aalt'.
    gsub->reverseAlternatesAndSinglesForGlyph(glyph, i % 2 ? fonttest::tag("aalt") : fonttest::tag("vert"));
    gsub->lookupTableIndexesForFeatureAtIndex(v % 4);
    // The offset may equal the table length, and nothing makes it point at a real subtable or
    // coverage table.
    uint32_t offset = v % (gsub->length() + 1);
    gsub->searchGlyph(glyph, offset);
    gsub->glyphAtCoverageIndex(v % 8, offset);
    gsub->reverseSinglesForGlyph(glyph, offset);
    gsub->reverseAlternatesForGlyph(glyph, offset);
  }
  return 0;
}

zvfuzz::Seeds ZvFuzzSeeds() { return fuzz::tableSeeds(fonttest::tag("GSUB"), fuzz::gsubTemplate()); }
