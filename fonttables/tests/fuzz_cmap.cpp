// Fuzz target of the cmap reader: every subtable format both ways and the variation
// sequences.
#include "FuzzSupport.h"
#include "VoFontCMapTable.h"

// Wraps the input as a cmap table and queries it at two levels: through the whole table, with
// texts and characters in both directions, then through its subtables one by one. The picks come
// from the input too, so one input fixes both the table and the queries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> templ = fuzz::cmapTemplate();
  fuzz::Picks picks{data, size};
  auto font = fonttest::fontWithTables({{fonttest::tag("cmap"), fuzz::table(data, size, templ)}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  if (!cmap) return 0;
  // The rows are plain characters, a surrogate pair (U+20B9F) and a letter with a variation
  // selector, U+FE00 or the pair for U+E0100. Lengths 1 to 3 also cut the pairs in half.
  const UniChar texts[][3] = {{0x41, 0, 0}, {0x3042, 0, 0}, {0xD842, 0xDF9F, 0}, {0x41, 0xFE00, 0}, {0x41, 0xDB40, 0xDD00}};
  for (const auto &text : texts)
    for (CFIndex n = 1; n <= 3; ++n) cmap->glyphForUnicode(text, n);
  for (int i = 0; i < 6; ++i) {
    uint16_t v = picks.next();
    uint16_t glyph = v % 64;
    cmap->stringForGlyph(glyph, v % 3, v % 4);
    UniChar buf[4];
    // The length runs from 0 to 4, never beyond the size of buf.
    cmap->unicodeForGlyph(glyph, buf, v % 5);
    uint32_t c = i % 2 ? 0x41 : v;
    cmap->glyphForUTF32Character(c, i % 3 ? 0xFE00 : 0xE0100);
    cmap->defaultVarSelectorForUTF32Character(c);
    cmap->defaultVariationForUTF32Character(c);
    cmap->variationsForUTF32Character(c);
  }
  cmap->hasSubtableForLanguage(0);
  cmap->hasSubtableForScript(1);
  // The table count comes from the input, so the cap of 8 bounds the time of one run.
  for (uint16_t i = 0; i < cmap->numTables() && i < 8; ++i) {
    auto sub = cmap->subTableAtIndex(i);
    uint8_t bytes[4] = {data[0 % (size ? size : 1)], 0x41, 0xD8, 0x40};
    for (uint8_t n = 1; n <= 4; ++n) sub->glyphForBytes(size ? bytes : nullptr, n);
    uint16_t glyph = picks.next() % 64;
    sub->countForGlyph(glyph);
    sub->stringForGlyph(glyph, 1);
    sub->varSelectorForGlyph(glyph, 0x41);
  }
  return 0;
}

zvfuzz::Seeds ZvFuzzSeeds() { return fuzz::tableSeeds(fonttest::tag("cmap"), fuzz::cmapTemplate()); }
