// Fuzz target of the CFF reader: header, INDEXes, Top DICT, strings and charset look-ups.
#include "FuzzSupport.h"
#include "VoFontCFFTable.h"

// Builds a font around a CFF table made from the input and calls the reader with glyphs, CIDs,
// SIDs and offsets picked from the same input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> templ = fuzz::cffTemplate();
  fuzz::Picks picks{data, size};
  // Gives 1 to 300 glyphs; the look-ups below take v modulo glyphs + 2 and so also ask for the two
  // IDs past the last glyph.
  uint16_t glyphs = picks.next() % 300 + 1;
  auto font = fonttest::fontWithTables({{fonttest::tag("CFF "), fuzz::table(data, size, templ)}}, glyphs);
  auto cff = VoFontCFFTable::CFFTableForFont(font.get());
  if (!cff) return 0;
  cff->getROS();
  cff->names();
  cff->strings();
  cff->numberOfCIDs();
  for (int i = 0; i < 8; ++i) {
    uint16_t v = picks.next();
    cff->getCIDFromGID(v % (glyphs + 2));
    cff->getGIDFromCID(v);
    cff->charStringForGID(v % (glyphs + 2));
    // CFF has 391 standard strings, so SIDs 391 to 394 go to the font's own strings.
    cff->stringForSID(391 + v % 4);
    uint32_t length = 0;
    cff->CFFNumberAtOffset(v % (cff->length() + 1), &length);
    VoFCFFIndex index;
    VoFCFFIndexCreate(cff.get(), v, &index);
    IMMCFFIndexGetValueSize(cff.get(), &index, v % 4);
    cff->CFFRangeForValueAtIndex(v % 4, index);
  }
  return 0;
}

zvfuzz::Seeds ZvFuzzSeeds() { return fuzz::tableSeeds(fonttest::tag("CFF "), fuzz::cffTemplate()); }
