// AAT lookups of every format, feature flags, and the morph chain walk on hand-made
// 'morx' / 'mort' tables and on a fontTools-built font.
#include "FontTestSupport.h"
#include "VoFontMorphTable.h"

#include <gtest/gtest.h>

#include <optional>

using namespace fonttest;

namespace {

// The lookup's answer in host order, or nothing.
std::optional<uint16_t> lookup(const Bytes &table, uint16_t glyph) {
  uint16_t raw = 0;
  if (!VoFAATLookup(table.v.data(), table.size(), glyph, &raw)) return std::nullopt;
  // The two bytes are read one by one, high byte first, because the lookup copies the value as the
  // big-endian table stores it. That gives the same answer on a host of either byte order.
  const auto *b = reinterpret_cast<const uint8_t *>(&raw);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

// These 12 bytes precede the units in formats 2, 4 and 6. The last three words, the search hints
// of the format, stay 0, so the cases below pass only if the lookup works from the unit size and
// count alone.
Bytes binarySearchHeader(uint32_t format, uint32_t unitSize, uint32_t units) {
  return Bytes().u16(format).u16(unitSize).u16(units).u16(0).u16(0).u16(0);
}

TEST(VoFAATLookup, EveryFormat) {
  Bytes f0 = Bytes().u16(0).u16s({10, 11, 12});
  // A segment is written last glyph first, then first glyph, then value: {10, 5, 100} gives 100 to
  // glyphs 5 to 10. Glyphs 11 to 14 lie in neither segment, which is the gap the cases try with
  // 12.
  Bytes f2 = binarySearchHeader(2, 6, 2).u16s({10, 5, 100}).u16s({20, 15, 200});
  Bytes f4 = binarySearchHeader(4, 6, 1);
  // A format 4 segment holds an offset from the table's start instead of a value. The header takes
  // 12 bytes and this single segment 6, so the values begin at byte 18, and glyph 12, the third
  // from 10, finds 302 at 18 + 2 * 2 = 22.
  f4.u16s({12, 10, static_cast<uint32_t>(f4.size() + 6)}).u16s({300, 301, 302});
  Bytes f6 = binarySearchHeader(6, 4, 3).u16s({3, 30}).u16s({8, 80}).u16s({9, 90});
  // Format 8 holds a first glyph, a count and then one value for each glyph, so 5 and 3 cover
  // glyphs 5 to 7. Glyphs 4 and 8 test both edges.
  Bytes f8 = Bytes().u16(8).u16(5).u16(3).u16s({50, 60, 70});
  Bytes f2empty = binarySearchHeader(2, 6, 0);
  Bytes f3 = Bytes().u16(3).u16s({1, 2, 3});
  struct Case {
    const char *name;
    const Bytes &table;
    uint16_t glyph;
    std::optional<uint16_t> value;
  } cases[] = {
      {"f0", f0, 0, 10},           {"f0", f0, 2, 12},           {"f0 past the table", f0, 3, std::nullopt},
      {"f2", f2, 7, 100},          {"f2", f2, 5, 100},          {"f2", f2, 10, 100},
      {"f2 gap", f2, 12, std::nullopt}, {"f2", f2, 15, 200},    {"f2", f2, 20, 200},
      {"f2 below", f2, 4, std::nullopt}, {"f2 above", f2, 21, std::nullopt},
      {"f4", f4, 10, 300},         {"f4", f4, 12, 302},         {"f4", f4, 13, std::nullopt},
      {"f6", f6, 3, 30},           {"f6", f6, 9, 90},           {"f6", f6, 4, std::nullopt},
      {"f8", f8, 5, 50},           {"f8", f8, 7, 70},           {"f8", f8, 4, std::nullopt},
      {"f8", f8, 8, std::nullopt}, {"f2 no units", f2empty, 0, std::nullopt},
      {"unknown format", f3, 1, std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(lookup(c.table, c.glyph), c.value) << c.name << " glyph " << c.glyph;

  // The value is stored as the table stores it.
  uint16_t raw = 0;
  // 100 is 0x0064, so the stored bytes must be 0x00 and 0x64 in that order whatever the host's
  // byte order.
  ASSERT_TRUE(VoFAATLookupFormat2(f2.v.data(), f2.size(), 7, &raw));
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(&raw)[0], 0x00);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(&raw)[1], 0x64);
  // A marker that no table here holds, so that a write by the failing call would show.
  raw = 0xABCD;
  EXPECT_FALSE(VoFAATLookupFormat8(f8.v.data(), f8.size(), 4, &raw));
  EXPECT_EQ(raw, 0xABCD);  // nothing stored on NO
  EXPECT_FALSE(VoFAATLookup(nullptr, 0, 1, &raw));
  // The table is 24 bytes long and glyph 12's value lies in the last two. With 22 bytes the
  // segment still matches, but its value can't be read, so the answer must be NO.
  EXPECT_FALSE(VoFAATLookupFormat4(f4.v.data(), f4.size() - 2, 12, &raw));  // value cut off
}

// One 12-byte feature entry. A request that matches it keeps only the flags in `disable` and then
// adds those in `enable`, so a `disable` of 0xFFFFFFFF takes nothing away.
Bytes entry(uint32_t type, uint32_t setting, uint32_t enable, uint32_t disable) {
  return Bytes().u16(type).u16(setting).u32(enable).u32(disable);
}

// Builds the feature settings array in the form Core Text uses, one dictionary for each pair. An
// empty optional leaves its key out of the dictionary, which is how a test makes a setting without
// a type.
ZvCFRef<CFArrayRef> features(std::initializer_list<std::pair<std::optional<int>, std::optional<int>>> settings) {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (auto [type, selector] : settings) {
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (auto [key, value] : {std::pair{kCTFontFeatureTypeIdentifierKey, type},
                              std::pair{kCTFontFeatureSelectorIdentifierKey, selector}}) {
      if (!value) continue;
      int v = *value;
      CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &v);
      CFDictionarySetValue(d, key, n);
      // The dictionary retains the number, and the array below retains the dictionary, so the
      // local references are given up at once.
      CFRelease(n);
    }
    CFArrayAppendValue(array, d);
    CFRelease(d);
  }
  return ZvCFRef<CFArrayRef>(array);
}

TEST(VoFAATMorph, FeatureFlags) {
  // The second entry clears flag 0x1 and sets 0x2. With the default flags 0x1, a request for {4,
  // 0} gives (0x1 & 0xFFFFFFFE) | 0x2 = 0x2.
  Bytes entries = entry(1, 0, 0x10, 0xFFFFFFFF).raw(entry(4, 0, 0x2, 0xFFFFFFFE));
  auto flags = [&](CFArrayRef requested) {
    return VoFAATMorphGetFlags(entries.v.data(), entries.size(), 2, requested, 0x1);
  };
  EXPECT_EQ(flags(features({{4, 0}}).get()), 0x2u);
  EXPECT_EQ(flags(features({{4, 1}}).get()), 0x1u);
  EXPECT_EQ(flags(nullptr), 0x1u);
  EXPECT_EQ(flags(features({}).get()), 0x1u);
  // Both entries add up: 0x1 becomes 0x11 by the first, then (0x11 & 0xFFFFFFFE) | 0x2 = 0x12 by
  // the second.
  EXPECT_EQ(flags(features({{1, 0}, {4, 0}}).get()), 0x12u);
  // a dictionary without a type keeps the type of the one before it
  EXPECT_EQ(flags(features({{4, 5}, {std::nullopt, 0}}).get()), 0x2u);
  // The count says two entries, but 12 bytes hold only the one for type 1. The entry for {4, 0} is
  // out of reach and the default flags stay.
  EXPECT_EQ(VoFAATMorphGetFlags(entries.v.data(), 12, 2, features({{4, 0}}).get(), 0x1), 0x1u);  // one entry fits

  EXPECT_EQ(VoFAATMorphFindFeatureEntry(entries.v.data(), entries.size(), 2, 4, 0), entries.v.data() + 12);
  EXPECT_EQ(VoFAATMorphFindFeatureEntry(entries.v.data(), entries.size(), 2, 4, 1), nullptr);
  // Here the bytes hold both entries but the count admits only the first, so the count limits the
  // search as well as the size does.
  EXPECT_EQ(VoFAATMorphFindFeatureEntry(entries.v.data(), entries.size(), 1, 4, 0), nullptr);
}

TEST(VoFAATMorph, SwashWalksEitherWay) {
  // The value for glyph 1 is itself a key. A walk that looked a glyph up again after replacing it
  // would turn 1 into 3, so the expected 2 shows that each glyph is replaced once, in either
  // direction.
  Bytes f6 = binarySearchHeader(6, 4, 2).u16s({1, 2}).u16s({2, 3});  // 1 -> 2, 2 -> 3
  CGGlyph forward[] = {1, 2, 5};
  VoFAATMorxSwash(f6.v.data(), f6.size(), forward, 3, false);
  EXPECT_EQ((std::vector<CGGlyph>(forward, forward + 3)), (std::vector<CGGlyph>{2, 3, 5}));
  CGGlyph backward[] = {1, 2, 5};
  VoFAATMorxSwash(f6.v.data(), f6.size(), backward, 3, true);
  EXPECT_EQ((std::vector<CGGlyph>(backward, backward + 3)), (std::vector<CGGlyph>{2, 3, 5}));
  // A missing table and a missing run must both be harmless. The run now starts with glyph 2,
  // which f6 maps to 3, so the check that it is still 2 also shows that the ligature call
  // substitutes nothing.
  VoFAATMortSwash(nullptr, 0, backward, 3, false);
  VoFAATMorxSwash(f6.v.data(), f6.size(), nullptr, 3, false);
  VoFAATMorxLiguature(f6.v.data(), f6.size(), backward, 3, false);  // logs only
  EXPECT_EQ(backward[0], 2);
}

// A swash subtable: 'morx' or 'mort' header, then a format-8 lookup adding `add` to the
// glyphs first .. first + 3.
Bytes swashSubtable(bool morx, uint32_t coverage, uint32_t flags, uint16_t first, uint16_t add) {
  // Six header bytes and four values make 14 bytes, which pad4() rounds up to 16. The subtable
  // length below is taken after the padding, since the next subtable starts where that length
  // ends.
  Bytes lookupTable = Bytes().u16(8).u16(first).u16(4);
  for (uint16_t g = first; g < first + 4; ++g) lookupTable.u16(g + add);
  lookupTable.pad4();
  Bytes s;
  // The two headers differ in width: 'morx' has a 32-bit length and coverage, 12 bytes in all,
  // while 'mort' has 16-bit ones, 8 bytes in all. The 4 in the low coverage bits is the type of a
  // swash subtable.
  if (morx)
    s.u32(12 + static_cast<uint32_t>(lookupTable.size())).u32(coverage | 4).u32(flags);
  else
    s.u16(8 + static_cast<uint32_t>(lookupTable.size())).u16(coverage | 4).u32(flags);
  return s.raw(lookupTable);
}

Bytes chain(bool morx, uint32_t defaultFlags, const std::vector<Bytes> &entries, const std::vector<Bytes> &subtables) {
  Bytes body;
  for (const Bytes &e : entries) body.raw(e);
  for (const Bytes &s : subtables) body.raw(s);
  Bytes c;
  // The chain length counts its own header, 16 bytes in 'morx' and 12 in 'mort', where the two
  // counts are 16-bit. The walk finds the next chain by this length, so it must match the bytes
  // appended.
  uint32_t length = (morx ? 16 : 12) + static_cast<uint32_t>(body.size());
  c.u32(defaultFlags).u32(length);
  if (morx)
    c.u32(static_cast<uint32_t>(entries.size())).u32(static_cast<uint32_t>(subtables.size()));
  else
    c.u16(static_cast<uint32_t>(entries.size())).u16(static_cast<uint32_t>(subtables.size()));
  return c.raw(body);
}

// Morphs a copy of the run and returns it, so one run can serve several calls. The font holds only
// the one table asked for, which lets isExtended() show which kind was found.
std::vector<CGGlyph> morphed(const std::vector<uint8_t> &table, bool morx, std::vector<CGGlyph> run,
                             CFArrayRef requested, uint32_t options) {
  auto font = fontWithTables({{tag(morx ? "morx" : "mort"), table}});
  auto morph = VoFontMorphTable::initWithFont(font.get());
  EXPECT_TRUE(morph);
  if (!morph) return run;
  EXPECT_EQ(morph->isExtended(), morx);
  morph->morphGlyphs(run.data(), static_cast<uint32_t>(run.size()), requested, options);
  return run;
}

TEST(VoFontMorphTable, ChainsAndSubtablesOnHandMadeTables) {
  for (bool morx : {true, false}) {
    // The orientation bits sit at the top of the coverage field, so they have the same meaning but
    // other values in the 16-bit field of 'mort'.
    uint32_t vertical = morx ? 0x80000000u : 0x8000u, both = morx ? 0x20000000u : 0x2000u;
    // chain 1: a disabled subtable (+100), an enabled one (+10), a vertical-only one for
    // flag 2 (+20 on glyphs 30..33), a both-orientations one (+1 on glyphs 40..43)
    Bytes first = chain(morx, 0x1, {entry(4, 0, 0x2, 0xFFFFFFFF)},
                        {swashSubtable(morx, 0, 0x4, 1, 100), swashSubtable(morx, 0, 0x1, 1, 10),
                         swashSubtable(morx, vertical, 0x2, 30, 20), swashSubtable(morx, both, 0x1, 40, 1)});
    // chain 2, starting where chain 1's length says: +5 on glyphs 11..14
    Bytes second = chain(morx, 0x1, {}, {swashSubtable(morx, 0, 0x1, 11, 5)});
    Bytes table;
    table.u32(morx ? 0x00020000 : 0x00010000).u32(2).raw(first).raw(second);
    std::vector<CGGlyph> run{1, 30, 40, 7};
    // Glyph 1 becomes 11 in chain 1 and then 16 in chain 2, which shows that chains work on each
    // other's results. Glyph 30 needs the vertical subtable, 40 takes the one for both
    // orientations, and 7 is in no lookup.
    EXPECT_EQ(morphed(table.v, morx, run, nullptr, 0), (std::vector<CGGlyph>{16, 30, 41, 7})) << morx;
    // vertical by option alone: flag 2 is off, and horizontal-only subtables stop
    EXPECT_EQ(morphed(table.v, morx, run, nullptr, 1), (std::vector<CGGlyph>{1, 30, 41, 7})) << morx;
    // the vertical feature turns flag 2 on and vertical as well
    EXPECT_EQ(morphed(table.v, morx, run, features({{4, 0}}).get(), 0), (std::vector<CGGlyph>{1, 50, 41, 7})) << morx;

    auto font = fontWithTables({{tag(morx ? "morx" : "mort"), table.v}});
    auto morph = VoFontMorphTable::initWithFont(font.get());
    EXPECT_TRUE(morph->supportsFeatureType(4, 0));
    EXPECT_FALSE(morph->supportsFeatureType(4, 1));
  }
}

TEST(VoFontMorphTable, DamagedChainsEnd) {
  Bytes table;
  table.u32(0x00020000).u32(0xFFFFFFFF);  // many chains announced
  table.u32(1).u32(0).u32(0).u32(0xFFFFFFFF);  // a chain of length 0 with many subtables
  std::vector<CGGlyph> run{1, 2};
  // Moving on by a length of 0 would stay on the same chain for each of the announced 0xFFFFFFFF
  // rounds. The table also ends right after the chain header, so no subtable can be read and the
  // run must come back as it was.
  EXPECT_EQ(morphed(table.v, true, run, nullptr, 1), run);

  // A font with neither 'morx' nor 'mort' gives no reader, and neither does a null font.
  auto none = fontWithTables({{tag("head"), std::vector<uint8_t>(54)}});
  EXPECT_EQ(VoFontMorphTable::initWithFont(none.get()), nullptr);
  EXPECT_EQ(VoFontMorphTable::initWithFont(nullptr), nullptr);
}

TEST(VoFontMorphTable, FontToolsBuiltMorxTurnsGlyphsVertical) {
  std::string path = fixturePath("MorxVertical.ttf");
  if (!fileExists(path)) GTEST_SKIP() << "fixture fonts not built (python3-fonttools missing)";
  ZvCFRef<CTFontRef> font(ZvCTFontCreateWithFile(path.c_str(), 0, 12));
  auto morph = VoFontMorphTable::initWithFont(font.get());
  ASSERT_TRUE(morph);
  EXPECT_TRUE(morph->isExtended());
  EXPECT_TRUE(morph->supportsFeatureType(4, 0));
  EXPECT_FALSE(morph->supportsFeatureType(4, 1));
  // glyphs: comma 1, period 2, paren 3, a 4, b 5, comma.vert 6, period.vert 7, paren.vert 8,
  // a.swash 9, b.alt 10
  std::vector<CGGlyph> run{1, 2, 3, 4, 5};
  auto vertical = features({{4, 0}});
  // The vertical feature turns 1, 2 and 3 into their .vert glyphs. Glyph 4 becomes 9 with or
  // without it, while 5 becomes 10 only in the plain run below, so the two runs together show
  // subtables being switched on and off.
  morph->morphGlyphs(run.data(), 5, vertical.get(), 1);
  EXPECT_EQ(run, (std::vector<CGGlyph>{6, 7, 8, 9, 5}));
  run = {1, 2, 3, 4, 5};
  morph->morphGlyphs(run.data(), 5, nullptr, 0);
  EXPECT_EQ(run, (std::vector<CGGlyph>{1, 2, 3, 9, 10}));
}

}  // namespace
