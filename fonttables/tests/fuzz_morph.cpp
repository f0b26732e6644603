// Fuzz target of the AAT readers: lookups of every format, and morph chains of both kinds.
#include "FuzzSupport.h"
#include "VoFontMorphTable.h"

// Feeds one table built from the input to the bare lookup function and then, inside a font, to the
// morph reader. The reader runs on a glyph run drawn from the input, once with a feature setting
// and once without. The CF objects made for the setting are released by hand, so an early return
// added in between would leak them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> morx = fuzz::morphTemplate(true), mort = fuzz::morphTemplate(false);
  // The low bit of byte 1 picks the template here and the table tag further down; the two have to
  // agree.
  bool extended = size > 1 && (data[1] & 1);
  fuzz::Picks picks{data, size};
  std::vector<uint8_t> table = fuzz::table(data, size, extended ? morx : mort);

  uint16_t value;
  for (int i = 0; i < 4; ++i) VoFAATLookup(table.data(), table.size(), picks.next(), &value);

  CFMutableArrayRef features = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFMutableDictionaryRef setting =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  int type = 4, selector = picks.next() % 2;
  CFNumberRef t = CFNumberCreate(nullptr, kCFNumberIntType, &type), s = CFNumberCreate(nullptr, kCFNumberIntType, &selector);
  CFDictionarySetValue(setting, kCTFontFeatureTypeIdentifierKey, t);
  CFDictionarySetValue(setting, kCTFontFeatureSelectorIdentifierKey, s);
  CFArrayAppendValue(features, setting);
  // The dictionary and the array were made with the CFType callbacks and retain what they hold, so
  // the local references can go now.
  CFRelease(t);
  CFRelease(s);
  CFRelease(setting);

  auto font = fonttest::fontWithTables({{fonttest::tag(extended ? "morx" : "mort"), table}});
  if (auto morph = VoFontMorphTable::initWithFont(font.get())) {
    morph->supportsFeatureType(4, 0);
    CGGlyph run[8];
    for (CGGlyph &g : run) g = picks.next() % 64;
    morph->morphGlyphs(run, 8, features, picks.next() & 1);
    // The second pass works on the glyphs the first one left in run.
    morph->morphGlyphs(run, 8, nullptr, 1);
  }
  CFRelease(features);
  return 0;
}

// Both templates (byte 1 picks 'morx' or 'mort'), and the morph tables of the seed fonts.
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds = fuzz::tableSeeds(fonttest::tag("morx"), fuzz::morphTemplate(true));
  // Byte 1 is 0, an even value, which selects 'mort'.
  seeds.push_back({"mort-template", {1, 0}});
  seeds.push_back({"mort-template-table", zvfuzz::Tagged(0, fuzz::morphTemplate(false))});
  for (const auto &[name, font] : fuzz::seedFonts()) {
    const std::vector<uint8_t> mort = fuzz::seedTable(font.get(), fonttest::tag("mort"));
    if (!mort.empty()) seeds.push_back({"mort-" + name, zvfuzz::Tagged(0, mort)});
  }
  return seeds;
}
